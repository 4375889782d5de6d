/*
 * Checks triangle-box overlap, frustum plane extraction and culling, and the tag handling of a
 * small slot cache. The geometric routines get hand-worked cases first and then random ones, which
 * are compared with a second computation in double precision: separating axes for triangles, clip
 * inequalities or box corners for the frustum. Random cases too close to a boundary are skipped,
 * since rounding could decide them either way. The engines have fixed seeds, so a failing case can
 * be run again.
 */
#include "base/math/bbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

using QV::BBOX::Bbox3f;
using QV::BBOX::Frustum;
using QV::BBOX::Matrix4d;
using QV::BBOX::Vector3d;
using QV::BBOX::Vector3f;

Bbox3f box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return Bbox3f(Vector3f(x0, y0, z0), Vector3f(x1, y1, z1));
}

Vector3f v(float x, float y, float z)
{
    return Vector3f(x, y, z);
}

// The faces lie at 0 and 1, which float represents exactly, so the touching cases below really
// touch.
const Bbox3f unit = box(0, 0, 0, 1, 1, 1);

struct Tri_case {
    const char* name;
    Vector3f p0, p1, p2;
    bool expected;
};

// The box counts as closed: a triangle that only touches a face, an edge or a corner overlaps it.
// The list goes from vertices in or on the box, through triangles wholly beyond one face, to edges
// and interiors that cross without a vertex inside, then triangles in a face plane and degenerate
// ones. For "plane misses box corner" the nearest corner (1, 1, 1) gives 1/3 + 1/3 + 1/3.01, about
// 0.999, just short of the plane at 1.
TEST(TriangleBox, Cases)
{
    const Tri_case cases[] = {
        {"vertex inside", v(0.5f, 0.5f, 0.5f), v(5, 5, 5), v(5, 6, 5), true},
        {"third vertex inside", v(5, 5, 5), v(5, 6, 5), v(0.2f, 0.3f, 0.4f), true},
        {"vertex on surface", v(1, 0.5f, 0.5f), v(3, 0.5f, 0.5f), v(3, 1, 0.5f), true},
        {"vertex on corner", v(1, 1, 1), v(2, 1, 1), v(2, 2, 2), true},
        {"all beyond x1", v(1.5f, 0, 0), v(2, 1, 0), v(3, 0, 1), false},
        {"all below z0", v(0, 0, -1), v(1, 1, -0.1f), v(0.5f, 0, -2), false},
        {"just beyond", v(1.0001f, 0.5f, 0.5f), v(2, 0.5f, 0.5f), v(2, 0.6f, 0.5f), false},
        {"edge crosses box", v(-1, 0.5f, 0.5f), v(2, 0.5f, 0.5f), v(2, 3, 3), true},
        {"edge touches box edge", v(-1, 0, 0.5f), v(1, 2, 0.5f), v(-1, 0, 5), true},
        {"interior passes through", v(-10, -10, 0.5f), v(10, -10, 0.5f), v(0, 10, 0.5f), true},
        {"tilted interior through", v(-10, -10, -9.5f), v(10, -10, 10.5f), v(0, 10, 0.5f), true},
        {"plane misses box corner", v(3, 0, 0), v(0, 3, 0), v(0, 0, 3.01f), false},
        {"plane cuts corner only", v(2, 0, 0), v(0, 2, 0), v(0, 0, 2), true},
        {"above box", v(-1, -1, 2.5f), v(3, -1, 2.5f), v(-1, 3, 2.5f), false},
        {"edge beside box", v(-1, 1.5f, 0.5f), v(2, 1.5f, 0.5f), v(0.5f, 3, 0.5f), false},
        {"in face plane overlapping", v(0, -1, 0.5f), v(0, 2, 0.5f), v(0, 0.5f, 5), true},
        {"in face plane touching face edge", v(0, 1, -1), v(0, 1, 2), v(0, 3, 0.5f), true},
        {"in face plane touching at corner", v(0, 0.5f, 1.5f), v(0, 1.5f, 0.5f), v(0, 2, 2),
         true},
        {"in face plane beside face", v(0, 1.01f, 0.5f), v(0, 2, 0), v(0, 2, 1), false},
        {"in max face plane covering face", v(1, -5, -5), v(1, 5, -5), v(1, 0, 5), true},
        {"in face plane clockwise", v(0, -5, -5), v(0, 0, 5), v(0, 5, -5), true},
        {"in face plane beside face, straddling", v(0, -1, 3.5f), v(0, 3.5f, -1), v(0, 3, 3),
         false},
        {"degenerate segment through", v(-1, 0.5f, 0.5f), v(2, 0.5f, 0.5f), v(2, 0.5f, 0.5f),
         true},
        {"degenerate point outside", v(2, 2, 2), v(2, 2, 2), v(2, 2, 2), false},
    };
    for (const Tri_case& c : cases) {
        EXPECT_EQ(QV::BBOX::intersects(unit, c.p0, c.p1, c.p2), c.expected) << c.name;
    }
}

