/*
 * Checks the hdr plug-in at three levels: the packets of rle_encode_scanline(), the header test,
 * and whole files opened, read and written in a scratch directory. The tests of broken input build
 * the bytes by hand and go through open_bytes(), so that a bad resolution line or scanline is met
 * in a file on disk. A captured log tells which of several refusals was taken, since they look
 * alike to the caller.
 */
#include "image/hdr/hdr_plugin.h"

#include "base/disk/file.h"
#include "base/log/testing/log_capture.h"
#include "image/core/image.h"
#include "image/testing/image_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace QV;
using namespace QV::IMAGE;

namespace {

// Puts the values into channel 0 with the other channels 0, then walks the packets until they
// account for every value, which finds where the channel ends: 131, 5 is two bytes for three
// values, and 2, 1, 2 is three bytes for two.
std::vector<unsigned char> encode_channel(const std::vector<unsigned char>& values)
{
    std::vector<unsigned char> row(values.size() * 4, 0);
    for (std::size_t i = 0; i < values.size(); ++i)
        row[i * 4] = values[i];
    std::vector<unsigned char> out(8 * values.size() + 4);
    long n = HDR::rle_encode_scanline(row.data(), out.data(), static_cast<int>(values.size()));
    // The first channel's packets follow the 4-byte scanline header.
    std::vector<unsigned char> all(out.begin(), out.begin() + n);
    std::size_t end = 4, filled = 0;
    while (filled < values.size()) {
        unsigned char c = all[end];
        std::size_t len = c > 128 ? c - 128u : c;
        end += c > 128 ? 2 : 1 + len;
        filled += len;
    }
    return std::vector<unsigned char>(all.begin() + 4, all.begin() + static_cast<long>(end));
}

struct Opened {
    // Declared first so that it is destroyed last, after the file that came from it.
    std::unique_ptr<Image_plugin> plugin{HDR::plugin_factory()};
    std::unique_ptr<Image_file> file;
};

Opened open_bytes(TESTING::Scratch& dir, const std::string& bytes)
{
    // The name is the same each time, so the next call writes over the file; read from one Opened
    // before making another.
    std::string path = dir.path("t.hdr");
    TESTING::write_file(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    Opened o;
    o.file = TESTING::open_image_file(*o.plugin, path);
    return o;
}

} // namespace

TEST(HdrEncoding, Packets)
{
    // Three 5s make a run, 1 and 2 stop before the pair of 3s, and the closing 7 stands alone
    // because the encoder stops 9, 8 where it can no longer look two values ahead.
    EXPECT_EQ(encode_channel({5, 5, 5, 1, 2, 3, 3, 9, 8, 7}),
              (std::vector<unsigned char>{131, 5, 2, 1, 2, 130, 3, 2, 9, 8, 1, 7}));
    std::vector<unsigned char> same(200, 9);
    EXPECT_EQ(encode_channel(same), (std::vector<unsigned char>{255, 9, 201, 9}));
    std::vector<unsigned char> distinct(300);
    for (int i = 0; i < 300; ++i)
        distinct[i] = static_cast<unsigned char>(i * 37);
    // 300 values split as 127 + 127 + 45 + 1. Each packet starts with its count byte, so the
    // counts sit at 0, 128, 256 and 302.
    std::vector<unsigned char> packets = encode_channel(distinct);
    EXPECT_EQ(packets[0], 127);
    EXPECT_EQ(packets[128], 127);
    EXPECT_EQ(packets[256], 45);
    EXPECT_EQ(packets[302], 1);
}

TEST(HdrTest, RecognisesHeaders)
{
    std::unique_ptr<Image_plugin> plugin(HDR::plugin_factory());
    std::string good = "#?RADIANCE\n# made by hand\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n";
    std::string indented = "#?RADIANCE\n \tFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n";
    // The blank line comes before FORMAT, so the header is over when it appears.
    std::string late = "#?RADIANCE\n\nFORMAT=32-bit_rle_rgbe\n-Y 2 +X 2\n";
    std::string other = "#?RADIANCX\nFORMAT=32-bit_rle_rgbe\n\n";
    EXPECT_TRUE(plugin->test(good.c_str(), static_cast<long long>(good.size())));
    EXPECT_TRUE(plugin->test(indented.c_str(), static_cast<long long>(indented.size())));
    EXPECT_FALSE(plugin->test(late.c_str(), static_cast<long long>(late.size())));
    EXPECT_FALSE(plugin->test(other.c_str(), static_cast<long long>(other.size())));
}

TEST(HdrFile, ResolutionLines)
{
    LOG::TESTING::Log_capture log(0xFFFF);
    TESTING::Scratch dir;
    // A sign changes the order of pixels and not the sizes. Height 0 also sets the column-major
    // flag, so its expected message fixes the order of the two checks.
    struct Case {
        const char* line;
        bool opens;
        int x, y;
        const char* message;
    } cases[] = {
        {"-Y 512 +X 768\n", true, 768, 512, nullptr},
        {"+Y 512 +X 768\n", true, 768, 512, nullptr},
        {"-Y 512 -X 768\n", true, 768, 512, nullptr},
        {"+X 768 -Y 512\n", false, 0, 0, "Opening hdr file: column-major format"},
        {"-Y 0 +X 768\n", false, 0, 0, "Opening hdr file: bad resolution line"},
        {"-Y 99999999 +X 99999999\n", false, 0, 0, "Opening hdr file: bad resolution line"},
    };
    for (const Case& c : cases) {
        // Each message must come from the case at hand.
        log.clear();
        Opened o = open_bytes(dir, std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n") + c.line);
        EXPECT_EQ(o.file != nullptr, c.opens) << c.line;
        if (o.file) {
            EXPECT_EQ(o.file->get_resolution_x(0), c.x);
            EXPECT_EQ(o.file->get_resolution_y(0), c.y);
            EXPECT_EQ(o.file->get_format(), ATTR::TYPE_RGBE);
        }
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message)) << c.line;
        }
    }
}

