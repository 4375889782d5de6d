// The light-region map: direction bins, the split records of the cluster tree, the
// partitions' kd-trees and point location, and the best-first partitions themselves.
#include "raytrace/ibl/ibl_map.h"
#include "raytrace/ibl/ibl_map_element.h"
#include "raytrace/ibl/tests/ibl_test_support.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace QV;
using namespace QV::IBL;

// The vector must not be zero: its length would be 0 and the division would give NaN.
Vector3f unit(float x, float y, float z)
{
    const float l = std::sqrt(x * x + y * y + z * z);
    return Vector3f(x / l, y / l, z / l);
}

Cell box(float u0, float v0, float u1, float v1)
{
    Cell c;
    c.min[0] = u0;
    c.min[1] = v0;
    c.max[0] = u1;
    c.max[1] = v1;
    return c;
}

// A root over two leaf clusters with the given boxes.
IBL_map_data two_leaves(const Cell& a, const Cell& b)
{
    // Hand-built in the form the tests read: an inner node's count is its number of children and
    // its skip leads to the first of them, while a leaf's count is its number of items.
    IBL_map_data m;
    m.bvh.resize_nodes(3);
    m.bvh.layout = 0;
    m.bvh.nodes[0].count = 2;
    m.bvh.nodes[0].first_item = 0xFFFFFFFFu;
    m.bvh.nodes[0].skip = 1;
    m.bvh.nodes[1].bbox = a;
    m.bvh.nodes[2].bbox = b;
    for (int j = 1; j < 3; ++j) {
        m.bvh.nodes[j].count = 1;
        m.bvh.nodes[j].first_item = std::uint32_t(j - 1);
        // A leaf's skip leads past its subtree: 1 + 2 and 2 + 1 both give 3, the end of the node
        // array.
        m.bvh.nodes[j].skip = std::uint32_t(3 - j);
    }
    m.bvh.nodes[0].bbox = a;
    m.bvh.nodes[0].bbox.insert(b);
    m.clusters.resize(3);
    // Three channels for each of the three clusters.
    m.rep_values.assign(9, 1.0f);
    m.levels.assign(3, 0);
    m.value_dimension = 3;
    return m;
}

// The 256 bins are 16 rows from +z to -z with 16 columns of 22.5 degrees around the axis. +y is at
// 90 degrees, column 4, so it falls in 8 * 16 + 4 = 132. A direction just below +x wraps round to
// the last column, 143. Close to a pole the column is dropped, which gives 0 or 240.
TEST(IBL_bins, goldens)
{
    struct Case {
        Vector3f d;
        int bin;
    };
    const Case cases[] = {
        {Vector3f(0, 0, 1), 0},     {Vector3f(0, 0, -1), 240},          {Vector3f(1, 0, 0), 128},
        {Vector3f(0, 1, 0), 132},   {unit(1, -0.0001f, 0), 143},         {Vector3f(-1, 0, 0), 136},
        {Vector3f(0, -1, 0), 140},  {unit(0.0001f, 0.0001f, 1), 0},      {unit(0, 0.0001f, -1), 240},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bin_of(c.d), c.bin) << c.d.x << " " << c.d.y << " " << c.d.z;
    // The first 16 bins share the pole as their direction, and bin_of sends the pole to column 0.
    // That is why the round trip below starts at 16 and stops before 240.
    for (int b = 0; b < 16; ++b) {
        EXPECT_EQ(bin_direction(b).z, 1.0f);
        EXPECT_EQ(bin_direction(b).x, 0.0f);
    }
    // Bin 17 is row 1, column 1: 180 / 15 = 12 degrees from the pole, and 1.5 * 22.5 = 33.75
    // degrees around it, the middle of the column.
    const Vector3f d17 = bin_direction(17);
    EXPECT_NEAR(std::acos(d17.z) * 180 / 3.14159265, 12.0, 1e-4);
    EXPECT_NEAR(std::atan2(d17.y, d17.x) * 180 / 3.14159265, 33.75, 1e-4);
    // Every bin direction but those of the poles falls back into its own bin.
    for (int b = 16; b < 240; ++b)
        EXPECT_EQ(bin_of(bin_direction(b)), b) << b;
    // Which bin NaN gets is left open, but it must be a valid table index. Converting NaN to an
    // integer is undefined in C++, so it cannot simply be passed through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int wild = bin_of(Vector3f(nan, nan, nan));
    EXPECT_TRUE(wild >= 0 && wild < 256);
}

