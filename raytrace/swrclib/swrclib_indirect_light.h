// Indirect light at a shading point: diffuse interreflection by final gathering, looked up in
// or added to an irradiance-cache map, glossy interreflection from a glossy map or traced
// glossy rays, and the survival of specular paths while maps are built.
//
// The shading state takes part through `Gather_point`: where it is, its sampling context, its
// trace-depth counters and importance (reset around every gather whose result may enter a
// map), and the rays it traces. The maps take part through `Irradiance_map`.
//
//   Gather_result g = final_gather(point, lookup_ray, 64, 10.0f);
//   if (g.record)
//       map.insert(position, normal, std::max(g.harmonic_distance, reach), 0.3f, g.irradiance);
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_INDIRECT_LIGHT_H
#define RAYTRACE_SWRCLIB_SWRCLIB_INDIRECT_LIGHT_H

#include "raytrace/swrclib/swrclib_sampling_context.h"
#include "scene/render/rdiff.h"
#include "softshader/runtime/brdf_types.h"

#include <qv/korvid_runtime.h>

#include <cstdint>

namespace QV {
namespace ICMAP {
class IC_map;
}
namespace SWRCLIB {

using SHADER::Spectrum;
using SHADER::Vector;

class Gather_point {
public:
    virtual ~Gather_point() = default;
    virtual Vector get_point() const = 0;
    virtual Vector get_normal() const = 0;
    virtual Vector get_geometric_normal() const = 0;
    // The distance of the hit along the incoming ray; 1e31 where no surface was hit.
    virtual double get_hit_distance() const = 0;
    virtual Swrclib_sampling_context& get_sampling() = 0;
    // Zeroes the trace-depth counters and sets the importance to 1, keeping the old values
    // for end_gather; the calls nest.
    virtual void begin_gather() = 0;
    virtual void end_gather() = 0;
    // One final-gather ray up to max_distance: whether it hit a surface, the radiance it
    // brings back and the distance it went.
    virtual bool trace_final_gather(const RDIFF::Ray_diff& ray, float max_distance, Spectrum* radiance,
                                    float* distance) = 0;
    // The harmonic mean distance of a 16-ray occlusion query reaching `reach`, misses counted
    // at reach.
    virtual float occlusion_distance(const RDIFF::Ray_diff& ray, float reach) = 0;
    // One glossy ray with the path weight `weight`; black when it is refused.
    virtual Spectrum trace_glossy(const RDIFF::Ray_diff& ray, float weight) = 0;
};

// A precomputed map of values per point and normal (three floats each).
class Irradiance_map {
public:
    virtual ~Irradiance_map() = default;
    // The value within the squared search distance `limit`, or false.
    virtual bool eval(const Vector& position, const Vector& key, float limit, Spectrum* value) = 0;
    // Does nothing for a finished map.
    virtual void insert(const Vector& position, const Vector& key, float radius, float weight,
                        const Spectrum& value) = 0;
    virtual bool accepts_insertions() const = 0;
};

// The irradiance-cache map of the cache jobs as an Irradiance_map.
class Ic_map_slot : public Irradiance_map {
public:
    explicit Ic_map_slot(ICMAP::IC_map* map) : m_map(map) {}
    bool eval(const Vector& position, const Vector& key, float limit, Spectrum* value) override;
    void insert(const Vector& position, const Vector& key, float radius, float weight,
                const Spectrum& value) override;
    bool accepts_insertions() const override;

private:
    ICMAP::IC_map* m_map;
};

struct Gather_result {
    Spectrum irradiance = Spectrum(0.0f);
    float harmonic_distance = 1e36f;
    // Whether the gather saw anything it can stand for: false for no rays, or when every
    // direction lay below the surface, and then no map takes it.
    bool record = false;
};

// Final gathering over `rays` cosine-distributed directions about the normal, in a nested
// sample set of the point's sampling context. Directions below the geometric surface add
// nothing; the sum is still divided by the ray count.
Gather_result final_gather(Gather_point& point, const RDIFF::Ray_diff& ray, std::uint32_t rays,
                           float max_distance);

struct Final_gather_settings {
    bool enabled = false;
    std::uint32_t rays = 0;
    float radius_factor = 0.0f;
    // Non-positive means no limit.
    float max_distance = 0.0f;
    float file_gamma = 1.0f;
    bool resample = false;
};

// Adds the diffuse interreflection at the point: brdf x the map's value or a fresh gather,
// which a map that takes insertions keeps. `brdf` is the diffuse BSDF value towards the
// normal.
void diffuse_lookup(Gather_point& point, const RDIFF::Ray_diff& ray, const Spectrum& brdf,
                    const Final_gather_settings& settings, Irradiance_map* map, Spectrum* out);

// How far a glossy map is searched: the insertion radius and the squared limit.
struct Map_search {
    float radius = 0.0f;
    float limit = 0.0f;
};
// R the reach of the map's records at this point, d the local occluder distance (read only
// while the map takes insertions).
Map_search glossy_map_search(float reach, float occluder_distance, bool accepting);

struct Glossy_settings {
    bool enabled = false;
    std::uint32_t rays = 1;
    float radius_factor = 0.0f;
    std::uint32_t trace_depth = 0;
};

// The BSDF side of a glossy lookup.
struct Glossy_bsdf {
    const SHADER::Brdf* bsdf = nullptr;
    const SHADER::Brdf_geom* geom = nullptr;
    const SHADER::Brdf_state* state = nullptr;
    Vector outgoing = Vector(0.0f);
};

struct Glossy_path {
    // The total trace depth on entry, and whether the state lies on a glossy or final-gather
    // path already.
    std::uint32_t depth = 0;
    bool on_glossy_path = false;
    bool on_final_gather_path = false;
    float importance = 1.0f;
    float min_importance = 0.0f;
};

// Adds the glossy interreflection at the point, from the glossy map or traced glossy rays.
void glossy_lookup(Gather_point& point, const RDIFF::Ray_diff& ray, const Glossy_bsdf& bsdf,
                   const Glossy_path& path, const Glossy_settings& settings, Irradiance_map* map, Spectrum* out);

// The chance a specular path of mean weight t goes on: always while rendering, t within
// [0.25, 1] while a map is built.
float specular_survival(float mean_weight, bool building_map);

} // namespace SWRCLIB
} // namespace QV

#endif
