#ifndef RAYTRACE_SWRCLIGHT_SWRCLIGHT_ENVMAP_SAMPLER_H
#define RAYTRACE_SWRCLIGHT_SWRCLIGHT_ENVMAP_SAMPLER_H

// The environment as a latitude-longitude picture: texel column x covers the azimuth
// u = (atan2(d.z, d.x) + pi) / 2pi in [x/W, (x+1)/W), row y the polar angle from -y in
// [pi y/H, pi (y+1)/H). So far it keeps the picture's colours and looks a direction up;
// the importance trees that draw directions by the light they send are not built yet.

#include "softshader/runtime/brdf_types.h"

#include <vector>

namespace QV {
namespace SWRCLIGHT {

class Envmap_sampler
{
public:
    // rgba: width x height texels of four floats, row by row from the top (directions near
    // -y). A picture whose size does not match holds no texels and looks up black.
    Envmap_sampler(unsigned width, unsigned height, std::vector<float> rgba);

    // The colour of the texel the direction falls in; black for a direction of no length or
    // not a number.
    MATH::Vector4 eval(const SHADER::Vector& direction) const;

    unsigned get_width() const { return m_width; }
    unsigned get_height() const { return m_height; }

private:
    unsigned m_width;
    unsigned m_height;
    std::vector<float> m_rgba;
};

} // namespace SWRCLIGHT
} // namespace QV

#endif
