// Trim-curve approximation: cutting a curve to its range, parametric and distance-ratio point
// placement, the grouping of curves into loops and the clipping of loops to a rectangle, each
// on the table of its edge cases.
#include "geometry/ffscurve/ffscurve.h"

#include "base/log/testing/log_capture.h"
#include "geometry/ffstess/eval/ffstess_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace QV {
namespace FFSCURVE {
namespace {

// A flat unit-square bilinear surface and trimming curves appended by the tests.
struct Object {
    SCENE::Object_ffs ffs;
    Object()
    {
        SCENE::Surface s;
        s.basis_u = s.basis_v = SCENE::Basis(SCENE::BASIS_BEZIER, false, 1);
        s.u_max = s.v_max = 1;
        s.param_u = s.param_v = 2;
        s.ctl_count = 4;
        ffs.edit_parameters() = {0, 1, 0, 1};
        // Bit 0 of i gives x and bit 1 gives y, so the points run (0, 0), (1, 0), (0, 1), (1, 1)
        // and the surface maps (u, v) straight to (x, y).
        for (int i = 0; i < 4; ++i)
            ffs.add_vector(SCENE::make_vector3(float(i & 1), float(i >> 1), 0));
        ffs.edit_surfaces().push_back(s);
    }
    // A Bezier curve of the given degree through the points (one span per degree points).
    SCENE::Curve& curve(uint32_t degree, std::vector<double> params, std::vector<Vector2d> points,
                        int type = 0, std::vector<double> weights = {})
    {
        SCENE::Curve c;
        c.type = type;
        c.basis = SCENE::Basis(SCENE::BASIS_BEZIER, !weights.empty(), degree);
        c.min = params.front();
        c.max = params.back();
        // The indices are the list sizes before anything is inserted, so these lines must stay
        // ahead of the inserts below.
        c.param_index = uint32_t(ffs.get_parameters().size());
        c.param_count = uint32_t(params.size());
        c.ctl_index = uint32_t(ffs.get_curve_points().size());
        c.ctl_count = uint32_t(points.size());
        ffs.edit_parameters().insert(ffs.edit_parameters().end(), params.begin(), params.end());
        ffs.edit_curve_points().insert(ffs.edit_curve_points().end(), points.begin(), points.end());
        if (!weights.empty()) {
            // Weights share the index of the control points. When the first weighted curve
            // arrives, the earlier plain ones are filled up with 1: after a plain curve of five
            // points, a weighted one of three finds five ones and adds its own three.
            ffs.edit_curve_weights().resize(c.ctl_index, 1.0);
            ffs.edit_curve_weights().insert(ffs.edit_curve_weights().end(), weights.begin(), weights.end());
        } else if (!ffs.get_curve_weights().empty()) {
            // Once a weight list exists, a plain curve has to extend it too, or the weights of
            // later curves would no longer line up with their points.
            ffs.edit_curve_weights().resize(c.ctl_index + c.ctl_count, 1.0);
        }
        ffs.edit_curves().push_back(c);
        // The single surface owns every curve added so far. The returned reference is to the
        // newest list element, so a test should finish with it before adding another curve.
        ffs.edit_surfaces()[0].curve_count = uint32_t(ffs.get_curves().size());
        return ffs.edit_curves().back();
    }
};

GAPLIB::Approx_evaluator approx(uint8_t method, float c)
{
    SCENE::Approx a;
    a.method = method;
    a.const_u = a.const_v = c;
    return GAPLIB::Approx_evaluator(a);
}

// The joint (0.4, 0.5) is smooth: the control polygon arrives and leaves in the direction (0.1,
// -0.1). The distance-ratio test depends on this, since a kink there would add a point.
std::vector<Vector2d> cubic_points()
{
    // Two cubic spans along a wave.
    return {Vector2d(0.1, 0.1), Vector2d(0.2, 0.4), Vector2d(0.3, 0.6), Vector2d(0.4, 0.5),
            Vector2d(0.5, 0.4), Vector2d(0.7, 0.2), Vector2d(0.9, 0.3)};
}

TEST(Curve_trim, cuts_to_the_range_on_the_table_of_its_cases)
{
    struct Case {
        const char* name;
        double t0, t1;
        std::vector<double> params;
        size_t points;
        const char* warning;
    } cases[] = {
        {"reversed", 2, 1, {1, 2}, 4, nullptr},
        {"beyond both ends", -1, 5, {0, 1, 2}, 7, nullptr},
        {"across the joint", 0.5, 1.5, {0.5, 1, 1.5}, 7, nullptr},
        {"inside one span", 0.25, 0.75, {0.25, 0.75}, 4, nullptr},
        {"outside", 3, 4, {2, 2}, 4, "Illegal trimming range"},
        {"on an interior value", 1, 1, {1}, 1, "trimmed parameter range is empty"},
        {"not a number", std::nan(""), 1, {0, 1, 2}, 7, "Illegal trimming range"},
    };
    // A span of degree 3 needs 4 points and each further span 3 more, so one span gives 4 and two
    // give 7. A reversed range is sorted, a range past the ends is cut to them, and a range that
    // is not a number leaves the whole curve.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object o;
        SCENE::Curve& curve = o.curve(3, {0, 1, 2}, cubic_points());
        // The range is changed through the reference after the curve is stored, so the object sees
        // it as well. The capture below has to exist before trim runs to receive its warnings.
        curve.min = c.t0;
        curve.max = c.t1;
        LOG::TESTING::Log_capture log(0xFFF);
        Curve_trim cut(&curve, o.ffs);
        cut.trim();
        EXPECT_EQ(cut.m_params, c.params);
        EXPECT_EQ(cut.m_points.size(), c.points);
        if (c.warning) {
            EXPECT_NE(log.all_text().find(c.warning), std::string::npos) << log.all_text();
        }
        // The cut ends lie on the curve where the range says.
        if (c.points > 1 && cut.m_params.front() < cut.m_params.back()) {
            // The evaluator reads the uncut curve, which makes it an independent reference for the
            // cut ends. The cases whose range has shrunk to one value do not get here.
            FFSTESS::Ffs_surf_evaluator e(o.ffs, &curve);
            const Vector2d a = e.eval(cut.m_params.front()), b = e.eval(cut.m_params.back());
            EXPECT_NEAR(cut.point(0).x, a.x, 1e-12);
            EXPECT_NEAR(cut.point(0).y, a.y, 1e-12);
            EXPECT_NEAR(cut.point(uint32_t(c.points - 1)).x, b.x, 1e-12);
        }
    }
}

TEST(Curve_trim, a_rational_curve_is_cut_exactly)
{
    Object o;
    const double h = std::sqrt(0.5);
    // The control points are in weighted form: the middle one is (1, 1) times h, with weight h.
    // Dividing by the interpolated weight then puts every point on the unit circle.
    SCENE::Curve& arc = o.curve(2, {0, 1}, {Vector2d(1, 0), Vector2d(h, h), Vector2d(0, 1)}, 0, {1, h, 1});
    arc.min = 0.2;
    arc.max = 0.7;
    Curve_trim cut(&arc, o.ffs);
    cut.trim();
    ASSERT_EQ(cut.m_weights.size(), 3u);
    FFSTESS::Ffs_surf_evaluator e(o.ffs, &arc);
    // The cut span as a rational Bezier from 0.2 to 0.7 meets the arc at every t.
    for (int k = 0; k <= 10; ++k) {
        // The control points are blended with the three Bernstein weights of degree 2 and divided
        // by w only at the end.
        const double f = k / 10.0, s = 1 - f;
        const double b[3] = {s * s, 2 * s * f, f * f};
        double x = 0, y = 0, w = 0;
        for (int i = 0; i < 3; ++i) {
            x += b[i] * cut.m_points[i].x;
            y += b[i] * cut.m_points[i].y;
            w += b[i] * cut.m_weights[i];
        }
        // The fraction f of the cut corresponds to 0.2 + 0.5 * f on the arc, so f = 0.5 is
        // compared at t = 0.45. This also catches a cut that traces the right circle but moves
        // along it at another pace, which the radius check alone would miss.
        const Vector2d ref = e.eval(0.2 + 0.5 * f);
        EXPECT_NEAR(x / w, ref.x, 1e-12);
        EXPECT_NEAR(y / w, ref.y, 1e-12);
        EXPECT_NEAR(std::hypot(x / w, y / w), 1.0, 1e-12);
    }
}

// Runs the approximation for surface 0 and returns a copy of the first loop's points, or an empty
// list when no loop was made.
std::vector<Curve_point> points_of(Object& o, uint8_t method, float c, bool displaced = false)
{
    Curve_approx out;
    Curve_approximation(&out, o.ffs, approx(method, c), displaced, 0).run();
    return out.get_nloops() ? out.get_loop(0).m_points : std::vector<Curve_point>();
}

TEST(Curve_approximation, parametric_placement)
{
    struct Case {
        const char* name;
        float c;
        double t0, t1;
        size_t count;
    } cases[] = {
        {"two per degree and span", 2, 0, 2, 13},
        {"a constant below one", 0.5f, 0, 2, 3},
        {"reversed range, sampled fully", 2, 2, 0, 13},
        // The cut keeps the values 0.5, 1, 2: six samples in each of its two spans.
        {"part of the curve", 2, 0.5, 2, 13},
    };
    // The count is samples per span times spans, plus the end point. A constant of 2 on degree 3
    // gives 6 per span, so two spans make 2 * 6 + 1 = 13; with 0.5 one sample per span is left, 2
    // * 1 + 1 = 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object o;
        SCENE::Curve& curve = o.curve(3, {0, 1, 2}, cubic_points());
        curve.min = c.t0;
        curve.max = c.t1;
        const std::vector<Curve_point> p = points_of(o, SCENE::Approx::PARAMETRIC, c.c);
        ASSERT_EQ(p.size(), c.count);
        EXPECT_EQ(p.front().m_t, c.t0) << "from the start of the range";
        EXPECT_EQ(p.back().m_t, c.t1) << "to its end";
        FFSTESS::Ffs_surf_evaluator e(o.ffs, &o.ffs.get_curves()[0]);
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_EQ(p[i].m_flags, 3u);
            // Evaluating the stored curve again at the reported t must give exactly the same u,
            // which ties each sample's t to its position.
            const Vector2d q = e.eval(p[i].m_t);
            EXPECT_EQ(p[i].m_u, q.x);
            if (i) {
                // Both sides are truth values: t has to rise at every step for a forward range and
                // must not rise at any step for a reversed one.
                EXPECT_EQ(p[i].m_t > p[i - 1].m_t, c.t1 > c.t0) << "monotone in t";
            }
        }
    }
    // Length criteria and displaced objects fall back to one sample per degree and span.
    Object o;
    // One sample per degree and span gives 1 * 3 * 2 + 1 = 7 points. Had the constant 9 been used,
    // there would be 9 * 3 * 2 + 1 = 55.
    o.curve(3, {0, 1, 2}, cubic_points());
    EXPECT_EQ(points_of(o, SCENE::Approx::LENGTH_3D, 9).size(), 7u);
    EXPECT_EQ(points_of(o, SCENE::Approx::PARAMETRIC, 9, true).size(), 7u);
    // A degenerate line gives its two end points at t 0 and 1.
    Object d;
    // The range is 3 to 4, yet the expected t values are 0 and 1, so a line without length does
    // not report its own parameters.
    d.curve(1, {3, 4}, {Vector2d(0.5, 0.5), Vector2d(0.5, 0.5)});
    const std::vector<Curve_point> two = points_of(d, SCENE::Approx::PARAMETRIC, 4);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].m_t, 0.0);
    EXPECT_EQ(two[1].m_t, 1.0);
}

