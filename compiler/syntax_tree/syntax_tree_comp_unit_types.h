// Reading type names off declaration nodes: the type child of a declaration or specifier
// node, and the textual name of a type node.
#pragma once

#include "compiler/syntax_tree/syntax_tree_node.h"

#include <string>

namespace QV {
namespace SYNTAX_TREE {

// The name of a function, constructor or destructor declaration: the text of the last child
// of its declarator.
inline const char* unit_function_name(const St_node* declaration)
{
    const St_node* declarator =
        declaration ? declaration->get_child(VSDK::ISyntax_tree::FUNCTION_DECLARATOR) : nullptr;
    return declarator ? node_text(declarator->get_last_child()) : nullptr;
}

// The SIMPLE_TYPE child, else the NESTED_TYPE child, else null.
inline const St_node* unit_type_child(const St_node* declaration)
{
    if (!declaration)
        return nullptr;
    if (const St_node* simple = declaration->get_child(VSDK::ISyntax_tree::SIMPLE_TYPE))
        return simple;
    return declaration->get_child(VSDK::ISyntax_tree::NESTED_TYPE);
}

// A simple type's data; the parts of a nested type joined with "::"; empty for anything else.
inline std::string unit_type_name(const St_node* type)
{
    std::string name;
    if (!type)
        return name;
    if (type->get_node_type() == VSDK::ISyntax_tree::SIMPLE_TYPE) {
        const char* data = node_text(type);
        return data ? data : "";
    }
    if (type->get_node_type() == VSDK::ISyntax_tree::NESTED_TYPE)
        for (const St_node* part = type->get_first_child(); part; part = part->get_sibling()) {
            if (!name.empty())
                name += "::";
            const char* data = node_text(part);
            name += data ? data : "";
        }
    return name;
}

} // namespace SYNTAX_TREE
} // namespace QV
