// The node shapes the graph compiler's syntax-tree builders make.
#include "compiler/graph_compiler/graph_compiler_ast.h"

#include "compiler/graph_compiler/graph_compiler.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/value_block/value_block.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace QV::GRAPH_COMPILER::AST;
using QV::SYNTAX_TREE::St_node;
using QV::VSDK::IType;
using QV::VSDK::IType_atomic;
namespace V = QV::VSDK;

// TYPE "data" (children), state references with their number.
std::string shape(const St_node* n)
{
    // A missing node prints as "null", so a builder that refuses its input can be compared as text
    // like one that returns a tree.
    if (!n)
        return "null";
    std::string s = St_node::get_node_type_name(n->get_node_type());
    // The state reference is tested before the text branch because its data is a number, not
    // characters: state 4 prints as "#4" without quotes.
    if (n->get_node_type() == St_node::STATE_VARIABLE_REFERENCE)
        s += " #" + std::to_string(n->get_int_value());
    else if (n->get_data_size() < 0)
        s += std::string(" \"") + n->get_data_str() + "\"";
    // A node without children prints no parentheses. An empty argument list therefore still shows
    // as a bare CALL_ARGUMENTS, which differs from a call that has no list at all.
    if (n->has_children()) {
        s += " (";
        // Children print depth first in sibling order, so two trees with the same nodes in a
        // different order give different text.
        for (const St_node* c = n->get_first_child(); c; c = c->get_sibling())
            s += (c == n->get_first_child() ? "" : ", ") + shape(c);
        s += ")";
    }
    return s;
}

// The shape, the tree deleted; every node must carry the generated file name.
std::string take(St_node* n)
{
    // The text is built before the deletion because it is both the message of the file checks and
    // the result handed back once the nodes are gone.
    std::string s = shape(n);
    if (n) {
        // An explicit stack visits the whole tree. The order of the visit does not matter, since
        // the same check runs on each node.
        std::vector<const St_node*> pending{n};
        while (!pending.empty()) {
            const St_node* at = pending.back();
            pending.pop_back();
            // The names are compared as characters, not as pointers. The check is non-fatal, so a
            // mismatch is reported and the tree is still deleted below.
            EXPECT_STREQ(at->get_file(), QV::GRAPH_COMPILER::Graph_compiler::s_generated_file) << s;
            for (const St_node* c = at->get_first_child(); c; c = c->get_sibling())
                pending.push_back(c);
        }
        // The tree goes only after the walk, which still reads child and sibling links. The
        // caller's pointer, and any pointer into that tree, is dead from here on.
        n->delete_tree();
    }
    return s;
}

// Holds the reference that get_instance returned and gives it back at the end of the scope, also
// when a fatal assertion leaves the test early. The constructor adds no reference of its own, so a
// holder must be given one it may release.
struct Type_ref {
    explicit Type_ref(IType* t) : type(t) {}
    ~Type_ref()
    {
        if (type)
            type->release();
    }
    IType* type;
};

// The literal expected for a float zero, and for a float whose value pointer is null. It is a
// std::string so that the longer expected texts can be joined around it with +.
const std::string F0 = "SCALAR_LITERAL \"0.000000\"";

