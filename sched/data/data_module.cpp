#include "sched/data/data_module.h"

#include "base/serial/serial.h"

namespace QV {
namespace DATA {

namespace {
SYSTEM::Module_registration<Data_module_impl> s_registration(SYSTEM::M_DATA, "DATA", "DATA");
}

SYSTEM::Module_registration_entry* Data_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

Data_module_impl::Data_module_impl() : m_manager(SERIAL::Deserialization_manager::create()) {}

Data_module_impl::~Data_module_impl()
{
    SERIAL::Deserialization_manager::release(m_manager);
}

bool Data_module_impl::init()
{
    return true;
}

void Data_module_impl::exit() {}

} // namespace DATA
} // namespace QV
