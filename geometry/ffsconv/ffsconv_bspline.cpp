/*
 * Validates knot vectors and splits a B-spline into Bezier segments. check_knots has to accept a
 * vector before bspline_to_bezier sees it, since the latter indexes and searches the knots without
 * checks of its own. The conversion repeats insert_knot, which grows knots and points together by
 * one, until the domain knots have the multiplicity needed, and then reads the segments straight
 * from the control points.
 */
#include "geometry/ffsconv/ffsconv_bspline.h"

#include <algorithm>

namespace QV {
namespace FFSCONV {

Knot_problem check_knots(const double* knots, uint32_t count, uint32_t p)
{
    if (uint64_t(count) < 2 * uint64_t(p) + 2)
        return Knot_problem::TOO_FEW;
    // The count test above makes these indices valid. The comparisons are negated so that a NaN
    // fails them too.
    if (!(knots[0] < knots[p + 1]) || !(knots[count - p - 2] < knots[count - 1]))
        return Knot_problem::END_REPEATED;
    uint32_t run = 1;
    for (uint32_t i = 1; i < count; ++i) {
        if (!(knots[i] >= knots[i - 1]))
            return Knot_problem::DECREASING;
        run = knots[i] == knots[i - 1] ? run + 1 : 1;
        // Beyond p + 1 equal knots a basis function has no support left.
        if (run > p + 1)
            return Knot_problem::REPEATED;
    }
    // For p = 1 the knots 0 1 1 2 pass the tests above, yet the domain runs from knots[1] = 1 to
    // knots[2] = 1.
    if (!(knots[count - 1 - p] > knots[p]))
        return Knot_problem::EMPTY_DOMAIN;
    // Inside the domain p + 1 equal knots would break the curve, which segments that share
    // their end points cannot hold.
    run = 1;
    for (uint32_t i = 1; i < count; ++i) {
        run = knots[i] == knots[i - 1] ? run + 1 : 1;
        if (run > p && knots[i] > knots[p] && knots[i] < knots[count - 1 - p])
            return Knot_problem::REPEATED;
    }
    return Knot_problem::NONE;
}

namespace {

// Boehm insertion of u into span k (knots[k] <= u <= knots[k + 1]).
void insert_knot(uint32_t p, uint32_t k, double u, std::vector<double>* knots,
                 std::vector<Point4>* points)
{
    std::vector<Point4>& P = *points;
    const std::vector<double>& t = *knots;
    std::vector<Point4> Q(P.size() + 1);
    for (uint32_t i = 0; i + p <= k; ++i)
        Q[i] = P[i];
    for (uint32_t i = k + 1; i < Q.size(); ++i)
        Q[i] = P[i - 1];
    // The p points between the kept and the shifted ones are blended. For p = 2, knots 0 0 0 1 2 2
    // 2 and u = 1, k is 3: point 2 gets alpha (1 - 0) / 2 = 0.5, and point 3 gets alpha 0, which
    // copies the old point 2.
    for (uint32_t i = k + 1 - p; i <= k; ++i) {
        const double span = t[i + p] - t[i];
        const double alpha = span > 0 ? (u - t[i]) / span : 0.0;
        for (int c = 0; c < 4; ++c)
            Q[i][c] = alpha * P[i][c] + (1.0 - alpha) * P[i - 1][c];
    }
    knots->insert(knots->begin() + k + 1, u);
    P.swap(Q);
}

} // namespace

bool bspline_to_bezier(uint32_t p, std::vector<double> knots, std::vector<Point4> points,
                       std::vector<double>* breaks, std::vector<Point4>* out)
{
    breaks->clear();
    out->clear();
    const size_t m = knots.size() - 1;
    const double a = knots[p];
    const double b = knots[m - p];
    std::vector<double> values;
    for (size_t i = p; i <= m - p; ++i)
        if (values.empty() || knots[i] > values.back())
            values.push_back(knots[i]);
    // Every insertion adds one point; the segments then hold p points each plus one.
    if (uint64_t(values.size()) * (p + 1) + points.size() > MAX_BEZIER_POINTS)
        return false;
    for (double u : values) {
        for (;;) {
            const size_t have = size_t(std::count(knots.begin(), knots.end(), u));
            if (have >= p)
                break;
            size_t k = 0;
            if (u < b) {
                k = size_t(std::upper_bound(knots.begin(), knots.end(), u) - knots.begin()) - 1;
            } else {
                // At the domain's end the span that ends in b is used; the one after it could make
                // insert_knot read beyond the last knot.
                k = size_t(std::lower_bound(knots.begin(), knots.end(), b) - knots.begin()) - 1;
            }
            insert_knot(p, uint32_t(k), u, &knots, &points);
        }
    }
    (void)a;
    *breaks = values;
    for (size_t j = 0; j + 1 < values.size(); ++j) {
        const size_t i =
            size_t(std::upper_bound(knots.begin(), knots.end(), values[j]) - knots.begin()) - 1;
        // Later segments skip their first point, which the previous one has written. For p = 2 and
        // knots 0 0 0 1 1 2 2 2 the segments are points 0 to 2 and 2 to 4, so 5 points come out.
        const size_t first = j == 0 ? 0 : 1;
        for (size_t c = first; c <= p; ++c)
            out->push_back(points[i - p + c]);
    }
    return true;
}

} // namespace FFSCONV
} // namespace QV
