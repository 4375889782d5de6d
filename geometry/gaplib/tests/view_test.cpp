// The view window, the 2-D predicates and near-plane clipping, the overlap test checked
// against an exact clip of random polygons, corners behind the camera included.
#include "geometry/gaplib/gaplib.h"
#include "geometry/gaplib/gaplib_view.h"

#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace QV {
namespace GAPLIB {
namespace {

// Keeps a camera in a transaction and opens it through its tag, the form in which View takes one.
// The transaction is declared first so that it is destroyed last, after the access that was set
// with it.
struct Camera_fixture {
    DB::TESTING::Map_transaction transaction;
    DB::Tag tag;
    DB::Access<CAMERA::Camera> access;

    // The defaults give an image one unit wide at unit distance (aperture over focal length), so
    // it runs from -0.5 to 0.5 on both axes. The resolution is fixed at 100 by 100, so one pixel
    // of offset_x moves the window by 0.01.
    explicit Camera_fixture(float aperture = 1.0f, float focal = 1.0f, float aspect = 1.0f,
                            float clip_min = 1.0f, float offset_x = 0.0f)
    {
        CAMERA::Camera* camera = new CAMERA::Camera;
        camera->set_aperture(aperture);
        camera->set_focal(focal);
        camera->set_aspect(aspect);
        camera->set_clip_min(clip_min);
        camera->set_resolution_x(100);
        camera->set_resolution_y(100);
        camera->set_offset_x(offset_x);
        tag = transaction.store(camera);
        access.set(DB::Typed_tag<CAMERA::Camera>(tag), &transaction);
    }
};

TEST(View, window_is_the_image_at_unit_distance_with_ten_percent_margins)
{
    // The margin is a tenth of the full width of 1 and is added on each side: 0.5 + 0.1 = 0.6.
    Camera_fixture plain;
    View view(plain.access);
    EXPECT_FLOAT_EQ(view.m_frustum[0][0], -0.6f);
    EXPECT_FLOAT_EQ(view.m_frustum[0][1], 0.6f);
    EXPECT_FLOAT_EQ(view.m_frustum[1][0], -0.6f);
    EXPECT_FLOAT_EQ(view.m_frustum[1][1], 0.6f);

    Camera_fixture shifted(1.0f, 1.0f, 1.0f, 1.0f, 10.0f);
    View moved(shifted.access);
    // 10 pixels of 100 shift by 0.1 before the margins are added.
    EXPECT_FLOAT_EQ(moved.m_frustum[0][0], -0.5f);
    // The shifted image runs from -0.4 to 0.6, and margins of 0.1 widen that to -0.5 and 0.7.
    EXPECT_FLOAT_EQ(moved.m_frustum[0][1], 0.7f);
    View copy(moved);
    EXPECT_FLOAT_EQ(copy.m_frustum[0][1], 0.7f);
    EXPECT_EQ(copy.m_camera.get_ptr(), moved.m_camera.get_ptr());
}

// A view without a camera, its window set by hand to -1..1 on both axes, for predicates that need
// nothing but the window. The cast picks the constructor that takes a transaction.
View unit_window()
{
    View view(static_cast<DB::Transaction*>(nullptr));
    view.m_frustum[0][0] = view.m_frustum[1][0] = -1.0f;
    view.m_frustum[0][1] = view.m_frustum[1][1] = 1.0f;
    return view;
}

Edge3f seg(float ax, float ay, float bx, float by)
{
    return Edge3f(Vector3f(ax, ay, 0), Vector3f(bx, by, 0));
}

TEST(View, segments_cross_the_border_only_through_its_inside)
{
    const View view = unit_window();
    // A segment counts when it meets the border and also passes through the open inside. One that
    // runs along the top border at y = 1 does not count, nor does one wholly inside, which never
    // reaches the border.
    struct Case {
        Edge3f segment;
        bool crosses;
    } cases[] = {
        {seg(-2, 0, 2, 0), true},     {seg(-2, 1, 2, 1), false},  {seg(0, 0, 0.5f, 0.5f), false},
        {seg(0, 0, 0, 3), true},      {seg(2, 2, 3, 3), false},   {seg(-3, 2, 3, 2), false},
        {seg(0.5f, 0, 0.5f, -5), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view.does_intersect_border(c.segment), c.crosses)
            << c.segment.first.x << "," << c.segment.first.y;
    // For points the window is closed: its corner (1, 1) is in view. The flag adds the second
    // points to the first ones, so the segment from (5, 5) to (0, 0) is found only with true, and
    // an edge count of 0 finds nothing.
    Edge3f on_border[1] = {seg(1, 1, 5, 5)};
    EXPECT_TRUE(view.is_one_point_in_view(on_border, false, 1));
    Edge3f second_inside[1] = {seg(5, 5, 0, 0)};
    EXPECT_FALSE(view.is_one_point_in_view(second_inside, false, 1));
    EXPECT_TRUE(view.is_one_point_in_view(second_inside, true, 1));
    EXPECT_FALSE(view.is_one_point_in_view(second_inside, true, 0));
}

TEST(View, predicates_treat_edges_and_corners_as_specified)
{
    // A point on an edge, such as (0.5, 0), is inside, but a point on a corner, such as (0, 0), is
    // not.
    struct Case {
        float px, py;
        bool inside;
    } cases[] = {{0.25f, 0.25f, true}, {0.5f, 0.0f, true}, {1.5f, 0.0f, false},
                 {0.0f, 0.0f, false},  {1.0f, 1.0f, false}, {-0.1f, 0.5f, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(Triangle2::intersect_with_point<float>(0, 0, 1, 0, 0, 1, c.px, c.py), c.inside);
        // The same triangle wound the other way: the answer must not depend on the winding.
        EXPECT_EQ(Triangle2::intersect_with_point<float>(0, 0, 0, 1, 1, 0, c.px, c.py), c.inside);
    }
    std::mt19937 random(106);
    // Reaching half a unit past the unit square on each side puts about a quarter of the points
    // inside, so both answers are exercised.
    std::uniform_real_distribution<float> u(-0.5f, 1.5f);
    for (int i = 0; i < 500; ++i) {
        const float px = u(random), py = u(random);
        const bool ccw = Quad2::intersect_with_point<float>(0, 0, 1, 0, 1, 1, 0, 1, px, py);
        const bool cw = Quad2::intersect_with_point<float>(0, 1, 1, 1, 1, 0, 0, 0, px, py);
        EXPECT_EQ(ccw, cw);
        EXPECT_EQ(ccw, px > 0 && px < 1 && py > 0 && py < 1);
    }
    typedef qv::math::Vector<float, 2> V2;
    EXPECT_EQ(Triangle2::get_epsilon_safe_orientation(V2(0, 0), V2(1, 0), V2(0, 1)), 1);
    EXPECT_EQ(Triangle2::get_epsilon_safe_orientation(V2(0, 0), V2(0, 1), V2(1, 0)), -1);
    typedef qv::math::Vector<double, 2> V2d;
    // For these points the cross product equals the y of the third one. 1e-9 must pass as
    // collinear and 1e-7 as a left turn, so the tolerance for doubles has to lie between them.
    EXPECT_EQ(Triangle2::get_epsilon_safe_orientation(V2d(0, 0), V2d(1, 0), V2d(2, 1e-9)), 0);
    EXPECT_EQ(Triangle2::get_epsilon_safe_orientation(V2d(0, 0), V2d(1, 0), V2d(2, 1e-7)), 1);
}

TEST(View, clipping_moves_corners_onto_the_near_plane)
{
    Camera_fixture fixture(1, 1, 1, 1.0f);
    View view(fixture.access);
    // A quad with corners 0 and 1 behind the near plane z = -1.
    const Vector3f c[4] = {Vector3f(0, 0, 1), Vector3f(2, 0, 1), Vector3f(2, 2, -3),
                           Vector3f(0, 2, -3)};
    Edge3f edges[4];
    for (int i = 0; i < 4; ++i)
        edges[i] = Edge3f(c[i], c[(i + 1) % 4]);
    // Mask 3 names corners 0 and 1. They are neighbours, so each slides along its edge to a corner
    // in front, the outline keeps four corners and the result is false. On edge 3 z goes from -3
    // to 1 and meets -1 halfway, at y = 1.
    EXPECT_FALSE(view.z_clip_to_view(edges, 3, 4));
    EXPECT_FLOAT_EQ(edges[0].first.z, -1.0f);
    EXPECT_FLOAT_EQ(edges[0].first.y, 1.0f); // halfway along edge 3
    EXPECT_FLOAT_EQ(edges[1].first.y, 1.0f); // halfway along edge 1
    EXPECT_FLOAT_EQ(edges[1].first.x, 2.0f);
    // Corner 0 is stored twice, as the start of edge 0 and the end of edge 3, and both copies must
    // move together.
    EXPECT_FLOAT_EQ(edges[3].second.y, 1.0f);

    // One corner behind splits it in two: five distinct points.
    Edge3f one[4];
    for (int i = 0; i < 4; ++i)
        one[i] = Edge3f(c[(i + 2) % 4], c[(i + 3) % 4]);
    one[0].first = Vector3f(2, 2, 1);
    // The outline has to be closed before the clip, or the difference checked below would prove
    // nothing.
    one[3].second = one[0].first;
    EXPECT_TRUE(view.z_clip_to_view(one, 1, 4));
    // True reports that corner 0 became two points, one on each of its edges, so the end of edge 3
    // no longer meets the start of edge 0.
    EXPECT_NE(one[0].first.x, one[3].second.x);

    // An edge of constant depth moves its corner to the middle.
    Edge3f flat[3] = {Edge3f(Vector3f(0, 0, 0), Vector3f(2, 0, 0)),
                      Edge3f(Vector3f(2, 0, 0), Vector3f(1, 1, -5)),
                      Edge3f(Vector3f(1, 1, -5), Vector3f(0, 0, 0))};
    view.z_clip_to_view(flat, 3, 3);
    // The point that projects halfway between the ends lies at the first depth over the sum of the
    // depths: 1 / (1 + 3) = 0.25, nearer the close end. With equal depths it is 2 / (2 + 2) = 0.5.
    EXPECT_FLOAT_EQ(view.get_midpoint_parameter_on_camera_space_edge(Vector3f(0, 0, -1),
                                                                     Vector3f(0, 0, -3)),
                    0.25f);
    EXPECT_DOUBLE_EQ(view.get_midpoint_parameter_on_camera_space_edge(Vector3f(0, 0, -2),
                                                                      Vector3f(1, 0, -2)),
                     0.5);
}

// Exact reference: clip the polygon by the near plane in 3-D, project, clip by the window and
// measure what is left.
typedef std::vector<qv::math::Vector<double, 3>> Poly3;
typedef std::vector<qv::math::Vector<double, 2>> Poly2;

// One step of Sutherland-Hodgman clipping: keeps the corners on the wanted side, bound included,
// and adds a point wherever two neighbours lie on different sides. An empty polygon skips the
// loop, so the modulo never sees a size of 0.
Poly2 clip_half(const Poly2& in, int axis, double bound, bool keep_below)
{
    Poly2 out;
    for (size_t i = 0; i < in.size(); ++i) {
        const auto& a = in[i];
        const auto& b = in[(i + 1) % in.size()];
        const bool ain = keep_below ? a[axis] <= bound : a[axis] >= bound;
        const bool bin = keep_below ? b[axis] <= bound : b[axis] >= bound;
        if (ain)
            out.push_back(a);
        if (ain != bin) {
            // The ends lie on different sides of the bound, so the divisor is not 0. From 0 to 1
            // with a bound of 0.6, t is 0.6.
            const double t = (bound - a[axis]) / (b[axis] - a[axis]);
            out.push_back(qv::math::Vector<double, 2>(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)));
        }
    }
    return out;
}

// The near clip must come before the projection: it leaves -z at near_distance or more, so the
// division below neither hits 0 nor mirrors a point from behind the camera.
double overlap_area(const Poly3& poly, double near_distance, double window)
{
    Poly3 front;
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto& a = poly[i];
        const auto& b = poly[(i + 1) % poly.size()];
        const bool ain = a.z <= -near_distance, bin = b.z <= -near_distance;
        if (ain)
            front.push_back(a);
        if (ain != bin) {
            const double t = (-near_distance - a.z) / (b.z - a.z);
            front.push_back(qv::math::Vector<double, 3>(a.x + t * (b.x - a.x),
                                                        a.y + t * (b.y - a.y), -near_distance));
        }
    }
    Poly2 p;
    for (const auto& v : front)
        p.push_back(qv::math::Vector<double, 2>(v.x / -v.z, v.y / -v.z));
    p = clip_half(p, 0, -window, false);
    p = clip_half(p, 0, window, true);
    p = clip_half(p, 1, -window, false);
    p = clip_half(p, 1, window, true);
    // Shoelace formula; the absolute value at the end makes the winding irrelevant. Fewer than
    // three points left over sum to 0, which reads as no overlap.
    double area = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        area += a.x * b.y - a.y * b.x;
    }
    return std::fabs(area) / 2;
}

TEST(View, overlap_of_random_clipped_polygons_agrees_with_an_exact_clip)
{
    Camera_fixture fixture(1, 1, 1, 0.5f);
    View view(fixture.access);
    // The window of the default camera, as the first test finds it; the near distance of 0.5 given
    // to the fixture has to match the one passed to overlap_area.
    const double window = 0.6;
    std::mt19937 random(35106);
    std::uniform_real_distribution<float> xy(-4.0f, 4.0f);
    // Depths on both sides of the near plane at -0.5: about a quarter of the corners fall behind
    // it.
    std::uniform_real_distribution<float> depth(-6.0f, 1.5f);
    int checked = 0, seen = 0, behind = 0;
    for (int round = 0; round < 4000; ++round) {
        const unsigned n = 3 + round % 2;
        Vector3f corner[4];
        Poly3 poly;
        unsigned short mask = 0;
        for (unsigned i = 0; i < n; ++i) {
            corner[i] = Vector3f(xy(random), xy(random), depth(random));
            // Bit i marks corner i as behind, so corners 0 and 2 give mask 5. A corner exactly on
            // the plane counts as in front, as it does in overlap_area.
            if (corner[i].z > -0.5f)
                mask |= 1u << i;
            poly.push_back(qv::math::Vector<double, 3>(corner[i].x, corner[i].y, corner[i].z));
        }
        if (mask == (1u << n) - 1)
            continue; // wholly behind: callers never pass these
        if (n == 4) {
            // Convex quads only, as tessellators produce them: all turns the same way.
            int sign = 0;
            bool convex = true;
            // The turns are taken in x and y alone. That is enough, because on the plane fitted
            // below z is a linear function of x and y, so a quad convex in x and y is convex in
            // space too.
            for (unsigned i = 0; i < 4 && convex; ++i) {
                const Vector3f& a = corner[i];
                const Vector3f& b = corner[(i + 1) % 4];
                const Vector3f& c = corner[(i + 2) % 4];
                // Planar enough in projection is not needed; test in 3-D against the normal.
                const double cz = double(b.x - a.x) * (c.y - b.y) - double(b.y - a.y) * (c.x - b.x);
                const int s = cz > 0 ? 1 : -1;
                if (sign && s != sign)
                    convex = false;
                sign = s;
            }
            if (!convex)
                continue;
            // Make it planar: put corner 3 on the plane of the first three.
            const Vector3f &a = corner[0], &b = corner[1], &c = corner[2];
            const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
            const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
            const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            // The plane is almost parallel to the z axis, and dividing by nz would throw corner 3
            // far away.
            if (std::fabs(nz) < 1e-3)
                continue;
            corner[3].z = float(a.z - (nx * (corner[3].x - a.x) + ny * (corner[3].y - a.y)) / nz);
            poly[3].z = corner[3].z;
            // Corner 3 has a new depth, so the mask from before no longer holds and the quad may
            // now be wholly behind.
            mask = 0;
            for (unsigned i = 0; i < 4; ++i)
                if (corner[i].z > -0.5f)
                    mask |= 1u << i;
            if (mask == 15)
                continue;
        }
        // An area of exactly 0 stays in the sample, since those are the rounds that must answer
        // no.
        const double area = overlap_area(poly, 0.5, window);
        // Grazing cases are decided by rounding either way.
        if (area > 0 && area < 1e-4)
            continue;
        Edge3f edges[4];
        for (unsigned i = 0; i < n; ++i)
            edges[i] = Edge3f(corner[i], corner[(i + 1) % n]);
        const bool clipped = mask ? view.z_clip_to_view(edges, mask, n) : false;
        // Projection follows the clip, which has brought the depths to the near plane or beyond,
        // so -z is positive.
        for (unsigned i = 0; i < n; ++i) {
            edges[i].first = Vector3f(edges[i].first.x / -edges[i].first.z,
                                      edges[i].first.y / -edges[i].first.z, 0);
            edges[i].second = Vector3f(edges[i].second.x / -edges[i].second.z,
                                       edges[i].second.y / -edges[i].second.z, 0);
        }
        // Near-touching outlines are left out for the same reason.
        bool grazing = false;
        // Tests against the full lines through the window's sides, so some harmless rounds are
        // dropped too; that costs samples, not correctness.
        for (unsigned i = 0; i < n; ++i)
            for (const Vector3f* p : {&edges[i].first, &edges[i].second})
                for (float bound : {float(-window), float(window)})
                    if (std::fabs(p->x - bound) < 1e-4f || std::fabs(p->y - bound) < 1e-4f)
                        grazing = true;
        if (grazing)
            continue;
        const bool got = view.is_in_view(edges, mask, clipped, n);
        EXPECT_EQ(got, area > 0) << "round " << round << " mask " << mask << " n " << n;
        ++checked;
        seen += area > 0;
        behind += mask != 0;
    }
    // The sample must hold both answers and clipped polygons, or it shows nothing.
    EXPECT_GT(seen, 100);
    // checked - seen counts the polygons found out of view.
    EXPECT_GT(checked - seen, 100);
    EXPECT_GT(behind, 100);
}

TEST(View, triangle_with_two_corners_behind_that_holds_the_window_is_in_view)
{
    Camera_fixture fixture(1, 1, 1, 1.0f);
    View view(fixture.access);
    // Corners 0 and 1 behind the camera, corner 2 far in front: after clipping the triangle
    // covers the whole window.
    const Vector3f c[3] = {Vector3f(-100, -100, 7), Vector3f(100, -100, 7),
                           Vector3f(0, 100, -13)};
    // Corners 0 and 1 move 8/20 of the way to corner 2 and land at (-60, -20) and (60, -20), while
    // corner 2 projects to about (0, 7.7). No corner is in the window and no edge crosses its
    // border, so the yes must come from the window lying inside the triangle.
    Edge3f edges[3];
    for (int i = 0; i < 3; ++i)
        edges[i] = Edge3f(c[i], c[(i + 1) % 3]);
    const bool clipped = view.z_clip_to_view(edges, 3, 3);
    EXPECT_FALSE(clipped);
    for (Edge3f& e : edges) {
        e.first = Vector3f(e.first.x / -e.first.z, e.first.y / -e.first.z, 0);
        e.second = Vector3f(e.second.x / -e.second.z, e.second.y / -e.second.z, 0);
    }
    EXPECT_TRUE(view.is_in_view(edges, 3, clipped, 3));
}

TEST(Gaplib, face_split_level_leaves_the_splits_the_count_has_not_reached)
{
    // The expected values equal the level less the base-4 logarithm of the count, rounded to
    // nearest with halves up. Count 7 gives 1.40, so level 2 drops to 1; count 8 gives 1.5, so 15
    // drops to 13. A count of 0 leaves the level alone, and the largest count stops at 0 instead
    // of wrapping below it.
    struct Case {
        unsigned count, level, expected;
    } cases[] = {{1, 4, 4}, {3, 4, 3}, {16, 4, 2}, {255, 4, 0}, {256, 4, 0}, {0, 3, 3},
                 {7, 2, 1}, {8, 15, 13}, {0xFFFFFFFFu, 15, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Gaplib_module::get_face_split_level(c.count, c.level), c.expected)
            << c.count << " " << c.level;
}

} // namespace
} // namespace GAPLIB
} // namespace QV
