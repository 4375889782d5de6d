// Expression trees built bottom-up in tests that look at nodes without parsing a text: each
// builder makes one node of file "t.kvd" above the children it is given, which it takes.
#pragma once

#include "compiler/syntax_tree/syntax_tree_node.h"

#include <initializer_list>

namespace QV {
namespace SYNTAX_TREE {
namespace TESTING {

struct Tree_builders {
    typedef VSDK::ISyntax_tree::Node_type Node_type;

    static St_node* node(Node_type type, const char* text,
                         std::initializer_list<St_node*> children = {})
    {
        St_node* n = text ? new St_node(type, "t.kvd", text) : new St_node(type, "t.kvd");
        for (St_node* c : children)
            n->add_child(c);
        return n;
    }
    static St_node* num(const char* text) { return node(St_node::SCALAR_LITERAL, text); }
    static St_node* dbl(const char* text) { return node(St_node::DOUBLE_LITERAL, text); }
    static St_node* integer(const char* text) { return node(St_node::INT_LITERAL_DEC, text); }
    static St_node* boolean(const char* text) { return node(St_node::BOOL_LITERAL, text); }
    static St_node* str(const char* text) { return node(St_node::STRING_LITERAL, text); }
    static St_node* var(const char* name) { return node(St_node::VARIABLE_ID, name); }
    static St_node* neg(St_node* operand)
    {
        return node(St_node::UNARY_EXPRESSION, "-", {operand});
    }
    // A constructor call of the type named `type`.
    static St_node* call(const char* type, std::initializer_list<St_node*> arguments)
    {
        St_node* args = node(St_node::CALL_ARGUMENTS, nullptr);
        for (St_node* a : arguments)
            args->add_child(a);
        return node(St_node::CONSTRUCTOR_CALL, nullptr, {node(St_node::SIMPLE_TYPE, type), args});
    }
};

} // namespace TESTING
} // namespace SYNTAX_TREE
} // namespace QV
