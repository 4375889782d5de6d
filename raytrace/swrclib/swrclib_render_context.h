// The render context of one render thread: it casts a ray through the scene intersector with
// the visibility mask of its ray type, counts it, refuses it past the depth limits counted from
// the state that traced it, and hands back a pooled shading state set up at what the ray met.
// Everything it hands out (states, shader blocks, BSDFs) belongs to this one thread and comes
// back to its pools; an owner rebinds it with set() for the next job instead of building one.
//
//   Swrclib_render_context context(transaction, scene, &intersector);
//   Vector4 colour = context.trace_main(ray, RAY_TYPE_EYE, 0.0, 1e36, nullptr);
//   Swrclib_state* child = context.trace(ray, RAY_TYPE_REFLECT, 0, 1e36, nullptr, &hit, parent);
//   ...
//   child->release();
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_RENDER_CONTEXT_H
#define RAYTRACE_SWRCLIB_SWRCLIB_RENDER_CONTEXT_H

#include "raytrace/swrclib/swrclib_shader_context.h"

#include <qv/korvid_runtime.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace SAMP {
struct Sample_context;
}
namespace SCENE {
class Access_texture;
}
namespace SWRCLIB {

class Swrclib_state;

// The distance of a missed or unbounded ray.
const double NO_HIT_DISTANCE = 1e36;

// The visibility mask of a ray type (the low byte of a ray's flags): a combined type takes the
// union of its bits' masks and 0 the eye mask, so that every one of the 256 entries names the
// objects it may hit. Environment rays meet nothing of the scene.
std::uint32_t ray_type_mask_for(std::uint32_t type);

// Light arriving at a shading point, as the lighting library computes it. Into each non-null
// part its share, into sum all of them. Without one installed a context lights nothing.
class Swrclib_lighting {
public:
    virtual ~Swrclib_lighting() = default;
    virtual void direct_light(Swrclib_state& state, bool diffuse, bool glossy, bool specular,
                              SOFTSHAD::Spectrum* diffuse_out, SOFTSHAD::Spectrum* glossy_out,
                              SOFTSHAD::Spectrum* specular_out, SOFTSHAD::Spectrum* sum) = 0;
    virtual void indirect_light(Swrclib_state& state, bool diffuse, bool glossy, bool specular,
                                SOFTSHAD::Spectrum* diffuse_out, SOFTSHAD::Spectrum* glossy_out,
                                SOFTSHAD::Spectrum* specular_out, SOFTSHAD::Spectrum* sum) = 0;
    // The light samples a compiled shader's light loop walks at the state's point, in the
    // light list's order: where each lies, the way and distance to it, the cosine to the
    // normal, what it sends with its shadow (contribution) and without (raw contribution), and
    // the shadow. None without lights.
    virtual void light_samples(Swrclib_state& state, std::vector<SHADER::Light_sample>* samples)
    {
        (void)state;
        samples->clear();
    }
    // The ambient occlusion a shader asks for at the state's hit: 0 (open) to 1 (closed); 0
    // where none is computed.
    virtual float occlusion(Swrclib_state& state, const SOFTSHAD::Occlusion_options_struct& options)
    {
        (void)state, (void)options;
        return 0.0f;
    }
    // The nearest visible area light along the ray between t_min and t_max: its distance and
    // the radiance it sends back along the ray. False when the ray meets none.
    virtual bool visible_light(const RDIFF::Ray_diff& ray, double t_min, double t_max, double* distance,
                               SOFTSHAD::Spectrum* radiance)
    {
        (void)ray, (void)t_min, (void)t_max, (void)distance, (void)radiance;
        return false;
    }
};

class Swrclib_render_context : public Swrclib_context {
public:
    Swrclib_render_context(DB::Transaction* transaction, DB::Tag scene, Intersector* intersector);
    ~Swrclib_render_context() override;

    // Rebinds a pooled context for a new job: counters, cut-offs, backgrounds and the map-build
    // kind start again and the depth limits are 3 each, save the shadow depth, which keeps 5 (a
    // lower one would block shadow rays through stacked transparent surfaces that a fresh
    // context lets through). Pools, BSDFs and the lighting survive.
    void set(DB::Transaction* transaction, DB::Tag scene, Intersector* intersector);

    Swrclib_render_context* get_render_context() override { return this; }
    SHADER::Pool<SHADER::State>::Pooled* create_shader_state() override;

