#include "hwrender/hwshader/builtin_cgfx_sources.h"

namespace QV {
namespace HWSHADER {

// After the generated surface code, which declares State, Light_iterator and ILight, and after
// the shadow functions. Light types: 0 point, 1 spot, 2 infinite, 3 planar; attenuation 1
// linear from start to stop, 2 the distance to the power -decay. The shadow-map arrays, sized
// by NB_SHADOWMAP and NB_SHADOWMAP_CUBE when the path defines them, are filled per draw in the
// order of the object's lights; a light's "__shadow_id" is its element, a point light's in the
// cube maps. Elements are chosen by constant indices, which samplers need.
const char cgfx_default_light_source[] = R"CG(
#ifdef NB_SHADOWMAP
struct Shadowmap_data {
    sampler2D shadowmap_texture;
    float4x4 eye_to_light;
    float4x4 eye_to_shadow_map;
    float2 shadowmap_clip;
    float2 shadowmap_clip_dir[6];
    float shadowmap_samples_sqrt;
    float shadowmap_softness;
    float shadowmap_adaptive_sampling;
    float shadowmap_mode;
};
Shadowmap_data g_shadowmap[NB_SHADOWMAP];
#define CGFX_FLAT_LOOKUP(k) \
    if (__shadow_id == k && g_shadowmap[k].shadowmap_mode > 0.5) \
        lit = cgfx_shadow_2d(g_shadowmap[k].shadowmap_texture, g_shadowmap[k].eye_to_shadow_map, \
                             g_shadowmap[k].eye_to_light, g_shadowmap[k].shadowmap_clip, \
                             g_shadowmap[k].shadowmap_samples_sqrt, g_shadowmap[k].shadowmap_softness, \
                             g_shadowmap[k].shadowmap_adaptive_sampling, infinite, state.position);
#endif
#ifdef NB_SHADOWMAP_CUBE
struct Shadowmap_cube_data {
    samplerCUBE shadowmap_texture;
    float4x4 eye_to_light;
    float4x4 eye_to_shadow_map;
    float2 shadowmap_clip;
    float2 shadowmap_clip_dir[6];
    float shadowmap_samples_sqrt;
    float shadowmap_softness;
    float shadowmap_adaptive_sampling;
    float shadowmap_mode;
};
Shadowmap_cube_data g_shadowmapCube[NB_SHADOWMAP_CUBE];
#define CGFX_CUBE_LOOKUP(k) \
    if (__shadow_id == k && g_shadowmapCube[k].shadowmap_mode > 0.5) \
        lit = cgfx_shadow_cube(g_shadowmapCube[k].shadowmap_texture, g_shadowmapCube[k].eye_to_shadow_map, \
                               g_shadowmapCube[k].shadowmap_clip_dir, state.position);
#endif

struct default_light : ILight {
    int __enable;
    float4 __color;
    float __light_type;
    float __light_spread_cos;
    float __light_cone;
    float3 __light_position;
    float3 __light_direction;
    int __attenuation_type;
    float3 __attenuation;
    int __shadow;
    int __shadow_id;
    float __factor;
    Light_iterator eval(State state)
    {
        Light_iterator result;
        const bool infinite = __light_type > 1.5 && __light_type < 2.5;
        float3 to_light = infinite ? -__light_direction : __light_position - state.position;
        float distance = infinite ? 1.0 : length(to_light);
        float3 direction = distance > 0.0 ? to_light / max(length(to_light), 1e-20) : state.normal;
        float4 c = __enable != 0 ? __color : float4(0, 0, 0, 0);
        if (__light_type > 0.5 && __light_type < 1.5) {
            float d = dot(-direction, __light_direction);
            if (d < __light_spread_cos)
                c = float4(0, 0, 0, 0);
            else if (d < __light_cone && __light_spread_cos != __light_cone)
                c *= 1.0 - (d - __light_cone) / (__light_spread_cos - __light_cone);
        }
        if (__attenuation_type == 1) {
            if (distance >= __attenuation.y)
                c = float4(0, 0, 0, 0);
            else if (__attenuation.y > __attenuation.x)
                c *= saturate(1.0 - (distance - __attenuation.x) / (__attenuation.y - __attenuation.x));
        } else if (__attenuation_type == 2 && distance > 0.0) {
            c *= pow(distance, -__attenuation.z);
        }
        result.kvd_point = __light_position;
        result.kvd_direction = direction;
        result.kvd_distance = distance;
        result.kvd_dot_nl = dot(direction, state.normal);
        result.kvd_raw_contribution = c.xyz;
        result.kvd_shadow = float3(1, 1, 1);
        if (__shadow != 0) {
            // The part of the light that reaches the point; the shadow factor lets the rest
            // through the shadow.
            float lit = 1.0;
#ifdef NB_SHADOWMAP
            if (__light_type > 0.5) {
            CGFX_FLAT_LOOKUP(0)
#if NB_SHADOWMAP > 1
            CGFX_FLAT_LOOKUP(1)
#endif
#if NB_SHADOWMAP > 2
            CGFX_FLAT_LOOKUP(2)
#endif
#if NB_SHADOWMAP > 3
            CGFX_FLAT_LOOKUP(3)
#endif
#if NB_SHADOWMAP > 4
            CGFX_FLAT_LOOKUP(4)
#endif
#if NB_SHADOWMAP > 5
            CGFX_FLAT_LOOKUP(5)
#endif
#if NB_SHADOWMAP > 6
            CGFX_FLAT_LOOKUP(6)
#endif
#if NB_SHADOWMAP > 7
            CGFX_FLAT_LOOKUP(7)
#endif
#if NB_SHADOWMAP > 8
            CGFX_FLAT_LOOKUP(8)
#endif
#if NB_SHADOWMAP > 9
            CGFX_FLAT_LOOKUP(9)
#endif
#if NB_SHADOWMAP > 10
            CGFX_FLAT_LOOKUP(10)
#endif
#if NB_SHADOWMAP > 11
            CGFX_FLAT_LOOKUP(11)
#endif
#if NB_SHADOWMAP > 12
            CGFX_FLAT_LOOKUP(12)
#endif
#if NB_SHADOWMAP > 13
            CGFX_FLAT_LOOKUP(13)
#endif
#if NB_SHADOWMAP > 14
            CGFX_FLAT_LOOKUP(14)
#endif
#if NB_SHADOWMAP > 15
            CGFX_FLAT_LOOKUP(15)
#endif
            }
#endif
#ifdef NB_SHADOWMAP_CUBE
            if (__light_type < 0.5) {
            CGFX_CUBE_LOOKUP(0)
#if NB_SHADOWMAP_CUBE > 1
            CGFX_CUBE_LOOKUP(1)
#endif
#if NB_SHADOWMAP_CUBE > 2
            CGFX_CUBE_LOOKUP(2)
#endif
#if NB_SHADOWMAP_CUBE > 3
            CGFX_CUBE_LOOKUP(3)
#endif
#if NB_SHADOWMAP_CUBE > 4
            CGFX_CUBE_LOOKUP(4)
#endif
#if NB_SHADOWMAP_CUBE > 5
            CGFX_CUBE_LOOKUP(5)
#endif
#if NB_SHADOWMAP_CUBE > 6
            CGFX_CUBE_LOOKUP(6)
#endif
#if NB_SHADOWMAP_CUBE > 7
            CGFX_CUBE_LOOKUP(7)
#endif
#if NB_SHADOWMAP_CUBE > 8
            CGFX_CUBE_LOOKUP(8)
#endif
#if NB_SHADOWMAP_CUBE > 9
            CGFX_CUBE_LOOKUP(9)
#endif
#if NB_SHADOWMAP_CUBE > 10
            CGFX_CUBE_LOOKUP(10)
#endif
#if NB_SHADOWMAP_CUBE > 11
            CGFX_CUBE_LOOKUP(11)
#endif
#if NB_SHADOWMAP_CUBE > 12
            CGFX_CUBE_LOOKUP(12)
#endif
#if NB_SHADOWMAP_CUBE > 13
            CGFX_CUBE_LOOKUP(13)
#endif
#if NB_SHADOWMAP_CUBE > 14
            CGFX_CUBE_LOOKUP(14)
#endif
#if NB_SHADOWMAP_CUBE > 15
            CGFX_CUBE_LOOKUP(15)
#endif
            }
#endif
            result.kvd_shadow = lerp(float3(lit, lit, lit), float3(1, 1, 1), saturate(__factor));
        }
        result.kvd_contribution = c.xyz * result.kvd_shadow;
        result.kvd_count = 1;
        return result;
    }
};
)CG";

// The shadow lookups, which the default light and the shadow shaders share, and the jitter
// texture of soft shadows. A 2-D map keeps the distance to its light mapped to [0, 1] by its
// near and far planes, or, for an infinite light's orthographic map, its depth coordinate; a
// cube map keeps the distance in its alpha, with near and far per face (+x, -x, +y, -y, +z,
// -z). The soft filter takes samples_sqrt squared taps on a grid across the softness, each
// moved by the jitter texture's offset at the pixel, so that neighbouring pixels sample the
// penumbra differently; the softness counts 32 texels of the map per unit, the GLSL path's
// measure, as the material hands it on: in texels of a map of the default 1024, so that the
// filter needs no size of the map it reads. With adaptive sampling a first row wholly lit or
// wholly dark decides.
const char cgfx_shadowmap_functions_source[] = R"CG(
// 32 by 32 texels of offset pairs in 32 layers, a layer per tap; the fragment program hands
// on the pixel it shades.
sampler3D g_jitter_matrix;
#ifndef CGFX_PREFIXED_JITTER_RASTER
#define CGFX_PREFIXED_JITTER_RASTER
static float2 __jitter_raster;
#endif

float cgfx_shadow_2d(sampler2D map, float4x4 eye_to_map, float4x4 eye_to_light, float2 clip, float samples_sqrt,
                     float softness, float adaptive, bool infinite, float3 p)
{
    float4 m = mul(eye_to_map, float4(p, 1));
    if (m.w <= 0.0)
        return 1.0;
    float2 uv = m.xy / m.w;
    float depth = infinite ? m.z / m.w : (length(mul(eye_to_light, float4(p, 1)).xyz) - clip.x) * clip.y;
    depth -= 0.002;
    if (softness <= 0.0)
        return depth <= tex2D(map, uv).x ? 1.0 : 0.0;
    // The map's size is not asked of the texture: a size query on a map the light has not
    // drawn yet (no texture bound) crashes some drivers, even in a branch not taken.
    float2 reach = float2(softness, softness) / 32.0;
    float n = clamp(samples_sqrt, 1.0, 8.0);
    float lit = 0.0;
    float count = 0.0;
    for (int i = 0; i < 8; ++i) {
        if (float(i) >= n)
            break;
        for (int j = 0; j < 8; ++j) {
            if (float(j) >= n)
                break;
            float2 offset = float2(i, j) / max(n - 1.0, 1.0) - 0.5;
            float3 jc = float3(__jitter_raster / 32.0, (count + 0.5) / 32.0);
            offset += (tex3D(g_jitter_matrix, jc).xy - 0.5) / n;
            lit += depth <= tex2D(map, uv + offset * reach).x ? 1.0 : 0.0;
            count += 1.0;
        }
        if (adaptive > 0.5 && i == 0 && (lit == 0.0 || lit == count))
            return lit / count;
    }
    return lit / max(count, 1.0);
}

float cgfx_shadow_cube(samplerCUBE map, float4x4 eye_to_map, float2 clip_dir[6], float3 p)
{
    float3 d = mul(eye_to_map, float4(p, 1)).xyz;
    float3 a = abs(d);
    float2 clip;
    if (a.x >= a.y && a.x >= a.z)
        clip = d.x >= 0.0 ? clip_dir[0] : clip_dir[1];
    else if (a.y >= a.z)
        clip = d.y >= 0.0 ? clip_dir[2] : clip_dir[3];
    else
        clip = d.z >= 0.0 ? clip_dir[4] : clip_dir[5];
    return (length(d) - clip.x) * clip.y - 0.002 <= texCUBE(map, d).w ? 1.0 : 0.0;
}
)CG";