TEST(IBL_kd_tree, splits_at_the_gap_on_the_wider_side)
{
    struct Case {
        const char* name;
        Cell a, b, cell;
        float split;
        int axis, first_is_lower;
    };
    // The split is the middle of the gap between the two boxes, here (0.25 + 0.5) / 2 = 0.375.
    // With gaps on both axes the longer side of the cell decides: the tall cell is split along v
    // at (0.5 + 1) / 2 = 0.75, and a square one along u. Touching boxes count as a gap of width 0.
    // Overlapping ones have no gap, and the split falls on the cell's lower edge.
    const Case cases[] = {
        {"gap along u", box(0, 0, 0.25f, 1), box(0.5f, 0, 1, 1), box(0, 0, 1, 1), 0.375f, 0, 1},
        {"other order", box(0.5f, 0, 1, 1), box(0, 0, 0.25f, 1), box(0, 0, 1, 1), 0.375f, 0, 0},
        {"both gaps, tall cell", box(0, 0, 0.25f, 0.5f), box(0.5f, 1, 1, 2), box(0, 0, 1, 2), 0.75f, 1, 1},
        {"both gaps, square cell", box(0, 0, 0.25f, 0.25f), box(0.5f, 0.5f, 1, 1), box(0, 0, 1, 1), 0.375f, 0, 1},
        {"only a v gap", box(0, 0.5f, 1, 1), box(0, 0, 1, 0.25f), box(0, 0, 1, 1), 0.375f, 1, 0},
        {"touching", box(0, 0, 0.5f, 1), box(0.5f, 0, 1, 1), box(0, 0, 1, 1), 0.5f, 0, 1},
        {"overlapping", box(0, 0, 0.6f, 0.6f), box(0.4f, 0.4f, 1, 1), box(0, 0, 1, 1), 0.0f, 0, 0},
        {"flat cell", box(0.3f, 0.3f, 0.3f, 0.3f), box(0.3f, 0.3f, 0.3f, 0.3f), box(0.3f, 0.3f, 0.3f, 0.3f), 0.3f,
         0, 1},
    };
    for (const Case& c : cases) {
        const IBL_map_data m = two_leaves(c.a, c.b);
        // One record per cluster, sized before the call. The root's is checked, as the two leaves
        // have nothing to split.
        std::vector<IBL_kd_node> kd(3);
        make_kd_tree(m, 0, c.cell, kd);
        EXPECT_FLOAT_EQ(kd[0].split, c.split) << c.name;
        EXPECT_EQ(kd[0].axis, c.axis) << c.name;
        EXPECT_EQ(kd[0].first_is_lower, c.first_is_lower) << c.name;
    }
}

