// The names under which generated GLSL declares what its host must supply, shared by the
// generator and the preview's uniform binding so the two cannot drift apart.
#ifndef COMPILER_BACK_GL_GL_UNIFORM_NAMES_H
#define COMPILER_BACK_GL_GL_UNIFORM_NAMES_H

#include <string>

namespace QV {
namespace GEN_GL {

// A name with every run of underscores collapsed into one, as GLSL identifiers are printed.
std::string collapse_underscores(const char* name);
// Appends `prefix` and `name` joined and collapsed as collapse_underscores collapses them,
// without making the joined name first.
void append_collapsed(std::string& out, const char* prefix, const char* name);
// The uniform of a shader input: "kvd_" and the input name, collapsed together.
std::string parameter_uniform_name(const std::string& input);

// The uniform of value `value` of light `light` of a group compile: "kvd_light", the light's
// index, "_" and the value's name without a leading "light_" ("kvd_light1_position" for light
// 1's "light_position"). The generator declares and reads these, and a renderer binds them,
// through this one function.
std::string light_uniform_name(unsigned light, const char* value);

// What a light loop of a group compile reads of each light, in this order, and their GLSL
// types: where the light is, where it points, its kind (0 point, 1 spot, 2 infinite, 3
// planar) and the colour it gives.
extern const char* const LIGHT_LOOP_VALUES[4];
extern const char* const LIGHT_LOOP_VALUE_TYPES[4];

// The light state a light program reads, in the order of the light-state suffixes
// "position", "direction", "type", "spread", "spread_cos", "distance_limit".
extern const char* const LIGHT_PROGRAM_STATE_UNIFORMS[6];

} // namespace GEN_GL
} // namespace QV

#endif
