// The region hierarchy's module, element, job and intersector, on a small transaction that
// runs jobs when their tags are read.
#include "raytrace/rtbvh/rtbvh.h"
#include "raytrace/rtreg/rtreg.h"
#include "raytrace/rtreg/testing/rt_region_fixtures.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "geometry/gap/testing/gap_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace QV;
using RTBVH::Bvh_element;
using RTBVH::Bvh_job;
using RTBVH::Mod_rtbvh;
using RTREG::testing::Mesh_region;

// Each case writes the setting before init and calls exit afterwards, so every init starts without
// a module and has to take the rate anew. A usable number is kept whether it comes as text, float
// or int. An unset value gives 4 silently, while an unusable one gives 4 with one warning.
TEST(Mod_rtbvh, tessellation_rate_from_the_configuration)
{
    SYSTEM::Access_module<CONFIG::Config_module> config;
    ASSERT_NE(config.get(), nullptr);
    struct Case {
        const char* name;
        detail::any value;
        float rate;
        int warnings;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"unset", detail::any(), 4.0f, 0},
        {"text", detail::any(std::string("2.5")), 2.5f, 0},
        {"float", detail::any(0.5f), 0.5f, 0},
        {"int", detail::any(3), 3.0f, 0},
        {"not a number", detail::any(std::string("fine")), 4.0f, 1},
        {"zero", detail::any(0.0f), 4.0f, 1},
        {"negative", detail::any(-2.0f), 4.0f, 1},
        {"NaN", detail::any(nan), 4.0f, 1},
        {"huge", detail::any(1e30f), 4.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty any stands for a setting that nobody made, which is why the first case expects
        // no warning.
        config->get_configuration()->overwrite_value("tessellation_rate", c.value);
        // Made anew for each case and before init, so the warning count covers this init alone.
        LOG::TESTING::Log_capture log(0xFFF);
        ASSERT_TRUE(Mod_rtbvh::init());
        ASSERT_NE(RTBVH::mod_rtbvh, nullptr);
        // Exact comparison works because 0.5, 2.5, 3 and 4 have exact binary forms.
        EXPECT_EQ(RTBVH::mod_rtbvh->tessellation_rate, c.rate);
        EXPECT_EQ(RTBVH::mod_rtbvh->get_status(), 1);
        EXPECT_STREQ(SYSTEM::Module::id_to_name(SYSTEM::M_RTBVH), "RTBV");
        EXPECT_EQ(log.count(LOG::SEV_WARNING, "tessellation_rate"), c.warnings);
        Mod_rtbvh::exit();
        EXPECT_EQ(RTBVH::mod_rtbvh, nullptr);
    }
    // The configuration outlives this test. Without this reset the last case's 1e30 would still be
    // set when a later test starts the module.
    config->get_configuration()->overwrite_value("tessellation_rate", detail::any());
}

TEST(Export_material, orders_by_values_one_four_two_five_three_six_then_the_rest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float a[9], b[9];
        bool less, greater;
    };
    // Value numbers count from one, so value 4 is values[3]. In the third row value 3, 9 against
    // 0, decides before value 6, 0 against 1, so a is the greater although b leads in value 6.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false},
        // Value 4 decides before value 2 is looked at.
        {{1, 9, 0, 1, 0, 0, 0, 0, 0}, {1, 0, 0, 2, 0, 0, 0, 0, 0}, true, false},
        {{1, 0, 9, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0}, false, true},
        // A NaN in value 1 passes on to value 4.
        {{nan, 0, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 2, 0, 0, 0, 0, 0}, true, false},
        {{0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 2}, true, false},
        {{2, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 5, 5, 5, 5, 5, 5, 5, 5}, false, true},
    };
    for (const Case& c : cases) {
        RTBVH::Export_material a, b;
        std::memcpy(a.values, c.a, sizeof c.a);
        std::memcpy(b.values, c.b, sizeof c.b);
        a.key = 1; // never compared
        // Both directions are asked because one false answer cannot tell equal from greater; the
        // all-zero row must give false twice.
        EXPECT_EQ(a < b, c.less);
        EXPECT_EQ(b < a, c.greater);
    }
}

