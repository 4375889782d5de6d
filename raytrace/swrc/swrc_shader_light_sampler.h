// The light sampler behind a shader's light loop and the renderer's direct-light estimator:
// it walks the scene's light list, draws the light's sample budget of points for the bound
// shading point, rejects samples that cannot reach it (behind the horizon or outside a cone,
// outside a spot cone, beyond the distance limit, too close), has each accepted sample
// evaluated and hands it out as one iterator record. The estimator may ask it to sample the
// BSDF instead and find the area light the sampled direction hits.
//
//   Swrc_light_sampler sampler(&lights, &evaluator);
//   sampler.set_state(state, &state_sampling);
//   for (sampler.begin(); sampler.get_next(&record), record.valid; )
//       sum += record.contribution * record.shadow * record.weight;
#ifndef RAYTRACE_SWRC_SWRC_SHADER_LIGHT_SAMPLER_H
#define RAYTRACE_SWRC_SWRC_SHADER_LIGHT_SAMPLER_H

#include "raytrace/swrc/swrc_light.h"
#include "raytrace/swrclib/swrclib_sampling_context.h"
#include "softshader/runtime/brdf_types.h"

#include <qv/korvid_runtime.h>

#include <cstdint>

namespace QV {
namespace SWRC {

using SHADER::Spectrum;
using SHADER::Vector;

// One light sample as compiled shaders read it: sixteen words and a valid byte.
struct Light_iterator_struct {
    std::uint32_t sample_number = 0;
    float point[3] = {0, 0, 0};
    // From the shading point to the light, unit length.
    float direction[3] = {0, 0, 0};
    float distance = 0;
    float dot_nl = 0;
    float contribution[3] = {0, 0, 0};
    float shadow[3] = {0, 0, 0};
    float weight = 0;
    bool valid = false;
};

// What one accepted sample contributes and how much of it gets past occluders.
class Light_sample_evaluator {
public:
    virtual ~Light_sample_evaluator() = default;
    // contribution comes in as what sampling found (the environment's radiance, else black)
    // and leaves as the light's radiance towards the point.
    virtual void eval_shader(const Swrc_light& light, const Vector& light_point, const Vector& direction,
                             const Vector& light_normal, Spectrum* contribution, float distance, float dot_nl,
                             float weight, float area, Spectrum* shadow) = 0;
    virtual bool get_light_parameter(const Swrc_light& light, const char* name, int type, void* destination)
    {
        (void)light, (void)name, (void)type, (void)destination;
        return false;
    }
};

// Directions of the environment with their densities (per solid angle) and radiance.
class Environment_sampler {
public:
    virtual ~Environment_sampler() = default;
    virtual bool sample_env(float u, float v, Vector* direction, float* density, Spectrum* radiance) = 0;
};

// The direct-light estimator's request to sample area lights through the BSDF.
struct Bsdf_sample_request {
    const SHADER::Brdf* bsdf = nullptr;
    const SHADER::Brdf_geom* geom = nullptr;
    const SHADER::Brdf_state* state = nullptr;
    Vector outgoing;
    unsigned flags = 0;
    unsigned mask = 0;
};

// The position in the light list: which light, which of its samples, and which lights count.
class Light_sample_iterator {
public:
    void clear();
    // Starts before the first light and moves to the first admitted one.
    void start(const Swrc_light_vector* lights);
    bool inside() const { return m_lights && m_index >= 0 && std::size_t(m_index) < m_lights->size(); }
    // The next sample of this light, else the first of the next admitted light.
    void advance();
    // The first sample of the next admitted light, whatever is left of this one's budget.
    void next_light();
    // Reads the current light's properties, then whether the switches admit it.
    bool is_allowed_light();

    const Swrc_light& light() const { return (*m_lights)[std::size_t(m_index)]; }
    std::int32_t index() const { return m_index; }
    std::uint32_t sample_index() const { return m_sample_index; }
    std::uint32_t sample_count() const { return m_sample_count; }

