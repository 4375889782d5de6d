// Call rewriting.
#include "compiler/back_gl/gen_gl_gen.h"

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;

St_node* Gl_code_generator::transform_function_call_expression(const St_node* call) { return plain_copy(call); }
void Gl_code_generator::insert_size_vector(const St_node* function, const Size_list& sizes)
{
    (void)function;
    (void)sizes;
}

} // namespace GEN_GL
} // namespace QV
