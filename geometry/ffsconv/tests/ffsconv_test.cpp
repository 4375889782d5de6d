// Bezier conversion: exact conics survive conversion, B-splines evaluate as before, bad items
// are left out with their message while the rest converts, weights stay aligned.
#include "geometry/ffsconv/ffsconv.h"
#include "geometry/ffsconv/ffsconv_bspline.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace QV {
namespace FFSCONV {
namespace {

using SCENE::Basis;
using SCENE::Object_ffs;

const double H = std::sqrt(0.5);

// The rational quadratic circle: 9 points, knots 0,0,0,1/4,1/4,1/2,1/2,3/4,3/4,1,1,1.
const double circle_knots[12] = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
// Plain positions, not yet multiplied by the weights. Odd entries are corners of the enclosing
// square and even entries lie on the circle. The last point repeats the first, which closes the
// curve.
const double circle_xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0},
                                {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
const double circle_w[9] = {1, H, 1, H, 1, H, 1, H, 1};
// The half circle from the south pole to the north pole in (r, z).
const double half_knots[8] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
// At both poles r is 0, so a whole row of the sphere's control net collapses into one point there.
const double half_rz[5][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
const double half_w[5] = {1, H, 1, H, 1};

// Point of a Bezier curve segment in homogeneous form, by de Casteljau.
std::array<double, 4> casteljau(std::vector<std::array<double, 4>> p, double t)
{
    // The array was passed by value, so it serves as scratch space. Each pass leaves one point
    // fewer, and p[i + 1] still holds the previous pass's value when p[i] is overwritten. The list
    // must hold at least one point.
    for (size_t n = p.size(); n > 1; --n)
        for (size_t i = 0; i + 1 < n; ++i)
            for (int c = 0; c < 4; ++c)
                p[i][c] = (1 - t) * p[i][c] + t * p[i + 1][c];
    // Still homogeneous: for rational input the caller divides by component 3.
    return p[0];
}

// Builds the circle as a single B-spline curve. The caller takes ownership of the raw pointer,
// either in a unique_ptr or by storing the object in a transaction.
Object_ffs* circle_curve_object()
{
    Object_ffs* object = new Object_ffs;
    SCENE::Curve c;
    c.basis = Basis(SCENE::BASIS_BSPLINE, true, 2);
    c.min = 0;
    c.max = 1;
    c.param_index = 0;
    // A B-spline needs points + degree + 1 knots, here 9 + 2 + 1 = 12.
    c.param_count = 12;
    c.ctl_index = 0;
    c.ctl_count = 9;
    object->edit_parameters().assign(circle_knots, circle_knots + 12);
    for (int i = 0; i < 9; ++i) {
        object->edit_curve_points().push_back(SCENE::Vector2d(circle_xy[i][0], circle_xy[i][1]));
        object->edit_curve_weights().push_back(circle_w[i]);
    }
    object->edit_curves().push_back(c);
    return object;
}

// Checks the result by geometry instead of by expected control points: a lost or doubly applied
// weight would move the points between the segment ends off the circle.
TEST(Ffsconv, rational_circle_curve_stays_on_the_unit_circle)
{
    std::unique_ptr<Object_ffs> in(circle_curve_object());
    std::unique_ptr<Object_ffs> out(convert_to_bezier(*in, "circle"));
    ASSERT_EQ(out->get_curves().size(), 1u);
    const SCENE::Curve& c = out->get_curves()[0];
    EXPECT_EQ(c.basis.type, SCENE::BASIS_BEZIER);
    EXPECT_TRUE(c.basis.rational);
    // The twelve knots hold five distinct values, which bound four Bezier segments. Neighbouring
    // segments share an end point, so there are 4 * 2 + 1 = 9 control points.
    EXPECT_EQ(c.param_count, 5u);
    ASSERT_EQ(c.ctl_count, 9u);
    ASSERT_EQ(out->get_curve_weights().size(), 9u);
    for (uint32_t seg = 0; seg < 4; ++seg) {
        std::vector<std::array<double, 4>> p;
        for (uint32_t k = 0; k <= 2; ++k) {
            // Segment seg starts at point seg * 2 because of the shared end points. Indexing from
            // 0 without ctl_index works because the object holds just one curve.
            const auto& pt = out->get_curve_points()[seg * 2 + k];
            // The converted points already carry their weight as a factor, so x and y go in as
            // they are. Multiplying them by the weight again would be wrong.
            p.push_back({pt.x, pt.y, 0, out->get_curve_weights()[seg * 2 + k]});
        }
        for (int s = 0; s < 16; ++s) {
            // Sixteen samples from 0 to 1 inclusive, so the joints are tested from both adjoining
            // segments.
            const auto h = casteljau(p, s / 15.0);
            EXPECT_NEAR(std::hypot(h[0] / h[3], h[1] / h[3]), 1.0, 1e-6);
        }
    }
}

// Builds the unit sphere as a surface of revolution: the circle in u, the half circle profile in
// v. The caller owns the object.
Object_ffs* sphere_object()
{
    Object_ffs* object = new Object_ffs;
    SCENE::Surface s;
    s.basis_u = Basis(SCENE::BASIS_BSPLINE, true, 2);
    s.basis_v = Basis(SCENE::BASIS_BSPLINE, true, 2);
    s.u_min = s.v_min = 0;
    s.u_max = s.v_max = 1;
    s.param_index = 0;
    s.param_u = 12;
    s.param_v = 8;
    s.ctl_index = 0;
    // 9 points in u times 5 in v.
    s.ctl_count = 45;
    object->edit_parameters().assign(circle_knots, circle_knots + 12);
    // A surface has a single param_index, and its v knots must follow directly after its u knots,
    // here at index 12.
    object->edit_parameters().insert(object->edit_parameters().end(), half_knots, half_knots + 8);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 9; ++i) {
            // The circle point is scaled by the profile's radius, and the height comes from the
            // profile alone. The u index runs fastest, so point (i, j) lands at j * 9 + i.
            const double r = half_rz[j][0], z = half_rz[j][1];
            object->add_vector(SCENE::make_vector3(float(circle_xy[i][0] * r),
                                                   float(circle_xy[i][1] * r), float(z)));
            // The weight of a tensor product point is the product of both curves' weights. For i =
            // 1, j = 1 it is H * H = 0.5, at position (1, 1, -1).
            object->edit_weights().push_back(float(circle_w[i] * half_w[j]));
        }
    object->edit_surfaces().push_back(s);
    return object;
}

TEST(Ffsconv, rational_sphere_patches_stay_on_the_unit_sphere)
{
    std::unique_ptr<Object_ffs> in(sphere_object());
    std::unique_ptr<Object_ffs> out(convert_to_bezier(*in, "sphere"));
    ASSERT_EQ(out->get_surfaces().size(), 1u);
    const SCENE::Surface& s = out->get_surfaces()[0];
    EXPECT_TRUE(s.basis_u.rational);
    // Values are now breakpoints instead of knots: five from the circle and three (0, 0.5, 1) from
    // the half circle, giving 4 by 2 patches.
    ASSERT_EQ(s.param_u, 5u);
    ASSERT_EQ(s.param_v, 3u);
    // Segments times degree plus one in each direction: 4 * 2 + 1 and 2 * 2 + 1.
    const uint32_t nu = 9, nv = 5;
    ASSERT_EQ(s.ctl_count, nu * nv);
    // Weights are looked up with the index of the vector, so the two arrays must have equal
    // length.
    ASSERT_EQ(out->get_weights().size(), out->get_vectors().size());
    for (uint32_t su = 0; su < 4; ++su)
        for (uint32_t sv = 0; sv < 2; ++sv)
            for (int a = 0; a < 16; ++a)
                for (int b = 0; b < 16; ++b) {
                    // Evaluates one patch in two stages: three rows along u give three points,
                    // which then act as the control points of a curve along v.
                    std::vector<std::array<double, 4>> columns;
                    for (uint32_t j = 0; j <= 2; ++j) {
                        std::vector<std::array<double, 4>> row;
                        for (uint32_t i = 0; i <= 2; ++i) {
                            // Patches share their border rows and columns, hence the step of 2 per
                            // patch. The last patch's last point, su = 3, sv = 1, i = j = 2, is (2
                            // + 2) * 9 + 6 + 2 = 44, the end of the 45 points.
                            const uint32_t k = (sv * 2 + j) * nu + su * 2 + i;
                            const auto& v = out->get_vectors()[k];
                            row.push_back({v.x, v.y, v.z, out->get_weights()[k]});
                        }
                        // The row result keeps its weight. Dividing here would lose the row's
                        // share in the evaluation along v.
                        columns.push_back(casteljau(row, a / 15.0));
                    }
                    const auto h = casteljau(columns, b / 15.0);
                    // One division at the very end turns the homogeneous length into the true
                    // radius.
                    const double r = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]) / h[3];
                    EXPECT_NEAR(r, 1.0, 1e-6) << su << " " << sv << " " << a << " " << b;
                }
}

