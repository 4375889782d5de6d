// The compiled-in texts of the native GLSL path's built-in shaders and of the Korvid light
// that stands for every scene light in generated programs. The uniform names in them are a
// contract with the code that feeds them; a file that overrides one must keep those names.
#ifndef HWRENDER_HWSHADER_BUILTIN_GLSL_SOURCES_H
#define HWRENDER_HWSHADER_BUILTIN_GLSL_SOURCES_H

namespace QV {
namespace HWSHADER {

// Arrays, not pointers, so that the built-in table can name them in a constant initialiser.
extern const char glsl_default_source[];
extern const char glsl_default_vertex_source[];
extern const char glsl_default_env_source[];
extern const char glsl_default_env_cube_source[];
extern const char glsl_default_env_sphere_source[];
extern const char glsl_shadowmap_source[];
extern const char korvid_default_light_source[];

} // namespace HWSHADER
} // namespace QV

#endif
