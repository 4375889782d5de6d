// The product and the general inverse of 4 x 4 matrices (row vectors: A * B applies A first),
// through which the preview derives combined and inverse transforms.
#ifndef PREVIEW_RENDERER_MATRIX_OPS_H
#define PREVIEW_RENDERER_MATRIX_OPS_H

#include "qv/math.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace QV {
namespace VRENDER {

template <typename T>
using Matrix4 = qv::math::Matrix<T, 4, 4>;

template <typename T>
Matrix4<T> multiply(const Matrix4<T>& a, const Matrix4<T>& b)
{
    Matrix4<T> c;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
            T sum = T(0);
            for (int i = 0; i < 4; ++i)
                sum += a(r, i) * b(i, k);
            c(r, k) = sum;
        }
    return c;
}

template <typename T>
class Matrix_inverter {
public:
    // Crout decomposition in place with implicit row scaling and partial pivoting; false for
    // a singular matrix.
    static bool lu_decomposition(Matrix4<T>& m, int rows[4])
    {
        T scale[4];
        for (int i = 0; i < 4; ++i) {
            T largest = T(0);
            for (int j = 0; j < 4; ++j)
                largest = std::max(largest, T(std::fabs(m(i, j))));
            if (largest == T(0))
                return false;
            scale[i] = T(1) / largest;
        }
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < j; ++i) {
                T sum = m(i, j);
                for (int k = 0; k < i; ++k)
                    sum -= m(i, k) * m(k, j);
                m(i, j) = sum;
            }
            T best = T(0);
            int pivot = j;
            for (int i = j; i < 4; ++i) {
                T sum = m(i, j);
                for (int k = 0; k < j; ++k)
                    sum -= m(i, k) * m(k, j);
                m(i, j) = sum;
                const T score = scale[i] * T(std::fabs(sum));
                if (score >= best) {
                    best = score;
                    pivot = i;
                }
            }
            if (pivot != j) {
                for (int k = 0; k < 4; ++k)
                    std::swap(m(pivot, k), m(j, k));
                std::swap(scale[pivot], scale[j]);
            }
            rows[j] = pivot;
            if (m(j, j) == T(0))
                return false;
            for (int i = j + 1; i < 4; ++i)
                m(i, j) /= m(j, j);
        }
        return true;
    }

    // False, the matrix unchanged, when it is singular.
    static bool invert(Matrix4<T>& m)
    {
        Matrix4<T> lu = m;
        int rows[4];
        if (!lu_decomposition(lu, rows))
            return false;
        Matrix4<T> result;
        for (int c = 0; c < 4; ++c) {
            T b[4] = {T(0), T(0), T(0), T(0)};
            b[c] = T(1);
            int first = -1;
            for (int i = 0; i < 4; ++i) {
                const int p = rows[i];
                T sum = b[p];
                b[p] = b[i];
                if (first >= 0)
                    for (int k = first; k < i; ++k)
                        sum -= lu(i, k) * b[k];
                else if (sum != T(0))
                    first = i;
                b[i] = sum;
            }
            for (int i = 3; i >= 0; --i) {
                T sum = b[i];
                for (int k = i + 1; k < 4; ++k)
                    sum -= lu(i, k) * b[k];
                b[i] = sum / lu(i, i);
            }
            for (int r = 0; r < 4; ++r)
                result(r, c) = b[r];
        }
        m = result;
        return true;
    }
};

} // namespace VRENDER
} // namespace QV

#endif
