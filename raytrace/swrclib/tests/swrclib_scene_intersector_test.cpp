// The scene intersector over a traversed scene in the database: the intersection context
// builds the top level and the instances (a sphere placed three times, the first movable, the
// third hidden), and the intersector made from it meets the same triangles as Embree, none of
// the hidden placement, and finalises hits to the world-space triangles of the meshes.
#include "raytrace/swrclib/swrclib_intersection_context.h"

#include "raytrace/bsp/bsp_jobs.h"
#include "raytrace/bsp/testing/bsp_fixtures.h"
#include "raytrace/bsp/testing/sphere_world.h"
#include "raytrace/ral/testing/ral_fixtures.h"
#include "raytrace/swrclib/testing/swrclib_fixtures.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/traverse/traverse_access.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace QV;
using namespace QV::BSP::TESTING;
using BSP::Vector3f;
using Loaded_world = BSP::TESTING::Sphere_world;

TEST(Scene_intersector_road, a_traversed_scene_through_its_intersection_context)
{
    GAP::Builders& builders = GAP::get_builders();
    const GAP::Builders saved = builders;
    // This program links no tessellator of triangle meshes; the test stands in for one.
    if (!builders.triq_static)
        builders.triq_static = &mesh_regions;
    {
        std::unique_ptr<SCENE::Object_tri> sphere(make_sphere(16, 24));
        const std::uint32_t triangles = sphere->get_tri_count();
        Loaded_world world(*sphere);
        ASSERT_TRUE(world.started) << world.log.all_text();
        SYSTEM::Access_module<GAP::Gap_module> approximation;
        DB::Transaction* transaction = world.transaction;
        const DB::Tag scene_tag = world.load_and_traverse();
        ASSERT_TRUE(scene_tag.is_valid()) << world.log.all_text();

        SWRCLIB::Intersection_context context;
        context.update(transaction, scene_tag);
        ASSERT_TRUE(context.get_top_level_tag().is_valid());
        ASSERT_TRUE(context.get_instances_tag().is_valid());
        SWRCLIB::Scene_intersector isect(transaction, scene_tag, context);

        // The world triangles of the two visible placements, by leaf.
        BSP::TESTING::Soup soup;
        for (int l = 0; l < 2; ++l) {
            const BSP::Matrix4d to_world = SWRCLIB::TESTING::inverse(world_to_object()[l]);
            for (std::uint32_t t = 0; t < triangles; ++t)
                for (int k = 0; k < 3; ++k) {
                    const SCENE::Vector3& p = sphere->get_vectors()[sphere->get_corners()[3 * t + k]];
                    soup.push_back(BSP::transform_point(to_world, Vector3f{p.x, p.y, p.z}));
                }
        }
        BSP::Bbox3f bounds = BSP::empty_box();
        for (const Vector3f& p : soup)
            bounds.insert(p);
        BSP::TESTING::Embree_reference embree(soup);
        std::mt19937 rng(5);
        const std::vector<SWRCLIB::Ray_data> rays = BSP::TESTING::random_rays(rng, soup, bounds, 3000);
        unsigned agree = 0, grazes = 0;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            RDIFF::Ray_diff ray;
            ray.origin = rays[i].ray.origin;
            ray.direction = rays[i].ray.direction;
            SWRCLIB::Intersection_state state;
            isect.intersect(state, ray, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
            float et = 0;
            unsigned prim = 0;
            const bool eh = embree.intersect(rays[i], &et, &prim);
            EXPECT_FALSE(state.has_hit() && state.hit.leaf_index == 2) << "ray " << i << " met the hidden placement";
            if (state.has_hit() && eh && state.hit.leaf_index == prim / triangles &&
                std::fabs(state.hit.distance - et) <= 1e-4 * std::max(1.0, double(et))) {
                ++agree;
                state.finalize();
                // The finalised corners are the mesh's, placed in the world, in some region.
                const Vector3f* want = &soup[3 * prim];
                bool same = true;
                for (int k = 0; k < 3; ++k)
                    for (int j = 0; j < 3; ++j)
                        same = same && std::fabs(state.vertex_positions[k][j] - want[k][j]) <= 1e-4f;
                EXPECT_TRUE(same) << "ray " << i;
                EXPECT_EQ(state.material.object.m_index, std::uint32_t(state.hit.leaf_index));
                continue;
            }
            if (!state.has_hit() && !eh)
                continue;
            if (eh && BSP::TESTING::grazes(rays[i], &soup[3 * prim], 1e-4))
                ++grazes;
            else if (state.has_hit() && eh && std::fabs(state.hit.distance - et) <= 1e-4 * std::max(1.0, double(et)))
                ++grazes;
            else
                ADD_FAILURE() << "ray " << i << ": ours " << state.hit_kind << " leaf " << state.hit.leaf_index
                              << " at " << state.hit.distance << ", Embree " << eh << " at " << et;
        }
        EXPECT_GT(agree, 800u);
        EXPECT_LE(grazes, 30u);

        // Re-targeted to an empty context, it meets nothing.
        isect.set(transaction, scene_tag, SWRCLIB::Intersection_context());
        RDIFF::Ray_diff ray;
        ray.origin = rays[0].ray.origin;
        ray.direction = rays[0].ray.direction;
        SWRCLIB::Intersection_state state;
        isect.intersect(state, ray, 0xFFFFFFFFu, 0.0f, 0.0, 1e30, false, nullptr);
        EXPECT_FALSE(state.has_hit());
    }
    builders = saved;
}

} // namespace
