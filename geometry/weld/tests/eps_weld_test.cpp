// Vertex clustering of the tolerance welder: tolerance 0 against exact equality, the per-axis
// criterion, transforms, centroid weights, the quadric representative and its fallbacks, and
// the 2 x 2 LU solve behind it.
#include "geometry/weld/weld_eps_weld.h"
#include "geometry/weld/weld_lalg.h"
#include "geometry/geolib/testing/geolib_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <tuple>
#include <vector>

using namespace QV;
using QV::WELD::Merged_points;
using QV::WELD::Tolerance_welder;
using QV::SCENE::Object_tri;
using QV::SCENE::Tri;
using QV::SCENE::Vector3;

namespace {

using GEOLIB_TEST::v3;

// The clusters are indexed by what cluster_of(input, vector) of the same welder returns, so a
// result is read together with the welder that made it. The box starts empty and is filled along
// with the representatives.
struct Welded {
    std::vector<Merged_points> clusters;
    SCENE::Bbox box = SCENE::Bbox::empty();
};

// The order matters: number_clusters() supplies the list, and compute_cluster_representatives()
// then fills in its positions and the box. The welder is taken by reference because the tests ask
// it for cluster_of() afterwards.
Welded cluster(Tolerance_welder& welder, WELD::Representative_type type)
{
    Welded out;
    out.clusters = welder.number_clusters();
    welder.compute_cluster_representatives(out.clusters, out.box, type);
    return out;
}

TEST(Tolerance_welder, tolerance_zero_clusters_exactly_the_equal_positions)
{
    // Chosen for the borders of equality: 0 and -0 compare equal and must share a cluster, while 1
    // and 1.0000001f are neighbouring floats and must not. For z the pick is taken modulo 2, so it
    // is 0 or -0 and does not separate points. That leaves 5 * 5 = 25 different positions for 60
    // vectors, so equal ones are certain to occur.
    const float values[] = {0.0f, -0.0f, 1.0f, 0.5f, -2.0f, 1.0000001f};
    for (unsigned int seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> pick(0, 5);
        std::vector<Vector3> vectors;
        for (int i = 0; i < 60; ++i)
            vectors.push_back(v3(values[pick(random)], values[pick(random)], values[pick(random) % 2]));
        std::vector<Tri> tris;
        // Twenty triangles use the sixty vectors once each, so no cluster is without corners. An
        // unused point would not get its own position as representative, and the position checks
        // below would fail for it.
        for (uint32_t t = 0; t < 20; ++t)
            tris.push_back(Tri{{3 * t, 3 * t + 1, 3 * t + 2}});
        const Object_tri mesh = GEOLIB_TEST::make_mesh(vectors, tris);
        const WELD::Attribute_weld_options options(0.2f);
        for (WELD::Representative_type type : {WELD::CENTROID, WELD::QUADRIC}) {
            Tolerance_welder welder(SCENE::Access_object<Object_tri>(&mesh, nullptr), 0.0f, options);
            const Welded welded = cluster(welder, type);
            for (uint32_t a = 0; a < vectors.size(); ++a)
                for (uint32_t b = 0; b < vectors.size(); ++b) {
                    // Compared with == and not bit by bit, so that 0 and -0 count as equal here as
                    // they must in the welder.
                    const bool equal = vectors[a].x == vectors[b].x && vectors[a].y == vectors[b].y &&
                                       vectors[a].z == vectors[b].z;
                    EXPECT_EQ(welder.cluster_of(0, a) == welder.cluster_of(0, b), equal)
                        << "seed " << seed << " vectors " << a << " " << b;
                }
            // Every cluster sits on its position: the centroid of equal points, whatever the type.
            for (uint32_t v = 0; v < vectors.size(); ++v) {
                const Vector3 p = welded.clusters[welder.cluster_of(0, v)].position;
                EXPECT_EQ(p.x, vectors[v].x == 0 ? 0.0f : vectors[v].x) << "seed " << seed;
                EXPECT_EQ(p.y, vectors[v].y == 0 ? 0.0f : vectors[v].y) << "seed " << seed;
            }
        }
    }
}

TEST(Tolerance_welder, the_tolerance_holds_per_axis)
{
    struct Case {
        const char* what;
        Vector3 second;
        bool together;
    };
    const float t = 0.1f;
    // The first case tells a per-axis test from one by distance: 0.09 along both x and y is about
    // 0.127 away, more than the tolerance of 0.1, yet within it on each axis. The third point, at
    // x = 5, is far from both and just completes the triangle.
    const Case cases[] = {
        {"0.9 along x and y", v3(0.9f * t, 0.9f * t, 0), true},
        {"1.5 along x", v3(1.5f * t, 0, 0), false},
        {"1.5 along z", v3(0, 0, 1.5f * t), false},
    };
    for (const Case& c : cases) {
        const Object_tri mesh = GEOLIB_TEST::make_mesh({v3(0, 0, 0), c.second, v3(5, 0, 0)}, {Tri{{0, 1, 2}}});
        const WELD::Attribute_weld_options options;
        Tolerance_welder welder(SCENE::Access_object<Object_tri>(&mesh, nullptr), t, options);
        cluster(welder, WELD::CENTROID);
        EXPECT_EQ(welder.cluster_of(0, 0) == welder.cluster_of(0, 1), c.together) << c.what;
    }
}

TEST(Tolerance_welder, positions_are_divided_only_by_a_weight_other_than_0_and_1)
{
    struct Case {
        double w;
        float x;
    };
    for (const Case& c : {Case{1, 2}, Case{0, 2}, Case{2, 1}, Case{4, 0.5f}}) {
        const Object_tri mesh = GEOLIB_TEST::make_mesh({v3(2, 0, 0)}, {});
        GEOLIB::Welder_mesh_input input{SCENE::Access_object<Object_tri>(&mesh, nullptr)};
        // Element 15 is what a point's w becomes here. For x = 2, a w of 2 gives 1 and a w of 4
        // gives 0.5; a w of 0 must not be divided by and leaves 2, as does a w of 1.
        input.m_transform[15] = c.w;
        const WELD::Attribute_weld_options options;
        Tolerance_welder welder(std::vector<GEOLIB::Welder_mesh_input>{input}, 0.0f, options);
        // Both values are read straight after construction, with no clustering call. The mesh has
        // no triangles, so the box also covers points that no triangle uses.
        EXPECT_EQ(welder.transformed(0, 0).x, c.x) << "w " << c.w;
        EXPECT_EQ(welder.get_bbox().min.x, c.x) << "w " << c.w;
    }
}

TEST(Tolerance_welder, a_centroid_counts_each_corner_and_unused_points_sit_apart)
{
    // Vector 0 (at 0) is used by three triangles, vector 1 (at 0.04) by one: the centroid of
    // their cluster is 0.01. Vector 5 is used by none.
    const Object_tri mesh = GEOLIB_TEST::make_mesh({v3(0, 0, 0), v3(0.04f, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(1, 1, 0), v3(9, 9, 9)},
                                    {Tri{{0, 2, 3}}, Tri{{0, 3, 4}}, Tri{{0, 4, 2}}, Tri{{1, 2, 4}}});
    const WELD::Attribute_weld_options options;
    {
        Tolerance_welder welder(SCENE::Access_object<Object_tri>(&mesh, nullptr), 0.05f, options);
        const Welded welded = cluster(welder, WELD::CENTROID);
        ASSERT_EQ(welder.cluster_of(0, 0), welder.cluster_of(0, 1));
        const Merged_points& joined = welded.clusters[welder.cluster_of(0, 0)];
        // Three corners come from vector 0 and one from vector 1, so the position is (3 * 0 +
        // 0.04) / 4 = 0.01. Counting each vector once would give 0.02.
        EXPECT_EQ(joined.corners.size(), 4u);
        EXPECT_FLOAT_EQ(joined.position.x, 0.01f);
        const Merged_points& unused = welded.clusters[welder.cluster_of(0, 5)];
        EXPECT_TRUE(unused.corners.empty());
        // With no corners to average, the position stays at 0 and does not become the point's own
        // 9.
        EXPECT_EQ(unused.position.x, 0.0f);
        EXPECT_EQ(welded.box.max.x, 1.0f) << "the unused point leaves the box alone";
    }
    {
        Tolerance_welder welder(SCENE::Access_object<Object_tri>(&mesh, nullptr), 0.05f, options);
        const Welded welded = cluster(welder, WELD::QUADRIC);
        // Quadric mode: the cluster without corners takes the centre of all points' box.
        const Merged_points& unused = welded.clusters[welder.cluster_of(0, 5)];
        // The box of all points runs from 0 to 9 on each axis, vector 5 included, so its centre is
        // 4.5. Unlike in centroid mode, this position also enters the resulting box: the used
        // points all lie at z = 0, so the 4.5 in max.z can only come from it.
        EXPECT_FLOAT_EQ(unused.position.x, 4.5f);
        EXPECT_FLOAT_EQ(unused.position.z, 4.5f);
        EXPECT_FLOAT_EQ(welded.box.max.z, 4.5f);
        // Four corners are too few to fit planes: the centroid.
        EXPECT_NEAR(welded.clusters[welder.cluster_of(0, 0)].position.x, 0.01f, 1e-6f);
    }
}

// A six-sided pyramid, each face with vertices of its own; each face's apex is moved within
// its own plane towards its base, so every plane still holds the true apex (0, 0, 1) but the
// moved apexes average below it.
Object_tri pyramid(float shift)
{
    const double pi = std::acos(-1.0);
    std::vector<Vector3> vectors;
    std::vector<Tri> tris;
    for (int f = 0; f < 6; ++f) {
        const double a0 = 2 * pi * f / 6, a1 = 2 * pi * (f + 1) / 6;
        const Vector3 b0 = v3(float(std::cos(a0)), float(std::sin(a0)), 0);
        const Vector3 b1 = v3(float(std::cos(a1)), float(std::sin(a1)), 0);
        const Vector3 mid = v3((b0.x + b1.x) / 2, (b0.y + b1.y) / 2, 0);
        // This is (1 - shift) * (0, 0, 1) + shift * mid, a point on the line from the true apex to
        // the middle of the base edge, and so in the face's plane. With a shift of 0.02 it lies at
        // z = 0.98 and about 0.017 off the axis, so the six apexes stay well within a tolerance of
        // 0.1 of each other.
        const Vector3 apex = v3(shift * mid.x, shift * mid.y, 1 - shift);
        // Each face adds its apex first and then its two base corners, so vector 0 is an apex and
        // vector 1 a base corner. The tests look up clusters by these two numbers.
        const uint32_t k = uint32_t(vectors.size());
        vectors.push_back(apex);
        vectors.push_back(b0);
        vectors.push_back(b1);
        tris.push_back(Tri{{k + 1, k + 2, k}});
    }
    return GEOLIB_TEST::make_mesh(vectors, tris);
}

TEST(Tolerance_welder, the_quadric_finds_the_point_the_planes_share)
{
    const Object_tri mesh = pyramid(0.02f);
    const WELD::Attribute_weld_options options;
    Tolerance_welder centroid_welder(SCENE::Access_object<Object_tri>(&mesh, nullptr), 0.1f, options);
    const Welded by_centroid = cluster(centroid_welder, WELD::CENTROID);
    Tolerance_welder quadric_welder(SCENE::Access_object<Object_tri>(&mesh, nullptr), 0.1f, options);
    const Welded by_quadric = cluster(quadric_welder, WELD::QUADRIC);
    const Vector3 c = by_centroid.clusters[centroid_welder.cluster_of(0, 0)].position;
    // The planes meet at z = 1, which is 0.02 from the centroid at 0.98. That is within half the
    // tolerance, 0.05, so the solution is kept and not replaced by the centroid.
    const Vector3 q = by_quadric.clusters[quadric_welder.cluster_of(0, 0)].position;
    EXPECT_EQ(by_quadric.clusters[quadric_welder.cluster_of(0, 0)].corners.size(), 6u);
    EXPECT_NEAR(c.z, 0.98f, 1e-5f);
    EXPECT_NEAR(q.x, 0.0f, 1e-5f);
    EXPECT_NEAR(q.y, 0.0f, 1e-5f);
    EXPECT_NEAR(q.z, 1.0f, 1e-5f);
    // The base corners, two per cluster, keep their centroid.
    const Vector3 base = by_quadric.clusters[quadric_welder.cluster_of(0, 1)].position;
    EXPECT_FLOAT_EQ(base.x, 1.0f);
}

TEST(Tolerance_welder, the_quadric_falls_back_to_the_centroid)
{
    const WELD::Attribute_weld_options options;
    {
        // All faces in one plane: nothing to fit.
        std::vector<Vector3> vectors;
        std::vector<Tri> tris;
        for (int f = 0; f < 6; ++f) {
            const uint32_t k = uint32_t(vectors.size());
            // The six inner corners lie at x = 0 to 0.005 and fall into one cluster with the mean
            // 0.015 / 6 = 0.0025. That is as many corners as the pyramid's apex has, so their
            // number is not what prevents a fit: the planes coincide and leave x and y
            // undetermined.
            vectors.push_back(v3(0.001f * float(f), 0, 0));
            vectors.push_back(v3(float(std::cos(f)), float(std::sin(f)), 0));
            vectors.push_back(v3(float(std::cos(f + 0.5)), float(std::sin(f + 0.5)), 0));
            tris.push_back(Tri{{k, k + 1, k + 2}});
        }
        const Object_tri flat = GEOLIB_TEST::make_mesh(vectors, tris);
        Tolerance_welder welder(SCENE::Access_object<Object_tri>(&flat, nullptr), 0.1f, options);
        const Welded welded = cluster(welder, WELD::QUADRIC);
        EXPECT_NEAR(welded.clusters[welder.cluster_of(0, 0)].position.x, 0.0025f, 1e-6f);
    }
    {
        // Every point in one place: no frame to normalise in, and no NaN either.
        const Object_tri same = GEOLIB_TEST::make_mesh(std::vector<Vector3>(18, v3(3, 3, 3)),
                                        {Tri{{0, 1, 2}}, Tri{{3, 4, 5}}, Tri{{6, 7, 8}}, Tri{{9, 10, 11}},
                                         Tri{{12, 13, 14}}, Tri{{15, 16, 17}}});
        Tolerance_welder welder(SCENE::Access_object<Object_tri>(&same, nullptr), 0.1f, options);
        const Welded welded = cluster(welder, WELD::QUADRIC);
        // All eighteen corners land in this one cluster, more than the six that were enough for
        // the pyramid, so the centroid is not chosen here for lack of corners.
        ASSERT_EQ(welded.clusters.size(), 1u);
        EXPECT_EQ(welded.clusters[0].position.x, 3.0f);
        EXPECT_EQ(welded.clusters[0].position.z, 3.0f);
    }
    {
        // A solution farther than half the tolerance from the centroid: the pyramid's apexes
        // moved so far (0.055 below the true apex, 0.095 apart along y) that the tolerance
        // barely holds them.
        const Object_tri mesh = pyramid(0.055f);
        Tolerance_welder welder(SCENE::Access_object<Object_tri>(&mesh, nullptr), 0.1f, options);
        const Welded welded = cluster(welder, WELD::QUADRIC);
        const Merged_points& apex = welded.clusters[welder.cluster_of(0, 0)];
        // Must hold before the position means anything: every moved apex has z = 0.945 by itself,
        // so the next check would also pass if the cluster had fallen apart. The planes still meet
        // at z = 1, and 0.055 is more than the permitted 0.05.
        ASSERT_EQ(apex.corners.size(), 6u);
        EXPECT_NEAR(apex.position.z, 0.945f, 1e-5f);
    }
}

TEST(Tolerance_welder, no_inputs_give_no_points_and_no_clusters)
{
    const WELD::Attribute_weld_options options;
    // Both steps of cluster() still run, in quadric mode, with no points to build a box from.
    Tolerance_welder welder(std::vector<GEOLIB::Welder_mesh_input>{}, 0.1f, options);
    EXPECT_EQ(welder.get_point_count(), 0u);
    Welded welded = cluster(welder, WELD::QUADRIC);
    EXPECT_TRUE(welded.clusters.empty());
}

TEST(Lu_decomposition, pivots_solve_and_refuse_tiny_pivots)
{
    struct Case {
        LALG::Static_square_matrix2 h;
        bool valid;
    };
    auto matrix = [](double a, double b, double c, double d) {
        LALG::Static_square_matrix2 h;
        h[0] = LALG::Static_vector2{{a, b}};
        h[1] = LALG::Static_vector2{{c, d}};
        return h;
    };
    // The first matrix has 0 in the first pivot place and can be solved only after an exchange. In
    // the second, 1e-17 is not zero, but the other entry of its column is, so no exchange finds a
    // usable pivot. In the fourth the second row is twice the first, which leaves 4 - 2 * 2 = 0
    // for the second pivot.
    const Case cases[] = {
        {matrix(0, 1, 1, 0), true}, {matrix(1e-17, 0, 0, 1), false}, {matrix(2, 1, 1, 3), true},
        {matrix(1, 2, 2, 4), false}, {matrix(0, 0, 0, 0), false},
    };
    for (const Case& c : cases) {
        const LALG::LU_decomposition lu(c.h);
        ASSERT_EQ(lu.is_valid(), c.valid) << c.h[0][0] << " " << c.h[0][1] << " " << c.h[1][0] << " " << c.h[1][1];
        if (!c.valid)
            continue;
        const LALG::Static_vector2 x{{0.75, -2}};
        // The right side is built from a known solution, so solving must lead back to it. For (2,
        // 1, 1, 3) it is (1.5 - 2, 0.75 - 6) = (-0.5, -5.25).
        const LALG::Static_vector2 b{{c.h[0][0] * x[0] + c.h[0][1] * x[1], c.h[1][0] * x[0] + c.h[1][1] * x[1]}};
        LALG::Static_vector2 got{{0, 0}};
        lu.apply(b, got);
        EXPECT_NEAR(got[0], x[0], 1e-12);
        EXPECT_NEAR(got[1], x[1], 1e-12);
        // The operator's sum form adds the solution.
        LALG::Static_vector2 sum{{1, 1}};
        // The target starts at 1, so its first entry must end at 0.75 + 1 = 1.75; a version that
        // overwrote it would leave 0.75.
        lu.apply_add(b, sum);
        EXPECT_NEAR(sum[0], x[0] + 1, 1e-12);
    }
}

} // namespace
