// Texture and image elements: derived flags, crop window, bundles, copies that keep their
// pixels, pictures made from canvases and the streams of both.
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "image/core/image.h"
#include "scene/element/dbimage.h"
#include "scene/element/texture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace QV;
using namespace QV::SCENE;
using DB::Tag;

namespace {

// Calls the object's own serialize directly, so the result holds just what that element writes
// about itself. The bytes are copied out before the writer goes out of scope.
std::vector<uint8_t> body_of(const SERIAL::Serializable& object)
{
    SERIAL::Buffer_serializer writer;
    object.serialize(&writer);
    return std::vector<uint8_t>(writer.get_buffer(), writer.get_buffer() + writer.get_buffer_size());
}

// Returns whether the whole read succeeded. On false the object may already have been changed, so
// a test that looks at it afterwards is checking what a failed read leaves behind.
template <class T>
bool read_into(T* object, const std::vector<uint8_t>& bytes)
{
    SERIAL::Buffer_deserializer reader(nullptr);
    return reader.deserialize(object, bytes.data(), bytes.size());
}

// A 3 x 2 RGBA canvas of one tile whose pixel (x, y) is (x / 4, y / 4, 0.5, 1).
IMAGE::Image make_canvas(ATTR::Type_code type = ATTR::TYPE_RGBA)
{
    IMAGE::Image canvas(type, 3, 2, 0, 0, 3, 2, nullptr);
    IMAGE::Image_tile* tile = canvas.create_tile(0, 0, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // The six pixels all get different colours, for example (0.25, 0, 0.5, 1) at (1, 0)
            // and (0, 0.25, 0.5, 1) at (0, 1), so a swapped or shifted pixel shows up when tile
            // bytes are compared.
            const float rgba[4] = {x / 4.0f, y / 4.0f, 0.5f, 1.0f};
            tile->set_pixel(x, y, rgba);
        }
    tile->set_loaded(true);
    return canvas;
}

// Looks at level 0, layer 0, tile (0, 0), which is the whole picture for the one-tile canvas
// above. A tile that is absent gives an empty vector, so a lost picture fails the comparison
// instead of crashing the test.
std::vector<uint8_t> first_tile_bytes(const DBIMAGE::Image& image)
{
    const IMAGE::Image_tile* tile =
        image.get_img()->get_miplevel(0)->get_image(0)->get_image_tile(0, 0);
    if (!tile)
        return {};
    const uint8_t* data = static_cast<const uint8_t*>(tile->get_data());
    return std::vector<uint8_t>(data, data + tile->get_size());
}

} // namespace

TEST(Texture, derived_flags_and_mirroring_without_wrapping)
{
    TEXTURE::Texture texture;
    // 0xE0 is TORUS_X, TORUS_Y and TORUS_Z together (0x20 + 0x40 + 0x80), the wrapping a new
    // texture starts with.
    EXPECT_EQ(texture.get_flags(), 0xE0u);
    texture.prepare_store(nullptr, Tag());
    // The repeat vector starts as zero, which differs from 1, so REPEAT (0x8) is added here.
    EXPECT_EQ(texture.get_flags(), 0xE8u);
    texture.set_repeat(make_vector3(1, 1, 1));
    TEXTURE::Matrix4x4f m = TEXTURE::Matrix4x4f::identity();
    m(1, 1) = 2.0f;
    texture.set_transform(m);
    texture.prepare_store(nullptr, Tag());
    // A repeat of 1 on every axis clears REPEAT again, while the 2 on the matrix diagonal sets
    // TRANSFORM: 0xE0 + 0x4.
    EXPECT_EQ(texture.get_flags(), 0xE4u);

    LOG::TESTING::Log_capture log;
    // Both X and Y ask for mirroring, but just Y loses its wrapping. One axis must therefore be
    // dropped with a warning and the other kept without one.
    texture.set_flags((texture.get_flags() & ~uint32_t(TEXTURE::TORUS_Y)) | TEXTURE::ALT_Y | TEXTURE::ALT_X);
    texture.prepare_store(nullptr, Tag());
    EXPECT_FALSE(texture.get_flags() & TEXTURE::ALT_Y);
    EXPECT_TRUE(texture.get_flags() & TEXTURE::ALT_X);
    const auto warnings = log.with_severity(LOG::SEV_WARNING);
    // An ASSERT, because the next lines index the first warning and must not run on an empty list.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].number, 396);
    EXPECT_EQ(warnings[0].text, "ALT_Y flag was set without TORUS_Y, it will be ignored");
}

