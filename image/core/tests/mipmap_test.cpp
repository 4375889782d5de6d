/*
 * Tests how a Mipmap builds its levels and fills them with tiles on demand. Create_level sets up
 * the images of a level, one for each layer, without any tiles; create_tile and get_pixel_3d then
 * make tiles when a valid position is asked for. Each Miplevel keeps a flushed flag and a count of
 * flushable bytes, which creating tiles changes. The last test moves whole contents between
 * mipmaps, once by copying and once by taking over.
 */
#include "image/core/mipmap.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace QV;
using namespace QV::IMAGE;

TEST(Mipmap, CreateLevelSizesAndTiles)
{
    Mipmap mipmap(ATTR::TYPE_RGBA, false);
    EXPECT_EQ(mipmap.get_bytes_per_pixel(), 4);
    // Tile sizes of 0 select 64, so 256 x 128 becomes a grid of 4 x 2.
    ASSERT_TRUE(mipmap.create_level(ATTR::TYPE_RGBA, 256, 128, 1, 0, 0, 0, false));
    Miplevel* level = mipmap.get_miplevel(0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->get_image(0)->get_tile_size_x(), 64);
    EXPECT_EQ(level->get_image(0)->get_tiles_x(), 4);
    EXPECT_EQ(level->get_image(0)->get_tiles_y(), 2);

    Mipmap narrow(ATTR::TYPE_RGBA, false);
    narrow.create_level(ATTR::TYPE_RGBA, 256, 128, 1, 0, 32, 0, false);
    EXPECT_EQ(narrow.get_miplevel(0)->get_image(0)->get_tile_size_y(), 32);

    Mipmap three(ATTR::TYPE_RGBA, false);
    // Asking for level 2 first also brings levels 0 and 1 into being, hence a count of 3. The
    // given size of 16 belongs to level 2 itself. Level 20 is refused, and asking for a level out
    // of range yields null.
    three.create_level(ATTR::TYPE_RGBA, 16, 16, 1, 2, 0, 0, false);
    EXPECT_EQ(three.get_level_count(), 3u);
    EXPECT_NE(three.get_miplevel(1), nullptr);
    EXPECT_EQ(three.get_miplevel(2)->get_resolution_x(), 16u);
    EXPECT_FALSE(three.create_level(ATTR::TYPE_RGBA, 16, 16, 1, 20, 0, 0, false));
    EXPECT_EQ(three.get_miplevel(25), nullptr);
}

TEST(Mipmap, MissingTileIsMadeInEveryLayer)
{
    Mipmap cube(ATTR::TYPE_RGBA, false);
    cube.set_cubemap(true);
    cube.create_level(ATTR::TYPE_RGBA, 128, 128, 6, 0, 64, 64, false);
    // The request names face 3 only, but the same tile position is filled in all six faces, each
    // tile carrying its own face number.
    Tile* tile = cube.create_tile(70, 5, 3, 0, false);
    ASSERT_NE(tile, nullptr);
    Miplevel* level = cube.get_miplevel(0);
    for (unsigned face = 0; face < 6; ++face) {
        Image_tile* t = level->get_image(face)->get_image_tile(70, 5);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->get_layer(), static_cast<int>(face));
    }
    // One RGBA tile is 64 x 64 x 4 = 16384 bytes, so six add up to 98304.
    EXPECT_EQ(level->get_flushable_size(), 6u * 64 * 64 * 4);
    // A second request returns the existing tile and must not count its bytes again.
    EXPECT_EQ(cube.create_tile(70, 5, 3, 0, false), tile);
    EXPECT_EQ(level->get_flushable_size(), 6u * 64 * 64 * 4);

    Mipmap layered(ATTR::TYPE_RGBA, false);
    layered.create_level(ATTR::TYPE_RGBA, 64, 64, 3, 1, 64, 64, false);
    layered.get_miplevel(0)->set_is_flushed(true);
    layered.get_miplevel(1)->set_is_flushed(true);
    // Creating a tile in level 1 keeps that level's flushed flag but still adds its bytes, 3 x
    // 16384 = 49152. In level 0 the same step clears the flag.
    layered.create_tile(0, 0, 1, 1, false);
    EXPECT_TRUE(layered.get_miplevel(1)->get_is_flushed());
    EXPECT_EQ(layered.get_miplevel(1)->get_flushable_size(), 3u * 64 * 64 * 4);
    layered.create_tile(0, 0, 0, 0, false);
    EXPECT_FALSE(layered.get_miplevel(0)->get_is_flushed());
}

