/*
 * Checks the syntax tree of standard library declarations that Mod_compiler builds, by printing
 * each top-level declaration as a one-line signature and comparing texts, positions and counts.
 * The Stdlib_test fixture builds the tree and its signature list once, and its tests only read
 * them, so they can run in any order. The builder tests call single generators of Mod_compiler on
 * small lists of their own. The last test starts the whole compiler and checks that the translated
 * standard unit holds as many global declarations as the tree has children, 3226.
 */
#include "compiler/driver/mod_compiler.h"

#include "base/log/log.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using QV::COMPILER::Mod_compiler;
using QV::SYNTAX_TREE::St_node;
using QV::SYNTAX_TREE::text_of;
typedef QV::VSDK::ISyntax_tree Ist;

// Frees the node together with everything below it, so a Tree must hold a root and never a node
// that still hangs in another tree.
struct Tree_deleter {
    void operator()(St_node* node) const { node->delete_tree(); }
};
typedef std::unique_ptr<St_node, Tree_deleter> Tree;

// "R name(T p, out T q)" for a function, "T name" or "T name[]" for a variable.
std::string signature(const St_node* declaration)
{
    // A variable's type is the first child of its specifiers and its name the first identifier of
    // the list. A child under that identifier marks an array and prints as "[]" whatever it holds,
    // so a declared size does not show in the signature.
    if (declaration->get_node_type() == Ist::VARIABLE_DECLARATION) {
        const St_node* identifier =
            declaration->get_child(Ist::INIT_IDENTIFIER_LIST)->get_first_child();
        return text_of(declaration->get_child(Ist::VARIABLE_SPECIFIERS)->get_first_child()) + " " +
               text_of(identifier) + (identifier->get_first_child() ? "[]" : "");
    }
    // The function's name sits one level down, as the first child of the declarator, while the
    // return type is a direct child of the declaration.
    std::string result = text_of(declaration->get_child(Ist::SIMPLE_TYPE)) + " " +
                         text_of(declaration->get_child(Ist::FUNCTION_DECLARATOR)->get_first_child()) +
                         "(";
    // A function without parameters has no list node at all, so the loop starts from null and the
    // result is "()", as in "Trace_options Trace_options()".
    const St_node* parameters = declaration->get_child(Ist::PARAMETER_LIST);
    bool first = true;
    for (const St_node* p = parameters ? parameters->get_first_child() : nullptr; p;
         p = p->get_sibling()) {
        if (!first)
            result += ", ";
        first = false;
        // A plain "in" parameter has no mode node, so only "out" and "inout" turn up in the text:
        // "half2 modf(half2 x, out half2 i)". The parameter's name is the text of its own node,
        // while its type is a child.
        if (const St_node* mode = p->get_child(Ist::PARAMETER_MODE))
            result += text_of(mode) + " ";
        result += text_of(p->get_child(Ist::SIMPLE_TYPE)) + " " + text_of(p);
    }
    return result + ")";
}

// Takes the direct children in tree order, so an index into the result is the position of the
// declaration in the library. The block test relies on that.
std::vector<std::string> signatures(const St_node* root)
{
    std::vector<std::string> all;
    for (const St_node* child = root->get_first_child(); child; child = child->get_sibling())
        all.push_back(signature(child));
    return all;
}

class Stdlib_test : public ::testing::Test {
protected:
    // The tree has thousands of nodes, so it is built once for the suite. Tests share the pointer
    // and must not change the tree.
    static void SetUpTestSuite()
    {
        tree = Mod_compiler::create_stdlib_declarations();
        all = new std::vector<std::string>(signatures(tree));
    }
    static void TearDownTestSuite()
    {
        // The signatures are strings of their own and do not point into the tree, so the two can
        // be freed in either order.
        tree->delete_tree();
        delete all;
    }
    static St_node* tree;
    static std::vector<std::string>* all;
};
St_node* Stdlib_test::tree = nullptr;
std::vector<std::string>* Stdlib_test::all = nullptr;

