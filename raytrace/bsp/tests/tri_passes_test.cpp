// The optional passes of a triangle BSP build (leaves refined to their cells, the node layout
// in aligned blocks, the single block of triangle records) change what the tree holds but
// never what a ray hits; the text dump shows every node.
#include "raytrace/bsp/testing/bsp_fixtures.h"

#include "raytrace/bsp/tri_motion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace QV {
namespace BSP {
namespace {

using namespace TESTING;

// Totals of one walk over a tree. A triangle is counted once for each leaf that holds it, so
// references can exceed the number of triangles. The flag starts true and drops to false at the
// first static triangle that misses its leaf's cell; moving leaves add to the count but never
// touch the flag.
struct Walked {
    std::uint64_t references = 0;
    bool every_triangle_meets_its_leaf = true;
};

// Every static leaf of an unfolded tree, with its cell.
Walked walk(const Triangle_bsp& tree)
{
    Walked w;
    struct Open {
        std::uint64_t node;
        Bbox3f cell;
    };
    // An explicit stack replaces recursion. The walk starts at the root offset, not at node 0,
    // because a laid-out tree has its root further along in the node array.
    std::vector<Open> open{{tree.get_root_offset(), tree.get_arguments().bbox}};
    while (!open.empty()) {
        const Open o = open.back();
        open.pop_back();
        const Node& n = tree.get_nodes()[o.node];
        if (n.is_inner()) {
            // A child index is relative to the root, and the two children sit side by side: with
            // the root at 8 and child() equal to 1, they are nodes 9 and 10.
            const std::uint64_t c = tree.get_root_offset() + n.child();
            Bbox3f below = o.cell, above = o.cell;
            // An axis of 3 or more has no plane, so both children inherit the whole cell; using it
            // as an index would run past the three components.
            if (n.axis() < 3) {
                below.max[n.axis()] = n.position();
                above.min[n.axis()] = n.position();
            }
            open.push_back({c, below});
            open.push_back({c + 1, above});
            continue;
        }
        w.references += n.count();
        if (n.is_moving())
            continue;
        for (std::uint64_t k = 0; k < n.count(); ++k) {
            float f[9];
            // Records lie ten words apart and the nine floats start one word in, so with value 0
            // and k = 2 they are words 21 to 29. They hold a corner and two edges, hence the
            // additions below. This holds for the run layout only, not for the single block.
            std::memcpy(f, tree.get_static_run_data() + n.value + 10 * k + 1, sizeof f);
            const Vector3f a{f[0], f[1], f[2]};
            const Vector3f b{a.x + f[3], a.y + f[4], a.z + f[5]};
            const Vector3f c{a.x + f[6], a.y + f[7], a.z + f[8]};
            if (!triangle_meets_box(o.cell, a, b, c))
                w.every_triangle_meets_its_leaf = false;
        }
    }
    return w;
}

TEST(Triangle_bsp_passes, refined_and_laid_out_trees_hit_what_the_plain_tree_hits)
{
    std::mt19937 rng(12);
    Mesh_geometry g;
    g.objects.resize(2);
    // Long triangles straddle many planes without reaching every cell their boxes touch.
    g.objects[0].regions.push_back(random_soup(rng, 3000, 0.4f));
    g.objects[1].regions.push_back(random_soup(rng, 30, 0.02f));
    g.objects[1].motion.push_back({g.objects[1].regions[0]});
    for (Vector3f& p : g.objects[1].motion[0][0])
        p.x += 0.1f;
    // The shifted corners are inserted explicitly, so the tree's box also covers where the moving
    // triangles end up.
    Bbox3f bounds = g.bounds();
    for (const Vector3f& p : g.objects[1].motion[0][0])
        bounds.insert(p);
    Triangle_bsp::Arguments args = whole_arguments(bounds, false, 0);
    args.motion = true;
    args.time_end = 1.0f;
    const std::vector<Region> regions = g.all_objects_moving();
    // Built without optional passes, this tree is the reference for both the reference counts and
    // the hits. Folding is off because walk() reads unfolded leaves only.
    Triangle_bsp plain(g, args, regions);
    const Walked plain_walk = walk(plain);
    // The distribution already sends a straddling triangle only where it reaches; refining
    // finds nothing more to drop.
    EXPECT_TRUE(plain_walk.every_triangle_meets_its_leaf);
    struct Row {
        const char* name;
        Triangle_bsp::Optional_passes passes;
    };
    const Row rows[] = {{"refined", {true, false}}, {"laid out", {false, true}}, {"both", {true, true}}};
    std::vector<SWRCLIB::Ray_data> rays = random_rays(rng, g.world_soup(), bounds, 3000);
    std::uniform_real_distribution<float> when(0.0f, 1.0f);
    // Times fall in [0, 1), within the time_end of 1 set above, so rays meet the moving object
    // between its two positions.
    for (auto& r : rays)
        r.time = when(rng);
    for (const Row& r : rows) {
        Triangle_bsp tree(g, args, regions, r.passes);
        const Walked w = walk(tree);
        // Refining may only drop references, so the count can fall or stay equal. Layout alone
        // moves nodes about, so there the count must match exactly.
        if (r.passes.refine_leaves) {
            EXPECT_TRUE(w.every_triangle_meets_its_leaf) << r.name;
            EXPECT_LE(w.references, plain_walk.references) << r.name;
        } else {
            EXPECT_EQ(w.references, plain_walk.references) << r.name;
        }
        if (r.passes.optimize_layout) {
            EXPECT_GE(tree.get_root_offset(), 1u) << r.name;
            EXPECT_LE(tree.get_root_offset(), 8u) << r.name;
        }
        EXPECT_TRUE(tree.validate().empty()) << r.name << ": " << tree.validate();
        Bsp_intersector isect(&g);
        isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
        std::size_t differ = 0;
        for (const SWRCLIB::Ray_data& ray : rays) {
            Bsp_hit a, b;
            isect.intersect(plain, ray, false, &a);
            isect.intersect(tree, ray, false, &b);
            // Distances are compared exactly, without a tolerance: the passes must not change the
            // arithmetic of a hit. Each ray adds at most 1, however many fields differ.
            differ += a.kind != b.kind || a.distance != b.distance ||
                      a.triangle_index != b.triangle_index || a.leaf_index != b.leaf_index;
        }
        EXPECT_EQ(differ, 0u) << r.name;
    }
}

TEST(Triangle_bsp_passes, a_one_leaf_tree_laid_out_keeps_its_leaf_on_an_aligned_block)
{
    Mesh_geometry g;
    g.objects.resize(1);
    g.objects[0].regions.push_back({Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}});
    Triangle_bsp tree(g, whole_arguments(g.bounds(), false, 0), g.all_objects(), {false, true});
    EXPECT_GE(tree.get_root_offset(), 1u);
    EXPECT_LE(tree.get_root_offset(), 8u);
    Bsp_intersector isect(&g);
    isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
    SWRCLIB::Ray_data ray;
    // The ray drops from z = 1 onto (0.25, 0.25, 0), which is inside the triangle since 0.25 +
    // 0.25 is below 1.
    ray.set(Vector3f{0.25f, 0.25f, 1}, Vector3f{0, 0, -1});
    Bsp_hit hit;
    isect.intersect(tree, ray, false, &hit);
    EXPECT_EQ(hit.kind, 1);
}

TEST(Triangle_bsp_passes, the_dump_shows_every_node_and_the_triangles_of_unfolded_leaves)
{
    std::mt19937 rng(2);
    Mesh_geometry g;
    g.objects.resize(1);
    g.objects[0].regions.push_back(random_soup(rng, 40, 0.1f));
    for (bool fold : {false, true}) {
        Triangle_bsp tree(g, whole_arguments(g.bounds(), fold, 0), g.all_objects());
        const std::string text = tree.dump();
        std::size_t splits = 0, leaves = 0, triangles = 0;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            // Indentation is stripped so that nodes at any depth match the same prefixes. A blank
            // line would make substr throw, so the dump must not contain one.
            const std::string body = line.substr(line.find_first_not_of(' '));
            // rfind with position 0 tests only the start of the line, which makes it a prefix
            // check.
            splits += body.rfind("split ", 0) == 0;
            leaves += body.rfind("leaf, ", 0) == 0;
            triangles += body.rfind("object 0: (", 0) == 0;
        }
        std::size_t inner = 0, leaf = 0, refs = 0;
        // Counts the whole node array rather than the nodes reached from the root, which suits a
        // tree built without the layout pass.
        for (const Node& n : tree.get_nodes()) {
            inner += n.is_inner();
            leaf += !n.is_inner();
            refs += n.is_inner() ? 0 : n.count();
        }
        EXPECT_EQ(splits, inner);
        EXPECT_EQ(leaves, leaf);
        EXPECT_EQ(triangles, fold ? 0u : refs);
    }
    // One leaf of one triangle: its line, in the C locale's numbers, and the same text on disk.
    Mesh_geometry one;
    one.objects.resize(1);
    // These coordinates are exact in binary, so the printed numbers are predictable. The dump
    // gives the first corner and two edges: 1.25 - 0.25 prints as 1.
    one.objects[0].regions.push_back({Vector3f{0.25f, 0.5f, 0}, Vector3f{1.25f, 0.5f, 0},
                                      Vector3f{0.25f, 1.5f, 0}});
    Triangle_bsp tree(one, whole_arguments(one.bounds(), false, 0), one.all_objects());
    const std::string text = tree.dump();
    EXPECT_NE(text.find("leaf, 1 triangle in ("), std::string::npos) << text;
    EXPECT_NE(text.find("  object 0: (0.25 0.5 0) (1 0 0) (0 1 0)\n"), std::string::npos) << text;
    const std::string folder = ::testing::TempDir();
    const std::string path = folder + "/triangle_bsp_dump.txt";
    ASSERT_TRUE(tree.dump_to_disk(path));
    std::ifstream in(path);
    std::stringstream back;
    back << in.rdbuf();
    EXPECT_EQ(back.str(), text);
    std::remove(path.c_str());
    // The parent folder does not exist, so the file cannot be opened, and this must come back as
    // false.
    EXPECT_FALSE(tree.dump_to_disk(folder + "/no such folder/dump.txt"));
}

