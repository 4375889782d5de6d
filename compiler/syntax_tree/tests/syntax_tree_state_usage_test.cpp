/*
 * Checks which state variables and state functions a shader is recorded as using, directly or
 * through the functions it calls. The tests describe shaders and global functions as hand-made
 * trees, and build() installs them in the unit and runs the analysis steps in their required
 * order. The results are then read back by shader name from the unit. Further tests cover the
 * signatures recorded for scene data lookups, calls on shader values, and the signature text made
 * for functions and calls.
 */
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module_passes.h"
#include "compiler/syntax_tree/tests/syntax_tree_comp_unit_test_trees.h"

#include <gtest/gtest.h>

namespace QV {
namespace SYNTAX_TREE {
namespace {

using namespace TEST;

// These values serve both as the index stored in a reference node and as the index into the usage
// flags, so they must agree with the names the tests query.
const int normal = Compilation_unit::STATE_NORMAL;
const int position = 0;
const int scene_data = Compilation_unit::STATE_FUNCTION_SCENE_DATA;

class Usage_test : public ::testing::Test {
protected:
    // A call of a global function, bound to a global declaration as the semantic pass does.
    St_node* global_call(const char* name)
    {
        St_node* made = call(name, {});
        // The analysis follows a call through its bound declaration, which a bare call node lacks.
        // Binding it here stands for the semantic pass, which these tests do not run.
        made->set_declaration(unit.declare_function(static_cast<VSDK::IType*>(nullptr), name));
        return made;
    }
    St_node* typed(St_node* n, const char* type)
    {
        // The user value of an expression node carries its type. Signatures are built from it, so
        // an argument without one contributes no type.
        n->set_user_value(unit.add_inst_type(type));
        return n;
    }
    St_node* scene_data_call(St_node* name, St_node* value)
    {
        St_node* ref = state_ref(Ist::STATE_FUNCTION_REFERENCE, scene_data);
        // The name goes first and the value second. The type of the value becomes the return type
        // of the recorded signature.
        ref->add_child(node(Ist::CALL_ARGUMENTS, nullptr, {name, value}));
        return ref;
    }
    void build(std::initializer_list<St_node*> declarations)
    {
        St_node* root = node(Ist::DECLARATION_LIST, nullptr, declarations);
        // The unit's earlier root is dropped before the new tree takes its place. From here on the
        // tree belongs to the unit, and the tests do not delete it.
        delete unit.m_root;
        unit.m_root = root;
        // The order matters: the prepass collects the shader records and global functions, the
        // usage step fills their flags from the bodies, and the last step derives further flags
        // from those already set.
        Tree_traverser_prepass(false, &unit, false).start_traverse();
        unit.compute_shader_state_usage();
        unit.apply_dot_nd_rule();
    }
    St_node* main_with(std::initializer_list<St_node*> body)
    {
        return function("main", {}, body);
    }

