// Effect programs drawn over a full-screen quad: glslang's HLSL front end compiles them,
// spirv-cross turns them into GLSL and Mesa draws them; the pixel must be the one the "GL" back
// end draws for the same Korvid shader.
#include "compiler/back_fx/testing/fx_program_check.h"
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Gl_program_checker;
using QV::GEN_GL::TESTING::Rgba;
using QV::GEN_GL::TESTING::Unit;
namespace T = QV::GEN_FX::TESTING;

// Compares the pixel a generated effect draws with the pixel it ought to draw, for small Korvid
// shaders held in tables. In the first test a row is compiled once, and the same unit feeds the GL
// generator, whose pixel is the reference, and the effect generator, whose programs are compiled
// from HLSL and drawn by the same checker. The second test turns on debug output and has no GL
// reference, so its rows carry the colours to expect. Both rely on a shared fixture, whose SetUp
// must succeed before a test body runs.
struct Render_case {
    const char* name;
    const char* type; // the "shader_type" option
    const char* text;
    // Set where the pixel comes from input defaults: the effect carries them, while the GL
    // programs leave inputs to the host, which sets none here.
    bool from_defaults = false;
    // Read only when from_defaults is set, so the zeros of the other rows are not compared with
    // anything. Channels run from 0 to 255.
    Rgba expected = {0, 0, 0, 0};
};

const Render_case CASES[] = {
    {"constant colour", "surface",
     "shader Constant { output: Color result; void main() { result = Color(0.0, 1.0, 0.0, 1.0); } };\n"},
    {"float result is grey", "surface",
     "shader Grey { output: float value; void main() { value = 0.5; } };\n"},
    {"environment", "environment",
     "shader Sky { output: Color result; void main() { result = Color(0.2, 0.3, 0.9, 1.0); } };\n"},
    {"volume", "volume",
     "shader Fog { output: Color result; void main() { result = Color(0.4, 0.4, 0.5, 1.0); } };\n"},
    {"volume reading its input", "volume",
     "shader Haze { output: Color result; void main() { result = volume_input * 0.5; result.a = 1.0; } };\n"},
    {"environment reading its direction", "environment",
     "shader Dome { output: Color result; void main() {\n"
     "  float3 d = direction; result = Color(d.x * 0.5 + 0.5, d.y * 0.5 + 0.5, d.z * 0.5 + 0.5, 1.0); } };\n"},
    {"light scaling by a state value", "light",
     "shader Dim { output: Color result; void main() { result = Color(0.5, 0.25, 1.0, 1.0) * light_area; } };\n"},
    {"light", "light",
     "shader Lamp { output: Color result; void main() { result = Color(0.2, 0.6, 0.4, 1.0); } };\n"},
    {"light with a shadow", "light",
     "shader Shade { output: Color result; float light_shadow; void main() {\n"
     "  result = Color(0.8, 0.4, 1.0, 1.0); light_shadow = 0.5; } };\n"},
    // The light's place, direction, spread and what follows from them (distance, angle) come
    // from the host's uniforms in "GL", and the complete effect does not read them yet: the
    // row reads what both compute alike.
    {"light reading its light state", "light",
     "shader Probe { output: Color result; void main() {\n"
     "  float a = light_area * 0.25;\n"
     "  result = Color(a, 0.5 + a * 0.25, 0.25, 1.0); } };\n"},
    {"arithmetic with an integer", "surface",
     "shader Sums { output: Color result; void main() {\n"
     "  float a = 0.25; int k = 2; a = a * k;\n"
     "  result = Color(a, 1.0 - a, a * 0.5, 1.0); } };\n"},
    {"input default", "surface",
     "shader Tint { input: Color tint = Color(0.1, 0.6, 0.3, 1.0); float gain = 2.0;\n"
     "  output: Color result; void main() { result = tint * gain; result.a = 1.0; } };\n",
     true, {51, 255, 153, 255}},
    {"loop with an int bound", "surface",
     "shader Loop { output: Color result; void main() {\n"
     "  int n = 3; float s = 0.0; for (int i = 0; i < n; ++i) s += 0.25;\n"
     "  result = Color(s, 0.0, 0.0, 1.0); } };\n"},
    {"while and do loops", "surface",
     "shader Loops { output: Color result; void main() {\n"
     "  float s = 0.0; int i = 0; while (i < 2) { s += 0.125; i++; }\n"
     "  do { s += 0.25; i++; } while (i < 4);\n"
     "  result = Color(s, 0.0, 1.0 - s, 1.0); } };\n"},
    {"conditional", "surface",
     "shader Branch { output: Color result; void main() {\n"
     "  float x = 0.75; Color c = Color(0.0, 0.0, 1.0, 1.0);\n"
     "  if (x > 0.5) c = Color(1.0, 0.0, 0.0, 1.0); else c = Color(0.0, 1.0, 0.0, 1.0);\n"
     "  result = c; } };\n"},
    {"matrix elements", "surface",
     "shader Rows { output: Color result; void main() {\n"
     "  float3x2 m = float3x2(0.1,0.4, 0.2,0.5, 0.3,0.6);\n"
     "  result = Color(m[1][0], m[1][1], m[2][0], 1.0); } };\n"},
    {"switch with fall-through and a break in a conditional", "surface",
     "shader Pick { output: Color result; void main() {\n"
     "  int n = 2; float s = 0.0; float t = 0.0;\n"
     "  switch (n) { case 1: s = 0.25; break; case 2: s = 0.5; if (s > 0.4) break; t = 1.0;\n"
     "    case 3: t = 0.75; break; default: s = 1.0; }\n"
     "  result = Color(s, s, t, 1.0); } };\n"},
    {"switch on a computed value", "surface",
     "shader Pick2 { output: Color result; void main() {\n"
     "  int n = 1; float s = 0.0;\n"
     "  switch (n + 1) { case 1: case 2: s = 0.5; break; default: s = 1.0; }\n"
     "  result = Color(0.0, s, 0.0, 1.0); } };\n"},
    {"struct and array", "surface",
     "struct Pair { float a; float b; };\n"
     "shader Parts { output: Color result; void main() {\n"
     "  Pair p; p.a = 0.25; p.b = 0.5; float v[3]; v[0] = 0.125; v[1] = 0.25; v[2] = 0.5;\n"
     "  result = Color(p.a + v[0], p.b, v[2] + v[1], 1.0); } };\n"},
    {"global function", "surface",
     "float half_of(float x) { return x * 0.5; }\n"
     "shader Calls { output: Color result; void main() {\n"
     "  result = Color(half_of(1.0), half_of(0.5), 0.0, 1.0); } };\n"},
    {"vector arithmetic and swizzles", "surface",
     "shader Vectors { output: Color result; void main() {\n"
     "  float3 a = float3(0.1, 0.2, 0.3); float3 b = a * 2.0 + 0.1;\n"
     "  result = Color(b.z, b.y, b.x, 1.0); } };\n"},
    {"matrix products", "surface",
     "shader Products { output: Color result; void main() {\n"
     "  float3x3 m = float3x3(0.1,0.2,0.3, 0.0,0.4,0.1, 0.2,0.0,0.5);\n"
     "  float3 v = float3(1.0, 0.5, 0.25); float3 a = m * v; float3 b = v * m;\n"
     "  float3x3 p = m * m;\n"
     "  result = Color(a.x, b.x, p[0][1] + p[2][0], 1.0); } };\n"},
    {"intrinsics", "surface",
     "shader Maths { output: Color result; void main() {\n"
     "  float a = lerp(0.0, 1.0, 0.25); float b = clamp(1.5, 0.0, 0.5); float c = max(0.125, 0.0625);\n"
     "  result = Color(a, b, c, 1.0); } };\n"},
};

