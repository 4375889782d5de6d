#ifndef RAYTRACE_PTLIB_PTLIB_INTERSECTION_H
#define RAYTRACE_PTLIB_PTLIB_INTERSECTION_H

// What a walker's intersections fill: a surface hit of the scene or a hit on a light, and the
// two points just off the surface on either side from which the next segment starts. The
// intersector is an interface over the scene's own intersector: it answers surface hits, and
// light hits never (lights are not found by the path tracer's rays).
//
//   PTLIB::Intersection hit;
//   if (intersector.intersect(&hit, ray, PTLIB::DEFAULT_OBJECT_FLAGS, 0.0, 1e36, false)) {
//       hit.finalize(intersector);
//       start = reflected ? hit.get_hit_point().front : hit.get_hit_point().back;
//   }

#include "raytrace/swrclight/swrclight_light.h"
#include "scene/render/rdiff.h"

#include <cstdint>

namespace QV {
namespace PTLIB {

using SHADER::Vector;

// "visible", "face_front" and "face_back": what the walks intersect.
const std::uint32_t DEFAULT_OBJECT_FLAGS = 0x600002;
// The distance of a missed ray.
const double MISS_DISTANCE = 1e36;

// The hit position moved off the surface to its front and back.
struct Hit_point
{
    Vector front;
    Vector back;
    Hit_point() {}
    Hit_point(const Vector& f, const Vector& b) : front(f), back(b) {}
};

struct Light_intersection
{
    const SWRCLIGHT::Light* light = nullptr;
    std::uint32_t word = 0;
    float distance = 0;
    Vector position = Vector(0.0f);
    Vector normal = Vector(0.0f);
};

// The surface part of a hit as the scene's intersector reports it.
struct Surface_hit
{
    std::uint32_t hit_kind = 0; // 0 nothing; 1 master region; 2 an instance
    double distance = MISS_DISTANCE;
    Vector origin = Vector(0.0f);
    Vector direction = Vector(0.0f);
    Vector normal = Vector(0.0f);
};

class Intersector;

class Intersection
{
public:
    enum Kind : std::uint32_t { NONE = 0, SURFACE = 1, LIGHT = 2 };

    Intersection() {}
    // A walk that starts from a known point: already finalised.
    explicit Intersection(const Hit_point& point) : m_finalised(true), m_point(point) {}

    // Computes the front and back points of the current hit.
    void finalize(const Intersector& intersector);

    Kind get_kind() const { return m_kind; }
    bool is_finalised() const { return m_finalised; }
    const Hit_point& get_hit_point() const { return m_point; }
    // The hit position: origin plus distance along the direction, in double, for a surface
    // hit; the light's for a light hit.
    Vector get_position() const;
    Surface_hit& surface() { return m_surface; }
    const Surface_hit& surface() const { return m_surface; }
    Light_intersection& light() { return m_light; }
    const Light_intersection& light() const { return m_light; }

private:
    friend class Intersector;
    Kind m_kind = NONE;
    Surface_hit m_surface;
    Light_intersection m_light;
    bool m_finalised = false;
    Hit_point m_point;
};

class Intersector
{
public:
    virtual ~Intersector() {}

    // Anything hit along the ray between tmin and tmax; resets the intersection first.
    bool intersect(Intersection* hit, const RDIFF::Ray& ray, std::uint32_t object_flags, double tmin, double tmax,
                   bool any_hit) const;
    // Lights are never found by the path tracer's rays.
    bool intersect_lights(Light_intersection* hit, const RDIFF::Ray& ray, double tmin, double tmax,
                          bool any_hit) const;

    // The scene's nearest (or, for any_hit, some) surface hit; fills the surface record.
    virtual bool intersect_surface(Surface_hit* hit, const RDIFF::Ray& ray, std::uint32_t object_flags,
                                   float time, double tmin, double tmax, bool any_hit) const = 0;
    // Moves a hit position off the surface along the normal, to the front and back.
    virtual Hit_point offset_hit_point(const Vector& position, const Vector& normal) const = 0;

    float get_ray_time() const { return m_ray_time; }

private:
    float m_ray_time = 0.0f;
};

} // namespace PTLIB
} // namespace QV

#endif
