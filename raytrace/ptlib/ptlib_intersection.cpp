/*
 * Runs a ray query into a reusable Intersection and turns the recorded origin, direction and
 * distance into a position and its two offset points. The light step runs first but finds nothing,
 * so the surface query decides the result. Each query clears the finalised flag, so finalize()
 * must follow it before the hit points are read.
 */
#include "raytrace/ptlib/ptlib_intersection.h"

namespace QV {
namespace PTLIB {

Vector Intersection::get_position() const
{
    // An intersection of kind NONE also ends here and returns whatever position the light record
    // holds.
    if (m_kind != SURFACE)
        return m_light.position;
    const double t = (m_surface.hit_kind == 1 || m_surface.hit_kind == 2) ? m_surface.distance : MISS_DISTANCE;
    const Vector& o = m_surface.origin;
    const Vector& d = m_surface.direction;
    return Vector(float(o.x + double(d.x) * t), float(o.y + double(d.y) * t), float(o.z + double(d.z) * t));
}

void Intersection::finalize(const Intersector& intersector)
{
    const Vector normal = m_kind == SURFACE ? m_surface.normal : m_light.normal;
    m_point = intersector.offset_hit_point(get_position(), normal);
    m_finalised = true;
}

bool Intersector::intersect_lights(Light_intersection* hit, const RDIFF::Ray&, double, double, bool) const
{
    // Clearing the pointer matters when a record is reused: intersect() returns whether it is set
    // after a surface miss.
    hit->light = nullptr;
    return false;
}

bool Intersector::intersect(Intersection* hit, const RDIFF::Ray& ray, std::uint32_t object_flags, double tmin,
                            double tmax, bool any_hit) const
{
    hit->m_kind = Intersection::NONE;
    hit->m_finalised = false;
    if (intersect_lights(&hit->m_light, ray, tmin, tmax, any_hit)) {
        hit->m_kind = Intersection::LIGHT;
        if (any_hit)
            return true;
        tmax = hit->m_light.distance;
    }
    // The reset drops the previous hit_kind, so it has to precede the ray copy that get_position()
    // later relies on.
    hit->m_surface = Surface_hit();
    hit->m_surface.origin = Vector(ray.origin[0], ray.origin[1], ray.origin[2]);
    hit->m_surface.direction = Vector(ray.direction[0], ray.direction[1], ray.direction[2]);
    intersect_surface(&hit->m_surface, ray, object_flags, m_ray_time, tmin, tmax, any_hit);
    if (hit->m_surface.hit_kind != 0) {
        hit->m_kind = Intersection::SURFACE;
        return true;
    }
    return hit->m_light.light != nullptr;
}

} // namespace PTLIB
} // namespace QV
