#include "hwrender/hwshader/builtin_glsl_sources.h"

namespace QV {
namespace HWSHADER {

// The default surface. The header in front of it gives number_of_lights, the shadow-slot
// counts and the feature macros; the environment code after it defines environment().
// Ambient plus Lambert diffuse plus Phong specular, so that a lit sphere has a closed form.
const char glsl_default_source[] = R"GLSL(
struct Light_source {
    bool enabled;
    int type;
    vec3 position;
    vec3 direction;
    vec4 color;
    int attenuation_type;
    vec3 attenuation;
    float spread_cos;
    float cone;
    float factor;
    bool shadow;
    int shadow_map_2D_technique;
    int shadow_map_cube_technique;
};

uniform Light_source kvd_Light_source[number_of_lights];

uniform vec4 ambient;
uniform vec4 diffuse;
uniform vec4 specular;
uniform float shininess;
uniform float transp;
uniform float reflectivity;
uniform vec4 reflectivity_color;
uniform float mat_fresnel;
uniform bool use_tex;
uniform sampler2D texture;
uniform vec2 repuv;
uniform mat4 camera_to_world;
uniform mat4 world_to_camera;
uniform float ior_ratio;
uniform vec2 torus;
uniform bool swapuv;

#ifdef _USE_OIT_
uniform bool _using_depth;
// The previous layer's depth, compared by the texture: 1 behind it.
uniform sampler2DRectShadow _depth_texture;
#endif

#ifdef _USE_SAO_
// What is left open at each pixel of the frame, in alpha: 1 open, 0 closed.
uniform sampler2DRect _ao_texture;
#endif

#ifdef _USE_DIBL_
uniform bool _using_dibl;
// The share of the sky each pixel of the frame is open to, drawn from a few directions.
uniform sampler2DRect _dibl_texture;
#endif

#ifdef _USE_IBL_
uniform sampler2D _ibl_diff_texture;
uniform sampler2D _ibl_glossy_texture;
#endif

#ifdef _USE_2D_SHADOW_MAPPING_TECHNIQUES_
uniform int shadowmap_technique[number_of_2D_techniques];
uniform sampler2D shadowmap_texture[number_of_2D_techniques];
uniform mat4 shadowmap_eye_to_shadow_map[number_of_2D_techniques];
uniform mat4 shadowmap_eye_to_light[number_of_2D_techniques];
uniform float shadowmap_near[number_of_2D_techniques];
uniform float shadowmap_recipr_far_minus_near[number_of_2D_techniques];
uniform vec2 shadowmap_one_over_size[number_of_2D_techniques];
uniform float shadowmap_samples_sqrt[number_of_2D_techniques];
uniform float shadowmap_softness[number_of_2D_techniques];
uniform bool shadowmap_adaptive_sampling[number_of_2D_techniques];
#endif

#ifdef _USE_3D_JITTER_TEXTURE_
uniform sampler3D jitter_matrix;
uniform float jitter_matrix_size;
uniform float recipr_nb_jitter_samples;
#endif

#ifdef _USE_CUBE_SHADOW_MAPPING_TECHNIQUES_
uniform samplerCube shadowcube_texture[number_of_cube_techniques];
uniform mat4 shadowcube_eye_to_shadow_map[number_of_cube_techniques];
uniform mat4 shadowcube_eye_to_light[number_of_cube_techniques];
uniform vec4 shadowmap_clip_dir_x[number_of_cube_techniques];
uniform vec4 shadowmap_clip_dir_y[number_of_cube_techniques];
uniform vec4 shadowmap_clip_dir_z[number_of_cube_techniques];
#endif

varying vec4 cPosition;
varying vec3 cNormal;
varying vec4 cTexCoord;
#ifdef _USE_VAO_
varying vec2 cOcclusion;
#endif
#ifdef _USE_VFG_
varying vec3 cFinalgatherFront;
varying vec3 cFinalgatherBack;
#endif

vec4 environment(vec3 dir);

const float PI = 3.14159265;

// A direction of world space as lat-long texture coordinates (v = 1 straight up).
vec2 latlong(vec3 w)
{
    return vec2((atan(w.z, w.x) + PI) * 0.15915494309, acos(clamp(-w.y, -1.0, 1.0)) * 0.318309886183);
}

// The unpolarised reflectance of a dielectric of relative index eta for a ray of cosine c
// against the normal; 1 under total internal reflection.
float dielectric_fresnel(float eta, float c)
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

#ifdef _USE_2D_SHADOW_MAPPING_TECHNIQUES_
// The stored value is the distance to the light mapped to [0, 1] by the near and far planes;
// a directional light's distance runs along its direction, which its orthographic map already
// holds linearly in the map's depth coordinate.
float shadow_2d(sampler2D map, mat4 eye_to_map, mat4 eye_to_light, float near_plane,
                float recipr_range, vec2 one_over_size, float samples_sqrt, float softness,
                bool soft, bool adaptive, bool directional, vec3 p)
{
    vec4 m = eye_to_map * vec4(p, 1.0);
    if (m.w <= 0.0)
        return 1.0;
    vec2 uv = m.xy / m.w;
    float depth = directional ? m.z / m.w
                              : (length((eye_to_light * vec4(p, 1.0)).xyz) - near_plane) * recipr_range;
    float bias = 0.002;
    if (!soft)
        return depth - bias <= texture2D(map, uv).r ? 1.0 : 0.0;
    float n = clamp(samples_sqrt, 1.0, 8.0);
    float lit = 0.0;
    float count = 0.0;
    for (int i = 0; i < 8; ++i) {
        if (float(i) >= n)
            break;
        for (int j = 0; j < 8; ++j) {
            if (float(j) >= n)
                break;
            vec2 offset = (vec2(float(i), float(j)) / max(n - 1.0, 1.0) - 0.5) * softness;
#ifdef _USE_3D_JITTER_TEXTURE_
            vec3 jc = vec3(gl_FragCoord.xy / jitter_matrix_size, (count + 0.5) * recipr_nb_jitter_samples);
            offset += (texture3D(jitter_matrix, jc).xy - 0.5) * softness / n;
#endif
            lit += depth - bias <= texture2D(map, uv + offset * one_over_size * 64.0).r ? 1.0 : 0.0;
            count += 1.0;
        }
        // Wholly lit or wholly dark after the first row: the rest will not change it.
        if (adaptive && i == 0 && (lit == 0.0 || lit == count))
            return lit / count;
    }
    return lit / max(count, 1.0);
}
#endif

#ifdef _USE_CUBE_SHADOW_MAPPING_TECHNIQUES_
// Each axis keeps (near, 1 / (far - near)) for its positive and its negative face.
float shadow_cube(samplerCube map, mat4 eye_to_map, vec4 clip_x, vec4 clip_y, vec4 clip_z, vec3 p)
{
    vec3 d = (eye_to_map * vec4(p, 1.0)).xyz;
    vec3 a = abs(d);
    vec2 clip;
    float major;
    if (a.x >= a.y && a.x >= a.z) {
        major = a.x;
        clip = d.x >= 0.0 ? clip_x.xy : clip_x.zw;
    } else if (a.y >= a.z) {
        major = a.y;
        clip = d.y >= 0.0 ? clip_y.xy : clip_y.zw;
    } else {
        major = a.z;
        clip = d.z >= 0.0 ? clip_z.xy : clip_z.zw;
    }
    // The cube's faces keep the distance from the light in their one (alpha) channel.
    float depth = (length(d) - clip.x) * clip.y;
    return depth - 0.002 <= textureCube(map, d).a ? 1.0 : 0.0;
}
#endif

float light_shadow(int i, vec3 p)
{
    if (!kvd_Light_source[i].shadow)
        return 1.0;
    float lit = 1.0;
#ifdef _USE_2D_SHADOW_MAPPING_TECHNIQUES_
    int t = kvd_Light_source[i].shadow_map_2D_technique;
    for (int j = 0; j < number_of_2D_techniques; ++j)
        if (j == t)
            lit = shadow_2d(shadowmap_texture[j], shadowmap_eye_to_shadow_map[j],
                            shadowmap_eye_to_light[j], shadowmap_near[j],
                            shadowmap_recipr_far_minus_near[j], shadowmap_one_over_size[j],
                            shadowmap_samples_sqrt[j], shadowmap_softness[j],
                            shadowmap_technique[j] == 1, shadowmap_adaptive_sampling[j],
                            kvd_Light_source[i].type >= 2, p);
#endif
#ifdef _USE_CUBE_SHADOW_MAPPING_TECHNIQUES_
    int c = kvd_Light_source[i].shadow_map_cube_technique;
    for (int k = 0; k < number_of_cube_techniques; ++k)
        if (k == c)
            lit = shadow_cube(shadowcube_texture[k], shadowcube_eye_to_shadow_map[k],
                              shadowmap_clip_dir_x[k], shadowmap_clip_dir_y[k],
                              shadowmap_clip_dir_z[k], p);
#endif
    return lit;
}

// Spot cone and distance attenuation, as the default Korvid light computes them.
float light_falloff(int i, vec3 to_light, float dist)
{
    float f = 1.0;
    int type = kvd_Light_source[i].type;
    if (type == 1) {
        float d = dot(-to_light, kvd_Light_source[i].direction);
        float spread_cos = kvd_Light_source[i].spread_cos;
        float cone = kvd_Light_source[i].cone;
        if (d < spread_cos)
            return 0.0;
        if (d < cone && cone > spread_cos)
            f *= 1.0 - (d - cone) / (spread_cos - cone);
    }
    if (type == 2)
        return f;
    vec3 att = kvd_Light_source[i].attenuation;
    int att_type = kvd_Light_source[i].attenuation_type;
    if (att_type == 1) {
        if (dist >= att.y)
            return 0.0;
        if (att.y > att.x)
            f *= clamp(1.0 - (dist - att.x) / (att.y - att.x), 0.0, 1.0);
    } else if (att_type == 2 && att.z > 0.0) {
        f *= pow(max(dist, 1.0e-4), -att.z);
    }
    return f;
}

void main()
{
#ifdef _USE_OIT_
    if (_using_depth && shadow2DRect(_depth_texture, vec3(gl_FragCoord.xy, gl_FragCoord.z - 1e-5)).r < 0.5)
        discard;
#endif
    vec3 p = cPosition.xyz;
    vec3 n = normalize(cNormal);
    if (!gl_FrontFacing)
        n = -n;
    vec3 v = normalize(-p);

    vec2 uv = cTexCoord.xy;
    if (swapuv)
        uv = uv.yx;
    uv *= repuv;
    if (torus.x > 0.5)
        uv.x = fract(uv.x);
    if (torus.y > 0.5)
        uv.y = fract(uv.y);
    vec4 base = diffuse;
    if (use_tex)
        base *= texture2D(texture, uv);

    vec3 colour = ambient.rgb * base.rgb;
#ifdef _USE_VAO_
    colour *= 1.0 - clamp(cOcclusion.x, 0.0, 1.0);
#endif
#ifdef _USE_SAO_
    colour *= clamp(texture2DRect(_ao_texture, gl_FragCoord.xy).a, 0.0, 1.0);
#endif
#ifdef _USE_DIBL_
    if (_using_dibl)
        colour *= clamp(texture2DRect(_dibl_texture, gl_FragCoord.xy).r, 0.0, 1.0);
#endif
#ifdef _USE_VFG_
    // The irradiance gathered at the side seen, as the Korvid irradiance state returns it;
    // a mesh drawn without the baked values leaves both at zero.
    colour += base.rgb * max(gl_FrontFacing ? cFinalgatherFront : cFinalgatherBack, vec3(0.0));
#endif
    for (int i = 0; i < number_of_lights; ++i) {
        if (!kvd_Light_source[i].enabled)
            continue;
        vec3 l;
        float dist = 1.0;
        if (kvd_Light_source[i].type == 2) {
            l = -normalize(kvd_Light_source[i].direction);
        } else {
            vec3 d = kvd_Light_source[i].position - p;
            dist = length(d);
            l = d / max(dist, 1.0e-6);
        }
        float nl = max(dot(n, l), 0.0);
        if (nl <= 0.0)
            continue;
        float f = light_falloff(i, l, dist) * light_shadow(i, p);
        vec3 r = reflect(-l, n);
        float s = pow(max(dot(r, v), 1.0e-6), max(shininess, 1.0e-4));
        colour += kvd_Light_source[i].color.rgb * f * (base.rgb * nl + specular.rgb * s);
    }

    vec3 world_n = normalize((camera_to_world * vec4(n, 0.0)).xyz);
#ifdef _USE_IBL_
    colour += base.rgb * texture2D(_ibl_diff_texture, latlong(world_n)).rgb;
    vec3 world_r = normalize((camera_to_world * vec4(reflect(-v, n), 0.0)).xyz);
    colour += specular.rgb * texture2D(_ibl_glossy_texture, latlong(world_r)).rgb;
#endif
    // The software renderers' law: the reflectivity only switches reflection on; the
    // reflectivity colour is the share of the environment reflected, and an index other than 1
    // adds its Fresnel reflectance times the material's Fresnel factor. A mirror of index 1
    // thus shows the environment wherever it faces the eye.
    if (reflectivity > 0.0) {
        vec3 weight = reflectivity_color.rgb;
        if (ior_ratio > 0.0 && ior_ratio != 1.0)
            weight += vec3(mat_fresnel * dielectric_fresnel(1.0 / ior_ratio, dot(n, v)));
        colour += clamp(weight, 0.0, 1.0) * environment(reflect(-v, n)).rgb;
    }
    gl_FragColor = vec4(colour, 1.0 - transp);
}
)GLSL";

// The vertex stage of the default surface and of the default environment.
const char glsl_default_vertex_source[] = R"GLSL(
varying vec4 cPosition;
#ifdef _USE_NORMAL_AND_UV_VARYING_VARIABLES_
varying vec3 cNormal;
varying vec4 cTexCoord;
#endif
#ifdef _USE_VAO_
attribute vec2 attr_occlusion;
varying vec2 cOcclusion;
#endif
#ifdef _USE_VFG_
attribute vec3 vertex_attrib_finalgather_front;
attribute vec3 vertex_attrib_finalgather_back;
varying vec3 cFinalgatherFront;
varying vec3 cFinalgatherBack;
#endif

void main()
{
    cPosition = gl_ModelViewMatrix * gl_Vertex;
    gl_Position = ftransform();
    // User clip planes (the section plane) clip by this eye-space position.
    gl_ClipVertex = cPosition;
    gl_FrontColor = vec4(1.0);
    gl_BackColor = vec4(0.0);
#ifdef _USE_NORMAL_AND_UV_VARYING_VARIABLES_
    cNormal = gl_NormalMatrix * gl_Normal;
    cTexCoord = gl_MultiTexCoord0;
#endif
#ifdef _USE_VAO_
    cOcclusion = attr_occlusion;
#endif
#ifdef _USE_VFG_
    cFinalgatherFront = vertex_attrib_finalgather_front;
    cFinalgatherBack = vertex_attrib_finalgather_back;
#endif
}
)GLSL";

