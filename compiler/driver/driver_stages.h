// The stages of the compiler that other libraries provide and the driver reaches through one
// small function each: the precompiled-unit file module, started first and stopped late, and
// dead-code removal before code generation.
#pragma once

namespace QV {
namespace SYNTAX_TREE {
class Compilation_unit;
}
namespace VSDK {
class ICompilation_unit;
class ICompiler_options;
} // namespace VSDK
namespace COMPILER {

void start_bin_file_module();
void stop_bin_file_module();

// A new unit without the dead code of `unit` (one reference for the caller), or null when
// nothing could be removed; the caller then generates from `unit` itself.
SYNTAX_TREE::Compilation_unit* eliminate_dead_code(const VSDK::ICompilation_unit* unit,
                                                   const VSDK::ICompiler_options* options);

} // namespace COMPILER
} // namespace QV