// The shadow shaders a compiled light shader's "__shadow_shader" takes, with the members the
// material sets; they follow the shadow lookups. A light's shader multiplies what it gives by
// the lit part they return.
const char cgfx_shadowmap_source[] = R"CG(
struct Shadowmap_soft_jittered : IColor {
    float __light_type;
    sampler2D __shadowmap_texture;
    float4x4 __eye_to_light;
    float4x4 __eye_to_shadow_map;
    float2 __shadowmap_clip;
    float2 __shadowmap_clip_dir[6];
    float __shadowmap_samples_sqrt;
    float __shadowmap_softness;
    float __shadowmap_adaptive_sampling;
    float __shadowmap_mode;
    float4 eval(State state)
    {
        float lit = 1.0;
        if (__shadowmap_mode > 0.5)
            lit = cgfx_shadow_2d(__shadowmap_texture, __eye_to_shadow_map, __eye_to_light, __shadowmap_clip,
                                 __shadowmap_samples_sqrt, __shadowmap_softness, __shadowmap_adaptive_sampling,
                                 __light_type > 1.5 && __light_type < 2.5, state.position);
        return float4(lit, lit, lit, 1);
    }
};

struct Shadowmap_point_soft_jittered : IColor {
    float __light_type;
    samplerCUBE __shadowmap_texture;
    float4x4 __eye_to_light;
    float4x4 __eye_to_shadow_map;
    float2 __shadowmap_clip;
    float2 __shadowmap_clip_dir[6];
    float __shadowmap_samples_sqrt;
    float __shadowmap_softness;
    float __shadowmap_adaptive_sampling;
    float __shadowmap_mode;
    float4 eval(State state)
    {
        float lit = 1.0;
        if (__shadowmap_mode > 0.5)
            lit = cgfx_shadow_cube(__shadowmap_texture, __eye_to_shadow_map, __shadowmap_clip_dir, state.position);
        return float4(lit, lit, lit, 1);
    }
};

