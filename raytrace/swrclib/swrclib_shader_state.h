// The shading state compiled software shaders run against inside the software renderer: one
// ray with its differentials and the hit it produced, answering state variables by symbol.
// Only the ray and the hit are filled at setup; everything derived (direction and length after
// a moved point, the normal's dot product with the direction, screen derivatives of position,
// normal, parametric and texture coordinates, texture tangents, object transforms) is computed
// when a shader first reads it and kept until a write invalidates it: writing ORG or POINT
// forgets DIR, RAY_LENGTH and DOT_ND; writing NORMAL forgets DOT_ND.
//
//   state->begin_setup();
//   state->get_intersection() = hit;    // ray, hit kind, hit record
//   state->end_setup();                 // POINT, NORMAL, UV, ... of the hit
//   float nd = state->get_scalar(State_sym::DOT_ND);
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_SHADER_STATE_H
#define RAYTRACE_SWRCLIB_SWRCLIB_SHADER_STATE_H

#include "raytrace/swrclib/swrclib_data_block.h"
#include "raytrace/swrclib/swrclib_intersector.h"
#include "raytrace/swrclib/swrclib_sampling_context.h"
#include "softshader/runtime/shader_state.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV {
namespace TRAVERSE {
class Leaf_func;
}
namespace SCENE {
class Access_texture;
}
namespace SWRCLIB {

class Swrclib_context;
class Swrclib_render_context;

using SWSHADER::Transform_matrix;
using SHADER::State_sym;
using SOFTSHAD::Vector2;
using SOFTSHAD::Vector3;
using SOFTSHAD::Vector4;

// Symbols of the runtime's table that its enumeration leaves unnamed.
const int SYM_RAY_LENGTH_DIFF = 27;
const int SYM_DOT_ND_DIFF = 31;
const int SYM_TIME = 35;
const int SYM_TRACE_DEPTH = 37;

// Ray-type codes of the state's ray-type word.
enum Ray_type : unsigned {
    RAY_TYPE_EYE = 1,
    RAY_TYPE_TRANSPARENT = 2,
    RAY_TYPE_REFRACT = 4,
    RAY_TYPE_REFLECT = 8,
    RAY_TYPE_SHADOW = 16,
    RAY_TYPE_OCCLUSION = 32,
    RAY_TYPE_ENVIRONMENT = 64
};

// u and v completing n to a frame: u perpendicular to n (unit when it can be), v = u x n.
void make_basis(const Vector3& n, Vector3* u, Vector3* v);

class Swrclib_state : public SWSHADER::Shader_state {
public:
    // Null tables choose this class's defaults.
    explicit Swrclib_state(Swrclib_context* context, const unsigned* value_locations = nullptr,
                           const bool* writeable = nullptr);
    Swrclib_state();
    ~Swrclib_state() override;

    // Fills the default tables; the shading-library module runs it once as it starts.
    static void init();
    static const unsigned* get_default_locations();
    static const bool* get_default_writeable();

    int get_int(State_sym::Id symbol) const override;
    float get_scalar(State_sym::Id symbol) const override;
    Vector2 get_vector2(State_sym::Id symbol) const override;
    Vector3 get_vector3(State_sym::Id symbol) const override;
    Vector4 get_vector4(State_sym::Id symbol) const override;
    int get_dim() const { return 0; }
    // Columns: texture tangent i, texture binormal i and the base shading normal.
    SOFTSHAD::Matrix3x3f get_tangent_space(int space) const override;
    int get_ray_flags() const override { return int(m_ray_type | m_ray_flags); }
    void get_ray_diff(SOFTSHAD::Ray_diff_struct* out) const override;
    // The reflection depth for reflection rays, the refraction depth for refraction rays.
    int get_trace_depth(int ray_type) const override;
    void set_vector3(State_sym::Id symbol, const Vector3& value) override;
    using Shader_state::set_vector3;

    void begin_setup() override;
    void end_setup() override;
    // Object to world, camera or raster and back from the hit object; the unit matrix for any
    // other pair and without a hit.
    const Transform_matrix* load_transform(int from, int to) const override;

    // The hit material's shader of a shader id or BSDF id; null without a hit or scene.
    const TRAVERSE::Leaf_func* get_shader(int shader_id) const;
    const TRAVERSE::Leaf_func* get_bsdf(int bsdf_id) const;

    Intersection_state& get_intersection() { return m_intersection; }
    const Intersection_state& get_intersection() const { return m_intersection; }
    Swrclib_context* get_swrclib_context() const { return m_swrclib_context; }
    Swrclib_sampling_context& get_sampling() { return m_sampling; }
    const Vector3& get_base_normal() const { return m_base_normal; }

