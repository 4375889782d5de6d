#include "hwrender/hwshader/builtin_shaders.h"

#include "hwrender/hwshader/builtin_cgfx_sources.h"
#include "hwrender/hwshader/builtin_glsl_sources.h"
#include "hwrender/hwshader/builtin_shadowvol_sources.h"

namespace QV {
namespace HWSHADER {

// The shading paths supply these texts (the GLSL ones in builtin_glsl_sources.cpp); an entry
// whose path is not there yet is empty, and asking for it reports the shader as not found.
const Builtin_shader cgfx_builtins[] = {
    {"cgfx_default", cgfx_default_source},
    {"cgfx_default_env", cgfx_default_env_source},
    {"cgfx_default_env_cube", cgfx_default_env_cube_source},
    {"cgfx_default_env_sphere", cgfx_default_env_sphere_source},
    {"cgfx_default_light", cgfx_default_light_source},
    {"cgfx_shadowmap", cgfx_shadowmap_source},
    {"cgfx_shadowmap_functions", cgfx_shadowmap_functions_source},
    {"glsl_default", glsl_default_source},
    {"glsl_default_env", glsl_default_env_source},
    {"glsl_default_env_cube", glsl_default_env_cube_source},
    {"glsl_default_env_sphere", glsl_default_env_sphere_source},
    {"glsl_default_vertex", glsl_default_vertex_source},
    {"glsl_shadowmap", glsl_shadowmap_source},
    {"glsl_shadowvol_vertex", glsl_shadowvol_vertex_source},
    {"glsl_shadowvol_geometry", glsl_shadowvol_geometry_source},
    {"korvid_default_light", korvid_default_light_source},
    {nullptr, nullptr},
};

} // namespace HWSHADER
} // namespace QV
