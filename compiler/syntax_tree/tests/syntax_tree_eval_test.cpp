// Constant-expression evaluation of literals, constructors, operators and named constants.
#include "compiler/syntax_tree/syntax_tree_eval.h"

#include "base/log/testing/log_capture.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/syntax_tree/testing/tree_builders.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace QV::SYNTAX_TREE;
using namespace QV::VSDK;
typedef ISyntax_tree T;

// The raw memory of a value, so that comparing two of them compares every byte, including the sign
// of a zero.
typedef std::vector<unsigned char> Bytes;

// Appends the memory of each element with nothing in between: ints({3, -1}) gives 8 bytes in the
// machine's byte order. bools() uses one byte per element, so a bool2 is two bytes.
template <class V>
Bytes bytes_of(std::initializer_list<V> values)
{
    Bytes out;
    for (V v : values) {
        const size_t at = out.size();
        out.resize(at + sizeof v);
        std::memcpy(out.data() + at, &v, sizeof v);
    }
    return out;
}
Bytes ints(std::initializer_list<std::int32_t> v) { return bytes_of(v); }
Bytes floats(std::initializer_list<float> v) { return bytes_of(v); }
Bytes doubles(std::initializer_list<double> v) { return bytes_of(v); }
Bytes bools(std::initializer_list<unsigned char> v) { return bytes_of(v); }

// Evaluates expression trees that a test builds by hand. A test gives its trees to keep() and the
// types it creates to hold(), runs evaluate() and compares the bytes. Nodes whose type the
// evaluator must know go through typed(), which creates m_unit on first use; until then evaluate()
// passes a null unit. Values may own texts and arrays, and a test that makes such values ends with
// release_values(), because TearDown does not free them.
class Eval : public ::testing::Test, protected TESTING::Tree_builders {
protected:
    void SetUp() override { ASSERT_TRUE(Mod_syntax_tree::init()); }
    void TearDown() override
    {
        // Trees go first, then the unit, then the types its list refers to; the module, which
        // hands out the builtin types, goes last.
        for (St_node* root : m_roots)
            root->delete_tree();
        if (m_unit)
            m_unit->release();
        for (IType* type : m_types)
            type->release();
        Mod_syntax_tree::exit();
    }

    // Takes ownership of a whole tree. Pass roots alone, and each one once: a child given here as
    // well would be deleted twice, as delete_tree() also reaches it from its root.
    St_node* keep(St_node* root)
    {
        m_roots.push_back(root);
        return root;
    }
    // For types made with get_instance(), whose reference TearDown gives back. Types from
    // builtin() are not passed here.
    IType* hold(IType* type)
    {
        m_types.push_back(type);
        return type;
    }
    static St_node* op(T::Node_type type, const char* text, St_node* a, St_node* b)
    {
        return node(type, text, {a, b});
    }
    // The object is the first child and the member the second, as a node of its own. Swizzles and
    // an array's count are both written this way.
    static St_node* select(St_node* object, const char* member)
    {
        return node(T::SELECTION_EXPRESSION, nullptr,
                    {object, node(T::MEMBER_VARIABLE_ID, member)});
    }
    static IType* builtin(const char* name) { return mod_syntax_tree->lookup_builtin_type(name); }

    // Gives `n` the type `type` through the unit's instance types, as the analyses do; before
    // them only literals and constructor calls have types.
    St_node* typed(St_node* n, IType* type)
    {
        if (!m_unit)
            m_unit = new Compilation_unit();
        // The analyses fill this list; tests enter the types themselves.
        Type_list& types = const_cast<Type_list&>(m_unit->get_instance_type_list());
        // The index must lead to this very type object, so the pointer is compared too, and the
        // type is added when another object sits at that index.
        int index = types.lookup_index(type);
        if (index < 0 || types.get(index) != type)
            index = types.add(type);
        // The node stores the index and not the type, so it has a meaning only together with the
        // m_unit that evaluate() passes on.
        n->set_user_value(index);
        return n;
    }
    // A negation used as an operand needs a type of its own. neg() alone is enough at the root,
    // where the target type is known: the table below accepts -2 but refuses an untyped -7 under
    // %.
    St_node* ineg(St_node* operand) { return typed(neg(operand), builtin("int")); }
    St_node* fneg(St_node* operand) { return typed(neg(operand), builtin("float")); }

