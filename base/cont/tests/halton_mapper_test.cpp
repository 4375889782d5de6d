/*
 * Checks the sizes that Halton_mapper derives from a resolution, the lookup table it builds, and
 * the cache that shares mappers. The table is verified against an independent calculation: each
 * sample index of a tile is turned into a pixel by digit reversal, and the entry found for it must
 * give back the index divided by p2.
 */
#include "base/cont/halton_mapper.h"

#include <gtest/gtest.h>

using QV::SAMP::Halton_mapper;

TEST(Halton_mapper, construction_table)
{
    struct Case {
        uint32_t width, height;
        uint32_t p2, a, p3, b, m;
        uint64_t w;
        uint32_t tile, max_frame;
    };
    // The modulus w is p3 * m, with m = 3 when b is odd so that w is a power of 9: 243 * 3 = 729.
    // For 640x480 the tile stays smaller than the image.
    const Case cases[] = {
        {0, 0, 2, 1, 3, 1, 3, 9, 6, 581130732},
        {1, 1, 2, 1, 3, 1, 3, 9, 6, 581130732},
        {2, 2, 2, 1, 3, 1, 3, 9, 6, 581130732},
        {640, 480, 512, 9, 243, 5, 3, 729, 512 * 243, 28024},
        {10, 7, 16, 4, 9, 2, 1, 9, 144, 3486784401u / 144 - 1},
        {64, 64, 64, 6, 81, 4, 1, 81, 5184, 672604},
    };
    for (const Case& c : cases) {
        Halton_mapper h(c.width, c.height);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // A width below 2 is raised to 2, so the first three rows agree.
        EXPECT_EQ(h.get_width(), c.width < 2 ? 2u : c.width);
        EXPECT_EQ(h.get_p2(), c.p2);
        EXPECT_EQ(h.get_a(), c.a);
        EXPECT_EQ(h.get_p3(), c.p3);
        EXPECT_EQ(h.get_b(), c.b);
        EXPECT_EQ(h.get_base9_factor(), c.m);
        EXPECT_EQ(h.get_base9_modulus(), c.w);
        EXPECT_EQ(h.get_tile_size(), c.tile);
        EXPECT_EQ(h.get_max_frame(), c.max_frame);
        EXPECT_EQ(h.get_mask(), c.p2 - 1);
        EXPECT_EQ(h.get_p2_double(), static_cast<double>(c.p2));
        EXPECT_EQ(h.get_p3_double(), static_cast<double>(c.p3));
        EXPECT_GT(h.get_max_frame(), 16382u);
    }
}

namespace {

// Reverses the lowest digits of v in the given base. For v = 5, base 3 and 2 digits, r becomes 2,
// then 2 * 3 + 1 = 7.
uint32_t reverse_digits(uint32_t v, uint32_t base, uint32_t digits)
{
    uint32_t r = 0;
    for (uint32_t k = 0; k < digits; ++k) {
        r = r * base + v % base;
        v /= base;
    }
    return r;
}

} // namespace

TEST(Halton_mapper, table_holds_the_quotient_of_every_sample_inside_the_image)
{
    const std::pair<uint32_t, uint32_t> keys[] = {{10, 7}, {2, 2}, {64, 64}, {640, 480}, {5, 30}, {3, 1000}};
    for (const auto& key : keys) {
        Halton_mapper h(key.first, key.second);
        const uint32_t p2 = h.get_p2(), p3 = h.get_p3();
        uint32_t inside = 0;
        for (uint32_t i = 0; i < h.get_tile_size(); ++i) {
            // The point of sample i in the tile: both radical inverses, scaled.
            const uint32_t x = reverse_digits(i % p2, 2, h.get_a());
            const uint32_t y = reverse_digits(i % p3, 3, h.get_b());
            // The quotient q = i / p2 satisfies q * p2 = i % p3 - i % p2 modulo p3, so samples
            // with equal remainder difference share one entry. For 10x7 and i = 20 the index is 15
            // - 4 + 2 = 13, the pixel is (2, 6) and the entry is 1.
            const int32_t entry = h.get_table()[p2 - 1 - (i % p2) + (i % p3)];
            if (x < h.get_width() && y < h.get_height()) {
                ASSERT_EQ(entry, static_cast<int32_t>(i / p2))
                    << key.first << "x" << key.second << " i=" << i;
                ++inside;
            } else {
                // An outside sample may share its entry with an inside one, so -1 is not
                // guaranteed.
                ASSERT_TRUE(entry == -1 || entry == static_cast<int32_t>(i / p2));
            }
        }
        EXPECT_GT(inside, 0u);
    }
}

TEST(Halton_mapper, huge_resolution_still_shrinks_the_tile)
{
    Halton_mapper h(40000, 40000);
    EXPECT_GT(h.get_max_frame(), 16382u);
    EXPECT_LE(h.get_tile_size(), 3486784401u / 16384);
}

TEST(Halton_mapper_cache, builds_once_per_resolution)
{
    QV::SWRC::Halton_mapper_cache cache(1024);
    auto first = cache.get({640, 480});
    auto again = cache.get({640, 480});
    EXPECT_EQ(first.get(), again.get());
    // Width and height are not interchangeable in the key.
    EXPECT_NE(cache.get({480, 640}).get(), first.get());
    EXPECT_EQ(first->get_p2(), 512u);
}
