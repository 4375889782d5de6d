// The CgFX path's built-in effect texts; see builtin_shaders.cpp.
#ifndef HWRENDER_HWSHADER_BUILTIN_CGFX_SOURCES_H
#define HWRENDER_HWSHADER_BUILTIN_CGFX_SOURCES_H

namespace QV {
namespace HWSHADER {

// The user type "default_light" (an ILight of the generated surface code) lit as the
// GLSL path's default light is.
extern const char cgfx_default_light_source[];
// The shadow shader types of the lights and the jitter texture.
extern const char cgfx_shadowmap_functions_source[];
extern const char cgfx_shadowmap_source[];
// The default surface and the default environment effects, and the two built-in environment
// user types ("default_env_sphere", "default_env_cube") that read an environment texture.
extern const char cgfx_default_source[];
extern const char cgfx_default_env_source[];
extern const char cgfx_default_env_sphere_source[];
extern const char cgfx_default_env_cube_source[];

} // namespace HWSHADER
} // namespace QV

#endif
