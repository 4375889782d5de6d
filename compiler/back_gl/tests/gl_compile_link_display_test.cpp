// Every generated program must be accepted by a real driver (Mesa, compatibility profile) and
// by glslangValidator, for every shader of the table at every GLSL version and option flag.
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_shader_table.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Gl_program_checker;
using QV::GEN_GL::TESTING::Rgba;
using QV::GEN_GL::TESTING::Shader_case;
using QV::GEN_GL::TESTING::Unit;
using QV::GEN_GL::TESTING::with_common_shader_cases;

// The common constructs and those only the GLSL programs meet.
const std::vector<Shader_case>& shaders()
{
    // Built on the first call and kept for the rest of the process, so references to rows stay
    // valid and an index names the same row in every test. The common rows come first, which makes
    // row 0 the plain constant_surface that the tests without a parameter use. Rows added here go
    // behind the common ones.
    static const std::vector<Shader_case> cases = with_common_shader_cases({
        {"light_loop_and_state_calls", "surface",
         "shader Lit { output: Color result;\n"
         "  void main() { Color c = Color(0.1, 0.1, 0.1, 1.0); Light_iterator li;\n"
         "    foreach (li) { c += Color(0.1, 0.1, 0.1, 0.0) * dot_nd; }\n"
         "    float3 wp = transform_point(\"internal\", \"world\", position);\n"
         "    float3 rp = transform_point(\"internal\", \"raster\", position);\n"
         "    float3 wv = transform_vector(\"internal\", \"object\", direction);\n"
         "    float3 wn = transform_normal(\"internal\", \"world\", normal);\n"
         "    float3 same = transform_point(\"world\", \"world\", wp);\n"
         "    Color amb = irradiance();\n"
         "    result = c + Color(wp.x + rp.x + wv.x + wn.x + same.x, 0.0, 0.0, 0.0) * 0.0 + amb * 0.0; } };\n"},
        // Every function of the standard library and every state function, called once each.
        {"library_functions", "surface",
         "shader Library {\n"
         "  input: float a = 0.5; float3 v = float3(0.2, 0.4, 0.6); float4x4 m4; float3x2 m32;\n"
         "         int i = 2; int3 k = int3(1, 2, 3); texture1D t1; texture2D t2; texture3D t3; textureCUBE tc;\n"
         "  output: Color result;\n"
         "  void main() {\n"
         "    bool b = all(v > 0.0) || any(k > 1);\n"
         "    int3 ka = abs(k); float mx = max(a, 0.25) + min(a, 0.75) + sign(a);\n"
         "    float3 g = acos(v) + asin(v) + atan(v) + atan2(v, v) + ceil(v) + cos(v) + degrees(v);\n"
         "    g += exp(v) + exp2(v) + floor(v) + frac(v) + log(v) + log2(v) + log10(v);\n"
         "    float whole; float part = modf(a, whole);\n"
         "    g += radians(v) + round(v) + rsqrt(v) + saturate(v) + sin(v) + sqrt(v) + step(v, v) + tan(v);\n"
         "    float s; float c; sincos(a, s, c);\n"
         "    float cl = clamp(a, 0.0, 1.0); float3 cv = clamp(v, 0.0, 1.0); int ci = clamp(i, 0, 3);\n"
         "    float3 lp = fmod(v, v) + lerp(v, v, a) + smoothstep(v, v, v) + fmod(v, 2.0) + lerp(v, v, v);\n"
         "    bool n = isnan(a) || is_nan(a) || isfinite(a) || is_finite(a);\n"
         "    float3 p = pow(v, v) + pow(v, 2.0); int3 pk = pow(k, 2);\n"
         "    float2x3 tr = transpose(m32); float4x4 t4 = transpose(m4);\n"
         "    float3 cr = cross(v, v); float d = distance(v, v) + length(v) + dot(v, v); int di = dot(k, k);\n"
         "    float3 o = faceforward(v, v, v) + normalize(v) + reflect(v, v) + refract(v, v, 1.5);\n"
         "    Color tx = tex1D(t1, a) + tex2D(t2, float2(a, a)) + tex3D(t3, v) + texCUBE(tc, v);\n"
         "    tx += tex1d(t1, a) + tex2d(t2, float2(a, a)) + tex3d(t3, v) + texcube(tc, v);\n"
         "    tx += tex2D(t2, float2(a, a), float2(0.1, 0.0), float2(0.0, 0.1));\n"
         "    float3 dv = ddx(v) + ddy(v);\n"
         "    float4 lit = illumination(0.5, 0.8, 2.0);\n"
         "    float sum = mx + part + whole + s + c + cl + cv.x + float(ci + ka.x + pk.y + di) + g.x + lp.y + p.z + tr[0][1]\n"
         "                + t4[1][2] + cr.x + d + o.y + dv.z + lit.y + tx.r;\n"
         "    result = Color(b ? sum : 0.0, n ? 1.0 : 0.0, lit.z, 1.0);\n"
         "  }\n"
         "};\n"},
        {"state_functions", "surface",
         "shader Stateful {\n"
         "  input: float a = 0.5; texture2D t;\n"
         "  output: Color result;\n"
         "  void main() {\n"
         "    float tc = get_texture_component(0, 1); int td = get_texture_dimension(0);\n"
         "    bool g = is_ray_dispersal_group(\"glossy\") || is_ray_history_group(\"probe\");\n"
         "    Ray ray; Trace_options options; Color traced;\n"
         "    bool hit = trace(ray, ray, ray, options, \"result\", traced);\n"
         "    hit = hit || trace_immediate(ray, ray, ray, options, \"result\", traced);\n"
         "    Spectrum sh = shadowing(); int depth = get_trace_depth(\"eye\");\n"
         "    Occlusion_options occ; float o = occlusion(occ);\n"
         "    bool has = exists_scene_data(\"uv\"); float3 sd = scene_data(\"uv\", float3(0.0, 0.0, 0.0));\n"
         "    float sg; bool got = get_scene_data(\"uv\", sg);\n"
         "    Spectrum d; Spectrum s2; Spectrum s3; direct_light(d); direct_light(\"diffuse\", d); direct_light(\"diffuse\", d, s2);\n"
         "    direct_light(d, s2, s3);\n"
         "    indirect_light(d); indirect_light(\"diffuse\", d); indirect_light(\"diffuse\", d, s2); indirect_light(d, s2, s3);\n"
         "    Irradiance_options io; Spectrum irr = irradiance(io);\n"
         "    float p; bool gp = get_shader_parameter(\"a\", p);\n"
         "    error(\"e %d\", 1); warning(\"w\"); info(\"i\"); progress(\"p\");\n"
         "    float4x4 m = get_transform(\"internal\", \"world\");\n"
         "    float3 v = transform_point(\"internal\", \"world\", position) + transform_vector(\"internal\", \"world\", normal)\n"
         "               + transform_normal(\"internal\", \"world\", normal);\n"
         "    Color e = reflect_environment() + refract_environment() + trace_environment(ray) + trace_environment(ray, ray, ray);\n"
         "    Color ge; e += trace_environment(ray, ray, ray, \"result\", ge);\n"
         "    float rd; bool grd = get_ray_data(\"x\", rd); clear_ray_data(\"x\"); clear_ray_data();\n"
         "    Light_iterator light; foreach (light) {\n"
         "      direct_light(d); direct_light(\"diffuse\", d, s2);\n"
         "    }\n"
         "    bool any_true = g || hit || has || got || gp || grd;\n"
         "    result = Color(tc + float(td + depth) + o + sd.x + sg + p + m[0][0] + v.x + rd, any_true ? 1.0 : 0.0, e.r + traced.g + ge.b, 1.0);\n"
         "  }\n"
         "};\n"},
        {"light_profile_lookups", "light",
         "shader Beam { input: Light_profile profile; output: Color result;\n"
         "  void main() { Spectrum a = profile.lookup(); Spectrum b = profile.lookup(0.5, 0.25);\n"
              "    float3 to_light = transform_vector(\"internal\", \"light\", direction);\n"
         "    float3 from_light = transform_point(\"light\", \"world\", position);\n"
         "    Color sum = a; sum += b;\n"
         "    result = sum * 0.25 + Color(to_light.x * 0.0 + from_light.y * 0.0, 0.0, 0.0, 0.0); } };\n"},
    });
    return cases;
}