// De Boor evaluation, the reference for non-rational B-splines.
double de_boor(const std::vector<double>& t, const std::vector<double>& c, uint32_t p, double x)
{
    // Looks for the knot span k with t[k] <= x < t[k + 1]. The search starts at p, where the
    // domain begins, and the bound t.size() - p - 1, the number of control points, keeps it from
    // running past the domain's end.
    size_t k = p;
    while (k + 1 < t.size() - p - 1 && t[k + 1] <= x)
        ++k;
    // At the end of the domain, the last span of non-zero length.
    while (t[k] == t[k + 1])
        --k;
    // Just these p + 1 control points influence the curve inside span k.
    std::vector<double> d(c.begin() + long(k - p), c.begin() + long(k + 1));
    // j runs downwards so that d[j - 1] still holds the previous round's value when d[j] is
    // computed.
    for (uint32_t r = 1; r <= p; ++r)
        for (size_t j = p; j >= r; --j) {
            const size_t i = k - p + j;
            // The divisor cannot be zero: i is at most k and the other index at least k + 1, so
            // the difference covers the non-empty span k. With p = 1, knots 0, 1, 2, 3 and x =
            // 1.5, k is 1 and alpha is (1.5 - 1) / (2 - 1) = 0.5.
            const double alpha = (x - t[i]) / (t[i + p + 1 - r] - t[i]);
            d[j] = (1 - alpha) * d[j - 1] + alpha * d[j];
        }
    return d[p];
}

