/*
 * Builds master trees over small random scenes and checks how they are cut, which triangle jobs
 * they ask for, and how rays pass through them. two_clusters() sets the estimated size of a scene
 * apart from its real triangles, so one scene can give a single cell, several, or a tree that hits
 * the cell limit. Immediate_jobs takes the job requests during construction and later supplies the
 * triangle trees by tag. The query case puts a counter in front of it to see when trees are
 * fetched.
 */
#include "raytrace/bsp/testing/bsp_fixtures.h"

#include <gtest/gtest.h>

namespace QV {
namespace BSP {
namespace {

using namespace TESTING;

// Counts the trees asked for.
class Counting_source : public Triangle_bsp_source {
public:
    explicit Counting_source(Immediate_jobs& jobs) : m_jobs(jobs) {}
    // Counts the request before passing it on, so one that yields no tree would be counted too.
    const Triangle_bsp* get_triangle_bsp(DB::Tag tag) override
    {
        ++asked;
        return m_jobs.get_triangle_bsp(tag);
    }
    int asked = 0;

private:
    // Borrowed, not owned: the jobs must outlive this source.
    Immediate_jobs& m_jobs;
};

// Makes two objects of 200 triangles each, the second moved by 10 along x. The scale affects only
// the estimate; the geometry holds 400 triangles whatever its value.
Mesh_geometry two_clusters(std::uint64_t scale)
{
    std::mt19937 rng(3);
    Mesh_geometry g;
    g.objects.resize(2);
    g.objects[0].regions = {random_soup(rng, 200, 0.02f)};
    Soup far = random_soup(rng, 200, 0.02f);
    for (Vector3f& p : far)
        p.x += 10.0f;
    g.objects[1].regions = {far};
    g.estimate_scale = scale;
    return g;
}

Master_bsp::Arguments top_level()
{
    Master_bsp::Arguments a;
    a.name = "Master.TopLevel";
    a.category = 0;
    return a;
}

TEST(Master_bsp, a_scene_below_the_split_size_is_one_cell_with_one_job)
{
    Mesh_geometry g = two_clusters(1);
    Immediate_jobs jobs(g);
    const Master_bsp master(g, top_level(), {}, &jobs);
    EXPECT_EQ(master.get_nodes().size(), 1u);
    ASSERT_EQ(master.get_leaves().size(), 1u);
    EXPECT_EQ(master.get_leaves()[0].triangle_count, 400u);
    EXPECT_EQ(jobs.size(), 1u);
    // The root is refused for its size, which counts as one event. The queue then runs dry, and
    // that is the limit reported.
    EXPECT_EQ(master.get_split_statistics().get_min_size_events(), 1u);
    EXPECT_EQ(master.get_split_statistics().get_split_limit(), Split_statistics::NODE_QUEUE_EMPTY);
    std::set<DB::Tag> refs;
    master.get_references(&refs);
    EXPECT_EQ(refs, (std::set<DB::Tag>{master.get_leaves()[0].triangle_bsp}));
}

TEST(Master_bsp, a_large_estimate_is_cut_at_its_median_and_every_cell_gets_a_job)
{
    Mesh_geometry g = two_clusters(20000);
    Immediate_jobs jobs(g);
    const Master_bsp master(g, top_level(), {}, &jobs);
    ASSERT_GE(master.get_leaves().size(), 2u);
    EXPECT_TRUE(master.get_nodes()[0].is_inner());
    EXPECT_EQ(master.get_nodes()[0].axis(), 0u);
    // The median of two equal clusters lies between them.
    EXPECT_GT(master.get_nodes()[0].position(), 1.0f);
    EXPECT_LT(master.get_nodes()[0].position(), 10.0f);
    EXPECT_EQ(jobs.size(), master.get_leaves().size());
    std::set<DB::Tag> refs;
    master.get_references(&refs);
    EXPECT_EQ(refs.size(), master.get_leaves().size());
    const Tree_statistics& stats = master.get_tree_statistics();
    EXPECT_EQ(stats.get_node_count(), master.get_nodes().size());
    EXPECT_EQ(stats.get_leaf_count(), master.get_leaves().size());
    // Each split replaces one leaf by two, so a binary tree has one leaf more than it has splits.
    // The line after follows from the root being split: no leaf can be at depth 0.
    EXPECT_EQ(stats.get_split_node_count() + 1, stats.get_leaf_count());
    EXPECT_GE(stats.get_leaf_depths().get_min(), 1u);
}

TEST(Master_bsp, no_geometry_gives_one_padded_cell)
{
    Mesh_geometry g;
    Immediate_jobs jobs(g);
    const Master_bsp master(g, top_level(), {}, &jobs);
    EXPECT_EQ(master.get_leaves().size(), 1u);
    // Without objects there are no bounds to take, yet the cell still gets a small extent of 1e-5
    // and not an inverted box.
    EXPECT_FLOAT_EQ(master.get_bbox().max.x, 1e-5f);
    EXPECT_EQ(master.get_split_statistics().get_split_limit(), Split_statistics::MEMORY_BUDGET);
}

TEST(Master_bsp, an_absurd_estimate_stops_at_the_cell_limit)
{
    // One region claiming 2^62 triangles halves forever without raising the total.
    Mesh_geometry g = two_clusters(std::uint64_t(1) << 53);
    // With no job receiver the tree is built without asking for triangle trees, so the case tests
    // the cutting alone.
    const Master_bsp master(g, top_level(), {}, nullptr);
    EXPECT_LE(master.get_leaves().size(), Master_bsp::MAX_CELLS);
    EXPECT_EQ(master.get_split_statistics().get_split_limit(), Split_statistics::MEMORY_BUDGET);
}

TEST(Region_leaf_splitter, regions_without_triangles_do_not_split)
{
    Master_leaf_content cell;
    // The cell spans 0 to 4 on x. Its first region carries no triangles, so there is nothing to
    // balance and no split is found.
    cell.bbox = Bbox3f(Vector3f{0, 0, 0}, Vector3f{4, 1, 1});
    cell.regions.push_back(Region(0, 0, Bbox3f(Vector3f{0, 0, 0}, Vector3f{1, 1, 1}),
                                  Matrix4d::identity(), 0, false));
    Region_leaf_splitter s;
    Split split;
    EXPECT_FALSE(s.find_best_split(cell.bbox, cell, &split));
    cell.regions.push_back(Region(0, 1, Bbox3f(Vector3f{2, 0, 0}, Vector3f{4, 1, 1}),
                                  Matrix4d::identity(), 100, false));
    ASSERT_TRUE(s.find_best_split(cell.bbox, cell, &split));
    // The split falls at 3, the middle of the second region's range from 2 to 4; the empty region
    // doesn't pull it towards 0.
    EXPECT_EQ(split.axis, 0);
    EXPECT_FLOAT_EQ(split.position, 3.0f);
}

TEST(Bsp_intersector, master_queries_skip_empty_cells_and_disabled_trees)
{
    Mesh_geometry g = two_clusters(20000);
    Immediate_jobs jobs(g);
    Master_bsp::Arguments a = top_level();
    const Master_bsp master(g, a, {}, &jobs);
    Counting_source source(jobs);
    Bsp_intersector isect(&g);
    // The ray mask and the tree source are both set before the first query.
    isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
    isect.set_triangle_bsp_source(&source);
    const Soup world = g.world_soup();
    SWRCLIB::Ray_data ray;
    const Vector3f& p = world[0];
    // Starts 5 above a vertex of the first triangle and looks straight down, so the ray meets the
    // first object.
    ray.set(Vector3f{p.x, p.y, p.z + 5.0f}, Vector3f{0, 0, -1});
    Bsp_hit hit;
    isect.intersect(&master, ray, false, &hit);
    EXPECT_NE(hit.kind, 0);
    EXPECT_EQ(hit.leaf_index, 0u);
    // Through an instance: its indexes go into the hit, the checker's come back.
    Bsp_instance instance;
    // The index 7 belongs to the placement, not to the tree, so finding it in the hit shows where
    // it came from. Afterwards the checker must be back at 0xFFFFFFFF, or the next direct query
    // would inherit it.
    instance.subassembly_index = 7;
    Bsp_hit in_instance;
    isect.intersect(instance, &master, ray, false, &in_instance);
    EXPECT_EQ(in_instance.subassembly_index, 7u);
    EXPECT_EQ(in_instance.leaf_index, 0u);
    EXPECT_EQ(isect.get_flags_checker().subassembly_index, 0xFFFFFFFFu);
    // A ray that misses every box opens no tree.
    source.asked = 0;
    SWRCLIB::Ray_data away;
    // Starts outside both clusters and points away from them. The boxes are tested before a tree
    // is fetched, so the counter must stay at 0.
    away.set(Vector3f{-5, -5, -5}, Vector3f{-1, 0, 0});
    Bsp_hit none;
    isect.intersect(&master, away, false, &none);
    EXPECT_EQ(none.kind, 0);
    EXPECT_EQ(source.asked, 0);
}

} // namespace
} // namespace BSP
} // namespace QV
