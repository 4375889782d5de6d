/*
 * Tests the JPEG plugin through its public interface, with real files in a scratch folder and a
 * captured log. Pictures are written by the plugin itself, then read back whole, cut short or with
 * scans repeated, and the tests check both the returned value and the logged message. The stream
 * test joins the chunks it pops into a file and opens that file with the same plugin.
 */
#include "image/jpeg/jpeg_plugin.h"

#include "base/disk/file.h"
#include "base/log/testing/log_capture.h"
#include "image/core/image.h"
#include "image/testing/image_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace QV;
using namespace QV::IMAGE;

namespace {

// gtest builds a new fixture for each test, so the log, folder and plugin are not shared between
// tests.
struct Jpeg : public ::testing::Test {
    Jpeg() : log(0xFFFF) {}

    // Writes p.jpg and returns its path. A second call in the same test replaces the first
    // picture.
    std::string write_picture(int w, int h, int quality, bool noisy = false)
    {
        std::string path = dir.path("p.jpg");
        // The writer takes the file over, and nothing here deletes it. The writer is destroyed on
        // return, before a caller opens the path again.
        DISK::File* out = new DISK::File(true);
        out->open(path.c_str(), DISK::File::MODE_WRITE);
        std::unique_ptr<Image_file> writer(plugin->create(out, w, h, 1, 1, false, quality));
        Image_tile tile(w, h, ATTR::TYPE_RGB, nullptr);
        unsigned char* p = static_cast<unsigned char*>(tile.get_data());
        // The plain picture is constant along a row and rises by 2 per row from 100, so
        // compression hardly changes it. The noisy one compresses badly, which gives the other
        // tests a file long enough to cut.
        for (int i = 0; i < w * h * 3; ++i)
            p[i] = static_cast<unsigned char>(noisy ? (i * 7919) % 251 : 100 + (i / 3 / w) * 2);
        EXPECT_TRUE(writer->write(&tile, 0, 0, 0, 0));
        return path;
    }
    std::unique_ptr<Image_file> open(const std::string& path)
    {
        return TESTING::open_image_file(*plugin, path);
    }

    LOG::TESTING::Log_capture log;
    TESTING::Scratch dir;
    std::unique_ptr<Image_plugin> plugin{JPEG::plugin_factory()};
};

} // namespace

TEST_F(Jpeg, RecognitionTypesAndGeometry)
{
    const char good[4] = {'\xFF', '\xD8', '\xFF', 0};
    // Differs from the good header in the third byte alone, so it shows that the check goes past
    // the start-of-image marker.
    const char bad[4] = {'\xFF', '\xD8', '\xFE', 0};
    EXPECT_TRUE(plugin->test(good, 4));
    EXPECT_FALSE(plugin->test(bad, 4));
    ATTR::Type_code t = ATTR::TYPE_ILLEGAL;
    EXPECT_TRUE(plugin->get_supported_types(0, &t));
    EXPECT_EQ(t, ATTR::TYPE_RGB);
    EXPECT_FALSE(plugin->get_supported_types(1, &t));
    std::unique_ptr<Image_file> f = open(write_picture(640, 8, 0));
    ASSERT_NE(f, nullptr);
    // Level 1 is half of 640. The resolution of a level can be asked for although the file stores
    // one level.
    EXPECT_EQ(f->get_resolution_x(1), 320);
    EXPECT_EQ(f->get_miplevels(), 1);
    Image_tile tile(640, 8, ATTR::TYPE_RGB, nullptr);
    ASSERT_TRUE(f->read(&tile, 0, 0, 0, 0));
    // The file's first row (value 100) is the tile's last.
    const unsigned char* p = static_cast<const unsigned char*>(tile.get_data());
    // write and read both turn the rows over, so the tile comes back as it was written: row 0
    // holds 100 and row 7 holds 100 + 7 * 2 = 114. The margin of 3 allows for the loss of
    // compression.
    EXPECT_NEAR(p[0], 100, 3);
    EXPECT_NEAR(p[7 * 640 * 3], 114, 3);
}

TEST_F(Jpeg, BrokenFilesFailCleanly)
{
    std::vector<unsigned char> bytes = TESTING::read_file(write_picture(64, 64, 90, true));
    ASSERT_GT(bytes.size(), 2000u);
    // The cut takes 1000 bytes off the end, inside the compressed data, and leaves the header
    // whole. Opening therefore succeeds and the damage shows up in read.
    std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() - 1000));
    TESTING::write_file(dir.path("cut.jpg"), cut);
    std::unique_ptr<Image_file> f = open(dir.path("cut.jpg"));
    ASSERT_NE(f, nullptr);
    Image_tile tile(64, 64, ATTR::TYPE_RGB, nullptr);
    EXPECT_TRUE(f->read(&tile, 0, 0, 0, 0)); // decodes what it has, with a warning
    // Twenty bytes end before the picture's size has been given, so opening fails already.
    std::vector<unsigned char> header_only(bytes.begin(), bytes.begin() + 20);
    TESTING::write_file(dir.path("head.jpg"), header_only);
    EXPECT_EQ(open(dir.path("head.jpg")), nullptr);
    EXPECT_TRUE(log.contains("Cannot read header of image file"));

    // The size fits and the pixel type does not, so write refuses the tile before it encodes
    // anything.
    Image_tile rgba(64, 64, ATTR::TYPE_RGBA, nullptr);
    DISK::File* out = new DISK::File(true);
    out->open(dir.path("x.jpg").c_str(), DISK::File::MODE_WRITE);
    std::unique_ptr<Image_file> writer(plugin->create(out, 64, 64, 1, 1, false, 0));
    EXPECT_FALSE(writer->write(&rgba, 0, 0, 0, 0));
    EXPECT_TRUE(log.has("Pixel format \"rgba\" not supported - rgb only."));
}

