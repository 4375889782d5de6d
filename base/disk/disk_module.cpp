/*
 * Registers the DISK module and tracks its running instance in one static pointer, set on
 * construction and cleared on destruction.
 */
#include "base/disk/disk.h"

namespace QV {
namespace DISK {

namespace {

QV::SYSTEM::Module_registration<Disk_module_impl> s_registration(QV::SYSTEM::M_DISK, "DISK",
                                                                 "DISK");

} // namespace

Disk_module_impl* Disk_module_impl::s_disk_module = nullptr;

Disk_module_impl::Disk_module_impl()
{
    s_disk_module = this;
}

Disk_module_impl::~Disk_module_impl()
{
    // An older instance destroyed after a newer one was constructed leaves the newer one's pointer
    // alone.
    if (s_disk_module == this)
        s_disk_module = nullptr;
}

QV::SYSTEM::Module_registration_entry* Disk_module::get_instance()
{
    return QV::SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

} // namespace DISK
} // namespace QV
