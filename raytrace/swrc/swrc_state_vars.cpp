/*
 * Builds the table from variable names to ids inside a function-local static, so the first call
 * fills it, concurrent first calls wait for it, and later calls return the same map.
 */
#include "raytrace/swrc/swrc_state_vars.h"

namespace QV {
namespace SWRC {

const State_var_map& get_state_var_map()
{
    static const State_var_map map = [] {
        State_var_map m;
        // The casts turn the top-bit constants into negative ids: 0x80000001 becomes -2147483647.
        const std::pair<const char*, int32_t> named[] = {
            {"origin", 0},
            {"direction", 3},
            {"position", 6},
            {"normal", 9},
            {"geometry_normal", 12},
            {"parametric_uv", 18},
            {"raster", 21},
            {"ray_length", 24},
            {"dot_nd", 28},
            {"texture_coordinate", 1000},
            {"texture_tangent", 4000},
            {"texture_binormal", 7000},
            {"texture_du", 10000},
            {"texture_dv", 13000},
            {"z", int32_t(0x80000001u)},
            {"label", int32_t(0x80000002u)},
            {"normal_color", int32_t(0x80000003u)},
        };
        for (const auto& entry : named)
            m[entry.first] = entry.second;
        return m;
    }();
    return map;
}

} // namespace SWRC
} // namespace QV
