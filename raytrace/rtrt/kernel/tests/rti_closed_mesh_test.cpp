// Closed meshes leave no gap between their triangles: every ray aimed exactly at a shared
// vertex or at a point of a shared edge hits, whether it comes from inside the mesh, from
// outside onto its front, or runs in the plane of a row of edges, and it hits at the point it
// was aimed at. Embree, asked the same rays in its robust mode, lets some of them through at
// vertices (onto the far side of the mesh) but never stops a ray before the structures do.
#include "raytrace/rtrt/kernel/rti_boundary.h"
#include "raytrace/rtrt/kernel/rti_bvh.h"
#include "raytrace/rtrt/testing/rtrt_scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace RTI {
namespace {

struct Closed_mesh {
    std::string name;
    std::vector<Triangle> triangles;
    Vector centre;
    float radius; // of the ball; 0 for a mesh that is not one
};

Vector at(Vector a, Vector b, float f)
{
    return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
}

Vector vertex(Triangle const& t, int i)
{
    return {t.f[3 * i], t.f[3 * i + 1], t.f[3 * i + 2]};
}

// The ball of the renderer's test scenes, 48 rows by 96 columns, moved and scaled. Its first
// meridian lies in the plane y = centre.y exactly. The south pole's copies, which sin(pi)
// leaves 1e-16 apart, are made one point so that the ball is closed.
Closed_mesh ball(float radius, Vector centre, std::string name)
{
    Closed_mesh m{std::move(name), testing::sphere(48, 96, radius), centre, radius};
    for (Triangle& t : m.triangles)
        for (int i = 0; i < 3; ++i) {
            if (t.f[3 * i + 2] == -radius)
                t.f[3 * i] = t.f[3 * i + 1] = 0;
            t.f[3 * i] += centre.x;
            t.f[3 * i + 1] += centre.y;
            t.f[3 * i + 2] += centre.z;
        }
    return m;
}

// A cube of side 2 around the origin, n × n quads per face, turned about two axes so that no
// face is parallel to an axis. Shared vertices come from the same grid point through the same
// arithmetic, so they are equal to the bit.
Closed_mesh turned_cube(unsigned n)
{
    const float c1 = std::cos(0.5f), s1 = std::sin(0.5f), c2 = std::cos(0.3f), s2 = std::sin(0.3f);
    auto turn = [&](float x, float y, float z) {
        const float x1 = c1 * x - s1 * y, y1 = s1 * x + c1 * y;
        return Vector{x1, c2 * y1 - s2 * z, s2 * y1 + c2 * z};
    };
    Closed_mesh m{"turned cube", {}, {0, 0, 0}, 0};
    auto grid = [&](unsigned i) { return -1.0f + 2.0f * float(i) / float(n); };
    for (unsigned axis = 0; axis < 3; ++axis)
        for (float side : {-1.0f, 1.0f})
            for (unsigned i = 0; i < n; ++i)
                for (unsigned j = 0; j < n; ++j) {
                    auto corner = [&](unsigned a, unsigned b) {
                        float p[3];
                        p[axis] = side;
                        p[(axis + 1) % 3] = grid(a);
                        p[(axis + 2) % 3] = grid(b);
                        return turn(p[0], p[1], p[2]);
                    };
                    const Vector q[4] = {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)};
                    const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
                    for (auto const& o : order) {
                        Triangle t;
                        for (int k = 0; k < 3; ++k) {
                            const Vector v = q[side > 0 ? o[k] : o[2 - k]];
                            t.f[3 * k] = v.x, t.f[3 * k + 1] = v.y, t.f[3 * k + 2] = v.z;
                        }
                        m.triangles.push_back(t);
                    }
                }
    return m;
}

