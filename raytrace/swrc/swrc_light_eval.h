// What one light sample contributes at a shading point: the light's radiance towards the
// point and the share of it that gets past occluders. A light with a Korvid light shader runs
// it against a light state; a light without one asks its light source and the renderer's
// shadow test; the environment only gets a visibility test. Either way the results also land
// in the evaluator's block as "result" and "light_shadow", where surface shaders read them
// back through get_light_parameter until the next light is evaluated.
#ifndef RAYTRACE_SWRC_SWRC_LIGHT_EVAL_H
#define RAYTRACE_SWRC_SWRC_LIGHT_EVAL_H

#include "raytrace/swrc/swrc_shader_light_sampler.h"
#include "raytrace/swrc/swrc_shader_light_state.h"
#include "raytrace/swrclib/swrclib_data_block.h"
#include "raytrace/swrclib/swrclib_shader_context.h"

#include <functional>

namespace QV {
namespace SWRC {

// Visibility mask of occlusion rays: "finalgather_cast", "face_front", "face_back".
const std::uint32_t OCCLUSION_VISIBILITY = 0x600800u;

using SWRCLIB::Transform_matrix;

struct Light_eval_options {
    // The traversed options' legacy switch: a light shader's result is per light area.
    bool area_scaling_legacy = false;
    // Whether the surface receives shadows (its light state's shadowing tests them).
    bool receive_shadows = true;
};

// A light source's radiance towards the point its light state describes.
using Source_contribution = std::function<Spectrum(const Swrc_light&, const Swrc_light_state&)>;

class Swrc_light_eval : public Light_sample_evaluator {
public:
    // With a pool each light sample takes its light state from it; without, the evaluator's
    // own serves every sample.
    Swrc_light_eval(SWRCLIB::Swrclib_context* context, Shadow_context* shadows, SWRCLIB::Swrclib_state* state,
                    const Light_eval_options& options = Light_eval_options(), Light_state_pool* pool = nullptr);
    // Copies take a block of their own with the source's bytes.
    Swrc_light_eval(const Swrc_light_eval& other);
    Swrc_light_eval& operator=(const Swrc_light_eval& other);
    ~Swrc_light_eval() override;

    void set_state(SWRCLIB::Swrclib_state* state) { m_state = state; }
    SWRCLIB::Swrclib_state* get_state() const { return m_state; }
    // Until the light sources offer their own, a light without shader gives its power.
    void set_source_contribution(Source_contribution contribution) { m_contribution = std::move(contribution); }

    void eval_shader(const Swrc_light& light, const Vector& light_point, const Vector& direction,
                     const Vector& light_normal, Spectrum* contribution, float distance, float dot_nl, float weight,
                     float area, Spectrum* shadow) override;
    bool get_light_parameter(const Swrc_light& light, const char* name, int type, void* destination) override;

    const SWRCLIB::Swrclib_data_block& get_block() const { return m_block; }
    Swrc_light_state& get_light_state() { return m_light_state; }

private:
    // Writes a spectrum into an output by its type; nothing for a missing output.
    void write_output(const char* name, const Spectrum& value);
    // Reads an output as a spectrum; false when missing or of no usable type.
    bool read_output(const char* name, Spectrum* value) const;
    void copy_block_from(const Swrc_light_eval& other);

    SWRCLIB::Swrclib_context* m_context;
    Shadow_context* m_shadows;
    SWRCLIB::Swrclib_state* m_state;
    Light_eval_options m_options;
    SWRCLIB::Swrclib_data_block m_block;
    Swrc_light_state m_light_state;
    Light_state_pool* m_pool = nullptr;
    Source_contribution m_contribution;
};

} // namespace SWRC
} // namespace QV

#endif