TEST(Bvh_element, carries_nothing_through_a_stream_or_a_copy)
{
    // The four characters are packed with the first in the highest byte: '=' is 0x3D, then 'B'
    // 0x42, 'V' 0x56 and 'H' 0x48. The job's id differs from the element's in that top byte only.
    EXPECT_EQ(std::uint32_t(Bvh_element::CLASS_ID), 0x3D425648u);
    EXPECT_EQ(std::uint32_t(Bvh_job::CLASS_ID), 0x2A425648u);
    Bvh_element element;
    // A new element owns an empty hierarchy, whereas a copy owns none. A null pointer therefore
    // marks a copy, not an element that is still to be filled.
    ASSERT_NE(element.get_bvh(), nullptr);
    EXPECT_EQ(element.get_bvh()->node_count, 0u);
    EXPECT_EQ(element.get_bvh()->layout, 1);
    EXPECT_EQ(element.get_size(), 0u);
    EXPECT_EQ(element.get_class_name(), "Bvh_element");
    SERIAL::Buffer_serializer writer;
    element.serialize(&writer);
    EXPECT_EQ(writer.get_buffer_size(), 0u);
    std::unique_ptr<DB::Element_base> copy(element.copy());
    EXPECT_EQ(static_cast<Bvh_element*>(copy.get())->get_bvh(), nullptr);
    std::set<DB::Tag> references;
    element.get_references(&references);
    EXPECT_TRUE(references.empty());
}

TEST(Bvh_job, stream_keeps_the_scene_and_the_job_stays_local)
{
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    Bvh_job job(DB::Tag(77));
    EXPECT_TRUE(job.get_islocal());
    // Written as false on purpose: when the job read back is local again, that cannot have come
    // from the stream.
    job.set_islocal(false);
    job.set_isshared(true);
    SERIAL::Buffer_serializer writer;
    job.serialize(&writer);
    Bvh_job read;
    SERIAL::Buffer_deserializer reader(manager);
    ASSERT_TRUE(reader.deserialize(&read, writer.get_buffer(), writer.get_buffer_size()));
    EXPECT_EQ(read.scene.get_uint(), 77u);
    EXPECT_TRUE(read.get_isshared());
    // Its result cannot travel, so no stream makes it run elsewhere.
    EXPECT_TRUE(read.get_islocal());
    std::unique_ptr<SCHED::Job> copy(read.copy());
    EXPECT_EQ(static_cast<Bvh_job*>(copy.get())->scene.get_uint(), 77u);
    unsigned int none = 0;
    // Called without a transaction, so the answer of 0 must not depend on one.
    EXPECT_EQ(read.pre_exec(nullptr, none), 0u);
    SERIAL::Deserialization_manager::release(manager);
}

// Leaves with region lists of `sizes` regions (a negative size: no list at all).
struct Job_world {
    explicit Job_world(const std::vector<int>& sizes)
    {
        auto* mesh = new SCENE::Object_tri;
        // The corners come out as (0,0,0), (1,0,0) and (0,1,0). The least x is 0, so the lower x
        // bound of a placed region equals its leaf's shift.
        for (int i = 0; i < 3; ++i)
            mesh->add_vector(SCENE::make_vector3(float(i == 1), float(i == 2), 0));
        mesh->add_tri(SCENE::Tri{{0, 1, 2}});
        object = transaction.store(mesh, "mesh");
        for (size_t l = 0; l < sizes.size(); ++l) {
            TRAVERSE::Leaf_object& leaf = builder.add_leaf(object);
            // Row 3 of the matrix holds the translation, so leaf 3 is moved to x = 30.
            leaf.m_obj2world(3, 0) = double(l) * 10.0;
            // Such a leaf keeps its default list tag and adds nothing to lists, while a size of 0
            // still stores a list, an empty one.
            if (sizes[l] < 0)
                continue;
            auto* list = new GAP::Dynamic_region_list;
            for (int r = 0; r < sizes[l]; ++r)
                list->append(new Mesh_region(object, {0}));
            leaf.m_dynamic_region_list = transaction.store(list);
            lists.push_back(leaf.m_dynamic_region_list);
        }
        scene = builder.store(&transaction);
    }
    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder builder;
    DB::Tag object, scene;
    // Tags of the stored lists in leaf order. A position here is no leaf index once a leaf without
    // a list has gone before.
    std::vector<DB::Tag> lists;
};

