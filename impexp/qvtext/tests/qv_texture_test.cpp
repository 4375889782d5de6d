// Texture statements read from scene text: the flags they set, inline pixels as an image
// (rows in the order the format gives them, missing bytes zero), and refused sizes.
#include "impexp/qvtext/tests/qv_import_fixture.h"
#include "impexp/qvtext/verbatim_texture.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/dbimage.h"
#include "scene/element/texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using IMPQV_TESTING::Import;
using QV::DB::Tag;
using QV::LOG::TESTING::Log_capture;
using QV::TEXTURE::Texture;
namespace ATTR = QV::ATTR;
namespace IMPQV = QV::IMPQV;

namespace {

// The bytes of pixel (x, y) of the texture's image.
std::vector<unsigned char> pixel(Import& in, const Texture* t, unsigned x, unsigned y)
{
    // The image is an element of its own, reached through the tag in the texture. If there is
    // none, the result is empty and the comparison in the test fails without a null pointer being
    // used.
    QV::DB::Access<QV::DBIMAGE::Image> image(t->get_image(), &in.t);
    if (!image.get_ptr())
        return {};
    // get_img() is called through a non-const pointer here, but the pixels are only read.
    auto* mipmap = const_cast<QV::DBIMAGE::Image*>(image.get_ptr())->get_img();
    // The length follows from the pixel type, so a comparison also checks the type: four bytes for
    // the colour texture, one for the scalar texture.
    const size_t size = ATTR::Type::sizeof_one(mipmap->get_type_code());
    const unsigned char* p = mipmap->get_pixel_3d(x, y, 0, 0, nullptr);
    return p ? std::vector<unsigned char>(p, p + size) : std::vector<unsigned char>();
}

} // namespace

TEST(Qv_texture, inline_pixels_make_an_image_whose_first_row_is_the_last_given)
{
    Log_capture log(0xFFF);
    // The two hex strings are one run of sixteen bytes, four for each of the 2 x 2 pixels. The
    // flags in the first line belong to "tex" alone. The third crop number, 2, is beyond the upper
    // limit on purpose.
    Import in("local writable repeat 2 3 crop 0.25 0 2 1 torus on off on alternate on off on\n"
              "color texture \"tex\" [2 2] '0102030405060708' '090a0b0c0d0e0f10'\n"
              "scalar texture \"short\" [2 2] '0102'\n");
    ASSERT_TRUE(in.opened);
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    const Texture* t = in.get<Texture>("tex");
    ASSERT_NE(t, nullptr);
    // The expected bits add up to 0x5BB. Within the mask, 0x4, 0x40 and 0x200 have to be clear, so
    // a flag set by mistake fails too; bits above the mask are not looked at.
    EXPECT_EQ(t->get_flags() & 0x7FF, 0x1u | 0x2u | 0x8u | 0x10u | 0x20u | 0x80u | 0x100u | 0x400u);
    EXPECT_EQ(t->get_repeat()[1], 3.0f);
    EXPECT_EQ(t->get_crop_min()[0], 0.25f);
    EXPECT_EQ(t->get_crop_max()[0], 1.0f); // clamped
    // Bytes 1 to 8 are the row y = 1 and bytes 9 to 16 the row y = 0. Pixel (0, 0) therefore
    // starts at the ninth byte, and pixel (1, 1) holds bytes 5 to 8.
    EXPECT_EQ(pixel(in, t, 0, 0), std::vector<unsigned char>({9, 10, 11, 12}));
    EXPECT_EQ(pixel(in, t, 1, 1), std::vector<unsigned char>({5, 6, 7, 8}));
    // Two bytes for four pixels: the top row holds them, the rest stays 0.
    const Texture* s = in.get<Texture>("short");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(pixel(in, s, 0, 1), std::vector<unsigned char>({1}));
    EXPECT_EQ(pixel(in, s, 1, 1), std::vector<unsigned char>({2}));
    EXPECT_EQ(pixel(in, s, 0, 0), std::vector<unsigned char>({0}));
}

TEST(Qv_texture, refused_sources_store_no_texture)
{
    // In the size case 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits. The expected
    // message thus also needs the size to be computed in a wider type.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"color texture \"t\" [0 4] '00'\n", "width and height must be above 0"},
        {"color texture \"t\" [4 -1] '00'\n", "width and height must be above 0"},
        {"color texture \"t\" [65536 65536 4]\n", "more than 256 MiB"},
        {"color texture \"t\" \"no_such_image.png\"\n", "image file \"no_such_image.png\" not found"},
        {"color texture \"t\" \"a.map\" [1 2]\n", "tex_data T_STR [T_INT T_INT] not supported yet"},
        {"color texture \"t\" \"a.map\" [1 2 3]\n", "tex_data T_STR [T_INT T_INT T_INT] not supported yet"},
        {"declare \"shade\" ()\ncolor texture \"t\" \"shade\" () \"shade\" ()\n",
         "Ignoring obsolete texture shaders"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Log_capture log(0xFFF);
        // These texts stand alone; the case that needs a declared shader brings its own
        // declaration.
        Import in(c.text);
        // A refused texture is reported but does not end the parse.
        EXPECT_FALSE(in.read_all());
        EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
        EXPECT_TRUE(log.contains(c.message)) << log.all_text();
        // Nothing may be stored under the name, not even an empty texture.
        EXPECT_EQ(in.get<Texture>("t"), nullptr);
    }
}

