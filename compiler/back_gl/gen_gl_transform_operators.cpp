// Operator rewriting: Korvid mixes scalars and vectors, integer and floating elements, spectra
// and four-component vectors, and matrices of any shape with vectors; it also applies "&&",
// "||" and xor to bool vectors component by component. GLSL accepts much less.
#include "compiler/back_gl/gen_gl_gen.h"

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;

St_node* Gl_code_generator::transform_multiplicative_expression(const St_node* node) { return plain_copy(node); }
St_node* Gl_code_generator::transform_additive_expression(const St_node* node) { return plain_copy(node); }
St_node* Gl_code_generator::transform_relational_expression(const St_node* node) { return plain_copy(node); }
St_node* Gl_code_generator::transform_xor_expression(const St_node* node) { return plain_copy(node); }

} // namespace GEN_GL
} // namespace QV
