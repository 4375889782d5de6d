// Texture coordinates through the texture placement of a simplified shader: repetitions,
// then (unless the method keeps the repeated coordinates as they are) wrapping or clamping,
// the crop window and the exchange of u and v. The linear form leaves out the wrapping and
// clamping and serves the derivatives of a lookup.
//
//   Vector2 p = map_texture_coordinates(shader, Vector2(t.x, t.y));
#ifndef SOFTSHADER_BUILTIN_TEXTURE_PLACEMENT_H
#define SOFTSHADER_BUILTIN_TEXTURE_PLACEMENT_H

#include "softshader/simplify/simplify_shader.h"

#include <qv/korvid_runtime.h>

namespace QV {
namespace SWBUILTIN {

// The placement method that uses the repeated coordinates without wrapping or cropping.
const int METHOD_REPEAT_ONLY = 6;
// The placement method that clamps a coordinate that does not wrap around.
const int METHOD_CLAMP = 3;
// The largest coordinate a clamped or wrapped coordinate reaches: just below 1.
const float COORDINATE_BOUND = 0.999999f;

SOFTSHAD::Vector2 map_texture_coordinates(const SSHAD::Simplify_shader& shader, const SOFTSHAD::Vector2& uv);
SOFTSHAD::Vector2 map_texture_coordinates_linear(const SSHAD::Simplify_shader& shader,
                                                 const SOFTSHAD::Vector2& uv);

} // namespace SWBUILTIN
} // namespace QV

#endif
