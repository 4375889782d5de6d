// The view window of a camera at unit distance in front of it, and overlap tests of projected
// triangles, quads and segments with that window.
//
// Camera space has the camera at the origin looking along -z; a point (x, y, z) projects to
// (x / -z, y / -z). A polygon of n corners (3 or 4) is passed as n edges: edge i runs from
// corner i (first) to corner i + 1 (second). Bit i of a clip mask marks corner i as lying
// behind the near plane.
#ifndef GEOMETRY_GAPLIB_GAPLIB_VIEW_H
#define GEOMETRY_GAPLIB_GAPLIB_VIEW_H

#include "db/core/access.h"
#include "scene/element/camera.h"

#include "qv/math.h"

#include <algorithm>
#include <utility>

namespace QV {
namespace GAPLIB {

typedef qv::math::Vector<float, 3> Vector3f;
typedef std::pair<Vector3f, Vector3f> Edge3f;

enum Orientation { CLOCKWISE = -1, COLLINEAR = 0, COUNTER_CLOCKWISE = 1 };

struct Edge2 {
    // Whether p lies strictly between the ends, by x unless the edge is vertical; the point
    // is known to lie on the edge's line.
    template <typename T>
    static bool intersect_with_point(T x0, T y0, T x1, T y1, T px, T py)
    {
        if (x0 != x1)
            return (x0 < px && px < x1) || (x1 < px && px < x0);
        return (y0 < py && py < y1) || (y1 < py && py < y0);
    }
    template <typename T>
    static bool intersect_with_point(const qv::math::Vector<T, 2>& a, const qv::math::Vector<T, 2>& b,
                                     const qv::math::Vector<T, 2>& p)
    {
        return intersect_with_point(a.x, a.y, b.x, b.y, p.x, p.y);
    }
    // Whether the segments a-b and c-d cross, or one touches the other's open interior; ends
    // that meet do not count.
    template <typename T>
    static bool intersect_with_edge(const qv::math::Vector<T, 2>& a, const qv::math::Vector<T, 2>& b,
                                    const qv::math::Vector<T, 2>& c, const qv::math::Vector<T, 2>& d);
};

struct Triangle2 {
    // Inside or on an edge between its ends; corners themselves are outside.
    template <typename T>
    static bool intersect_with_point(T x0, T y0, T x1, T y1, T x2, T y2, T px, T py);
    // The side of c from the line a -> b; collinear when the sine of the angle is below 1e-8.
    static Orientation get_epsilon_safe_orientation(const qv::math::Vector<float, 2>& a,
                                                    const qv::math::Vector<float, 2>& b,
                                                    const qv::math::Vector<float, 2>& c);
    static Orientation get_epsilon_safe_orientation(const qv::math::Vector<double, 2>& a,
                                                    const qv::math::Vector<double, 2>& b,
                                                    const qv::math::Vector<double, 2>& c);
};

template <typename T>
bool Edge2::intersect_with_edge(const qv::math::Vector<T, 2>& a, const qv::math::Vector<T, 2>& b,
                                const qv::math::Vector<T, 2>& c, const qv::math::Vector<T, 2>& d)
{
    if (std::min(c.x, d.x) > std::max(a.x, b.x) || std::min(a.x, b.x) > std::max(c.x, d.x) ||
        std::min(c.y, d.y) > std::max(a.y, b.y) || std::min(a.y, b.y) > std::max(c.y, d.y))
        return false;
    const Orientation o1 = Triangle2::get_epsilon_safe_orientation(a, c, b);
    const Orientation o2 = Triangle2::get_epsilon_safe_orientation(a, d, b);
    const Orientation o3 = Triangle2::get_epsilon_safe_orientation(c, a, d);
    const Orientation o4 = Triangle2::get_epsilon_safe_orientation(c, b, d);
    if (o1 == COLLINEAR)
        return intersect_with_point(a, b, c);
    if (o2 == COLLINEAR)
        return intersect_with_point(a, b, d);
    if (o3 == COLLINEAR)
        return intersect_with_point(c, d, a);
    if (o4 == COLLINEAR)
        return intersect_with_point(c, d, b);
    return o1 != o2 && o3 != o4;
}

struct Quad2 {
    template <typename T>
    static bool intersect_with_point(T x0, T y0, T x1, T y1, T x2, T y2, T x3, T y3, T px,
                                     T py);
};

class View {
public:
    explicit View(const DB::Access<CAMERA::Camera>& camera);
    // No camera yet and no window.
    explicit View(DB::Transaction* transaction);
    View(const View& other);
    View& operator=(const View& other);

    // Whether the projected segment crosses the window border (touching does not count).
    bool does_intersect_border(const Edge3f& segment) const;
    bool is_one_point_in_view(const Edge3f* edges, bool both_ends, unsigned n) const;
    // Whether the projected polygon overlaps the window; clipped: z_clip_to_view split a
    // corner, so that the end of an edge and the start of the next can differ.
    bool is_in_view(const Edge3f* edges, unsigned short clip_mask, bool clipped,
                    unsigned n) const;
    // Moves the corners of clip_mask onto the near plane (camera space, before projection);
    // true when a corner was split in two.
    bool z_clip_to_view(Edge3f* edges, unsigned short clip_mask, unsigned n) const;
    double get_midpoint_parameter_on_camera_space_edge(const Vector3f& a,
                                                       const Vector3f& b) const;
    // Sets the window of the given camera; the camera access is not changed.
    void init_frustum(const CAMERA::Camera& camera);

    DB::Access<CAMERA::Camera> m_camera;
    // { x low, x high }, { y low, y high }.
    float m_frustum[2][2];
};

} // namespace GAPLIB
} // namespace QV

#endif
