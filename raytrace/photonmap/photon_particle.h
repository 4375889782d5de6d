// One stored photon: where the ray segment that brought it started, where it landed, the
// surface normal there turned towards its arrival side, its direction of travel and its power.
// Directions are packed into 16 bits (polar index high, azimuth low; MATH::to_packed_vector and
// from_packed_vector) and the power into four shared-exponent bytes, so a photon takes 32
// bytes however many a map holds.
#ifndef RAYTRACE_PHOTONMAP_PHOTON_PARTICLE_H
#define RAYTRACE_PHOTONMAP_PHOTON_PARTICLE_H

#include <qv/math.h>

#include <cstdint>

namespace QV {
namespace PHOTONMAP {

using Vector3f = qv::math::Vector<float, 3>;

struct Photon_particle {
    // All zero for photons read from a photon-map file.
    Vector3f origin;
    Vector3f position;
    std::uint16_t normal = 0;
    std::uint16_t direction = 0;
    // Red, green and blue mantissas, then the shared exponent.
    std::uint8_t power[4] = {0, 0, 0, 0};
};

// Shared-exponent encoding of a colour: negative channels count as 0, colours whose largest
// channel is at most 2^-128 vanish, those at 2^127 or more saturate to four bytes 255.
void encode_power(const Vector3f& rgb, std::uint8_t out[4]);
// (mantissa + 0.5) x 2^(exponent - 136) per channel; exponent 0 gives black.
Vector3f decode_power(const std::uint8_t power[4]);
// The 16-bit code of a unit direction and the direction of a code, as photons store them.
std::uint16_t pack_direction(const Vector3f& direction);
Vector3f unpack_direction(std::uint16_t code);

} // namespace PHOTONMAP
} // namespace QV

#endif
