/*
 * Runs the master jobs against an in-memory transaction and checks the elements they return. The
 * fixture installs a global geometry opener, through which a job gets its scene, so the opener
 * must be set before execute() and cleared afterwards. The BSP job stores one job per cell in the
 * transaction and names them as references of its element; the BVH job looks up an instance array
 * by tag instead. A last case sends both jobs through their stored form without executing them.
 */
#include "db/core/testing/map_transaction.h"
#include "raytrace/bsp/bsp_jobs.h"
#include "raytrace/bsp/testing/bsp_fixtures.h"

#include <gtest/gtest.h>

namespace QV {
namespace BSP {
namespace {

using namespace TESTING;

template <typename T>
bool round_trip(const T& job, T* back)
{
    // The serializer has to stay alive until the read is done, since the deserializer is pointed
    // at its buffer.
    SERIAL::Buffer_serializer s;
    job.serialize(&s);
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(s.get_buffer(), s.get_buffer_size());
    back->deserialize(&d);
    return d.is_valid() && d.get_remaining() == 0;
}

// The scene every job of this test opens.
class Jobs_over_a_scene : public ::testing::Test {
protected:
    // Builds two objects of 300 small triangles each, the second moved by 10 along x, so that
    // there is a wide gap to cut in. The large estimate scale makes the master tree split although
    // the real scene is small.
    void SetUp() override
    {
        std::mt19937 rng(6);
        scene = std::make_shared<Mesh_geometry>();
        scene->objects.resize(2);
        scene->objects[0].regions = {random_soup(rng, 300, 0.02f)};
        Soup far = random_soup(rng, 300, 0.02f);
        for (Vector3f& p : far)
            p.x += 10.0f;
        scene->objects[1].regions = {far};
        scene->estimate_scale = 20000;
        // The lambda holds its own shared pointer and gives each caller a separate copy of the
        // scene, so a job may own and destroy its geometry without touching the fixture's.
        std::shared_ptr<Mesh_geometry> shared = scene;
        set_bsp_geometry_opener([shared](DB::Transaction*, const RAL::Scene_params&) {
            auto copy = std::make_unique<Mesh_geometry>(*shared);
            return std::unique_ptr<Bsp_geometry>(std::move(copy));
        });
    }
    // The opener is global and would otherwise stay in force for tests that run later in the same
    // process.
    void TearDown() override { set_bsp_geometry_opener(nullptr); }

    std::shared_ptr<Mesh_geometry> scene;
};

TEST_F(Jobs_over_a_scene, the_master_element_names_every_cell_job_it_stored)
{
    DB::TESTING::Map_transaction transaction;
    Master_bsp::Arguments a;
    a.name = "Master.TopLevel";
    a.category = 0;
    // The empty tag means no instance array, and the empty list names no particular objects.
    const Master_bsp_job job(a, DB::Tag(), {});
    std::unique_ptr<DB::Element_base> element(job.execute(&transaction));
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->get_class_id(), unsigned(Master_bsp_element::CLASS_ID));
    const Master_bsp& tree = static_cast<Master_bsp_element*>(element.get())->get_tree();
    ASSERT_GE(tree.get_leaves().size(), 2u);
    std::set<DB::Tag> refs;
    element->get_references(&refs);
    // The tags are collected in a set, so equal sizes also prove that no two cells share a job.
    EXPECT_EQ(refs.size(), tree.get_leaves().size());
    for (const DB::Tag& t : refs)
        EXPECT_TRUE(transaction.get_tag_is_job(t)) << t.get_uint();
    // A copy keeps naming them.
    std::unique_ptr<DB::Element_base> copy(element->copy());
    std::set<DB::Tag> copied;
    copy->get_references(&copied);
    EXPECT_EQ(copied, refs);
}

TEST_F(Jobs_over_a_scene, the_master_bvh_job_builds_over_the_stored_instance_array)
{
    DB::TESTING::Map_transaction transaction;
    auto* array = new Bsp_instance_array_element;
    Bsp_instance i;
    i.leaf_index = 0;
    i.bbox = Bbox3f(Vector3f{0, 0, 0}, Vector3f{1, 1, 1});
    i.master_bsp = DB::Tag(99);
    // The second instance differs just in its empty box, so the count of 1 below shows that the
    // box alone makes the hierarchy drop it.
    Bsp_instance empty = i;
    empty.bbox = empty_box();
    array->instances = {i, empty};
    const DB::Tag array_tag = transaction.store(array);
    const Master_bvh_job job("Master.Instances", RAL::Scene_params(), array_tag);
    std::unique_ptr<DB::Element_base> element(job.execute(&transaction));
    const Master_bvh& bvh = static_cast<Master_bvh_element*>(element.get())->get_bvh();
    EXPECT_EQ(bvh.get_instances().size(), 1u);
    // The instance box ends at exactly 1, so a larger bound shows that the hierarchy pads its
    // boxes.
    EXPECT_GT(bvh.get_bbox().max.x, 1.0f);
    // No instance array: an empty hierarchy.
    std::unique_ptr<DB::Element_base> none(Master_bvh_job("x", RAL::Scene_params(), DB::Tag(1234)).execute(&transaction));
    EXPECT_EQ(static_cast<Master_bvh_element*>(none.get())->get_bvh().get_bvh().node_count, 0u);
}

TEST(Master_jobs, stored_forms_read_back)
{
    Master_bsp::Arguments a;
    a.name = "Master.Assembly";
    a.category = 2;
    a.assembly_index = 5;
    a.folding = true;
    a.lazy_build = false;
    a.filename_prefix = "p_";
    a.file_mode = 3;
    Master_bsp_job back;
    // Object indexes are stored as 32 bits: 0x100000002 loses its upper half and reads back as 2,
    // while 1 is unchanged.
    ASSERT_TRUE(round_trip(Master_bsp_job(a, DB::Tag(4), {1, 0x100000002ull}), &back));
    EXPECT_EQ(back.get_arguments().name, "Master.Assembly");
    EXPECT_EQ(back.get_arguments().category, 2);
    EXPECT_EQ(back.get_arguments().assembly_index, 5u);
    EXPECT_FALSE(back.get_arguments().lazy_build);
    EXPECT_EQ(back.get_arguments().file_mode, 3);
    EXPECT_EQ(back.get_instance_array(), DB::Tag(4));
    EXPECT_EQ(back.get_objects(), (std::vector<std::uint64_t>{1, 2}));
    Master_bvh_job bvh_back;
    ASSERT_TRUE(round_trip(Master_bvh_job("Master.Instances", RAL::Scene_params(), DB::Tag(8)), &bvh_back));
    EXPECT_EQ(bvh_back.get_name(), "Master.Instances");
    EXPECT_EQ(bvh_back.get_instance_array(), DB::Tag(8));
}

} // namespace
} // namespace BSP
} // namespace QV
