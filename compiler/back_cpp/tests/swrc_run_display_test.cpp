// Generated plug-ins built by g++ (with the sanitizers of the test build), loaded through
// their factory and run on the host's fixed shading state: the results must be what the "GL"
// back end renders for the same shader, or, where the shader reads the shading state (the
// texture, the lights, the derivatives), the values that state gives. Shaders compiled as
// BRDFs are checked by the model they ask for and the input block their main writes.
#include "compiler/back_cpp/testing/swrc_test_support.h"
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Gl_program_checker;
using QV::GEN_GL::TESTING::Rgba;
using QV::GEN_SWRC::TESTING::Build;

struct Run_case {
    const char* name;
    const char* text;
    // Compared with the GL pixel when set; otherwise with `expected`.
    bool against_gl;
    float expected[4];
    // A line the host must print (a log message), or null.
    const char* printed;
    // Compiled as a BRDF when not 0: the built-in model id the plug-in asks for, and the first
    // words of the per-hit block after its main has run (the host zeroes the block first).
    unsigned int brdf_id;
    float block[12];
};

const Run_case CASES[] = {
    {"arithmetic",
     "shader Sums { output: Color result; void main() {\n"
     "  float a = 0.25; a = a * 2.0; int i = 7; int j = i / 2; a += float(j) * 0.0625;\n"
     "  result = Color(a, 1.0 - a, a * 0.5 - 0.125, 1.0); } };\n",
     true, {}, nullptr, 0, {}},
    {"vectors and swizzles",
     "shader Swz { output: Color result; void main() {\n"
     "  float3 v = float3(0.1, 0.2, 0.3); float2 w = v.zy; v.xy = float2(0.5, 0.75);\n"
     "  v.zy += float2(0.25, 0.125); float4 q = float4(w, v.x, 1.0);\n"
     "  result = Color(q.y + v.z * 0.0, v.y, q.z * q.w, 1.0); } };\n",
     true, {}, nullptr, 0, {}},
    {"matrices",
     "shader Rows { output: Color result; void main() {\n"
     "  float3x2 m = float3x2(0.1,0.4, 0.2,0.5, 0.3,0.6);\n"
     "  float2x3 t = transpose(m);\n"
     "  result = Color(m[1][0], t[1][1], m[2][0] + t[0][0], 1.0); } };\n",
     true, {}, nullptr, 0, {}},
    {"structures with fixed arrays copy their elements",
     "struct Weights { float w[3]; float k; };\n"
     "shader Copy { output: Color result; void main() {\n"
     "  Weights a; a.w[0] = 0.25; a.w[1] = 0.5; a.w[2] = 0.75; a.k = 1.0;\n"
     "  Weights b = a; b.w[0] = 1.0; a.w[2] = 0.0;\n"
     "  result = Color(a.w[0], b.w[2], b.w[0] * 0.5, a.k); } };\n",
     true, {}, nullptr, 0, {}},
    {"loops",
     "shader Loop { output: Color result; void main() {\n"
     "  int n = 3; float s = 0.0; for (int i = 0; i < n; ++i) s += 0.25;\n"
     "  float t = 0.0; int k = 0; while (k < 10) { k++; if (k == 2) continue; if (k > 4) break; t += 0.125; }\n"
     "  float u = 0.0; do { u += 0.5; } while (u < 0.9);\n"
     "  result = Color(s, t, u, 1.0); } };\n",
     true, {}, nullptr, 0, {}},
    {"switch",
     "shader Pick { output: Color result; void main() {\n"
     "  int n = 2; float s = 0.0; float t = 0.0;\n"
     "  switch (n) { case 1: s = 0.25; break; case 2: float h = 0.5; s = h; default: t = 1.0; }\n"
     "  result = Color(s, t, 0.0, 1.0); } };\n",
     true, {}, nullptr, 0, {}},
    {"functions with out parameters",
     "float split(float x, out float half_x, inout float acc) { half_x = x * 0.5; acc += x; return x * 0.25; }\n"
     "shader Funcs { output: Color result; void main() {\n"
     "  float h = 0.0; float acc = 0.125; float q = split(0.5, h, acc);\n"
     "  result = Color(h, acc, q, 1.0); } };\n",
     true, {}, nullptr, 0, {}},
    {"shader methods",
     "shader Meth { output: Color result; float twice(float x) { return x * 2.0; }\n"
     "  float quarter() { return twice(0.125); }\n"
     "  void main() { result = Color(twice(0.25), quarter(), 0.0, 1.0); } };\n",
     true, {}, nullptr, 0, {}},
    {"texture through the test sampler",
     "shader Tex { input: texture2D image; output: Color result;\n"
     "  void main() { result = tex2D(image, float2(0.25, 0.5)); } };\n",
     false, {0.25f, 0.5f, 0.5f, 1.0f}, nullptr, 0, {}},
    {"light loop over the test lights",
     "shader Lit { output: Color result; void main() {\n"
     "  Color c = Color(0.0, 0.0, 0.0, 1.0); Light_iterator li;\n"
     "  foreach (li) { c += li.contribution * li.dot_nl; }\n"
     "  result = c; } };\n",
     false, {0.25f, 0.25f, 0.25f, 1.0f}, nullptr, 0, {}},
    // uv is (0.25, 0.75) with derivatives (0.01, 0.02) in x and (0.03, 0.04) in y.
    {"derivatives follow the rules of differentiation",
     "shader Deriv { output: Color result; void main() {\n"
     "  float k = 3.0; float2 a = ddx(parametric_uv + 1.0); float b = ddx(k);\n"
     "  float c = ddy(parametric_uv.x * parametric_uv.y);\n"
     "  result = Color(a.x, a.y + b, c, 1.0); } };\n",
     false, {0.01f, 0.02f, 0.03f * 0.75f + 0.25f * 0.04f, 1.0f}, nullptr, 0, {}},
    {"log messages format their arguments as data",
     "shader Talk { output: Color result; void main() {\n"
     "  float3 v = float3(1.0, 2.0, 3.0);\n"
     "  info(\"v=%f %n %s %d\", v, \"x\", 4);\n"
     "  result = Color(1.0, 1.0, 1.0, 1.0); } };\n",
     false, {1.0f, 1.0f, 1.0f, 1.0f}, "log info: v=1 2 3 %n x 4", 0, {}},
    // The Phong input block: diffuse colour, glossy colour, exponent, diffuse weight, glossy
    // weight; word 11 lies behind it and stays untouched. The host's parameter block sets
    // "shine" to 32 and leaves every other input at its default.
    {"BRDF form writes its outputs as the Phong input block",
     "shader Plastic { input: Color tint = Color(0.5, 0.25, 1.0, 1.0); float shine = 20.0;\n"
     "  output: Color bsdf_diffuse_color; Color bsdf_glossy_color; float bsdf_glossy_shininess;\n"
     "  float bsdf_diffuse_scalar; float bsdf_glossy_scalar;\n"
     "  void main() { bsdf_diffuse_color = tint * 0.5; bsdf_glossy_color = Color(1.0, 0.75, 0.5, 1.0);\n"
     "    bsdf_glossy_shininess = shine; bsdf_diffuse_scalar = parametric_uv.x; bsdf_glossy_scalar = 0.125; } };\n",
     false, {}, nullptr, 1, {0.25f, 0.125f, 0.5f, 0.5f, 1.0f, 0.75f, 0.5f, 1.0f, 32.0f, 0.25f, 0.125f, 0.0f}},
    {"BRDF form writes outputs from methods and reads them back",
     "shader Gloss { output: Color bsdf_diffuse_color; Color bsdf_glossy_color; float bsdf_glossy_shininess;\n"
     "  float bsdf_diffuse_scalar; float bsdf_glossy_scalar;\n"
     "  void gloss(float s) { bsdf_glossy_color = Color(s, s * 0.5, 0.0, 1.0); bsdf_glossy_scalar = s * 2.0; }\n"
     "  void main() { gloss(0.25); bsdf_glossy_shininess = bsdf_glossy_scalar * 8.0;\n"
     "    bsdf_diffuse_scalar = bsdf_glossy_color.y; } } { brdf_type(\"Kvd_phong\"); };\n",
     false, {}, nullptr, 1, {0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.125f, 0.0f, 1.0f, 4.0f, 0.125f, 0.5f, 0.0f}},
    // A model name that is no identifier never reaches the C++ text: the default model stays.
    {"BRDF form ignores a model name that is no identifier",
     "shader Odd { output: Color bsdf_diffuse_color; float bsdf_glossy_scalar;\n"
     "  void main() { bsdf_diffuse_color = Color(0.5, 0.5, 0.5, 1.0); bsdf_glossy_scalar = 0.75; } }\n"
     "  { brdf_type(\"Kvd_phong,0);abort();//\"); };\n",
     false, {}, nullptr, 1, {0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.75f, 0.0f}},
};

