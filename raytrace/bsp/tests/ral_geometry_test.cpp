// The BSP's reading of a scene through the ray-tracing scene view, over traversed scenes built
// leaf by leaf: assembly numbering, triangles and their bounds checks, inherited flags of
// objects and placed sub-assemblies, geometry versions, and a tree over a sub-assembly whose
// disabled objects are never hit.
#include "raytrace/bsp/ral_geometry.h"
#include "raytrace/bsp/tri_run_cache.h"
#include "raytrace/bsp/testing/bsp_fixtures.h"
#include "raytrace/ral/testing/ral_fixtures.h"

#include "geometry/gap/testing/gap_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace QV {
namespace BSP {
namespace {

using RAL::TESTING::Scene_fixture;
using RAL::TESTING::make_grid;
using RAL::TESTING::set_flag;
using RAL::TESTING::store_regions;

// Top level: one visible grid. Slot 0: an empty sub-assembly. Slot 1: two grids, the second
// disabled by its leaf. Slot 2: a disabled sub-assembly with one grid.
struct Three_levels {
    GAP::TESTING::Job_transaction transaction;
    RAL::Scene_params params;

    Three_levels()
    {
        Scene_fixture f;
        f.flag_values = RAL::FLAG_VISIBLE;
        f.add_object().m_static_region_list = store_regions(&transaction, {make_grid(2)}, false);
        f.objects.back().m_obj2world = RAL::TESTING::translation(0, 0, 5);
        f.add_assembly();
        RAL::TESTING::Sub_assembly& one = f.add_assembly();
        for (int i = 0; i < 2; ++i) {
            one.objects.emplace_back();
            one.objects.back().m_static_region_list =
                store_regions(&transaction, {make_grid(1, float(3 * i)), make_grid(2, float(3 * i), 2)}, true);
        }
        set_flag(one.objects.back(), RAL::FLAG_DISABLE, true);
        RAL::TESTING::Sub_assembly& two = f.add_assembly();
        set_flag(two.leaf, RAL::FLAG_DISABLE, true);
        two.objects.emplace_back();
        two.objects.back().m_static_region_list = store_regions(&transaction, {make_grid(1)}, false);
        params.scene = f.store(&transaction);
    }
};

TEST(Ral_geometry, reads_objects_regions_and_triangles_by_assembly_number)
{
    Three_levels s;
    Ral_geometry g(&s.transaction, s.params);
    EXPECT_EQ(g.object_count(NO_INDEX), 1u);
    EXPECT_EQ(g.object_count(~0ull), 1u);
    EXPECT_EQ(g.object_count(0), 0u);
    EXPECT_EQ(g.object_count(1), 2u);
    EXPECT_EQ(g.object_count(2), 1u);
    EXPECT_EQ(g.object_count(7), 0u);
    EXPECT_EQ(g.region_count(NO_INDEX, 0), 1u);
    EXPECT_EQ(g.region_count(0, 0), 0u);
    EXPECT_EQ(g.region_count(1, 1), 2u);
    EXPECT_EQ(g.region_count(1, 5), 0u);
    EXPECT_EQ(g.triangle_count(1, 1, 1), 8u);
    EXPECT_EQ(g.get_region_triangle_estimate(1, 1, 0), 2u);
    Vector3f v[3];
    ASSERT_TRUE(g.get_triangle(1, 1, 1, 0, v));
    EXPECT_FLOAT_EQ(v[0].x, 3.0f);
    EXPECT_FLOAT_EQ(v[0].y, 2.0f);
    // Nothing past the ends, and zero vertices for it.
    const std::uint64_t past[][3] = {{1, 1, 2}, {1, 9, 0}, {9, 0, 0}};
    for (const auto& p : past) {
        EXPECT_FALSE(g.get_triangle(p[0], p[1], p[2], 0, v));
        EXPECT_EQ(v[0].x, 0.0f);
    }
    EXPECT_FALSE(g.get_triangle(1, 1, 1, 8, v));
    Matrix4d m;
    ASSERT_TRUE(g.get_object_to_world(NO_INDEX, 0, &m));
    EXPECT_EQ(m(3, 2), 5.0);
    const Bbox3f box = g.get_region_bbox(1, 1, 1);
    EXPECT_FLOAT_EQ(box.min[0], 3.0f);
    EXPECT_FLOAT_EQ(box.max[1], 4.0f);
}

TEST(Ral_geometry, flags_carry_what_leaves_inherit_and_disable_from_anywhere)
{
    Three_levels s;
    Ral_geometry g(&s.transaction, s.params);
    struct Case {
        std::uint32_t assembly, leaf;
        bool disabled;
    } const cases[] = {{0xFFFFFFFFu, 0, false}, {1, 0, false}, {1, 1, true}, {2, 0, true},
                       {0xFFFFFFFFu, 4, true}, {9, 0, true}};
    for (const Case& c : cases) {
        // Disabled leaves answer with no bits, so that no ray mask meets them.
        const std::uint32_t flags = g.get_object_flags(c.assembly, c.leaf);
        EXPECT_EQ(flags == 0, c.disabled) << c.assembly << " " << c.leaf;
        EXPECT_EQ((flags & RAL::FLAG_VISIBLE) != 0, !c.disabled) << c.assembly << " " << c.leaf;
    }
    Bsp_instance placed;
    placed.subassembly_index = 1;
    EXPECT_EQ(g.get_instance_flags(placed) & 3u, 2u);
    placed.subassembly_index = 2;
    EXPECT_EQ(g.get_instance_flags(placed) & 1u, 1u);
    placed.subassembly_index = 40;
    EXPECT_EQ(g.get_instance_flags(placed) & 1u, 1u);
}

TEST(Ral_geometry, geometry_versions_follow_the_regions_and_placement)
{
    Three_levels s;
    Ral_geometry g(&s.transaction, s.params);
    const std::uint64_t a = g.get_geometry_version(1, 0), b = g.get_geometry_version(1, 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(g.get_geometry_version(1, 0), a);
    EXPECT_EQ(g.get_geometry_version(1, 9), 0u);
    Ral_geometry again(&s.transaction, s.params);
    EXPECT_EQ(again.get_geometry_version(1, 0), a);
}

TEST(Ral_geometry, scenes_never_traversed_share_no_caches)
{
    // Stored alike in databases of their own, two scenes have the same tag and all-ones
    // versions: their vertices must not be taken for each other's.
    Three_levels s, t;
    Ral_geometry a(&s.transaction, s.params), b(&t.transaction, t.params);
    Cache_set_state x, y;
    EXPECT_FALSE(a.get_cache_set_state(&x));
    EXPECT_FALSE(b.get_cache_set_state(&y));
}

TEST(Ral_geometry, a_tree_over_a_sub_assembly_never_hits_its_disabled_object)
{
    Three_levels s;
    Ral_geometry g(&s.transaction, s.params);
    Bbox3f bounds = empty_box();
    bounds.insert(Vector3f{-1, -1, -1});
    bounds.insert(Vector3f{8, 8, 1});
    Triangle_bsp::Arguments args = TESTING::whole_arguments(bounds, false, 1);
    args.assembly = 1;
    Triangle_bsp tree(g, args, {Region(0), Region(1)});
    Bsp_intersector rays(&g);
    rays.get_flags_checker().ray_mask = 0xFFFFFFFFu;
    rays.get_flags_checker().subassembly_index = 1;
    // Straight down through a cell of each region of both objects, off the cells' diagonals.
    struct Case {
        float x, y;
        bool hit;
    } const cases[] = {{0.25f, 0.25f, true}, {1.25f, 3.25f, true}, {3.25f, 0.25f, false}, {4.25f, 3.25f, false}};
    for (const Case& c : cases) {
        SWRCLIB::Ray_data ray;
        ray.set(Vector3f{c.x, c.y, 1.0f}, Vector3f{0, 0, -1});
        Bsp_hit hit;
        rays.intersect(tree, ray, false, &hit);
        EXPECT_EQ(hit.kind != 0, c.hit) << c.x << " " << c.y;
        if (hit.kind) {
            EXPECT_EQ(hit.leaf_index, 0u);
        }
        Bsp_hit any;
        rays.intersect(tree, ray, true, &any);
        EXPECT_EQ(any.kind != 0, c.hit) << c.x << " " << c.y;
    }
}

// A unit grid placed at z = 5 whose motion sample moves it by 2 along x: at time t it covers
// x in [2 t, 1 + 2 t].
TEST(Ral_geometry, moving_meshes_are_read_at_their_motion_samples_and_hit_at_the_ray_time)
{
    GAP::TESTING::Job_transaction transaction;
    RAL::Scene_params params;
    {
        Scene_fixture f;
        f.flag_values = RAL::FLAG_VISIBLE;
        SCENE::Object_tri* mesh = make_grid(1);
        const std::uint32_t n = mesh->get_vector_count();
        ATTR::Attribute_ptr motion(new SCENE::Attribute_object(
            SCENE::ATTR_OBJ_MOTION, ATTR::TYPE_VECTOR3, 1, n, SCENE::OBJ_PER_VECTOR));
        for (std::uint32_t v = 0; v < n; ++v) {
            const SCENE::Vector3& p = mesh->get_vectors()[v];
            const float moved[3] = {p[0] + 2.0f, p[1], p[2]};
            std::memcpy(motion->set_values(v), moved, 12);
        }
        mesh->get_attributes().attach(motion);
        f.add_object().m_static_region_list = store_regions(&transaction, {mesh}, false);
        f.objects.back().m_obj2world = RAL::TESTING::translation(0, 0, 5);
        // The traversal's motion bounds of the leaf: what marks the object as moving.
        f.objects.back().m_bbox_m = SCENE::Bbox::zero();
        f.objects.back().m_bbox_m.max = SCENE::make_vector3(2, 0, 0);
        f.add_object().m_static_region_list = store_regions(&transaction, {make_grid(1, 5)}, false);
        params.scene = f.store(&transaction);
    }
    Ral_geometry g(&transaction, params);
    EXPECT_TRUE(g.is_object_moving(NO_INDEX, 0));
    EXPECT_FALSE(g.is_object_moving(NO_INDEX, 1));
    EXPECT_EQ(g.get_motion_steps(NO_INDEX, 0), 1u);
    EXPECT_EQ(g.get_motion_steps(NO_INDEX, 3), 0u);
    Vector3f at0[3], at1[3], past[3];
    ASSERT_TRUE(g.get_triangle(NO_INDEX, 0, 0, 1, at0));
    ASSERT_TRUE(g.get_triangle_at_step(NO_INDEX, 0, 0, 1, 1, at1));
    ASSERT_TRUE(g.get_triangle_at_step(NO_INDEX, 0, 0, 1, 2, past));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(at1[k].x, at0[k].x + 2.0f);
        EXPECT_EQ(at1[k].y, at0[k].y);
        EXPECT_EQ(past[k].x, at0[k].x);
    }
    Bbox3f cell = empty_box();
    cell.insert(Vector3f{-1, -1, 4});
    cell.insert(Vector3f{4, 2, 6});
    // One tree over the moving object (plain, folded), and a master BSP over both objects
    // that finds the moving one by its leaf.
    for (int road = 0; road < 3; ++road) {
        Triangle_bsp::Arguments args = TESTING::whole_arguments(cell, road == 1, 0);
        args.motion = true;
        args.time_begin = 0.0f;
        args.time_end = 1.0f;
        Triangle_bsp tree(g, args, {Region(0)});
        TESTING::Immediate_jobs jobs(g);
        Master_bsp::Arguments ma;
        ma.name = "Master.TopLevel";
        ma.motion = true;
        ma.scene_params = params;
        ma.scene_params.shutter_close = 1.0f;
        const Master_bsp master(g, ma, std::vector<std::uint64_t>(), &jobs);
        Bsp_intersector rays(&g);
        rays.get_flags_checker().ray_mask = 0xFFFFFFFFu;
        rays.set_triangle_bsp_source(&jobs);
        struct Case {
            float x, time;
            bool hit;
        } const cases[] = {{0.5f, 0.0f, true},  {0.5f, 0.25f, true}, {0.5f, 0.26f, false},
                           {2.5f, 0.74f, false}, {2.5f, 0.75f, true}, {2.5f, 1.0f, true},
                           {1.5f, 0.5f, true}};
        for (const Case& c : cases) {
            SWRCLIB::Ray_data ray;
            ray.set(Vector3f{c.x, 0.25f, 10.0f}, Vector3f{0, 0, -1});
            ray.time = c.time;
            Bsp_hit hit;
            if (road == 2)
                rays.intersect(&master, ray, false, &hit);
            else
                rays.intersect(tree, ray, false, &hit);
            EXPECT_EQ(hit.kind != 0, c.hit) << c.x << " at " << c.time << " road " << road;
            if (hit.kind != 0) {
                EXPECT_EQ(hit.kind, 2);
                EXPECT_NEAR(hit.distance, 5.0, 1e-6);
            }
        }
    }
}

} // namespace
} // namespace BSP
} // namespace QV
