/*
 * Tests the DXT decoder, the DDS reader and writer and the container class, from single blocks up
 * to whole files. Most file tests build a header and surfaces in memory with dds_file(), write
 * them to a scratch directory through the fixture and open them with the plug-in, then compare
 * decoded pixels or captured log messages. Expected values are worked out by hand or, in the last
 * two tests, taken from ImageMagick, which are skipped when it is not installed. Flipping is
 * checked separately, since loading and saving can each turn the rows over.
 */
#include "image/dds/dds_image.h"
#include "image/dds/dds_plugin.h"
#include "image/dds/dxt.h"

#include "base/disk/file.h"
#include "base/log/testing/log_capture.h"
#include "image/core/image.h"
#include "image/testing/image_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

using namespace QV;
using namespace QV::DDS;
using QV::IMAGE::Image_tile;

namespace {

std::vector<unsigned char> dds_file(std::uint32_t width, std::uint32_t height, std::uint32_t mips,
                                    std::uint32_t pf_flags, const char* fourcc, std::uint32_t bits,
                                    const std::uint32_t masks[4], const std::vector<unsigned char>& data,
                                    std::uint32_t caps2 = 0, std::uint32_t depth = 0)
{
    // Zeroing first leaves the fields not set below, and the masks or FourCC when those arguments
    // are null, at 0.
    Dds_header h;
    std::memset(&h, 0, sizeof h);
    h.size = 124;
    // The flag word is the same for every file, even with several levels or a depth, so the tests
    // reach the reader through the count, depth and caps2 fields alone.
    h.flags = 0x1007;
    h.width = width;
    h.height = height;
    h.depth = depth;
    h.mipmap_count = mips;
    h.pf_size = 32;
    h.pf_flags = pf_flags;
    // Copies exactly four bytes and does not stop at a zero, so a FourCC field may also hold a
    // small number such as "\x70\x00\x00\x00".
    if (fourcc)
        std::memcpy(&h.pf_fourcc, fourcc, 4);
    h.pf_rgb_bit_count = bits;
    if (masks) {
        h.pf_r_mask = masks[0];
        h.pf_g_mask = masks[1];
        h.pf_b_mask = masks[2];
        h.pf_a_mask = masks[3];
    }
    h.caps2 = caps2;
    // Sized once: gcc's bounds check misreads an insert that grows the vector past the header.
    std::vector<unsigned char> out(4 + sizeof h + data.size());
    std::memcpy(out.data(), "DDS ", 4);
    std::memcpy(out.data() + 4, &h, sizeof h);
    std::copy(data.begin(), data.end(), out.begin() + 4 + static_cast<std::ptrdiff_t>(sizeof h));
    return out;
}

// A DXT1 block of one colour (both end points equal, every index 0).
std::vector<unsigned char> solid_dxt1(std::uint16_t c)
{
    // Low byte first. Equal end points select the three-colour palette in the decoder, but index 0
    // is the first end point in either palette, so the colour is exact.
    return {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c),
            static_cast<unsigned char>(c >> 8), 0, 0, 0, 0};
}

// Gives each test its own log capture, scratch directory and plug-in. Images opened in a test body
// are local to it and so are destroyed before these members.
class Dds_files : public ::testing::Test {
protected:
    Dds_files() : log(0xFFFF) {}
    std::unique_ptr<IMAGE::Image_file> open(const std::vector<unsigned char>& bytes)
    {
        // Each call overwrites the same t.dds. The reader loads the pixels only on the first tile
        // read, so read an image before opening the next one if its pixels matter.
        std::string path = dir.path("t.dds");
        IMAGE::TESTING::write_file(path, bytes);
        return IMAGE::TESTING::open_image_file(*plugin, path);
    }
    LOG::TESTING::Log_capture log;
    IMAGE::TESTING::Scratch dir;
    std::unique_ptr<IMAGE::Image_plugin> plugin{plugin_factory()};
};

} // namespace

// A plain shift would stop at 248 for five bits and 252 for six. Copying the top bits into the low
// ones reaches 255: 63 gives 252 | 3.
TEST(Dxt, EndPointsWidenWithBitReplication)
{
    unsigned char rgb[3];
    Dxt_decompressor::expand_565(0xFFFF, rgb);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[2], 255);
    Dxt_decompressor::expand_565(0x07E0, rgb);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[0], 0);
    Dxt_decompressor::expand_565(0xF800, rgb);
    EXPECT_EQ(rgb[0], 255);
}

