// The state a light shader sees while it is evaluated for one surface point: the light-side
// variables (LIGHT_POINT, LIGHT_NORMAL, LIGHT_DIRECTION, ...) are its own, NORMAL means the
// light's normal, and everything else is the surface state's. Tracing, lighting and occlusion
// make no sense inside a light shader and answer neutrally. Light space (4) is the light's
// frame: transforms into and out of it go through internal space.
//
//   Swrclib_light_state light;            // filled by the light sampler per sample
//   Spectrum exitance;
//   if (!eval_shader_output(&light, def, SHADER_ID_RADIANT_EXITANCE, "result", exitance))
//       exitance = power;                 // the caller's fallback
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_LIGHT_STATE_H
#define RAYTRACE_SWRCLIB_SWRCLIB_LIGHT_STATE_H

#include "raytrace/swrclib/swrclib_data_block.h"
#include "raytrace/swrclib/swrclib_shader_state.h"

#include <cstdint>

namespace QV {
namespace SWRCLIB {

// A light's shader definition: the light leaf in the top-level scene.
struct Swrclib_light_def {
    std::int32_t subassembly = -1;
    std::uint32_t leaf_index = 0;
};

// The material shader kinds a light carries.
using SOFTSHAD::Tag;

const int SHADER_ID_LIGHT = 7;
const int SHADER_ID_RADIANT_EXITANCE = 8;
// Set in the ray-type word while a light shader runs.
const unsigned RAY_FLAG_LIGHT_SHADER = 0x4000;

class Swrclib_light_state : public SHADER::State {
public:
    Swrclib_light_state() = default;
    Swrclib_light_state(const Swrclib_light_state&) = delete;
    Swrclib_light_state& operator=(const Swrclib_light_state&) = delete;
    ~Swrclib_light_state() override = default;

    void set_surface(Swrclib_state* surface) { m_surface = surface; }
    Swrclib_state* get_surface() const { return m_surface; }

    int get_int(State_sym::Id symbol) const override;
    float get_scalar(State_sym::Id symbol) const override;
    Vector2 get_vector2(State_sym::Id symbol) const override;
    Vector3 get_vector3(State_sym::Id symbol) const override;
    Vector4 get_vector4(State_sym::Id symbol) const override;
    void set_int(State_sym::Id symbol, int value) override;
    void set_scalar(State_sym::Id symbol, float value) override;
    void set_vector2(State_sym::Id symbol, const Vector2& value) override;
    void set_vector3(State_sym::Id symbol, const Vector3& value) override;
    void set_vector4(State_sym::Id symbol, const Vector4& value) override;
    SOFTSHAD::Matrix3x3f get_tangent_space(int space) const override;
    int get_ray_flags() const override;
    int get_trace_depth(int ray_type) const override;
    void get_ray_diff(SOFTSHAD::Ray_diff_struct* out) const override;
    const SOFTSHAD::Frame* get_frame() const override;
    SOFTSHAD::Log* get_log() const override;
    SOFTSHAD::Sampler* get_sampler() const override;
    // Through light space by way of internal space; the surface state's for other pairs.
    SOFTSHAD::Matrix4x4f get_transform(int from, int to) const override;

    Vector4 tex1D(Tag texture, float c) override;
    Vector4 tex2D(Tag texture, const Vector2& c) override;
    Vector4 tex3D(Tag texture, const Vector3& c) override;
    Vector4 texCUBE(Tag texture, const Vector3& c) override;
    Vector4 tex2D(Tag texture, const Vector2& c, const Vector2& dx, const Vector2& dy) override;
    using SHADER::State::tex1D;
    using SHADER::State::tex2D;
    using SHADER::State::tex3D;
    using SHADER::State::texCUBE;
    bool get_texture_size(Tag texture, int* width, int* height, int* depth) override;
    SOFTSHAD::Spectrum lookup_light_profile(SOFTSHAD::Light_profile_tag profile, const Vector2& angles,
                                            bool normalized = false) override;
    // The profile in the direction from the light to the surface, in the light's frame.
    SOFTSHAD::Spectrum lookup_light_profile(SOFTSHAD::Light_profile_tag profile, bool normalized) override;

