// The refinement and limit weights on small fixtures. Every control vertex carries a one-hot
// attribute vector, which follows the same rules as the position, so a refined point's
// attributes are its weights over the control vertices.
#include "geometry/sdstess/sdstess_surface.h"

#include "base/log/testing/log_capture.h"
#include "geometry/sdstess/tests/sds_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace QV {
namespace SDSTESS {
namespace {

typedef std::map<uint32_t, float> Weights;

// Gives each vertex of a position-only mesh its one-hot vector.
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

// Fan about vertex 0 with ring vertices 1..n: n triangles when closed, n - 1 when open.
Control_mesh fan(unsigned n, bool closed)
{
    Control_mesh m;
    m.vertices = {0, 0, 0};
    for (unsigned i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / (closed ? n : n + 1);
        m.vertices.push_back(float(std::cos(a)));
        m.vertices.push_back(float(std::sin(a)));
        m.vertices.push_back(0.0f);
    }
    for (unsigned i = 0; i < (closed ? n : n - 1); ++i) {
        m.triangles.push_back(0);
        m.triangles.push_back(1 + i);
        m.triangles.push_back(1 + (i + 1) % n);
    }
    m.edge_sharpness.assign(m.triangles.size(), 0.0f);
    return m;
}

// Sets the sharpness of the spoke from vertex 0 to ring vertex r on both its faces.
void spoke(Control_mesh& m, uint32_t r, float s)
{
    for (size_t t = 0; t < m.triangles.size() / 3; ++t)
        for (unsigned e = 0; e < 3; ++e) {
            const uint32_t a = m.triangles[3 * t + e], b = m.triangles[3 * t + (e + 1) % 3];
            if ((a == 0 && b == r) || (a == r && b == 0))
                m.edge_sharpness[3 * t + e] = s;
        }
}

Weights weights_of(const Level& level, uint32_t vertex, uint32_t controls)
{
    Weights w;
    const float* p = level.point(vertex);
    for (uint32_t i = 0; i < controls; ++i)
        if (p[3 + i] != 0.0f)
            w[i] = p[3 + i];
    return w;
}

void expect_weights(const Weights& got, const Weights& want, const char* name)
{
    float sum = 0;
    for (auto const& g : got)
        sum += g.second;
    EXPECT_NEAR(sum, 1.0f, 1e-6f) << name;
    for (auto const& w : want) {
        auto it = got.find(w.first);
        const float value = it == got.end() ? 0.0f : it->second;
        EXPECT_NEAR(value, w.second, 1e-6f) << name << ": control vertex " << w.first;
    }
    for (auto const& g : got)
        EXPECT_TRUE(want.count(g.first)) << name << ": unexpected weight " << g.second << " on " << g.first;
}

Weights ring_weights(unsigned n, float centre, float each)
{
    Weights w{{0, centre}};
    for (unsigned i = 1; i <= n; ++i)
        w[i] = each;
    return w;
}

struct Vertex_case {
    const char* name;
    unsigned n;
    bool closed;
    std::vector<std::pair<uint32_t, float>> spokes;
    bool corner;
    Weights refined, limit;
};

TEST(Vertex_rule, weights_by_kind)
{
    LOG::TESTING::Log_capture quiet;
    const float b5 = 0.39999998f / 5, b7 = 0.39999998f / 7;
    const float l3 = 0.25f / 3;
    const Vertex_case cases[] = {
        {"valence 3", 3, true, {}, false, ring_weights(3, 0.375f, 0.20833333f), ring_weights(3, 4.0f / 7, 1.0f / 7)},
        {"valence 4", 4, true, {}, false, ring_weights(4, 0.5f, 0.125f), ring_weights(4, 0.5f, 0.125f)},
        {"valence 5", 5, true, {}, false, ring_weights(5, 0.6f, b5), ring_weights(5, 5.0f / 11, 6.0f / 55)},
        {"valence 6, Loop", 6, true, {}, false, ring_weights(6, 0.625f, 0.0625f), ring_weights(6, 0.5f, 1.0f / 12)},
        {"valence 7", 7, true, {}, false, ring_weights(7, 0.6f, b7), ring_weights(7, 5.0f / 11, 6.0f / 77)},
        {"boundary", 4, false, {}, false, {{0, 0.75f}, {1, 0.125f}, {4, 0.125f}}, {{0, 4.0f / 6}, {1, 1.0f / 6}, {4, 1.0f / 6}}},
        {"boundary of one face", 2, false, {}, false, {{0, 0.75f}, {1, 0.125f}, {2, 0.125f}},
         {{0, 4.0f / 6}, {1, 1.0f / 6}, {2, 1.0f / 6}}},
        {"corner", 6, true, {{1, 1.0f}, {4, 1.0f}}, true, {{0, 1.0f}}, {{0, 1.0f}}},
        {"two sharp spokes", 6, true, {{1, 1.0f}, {4, 1.0f}}, false, {{0, 0.75f}, {1, 0.125f}, {4, 0.125f}},
         {{0, 4.0f / 6}, {1, 1.0f / 6}, {4, 1.0f / 6}}},
        {"three sharp spokes", 6, true, {{1, 1.0f}, {3, 1.0f}, {5, 1.0f}}, false,
         {{0, 0.75f}, {1, l3}, {3, l3}, {5, l3}}, {{0, 2.0f / 3}, {1, 1.0f / 9}, {3, 1.0f / 9}, {5, 1.0f / 9}}},
        // One crease edge ending at the vertex leaves it smooth.
        {"one sharp spoke", 6, true, {{1, 1.0f}}, false, ring_weights(6, 0.625f, 0.0625f), ring_weights(6, 0.5f, 1.0f / 12)},
        // One sharp and one smooth spoke: Loop blended with the crease rule by their mean.
        {"sharp and smooth spokes", 6, true, {{1, 1.0f}, {4, 0.5f}}, false,
         [] {
             const float g = 0.75f, l = 0.125f;
             Weights w = ring_weights(6, 0.625f + 0.125f * g, 0.0625f * (1 - g));
             w[1] += l * g;
             w[4] += l * g;
             return w;
         }(),
         [] {
             // 0.75 of the crease-curve limit, 0.25 of the Loop limit.
             const float g = 0.75f;
             Weights w = ring_weights(6, (1 - g) * 0.5f + g * 2.0f / 3, (1 - g) / 12);
             w[1] += g / 6;
             w[4] += g / 6;
             return w;
         }()},
        // Sharpness above 1 is sharp, not a smooth blend with negative weights.
        {"sharpness above one", 6, true, {{1, 3.0f}, {4, 7.5f}}, false, {{0, 0.75f}, {1, 0.125f}, {4, 0.125f}},
         {{0, 4.0f / 6}, {1, 1.0f / 6}, {4, 1.0f / 6}}},
        // Negative and NaN sharpness are no crease.
        {"negative and NaN sharpness", 6, true, {{1, -2.0f}, {4, std::nanf("")}}, false,
         ring_weights(6, 0.625f, 0.0625f), ring_weights(6, 0.5f, 1.0f / 12)},
    };
    for (const Vertex_case& c : cases) {
        Control_mesh m = fan(c.n, c.closed);
        for (auto const& s : c.spokes)
            spoke(m, s.first, s.second);
        if (c.corner)
            m.corners.push_back(0);
        Subdiv_surface surface(with_weights(m));
        const uint32_t controls = c.n + 1;
        ASSERT_EQ(surface.refine(1), 1u) << c.name;
        expect_weights(weights_of(surface.finest(), 0, controls), c.refined, c.name);

        Subdiv_surface base(with_weights(m));
        const std::vector<float> limit = base.compute_limit();
        Level at_limit = base.finest();
        at_limit.points = limit;
        expect_weights(weights_of(at_limit, 0, controls), c.limit, c.name);
    }
}

// Two triangles (0, 1, 2) and (0, 3, 1) sharing edge 0-1, plus an outer ring so that no
// vertex of the shared edge is on the boundary.
struct Edge_case {
    const char* name;
    float sharpness;
    Weights refined;
};

TEST(Edge_rule, weights_by_sharpness)
{
    LOG::TESTING::Log_capture quiet;
    const Edge_case cases[] = {
        {"smooth", 0.0f, {{0, 0.375f}, {1, 0.375f}, {2, 0.125f}, {3, 0.125f}}},
        {"sharpness 0.5", 0.5f, {{0, 0.4375f}, {1, 0.4375f}, {2, 0.0625f}, {3, 0.0625f}}},
        {"sharp", 1.0f, {{0, 0.5f}, {1, 0.5f}}},
        {"sharpness above one", 4.0f, {{0, 0.5f}, {1, 0.5f}}},
    };
    for (const Edge_case& c : cases) {
        Control_mesh m;
        m.vertices = {0, 0, 0, 1, 0, 0, 0.5f, 1, 0, 0.5f, -1, 0};
        m.triangles = {0, 1, 2, 0, 3, 1};
        m.edge_sharpness = {c.sharpness, 0, 0, 0, 0, c.sharpness};
        Subdiv_surface surface(with_weights(m));
        ASSERT_EQ(surface.refine(1), 1u);
        // The edge point of 0-1 is the one point of the finest level on both faces' edge 0.
        const Level& fine = surface.finest();
        const uint32_t ep = fine.faces[0].v[1];
        EXPECT_EQ(ep, fine.faces[4].v[2]) << c.name; // second face: child 0 {V0, E0, E2}, E2 is its edge 2 = 1-0
        expect_weights(weights_of(fine, ep, 4), c.refined, c.name);
    }
    // A boundary edge takes the mid point.
    Control_mesh m;
    m.vertices = {0, 0, 0, 1, 0, 0, 0.5f, 1, 0};
    m.triangles = {0, 1, 2};
    Subdiv_surface surface(with_weights(m));
    surface.refine(1);
    expect_weights(weights_of(surface.finest(), surface.finest().faces[0].v[1], 3), {{0, 0.5f}, {1, 0.5f}}, "boundary");
}

TEST(Refinement, children_share_points_and_link_both_ways)
{
    // Closed octahedron: every edge interior, every vertex of valence 4.
    Control_mesh m;
    m.vertices = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    m.triangles = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    Subdiv_surface surface(m);
    Subdiv_surface one_at_a_time(m);
    ASSERT_EQ(surface.refine(1), 1u);
    const Level first = surface.finest();
    ASSERT_EQ(surface.refine(2), 2u);
    for (unsigned l = 0; l < 4; ++l) {
        if (l) {
            ASSERT_EQ(one_at_a_time.refine(1), 1u);
        }
        const Level& level = one_at_a_time.finest();
        EXPECT_EQ(level.faces.size(), 8u << (2 * l));
        // Euler: V - E + F = 2 with E = 3F/2.
        EXPECT_EQ(level.vertex_count(), 2 + level.faces.size() / 2) << l;
        for (uint32_t f = 0; f < level.faces.size(); ++f)
            for (unsigned e = 0; e < 3; ++e) {
                const Face& face = level.faces[f];
                ASSERT_FALSE(face.boundary(e));
                const Face& n = level.faces[face.neighbor[e]];
                const unsigned g = face.neighbor_edge(e);
                ASSERT_EQ(n.neighbor[g], f) << "level " << l;
                ASSERT_EQ(n.v[g], face.v[(e + 1) % 3]);
                ASSERT_EQ(n.v[(g + 1) % 3], face.v[e]);
            }
    }
    // Refining in steps or in one run gives the same finest level.
    EXPECT_EQ(surface.level_count(), one_at_a_time.level_count());
    EXPECT_EQ(surface.finest().points, one_at_a_time.finest().points);
    ASSERT_EQ(surface.finest().faces.size(), one_at_a_time.finest().faces.size());
    for (size_t f = 0; f < surface.finest().faces.size(); ++f)
        for (unsigned i = 0; i < 3; ++i) {
            ASSERT_EQ(surface.finest().faces[f].v[i], one_at_a_time.finest().faces[f].v[i]);
            ASSERT_EQ(surface.finest().faces[f].neighbor[i], one_at_a_time.finest().faces[f].neighbor[i]);
        }
    // The centre child is surrounded by its siblings.
    const Face& centre = first.faces[3];
    EXPECT_EQ(centre.neighbor[0], 2u);
    EXPECT_EQ(centre.neighbor[1], 0u);
    EXPECT_EQ(centre.neighbor[2], 1u);
}

TEST(Refinement, crease_ids_hand_over_to_the_halves)
{
    // A strip whose middle edge is a smooth crease: after two levels the four quarter edges
    // along it name nodes 3..6 of its tree, each from both sides, with their own values.
    Control_mesh m;
    m.vertices = {0, 0, 0, 1, 0, 0, 0.5f, 1, 0, 0.5f, -1, 0};
    m.triangles = {0, 1, 2, 0, 3, 1};
    m.edge_sharpness = {0.8f, 0, 0, 0, 0, 0.8f};
    Subdiv_surface surface(m);
    ASSERT_EQ(surface.creases().size(), 1u);
    surface.refine(2);
    const Level& fine = surface.finest();
    const Crease& crease = surface.creases()[0];
    std::map<uint32_t, int> sides;
    for (uint32_t f = 0; f < fine.faces.size(); ++f)
        for (unsigned e = 0; e < 3; ++e)
            if (fine.crease_id(f, e).valid()) {
                const Crease_id id = fine.crease_id(f, e);
                ASSERT_TRUE(fine.faces[f].smooth(e));
                sides[id.node] += id.reversed ? 2 : 1;
                EXPECT_FLOAT_EQ(surface.edge_sharpness(2, f, e), float(crease.sharpness(id.node)));
            }
    EXPECT_EQ(sides, (std::map<uint32_t, int>{{3, 3}, {4, 3}, {5, 3}, {6, 3}}));
    // Node 3 lies at the start vertex (vertex 0, the registering face's corner 0).
    for (uint32_t f = 0; f < fine.faces.size(); ++f)
        for (unsigned e = 0; e < 3; ++e)
            if (fine.crease_id(f, e).valid() && fine.crease_id(f, e).node == 3) {
                const uint32_t a = fine.faces[f].v[e], b = fine.faces[f].v[(e + 1) % 3];
                EXPECT_TRUE(a == 0 || b == 0);
            }
}

TEST(Refinement, many_smooth_creases_keep_their_own_records)
{
    // More smooth crease edges than a 15-bit crease number holds: each edge's halves still
    // read the values of their own base edge, from both sides.
    LOG::TESTING::Log_capture quiet;
    const unsigned n = 182;
    Control_mesh m;
    for (unsigned j = 0; j <= n; ++j)
        for (unsigned i = 0; i <= n; ++i) {
            m.vertices.push_back(float(i));
            m.vertices.push_back(float(j));
            m.vertices.push_back(0.0f);
        }
    for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < n; ++i) {
            const uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            const uint32_t t[6] = {a, b, c, a, c, d};
            m.triangles.insert(m.triangles.end(), t, t + 6);
        }
    // The diagonal of cell k gets a value of its own.
    m.edge_sharpness.assign(m.triangles.size(), 0.0f);
    for (size_t cell = 0; cell < size_t(n) * n; ++cell) {
        const float s = 0.05f + 0.9f * float(cell % 997) / 997.0f;
        m.edge_sharpness[6 * cell + 2] = s; // c-a in (a, b, c)
        m.edge_sharpness[6 * cell + 3] = s; // a-c in (a, c, d)
    }
    Subdiv_surface surface(m);
    ASSERT_GT(surface.creases().size(), 32768u);
    ASSERT_EQ(surface.refine(1), 1u);
    const Level& fine = surface.finest();
    for (size_t cell = 0; cell < size_t(n) * n; ++cell) {
        const float s = 0.05f + 0.9f * float(cell % 997) / 997.0f;
        const uint32_t crease = surface.base().crease_id(uint32_t(2 * cell), 2).crease;
        ASSERT_FLOAT_EQ(float(surface.creases()[crease].sharpness(0)), s) << cell;
        // Children of both faces on the diagonal: (a, b, c) edge 2 lies in children 2 and 0,
        // (a, c, d) edge 0 in children 0 and 1.
        const Crease_id ids[4] = {fine.crease_id(uint32_t(8 * cell + 2), 2), fine.crease_id(uint32_t(8 * cell + 0), 2),
                                  fine.crease_id(uint32_t(8 * cell + 4), 0), fine.crease_id(uint32_t(8 * cell + 5), 0)};
        for (const Crease_id& id : ids)
            ASSERT_EQ(id.crease, crease) << cell;
        ASSERT_FALSE(ids[0].reversed);
        ASSERT_TRUE(ids[2].reversed);
    }
}

TEST(Set_up, bad_faces_and_non_manifold_edges_are_warned_and_refined_safely)
{
    struct Case {
        const char* name;
        Control_mesh mesh;
        size_t faces;
    };
    Control_mesh fin; // three triangles on one edge
    fin.vertices = {0, 0, 0, 1, 0, 0, 0.5f, 1, 0, 0.5f, -1, 0, 0.5f, 0, 1};
    fin.triangles = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    Control_mesh flipped; // two triangles on one edge in the same direction
    flipped.vertices = {0, 0, 0, 1, 0, 0, 0.5f, 1, 0, 0.5f, -1, 0};
    flipped.triangles = {0, 1, 2, 0, 1, 3};
    Control_mesh broken;
    broken.vertices = {0, 0, 0, 1, 0, 0, 0.5f, 1, 0, 7};
    broken.triangles = {0, 1, 2, 0, 0, 1, 0, 1, 99, 2, 1};
    broken.edge_sharpness = {1, 1};
    Control_mesh no_dimension;
    no_dimension.dimension = 2;
    no_dimension.vertices = {0, 0, 1, 0, 0, 1};
    no_dimension.triangles = {0, 1, 2};
    const Case cases[] = {{"fin", fin, 3}, {"flipped", flipped, 2}, {"broken", broken, 1}, {"dimension", no_dimension, 0}};
    for (const Case& c : cases) {
        LOG::TESTING::Log_capture log;
        Subdiv_surface surface(c.mesh);
        EXPECT_FALSE(surface.warnings().empty()) << c.name;
        EXPECT_FALSE(log.lines.empty()) << c.name;
        EXPECT_EQ(surface.base().faces.size(), c.faces) << c.name;
        surface.refine(2);
        for (float p : surface.finest().points)
            EXPECT_TRUE(std::isfinite(p)) << c.name;
        for (const Face& f : surface.finest().faces)
            for (unsigned e = 0; e < 3; ++e)
                EXPECT_LT(f.v[e], surface.finest().vertex_count()) << c.name;
    }
}

TEST(Set_up, attributes_far_beyond_255_floats_follow_the_rules)
{
    // Attribute values repeat the position in every one of 300 spaces; after refinement and
    // at the limit the last of them still equals the position.
    Control_mesh m = fan(6, true);
    const uint32_t d = 3 + 300;
    std::vector<float> v;
    for (size_t i = 0; i < m.vertices.size() / 3; ++i) {
        v.insert(v.end(), m.vertices.begin() + 3 * i, m.vertices.begin() + 3 * i + 3);
        for (uint32_t k = 3; k < d; ++k)
            v.push_back(m.vertices[3 * i + k % 3]);
    }
    m.vertices = v;
    m.dimension = d;
    m.edge_sharpness[0] = 1.0f;
    Subdiv_surface surface(m);
    ASSERT_EQ(surface.refine(2), 2u);
    const std::vector<float> limit = surface.compute_limit();
    for (const std::vector<float>* points : {&surface.finest().points, &limit})
        for (size_t i = 0; i < points->size() / d; ++i)
            for (uint32_t k = d - 3; k < d; ++k)
                ASSERT_FLOAT_EQ((*points)[i * d + k], (*points)[i * d + k % 3]) << i << " " << k;
}

TEST(Set_up, level_is_clamped_and_bounded_by_the_face_budget)
{
    Control_mesh m;
    m.vertices = {0, 0, 0, 1, 0, 0, 0.5f, 1, 0};
    m.triangles = {0, 1, 2};
    struct Case {
        double level;
        uint64_t budget;
        unsigned done;
        bool warned;
    };
    const Case cases[] = {
        {2.9, 1000, 2, false},       // truncated
        {-1.0, 1000, 0, true},       // negative
        {std::nan(""), 1000, 0, true},
        {1e12, 1u << 20, 10, true},  // above 15, then held to the budget
        {6.0, 1000, 4, true},        // 4^5 = 1024 faces would pass the budget
    };
    for (const Case& c : cases) {
        LOG::TESTING::Log_capture log;
        Subdiv_surface surface(m);
        EXPECT_EQ(surface.refine_real(c.level, c.budget), c.done) << c.level;
        EXPECT_EQ(surface.finest().faces.size(), size_t(1) << (2 * c.done)) << c.level;
        EXPECT_EQ(!surface.warnings().empty(), c.warned) << c.level;
    }
}

// A surface of positions alone takes the rules of its common vertices and edges straight from
// the faces, while one with attributes always walks the rings; both give the same floats, sum
// for sum, at every valence, beside sharp edges and on tied positions.
TEST(Refinement, positions_come_out_alike_with_and_without_attributes)
{
    LOG::TESTING::Log_capture quiet;
    struct Case {
        const char* name;
        Control_mesh mesh;
    };
    Control_mesh tetrahedron;
    tetrahedron.vertices = {1, 1, 1, 1, -1, -1, -1, 1, -1, -1, -1, 1};
    tetrahedron.triangles = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
    Control_mesh octahedron;
    octahedron.vertices = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    octahedron.triangles = {4, 0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 5, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3};
    Control_mesh jittered = TESTING::triangle_torus();
    for (size_t i = 0; i < jittered.vertices.size(); ++i)
        jittered.vertices[i] += 0.01f * float((i * 7919) % 13) / 13.0f;
    Control_mesh creased = TESTING::triangle_torus(TESTING::Torus_diagonals::alternating);
    creased.edge_sharpness.assign(creased.triangles.size(), 0.0f);
    for (size_t e = 0; e < creased.edge_sharpness.size(); e += 11)
        creased.edge_sharpness[e] = 1.0f;
    Control_mesh quads = TESTING::triangle_torus();
    quads.triangles.clear();
    for (uint32_t j = 0; j < 6; ++j)
        for (uint32_t i = 0; i < TESTING::torus_columns; ++i) {
            const uint32_t n = TESTING::torus_columns;
            quads.quads.insert(quads.quads.end(),
                               {j * n + i, j * n + (i + 1) % n, ((j + 1) % 6) * n + (i + 1) % n, ((j + 1) % 6) * n + i});
        }
    const Case cases[] = {
        {"tetrahedron", tetrahedron},
        {"octahedron", octahedron},
        {"valence-6 torus", TESTING::triangle_torus()},
        {"jittered torus", jittered},
        {"torus of valences 4 and 8 with sharp edges", creased},
        {"quad torus", quads},
        {"cube", TESTING::cube()},
    };
    for (const Case& c : cases) {
        Control_mesh attributed = c.mesh;
        attributed.dimension = 4;
        attributed.vertices.clear();
        for (size_t v = 0; v < c.mesh.vertices.size() / 3; ++v) {
            attributed.vertices.insert(attributed.vertices.end(), c.mesh.vertices.begin() + 3 * v,
                                       c.mesh.vertices.begin() + 3 * v + 3);
            attributed.vertices.push_back(0.37f * float(v));
        }
        for (unsigned level = 1; level <= 3; ++level) {
            Subdiv_surface plain(c.mesh), walked(attributed);
            ASSERT_EQ(plain.refine(level), level) << c.name;
            ASSERT_EQ(walked.refine(level), level) << c.name;
            const Level& a = plain.finest();
            const Level& b = walked.finest();
            ASSERT_EQ(a.vertex_count(), b.vertex_count()) << c.name;
            for (uint32_t v = 0; v < a.vertex_count(); ++v)
                ASSERT_EQ(std::memcmp(a.point(v), b.point(v), 3 * sizeof(float)), 0)
                    << c.name << ", level " << level << ", point " << v << ": " << a.point(v)[0] << " "
                    << b.point(v)[0];
        }
    }
}

} // namespace
} // namespace SDSTESS
} // namespace QV
