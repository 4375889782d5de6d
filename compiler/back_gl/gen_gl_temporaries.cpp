// Temporaries.
#include "compiler/back_gl/gen_gl_gen.h"

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;

void Gl_code_generator::introduce_temporaries(St_node* block, const St_node* statement, const St_node* node)
{
    (void)block;
    (void)statement;
    (void)node;
}

} // namespace GEN_GL
} // namespace QV
