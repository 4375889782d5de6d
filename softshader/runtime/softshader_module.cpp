#include "softshader/runtime/softshader_module.h"

#include <atomic>

namespace QV {
namespace SOFTSHAD {

namespace {

SYSTEM::Module_registration<Softshader_module_impl> s_registration(SYSTEM::M_SOFT, "SOFT",
                                                                   "SOFT");

// Deleters run on any thread, so the running module is published atomically.
std::atomic<Softshader_module*> s_running{nullptr};

} // namespace

SYSTEM::Module_registration_entry* Softshader_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

Softshader_module* Softshader_module::get_running_module()
{
    return s_running.load();
}

bool Softshader_module_impl::init()
{
    s_running.store(this);
    return true;
}

void Softshader_module_impl::exit()
{
    s_running.store(nullptr);
}

void Softshader_module_impl::free_shader_instance(Shader_holder shader)
{
    shader.reset();
}

void Softshader_module_impl::free_brdfshader_instance(std::unique_ptr<SHADER::Brdf> brdf,
                                                      Software_shader* software_shader)
{
    SHADER::Brdf* released = brdf.release();
    // Without the shader that made it the BSDF cannot be freed correctly; it is left alone
    // rather than handed to a null shader.
    if (software_shader)
        software_shader->release_brdf_shader_instance(released);
}

} // namespace SOFTSHAD
} // namespace QV
