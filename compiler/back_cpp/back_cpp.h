// The C++ back end ("Swrc"): turns a unit into the C++ source of a software-shader plug-in and
// the scene-file declaration of the shader. The plug-in owns the tables that turn Korvid type
// and function names into names of the software-shader runtime and runs one generator object
// per request.
#pragma once

#include "base/system/module.h"
#include "compiler/back12/code_generator12_plugin.h"

#include <map>
#include <string>

namespace QV {
namespace GEN_SWRC {

class Mod_gen_swrc : public SYSTEM::Module {
public:
    // Creates the instance (mod_gen_swrc); true. A running instance is kept.
    static bool init();
    // Destroys the instance; nothing when there is none.
    static void exit();

private:
    Mod_gen_swrc();
    ~Mod_gen_swrc() override;
};

// The running instance, or null.
extern Mod_gen_swrc* mod_gen_swrc;

class Swrc_code_generator_plugin : public BACK12::Code_generator12_plugin {
public:
    Swrc_code_generator_plugin();
    ~Swrc_code_generator_plugin() override;

    const char* get_name() const override { return "Swrc_code_generator_plugin"; }
    int get_version() const override { return 1; }
    // The registry owns the object.
    void release() override {}
    const char* get_language_name() const override { return "Swrc"; }
    int get_code_type() const override { return 1; }
    // Never null: a software shader with the C++ source as part 0 ("cpp") and the scene-file
    // declaration as part 1 ("qv"); both empty for a unit without the shader asked for.
    COMPILER::Generated_shader* generate_code(const VSDK::ICompilation_unit* unit,
                                              const VSDK::ICompiler_options* options) override;

    // The type table's name, else the name itself.
    const char* remap_type(const char* name) const;
    // With `type_first` the type table first (a type called as a function constructs it),
    // then the function table, else the name itself.
    const char* remap_func(const char* name, bool type_first) const;
    // The C++ expression that reads a state variable (0 to 80, 81 the state, 82 the lights)
    // in derivative mode 0, 1 (screen x) or 2 (screen y) through the state text.
    std::string get_state_var(int variable, int derivative, const std::string& state) const;
    // The opening of the setter call up to its comma; "(" after an error for a variable that
    // cannot be written.
    std::string set_state_var(int variable, const std::string& state) const;

private:
    std::map<std::string, std::string> m_type_map;
    std::map<std::string, std::string> m_function_map;
};

} // namespace GEN_SWRC
} // namespace QV
