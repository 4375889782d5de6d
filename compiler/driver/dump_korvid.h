// A debugging aid of the graph compiler: a compiled unit written back as Korvid source through
// the back end of the language "kvd", when one is registered.
#pragma once

namespace QV {
namespace SYNTAX_TREE {
class Compilation_unit;
}
namespace COMPILER {

// Writes the text the "kvd" back end makes of `unit` (a surface with its main) to `path`,
// through a temporary file renamed into place. False, with nothing written, when there is no
// such back end, it makes no text, or the file cannot be written.
bool dump_korvid(const SYNTAX_TREE::Compilation_unit* unit, const char* path);

} // namespace COMPILER
} // namespace QV
