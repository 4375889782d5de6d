// Every operator and intrinsic function of the language's standard library, for every type
// list it is declared over, in one shader: its "Swrc" code must build with g++ against the
// runtime header without a diagnostic, and the plug-in must run.
#include "compiler/back_cpp/testing/swrc_test_support.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_SWRC::TESTING::Build;
typedef std::vector<std::string> Names;

// A type of the library and how the test makes and reads one of its values.
struct Type {
    // The spelling pasted into declarations and constructor calls, such as half2x4; value() and
    // read() also test it to recognise Spectrum.
    std::string name;
    std::string base; // the scalar type of its components; "Spectrum" for Spectrum
    // A 1 means a scalar. The 0 of a matrix sends value() to rows times columns and read() to the
    // corner element.
    int size;         // components; 0 for a matrix
    // Set for matrices; both stay 0 in every other type built here.
    int rows, columns;
};

Type scalar(const std::string& base) { return {base, base, 1, 0, 0}; }
Type vector(const std::string& base, int n) { return {base + std::to_string(n), base, n, 0, 0}; }
Type matrix(const std::string& base, int r, int c)
{
    return {base + std::to_string(r) + "x" + std::to_string(c), base, 0, r, c};
}
// value() and read() test the name before the size, so a Spectrum is made from a single number and
// read through float3, not component by component.
const Type SPECTRUM = {"Spectrum", "Spectrum", 3, 0, 0};

std::vector<Type> v_of(const std::string& base) { return {vector(base, 2), vector(base, 3), vector(base, 4)}; }
// The three vector sizes and then the scalar, so loops over this list test t.size > 1 before they
// mix a type with its own scalar.
std::vector<Type> f_of(const std::string& base)
{
    std::vector<Type> types = v_of(base);
    types.push_back(scalar(base));
    return types;
}
// Nine shapes for each base, from 2x2 to 4x4, with the rows in the outer loop.
std::vector<Type> m_of(const std::string& base)
{
    std::vector<Type> types;
    for (int r = 2; r <= 4; ++r)
        for (int c = 2; c <= 4; ++c)
            types.push_back(matrix(base, r, c));
    return types;
}
std::vector<Type> joined(std::initializer_list<std::vector<Type>> lists)
{
    std::vector<Type> all;
    for (const auto& list : lists)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}
// Four bases in four sizes give 16 types. nums() adds Spectrum for 17, and vals() adds the four
// bool types as well for 21.
std::vector<Type> num() { return joined({f_of("int"), f_of("half"), f_of("float"), f_of("double")}); }
std::vector<Type> nums() { return joined({num(), {SPECTRUM}}); }
std::vector<Type> vals() { return joined({f_of("bool"), num(), {SPECTRUM}}); }
// No int here: these 13 types are the ones for functions such as sin or lerp that are tried on
// fractional values.
std::vector<Type> real() { return joined({f_of("half"), f_of("float"), f_of("double"), {SPECTRUM}}); }
std::vector<Type> mat() { return joined({m_of("half"), m_of("float"), m_of("double")}); }

// A value of the scalar type `base`, never zero, so that quotients and logarithms stay finite.
std::string scalar_value(const std::string& base, const char* number)
{
    // The number is ignored for bool; every bool operand is true.
    if (base == "bool")
        return "true";
    // A fraction such as 0.5 has no whole part but zero, which would make b a zero divisor. The
    // first character picks a whole number instead, so "0.5", "0.25" and "0.75" all become int(3).
    if (base == "int")
        return "int(" + std::string(number[0] == '0' ? "3" : "2") + ")";
    return base + "(" + number + ")";
}

// Builds a constructor call with the same number in every component: float2 with "0.25" gives
// "float2(float(0.25), float(0.25))".
std::string value(const Type& t, const char* number = "0.5")
{
    if (t.name == "Spectrum")
        return "Spectrum(" + std::string(number) + ")";
    if (t.size == 1)
        return scalar_value(t.base, number);
    std::string text = t.name + "(";
    // Matrices are filled element by element, so a 2x3 matrix takes six arguments.
    const int count = t.size ? t.size : t.rows * t.columns;
    for (int i = 0; i < count; ++i)
        text += (i ? ", " : "") + scalar_value(t.base, number);
    return text + ")";
}

