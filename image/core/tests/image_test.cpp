/*
 * Exercises Image and Image_tile directly: how a picture is cut into tiles, how tiles are created
 * and looked up, how single pixels are encoded, and what a copy shares with its source. Tiles are
 * addressed by any pixel they cover and exist only once create_tile has been called. The pixel
 * checks compare raw tile bytes, so they pin down the stored form as well as the values read back.
 */
#include "image/core/image.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace QV;
using namespace QV::IMAGE;

TEST(Image, GridFromSizesAndTileRequest)
{
    // The expected grid rounds up, so 100 pixels at 64 per tile need 2 tiles, and 129 need 3. A
    // request larger than the image is cut down to it, as with height 50. An empty image has tile
    // size 0 but still reports a 1 x 1 grid.
    struct Case {
        int sx, sy, tx, ty;
        int tile_x, tile_y, tiles_x, tiles_y;
    } cases[] = {
        {100, 50, 64, 64, 64, 50, 2, 1},
        {64, 64, 64, 64, 64, 64, 1, 1},
        {0, 0, 64, 64, 0, 0, 1, 1},
        {5, 3, 1, 1, 1, 1, 5, 3},
        {129, 1, 64, 64, 64, 1, 3, 1},
    };
    for (const Case& c : cases) {
        Image image(ATTR::TYPE_RGBA, c.sx, c.sy, 0, 0, c.tx, c.ty, nullptr);
        EXPECT_EQ(image.get_tile_size_x(), c.tile_x) << c.sx;
        EXPECT_EQ(image.get_tile_size_y(), c.tile_y) << c.sx;
        EXPECT_EQ(image.get_tiles_x(), c.tiles_x) << c.sx;
        EXPECT_EQ(image.get_tiles_y(), c.tiles_y) << c.sx;
    }
}

TEST(Image, TilesAppearWhereCreatedAndOutsideIsNull)
{
    Image image(ATTR::TYPE_RGBA, 100, 50, 0, 0, 64, 64, nullptr);
    EXPECT_EQ(image.get_tile(99, 49, 0), nullptr);
    Image_tile* tile = image.create_tile(99, 49, 3);
    ASSERT_NE(tile, nullptr);
    // Lookup finds the tile although it was created for layer 3 and is asked for with layer 0.
    // Pixel (99, 49) falls in the second column, whose origin is x = 64.
    EXPECT_EQ(image.get_tile(99, 49, 0), tile);
    EXPECT_EQ(image.get_tile(64, 0, 0), tile);
    EXPECT_EQ(image.get_tile(63, 0, 0), nullptr);
    EXPECT_EQ(tile->get_origin_x(), 64);
    EXPECT_EQ(tile->get_origin_y(), 0);
    EXPECT_EQ(tile->get_layer(), 3);
    EXPECT_FALSE(tile->is_loaded());
    EXPECT_EQ(image.get_tile(100, 0, 0), nullptr);
    EXPECT_EQ(image.get_tile(-1, 0, 0), nullptr);
    EXPECT_EQ(image.create_tile(100, 0, 0), nullptr);
    EXPECT_EQ(image.create_tile(0, -1, 0), nullptr);

    Image empty(ATTR::TYPE_RGBA, 0, 0, 0, 0, 64, 64, nullptr);
    // The grid count of an empty image is 1, yet no pixel lies inside it, so nothing can be
    // created.
    EXPECT_EQ(empty.create_tile(0, 0, 0), nullptr);
    EXPECT_EQ(empty.get_tile(0, 0, 0), nullptr);
}

