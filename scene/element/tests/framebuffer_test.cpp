// Framebuffers and their tile elements: tile grids, pixel conversions and streams.
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/dbframe.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace QV;
using namespace QV::DBFRAME;
using DB::Tag;

namespace {

// The bytes are copied out because the writer and its buffer end with this function. Tests change
// single bytes of such a copy and hand it to read_into.
std::vector<uint8_t> body_of(const SERIAL::Serializable& object)
{
    SERIAL::Buffer_serializer writer;
    object.serialize(&writer);
    return std::vector<uint8_t>(writer.get_buffer(), writer.get_buffer() + writer.get_buffer_size());
}

template <class T>
bool read_into(T* object, const std::vector<uint8_t>& bytes)
{
    SERIAL::Buffer_deserializer reader(nullptr);
    return reader.deserialize(object, bytes.data(), bytes.size());
}

// Pixels lie row by row: in a 2 x 2 tile of 4-byte pixels, pixel (1, 1) starts at byte (1 + 1 * 2)
// * 4 = 12. The coordinates are not checked here, so they must lie inside the tile.
std::vector<uint8_t> pixel_bytes(const Fb_tile& tile, int x, int y)
{
    const uint8_t* p = static_cast<const uint8_t*>(tile.get_data()) +
                       (x + y * tile.get_tilesize_x()) * tile.get_bytes_per_pixel();
    return std::vector<uint8_t>(p, p + tile.get_bytes_per_pixel());
}

} // namespace

TEST(Framebuffer, tile_grid_references_and_stream)
{
    // Partly covered tiles count in full: 100 / 32 rounds up to 4 columns and 50 / 32 to 2 rows.
    Framebuffer framebuffer(ATTR::TYPE_RGBA, 100, 50, 0, 0, 32, 32);
    EXPECT_EQ(framebuffer.get_tiles_x(), 4);
    EXPECT_EQ(framebuffer.get_tiles_y(), 2);
    // Nine 4-byte fields come first, then one 4-byte tag per tile whether it is set or not: 36 +
    // 32 = 68 bytes.
    EXPECT_EQ(body_of(framebuffer).size(), 9u * 4 + 8 * 4);
    // A tile width of 0 gives one tile for the whole image, although a height of 50 would need two
    // rows of 32.
    EXPECT_EQ(Framebuffer(ATTR::TYPE_RGBA, 100, 50, 0, 0, 0, 32).get_tiles().size(), 1u);

    DB::TESTING::Map_transaction transaction;
    // The tag array runs row by row, so column 3 of row 1 is entry 3 + 1 * 4 = 7.
    const Tag tag = framebuffer.set_tile_by_number(&transaction, 3, 1, new Fb_tile(32, 32, ATTR::TYPE_RGBA), false);
    EXPECT_EQ(framebuffer.get_tiles()[7], tag);
    // Columns run from 0 to 3. Column 4 has to be refused with a null tag, because 4 + 0 * 4 would
    // otherwise land on the first tile of the next row.
    EXPECT_EQ(framebuffer.set_tile_by_number(&transaction, 4, 0, new Fb_tile(1, 1, ATTR::TYPE_RGBA), false), Tag());
    std::set<Tag> references;
    framebuffer.get_references(&references);
    // The seven tiles that are not set must not show up as a null tag.
    EXPECT_EQ(references, (std::set<Tag>{tag}));

    Framebuffer read;
    ASSERT_TRUE(read_into(&read, body_of(framebuffer)));
    EXPECT_EQ(read.get_tiles(), framebuffer.get_tiles());
    EXPECT_EQ(read.get_class_name(), "Framebuffer");

    // Counts that do not follow from the sizes are refused, not used to size anything.
    std::vector<uint8_t> lying = body_of(framebuffer);
    // Fields are stored with the high byte first, so byte 23 is the low byte of the sixth 4-byte
    // field.
    lying[5 * 4 + 3] = 200;
    LOG::TESTING::Log_capture log;
    Framebuffer refused;
    EXPECT_FALSE(read_into(&refused, lying));
    EXPECT_TRUE(refused.get_tiles().empty());
}