// A float read from a value of type t, added to the shader's sum.
std::string read(const Type& t, const std::string& v)
{
    if (t.name == "String")
        return "(" + v + " == \"\" ? 1.0 : 0.0)";
    if (t.name == "Spectrum")
        return "float3(" + v + ").x";
    if (t.size == 0)
        return "float(" + v + "[0][0])";
    // One component is enough to make the value part of the sum that main() writes out. It also
    // means a wrong y, z or w would not show in the result.
    const std::string first = t.size == 1 ? v : v + ".x";
    if (t.base == "bool")
        return "(" + first + " ? 1.0 : 0.0)";
    return "float(" + first + ")";
}

// The per-component tests answer in the shape of their operand: float3 gives bool3, and a scalar
// gives a plain bool.
Type bools_of(const Type& t) { return t.size == 1 ? scalar("bool") : vector("bool", t.size); }

// Collects one statement block for each tried overload and wraps them all in a single shader. The
// add_ functions fill it, and text() is taken once they are done.
class Library_shader {
public:
    // One statement block: declares a and b (and c) of the types given, runs `body`, which
    // leaves a value of type `result` in r, and adds r to the sum.
    void call(const Type& result, const std::string& expression, const std::vector<Type>& operands)
    {
        // The braces give each block its own scope, so a, b, c and r can be declared again with
        // other types in the next one.
        std::string block = "  {";
        // Three names set the limit of three operands; a fourth would read past the end of both
        // arrays.
        const char* names[] = {"a", "b", "c"};
        // These values suit all the functions tried: 0.5 lies within the range of acos and asin, b
        // is not zero, clamp gets 0.25 as its lower and 0.75 as its upper bound, and the two edges
        // of smoothstep differ.
        const char* numbers[] = {"0.5", "0.25", "0.75"};
        for (size_t i = 0; i < operands.size(); ++i)
            block += " " + operands[i].name + " " + names[i] + " = " + value(operands[i], numbers[i]) + ";";
        // For abs on float2 the whole block reads "{ float2 a = float2(float(0.5), float(0.5));
        // float2 r = abs(a); sum += float(r.x); }". Declaring r with the expected type also makes
        // the compiler check that the result fits it.
        block += " " + result.name + " r = " + expression + "; sum += " + read(result, "r") + "; }\n";
        m_body += block;
    }
    // A statement that changes a (of type t): a op= b and so on; a is added to the sum.
    void update(const Type& t, const std::string& statement, const std::vector<Type>& operands)
    {
        std::string block = "  {";
        const char* names[] = {"a", "b", "c"};
        const char* numbers[] = {"0.5", "0.25", "0.75"};
        for (size_t i = 0; i < operands.size(); ++i)
            block += " " + operands[i].name + " " + names[i] + " = " + value(operands[i], numbers[i]) + ";";
        // There is no r here, because the statement leaves its result in a. So t must be the type
        // of the first operand, or read() would pick the wrong way to access it.
        block += " " + statement + "; sum += " + read(t, "a") + "; }\n";
        m_body += block;
    }
    // For operands that value() cannot spell. The text must declare its own variables and add to
    // sum itself.
    void raw(const std::string& block) { m_body += "  {" + block + "}\n"; }
    std::string text() const
    {
        // The texture names must match those in the lookup table of add_functions. The sum goes
        // into the first component of the output, which is the one the test examines.
        return "shader Library {\n"
               "  input: texture1D t1; texture2D t2; texture3D t3; textureCUBE tc;\n"
               "  output: Color result;\n"
               "  void main() { float sum = 0.0;\n" +
               m_body + "  result = Color(sum, 0.0, 0.0, 1.0); } };\n";
    }

private:
    std::string m_body;
};