    // Evaluates into a zero-filled block with room to spare, and checks that nothing beyond
    // the target's size was written.
    bool evaluate(St_node* tree, IType* type, Bytes* out)
    {
        const size_t size = static_cast<size_t>(type->size_of());
        // Whole 64-bit words keep the data aligned for doubles and pointers. A float3 of 12 bytes
        // gets 12 / 8 + 4 = 5 words, which is 40 bytes with 28 to spare for the check below.
        std::vector<std::uint64_t> block(size / 8 + 4, 0);
        unsigned char* data = reinterpret_cast<unsigned char*>(block.data());
        const bool ok = mod_syntax_tree->evaluate_ast(m_unit, m_names, tree, type, data);
        for (size_t k = size; k < block.size() * 8; ++k)
            EXPECT_EQ(data[k], 0) << "written past the value at byte " << k;
        // Filled after a failure too, so that a test can look at what a refused evaluation left
        // behind.
        out->assign(data, data + size);
        // The block is copied with the pointers inside it. m_values is the place from which they
        // are freed later; the bytes in out refer to the same memory and must not be freed as
        // well.
        if (ok)
            m_values.emplace_back(type, block);
        return ok;
    }

    // The value of a String is a pointer to its text. The text still belongs to m_values, so read
    // it before release_values().
    std::string text_value(const Bytes& value)
    {
        const char* text = nullptr;
        std::memcpy(&text, value.data(), sizeof text);
        return text ? text : "<null>";
    }

    // Needs the types to find the pointers, so tests call it before TearDown releases them.
    // Clearing the list keeps a second call from freeing the same pointers again.
    void release_values()
    {
        for (auto& value : m_values)
            free_dynamic_members(value.first, reinterpret_cast<char*>(value.second.data()));
        m_values.clear();
    }

    // Each entry pairs a type with the address of the test's own storage, which must stay alive as
    // long as the name is evaluated.
    Constant_name_table m_names;
    Compilation_unit* m_unit = nullptr;

private:
    std::vector<St_node*> m_roots;
    std::vector<IType*> m_types;

protected:
    std::vector<std::pair<IType*, std::vector<std::uint64_t>>> m_values;
};

