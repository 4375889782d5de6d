/*
 * Inverts 4x4 transforms and carries boxes through them, with points as row vectors. Both box
 * transforms share one loop over the eight corners and differ in whether the translation row and
 * the division by w apply. An empty box is returned or skipped before any arithmetic, and a failed
 * inversion leaves its argument unchanged because the result is copied back only at the end.
 */
#include "scene/traverse/traverse_math.h"

#include <cmath>
#include <utility>

namespace QV {
namespace TRAVERSE {

bool invert(Matrix4d* matrix)
{
    // The left half is reduced from the input to the identity; the same row operations turn the
    // right half from the identity into the inverse.
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = (*matrix)(i, j);
            a[i][j + 4] = i == j ? 1.0 : 0.0;
            if (!std::isfinite(a[i][j]))
                return false;
        }
    double scale = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            scale = std::fmax(scale, std::fabs(a[i][j]));
    if (scale == 0.0)
        return false;
    // A pivot this far below the largest entry leaves the result without precision.
    const double tiny = scale * 1e-14;
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        // Written as a negation so that a NaN pivot is refused too.
        if (!(std::fabs(a[pivot][c]) > tiny))
            return false;
        if (pivot != c)
            for (int j = 0; j < 8; ++j)
                std::swap(a[c][j], a[pivot][j]);
        const double inv = 1.0 / a[c][c];
        for (int j = 0; j < 8; ++j)
            a[c][j] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0)
                continue;
            const double f = a[r][c];
            for (int j = 0; j < 8; ++j)
                a[r][j] -= f * a[c][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            (*matrix)(i, j) = a[i][j + 4];
    return true;
}

namespace {

SCENE::Bbox transform_corners(const Matrix4d& m, const SCENE::Bbox& box, bool point)
{
    if (box.is_empty())
        return box;
    SCENE::Bbox out = SCENE::Bbox::empty();
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of corner pick max over min on x, y and z: corner 5 is max x, min y, max
        // z.
        const double p[3] = {corner & 1 ? box.max[0] : box.min[0],
                             corner & 2 ? box.max[1] : box.min[1],
                             corner & 4 ? box.max[2] : box.min[2]};
        double q[4];
        for (int j = 0; j < 4; ++j)
            q[j] = p[0] * m(0, j) + p[1] * m(1, j) + p[2] * m(2, j) + (point ? m(3, j) : 0.0);
        // A corner with w 0 has no finite quotient and keeps its undivided coordinates.
        if (point && q[3] != 1.0 && q[3] != 0.0)
            for (int j = 0; j < 3; ++j)
                q[j] /= q[3];
        out.add(SCENE::make_vector3(float(q[0]), float(q[1]), float(q[2])));
    }
    return out;
}

} // namespace

SCENE::Bbox transform_point(const Matrix4d& matrix, const SCENE::Bbox& box)
{
    return transform_corners(matrix, box, true);
}

SCENE::Bbox transform_vector(const Matrix4d& matrix, const SCENE::Bbox& box)
{
    return transform_corners(matrix, box, false);
}

void insert(SCENE::Bbox* box, const SCENE::Bbox& other)
{
    if (other.is_empty())
        return;
    for (int i = 0; i < 3; ++i) {
        box->min[i] = std::fmin(box->min[i], other.min[i]);
        box->max[i] = std::fmax(box->max[i], other.max[i]);
    }
}

} // namespace TRAVERSE
} // namespace QV
