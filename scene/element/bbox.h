// Axis-aligned boxes of float 3-vectors, as geometric objects and sub-assemblies bound
// their contents. An empty box has the largest float as minimum and its negation as maximum,
// so that growing it by a first point yields that point.
#ifndef SCENE_ELEMENT_BBOX_H
#define SCENE_ELEMENT_BBOX_H

#include "qv/math.h"

#include <algorithm>
#include <cfloat>

namespace QV {
namespace SCENE {

typedef qv::math::Vector<float, 3> Vector3;

inline Vector3 make_vector3(float x, float y, float z)
{
    Vector3 v;
    v[0] = x;
    v[1] = y;
    v[2] = z;
    return v;
}

struct Bbox {
    Vector3 min;
    Vector3 max;

    static Bbox empty()
    {
        Bbox box;
        box.min = make_vector3(FLT_MAX, FLT_MAX, FLT_MAX);
        box.max = make_vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        return box;
    }
    // All six values 0.
    static Bbox zero() { return Bbox(); }
    void add(const Vector3& point)
    {
        for (size_t i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], point[i]);
            max[i] = std::max(max[i], point[i]);
        }
    }
    bool is_empty() const { return min[0] > max[0] || min[1] > max[1] || min[2] > max[2]; }
};

} // namespace SCENE
} // namespace QV

#endif
