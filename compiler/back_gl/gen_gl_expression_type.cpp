// Types of rewritten expression nodes: a node's user value indexes the current unit's type
// list. The rewriting also names types the unit never used (a "double3" made by widening, the
// "bool3" of a component-wise xor); those are kept in a list of the generator's own, behind
// the unit's entries, so the unit itself is never changed by a request.
#include "compiler/back_gl/gen_gl_gen.h"

#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;
using VSDK::IType;

const IType* Gl_code_generator::get_type_by_index(int index) const
{
    if (!m_cu || index < 0)
        return nullptr;
    const SYNTAX_TREE::Type_list& types = m_cu->get_instance_type_list();
    if (index < types.get_count())
        return types.get(index);
    auto extra = m_extra_types.find(m_cu);
    if (extra == m_extra_types.end())
        return nullptr;
    const size_t position = static_cast<size_t>(index - types.get_count());
    return position < extra->second.size() ? extra->second[position] : nullptr;
}

const IType* Gl_code_generator::get_expression_type(const St_node* node) const
{
    return node ? get_type_by_index(node->get_user_value()) : nullptr;
}

int Gl_code_generator::type_index(const char* name)
{
    if (!m_cu || !name || !*name)
        return -1;
    const SYNTAX_TREE::Type_list& types = m_cu->get_instance_type_list();
    const int found = types.lookup_index(name);
    if (found >= 0)
        return found;
    std::vector<const IType*>& extra = m_extra_types[m_cu];
    for (size_t k = 0; k < extra.size(); ++k)
        if (std::string(extra[k]->get_name()) == name)
            return types.get_count() + static_cast<int>(k);
    // Built-in and unit types live as long as the unit the request holds: no reference.
    const IType* type = m_cu->lookup_base_type(name, false);
    if (!type && SYNTAX_TREE::mod_syntax_tree)
        type = SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(name);
    if (!type)
        return -1;
    extra.push_back(type);
    return types.get_count() + static_cast<int>(extra.size() - 1);
}

bool Gl_code_generator::is_identity(const St_node* node)
{
    if (!node || node->get_node_type() != VSDK::ISyntax_tree::STATE_VARIABLE_REFERENCE)
        return false;
    const int id = node->get_int_value();
    return id == SV_INTERNAL_TO_CAMERA || id == SV_CAMERA_TO_INTERNAL;
}

St_node* Gl_code_generator::optimize_identity_multiply(const IType* a_type, St_node* a, const IType* b_type,
                                                       St_node* b)
{
    const IType* a_resolved = VSDK::skip_type_alias(a_type);
    const IType* b_resolved = VSDK::skip_type_alias(b_type);
    if (a_resolved && a_resolved->is_matrix() && is_identity(a))
        return b;
    if (b_resolved && b_resolved->is_matrix() && is_identity(b))
        return a;
    return nullptr;
}

} // namespace GEN_GL
} // namespace QV