// Null leaves glsl_version out of the options, so the version the generator picks by itself is
// tried as well.
const char* const VERSIONS[] = {nullptr, "110", "120", "130", "140", "150"};

// Each of these is switched on alone, with the value "true". Combinations of flags are tried only
// in the test that marks all state as used.
const char* const FLAGS[] = {"use_oit", "use_light_normal", "two_sided", "use_shadow_mapping",
                             "alpha_transparency", "screen_aligned_occlusion_texture",
                             "vertex_based_occlusion", "vertex_based_finalgather", "map_based_ibl",
                             "supersampling_based_raster_position", "debug"};

// Carries a shader through the whole path: compile() makes the unit, check() generates GL code
// from it and puts the two stages before the driver and the validator. A test can call check()
// many times on one unit, because generation takes the unit as const and only the options differ.
class Gl_compile_link_test : public ::testing::Test {
protected:
    // A fatal failure here keeps gtest from running the test body, so the tests can use the
    // session, the checker and the validator without asking for them again.
    void SetUp() override
    {
        ASSERT_TRUE(m_session.running());
        ASSERT_TRUE(m_checker.ready()) << m_checker.problem();
        ASSERT_TRUE(QV::GEN_GL::TESTING::have_glslang()) << "glslangValidator is not installed";
    }

