// Region lists: the serialised forms, growth, dumps, copies that own their regions, refusal of
// counts and classes a stream cannot back, and the default rasterizer level.
#include "geometry/gap/gap_dynamic_region.h"
#include "geometry/gap/gap_static_region.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "geometry/gaplib/gaplib_object_job.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>

namespace QV {
namespace GAP {
namespace {

// Copies the bytes out while the serializer is alive, since its buffer cannot be read once this
// function returns.
std::vector<uint8_t> bytes_of(const SERIAL::Serializable& object)
{
    SERIAL::Buffer_serializer out;
    object.serialize(&out);
    return std::vector<uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

// The manager is declared before the deserializer because members are initialised in that order
// and the deserializer takes the manager's pointer. Box_region is registered up front so that a
// stream naming its class can be turned back into an object.
struct Reader {
    std::unique_ptr<SERIAL::Deserialization_manager> manager{
        SERIAL::Deserialization_manager::create()};
    SERIAL::Buffer_deserializer in{manager.get()};
    Reader() { TESTING::register_box_region(manager.get()); }
    // The deserializer is handed a pointer and a size, so the vector must stay alive while it is
    // read. A braced list passed straight into deserialize() qualifies, as a temporary lasts until
    // the end of the full expression.
    SERIAL::Deserializer* over(const std::vector<uint8_t>& bytes)
    {
        in.reset(bytes.data(), bytes.size());
        return &in;
    }
};

// A cube with the same bounds on all three axes, so box(-1, 2) runs from (-1, -1, -1) to (2, 2,
// 2).
Bbox3f box(float a, float b)
{
    return Bbox3f(qv::math::Vector<float, 3>(a, a, a), qv::math::Vector<float, 3>(b, b, b));
}

TEST(Static_region, sixty_four_bytes_round_trip_bit_for_bit)
{
    const Static_region region(box(-1, 2), empty_bbox(), DB::Tag(0x11223344), 0xFFFFFFFFu, 7);
    const std::vector<uint8_t> bytes = bytes_of(region);
    ASSERT_EQ(bytes.size(), 64u);
    // -1.0f, then the tag in both tag fields, the default estimate, material 7.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<uint8_t>{0xBF, 0x80, 0, 0}));
    // The two boxes take the first 48 bytes, six four-byte floats each. The remaining 16 bytes are
    // four 32-bit values, most significant byte first.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 48, bytes.end()),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0, 0, 0, 7}));
    Reader reader;
    Static_region back;
    back.deserialize(reader.over(bytes));
    // Comparing the bytes written again checks every serialised field at once, and does so bit for
    // bit rather than by float equality.
    EXPECT_EQ(bytes_of(back), bytes);
    // The empty box must keep its FLT_MAX minimum through the stream, not come back as a box at
    // the origin.
    EXPECT_EQ(back.motion_bbox.min.x, FLT_MAX);
}

TEST(Static_region_list, grows_by_half_and_serialises_count_then_regions)
{
    Static_region_list list;
    EXPECT_EQ(bytes_of(list), (std::vector<uint8_t>{0, 0, 0, 0}));
    list.append(Static_region());
    EXPECT_EQ(list.capacity(), 1u);
    list.append(Static_region());
    list.append(Static_region());
    list.append(Static_region());
    // Four appends fill the capacity of 4 exactly, so the next one has to grow the list by half: 4
    // + 4 / 2 = 6.
    EXPECT_EQ(list.capacity(), 4u);
    list.append(Static_region(box(0, 1), box(0, 2), DB::Tag(5), 10, 1));
    EXPECT_EQ(list.capacity(), 6u);
    const std::vector<uint8_t> bytes = bytes_of(list);
    // A four-byte count and five regions of 64 bytes make 324 bytes; the spare sixth slot is not
    // written.
    ASSERT_EQ(bytes.size(), 4u + 5 * 64);
    Reader reader;
    Static_region_list back;
    back.deserialize(reader.over(bytes));
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back[4].tess_job_tag.get_uint(), 5u);
    // The copy is made from the list that was read back, so equal bytes here cover both
    // deserialisation and copying.
    Static_region_list copy(back);
    EXPECT_EQ(bytes_of(copy), bytes);
}

TEST(Static_region_list, count_beyond_the_input_is_refused)
{
    Reader reader;
    // The count reads as 0x00100000, which is 1048576 regions or 64 MiB of data, while the resize
    // below supplies the bytes of just one region.
    std::vector<uint8_t> bytes = {0x00, 0x10, 0x00, 0x00};
    bytes.resize(4 + 64, 0);
    LOG::TESTING::Log_capture log(0xFFF);
    Static_region_list list;
    list.deserialize(reader.over(bytes));
    EXPECT_FALSE(reader.in.is_valid());
    // Refusal is all or nothing: the one region that the input could have supplied is not kept
    // either.
    EXPECT_EQ(list.size(), 0u);
}

TEST(Static_region_list, dump_prints_header_and_each_region)
{
    LOG::TESTING::Log_capture log(0xFFF);
    Static_region_list list;
    // The single tag argument fills both tag fields, which is why 9 is expected twice in the
    // dumped line.
    list.append(Static_region(box(1, 2), empty_bbox(), DB::Tag(9), 3, 0));
    list.dump();
    const std::string text = log.all_text();
    EXPECT_NE(text.find("   static region list with 1 static regions:"), std::string::npos);
    EXPECT_NE(text.find("\tstatic region with tess job tag 9, hw tess job 9"), std::string::npos);
    // The expected text gives two numbers per corner, x and y, although the box has a z range as
    // well.
    EXPECT_NE(text.find("\t  bbox: min 1.000000 1.000000 max 2.000000 2.000000,"),
              std::string::npos);
    // An empty motion box is printed as zeros, not as the FLT_MAX bound that it holds in memory.
    EXPECT_NE(text.find("\t  motion bbox: min 0.000000 0.000000 max 0.000000 0.000000."),
              std::string::npos);
}

TEST(Dynamic_region_list, regions_come_back_by_class_and_copies_own_their_regions)
{
    Dynamic_region_list list;
    // The test never deletes these regions: appending hands them to the list.
    list.append(new TESTING::Box_region(DB::Tag(3), box(0, 1)));
    list.append(new TESTING::Box_region(DB::Tag(4), box(-1, 5)));
    const std::vector<uint8_t> bytes = bytes_of(list);
    // Count, then identity, class id, base part and the box of each.
    ASSERT_EQ(bytes.size(), 4u + 2 * (8 + 4 + 7 + 24));
    Reader reader;
    Dynamic_region_list back;
    back.deserialize(reader.over(bytes));
    ASSERT_TRUE(reader.in.is_valid());
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1]->object_tag.get_uint(), 4u);
    // Both flags belong to the state that must survive the stream; the test does not set them
    // itself, so they carry the values the fixture gives a new region.
    EXPECT_TRUE(back[1]->has_motion);
    EXPECT_TRUE(back[1]->undisplaced_only);
    std::unique_ptr<DB::Element_base> copy(back.copy());
    // A different pointer in slot 0 shows that the copy made a region of its own; sharing one
    // would have both lists owning the same object. The byte comparison below then shows that the
    // contents agree.
    EXPECT_NE(static_cast<Dynamic_region_list*>(copy.get())->operator[](0), back[0]);
    EXPECT_EQ(bytes_of(*copy), bytes);
    // The reported size is the list object plus one pointer per region; the regions themselves are
    // not counted.
    EXPECT_EQ(list.get_size(), sizeof(Dynamic_region_list) + 2 * sizeof(Dynamic_region*));
}

TEST(Dynamic_region_list, unregistered_classes_and_impossible_counts_are_refused)
{
    Reader reader;
    LOG::TESTING::Log_capture log(0xFFF);
    // One region of a class no region registered: identity 1, class 'Dbad'.
    std::vector<uint8_t> bytes = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 'D', 'b', 'a', 'd'};
    // Seven zero bytes, the length of a region's base part, follow the class id, so the input does
    // not simply stop after the unknown class.
    bytes.resize(bytes.size() + 7, 0);
    Dynamic_region_list list;
    list.deserialize(reader.over(bytes));
    EXPECT_FALSE(reader.in.is_valid());
    EXPECT_EQ(list.size(), 0u);
    Dynamic_region_list huge;
    // A count of 4294967295 is followed by just two bytes, too few for even one region's identity.
    huge.deserialize(reader.over({0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
    EXPECT_FALSE(reader.in.is_valid());
    EXPECT_EQ(huge.size(), 0u);
}

TEST(Dynamic_region, dump_names_detail_and_motion)
{
    LOG::TESTING::Log_capture log(0xFFF);
    TESTING::Box_region a(DB::Tag(1), box(0, 1));
    a.dump();
    // Both flags are flipped between the dumps so that each wording, for detail and for motion,
    // turns up once in the captured text.
    a.undisplaced_only = false;
    a.linear_motion = true;
    a.dump();
    Dynamic_region_list().dump();
    const std::string text = log.all_text();
    EXPECT_NE(text.find("dynamic region with only undisplaced polygons and non-linear motion."),
              std::string::npos);
    EXPECT_NE(text.find("dynamic region with geometric detail and linear motion."),
              std::string::npos);
    EXPECT_NE(text.find("dynamic region list class with 0 regions."), std::string::npos);
}

TEST(Dynamic_region, rasterizer_level_grows_with_the_projected_diagonal)
{
    // With aperture, focal length and aspect all 1 and no offset, the window at unit distance
    // spans -0.5 to 0.5 on both axes.
    CAMERA::Camera camera;
    camera.set_aperture(1);
    camera.set_focal(1);
    camera.set_aspect(1);
    camera.set_clip_min(0.1f);
    camera.set_resolution_x(100);
    camera.set_resolution_y(100);
    camera.set_offset_x(0);
    camera.set_offset_y(0);
    const float L = std::sqrt(2.0f) / 100; // one pixel diagonal at unit distance
    // A box from the view axis to (d, 0) at depth 1: its projected diagonal is d.
    auto level = [&](float d2_over_L2) {
        const float d = std::sqrt(d2_over_L2) * L;
        return rasterizer_level(Bbox3f(qv::math::Vector<float, 3>(0, 0, -1),
                                       qv::math::Vector<float, 3>(d, 0, -1)),
                                camera, 1.0f);
    };
    EXPECT_EQ(level(0.99f), 0u);
    EXPECT_EQ(level(3.01f), 1u);
    // The samples 4.01 and 16.01 lie just above 4 and 16, where the diagonal is two and four pixel
    // diagonals long: doubling it raises the level by one.
    EXPECT_EQ(level(4.01f), 2u);
    EXPECT_EQ(level(16.01f), 3u);
    // Wholly nearer than the near plane, and wholly outside the window.
    EXPECT_EQ(rasterizer_level(Bbox3f(qv::math::Vector<float, 3>(0, 0, -0.05f),
                                      qv::math::Vector<float, 3>(1, 1, 0)),
                               camera, 1.0f),
              0u);
    // At depth 1 the window ends at 0.5, so a box that starts at 5 is far outside and gets level 0
    // despite its large diagonal.
    EXPECT_EQ(rasterizer_level(Bbox3f(qv::math::Vector<float, 3>(5, 5, -1),
                                      qv::math::Vector<float, 3>(9, 9, -1)),
                               camera, 1.0f),
              0u);
}

TEST(Leaf_object_job, serialised_form_ends_with_scene_tag_and_leaf)
{
    GAPLIB::Leaf_object_job job(DB::Tag(0x1234), 7);
    const std::vector<uint8_t> bytes = bytes_of(job);
    // The scene tag and the leaf index add four bytes each to the 14 that come before them. The
    // Object_job below has no leaf and ends at 18.
    ASSERT_EQ(bytes.size(), 14u + 8u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 14, bytes.end()),
              (std::vector<uint8_t>{0, 0, 0x12, 0x34, 0, 0, 0, 7}));
    GAPLIB::Object_job object_job(DB::Tag(0x55));
    EXPECT_EQ(bytes_of(object_job).size(), 18u);
    LOG::TESTING::Log_capture log(0xFFF);
    TESTING::Job_transaction transaction;
    Static_region_list* element = new Static_region_list;
    // abort() must give back the very element it was passed; the unique_ptr then deletes it.
    std::unique_ptr<DB::Element_base> returned(job.abort(&transaction, "Static_region_list", element));
    EXPECT_EQ(returned.get(), element);
    // The tag 0x1234 is logged in decimal, 4660.
    EXPECT_NE(log.all_text().find("Transaction is aborted: abort Static_region_list_job for scene "
                                  "<unnamed> (tag 4660), leaf object 7"),
              std::string::npos);
}

} // namespace
} // namespace GAP
} // namespace QV
