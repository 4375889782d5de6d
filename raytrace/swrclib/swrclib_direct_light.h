// Direct light at a shading point: the diffuse and glossy light of every light sample, with
// multiple importance sampling of light points and BSDF directions for area lights, the
// radiance of a light seen along a direction, and the gamma of values read back from maps.
//
// The estimator sees the lights only through a sample source, which the render context's
// light sampler implements: it hands out one sample at a time, either a point chosen on a
// light or a BSDF direction that hit an area light.
//
//   Direct_light_query query{bsdf, &geom, &bsdf_state, -ray_direction, point, normal, mask, true};
//   Spectrum diffuse(0.0f), glossy(0.0f);
//   estimate_direct_dg(query, source, true, true, &diffuse, &glossy);
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_DIRECT_LIGHT_H
#define RAYTRACE_SWRCLIB_SWRCLIB_DIRECT_LIGHT_H

#include "softshader/runtime/brdf_types.h"

#include <qv/korvid_runtime.h>

#include <cstdint>

namespace QV {
namespace SWRCLIB {

using SHADER::Spectrum;
using SHADER::Vector;

// One light sample as the estimator reads it.
struct Direct_light_sample {
    // From the shading point towards the light, unit length.
    Vector direction = Vector(0.0f);
    float distance = 0.0f;
    // Cosine between the receiving normal and the direction.
    float dot_nl = 0.0f;
    // Sample weight x the light's colour x its shadow factor.
    Spectrum radiance = Spectrum(0.0f);
    bool at_infinity = false;
    bool delta = false;
    bool environment = false;
    // Light points: the area density of the point. BSDF directions: the BSDF density of the
    // direction turned into the light's area measure.
    float density = 0.0f;
    Vector light_point = Vector(0.0f);
    Vector light_normal = Vector(0.0f);
    // BSDF directions only: the BSDF value of the direction.
    Spectrum bsdf_value = Spectrum(0.0f);
    // Which light of the list gave the sample.
    std::uint32_t light = 0;
};

// What the estimator asks a source to draw directions from instead of the lights.
struct Bsdf_sampling_request {
    const SHADER::Brdf* bsdf = nullptr;
    const SHADER::Brdf_geom* geom = nullptr;
    const SHADER::Brdf_state* state = nullptr;
    Vector outgoing = Vector(0.0f);
    unsigned mask = 0;
};

class Direct_light_source {
public:
    virtual ~Direct_light_source() = default;
    // Starts over. Without a request the samples are points on the lights (the environment
    // record left out); with one they are BSDF directions that hit area lights, and lights at
    // infinity, delta lights and the environment give none.
    virtual void begin(const Bsdf_sampling_request* request) = 0;
    // The next sample, or false when there is none left.
    virtual bool next(Direct_light_sample* sample) = 0;
    // The area density with which the sample's light chooses its light point for a shading
    // point at `point` with `normal`.
    virtual float light_density(const Direct_light_sample& sample, const Vector& point, const Vector& normal) = 0;
};

// The shading point's side of the estimate.
struct Direct_light_query {
    const SHADER::Brdf* bsdf = nullptr;
    const SHADER::Brdf_geom* geom = nullptr;
    const SHADER::Brdf_state* state = nullptr;
    // The negated ray direction.
    Vector outgoing = Vector(0.0f);
    Vector point = Vector(0.0f);
    Vector normal = Vector(0.0f);
    // The BSDF's component mask at this hit.
    unsigned mask = 0;
    // Weigh glossy light from area lights against BSDF sampling.
    bool use_mis = true;
};

// Adds the diffuse and glossy light of every sample of the source to *diffuse and *glossy.
// Samples that are black, infinite or not a number are passed over before any BSDF work.
void estimate_direct_dg(const Direct_light_query& query, Direct_light_source& source, bool want_diffuse,
                        bool want_glossy, Spectrum* diffuse, Spectrum* glossy);

// The light of one sample a shader's light loop holds (radiance = weight x colour x shadow):
// diffuse and glossy, each when wanted and in the mask; never specular.
void sample_direct_light(const Direct_light_query& query, const Direct_light_sample& sample, bool want_diffuse,
                         bool want_glossy, Spectrum* diffuse, Spectrum* glossy);

// The balance-heuristic weight of a strategy with density `own` against one with `other`;
// 0 where neither could have drawn the sample.
float power_weight(float own, float other);

// The radiance of a light towards a receiver from the colour and shadow its shader gave for a
// sample at `distance`: distance^2 / |light_normal . direction| x colour x shadow. A light
// seen edge-on (or with no usable cosine) sends nothing.
Spectrum light_radiance(const Spectrum& colour, const Spectrum& shadow, float distance, const Vector& light_normal,
                        const Vector& direction);

// Whether direct light is computed for a state: never for shadow rays; while the glossy map
// is built only on glossy paths, while the final-gather map is built only for final-gather
// rays.
bool direct_light_wanted(unsigned ray_type, int map_build_kind, unsigned extra_ray_flags);

// Every channel that is not 0 to the power 1/gamma, by the fast logarithm and exponential;
// a gamma of 1 leaves the value as it is.
Spectrum gamma_correction(const Spectrum& value, float gamma);

} // namespace SWRCLIB
} // namespace QV

#endif