int pixel_of(float value)
{
    const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    return static_cast<int>(std::lround(clamped * 255.0f));
}

TEST(Swrc_run_test, PluginsComputeWhatTheShadersSay)
{
    if (!QV::GEN_SWRC::TESTING::have_gxx())
        GTEST_SKIP() << "g++-12 is not installed";
    QV::LOG::TESTING::Log_capture log;
    Compiler_session session;
    ASSERT_TRUE(session.running());
    const bool sanitize = QV::GEN_SWRC::TESTING::sanitizers_wanted();
    const std::string folder = QV::GEN_SWRC::TESTING::scratch_folder("run");

    std::vector<Build> builds;
    for (size_t i = 0; i < sizeof CASES / sizeof CASES[0]; ++i) {
        std::string messages;
        auto unit = session.compile(CASES[i].text, false, &messages);
        ASSERT_TRUE(unit) << CASES[i].name << "\n" << messages;
        std::map<std::string, std::string> options{{"primary_output", "result"}};
        if (CASES[i].brdf_id)
            options = {{"compile_as_brdf", "true"}};
        auto code = QV::GEN_SWRC::TESTING::generate_swrc(unit.get(), options);
        ASSERT_TRUE(code.made) << CASES[i].name;
        Build build;
        build.name = "case" + std::to_string(i);
        build.source = code.code;
        builds.push_back(build);
    }
    // The plug-ins build side by side while the host builds.
    std::string host, host_log;
    QV::GEN_SWRC::TESTING::build_plugins(folder, builds, sanitize, 8);
    ASSERT_TRUE(QV::GEN_SWRC::TESTING::build_host(folder, sanitize, &host, &host_log)) << host_log;

    Gl_program_checker checker;
    for (size_t i = 0; i < builds.size(); ++i) {
        const Run_case& c = CASES[i];
        ASSERT_TRUE(builds[i].ok) << c.name << "\n" << builds[i].log << "\n" << builds[i].source;
        // g++ reports nothing at all on generated code.
        EXPECT_EQ(builds[i].log, "") << c.name;
        std::map<std::string, std::vector<float>> values;
        std::string run_log;
        ASSERT_TRUE(QV::GEN_SWRC::TESTING::run_host(host, builds[i].library, {"result"}, &values, &run_log))
            << c.name << "\n" << run_log;
        if (c.brdf_id) {
            ASSERT_EQ(values.count("brdf"), 1u) << c.name << "\n" << run_log;
            EXPECT_EQ(values["brdf"], std::vector<float>{static_cast<float>(c.brdf_id)}) << c.name;
            ASSERT_EQ(values["state"].size(), 16u) << c.name << "\n" << run_log;
            for (size_t k = 0; k < 12; ++k)
                EXPECT_FLOAT_EQ(values["state"][k], c.block[k]) << c.name << " word " << k;
            continue;
        }
        ASSERT_EQ(values.count("result"), 1u) << c.name << "\n" << run_log;
        const std::vector<float>& v = values["result"];
        if (c.printed) {
            EXPECT_NE(run_log.find(c.printed), std::string::npos) << c.name << "\n" << run_log;
        }
        if (!c.against_gl) {
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(v[static_cast<size_t>(k)], c.expected[k], 1e-5) << c.name << " component " << k;
            continue;
        }
        ASSERT_TRUE(checker.ready()) << checker.problem();
        std::string messages;
        auto unit = session.compile(c.text, false, &messages);
        auto gl = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}});
        ASSERT_TRUE(gl.made) << c.name;
        Rgba pixel{};
        std::string gl_log;
        ASSERT_TRUE(checker.render_centre(gl.vertex, gl.fragment, &pixel, &gl_log)) << c.name << "\n" << gl_log;
        EXPECT_NEAR(pixel_of(v[0]), pixel.r, 1) << c.name << " red " << v[0];
        EXPECT_NEAR(pixel_of(v[1]), pixel.g, 1) << c.name << " green " << v[1];
        EXPECT_NEAR(pixel_of(v[2]), pixel.b, 1) << c.name << " blue " << v[2];
        EXPECT_NEAR(pixel_of(v[3]), pixel.a, 1) << c.name << " alpha " << v[3];
    }
}

} // namespace
