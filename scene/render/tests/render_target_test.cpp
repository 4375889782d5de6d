/*
 * Checks what canvases three kinds of render target hand out and what clear() leaves in them. The
 * usual path is that fill() writes grey into the tiles, clear() runs and all_zero() reads the
 * pixels back through the canvas, so one stale channel in one tile fails the test. The tile of a
 * memory target is also followed beyond the life of its target, to pin down who deletes it.
 */
#include "scene/render/render_target.h"

#include "image/core/image.h"
#include "image/core/mipmap.h"
#include "scene/element/dbframe.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace QV;
using RENDER::Image_render_target;
using RENDER::Memory_render_target;
using RENDER::Multi_canvas_render_target;

// No channel is zero, so a channel that clear() misses still differs from what all_zero() accepts.
const float GREY[4] = {0.5f, 0.5f, 0.5f, 1.0f};

void fill(IMAGE::Tile* tile)
{
    for (int y = 0; y < tile->get_tilesize_y(); ++y)
        for (int x = 0; x < tile->get_tilesize_x(); ++x)
            tile->set_pixel(x, y, GREY);
}

// Every pixel of every tile of the canvas is zero in all four channels.
bool all_zero(const IMAGE::Canvas& canvas)
{
    for (int row = 0; row < canvas.get_tiles_y(); ++row)
        for (int column = 0; column < canvas.get_tiles_x(); ++column) {
            // get_tile() takes pixel coordinates, not tile indices: column 1 of a canvas with 64
            // pixel tiles is asked for as x = 64.
            IMAGE::Tile* tile = canvas.get_tile(column * canvas.get_tile_size_x(),
                                                row * canvas.get_tile_size_y(), 0);
            // A missing tile counts as a failure, so a true result also says that every tile
            // exists.
            if (!tile)
                return false;
            for (int y = 0; y < tile->get_tilesize_y(); ++y)
                for (int x = 0; x < tile->get_tilesize_x(); ++x) {
                    float p[4];
                    tile->get_pixel(x, y, p);
                    if (p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 0)
                        return false;
                }
        }
    return true;
}

TEST(Render_target, memory_target_is_one_canvas_of_one_tile)
{
    Memory_render_target target(32, 16, ATTR::TYPE_RGBA);
    ASSERT_EQ(target.get_canvas_count(), 1);
    EXPECT_STREQ(target.get_canvas_name(0), "result");
    IMAGE::Canvas* canvas = target.get_canvas(0);
    // The target is its own canvas. The cast gives the address of the Canvas base, which is what
    // get_canvas() has to return.
    ASSERT_EQ(canvas, static_cast<IMAGE::Canvas*>(&target));
    EXPECT_EQ(canvas->get_size_x(), 32);
    EXPECT_EQ(canvas->get_size_y(), 16);
    EXPECT_EQ(canvas->get_tile_size_x(), 32);
    EXPECT_EQ(canvas->get_tile_size_y(), 16);
    EXPECT_EQ(canvas->get_tiles_x(), 1);
    EXPECT_EQ(canvas->get_tiles_y(), 1);
    EXPECT_EQ(canvas->get_number_of_layers(), 1);
    IMAGE::Tile* tile = canvas->get_tile(0, 0, 0);
    ASSERT_NE(tile, nullptr);
    // Any pixel inside the tile finds the same tile, and layer 3 does too although the canvas
    // reports one layer.
    EXPECT_EQ(canvas->get_tile(5, 7, 3), tile);
    ATTR::Type_code type = ATTR::TYPE_ILLEGAL, tile_type = ATTR::TYPE_ILLEGAL;
    // The two start values differ, so the comparison below fails if neither get_format() call
    // writes its count.
    int components = -1, tile_components = -2;
    canvas->get_format(&type, &components, 0);
    tile->get_format(&tile_type, &tile_components);
    EXPECT_EQ(type, ATTR::TYPE_RGBA);
    EXPECT_EQ(components, tile_components);
    fill(tile);
    target.clear();
    EXPECT_TRUE(all_zero(*canvas));
}

