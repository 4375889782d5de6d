// Until the precompiled-unit file module and the data-flow optimiser join the compiler, their
// stages do nothing: no module to start, and code is generated from the unit as it is.
#include "compiler/driver/driver_stages.h"

namespace QV {
namespace COMPILER {

void start_bin_file_module() {}

void stop_bin_file_module() {}

SYNTAX_TREE::Compilation_unit* eliminate_dead_code(const VSDK::ICompilation_unit* unit,
                                                   const VSDK::ICompiler_options* options)
{
    (void)unit;
    (void)options;
    return nullptr;
}

} // namespace COMPILER
} // namespace QV
