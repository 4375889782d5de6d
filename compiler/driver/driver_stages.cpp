// The stages of a compile that live in libraries of their own: the precompiled-unit file
// module and the data-flow optimiser.
#include "compiler/driver/driver_stages.h"

#include "compiler/bkvd/bin_file.h"
#include "compiler/dfa/dfa.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

namespace QV {
namespace COMPILER {

void start_bin_file_module()
{
    BKVD::Mod_bin_file::init();
}

void stop_bin_file_module()
{
    BKVD::Mod_bin_file::exit();
}

SYNTAX_TREE::Compilation_unit* eliminate_dead_code(const VSDK::ICompilation_unit* unit,
                                                   const VSDK::ICompiler_options* options)
{
    // Only this compiler's own units carry the trees the optimiser walks; it leaves the unit
    // it is given unchanged and hands back a new one.
    const auto* own = dynamic_cast<const SYNTAX_TREE::Compilation_unit*>(unit);
    if (!own)
        return nullptr;
    return DFA::optimise_unit(const_cast<SYNTAX_TREE::Compilation_unit*>(own), options);
}

} // namespace COMPILER
} // namespace QV