// Calls the knot check and the converter directly, without an object around them, and compares
// each segment with de_boor on the original knots and points.
TEST(Ffsconv, random_bsplines_keep_their_shape_in_bezier_form)
{
    // The fixed seed repeats the same random sequence on each run, so a failing round can be
    // reproduced.
    std::mt19937 random(35108);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int round = 0; round < 40; ++round) {
        // Degrees 1 to 4, with p + 1 to p + 6 control points.
        const uint32_t p = 1 + random() % 4;
        const uint32_t n = p + 1 + random() % 6;
        std::vector<double> knots;
        // Unclamped and clamped vectors, some with repeated interior knots.
        const bool clamped = round % 2;
        // The knots advance in multiples of 0.25, which are exact in a double, so whether two
        // knots are equal does not depend on rounding.
        double t = 0;
        for (uint32_t i = 0; i < n + p + 1; ++i) {
            if (!(clamped && (i <= p || i >= n)) && !(random() % 4 == 0 && i > p + 1))
                t += 0.25 + (random() % 4) * 0.25;
            knots.push_back(t);
        }
        // The random draw can give a vector that the check rejects. Such a round ends here without
        // any comparison.
        if (check_knots(knots.data(), uint32_t(knots.size()), p) != Knot_problem::NONE)
            continue;
        std::vector<Point4> points(n);
        std::vector<double> xs(n);
        for (uint32_t i = 0; i < n; ++i) {
            xs[i] = u(random);
            // Only x carries data. With y and z zero and weight 1, the test compares one scalar
            // function and needs no division.
            points[i] = {xs[i], 0, 0, 1};
        }
        std::vector<double> breaks;
        std::vector<Point4> bezier;
        ASSERT_TRUE(bspline_to_bezier(p, knots, points, &breaks, &bezier));
        // For example, four breakpoints at degree 3 give three segments and 3 * 3 + 1 = 10 points.
        ASSERT_EQ(bezier.size(), (breaks.size() - 1) * p + 1);
        for (size_t seg = 0; seg + 1 < breaks.size(); ++seg)
            for (int s = 0; s <= 8; ++s) {
                const double f = s / 8.0;
                std::vector<std::array<double, 4>> seg_points(bezier.begin() + long(seg * p),
                                                              bezier.begin() + long(seg * p + p + 1));
                // The local parameter f of the segment is mapped back to the original knot range,
                // because de_boor works on the whole curve.
                const double x = breaks[seg] + f * (breaks[seg + 1] - breaks[seg]);
                // f = 0 and f = 1 are included, so an interior breakpoint is tested as the end of
                // one segment and the start of the next.
                EXPECT_NEAR(casteljau(seg_points, f)[0], de_boor(knots, xs, p, x), 1e-9)
                    << "round " << round << " seg " << seg;
            }
    }
}