// The shadow of the GPU-computed (CUDA) shadow textures, with the effect built for them
// (CGFX_USE_CUDA_SHADOWS). Each texture covers the window and holds sixteen lights, the
// channels, in its four unsigned words: channel c is byte c mod 4 (from the low bits) of word
// c / 4, 255 fully lit, 0 fully shadowed, linear between. Eight bits a light keep sixteen
// lights in one texel fetch, and a byte is finer than the filtered maps it stands beside. The
// pixel is the window position the fragment program hands on for the jitter. The material
// sizes the texture array to the manager's textures (a new count compiles anew) and
// "__cuda_shadows" along with it; a texture it does not have (index -1) leaves the light lit.
#ifdef CGFX_USE_CUDA_SHADOWS
usamplerRECT __cuda_shadow_textures[];
IColor __cuda_shadows[];

float cgfx_cuda_lit(int tex, int channel, float2 raster)
{
    if (tex < 0 || tex >= __cuda_shadow_textures.length || channel < 0 || channel > 15)
        return 1.0;
    uint4 words = texRECTfetch(__cuda_shadow_textures[tex], int2(floor(raster)));
    int k = channel / 4;
    uint word = k == 0 ? words.x : k == 1 ? words.y : k == 2 ? words.z : words.w;
    return float((word >> uint(8 * (channel - 4 * k))) & 255u) / 255.0;
}
#endif

