// Files read through the plug-in into tiles of every kind: scan lines and tiles, half and float channels,
// pictures taller than one staging block, rows whose length leaves a tail after whole groups of
// eight values, windows into the picture, and a missing alpha channel.
#include "image/exr/exr_plugin.h"

#include "base/disk/file.h"
#include "base/log/testing/log_capture.h"
#include "image/core/image.h"
#include "image/module/plugin_ext.h"
#include "image/testing/image_testing.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfTiledOutputFile.h>
#include <gtest/gtest.h>
#include <half.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace QV;
using namespace QV::IMAGE;

namespace {

// The fixture makes real files with the OpenEXR library itself and reads them back through the
// plug-in, so both sides share one formula, value(). That formula gives whole 64ths from -0.25 to
// 1.25, which half and float both hold exactly and which also reach below 0 and above 1 to
// exercise clamping.
struct Exr_read : public ::testing::Test {
    Exr_read() : log(0xFFFF) {}

    // The value of channel k at column x of line l (the file's top line is 0).
    static float value(int x, int l, int k) { return static_cast<float>((x * 7 + l * 13 + k * 5) % 97) / 64.0f - 0.25f; }

    // Writes a w by h picture whose pixels come from value(), as scan lines or as 16 by 16 tiles,
    // and returns its path. Between one and four channels are possible, since names holds four.
    std::string make(const char* name, int w, int h, Imf::PixelType type, int channels, bool tiled = false)
    {
        const std::string path = dir.path(name);
        Imf::Header header(w, h);
        if (tiled)
            header.setTileDescription(Imf::TileDescription(16, 16, Imf::ONE_LEVEL));
        const char* names[4] = {"R", "G", "B", "A"};
        for (int k = 0; k < channels; ++k)
            header.channels().insert(names[k], Imf::Channel(type));
        // Pixels are interleaved, the channels of one pixel side by side. Both buffers are filled,
        // and the slices later point into the one that matches the file's type.
        std::vector<float> floats(static_cast<size_t>(w) * h * channels);
        std::vector<half> halves(floats.size());
        for (int l = 0; l < h; ++l)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < channels; ++k) {
                    const size_t i = (static_cast<size_t>(l) * w + x) * channels + k;
                    floats[i] = value(x, l, k);
                    halves[i] = half(floats[i]);
                }
        Imf::FrameBuffer fb;
        for (int k = 0; k < channels; ++k) {
            char* base = type == Imf::HALF ? reinterpret_cast<char*>(halves.data() + k)
                                           : reinterpret_cast<char*>(floats.data() + k);
            const size_t size = type == Imf::HALF ? sizeof(half) : sizeof(float);
            // The library keeps these addresses and reads through them while writing, so the
            // vectors must outlive the write. For RGBA half at width 37 the strides are 2 * 4 = 8
            // bytes to the next pixel and 8 * 37 = 296 to the next line.
            fb.insert(names[k], Imf::Slice(type, base, size * channels, size * channels * w));
        }
        if (tiled) {
            Imf::TiledOutputFile file(path.c_str(), header);
            file.setFrameBuffer(fb);
            // Tile ranges include both ends, hence the - 1. The file object ends with its block,
            // so the file is complete on disk before the path is returned.
            file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
        } else {
            Imf::OutputFile file(path.c_str(), header);
            file.setFrameBuffer(fb);
            file.writePixels(h);
        }
        return path;
    }

    // A refused file comes back as an empty pointer, which the tests check before using the image.
    std::unique_ptr<Image_file> open(const std::string& path)
    {
        return TESTING::open_image_file(*plugin, path);
    }

    LOG::TESTING::Log_capture log;
    TESTING::Scratch dir;
    // The factory's result belongs to its caller, hence OWNED. Declared last, the plug-in is
    // destroyed before the scratch directory and the log capture; images are locals of the tests
    // and go earlier still.
    std::unique_ptr<Image_plugin> plugin{new Image_plugin_ext(
        static_cast<qv::IImage_plugin*>(EXR::qv_exr_plugin_factory_internal(0, nullptr)), Image_plugin_ext::OWNED)};
};

} // namespace