TEST(Dxt, PalettesAndAlpha)
{
    Dxt_decompressor d;
    d.set_source_format(DDS_DXT1, 4, 4);
    d.set_target_format(4, 4);
    d.start();
    // Four-colour mode, indices 0, 1, 2, 3 in row 0.
    std::vector<unsigned char> block = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
    d.decompress_blockline(block.data(), 0);
    const unsigned char* row = d.get_row(0);
    // The end points are 0xF800 (red) and 0x001F (blue), the larger first. Index 2 is two thirds
    // red: (2 * 255 + 0 + 1) / 3 = 170 in red and (0 + 255 + 1) / 3 = 85 in blue; index 3 mirrors
    // it.
    const unsigned char expected[16] = {255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255, 85, 0, 170, 255};
    EXPECT_EQ(0, std::memcmp(row, expected, 16));
    // Three-colour mode: index 3 is transparent black.
    block = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0, 0, 0};
    // The same end points in the other order select three colours, and 0xFF gives all four pixels
    // of row 0 index 3.
    d.decompress_blockline(block.data(), 0);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(d.get_row(0)[x * 4 + 3], 0);

    Dxt_decompressor five;
    five.set_source_format(DDS_DXT5, 4, 4);
    five.set_target_format(4, 4);
    five.start();
    // a0 = 255, a1 = 0; row 0 indices 0..3, row 1 indices 4..7.
    std::uint64_t bits = 0;
    // Pixel i gets index i in three bits, so the first eight pixels take 24 bits, and the
    // remaining index bytes stay 0.
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<std::uint64_t>(i) << (3 * i);
    std::vector<unsigned char> b5(16, 0);
    b5[0] = 255;
    b5[1] = 0;
    for (int i = 0; i < 6; ++i)
        b5[2 + i] = static_cast<unsigned char>(bits >> (8 * i));
    five.decompress_blockline(b5.data(), 0);
    // 255 > 0 selects the six-step ramp, (7 - i) parts of 255 out of 7 with 3 added for rounding:
    // i = 2 gives (5 * 255 + 3) / 7 = 182. The ramp starts at index 2; indices 0 and 1 are the end
    // points themselves.
    const unsigned char alphas[8] = {255, 0, 219, 182, 146, 109, 73, 36};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(five.get_row(i / 4)[(i % 4) * 4 + 3], alphas[i]) << i;

    Dxt_decompressor three;
    three.set_source_format(DDS_DXT3, 4, 4);
    three.set_target_format(4, 4);
    three.start();
    std::vector<unsigned char> b3(16, 0);
    // The low nibble belongs to pixel 0 and the high one to pixel 1, so swapped nibbles would
    // exchange the two alphas expected below.
    b3[0] = 0x0F;
    three.decompress_blockline(b3.data(), 0);
    EXPECT_EQ(three.get_row(0)[3], 255);
    EXPECT_EQ(three.get_row(0)[7], 0);
}

TEST(Dxt, PartialBlocksAreDecoded)
{
    // Width 6: two block columns, pixels 4 and 5 come from the second block.
    Dxt_decompressor d;
    d.set_source_format(DDS_DXT1, 6, 2);
    d.set_target_format(3, 6);
    d.start();
    EXPECT_EQ(d.get_block_columns(), 2u);
    EXPECT_EQ(d.get_block_rows(), 1u);
    std::vector<unsigned char> data = solid_dxt1(0xF800);
    std::vector<unsigned char> second = solid_dxt1(0x001F);
    data.insert(data.end(), second.begin(), second.end());
    d.decompress_blockline(data.data(), 0);
    // Pixel 4 starts at byte 12 of the row, where the second block begins. Row 1 is used so that a
    // wrong row pitch shows up too.
    EXPECT_EQ(d.get_row(1)[4 * 3 + 2], 255);
    EXPECT_EQ(d.get_row(1)[5 * 3 + 2], 255);
    EXPECT_EQ(d.get_row(1)[0], 255);
}