TEST(IBL_kd_tree, local_tree_cells_tile_the_square_and_locate_regions)
{
    const IBL_map_data m = two_leaves(box(0, 0, 0.25f, 1), box(0.5f, 0, 1, 1));
    std::vector<IBL_kd_node> kd(3);
    make_kd_tree(m, 0, m.bvh.nodes[0].bbox, kd);

    // The root alone.
    std::vector<IBL_partition_node> root(1);
    std::vector<IBL_local_kd_node> tree;
    EXPECT_TRUE(build_local_kd_tree(m, kd, index_of(root), root, tree));
    ASSERT_EQ(tree.size(), 1u);
    // The top bit marks a leaf of the local tree and the other bits hold the region's index, here
    // 0. A parent of all ones means there is none.
    EXPECT_EQ(tree[0].child, 0x80000000u);
    EXPECT_EQ(tree[0].parent, 0xFFFFFFFFu);
    EXPECT_EQ(root[0].cell.min[0], 0.0f);
    EXPECT_EQ(root[0].cell.max[1], 1.0f);
    EXPECT_EQ(locate(tree, 0.7f, 0.2f), 0);

    // Both leaves, the second one listed first.
    std::vector<IBL_partition_node> both(2);
    // Listing the clusters in reverse shows that the leaves store positions in the partition, not
    // cluster numbers: tree[1] stands for cluster 1, which is region 1, and tree[2] for cluster 2,
    // which is region 0.
    both[0].id.cluster = 2;
    both[1].id.cluster = 1;
    EXPECT_TRUE(build_local_kd_tree(m, kd, index_of(both), both, tree));
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[1].child, 0x80000001u);
    EXPECT_EQ(tree[2].child, 0x80000000u);
    EXPECT_EQ(tree[1].parent, 0u);
    // The cells meet at the split, so they also cover the strip from 0.25 to 0.5 that neither
    // cluster box contains.
    EXPECT_FLOAT_EQ(both[1].cell.max[0], 0.375f);
    EXPECT_FLOAT_EQ(both[0].cell.min[0], 0.375f);
    EXPECT_EQ(locate(tree, 0.1f, 0.5f), 1);
    EXPECT_EQ(locate(tree, 0.9f, 0.5f), 0);
    EXPECT_EQ(locate(tree, 0.375f, 0.5f), 0) << "a point on the split goes up";

    // A cut with a hole: the hole names no region.
    std::vector<IBL_partition_node> holed(1);
    holed[0].id.cluster = 1;
    // The build reports the hole but still leaves a tree that can be searched: points in the
    // covered part find region 0, the others get a negative index.
    EXPECT_FALSE(build_local_kd_tree(m, kd, index_of(holed), holed, tree));
    EXPECT_EQ(locate(tree, 0.1f, 0.5f), 0);
    EXPECT_LT(locate(tree, 0.9f, 0.5f), 0);
}

TEST(IBL_partition, root_leaf_carries_its_value)
{
    // 16 particles: the root is the only cluster, and a small sky must still light.
    DB::TESTING::Map_transaction t;
    IBL_map_job job;
    job.set(ibl_test::constant(t, 4, 4, 1, 1, 1), IBL_options());
    std::unique_ptr<IBL_map_element> e(job.build(&t));
    ASSERT_EQ(e->get_map().bvh.node_count, 1u);
    for (const auto& p : e->get_ibl_partitions()) {
        ASSERT_EQ(p.size(), 1u);
        // Radiance 1 over the sphere is 4 * PI, about 12.566. The root has no children to refine
        // into, and its priority is the fixed 1e36.
        EXPECT_NEAR(p[0].value[0], 4 * 3.14159265f, 1e-3f);
        EXPECT_EQ(p[0].priority, 1e36f);
    }
    std::vector<float> lambert;
    e->get_lambertian_table(lambert, IBL_options());
    float sum = 0;
    for (float x : lambert)
        sum += x;
    EXPECT_GT(sum, 0.0f);
}

