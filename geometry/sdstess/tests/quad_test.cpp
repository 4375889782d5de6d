// Quads: the four-direction box-spline rules on regular quad regions, the joining rules where
// triangles meet quads, and the 20/6/1 limit, checked weight by weight on small fixtures and
// against a dense-grid refiner of the box spline on a periodic torus.
#include "geometry/sdstess/sdstess_surface.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace QV {
namespace SDSTESS {
namespace {

typedef std::map<uint32_t, float> Weights;

Control_mesh with_weights(Control_mesh mesh)
{
    const size_t nv = mesh.vertices.size() / 3;
    std::vector<float> v;
    for (size_t i = 0; i < nv; ++i) {
        v.insert(v.end(), mesh.vertices.begin() + 3 * i, mesh.vertices.begin() + 3 * i + 3);
        for (size_t j = 0; j < nv; ++j)
            v.push_back(i == j ? 1.0f : 0.0f);
    }
    mesh.vertices = v;
    mesh.dimension = uint32_t(3 + nv);
    return mesh;
}

Weights weights_at(const Level& level, const std::vector<float>& points, uint32_t vertex, uint32_t controls)
{
    Weights w;
    const float* p = points.data() + size_t(vertex) * level.dimension;
    for (uint32_t i = 0; i < controls; ++i)
        if (p[3 + i] != 0.0f)
            w[i] = p[3 + i];
    return w;
}

void expect_weights(const Weights& got, const Weights& want, const std::string& name)
{
    for (auto const& w : want) {
        auto it = got.find(w.first);
        EXPECT_NEAR(it == got.end() ? 0.0f : it->second, w.second, 1e-6f) << name << ": control vertex " << w.first;
    }
    for (auto const& g : got)
        EXPECT_TRUE(want.count(g.first)) << name << ": unexpected weight " << g.second << " on " << g.first;
}

// Ring about vertex 0 from a list of faces given as their outer corners in order: two for a
// triangle (0, a, b), three for a quad (0, a, diagonal, b). Ring vertices are numbered in
// order, the last outer corner of the last face wrapping to vertex 1.
Control_mesh ring(std::vector<unsigned> const& kinds)
{
    Control_mesh m;
    m.vertices = {0, 0, 0};
    uint32_t next = 1;
    std::vector<std::vector<uint32_t>> faces;
    for (unsigned k : kinds) {
        std::vector<uint32_t> f = {0, next};
        for (unsigned i = 2; i < k; ++i)
            f.push_back(++next);
        ++next;
        faces.push_back(f);
    }
    faces.back().push_back(1);
    for (size_t i = 0; i + 1 < faces.size(); ++i)
        faces[i].push_back(faces[i + 1][1]);
    const uint32_t nv = next;
    for (uint32_t i = 1; i < nv; ++i) {
        const double a = 2 * M_PI * (i - 1) / (nv - 1);
        m.vertices.push_back(float(std::cos(a)));
        m.vertices.push_back(float(std::sin(a)));
        m.vertices.push_back(0.1f * float(i % 3));
    }
    for (auto const& f : faces)
        (f.size() == 3 ? m.triangles : m.quads).insert(f.size() == 3 ? m.triangles.end() : m.quads.end(), f.begin(), f.end());
    return m;
}

TEST(Quad_vertex_rule, weights_by_ring)
{
    LOG::TESTING::Log_capture quiet;
    struct Case {
        const char* name;
        std::vector<unsigned> kinds; // 2: triangle, 3: quad
        Weights refined, limit;
    };
    const float b6 = 0.39999998f / 6;
    const Case cases[] = {
        // Vertices: quads (0,1,2,3), (0,3,4,5), (0,5,6,7), (0,7,8,1); edge neighbours 1,3,5,7.
        {"four quads", {3, 3, 3, 3},
         {{0, 0.5f}, {1, 0.125f}, {3, 0.125f}, {5, 0.125f}, {7, 0.125f}},
         {{0, 20.0f / 48}, {1, 6.0f / 48}, {3, 6.0f / 48}, {5, 6.0f / 48}, {7, 6.0f / 48},
          {2, 1.0f / 48}, {4, 1.0f / 48}, {6, 1.0f / 48}, {8, 1.0f / 48}}},
        // Two triangles and two quads: valence 4, the same edge weights, smooth limit.
        {"valence 4, mixed", {2, 3, 2, 3},
         {{0, 0.5f}, {1, 0.125f}, {2, 0.125f}, {4, 0.125f}, {5, 0.125f}},
         {{0, 0.5f}, {1, 0.125f}, {2, 0.125f}, {4, 0.125f}, {5, 0.125f}}},
        // Six faces of which one is a quad: the smooth rule, not Loop's.
        {"valence 6 with a quad", {3, 2, 2, 2, 2, 2},
         {{0, 0.6f}, {1, b6}, {3, b6}, {4, b6}, {5, b6}, {6, b6}, {7, b6}},
         {{0, 5.0f / 11}, {1, 1.0f / 11}, {3, 1.0f / 11}, {4, 1.0f / 11}, {5, 1.0f / 11}, {6, 1.0f / 11}, {7, 1.0f / 11}}},
        // Triangles (0,1,2), (0,2,3), (0,3,4), quads (0,4,5,6), (0,6,7,1): T1 = (0,1,2).
        {"junction", {2, 2, 2, 3, 3},
         {{0, 0.5625f}, {1, 0.09375f}, {4, 0.09375f}, {2, 0.0625f}, {3, 0.0625f}, {6, 0.125f}},
         {{0, 164.0f / 360}, {1, 38.0f / 360}, {4, 38.0f / 360}, {2, 30.0f / 360}, {3, 30.0f / 360},
          {5, 7.0f / 360}, {7, 7.0f / 360}, {6, 46.0f / 360}}},
        // The same ring gathered with the quads first in the vertex lists.
        {"junction, quads first", {3, 3, 2, 2, 2},
         {{0, 0.5625f}, {5, 0.09375f}, {1, 0.09375f}, {6, 0.0625f}, {7, 0.0625f}, {3, 0.125f}},
         {{0, 164.0f / 360}, {5, 38.0f / 360}, {1, 38.0f / 360}, {6, 30.0f / 360}, {7, 30.0f / 360},
          {2, 7.0f / 360}, {4, 7.0f / 360}, {3, 46.0f / 360}}},
        // Alternating types: four transitions, so the smooth rule of valence 5.
        {"alternating", {2, 3, 2, 3, 2},
         {{0, 0.6f}, {1, 0.08f}, {2, 0.08f}, {4, 0.08f}, {5, 0.08f}, {7, 0.08f}},
         {{0, 5.0f / 11}, {1, 6.0f / 55}, {2, 6.0f / 55}, {4, 6.0f / 55}, {5, 6.0f / 55}, {7, 6.0f / 55}}},
    };
    for (const Case& c : cases) {
        const Control_mesh m = ring(c.kinds);
        const uint32_t controls = uint32_t(m.vertices.size() / 3);
        Subdiv_surface surface(with_weights(m));
        ASSERT_TRUE(surface.warnings().empty()) << c.name;
        Subdiv_surface base(with_weights(m));
        surface.refine(1);
        expect_weights(weights_at(surface.finest(), surface.finest().points, 0, controls), c.refined, c.name);
        expect_weights(weights_at(base.finest(), base.compute_limit(), 0, controls), c.limit, c.name);
    }
}

TEST(Quad_edge_rule, weights_by_pair_and_sharpness)
{
    // Edge 0-1 between a quad (0, 1, 2, 3) and a face below it: a quad (1, 0, 4, 5) or a
    // triangle (1, 0, 4).
    struct Case {
        const char* name;
        bool quad_below;
        float sharpness;
        Weights refined;
    };
    const Case cases[] = {
        {"quad-quad", true, 0.0f, {{0, 0.375f}, {1, 0.375f}, {2, 0.0625f}, {3, 0.0625f}, {4, 0.0625f}, {5, 0.0625f}}},
        {"quad-quad, sharpness 0.5", true, 0.5f,
         {{0, 0.4375f}, {1, 0.4375f}, {2, 0.03125f}, {3, 0.03125f}, {4, 0.03125f}, {5, 0.03125f}}},
        {"quad-triangle", false, 0.0f, {{0, 0.375f}, {1, 0.375f}, {2, 0.0625f}, {3, 0.0625f}, {4, 0.125f}}},
        {"quad-triangle, sharp", false, 1.0f, {{0, 0.5f}, {1, 0.5f}}},
    };
    for (const Case& c : cases) {
        Control_mesh m;
        m.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, -1, 0, 1, -1, 0};
        m.quads = {0, 1, 2, 3};
        m.quad_edge_sharpness = {c.sharpness, 0, 0, 0};
        if (c.quad_below) {
            m.quads.insert(m.quads.end(), {1, 0, 4, 5});
            m.quad_edge_sharpness.insert(m.quad_edge_sharpness.end(), {c.sharpness, 0, 0, 0});
        } else {
            m.vertices.resize(15);
            m.triangles = {1, 0, 4};
            m.edge_sharpness = {c.sharpness, 0, 0};
        }
        const uint32_t controls = uint32_t(m.vertices.size() / 3);
        Subdiv_surface surface(with_weights(m));
        surface.refine(1);
        // The quad is the last base face; its child 0 holds the edge point at corner 1.
        const Level& fine = surface.finest();
        const uint32_t quad = uint32_t(surface.base().faces.size()) - (c.quad_below ? 2 : 1);
        const uint32_t ep = fine.faces[4 * quad].v[1];
        expect_weights(weights_at(fine, fine.points, ep, controls), c.refined, c.name);
        // The quad's face point.
        const uint32_t fp = fine.faces[4 * quad].v[2];
        expect_weights(weights_at(fine, fine.points, fp, controls), {{0, 0.25f}, {1, 0.25f}, {2, 0.25f}, {3, 0.25f}},
                       std::string(c.name) + ", face point");
    }
}

// The box spline refined on a periodic n x n grid of control values, written from its masks.
std::vector<double> box_spline_refine(std::vector<double> const& p, unsigned n)
{
    auto at = [&](int i, int j) { return p[((j + n) % n) * n + (i + n) % n]; };
    const unsigned m = 2 * n;
    std::vector<double> q(size_t(m) * m);
    for (int j = 0; j < int(n); ++j)
        for (int i = 0; i < int(n); ++i) {
            q[size_t(2 * j) * m + 2 * i] = 0.5 * at(i, j) + 0.125 * (at(i + 1, j) + at(i - 1, j) + at(i, j + 1) + at(i, j - 1));
            q[size_t(2 * j) * m + 2 * i + 1] = 0.375 * (at(i, j) + at(i + 1, j)) +
                                              0.0625 * (at(i, j + 1) + at(i + 1, j + 1) + at(i, j - 1) + at(i + 1, j - 1));
            q[size_t(2 * j + 1) * m + 2 * i] = 0.375 * (at(i, j) + at(i, j + 1)) +
                                              0.0625 * (at(i + 1, j) + at(i + 1, j + 1) + at(i - 1, j) + at(i - 1, j + 1));
            q[size_t(2 * j + 1) * m + 2 * i + 1] = 0.25 * (at(i, j) + at(i + 1, j) + at(i, j + 1) + at(i + 1, j + 1));
        }
    return q;
}

TEST(Quad_refinement, periodic_torus_follows_the_box_spline_and_its_limit)
{
    // A value per control point of a periodic quad grid carried as the position's x, with y and
    // z holding the grid coordinates so that every refined point can be found on the dense grid.
    const unsigned n = 6;
    std::vector<double> value(n * n);
    Control_mesh m;
    for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < n; ++i) {
            value[j * n + i] = std::sin(1.3 * i) + 0.5 * std::cos(2.1 * j) + 0.1 * i * j;
            const double u = 2 * M_PI * i / n, v = 2 * M_PI * j / n;
            m.vertices.insert(m.vertices.end(), {float(value[j * n + i]), float(std::cos(u)), float(std::sin(u)),
                                                 float(std::cos(v)), float(std::sin(v))});
        }
    m.dimension = 5;
    for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < n; ++i)
            m.quads.insert(m.quads.end(), {j * n + i, j * n + (i + 1) % n, ((j + 1) % n) * n + (i + 1) % n, ((j + 1) % n) * n + i});
    std::vector<double> dense = value;
    unsigned size = n;
    for (unsigned level = 1; level <= 3; ++level) {
        dense = box_spline_refine(dense, size);
        size *= 2;
        Subdiv_surface surface(m);
        ASSERT_EQ(surface.refine(level), level);
        const Level& fine = surface.finest();
        ASSERT_EQ(fine.vertex_count(), size * size);
        // Each refined point's grid position from its periodic coordinates (a circle value and
        // its angle), which the rules move off the circle but keep in angle.
        std::vector<float> limit = surface.compute_limit();
        for (uint32_t v = 0; v < fine.vertex_count(); ++v) {
            const float* p = fine.point(v);
            const double ai = std::atan2(p[2], p[1]), aj = std::atan2(p[4], p[3]);
            const int i = int(std::lround(ai / (2 * M_PI) * size + size)) % int(size);
            const int j = int(std::lround(aj / (2 * M_PI) * size + size)) % int(size);
            ASSERT_NEAR(p[0], dense[size_t(j) * size + i], 1e-5) << "level " << level << " point " << i << "," << j;
            // The limit from the 20/6/1 mask of the dense grid.
            auto d = [&](int di, int dj) { return dense[size_t((j + dj + size) % size) * size + (i + di + size) % size]; };
            const double lim = (20 * d(0, 0) + 6 * (d(1, 0) + d(-1, 0) + d(0, 1) + d(0, -1)) +
                                d(1, 1) + d(-1, 1) + d(1, -1) + d(-1, -1)) / 48;
            ASSERT_NEAR(limit[size_t(v) * 5], lim, 1e-5) << "level " << level;
        }
    }
}

