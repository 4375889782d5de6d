// Small builders of syntax trees for the unit's tests.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/testing/tree_builders.h"

#include <initializer_list>
#include <memory>
#include <string>

namespace QV {
namespace SYNTAX_TREE {
namespace TEST {

typedef VSDK::ISyntax_tree Ist;

// Both the data and the children may be left out, so nested calls can be laid out in the shape of
// the tree they build.
inline St_node* node(Ist::Node_type type, const char* data = nullptr,
                     std::initializer_list<St_node*> children = {})
{
    return TESTING::Tree_builders::node(type, data, children);
}

// `n`, placed at `line`.
inline St_node* at(int line, St_node* n)
{
    n->set_line(line);
    return n;
}

inline std::string text_of(const Compiler_error& e)
{
    // The array belongs to the caller, so it is held here until its text has been copied into the
    // returned string, then freed with delete[].
    std::unique_ptr<char[]> s(e.get_error_string());
    return s.get();
}

inline St_node* state_ref(Ist::Node_type type, int id)
{
    St_node* made = new St_node(type, "t.kvd");
    // The data is the raw bytes of the int, not its digits. The explicit length of 4 matters
    // because an id such as 5 contains zero bytes, at which a text copy would stop.
    made->set_data(reinterpret_cast<const char*>(&id), 4);
    return made;
}

inline St_node* variable(const char* type, std::initializer_list<St_node*> declarators,
                         const char* modifier = nullptr)
{
    St_node* specifiers = node(Ist::VARIABLE_SPECIFIERS);
    // A modifier goes before the type among the specifiers. Without one, the type is their only
    // child.
    if (modifier)
        specifiers->add_child(node(Ist::TYPE_MODIFIER, modifier));
    specifiers->add_child(node(Ist::SIMPLE_TYPE, type));
    St_node* names = node(Ist::INIT_IDENTIFIER_LIST, nullptr, declarators);
    return node(Ist::VARIABLE_DECLARATION, nullptr, {specifiers, names});
}

// The name is the data of the declaration node itself, with no identifier node below it.
inline St_node* parameter(const char* type, const char* name)
{
    return node(Ist::PARAMETER_DECLARATION, name, {node(Ist::SIMPLE_TYPE, type)});
}

inline St_node* function(const char* name, std::initializer_list<St_node*> parameters,
                         std::initializer_list<St_node*> body)
{
    St_node* declaration = node(Ist::FUNCTION_DECLARATION, nullptr,
                                {node(Ist::SIMPLE_TYPE, "void"),
                                 node(Ist::FUNCTION_DECLARATOR, nullptr,
                                      {node(Ist::IDENTIFIER, name)})});
    // An empty list adds no PARAMETER_LIST at all. Otherwise the list becomes the third child,
    // after the return type and the declarator.
    if (parameters.size())
        declaration->add_child(node(Ist::PARAMETER_LIST, nullptr, parameters));
    return node(Ist::FUNCTION_DEFINITION, nullptr,
                {declaration, node(Ist::BLOCK, nullptr, body)});
}

inline St_node* block(const char* kind, std::initializer_list<St_node*> members)
{
    return node(Ist::CLASS_BLOCK, kind, members);
}

inline St_node* shader(const char* keyword, const char* name,
                       std::initializer_list<St_node*> blocks)
{
    return node(Ist::CLASS_DECLARATION, keyword,
                {node(Ist::IDENTIFIER, name), node(Ist::CLASS_BLOCK_LIST, nullptr, blocks)});
}

// Unlike the parameter list of `function`, the CALL_ARGUMENTS node is present even when the call
// has no arguments.
inline St_node* call(const char* name, std::initializer_list<St_node*> arguments)
{
    return node(Ist::FUNCTION_CALL, name, {node(Ist::CALL_ARGUMENTS, nullptr, arguments)});
}

// Keeps the syntax-tree module running for a test.
struct Module_scope {
    // Declare it before the units of a test: locals are destroyed in reverse order, so the units
    // then go before the module exits.
    Module_scope() { Mod_syntax_tree::init(); }
    ~Module_scope() { Mod_syntax_tree::exit(); }
};

} // namespace TEST
} // namespace SYNTAX_TREE
} // namespace QV