TEST_F(Eval, literals_constructors_and_operators)
{
    // INT_MAX + 1 is expected to wrap to INT_MIN and is not refused. An operator text that does
    // not belong to the node type, such as ^ here, is.
    const T::Node_type ADD = T::ADDITIVE_EXPRESSION;
    // Integer results are cut toward zero: 7 / 2 is 3 and -7 % 3 is -1. Floats are cut to int
    // before %, so 7.5 % 2.0 is 7 % 2 = 1, while 7.5 % 0.5 becomes 7 % 0 and is refused. INT_MIN /
    // -1 is refused because 2147483648 does not fit an int.
    const T::Node_type MUL = T::MULTIPLICATIVE_EXPRESSION;
    // Vectors compare element by element, so float2(1, 2) == float2(1, 3) gives the bool2 (1, 0).
    // Matrices and structures give one bool for the whole value; a single differing element makes
    // != true.
    const T::Node_type EQ = T::EQUALITY_EXPRESSION;
    // A scalar operand is spread over the vector: int3(1, 2, 3) < 2 becomes 1 < 2, 2 < 2 and 3 <
    // 2, which gives (1, 0, 0).
    const T::Node_type REL = T::RELATIONAL_EXPRESSION;
    const struct {
        const char* what;
        // Swizzle letters select in the order written, so .ar on (1, 2, 3, 4) gives (4, 1). Index
        // 1 of a 2x2 matrix is its second row, (3, 4), and an index equal to the size, as [3] on a
        // float3, is refused.
        St_node* tree;
        // The target decides what may be stored: 1 + 2.5 gives 3 for an int and 1.5 + 2 gives 3.5
        // for a float. A bare double literal is refused for an int target, whereas the constructor
        // int(2.7) converts by cutting to 2.
        const char* type;
        // Constructors forgive some counts: float3(1) spreads its argument and float4(1, 2) fills
        // up with zeros. Too many elements are refused, and so are a structure with a field left
        // out and a float3x3 made from a smaller matrix.
        bool ok;
        // Matrices lie row by row. float2(1, 2) times the rows (1, 2, 3) and (4, 5, 6) is 1 + 8 =
        // 9, 2 + 10 = 12 and 3 + 12 = 15; float2x2 of the 3x3 matrix 1 to 9 keeps the upper left
        // corner 1, 2, 4, 5.
        Bytes value; // the whole value when ok
    } cases[] = {
        {"7", integer("7"), "int", true, ints({7})},
        {"0x10", node(T::INT_LITERAL_HEX, "0x10"), "int", true, ints({16})},
        {"2.5", num("2.5"), "float", true, floats({2.5f})},
        {"0.25 double", dbl("0.25"), "double", true, doubles({0.25})},
        {"true", boolean("true"), "bool", true, bools({1})},
        {"a double into an int", dbl("1"), "int", false, ints({0})},
        {"2 * 3", op(MUL, "*", integer("2"), integer("3")), "int", true, ints({6})},
        {"7 / 2", op(MUL, "/", integer("7"), integer("2")), "int", true, ints({3})},
        {"-7 % 3", op(MUL, "%", ineg(integer("7")), integer("3")), "int", true, ints({-1})},
        {"an untyped operand", op(MUL, "%", neg(integer("7")), integer("3")), "int", false,
         ints({0})},
        {"7 % 0", op(MUL, "%", integer("7"), integer("0")), "int", false, ints({0})},
        {"1.0 / 0.0", op(MUL, "/", num("1.0"), num("0.0")), "float", false, floats({0})},
        {"7.5 % 2.0", op(MUL, "%", num("7.5"), num("2.0")), "float", true, floats({1})},
        {"7.5 % 0.5", op(MUL, "%", num("7.5"), num("0.5")), "float", false, floats({0})},
        {"1 - 3", op(ADD, "-", integer("1"), integer("3")), "int", true, ints({-2})},
        {"1 ^ 3", op(ADD, "^", integer("1"), integer("3")), "int", false, ints({0})},
        {"-2", neg(integer("2")), "int", true, ints({-2})},
        {"!2", node(T::UNARY_EXPRESSION, "!", {integer("2")}), "int", false, ints({0})},
        {"-float3(1, 2, 3)", neg(call("float3", {num("1"), num("2"), num("3")})), "float3",
         true, floats({-1, -2, -3})},
        {"float3(1)", call("float3", {integer("1")}), "float3", true, floats({1, 1, 1})},
        {"float4(float2(1, 2), 3, 4)",
         call("float4", {call("float2", {num("1"), num("2")}), num("3"), num("4")}), "float4",
         true, floats({1, 2, 3, 4})},
        {"float4(1, 2)", call("float4", {num("1"), num("2")}), "float4", true,
         floats({1, 2, 0, 0})},
        {"float2(1, 2, 3)", call("float2", {num("1"), num("2"), num("3")}), "float2", false,
         floats({1, 2})},
        {"int2(2.9, -2.9)", call("int2", {num("2.9"), fneg(num("2.9"))}), "int2", true,
         ints({2, -2})},
        {"float2x2(float3x3(1..9))",
         call("float2x2", {call("float3x3", {num("1"), num("2"), num("3"), num("4"), num("5"),
                                             num("6"), num("7"), num("8"), num("9")})}),
         "float2x2", true, floats({1, 2, 4, 5})},
        {"float3x3(float2x2(...))",
         call("float3x3", {call("float2x2", {num("1"), num("2"), num("3"), num("4")})}),
         "float3x3", false, floats({0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"float(true)", call("float", {boolean("true")}), "float", true, floats({1})},
        {"int(2.7)", call("int", {num("2.7")}), "int", true, ints({2})},
        {"int(-2.7)", call("int", {fneg(num("2.7"))}), "int", true, ints({-2})},
        {"double(3)", call("double", {integer("3")}), "double", true, doubles({3})},
        {"float(double)", call("float", {dbl("0.5")}), "float", true, floats({0.5f})},
        {"bool(1)", call("bool", {integer("1")}), "bool", false, bools({0})},
        {"int()", call("int", {}), "int", true, ints({0})},
        {"f(2)", node(T::FUNCTION_CALL, "f", {node(T::CALL_ARGUMENTS, nullptr, {integer("2")})}),
         "float", true, floats({2})},
        {"float2(1, 2) == float2(1, 3)",
         op(EQ, "==", call("float2", {num("1"), num("2")}), call("float2", {num("1"), num("3")})),
         "bool2", true, bools({1, 0})},
        {"int3 < 2", op(REL, "<", call("int3", {integer("1"), integer("2"), integer("3")}),
                        integer("2")),
         "bool3", true, bools({1, 0, 0})},
        {"1 <> 2", op(REL, "<>", integer("1"), integer("2")), "bool", false, bools({0})},
        {"float2 + float3", op(ADD, "+", call("float2", {num("1"), num("2")}),
                               call("float3", {num("1"), num("2"), num("3")})),
         "float3", false, floats({0, 0, 0})},
        {"1 + 2.5 reads 2.5 as a float", op(ADD, "+", integer("1"), num("2.5")), "int", true,
         ints({3})},
        {"1.5 + 2 reads 2 as an int", op(ADD, "+", num("1.5"), integer("2")), "float", true,
         floats({3.5f})},
        {"true && false", op(T::AND_EXPRESSION, "&&", boolean("true"), boolean("false")), "bool",
         true, bools({0})},
        {"bool2 || true", op(T::OR_EXPRESSION, "||", call("bool2", {boolean("false"),
                                                                   boolean("false")}),
                             boolean("true")),
         "bool2", true, bools({1, 1})},
        {"true != false", op(EQ, "!=", boolean("true"), boolean("false")), "bool", true,
         bools({1})},
        {"float2 * float2x3",
         op(MUL, "*", call("float2", {num("1"), num("2")}),
            call("float2x3", {num("1"), num("2"), num("3"), num("4"), num("5"), num("6")})),
         "float3", true, floats({9, 12, 15})},
        {"float2x3 * float3",
         op(MUL, "*",
            call("float2x3", {num("1"), num("2"), num("3"), num("4"), num("5"), num("6")}),
            call("float3", {num("1"), num("1"), num("1")})),
         "float2", true, floats({6, 15})},
        {"float2x2 * float2x2",
         op(MUL, "*", call("float2x2", {num("1"), num("2"), num("3"), num("4")}),
            call("float2x2", {num("5"), num("6"), num("7"), num("8")})),
         "float2x2", true, floats({19, 22, 43, 50})},
        {"float2x2 * 2", op(MUL, "*", call("float2x2", {num("1"), num("2"), num("3"), num("4")}),
                            num("2")),
         "float2x2", false, floats({0, 0, 0, 0})},
        {"equal matrices !=",
         op(EQ, "!=", call("float2x2", {num("1"), num("2"), num("3"), num("4")}),
            call("float2x2", {num("1"), num("2"), num("3"), num("4")})),
         "bool", true, bools({0})},
        {"matrices differing in one element !=",
         op(EQ, "!=", call("float2x2", {num("1"), num("2"), num("3"), num("4")}),
            call("float2x2", {num("1"), num("2"), num("3"), num("5")})),
         "bool", true, bools({1})},
        {"float3(1, 2, 3).zyx", select(call("float3", {num("1"), num("2"), num("3")}), "zyx"),
         "float3", true, floats({3, 2, 1})},
        {"float4(...).ar", select(call("float4", {num("1"), num("2"), num("3"), num("4")}), "ar"),
         "float2", true, floats({4, 1})},
        {"float2(1, 2).w", select(call("float2", {num("1"), num("2")}), "w"), "float", false,
         floats({0})},
        {"a long swizzle onto a float", select(call("float4", {num("1"), num("2"), num("3"),
                                                               num("4")}),
                                               "xyzwxyzw"),
         "float", false, floats({0})},
        {"float3(1, 2, 3)[1]",
         node(T::INDEX_EXPRESSION, nullptr,
              {call("float3", {num("1"), num("2"), num("3")}), integer("1")}),
         "float", true, floats({2})},
        {"float3(...)[3]",
         node(T::INDEX_EXPRESSION, nullptr,
              {call("float3", {num("1"), num("2"), num("3")}), integer("3")}),
         "float", false, floats({0})},
        {"float2x2(...)[1]",
         node(T::INDEX_EXPRESSION, nullptr,
              {call("float2x2", {num("1"), num("2"), num("3"), num("4")}), integer("1")}),
         "float2", true, floats({3, 4})},
        {"a row into a float",
         node(T::INDEX_EXPRESSION, nullptr,
              {call("float2x2", {num("1"), num("2"), num("3"), num("4")}), integer("1")}),
         "float", false, floats({0})},
        {"Ray(float3, float3)",
         call("Ray", {call("float3", {num("1"), num("2"), num("3")}),
                      call("float3", {num("4"), num("5"), num("6")})}),
         "Ray", true, floats({1, 2, 3, 4, 5, 6})},
        {"Ray(float3)", call("Ray", {call("float3", {num("1"), num("2"), num("3")})}), "Ray",
         false, floats({1, 2, 3, 0, 0, 0})},
        {"Ray == Ray",
         op(EQ, "==",
            call("Ray", {call("float3", {num("1"), num("2"), num("3")}),
                         call("float3", {num("4"), num("5"), num("6")})}),
            call("Ray", {call("float3", {num("1"), num("2"), num("3")}),
                         call("float3", {num("4"), num("5"), num("6")})})),
         "bool", true, bools({1})},
        {"INT_MAX + 1 wraps", op(ADD, "+", integer("2147483647"), integer("1")), "int", true,
         ints({INT_MIN})},
        {"INT_MIN / -1",
         op(MUL, "/",
            typed(op(ADD, "-", ineg(integer("2147483647")), integer("1")), builtin("int")),
            ineg(integer("1"))),
         "int", false, ints({0})},
        {"int(1e30)", call("int", {num("1e30")}), "int", false, ints({0})},
        {"int(infinity)", call("int", {dbl("1e400")}), "int", false, ints({0})},
        {"int2(infinity)", call("int2", {dbl("1e400")}), "int2", false, ints({0, 0})},
        {"1e30 % 2", op(MUL, "%", num("1e30"), num("2")), "float", false, floats({0})},
        {"float(1e300)", call("float", {dbl("1e300")}), "float", true, floats({HUGE_VALF})},
        {"a conditional", node(T::CONDITIONAL_EXPRESSION, nullptr,
                               {boolean("true"), integer("1"), integer("2")}),
         "int", false, ints({0})},
    };
    // Collects the messages that refused rows log, such as the one for an infinity turned into an
    // int.
    QV::LOG::TESTING::Log_capture quiet;
    // All trees get their owner before the first check, as a failing ASSERT_EQ leaves the function
    // and would strand the trees of the rows after it.
    for (const auto& c : cases)
        keep(c.tree);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes value;
        ASSERT_EQ(evaluate(c.tree, builtin(c.type), &value), c.ok);
        // The value column of a refused row is not compared and says nothing about what the target
        // holds then.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    release_values();
}

// Texts can be joined with + among themselves, and String() turns numbers and bools into text.
// Joining two empty texts gives a null pointer, so whoever reads a String value has to expect
// null.
TEST_F(Eval, strings)
{
    const struct {
        St_node* tree;
        bool ok;
        const char* text;
    } cases[] = {
        {str("ab"), true, "ab"},
        {node(T::ADDITIVE_EXPRESSION, "+", {str("ab"), str("cd")}), true, "abcd"},
        {node(T::ADDITIVE_EXPRESSION, "+", {str(""), str("")}), true, "<null>"},
        {node(T::ADDITIVE_EXPRESSION, "-", {str("ab"), str("cd")}), false, "<null>"},
        {node(T::ADDITIVE_EXPRESSION, "+", {str("ab"), integer("1")}), false, "<null>"},
        {call("String", {integer("5")}), true, "5"},
        {call("String", {boolean("true")}), true, "true"},
        {call("String", {num("0.5")}), true, "0.5"},
        {call("String", {dbl("2.25")}), true, "2.25"},
        {call("String", {str("x")}), true, "x"},
        // A number is no text pointer.
        {integer("1"), false, "<null>"},
        {node(T::ADDITIVE_EXPRESSION, "+", {integer("1"), integer("2")}), false, "<null>"},
        {select(call("float2", {num("1"), num("2")}), "xy"), false, "<null>"},
    };
    for (const auto& c : cases)
        keep(c.tree);
    for (const auto& c : cases) {
        Bytes value;
        // The target is a pointer, so the bytes of a number stored there would later be followed
        // as an address; the rows with numeric results have to fail.
        ASSERT_EQ(evaluate(c.tree, builtin("String"), &value), c.ok);
        if (c.ok) {
            EXPECT_EQ(text_value(value), c.text);
        }
    }
    release_values();
}

TEST_F(Eval, named_constants_and_enumeration_members)
{
    float earlier[3] = {1, 2, 3};
    m_names["earlier"] = {builtin("float3"), earlier};
    const float small = 7;
    m_names["small"] = {builtin("float"), &small};
    // Without a type there is nothing to tell the size and the element kind of the storage, so
    // this entry is refused below.
    m_names["untyped"] = {nullptr, &small};
    Bytes value;
    ASSERT_TRUE(evaluate(keep(var("earlier")), builtin("float3"), &value));
    EXPECT_EQ(value, floats({1, 2, 3}));
    // A wider value serves a narrower target with its first elements, here 1 and 2.
    ASSERT_TRUE(evaluate(keep(var("earlier")), builtin("float2"), &value));
    EXPECT_EQ(value, floats({1, 2}));
    EXPECT_FALSE(evaluate(keep(var("missing")), builtin("float"), &value));
    // A named value smaller than the target is not read past its end.
    EXPECT_FALSE(evaluate(keep(var("small")), builtin("float4"), &value));
    EXPECT_FALSE(evaluate(keep(var("untyped")), builtin("float"), &value));
    // Floats are no text pointer.
    EXPECT_FALSE(evaluate(keep(var("earlier")), builtin("String"), &value));

    // Named texts are copied, so the value owns its own.
    char text[] = "shared";
    char* pointer = text;
    // The entry holds the address of the pointer, not of the text, because a String value is
    // itself a pointer.
    m_names["name"] = {builtin("String"), &pointer};
    ASSERT_TRUE(evaluate(keep(var("name")), builtin("String"), &value));
    EXPECT_EQ(text_value(value), "shared");
    char* copied = nullptr;
    std::memcpy(&copied, value.data(), sizeof copied);
    // text is a local array. If the value shared it, release_values() would try to free memory
    // that never came from the heap.
    EXPECT_NE(copied, text);

    Type_enum* mode = static_cast<Type_enum*>(hold(Type_enum::get_instance("S::Mode")));
    mode->add_value("E0", 4);
    mode->add_value("E1", 9);
    // A member is found by its qualified name and, below, by its bare name. The result is the
    // number given to add_value, 9 for E1, and not the member's position.
    ASSERT_TRUE(evaluate(keep(node(T::ENUM_MEMBER_REFERENCE, "S::E1")), mode, &value));
    EXPECT_EQ(value, ints({9}));
    ASSERT_TRUE(evaluate(keep(node(T::ENUM_MEMBER_REFERENCE, "E0")), mode, &value));
    EXPECT_EQ(value, ints({4}));
    EXPECT_FALSE(evaluate(keep(node(T::ENUM_MEMBER_REFERENCE, "E2")), mode, &value));
    // An enumeration member does not turn into an int by itself, although its value is stored as
    // one.
    EXPECT_FALSE(evaluate(keep(node(T::ENUM_MEMBER_REFERENCE, "E1")), builtin("int"), &value));
    // 3 is the value of no member, yet the constructor stores it. The type is named here without
    // its qualifier.
    ASSERT_TRUE(evaluate(keep(call("Mode", {integer("3")})), mode, &value));
    EXPECT_EQ(value, ints({3}));
    release_values();
}

TEST_F(Eval, arrays_through_the_unit_types)
{
    IType* f = builtin("float");
    // A sized array is stored in place, 12 bytes for three floats. An unsized one is stored as a
    // count and a pointer to elements held elsewhere.
    IType* three = hold(Type_array::get_instance(f, 3));
    IType* open = hold(Type_array::get_instance(f));
    Bytes value;

    St_node* literal = keep(node(T::ARRAY_LITERAL, nullptr, {num("1"), num("2"), num("3")}));
    ASSERT_TRUE(evaluate(literal, three, &value));
    EXPECT_EQ(value, floats({1, 2, 3}));

    // An unsized target gets its own storage of one element per child.
    ASSERT_TRUE(evaluate(literal, open, &value));
    std::int32_t count = 0;
    float* elements = nullptr;
    // The count takes the first 4 bytes; the pointer follows at byte 8, where its alignment puts
    // it.
    std::memcpy(&count, value.data(), sizeof count);
    std::memcpy(&elements, value.data() + 8, sizeof elements);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(elements[2], 3.0f);

    float stored[3] = {4, 5, 6};
    m_names["a"] = {three, stored};
    // The count comes from the type entered for the node, 3 for this sized array. It is an int and
    // is refused for a float target.
    St_node* a_count = keep(select(typed(var("a"), three), "count"));
    ASSERT_TRUE(evaluate(a_count, builtin("int"), &value));
    EXPECT_EQ(value, ints({3}));
    EXPECT_FALSE(evaluate(a_count, builtin("float"), &value));
    // The type of b has no fixed size and m_names has no entry for b, so there is no count to
    // give.
    St_node* open_count = keep(select(typed(var("b"), open), "count"));
    EXPECT_FALSE(evaluate(open_count, builtin("int"), &value));

    St_node* element = keep(node(T::INDEX_EXPRESSION, nullptr, {typed(var("a"), three),
                                                                integer("2")}));
    ASSERT_TRUE(evaluate(element, f, &value));
    EXPECT_EQ(value, floats({6}));

    // Sizes from the source that no value can hold are refused, not written.
    QV::LOG::TESTING::Log_capture capture;
    IType* huge = hold(Type_array::get_instance(f, INT_MAX));
    // evaluate() would allocate by the size of the type, INT_MAX times 4 bytes, so the evaluator
    // is called directly with 64 bytes that have to stay zero.
    std::vector<std::uint64_t> block(8, 0);
    EXPECT_FALSE(mod_syntax_tree->evaluate_ast(nullptr, m_names, literal, huge, block.data()));
    for (std::uint64_t word : block)
        EXPECT_EQ(word, 0u);
    EXPECT_TRUE(capture.contains("value too large")) << capture.all_text();
    // Inside a value of a sane size as well.
    Type_struct* holder = static_cast<Type_struct*>(hold(Type_struct::get_instance("H")));
    holder->add_field(huge, "a");
    // Without this, the message of the first evaluation would satisfy the second check.
    capture.clear();
    EXPECT_FALSE(evaluate(keep(call("H", {typed(node(T::ARRAY_LITERAL, nullptr, {num("1")}),
                                                 huge)})),
                          holder, &value));
    EXPECT_TRUE(capture.contains("value too large")) << capture.all_text();
    release_values();
}

TEST_F(Eval, a_field_gets_no_more_than_its_own_bytes)
{
    // struct P { float3 p; String name; }: a product typed float3 but giving four floats
    // must not reach the text pointer behind the field.
    Type_struct* p = static_cast<Type_struct*>(hold(Type_struct::get_instance("P")));
    // The field p takes bytes 0 to 11. The pointer in name needs 8-byte alignment and therefore
    // lies at byte 16, the offset read below.
    p->add_field(builtin("float3"), "p");
    p->add_field(builtin("String"), "name");
    // Both operands are 2x2 matrices, so the product has 4 floats or 16 bytes, 4 more than the
    // field holds.
    St_node* product = typed(node(T::MULTIPLICATIVE_EXPRESSION, "*",
                                  {call("float2x2", {num("1"), num("2"), num("3"), num("4")}),
                                   call("float2x2", {num("5"), num("6"), num("7"), num("8")})}),
                             builtin("float3"));
    Bytes value;
    EXPECT_FALSE(evaluate(keep(call("P", {product, str("n")})), p, &value));
    char* name = nullptr;
    std::memcpy(&name, value.data() + 16, sizeof name);
    // The block started as zeros, so null shows that nothing was written to name. That matters
    // because evaluate() keeps no failed value for freeing.
    EXPECT_EQ(name, nullptr);
    ASSERT_TRUE(evaluate(keep(call("P", {call("float3", {num("1"), num("2"), num("3")}),
                                         str("n")})),
                         p, &value));
    std::memcpy(&name, value.data() + 16, sizeof name);
    EXPECT_STREQ(name, "n");
    release_values();
}

TEST_F(Eval, deep_expressions_end_with_a_message_and_no_overflow)
{
    QV::LOG::TESTING::Log_capture capture;
    St_node* root = integer("1");
    // Each round adds one level. From the second round on, typed() finds int already in the unit's
    // list, so the list does not grow with the tree.
    for (int i = 0; i < 100000; ++i)
        root = ineg(root);
    // delete_tree() in TearDown has to cope with the same 100000 levels.
    keep(root);
    Bytes value;
    EXPECT_FALSE(evaluate(root, builtin("int"), &value));
    EXPECT_TRUE(capture.contains("nested too deeply")) << capture.all_text();

    St_node* shallow = integer("5");
    // An even number of negations gives the 5 back, and 100 levels are within the evaluator's
    // limit.
    for (int i = 0; i < 100; ++i)
        shallow = ineg(shallow);
    keep(shallow);
    ASSERT_TRUE(evaluate(shallow, builtin("int"), &value));
    EXPECT_EQ(value, ints({5}));
}

// 1e400 is beyond the range of a double and reads as infinity; 3e38 and 1e30 are finite floats but
// far above INT_MAX. The % operator gives the same message because it takes its float operands as
// ints.
TEST_F(Eval, infinities_and_nans_folded_to_int_give_a_message)
{
    QV::LOG::TESTING::Log_capture capture;
    Bytes value;
    EXPECT_FALSE(evaluate(keep(call("int", {dbl("1e400")})), builtin("int"), &value));
    // The refused conversion leaves the zero with which the block was filled.
    EXPECT_EQ(value, ints({0}));
    EXPECT_TRUE(capture.contains("out of the int range")) << capture.all_text();
    // Clearing between the cases makes each of them produce its own message.
    capture.clear();
    EXPECT_FALSE(evaluate(keep(call("int3", {num("3e38")})), builtin("int3"), &value));
    EXPECT_TRUE(capture.contains("out of the int range")) << capture.all_text();
    capture.clear();
    EXPECT_FALSE(evaluate(keep(node(T::MULTIPLICATIVE_EXPRESSION, "%", {num("1e30"), num("7")})),
                          builtin("float"), &value));
    EXPECT_TRUE(capture.contains("out of the int range")) << capture.all_text();
}

TEST_F(Eval, element_conversions)
{
    const float f = 2.75f;
    std::int32_t i = 0;
    EXPECT_TRUE(copy_element_conversion(IType_atomic::CODE_FLOAT, &f, IType_atomic::CODE_INT, &i));
    EXPECT_EQ(i, 2);
    const double nan = std::nan("");
    // A mark: the refused conversion of NaN has to leave the target as it was.
    i = 5;
    EXPECT_FALSE(copy_element_conversion(IType_atomic::CODE_DOUBLE, &nan, IType_atomic::CODE_INT,
                                         &i));
    EXPECT_EQ(i, 5);
    // Starts as neither 0 nor 1, so the 1 read afterwards comes from the conversion, which stores
    // the nonzero 2.75 as true.
    unsigned char b = 7;
    EXPECT_TRUE(copy_element_conversion(IType_atomic::CODE_FLOAT, &f, IType_atomic::CODE_BOOL, &b));
    EXPECT_EQ(b, 1);
    double d = 0;
    EXPECT_TRUE(copy_element_conversion(IType_atomic::CODE_BOOL, &b, IType_atomic::CODE_DOUBLE,
                                        &d));
    EXPECT_EQ(d, 1.0);
    EXPECT_FALSE(copy_element_conversion(IType_atomic::CODE_STRING, &f, IType_atomic::CODE_INT,
                                         &i));
}

// Copying a value takes two steps: first its bytes, then copy_dynamic_members(), which replaces
// the shared pointers with duplicates that the copy owns.
TEST_F(Eval, dynamic_members_are_copied_and_freed)
{
    IType* strings = hold(Type_array::get_instance(builtin("String")));
    Type_struct* holder = static_cast<Type_struct*>(hold(Type_struct::get_instance("H")));
    // names takes 16 bytes, a count at 0 and a pointer at 8, which puts title at byte 16.
    holder->add_field(strings, "names");
    holder->add_field(builtin("String"), "title");
    Bytes value;
    St_node* tree = keep(call("H", {typed(node(T::ARRAY_LITERAL, nullptr, {str("a"), str("b")}),
                                          strings),
                                    str("t")}));
    ASSERT_TRUE(evaluate(tree, holder, &value));
    // Until the next call both blocks hold the same pointers; freeing through one of them now
    // would leave the other dangling.
    std::vector<char> copy(value.begin(), value.end());
    copy_dynamic_members(holder, copy.data());
    char* original_title = nullptr;
    char* copied_title = nullptr;
    std::memcpy(&original_title, value.data() + 16, sizeof original_title);
    std::memcpy(&copied_title, copy.data() + 16, sizeof copied_title);
    EXPECT_STREQ(copied_title, "t");
    EXPECT_NE(copied_title, original_title);
    // Frees what the copy owns and resets its count to 0. The original is untouched and is freed
    // by release_values() below.
    free_dynamic_members(holder, copy.data());
    // Starts at 1, so the 0 expected below must have been read from the copy.
    std::int32_t count = 1;
    std::memcpy(&count, copy.data(), sizeof count);
    EXPECT_EQ(count, 0);
    release_values();
}

} // namespace
