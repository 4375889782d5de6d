#include "raytrace/bvh/bvh.h"
#include "raytrace/bvh/testing/bvh_invariants.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace QV::BVH;
using QV::BVH::testing::check_bvh;
using QV::BVH::testing::Tree_shape;

template <std::size_t D>
Box<D> make_box(const float* lo, const float* hi)
{
    Box<D> b;
    for (std::size_t a = 0; a < D; ++a) {
        b.min[a] = lo[a];
        b.max[a] = hi[a];
    }
    return b;
}

// Item boxes from a table, counting every call.
template <std::size_t D>
struct Counting_boxes {
    const std::vector<Box<D>>* boxes;
    mutable std::uint64_t calls = 0;
    Box<D> operator()(std::uint32_t i) const
    {
        ++calls;
        return (*boxes)[i];
    }
};

template <std::size_t D>
std::vector<Box<D>> random_boxes(std::uint32_t count, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-100.0f, 100.0f);
    std::uniform_real_distribution<float> size(0.0f, 5.0f);
    std::vector<Box<D>> boxes(count);
    for (auto& b : boxes)
        for (std::size_t a = 0; a < D; ++a) {
            b.min[a] = pos(rng);
            b.max[a] = b.min[a] + size(rng);
        }
    return boxes;
}

template <std::size_t D>
typename Bvh_t<D>::Options options_row(int layout, int leaf_size, int leaf_ba, int leaf_sah,
                                       int node_ba, int node_sah, int cache, int group)
{
    typename Bvh_t<D>::Options o;
    o.layout = layout;
    o.leaf_size = leaf_size;
    o.leaf_best_axis_limit = leaf_ba;
    o.leaf_sah_limit = leaf_sah;
    o.node_best_axis_limit = node_ba;
    o.node_sah_limit = node_sah;
    o.box_cache_size = cache;
    o.node_group_limit = group;
    for (std::size_t a = 0; a < D; ++a)
        o.axis_weights[a] = 1.0f;
    return o;
}

// The option rows of the hierarchy's callers, and rows that force each division rule.
struct Row {
    const char* name;
    int layout, leaf_size, leaf_ba, leaf_sah, node_ba, node_sah, cache, group;
};
const Row rows[] = {
    {"region hierarchy", 1, 1, 65536, 1024, 65536, 1024, 262144, 6},
    {"triangle hierarchy", 1, 8, 65536, 512, 65536, 512, 262144, 4},
    {"subdivision static", 1, 2, 65536, 0, 65536, 0, 262144, 2},
    {"master over instances", 0, 1, 0, 0, 0, 0, 0, 2},
    {"best axis only, small cache", 1, 2, 65536, 0, 65536, 0, 5, 3},
    {"partition only, breadth first", 0, 3, 0, 0, 0, 0, 1000, 2},
};

template <std::size_t D>
void check_rows_for_dimension()
{
    const std::uint32_t counts[] = {0, 1, 2, 3, 17, 500, 3000};
    for (const Row& r : rows) {
        for (std::uint32_t count : counts) {
            SCOPED_TRACE(std::string(r.name) + ", D " + std::to_string(D) + ", count " +
                         std::to_string(count));
            const auto boxes = random_boxes<D>(count, 7 + count);
            Counting_boxes<D> functor{&boxes};
            typename Bvh_t<D>::Split_always split;
            Bvh_t<D> bvh;
            const auto o = options_row<D>(r.layout, r.leaf_size, r.leaf_ba, r.leaf_sah, r.node_ba,
                                          r.node_sah, r.cache, r.group);
            bvh.init(o, count, functor, split);
            EXPECT_EQ(bvh.layout, r.layout);
            Tree_shape shape;
            EXPECT_EQ(check_bvh<D>(bvh, boxes, &shape), "");
            if (count == 0) {
                EXPECT_EQ(functor.calls, 0u);
            }
            if (count > 0 && count <= static_cast<std::uint32_t>(r.leaf_size)) {
                EXPECT_EQ(bvh.node_count, 1u);
                EXPECT_EQ(functor.calls, count);
            }
            if (count > 0 && count <= static_cast<std::uint32_t>(r.cache)) {
                EXPECT_EQ(functor.calls, count) << "precomputed boxes are asked once each";
            }
            if (count > static_cast<std::uint32_t>(r.leaf_size)) {
                EXPECT_LE(shape.max_children, static_cast<std::uint32_t>(r.group));
            }
        }
    }
}

