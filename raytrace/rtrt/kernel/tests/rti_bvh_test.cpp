/*
 * Checks BVH trees by walking their leaves and by comparing nearest hits with a test of every
 * triangle. Unlike in a tree that splits space, each triangle must sit in exactly one leaf, so the
 * walk counts references instead of noting presence. Small scenes with known distances cover
 * single leaves, secondary and shadow queries, and an empty tree.
 */
#include "raytrace/rtrt/kernel/rti_bvh.h"
#include "raytrace/rtrt/testing/rtrt_scenes.h"

#include <gtest/gtest.h>

#include <vector>

namespace QV {
namespace RTI {
namespace {

Triangle tri(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz)
{
    return Triangle{{ax, ay, az, bx, by, bz, cx, cy, cz}};
}

Ray ray(float ox, float oy, float oz, float dx, float dy, float dz, float t_max = FLOAT33E38)
{
    return Ray{{dx, dy, dz}, {0, 0, 0}, {ox, oy, oz}, 0, t_max};
}

std::uint32_t leaves_of(BVH const& tree, std::vector<std::uint32_t>& seen)
{
    std::uint32_t count = 0;
    for (std::uint32_t n = 0; n < tree.node_count; ++n)
        if (tree.nodes[3 * n] & 0x80000000u) {
            ++count;
            const std::uint32_t first = tree.nodes[3 * n] & 0x7FFFFFFFu;
            for (std::uint32_t i = 0; i < tree.nodes[3 * n + 1]; ++i)
                ++seen.at(tree.refs[first + i] & REF_ID_MASK);
        }
    return count;
}

TEST(RtiBvh, EveryTriangleIsReferencedOnceWithItsCode)
{
    const std::vector<Triangle> scene = testing::random_triangles(3000, 0.2f, 21);
    BVH tree;
    ASSERT_TRUE(tree.AppendCopyOf(scene.data(), unsigned(scene.size())));
    ASSERT_TRUE(tree.MakeBSP());
    std::vector<std::uint32_t> seen(scene.size(), 0);
    EXPECT_EQ(leaves_of(tree, seen), tree.leaf_count);
    EXPECT_GT(tree.leaf_count, 100u);
    // One reference per triangle, since nothing is cut and listed twice.
    EXPECT_EQ(tree.ref_count, scene.size());
    for (std::size_t i = 0; i < scene.size(); ++i) {
        EXPECT_EQ(seen[i], 1u) << i;
        // As code_of expects, the code is found at the triangle's own id, whatever id the low bits
        // of that word hold.
        EXPECT_EQ(tree.refs[i] >> REF_CODE_SHIFT, projection_code(scene[i])) << i;
    }
}

TEST(RtiBvh, FewTrianglesEndInOneLeafAfterEmptySpaceCuts)
{
    // Five small triangles in the lower corner of a box the sixth vertex set spans.
    std::vector<Triangle> t;
    for (int i = 0; i < 5; ++i)
        t.push_back(tri(0.1f * i, 0, 0, 0.1f * i + 0.05f, 0, 0, 0.1f * i, 0.05f, 0.01f));
    BVH tree;
    ASSERT_TRUE(tree.AppendCopyOf(t.data(), 5));
    ASSERT_TRUE(tree.MakeBSP());
    EXPECT_EQ(tree.leaf_count, 1u);
    EXPECT_EQ(tree.max_leaf_size, 5u);
    EXPECT_LE(tree.node_count, 4u); // at most three single-child cuts above the leaf
    Leaf_flag_cache flags;
    Ray r = ray(0.21f, 0.01f, 1, 0, 0, -1);
    // Triangle 2 spans x from 0.2 to 0.25, while its neighbours end at 0.15 and begin at 0.3, so
    // the ray at 0.21 can hit only this one.
    EXPECT_EQ(tree.Intersect(r, flags).id, 2);
}

TEST(RtiBvh, ClusteredTrianglesAnswerLikeAllTrianglesTested)
{
    // A dense cluster in the lower part of x beside one long thin triangle: empty-space cuts
    // and overlapping children.
    std::vector<Triangle> t;
    for (int i = 0; i < 12; ++i)
        t.push_back(tri(0.02f * i, 0, 0, 0.02f * i + 0.05f, 0, 0, 0.02f * i, 1, 1 - 0.05f * i));
    t.push_back(tri(0, 2, 0, 1, 2, 0, 0, 2, 0.1f));
    BVH tree;
    ASSERT_TRUE(tree.AppendCopyOf(t.data(), unsigned(t.size())));
    ASSERT_TRUE(tree.MakeBSP());
    std::vector<std::uint32_t> seen(t.size(), 0);
    leaves_of(tree, seen);
    for (std::uint32_t s : seen)
        EXPECT_EQ(s, 1u);
    std::vector<Triangle> projected = t;
    std::vector<unsigned> codes;
    for (Triangle& p : projected)
        codes.push_back(p.Transform());
    Leaf_flag_cache flags;
    unsigned hits = 0;
    for (Ray const& base : testing::random_rays(3000, 9)) {
        Ray r = base;
        // Origin and direction are halved alike and only the origin is shifted, so a point at
        // distance t moves to half its position plus 0.5 and t keeps its meaning.
        for (int a = 0; a < 3; ++a)
            r.org[a] = r.org[a] * 0.5f + 0.5f, r.dir[a] *= 0.5f; // towards the cube [0, 1]^3
        // Starts as a miss at the ray's limit, which hit_single replaces as it finds nearer hits.
        Intersection expected = {r.t_max, -1};
        for (std::size_t k = 0; k < projected.size(); ++k)
            hit_single(projected[k], codes[k], r.org, r.dir, std::int32_t(k), expected);
        Ray copy = r;
        const Intersection got = tree.Intersect(copy, flags);
        // The triangles cross each other along lines, where two are hit at one distance.
        EXPECT_EQ(got.id >= 0, expected.id >= 0);
        // Different ids are accepted only at an equal distance.
        if (got.id >= 0 && got.id != expected.id) {
            EXPECT_FLOAT_EQ(got.t, expected.t);
        }
        hits += got.id >= 0;
    }
    // Guards against a run in which nearly all rays miss and the comparisons prove little.
    EXPECT_GT(hits, 100u);
}

TEST(RtiBvh, SecondaryAndShadowQueriesAreNearestHits)
{
    BVH tree;
    std::vector<Triangle> t = {tri(0, 0, 0, 1, 0, 0, 0, 1, 0), tri(0, 0, -1, 1, 0, -1, 0, 1, -1)};
    ASSERT_TRUE(tree.AppendCopyOf(t.data(), 2));
    ASSERT_TRUE(tree.MakeBSP());
    Leaf_flag_cache flags;
    Ray r = ray(0.2f, 0.2f, -3, 0, 0, 1);
    // From z = -3 upward, triangle 1 lies at distance 2 and triangle 0 at 3. The shadow query too
    // is expected to return the nearer one, not just any hit.
    EXPECT_EQ(tree.IntersectShadow(r, flags).id, 1);
    r = ray(0.2f, 0.2f, -3, 0, 0, 1);
    EXPECT_EQ(tree.IntersectSecondary(r, flags).id, 1);
    // This tree is never built; a query must still report a miss at the ray's limit.
    BVH empty;
    r = ray(0, 0, 0, 1, 0, 0, 4);
    const Intersection none = empty.Intersect(r, flags);
    EXPECT_EQ(none.id, -1);
    EXPECT_EQ(none.t, 4.0f);
}

} // namespace
} // namespace RTI
} // namespace QV
