// Korvid shaders of every kind and the constructs a generated program meets, which the GLSL
// and the FX back ends' compile tables both run: each back end adds the rows only it meets.
#pragma once

#include <vector>

namespace QV {
namespace GEN_GL {
namespace TESTING {

struct Shader_case {
    const char* name;
    const char* type; // the "shader_type" option
    const char* text;
};

// The rows every back end compiles, constant_surface first.
const std::vector<Shader_case>& common_shader_cases();

// The common rows followed by a back end's own.
std::vector<Shader_case> with_common_shader_cases(std::vector<Shader_case> own);

} // namespace TESTING
} // namespace GEN_GL
} // namespace QV