    // Fills the state for the ray; true when the ray hit a surface. Environment rays (bit 64)
    // are neither intersected nor counted; with a parent the depths count from the parent's,
    // and a ray past a limit becomes a miss without being intersected. `skip` is the hit the
    // ray leaves.
    bool trace(Swrclib_state& state, const RDIFF::Ray_diff& ray, std::uint32_t flags, double t_min,
               double t_max, const SAMP::Sample_context* sample, const Intersection_state* skip,
               const Swrclib_state* parent);
    // The same into a state from the pool, handed out with one reference.
    Swrclib_state* trace(const RDIFF::Ray_diff& ray, std::uint32_t flags, double t_min, double t_max,
                         const SAMP::Sample_context* sample, const Intersection_state* skip,
                         const Swrclib_state* parent);
    // Traces the ray and gathers the list from what it meets, outputs named as declared;
    // true when it hit a surface.
    bool trace(const RDIFF::Ray_diff& ray, std::uint32_t flags, double t_min, double t_max,
               const SAMP::Sample_context* sample, const SOFTSHAD::Gather_result_struct& results, bool* success);
    // A pooled state set up at a hit found elsewhere (the frame's own eye-ray cast), as trace
    // would have set it up; one reference.
    Swrclib_state* shade(const Intersection_state& hit, std::uint32_t flags, const SAMP::Sample_context* sample);
    // A shadow ray from the parent's hit between near and far: the state of what blocks it
    // (one reference), also of a ray refused at the shadow-depth limit, which counts as
    // blocked; null when the ray reaches its end.
    Swrclib_state* trace_shadow(const RDIFF::Ray_diff& ray, double t_near, double t_far, Swrclib_state* parent);
    // The colour of a primary ray: what its shader makes of it, transparency blended in; with
    // see_visible_lights, a visible area light in front of the first surface instead (alpha 1).
    SOFTSHAD::Vector4 trace_main(const RDIFF::Ray_diff& ray, std::uint32_t flags, double t_min, double t_max,
                                 const SAMP::Sample_context* sample, bool see_visible_lights = false);
    // The state's debug colour for a primary ray (lights are not looked at).
    SOFTSHAD::Vector4 debug_visualization(const RDIFF::Ray_diff& ray, std::uint32_t flags, double t_min, double t_max,
                                          const SAMP::Sample_context* sample);
    // Shades every surface along the ray in order; the number of surfaces met.
    unsigned trace_through(const RDIFF::Ray_diff& ray, std::uint32_t flags, double t_min, double t_max,
                           const SAMP::Sample_context* sample);

    Intersector* get_intersector() const { return m_intersector; }

    // The texture a missed ray shows when no environment shader runs; 0 for none.
    void set_environment_map(DB::Tag texture);
    SCENE::Access_texture* get_environment_map() const { return m_environment_map.get(); }

    // Reads what the traversed options say of the scene's shading: the section culling and
    // whether compiled shaders and light shaders run. Construction and set() run it.
    void read_scene_options();
    // Cuts [t_min, t_max] to the section for a ray of the type; false when nothing is left, or
    // the ray lies wholly in the cut-away part. True, unchanged, for types it does not cull.
    bool clip_to_section(const RDIFF::Ray& ray, std::uint32_t type, double* t_min, double* t_max) const;
    // The section plane n . x = offset; the ray types (bits of the low byte) it culls.
    Vector3f section_normal{0.0f, 0.0f, 0.0f};
    float section_offset = 0.0f;
    std::uint32_t section_types = 0;

    // BSDFs shaders placed in their blocks; destroyed in order, their memory is the blocks'.
    void register_brdf(SHADER::Brdf* brdf) { brdfs.push_back(brdf); }
    void destroy_brdfs();

    Swrclib_lighting* lighting = nullptr;
    std::uint32_t ray_type_mask[256];
    std::uint64_t ray_count[256];
    std::uint32_t max_trace_depth = 3;
    std::uint32_t max_reflection_depth = 3;
    std::uint32_t max_refraction_depth = 3;
    std::uint32_t max_shadow_depth = 5;
    float min_importance_cutoff = 0.0f;
    float max_importance_cutoff = 0.0f;
    SOFTSHAD::Vector4 background_top{0.0f, 0.0f, 0.0f, 0.0f};
    SOFTSHAD::Vector4 background_bottom{0.0f, 0.0f, 0.0f, 0.0f};
    // The scene's environment function (0 for none) in the top-level function table.
    std::uint32_t environment_function = 0;
    // The camera and frame the shaders of this context read; not owned, null for none.
    const SOFTSHAD::Frame* frame = nullptr;
    // 0 while rendering the image; a map builder's kind of map otherwise.
    std::uint32_t map_build_kind = 0;
    // Whether final-gather rays run compiled shaders, and whether image-based lighting stands
    // in for what they miss.
    bool use_korvid_fg = true;
    bool image_based_lighting = false;
    // The instance number image-based lighting draws its shadow rays under: a progressive
    // renderer gives each pass its own so that passes do not repeat one estimate.
    std::uint32_t ibl_instance = 0;
    // The raster position of the current eye sample and its differentials, set before eye rays
    // are traced; states whose set-up leaves them unset take them.
    float raster[2] = {0.0f, 0.0f};
    float raster_dx[2] = {1.0f, 0.0f};
    float raster_dy[2] = {0.0f, 1.0f};
    std::vector<SHADER::Brdf*> brdfs;
    std::uint32_t created_states = 0;
    // The view of the frame, row-vector matrices: what shaders see as camera and raster space.
    SWSHADER::Transform_matrix world_to_camera = SWSHADER::Transform_matrix::identity();
    SWSHADER::Transform_matrix camera_to_world = SWSHADER::Transform_matrix::identity();
    SWSHADER::Transform_matrix world_to_raster = SWSHADER::Transform_matrix::identity();
    SWSHADER::Transform_matrix raster_to_world = SWSHADER::Transform_matrix::identity();

private:
    // The state serial a newly handed-out state carries.
    std::uint32_t next_serial() { return ++m_serial; }

    Intersector* m_intersector;
    std::uint32_t m_serial = 0;
    std::unique_ptr<SCENE::Access_texture> m_environment_map;
};

} // namespace SWRCLIB
} // namespace QV

#endif
