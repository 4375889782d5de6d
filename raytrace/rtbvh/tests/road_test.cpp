// The road of a scene to ray hits through the region hierarchy: a running data module loads a
// sphere mesh under two differently placed instances through the assembly module's importer
// callback, the traversal makes its leaves with the running approximation module's list jobs,
// which give each leaf its dynamic regions, the region-hierarchy job is read by its tag and runs in the scheduler,
// and rays walk its hierarchy into the regions, which tessellate as their footprints need.
// Every hit is checked against Embree on the same world-space triangles.
#include "raytrace/rtbvh/rtbvh.h"
#include "raytrace/rtreg/rtreg.h"
#include "raytrace/rtreg/testing/rt_fixtures.h"
#include "raytrace/rtreg/testing/rt_region_fixtures.h"

#include "base/log/testing/log_capture.h"
#include "db/pager/pager.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/jobs/sched_impl.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace QV;
using RTREG::testing::Plain_mesh;

// A running data module with the assembly module, whose importer callback stores the sphere
// under two instances: one moved, one turned a quarter about z, halved and moved.
struct Loaded_world : ASSEMBLY::TESTING::Loaded_world {
    explicit Loaded_world(const Plain_mesh& sphere)
        : ASSEMBLY::TESTING::Loaded_world("rtbvh_road", [&sphere](DB::Transaction* tx,
                                                                  SCENE::Assembly_base* assembly,
                                                                  GROUP::Group* root) {
              const DB::Tag mesh = assembly->store_member(
                  tx, "sphere", RTREG::testing::to_object(sphere).release(), 0);
              for (int l = 0; l < 2; ++l) {
                  const std::string name = "sphere_instance_" + std::to_string(l);
                  root->attach(assembly->store_member(
                      tx, name.c_str(), new INSTANCE::Instance(mesh, &world_to_object()[l]), 0));
              }
          })
    {
        GAP::Gap_module::register_classes(manager());
        RTREG::testing::register_mesh_region(manager());
        manager()->register_class(RTBVH::Bvh_element::CLASS_ID, &RTBVH::Bvh_element::factory);
        manager()->register_class(RTBVH::Bvh_job::CLASS_ID, &RTBVH::Bvh_job::factory);
    }

    static TRAVERSE::Matrix4d translation(double x, double y, double z)
    {
        TRAVERSE::Matrix4d m = TRAVERSE::Matrix4d::identity();
        m(3, 0) = x;
        m(3, 1) = y;
        m(3, 2) = z;
        return m;
    }
    static TRAVERSE::Matrix4d rows(const std::array<double, 16>& v)
    {
        TRAVERSE::Matrix4d m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m(r, c) = v[4 * r + c];
        return m;
    }
    // Instances carry the world-to-object transform; the leaves must come out with these
    // inverses. All entries are exact in binary, so the inversion is too.
    static const std::array<TRAVERSE::Matrix4d, 2>& world_to_object()
    {
        static const std::array<TRAVERSE::Matrix4d, 2> m = {
            translation(-0.5, 0.25, -2.0),
            rows({0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 6, 0, 1})};
        return m;
    }
    static const std::array<TRAVERSE::Matrix4d, 2>& object_to_world()
    {
        static const std::array<TRAVERSE::Matrix4d, 2> m = {
            translation(0.5, -0.25, 2.0),
            rows({0, 0.5, 0, 0, -0.5, 0, 0, 0, 0, 0, 0.5, 0, 3, 0, 0, 1})};
        return m;
    }

    DB::Tag load_and_traverse() { return ASSEMBLY::TESTING::Loaded_world::load_and_traverse("spheres"); }
};

// Object-space positions moved as the approximation module moves a tessellation.
void append_placed(const Plain_mesh& mesh, const TRAVERSE::Matrix4d& m, Plain_mesh* world)
{
    const uint32_t base = static_cast<uint32_t>(world->positions.size() / 3);
    for (size_t v = 0; v < mesh.positions.size(); v += 3) {
        const float p[3] = {mesh.positions[v], mesh.positions[v + 1], mesh.positions[v + 2]};
        for (int j = 0; j < 3; ++j)
            world->positions.push_back(float(p[0] * m(0, j) + p[1] * m(1, j) + p[2] * m(2, j) + m(3, j)));
    }
    for (uint32_t c : mesh.corners)
        world->corners.push_back(base + c);
}

std::array<float, 9> corners_of(const Plain_mesh& m, uint32_t tri)
{
    std::array<float, 9> v;
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a)
            v[3 * k + a] = m.positions[3 * m.corners[3 * tri + k] + a];
    return v;
}