TEST(Bvh_build, rows_of_options_give_sound_trees_in_2_3_and_6_dimensions)
{
    check_rows_for_dimension<2>();
    check_rows_for_dimension<3>();
    check_rows_for_dimension<6>();
}

TEST(Bvh_build, rebuilding_smaller_leaves_nothing_stale)
{
    const auto big = random_boxes<3>(1000, 1);
    const auto small = random_boxes<3>(5, 2);
    Bvh_t<3> bvh;
    Bvh_t<3>::Split_always split;
    const auto o = options_row<3>(1, 1, 65536, 1024, 65536, 1024, 262144, 6);
    bvh.init(o, 1000, Counting_boxes<3>{&big}, split);
    bvh.init(o, 5, Counting_boxes<3>{&small}, split);
    EXPECT_EQ(check_bvh<3>(bvh, small), "");
    bvh.init(o, 0, Counting_boxes<3>{&small}, split);
    EXPECT_EQ(bvh.node_count, 0u);
    EXPECT_EQ(bvh.item_count, 0u);
    EXPECT_FALSE(bvh.nodes);
    EXPECT_FALSE(bvh.items);
}

TEST(Bvh_build, two_leaves_collapse_in_either_layout)
{
    const float lo0[] = {0, 0, 0}, hi0[] = {1, 1, 1};
    const float lo1[] = {10, 0, 0}, hi1[] = {11, 1, 1};
    const std::vector<Box<3>> boxes{make_box<3>(lo0, hi0), make_box<3>(lo1, hi1)};
    Bvh_t<3>::Split_always split;
    struct Expect {
        int layout;
        std::uint32_t skips[3];
    };
    for (const Expect& e : {Expect{1, {3, 1, 1}}, Expect{0, {1, 2, 1}}}) {
        Bvh_t<3> bvh;
        bvh.init(options_row<3>(e.layout, 1, 65536, 1024, 65536, 1024, 16, 6), 2,
                 Counting_boxes<3>{&boxes}, split);
        ASSERT_EQ(bvh.node_count, 3u);
        EXPECT_EQ(bvh.nodes[0].count, 2u);
        EXPECT_EQ(bvh.nodes[0].first_item, 0xFFFFFFFFu);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bvh.nodes[i].skip, e.skips[i]) << "layout " << e.layout << " node " << i;
        EXPECT_EQ(check_bvh<3>(bvh, boxes), "");
    }
}

// Items whose boxes are one point keep their order and split at half their length: the leaf
// pass makes one-item leaves of 0, 1, 2, 3, 4 in that order (divisions 2 + 3, 1 + 1, 1 + 2).
TEST(Bvh_build, point_boxes_split_by_position)
{
    const float p[] = {2, 2, 2};
    const std::vector<Box<3>> boxes(5, make_box<3>(p, p));
    using Tmp = Bvh_tmp<3, Counting_boxes<3>, Bvh_t<3>::Split_always>;
    Tmp tmp;
    Bvh_t<3>::Split_always split;
    const Counting_boxes<3> functor{&boxes};
    tmp.init(options_row<3>(1, 1, 65536, 1024, 65536, 1024, 16, 2), 5, functor, split);
    for (std::uint32_t i = 0; i < 5; ++i) {
        ASSERT_NE(tmp.nodes[i].items, nullptr);
        EXPECT_EQ(tmp.nodes[i].count, 1);
        EXPECT_EQ(*tmp.nodes[i].items, i);
    }
    EXPECT_EQ(tmp.root->count_child_nodes(tmp) + 1, 9);

    Bvh_t<3> bvh;
    bvh.init(options_row<3>(1, 1, 65536, 1024, 65536, 1024, 16, 2), 5, functor, split);
    EXPECT_EQ(check_bvh<3>(bvh, boxes), "");
    EXPECT_EQ(bvh.node_count, 9u);
}

