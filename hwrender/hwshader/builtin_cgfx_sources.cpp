#include "hwrender/hwshader/builtin_cgfx_sources.h"

namespace QV {
namespace HWSHADER {

// After the generated surface code, which declares State, Light_iterator and ILight. Light
// types: 0 point, 1 spot, 2 infinite, 3 planar; attenuation 1 linear from start to stop, 2 the
// distance to the power -decay. Shadows are not looked up yet: every light is unshadowed, and
// the shadow-map arrays "g_shadowmap" and "g_shadowmapCube" come with the lookups.
const char cgfx_default_light_source[] = R"CG(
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
        result.kvd_contribution = c.xyz;
        result.kvd_count = 1;
        return result;
    }
};
)CG";

} // namespace HWSHADER
} // namespace QV
