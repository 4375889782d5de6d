#include "hwrender/hwshader/builtin_shaders.h"

namespace QV {
namespace HWSHADER {

// The CgFX and GLSL shading paths supply these texts; until a path is there its entries are
// empty, and asking for them reports the shader as not found.
const Builtin_shader cgfx_builtins[] = {
    {"cgfx_default", ""},
    {"cgfx_default_env", ""},
    {"cgfx_default_env_cube", ""},
    {"cgfx_default_env_sphere", ""},
    {"cgfx_default_light", ""},
    {"cgfx_shadowmap", ""},
    {"cgfx_shadowmap_functions", ""},
    {"glsl_default", ""},
    {"glsl_default_env", ""},
    {"glsl_default_env_cube", ""},
    {"glsl_default_env_sphere", ""},
    {"glsl_default_vertex", ""},
    {"glsl_shadowmap", ""},
    {"glsl_shadowvol_vertex", ""},
    {"glsl_shadowvol_geometry", ""},
    {"korvid_default_light", ""},
    {nullptr, nullptr},
};

} // namespace HWSHADER
} // namespace QV
