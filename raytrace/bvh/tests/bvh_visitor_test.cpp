/*
 * Drives Bvh_visitor_t as a priority queue of key and node pairs and checks its order, its growth
 * and its behaviour on awkward keys. Each test builds its own visitor, so no state passes between
 * them. Apart from NaN the keys are small whole numbers, which a float holds exactly, so equality
 * is a fair comparison.
 */
#include "raytrace/bvh/bvh_visitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using QV::BVH::Bvh_visitor_t;

TEST(Bvh_visitor, heap_takes_out_the_greatest_key_first)
{
    Bvh_visitor_t<3> visitor;
    EXPECT_TRUE(visitor.empty());
    EXPECT_EQ(visitor.capacity(), 17u);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> key(-50, 50);
    std::vector<float> keys;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        keys.push_back(static_cast<float>(key(rng)));
        visitor.push(keys.back(), i);
    }
    EXPECT_EQ(visitor.size(), 1000u);
    // A thousand draws from 101 values must repeat, so only keys are compared, not nodes.
    std::sort(keys.begin(), keys.end(), [](float a, float b) { return a > b; });
    for (float k : keys) {
        ASSERT_FALSE(visitor.empty());
        EXPECT_EQ(visitor.pop().key, k);
    }
    EXPECT_TRUE(visitor.empty());
}

TEST(Bvh_visitor, growth_keeps_entries_and_grows_by_half)
{
    Bvh_visitor_t<3> visitor;
    for (std::uint32_t i = 0; i < 16; ++i)
        visitor.push(static_cast<float>(i), i);
    EXPECT_EQ(visitor.capacity(), 17u);
    // The seventeenth entry already forces growth: 17 + 17 / 2 = 25 in whole numbers.
    visitor.push(100.0f, 99);
    EXPECT_EQ(visitor.capacity(), 25u);
    EXPECT_EQ(visitor.pop().node, 99u);
    EXPECT_EQ(visitor.pop().node, 15u);
    visitor.clear();
    EXPECT_TRUE(visitor.empty());
    EXPECT_EQ(visitor.capacity(), 25u) << "the array is kept for the next query";
}

TEST(Bvh_visitor, equal_keys_and_nan_keys_do_not_break_the_heap)
{
    Bvh_visitor_t<3> visitor;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float keys[] = {1, 1, nan, 3, 1, nan, 2, 3};
    for (std::uint32_t i = 0; i < 8; ++i)
        visitor.push(keys[i], i);
    std::size_t taken = 0;
    while (!visitor.empty()) {
        visitor.pop();
        ++taken;
    }
    EXPECT_EQ(taken, 8u);
}

} // namespace
