/*
 * Checks how rays behave at a triangle: its normal, the small shift that takes an origin off the
 * surface, reflection, refraction, Fresnel weights and barycentric weights. Tests on a bare
 * Triangle call Transform() first, because the code it returns is an argument of the normal and
 * offset calls. The others fill a Boundary with AppendCopyOf() and run MakeBSP() before asking it
 * anything. Expected values come from double precision formulas, float bit patterns or, for
 * packets, the same call on single rays.
 */
#include "raytrace/rtrt/kernel/rti_boundary.h"
#include "raytrace/rtrt/testing/rtrt_scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace QV {
namespace RTI {
namespace {

Triangle tri(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz)
{
    return Triangle{{ax, ay, az, bx, by, bz, cx, cy, cz}};
}

// The inverse direction stays zero: rays made here go to offset, reflect and refract calls, not
// into a walk of the tree.
Ray ray(float ox, float oy, float oz, float dx, float dy, float dz, float t_max = FLOAT33E38)
{
    return Ray{{dx, dy, dz}, {0, 0, 0}, {ox, oy, oz}, 0, t_max};
}

double length(float const d[3])
{
    return std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
}

// Each row of cases holds a triangle and the same one with its last two corners swapped, which
// turns the normal round. The largest component lies on z, x and y in turn: the first row gives
// about (-0.04, -0.3, 1) before normalising.
TEST(RtiSurface, NormalsFollowTheVertexOrder)
{
    const Triangle cases[] = {
        tri(0, 0, 0, 1, 0.2f, 0.1f, 0, 1, 0.3f),  tri(0, 0, 0, 0, 1, 0.3f, 1, 0.2f, 0.1f),
        tri(0, 0, 0, 0.1f, 1, 0.2f, 0.3f, 0, 1),  tri(0, 0, 0, 0.3f, 0, 1, 0.1f, 1, 0.2f),
        tri(1, 2, 3, 1.2f, 2.1f, 5, 3, 2.3f, 3.1f), tri(1, 2, 3, 3, 2.3f, 3.1f, 1.2f, 2.1f, 5),
    };
    for (Triangle t : cases) {
        const double e1[3] = {t.f[3] - t.f[0], t.f[4] - t.f[1], t.f[5] - t.f[2]};
        const double e2[3] = {t.f[6] - t.f[0], t.f[7] - t.f[1], t.f[8] - t.f[2]};
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const unsigned code = t.Transform();
        const Vector got = t.Normal(code);
        EXPECT_NEAR(got.x, n[0] / len, 1e-6) << code;
        EXPECT_NEAR(got.y, n[1] / len, 1e-6) << code;
        EXPECT_NEAR(got.z, n[2] / len, 1e-6) << code;
        const Vector scaled = t.ScaledNormal(code);
        const float dominant[3] = {scaled.x, scaled.y, scaled.z};
        // The low two bits of the code number the dominant axis, where ScaledNormal() must be
        // exactly 1 or -1: axis 2 for the first triangle.
        EXPECT_EQ(std::fabs(dominant[code & 3]), 1.0f) << code;
    }
}

// A float's bits read as an integer grow by one per step to the next larger magnitude. At 5 a step
// is 2^-21, so 32 of them move x by 2^-16, about 1.5e-5. At -5 the front lies towards zero, so the
// integer shrinks instead. Around zero such steps would be vanishingly small, hence the absolute
// 1e-6.
TEST(RtiSurface, OffsetMovesFloatStepsOrAnAbsoluteStepNearZero)
{
    struct Case {
        const char* name;
        Triangle t;
        float org[3];
        float dir[3];
        // Compared exactly. Where the normal has a 0 the coordinate must not change at all; a
        // share of 1/128 gives 32 / 128, the quarter step that still counts as one.
        float expected[3];
    } cases[] = {
        // Facing +x in x = -5, hit from the front: x moves 32 steps towards zero.
        {"negative coordinate", tri(-5, 0, 0, -5, 1, 0, -5, 0, 1), {-5, 0.25f, 0.5f}, {-1, 0, 0},
         {float_of(bits_of(-5.0f) - 32), 0.25f, 0.5f}},
        {"positive coordinate", tri(5, 0, 0, 5, 1, 0, 5, 0, 1), {5, 0.25f, 0.5f}, {-1, 0, 0},
         {float_of(bits_of(5.0f) + 32), 0.25f, 0.5f}},
        {"zero coordinate", tri(0, 0, 0, 0, 1, 0, 0, 0, 1), {0, 0.25f, 0.5f}, {-1, 0, 0}, {1e-6f, 0.25f, 0.5f}},
        // Normal (1, 1/128, 0): a quarter step on y still moves y by one.
        {"small normal component", tri(5, 0, 0, 5 - 1 / 128.0f, 1, 0, 5, 0, 1), {5, 0.5f, 0.5f}, {-1, 0, 0},
         {float_of(bits_of(5.0f) + 32), float_of(bits_of(0.5f) + 1), 0.5f}},
        // Near zero the same component moves by its share of the absolute step.
        {"small component at zero", tri(5, 0, 0, 5 - 1 / 128.0f, 1, 0, 5, 0, 1), {5, 0, 0.5f}, {-1, 0, 0},
         {float_of(bits_of(5.0f) + 32), (1 / 128.0f) * 1e-6f, 0.5f}},
    };
    for (Case& c : cases) {
        const unsigned code = c.t.Transform();
        Ray r = ray(c.org[0], c.org[1], c.org[2], c.dir[0], c.dir[1], c.dir[2]);
        c.t.RefineAndOffsetFront(code, r);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(r.org[a], c.expected[a]) << c.name << " axis " << a;
    }
}

// Front and behind are relative to the ray, not to the triangle's normal: for a ray coming from
// below, the front side is z < 2.
TEST(RtiSurface, BehindEndsOnTheFarSideAndFrontOnTheNearSide)
{
    Triangle t = tri(0, 0, 2, 1, 0, 2, 0, 1, 2); // faces +z
    const unsigned code = t.Transform();
    struct Case {
        Ray r;
        bool front;
        float z_sign; // side of the plane z = 2 the origin must end on
    } cases[] = {
        {ray(0.2f, 0.2f, 3, 0.1f, 0, -1), true, 1},  {ray(0.2f, 0.2f, 3, 0.1f, 0, -1), false, -1},
        {ray(0.2f, 0.2f, 1, 0, 0.1f, 1), true, -1},  {ray(0.2f, 0.2f, 1, 0, 0.1f, 1), false, 1},
    };
    for (Case c : cases) {
        // The origin moved to the hit first, as a caller does.
        const float hit_t = (2 - c.r.org[2]) / c.r.dir[2];
        for (int a = 0; a < 3; ++a)
            c.r.org[a] += hit_t * c.r.dir[a];
        if (c.front)
            t.RefineAndOffsetFront(code, c.r);
        else
            t.RefineAndOffsetBehind(code, c.r);
        // The product is 0 on the plane itself, so an origin that was not moved off it fails too.
        EXPECT_GT((c.r.org[2] - 2) * c.z_sign, 0) << c.front << " " << c.z_sign;
    }
}

// Snell's law and the dielectric Fresnel reflectance in double precision.
struct Dielectric {
    double cos_t, reflectance;
    bool total;
};

// n1 is the index on the side the ray comes from, n2 the one beyond. Head on from 1 to 1.5, rs is
// -0.2 and rp is 0.2, so the reflectance is 0.04.
Dielectric reference(double cos_i, double n1, double n2)
{
    const double sin_t = n1 / n2 * std::sqrt(1 - cos_i * cos_i);
    // Leaving glass at 42 degrees gives 1.5 * 0.669 = 1.004, so nothing passes; at 41 degrees it
    // is 0.984 and the ray still gets out.
    if (sin_t > 1)
        return {0, 1, true};
    const double cos_t = std::sqrt(1 - sin_t * sin_t);
    const double rs = (n1 * cos_i - n2 * cos_t) / (n1 * cos_i + n2 * cos_t);
    const double rp = (n2 * cos_i - n1 * cos_t) / (n2 * cos_i + n1 * cos_t);
    return {cos_t, (rs * rs + rp * rp) / 2, false};
}

// Sends the same ray through Refract() and Fresnel() and holds both to reference(). The angles 41
// and 42 enclose the critical angle of about 41.8 degrees.
TEST(RtiSurface, RefractionFollowsSnellAndFresnel)
{
    // A glass surface in z = 0 whose normal points up into the air: eta = 1 / 1.5.
    std::vector<Triangle> glass = {tri(-10, -10, 0, 10, -10, 0, -10, 10, 0)};
    Boundary tree;
    ASSERT_TRUE(tree.AppendCopyOf(glass.data(), 1));
    ASSERT_TRUE(tree.MakeBSP());
    const Vector up = {0, 0, 1};
    // The same eta serves both directions, so the callee must tell from the ray and the normal
    // which side it starts on.
    const float eta = 1 / 1.5f;
    for (double degrees : {0.0, 20.0, 41.0, 42.0, 60.0, 89.0}) {
        for (bool entering : {true, false}) {
            const double th = degrees * 3.14159265358979323846 / 180;
            const float s = float(std::sin(th)), c = float(std::cos(th));
            // Entering: from the air, against the normal; leaving: from the glass, along it.
            Ray in = entering ? ray(0, 0, 0, s, 0, -c) : ray(0, 0, 0, s, 0, c);
            const Dielectric ref = entering ? reference(std::cos(th), 1, 1.5) : reference(std::cos(th), 1.5, 1);
            Ray refracted = in;
            const bool ok = tree.Refract(0, refracted, up, eta);
            Ray a = in, b = in;
            // Start values outside 0 to 1, so that a result left unwritten fails below.
            float reflectance = -1, transmittance = -1;
            const int count = tree.Fresnel(0, a, b, up, eta, reflectance, transmittance);
            const std::string name = std::to_string(degrees) + (entering ? " entering" : " leaving");
            EXPECT_EQ(ok, !ref.total) << name;
            EXPECT_EQ(count, ref.total ? 1 : 2) << name;
            EXPECT_NEAR(reflectance, ref.reflectance, 1e-5) << name;
            EXPECT_NEAR(transmittance, 1 - ref.reflectance, 1e-5) << name;
            if (ref.total) {
                // On total reflection Refract() returns false and must leave the ray bit for bit
                // as it was, while Fresnel() must give a and b the same origin and direction.
                EXPECT_EQ(std::memcmp(refracted.dir, in.dir, sizeof in.dir), 0) << name;
                EXPECT_EQ(std::memcmp(refracted.org, in.org, sizeof in.org), 0) << name;
                EXPECT_EQ(std::memcmp(a.dir, b.dir, sizeof a.dir), 0) << name;
                EXPECT_EQ(std::memcmp(a.org, b.org, sizeof a.org), 0) << name;
                continue;
            }
            EXPECT_NEAR(length(refracted.dir), 1, 1e-6) << name;
            // Keeps going the way it went through the surface, at the angle of Snell's law.
            EXPECT_NEAR(refracted.dir[2], entering ? -ref.cos_t : ref.cos_t, 1e-5) << name;
            EXPECT_GE(refracted.dir[0], 0) << name;
            EXPECT_EQ(std::memcmp(refracted.dir, b.dir, sizeof b.dir), 0) << name;
            EXPECT_NEAR(a.dir[2], entering ? c : -c, 1e-6) << name;
            EXPECT_NEAR(a.dir[0], s, 1e-6) << name;
            // The refracted origin lies on the far side, the reflected one on the near side.
            EXPECT_GT(entering ? -b.org[2] : b.org[2], 0) << name;
            EXPECT_GT(entering ? a.org[2] : -a.org[2], 0) << name;
        }
    }
    // Perpendicular with equal indexes: nothing is reflected and the ray goes straight on.
    Ray a = ray(0, 0, 0, 0, 0, -2), b = a;
    float reflectance, transmittance;
    ASSERT_EQ(tree.Fresnel(0, a, b, up, 1.0f, reflectance, transmittance), 2);
    EXPECT_EQ(reflectance, 0);
    EXPECT_EQ(transmittance, 1);
    EXPECT_EQ(b.dir[0], 0);
    EXPECT_EQ(b.dir[1], 0);
    // The incoming direction had length 2, so this also checks that the refracted one has unit
    // length.
    EXPECT_EQ(b.dir[2], -1);
}

TEST(RtiSurface, LeavingRaysNeverHitTheirSurfaceAgain)
{
    // A sphere away from the origin at growing scales: reflected rays leave the convex sphere
    // for good, refracted rays go on to another triangle on its far side.
    for (float scale : {1.0f, 1e3f, 1e4f}) {
        std::vector<Triangle> sphere = testing::sphere(40, 80);
        for (Triangle& t : sphere)
            for (int v = 0; v < 3; ++v) {
                // Triangles and ray origins get the same shift and scale: the view stays alike
                // while floats lie further apart, which is what strains the offset.
                t.f[3 * v] = (t.f[3 * v] + 3) * scale;
                t.f[3 * v + 1] = (t.f[3 * v + 1] - 2) * scale;
                t.f[3 * v + 2] = (t.f[3 * v + 2] + 1) * scale;
            }
        Boundary tree;
        ASSERT_TRUE(tree.AppendCopyOf(sphere.data(), unsigned(sphere.size())));
        ASSERT_TRUE(tree.MakeBSP());
        Leaf_flag_cache flags;
        std::vector<Ray> rays = testing::camera_rays(64, 64, {0.4f, 0.3f, 3.5f});
        unsigned hits = 0;
        for (Ray& primary : rays) {
            primary.org[0] = (primary.org[0] + 3) * scale;
            primary.org[1] = (primary.org[1] - 2) * scale;
            primary.org[2] = (primary.org[2] + 1) * scale;
            Ray r = primary;
            const Intersection hit = tree.Intersect(r, flags);
            if (hit.id < 0)
                continue;
            ++hits;
            Ray at = primary;
            for (int a = 0; a < 3; ++a)
                at.org[a] += hit.t * at.dir[a];
            at.t_max = FLOAT33E38;
            Ray reflected = at;
            tree.Reflect(unsigned(hit.id), reflected);
            Ray probe = reflected;
            const Intersection again = tree.IntersectSecondary(probe, flags);
            EXPECT_EQ(again.id, -1) << scale << ": reflected ray of " << hit.id << " hit " << again.id;
            Ray refracted = at;
            // Entering glass cannot reflect totally, as the sine of the refracted angle is at most
            // 1 / 1.5.
            ASSERT_TRUE(tree.Refract(unsigned(hit.id), refracted, 1 / 1.5f));
            probe = refracted;
            const Intersection inside = tree.IntersectSecondary(probe, flags);
            EXPECT_GE(inside.id, 0) << scale;
            EXPECT_NE(inside.id, hit.id) << scale;
            // The bound grows with the scale, from 0.05 to 500, and rules out a neighbour right
            // beside the entry point.
            EXPECT_GT(inside.t, 0.05f * scale) << scale;
        }
        // Keeps the test from passing because too few rays met the sphere to check anything.
        EXPECT_GT(hits, 500u) << scale;
    }
}

// The weights belong to the second and third corner: at (0.5, 1) they are 0.5 / 2 and 1 / 4. Two
// of the points lie on edges, where one weight is 0.
TEST(RtiSurface, BarycentricWeightsOfPacketHits)
{
    Boundary tree;
    std::vector<Triangle> t = {tri(0, 0, 0, 2, 0, 0, 0, 4, 0)};
    ASSERT_TRUE(tree.AppendCopyOf(t.data(), 1));
    ASSERT_TRUE(tree.MakeBSP());
    const float points[4][2] = {{0.5f, 1}, {1, 0}, {0, 2}, {0.2f, 0.4f}};
    SSE_Rays p{};
    for (int i = 0; i < 4; ++i) {
        p.org_x[i] = points[i][0], p.org_y[i] = points[i][1], p.org_z[i] = 2;
        p.dir_z[i] = -1, p.t_max[i] = FLOAT33E38;
    }
    SSE_Intersection hits;
    for (int i = 0; i < 4; ++i)
        hits.t[i] = 2, hits.id[i] = 0;
    __m128 uv[2];
    tree.GetUV(hits, p, uv);
    float w1[4], w2[4];
    _mm_storeu_ps(w1, uv[0]);
    _mm_storeu_ps(w2, uv[1]);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(w1[i], points[i][0] / 2) << i;
        EXPECT_FLOAT_EQ(w2[i], points[i][1] / 4) << i;
    }
}

TEST(RtiSurface, PacketRefractionMatchesSingleRays)
{
    Boundary tree;
    std::vector<Triangle> glass = {tri(-10, -10, 0, 10, -10, 0, -10, 10, 0)};
    ASSERT_TRUE(tree.AppendCopyOf(glass.data(), 1));
    ASSERT_TRUE(tree.MakeBSP());
    struct Case {
        const char* name;
        // Directions are not of unit length. Leaving with x = 0.5 and z = 1 the sine is 0.447,
        // which becomes 0.67 and refracts; with x = 2 it is 0.894, which becomes 1.34 and reflects
        // totally.
        float dir_z[4];
        float dir_x[4];
    } cases[] = {
        {"all entering", {-1, -1, -1, -1}, {0, 0.3f, 0.6f, 0.9f}},
        {"all leaving", {1, 1, 1, 1}, {0, 0.2f, 0.4f, 0.5f}},
        {"two enter, two leave", {-1, 1, -1, 1}, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"some reflect totally", {1, 1, 1, 1}, {0, 0.5f, 2, 3}},
        {"all reflect totally", {1, 1, 1, 1}, {2, 3, 4, 5}},
    };
    const __m128i ids = _mm_setzero_si128();
    V3D4 up;
    for (int i = 0; i < 4; ++i)
        up.x[i] = 0, up.y[i] = 0, up.z[i] = 1;
    for (Case const& c : cases) {
        SSE_Rays p{};
        for (int i = 0; i < 4; ++i)
            p.dir_x[i] = c.dir_x[i], p.dir_z[i] = c.dir_z[i], p.org_x[i] = 0.1f * i, p.t_max[i] = FLOAT33E38;
        SSE_Rays packet = p;
        tree.Refract(ids, packet, up, _mm_set1_ps(1 / 1.5f));
        for (int i = 0; i < 4; ++i) {
            Ray r = ray(p.org_x[i], 0, 0, p.dir_x[i], 0, p.dir_z[i]);
            // A false return leaves r as it went in, which a totally reflecting lane of a mixed
            // packet must match.
            if (!tree.Refract(0, r, Vector{0, 0, 1}, 1 / 1.5f)) {
                // The whole packet reflects when all lanes do; a lone lane keeps its ray.
                if (std::string(c.name) == "all reflect totally") {
                    Ray m = ray(p.org_x[i], 0, 0, p.dir_x[i], 0, p.dir_z[i]);
                    tree.Reflect(0, m, Vector{0, 0, 1});
                    r = m;
                }
            }
            EXPECT_NEAR(packet.dir_x[i], r.dir[0], 2e-3f) << c.name << " lane " << i;
            EXPECT_NEAR(packet.dir_z[i], r.dir[2], 2e-3f) << c.name << " lane " << i;
            EXPECT_EQ(packet.org_z[i] > 0, r.org[2] > 0) << c.name << " lane " << i;
        }
    }
}

} // namespace
} // namespace RTI
} // namespace QV
