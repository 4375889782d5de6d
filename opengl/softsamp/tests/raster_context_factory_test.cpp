/*
 * Runs context_get over the whole 128 x 128 tile and at a few chosen pixels, checking the offsets,
 * the returned index and the period. Each test makes its own factory.
 */
#include "opengl/softsamp/raster_context_factory.h"

#include <gtest/gtest.h>

#include <set>

namespace QV {
namespace SAMP {
namespace {

TEST(Raster_context_factory, every_point_lies_in_its_own_pixel_of_the_tile)
{
    auto factory = Raster_context_factory::create();
    std::set<std::uint32_t> indices;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            for (unsigned sample = 0; sample < 3; ++sample) {
                // 9 lies outside the accepted range, so an offset left unwritten fails the checks
                // below.
                double dx = 9, dy = 9;
                const Sample_context c = factory->context_get(x, y, sample, &dx, &dy);
                ASSERT_GE(dx, -0.5) << x << "," << y << "," << sample;
                ASSERT_LT(dx, 0.5) << x << "," << y << "," << sample;
                ASSERT_GE(dy, -0.5) << x << "," << y << "," << sample;
                ASSERT_LT(dy, 0.5) << x << "," << y << "," << sample;
                EXPECT_EQ(1u, c.dimension);
                // Index bits 0 to 6 follow the column, bits 7 to 13 hold the row correction and
                // the sample number starts at bit 14, so a collision needs two rows of one column
                // and sample to share a correction.
                indices.insert(c.index);
            }
    // Distinct points everywhere: no pixel repeats another's or its own earlier sample.
    EXPECT_EQ(128u * 128u * 3u, indices.size());
}

TEST(Raster_context_factory, first_point_of_the_origin_and_the_period)
{
    auto factory = Raster_context_factory::create();
    double dx = 1, dy = 1;
    EXPECT_EQ(0u, factory->context_get(0, 0, 0, &dx, &dy).index);
    EXPECT_EQ(-0.5, dx);
    EXPECT_EQ(-0.5, dy);
    double ax, ay, bx, by;
    const Sample_context a = factory->context_get(5, 9, 2, &ax, &ay);
    // Both coordinates are masked with 127: 133 becomes 5 and 265 becomes 9.
    const Sample_context b = factory->context_get(5 + 128, 9 + 256, 2, &bx, &by);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(ax, bx);
    EXPECT_EQ(ay, by);
    // Null pointers are allowed.
    EXPECT_EQ(a.index, factory->context_get(5, 9, 2, nullptr, nullptr).index);
}

} // namespace
} // namespace SAMP
} // namespace QV
