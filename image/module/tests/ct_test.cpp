// The CT format through the adapter for public plug-ins.
#include "module_support.h"

#include <cstdint>
#include <cstring>

using namespace QV;
using namespace QV::IMAGE;

// Each type is written, measured and loaded again, byte for byte; then two single pixels show the
// byte order on disk.
TEST_F(Image_module_test, CtFilesKeepEveryType)
{
    EXPECT_STREQ(images().get_plugin(1)->get_name(), "ct");
    EXPECT_EQ(images().get_plugin(1)->get_priority(), 2);
    const Type_code types[] = {ATTR::TYPE_RGBA, ATTR::TYPE_RGBE, ATTR::TYPE_RGBA_16, ATTR::TYPE_COLOR};
    for (Type_code type : types) {
        std::vector<unsigned char> bytes = TESTING::pattern(3 * 2 * ATTR::Type::sizeof_one(type), 4);
        std::unique_ptr<Mipmap> m = one_tile_mipmap(type, 3, 2, bytes);
        std::string path = dir.path("a.ct");
        ASSERT_TRUE(images().write_to_file(*m, path.c_str(), 0)) << log.all_text();
        std::vector<unsigned char> file = TESTING::read_file(path);
        // The pixels follow a header of 8 bytes without compression: 3 by 2 pixels of TYPE_RGBA
        // give 8 + 24 = 32.
        ASSERT_EQ(file.size(), 8 + bytes.size());
        bool ok = false;
        std::unique_ptr<Mipmap> back = load(path, &ok);
        ASSERT_TRUE(ok) << ATTR::Type::type_name(type) << log.all_text();
        EXPECT_EQ(back->get_type_code(), type);
        EXPECT_EQ(0, std::memcmp(back->get_pixel_3d(0, 0, 0, 0, nullptr), bytes.data(), 0));
        Access_image access(back.get(), nullptr);
        qv::math::Color c;
        ASSERT_TRUE(access.lookup_2d(c, 0, 0, 0));
        EXPECT_EQ(0, std::memcmp(back->get_pixel_3d(0, 0, 0, 0, nullptr), bytes.data(), bytes.size()))
            << ATTR::Type::type_name(type);
    }
    // Big-endian components in the file.
    std::vector<unsigned char> one(8);
    // A little-endian machine holds this value as 34 12, so finding 12 34 at offset 8 shows that
    // the components were swapped.
    std::uint16_t v16[4] = {0x1234, 0, 0, 0};
    std::memcpy(one.data(), v16, 8);
    std::unique_ptr<Mipmap> m = one_tile_mipmap(ATTR::TYPE_RGBA_16, 1, 1, one);
    ASSERT_TRUE(images().write_to_file(*m, dir.path("b.ct").c_str(), 0));
    std::vector<unsigned char> file = TESTING::read_file(dir.path("b.ct"));
    EXPECT_EQ(file[0], 6);
    EXPECT_EQ(file[8], 0x12);
    EXPECT_EQ(file[9], 0x34);
    float f1[4] = {1.0f, 0, 0, 0};
    std::vector<unsigned char> fb(16);
    std::memcpy(fb.data(), f1, 16);
    m = one_tile_mipmap(ATTR::TYPE_COLOR, 1, 1, fb);
    ASSERT_TRUE(images().write_to_file(*m, dir.path("c.CT").c_str(), 0));
    file = TESTING::read_file(dir.path("c.CT"));
    EXPECT_EQ(file[0], 11);
    // 1.0f is 0x3F800000, whose two high bytes come first in the file. The upper-case extension
    // has to select the format as well.
    EXPECT_EQ(file[8], 0x3F);
    EXPECT_EQ(file[9], 0x80);
}

TEST_F(Image_module_test, CtRecognitionAndStreams)
{
    // An 8-byte header for 2 by 3 pixels of 4 bytes, so the whole file has to be 8 + 24 = 32 bytes
    // long. The name ends in .bin, which leaves recognition to the content.
    std::vector<unsigned char> file = {3, 0, 0, 2, 0, 3, 0, 0};
    file.resize(32, 7);
    TESTING::write_file(dir.path("x.bin"), file);
    bool ok = false;
    std::unique_ptr<Mipmap> m = load(dir.path("x.bin"), &ok);
    EXPECT_TRUE(ok);
    // A single byte too many, 33 in all, is enough for the file to be refused.
    file.push_back(0);
    TESTING::write_file(dir.path("y.bin"), file);
    m = load(dir.path("y.bin"), &ok);
    EXPECT_FALSE(ok);

    std::unique_ptr<Image_stream> stream(images().create_image_stream(2, 1, "ct", ATTR::TYPE_RGB, 0));
    ASSERT_NE(stream, nullptr);
    // RGB was asked for but the stream takes RGBA, so the caller has to supply rows of 2 * 4 = 8
    // bytes.
    EXPECT_EQ(stream->get_image_type(), ATTR::TYPE_RGBA);
    unsigned char row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(stream->write_data(row, 1));
    EXPECT_EQ(stream->get_content_length(), 16u);
    // The header comes out as a chunk of its own, before the pixels; the caller releases each
    // chunk it pops.
    Chunk* first = stream->pop_data();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->total_size(), 8u);
    EXPECT_EQ(static_cast<unsigned char>(first->data(0)[0]), 3);
    release_chunk(first);
    Chunk* second = stream->pop_data();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(0, std::memcmp(second->data(0), row, 8));
    release_chunk(second);
    EXPECT_EQ(stream->pop_data(), nullptr);
}
