// The text the printers give for the shader's own code: one table of Korvid bodies and the
// exact GLSL lines each must produce in the root function, and the cases that must not print.
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Unit;

// Turns short Korvid shaders into GLSL and looks for exact pieces of the printed text, without
// drawing anything. Most tests go through fragment(), which compiles a text in the shared session,
// generates the program and hands back its fragment half. The tests then search that string for
// what must be there, what must be absent and which definition comes first. Tests about constructs
// with no GLSL form read the log capture instead, and clear it before each text so that an earlier
// message cannot answer for a later one. Spaces, tabs and parentheses in the searched strings
// count, so a change of layout in the printers fails here too.
class Gl_print_test : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test compiles with a session
    // that did not start.
    void SetUp() override { ASSERT_TRUE(m_session.running()); }

    // The options come by value, so the default added below stays local to one call. Callers pass
    // only what they vary, such as glsl_version.
    std::string fragment(const std::string& text, std::map<std::string, std::string> options = {})
    {
        std::string messages;
        // The second argument selects the newer analysis, as the alias test at the end shows;
        // false keeps the older one for every text that comes through here.
        Unit unit = m_session.compile(text, false, &messages);
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(unit) << messages;
        // The failure is already recorded, so the empty string only has to be harmless: searches
        // for required text fail on it, while checks that a text is absent would pass.
        if (!unit)
            return std::string();
        // Fills in the shader type only where the caller gave none, so a test can still ask for
        // another kind of program.
        if (!options.count("shader_type"))
            options["shader_type"] = "surface";
        // The fragment text is returned as a string of its own, so it stays valid after the unit
        // is released at the end of this function.
        return QV::GEN_GL::TESTING::generate_gl(unit.get(), options).fragment;
    }

    // Members are built in the order they are declared and destroyed in reverse, so the capture
    // exists before the session starts and outlives it. Keep it first.
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
};

// One row of the table: the first two texts are pasted into a shader S and the third is searched
// for in the result. With "output: float r;" and "r = 0.5;" the source becomes shader S { output:
// float r; void main() { r = 0.5; } };
struct Body_case {
    const char* declarations; // inputs and outputs of shader S
    const char* body;         // the main method's body
    // Matched as a substring. A form from the tab to the newline pins a whole statement; one
    // without the newline pins only its beginning, as for the exit flag, whose name continues with
    // text the row leaves open.
    const char* expected;     // text that must appear in the fragment program
};