TEST(HdrFile, RowOrderAndBrokenScanlines)
{
    LOG::TESTING::Log_capture log(0xFFFF);
    TESTING::Scratch dir;
    // Two flat scanlines of width 2, top row first.
    std::string pixels = std::string("\x10\x20\x30\x81\x11\x21\x31\x81", 8) + std::string("\x40\x50\x60\x82\x41\x51\x61\x82", 8);
    Opened top = open_bytes(dir, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n" + pixels);
    ASSERT_NE(top.file, nullptr);
    Image_tile tile(2, 2, ATTR::TYPE_RGBE, nullptr);
    ASSERT_TRUE(top.file->read(&tile, 0, 0, 0, 0));
    // Points into the tile, so it shows the result of each later read as well.
    const unsigned char* d = static_cast<const unsigned char*>(tile.get_data());
    EXPECT_EQ(d[0], 0x40); // the file's last scanline is the tile's first row
    EXPECT_EQ(d[8], 0x10);

    Opened reversed = open_bytes(dir, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+Y 2 -X 2\n" + pixels);
    ASSERT_TRUE(reversed.file->read(&tile, 0, 0, 0, 0));
    // +Y keeps the file's row order and -X mirrors each row, so the second pixel of the first
    // scanline comes first.
    EXPECT_EQ(d[0], 0x11);
    EXPECT_EQ(d[4], 0x10);

    // A flat scanline cut short fails instead of reading the missing bytes as 255.
    Opened cut = open_bytes(dir, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n" + pixels.substr(0, 13));
    // The 13 bytes hold the first scanline and 5 of the second's 8.
    EXPECT_FALSE(cut.file->read(&tile, 0, 0, 0, 0));
    EXPECT_TRUE(log.contains("Error reading scanline from hdr file"));

    // Run-length packets longer than the row.
    std::string rle = std::string("\x02\x02\x00\x0a", 4) + std::string("\x8b\x01", 2);
    // The line header gives the right width, 10, but 0x8b is 139, a run of 11.
    Opened longer = open_bytes(dir, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 10\n" + rle);
    Image_tile wide(10, 1, ATTR::TYPE_RGBE, nullptr);
    log.clear();
    EXPECT_FALSE(longer.file->read(&wide, 0, 0, 0, 0));
    EXPECT_TRUE(log.contains("Reading hdr file: scanline too long"));
    // Here the line header says 9 for a picture 10 wide.
    Opened header = open_bytes(dir, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 10\n" + std::string("\x02\x02\x00\x09", 4));
    log.clear();
    EXPECT_FALSE(header.file->read(&wide, 0, 0, 0, 0));
    EXPECT_TRUE(log.contains("Reading hdr file: wrong line header length"));

    Image_tile colour(2, 2, ATTR::TYPE_COLOR, nullptr);
    // Refused for its type before the file is touched, so it does not matter that later calls have
    // written over t.hdr.
    EXPECT_FALSE(top.file->read(&colour, 0, 0, 0, 0));
    EXPECT_TRUE(log.contains("Only rgbe supported by the HDR image format."));
}

TEST(HdrFile, WriteThenReadKeepsEveryPixel)
{
    TESTING::Scratch dir;
    std::unique_ptr<Image_plugin> plugin(HDR::plugin_factory());
    // Width 4 is stored flat, 8 is the smallest that is encoded, and 37 is an odd, longer one.
    for (int width : {4, 8, 37}) {
        Image_tile tile(width, 3, ATTR::TYPE_RGBE, nullptr);
        std::vector<unsigned char> pixels = TESTING::pattern(static_cast<std::size_t>(width) * 3 * 4, 7);
        for (std::size_t i = 0; i < pixels.size(); i += 8)
            pixels[i] = 5; // some runs
        std::memcpy(tile.get_data(), pixels.data(), pixels.size());
        std::string path = dir.path("w.hdr");
        DISK::File* out = new DISK::File(true);
        out->open(path.c_str(), DISK::File::MODE_WRITE);
        std::unique_ptr<Image_file> writer(plugin->create(out, width, 3, 1, 1, false, 0));
        ASSERT_TRUE(writer->write(&tile, 0, 0, 0, 0));
        // The writer owns out, so this destroys the file object before the path is opened again.
        writer.reset();
        std::unique_ptr<Image_file> reader(TESTING::open_image_file(*plugin, path));
        ASSERT_NE(reader, nullptr);
        Image_tile back(width, 3, ATTR::TYPE_RGBE, nullptr);
        ASSERT_TRUE(reader->read(&back, 0, 0, 0, 0));
        EXPECT_EQ(0, std::memcmp(back.get_data(), pixels.data(), pixels.size())) << width;
    }
}
