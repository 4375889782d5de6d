#include "hwrender/hwshader/builtin_cgfx_sources.h"

namespace QV {
namespace HWSHADER {

// After the generated surface code, which declares State, Light_iterator and ILight. Light
// types: 0 point, 1 spot, 2 infinite, 3 planar; attenuation 1 linear from start to stop, 2 the
// distance to the power -decay. The shadow-map arrays, sized by NB_SHADOWMAP and
// NB_SHADOWMAP_CUBE when the path defines them, are filled per draw; the maps are not looked
// up yet, so every light is drawn unshadowed.
const char cgfx_default_light_source[] = R"CG(
#ifdef NB_SHADOWMAP
#define CGFX_SHADOWMAP_DATA
#endif
#ifdef NB_SHADOWMAP_CUBE
#define CGFX_SHADOWMAP_DATA
#endif
#ifdef CGFX_SHADOWMAP_DATA
struct Shadowmap_data {
    float4x4 eye_to_light;
    float4x4 eye_to_shadow_map;
    float2 shadowmap_clip;
    float2 shadowmap_clip_dir[6];
    float shadowmap_samples_sqrt;
    float shadowmap_softness;
    float shadowmap_adaptive_sampling;
    float shadowmap_mode;
};
#endif
#ifdef NB_SHADOWMAP
Shadowmap_data g_shadowmap[NB_SHADOWMAP];
#endif
#ifdef NB_SHADOWMAP_CUBE
Shadowmap_data g_shadowmapCube[NB_SHADOWMAP_CUBE];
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
#ifdef NB_SHADOWMAP
        // Read, so that the arrays stay in the program while the lookups are missing.
        if (__shadow != 0 && __shadow_id < 0)
            result.kvd_shadow *= g_shadowmap[0].shadowmap_mode;
#endif
        result.kvd_contribution = c.xyz;
        result.kvd_count = 1;
        return result;
    }
};
)CG";

// The shadow shaders a light's "__shadow_shader" takes, with the members the material sets,
// and the jitter texture of soft shadows. The maps are not looked up yet: every shadow
// shader lets all light through.
const char cgfx_shadowmap_functions_source[] = R"CG(
sampler2D g_jitter_matrix;

struct Shadowmap_soft_jittered : IColor {
    float __light_type;
    float4x4 __eye_to_light;
    float4x4 __eye_to_shadow_map;
    float2 __shadowmap_clip;
    float2 __shadowmap_clip_dir[6];
    float __shadowmap_samples_sqrt;
    float __shadowmap_softness;
    float __shadowmap_adaptive_sampling;
    float __shadowmap_mode;
    float4 eval(State state) { return float4(1, 1, 1, 1); }
};

struct Shadowmap_point_soft_jittered : IColor {
    float __light_type;
    float4x4 __eye_to_light;
    float4x4 __eye_to_shadow_map;
    float2 __shadowmap_clip;
    float2 __shadowmap_clip_dir[6];
    float __shadowmap_samples_sqrt;
    float __shadowmap_softness;
    float __shadowmap_adaptive_sampling;
    float __shadowmap_mode;
    float4 eval(State state) { return float4(1, 1, 1, 1); }
};

struct Shadowmap_cuda : IColor {
    float __light_type;
    float __shadowmap_mode;
    int __cuda_shadow_tex_id;
    int __cuda_shadow_id;
    float4 eval(State state) { return float4(1, 1, 1, 1); }
};
)CG";

// What the compiled light shaders add to the shadow functions; nothing yet.
const char cgfx_shadowmap_source[] = "// The compiled light shaders' shadow-map lookups are not written yet.\n";

} // namespace HWSHADER
} // namespace QV