    // Uses EXPECT because ASSERT needs a function that returns void. The unit may therefore come
    // back null, and each caller asserts it before going on.
    Unit compile(const Shader_case& shader)
    {
        std::string messages;
        Unit unit = m_session.compile(shader.text, false, &messages);
        EXPECT_TRUE(unit) << shader.name << ": " << messages;
        // A unit can exist and still carry error messages, so the text is searched too. The search
        // takes the word wherever it stands, even inside a warning that quotes it, so a shader of
        // the table must not cause such a message.
        EXPECT_EQ(messages.find("error"), std::string::npos) << shader.name << ": " << messages;
        return unit;
    }

    // Generates, then checks the pair with the driver and with the validator.
    void check(const Shader_case& shader, const Unit& unit, std::map<std::string, std::string> options,
               const std::string& label)
    {
        // The options are taken by value because the shader's own type is added here; it replaces
        // a shader_type the caller may have put in.
        options["shader_type"] = shader.type;
        auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), options);
        // ASSERT leaves only this function. The caller's loop goes on with the next version or
        // flag, so one failed combination does not hide the others.
        ASSERT_TRUE(code.made) << label;
        // With shadow mapping the application supplies the shadowing function the program declares.
        if (options.count("use_shadow_mapping") && code.fragment.find("shadowing(state)") != std::string::npos)
            code.fragment += "vec3 shadowing(State state) { return vec3(1.0); }\n";
        std::string log;
        // The three verdicts are EXPECTs, so a program that the driver rejects is still shown to
        // the validator and both logs reach the report.
        EXPECT_TRUE(m_checker.compile_and_link(code.vertex, code.fragment, &log))
            << label << "\n" << log << "\n--- vertex\n" << code.vertex << "\n--- fragment\n" << code.fragment;
        // The validator sees each stage by itself. A disagreement between the stages, such as a
        // varying declared with two different types, can only come out in the driver's link above.
        std::string vertex_log, fragment_log;
        EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(code.vertex, "vert", &vertex_log))
            << label << "\n" << vertex_log << "\n" << code.vertex;
        EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(code.fragment, "frag", &fragment_log))
            << label << "\n" << fragment_log << "\n" << code.fragment;
    }

    // Members are built in this order and destroyed in reverse, so the log capture is in place
    // before the session starts the logger and outlives its shutdown. The checker comes last and
    // is gone before the compiler module exits.
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    Gl_program_checker m_checker;
};