TEST_F(Stdlib_test, BlocksComeInOrderWithTheirCounts)
{
    // Must be an ASSERT, because the lookups below index up to 3225 without a bounds check.
    ASSERT_EQ(all->size(), 3226u);
    // The first declaration of each block, at the sum of the counts before it.
    struct Case {
        size_t index;
        const char* declaration;
    };
    // Each entry is looked up by index, so the order of the rows does not matter (1439 stands
    // before 1408). One declaration added to the first block would move "bool operator<(int x, int
    // y)" from 156 to 157, and every later index by one as well. Functions fill 0 to 3144 and the
    // 81 variables follow from 3145.
    const Case cases[] = {
        {0, "bool operator==(bool x, bool y)"},
        {156, "bool operator<(int x, int y)"},
        {320, "bool2 operator!(bool2 x)"},
        {354, "int2 operator%(int2 x, int2 y)"},
        {371, "int2 operator++(inout int2 n)"},
        {435, "bool2 operator=(out bool2 x, bool2 y)"},
        {497, "half2x2 operator*(half2x2 x, half2x2 y)"},
        {731, "int2 operator+(int2 x, int2 y)"},
        {891, "half2x2 operator+(half2x2 x, half2x2 y)"},
        {1134, "int2 operator+=(inout int2 x, int2 y)"},
        {1246, "half2x2 operator+=(inout half2x2 x, half2x2 y)"},
        {1439, "double operator-(double x)"},
        {1408, "int2 operator+(int2 x)"},
        {1440, "bool bool(bool x)"},
        {1473, "bool2 bool2(bool x)"},
        {1618, "half2x2 half2x2(half p_0, half p_1, half p_2, half p_3)"},
        {1807, "Spectrum Spectrum(Spectrum x)"},
        {1851, "texture1D texture1D(texture1D x)"},
        {2234, "TextureCUBE_sampler_color operator=(out TextureCUBE_sampler_color x, "
               "TextureCUBE_sampler_color y)"},
        {2235, "Ray Ray(Ray r)"},
        {2338, "bool all(bool2 x)"},
        {3144, "Spectrum ddy(Spectrum a)"},
        {3145, "float3 position"},
        {3152, "float4 texture_coordinate[]"},
        {3225, "Color volume_input"},
    };
    for (const Case& c : cases)
        EXPECT_EQ((*all)[c.index], c.declaration) << c.index;
}

TEST_F(Stdlib_test, TellingDeclarationsExistAndOthersDoNot)
{
    // Lookups compare the whole text, so parameter names, modes and spacing must match what
    // signature() prints. The set also drops duplicates, which is why the count at the end of this
    // test goes to the vector.
    const std::set<std::string> present(all->begin(), all->end());
    const char* declared[] = {
        "bool3 operator==(float x, float3 y)",
        "bool operator!=(double4x4 x, double4x4 y)",
        "bool2 operator<(int2 x, int y)",
        "bool operator>=(String x, String y)",
        "bool4 operator^^(bool4 x, bool y)",
        "int operator%=(inout int x, int y)",
        "float3 operator--(inout float3 n, int dummy)",
        "half2 operator=(out half2 x, half y)",
        "float2x4 operator*(float2x3 x, float3x4 y)",
        "float3 operator*(float3x4 x, float4 y)",
        "float4 operator*(float3 x, float3x4 y)",
        "double3 operator*=(inout double3 x, double3x3 y)",
        "half4x2 operator*(half x, half4x2 y)",
        "int4 operator/(int x, int4 y)",
        "double3x2 operator-(double3x2 x, double y)",
        "float operator+=(inout float x, float y)",
        "half2x4 operator/=(inout half2x4 x, half y)",
        "double2x3 double2x3(float2x3 m)",
        "float3x3 float3x3(float4x4 m)",
        "bool2 bool2(double2 x)",
        "double2 double2(bool2 x)",
        "float4 float4(Spectrum x)",
        "Trace_options Trace_options()",
        "String String(float4x4 x)",
        "String String(Ray x)",
        "Color operator/=(inout Color x, Spectrum y)",
        "texture1D texture1D()",
        "Texture1D_sampler_half Texture1D_sampler_half(texture1D texture, float blur, String filter)",
        "Texture2D_sampler_float3 Texture2D_sampler_float3(texture2D texture, float blur)",
        ("TextureCUBE_sampler_spectrum TextureCUBE_sampler_spectrum(textureCUBE texture, float3 "
         "blur, String filter)"),
        "half2 modf(half2 x, out half2 i)",
        "void sincos(Spectrum x, out Spectrum s, out Spectrum c)",
        "float2 clamp(float2 x, float min, float2 max)",
        "int4 clamp(int4 x, int min, int max)",
        "Spectrum lerp(Spectrum a, Spectrum b, half x)",
        "bool3 is_finite(double3 x)",
        "int3 pow(int3 a, int b)",
        "half3x4 transpose(half4x3 tm)",
        "double length(double x)",
        "int dot(int x, int y)",
        "double4 faceforward(double4 n, double4 i, double4 ng)",
        "half3 refract(half3 i, half3 n, half eta)",
        "Color texcube(textureCUBE tex, half3 coord, half3 coord_dx, half3 coord_dy)",
        "float3x3 tangent_space[]",
    };
    for (const char* d : declared)
        EXPECT_TRUE(present.count(d)) << d;
    // Near misses of declarations that do exist: double2x3 can be made from float2x3 but not the
    // other way round, and float3x3 from float4x4 but not the reverse. An entry here has to be
    // spelled exactly as signature() would print it, since a misspelt one is absent too and proves
    // nothing.
    const char* absent[] = {
        "int2 operator+(int2 x, float2 y)",
        "half2 operator+(half2 x, float y)",
        "float2x3 float2x3(double2x3 m)",
        "float4x4 float4x4(float3x3 m)",
        "String String(Color x)",
        "float operator%(float x, float y)",
        "bool operator++(inout bool n)",
        "int2 sqrt(int2 x)",
        "Texture1D_sampler_float Texture1D_sampler_float(texture2D texture)",
        "bool operator==(Texture2D_sampler_float x, Texture2D_sampler_float y)",
        "Ray Ray()",
    };
    for (const char* d : absent)
        EXPECT_FALSE(present.count(d)) << d;
    EXPECT_EQ(std::count(all->begin(), all->end(),
                         "float3x3 operator*(float3x3 x, float3x3 y)"),
              1);
}

