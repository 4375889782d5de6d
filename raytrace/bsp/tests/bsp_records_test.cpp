/*
 * Pins down the stored forms of regions and triangle BSP arguments, the starting state of a hit,
 * and two geometric helpers. The storage cases write a value with stored(), read it into a default
 * object with read_back(), and compare fields, including those that are narrowed or dropped on the
 * way. The helper cases work on small boxes and matrices whose results can be checked by hand.
 */
#include "raytrace/bsp/bsp_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace QV {
namespace BSP {
namespace {

template <typename T>
std::vector<std::uint8_t> stored(const T& value)
{
    SERIAL::Buffer_serializer s;
    value.serialize(&s);
    return std::vector<std::uint8_t>(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
}

template <typename T>
bool read_back(const std::vector<std::uint8_t>& bytes, T* value)
{
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(bytes.data(), bytes.size());
    value->deserialize(&d);
    // Both conditions matter: a valid read that stops early would mean that writer and reader
    // disagree about the layout.
    return d.is_valid() && d.get_remaining() == 0;
}

TEST(Region, a_whole_object_region_survives_its_stored_form)
{
    // Given an object index alone, a region stands for the whole object. It has no valid region
    // index, and its triangle count is NO_INDEX rather than 0.
    Region r(7);
    r.transform = Matrix4d::identity();
    EXPECT_FALSE(r.is_valid_region());
    const std::vector<std::uint8_t> bytes = stored(r);
    EXPECT_EQ(bytes.size(), 165u);
    Region back;
    ASSERT_TRUE(read_back(bytes, &back));
    EXPECT_FALSE(back.is_valid_region());
    EXPECT_EQ(back.object_index, 7u);
    EXPECT_EQ(back.triangle_count, NO_INDEX);
}

TEST(Region, indexes_above_32_bits_are_written_as_their_low_half)
{
    // 0x100000005 is stored as 5 and 0x200000003 as 3, so two indexes that differ only above bit
    // 31 become equal once stored.
    Region r(0x100000005ull, 0x200000003ull, empty_box(), Matrix4d::identity(), 12, true);
    Region back;
    ASSERT_TRUE(read_back(stored(r), &back));
    EXPECT_EQ(back.object_index, 5u);
    EXPECT_EQ(back.region_index, 3u);
    EXPECT_TRUE(back.moving);
}

TEST(Triangle_bsp_arguments, round_trip_keeps_every_stored_field_but_the_reserved_word)
{
    Triangle_bsp_arguments a;
    a.name = "Master.TopLevel";
    // The id keeps its full 64 bits, unlike the assembly index below, where 0x100000004 comes back
    // as 4.
    a.id = 0x123456789ull;
    a.space = 1;
    a.assembly = 0x100000004ull;
    a.scene_params.scene = DB::Tag(42);
    a.scene_params.shutter_close = 0.5f;
    a.bbox = Bbox3f(Vector3f{-1, -2, -3}, Vector3f{4, 5, 6});
    a.time_end = 1.0f;
    a.fold = true;
    // This word is not carried over: the 9 reads back as 0, while the flag next to it survives.
    a.reserved = 9;
    a.reserved_flag = false;
    a.cache_prefix = "scene";
    a.disk_cache_mode = 3;
    a.region_transforms = true;
    Triangle_bsp_arguments b;
    ASSERT_TRUE(read_back(stored(a), &b));
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(b.space, 1u);
    EXPECT_EQ(b.assembly, 4u);
    EXPECT_TRUE(b.scene_params == a.scene_params);
    EXPECT_EQ(b.bbox.min.y, -2.0f);
    EXPECT_EQ(b.bbox.max.z, 6.0f);
    EXPECT_TRUE(b.fold);
    EXPECT_FALSE(b.reserved_flag);
    EXPECT_EQ(b.reserved, 0u);
    EXPECT_EQ(b.cache_prefix, "scene");
    EXPECT_EQ(b.disk_cache_mode, 3);
    EXPECT_TRUE(b.region_transforms);
}

TEST(Bsp_hit, starts_as_no_hit_at_the_far_distance)
{
    Bsp_hit h;
    EXPECT_EQ(h.kind, 0);
    // The distance starts finite but huge, so a real hit compares as nearer without a special case
    // for the first one.
    EXPECT_EQ(h.distance, 9.999999616903162e35);
    EXPECT_EQ(h.leaf_index, 0xFFFFFFFFull);
}

TEST(enlarge_box, grows_by_the_largest_extent_and_leaves_the_origin_point)
{
    // The growth is scaled by the box's own coordinates. All of them are 0 here, so the box keeps
    // zero size whatever the factor.
    Bbox3f point(Vector3f{0, 0, 0}, Vector3f{0, 0, 0});
    enlarge_box(&point, 1e-5f);
    EXPECT_EQ(point.min.x, 0.0f);
    EXPECT_EQ(point.max.z, 0.0f);
    Bbox3f b(Vector3f{1, 0, 0}, Vector3f{3, 1, 1});
    // The y and z axes give only 0 + 1 + 1 = 2, but the largest value, 6, is used for all three,
    // so y grows by 6 * 1e-4 as well.
    enlarge_box(&b, 1e-4f);
    // h = |1| + |3| + 2 = 6 on x.
    EXPECT_FLOAT_EQ(b.min.y, -6e-4f);
    EXPECT_FLOAT_EQ(b.max.x, 3.0f + 6e-4f);
}

TEST(transform_point, divides_by_w_unless_it_is_zero_or_one)
{
    Matrix4d m = Matrix4d::identity();
    // Points are row vectors, so the translation sits in row 3: x = 1 + 2 = 3. With w = 2 that
    // becomes 1.5, and with w = 0 the division is skipped and 3 remains.
    m(3, 0) = 2.0;
    EXPECT_EQ(transform_point(m, Vector3f{1, 1, 1}).x, 3.0f);
    m(3, 3) = 2.0;
    EXPECT_EQ(transform_point(m, Vector3f{1, 1, 1}).x, 1.5f);
    m(3, 3) = 0.0;
    EXPECT_EQ(transform_point(m, Vector3f{1, 1, 1}).x, 3.0f);
}

} // namespace
} // namespace BSP
} // namespace QV
