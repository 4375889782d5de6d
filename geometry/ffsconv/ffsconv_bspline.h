// B-spline to Bezier conversion by knot insertion, on control points of any dimension.
#ifndef GEOMETRY_FFSCONV_FFSCONV_BSPLINE_H
#define GEOMETRY_FFSCONV_FFSCONV_BSPLINE_H

#include <array>
#include <cstdint>
#include <vector>

namespace QV {
namespace FFSCONV {

// Homogeneous control point: up to three coordinates and a weight.
typedef std::array<double, 4> Point4;

// In the order they are looked for: too few values, an end value more than p + 1 times,
// a decrease, an interior value more than p times, a domain of zero length.
enum class Knot_problem { NONE, TOO_FEW, END_REPEATED, DECREASING, REPEATED, EMPTY_DOMAIN };

// The most control points one converted direction may have.
const uint64_t MAX_BEZIER_POINTS = uint64_t(1) << 24;

// Checks a knot vector of a curve of degree p: at least 2p + 2 values, never decreasing, no
// value more than p + 1 times (p inside the domain), a domain [t_p, t_{m-p}] of non-zero length.
Knot_problem check_knots(const double* knots, uint32_t count, uint32_t p);

// Inserts knots until every knot of the domain has multiplicity p, then returns in breaks
// the distinct domain knots and in out the n * p + 1 Bezier points of the n segments. points
// holds count - p - 1 entries. False when the result would be too large.
bool bspline_to_bezier(uint32_t p, std::vector<double> knots, std::vector<Point4> points,
                       std::vector<double>* breaks, std::vector<Point4>* out);

} // namespace FFSCONV
} // namespace QV

#endif
