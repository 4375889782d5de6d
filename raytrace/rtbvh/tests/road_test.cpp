// The road of a mesh to ray hits through the region hierarchy, on the database and scheduler
// the renderer uses: two placed leaves of one sphere mesh get their dynamic region lists from
// the approximation module's list jobs, the region-hierarchy job is read by its tag and runs
// in the scheduler, and rays walk its hierarchy into the regions, which tessellate as their
// footprints need. Every hit is checked against Embree on the same world-space triangles.
#include "raytrace/rtbvh/rtbvh.h"
#include "raytrace/rtreg/rtreg.h"
#include "raytrace/rtreg/testing/rt_fixtures.h"
#include "raytrace/rtreg/testing/rt_region_fixtures.h"

#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "sched/jobs/sched_impl.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>

namespace {

using namespace QV;
using RTREG::testing::Plain_mesh;

struct Database_with_scheduler {
    Database_with_scheduler()
        : manager(SERIAL::Deserialization_manager::create()),
          db(new DBTX::Database_impl(manager, 4, false)),
          scheduler(new SCHED::Sched_impl(nullptr, nullptr, db, nullptr, "/sched/", nullptr, 2, 2))
    {
        SCENE::TESTING::register_all(manager);
        TRAVERSE::register_traversal_classes(manager);
        GAP::Gap_module::register_classes(manager);
        RTREG::testing::register_mesh_region(manager);
        manager->register_class(RTBVH::Bvh_element::CLASS_ID, &RTBVH::Bvh_element::factory);
        manager->register_class(RTBVH::Bvh_job::CLASS_ID, &RTBVH::Bvh_job::factory);
        db->set_job_scheduler(scheduler.get());
        transaction = db->get_global_scope()->start_transaction();
    }
    ~Database_with_scheduler()
    {
        transaction->commit();
        transaction->unpin();
        db->set_job_scheduler(nullptr);
        scheduler->shutdown();
        db->close();
        SERIAL::Deserialization_manager::release(manager);
    }
    SERIAL::Deserialization_manager* manager;
    DBTX::Database_impl* db;
    std::unique_ptr<SCHED::Sched_impl> scheduler;
    DB::Transaction* transaction = nullptr;
};

TRAVERSE::Matrix4d translation(double x, double y, double z)
{
    TRAVERSE::Matrix4d m = TRAVERSE::Matrix4d::identity();
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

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
        Database_with_scheduler world;
        DB::Transaction* transaction = world.transaction;
        const Plain_mesh sphere = RTREG::testing::make_sphere(16, 32);
        const DB::Tag mesh = transaction->store(RTREG::testing::to_object(sphere).release(), "sphere");
        const TRAVERSE::Matrix4d placements[2] = {translation(0.5, -0.25, 2.0), translation(3.0, 0.0, 0.0)};

        // The list jobs read the leaves of a first scene; the second names their lists.
        auto store_scene = [&](const DB::Tag* lists) {
            auto* scene = new TRAVERSE::Scene;
            PAGER::Created_pages pages;
            TRAVERSE::Object_vector::Page::Access_cache cache(transaction);
            for (int l = 0; l < 2; ++l) {
                TRAVERSE::Leaf_object leaf;
                leaf.m_tag = leaf.m_geometry_tag = mesh;
                leaf.m_obj2world = placements[l];
                leaf.set_world2obj(translation(-placements[l](3, 0), -placements[l](3, 1), -placements[l](3, 2)));
                if (lists)
                    leaf.m_dynamic_region_list = lists[l];
                PAGER::push_back(scene->m_objects, pages, transaction, cache, leaf);
            }
            return transaction->store(scene);
        };
        const DB::Tag first = store_scene(nullptr);
        const DB::Tag lists[2] = {GAP::Gap_module::create_dynamic_region_list_job(transaction, first, 0),
                                  GAP::Gap_module::create_dynamic_region_list_job(transaction, first, 1)};
        const DB::Tag scene = store_scene(lists);
        const DB::Tag job = transaction->store(new RTBVH::Bvh_job(scene), "bvh");
        const uint64_t executed = world.scheduler->get_statistics().executed_jobs;

        DB::Access<RTBVH::Bvh_element> element(job, transaction);
        ASSERT_TRUE(element.get_ptr());
        // The hierarchy job and both list jobs ran in the scheduler when the tag was read.
        EXPECT_EQ(world.scheduler->get_statistics().executed_jobs - executed, 3u);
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
            r.dx = r.dy = random[i];
            r.dx.origin.x += w;
            r.dy.origin.y += w;
            return r;
        };
        struct Seen {
            bool hit;
            double t;
            std::array<float, 9> corners;
        };
        std::vector<Seen> seen(random.size());
        uint32_t hits = 0, graze_count = 0, faults = 0;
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