// Shared by the parameterised test and the debug test. GoogleTest builds a new fixture object for
// each test, so a session and its checker are not carried over from one format to the other.
class Fx_render_base : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the bodies use the session
        // and the checker without asking again.
        ASSERT_TRUE(m_session.running());
        ASSERT_TRUE(m_checker.ready()) << m_checker.problem();
        // Asked last: a session or checker that does not come up is a failure, whereas absent
        // command-line tools only skip the test.
        if (!T::have_hlsl_tools())
            GTEST_SKIP() << "glslangValidator or spirv-cross missing";
    }
    // Declared first, so it is constructed before the session and the checker and destroyed after
    // them; the capture spans their whole life.
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    Gl_program_checker m_checker;
};

// The parameter is the effect format. It is mixed in here rather than in the base so that the
// debug test can use the same fixture without a parameter.
class Fx_render_test : public Fx_render_base, public ::testing::WithParamInterface<const char*> {};

TEST_P(Fx_render_test, EffectProgramsDrawTheGlPixel)
{
    // All rows share one test per format. A failed ASSERT leaves the function and the rows after
    // it are not run, while a failed EXPECT lets the loop go on; hence the row's name in the
    // messages.
    for (const Render_case& c : CASES) {
        std::string messages;
        // The unit has to outlive both generator calls below. Using one unit for both means that a
        // difference in the pixel does not come from compiling the source twice.
        Unit unit = m_session.compile(c.text, false, &messages);
        ASSERT_TRUE(unit) << c.name << "\n" << messages;
        auto gl = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", c.type}, {"glsl_version", "150"}});
        ASSERT_TRUE(gl.made) << c.name;
        Rgba expected{};
        std::string log;
        // Fills the reference pixel; the log is printed only when this fails.
        ASSERT_TRUE(m_checker.render_centre(gl.vertex, gl.fragment, &expected, &log)) << c.name << "\n" << log;
        // Replaced after drawing, not instead of it: a row with input defaults still has to give
        // GL programs that compile and draw, and only their colour is dropped.
        if (c.from_defaults)
            expected = c.expected;
        {
            const char* format = GetParam();
            const std::string label = std::string(c.name) + " / " + format;
            T::Fx_code fx = T::generate_fx(unit.get(), {{"shader_type", c.type}, {"format", format}});
            ASSERT_TRUE(fx.made) << label;
            // Both entry points are compiled from this one string, so the edit below reaches the
            // vertex and the fragment program alike.
            std::string programs = T::with_default_parameters(T::effect_programs(fx.text));
            // Cg's clip-position output semantic has glslang's name.
            const std::string cg_position = "float4 hpos : POSITION;";
            // Only the first occurrence is replaced. The test for npos is needed because replace
            // throws std::out_of_range for such a position, and text without this declaration has
            // to pass through unchanged.
            if (programs.find(cg_position) != std::string::npos)
                programs.replace(programs.find(cg_position), cg_position.size(), "float4 hpos : SV_Position;");
            std::string vertex, fragment;
            // Each call names an entry point and its stage and hands back the translated program
            // in the last argument. On failure the whole HLSL text is printed, since the positions
            // in the log refer to it.
            ASSERT_TRUE(T::hlsl_compiles(programs, "vertex_main", "vert", &log, &vertex)) << label << "\n"
                                                                                           << log << "\n" << programs;
            ASSERT_TRUE(T::hlsl_compiles(programs, "fragment_main", "frag", &log, &fragment)) << label << "\n"
                                                                                               << log << "\n" << programs;
            Rgba pixel{};
            // The same checker draws both pairs of programs, so the two pixels are comparable. The
            // translated sources go into the message because they, not the HLSL, are what is drawn
            // here.
            ASSERT_TRUE(m_checker.render_centre(vertex, fragment, &pixel, &log)) << label << "\n" << log << "\n"
                                                                                 << vertex << "\n" << fragment;
            // One step of tolerance absorbs rounding: the grey 0.5 is 127.5 on the 0 to 255 scale
            // and may be stored as 127 or as 128.
            EXPECT_NEAR(pixel.r, expected.r, 1) << label << "\n" << fragment;
            EXPECT_NEAR(pixel.g, expected.g, 1) << label;
            EXPECT_NEAR(pixel.b, expected.b, 1) << label;
            EXPECT_NEAR(pixel.a, expected.a, 1) << label;
        }
    }
}

} // namespace