    // ---- shading at the hit, through the render context that traced the ray

    // What runs for a shader slot of the hit's material (1 surface, 2 transparency), or for a
    // ray that hit nothing.
    enum Shader_outcome { RUN_SHADER = 0, NO_SHADER_FUNCTION = 1, ENVIRONMENT = 2, NOTHING = 3 };
    // Lays the block out for what runs and returns the shader (null for none); the function
    // it belongs to comes back through `function`.
    SHADER::Shader* setup_shader(Swrclib_data_block& block, const TRAVERSE::Leaf_func*& function, int id,
                                 Shader_outcome* outcome);
    // The surface shader of the hit, or what a missed ray sees, into the block; the surface's
    // IOR is on the path's stack meanwhile.
    void eval_shader(Swrclib_data_block& block);
    // What the material's IOR function gives; 1 without one.
    float surface_ior();
    // The hit's BSDF; the shared black one (warned once) when the material gives none.
    SHADER::Brdf* brdf();
    // The hit's BSDF made ready for the lighting: initialised once per hit, its geometry and
    // per-hit values kept in this state until the next hit.
    const SHADER::Brdf* prepare_brdf(const SHADER::Brdf_geom** geom, const SHADER::Brdf_state** state);
    // Answers a gather list: named shader outputs from one evaluation (only when one is
    // asked for), state variables as they are. Each entry gets its success flag when `success`
    // is given; an entry that cannot be answered keeps its destination.
    void gather(const SOFTSHAD::Gather_result_struct& results, bool* success, bool declared_names);
    // The surface's "result" with what lies behind a transparent surface blended in.
    SOFTSHAD::Vector4 gather_result_color();
    SOFTSHAD::Spectrum gather_result_spectrum();

    bool trace(const SOFTSHAD::Ray_diff_struct& ray, const SOFTSHAD::Trace_ray_options& options, int unused,
               SOFTSHAD::Gather_result_struct* results) override;
    bool trace(const SOFTSHAD::Ray_diff_base& ray, const SOFTSHAD::Trace_options_struct& options, int unused,
               SOFTSHAD::Gather_result_struct* results) override;
    SOFTSHAD::Spectrum trace_reflection(const RDIFF::Ray_diff& ray, float weight, bool allow_environment);
    SOFTSHAD::Spectrum trace_refraction(const RDIFF::Ray_diff& ray, float weight, bool allow_environment);
    SOFTSHAD::Spectrum trace_glossy(const RDIFF::Ray_diff& ray, float weight);
    // What lies behind the surface, along the ray moved to the hit.
    SOFTSHAD::Vector4 trace_transparency(float weight);
    SOFTSHAD::Spectrum trace_environment(const RDIFF::Ray_diff& ray, unsigned ray_type);
    // value = t x behind + (1 - t) x value, t the material's transparency.
    void gather_trace_transparency(SOFTSHAD::Vector4& value, const Swrclib_data_block& surface_block);
    // What the surface lets through for a shadow ray.
    SOFTSHAD::Spectrum gather_transparency();
    // True when nothing of the scene blocks the ray; `distance`, when given, receives the
    // blocker's distance.
    bool visibility(const RDIFF::Ray_diff& ray, unsigned ray_type, double* distance);
    // What a perfectly specular surface passes on along the ray: the nearest visible area
    // light, else the environment when nothing blocks the ray, else black.
    SOFTSHAD::Spectrum direct_specular(const RDIFF::Ray_diff& ray, unsigned ray_type);
    // The hit object's "shadow_recv" flag; false without a hit.
    bool receive_shadows() const;
    // The environment texture along the ray: a cube map by the direction, any other picture
    // as a latitude-longitude map.
    static SOFTSHAD::Vector4 lookup_environment_map(SCENE::Access_texture& texture, const RDIFF::Ray_diff& ray);
    // The shading normal as a colour at a hit, magenta for a miss.
    SOFTSHAD::Vector4 debug_visualization();
    // The incoming ray moved to the hit, kept until the state is set up again.
    const RDIFF::Ray_diff& compute_shifted_ray();
    void direct_light(bool diffuse, bool glossy, bool specular, SOFTSHAD::Spectrum* diffuse_out,
                      SOFTSHAD::Spectrum* glossy_out, SOFTSHAD::Spectrum* specular_out,
                      SOFTSHAD::Spectrum* sum) override;
    void indirect_light(bool diffuse, bool glossy, bool specular, SOFTSHAD::Spectrum* diffuse_out,
                        SOFTSHAD::Spectrum* glossy_out, SOFTSHAD::Spectrum* specular_out,
                        SOFTSHAD::Spectrum* sum) override;
    using SHADER::State::direct_light;
    using SHADER::State::indirect_light;
    // The occluded share of the options' cone at the hit, 0 (open) to 1, as the lighting
    // estimates it; 0 without one.
    float occlusion(const SOFTSHAD::Occlusion_options_struct& options) override;
    using SHADER::State::occlusion;
    // The light loop of a compiled shader: the lighting's samples at this point, drawn once
    // per set-up of the state.
    int get_light_count() const override;
    SHADER::Light_sample get_light(int index) const override;