TEST_F(Stdlib_test, ShapesOfTheTree)
{
    EXPECT_STREQ(tree->get_file(), "standard");
    EXPECT_EQ(tree->get_node_type(), Ist::DECLARATION_LIST);
    // Every other node carries the library's file name and no line.
    size_t nodes = 0;
    // Walks the tree with an explicit stack. The visiting order is of no importance, as each node
    // is checked by itself. The root is counted too, so it is one of the 28340.
    std::vector<const St_node*> pending(1, tree);
    std::set<std::string> functions;
    while (!pending.empty()) {
        const St_node* node = pending.back();
        pending.pop_back();
        ++nodes;
        if (node != tree) {
            EXPECT_STREQ(node->get_file(), "stdlib.kvd");
            EXPECT_EQ(node->get_line(), -1);
        }
        for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
            pending.push_back(child);
    }
    EXPECT_EQ(nodes, 28340u);
    // No two functions share name and parameter types.
    size_t function_count = 0;
    for (const St_node* child = tree->get_first_child(); child; child = child->get_sibling()) {
        if (child->get_node_type() != Ist::FUNCTION_DECLARATION)
            continue;
        ++function_count;
        // The key is the name followed by the parameter types, for instance
        // "clamp,float2,float,float2". Return type, modes and parameter names are left out, so two
        // functions that differ only in those collide here and fail.
        std::string key = text_of(child->get_child(Ist::FUNCTION_DECLARATOR)->get_first_child());
        const St_node* parameters = child->get_child(Ist::PARAMETER_LIST);
        for (const St_node* p = parameters ? parameters->get_first_child() : nullptr; p;
             p = p->get_sibling())
            key += "," + text_of(p->get_child(Ist::SIMPLE_TYPE));
        EXPECT_TRUE(functions.insert(key).second) << key;
        // Return type and declarator are always there and the parameter list is the optional third
        // child. A body or any other extra child would break the count.
        EXPECT_EQ(child->get_child_count(), parameters ? 3 : 2);
    }
    // Equals the index of the first variable, "float3 position", in the block test, so both
    // numbers change together when functions are added.
    EXPECT_EQ(function_count, 3145u);
}

