/*
 * Intersects rays with mesh triangles whose vertices may move linearly with time, and manages the
 * module's single instance. The hit tests share one routine that computes distance and
 * barycentrics still multiplied by the determinant, so misses are rejected without a division; the
 * public functions then divide and recheck the distance. The two intersectors loop over lists of
 * triangle indices, one narrowing the ray to the nearest hit, the other stopping at the first hit.
 * Corner indices are used unchecked during intersection, so corners_valid is the place where they
 * are compared with the vertex count.
 */
#include "raytrace/rttri/rttri.h"

#include "base/system/module_ids.h"

#include <cmath>
#include <memory>

namespace QV {
namespace RTTRI {

namespace {

inline Vector3f sub(const SCENE::Vector3& a, const SCENE::Vector3& b)
{
    return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z);
}

inline Vector3f cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - b.y * a.z, a.z * b.x - a.x * b.z, a.x * b.y - b.x * a.y);
}

// The numerators of the test, before the division; false when the ray misses.
struct Scaled_hit {
    // The real values are u / adet, v / adet and tn / adet, where adet is the absolute determinant
    // and so never negative.
    double u, v, tn, adet;
};

// Motion holds three floats per vertex, a displacement per unit of time, so time 0 gives the
// stored position. The caller must have checked that motion is not null.
inline SCENE::Vector3 moved(const Mesh_view& mesh, std::uint32_t v, float time)
{
    SCENE::Vector3 p = mesh.positions[v];
    const float* m = mesh.motion + 3u * v;
    p.x += time * m[0];
    p.y += time * m[1];
    p.z += time * m[2];
    return p;
}

inline bool scaled_test_at(const SCENE::Vector3& v0, const SCENE::Vector3& v1,
                           const SCENE::Vector3& v2, const RDIFF::Ray& ray, double t_min,
                           double t_max, Scaled_hit* out);

inline bool scaled_test(const Mesh_view& mesh, const Triangle& tri, const RDIFF::Ray& ray,
                        float time, double t_min, double t_max, Scaled_hit* out)
{
    if (mesh.motion) {
        SCENE::Vector3 at[3];
        for (int k = 0; k < 3; ++k)
            at[k] = moved(mesh, tri.vertex[k], time);
        return scaled_test_at(at[0], at[1], at[2], ray, t_min, t_max, out);
    }
    return scaled_test_at(mesh.positions[tri.vertex[0]], mesh.positions[tri.vertex[1]],
                          mesh.positions[tri.vertex[2]], ray, t_min, t_max, out);
}

inline bool scaled_test_at(const SCENE::Vector3& v0, const SCENE::Vector3& v1,
                           const SCENE::Vector3& v2, const RDIFF::Ray& ray, double t_min,
                           double t_max, Scaled_hit* out)
{
    const Vector3f e1 = sub(v1, v0);
    const Vector3f e2 = sub(v2, v0);
    const Vector3f& d = ray.direction;
    const Vector3f p = cross(d, e2);
    const double det = double(p.x) * e1.x + double(p.y) * e1.y + double(p.z) * e1.z;
    // Reversed winding makes the determinant negative. Folding its sign into every numerator
    // accepts both sides of the triangle and keeps the inequalities below the same way round.
    const double s = det > 0.0 ? 1.0 : -1.0;
    const double adet = s * det;
    // A zero determinant means the ray is parallel to the plane or the triangle is degenerate;
    // leaving here also keeps the callers from dividing by zero.
    if (adet == 0.0)
        return false;
    const double tx = double(ray.origin.x - v0.x), ty = double(ray.origin.y - v0.y),
                 tz = double(ray.origin.z - v0.z);
    // For corners (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25,0.25,1) along (0,0,-2), adet is
    // 2, u and v are 0.5 and tn is 1, giving barycentrics of 0.25 and a distance of 0.5.
    const double u = s * (tx * p.x + ty * p.y + tz * p.z);
    if (0.0 > u || u > adet)
        return false;
    const double qx = ty * e1.z - tz * e1.y;
    const double qy = tz * e1.x - tx * e1.z;
    const double qz = tx * e1.y - ty * e1.x;
    const double v = s * (qx * d.x + qy * d.y + qz * d.z);
    if (0.0 > v || u + v > adet)
        return false;
    const double tn = s * (qx * e2.x + qy * e2.y + qz * e2.z);
    // Both ends are exclusive: a distance equal to t_min or t_max is a miss.
    if (t_min * adet >= tn || tn >= t_max * adet)
        return false;
    *out = Scaled_hit{u, v, tn, adet};
    return true;
}

std::unique_ptr<Mod_rttri> g_instance;

} // namespace

bool Mesh_view::corners_valid() const
{
    // The product is formed in 64 bits because 1431655766 triangles times 3 would wrap to 2 in 32
    // bits and leave nearly all corners unchecked.
    for (std::uint64_t i = 0; i < std::uint64_t(triangle_count) * 3u; ++i)
        if (corners[i] >= position_count)
            return false;
    return true;
}