TEST(Quad_refinement, planar_grid_keeps_linear_functions)
{
    // Linear precision: on a planar regular quad grid every refined point and limit point
    // stays on the plane and keeps a linear attribute exact, away from the boundary.
    const unsigned n = 8;
    Control_mesh m;
    m.dimension = 4;
    for (unsigned j = 0; j <= n; ++j)
        for (unsigned i = 0; i <= n; ++i)
            m.vertices.insert(m.vertices.end(), {float(i), float(j), 0.5f * i - 0.25f * j, 2.0f + 3.0f * i - 1.0f * j});
    for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < n; ++i) {
            const uint32_t a = j * (n + 1) + i;
            m.quads.insert(m.quads.end(), {a, a + 1, a + n + 2, a + n + 1});
        }
    Subdiv_surface surface(m);
    surface.refine(3);
    const Level& fine = surface.finest();
    const std::vector<float> limit = surface.compute_limit();
    for (const std::vector<float>* points : {&fine.points, &limit})
        for (uint32_t v = 0; v < fine.vertex_count(); ++v) {
            const float* p = points->data() + size_t(v) * 4;
            ASSERT_NEAR(p[2], 0.5f * p[0] - 0.25f * p[1], 1e-4f);
            ASSERT_NEAR(p[3], 2.0f + 3.0f * p[0] - p[1], 1e-4f);
        }
    // Interior points of a regular grid stay evenly spaced: a grid of step 1/8.
    for (uint32_t v = 0; v < fine.vertex_count(); ++v) {
        const float* p = fine.point(v);
        if (p[0] > 1 && p[0] < n - 1 && p[1] > 1 && p[1] < n - 1) {
            ASSERT_NEAR(p[0] * 8, std::round(p[0] * 8), 1e-3f);
            ASSERT_NEAR(p[1] * 8, std::round(p[1] * 8), 1e-3f);
        }
    }
}

