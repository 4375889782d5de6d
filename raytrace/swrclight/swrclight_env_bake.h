#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_ENV_BAKE_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_ENV_BAKE_H

// Baking the scene's environment into a latitude-longitude picture: every texel is the mean
// of the environment over a Hammersley set of directions inside it, shifted by one half so
// that a single sample falls on the texel's centre. Row 0 holds the directions along -y;
// columns run the azimuth from 0 to 2 pi.
//
// The work is cut into fragments of consecutive texels; fragment k of m covers the texel
// numbers k N / m up to (k + 1) N / m of the N in the picture, so the fragments together
// write every texel once and nothing outside the picture.

#include "softshader/runtime/brdf_types.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace QV {
namespace SWRCLIGHT {

// The environment seen along a unit direction; false when there is nothing to see (black).
using Environment_lookup = std::function<bool(const SHADER::Vector& direction, MATH::Vector4* colour)>;

class Env_bake
{
public:
    // A picture of width x height RGBA texels, black to start with.
    Env_bake(unsigned width, unsigned height, unsigned samples);

    // The texel numbers [first, end) fragment k of m covers; empty for k >= m.
    void fragment_range(std::uint64_t k, std::uint64_t m, std::uint64_t* first, std::uint64_t* end) const;
    // Bakes fragment k of m. Fragments write disjoint texels, so they may run at once.
    void execute_fragment(const Environment_lookup& lookup, std::uint64_t k, std::uint64_t m);
    // Bakes the texels [first, end), clipped to the picture.
    void bake_range(const Environment_lookup& lookup, std::uint64_t first, std::uint64_t end);

    // The direction of sample j of n in texel (x, y).
    SHADER::Vector sample_direction(unsigned x, unsigned y, unsigned j, unsigned n) const;

    unsigned get_width() const { return m_width; }
    unsigned get_height() const { return m_height; }
    const std::vector<float>& get_picture() const { return m_rgba; }
    std::vector<float> take_picture() { return std::move(m_rgba); }

private:
    unsigned m_width, m_height, m_samples;
    std::vector<float> m_rgba;
};

} // namespace SWRCLIGHT
} // namespace QV

#endif