// Rows are independent: each is compiled and generated by itself, and a mismatch is recorded
// without stopping, so one run reports every row that differs.
TEST_F(Gl_print_test, BodiesPrintTheirGlslForm)
{
    // Some forms need care when adding rows. In the matrix row, m[1] = v sets Korvid row 1, which
    // GLSL reaches as component 1 of columns 0 to 3, hence kvd_m[0][1] to kvd_m[3][1]. In the
    // switch rows the break that ends a case prints as a line holding only its tabs, which is the
    // "\t\t\n" before the closing brace. A comparison stands in single parentheses after a plain
    // if, but in double ones after while and in the lowered switch.
    const Body_case cases[] = {
        // Mixed integer and floating operands convert the integer side.
        {"input: int i = 1; float f = 2.0; output: float r;", "r = i + f;", "\tkvd_r = float(kvd_i) + kvd_f;\n"},
        {"input: int i = 1; output: float r;", "r = i;", "\tkvd_r = float(kvd_i);\n"},
        // Every compound operand is parenthesised; literals and variables are not.
        {"input: float a = 1.0; float b = 2.0; float c = 3.0; output: float r;", "r = a + b * c;",
         "\tkvd_r = kvd_a + (kvd_b * kvd_c);\n"},
        // Vector comparisons are component-wise calls; logic between them is not.
        {"input: float3 a; float3 b; output: float r;", "bool3 t = a < b; r = any(t) ? 1.0 : 0.0;",
         "\tbvec3 kvd_t = lessThan(kvd_a,kvd_b);\n"},
        {"input: bool3 a; output: float r;", "r = all(!a) ? 1.0 : 0.0;", "all(not(kvd_a))"},
        {"input: float a = 1.0; output: float r;", "r = -a;", "\tkvd_r = - kvd_a;\n"},
        // One Korvid row of a matrix is one component of every GLSL column.
        {"input: float4 v; output: float r;", "float4x4 m; m[1] = v; r = m[1][1];",
         "\t(kvd_m[0][1] = kvd_v[0],kvd_m[1][1] = kvd_v[1],kvd_m[2][1] = kvd_v[2],kvd_m[3][1] = kvd_v[3]);\n"},
        {"input: float4x4 big; output: float r;", "float3x3 m = float3x3(big); r = m[0][0];",
         "mat3(kvd_big[0][0],kvd_big[0][1],kvd_big[0][2],kvd_big[1][0],kvd_big[1][1],kvd_big[1][2],"
         "kvd_big[2][0],kvd_big[2][1],kvd_big[2][2])"},
        // Texture sizes are whole numbers in Korvid.
        {"input: texture2D t; output: int r;", "r = t.width + t.height;",
         "\tkvd_r = int(kvd_t_props.x) + int(kvd_t_props.y);\n"},
        {"input: texture2D t; output: float r;", "r = bool(t) ? 1.0 : 0.0;", "bool(kvd_t_props.w != 0.0)"},
        {"input: float w[5]; output: float r;", "r = w.count;", "\tkvd_r = float(5);\n"},
        // Reserved constants without a declaration.
        {"output: int r;", "r = INT_MAX;", "\tkvd_r = 2147483647;\n"},
        // The smallest int is no GLSL literal: its minus would apply to a number out of range.
        {"output: int r;", "r = INT_MIN;", "\tkvd_r = (-2147483647 - 1);\n"},
        {"output: float r;", "r = FLOAT_MIN;", "\tkvd_r = 1.17549435e-38;\n"},
        // A state function that prints nothing leaves an empty line, not a bare ";".
        {"output: float r;", "warning(\"careful\"); r = 1.0;", "\t\n\tkvd_r = 1.0;\n"},
        {"output: float r;", "r = FLOAT_MAX;", "340282346638528859811704183484516925440.000000"},
        // Queries the preview cannot answer still give a value where one is read.
        {"output: float r;", "bool b = exists_scene_data(\"uv\"); r = b ? 1.0 : 0.0;", "\tbool kvd_b = false;\n"},
        {"output: float r;", "float v; bool b = get_ray_data(\"x\", v); r = v;", "\tbool kvd_b = false;\n"},
        {"output: float r;", "float s; bool b = get_scene_data(\"uv\", s); r = s;", "\tbool kvd_b = false;\n"},
        {"output: float r;", "r = scene_data(\"uv\", 0.5);", "\tkvd_r = 0.5;\n"},
        // The compiled-in library's function has a helper in the prelude.
        {"output: Color r;", "float4 lit = illumination(0.5, 0.8, 2.0); r = lit;",
         "\tvec4 kvd_lit = illumination(0.5,0.8,2.0);\n"},
        {"input: textureCUBE t; float3 v; output: Color r;", "r = texcube(t, v);", "\tkvd_r = textureCube(kvd_t,kvd_v);\n"},
        // Library functions in their special forms.
        {"input: float f = 1.0; output: float r;", "r = ddx(f);", "\tkvd_r = (differential_scale * dFdx(kvd_f));\n"},
        {"input: int i = 2; output: int r;", "r = pow(i, 3);", "\tkvd_r = integer_pow(kvd_i,3);\n"},
        {"input: int i = 2; float f = 1.0; output: float r;", "r = max(i, f);", "\tkvd_r = max(float(kvd_i),kvd_f);\n"},
        {"input: float f = 1.0; output: float r;", "r = lerp(f, 2.0, 0.5);", "\tkvd_r = mix(kvd_f,2.0,0.5);\n"},
        // Statements, one per line at their depth; bodies that are no block get braces.
        {"input: int n = 2; output: float r;", "r = 0.0; for (int i = 0; i < n; ++i) r += 1.0;",
         "\tfor(int kvd_i = 0; kvd_i < kvd_n; ++kvd_i)\n\t{\n\t\tkvd_r += 1.0;\n\t}\n"},
        {"output: float r;", "r = 0.0; for (;;) { break; }", "\tfor(; ; )\n\t{\n\t\tbreak;\n\t}\n"},
        {"input: bool x = true; output: float r;", "r = 0.0; do { r += 1.0; } while (x);",
         "\tdo\n\t{\n\t\tkvd_r += 1.0;\n\t}\n\twhile(kvd_x);\n"},
        {"input: float x = 1.0; output: float r;", "r = 0.0; do { r += 1.0; } while (r < x);", "\twhile((kvd_r < kvd_x));\n"},
        {"input: float x = 1.0; output: float r;", "if (x > 0.5) r = 1.0; else { r = 0.0; }",
         "\tif(kvd_x > 0.5)\n\t{\n\t\tkvd_r = 1.0;\n\t}\n\telse\n\t{\n\t\tkvd_r = 0.0;\n\t}\n"},
        // Switch lowered to an if-chain; a plain value needs no temporary.
        {"input: int x = 1; output: float r;", "r = 0.0; switch (x) { case 1: r = 1.0; break; case 2: r = 2.0; break; }",
         "\tif((kvd_x == 1))\n\t{\n\t\tkvd_r = 1.0;\n\t\t\n\t}\n\telse\n\tif((kvd_x == 2))\n"},
        {"input: int x = 1; output: float r;", "r = 0.0; switch (x + 1) { case 1: r = 1.0; break; }",
         "\t{\n\t\tint switch_value0 = (kvd_x + 1);\n\t\tif((switch_value0 == 1))\n"},
        // Fall-through: case 1 takes the statements of case 2 up to its break.
        {"input: int x = 1; output: float r;",
         "r = 0.0; switch (x) { case 1: r = 1.0; case 2: r += 2.0; break; default: r = 3.0; }",
         "\tif((kvd_x == 1))\n\t{\n\t\tkvd_r = 1.0;\n\t\tkvd_r += 2.0;\n\t\t\n\t}\n"},
        // A break inside a conditional becomes the exit flag guarding what follows.
        {"input: int x = 1; float y = 1.0; output: float r;",
         "r = 0.0; switch (x) { case 1: if (y > 0.5) break; r = 1.0; break; }",
         "\t\tif(kvd_y > 0.5)\n\t\t{\n\t\t\tkvd_exit_"},
        {"input: int x = 1; output: float r;", "r = 0.0; switch (x) { default: r = 5.0; }",
         "\t{\n\t\tkvd_r = 5.0;\n\t}\n\n"},
        // Declarations: sized arrays, element-wise initialisation, conversions.
        {"output: float r;", "float a[3] = { 1.0, 2.0, 3.0 }; r = a[1];",
         "\tfloat kvd_a[3]; kvd_a[0] = 1.0; kvd_a[1] = 2.0; kvd_a[2] = 3.0;\n"},
        {"output: float r;", "int i = 2; float f = i; r = f;", "\tfloat kvd_f = float(kvd_i);\n"},
        // Space transforms; internal space is camera space.
        {"output: float r;", "float3 p = transform_point(\"internal\", \"world\", position); r = p.x;",
         "\tvec3 kvd_p = (camera_to_world * vec4((state.position),1.0)).xyz;\n"},
        {"output: float r;", "float3 p = transform_point(\"world\", \"world\", position); r = p.x;",
         "\tvec3 kvd_p = ((state.position));\n"},
        // Results as colours by their type.
        {"output: float3 r;", "r = float3(1.0, 0.5, 0.25);", "\treturn vec4(kvd_r.x,kvd_r.y,kvd_r.z,1.0);\n"},
        {"output: float r;", "r = 0.5;", "\treturn vec4(kvd_r,kvd_r,kvd_r,kvd_r);\n"},
        {"output: int r;", "r = 1;", "\treturn vec4(float(kvd_r),float(kvd_r),float(kvd_r),float(kvd_r));\n"},
        {"output: float3x3 r;", "r = float3x3(1.0,0.0,0.0, 0.0,1.0,0.0, 0.0,0.0,1.0);",
         "\treturn vec4(kvd_r[0][0],kvd_r[0][0],kvd_r[0][0],1.0);\n"},
    };
    // Goes through the whole table even after a mismatch, since nothing in the loop is fatal.
    for (const Body_case& c : cases) {
        const std::string text = std::string("shader S { ") + c.declarations + "\n  void main() { " + c.body + " } };\n";
        // Uses the default surface type and sets no GLSL version, so the expected texts hold for
        // the generator's default version.
        const std::string code = fragment(text);
        // The body identifies the row, as rows have no names, and the whole program is printed
        // because the place of the mismatch is not known.
        EXPECT_NE(code.find(c.expected), std::string::npos) << c.body << "\n--- expected\n" << c.expected
                                                             << "\n--- fragment\n" << code;
    }
}