// Inside the box x + y is at most 2, so the line at 2.5 passes outside it and false is the
// geometrically right answer.
TEST(TriangleBox, ParallelToChosenDiagonalIsMissed)
{
    // Collinear points on the line x + y = 2.5 straddle the box planes, no edge crosses a
    // face inside it, and their zero normal leaves det = 0 in the diagonal test.
    EXPECT_FALSE(QV::BBOX::intersects(unit, v(-1, 3.5f, 0.5f), v(3.5f, -1, 0.5f),
                                      v(1.25f, 1.25f, 0.5f)));
}

// Reference: the separating-axis test in double precision, which decides overlap from 13
// candidate axes. Cases within `margin` of touching on some axis are reported as unclear.
enum Verdict { SEPARATE, OVERLAP, UNCLEAR };

// Two convex shapes are apart exactly when some candidate axis separates their projections. The
// candidates are the three box normals, the triangle normal and the nine cross products of box
// axes with triangle edges. One clear gap settles SEPARATE even if an earlier axis was borderline,
// so UNCLEAR comes back only after all axes have been tried. Axes are normalised, which makes
// `margin` a length.
Verdict sat_reference(const Bbox3f& b, const Vector3f& a0, const Vector3f& a1, const Vector3f& a2,
                      double margin)
{
    const double c[3] = {(double(b.min.x) + b.max.x) / 2, (double(b.min.y) + b.max.y) / 2,
                         (double(b.min.z) + b.max.z) / 2};
    const double h[3] = {(double(b.max.x) - b.min.x) / 2, (double(b.max.y) - b.min.y) / 2,
                         (double(b.max.z) - b.min.z) / 2};
    const double p[3][3] = {{a0.x, a0.y, a0.z}, {a1.x, a1.y, a1.z}, {a2.x, a2.y, a2.z}};
    double edges[3][3];
    // Edge i runs from vertex i to the next, and edge 2 closes the loop back to vertex 0.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            edges[i][k] = p[(i + 1) % 3][k] - p[i][k];
    std::vector<std::array<double, 3>> axes;
    axes.push_back({1, 0, 0});
    axes.push_back({0, 1, 0});
    axes.push_back({0, 0, 1});
    auto cross = [](const double* x, const double* y) {
        return std::array<double, 3>{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2],
                                     x[0] * y[1] - x[1] * y[0]};
    };
    axes.push_back(cross(edges[0], edges[1]));
    const double unit_axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            axes.push_back(cross(unit_axes[i], edges[j]));
    bool unclear = false;
    for (const auto& axis : axes) {
        const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        // A triangle edge parallel to a box axis, or a degenerate triangle, gives a zero cross
        // product. It names no direction, and dividing by its length would spoil the projections.
        if (len < 1e-9)
            continue;
        const double n[3] = {axis[0] / len, axis[1] / len, axis[2] / len};
        const double centre = n[0] * c[0] + n[1] * c[1] + n[2] * c[2];
        // Half the length of the box's projection on the axis. For the unit box and axis (0.6,
        // 0.8, 0) it is 0.3 + 0.4 = 0.7.
        const double radius = std::fabs(n[0]) * h[0] + std::fabs(n[1]) * h[1] + std::fabs(n[2]) * h[2];
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < 3; ++i) {
            const double d = n[0] * p[i][0] + n[1] * p[i][1] + n[2] * p[i][2];
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        // Positive when the intervals are apart, negative by the depth of overlap otherwise. A box
        // over 0 to 1 and a triangle over 1.5 to 3 give max(0.5, -3) = 0.5.
        const double gap = std::max(lo - (centre + radius), (centre - radius) - hi);
        if (gap > margin)
            return SEPARATE;
        // Within the margin on either side of touching; a later axis may still separate the shapes
        // clearly.
        if (gap > -margin)
            unclear = true;
    }
    return unclear ? UNCLEAR : OVERLAP;
}