// Every vertex of every triangle, and the middle and a third of each of its edges.
std::vector<Vector> shared_points(Closed_mesh const& m)
{
    std::vector<Vector> out;
    for (Triangle const& t : m.triangles)
        for (int i = 0; i < 3; ++i) {
            const Vector a = vertex(t, i), b = vertex(t, (i + 1) % 3);
            out.push_back(a);
            out.push_back(at(a, b, 0.5f));
            out.push_back(at(a, b, 1.0f / 3.0f));
        }
    return out;
}

Ray toward(Vector eye, Vector p)
{
    Ray r{};
    r.org[0] = eye.x, r.org[1] = eye.y, r.org[2] = eye.z;
    r.dir[0] = p.x - eye.x, r.dir[1] = p.y - eye.y, r.dir[2] = p.z - eye.z;
    r.t_max = FLOAT33E38;
    return r;
}

// A point of the ball's surface seen from `eye` well inside its outline, where the ray
// enters the ball and cannot slip past its rim.
bool faces(Closed_mesh const& m, Vector eye, Vector p)
{
    const Vector n = {p.x - m.centre.x, p.y - m.centre.y, p.z - m.centre.z};
    const Vector e = {eye.x - p.x, eye.y - p.y, eye.z - p.z};
    const float d = n.x * e.x + n.y * e.y + n.z * e.z;
    return d > 0.2f * std::sqrt((n.x * n.x + n.y * n.y + n.z * n.z) * (e.x * e.x + e.y * e.y + e.z * e.z));
}

struct Aimed {
    std::string from;
    std::vector<Ray> rays;
};

// Rays that must all hit: from inside at every shared point; for a ball also from outside at
// its front, and from an eye in the plane of its first meridian at the points of that
// meridian, so the rays run in the plane of its edges.
std::vector<Aimed> aimed_rays(Closed_mesh const& m)
{
    const float r = m.radius > 0 ? m.radius : 1.0f;
    const Vector c = m.centre;
    const std::vector<Vector> points = shared_points(m);
    std::vector<Aimed> out;
    for (Vector inside : {c, Vector{c.x + 0.31f * r, c.y - 0.17f * r, c.z + 0.23f * r}}) {
        Aimed a{"inside", {}};
        for (Vector p : points)
            a.rays.push_back(toward(inside, p));
        out.push_back(std::move(a));
    }
    if (m.radius == 0)
        return out;
    Aimed front{"outside", {}};
    const Vector eye = {c.x + 0.4f * r, c.y + 0.9f * r, c.z + 3.1f * r};
    for (Vector p : points)
        if (faces(m, eye, p))
            front.rays.push_back(toward(eye, p));
    out.push_back(std::move(front));
    Aimed along{"in the plane of a meridian", {}};
    const Vector level = {c.x + 3.3f * r, c.y, c.z + 0.35f * r};
    for (Vector p : points)
        if (p.y == c.y && faces(m, level, p))
            along.rays.push_back(toward(level, p));
    out.push_back(std::move(along));
    return out;
}

std::vector<Closed_mesh> meshes()
{
    std::vector<Closed_mesh> out;
    out.push_back(ball(1.0f, {0, 0, 0}, "unit ball"));
    out.push_back(ball(1000.0f, {2000, -1000, 500}, "large ball off the origin"));
    out.push_back(ball(0.01f, {10, -3, 7}, "small ball far from the origin"));
    out.push_back(turned_cube(6));
    return out;
}

std::unique_ptr<BoundaryBVH> build(std::vector<Triangle> const& triangles, bool interval_hierarchy)
{
    std::unique_ptr<BoundaryBVH> tree;
    if (interval_hierarchy) {
        auto t = std::make_unique<BVH>();
        EXPECT_TRUE(t->AppendCopyOf(triangles.data(), unsigned(triangles.size())));
        EXPECT_TRUE(t->MakeBSP());
        tree = std::move(t);
    } else {
        auto t = std::make_unique<Boundary>();
        EXPECT_TRUE(t->AppendCopyOf(triangles.data(), unsigned(triangles.size())));
        EXPECT_TRUE(t->MakeBSP());
        tree = std::move(t);
    }
    return tree;
}

