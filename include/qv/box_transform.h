// The box of a transformed box, for renderers that need a bounding box in another space
// (near and far planes, screen-space passes, sorting and culling regions).
//
//   qv::math::Bbox<float, 3> in_camera = qv::math::transform_point(world_to_camera, box);
#ifndef QV_BOX_TRANSFORM_H
#define QV_BOX_TRANSFORM_H

#include "qv/math.h"

#include <limits>

namespace qv {
namespace math {

// The axis-aligned box of a box's eight corners after a transform of row vectors (translation
// in elements 12 to 14, w from the last column). Corners are found from the transformed minimum
// corner by adding each axis's extent times its matrix row; a corner whose w is neither 0 nor 1
// is divided by it. The empty box (minimum +FLT_MAX, maximum -FLT_MAX) comes back unchanged.
template <typename M, typename T>
inline Bbox<T, 3> transform_point(const Matrix<M, 4, 4>& m, const Bbox<T, 3>& box)
{
    const T big = std::numeric_limits<T>::max();
    if (box.min[0] == big && box.min[1] == big && box.min[2] == big && box.max[0] == -big &&
        box.max[1] == -big && box.max[2] == -big)
        return box;
    const M x = box.min[0], y = box.min[1], z = box.min[2];
    T base[4];
    for (std::size_t c = 0; c < 3; ++c)
        base[c] = T(x * m[c] + y * m[4 + c] + z * m[8 + c]) + T(m[12 + c]);
    base[3] = T(x * m[3] + y * m[7] + z * m[11] + m[15]);
    const T extent[3] = {box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]};
    Bbox<T, 3> out(Vector<T, 3>(big, big, big), Vector<T, 3>(-big, -big, -big));
    for (unsigned corner = 0; corner < 8; ++corner) {
        T p[4] = {base[0], base[1], base[2], base[3]};
        for (std::size_t axis = 0; axis < 3; ++axis)
            if (corner & (1u << axis))
                for (std::size_t c = 0; c < 4; ++c)
                    p[c] += extent[axis] * T(m[4 * axis + c]);
        if (p[3] != T(0) && p[3] != T(1)) {
            const T inv = T(1) / p[3];
            for (std::size_t c = 0; c < 3; ++c)
                p[c] *= inv;
        }
        out.insert(Vector<T, 3>(p[0], p[1], p[2]));
    }
    return out;
}

} // namespace math
} // namespace qv

#endif
