/*
 * Builds small PIC files in memory, writes them to a scratch directory and opens them through the
 * plug-in, then checks the decoded pixels, or the refusal and its logged message. A helper joins
 * header, channel packets and pixel data, and the fixture writes and opens the result, so a case
 * states only the bytes that matter to it. Some bad files must already fail on opening; others
 * open and fail on reading.
 */
#include "image/pic/pic_plugin.h"

#include "base/disk/file.h"
#include "base/log/testing/log_capture.h"
#include "image/core/image.h"
#include "image/testing/image_testing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace QV;
using namespace QV::IMAGE;

namespace {

// Packets are copied as given, so the caller has to set the chain byte that starts each one: 1 if
// another packet follows, 0 in the last. Width and height go in as two bytes, high byte first.
std::vector<unsigned char> pic(int w, int h, std::vector<std::vector<unsigned char>> packets,
                               const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> out(104, 0);
    out[0] = 0x53;
    out[1] = 0x80;
    out[2] = 0xF6;
    out[3] = 0x34;
    out[92] = static_cast<unsigned char>(w >> 8);
    out[93] = static_cast<unsigned char>(w);
    out[94] = static_cast<unsigned char>(h >> 8);
    out[95] = static_cast<unsigned char>(h);
    for (const std::vector<unsigned char>& p : packets)
        out.insert(out.end(), p.begin(), p.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

struct Pic : public ::testing::Test {
    Pic() : log(0xFFFF) {}
    std::unique_ptr<Image_file> open(const std::vector<unsigned char>& bytes)
    {
        std::string path = dir.path("t.pic");
        TESTING::write_file(path, bytes);
        return TESTING::open_image_file(*plugin, path);
    }
    LOG::TESTING::Log_capture log;
    TESTING::Scratch dir;
    std::unique_ptr<Image_plugin> plugin{PIC::plugin_factory()};
};

} // namespace

TEST_F(Pic, MixedRunLengthChannels)
{
    // The bytes above 0x7F are character escapes because 0x80 as an int would be a narrowing error
    // in a braced list where char is signed.
    const char magic[4] = {0x53, '\x80', '\xF6', 0x34};
    const char reversed[4] = {0x34, '\xF6', '\x80', 0x53};
    EXPECT_TRUE(plugin->test(magic, 4));
    EXPECT_FALSE(plugin->test(reversed, 4));
    ATTR::Type_code t = ATTR::TYPE_ILLEGAL;
    EXPECT_FALSE(plugin->get_supported_types(0, &t));

    // Width 4, two lines: one rgb packet (a literal of 2 and a run of 2), one alpha packet
    // (a long run of 4).
    std::vector<unsigned char> data = {
        0x01, 1, 2, 3, 4, 5, 6, 0x81, 7, 8, 9, 0x80, 0x00, 0x04, 200, // top line
        0x82, 10, 11, 12, 0x00, 13, 14, 15, 0x83, 99,                  // bottom line
    };
    // A count byte of 0x01 starts a literal of 1 + 1 = 2 pixels, 0x81 a run of 0x81 - 127 = 2, and
    // 0x80 a run whose length follows in two bytes, here 4.
    std::unique_ptr<Image_file> f = open(pic(4, 2, {{1, 8, 2, 0xE0}, {0, 8, 2, 0x10}}, data));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_format(), ATTR::TYPE_RGBA);
    Image_tile tile(4, 2, ATTR::TYPE_RGBA, nullptr);
    ASSERT_TRUE(f->read(&tile, 0, 0, 0, 0)) << log.all_text();
    const unsigned char* p = static_cast<const unsigned char*>(tile.get_data());
    // The file's first line is the tile's last row.
    const unsigned char top[16] = {1, 2, 3, 200, 4, 5, 6, 200, 7, 8, 9, 200, 7, 8, 9, 200};
    const unsigned char bottom[16] = {10, 11, 12, 99, 10, 11, 12, 99, 10, 11, 12, 99, 13, 14, 15, 99};
    EXPECT_EQ(0, std::memcmp(p + 16, top, 16));
    EXPECT_EQ(0, std::memcmp(p, bottom, 16));
}

TEST_F(Pic, RefusedAndBrokenFiles)
{
    EXPECT_EQ(open(pic(4, 1, {{0, 16, 2, 0xE0}}, {})), nullptr);
    // The two blanks before "supported" are part of the expected text. The message checked next
    // has one, so a single message cannot satisfy both checks.
    EXPECT_TRUE(log.contains("file format subtype or version not  supported"));
    EXPECT_EQ(open(pic(4, 1, {{0, 8, 2, 0xC0}}, {})), nullptr);
    EXPECT_TRUE(log.contains("file format subtype or version not supported"));
    std::vector<std::vector<unsigned char>> long_chain(9, {1, 8, 2, 0x80});
    long_chain.back()[0] = 0;
    EXPECT_EQ(open(pic(4, 1, long_chain, {})), nullptr);

    Image_tile tile(4, 1, ATTR::TYPE_RGB, nullptr);
    // Twelve bytes are all of 4 pixels by 3 channels, so the read fails because of the encoding
    // and not for lack of data.
    std::unique_ptr<Image_file> verbatim = open(pic(4, 1, {{0, 8, 0, 0xE0}}, std::vector<unsigned char>(12, 1)));
    ASSERT_NE(verbatim, nullptr);
    EXPECT_FALSE(verbatim->read(&tile, 0, 0, 0, 0));
    EXPECT_TRUE(log.contains("decoding of verbatim encoded pic files not yet implemented."));
    // A run one pixel past the line's end writes nothing past it.
    std::unique_ptr<Image_file> over = open(pic(4, 1, {{0, 8, 2, 0xE0}}, {0x84, 1, 2, 3}));
    ASSERT_NE(over, nullptr);
    EXPECT_FALSE(over->read(&tile, 0, 0, 0, 0));
    EXPECT_TRUE(log.contains("can't uncompress pixels, file is corrupted"));
    // 0x83 fills the first line with a run of 4 and nothing is left for the second.
    std::unique_ptr<Image_file> cut = open(pic(4, 2, {{0, 8, 2, 0xE0}}, {0x83, 1, 2, 3}));
    ASSERT_NE(cut, nullptr);
    Image_tile two(4, 2, ATTR::TYPE_RGB, nullptr);
    EXPECT_FALSE(cut->read(&two, 0, 0, 0, 0));
    EXPECT_TRUE(log.contains("incomplete file"));
}
