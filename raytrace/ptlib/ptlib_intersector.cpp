/*
 * Adapts the shading library's scene intersector to the path tracer's interface. Each query traces
 * into the record m_bound points to, then copies kind, distance and normal to the caller's
 * Surface_hit, so the full record stays readable through get_record().
 */
#include "raytrace/ptlib/ptlib_intersector.h"

namespace QV {
namespace PTLIB {

using Vector3f = SWRCLIB::Vector3f;

Scene_intersector::Scene_intersector(const SWRCLIB::Intersector_sources& sources) : m_scene(sources) {}

void Scene_intersector::setup(const SWRCLIB::Intersector_sources& sources)
{
    m_scene.set(sources);
    // The binding falls back to the own record here, so a caller with its own record must call
    // bind() again after setup().
    m_own.reset();
    m_bound = &m_own;
}

bool Scene_intersector::intersect_surface(Surface_hit* hit, const RDIFF::Ray& ray, std::uint32_t object_flags,
                                          float time, double tmin, double tmax, bool any_hit) const
{
    // Though const, this overwrites the bound record, so concurrent calls must not share one.
    SWRCLIB::Intersection_state& record = *m_bound;
    RDIFF::Ray_diff r;
    r.origin = ray.origin;
    r.direction = ray.direction;
    r.dx.origin = r.dx.direction = r.dy.origin = r.dy.direction = Vector3f(0.0f, 0.0f, 0.0f);
    if (any_hit)
        m_scene.intersect(record, r, object_flags, time, tmin, tmax, true, nullptr);
    else
        m_scene.intersect_refined(record, r, object_flags, time, tmin, tmax);
    hit->hit_kind = record.hit_kind;
    if (!record.has_hit())
        return false;
    hit->distance = record.hit.distance;
    // The normal is read only after finalize(); on a miss only hit_kind is written.
    record.finalize();
    const Vector3f& n = record.geometric_normal;
    hit->normal = Vector(n[0], n[1], n[2]);
    return true;
}

Hit_point Scene_intersector::offset_hit_point(const Vector& position, const Vector& normal) const
{
    Vector3f above, below;
    SWRCLIB::offset_hit_point(Vector3f(position.x, position.y, position.z), Vector3f(normal.x, normal.y, normal.z),
                              &above, &below);
    return Hit_point(Vector(above[0], above[1], above[2]), Vector(below[0], below[1], below[2]));
}

} // namespace PTLIB
} // namespace QV
