// The CgFX path's built-in effect texts that exist so far; see builtin_shaders.cpp.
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

} // namespace HWSHADER
} // namespace QV

#endif