    bool admit_infinite = true;
    bool admit_delta = true;
    bool admit_environment = true;
    bool is_infinite = false;
    bool is_delta = false;
    bool is_environment = false;

private:
    void skip_to_admitted();

    const Swrc_light_vector* m_lights = nullptr;
    std::int32_t m_index = -1;
    std::uint32_t m_sample_index = 0;
    std::uint32_t m_sample_count = 0;
};

struct Light_sampler_options {
    // Image-based lighting of the render data; off leaves the environment record out.
    bool image_based_lighting = true;
    // The module's "use_opt_light_sampling": light sources choose points for the shading point.
    bool use_opt_light_sampling = true;
};

class Swrc_light_sampler {
public:
    // The lights, the evaluator and the environment belong to the render context and outlive
    // the sampler; evaluator and environment may be null (no evaluation, no environment).
    Swrc_light_sampler(const Swrc_light_vector* lights, Light_sample_evaluator* evaluator,
                       Environment_sampler* environment = nullptr,
                       const Light_sampler_options& options = Light_sampler_options());
    Swrc_light_sampler(const Swrc_light_sampler& other);
    Swrc_light_sampler& operator=(const Swrc_light_sampler& other);
    ~Swrc_light_sampler();

    // Binds the point to light (its POINT and NORMAL) with the sampling context its light
    // samples chain to; takes a counted reference. Null unbinds and leaves no lights. The
    // iterator is not moved.
    void set_state(SHADER::State* state, SWRCLIB::Swrclib_sampling_context* sampling);
    SHADER::State* get_state() const { return m_state; }

    void begin();
    void get_next(Light_iterator_struct* record);
    Light_iterator_struct operator*() const { return m_current; }
    bool end() const { return m_current.valid; }
    explicit operator bool() const { return m_current.valid; }
    bool get_light_parameter(const char* name, int type, void* destination) const;
    void set_categories(int, const char* const*) {}
    void set_shadows(bool) {}
    void set_cone(const Vector& axis, float angle_degrees);
    void clear();

    void set_bsdf_request(const Bsdf_sample_request* request) { m_bsdf_request = request; }
    Light_sample_iterator& get_iterator() { return m_iterator; }
    std::uint32_t get_current_light() const { return m_current_light; }
    const Spectrum& get_bsdf_value() const { return m_bsdf_value; }
    float get_light_pdf() const { return m_light_pdf; }
    const Vector& get_light_normal() const { return m_light_normal; }

    // One accepted sample, or false when the list ends first.
    struct Sample {
        Vector point, to_light, direction, normal;
        float distance, dot_nl, weight, area;
        Spectrum contribution;
    };
    bool sample_light(Sample* sample);

private:
    // 0 no sample, 1 a point on the light, 2 a BSDF direction that hit it.
    int sample_area_light(const Swrc_light& light, const Vector& p, const Vector& n, Vector* light_point,
                          Vector* light_normal, float* density);
    SAMP::Sample_context child_context() const;
    // Whether the light can give a sample at all: an environment needs its sampler, an area
    // light its source.
    bool can_sample(const Swrc_light& light) const;
    void take_state(SHADER::State* state);

    const Swrc_light_vector* m_context_lights;
    Light_sample_evaluator* m_evaluator;
    Environment_sampler* m_environment;
    Light_sampler_options m_options;
    SHADER::State* m_state = nullptr;
    SWRCLIB::Swrclib_sampling_context* m_sampling = nullptr;
    const Swrc_light_vector* m_lights = nullptr;
    std::uint32_t m_current_light = 0;
    Light_sample_iterator m_iterator;
    std::uint32_t m_sample_number = 0;
    Light_iterator_struct m_current;
    Vector m_cone_axis;
    bool m_cone_set = false;
    float m_cone_cos = 0.0f;
    const Bsdf_sample_request* m_bsdf_request = nullptr;
    Spectrum m_bsdf_value = Spectrum(0.0f);
    float m_light_pdf = 0.0f;
    Vector m_light_normal;
};

} // namespace SWRC
} // namespace QV

#endif