struct Shadowmap_cuda : IColor {
    float __light_type;
    float __shadowmap_mode;
    int __cuda_shadow_tex_id;
    int __cuda_shadow_id;
    float4 eval(State state)
    {
        float lit = 1.0;
#ifdef CGFX_USE_CUDA_SHADOWS
        if (__shadowmap_mode > 0.5)
            lit = cgfx_cuda_lit(__cuda_shadow_tex_id, __cuda_shadow_id, __jitter_raster);
#endif
        return float4(lit, lit, lit, 1);
    }
};
)CG";

// The default surface: ambient plus Lambert diffuse plus Phong specular under the default
// lights, as the GLSL path's default surface shades, so both paths draw one picture. The
// defines in front of it choose the features; the shadow functions, the default light and the
// technique follow it. The reflection reads the environment interface.
const char cgfx_default_source[] = R"CG(
struct State
{
    float4 tex_coord[4];
    float3 position;
    float3 origin;
    float3 normal;
    float3 geom_normal;
    float3 direction;
    float ray_length;
    bool backside;
    float3 light_position;
    float3 light_direction;
    int light_type;
    float light_spread;
    float light_spread_cos;
};

#define LIGHT_POINT    0
#define LIGHT_SPOT     1
#define LIGHT_INFINITE 2
#define LIGHT_PLANAR   3

#ifndef __LIGHT_ITERATOR_STRUCT
#define __LIGHT_ITERATOR_STRUCT
struct Light_iterator {
    float3 kvd_point;
    float3 kvd_direction;
    float  kvd_distance;
    float  kvd_dot_nl;
    float3 kvd_contribution;
    float3 kvd_raw_contribution;
    float3 kvd_shadow;
    int    kvd_count;
};
#endif

