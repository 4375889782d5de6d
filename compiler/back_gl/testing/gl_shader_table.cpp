/*
 * Supplies a fixed table of small shader source texts, each paired with a case name and a kind
 * such as "surface", "light", "environment" or "volume", and lets a caller put further cases
 * behind them. The table is built once, on first use, and shared read-only by later callers. The
 * joining function takes its own copy of that table and appends the caller's cases to the copy, so
 * extending a list leaves the shared one as it was. Nothing here compiles or draws a shader; the
 * code only hands out data.
 */
#include "compiler/back_gl/testing/gl_shader_table.h"

namespace QV {
namespace GEN_GL {
namespace TESTING {

// Returns a reference to the one shared table, not a copy, so repeated calls are cheap and see the
// same elements in the same order. The reference stays valid until static objects are destroyed at
// program exit. Editing an entry changes the input of everyone who calls this or
// with_common_shader_cases. In the texts, a term multiplied by 0.0 keeps a construct inside the
// result expression while adding nothing to it, provided the value is finite; removing such a term
// as dead arithmetic would take that construct out of the result.
const std::vector<Shader_case>& common_shader_cases()
{
    // Each entry is name, kind, source. Neighbouring literals without a comma join into one
    // string, so a comma lost between two fields fuses them. The control-flow cases can be traced
    // by C rules. In "switch_fall_through", n = 2 enters case 2 and s becomes 1; n + k = 3 takes
    // default, giving 1.5, then falls into case 0, which resets s to 0; the last switch adds 0.25,
    // the final value. In "statements", `continue` skips i == 2, so s reaches 0.5 and is then
    // halved to 0.25, while k climbs to 5, drops to 2 and ends at 0.
    static const std::vector<Shader_case> cases = {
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
    // Small details in the entries carry weight when one is edited. `my__col` holds two
    // underscores in a row, which GLSL reserves in identifiers, so it cannot simply be passed
    // through under that name. `mode_b = 4` gives an enumerator a value that differs from its
    // position, 1. In "methods_and_functions", k = 0.25 goes through nested calls: thrice gives
    // 0.75, quarter gives 0.1875, and adding the out parameter's 0.25 makes 0.4375.
    return cases;
}

// Puts the common cases first and the caller's after them, both in their original order. The
// common table has 26 entries, so two cases of the caller's land at indices 26 and 27 of a list of
// 28. An empty `own` yields just the common cases. Names are not compared, so a case that repeats
// a common name is kept beside it and does not replace it; callers that need unique names must
// choose them so.
std::vector<Shader_case> with_common_shader_cases(std::vector<Shader_case> own)
{
    // A full copy is needed here because the table comes back as a const reference to shared
    // storage. Were the cases appended to that storage instead, they would show up in every later
    // list and pile up from call to call.
    std::vector<Shader_case> all = common_shader_cases();
    // Inserting at the end keeps the common cases at fixed indices whatever the caller adds. The
    // range comes from a different vector, so growth of `all` cannot invalidate the iterators
    // being read.
    all.insert(all.end(), own.begin(), own.end());
    // Returned by value, so the caller owns the list and may reorder or change it without
    // affecting the shared table. The local is moved or built in place, not copied a second time.
    return all;
}

} // namespace TESTING
} // namespace GEN_GL
} // namespace QV
