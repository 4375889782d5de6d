// The kd-tree against Embree on the same triangles: same hit or miss, the same triangle
// unless two lie at the same distance, and the same distance to 1e-5 relative.
#include "raytrace/rtrt/kernel/rti_boundary.h"
#include "raytrace/rtrt/kernel/rti_bvh.h"
#include "raytrace/rtrt/testing/rtrt_scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace RTI {
namespace {

struct Scene_case {
    std::string name;
    std::vector<Triangle> triangles;
    std::vector<Ray> rays;
};

std::vector<Ray> axis_rays(unsigned per_axis, float spacing)
{
    // Rays along the axes: parallel to every split plane of the other two axes.
    std::vector<Ray> out;
    for (unsigned a = 0; a < 3; ++a)
        for (unsigned i = 0; i < per_axis; ++i)
            for (unsigned j = 0; j < per_axis; ++j) {
                Ray r{};
                const unsigned u = (a + 1) % 3, v = (a + 2) % 3;
                r.org[a] = (i + j) % 2 ? 3.0f : -3.0f;
                r.dir[a] = (i + j) % 2 ? -1.0f : 1.0f;
                r.org[u] = -1 + spacing * (i + 0.37f);
                r.org[v] = -1 + spacing * (j + 0.61f);
                r.t_max = FLOAT33E38;
                out.push_back(r);
            }
    return out;
}

std::vector<Scene_case> scene_cases()
{
    std::vector<Scene_case> cases;
    cases.push_back({"random small", testing::random_triangles(4000, 0.1f, 1), testing::random_rays(20000, 2)});
    cases.push_back({"random large", testing::random_triangles(500, 1.0f, 3), testing::random_rays(20000, 4)});
    cases.push_back({"sphere", testing::sphere(100, 200), testing::camera_rays(120, 120, {0.3f, 0.4f, 3})});
    cases.push_back({"box grid camera", testing::box_grid(6), testing::camera_rays(120, 120, {2.5f, 1.7f, 3.1f})});
    cases.push_back({"box grid axes", testing::box_grid(6), axis_rays(60, 2.0f / 60)});
    return cases;
}

// 1e-5 of the distance, but never finer than the rounding of the coordinates the distance is
// computed from: a hit close to a far-off origin has an error of some float steps of the
// origin, whatever its t. A ray that grazes the triangle's plane turns any such error into a
// larger one along the ray, by one over the cosine of its angle with the normal.
float grazing(Triangle const& t, Ray const& ray)
{
    const float e1[3] = {t.f[3] - t.f[0], t.f[4] - t.f[1], t.f[5] - t.f[2]};
    const float e2[3] = {t.f[6] - t.f[0], t.f[7] - t.f[1], t.f[8] - t.f[2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float* d = ray.dir;
    const float cosine = std::fabs(n[0] * d[0] + n[1] * d[1] + n[2] * d[2]) /
                         std::sqrt((n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    return 1.0f / std::max(cosine, 0.01f);
}

bool same_distance(float a, float b, Ray const& ray, float grazing_factor)
{
    const float length = std::sqrt(ray.dir[0] * ray.dir[0] + ray.dir[1] * ray.dir[1] + ray.dir[2] * ray.dir[2]);
    const float origin = std::max(std::fabs(ray.org[0]), std::max(std::fabs(ray.org[1]), std::fabs(ray.org[2])));
    return std::fabs(a - b) <=
           grazing_factor * (1e-5f * std::max(std::fabs(a), std::fabs(b)) + 1e-6f * (origin + 1) / length);
}

// True when the ray meets the triangle's plane a few float steps (of the coordinates' size)
// outside it or inside it near its rim: there the structures, which keep a few steps of slack
// at every edge so that meshes stay closed, and Embree, which has none, may answer either
// way. Worked out in double.
bool at_the_rim(Triangle const& t, Ray const& ray)
{
    double a[3], b[3], c[3], o[3], d[3];
    for (int k = 0; k < 3; ++k) {
        o[k] = ray.org[k], d[k] = ray.dir[k];
        a[k] = t.f[k] - o[k], b[k] = t.f[3 + k] - o[k], c[k] = t.f[6 + k] - o[k];
    }
    auto volume = [&](double const* p, double const* q) {
        return d[0] * (p[1] * q[2] - p[2] * q[1]) + d[1] * (p[2] * q[0] - p[0] * q[2]) +
               d[2] * (p[0] * q[1] - p[1] * q[0]);
    };
    const double w[3] = {volume(b, c), volume(c, a), volume(a, b)};
    const double sum = w[0] + w[1] + w[2];
    if (sum == 0)
        return false;
    double size = 0;
    for (int k = 0; k < 3; ++k)
        size = std::max({size, std::fabs(o[k]), std::fabs(double(t.f[k])), std::fabs(double(t.f[3 + k])),
                          std::fabs(double(t.f[6 + k]))});
    // Each weight over the height of its corner gives the distance from the opposite edge.
    double const* corner[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        double const* p = corner[(i + 1) % 3];
        double const* q = corner[(i + 2) % 3];
        const double e[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        const double f[3] = {corner[i][0] - p[0], corner[i][1] - p[1], corner[i][2] - p[2]};
        const double cross[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
        const double height = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]) /
                              std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        if (std::fabs(w[i] / sum * height) <= 16 * std::ldexp(1.0, -24) * (size + 1))
            return true;
    }
    return false;
}

// Both structures over the same triangles.
std::unique_ptr<BoundaryBVH> build(std::vector<Triangle> const& triangles, bool interval_hierarchy)
{
    if (interval_hierarchy) {
        auto tree = std::make_unique<BVH>();
        EXPECT_TRUE(tree->AppendCopyOf(triangles.data(), unsigned(triangles.size())));
        EXPECT_TRUE(tree->MakeBSP());
        return tree;
    }
    auto tree = std::make_unique<Boundary>();
    EXPECT_TRUE(tree->AppendCopyOf(triangles.data(), unsigned(triangles.size())));
    EXPECT_TRUE(tree->MakeBSP());
    return tree;
}

TEST(RtiEmbree, NearestHitsAgree)
{
    Leaf_flag_cache flags;
    for (Scene_case const& c : scene_cases()) {
        testing::Embree_scene reference(c.triangles);
        for (bool interval : {false, true}) {
            const std::string name = c.name + (interval ? " (interval hierarchy)" : " (kd-tree)");
            std::unique_ptr<BoundaryBVH> tree = build(c.triangles, interval);
            unsigned hits = 0, mismatches = 0;
            for (std::size_t i = 0; i < c.rays.size(); ++i) {
                const Intersection expected = reference.intersect(c.rays[i]);
                Ray r = c.rays[i];
                const Intersection got = tree->Intersect(r, flags);
                hits += expected.id >= 0;
                // Another triangle than Embree's only at the same distance (a tie), which the
                // distance check covers, or when the one of them that is nearer is met at its rim.
                const bool agree = (got.id >= 0) == (expected.id >= 0) &&
                                   (got.id < 0 || same_distance(got.t, expected.t, c.rays[i],
                                                                grazing(c.triangles[expected.id], c.rays[i])));
                const bool nearer_ours = got.id >= 0 && (expected.id < 0 || got.t < expected.t);
                const int nearer = nearer_ours ? got.id : expected.id;
                const bool rim = nearer >= 0 && at_the_rim(c.triangles[nearer], c.rays[i]);
                if (!agree && !rim && ++mismatches <= 5)
                    ADD_FAILURE() << name << " ray " << i << ": embree {" << expected.t << ", " << expected.id
                                  << "}, structure {" << got.t << ", " << got.id << "}";
            }
            EXPECT_EQ(mismatches, 0u) << name;
            EXPECT_GT(hits, c.rays.size() / 10) << name << ": the rays should mostly hit";
        }
    }
}

TEST(RtiEmbree, ShadowQueriesAgreeWithOcclusion)
{
    Leaf_flag_cache flags;
    for (Scene_case const& c : scene_cases()) {
        testing::Embree_scene reference(c.triangles);
        Boundary tree;
        ASSERT_TRUE(tree.AppendCopyOf(c.triangles.data(), unsigned(c.triangles.size())));
        ASSERT_TRUE(tree.MakeBSP());
        unsigned mismatches = 0;
        for (std::size_t i = 0; i < c.rays.size(); ++i) {
            // Segments ending well away from the nearest surface, so both answers are clear.
            Ray probe = c.rays[i];
            const Intersection nearest = reference.intersect(probe);
            Ray r = c.rays[i];
            r.t_max = nearest.id >= 0 ? (i % 2 ? nearest.t * 0.9f : nearest.t * 1.1f + 0.01f) : 10.0f;
            const bool expected = reference.occluded(r);
            Ray copy = r;
            const Intersection got = tree.IntersectShadow(copy, flags);
            // Either answer may stand where the triangle that stops the ray on one side is met
            // at its rim.
            const int stopper = got.id >= 0 ? got.id : reference.intersect(r).id;
            const bool rim = stopper >= 0 && at_the_rim(c.triangles[stopper], r);
            if ((got.id >= 0) != expected && !rim && ++mismatches <= 5)
                ADD_FAILURE() << c.name << " ray " << i << ": embree occluded " << expected << ", kd-tree id "
                              << got.id;
            if (got.id < 0) {
                EXPECT_EQ(got.t, r.t_max);
            }
        }
        EXPECT_EQ(mismatches, 0u) << c.name;
    }
}

TEST(RtiEmbree, PacketsAgreeOnCameraBlocks)
{
    Leaf_flag_cache flags;
    const std::vector<Triangle> triangles = testing::box_grid(5);
    testing::Embree_scene reference(triangles);
    for (bool interval : {false, true}) {
    std::unique_ptr<BoundaryBVH> tree = build(triangles, interval);
    const unsigned w = 96, h = 96;
    const std::vector<Ray> rays = testing::camera_rays(w, h, {-2.2f, 1.9f, 2.7f});
    unsigned mismatches = 0;
    for (unsigned y = 0; y < h; y += 2)
        for (unsigned x = 0; x < w; x += 2) {
            Ray block[4] = {rays[y * w + x], rays[y * w + x + 1], rays[(y + 1) * w + x], rays[(y + 1) * w + x + 1]};
            SSE_Rays p{};
            for (int i = 0; i < 4; ++i) {
                p.dir_x[i] = block[i].dir[0], p.dir_y[i] = block[i].dir[1], p.dir_z[i] = block[i].dir[2];
                p.org_x[i] = block[i].org[0], p.org_y[i] = block[i].org[1], p.org_z[i] = block[i].org[2];
                p.t_max[i] = block[i].t_max;
            }
            const SSE_Intersection got = tree->OctantCheckIntersect(p, flags);
            for (int i = 0; i < 4; ++i) {
                const Intersection expected = reference.intersect(block[i]);
                const bool agree = (got.id[i] >= 0) == (expected.id >= 0) &&
                                   (got.id[i] < 0 || same_distance(got.t[i], expected.t, block[i],
                                                                     grazing(triangles[expected.id], block[i])));
                if (!agree && ++mismatches <= 5)
                    ADD_FAILURE() << (interval ? "interval hierarchy " : "kd-tree ") << "block " << x << "," << y << " lane " << i << ": embree {" << expected.t
                                  << ", " << expected.id << "}, packet {" << got.t[i] << ", " << got.id[i] << "}";
            }
        }
    EXPECT_EQ(mismatches, 0u);
    }
}

} // namespace
} // namespace RTI
} // namespace QV
