/*
 * Checks the TIFF plug-in against files made by libtiff itself, by the plug-in's own writer and
 * stream, and by hand, byte by byte. A picture goes into the scratch folder and comes back through
 * open() and read(), and its bytes are compared with the ones written, in reversed row order where
 * libtiff wrote them. Refusals are checked by the result and, for some, by the captured log. One
 * test reads in a child process so that its memory can be measured.
 */
#include "image/tiff/tiff_plugin.h"

#include "base/disk/file.h"
#include "base/log/testing/log_capture.h"
#include "image/core/image.h"
#include "image/testing/image_testing.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace QV;
using namespace QV::IMAGE;

namespace {

// Members are destroyed in reverse order: the plug-in first, then the folder with its files, then
// the log capture, which so covers the whole test.
struct Tiff : public ::testing::Test {
    Tiff() : log(0xFFFF) {}

    // A file made with libtiff directly: width x height, the given tags, rows of bytes.
    std::string make(const char* name, std::uint32_t w, std::uint32_t h, std::uint16_t photometric, std::uint16_t bits,
                     std::uint16_t samples, int extra, bool tiled = false)
    {
        std::string path = dir.path(name);
        TIFF* t = TIFFOpen(path.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // A negative extra leaves the tag out; otherwise it says what the extra sample is, 1 for
        // associated and 2 for unassociated alpha.
        if (extra >= 0) {
            std::uint16_t e[1] = {static_cast<std::uint16_t>(extra)};
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, e);
        }
        // Five pixels of 3 samples at 8 bits make a row of 15 bytes.
        std::vector<unsigned char> row(static_cast<std::size_t>(w) * samples * bits / 8, 77);
        if (tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
            std::vector<unsigned char> tile(16 * 16 * samples * bits / 8, 5);
            // Tile 0 alone is written, which covers the whole picture up to 16 x 16.
            TIFFWriteEncodedTile(t, 0, tile.data(), static_cast<tmsize_t>(tile.size()));
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
            for (std::uint32_t y = 0; y < h; ++y)
                TIFFWriteScanline(t, row.data(), y, 0);
        }
        TIFFClose(t);
        return path;
    }
    std::unique_ptr<Image_file> open(const std::string& path)
    {
        return TESTING::open_image_file(*plugin, path);
    }

    LOG::TESTING::Log_capture log;
    TESTING::Scratch dir;
    std::unique_ptr<Image_plugin> plugin{TIFFLIB::plugin_factory()};
};

} // namespace

TEST_F(Tiff, RecognitionAndStrips)
{
    // test() takes 42, the asterisk, as the third or the fourth byte after either byte-order mark,
    // so all four pairings pass.
    const char* good[] = {"II*\0", "MM\0*", "II\0*", "MM*\0"};
    for (const char* g : good)
        EXPECT_TRUE(plugin->test(g, 4));
    EXPECT_FALSE(plugin->test("IM*\0", 4));
    EXPECT_FALSE(plugin->test("II+\0", 4));
    // 8192 bytes hold two rows of 4000 bytes; a row of 12000 bytes, or of none, still gives one
    // row a strip.
    EXPECT_EQ(TIFFLIB::calculate_rows_per_strip(1000, 8, 4), 2u);
    EXPECT_EQ(TIFFLIB::calculate_rows_per_strip(3000, 8, 4), 1u);
    EXPECT_EQ(TIFFLIB::calculate_rows_per_strip(0, 8, 4), 1u);
}

