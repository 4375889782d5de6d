// The path tracer's intersector over the shading library's scene intersector: surface hits of
// the scene's acceleration structures, written into a hit record the walker's shading state
// can read, and the points just off a hit's surface where the next segment starts.
//
//   PTLIB::Scene_intersector intersector(sources);
//   intersector.bind(&state_hit_record);
//   PTLIB::Intersection hit;
//   if (intersector.intersect(&hit, ray, PTLIB::DEFAULT_OBJECT_FLAGS, 0.0, 1e36, false))
//       hit.finalize(intersector);
#ifndef RAYTRACE_PTLIB_PTLIB_INTERSECTOR_H
#define RAYTRACE_PTLIB_PTLIB_INTERSECTOR_H

#include "raytrace/ptlib/ptlib_intersection.h"
#include "raytrace/swrclib/swrclib_intersector.h"

namespace QV {
namespace PTLIB {

class Scene_intersector : public Intersector {
public:
    explicit Scene_intersector(const SWRCLIB::Intersector_sources& sources);
    // Re-targets the intersector, as a trace context does when it is set up again.
    void setup(const SWRCLIB::Intersector_sources& sources);

    // Surface hits go into `record` from now on (null: the intersector's own).
    void bind(SWRCLIB::Intersection_state* record) { m_bound = record ? record : &m_own; }
    SWRCLIB::Intersection_state& get_record() const { return *m_bound; }
    SWRCLIB::Intersector& get_scene() { return m_scene; }

    bool intersect_surface(Surface_hit* hit, const RDIFF::Ray& ray, std::uint32_t object_flags, float time,
                           double tmin, double tmax, bool any_hit) const override;
    Hit_point offset_hit_point(const Vector& position, const Vector& normal) const override;

private:
    mutable SWRCLIB::Intersector m_scene;
    mutable SWRCLIB::Intersection_state m_own;
    SWRCLIB::Intersection_state* m_bound = &m_own;
};

} // namespace PTLIB
} // namespace QV

#endif