    // Neutral inside a light shader.
    Vector4 shadowing() override { return Vector4(1.0f); }
    float occlusion(...) override { return 0.0f; }
    Vector4 irradiance(...) override { return Vector4(); }
    SOFTSHAD::Spectrum direct_light(...) override { return SOFTSHAD::Spectrum(0.0f); }
    SOFTSHAD::Spectrum indirect_light(...) override { return SOFTSHAD::Spectrum(0.0f); }
    void direct_light(bool, bool, bool, SOFTSHAD::Spectrum*, SOFTSHAD::Spectrum*, SOFTSHAD::Spectrum*,
                      SOFTSHAD::Spectrum*) override {}
    void indirect_light(bool, bool, bool, SOFTSHAD::Spectrum*, SOFTSHAD::Spectrum*, SOFTSHAD::Spectrum*,
                        SOFTSHAD::Spectrum*) override {}
    float occlusion(const SOFTSHAD::Occlusion_options_struct&) override { return 0.0f; }
    bool trace(const SOFTSHAD::Ray_diff_base&, const SOFTSHAD::Trace_options_struct&, int,
               SOFTSHAD::Gather_result_struct*) override { return false; }
    bool trace(const SOFTSHAD::Ray_diff_struct&, const SOFTSHAD::Trace_ray_options&, int,
               SOFTSHAD::Gather_result_struct*) override { return false; }
    bool call_shader(SOFTSHAD::Shader_io_struct*) override { return false; }
    bool get_shader_parameter(const SOFTSHAD::String&, SOFTSHAD::Type_code::Id, void*) override { return false; }
    bool get_ray_data(const char*, SOFTSHAD::Type_code::Id, std::size_t, void*) override { return false; }
    void clear_ray_data(const char* = nullptr) override {}
    bool exists_scene_data(Data_source) const override { return false; }

    // A plain light state is its caller's: counting does nothing, release deletes it.
    void add_ref() override {}
    void release() override { delete this; }

    Swrclib_context* get_context() const { return m_surface ? m_surface->get_swrclib_context() : nullptr; }
    unsigned get_ray_type() const { return m_surface ? m_surface->get_ray_type() : 0; }
    void set_ray_type(unsigned type)
    {
        if (m_surface)
            m_surface->set_ray_type(type);
    }
    int get_coordsystem(const char* name) const;

    void set_factory(SHADER::Shader_factory* factory) { m_factory = factory; }
    SHADER::Shader_factory* get_factory() const { return m_factory; }
    // Row-vector matrices owned by whoever fills the state.
    void set_matrices(const Transform_matrix* internal_to_light, const Transform_matrix* light_to_internal)
    {
        m_internal_to_light = internal_to_light;
        m_light_to_internal = light_to_internal;
    }
    const Transform_matrix* get_internal_to_light() const { return m_internal_to_light; }
    const Transform_matrix* get_light_to_internal() const { return m_light_to_internal; }

    // The light-side variables, public to the filler.
    Vector3 light_point, light_point_dx, light_point_dy;
    Vector3 light_normal, light_normal_dx, light_normal_dy;
    Vector3 light_to_surface, light_to_surface_dx, light_to_surface_dy;
    Vector3 light_direction;
    Vector2 light_uv, light_uv_dx, light_uv_dy;
    float light_dot_nl = 0, light_dot_nl_dx = 0, light_dot_nl_dy = 0;
    float light_distance = 0, light_distance_dx = 0, light_distance_dy = 0;
    float light_spread_cos = 0, light_distance_limit = 0, light_area = 0;
    int light_type = 0;

protected:
    Swrclib_state* m_surface = nullptr;
    SHADER::Shader_factory* m_factory = nullptr;
    const Transform_matrix* m_internal_to_light = nullptr;
    const Transform_matrix* m_light_to_internal = nullptr;
};

// Evaluates output `output` of the light's shader of kind "radiant_exitance" (id 8) or
// "light" (any other id) for the light state and writes it to result; false, result
// untouched, for a missing light, function, software shader or output, a BSDF, or an output
// that is no scalar, colour or spectrum.
bool eval_shader_output(Swrclib_light_state* state, const Swrclib_light_def& def, int shader_id, const char* output,
                        SOFTSHAD::Spectrum& result);

} // namespace SWRCLIB
} // namespace QV

#endif
