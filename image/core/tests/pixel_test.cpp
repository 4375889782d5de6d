/*
 * Pins down the pixel conversion rules to the byte. The tests call convert for one pixel, or
 * Pixel_segment_converter for a run, and compare the result with fixed bytes, with a round trip or
 * with each other. Destination buffers are filled with a marker beforehand, so bytes that were not
 * written show up. Rounding, clamping, grey weighting, shared exponents and refused type codes
 * each have their cases, and clear_tile is checked at the end.
 */
#include "image/core/image.h"
#include "image/core/pixel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace QV;
using namespace QV::IMAGE;

namespace {

// The types for which every ordered pair, including a type with itself, must convert. The pair
// test loops over this list twice.
const Type_code ALL[] = {ATTR::TYPE_INT8,  ATTR::TYPE_SCALAR, ATTR::TYPE_COLOR,
                         ATTR::TYPE_RGB,   ATTR::TYPE_RGBA,   ATTR::TYPE_RGBE,
                         ATTR::TYPE_RGB_16, ATTR::TYPE_RGBA_16, ATTR::TYPE_RGB_FP};

// Copies n floats as they lie in memory, four bytes each, so the tables can hold float input as
// plain bytes.
std::vector<unsigned char> bytes_of(const float* f, int n)
{
    std::vector<unsigned char> b(n * 4);
    std::memcpy(b.data(), f, n * 4);
    return b;
}

// Sizes the result for one pixel of the target type. The 0xAB fill stays visible if convert writes
// too little or nothing, which makes the comparison with the expected bytes fail.
std::vector<unsigned char> conv(Type_code from, Type_code to, const void* src)
{
    std::vector<unsigned char> out(ATTR::Type::sizeof_one(to), 0xAB);
    convert(from, to, src, out.data());
    return out;
}

} // namespace

// One conversion of a single pixel, with input and expected output as raw bytes so that one table
// can mix all types.
struct Byte_case {
    const char* name;
    Type_code from;
    std::vector<unsigned char> src;
    Type_code to;
    std::vector<unsigned char> expected;
};

