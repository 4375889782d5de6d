// The effect-file back end ("FX"): turns a unit into a CgFX or HLSL effect. The plug-in owns the
// tables that turn Korvid type and function names into effect names; each request runs one
// generator object, which copies the type table and adds its own rows, so requests never write
// shared state.
#pragma once

#include "base/system/module.h"
#include "compiler/back12/code_generator12_plugin.h"

#include <atomic>
#include <map>
#include <string>

namespace QV {
namespace GEN_FX {

class Mod_gen_fx : public SYSTEM::Module {
public:
    // How the annotation map file is found: the compiler hands over a finder that looks
    // through the installation's shader search path before anything else. Without one (or
    // without a running module) only an absolute path is used. Returns the full path, or
    // empty.
    typedef std::string (*Annotation_map_finder)(const std::string& name);

    // Creates the instance (mod_gen_fx); true. A running instance is kept; a finder given
    // replaces its finder, none keeps it.
    static bool init(Annotation_map_finder finder = nullptr);
    // Destroys the instance and its finder; nothing when there is none.
    static void exit();

    static std::string find_annotation_map(const std::string& name);

private:
    Mod_gen_fx();
    ~Mod_gen_fx() override;

    std::atomic<Annotation_map_finder> m_annotation_map_finder{nullptr};
};

// The running instance, or null.
extern Mod_gen_fx* mod_gen_fx;

class Fx_code_generator_plugin : public BACK12::Code_generator12_plugin {
public:
    Fx_code_generator_plugin();
    ~Fx_code_generator_plugin() override;

    const char* get_name() const override { return "Fx_code_generator_plugin"; }
    int get_version() const override { return 1; }
    // The registry owns the object.
    void release() override {}
    const char* get_language_name() const override { return "FX"; }
    int get_code_type() const override { return 0; }
    // Null when the unit declares no shader or when "shader_name" names none of its shaders
    // (logged); otherwise one "fx" part holding the whole effect.
    COMPILER::Generated_shader* generate_code(const VSDK::ICompilation_unit* unit,
                                              const VSDK::ICompiler_options* options) override;

    // The type table, else the name.
    std::string remap_func(const std::string& name) const;
    std::string remap_type(const std::string& name) const;
    // "kvd_" in front, except for names that begin with "state".
    static std::string remap_var_id(const std::string& name);
    const std::map<std::string, std::string>& type_table() const { return m_type_map; }
    const std::map<std::string, std::string>& function_table() const { return m_function_map; }

private:
    std::map<std::string, std::string> m_type_map;
    std::map<std::string, std::string> m_function_map;
};

} // namespace GEN_FX
} // namespace QV
