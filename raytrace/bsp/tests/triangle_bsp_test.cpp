/*
 * Builds whole triangle BSP trees from small scenes and checks their structure, their stored form
 * and the hits rays find in them. A scene made by soup_scene or by hand goes into the Triangle_bsp
 * constructor; the tests then walk the nodes, write the tree to bytes and read it back, or send
 * rays through a Bsp_intersector. Damaged bytes must be refused and leave an empty tree behind.
 * Trees come in two forms, unfolded with full triangle words in the leaves and folded with key
 * indexes only, and the last test demands equal hits from both.
 */
#include "raytrace/bsp/testing/bsp_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace QV {
namespace BSP {
namespace {

using namespace TESTING;

// One object with one region, so a triangle's key is told apart by its position in the soup alone.
Mesh_geometry soup_scene(const Soup& soup)
{
    Mesh_geometry g;
    g.objects.resize(1);
    g.objects[0].regions.push_back(soup);
    return g;
}

// Leaves reachable from the root with their depth.
void leaves(const Triangle_bsp& tree, std::vector<std::pair<Node, unsigned>>* out)
{
    // Each entry pairs a node's absolute position with its depth; the root counts as depth 0.
    std::vector<std::pair<std::uint64_t, unsigned>> stack = {{tree.get_root_offset(), 0}};
    while (!stack.empty()) {
        const auto top = stack.back();
        stack.pop_back();
        const Node& n = tree.get_nodes()[top.first];
        if (n.is_inner()) {
            // Child numbers count from the root, not from the start of the node array, and the two
            // children of a node are neighbours.
            const std::uint64_t c = tree.get_root_offset() + n.child();
            stack.push_back({c, top.second + 1});
            stack.push_back({c + 1, top.second + 1});
        } else {
            out->push_back({n, top.second});
        }
    }
}

TEST(Triangle_bsp, no_triangles_in_the_cell_give_one_empty_leaf)
{
    // The triangle lies entirely outside the unit cell used below, so it must lead to the same
    // tree as an empty soup.
    const Soup soup = {Vector3f{5, 5, 5}, Vector3f{6, 5, 5}, Vector3f{5, 6, 5}};
    for (bool empty_input : {true, false}) {
        Mesh_geometry g = soup_scene(empty_input ? Soup() : soup);
        Triangle_bsp::Arguments a =
            whole_arguments(Bbox3f(Vector3f{0, 0, 0}, Vector3f{1, 1, 1}), false, 0);
        Triangle_bsp tree(g, a, g.all_objects());
        EXPECT_EQ(tree.get_nodes().size(), 1u);
        EXPECT_FALSE(tree.get_nodes()[0].is_inner());
        EXPECT_EQ(tree.get_keys().size(), 0u);
        Triangle_bsp back;
        ASSERT_TRUE(read_back(stored(tree), &back));
        EXPECT_EQ(back.get_nodes().size(), 1u);
        EXPECT_EQ(back.get_static_run_data_size(), 0u);
        // The ray goes through the tree that was read back, aimed into the cell, so the traversal
        // really meets a leaf that has no data behind it.
        Bsp_intersector isect(&g);
        SWRCLIB::Ray_data ray;
        ray.set(Vector3f{0.2f, 0.2f, 2}, Vector3f{0, 0, -1});
        Bsp_hit hit;
        isect.intersect(back, ray, false, &hit);
        EXPECT_EQ(hit.kind, 0);
    }
}

TEST(Triangle_bsp, degenerate_triangles_are_skipped)
{
    Soup soup = {Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{2, 0, 0},      // a line
                 Vector3f{0, 0, 0}, Vector3f{0, 0, 0}, Vector3f{0, 0, 0},      // a point
                 Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}};
    Mesh_geometry g = soup_scene(soup);
    Triangle_bsp tree(g, whole_arguments(g.bounds(), false, 0), g.all_objects());
    EXPECT_EQ(tree.get_triangle_count(), 1u);
    EXPECT_EQ(tree.get_degenerate_count(), 2u);
    ASSERT_EQ(tree.get_keys().size(), 1u);
    // Skipping the first two does not renumber the rest: the key keeps the triangle's place in its
    // region.
    EXPECT_EQ(tree.get_keys().get(0).triangle, 2u);
}

TEST(Triangle_bsp, region_lists_in_any_order_give_ascending_distinct_keys)
{
    std::mt19937 rng(5);
    Mesh_geometry g;
    g.objects.resize(3);
    for (auto& o : g.objects)
        o.regions = {random_soup(rng, 20, 0.05f), random_soup(rng, 20, 0.05f)};
    // Object 0 is listed whole, and its region 1 once more by itself, before it and after object
    // 2. The builder has to sort the keys and drop the repeated ones.
    const std::vector<Region> regions = {Region(2), Region(0, 1, empty_box(), Matrix4d(), 20, false),
                                         Region(0), Region(1)};
    Triangle_bsp tree(g, whole_arguments(g.bounds(), true, 0), regions);
    // Three objects with two regions of 20 triangles make 120; counting the repeated region twice
    // would give 140.
    ASSERT_EQ(tree.get_keys().size(), 120u);
    for (std::uint64_t i = 1; i < 120; ++i)
        EXPECT_TRUE(tree.get_keys().get(i - 1) < tree.get_keys().get(i)) << i;
}

TEST(Triangle_bsp, leaves_hold_every_triangle_that_touches_them_within_the_budget)
{
    std::mt19937 rng(11);
    Mesh_geometry g = soup_scene(random_soup(rng, 3000, 0.03f));
    Triangle_bsp tree(g, whole_arguments(g.bounds(), false, 0), g.all_objects());
    std::vector<std::pair<Node, unsigned>> found;
    leaves(tree, &found);
    std::uint64_t refs = 0;
    for (const auto& l : found) {
        EXPECT_LE(l.second, Triangle_bsp::MAX_DEPTH);
        EXPECT_FALSE(l.first.is_moving());
        refs += l.first.count();
    }
    // A triangle that touches several leaves is referenced in each of them, so the sum may exceed
    // the number of triangles but not fall below it.
    EXPECT_GE(refs, 3000u);
    // The budget of 2 N references may be passed by the last split only.
    EXPECT_LT(refs, 2 * 3000u + 3000u);
    EXPECT_GT(found.size(), 100u);
    // An unfolded tree stores 12 words for each reference, so a triangle in two leaves takes up
    // 24.
    EXPECT_EQ(tree.get_static_run_data_size(), 12 * refs);
    EXPECT_TRUE(tree.validate().empty());
    // The build's statistics describe the tree that was packed.
    const Tree_statistics& stats = tree.get_tree_statistics();
    unsigned deepest = 0;
    for (const auto& l : found)
        deepest = std::max(deepest, l.second);
    EXPECT_EQ(stats.get_node_count(), tree.get_nodes().size());
    EXPECT_EQ(stats.get_leaf_count(), found.size());
    // In a tree whose inner nodes all have two children there is exactly one leaf more than there
    // are inner nodes.
    EXPECT_EQ(stats.get_split_node_count() + 1, found.size());
    EXPECT_EQ(stats.get_total_leaf_entries(), refs);
    EXPECT_EQ(stats.get_leaf_depths().get_max(), deepest);
    EXPECT_NE(tree.get_split_statistics().get_split_limit(), Split_statistics::UNKNOWN_REASON);
}

TEST(Triangle_bsp, a_stored_tree_reads_back_bit_for_bit)
{
    std::mt19937 rng(2);
    Mesh_geometry g = soup_scene(random_soup(rng, 500, 0.05f));
    for (bool fold : {false, true}) {
        Triangle_bsp tree(g, whole_arguments(g.bounds(), fold, 0), g.all_objects());
        const std::vector<std::uint8_t> bytes = stored(tree);
        Triangle_bsp back;
        ASSERT_TRUE(read_back(bytes, &back));
        // The sizes are asserted first because the loop and the memcmp below use the original's
        // sizes to index both trees.
        ASSERT_EQ(back.get_nodes().size(), tree.get_nodes().size());
        for (std::size_t i = 0; i < tree.get_nodes().size(); ++i) {
            EXPECT_EQ(back.get_nodes()[i].bits, tree.get_nodes()[i].bits) << i;
            EXPECT_EQ(back.get_nodes()[i].value, tree.get_nodes()[i].value) << i;
        }
        ASSERT_EQ(back.get_static_run_data_size(), tree.get_static_run_data_size());
        EXPECT_EQ(std::memcmp(back.get_static_run_data(), tree.get_static_run_data(),
                              4 * tree.get_static_run_data_size()),
                  0);
        EXPECT_TRUE(back.is_built());
        EXPECT_EQ(back.get_arguments().fold, fold);
        // Storing the tree that was read must give the same bytes again, which also covers fields
        // that are not compared one by one.
        EXPECT_EQ(stored(back), bytes);
    }
}

// Byte offset of the node table in a stored tree: everything before it is the arguments and
// two bools.
std::size_t node_table_offset(const Triangle_bsp& tree)
{
    SERIAL::Buffer_serializer s;
    tree.get_arguments().serialize(&s);
    // Two bytes for the bools and 8 for the node count, which therefore starts at the returned
    // offset minus 8.
    return s.get_buffer_size() + 2 + 8;
}

// Node fields are stored with the highest byte first: 0x40000001 becomes 40 00 00 01.
void put_u32_be(std::vector<std::uint8_t>* b, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        (*b)[at + k] = std::uint8_t(v >> (24 - 8 * k));
}

TEST(Triangle_bsp, a_damaged_stored_tree_is_refused)
{
    std::mt19937 rng(9);
    Mesh_geometry g = soup_scene(random_soup(rng, 200, 0.05f));
    for (bool fold : {false, true}) {
        Triangle_bsp tree(g, whole_arguments(g.bounds(), fold, 0), g.all_objects());
        const std::vector<std::uint8_t> good = stored(tree);
        const std::size_t nodes_at = node_table_offset(tree);
        const std::size_t node_count = tree.get_nodes().size();
        // First leaf with triangles, and the root's bits.
        std::size_t leaf = 0;
        // Ends because 200 triangles lie within the cell, so some leaf has a count above zero. The
        // damages below need such a leaf, as an empty one refers to no data.
        while (tree.get_nodes()[leaf].is_inner() || tree.get_nodes()[leaf].count() == 0)
            ++leaf;
        struct Damage {
            const char* name;
            std::function<void(std::vector<std::uint8_t>*)> apply;
        };
        // A stored node takes 8 bytes. The second word of an inner node has the top bit set and
        // the child number above the two lowest bits; in a leaf the next bit marks moving
        // triangles and the lower 30 bits are the count. The first word of a leaf is its offset
        // into the run data.
        const Damage damages[] = {
            {"truncated", [](std::vector<std::uint8_t>* b) { b->resize(b->size() - 3); }},
            {"root child beyond the nodes",
             [&](std::vector<std::uint8_t>* b) {
                 // The child number equals the node count, the first position past the table, so a
                 // bound check that is off by one would let it through.
                 put_u32_be(b, nodes_at + 4, 0x80000000u | (std::uint32_t(node_count) << 2));
             }},
            {"root child pointing at itself",
             [&](std::vector<std::uint8_t>* b) { put_u32_be(b, nodes_at + 4, 0x80000000u); }},
            {"leaf run beyond the data",
             [&](std::vector<std::uint8_t>* b) {
                 // Both flag bits are clear and the count is the largest that 30 bits can hold.
                 put_u32_be(b, nodes_at + 8 * leaf + 4, 0x3FFFFFFFu);
             }},
            {"leaf offset beyond the data",
             [&](std::vector<std::uint8_t>* b) {
                 const std::uint32_t big = 0x7F000000u;
                 for (int k = 0; k < 4; ++k)
                     (*b)[nodes_at + 8 * leaf + k] = std::uint8_t(big >> (24 - 8 * k));
             }},
            {"moving leaf", [&](std::vector<std::uint8_t>* b) {
                 // The leaf claims one moving triangle in a tree that has no moving data.
                 put_u32_be(b, nodes_at + 8 * leaf + 4, 0x40000001u);
             }},
            {"node count beyond the input", [&](std::vector<std::uint8_t>* b) {
                 // Overwrites the count in front of the table; the reader has to refuse it before
                 // it makes room for that many nodes.
                 for (int k = 0; k < 8; ++k)
                     (*b)[nodes_at - 8 + k] = 0x7F;
             }},
        };
        for (const Damage& d : damages) {
            // Each damage works on a new copy, so a refusal is due to that one change.
            std::vector<std::uint8_t> bytes = good;
            d.apply(&bytes);
            Triangle_bsp back;
            EXPECT_FALSE(read_back(bytes, &back)) << d.name << (fold ? " folded" : "");
            // A refused tree falls back to a single node without data and keeps nothing of what
            // was read before the error.
            EXPECT_EQ(back.get_nodes().size(), 1u) << d.name;
            EXPECT_EQ(back.get_static_run_data_size(), 0u) << d.name;
        }
    }
}

TEST(Triangle_bsp, a_folded_key_index_beyond_the_keys_is_refused)
{
    std::mt19937 rng(4);
    Mesh_geometry g = soup_scene(random_soup(rng, 100, 0.05f));
    Triangle_bsp tree(g, whole_arguments(g.bounds(), true, 0), g.all_objects());
    std::vector<std::uint8_t> bytes = stored(tree);
    // The static words follow their count at the end, before the moving count (8 bytes).
    const std::size_t words_at = bytes.size() - 8 - 4 * tree.get_static_run_data_size();
    // With 100 triangles the keys have at most the indexes 0 to 99. Read with its bytes in the
    // opposite order the value would be far larger still, so the test does not depend on the byte
    // order of the words.
    const std::uint32_t bad = 100;
    std::memcpy(&bytes[words_at], &bad, 4);
    Triangle_bsp back;
    EXPECT_FALSE(read_back(bytes, &back));
}

TEST(Triangle_bsp, a_chain_of_splits_stops_at_depth_64)
{
    // Triangles at geometrically shrinking distances keep one side splittable at every level.
    Soup soup;
    float x = 1.0f;
    for (int i = 0; i < 200; ++i) {
        for (int k = 0; k < 3; ++k)
            soup.insert(soup.end(), {Vector3f{x, 0, 0}, Vector3f{x, 1, 0}, Vector3f{x, 0, 1}});
        // After 199 steps x is about 5e-20, still a normal float, so the distances stay distinct
        // while most of the cell is empty.
        x *= 0.8f;
    }
    Mesh_geometry g = soup_scene(soup);
    Triangle_bsp tree(g, whole_arguments(g.bounds(), false, 0), g.all_objects());
    std::vector<std::pair<Node, unsigned>> found;
    leaves(tree, &found);
    // The depth limit has to stop the splitting here, as there is still something left to
    // separate.
    for (const auto& l : found)
        EXPECT_LE(l.second, Triangle_bsp::MAX_DEPTH);
    EXPECT_TRUE(tree.validate().empty());
}

TEST(Bsp_intersector, intersect_triangle_plane_measures_to_the_plane)
{
    Bsp_hit hit;
    hit.kind = 1;
    const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(hit.triangle, tri, sizeof tri);
    RDIFF::Ray ray;
    // The point below the origin, (5, 5), is far outside the triangle; only its plane counts.
    ray.origin = Vector3f{5, 5, 2};
    ray.direction = Vector3f{0, 0, -1};
    EXPECT_DOUBLE_EQ(Bsp_intersector::intersect_triangle_plane(ray, hit), 2.0);
    ray.origin = Vector3f{5, 5, 0};
    EXPECT_DOUBLE_EQ(Bsp_intersector::intersect_triangle_plane(ray, hit), 0.0);
    // The ray now runs inside the plane. A direction parallel to the plane gives -1, even though
    // the origin lies on it and gave 0 just before.
    ray.direction = Vector3f{1, 0, 0};
    EXPECT_EQ(Bsp_intersector::intersect_triangle_plane(ray, hit), -1.0);
}

TEST(Bsp_intersector, a_ray_limit_below_the_hit_lowers_it_even_on_a_miss)
{
    std::mt19937 rng(1);
    Mesh_geometry g = soup_scene(random_soup(rng, 50, 0.05f));
    Triangle_bsp tree(g, whole_arguments(g.bounds(), false, 0), g.all_objects());
    Bsp_intersector isect(&g);
    SWRCLIB::Ray_data ray;
    // Points away from the triangles, so nothing can be struck and the distance below comes from
    // the ray's limit alone.
    ray.set(Vector3f{-5, -5, -5}, Vector3f{-1, 0, 0});
    ray.max_distance = 3.0;
    Bsp_hit hit;
    isect.intersect(tree, ray, false, &hit);
    EXPECT_EQ(hit.kind, 0);
    // After a miss the distance holds the limit, so a caller has to look at kind before it takes
    // the distance for a hit.
    EXPECT_EQ(hit.distance, 3.0);
}

} // namespace
} // namespace BSP
} // namespace QV