TEST(Texture, crop_window_is_clamped_and_flagged)
{
    TEXTURE::Texture texture;
    // One component lies below the range, one inside and one above, so they come out as 0, 0.5 and
    // 1. That is no longer the full window, which sets CROP at once.
    texture.set_crop_min(make_vector3(-1.0f, 0.5f, 2.0f));
    EXPECT_EQ(texture.get_crop_min()[0], 0.0f);
    EXPECT_EQ(texture.get_crop_min()[1], 0.5f);
    EXPECT_EQ(texture.get_crop_min()[2], 1.0f);
    EXPECT_TRUE(texture.get_flags() & TEXTURE::CROP);
    // The maximum is still at its initial 1, so a zero minimum makes the window whole again and
    // the flag goes without a call to prepare_store.
    texture.set_crop_min(make_vector3(0, 0, 0));
    EXPECT_FALSE(texture.get_flags() & TEXTURE::CROP);
}

TEST(Texture, bundle_reference_and_stream)
{
    TEXTURE::Texture texture;
    texture.set_image(Tag(7));
    Tag out[2];
    EXPECT_EQ(texture.bundle(out, 2), 1u);
    EXPECT_EQ(out[0], Tag(7));
    // The flag hides the image from bundle but not from the references: the texture still depends
    // on the image.
    texture.set_flags(texture.get_flags() | TEXTURE::NO_IMAGE_BUNDLE);
    EXPECT_EQ(texture.bundle(out, 2), 0u);
    std::set<Tag> references;
    texture.get_references(&references);
    EXPECT_EQ(references, (std::set<Tag>{Tag(7)}));
    // Tag, filter, blur, flags, matrix and three vectors; no attribute set.
    EXPECT_EQ(body_of(texture).size(), 4u + 4 + 4 + 4 + 64 + 36);
    TEXTURE::Texture read;
    ASSERT_TRUE(read_into(&read, body_of(texture)));
    // Comparing the written bytes covers every streamed field in one check, with no need for a
    // getter for each.
    EXPECT_EQ(body_of(read), body_of(texture));
    LOG::TESTING::Log_capture log;
    TEXTURE::Texture().dump();
    EXPECT_TRUE(log.has("   Texture: image 0, filter 0, blur 1, transform 1 0 0 0, 0 1 0 0, 0 0 1 0, 0 0 0 1"));
    EXPECT_TRUE(log.has("   Texture: flags 0xe0, repeat 0 0 0, crop 0 0 0 - 1 1 1"));
}

TEST(Image, made_from_a_canvas_carries_its_pixels_through_streams_and_copies)
{
    IMAGE::Image canvas = make_canvas();
    DBIMAGE::Image image;
    ASSERT_TRUE(image.create_from_canvas(&canvas));
    EXPECT_TRUE(image.get_serialize_pixels());
    EXPECT_EQ(image.get_img()->get_miplevels_in_file(), 1u);
    const std::vector<uint8_t> pixels = first_tile_bytes(image);
    // Six pixels of four one-byte channels, 24 bytes. The stream test further down counts back
    // from the end by this same number.
    ASSERT_EQ(pixels.size(), 3u * 2 * 4);

    DBIMAGE::Image read;
    ASSERT_TRUE(read_into(&read, body_of(image)));
    EXPECT_EQ(first_tile_bytes(read), pixels);
    // Equal bytes after a second write show that the fields around the pixels survived as well.
    EXPECT_EQ(body_of(read), body_of(image));

    // An edit works on a copy: the copy must keep every pixel, not a placeholder.
    std::unique_ptr<DB::Element_base> copy(image.copy());
    const auto& copied = static_cast<const DBIMAGE::Image&>(*copy);
    EXPECT_EQ(first_tile_bytes(copied), pixels);
    EXPECT_EQ(copied.get_img()->get_miplevel(0)->get_resolution_x(), 3u);
    EXPECT_EQ(body_of(copied), body_of(image));

    DBIMAGE::Image kept;
    ASSERT_TRUE(kept.create_from_canvas(&canvas));
    // A canvas whose pixel type is not a colour is refused, and the refusal must leave the picture
    // made just before it untouched.
    IMAGE::Image not_colour(ATTR::TYPE_STRUCT, 1, 1, 0, 0, 1, 1, nullptr);
    EXPECT_FALSE(kept.create_from_canvas(&not_colour));
    EXPECT_EQ(first_tile_bytes(kept), pixels);
}