std::array<float, 9> corners_of(const RTREG::Object_tri_rt& rt, uint32_t tri)
{
    RTTRI::Vector3f v[3];
    rt.get_vertices(tri, v);
    return {v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z, v[2].x, v[2].y, v[2].z};
}

bool grazes(const Plain_mesh& mesh, uint32_t tri, const RDIFF::Ray& r)
{
    double w, t;
    return RTREG::testing::barycentric_in_double(mesh, tri, r, &w, &t) && std::fabs(w) < 1e-5;
}

TEST(Region_hierarchy_road, hits_through_regions_agree_with_embree)
{
    GAP::Builders& builders = GAP::get_builders();
    builders = GAP::Builders();
    builders.triq_dynamic = [](const GAPLIB::Dynamic_region_context& context) {
        return RTREG::testing::make_mesh_regions(context, 48);
    };
    ASSERT_TRUE(RTBVH::Mod_rtbvh::init());
    ASSERT_TRUE(RTREG::Mod_rtreg::init());
    {
        const Plain_mesh sphere = RTREG::testing::make_sphere(16, 32);
        Loaded_world world(sphere);
        ASSERT_TRUE(world.started) << world.log.all_text();
        SYSTEM::Access_module<GAP::Gap_module> approximation;
        ASSERT_NE(approximation.get(), nullptr);
        DB::Transaction* transaction = world.transaction;
        auto* scheduler = dynamic_cast<SCHED::Sched_impl*>(world.data->get_scheduler());
        ASSERT_NE(scheduler, nullptr);

        const DB::Tag scene = world.load_and_traverse();
        ASSERT_TRUE(scene.is_valid()) << world.log.all_text();
        std::array<TRAVERSE::Matrix4d, 2> placements;
        DB::Tag lists[2];
        {
            TRAVERSE::Access_scene traversed(scene, transaction);
            ASSERT_EQ(traversed.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL), 2u);
            EXPECT_TRUE(traversed.get_scene().m_camera.is_valid());
            for (uint32_t l = 0; l < 2; ++l) {
                const TRAVERSE::Leaf_object* leaf =
                    traversed.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, l));
                ASSERT_NE(leaf, nullptr);
                EXPECT_STREQ(transaction->tag_to_name(leaf->m_tag), "sphere");
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_NEAR(leaf->m_obj2world(r, c),
                                    Loaded_world::object_to_world()[l](r, c), 1e-12)
                            << "leaf " << l << " row " << r << " column " << c;
                placements[l] = leaf->m_obj2world;
                lists[l] = leaf->m_dynamic_region_list;
            }
        }

        // The running approximation module gave every leaf its dynamic region list job.
        ASSERT_TRUE(lists[0].is_valid());
        ASSERT_TRUE(lists[1].is_valid());
        ASSERT_NE(lists[0], lists[1]);
        const DB::Tag job = transaction->store(new RTBVH::Bvh_job(scene), "bvh");
        const uint64_t executed = scheduler->get_statistics().executed_jobs;

        DB::Access<RTBVH::Bvh_element> element(job, transaction);
        ASSERT_TRUE(element.get_ptr());
        // The hierarchy job and both list jobs ran in the scheduler when the tag was read.
        EXPECT_EQ(scheduler->get_statistics().executed_jobs - executed, 3u);
        const uint32_t per_leaf = (sphere.triangle_count() + 47) / 48;
        ASSERT_GE(element->get_region_count(), 2 * per_leaf);
        EXPECT_EQ(element->get_regions()[0].get_leaf().m_index, 0u);
        EXPECT_EQ(element->get_regions()[element->get_region_count() - 1].get_leaf().m_index, 1u);

        Plain_mesh placed;
        for (const TRAVERSE::Matrix4d& m : placements)
            append_placed(sphere, m, &placed);
        const RTREG::testing::Embree_mesh embree(placed);
        RTBVH::Base_region_intersector rays(transaction, element->get_bvh(), element->get_regions(),
                                            element->get_scene());
        RTREG::Base_region_rt::Rt_result result;
        rays.result = &result;
        rays.clear();

        // Footprints from coarse to finer than the regions: whole regions at several levels
        // and envelopes.
        const float widths[3] = {0.1f, 0.01f, 1e-4f};
        const uint64_t tessellations_before = RTREG::mod_rtreg->get_tessellations(0) +
                                              RTREG::mod_rtreg->get_tessellations(4);
        const std::vector<RDIFF::Ray> random = RTREG::testing::random_rays(placed, 6000, 31);
        auto differential = [&](size_t i) {
            RDIFF::Ray_diff r;
            static_cast<RDIFF::Ray&>(r) = random[i];
            const float w = widths[i % 3];
            r.dx.origin.x = w;
            r.dy.origin.y = w;
            return r;
        };
        struct Seen {
            bool hit;
            double t;
            std::array<float, 9> corners;
        };
        std::vector<Seen> seen(random.size());
        uint32_t hits = 0, graze_count = 0, faults = 0;
        uint32_t hits_per_instance[2] = {0, 0};
        for (size_t i = 0; i < random.size(); ++i) {
            const float w = widths[i % 3];
            const RDIFF::Ray_diff r = differential(i);
            RDIFF::Ray_info info;
            info.set(r);
            const bool ours = rays.intersect(r, info, 0.0f, 0.0, RTBVH::FAR_DISTANCE);
            rays.update_statistics();
            seen[i] = Seen{ours, result.dist, ours ? corners_of(*result.tri_rt, result.triangle)
                                                   : std::array<float, 9>{}};
            const RTREG::testing::Embree_hit ref = embree.intersect(random[i], 0.0f, INFINITY);
            bool agree = ours == ref.hit;
            if (agree && ours) {
                ++hits;
                ++hits_per_instance[ref.triangle < sphere.triangle_count() ? 0 : 1];
                agree = std::fabs(result.dist - ref.t) <= 1e-4 * std::max(1.0, ref.t) &&
                        corners_of(*result.tri_rt, result.triangle) == corners_of(placed, ref.triangle);
            }
            if (!agree) {
                bool graze = ref.hit && grazes(placed, ref.triangle, random[i]);
                if (ours) {
                    Plain_mesh one;
                    const auto v = corners_of(*result.tri_rt, result.triangle);
                    one.positions.assign(v.begin(), v.end());
                    one.corners = {0, 1, 2};
                    graze |= grazes(one, 0, random[i]);
                }
                if (graze)
                    ++graze_count;
                else if (++faults <= 5)
                    ADD_FAILURE() << "ray " << i << " width " << w << ": ours " << ours << " t "
                                  << result.dist << ", Embree " << ref.hit << " t " << ref.t;
            }
            rays.clear();
        }
        EXPECT_EQ(faults, 0u);
        EXPECT_GT(hits, 600u) << "the rays must meet the mesh often enough to compare";
        // Both placements are met, the turned and halved one included.
        EXPECT_GT(hits_per_instance[0], 300u);
        EXPECT_GT(hits_per_instance[1], 50u);
        EXPECT_LE(graze_count, 6u);
        EXPECT_EQ(rays.ray_count, random.size());
        EXPECT_GT(rays.total_count, 0u);
        // Both the base path and the envelopes were taken.
        EXPECT_GT(RTREG::mod_rtreg->get_tessellations(0) + RTREG::mod_rtreg->get_tessellations(4),
                  tessellations_before);
        EXPECT_GT(RTREG::mod_rtreg->get_regions(), 0u);

        // A second hierarchy over fresh regions, traced by three threads at once from
        // different starting rays: the regions fill under their locks while others trace, and
        // every thread sees what the single thread saw.
        const DB::Tag again = transaction->store(new RTBVH::Bvh_job(scene), "bvh again");
        DB::Access<RTBVH::Bvh_element> shared(again, transaction);
        ASSERT_TRUE(shared.get_ptr());
        ASSERT_NE(shared.get_ptr(), element.get_ptr());
        std::vector<uint32_t> differing(3, 0);
        std::vector<std::thread> threads;
        for (uint32_t k = 0; k < 3; ++k)
            threads.emplace_back([&, k] {
                RTBVH::Base_region_intersector mine(transaction, shared->get_bvh(), shared->get_regions(),
                                                    shared->get_scene());
                RTREG::Base_region_rt::Rt_result hit;
                mine.result = &hit;
                mine.clear();
                for (size_t n = 0; n < random.size(); ++n) {
                    const size_t i = (n + k * random.size() / 3) % random.size();
                    const RDIFF::Ray_diff r = differential(i);
                    RDIFF::Ray_info info;
                    info.set(r);
                    const bool got = mine.intersect(r, info, 0.0f, 0.0, RTBVH::FAR_DISTANCE);
                    if (got != seen[i].hit ||
                        (got && (hit.dist != seen[i].t || corners_of(*hit.tri_rt, hit.triangle) != seen[i].corners)))
                        ++differing[k];
                    mine.clear();
                }
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(differing, (std::vector<uint32_t>{0, 0, 0}));
    }
    RTREG::Mod_rtreg::exit();
    RTBVH::Mod_rtbvh::exit();
    builders = GAP::Builders();
}

} // namespace
