// The effect-file back end ("FX"): turns a unit into a CgFX or HLSL effect.
#pragma once

#include "base/system/module.h"
#include "compiler/back12/code_generator12_plugin.h"

namespace QV {
namespace GEN_FX {

class Mod_gen_fx : public SYSTEM::Module {
public:
    // Creates the instance (mod_gen_fx); true. A running instance is kept.
    static bool init();
    // Destroys the instance; nothing when there is none.
    static void exit();

private:
    Mod_gen_fx();
    ~Mod_gen_fx() override;
};

// The running instance, or null.
extern Mod_gen_fx* mod_gen_fx;

class Fx_code_generator_plugin : public BACK12::Code_generator12_plugin {
public:
    const char* get_name() const override { return "Fx_code_generator_plugin"; }
    const char* get_language_name() const override { return "FX"; }
    int get_code_type() const override { return 0; }
    COMPILER::Generated_shader* generate_code(const VSDK::ICompilation_unit* unit,
                                              const VSDK::ICompiler_options* options) override;
};

} // namespace GEN_FX
} // namespace QV