    Module_scope module;
    Compilation_unit unit;
};

TEST_F(Usage_test, UsageFollowsCallsThroughGlobalFunctions)
{
    // The shader reads nothing itself. Its main calls f, f calls g, and g reads the normal, so the
    // flag has to travel up two calls. The second shader calls nothing and must stay clear.
    build({function("g", {}, {state_ref(Ist::STATE_VARIABLE_REFERENCE, normal)}),
           function("f", {}, {global_call("g")}),
           shader("shader", "Caller", {block("member", {main_with({global_call("f")})})}),
           shader("shader", "Other", {block("member", {main_with({})})})});
    EXPECT_TRUE(unit.is_state_variable_referenced("Caller", "normal"));
    EXPECT_FALSE(unit.is_state_variable_referenced("Other", "normal"));
    // A function without a definition yields null, as h does below, so the pointer is checked
    // before it is indexed.
    ASSERT_NE(unit.get_global_function_state_usage("f"), nullptr);
    EXPECT_TRUE(unit.get_global_function_state_usage("f")[normal]);
    EXPECT_EQ(unit.get_global_function_state_usage("h"), nullptr);
    EXPECT_NE(unit.get_global_function_definition("g"), nullptr);
}

TEST_F(Usage_test, MethodsCountButConstructorsDoNot)
{
    // The constructor reads variable 4 and the method reads the position. Only the method's read
    // is counted, and it counts although no other code calls helper.
    St_node* ctor = node(Ist::CONSTRUCTOR_DEFINITION, nullptr,
                         {node(Ist::CONSTRUCTOR_DECLARATION),
                          node(Ist::BLOCK, nullptr, {state_ref(Ist::STATE_VARIABLE_REFERENCE, 4)})});
    build({shader("shader", "S",
                  {block("member", {ctor, function("helper", {},
                                                   {state_ref(Ist::STATE_VARIABLE_REFERENCE,
                                                              position)})})})});
    EXPECT_TRUE(unit.is_state_variable_referenced("S", "position"));
    EXPECT_FALSE(unit.is_state_variable_referenced("S", St_node::get_state_variable_name(4)));
}

TEST_F(Usage_test, RecursiveFunctionsEnd)
{
    // r calls itself, while a and b call each other, so a walk that did not remember visited
    // functions would not end. The reads also have to survive the cycle: S reaches the position
    // only by way of a and then b.
    build({function("r", {}, {global_call("r"), state_ref(Ist::STATE_VARIABLE_REFERENCE, normal)}),
           function("a", {}, {global_call("b")}),
           function("b", {}, {global_call("a"), state_ref(Ist::STATE_VARIABLE_REFERENCE, position)}),
           shader("shader", "S", {block("member", {main_with({global_call("r"), global_call("a")})})})});
    EXPECT_TRUE(unit.is_state_variable_referenced("S", "normal"));
    EXPECT_TRUE(unit.is_state_variable_referenced("S", "position"));
}

TEST_F(Usage_test, SceneDataRecordsOneTypePerSignature)
{
    build({shader("shader", "S",
                  {block("member",
                         {main_with({scene_data_call(node(Ist::STRING_LITERAL, "temp"),
                                                     typed(node(Ist::VARIABLE_ID, "a"), "float")),
                                     scene_data_call(node(Ist::STRING_LITERAL, "temp"),
                                                     typed(node(Ist::VARIABLE_ID, "b"), "float")),
                                     scene_data_call(node(Ist::STRING_LITERAL, "temp"),
                                                     typed(node(Ist::VARIABLE_ID, "c"), "int"))})})})});
    // Three calls use the name temp with values of type float, float and int. The repeated float
    // adds nothing, which leaves two signatures, kept in the order first met, so index 0 returns
    // float.
    EXPECT_EQ(unit.get_scene_data_function_count("S", "temp"), 2);
    VSDK::IType_function* first = unit.get_scene_data_function("S", "temp", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->get_name(), "temp");
    EXPECT_STREQ(first->get_return_type()->get_name(), "float");
    // Valid indices are 0 and 1 here. The index equal to the count and a negative one both give
    // null, as does a name that was never looked up.
    EXPECT_EQ(unit.get_scene_data_function("S", "temp", 2), nullptr);
    EXPECT_EQ(unit.get_scene_data_function("S", "temp", -1), nullptr);
    EXPECT_EQ(unit.get_scene_data_function("S", "other", 0), nullptr);
    EXPECT_EQ(unit.get_scene_data_function_count("S", "other"), 0);
    EXPECT_EQ(unit.get_scene_data_function_count("Missing", "temp"), 0);
    EXPECT_TRUE(unit.is_state_function_referenced("S", "scene_data"));
}

TEST_F(Usage_test, SceneDataWithoutLiteralNameIsNotRecorded)
{
    // The first call takes its name from a variable, and the second has a value without a type.
    // Neither can form a signature, yet both still mark scene_data as referenced.
    build({shader("shader", "S",
                  {block("member",
                         {main_with({scene_data_call(typed(node(Ist::VARIABLE_ID, "n"), "String"),
                                                     typed(node(Ist::VARIABLE_ID, "a"), "float")),
                                     scene_data_call(node(Ist::STRING_LITERAL, "untyped"),
                                                     node(Ist::VARIABLE_ID, "a"))})})})});
    EXPECT_EQ(unit.get_scene_data_function_count("S", "untyped"), 0);
    EXPECT_TRUE(unit.is_state_function_referenced("S", "scene_data"));
    EXPECT_FALSE(unit.is_state_function_referenced("S", "trace"));
    EXPECT_FALSE(unit.is_state_function_referenced("S", "no_such_function"));
}

TEST_F(Usage_test, DefaultShaderLightsAndUnknownNames)
{
    build({shader("shader", "First", {block("member", {main_with({})})}),
           shader("shader", "Second", {block("member", {main_with({})})})});
    // The flag is set by hand on the first record only. A null shader name selects that first
    // shader, so the same query succeeds without a name and fails for Second.
    unit.m_shader_decls[0]->state_variable_usage[Compilation_unit::STATE_LIGHTS] = true;
    EXPECT_TRUE(unit.is_state_variable_referenced(nullptr, "lights"));
    EXPECT_FALSE(unit.is_state_variable_referenced("Second", "lights"));
    EXPECT_FALSE(unit.is_state_variable_referenced(nullptr, "no_such_variable"));
    EXPECT_FALSE(unit.is_state_variable_referenced("Missing", "normal"));
    // A unit without shaders has no first one to fall back on, and the answer is false.
    Compilation_unit empty;
    EXPECT_FALSE(empty.is_state_variable_referenced(nullptr, "normal"));
}

TEST_F(Usage_test, DotNdBringsDirectionAndNormal)
{
    // The body refers to STATE_DOT_ND alone. The direction and the normal can only come from the
    // rule that build() applies last.
    build({shader("shader", "S",
                  {block("member", {main_with({state_ref(Ist::STATE_VARIABLE_REFERENCE,
                                                         Compilation_unit::STATE_DOT_ND)})})})});
    EXPECT_TRUE(unit.is_state_variable_referenced("S", "direction"));
    EXPECT_TRUE(unit.is_state_variable_referenced("S", "normal"));
}

TEST_F(Usage_test, CallOnAShaderValue)
{
    St_node* selection = node(Ist::SELECTION_EXPRESSION, nullptr,
                              {typed(node(Ist::VARIABLE_ID, "other"), "Shader"),
                               node(Ist::METHOD_CALL, "call")});
    // This differs from the selection above only in the type of the object. The method name call
    // is not enough to set calls_shader; the value must be a Shader.
    St_node* not_shader = node(Ist::SELECTION_EXPRESSION, nullptr,
                               {typed(node(Ist::VARIABLE_ID, "x"), "float"),
                                node(Ist::METHOD_CALL, "call")});
    build({shader("shader", "Calls", {block("member", {main_with({selection})})}),
           shader("shader", "Plain", {block("member", {main_with({not_shader})})})});
    EXPECT_TRUE(unit.get_shader_decl("Calls")->calls_shader);
    EXPECT_FALSE(unit.get_shader_decl("Plain")->calls_shader);
}

TEST_F(Usage_test, SignaturesOfCallsAndDefinitions)
{
    // The signature is the name followed by the types, joined by dots. A definition takes them
    // from its parameters and a call from its typed arguments, so both give the same text. The
    // argument z has no type and is left out.
    St_node* definition = function("f", {parameter("float", "a"), parameter("int", "b")}, {});
    St_node* c = call("f", {typed(node(Ist::VARIABLE_ID, "x"), "float"),
                            typed(node(Ist::VARIABLE_ID, "y"), "int"), node(Ist::VARIABLE_ID, "z")});
    EXPECT_EQ(unit.get_function_signature(definition), "f.float.int");
    EXPECT_EQ(unit.get_function_signature(c), "f.float.int");
    // A node that is neither a function definition nor a call yields an empty string.
    St_node other(Ist::BLOCK, "t");
    EXPECT_EQ(unit.get_function_signature(&other), "");
    // These trees were never handed to build(), so the unit does not hold them and the test has to
    // free them.
    definition->delete_tree();
    c->delete_tree();
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV
