// Debug mode on the GPU: the capture block and colour displays the generator prints, run in
// the generated debug prelude at every GLSL version with the uniforms the preview sets, must
// draw the colour each value kind is shown as.
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using QV::GEN_GL::Gl_code_generator;
using QV::GEN_GL::Gl_code_generator_plugin;
using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Gl_program_checker;
using QV::GEN_GL::TESTING::Rgba;
using QV::GEN_GL::TESTING::Uniform_value;
using QV::GEN_GL::TESTING::Unit;
using QV::VSDK::IType;

// Only a valid unit to generate the debug prelude from: program() cuts this main out and prints
// its own, so the white result assigned here cannot reach a pixel the tests read.
const char* const SHADER = "shader Probe { output: Color result; void main() { result = Color(1.0); } };\n";

// Uniform shorthands.
Uniform_value flag(const char* name, bool on) { return {name, on ? 1.0f : 0.0f, true}; }
// The last field is false for a float uniform such as this one, and true in flag and loop_break,
// whose uniforms the GLSL reads as bool and int.
Uniform_value number(const char* name, float value) { return {name, value, false}; }
// The capture block counts its own runs and compares the count with this number, so loop_break(2)
// lets two runs pass and shows the third. Uniform_value carries the number as a float, hence the
// cast.
Uniform_value loop_break(int reach) { return {"debug_loop_break", static_cast<float>(reach), true}; }
// The full set for showing a value through a range: (value - min) / (max - min), so 0.25 in the
// range 0 to 2 becomes 0.125, byte 32. With wrap, 1.25 in the range 0 to 1 shows as its fraction
// 0.25. Gamma is an exponent here, 0.25 to the power 0.5 being 0.5, and gamma 0 leaves the value
// as it is.
std::vector<Uniform_value> mapped(float min, float max, bool wrap = false, float gamma = 0.0f)
{
    // debug_map_to_color switches the display from the plain value to the mapped one; the other
    // four only matter once it is on.
    return {flag("debug_map_to_color", true), number("debug_range_min", min), number("debug_range_max", max),
            flag("debug_wrap", wrap), number("debug_gamma", gamma)};
}

// Drawn when a capture block was printed but none of its runs was the one asked for. The main that
// program() writes has no other colour to give, so white is what the debug colour holds before
// anything is logged.
const Rgba WHITE{255, 255, 255, 255};
const Rgba CLEAR{64, 128, 191, 255}; // the surface before drawing: the fragment was dropped

// Each entry is rendered once per GLSL version. The setup must declare the variable under its
// generated name, so variable "c" needs kvd_c in the GLSL.
struct Case {
    const char* label;
    const char* type;     // Korvid type of the value shown
    const char* variable; // the debug variable name
    // The row to show, counted from 0, when a matrix is displayed without mapping. With mapping
    // on, a matrix is reduced to one number (its determinant or first element) and this index has
    // no effect; for values that are no matrix it is 0.
    int matrix_index;
    // GLSL of the fragment's main before the display; "@" marks where the capture block goes
    // (at the end when there is none).
    const char* setup;
    // Entries that show a value as it is leave the mapping uniforms out altogether; the loop
    // entries set only debug_loop_break.
    std::vector<Uniform_value> uniforms;
    // Bytes are the component times 255, rounded: 0.1 gives 25.5 and is written as 26, 0.7 gives
    // 178.5 and is written as 179. The comparison allows a difference of 1 either way.
    Rgba expected;
    // False leaves the alpha byte in expected uncompared. A plain scalar is spread over all four
    // components, alpha included, while a mapped one has alpha 1.0, which is why neighbouring
    // entries expect different alphas.
    bool check_alpha;
};

// Square matrices show the absolute determinant in red: the float2x2 has 0.25 * 1.0 - 1.5 * 0.5 =
// -0.5, drawn as 128. The float4x4 splits into two blocks with determinants 1.0 and 0.5, again
// 128. Row 2 of it takes the third number of each column: 0.3, 0.7, 1.0, 0.5. A Color that leaves
// the range is drawn as one minus its clip marks: red 1.5 is out, so red becomes 0 and the
// channels still inside become 255.
const Case CASES[] = {
    {"float3 as it is", "float3", "c", 0, "vec3 kvd_c = vec3(0.25, 0.5, 0.75);", {}, {64, 128, 191, 255}, true},
    {"float3 through the range", "float3", "c", 0, "vec3 kvd_c = vec3(0.25, 0.5, 0.75);", mapped(0.0f, 2.0f),
     {32, 64, 96, 255}, true},
    {"float wrapped", "float", "f", 0, "float kvd_f = 1.25;", mapped(0.0f, 1.0f, true), {64, 64, 64, 0}, false},
    {"float with gamma 0.5", "float", "f", 0, "float kvd_f = 0.25;", mapped(0.0f, 1.0f, false, 0.5f),
     {128, 128, 128, 255}, true},
    {"float with gamma 0 unchanged", "float", "f", 0, "float kvd_f = 0.25;", mapped(0.0f, 1.0f, false, 0.0f),
     {64, 64, 64, 255}, true},
    {"int as it is", "int", "i", 0, "int kvd_i = 1;", {}, WHITE, true},
    {"colour leaving the range in red", "Color", "col", 0, "vec4 kvd_col = vec4(1.5, 0.5, 0.25, 1.0);",
     mapped(0.0f, 1.0f, true), {0, 255, 255, 255}, true},
    {"colour through the range", "Color", "col", 0, "vec4 kvd_col = vec4(0.5, 0.25, 0.75, 1.0);",
     mapped(0.0f, 1.0f), {128, 64, 191, 255}, true},
    {"colour as it is", "Color", "col", 0, "vec4 kvd_col = vec4(0.5, 0.25, 0.75, 0.5);", {}, {128, 64, 191, 128},
     true},
    {"bool3 whatever the mapping", "bool3", "b", 0, "bvec3 kvd_b = bvec3(true, false, true);", mapped(0.0f, 2.0f),
     {255, 0, 255, 255}, true},
    {"false is black", "bool", "b", 0, "bool kvd_b = false;", {}, {0, 0, 0, 0}, false},
    // Korvid float3x2 rows (0.1,0.4) (0.2,0.5) (0.3,0.6), held column by column.
    {"row 1 of a float3x2", "float3x2", "m", 1, "mat3 kvd_m = mat3(0.1,0.2,0.3, 0.4,0.5,0.6, 0.0,0.0,1.0);", {},
     {51, 128, 0, 255}, true},
    {"float3x2 mapped is its first element", "float3x2", "m", 1,
     "mat3 kvd_m = mat3(0.1,0.2,0.3, 0.4,0.5,0.6, 0.0,0.0,1.0);", mapped(0.0f, 1.0f), {26, 26, 26, 255}, true},
    {"row 2 of a float4x4", "float4x4", "m", 2,
     "mat4 kvd_m = mat4(2.0,1.0,0.3,0.0, 1.0,1.0,0.7,0.2, 0.0,0.0,1.0,0.0, 0.0,0.0,0.5,0.5);", {},
     {77, 179, 255, 128}, true},
    {"float4x4 determinant", "float4x4", "m", 0,
     "mat4 kvd_m = mat4(2.0,1.0,0.3,0.0, 1.0,1.0,0.7,0.2, 0.0,0.0,1.0,0.0, 0.0,0.0,0.5,0.5);", mapped(0.0f, 1.0f),
     {128, 0, 0, 255}, true},
    {"float3x3 determinant", "float3x3", "m", 0, "mat3 kvd_m = mat3(1.0,0.0,0.0, 0.5,0.5,0.0, 0.3,0.2,1.0);",
     mapped(0.0f, 1.0f), {128, 0, 0, 255}, true},
    {"float2x2 determinant, negative", "float2x2", "m", 0, "mat2 kvd_m = mat2(0.25,0.5, 1.5,1.0);",
     mapped(0.0f, 1.0f), {128, 0, 0, 255}, true},
    {"half through the range", "half", "h", 0, "float kvd_h = 0.25;", mapped(0.0f, 1.0f), {64, 64, 64, 255}, true},
    {"double as it is", "double", "d", 0, "float kvd_d = 0.5;", {}, {128, 128, 128, 128}, true},
    {"half3 as it is", "half3", "h", 0, "vec3 kvd_h = vec3(0.25, 0.5, 0.75);", {}, {64, 128, 191, 255}, true},
    // The capture runs on the reach that debug_loop_break names, counted from 0.
    {"first pass of a loop", "float", "s", 0, "float kvd_s = 0.0; for (int i = 0; i < 3; ++i) { kvd_s += 0.25; @ }",
     {loop_break(0)}, {64, 64, 64, 64}, true}, // shown as it is: alpha too
    {"third pass of a loop", "float", "s", 0, "float kvd_s = 0.0; for (int i = 0; i < 3; ++i) { kvd_s += 0.25; @ }",
     {loop_break(2)}, {191, 191, 191, 191}, true},
    {"a pass the loop never makes", "float", "s", 0,
     "float kvd_s = 0.0; for (int i = 0; i < 2; ++i) { kvd_s += 0.25; @ }", {loop_break(2)}, WHITE, true},
};

// GoogleTest builds a new fixture for each test, so debug settings left on m_unit do not carry
// over from one test to the next; within a test they stay until they are set again.
class Gl_debug_display_test : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may use the session, the
    // checker and m_unit without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE(m_session.running());
        ASSERT_TRUE(m_checker.ready()) << m_checker.problem();
        // A machine without the validator fails the tests instead of passing them with half the
        // checks left out.
        ASSERT_TRUE(QV::GEN_GL::TESTING::have_glslang()) << "glslangValidator is not installed";
        std::string messages;
        m_unit = m_session.compile(SHADER, false, &messages);
        ASSERT_TRUE(m_unit) << messages;
    }

    // The result can be null for a name the lookup does not know, so a new entry in a table needs
    // a type name that resolves.
    IType* type(const char* name)
    {
        // Color is not fetched by name from the built-in types but from its own alias instance,
        // which is what lets the generator tell it from other four-component values.
        if (std::string(name) == "Color")
            return QV::VSDK::Type_alias::get_instance_color();
        return QV::SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(name);
    }

    // The generated debug program of the version with the fragment's main replaced by ours.
    bool program(const char* version, const std::string& body, std::string* vertex, std::string* fragment)
    {
        // The debug option alone puts the prelude into the program, so the replaced main can use
        // log_debug and global_debug_fragcolor without any line being selected on the unit.
        auto code = QV::GEN_GL::TESTING::generate_gl(
            m_unit.get(), {{"shader_type", "surface"}, {"debug", "true"}, {"glsl_version", version}});
        // The last match is taken and everything from there on is thrown away, so whatever the
        // generator prints before main, helpers and uniforms included, stays in place for the new
        // body.
        const size_t main_at = code.fragment.rfind("void main()");
        // Checked before the outputs are written: on false, vertex and fragment keep what they
        // held. The npos test also protects the substr below, which would otherwise keep the whole
        // text and add a second main.
        if (!code.made || main_at == std::string::npos)
            return false;
        *vertex = code.vertex;
        *fragment = code.fragment.substr(0, main_at) + "void main()\n{\n" + body +
                    "\tgl_FragColor = global_debug_fragcolor;\n}\n";
        return true;
    }

    // The options object is given back through release() and not through delete, so the pointer
    // carries its own deleter. The caller must keep the result alive while a generator uses the
    // raw pointer taken from it.
    std::unique_ptr<QV::COMPILER::Compiler_options, void (*)(QV::COMPILER::Compiler_options*)>
    options(const char* version)
    {
        auto* made = new QV::COMPILER::Compiler_options;
        made->set("glsl_version", version);
        made->set("debug", "true");
        // The lambda captures nothing, which is what allows it to convert to the plain function
        // pointer in the return type.
        return {made, [](QV::COMPILER::Compiler_options* o) { o->release(); }};
    }

    // Uses EXPECT checks only, so a wrong channel neither hides the other channels nor stops the
    // remaining cases of the loop that calls it.
    void expect_pixel(const Rgba& pixel, const Rgba& expected, bool check_alpha, const std::string& label)
    {
        // The tolerance of 1 absorbs the rounding of halves: 0.5 * 255 is 127.5, which may be
        // stored as 127 or 128.
        EXPECT_NEAR(pixel.r, expected.r, 1) << label;
        EXPECT_NEAR(pixel.g, expected.g, 1) << label;
        EXPECT_NEAR(pixel.b, expected.b, 1) << label;
        if (check_alpha) {
            EXPECT_NEAR(pixel.a, expected.a, 1) << label;
        }
    }

    // Members are built in this order and destroyed in reverse: the log capture is in place before
    // the session starts, and the unit goes before the session that compiled it.
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    Gl_program_checker m_checker;
    Gl_code_generator_plugin m_plugin;
    Unit m_unit;
};

// Drives the generator by hand instead of compiling a matching shader: generate_debug prints one
// capture block, the block is pasted into a main written in GLSL, and the centre pixel of the
// drawn result is read back. This allows values, such as particular matrices, to be fixed
// directly.
TEST_F(Gl_debug_display_test, CapturedValuesDrawTheirColourAtEveryVersion)
{
    for (const char* version : {"110", "120", "130", "140", "150"}) {
        for (const Case& c : CASES) {
            const std::string label = std::string(c.label) + " @" + version;
            IType* shown = type(c.type);
            ASSERT_NE(shown, nullptr) << label;
            // Kept in a local declared before the generator, since the generator gets only the raw
            // pointer and must be destroyed first.
            auto set = options(version);
            Gl_code_generator generator(&m_plugin, m_unit.get(), set.get());
            // Called directly, so the capture is printed whatever line the unit has selected;
            // finding the right statement is tested further down with whole shaders.
            generator.generate_debug(c.variable, 0, shown, c.matrix_index);
            const std::string capture = generator.code_string();
            std::string body = std::string("\t") + c.setup + "\n";
            // The mark lets the block sit inside a loop body. In the loop entries 0.25 is added
            // before the mark, so run 0 sees 0.25 (byte 64) and run 2 sees 0.75 (byte 191).
            const size_t mark = body.find('@');
            if (mark == std::string::npos)
                body += capture;
            else
                body.replace(mark, 1, "\n" + capture);
            std::string vertex, fragment;
            ASSERT_TRUE(program(version, body, &vertex, &fragment)) << label;
            Rgba pixel{};
            std::string log;
            // Fatal, because pixel has no drawn colour to compare if the program does not build or
            // draw. The message prints only the replaced main, the part that differs from case to
            // case.
            ASSERT_TRUE(m_checker.render_centre(vertex, fragment, c.uniforms, &pixel, &log))
                << label << "\n" << log << "\n" << fragment.substr(fragment.rfind("void main()"));
            expect_pixel(pixel, c.expected, c.check_alpha, label);
            // A second opinion on the same text: a graphics driver can accept GLSL that the
            // validator refuses, so drawing the right colour does not prove that the fragment is
            // valid for its declared version.
            EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(fragment, "frag", &log)) << label << "\n" << log;
        }
    }
}

// Covers the end of the root function alone: generate_debug_result is called with no statement
// captured before it, and use_discard decides between dropping the fragment and showing the
// result.
TEST_F(Gl_debug_display_test, UnreachedLineDropsTheFragmentOrShowsTheResult)
{
    // A selected line that no printed statement has: the end of the root function decides.
    struct Result_case {
        // Any number from 0 up selects a line and brings in the discard test, 0 included although
        // no statement can match it; -1 selects none.
        int line;
        bool use_discard;
        Rgba expected;
    };
    // The shown result is vec4(0.0, 1.0, 0.0, 0.5) from the body below, so its half alpha, byte
    // 128, must come through unchanged. CLEAR can only appear when nothing was written at all.
    const Result_case cases[] = {
        {5, true, CLEAR},
        {0, true, CLEAR},
        {5, false, {0, 255, 0, 128}},
        {-1, true, {0, 255, 0, 128}}, // debug by option only: there is no discard test
    };
    for (const char* version : {"110", "150"}) {
        for (const Result_case& c : cases) {
            const std::string label = "line " + std::to_string(c.line) + (c.use_discard ? " discard" : "") + " @" + version;
            // Must come before the generator is built for this case, since the line decides
            // whether the discard test is printed.
            m_unit->set_debug_line(c.line);
            auto set = options(version);
            Gl_code_generator generator(&m_plugin, m_unit.get(), set.get());
            // The second argument is the GLSL name to read, already prefixed, and so must match
            // the variable declared in the body handed to program().
            generator.generate_debug_result(type("Color"), "kvd_result");
            std::string vertex, fragment;
            ASSERT_TRUE(program(version, "\tvec4 kvd_result = vec4(0.0, 1.0, 0.0, 0.5);\n" +
                                             std::string(generator.code_string()),
                                &vertex, &fragment))
                << label;
            Rgba pixel{};
            std::string log;
            ASSERT_TRUE(m_checker.render_centre(vertex, fragment, {flag("debug_use_discard", c.use_discard)}, &pixel,
                                                &log))
                << label << "\n" << log;
            expect_pixel(pixel, c.expected, true, label);
        }
    }
    m_unit->set_debug_line(-1);
}

// A whole shader in debug mode: the preview selects a line and a variable, the generator
// prints the capture where the statement is, and the program draws the value.
const char* const STEPS =
    "shader Steps { output: Color result;\n"                           // line 1
    "  void main() {\n"                                                 // 2
    "    float3 c = float3(0.0); float3x3 m;\n"                         // 3
    "    m = float3x3(0.1,0.2,0.3, 0.4,0.5,0.6, 0.7,0.8,0.9);\n"          // 4
    "    for (int i = 0; i < 3; ++i) {\n"                               // 5
    "      c = c + float3(0.25, 0.125, 0.0);\n"                         // 6
    "    }\n"                                                           // 7
    "    if (c.x > 0.5)\n"                                              // 8
    "      c = float3(1.0, 0.0, 0.5);\n"                                // 9
    "    result = Color(c.x, c.y, c.z, 1.0);\n"                         // 10
    "  } };\n";

// Here the generator has to find the statement itself. Traced by hand, c is (0.25, 0.125, 0) after
// one pass and (0.75, 0.375, 0) after three; the condition 0.75 > 0.5 then holds and c ends as
// (1.0, 0.0, 0.5), which is also the shader's result.
TEST_F(Gl_debug_display_test, SelectedStatementOfAShaderShowsItsValue)
{
    struct Shader_case {
        const char* label;
        // Counted from 1 within STEPS, so inserting a line there shifts the numbers used in the
        // table.
        int line;
        // An empty name accepts a statement of any file; a given name must be that of the
        // statement's file, so "other.kvd" matches nothing in this shader.
        const char* file;
        const char* variable;
        const char* type;
        int matrix_index;
        std::vector<Uniform_value> uniforms;
        Rgba expected;
    };
    // The fourth pass draws white and not the result: the block was printed, which suppresses the
    // result display, but its count stops at 2 and never equals 3. With another file no block is
    // printed, so the result (255, 0, 128) shows unless debug_use_discard is set. The normal.z
    // entry maps 1.0 through 0 to 2, giving 0.5.
    const Shader_case cases[] = {
        {"first pass of the loop body", 6, "", "c", "float3", 0, {loop_break(0)}, {64, 32, 0, 255}},
        {"third pass of the loop body", 6, "", "c", "float3", 0, {loop_break(2)}, {191, 96, 0, 255}},
        {"a fourth pass never comes", 6, "", "c", "float3", 0, {loop_break(3)}, WHITE},
        {"a conditional shows the value before it", 8, "", "c", "float3", 0, {}, {191, 96, 0, 255}},
        {"an assignment shows the value after it", 9, "", "c", "float3", 0, {}, {255, 0, 128, 255}},
        {"a member of a variable", 9, "", "c.z", "float", 0, {}, {128, 128, 128, 128}},
        {"row 1 of a matrix", 4, "", "m", "float3x3", 1, {}, {102, 128, 153, 255}},
        {"a member of a state variable", 10, "", "normal.z", "float", 0, mapped(0.0f, 2.0f), {128, 128, 128, 255}},
        {"another file: the result, not dropped", 6, "other.kvd", "c", "float3", 0, {}, {255, 0, 128, 255}},
        {"another file: dropped", 6, "other.kvd", "c", "float3", 0, {flag("debug_use_discard", true)}, CLEAR},
        {"no statement on the line: dropped", 2, "", "c", "float3", 0, {flag("debug_use_discard", true)}, CLEAR},
    };
    std::string messages;
    Unit unit = m_session.compile(STEPS, false, &messages);
    ASSERT_TRUE(unit) << messages;
    for (const char* version : {"110", "150"}) {
        for (const Shader_case& c : cases) {
            const std::string label = std::string(c.label) + " @" + version;
            // The unit is shared by all cases, so each of the five settings is written every time;
            // one left out would keep the value of the case before.
            unit->set_debug_line(c.line);
            unit->set_debug_file(c.file);
            unit->set_debug_variable_name(c.variable);
            unit->set_debug_variable_type(type(c.type));
            unit->set_debug_matrix_index(c.matrix_index);
            // No debug option is passed: the selected line is enough to switch the generator to
            // debug mode. The program is generated again for each case because the capture block
            // is part of its text.
            auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}, {"glsl_version", version}});
            ASSERT_TRUE(code.made) << label;
            Rgba pixel{};
            std::string log;
            ASSERT_TRUE(m_checker.render_centre(code.vertex, code.fragment, c.uniforms, &pixel, &log))
                << label << "\n" << log << "\n" << code.fragment;
            // The label is put together for passing cases too, so the generated fragment must
            // contain this comment: rfind would otherwise give npos, and substr throws on that.
            expect_pixel(pixel, c.expected, true, label + "\n" + code.fragment.substr(code.fragment.rfind("//\n// The following method")));
        }
    }
    // Null is the state in which the unit names no type and the generator works the type out from
    // the variable name.
    unit->set_debug_variable_type(nullptr);
}

// Names an inner block declares again: the debugger names the outer variable with "#" and how
// many declarations of the name lie inside it, and the program must draw that one's value.
const char* const SHADOWS =
    "struct Pair { float a; }; shader Shadows { input: float g = 0.25; output: Color result;\n" // line 1
    "  void main() {\n"                                          // 2
    "    float3 c = float3(0.25, 0.5, 0.75);\n"                  // 3
    "    float k = 0.5; Pair q; q.a = 0.25;\n"                   // 4
    "    if (k > 0.0) {\n"                                       // 5
    "      float3 c = float3(1.0, 0.0, 0.5); float g = 0.75; Pair q; q.a = 0.75;\n" // 6
    "      c = c * 0.5;\n"                                       // 7
    "      for (int k = 0; k < 1; ++k) {\n"                      // 8
    "        float3 c = float3(0.0, 1.0, 0.0);\n"                // 9
    "        result = Color(c.x, c.y, c.z, 1.0);\n"              // 10
    "      }\n"
    "    }\n"
    "  } };\n";

TEST_F(Gl_debug_display_test, OuterVariableAnInnerOneHidesShowsItsOwnValue)
{
    struct Shadow_case {
        int line;
        const char* variable;
        const char* type;
        Rgba expected;
    };
    // For the names that lead nowhere, white and the shader's own result differ: the shader ends
    // with green, (0, 255, 0), so these cases also show that the result was not displayed in place
    // of the missing variable.
    const Shadow_case cases[] = {
        {7, "c", "float3", {128, 0, 64, 255}},
        {7, "c#1", "float3", {64, 128, 191, 255}},
        {7, "c#1.y", "float", {128, 128, 128, 128}},
        // The statement declaring the inner one: after it, the name is the inner one.
        {6, "c", "float3", {255, 0, 128, 255}},
        {6, "c#1", "float3", {64, 128, 191, 255}},
        {10, "c", "float3", {0, 255, 0, 255}},
        {10, "c#1", "float3", {128, 0, 64, 255}},
        {10, "c#2", "float3", {64, 128, 191, 255}},
        // A parameter of the shader that a local hides.
        {7, "g", "float", {191, 191, 191, 191}},
        {7, "g#1", "float", {64, 64, 64, 64}},
        // A structure: the copy is of the whole record, the member selected from it.
        {7, "q.a", "float", {191, 191, 191, 191}},
        {7, "q#1.a", "float", {64, 64, 64, 64}},
        // Hidden by a loop's own counter.
        {10, "k#1", "float", {128, 128, 128, 128}},
        // No third outer c: nothing is captured.
        {10, "c#3", "float3", WHITE},
        // A line where nothing hides c: no outer one either.
        {4, "c#1", "float3", WHITE},
    };
    std::string messages;
    Unit unit = m_session.compile(SHADOWS, false, &messages);
    ASSERT_TRUE(unit) << messages;
    for (const char* version : {"110", "150"}) {
        for (const Shadow_case& c : cases) {
            const std::string label = std::string(c.variable) + " at line " + std::to_string(c.line) + " @" + version;
            unit->set_debug_line(c.line);
            // Empty accepts any file, so the line alone selects the statement.
            unit->set_debug_file("");
            unit->set_debug_variable_name(c.variable);
            unit->set_debug_variable_type(type(c.type));
            unit->set_debug_matrix_index(0);
            auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}, {"glsl_version", version}});
            ASSERT_TRUE(code.made) << label;
            Rgba pixel{};
            std::string log;
            // The shader's parameter, as the preview sets it.
            ASSERT_TRUE(m_checker.render_centre(code.vertex, code.fragment, {number("kvd_g", 0.25f)}, &pixel, &log))
                << label << "\n" << log << "\n" << code.fragment;
            // Alpha is compared as well: a single float fills all four channels, which is why the
            // scalar cases expect the same byte four times, while a float3 has alpha 255.
            expect_pixel(pixel, c.expected, true, label + "\n" + code.fragment.substr(code.fragment.rfind("//\n// The following method")));
        }
    }
    unit->set_debug_variable_type(nullptr);
}

// The type is declared by the shader itself, so this also covers a debug type that is not one of
// the built-in ones.
TEST_F(Gl_debug_display_test, EnumerationValueIsShownAsItsNumber)
{
    std::string messages;
    Unit unit = m_session.compile("enum Mode { mode_a, mode_b, mode_c };\n"                   // 1
                                  "shader En { output: Color result; void main() {\n"        // 2
                                  "  Mode k = mode_c;\n"                                     // 3
                                  "  result = Color(1.0, 0.0, 0.0, 1.0); } };\n",
                                  false, &messages);
    ASSERT_TRUE(unit) << messages;
    // Taken from the unit's own list of types, since the fixture's type() only knows Color and the
    // built-in names.
    IType* mode = unit->get_instance_type_list().lookup("Mode");
    ASSERT_NE(mode, nullptr);
    ASSERT_TRUE(mode->is_enum());
    unit->set_debug_line(3);
    unit->set_debug_variable_name("k");
    unit->set_debug_variable_type(mode);
    for (const char* version : {"110", "150"}) {
        auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}, {"glsl_version", version}});
        ASSERT_TRUE(code.made) << version;
        Rgba pixel{};
        std::string log;
        // mode_c is 2: through the range 0 to 4 it is a half.
        ASSERT_TRUE(m_checker.render_centre(code.vertex, code.fragment, mapped(0.0f, 4.0f), &pixel, &log))
            << version << "\n" << log << "\n" << code.fragment;
        // 2 / 4 is 0.5, byte 128 in the three colour channels, with alpha 1.0 from the mapping.
        expect_pixel(pixel, {128, 128, 128, 255}, true, std::string(version) + "\n" + code.fragment);
    }
    unit->set_debug_variable_type(nullptr);
}

// The shader texts are the same for all four kinds, so only the shader_type option changes how the
// program ends. Each result is pure red, which cannot be mistaken for the captured (0.25, 0.5,
// 0.75).
TEST_F(Gl_debug_display_test, CapturedValueReachesThePixelForEveryShaderKind)
{
    // The captured value, not the shader's result, must be the pixel: typed shaders return
    // their result through an entry point, and a light shows its output at the end.
    struct Kind_case {
        const char* type;
        const char* text;
    };
    const Kind_case cases[] = {
        {"surface", "shader K { output: Color result; void main() {\n"
                    "  float3 c = float3(0.25, 0.5, 0.75);\n"
                    "  result = Color(1.0, 0.0, 0.0, 1.0); } };\n"},
        {"environment", "shader K { output: Color result; void main() {\n"
                        "  float3 c = float3(0.25, 0.5, 0.75);\n"
                        "  result = Color(1.0, 0.0, 0.0, 1.0); } };\n"},
        {"volume", "shader K { output: Color result; void main() {\n"
                   "  float3 c = float3(0.25, 0.5, 0.75);\n"
                   "  result = Color(1.0, 0.0, 0.0, 1.0); } };\n"},
        {"light", "shader K { output: Color result; void main() {\n"
                  "  float3 c = float3(0.25, 0.5, 0.75);\n"
                  "  result = Color(1.0, 0.0, 0.0, 1.0); } };\n"},
    };
    for (const Kind_case& c : cases) {
        std::string messages;
        // A new unit for each kind, so file, matrix index and the other settings not written below
        // keep their initial state.
        Unit unit = m_session.compile(c.text, false, &messages);
        ASSERT_TRUE(unit) << c.type << "\n" << messages;
        unit->set_debug_line(2);
        unit->set_debug_variable_name("c");
        unit->set_debug_variable_type(type("float3"));
        for (const char* version : {"110", "150"}) {
            const std::string label = std::string(c.type) + " @" + version;
            auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", c.type}, {"glsl_version", version}});
            ASSERT_TRUE(code.made) << label;
            Rgba pixel{};
            std::string log;
            ASSERT_TRUE(m_checker.render_centre(code.vertex, code.fragment, {}, &pixel, &log))
                << label << "\n" << log << "\n" << code.fragment;
            // Alpha 255 comes from the 1.0 that a float3 display puts in the fourth channel.
            expect_pixel(pixel, {64, 128, 191, 255}, true, label + "\n" + code.fragment.substr(code.fragment.rfind("//\n// The following method")));
        }
        unit->set_debug_variable_type(nullptr);
    }
}

TEST_F(Gl_debug_display_test, VariablesOfAnImportedFunctionAreCapturedInItsFile)
{
    struct Case {
        const char* what;
        const char* library;
        int line;
        const char* variable;
    };
    const Case cases[] = {
        {"a statement", "float3 brighten(float3 c) {\n"  // line 1
                        "  float3 d = c * 2.0;\n"       // line 2: captured here
                        "  d = d * 0.5;\n"
                        "  return d;\n"
                        "}\n",
         2, "d"},
        {"an outer variable", "float3 brighten(float3 c) {\n"  // line 1
                              "  float3 d = c * 2.0;\n"       // line 2
                              "  if (d.x > 0.0) {\n"          // line 3
                              "    float3 d = float3(1.0);\n" // line 4
                              "    d = d * 0.25;\n"           // line 5: the outer d captured here
                              "  }\n"
                              "  return d;\n"
                              "}\n",
         5, "d#1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vesk_gl_debug_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string dir = pattern;
        const std::string lib = dir + "/lib.kvd";
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before the compiler looks for it.
        std::ofstream(lib) << c.library;
        // Has to precede the compile, which resolves the import through this path. The setting
        // belongs to the compiler module and not to the unit; each case puts its own directory in
        // place.
        QV::COMPILER::mod_compiler->set_shader_path(dir.c_str());
        std::string messages;
        // Line 2 of the shader's own file is the shader itself: only the library's line counts.
        Unit unit = m_session.compile("#import <lib.kvd>\n"
                                      "shader Imp { output: Color result; void main() { float3 x = brighten(float3(0.25, 0.125, 0.0625));\n"
                                      "  result = Color(x.x, x.y, x.z, 1.0); } };\n",
                                      false, &messages);
        // The library has been read by now. Cleaning up before the check of unit means that a
        // failed compile leaves no files behind, and the file must go first because rmdir only
        // removes an empty directory.
        std::remove(lib.c_str());
        rmdir(dir.c_str());
        ASSERT_TRUE(unit) << messages;
        std::string file;
        // The name is taken from the unit instead of being put together from dir, because the
        // debug file has to equal the name the compiler recorded for its statements.
        for (int k = 0; k < unit->get_import_count(); ++k) {
            const std::string name = unit->get_import_file_name(k) ? unit->get_import_file_name(k) : "";
            // The length test comes first: for a name shorter than 7 characters, size() - 7 would
            // wrap round to a huge position and compare would throw.
            if (name.size() >= 7 && name.compare(name.size() - 7, 7, "lib.kvd") == 0)
                file = name;
        }
        ASSERT_FALSE(file.empty()) << "the library is not imported\n" << messages;
        unit->set_debug_line(c.line);
        unit->set_debug_file(file.c_str());
        unit->set_debug_variable_name(c.variable);
        unit->set_debug_variable_type(type("float3"));
        for (const char* version : {"110", "150"}) {
            auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}, {"glsl_version", version}});
            ASSERT_TRUE(code.made) << version;
            Rgba pixel{};
            std::string log;
            // Discarding matters for the second case: the shader's result there is the outer d
            // too, so without the flag a missing capture would still draw the expected colour.
            // With it, such a fragment is dropped and the pixel shows CLEAR.
            ASSERT_TRUE(m_checker.render_centre(code.vertex, code.fragment, {flag("debug_use_discard", true)}, &pixel, &log))
                << version << "\n" << log << "\n" << code.fragment;
            expect_pixel(pixel, {128, 64, 32, 255}, true, std::string(version) + " file " + file + "\n" + code.fragment);
        }
        unit->set_debug_variable_type(nullptr);
    }
}

} // namespace
