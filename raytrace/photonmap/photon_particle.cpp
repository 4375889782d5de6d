/*
 * Converts a photon's colour and directions to and from their compact codes, leaving the bit
 * layouts to the MATH and IMAGE helpers.
 */
#include "raytrace/photonmap/photon_particle.h"

#include "base/math/math_module.h"
#include "image/core/pixel.h"

namespace QV {
namespace PHOTONMAP {

void encode_power(const Vector3f& rgb, std::uint8_t out[4])
{
    const float c[3] = {rgb.x, rgb.y, rgb.z};
    IMAGE::to_rgbe(c, out);
}

Vector3f decode_power(const std::uint8_t power[4])
{
    const float f = MATH::s_rgbe_powers[power[3]];
    // Half a step is added to each mantissa: 128 with exponent 129 gives 128.5/128.
    return Vector3f((power[0] + 0.5f) * f, (power[1] + 0.5f) * f, (power[2] + 0.5f) * f);
}

std::uint16_t pack_direction(const Vector3f& direction)
{
    return MATH::to_packed_vector(direction);
}

Vector3f unpack_direction(std::uint16_t code)
{
    return MATH::from_packed_vector(code);
}

} // namespace PHOTONMAP
} // namespace QV
