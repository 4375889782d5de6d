// The built-in node classes every graph library holds: made once from generated syntax trees,
// handed out as independent copies.
#include "compiler/driver/builtin_node_classes.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/front12/testing/korvid_test_support.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/graph_node_class_generator.h"

#include "base/log/log.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace QV::COMPILER;
using QV::SYNTAX_TREE::St_node;

// Gives each test a newly started logger and compiler and stops both afterwards, compiler first,
// so the logger is there for as long as the compiler runs.
class Builtin_node_classes_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here skips the test body, so the tests can use mod_compiler without
        // checking it; TearDown still runs.
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        ASSERT_TRUE(Mod_compiler::init());
    }
    void TearDown() override
    {
        Mod_compiler::exit();
        QV::LOG::Vsdk_log::exit();
    }

    // Indexes the classes by name without taking ownership: the pointers are good only while the
    // vector's elements live. On a repeated name emplace keeps the first class, so a map smaller
    // than the vector shows that names repeat.
    static std::map<std::string, const Graph_node_class*> by_name(
        const std::vector<std::unique_ptr<Graph_node_class>>& classes)
    {
        std::map<std::string, const Graph_node_class*> map;
        for (const auto& c : classes)
            map.emplace(c->get_name(), c.get());
        return map;
    }
};

// Writes one parameter as type, name and default, for example "float3 left = 1 1 1" or "texture2D
// texture = 'default.dds'". A parameter without a value gets no " =", which keeps it apart from
// one whose default is 0.
std::string describe(const Graph_parameter& p)
{
    std::string text = (p.get_type() ? p.get_type()->name : "<none>") + " " + p.get_name();
    if (p.has_value()) {
        text += " =";
        // Numbers are cut to whole ones, so 0.5 would read as 0; the expected signatures hold
        // whole defaults only.
        for (double n : p.get_value().numbers)
            text += " " + std::to_string(static_cast<int>(n));
        if (!p.get_value().text.empty())
            text += " '" + p.get_value().text + "'";
    }
    return text;
}

// Joins the parameters in their stored order, so a changed order fails the comparison as much as a
// changed type. Each input ends in "; " and each output starts with a space: a class without
// inputs reads "-> float result".
std::string signature(const Graph_node_class& c)
{
    std::string text;
    for (const Graph_parameter& p : c.inputs())
        text += describe(p) + "; ";
    text += "->";
    for (const Graph_parameter& p : c.outputs())
        text += " " + describe(p);
    return text;
}