TEST(PixelConvert, ExactByteResults)
{
    auto f4 = [](float a, float b, float c, float d) {
        float v[4] = {a, b, c, d};
        return bytes_of(v, 4);
    };
    auto f1 = [](float a) { return bytes_of(&a, 1); };
    // Keeps the host's byte order. Input and expected values are built the same way, so the table
    // does not depend on endianness.
    auto u16 = [](std::initializer_list<std::uint16_t> v) {
        std::vector<unsigned char> b(v.size() * 2);
        std::memcpy(b.data(), v.begin(), b.size());
        return b;
    };
    float nan = std::numeric_limits<float>::quiet_NaN();
    // Float to integer clamps, then truncates: 0.5 x 255 = 127.5 gives 127, and NaN ends up as
    // 255. Going from 16 to 8 bits rounds to the nearest instead: 32768 / 257 = 127.502 gives 128.
    // Grey from (0.2, 0.4, 0.6) is 0.3719, times 255 is 94.8, stored as 94.
    const Byte_case cases[] = {
        {"half to rgba truncates", ATTR::TYPE_COLOR, f4(0.5f, 0.5f, 0.5f, 0.5f), ATTR::TYPE_RGBA, {127, 127, 127, 127}},
        {"over and under range", ATTR::TYPE_COLOR, f4(1.0f, 1.5f, -0.2f, nan), ATTR::TYPE_RGBA, {255, 255, 0, 255}},
        {"colour grey", ATTR::TYPE_COLOR, f4(0.2f, 0.4f, 0.6f, 0.0f), ATTR::TYPE_INT8, {94}},
        {"white grey", ATTR::TYPE_COLOR, f4(1, 1, 1, 1), ATTR::TYPE_INT8, {255}},
        {"rgba grey", ATTR::TYPE_RGBA, {128, 128, 128, 9}, ATTR::TYPE_INT8, {128}},
        {"scalar negative", ATTR::TYPE_SCALAR, f1(-1.0f), ATTR::TYPE_RGBA, {0, 0, 0, 255}},
        {"scalar half", ATTR::TYPE_SCALAR, f1(0.5f), ATTR::TYPE_RGBA, {127, 127, 127, 255}},
        {"colour to rgba_16", ATTR::TYPE_COLOR, f4(0.5f, 1.0f, 0.5f, 1.0f), ATTR::TYPE_RGBA_16, u16({32767, 65535, 32767, 65535})},
        {"white widens to white", ATTR::TYPE_RGBA, {255, 255, 255, 255}, ATTR::TYPE_RGBA_16, u16({65535, 65535, 65535, 65535})},
        {"byte widens by 257", ATTR::TYPE_RGB, {1, 128, 0}, ATTR::TYPE_RGB_16, u16({257, 32896, 0})},
        {"16 narrows to nearest", ATTR::TYPE_RGBA_16, u16({65535, 32768, 257, 0}), ATTR::TYPE_RGBA, {255, 128, 1, 0}},
        {"rgb_16 gets alpha", ATTR::TYPE_RGB_16, u16({1, 2, 3}), ATTR::TYPE_RGBA_16, u16({1, 2, 3, 65535})},
        {"rgbe to rgba", ATTR::TYPE_RGBE, {128, 64, 32, 129}, ATTR::TYPE_RGBA, {255, 128, 64, 255}},
        {"colour to rgbe", ATTR::TYPE_COLOR, f4(1.0f, 0.5f, 0.25f, 7.0f), ATTR::TYPE_RGBE, {128, 64, 32, 129}},
        {"black rgbe", ATTR::TYPE_COLOR, f4(0, 0, 0, 1), ATTR::TYPE_RGBE, {0, 0, 0, 0}},
        {"negative channel rgbe", ATTR::TYPE_COLOR, f4(-1.0f, 2.0f, 0.1f, 1), ATTR::TYPE_RGBE, {0, 128, 6, 130}},
        {"huge rgbe", ATTR::TYPE_COLOR, f4(std::ldexp(1.0f, 127), 0, 0, 1), ATTR::TYPE_RGBE, {255, 255, 255, 255}},
        {"rgb to rgbe", ATTR::TYPE_RGB, {255, 128, 0}, ATTR::TYPE_RGBE, {128, 64, 0, 129}},
        {"int8 to rgb_16 (no direct rule)", ATTR::TYPE_INT8, {255}, ATTR::TYPE_RGB_16, u16({65535, 65535, 65535})},
        {"rgb_fp to int8 (no direct rule)", ATTR::TYPE_RGB_FP, bytes_of(std::vector<float>{1, 1, 1}.data(), 3), ATTR::TYPE_INT8, {255}},
    };
    // In the RGBE rows the largest channel sets the exponent. For (-1, 2, 0.1), 2 is 0.5 x 2^2, so
    // the exponent byte is 130 and the scale is 256 / 4 = 64: 2 gives 128, 0.1 gives 6 and the
    // negative becomes 0. The value 2^127 would need exponent byte 256, so all four bytes saturate
    // at 255.
    for (const Byte_case& c : cases)
        EXPECT_EQ(conv(c.from, c.to, c.src.data()), c.expected) << c.name;
}

