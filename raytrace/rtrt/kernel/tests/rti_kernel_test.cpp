/*
 * Checks the parts the tracing structures are built on against values worked out by hand: the
 * triangle's projected form, the single and packet hit tests, the inverse ray direction, the
 * triangle store and the leaf flag cache. In the hit tests, Transform overwrites a triangle's
 * vertices with the projected form and returns a code; the hit test needs both, along with a best
 * hit that it reads as a limit and updates. Each test builds its own data, so the tests can run in
 * any order.
 */
#include "raytrace/rtrt/kernel/rti_boundary.h"
#include "raytrace/rtrt/kernel/rti_kernel.h"
#include "raytrace/rtrt/kernel/rti_packet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace QV {
namespace RTI {
namespace {

Triangle tri(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz)
{
    return Triangle{{ax, ay, az, bx, by, bz, cx, cy, cz}};
}

TEST(RtiTriangle, TransformGivesDominantAxisAndSign)
{
    // The code is the axis of the largest normal component, 0 to 2, plus 4 when that component is
    // negative. For "faces -y" the edges (1, 0, 0) and (0, 0, 1) have the cross product (0, -1,
    // 0), which gives 1 + 4 = 5.
    struct Case {
        const char* name;
        Triangle t;
        unsigned code;
    } cases[] = {
        {"faces +z", tri(0, 0, 0, 1, 0, 0, 0, 1, 0), 2},
        {"faces -z", tri(0, 0, 0, 0, 1, 0, 1, 0, 0), 6},
        {"faces +x", tri(0, 0, 0, 0, 1, 0, 0, 0, 1), 0},
        {"faces -y", tri(0, 0, 0, 1, 0, 0, 0, 0, 1), 5},
        // n = (-1, -1, 0): |n.x| = |n.y| > |n.z| takes the later axis.
        {"x and y tie", tri(0, 0, 0, 1, -1, 0, 0, 0, 1), 5},
        {"all three tie", tri(1, 0, 0, 0, 1, 0, 0, 0, 1), 2},
    };
    // Taken by value because Transform overwrites the vertices; projection_code has to run before
    // it, while they are still there.
    for (Case c : cases) {
        EXPECT_EQ(projection_code(c.t), c.code) << c.name;
        EXPECT_EQ(c.t.Transform(), c.code) << c.name;
    }
}

TEST(RtiTriangle, CollinearVerticesGiveTheDegenerateForm)
{
    // B - A is (1, 1, 1) and C - A is (2, 2, 2), so the normal is zero and no axis dominates.
    Triangle t = tri(1, 2, 3, 2, 3, 4, 3, 4, 5);
    EXPECT_EQ(t.Transform(), 0u);
    // The plane x = 1 without tilt, then -A.y and -A.z. The last four are all 1 although C - A is
    // twice B - A, so here they do not stand for the edges.
    const float expected[9] = {1, 0, 0, -2, -3, 1, 1, 1, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(t.f[i], expected[i]) << i;
}

TEST(RtiTriangle, ProjectedFormHoldsPlaneAndScaledEdges)
{
    // A = (1, 2, 3), normal (0, 0, 2): k = 2, u = x, v = y, s = 1.
    Triangle t = tri(1, 2, 3, 2, 2, 3, 1, 4, 3);
    ASSERT_EQ(t.Transform(), 2u);
    // The plane z = 3 without tilt, then -A.u and -A.v, an unused 0 in no place: the last four are
    // C - A = (0, 2) and B - A = (1, 0) in (u, v).
    const float expected[9] = {3, 0, 0, -1, -2, 0, 2, 1, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(t.f[i], expected[i]) << i;
}

// The unit right triangle in z = 0, and a ray straight down onto (x, y).
struct Down_ray {
    float org[3], dir[3];
};

// The two cases on the edge y = 0 differ only in the sign of zero and both must hit, so a weight
// cannot be judged by its sign bit alone. An origin in the plane gives t = 0, which does not count
// as a hit.
TEST(RtiHitTest, EdgesKeepAFewFloatStepsOfSlack)
{
    Triangle t = tri(0, 0, 0, 1, 0, 0, 0, 1, 0);
    const unsigned code = t.Transform();
    struct Case {
        const char* name;
        Down_ray ray;
        bool hit;
    } cases[] = {
        {"inside", {{0.25f, 0.25f, 1}, {0, 0, -1}}, true},
        {"on the edge, +0 weight", {{0.5f, 0.0f, 1}, {0.0f, 0.0f, -1}}, true},
        {"on the edge, -0 weight", {{0.5f, -0.0f, 1}, {0.0f, -0.0f, -1}}, true},
        // Exact coordinates near 0: nothing was rounded, and a point just off is outside.
        {"2^-30 outside an edge", {{0.5f, -std::ldexp(1.0f, -30), 1}, {0, 0, -1}}, false},
        {"at vertex B", {{1, 0, 1}, {0, 0, -1}}, true},
        {"outside the hypotenuse", {{0.6f, 0.6f, 1}, {0, 0, -1}}, false},
        {"origin in the plane", {{0.25f, 0.25f, 0}, {0, 0, -1}}, false},
        {"pointing away", {{0.25f, 0.25f, 1}, {0, 0, 1}}, false},
    };
    for (Case const& c : cases) {
        // Started afresh for each case, since a hit lowers best.t and would limit the next one. A
        // miss has to leave the id at -1.
        Intersection best = {FLOAT33E38, -1};
        EXPECT_EQ(hit_single(t, code, c.ray.org, c.ray.dir, 7, best), c.hit) << c.name;
        EXPECT_EQ(best.id, c.hit ? 7 : -1) << c.name;
    }
}

TEST(RtiHitTest, SlackFollowsTheSizeOfTheCoordinates)
{
    // The unit right triangle moved to (100, 100, 0), where a float step is 2^-17: a point a
    // step or two outside may come from rounding, one 32 steps outside is outside.
    Triangle t = tri(100, 100, 0, 101, 100, 0, 100, 101, 0);
    const unsigned code = t.Transform();
    // 100 lies between 2^6 and 2^7 and a float has 23 fraction bits, so neighbours are 2^(6 - 23)
    // apart and the offsets below are exact.
    const float step = std::ldexp(1.0f, -17);
    struct Case {
        const char* name;
        float x, y;
        bool hit;
    } cases[] = {
        {"inside", 100.25f, 100.25f, true},
        {"one step outside an edge", 100.5f, 100 - step, true},
        {"two steps outside a corner", 100 - 2 * step, 100 - 2 * step, true},
        {"one step outside the hypotenuse", 100.5f, 100.5f + step, true},
        {"32 steps outside an edge", 100.5f, 100 - 32 * step, false},
        {"32 steps outside the hypotenuse", 100.5f, 100.5f + 32 * step, false},
    };
    for (Case const& c : cases) {
        const float org[3] = {c.x, c.y, 1}, dir[3] = {0, 0, -1};
        Intersection best = {FLOAT33E38, -1};
        EXPECT_EQ(hit_single(t, code, org, dir, 7, best), c.hit) << c.name;
        // The packet form, with the case in one lane and a plain hit in the others.
        for (int lane = 0; lane < 4; ++lane) {
            SSE_Rays rays{};
            SSE_Intersection hits;
            for (int i = 0; i < 4; ++i) {
                rays.org_x[i] = i == lane ? c.x : 100.25f;
                rays.org_y[i] = i == lane ? c.y : 100.25f;
                rays.org_z[i] = 1, rays.dir_z[i] = -1, rays.t_max[i] = FLOAT33E38;
                hits.t[i] = FLOAT33E38, hits.id[i] = -1;
            }
            packet_detail::hit_packet(t, code, rays, 7, hits, _mm_setzero_ps());
            // A miss in one lane must neither write to that lane nor disturb the hits of the other
            // three, wherever it sits.
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(hits.id[i], i != lane || c.hit ? 7 : -1) << c.name << ", lane " << i;
        }
    }
}

TEST(RtiHitTest, TheDegenerateFormIsNotHitAlongItsDiagonal)
{
    // Its weights are hu - hv and hv - hu, one of them negative beside the line hu = hv; the
    // slack near edges must not widen that line into a band of hits.
    Triangle t = tri(1, 2, 3, 2, 3, 4, 3, 4, 5);
    const unsigned code = t.Transform();
    // With hu = 2.5 - 2 = 0.5 and hv = 0.5 + offset, the weights are plus and minus the offset.
    // Floats near 3.5 are about 2.4e-7 apart, so even 5e-7 survives the addition, as two steps.
    // The ray meets x = 1 at t = 1, so its distance alone would not rule it out.
    for (float offset : {5e-7f, -5e-7f, 2e-6f, -2e-6f}) {
        const float org[3] = {0, 2.5f, 3.5f + offset}, dir[3] = {1, 0, 0};
        Intersection best = {FLOAT33E38, -1};
        EXPECT_FALSE(hit_single(t, code, org, dir, 1, best)) << offset;
    }
}

TEST(RtiHitTest, AcceptsOneFloatStepBeyondTheBest)
{
    Triangle t = tri(0, 0, 0, 1, 0, 0, 0, 1, 0);
    const unsigned code = t.Transform();
    const float org[3] = {0.25f, 0.25f, 1}, dir[3] = {0, 0, -1};
    Intersection exact = {FLOAT33E38, -1};
    ASSERT_TRUE(hit_single(t, code, org, dir, 0, exact));
    // The limits below are counted in float steps from this t, so they mean something only if it
    // is exactly 1.
    ASSERT_EQ(exact.t, 1.0f);
    const float one_below = std::nextafter(1.0f, 0.0f);
    Intersection best = {one_below, -1};
    EXPECT_TRUE(hit_single(t, code, org, dir, 1, best));
    // Now t = 1 lies two steps beyond the best and is refused. One step is accepted, so a hit can
    // replace another that is slightly nearer.
    best = {std::nextafter(one_below, 0.0f), -1};
    EXPECT_FALSE(hit_single(t, code, org, dir, 1, best));
}

TEST(RtiInverseDirection, SmallComponentsTakeTheSignedLimit)
{
    // The magnitude stops at 1e10: 1e-11 gives 1e10, not 1e11. Zero takes the limit with its own
    // sign, which keeps infinity, and the NaN of infinity times zero, out of later products.
    struct Case {
        float dir[3];
        float inv[3];
    } cases[] = {
        {{2, 4, -0.5f}, {0.5f, 0.25f, -2}},
        {{1e-11f, 1, 1}, {1e10f, 1, 1}},
        {{-1e-11f, 1, 1}, {-1e10f, 1, 1}},
        {{0.0f, -0.0f, 2}, {1e10f, -1e10f, 0.5f}},
    };
    for (Case const& c : cases) {
        float inv[3];
        inverse_direction(c.dir, inv);
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(inv[a], c.inv[a]) << c.dir[0] << " " << c.dir[1] << " " << c.dir[2] << " axis " << a;
    }
}

TEST(RtiStore, GrowsByFivePercentOrWhatIsNeeded)
{
    Boundary tree;
    std::vector<Triangle> ten(10, tri(0, 0, 0, 1, 0, 0, 0, 1, 0));
    ASSERT_TRUE(tree.AppendCopyOf(ten.data(), 10));
    EXPECT_EQ(tree.triangle_capacity, 10u);
    // Changed between the two appends to show that the store keeps copies: triangle 0 still has 0,
    // and the newly added one has 5.
    ten[0].f[0] = 5;
    ASSERT_TRUE(tree.AppendCopyOf(ten.data(), 1));
    // Five percent of 10 is less than one triangle, so the need for 11 decides.
    EXPECT_EQ(tree.triangle_capacity, 11u);
    EXPECT_EQ(tree.triangle_count, 11u);
    EXPECT_EQ(tree.triangles[10].f[0], 5.0f);
    EXPECT_EQ(tree.triangles[0].f[0], 0.0f);
    tree.FreeTriData();
    EXPECT_EQ(tree.triangles, nullptr);
    EXPECT_EQ(tree.triangle_count, 0u);
    EXPECT_EQ(tree.triangle_capacity, 0u);
}

TEST(RtiStore, RefusesIdsPastTheReferenceBits)
{
    Boundary tree;
    // Only the count matters to the check, which comes before any allocation.
    tree.triangle_count = MAX_TRIANGLES - 1;
    Triangle t = tri(0, 0, 0, 1, 0, 0, 0, 1, 0);
    EXPECT_FALSE(tree.AppendCopyOf(&t, 1));
    // A refused append leaves the count as it was.
    EXPECT_EQ(tree.triangle_count, MAX_TRIANGLES - 1);
    // No triangles stand behind the made-up count, so it is cleared before the tree is destroyed.
    tree.triangle_count = 0;
}

class Table_source : public Leaf_flag_source {
public:
    explicit Table_source(std::vector<std::uint32_t> flags) : m_flags(std::move(flags)) {}
    std::uint32_t leaf_flags(std::uint32_t id) const override
    {
        ++lookups;
        // An id outside the table throws instead of reading past its end.
        return m_flags.at(id);
    }
    // Counts the queries that get past the cache; mutable because leaf_flags is const.
    mutable int lookups = 0;

private:
    std::vector<std::uint32_t> m_flags;
};

TEST(RtiLeafFlags, SlotsKeepTheLastIdOfTheirLine)
{
    Table_source source({0x2, 0x100, 0x102, 0x0, 0x2});
    // The id 0xFFFFFFFF marks a slot as empty. Starting from id 0 would make the first query for 0
    // look like a cached answer.
    std::vector<Leaf_flag_slot> slots(4, Leaf_flag_slot{0xFFFFFFFFu, 0});
    Leaf_flag_cache cache;
    cache.slots = slots.data();
    cache.slot_mask = 3;
    cache.source = &source;
    cache.required_flags = 0x2;
    EXPECT_TRUE(cache.visible(0));
    EXPECT_FALSE(cache.visible(1));
    EXPECT_TRUE(cache.visible(2));
    EXPECT_FALSE(cache.visible(3));
    EXPECT_EQ(source.lookups, 4);
    EXPECT_TRUE(cache.visible(0));
    EXPECT_EQ(source.lookups, 4);
    // 4 shares the line of 0 and takes it over.
    EXPECT_TRUE(cache.visible(4));
    EXPECT_EQ(cache.get_flags(0), 0x2u);
    // The fifth lookup was for 4, the sixth for 0, which 4 had pushed out of slot 4 & 3 = 0.
    EXPECT_EQ(source.lookups, 6);
    // The slots hold the flags themselves, not the verdict, so the requirement can change without
    // emptying the cache.
    cache.required_flags = 0x100;
    EXPECT_TRUE(cache.visible(1));
    EXPECT_FALSE(cache.visible(0));
}

} // namespace
} // namespace RTI
} // namespace QV