// Builds flat unit squares of degree 1, with surface s at height z = s, so that a test can tell by
// z which surfaces came through. With rational_second, surface 1 is rational with weights of 2.
// The caller owns the object.
Object_ffs* bezier_patch_object(uint32_t surfaces, bool rational_second)
{
    Object_ffs* object = new Object_ffs;
    for (uint32_t s = 0; s < surfaces; ++s) {
        SCENE::Surface rec;
        const bool rational = rational_second && s == 1;
        rec.basis_u = Basis(SCENE::BASIS_BEZIER, rational, 1);
        rec.basis_v = Basis(SCENE::BASIS_BEZIER, rational, 1);
        rec.param_index = uint32_t(object->get_parameters().size());
        rec.param_u = rec.param_v = 2;
        rec.ctl_index = object->get_vector_count();
        rec.ctl_count = 4;
        // Two u values followed by two v values, so surface s owns parameters 4 * s to 4 * s + 3.
        for (double v : {0.0, 1.0, 0.0, 1.0})
            object->edit_parameters().push_back(v);
        for (int k = 0; k < 4; ++k) {
            object->add_vector(SCENE::make_vector3(float(k % 2), float(k / 2), float(s)));
            // Plain surfaces store weights of 1 too, so the weight at an index belongs to the
            // vector at that index.
            object->edit_weights().push_back(rational ? 2.0f : 1.0f);
        }
        object->edit_surfaces().push_back(rec);
    }
    return object;
}

// Covers the module's entry points, which work on a database access. The four cases are plain
// Bezier, Bezier with one rational surface, an empty object and a B-spline curve.
TEST(Ffsconv, needs_conversion_only_for_bsplines_and_rational_bezier)
{
    DB::TESTING::Map_transaction transaction;
    struct Case {
        Object_ffs* object;
        bool needs;
    } cases[] = {{bezier_patch_object(2, false), false},
                 {bezier_patch_object(2, true), true},
                 {new Object_ffs, false},
                 {circle_curve_object(), true}};
    for (const Case& c : cases) {
        // c.object is read again below, which relies on the transaction keeping the stored object
        // alive.
        const DB::Tag tag = transaction.store(c.object, "ffs");
        DB::Access<Object_ffs> access(tag, &transaction);
        EXPECT_EQ(Ffsconv_module::needs_conversion_to_bezier(&access), c.needs);
        // Conversion also runs where it is not needed, and must then still return an object with
        // the same number of surfaces and curves.
        std::unique_ptr<Object_ffs> out(Ffsconv_module::conversion_to_bezier(&access));
        // A null access counts as nothing to convert.
        EXPECT_FALSE(Ffsconv_module::needs_conversion_to_bezier(nullptr));
        EXPECT_EQ(out->get_surfaces().size(), c.object->get_surfaces().size());
        EXPECT_EQ(out->get_curves().size(), c.object->get_curves().size());
    }
}

