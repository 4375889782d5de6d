// Effects generated for tests, fuzz targets and benchmarks, and the checks of their programs:
// glslang's HLSL front end compiles each program to SPIR-V, spirv-cross turns that into GLSL
// that the GLSL back end's checker draws in Mesa.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <map>
#include <string>

namespace QV {
namespace GEN_FX {
namespace TESTING {

struct Fx_code {
    bool made = false;
    std::string language;
    int parts = 0;
    std::string extension;
    std::string text;
};

// Asks the unit for "FX" code with these options.
Fx_code generate_fx(const SYNTAX_TREE::Compilation_unit* unit, const std::map<std::string, std::string>& options);

// The programs of an effect without what only an effect compiler reads: annotation blocks,
// sampler states, texture objects and the techniques.
std::string effect_programs(const std::string& effect);

// The programs with every global that has no storage of its own (the parameters the host sets)
// made a constant with its default, matrices without one the identity and everything else
// zero, so that a program draws what its defaults give.
std::string with_default_parameters(const std::string& programs);

// Whether glslangValidator and spirv-cross can be run.
bool have_hlsl_tools();

// glslang's HLSL front end: compiles `text` with `entry` as a "vert" or "frag" program. False
// with its output in `log` when it refuses. With `glsl`, the SPIR-V is turned into GLSL 4.50
// by spirv-cross and returned there.
bool hlsl_compiles(const std::string& text, const char* entry, const char* stage, std::string* log,
                   std::string* glsl = nullptr);

} // namespace TESTING
} // namespace GEN_FX
} // namespace QV