// The intrinsic functions, family by family.
void add_functions(Library_shader& s)
{
    // Both functions fold their operand into one bool, whatever its size.
    for (const Type& t : vals()) {
        s.call(scalar("bool"), "all(a)", {t});
        s.call(scalar("bool"), "any(a)", {t});
    }
    for (const Type& t : nums()) {
        s.call(t, "abs(a)", {t});
        s.call(t, "max(a, b)", {t, t});
        s.call(t, "min(a, b)", {t, t});
        s.call(t, "sign(a)", {t});
        s.call(t, "clamp(a, b, c)", {t, t, t});
        s.call(t, "pow(a, b)", {t, t});
    }
    // Each of these is finite at 0.5: the logarithms and roots get a positive number, and rsqrt
    // gives about 1.41.
    const Names unary = {"acos", "asin", "atan", "ceil", "cos", "degrees", "exp", "exp2", "floor", "frac",
                         "log", "log2", "log10", "radians", "round", "rsqrt", "saturate", "sin", "sqrt", "tan",
                         "ddx", "ddy"};
    for (const Type& t : real()) {
        // 22 names over 13 types make 286 blocks.
        for (const std::string& f : unary)
            s.call(t, f + "(a)", {t});
        s.call(t, "atan2(a, b)", {t, t});
        s.call(t, "step(a, b)", {t, t});
        s.call(t, "fmod(a, b)", {t, t});
        s.call(t, "lerp(a, b, c)", {t, t, t});
        s.call(t, "smoothstep(a, b, c)", {t, t, t});
        // modf and sincos hand back values through their arguments, so they need extra locals,
        // named so as not to clash with a. For modf the sum of whole part and fraction gives the
        // 0.5 back.
        s.update(t, t.name + " w; " + t.name + " f = modf(a, w); a = f + w", {t});
        s.update(t, t.name + " u; " + t.name + " v; sincos(a, u, v); a = u + v", {t});
    }
    std::vector<std::pair<Type, Type>> mixed; // (vector or Spectrum, scalar of its base)
    for (const char* base : {"float", "double", "half"}) {
        for (const Type& t : v_of(base))
            mixed.push_back({t, scalar(base)});
        // Spectrum names itself as its base, so it cannot find a scalar partner through t.base and
        // is paired by hand with each of the three.
        mixed.push_back({SPECTRUM, scalar(base)});
    }
    for (const auto& m : mixed) {
        const Type& t = m.first;
        const Type& b = m.second;
        // Three mixed forms of clamp: a scalar upper bound, a scalar lower bound, and both scalar.
        s.call(t, "clamp(a, b, c)", {t, t, b});
        s.call(t, "clamp(a, b, c)", {t, b, t});
        s.call(t, "clamp(a, b, c)", {t, b, b});
        s.call(t, "fmod(a, b)", {t, b});
        s.call(t, "lerp(a, b, c)", {t, t, b});
        s.call(t, "smoothstep(a, b, c)", {t, t, b});
        s.call(t, "pow(a, b)", {t, b});
    }
    // Of the mixed forms, int vectors are tried with clamp and pow alone.
    for (const Type& t : v_of("int")) {
        s.call(t, "clamp(a, b, c)", {t, t, scalar("int")});
        s.call(t, "clamp(a, b, c)", {t, scalar("int"), t});
        s.call(t, "clamp(a, b, c)", {t, scalar("int"), scalar("int")});
        s.call(t, "pow(a, b)", {t, scalar("int")});
    }
    // Four spellings over 12 types; the result type is the matching bool type, not t.
    for (const char* base : {"float", "double", "half"})
        for (const Type& t : f_of(base))
            for (const char* f : {"isnan", "is_nan", "isfinite", "is_finite"})
                s.call(bools_of(t), std::string(f) + "(a)", {t});
    // Rows and columns change places in the result, so half2x3 must come back as half3x2.
    for (const Type& t : mat())
        s.call(matrix(t.base, t.columns, t.rows), "transpose(a)", {t});
    // These three functions are tried with three components only, and the last operand of refract
    // is a scalar.
    for (const char* base : {"float", "double", "half"}) {
        const Type t3 = vector(base, 3);
        s.call(t3, "cross(a, b)", {t3, t3});
        s.call(t3, "reflect(a, b)", {t3, t3});
        s.call(t3, "refract(a, b, c)", {t3, t3, scalar(base)});
        // The scalar counts as a vector of one component here. Whatever the operand's size, the
        // result is a single scalar.
        for (const Type& t : f_of(base)) {
            s.call(scalar(base), "distance(a, b)", {t, t});
            s.call(scalar(base), "length(a)", {t});
            s.call(scalar(base), "dot(a, b)", {t, t});
        }
        for (const Type& t : v_of(base)) {
            s.call(t, "faceforward(a, b, c)", {t, t, t});
            s.call(t, "normalize(a)", {t});
        }
    }
    // Kept apart from the loop above because the result stays an int: for int4 it is 4 * 3 * 3 =
    // 36.
    for (const Type& t : f_of("int"))
        s.call(scalar("int"), "dot(a, b)", {t, t});
    // One texture function in its two spellings, the shader input it reads, and the number of
    // components in its coordinate.
    struct Lookup {
        const char* upper;
        const char* lower;
        const char* texture;
        int size;
    };
    // The cube map takes a three-component coordinate, like the 3D texture.
    const Lookup lookups[] = {{"tex1D", "tex1d", "t1", 1}, {"tex2D", "tex2d", "t2", 2}, {"tex3D", "tex3d", "t3", 3},
                              {"texCUBE", "texcube", "tc", 3}};
    // Color is described as four floats, so value() writes Color with four float arguments and
    // read() takes its x.
    const Type colour = {"Color", "float", 4, 0, 0};
    for (const Lookup& l : lookups)
        for (const char* name : {l.upper, l.lower})
            for (const char* base : {"float", "double", "half"}) {
                // A coordinate of one component has to be the plain scalar, since the type lists
                // hold no vector of size 1.
                const Type c = l.size == 1 ? scalar(base) : vector(base, l.size);
                s.call(colour, std::string(name) + "(" + l.texture + ", a)", {c});
                // In the longer form, b and c have the same type as the coordinate.
                s.call(colour, std::string(name) + "(" + l.texture + ", a, b, c)", {c, c, c});
            }
}

