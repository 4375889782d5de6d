// Conversion of interval hierarchies into flattened ones for every branching factor.
#include "raytrace/particlemap/interval_bvh.h"
#include "raytrace/particlemap/interval_convert.h"
#include "raytrace/particlemap/particlemap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using QV::BVH::Bvh_t;
using QV::BVH::Interval_bvh_t;

namespace {

using Src = Interval_bvh_t<6, std::uint32_t>;

struct Points {
    std::vector<QV::PMAP::Vec<6>> p;
    QV::BVH::Box<6> operator()(std::uint32_t i) const { return QV::PMAP::point_box<6>(p[i]); }
};

Src build_source(const Points& pts, std::uint32_t leaf_size)
{
    Src t;
    Src::Options o;
    o.leaf_size = leaf_size;
    t.init(o, static_cast<std::uint32_t>(pts.p.size()), pts, pts, Src::Split_always());
    return t;
}

Points random_points(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    Points pts;
    pts.p.resize(n);
    for (auto& v : pts.p)
        for (std::size_t a = 0; a < 6; ++a)
            v[a] = u(rng);
    return pts;
}

// Every item in exactly one leaf, every box holding its items and its children's boxes,
// children contiguous, leaf links to the end, at most 2^ceil(log2 b) children.
void check_flat(const Bvh_t<6>& t, const Points& pts, std::uint32_t branching)
{
    ASSERT_GT(t.node_count, 0u);
    std::uint32_t limit = 1;
    while (limit < branching)
        limit *= 2;
    std::vector<int> seen(pts.p.size(), 0), reached(t.node_count, 0);
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const std::uint32_t j = stack.back();
        stack.pop_back();
        ++reached[j];
        const auto& n = t.nodes[j];
        if (n.is_leaf()) {
            EXPECT_EQ(n.skip, t.node_count - j);
            ASSERT_LE(n.first_item + n.count, t.item_count);
            for (std::uint32_t i = 0; i < n.count; ++i) {
                const std::uint32_t item = t.items[n.first_item + i];
                ++seen[item];
                for (std::size_t a = 0; a < 6; ++a) {
                    ASSERT_LE(n.bbox.min[a], pts.p[item][a]);
                    ASSERT_LE(pts.p[item][a], n.bbox.max[a]);
                }
            }
            continue;
        }
        ASSERT_GE(n.count, 1u);
        ASSERT_LE(n.count, limit);
        for (std::uint32_t c = 0; c < n.count; ++c) {
            const std::uint32_t ch = j + n.skip + c;
            ASSERT_LT(ch, t.node_count);
            ASSERT_GT(ch, j);
            for (std::size_t a = 0; a < 6; ++a) {
                ASSERT_LE(n.bbox.min[a], t.nodes[ch].bbox.min[a]);
                ASSERT_LE(t.nodes[ch].bbox.max[a], n.bbox.max[a]);
            }
            stack.push_back(ch);
        }
    }
    for (int s : seen)
        ASSERT_EQ(s, 1);
    for (int r : reached)
        ASSERT_EQ(r, 1);
}

TEST(IntervalConvert, EveryBranchingFactorKeepsTheItems)
{
    const Points pts = random_points(3001, 4);
    const Src src = build_source(pts, 3);
    for (std::uint32_t b = 2; b <= 64; ++b) {
        Bvh_t<6> t;
        QV::BVH::convert(src, &t, b, 0);
        SCOPED_TRACE(b);
        EXPECT_EQ(t.layout, 0);
        check_flat(t, pts, b);
    }
}

TEST(IntervalConvert, BinaryCopiesNodeForNode)
{
    const Points pts = random_points(200, 5);
    const Src src = build_source(pts, 4);
    Bvh_t<6> t;
    QV::BVH::convert(src, &t, 2, 0);
    ASSERT_EQ(t.node_count, src.nodes.size());
    for (std::uint32_t i = 0; i < t.node_count; ++i) {
        if (src.nodes[i].is_inner()) {
            EXPECT_EQ(t.nodes[i].count, 2u);
            EXPECT_EQ(t.nodes[i].skip, src.nodes[i].child_offset());
        } else {
            EXPECT_EQ(t.nodes[i].count, src.nodes[i].leaf_count);
        }
    }
}

