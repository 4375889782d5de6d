// One Korvid shader, three back ends: "GL" code is linked and drawn by Mesa, both "FX" targets
// (HLSL and CgFX) are compiled by glslang's HLSL front end and drawn through spirv-cross, and
// "Swrc" code is built by g++ into a plug-in that a host runs. Where the shader's value follows
// from its own text, all of them must give the pixel "GL" draws; where it reads the shading
// state (lights, textures), which each platform fills its own way, the output must still be
// accepted by each tool, and the plug-in must give what the host's state makes of it.
#include "compiler/back_cpp/testing/swrc_test_support.h"
#include "compiler/back_fx/testing/fx_program_check.h"
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Gl_program_checker;
using QV::GEN_GL::TESTING::Rgba;
using QV::GEN_SWRC::TESTING::Build;
namespace FX = QV::GEN_FX::TESTING;

// Two flags pick a row's check: compare holds both "FX" programs and the plug-in to the pixel "GL"
// draws, while host_value holds the plug-in alone to the numbers in expected. A row with neither
// flag would only be checked for being accepted by the tools.
struct Agreement_case {
    const char* name;
    // shader_under_test turns null into an empty string, and an empty name leaves the option out
    // of the requests.
    const char* shader; // the "shader_name" option; null for the unit's first shader
    const char* text;
    // The value is the shader's own: every back end must draw the "GL" pixel.
    bool compare;
    // Otherwise, when set, what the plug-in gives on the host's state.
    bool host_value;
    // Red, green, blue and alpha as raw floats, not pixel steps. They are read only when compare
    // is false and host_value is true, so the compared rows leave them as {}.
    float expected[4];
};