TEST(Fb_tile, pixel_conversions_table)
{
    struct Case {
        ATTR::Type_code type;
        float in[4];
        std::vector<uint8_t> bytes;
    };
    // Byte channels are clamped and then truncated: 1.5 gives 255, -1 gives 0 and 0.5 * 255 =
    // 127.5 gives 127. RGBE shares the exponent of the largest channel: 1.0 is 0.5 * 2^1, so the
    // mantissa is 128 and the exponent byte 128 + 1, and 0.5 and 0.25 scale to 64 and 32.
    const Case cases[] = {
        {ATTR::TYPE_RGBA, {1.5f, 0.5f, -1.0f, 1.0f}, {255, 127, 0, 255}},
        {ATTR::TYPE_RGBE, {0, 0, 0, 1}, {0, 0, 0, 0}},
        {ATTR::TYPE_RGBE, {1.0f, 0.5f, 0.25f, 1}, {128, 64, 32, 129}},
        {ATTR::TYPE_INT8, {1.0f, 0.0f, 0.0f, 1}, {68}}, // 0.27 x 255 = 68.85
        {ATTR::TYPE_RGB, {0.0f, 1.0f, 0.5f, 0}, {0, 255, 127}},
    };
    for (const Case& c : cases) {
        Fb_tile tile(2, 2, c.type);
        tile.set_pixel(1, 1, c.in);
        EXPECT_EQ(pixel_bytes(tile, 1, 1), c.bytes) << ATTR::Type::type_name(c.type);
    }
    Fb_tile grey(1, 1, ATTR::TYPE_INT8);
    const float in[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    grey.set_pixel(0, 0, in);
    // White comes back as exactly 1 in the colour channels. The fourth entry starts at 0.25 to
    // show that reading a grey pixel leaves alpha as the caller set it.
    float out[4] = {0, 0, 0, 0.25f};
    grey.get_pixel(0, 0, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[3], 0.25f);
}

TEST(Fb_tile, every_type_reads_back_its_bytes)
{
    const ATTR::Type_code types[] = {ATTR::TYPE_INT8,   ATTR::TYPE_SCALAR, ATTR::TYPE_COLOR,
                                     ATTR::TYPE_RGB,    ATTR::TYPE_RGBA,   ATTR::TYPE_RGBE,
                                     ATTR::TYPE_RGBEA,  ATTR::TYPE_RGB_16, ATTR::TYPE_RGBA_16,
                                     ATTR::TYPE_RGB_FP};
    for (ATTR::Type_code type : types) {
        Fb_tile tile(3, 2, type);
        unsigned char* data = static_cast<unsigned char*>(tile.get_data());
        const size_t bytes = 6 * size_t(tile.get_bytes_per_pixel());
        // The factor 37 is odd, so no value repeats within 256 bytes (11, 48, 85, ...) and a
        // swapped or dropped byte shows in the comparison.
        for (size_t i = 0; i < bytes; ++i)
            data[i] = static_cast<unsigned char>(i * 37 + 11);
        Fb_tile read;
        ASSERT_TRUE(read_into(&read, body_of(tile))) << ATTR::Type::type_name(type);
        EXPECT_EQ(std::memcmp(read.get_data(), tile.get_data(), bytes), 0) << ATTR::Type::type_name(type);
        Fb_tile copy(tile);
        EXPECT_EQ(std::memcmp(copy.get_data(), tile.get_data(), bytes), 0);
    }
}

TEST(Fb_tile, buffers_are_sized_from_the_pixel_type)
{
    Fb_tile tile(4, 4, ATTR::TYPE_RGBA);
    std::vector<uint8_t> bytes = body_of(tile);
    LOG::TESTING::Log_capture log;
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // Each case changes one byte of a valid body: 11 is the low byte of the bytes per pixel, 0 the
    // high byte of a size, which turns it negative, and 15 the low byte of the type.
    const Case cases[] = {
        {"bytes per pixel above the type's", 11, 16},
        {"negative size", 0, 0xFF},
        {"type of a size unknown to pixels", 15, 27},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> changed = bytes;
        changed[c.at] = c.value;
        Fb_tile read;
        EXPECT_FALSE(read_into(&read, changed)) << c.what;
        EXPECT_EQ(read.get_data(), nullptr) << c.what;
    }
}

// A new tile reads black and clear everywhere, for every pixel type, even where the heap held
// other pixels before it.
TEST(Fb_tile, a_new_tile_is_black_and_clear)
{
    for (const ATTR::Type_code type : {ATTR::TYPE_COLOR, ATTR::TYPE_RGBA, ATTR::TYPE_SCALAR}) {
        {
            // This tile is freed at the end of the inner block, so the next one, of equal size, is
            // likely to get the same memory with its non-zero bytes.
            Fb_tile used(16, 16, type);
            const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    used.set_pixel(x, y, white);
        }
        Fb_tile tile(16, 16, type);
        const auto* bytes = static_cast<const unsigned char*>(tile.get_data());
        ASSERT_NE(bytes, nullptr);
        std::size_t set = 0;
        for (std::size_t i = 0; i < std::size_t(16 * 16 * tile.get_bytes_per_pixel()); ++i)
            set += bytes[i] != 0;
        EXPECT_EQ(set, 0u) << int(type);
    }
}

TEST(Access_fb_tile, reads_a_stored_tile_until_its_last_unpin)
{
    DB::TESTING::Map_transaction transaction;
    auto* stored = new Fb_tile(2, 2, ATTR::TYPE_COLOR);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    stored->set_pixel(1, 0, colour);
    const Tag tag = transaction.store(stored);
    auto* handle = new Access_fb_tile(tag, &transaction);
    // Two pins need two unpins: after the first unpin the transaction still counts one held pin,
    // and after the second none.
    handle->pin();
    handle->pin();
    float out[4] = {};
    handle->get_pixel(1, 0, out);
    EXPECT_EQ(out[2], 0.75f);
    EXPECT_EQ(handle->get_tilesize_x(), 2);
    const float other[4] = {0, 0, 0, 0};
    // Writing through the accessor leaves the stored tile as it was; the next read still gives
    // 0.75.
    handle->set_pixel(1, 0, other);
    handle->get_pixel(1, 0, out);
    EXPECT_EQ(out[2], 0.75f);
    handle->unpin();
    EXPECT_EQ(transaction.held_pins(), 1u);
    handle->unpin();
    EXPECT_EQ(transaction.held_pins(), 0u);
}