// The default environment's fragment stage; the lookup code after it defines environment().
const char glsl_default_env_source[] = R"GLSL(
varying vec4 cPosition;
varying vec3 cNormal;
uniform mat4 camera_to_world;

vec4 environment(vec3 direction);

void main()
{
    gl_FragColor = environment(cPosition.xyz);
}
)GLSL";

// A cube map looked up by the eye direction taken back to world space by the camera alone:
// the model-view matrix would also turn a reflected direction by the drawn object's own
// transform.
const char glsl_default_env_cube_source[] = R"GLSL(
uniform samplerCube env_texture;

vec4 environment(vec3 dir)
{
    vec3 w = (camera_to_world * vec4(dir, 0.0)).xyz;
    w.z = -w.z;
    return textureCube(env_texture, w);
}
)GLSL";

// A latitude-longitude image: u around the vertical axis, v = 1 straight up. Level 0 is read
// where the fragment stage may choose the level, so the seam where u wraps does not drop to
// the smallest level; that needs the texture-level extension, which the header in front asks
// for (a directive is refused in the middle of a shader).
const char glsl_default_env_sphere_source[] = R"GLSL(
#if defined(_LOD_TEXTURE_ACCESS_SUPPORTED_IN_FRAGMENT_SHADER_) && defined(GL_ARB_shader_texture_lod)
#define _ENV_TEXTURE_LEVEL_ZERO_ 1
#endif
uniform sampler2D env_texture;