namespace QV {
namespace BSP {
namespace {

TEST(Triangle_bsp, trees_placing_regions_by_their_transforms_keep_them_when_folding_is_asked)
{
    using namespace TESTING;
    Mesh_geometry g;
    g.objects.resize(1);
    g.objects[0].regions = {{Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}}};
    Matrix4d lift = Matrix4d::identity();
    lift(3, 2) = 2.0;
    // The scene keeps the triangle at z = 0; the region's own matrix and box place it at z = 2.
    Region r(0, 0, Bbox3f(Vector3f{0, 0, 2}, Vector3f{1, 1, 2}), lift, 1, false);
    Triangle_bsp::Arguments a = whole_arguments(Bbox3f(Vector3f{-1, -1, -1}, Vector3f{3, 3, 3}), true, 1);
    a.region_transforms = true;
    const Triangle_bsp tree(g, a, {r});
    Bsp_intersector isect(&g);
    isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
    SWRCLIB::Ray_data ray;
    ray.set(Vector3f{0.2f, 0.2f, 5}, Vector3f{0, 0, -1});
    Bsp_hit hit;
    isect.intersect(tree, ray, false, &hit);
    ASSERT_EQ(hit.kind, 1);
    // From z = 5 down to the lifted triangle is 3; a tree that ignored the region's matrix would
    // report 5.
    EXPECT_NEAR(hit.distance, 3.0, 1e-6);
    // Folded leaves are rebuilt from the scene by key, and a key does not include the region's
    // matrix, so such a tree must keep its full words although folding was asked for.
    EXPECT_FALSE(tree.get_arguments().fold);
}

} // namespace
} // namespace BSP
} // namespace QV

namespace QV {
namespace BSP {
namespace {

TEST(Bsp_intersector, folded_leaves_unfold_once_and_never_for_another_tree)
{
    using namespace TESTING;
    std::mt19937 rng(12);
    Mesh_geometry a = soup_scene(random_soup(rng, 400, 0.05f));
    // The copy has the same triangles 0.01 higher, close enough that words taken from the wrong
    // tree would give plausible but different distances.
    Mesh_geometry b = a;
    for (Vector3f& p : b.objects[0].regions[0])
        p.z += 0.01f;
    // Both trees read their vertices from one scene that holds the objects of both.
    Mesh_geometry both;
    both.objects = {a.objects[0], b.objects[0]};
    const Bbox3f box = both.bounds();
    // All four trees share one cell, so each folded tree and its plain partner can be compared
    // leaf by leaf.
    const Triangle_bsp fa(both, whole_arguments(box, true, 1), {Region(0)});
    const Triangle_bsp fb(both, whole_arguments(box, true, 1), {Region(1)});
    const Triangle_bsp pa(both, whole_arguments(box, false, 1), {Region(0)});
    const Triangle_bsp pb(both, whole_arguments(box, false, 1), {Region(1)});
    Bsp_intersector folded(&both), plain(&both);
    folded.get_flags_checker().ray_mask = plain.get_flags_checker().ray_mask = 0xFFFFFFFFu;
    const std::vector<SWRCLIB::Ray_data> rays = random_rays(rng, a.world_soup(), box, 400);
    // The second pass repeats the same rays, which gives the run cache something to find.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < rays.size(); ++i) {
            // Even rays go to the first tree and odd ones to the second, so one intersector
            // changes trees at each ray while its cache still holds runs of the other.
            const bool first = (i & 1) == 0;
            Bsp_hit h1, h2;
            folded.intersect(first ? fa : fb, rays[i], false, &h1);
            plain.intersect(first ? pa : pb, rays[i], false, &h2);
            ASSERT_EQ(h1.kind, h2.kind) << i;
            if (h1.kind) {
                // Exact equality is intended: unfolding must rebuild the very words that the plain
                // tree stores.
                EXPECT_EQ(h1.distance, h2.distance) << i;
                EXPECT_EQ(h1.leaf_index, h2.leaf_index) << i;
                EXPECT_EQ(h1.triangle_index, h2.triangle_index) << i;
            }
        }
    }
    EXPECT_GT(folded.get_run_cache_hits(), 0u);
    EXPECT_GT(folded.get_unfold_count(), 0u);
    const std::uint64_t unfolds = folded.get_unfold_count();
    // The same ray twice: the second visit finds its runs in the cache.
    Bsp_hit h;
    // This first visit may still unfold, since the rays in between can have pushed its runs out of
    // the cache.
    folded.intersect(fa, rays[0], false, &h);
    const std::uint64_t after_first = folded.get_unfold_count();
    folded.intersect(fa, rays[0], false, &h);
    EXPECT_EQ(folded.get_unfold_count(), after_first);
    EXPECT_GE(after_first, unfolds);
}

} // namespace
} // namespace BSP
} // namespace QV