TEST(IBL_partition, refinement_follows_the_direction)
{
    LOG::TESTING::Log_capture log;
    DB::TESTING::Map_transaction t;
    IBL_map_job job;
    IBL_options options;
    options.samples = 64;
    job.set(ibl_test::constant(t, 64, 32, 1, 1, 1), options);
    std::unique_ptr<IBL_map_element> e(job.build(&t));
    // Regions facing away get priority 0 and stay coarse, so the regions facing the
    // direction are smaller: more of them lie in the lit hemisphere.
    for (int b : {0, 128, 240}) {
        const auto& p = e->get_ibl_partitions()[b];
        EXPECT_EQ(p.size(), 64u) << b;
        int facing = 0;
        for (const auto& r : p)
            facing += (r.direction.x * bin_direction(b).x + r.direction.y * bin_direction(b).y +
                       r.direction.z * bin_direction(b).z) > 0;
        // An even spread would put about 32 of the 64 regions in the lit hemisphere, so more than
        // 40 shows that refinement favoured it.
        EXPECT_GT(facing, 40) << b;
    }
    // Without a direction the priorities are mean value times (diffuse + glossy).
    for (const auto& r : e->get_ibl_partition())
        if (r.priority != 1e36f && r.priority > 0) {
            // The factor 2 is diffuse plus glossy at their defaults. Regions with the fixed
            // priority 1e36 are left out, since theirs does not come from the value.
            EXPECT_NEAR(r.priority, 2 * (r.value[0] + r.value[1] + r.value[2]) / 3, 1e-6f);
        }
    EXPECT_TRUE(log.with_severity(LOG::SEV_WARNING).empty()) << log.all_text();
}

} // namespace

namespace {

// The split is written by hand instead of by make_kd_tree. Held to the cell, 5 becomes the upper
// edge, so the lower child gets the whole square and the other a cell of width 0; -3 does the
// reverse. In each case the areas must still add up to 1.
TEST(IBL_kd_tree, splits_outside_the_cell_are_held_to_it)
{
    const QV::IBL::IBL_map_data m = two_leaves(box(0, 0, 0.25f, 1), box(0.5f, 0, 1, 1));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float split : {5.0f, -3.0f, nan}) {
        std::vector<IBL_kd_node> kd(3);
        kd[0].split = split;
        kd[0].first_is_lower = 1;
        std::vector<IBL_partition_node> both(2);
        both[0].id.cluster = 1;
        both[1].id.cluster = 2;
        std::vector<IBL_local_kd_node> tree;
        EXPECT_TRUE(build_local_kd_tree(m, kd, index_of(both), both, tree));
        double area = 0;
        for (std::size_t j = 0; j < both.size(); ++j) {
            const Cell& c = both[j].cell;
            area += double(c.max[0] - c.min[0]) * double(c.max[1] - c.min[1]);
            // A cell of width 0 has no interior point that could be looked up.
            if (c.max[0] > c.min[0]) {
                EXPECT_EQ(locate(tree, (c.min[0] + c.max[0]) / 2, 0.5f), std::int64_t(j)) << split;
            }
        }
        EXPECT_DOUBLE_EQ(area, 1.0) << split;
    }
}

} // namespace

namespace {

// The context gets the same options as the job and the bins' own directions, so ids and priorities
// have to agree exactly and in the same order. The sampler has to be set in the sample context
// before the partition is computed.
TEST(IBL_context, partitions_from_an_element_match_the_stored_ones)
{
    DB::TESTING::Map_transaction t;
    IBL_map_job job;
    IBL_options options;
    options.samples = 32;
    job.set(ibl_test::constant(t, 32, 16, 1, 2, 3), options);
    std::unique_ptr<IBL_map_element> e(job.build(&t));
    IBL_context_base context;
    context.init(e.get(), options);
    SAMP::Sample_context root;
    root.sampler = ibl_sampler();
    for (int b : {0, 77, 250}) {
        const auto& p = context.compute_partition(root, bin_direction(b));
        const auto& stored = e->get_ibl_partitions()[b];
        ASSERT_EQ(p.size(), stored.size()) << b;
        for (std::size_t j = 0; j < p.size(); ++j) {
            EXPECT_EQ(p[j].id, stored[j].id) << b;
            EXPECT_EQ(p[j].priority, stored[j].priority) << b;
        }
    }
    // A context that was never given a map keeps its empty partition.
    IBL_context_base empty;
    EXPECT_TRUE(empty.compute_partition(root, Vector3f(0, 0, 1)).empty());
}

} // namespace