TEST_F(Dds_files, MipChainDownToOnePixelDecodesEveryLevel)
{
    // 6 by 6 DXT1 with levels 6x6, 3x3, 1x1, each its own solid colour.
    std::vector<unsigned char> data;
    // 6 by 6 rounds up to 2 by 2 blocks, hence four blocks for level 0; the 3 by 3 and 1 by 1
    // levels take one block each.
    for (int i = 0; i < 4; ++i) {
        std::vector<unsigned char> b = solid_dxt1(0xF800);
        data.insert(data.end(), b.begin(), b.end());
    }
    std::vector<unsigned char> b1 = solid_dxt1(0x07E0), b2 = solid_dxt1(0x001F);
    data.insert(data.end(), b1.begin(), b1.end());
    data.insert(data.end(), b2.begin(), b2.end());
    std::unique_ptr<IMAGE::Image_file> file = open(dds_file(6, 6, 3, 0x4, "DXT1", 0, nullptr, data));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->get_miplevels(), 3);
    // Level 0 is red, level 1 green and level 2 blue, so a wrong data offset for a level shows as
    // the wrong channel. Solid colours keep the check independent of row order.
    const int channel[3] = {0, 1, 2};
    for (int level = 0; level < 3; ++level) {
        int s = file->get_resolution_x(level);
        Image_tile tile(s, s, ATTR::TYPE_RGB, nullptr);
        // 7 occurs in none of the expected pixels, so a pixel that read() leaves out fails the
        // comparison.
        std::memset(tile.get_data(), 7, tile.get_size());
        ASSERT_TRUE(file->read(&tile, 0, 0, 0, level)) << level;
        const unsigned char* p = static_cast<const unsigned char*>(tile.get_data());
        for (int i = 0; i < s * s; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(p[i * 3 + k], k == channel[level] ? 255 : 0) << "level " << level << " pixel " << i;
    }
}

TEST_F(Dds_files, HostileHeadersAreRefused)
{
    const std::uint32_t bgra[4] = {0xff0000, 0xff00, 0xff, 0xff000000u};
    // A mip count far above the level table is cut to the chain.
    std::unique_ptr<IMAGE::Image_file> many = open(dds_file(4, 4, 1000, 0x41, nullptr, 32, bgra,
                                                            std::vector<unsigned char>(4 * 4 * 4 + 4 * 4 + 4, 1)));
    ASSERT_NE(many, nullptr);
    // The sides 4, 2 and 1 make three levels, for which the data above holds 64 + 16 + 4 bytes.
    EXPECT_EQ(many->get_miplevels(), 3);
    // A zero side has no pixels to offer, so the file is refused when opened.
    EXPECT_EQ(open(dds_file(0, 4, 1, 0x41, nullptr, 32, bgra, {})), nullptr);
    // At four bytes per pixel this surface would need just under 2^64 bytes, more than a signed
    // 64-bit size can hold; it must be refused from the header alone.
    EXPECT_EQ(open(dds_file(0x7FFFFFFF, 0x7FFFFFFF, 1, 0x41, nullptr, 32, bgra, {})), nullptr);
    // A file that ends before its surfaces do fails its read instead of using undefined bytes.
    std::unique_ptr<IMAGE::Image_file> cut = open(dds_file(64, 64, 1, 0x41, nullptr, 32, bgra,
                                                           std::vector<unsigned char>(100, 1)));
    // The header is valid, so opening succeeds. Only the read finds 100 bytes where 64 * 64 * 4 =
    // 16384 are needed.
    ASSERT_NE(cut, nullptr);
    Image_tile tile(64, 64, ATTR::TYPE_RGBA, nullptr);
    EXPECT_FALSE(cut->read(&tile, 0, 0, 0, 0));
    EXPECT_TRUE(log.contains("ends before its surfaces"));
    log.clear();
    // The FourCC field holds the number 112 here, not four letters, and must be reported as a
    // floating point format.
    EXPECT_EQ(open(dds_file(4, 4, 1, 0x4, "\x70\x00\x00\x00", 0, nullptr, {})), nullptr);
    EXPECT_TRUE(log.contains("The floating point pixel format of"));
    // Masks made for 32 bits do not fit a 16-bit pixel. The message looked for is not part of the
    // floating point one, so the earlier entry cannot satisfy this check.
    EXPECT_EQ(open(dds_file(4, 4, 1, 0x40, nullptr, 16, bgra, {})), nullptr);
    EXPECT_TRUE(log.contains("The pixel format of"));
}