vec4 environment(vec3 dir)
{
    vec3 w = normalize((camera_to_world * vec4(dir, 0.0)).xyz);
    float u = (atan(w.z, w.x) + 3.14159265) * 0.15915494309;
    float v = acos(clamp(-w.y, -1.0, 1.0)) * 0.318309886183;
#ifdef _ENV_TEXTURE_LEVEL_ZERO_
    return texture2DLod(env_texture, vec2(u, v), 0.0);
#else
    return texture2D(env_texture, vec2(u, v));
#endif
}
)GLSL";

// The shadowing() that generated light shaders call. Slots come from the two link arrays by
// the light being evaluated, which the unrolled light loop names through
// _set_shadow_light_index before each light.
const char glsl_shadowmap_source[] = R"GLSL(
uniform int link_light_to_shadow_map_2D[number_of_lights];
uniform int link_light_to_shadow_map_cube[number_of_lights];
int _shadow_light_index = 0;

void _set_shadow_light_index(int light)
{
    _shadow_light_index = light;
}

#ifdef _USE_2D_SHADOW_MAPPING_TECHNIQUES_
uniform int shadowmap_technique[number_of_2D_techniques];
uniform sampler2D shadowmap_texture[number_of_2D_techniques];
uniform mat4 shadowmap_eye_to_light[number_of_2D_techniques];
uniform mat4 shadowmap_eye_to_shadow_map[number_of_2D_techniques];
uniform float shadowmap_near[number_of_2D_techniques];
uniform float shadowmap_recipr_far_minus_near[number_of_2D_techniques];
uniform vec2 shadowmap_one_over_size[number_of_2D_techniques];
uniform float shadowmap_samples_sqrt[number_of_2D_techniques];
uniform float shadowmap_softness[number_of_2D_techniques];
uniform bool shadowmap_adaptive_sampling[number_of_2D_techniques];
// An infinite or planar light's orthographic map keeps its depth coordinate.
uniform int shadowmap_directional[number_of_2D_techniques];
#endif

