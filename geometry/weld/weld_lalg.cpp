/*
 * Factors a 2 x 2 matrix in place into a unit lower and an upper triangle, then solves systems
 * from those factors. The constructor sets the valid flag only after both pivots pass the size
 * test, so a caller checks is_valid before apply, which divides by both pivots untested.
 */
#include "geometry/weld/weld_lalg.h"

#include <cmath>
#include <utility>

namespace QV {
namespace LALG {

void Operator::apply(const Static_vector2& x, Static_vector2& y) const
{
    m_in_apply = true;
    y = Static_vector2{{0, 0}};
    apply_add(x, y);
    m_in_apply = false;
}

void Operator::apply_add(const Static_vector2& x, Static_vector2& y) const
{
    m_in_apply_add = true;
    Static_vector2 t{{0, 0}};
    apply(x, t);
    y[0] += t[0];
    y[1] += t[1];
    m_in_apply_add = false;
}

LU_decomposition::LU_decomposition(const Static_square_matrix2& h) : m_lu(h)
{
    const double tiny = 1e-16;
    double s0 = std::fabs(m_lu[0][0]) + std::fabs(m_lu[0][1]);
    double s1 = std::fabs(m_lu[1][0]);
    const bool swap = std::fabs(m_lu[1][0]) > (std::fabs(m_lu[0][0]) / s0) * s1;
    const double pivot = swap ? std::fabs(m_lu[1][0]) : std::fabs(m_lu[0][0]);
    // Also refuses a pivot that is not a number.
    if (!(pivot > tiny))
        return;
    if (swap) {
        std::swap(m_lu[0], m_lu[1]);
        std::swap(s0, s1);
        std::swap(m_permutation[0], m_permutation[1]);
    }
    const double l = m_lu[1][0] / m_lu[0][0];
    // The multiplier takes the place of the entry it eliminates; the unit diagonal is not stored.
    m_lu[1][0] = l;
    m_lu[1][1] -= l * m_lu[0][1];
    if (!(std::fabs(m_lu[1][1]) > tiny))
        return;
    m_valid = true;
}

void LU_decomposition::apply(const Static_vector2& b, Static_vector2& x) const
{
    // Both entries of b are read before x is written, so the two may be the same vector.
    const double y0 = b[m_permutation[0]];
    const double y1 = b[m_permutation[1]] - m_lu[1][0] * y0;
    x[1] = y1 / m_lu[1][1];
    x[0] = (y0 - m_lu[0][1] * x[1]) / m_lu[0][0];
}

} // namespace LALG
} // namespace QV