// A compared row needs no expected numbers, but they follow by hand. In the loop row, k adds
// 0.0625 at 0, 1, 3 and 4 and the while loop adds 0.03125 three times, so s is 0.34375; t stops at
// 0.75 and i at 3, giving (0.34375, 0.75, 0.375, 1). In the switch row, n = 1 falls through into
// case 2, so r ends at 0.375 and g at 0.625. A new row shifts the test index of the sample shaders
// that come after the table.
const Agreement_case CASES[] = {
    {"structure declared inside the shader", nullptr,
     "shader Nest {\n"
     "  struct Pair { float a; float b; };\n"
     "  output: Color result;\n"
     "  void main() { Pair p = Pair(0.25, 0.5); Pair q = p; q.b = q.b + 0.25;\n"
     "    result = Color(p.a, q.b, p.b, 1.0); } };\n",
     true, false, {}},
    {"nested structures and their constructors", nullptr,
     "struct Inner { float a; float2 w; };\n"
     "struct Outer { Inner i; float k; };\n"
     "shader Deep { output: Color result;\n"
     "  void main() { Outer o = Outer(Inner(0.125, float2(0.25, 0.375)), 0.5);\n"
     "    Inner j = o.i; j.w.y = j.w.y + 0.25;\n"
     "    result = Color(o.i.a + o.i.w.x, j.w.y, o.k, 1.0); } };\n",
     true, false, {}},
    {"arrays of structures", nullptr,
     "struct Stop { float at; Color c; };\n"
     "shader Ramp { output: Color result;\n"
     "  void main() { Stop s[3];\n"
     "    for (int i = 0; i < 3; ++i) s[i] = Stop(float(i) * 0.25, Color(0.125 * float(i), 0.5, 0.0, 1.0));\n"
     "    Stop last = s[2]; s[1].c.b = 0.75;\n"
     "    result = Color(last.at + s[0].at, s[1].c.b, last.c.r, 1.0); } };\n",
     true, false, {}},
    {"structure through a function", nullptr,
     "struct Span { float lo; float hi; };\n"
     "Span widen(Span s, float by) { return Span(s.lo - by, s.hi + by); }\n"
     "float width(Span s) { return s.hi - s.lo; }\n"
     "shader Widen { output: Color result;\n"
     "  void main() { Span s = widen(Span(0.5, 0.625), 0.0625);\n"
     "    result = Color(s.lo, s.hi, width(s), 1.0); } };\n",
     true, false, {}},
    {"loops with break and continue", nullptr,
     "shader Count { output: Color result;\n"
     "  void main() { float s = 0.0; int i = 0;\n"
     "    for (int k = 0; k < 8; ++k) { if (k == 2) continue; if (k == 5) break; s += 0.0625; }\n"
     "    while (i < 3) { i++; s += 0.03125; }\n"
     "    float t = 0.0; do { t += 0.25; } while (t < 0.6);\n"
     "    result = Color(s, t, float(i) * 0.125, 1.0); } };\n",
     true, false, {}},
    {"switch with fall-through", nullptr,
     "shader Pick { output: Color result;\n"
     "  void main() { float r = 0.0; float g = 0.0;\n"
     "    for (int n = 0; n < 4; ++n) {\n"
     "      switch (n) { case 0: r += 0.125; break; case 1: r += 0.25; case 2: g += 0.25; break;\n"
     "        default: g += 0.125; } }\n"
     "    result = Color(r, g, 0.5, 1.0); } };\n",
     true, false, {}},
    {"vector and matrix standard library", nullptr,
     "shader Maths { output: Color result;\n"
     "  void main() { float3 a = float3(0.2, 0.9, -0.4); float3 b = float3(0.5, 0.1, 0.3);\n"
     "    float3 lo = min(a, b); float3 hi = max(a, b); float3 c = clamp(a, 0.0, 0.5);\n"
     "    float3 m = lerp(a, b, 0.5); float d = dot(normalize(b), normalize(b));\n"
     "    float3x3 r = float3x3(1.0,0.0,0.0, 0.0,0.5,0.0, 0.0,0.0,0.25);\n"
     "    float3 v = r * hi;\n"
     "    result = Color(lo.y + c.x, v.y + m.z * 0.0, abs(lo.z) * d, 1.0); } };\n",
     true, false, {}},
    {"vector comparisons, logic and Spectrum arithmetic", nullptr,
     "shader Mixed { output: Color result;\n"
     "  void main() { float3 a = float3(0.25, 0.75, 0.5); float3 b = float3(0.5, 0.5, 0.5);\n"
     "    bool3 lt = a < b; bool3 eq = a == b; bool3 either = lt || eq;\n"
     "    Spectrum s = Spectrum(0.5); Spectrum t = Spectrum(a); Spectrum u = (s - t) * 0.5 + s / 2.0;\n"
     "    Spectrum m = max(t, s); Spectrum c = clamp(t, 0.3, 0.6);\n"
     "    Spectrum sc = Color(0.5, 0.25, 1.0, 1.0) * u; float3 back = float3(m); float3 cc = float3(c);\n"
     "    float3 scc = float3(sc);\n"
     "    result = Color(float(lt.x) * 0.25 + float(either.z) * 0.5, cc.y + float(eq.y) * 0.125,\n"
     "                   scc.z * 0.5 + back.x * 0.25, 1.0); } };\n",
     true, false, {}},
    {"a light loop", nullptr,
     "shader Lit { output: Color result;\n"
     "  void main() { Color sum = Color(0.0, 0.0, 0.0, 0.0); Light_iterator li;\n"
     "    foreach (li) { sum += li.contribution * max(li.dot_nl, 0.0); }\n"
     "    result = sum; } };\n",
     false, true, {0.25f, 0.25f, 0.25f, 0.0f}},
    // The host shades for a spot light; each word is the one the language compares with.
    {"the light type words", nullptr,
     "shader Kind { output: Color result;\n"
     "  void main() { String t = light_type; result = Color(0.0, 0.0, 0.0, 1.0);\n"
     "    if (t == \"light_spot\") result.r = 1.0;\n"
     "    if (t == \"light_point\" || t == \"light_infinite\" || t == \"light_planar\") result.g = 1.0;\n"
     "    if (t == \"spot\") result.b = 1.0; } };\n",
     false, true, {1.0f, 0.0f, 0.0f, 1.0f}},
    {"a texture lookup", nullptr,
     "shader Look { input: texture2D image;\n"
     "  output: Color result;\n"
     "  void main() { result = tex2D(image, float2(0.25, 0.75)); } };\n",
     false, true, {0.25f, 0.75f, 0.5f, 1.0f}},
};

// A file that cannot be opened gives an empty string, not an error; the test's check for empty
// text turns that into a failure.
std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sample shaders the system ships, each a case of its own by shader name.
struct Sample_file {
    std::string path;
    std::vector<std::string> shaders;
};

// shader_count and shader_under_test both walk this list, so its order fixes which index means
// which shader. A name added here becomes a test without further changes.
std::vector<Sample_file> sample_files()
{
    // The macro must be a string literal, because it is joined to the text after it at compile
    // time.
    const std::string root = VESK_TEST_SOURCE_DIR "/../../..";
    return {
        {root + "/prod/veskgui/data/shaders/sample_shaders.kvd",
         {"Sample_constant_color", "Sample_point_light", "Sample_sky"}},
        {root + "/preview/renderer/shaders/default_shaders.kvd",
         {"default_environment", "default_volume", "default_light"}},
        {root + "/prod/veskgui/data/shaders/vesk_toolbox.kvd",
         {"Color_brightness", "Math_color_mix", "Component_falloff", "Component_reflection", "Component_refraction",
          "Illumination_phong", "Normals_make_normal", "Texture_lookup_2d"}},
    };
}

