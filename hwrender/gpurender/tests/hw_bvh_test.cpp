// The region hierarchy: its shape for the layouts that decide it (none, one, two, all alike,
// a row), the invariants of any tree (boxes hold their children, leaves cover the regions
// once), and boxes that are not finite.
#include "hwrender/gpurender/hw_bvh.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using QV::HWLIB::Bvh;
using QV::HWLIB::Bvh_box;

// Builds region hierarchies from hand-made boxes and checks the resulting node array. Regions owns
// the boxes and keeps the raw pointers that build takes; the tree's regions() leads back to those
// same objects, so a Regions must live as long as the tree is inspected. expect_sound walks the
// nodes and uses holds for the box checks, reading m_first as the start of a range of regions in a
// leaf and as the left one of two adjacent children in an interior node. Some tests build the same
// tree again, which must replace the earlier contents.
struct Regions {
    std::vector<std::unique_ptr<Bvh::Region>> owned;
    std::vector<Bvh::Region*> list;
    void add(float x, float y, float z, float size = 1.0f)
    {
        owned.emplace_back(new Bvh::Region);
        Bvh::Region* r = owned.back().get();
        // Taken before the push, so the index is the region's position in list. expect_sound uses
        // it to index its seen counters.
        r->m_region_index = std::uint32_t(list.size());
        r->m_bbox.min = qv::math::Vector<float, 3>(x, y, z);
        r->m_bbox.max = qv::math::Vector<float, 3>(x + size, y + size, z + size);
        list.push_back(r);
    }
};

// Touching faces count as held, which matters because a tight parent box shares faces with its
// children. A NaN bound compares false and so does not make the result false.
bool holds(const Bvh_box& outer, const Bvh_box& inner)
{
    for (int k = 0; k < 3; ++k)
        if (inner.min[k] < outer.min[k] || inner.max[k] > outer.max[k])
            return false;
    return true;
}

// Every region in exactly one leaf, every node's box around its children's or regions'.
void expect_sound(const Bvh& tree, std::size_t regions)
{
    std::vector<int> seen(regions, 0);
    const std::vector<Bvh::Node>& nodes = tree.nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Bvh::Node& n = nodes[i];
        if (n.is_leaf()) {
            // Checked before the loop because the loop indexes regions() with this range. A failed
            // ASSERT leaves only expect_sound, and the calling test goes on.
            ASSERT_LE(std::size_t(n.m_first) + n.m_count, tree.regions().size());
            for (std::uint32_t r = n.m_first; r < n.m_first + n.m_count; ++r) {
                ++seen[tree.regions()[r]->m_region_index];
                EXPECT_TRUE(holds(n.m_bbox, tree.regions()[r]->m_bbox)) << i;
            }
        } else {
            ASSERT_LT(std::size_t(n.m_first) + 1, nodes.size());
            for (std::uint32_t c = n.m_first; c <= n.m_first + 1; ++c) {
                // The child's link back must match the node that led to it, so a wrong m_first or
                // m_parent shows up here.
                EXPECT_EQ(nodes[c].m_parent, i);
                EXPECT_TRUE(holds(n.m_bbox, nodes[c].m_bbox)) << i;
            }
        }
    }
    for (std::size_t r = 0; r < regions; ++r)
        EXPECT_EQ(seen[r], 1) << r;
}

TEST(Bvh, no_regions_make_no_tree)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Bvh tree;
    tree.build(1, {});
    EXPECT_TRUE(tree.nodes().empty());
    EXPECT_TRUE(log.contains("  Tree is empty.")) << log.all_text();
    // An empty input must end before the build statistics are logged.
    EXPECT_FALSE(log.contains("Build time"));
}

TEST(Bvh, one_region_is_a_leaf_root_and_two_are_split)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Regions one;
    one.add(0, 0, 0);
    Bvh tree;
    tree.build(3, one.list);
    ASSERT_EQ(tree.nodes().size(), 1u);
    EXPECT_EQ(tree.nodes()[0].m_count, 1u);
    EXPECT_EQ(tree.nodes()[0].m_parent, Bvh::NONE);
    // The first argument of build sets how many visibility entries each node carries, all starting
    // at 0: here 3.
    EXPECT_EQ(tree.nodes()[0].m_visibility, std::vector<std::uint32_t>(3, 0u));
    EXPECT_TRUE(log.contains("  Nodes 1 (1 leaf, 0 interior)")) << log.all_text();
    EXPECT_TRUE(log.contains("  Max tree depth: 0"));

    Regions two;
    two.add(0, 0, 0);
    two.add(5, 0, 0);
    tree.build(1, two.list);
    // The rebuild leaves the root and two leaves, 3 nodes, with nothing left over from the
    // one-region tree.
    ASSERT_EQ(tree.nodes().size(), 3u);
    EXPECT_FALSE(tree.nodes()[0].is_leaf());
    EXPECT_EQ(tree.nodes()[0].m_first, 1u);
    EXPECT_EQ(tree.nodes()[1].m_count, 1u);
    EXPECT_EQ(tree.nodes()[2].m_count, 1u);
    // Split along x: the left child is the region at 0.
    EXPECT_EQ(tree.regions()[tree.nodes()[1].m_first]->m_region_index, 0u);
}

