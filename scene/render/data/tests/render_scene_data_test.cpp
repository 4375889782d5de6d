/*
 * Checks the attached-data map and its exact byte form, then the reset of a pick record. The
 * stream tests use handwritten bytes, which pin the format itself and not just that writing and
 * reading agree. Two of them feed the reader streams that the writer would not produce: a repeated
 * key and a count far larger than the data.
 */
#include "scene/render/data/render_scene_data.h"

#include "base/serial/serial.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace QV;
using RENDER::Render_scene_data;

// Returns a std::string so that a test can compare the bytes with a literal; the length is passed
// because the bytes contain zeros.
std::string bytes_of(const Render_scene_data& data)
{
    SERIAL::Buffer_serializer out;
    data.serialize(&out);
    return std::string(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
}

TEST(Render_scene_data, public_and_private_entries_share_one_map)
{
    Render_scene_data data(DB::Tag(9));
    EXPECT_EQ(data.get_scene(), DB::Tag(9));
    // An unknown name gives the zero tag, and the lookup must not add an entry; the size check at
    // the end would show one.
    EXPECT_EQ(data.get_data("render_data_swrc"), DB::Tag());
    data.attach_data("render_data_swrc", DB::Tag(3));
    data.attach_data("render_data_swrc", DB::Tag(4));
    EXPECT_EQ(data.get_data("render_data_swrc"), DB::Tag(4));
    data.attach_private_renderer_data("HWRC", "data", DB::Tag(11));
    // A private entry is an ordinary one under a joined key, so the public lookup finds it as
    // "HWRC::data".
    EXPECT_EQ(data.get_data("HWRC::data"), DB::Tag(11));
    EXPECT_EQ(data.get_private_renderer_data("HWRC", "data"), DB::Tag(11));
    EXPECT_EQ(data.get_private_renderer_data("RTRT", "data"), DB::Tag());
    // Three calls attached data, but the second overwrote the first: one public and one private
    // entry remain.
    EXPECT_EQ(data.get_all_data().size(), 2u);
}

TEST(Render_scene_data, references_are_the_attached_tags_only)
{
    Render_scene_data data(DB::Tag(9));
    std::set<DB::Tag> references;
    // Scene tag 9 is set and nothing is attached, so an empty result shows that the scene is not
    // counted.
    data.get_references(&references);
    EXPECT_TRUE(references.empty());
    data.attach_data("a", DB::Tag(5));
    data.attach_private_renderer_data("RTRT", "data", DB::Tag(6));
    data.get_references(&references);
    EXPECT_EQ(references, (std::set<DB::Tag>{DB::Tag(5), DB::Tag(6)}));
}

TEST(Render_scene_data, stream_form_is_big_endian_in_key_order)
{
    Render_scene_data data(DB::Tag(0x01020304));
    // Attached as b, then a, yet expected as a, then b: the order in the stream comes from the
    // map.
    data.attach_data("b", DB::Tag(7));
    data.attach_data("a", DB::Tag(5));
    // The explicit length is needed because the literal contains zero bytes. The pieces are split
    // before a and b since both are hex digits and would otherwise be taken into the \x02 escape.
    // The total is 4 + 8 + 2 * 13 = 38 bytes.
    const std::string expect("\x01\x02\x03\x04"                 // scene
                             "\0\0\0\0\0\0\0\x02"               // two entries
                             "\0\0\0\0\0\0\0\x02" "a" "\0\0\0\x05" // length with the zero
                             "\0\0\0\0\0\0\0\x02" "b" "\0\0\0\x07",
                             4 + 8 + 2 * (8 + 1 + 4));
    EXPECT_EQ(bytes_of(data), expect);

    SERIAL::Buffer_deserializer in(nullptr);
    Render_scene_data back;
    ASSERT_TRUE(in.deserialize(&back, reinterpret_cast<const SERIAL::u8*>(expect.data()),
                               expect.size()));
    EXPECT_EQ(back.get_scene(), DB::Tag(0x01020304));
    EXPECT_EQ(back.get_all_data(), data.get_all_data());
}

TEST(Render_scene_data, a_key_read_twice_keeps_the_later_tag)
{
    // Both entries use the key "k", with tags 5 and 8. The count says two, but the map ends with
    // one entry.
    const std::string stream("\0\0\0\x01"
                             "\0\0\0\0\0\0\0\x02"
                             "\0\0\0\0\0\0\0\x02" "k" "\0\0\0\x05"
                             "\0\0\0\0\0\0\0\x02" "k" "\0\0\0\x08",
                             4 + 8 + 2 * 13);
    SERIAL::Buffer_deserializer in(nullptr);
    Render_scene_data back;
    ASSERT_TRUE(in.deserialize(&back, reinterpret_cast<const SERIAL::u8*>(stream.data()),
                               stream.size()));
    EXPECT_EQ(back.get_all_data().size(), 1u);
    EXPECT_EQ(back.get_data("k"), DB::Tag(8));
}

TEST(Render_scene_data, a_count_beyond_the_stream_fails_without_reserving)
{
    // Claims 2^60 entries and holds one.
    const std::string stream("\0\0\0\x01"
                             "\x10\0\0\0\0\0\0\0"
                             "\0\0\0\0\0\0\0\x02" "k" "\0\0\0\x05",
                             4 + 8 + 13);
    SERIAL::Buffer_deserializer in(nullptr);
    Render_scene_data back;
    // The first entry reads well, the second finds no data and ends the loop. The result is false,
    // yet the entry that was complete stays.
    EXPECT_FALSE(in.deserialize(&back, reinterpret_cast<const SERIAL::u8*>(stream.data()),
                                stream.size()));
    EXPECT_EQ(back.get_data("k"), DB::Tag(5));
    EXPECT_EQ(back.get_all_data().size(), 1u);
}

TEST(Pick_result, reset_clears_every_field_and_keeps_the_path_storage)
{
    RENDER::Pick_result pick;
    EXPECT_EQ(pick.m_hit, nullptr);
    EXPECT_TRUE(pick.m_name.empty());
    int anything = 0;
    pick.m_hit = &anything;
    pick.m_id = 4;
    pick.m_value = 2.5;
    pick.m_name = "sphere";
    // A hundred entries force the path to allocate, so the capacity compared after the reset is
    // not trivially zero.
    pick.m_path.assign(100, DB::Tag(3));
    pick.m_flags = 9;
    const std::size_t capacity = pick.m_path.capacity();
    pick.reset();
    EXPECT_EQ(pick.m_hit, nullptr);
    EXPECT_EQ(pick.m_id, 0);
    EXPECT_EQ(pick.m_value, 0.0);
    EXPECT_TRUE(pick.m_name.empty());
    EXPECT_TRUE(pick.m_path.empty());
    EXPECT_EQ(pick.m_path.capacity(), capacity);
    EXPECT_EQ(pick.m_flags, 0u);
}

} // namespace
