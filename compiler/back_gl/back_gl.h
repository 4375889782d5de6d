// The GLSL back end ("GL"): turns a checked unit into a vertex and a fragment shader for the
// hardware preview. The plug-in owns the tables that turn Korvid type and function names into
// GLSL names and runs one generator object per request.
#pragma once

#include "base/system/module.h"
#include "compiler/back12/code_generator12_plugin.h"

#include <string>
#include <unordered_map>

namespace QV {
namespace GEN_GL {

class Mod_gen_gl : public SYSTEM::Module {
public:
    // Creates the instance (mod_gen_gl); true. A running instance is kept.
    static bool init();
    // Destroys the instance; nothing when there is none.
    static void exit();

private:
    Mod_gen_gl();
    ~Mod_gen_gl() override;
};

// The running instance, or null.
extern Mod_gen_gl* mod_gen_gl;

// Names of the structures the prelude declares for light and sample iterators.
extern const char* const light_out_struct_name;
extern const char* const sampler_iterator_struct_name;

class Gl_code_generator_plugin : public BACK12::Code_generator12_plugin {
public:
    Gl_code_generator_plugin();
    ~Gl_code_generator_plugin() override;

    const char* get_name() const override { return "Gl_code_generator_plugin"; }
    int get_version() const override { return 1; }
    // The registry owns the object.
    void release() override {}
    const char* get_language_name() const override { return "GL"; }
    int get_code_type() const override { return 0; }
    // Null when the unit declares no shader; otherwise the vertex shader as part 0 and the
    // fragment shader as part 1, both with the extension "gl". Problems are logged, never
    // returned.
    COMPILER::Generated_shader* generate_code(const VSDK::ICompilation_unit* unit,
                                              const VSDK::ICompiler_options* options) override;

    // Korvid names as GLSL names, each as a new string.
    // Runs of "_" collapsed to one; no table.
    std::string remap_var_id(const char* name) const;
    // The type table, else the collapsed name.
    std::string remap_type(const char* name) const;
    // The type table (a call of a type constructs it), the function table, else the collapsed
    // name.
    std::string remap_func(const char* name) const;

private:
    // Asked for every call and type printed; never walked in order.
    std::unordered_map<std::string, std::string> m_type_map;
    std::unordered_map<std::string, std::string> m_function_map;
};

} // namespace GEN_GL
} // namespace QV