// Nested and duplicate boxes share one centre; every division must still halve them, whatever
// rule the range size picks, or the tree grows as high as the items are many.
TEST(Bvh_build, coinciding_centres_give_logarithmic_height)
{
    const std::uint32_t n = 16000;
    struct Case {
        const char* name;
        bool nested;
        int leaf_ba, leaf_sah;
    };
    const Case cases[] = {
        {"nested, partition", true, 0, 0},
        {"nested, best axis", true, 65536, 0},
        {"nested, sweep and best axis", true, 65536, 512},
        {"duplicates, caller row", false, 65536, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Box<3>> boxes(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const float r = c.nested ? 1.0f + static_cast<float>(i) : 1.0f;
            const float lo[] = {-r, -r, -0.5f}, hi[] = {r, r, 0.5f};
            boxes[i] = make_box<3>(lo, hi);
        }
        Bvh_t<3> bvh;
        Bvh_t<3>::Split_always split;
        bvh.init(options_row<3>(1, 8, c.leaf_ba, c.leaf_sah, 65536, 512, 262144, 4), n,
                 Counting_boxes<3>{&boxes}, split);
        Tree_shape shape;
        ASSERT_EQ(check_bvh<3>(bvh, boxes, &shape), "");
        EXPECT_LE(shape.height, 3u * 14u) << "height " << shape.height;
    }
}

// Ranges the area heuristic cannot tell apart or weighs wrongly: every cut of the sweep costs
// 0 (points on one line), no number (boxes empty on two axes and reaching to infinity on the
// third, as a mesh of one repeated corner at (NaN, tiny, inf) gives) or -inf (boxes empty on
// the last axis only, beside one real box). Peeling one item per division would make the
// tree as high as the range is long, and its build cubic in time.
TEST(Bvh_build, weightless_ranges_give_logarithmic_height)
{
    const std::uint32_t n = 2000;
    const float inf = std::numeric_limits<float>::infinity();
    enum Kind { points_on_a_line, unbounded_empty, empty_on_z };
    struct Case {
        const char* name;
        Kind kind;
        int axis;       // the line's axis
        int leaf_size;  // 1: the node pass gets the whole range
    };
    const Case cases[] = {
        {"points along x, leaf pass", points_on_a_line, 0, 8},
        {"points along z, node pass", points_on_a_line, 2, 1},
        {"unbounded empty boxes, leaf pass", unbounded_empty, 0, 8},
        {"unbounded empty boxes, node pass", unbounded_empty, 0, 1},
        {"empty on z beside a real box, leaf pass", empty_on_z, 0, 8},
        {"empty on z beside a real box, node pass", empty_on_z, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Box<3>> boxes(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (c.kind == unbounded_empty) {
                boxes[i] = empty_box<3>();
                boxes[i].max[2] = inf;
            } else if (c.kind == empty_on_z) {
                const float lo[] = {-2, -1e11f, FLT_MAX}, hi[] = {-1, 1e11f, -FLT_MAX};
                const float real_lo[] = {-2, -1e11f, -1e11f}, real_hi[] = {1e11f, 1e11f, 1e11f};
                boxes[i] = i == n / 3 ? make_box<3>(real_lo, real_hi) : make_box<3>(lo, hi);
            } else {
                float p[] = {0.5f, 0.5f, 0.5f};
                p[c.axis] = static_cast<float>((i * 7919u) % n);
                boxes[i] = make_box<3>(p, p);
            }
        }
        Bvh_t<3> bvh;
        Bvh_t<3>::Split_always split;
        bvh.init(options_row<3>(1, c.leaf_size, 65536, 512, 65536, 512, 262144, 4), n,
                 Counting_boxes<3>{&boxes}, split);
        Tree_shape shape;
        ASSERT_EQ(check_bvh<3>(bvh, boxes, &shape), "");
        EXPECT_LE(shape.height, 3u * 11u) << "height " << shape.height;
    }
}

// Centres that spread along one axis only, while the boxes are widest along another.
TEST(Bvh_build, centres_spread_off_the_widest_axis_still_halve)
{
    const std::uint32_t n = 8000;
    std::vector<Box<3>> boxes(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float r = 1000.0f + static_cast<float>(i);
        const float y = static_cast<float>(i) * 1e-3f;
        const float lo[] = {-r, y, 0}, hi[] = {r, y + 1e-4f, 1};
        boxes[i] = make_box<3>(lo, hi);
    }
    Bvh_t<3> bvh;
    Bvh_t<3>::Split_always split;
    bvh.init(options_row<3>(1, 8, 0, 0, 0, 0, 262144, 4), n, Counting_boxes<3>{&boxes}, split);
    Tree_shape shape;
    ASSERT_EQ(check_bvh<3>(bvh, boxes, &shape), "");
    EXPECT_LE(shape.height, 3u * 13u);
}

TEST(Bvh_build, non_finite_boxes_build_sound_trees)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Box<3>> boxes = random_boxes<3>(600, 3);
    for (std::size_t i = 0; i < boxes.size(); i += 7)
        boxes[i].min[i % 3] = nan;
    for (std::size_t i = 3; i < boxes.size(); i += 11)
        boxes[i].max[i % 3] = inf;
    for (std::size_t i = 5; i < boxes.size(); i += 13)
        boxes[i] = empty_box<3>();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bvh_t<3> bvh;
        Bvh_t<3>::Split_always split;
        bvh.init(options_row<3>(r.layout, r.leaf_size, r.leaf_ba, r.leaf_sah, r.node_ba,
                                r.node_sah, r.cache, r.group),
                 static_cast<std::uint32_t>(boxes.size()), Counting_boxes<3>{&boxes}, split);
        EXPECT_EQ(check_bvh<3>(bvh, boxes), "");
    }
}