TEST(Mipmap, FlippedLevelsReverseTileRows)
{
    Mipmap mipmap(ATTR::TYPE_RGBA, false);
    mipmap.create_level(ATTR::TYPE_RGBA, 64, 128, 1, 0, 64, 64, true);
    Image* image = mipmap.get_miplevel(0)->get_image(0);
    // Only the order of tile rows is reversed: y = 0 maps to the tile that holds image row 127,
    // yet points at the start of its data. Rows inside a tile keep their order.
    unsigned char* bottom = mipmap.get_pixel_3d(0, 0, 0, 0, nullptr);
    EXPECT_EQ(bottom, static_cast<unsigned char*>(image->get_tile(0, 127, 0)->get_data()));
    unsigned char* upper = mipmap.get_pixel_3d(0, 64, 0, 0, nullptr);
    EXPECT_EQ(upper, static_cast<unsigned char*>(image->get_tile(0, 0, 0)->get_data()));
    // Row 65 is row 1 within its tile, so the offset is (64 + 1) x 4 = 260 bytes.
    EXPECT_EQ(mipmap.get_pixel_3d(1, 65, 0, 0, nullptr), upper + (64 + 1) * 4);
}

TEST(Mipmap, InvalidRequestsCreateNothing)
{
    Mipmap mipmap(ATTR::TYPE_RGBA, false);
    // There is no level yet, so there is nowhere to put a tile.
    EXPECT_EQ(mipmap.create_tile(0, 0, 0, 0, true), nullptr);
    mipmap.create_level(ATTR::TYPE_RGBA, 64, 64, 1, 0, 64, 64, false);
    EXPECT_EQ(mipmap.get_pixel_3d(0, 64, 0, 0, nullptr), nullptr);
    EXPECT_EQ(mipmap.get_pixel_3d(0, 0, 0, 1, nullptr), nullptr);
    EXPECT_EQ(mipmap.get_pixel_3d(0, 0, 1, 0, nullptr), nullptr);
    // The position is valid, but the refused requests above must not have made a tile there as a
    // side effect.
    EXPECT_EQ(mipmap.get_miplevel(0)->get_image(0)->get_tile(0, 0, 0), nullptr);
    Tile* cleared = mipmap.create_tile(0, 0, 0, 0, true);
    ASSERT_NE(cleared, nullptr);
    for (int i = 0; i < 64 * 64 * 4; ++i)
        ASSERT_EQ(static_cast<unsigned char*>(cleared->get_data())[i], 0);
}

TEST(Mipmap, FlushKeepsTiles)
{
    LOG::TESTING::Log_capture log(0xFFF);
    Mipmap mipmap(ATTR::TYPE_RGBA, false);
    mipmap.create_level(ATTR::TYPE_RGBA, 64, 64, 1, 0, 64, 64, false);
    mipmap.create_tile(0, 0, 0, 0, false);
    Miplevel* level = mipmap.get_miplevel(0);
    // Flushing frees nothing and reports 0 bytes, but it resets the flushable count while the tile
    // stays in place.
    EXPECT_EQ(level->flush(), 0u);
    EXPECT_EQ(level->get_flushable_size(), 0u);
    EXPECT_NE(level->get_image(0)->get_tile(0, 0, 0), nullptr);
    EXPECT_TRUE(log.contains("flushed 0 bytes from miplevel"));
}

TEST(Mipmap, TakeoverAndCopy)
{
    Mipmap source(ATTR::TYPE_RGB, true);
    source.set_filename("a.png");
    source.set_image_plugin_id(7);
    source.create_level(ATTR::TYPE_RGB, 32, 32, 1, 1, 0, 0, false);
    // The 32 x 32 level is a single tile, so pixel (3, 3) brings in the tile whose first byte is
    // pixel (0, 0).
    Tile* tile = source.create_tile(3, 3, 0, 0, true);
    static_cast<unsigned char*>(tile->get_data())[0] = 42;

    Mipmap copy(ATTR::TYPE_RGBA, false);
    copy.copy_content(source);
    EXPECT_STREQ(copy.get_filename(), "a.png");
    EXPECT_EQ(copy.get_level_count(), 2u);
    EXPECT_EQ(copy.get_image_plugin_id(), 7);
    EXPECT_EQ(copy.get_pixel_3d(0, 0, 0, 0, nullptr)[0], 42);
    // Equal content at different addresses shows that the copy owns its own pixels.
    EXPECT_NE(copy.get_pixel_3d(0, 0, 0, 0, nullptr), source.get_pixel_3d(0, 0, 0, 0, nullptr));

    Mipmap target(ATTR::TYPE_RGBA, false);
    // Fetched before the takeover, because source has no levels afterwards. Target must end up
    // with this very image, not a duplicate.
    Image* image = source.get_miplevel(0)->get_image(0);
    target.takeover_content(source);
    EXPECT_EQ(source.get_level_count(), 0u);
    EXPECT_EQ(source.get_filename(), nullptr);
    EXPECT_EQ(target.get_level_count(), 2u);
    EXPECT_EQ(target.get_miplevel(0)->get_image(0), image);
    // Target was built as RGBA, so its type is replaced along with its content.
    EXPECT_EQ(target.get_type_code(), ATTR::TYPE_RGB);
}