// Follows two call chains from main, one through free functions and one through methods of the
// shader, each with a function beside it that nothing calls.
TEST_F(Gl_print_test, OnlyReachedFunctionsPrintCalleesFirst)
{
    // main reaches quarter and thrice directly, and half_of and twice only through them. The
    // callees are also written first in the source, so the order checks below show that printing
    // keeps them in front of their callers.
    const std::string code = fragment("float twice(float x) { return x * 2.0; }\n"
                                      "float thrice(float x) { return twice(x) + x; }\n"
                                      "float unused(float x) { return x; }\n"
                                      "shader S { input: float k = 1.0; output: float r;\n"
                                      "  float half_of(float x) { return x / 2.0; }\n"
                                      "  float quarter(float x) { return half_of(half_of(x)); }\n"
                                      "  float lonely(float x) { return x; }\n"
                                      "  void main() { r = quarter(thrice(k)); } };\n");
    // Pins the whole parameter list once: the state comes first as inout, and each parameter
    // stands on its own line.
    const size_t twice = code.find("float twice(\n\tinout State state,\n\tfloat kvd_x)");
    // The line break right after the parenthesis marks a definition; a call goes on with "state"
    // on the same line and does not match.
    const size_t thrice = code.find("float thrice(\n");
    // Methods are looked up with the shader's name in front, S_half_of, while free functions keep
    // their plain names.
    const size_t half_of = code.find("float S_half_of(\n");
    const size_t quarter = code.find("float S_quarter(\n");
    // These have to be fatal: npos is the largest size_t, so a missing caller would otherwise pass
    // the order checks below.
    ASSERT_NE(twice, std::string::npos) << code;
    ASSERT_NE(thrice, std::string::npos) << code;
    ASSERT_NE(half_of, std::string::npos) << code;
    ASSERT_NE(quarter, std::string::npos) << code;
    // GLSL wants a function declared before it is called, so twice has to come before thrice.
    EXPECT_LT(twice, thrice);
    EXPECT_LT(half_of, quarter);
    // Searched without a return type, so a stray call would be caught as well as a definition.
    EXPECT_EQ(code.find("unused("), std::string::npos);
    EXPECT_EQ(code.find("S_lonely"), std::string::npos);
    // Calls pass the state first; a method's name carries the shader's.
    EXPECT_NE(code.find("kvd_r = S_quarter(state,thrice(state,kvd_k));"), std::string::npos) << code;
    // The inner call is an argument of the outer one, and the state has to be passed at both
    // levels.
    EXPECT_NE(code.find("return S_half_of(state,S_half_of(state,kvd_x));"), std::string::npos) << code;
}

// Uses two nested loops followed by a single one, so that numbering by nesting can be told from a
// running count of loops.
TEST_F(Gl_print_test, SampleLoopsNumberTheirVariablesFromTheOutside)
{
    // The loop over a is outermost and gets 1, the loop over b inside it gets 2, and the last loop
    // over a stands alone again and gets 1, not 3.
    const std::string code = fragment("shader S { output: float r;\n"
                                      "  void main() { r = 0.0; Sample_iterator a; Sample_iterator b;\n"
                                      "    foreach (a) { float v = a.sample(); foreach (b) { float2 w = b.sample2(); r += w.x; }\n"
                                      "      r += v; }\n"
                                      "    foreach (a) { r += a.sample(); } } };\n");
    EXPECT_NE(code.find("Sample_iterator kvd_a = Sample_iterator(1);"), std::string::npos) << code;
    // The draw in the outer loop reads the outer counter, sampler_iterator_i_1, and gives a float.
    EXPECT_NE(code.find("float kvd_v = sample_qmc_values_1(sampler_iterator_i_1);"), std::string::npos) << code;
    // sample2 gives a vec2 through a function of its own, and has to read the inner loop's
    // counter; with the outer one the draw would not change from one inner pass to the next.
    EXPECT_NE(code.find("vec2 kvd_w = sample_qmc_values_2(sampler_iterator_i_2);"), std::string::npos) << code;
    // Only the last loop adds a sample straight to r, since the first stores it in v, so this text
    // can only come from the loop after the nested pair.
    EXPECT_NE(code.find("kvd_r += sample_qmc_values_1(sampler_iterator_i_1);"), std::string::npos) << code;
    // The loop counts iterations itself, whether or not the body draws.
    EXPECT_NE(code.find("(sampler_iterator_k_1 < (kvd_a).nb_iterations); ++sampler_iterator_k_1)"), std::string::npos)
        << code;
}

// A construct with no full GLSL counterpart has to leave a message in the log, whether the
// generator prints a substitute, as for lights, or finds no translation.
TEST_F(Gl_print_test, UntranslatableConstructsAreLoggedNotSilent)
{
    // Drops whatever was logged before this text, so the message found below belongs to it.
    m_log.clear();
    // The foreach stands on the third line of the source, which is the 3 in test.kvd:3 below.
    // Moving the line breaks changes the expected message.
    const std::string code = fragment("shader S { output: Color r;\n"
                                      "  void main() { r = Color(0.0, 0.0, 0.0, 1.0); Light_iterator li;\n"
                                      "    foreach (li) { r += Color(0.1, 0.1, 0.1, 0.0); } } };\n");
    EXPECT_TRUE(m_log.contains("The loop over lights at test.kvd:3 runs once")) << code;
    // One pass of a real loop, so that a break in the body still compiles.
    EXPECT_NE(code.find("\t// loop over lights: the light of the preview state\n"
                        "\tfor(int light_iterator_k_1=0; light_iterator_k_1 < 1; ++light_iterator_k_1)\n\t{\n"
                        "\t\tkvd_li = Light_iterator(vec3(0.0),vec3(1.0,0.0,0.0),0.0,0.0,vec3(0.0),vec3(0.0),vec3(1.0),1);\n"
                        "\t\t{\n\t\t\tkvd_r += vec4(0.1"),
              std::string::npos)
        << code;
    // Starts again for the second construct, so the log holds only its messages.
    m_log.clear();
    // The returned program is ignored, because the log alone is checked here.
    fragment("shader S { output: float r; void main() { r = transform_vector(\"object\", \"raster\", direction).x; } };\n");
    // One message serves vectors and normals, so its text names both functions.
    EXPECT_TRUE(m_log.contains("Unsupported call to transform_vector/normal()"));
}

