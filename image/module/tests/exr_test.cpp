// OpenEXR files: written by the module, checked and re-tiled by OpenEXR's own tools, read back.
#include "module_support.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

using namespace QV;
using namespace QV::IMAGE;

namespace {

// Collects what the command prints on standard output. Lines longer than the buffer arrive in
// pieces and are joined again. The exit status is dropped, and a command that cannot be started
// gives an empty string, which then fails the caller's search.
std::string output_of(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        ::pclose(p);
    }
    return out;
}

} // namespace

TEST_F(Image_module_test, ExrScanLinesTilesAndLevels)
{
    if (!TESTING::have_exr_tools())
        GTEST_SKIP() << "OpenEXR's tools are not installed";
    // Neither side is a multiple of the 8-pixel tiles used further down: 13 = 8 + 5 and 20 = 8 + 8
    // + 4, so partial tiles occur in both directions.
    const int W = 13, H = 20;
    std::vector<unsigned char> bytes = TESTING::pattern(W * H * 8, 11);
    std::unique_ptr<Mipmap> source = one_tile_mipmap(ATTR::TYPE_RGBA_16, W, H, bytes);
    std::string scan = dir.path("scan.exr");
    ASSERT_TRUE(images().write_to_file(*source, scan.c_str(), 0)) << log.all_text();
    std::string header = output_of("/usr/bin/exrheader '" + scan + "'");
    EXPECT_NE(header.find("zip"), std::string::npos) << header;
    EXPECT_NE(header.find("increasing y"), std::string::npos) << header;
    // A 16-bit source is stored as 32-bit floats, since a half float has just 11 significant bits
    // and would lose the low ones.
    EXPECT_NE(header.find("32-bit floating-point"), std::string::npos) << header;

    // The picture, bottom row first in the tile, is top row first for expect_texels.
    std::vector<unsigned char> top_first = TESTING::flip_rows(bytes, W * 8);
    bool ok = false;
    std::unique_ptr<Mipmap> back = load(scan, &ok);
    ASSERT_TRUE(ok) << log.all_text();
    EXPECT_EQ(back->get_type_code(), ATTR::TYPE_COLOR);
    // The tolerance is well below one 16-bit step, 1 / 65535 or about 1.5e-5, so a value that is
    // off by one step fails.
    expect_texels(*back, 0, 0, top_first, ATTR::TYPE_RGBA_16, W, H, 1e-6f, "scan-line");

    // The same picture as OpenEXR's own tool writes it.
    std::string rewritten = dir.path("rewritten.exr");
    ASSERT_TRUE(TESTING::run("/usr/bin/exrstdattr -comments 'rewritten' '" + scan + "' '" + rewritten + "'"));
    std::unique_ptr<Mipmap> again = load(rewritten, &ok);
    ASSERT_TRUE(ok) << log.all_text();
    expect_texels(*again, 0, 0, top_first, ATTR::TYPE_RGBA_16, W, H, 1e-6f, "rewritten");

    // Tiles of 8 by 8: partial tiles at the right and at the top, a height that is not a
    // multiple of the tile height.
    std::string tiled = dir.path("tiled.exr");
    ASSERT_TRUE(TESTING::run("/usr/bin/exrmaketiled -t 8 8 '" + scan + "' '" + tiled + "'"));
    std::unique_ptr<Mipmap> t = load(tiled, &ok);
    ASSERT_TRUE(ok) << log.all_text();
    EXPECT_EQ(t->get_miplevel(0)->get_image(0)->get_tile_size_x(), 8);
    expect_texels(*t, 0, 0, top_first, ATTR::TYPE_RGBA_16, W, H, 1e-6f, "tiled");

    // A mip-mapped file of one colour: every level holds it everywhere.
    std::vector<unsigned char> solid;
    for (int i = 0; i < 16 * 12; ++i) {
        const unsigned char px[4] = {255, 51, 0, 204};
        solid.insert(solid.end(), px, px + 4);
    }
    std::unique_ptr<Mipmap> flat = one_tile_mipmap(ATTR::TYPE_RGBA, 16, 12, solid);
    std::string half = dir.path("half.exr");
    ASSERT_TRUE(images().write_to_file(*flat, half.c_str(), 0));
    // 8-bit components fit a half float closely enough, so this source, unlike the 16-bit one
    // above, is stored in 16 bits.
    EXPECT_NE(output_of("/usr/bin/exrheader '" + half + "'").find("16-bit floating-point"), std::string::npos);
    std::string mipped = dir.path("mip.exr");
    ASSERT_TRUE(TESTING::run("/usr/bin/exrmaketiled -m -t 4 4 '" + half + "' '" + mipped + "'"));
    std::unique_ptr<Mipmap> levels = load(mipped, &ok);
    ASSERT_TRUE(ok) << log.all_text();
    // Halving with rounding down gives 16, 8, 4, 2, 1 across and 12, 6, 3, 1, 1 down, so five
    // levels until both sides are 1.
    ASSERT_EQ(levels->get_level_count(), 5u);
    const unsigned int sizes[5][2] = {{16, 12}, {8, 6}, {4, 3}, {2, 1}, {1, 1}};
    for (unsigned int l = 0; l < 5; ++l) {
        const Miplevel* level = levels->get_miplevel(l);
        ASSERT_EQ(level->get_resolution_x(), sizes[l][0]);
        ASSERT_EQ(level->get_resolution_y(), sizes[l][1]);
        // With a single colour, any run of pixels from the start serves as the expected picture;
        // level 1 takes 8 * 6 * 4 = 192 bytes.
        std::vector<unsigned char> expected(solid.begin(), solid.begin() + sizes[l][0] * sizes[l][1] * 4);
        expect_texels(*levels, static_cast<int>(l), 0, expected, ATTR::TYPE_RGBA, static_cast<int>(sizes[l][0]),
                      static_cast<int>(sizes[l][1]), 0.002f, "mip level " + std::to_string(l));
    }
}