TEST_F(Tiff, LayoutsRefusedOrReadSafely)
{
    EXPECT_EQ(open(make("grey.tif", 4, 4, PHOTOMETRIC_MINISBLACK, 8, 1, -1)), nullptr);
    EXPECT_TRUE(log.contains("has unknown format."));
    // Opening looks at the pixel type and size, so a tiled file opens; it is read() that turns it
    // down.
    std::unique_ptr<Image_file> tiled = open(make("tiled.tif", 16, 16, PHOTOMETRIC_RGB, 8, 3, -1, true));
    ASSERT_NE(tiled, nullptr);
    Image_tile tile(16, 16, ATTR::TYPE_RGB, nullptr);
    // Cleared so that the message looked for below can only come from the read.
    log.clear();
    EXPECT_FALSE(tiled->read(&tile, 0, 0, 0, 0));
    EXPECT_TRUE(log.contains("An internal TIFF library error happened while reading"));

    // Three samples marked as associated alpha: read as the three samples they are.
    std::unique_ptr<Image_file> three = open(make("three.tif", 5, 2, PHOTOMETRIC_RGB, 8, 3, 1));
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->get_format(), ATTR::TYPE_RGB);
    Image_tile small(5, 2, ATTR::TYPE_RGB, nullptr);
    EXPECT_TRUE(three->read(&small, 0, 0, 0, 0));
    // Four samples with unassociated alpha are rgba, not sheared rgb.
    std::unique_ptr<Image_file> four = open(make("four.tif", 5, 2, PHOTOMETRIC_RGB, 8, 4, 2));
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->get_format(), ATTR::TYPE_RGBA);
    // A tile of another type than the file's is refused instead of overrun.
    Image_tile wrong(5, 2, ATTR::TYPE_RGBA_16, nullptr);
    EXPECT_FALSE(four->read(&wrong, 0, 0, 0, 0));
}

TEST_F(Tiff, EveryWrittenTypeReadsBackUnchanged)
{
    const ATTR::Type_code types[] = {ATTR::TYPE_RGB, ATTR::TYPE_RGBA, ATTR::TYPE_RGB_16, ATTR::TYPE_RGBA_16,
                                     ATTR::TYPE_RGB_FP, ATTR::TYPE_COLOR};
    for (ATTR::Type_code type : types) {
        std::string path = dir.path("w.tif");
        Image_tile tile(1000, 3, type, nullptr);
        std::vector<unsigned char> bytes = TESTING::pattern(tile.get_size(), 3);
        // Float types get plain fractions, i % 1000 over 999, in place of random bits: offset 1500
        // stores 500 / 999.
        if (type == ATTR::TYPE_RGB_FP || type == ATTR::TYPE_COLOR)
            for (std::size_t i = 0; i < bytes.size(); i += 4) {
                float v = static_cast<float>(i % 1000) / 999.0f;
                std::memcpy(&bytes[i], &v, 4);
            }
        std::memcpy(tile.get_data(), bytes.data(), bytes.size());
        DISK::File* out = new DISK::File(true);
        out->open(path.c_str(), DISK::File::MODE_WRITE);
        std::unique_ptr<Image_file> writer(plugin->create(out, 1000, 3, 1, 1, false, 0));
        ASSERT_TRUE(writer->write(&tile, 0, 0, 0, 0));
        // The writer is gone before the path is opened again, here for reading and in the next
        // round for writing.
        writer.reset();
        // type_of() also takes 32-bit samples without this tag, so reading back would not show
        // that the writer had left it out; libtiff is asked directly.
        if (type == ATTR::TYPE_RGB_FP || type == ATTR::TYPE_COLOR) {
            TIFF* t = TIFFOpen(path.c_str(), "r");
            std::uint16_t format = 0;
            EXPECT_TRUE(TIFFGetField(t, TIFFTAG_SAMPLEFORMAT, &format));
            EXPECT_EQ(format, SAMPLEFORMAT_IEEEFP);
            TIFFClose(t);
        }
        std::unique_ptr<Image_file> reader = open(path);
        ASSERT_NE(reader, nullptr) << ATTR::Type::type_name(type);
        EXPECT_EQ(reader->get_format(), type);
        Image_tile back(1000, 3, type, nullptr);
        ASSERT_TRUE(reader->read(&back, 0, 0, 0, 0));
        EXPECT_EQ(0, std::memcmp(back.get_data(), bytes.data(), bytes.size())) << ATTR::Type::type_name(type);
    }
}