// A split functor that stops at ranges of a given size and sets every group aside.
struct Stop_and_set_aside {
    int stop_at;
    bool aside;
    mutable int asked = 0;
    bool needs_splitting(const Box<3>&, int count, const std::uint32_t*) const
    {
        ++asked;
        return count > stop_at;
    }
    bool sets_aside(const Box<3>&) const { return aside; }
};

TEST(Bvh_build, split_functor_ends_ranges_and_sets_groups_aside)
{
    const auto boxes = random_boxes<3>(64, 11);
    struct Case {
        int stop_at;
        bool aside;
        int group;
    };
    for (const Case& c : {Case{16, false, 2}, Case{16, true, 64}, Case{4, true, 3}, Case{1, true, 2}}) {
        SCOPED_TRACE(std::to_string(c.stop_at) + (c.aside ? " aside" : "") + " group " +
                     std::to_string(c.group));
        Stop_and_set_aside split{c.stop_at, c.aside};
        Bvh_t<3> bvh;
        bvh.init(options_row<3>(1, 1, 65536, 12, 65536, 12, 1048576, c.group), 64,
                 Counting_boxes<3>{&boxes}, split);
        Tree_shape shape;
        ASSERT_EQ(check_bvh<3>(bvh, boxes, &shape), "");
        EXPECT_GT(split.asked, 0);
        std::uint32_t largest_leaf = 0;
        for (std::uint32_t i = 0; i < bvh.node_count; ++i)
            if (bvh.nodes[i].is_leaf())
                largest_leaf = std::max(largest_leaf, bvh.nodes[i].count);
        EXPECT_LE(largest_leaf, static_cast<std::uint32_t>(c.stop_at));
        if (c.aside && c.group >= 64) {
            // One group over every leaf, set aside: it is the root, over all leaves.
            EXPECT_EQ(shape.height, 2u);
        }
    }
}

