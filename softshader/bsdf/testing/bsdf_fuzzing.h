#ifndef SOFTSHADER_BSDF_TESTING_BSDF_FUZZING_H
#define SOFTSHADER_BSDF_TESTING_BSDF_FUZZING_H

// What the BSDF fuzz targets share: numbers and directions read from the fuzzer's bytes, and
// the checks every model must pass whatever its state block holds. A draw gives a unit or zero
// direction and a component within the mask, a density is not negative unless it is a delta
// draw's (then within [-1, 0)), and with inputs of a sensible size no answer away from the
// tangent planes is infinite or not a number. A broken check names itself on stderr and
// aborts, so that a found input says what it broke.

#include "softshader/runtime/brdf_types.h"

#include <cstddef>
#include <cstdint>

namespace QV {
namespace BRDF {
namespace TESTING {

class Bytes
{
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    // 0 once the bytes are used up.
    std::uint8_t byte();
    // The next four bytes as a float, raw.
    float number();
    // A number in [0, 1) from two bytes.
    double uniform();
    // A unit direction from three numbers; (0, 1, 0) when they give none.
    SHADER::Vector direction();
    // One word of an input block: raw, or folded into (-2, 2) where the outputs must stay
    // finite.
    float word(bool bounded);

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Aborts with the condition's text when it does not hold.
void require(bool ok, const char* what);

// A hit's geometry from the bytes: a unit geometric normal, a shading normal on its side, and
// their frames, with the indices 1.5 inside and 1 outside.
SHADER::Brdf_geom fuzz_geom(Bytes& bytes);

// Four rounds of eval, pdf and sample with directions, masks and sample numbers from the
// bytes, then (with `batched`) the batched forms over the same directions, each checked.
void exercise(const SHADER::Brdf& brdf, const SHADER::Brdf_geom& geom, const SHADER::Brdf_state& state,
              Bytes& bytes, bool bounded, bool batched = false);

} // namespace TESTING
} // namespace BRDF
} // namespace QV

#endif