// All alike: every split costs the same, so each level peels one region off along z until
// the depth limit makes two leaves, one of them with all the rest.
TEST(Bvh, regions_all_alike_peel_off_one_a_level_down_to_the_depth_limit)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Regions alike;
    for (int i = 0; i < 70; ++i)
        alike.add(0, 0, 0);
    Bvh tree;
    tree.build(1, alike.list);
    // Interior nodes sit at depths 0 to 63, one a level. Each gives off a single region, which
    // makes 64 leaves of one, plus a last leaf with the other 70 - 64 = 6.
    EXPECT_EQ(tree.interior_count(), 64);
    EXPECT_EQ(tree.leaf_count(), 65u);
    EXPECT_EQ(tree.max_depth(), 64);
    // Both children of the deepest split lie at depth 64, and the leaf with one region is counted
    // as well as the one with six.
    EXPECT_EQ(tree.depth_limit_count(), 2u);
    EXPECT_TRUE(log.contains("  Reached tree depth limit 2 times")) << log.all_text();
    std::uint32_t largest = 0;
    for (const Bvh::Node& n : tree.nodes())
        if (n.is_leaf())
            largest = std::max(largest, n.m_count);
    EXPECT_EQ(largest, 70u - 64u);
    expect_sound(tree, 70);
}

TEST(Bvh, any_layout_gives_a_sound_tree_and_clusters_split_apart)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    // The seed is fixed, but the distributions and the order in which the arguments of add are
    // evaluated may differ between compilers, so the checks hold for whatever layout comes out.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(-100.0f, 100.0f), size(0.1f, 5.0f);
    Regions scattered;
    for (int i = 0; i < 500; ++i)
        scattered.add(at(random), at(random), at(random), size(random));
    Bvh tree;
    tree.build(1, scattered.list);
    expect_sound(tree, 500);
    // One region per leaf gives 500 leaves, and a binary tree over them has 499 interior nodes:
    // 999 in all.
    EXPECT_EQ(tree.nodes().size(), 2u * 500 - 1);

    // Two far clusters along y: the root splits them apart.
    Regions clusters;
    // i = 0 to 3 forms a 2 by 2 group in x and z at y = 0, and i = 4 to 7 the same group at y =
    // 1000. The left child's box should therefore end at y = 1.
    for (int i = 0; i < 8; ++i)
        clusters.add(float(i % 2), i < 4 ? 0.0f : 1000.0f, float(i / 2 % 2));
    tree.build(1, clusters.list);
    const Bvh::Node& left = tree.nodes()[tree.nodes()[0].m_first];
    EXPECT_LT(left.m_bbox.max[1], 10.0f);
    // An interior node has NONE as its count, so the 4 is compared only when the left child is a
    // leaf.
    EXPECT_EQ(left.m_count == Bvh::NONE ? 4u : left.m_count, 4u);
    expect_sound(tree, 8);
}

TEST(Bvh, boxes_that_are_not_finite_still_build)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Regions odd;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    odd.add(0, 0, 0);
    odd.add(nan, 0, 0);
    // In x this box runs from -inf to -inf + inf, which is NaN; in y and z it runs from 0 to inf.
    odd.add(-inf, 0, 0, inf);
    odd.add(3, 3, 3);
    odd.list.push_back(nullptr);
    Bvh tree;
    tree.build(1, odd.list);
    ASSERT_FALSE(tree.nodes().empty());
    std::size_t covered = 0;
    for (const Bvh::Node& n : tree.nodes())
        if (n.is_leaf())
            covered += n.m_count;
    // The list has five entries and the null one must be left out, while regions with NaN or
    // infinite bounds still each need a place in a leaf.
    EXPECT_EQ(covered, 4u);
}

} // namespace
