// Ambient occlusion by ray casting: rays into the hemisphere (or a cone) about an axis, each
// hit counted by its distance with a linear falloff, with the harmonic-mean hit distance and
// the bent normal as by-products. The shading state decides whether and how often it runs;
// this is the part that casts the rays.
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_OCCLUSION_H
#define RAYTRACE_SWRCLIB_SWRCLIB_OCCLUSION_H

#include "raytrace/swrclib/swrclib_intersector.h"

#include "qv/korvid_runtime.h"

namespace QV {
namespace SWRCLIB {

// The sample pairs of the loop, as the state's sampling context deals them.
class Occlusion_samples {
public:
    virtual ~Occlusion_samples() = default;
    virtual void begin(unsigned samples) = 0;
    virtual void sample2(float* s0, float* s1) = 0;
    virtual void next() = 0;
    virtual void stop() = 0;
};

// Cuts a ray's interval by a section plane; false when nothing of it is left.
class Occlusion_clip {
public:
    virtual ~Occlusion_clip() = default;
    virtual bool clip(const RDIFF::Ray& ray, double* t_min, double* t_max) const = 0;
};

// Section culling of occlusion rays: the half-space in front of the plane n . x = offset is
// removed from every ray.
class Section_clip : public Occlusion_clip {
public:
    Section_clip(const Vector3f& normal, float offset) : m_normal(normal), m_offset(offset) {}
    bool clip(const RDIFF::Ray& ray, double* t_min, double* t_max) const override
    {
        return clip_to_section_plane(m_normal, m_offset, ray, t_min, t_max);
    }

private:
    Vector3f m_normal;
    float m_offset;
};

// The shading point an occlusion estimate is made for.
struct Occlusion_point {
    // Where the shaded ray hit: the ray's origin is moved back along it by 1e-5 of distance.
    RDIFF::Ray ray;
    double hit_distance = double(1e36f);
    Vector3f normal;
    Vector3f geometric_normal;
    // The hit the rays leave, for the self-intersection guard; may be null.
    const Intersection_state* previous = nullptr;
};

struct Occlusion_estimate {
    float occlusion = 0.0f;
    // Harmonic mean of the hit distances, misses counted at the maximum distance; 0 without
    // a ray.
    float mean_distance = 0.0f;
    Vector3f bent_normal;
    // Rays cast. 0 (no ray, or every direction below the surface) means there is no
    // estimate: nothing is to be stored for it.
    unsigned rays = 0;
};

// The ray visibility of occlusion rays: "finalgather_cast", "face_front", "face_back".
const std::uint32_t OCCLUSION_RAY_MASK = 0x600800u;

// Casts samples rays from the point. Hits nearer than falloff_start count 1, farther ones
// fall off linearly to 0 at max_distance. options may be null (cosine hemisphere about the
// normal, the whole [0, max_distance]); clip may be null.
Occlusion_estimate compute_occlusion(Intersector& intersector, Occlusion_samples& samples,
                                     const Occlusion_point& point, unsigned count,
                                     float falloff_start, float max_distance,
                                     const SOFTSHAD::Occlusion_options_struct* options,
                                     const Occlusion_clip* clip = nullptr);

// The rays of an estimate made directly (not through the map): the ray count scaled by the
// importance weight (at most 1), rounded up, at least 1. A weight that is not a number counts
// as 0.
unsigned direct_occlusion_samples(unsigned ray_count, float weight);

// The radius an estimate is stored with in the occlusion map: the larger of its mean distance
// and the ray's footprint. False when the estimate must not be stored: it cast no ray, or the
// radius would not be finite.
bool occlusion_record_radius(const Occlusion_estimate& estimate, float footprint, float* radius);

// The local direction (y along the axis) of one sample pair, for the distribution the
// options choose: 0 cosine hemisphere, 1 power hemisphere, 2 cosine cone, 3 power cone.
struct Occlusion_distribution {
    int kind = 0;
    float cos_limit = 0.0f; // c of the cones
    float exponent = 1.0f;  // e of the power forms
};
Occlusion_distribution occlusion_distribution(const SOFTSHAD::Occlusion_options_struct* options);
Vector3f occlusion_direction(const Occlusion_distribution& distribution, float s0, float s1);

// A plain sample source: pairs from a fixed seed, the first dimension stratified over the
// loop. For callers without a sampling context of their own.
class Stratified_occlusion_samples : public Occlusion_samples {
public:
    explicit Stratified_occlusion_samples(unsigned seed = 1) : m_state(seed ? seed : 1) {}
    void begin(unsigned samples) override;
    void sample2(float* s0, float* s1) override;
    void next() override { ++m_index; }
    void stop() override {}

private:
    float uniform();
    std::uint64_t m_state;
    unsigned m_count = 0;
    unsigned m_index = 0;
};

} // namespace SWRCLIB
} // namespace QV

#endif