TEST_F(Tiff, StreamsAndMemoryFiles)
{
    // Feeds the same four rows in calls of the given sizes and returns the finished file. Until
    // the last row is in, the stream must report length 0 and give no chunk; afterwards it gives
    // the chunk once.
    auto encode = [&](std::vector<unsigned int> calls) {
        std::unique_ptr<Image_stream> stream(plugin->create_image_stream(2048, 4, ATTR::TYPE_RGBA, 0, 0));
        std::vector<unsigned char> rows = TESTING::pattern(2048 * 4 * 4, 8);
        unsigned int done = 0;
        for (unsigned int n : calls) {
            EXPECT_EQ(stream->get_content_length(), 0u);
            EXPECT_EQ(stream->pop_data(), nullptr);
            EXPECT_TRUE(stream->write_data(rows.data() + done * 2048 * 4, n));
            done += n;
        }
        Chunk* chunk = stream->pop_data();
        EXPECT_NE(chunk, nullptr);
        std::vector<unsigned char> file;
        if (chunk) {
            const unsigned char* d = reinterpret_cast<const unsigned char*>(chunk->data(0));
            file.assign(d, d + chunk->total_size());
            release_chunk(chunk);
        }
        EXPECT_EQ(stream->pop_data(), nullptr);
        return file;
    };
    // A row is 2048 x 4 = 8192 bytes, so each strip holds one row, and the split of the rows over
    // calls must not change a byte of the file.
    std::vector<unsigned char> once = encode({4});
    std::vector<unsigned char> parts = encode({1, 3});
    EXPECT_EQ(once, parts);
    TESTING::write_file(dir.path("s.tif"), once);
    std::unique_ptr<Image_file> reader = open(dir.path("s.tif"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->get_resolution_x(0), 2048);

    // Seeking to 100 in the empty buffer grows it to 100 bytes. Writing 4 bytes at 4 ends at 8,
    // inside the buffer, so the size stays.
    TIFFLIB::Mem_file* mem = TIFFLIB::Mem_file::mem_open(nullptr, 0, "w");
    EXPECT_EQ(TIFFLIB::Mem_file::mem_lseek(mem, 100, SEEK_SET), 100);
    EXPECT_EQ(mem->get_buffer_size(), 100u);
    TIFFLIB::Mem_file::mem_lseek(mem, 4, SEEK_SET);
    EXPECT_EQ(TIFFLIB::Mem_file::mem_write(mem, "abcd", 4), 4);
    EXPECT_EQ(mem->get_buffer_size(), 100u);
    EXPECT_EQ(TIFFLIB::Mem_file::mem_lseek(mem, -1, SEEK_SET), -1);
    TIFFLIB::Mem_file::mem_consume(mem);
    // A data pointer is refused without being followed, so it does not matter that mem is already
    // deleted.
    EXPECT_EQ(TIFFLIB::Mem_file::mem_open(&mem, 1, "r"), nullptr);
}

namespace {

// A picture stored with one plane per sample, written by libtiff, rows_per_strip rows a strip.
std::vector<unsigned char> planar_value_bytes(std::uint32_t w, std::uint32_t h, std::uint16_t samples,
                                              std::uint16_t bits)
{
    // Neighbouring bytes differ by 37 or 38 modulo 251 (the first are 0, 37, 74), so a sample put
    // one place off shows up.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * samples * bits / 8);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>((i * 37 + i / 7) % 251);
    return pixels;
}

// Takes interleaved pixels, top row first, and stores them as separate planes. Four samples also
// need the tag that names the fourth as unassociated alpha.
std::string make_planar(const std::string& path, std::uint32_t w, std::uint32_t h, std::uint16_t samples,
                        std::uint16_t bits, std::uint32_t rows_per_strip, const std::vector<unsigned char>& pixels)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    if (samples == 4) {
        std::uint16_t e[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, e);
    }
    const std::size_t sample = bits / 8;
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * sample);
    // One plane is finished before the next begins, since the rows of a compressed strip must be
    // written in order.
    for (std::uint16_t plane = 0; plane < samples; ++plane)
        for (std::uint32_t y = 0; y < h; ++y) {
            // With w 7 and 3 samples of one byte, plane 1 of pixel 2 in row 1 comes from byte (1 *
            // 7 + 2) * 3 + 1 = 28.
            for (std::uint32_t x = 0; x < w; ++x)
                std::memcpy(row.data() + x * sample,
                            pixels.data() + ((static_cast<std::size_t>(y) * w + x) * samples + plane) * sample, sample);
            TIFFWriteScanline(t, row.data(), y, plane);
        }
    TIFFClose(t);
    return path;
}

} // namespace

