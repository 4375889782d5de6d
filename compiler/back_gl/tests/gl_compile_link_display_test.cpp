// Every generated program must be accepted by a real driver (Mesa, compatibility profile) and
// by glslangValidator, for every shader of the table at every GLSL version and option flag.
#include "compiler/back_gl/testing/gl_program_check.h"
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
using QV::GEN_GL::TESTING::Unit;

struct Shader_case {
    const char* name;
    const char* type; // the "shader_type" option
    const char* text;
};

// Kinds of shader and the constructs the preview meets; the table grows as the translation
// covers more of the language.
const Shader_case SHADERS[] = {
    {"constant_surface", "surface",
     "shader Constant { output: Color result; void main() { result = Color(0.0, 1.0, 0.0, 1.0); } };\n"},
    {"input_surface", "surface",
     "shader Tint { input: Color tint = Color(0.5, 0.5, 0.5, 1.0); float gain = 2.0; output: Color result;\n"
     "  void main() { result = tint * gain; } };\n"},
    {"float_output", "surface",
     "shader Grey { input: float k = 0.5; output: float value; void main() { value = k; } };\n"},
    {"environment", "environment",
     "shader Sky { output: Color result; void main() { result = Color(0.2, 0.3, 0.9, 1.0); } };\n"},
    {"loops_and_switch", "surface",
     "shader Loops { input: int n = 3; output: Color result;\n"
     "  void main() { float s = 0.0; for (int i = 0; i < n; ++i) s += 0.25;\n"
     "    switch (n) { case 1: s = 1.0; break; default: s = s * 0.5; }\n"
     "    result = Color(s, s, s, 1.0); } };\n"},
    {"struct_and_array", "surface",
     "struct Pair { float a; float b; };\n"
     "shader Arrays { input: float weights[3] = { 0.25, 0.5, 0.25 }; output: Color result;\n"
     "  void main() { Pair p; p.a = weights[0]; p.b = weights[1] + weights[2];\n"
     "    result = Color(p.a, p.b, 0.0, 1.0); } };\n"},
    {"nested_structs_and_enum", "surface",
     "enum Mode { mode_a, mode_b };\n"
     "struct Inner { float3 pos; Mode mode; };\n"
     "struct Outer { Inner in_field; float weights[4]; Color my__col; };\n"
     "shader Nested { input: Outer o; output: Color result; void main() { result = o.my__col; } };\n"},
    {"matrix", "surface",
     "shader Mat { input: float3x3 m = float3x3(1.0,0.0,0.0, 0.0,1.0,0.0, 0.0,0.0,1.0); output: Color result;\n"
     "  void main() { float3 v = m * float3(1.0, 0.5, 0.25); result = Color(v.x, v.y, v.z, 1.0); } };\n"},
    {"state_normal_uv_dot_nd", "surface",
     "shader Stateful { output: Color result; void main() {\n"
     "  float4 uv = texture_coordinate[0]; float f = dot_nd + ray_length;\n"
     "  result = Color(normal.x * f, uv.x, uv.y, 1.0); } };\n"},
    {"state_tangents_motion_raster", "surface",
     "shader Frame { output: Color result; void main() {\n"
     "  float3 t = texture_tangent_u[0]; float3 b = texture_tangent_v[0];\n"
     "  float3 m = motion; float2 r = raster;\n"
     "  result = Color(t.x + b.y, m.z, r.x, 1.0); } };\n"},
    {"light", "light",
     "shader Lamp { input: Color intensity = Color(1.0, 1.0, 1.0, 1.0); output: Color result;\n"
     "  void main() { result = intensity * light_dot_nl; } };\n"},
    {"volume", "volume",
     "shader Fog { output: Color result; void main() { result = volume_input * 0.5; } };\n"},
    {"light_profile", "light",
     "shader Profiled { input: Light_profile profile; output: Color result;\n"
     "  void main() { result = Color(1.0, 1.0, 1.0, 1.0); } };\n"},
    {"texture", "surface",
     "shader Tex { input: texture2D image; output: Color result;\n"
     "  void main() { result = tex2D(image, float2(0.5, 0.5)); } };\n"},
    {"statements", "surface",
     "shader Steps { input: int n = 3; output: Color result;\n"
     "  void main() { float s = 0.0; int k = 0;\n"
     "    for (int i = 0; i < n; ++i) { if (i == 2) continue; s += 0.25; }\n"
     "    for (;;) { k++; if (k > 4) break; }\n"
     "    do { k--; } while (k > 2);\n"
     "    while (k > 0) k--;\n"
     "    if (!(s > 1.0)) s = s * 0.5; else { s = 1.0; }\n"
     "    { float inner = s; s = inner + 0.0; }\n"
     "    result = Color(s, float(k), 0.0, 1.0); } };\n"},
    {"operators", "surface",
     "shader Ops { input: int n = 2; float f = 0.5; output: Color result;\n"
     "  void main() { int i = n * 3 - 1; float g = i + f; float h = f * i; g += i; i += 1;\n"
     "    float3 a = float3(1.0, 2.0, 3.0); float3 b = float3(0.5, 2.0, 4.0);\n"
     "    bool3 lt = a < b; bool3 eq = a == b; bool any_lt = any(lt); bool none = all(!eq);\n"
     "    bool both = any_lt && none; bool either = any_lt || f > 0.25; bool other = any_lt ^^ none;\n"
     "    float c = both ? 1 : g; int m = either ? i : 0; float neg = -f; int post = i++; int pre = --i;\n"
     "    float p = pow(f, 2.0) + pow(f, n) + float(pow(n, 2)) + max(i, f) + min(n, 2) + lerp(f, g, 0.5);\n"
     "    float d = ddx(f) + ddy(g) + dot(a, b) + distance(a, b) + clamp(f, 0.0, 1.0);\n"
     "    result = Color(c + h + neg + p * 0.0 + d * 0.0, float(m + post + pre), other ? 1.0 : 0.0, 1.0); } };\n"},
    {"methods_and_functions", "surface",
     "float twice(float x) { return x * 2.0; }\n"
     "float thrice(float x) { return twice(x) + x; }\n"
     "float unused(float x) { return x; }\n"
     "shader Calls { input: float k = 0.25; output: Color result; float extra;\n"
     "  float half_of(float x) { return x / 2.0; }\n"
     "  float quarter(float x) { return half_of(half_of(x)); }\n"
     "  void set_extra(out float e) { e = k; }\n"
     "  void main() { float e; set_extra(e); extra = quarter(thrice(k)) + e;\n"
     "    result = Color(extra, extra, extra, 1.0); } };\n"},
    {"switch_fall_through", "surface",
     "shader Sw { input: int n = 2; output: Color result;\n"
     "  void main() { float s = 0.0; int k = 1;\n"
     "    switch (n) { case 1: s = 1.0; case 2: s += 1.0; break; case 3: if (s > 0.5) break; s = 0.1; break;\n"
     "      default: s = s * 0.5; }\n"
     "    switch (n + k) { default: s += 0.5; case 0: s = 0.0; break; case 4: { s = 4.0; break; } }\n"
     "    switch (k) { default: s += 0.25; }\n"
     "    result = Color(s, s, s, 1.0); } };\n"},
    {"structs_arrays_matrices", "surface",
     "struct Pair { float a; float3 b; };\n"
     "shader Shapes { input: float w[2] = { 0.5, 0.5 }; float4x4 big; output: Color result;\n"
     "  void main() { Pair p = Pair(w[0], float3(1.0, 2.0, 3.0)); p.b.y = p.a * 2.0;\n"
     "    float a[3] = { 1.0, 2.0, 3.0 }; a[1] = a[0] + a[2];\n"
     "    float3x3 m = float3x3(1.0,0.0,0.0, 0.0,1.0,0.0, 0.0,0.0,1.0); m[1] = p.b;\n"
     "    float3x3 small = float3x3(big); float2x2 two = float2x2(1.0, 0.0, 0.0, 1.0);\n"
     "    float3 v = m * p.b; float count = w.count;\n"
     "    result = Color(v.x * 0.1, m[1][1] + small[2][2] * 0.0, two[0][0] * a[1] * 0.1 + count * 0.0, 1.0); } };\n"},
    {"textures_and_samplers", "surface",
     "shader Tx { input: texture2D image; texture3D volume_map; textureCUBE cube; output: Color result;\n"
     "  float lookup(texture2D t, float2 uv) { return tex2D(t, uv).x; }\n"
     "  void main() { Color c = tex2D(image, float2(0.5, 0.5));\n"
     "    Color d = tex3D(volume_map, float3(0.5, 0.5, 0.5)) + texCUBE(cube, float3(0.0, 0.0, 1.0));\n"
     "    int wide = image.width; int high = image.height; bool has = bool(image);\n"
     "    float l = lookup(image, float2(0.25, 0.25));\n"
     "    result = c * 0.5 + d * 0.25 + Color(float(wide + high) * 0.0, l, has ? 1.0 : 0.0, 1.0); } };\n"},
    {"sample_loops", "surface",
     "shader Samples { output: Color result;\n"
     "  void main() { float s = 0.0; Sample_iterator outer;\n"
     "    foreach (outer) { float v = outer.sample(); Sample_iterator inner;\n"
     "      foreach (inner) { float2 w = inner.sample2(); s += w.x * 0.01; } s += v * 0.01; }\n"
     "    Sample_iterator again; foreach (again) { s += 0.0; }\n"
     "    result = Color(s, s, s, 1.0); } };\n"},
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
    {"light_profile_in_surface", "surface",
     "shader Lamp_shade { input: Light_profile profile; output: Color result;\n"
     "  void main() { Spectrum a = profile.lookup(); float3 n = transform_normal(\"light\", \"internal\", normal);\n"
     "    Color lit = a; result = lit + Color(n.x * 0.0, 0.0, 0.0, 0.0); } };\n"},
    {"trace_and_options", "surface",
     "shader Mirror { output: Color result;\n"
     "  void main() { Trace_options o; o.set_ray_type(\"reflect\"); o.enable_environment(true); o.set_near(0.1);\n"
     "    Ray ray = Ray(position, direction); Color r = Color(0.0, 0.0, 0.0, 1.0);\n"
     "    if (trace(ray, ray, ray, o, \"result\", r)) result = r; else result = Color(0.0, 0.0, 1.0, 1.0);\n"
     "    Color shade = shadowing();\n"
     "    result += reflect_environment() * 0.0 + shade * 0.0; } };\n"},
    {"global_texture_and_array_parameters", "surface",
     "float first(texture2D t, float2 uv) { return tex2D(t, uv).x; }\n"
     "float total(float v[3]) { return v[0] + v[1] + v[2]; }\n"
     "shader Params { input: texture2D image; output: Color result;\n"
     "  void main() { float a[3] = { 0.1, 0.2, 0.3 }; float s = total(a) + first(image, float2(0.5, 0.5));\n"
     "    result = Color(s, s, s, 1.0); } };\n"},
    {"enum_and_int_result", "surface",
     "enum Mode { mode_a, mode_b = 4 };\n"
     "shader Pick { input: Mode mode = mode_b; output: int picked;\n"
     "  void main() { picked = mode == mode_b ? 1 : 0; } };\n"},
    {"float3_result_light", "light",
     "shader Spot { input: Color tint = Color(1.0, 0.5, 0.25, 1.0); output: Color result; float light_shadow;\n"
     "  void main() { result = tint; light_shadow = 0.5; } };\n"},
};

