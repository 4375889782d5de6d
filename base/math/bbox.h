// Geometric tests shared by the renderers and the hierarchy builders: the exact test whether
// a triangle touches an axis-aligned box, the view frustum with its point, sphere, cube and
// box tests, and the small tag cache of the bounding-volume-hierarchy builders.
#ifndef BASE_MATH_BBOX_H
#define BASE_MATH_BBOX_H

#include <qv/math.h>

#include <vector>

namespace QV {
namespace BBOX {

typedef qv::math::Bbox<float, 3> Bbox3f;
typedef qv::math::Vector<float, 3> Vector3f;
typedef qv::math::Vector<double, 3> Vector3d;
typedef qv::math::Matrix<double, 4, 4> Matrix4d;

// True when the closed triangle (p0, p1, p2) and the closed box share a point. Computed in
// single precision.
bool intersects(const Bbox3f& box, const Vector3f& p0, const Vector3f& p1, const Vector3f& p2);

// Six planes a x + b y + c z + d, positive inside, taken from a transformation that maps the
// row vector (x, y, z, 1) to clip space.
class Frustum {
public:
    enum Side { RIGHT = 0, LEFT = 1, BOTTOM = 2, TOP = 3, FAR = 4, NEAR = 5 };

    // The planes stay unset until init() runs.
    Frustum() {}

    void init(const Matrix4d& m);
    // Scales plane k to a unit normal unless the normal is (nearly) zero.
    void normalize_plane(int k);

    bool sphere_in_frustum(const Vector3d& centre, float radius) const;
    // A point exactly on a plane counts as outside.
    bool point_in_frustum(const Vector3d& p) const;
    bool bbox_in_frustum(const Bbox3f& box) const;
    bool cube_in_frustum(const Vector3d& centre, float half_size) const;
    // 0 wholly outside one plane, 2 straddling a plane, 1 wholly inside.
    int aabb_in_frustum(const Bbox3f& box) const;

    const double* get_plane(int k) const { return m_planes[k]; }
    void set_plane(int k, double a, double b, double c, double d);

private:
    double plane_value(int k, double x, double y, double z) const;
    // Largest (sign +1) or smallest (sign -1) value of plane k over the box.
    double box_extreme(int k, const Bbox3f& box, double sign) const;

    double m_planes[6][4];
};

} // namespace BBOX

namespace BVH {

// Direct-mapped cache of item numbers. For item j the slot is j & mask; when the slot's tag
// differs from j the user recomputes the item's value into its own array at that slot and
// stores j as the tag.
class Cache {
public:
    enum { EMPTY = 0xFFFFFFFFu };

    // Capacity is the number of slots; callers use a power of two.
    explicit Cache(unsigned capacity);
    Cache(const Cache& other) = default;
    Cache& operator=(const Cache& other) = default;
    ~Cache() = default;

    unsigned get_capacity() const { return m_capacity; }
    unsigned get_mask() const { return m_mask; }
    unsigned get_slot(unsigned item) const { return item & m_mask; }
    unsigned get_tag(unsigned slot) const { return m_tags[slot]; }
    void set_tag(unsigned slot, unsigned item) { m_tags[slot] = item; }

    // The cache protocol in one call: stores the item's slot in `slot` and returns true when
    // the slot already holds the item; otherwise tags the slot with the item and returns
    // false, and the caller fills its value.
    bool lookup(unsigned item, unsigned* slot);

    // A spare word for the cache's user, 0 after construction and copied with the cache.
    unsigned get_extra() const { return m_extra; }
    void set_extra(unsigned value) { m_extra = value; }

private:
    unsigned m_capacity;
    unsigned m_mask;
    std::vector<unsigned> m_tags;
    unsigned m_extra;
};

} // namespace BVH
} // namespace QV

#endif