TEST(Curve_approximation, distance_ratio_placement)
{
    struct Case {
        const char* name;
        float c;
        std::vector<Vector2d> points;
        size_t count;
    } cases[] = {
        // Straight in (u, v) on a plane: accepted whole.
        {"straight", 0.01f, {Vector2d(0.1, 0.1), Vector2d(0.2, 0.2), Vector2d(0.3, 0.3), Vector2d(0.4, 0.4),
                            Vector2d(0.5, 0.5), Vector2d(0.6, 0.6), Vector2d(0.7, 0.7)}, 2},
        // A corner at the joint: two runs, the corner always placed.
        {"corner", 0.01f, {Vector2d(0.1, 0.1), Vector2d(0.2, 0.2), Vector2d(0.3, 0.3), Vector2d(0.4, 0.4),
                          Vector2d(0.5, 0.3), Vector2d(0.6, 0.2), Vector2d(0.7, 0.1)}, 3},
        // const 0 accepts every test at once: first points of the runs plus the end.
        {"zero constant", 0, cubic_points(), 2},
        // A bent span halved up to seven times: 128 points per span, plus the end.
        {"never flat", 1e-12f, {Vector2d(0.1, 0.1), Vector2d(0.9, 0.1), Vector2d(0.9, 0.9), Vector2d(0.1, 0.9)}, 129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object o;
        // A cubic with n control points has (n - 1) / 3 spans, so 7 points give 2 and 4 points
        // give 1. The parameters are then 0, 1 and so on, which makes the last t equal the number
        // of spans.
        const uint32_t spans = uint32_t((c.points.size() - 1) / 3);
        std::vector<double> params;
        for (uint32_t k = 0; k <= spans; ++k)
            params.push_back(k);
        o.curve(3, params, c.points);
        const std::vector<Curve_point> p = points_of(o, SCENE::Approx::DIST_RATIO, c.c);
        EXPECT_EQ(p.size(), c.count);
        if (std::string(c.name) == "corner") {
            ASSERT_EQ(p.size(), 3u);
            // The corner is the fourth control point, shared by both spans, so it must appear
            // exactly and at the joint's t of 1.
            EXPECT_EQ(p[1].m_u, 0.4);
            EXPECT_EQ(p[1].m_t, 1.0);
        }
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p.back().m_t, double(spans));
    }
}

