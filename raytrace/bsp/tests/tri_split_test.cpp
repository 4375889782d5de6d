/*
 * Checks how a leaf's triangles are divided by a plane, judged by their bounding boxes. Leaf
 * gathers boxes into a run, and Triangle_leaf_splitter answers with an axis and position, or with
 * false if no cut is worthwhile. Up to eight triangles the expected position comes from an exact
 * sweep over box borders, from nine on from a binned estimate; some tests call one of the two
 * directly. The last test pins the approximate math functions that the estimate's sampling strides
 * depend on.
 */
#include "raytrace/bsp/tri_split.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace QV {
namespace BSP {
namespace {

// The run points into its own Leaf, so a Leaf must not be copied or moved once boxes have been
// added.
struct Leaf {
    Static_triangle_vector triangles;
    Bbox_vector boxes;
    Static_triangle_run run;

    void add(const Bbox3f& box)
    {
        boxes.push_back(box);
        // A blank triangle keeps both vectors equally long, so one index serves for the two.
        triangles.push_back(Static_triangle());
        run.indexes.push_back(static_cast<std::uint32_t>(boxes.size() - 1));
        run.triangles = &triangles;
        run.bboxes = &boxes;
    }
};

Bbox3f box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return Bbox3f(Vector3f{x0, y0, z0}, Vector3f{x1, y1, z1});
}

TEST(Triangle_leaf_splitter, exact_sweep_cuts_at_the_cheaper_plane)
{
    Leaf leaf;
    leaf.add(box(0, 0, 0, 1, 1, 1));
    leaf.add(box(0, 0, 0, 1, 1, 1));
    leaf.add(box(2, 0, 0, 3, 1, 1));
    leaf.add(box(2, 0, 0, 3, 1, 1));
    Triangle_leaf_splitter s;
    Split split;
    ASSERT_TRUE(s.find_best_split(box(0, 0, 0, 3, 1, 1), leaf.run, &split));
    EXPECT_EQ(split.axis, 0);
    // Cutting at 1 or at 2 leaves two boxes on each side and equal areas, 2 * 6 + 2 * 10 = 32
    // either way; the lower position is expected.
    EXPECT_FLOAT_EQ(split.position, 1.0f);
}

TEST(Triangle_leaf_splitter, a_cell_too_small_on_every_axis_is_not_split)
{
    Leaf leaf;
    for (int i = 0; i < 4; ++i)
        leaf.add(box(0, 0, 0, 1e-4f, 1e-4f, 1e-4f));
    Triangle_leaf_splitter s;
    Split split;
    EXPECT_FALSE(s.full_sah(box(0, 0, 0, 2.9e-4f, 2.9e-4f, 2.9e-4f), leaf.run, &split));
}

TEST(Triangle_leaf_splitter, sorted_events_ascend_in_magnitude_with_ends_first)
{
    std::vector<float> events = {-0.5f, 0.25f, 0.5f, -0.125f, 3.0f, -2.0f, 0.5f, -0.5f};
    std::vector<float> scratch;
    Triangle_leaf_splitter::sort_full_sah_events(&events, &scratch);
    // Events are ordered by magnitude, and at equal magnitude the positive ones, the ends, precede
    // the negative ones: 0.5, 0.5, -0.5, -0.5.
    const std::vector<float> want = {-0.125f, 0.25f, 0.5f, 0.5f, -0.5f, -0.5f, -2.0f, 3.0f};
    EXPECT_EQ(events, want);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-10.0f, 10.0f);
    events.clear();
    for (int i = 0; i < 1000; ++i)
        events.push_back(u(rng));
    Triangle_leaf_splitter::sort_full_sah_events(&events, &scratch);
    for (std::size_t i = 1; i < events.size(); ++i)
        ASSERT_LE(std::fabs(events[i - 1]), std::fabs(events[i]));
}

TEST(Triangle_leaf_splitter, nine_triangles_take_the_binned_estimate)
{
    // The exact sweep would cut at x = 1 (the end of the first group); the binned estimate
    // only knows bin borders, multiples of 3/16.
    Leaf leaf;
    for (int i = 0; i < 5; ++i)
        leaf.add(box(0, 0, 0, 1, 1, 1));
    for (int i = 0; i < 4; ++i)
        leaf.add(box(2, 0, 0, 3, 1, 1));
    Triangle_leaf_splitter s;
    Split split;
    ASSERT_TRUE(s.find_best_split(box(0, 0, 0, 3, 1, 1), leaf.run, &split));
    EXPECT_EQ(split.axis, 0);
    // The plane x = 1 would give k = 5.33, so a whole k proves that the exact sweep was not used.
    const float k = split.position / (3.0f / 16.0f);
    EXPECT_FLOAT_EQ(k, std::round(k));
    Leaf eight;
    for (int i = 0; i < 4; ++i)
        eight.add(box(0, 0, 0, 1, 1, 1));
    for (int i = 0; i < 4; ++i)
        eight.add(box(2, 0, 0, 3, 1, 1));
    ASSERT_TRUE(s.find_best_split(box(0, 0, 0, 3, 1, 1), eight.run, &split));
    EXPECT_FLOAT_EQ(split.position, 1.0f);
}

TEST(Triangle_leaf_splitter, binned_ties_prefer_y_over_x_and_z_over_both)
{
    // A cube of triangles spread evenly: every axis costs the same.
    Leaf leaf;
    for (int i = 0; i < 16; ++i) {
        const float c = (float(i) + 0.5f) / 16.0f;
        leaf.add(box(c - 0.01f, c - 0.01f, c - 0.01f, c + 0.01f, c + 0.01f, c + 0.01f));
    }
    Triangle_leaf_splitter s;
    Split split;
    ASSERT_TRUE(s.quick_sah_optimization(box(0, 0, 0, 1, 1, 1), leaf.run, &split));
    EXPECT_EQ(split.axis, 2);
    // These boxes fill the cell along z, so a cut there would divide all of them; x and y remain
    // tied and y wins.
    Leaf flat;
    for (int i = 0; i < 16; ++i) {
        const float c = (float(i) + 0.5f) / 16.0f;
        flat.add(box(c - 0.01f, c - 0.01f, 0, c + 0.01f, c + 0.01f, 1));
    }
    ASSERT_TRUE(s.quick_sah_optimization(box(0, 0, 0, 1, 1, 1), flat.run, &split));
    EXPECT_EQ(split.axis, 1);
}

TEST(fast_math, approximations_hit_their_anchor_points)
{
    EXPECT_EQ(fast_exp(0.0f), 1.0f);
    EXPECT_NEAR(fast_exp(1.0f), 2.71828f, 0.05f);
    EXPECT_NEAR(fast_exp(10.0f), 22026.5f, 22026.5f * 0.03f);
    EXPECT_EQ(fast_log2(1024.0f), 10.0f);
    // The sampling strides of the binned estimate.
    struct {
        float n;
        int stride;
    } cases[] = {{101.0f, 2}, {1000.0f, 3}, {1000000.0f, 6}};
    // The products lie just below whole numbers, for instance 0.3 * log2(101) = 1.997, so a
    // slightly high fast_log2 would already change a stride.
    for (const auto& c : cases)
        EXPECT_EQ(1 + int(0.3f * fast_log2(c.n)), c.stride) << c.n;
}

} // namespace
} // namespace BSP
} // namespace QV