// The common form of a table row and a sample shader, so that the test body handles both alike. An
// empty shader name means the unit's first shader.
struct Shader_under_test {
    std::string label;
    std::string text;
    std::string shader;
    const Agreement_case* row = nullptr; // null for a sample
};

// Clamps to 0..1 and rounds to the nearest of 256 steps, so that a plug-in's float can be set
// against a drawn pixel: 0.25 becomes 63.75 and then 64, and 1.5 becomes 255.
int pixel_of(float value)
{
    const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    return static_cast<int>(std::lround(clamped * 255.0f));
}

// The table's rows, then the sample shaders by file and name.
size_t shader_count()
{
    size_t count = sizeof CASES / sizeof CASES[0];
    for (const Sample_file& file : sample_files())
        count += file.shaders.size();
    return count;
}

// Maps a test index to its shader by taking off the size of each group it passes. With 11 table
// rows, index 14 becomes 3, the first sample file takes off its 3 shaders, and the 0 that is left
// picks "default_environment" in the second file.
Shader_under_test shader_under_test(size_t index)
{
    const size_t rows = sizeof CASES / sizeof CASES[0];
    // The null check is needed because a std::string must not be built from a null pointer.
    if (index < rows)
        return {CASES[index].name, CASES[index].text, CASES[index].shader ? CASES[index].shader : "", &CASES[index]};
    index -= rows;
    for (const Sample_file& file : sample_files()) {
        if (index < file.shaders.size())
            return {"sample " + file.shaders[index], read_text(file.path), file.shaders[index], nullptr};
        index -= file.shaders.size();
    }
    // An index past the end gives empty text, which the test reports as a failure.
    return {};
}

// GoogleTest makes a new fixture for each index, so a session and a checker are not shared between
// shaders.
class Back_end_agreement : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override
    {
        // A session or checker that does not start is a failure, while a missing external tool
        // below is only a skip. In both cases GoogleTest does not go on to the test body.
        ASSERT_TRUE(m_session.running());
        ASSERT_TRUE(m_checker.ready()) << m_checker.problem();
        if (!QV::GEN_SWRC::TESTING::have_gxx())
            GTEST_SKIP() << "g++-12 is not installed";
        if (!FX::have_hlsl_tools())
            GTEST_SKIP() << "glslangValidator or spirv-cross missing";
    }
    // Declared first, so it is constructed before the session and the checker and destroyed after
    // them.
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    Gl_program_checker m_checker;
};