interface ILight {
    Light_iterator eval(State state);
};

interface IColor {
    float4 eval(State state);
};

struct Black : IColor { float4 eval(State s) { return float4(0, 0, 0, 0); } };
struct White : IColor { float4 eval(State s) { return float4(1, 1, 1, 1); } };

ILight __light_shaders[];
IColor __environment_shader;

float4x4 __object_to_ndc;
float4x4 __object_to_camera;
float4x4 __camera_to_object;
float4x4 __camera_to_world;
float4x4 __world_to_camera;
uniform bool __shadow_receive = true;
uniform int __object_label = 0;

float4 __ambient = float4(0, 0, 0, 1);
float4 __diffuse = float4(0.7, 0.7, 0.7, 1);
float4 __specular = float4(0, 0, 0, 1);
float __shininess = 10;
float __transparency = 0;
float __reflectivity = 0;
float4 __reflectivity_color = float4(1, 1, 1, 1);
float __mat_fresnel = 0;
float __ior_ratio = 1;
int __use_tex = 0;
sampler2D __texture;
float2 __repuv = float2(1, 1);
int2 __torus = int2(0, 0);
int __swapuv = 0;

#ifdef CGFX_BUILTIN_USE_OIT
bool __using_depth = false;
samplerRECT __depth_texture;
#endif

#ifdef CGFX_BUILTIN_USE_IBL
sampler2D _ibl_diff_texture;
sampler2D _ibl_glossy_texture;
#endif

#ifdef CGFX_BUILTIN_USE_SAO
// What the frame's occlusion technique left open at each pixel, in alpha: 1 open, 0 closed.
samplerRECT __ambient_occlusion_texture;
#endif

#ifdef CGFX_BUILTIN_USE_DIBL
// The share of the sky each pixel of the frame is open to, when the frame drew it.
bool __using_dibl = false;
samplerRECT __dibl_texture;
#endif

// The pixel shaded, where the soft shadows' jitter is read.
#ifndef CGFX_PREFIXED_JITTER_RASTER
#define CGFX_PREFIXED_JITTER_RASTER
static float2 __jitter_raster;
#endif

// The unpolarised reflectance of a dielectric of relative index eta for a ray of cosine c
// against the normal; 1 under total internal reflection.
float __dielectric_fresnel(float eta, float c)
{
    float a = abs(c);
    float k = 1.0 - eta * eta * (1.0 - a * a);
    if (k < 1.0e-4)
        return 1.0;
    float t = sqrt(k);
    float r1 = (eta * t - a) / (eta * t + a);
    float r2 = (eta * a - t) / (eta * a + t);
    return 0.5 * (r1 * r1 + r2 * r2);
}

// A direction of world space as lat-long texture coordinates (v = 1 straight up).
float2 __latlong(float3 w)
{
    return float2((atan2(w.z, w.x) + 3.14159265) * 0.15915494309, acos(clamp(-w.y, -1.0, 1.0)) * 0.318309886183);
}

// The occlusion baked per vertex streams as generic attribute 1, its first value the share
// closed; the screen's occlusion, where the frame draws it, takes its place. The final gather
// baked per vertex streams as generic attributes 6 (the front) and 7 (the back); a mesh drawn
// without it leaves both at zero.
#if defined(CGFX_BUILTIN_USE_VAO) && !defined(CGFX_BUILTIN_USE_SAO)
#define CGFX_BUILTIN_READS_VAO
#endif
struct App2vert
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float4 texcoord0 : TEXCOORD0;
#ifdef CGFX_BUILTIN_READS_VAO
    float2 occlusion : ATTR1;
#endif
#ifdef CGFX_BUILTIN_USE_VFG
    float3 irradiance_front : ATTR6;
    float3 irradiance_back : ATTR7;
#endif
};

struct Vert2frag
{
    float4 hpos : POSITION;
    float4 clip : CLPV;
    float3 position : TEXCOORD0;
    float3 normal : TEXCOORD1;
    float4 uv : TEXCOORD2;
#ifdef CGFX_BUILTIN_USE_VFG
    float3 gather_front : TEXCOORD3;
    float3 gather_back : TEXCOORD4;
#endif
#ifdef CGFX_BUILTIN_READS_VAO
    float2 occlusion : TEXCOORD5;
#endif
    float3 raster : WPOS;
    float4 fcolor : COLOR0;
    float4 bcolor : BCOL0;
};

