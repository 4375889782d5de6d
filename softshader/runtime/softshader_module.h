#ifndef SOFTSHADER_RUNTIME_SOFTSHADER_MODULE_H
#define SOFTSHADER_RUNTIME_SOFTSHADER_MODULE_H

// The software-shader module ("SOFT"). It sits here, beneath the scene traversal, so that the
// traversal can find it and give its instances back; the loader that builds and caches the
// shaders sits above the traversal and joins the module as its shader builder when a program
// installs it (install_software_shader_loader in softshader/loader). Without a builder the
// module keeps its configuration and frees instances, and creates no shader.
//
//   Access_module<Softshader_module> soft;
//   soft->set_shader_language(LANGUAGE_CPP);
//   Software_shader* shader = soft->create_shader(transaction, function_tag);

#include <memory>
#include <mutex>

#include "base/system/module.h"
#include "softshader/runtime/software_shader.h"
#include "softshader/runtime/sw_shader_configuration.h"

#include <qv/korvid_runtime.h>

namespace QV {
namespace DB {
struct Tag;
class Transaction;
} // namespace DB
namespace SHADERDB {
class IShader_db;
}
namespace CONFIG {
class Config_registry;
}

namespace SOFTSHAD {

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

// What builds and caches the shaders: the loader's manager and the shader system that
// generated code calls back into. The module calls it under its lock.
class Software_shader_builder
{
public:
    virtual ~Software_shader_builder() {}
    // The loaded shader of the function, owned by the builder, or null.
    virtual Software_shader* create_shader(const Sw_shader_settings& settings, DB::Transaction* transaction,
                                           const DB::Tag& tag) = 0;
    virtual SHADER::Shader_system* get_system() = 0;
    virtual SHADERDB::IShader_db* get_shaderdb() = 0;
    // The shader database's trace switch.
    virtual bool is_korvid_trace() = 0;
    // The shader database builds in the same temporary folder as the loader.
    virtual void set_temp_directory(const std::string& directory) = 0;
    // Whether the gated built-in BSDF model is offered.
    virtual void set_builtin_brdf_switch(int value) = 0;
};

// Makes the builder of a starting module.
using Software_shader_builder_factory = std::unique_ptr<Software_shader_builder> (*)();

// Installs the factory that every later start of the module uses; a running module without a
// builder takes one from it on its next request. Null removes it.
void set_software_shader_builder_factory(Software_shader_builder_factory factory);

// A program that links the loader gets its installer announced here by a static registration
// in the loader's library; the render module runs it when it starts its modules, so rendering
// builds shaders without each program installing the loader itself.
class Software_shader_loader_registration
{
public:
    explicit Software_shader_loader_registration(void (*install)());
};

// Runs the announced installer; false when no loader is linked into the program.
bool install_linked_software_shader_loader();

class Softshader_module : public SYSTEM::IModule
{
public:
    // Starts the module through its registration and returns the registration entry.
    static SYSTEM::Module_registration_entry* get_instance();
    // The module between its init and its exit, else null. Asking starts nothing.
    static Softshader_module* get_running_module();

    // A copy of the configuration, its trace switch refreshed from the shader database.
    virtual Sw_shader_settings get_config() = 0;
    virtual void set_shader_language(int language) = 0;
    // A null text stores the empty text.
    virtual void set_etc_korvid_directory(const char* directory) = 0;
    virtual void set_temp_directory(const char* directory) = 0;
    virtual void set_cplusplus_compiler(const char* command) = 0;
    // Null without a builder.
    virtual SHADERDB::IShader_db* get_shaderdb() = 0;
    // The loaded shader of the function (owned by the module's builder), or null. One shader is
    // created at a time in the process.
    virtual Software_shader* create_shader(DB::Transaction* transaction, const DB::Tag& tag) = 0;
    // Null without a builder.
    virtual SHADER::Shader_system* get_system() = 0;

    // Takes the shader out of the holder and releases it; an empty holder is ignored.
    virtual void free_shader_instance(Shader_holder shader) = 0;
    // Takes the BSDF out of the holder and returns it to the software shader that made it.
    virtual void free_brdfshader_instance(std::unique_ptr<SHADER::Brdf> brdf,
                                          Software_shader* software_shader) = 0;
};

class Softshader_module_impl : public Softshader_module
{
public:
    Softshader_module_impl() = default;
    ~Softshader_module_impl() override;
    bool init();
    void exit();

    Sw_shader_settings get_config() override;
    void set_shader_language(int language) override;
    void set_etc_korvid_directory(const char* directory) override;
    void set_temp_directory(const char* directory) override;
    void set_cplusplus_compiler(const char* command) override;
    SHADERDB::IShader_db* get_shaderdb() override;
    Software_shader* create_shader(DB::Transaction* transaction, const DB::Tag& tag) override;
    SHADER::Shader_system* get_system() override;

    void free_shader_instance(Shader_holder shader) override;
    void free_brdfshader_instance(std::unique_ptr<SHADER::Brdf> brdf,
                                  Software_shader* software_shader) override;

private:
    // The builder, made from the installed factory on first need; call with m_lock held.
    Software_shader_builder* builder();

    std::mutex m_lock;
    Sw_shader_configuration_impl m_configuration;
    int m_builtin_brdf_switch = 0;
    std::unique_ptr<Software_shader_builder> m_builder;
};

// The "carpaint_h" value of the configuration registry as the built-in BSDF switch: an int as
// it is, a float truncated toward zero, a text taken when it is a whole decimal integer; any
// other value, none, or no registry gives 0.
int builtin_brdf_switch_from(const CONFIG::Config_registry* registry);

} // namespace SOFTSHAD
} // namespace QV

#endif