TEST(Bvh_pieces, partitioner_edge_cases)
{
    // Centre sums stand in for boxes: item i's box is the point s[i] / 2 on axis 0.
    struct Case {
        std::vector<float> sums;
        float position;
        std::vector<float> expect;
        int left;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{2, 4, 6}, 3, {2, 4, 6}, 3},            // every item left, the last centre on the position
        {{6, 8, 10}, 1, {8, 10, 6}, 0},          // every item right: rotated by one
        {{1, 9, 2, 8}, 2.5f, {1, 2, 8, 9}, 2},   // L1 R1 L2 R2 -> L1 L2 R2 R1
        {{nan, 1}, 5, {1, nan}, 1},              // a NaN centre is right
        {{}, 0, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<Box<1>> boxes;
        for (float s : c.sums) {
            Box<1> b;
            b.min[0] = s / 2;
            b.max[0] = s / 2;
            boxes.push_back(b);
        }
        std::vector<std::uint32_t> items;
        for (std::uint32_t i = 0; i < boxes.size(); ++i)
            items.push_back(i);
        const Simple_bbox_functor<1> f{&boxes};
        const Bbox_partitioner_functor<Simple_bbox_functor<1>> p{&f};
        int left = -1;
        Bbox_partitioner<1, std::uint32_t, decltype(p)>::run(static_cast<int>(items.size()),
                                                             items.data(), p, 0, c.position, &left);
        EXPECT_EQ(left, c.left);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const float got = c.sums[items[i]];
            if (std::isnan(c.expect[i]))
                EXPECT_TRUE(std::isnan(got));
            else
                EXPECT_EQ(got, c.expect[i]) << "position " << i;
        }
    }
}

TEST(Bvh_pieces, sweep_tables_and_cut_choice)
{
    const float a0[] = {0, 0, 0}, a1[] = {1, 1, 1};
    const float b0[] = {2, 0, 0}, b1[] = {3, 1, 1};
    const float c0[] = {4, 0, 0}, c1[] = {5, 2, 1};
    const std::vector<Box<3>> boxes{make_box<3>(a0, a1), make_box<3>(b0, b1), make_box<3>(c0, c1)};
    const Simple_bbox_functor<3> f{&boxes};
    std::uint32_t items[] = {0, 1, 2};
    Box<3> left[3], right[3];
    Build_tables<3, std::uint32_t, Simple_bbox_functor<3>>::run(0, 3, items, f, left, right);
    EXPECT_EQ(left[1].max.x, 3.0f);
    EXPECT_EQ(left[2].max.y, 2.0f);
    EXPECT_EQ(right[0].min.x, 2.0f);
    EXPECT_EQ(right[1].min.x, 4.0f);
    EXPECT_EQ(right[2].min.x, 0.0f);
    EXPECT_EQ(right[2].max.x, 0.0f);

    // Identical unit cubes: every cut costs 3 x count; the first cut of axis 0 wins.
    const std::vector<Box<3>> cubes(4, make_box<3>(a0, a1));
    const Simple_bbox_functor<3> cf{&cubes};
    using P = Bbox_partitioner_functor<Simple_bbox_functor<3>>;
    using Splitter = Split<3, std::uint32_t, Simple_bbox_functor<3>, P, Area_heuristic<3>>;
    const P cp{&cf};
    Area_heuristic<3> h{{1, 1, 1}};
    EXPECT_EQ(h(cubes[0], cubes[0], 1, 3, 0), 12.0f);
    std::uint32_t cube_items[] = {3, 2, 1, 0};
    std::uint32_t scratch[4];
    Box<3> l4[4], r4[4];
    int axis = 0, left_count = 0;
    Splitter::SAH(cubes[0], 4, cube_items, cf, cp, &axis, &left_count, l4, r4, scratch, h);
    EXPECT_EQ(axis, 0);
    EXPECT_EQ(left_count, 1);

    // One item has no cut at all.
    std::uint32_t one[] = {0};
    axis = 0;
    left_count = 0;
    Splitter::SAH(cubes[0], 1, one, cf, cp, &axis, &left_count, l4, r4, scratch, h);
    EXPECT_EQ(axis, -1);
    EXPECT_EQ(left_count, 0);

    // Infinite boxes cost at least 1e36: no cut qualifies.
    const float inf = std::numeric_limits<float>::infinity();
    const float ilo[] = {-inf, 0, 0}, ihi[] = {inf, 1, 1};
    const std::vector<Box<3>> wide(2, make_box<3>(ilo, ihi));
    const Simple_bbox_functor<3> wf{&wide};
    const P wp{&wf};
    std::uint32_t two[] = {0, 1};
    axis = 0;
    left_count = 0;
    Splitter::SAH(wide[0], 2, two, wf, wp, &axis, &left_count, l4, r4, scratch, h);
    EXPECT_EQ(axis, -1);
}

