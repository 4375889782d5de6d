// Stand-ins for environment building and the checking rules until they are merged in.
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

namespace QV {
namespace SYNTAX_TREE {

void Compilation_unit::build_env() {}

void Compilation_unit::build_env(St_node* declarations, Mode mode)
{
    (void)declarations;
    (void)mode;
}

void Compilation_unit::check_unit() {}

} // namespace SYNTAX_TREE
} // namespace QV
