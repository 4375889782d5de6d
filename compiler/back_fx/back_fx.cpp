#include "compiler/back_fx/back_fx.h"

namespace QV {
namespace GEN_FX {

Mod_gen_fx* mod_gen_fx = nullptr;

Mod_gen_fx::Mod_gen_fx() : SYSTEM::Module(SYSTEM::M_GEN_FX, "FX") {}

Mod_gen_fx::~Mod_gen_fx()
{
    if (mod_gen_fx == this)
        mod_gen_fx = nullptr;
}

bool Mod_gen_fx::init()
{
    if (!mod_gen_fx) {
        mod_gen_fx = new Mod_gen_fx;
        mod_gen_fx->set_status(1);
    }
    return true;
}

void Mod_gen_fx::exit()
{
    delete mod_gen_fx;
    mod_gen_fx = nullptr;
}

// The generator itself is not built yet: no unit can be turned into this language.
COMPILER::Generated_shader* Fx_code_generator_plugin::generate_code(const VSDK::ICompilation_unit* unit,
                                                    const VSDK::ICompiler_options* options)
{
    (void)unit;
    (void)options;
    return nullptr;
}

} // namespace GEN_FX
} // namespace QV