const char* const VERSIONS[] = {nullptr, "110", "120", "130", "140", "150"};

const char* const FLAGS[] = {"use_oit", "use_light_normal", "two_sided", "use_shadow_mapping",
                             "alpha_transparency", "screen_aligned_occlusion_texture",
                             "vertex_based_occlusion", "vertex_based_finalgather", "map_based_ibl",
                             "supersampling_based_raster_position", "debug"};

class Gl_compile_link_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.running());
        ASSERT_TRUE(m_checker.ready()) << m_checker.problem();
        ASSERT_TRUE(QV::GEN_GL::TESTING::have_glslang()) << "glslangValidator is not installed";
    }

    Unit compile(const Shader_case& shader)
    {
        std::string messages;
        Unit unit = m_session.compile(shader.text, false, &messages);
        EXPECT_TRUE(unit) << shader.name << ": " << messages;
        EXPECT_EQ(messages.find("error"), std::string::npos) << shader.name << ": " << messages;
        return unit;
    }

    // Generates, then checks the pair with the driver and with the validator.
    void check(const Shader_case& shader, const Unit& unit, std::map<std::string, std::string> options,
               const std::string& label)
    {
        options["shader_type"] = shader.type;
        auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), options);
        ASSERT_TRUE(code.made) << label;
        // With shadow mapping the application supplies the shadowing function the program declares.
        if (options.count("use_shadow_mapping") && code.fragment.find("shadowing(state)") != std::string::npos)
            code.fragment += "vec3 shadowing(State state) { return vec3(1.0); }\n";
        std::string log;
        EXPECT_TRUE(m_checker.compile_and_link(code.vertex, code.fragment, &log))
            << label << "\n" << log << "\n--- vertex\n" << code.vertex << "\n--- fragment\n" << code.fragment;
        std::string vertex_log, fragment_log;
        EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(code.vertex, "vert", &vertex_log))
            << label << "\n" << vertex_log << "\n" << code.vertex;
        EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(code.fragment, "frag", &fragment_log))
            << label << "\n" << fragment_log << "\n" << code.fragment;
    }

    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    Gl_program_checker m_checker;
};

