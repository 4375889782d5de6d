// The shared-exponent colours of tile results and the contrast marks of the antialiasing pass.
#include "raytrace/swrc/swrc_tile_passes.h"
#include "raytrace/swrc/swrc_progressive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace QV::SWRC;

// Decoding adds half a step to each stored byte. For 1, 0.5, 0.25 the exponent byte 129 makes a
// step 2/256, so byte 128 comes back as 128.5/128 = 1.00390625. A negative component is stored as
// 0 and returns as half a step, but an exponent byte of 0 gives exact black.
TEST(Rgbe, encodes_and_decodes_the_table)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in[3];
        unsigned char bytes[4];
        float out[3];
    } cases[] = {
        {{1.0f, 0.5f, 0.25f}, {128, 64, 32, 129}, {1.00390625f, 0.50390625f, 0.25390625f}},
        {{0.0f, 0.0f, 0.0f}, {0, 0, 0, 0}, {0, 0, 0}},
        {{2e-39f, 1e-39f, 0.0f}, {0, 0, 0, 0}, {0, 0, 0}},
        {{-1.0f, 0.5f, 0.0f}, {0, 128, 0, 128}, {0.5f / 256.0f, 0.501953125f, 0.5f / 256.0f}},
        {{inf, 0.0f, 0.0f}, {255, 255, 255, 255}, {0, 0, 0}},
        {{3.0f, 0.0f, 0.0f}, {192, 0, 0, 130}, {3.0078125f, 0.0078125f, 0.0078125f}},
    };
    for (const auto& c : cases) {
        unsigned char b[4];
        to_rgbe(c.in, b);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(int(b[k]), int(c.bytes[k])) << c.in[0] << " byte " << k;
        // Infinity saturates all four bytes; its decoded value goes unchecked, so the zeros in its
        // out column state no expectation.
        if (c.bytes[3] == 255)
            continue;
        float out[3];
        rgbe_colour(rgbe_word(c.in), out);
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(out[k], c.bytes[3] == 0 ? 0.0f : c.out[k]) << c.in[0] << " component " << k;
    }
    // On a stream red is the least significant byte.
    const float colour[3] = {1.0f, 0.5f, 0.25f};
    // Bytes 128, 64, 32, 129 are 0x80, 0x40, 0x20, 0x81, so the exponent is the top byte.
    EXPECT_EQ(rgbe_word(colour), 0x81204080u);
}

// The largest component's byte lies in 128..255, so one step is at most v / 128. The smaller
// component shares the exponent and therefore the same absolute bound.
TEST(Rgbe, keeps_eight_bits_relative_to_the_largest_component)
{
    for (float v : {1e-30f, 0.001f, 0.7f, 1.0f, 13.0f, 1e20f})
        for (float share : {1.0f, 0.5f, 0.1f}) {
            const float in[3] = {v, v * share, 0.0f};
            float out[3];
            rgbe_colour(rgbe_word(in), out);
            for (int k = 0; k < 2; ++k)
                EXPECT_NEAR(out[k], in[k], v / 128.0f) << v << " " << share;
        }
}

// Only the upper end saturates: 306, infinity and NaN give 255, while -3 wraps modulo 256 to 253.
TEST(Alpha_byte, truncates_and_saturates)
{
    const struct {
        float in;
        int out;
    } cases[] = {{0.0f, 0}, {254.9f, 254}, {255.0f, 255}, {1.2f * 255.0f, 255}, {300.0f, 255},
                 {std::numeric_limits<float>::infinity(), 255}, {std::nanf(""), 255}, {-3.0f, 253}};
    for (const auto& c : cases)
        EXPECT_EQ(int(alpha_byte(c.in)), c.out) << c.in;
}

// A 20 x 12 image of four floats per pixel, white right of column edge.
std::vector<float> image(int width, int height, int edge)
{
    std::vector<float> out(size_t(width * height * 4), 0.0f);
    // An edge equal to width leaves the image black, which the flat case uses.
    for (int y = 0; y < height; ++y)
        for (int x = edge; x < width; ++x)
            for (int k = 0; k < 4; ++k)
                out[size_t((y * width + x) * 4 + k)] = 1.0f;
    return out;
}

std::vector<unsigned char> marks_of(const std::vector<float>& colours, int width, int height, float contrast)
{
    std::vector<unsigned char> marks(size_t(width * height), 0);
    // Both calls get the whole image as support, so neighbourhoods can reach across the seam at
    // width / 2, and both add to the same marks.
    const Pixel_box support = make_box(0, 0, width, height);
    // Two tiles that meet in the middle mark what one box over the whole image marks.
    mark_contrast(colours.data(), std::uint64_t(width), support, make_box(0, 0, width / 2, height), contrast, &marks);
    mark_contrast(colours.data(), std::uint64_t(width), support, make_box(width / 2, 0, width, height), contrast, &marks);
    return marks;
}

TEST(Contrast_marks, a_flat_image_marks_only_the_two_outer_rings)
{
    const int w = 20, h = 12;
    const std::vector<unsigned char> marks = marks_of(image(w, h, w), w, h, 0.1f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // These are the pixels whose neighbourhood of two to each side leaves the support;
            // they are marked although no colours differ.
            const bool ring = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            EXPECT_EQ(marks[size_t(y * w + x)] != 0, ring) << x << " " << y;
        }
}

TEST(Contrast_marks, a_hard_edge_marks_the_pixels_within_two_of_it)
{
    const int w = 20, h = 12, edge = 9;
    // The step from black to white is 1: a difference equal to the threshold still marks, one
    // below it does not.
    const struct {
        float contrast;
        bool marks_edge;
    } cases[] = {{0.5f, true}, {1.0f, true}, {1.01f, false}};
    for (const auto& c : cases) {
        const std::vector<unsigned char> marks = marks_of(image(w, h, edge), w, h, c.contrast);
        // The two outer rings are marked at any contrast, so they are left out.
        for (int y = 2; y < h - 2; ++y)
            for (int x = 2; x < w - 2; ++x) {
                // The neighbourhood of x holds columns x - 2 .. x + 2; it straddles the edge
                // when it holds both column edge - 1 and column edge.
                const bool near = x - 2 <= edge - 1 && x + 2 >= edge;
                EXPECT_EQ(marks[size_t(y * w + x)] != 0, near && c.marks_edge)
                    << x << " " << y << " contrast " << c.contrast;
            }
    }
}

} // namespace

namespace {

// The tile size counts pixels: 256 gives an edge of 16, which a block of 3 raises to 18, and 100
// with a block of 8 goes from 10 up to 16. Large sizes stop at the greatest multiple within 256,
// which is 255 for a block of 3.
TEST(Progressive_tile_edge, is_a_multiple_of_the_block_that_fits_byte_offsets)
{
    const struct {
        std::int32_t tile_size;
        std::uint32_t block;
        std::int32_t edge;
    } cases[] = {{256, 4, 16}, {256, 3, 18}, {256, 1, 16}, {100, 8, 16}, {0, 1, 16},
                 {1000000, 8, 256}, {1000000, 3, 255}, {2147483647, 128, 256}, {1, 5, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(progressive_tile_edge(c.tile_size, c.block), c.edge) << c.tile_size << " " << c.block;
}

} // namespace