TEST_F(Image_module_test, ExrRefusalsAndStreams)
{
    std::vector<unsigned char> bytes(4 * 4 * 4, 9);
    std::unique_ptr<Mipmap> m = one_tile_mipmap(ATTR::TYPE_RGBA, 4, 4, bytes);
    std::string path = dir.path("x.exr");
    ASSERT_TRUE(images().write_to_file(*m, path.c_str(), 0));
    std::vector<unsigned char> file = TESTING::read_file(path);
    // Half of the file is kept, so the beginning is intact and the rest of the data is gone.
    file.resize(file.size() / 2);
    TESTING::write_file(dir.path("cut.exr"), file);
    bool ok = true;
    std::unique_ptr<Mipmap> cut = load(dir.path("cut.exr"), &ok);
    // Two outcomes are accepted: the load itself fails, or it succeeds and the missing data shows
    // when the first texel is looked up.
    if (ok) {
        Access_image access(cut.get(), nullptr);
        qv::math::Color c;
        EXPECT_FALSE(access.lookup_2d(c, 0, 0, 0));
    }

    // The format name is accepted in upper case too.
    std::unique_ptr<Image_stream> stream(images().create_image_stream(3, 5, "EXR", ATTR::TYPE_RGB, 0));
    ASSERT_NE(stream, nullptr);
    std::vector<unsigned char> rows = TESTING::pattern(3 * 5 * 3, 2);
    // All five rows go in with one call, 3 * 5 * 3 = 45 bytes.
    ASSERT_TRUE(stream->write_data(rows.data(), 5));
    Chunk* chunk = stream->pop_data();
    ASSERT_NE(chunk, nullptr);
    // Unlike the CT stream, which hands out its header separately, the encoded file arrives here
    // as one chunk of the announced length.
    EXPECT_EQ(chunk->total_size(), stream->get_content_length());
    // The bytes are copied out because the chunk is released before they are written to disk.
    std::vector<unsigned char> encoded(reinterpret_cast<unsigned char*>(chunk->data(0)),
                                       reinterpret_cast<unsigned char*>(chunk->data(0)) + chunk->total_size());
    release_chunk(chunk);
    EXPECT_EQ(stream->pop_data(), nullptr);
    TESTING::write_file(dir.path("s.exr"), encoded);
    std::unique_ptr<Mipmap> streamed = load(dir.path("s.exr"), &ok);
    ASSERT_TRUE(ok);
    // The 8-bit input comes back as floating point, still with three components.
    EXPECT_EQ(streamed->get_type_code(), ATTR::TYPE_RGB_FP);
    // No flip is needed: the first row written to the stream is the top row, the order
    // expect_texels takes. The tolerance of 0.002 is about half an 8-bit step, 1 / 510.
    expect_texels(*streamed, 0, 0, rows, ATTR::TYPE_RGB, 3, 5, 0.002f, "stream");
}