// A complete interval tree of depth 2 becomes one root over four leaves with branching 3
// or 4; a leaf root stays one leaf for every factor.
TEST(IntervalConvert, GatheringShapes)
{
    Src src;
    src.nodes.resize(7);
    src.nodes[0].set_inner(0, 1, 0.5f, 0.5f);
    src.nodes[1].set_inner(1, 2, 0.5f, 0.5f);
    src.nodes[2].set_inner(1, 3, 0.5f, 0.5f);
    for (std::uint32_t i = 0; i < 4; ++i)
        src.nodes[3 + i].set_leaf(1, i);
    src.items = {0, 1, 2, 3};
    for (std::size_t a = 0; a < 6; ++a) {
        src.bbox.min[a] = 0.0f;
        src.bbox.max[a] = 1.0f;
    }
    for (std::uint32_t b : {3u, 4u}) {
        Bvh_t<6> t;
        QV::BVH::convert(src, &t, b, 0);
        ASSERT_EQ(t.node_count, 5u);
        EXPECT_EQ(t.nodes[0].count, 4u);
        EXPECT_EQ(t.nodes[0].skip, 1u);
        for (std::uint32_t i = 1; i <= 4; ++i)
            EXPECT_EQ(t.nodes[i].skip, 5u - i);
        // The converted boxes are the interval boxes: the left child of the left child
        // ends at the planes on axes 0 and 1.
        EXPECT_EQ(t.nodes[1].bbox.max[0], 0.5f);
        EXPECT_EQ(t.nodes[1].bbox.max[1], 0.5f);
    }

    Src leaf;
    leaf.nodes.resize(1);
    leaf.nodes[0].set_leaf(9, 0);
    leaf.items = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (std::uint32_t b = 2; b <= 64; ++b) {
        Bvh_t<6> t;
        QV::BVH::convert(leaf, &t, b, 0);
        ASSERT_EQ(t.node_count, 1u);
        EXPECT_EQ(t.nodes[0].count, 9u);
        EXPECT_EQ(t.nodes[0].first_item, 0u);
        EXPECT_EQ(t.nodes[0].skip, 1u);
    }

    // A source without items empties the target and still sets its ordering.
    Bvh_t<6> t;
    QV::BVH::convert(leaf, &t, 4, 0);
    t.layout = 1;
    QV::BVH::convert(Src(), &t, 4, 0);
    EXPECT_EQ(t.node_count, 0u);
    EXPECT_EQ(t.item_count, 0u);
    EXPECT_EQ(t.layout, 0);
}

// Leaf integers past 2^24 reach the flattened tree exactly.
TEST(IntervalConvert, LeafIntegersExactBeyondFloatPrecision)
{
    const std::uint32_t big = (1u << 24) + 1;
    Src src;
    src.nodes.resize(3);
    src.nodes[0].set_inner(0, 1, 0.5f, 0.5f);
    src.nodes[1].set_leaf(big, 0);
    src.nodes[2].set_leaf(3, big);
    src.items.resize(big + 3);
    for (std::uint32_t i = 0; i < src.items.size(); ++i)
        src.items[i] = i;
    for (std::uint32_t b : {2u, 8u}) {
        Bvh_t<6> t;
        QV::BVH::convert(src, &t, b, 0);
        ASSERT_EQ(t.node_count, 3u);
        // After leaf reordering the right leaf comes first in the item array.
        EXPECT_EQ(t.nodes[2].first_item, 0u);
        EXPECT_EQ(t.nodes[2].count, 3u);
        EXPECT_EQ(t.items[0], big);
        EXPECT_EQ(t.nodes[1].first_item, 3u);
        EXPECT_EQ(t.nodes[1].count, big);
    }
}

} // namespace