namespace {

// Debug output mode shows the result mapped into the debug range (-1 to 1 by default): a
// colour c is drawn as (c + 1) / 2, a value outside 0 to 1 flags its channels instead.
typedef Fx_render_base Fx_debug_render_test;

// Cg shows a value with its own debug(), which glslang lacks: the HLSL form is drawn.
TEST_F(Fx_debug_render_test, DebugModeDrawsTheMappedResult)
{
    // Here the expected colour is required in each row, as no GL program is drawn to supply one.
    struct Case {
        const char* type;
        const char* text;
        Rgba expected;
    };
    // Worked through the mapping: 0 gives 0.5, about 128; 1 gives 1, so 255; -1 gives 0. In the
    // second row 2.0 maps to 1.5, which is out of range, so red is expected at 0 and green and
    // blue at 255, not at the 128 their zeros would otherwise give.
    const Case cases[] = {
        {"surface", "shader A { output: Color result; void main() { result = Color(0.0, 1.0, -1.0, 1.0); } };\n",
         {128, 255, 0, 255}},
        {"surface", "shader B { output: Color result; void main() { result = Color(2.0, 0.0, 0.0, 1.0); } };\n",
         {0, 255, 255, 255}},
        // A light shows its result mapped, not its contribution.
        {"light", "shader C { output: Color result; void main() { result = Color(0.0, 1.0, -1.0, 1.0); } };\n",
         {128, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        std::string messages;
        Unit unit = m_session.compile(c.text, false, &messages);
        ASSERT_TRUE(unit) << messages;
        // The debug option is what sets this run apart from the first test; the unit itself is
        // compiled in the same way.
        T::Fx_code fx = T::generate_fx(unit.get(), {{"shader_type", c.type}, {"format", "HLSL"}, {"debug", "true"}});
        ASSERT_TRUE(fx.made);
        // Left as it is: only the HLSL format is generated here, so the Cg position semantic needs
        // no rewriting.
        const std::string programs = T::with_default_parameters(T::effect_programs(fx.text));
        std::string vertex, fragment, log;
        ASSERT_TRUE(T::hlsl_compiles(programs, "vertex_main", "vert", &log, &vertex)) << log;
        ASSERT_TRUE(T::hlsl_compiles(programs, "fragment_main", "frag", &log, &fragment)) << log << programs;
        Rgba pixel{};
        ASSERT_TRUE(m_checker.render_centre(vertex, fragment, &pixel, &log)) << log;
        // These rows have no name, so the shader's source identifies the failing one.
        EXPECT_NEAR(pixel.r, c.expected.r, 1) << c.text << fragment;
        EXPECT_NEAR(pixel.g, c.expected.g, 1) << c.text;
        EXPECT_NEAR(pixel.b, c.expected.b, 1) << c.text;
        EXPECT_NEAR(pixel.a, c.expected.a, 1) << c.text;
    }
}

} // namespace

namespace {

// Makes one test per format, each running the whole table, so a fatal failure under one format
// does not hide the results of the other.
INSTANTIATE_TEST_SUITE_P(Targets, Fx_render_test, ::testing::Values("HLSL", "CgFX"));

} // namespace