TEST_F(Tiff, PlanarFilesReadIntoInterleavedPixels)
{
    struct Case {
        std::uint32_t w, h;
        std::uint16_t samples, bits;
        std::uint32_t rows_per_strip;
        Type_code type;
    };
    // Between them the cases have a short last strip (5 rows by 2, 7 by 3), a plane in a single
    // strip and one row a strip, with samples of 1, 2 and 4 bytes.
    const Case cases[] = {
        {7, 5, 3, 8, 2, ATTR::TYPE_RGB},
        {9, 4, 4, 8, 4, ATTR::TYPE_RGBA},
        {6, 7, 4, 16, 3, ATTR::TYPE_RGBA_16},
        {5, 3, 3, 32, 1, ATTR::TYPE_RGB_FP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ATTR::Type::type_name(c.type));
        const std::vector<unsigned char> pixels = planar_value_bytes(c.w, c.h, c.samples, c.bits);
        std::unique_ptr<Image_file> f =
            open(make_planar(dir.path("planar.tif"), c.w, c.h, c.samples, c.bits, c.rows_per_strip, pixels));
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->get_format(), c.type);
        Image_tile tile(static_cast<int>(c.w), static_cast<int>(c.h), c.type, nullptr);
        ASSERT_TRUE(f->read(&tile, 0, 0, 0, 0)) << log.all_text();
        // The file's first row is the tile's last.
        const std::size_t row_bytes = pixels.size() / c.h;
        const unsigned char* got = static_cast<const unsigned char*>(tile.get_data());
        for (std::uint32_t y = 0; y < c.h; ++y)
            EXPECT_EQ(0, std::memcmp(got + (c.h - 1 - y) * row_bytes, pixels.data() + y * row_bytes, row_bytes))
                << "row " << y;
    }
}

// A header of a few hundred bytes claiming planes of 64 megabytes each: refused before the
// planes are read or made, in a child process whose growth is measured.
TEST_F(Tiff, PlanarHeadersClaimingLargeStripsAreRefusedBeforeTheyCostMemory)
{
    // 8192 x 8192 samples of one byte are 67108864 bytes, the 64 megabytes of one plane.
    const std::uint32_t side = 8192;
    std::vector<unsigned char> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&b](unsigned v) {
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
    };
    // Low half first, as the II mark at the start of the file demands.
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    // 8 bytes of header, 2 of entry count, ten entries of 12 and 4 for the next directory's offset
    // make 134, where the values too long for an entry begin.
    const std::uint32_t extra = 8 + 2 + 10 * 12 + 4;   // after the directory
    auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        // A single short fills the first two bytes of the value field. Three shorts take six
        // bytes, more than the field has, so it holds their offset instead.
        if (type == 3 && count == 1) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    };
    u16(10);
    // Entries stand in ascending order of their tags, as the TIFF format asks.
    entry(256, 4, 1, side);
    entry(257, 4, 1, side);
    entry(258, 3, 3, extra);        // bits: 8, 8, 8
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 3, extra + 8);    // strip offsets
    entry(277, 3, 1, 3);
    entry(278, 4, 1, side);
    entry(279, 4, 3, extra + 20);   // strip byte counts
    entry(284, 3, 1, 2);
    u32(0);
    u16(8);
    u16(8);
    u16(8);
    u16(0);
    // All three strips start at byte 134 + 32 = 166, after 8 bytes of sample sizes with padding
    // and 12 each of offsets and byte counts.
    for (int k = 0; k < 3; ++k)
        u32(extra + 32);
    for (int k = 0; k < 3; ++k)
        u32(side * side);
    // Just 64 bytes of pixel data follow, so the file ends at byte 230 while each strip claims
    // 67108864 bytes.
    b.resize(b.size() + 64, 0);
    const std::string path = dir.path("claims.tif");
    ASSERT_TRUE(TESTING::write_file(path, b));

    // Flushed before the fork so that the child holds no copy of output still in the buffers.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // The child leaves by _exit(), which runs no destructors, so the scratch folder stays for the
    // parent to remove.
    if (pid == 0) {
        std::unique_ptr<Image_file> f = open(path);
        if (!f)
            _exit(3);
        // The tile's memory is asked for but not touched until pixels are written.
        Image_tile tile(static_cast<int>(side), static_cast<int>(side), ATTR::TYPE_RGB, nullptr);
        // ru_maxrss is the peak resident size, in kilobytes on Linux, so the difference is what
        // read() added to the peak.
        rusage before, after;
        getrusage(RUSAGE_SELF, &before);
        const bool read = f->read(&tile, 0, 0, 0, 0);
        getrusage(RUSAGE_SELF, &after);
        const long grown_kb = after.ru_maxrss - before.ru_maxrss;
        _exit(read ? 1 : grown_kb > 64 * 1024 ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has not exited, so a crash in the read fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read, 2: took more than 64 MB, 3: not opened";
}
