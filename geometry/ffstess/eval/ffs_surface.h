// A light handle on one surface of a free-form object in Bezier form: copies of single
// patches and their halving, for refinement that works patch by patch.
#ifndef GEOMETRY_FFSTESS_EVAL_FFS_SURFACE_H
#define GEOMETRY_FFSTESS_EVAL_FFS_SURFACE_H

#include "scene/element/scene_object_ffs.h"

#include <vector>

namespace QV {
namespace FFS {

typedef qv::math::Vector<float, 3> Vector3f;

class Ffs_surface {
public:
    Ffs_surface() {}
    Ffs_surface(const SCENE::Object_ffs* object, uint32_t index)
        : m_object(object), m_index(index), m_surface(&object->get_surfaces()[index])
    {
    }
    Ffs_surface(const SCENE::Object_ffs* object, const SCENE::Surface* surface)
        : m_object(object), m_surface(surface)
    {
    }

    bool is_rational() const { return m_surface->basis_u.rational || m_surface->basis_v.rational; }
    // (du + 1) x (dv + 1) control points of patch (su, sv), row by row with u fastest (as
    // stored: homogeneous when rational), and their weights when rational; the arrays are
    // sized by the caller and the weights untouched otherwise.
    void make_patch(Vector3f* points, float* weights, uint32_t su, uint32_t sv) const;
    // Halves a patch at local u (v) = 0.5: first the lower half, second the upper.
    void split_U(const Vector3f* in, const float* in_w, Vector3f* first, float* first_w,
                 Vector3f* second, float* second_w) const;
    void split_V(const Vector3f* in, const float* in_w, Vector3f* first, float* first_w,
                 Vector3f* second, float* second_w) const;

    const SCENE::Object_ffs* m_object = nullptr;
    uint32_t m_index = 0;
    const SCENE::Surface* m_surface = nullptr;
};

} // namespace FFS
} // namespace QV

#endif
