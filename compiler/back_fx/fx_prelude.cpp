// The fixed parts of an effect: the prelude of declarations the generated code calls, the state
// structure, the uniforms, the vertex input and interpolant structures, the vertex program,
// the output type and the technique.
#include "compiler/back_fx/fx_gen.h"

#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/itype.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace QV {
namespace GEN_FX {

using SYNTAX_TREE::St_node;
// The node-type and child-slot constants used below, such as Node::STATE_FUNCTION_REFERENCE and
// Node::CALL_ARGUMENTS, come from this interface, while the nodes that are walked are St_node
// objects.
typedef VSDK::ISyntax_tree Node;

namespace {

// These names are spliced into the generated text, once in the entry's parameter list or local
// declaration and again in each member access such as vs_in.position. Taking them from one
// constant keeps declaration and uses in step; a literal spelling somewhere else would name a
// variable the effect does not have.
const char* const vs_in = "vs_in";
const char* const vs_out = "vs_out";
const char* const fs_in = "fs_in";

// Fixed runs of lines the prelude prints where their condition holds.
const char* const light_iterator_support[] = {
    "//", "// Values for the light_type parameter of light shaders", "//", "#define LIGHT_POINT    0",
    "#define LIGHT_SPOT     1", "#define LIGHT_INFINITE 2", "#define LIGHT_PLANAR   3", "",
    "//", "// The light iterator structure holds the return values resulting from", "// evaluating a light.",
    "//", "#ifndef __LIGHT_ITERATOR_STRUCT", "#define __LIGHT_ITERATOR_STRUCT", "struct Light_iterator {",
    "    float3 kvd_point;", "    float3 kvd_direction;", "    float  kvd_distance;", "    float  kvd_dot_nl;",
    "    float3 kvd_contribution;", "    float3 kvd_raw_contribution;", "    float3 kvd_shadow;",
    "    int    kvd_count;", "};", "#endif // __LIGHT_ITERATOR_STRUCT", "",
};
// Comparing two float3 values gives a bool3, so Ray_equal folds each comparison with all() before
// it returns one bool. The structure has to be printed before the interface functions, because
// __trace and __trace_environment take a Ray.
const char* const ray_support[] = {
    "//", "// Ray", "//", "struct Ray {", "    float3 kvd_origin;", "    float3 kvd_direction;", "};", "",
    "bool Ray_equal(Ray a,Ray b) {", "    return all(a.kvd_origin == b.kvd_origin)",
    "        && all(a.kvd_direction == b.kvd_direction);", "}", "",
};
// With __using_depth at its default of false the depth test written by generate_fragment_main is
// skipped until the application switches it on. A samplerRECT is addressed in pixels, which is why
// that test passes the raster position without dividing it by a resolution.
const char* const depth_peeling_support[] = {"", "//", "// The following are for Depth Peeling", "//",
                                             "bool __using_depth = false;", "samplerRECT __depth_texture;", ""};
// The fragment program reads this texture at its own pixel and stores one minus the alpha in
// __cached_ambient_occlusion, so an alpha of 0.25 becomes 0.75.
const char* const screen_occlusion_texture[] = {
    "", "//", "// The following texture allows for screen-space Ambient Occlusion lookups", "//",
    "samplerRECT __ambient_occlusion_texture;", ""};
// Read at the fragment's own pixel into __cached_irradiance. The texture is declared from the
// option alone, while the read and the cache variable also need the shader to call the irradiance
// function.
const char* const screen_final_gather_texture[] = {
    "", "//", "// The following texture allows for screen-space final gather lookups", "//",
    "samplerRECT __final_gather_texture;", ""};
const char* const shadow_receiving[] = {"", "//", "// The following is for shadow receiving", "//",
                                        "uniform bool __shadow_receive = true;", ""};
// The texture wrappers multiply ddx and ddy by this factor, so it has to be declared before
// generate_texture_lookups runs. With supersampling the fragment program also divides the raster
// position by it: at a scale of 2, pixel 100 is seen by the shader as 50.
const char* const differential_scale[] = {"", "//", "// Scale parameter for ddx and ddy calls", "//",
                                          "uniform float __differential_scale = 1.0;", ""};
// Declared static because the fragment program assigns it from the raster position; a plain global
// in these languages is a uniform the application sets. The guard keeps a second inclusion of the
// text from declaring it twice.
const char* const jitter_raster[] = {"//", "// The following are for jittering shadow maps", "//",
                                     "#ifndef CGFX_PREFIXED_JITTER_RASTER", "#define CGFX_PREFIXED_JITTER_RASTER",
                                     "static float2 __jitter_raster;", "#endif", ""};
// Filled by the fragment program before the shader's root function runs. The per-vertex value is
// written first and the screen-space one later, so with both sources active the screen-space value
// is the one that remains.
const char* const cached_occlusion[] = {"//", "// Precomputed ambient occlusion", "//",
                                        "static float __cached_ambient_occlusion;", ""};
const char* const cached_irradiance[] = {"//", "// Precomputed irradiance", "//", "static float3 __cached_irradiance;", ""};
// HLSL has no constructor call for a structure, so a function fills the Ray member by member and
// returns it.
const char* const hlsl_ray_constructor[] = {
    "Ray __Ray_ctor(float3 o, float3 d)", "{", "    Ray r;", "    r.kvd_origin = o;",
    "    r.kvd_direction = d;", "    return r;", "}", "",
};
// __make_basis takes b across u and n, then t across n and b, and last turns b towards v; t is
// finished before that flip, so the sign of v does not touch it. With n=(0,0,1), u=(1,0,0),
// v=(0,1,0): b starts as (0,-1,0), t is (1,0,0), and dot(b,v) is -1, so b becomes (0,1,0). The
// vector u must not be parallel to n, or the first cross product is zero and cannot be normalized.
const char* const basis_and_perspective_divide[] = {
    "void __make_basis(const float3 n, const float3 u, const float3 v,", "        out float3 t, out float3 b)",
    "{", "    b = normalize(cross(u,n));", "    t = cross(n,b);", "    if (dot(b,v) < 0.0)  b = -b;", "}", "",
    "float3 __perspective_divide(float4 pt)", "{", "    return pt.xyz/pt.w;", "}", "",
};
// The lighting map is one row of 256 texels holding 16 rows of theta by 16 columns of phi. For the
// normal (1,0,0) phi is 0 and theta scales to 7.5, giving rows 8 and 7 and columns 0 and 15
// (column -1 wraps). The four indices are 128, 143, 112 and 127, and both weights are 0.5. Adding
// 0.5 and dividing by 256 hits texel centres, so index 128 is read at about 0.502. Near the poles
// phi is set to 0, where atan2 has no useful answer.
const char* const image_based_lighting[] = {
    "// ", "// Implement ibl map access ", "//  ", "sampler2D __ibl_texture_diffuse; ", "",
    "float4 __to_packed_vector4(float3 vec, out float2 duv) ", "{ ",
    "    const float PI = 3.14159265358979323846; ", "    // to spherical ", "    const float EPS = 0.0001; ",
    "    float theta, phi; ", "    if( abs(vec.z) > 1.0-EPS ) ", "        phi = 0.0; ", "    else { ",
    "        phi   = atan2( vec.y, vec.x ); ", "        phi   = phi<0.0 ? phi+2.0*PI : phi; ", "    } ",
    "    theta = acos( vec.z ); ", "", "    // do the scaling as in to_packed_vector. ",
    "    theta *= (15.0 / PI); ", "    phi   *= (16.0 / (2.0*PI)); ", "",
    "    // snap to integer coord used for interpolation. ", "    float i_theta   = floor( theta ) + 1.0; ",
    "    float i_theta2  = i_theta - 1.0; ", "", "    // snap to closest integer coord, compute the integer ",
    "    // values between which interpolation should occur. ", "    float i_phi_rnd = floor( phi + 0.5 ); ",
    "    float i_phi     = fmod( i_phi_rnd, 16.0 ); ", "    float i_phi2    = i_phi - 1.0; ",
    "    i_phi2 = i_phi2 > -0.5 ? i_phi2 : 15.0; ", "", "    // get coords around snapped integer ",
    "    float4 ret; ", "    ret.x = i_phi  + i_theta*16.0; ", "    ret.y = i_phi2 + i_theta*16.0; ",
    "    ret.z = i_phi  + i_theta2*16.0; ", "    ret.w = i_phi2 + i_theta2*16.0; ", "",
    "    // compute interpolation deltas ", "    duv.x = (i_phi_rnd+0.5)-phi; ", "    duv.y = i_theta-theta; ",
    "", "    // compute the texture sample position from i, ", "    // so that we sample the center of the texel. ",
    "    return (ret+0.5)/256.0; ", "}", "",
    "void __ibl( ", "    float3   n,       // normal (camera space) ",
    "    float3   d,       // viewing direction (camera space) ", "    float4x4 world_to_camera, ",
    "    float4x4 camera_to_world, ", "    inout float4 diff) ", "{ ",
    "    // Transform normal and direction to world space. ",
    "    n = normalize(mul(n, (float3x3)world_to_camera)); ",
    "    d = normalize(mul((float3x3)camera_to_world,d)); ", " ",
    "    // Get packed incoming directions and normals, ", "    // including interpolation coefficients. ",
    "    float2 duv_n; ", "    float4 pn = __to_packed_vector4(n, duv_n); ", " ",
    "    // Interpolation for the diffuse component ", "    float4 c_top, c_bottom; ", "    float4 c[4]; ",
    "    float4 t[4]; ", "    for(int j=0; j<4; j++)   // for each packed normal ",
    "        t[j] = tex2D(__ibl_texture_diffuse, float2(pn[j],0.5)); ",
    "    c_bottom = t[0]*(1.0-duv_n.x) + t[1]*duv_n.x; ", "    c_top    = t[2]*(1.0-duv_n.x) + t[3]*duv_n.x; ",
    "    diff     = c_bottom*(1.0-duv_n.y) + c_top*duv_n.y; ", "} ", "", "float4 __compute_ibl( ",
    "    State state, ", "    float4x4 world_to_camera, ", "    float4x4 camera_to_world) ", "{ ",
    "    float4 diffuse = float4(0.0,0.0,0.0,0.0); ",
    "    __ibl(state.normal, state.direction, world_to_camera, camera_to_world, diffuse); ",
    "    return diffuse; ", "} ",
};
// The ray length is taken before the direction is normalized; afterwards it would be 1.
// _label_as_color splits an integer into four bytes with the lowest in red: label 66051 gives r=3,
// g=2, b=1, a=0 before the division by 255. The divisions are done on integers so that each byte
// is cut off before the conversion to float. generate_fs_out calls this function for the
// "Renderer::label" output.
const char* const state_update_and_label[] = {
    "// ", "// State dependant variable recalculation. ", "// ",
    "void __update_state_origin_or_position(inout State state) ", "{ ",
    "    state.direction = state.position - state.origin; ", "    state.ray_length = length(state.direction); ",
    "    state.direction = normalize(state.direction); ", "} ", "",
    "uniform int __object_label = 0; ", "// ", "// Encoding of Renderer::label internal state (int) as float4. ",
    "// ", "float4 _label_as_color() ", "{ ", "    int n = __object_label; ", "    float4 c; ",
    "    c.a = float(n / 16777216); ", "    c.b = float((n % 16777216) / 65536); ",
    "    c.g = float((n % 65536) / 256); ", "    c.r = float(n % 256); ", "    c /= 255.0;", "    return c; ",
    "} ", "", "uniform float4 __clip_plane = float4(1, 1, 0, 0);", "",
};
// One overload for each coordinate width; build_vertex_stream_access wraps texture coordinates in
// this call when the stream flip is on. It negates v, unlike __tex2D_flip_v, which uses 1-v. The
// two differ by a whole 1, so a repeating sampler reads the same texel.
const char* const vertex_texture_flip[] = {
    "float2 __flip_v(float2 v) { return float2(v.x, -v.y); }",
    "float3 __flip_v(float3 v) { return float3(v.x, -v.y, v.z); }",
    "float4 __flip_v(float4 v) { return float4(v.x, -v.y, v.z, v.w); }", ""};

// Taking the array by reference lets the compiler supply its length, so lines can be added to a
// block without touching a count. The block keeps pointers into the array and no copy, hence the
// arrays passed in must outlive the print_blocks call; those in this file are static or at
// namespace scope.
template <size_t N>
Fx_line_block when(bool wanted, const char* const (&lines)[N])
{
    return {wanted, lines, lines + N};
}

} // namespace

// Blocks come out in the order of the list, and that order matters to the effect because a later
// block may use what an earlier one declares. The conditions are evaluated while the list is
// built, before the first line is printed.
void Fx_code_generator::print_blocks(std::initializer_list<Fx_line_block> blocks)
{
    for (const Fx_line_block& block : blocks) {
        if (block.wanted) {
            for (const char* const* text = block.begin; text != block.end; ++text)
                line(0, *text);
        }
    }
}

// Writes the declarations the generated functions rely on, in dependency order: shading languages
// need a name declared before it is used. State comes first since the light-profile lookup, the
// interfaces and the lighting-map code take it as a parameter; the light iterator, Ray and
// Trace_options follow, then the functions that use them.
void Fx_code_generator::generate_platform_declarations()
{
    // An interface implementation gets no State of its own. It is compiled together with the
    // surface effect, and a second declaration would clash with the one there.
    if (!m_interface_impl)
        generate_state_decl();
    // A surface effect in interface form leaves the light profile out; an implementation or a
    // plain effect prints it when a profile is used.
    if (m_light_profile_used && (m_interface_impl || !m_interfaces))
        generate_light_profile_support();
    // What follows is printed for the surface effect alone, so an implementation stops here with
    // at most the light-profile support written.
    if (m_interface_impl)
        return;

    print_blocks({when(true, light_iterator_support)});
    if (m_use_sampling_iterator)
        generate_sample_iterator_support();
    print_blocks({when(true, ray_support)});
    // Cg can build these values with constructor syntax, while the HLSL text calls helper
    // functions instead. For n=3 the loop writes a __float3_ctor that returns v.xxx, the scalar
    // copied into three components.
    if (m_hlsl) {
        print_blocks({when(true, hlsl_ray_constructor)});
        for (int n = 2; n <= 4; ++n) {
            print_code("float%d __float%d_ctor(float v)\n{\n", n, n);
            print_tabs(1);
            // The swizzle is a temporary string of n letters; it lives until the end of this
            // statement, long enough for the formatted print to read it.
            print_code("return v.%s;\n}\n\n", std::string(static_cast<size_t>(n), 'x').c_str());
        }
    }
    generate_trace_options_decl();
    // The two cache variables need both a source and a reader: an option that supplies the value
    // and a shader that calls the matching state function. Image-based lighting alone is enough
    // for the occlusion cache, because generate_fragment_main then copies the occlusion whether or
    // not the function is called. These conditions have to cover those in the fragment program, or
    // it would assign an undeclared variable.
    print_blocks({
        when(m_use_oit, depth_peeling_support),
        when(m_screen_occlusion, screen_occlusion_texture),
        when(m_screen_final_gather, screen_final_gather_texture),
        when(m_interfaces && !m_light_interfaces_only && !m_no_shadow_interface, shadow_receiving),
        when(true, differential_scale),
        when(m_use_jitter, jitter_raster),
        when(((m_vertex_occlusion || m_screen_occlusion) && calls_state_function(SF_OCCLUSION)) || m_use_ibl,
             cached_occlusion),
        when((m_vertex_irradiance || m_screen_final_gather) && calls_state_function(SF_IRRADIANCE), cached_irradiance),
    });

    // Placed after the light iterator, Ray and Trace_options because the interface text names all
    // three.
    if (m_interfaces)
        generate_interface_support();
    // The wrappers multiply by __differential_scale, which the run of blocks above has just
    // declared.
    generate_texture_lookups();
    print_blocks({
        when(m_flip_vs_texture_v, vertex_texture_flip),
        when(true, basis_and_perspective_divide),
        when(m_use_ibl, image_based_lighting),
        when(true, state_update_and_label),
    });
}

// Writes the Light_profile structure and two overloads of lookup_light_profile. The first takes
// the angles phi and theta and reads the profile texture; the second derives the angles from the
// state's light direction and calls the first, so it has to come second. The guard allows a light
// implementation and the effect it is compiled with to carry the same text.
void Fx_code_generator::generate_light_profile_support()
{
        line(0, "#ifndef LIGHT_PROFILE_SUPPORT");
        line(0, "#define LIGHT_PROFILE_SUPPORT");
        line(0, "struct Light_profile {");
        // HLSL does not keep the sampler in the structure here, so it travels as a separate
        // parameter, profile__sampler, right after the profile. Both signatures and the inner call
        // below have to agree on that.
        if (!m_hlsl)
            line(0, "    sampler2D kvd_sampler;");
        line(0, "    float4    kvd_angle_range;");
        line(0, "    float     kvd_multiplier;");
        line(0, "}; ");
        line(0, " ");
        line(0, "// ");
        line(0, "// Looking up a light profile using spherical coordinates ");
        line(0, "// ");
        line(0, m_hlsl ? "float3 lookup_light_profile(Light_profile profile,sampler2D profile__sampler,float phi,float "
                         "theta,bool relative) {"
                       : "float3 lookup_light_profile(Light_profile profile,float phi,float theta,bool relative) {");
        // In kvd_angle_range x and y bound phi, z and w bound theta. The phi range may run past a
        // full turn, in which case small angles are moved up by 2 PI before scaling. With a range
        // of 5.5 to 7.0, phi 0.5 is below 5.5 but not above 7.0 - 6.283 = 0.717, so it becomes
        // 6.783 and maps to (6.783 - 5.5) / 1.5 = 0.855. Both coordinates are then clamped to
        // 0..1.
        static const char* const range_test[] = {
            "    const float PI      = 3.14159265358979323846;", "    const float TWO_PI  = 2.0*PI;", "",
            "    float4 range = profile.kvd_angle_range;", "", "    bool theta_range = false;",
            "    if((range.z <= theta) && (theta <= range.w))", "        theta_range = true;", "",
            "    bool phi_range = false; ", "    if(range.x <= phi) {", "        if(phi <= range.y) {",
            "            phi_range = true;", "        } else if(range.y>TWO_PI) {", "            phi_range = true;",
            "        }", "    } else {", "        if(TWO_PI < range.y) {", "            if(phi <= (range.y-TWO_PI)) {",
            "                phi_range = true;", "                phi = phi + TWO_PI;", "            }", "        }",
            "    }", "", "    // Mapping phi and theta to texture coordinates",
            "    phi   = (phi-range.x) / (range.y-range.x);",
            "    phi   = (phi < 0.0) ? 0.0 : (1.0 < phi) ? 1.0 : phi;",
            "    theta = (theta-range.z) / (range.w-range.z);",
            "    theta = (theta < 0.0) ? 0.0 : (1.0 < theta) ? 1.0 : theta;", "    if(phi_range && theta_range) {",
        };
        print_blocks({when(true, range_test)});
        // Zero derivatives read level 0, as a level-of-detail lookup does; that form is not
        // taken by every HLSL compiler, the derivative form is.
        print_code("%sfloat2(phi, theta), float2(0.0, 0.0), float2(0.0, 0.0)).x;\n",
                   m_hlsl ? "        float inten = tex2D(profile__sampler," : "        float inten = tex2D(profile.kvd_sampler, ");
        // A relative lookup leaves out the multiplier and returns the stored value itself. An
        // angle outside either range gives black, and the single intensity is copied into three
        // channels.
        static const char* const tail[] = {
            "        inten *= (relative ? 1.0 : profile.kvd_multiplier);", "        return float3(inten,inten,inten);",
            "    } else {", "        return float3(0.0,0.0,0.0);", "    }", "}", "",
        };
        print_blocks({when(true, tail)});
        // The overload for shaders: it turns the state's light-to-surface vector into light space
        // and passes the resulting angles on. It needs state.light_to_surface to be declared and
        // set, and not zero, since the vector is normalized.
        print_code("float3 lookup_light_profile(Light_profile profile,%sState state,float4x4 internal_to_light,bool "
                   "relative) {\n",
                   m_hlsl ? "sampler2D profile__sampler," : "");
        line(0, "    const float TWO_PI  = 2.0*3.14159265358979323846;");
        line(0, "    const float EPSILON = 0.00001;");
        // A w of 0 makes the matrix turn the direction without moving it. The vector stands on the
        // left when matrix products are swapped and on the right otherwise. The swizzle sits
        // inside the normalize in one form and outside in the other, which gives the same result
        // for an affine matrix because w stays 0.
        line(0, m_swap_matrix_multiply
                    ? "    float3 dir = normalize(mul(float4(state.light_to_surface,0.0),internal_to_light).xyz);"
                    : "    float3 dir = normalize(mul(internal_to_light,float4(state.light_to_surface,0.0))).xyz;");
        // The y axis is the pole: theta is the angle from it and phi runs around it. atan2 returns
        // negative values for half the circle, so 2 PI is added: (0,0,-1) gives -1.571, stored as
        // 4.712, with theta 1.571. When x and z are both close to 0 the direction lies on the
        // pole, and phi stays 0 because atan2 of two zeros has no defined answer.
        static const char* const angles[] = {
            "", "    float phi = 0.0;", "    if((EPSILON < abs(dir.z)) || (EPSILON < abs(dir.x)))",
            "        phi = atan2(dir.z, dir.x);", "    if(phi < 0.0)", "        phi = phi + TWO_PI;", "",
            "    float theta = acos(dir.y);", "",
        };
        print_blocks({when(true, angles)});
        line(0, m_hlsl ? "    return lookup_light_profile(profile,profile__sampler,phi,theta, relative);"
                       : "    return lookup_light_profile(profile,phi,theta,relative);");
        line(0, "}");
        line(0, "#endif // LIGHT_PROFILE_SUPPORT");
        line(0, "");
}

// Writes the sampling support: four 3D textures with samples of one to four components, a lookup
// function for each, and a structure that counts through the samples. The pixel position picks the
// place within a slice and the sample index picks the slice, so neighbouring pixels can get
// different sequences.
void Fx_code_generator::generate_sample_iterator_support()
{
        // generate_fragment_main spells the raster-position name out in full when it assigns the
        // variable, so a change here has to be made there too.
        const char* const T = "__qmc_sample_iterator_texture";
        const char* const R = "__qmc_sample_iterator_texture_resolution";
        const char* const P = "__qmc_sample_iterator_raster_position";
        // The fragment program tests this same guard macro with #ifdef before it sets the raster
        // position, so the macro does two jobs: it prevents a second declaration and tells later
        // text that the variable exists.
        static const char* const head[] = {"//", "// The sampler iterator infrastructure", "//",
                                           "#ifndef __SAMPLE_ITERATOR_INFRASTRUCTURE",
                                           "#define __SAMPLE_ITERATOR_INFRASTRUCTURE", ""};
        print_blocks({when(true, head)});
        for (int k = 1; k <= 4; ++k)
            print_code("sampler3D %s_%d; \n", T, k);
        // The fragment program sets the raster position: a variable of the program's own.
        print_code("float3 %s; \nstatic float2 %s;\n\n", R, P);
        line(0, "// Sample iterator's sample functions for various components ");
        static const char* const heads[] = {"float  __sample(int sample_index)  { ", "float2 __sample2(int sample_index) {",
                                            "float3 __sample3(int sample_index) {", "float4 __sample4(int sample_index) {"};
        static const char* const swizzles[] = {"x", "xy", "xyz", "xyzw"};
        // Function k+1 reads texture k+1 and keeps its first k+1 components, so the three lists
        // (function heads, texture suffixes and swizzles) must stay in the same order.
        for (int k = 0; k < 4; ++k) {
            line(0, heads[k]);
            if (k == 3)
                line(0, "");
            // Sample index and raster position are divided by the texture's resolution to get
            // coordinates. With a resolution of (64, 64, 16), sample 4 at pixel (100, 32) is read
            // at s=1.5625, t=0.5, r=0.25. Values above 1 rely on the sampler's addressing mode:
            // one that repeats reads s as 0.5625.
            print_code("    float r = float(sample_index) / %s.z; \n", R);
            print_code("    float s = float(%s.x) / %s.x; \n", P, R);
            print_code("    float t = float(%s.y) / %s.y; \n", P, R);
            line(0, "");
            print_code("    return tex3D(%s_%d, float3(s, t, r)).%s; \n", T, k + 1, swizzles[k]);
            line(0, "}");
            line(0, "");
        }
        line(0, "// Sample iterator's structure ");
        line(0, "");
        // The member starts at 2147483647, the largest int, so without a smaller setting the macro
        // puts no practical limit on the iterations.
        print_code("#define %s %i\n\n", "MAX_NUMBER_OF_SAMPLE_ITERATIONS", m_max_sample_iterations);
        // init() resets the counter and leaves kvd_nb_iterations alone; that count has to be set
        // separately. The closing brace of the structure is printed after the member functions
        // below.
        static const char* const body[] = {"struct Sample_iterator {", "    int kvd_nb_iterations;", "    int kvd_current;", "",
                                           "    void init() {", "       kvd_current = 0;", "    }"};
        print_blocks({when(true, body)});
        static const char* const members[][3] = {
            {"float", "sample", "__sample"}, {"float2", "sample2", "__sample2"},
            {"float3", "sample3", "__sample3"}, {"float4", "sample4", "__sample4"}};
        // Each function reads at the current index, then advances it, and returns the value kept
        // in a local. The four share one counter: sample() followed by sample2() reads index 0 of
        // the first texture and index 1 of the second.
        for (const auto& m : members)
            print_code("    %s %s() {\n       %s result = %s(kvd_current);\n       kvd_current += 1;\n"
                       "       return result;\n    }\n",
                       m[0], m[1], m[0], m[2]);
        line(0, "};");
        line(0, "#endif // __SAMPLE_ITERATOR_INFRASTRUCTURE");
        line(0, "");
}

// Writes the interface through which separately generated shaders are called. The light interface
// is written in both interface forms; IColor, its two constant shaders and the environment and
// trace functions follow unless the interfaces are limited to lights. State, Light_iterator, Ray
// and Trace_options must already be declared.
void Fx_code_generator::generate_interface_support()
{
        static const char* const light[] = {
            "//", "// The light interface defines a method used to evaluate different types",
            "// of lights. Light shaders are generated as structs which implement this", "// interface.", "//"};
        print_blocks({when(true, light)});
        print_text("interface " + m_light_interface_name + " {\n    Light_iterator eval(State state);\n};\n\n");
        if (!m_light_interfaces_only) {
            // Trace_options stores the ray type as an int, so the names are turned into the text
            // map_string_literal gives for them and compared in that form. They are looked up at
            // run time, which is why __trace is put together from fixed pieces and built strings
            // instead of one constant block.
            const std::string e = map_string_literal("environment"), f = map_string_literal("reflect"),
                              r = map_string_literal("refract"), t = map_string_literal("transparent"),
                              c = map_string_literal("continue");
            // The State parameter is passed by value, so these functions can change its direction
            // or position for the environment call without disturbing the caller's state.
            // refract() returns a zero vector on total internal reflection, and that is then the
            // direction the environment shader sees.
            static const char* const colour[] = {
                "//", "// The color interface defines a method used to evaluate other shader types.",
                "// Volume and environment shaders are generated as structs which implement this", "// interface.",
                "//", "interface IColor {", "    float4 eval(State state);", "};", "",
                "// The following functions implement default colors ", "// to be connected to Interface parameters",
                "struct Black : IColor{ float4 eval(State s) {return float4(0,0,0,0);} };",
                "struct White : IColor{ float4 eval(State s) {return float4(1,1,1,1);} };", "",
                "//", "// The following functions implement the Korvid reflect_environment() and",
                "// refract_environment() functions by evaluating the environment shader.", "//",
                "float4 __reflect_environment(State s, IColor env_shader)", "{",
                "    s.direction = reflect(s.direction, s.normal);", "    return env_shader.eval(s);", "}", "",
                "float4 __refract_environment(State s, IColor env_shader, float eta)", "{",
                "    s.direction = refract(s.direction, s.normal, eta);", "    return env_shader.eval(s);", "}", "",
                "float4 __trace_environment(State s, IColor env_shader, Ray ray)", "{",
                "    s.direction = ray.kvd_direction;", "    s.position  = ray.kvd_origin;",
                "    return env_shader.eval(s);", "}", "",
                "bool __trace(State s, IColor env_shader, Ray ray, Trace_options trace_options, out float4 result)",
                "{",
            };
            print_blocks({when(true, colour)});
            print_text("    // Mappings: " + e + ":environment   " + f + ":reflect   " + r + ":refract   " + t +
                       ":transparent   " + c + ":continue \n");
            // The generated test for an environment hit: the flag must be set and the ray type
            // must be environment, reflect, refract or transparent. A reflect ray with the flag
            // off therefore falls through to the tests below, ends as black and returns false.
            line(0, "    if(trace_options.enable_environment");
            print_text("    && ((trace_options.ray_type == " + e + ")\t// environment\n");
            print_text("        || (trace_options.ray_type == " + f + ")\t// reflect\n");
            print_text("        || (trace_options.ray_type == " + r + ")\t// refract\n");
            print_text("        || (trace_options.ray_type == " + t + ")))\t// transparent\n");
            // The last line here ends in an open "else" that the next printed line completes with
            // its "if", so the pieces must be printed in this order with nothing in between.
            static const char* const middle[] = {"    {", "        result = __trace_environment(s, env_shader, ray);",
                                                 "        return true;", "    } else "};
            print_blocks({when(true, middle)});
            print_text("    if(trace_options.ray_type == " + c + ") {\t// continue\n");
            // A continue ray drops the fragment; the return after the discard is there because the
            // function must still return a value on that path. Any other ray type yields black and
            // false, which tells the caller nothing was hit.
            static const char* const tail[] = {"        discard;", "        return true;", "    } else {",
                                               "        result = float4(0,0,0,0);", "        return false;", "    }",
                                               "}", ""};
            print_blocks({when(true, tail)});
        }
}

// Writes the texture wrappers. The Cg form gets a sampler structure and two blurred lookups for
// each kind of texture, and the flipped 2D lookups when that option is on. The HLSL form gets at
// most the plain flipped lookup. The guard lets the text be included more than once.
void Fx_code_generator::generate_texture_lookups()
{
    line(0, "#ifndef __TEXTURE_LOOKUP");
    line(0, "#define __TEXTURE_LOOKUP");
    line(0, "");
    if (!m_hlsl) {
        // The columns are the structure suffix, the lookup function, the sampler type and the
        // coordinate type. The blur has the coordinate's type, so each axis can be blurred on its
        // own.
        static const char* const kinds[4][4] = {
            {"1D", "tex1D", "sampler1D", "float"},
            {"2D", "tex2D", "sampler2D", "float2"},
            {"3D", "tex3D", "sampler3D", "float3"},
            {"CUBE", "texCUBE", "samplerCUBE", "float3"},
        };
        for (const auto& kind : kinds) {
            print_code("struct Texture%s_sampler {\n   %s tex;\n   float4 props;\n   float blur;\n};\n\n", kind[0],
                       kind[2]);
        }
        for (const auto& kind : kinds) {
            // The first overload measures the derivatives itself and scales them by the global
            // factor and the blur. A blur of 1 is ordinary filtering; 2 doubles the footprint,
            // which picks a mip level one step coarser.
            print_code("float4 __%s(%s tex,%s coord,%s blur)\n{\n    return %s(tex,coord,\n"
                       "                   __differential_scale * ddx(coord) * blur,\n"
                       "                   __differential_scale * ddy(coord) * blur);\n}\n\n",
                       kind[1], kind[2], kind[3], kind[3], kind[1]);
            // This overload takes the caller's derivatives and applies the blur but not
            // __differential_scale, so a caller that wants the global factor has to put it into
            // the derivatives.
            print_code("float4 __%s(%s tex,%s coord,%s coord_dx,%s coord_dy,%s blur)\n{\n    return %s(tex,coord,\n"
                       "                   coord_dx * blur,\n                   coord_dy * blur);\n}\n\n",
                       kind[1], kind[2], kind[3], kind[3], kind[3], kind[3], kind[1]);
            // Flipped lookups exist for 2D textures alone. The row is read at 1-v, so v=0.25
            // becomes 0.75. The derivatives are still taken from the unflipped coordinate:
            // flipping changes the sign of the v part, not the size of the footprint.
            if (m_flip_tex2d_v && std::strcmp(kind[0], "2D") == 0) {
                line(0, "float4 __tex2D_flip_v(sampler2D tex,float2 coord,float2 blur)");
                line(0, "{");
                line(0, "    return tex2D(tex,float2(coord.x,1.0-coord.y),");
                line(0, "                   __differential_scale * ddx(coord) * blur,");
                line(0, "                   __differential_scale * ddy(coord) * blur);");
                line(0, "}");
                line(0, "");
                // The plain lookup of a texture flips too; without this overload it has none.
                line(0, "float4 __tex2D_flip_v(sampler2D tex,float2 coord)");
                line(0, "{");
                line(0, "    return tex2D(tex,float2(coord.x,1.0-coord.y));");
                line(0, "}");
                line(0, "");
                line(0, "float4 __tex2D_flip_v(sampler2D tex,float2 coord,float2 coord_dx, float2 coord_dy,float2 blur)");
                line(0, "{");
                line(0, "    return tex2D(tex,float2(coord.x,1.0-coord.y),");
                line(0, "                   coord_dx * blur,");
                line(0, "                   coord_dy * blur);");
                line(0, "}");
                line(0, "");
            }
        }
    } else if (m_flip_tex2d_v) {
        // HLSL text gets neither the sampler structures nor the blurred wrappers, just this
        // overload and only when flipping is asked for.
        line(0, "float4 __tex2D_flip_v(sampler2D tex,float2 coord)");
        line(0, "{");
        line(0, "    return tex2D(tex,float2(coord.x,1.0-coord.y));");
        line(0, "}");
        line(0, "");
    }
    line(0, "#endif // __TEXTURE_LOOKUP");
    line(0, "");
}

void Fx_code_generator::generate_trace_options_decl()
{
    line(0, "struct Trace_options");
    line(0, "{");
    line(1, "int ray_type;");
    line(1, "bool enable_environment;");
    line(0, "};");
    line(0, "");
    // As with Ray, HLSL needs a function to build the structure in one expression. Its parameters
    // follow the order of the members.
    if (m_hlsl) {
        line(0, "Trace_options __Trace_options_ctor(");
        line(1, "int ray_type,");
        line(1, "bool enable_environment)");
        line(0, "{");
        line(1, "Trace_options to;");
        line(1, "to.ray_type = ray_type;");
        line(1, "to.enable_environment = enable_environment;");
        line(1, "return to;");
        line(0, "}");
        line(0, "");
    }
}

// Declares the structure that carries the shading state from the fragment program into the shader.
// It has two forms: a fixed one for the interface modes and one cut down to the state the shader
// uses. It must run before the fragment program is written, since it can also mark the ray length
// as used.
void Fx_code_generator::generate_state_decl()
{
    line(0, "//");
    line(0, "// The state structure is used internally within the fragment shader to");
    line(0, "// commonly used values.");
    line(0, "//");
    // Evaluating a volume after the surface counts as a use of the ray length. Setting the flag
    // here makes the member appear below and makes generate_state_computed_values fill it in.
    if (m_eval_volume)
        m_state_used[SV_RAY_LENGTH] = true;
    line(0, "struct State");
    line(0, "{");
    auto member = [&](bool condition, const char* text) {
        if (condition)
            line(1, text);
    };
    // The usage flags belong to one shader, but lights, environments and volumes generated in
    // other requests are compiled against the same State. The fixed list therefore ignores the
    // flags and depends on options alone, which have to match between those requests for the
    // structures to match.
    if (m_interfaces) {
        // Every shader of an interface graph sees the same structure.
        static const char* const first[] = {"float4 tex_coord[4];", "float3 tangent[1];", "float3 binormal[1];",
                                            "float3 tex_du[1];", "float3 tex_dv[1];", "float3 position;",
                                            "float3 origin;", "float3 normal;", "float3 geom_normal;",
                                            "float3 motion;", "float2 raster;"};
        for (const char* text : first)
            line(1, text);
        member(m_two_sided, "bool backside;");
        member(m_is_lens, "float2 scene_uv;");
        static const char* const second[] = {"float3 direction;", "float ray_length;", "float3x3 tangent_space[1];",
                                             "float importance;", "float4 volume_input;", "float3 light_position;",
                                             "float3 light_direction;", "float3 light_to_surface;"};
        for (const char* text : second)
            line(1, text);
        member(m_use_light_normal, "float3 light_normal;");
        static const char* const third[] = {"float light_distance;", "float light_dotnl;", "int light_type;",
                                            "float light_spread;", "float light_spread_cos;",
                                            "float light_distance_limit;"};
        for (const char* text : third)
            line(1, text);
        line(0, "};");
        line(0, "");
        return;
    }
    // In the plain form a member exists only if its condition holds, so these conditions decide
    // which state.* names the rest of the effect may use. Widening a condition in the fragment
    // program means widening it here as well.
    const bool* u = m_state_used;
    member(u[SV_TEXTURE_COORDINATE], "float4 tex_coord[4];");
    member(u[SV_TEXTURE_TANGENT_U], "float3 tangent[1];");
    member(u[SV_TEXTURE_TANGENT_V], "float3 binormal[1];");
    member(u[SV_TEXTURE_DU], "float3 tex_du[1];");
    member(u[SV_TEXTURE_DV], "float3 tex_dv[1];");
    member(u[SV_POSITION], "float3 position;");
    // With world space as internal space the view direction is the position minus the eye
    // position, so a shader that reads the direction needs the origin even if it never asks for
    // it. In camera space the eye is at zero and the extra member is not needed.
    member(u[SV_ORIGIN] || (m_internal_world && u[SV_DIRECTION]), "float3 origin;");
    // The geometry normal is copied from state.normal in the fragment program, so its use brings
    // the shading normal with it.
    member(u[SV_NORMAL] || u[SV_GEOMETRY_NORMAL], "float3 normal;");
    member(u[SV_GEOMETRY_NORMAL], "float3 geom_normal;");
    member(u[SV_MOTION], "float3 motion;");
    member(u[SV_RASTER], "float2 raster;");
    member(m_two_sided && u[SV_BACKSIDE], "bool backside;");
    member(m_is_lens, "float2 scene_uv;");
    member(u[SV_DIRECTION], "float3 direction;");
    member(u[SV_RAY_LENGTH], "float ray_length;");
    member(u[SV_TANGENT_SPACE], "float3x3 tangent_space[1];");
    member(u[SV_IMPORTANCE], "float importance;");
    member(u[SV_VOLUME_INPUT], "float4 volume_input;");
    member(u[SV_LIGHT_POSITION], "float3 light_position;");
    member(u[SV_LIGHT_DIRECTION], "float3 light_direction;");
    // Without the light-normal option a use of the light normal declares light_to_surface in place
    // of light_normal. The two conditions are written so that the light normal leads to exactly
    // one of the two members on its own.
    member(u[SV_LIGHT_TO_SURFACE] || (u[SV_LIGHT_NORMAL] && !m_use_light_normal), "float3 light_to_surface;");
    member(u[SV_LIGHT_NORMAL] && m_use_light_normal, "float3 light_normal;");
    member(u[SV_LIGHT_DISTANCE], "float light_distance;");
    member(u[SV_LIGHT_DOT_NL], "float light_dotnl;");
    member(u[SV_LIGHT_TYPE], "int light_type;");
    member(u[SV_LIGHT_SPREAD], "float light_spread;");
    member(u[SV_LIGHT_SPREAD_COS], "float light_spread_cos;");
    member(u[SV_LIGHT_DISTANCE_LIMIT], "float light_distance_limit;");
    member(u[SV_LIGHT_AREA], "float light_area;");
    line(0, "};");
    line(0, "");
}

// Gives each scene-data call in the shader a fallback macro, so the effect compiles when the
// application supplies no scene data. Each macro sits under #ifndef, so a definition placed
// earlier in the text wins. Calls are first gathered into three lists by kind and then written
// list by list. Without a shader the lists stay empty and just the final newline is written.
void Fx_code_generator::generate_scene_data_macros()
{
    std::vector<const St_node*> lists[3];
    std::vector<const St_node*> pending;
    if (m_shader && m_shader->class_node)
        pending.push_back(m_shader->class_node);
    // The tree is walked with a stack of its own, so a deeply nested shader does not use up the
    // call stack.
    while (!pending.empty()) {
        const St_node* node = pending.back();
        pending.pop_back();
        if (node->get_node_type() == Node::STATE_FUNCTION_REFERENCE) {
            // The three scene-data ids must stay consecutive: subtracting the first turns 26, 27
            // and 28 into the list indices 0, 1 and 2.
            const int id = node->get_int_value();
            if (id >= SF_EXISTS_SCENE_DATA && id <= SF_GET_SCENE_DATA)
                lists[id - SF_EXISTS_SCENE_DATA].push_back(node);
        }
        std::vector<const St_node*> children;
        for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
            children.push_back(child);
        // Children are pushed last to first so that the first child is popped first. The calls are
        // then collected in source order, which keeps the output in a fixed order.
        for (size_t i = children.size(); i-- > 0;)
            pending.push_back(children[i]);
    }
    // A call that appears twice writes its block twice; the #ifndef makes the second one do
    // nothing, so no duplicates have to be filtered out.
    for (int list = 0; list < 3; ++list)
        for (const St_node* call : lists[list]) {
            const St_node* arguments = call->get_child(Node::CALL_ARGUMENTS);
            const St_node* first = arguments ? arguments->get_first_child() : nullptr;
            const char* text = first ? SYNTAX_TREE::node_text(first) : nullptr;
            const std::string h = bytes_to_nibbles(text ? text : "");
            // The argument count includes the scene-data name and becomes part of the macro's own
            // name. Macros cannot be overloaded, so calls for the same data with different
            // argument counts need different macros.
            const int n = arguments ? arguments->get_child_count() : 0;
            // The existence test has no count in its name and takes no parameters; its fallback is
            // the plain word false.
            if (list == 0) {
                print_code("\n#ifndef EXISTS_SCENE_DATA_%s\n#define EXISTS_SCENE_DATA_%s false\n#endif\n", h.c_str(),
                           h.c_str());
                continue;
            }
            // The name argument is dropped from the parameter list, so a call with n=4 gives
            // SCENE_DATA_..._4(def,in_2,in_3), which expands to (def). The GET form takes out in
            // that place and expands to false, leaving the caller's output variable as it was.
            const char* prefix = list == 1 ? "SCENE_DATA" : "GET_SCENE_DATA";
            print_code("\n#ifndef %s_%s_%d\n#define %s_%s_%d(%s", prefix, h.c_str(), n, prefix, h.c_str(), n,
                       list == 1 ? "def" : "out");
            for (int k = 2; k < n; ++k)
                print_code(",in_%d", k);
            print_code(") %s\n#endif\n", list == 1 ? "(def)" : "false");
        }
    m_code += '\n';
}

// Writes one uniform from up to three parts: a semantic, an annotation block and a default value.
// Semantic and annotations come from the annotation map, the default from m_scene_data_defaults,
// and each may be missing independently. A name without a map entry gives just the type, the name
// and the default if there is one.
void Fx_code_generator::generate_uniform(const char* name, const char* type)
{
    auto found = m_scene_data_defaults.find(name);
    const char* value = found != m_scene_data_defaults.end() ? found->second.c_str() : nullptr;
    const Semantic_map_entry* semantic = lookup_semantic(name);
    print_tabs(0);
    if (!semantic) {
        if (value)
            print_code("%s %s = %s;\n", type, name, value);
        else
            print_code("%s %s;\n", type, name);
        return;
    }
    if (!semantic->semantic.empty())
        print_code("%s %s : %s", type, name, semantic->semantic.c_str());
    else
        print_code("%s %s", type, name);
    // The type and name printed above are still without a semicolon; each branch from here on has
    // to finish the declaration. With annotations the default follows the closing bracket, as in
    // "> = value;".
    if (!semantic->annotations.empty()) {
        m_code += '\n';
        line(0, "<");
        // Annotations with a member index of zero or more are left out here; a negative index
        // marks one that applies to the uniform as a whole.
        for (const Fx_annotation& annotation : semantic->annotations)
            if (annotation.member_index < 0) {
                print_tabs(1);
                print_code("%s %s = %s;\n", annotation.type.c_str(), annotation.name.c_str(), annotation.value.c_str());
            }
        if (value)
            print_code("> = %s;\n", value);
        else
            line(0, ">;");
    } else if (value) {
        print_code("= %s;\n", value);
    } else {
        print_code(";\n");
    }
}

// Declares the variables of the debug output, each under its own guard so that the application or
// another included effect may define one first. The guard is the name in upper case: __debug_wrap
// is guarded by __DEBUG_WRAP. After them come the gamma function and, for HLSL, a debug()
// function.
void Fx_code_generator::generate_debug_uniforms()
{
    struct Uniform {
        const char* declaration;
        const char* name;
    };
    // The count of executions and the fired flag change while the program runs: they are the
    // program's own variables, not parameters.
    static const Uniform uniforms[] = {
        {"bool %s = true;", "__debug_map_to_color"}, {"float %s = -1.0;", "__debug_range_min"},
        {"float %s = 1.0;", "__debug_range_max"},    {"bool %s = true;", "__debug_wrap"},
        {"static int %s = 0;", "__debug_loop_count"}, {"int %s = 0;", "__debug_loop_break"},
        {"static bool %s = false;", "__debug_generated_flag"}, {"bool %s = false;", "__debug_use_discard"},
        {"float %s = 0;", "__debug_gamma"},
    };
    for (const Uniform& u : uniforms) {
        std::string guard = u.name;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, and char may be signed.
        for (char& c : guard)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        print_code("#ifndef %s\n#define %s\n", guard.c_str(), guard.c_str());
        // The declaration is used as the format string, so each entry in the table must contain
        // exactly one %s and no other percent sign.
        print_code(u.declaration, u.name);
        print_code("\n#endif\n");
        if (std::strcmp(u.name, "__debug_map_to_color") == 0)
            m_code += '\n';
    }
    // A gamma of 0, the default, leaves the colour unchanged; only positive values apply the
    // power.
    line(0, "float4 __apply_debug_gamma(float4 c)");
    line(0, "{");
    line(0, "    return __debug_gamma > 0 ? pow(c, __debug_gamma) : c;");
    line(0, "}");
    line(0, "");
    if (m_hlsl) {
        // HLSL has no debug output: the first value shown becomes the root function's result,
        // as the Cg function ends the program with it.
        line(0, "static float4 __debug_value = float4(0,0,0,0);");
        line(0, "static bool __debug_shown = false;");
        line(0, "void debug(float4 c)");
        line(0, "{");
        line(0, "    if (!__debug_shown) { __debug_value = c; __debug_shown = true; }");
        line(0, "}");
        line(0, "");
    }
}

// Outside the interface forms this is plain generate_uniform. In them the uniform is wrapped in a
// guard made from its name in upper case, such as __WORLD_TO_NDC for __world_to_ndc. The change of
// case is necessary: a macro spelled like the uniform and defined as empty would erase the name
// from the declaration that follows. A name passed in must therefore contain a lower-case letter.
void Fx_code_generator::guarded_uniform(const char* name, const char* type)
{
    if (!m_interfaces) {
        generate_uniform(name, type);
        return;
    }
    // The light, environment and volume implementations are compiled with the surface effect
    // that includes them: each uniform is declared once.
    std::string guard = name;
    for (char& c : guard)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    print_tabs(0);
    print_text("#ifndef " + guard + "\n");
    print_tabs(0);
    print_text("#define " + guard + "\n");
    generate_uniform(name, type);
    print_tabs(0);
    print_text("#endif\n");
}

// Opens the structure that implements the interface: lights implement the configured light
// interface, other shader kinds IColor. It must be paired with generate_shader_decl_end, since it
// raises the indentation used for what is printed in between.
void Fx_code_generator::generate_shader_decl_start()
{
    print_text("struct " + m_shader_name + " : " + (m_request.shader_type.kind == Shader_type::LIGHT ? m_light_interface_name : "IColor") +
               "\n{\n");
    ++m_indent;
}

void Fx_code_generator::generate_shader_decl_end()
{
    // The indentation is lowered before the closing brace so that the brace lines up with the
    // structure's opening line.
    --m_indent;
    line(0, "};");
}

// Declares the light and volume state that the application has to set, as members of the
// implementing structure. The state ids are scanned twice, first to decide whether the heading is
// wanted and then to declare what is used. The scan relies on the ids from SV_LIGHT_POSITION (65)
// to SV_VOLUME_INPUT (80) being consecutive.
void Fx_code_generator::generate_state_struct_uniforms()
{
    bool any = false;
    for (int id = SV_LIGHT_POSITION; id <= SV_VOLUME_INPUT; ++id)
        any = any || is_state_var_used(id);
    if (any) {
        line(0, "//");
        line(0, "// The following are parameters representing non-varying state variables ");
        line(0, "// referenced by the shader. These should be set by the application at runtime.");
        line(0, "// Note that vector parameters should be provided in camera space.");
        line(0, "//");
    }
    for (int id = SV_LIGHT_POSITION; id <= SV_VOLUME_INPUT; ++id) {
        if (!is_state_var_used(id))
            continue;
        const std::string name = remap_state_variable(id);
        // Constant forms (the light tangents) have no member to declare.
        if (name.compare(0, 2, "__") != 0)
            continue;
        // The type starts as float and is replaced by the one the language declares for the state
        // variable, if the syntax-tree module is present and knows it.
        std::string type = "float";
        if (SYNTAX_TREE::mod_syntax_tree) {
            const VSDK::IType* declared = SYNTAX_TREE::mod_syntax_tree->state_id_to_type(id);
            if (declared && declared->get_name())
                type = remap_type(declared->get_name());
        }
        // Overrides the declared type, because the value is assigned to state.light_type, an int,
        // and compared with the LIGHT_* numbers.
        if (id == SV_LIGHT_TYPE)
            type = "int";
        generate_uniform(name.c_str(), type.c_str());
    }
    // The shadow shader is needed when the light calls the shadowing function itself, and also
    // when it has no light_shadow output of its own. The option that removes the shadow interface
    // overrides both.
    if ((calls_state_function(SF_SHADOWING) || !shader_has_output("light_shadow")) && !m_no_shadow_interface)
        line(0, "IColor __shadow_shader;");
    if (any)
        line(0, "");
}

// Writes the code that fills the light part of the state for the current point; state.position and
// state.normal must be set before it. For a light at (0,0,5), a point at the origin and normal
// (0,0,1) the vector is (0,0,-5), the distance 5, the unit vector (0,0,-1) and the cosine 1. The
// distance is taken before the division that makes the vector a unit vector. An infinite light
// uses its direction instead, and a planar one takes the cosine from its direction.
void Fx_code_generator::generate_light_state_computed_values()
{
    line(1, "state.light_type = __light_type;");
    line(1, "if (__light_type == LIGHT_INFINITE)");
    line(2, "state.light_to_surface = __light_direction;");
    line(1, "else");
    line(2, "state.light_to_surface = state.position - __light_position;");
    line(1, "state.light_distance = length(state.light_to_surface);");
    line(1, "state.light_to_surface /= state.light_distance;");
    line(1, "if (__light_type == LIGHT_PLANAR)");
    line(2, "state.light_dotnl = dot(-__light_direction, state.normal);");
    line(1, "else");
    line(2, "state.light_dotnl = dot(-state.light_to_surface, state.normal);");
}

// Writes the global parameters the application supplies: debug variables, transforms, the ambient
// colour, the attachment points for other shaders, texture transforms and the render targets of a
// lens effect. The state ids scanned here end at SV_RASTER_TO_CAMERA; the light ids after it are
// left to generate_state_struct_uniforms.
void Fx_code_generator::generate_state_global_uniforms()
{
    if (m_debug)
        generate_debug_uniforms();
    bool any = false;
    for (int id = SV_REFRACTED_IOR; id <= SV_RASTER_TO_CAMERA; ++id)
        any = any || is_state_var_used(id);
    if (any) {
        line(0, "//");
        line(0, "// The following are parameters representing non-varying state variables ");
        line(0, "// referenced by the shader. These should be set by the application at runtime.");
        line(0, "// Note that vector parameters should be provided in camera space.");
        line(0, "//");
    }
    // An interface implementation declares no matrix for the vertex stream. A stream outside
    // screen space needs the matrix that takes it to clip space. A screen-space stream is already
    // there, so it needs the way back into internal space instead.
    if (m_interface_impl) {
    } else if (m_vertex_stream_space != "screen") {
        guarded_uniform(m_stream_to_ndc.c_str(), "float4x4");
    } else {
        // Normals are transformed with the inverse of the matrix used for positions, so a shader
        // that needs a normal or a tangent frame also needs the matrix in the opposite direction.
        const bool frame = m_state_used[SV_NORMAL] || m_state_used[SV_TEXTURE_TANGENT_U] ||
                           m_state_used[SV_TEXTURE_TANGENT_V] || m_state_used[SV_TANGENT_SPACE] ||
                           m_state_used[SV_TEXTURE_DU] || m_state_used[SV_TEXTURE_DV];
        guarded_uniform(m_internal_world ? "__ndc_to_world" : "__ndc_to_camera", "float4x4");
        if (frame)
            guarded_uniform(m_internal_world ? "__world_to_ndc" : "__camera_to_ndc", "float4x4");
    }
    // Several state variables can ask for the raster matrix; this flag makes sure that it is
    // declared once.
    bool ndc_to_raster = false;
    for (int id = SV_REFRACTED_IOR; id <= SV_RASTER_TO_CAMERA; ++id) {
        if (!is_state_var_used(id))
            continue;
        std::string type = "float4x4";
        if (SYNTAX_TREE::mod_syntax_tree) {
            const VSDK::IType* declared = SYNTAX_TREE::mod_syntax_tree->state_id_to_type(id);
            if (declared && declared->get_name())
                type = remap_type(declared->get_name());
        }
        const std::string name = remap_state_variable(id);
        // A remapped name that does not start with two underscores is an expression or constant
        // and not a uniform, so there is nothing to declare for it.
        if (name.compare(0, 2, "__") != 0)
            continue;
        guarded_uniform(name.c_str(), type.c_str());
        if (!ndc_to_raster && (m_supersampling_raster || id == SV_INTERNAL_TO_RASTER || id == SV_WORLD_TO_RASTER ||
                               id == SV_OBJECT_TO_RASTER || id == SV_CAMERA_TO_RASTER)) {
            line(0, "float4x4 __ndc_to_raster;");
            ndc_to_raster = true;
        }
    }
    // A shader that asks for irradiance falls back to a constant ambient colour when neither
    // per-vertex irradiance nor image-based lighting supplies it. The guard here is spelled
    // SCENE_AMBIENT, without the leading underscores guarded_uniform would produce, so other text
    // that shares the uniform must use this spelling.
    if (!m_vertex_irradiance && !m_use_ibl && calls_state_function(SF_IRRADIANCE)) {
        if (m_interfaces)
            line(0, "#ifndef SCENE_AMBIENT\n#define SCENE_AMBIENT");
        generate_uniform("__scene_ambient", "float4");
        if (m_interfaces)
            line(0, "#endif");
    }
    if (m_interfaces) {
        const bool lights = m_state_used[SV_LIGHTS];
        const bool environment = calls_state_function(SF_REFLECT_ENVIRONMENT) ||
                                 calls_state_function(SF_REFRACT_ENVIRONMENT) ||
                                 calls_state_function(SF_TRACE_ENVIRONMENT);
        if (lights && m_light_interfaces_only) {
            static const char* const text[] = {"", "//", "// The following array represents the attachment points to lights.",
                                               "// The application should use the Cg runtime to create instances of",
                                               "// light of shaders and attach them before final compilation with",
                                               "// the Cg compiler.", "//"};
            for (const char* t : text)
                line(0, t);
        } else if (lights || environment || calls_state_function(SF_SHADOWING) || m_eval_volume) {
            static const char* const text[] = {
                "", "//", "// The following are attachment points to light, environment, and/or volume",
                "// shaders. The application should use the Cg runtime to create instances of",
                "// these types of shaders and attach them before final compilation with the", "// Cg compiler.", "//"};
            for (const char* t : text)
                line(0, t);
        }
        // The array has no size in the text; it is fixed when the application connects its lights
        // through the Cg runtime before the final compilation.
        if (lights)
            print_text(m_light_interface_name + " " + m_light_list_name + "[];\n");
        if (!m_light_interfaces_only) {
            // Trace calls need the environment shader too, because the generated __trace answers a
            // ray by evaluating the environment.
            if (environment || calls_state_function(SF_TRACE) || calls_state_function(SF_TRACE_IMMEDIATE))
                line(0, "IColor __environment_shader;");
            if (m_eval_volume)
                line(0, "IColor __volume_shader;");
        }
    }
    // A texture set gets a matrix when its entry is not 0. The values 1 and 2 both declare the
    // same uniform and differ only in the multiplication order the vertex program writes.
    for (int k = 0; k < 4; ++k)
        if (m_texture_transform[k]) {
            print_code("float4x4 __texture_transform_%d\n<\n", k);
            line(1, "string UIWidget = \"none\";");
            line(0, ">;");
        }
    // The technique's script refers to SceneTexture, DepthTexture, ClearColor and ClearDepth by
    // name, so these declarations and the strings in generate_technique_decl must be changed
    // together.
    if (m_is_lens) {
        static const char* const lens[] = {
            "", "texture SceneTexture : RENDERCOLORTARGET <", "\tfloat2 ViewportRatio = {1,1};", "\tint MIPLEVELS = 1;",
            "\tstring format = \"X8R8G8B8\";", "\tstring UIWidget = \"None\";", ">;", "",
            "sampler SceneSampler = sampler_state {", "\ttexture = <SceneTexture>;", "\tAddressU = CLAMP;",
            "\tAddressV = CLAMP;", "\tMIPFILTER = NONE;", "\tMINFILTER = LINEAR;", "\tMAGFILTER = LINEAR;", "};", "",
            "texture DepthTexture : RENDERDEPTHSTENCILTARGET <", "\tfloat2 ViewportRatio = {1,1};",
            "\tstring format = \"D24S8\";", "\tstring UIWidget = \"None\";", ">;", "",
            "sampler DepthSampler = sampler_state {", "\ttexture = <DepthTexture>;", "\tAddressU = CLAMP;",
            "\tAddressV = CLAMP;", "\tMIPFILTER = NONE;", "\tMINFILTER = NONE;", "\tMAGFILTER = NONE;", "};", "",
            "float4 ClearColor : DIFFUSE = {0,0,0,1};", "", "float ClearDepth <", "\tstring UIWidget = \"None\";",
            "> = 1.0;", "",
        };
        for (const char* text : lens)
            line(0, text);
    }
}

// Declares the two matrices between internal space and light space. They are not state variables,
// so the scans over the state ids do not find them. The light-profile lookup takes the first
// direction as its internal_to_light argument.
void Fx_code_generator::generate_non_state_light_uniforms()
{
    line(0, ("//" + std::string(51, ' ')).c_str());
    line(0, ("// The following are parameters representing non-varying non-state variables" + std::string(6, ' ')).c_str());
    line(0, ("// referenced by the shader. These should be set by the application at runtime." + std::string(13, ' '))
                .c_str());
    line(0, ("//" + std::string(51, ' ')).c_str());
    const std::string matrix = remap_type("float4x4");
    generate_uniform("__internal_to_light", matrix.c_str());
    generate_uniform("__light_to_internal", matrix.c_str());
    m_code += "\n\n";
}

// ---- Vertex structures and program

void Fx_code_generator::generate_app2vert_decl()
{
    // Declares the vertex input. Each condition has to match the one under which
    // generate_vertex_shader reads the member, since the program can read only what is declared
    // here. The position is the one member that does not depend on the shader.
    line(0, "//");
    line(0, "// The App2vert structure defines the vertex attributes used by the vertex");
    line(0, "// shader. The application should supply a vertex stream containing these ");
    line(0, "// elements.");
    line(0, "//");
    line(0, "struct App2vert");
    line(0, "{");
    // The vertex stream map may replace the type, the semantic or both, and an empty field in the
    // entry keeps the built-in value. The lookup tries the element's own key first and then the
    // fallback key. The return value is the type given by the map, or an empty string when it gave
    // none.
    auto member = [&](const char* key, int index, const char* fallback_key, const char* name, const std::string& type,
                      const std::string& semantic) {
        const Vertex_stream_map_entry* entry = lookup_vertex_stream(key, index);
        if (!entry && fallback_key)
            entry = lookup_vertex_stream(fallback_key, -1);
        const std::string t = entry && !entry->type.empty() ? entry->type : type;
        const std::string s = entry && !entry->semantic.empty() ? entry->semantic : semantic;
        print_tabs(1);
        print_code("%s %s : %s;\n", t.c_str(), name, s.c_str());
        return entry ? entry->type : std::string();
    };
    const bool* u = m_state_used;
    const bool frame = u[SV_TEXTURE_TANGENT_U] || u[SV_TEXTURE_TANGENT_V] || u[SV_TANGENT_SPACE];
    member("position", -1, nullptr, "position", "float3", "POSITION");
    if (u[SV_NORMAL] || u[SV_GEOMETRY_NORMAL] || frame)
        member("normal", -1, nullptr, "normal", "float3", "NORMAL");
    // The lens effect shares texcoord0 with the shader's first texture set. The else keeps it from
    // being declared twice; as soon as the shader uses texture coordinates, the float4 form serves
    // both.
    if (u[SV_TEXTURE_COORDINATE]) {
        for (int k = 0; k < 4; ++k)
            member("texcoord", k, nullptr, ("texcoord" + std::to_string(k)).c_str(), "float4", m_vs_binding[k]);
    } else if (m_is_lens) {
        member("texcoord", 0, nullptr, "texcoord0", "float2", m_vs_binding[0]);
    }
    // A map written with the names tangent and binormal works for these two members as well,
    // because those names serve as the fallback keys.
    if (u[SV_TEXTURE_DU] || u[SV_TEXTURE_DV] || frame) {
        member("tex_du", -1, "tangent", "tex_du", "float3", m_vs_binding[4]);
        member("tex_dv", -1, "binormal", "tex_dv", "float3", m_vs_binding[5]);
    }
    if (u[SV_MOTION])
        member("motion", -1, nullptr, "motion", "float3", m_vs_binding[6]);
    // The two components hold the occlusion of the front and the back of the surface; the fragment
    // program picks x or y by the side it sees.
    if ((m_vertex_occlusion && calls_state_function(SF_OCCLUSION)) || m_use_ibl)
        member("occlusion", -1, nullptr, "occlusion", "float2", m_vs_binding[7]);
    if (m_vertex_irradiance && calls_state_function(SF_IRRADIANCE)) {
        // If the map changed the type of the front value, the back value follows it, unless the
        // back has an entry with a type of its own.
        const std::string front = member("irradiance_front", -1, nullptr, "irradiance_front", "float3", m_vs_binding[8]);
        member("irradiance_back", -1, nullptr, "irradiance_back", front.empty() ? "float3" : front, m_vs_binding[9]);
    }
    line(0, "};");
    line(0, "");
}

// Declares what passes from the vertex program to the fragment program. HLSL calls this twice, for
// the output and the input structure, and the TEXCOORD numbers must come out the same both times.
// They do because the tests on kind below add only members with other semantics; a numbered member
// that depends on kind would shift the ones after it.
void Fx_code_generator::generate_vert2frag_decl(int kind)
{
    static const char* const names[3] = {"Vert2frag_out", "Vert2frag_in", "Vert2frag"};
    line(0, "//");
    if (kind == 2) {
        line(0, "// The Vert2frag structure defines values used by the fragment shader and");
        line(0, "// supplied by the vertex shader.");
    } else if (kind == 1) {
        line(0, "// The Vert2frag_in structure defines values used by the fragment shader.");
    } else {
        line(0, "// The Vert2frag_out structure defines values output by the vertex shader.");
    }
    line(0, "//");
    print_code("struct %s\n{\n", names[kind]);
    const bool* u = m_state_used;
    const bool frame = u[SV_TEXTURE_TANGENT_U] || u[SV_TEXTURE_TANGENT_V] || u[SV_TANGENT_SPACE];
    // HLSL compilers of every shader model take SV_Position as the clip position; POSITION is
    // that only to the shader model 3 compilers and a plain varying to the others.
    line(1, m_hlsl ? "float4 hpos : SV_Position;" : "float4 hpos : POSITION;");
    int next = 0;
    // The text is a format string with one %d that receives the next free slot. Members are
    // therefore numbered in the order they are printed, without gaps.
    auto member = [&](const char* text) {
        print_tabs(1);
        print_code(text, next);
        m_code += '\n';
        ++next;
    };
    // The array takes slots 0 to 3. With a tangent frame, position and normal used as well, tex_du
    // gets 4, tex_dv 5, position 6 and normal 7, which fills the default limit of eight; the
    // occlusion below then no longer fits.
    if (u[SV_TEXTURE_COORDINATE]) {
        line(1, "float4 tex_coord[4] : TEXCOORD0;");
        next = 4;
    }
    if (u[SV_TEXTURE_DU] || frame)
        member("float3 tex_du : TEXCOORD%d;");
    if (u[SV_TEXTURE_DV] || frame)
        member("float3 tex_dv : TEXCOORD%d;");
    if (u[SV_POSITION])
        member("float3 position : TEXCOORD%d;");
    if (u[SV_NORMAL] || u[SV_GEOMETRY_NORMAL] || frame)
        member("float3 normal : TEXCOORD%d;");
    if (u[SV_MOTION])
        member("float3 motion : TEXCOORD%d;");
    if ((m_vertex_occlusion && calls_state_function(SF_OCCLUSION)) || m_use_ibl) {
        // The occlusion takes a normal slot while one is left. Beyond the limit it moves to an
        // attribute semantic that some profiles refuse, so the request goes on with a warning
        // instead of failing.
        if (next < m_max_varying_texcoords) {
            member("float2 occlusion : TEXCOORD%d;");
        } else {
            line(1, "float2 occlusion : ATTR1;");
            log_warning(1, "Number of available varying output texture semantics exceeded. Trying to handle ambient "
                           "occlusion/ibl by mapping varying variables to a different output semantics (which might "
                           "result in a failed compilation).");
        }
    }
    if (m_is_lens)
        member("float2 scene_uv : TEXCOORD%d;");
    if (m_vertex_irradiance && calls_state_function(SF_IRRADIANCE)) {
        // The two values are placed one at a time: with seven slots taken, the front gets
        // TEXCOORD7 and the back falls back to ATTR7. The flag limits this to one warning even if
        // both fall back.
        bool fell_back = false;
        if (next < m_max_varying_texcoords) {
            member("float3 irradiance_front : TEXCOORD%d;");
        } else {
            line(1, "float3 irradiance_front : ATTR6;");
            fell_back = true;
        }
        if (next < m_max_varying_texcoords) {
            member("float3 irradiance_back : TEXCOORD%d;");
        } else {
            line(1, "float3 irradiance_back : ATTR7;");
            fell_back = true;
        }
        if (fell_back)
            log_warning(2, "Number of available varying output texture semantics exceeded. Trying to handle final "
                           "gather by mapping varying variables to a different output semantics (which might result "
                           "in a failed compilation).");
    }
    // The sample iterator reads the raster position as well.
    if (u[SV_RASTER] || m_use_oit || m_use_jitter || m_use_sampling_iterator) {
        // Cg reads the window position from the shared structure, including the depth in z that
        // the depth-peeling test uses. In HLSL the rasterizer supplies VPOS, so it belongs to the
        // fragment input and not to the vertex output.
        if (!m_hlsl)
            line(1, "float3 raster : WPOS;");
        else if (kind == 1)
            line(1, "float2 raster : VPOS;");
    }
    // In Cg the side is found with two colours: the rasterizer hands the fragment the front or the
    // back colour depending on the facing. HLSL has a facing value for this, which exists only as
    // a fragment input.
    if (m_two_sided) {
        if (!m_hlsl) {
            line(1, "float4 fcolor : COLOR0;");
            line(1, "float4 bcolor : BCOL0;");
        } else if (kind == 1) {
            line(1, "float v_face : VFACE;");
        }
    }
    // Section planes are eye-space user clip planes, which clip by the eye position a vertex
    // program writes; a clip distance would be measured against a plane nobody sets, and the
    // two outputs cannot be written together.
    if (m_use_clip_dist && !m_hlsl)
        line(1, "float4 clip : CLPV;");
    line(0, "};");
    line(0, "");
}

// Returns the expression that reads one vertex element in the type the vertex program expects.
// When the map declares another type, the value is rebuilt component by component. A texture
// coordinate mapped to float2 at index 1 becomes float4(float(vs_in.texcoord1.x),
// float(vs_in.texcoord1.y), 0.0, 0.0). The same map entry must be passed here as was used for the
// declaration.
std::string Fx_code_generator::build_vertex_stream_access(Vertex_stream_element element, int index,
                                                          const Vertex_stream_map_entry* entry) const
{
    // The type name and the component count below describe the same thing and must be kept in
    // agreement.
    const char* needed = element == ELEMENT_TEXCOORD ? "float4" : element == ELEMENT_SCENE_UV ? "float2" : "float3";
    const int count = element == ELEMENT_TEXCOORD ? 4 : element == ELEMENT_SCENE_UV ? 2 : 3;
    // Indexed by the element enumeration, so its order must follow that of the enumerators. The
    // lens coordinate reads the same texcoord member as the first texture set.
    static const char* const members[] = {"position", "normal", "tex_du", "tex_dv", "texcoord", "motion", "texcoord"};
    std::string name = std::string(vs_in) + "." + members[element];
    // Only these two elements carry a set number in their name; a negative index is read as set 0.
    if (element == ELEMENT_TEXCOORD || element == ELEMENT_SCENE_UV)
        name += std::to_string(index < 0 ? 0 : index);
    std::string result = name;
    if (entry && !entry->type.empty() && entry->type != needed) {
        // The width is taken from the last character of the type name: float2 gives 2, float4
        // gives 4 and a name without such a digit counts as a scalar. Components beyond the width
        // become 0.0, including w.
        const char last = entry->type.back();
        const int have = last == '2' ? 2 : last == '3' ? 3 : last == '4' ? 4 : 1;
        result = std::string(needed) + "(";
        for (int i = 0; i < count; ++i) {
            if (i)
                result += ", ";
            if (i < have)
                result += "float(" + name + "." + "xyzw"[i] + ")";
            else
                result += "0.0";
        }
        result += ")";
    }
    // Reversing v also reverses the direction in which v grows along the surface, so the binormal
    // is negated to match the flipped coordinate. The flip is applied after the type conversion;
    // the lens coordinate is not flipped.
    if (m_flip_vs_texture_v) {
        if (element == ELEMENT_BINORMAL)
            result = "-(" + result + ")";
        else if (element == ELEMENT_TEXCOORD)
            result = "__flip_v(" + result + ")";
    }
    return result;
}

// Writes the vertex program: it transforms the position to clip space, moves the used elements
// from the stream's space into internal space and passes the rest through. The conditions repeat
// those of the input and interpolant structures. An empty matrix name means that no transformation
// is needed for that step.
void Fx_code_generator::generate_vertex_shader()
{
    const char* type = m_hlsl ? "Vert2frag_out" : "Vert2frag";
    line(0, "//");
    line(0, "// This function is the main method of the vertex shader.");
    line(0, "//");
    print_code("%s %s(\n", type, "vertex_main");
    print_tabs(1);
    print_code("App2vert %s)\n{\n", vs_in);
    const int L = 1;
    const bool* u = m_state_used;
    const bool swap = m_swap_matrix_multiply;
    auto out = [&](const std::string& text) {
        print_tabs(L);
        m_code += text;
        m_code += '\n';
    };
    const std::string o = vs_out;
    out(std::string(type) + " " + o + ";");
    // The stream position has three components; the w of 1 makes the matrices below apply their
    // translation.
    out("float4 position = float4(" +
        build_vertex_stream_access(ELEMENT_POSITION, -1, lookup_vertex_stream("position", -1)) + ", 1);");
    if (!m_stream_to_ndc.empty())
        out(o + ".hpos = mul(" + reorder_args(m_stream_to_ndc, "position", swap) + ");");
    else
        out(o + ".hpos = position;");
    const std::string& P = m_stream_to_internal;
    if (u[SV_POSITION]) {
        if (!P.empty())
            out(o + ".position = mul(" + reorder_args(P, "position", swap) + ").xyz;");
        else
            out(o + ".position = position.xyz;");
    }
    const bool frame = u[SV_TEXTURE_TANGENT_U] || u[SV_TEXTURE_TANGENT_V] || u[SV_TANGENT_SPACE];
    if (u[SV_NORMAL] || u[SV_GEOMETRY_NORMAL] || frame) {
        const std::string n = build_vertex_stream_access(ELEMENT_NORMAL, -1, lookup_vertex_stream("normal", -1));
        // The normal is multiplied by the inverse matrix from the side opposite to that of a
        // position, which amounts to the inverse transpose. This keeps it perpendicular under
        // uneven scaling: with x doubled, normal (1,1,0) becomes (0.5,1,0) and tangent (1,-1,0)
        // becomes (2,-1,0), and their dot product is still 0.
        const std::string& N = m_internal_to_stream;
        if (!N.empty())
            out(o + ".normal = mul(" + (swap ? "(float3x3)" + N + ", " + n : n + ", (float3x3)" + N) + ");");
        else
            out(o + ".normal = " + n + ";");
    }
    if (u[SV_TEXTURE_COORDINATE])
        for (int s = 0; s < 4; ++s) {
            const std::string t = build_vertex_stream_access(ELEMENT_TEXCOORD, s, lookup_vertex_stream("texcoord", s));
            const std::string prefix = o + ".tex_coord[" + std::to_string(s) + "] = ";
            const std::string uniform = "__texture_transform_" + std::to_string(s);
            // The setting of each texture set decides the order by itself, independent of the
            // matrix swap option: 1 puts the matrix first, 2 puts the coordinate first and any
            // other value passes the coordinate through.
            if (m_texture_transform[s] == 1)
                out(prefix + "mul(" + uniform + ", " + t + ");");
            else if (m_texture_transform[s] == 2)
                out(prefix + "mul(" + t + ", " + uniform + ");");
            else
                out(prefix + t + ";");
        }
    if (m_is_lens)
        out(o + ".scene_uv = " + build_vertex_stream_access(ELEMENT_SCENE_UV, 0, lookup_vertex_stream("texcoord", 0)) +
            ";");
    // Tangents and motion are directions, so just the upper 3x3 part is used and the translation
    // drops out. They use the forward matrix on the same side as a position, the opposite
    // arrangement to the normal. The lookup with a fallback key repeats that of the input
    // declaration, so both see the same mapped type.
    auto frame_member = [&](const char* member, const char* key, const char* fallback, Vertex_stream_element element) {
        const Vertex_stream_map_entry* entry = lookup_vertex_stream(key, -1);
        if (!entry)
            entry = lookup_vertex_stream(fallback, -1);
        const std::string d = build_vertex_stream_access(element, -1, entry);
        if (!P.empty())
            out(o + "." + member + " = mul(" + (swap ? d + ", (float3x3)" + P : "(float3x3)" + P + ", " + d) + ");");
        else
            out(o + "." + member + " = " + d + ";");
    };
    if (u[SV_TEXTURE_DU] || frame)
        frame_member("tex_du", "tex_du", "tangent", ELEMENT_TANGENT);
    if (u[SV_TEXTURE_DV] || frame)
        frame_member("tex_dv", "tex_dv", "binormal", ELEMENT_BINORMAL);
    if (u[SV_MOTION])
        frame_member("motion", "motion", "motion", ELEMENT_MOTION);
    // The front colour has red 1 and the back colour red 0. The fragment program subtracts 0.5
    // from the red it receives and uses the sign to tell the sides apart.
    if (m_two_sided && !m_hlsl) {
        out(o + ".fcolor = float4(1,0,0,0);");
        out(o + ".bcolor = float4(0,0,0,0);");
    }
    if ((m_vertex_occlusion && calls_state_function(SF_OCCLUSION)) || m_use_ibl)
        out(o + ".occlusion = " + vs_in + ".occlusion;");
    if (m_vertex_irradiance && calls_state_function(SF_IRRADIANCE)) {
        out(o + ".irradiance_front = " + vs_in + ".irradiance_front;");
        out(o + ".irradiance_back  = " + vs_in + ".irradiance_back;");
    }
    // The clip value is the position in camera space, so the matrix depends on the space the
    // stream is in. A stream in a space other than the three named here is passed on as it stands.
    if (m_use_clip_dist && !m_hlsl) {
        const std::string& space = m_vertex_stream_space;
        const char* to_camera = space == "object" ? "__object_to_camera"
                                : space == "world" ? "__world_to_camera"
                                : space == "screen" ? "__ndc_to_camera"
                                                    : nullptr;
        out(o + ".clip = " + (to_camera ? "mul(" + reorder_args(to_camera, "position", swap) + ")" : "position") + ";");
    }
    out("return " + o + ";");
    m_code += "}\n\n";
}

// Declares the type the fragment entry returns. No render targets means one colour, and FS_OUT is
// then a plain float4; otherwise it is a structure with one element for each target. The root
// function receives an FS_OUT too, so this has to be printed before the functions.
void Fx_code_generator::generate_output_decl()
{
    line(0, "//");
    line(0, "// Declaration of final output type. For MRT, this is a struct.");
    line(0, "//");
    if (m_mrtargets == 0) {
        line(0, "typedef float4 FS_OUT;");
        line(0, "");
        return;
    }
    print_code("struct FS_OUT { float4 target[%d]; };\n", m_mrtargets);
    line(0, "// MRT assignment macros.");
    // Just the first macro is tested, so an application that wants its own assignment has to
    // define the whole set. For two targets the text defines MRT_OUTPUT_0 and MRT_OUTPUT_1, each
    // storing its value in the element of the same number.
    line(0, "#ifndef MRT_OUTPUT_0 ");
    for (int i = 0; i < m_mrtargets; ++i)
        print_code("  #define MRT_OUTPUT_%d(fs_out, value) fs_out.target[%d] = value \n", i, i);
    line(0, "#endif ");
    line(0, "");
}

// Writes the technique with its single pass: optional annotations, optional render states and the
// two compile statements. The annotation brackets are printed only when there is something to put
// between them.
void Fx_code_generator::generate_technique_decl(const char* technique, const char* vertex_entry,
                                                const char* vertex_profile, const char* fragment_entry,
                                                const char* fragment_profile)
{
    const int L = 0;
    line(L, "//");
    line(L, "// The following define the default technique and pass of the effect.");
    line(L, "//");
    print_tabs(L);
    print_code("technique %s\n", technique);
    if (!m_technique_annotations.empty() || m_is_lens || m_environment_main) {
        line(L, "<");
        if (!m_technique_annotations.empty())
            line(L + 1, m_technique_annotations.c_str());
        if (m_is_lens) {
            // The pieces form one string, since neighbouring literals are joined; the last piece
            // carries the semicolon that ends it. The steps run in order: set the targets, clear
            // them, let the scene be drawn, then run the pass. The name P0 must match the pass
            // below.
            static const char* const script[] = {
                "string Script = ", "\"RenderColorTarget0=SceneTexture;\"", "\"RenderDepthStencilTarget=DepthTexture;\"",
                "\"ClearSetColor=ClearColor;\"", "\"ClearSetDepth=ClearDepth;\"", "\"Clear=Color;\"",
                "\"Clear=Depth;\"", "\"ScriptExternal=Color;\"", "\"Pass=P0;\";",
            };
            for (const char* text : script)
                line(L + 1, text);
        } else if (m_environment_main) {
            line(L + 1, "string Script = \"Pass=P0;\";");
        }
        line(L, ">");
    }
    line(L, "{");
    line(L + 1, "pass P0");
    if (!m_pass_annotations.empty() || m_is_lens || m_environment_main) {
        line(L + 1, "<");
        if (!m_pass_annotations.empty())
            line(L + 2, m_pass_annotations.c_str());
        if (m_is_lens) {
            // Empty target names hand drawing back to the default frame buffer, and the pass is
            // then drawn over the whole of it, reading the scene texture filled by the technique's
            // script.
            static const char* const script[] = {"string Script = ", "\"RenderColorTarget0=;\"",
                                                 "\"RenderDepthTarget=;\"", "\"Draw=Buffer;\";"};
            for (const char* text : script)
                line(L + 2, text);
        } else if (m_environment_main) {
            line(L + 2, "string Script = \"Draw=Buffer;\";");
        }
        line(L + 1, ">");
    }
    line(L + 1, "{");
    // The two languages name the same states differently. Culling is turned off so that both sides
    // of a surface are drawn. Blending has three outcomes: on when asked for, explicitly off for
    // lens and environment effects, and otherwise not mentioned, which leaves the application's
    // setting in place.
    if (m_add_default_states) {
        const char* d = m_depth_test ? "true" : "false";
        const char* w = m_depth_write ? "true" : "false";
        print_tabs(L + 2);
        if (m_hlsl) {
            print_code("ZEnable      = %s;\n", d);
            print_tabs(L + 2);
            print_code("ZWriteEnable = %s;\n", w);
            line(L + 2, "CullMode     = none;");
            if (m_enable_pass_blending)
                line(L + 2, "AlphaBlendEnable  = true;");
            else if (m_is_lens || m_environment_main)
                line(L + 2, "AlphaBlendEnable  = false;");
        } else {
            print_code("DepthTestEnable = %s;\n", d);
            print_tabs(L + 2);
            print_code("DepthMask       = %s;\n", w);
            line(L + 2, "CullFaceEnable  = false;");
            if (m_enable_pass_blending)
                line(L + 2, "BlendEnable  = true;");
            else if (m_is_lens || m_environment_main)
                line(L + 2, "BlendEnable  = false;");
        }
    }
    // The compile lines name the entries the effect defines: "vertex_main" and the fragment
    // program, never the shader's root function, which takes the state and is no entry.
    (void)fragment_entry;
    print_tabs(L + 2);
    print_code("VertexShader = compile %s %s();\n", vertex_profile, vertex_entry);
    print_tabs(L + 2);
    print_code("PixelShader  = compile %s %s();\n", fragment_profile, fragment_main_name());
    line(L + 1, "}");
    line(L, "}");
    line(L, "");
}

// ---- Fragment program

void Fx_code_generator::generate_state_computed_values()
{
    // Writes the state that is calculated and not copied. state.position and state.normal must
    // already be set. The order inside matters as well: the direction is needed to turn the normal
    // towards the viewer, and the tangent frame is built from the normal after that turn.
    const int L = 1;
    const bool* u = m_state_used;
    auto out = [&](const std::string& text) {
        print_tabs(L);
        m_code += text;
        m_code += '\n';
    };
    std::string p;
    // In world space the eye position is the translation part of the camera matrix. It is row 3
    // when products are swapped, with vectors on the left, and column 3 otherwise. From here on p
    // names the vector from the eye to the point; in camera space that is the position itself.
    if (m_internal_world && u[SV_DIRECTION]) {
        if (m_swap_matrix_multiply)
            out("state.origin = __camera_to_world[3].xyz;");
        else
            out("state.origin = float3(__camera_to_world[0][3], __camera_to_world[1][3], __camera_to_world[2][3]);");
        out("float3 eye_to_pos = state.position - state.origin;");
        p = "eye_to_pos";
    } else {
        // In an orthographic view rays do not share one eye point: each starts at the point's own
        // x and y on the plane z=0. In a perspective view the origin is the camera at zero.
        if (u[SV_ORIGIN])
            out("state.origin = __orthographic ? float3(state.position.x, state.position.y, 0) : 0;");
        p = "state.position";
    }
    if (!u[SV_DIRECTION] && u[SV_RAY_LENGTH]) {
        out("state.ray_length = length(" + p + ");");
    } else if (u[SV_DIRECTION] && u[SV_RAY_LENGTH]) {
        // The length is written first because the direction divides by it. For a point at (3,0,-4)
        // a perspective view gives length 5 and direction (0.6,0,-0.8); an orthographic one
        // measures depth alone and gives 4.
        out("state.ray_length = __orthographic ? abs(" + p + ".z) : length(" + p + ");");
        if (m_internal_world)
            out("state.direction = __orthographic ? mul(float3(0,0,-1),(float3x3)__camera_to_world) : " + p +
                "/state.ray_length;");
        else
            out("state.direction = __orthographic ? float3(0,0,-1) : " + p + "/state.ray_length;");
    } else if (u[SV_DIRECTION]) {
        out("state.direction = normalize(" + p + ");");
    }
    if (m_normals_face_forward) {
        // A positive dot product means that the normal points away from the viewer. Both normals
        // are turned together, so the geometry normal stays on the same side as the shading
        // normal.
        out("if (dot(state.direction, state.normal) > 0.f) {");
        print_tabs(L + 1);
        m_code += "state.normal = -state.normal;\n";
        if (u[SV_GEOMETRY_NORMAL]) {
            print_tabs(L + 1);
            m_code += "state.geom_normal = -state.geom_normal;\n";
        }
        out("}");
    }
    if (u[SV_TEXTURE_TANGENT_U] || u[SV_TEXTURE_TANGENT_V] || u[SV_TANGENT_SPACE]) {
        out("float3 t_tex_tangent, t_tex_binormal;");
        out(std::string("__make_basis(state.normal, ") + fs_in + ".tex_du, " + fs_in +
            ".tex_dv, t_tex_tangent, t_tex_binormal);");
        if (u[SV_TEXTURE_TANGENT_U])
            out("state.tangent[0] = t_tex_tangent;");
        if (u[SV_TEXTURE_TANGENT_V])
            out("state.binormal[0] = t_tex_binormal;");
        if (u[SV_TANGENT_SPACE]) {
            // The shader reads the frame in its own convention whichever way the host's
            // matrices are stored (products of the shader's values are never swapped).
            out("state.tangent_space[0] = float3x3(");
            // The rows are tangent, binormal and normal, in that order. They use the local values,
            // so the matrix is complete even when the shader reads neither state.tangent nor
            // state.binormal.
            out("    t_tex_tangent,");
            out("    t_tex_binormal,");
            out("    state.normal);");
        }
    }
    if (u[SV_IMPORTANCE])
        out("state.importance = 1.0;");
}

// Returns the expression stored in one render target. A name that starts with State:: or
// Renderer:: is computed from the state; any other name stands for an output of the shader and is
// read from what the root function produced. "<null>", an unknown state name or an index that is
// not accepted gives black with alpha 0.
std::string Fx_code_generator::generate_fs_out(const std::string& given, int index) const
{
    if (given == "<null>")
        return "float4(0,0,0,0)";
    std::string name = given;
    std::string index_text;
    // Splits a trailing index off the name: "State::texture_du[0]" becomes the name
    // State::texture_du and the index 0. If text follows the bracket the name is left whole, and
    // the test on name and given further down then rejects it. An empty or unclosed bracket is
    // logged and the name is used unchanged.
    const size_t open = given.find('[');
    if (open != std::string::npos) {
        const size_t close = given.find(']', open);
        if (close == std::string::npos || close == open + 1) {
            log_error(10, "Invalid output name: %s", given.c_str());
        } else {
            index_text = given.substr(open + 1, close - open - 1);
            if (close + 1 == given.size())
                name = given.substr(0, open);
        }
    }
    const bool value = name.compare(0, 7, "State::") == 0 || name.compare(0, 10, "Renderer::") == 0;
    // The number used here is that of the render target, not one taken from the output's name.
    // With no render targets the shader's primary colour is the result.
    if (!value)
        return m_mrtargets > 0 ? "eval_out.target[" + std::to_string(index) + "]" : "primary_out";
    const Shader_type& real = m_request.real_shader_type;
    // State values are written for surfaces and for requests without a shader type; other kinds of
    // shader get black.
    if (real.kind != Shader_type::NONE && real.kind != Shader_type::SURFACE)
        return "float4(0,0,0,0)";
    const std::string M = remap_state_variable(SV_INTERNAL_TO_WORLD);
    const std::string C = remap_state_variable(SV_INTERNAL_TO_CAMERA);
    const bool swap = m_swap_matrix_multiply;
    // Vectors use the 3x3 part of the matrix, while the position below gets a w of 1 so that the
    // translation counts. Both are brought into world space before they are stored.
    auto W = [&](int v) { return "float3(mul(" + reorder_args("(float3x3)" + M, remap_state_variable(v), swap) + "))"; };
    const std::string P = "float4(mul(" + reorder_args(M, "float4(" + remap_state_variable(SV_POSITION) + ", 1.0)", swap) + "))";
    // Shifts components from -1..1 into the range of a colour: the normal (0,0,1) is stored as
    // (0.5, 0.5, 1).
    if (name == "Renderer::normal_color")
        return "float4(0.5 * (1.0 + " + W(SV_NORMAL) + "), 1.0)";
    if (name == "State::normal")
        return "float4(" + W(SV_NORMAL) + ", 1.0)";
    if (name == "State::geometry_normal")
        return "float4(" + W(SV_GEOMETRY_NORMAL) + ", 1.0)";
    if (name == "State::direction")
        return "float4(" + W(SV_DIRECTION) + ", 1.0)";
    if (name == "State::origin")
        return "float4(" + W(SV_ORIGIN) + ", 1.0)";
    if (name == "State::raster")
        return "float4(float2(" + remap_state_variable(SV_RASTER) + "), 0.0, 1.0)";
    // Single numbers such as this one, the depth and the ray length go into the alpha channel,
    // with the three colour channels at 0.
    if (name == "State::dot_nd")
        return "float4(0, 0, 0, " + remap_state_variable(SV_DOT_ND) + ")";
    if (name == "State::parametric_uv")
        return "float4(" + remap_state_variable(SV_PARAMETRIC_UV) + ", 0.0, 1.0)";
    if (name == "State::position")
        return "float4(" + P + ".xyz, 1.0)";
    if (name == "State::position_color")
        return "float4(0.5 * (1.0 + " + P + ".xyz), 1.0)";
    if (name == "Renderer::z")
        return "float4(0, 0, 0, float4(mul(" +
               reorder_args(C, "float4(" + remap_state_variable(SV_POSITION) + ", 1.0)", swap) + ")).z)";
    if (name == "State::ray_length")
        return "float4(0, 0, 0, " + remap_state_variable(SV_RAY_LENGTH) + ")";
    if (name == "Renderer::label")
        return "(_label_as_color())";
    // Reached with an index only when the bracket closed the name, because only then do name and
    // given differ.
    if (!index_text.empty() && name != given) {
        // Only a small decimal index reaches the effect text.
        bool digits = index_text.size() <= 2;
        for (char c : index_text)
            digits = digits && c >= '0' && c <= '9';
        // The state holds four texture coordinate sets, so indices above 3 are refused. The limit
        // of two characters is tested first and keeps the number passed to atoi small.
        if (!digits || std::atoi(index_text.c_str()) > 3)
            return "float4(0,0,0,0)";
        if (name == "State::texture_coordinate")
            return remap_state_variable(SV_TEXTURE_COORDINATE) + "[" + index_text + "]";
        static const std::pair<const char*, int> vectors[] = {
            {"State::texture_du", SV_TEXTURE_DU}, {"State::texture_dv", SV_TEXTURE_DV},
            {"State::texture_binormal", SV_TEXTURE_TANGENT_V}, {"State::texture_tangent", SV_TEXTURE_TANGENT_U},
        };
        for (const auto& v : vectors)
            if (name == v.first)
                return "float4(mul(" +
                       reorder_args("(float3x3)" + M, remap_state_variable(v.second) + "[" + index_text + "]", swap) +
                       "), 1.0)";
    }
    return "float4(0,0,0,0)";
}

// Writes the entry of the fragment program. The order is fixed by what depends on what: copy the
// interpolated values into the state, compute the derived state, reset the light state, call the
// root function and assemble the output from its results and the state. The conditions have to
// agree with the State structure and the interpolants declared earlier.
void Fx_code_generator::generate_fragment_main()
{
    const int L = 1;
    const std::string F = fs_in;
    const bool* u = m_state_used;
    auto out = [&](int level, const std::string& text) {
        print_tabs(level);
        m_code += text;
        m_code += '\n';
    };
    line(0, "//");
    line(0, "// This function is the main method of the fragment shader. It initializes the");
    line(0, "// values in the state structure that are used by nodes in the shader graph");
    line(0, "// and produces the final result of the shader.");
    line(0, "//");
    print_code("FS_OUT %s(\n", fragment_main_name());
    print_tabs(1);
    print_code("%s %s) : COLOR\n{\n", m_hlsl ? "Vert2frag_in" : "Vert2frag", fs_in);
    // Depth peeling drops fragments at or behind the stored depth before other work is done. The
    // factor 0.99 leaves a margin of about one percent: with a stored depth of 0.5, a fragment at
    // 0.6 gives 0.594 and is dropped, while one at 0.503 gives 0.498 and is kept. A stored depth
    // of 0 drops the fragment as well.
    if (m_use_oit) {
        out(L, "if (__using_depth) {");
        out(L + 1, "float d = texRECT(__depth_texture, " + F + ".raster.xyz).x;");
        out(L + 1, "if ((d == 0) || (" + F + ".raster.z*0.99 >= d)) discard;");
        out(L, "}");
        m_code += '\n';
    }
    out(L, "State state;");
    if (u[SV_POSITION])
        out(L, "state.position = " + F + ".position;");
    // Tangents, binormals and the tangent space are built around the normal, so their use requires
    // it too.
    const bool normal = u[SV_NORMAL] || u[SV_GEOMETRY_NORMAL] || u[SV_TEXTURE_TANGENT_U] || u[SV_TEXTURE_TANGENT_V] ||
                        u[SV_TANGENT_SPACE];
    const bool occlusion = calls_state_function(SF_OCCLUSION) || m_use_ibl;
    // In the Cg form red is 1 on the front and 0 on the back; subtracting 0.5 first makes sign()
    // return 1 or -1, a factor that can turn the normal directly.
    const std::string sidedness = m_hlsl ? "float __sidedness = -sign(" + F + ".v_face);"
                                         : "float __sidedness = sign(" + F + ".fcolor.r - 0.5);";
    if (normal && m_two_sided && u[SV_BACKSIDE]) {
        out(L, sidedness);
        out(L, "state.normal = __sidedness * normalize(" + F + ".normal);");
        out(L, "state.backside = __sidedness < 0.0;");
        // state.backside has just been set and picks the value for the visible side: the first
        // component for the front, the second for the back.
        if (m_vertex_occlusion && occlusion) {
            out(L, "if(!state.backside) __cached_ambient_occlusion = " + F + ".occlusion.x;");
            out(L, "else __cached_ambient_occlusion = " + F + ".occlusion.y;");
        }
        if (m_vertex_irradiance && calls_state_function(SF_IRRADIANCE)) {
            out(L, "if(!state.backside) __cached_irradiance = " + F + ".irradiance_front;");
            out(L, "else __cached_irradiance = " + F + ".irradiance_back;");
        }
    } else if (normal && m_two_sided) {
        // The shader does not read the backside flag here, so the plain State has no such member
        // and the side test is written out wherever a value must be picked.
        out(L, sidedness);
        out(L, "state.normal = __sidedness * normalize(" + F + ".normal);");
        // The face test holds on both targets; the colour test only where the vertex program
        // writes a front colour.
        const std::string front = m_hlsl ? "(" + F + ".v_face >= 0.0)" : "((" + F + ".fcolor.r - 0.5)>0.0)";
        if (m_vertex_occlusion && occlusion) {
            out(L, "if" + front);
            out(L + 1, "__cached_ambient_occlusion = " + F + ".occlusion.x;");
            out(L, "else");
            out(L + 1, "__cached_ambient_occlusion = " + F + ".occlusion.y;");
        }
        if (m_vertex_irradiance && calls_state_function(SF_IRRADIANCE)) {
            out(L, "if" + front);
            out(L + 1, "__cached_irradiance = " + F + ".irradiance_front;");
            out(L, "else");
            out(L + 1, "__cached_irradiance = " + F + ".irradiance_back;");
        }
    } else if (normal) {
        // Interpolating unit normals between vertices shortens them, so the length is restored for
        // each fragment.
        out(L, "state.normal = normalize(" + F + ".normal);");
    } else if (m_two_sided && u[SV_BACKSIDE]) {
        out(L, m_hlsl ? "state.backside = " + F + ".v_face < 0.0;" : "state.backside = sign(" + F + ".fcolor.r - 0.5) < 0.0;");
    }
    // Comes after the per-vertex copy above and therefore replaces it when both sources are on.
    if (m_screen_occlusion && occlusion)
        out(L, "__cached_ambient_occlusion = 1.0-texRECT(__ambient_occlusion_texture, " + F + ".raster.xy).a;");
    if (calls_state_function(SF_IRRADIANCE) && m_screen_final_gather)
        out(L, "__cached_irradiance = texRECT(__final_gather_texture, " + F + ".raster.xy);");
    // Taken after the normal has been turned to the visible side and before
    // generate_state_computed_values, which may turn both again. Moving this line below that call
    // would apply the second turn twice over the copy.
    if (u[SV_GEOMETRY_NORMAL])
        out(L, "state.geom_normal = state.normal;");
    if (u[SV_TEXTURE_COORDINATE])
        out(L, "state.tex_coord = " + F + ".tex_coord;");
    if (m_is_lens)
        out(L, "state.scene_uv = " + F + ".scene_uv;");
    if (u[SV_TEXTURE_DU])
        out(L, "state.tex_du[0] = " + F + ".tex_du;");
    if (u[SV_TEXTURE_DV])
        out(L, "state.tex_dv[0] = " + F + ".tex_dv;");
    if (u[SV_MOTION])
        out(L, "state.motion = " + F + ".motion;");
    if (u[SV_RASTER]) {
        if (m_supersampling_raster)
            out(L, "state.raster = " + F + ".raster.xy / __differential_scale;");
        else
            out(L, "state.raster = " + F + ".raster.xy;");
    }
    if (m_use_jitter)
        out(L, "__jitter_raster  = " + F + ".raster.xy;");
    // The sample iterator takes the raw pixel position when its own option is on and state.raster
    // otherwise, which supersampling may have divided by the differential scale. The #ifdef
    // removes the assignment when the iterator's variables are not part of the effect.
    if (m_use_sampling_iterator || u[SV_RASTER]) {
        m_code += "#ifdef __SAMPLE_ITERATOR_INFRASTRUCTURE\n";
        out(L, "// Passing raster positions to sample iterator");
        out(L, m_use_sampling_iterator ? "__qmc_sample_iterator_raster_position = " + F + ".raster.xy;"
                                       : std::string("__qmc_sample_iterator_raster_position = state.raster;"));
        m_code += "#endif // __SAMPLE_ITERATOR_INFRASTRUCTURE\n";
    }
    generate_state_computed_values();
    // No light has been evaluated yet, so a shader that reads light state outside a light loop
    // would otherwise see undefined values. The area starts at 1 and not at 0, which makes it
    // neutral as a factor or divisor.
    static const std::pair<int, const char*> resets[] = {
        {SV_LIGHT_POSITION, "state.light_position = 0;"}, {SV_LIGHT_DIRECTION, "state.light_direction = 0;"},
        // A unit vector, as the GL programs reset it: a zero direction makes every normalize of it
        // (the light-profile lookup among them) undefined.
        {SV_LIGHT_TO_SURFACE, "state.light_to_surface = float3(-1,0,0);"}, {SV_LIGHT_NORMAL, "state.light_normal = 0;"},
        {SV_LIGHT_DISTANCE, "state.light_distance = 0;"}, {SV_LIGHT_DOT_NL, "state.light_dotnl = 0;"},
        {SV_LIGHT_TYPE, "state.light_type = 0;"}, {SV_LIGHT_SPREAD, "state.light_spread = 0;"},
        {SV_LIGHT_SPREAD_COS, "state.light_spread_cos = 0;"}, {SV_LIGHT_DISTANCE_LIMIT, "state.light_distance_limit = 0;"},
        {SV_LIGHT_AREA, "state.light_area = 1;"},
    };
    for (const auto& reset : resets) {
        if (!u[reset.first])
            continue;
        // In the plain State the member light_normal exists only with this option, so resetting it
        // without the option would name an undeclared member.
        if (reset.first == SV_LIGHT_NORMAL && !m_use_light_normal)
            continue;
        out(L, reset.second);
    }
    m_code += '\n';
    // When each output is a state value, the root function's result would not be used, so the call
    // and its two variables are left out. One name without such a prefix, "<null>" included,
    // brings the call back. Without render targets the call is written in any case. With targets
    // but no names it is left out, and the targets are filled with black below.
    bool all_values = m_mrtargets > 0;
    for (const std::string& name : m_output_names)
        all_values = all_values && (name.compare(0, 7, "State::") == 0 || name.compare(0, 10, "Renderer::") == 0);
    if (!all_values) {
        out(L, "FS_OUT eval_out;  // multiple shader outputs");
        out(L, "float4 primary_out;  // primary shader output");
        // A volume drawn on its own reads a half-way input, as the GL programs of a volume give
        // it; an empty input would make every volume draw black.
        if (u[SV_VOLUME_INPUT])
            out(L, m_request.shader_type.kind == Shader_type::VOLUME ? "state.volume_input = float4(0.5,0.5,0.5,0.5);"
                                             : "state.volume_input = float4(0,0,0,0);");
        // The return value is the primary colour, and further outputs come back through eval_out.
        // The function's name is built in one place, so this call and the definition stay in
        // agreement.
        out(L, "primary_out = " + get_shader_main_name() + "(state, eval_out);");
        // The surface colour becomes the volume's input and the volume's result replaces it, so
        // the output below sees the surface as it looks through the volume.
        if (m_eval_volume) {
            out(L, "state.volume_input = primary_out;");
            out(L, "primary_out = __volume_shader.eval(state);");
        }
    }
    out(L, "FS_OUT fs_out;");
    // With a single colour only the first output name counts, and an empty list means the primary
    // colour.
    if (m_mrtargets == 0) {
        out(L, "fs_out = " + (m_output_names.empty() ? std::string("primary_out") : generate_fs_out(m_output_names[0], 0)) +
                   ";");
    } else {
        // The loop runs over the targets and not over the names, because each element of the
        // structure must receive a value. A target without a name, or with an empty one, is
        // treated as "<null>" and set to black; names beyond the last target are ignored.
        for (int i = 0; i < m_mrtargets; ++i) {
            const std::string name = i < static_cast<int>(m_output_names.size()) && !m_output_names[i].empty()
                                         ? m_output_names[i]
                                         : "<null>";
            out(L, "MRT_OUTPUT_" + std::to_string(i) + "(fs_out, " + generate_fs_out(name, i) + ");");
        }
    }
    out(L, "return fs_out;");
    m_code += "}\n\n";
}

} // namespace GEN_FX
} // namespace QV
