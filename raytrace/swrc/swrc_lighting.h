// The lighting a render thread's shading states ask for: direct light of the frame's lights
// through the light sampler and the estimator (multiple importance sampling for area
// lights), the specular part seen along sampled mirror and refraction directions, and the
// specular interreflection traced through the state. Each render thread has its own, over
// the one light list of the frame.
//
//   auto lights = std::make_shared<Frame_lights>();
//   collect_frame_lights(transaction, scene, lights.get());
//   Swrc_lighting lighting(&render_context, lights);
//   render_context.lighting = &lighting;
#ifndef RAYTRACE_SWRC_SWRC_LIGHTING_H
#define RAYTRACE_SWRC_SWRC_LIGHTING_H

#include "raytrace/swrc/swrc_light.h"
#include "raytrace/swrc/swrc_light_eval.h"
#include "raytrace/swrc/swrc_shader_light_sampler.h"
#include "raytrace/swrc/swrc_shader_light_state.h"
#include "raytrace/swrclib/swrclib_ibl_context.h"
#include "raytrace/swrclib/swrclib_indirect_light.h"
#include "raytrace/swrclib/swrclib_render_context.h"

#include <memory>
#include <vector>

namespace QV {
namespace ICMAP {
struct IC_options;
}
namespace PHOTONMAP {
class Photon_map_lookup;
}
namespace SWRC {

// The frame's lights with the colour each one sends: the radiance of an area light's
// surface, the intensity of a point or spot light, the irradiance of a light at infinity.
struct Frame_lights {
    Swrc_light_vector lights;
    std::vector<Spectrum> colours;
};

// The records of the traversed scene's lights and their colours: a light shader's "color"
// times its "intensity" where it has them, white otherwise.
void collect_frame_lights(DB::Transaction* transaction, DB::Tag scene, Frame_lights* lights);

// The light a light without a shader of its own sends towards a receiver for one sample:
// colour / d^2 from a point, colour x cos at the light / d^2 from the front of an area (its
// radiance over the sample's solid angle) and nothing from its back, the colour itself from
// infinity.
Spectrum source_contribution(const Swrc_light& light, const Spectrum& colour, float distance, float cos_light);

// The shadow tests of the light evaluation as traces of a render context: every blocker is
// a shading state whose transparency the light passes through.
class Render_shadow_context : public Shadow_context {
public:
    explicit Render_shadow_context(SWRCLIB::Swrclib_render_context* render) : m_render(render) {}
    bool traced_shadows() const override { return true; }
    int max_shadow_depth() const override { return int(m_render->max_shadow_depth); }
    SWRCLIB::Intersector* get_intersector() override { return m_render->get_intersector(); }
    SWRCLIB::Swrclib_state* trace_shadow(const RDIFF::Ray_diff& ray, float near, float far,
                                         SWRCLIB::Swrclib_state* parent) override;
    Spectrum gather_transparency(SWRCLIB::Swrclib_state* state) override;
    void release_shadow_state(SWRCLIB::Swrclib_state* state) override;

private:
    SWRCLIB::Swrclib_render_context* m_render;
};

// The built maps read where a final-gather ray meets a surface, none owned, each null while
// off: the direct-light map stands for the light computed there; the photon estimates add the
// light of longer paths to that computed light, for objects that receive it.
struct Gather_maps {
    SWRCLIB::Irradiance_map* direct_light = nullptr;
    PHOTONMAP::Photon_map_lookup* global_photons = nullptr;
    float global_radius2 = 0.0f;
    PHOTONMAP::Photon_map_lookup* caustic_photons = nullptr;
    float caustic_radius2 = 0.0f;
};

// The reflected light of a photon estimate at the state's hit: its diffuse BSDF towards the
// normal times the map's estimate within the squared radius; black without a lookup or BSDF.
Spectrum photon_light(SWRCLIB::Swrclib_state& state, PHOTONMAP::Photon_map_lookup* lookup, float radius2);
// The photon light of both maps at the state's hit, each only for an object that receives it
// (global illumination, caustics).
Spectrum photon_maps_light(SWRCLIB::Swrclib_state& state, const Gather_maps& maps);

// A shading state as the indirect-light estimators' gather point.
class Swrc_lighting;

class State_gather_point : public SWRCLIB::Gather_point {
public:
    explicit State_gather_point(SWRCLIB::Swrclib_state* state, const Gather_maps* maps = nullptr)
        : m_state(state), m_maps(maps)
    {
    }
    Vector get_point() const override;
    Vector get_normal() const override;
    Vector get_geometric_normal() const override;
    double get_hit_distance() const override;
    SWRCLIB::Swrclib_sampling_context& get_sampling() override { return m_state->get_sampling(); }
    void begin_gather() override;
    void end_gather() override;
    bool trace_final_gather(const RDIFF::Ray_diff& ray, float max_distance, Spectrum* radiance,
                            float* distance) override;
    float occlusion_distance(const RDIFF::Ray_diff& ray, float reach) override;
    Spectrum trace_glossy(const RDIFF::Ray_diff& ray, float weight) override;

private:
    struct Saved {
        int total, reflection, refraction, shadow;
        float importance;
    };
    SWRCLIB::Swrclib_state* m_state;
    const Gather_maps* m_maps;
    std::vector<Saved> m_saved;
};

struct Lighting_options {
    // Weigh glossy light from area lights against BSDF directions.
    bool glossy_mis = true;
    // Lights choose their points for the shading point.
    bool optimal_light_sampling = true;
    // Diffuse interreflection by final gathering (no map): off unless rays are given.
    std::uint32_t final_gather_rays = 0;
    float final_gather_max_distance = 0.0f;
    // Glossy interreflection by traced glossy rays (no map): off unless rays are given; past
    // the trace depth one ray along the mean sampled direction stands for them.
    std::uint32_t glossy_rays = 0;
    std::uint32_t glossy_trace_depth = 0;
    // A built final-gather map that gathers are looked up in first, and the factor of the
    // ray footprint its records reach; the map is not owned.
    SWRCLIB::Irradiance_map* final_gather_map = nullptr;
    float final_gather_radius_factor = 0.0f;
    // A built glossy map that glossy lookups try first, and its radius factor; not owned.
    SWRCLIB::Irradiance_map* glossy_map = nullptr;
    float glossy_radius_factor = 0.0f;
    // What final-gather rays read where they end; the caustic estimate is also added at the
    // shading point of objects that receive caustics.
    Gather_maps gather_maps;
    // Image-based lighting: this thread's view of the environment's light regions (not
    // owned), null for none. Its light joins the direct light, or with ibl_as_indirect the
    // indirect light. A visibility map (not owned) with a non-zero radius factor stands in
    // for the shadow rays where it has records.
    SWRCLIB::IBL_context* ibl = nullptr;
    bool ibl_as_indirect = false;
    SWRCLIB::Irradiance_map* ibl_map = nullptr;
    float ibl_radius_factor = 0.0f;
    // Ambient occlusion as shaders ask for it: off unless enabled; rays per estimate at full
    // importance, hits nearer than falloff_start count whole and fall off to nothing at
    // max_distance. A map (not owned) with a non-zero radius factor answers first, and takes
    // what is computed while it is being built.
    struct Occlusion {
        bool enabled = false;
        std::uint32_t rays = 0;
        float radius_factor = 0.0f;
        float falloff_start = 1e36f;
        float max_distance = 1e36f;
        SWRCLIB::Irradiance_map* map = nullptr;
        // As the occlusion map's options ask: its mode switches it on; the rays, lookup radius,
        // falloff start and reach are the options' second to fifth values. The map is not set.
        void take_map_options(const ICMAP::IC_options& ao);
    } occlusion;
};

class Swrc_lighting : public SWRCLIB::Swrclib_lighting {
public:
    Swrc_lighting(SWRCLIB::Swrclib_render_context* render, std::shared_ptr<const Frame_lights> lights,
                  const Lighting_options& options = Lighting_options());
    ~Swrc_lighting() override;
    Swrc_lighting(const Swrc_lighting&) = delete;
    Swrc_lighting& operator=(const Swrc_lighting&) = delete;

