// The evaluator: segment search on the table of its edge cases, Bernstein points and
// derivatives of plain and rational patches against exact references (bilinear patch, the
// rational circle and sphere), the binomial coefficients past 32 bits and the normal rule.
#include "geometry/ffstess/eval/ffstess_eval.h"
#include "geometry/ffstess/tests/ffstess_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace QV {
namespace FFSTESS {
namespace {

// A bilinear patch (corners (0,0,0) (1,0,0) (0,1,0) (1,1,0)) over [0, umax] x [0, 1], optionally
// rational with every weight w (points stored multiplied by w).
SCENE::Object_ffs bilinear(double umax, float w = 0)
{
    // w = 0 asks for the plain patch, and any other w makes both bases rational and stores one
    // weight per point. Where it is 0 the weight array stays empty, so the object matches what its
    // bases announce.
    SCENE::Object_ffs object;
    SCENE::Surface s;
    s.basis_u = SCENE::Basis(SCENE::BASIS_BEZIER, w != 0, 1);
    s.basis_v = SCENE::Basis(SCENE::BASIS_BEZIER, w != 0, 1);
    s.param_u = s.param_v = 2;
    s.ctl_count = 4;
    // The u values come first and the v values follow, so param_u = 2 also marks where v begins.
    // With umax = 2 the array is 0, 2, 0, 1.
    object.edit_parameters() = {0, umax, 0, 1};
    const float m = w != 0 ? w : 1.0f;
    for (int k = 0; k < 4; ++k) {
        object.add_vector(SCENE::make_vector3(float(k % 2) * m, float(k / 2) * m, 0));
        if (w != 0)
            object.edit_weights().push_back(w);
    }
    object.edit_surfaces().push_back(s);
    return object;
}

// The segment argument is read as a cached guess and written as the result. The same x must give
// the same segment from whatever guess, so the table varies the cache to reach the different
// search paths.
TEST(Ffstess_eval, find_seg_takes_half_open_segments_and_clamps_every_outside_value)
{
    // Six u values 0 ... 5: segments 0 to 4.
    std::unique_ptr<SCENE::Object_ffs> object = TESTING::plane(5, 1);
    // The evaluator works on the object's own surface record, so the object has to stay alive as
    // long as the evaluator does.
    Ffs_surf_evaluator e(*object, &object->get_surfaces()[0]);
    const double inf = INFINITY;
    // x is the value looked up, cache the segment passed in, and segment and local what must come
    // back. For 2.75 / 5 = 0.55 the segment is [0.4, 0.6), number 2, and the local value is (0.55
    // - 0.4) * 5 = 0.75.
    struct Case {
        double x;
        uint32_t cache;
        uint32_t segment;
        double local;
    } cases[] = {
        {0.5 / 5, 0, 0, 0.5},      // the cached segment
        {1.5 / 5, 0, 1, 0.5},      // the next one
        {0.5 / 5, 1, 0, 0.5},      // the one before
        {2.0 / 5, 0, 2, 0.0},      // an interior value starts its segment
        {1.0, 0, 4, 1.0},          // the last value ends the last segment
        {4.5 / 5, 0, 4, 0.5},      // found by the end test
        {2.75 / 5, 0, 2, 0.75},    // found by the interpolation search
        {3.25 / 5, 4, 3, 0.25},    // the neighbour below a cache at the end
        {-3.0, 2, 0, 0.0},         // below the values: clamped
        {7.0, 0, 4, 1.0},          // above: clamped
        {-inf, 3, 0, 0.0},
        {inf, 1, 4, 1.0},
        {std::nan(""), 3, 0, 0.0}, // NaN goes to the first value
        {0.3, 99, 1, 0.5},         // a cache beyond the segments starts afresh
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        uint32_t segment = c.cache;
        // Both start at -1, which no case expects, so an output left unwritten on one of the paths
        // fails.
        double local = -1, inverse = -1;
        e.find_seg(c.x, 0, 6, &segment, &local, &inverse);
        EXPECT_EQ(segment, c.segment);
        EXPECT_NEAR(local, c.local, 1e-12);
        // The inverse length is due for clamped and NaN input as well. It is compared to within a
        // few units in the last place because 0.6 - 0.4 falls just short of 0.2 in doubles.
        EXPECT_DOUBLE_EQ(inverse, 5.0);
    }
}

TEST(Ffstess_eval, bilinear_patch_points_normals_and_both_kinds_of_derivative)
{
    // Equal weights cancel in the division, so weight 3 must give the very same points, normals
    // and derivatives as the plain patch. Forgetting to divide would show as values three times
    // too large.
    for (float w : {0.0f, 3.0f}) {
        SCOPED_TRACE(w);
        SCENE::Object_ffs unit = bilinear(1.0, w);
        Ffs_surf_evaluator e(unit, &unit.get_surfaces()[0]);
        const Vector3f p = e.eval(0.5, 0.5);
        EXPECT_FLOAT_EQ(p.x, 0.5f);
        EXPECT_FLOAT_EQ(p.y, 0.5f);
        EXPECT_FLOAT_EQ(p.z, 0.0f);
        const Vector3f n = e.norm(0.25, 0.75);
        EXPECT_FLOAT_EQ(n.z, 1.0f);

        // Over [0, 2] the patch has x = u / 2. The derivative by the surface's u is therefore 0.5,
        // while by the local u, which runs from 0 to 1, it is 1. Only u can tell the two kinds
        // apart, since the v range has length 1.
        SCENE::Object_ffs wide = bilinear(2.0, w);
        Ffs_surf_evaluator f(wide, &wide.get_surfaces()[0]);
        Vector3f point, du, dv, local_du, local_dv, normal;
        f.eval_deriv(1.0, 0.5, &point, &du, &dv);
        EXPECT_FLOAT_EQ(du.x, 0.5f) << "by the surface's own u";
        EXPECT_FLOAT_EQ(dv.y, 1.0f);
        EXPECT_FLOAT_EQ(point.x, 0.5f);
        // This overload takes the normal between the point and the tangents, unlike eval_deriv.
        // All of them are Vector3f pointers, so a wrong order would still compile.
        f.eval(1.0, 0.5, &point, &normal, &local_du, &local_dv);
        EXPECT_FLOAT_EQ(local_du.x, 1.0f) << "by the patch's local u";
        EXPECT_FLOAT_EQ(normal.z, 1.0f);
    }
}

TEST(Ffstess_eval, binomials_stay_exact_past_32_bits)
{
    EXPECT_EQ(get_choose(12, 6), 924.0);
    EXPECT_EQ(get_choose(35, 17), 4537567650.0) << "beyond 2^32";
    // This value is still below 2^53, about 9.007e15, so a double holds it exactly and equality is
    // a fair demand.
    EXPECT_EQ(get_choose(56, 28), 7648690600760440.0);
    // C(255, 127) is far too large to be exact in a double. The reference comes from log
    // factorials, lgamma(n + 1) = ln n!, and only the ratio is checked.
    const double c255 = std::exp(std::lgamma(256.0) - std::lgamma(128.0) - std::lgamma(129.0));
    EXPECT_NEAR(get_choose(255, 127) / c255, 1.0, 1e-9);
    EXPECT_EQ(get_choose(3, 4), 0.0);
    // Row n of Pascal's triangle sums to 2^n. Up to n = 49 all partial sums are whole numbers
    // below 2^53, so the sum has no rounding and can be compared exactly.
    for (uint32_t n = 1; n < 50; ++n) {
        double sum = 0;
        for (uint32_t k = 0; k <= n; ++k)
            sum += get_choose(n, k);
        EXPECT_EQ(sum, std::ldexp(1.0, int(n))) << n;
    }
}

TEST(Ffstess_eval, high_degree_curve_reproduces_a_line)
{
    // Degree 40: control points evenly on a line give t itself, which an overflowing
    // coefficient would not.
    SCENE::Object_ffs object;
    SCENE::Curve c;
    // The largest coefficient at this degree is C(40, 20) = 137846528820, well past 32 bits.
    const uint32_t d = 40;
    c.basis = SCENE::Basis(SCENE::BASIS_BEZIER, false, d);
    c.param_count = 2;
    c.ctl_count = d + 1;
    object.edit_parameters() = {0, 1};
    // The constant y = 1 checks that the Bernstein weights add up to 1, and x = i / d checks that
    // their mean index is t * d.
    for (uint32_t i = 0; i <= d; ++i)
        object.edit_curve_points().push_back(Vector2d(double(i) / d, 1.0));
    object.edit_curves().push_back(c);
    ASSERT_EQ(curve_problem(object, c), nullptr);
    Ffs_surf_evaluator e(object, &object.get_curves()[0]);
    for (double t : {0.0, 0.1, 0.37, 0.5, 0.93, 1.0}) {
        const Vector2d p = e.eval(t);
        EXPECT_NEAR(p.x, t, 1e-12);
        EXPECT_NEAR(p.y, 1.0, 1e-12);
    }
}

TEST(Ffstess_eval, rational_circle_curve_lies_on_the_circle)
{
    const double h = std::sqrt(0.5);
    SCENE::Object_ffs in;
    SCENE::Curve c;
    c.basis = SCENE::Basis(SCENE::BASIS_BSPLINE, true, 2);
    c.max = 1;
    // Twelve knots serve nine points of degree 2: 9 + 2 + 1. The doubled inner knots split the
    // curve into four quarter arcs that share their end points.
    c.param_count = 12;
    c.ctl_count = 9;
    in.edit_parameters() = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    // Even points lie on the circle and odd ones on the corners of the square around it, with
    // weight cos 45 degrees. Halfway along the first arc, x = (0.25 + 0.5h) / (0.5 + 0.5h) =
    // 0.60355 / 0.85355 = 0.7071, which is on the circle. The points are given here without their
    // weights multiplied in.
    for (int i = 0; i < 9; ++i) {
        in.edit_curve_points().push_back(Vector2d(xy[i][0], xy[i][1]));
        in.edit_curve_weights().push_back(i % 2 ? h : 1.0);
    }
    in.edit_curves().push_back(c);
    std::unique_ptr<SCENE::Object_ffs> out(FFSCONV::convert_to_bezier(in, "circle"));
    ASSERT_EQ(out->get_curves().size(), 1u);
    ASSERT_EQ(curve_problem(*out, out->get_curves()[0]), nullptr);
    Ffs_surf_evaluator e(*out, &out->get_curves()[0]);
    for (int k = 0; k <= 200; ++k) {
        const Vector2d p = e.eval(k / 200.0);
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12) << k;
    }
}

TEST(Ffstess_eval, rational_sphere_points_lie_on_it_and_normals_point_out)
{
    const double r = 2.5;
    std::unique_ptr<SCENE::Object_ffs> object = TESTING::sphere(r);
    ASSERT_EQ(object->get_surfaces().size(), 1u);
    Ffs_surf_evaluator e(*object, &object->get_surfaces()[0]);
    for (int a = 0; a <= 40; ++a)
        for (int b = 1; b < 40; ++b) {
            // b runs from 1 to 39, which leaves out the poles at v = 0 and v = 1, where there is
            // no unit normal to compare with p / r.
            const double u = a / 40.0, v = b / 40.0;
            Vector3f p, n, du, dv;
            e.eval(u, v, &p, &n, &du, &dv);
            const double len = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
            EXPECT_NEAR(len, r, 1e-5) << u << " " << v;
            // Next to a pole the u tangent is short and single precision loses a digit.
            const double tolerance = b == 1 || b == 39 ? 4e-6 : 1e-6;
            EXPECT_NEAR(n.x, p.x / r, tolerance) << u << " " << v;
            EXPECT_NEAR(n.y, p.y / r, tolerance) << u << " " << v;
            EXPECT_NEAR(n.z, p.z / r, tolerance) << u << " " << v;
            // The overload that returns only the point must agree with the one that also gives the
            // normal and tangents.
            const Vector3f q = e.eval(u, v);
            EXPECT_NEAR(q.x, p.x, 1e-5);
            EXPECT_NEAR(q.z, p.z, 1e-5);
        }
    // The poles: both u tangents vanish, so the evaluator gives the zero normal.
    const Vector3f pole = e.norm(0.3, 0.0);
    // The comparison is exact on purpose: a direction made from rounding noise and scaled to
    // length 1 would give about 1 here.
    EXPECT_EQ(pole.x * pole.x + pole.y * pole.y + pole.z * pole.z, 0.0f);
}

TEST(Ffstess_eval, grid_evaluation_matches_point_by_point_evaluation)
{
    // The fixed seed keeps the random heights the same from run to run.
    std::mt19937 random(37111);
    std::uniform_real_distribution<float> height(-1, 1);
    std::unique_ptr<SCENE::Object_ffs> objects[2] = {
        TESTING::sphere(2.0), TESTING::bicubic(3, 2, [&](uint32_t, uint32_t) { return height(random); })};
    for (const auto& object : objects) {
        // Each way of evaluating gets its own evaluator, so neither can profit from state the
        // other left behind.
        Ffs_surf_evaluator grid(*object, &object->get_surfaces()[0]);
        Ffs_surf_evaluator single(*object, &object->get_surfaces()[0]);
        // Values on and between the segment borders, and beyond the ends.
        std::vector<double> us, vs;
        // k = -1 and 25 lie outside [0, 1] and test clamping. The sphere's u borders fall on k =
        // 6, 12 and 18, those of the three bicubic spans on k = 8 and 16.
        for (int k = -1; k <= 25; ++k)
            us.push_back(k / 24.0);
        for (int k = 0; k <= 12; ++k)
            vs.push_back(k / 12.0 + (k == 5 ? 1e-3 : 0));
        const size_t n = us.size() * vs.size();
        std::vector<Vector3f> p(n), nrm(n), du(n), dv(n);
        grid.eval_grid(us.data(), uint32_t(us.size()), vs.data(), uint32_t(vs.size()), p.data(),
                       nrm.data(), du.data(), dv.data());
        for (size_t i = 0; i < vs.size(); ++i)
            for (size_t j = 0; j < us.size(); ++j) {
                Vector3f q, m, a, b;
                single.eval(us[j], vs[i], &q, &m, &a, &b);
                // Results are stored row by row with u running fastest, so entry (i, j) belongs to
                // vs[i] and us[j].
                const size_t at = i * us.size() + j;
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(p[at][k], q[k], 2e-6) << i << " " << j;
                    EXPECT_NEAR(nrm[at][k], m[k], 2e-5) << i << " " << j;
                    EXPECT_NEAR(du[at][k], a[k], 2e-5) << i << " " << j;
                    EXPECT_NEAR(dv[at][k], b[k], 2e-5) << i << " " << j;
                }
            }
    }
}