#ifdef _USE_3D_JITTER_TEXTURE_
uniform sampler3D jitter_matrix;
uniform float jitter_matrix_size;
uniform float recipr_nb_jitter_samples;
#endif

#ifdef _USE_CUBE_SHADOW_MAPPING_TECHNIQUES_
uniform samplerCube shadowcube_texture[number_of_cube_techniques];
uniform mat4 shadowcube_eye_to_shadow_map[number_of_cube_techniques];
uniform mat4 shadowcube_eye_to_light[number_of_cube_techniques];
uniform vec4 shadowcube_clip_dir_x[number_of_cube_techniques];
uniform vec4 shadowcube_clip_dir_y[number_of_cube_techniques];
uniform vec4 shadowcube_clip_dir_z[number_of_cube_techniques];
#endif

#ifdef _USE_2D_SHADOW_MAPPING_TECHNIQUES_
float _shadow_2d(int j, sampler2D map, vec3 p)
{
    vec4 m = shadowmap_eye_to_shadow_map[j] * vec4(p, 1.0);
    if (m.w <= 0.0)
        return 1.0;
    vec2 uv = m.xy / m.w;
    float depth = shadowmap_directional[j] != 0
                      ? m.z / m.w
                      : (length((shadowmap_eye_to_light[j] * vec4(p, 1.0)).xyz) - shadowmap_near[j]) *
                            shadowmap_recipr_far_minus_near[j];
    if (shadowmap_technique[j] != 1)
        return depth - 0.002 <= texture2D(map, uv).r ? 1.0 : 0.0;
    float n = clamp(shadowmap_samples_sqrt[j], 1.0, 8.0);
    float softness = shadowmap_softness[j];
    float lit = 0.0;
    float count = 0.0;
    for (int a = 0; a < 8; ++a) {
        if (float(a) >= n)
            break;
        for (int b = 0; b < 8; ++b) {
            if (float(b) >= n)
                break;
            vec2 offset = (vec2(float(a), float(b)) / max(n - 1.0, 1.0) - 0.5) * softness;
#ifdef _USE_3D_JITTER_TEXTURE_
            vec3 jc = vec3(gl_FragCoord.xy / jitter_matrix_size, (count + 0.5) * recipr_nb_jitter_samples);
            offset += (texture3D(jitter_matrix, jc).xy - 0.5) * softness / n;
#endif
            lit += depth - 0.002 <= texture2D(map, uv + offset * shadowmap_one_over_size[j] * 64.0).r ? 1.0 : 0.0;
            count += 1.0;
        }
        if (shadowmap_adaptive_sampling[j] && a == 0 && (lit == 0.0 || lit == count))
            return lit / count;
    }
    return lit / max(count, 1.0);
}
#endif