// One test per shader of the table: each stays well inside the time a test may take.
class Gl_compile_link_shader_test : public Gl_compile_link_test,
                                    public ::testing::WithParamInterface<size_t> {
protected:
    const Shader_case& shader() const { return SHADERS[GetParam()]; }
};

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

INSTANTIATE_TEST_SUITE_P(Shaders, Gl_compile_link_shader_test,
                         ::testing::Range<size_t>(0, sizeof SHADERS / sizeof SHADERS[0]),
                         [](const ::testing::TestParamInfo<size_t>& info) { return std::string(SHADERS[info.param].name); });

TEST_F(Gl_compile_link_test, EveryVaryingAndAttributeCompilesAndLinks)
{
    // All state read at once, and the state functions that bring per-vertex data.
    Unit unit = compile(SHADERS[0]);
    ASSERT_TRUE(unit);
    QV::SYNTAX_TREE::Compilation_unit::Shader_decl* declaration = unit->get_shader_decl(0);
    ASSERT_TRUE(declaration);
    for (bool& used : declaration->state_variable_usage)
        used = true;
    declaration->state_function_usage[8] = true;  // occlusion
    declaration->state_function_usage[23] = true; // irradiance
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
            for (const auto& option : set)
                label += " " + option.first;
            check(SHADERS[0], unit, options, label);
        }
}

