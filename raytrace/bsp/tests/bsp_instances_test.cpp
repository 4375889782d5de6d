/*
 * Checks the stored forms of a placed instance and of the instance array, then the module's class
 * registration. stored() turns a value into bytes and read_back() fills another object from them,
 * so the cases can compare sizes and fields across the two. A damaged count must fail the read and
 * leave the array cleared. The last case needs Mod_bsp::init() before any class can be constructed
 * by id, and it ends with Mod_bsp::exit().
 */
#include "raytrace/bsp/bsp_jobs.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace QV {
namespace BSP {
namespace {

template <typename T>
std::vector<std::uint8_t> stored(const T& value)
{
    SERIAL::Buffer_serializer s;
    value.serialize(&s);
    // The bytes are copied out because the serializer and its buffer end with this function.
    return std::vector<std::uint8_t>(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
}

template <typename T>
bool read_back(const std::vector<std::uint8_t>& bytes, T* value)
{
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(bytes.data(), bytes.size());
    value->deserialize(&d);
    // Bytes left over count as a failure too, so a reader that skips a field is caught even when
    // no read ran past the end.
    return d.is_valid() && d.get_remaining() == 0;
}

Bsp_instance placed(std::uint32_t master)
{
    Bsp_instance i;
    i.leaf_index = 4;
    i.world_to_instance(3, 0) = -2.0;
    i.bbox = Bbox3f(Vector3f{0, 1, 2}, Vector3f{3, 4, 5});
    i.master_bsp = DB::Tag(master);
    return i;
}

TEST(Bsp_instance, stores_172_bytes_and_keeps_none_in_the_low_half)
{
    Bsp_instance i = placed(9);
    // All 64 bits are set, but the stored form keeps 32, so the value comes back as
    // 0x00000000FFFFFFFF. is_subassembly() must still take that for no subassembly.
    i.subassembly_index = 0xFFFFFFFFFFFFFFFFull;
    const std::vector<std::uint8_t> bytes = stored(i);
    EXPECT_EQ(bytes.size(), 172u);
    Bsp_instance back;
    ASSERT_TRUE(read_back(bytes, &back));
    EXPECT_EQ(back.subassembly_index, 0x00000000FFFFFFFFull);
    EXPECT_EQ(back.leaf_index, 4u);
    EXPECT_EQ(back.world_to_instance(3, 0), -2.0);
    EXPECT_EQ(back.bbox.max.y, 4.0f);
    EXPECT_EQ(back.master_bsp, DB::Tag(9));
    EXPECT_FALSE(back.is_subassembly());
    EXPECT_FALSE(back.is_group());
}

TEST(Bsp_instance_array_element, an_empty_array_stores_seven_counts)
{
    // Five maps, the instances and the job count store one 4-byte count each: 7 * 4 = 28.
    EXPECT_EQ(stored(Bsp_instance_array_element()).size(), 28u);
}

TEST(Bsp_instance_array_element, reads_back_every_map_and_instance)
{
    Bsp_instance_array_element e;
    e.assembly_jobs[DB::Tag(1)] = DB::Tag(2);
    e.assembly_instances[3] = {DB::Tag(1), 0};
    RAL::Object_id group;
    group.leaf_index = 8;
    e.group_jobs[group] = {DB::Tag(5), Group_version{6, 7}};
    e.object_instances.insert(RAL::Object_id{0xFFFFFFFFu, 2});
    e.set_object_bsp_job(DB::Tag(10), DB::Tag(11));
    e.instances = {placed(2), placed(11)};
    e.job_count = 3;
    Bsp_instance_array_element back;
    ASSERT_TRUE(read_back(stored(e), &back));
    EXPECT_EQ(back.assembly_jobs, e.assembly_jobs);
    EXPECT_EQ(back.assembly_instances, e.assembly_instances);
    ASSERT_EQ(back.group_jobs.size(), 1u);
    EXPECT_TRUE(back.group_jobs.begin()->second.second == (Group_version{6, 7}));
    EXPECT_EQ(back.object_instances, e.object_instances);
    EXPECT_EQ(back.get_object_bsp_job(DB::Tag(10)), DB::Tag(11));
    EXPECT_EQ(back.get_object_bsp_job(DB::Tag(12)), DB::Tag());
    ASSERT_EQ(back.instances.size(), 2u);
    EXPECT_EQ(back.instances[1].master_bsp, DB::Tag(11));
    EXPECT_EQ(back.job_count, 3u);
    // Tags 2 and 11 are the master tags of the two instances. The map keys 1 and 10 are not
    // reported, and neither is 5, which appears just as a group job.
    std::set<DB::Tag> refs;
    back.get_references(&refs);
    EXPECT_EQ(refs, (std::set<DB::Tag>{DB::Tag(2), DB::Tag(11)}));
}

TEST(Bsp_instance_array_element, counts_beyond_the_input_leave_it_empty)
{
    Bsp_instance_array_element e;
    e.instances = {placed(2)};
    e.job_count = 1;
    std::vector<std::uint8_t> bytes = stored(e);
    // The instance count follows five empty map counts.
    for (std::size_t at : {std::size_t(0), std::size_t(20)}) {
        // At offset 20 the instance count 1 becomes at least 16 in either byte order. Sixteen
        // instances need 16 * 172 = 2752 bytes, while 176 follow the count.
        std::vector<std::uint8_t> bad = bytes;
        bad[at] = 0x10;
        Bsp_instance_array_element back;
        // A nonzero start shows that the failed read resets the count and doesn't merely leave it
        // alone.
        back.job_count = 5;
        EXPECT_FALSE(read_back(bad, &back)) << at;
        EXPECT_TRUE(back.instances.empty()) << at;
        EXPECT_EQ(back.job_count, 0u) << at;
    }
}

TEST(Mod_bsp, registers_the_classes_it_stores)
{
    std::unique_ptr<SERIAL::Deserialization_manager> manager(SERIAL::Deserialization_manager::create());
    ASSERT_TRUE(Mod_bsp::init(manager.get()));
    ASSERT_NE(mod_bsp, nullptr);
    for (unsigned id : {Master_bvh_job::CLASS_ID, Master_bsp_job::CLASS_ID,
                        Triangle_bsp_job::CLASS_ID, Master_bvh_element::CLASS_ID,
                        Master_bsp_element::CLASS_ID, Triangle_bsp_element::CLASS_ID,
                        Bsp_instance_array_element::CLASS_ID}) {
        // construct() hands over a new object, which the pointer frees at the end of each round,
        // before exit() runs.
        std::unique_ptr<SERIAL::Serializable> made(manager->construct(id));
        ASSERT_NE(made, nullptr) << id;
        EXPECT_EQ(made->get_class_id(), id);
    }
    Mod_bsp::exit();
    EXPECT_EQ(mod_bsp, nullptr);
}

} // namespace
} // namespace BSP
} // namespace QV