TEST(Stdlib_builders, ParametersAndGenerators)
{
    struct Case {
        const char* mode;
        int children;
    };
    // Only the exact text "in" leaves the mode node out. A different case, a trailing blank or an
    // empty mode is kept as it was given, as the second child.
    const Case cases[] = {{"in", 1}, {"out", 2}, {"inout", 2}, {"In", 2}, {"in ", 2}, {"", 2}};
    for (const Case& c : cases) {
        Tree parameter(Mod_compiler::make_parameter("float", "x", c.mode));
        EXPECT_EQ(parameter->get_child_count(), c.children) << "'" << c.mode << "'";
        if (c.children == 2) {
            EXPECT_EQ(text_of(parameter->get_child(1)), c.mode);
        }
    }
    Tree list(new St_node(Ist::DECLARATION_LIST, "t"));
    // When the operand type is the scalar type itself, the mixed forms would repeat the plain one,
    // so a single declaration comes out.
    Mod_compiler::make_binary_operator_declarations({"int"}, "operator+", "int", list.get());
    EXPECT_EQ(signatures(list.get()), std::vector<std::string>{"int operator+(int x, int y)"});
    Tree vectors(new St_node(Ist::DECLARATION_LIST, "t"));
    Mod_compiler::make_binary_operator_declarations({"int2"}, "operator+", "int", vectors.get());
    // Both calls append to the same list, so the result shows them one after the other. The binary
    // operator gives three forms for int2, the assignment only two: its left side is written to
    // and so is never the scalar.
    Mod_compiler::make_assignment_operator_declarations({"int2"}, "operator+=", "int",
                                                        vectors.get());
    EXPECT_EQ(signatures(vectors.get()),
              (std::vector<std::string>{"int2 operator+(int2 x, int2 y)",
                                        "int2 operator+(int x, int2 y)",
                                        "int2 operator+(int2 x, int y)",
                                        "int2 operator+=(inout int2 x, int2 y)",
                                        "int2 operator+=(inout int2 x, int y)"}));
    // Each row holds the two size arguments and the number of constructors expected for them.
    const int matrix_counts[][3] = {{2, 2, 36}, {4, 4, 12}};
    for (const auto& m : matrix_counts) {
        Tree matrices(new St_node(Ist::DECLARATION_LIST, "t"));
        Mod_compiler::add_matrix_constructors(matrices.get(), m[0], m[1]);
        EXPECT_EQ(matrices->get_child_count(), m[2]);
    }
    // Indexed by the vector size itself, so the first two slots are fillers that the loop from 2
    // to 4 never reads.
    const int vector_counts[] = {0, 0, 35, 45, 65};
    for (int n = 2; n <= 4; ++n) {
        Tree constructors(new St_node(Ist::DECLARATION_LIST, "t"));
        Mod_compiler::add_vector_constructors(constructors.get(), n);
        EXPECT_EQ(constructors->get_child_count(), vector_counts[n]);
    }
}

TEST(Stdlib_unit, TheCompilerKeepsTheTranslatedStandardUnit)
{
    // Logging is started before the compiler and stopped after it. The null check that follows
    // needs every earlier test in the process to have shut the compiler down again.
    ASSERT_TRUE(QV::LOG::Vsdk_log::init());
    EXPECT_EQ(Mod_compiler::get_std_cunit(), nullptr);
    ASSERT_TRUE(Mod_compiler::init());
    // The pointer is borrowed: the test does not release it, and after exit() the getter returns
    // null.
    QV::SYNTAX_TREE::Compilation_unit* standard = Mod_compiler::get_std_cunit();
    ASSERT_NE(standard, nullptr);
    EXPECT_TRUE(standard->get_errors().empty());
    EXPECT_EQ(standard->m_global_declarations.get_count(), 3226);
    EXPECT_EQ(standard->get_import_count(), 0);
    // Code that reaches the compiler through its services must get the very same unit, hence the
    // comparison of pointers. It has to happen before exit().
    EXPECT_EQ(QV::SYNTAX_TREE::Compiler_call(QV::COMPILER::mod_compiler->get_compiler_services())
                  .get_std_cunit(),
              standard);
    Mod_compiler::exit();
    EXPECT_EQ(Mod_compiler::get_std_cunit(), nullptr);
    QV::LOG::Vsdk_log::exit();
}

} // namespace