TEST_F(Dds_files, ChannelOrderAndOpaqueX8)
{
    const std::uint32_t bgra[4] = {0xff0000, 0xff00, 0xff, 0xff000000u};
    const std::uint32_t bgrx[4] = {0xff0000, 0xff00, 0xff, 0};
    // The red mask 0xff0000 picks the third byte of the little-endian pixel, so these bytes are B,
    // G, R, A and must come back as 30, 20, 10, 40.
    std::vector<unsigned char> px = {10, 20, 30, 40};
    std::unique_ptr<IMAGE::Image_file> a = open(dds_file(1, 1, 1, 0x41, nullptr, 32, bgra, px));
    Image_tile tile(1, 1, ATTR::TYPE_RGBA, nullptr);
    ASSERT_TRUE(a->read(&tile, 0, 0, 0, 0));
    const unsigned char* p = static_cast<const unsigned char*>(tile.get_data());
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    EXPECT_EQ(p[3], 40);
    std::unique_ptr<IMAGE::Image_file> x = open(dds_file(1, 1, 1, 0x40, nullptr, 32, bgrx, px));
    ASSERT_TRUE(x->read(&tile, 0, 0, 0, 0));
    // The alpha mask is 0, so the stored 40 is padding and the pixel must read as opaque. p still
    // points into the tile, which the second read filled again.
    EXPECT_EQ(p[3], 255);
}

// Covers the order of calls for a cube map: the six faces are written one by one as layers of
// level 0, and a writer that kept only pointers to the tiles would save freed memory.
TEST_F(Dds_files, WriterCopiesEveryLayerBeforeSaving)
{
    std::string path = dir.path("cube.dds");
    DISK::File* out = new DISK::File(true);
    out->open(path.c_str(), DISK::File::MODE_WRITE);
    std::unique_ptr<IMAGE::Image_file> writer(plugin->create(out, 2, 2, 6, 1, true, 0));
    for (int face = 0; face < 6; ++face) {
        // Each tile goes away as soon as it was handed over.
        std::unique_ptr<Image_tile> tile(new Image_tile(2, 2, ATTR::TYPE_RGBA, nullptr));
        // Face n is filled with n * 10 + 1, that is 1, 11, up to 51, so a missing or exchanged
        // face is recognised by its first byte.
        std::memset(tile->get_data(), face * 10 + 1, tile->get_size());
        ASSERT_TRUE(writer->write(tile.get(), 0, 0, face, 0));
    }
    // The writer is destroyed before the file is read, so the check depends only on what reached
    // the disk.
    writer.reset();
    std::unique_ptr<IMAGE::Image_file> back = open(IMAGE::TESTING::read_file(path));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->get_is_cubemap());
    for (int face = 0; face < 6; ++face) {
        Image_tile tile(2, 2, ATTR::TYPE_RGBA, nullptr);
        ASSERT_TRUE(back->read(&tile, 0, 0, face, 0));
        EXPECT_EQ(static_cast<const unsigned char*>(tile.get_data())[0], face * 10 + 1) << face;
    }
}

TEST(DdsImage, SaveAndLoadWithFlips)
{
    IMAGE::TESTING::Scratch dir;
    // Three rows of an rgb picture, saved and loaded with flip: rows come back as given.
    std::vector<unsigned char> rows = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9};
    // Nine bytes per row without padding, 27 in all; the sizes must agree because the pixels are
    // compared as one run.
    Texture_dds texture(3, 3, 1, rows.size(), rows.data());
    Image_dds image;
    image.create_texture_flat(3, ATTR::TYPE_RGB, texture, DDS_NONE);
    std::string path = dir.path("f.dds");
    // Saving with flip turns the rows over in the file and loading with flip turns them back. That
    // alone would also pass if neither flipped, which is why the unflipped load below is needed.
    ASSERT_TRUE(image.save(path, true));
    Image_dds back;
    DISK::File file(true);
    ASSERT_TRUE(file.open(path.c_str(), DISK::File::MODE_READ));
    ASSERT_TRUE(back.load(&file, true));
    EXPECT_EQ(back.get_type(), ATTR::TYPE_RGB);
    EXPECT_EQ(0, std::memcmp(back.get_texture(0).get_pixels(), rows.data(), rows.size()));
    Image_dds plain;
    // The first load moved the file position, and the second must start at the magic again.
    file.seek(0, SEEK_SET);
    ASSERT_TRUE(plain.load(&file, false));
    // Unflipped the file's first row (the image's last) comes first.
    EXPECT_EQ(plain.get_texture(0).get_pixels()[0], 7);

    unsigned char block[16] = {0};
    // Each row of alpha indices takes 12 bits, so 0x111 is row 0 and 0x444 row 3. Rows are one and
    // a half bytes long, which is why a flip cannot simply swap bytes.
    std::uint64_t rows12 = 0x111ull | 0x222ull << 12 | 0x333ull << 24 | 0x444ull << 36;
    for (int i = 0; i < 6; ++i)
        block[2 + i] = static_cast<unsigned char>(rows12 >> (8 * i));
    Image_dds::flip_dxt5_alpha(block);
    std::uint64_t t = 0;
    for (int i = 0; i < 6; ++i)
        t |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
    // Row 0 changes places with row 3 and row 1 with row 2, while the order of the pixels within a
    // row stays the same.
    EXPECT_EQ(t, 0x444ull | 0x333ull << 12 | 0x222ull << 24 | 0x111ull << 36);
}