// One test per shader of the table: each stays well inside the time a test may take.
class Gl_compile_link_shader_test : public Gl_compile_link_test,
                                    public ::testing::WithParamInterface<size_t> {
protected:
    // The test parameter is an index into the table, not a row.
    const Shader_case& shader() const { return shaders()[GetParam()]; }
};

// Compiles the shader once and generates six programs from the unit, one for each entry of the
// version list. A failure is labelled with row and version, for example "library_functions @130",
// or "@default" where no version was asked for.
TEST_P(Gl_compile_link_shader_test, EveryVersionCompilesAndLinks)
{
    Unit unit = compile(shader());
    ASSERT_TRUE(unit);
    for (const char* version : VERSIONS) {
        std::map<std::string, std::string> options;
        if (version)
            options["glsl_version"] = version;
        check(shader(), unit, options, std::string(shader().name) + " @" + (version ? version : "default"));
    }
}

// Tries the 11 flags at two versions, 22 programs, and then one more with free text in the
// options. The versions between the two ends are left to the test above, which keeps the number of
// driver links per shader low.
TEST_P(Gl_compile_link_shader_test, EveryOptionFlagAtTheLowestAndHighestVersion)
{
    Unit unit = compile(shader());
    ASSERT_TRUE(unit);
    for (const char* version : {"110", "150"})
        for (const char* flag : FLAGS)
            check(shader(), unit, {{"glsl_version", version}, {flag, "true"}},
                  std::string(shader().name) + " @" + version + " " + flag);
    check(shader(), unit, {{"glsl_version", "130"}, {"pp_directives", "#define KVD_A 1;#define KVD_B 2"},
                           {"user_copyright", "(c) 100% ours */ not a comment end"}},
          std::string(shader().name) + " directives");
}

// The row's name becomes the end of the test name, as in
// EveryVersionCompilesAndLinks/state_functions. gtest therefore needs the names to be unique and
// made of letters, digits and underscores; a duplicate or a blank in the table stops the whole
// test program at registration.
INSTANTIATE_TEST_SUITE_P(Shaders, Gl_compile_link_shader_test,
                         ::testing::Range<size_t>(0, shaders().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return std::string(shaders()[info.param].name); });

TEST_F(Gl_compile_link_test, EveryVaryingAndAttributeCompilesAndLinks)
{
    // All state read at once, and the state functions that bring per-vertex data.
    Unit unit = compile(shaders()[0]);
    ASSERT_TRUE(unit);
    // The declaration belongs to the unit, so the marks set below are what every later generate
    // call on this unit finds. The unit is compiled for this test alone, and no other test sees
    // them.
    QV::SYNTAX_TREE::Compilation_unit::Shader_decl* declaration = unit->get_shader_decl(0);
    ASSERT_TRUE(declaration);
    // Looping by reference writes into the unit itself; a copy would leave the usage as the
    // analysis computed it.
    for (bool& used : declaration->state_variable_usage)
        used = true;
    // The two positions follow the compiler's numbering of state functions. If that numbering
    // changes, these lines still compile but mark other functions, so they have to change with it.
    declaration->state_function_usage[8] = true;  // occlusion
    declaration->state_function_usage[23] = true; // irradiance
    // The occlusion and irradiance marks above are combined with the options that choose where
    // such data comes from. Four sets at five versions make 20 programs, and the empty set covers
    // the defaults.
    const std::map<std::string, std::string> option_sets[] = {
        {},
        {{"vertex_based_occlusion", "true"}, {"vertex_based_finalgather", "true"}},
        {{"map_based_ibl", "true"}},
        {{"map_based_ibl", "true"}, {"screen_aligned_occlusion_texture", "true"}},
    };
    for (const char* version : {"110", "120", "130", "140", "150"})
        for (const auto& set : option_sets) {
            std::map<std::string, std::string> options = set;
            options["glsl_version"] = version;
            std::string label = std::string("all state @") + version;
            // Only the names from the set go into the label, since the version is already there:
            // "all state @120 map_based_ibl screen_aligned_occlusion_texture". The map keeps them
            // in alphabetical order.
            for (const auto& option : set)
                label += " " + option.first;
            check(shaders()[0], unit, options, label);
        }
}