TEST(TriangleBox, AgreesWithSeparatingAxisReferenceOnRandomCases)
{
    std::mt19937 rng(20101026);
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
    std::uniform_real_distribution<float> size(0.05f, 2.0f);
    int overlaps = 0, separations = 0;
    for (int i = 0; i < 100000; ++i) {
        const float x = coord(rng), y = coord(rng), z = coord(rng);
        // The sizes are at least 0.05, so min stays below max on each axis and the box is never
        // flat.
        const Bbox3f b = box(x, y, z, x + size(rng), y + size(rng), z + size(rng));
        // Mix small and large triangles so that every step of the test gets exercised.
        const float scale = (i % 3 == 0) ? 4.0f : 1.0f;
        const Vector3f p0 = v(coord(rng), coord(rng), coord(rng));
        const Vector3f p1 = v(p0.x + scale * coord(rng), p0.y + scale * coord(rng),
                              p0.z + scale * coord(rng));
        const Vector3f p2 = v(p0.x + scale * coord(rng), p0.y + scale * coord(rng),
                              p0.z + scale * coord(rng));
        const Verdict expected = sat_reference(b, p0, p1, p2, 1e-4);
        if (expected == UNCLEAR)
            continue;
        const bool got = QV::BBOX::intersects(b, p0, p1, p2);
        // The assertion ends the test at the first mismatch and prints the box and the triangle,
        // which is enough to rebuild the case by hand.
        ASSERT_EQ(got, expected == OVERLAP)
            << "case " << i << " box (" << b.min.x << "," << b.min.y << "," << b.min.z << ")-("
            << b.max.x << "," << b.max.y << "," << b.max.z << ") tri (" << p0.x << "," << p0.y
            << "," << p0.z << ") (" << p1.x << "," << p1.y << "," << p1.z << ") (" << p2.x
            << "," << p2.y << "," << p2.z << ")";
        (expected == OVERLAP ? overlaps : separations)++;
    }
    // Both answers must actually have been exercised by the random cases.
    EXPECT_GT(overlaps, 1000);
    EXPECT_GT(separations, 1000);
}

TEST(TriangleBox, FacePlaneTrianglesAgreeWithReference)
{
    // Triangles lying exactly in a face plane take the two-dimensional path.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-1.0f, 2.0f);
    for (int i = 0; i < 50000; ++i) {
        // The axis changes with each case and the plane after every three, so six consecutive
        // cases visit all six faces of the unit box.
        const int axis = i % 3;
        const float plane = (i / 3) % 2 ? 1.0f : 0.0f;
        Vector3f p[3];
        for (Vector3f& q : p) {
            q = v(coord(rng), coord(rng), coord(rng));
            // The coordinate is overwritten with exactly 0 or 1, so the vertex lies in the face
            // plane without rounding.
            q[axis] = plane;
        }
        const Verdict expected = sat_reference(unit, p[0], p[1], p[2], 1e-4);
        if (expected == UNCLEAR)
            continue;
        ASSERT_EQ(QV::BBOX::intersects(unit, p[0], p[1], p[2]), expected == OVERLAP) << i;
    }
}

