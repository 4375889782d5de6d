// Rewritten syntax trees as one line of text, for tests that compare a rewrite exactly:
// NODE_TYPE, then "data" when the node has text, #id for a state reference, :type when the
// node has a type, then the children in parentheses, separated by blanks.
#pragma once

#include "compiler/syntax_tree/syntax_tree_node.h"

#include <functional>
#include <string>

namespace QV {
namespace GEN_GL {
namespace TESTING {

// `type_name` turns a user value into a type name; an empty answer prints no type.
std::string tree_text(const SYNTAX_TREE::St_node* node, const std::function<std::string(int)>& type_name);

} // namespace TESTING
} // namespace GEN_GL
} // namespace QV