SSE_Rays packet_of(Ray const* rays)
{
    SSE_Rays p{};
    for (int i = 0; i < 4; ++i) {
        p.dir_x[i] = rays[i].dir[0], p.dir_y[i] = rays[i].dir[1], p.dir_z[i] = rays[i].dir[2];
        p.org_x[i] = rays[i].org[0], p.org_y[i] = rays[i].org[1], p.org_z[i] = rays[i].org[2];
        p.t_max[i] = rays[i].t_max;
    }
    return p;
}

// Each ray is aimed at a point of the surface at distance 1, where a convex mesh is first
// met: the same distance up to the rounding of the coordinates it is computed from.
bool at_the_aim(float t, Ray const& r)
{
    const float length = std::sqrt(r.dir[0] * r.dir[0] + r.dir[1] * r.dir[1] + r.dir[2] * r.dir[2]);
    const float size = std::fabs(r.org[0]) + std::fabs(r.org[1]) + std::fabs(r.org[2]) + length;
    return std::fabs(t - 1.0f) <= 1e-5f + 1e-6f * size / length;
}

std::string describe(Ray const& r)
{
    char text[200];
    std::snprintf(text, sizeof text, "from (%.9g, %.9g, %.9g) along (%.9g, %.9g, %.9g)", r.org[0], r.org[1], r.org[2],
                  r.dir[0], r.dir[1], r.dir[2]);
    return text;
}

TEST(RtiClosedMesh, RaysAtSharedEdgesAndVerticesAlwaysHit)
{
    Leaf_flag_cache flags;
    for (Closed_mesh const& m : meshes()) {
        const testing::Embree_scene reference(m.triangles, 0, true);
        const std::unique_ptr<BoundaryBVH> trees[2] = {build(m.triangles, false), build(m.triangles, true)};
        const char* tree_names[2] = {"kd-tree", "interval hierarchy"};
        for (Aimed const& a : aimed_rays(m)) {
            ASSERT_GT(a.rays.size(), 8u) << m.name << ", " << a.from;
            unsigned misses[2][2] = {}, wrong_distances = 0;
            for (std::size_t i = 0; i < a.rays.size(); ++i) {
                const Ray& ray = a.rays[i];
                const Intersection expected = reference.intersect(ray);
                for (int s = 0; s < 2; ++s) {
                    Ray copy = ray;
                    const Intersection got = trees[s]->Intersect(copy, flags);
                    if (got.id < 0) {
                        if (++misses[s][0] <= 3)
                            ADD_FAILURE() << m.name << ", " << a.from << ": the " << tree_names[s]
                                          << " lets through the ray " << describe(ray);
                    } else if ((!at_the_aim(got.t, ray) || (expected.id >= 0 && got.t > expected.t &&
                                                            !at_the_aim(expected.t, ray))) &&
                               ++wrong_distances <= 3) {
                        ADD_FAILURE() << m.name << ", " << a.from << ": the " << tree_names[s] << " hits at "
                                      << got.t << ", Embree at " << expected.t << ", the ray " << describe(ray);
                    }
                }
            }
            for (std::size_t i = 0; i + 4 <= a.rays.size(); i += 4) {
                for (int s = 0; s < 2; ++s) {
                    SSE_Rays p = packet_of(&a.rays[i]);
                    const SSE_Intersection got = trees[s]->OctantCheckIntersect(p, flags);
                    for (int lane = 0; lane < 4; ++lane)
                        if (got.id[lane] < 0 && ++misses[s][1] <= 3)
                            ADD_FAILURE() << m.name << ", " << a.from << ": a packet of the " << tree_names[s]
                                          << " lets through the ray " << describe(a.rays[i + lane]);
                }
            }
            EXPECT_EQ(wrong_distances, 0u) << m.name << ", " << a.from;
            for (int s = 0; s < 2; ++s)
                EXPECT_EQ(misses[s][0] + misses[s][1], 0u)
                    << m.name << ", " << a.from << ", " << tree_names[s] << ": " << misses[s][0] << " single rays and "
                    << misses[s][1] << " packet lanes of " << a.rays.size() << " pass between the triangles";
        }
    }
}

