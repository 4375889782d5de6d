// Declaration records and type numbers written back into the tree.
#include "compiler/syntax_tree/analysis/syntax_tree_backstore.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

namespace QV {
namespace SYNTAX_TREE {
namespace {

using VSDK::ISyntax_tree;
using VSDK::IType;

// Builds a small tree by hand with the definitions an analysis would have attached. The order of
// the members counts: the unit is made from the root and the analysis from the unit, so each must
// come after what it uses.
struct Fixture {
    Symbol_table symbols;
    Definition_table table;
    St_node* root = new St_node(ISyntax_tree::DECLARATION_LIST, "t.kv");
    Compilation_unit unit{root};
    Analysis analysis{&unit, 3};

    Fixture() { table.enter_scope(root); }
    // Appends at the end of the parent's children, so the order of the calls is the order in the
    // tree; the parent's tree takes the node over.
    St_node* add(St_node* parent, ISyntax_tree::Node_type type, const char* data = nullptr)
    {
        St_node* node = data ? new St_node(type, "t.kv", data) : new St_node(type, "t.kv");
        parent->add_child(node);
        return node;
    }
    // Links both ways, definition to node and node to definition, and enters the name in whichever
    // scope is open, so a test opens a function's scope before defining its parameters.
    Definition* define(St_node* node, const char* name, IType* type, unsigned flags = 0)
    {
        Definition* definition = table.enter_definition(symbols.get_symbol(name), node);
        definition->set_type(type);
        definition->flags |= flags;
        node->set_definition(definition);
        return definition;
    }
    IType* t(int handle) const { return analysis.builtin(handle); }
};

TEST(Backstore, FunctionsParametersAndReferences)
{
    Fixture f;
    // int g(); called before its body, which comes later
    St_node* prototype = f.add(f.root, ISyntax_tree::FUNCTION_DECLARATION);
    VSDK::Type_function* g_type = VSDK::Type_function::get_instance(f.t(Analysis::T_INT), "g");
    Definition* g_prototype = f.define(prototype, "g", g_type);
    g_type->release();

    St_node* function = f.add(f.root, ISyntax_tree::FUNCTION_DECLARATION);
    VSDK::Type_function* type = VSDK::Type_function::get_instance(f.t(Analysis::T_FLOAT), "h");
    f.define(function, "h", type, Definition::DEFINITE);
    type->release();
    // Parameters and the local go into the function's own scope, whose number becomes part of the
    // local's id.
    f.table.enter_scope(function);
    St_node* first = f.add(function, ISyntax_tree::PARAMETER_DECLARATION);
    f.define(first, "a", f.t(Analysis::T_FLOAT));
    St_node* second = f.add(function, ISyntax_tree::PARAMETER_DECLARATION);
    // The mode is a child of the parameter; the first parameter has none and shows the default.
    f.add(second, ISyntax_tree::PARAMETER_MODE, "inout");
    f.define(second, "b", f.t(Analysis::T_INT));
    St_node* body = f.add(function, ISyntax_tree::BLOCK);
    St_node* local = f.add(body, ISyntax_tree::INIT_IDENTIFIER);
    Definition* x = f.define(local, "x", f.t(Analysis::T_FLOAT3));
    St_node* use1 = f.add(body, ISyntax_tree::VARIABLE_ID, "x");
    use1->set_definition(x);
    use1->set_type(f.t(Analysis::T_FLOAT3));
    St_node* use2 = f.add(body, ISyntax_tree::VARIABLE_ID, "x");
    use2->set_definition(x);
    use2->set_type(f.t(Analysis::T_FLOAT3));
    St_node* call = f.add(body, ISyntax_tree::FUNCTION_CALL);
    // The call knows only the prototype, as in a source where the body follows later.
    call->set_definition(g_prototype);
    St_node* annotation = f.add(body, ISyntax_tree::ANNOTATION_BLOCK);
    // It has a type, so only its place under an annotation can keep it from getting a number.
    St_node* hidden = f.add(annotation, ISyntax_tree::VARIABLE_ID, "x");
    hidden->set_type(f.t(Analysis::T_FLOAT));
    f.table.leave_scope();

    St_node* g_body = f.add(f.root, ISyntax_tree::FUNCTION_DECLARATION);
    Definition* g_definite = f.define(g_body, "g", g_type, Definition::DEFINITE);
    // Joins prototype and body before the run, which follows this link for the call.
    g_prototype->definite = g_definite;

    Backstore::run(&f.unit);

    Declaration* h = function->get_declaration();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->m_kind, unsigned(Declaration::KIND_FUNCTION));
    // A function's record holds the return type, not the function type.
    EXPECT_STREQ(h->m_type->get_name(), "float");
    ASSERT_EQ(h->m_parameters.size(), 2u);
    EXPECT_EQ(h->m_parameters[0], first->get_declaration());
    EXPECT_EQ(h->m_parameters[0]->m_kind, 0x40u | 0x4000u | 0x200u);
    // "inout" adds 0x400 to the 0x200 of a parameter without a mode: 0x4240 for the first, 0x4640
    // for the second.
    EXPECT_EQ(h->m_parameters[1]->m_kind, 0x40u | 0x4000u | 0x600u);
    EXPECT_EQ(h->m_parameters[1]->m_position, 1);
    EXPECT_EQ(h->m_parameters[1]->m_owner, h);
    Declaration* record = local->get_declaration();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_kind, unsigned(Declaration::KIND_LOCAL));
    // The id is the number of the scope, an underscore and the record's own number, so equal names
    // in different places stay apart.
    EXPECT_EQ(std::string(record->get_id()), std::to_string(x->scope->number) + "_" + std::to_string(record->m_id));
    EXPECT_EQ(record->m_scope_depth, 2); // the unit's and the function's scope; none for the block
    // Uses share the record of their declaration instead of getting copies.
    EXPECT_EQ(use1->get_declaration(), record);
    EXPECT_EQ(use2->get_declaration(), record);
    // Every typed node has a position of its own in the list.
    EXPECT_GE(use1->get_user_value(), 0);
    // The user value is an index into the unit's type list, where the node's type is found again.
    EXPECT_EQ(f.unit.get_instance_type_list().get(use2->get_user_value()), f.t(Analysis::T_FLOAT3));
    EXPECT_EQ(call->get_declaration(), g_body->get_declaration());
    // Two null records would pass the comparison above.
    EXPECT_NE(call->get_declaration(), nullptr);
    // -1 means no number was given: annotation blocks are skipped with all they contain.
    EXPECT_EQ(hidden->get_user_value(), -1);
}

TEST(Backstore, InputsOutputsAndErrors)
{
    Fixture f;
    St_node* shader = f.add(f.root, ISyntax_tree::CLASS_DECLARATION);
    St_node* input = f.add(shader, ISyntax_tree::CLASS_BLOCK, "input");
    St_node* constant = f.add(input, ISyntax_tree::INIT_IDENTIFIER);
    f.define(constant, "c", f.analysis.decorate_type(f.t(Analysis::T_FLOAT), 2));
    St_node* list = f.add(input, ISyntax_tree::INIT_IDENTIFIER);
    f.define(list, "l", f.analysis.get_array_type(f.t(Analysis::T_INT)));
    St_node* output = f.add(shader, ISyntax_tree::CLASS_BLOCK, "output");
    St_node* result = f.add(output, ISyntax_tree::INIT_IDENTIFIER);
    f.define(result, "r", f.analysis.get_array_type(f.t(Analysis::T_INT), 4));
    St_node* global = f.add(f.root, ISyntax_tree::INIT_IDENTIFIER);
    f.define(global, "g", f.t(Analysis::T_INT));

    Backstore::run(&f.unit);
    // Bit 0x1 marks an input and 0x2 an output. The decorated float adds 0x2000 and the unsized
    // array 0x100. The array of 4 adds no bit and keeps its length in m_size.
    EXPECT_EQ(constant->get_declaration()->m_kind, 0x2001u);
    EXPECT_EQ(list->get_declaration()->m_kind, 0x101u);
    EXPECT_EQ(result->get_declaration()->m_kind, 0x2u);
    EXPECT_EQ(result->get_declaration()->m_size, 4);
    // A variable outside any class gets the same kind as a local of a function.
    EXPECT_EQ(global->get_declaration()->m_kind, unsigned(Declaration::KIND_LOCAL));

    Fixture failed;
    St_node* node = failed.add(failed.root, ISyntax_tree::INIT_IDENTIFIER);
    node->set_type(failed.t(Analysis::T_INT));
    failed.define(node, "v", failed.t(Analysis::T_INT));
    // One logged error makes the run write nothing. The node has both a type and a definition, so
    // its missing record and number can come only from that.
    failed.unit.log_error(Compiler_error(node, Compiler_error::UNKNOWN_TYPE, "T", nullptr));
    Backstore::run(&failed.unit);
    EXPECT_EQ(node->get_declaration(), nullptr);
    EXPECT_EQ(node->get_user_value(), -1);
}

// A tree nested 10^5 deep is written back without recursion.
TEST(Backstore, DeepTrees)
{
    Fixture f;
    St_node* node = f.root;
    for (int depth = 0; depth < 100000; ++depth)
        node = f.add(node, ISyntax_tree::UNARY_EXPRESSION);
    // Only the innermost node has a type, so its number proves that the run got all the way down.
    node->set_type(f.t(Analysis::T_INT));
    Backstore::run(&f.unit);
    EXPECT_GE(node->get_user_value(), 0);
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV
