/*
 * Pins down the four-byte form of a photon's power: three mantissa bytes that share one exponent
 * byte biased by 128. The encoder is run over a table of ordinary and extreme colours, and the
 * decoder is checked on bytes given directly, so an error in one cannot hide an error in the
 * other.
 */
#include "raytrace/photonmap/photon_particle.h"
#include "base/math/math_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using QV::PHOTONMAP::Vector3f;

struct Power_case {
    const char* name;
    Vector3f colour;
    std::uint8_t bytes[4];
};

TEST(Photon_power, encodes_shared_exponent_edges)
{
    const float tiny = std::ldexp(1.0f, -128);
    const float huge = std::ldexp(1.0f, 127);
    // Worked for 1.0: it is 0.5 x 2^1, so the mantissa is 0.5 x 256 = 128 and the exponent byte 1
    // + 128 = 129. A channel of 0.5 shares that exponent and gets 64.
    const Power_case cases[] = {
        {"largest channel exactly 2^-128", Vector3f(tiny, 0.0f, tiny * 0.5f), {0, 0, 0, 0}},
        {"largest channel at 2^127", Vector3f(huge, 1.0f, 0.0f), {255, 255, 255, 255}},
        {"infinite channel saturates", Vector3f(INFINITY, 0.0f, 0.0f), {255, 255, 255, 255}},
        {"negative channel counts as 0", Vector3f(-4.0f, 1.0f, 0.5f), {0, 128, 64, 129}},
        {"NaN channel counts as 0", Vector3f(NAN, 1.0f, 1.0f), {0, 128, 128, 129}},
        {"one", Vector3f(1.0f, 1.0f, 1.0f), {128, 128, 128, 129}},
        // Below 2^-126 the scale 256 f / m passes the largest float.
        {"largest channel 2^-127", Vector3f(2 * tiny, tiny, 0.0f), {128, 64, 0, 2}},
    };
    for (const Power_case& c : cases) {
        std::uint8_t out[4];
        QV::PHOTONMAP::encode_power(c.colour, out);
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(out[b], c.bytes[b]) << c.name << ", byte " << b;
    }
}

TEST(Photon_power, decodes_with_half_step_and_black_at_exponent_zero)
{
    const std::uint8_t saturated[4] = {255, 255, 255, 255};
    const Vector3f s = QV::PHOTONMAP::decode_power(saturated);
    EXPECT_FLOAT_EQ(s.x, 255.5f * std::ldexp(1.0f, 119));
    // The mantissas are not zero here, so black can only come from the exponent byte.
    const std::uint8_t zero_exponent[4] = {200, 10, 3, 0};
    const Vector3f z = QV::PHOTONMAP::decode_power(zero_exponent);
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    EXPECT_EQ(z.z, 0.0f);
    const std::uint8_t one[4] = {128, 128, 128, 129};
    EXPECT_FLOAT_EQ(QV::PHOTONMAP::decode_power(one).y, 1.00390625f);
}

} // namespace
