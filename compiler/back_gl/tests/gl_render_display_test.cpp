// Generated programs drawn over a full-screen quad: the pixel read back must be the colour the
// Korvid shader computes, at every GLSL version.
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Gl_program_checker;
using QV::GEN_GL::TESTING::Rgba;
using QV::GEN_GL::TESTING::Unit;

struct Render_case {
    const char* name;
    const char* type; // the "shader_type" option
    const char* text;
    Rgba expected;
};

const Render_case CASES[] = {
    {"constant colour", "surface",
     "shader Constant { output: Color result; void main() { result = Color(0.0, 1.0, 0.0, 1.0); } };\n",
     {0, 255, 0, 255}},
    {"float result is grey in every channel", "surface",
     "shader Grey { output: float value; void main() { value = 0.5; } };\n", {128, 128, 128, 128}},
    {"environment", "environment",
     "shader Sky { output: Color result; void main() { result = Color(0.2, 0.3, 0.9, 1.0); } };\n",
     {51, 77, 230, 255}},
    {"arithmetic", "surface",
     "shader Sums { output: Color result; void main() {\n"
     "  float a = 0.25; a = a * 2.0;\n"
     "  result = Color(a, 1.0 - a, a * 0.5, 1.0); } };\n",
     {128, 128, 64, 255}},
    {"loop with an int bound", "surface",
     "shader Loop { output: Color result; void main() {\n"
     "  int n = 3; float s = 0.0; for (int i = 0; i < n; ++i) s += 0.25;\n"
     "  result = Color(s, 0.0, 0.0, 1.0); } };\n",
     {191, 0, 0, 255}},
    {"conditional", "surface",
     "shader Branch { output: Color result; void main() {\n"
     "  float x = 0.75; Color c = Color(0.0, 0.0, 1.0, 1.0);\n"
     "  if (x > 0.5) c = Color(1.0, 0.0, 0.0, 1.0); else c = Color(0.0, 1.0, 0.0, 1.0);\n"
     "  result = c; } };\n",
     {255, 0, 0, 255}},
    // Korvid rows (0.1,0.4) (0.2,0.5) (0.3,0.6): m[r][c] is row r, column c.
    {"matrix elements", "surface",
     "shader Rows { output: Color result; void main() {\n"
     "  float3x2 m = float3x2(0.1,0.4, 0.2,0.5, 0.3,0.6);\n"
     "  result = Color(m[1][0], m[1][1], m[2][0], 1.0); } };\n",
     {51, 128, 77, 255}},
    {"switch", "surface",
     "shader Pick { output: Color result; void main() {\n"
     "  int n = 2; float s = 0.0;\n"
     "  switch (n) { case 1: s = 0.25; break; case 2: s = 0.5; break; default: s = 1.0; }\n"
     "  result = Color(s, s, 0.0, 1.0); } };\n",
     {128, 128, 0, 255}},
    // Integer remainders truncate toward zero, as in the other back ends, whatever the sign.
    {"integer remainder", "surface",
     "shader Rem { output: Color result; void main() {\n"
     "  int a = 7; int b = 3; int n = -7; int c = a; c %= 4; int3 v = int3(7, 8, -9) % int3(4, 3, 4);\n"
     "  int3 w = int3(5, -5, 9) % 3;\n"
     "  result = Color(float(a % b) * 0.25, float(n % b) * -0.25 + float(a % -3) * 0.25,\n"
     "                 float(c) * 0.125 + float(v.x + v.y + v.z) * 0.0625 + float(w.x + w.y + w.z) * 0.125, 1.0); } };\n",
     {64, 128, 159, 255}},
    // A member of a vector built in place, or converted from a colour, is a component, as on a
    // variable of that type.
    {"component of a constructed vector", "surface",
     "shader Parts { output: Color result; void main() {\n"
     "  float s = 0.25; Color k = Color(0.1, 0.2, 0.5, 0.4); Spectrum sp = Spectrum(0.5); float3 t = float3(0.1, 0.2, 0.3);\n"
     "  result = Color(float3(s).z, float3(k).z, float3(Color(0.3, 0.5, 0.1, 1.0)).y + float4(t, 0.25).w,\n"
     "                 float3(sp).y * 2.0); } };\n",
     {64, 128, 191, 255}},
    // The loop over lights runs once, for the light of the preview state, with the iterator set.
    {"loop over lights", "surface",
     "shader Lights { output: Color result; void main() {\n"
     "  Light_iterator li; Color c = Color(0.0, 0.0, 0.0, 1.0);\n"
     "  foreach (li) { c = Color(li.direction.x, li.dot_nl + li.distance, float(li.count) * 0.5, 1.0); }\n"
     "  result = c; } };\n",
     {255, 0, 128, 255}},
};

class Gl_render_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.running());
        ASSERT_TRUE(m_checker.ready()) << m_checker.problem();
    }
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    Gl_program_checker m_checker;
};

TEST_F(Gl_render_test, ShaderColourIsThePixelAtEveryVersion)
{
    for (const Render_case& c : CASES) {
        std::string messages;
        Unit unit = m_session.compile(c.text, false, &messages);
        ASSERT_TRUE(unit) << c.name << "\n" << messages;
        for (const char* version : {"110", "120", "130", "140", "150"}) {
            const std::string label = std::string(c.name) + " @" + version;
            auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", c.type}, {"glsl_version", version}});
            ASSERT_TRUE(code.made) << label;
            Rgba pixel{};
            std::string log;
            ASSERT_TRUE(m_checker.render_centre(code.vertex, code.fragment, &pixel, &log))
                << label << "\n" << log << "\n" << code.fragment;
            EXPECT_NEAR(pixel.r, c.expected.r, 1) << label << "\n" << code.fragment;
            EXPECT_NEAR(pixel.g, c.expected.g, 1) << label;
            EXPECT_NEAR(pixel.b, c.expected.b, 1) << label;
            EXPECT_NEAR(pixel.a, c.expected.a, 1) << label;
        }
    }
}