// On a miss t_out and barycentric are left unwritten, so callers may read them only after true.
bool Triangle::intersect(const Mesh_view& mesh, const RDIFF::Ray& ray, float time,
                         double t_min, double t_max, double* t_out, Vector2d* barycentric) const
{
    Scaled_hit h;
    if (!scaled_test(mesh, *this, ray, time, t_min, t_max, &h))
        return false;
    const double inv = 1.0 / h.adet;
    const double t = h.tn * inv;
    // The scaled tests let a NaN through; only an ordinary distance inside the interval hits.
    if (!(t_min < t && t < t_max))
        return false;
    *t_out = t;
    barycentric->x = h.u * inv;
    barycentric->y = h.v * inv;
    return true;
}

// Takes the corners as given, with no mesh or time, so any motion must already be applied to them.
bool intersect_corners(const SCENE::Vector3 corners[3], const RDIFF::Ray& ray, double t_min,
                       double t_max, double* t_out, Vector2d* barycentric)
{
    Scaled_hit h;
    if (!scaled_test_at(corners[0], corners[1], corners[2], ray, t_min, t_max, &h))
        return false;
    const double inv = 1.0 / h.adet;
    const double t = h.tn * inv;
    if (!(t_min < t && t < t_max))
        return false;
    *t_out = t;
    barycentric->x = h.u * inv;
    barycentric->y = h.v * inv;
    return true;
}

bool Triangle::intersect(const Mesh_view& mesh, const RDIFF::Ray& ray, float time,
                         double t_min, double t_max) const
{
    Scaled_hit h;
    if (!scaled_test(mesh, *this, ray, time, t_min, t_max, &h))
        return false;
    const double t = h.tn / h.adet;
    return t_min < t && t < t_max;
}

Bbox3f Triangle::get_bbox(const Mesh_view& mesh) const
{
    Bbox3f b;
    const SCENE::Vector3& v0 = mesh.positions[vertex[0]];
    b.min = Vector3f(v0.x, v0.y, v0.z);
    b.max = b.min;
    // Min and max both start at the first corner, so a value below min cannot also exceed max and
    // the else is enough.
    for (int k = 1; k < 3; ++k) {
        const SCENE::Vector3& v = mesh.positions[vertex[k]];
        for (std::size_t a = 0; a < 3; ++a) {
            if (v[a] < b.min[a])
                b.min[a] = v[a];
            else if (v[a] > b.max[a])
                b.max[a] = v[a];
        }
    }
    // Motion is linear, so the positions at times -1 and 1 bound every position between them; the
    // box does not cover times outside that range.
    if (mesh.motion) {
        for (float t : {-1.0f, 1.0f})
            for (int k = 0; k < 3; ++k)
                b.insert(moved(mesh, vertex[k], t));
    }
    return b;
}

// The normal is the unnormalized cross product of two edges, the same for all three corners; its
// length is twice the triangle's area, and it is zero for a degenerate triangle.
void Triangle::get_normals(const Mesh_view& mesh, Vector3f normals[3]) const
{
    const SCENE::Vector3& v0 = mesh.positions[vertex[0]];
    const Vector3f n = cross(sub(mesh.positions[vertex[1]], v0), sub(mesh.positions[vertex[2]], v0));
    normals[0] = normals[1] = normals[2] = n;
}

void Triangle_intersector::intersect(const RDIFF::Ray& ray, const RDIFF::Ray_info& /*ray_info*/,
                                     double t_min, double& t_max, const std::uint32_t* items,
                                     std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        double t;
        Vector2d b;
        if (!Triangle::of(*object, items[i]).intersect(*object, ray, time, t_min, t_max, &t, &b))
            continue;
        if (t < t_max) {
            // Shrinking the caller's t_max makes later triangles compete against this hit. Of two
            // at equal distance, the first in the list stays.
            t_max = t;
            *hit_distance = t;
            *hit_barycentric = b;
            hit = items[i];
        }
    }
}

bool Triangle_test_intersector::intersect(const RDIFF::Ray& ray, const RDIFF::Ray_info& /*ray_info*/,
                                          double t_min, double t_max, const std::uint32_t* items,
                                          std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
        if (Triangle::of(*object, items[i]).intersect(*object, ray, time, t_min, t_max)) {
            // This is the first hit in list order, not necessarily the nearest; on a miss, hit
            // keeps its earlier value.
            hit = items[i];
            return true;
        }
    return false;
}

Mod_rttri::Mod_rttri() : SYSTEM::Module(SYSTEM::M_RTTRI, "RTTR") {}

Mod_rttri::~Mod_rttri() = default;

bool Mod_rttri::init()
{
    // A repeated init keeps the existing object, so pointers already handed out stay valid.
    if (!g_instance)
        g_instance.reset(new Mod_rttri);
    g_instance->set_status(1);
    return true;
}

void Mod_rttri::exit()
{
    // Destroys the module, so pointers from get_instance dangle afterwards and it returns null
    // until the next init.
    g_instance.reset();
}

Mod_rttri* Mod_rttri::get_instance()
{
    return g_instance.get();
}

} // namespace RTTRI
} // namespace QV