#ifdef _USE_CUBE_SHADOW_MAPPING_TECHNIQUES_
float _shadow_cube(int k, samplerCube map, vec3 p)
{
    vec3 d = (shadowcube_eye_to_shadow_map[k] * vec4(p, 1.0)).xyz;
    vec3 a = abs(d);
    vec2 clip;
    float major;
    if (a.x >= a.y && a.x >= a.z) {
        major = a.x;
        clip = d.x >= 0.0 ? shadowcube_clip_dir_x[k].xy : shadowcube_clip_dir_x[k].zw;
    } else if (a.y >= a.z) {
        major = a.y;
        clip = d.y >= 0.0 ? shadowcube_clip_dir_y[k].xy : shadowcube_clip_dir_y[k].zw;
    } else {
        major = a.z;
        clip = d.z >= 0.0 ? shadowcube_clip_dir_z[k].xy : shadowcube_clip_dir_z[k].zw;
    }
    // The cube's faces keep the distance from the light in their one (alpha) channel.
    return (length(d) - clip.x) * clip.y - 0.002 <= textureCube(map, d).a ? 1.0 : 0.0;
}
#endif

vec3 shadowing(State state)
{
    int light = _shadow_light_index;
    float lit = 1.0;
#ifdef _USE_2D_SHADOW_MAPPING_TECHNIQUES_
    int t = -1;
    for (int i = 0; i < number_of_lights; ++i)
        if (i == light)
            t = link_light_to_shadow_map_2D[i];
    // From GLSL 1.30 on a sampler array takes constant indexes only: the host writes the
    // choice out slot by slot.
#ifdef _SHADOW_2D_DISPATCH
    _SHADOW_2D_DISPATCH(t, lit, state.position)
#else
    for (int j = 0; j < number_of_2D_techniques; ++j)
        if (j == t)
            lit = _shadow_2d(j, shadowmap_texture[j], state.position);
#endif
#endif
#ifdef _USE_CUBE_SHADOW_MAPPING_TECHNIQUES_
    int c = -1;
    for (int i = 0; i < number_of_lights; ++i)
        if (i == light)
            c = link_light_to_shadow_map_cube[i];
#ifdef _SHADOW_CUBE_DISPATCH
    _SHADOW_CUBE_DISPATCH(c, lit, state.position)
#else
    for (int k = 0; k < number_of_cube_techniques; ++k)
        if (k == c)
            lit = _shadow_cube(k, shadowcube_texture[k], state.position);
#endif
#endif
    return vec3(lit);
}
)GLSL";

