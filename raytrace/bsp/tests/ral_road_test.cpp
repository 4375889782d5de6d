// The road of a traversed scene into the BSP structures through the ray-tracing scene view: a
// running data module loads a sphere mesh under three placements (one hidden by its own flag)
// through the assembly module's importer callback, the traversal gives each leaf its static
// region list job from the running approximation module, and jobs stored in the database build
// over the regions' meshes as the installed scene view reads them: one '*TSP' tree, the
// top-level '*MSP' "Master.TopLevel" with its cell trees, and a '*MVH' "Master.Instances" over
// the instance array the instance manager makes (the first placement is movable, so the
// traversal makes it a movable group, whose master BSP of its own builds it in the group's
// space; the top level keeps the other two). Rays through the one tree, and through the top
// level and the group's instance together, agree with Embree on the same world-space
// triangles, and none meets the hidden placement.
#include "raytrace/bsp/bsp_instances.h"
#include "raytrace/bsp/bsp_jobs.h"
#include "raytrace/bsp/master_bvh.h"
#include "raytrace/bsp/ral_geometry.h"
#include "raytrace/bsp/testing/bsp_fixtures.h"
#include "raytrace/bsp/testing/sphere_world.h"
#include "raytrace/ral/testing/ral_fixtures.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_scene_element.h"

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

const std::uint32_t PER_REGION = SPHERE_REGION;

bool near_corner(const float* hit, const Vector3f* t)
{
    for (int j = 0; j < 3; ++j)
        if (std::fabs(hit[j] - t[0][j]) > 1e-5f || std::fabs(hit[3 + j] - (t[1][j] - t[0][j])) > 1e-5f ||
            std::fabs(hit[6 + j] - (t[2][j] - t[0][j])) > 1e-5f)
            return false;
    return true;
}

TEST(Ral_road, a_traversed_scene_builds_a_tree_whose_hits_agree_with_embree)
{
    GAP::Builders& builders = GAP::get_builders();
    const GAP::Builders saved = builders;
    // This program links no tessellator of triangle meshes; the test stands in for one.
    if (!builders.triq_static)
        builders.triq_static = &mesh_regions;
    {
        std::unique_ptr<SCENE::Object_tri> sphere(make_sphere(24, 40));
        const std::uint32_t triangles = sphere->get_tri_count();
        Loaded_world world(*sphere);
        ASSERT_TRUE(world.started) << world.log.all_text();
        SYSTEM::Access_module<GAP::Gap_module> approximation;
        ASSERT_NE(approximation.get(), nullptr);
        DB::Transaction* transaction = world.transaction;
        const DB::Tag scene_tag = world.load_and_traverse();
        ASSERT_TRUE(scene_tag.is_valid()) << world.log.all_text();

        RAL::Scene_params params;
        params.scene = scene_tag;
        std::unique_ptr<BSP::Bsp_geometry> opened = BSP::open_bsp_geometry(transaction, params);
        auto* geometry = dynamic_cast<BSP::Ral_geometry*>(opened.get());
        ASSERT_NE(geometry, nullptr) << "the BSP module installs the scene view";
        ASSERT_EQ(geometry->object_count(BSP::NO_INDEX), 3u);
        EXPECT_NE(geometry->get_object_flags(0xFFFFFFFFu, 0) & RAL::FLAG_VISIBLE, 0u);
        EXPECT_EQ(geometry->get_object_flags(0xFFFFFFFFu, 2) & RAL::FLAG_VISIBLE, 0u);

        // Each leaf's regions are read by tag, and together they are its whole mesh.
        const std::uint64_t per_leaf = (triangles + PER_REGION - 1) / PER_REGION;
        BSP::TESTING::Soup world_soup, hidden_soup;
        std::vector<BSP::Region> regions;
        for (std::uint64_t o = 0; o < 3; ++o) {
            ASSERT_EQ(geometry->region_count(BSP::NO_INDEX, o), per_leaf);
            BSP::Matrix4d m;
            ASSERT_TRUE(geometry->get_object_to_world(BSP::NO_INDEX, o, &m));
            std::uint64_t sum = 0;
            for (std::uint64_t r = 0; r < per_leaf; ++r) {
                sum += geometry->triangle_count(BSP::NO_INDEX, o, r);
                EXPECT_EQ(geometry->get_region_triangle_estimate(BSP::NO_INDEX, o, r), geometry->triangle_count(BSP::NO_INDEX, o, r));
            }
            EXPECT_EQ(sum, triangles);
            // The reference: the sphere placed by the inverse of the instance's matrix,
            // computed here on its own.
            for (std::uint32_t t = 0; t < triangles; ++t)
                for (int k = 0; k < 3; ++k) {
                    const SCENE::Vector3& p = sphere->get_vectors()[sphere->get_corners()[3 * t + k]];
                    (o < 2 ? world_soup : hidden_soup)
                        .push_back(BSP::transform_point(m, Vector3f{p.x, p.y, p.z}));
                }
            regions.push_back(BSP::Region(o));
        }
        {
            RAL::Scene scene(transaction, params);
            RAL::Object first(&scene, std::uint64_t(0));
            RAL::Region region(&scene, &first, 0);
            ASSERT_NE(region.access_region(), nullptr);
            DB::Access<SCENE::Object_tri> mesh(DB::Typed_tag<SCENE::Object_tri>(region.access_region()->tess_job_tag),
                                               transaction);
            ASSERT_TRUE(mesh.get_ptr());
            EXPECT_EQ(mesh->get_tri_count(), PER_REGION);
            EXPECT_EQ(mesh.get_ptr(), region.access_tess().get_ptr());
        }

        BSP::Bbox3f bounds = BSP::empty_box();
        for (const Vector3f& p : world_soup)
            bounds.insert(p);
        for (const Vector3f& p : hidden_soup)
            bounds.insert(p);
        BSP::Triangle_bsp::Arguments arguments = BSP::TESTING::whole_arguments(bounds, false, 0);
        arguments.scene_params = params;
        const DB::Tag job = transaction->store(new BSP::Triangle_bsp_job(arguments, regions), "tsp");
        DB::Access<BSP::Triangle_bsp_element> element(DB::Typed_tag<BSP::Triangle_bsp_element>(job),
                                                      transaction);
        ASSERT_TRUE(element.get_ptr());
        const BSP::Triangle_bsp& tree = element->get_tree();

        BSP::TESTING::Embree_reference embree(world_soup);
        BSP::TESTING::Embree_reference hidden(hidden_soup);
        // Cell trees and master BSPs are read from the database by the tags their jobs stored.
        BSP::TESTING::Stored_structures stored(transaction);
        // The instance manager places the movable first placement, which the traversal made a
        // movable group, through a master BSP of the group's own; the two static placements of
        // the same geometry are too small to be worth one and stay in the top level.
        BSP::Bsp_instance_manager manager;
        BSP::Master_bsp::Arguments template_arguments;
        template_arguments.scene_params = params;
        manager.set_bsp_args(template_arguments);
        manager.update(transaction);
        manager.update(transaction);
        const DB::Tag array_tag = manager.get_bsp_instance_array();
        ASSERT_TRUE(array_tag.is_valid());
        {
            DB::Access<BSP::Bsp_instance_array_element> array(array_tag, transaction);
            ASSERT_TRUE(array.get_ptr());
            EXPECT_EQ(array->job_count, 1u) << "one job for the group, and none on the second update";
            ASSERT_EQ(array->get_bsp_instances().size(), 1u);
            const BSP::Bsp_instance& instance = array->get_bsp_instances()[0];
            EXPECT_TRUE(instance.is_group());
            EXPECT_EQ(instance.leaf_index, BSP::NO_INDEX);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(instance.world_to_instance(r, c), world_to_object()[0](r, c));
            // The group's box keeps its margin around every triangle of the placement.
            for (std::size_t k = 0; k < 3 * triangles; ++k)
                for (int a = 0; a < 3; ++a) {
                    EXPECT_LT(instance.bbox.min[a], world_soup[k][a]);
                    EXPECT_GT(instance.bbox.max[a], world_soup[k][a]);
                }
        }
        BSP::Master_bsp::Arguments top;
        top.name = "Master.TopLevel";
        top.category = 0;
        top.scene_params = params;
        const DB::Tag master_job =
            transaction->store(new BSP::Master_bsp_job(top, array_tag, {}), "Master.TopLevel");
        DB::Access<BSP::Master_bsp_element> master(DB::Typed_tag<BSP::Master_bsp_element>(master_job),
                                                   transaction);
        ASSERT_TRUE(master.get_ptr());
        ASSERT_FALSE(master->get_tree().get_leaves().empty());
        for (const BSP::Master_leaf_content& cell : master->get_tree().get_leaves())
            for (const BSP::Region& region : cell.regions)
                EXPECT_NE(region.object_index, 0u) << "the group's object is left out of the top level";
        const DB::Tag bvh_job =
            transaction->store(new BSP::Master_bvh_job("Master.Instances", params, array_tag), "Master.Instances");
        DB::Access<BSP::Master_bvh_element> bvh(DB::Typed_tag<BSP::Master_bvh_element>(bvh_job), transaction);
        ASSERT_TRUE(bvh.get_ptr());
        ASSERT_EQ(bvh->get_bvh().get_instances().size(), 1u);

        std::mt19937 rng(41);
        std::vector<SWRCLIB::Ray_data> random = BSP::TESTING::random_rays(rng, world_soup, bounds, 20000);
        const std::vector<SWRCLIB::Ray_data> at_hidden = BSP::TESTING::random_rays(rng, hidden_soup, bounds, 4000);
        random.insert(random.end(), at_hidden.begin(), at_hidden.end());
        for (int through_master = 0; through_master < 2; ++through_master) {
            SCOPED_TRACE(through_master ? "through the top level and the group's instance" : "through the one tree");
            BSP::Bsp_intersector rays(geometry);
            rays.get_flags_checker().ray_mask = 0xFFFFFFFFu;
            rays.set_triangle_bsp_source(&stored);
            BSP::Master_bvh_intersector instances(geometry, &stored, &stored);
            instances.get_bsp_intersector().get_flags_checker().ray_mask = 0xFFFFFFFFu;
            // The renderer's walk: the top level and the instances, the nearer hit kept.
            auto trace = [&](const SWRCLIB::Ray_data& ray, bool any, BSP::Bsp_hit* hit) {
                if (!through_master) {
                    rays.intersect(tree, ray, any, hit);
                    return;
                }
                rays.intersect(&master->get_tree(), ray, any, hit);
                BSP::Bsp_hit placed;
                instances.intersect(&bvh->get_bvh(), ray, any, &placed);
                if (placed.kind != 0 && (hit->kind == 0 || placed.distance < hit->distance))
                    *hit = placed;
            };
            std::uint32_t hits = 0, grazes = 0, hits_per_leaf[2] = {0, 0}, through_hidden = 0;
            for (std::size_t i = 0; i < random.size(); ++i) {
                const SWRCLIB::Ray_data& ray = random[i];
                BSP::Bsp_hit hit;
                trace(ray, false, &hit);
                float et = 0;
                unsigned prim = 0;
                const bool eh = embree.intersect(ray, &et, &prim);
                float ht = 0;
                unsigned hp = 0;
                if (hidden.intersect(ray, &ht, &hp) && (!eh || ht < et))
                    ++through_hidden;
                const bool oh = hit.kind != 0;
                // A hit is named by its triangle: one of the group's instance comes back in the
                // group's space, so its corners are not the world's.
                const std::uint64_t ours =
                    oh ? hit.leaf_index * triangles + hit.region_index * PER_REGION + hit.triangle_index : 0;
                if (oh && eh && ours == prim && (through_master || near_corner(hit.triangle, &world_soup[3 * prim])) &&
                    std::fabs(hit.distance - et) <= 1e-4 * std::max(1.0, double(et))) {
                    ++hits;
                    ++hits_per_leaf[hit.leaf_index & 1];
                } else if (oh && hit.leaf_index == 2) {
                    ADD_FAILURE() << "ray " << i << " hit the hidden placement";
                } else if (oh != eh || oh) {
                    // Only an edge or vertex graze of the triangle either one found may differ.
                    const bool graze = (eh && BSP::TESTING::grazes(ray, &world_soup[3 * prim], 1e-4)) ||
                                       (oh && ours < 2 * std::uint64_t(triangles) &&
                                        BSP::TESTING::grazes(ray, &world_soup[3 * ours], 1e-4));
                    if (graze)
                        ++grazes;
                    else
                        ADD_FAILURE() << "ray " << i << ": ours " << oh << " " << ours << " at " << hit.distance
                                      << ", Embree " << eh << " " << prim << " at " << et;
                }
                BSP::Bsp_hit any;
                trace(ray, true, &any);
                if ((any.kind != 0) != embree.occluded(ray))
                    ++grazes;
            }
            EXPECT_GT(hits, 2000u) << "the rays must meet both spheres often enough to compare";
            EXPECT_GT(hits_per_leaf[0], 500u);
            EXPECT_GT(hits_per_leaf[1], 100u);
            EXPECT_LE(grazes, 40u);
            // The hidden placement is in the tree and in the way of many rays, and none hit it.
            EXPECT_GT(through_hidden, 1000u);
        }
    }
    builders = saved;
}

} // namespace