// The lanes' directions share the sign of each component, as the packet queries need.
bool one_octant(SSE_Rays const& p)
{
    float const* dirs[3] = {p.dir_x, p.dir_y, p.dir_z};
    for (float const* d : dirs) {
        const bool negative = std::signbit(d[0]);
        for (int lane = 1; lane < 4; ++lane)
            if (std::signbit(d[lane]) != negative)
                return false;
    }
    return true;
}

// Shadow and secondary rays, single and in packets, are stopped by the same shared edges and
// vertices: a segment that ends beyond the aimed point is blocked, and a secondary ray finds
// the surface there.
TEST(RtiClosedMesh, ShadowAndSecondaryRaysThroughSharedEdgesAreStopped)
{
    Leaf_flag_cache flags;
    struct Query {
        const char* name;
        bool packet;
        std::function<std::int32_t(BoundaryBVH&, Ray const&)> single;
        std::function<SSE_Intersection(BoundaryBVH&, SSE_Rays&)> four;
    };
    const Query queries[] = {
        {"single shadow ray", false,
         [&](BoundaryBVH& t, Ray const& r) {
             Ray c = r;
             return t.IntersectShadow(c, flags).id;
         },
         nullptr},
        {"single secondary ray", false,
         [&](BoundaryBVH& t, Ray const& r) {
             Ray c = r;
             const Intersection hit = t.IntersectSecondary(c, flags);
             return hit.id >= 0 && at_the_aim(hit.t, r) ? hit.id : -1;
         },
         nullptr},
        {"shadow packet", true, nullptr, [&](BoundaryBVH& t, SSE_Rays& p) { return t.IntersectShadow(p, flags); }},
        {"secondary packet", true, nullptr,
         [&](BoundaryBVH& t, SSE_Rays& p) { return t.OctantCheckIntersectSecondary(p, flags); }},
    };
    for (Closed_mesh const& m : meshes()) {
        const std::unique_ptr<BoundaryBVH> trees[2] = {build(m.triangles, false), build(m.triangles, true)};
        for (Aimed const& a : aimed_rays(m)) {
            std::vector<Ray> rays = a.rays;
            for (Ray& r : rays)
                r.t_max = 1.5f;
            for (Query const& q : queries)
                for (int s = 0; s < 2; ++s) {
                    unsigned passed = 0;
                    for (std::size_t i = 0; !q.packet && i < rays.size(); ++i)
                        if (q.single(*trees[s], rays[i]) < 0 && ++passed <= 3)
                            ADD_FAILURE() << m.name << ", " << a.from << ", " << q.name << " through "
                                          << describe(rays[i]);
                    for (std::size_t i = 0; q.packet && i + 4 <= rays.size(); i += 4) {
                        SSE_Rays p = packet_of(&rays[i]);
                        if (!one_octant(p))
                            continue;
                        const SSE_Intersection got = q.four(*trees[s], p);
                        for (int lane = 0; lane < 4; ++lane)
                            if ((got.id[lane] < 0 || !at_the_aim(got.t[lane], rays[i + lane])) && ++passed <= 3)
                                ADD_FAILURE() << m.name << ", " << a.from << ", " << q.name << " through "
                                              << describe(rays[i + lane]);
                    }
                    EXPECT_EQ(passed, 0u) << m.name << ", " << a.from << ", " << q.name
                                          << (s ? " (interval hierarchy)" : " (kd-tree)");
                }
        }
    }
}

} // namespace
} // namespace RTI
} // namespace QV