TEST_F(Dds_files, HardwareReadsKeepCompressedData)
{
    Image_dds image;
    // A missing file must give false and a log entry; the same image object is then used for the
    // successful read.
    EXPECT_FALSE(Image_plugin_dds::read_hw(&image, dir.path("missing.dds").c_str()));
    EXPECT_TRUE(log.contains("cannot re-open texture image file"));
    std::vector<unsigned char> data = solid_dxt1(0x07E0);
    std::vector<unsigned char> bytes = dds_file(4, 4, 1, 0x4, "DXT1", 0, nullptr, data);
    IMAGE::TESTING::write_file(dir.path("hw.dds"), bytes);
    ASSERT_TRUE(Image_plugin_dds::read_hw(&image, dir.path("hw.dds").c_str()));
    EXPECT_EQ(image.get_format(), DDS_DXT1);
    ASSERT_EQ(image.get_num_textures(), 1u);
    // Eight bytes are one DXT1 block; decoded to rgb, the 16 pixels would take 48. The bottom-up
    // load may reorder index rows but not the end points, so the first byte still matches.
    EXPECT_EQ(image.get_texture(0).get_size(), 8u);
    EXPECT_EQ(image.get_texture(0).get_pixels()[0], data[0]);
}

TEST_F(Dds_files, Direct3dFormatNumbersInTheFlagWord)
{
    const std::vector<unsigned char> px = {10, 20, 30, 40};
    const struct {
        std::uint32_t number;
        std::uint32_t bits;
        ATTR::Type_code type;
        std::vector<unsigned char> expected;
    } cases[] = {
        {32, 32, ATTR::TYPE_RGBA, {10, 20, 30, 40}},   // A8B8G8R8: bytes already R, G, B, A
        {33, 32, ATTR::TYPE_RGBA, {10, 20, 30, 255}},  // X8B8G8R8: opaque
        {50, 8, ATTR::TYPE_INT8, {10}},                // L8
        {81, 16, ATTR::TYPE_INT16, {10, 20}},          // L16, two bytes as stored
    };
    // The number goes into the pixel format flags, with no FourCC and no masks, so type and
    // channel order can come only from the number and the bit count.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // The file holds just the bytes of its single pixel, so a reader that took the format to
        // be wider would run out of data.
        std::vector<unsigned char> data(px.begin(), px.begin() + c.bits / 8);
        std::unique_ptr<IMAGE::Image_file> image = open(dds_file(1, 1, 1, c.number, nullptr, c.bits, nullptr, data));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->get_format(), c.type);
        Image_tile tile(1, 1, c.type, nullptr);
        ASSERT_TRUE(image->read(&tile, 0, 0, 0, 0));
        EXPECT_EQ(std::vector<unsigned char>(static_cast<const unsigned char*>(tile.get_data()),
                                             static_cast<const unsigned char*>(tile.get_data()) + c.expected.size()),
                  c.expected);
    }
    // These numbers are recognised but not supported. Checking for their own message tells them
    // apart from flag words that match nothing, which get the general one.
    for (std::uint32_t refused : {24u, 25u, 26u, 27u, 34u, 35u, 40u, 41u, 51u}) {
        SCOPED_TRACE(refused);
        log.clear();
        EXPECT_EQ(open(dds_file(1, 1, 1, refused, nullptr, 16, nullptr, {1, 2})), nullptr);
        EXPECT_TRUE(log.contains("The unsigned byte pixel format of"));
    }
    // A flag word that only looks like a number is read by its flags (0x20 with 8 bits: one
    // byte per pixel); with the FourCC bit the table is not consulted at all.
    std::unique_ptr<IMAGE::Image_file> indexed = open(dds_file(1, 1, 1, 0x20, nullptr, 8, nullptr, {7}));
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(indexed->get_format(), ATTR::TYPE_INT8);
    log.clear();
    // The flag word is 28: the number 24 refused above with the FourCC bit added. The general
    // message proves that the unknown FourCC decided, and not the number.
    EXPECT_EQ(open(dds_file(1, 1, 1, 0x4 | 24, "ABCD", 16, nullptr, {1, 2})), nullptr);
    EXPECT_TRUE(log.contains("The pixel format of"));
}

