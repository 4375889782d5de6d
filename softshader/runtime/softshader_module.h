#ifndef SOFTSHADER_RUNTIME_SOFTSHADER_MODULE_H
#define SOFTSHADER_RUNTIME_SOFTSHADER_MODULE_H

#include <memory>

#include "base/system/module.h"
#include <qv/korvid_runtime.h>
#include "softshader/runtime/software_shader.h"

namespace QV {
namespace SOFTSHAD {

// The software-shader module ("SOFT"). While it runs the scene traversal module finds it here,
// and the traversal's deleters give the shader instances and BSDFs back through it.
class Software_shader;

// A shader instance ends through its own release(), since only the plug-in that made it knows
// how to free it.
struct Shader_releaser
{
    void operator()(SHADER::Shader* shader) const
    {
        if (shader)
            shader->release();
    }
};
using Shader_holder = std::unique_ptr<SHADER::Shader, Shader_releaser>;

class Softshader_module : public SYSTEM::IModule
{
public:
    // Starts the module through its registration and returns the registration entry.
    static SYSTEM::Module_registration_entry* get_instance();
    // The module between its init and its exit, else null. Asking starts nothing.
    static Softshader_module* get_running_module();

    // Takes the shader out of the holder and destroys it; an empty holder is ignored.
    virtual void free_shader_instance(Shader_holder shader) = 0;
    // Takes the BSDF out of the holder and returns it to the software shader that made it.
    virtual void free_brdfshader_instance(std::unique_ptr<SHADER::Brdf> brdf,
                                          Software_shader* software_shader) = 0;
};

class Softshader_module_impl : public Softshader_module
{
public:
    bool init();
    void exit();

    void free_shader_instance(Shader_holder shader) override;
    void free_brdfshader_instance(std::unique_ptr<SHADER::Brdf> brdf,
                                  Software_shader* software_shader) override;
};

} // namespace SOFTSHAD
} // namespace QV

#endif