// The operators on scalars, vectors and matrices.
void add_operators(Library_shader& s)
{
    for (const char* op : {"==", "!="}) {
        for (const char* base : {"bool", "int", "half", "float", "double"})
            s.call(scalar("bool"), std::string("a ") + op + " b", {scalar(base), scalar(base)});
        for (int n = 2; n <= 4; ++n)
            for (const char* base : {"bool", "int", "float", "half", "double"}) {
                const Type t = vector(base, n);
                // Vectors compare component by component and give a bool vector, while the
                // matrices below give one bool for the whole.
                s.call(vector("bool", n), std::string("a ") + op + " b", {t, t});
                s.call(vector("bool", n), std::string("a ") + op + " b", {scalar(base), t});
                s.call(vector("bool", n), std::string("a ") + op + " b", {t, scalar(base)});
            }
        for (const Type& m : mat())
            s.call(scalar("bool"), std::string("a ") + op + " b", {m, m});
        // "x" and "y" differ, so == adds nothing to the sum and != adds 1.
        s.raw(" String a = \"x\"; String b = \"y\"; if (a " + std::string(op) + " b) sum += 1.0; ");
    }
    for (const char* op : {"<", "<=", ">", ">="}) {
        // Ordering is tried without bool and without matrices, unlike == and != above.
        for (const char* base : {"int", "float", "half", "double"})
            s.call(scalar("bool"), std::string("a ") + op + " b", {scalar(base), scalar(base)});
        for (int n = 2; n <= 4; ++n)
            for (const char* base : {"int", "half", "float", "double"}) {
                const Type t = vector(base, n);
                s.call(vector("bool", n), std::string("a ") + op + " b", {t, t});
                s.call(vector("bool", n), std::string("a ") + op + " b", {scalar(base), t});
                s.call(vector("bool", n), std::string("a ") + op + " b", {t, scalar(base)});
            }
        s.raw(" String a = \"x\"; String b = \"y\"; if (a " + std::string(op) + " b) sum += 1.0; ");
    }
    for (const Type& t : f_of("bool")) {
        s.call(t, "!a", {t});
        for (const char* op : {"&&", "||", "^^"}) {
            s.call(t, std::string("a ") + op + " b", {t, t});
            // For a scalar both mixed forms would repeat the call just made.
            if (t.size > 1) {
                s.call(t, std::string("a ") + op + " b", {scalar("bool"), t});
                s.call(t, std::string("a ") + op + " b", {t, scalar("bool")});
            }
        }
    }
    for (const Type& t : f_of("int")) {
        // Both operands are 3 in every component, so the remainder is 0 and the divisor never is.
        s.call(t, "a % b", {t, t});
        s.update(t, "a %= b", {t, t});
        if (t.size > 1) {
            s.call(t, "a % b", {scalar("int"), t});
            s.call(t, "a % b", {t, scalar("int")});
            s.update(t, "a %= b", {t, scalar("int")});
        }
    }
    // Both increment forms are used as statements on a itself, so they go through update(); the
    // signs give a new value and go through call().
    for (const Type& t : num()) {
        s.update(t, "++a", {t});
        s.update(t, "--a", {t});
        s.update(t, "a++", {t});
        s.update(t, "a--", {t});
        s.call(t, "+a", {t});
        s.call(t, "-a", {t});
    }
    for (const char* base : {"bool", "int", "double", "float", "half"})
        for (const Type& t : v_of(base))
            s.update(t, "a = b", {t, scalar(base)});
    for (const char* base : {"half", "float", "double"}) {
        // The inner size k must agree on both sides: 2x3 times 3x4 gives 2x4. Each base has 27
        // such products.
        for (int r = 2; r <= 4; ++r)
            for (int k = 2; k <= 4; ++k)
                for (int c = 2; c <= 4; ++c)
                    s.call(matrix(base, r, c), "a * b", {matrix(base, r, k), matrix(base, k, c)});
        for (int r = 2; r <= 4; ++r)
            for (int c = 2; c <= 4; ++c) {
                const Type m = matrix(base, r, c);
                // A vector on the right needs one component for each column and the result has one
                // for each row; on the left it is the other way round.
                s.call(vector(base, r), "a * b", {m, vector(base, c)});
                s.call(vector(base, c), "a * b", {vector(base, r), m});
                // The compound forms must leave a with its own type, which only a square matrix
                // does: a float2 times a 2x3 matrix would be a float3.
                if (r == c) {
                    s.update(vector(base, r), "a *= b", {vector(base, r), m});
                    s.update(m, "a *= b", {m, m});
                }
            }
        for (const Type& m : m_of(base)) {
            const Type b = scalar(base);
            s.call(m, "a * b", {m, b});
            s.call(m, "a * b", {b, m});
            s.update(m, "a *= b", {m, b});
            // "*" is missing because a product of two matrices needs matching inner sizes, which
            // the loops above deal with. The compound forms have no scalar a, as a matrix result
            // would not fit in it.
            for (const char* op : {"+", "-", "/"}) {
                s.call(m, std::string("a ") + op + " b", {m, m});
                s.call(m, std::string("a ") + op + " b", {b, m});
                s.call(m, std::string("a ") + op + " b", {m, b});
                s.update(m, std::string("a ") + op + "= b", {m, m});
                s.update(m, std::string("a ") + op + "= b", {m, b});
            }
        }
    }
    // Integer division is covered too, as 3 / 3.
    for (const char* op : {"+", "-", "*", "/"})
        for (const char* base : {"int", "half", "float", "double"})
            for (const Type& t : f_of(base)) {
                s.call(t, std::string("a ") + op + " b", {t, t});
                s.update(t, std::string("a ") + op + "= b", {t, t});
                if (t.size > 1) {
                    s.call(t, std::string("a ") + op + " b", {scalar(base), t});
                    s.call(t, std::string("a ") + op + " b", {t, scalar(base)});
                    s.update(t, std::string("a ") + op + "= b", {t, scalar(base)});
                }
            }
}