TEST_F(Gl_compile_link_test, GeneratedProgramDrawsOverTheQuad)
{
    // The generated program, not the clear colour, decides the pixel.
    Unit unit = compile(SHADERS[0]);
    ASSERT_TRUE(unit);
    auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}});
    ASSERT_TRUE(code.made);
    Rgba pixel{};
    std::string log;
    ASSERT_TRUE(m_checker.render_centre(code.vertex, code.fragment, &pixel, &log)) << log;
    EXPECT_FALSE(pixel.r == 64 && pixel.g == 128 && pixel.b == 191) << "the quad was not drawn";
}

TEST_F(Gl_compile_link_test, HelperFunctionsMeanTheSameAtEveryVersion)
{
    // The generated prelude with a main of the test's own that draws helper results.
    Unit unit = compile(SHADERS[0]);
    ASSERT_TRUE(unit);
    for (const char* version : {"110", "120", "130", "140", "150"}) {
        auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"glsl_version", version}});
        ASSERT_TRUE(code.made);
        const size_t main_at = code.fragment.rfind("void main()");
        ASSERT_NE(main_at, std::string::npos);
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
        ASSERT_TRUE(m_checker.render_centre(code.vertex, fragment, &pixel, &log)) << version << "\n" << log;
        EXPECT_EQ(pixel.r, 0) << version;
        EXPECT_EQ(pixel.g, 255) << version;
        EXPECT_NEAR(pixel.b, 128, 1) << version;
        EXPECT_EQ(pixel.a, 255) << version << ": a helper gave a wrong value";
    }
}

} // namespace

// The GL driver keeps allocations for the life of the process; they are not ours to free.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libGLX_mesa.so\n"
           "leak:libgallium\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libglapi.so\n"
           "leak:libX11.so\n";
}