// The rational surface sits between two plain ones, so weights missing for the first or written in
// the wrong place would show up as a shift.
TEST(Ffsconv, weights_stay_aligned_when_rational_and_plain_surfaces_mix)
{
    std::unique_ptr<Object_ffs> in(bezier_patch_object(3, true));
    std::unique_ptr<Object_ffs> out(convert_to_bezier(*in, "mixed"));
    ASSERT_EQ(out->get_surfaces().size(), 3u);
    ASSERT_EQ(out->get_weights().size(), out->get_vectors().size());
    const SCENE::Surface& second = out->get_surfaces()[1];
    EXPECT_TRUE(second.basis_u.rational);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(out->get_weights()[second.ctl_index + k], 2.0f);
        // Weighted form: the point times its weight.
        EXPECT_FLOAT_EQ(out->get_vectors()[second.ctl_index + k].z, 2.0f);
    }
    // The plain neighbours must keep weights of 1 as fillers, since the weight array runs parallel
    // to the vectors of the whole object.
    for (uint32_t s : {0u, 2u}) {
        const SCENE::Surface& plain = out->get_surfaces()[s];
        EXPECT_FALSE(plain.basis_u.rational);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(out->get_weights()[plain.ctl_index + k], 1.0f);
    }
}

// The rational flag alone does not make the result rational. When the weights are all 1 the flag
// is dropped, and with no rational surface left the weight array stays empty.
TEST(Ffsconv, unit_weights_make_a_plain_surface_without_weights)
{
    std::unique_ptr<Object_ffs> in(bezier_patch_object(1, false));
    SCENE::Surface& s = in->edit_surfaces()[0];
    // Both directions are set together, because a surface with just one rational basis is
    // rejected.
    s.basis_u.rational = s.basis_v.rational = true;
    std::unique_ptr<Object_ffs> out(convert_to_bezier(*in, "unit"));
    ASSERT_EQ(out->get_surfaces().size(), 1u);
    EXPECT_FALSE(out->get_surfaces()[0].basis_u.rational);
    EXPECT_TRUE(out->get_weights().empty());
}