// Spectrum, its conversions and how it mixes with Color.
void add_spectrum(Library_shader& s)
{
    // Built like the Color type in add_functions, so that read() treats it as four floats.
    const Type colour = {"Color", "float", 4, 0, 0};
    const Type f = scalar("float");
    const Type f3 = vector("float", 3);
    const Type f4 = vector("float", 4);
    s.call(SPECTRUM, "Spectrum(a)", {SPECTRUM});
    s.call(SPECTRUM, "Spectrum(a)", {f});
    s.call(SPECTRUM, "Spectrum(a)", {f3});
    s.call(f3, "float3(a)", {SPECTRUM});
    s.call(SPECTRUM, "Spectrum(a)", {f4});
    s.call(f4, "float4(a)", {SPECTRUM});
    s.update(SPECTRUM, "a = b", {SPECTRUM, SPECTRUM});
    s.update(SPECTRUM, "a = b", {SPECTRUM, f4});
    s.update(f4, "a = b", {f4, SPECTRUM});
    s.update(SPECTRUM, "a = b", {SPECTRUM, f3});
    s.update(f3, "a = b", {f3, SPECTRUM});
    for (const char* op : {"/", "+", "-", "*"}) {
        const std::string e = std::string("a ") + op + " b";
        s.call(SPECTRUM, e, {SPECTRUM, SPECTRUM});
        // Mixed with a Color on either side, the result is still a Spectrum.
        s.call(SPECTRUM, e, {SPECTRUM, colour});
        s.call(SPECTRUM, e, {colour, SPECTRUM});
    }
    // The float mixes are written out one by one because the set is uneven: division is tried only
    // with the float on the right, subtraction and multiplication on both sides, and addition not
    // at all.
    s.call(SPECTRUM, "a / b", {SPECTRUM, f});
    s.call(SPECTRUM, "a - b", {SPECTRUM, f});
    s.call(SPECTRUM, "a - b", {f, SPECTRUM});
    s.call(SPECTRUM, "a * b", {SPECTRUM, f});
    s.call(SPECTRUM, "a * b", {f, SPECTRUM});
    for (const char* op : {"/=", "+=", "-=", "*="}) {
        const std::string e = std::string("a ") + op + " b";
        s.update(SPECTRUM, e, {SPECTRUM, SPECTRUM});
        s.update(SPECTRUM, e, {SPECTRUM, colour});
        // Here the Color is the variable changed, so the sum reads a Color.
        s.update(colour, e, {colour, SPECTRUM});
    }
    s.update(SPECTRUM, "a /= b", {SPECTRUM, f});
    s.update(SPECTRUM, "a *= b", {SPECTRUM, f});
    s.call(scalar("bool"), "a == b", {SPECTRUM, SPECTRUM});
    s.call(scalar("bool"), "a != b", {SPECTRUM, SPECTRUM});
}