TEST(Curve_approximation, curves_group_into_loops_and_are_clipped)
{
    // Four straight spans at one sample each give 4 + 1 = 5 points per square. The end point is
    // kept for each curve, so the counts below are multiples of 5.
    auto square = [](Object& o, int type, double a, double b) {
        o.curve(1, {0, 1, 2, 3, 4},
                {Vector2d(a, a), Vector2d(b, a), Vector2d(b, b), Vector2d(a, b), Vector2d(a, a)}, type);
    };
    {
        // Types 0, 2, 2, 1, 3: two loops.
        Object o;
        // Types 0 and 1 open a loop, while 2 and 3 continue the one before. The loop takes the
        // type of its first curve.
        for (int type : {0, 2, 2, 1, 3})
            square(o, type, 0.2, 0.4);
        Curve_approx out;
        Curve_approximation(&out, o.ffs, approx(SCENE::Approx::PARAMETRIC, 1), false, 0).run();
        ASSERT_EQ(out.get_nloops(), 2u);
        EXPECT_EQ(out.get_loop(0).m_type, 0);
        EXPECT_EQ(out.get_loop(0).m_points.size(), 3u * 5u);
        EXPECT_EQ(out.get_loop(1).m_type, 1);
        EXPECT_EQ(out.get_loop(1).m_points.size(), 2u * 5u);
    }
    {
        // A first curve that claims to continue begins its loop.
        Object o;
        square(o, 2, 0.2, 0.4);
        square(o, 3, 0.5, 0.7);
        Curve_approx out;
        Curve_approximation(&out, o.ffs, approx(SCENE::Approx::PARAMETRIC, 1), false, 0).run();
        ASSERT_EQ(out.get_nloops(), 1u);
        EXPECT_EQ(out.get_loop(0).m_type, 2);
        EXPECT_EQ(out.get_loop(0).m_points.size(), 10u);
    }
    {
        // A loop of broken curves is dropped with its warning; one outside the surface stays
        // without points; one across the border follows it.
        Object o;
        square(o, 0, 0.2, 0.4);
        // The curve now claims 99 control points, more than the object holds, so it cannot be read
        // and its loop has nothing to show.
        o.ffs.edit_curves().back().ctl_count = 99;
        square(o, 0, 2, 3);
        square(o, 1, 0.5, 1.5);
        LOG::TESTING::Log_capture log(0xFFF);
        Curve_approx out;
        Curve_approximation(&out, o.ffs, approx(SCENE::Approx::PARAMETRIC, 1), false, 0).run();
        EXPECT_NE(log.all_text().find("degenerate curve segment"), std::string::npos) << log.all_text();
        // Of the three squares the broken one leaves no loop, so index 0 is the one at 2 to 3 and
        // index 1 the one at 0.5 to 1.5. The latter starts inside the surface, which is why only
        // the upper limits are checked.
        ASSERT_EQ(out.get_nloops(), 2u);
        EXPECT_TRUE(out.get_loop(0).m_points.empty());
        const std::vector<Curve_point>& clipped = out.get_loop(1).m_points;
        ASSERT_FALSE(clipped.empty());
        for (const Curve_point& p : clipped) {
            EXPECT_LE(p.m_u, 1.0);
            EXPECT_LE(p.m_v, 1.0);
        }
    }
}