// `fovy_deg` is the full vertical angle; dividing by 360 instead of 180 halves it, so 60 degrees
// gives f = 1 / tan(30 degrees), about 1.732. The view looks down -z and clip w is -z: at z =
// -near clip z equals -w, at z = -far it equals w. Only the nonzero entries are set, so a new
// Matrix4d has to start as zeros.
Matrix4d perspective(double fovy_deg, double aspect, double near, double far)
{
    // Row-vector convention: clip = (x, y, z, 1) * M.
    const double f = 1.0 / std::tan(fovy_deg * M_PI / 360.0);
    Matrix4d m;
    m(0, 0) = f / aspect;
    m(1, 1) = f;
    m(2, 2) = (far + near) / (near - far);
    m(2, 3) = -1;
    m(3, 2) = 2 * far * near / (near - far);
    return m;
}

// The volume runs from z = -n to z = -f, and w stays 1. With n = 1 and f = 3, clip z is -z - 2,
// which gives -1 at z = -1 and 1 at z = -3. As in perspective, the entries not set here must
// already be zero.
Matrix4d ortho(double l, double r, double b, double t, double n, double f)
{
    Matrix4d m;
    m(0, 0) = 2 / (r - l);
    m(1, 1) = 2 / (t - b);
    m(2, 2) = -2 / (f - n);
    m(3, 0) = -(r + l) / (r - l);
    m(3, 1) = -(t + b) / (t - b);
    m(3, 2) = -(f + n) / (f - n);
    m(3, 3) = 1;
    return m;
}

// Clip coordinates of a point as the row vector (x, y, z, 1) times m.
std::array<double, 4> clip(const Matrix4d& m, double x, double y, double z)
{
    std::array<double, 4> c;
    for (int j = 0; j < 4; ++j)
        c[j] = x * m(0, j) + y * m(1, j) + z * m(2, j) + m(3, j);
    return c;
}

// The six clip inequalities in the order of the frustum's planes: w - x, w + x, w + y,
// w - y, w - z, w + z, each positive inside.
std::array<double, 6> clip_values(const std::array<double, 4>& c)
{
    return {c[3] - c[0], c[3] + c[0], c[3] + c[1], c[3] - c[1], c[3] - c[2], c[3] + c[2]};
}