// Runs one table of type, value and expected text through create_ast_literal_expression: scalars,
// vectors, a matrix, the color alias, a spectrum, shader and BSDF types, and textures.
TEST(Graph_compiler_ast, LiteralsOfEveryKind)
{
    // The holders are declared ahead of the table because its rows keep plain type pointers, which
    // must stay valid until the loop has finished.
    Type_ref f(V::Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    Type_ref d(V::Type_atomic::get_instance(IType_atomic::CODE_DOUBLE));
    Type_ref h(V::Type_atomic::get_instance(IType_atomic::CODE_HALF));
    Type_ref i(V::Type_atomic::get_instance(IType_atomic::CODE_INT));
    Type_ref b2(V::Type_vector::get_instance(IType_atomic::CODE_BOOL, 2));
    Type_ref f3(V::Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3));
    Type_ref m2(V::Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 2, 2));
    Type_ref spectrum(V::Type_atomic::get_instance(IType_atomic::CODE_SPECTRUM));
    Type_ref shader(V::Type_atomic::get_instance(IType_atomic::CODE_SHADER));
    Type_ref bsdf(V::Type_atomic::get_instance(IType_atomic::CODE_BSDF));
    Type_ref tex(V::Type_atomic::get_instance(IType_atomic::CODE_TEXTURE2D));
    Type_ref color(V::Type_alias::get_instance_color());

    // The values sit on both sides of the six-decimal rule. 0.5 and -2.25 survive six decimals
    // exactly, while 1e-9 would print as 0.000000 and read back as zero.
    const float one = 1, half_value = 0.5f, tiny = 1e-9f, big = 3e38f, negative = -2.25f;
    // Neither value has a literal, so the builder has to return null for them instead of a node
    // with unusable text.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // 2 keeps its six decimals. A third would be cut to 0.333333 and needs sixteen digits to read
    // back, and 1e-300 needs an exponent.
    const double two = 2, third = 1.0 / 3.0, small = 1e-300;
    const int minus_three = -3;
    const bool bools[2] = {true, false};
    // Shared by the matrix, color and spectrum rows, which read four floats in storage order. The
    // spectrum row puts them in a Color constructor nested inside the Spectrum one.
    const float numbers[4] = {1, 0.25f, 0, 1};
    // A texture's value is the address of a character pointer, so the rows pass &text. A null
    // pointer behind a valid address and a null address are separate rows, and both give an empty
    // string literal.
    const char* text = "wood.png";
    const char* no_text = nullptr;

    const struct {
        const IType* type;
        const void* value;
        std::string literal;
    } cases[] = {
        {f.type, &one, "SCALAR_LITERAL \"1.000000\""},
        {f.type, &half_value, "SCALAR_LITERAL \"0.500000\""},
        {f.type, nullptr, F0},
        // Six decimals that would lose the value give way to the digits that keep it.
        {f.type, &tiny, "SCALAR_LITERAL \"1e-09\""},
        // Six decimals of a large value keep it: the whole text stays.
        {f.type, &big, "SCALAR_LITERAL \"300000000549775575777803994281145270272.000000\""},
        {f.type, &negative, "SCALAR_LITERAL \"-2.250000\""},
        {f.type, &nan, "null"},
        {f.type, &inf, "null"},
        {h.type, &half_value, "HALF_LITERAL \"0.500000\""},
        {d.type, &two, "DOUBLE_LITERAL \"2.000000\""},
        {d.type, &third, "DOUBLE_LITERAL \"0.3333333333333333\""},
        {d.type, &small, "DOUBLE_LITERAL \"1e-300\""},
        {i.type, &minus_three, "INT_LITERAL_DEC \"-3\""},
        {b2.type, bools, "CONSTRUCTOR_CALL (SIMPLE_TYPE \"bool2\", CALL_ARGUMENTS (BOOL_LITERAL \"true\", BOOL_LITERAL \"false\"))"},
        {f3.type, nullptr, "CONSTRUCTOR_CALL (SIMPLE_TYPE \"float3\", CALL_ARGUMENTS (" + F0 + ", " + F0 + ", " + F0 + "))"},
        {m2.type, numbers,
         "CONSTRUCTOR_CALL (SIMPLE_TYPE \"float2x2\", CALL_ARGUMENTS (SCALAR_LITERAL \"1.000000\", SCALAR_LITERAL "
         "\"0.250000\", " + F0 + ", SCALAR_LITERAL \"1.000000\"))"},
        {color.type, numbers,
         "CONSTRUCTOR_CALL (SIMPLE_TYPE \"float4\", CALL_ARGUMENTS (SCALAR_LITERAL \"1.000000\", SCALAR_LITERAL "
         "\"0.250000\", " + F0 + ", SCALAR_LITERAL \"1.000000\"))"},
        {spectrum.type, numbers,
         "CONSTRUCTOR_CALL (SIMPLE_TYPE \"Spectrum\", CALL_ARGUMENTS (CONSTRUCTOR_CALL (SIMPLE_TYPE \"Color\", "
         "CALL_ARGUMENTS (SCALAR_LITERAL \"1.000000\", SCALAR_LITERAL \"0.250000\", " + F0 +
             ", SCALAR_LITERAL \"1.000000\"))))"},
        {shader.type, numbers, "CONSTRUCTOR_CALL (SIMPLE_TYPE \"Shader\")"},
        {bsdf.type, nullptr, "CONSTRUCTOR_CALL (SIMPLE_TYPE \"Bsdf\")"},
        {tex.type, &text, "STRING_LITERAL \"wood.png\""},
        {tex.type, &no_text, "STRING_LITERAL \"\""},
        {tex.type, nullptr, "STRING_LITERAL \"\""},
    };
    for (const auto& c : cases) {
        // The rows share one expectation line, so the expected text is added to a failure message
        // to tell which row broke.
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(take(create_ast_literal_expression(c.type, c.value, false)), c.literal);
    }
}