// Each shader is a test of its own, built in a folder of its own, so that the tests may run
// side by side.
TEST_P(Back_end_agreement, EveryBackEndsOutputBuildsAndGivesTheGlValue)
{
    const Shader_under_test s = shader_under_test(GetParam());
    ASSERT_FALSE(s.text.empty()) << s.label;
    std::vector<Build> builds(1);
    {
        // The unit and the generated code object live only inside this block; just the source text
        // is carried on in builds[0]. The other back ends get a unit compiled afresh from the same
        // text.
        std::string messages;
        auto unit = m_session.compile(s.text, false, &messages);
        ASSERT_TRUE(unit) << s.label << "\n" << messages;
        // The plug-in request names the output that is read back from the host as "result" further
        // down.
        std::map<std::string, std::string> options{{"primary_output", "result"}};
        if (!s.shader.empty())
            options["shader_name"] = s.shader;
        auto code = QV::GEN_SWRC::TESTING::generate_swrc(unit.get(), options);
        ASSERT_TRUE(code.made) << s.label;
        builds[0].name = "agree";
        builds[0].source = code.code;
    }
    // The values are compared here; the plug-ins' memory use is the run test's concern.
    const std::string folder = QV::GEN_SWRC::TESTING::scratch_folder("agreement_" + std::to_string(GetParam()));
    // The outcome is left in builds[0] and looked at only after the "GL" and "FX" checks, so a
    // plug-in that does not build does not keep those from being reported.
    QV::GEN_SWRC::TESTING::build_plugins(folder, builds, false, 1);
    std::string host, host_log;
    ASSERT_TRUE(QV::GEN_SWRC::TESTING::build_host(folder, false, &host, &host_log)) << host_log;

    std::string messages;
    // This second unit serves the "GL" request and both "FX" requests.
    auto unit = m_session.compile(s.text, false, &messages);
    ASSERT_TRUE(unit) << s.label;
    std::map<std::string, std::string> gl_options{{"shader_type", "surface"}};
    if (!s.shader.empty())
        gl_options["shader_name"] = s.shader;
    auto gl = QV::GEN_GL::TESTING::generate_gl(unit.get(), gl_options);
    ASSERT_TRUE(gl.made) << s.label;
    std::string log;
    // Linking is required of each shader, also of those whose pixel is not compared.
    ASSERT_TRUE(m_checker.compile_and_link(gl.vertex, gl.fragment, &log)) << s.label << "\n" << log;
    // A sample has no row, so the null test must come first; samples are never compared by value.
    const bool compare = s.row && s.row->compare;
    Rgba expected{};
    if (compare) {
        // This pixel is the reference for both "FX" formats and for the plug-in.
        ASSERT_TRUE(m_checker.render_centre(gl.vertex, gl.fragment, &expected, &log)) << s.label << "\n" << log;
    }

    // The body is a lambda called on the spot, so that a failed ASSERT or the early return leaves
    // only this format. The other format and the plug-in checks after the loop still run.
    for (const char* format : {"HLSL", "CgFX"}) [&] {
        const std::string label = s.label + " / " + format;
        std::map<std::string, std::string> fx_options{{"shader_type", "surface"}, {"format", format}};
        if (!s.shader.empty())
            fx_options["shader_name"] = s.shader;
        FX::Fx_code fx = FX::generate_fx(unit.get(), fx_options);
        ASSERT_TRUE(fx.made) << label;
        std::string programs = FX::with_default_parameters(FX::effect_programs(fx.text));
        // Cg's clip-position output semantic has glslang's name.
        const std::string cg_position = "float4 hpos : POSITION;";
        // Only the first occurrence is replaced. The npos test is needed because replace throws
        // when its position lies past the end of the text.
        if (programs.find(cg_position) != std::string::npos)
            programs.replace(programs.find(cg_position), cg_position.size(), "float4 hpos : SV_Position;");
        std::string vertex, fragment;
        // On success the stage comes back as shader text that the checker can draw, in vertex here
        // and in fragment below.
        ASSERT_TRUE(FX::hlsl_compiles(programs, "vertex_main", "vert", &log, &vertex))
            << label << "\n" << log << "\n" << programs;
        ASSERT_TRUE(FX::hlsl_compiles(programs, "fragment_main", "frag", &log, &fragment))
            << label << "\n" << log << "\n" << programs;
        // A shader that reads the shading state is done once both stages have compiled.
        if (!compare)
            return;
        Rgba pixel{};
        ASSERT_TRUE(m_checker.render_centre(vertex, fragment, &pixel, &log)) << label << "\n" << log;
        // One step of tolerance allows for different rounding: 0.375 is 95.625 steps, which may be
        // drawn as 95 or 96.
        EXPECT_NEAR(pixel.r, expected.r, 1) << label;
        EXPECT_NEAR(pixel.g, expected.g, 1) << label;
        EXPECT_NEAR(pixel.b, expected.b, 1) << label;
        EXPECT_NEAR(pixel.a, expected.a, 1) << label;
    }();

    const std::string label = s.label + " / Swrc";
    ASSERT_TRUE(builds[0].ok) << label << "\n" << builds[0].log << "\n" << builds[0].source;
    // Any output from the build fails the test, even when the library was made, so a compiler
    // warning counts too.
    EXPECT_EQ(builds[0].log, "") << label;
    // Samples stop here, since nothing states what value they should give.
    if (!s.row || (!compare && !s.row->host_value))
        return;
    std::map<std::string, std::vector<float>> values;
    std::string run_log;
    ASSERT_TRUE(QV::GEN_SWRC::TESTING::run_host(host, builds[0].library, {"result"}, &values, &run_log))
        << label << "\n" << run_log;
    // Indexing the map makes an empty vector when the host gave no "result", so the size check
    // also catches a missing output before v[0] to v[3] are read.
    ASSERT_EQ(values["result"].size(), 4u) << label << "\n" << run_log;
    const std::vector<float>& v = values["result"];
    if (compare) {
        // The plug-in's value is an unclamped float, so it first goes through pixel_of: 0.34375
        // becomes 88. The raw float is printed as well, because the rounded step hides small
        // differences.
        EXPECT_NEAR(pixel_of(v[0]), expected.r, 1) << label << " red " << v[0];
        EXPECT_NEAR(pixel_of(v[1]), expected.g, 1) << label << " green " << v[1];
        EXPECT_NEAR(pixel_of(v[2]), expected.b, 1) << label << " blue " << v[2];
        EXPECT_NEAR(pixel_of(v[3]), expected.a, 1) << label << " alpha " << v[3];
    } else {
        // No drawing or rounding to steps lies between the plug-in and this check, so the
        // tolerance can be far tighter than one pixel step.
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(v[k], s.row->expected[k], 1e-5) << label << " component " << k;
    }
}

// The range leaves out its end, so the indices run from 0 to shader_count() - 1. The same index
// names the scratch folder.
INSTANTIATE_TEST_SUITE_P(Shaders, Back_end_agreement, ::testing::Range<size_t>(0, shader_count()));

} // namespace
