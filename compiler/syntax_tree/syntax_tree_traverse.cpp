/*
 * Walks a unit's syntax tree recursively and lets a derived pass replace nodes on the way. Control
 * alternates between two methods: start_traverse hands the root to the pass's own traverse, which
 * goes deeper by calling traverse_children, which calls traverse again for each child. The depth
 * counter and its reported flag live in the traverser object and are shared by all levels of the
 * recursion. Two helpers work on declarations: one folds an array dimension to an int and logs an
 * error on the unit when it cannot, the other rewrites a type name into its shader-qualified form.
 */
#include "compiler/syntax_tree/syntax_tree_traverse.h"

#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"

#include <cstring>
#include <memory>
#include <string>

namespace QV {
namespace SYNTAX_TREE {

typedef VSDK::ISyntax_tree Ist;

Tree_traverser_base::Tree_traverser_base(Compilation_unit* unit) : m_unit(unit) {}

Tree_traverser_base::~Tree_traverser_base()
{
    m_visited_units.clear();
}

void Tree_traverser_base::start_traverse()
{
    if (St_node* root = m_unit->get_root())
        traverse(root);
}

St_node* Tree_traverser_base::traverse_children(St_node* parent)
{
    if (!parent || !parent->get_first_child())
        return nullptr;
    // m_depth counts the active calls of this method, so 400 nested calls go ahead and the next
    // one returns here, before the counter is raised.
    if (m_depth >= MAX_TRAVERSE_DEPTH) {
        // One message per pass: every deeper subtree is cut off the same way.
        if (!m_depth_reported) {
            m_depth_reported = true;
            m_unit->log_error(Compiler_error(
                parent, Compiler_error::FREE_TEXT,
                "expression or statement nested too deeply to be checked",
                static_cast<const char*>(nullptr)));
        }
        return nullptr;
    }
    ++m_depth;
    St_node* child = parent->get_first_child();
    while (child) {
        St_node* replacement = traverse(child);
        if (replacement && replacement != child) {
            // The replacement is linked in before the old child is deleted, and the loop continues
            // from the replacement because the old child's sibling link is gone by then.
            parent->replace_child(child, replacement);
            child->delete_tree();
            child = replacement;
        }
        child = child->get_sibling();
    }
    --m_depth;
    return nullptr;
}

int Tree_traverser_base::get_array_size(const St_node* dimension)
{
    int size = -1;
    if (!dimension || !dimension->get_first_child())
        return size;
    const St_node* expression = dimension->get_first_child();
    // Tested ahead of the general literal case, so that a size of true is reported instead of
    // being parsed as a number.
    if (expression->get_node_type() == Ist::BOOL_LITERAL) {
        m_unit->log_error(Compiler_error(dimension, Compiler_error::BOOLEAN_ARRAY_SIZE,
                                         static_cast<const char*>(nullptr),
                                         static_cast<const char*>(nullptr)));
        return -1;
    }
    if (expression->is_literal_node()) {
        const int value = expression->parse_to_int();
        if (value < 0) {
            m_unit->log_error(Compiler_error(dimension, Compiler_error::ILLEGAL_ARRAY_SIZE,
                                             static_cast<const char*>(nullptr), value));
            return -1;
        }
        return value;
    }
    const VSDK::IType* int_type =
        mod_syntax_tree ? mod_syntax_tree->lookup_builtin_type("int") : nullptr;
    const Constant_name_table no_names;
    // Without a module or a built-in int nothing is evaluated: size stays -1 and the dimension is
    // reported as not constant.
    if (!int_type ||
        !mod_syntax_tree->evaluate_ast(m_unit, no_names, expression, int_type, &size))
        m_unit->log_error(Compiler_error(dimension, Compiler_error::ARRAY_SIZE_NOT_CONST,
                                         static_cast<const char*>(nullptr),
                                         static_cast<const char*>(nullptr)));
    return size;
}

St_node* Tree_traverser_base::make_type_reference_explicit(
    St_node* specifier, const Compilation_unit::Shader_decl* shader)
{
    St_node* type = St_node::get_type_child(specifier);
    if (!type || !shader)
        return type;
    const char* data = type->get_data_str();
    if (data && std::strcmp(data, "global") == 0)
        return type;
    const char* shader_name = shader->get_shader_name();
    std::unique_ptr<char[]> name(type->build_type_name());
    if (!shader_name || !name)
        return type;
    // For shader S and type text T the unit is asked for S::T; if it has no such type, the
    // specifier keeps its node.
    const std::string qualified = std::string(shader_name) + "::" + name.get();
    if (!m_unit->lookup_base_type(qualified.c_str(), false))
        return type;
    St_node* nested = new St_node(Ist::NESTED_TYPE, *type);
    nested->add_child(new St_node(Ist::IDENTIFIER, *type));
    nested->get_first_child()->set_string_data(shader_name);
    St_node* last = new St_node(Ist::IDENTIFIER, *type);
    last->set_string_data(name.get());
    nested->add_child(last);
    // The new nodes are constructed from *type, so type may be deleted only after they exist and
    // nested has taken its place.
    specifier->replace_child(type, nested);
    type->delete_tree();
    return nested;
}

} // namespace SYNTAX_TREE
} // namespace QV
