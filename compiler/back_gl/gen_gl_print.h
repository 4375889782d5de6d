// Small type and node questions the printers of the shader's own code share.
#pragma once

#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/itype.h"

#include <string>

namespace QV {
namespace GEN_GL {

// The analysis refuses trees nested deeper than its walks go; the printers, which recurse,
// refuse the same depth instead of running out of stack on a broken tree.
const int max_print_depth = 400;

// The type with its aliases followed; null for null.
const VSDK::IType* resolved(const VSDK::IType* type);
bool is_floating_type(const VSDK::IType* type);
// Enumerations are integers to the analysis but print as their values anyway.
bool is_integer_type(const VSDK::IType* type);
// The component count of a vector type, 0 for other types.
int vector_size(const VSDK::IType* type);
bool matrix_shape(const VSDK::IType* type, int* rows, int* columns);
const SYNTAX_TREE::St_node* call_arguments(const SYNTAX_TREE::St_node* node);
// The identifier of a function definition's declarator, or null for anything else and where
// the name is qualified (a member method defined outside its class) or missing.
const SYNTAX_TREE::St_node* plain_function_identifier(const SYNTAX_TREE::St_node* definition);

} // namespace GEN_GL
} // namespace QV