namespace {

// The bytes of a DDS file after its magic and header: the surfaces.
std::vector<unsigned char> surfaces_of(const std::vector<unsigned char>& file)
{
    // The magic takes 4 bytes and the header 124. A shorter file gives an empty vector, so two
    // short files would compare equal; callers need a size check of their own.
    return file.size() < 128 ? std::vector<unsigned char>() : std::vector<unsigned char>(file.begin() + 128, file.end());
}

} // namespace

TEST_F(Dds_files, CompressedImagesAreWrittenAsImageMagickReadsThem)
{
    if (!IMAGE::TESTING::have_magick())
        GTEST_SKIP() << "ImageMagick is not installed";
    // 16 by 8 with two more levels (the last, 4 by 2, half a block), in every DXT kind,
    // written by ImageMagick (which makes levels only for sides that are powers of two):
    // loaded with the data untouched and saved again, the file holds the very same blocks and
    // ImageMagick decodes it to the same pixels.
    IMAGE::TESTING::Scratch files;
    files.write("in.rgba", IMAGE::TESTING::pattern(16 * 8 * 4, 7));
    const struct {
        const char* compression;
        Dds_compress_fmt format;
    } cases[] = {{"dxt1", DDS_DXT1}, {"dxt5", DDS_DXT5}};   // this ImageMagick writes "dxt3" as DXT5
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compression);
        const std::string original = files.path(std::string("im_") + c.compression + ".dds");
        const std::string ours = files.path(std::string("ours_") + c.compression + ".dds");
        ASSERT_TRUE(IMAGE::TESTING::magick("-size 16x8 -depth 8 rgba:" + files.path("in.rgba") +
                                           " -define dds:compression=" + c.compression +
                                           " -define dds:mipmaps=2 " + original));
        Image_dds image;
        ASSERT_TRUE(Image_plugin_dds::read_hw(&image, original.c_str()));
        ASSERT_EQ(image.get_format(), c.format);
        ASSERT_EQ(image.get_texture(0).get_num_mipmaps(), 2u);
        // read_hw() turned the image bottom-up, so saving must flip it again to restore the
        // original blocks. For the 4 by 2 level this has to exchange rows inside a single block.
        ASSERT_TRUE(image.save(ours, true));

        std::vector<unsigned char> written = IMAGE::TESTING::read_file(ours);
        EXPECT_EQ(surfaces_of(written), surfaces_of(IMAGE::TESTING::read_file(original)));
        Dds_header header;
        ASSERT_GE(written.size(), 128u);
        std::memcpy(&header, written.data() + 4, sizeof header);
        EXPECT_EQ(header.pf_flags, 0x4u);
        // The header counts level 0 as well, whereas get_num_mipmaps() above counts only the two
        // levels after it.
        EXPECT_EQ(header.mipmap_count, 3u);
        // For compressed data the field holds the size of level 0 and not a row pitch: 4 by 2
        // blocks are 64 bytes in DXT1 and 128 in DXT5.
        EXPECT_EQ(header.pitch_or_linear_size, image.get_texture(0).get_size());
        // The two added bits announce the linear size and the mip count.
        EXPECT_EQ(header.flags, 0x1007u | 0x80000u | 0x20000u);

        ASSERT_TRUE(IMAGE::TESTING::magick(original + " rgba:" + files.path("a.rgba")));
        ASSERT_TRUE(IMAGE::TESTING::magick(ours + " rgba:" + files.path("b.rgba")));
        std::vector<unsigned char> decoded = files.read("b.rgba");
        // 512 bytes are level 0 alone. The size check also keeps two empty outputs from passing as
        // equal.
        EXPECT_EQ(decoded.size(), 16u * 8u * 4u);
        EXPECT_EQ(decoded, files.read("a.rgba"));
    }
}

