// The C++ back end ("Swrc"): turns a unit into the C++ source of a software-shader plug-in.
#pragma once

#include "base/system/module.h"
#include "compiler/back12/code_generator12_plugin.h"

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
    const char* get_name() const override { return "Swrc_code_generator_plugin"; }
    const char* get_language_name() const override { return "Swrc"; }
    int get_code_type() const override { return 1; }
    COMPILER::Generated_shader* generate_code(const VSDK::ICompilation_unit* unit,
                                              const VSDK::ICompiler_options* options) override;
};

} // namespace GEN_SWRC
} // namespace QV