TEST(PixelConvert, FloatResults)
{
    unsigned char v = 255;
    float s = 0;
    convert(ATTR::TYPE_INT8, ATTR::TYPE_SCALAR, &v, &s);
    EXPECT_EQ(s, 1.0f);

    float c[4];
    const unsigned char rgbe[4] = {128, 64, 32, 129};
    convert(ATTR::TYPE_RGBE, ATTR::TYPE_COLOR, rgbe, c);
    // Decoding takes the middle of each mantissa step: 128.5 / 128 = 1.00390625 and 64.5 / 128 =
    // 0.50390625. Alpha is set to 1 here.
    EXPECT_EQ(c[0], 1.00390625f);
    EXPECT_EQ(c[1], 0.50390625f);
    EXPECT_EQ(c[2], 0.25390625f);
    EXPECT_EQ(c[3], 1.0f);

    // An exponent byte of 0 means black, whatever the other three bytes hold, and no half step is
    // added.
    const unsigned char black[4] = {200, 100, 50, 0};
    convert(ATTR::TYPE_RGBE, ATTR::TYPE_COLOR, black, c);
    EXPECT_EQ(c[0] + c[1] + c[2], 0.0f);

    float grey[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    convert(ATTR::TYPE_COLOR, ATTR::TYPE_SCALAR, grey, &s);
    // The weighted sum is subject to float rounding, so it gets a small tolerance where the other
    // checks demand equality.
    EXPECT_NEAR(s, 0.3718996f, 1e-6);

    // Clamping belongs to integer targets; between float types a negative value passes through
    // unchanged.
    float neg = -1.0f;
    convert(ATTR::TYPE_SCALAR, ATTR::TYPE_COLOR, &neg, c);
    EXPECT_EQ(c[0], -1.0f);
    EXPECT_EQ(c[3], 1.0f);

    std::uint16_t full[3] = {65535, 65535, 65535};
    convert(ATTR::TYPE_RGB_16, ATTR::TYPE_COLOR, full, c);
    EXPECT_EQ(c[0], 1.0f);
}

TEST(PixelConvert, EveryByteSurvivesRoundTrips)
{
    // Float to byte truncates, so a value that came back even slightly below v would drop to v -
    // 1. Running through all 256 values rules that out for both the float path and the 16-bit
    // path.
    for (int v = 0; v < 256; ++v) {
        // The second channel runs downwards, so the channels usually differ and a swap would be
        // noticed.
        unsigned char rgb[3] = {static_cast<unsigned char>(v), static_cast<unsigned char>(255 - v), 7};
        float c[4];
        unsigned char back[3];
        convert(ATTR::TYPE_RGB, ATTR::TYPE_COLOR, rgb, c);
        convert(ATTR::TYPE_COLOR, ATTR::TYPE_RGB, c, back);
        EXPECT_EQ(0, std::memcmp(rgb, back, 3)) << v;
        unsigned char rgba[4] = {rgb[0], rgb[1], rgb[2], static_cast<unsigned char>(v)};
        std::uint16_t wide[4];
        unsigned char narrow[4];
        convert(ATTR::TYPE_RGBA, ATTR::TYPE_RGBA_16, rgba, wide);
        convert(ATTR::TYPE_RGBA_16, ATTR::TYPE_RGBA, wide, narrow);
        EXPECT_EQ(0, std::memcmp(rgba, narrow, 4)) << v;
    }
}

// Every pair writes the whole destination pixel, and the run converter agrees with the
// single-pixel form.
TEST(PixelConvert, EveryPairWritesAndAgreesWithRuns)
{
    float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (Type_code from : ALL) {
        std::vector<unsigned char> src(ATTR::Type::sizeof_one(from) * 3);
        // The source pixels are made by converting one known colour, so the input is valid in its
        // own type, whichever that is.
        for (int i = 0; i < 3; ++i)
            convert(ATTR::TYPE_COLOR, from, colour, src.data() + i * ATTR::Type::sizeof_one(from));
        for (Type_code to : ALL) {
            std::size_t n = ATTR::Type::sizeof_one(to);
            // The same conversion runs over two different fills. A byte that was left unwritten
            // would be 0x11 in one and 0xEE in the other, so equality proves the whole pixel was
            // written.
            std::vector<unsigned char> a(n, 0x11), b(n, 0xEE);
            convert(from, to, src.data(), a.data());
            convert(from, to, src.data(), b.data());
            EXPECT_EQ(a, b) << ATTR::Type::type_name(from) << " to " << ATTR::Type::type_name(to);
            float back[4] = {0, 0, 0, 0};
            convert(to, ATTR::TYPE_COLOR, a.data(), back);
            // INT8 and SCALAR keep a single grey value, so blue cannot be recovered once either
            // was involved. For the rest, the tolerance covers 8-bit loss: 0.75 is stored as 191,
            // which reads back as 0.749.
            if (to != ATTR::TYPE_INT8 && to != ATTR::TYPE_SCALAR && from != ATTR::TYPE_INT8 &&
                from != ATTR::TYPE_SCALAR) {
                EXPECT_NEAR(back[2], 0.75f, 0.02f) << ATTR::Type::type_name(from) << " to "
                                                   << ATTR::Type::type_name(to);
            }
        }
    }
    // Three RGBA pixels take 3 x 4 bytes, and three COLOR pixels take 3 x 16.
    std::vector<unsigned char> src(3 * 4), run(3 * 16), single(3 * 16);
    for (int i = 0; i < 12; ++i)
        src[i] = static_cast<unsigned char>(i * 20);
    Pixel_segment_converter<ATTR::TYPE_RGBA, ATTR::TYPE_COLOR>()(src.data(), run.data(), 3);
    for (int i = 0; i < 3; ++i)
        convert(ATTR::TYPE_RGBA, ATTR::TYPE_COLOR, src.data() + 4 * i, single.data() + 16 * i);
    EXPECT_EQ(run, single);
}

TEST(PixelConvert, CodesOutsideTheNineWriteNothing)
{
    unsigned char src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char dst[16];
    std::memset(dst, 0x5A, sizeof dst);
    // An unsupported code on either side must leave the destination alone, so the 0x5A fill has to
    // survive all three calls.
    convert(ATTR::TYPE_RGBEA, ATTR::TYPE_RGBA, src, dst);
    convert(ATTR::TYPE_RGBA, ATTR::TYPE_RGBEA, src, dst);
    convert(ATTR::TYPE_INT16, ATTR::TYPE_RGBA, src, dst);
    for (unsigned char b : dst)
        EXPECT_EQ(b, 0x5A);
    EXPECT_TRUE(is_valid_color_format(ATTR::TYPE_COLOR));
    EXPECT_FALSE(is_valid_color_format(ATTR::TYPE_ILLEGAL));
    EXPECT_FALSE(is_valid_color_format(ATTR::TYPE_RGBEA));
    EXPECT_FALSE(is_valid_color_format(ATTR::TYPE_SPECTRUM));
}

TEST(PixelConvert, ClearTileZeroesTheWholeTile)
{
    Image_tile rgba(64, 64, ATTR::TYPE_RGBA, nullptr);
    Image_tile colour(64, 64, ATTR::TYPE_COLOR, nullptr);
    // Filled with ones first, so zeros found later can only come from clear_tile.
    std::memset(rgba.get_data(), 0xFF, rgba.get_size());
    std::memset(colour.get_data(), 0xFF, colour.get_size());
    clear_tile(&rgba);
    clear_tile(&colour);
    // A tile is 64 x 64 pixels, at 4 bytes each for RGBA (16384) and 16 for COLOR (65536), so the
    // loops below reach the last byte in both.
    EXPECT_EQ(rgba.get_size(), 16384u);
    EXPECT_EQ(colour.get_size(), 65536u);
    const unsigned char* a = static_cast<const unsigned char*>(rgba.get_data());
    const unsigned char* b = static_cast<const unsigned char*>(colour.get_data());
    for (std::size_t i = 0; i < rgba.get_size(); ++i)
        ASSERT_EQ(a[i], 0);
    for (std::size_t i = 0; i < colour.get_size(); ++i)
        ASSERT_EQ(b[i], 0);
}