// GLSL forbids recursion, so the generator has to name the function itself; the second half guards
// against reporting calls that are merely nested.
TEST_F(Gl_print_test, RecursionIsReportedNotLeftToTheDriver)
{
    m_log.clear();
    // down calls itself directly. That n reaches 0 after three steps does not matter, since the
    // call alone is what GLSL rejects.
    fragment("float down(float x, int n) { if (n <= 0) return x; return down(x * 0.5, n - 1); }\n"
             "shader S { output: float r; void main() { r = down(1.0, 3); } };\n");
    EXPECT_TRUE(m_log.contains("Recursive call of down cannot be translated to GLSL"));
    // Needed for the check of absence below: the message about down would still be in the log and
    // fail it.
    m_log.clear();
    // The inner call is an argument of the outer one, so twice is used twice but never from its
    // own body.
    fragment("float twice(float x) { return x * 2.0; }\n"
             "shader S { output: float r; void main() { r = twice(twice(1.0)); } };\n");
    // Searches for the start of the message without a function name, so a report about any
    // function fails the test.
    EXPECT_FALSE(m_log.contains("Recursive call"));
}

// GLSL 1.30 brought the overloaded texture(), so 120 and 130 lie on either side of the change. One
// source is generated for both.
TEST_F(Gl_print_test, LegacyVersionsUseTheTypedLookups)
{
    // A 2D and a 3D lookup in one expression show that the older name follows the sampler's type.
    const char* text = "shader S { input: texture2D t; texture3D v; output: Color r;\n"
                       "  void main() { r = tex2D(t, float2(0.5, 0.5)) + tex3D(v, float3(0.5, 0.5, 0.5)); } };\n";
    const std::string old = fragment(text, {{"glsl_version", "120"}});
    EXPECT_NE(old.find("texture2D(kvd_t,vec2(0.5,0.5))"), std::string::npos) << old;
    EXPECT_NE(old.find("texture3D(kvd_v,vec3(0.5,0.5,0.5))"), std::string::npos) << old;
    // Here both lookups share one name, and the sampler argument alone decides the overload.
    const std::string modern = fragment(text, {{"glsl_version", "130"}});
    EXPECT_NE(modern.find("texture(kvd_t,vec2(0.5,0.5))"), std::string::npos) << modern;
    EXPECT_NE(modern.find("texture(kvd_v,vec3(0.5,0.5,0.5))"), std::string::npos) << modern;
    // A texture parameter brings its properties along.
    const std::string passed = fragment("float first(texture2D t) { return tex2D(t, float2(0.5, 0.5)).x; }\n"
                                        "shader S { input: texture2D t; output: float r; void main() { r = first(t); } };\n");
    // One Korvid parameter becomes two in GLSL: the sampler and the vec4 from which width, height
    // and validity are read elsewhere.
    EXPECT_NE(passed.find("\tsampler2D kvd_t,vec4 kvd_t_props)"), std::string::npos) << passed;
    // The call has to pass the same pair in the same order, or it would not match the signature
    // above.
    EXPECT_NE(passed.find("first(state,kvd_t,kvd_t_props)"), std::string::npos) << passed;
}