// Each case damages surface 1 of three, then expects the matching message and the two other
// surfaces in the output.
TEST(Ffsconv, bad_items_are_left_out_with_their_message_and_the_rest_converts)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(Object_ffs*);
        // Searched for as a part of the log text, so a fragment of the message will do. Where
        // parameter 4 is changed, it is the first u value of surface 1, after the four values of
        // surface 0.
        const char* message;
    } cases[] = {
        {"degree 0", [](Object_ffs* o) { o->edit_surfaces()[1].basis_u.degree = 0; },
         "Illegal degree 0 in surface 1 of object bad"},
        {"mixed types", [](Object_ffs* o) { o->edit_surfaces()[1].basis_v.type = SCENE::BASIS_BSPLINE; },
         "with different basis type in U and V"},
        {"one value", [](Object_ffs* o) { o->edit_surfaces()[1].param_u = 1; },
         "Not enough parameters in surface 1"},
        {"points beyond", [](Object_ffs* o) { o->edit_surfaces()[1].ctl_index = 1000; },
         "refers beyond"},
        {"count", [](Object_ffs* o) { o->edit_surfaces()[1].ctl_count = 3; },
         "Impossible number of control points in surface 1"},
        {"decreasing", [](Object_ffs* o) { o->edit_parameters()[4] = 5.0; },
         "not strictly increasing"},
        {"one rational", [](Object_ffs* o) { o->edit_surfaces()[1].basis_u.rational = true; },
         "one basis rational and one non-rational"},
        {"unknown type", [](Object_ffs* o) {
             // Both directions get the same unknown type. Changing one alone would make the types
             // differ, which is a different error.
             o->edit_surfaces()[1].basis_u.type = SCENE::Basis_type(7);
             o->edit_surfaces()[1].basis_v.type = SCENE::Basis_type(7);
         }, "unknown basis type for surface 1"},
        {"NaN value", [](Object_ffs* o) { o->edit_parameters()[4] = std::nan(""); },
         "Surface 1 of object bad holds a value that is not a finite number"},
        {"infinite point", [](Object_ffs* o) {
             // Damages the second control point of surface 1, so looking at the first point alone
             // would miss it.
             o->edit_vectors()[o->get_surfaces()[1].ctl_index + 1].y = INFINITY;
         }, "Surface 1 of object bad holds a value that is not a finite number"},
        {"NaN range", [](Object_ffs* o) { o->edit_surfaces()[1].v_max = std::nan(""); },
         "not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Object_ffs> in(bezier_patch_object(3, false));
        c.spoil(in.get());
        LOG::TESTING::Log_capture log(0xFFF);
        std::unique_ptr<Object_ffs> out(convert_to_bezier(*in, "bad"));
        EXPECT_NE(log.all_text().find(c.message), std::string::npos) << log.all_text();
        ASSERT_EQ(out->get_surfaces().size(), 2u);
        // The second survivor must be the former surface 2, recognised by its height z = 2.
        EXPECT_FLOAT_EQ(out->get_vectors()[out->get_surfaces()[1].ctl_index].z, 2.0f);
    }
}