// Linking does not show that a program draws, so this renders the quad and reads back the centre
// pixel.
TEST_F(Gl_compile_link_test, GeneratedProgramDrawsOverTheQuad)
{
    // The generated program, not the clear colour, decides the pixel.
    Unit unit = compile(shaders()[0]);
    ASSERT_TRUE(unit);
    auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}});
    ASSERT_TRUE(code.made);
    Rgba pixel{};
    std::string log;
    ASSERT_TRUE(m_checker.render_centre(code.vertex, code.fragment, &pixel, &log)) << log;
    // This is the colour the pixel keeps when nothing covers it. A difference in one channel is
    // enough to pass, so row 0 must not itself produce exactly this colour.
    EXPECT_FALSE(pixel.r == 64 && pixel.g == 128 && pixel.b == 191) << "the quad was not drawn";
}

// Keeps the generated declarations and helpers, replaces only main, and reads the results back as
// a colour. This covers versions where a helper is built into GLSL as well as those where the
// prelude has to supply it.
TEST_F(Gl_compile_link_test, HelperFunctionsMeanTheSameAtEveryVersion)
{
    // The generated prelude with a main of the test's own that draws helper results.
    Unit unit = compile(shaders()[0]);
    ASSERT_TRUE(unit);
    for (const char* version : {"110", "120", "130", "140", "150"}) {
        auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"glsl_version", version}});
        ASSERT_TRUE(code.made);
        // The search runs from the end and everything from the match on is dropped, so main has to
        // be the last thing in the fragment text that is needed here.
        const size_t main_at = code.fragment.rfind("void main()");
        ASSERT_NE(main_at, std::string::npos);
        // The inputs give results that are exact in binary, so == is sound: modf(2.75) splits into
        // 2.0 and 0.75, and the cosine of 0 is 1. GLSL fills matrices by column, so mat2(1, 2, 3,
        // 4) has the columns (1, 2) and (3, 4); after the transpose t[0] is (1, 3) and t[0][1] is
        // 3, where an untransposed matrix would give 2.
        std::string fragment = code.fragment.substr(0, main_at) +
                               "void main()\n{\n"
                               "\tfloat s, c; sincos(0.0, s, c);\n"
                               "\tfloat whole; float part = modf(2.75, whole);\n"
                               "\tmat2 t = transpose(mat2(1.0, 2.0, 3.0, 4.0));\n"
                               "\tfloat ok = (t[0][1] == 3.0 && whole == 2.0 && part == 0.75 && c == 1.0 &&\n"
                               "\t            !is_nan(1.0) && is_finite(1.0) && integer_pow(2, 3) == 8) ? 1.0 : 0.0;\n"
                               "\tgl_FragColor = vec4(saturate(-1.0), round(0.6), log10(10.0) * 0.5, ok);\n"
                               "}\n";
        Rgba pixel{};
        std::string log;
        // The vertex stage is used as generated, and the kept part of the fragment text still
        // declares the inputs that match it. A failure here ends the test at the first version
        // that does not render.
        ASSERT_TRUE(m_checker.render_centre(code.vertex, fragment, &pixel, &log)) << version << "\n" << log;
        // saturate(-1.0) clamps to 0 and round(0.6) gives 1, so red and green sit at the two ends
        // of the channel, 0 and 255.
        EXPECT_EQ(pixel.r, 0) << version;
        EXPECT_EQ(pixel.g, 255) << version;
        // log10(10.0) * 0.5 is 0.5, or 127.5 on the scale to 255, which may be stored as 127 or
        // 128; the tolerance also absorbs a small error in the logarithm.
        EXPECT_NEAR(pixel.b, 128, 1) << version;
        // Alpha gathers the yes-or-no checks: one false condition makes ok 0.0 and the channel 0.
        EXPECT_EQ(pixel.a, 255) << version << ": a helper gave a wrong value";
    }
}

} // namespace

