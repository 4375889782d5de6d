#include "compiler/back_cpp/back_cpp.h"

namespace QV {
namespace GEN_SWRC {

Mod_gen_swrc* mod_gen_swrc = nullptr;

Mod_gen_swrc::Mod_gen_swrc() : SYSTEM::Module(SYSTEM::M_GEN_SWRC, "GSWR") {}

Mod_gen_swrc::~Mod_gen_swrc()
{
    if (mod_gen_swrc == this)
        mod_gen_swrc = nullptr;
}

bool Mod_gen_swrc::init()
{
    if (!mod_gen_swrc) {
        mod_gen_swrc = new Mod_gen_swrc;
        mod_gen_swrc->set_status(1);
    }
    return true;
}

void Mod_gen_swrc::exit()
{
    delete mod_gen_swrc;
    mod_gen_swrc = nullptr;
}

// The generator itself is not built yet: no unit can be turned into this language.
COMPILER::Generated_shader* Swrc_code_generator_plugin::generate_code(const VSDK::ICompilation_unit* unit,
                                                    const VSDK::ICompiler_options* options)
{
    (void)unit;
    (void)options;
    return nullptr;
}

} // namespace GEN_SWRC
} // namespace QV
