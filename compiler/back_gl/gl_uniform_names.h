// The names under which generated GLSL declares what its host must supply, shared by the
// generator and the preview's uniform binding so the two cannot drift apart.
#ifndef COMPILER_BACK_GL_GL_UNIFORM_NAMES_H
#define COMPILER_BACK_GL_GL_UNIFORM_NAMES_H

#include <string>

namespace QV {
namespace GEN_GL {

// A name with every run of underscores collapsed into one, as GLSL identifiers are printed.
std::string collapse_underscores(const char* name);
// The uniform of a shader input: "kvd_" and the input name, collapsed together.
std::string parameter_uniform_name(const std::string& input);

// The light state a light program reads, in the order of the light-state suffixes
// "position", "direction", "type", "spread", "spread_cos", "distance_limit".
extern const char* const LIGHT_PROGRAM_STATE_UNIFORMS[6];

} // namespace GEN_GL
} // namespace QV

#endif