// The index serves as t, so the edge from point i to point i + 1 covers t from i to i + 1 and a
// crossing shows its fraction along the edge directly.
std::vector<Curve_point> loop_of(std::vector<std::pair<double, double>> uv)
{
    std::vector<Curve_point> out;
    for (size_t i = 0; i < uv.size(); ++i)
        out.push_back(Curve_point(double(i), uv[i].first, uv[i].second));
    return out;
}

TEST(Clip_loop_to_range, table_of_loops_against_the_unit_square)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> in;
        bool drop;
        std::vector<std::pair<double, double>> out;
    } cases[] = {
        {"inside", {{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.8}, {0.2, 0.2}}, false,
         {{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.8}, {0.2, 0.2}}},
        {"snapped onto a side", {{0.2, 0.2}, {1 + 5e-10, 0.2}, {0.5, 0.8}, {0.2, 0.2}}, false,
         {{0.2, 0.2}, {1, 0.2}, {0.5, 0.8}, {0.2, 0.2}}},
        {"enclosing square", {{-1, -1}, {2, -1}, {2, 2}, {-1, 2}, {-1, -1}}, false,
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}},
        {"wholly left", {{-1, 0}, {-0.5, 0.5}, {-1, 1}, {-1, 0}}, true, {}},
        {"wholly above", {{0, 1.5}, {0.5, 2}, {1, 1.5}, {0, 1.5}}, true, {}},
        {"two points are clamped", {{0.5, 0.5}, {2, 0.5}}, false, {{0.5, 0.5}, {1, 0.5}}},
        {"out and back in across the right side", {{0.5, 0.2}, {1.5, 0.5}, {0.5, 0.8}, {0.5, 0.2}}, false,
         {{0.5, 0.2}, {1, 0.35}, {1, 0.65}, {0.5, 0.8}, {0.5, 0.2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Curve_point> points = loop_of(c.in);
        // Starting from the opposite of the expected result proves that the call sets the flag in
        // both outcomes.
        bool drop = !c.drop;
        Ffscurve_module::clip_loop_to_range(&points, 0, 1, 0, 1, &drop);
        EXPECT_EQ(drop, c.drop);
        // The points of a dropped loop are not compared, because the caller is expected to go by
        // the flag.
        if (c.drop)
            continue;
        // The enclosing square has no point inside, so its result consists of corners alone: the
        // start clamps to (0, 0) and each edge running beside the rectangle adds the next corner.
        // In the snapping case the tolerance of 1e-12 is far below the offset of 5e-10, so an
        // unsnapped point would fail.
        ASSERT_EQ(points.size(), c.out.size());
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(points[i].m_u, c.out[i].first, 1e-12) << i;
            EXPECT_NEAR(points[i].m_v, c.out[i].second, 1e-12) << i;
        }
    }
    // A crossing carries the t of its place on the edge.
    std::vector<Curve_point> points = loop_of({{0.5, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 0.5}});
    bool drop = true;
    Ffscurve_module::clip_loop_to_range(&points, 0, 1, 0, 1, &drop);
    ASSERT_FALSE(drop);
    ASSERT_GE(points.size(), 3u);
    // The first edge runs from u = 0.5 to 1.5 and meets u = 1 halfway, so the crossing gets t = 0
    // + 0.5 * (1 - 0) = 0.5.
    EXPECT_NEAR(points[1].m_u, 1.0, 1e-15);
    EXPECT_NEAR(points[1].m_t, 0.5, 1e-15);
    // A single point keeps its place with a warning.
    std::vector<Curve_point> one = loop_of({{0.5, 0.5}});
    LOG::TESTING::Log_capture log(0xFFF);
    Ffscurve_module::clip_loop_to_range(&one, 0, 1, 0, 1, &drop);
    // A lone point inside the rectangle is not reported as dropped, so only the warning shows that
    // it is no usable loop.
    EXPECT_FALSE(drop);
    EXPECT_NE(log.all_text().find("degenerate curve segment"), std::string::npos);
}

} // namespace
} // namespace FFSCURVE
} // namespace QV