// Covers the literals whose text depends on more than the number: the members an enumeration has,
// the length of an array and the fields of a struct.
TEST(Graph_compiler_ast, EnumsArraysAndStructs)
{
    // The scope in the type's name is carried over to the member. Value 3 of "Noise::Mode" becomes
    // "Noise::turbulence", while the same value of the unscoped "Mode" becomes plain "turbulence".
    V::Type_enum* qualified = V::Type_enum::get_instance("Noise::Mode");
    qualified->add_value("flat", 0);
    qualified->add_value("turbulence", 3);
    V::Type_enum* plain = V::Type_enum::get_instance("Mode");
    plain->add_value("turbulence", 3);
    // 3 belongs to a member of both enumerations. 7 belongs to none, so it is expressed as a
    // conversion from an integer literal, Mode(7).
    const int three = 3, seven = 7;
    EXPECT_EQ(take(create_ast_literal_expression(qualified, &three, false)), "ENUM_MEMBER_REFERENCE \"Noise::turbulence\"");
    EXPECT_EQ(take(create_ast_literal_expression(plain, &three, false)), "ENUM_MEMBER_REFERENCE \"turbulence\"");
    EXPECT_EQ(take(create_ast_literal_expression(plain, &seven, false)),
              "CONSTRUCTOR_CALL (SIMPLE_TYPE \"Mode\", CALL_ARGUMENTS (INT_LITERAL_DEC \"7\"))");
    {
        // An enumeration known by its name only takes the members of the one a compile has read.
        Type_ref by_name(V::Type_enum::get_instance("Mode"));
        // The form for an enumeration without members. It is checked before the scopes open and
        // again after they close, which shows that nothing of them lingers.
        const std::string conversion = "CONSTRUCTOR_CALL (SIMPLE_TYPE \"Mode\", CALL_ARGUMENTS (INT_LITERAL_DEC \"3\"))";
        EXPECT_EQ(take(create_ast_literal_expression(by_name.type, &three, false)), conversion);
        // The key is the enumeration's name, which is the only link between the memberless type
        // and the one that has members.
        std::unordered_map<std::string, IType*> read{{"Mode", plain}};
        {
            // The object is never passed to the builder. Its being alive is what changes the
            // result of the same call from a conversion to a member reference.
            const Known_enumerations known(read);
            EXPECT_EQ(take(create_ast_literal_expression(by_name.type, &three, false)), "ENUM_MEMBER_REFERENCE \"turbulence\"");
            Type_ref other(V::Type_enum::get_instance("Mode"));
            // Uses the same name and the same value 3 with a different member, so the resulting
            // text tells which of the two scopes answered.
            other.type->as_enum()->add_value("calm", 3);
            std::unordered_map<std::string, IType*> inner{{"Mode", other.type}};
            const Known_enumerations nested(inner);
            EXPECT_EQ(take(create_ast_literal_expression(by_name.type, &three, false)), "ENUM_MEMBER_REFERENCE \"calm\"")
                << "the innermost scope wins";
            EXPECT_EQ(take(create_ast_literal_expression(plain, &three, false)), "ENUM_MEMBER_REFERENCE \"turbulence\"")
                << "an enumeration with members of its own keeps them";
        }
        EXPECT_EQ(take(create_ast_literal_expression(by_name.type, &three, false)), conversion) << "the scope ended";
    }

    Type_ref f(V::Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    Type_ref sized(V::Type_array::get_instance(f.type, 2));
    // Without a size in the type, the element count has to come from the value itself, through an
    // array header.
    Type_ref unsized(V::Type_array::get_instance(f.type));
    const float pair[2] = {1, 0.5f};
    EXPECT_EQ(take(create_ast_literal_expression(sized.type, pair, false)),
              "ARRAY_LITERAL (SCALAR_LITERAL \"1.000000\", SCALAR_LITERAL \"0.500000\")");
    // Storage for the header of the unsized array. While it is zeroed it describes no elements,
    // and the builder returns null instead of an empty ARRAY_LITERAL.
    alignas(8) char header[16] = {};
    EXPECT_EQ(take(create_ast_literal_expression(unsized.type, header, false)), "null") << "no elements, no literal";
    float elements[3] = {1, 2, 3};
    // The header now refers to three floats stored elsewhere. The literal must follow it to them,
    // unlike the sized array above, whose two elements lie directly at the value pointer.
    QV::VSDK::set_array_header(header, 3, reinterpret_cast<char*>(elements));
    EXPECT_EQ(take(create_ast_literal_expression(unsized.type, header, false)),
              "ARRAY_LITERAL (SCALAR_LITERAL \"1.000000\", SCALAR_LITERAL \"2.000000\", SCALAR_LITERAL \"3.000000\")");

    V::Type_struct* record = V::Type_struct::get_instance("Layer");
    Type_ref tex(V::Type_atomic::get_instance(IType_atomic::CODE_TEXTURE1D));
    // The order in which fields are added is the order of the arguments in the struct's literal.
    record->add_field(f.type, "weight");
    record->add_field(tex.type, "map");
    // A null value gives each field its default, 0.000000 for the float and an empty string for
    // the texture. With the last argument false the struct becomes a constructor call with a type
    // node, with true a plain function call without one.
    EXPECT_EQ(take(create_ast_literal_expression(record, nullptr, false)),
              "CONSTRUCTOR_CALL \"Layer\" (SIMPLE_TYPE \"Layer\", CALL_ARGUMENTS (" + F0 + ", STRING_LITERAL \"\"))");
    EXPECT_EQ(take(create_ast_literal_expression(record, nullptr, true)),
              "FUNCTION_CALL \"Layer\" (CALL_ARGUMENTS (" + F0 + ", STRING_LITERAL \"\"))");
    // A field without literal leaves the whole struct without one.
    V::Type_struct* broken = V::Type_struct::get_instance("Broken");
    // One float is enough as the value here, because the struct has a single field.
    const float nan_field = std::nanf("");
    broken->add_field(f.type, "x");
    EXPECT_EQ(take(create_ast_literal_expression(broken, &nan_field, true)), "null");
    // These four types are held by plain pointers so that members and fields can be added
    // directly, which means they are released by hand after their last use.
    broken->release();
    record->release();
    plain->release();
    qualified->release();
}

// Checks the constructors built from arrays of numbers, then the number texts themselves by
// reading them back.
TEST(Graph_compiler_ast, ConstructorsAndNumberTexts)
{
    const float f[2] = {1, 1e-9f};
    // 0.1 keeps its six decimals because "0.100000" reads back to the same double, unlike the
    // third in the literal test.
    const double d[1] = {0.1};
    const int i[2] = {4, -1};
    EXPECT_EQ(take(create_ast_constructor(f, 2, "float2")),
              "CONSTRUCTOR_CALL (SIMPLE_TYPE \"float2\", CALL_ARGUMENTS (SCALAR_LITERAL \"1.000000\", SCALAR_LITERAL \"1e-09\"))");
    EXPECT_EQ(take(create_ast_double_constructor(d, 1, "double")),
              "CONSTRUCTOR_CALL (SIMPLE_TYPE \"double\", CALL_ARGUMENTS (DOUBLE_LITERAL \"0.100000\"))");
    // A null array stands for zeros: the count alone decides how many arguments are written.
    EXPECT_EQ(take(create_ast_half_constructor(nullptr, 1, "half")),
              "CONSTRUCTOR_CALL (SIMPLE_TYPE \"half\", CALL_ARGUMENTS (HALF_LITERAL \"0.000000\"))");
    EXPECT_EQ(take(create_ast_constructor(i, 2, "int2")),
              "CONSTRUCTOR_CALL (SIMPLE_TYPE \"int2\", CALL_ARGUMENTS (INT_LITERAL_DEC \"4\", INT_LITERAL_DEC \"-1\"))");
    // The cast picks the bool overload, which a bare nullptr could not do. A count of zero still
    // leaves an empty CALL_ARGUMENTS node in the tree.
    EXPECT_EQ(take(create_ast_constructor(static_cast<const bool*>(nullptr), 0, "bool")),
              "CONSTRUCTOR_CALL (SIMPLE_TYPE \"bool\", CALL_ARGUMENTS)");

    // Every text reads back to its value, in the C locale's form.
    std::string text;
    // The list mixes values that six decimals would lose, such as 1e-9 and the smallest positive
    // double 5e-324, with large ones and with 0.1, which fits.
    for (double v : {1e-9, 123456789.0, 1e250, -0.0, 5e-324, 0.1}) {
        // Fatal, because the checks below read the text and would mean nothing if no text had been
        // written.
        ASSERT_TRUE(format_float_literal(v, true, text));
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
        // A decimal point or an exponent keeps the text a floating-point number. Without one,
        // 123456789 would read as an integer.
        EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
        EXPECT_EQ(text.find(','), std::string::npos) << text;
    }
    // Infinity and NaN are refused through the return value, so callers must test it before they
    // use the text.
    EXPECT_FALSE(format_float_literal(std::nan(""), false, text));
    EXPECT_FALSE(format_float_literal(-std::numeric_limits<double>::infinity(), true, text));
}

// Covers the assignment builders and the small expression and statement builders that combine with
// them.
TEST(Graph_compiler_ast, AssignmentsParseTheirLeftSide)
{
    // A suffix is read left to right, so its last step becomes the outermost node:
    // "colors[2].weight" on l selects weight from the index 2 of l.colors. Refused are an index
    // that is no number, an unclosed bracket, a name with a wrong character or a leading digit,
    // and an empty name between two periods.
    const struct {
        const char* target;
        const char* suffix;
        const char* left;   // null: refused
    } cases[] = {
        {"result", nullptr, "VARIABLE_ID \"result\""},
        {"result", "[1]", "INDEX_EXPRESSION (VARIABLE_ID \"result\", INT_LITERAL_DEC \"1\")"},
        {"result", "x", "SELECTION_EXPRESSION (VARIABLE_ID \"result\", MEMBER_VARIABLE_ID \"x\")"},
        {"l", "colors[2].weight",
         "SELECTION_EXPRESSION (INDEX_EXPRESSION (SELECTION_EXPRESSION (VARIABLE_ID \"l\", MEMBER_VARIABLE_ID "
         "\"colors\"), INT_LITERAL_DEC \"2\"), MEMBER_VARIABLE_ID \"weight\")"},
        {"l", "[0][1]", "INDEX_EXPRESSION (INDEX_EXPRESSION (VARIABLE_ID \"l\", INT_LITERAL_DEC \"0\"), INT_LITERAL_DEC \"1\")"},
        {"l", "[x]", nullptr},
        {"l", "[1", nullptr},
        {"l", "a-b", nullptr},
        {"l", "1a", nullptr},
        {"l", "a..b", nullptr},
    };
    for (const auto& c : cases) {
        // A null suffix cannot be streamed as a C string, so the trace prints a readable word for
        // it.
        SCOPED_TRACE(c.suffix ? c.suffix : "(null)");
        // A bad suffix makes the whole statement null, not only its left side. Otherwise the left
        // tree is wrapped in an assignment and an expression statement.
        const std::string expected =
            c.left ? std::string("EXPRESSION_STATEMENT (ASSIGNMENT_EXPRESSION \"=\" (") + c.left + ", VARIABLE_ID \"v\"))"
                   : "null";
        EXPECT_EQ(take(create_ast_assignment(c.target, c.suffix, create_ast_variable_reference("v"))), expected);
    }
    // With three strings the operator comes first, followed by the two variable names. The call
    // above, whose third argument is a node, takes the target and its suffix instead.
    EXPECT_EQ(take(create_ast_assignment("+=", "a", "b")),
              "EXPRESSION_STATEMENT (ASSIGNMENT_EXPRESSION \"+=\" (VARIABLE_ID \"a\", VARIABLE_ID \"b\"))");
    EXPECT_EQ(take(create_ast_state_assignment(4, "n", "xyz")),
              "EXPRESSION_STATEMENT (ASSIGNMENT_EXPRESSION \"=\" (STATE_VARIABLE_REFERENCE #4, SELECTION_EXPRESSION "
              "(VARIABLE_ID \"n\", MEMBER_VARIABLE_ID \"xyz\")))");
    EXPECT_EQ(take(create_ast_class_member_assignment("o", "m", "r")),
              "EXPRESSION_STATEMENT (ASSIGNMENT_EXPRESSION \"=\" (SELECTION_EXPRESSION (VARIABLE_ID \"o\", "
              "MEMBER_VARIABLE_ID \"m\"), VARIABLE_ID \"r\"))");
    // The null last argument leaves the conditional with two children and no else part. The null
    // arguments of the call leave out its CALL_ARGUMENTS node.
    EXPECT_EQ(take(create_ast_condition(create_ast_variable_reference("c"), create_ast_function_call("f", nullptr), nullptr)),
              "CONDITIONAL_STATEMENT (VARIABLE_ID \"c\", EXPRESSION_STATEMENT (FUNCTION_CALL \"f\"))");
    // The negation is arithmetic: its node is a unary "-", not a logical not.
    EXPECT_EQ(take(create_ast_or_expression(create_ast_variable_reference("a"), create_ast_negate_expression(
                                                                                 create_ast_variable_reference("b")))),
              "OR_EXPRESSION \"||\" (VARIABLE_ID \"a\", UNARY_EXPRESSION \"-\" (VARIABLE_ID \"b\"))");
    // This builder returns the bare call for use inside an expression, while
    // create_ast_function_call above yields a call already wrapped in a statement.
    EXPECT_EQ(take(create_ast_function_call_expression("f", create_ast_variable_reference("x"))),
              "FUNCTION_CALL \"f\" (CALL_ARGUMENTS (VARIABLE_ID \"x\"))");
}

// Follows a parameter with its value and annotations into a VARIABLE_DECLARATION, for a local and
// for a non-local one.
TEST(Graph_compiler_ast, DeclarationsFromParameters)
{
    using namespace QV::COMPILER;
    const Graph_type_table& types = Graph_type_table::builtins();
    // The name is deliberately no identifier: without an explicit name the declaration has to turn
    // it into "in_color_2_".
    Graph_parameter gain(types.find("float3"), "in.color[2]");
    Graph_value value;
    value.numbers = {1, 0.5, 0};
    gain.set_value(value);
    // An annotation is a struct value. It is written as a call named after the struct, with the
    // fields as arguments in their order.
    auto range = std::make_shared<Graph_type>();
    range->kind = Graph_type_kind::Struct;
    range->name = "range";
    range->fields.push_back({"low", types.find("float")});
    range->fields.push_back({"label", types.find("String")});
    Graph_annotation annotation;
    annotation.type = range;
    Graph_value low, label;
    low.numbers = {0.25};
    label.text = "Gain";
    // The elements run parallel to the fields of the type: the first supplies the number for low,
    // the second the text for label.
    annotation.value.elements = {low, label};
    gain.annotations().push_back(annotation);

    const std::string init = "CONSTRUCTOR_CALL (SIMPLE_TYPE \"float3\", CALL_ARGUMENTS (SCALAR_LITERAL \"1.000000\", "
                             "SCALAR_LITERAL \"0.500000\", " + F0 + "))";
    const std::string block = "ANNOTATION_BLOCK (FUNCTION_CALL \"range\" (CALL_ARGUMENTS (SCALAR_LITERAL \"0.250000\", "
                              "STRING_LITERAL \"Gain\")))";
    // The null arguments fall back to the parameter's own name and value. The initialiser, the
    // annotations and the external name follow in that order under the identifier.
    EXPECT_EQ(take(create_ast_declaration(gain, nullptr, nullptr, nullptr, false, "ext")),
              "VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE \"float3\"), INIT_IDENTIFIER_LIST (INIT_IDENTIFIER "
              "\"in_color_2_\" (" + init + ", " + block + ", EXTERNAL_NAME \"ext\")))");
    // A local takes neither the annotations nor, for a texture, the initialiser.
    EXPECT_EQ(take(create_ast_declaration(gain, "g", nullptr, nullptr, true, nullptr)),
              "VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE \"float3\"), INIT_IDENTIFIER_LIST (INIT_IDENTIFIER "
              "\"g\" (" + init + ")))");
    // The texture does have a value, so the missing initialiser in the declaration below comes
    // from its being a local. The annotation passed in explicitly is still written.
    Graph_parameter map(types.find("texture2D"), "map");
    Graph_value file;
    file.text = "a.png";
    map.set_value(file);
    EXPECT_EQ(take(create_ast_declaration(map, nullptr, nullptr, create_ast_string_annotation("hint", "x", nullptr), true,
                                          nullptr)),
              "VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE \"texture2D\"), INIT_IDENTIFIER_LIST "
              "(INIT_IDENTIFIER \"map\" (ANNOTATION_BLOCK (FUNCTION_CALL \"hint\" (CALL_ARGUMENTS (STRING_LITERAL "
              "\"x\"))))))");
    Graph_parameter maps(Graph_type_table::make_array(types.find("texture2D"), 2), "maps");
    Graph_value files;
    // Only the first element gets a text. The second stays empty and appears as an empty string,
    // so the array keeps its two elements.
    files.elements.resize(2);
    files.elements[0].text = "a.png";
    maps.set_value(files);
    EXPECT_EQ(take(create_ast_declaration(maps, nullptr, nullptr, nullptr, false, nullptr)),
              "VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE \"texture2D\"), INIT_IDENTIFIER_LIST "
              "(INIT_IDENTIFIER \"maps\" (ARRAY_LITERAL (STRING_LITERAL \"a.png\", STRING_LITERAL \"\"), "
              "ARRAY_DIMENSION (INT_LITERAL_DEC \"2\"))))");
    // A value of the wrong shape gives no initialiser rather than a wrong one.
    Graph_value short_value;
    // One number cannot fill a float3. The value passed in replaces the parameter's own, and there
    // is no falling back to the valid one that gain holds.
    short_value.numbers = {1};
    EXPECT_EQ(take(create_ast_declaration(gain, "g", &short_value, nullptr, true, nullptr)),
              "VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE \"float3\"), INIT_IDENTIFIER_LIST (INIT_IDENTIFIER "
              "\"g\"))");
    // The period and both brackets each become an underscore, so the length of the name does not
    // change.
    EXPECT_EQ(make_legal_variable_name("in.color[2]"), "in_color_2_");
    // A leading digit is left as it is, since only characters are replaced and nothing is put in
    // front.
    EXPECT_EQ(make_legal_variable_name("2x"), "2x");
}

// Checks whole class trees and the helpers that look into or change a tree after it has been
// built.
TEST(Graph_compiler_ast, ShadersAndMethods)
{
    // The tree is printed with shape at first, because the block lookups below still need it
    // alive.
    St_node* full = create_ast_shader_declaration("Flat");
    EXPECT_EQ(shape(full), "CLASS_DECLARATION \"shader\" (IDENTIFIER \"Flat\", CLASS_BLOCK_LIST (CLASS_BLOCK \"input\", "
                           "CLASS_BLOCK \"output\", CLASS_BLOCK \"member\"))");
    EXPECT_EQ(shape(get_ast_parameter_block(full, "output")), "CLASS_BLOCK \"output\"");
    // Blocks are found by exact, case-sensitive name, and an unknown name gives null.
    EXPECT_EQ(get_ast_parameter_block(full, "Output"), nullptr);
    // Called for its file name check and the deletion, and the text is dropped.
    take(full);

    St_node* body = nullptr;
    // The third argument receives the body block of the generated main method, so statements can
    // be added after the class has been built. This form makes only the member block.
    St_node* brdf = create_ast_shader_declaration("Lambert", "brdf", &body);
    // Fatal, since the next line adds a child through this pointer.
    ASSERT_TRUE(body);
    // The body is part of the class tree, so the added statement is printed and deleted together
    // with it.
    body->add_child(create_ast_assignment("a", "b"));
    EXPECT_EQ(take(brdf), "CLASS_DECLARATION \"brdf\" (IDENTIFIER \"Lambert\", CLASS_BLOCK_LIST (CLASS_BLOCK \"member\" "
                          "(FUNCTION_DEFINITION (FUNCTION_DECLARATION (SIMPLE_TYPE \"void\", FUNCTION_DECLARATOR "
                          "(IDENTIFIER \"main\")), BLOCK (EXPRESSION_STATEMENT (ASSIGNMENT_EXPRESSION \"=\" (VARIABLE_ID "
                          "\"a\", VARIABLE_ID \"b\")))))))");

    St_node* ctor = create_ast_ctor_dtor_definition("Noise", true, true, create_ast_function_call("f", nullptr));
    EXPECT_EQ(shape(ctor), "CONSTRUCTOR_DEFINITION (CONSTRUCTOR_DECLARATION \"const\" (FUNCTION_DECLARATOR (IDENTIFIER "
                           "\"Noise\")), EXPRESSION_STATEMENT (FUNCTION_CALL \"f\"))");
    // The node is changed in place and ctor stays valid. The constructor becomes an ordinary
    // method: it gains a void return type and loses its "const", while its statement is kept.
    modify_ast_rename_method(ctor, "Noise_ctor");
    EXPECT_EQ(take(ctor), "FUNCTION_DEFINITION (FUNCTION_DECLARATION \"\" (SIMPLE_TYPE \"void\", FUNCTION_DECLARATOR "
                          "(IDENTIFIER \"Noise_ctor\")), EXPRESSION_STATEMENT (FUNCTION_CALL \"f\"))");

    Type_ref f(V::Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    St_node* method = create_ast_function_definition("weight", f.type);
    modify_ast_rename_method(method, "weight_1");
    // Copied after the renaming, so the copy carries the new name too. The original is deleted
    // first below, and the copy must still print in full, which shows that the two share no nodes.
    St_node* copy = create_ast_function_definition(method);
    EXPECT_EQ(take(method), "FUNCTION_DEFINITION (FUNCTION_DECLARATION (SIMPLE_TYPE \"float\", FUNCTION_DECLARATOR "
                            "(IDENTIFIER \"weight_1\"), PARAMETER_LIST), BLOCK)");
    EXPECT_EQ(take(copy), "FUNCTION_DEFINITION (FUNCTION_DECLARATION (SIMPLE_TYPE \"float\", FUNCTION_DECLARATOR "
                          "(IDENTIFIER \"weight_1\"), PARAMETER_LIST), BLOCK)");
    Type_ref sized(V::Type_array::get_instance(f.type, 3));
    // An array type is split up: the element type comes first, then its length as an
    // ARRAY_DIMENSION, then the mode.
    EXPECT_EQ(take(create_ast_function_parameter_declaration(sized.type, "w", "inout")),
              "PARAMETER_DECLARATION \"w\" (SIMPLE_TYPE \"float\", ARRAY_DIMENSION (INT_LITERAL_DEC \"3\"), "
              "PARAMETER_MODE \"inout\")");
    // A type that is no array has no dimension to write, so the result is null.
    EXPECT_EQ(create_ast_array_specifier(static_cast<const IType*>(f.type)), nullptr);
}

} // namespace