// The same four knot faults are tried on a curve, on a surface's u direction and on its v
// direction, and each place must report its own message number.
TEST(Ffsconv, bspline_checks_report_their_own_numbers)
{
    // Cubic knot vectors of curves, then of the u and of the v direction of a surface.
    struct Case {
        const char* name;
        std::vector<double> knots;
        // Expected message numbers for the three places.
        int curve, surface_u, surface_v;
    } cases[] = {
        {"too few", {0, 0, 0, 0, 1, 1, 1}, 3, 19, 20},
        {"end repeated", {0, 0, 0, 0, 0, 1, 1, 1, 1}, 4, 21, 22},
        {"decreasing", {0, 0, 0, 0, 2, 1, 3, 3, 3, 3}, 5, 23, 25},
        {"interior repeated", {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, 6, 24, 26},
    };
    // A valid cubic vector with four control points, used for the direction that is not under
    // test.
    const std::vector<double> good = {0, 0, 0, 0, 1, 1, 1, 1};
    // Collects the numbers of the conversion module's messages in log order and ignores lines from
    // other modules.
    auto numbers = [](LOG::TESTING::Log_capture& log) {
        std::vector<int> out;
        for (const auto& line : log.snapshot())
            if (line.module == SYSTEM::M_CONV)
                out.push_back(line.number);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Points are knots minus degree minus 1, so the count fits the knots and only the knots
        // are at fault. The condition keeps the unsigned subtraction from wrapping around for very
        // short vectors.
        const uint32_t n = uint32_t(c.knots.size() > 4 ? c.knots.size() - 4 : 0);
        {
            Object_ffs in;
            in.edit_parameters() = c.knots;
            in.edit_curve_points().assign(n, SCENE::Vector2d(0, 0));
            SCENE::Curve curve;
            curve.basis = Basis(SCENE::BASIS_BSPLINE, false, 3);
            curve.param_count = uint32_t(c.knots.size());
            curve.ctl_count = n;
            in.edit_curves().push_back(curve);
            LOG::TESTING::Log_capture log(0xFFF);
            std::unique_ptr<Object_ffs> out(convert_to_bezier(in, "k"));
            // Comparing whole lists also fails when a second message follows the expected one.
            EXPECT_EQ(numbers(log), std::vector<int>{c.curve});
        }
        // Direction 0 puts the faulty knots into u, direction 1 into v.
        for (int dir = 0; dir < 2; ++dir) {
            Object_ffs in;
            const std::vector<double>& ku = dir == 0 ? c.knots : good;
            const std::vector<double>& kv = dir == 0 ? good : c.knots;
            in.edit_parameters() = ku;
            in.edit_parameters().insert(in.edit_parameters().end(), kv.begin(), kv.end());
            SCENE::Surface s;
            s.basis_u = s.basis_v = Basis(SCENE::BASIS_BSPLINE, false, 3);
            s.param_u = uint32_t(ku.size());
            s.param_v = uint32_t(kv.size());
            // Matches both knot vectors, so that the point count is not what gets reported. For
            // the seven knots of the first case it is (7 - 4) * (8 - 4) = 12.
            s.ctl_count = uint32_t((ku.size() - 4) * (kv.size() - 4));
            for (uint32_t k = 0; k < s.ctl_count; ++k)
                in.add_vector(SCENE::make_vector3(0, 0, 0));
            in.edit_surfaces().push_back(s);
            LOG::TESTING::Log_capture log(0xFFF);
            std::unique_ptr<Object_ffs> out(convert_to_bezier(in, "k"));
            EXPECT_EQ(numbers(log), std::vector<int>{dir == 0 ? c.surface_u : c.surface_v}) << dir;
        }
    }
}

// A surface is not kept without its trimming curve. When the curve fails, the surface goes as
// well, and the remaining references are renumbered.
TEST(Ffsconv, a_bad_trimming_curve_drops_its_surface)
{
    std::unique_ptr<Object_ffs> in(bezier_patch_object(2, false));
    // Curve 0 trims surface 0 and is broken; curve 1 trims surface 1.
    for (int i = 0; i < 2; ++i) {
        SCENE::Curve c;
        // Degree 0 is what breaks curve 0.
        c.basis = Basis(SCENE::BASIS_BEZIER, false, i == 0 ? 0 : 1);
        // The curve values share the array with the surface values. The two patches take 8
        // entries, so the curves start at 8 and 10.
        c.param_index = uint32_t(in->get_parameters().size());
        c.param_count = 2;
        c.ctl_index = uint32_t(in->get_curve_points().size());
        c.ctl_count = 2;
        in->edit_parameters().push_back(0);
        in->edit_parameters().push_back(1);
        in->edit_curve_points().push_back(SCENE::Vector2d(0, 0));
        in->edit_curve_points().push_back(SCENE::Vector2d(1, 1));
        in->edit_curves().push_back(c);
        in->edit_surfaces()[i].first_curve = uint32_t(i);
        in->edit_surfaces()[i].curve_count = 1;
    }
    LOG::TESTING::Log_capture log(0xFFF);
    std::unique_ptr<Object_ffs> out(convert_to_bezier(*in, "trimmed"));
    EXPECT_NE(log.all_text().find("Illegal degree 0 in curve 0"), std::string::npos);
    ASSERT_EQ(out->get_curves().size(), 1u);
    ASSERT_EQ(out->get_surfaces().size(), 1u);
    // Curve 1 has moved to index 0 in the output, and the surface must refer to the new index.
    EXPECT_EQ(out->get_surfaces()[0].first_curve, 0u);
    // Height 1 shows that the survivor is the former surface 1.
    EXPECT_FLOAT_EQ(out->get_vectors()[out->get_surfaces()[0].ctl_index].z, 1.0f);
}

} // namespace
} // namespace FFSCONV
} // namespace QV