TEST(Ffstess_eval, normal_rule_for_near_parallel_and_negligible_tangents)
{
    const double pi = std::acos(-1.0);
    auto at = [&](double degrees) {
        const double a = degrees * pi / 180;
        return Vector3f(float(std::cos(a)), float(std::sin(a)), 0);
    };
    // unit tells whether a normal of length 1 or the zero vector is due. The first two cases
    // bracket the angle limit: the sines are about 0.0087 and 0.035. The last pair is
    // perpendicular, so only the ratio of its lengths can reject it.
    struct Case {
        const char* name;
        Vector3f tu, tv;
        bool unit;
    } cases[] = {
        {"half a degree", Vector3f(1, 0, 0), at(0.5), false},
        {"two degrees", Vector3f(1, 0, 0), at(2.0), true},
        {"right angle", Vector3f(1, 0, 0), Vector3f(0, 3, 0), true},
        {"zero tangent", Vector3f(0, 0, 0), Vector3f(0, 1, 0), false},
        {"negligible tangent", Vector3f(1e-7f, 0, 0), Vector3f(0, 1, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3f n = normal_from_tangents(c.tu, c.tv);
        EXPECT_NEAR(qv::math::length(n), c.unit ? 1.0f : 0.0f, 1e-6f);
    }
}

} // namespace
} // namespace FFSTESS
} // namespace QV
