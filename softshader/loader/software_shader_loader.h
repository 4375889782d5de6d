// The software-shader loader: the builder of the software-shader module, which builds and
// caches the shaders and the shader system their plug-ins call back into. The render module
// installs it when it starts its modules in any program this library is linked into; a program
// that uses the software-shader module without rendering installs it itself, before or after
// the module starts:
//
//   QV::SOFTSHAD::install_software_shader_loader();
//   Access_module<Softshader_module> soft;   // create_shader now builds
#ifndef SOFTSHADER_LOADER_SOFTWARE_SHADER_LOADER_H
#define SOFTSHADER_LOADER_SOFTWARE_SHADER_LOADER_H

#include "shaderdb/shaderdb.h"
#include "softshader/loader/shader_system_impl.h"
#include "softshader/loader/sw_shader_mgr.h"
#include "softshader/runtime/softshader_module.h"

#include <memory>

namespace QV {
namespace SOFTSHAD {

class Software_shader_loader : public Software_shader_builder {
public:
    // Starts the shader-database module, which it holds while it lives, and gives the scene
    // traversal the factories of the built-in shaders until it goes.
    Software_shader_loader();
    ~Software_shader_loader() override;

    Software_shader* create_shader(const Sw_shader_settings& settings, DB::Transaction* transaction,
                                   const DB::Tag& tag) override;
    SHADER::Shader_system* get_system() override { return &m_system; }
    SHADERDB::IShader_db* get_shaderdb() override;
    bool is_korvid_trace() override;
    void set_temp_directory(const std::string& directory) override;
    void set_builtin_brdf_switch(int value) override { m_system.set_builtin_brdf_switch(value); }

private:
    SYSTEM::Access_module<SHADERDB::Shaderdb_module> m_shaderdb;
    Shader_system_impl m_system;
    // Last, so it goes first: its shaders unload their plug-ins while the system still exists.
    std::unique_ptr<Sw_shader_mgr> m_manager;
};

// Makes every later start of the software-shader module build with this loader.
void install_software_shader_loader();

} // namespace SOFTSHAD
} // namespace QV

#endif