// Each case writes a picture, reads one tile from it and compares every component with a value
// worked out again from value(), including the flip of lines, the conversion to the tile's type
// and the filling in of alpha.
TEST_F(Exr_read, files_into_tiles_of_every_kind)
{
    struct Case {
        const char* what;
        Imf::PixelType file_type;
        int channels;
        int w, h;
        Type_code tile_type;
        int tile_w, tile_h, x, y; // the tile and where it starts in the picture
        bool tiled;
    };
    // Widths are chosen for their tails: 37 RGBA pixels are 148 values, 18 groups of eight and 4
    // over; 19 RGB pixels are 57, 7 groups and 1 over. The tile of 64 by 16 at (20, 3) in a 50 by
    // 12 picture has only 30 columns and 9 rows inside it.
    const Case cases[] = {
        {"half, whole picture", Imf::HALF, 4, 37, 9, ATTR::TYPE_COLOR, 37, 9, 0, 0, false},
        {"half, several blocks", Imf::HALF, 4, 2100, 75, ATTR::TYPE_COLOR, 2100, 75, 0, 0, false},
        {"half, a window", Imf::HALF, 4, 2100, 75, ATTR::TYPE_COLOR, 29, 40, 1003, 17, false},
        {"half, tile wider than the rest", Imf::HALF, 4, 50, 12, ATTR::TYPE_COLOR, 64, 16, 20, 3, false},
        {"half into bytes", Imf::HALF, 4, 21, 70, ATTR::TYPE_RGBA, 21, 70, 0, 0, false},
        {"half into 16 bits", Imf::HALF, 4, 21, 7, ATTR::TYPE_RGBA_16, 11, 5, 6, 1, false},
        {"half without alpha", Imf::HALF, 3, 19, 6, ATTR::TYPE_COLOR, 19, 6, 0, 0, false},
        {"half, three components", Imf::HALF, 3, 19, 6, ATTR::TYPE_RGB_FP, 19, 6, 0, 0, false},
        {"float, several blocks", Imf::FLOAT, 4, 1500, 70, ATTR::TYPE_COLOR, 1500, 70, 0, 0, false},
        {"float into bytes, a window", Imf::FLOAT, 4, 40, 40, ATTR::TYPE_RGBA, 9, 13, 30, 20, false},
        {"tiled half", Imf::HALF, 4, 45, 37, ATTR::TYPE_COLOR, 45, 37, 0, 0, true},
        {"tiled half, a window across tiles", Imf::HALF, 4, 45, 37, ATTR::TYPE_COLOR, 21, 19, 10, 7, true},
        {"tiled half into bytes", Imf::HALF, 3, 45, 37, ATTR::TYPE_RGBA, 45, 37, 0, 0, true},
        {"tiled float", Imf::FLOAT, 4, 33, 20, ATTR::TYPE_COLOR, 33, 20, 0, 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = make(("f" + std::to_string(n++) + ".exr").c_str(), c.w, c.h, c.file_type, c.channels,
                                      c.tiled);
        std::unique_ptr<Image_file> image = open(path);
        ASSERT_TRUE(image) << log.all_text();
        Image_tile tile(c.tile_w, c.tile_h, c.tile_type, nullptr);
        // A known pattern shows which bytes the read left alone.
        std::memset(tile.get_data(), 0xAB, tile.get_size());
        ASSERT_TRUE(image->read(&tile, c.x, c.y, 0, 0)) << log.all_text();
        const int comps = c.tile_type == ATTR::TYPE_RGB_FP ? 3 : 4;
        // Bytes per component of the tile: 1, 2, or 4 for float.
        const int precision = c.tile_type == ATTR::TYPE_RGBA ? 1 : c.tile_type == ATTR::TYPE_RGBA_16 ? 2 : 4;
        const unsigned char* data = static_cast<const unsigned char*>(tile.get_data());
        // Mismatches are counted and checked once, so a bad case gives one failure and not one for
        // each component.
        int bad = 0;
        for (int row = 0; row < c.tile_h; ++row)
            for (int col = 0; col < c.tile_w; ++col)
                for (int k = 0; k < comps; ++k) {
                    const unsigned char* at = data + ((static_cast<size_t>(row) * c.tile_w + col) * comps + k) * precision;
                    const int px = c.x + col, py = c.y + row;
                    // Outside the picture the tile keeps what it held.
                    if (px >= c.w || py >= c.h) {
                        bad += *at != 0xAB;
                        continue;
                    }
                    // Tile rows count from the picture's bottom line.
                    const int line = c.h - 1 - py;
                    // A component the file has no channel for is expected as 1, which becomes 255
                    // in a byte tile.
                    float v = k < c.channels ? value(px, line, k) : 1.0f;
                    // Follows the conversion in make(). Whole 64ths of this size survive it
                    // unchanged, so the float comparison below can be exact.
                    if (c.file_type == Imf::HALF)
                        v = half(v);
                    if (precision == 4) {
                        float got;
                        // Copied out because the data is addressed as bytes; a cast pointer would
                        // break the aliasing rules.
                        std::memcpy(&got, at, 4);
                        bad += got != v;
                    } else if (precision == 1) {
                        const float s = v * 255.0f;
                        // Clamped, then cut off rather than rounded: 0.5 gives 127.5 and so 127,
                        // -0.25 gives 0, 1.25 gives 255. The negated comparison would also send
                        // NaN to 255.
                        const int want = !(255.0f > s) ? 255 : s > 0.0f ? static_cast<int>(s) : 0;
                        bad += *at != want;
                    } else {
                        const float s = v * 65535.0f;
                        const int want = !(65535.0f > s) ? 65535 : s > 0.0f ? static_cast<int>(s) : 0;
                        std::uint16_t got;
                        std::memcpy(&got, at, 2);
                        bad += got != want;
                    }
                }
        EXPECT_EQ(bad, 0);
    }
}

namespace {

// The bytes of a single-part file's header and an offset table of zeros, written by hand:
// what a hostile file may state before a byte of pixels.
struct Header_bytes {
    std::vector<unsigned char> bytes;

    void u8(unsigned v) { bytes.push_back(static_cast<unsigned char>(v)); }
    // Least significant byte first, as EXR stores its numbers, whatever the host's byte order.
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            u8((v >> (8 * i)) & 0xff);
    }
    void text(const std::string& t)
    {
        bytes.insert(bytes.end(), t.begin(), t.end());
        u8(0);
    }
    // Writes only the name, type and stated size. The caller must append the value itself, and
    // nothing checks that its length agrees with the size.
    void attribute(const std::string& name, const std::string& type, std::uint32_t size)
    {
        text(name);
        text(type);
        u32(size);
    }

    // No "compression" attribute: the library's default header gives it.
    static constexpr unsigned UNNAMED = 0x100;

    // channels named C0, C1, ... of the pixel type (1 half, 2 float); tile 0: scan lines.
    // `more` writes attributes of its own after the required ones.
    static std::vector<unsigned char> make(int channels, unsigned pixel_type, int width, int height,
                                           unsigned compression, std::uint32_t tile,
                                           const std::function<void(Header_bytes&)>& more = nullptr)
    {
        Header_bytes h;
        // EXR's magic number, then the version field: format version 2, with bit 0x200 set for a
        // single-part tiled file.
        h.u32(20000630);
        h.u32(tile ? 0x202 : 2);
        std::vector<std::string> names;
        for (int k = 0; k < channels; ++k)
            names.push_back(k == 0 ? "R" : k == 1 ? "G" : k == 2 ? "B" : "C" + std::to_string(k));
        // A channel list is stored in alphabetical order, so the names are sorted as text: B, C10,
        // C3, G, R.
        std::sort(names.begin(), names.end());
        // One byte for the zero that ends the list, and for each channel its name, a zero and 16
        // bytes of fields. R, G and B give 1 + 3 * 18 = 55.
        std::uint32_t list_size = 1;
        for (const std::string& n : names)
            list_size += static_cast<std::uint32_t>(n.size()) + 1 + 16;
        h.attribute("channels", "chlist", list_size);
        for (const std::string& n : names) {
            h.text(n);
            h.u32(pixel_type);
            // These four bytes hold the linearity flag and its reserved bytes; the two ones after
            // them are the sampling rates in x and y.
            h.u32(0);
            h.u32(1);
            h.u32(1);
        }
        h.u8(0);
        // UNNAMED lies outside the range of a byte, so it cannot collide with a real compression
        // number; u8() would cut it to 0, which means no compression.
        if (compression != UNNAMED) {
            h.attribute("compression", "compression", 1);
            h.u8(compression);
        }
        for (const char* window : {"dataWindow", "displayWindow"}) {
            h.attribute(window, "box2i", 16);
            h.u32(0);
            h.u32(0);
            // The windows include their last pixel, so a width of 8 is written as 7.
            h.u32(static_cast<std::uint32_t>(width - 1));
            h.u32(static_cast<std::uint32_t>(height - 1));
        }
        h.attribute("lineOrder", "lineOrder", 1);
        h.u8(0);
        h.attribute("pixelAspectRatio", "float", 4);
        // The bit pattern of 1.0f.
        h.u32(0x3f800000);
        h.attribute("screenWindowCenter", "v2f", 8);
        h.u32(0);
        h.u32(0);
        h.attribute("screenWindowWidth", "float", 4);
        h.u32(0x3f800000);
        // Square tiles: two sides of four bytes and a mode byte, 9 in all. Mode 0 means a single
        // level.
        if (tile) {
            h.attribute("tiles", "tiledesc", 9);
            h.u32(tile);
            h.u32(tile);
            h.u8(0);
        }
        // Extra attributes must come before the zero byte that ends the header.
        if (more)
            more(h);
        h.u8(0);
        // 256 bytes, room for 32 offsets of eight bytes each. No pixels follow.
        for (int i = 0; i < 64; ++i)
            h.u32(0);
        return h.bytes;
    }
};

// The refusal is recognised by its message, so a failure for another reason does not pass.
TEST_F(Exr_read, headers_whose_blocks_would_cost_too_much_are_refused_before_the_library_allocates)
{
    struct Case {
        const char* what;
        int channels;
        unsigned pixel_type;
        int width, height;
        unsigned compression;
        std::uint32_t tile;
    };
    // In plain pixel bytes, a DWAB block is 256 lines: 4 channels * 4 bytes * 65535 * 256 is about
    // 268 million. A PIZ block is 32 lines, and 40 float channels in a tile of 1024 take 160 MiB.
    const Case cases[] = {
        {"250 float channels, lines of DWAB", 250, 2, 8192, 4096, 9, 0},
        {"4 float channels, the widest lines of DWAB", 4, 2, 65535, 256, 9, 0},
        {"250 half channels, tiles of 2048", 250, 1, 4096, 4096, 0, 2048},
        {"40 float channels, tiles of 1024", 40, 2, 2048, 2048, 0, 1024},
        // The library's buffers hold a whole block whatever the picture's size.
        {"256 float channels, one line of PIZ", 256, 2, 65535, 1, 4, 0},
        {"256 float channels, one line of DWAB", 256, 2, 65535, 1, 9, 0},
        {"40 float channels, tiles of 1024 on a picture of 8", 40, 2, 8, 8, 0, 1024},
        // One line fits, but a header naming no compression is read as ZIP's 16 lines.
        {"175 float channels, one wide line of no compression named", 175, 2, 65280, 1, Header_bytes::UNNAMED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.path("hostile.exr");
        ASSERT_TRUE(TESTING::write_file(
            path, Header_bytes::make(c.channels, c.pixel_type, c.width, c.height, c.compression, c.tile)));
        ::testing::internal::CaptureStderr();
        std::unique_ptr<Image_file> image = open(path);
        // Ends the capture before the expectations run; GoogleTest allows only one capture of
        // standard error at a time.
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(image);
        EXPECT_NE(said.find("cannot open EXR image file: a block of pixels would need too much memory"),
                  std::string::npos)
            << said;
    }
}

// A preview's pixels are skipped by the sides it states, which may be any 32-bit numbers.
TEST_F(Exr_read, previews_larger_than_the_file_are_refused)
{
    // A preview pixel takes four bytes. The first sides multiply to just under 2^64, so the factor
    // of four overflows; the second give 2^64 - 2^33 bytes, which still fits; the third ask for
    // 16384 bytes.
    const struct {
        const char* what;
        std::uint32_t width, height;
    } cases[] = {
        {"sides whose bytes pass 64 bits", 0xffffffffu, 0xffffffffu},
        {"sides whose pixels just fit 64 bits", 0x80000000u, 0x7fffffffu},
        {"a preview a little larger than the file", 64, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.path("preview.exr");
        ASSERT_TRUE(TESTING::write_file(path, Header_bytes::make(3, 1, 4, 4, 0, 0, [&](Header_bytes& h) {
                                            // The stated size covers the two sides alone, and no
                                            // preview pixels are written.
                                            h.attribute("preview", "preview", 8);
                                            h.u32(c.width);
                                            h.u32(c.height);
                                        })));
        ::testing::internal::CaptureStderr();
        std::unique_ptr<Image_file> image = open(path);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(image);
        // The refusal alone: a sanitizer's report of the arithmetic would come beside it.
        EXPECT_EQ(said, "cannot open EXR image file: a header attribute is larger than the file\n");
    }
}

// Every block has an offset in the file's table, which the library reads whole at open.
TEST_F(Exr_read, pictures_of_more_blocks_than_their_file_has_room_for_are_refused)
{
    struct Case {
        const char* what;
        int width, height;
        unsigned compression;
        std::uint32_t tile;
    };
    // At eight bytes an offset, 65535 single-line blocks need 524280 bytes, ZIP's 16 lines to a
    // block still need 4096 offsets, and tiles of one pixel need 16777216. The blocks themselves
    // are small, so the memory limit plays no part.
    const Case cases[] = {
        {"65535 lines one to a block", 16, 65535, 0, 0},
        {"65535 lines of ZIP", 16, 65535, 3, 0},
        {"tiles of one pixel", 4096, 4096, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.path("hostile.exr");
        ASSERT_TRUE(TESTING::write_file(path, Header_bytes::make(3, 1, c.width, c.height, c.compression, c.tile)));
        ::testing::internal::CaptureStderr();
        std::unique_ptr<Image_file> image = open(path);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(image);
        EXPECT_NE(said.find("cannot open EXR image file: the picture has more blocks of pixels than the file has "
                            "room for"),
                  std::string::npos)
            << said;
    }
}

TEST_F(Exr_read, headers_of_real_sizes_still_open)
{
    struct Case {
        const char* what;
        int channels;
        unsigned pixel_type;
        int width, height;
        unsigned compression;
        std::uint32_t tile;
    };
    // The largest block here is 4 * 4 * 8192 * 256 bytes, 32 MiB. The pictures have at most 16
    // blocks, within the 32 offsets that make() writes.
    const Case cases[] = {
        {"RGBA float, 8k lines of DWAB", 4, 2, 8192, 64, 9, 0},
        {"RGB half, 16k lines of PIZ", 3, 1, 16384, 64, 4, 0},
        {"RGB float, tiles of 256", 3, 2, 1024, 1024, 0, 256},
        {"RGB half, 16k lines of no compression named", 3, 1, 16384, 64, Header_bytes::UNNAMED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.path("plain.exr");
        ASSERT_TRUE(TESTING::write_file(
            path, Header_bytes::make(c.channels, c.pixel_type, c.width, c.height, c.compression, c.tile)));
        ::testing::internal::CaptureStderr();
        std::unique_ptr<Image_file> image = open(path);
        const std::string said = ::testing::internal::GetCapturedStderr();
        // Only the absence of these refusals is asserted, since the files carry no pixels and
        // their offsets are all zero.
        EXPECT_EQ(said.find("too much memory"), std::string::npos) << said;
        EXPECT_EQ(said.find("larger than the file"), std::string::npos) << said;
    }
}

} // namespace
