// Rays as the ray tracers pass them around: a ray, a ray with its derivatives along the raster
// x and y directions, the per-ray values that box tests share, the slab tests, the plane
// intersection that also gives the hit's parametric coordinates with their screen derivatives,
// the footprint of a ray, and new differential directions about a normal.
//
//   Ray_info info;
//   info.set(ray);
//   double t_near = 0.0, t_far = 1e30;
//   if (intersects(ray, box, &t_near, &t_far, info))
//       descend(t_near, t_far);
#ifndef SCENE_RENDER_RDIFF_H
#define SCENE_RENDER_RDIFF_H

#include <qv/math.h>

#include <cmath>
#include <cstdint>

namespace QV {
namespace RDIFF {

typedef qv::math::Vector<float, 3> Vector3f;
typedef qv::math::Bbox<float, 3> Bbox3f;

// The points origin + t x direction; direction need not have unit length.
struct Ray_struct {
    Vector3f origin;
    Vector3f direction;
};
typedef Ray_struct Ray;

// Du/dx, du/dy, u, then dv/dx, dv/dy, v: the parametric coordinates of a plane hit along the
// plane's two spanning vectors, with their derivatives along the raster directions.
struct Ray_footprint_basis {
    double du_dx = 0.0;
    double du_dy = 0.0;
    double u = 0.0;
    double dv_dx = 0.0;
    double dv_dy = 0.0;
    double v = 0.0;
};

// A ray followed by its derivatives: dx holds dO/dx and dD/dx, dy holds dO/dy and dD/dy. All
// zero derivatives make a plain ray. The eighteen floats are laid out in this order.
struct Ray_diff : Ray_struct {
    Ray_struct dx;
    Ray_struct dy;

    // The hit of the ray with the plane through p spanned by e1 and e2: the distance t, its
    // raster derivatives, and the coordinates (u, v) of the hit in p + u e1 + v e2 with their
    // derivatives. A ray parallel to the plane gives an infinite or undefined t; spanning
    // vectors that do not span a plane give an all-zero basis.
    void intersect(const Vector3f& p, const Vector3f& e1, const Vector3f& e2, float* t,
                   float* dt_dx, float* dt_dy, Ray_footprint_basis* basis) const;

    // The smallest squared distance, at t0 and t1, between the ray and its neighbours moved
    // sx along x and sy along y.
    float sq_size(float sx, float sy, float t0, float t1) const;
    // The same for the neighbour rays one raster step away, whose directions are normalised.
    float sq_size(float t0, float t1) const;

    // Replace the direction with the sample (u, v) of the hemisphere about the unit normal n,
    // uniform in solid angle or cosine weighted, and the direction derivatives with the
    // differences towards the samples (u + du, v) and (u, v + dv). The origin and its
    // derivatives stay; the two vectors after n are not read.
    void hemi_uniform_dir(const Vector3f& n, const Vector3f& unused_a, const Vector3f& unused_b,
                          float u, float v, float du, float dv);
    void hemi_cosine_dir(const Vector3f& n, const Vector3f& unused_a, const Vector3f& unused_b,
                         float u, float v, float du, float dv);
};

// Filled by the ray's user before a traversal. Along axis k a box is entered at its bound
// 1 - dir_sign[k] (0 the minimum, 1 the maximum) and left at its bound dir_sign[k]. A zero
// direction component gives an infinite reciprocal of that zero's sign, and dir_sign agrees.
struct Ray_info {
    Vector3f inv_direction;
    std::uint32_t dir_sign[3];

    void set(const Ray_struct& ray)
    {
        for (std::size_t a = 0; a < 3; ++a) {
            inv_direction[a] = 1.0f / ray.direction[a];
            dir_sign[a] = std::signbit(ray.direction[a]) ? 0u : 1u;
        }
    }
};

namespace DETAIL {

inline const Vector3f& bound(const Bbox3f& box, std::uint32_t index)
{
    return index ? box.max : box.min;
}

// The distance to a box plane: the difference in single precision, the product in double.
inline double plane_distance(float plane, float origin, float inverse)
{
    return double(plane - origin) * double(inverse);
}

struct Slabs {
    double near_x, near_y, near_z, far_x, far_y, far_z;
};

inline Slabs slabs(const Ray_struct& ray, const Bbox3f& box, const Ray_info& info)
{
    Slabs s;
    s.near_x = plane_distance(bound(box, 1 - info.dir_sign[0]).x, ray.origin.x, info.inv_direction.x);
    s.far_x = plane_distance(bound(box, info.dir_sign[0]).x, ray.origin.x, info.inv_direction.x);
    s.near_y = plane_distance(bound(box, 1 - info.dir_sign[1]).y, ray.origin.y, info.inv_direction.y);
    s.far_y = plane_distance(bound(box, info.dir_sign[1]).y, ray.origin.y, info.inv_direction.y);
    s.near_z = plane_distance(bound(box, 1 - info.dir_sign[2]).z, ray.origin.z, info.inv_direction.z);
    s.far_z = plane_distance(bound(box, info.dir_sign[2]).z, ray.origin.z, info.inv_direction.z);
    return s;
}

// The three early outs shared by both tests; true when the slabs overlap.
inline bool slabs_overlap(const Slabs& s)
{
    if (s.near_x > s.far_y || s.near_y > s.far_x)
        return false;
    const double far = s.far_y < s.far_x ? s.far_y : s.far_x;
    if (s.near_z > far)
        return false;
    const double near = s.near_y > s.near_x ? s.near_y : s.near_x;
    return !(near > s.far_z);
}

} // namespace DETAIL

// Whether the ray meets the box at a distance of at least 0 (a ray starting inside does).
inline bool intersects(const Ray_struct& ray, const Bbox3f& box, const Ray_info& info)
{
    const DETAIL::Slabs s = DETAIL::slabs(ray, box, info);
    if (!DETAIL::slabs_overlap(s))
        return false;
    const double far = s.far_y < s.far_x ? s.far_y : s.far_x;
    return (s.far_z < far ? s.far_z : far) >= 0.0;
}

// The same within [*t_near, *t_far], which are narrowed to the box's entry and exit. Once the
// slabs overlap the bounds are narrowed whatever the answer, so a miss beyond *t_far still
// lowers it.
inline bool intersects(const Ray_struct& ray, const Bbox3f& box, double* t_near, double* t_far,
                       const Ray_info& info)
{
    const DETAIL::Slabs s = DETAIL::slabs(ray, box, info);
    if (!DETAIL::slabs_overlap(s))
        return false;
    double enter = s.near_z;
    if (s.near_y > enter)
        enter = s.near_y;
    if (s.near_x > enter)
        enter = s.near_x;
    double leave = s.far_z;
    if (s.far_x < leave)
        leave = s.far_x;
    if (s.far_y < leave)
        leave = s.far_y;
    if (enter > *t_near)
        *t_near = enter;
    if (leave < *t_far)
        *t_far = leave;
    else
        leave = *t_far;
    return leave >= 0.0 && leave >= *t_near;
}

} // namespace RDIFF
} // namespace QV

#endif
