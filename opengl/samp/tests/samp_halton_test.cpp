#include "opengl/samp/samp_halton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace QV {
namespace SAMP {
namespace {

TEST(Radinv3, reverses_base_three_digits)
{
    const struct {
        std::uint32_t index;
        double value;
    } cases[] = {{0, 0.0},         {1, 1.0 / 3},       {2, 2.0 / 3},       {3, 1.0 / 9},
                 {4, 4.0 / 9},     {9, 1.0 / 27},      {10, 10.0 / 27},    {80, 80.0 / 81}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.value, radinv3(c.index)) << c.index;
    EXPECT_LT(radinv3(0xFFFFFFFFu), 1.0);
}

TEST(Halton_sampler, dimensions_are_radical_inverses_in_prime_bases)
{
    Halton_sampler s;
    EXPECT_EQ(0.5, s.sample(0, 1));
    EXPECT_EQ(0.75, s.sample(0, 3));
    EXPECT_DOUBLE_EQ(1.0 / 3, s.sample(1, 1));
    EXPECT_DOUBLE_EQ(1.0 / 5 + 1.0 / 25, s.sample(2, 6)); // 6 = 11 in base 5
    EXPECT_DOUBLE_EQ(2.0 / 7, s.sample(3, 2));
    EXPECT_EQ(s.sample(4, 77), s.sample(4 + s.get_dimensions(), 77));
    for (unsigned d = 0; d < 40; ++d)
        EXPECT_LT(s.sample(d, 0xFFFFFFFFu), 1.0) << d;
}

TEST(Sample_context, chains_dimensions_through_the_parent)
{
    Sample_context base;
    base.sampler = default_sampler();
    base.dimension = 2;
    base.index = 7;
    Sample_context copy = base;
    EXPECT_DOUBLE_EQ(default_sampler()->sample(2, 7), copy.sample());
    EXPECT_DOUBLE_EQ(default_sampler()->sample(3, 7), copy.sample());
    EXPECT_EQ(4u, copy.dimension);

    // Sub-sample 3 of 8: dimension 0 is 3/8 shifted by the parent's dimension 2, dimension 1
    // the sampler's dimension 0 of index 3 shifted by the parent's dimension 3.
    Sample_context sub = Sample_context::sub(base, 3, 8);
    const double first = std::fmod(3.0 / 8 + default_sampler()->sample(2, 7), 1.0);
    const double second = std::fmod(default_sampler()->sample(0, 3) + default_sampler()->sample(3, 7), 1.0);
    EXPECT_DOUBLE_EQ(first, sub.sample());
    EXPECT_DOUBLE_EQ(second, sub.sample());
    for (int i = 0; i < 20; ++i) {
        const double v = sub.sample();
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 1.0);
    }
}

TEST(Halton_mapper, finds_the_point_in_every_pixel)
{
    const struct {
        int w, h;
        unsigned m, o;
    } cases[] = {{1, 1, 2, 3}, {5, 5, 8, 9}, {16, 27, 16, 27}, {64, 64, 64, 81}, {33, 2, 64, 3}};
    for (const auto& c : cases) {
        Halton_mapper mapper(c.w, c.h);
        EXPECT_EQ(c.m, mapper.get_period_x());
        EXPECT_EQ(c.o, mapper.get_period_y());
        std::set<std::uint32_t> seen;
        for (int y = 0; y < int(c.o); ++y)
            for (int x = 0; x < int(c.m); ++x)
                for (std::uint32_t frame = 0; frame < 2; ++frame) {
                    float rx = -1, ry = -1;
                    const Sample_context s = mapper.context_get(x, y, frame, &rx, &ry);
                    ASSERT_EQ(2u, s.dimension);
                    ASSERT_EQ(x, int(std::floor(rx))) << c.w << "x" << c.h << " " << x << "," << y;
                    ASSERT_EQ(y, int(std::floor(ry))) << c.w << "x" << c.h << " " << x << "," << y;
                    ASSERT_EQ(frame, s.index / (c.m * c.o));
                    seen.insert(s.index);
                }
        EXPECT_EQ(size_t(c.m) * c.o * 2, seen.size());
        // Pixels beyond the period repeat it, offset in the raster.
        float rx, ry, qx, qy;
        EXPECT_EQ(mapper.context_get(1, 1, 0, &rx, &ry).index,
                  mapper.context_get(1 + int(c.m), 1 + int(c.o), 0, &qx, &qy).index);
        EXPECT_FLOAT_EQ(rx + float(c.m), qx);
    }
}

} // namespace
} // namespace SAMP
} // namespace QV