Vert2frag vertex_main(App2vert vs_in)
{
    Vert2frag vs_out;
    float4 position = float4(vs_in.position, 1);
    vs_out.hpos = mul(__object_to_ndc, position);
    // Section planes are set as eye-space planes: they clip by the vertex's eye position.
    vs_out.clip = mul(__object_to_camera, position);
    vs_out.position = vs_out.clip.xyz;
    vs_out.normal = mul(vs_in.normal, (float3x3)__camera_to_object);
    vs_out.uv = vs_in.texcoord0;
#ifdef CGFX_BUILTIN_USE_VFG
    vs_out.gather_front = vs_in.irradiance_front;
    vs_out.gather_back = vs_in.irradiance_back;
#endif
#ifdef CGFX_BUILTIN_READS_VAO
    vs_out.occlusion = vs_in.occlusion;
#endif
    vs_out.raster = float3(0, 0, 0);
    vs_out.fcolor = float4(1, 0, 0, 0);
    vs_out.bcolor = float4(0, 0, 0, 0);
    return vs_out;
}

float4 fragment_main(Vert2frag fs_in) : COLOR
{
#ifdef CGFX_BUILTIN_USE_OIT
    if (__using_depth) {
        // The depth layer compares: 0 where the fragment lies not behind the last layer.
        float d = texRECT(__depth_texture, fs_in.raster.xyz).x;
        if ((d == 0) || (fs_in.raster.z * 0.99 >= d)) discard;
    }
#endif
    __jitter_raster = fs_in.raster.xy;
    State state;
    state.position = fs_in.position;
    float sidedness = sign(fs_in.fcolor.r - 0.5);
    state.normal = sidedness * normalize(fs_in.normal);
    state.geom_normal = state.normal;
    state.backside = sidedness < 0;
    state.origin = float3(0, 0, 0);
    state.ray_length = length(state.position);
    state.direction = state.position / max(state.ray_length, 1e-20);
    state.tex_coord[0] = fs_in.uv;
    state.tex_coord[1] = fs_in.uv;
    state.tex_coord[2] = fs_in.uv;
    state.tex_coord[3] = fs_in.uv;
    state.light_position = float3(0, 0, 0);
    state.light_direction = float3(0, 0, -1);
    state.light_type = 0;
    state.light_spread = 0;
    state.light_spread_cos = 0;

    float3 n = state.normal;
    float3 v = -state.direction;
    float2 uv = fs_in.uv.xy;
    if (__swapuv != 0)
        uv = uv.yx;
    uv *= __repuv;
    if (__torus.x != 0)
        uv.x = frac(uv.x);
    if (__torus.y != 0)
        uv.y = frac(uv.y);
    float4 base = __diffuse;
    if (__use_tex != 0)
        base *= tex2D(__texture, uv);

    float3 colour = __ambient.rgb * base.rgb;
#ifdef CGFX_BUILTIN_READS_VAO
    colour *= 1.0 - saturate(fs_in.occlusion.x);
#endif
#ifdef CGFX_BUILTIN_USE_SAO
    colour *= saturate(texRECT(__ambient_occlusion_texture, fs_in.raster.xy).a);
#endif
#ifdef CGFX_BUILTIN_USE_DIBL
    if (__using_dibl)
        colour *= saturate(texRECT(__dibl_texture, fs_in.raster.xy).r);
#endif
#ifdef CGFX_BUILTIN_USE_VFG
    // The irradiance gathered at the side seen, as the Korvid irradiance state returns it.
    colour += base.rgb * max(state.backside ? fs_in.gather_back : fs_in.gather_front, float3(0, 0, 0));
#endif
    for (int i = 0; i < __light_shaders.length; ++i) {
        Light_iterator li = __light_shaders[i].eval(state);
        float nl = max(dot(n, li.kvd_direction), 0.0);
        if (nl <= 0.0)
            continue;
        float3 r = reflect(-li.kvd_direction, n);
        float s = pow(max(dot(r, v), 1.0e-6), max(__shininess, 1.0e-4));
        // An object that receives no shadows takes the light as it leaves the lamp.
        float3 contribution = __shadow_receive ? li.kvd_contribution : li.kvd_raw_contribution;
        colour += contribution * (base.rgb * nl + __specular.rgb * s);
    }
#ifdef CGFX_BUILTIN_USE_IBL
    float3 world_n = normalize(mul(float4(n, 0), __camera_to_world).xyz);
    colour += base.rgb * tex2D(_ibl_diff_texture, __latlong(world_n)).rgb;
    float3 world_r = normalize(mul(float4(reflect(-v, n), 0), __camera_to_world).xyz);
    colour += __specular.rgb * tex2D(_ibl_glossy_texture, __latlong(world_r)).rgb;
#endif
    // The software renderers' law: the reflectivity only switches reflection on; the
    // reflectivity colour is the share of the environment reflected, and an index other than 1
    // adds its Fresnel reflectance times the material's Fresnel factor.
    if (__reflectivity > 0.0) {
        float3 weight = __reflectivity_color.rgb;
        if (__ior_ratio > 0.0 && __ior_ratio != 1.0)
            weight += __mat_fresnel * __dielectric_fresnel(1.0 / __ior_ratio, dot(n, v));
        State reflected_state = state;
        reflected_state.direction = reflect(-v, n);
        colour += saturate(weight) * __environment_shader.eval(reflected_state).rgb;
    }
    return float4(colour, 1.0 - __transparency);
}
)CG";

