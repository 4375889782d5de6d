/*
 * Checks that an Access_canvas moves rectangles of pixels to and from a tiled canvas without
 * losing or misplacing bytes. Counting_canvas serves real tiles from an Image and counts the
 * get_tile calls, so the tests can judge both the data and the number of fetches. Pixels go in
 * through write_rect, rest in the tiles and come back through read_rect, with row flips, padded
 * rows and type changes applied on the way. Refused type pairs are checked through the return
 * value and the captured log.
 */
#include "image/core/access_canvas.h"

#include "base/log/testing/log_capture.h"
#include "image/core/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace QV;
using namespace QV::IMAGE;

namespace {

// A canvas over an Image that counts tile fetches and unpins.
class Counting_canvas : public Canvas {
public:
    // Makes the tiles up front, stepping by the size the image settled on, because get_tile
    // returns null where no tile was created. The calls go straight to the image, so fetches is
    // still zero afterwards.
    Counting_canvas(Type_code type, int w, int h, int tile) : image(type, w, h, 0, 0, tile, tile, nullptr)
    {
        for (int y = 0; y < h; y += image.get_tile_size_y())
            for (int x = 0; x < w; x += image.get_tile_size_x())
                image.create_tile(x, y, 0);
    }
    int get_size_x() const override { return image.get_size_x(); }
    int get_size_y() const override { return image.get_size_y(); }
    int get_offset_x() const override { return 0; }
    int get_offset_y() const override { return 0; }
    int get_tile_size_x() const override { return image.get_tile_size_x(); }
    int get_tile_size_y() const override { return image.get_tile_size_y(); }
    int get_tiles_x() const override { return image.get_tiles_x(); }
    int get_tiles_y() const override { return image.get_tiles_y(); }
    int get_number_of_layers() const override { return 1; }
    Tile* get_tile(int x, int y, int layer) const override
    {
        ++fetches;
        return image.get_tile(x, y, layer);
    }
    void get_format(Type_code* type, int* components, int layer) const override
    {
        image.get_format(type, components, layer);
    }
    Image image;
    // Mutable because get_tile is const but has to count.
    mutable int fetches = 0;
};

} // namespace

TEST(AccessCanvas, WritesAndReadsAcrossTilesWithFlipAndStride)
{
    // Columns 60 to 69 straddle the tile border at x = 64, four pixels on the left and six on the
    // right. The 130 rows reach into three tile rows (64 + 64 + 2), hence 2 x 3 = 6 fetches.
    Counting_canvas canvas(ATTR::TYPE_RGBA, 128, 192, 64);
    Access_canvas access(&canvas);
    std::vector<unsigned char> in(10 * 130 * 4);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>(i * 31);
    ASSERT_TRUE(access.write_rect(in.data(), false, ATTR::TYPE_RGBA, 60, 0, 10, 130, 0, 0));
    // Two segments per row over three tile rows: each tile fetched once per tile row.
    EXPECT_EQ(canvas.fetches, 6);
    std::vector<unsigned char> out(in.size(), 0);
    ASSERT_TRUE(access.read_rect(out.data(), false, ATTR::TYPE_RGBA, 60, 0, 10, 130, 0, 0));
    EXPECT_EQ(in, out);

    std::vector<unsigned char> flipped(2 * 10 * 4);
    // The flip reverses the order of rows, not of pixels within a row. A row is 10 x 4 = 40 bytes,
    // so the first 40 bytes out equal the second row written.
    ASSERT_TRUE(access.read_rect(flipped.data(), true, ATTR::TYPE_RGBA, 60, 0, 10, 2, 0, 0));
    EXPECT_EQ(0, std::memcmp(flipped.data(), in.data() + 40, 40));
    EXPECT_EQ(0, std::memcmp(flipped.data() + 40, in.data(), 40));

    std::vector<unsigned char> strided(16 * 2 * 4, 0xCC);
    // The 16 is a row length in pixels, so the second row starts at byte 64. Bytes 40 to 63 are
    // padding and must keep their 0xCC fill.
    ASSERT_TRUE(access.read_rect(strided.data(), false, ATTR::TYPE_RGBA, 60, 0, 10, 2, 16, 0));
    EXPECT_EQ(0, std::memcmp(strided.data(), in.data(), 40));
    EXPECT_EQ(strided[40], 0xCC);
    EXPECT_EQ(strided[63], 0xCC);
    EXPECT_EQ(0, std::memcmp(strided.data() + 64, in.data() + 40, 40));

    canvas.fetches = 0;
    // A rectangle of zero width succeeds without touching a tile.
    EXPECT_TRUE(access.read_rect(out.data(), false, ATTR::TYPE_RGBA, 0, 0, 0, 5, 0, 0));
    EXPECT_EQ(canvas.fetches, 0);
}

