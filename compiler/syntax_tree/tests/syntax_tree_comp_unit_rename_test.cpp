#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/tests/syntax_tree_comp_unit_test_trees.h"

#include <gtest/gtest.h>

#include <string>

namespace QV {
namespace SYNTAX_TREE {
namespace {

using namespace TEST;

std::string data(const St_node* n)
{
    return n && n->get_data_str() ? n->get_data_str() : "<none>";
}

// The declarator names of a variable declaration, the parameter of a function definition.
const St_node* declarator(const St_node* declaration, int index = 0)
{
    return declaration->get_child(Ist::INIT_IDENTIFIER_LIST)->get_child(index);
}
const St_node* parameter_of(const St_node* definition)
{
    return definition->get_child(Ist::FUNCTION_DECLARATION)
        ->get_child(Ist::PARAMETER_LIST)
        ->get_first_child();
}
const St_node* name_of(const St_node* definition)
{
    return definition->get_child(Ist::FUNCTION_DECLARATION)
        ->get_child(Ist::FUNCTION_DECLARATOR)
        ->get_last_child();
}
St_node* body(St_node* definition)
{
    return definition->get_child(Ist::BLOCK);
}

class Rename_test : public ::testing::Test {
protected:
    Rename_test()
    {
        global_v = variable("float", {node(Ist::INIT_IDENTIFIER, "v")});
        f = function("f", {parameter("float", "a")},
                     {variable("float", {node(Ist::INIT_IDENTIFIER, "l")}),
                      node(Ist::VARIABLE_ID, "v")});
        g = function("g", {parameter("float", "p")},
                     {variable("float", {node(Ist::INIT_IDENTIFIER, "q")})});
        g_call = call("g", {node(Ist::VARIABLE_ID, "v")});
        main_method = function("main", {parameter("float", "m")},
                               {variable("float", {node(Ist::INIT_IDENTIFIER, "k")}),
                                variable("float", {node(Ist::INIT_IDENTIFIER, "state")}),
                                g_call, node(Ist::VARIABLE_ID, "x")});
        input_x = variable("float", {node(Ist::INIT_IDENTIFIER, "x")});
        s = shader("shader", "S", {block("input", {input_x}), block("member", {g, main_method})});
        unit = new Compilation_unit(node(Ist::DECLARATION_LIST, nullptr, {global_v, f, s}));
    }
    ~Rename_test() override { unit->release(); }

    St_node* global_v;
    St_node* f;
    St_node* g;
    St_node* g_call;
    St_node* main_method;
    St_node* input_x;
    St_node* s;
    Compilation_unit* unit;
};

TEST_F(Rename_test, UserNamesGetNumberedNamesInWalkOrder)
{
    unit->obfuscate();
    EXPECT_EQ(data(declarator(global_v)), "X0000000");
    EXPECT_EQ(data(parameter_of(f)), "X0000001");
    EXPECT_EQ(data(declarator(body(f)->get_child(0))), "X0000002");
    EXPECT_EQ(data(body(f)->get_child(1)), "X0000000");
    EXPECT_EQ(data(name_of(g)), "X0000003");
    EXPECT_EQ(data(parameter_of(g)), "X0000004");
    EXPECT_EQ(data(declarator(body(g)->get_child(0))), "X0000005");
    EXPECT_EQ(data(declarator(body(main_method)->get_child(0))), "X0000006");
    EXPECT_EQ(unit->m_obfuscation_counter, 7);
    EXPECT_TRUE(unit->m_obfuscation_scopes.empty());
}

TEST_F(Rename_test, OutsideNamesAreKept)
{
    unit->obfuscate();
    EXPECT_EQ(data(name_of(f)), "f");
    EXPECT_EQ(data(name_of(main_method)), "main");
    EXPECT_EQ(data(parameter_of(main_method)), "m");
    EXPECT_EQ(data(declarator(input_x)), "x");
    EXPECT_EQ(data(s->get_child(Ist::IDENTIFIER)), "S");
    EXPECT_EQ(data(declarator(body(main_method)->get_child(1))), "state");
    // x is an input, not declared in the walk: its use keeps the name.
    EXPECT_EQ(data(body(main_method)->get_child(3)), "x");
}

TEST_F(Rename_test, CallsAndUsesTakeTheNewNames)
{
    unit->obfuscate();
    EXPECT_EQ(data(g_call), "X0000003");
    EXPECT_EQ(data(g_call->get_child(Ist::CALL_ARGUMENTS)->get_first_child()), "X0000000");
}

TEST_F(Rename_test, CounterRunsOnAcrossRenamings)
{
    unit->obfuscate();
    Compilation_unit* second =
        new Compilation_unit(node(Ist::DECLARATION_LIST, nullptr,
                                  {variable("int", {node(Ist::INIT_IDENTIFIER, "w")})}));
    second->m_obfuscation_counter = unit->m_obfuscation_counter;
    second->obfuscate();
    EXPECT_EQ(data(declarator(second->get_root()->get_first_child())), "X0000007");
    second->release();
}

TEST(Rename_blocks_test, SiblingBlocksGetDifferentNames)
{
    St_node* first = node(Ist::BLOCK, nullptr, {variable("float", {node(Ist::INIT_IDENTIFIER, "t")})});
    St_node* second =
        node(Ist::BLOCK, nullptr, {variable("float", {node(Ist::INIT_IDENTIFIER, "t")}),
                                   node(Ist::VARIABLE_ID, "t")});
    St_node* h = function("h", {}, {first, second});
    Compilation_unit* unit = new Compilation_unit(node(Ist::DECLARATION_LIST, nullptr, {h}));
    unit->obfuscate();
    const std::string a = data(declarator(first->get_first_child()));
    const std::string b = data(declarator(second->get_first_child()));
    EXPECT_NE(a, b);
    EXPECT_EQ(data(second->get_child(1)), b);
    unit->release();
}

TEST(Rename_blocks_test, LargeCountersStayWithinTheirBuffer)
{
    Compilation_unit* unit = new Compilation_unit(
        node(Ist::DECLARATION_LIST, nullptr,
             {variable("float", {node(Ist::INIT_IDENTIFIER, "a"), node(Ist::INIT_IDENTIFIER, "b")})}));
    unit->m_obfuscation_counter = 2147483646;
    unit->obfuscate();
    const St_node* declaration = unit->get_root()->get_first_child();
    EXPECT_EQ(data(declarator(declaration, 0)), "X2147483646");
    EXPECT_EQ(data(declarator(declaration, 1)), "X2147483647");
    unit->release();
}

TEST(Rename_blocks_test, UnitWithoutTreeIsLeftAlone)
{
    Compilation_unit unit;
    unit.obfuscate();
    EXPECT_EQ(unit.m_obfuscation_counter, 0);
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV
