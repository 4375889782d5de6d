// The interval hierarchy: shape and box properties over random and degenerate points, its
// leaf integers beyond float precision, the depth bound, its statistics and pruning.
#include "raytrace/particlemap/interval_bvh.h"
#include "raytrace/particlemap/particlemap.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using QV::BVH::Interval_bvh_t;
using QV::BVH::Interval_node;
using QV::PMAP::Object_point;
using QV::PMAP::Object_point_bbox_functor;

namespace {

using Tree = Interval_bvh_t<6, Object_point<6>>;
using Box6 = QV::BVH::Box<6>;

// Walks the tree from the overall box down through the clip planes and checks that every
// leaf's items lie in its interval box and that the leaves cover every item exactly once.
template <std::size_t D, typename T, typename P>
void check_tree(const Interval_bvh_t<D, T>& tree, const P& point_of, std::uint32_t leaf_size)
{
    // ASSERT macros return from this helper alone, so a failed check ends the walk while the
    // calling test goes on.
    ASSERT_FALSE(tree.nodes.empty());
    std::vector<int> seen(tree.items.size(), 0);
    struct Entry {
        std::uint32_t node;
        QV::BVH::Box<D> box;
        std::uint32_t depth;
    };
    // Nodes store clip planes, not boxes, so an entry carries the box its node has inherited so
    // far. The walk starts at node 0 with the box of the whole tree.
    std::vector<Entry> stack{{0, tree.bbox, 0}};
    std::vector<int> reached(tree.nodes.size(), 0);
    while (!stack.empty()) {
        const Entry e = stack.back();
        stack.pop_back();
        ASSERT_LT(e.node, tree.nodes.size());
        ++reached[e.node];
        const Interval_node& n = tree.nodes[e.node];
        if (n.is_inner()) {
            ASSERT_LT(n.axis(), D);
            // Offsets are relative to the parent and the two children are adjacent. An offset of 0
            // would make a node its own left child, and the walk would not end.
            ASSERT_GT(n.child_offset(), 0u);
            // A child keeps its parent's box except for one side: the left child gets a new upper
            // bound, the right one a new lower bound. The two planes are independent, so the child
            // boxes may overlap or leave a gap.
            auto left = e.box, right = e.box;
            left.max[n.axis()] = n.left_max;
            right.min[n.axis()] = n.right_min;
            const std::uint32_t l = e.node + n.child_offset();
            stack.push_back({l, left, e.depth + 1});
            stack.push_back({l + 1, right, e.depth + 1});
            continue;
        }
        // The sum is formed in 64 bits, since a corrupt leaf near 2^32 could wrap around in 32
        // bits and pass the check.
        ASSERT_LE(static_cast<std::uint64_t>(n.leaf_first) + n.leaf_count, tree.items.size());
        // The root has depth 0. A leaf above the leaf size is accepted from depth 256 on, where
        // the build gives up splitting.
        if (n.leaf_count > leaf_size) {
            EXPECT_GT(e.depth, 255u) << "a leaf above the leaf size below the depth bound";
        }
        for (std::uint32_t i = 0; i < n.leaf_count; ++i) {
            // Counts positions in the item array, which shows that the leaf ranges cover it
            // without gaps or overlaps.
            ++seen[n.leaf_first + i];
            const auto p = point_of(tree.items[n.leaf_first + i]);
            for (std::size_t a = 0; a < D; ++a) {
                ASSERT_LE(e.box.min[a], p[a]);
                ASSERT_LE(p[a], e.box.max[a]);
            }
        }
    }
    for (int s : seen)
        ASSERT_EQ(s, 1);
    for (int r : reached)
        ASSERT_EQ(r, 1) << "a node outside the tree, or reached twice";
}

// The same seed gives the same points on each call. The index records a point's place in the
// input, so an item can still be traced back to it after the build has reordered the items.
std::vector<Object_point<6>> random_points(std::size_t n, std::uint32_t seed, int distinct = 0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<Object_point<6>> pts(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (float& c : pts[i].p)
            c = distinct ? static_cast<float>(rng() % static_cast<unsigned>(distinct)) : u(rng);
        pts[i].index = static_cast<std::uint32_t>(i);
    }
    return pts;
}

// Options other than these two keep their defaults, so the shapes expected below depend on those
// as well.
Tree build(const std::vector<Object_point<6>>& pts, std::uint32_t leaf_size,
           std::uint32_t bsp_threshold = 0)
{
    Tree t;
    Tree::Options o;
    o.leaf_size = leaf_size;
    o.bsp_threshold = bsp_threshold;
    const Object_point_bbox_functor<6> box;
    t.init(o, static_cast<std::uint32_t>(pts.size()), pts.data(), box, box, Tree::Split_always());
    return t;
}

// check_tree reads coordinates through this functor, so it can also check trees whose items are
// ids into a separate point array, as the pruning test does.
auto point_of = [](const Object_point<6>& o) { return o.p; };

TEST(IntervalBvh, TreesHoldTheirItems)
{
    struct Case {
        std::size_t n;
        std::uint32_t leaf;
        std::uint32_t bsp;
        int distinct; // 0: continuous coordinates, else that many values per axis
    };
    // The third value is below the item count in one case (500 for 2049 items), above it in
    // another (100000 for 3000) and 0 elsewhere.
    const Case cases[] = {{1, 1, 0, 0},      {2, 1, 0, 0},     {1000, 1, 0, 0}, {5000, 8, 0, 0},
                          {5000, 64, 0, 0},  {3000, 4, 100000, 0}, {4000, 2, 0, 2}, {4000, 8, 0, 3},
                          {2049, 16, 500, 0}};
    for (const Case& c : cases) {
        // Adding the leaf size to the seed gives the two cases of 5000 points different data, with
        // seeds 5008 and 5064.
        const auto pts = random_points(c.n, static_cast<std::uint32_t>(c.n + c.leaf));
        const Tree t = build(pts, c.leaf, c.bsp);
        SCOPED_TRACE(c.n);
        check_tree(t, point_of, c.leaf);
        ASSERT_EQ(t.items.size(), c.n);
    }
}

TEST(IntervalBvh, SmallAndEmptyTrees)
{
    // The capture has to exist before the build, which logs its statistics while it runs.
    QV::LOG::TESTING::Log_capture log(0xFFF);
    const Tree empty = build({}, 4);
    // A tree built from no items still has a root, a leaf with count 0, so node 0 can be read
    // without a check.
    ASSERT_EQ(empty.nodes.size(), 1u);
    EXPECT_FALSE(empty.nodes[0].is_inner());
    EXPECT_EQ(empty.nodes[0].leaf_count, 0u);
    EXPECT_EQ(empty.nodes[0].leaf_first, 0u);
    EXPECT_EQ(empty.bbox.min[0], 3.4028235e38f);
    EXPECT_TRUE(log.contains("interval bvh statistics:"));
    EXPECT_TRUE(log.contains("    leaf count    : 0"));

    const auto three = random_points(3, 1);
    const Tree t = build(three, 4);
    ASSERT_EQ(t.nodes.size(), 1u);
    EXPECT_EQ(t.nodes[0].leaf_count, 3u);

    // Two distinct points with leaf size 1: the clip planes are their coordinates.
    auto two = random_points(2, 2);
    const Tree pair = build(two, 1);
    ASSERT_EQ(pair.nodes.size(), 3u);
    const Interval_node& root = pair.nodes[0];
    ASSERT_TRUE(root.is_inner());
    // The axis is read back from the root, as the build is free to choose it. Taking min and max
    // makes the check independent of the order of the two points.
    const unsigned a = root.axis();
    EXPECT_EQ(root.left_max, std::min(two[0].p[a], two[1].p[a]));
    EXPECT_EQ(root.right_min, std::max(two[0].p[a], two[1].p[a]));
}

// All items at one point halve by count down to the leaf size, on axis 0.
TEST(IntervalBvh, CoincidentPointsSplitInHalves)
{
    // An odd count shows which half gets the extra item: of 37 items the left child takes 18 and
    // the right one 19.
    std::vector<Object_point<6>> pts(37);
    for (std::uint32_t i = 0; i < pts.size(); ++i) {
        for (float& c : pts[i].p)
            c = 0.25f;
        pts[i].index = i;
    }
    const Tree t = build(pts, 4);
    check_tree(t, point_of, 4);
    for (const Interval_node& n : t.nodes) {
        if (!n.is_inner()) {
            // Stricter than check_tree, which would let a larger leaf pass at depth 256.
            EXPECT_LE(n.leaf_count, 4u);
            continue;
        }
        EXPECT_EQ(n.axis(), 0u);
        EXPECT_EQ(n.left_max, 0.25f);
        EXPECT_EQ(n.right_min, 0.25f);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges(t.nodes.size());
    QV::BVH::compute_node_ranges(t.nodes.data(), 0, ranges.data());
    const std::uint32_t left = t.nodes[0].child_offset();
    // The second value of a range is a count, not an end: the right child holds 19 items starting
    // at item 18.
    EXPECT_EQ(ranges[left].second, 18u);
    EXPECT_EQ(ranges[left + 1].second, 19u);
    EXPECT_EQ(ranges[left + 1].first, 18u);
}

// Points at every power of two on three axes: each split peels one or two off the top of an
// axis, so the tree would be some 400 levels deep; the build stops at depth 256 and leaves
// the rest in one leaf instead of going on.
TEST(IntervalBvh, DepthIsBounded)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    std::vector<Object_point<6>> pts;
    for (int axis = 0; axis < 3; ++axis)
        for (int e = -126; e <= 127; ++e) {
            // The braces zero the other coordinates, so the point lies on a single axis.
            Object_point<6> o{};
            o.p[axis] = std::ldexp(1.0f, e);
            o.index = static_cast<std::uint32_t>(pts.size());
            pts.push_back(o);
        }
    // The origin joins the 3 * 254 = 762 points on the axes and gets index 762, taken before the
    // vector grows.
    pts.push_back(Object_point<6>{{0, 0, 0, 0, 0, 0}, static_cast<std::uint32_t>(pts.size())});
    const Tree t = build(pts, 1);
    check_tree(t, point_of, 1);
    EXPECT_TRUE(log.contains("    max depth     : 256"));
}

// Leaf counts and first items stay exact past 2^24, where floats would round them.
TEST(IntervalBvh, LeafIntegersExactBeyondFloatPrecision)
{
    struct Flat {
        QV::BVH::Box<2> operator()(std::uint32_t) const
        {
            QV::BVH::Box<2> b;
            b.min[0] = b.max[0] = b.min[1] = b.max[1] = 0.0f;
            return b;
        }
    };
    // 2^24 + 1 = 16777217 is the first whole number a float cannot hold; it would round to
    // 16777216.
    const std::uint32_t n = (1u << 24) + 1;
    Interval_bvh_t<2, std::uint32_t> t;
    Interval_bvh_t<2, std::uint32_t>::Options o;
    // With the leaf size equal to the item count the build makes no split, so the full count ends
    // up in one leaf.
    o.leaf_size = n;
    t.init(o, n, Flat(), Flat(), Interval_bvh_t<2, std::uint32_t>::Split_always());
    ASSERT_EQ(t.nodes.size(), 1u);
    EXPECT_EQ(t.nodes[0].leaf_count, n);

    // A hand-made tree whose right leaf starts at 2^24 + 1 prunes and ranges exactly.
    Interval_bvh_t<2, std::uint32_t> src;
    src.nodes.resize(3);
    src.nodes[0].set_inner(0, 1, 0.5f, 0.5f);
    // set_leaf takes the count before the first item: this leaf holds n items from 0 on, the next
    // one 3 items from n on.
    src.nodes[1].set_leaf(n, 0);
    src.nodes[2].set_leaf(3, n);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges(3);
    EXPECT_EQ(QV::BVH::compute_node_ranges(src.nodes.data(), 0, ranges.data()), n + 3);
    EXPECT_EQ(ranges[2].first, n);
    Interval_bvh_t<2, std::uint32_t> pruned;
    // A limit of 0 collapses nothing, so the leaf integers must come through unchanged.
    QV::BVH::prune(src, &pruned, 0);
    ASSERT_EQ(pruned.nodes.size(), 3u);
    EXPECT_EQ(pruned.nodes[2].leaf_first, n);
    EXPECT_EQ(pruned.nodes[2].leaf_count, 3u);
    // The limit is inclusive: a root with exactly n + 3 items becomes a leaf. The target still
    // holds the earlier result, which has to be replaced.
    QV::BVH::prune(src, &pruned, n + 3);
    ASSERT_EQ(pruned.nodes.size(), 1u);
    EXPECT_EQ(pruned.nodes[0].leaf_count, n + 3);
}

TEST(IntervalBvh, PruneCollapsesSmallSubtrees)
{
    std::vector<std::uint32_t> ids;
    const auto pts = random_points(3000, 8);
    const Tree t = build(pts, 2);
    Interval_bvh_t<6, std::uint32_t> src;
    src.nodes = t.nodes;
    src.bbox = t.bbox;
    // The ids are copied in the order of the tree's items, so the leaf ranges in the copied nodes
    // remain valid for them.
    for (const auto& p : t.items)
        src.items.push_back(p.index);
    const auto point_of_id = [&](std::uint32_t i) { return pts[i].p; };
    for (std::uint32_t max_items : {0u, 1u, 64u, 500u, 3000u}) {
        Interval_bvh_t<6, std::uint32_t> out;
        QV::BVH::prune(src, &out, max_items);
        SCOPED_TRACE(max_items);
        // Pruning merges leaves but does not split them, so with limits 0 and 1 the source's leaf
        // size of 2 is still the bound.
        check_tree(out, point_of_id, std::max<std::uint32_t>(max_items, 2));
        // The leaves below a node cover one contiguous run of items, so a collapse changes nodes
        // and leaves the item order alone.
        EXPECT_EQ(out.items, src.items);
        if (max_items == 0) {
            EXPECT_EQ(out.nodes.size(), src.nodes.size());
        }
        if (max_items >= 3000) {
            EXPECT_EQ(out.nodes.size(), 1u);
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges(out.nodes.size());
        QV::BVH::compute_node_ranges(out.nodes.data(), 0, ranges.data());
        for (std::size_t i = 0; i < out.nodes.size(); ++i)
            if (out.nodes[i].is_inner()) {
                // An inner node that survives must hold more than max_items items, or it would
                // have become a leaf itself.
                EXPECT_GT(ranges[i].second, max_items);
            }
    }
    // A source that was never built has no nodes at all, unlike one built from no items. Pruning
    // it must clear the four nodes already in the target.
    Interval_bvh_t<6, std::uint32_t> none, target;
    target.nodes.resize(4);
    QV::BVH::prune(none, &target, 64);
    EXPECT_TRUE(target.nodes.empty());
}

} // namespace