TEST(Image, SinglePixelsPerType)
{
    // Values are clamped to 0..1, scaled by 255 and truncated: 0.999 gives 254.7, stored as 254.
    // Pure red as INT8 is 0.27 x 255 = 68.85, stored as 68. For RGBE, 1 is 0.5 x 2^1, so the
    // mantissa is 128 and the exponent byte 128 + 1 = 129.
    struct Case {
        Type_code type;
        float in[4];
        unsigned char stored[8];
        int bytes;
    } cases[] = {
        {ATTR::TYPE_INT8, {1, 0, 0, 0}, {68}, 1},
        {ATTR::TYPE_INT8, {1, 1, 1, 1}, {255}, 1},
        {ATTR::TYPE_RGBA, {1.5f, -0.2f, 0.999f, 1}, {255, 0, 254, 255}, 4},
        {ATTR::TYPE_RGBE, {1, 0, 1, 0}, {128, 0, 128, 129}, 4},
        {ATTR::TYPE_RGBE, {0, 0, 0, 0}, {0, 0, 0, 0}, 4},
    };
    for (const Case& c : cases) {
        Image_tile tile(2, 2, c.type, nullptr);
        tile.set_pixel(1, 1, c.in);
        // Pixel (1, 1) of a tile two wide has index 1 x 2 + 1 = 3.
        const unsigned char* p = static_cast<const unsigned char*>(tile.get_data()) + 3 * c.bytes;
        EXPECT_EQ(0, std::memcmp(p, c.stored, c.bytes)) << ATTR::Type::type_name(c.type);
    }
    Image_tile scalar(1, 1, ATTR::TYPE_SCALAR, nullptr);
    float red[4] = {1, 0, 0, 0};
    scalar.set_pixel(0, 0, red);
    float v;
    std::memcpy(&v, scalar.get_data(), 4);
    EXPECT_FLOAT_EQ(v, 0.27f);

    Image_tile rgbe(1, 1, ATTR::TYPE_RGBE, nullptr);
    unsigned char bytes[4] = {128, 0, 128, 129};
    std::memcpy(rgbe.get_data(), bytes, 4);
    float c[4] = {0, 0, 0, 0.5f};
    rgbe.get_pixel(0, 0, c);
    // Decoding adds half a step to the mantissa: 128.5 / 256 x 2 = 1.00390625. Even a zero
    // mantissa gives 0.00390625 here.
    EXPECT_EQ(c[0], 1.00390625f);
    EXPECT_EQ(c[1], 0.00390625f);
    EXPECT_EQ(c[2], 1.00390625f);
    // RGBE stores no alpha, so get_pixel leaves the caller's fourth value alone.
    EXPECT_EQ(c[3], 0.5f);

    Image_tile rgb(1, 1, ATTR::TYPE_RGB, nullptr);
    float w[4] = {1, 1, 1, 1};
    rgb.set_pixel(0, 0, w);
    float out[4] = {0, 0, 0, 0.25f};
    rgb.get_pixel(0, 0, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[3], 0.25f);
}

TEST(Image, CopiesAreDeepAndReplacedTilesLiveOnlyWhileShared)
{
    Image image(ATTR::TYPE_RGBA, 128, 64, 0, 0, 64, 64, nullptr);
    Image_tile* tile = image.create_tile(70, 10, 2);
    std::memset(tile->get_data(), 7, tile->get_size());
    tile->set_loaded();
    Image copy(image);
    Image_tile* copied = copy.get_image_tile(70, 10);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, tile);
    EXPECT_TRUE(copied->is_loaded());
    EXPECT_EQ(copied->get_origin_x(), 64);
    EXPECT_EQ(copied->get_layer(), 2);
    // Tiles missing in the source stay missing in the copy.
    EXPECT_EQ(copy.get_tile(0, 0, 0), nullptr);
    float black[4] = {0, 0, 0, 0};
    copied->set_pixel(0, 0, black);
    EXPECT_EQ(static_cast<unsigned char*>(tile->get_data())[0], 7);

    // Creating over an existing tile puts a fresh, unloaded one in its place, so the old pointer
    // is not used past this point.
    Image_tile* replacement = image.create_tile(70, 10, 0);
    EXPECT_NE(replacement, nullptr);
    EXPECT_EQ(image.get_tile(64, 0, 0), replacement);
    EXPECT_FALSE(replacement->is_loaded());
}