TEST(Bvh_pieces, centre_order_treats_nan_as_largest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float lo[] = {nan}, hi[] = {nan};
    const float plo[] = {1}, phi[] = {1};
    const std::vector<Box<1>> boxes{make_box<1>(lo, hi), make_box<1>(plo, phi)};
    const Simple_bbox_functor<1> f{&boxes};
    const Bvh_cmp<1, std::uint32_t, Simple_bbox_functor<1>> cmp{0, &f};
    EXPECT_TRUE(cmp(1, 0));
    EXPECT_FALSE(cmp(0, 1));
    EXPECT_FALSE(cmp(0, 0));
    EXPECT_FALSE(cmp(1, 1));
}

TEST(Bvh_pieces, cached_boxes_hit_and_collide)
{
    const auto boxes = random_boxes<3>(40, 5);
    Counting_boxes<3> inner{&boxes};
    Cache cache(8);
    std::vector<Box<3>> store(8, empty_box<3>());
    const Cached_bbox_functor<3, Counting_boxes<3>> cached{&inner, &cache, &store};
    const Box<3>& first = cached(3);
    cached(3);
    EXPECT_EQ(inner.calls, 1u);
    cached(11); // same slot as 3
    EXPECT_EQ(inner.calls, 2u);
    EXPECT_EQ(first.min.x, boxes[11].min.x);
    cached(3);
    EXPECT_EQ(inner.calls, 3u);
}

TEST(Bvh_pieces, cache_slot_count_follows_the_option)
{
    // Above box_cache_size the build's cache has the smallest power of two of at least 4 that
    // reaches the option (2 for options of 1 or 2); its slots are filled once per item while
    // the statistics are gathered, so a cache of S slots over items 0..n-1 costs n box calls
    // there, and every later call is a miss only when its slot holds another item.
    struct Case {
        int cache;
        std::uint32_t count;
    };
    for (const Case& c : {Case{1, 50}, Case{2, 50}, Case{3, 50}, Case{5, 50}, Case{1000, 1500}}) {
        const auto boxes = random_boxes<3>(c.count, c.count + static_cast<std::uint32_t>(c.cache));
        Counting_boxes<3> functor{&boxes};
        Bvh_t<3> bvh;
        Bvh_t<3>::Split_always split;
        bvh.init(options_row<3>(1, 1, 65536, 16, 65536, 16, c.cache, 2), c.count, functor, split);
        EXPECT_EQ(check_bvh<3>(bvh, boxes), "") << "cache " << c.cache;
        EXPECT_GT(functor.calls, c.count) << "a cache smaller than the items misses";
    }
}

} // namespace
