// The product and the general inverse of 4 x 4 matrices (row vectors: A * B applies A first),
// through which the preview derives combined and inverse transforms.
#ifndef PREVIEW_RENDERER_MATRIX_OPS_H
#define PREVIEW_RENDERER_MATRIX_OPS_H

#include "qv/math.h"

namespace QV {
namespace VRENDER {

template <typename T>
using Matrix4 = qv::math::Matrix<T, 4, 4>;

template <typename T>
Matrix4<T> multiply(const Matrix4<T>& a, const Matrix4<T>& b)
{
    return a * b;
}

using qv::math::Matrix_inverter;

} // namespace VRENDER
} // namespace QV

#endif