TEST(Triangle_bsp_passes, a_tree_packed_into_one_block_hits_what_its_runs_hit)
{
    std::mt19937 rng(6);
    Mesh_geometry g;
    g.objects.resize(2);
    g.objects[0].regions.push_back(random_soup(rng, 2000, 0.06f));
    g.objects[1].regions.push_back(random_soup(rng, 500, 0.1f));
    // One object has a matrix and the other has none, so both cases go through the comparison.
    g.objects[1].has_matrix = true;
    g.objects[1].to_world(3, 1) = 0.5;
    const Triangle_bsp::Arguments args = whole_arguments(g.bounds(), true, 0);
    Triangle_bsp plain(g, args, g.all_objects());
    Triangle_bsp built(g, args, g.all_objects(), {false, false, true});
    EXPECT_EQ(built.get_arguments().layout_id, Triangle_bsp::SINGLE_BLOCK_LAYOUT);
    EXPECT_GT(built.get_layout0_bytes(), 0u);
    Triangle_bsp block;
    // The tree compared below is the one read back from the stored bytes, so storing and reading
    // are covered along with the block itself.
    ASSERT_TRUE(read_back(stored(built), &block));
    Bsp_intersector isect(&g);
    isect.get_flags_checker().ray_mask = 0xFFFFFFFFu;
    std::size_t differ = 0, hits = 0;
    for (const SWRCLIB::Ray_data& ray : random_rays(rng, g.world_soup(), g.bounds(), 3000))
        for (bool any : {false, true}) {
            Bsp_hit a, b;
            isect.intersect(plain, ray, any, &a);
            isect.intersect(block, ray, any, &b);
            hits += a.kind != 0;
            // An any-hit query may stop at a different triangle in each tree, so only hit or miss
            // is compared there; the nearest hit must agree in every listed field.
            differ += a.kind != b.kind || (!any && (a.distance != b.distance ||
                                                    a.triangle_index != b.triangle_index ||
                                                    a.leaf_index != b.leaf_index ||
                                                    a.triangle[4] != b.triangle[4]));
        }
    EXPECT_EQ(differ, 0u);
    // Guards against an empty comparison: if nearly all of the 6000 queries missed, zero
    // differences would prove little.
    EXPECT_GT(hits, 1000u);
    // A leaf naming a triangle past the block is refused.
    std::vector<std::uint8_t> bytes = stored(built);
    // Word 0 holds the triangle count t. Valid indices run from 0 to t - 1, so t itself is the
    // first one out of range.
    const std::uint32_t t = built.get_static_run_data()[0];
    std::size_t leaf = 0;
    // An empty leaf has no index to overwrite, so the search goes on to a leaf with at least one
    // triangle.
    while (built.get_nodes()[leaf].is_inner() || built.get_nodes()[leaf].count() == 0)
        ++leaf;
    // The block's words end where the (empty) moving words' count begins.
    const std::size_t words_at = bytes.size() - 8 - 4 * built.get_static_run_data_size();
    // Word 3 of the block says where the index list starts, and the leaf's value counts from
    // there; the factor 4 turns words into bytes.
    const std::size_t index_at = words_at + 4 * (built.get_static_run_data()[3] + built.get_nodes()[leaf].value);
    std::memcpy(bytes.data() + index_at, &t, 4);
    Triangle_bsp damaged;
    EXPECT_FALSE(read_back(bytes, &damaged));
}

TEST(Triangle_bsp_passes, a_block_record_holds_the_plane_and_the_projection_of_its_triangle)
{
    Mesh_geometry g;
    g.objects.resize(1);
    g.objects[0].regions.push_back({Vector3f{0, 0, 2}, Vector3f{2, 0, 2}, Vector3f{0, 1, 2}});
    Triangle_bsp tree(g, whole_arguments(g.bounds(), false, 0), g.all_objects(), {false, false, true});
    const std::uint32_t* w = tree.get_static_run_data();
    ASSERT_NE(w, nullptr);
    // Four header words come first: the triangle count, then three word offsets. The floats
    // checked below start at word 4, three more words at 24, and the index list at 27.
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[1], 4u);
    EXPECT_EQ(w[2], 24u);
    EXPECT_EQ(w[3], 27u);
    float f[20];
    std::memcpy(f, w + 4, sizeof f);
    // Normal (0, 0, 2), plane 4, dominant z: code 1, ratios E2.y, E2.x, E1.x, E1.y over N.z.
    const float want[] = {0, 0, 2, 2, 0, 0, 0, 1, 0, 0, 0, 2, 4};
    // The first nine values are the corner and the edges (2, 0, 0) and (0, 1, 0). Their cross
    // product is (0, 0, 2), and its dot product with the corner (0, 0, 2) gives the plane's 4.
    for (int k = 0; k < 13; ++k)
        EXPECT_EQ(f[k], want[k]) << k;
    // This word is an integer among floats, so it is read through w and skipped by both float
    // loops.
    EXPECT_EQ(w[4 + 13], 1u);
    const float ratios[] = {0.5f, 0, 1, 0, 0, 0};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(f[14 + k], ratios[k]) << k;
    EXPECT_EQ(w[4 + 20], 0u);
    EXPECT_EQ(w[4 + 22], 0u);
    // The only entry of the index list names triangle 0.
    EXPECT_EQ(w[27], 0u);
}

} // namespace
} // namespace BSP
} // namespace QV