// A section plane is a user clip plane in eye space. The projection here moves the image half a
// unit to the right, so eye and clip space differ: a program that leaves the clip position to
// the driver is cut where its clip-space x is 0, four columns further left than the plane.
TEST_F(Gl_render_test, ClipPlaneCutsTheShaderInEyeSpaceAtEveryVersion)
{
    std::string messages;
    Unit unit = m_session.compile(CASES[0].text, false, &messages);
    ASSERT_TRUE(unit) << messages;
    QV::GEN_GL::TESTING::Draw_inputs inputs;
    inputs.has_projection = true;
    for (int i = 0; i < 4; ++i)
        inputs.projection[i][i] = 1.0f;
    inputs.projection[3][0] = 0.5f;
    inputs.has_clip_plane = true;
    inputs.clip_plane[0] = 1.0; // keeps eye x >= 0, clip x >= 0.5
    const int size = Gl_program_checker::surface_size();
    for (const char* version : {"110", "120", "130", "140", "150"}) {
        auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}, {"glsl_version", version}});
        ASSERT_TRUE(code.made) << version;
        std::vector<Rgba> pixels;
        std::string log;
        ASSERT_TRUE(m_checker.render_all_with(code.vertex, code.fragment, inputs, &pixels, &log))
            << version << "\n" << log << "\n" << code.vertex;
        for (int x = 0; x < size; ++x) {
            const double clip_x = -1.0 + (x + 0.5) * 2.0 / size;
            const Rgba& pixel = pixels[std::size_t(size / 2) * std::size_t(size) + std::size_t(x)];
            // Kept: the shader's green; cut: the clear colour (64, 128, 191).
            const bool kept = clip_x >= 0.5;
            EXPECT_NEAR(kept ? 0 : 64, pixel.r, 1) << version << " column " << x << "\n" << code.vertex;
            EXPECT_NEAR(kept ? 255 : 128, pixel.g, 1) << version << " column " << x;
        }
    }
}

// A light shader computes its light state from the light's uniforms: the light type set by the
// application picks the branch the shader takes. The shader names the types by the texts of the
// String state value, which the program compares with its light-type constants.
TEST_F(Gl_render_test, LightTypeUniformPicksTheLightShadersBranch)
{
    std::string messages;
    Unit unit = m_session.compile("shader Kind { output: Color result; void main() {\n"
                                  "  if (light_type == \"light_infinite\") result = Color(0.0, 1.0, 0.0, 1.0);\n"
                                  "  else if (light_type == \"light_spot\") result = Color(0.0, 0.0, 1.0, 1.0);\n"
                                  "  else if (light_type == \"light_point\") result = Color(1.0, 0.0, 0.0, 1.0);\n"
                                  "  else result = Color(1.0, 1.0, 1.0, 1.0); } };\n",
                                  false, &messages);
    ASSERT_TRUE(unit) << messages;
    ASSERT_FALSE(unit->has_errors()) << messages;
    const struct {
        int light_type;
        Rgba expected;
    } cases[] = {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 255}}, {2, {0, 255, 0, 255}}, {3, {255, 255, 255, 255}}};
    for (const char* version : {"110", "130", "150"}) {
        auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "light"}, {"glsl_version", version}});
        ASSERT_TRUE(code.made) << version;
        EXPECT_NE(code.fragment.find("const int LIGHT_POINT    = 0;"), std::string::npos) << version;
        EXPECT_NE(code.fragment.find("(state.light_type) == LIGHT_POINT"), std::string::npos) << code.fragment;
        for (const auto& c : cases) {
            const std::string label = std::string("light type ") + std::to_string(c.light_type) + " @" + version;
            Rgba pixel{};
            std::string log;
            ASSERT_TRUE(m_checker.render_centre(code.vertex, code.fragment,
                                                {{"kvd_light0_light_type", float(c.light_type), true},
                                                 {"kvd_light0_light_distance_limit", 100.0f, false}},
                                                &pixel, &log))
                << label << "\n" << log << "\n" << code.fragment;
            EXPECT_NEAR(pixel.r, c.expected.r, 1) << label << "\n" << code.fragment;
            EXPECT_NEAR(pixel.g, c.expected.g, 1) << label;
            EXPECT_NEAR(pixel.b, c.expected.b, 1) << label;
        }
    }
}

// The light types are no names of the language: a shader that writes them as identifiers is
// refused before any code is made from it.
TEST_F(Gl_render_test, LightTypeNamedAsAnIdentifierIsAnUnknownVariable)
{
    std::string messages;
    Unit unit = m_session.compile("shader Named { output: Color result; void main() {\n"
                                  "  result = Color(1.0, 0.0, 0.0, 1.0);\n"
                                  "  if (light_type == light_point) result = Color(0.0, 1.0, 0.0, 1.0); } };\n",
                                  false, &messages);
    ASSERT_TRUE(unit) << messages;
    EXPECT_TRUE(unit->has_errors());
    EXPECT_EQ(messages, "test.kvd:3: error: unknown variable: \"light_point\"\n");
}

} // namespace
