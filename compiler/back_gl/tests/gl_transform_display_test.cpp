// The rewritten forms in real GLSL: shaders built from the constructs the rewriting changes
// must compile and link in Mesa and pass glslangValidator at every version, and, drawn, must
// compute what Korvid means (each channel below is 1 only when its checks hold).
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

// Compiles shaders that check their own arithmetic, generates each for five GLSL versions and
// draws it, so that wrong results show as a missing colour. A shader compares its computed values
// with constants, and each channel it checks is 1.0 only if the comparisons agree. Every fragment
// program goes through the validator first and then, with its vertex program, through the driver,
// where the centre pixel is read back. The fixture supplies the compiler session and the checker,
// and a test starts only when both and the validator are available.
struct Shader_case {
    // Joined with the GLSL version to form the label that identifies a failure.
    const char* name;
    // Each check gathers several comparisons into one bool, so a dark channel narrows a failure to
    // one group, and the printed program has to show which comparison it was.
    const char* text; // a surface shader whose three colour channels are checks
};

// Operands are chosen so that a swap of rows and columns changes the result: for rows (1,2,3),
// (4,5,6), (7,8,9), m * (1,0,0) must be (1,4,7), and the transposed reading gives (1,2,3). In the
// temporaries shader, case 2 sets n to 5 before abs(counter(n) - 10), so b is |6 - 10| = 4; a
// temporary computed ahead of the assignment would give 7. Its while loop adds 1, 2 and 3 to reach
// 6, which needs the condition and body worked out afresh on each pass. The array shader checks
// two channels and leaves blue at 1.0.
const Shader_case SHADERS[] = {
    {"matrix rows, elements and products",
     "shader Rows { output: Color result; void main() {\n"
     "  float3x3 m = float3x3(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0);\n"
     "  float3 row = m[1]; float e = m[1][2]; float3 p = m * float3(1.0, 0.0, 0.0);\n"
     "  int i = 2; float3 last = m[i];\n"
     "  m[0] = float3(9.0, 9.0, 9.0); m[2][0] = 5.0; m[1].z = 7.0; m[1].y += 1.0;\n"
     "  float t = 0.0; int n = 0; while (m[1].x > t && n < 8) { t += 1.0; n++; }\n"
     "  bool a = row.x == 4.0 && row.z == 6.0 && e == 6.0 && last.y == 8.0;\n"
     "  bool b = p.x == 1.0 && p.y == 4.0 && p.z == 7.0;\n"
     "  bool c = m[0][1] == 9.0 && m[1][0] == 4.0 && m[2][0] == 5.0 && m[2][1] == 8.0 && n == 4 && m[1][2] == 7.0 && m[1][1] == 6.0;\n"
     "  result = Color(a ? 1.0 : 0.0, b ? 1.0 : 0.0, c ? 1.0 : 0.0, 1.0); } };\n"},
    {"non-square matrices",
     "shader Shapes { output: Color result; void main() {\n"
     "  float2x3 n = float2x3(1.0, 2.0, 3.0, 4.0, 5.0, 6.0); float3x2 t = float3x2(1.0, 2.0, 3.0, 4.0, 5.0, 6.0);\n"
     "  float2 nv = n * float3(1.0, 1.0, 1.0); float3 tv = t * float2(1.0, 0.0);\n"
     "  float4x3 w = float4x3(1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0);\n"
     "  float4 wv = w * float3(1.0, 2.0, 3.0);\n"
     "  float3x4 h = float3x4(1.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0);\n"
     "  float3 hv = h * float4(1.0, 2.0, 3.0, 4.0);\n"
     "  bool a = nv.x == 6.0 && nv.y == 15.0 && n[1][2] == 6.0;\n"
     "  bool b = tv.x == 1.0 && tv.y == 3.0 && tv.z == 5.0;\n"
     "  bool c = wv.w == 6.0 && wv.x == 1.0 && hv.x == 5.0 && hv.z == 7.0;\n"
     "  result = Color(a ? 1.0 : 0.0, b ? 1.0 : 0.0, c ? 1.0 : 0.0, 1.0); } };\n"},
    {"integer library calls",
     "shader Ints { output: Color result; void main() {\n"
     "  int i = -3; int3 k = int3(-1, 2, -5); int3 k2 = int3(2, 2, 2);\n"
     "  int3 ak = abs(k); int ai = abs(i + 1); int c = clamp(i, -2, 3); int3 ck = clamp(k, -2, 1);\n"
     "  int d = dot(k, k2); int s = sign(i); int3 sk = sign(k); int mn = min(i, 4); int mx = max(i, 4);\n"
     "  int3 p = pow(k2, 2);\n"
     "  bool a = ak.x == 1 && ak.z == 5 && ai == 2 && c == -2 && ck.x == -1 && ck.y == 1 && ck.z == -2;\n"
     "  bool b = d == -8 && s == -1 && sk.y == 1 && sk.z == -1 && mn == -3 && mx == 4;\n"
     "  bool e = p.x == 4 && any(k) && !all(int3(1, 0, 1));\n"
     "  result = Color(a ? 1.0 : 0.0, b ? 1.0 : 0.0, e ? 1.0 : 0.0, 1.0); } };\n"},
    {"vector operators and selection",
     "shader Vectors { output: Color result; void main() {\n"
     "  float3 v = float3(1.0, 2.0, 3.0); float s = 2.0; int i = 1;\n"
     "  float3 w = v + i; float3 u = s * v; float3 z; z = s * 0.5;\n"
     "  bool3 lt = v < float3(2.0, 2.0, 2.0); bool3 both = lt && true; bool3 x = lt ^^ both;\n"
     "  float3 pick = lt ? float3(1.0, 1.0, 1.0) : float3(0.0, 0.0, 0.0);\n"
     "  float2 sw = s.xx; float3 sat = saturate(float3(-1.0, 0.5, 2.0)); float sf = saturate(s);\n"
     "  float3 mixed = lerp(float3(0.0, 0.0, 0.0), float3(2.0, 4.0, 6.0), 0.5);\n"
     "  float3 cl = clamp(v, 1, 2);\n"
     "  bool a = w.x == 2.0 && w.z == 4.0 && u.y == 4.0 && z.z == 1.0 && sw.y == 2.0;\n"
     "  bool b = lt.x && !lt.y && both.x && !x.x && pick.x == 1.0 && pick.y == 0.0 && any(lt) && !all(lt);\n"
     "  bool c = sat.x == 0.0 && sat.z == 1.0 && sf == 1.0 && mixed.y == 2.0 && cl.x == 1.0 && cl.z == 2.0;\n"
     "  result = Color(a ? 1.0 : 0.0, b ? 1.0 : 0.0, c ? 1.0 : 0.0, 1.0); } };\n"},
    {"temporaries in blocks, branches and cases",
     "int counter(int n) { return n + 1; }\n"
     "shader Temps { output: Color result; void main() {\n"
     "  int n = 2; int a = 0; int b = 0;\n"
     "  if (n > 0) a = abs(counter(n) - 10); else a = 0;\n"
     "  switch (n) { case 2: n = 5; b = abs(counter(n) - 10); break; default: b = 1; }\n"
     "  int loops = 0; int k = 0; while (abs(k - 3) > 0) { k = k + 1; loops = loops + abs(counter(k) - 1); }\n"
     "  result = Color(a == 7 ? 1.0 : 0.0, b == 4 ? 1.0 : 0.0, loops == 6 ? 1.0 : 0.0, 1.0); } };\n"},
    {"widened calls, spectra and colours",
     "shader Widened { output: Color result; void main() {\n"
     "  float3 v = float3(1.0, 2.0, 3.0); int two = 2;\n"
     "  float3 st = step(float3(1.5, 1.5, 1.5), v); float3 fm = fmod(v, 2.0); float3 ss = smoothstep(float3(0.0, 0.0, 0.0), float3(4.0, 4.0, 4.0), v);\n"
     "  float3 cr = cross(v, float3(0.0, 0.0, 1.0)); float ds = distance(v, float3(1.0, 2.0, 1.0));\n"
     "  float3 ff = faceforward(float3(0.0, 0.0, 1.0), float3(0.0, 0.0, 1.0), float3(0.0, 0.0, 1.0));\n"
     "  float3 pw = pow(v, two); float3 cl = clamp(v, 1.5, 2.5);\n"
     "  Spectrum sp = Spectrum(0.5); float4 q = float4(1.0, 1.0, 1.0, 9.0);\n"
     "  Spectrum sq = sp + q; Spectrum sk = sp * 2.0; Color c; c = 0.5; Color d = c * 2.0;\n"
     "  bool a = st.x == 0.0 && st.y == 1.0 && fm.x == 1.0 && fm.y == 0.0 && abs(ss.y - 0.5) < 0.01 && cl.x == 1.5 && cl.z == 2.5;\n"
     "  bool b = cr.x == 2.0 && cr.y == -1.0 && ds == 2.0 && ff.z == -1.0 && pw.z == 9.0;\n"
     "  float3 sqv = sq; float3 skv = sk;\n"
     "  bool e = sqv.x == 1.5 && sqv.z == 1.5 && skv.y == 1.0 && c.w == 0.5 && d.x == 1.0;\n"
     "  result = Color(a ? 1.0 : 0.0, b ? 1.0 : 0.0, e ? 1.0 : 0.0, 1.0); } };\n"},
    {"matrix products of other shapes",
     "shader Products { output: Color result; void main() {\n"
     "  float2x3 a = float2x3(1.0, 2.0, 3.0, 4.0, 5.0, 6.0); float3x2 b = float3x2(1.0, 2.0, 3.0, 4.0, 5.0, 6.0);\n"
     "  float2x2 ab = a * b; float3x3 ba = b * a;\n"
     "  float3x3 m = float3x3(2.0, 0.0, 0.0, 0.0, 3.0, 0.0, 0.0, 0.0, 4.0); float3x3 mm = m * m;\n"
     "  float3 v = float3(1.0, 1.0, 1.0); v *= m;\n"
     "  bool p = ab[0][0] == 22.0 && ab[0][1] == 28.0 && ab[1][0] == 49.0 && ab[1][1] == 64.0;\n"
     "  bool q = ba[2][2] == 51.0 && ba[1][0] == 19.0 && ba[0][2] == 15.0 && ba[2][1] == 40.0;\n"
     "  bool r = v.x == 2.0 && v.y == 3.0 && v.z == 4.0 && mm[1][1] == 9.0 && mm[0][1] == 0.0;\n"
     "  result = Color(p ? 1.0 : 0.0, q ? 1.0 : 0.0, r ? 1.0 : 0.0, 1.0); } };\n"},
    {"unsized array parameters",
     "float total(float values[]) { return values[0] + values[1] + values[2]; }\n"
     "float twice(float values[]) { return total(values) * 2.0; }\n"
     "shader Sizes { output: Color result; void main() {\n"
     "  float four[4]; four[0] = 1.0; four[1] = 1.0; four[2] = 1.0; four[3] = 1.0;\n"
     "  float three[3]; three[0] = 0.25; three[1] = 0.5; three[2] = 0.25;\n"
     "  float a = total(four); float b = twice(three);\n"
     "  result = Color(a == 3.0 ? 1.0 : 0.0, b == 2.0 ? 1.0 : 0.0, 1.0, 1.0); } };\n"},
};