// The default environment: the environment interface seen along the viewing direction, for
// objects whose material has only a volume or environment shader. The technique follows.
const char cgfx_default_env_source[] = R"CG(
struct State
{
    float4 tex_coord[4];
    float3 position;
    float3 origin;
    float3 normal;
    float3 geom_normal;
    float3 direction;
    float ray_length;
    bool backside;
};

interface IColor {
    float4 eval(State state);
};

struct Black : IColor { float4 eval(State s) { return float4(0, 0, 0, 0); } };

IColor __environment_shader;

float4x4 __object_to_ndc;
float4x4 __object_to_camera;
float4x4 __camera_to_world;

struct App2vert
{
    float3 position : POSITION;
};

struct Vert2frag
{
    float4 hpos : POSITION;
    float4 clip : CLPV;
    float3 position : TEXCOORD0;
};

Vert2frag vertex_main(App2vert vs_in)
{
    Vert2frag vs_out;
    float4 position = float4(vs_in.position, 1);
    vs_out.hpos = mul(__object_to_ndc, position);
    vs_out.clip = mul(__object_to_camera, position);
    vs_out.position = vs_out.clip.xyz;
    return vs_out;
}

float4 fragment_main(Vert2frag fs_in) : COLOR
{
    State state;
    state.position = fs_in.position;
    state.origin = float3(0, 0, 0);
    state.ray_length = length(fs_in.position);
    state.direction = fs_in.position / max(state.ray_length, 1e-20);
    state.normal = -state.direction;
    state.geom_normal = state.normal;
    state.backside = false;
    for (int i = 0; i < 4; ++i)
        state.tex_coord[i] = float4(0, 0, 0, 0);
    return float4(__environment_shader.eval(state).rgb, 1);
}
)CG";

// An environment texture as a latitude-longitude image: u around the vertical axis, v = 1
// straight up, read along the state's direction taken to world space. Level 0 is read, so the
// seam where u wraps does not drop to the smallest level.
const char cgfx_default_env_sphere_source[] = R"CG(
struct default_env_sphere : IColor {
    sampler2D Env_texture;
    float4 eval(State state)
    {
        float3 w = normalize(mul(float4(state.direction, 0), __camera_to_world).xyz);
        float u = (atan2(w.z, w.x) + 3.14159265) * 0.15915494309;
        float v = acos(clamp(-w.y, -1.0, 1.0)) * 0.318309886183;
        return tex2Dlod(Env_texture, float4(u, v, 0, 0));
    }
};
)CG";

// An environment cube map, read along the state's direction taken to world space with the
// cube's z axis turned as the GLSL path turns it.
const char cgfx_default_env_cube_source[] = R"CG(
struct default_env_cube : IColor {
    samplerCUBE Env_texture;
    float4 eval(State state)
    {
        float3 w = mul(float4(state.direction, 0), __camera_to_world).xyz;
        w.z = -w.z;
        return texCUBE(Env_texture, w);
    }
};
)CG";

} // namespace HWSHADER
} // namespace QV