// lib_c is reached both directly and through lib_b, which is how a library could come to be
// printed twice.
TEST_F(Gl_print_test, ImportsPrintOnceDeepestFirstAndOnlyWhatIsReached)
{
    // The process id keeps test processes that run at the same time out of each other's directory.
    const std::string dir = std::string(VESK_TEST_BINARY_DIR) + "/gl_imports_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    // Remembers each path written, so the clean-up removes exactly these files.
    std::vector<std::string> files;
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before the compiler reads it.
    auto write = [&](const char* name, const char* text) {
        files.push_back(dir + "/" + name);
        std::ofstream(files.back()) << text;
    };
    write("lib_c.kvd", "float from_c(float x) { return x + 1.0; }\nfloat unused_c(float x) { return x; }\n");
    write("lib_b.kvd", "#import <lib_c.kvd>\nfloat from_b(float x) { return from_c(x) * 2.0; }\n");
    // Imports in angle brackets are looked for on this path, so it must be set before the text is
    // compiled.
    QV::COMPILER::mod_compiler->set_shader_path(dir.c_str());
    // main calls from_b and from_c, so lib_c's function is needed here as well as inside lib_b.
    const std::string code = fragment("#import <lib_b.kvd>\n#import <lib_c.kvd>\n"
                                      "shader S { input: float k = 1.0; output: float r;\n"
                                      "  void main() { r = from_b(k) + from_c(k); } };\n");
    // The files are no longer needed once the text is generated, and removing them before the
    // fatal checks keeps a failure from leaving them behind.
    for (const std::string& file : files)
        std::remove(file.c_str());
    // rmdir removes only an empty directory, so it comes after the files.
    rmdir(dir.c_str());
    const size_t c = code.find("float from_c(\n");
    const size_t b = code.find("float from_b(\n");
    ASSERT_NE(c, std::string::npos) << code;
    ASSERT_NE(b, std::string::npos) << code;
    // from_b calls from_c, so the deeper import has to be printed first.
    EXPECT_LT(c, b);
    // Searching on from just behind the first definition finds a second one if there is any.
    EXPECT_EQ(code.find("float from_c(\n", c + 1), std::string::npos) << "printed twice\n" << code;
    EXPECT_EQ(code.find("unused_c"), std::string::npos) << code;
    EXPECT_NE(code.find("return from_c(state,kvd_x) * 2.0;"), std::string::npos) << code;
}

// The compiled-in library's aliases are types of every unit, under both analyses, and print
// as the types they stand for.
TEST_F(Gl_print_test, LibraryAliasesPrintAsTheTypesTheyName)
{
    // Pairs an alias with the type it must print as, and a body that works with either name.
    struct Alias_case {
        const char* alias;
        const char* type;
        const char* use; // a body that declares `v` of the type and writes r from it
    };
    // Covers float, integer and boolean vectors, a scalar and a matrix, which the generator
    // handles in different ways.
    const Alias_case cases[] = {
        {"Vector3", "float3", "T v = normal; r = v.x;"},
        {"Scalar", "float", "T v = 0.5; r = v;"},
        {"Vector2i", "int2", "T v = int2(1, 2); r = float(v.y);"},
        {"Matrix3x3", "float3x3", "T v; v[0] = normal; r = v[0][1];"},
        {"Vector4b", "bool4", "T v = bool4(true, false, true, true); r = any(v) ? 1.0 : 0.0;"},
    };
    for (const Alias_case& c : cases)
        for (bool new_semantics : {false, true}) {
            // Slot 0 holds the program made with the alias, slot 1 the one made with the plain
            // type.
            std::string generated[2];
            for (int k = 0; k < 2; ++k) {
                std::string body = c.use;
                // Replaces only the first capital T, the placeholder at the start of each body, so
                // a new row must begin with it.
                body.replace(body.find('T'), 1, k ? c.type : c.alias);
                // The type is used for the input w too, so the alias is tried as a shader input
                // and as a local variable.
                const std::string text = std::string("shader S { input: ") + (k ? c.type : c.alias) +
                                         " w; output: float r; void main() { " + body + " } };\n";
                std::string messages;
                // Calls the session directly, because fragment() fixes the analysis and drops the
                // vertex program.
                Unit unit = m_session.compile(text, new_semantics, &messages);
                ASSERT_TRUE(unit) << text << messages;
                // A unit can come back even when the text has errors, so the messages are searched
                // as well.
                EXPECT_EQ(messages.find("error"), std::string::npos) << text << messages;
                const auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}});
                EXPECT_TRUE(code.made) << text;
                // Joins both programs, so a difference in the vertex half is noticed too.
                generated[k] = code.vertex + code.fragment;
            }
            // Compares the whole text, not a piece of it: an alias must leave no trace in the
            // program.
            EXPECT_EQ(generated[0], generated[1]) << c.alias << (new_semantics ? " (newer analysis)" : "");
        }
}

} // namespace
