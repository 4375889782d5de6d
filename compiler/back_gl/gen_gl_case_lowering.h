// The switch lowering both hardware back ends share: effect languages and the GLSL versions the
// preview uses have no usable switch, so each case group becomes a block of its own.
#pragma once

#include "compiler/syntax_tree/syntax_tree_node.h"

namespace QV {
namespace GEN_GL {

// A new BLOCK (owned by the caller) holding the statements of the case group that starts at
// `case_node` and of the groups it falls into, up to the first break at case level. A break
// inside a conditional becomes the assignment of true to the variable `flag`, and every later
// statement of the group runs only while that flag is false; `*flag_used` tells whether that
// happened. `bool_type` is the unit's type index of bool, given to the nodes made.
SYNTAX_TREE::St_node* lower_case_group(const SYNTAX_TREE::St_node* case_node, const char* flag, int bool_type,
                                       bool* flag_used);
// A new declaration "bool <flag> = false;" at the position of `where`.
SYNTAX_TREE::St_node* exit_flag_declaration(const char* flag, int bool_type, const SYNTAX_TREE::St_node* where);
// Whether a switch's control value may be read once per case without a temporary: a literal,
// an enumeration member or a variable.
bool is_simple_expression(const SYNTAX_TREE::St_node* node);

} // namespace GEN_GL
} // namespace QV
