// Rays through the shared vertices and edges of a mesh: a ray that meets a surface exactly at
// a corner or an edge hits one of the triangles there, single and in packets alike, whatever
// the sign of the zero the barycentric test computes.
#include "raytrace/rtrt/kernel/rti_boundary.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace QV {
namespace RTI {
namespace {

// A fan of n triangles around (cx, cy, z), radius r; the centre is a vertex of all of them.
std::vector<Triangle> fan(float cx, float cy, float z, float r, unsigned n)
{
    std::vector<Triangle> out;
    for (unsigned i = 0; i < n; ++i) {
        const double a0 = 2 * 3.14159265358979 * i / n, a1 = 2 * 3.14159265358979 * (i + 1) / n;
        out.push_back(Triangle{{cx, cy, z, cx + float(r * std::cos(a0)), cy + float(r * std::sin(a0)), z,
                                cx + float(r * std::cos(a1)), cy + float(r * std::sin(a1)), z}});
    }
    return out;
}

TEST(Rti_vertex, rays_through_shared_corners_and_edges_hit)
{
    const struct {
        float cx, cy, z;
        unsigned n;
    } fans[] = {{0, 0, 0, 6}, {0, 0, 2, 8}, {1.5f, -0.25f, 2, 5}, {3, 7, -4, 12}, {-2, 0, 0.5f, 4}};
    for (const auto& f : fans) {
        const std::vector<Triangle> triangles = fan(f.cx, f.cy, f.z, 1.0f, f.n);
        Boundary tree;
        ASSERT_TRUE(tree.AppendCopyOf(triangles.data(), unsigned(triangles.size())));
        ASSERT_TRUE(tree.MakeBSP());
        Leaf_flag_cache flags;
        // Through the centre, along and against the axis, and through the middles of the
        // shared edges.
        std::vector<std::array<float, 2>> points = {{f.cx, f.cy}};
        for (const Triangle& t : triangles)
            points.push_back({0.5f * (t.f[0] + t.f[3]), 0.5f * (t.f[1] + t.f[4])});
        for (const auto& p : points)
            for (float d : {-1.0f, 1.0f}) {
                Ray r{{0, 0, d}, {0, 0, 0}, {p[0], p[1], f.z - 5 * d}, 0, FLOAT33E38};
                inverse_direction(r.dir, r.inv_dir);
                const Intersection hit = tree.Intersect(r, flags);
                EXPECT_GE(hit.id, 0) << p[0] << " " << p[1] << " " << f.z << " " << d;
                EXPECT_NEAR(hit.t, 5.0f, 1e-5f);
                alignas(16) SSE_Rays rays{};
                for (int k = 0; k < 4; ++k) {
                    rays.dir_z[k] = d;
                    rays.org_x[k] = p[0];
                    rays.org_y[k] = p[1];
                    rays.org_z[k] = f.z - 5 * d;
                    rays.t_max[k] = FLOAT33E38;
                    rays.inv_dir_x[k] = r.inv_dir[0];
                    rays.inv_dir_y[k] = r.inv_dir[1];
                    rays.inv_dir_z[k] = r.inv_dir[2];
                }
                const SSE_Intersection hits = tree.Intersect(rays, flags);
                for (int k = 0; k < 4; ++k)
                    EXPECT_GE(hits.id[k], 0) << "packet " << p[0] << " " << p[1] << " " << f.z << " " << d;
            }
    }
}

// A ball of rows x columns quads with shared corners, as a mesh is stored.
std::vector<Triangle> ball(float radius, unsigned rows, unsigned columns)
{
    std::vector<float> v;
    const double pi = 3.14159265358979;
    for (unsigned r = 0; r <= rows; ++r)
        for (unsigned c = 0; c <= columns; ++c) {
            const double th = pi * r / rows, ph = 2 * pi * c / columns;
            v.push_back(float(radius * std::sin(th) * std::cos(ph)));
            v.push_back(float(radius * std::cos(th)));
            v.push_back(float(radius * std::sin(th) * std::sin(ph)));
        }
    std::vector<Triangle> out;
    auto corner = [&](Triangle& t, int j, std::uint32_t i) {
        for (int a = 0; a < 3; ++a)
            t.f[3 * j + a] = v[3 * i + a];
    };
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c) {
            const std::uint32_t a = r * (columns + 1) + c, b = a + columns + 1;
            Triangle t1, t2;
            corner(t1, 0, a), corner(t1, 1, a + 1), corner(t1, 2, b);
            corner(t2, 0, a + 1), corner(t2, 1, b + 1), corner(t2, 2, b);
            out.push_back(t1);
            out.push_back(t2);
        }
    return out;
}

TEST(Rti_vertex, a_ray_through_a_mesh_corner_of_a_ball_hits_it)
{
    // The corner at (0, 0, 2) is where six triangles meet; cos(pi / 2) leaves it 1e-16 off
    // the axis the ray runs along, and a split snapped to it lies that close to the ray, which
    // runs parallel to it. A ball inside gives the ray something to find behind.
    std::vector<Triangle> triangles = ball(1.0f, 24, 32);
    const std::vector<Triangle> outer = ball(2.0f, 24, 32);
    triangles.insert(triangles.end(), outer.begin(), outer.end());
    Boundary tree;
    ASSERT_TRUE(tree.AppendCopyOf(triangles.data(), unsigned(triangles.size())));
    ASSERT_TRUE(tree.MakeBSP());
    Leaf_flag_cache flags;
    Ray r{{0, 0, -1}, {0, 0, 0}, {0, 0, 10}, 0, FLOAT33E38};
    inverse_direction(r.dir, r.inv_dir);
    const Intersection hit = tree.Intersect(r, flags);
    EXPECT_GE(hit.id, 0);
    EXPECT_NEAR(hit.t, 8.0f, 1e-4f);
    alignas(16) SSE_Rays rays{};
    for (int k = 0; k < 4; ++k) {
        rays.dir_z[k] = -1;
        rays.org_z[k] = 10;
        rays.t_max[k] = FLOAT33E38;
    }
    // Lanes apart from the axis by a little, as neighbouring pixels would be.
    rays.org_x[1] = 1e-3f;
    rays.org_y[2] = -1e-3f;
    const SSE_Intersection hits = tree.Intersect(rays, flags);
    for (int k = 0; k < 4; ++k) {
        EXPECT_GE(hits.id[k], 0) << k;
        EXPECT_NEAR(hits.t[k], 8.0f, 1e-3f) << k;
    }
}

} // namespace
} // namespace RTI
} // namespace QV
