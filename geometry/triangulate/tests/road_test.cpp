// The road of a polygon object through the approximation module: its leaf gets the
// triangulation job in place of the object, and the first read of that tag runs the job and
// gives the triangulated mesh, which the leaf's dual graph job then reads.
#include "geometry/triangulate/triangulate.h"
#include "geometry/triangulate/triangulate_job.h"

#include "geometry/gap/gap.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "geometry/topology/topology_dual.h"
#include "geometry/triangulate/testing/poly_shapes.h"

#include <gtest/gtest.h>

namespace QV {
namespace TRIANGULATE {
namespace {

TEST(Triangulation_road, polygon_leaf_reads_its_triangulated_mesh)
{
    SYSTEM::Access_module<Triangulate_module> module;
    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder scene;
    const TRIANGULATE_TEST::Polygon2 shape = TRIANGULATE_TEST::holes_grid(2);
    const DB::Tag tag = transaction.store(TRIANGULATE_TEST::make_object(shape).release(), "holey");
    TRAVERSE::Leaf_object& leaf = scene.add_leaf(tag);
    GAP::Gap_module::create_preprocess_jobs(DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(tag), &transaction),
                                            0, &leaf);
    ASSERT_NE(leaf.m_geometry_tag.get_uint(), tag.get_uint());
    EXPECT_TRUE(transaction.get_tag_is_job(leaf.m_geometry_tag));
    EXPECT_EQ(transaction.executed, 0u);
    DB::Access<SCENE::Object_tri> mesh(DB::Typed_tag<SCENE::Object_tri>(leaf.m_geometry_tag), &transaction);
    ASSERT_TRUE(mesh.get_ptr());
    // Outer 5 x 5 less four unit holes.
    double area = 0;
    SCENE::Access_object<SCENE::Object_tri> view(mesh.get_ptr(), &transaction);
    const auto& v = view.get_vectors();
    for (uint32_t t = 0; t < mesh->get_tri_count(); ++t) {
        const auto& a = v[mesh->get_corners()[3 * t]];
        const auto& b = v[mesh->get_corners()[3 * t + 1]];
        const auto& c = v[mesh->get_corners()[3 * t + 2]];
        area += ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2.0;
    }
    EXPECT_NEAR(area, 21.0, 1e-5);
    DB::Access<TOPOLOGY::Dual_tri> dual(DB::Typed_tag<TOPOLOGY::Dual_tri>(leaf.m_dual_graph), &transaction);
    ASSERT_TRUE(dual.get_ptr());
    EXPECT_EQ(dual->m_tri_dual.size(), 4u * mesh->get_tri_count());
}

} // namespace
} // namespace TRIANGULATE
} // namespace QV
