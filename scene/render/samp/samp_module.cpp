/*
 * Registers the sampling module, creates its Halton sampler together with the module object and
 * publishes that object through a static pointer.
 */
#include "scene/render/samp/samp_module.h"

namespace QV {
namespace SAMP {

namespace {
SYSTEM::Module_registration<Samp_module> s_module(SYSTEM::M_SAMP, "SAMP", "SAMP");
}

Samp_module* Samp_module::s_module_ptr = nullptr;

SYSTEM::Module_registration_entry* Samp_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_module.get_name());
}

Samp_module::Samp_module() : m_sampler(new Halton_sampler)
{
    s_module_ptr = this;
}

Samp_module::~Samp_module()
{
    // Leaves the pointer alone if another instance has replaced it.
    if (s_module_ptr == this)
        s_module_ptr = nullptr;
}

} // namespace SAMP
} // namespace QV