TEST(Swrc_standard_library, EveryOperatorAndFunctionBuildsAndRuns)
{
    // A machine without the compiler skips the test instead of failing it.
    if (!QV::GEN_SWRC::TESTING::have_gxx())
        GTEST_SKIP() << "g++-12 is not installed";
    QV::LOG::TESTING::Log_capture log;
    Compiler_session session;
    ASSERT_TRUE(session.running());
    Library_shader shader;
    add_functions(shader);
    add_operators(shader);
    add_spectrum(shader);
    std::string messages;
    // All overloads share one unit, so a single one that is refused fails the whole test, and the
    // messages tell which.
    auto unit = session.compile(shader.text(), false, &messages);
    ASSERT_TRUE(unit) << messages;
    ASSERT_FALSE(unit->has_errors()) << messages;
    auto code = QV::GEN_SWRC::TESTING::generate_swrc(unit.get(), {{"primary_output", "result"}});
    ASSERT_TRUE(code.made);
    ASSERT_FALSE(code.code.empty());

    const std::string folder = QV::GEN_SWRC::TESTING::scratch_folder("library");
    std::vector<Build> builds(1);
    builds[0].name = "library";
    builds[0].source = code.code;
    QV::GEN_SWRC::TESTING::build_plugins(folder, builds, false, 1);
    ASSERT_TRUE(builds[0].ok) << builds[0].log;
    // A build with warnings could still count as ok, so the log has to be empty as well.
    EXPECT_EQ(builds[0].log, "");
    std::string host, host_log;
    ASSERT_TRUE(QV::GEN_SWRC::TESTING::build_host(folder, false, &host, &host_log)) << host_log;
    std::map<std::string, std::vector<float>> values;
    std::string run_log;
    ASSERT_TRUE(QV::GEN_SWRC::TESTING::run_host(host, builds[0].library, {"result"}, &values, &run_log)) << run_log;
    // The output is a Color, hence four floats. The size is checked first so that the index below
    // is valid.
    ASSERT_EQ(values["result"].size(), 4u) << run_log;
    // A NaN or an infinity in any term carries through to the sum, so this one check covers every
    // block. It does not compare the results with expected values.
    EXPECT_TRUE(std::isfinite(values["result"][0])) << run_log;
}

} // namespace