    Swrclib_render_context* get_render_context() const;
    // The frame of the render context that traced this state.
    const SOFTSHAD::Frame* get_frame() const override;
    float get_importance() const { return m_importance; }
    void set_importance(float importance)
    {
        m_importance = importance;
        mark_set(State_sym::IMPORTANCE, true);
    }
    int get_total_depth() const { return m_trace_depth; }
    void set_total_depth(int depth) { m_trace_depth = depth; }
    // Whether a ray that meets nothing may show the environment.
    bool environment_allowed = true;
    // The ray was refused at a depth limit: a shadow ray cut so counts as blocked.
    bool depth_cut = false;

    unsigned get_ray_type() const { return m_ray_type; }
    void set_ray_type(unsigned type) { m_ray_type = type; }
    unsigned get_extra_ray_flags() const { return m_ray_flags; }
    void set_extra_ray_flags(unsigned flags) { m_ray_flags = flags; }
    int reflection_depth = 0;
    int refraction_depth = 0;
    int shadow_depth = 0;

private:
    struct Prototype_tag {};
    // Only for measuring where the members lie.
    explicit Swrclib_state(Prototype_tag);
    // The tables are filled before the first state uses them.
    static void ensure_tables();
    void init_members();
    // Computes a lazily derived symbol when it is not valid.
    void ensure(int symbol) const;
    void compute_direction_and_ray_length();
    void compute_dot_nd();
    void compute_dot_nd_d(int axis);
    void compute_dp_d(int axis);
    void compute_xy_to_uv();
    void compute_duv_d(int axis);
    void compute_dn_d(int axis);
    void compute_base_geometry();
    // Texture coordinate, derivative, tangent and binormal of space i (below 256).
    const float* get_texture(unsigned space) const;
    Vector4 get_texture_d(unsigned space, int axis) const;
    const float* get_texture_du(unsigned space, int which) const;
    const float* get_texture_frame(unsigned space, bool tangent) const;
    bool has_hit() const { return m_intersection.has_hit(); }

    Swrclib_context* m_swrclib_context = nullptr;
    Intersection_state m_intersection;
    float m_point_dx[3] = {}, m_point_dy[3] = {};
    float m_normal_dx[3] = {}, m_normal_dy[3] = {};
    float m_normal_geom[3] = {};
    float m_plane_offset = 0.0f;
    float m_uv[2] = {}, m_uv_dx[2] = {}, m_uv_dy[2] = {};
    // Length, d/dx, d/dy, side by side: RAY_LENGTH_DIFF reads all three.
    float m_ray_length[3] = {};
    float m_dot_nd[3] = {};
    int m_backside = 0;
    float m_refracted_ior = 1.0f;
    float m_incident_ior = 1.0f;
    int m_inside = 0;
    float m_time = 0.0f;
    float m_importance = 1.0f;
    float m_raster[2] = {}, m_raster_dx[2] = {}, m_raster_dy[2] = {};
    RDIFF::Ray_diff m_shifted_ray;
    bool m_shifted_valid = false;
    const SHADER::Brdf* m_brdf = nullptr;
    std::int64_t m_brdf_stamp = -1;
    SHADER::Brdf_geom m_brdf_geom{};
    std::vector<std::max_align_t> m_brdf_state;
    int m_trace_depth = 0;
    // NORMAL_GEOM_DX to MOTION_DY share this slot.
    float m_shared_zero[3] = {};
    // Symbols without a slot read from here, which nothing writes.
    const float m_no_slot[4] = {};
    Vector3 m_base_normal;
    unsigned m_ray_type = RAY_TYPE_EYE;
    unsigned m_ray_flags = 0;
    // du/dx, du/dy, u; dv/dx, dv/dy, v.
    double m_basis[2][3] = {};
    bool m_basis_valid = false;
    // Between object (1), world (0), camera (2) and raster (3) space, by [from][to].
    mutable Transform_matrix m_matrices[4][4];
    Swrclib_sampling_context m_sampling;
    mutable std::vector<SHADER::Light_sample> m_light_samples;
    mutable std::int64_t m_light_stamp = -1;

    static unsigned s_locations[TABLE_SIZE];
    static bool s_writeable[TABLE_SIZE];
};

} // namespace SWRCLIB
} // namespace QV

#endif