TEST(Qv_texture, an_incremental_texture_keeps_its_local_and_writable_bits)
{
    Log_capture log(0xFFF);
    // The second statement leaves out "local", so that bit can only come from the stored texture.
    // The pixels differ so that old and new data can be told apart.
    Import in("local color texture \"t\" [1 1] '01020304'\n"
              "incremental color texture \"t\" [1 1] '05060708'\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    const Texture* t = in.get<Texture>("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->get_flags() & 0x1u, 0x1u);
    // The flag was kept, yet the pixels are those of the update.
    EXPECT_EQ(pixel(in, t, 0, 0), std::vector<unsigned char>({5, 6, 7, 8}));
}

TEST(Verbatim_texture_tracker, pixel_types_by_kind_and_depth)
{
    // "given" is the type of the bytes as they arrive, "stored" the type of the image made from
    // them. They differ in two rows only, both with depth 2: INT16 becomes SCALAR and VECTOR3I
    // becomes RGB_16. An unknown kind stays ILLEGAL in both steps.
    struct Case {
        int kind, depth;
        ATTR::Type_code given, stored;
    } cases[] = {
        {0, 1, ATTR::TYPE_RGBA, ATTR::TYPE_RGBA},     {0, 2, ATTR::TYPE_RGBA_16, ATTR::TYPE_RGBA_16},
        {0, 4, ATTR::TYPE_COLOR, ATTR::TYPE_COLOR},   {1, 1, ATTR::TYPE_INT8, ATTR::TYPE_INT8},
        {1, 2, ATTR::TYPE_INT16, ATTR::TYPE_SCALAR},  {1, 3, ATTR::TYPE_INT8, ATTR::TYPE_INT8},
        {1, 4, ATTR::TYPE_SCALAR, ATTR::TYPE_SCALAR}, {2, 1, ATTR::TYPE_RGB, ATTR::TYPE_RGB},
        {2, 2, ATTR::TYPE_VECTOR3I, ATTR::TYPE_RGB_16}, {2, 4, ATTR::TYPE_RGB_FP, ATTR::TYPE_RGB_FP},
        {3, 1, ATTR::TYPE_ILLEGAL, ATTR::TYPE_ILLEGAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.depth));
        // stored_type() works on the result of retrieve_type(), so each row checks the two steps
        // in sequence.
        const ATTR::Type_code given = IMPQV::Verbatim_texture_tracker::retrieve_type(c.kind, c.depth);
        EXPECT_EQ(given, c.given);
        EXPECT_EQ(IMPQV::Verbatim_texture_tracker::stored_type(given), c.stored);
    }
    // 16-bit scalars become scalars in [0, 1]; 16-bit vectors keep their bytes.
    IMPQV::Verbatim_texture_tracker scalars(1, 1, 2, 1);
    // The constructor takes width, height, depth and kind, with the last two in the opposite order
    // to retrieve_type(). 65535 is the largest 16-bit value and maps to exactly 1.0; its two bytes
    // are equal, so byte order plays no part.
    const uint16_t full = 65535;
    scalars.add_data(reinterpret_cast<const unsigned char*>(&full), 2);
    // The caller owns the image that create_image() returns.
    std::unique_ptr<QV::DBIMAGE::Image> image(scalars.create_image());
    ASSERT_NE(image, nullptr);
    float value = 0;
    // The pixel is now a four-byte float, no longer the two bytes that were added.
    std::memcpy(&value, image->get_img()->get_pixel_3d(0, 0, 0, 0, nullptr), 4);
    EXPECT_EQ(value, 1.0f);
    // Bytes past the image's own are not kept.
    IMPQV::Verbatim_texture_tracker rgb(1, 1, 1, 2);
    // One RGB pixel of depth 1 needs three bytes, so the 4 and the 5 are dropped and the buffer
    // does not grow past the image.
    const unsigned char bytes[5] = {1, 2, 3, 4, 5};
    rgb.add_data(bytes, 5);
    EXPECT_EQ(rgb.get_buffer().size(), 3u);
}
