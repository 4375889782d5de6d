// Clamped B-spline curves converted to Bezier form evaluate as GSL's B-spline basis does.
#include "geometry/ffsconv/ffsconv.h"

#include <gsl/gsl_bspline.h>
#include <gsl/gsl_vector.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace QV {
namespace FFSCONV {
namespace {

// Two components suffice, as the curves carry no weights. The points are passed by value and
// overwritten in place, and there must be at least one.
std::array<double, 2> casteljau(std::vector<std::array<double, 2>> p, double t)
{
    for (size_t n = p.size(); n > 1; --n)
        for (size_t i = 0; i + 1 < n; ++i)
            for (int c = 0; c < 2; ++c)
                p[i][c] = (1 - t) * p[i][c] + t * p[i + 1][c];
    return p[0];
}

// GSL supplies both the knot vector and the reference values, so the converter is measured against
// independent code in double precision.
TEST(Ffsconv_gsl, clamped_curves_match_gsl_bspline_to_1e_12)
{
    std::mt19937 random(37152);
    std::uniform_real_distribution<double> coordinate(-2, 2);
    for (int round = 0; round < 30; ++round) {
        // GSL counts by order, which is degree + 1.
        const size_t order = 2 + random() % 4; // degree 1 to 4
        const size_t nbreak = 2 + random() % 6;
        std::vector<double> breaks(nbreak);
        double t = -1.0 + 0.1 * double(random() % 5);
        // Steps of 0.2 to 0.8 keep the breakpoints strictly increasing.
        for (double& b : breaks) {
            b = t;
            t += 0.2 + 0.1 * double(random() % 7);
        }
        gsl_bspline_workspace* work = gsl_bspline_alloc(order, nbreak);
        gsl_vector_view breakpoints = gsl_vector_view_array(breaks.data(), nbreak);
        // Repeats the first and last breakpoint order times, which clamps the curve at both ends.
        gsl_bspline_knots(&breakpoints.vector, work);
        // This is nbreak + order - 2. For order 4 and three breakpoints there are 5 coefficients
        // and 5 + 4 = 9 knots.
        const size_t n = gsl_bspline_ncoeffs(work);
        const uint32_t degree = uint32_t(order - 1);

        SCENE::Object_ffs in;
        // Copies GSL's own knots, so both sides work on identical values.
        for (size_t i = 0; i < work->knots->size; ++i)
            in.edit_parameters().push_back(gsl_vector_get(work->knots, i));
        for (size_t i = 0; i < n; ++i)
            in.edit_curve_points().push_back(
                SCENE::Vector2d(coordinate(random), coordinate(random)));
        SCENE::Curve c;
        c.basis = SCENE::Basis(SCENE::BASIS_BSPLINE, false, degree);
        c.min = breaks.front();
        c.max = breaks.back();
        c.param_count = uint32_t(in.get_parameters().size());
        c.ctl_count = uint32_t(n);
        in.edit_curves().push_back(c);

        std::unique_ptr<SCENE::Object_ffs> out(convert_to_bezier(in, "gsl"));
        ASSERT_EQ(out->get_curves().size(), 1u);
        const SCENE::Curve& bez = out->get_curves()[0];
        ASSERT_EQ(bez.param_count, nbreak) << "the breakpoints are the Bezier values";
        // One segment between each two breakpoints, with shared end points.
        ASSERT_EQ(bez.ctl_count, (nbreak - 1) * degree + 1);

        gsl_vector* basis = gsl_vector_alloc(n);
        for (size_t seg = 0; seg + 1 < nbreak; ++seg) {
            const double t0 = out->get_parameters()[bez.param_index + seg];
            const double t1 = out->get_parameters()[bez.param_index + seg + 1];
            // The converter must hand the breakpoints through in order, since the sample positions
            // below are computed from them.
            EXPECT_DOUBLE_EQ(t0, breaks[seg]);
            std::vector<std::array<double, 2>> points;
            for (uint32_t k = 0; k <= degree; ++k) {
                // Segments start degree points apart, because the last point of one is the first
                // of the next.
                const SCENE::Vector2d& p = out->get_curve_points()[bez.ctl_index + seg * degree + k];
                points.push_back({p.x, p.y});
            }
            for (int s = 0; s <= 10; ++s) {
                const double f = s / 10.0;
                const double x = t0 + f * (t1 - t0);
                // Fills in the values of all n basis functions at x, most of which can be zero
                // there.
                gsl_bspline_eval(x, basis, work);
                double ref[2] = {0, 0};
                // The reference point is the sum of the original control points, each times its
                // basis value.
                for (size_t i = 0; i < n; ++i) {
                    ref[0] += gsl_vector_get(basis, i) * in.get_curve_points()[i].x;
                    ref[1] += gsl_vector_get(basis, i) * in.get_curve_points()[i].y;
                }
                const auto ours = casteljau(points, f);
                // Such a tight bound is possible because the input, the conversion and the
                // reference stay in double precision.
                EXPECT_NEAR(ours[0], ref[0], 1e-12) << "round " << round << " x " << x;
                EXPECT_NEAR(ours[1], ref[1], 1e-12) << "round " << round << " x " << x;
            }
        }
        // The sizes of both depend on this round's order and breakpoint count, so they are
        // allocated and freed once per round.
        gsl_vector_free(basis);
        gsl_bspline_free(work);
    }
}

} // namespace
} // namespace FFSCONV
} // namespace QV