TEST(AccessCanvas, ConvertsOnTheWay)
{
    Counting_canvas canvas(ATTR::TYPE_RGB, 4, 4, 64);
    Access_canvas access(&canvas);
    std::vector<unsigned char> rgb(16 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(i * 5);
    ASSERT_TRUE(access.write_rect(rgb.data(), false, ATTR::TYPE_RGB, 0, 0, 4, 4, 0, 0));
    std::vector<unsigned char> rgba(16 * 4);
    ASSERT_TRUE(access.read_rect(rgba.data(), false, ATTR::TYPE_RGBA, 0, 0, 4, 4, 0, 0));
    for (int p = 0; p < 16; ++p) {
        EXPECT_EQ(rgba[p * 4], rgb[p * 3]);
        EXPECT_EQ(rgba[p * 4 + 2], rgb[p * 3 + 2]);
        // RGB has no alpha to copy, so the conversion supplies an opaque one.
        EXPECT_EQ(rgba[p * 4 + 3], 255);
    }
    // A pair without a direct rule still fills the buffer.
    std::vector<unsigned char> wide(16 * 6, 0);
    ASSERT_TRUE(access.read_rect(wide.data(), false, ATTR::TYPE_RGB_16, 0, 0, 4, 4, 0, 0));
    std::uint16_t first;
    std::memcpy(&first, wide.data() + 3 * 2, 2);
    // Sample 3 is the red of the second pixel: 3 x 5 = 15 widens to 15 x 257 = 3855.
    EXPECT_EQ(first, rgb[3] * 257);
}

TEST(AccessCanvas, RefusesTypesOutsideTheNine)
{
    LOG::TESTING::Log_capture log(0xFFF);
    Counting_canvas canvas(ATTR::TYPE_RGBEA, 4, 4, 64);
    Access_canvas access(&canvas);
    std::vector<unsigned char> buffer(16 * 5, 9);
    EXPECT_FALSE(access.read_rect(buffer.data(), false, ATTR::TYPE_RGBA, 0, 0, 4, 4, 0, 0));
    EXPECT_TRUE(log.has("Conversion from type rgbea to rgba is not supported."));
    // A refused read leaves the caller's buffer as it was.
    EXPECT_EQ(buffer[0], 9);
    // Equal types on both sides need no conversion, so even this type is accepted.
    EXPECT_TRUE(access.read_rect(buffer.data(), false, ATTR::TYPE_RGBEA, 0, 0, 4, 4, 0, 0));

    Counting_canvas rgba(ATTR::TYPE_RGBA, 4, 4, 64);
    Access_canvas to_rgba(&rgba);
    log.clear();
    EXPECT_FALSE(to_rgba.write_rect(buffer.data(), false, ATTR::TYPE_RGBEA, 0, 0, 4, 4, 0, 0));
    EXPECT_TRUE(log.has("Conversion from type rgbea to rgba is not supported."));
    log.clear();
    EXPECT_FALSE(to_rgba.read_rect(buffer.data(), false, ATTR::TYPE_RGBEA, 0, 0, 4, 4, 0, 0));
    EXPECT_TRUE(log.has("Conversion from type rgba to rgbea is not supported."));
}
