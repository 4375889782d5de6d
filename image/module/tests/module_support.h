// Shared set-up of the image module tests: the logger captured, the image module running.
#ifndef IMAGE_MODULE_TESTS_MODULE_SUPPORT_H
#define IMAGE_MODULE_TESTS_MODULE_SUPPORT_H

#include "base/log/testing/log_capture.h"
#include "base/system/module.h"
#include "image/core/pixel.h"
#include "image/module/access_image.h"
#include "image/module/image_module.h"
#include "image/testing/image_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A mipmap of one level in one loaded tile of w by h texels, holding bytes.
inline std::unique_ptr<QV::IMAGE::Mipmap> one_tile_mipmap(QV::ATTR::Type_code type, int w, int h,
                                                          const std::vector<unsigned char>& bytes)
{
    // The new mipmap is held by a unique_ptr from the start, so it is freed if a later step
    // throws.
    std::unique_ptr<QV::IMAGE::Mipmap> m(new QV::IMAGE::Mipmap(type, false));
    // The tile size equals the picture size, so the tile at 0, 0 covers the whole level.
    m->create_level(type, static_cast<unsigned>(w), static_cast<unsigned>(h), 1, 0,
                    static_cast<unsigned>(w), static_cast<unsigned>(h), false);
    QV::IMAGE::Tile* t = m->create_tile(0, 0, 0, 0, false);
    // The copy is as long as bytes and is not checked against the tile, so bytes must hold no more
    // than w * h texels of this type. The first row of bytes becomes y = 0, the bottom row.
    std::memcpy(t->get_data(), bytes.data(), bytes.size());
    // Lookups refuse a tile that is not marked as loaded, so the mark comes last, after the pixels
    // are in.
    static_cast<QV::IMAGE::Image_tile*>(t)->set_loaded();
    return m;
}

// Members are built in the order log, module, dir and destroyed in reverse, so the log capture
// exists before the module is acquired and outlives it.
class Image_module_test : public ::testing::Test {
protected:
    Image_module_test() : log(0xFFF) {}

    QV::IMAGE::Image_module& images() { return *module.get(); }

    // Loads a file; the test owns the mipmap.
    std::unique_ptr<QV::IMAGE::Mipmap> load(const std::string& path, bool* ok = nullptr)
    {
        // A failed load also hands back a mipmap, the default texture, so the pointer is returned
        // whatever the result says.
        QV::IMAGE::Mipmap* mipmap = nullptr;
        bool loaded = images().setup_from_file(path, &mipmap, false, nullptr);
        if (ok)
            *ok = loaded;
        return std::unique_ptr<QV::IMAGE::Mipmap>(mipmap);
    }

    // Every texel of a level and layer against raw pixels stored top row first.
    static void expect_texels(QV::IMAGE::Mipmap& mipmap, int level, int layer,
                              const std::vector<unsigned char>& raw, QV::ATTR::Type_code raw_type,
                              int width, int height, float tolerance, const std::string& what)
    {
        QV::IMAGE::Access_image access(&mipmap, nullptr);
        std::size_t size = QV::ATTR::Type::sizeof_one(raw_type);
        // Both loops stop after five bad texels, which keeps a wholly wrong picture from flooding
        // the output.
        int bad = 0;
        for (int row = 0; row < height && bad < 5; ++row)
            for (int x = 0; x < width && bad < 5; ++x) {
                float expected[4] = {0, 0, 0, 1};
                QV::IMAGE::convert(raw_type, QV::ATTR::TYPE_COLOR,
                                   raw.data() + (static_cast<std::size_t>(row) * width + x) * size, expected);
                qv::math::Color c;
                // Raw row 0 is the top and y = 0 is the bottom: with height 5, row 0 is compared
                // with y = 4.
                int y = height - 1 - row;
                bool ok = access.lookup_3d(c, x, y, layer, level);
                const float got[4] = {c.r, c.g, c.b, c.a};
                bool same = ok;
                // Written as a negated <= so that a NaN, which fails every comparison, counts as a
                // mismatch.
                for (int k = 0; k < 4; ++k)
                    if (!(std::fabs(got[k] - expected[k]) <= tolerance))
                        same = false;
                if (!same) {
                    ++bad;
                    ADD_FAILURE() << what << ": level " << level << " layer " << layer << " texel (" << x
                                  << ", " << y << ") is " << got[0] << " " << got[1] << " " << got[2]
                                  << " " << got[3] << ", expected " << expected[0] << " " << expected[1]
                                  << " " << expected[2] << " " << expected[3];
                }
            }
    }

    QV::LOG::TESTING::Log_capture log;
    QV::SYSTEM::Access_module<QV::IMAGE::Image_module> module;
    QV::IMAGE::TESTING::Scratch dir;
};

#endif
