// One program of an effect pass, from Cg source to GLSL: the Cg-only words rewritten, glslang's
// HLSL front end (DX9-compatible samplers and semantics) to SPIR-V, spirv-cross to GLSL 1.30
// with plain named uniforms and the Cg semantics bound to GL's built-in inputs and outputs.
// Compiler messages come back as a Cg listing at the lines of the source given.
#ifndef HWRENDER_CG_CG_TRANSLATE_H
#define HWRENDER_CG_CG_TRANSLATE_H

#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace CGRT {

enum class Stage { VERTEX, FRAGMENT };

// The stage a profile name compiles for; false for a name that is no profile we take.
bool profile_stage(const std::string& profile, Stage* stage);

struct Translated {
    bool ok = false;
    std::string glsl;
    std::string listing; // "(N) : error ..." lines; empty when there was nothing to say
    // The vertex inputs of semantic ATTRn, each with its generic attribute n, which the
    // program is linked with.
    std::vector<std::pair<std::string, unsigned>> generic_inputs;
};

// The SHA-256 digest of a translation's whole input (the stage, the entry and the source), by
// which translations are kept: a project's effect texts come to hundreds of kilobytes together,
// and keeping each text as its own key held as much again as the translations themselves. No
// two inputs are known to share a digest.
struct Input_digest {
    std::array<unsigned char, 32> bytes{};
    bool operator==(const Input_digest& other) const { return bytes == other.bytes; }
    bool operator<(const Input_digest& other) const { return bytes < other.bytes; }
};

// False when no digest could be made; the input is then translated without being kept.
bool input_digest(const std::string& source, const std::string& entry, Stage stage, Input_digest* digest);

// Rewrites what Cg has and HLSL lacks: "fixed" types become float ones, "debug(x)" keeps its
// first value for the fragment program's colour (translate_program puts it there),
// "usamplerRECT" becomes an HLSL integer texture (a rectangle again in the GLSL), and
// "samplerRECT"/"texRECT" become their 2-D forms (the names of rectangle samplers are added to
// `rect_samplers`, so that the GLSL can be given rectangle samplers back). Lines keep their
// numbers.
std::string rewrite_cg_only(const std::string& source, std::vector<std::string>* rect_samplers);

// Rewrites each rectangle lookup at three coordinates (a ".xyz" swizzle or a float3(...)),
// which Cg reads as a depth comparison, into a form whose depth reaches the GLSL; the samplers
// so read are added to `shadow_samplers`. Lines keep their numbers.
std::string take_shadow_compares(const std::string& source, std::set<std::string>* shadow_samplers);

// Rewrites Cg's texel read of an integer rectangle ("usamplerRECT"), texRECTfetch(s, c), into
// HLSL's s.Load(int3(c, 0)); the arguments keep their text, so lines keep their numbers.
std::string take_rect_fetches(const std::string& source);

// Compiles `entry` of `source` for the stage. Thread-safe.
Translated translate_program(const std::string& source, const std::string& entry, Stage stage);
// The same, for a caller that keeps translations of its own and has made the input's digest
// (input_digest of these three) already.
Translated translate_program(const std::string& source, const std::string& entry, Stage stage,
                             const Input_digest& digest);

// Frees the compiler's built-in tables, which the next translation not already made builds
// again; for a program that has made the translations it needs for a while. False when there
// were none: no translation was made since the last release. Thread-safe.
bool release_compiler_tables();

// How many sources the compiler has compiled so far, not counting those found translated
// already; for a program waiting for its translations to settle before it releases the tables.
unsigned long compiler_runs();

// The GLSL name of an effect's global, which may hold "__" (reserved in GLSL), and back; a
// name that is no encoded one comes back unchanged.
std::string encode_uniform_name(const std::string& name);
std::string decode_uniform_name(const std::string& name);

// glslang's log as a Cg listing: "ERROR: 0:N: text" becomes "(N) : error C1008: text",
// warnings likewise; the summary lines go. Any text is taken.
std::string map_compiler_log(const std::string& log);

} // namespace CGRT
} // namespace QV

#endif
