/*
 * Decides whether a triangle meets a box, classifies points, spheres and boxes against six view
 * planes, and keeps the tags of a direct-mapped cache. The triangle test runs from cheap to
 * costly: outcodes of the three corners, a two-dimensional test for a triangle lying in a face
 * plane, edges against face planes, and last one box diagonal against the triangle. The frustum
 * tests read the planes stored by init() or set_plane(). The cache shares no state with either.
 */
#include "base/math/bbox.h"

#include <cmath>
#include <utility>

namespace QV {
namespace BBOX {

namespace {

struct V3 {
    float v[3];
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};

V3 to_v3(const Vector3f& p)
{
    return V3{{p.x, p.y, p.z}};
}

V3 sub(const V3& a, const V3& b)
{
    return V3{{a[0] - b[0], a[1] - b[1], a[2] - b[2]}};
}

V3 cross(const V3& a, const V3& b)
{
    return V3{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

float dot(const V3& a, const V3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Bit 2k: coordinate k at or above the box minimum; bit 2k + 1: at or below the maximum.
unsigned outcode(const V3& p, const V3& lo, const V3& hi)
{
    // For a box from 0 to 1 on each axis, the point (0.5, 0.5, 2) sets bits 0 to 4 and misses bit
    // 5, giving 31; a point inside or on the surface gives 63.
    unsigned code = 0;
    for (int k = 0; k < 3; ++k) {
        if (p[k] >= lo[k])
            code |= 1u << (2 * k);
        if (p[k] <= hi[k])
            code |= 1u << (2 * k + 1);
    }
    return code;
}

struct P2 {
    float x, y;
};

// True when every point lies strictly to the right of the directed edge from `start`.
bool is_poly_outside(const P2& start, const P2& end, const P2* points, int count)
{
    // A point on the edge's line makes the product 0 and so counts as not outside, which lets
    // shapes that merely touch still meet.
    const float ex = end.x - start.x;
    const float ey = end.y - start.y;
    for (int i = 0; i < count; ++i)
        if (!(ex * (points[i].y - start.y) - ey * (points[i].x - start.x) < 0))
            return false;
    return true;
}

bool intersect_face_2d(int axis, const V3& lo, const V3& hi, const V3 (&p)[3])
{
    const int u = (axis + 1) % 3;
    const int w = (axis + 2) % 3;
    const P2 rect[4] = {{lo[u], lo[w]}, {hi[u], lo[w]}, {hi[u], hi[w]}, {lo[u], hi[w]}};
    P2 tri[3] = {{p[0][u], p[0][w]}, {p[1][u], p[1][w]}, {p[2][u], p[2][w]}};
    const float area = (tri[1].x - tri[0].x) * (tri[2].y - tri[0].y) -
                       (tri[2].x - tri[0].x) * (tri[1].y - tri[0].y);
    // Both outlines must run counter-clockwise, because is_poly_outside takes the right side of an
    // edge as the outside. A clockwise triangle has a negative area here.
    if (area < 0)
        std::swap(tri[1], tri[2]);
    for (int k = 0; k < 4; ++k)
        if (is_poly_outside(rect[k], rect[(k + 1) % 4], tri, 3))
            return false;
    for (int k = 0; k < 3; ++k)
        if (is_poly_outside(tri[k], tri[(k + 1) % 3], rect, 4))
            return false;
    return true;
}

// Whether the edge from q along d crosses one of the box planes that its end points (codes
// ca and cb) lie on different sides of, at a point inside that face.
bool intersect_edge_bbox(const V3& q, const V3& d, unsigned ca, unsigned cb, const V3& lo,
                         const V3& hi)
{
    const unsigned differ = ca ^ cb;
    for (int bit = 0; bit < 6; ++bit) {
        if (!(differ & (1u << bit)))
            continue;
        const int axis = bit / 2;
        if (d[axis] == 0)
            continue;
        const float plane = (bit & 1) ? hi[axis] : lo[axis];
        // t needs no check against 0..1, since the end points lie on different sides of the plane.
        // With q = -1, d = 2 and the plane at 0, t is 1 * 0.5 = 0.5.
        const float t = (plane - q[axis]) * (1.0f / d[axis]);
        const int a = (axis + 1) % 3;
        const int b = (axis + 2) % 3;
        const float ya = q[a] + t * d[a];
        const float yb = q[b] + t * d[b];
        if (ya >= lo[a] && ya <= hi[a] && yb >= lo[b] && yb <= hi[b])
            return true;
    }
    return false;
}

} // namespace

bool intersects(const Bbox3f& box, const Vector3f& p0, const Vector3f& p1, const Vector3f& p2)
{
    const V3 lo = to_v3(box.min);
    const V3 hi = to_v3(box.max);
    const V3 p[3] = {to_v3(p0), to_v3(p1), to_v3(p2)};

    const unsigned c0 = outcode(p[0], lo, hi);
    const unsigned c1 = outcode(p[1], lo, hi);
    const unsigned c2 = outcode(p[2], lo, hi);
    if (c0 == 63 || c1 == 63 || c2 == 63)
        return true;
    // A bit missing from all three codes puts the whole triangle beyond that plane: x values 2, 3
    // and 4 against a maximum of 1 leave bit 1 clear.
    if ((c0 | c1 | c2) != 63)
        return false;

    for (int axis = 0; axis < 3; ++axis) {
        const float x = p[0][axis];
        if (p[1][axis] == x && p[2][axis] == x && (x == lo[axis] || x == hi[axis]))
            return intersect_face_2d(axis, lo, hi, p);
    }

    if (intersect_edge_bbox(p[0], sub(p[1], p[0]), c0, c1, lo, hi) ||
        intersect_edge_bbox(p[0], sub(p[2], p[0]), c0, c2, lo, hi) ||
        intersect_edge_bbox(p[1], sub(p[2], p[1]), c1, c2, lo, hi))
        return true;

    // The box diagonal that runs most nearly along the triangle's normal crosses the
    // triangle's plane whenever the plane cuts the box.
    const V3 e1 = sub(p[1], p[0]);
    const V3 e2 = sub(p[2], p[0]);
    const V3 n = cross(e1, e2);
    V3 s, e;
    for (int k = 0; k < 3; ++k) {
        // Choosing the corners by the signs of n makes the products of dir and n add up without
        // cancelling, so det is far from 0 for a proper triangle and box.
        s[k] = n[k] >= 0 ? lo[k] : hi[k];
        e[k] = n[k] >= 0 ? hi[k] : lo[k];
    }
    const V3 dir = sub(e, s);
    const V3 pv = cross(dir, e2);
    // From here u, v and t stay multiplied by |det|, so no division is needed and the limits are 0
    // and det instead of 0 and 1. A triangle without area gives 0; its edges have been tested
    // above.
    float det = dot(pv, e1);
    if (det == 0)
        return false;
    const float sign = det > 0 ? 1.0f : -1.0f;
    det = std::fabs(det);
    const V3 tv = sub(s, p[0]);
    const float u = sign * dot(tv, pv);
    if (u < 0 || u > det)
        return false;
    const V3 qv = cross(tv, e1);
    const float v = sign * dot(dir, qv);
    if (v < 0 || u + v > det)
        return false;
    const float t = sign * dot(e2, qv);
    return t >= 0 && t <= det;
}

void Frustum::init(const Matrix4d& m)
{
    // With row vectors, column j of m yields clip coordinate j, so each plane is w plus or minus
    // x, y or z. The identity gives (-1, 0, 0, 1) for RIGHT, that is 1 - x.
    for (int i = 0; i < 4; ++i) {
        m_planes[RIGHT][i] = m(i, 3) - m(i, 0);
        m_planes[LEFT][i] = m(i, 3) + m(i, 0);
        m_planes[BOTTOM][i] = m(i, 3) + m(i, 1);
        m_planes[TOP][i] = m(i, 3) - m(i, 1);
        m_planes[FAR][i] = m(i, 3) - m(i, 2);
        m_planes[NEAR][i] = m(i, 3) + m(i, 2);
    }
    for (int k = 0; k < 6; ++k)
        normalize_plane(k);
}

void Frustum::set_plane(int k, double a, double b, double c, double d)
{
    m_planes[k][0] = a;
    m_planes[k][1] = b;
    m_planes[k][2] = c;
    m_planes[k][3] = d;
}

void Frustum::normalize_plane(int k)
{
    double* p = m_planes[k];
    const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // The constant term is divided too, so the plane stays in place: (0, 0, 2, 6) becomes (0, 0,
    // 1, 3). Plane values are then distances, which the sphere test relies on.
    if (length > 1e-7) {
        for (int i = 0; i < 4; ++i)
            p[i] /= length;
    }
}

double Frustum::plane_value(int k, double x, double y, double z) const
{
    const double* p = m_planes[k];
    return p[0] * x + p[1] * y + p[2] * z + p[3];
}

double Frustum::box_extreme(int k, const Bbox3f& box, double sign) const
{
    const double* p = m_planes[k];
    // Centre and half extents replace a visit to eight corners. For x from 0 to 2 and the plane x
    // - 3, the centre value is -2 and the radius 1, so the extremes are -1 and -3.
    const double cx = (double(box.min.x) + double(box.max.x)) * 0.5;
    const double cy = (double(box.min.y) + double(box.max.y)) * 0.5;
    const double cz = (double(box.min.z) + double(box.max.z)) * 0.5;
    const double ex = (double(box.max.x) - double(box.min.x)) * 0.5;
    const double ey = (double(box.max.y) - double(box.min.y)) * 0.5;
    const double ez = (double(box.max.z) - double(box.min.z)) * 0.5;
    const double radius = std::fabs(p[0]) * ex + std::fabs(p[1]) * ey + std::fabs(p[2]) * ez;
    return plane_value(k, cx, cy, cz) + sign * radius;
}

bool Frustum::sphere_in_frustum(const Vector3d& centre, float radius) const
{
    // A sphere touching a plane from outside is rejected, whereas bbox_in_frustum keeps a box that
    // touches.
    for (int k = 0; k < 6; ++k)
        if (plane_value(k, centre.x, centre.y, centre.z) <= -double(radius))
            return false;
    return true;
}

bool Frustum::point_in_frustum(const Vector3d& p) const
{
    return sphere_in_frustum(p, 0.0f);
}

bool Frustum::bbox_in_frustum(const Bbox3f& box) const
{
    // The test is conservative: a box outside near a frustum edge can pass, because no single
    // plane has it wholly on its negative side.
    for (int k = 0; k < 6; ++k)
        if (box_extreme(k, box, 1.0) < 0)
            return false;
    return true;
}

bool Frustum::cube_in_frustum(const Vector3d& centre, float half_size) const
{
    const double h = half_size;
    const Bbox3f box(Vector3f(float(centre.x - h), float(centre.y - h), float(centre.z - h)),
                     Vector3f(float(centre.x + h), float(centre.y + h), float(centre.z + h)));
    return bbox_in_frustum(box);
}

int Frustum::aabb_in_frustum(const Bbox3f& box) const
{
    bool straddles = false;
    for (int k = 0; k < 6; ++k) {
        if (box_extreme(k, box, 1.0) < 0)
            return 0;
        if (box_extreme(k, box, -1.0) < 0)
            straddles = true;
    }
    return straddles ? 2 : 1;
}

} // namespace BBOX

namespace BVH {

// A capacity of 0 would make the mask all ones and every slot lie outside the tags.
Cache::Cache(unsigned capacity)
    : m_capacity(capacity ? capacity : 1), m_mask(m_capacity - 1), m_tags(m_capacity, EMPTY),
      m_extra(0)
{
}

bool Cache::lookup(unsigned item, unsigned* slot)
{
    // Items with equal low bits evict each other: with 4 slots the mask is 3, and items 1 and 5
    // share slot 1.
    const unsigned s = item & m_mask;
    if (slot)
        *slot = s;
    if (m_tags[s] == item)
        return true;
    // The tag is set before the value exists, so the caller must fill its array at this slot
    // before looking the item up again. EMPTY itself cannot be an item number, since a fresh slot
    // would report it as present.
    m_tags[s] = item;
    return false;
}

} // namespace BVH
} // namespace QV