TEST_F(Dds_files, CompressedBlocksOfOurOwnDecodeExactlyInImageMagick)
{
    if (!IMAGE::TESTING::have_magick())
        GTEST_SKIP() << "ImageMagick is not installed";
    // Pictures of 8 by 4: the left block pure red, the right one pure blue (both colour end
    // points equal, every index 0). DXT5 gives the left block alpha 255 and the right 0 (both
    // alpha end points equal); DXT3 gives row y the explicit alpha 5y (4 bits, so 85y).
    auto colors = [](std::uint16_t color) {
        return std::vector<unsigned char>{static_cast<unsigned char>(color), static_cast<unsigned char>(color >> 8),
                                          static_cast<unsigned char>(color), static_cast<unsigned char>(color >> 8),
                                          0, 0, 0, 0};
    };
    auto dxt5 = [&](std::uint16_t color, unsigned char alpha) {
        // Eight alpha bytes come first and the colour half follows. With every index 0, each pixel
        // takes the first alpha end point.
        std::vector<unsigned char> block = {alpha, alpha, 0, 0, 0, 0, 0, 0};
        std::vector<unsigned char> c = colors(color);
        block.insert(block.end(), c.begin(), c.end());
        return block;
    };
    auto dxt3 = [&](std::uint16_t color) {
        std::vector<unsigned char> block;
        for (int y = 0; y < 4; ++y) {
            // The nibbles are 0, 5, 10 and 15, and times 17 they become 0, 85, 170 and 255. Two
            // equal bytes give all four pixels of the row the same alpha.
            unsigned char nibble = static_cast<unsigned char>(5 * y);
            block.push_back(static_cast<unsigned char>(nibble | nibble << 4));
            block.push_back(static_cast<unsigned char>(nibble | nibble << 4));
        }
        std::vector<unsigned char> c = colors(color);
        block.insert(block.end(), c.begin(), c.end());
        return block;
    };
    const struct {
        Dds_compress_fmt format;
        std::vector<unsigned char> left, right, level1;
        bool explicit_alpha;
    } cases[] = {
        {DDS_DXT5, dxt5(0xF800, 255), dxt5(0x001F, 0), dxt5(0x07E0, 128), false},
        {DDS_DXT3, dxt3(0xF800), dxt3(0x001F), dxt3(0x07E0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<unsigned char> top = c.left;
        top.insert(top.end(), c.right.begin(), c.right.end());
        Texture_dds texture(8, 4, 1, top.size(), top.data());
        // The 4 by 2 level still takes a whole 16-byte block, although only half its rows are
        // visible.
        texture.add_mipmap(Surface_dds(4, 2, 1, c.level1.size(), c.level1.data()));
        Image_dds image;
        image.create_texture_flat(4, ATTR::TYPE_RGBA, texture, c.format);
        IMAGE::TESTING::Scratch files;
        // Saved without flip, the blocks go out as built, with the top row first.
        ASSERT_TRUE(image.save(files.path("own.dds"), false));
        ASSERT_TRUE(IMAGE::TESTING::magick(files.path("own.dds") + " -depth 8 rgba:" + files.path("own.rgba")));
        std::vector<unsigned char> pixels = files.read("own.rgba");
        ASSERT_EQ(pixels.size(), 8u * 4u * 4u);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                const unsigned char* p = &pixels[(y * 8 + x) * 4];
                // DXT3 alpha grows with y, so rows in the wrong order would fail here; the DXT5
                // blocks are uniform and cannot show that.
                unsigned char alpha = c.explicit_alpha ? static_cast<unsigned char>(85 * y) : x < 4 ? 255 : 0;
                const std::vector<unsigned char> expected = x < 4 ? std::vector<unsigned char>{255, 0, 0, alpha}
                                                                  : std::vector<unsigned char>{0, 0, 255, alpha};
                EXPECT_EQ(std::vector<unsigned char>(p, p + 4), expected);
            }
        // Our own reader takes the same file back block for block.
        Image_dds back;
        ASSERT_TRUE(Image_plugin_dds::read_hw(&back, files.path("own.dds").c_str()));
        EXPECT_EQ(back.get_format(), c.format);
        ASSERT_EQ(back.get_texture(0).get_num_mipmaps(), 1u);
        // Only format, level count and size are compared, because read_hw() hands the blocks back
        // bottom-up and the DXT3 alpha rows then differ from those built above.
        EXPECT_EQ(back.get_texture(0).get_mipmap(0).get_size(), 16u);
    }
}