// The GL driver keeps allocations for the life of the process; they are not ours to free.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook by its C name and reads one pattern per line. A leak is
    // dropped when a pattern matches a function, file or module in its allocation stack, so leaks
    // that pass through none of these libraries are still reported. Without the sanitizer nothing
    // calls it.
    return "leak:libGLX_mesa.so\n"
           "leak:libgallium\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libglapi.so\n"
           "leak:libX11.so\n";
}

namespace {

// The newer analysis must leave the unit with the state usage the default one computes: the
// generator prints the helpers a shader's state calls need from it, directly and through the
// global functions it calls, and a missing helper is an undeclared function in the program.
TEST_F(Gl_compile_link_test, BothAnalysesGiveTheSameStateUsageAndAcceptedPrograms)
{
    // Calls occlusion both in main and inside shade(), so the usage must be found directly and
    // through a called function. Among the state variables the text names only dot_nd.
    const Shader_case shader = {"state_through_functions", "surface",
                                "float shade(float k) { Occlusion_options occ; return occlusion(occ) * k; }\n"
                                "shader Occluded { output: Color result;\n"
                                "  void main() { Occlusion_options occ; float o = occlusion(occ);\n"
                                "    result = Color(o, shade(0.5), dot_nd, 1.0); } };\n"};
    struct Read {
        bool occlusion, direction, normal, dot_nd, position;
    };
    // Indexed by the bool of the loop: 0 holds the default analysis, 1 the newer one.
    Read read[2] = {};
    for (bool new_semantics : {false, true}) {
        const std::string label = new_semantics ? "newer analysis" : "default analysis";
        std::string messages;
        Unit unit = m_session.compile(shader.text, new_semantics, &messages);
        ASSERT_TRUE(unit) << label << ": " << messages;
        ASSERT_FALSE(unit->has_errors()) << label << ": " << messages;
        read[new_semantics] = {unit->is_state_function_referenced(nullptr, "occlusion"),
                               unit->is_state_variable_referenced(nullptr, "direction"),
                               unit->is_state_variable_referenced(nullptr, "normal"),
                               unit->is_state_variable_referenced(nullptr, "dot_nd"),
                               unit->is_state_variable_referenced(nullptr, "position")};
        auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}});
        ASSERT_TRUE(code.made) << label;
        // Looks for the helper's signature in the text, which tells a missing helper apart from
        // other reasons for a rejected program in the check that follows.
        EXPECT_NE(code.fragment.find("float occlusion(State state)"), std::string::npos) << label;
        check(shader, unit, {}, label);
    }
    // direction and normal are expected although the text does not name them, so the usage has to
    // include state that is needed indirectly. position is expected to be unused, which catches an
    // analysis that simply marks everything.
    const Read expected = {true, true, true, true, false};
    // Both readings are held against fixed values and not against each other, so a mistake shared
    // by the two analyses shows as well.
    for (const Read& r : read) {
        EXPECT_EQ(r.occlusion, expected.occlusion);
        EXPECT_EQ(r.direction, expected.direction);
        EXPECT_EQ(r.normal, expected.normal);
        EXPECT_EQ(r.dot_nd, expected.dot_nd);
        EXPECT_EQ(r.position, expected.position);
    }
}

} // namespace