// Runs the job directly and compares its region array with the expected order: by leaf, then by
// index within the leaf's list. Empty and missing lists add no region but do not shift the leaf
// numbers of later ones.
TEST(Bvh_job, regions_follow_their_lists_in_leaf_order)
{
    struct Case {
        std::vector<int> sizes;
        // (leaf, list position, index) per region
        std::vector<std::array<uint32_t, 3>> regions;
        // Expected node count; 0 means that it is not compared, which goes for the empty scene
        // too.
        uint32_t nodes;
    };
    // In the last row leaves 0, 1 and 3 have lists, stored at positions 0, 1 and 2. The regions of
    // leaf 3 therefore name list position 2, and the empty list at position 1 is named by none.
    const Case cases[] = {
        {{}, {}, 0},
        {{1}, {{0, 0, 0}}, 1},
        {{2, 0, -1, 3}, {{0, 0, 0}, {0, 0, 1}, {3, 2, 0}, {3, 2, 1}, {3, 2, 2}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizes.size());
        Job_world world(c.sizes);
        LOG::TESTING::Log_capture log(0xFFF);
        // execute hands back a bare pointer; called outside the scheduler, the test has to own the
        // result itself.
        std::unique_ptr<Bvh_element> element(
            static_cast<Bvh_element*>(Bvh_job(world.scene).execute(&world.transaction)));
        ASSERT_NE(element, nullptr);
        ASSERT_EQ(element->get_region_count(), c.regions.size());
        EXPECT_EQ(element->get_scene().get_uint(), world.scene.get_uint());
        for (size_t i = 0; i < c.regions.size(); ++i) {
            const RTREG::Base_region_rt& r = element->get_regions()[i];
            EXPECT_EQ(r.get_leaf().m_index, c.regions[i][0]) << i;
            EXPECT_EQ(r.get_region_list().get_uint(), world.lists[c.regions[i][1]].get_uint()) << i;
            EXPECT_EQ(r.get_region_index(), c.regions[i][2]) << i;
            // Each leaf is ten units further along x.
            EXPECT_EQ(r.get_bbox().min.x, 10.0f * float(c.regions[i][0])) << i;
        }
        const BVH::Bvh_t<3>& bvh = *element->get_bvh();
        EXPECT_EQ(bvh.layout, 1);
        EXPECT_EQ(bvh.item_count, c.regions.size());
        if (c.nodes != 0) {
            EXPECT_EQ(bvh.node_count, c.nodes);
        }
        // One region per leaf, at most six children per node.
        for (uint32_t n = 0; n < bvh.node_count; ++n) {
            // The count has two meanings: regions in a leaf node, children in an inner one.
            if (bvh.nodes[n].is_leaf())
                EXPECT_EQ(bvh.nodes[n].count, 1u);
            else
                EXPECT_LE(bvh.nodes[n].count, 6u);
        }
        EXPECT_TRUE(log.contains("bvh: building base regions..."));
        // The opening bracket ends the number, so a count of 1 cannot pass for 10, and the text
        // after it is left free.
        EXPECT_TRUE(log.contains("bvh: base regions " + std::to_string(c.regions.size()) + " ("));
        EXPECT_TRUE(log.contains("bvh: bvh nodes " + std::to_string(bvh.node_count) + " ("));
    }
}

TEST(Bvh_job, a_closed_transaction_gives_an_empty_element_and_a_warning)
{
    Job_world world({2});
    // Aborted only after the world has stored its mesh, lists and scene through this same
    // transaction.
    world.transaction.abort();
    LOG::TESTING::Log_capture log(0xFFF);
    std::unique_ptr<Bvh_element> element(
        static_cast<Bvh_element*>(Bvh_job(world.scene).execute(&world.transaction)));
    // The job still returns an element, with no regions and a hierarchy without nodes, rather than
    // null.
    EXPECT_EQ(element->get_region_count(), 0u);
    EXPECT_EQ(element->get_bvh()->node_count, 0u);
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "closed transaction"), 1);
    EXPECT_FALSE(log.contains("bvh: building"));
}

TEST(Base_region_intersector, statistics_and_clear)
{
    // Both modules start before the inner block and stop after it, so the intersector and the
    // world are gone by the time the modules exit.
    ASSERT_TRUE(RTREG::Mod_rtreg::init());
    ASSERT_TRUE(Mod_rtbvh::init());
    {
        Job_world world({1});
        // The hierarchy and the regions may be null here because no ray is traced; only the
        // counters and clear are used.
        RTBVH::Base_region_intersector rays(&world.transaction, nullptr, nullptr, world.scene);
        EXPECT_EQ(rays.result, nullptr);
        // Four rays give a total of 3 + 0 + 7 + 2 = 12 and a maximum of 7. The ray that counted 0
        // is still a ray.
        const uint32_t per_ray[] = {3, 0, 7, 2};
        for (uint32_t n : per_ray) {
            rays.current_count = n;
            rays.update_statistics();
        }
        EXPECT_EQ(rays.ray_count, 4u);
        EXPECT_EQ(rays.max_count, 7u);
        EXPECT_EQ(rays.total_count, 12u);
        // update_statistics also sets the current count back, so that the next ray starts from 0.
        EXPECT_EQ(rays.current_count, 0u);
        RTREG::Base_region_rt::Rt_result result;
        // Filled with other values first, so that the checks below show what clear itself writes.
        result.triangle = 5;
        result.dist = 2.0;
        rays.result = &result;
        rays.clear();
        EXPECT_EQ(result.tri_rt, nullptr);
        EXPECT_EQ(result.triangle, 0xFFFFFFFFu);
        uint64_t bits = 0;
        // Compared as raw bits, so even a neighbouring double would fail.
        std::memcpy(&bits, &result.dist, sizeof bits);
        EXPECT_EQ(bits, 0x476812F9C0000000ull);
    }
    Mod_rtbvh::exit();
    RTREG::Mod_rtreg::exit();
}

} // namespace