// The light that stands for every scene light of a generated program; its inputs are fed
// per light slot.
const char korvid_default_light_source[] = R"KVD(
shader korvid_default_light {
    input:
        Color color = Color(1.0, 1.0, 1.0, 1.0);
        int attenuation_type = 0;
        float attenuation_start = 0.0;
        float attenuation_stop = 0.0;
        float attenuation_decay = 0.0;
        float cone = 1.0;
        float factor = 0.0;
        bool shadow = false;
        bool enabled = false;
    output:
        Color result;
        Color light_shadow;
    void main() {
        result = Color(0.0, 0.0, 0.0, 0.0);
        light_shadow = Color(1.0, 1.0, 1.0, 1.0);
        if (enabled) {
            result = color;
            if (light_type == "light_spot") {
                float d = dot(normalize(light_to_surface), light_direction);
                if (d < light_spread_cos)
                    result = Color(0.0, 0.0, 0.0, 0.0);
                else if (d < cone)
                    result *= 1.0 - (d - cone) / (light_spread_cos - cone);
            }
            if (attenuation_type == 1) {
                if (light_distance >= attenuation_stop)
                    result = Color(0.0, 0.0, 0.0, 0.0);
                else
                    result *= clamp(1.0 - (light_distance - attenuation_start) /
                                    (attenuation_stop - attenuation_start), 0.0, 1.0);
            } else if (attenuation_type == 2) {
                result *= pow(light_distance, -attenuation_decay);
            }
            if (shadow) {
                float3 lit = lerp(float3(shadowing()), float3(1.0, 1.0, 1.0), factor);
                light_shadow = result * Color(lit.x, lit.y, lit.z, 1.0);
            }
        }
    }
};
)KVD";

} // namespace HWSHADER
} // namespace QV