// Checks the count, the order at both ends, a sample of signatures and the independence of the
// copies. Adding or removing a built-in class changes the 404 here and in the other tests that
// count.
TEST_F(Builtin_node_classes_test, EveryLibraryGetsTheSameFourHundredAndFourClasses)
{
    std::vector<std::unique_ptr<Graph_node_class>> first;
    Graph_node_class_generator::generate_builtin_classes(first, mod_compiler->get_graph_library_services().compiler);
    // The count is asserted, not just expected, because front() and back() need a vector that is
    // not empty.
    ASSERT_EQ(first.size(), 404u);
    EXPECT_EQ(first.front()->get_name(), "Math_float_add");
    EXPECT_EQ(first.back()->get_name(), "State_window_bottom");
    const auto classes = by_name(first);
    EXPECT_EQ(classes.size(), 404u) << "class names repeat";

    // The sample covers the rules that vary by operation and type. Defaults are 1 for multiply and
    // divide but 0 for add, and a Color's zero default keeps its fourth number at 1. Comparisons
    // answer per component, so float3 gives bool3 and Color gives bool4, while dot and distance
    // give a single float, even for int3.
    const struct {
        const char* name;
        const char* signature;   // null: the class must not exist
    } cases[] = {
        {"Math_float_add", "float left = 0; float right = 0; -> float result"},
        {"Math_float3_multiply", "float3 left = 1 1 1; float3 right = 1 1 1; -> float3 result"},
        {"Math_color_divide", "Color left = 1 1 1 1; Color right = 1 1 1 1; -> Color result"},
        {"Math_color_add", "Color left = 0 0 0 1; Color right = 0 0 0 1; -> Color result"},
        {"Math_float3_less_than", "float3 left = 0 0 0; float3 right = 0 0 0; -> bool3 result"},
        {"Math_color_equal", "Color left = 0 0 0 1; Color right = 0 0 0 1; -> bool4 result"},
        {"Math_int_greater_than_or_equal", "int left = 0; int right = 0; -> bool result"},
        {"Math_float_pow", "float base = 0; float exponent = 1; -> float result"},
        {"Math_int_clamp", "int input = 0; int min = 0; int max = 0; -> int result"},
        {"Math_float4_distance", "float4 from = 0 0 0 0; float4 to = 0 0 0 0; -> float result"},
        {"Math_int3_dot", "int3 left = 0 0 0; int3 right = 0 0 0; -> float result"},
        {"Math_bool2_all", "bool2 input = 0 0; -> bool result"},
        {"Math_bool_equal", "bool left = 0; bool right = 0; -> bool result"},
        {"Math_bool3_or", "bool3 left = 0 0 0; bool3 right = 0 0 0; -> bool3 result"},
        {"Math_bool_conditional", "bool condition = 0; bool true_value = 1; bool false_value = 0; -> bool result"},
        {"Math_float2_conditional",
         "bool condition = 0; float2 true_value = 1 1; float2 false_value = 0 0; -> float2 result"},
        {"Math_color_tex1d", "texture1D texture = 'default_1d.dds'; float coordinate = 0; -> Color result"},
        {"Math_color_tex2d", "texture2D texture = 'default.dds'; float2 coordinate = 0 0; -> Color result"},
        {"Math_color_texcube",
         "textureCUBE texture = 'default_reflection.dds'; float3 coordinate = 0 0 0; -> Color result"},
        {"Math_cross", "float3 left = 0 0 0; float3 right = 0 0 0; -> float3 result"},
        {"Math_refract", "float3 i = 0 0 0; float3 n = 0 0 0; float eta = 0; -> float3 result"},
        {"State_ray_length", "-> float result"},
        {"State_normal", "-> float3 result"},
        {"State_backside", "-> bool result"},
        {"Math_int_exp", nullptr},
        {"Math_int2_fmod", nullptr},
        {"Math_bool_less_than", nullptr},
        {"Math_bool4_greater_than", nullptr},
        {"Math_float_cross", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = classes.find(c.name);
        // An absent class is checked and left here, before the code below would follow the end
        // iterator.
        if (!c.signature) {
            EXPECT_EQ(found, classes.end());
            continue;
        }
        ASSERT_NE(found, classes.end());
        EXPECT_EQ(signature(*found->second), c.signature);
        EXPECT_FALSE(found->second->is_abstract());
    }

    // A second request makes no new classes, only new copies.
    std::vector<std::unique_ptr<Graph_node_class>> second;
    Graph_node_class_generator::generate_builtin_classes(second, mod_compiler->get_graph_library_services().compiler);
    ASSERT_EQ(second.size(), 404u);
    EXPECT_NE(second[0].get(), first[0].get());
    // Clearing the default of "left" in the second Math_float_add must not show in the first one;
    // if the copies shared their parameters, one graph library could change another's classes.
    second[0]->inputs()[0].clear_value();
    EXPECT_TRUE(first[0]->inputs()[0].has_value());
    // The stored set still has 404 classes after two requests, so a request does not append to it.
    EXPECT_EQ(Graph_node_class_generator::get_builtin_classes().size(), 404u);
}

// The generated trees are what the front end makes of the same classes written out.
TEST_F(Builtin_node_classes_test, TreesHaveTheShapeOfTheWrittenClasses)
{
    // Compares generated trees with parsed source text, so the generator is held to the parser's
    // own node layout and not to a second description of it.
    std::vector<std::string> names;
    St_node* list = make_builtin_class_declarations(&names);
    ASSERT_TRUE(list);
    ASSERT_EQ(names.size(), 404u);
    std::map<std::string, const St_node*> declarations;
    // Pairs the i-th declaration in the sibling chain with names[i]. This relies on the generator
    // filling names in the order in which it links the declarations.
    int i = 0;
    for (const St_node* d = list->get_first_child(); d; d = d->get_sibling())
        declarations[names[static_cast<size_t>(i++)]] = d;

    // Each source is chosen for a different form: a plain operator, int arguments converted to
    // float2 for dot, a call with one argument, a bool default written as false, and a texture
    // with a file name. Vector defaults are written as one scalar, such as "float3 coordinate =
    // 0", and the generated tree must have that form too.
    const struct {
        const char* name;
        const char* source;
    } cases[] = {
        {"Math_float_add",
         "shader Math_float_add { input: float left = 0; float right = 0; output: float result;"
         " void main() { result = left + right; } };"},
        {"Math_int2_dot",
         "shader Math_int2_dot { input: int2 left = 0; int2 right = 0; output: float result;"
         " void main() { result = dot(float2(left), float2(right)); } };"},
        {"Math_float_exp",
         "shader Math_float_exp { input: float input = 0; output: float result;"
         " void main() { result = exp(input); } };"},
        {"Math_bool2_not_equal",
         "shader Math_bool2_not_equal { input: bool2 left = false; bool2 right = false; output: bool2 result;"
         " void main() { result = left != right; } };"},
        {"Math_color_tex3d",
         "shader Math_color_tex3d { input: texture3D texture = \"default.dds\"; float3 coordinate = 0;"
         " output: Color result; void main() { result = tex3D(texture, coordinate); } };"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        korvid_test::Parse parsed = korvid_test::parse(c.source);
        // When the source does not parse, the first parser message is shown, if there is one.
        ASSERT_TRUE(parsed.root) << (parsed.messages.empty() ? "" : parsed.messages[0]);
        // Looked up with count first, since operator[] would insert a null declaration for a
        // missing name and hand it to shape.
        ASSERT_TRUE(declarations.count(c.name));
        EXPECT_EQ(korvid_test::shape(declarations[c.name]), korvid_test::shape(parsed.root->get_first_child()));
    }
    // State classes are checked by hand here, not against source text. A missing name gives a null
    // pointer, which the assertion catches before the walk below.
    const St_node* state = declarations["State_ray_length"];
    ASSERT_TRUE(state);
    // Walks by fixed child positions from the declaration down to the expression in main's body.
    // The steps in between are not checked, so a change to the layout of generated classes has to
    // be followed here.
    const St_node* main_block = state->get_child(1)->get_child(1)->get_child(1)->get_child(1);
    const St_node* body = main_block->get_first_child()->get_first_child()->get_child(1);
    EXPECT_EQ(body->get_node_type(), St_node::STATE_VARIABLE_REFERENCE);
    // The node holds the state variable as a number, which is turned back into its name for the
    // comparison.
    EXPECT_STREQ(St_node::get_state_variable_name(body->get_int_value()), "ray_length");
    EXPECT_STREQ(body->get_file(), BUILTIN_CLASS_FILE);
    // The test owns the whole tree. The pointers in declarations lead into it, so it is deleted
    // only after the last of them has been read.
    list->delete_tree();
}

// The system's own classes compile cleanly: a message would be a fault of the generator.
TEST_F(Builtin_node_classes_test, GeneratedUnitHasNoMessages)
{
    std::vector<std::string> names;
    QV::SYNTAX_TREE::Compilation_unit* unit = make_builtin_class_unit(&names);
    ASSERT_TRUE(unit);
    std::string messages;
    // The messages are gathered into one string so that a failure prints what the compiler said,
    // not only that it said something.
    for (const auto& m : unit->get_messages())
        messages += korvid_test::message_text(m) + "\n";
    EXPECT_TRUE(unit->get_messages().empty()) << messages;
    EXPECT_EQ(unit->get_shader_count(), 404);
    unit->release();
}

// A class compiled on its own is the class as the whole unit holds it: same nodes, same
// places (messages and positions of generated code name them), and no messages.
TEST_F(Builtin_node_classes_test, AClassOnItsOwnIsTheClassOfTheWholeUnit)
{
    std::vector<std::string> names;
    QV::SYNTAX_TREE::Compilation_unit* whole = make_builtin_class_unit(&names);
    ASSERT_TRUE(whole);
    // Three names at least make the first, middle and last ones distinct: 3 names give indices 0,
    // 1 and 2, and 404 give 0, 202 and 403.
    ASSERT_GE(names.size(), 3u);
    const std::string picked[] = {names.front(), names[names.size() / 2], names.back()};
    for (const std::string& name : picked) {
        SCOPED_TRACE(name);
        QV::SYNTAX_TREE::Compilation_unit* alone = make_builtin_class_unit_of(name);
        ASSERT_TRUE(alone);
        EXPECT_TRUE(alone->get_messages().empty());
        ASSERT_EQ(alone->get_shader_count(), 1);
        const auto* own = alone->get_shader_decl(name.c_str());
        const auto* among = whole->get_shader_decl(name.c_str());
        // Both lookups are checked before class_node is read from either of them.
        ASSERT_TRUE(own && among);
        EXPECT_EQ(korvid_test::shape(own->class_node, true), korvid_test::shape(among->class_node, true));
        // The unit made for this name is released on each turn, after the comparison; the whole
        // unit serves every turn and is released after the loop.
        alone->release();
    }
    whole->release();
    // An unknown name and an empty one both give null, not a unit without shaders.
    EXPECT_EQ(make_builtin_class_unit_of("Math_no_such_class"), nullptr);
    EXPECT_EQ(make_builtin_class_unit_of(""), nullptr);
}

// Runs without the fixture, as the names are normalized with no compiler started. In these cases
// the first letter becomes a capital and later capitals become small: "Math_Color_tex1D" gives
// "Math_color_tex1d", "math" gives "Math", and an empty name stays empty.
TEST(Builtin_class_names, AreNormalized)
{
    const struct {
        const char* name;
        const char* normalized;
    } cases[] = {
        {"Math_float3_Add", "Math_float3_add"},
        {"Math_Color_tex1D", "Math_color_tex1d"},
        {"State_Dot_nd", "State_dot_nd"},
        {"math", "Math"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_builtin_class_name(c.name), c.normalized);
}

// Without the compiler running there is nothing to make classes from, and nothing is made.
TEST(Builtin_classes_without_compiler, GiveNothing)
{
    // A plain TEST is needed here, because the fixture would start the compiler. The fixture's
    // TearDown stops it after each of its tests, so none is left running from them.
    EXPECT_EQ(make_builtin_class_declarations(nullptr), nullptr);
    EXPECT_EQ(make_builtin_class_unit(nullptr), nullptr);
}

} // namespace
