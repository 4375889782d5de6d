#include "compiler/syntax_tree/syntax_tree_value.h"

#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/syntax_tree/testing/tree_builders.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace QV::SYNTAX_TREE;
using namespace QV::VSDK;
typedef ISyntax_tree T;

// Trees are built bottom-up and owned by the fixture, which deletes them at the end.
class Values : public ::testing::Test, protected TESTING::Tree_builders {
protected:
    void SetUp() override { ASSERT_TRUE(Mod_syntax_tree::init()); }
    void TearDown() override
    {
        for (St_node* root : m_roots)
            root->delete_tree();
        Mod_syntax_tree::exit();
    }

    St_node* keep(St_node* root)
    {
        m_roots.push_back(root);
        return root;
    }
    static St_node* list(std::initializer_list<St_node*> items)
    {
        return node(T::EXPRESSION_LIST, nullptr, items);
    }

    IType* builtin(const char* name) { return mod_syntax_tree->lookup_builtin_type(name); }

    Enum_value_list no_enums;

private:
    std::vector<St_node*> m_roots;
};

// ---------------------------------------------------------------------------------------------
// Numbers

TEST_F(Values, float_constructor_by_count)
{
    St_node* tree = keep(call("float3", {num("1"), neg(num("2.5")), num("3")}));
    const struct {
        int count;
        int result;
        std::vector<float> values;
    } cases[] = {
        {3, 3, {1.0f, -2.5f, 3.0f, 9.0f}},
        {2, 2, {1.0f, -2.5f, 9.0f, 9.0f}},
        {1, 1, {1.0f, 9.0f, 9.0f, 9.0f}},
        {0, 0, {9.0f, 9.0f, 9.0f, 9.0f}},
        {4, 3, {1.0f, -2.5f, 3.0f, 9.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<float> out(4, 9.0f);
        EXPECT_EQ(tree->fetch_float_value(out.data(), c.count), c.result);
        EXPECT_EQ(out, c.values);
    }
}

TEST_F(Values, comma_expressions_give_their_last_element)
{
    float f = 0;
    EXPECT_EQ(keep(list({num("1"), num("4.0")}))->fetch_float_value(&f, 1), 1);
    EXPECT_EQ(f, 4.0f);
    int i = 0;
    EXPECT_EQ(keep(list({integer("3"), list({var("a"), integer("8")})}))->fetch_int_value(&i, 1),
              1);
    EXPECT_EQ(i, 8);
    // A last element that is no expression ends the descent at the list itself.
    i = 5;
    EXPECT_EQ(keep(list({integer("3"), node(T::SIMPLE_TYPE, "int")}))->fetch_int_value(&i, 1), 0);
    EXPECT_EQ(keep(list({}))->fetch_int_value(&i, 1), 0);
    EXPECT_EQ(i, 5);
    double d = 0;
    EXPECT_EQ(keep(list({call("double2", {dbl("1"), dbl("2")})}))->fetch_double_value(&d, 1), 1);
    EXPECT_EQ(d, 1.0);
}

TEST_F(Values, bool_constructor)
{
    bool out[3] = {false, true, true};
    EXPECT_EQ(keep(call("bool2", {boolean("true"), boolean("false")}))->fetch_bool_value(out, 3),
              2);
    EXPECT_TRUE(out[0]);
    EXPECT_FALSE(out[1]);
    EXPECT_TRUE(out[2]);
    bool single = false;
    EXPECT_EQ(keep(boolean("true"))->fetch_bool_value(&single, 1), 1);
    EXPECT_TRUE(single);
    // Booleans have no unary case; other arguments read as false.
    EXPECT_EQ(keep(neg(boolean("true")))->fetch_bool_value(&single, 1), 0);
    bool pair[2] = {true, true};
    EXPECT_EQ(keep(call("bool2", {var("b"), neg(boolean("true"))}))->fetch_bool_value(pair, 2), 2);
    EXPECT_FALSE(pair[0]);
    EXPECT_FALSE(pair[1]);
}

TEST_F(Values, unary_expressions)
{
    const struct {
        const char* name;
        St_node* tree;
        int result;
        int value;
    } cases[] = {
        {"-5", neg(integer("5")), 1, -5},
        {"- -3", neg(neg(integer("3"))), 1, 3},
        {"+5", node(T::UNARY_EXPRESSION, "+", {integer("5")}), 1, 5},
        {"!5", node(T::UNARY_EXPRESSION, "!", {integer("5")}), 1, 5},
        {"-(x)", neg(var("x")), 0, 77},
        {"- without operand", node(T::UNARY_EXPRESSION, "-"), 0, 77},
        {"- of a type", neg(node(T::SIMPLE_TYPE, "int")), 0, 77},
        {"-(1, 2)", neg(list({integer("1"), integer("2")})), 1, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keep(c.tree);
        int out = 77;
        EXPECT_EQ(c.tree->fetch_int_value(&out, 1), c.result);
        EXPECT_EQ(out, c.value);
    }
    float f = 0;
    EXPECT_EQ(keep(neg(num("0.25")))->fetch_float_value(&f, 1), 1);
    EXPECT_EQ(f, -0.25f);
    double d = 0;
    EXPECT_EQ(keep(neg(dbl("1.5")))->fetch_double_value(&d, 1), 1);
    EXPECT_EQ(d, -1.5);
}

TEST_F(Values, constructor_types_accepted_per_element_kind)
{
    // Which of the four fetches read a two-argument constructor of each type.
    const struct {
        const char* type;
        const char* kinds; // i int, b bool, f float, d double
    } cases[] = {
        {"int", "i"},        {"int2", "i"},      {"bool", "b"},      {"bool3", "b"},
        {"float", "f"},      {"half", "f"},      {"double", "fd"},   {"float4", "f"},
        {"half2", "f"},      {"double3", "fd"},  {"Color", "f"},     {"Color3", ""},
        {"float2x2", "f"},   {"double2x2", "fd"}, {"half3x3", "f"},  {"String", ""},
        {"Spectrum", ""},    {"Ray", ""},        {"texture2D", ""},  {"Unknown", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        St_node* tree = keep(call(c.type, {integer("1"), integer("0")}));
        int i[2];
        bool b[2];
        float f[2];
        double d[2];
        std::string kinds;
        if (tree->fetch_int_value(i, 2) == 2) kinds += "i";
        if (tree->fetch_bool_value(b, 2) == 2) kinds += "b";
        if (tree->fetch_float_value(f, 2) == 2) kinds += "f";
        if (tree->fetch_double_value(d, 2) == 2) kinds += "d";
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST_F(Values, constructor_shapes_without_a_value)
{
    float out = 3.0f;
    St_node* no_type = keep(node(T::CONSTRUCTOR_CALL, nullptr,
                                 {node(T::CALL_ARGUMENTS, nullptr, {num("1")})}));
    EXPECT_EQ(no_type->fetch_float_value(&out, 1), 0);
    St_node* no_arguments = keep(node(T::CONSTRUCTOR_CALL, nullptr,
                                      {node(T::SIMPLE_TYPE, "float")}));
    EXPECT_EQ(no_arguments->fetch_float_value(&out, 1), 0);
    EXPECT_EQ(keep(call("float", {}))->fetch_float_value(&out, 1), 0);
    EXPECT_EQ(keep(var("x"))->fetch_float_value(&out, 1), 0);
    EXPECT_EQ(out, 3.0f);
}

TEST_F(Values, constructor_arguments_of_every_shape)
{
    // float3(float(2), x, double(3)): a nested scalar constructor of the element kind gives its
    // value, anything else 0.
    std::vector<float> f(3, 9.0f);
    St_node* mixed =
        keep(call("float3", {call("float", {num("2")}), var("x"), call("double", {num("3")})}));
    EXPECT_EQ(mixed->fetch_float_value(f.data(), 3), 3);
    EXPECT_EQ(f, (std::vector<float>{2.0f, 0.0f, 0.0f}));

    std::vector<double> d(2, 9.0);
    St_node* doubles =
        keep(call("double2", {call("double", {dbl("5")}), call("float", {num("1")})}));
    EXPECT_EQ(doubles->fetch_double_value(d.data(), 2), 2);
    EXPECT_EQ(d, (std::vector<double>{5.0, 0.0}));

    // For integers a nested constructor is just another argument.
    std::vector<int> i(2, 9);
    St_node* ints = keep(call("int2", {call("int", {integer("4")}), integer("6")}));
    EXPECT_EQ(ints->fetch_int_value(i.data(), 2), 2);
    EXPECT_EQ(i, (std::vector<int>{0, 6}));

    // A negated argument without a value leaves its element alone.
    std::vector<float> g(2, 9.0f);
    EXPECT_EQ(keep(call("float2", {neg(num("1")), neg(var("y"))}))->fetch_float_value(g.data(), 2),
              2);
    EXPECT_EQ(g, (std::vector<float>{-1.0f, 9.0f}));
}

TEST_F(Values, deep_trees_end_without_exhausting_the_stack)
{
    // A long chain of negations is walked, not recursed.
    St_node* chain = integer("4");
    for (int k = 0; k < 100001; ++k)
        chain = neg(list({chain}));
    keep(chain);
    int i = 0;
    EXPECT_EQ(chain->fetch_int_value(&i, 1), 1);
    EXPECT_EQ(i, -4);

    // Constructors nested beyond any program leave their element untouched.
    St_node* nested = num("2");
    for (int k = 0; k < 100000; ++k)
        nested = call("float", {nested});
    keep(nested);
    float f = 9.0f;
    EXPECT_EQ(nested->fetch_float_value(&f, 1), 1);
    EXPECT_EQ(f, 9.0f);
    St_node* shallow = keep(call("float", {call("float", {call("float", {num("2")})})}));
    EXPECT_EQ(shallow->fetch_float_value(&f, 1), 1);
    EXPECT_EQ(f, 2.0f);
}

// ---------------------------------------------------------------------------------------------
// Typed values

template <class V>
std::vector<V> read(const void* block, size_t n)
{
    std::vector<V> values(n);
    std::memcpy(values.data(), block, n * sizeof(V));
    return values;
}

TEST_F(Values, scalars_vectors_and_matrices)
{
    const struct {
        const char* name;
        const char* type;
        St_node* tree;
        std::vector<float> floats; // expected floats; the rest of the block stays 7
    } cases[] = {
        {"float3(2)", "float3", call("float3", {num("2")}), {2, 2, 2}},
        {"2 as float3", "float3", num("2"), {2, 2, 2}},
        {"float3(1, 2)", "float3", call("float3", {num("1"), num("2")}), {1, 2, 7}},
        {"half2(3)", "half2", call("half2", {num("3")}), {3, 3}},
        {"float(5) as float", "float", call("float", {num("5")}), {5}},
        {"-0.5 as half", "half", neg(num("0.5")), {-0.5f}},
        {"Color(1)", "Color", call("Color", {num("1")}), {1, 1, 1, 1}},
        {"float2x2", "float2x2", call("float2x2", {num("1"), num("2"), num("3"), num("4")}),
         {1, 2, 3, 4}},
        {"2 as float2x2", "float2x2", num("2"), {2, 7, 7, 7}},
        {"x as float3", "float3", var("x"), {7, 7, 7}},
        {"1 as Spectrum", "Spectrum", num("1"), {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keep(c.tree);
        IType* type = builtin(c.type);
        ASSERT_NE(type, nullptr);
        std::vector<float> block(8, 7.0f);
        c.tree->fetch_literal_value(block.data(), type, no_enums);
        std::vector<float> expected = c.floats;
        expected.resize(8, 7.0f);
        // Nothing beyond the type's size is written.
        for (size_t k = static_cast<size_t>(type->size_of()) / 4; k < 8; ++k)
            expected[k] = 7.0f;
        EXPECT_EQ(block, expected);
    }
}

TEST_F(Values, other_element_codes)
{
    std::vector<int> ints(4, 7);
    keep(call("int3", {integer("4")}))->fetch_literal_value(ints.data(), builtin("int3"),
                        no_enums);
    EXPECT_EQ(ints, (std::vector<int>{4, 4, 4, 7}));

    std::vector<double> doubles(3, 7.0);
    keep(call("double2", {dbl("1"), dbl("2")}))->fetch_literal_value(doubles.data(),
                        builtin("double2"), no_enums);
    EXPECT_EQ(doubles, (std::vector<double>{1, 2, 7}));
    keep(dbl("0.5"))->fetch_literal_value(doubles.data(), builtin("double"), no_enums);
    EXPECT_EQ(doubles[0], 0.5);

    bool bools[4] = {false, false, false, true};
    keep(boolean("true"))->fetch_literal_value(bools, builtin("bool3"), no_enums);
    EXPECT_TRUE(bools[0] && bools[1] && bools[2] && bools[3]);

    // void and the other atomic codes write nothing.
    int untouched = 7;
    keep(integer("1"))->fetch_literal_value(&untouched, builtin("void"), no_enums);
    EXPECT_EQ(untouched, 7);
}

TEST_F(Values, string_valued_types_store_new_copies)
{
    const struct {
        const char* name;
        const char* type;
        St_node* tree;
        const char* text;
    } cases[] = {
        {"literal", "String", str("hello"), "hello"},
        {"constructor", "String", call("String", {str("inner"), str("second")}), "inner"},
        {"constructor of a number", "String", call("String", {integer("1")}), nullptr},
        {"texture", "texture2D", str("brick.png"), "brick.png"},
        {"shader", "Shader", str("phong"), "phong"},
        {"variable", "String", var("s"), nullptr},
        {"light profile", "Light_profile", str("lamp.ies"), "lamp.ies"},
        {"list", "String", list({str("a"), str("b")}), "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keep(c.tree);
        IType* type = builtin(c.type);
        ASSERT_NE(type, nullptr);
        char* text = reinterpret_cast<char*>(0x1);
        c.tree->fetch_literal_value(&text, type, no_enums);
        if (c.text) {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
        } else {
            EXPECT_EQ(text, nullptr);
        }
        release_literal_value(&text, type);
    }
}

TEST_F(Values, arrays)
{
    IType* f = builtin("float");
    Type_array* sized = Type_array::get_instance(f, 2);
    Type_array* open = Type_array::get_instance(f);

    std::vector<float> block(3, 7.0f);
    keep(node(T::ARRAY_LITERAL, nullptr, {num("1"), num("2"), num("3")}))->fetch_literal_value(
                        block.data(), sized, no_enums);
    EXPECT_EQ(block, (std::vector<float>{1, 2, 7}));
    keep(num("5"))->fetch_literal_value(block.data(), sized, no_enums);
    EXPECT_EQ(block, (std::vector<float>{1, 2, 7}));

    struct {
        std::int32_t count;
        std::int32_t pad;
        float* elements;
    } value = {-1, 0, nullptr};
    static_assert(sizeof value == 16, "count and pointer");
    keep(node(T::ARRAY_LITERAL, nullptr, {num("4"), neg(num("5")), num("6")}))->fetch_literal_value(
                        &value, open, no_enums);
    ASSERT_EQ(value.count, 3);
    ASSERT_NE(value.elements, nullptr);
    EXPECT_EQ(read<float>(value.elements, 3), (std::vector<float>{4, -5, 6}));
    release_literal_value(&value, open);

    value = {-1, 0, reinterpret_cast<float*>(0x1)};
    keep(var("v"))->fetch_literal_value(&value, open, no_enums);
    EXPECT_EQ(value.count, 0);
    EXPECT_EQ(value.elements, nullptr);
    keep(node(T::ARRAY_LITERAL, nullptr))->fetch_literal_value(&value, open, no_enums);
    EXPECT_EQ(value.count, 0);
    EXPECT_EQ(value.elements, nullptr);

    // An unsized array of texts: every copy is freed with the value.
    Type_array* names = Type_array::get_instance(builtin("String"));
    keep(node(T::ARRAY_LITERAL, nullptr, {str("a"), str("bc")}))->fetch_literal_value(&value,
                        names, no_enums);
    ASSERT_EQ(value.count, 2);
    char* first = nullptr;
    std::memcpy(&first, value.elements, sizeof first);
    EXPECT_STREQ(first, "a");
    release_literal_value(&value, names);

    names->release();
    sized->release();
    open->release();
}

TEST_F(Values, structures)
{
    Type_struct* s = Type_struct::get_instance("S");
    s->add_field(builtin("int"), "a");
    s->add_field(builtin("double"), "b");
    s->add_field(builtin("float3"), "c");
    ASSERT_EQ(s->size_of(), 32);

    struct Layout {
        std::int32_t a;
        std::int32_t pad;
        double b;
        float c[3];
        float tail;
    };
    const struct {
        const char* name;
        St_node* tree;
        Layout expected;
    } cases[] = {
        {"constructor", call("S", {integer("1"), dbl("2.5"), num("3")}),
         {1, 7, 2.5, {3, 3, 3}, 7}},
        {"call of the structure's name",
         node(T::FUNCTION_CALL, "S", {node(T::CALL_ARGUMENTS, nullptr, {integer("4")})}),
         {4, 7, 7, {7, 7, 7}, 7}},
        {"call of another name",
         node(T::FUNCTION_CALL, "T", {node(T::CALL_ARGUMENTS, nullptr, {integer("4")})}),
         {7, 7, 7, {7, 7, 7}, 7}},
        {"argument that is no expression",
         call("S", {node(T::SIMPLE_TYPE, "int"), dbl("1")}), {7, 7, 1, {7, 7, 7}, 7}},
        {"more arguments than fields",
         call("S", {integer("1"), dbl("2"), num("3"), num("4"), num("5")}),
         {1, 7, 2, {3, 3, 3}, 7}},
        {"no arguments", node(T::CONSTRUCTOR_CALL, nullptr, {node(T::SIMPLE_TYPE, "S")}),
         {7, 7, 7, {7, 7, 7}, 7}},
        {"literal", integer("1"), {7, 7, 7, {7, 7, 7}, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keep(c.tree);
        Layout value = {7, 7, 7, {7, 7, 7}, 7};
        c.tree->fetch_literal_value(&value, s, no_enums);
        EXPECT_EQ(value.a, c.expected.a);
        EXPECT_EQ(value.pad, c.expected.pad);
        EXPECT_EQ(value.b, c.expected.b);
        EXPECT_EQ(read<float>(value.c, 3), read<float>(c.expected.c, 3));
        EXPECT_EQ(value.tail, c.expected.tail);
    }
    s->release();
}

TEST_F(Values, structure_with_text_fields_is_released_whole)
{
    Type_struct* s = Type_struct::get_instance("Named");
    s->add_field(builtin("String"), "name");
    s->add_field(builtin("int"), "n");
    std::vector<std::uint64_t> block(2, 0);
    keep(call("Named", {str("x"), integer("3")}))->fetch_literal_value(block.data(), s, no_enums);
    char* name = nullptr;
    std::memcpy(&name, block.data(), sizeof name);
    EXPECT_STREQ(name, "x");
    std::int32_t n = 0;
    std::memcpy(&n, reinterpret_cast<char*>(block.data()) + 8, sizeof n);
    EXPECT_EQ(n, 3);
    release_literal_value(block.data(), s);
    s->release();
}

TEST_F(Values, enumerations_aliases_and_kinds_without_values)
{
    Type_enum* mode = Type_enum::get_instance("Mode");
    mode->add_value("FAST", 3);
    mode->add_value("SLOW", 9);
    Enum_type_list enum_types;
    Enum_type* record = new Enum_type(mode, "");
    ASSERT_TRUE(enum_types.add(record));
    Enum_value_list enums;
    enums.set_enum_types(&enum_types);
    enums.add("FAST", record);
    enums.add("SLOW", record);

    std::int32_t value = 7;
    keep(node(T::ENUM_MEMBER_REFERENCE, "SLOW"))->fetch_literal_value(&value, mode, enums);
    EXPECT_EQ(value, 9);
    value = 7;
    keep(node(T::ENUM_MEMBER_REFERENCE, "NONE"))->fetch_literal_value(&value, mode, enums);
    EXPECT_EQ(value, 7);
    keep(integer("3"))->fetch_literal_value(&value, mode, enums);
    EXPECT_EQ(value, 7);

    IType* real = Type_alias::get_instance(builtin("float"), "Real", 2);
    float f = 0;
    keep(num("1.5"))->fetch_literal_value(&f, real, enums);
    EXPECT_EQ(f, 1.5f);
    real->release();

    Type_function* fn = Type_function::get_instance(builtin("int"), "f");
    value = 7;
    keep(integer("1"))->fetch_literal_value(&value, fn, enums);
    EXPECT_EQ(value, 7);
    fn->release();
    keep(integer("1"))->fetch_literal_value(&value, builtin("<Any>") ? builtin("<Any>") : mode,
                        no_enums);
    EXPECT_EQ(value, 7);
    mode->release();
}

TEST_F(Values, instance_types_and_int_values_of_nodes)
{
    Type_list instance_types;
    int INT = instance_types.add(builtin("int"));
    int FLOAT = instance_types.add(builtin("float"));
    int STRING = instance_types.add(builtin("String"));
    int INT3 = instance_types.add(builtin("int3"));
    Enum_value_list enums;

    St_node* seven = keep(integer("7"));
    seven->set_user_value(INT);
    EXPECT_EQ(instance_type_of(seven, &instance_types), builtin("int"));
    EXPECT_EQ(node_int_value(seven, &instance_types, &enums), 7);

    St_node* one = keep(num("1.0"));
    one->set_user_value(FLOAT);
    EXPECT_EQ(node_int_value(one, &instance_types, &enums), 0x3f800000);

    St_node* vector = keep(call("int3", {integer("5"), integer("6")}));
    vector->set_user_value(INT3);
    EXPECT_EQ(node_int_value(vector, &instance_types, &enums), 5);

    // A text's copy does not outlive the call.
    St_node* text = keep(str("abc"));
    text->set_user_value(STRING);
    node_int_value(text, &instance_types, &enums);

    const struct {
        const char* name;
        int user_value;
        St_node* tree;
    } none[] = {
        {"no type", -1, integer("7")},
        {"beyond the list", 99, integer("7")},
        {"no expression", INT, node(T::SIMPLE_TYPE, "int")},
        {"no value", INT, var("x")},
    };
    for (const auto& c : none) {
        SCOPED_TRACE(c.name);
        keep(c.tree)->set_user_value(c.user_value);
        EXPECT_EQ(node_int_value(c.tree, &instance_types, &enums), 0);
    }
    EXPECT_EQ(instance_type_of(seven, nullptr), nullptr);
    EXPECT_EQ(node_int_value(seven, nullptr, &enums), 0);
    St_node* far = keep(integer("1"));
    far->set_user_value(99);
    EXPECT_EQ(instance_type_of(far, &instance_types), nullptr);
}

TEST(Values_without_module, constructor_calls_give_nothing)
{
    ASSERT_EQ(mod_syntax_tree, nullptr);
    St_node* tree = St_node::new_with_children(
        T::CONSTRUCTOR_CALL, "v.kvd", 2, new St_node(T::SIMPLE_TYPE, "v.kvd", "float"),
        St_node::new_with_children(T::CALL_ARGUMENTS, "v.kvd", 1,
                                   new St_node(T::SCALAR_LITERAL, "v.kvd", "1")));
    float f = 3.0f;
    EXPECT_EQ(tree->fetch_float_value(&f, 1), 0);
    EXPECT_EQ(f, 3.0f);
    tree->delete_tree();
}

} // namespace