// The versions run from before texture() and switch became part of GLSL to after it, so a
// rewriting has to hold with both the older and the newer forms.
const char* const VERSIONS[] = {"110", "120", "130", "140", "150"};

// Holds what a drawing test needs. The three requirements are checked before each test, so a
// missing display or tool is reported as such and not as a shader that fails.
class Gl_transform_display_test : public ::testing::Test {
protected:
    // The checks are fatal, so gtest skips the test body when one fails.
    void SetUp() override
    {
        ASSERT_TRUE(m_session.running());
        // The checker's own text says why it could not get ready.
        ASSERT_TRUE(m_checker.ready()) << m_checker.problem();
        // A missing validator fails the test instead of passing over that half of the check.
        ASSERT_TRUE(QV::GEN_GL::TESTING::have_glslang()) << "glslangValidator is not installed";
    }
    // Declared first, so it is in place while the session and the checker are built and is
    // destroyed after them.
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    Gl_program_checker m_checker;
};

// Runs every shader at every version. Failed colour and validator checks let the run continue,
// while a shader that cannot be compiled, generated or drawn ends it.
TEST_F(Gl_transform_display_test, RewrittenConstructsCompileAndComputeWhatKorvidMeans)
{
    for (const Shader_case& shader : SHADERS) {
        std::string messages;
        // Compiled once per shader; the unit is then reused for all versions, so generating code
        // must leave it fit for the next round.
        Unit unit = m_session.compile(shader.text, false, &messages);
        ASSERT_TRUE(unit) << shader.name << "\n" << messages;
        // A unit alone does not mean success, as one can be returned for a text with errors, so
        // the error list must be empty too.
        ASSERT_TRUE(unit->get_errors().empty()) << shader.name << "\n" << messages;
        for (const char* version : VERSIONS) {
            const std::string label = std::string(shader.name) + " @" + version;
            // Only the version differs from one round to the next, so a failure at a single
            // version points to a form chosen by version.
            auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}, {"glsl_version", version}});
            ASSERT_TRUE(code.made) << label;
            std::string log;
            // Not fatal, so the program is still handed to the driver afterwards and a failure
            // shows whether both refuse it. Only the fragment text goes to the validator; the
            // vertex text is tried by the drawing below.
            EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(code.fragment, "frag", &log))
                << label << "\n" << log << "\n" << code.fragment;
            Rgba pixel{};
            // Fatal, because without a drawn image the pixel would keep its zeros and the colour
            // checks would report wrong arithmetic.
            ASSERT_TRUE(m_checker.render_centre(code.vertex, code.fragment, &pixel, &log))
                << label << "\n" << log << "\n" << code.fragment;
            // Compared exactly, without a tolerance: a channel is written as 1.0 or 0.0, which
            // read back as 255 or 0, so nothing is rounded.
            EXPECT_EQ(pixel.r, 255) << label << "\n" << code.fragment;
            // The program text is printed with the red check alone; a failure in green or blue
            // gives just the label.
            EXPECT_EQ(pixel.g, 255) << label;
            EXPECT_EQ(pixel.b, 255) << label;
        }
    }
}

} // namespace