namespace {

// The two-dimensional search hierarchy under the light-region map.
TEST(IBL_hierarchy, leaves_tile_the_slots_and_boxes_are_tight)
{
    struct Case {
        unsigned w, h;
    };
    // 4 x 4 gives 16 samples, which just fits one leaf, and 3 x 5 gives 15. 40 x 20 gives 800 and
    // needs a real tree.
    for (const Case& c : {Case{4, 4}, Case{3, 5}, Case{40, 20}, Case{1, 1}}) {
        DB::TESTING::Map_transaction t;
        IBL_map_job job;
        job.set(ibl_test::constant(t, c.w, c.h, 1, 1, 1), IBL_options());
        std::unique_ptr<IBL_map_element> e(job.build(&t));
        const auto& bvh = e->get_map().bvh;
        const std::uint32_t n = c.w * c.h;
        ASSERT_GT(bvh.node_count, 0u);
        EXPECT_EQ(bvh.layout, 0);
        if (n <= 16) {
            ASSERT_EQ(bvh.node_count, 1u);
            EXPECT_EQ(bvh.nodes[0].first_item, 0u);
            EXPECT_EQ(bvh.nodes[0].skip, 1u);
            EXPECT_EQ(bvh.nodes[0].count, n);
        }
        Env_functor f(e->get_texture(), &t);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> leaves;
        std::vector<int> seen(n, 0);
        for (std::uint32_t j = 0; j < bvh.node_count; ++j) {
            const auto& node = bvh.nodes[j];
            if (!node.is_leaf()) {
                EXPECT_EQ(node.count, 2u) << "every inner cluster has two children";
                continue;
            }
            EXPECT_LE(node.count, 16u);
            leaves.push_back({node.first_item, node.first_item + node.count});
            // The box is grown again from the sample positions and compared without a tolerance,
            // so a node box that is even slightly too large fails.
            Cell tight = BVH::empty_box<2>();
            for (std::uint32_t k = 0; k < node.count; ++k) {
                // Leaves hold slots, not samples: particle() maps a slot to its sample index, and
                // seen counts how often each sample turns up.
                const std::uint32_t q = e->get_map().particle(node.first_item + k);
                ASSERT_LT(q, n);
                ++seen[q];
                const PMAP::Vec<2> p = f.get_position(q);
                tight.insert(Cell(p, p));
            }
            for (int a = 0; a < 2; ++a) {
                EXPECT_EQ(node.bbox.min[a], tight.min[a]) << j;
                EXPECT_EQ(node.bbox.max[a], tight.max[a]) << j;
            }
        }
        std::sort(leaves.begin(), leaves.end());
        std::uint32_t next = 0;
        for (const auto& l : leaves) {
            EXPECT_EQ(l.first, next);
            next = l.second;
        }
        EXPECT_EQ(next, n);
        // Counting the entries equal to 1 catches both a sample that is missing and one that is
        // stored twice.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), std::ptrdiff_t(n)) << "every sample in one leaf";
    }
}

} // namespace

namespace {

// The count is a target, not a promise. Expanding a cluster puts two children in place of one
// region, so a count of 1 also ends with 2 regions, and a huge one stops when only leaves are
// left.
TEST(IBL_partition, sample_counts_of_any_size)
{
    DB::TESTING::Map_transaction t;
    const DB::Tag tag = ibl_test::constant(t, 32, 16, 1, 1, 1);
    for (std::int32_t samples : {std::numeric_limits<std::int32_t>::max(), 0, -5, 1}) {
        IBL_options o;
        o.samples = samples;
        IBL_map_job job;
        job.set(tag, o);
        std::unique_ptr<IBL_map_element> e(job.build(&t));
        std::size_t leaves = 0;
        for (std::uint32_t j = 0; j < e->get_map().bvh.node_count; ++j)
            leaves += e->get_map().bvh.nodes[j].is_leaf();
        // A huge count expands every cluster; none at all still expands the root once.
        const std::size_t want = samples > 1000 ? leaves : 2;
        for (const auto& p : e->get_ibl_partitions())
            EXPECT_EQ(p.size(), want) << samples;
    }
}

} // namespace