TEST(Render_target, an_extracted_tile_is_the_callers)
{
    // Declared outside the block so that the tile outlives the target it came from.
    std::unique_ptr<DBFRAME::Fb_tile> tile;
    {
        Memory_render_target target(8, 8, ATTR::TYPE_RGBA);
        tile.reset(target.extract_tile());
        ASSERT_TRUE(tile);
        // Extraction leaves the target empty; it does not make a new tile on the next request.
        EXPECT_EQ(target.get_tile(0, 0, 0), nullptr);
        // Clearing a target without a tile touches nothing.
        fill(tile.get());
        target.clear();
    }
    // The target went without deleting it (ASan would see a double delete otherwise).
    float p[4];
    tile->get_pixel(3, 3, p);
    // Still grey after target.clear(), which shows that the target let go of the tile completely.
    EXPECT_GT(p[0], 0.0f);
    // A wrapped tile stays its owner's too.
    {
        Memory_render_target wrapper(tile.get());
        EXPECT_EQ(wrapper.get_tile(1, 2, 0), tile.get());
        wrapper.clear();
    }
    // A second wrapper reads the tile after the first is gone, so the first cleared the caller's
    // pixels and did not delete them. The temporary lives until the whole expression is done, long
    // enough for all_zero() to use its canvas.
    EXPECT_TRUE(all_zero(Memory_render_target(tile.get())));
}

TEST(Render_target, image_target_is_one_tile_and_clears_every_pixel)
{
    Image_render_target target(100, 50, ATTR::TYPE_RGBA);
    ASSERT_EQ(target.get_canvas_count(), 1);
    EXPECT_STREQ(target.get_canvas_name(0), "result");
    IMAGE::Canvas* canvas = target.get_canvas(0);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->get_size_x(), 100);
    EXPECT_EQ(canvas->get_size_y(), 50);
    EXPECT_EQ(canvas->get_tiles_x(), 1);
    EXPECT_EQ(canvas->get_tiles_y(), 1);
    // The last pixel of the image, which lies in the single tile.
    IMAGE::Tile* tile = canvas->get_tile(99, 49, 0);
    ASSERT_NE(tile, nullptr);
    // The tile has exactly the size of the image; 100 by 50 is not rounded up.
    EXPECT_EQ(tile->get_tilesize_x(), 100);
    EXPECT_EQ(tile->get_tilesize_y(), 50);
    fill(tile);
    target.clear();
    EXPECT_TRUE(all_zero(*canvas));
}

TEST(Render_target, multi_canvas_target_clears_every_tile_of_its_canvases)
{
    // A canvas of 2 by 2 tiles of 64 pixels.
    IMAGE::Mipmap mipmap(ATTR::TYPE_RGBA, false);
    mipmap.set_writable(true);
    ASSERT_TRUE(mipmap.create_level(ATTR::TYPE_RGBA, 128, 128, 1, 0, 64, 64, false));
    IMAGE::Image* image = mipmap.get_miplevel(0)->get_image(0);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->get_tiles_x(), 2);
    ASSERT_EQ(image->get_tiles_y(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            // Tiles are created at pixel offsets 0 and 64. All four get grey, so a clear() that
            // stops after the first tile or the first row is noticed.
            IMAGE::Tile* tile = mipmap.create_tile(64 * x, 64 * y, 0, 0, false);
            ASSERT_NE(tile, nullptr);
            fill(tile);
        }
    Memory_render_target second(4, 4, ATTR::TYPE_RGBA);
    fill(second.get_tile(0, 0, 0));
    // Canvases keep the order of this list: index 0 is the image, index 1 the memory target. They
    // are declared before the target and so are destroyed after it.
    Multi_canvas_render_target target({{image, "beauty"}, {&second, "depth"}});
    EXPECT_EQ(target.get_canvas_count(), 2);
    EXPECT_STREQ(target.get_canvas_name(1), "depth");
    EXPECT_EQ(target.get_canvas(1), static_cast<IMAGE::Canvas*>(&second));
    // With two canvases, 2 is the first index past the end. Both ends of the range must give null,
    // for canvases and names alike.
    EXPECT_EQ(target.get_canvas(2), nullptr);
    EXPECT_EQ(target.get_canvas(-1), nullptr);
    EXPECT_EQ(target.get_canvas_name(2), nullptr);
    EXPECT_EQ(target.get_canvas_name(-1), nullptr);
    target.clear();
    EXPECT_TRUE(all_zero(*image));
    EXPECT_TRUE(all_zero(second));
}

} // namespace
