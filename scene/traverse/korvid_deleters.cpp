/*
 * Each deleter looks up the traversal module when it runs, not when it is made, so a module
 * started or stopped after the object was shared still decides whether it is freed.
 */
#include "scene/traverse/korvid_deleters.h"

#include <memory>

#include "scene/traverse/traverse_module.h"
#include "softshader/runtime/softshader_module.h"

namespace QV {
namespace TRAVERSE {

namespace {

SOFTSHAD::Softshader_module* held_softshader_module()
{
    Traverse_module* traversal = Traverse_module::get_module_instance();
    return traversal ? traversal->get_softshader_module() : nullptr;
}

} // namespace

void Korvid_shader_deleter::operator()(SHADER::Shader* shader) const
{
    if (SOFTSHAD::Softshader_module* module = held_softshader_module())
        module->free_shader_instance(SOFTSHAD::Shader_holder(shader));
}

void Korvid_brdf_deleter::operator()(SHADER::Brdf* brdf) const
{
    // The temporary owner exists only inside this branch, so without a module nothing deletes the
    // BSDF.
    if (SOFTSHAD::Softshader_module* module = held_softshader_module())
        module->free_brdfshader_instance(std::unique_ptr<SHADER::Brdf>(brdf), m_software_shader);
}

} // namespace TRAVERSE
} // namespace QV
