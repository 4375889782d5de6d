// The software-shader manager: a function tag of the scene becomes a loaded software shader
// built once per code key. Two caches, by tag and by code key, hold every outcome, failures
// included, so a broken shader is reported once and never rebuilt while the manager lives.
//
//   Sw_shader_mgr manager(shader_db);
//   Loaded_software_shader* shader = manager.create_shader(configuration.get_settings(), t, tag);
#ifndef SOFTSHADER_LOADER_SW_SHADER_MGR_H
#define SOFTSHADER_LOADER_SW_SHADER_MGR_H

#include "db/core/transaction.h"
#include "shaderdb/shaderdb_shader_code.h"
#include "shaderdb/shaderdb_vsdk_utils.h"
#include "softshader/loader/build_directory.h"
#include "softshader/loader/parameter_name_map.h"
#include "softshader/loader/shader_plugin.h"
#include "softshader/runtime/software_shader.h"
#include "softshader/runtime/sw_shader_configuration.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace QV {
namespace SHADERDB {
class IShader_db;
}

namespace SOFTSHAD {

// The identity of a shader's generated code: the function's code key, then its material's
// (empty without material).
struct Sw_shader_code_key {
    Sw_shader_code_key(DB::Tag tag, DB::Transaction* transaction);
    bool is_shadergraph() const;
    bool operator<(const Sw_shader_code_key& other) const;

    SHADERDB::Shader_code_key code_key;
    SHADERDB::Shader_code_key material_code_key;
};

// One built shader: its plug-in, taken from the library of its C++ build, and the lock
// around every call into it.
class Loaded_software_shader : public Software_shader {
public:
    // With a transaction, the node prefixes of the function's graph (and of its material's)
    // are kept for the parameter name maps of later functions of the same code.
    Loaded_software_shader(DB::Tag tag, bool is_brdf, bool is_shadergraph = false,
                           DB::Transaction* transaction = nullptr);

    // Builds the shader from the shader database's C++ (language 0); the "llvm" back end
    // (language 1, the default) is asked too, and any other language is error 1.
    void load(SHADERDB::IShader_db* shader_db, const Sw_shader_settings& settings,
              DB::Transaction* transaction, Build_directory& directory);
    bool loaded() const { return m_library != nullptr; }
    bool is_brdf() const { return m_brdf; }
    // The last load was stopped by the configuration, not by the shader.
    bool configuration_fault() const { return m_configuration_fault; }
    const std::string& get_name() const { return m_name; }

    // A new instance from the plug-in, its uniform set-up run on `setup_state` (the caller's
    // neutral state); null when nothing is loaded or `setup_state` is null.
    Shader* get_shader_instance(Data_block* parameters, Shader_system* system, State* setup_state);
    Brdf* get_brdf_shader_instance(Data_block* parameters, Shader_system* system);
    // A null BSDF, or a shader with nothing loaded, does nothing.
    void release_brdf_shader_instance(Brdf* brdf, Shader_system* system);
    // Through the shader system the manager was given; nothing without one.
    void release_brdf_shader_instance(Brdf* brdf) override
    {
        if (m_system)
            release_brdf_shader_instance(brdf, m_system);
    }
    void set_system(Shader_system* system) { m_system = system; }

    // What a function leaf asks of its shader. Instances get the shader system this shader
    // was given (else the running module's), and the uniform set-up of a new shader instance
    // runs on a neutral state: no values set, identity transforms, a log that reaches the
    // process's logger.
    bool is_brdf_shader() const override { return m_brdf; }
    void fill_parameter_map(const DB::Tag& tag, DB::Transaction* transaction,
                            std::map<std::string, std::string>* names) const override
    {
        if (names)
            create_parameter_map(tag, transaction, names);
    }
    Shader* new_shader_instance(Data_block* inputs) override;
    Brdf* new_brdf_instance(Data_block* inputs) override;

    // "softshader_" and the shader name, or the material's name and component.
    static std::string make_plugin_name(DB::Transaction* transaction, DB::Tag tag);
    // Adds to `names` the generated code's parameter names translated to those of the graph
    // at `tag` (the function's material when it has one, else the function).
    void create_parameter_map(DB::Tag tag, DB::Transaction* transaction, Parameter_name_map* names) const
    {
        SOFTSHAD::create_parameter_map(m_graph, m_parameter_mapping, tag, transaction, names);
    }
    std::string get_shader_info(DB::Transaction* transaction) const;

private:
    Shader_system* system() const;

    Shader_system* m_system = nullptr;
    DB::Tag m_tag;
    bool m_brdf;
    std::string m_name;
    std::unique_ptr<Shader_plugin_library> m_library;
    bool m_configuration_fault = false;
    Shader_graph_names m_graph;
    // Filled only by a back end that hands out executable code with its names.
    SHADERDB::Shader_parameter_mapping m_parameter_mapping;
    std::mutex m_lock;
};

class Sw_shader_mgr {
public:
    // The private build folder lives as long as the manager. Its shaders give BSDFs back
    // through `system` (which must outlive them) when it is given.
    explicit Sw_shader_mgr(SHADERDB::IShader_db* shader_db, Shader_system* system = nullptr)
        : m_shader_db(shader_db), m_system(system)
    {
    }

    // The cached or newly built shader of the function, or null; it stays owned here.
    Loaded_software_shader* create_shader(const Sw_shader_settings& settings,
                                          DB::Transaction* transaction, DB::Tag tag);

private:
    struct Instance {
        std::shared_ptr<Loaded_software_shader> shader;
        std::shared_ptr<Instance> link;
        // Set when the configuration stopped the build: the outcome holds only while the
        // configuration stays as it was.
        std::unique_ptr<Sw_shader_settings> failed_configuration;
        Loaded_software_shader* resolve() const { return link ? link->shader.get() : shader.get(); }
    };

    SHADERDB::IShader_db* m_shader_db;
    Shader_system* m_system;
    Build_directory m_directory;
    std::map<std::uint32_t, std::shared_ptr<Instance>> m_tag_cache;
    std::map<Sw_shader_code_key, std::shared_ptr<Instance>> m_code_key_cache;
    // Drops the cached outcomes that a configuration fault gave under other settings.
    void forget_configuration_faults(const Sw_shader_settings& settings);
    std::mutex m_lock;
};

} // namespace SOFTSHAD
} // namespace QV

#endif
