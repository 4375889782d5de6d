/*
 * Checks Boundary trees in two ways: by reading the raw node and reference words after a build,
 * and by comparing query answers with known or single-ray results. The helpers turn coordinates
 * into vertex-form triangles and rays, and build appends them and makes the tree. Queries take
 * their ray or packet by non-const reference, so the tests pass a fresh copy wherever the same
 * input is needed again. Views and hidden triangles are covered through the same calls.
 */
#include "raytrace/rtrt/kernel/rti_boundary.h"
#include "raytrace/rtrt/testing/rtrt_scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <set>
#include <vector>

namespace QV {
namespace RTI {
namespace {

Triangle tri(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz)
{
    return Triangle{{ax, ay, az, bx, by, bz, cx, cy, cz}};
}

void build(Boundary& tree, std::vector<Triangle> const& triangles)
{
    // A failed ASSERT leaves only this helper, not the calling test. A store that could not be
    // appended to is never built.
    ASSERT_TRUE(tree.AppendCopyOf(triangles.data(), unsigned(triangles.size())));
    ASSERT_TRUE(tree.MakeBSP());
}

bool is_leaf(Boundary const& tree, std::uint32_t node)
{
    // A node is two words. The top bit of the first marks a leaf, whose other 31 bits are the
    // index of its first reference; the second word is then the reference count.
    return (tree.nodes[2 * node] & 0x80000000u) != 0;
}

std::uint32_t leaf_size(Boundary const& tree, std::uint32_t node)
{
    return tree.nodes[2 * node + 1];
}

Ray ray(float ox, float oy, float oz, float dx, float dy, float dz, float t_max = FLOAT33E38)
{
    // The arguments name the origin first, but the struct stores the direction first.
    return Ray{{dx, dy, dz}, {0, 0, 0}, {ox, oy, oz}, 0, t_max};
}

TEST(RtiBuild, SingleTriangleIsARootLeafBeforeTheEndMarker)
{
    Boundary tree;
    build(tree, {tri(0, 0, 0, 1, 0, 0, 0, 1, 0)});
    // The count covers the root and slot 1, which the walks in these tests pass over; child pairs
    // begin at node 2.
    EXPECT_EQ(tree.node_count, 2u);
    ASSERT_TRUE(is_leaf(tree, 0));
    EXPECT_EQ(leaf_size(tree, 0), 1u);
    // Words 4 and 5 are node 2, just past node_count: a leaf bit with no references ends the
    // array.
    EXPECT_EQ(tree.nodes[4], 0x80000000u);
    EXPECT_EQ(tree.nodes[5], 0u);
    EXPECT_EQ(tree.refs[0] & REF_ID_MASK, 0u);
    // Code 2 is the z axis with a positive sign, matching the counterclockwise order of the
    // vertices seen from +z.
    EXPECT_EQ(tree.refs[0] >> REF_CODE_SHIFT, 2u);
    EXPECT_EQ(tree.leaf_count, 1u);
    // The root itself counts as depth 1.
    EXPECT_EQ(tree.min_depth, 1u);
}

TEST(RtiBuild, SplitSnapsToTheFirstNearestVertex)
{
    std::vector<Triangle> t;
    // Two stacks of three triangles span x from 0 to 1 and from 9 to 10. The vertices at x = 1 and
    // x = 9 are equally far from the box's middle at 5, and the expected split is the first, 1.
    for (int i = 0; i < 3; ++i)
        t.push_back(tri(0, 0, 0.1f * i, 1, 0, 0.1f * i, 0, 1, 0.1f * i));
    for (int i = 0; i < 3; ++i)
        t.push_back(tri(9, 0, 0.1f * i, 10, 0, 0.1f * i, 9, 1, 0.1f * i));
    Boundary tree;
    build(tree, t);
    ASSERT_FALSE(is_leaf(tree, 0));
    // An inner node keeps its split axis in the low two bits, 0 being x, and the split position as
    // a float in its second word.
    EXPECT_EQ(tree.nodes[0] & 3u, 0u);
    EXPECT_EQ(float_of(tree.nodes[1]), 1.0f);
    // With the axis bits cleared, the word is the byte offset of the lower child. Nodes are 8
    // bytes, so shifting by 3 gives the index: 16 becomes node 2.
    const std::uint32_t below = (tree.nodes[0] & ~3u) >> 3;
    EXPECT_EQ(below, 2u);
    // Both children may divide further; together they reference every triangle once.
    std::multiset<std::uint32_t> seen;
    for (std::uint32_t n = 2; n < tree.node_count; ++n)
        if (is_leaf(tree, n))
            for (std::uint32_t i = 0; i < leaf_size(tree, n); ++i)
                seen.insert(tree.refs[(tree.nodes[2 * n] & 0x7FFFFFFFu) + i] & REF_ID_MASK);
    // A multiset keeps duplicates, so a triangle referenced from both sides of the split would
    // fail here.
    EXPECT_EQ(seen, (std::multiset<std::uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(RtiBuild, NodesWithoutAnInnerSplitStayLeaves)
{
    struct Case {
        const char* name;
        std::vector<Triangle> triangles;
    } cases[] = {
        // Facing x in the planes x = 0 and x = 10: the gap's split is the box face itself.
        {"two facing planes", {tri(0, 0, 0, 0, 1, 0, 0, 0, 1), tri(10, 0, 0, 10, 1, 0, 10, 0, 1)}},
        {"twenty identical", std::vector<Triangle>(20, tri(0, 0, 0, 1, 0, 0, 0, 1, 0.5f))},
        // All on one line: the box has no area to divide.
        {"collinear", {tri(0, 0, 0, 1, 0, 0, 2, 0, 0), tri(3, 0, 0, 4, 0, 0, 5, 0, 0)}},
    };
    for (Case const& c : cases) {
        Boundary tree;
        build(tree, c.triangles);
        ASSERT_TRUE(is_leaf(tree, 0)) << c.name;
        EXPECT_EQ(leaf_size(tree, 0), c.triangles.size()) << c.name;
        EXPECT_EQ(tree.node_count, 2u) << c.name;
    }
}

TEST(RtiBuild, EmptyStoreBuildsNothingAndAnswersNoHit)
{
    Boundary tree;
    EXPECT_TRUE(tree.MakeBSP());
    // An empty store is a successful build without any arrays, so queries have to cope with null
    // nodes.
    EXPECT_EQ(tree.nodes, nullptr);
    Leaf_flag_cache flags;
    Ray r = ray(0, 0, -1, 0, 0, 1, 5);
    const Intersection hit = tree.Intersect(r, flags);
    EXPECT_EQ(hit.id, -1);
    // A miss reports the ray's own t_max as its distance.
    EXPECT_EQ(hit.t, 5.0f);
    SSE_Rays p{};
    // Each lane gets a different limit, 2 to 5, so mixed-up lanes would show. The x and y
    // directions are all +0, which keeps the packet in one octant and on the packet path.
    for (int i = 0; i < 4; ++i)
        p.dir_z[i] = 1, p.t_max[i] = 2.0f + i;
    const SSE_Intersection hits = tree.OctantCheckIntersect(p, flags);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(hits.id[i], -1);
        EXPECT_EQ(hits.t[i], 2.0f + i);
    }
}

TEST(RtiBuild, EveryTriangleKeepsItsCodeAndIsReferenced)
{
    const std::vector<Triangle> scene = testing::random_triangles(3000, 0.2f, 11);
    Boundary tree;
    build(tree, scene);
    EXPECT_GT(tree.leaf_count, 100u);
    EXPECT_LE(tree.max_depth, 101u);
    // Only presence is recorded, since a triangle crossing a split may be referenced from several
    // leaves.
    std::vector<bool> seen(scene.size(), false);
    for (std::uint32_t n = 0; n < tree.node_count; ++n) {
        // Slot 1 is no node of the tree, so its words must not be read as a leaf.
        if (n == 1 || !is_leaf(tree, n))
            continue;
        const std::uint32_t first = tree.nodes[2 * n] & 0x7FFFFFFFu;
        for (std::uint32_t i = 0; i < leaf_size(tree, n); ++i)
            seen[tree.refs[first + i] & REF_ID_MASK] = true;
    }
    for (std::size_t i = 0; i < scene.size(); ++i) {
        EXPECT_TRUE(seen[i]) << i;
        // One reference word carries two unrelated things: its low bits are the id at that
        // position in a leaf's list, while its high bits are the code of the triangle whose id
        // equals the word's index. Hence refs[i] here, with no lookup through a leaf.
        EXPECT_EQ(tree.refs[i] >> REF_CODE_SHIFT, projection_code(scene[i])) << i;
    }
}

TEST(RtiBuild, DeepPilesEndAtTheDepthLimit)
{
    // Many nested slivers around one point: the tree must stop at depth 101 instead of looping.
    std::vector<Triangle> t;
    for (int i = 0; i < 400; ++i) {
        // The sizes run from 1 down to 2^-39, and each occurs ten times, so there are identical
        // triangles as well that no split can separate.
        const float s = std::ldexp(1.0f, -(i % 40));
        t.push_back(tri(-s, -s, 0, s, -s, 0.5f * s, 0, s, -s));
    }
    Boundary tree;
    build(tree, t);
    EXPECT_LE(tree.max_depth, 101u);
    Leaf_flag_cache flags;
    Ray r = ray(0.01f, 0.0f, 5, 0, 0, -1);
    // Only a hit is required, as which of the piled triangles is nearest is not the point.
    EXPECT_GE(tree.Intersect(r, flags).id, 0);
}

TEST(RtiQuery, SingleRayCases)
{
    // Two identical triangles: the later reference wins ties.
    Boundary tree;
    // Ids 0 and 1 coincide at z = 0 and id 2 lies at z = 2. From z = 3 downward id 2 is hit at
    // distance 1; from z = -1 upward the pair is hit at distance 1.
    build(tree, {tri(0, 0, 0, 1, 0, 0, 0, 1, 0), tri(0, 0, 0, 1, 0, 0, 0, 1, 0), tri(0, 0, 2, 1, 0, 2, 0, 1, 2)});
    Leaf_flag_cache flags;
    struct Case {
        const char* name;
        Ray r;
        std::int32_t id;
        float t;
    } cases[] = {
        {"hits the nearer of the planes", ray(0.2f, 0.2f, 3, 0, 0, -1), 2, 1.0f},
        {"tie goes to the later reference", ray(0.2f, 0.2f, -1, 0, 0, 1), 1, 1.0f},
        {"points away from the box", ray(0.2f, 0.2f, 3, 0, 0, 1), -1, FLOAT33E38},
        {"passes beside the box", ray(5, 5, 3, 0, 0, -1), -1, FLOAT33E38},
        {"stops before the triangles", ray(0.2f, 0.2f, 3, 0, 0, -1, 0.5f), -1, 0.5f},
        {"parallel to the planes", ray(-1, 0.2f, 1, 1, 0, 0), -1, FLOAT33E38},
    };
    for (Case c : cases) {
        Ray r = c.r;
        const Intersection hit = tree.Intersect(r, flags);
        EXPECT_EQ(hit.id, c.id) << c.name;
        EXPECT_FLOAT_EQ(hit.t, c.t) << c.name;
        r = c.r;
        const Intersection shadow = tree.IntersectShadow(r, flags);
        // A shadow query needs to settle only whether something is in the way, so the ids are not
        // compared.
        EXPECT_EQ(shadow.id >= 0, c.id >= 0) << c.name;
    }
}

class Hide_first : public Leaf_flag_source {
public:
    // Triangle 0 lacks the bit 0x2 that the test requires and so counts as hidden; the others have
    // it.
    std::uint32_t leaf_flags(std::uint32_t id) const override { return id == 0 ? 0x100u : 0x2u; }
};

TEST(RtiQuery, HiddenLeavesAreSkippedButStillShadow)
{
    Boundary tree;
    build(tree, {tri(0, 0, 0, 1, 0, 0, 0, 1, 0), tri(0, 0, -2, 1, 0, -2, 0, 1, -2)});
    Hide_first source;
    std::vector<Leaf_flag_slot> slots(8, Leaf_flag_slot{0xFFFFFFFFu, 0});
    Leaf_flag_cache flags;
    flags.slots = slots.data();
    // The mask is the slot count less one, which works as an index mask because 8 is a power of
    // two.
    flags.slot_mask = 7;
    flags.source = &source;
    flags.required_flags = 0x2;

    Ray r = ray(0.2f, 0.2f, 1, 0, 0, -1);
    Intersection hit = tree.Intersect(r, flags);
    // Triangle 0 would be hit at distance 1, but it is hidden, so the answer is triangle 1 at z =
    // -2, distance 3.
    EXPECT_EQ(hit.id, 1);
    EXPECT_FLOAT_EQ(hit.t, 3.0f);
    r = ray(0.2f, 0.2f, 1, 0, 0, -1);
    hit = tree.IntersectSecondary(r, flags);
    EXPECT_EQ(hit.id, 1);
    // The limit of 2 rules out triangle 1 at distance 3, so only the hidden triangle 0 can give
    // this answer.
    r = ray(0.2f, 0.2f, 1, 0, 0, -1, 2.0f);
    EXPECT_EQ(tree.IntersectShadow(r, flags).id, 0);

    SSE_Rays p{};
    for (int i = 0; i < 4; ++i) {
        p.org_x[i] = 0.1f + 0.05f * i, p.org_y[i] = 0.2f, p.org_z[i] = 1;
        p.dir_z[i] = -1, p.t_max[i] = FLOAT33E38;
    }
    SSE_Rays copy = p;
    const SSE_Intersection hits = tree.Intersect(copy, flags);
    copy = p;
    const SSE_Intersection shadow_hits = tree.IntersectShadow(copy, flags);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(hits.id[i], 1) << i;
        // The packet form is expected to report triangle 1, although the hidden triangle 0 lies
        // nearer.
        EXPECT_EQ(shadow_hits.id[i], 1) << i;
    }
}

SSE_Rays pack(Ray const* rays)
{
    SSE_Rays p{};
    for (int i = 0; i < 4; ++i) {
        p.dir_x[i] = rays[i].dir[0], p.dir_y[i] = rays[i].dir[1], p.dir_z[i] = rays[i].dir[2];
        p.org_x[i] = rays[i].org[0], p.org_y[i] = rays[i].org[1], p.org_z[i] = rays[i].org[2];
        p.t_max[i] = rays[i].t_max;
    }
    return p;
}

TEST(RtiQuery, PacketLanesAnswerLikeSingleRays)
{
    Boundary tree;
    build(tree, testing::sphere(24, 48));
    Leaf_flag_cache flags;
    struct Case {
        const char* name;
        Ray rays[4];
    } cases[] = {
        {"one octant",
         {ray(0.1f, 0.1f, 3, 0, 0, -1), ray(0.2f, 0.1f, 3, 0, 0, -1), ray(0.1f, 0.3f, 3, 0.01f, 0, -1),
          ray(0.3f, 0.3f, 3, 0.02f, 0.01f, -1)}},
        {"one lane misses the box",
         {ray(0.1f, 0.1f, 3, 0, 0, -1), ray(5, 5, 3, 0, 0, -1), ray(0.1f, 0.3f, 3, 0, 0, -1),
          ray(-0.3f, 0.3f, 3, 0, 0, -1)}},
        {"x directions disagree",
         {ray(0.1f, 0.1f, 3, 0.1f, 0, -1), ray(0.2f, 0.1f, 3, -0.1f, 0, -1), ray(0, 0, 0, 1, 0, 0),
          ray(0, 0, 0, -1, 0.2f, 0.1f)}},
        {"signed zeros disagree",
         {ray(0.1f, 0.1f, 3, 0.0f, 0, -1), ray(0.2f, 0.1f, 3, -0.0f, 0, -1), ray(0.1f, 0.2f, 3, 0, 0, -1),
          ray(0.1f, 0.3f, 3, 0, 0, -1)}},
        {"limited distances",
         {ray(0.1f, 0.1f, 3, 0, 0, -1, 1.0f), ray(0.2f, 0.1f, 3, 0, 0, -1, 2.5f), ray(0.1f, 0.2f, 3, 0, 0, -1, 5),
          ray(0.1f, 0.3f, 3, 0, 0, -1, 4.5f)}},
    };
    for (Case const& c : cases) {
        SSE_Rays p = pack(c.rays);
        const SSE_Rays before = p;
        const SSE_Intersection hits = tree.OctantCheckIntersect(p, flags);
        for (int i = 0; i < 4; ++i) {
            Ray r = c.rays[i];
            const Intersection one = tree.Intersect(r, flags);
            EXPECT_EQ(hits.id[i], one.id) << c.name << " lane " << i;
            // The tolerance is relative, so it also holds for a miss, whose distance is the huge
            // default limit.
            EXPECT_NEAR(hits.t[i], one.t, 1e-5f * std::fabs(one.t)) << c.name << " lane " << i;
        }
        // Answered lane by lane, the packet keeps its lanes.
        if (std::string(c.name) == "x directions disagree") {
            // Compared only for the mixed case, since the packet query takes its rays by non-const
            // reference and may change them.
            EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
        }
    }
}

TEST(RtiQuery, SecondaryRaysFromInsideFindTheSphere)
{
    Boundary tree;
    build(tree, testing::sphere(24, 48));
    Leaf_flag_cache flags;
    const std::vector<Ray> rays = testing::random_rays(200, 5);
    for (Ray r : rays) {
        // Pulls the origins towards the centre so that the rays start inside and meet the surface
        // from within.
        r.org[0] *= 0.1f, r.org[1] *= 0.1f, r.org[2] *= 0.1f;
        Ray copy = r;
        const Intersection hit = tree.IntersectSecondary(copy, flags);
        ASSERT_GE(hit.id, 0);
        float len = std::sqrt(r.dir[0] * r.dir[0] + r.dir[1] * r.dir[1] + r.dir[2] * r.dir[2]);
        float p[3];
        for (int a = 0; a < 3; ++a)
            p[a] = r.org[a] + r.dir[a] * hit.t;
        const float radius = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // The flat facets dip slightly below the unit radius, which the tolerance allows for.
        EXPECT_NEAR(radius, 1.0f, 0.01f) << len;
    }
}

TEST(RtiQuery, ViewsAnswerLikeTheirTree)
{
    Boundary tree;
    build(tree, testing::sphere(8, 16));
    Leaf_flag_cache flags;
    {
        // The inner scope destroys the view before the tree is queried again; had the view freed
        // the shared arrays, the last query would read released memory.
        Boundary view(&tree);
        EXPECT_TRUE(view.is_view);
        Ray r = ray(0, 0, 3, 0, 0, -1);
        EXPECT_GE(view.Intersect(r, flags).id, 0);
    }
    Ray r = ray(0, 0, 3, 0, 0, -1);
    EXPECT_GE(tree.Intersect(r, flags).id, 0);
}

} // namespace
} // namespace RTI
} // namespace QV
