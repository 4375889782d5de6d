// Baking an environment: the fragments cover the picture exactly once and write nothing
// outside it, one sample falls on the texel centre, and a baked picture lights as the
// environment it was baked from.

#include "raytrace/swrclight/swrclight_env_bake.h"
#include "raytrace/swrclight/swrclight_envmap_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace QV::SWRCLIGHT;
using QV::SHADER::Vector;

TEST(Env_bake, fragments_cover_the_picture_once)
{
    const struct
    {
        unsigned w, h;
        std::uint64_t m;
    } cases[] = {{2048, 1024, 128}, {7, 3, 4}, {5, 1, 9}, {3, 3, 1}};
    for (const auto& c : cases) {
        const Env_bake bake(c.w, c.h, 1);
        const std::uint64_t n = std::uint64_t(c.w) * c.h;
        std::vector<unsigned> hits(n, 0);
        for (std::uint64_t k = 0; k < c.m + 2; ++k) {
            std::uint64_t first = 0, end = 0;
            bake.fragment_range(k, c.m, &first, &end);
            ASSERT_LE(first, end);
            ASSERT_LE(end, n);
            if (k >= c.m) {
                EXPECT_EQ(first, end);
            }
            for (std::uint64_t i = first; i < end; ++i)
                ++hits[i];
        }
        for (std::uint64_t i = 0; i < n; ++i)
            ASSERT_EQ(hits[i], 1u) << c.w << "x" << c.h << " texel " << i;
    }
    std::uint64_t first = 0, end = 0;
    Env_bake(2048, 1024, 1).fragment_range(5, 128, &first, &end);
    EXPECT_EQ(end - first, 16384u);
    EXPECT_EQ(first, 5u * 16384u);
}

TEST(Env_bake, one_sample_looks_at_the_texel_centre_and_a_range_past_the_end_is_clipped)
{
    const unsigned w = 8, h = 4;
    Env_bake bake(w, h, 1);
    std::vector<Vector> seen;
    const Environment_lookup record = [&seen](const Vector& d, QV::MATH::Vector4* c) {
        seen.push_back(d);
        *c = QV::MATH::Vector4(1.0f);
        return true;
    };
    bake.bake_range(record, 0, 1);
    ASSERT_EQ(seen.size(), 1u);
    const double pi = 3.141592653589793, theta = pi * 0.5 / h, phi = 2 * pi * 0.5 / w;
    EXPECT_NEAR(seen[0].x, -std::sin(theta) * std::cos(phi), 1e-6);
    EXPECT_NEAR(seen[0].y, -std::cos(theta), 1e-6);
    EXPECT_NEAR(seen[0].z, -std::sin(theta) * std::sin(phi), 1e-6);
    bake.bake_range(record, w * h - 2, w * h + 1000);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(bake.get_picture().size(), std::size_t(4) * w * h);
}

// A sky that is bright above the horizon, baked and sampled: the power of the picture is
// the integral of the sky's largest channel over the sphere (2 pi for a unit upper half).
TEST(Env_bake, a_baked_sky_has_the_power_of_the_sky)
{
    const unsigned w = 64, h = 32;
    Env_bake bake(w, h, 16);
    const Environment_lookup sky = [](const Vector& d, QV::MATH::Vector4* c) {
        *c = QV::MATH::Vector4(d.y > 0 ? 1.0f : 0.0f, 0.0f, 0.0f, 1.0f);
        return true;
    };
    for (std::uint64_t k = 0; k < 16; ++k)
        bake.execute_fragment(sky, k, 16);
    const Envmap_sampler sampler(w, h, bake.take_picture());
    EXPECT_NEAR(sampler.get_total_power(), 2 * 3.141592653589793, 1e-6);
    EXPECT_EQ(sampler.density(Vector(0, -1, 0)), 0.0);
    // Nothing to see: black.
    Env_bake dark(4, 2, 3);
    dark.execute_fragment([](const Vector&, QV::MATH::Vector4*) { return false; }, 0, 1);
    for (float v : dark.get_picture())
        EXPECT_EQ(v, 0.0f);
}

} // namespace