TEST(Frustum, PlanesFromMatrix)
{
    Matrix4d m;
    // Sixteen different entries let the near plane below tell columns from rows: columns give (7,
    // 15, 23, 31), rows would give (22, 24, 26, 28), which points another way.
    for (int k = 0; k < 16; ++k)
        m[k] = k + 1;
    Frustum f;
    f.init(m);
    // Plane 0 (right) before normalising: column 3 minus column 0 = (3, 3, 3, 3).
    const double n = 1 / std::sqrt(27.0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(f.get_plane(Frustum::RIGHT)[i], 3 * n, 1e-12);
    // Plane 5 (near): column 3 plus column 2 = (7, 15, 23, 31).
    const double l = std::sqrt(7.0 * 7 + 15 * 15 + 23 * 23);
    // The offset is divided by the length of the normal but does not count towards that length.
    EXPECT_NEAR(f.get_plane(Frustum::NEAR)[0], 7 / l, 1e-12);
    EXPECT_NEAR(f.get_plane(Frustum::NEAR)[3], 31 / l, 1e-12);
    // Plane 3 (top): column 3 minus column 1 = (2, 2, 2, 2).
    EXPECT_NEAR(f.get_plane(Frustum::TOP)[2], 2 / std::sqrt(12.0), 1e-12);
}

TEST(Frustum, NormalizeLeavesDegeneratePlaneUntouched)
{
    Frustum f;
    // The normal has length 1e-8, too short to give a direction. Dividing by it would blow the
    // offset up from 5 to 5e8, so both values are expected back unchanged.
    f.set_plane(0, 1e-8, 0, 0, 5);
    f.normalize_plane(0);
    EXPECT_EQ(f.get_plane(0)[0], 1e-8);
    EXPECT_EQ(f.get_plane(0)[3], 5);
    // The normal (0, 3, 4) has length 5, so the offset 10 becomes 2.
    f.set_plane(1, 0, 3, 4, 10);
    f.normalize_plane(1);
    EXPECT_DOUBLE_EQ(f.get_plane(1)[1], 0.6);
    EXPECT_DOUBLE_EQ(f.get_plane(1)[2], 0.8);
    EXPECT_DOUBLE_EQ(f.get_plane(1)[3], 2);
}

// The frustum is the box with x and y from -1 to 1, which lets the expected answers below be read
// off directly. GoogleTest builds a new fixture for each test, so changes to f do not carry over.
class Ortho_frustum : public ::testing::Test {
protected:
    // z runs from -1 (near) to -3 (far); the planes come out exact.
    void SetUp() override { f.init(ortho(-1, 1, -1, 1, 1, 3)); }
    Frustum f;
};

// The test for points is strict: a point on a plane has the value 0 and counts as outside. At (1,
// 0, -2) the right plane gives 1 - 1 = 0.
TEST_F(Ortho_frustum, Points)
{
    const struct {
        Vector3d p;
        bool inside;
    } cases[] = {
        {Vector3d(0, 0, -2), true},
        {Vector3d(0, 0, -1), false},  // exactly on the near plane
        {Vector3d(0, 0, -3), false}, // exactly on the far plane
        {Vector3d(1, 0, -2), false},  // exactly on the right plane
        {Vector3d(0.999, 0.999, -1.001), true},
        {Vector3d(0, 0, 0), false},
        {Vector3d(0, -1.5, -2), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.point_in_frustum(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

// Planes have unit normals, so a plane's value is a distance that can be held against the radius.
// The centre at x = 1.5 lies 0.5 beyond the right plane: radius 0.75 reaches in, while 0.5 only
// touches and is rejected.
TEST_F(Ortho_frustum, Spheres)
{
    EXPECT_TRUE(f.sphere_in_frustum(Vector3d(1.5, 0, -2), 0.75f)); // outside by less than r
    EXPECT_FALSE(f.sphere_in_frustum(Vector3d(1.5, 0, -2), 0.5f)); // outside by exactly r
    EXPECT_FALSE(f.sphere_in_frustum(Vector3d(1.5, 0, -2), 0.25f));
    EXPECT_TRUE(f.sphere_in_frustum(Vector3d(0, 0, -0.5), 1.0f));
}

// The classification is 0 for outside, 1 for wholly inside and 2 for partly inside. Unlike points
// and spheres, a box that only touches a plane still counts as in. The enclosing box has no corner
// inside the frustum, yet it is in because no single plane has all its corners on the outer side.
TEST_F(Ortho_frustum, Boxes)
{
    const struct {
        const char* name;
        Bbox3f b;
        bool in;
        int classification;
    } cases[] = {
        {"inside", box(-0.5f, -0.5f, -2.5f, 0.5f, 0.5f, -1.5f), true, 1},
        {"straddles right", box(0.5f, -0.5f, -2.5f, 1.5f, 0.5f, -1.5f), true, 2},
        {"straddles near", box(-0.5f, -0.5f, -2, 0.5f, 0.5f, 0), true, 2},
        {"beyond right", box(1.5f, -0.5f, -2.5f, 2.5f, 0.5f, -1.5f), false, 0},
        {"behind camera", box(-0.5f, -0.5f, 1, 0.5f, 0.5f, 2), false, 0},
        {"touches right", box(1, -0.5f, -2.5f, 2, 0.5f, -1.5f), true, 2},
        {"encloses frustum", box(-5, -5, -20, 5, 5, 5), true, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.bbox_in_frustum(c.b), c.in) << c.name;
        EXPECT_EQ(f.aabb_in_frustum(c.b), c.classification) << c.name;
    }
}

// The second argument is half the edge length: around x = 1.4 the cube starts at 0.9 and reaches
// in, around 1.6 it starts at 1.1 and stays out.
TEST_F(Ortho_frustum, Cubes)
{
    EXPECT_TRUE(f.cube_in_frustum(Vector3d(0, 0, -2), 0.5f));
    EXPECT_TRUE(f.cube_in_frustum(Vector3d(1.4, 0, -2), 0.5f));
    EXPECT_FALSE(f.cube_in_frustum(Vector3d(1.6, 0, -2), 0.5f));
    EXPECT_FALSE(f.cube_in_frustum(Vector3d(0, 0, 3), 1.0f));
}

TEST(Frustum, PointsAgreeWithClipSpaceOnRandomCases)
{
    const Matrix4d matrices[] = {perspective(60, 1.5, 0.1, 100), perspective(90, 1, 1, 10),
                                 ortho(-2, 3, -1, 4, 0.5, 20)};
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> coord(-30, 30);
    for (const Matrix4d& m : matrices) {
        Frustum f;
        f.init(m);
        for (int i = 0; i < 20000; ++i) {
            const double x = coord(rng), y = coord(rng), z = coord(rng);
            const std::array<double, 6> values = clip_values(clip(m, x, y, z));
            // A point is inside when all six values are positive, so the smallest one alone
            // decides.
            const double worst = *std::min_element(values.begin(), values.end());
            if (std::fabs(worst) < 1e-9)
                continue;
            EXPECT_EQ(f.point_in_frustum(Vector3d(x, y, z)), worst > 0) << x << " " << y << " " << z;
        }
    }
}

// The planes are read from the frustum under test, so this covers the box decisions and not the
// extraction of the planes, which PlaneSignsMatchClipSpace checks. A box outside the volume but
// not wholly beyond any one plane counts as in, here and in the reference alike.
TEST(Frustum, BoxesAgreeWithCornersInClipSpaceOnRandomCases)
{
    const Matrix4d matrices[] = {perspective(60, 1.5, 0.1, 100), ortho(-2, 3, -1, 4, 0.5, 20)};
    std::mt19937 rng(4711);
    std::uniform_real_distribution<float> coord(-30, 30);
    std::uniform_real_distribution<float> size(0.01f, 10);
    for (const Matrix4d& m : matrices) {
        Frustum f;
        f.init(m);
        // The reference takes each plane's values over the eight corners of the box.
        for (int i = 0; i < 20000; ++i) {
            const float x = coord(rng), y = coord(rng), z = coord(rng);
            const Bbox3f b = box(x, y, z, x + size(rng), y + size(rng), z + size(rng));
            bool outside_one = false, straddles = false, unclear = false;
            for (int k = 0; k < 6; ++k) {
                const double* p = f.get_plane(k);
                double lo = 1e300, hi = -1e300;
                for (int corner = 0; corner < 8; ++corner) {
                    // Bits 0, 1 and 2 of the corner number choose max over min for x, y and z;
                    // corner 5 takes max x, min y and max z.
                    const double cx = corner & 1 ? b.max.x : b.min.x;
                    const double cy = corner & 2 ? b.max.y : b.min.y;
                    const double cz = corner & 4 ? b.max.z : b.min.z;
                    const double value = p[0] * cx + p[1] * cy + p[2] * cz + p[3];
                    lo = std::min(lo, value);
                    hi = std::max(hi, value);
                }
                // If the extreme corner lies almost on the plane, rounding decides the sign, so
                // the whole box is left out.
                if (std::fabs(hi) < 1e-9 || std::fabs(lo) < 1e-9)
                    unclear = true;
                // Even the corner furthest in is beyond this plane, so this plane alone rejects
                // the box.
                if (hi < 0)
                    outside_one = true;
                if (lo < 0)
                    straddles = true;
            }
            if (unclear)
                continue;
            EXPECT_EQ(f.bbox_in_frustum(b), !outside_one) << i;
            // Rejection takes precedence over straddling, because a box beyond one plane also has
            // a negative `lo` there.
            EXPECT_EQ(f.aabb_in_frustum(b), outside_one ? 0 : (straddles ? 2 : 1)) << i;
        }
    }
}

TEST(Frustum, PlaneSignsMatchClipSpace)
{
    // Independent of the corner reference above: each plane's value is its clip inequality
    // scaled by a positive factor, so their signs agree everywhere.
    const Matrix4d m = perspective(75, 1.25, 0.5, 50);
    Frustum f;
    f.init(m);
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> coord(-20, 20);
    // About half the points have z above 0, where clip w is negative. They can be compared too,
    // because the inequalities are linear and never divide by w.
    for (int i = 0; i < 5000; ++i) {
        const double x = coord(rng), y = coord(rng), z = coord(rng);
        const std::array<double, 6> values = clip_values(clip(m, x, y, z));
        for (int k = 0; k < 6; ++k) {
            const double* p = f.get_plane(k);
            const double value = p[0] * x + p[1] * y + p[2] * z + p[3];
            if (std::fabs(values[k]) > 1e-9) {
                EXPECT_EQ(value > 0, values[k] > 0) << i << " plane " << k;
            }
        }
    }
}

// The capacity is a power of two and the slot is the item masked with capacity - 1, so items 1 and
// 5 both map to slot 1. A lookup that misses stores the item as the slot's new tag, which is why
// repeating it hits. The tag 0xFFFFFFFF marks a slot not used yet.
TEST(BvhCache, SlotsAndTags)
{
    QV::BVH::Cache cache(4);
    EXPECT_EQ(cache.get_capacity(), 4u);
    EXPECT_EQ(cache.get_mask(), 3u);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(cache.get_tag(s), 0xFFFFFFFFu);

    // Starting from a value that is no valid slot shows that lookup writes the slot even on a
    // miss.
    unsigned slot = 99;
    EXPECT_FALSE(cache.lookup(1, &slot));
    EXPECT_EQ(slot, 1u);
    EXPECT_TRUE(cache.lookup(1, &slot));
    // Items 1 and 5 share slot 1; 5 replaces the tag, and 1 then misses again.
    EXPECT_FALSE(cache.lookup(5, &slot));
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(cache.get_tag(1), 5u);
    EXPECT_FALSE(cache.lookup(1, &slot));
    EXPECT_TRUE(cache.lookup(1, &slot));
}

// With capacity 8, item 13 maps to slot 13 & 7 = 5. Item 21 maps there too, so writing it into the
// copy would show up in the original if the two shared their tags.
TEST(BvhCache, CopyKeepsTags)
{
    QV::BVH::Cache cache(8);
    cache.set_tag(cache.get_slot(13), 13);
    QV::BVH::Cache copy(cache);
    EXPECT_EQ(copy.get_capacity(), 8u);
    EXPECT_EQ(copy.get_tag(5), 13u);
    unsigned slot;
    EXPECT_TRUE(copy.lookup(13, &slot));
    copy.set_tag(5, 21);
    EXPECT_EQ(cache.get_tag(5), 13u);
}

// A capacity of 0 must still give a working cache: the first lookup misses in slot 0 and stores
// its tag, and the second one hits.
TEST(BvhCache, ZeroCapacityStillHasOneSlot)
{
    QV::BVH::Cache cache(0);
    unsigned slot = 7;
    EXPECT_FALSE(cache.lookup(12345, &slot));
    EXPECT_EQ(slot, 0u);
    EXPECT_TRUE(cache.lookup(12345, &slot));
}

} // namespace
