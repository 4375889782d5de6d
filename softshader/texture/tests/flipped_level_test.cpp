// A level may hold its rows bottom-up: its tile rows count from the other end while the rows
// inside a tile stay in order. Whatever the order, a texel read from a file shows where the
// same file read into a level held top-down shows it, through the lookups the shaders use,
// and a flipped level written to a file reads back the same.
#include "softshader/texture/cached_texture_host.h"

#include "base/log/testing/log_capture.h"
#include "base/system/module.h"
#include "db/core/testing/map_transaction.h"
#include "image/module/access_image.h"
#include "image/module/image_module.h"
#include "scene/element/dbimage.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace QV {
namespace SWSHADER {
namespace {

typedef qv::math::Vector<float, 2> float2;
typedef qv::math::Color Color;

// Five tile rows of 16, the last of them partial, so that a flipped level's rows fall into
// other tiles and its first tile is the partial one.
const int W = 24, H = 70, TILE = 16;

class Flipped_level : public ::testing::Test {
protected:
    Flipped_level() : log(0xFFF)
    {
        char pattern[] = "/tmp/vesk-flipped-XXXXXX";
        if (::mkdtemp(pattern))
            dir = pattern;
    }
    ~Flipped_level() override
    {
        for (const std::string& file : files)
            std::remove(file.c_str());
        if (!dir.empty())
            ::rmdir(dir.c_str());
    }

    // A tiled float picture of texels from a fixed seed, in the file's own row order.
    std::string write_picture()
    {
        std::mt19937 random(20261231u);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        std::vector<float> pixels(std::size_t(W) * H * 4);
        for (float& v : pixels)
            v = value(random);
        const std::string path = dir + "/picture.exr";
        auto out = OIIO::ImageOutput::create(path);
        if (!out)
            return "";
        OIIO::ImageSpec layout(W, H, 4, OIIO::TypeDesc::FLOAT);
        layout.tile_width = TILE;
        layout.tile_height = TILE;
        if (!out->open(path, layout) || !out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()))
            return "";
        out->close();
        files.push_back(path);
        return path;
    }

    // A flipped level whose tiles are read from the loaded file when first looked up, as a
    // stored image record of a flipped level brings it.
    static void make_flipped_twin(const IMAGE::Mipmap& loaded, IMAGE::Mipmap* twin)
    {
        twin->set_filename(loaded.get_filename());
        twin->set_image_plugin_id(loaded.get_image_plugin_id());
        twin->create_level(loaded.get_type_code(), W, H, 1, 0, TILE, TILE, true);
        twin->set_miplevels_in_file(1);
    }

    LOG::TESTING::Log_capture log;
    SYSTEM::Access_module<IMAGE::Image_module> images;
    std::string dir;
    std::vector<std::string> files;
};

TEST_F(Flipped_level, a_file_read_into_a_flipped_level_shows_every_texel_where_an_upright_one_does)
{
    ASSERT_NE(images.get(), nullptr);
    ASSERT_FALSE(dir.empty());
    const std::string path = write_picture();
    ASSERT_FALSE(path.empty());
    IMAGE::Mipmap* loaded = nullptr;
    ASSERT_TRUE(images->setup_from_file(path, &loaded, false, nullptr)) << log.all_text();
    std::unique_ptr<IMAGE::Mipmap> owned(loaded);
    ASSERT_EQ(loaded->get_miplevel(0)->get_image(0)->get_tile_size_y(), TILE);
    const ATTR::Type_code type = loaded->get_type_code();

    DB::TESTING::Map_transaction transaction;
    auto* flipped = new DBIMAGE::Image(type);
    make_flipped_twin(*loaded, flipped->get_img());
    IMAGE::Mipmap twin(type, false);
    make_flipped_twin(*loaded, &twin);
    const DB::Tag bottom_up = transaction.store(flipped);
    // The record takes the loaded levels over.
    const DB::Tag upright = transaction.store(new DBIMAGE::Image(owned.release()));

    Cached_texture_host host(&transaction);
    for (const int filter : {Texture_filter::NONE, Texture_filter::BOX}) {
        SCOPED_TRACE(filter == Texture_filter::NONE ? "nearest" : "bilinear");
        auto* a = create_texture_sampler<Color, float2>(&host, upright, float2(1, 1), filter);
        auto* b = create_texture_sampler<Color, float2>(&host, bottom_up, float2(1, 1), filter);
        ASSERT_TRUE(a && b);
        a->add_ref();
        b->add_ref();
        int wrong = 0;
        // Texel centres, and points between texels where a bilinear lookup mixes rows of
        // neighbouring tiles.
        for (int y = 0; y < 2 * H; ++y)
            for (int x = 0; x < 2 * W; ++x) {
                const float2 st((float(x) + 0.5f) / float(2 * W), (float(y) + 0.5f) / float(2 * H));
                const Color want = a->lookup(st), got = b->lookup(st);
                const bool same = std::memcmp(&want, &got, sizeof want) == 0;
                if (!same && ++wrong <= 3)
                    ADD_FAILURE() << "at (" << st[0] << ", " << st[1] << "): upright " << want.r << " " << want.g
                                  << " " << want.b << " " << want.a << ", flipped " << got.r << " " << got.g << " "
                                  << got.b << " " << got.a;
            }
        EXPECT_EQ(wrong, 0);
        a->release();
        b->release();
    }

    // The flipped level written out is the same picture again.
    const std::string written = dir + "/written.exr";
    files.push_back(written);
    ASSERT_TRUE(images->write_to_file(twin, written.c_str(), 0)) << log.all_text();
    IMAGE::Mipmap* again = nullptr;
    ASSERT_TRUE(images->setup_from_file(written, &again, false, nullptr)) << log.all_text();
    std::unique_ptr<IMAGE::Mipmap> owned_again(again);
    DB::Access<DBIMAGE::Image> original(upright, &transaction);
    IMAGE::Access_image before(original->get_img(), nullptr), after(again, nullptr);
    int differ = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            qv::math::Color c0, c1;
            ASSERT_TRUE(before.lookup_2d(c0, x, y, 0) && after.lookup_2d(c1, x, y, 0));
            differ += !(c0.r == c1.r && c0.g == c1.g && c0.b == c1.b && c0.a == c1.a);
        }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(log.count_severity(LOG::SEV_ERROR), 0) << log.all_text();
}

} // namespace
} // namespace SWSHADER
} // namespace QV