    void direct_light(SWRCLIB::Swrclib_state& state, bool diffuse, bool glossy, bool specular, Spectrum* diffuse_out,
                      Spectrum* glossy_out, Spectrum* specular_out, Spectrum* sum) override;
    void indirect_light(SWRCLIB::Swrclib_state& state, bool diffuse, bool glossy, bool specular,
                        Spectrum* diffuse_out, Spectrum* glossy_out, Spectrum* specular_out, Spectrum* sum) override;
    bool visible_light(const RDIFF::Ray_diff& ray, double t_min, double t_max, double* distance,
                       Spectrum* radiance) override;
    void light_samples(SWRCLIB::Swrclib_state& state, std::vector<SHADER::Light_sample>* samples) override;
    float occlusion(SWRCLIB::Swrclib_state& state, const SOFTSHAD::Occlusion_options_struct& options) override;

    const Frame_lights& get_lights() const { return *m_lights; }
    Lighting_options options;

private:
    // The colour of a light of this frame's list.
    Spectrum colour_of(const Swrc_light& light) const;
    // Adds the environment's diffuse and glossy light at the state (either may be null)
    // where image-based lighting applies.
    void add_image_based_light(SWRCLIB::Swrclib_state& state, const SHADER::Brdf* bsdf, const SHADER::Brdf_geom* geom,
                               const SHADER::Brdf_state* bsdf_state, const Vector& outgoing, Spectrum* diffuse,
                               Spectrum* glossy);

    SWRCLIB::Swrclib_render_context* m_render;
    std::shared_ptr<const Frame_lights> m_lights;
    Render_shadow_context m_shadows;
    Light_state_pool m_light_states;
    Swrc_light_eval m_eval;
    Swrc_light_sampler m_sampler;
    // The environment record's directions for light loops; null without image-based lighting.
    std::unique_ptr<Environment_sampler> m_environment;
};

} // namespace SWRC
} // namespace QV

#endif