TEST(Image, streams_a_layout_no_image_model_can_hold_are_refused)
{
    IMAGE::Image canvas = make_canvas();
    DBIMAGE::Image image;
    ASSERT_TRUE(image.create_from_canvas(&canvas));
    const std::vector<uint8_t> good = body_of(image);
    // The level record starts after the pixel type, the strings and the fixed fields; find
    // it from the end: 1 level (13 bytes), 1 layer (36 bytes), 24 pixel bytes.
    const size_t pixels = good.size() - 24;
    // The cases below use these offsets within the layer record: pixel type at 0, width at 4,
    // height at 8, tiles across at 12, tile width at 28 and tile height at 32. In the level record
    // the layer count is at 0, the width at 4 and the height at 8.
    const size_t layer = pixels - 36;
    const size_t level = layer - 13;
    // Writes the most significant byte first, as the stream does: 1000 becomes 00 00 03 E8.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    };
    const Case cases[] = {
        {"layer pixel type not a colour", [&](std::vector<uint8_t>& b) { put32(b, layer, 27); }},
        {"layer larger than its level", [&](std::vector<uint8_t>& b) { put32(b, layer + 4, 4); }},
        {"level of no pixels", [&](std::vector<uint8_t>& b) { put32(b, level + 4, 0); }},
        {"billions of tiles",
         [&](std::vector<uint8_t>& b) {
             // Level and layer grow together so that they still agree with each other. With tiles
             // of one pixel, 2^20 by 2^20 pixels would need 2^40 tiles.
             put32(b, level + 4, 1u << 20);
             put32(b, level + 8, 1u << 20);
             put32(b, layer + 4, 1u << 20);
             put32(b, layer + 8, 1u << 20);
             put32(b, layer + 28, 1);
             put32(b, layer + 32, 1);
         }},
        {"tile bytes promised beyond the data",
         [&](std::vector<uint8_t>& b) {
             // Again level and layer agree, so the missing data is the reason to refuse: 1000 x 2
             // pixels of 4 bytes need 8000 bytes and the stream has 24.
             put32(b, level + 4, 1000);
             put32(b, layer + 4, 1000);
             put32(b, layer + 28, 1000);
         }},
        {"more layers than the data holds", [&](std::vector<uint8_t>& b) { put32(b, level, 100000); }},
    };
    {
        // The unchanged bytes must read first; otherwise the refusals below could come from
        // something other than the change under test.
        DBIMAGE::Image read;
        ASSERT_TRUE(read_into(&read, good));
    }
    LOG::TESTING::Log_capture log;
    for (const Case& c : cases) {
        // Each case starts from the good bytes, so changes do not add up from one case to the
        // next.
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        DBIMAGE::Image read;
        EXPECT_FALSE(read_into(&read, bytes)) << c.what;
        // A refused stream leaves no levels at all, not the ones read before the fault.
        EXPECT_EQ(read.get_img()->get_level_count(), 0u) << c.what;
    }
    // Tile counts in the stream are not trusted: the layer computes its own.
    std::vector<uint8_t> counts = good;
    put32(counts, layer + 12, 99);
    DBIMAGE::Image read;
    ASSERT_TRUE(read_into(&read, counts));
    EXPECT_EQ(read.get_img()->get_miplevel(0)->get_image(0)->get_tiles_x(), 1);
}

TEST(Image, dump_and_size)
{
    IMAGE::Image canvas = make_canvas();
    DBIMAGE::Image image;
    ASSERT_TRUE(image.create_from_canvas(&canvas));
    image.get_img()->set_filename("a.png");
    LOG::TESTING::Log_capture log;
    image.dump();
    EXPECT_TRUE(log.has("   Image: local, file \"a.png\", 4 bytes per pixel, 0 pixels loaded"));
    EXPECT_TRUE(log.has("          level  0: res     3     2     1"));
    EXPECT_EQ(image.get_size(), sizeof(DBIMAGE::Image_impl) + 5 + 8);
    // The colour profile is the one tag this image has to bundle. With room for no results, bundle
    // must return 0 and write nothing.
    image.get_img()->set_colorprofile(12);
    Tag out[1];
    EXPECT_EQ(image.bundle(out, 1), 1u);
    EXPECT_EQ(out[0], Tag(12));
    EXPECT_EQ(image.bundle(out, 0), 0u);
}