TEST(Quad_refinement, normals_of_plane_and_closed_surface)
{
    // A planar quad grid has the plane's normal everywhere; an octahedron refined with its
    // triangles has outward normals.
    Control_mesh grid;
    for (unsigned j = 0; j <= 3; ++j)
        for (unsigned i = 0; i <= 3; ++i)
            grid.vertices.insert(grid.vertices.end(), {float(i), float(j), 0.0f});
    for (unsigned j = 0; j < 3; ++j)
        for (unsigned i = 0; i < 3; ++i) {
            const uint32_t a = j * 4 + i;
            grid.quads.insert(grid.quads.end(), {a, a + 1, a + 5, a + 4});
        }
    Subdiv_surface plane(grid);
    plane.refine(2);
    const std::vector<float> normals = plane.compute_normals();
    for (size_t v = 0; v < normals.size(); v += 3) {
        EXPECT_NEAR(normals[v + 2], 1.0f, 1e-5f);
    }
    Control_mesh oct;
    oct.vertices = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    oct.triangles = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    Subdiv_surface closed(oct);
    closed.refine(2);
    const std::vector<float> on = closed.compute_normals();
    for (uint32_t v = 0; v < closed.finest().vertex_count(); ++v) {
        const float* p = closed.finest().point(v);
        const float dot = p[0] * on[3 * v] + p[1] * on[3 * v + 1] + p[2] * on[3 * v + 2];
        const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        EXPECT_GT(dot, 0.9f * len) << v;
    }
}

} // namespace
} // namespace SDSTESS
} // namespace QV
