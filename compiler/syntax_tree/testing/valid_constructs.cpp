/*
 * Supplies one fixed table of source texts, each a complete small program that has to pass
 * semantic analysis. The table is a local static of the single function here, so it is built on
 * the first call and later calls return a reference to the same vector. A text brings along the
 * enumerations, structs and helper functions it uses, declared ahead of their use, so an entry can
 * be analysed alone and in whatever order a test takes them. Parsing and checking are left to the
 * caller; an entry may draw a warning, as the narrowing of 1.5 to an int does.
 */
#include "compiler/syntax_tree/testing/valid_constructs.h"

namespace QV {
namespace SYNTAX_TREE {
namespace TESTING {

// Hands out the table as const, so one test cannot alter what another one reads. The reference
// stays good until statics are destroyed at program exit, and the pointers in it lead to string
// literals, so no caller frees them.
const std::vector<const char*>& valid_constructs()
{
    // Initialised once, and the language makes other threads wait while the first caller builds
    // it. Neighbouring literals with no comma between them join into one entry, as the first
    // shader S text does over two lines. A comma dropped between two entries would therefore fuse
    // two programs into one text without a compile error, so check the commas when adding a
    // construct.
    static const std::vector<const char*> constructs = {
        // Declarations and initialisers
        "float f(float x) { float y = x + 1.0; return y * 2; }",
        "void f() { float a = 1; int b = 2; bool c = true; String s = \"x\"; }",
        "void f() { int i = 1.5; }", // a warning in the log only
        "void f() { float3 v = 1; float4 w = Spectrum(1.0); int3 n = 2; bool2 b = true; }",
        "void f() { float a[3] = {1.0, 2, 3.0}; float b[] = {1.0, 2.0}; }",
        "void f() { float a[2]; float b[] = a; }",
        "enum E { A, B };\nvoid f() { int i = A; }",
        "struct P { float a; int b[3]; };\nvoid f() { P p; P q; p = q; float x = p.a; }",
        "shader S { input: texture2D t = \"a.png\"; float k; output: Color c; member: float m; "
        "void main() { c = Color(k, k, k, 1.0); } };",
        // Statements
        "void f(int x) { if (x < 2) { x = 1; } else { x = 2; } }",
        "void f() { int i = 0; while (i < 3) { i++; if (i == 2) break; else continue; } }",
        "void f() { int i = 0; do { ++i; } while (i < 3); }",
        "void f() { for (int i = 0; i < 4; i++) { if (i > 2) break; } }",
        "void f(int x) { switch (x) { case 1: x = 2; break; case 2: case 3: break; default: x = 0; } }",
        "void f(bool b) { switch (b) { case true: break; case false: break; } }",
        "enum E { A, B };\nvoid f(E e) { switch (e) { case A: break; case B: break; } }",
        // The default pass does not look for enumeration values without a case label.
        "enum E { A, B, C };\nvoid f(E e) { switch (e) { case A: break; case C: break; } }",
        "void f(int x) { while (true) { switch (x) { case 1: continue; } } }",
        "Spectrum f() { return float3(1.0, 2.0, 3.0); }",
        "float3 f(Spectrum s) { return s; }",
        "void f() { return; }",
        // Operators and expressions
        "void f(out float x, inout int n) { x = 1.0; n += 2; n = n % 3; x *= 2.0; }",
        "void f() { float3 v; float a = v.x + v.y * v.z; v.xy = float2(a, a); v.zyx = v; }",
        "void f() { float4x4 m; float4 v; float4 w = m * v; float4 r = m[0]; float e = v[2]; }",
        "void f(bool3 b) { float3 x; float3 y; float3 z = b ? x : y; }",
        "void f(bool a, bool b) { bool c = a && b || !a; bool d = a ^^ b; }",
        "void f() { int i = -3; float x = -1.0; i--; --i; }",
        "void f() { float a[4]; int n = a.count; float x = 2.0; float3 y = x.xxx; }",
        "void f() { Color c; float4 v = c.rgba; float r = c.a; }",
        "float g(float a, float b) { return a * b; }\nvoid f() { float x = g(1, 2.0); }",
        "void f() { float x = sin(1.0) + max(2.0, 3.0); float3 n = normalize(float3(1.0)); }",
        "void g(out float x) { x = 1.0; }\nvoid f() { float y; g(y); }",
        // Methods of the built-in types
        "void f() { Trace_options o; o.set_near(1.0); o.set_far(2); "
        "o.set_ray_type(\"reflect\"); o.set_ray_dispersal_group(\"glossy\"); "
        "Color c; o.set_importance(c); o.set_importance(2.0); o.enable_environment(true); }",
        "void f() { Light_profile p; Spectrum v = p.lookup(1.0, 2.0); }",
        "void f() { texture2D t; int w = t.width + t.height; texture3D u; int d = u.depth; }",
        "void f() { Ray r; float3 o = r.origin; float3 d = r.direction; }",
        // State
        "shader S { output: Color c; void main() { float3 p = position; float3 n = normal; "
        "normal = n; c = Color(p.x, 0.0, 0.0, 1.0); } };",
        "void f() { float3 v; float3 w = transform_point(\"object\", \"world\", v); "
        "info(\"x\", 1); }",
        "void f() { Ray r; Trace_options o; float v; bool b = trace(r, r, r, o, \"a\", v); }",
        "void f() { Spectrum s; direct_light(s); indirect_light(\"diffuse\", s); "
        "direct_light(\"a\", s, s); clear_ray_data(); }",
        "void f() { Light_iterator_options o; o.set_categories(\"a\", \"b\"); o.set_shadows(true); "
        "o.set_cone(float3(1.0), 0.5); }",
        "void f() { Particle_map p; Particle_map_options o; float3 x; float v; "
        "p.lookup(o, x, \"a\", v); p.lookup(o, x, x, \"a\", v); }",
        "void f() { Shader s; float v; s.call(\"a\", \"b\", v); }",
        "void f() { Texture2D_sampler_float t; float2 uv; float v = t.lookup(uv); }",
        "void f() { float x; bool b = get_ray_data(\"a\", x); bool d = is_ray_dispersal_group(\"glossy\"); }",
        "shader S { input: uniform float k; uniform S() { float j = k; } void main() { } };",
    };
    return constructs;
}

} // namespace TESTING
} // namespace SYNTAX_TREE
} // namespace QV