// A progressive file whose last scan is repeated: each scan passes over the whole picture.
TEST_F(Jpeg, ProgressiveFilesWithTooManyScansAreRefused)
{
    if (!TESTING::have_magick())
        GTEST_SKIP() << "ImageMagick is not installed";
    write_picture(64, 64, 90, true);
    ASSERT_TRUE(TESTING::magick(dir.path("p.jpg") + " -interlace JPEG " + dir.path("progressive.jpg")));
    const std::vector<unsigned char> bytes = TESTING::read_file(dir.path("progressive.jpg"));
    // Finds the last start-of-scan marker, FF DA. Inside compressed data an FF byte is followed by
    // a stuffed 0 or a restart marker, so the pair does not occur there by chance.
    std::size_t last_scan = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
            last_scan = i;
    ASSERT_GT(last_scan, 0u);
    ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
    ASSERT_EQ(bytes[bytes.size() - 1], 0xD9);
    // The scan runs from its marker up to the end-of-image marker, whose two bytes are left out
    // here and added again after the copies.
    const std::vector<unsigned char> scan(bytes.begin() + static_cast<long>(last_scan), bytes.end() - 2);
    // The file's own scans add to the copies, so both numbers keep well away from the limit of
    // 100. The order matters: nothing clears the log between rounds, and the round that expects no
    // message has to come first.
    for (int repeats : {20, 200}) {
        SCOPED_TRACE(repeats);
        std::vector<unsigned char> file(bytes.begin(), bytes.end() - 2);
        for (int k = 0; k < repeats; ++k)
            file.insert(file.end(), scan.begin(), scan.end());
        file.push_back(0xFF);
        file.push_back(0xD9);
        ASSERT_TRUE(TESTING::write_file(dir.path("repeated.jpg"), file));
        std::unique_ptr<Image_file> f = open(dir.path("repeated.jpg"));
        // Opening parses the header alone, so even the file with 200 extra scans opens; the limit
        // acts in read.
        ASSERT_NE(f, nullptr);
        Image_tile tile(64, 64, ATTR::TYPE_RGB, nullptr);
        const bool read = f->read(&tile, 0, 0, 0, 0);
        EXPECT_EQ(read, repeats < 100);
        EXPECT_EQ(log.contains("more than 100 scans"), repeats >= 100) << log.all_text();
    }
}

TEST_F(Jpeg, StreamChunksFormTheFile)
{
    // The 16-bit type is not supported; the stream reports this and goes on with rgba rows.
    std::unique_ptr<Image_stream> stream(plugin->create_image_stream(64, 48, ATTR::TYPE_RGB_16, 96, 90));
    EXPECT_TRUE(log.contains("is not supported for JPEG streaming, using rgba."));
    EXPECT_EQ(stream->get_image_type(), ATTR::TYPE_RGBA);
    std::vector<unsigned char> rows(64 * 48 * 4, 128);
    // 97 rows exceed the 96 allowed per call. The refusal comes before the rows are read, so the
    // buffer of 48 rows is enough here.
    EXPECT_FALSE(stream->write_data(rows.data(), 97));
    ASSERT_TRUE(stream->write_data(rows.data(), 20));
    // 20 + 28 = 48 rows complete the picture, which finishes the file and queues its last chunk.
    // The offset is 20 * 64 * 4 = 5120 bytes.
    ASSERT_TRUE(stream->write_data(rows.data() + 20 * 64 * 4, 28));
    std::vector<unsigned char> file;
    std::vector<std::size_t> sizes;
    while (Chunk* chunk = stream->pop_data()) {
        const unsigned char* d = reinterpret_cast<const unsigned char*>(chunk->data(0));
        file.insert(file.end(), d, d + chunk->total_size());
        sizes.push_back(chunk->total_size());
        release_chunk(chunk);
    }
    ASSERT_FALSE(sizes.empty());
    // The last chunk is left out because it holds whatever remained, which may be less than 1024
    // bytes.
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], 1024u);
    EXPECT_EQ(file.size(), stream->get_content_length());
    TESTING::write_file(dir.path("s.jpg"), file);
    std::unique_ptr<Image_file> f = open(dir.path("s.jpg"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_resolution_y(0), 48);
}
