// The render context of one render thread: what traces a ray through the scene intersector,
// per ray type the visibility mask it hands the intersector and the count of rays, the depth
// limits, and what an eye sample writes into the frame's outputs. A thread keeps one and
// rebinds it with set() for the next job instead of building a new one.
#ifndef RAYTRACE_SWRC_SWRC_CONTEXT_H
#define RAYTRACE_SWRC_SWRC_CONTEXT_H

#include "base/serial/serial.h"
#include "db/core/types.h"
#include "opengl/samp/samp_halton.h"
#include "raytrace/swrc/swrc_shader_camera.h"
#include "raytrace/swrclib/swrclib_intersector.h"
#include "scene/render/render_math.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace DB {
class Transaction;
}
namespace SWRCLIB {
class Swrclib_render_context;
class Swrclib_state;
}
namespace SWRC {

class Framebuffer_outputs;
struct Frame_lights;
struct Lighting_options;
class Swrc_lighting;

// Ray types: the low byte of a ray's flags.
enum Ray_type : std::uint32_t {
    RAY_EYE = 1,
    RAY_TRANSPARENT = 2,
    RAY_REFRACTION = 4,
    RAY_REFLECTION = 8,
    RAY_SHADOW = 16,
    RAY_OCCLUSION = 32,
    RAY_ENVIRONMENT = 64
};

// The visibility mask of a ray type: a combined type takes the union of its bits' masks, and
// 0 the eye mask, so that every one of the 256 entries names the objects it may hit.
std::uint32_t ray_type_mask_for(std::uint32_t type);

class Swrc_context {
public:
    Swrc_context(DB::Transaction* transaction, DB::Tag scene, SWRCLIB::Intersector* intersector);
    ~Swrc_context();
    Swrc_context(const Swrc_context&) = delete;
    Swrc_context& operator=(const Swrc_context&) = delete;

    // Rebinds to another job. The shadow depth keeps its limit of 5: a lower one would cut
    // shadow rays through stacked transparent surfaces that a fresh context lets through.
    void set(DB::Transaction* transaction, DB::Tag scene, SWRCLIB::Intersector* intersector);

    // The camera of the camera leaf: world to camera space, for the depth output.
    void set_view(DB::Tag camera_leaf);

    // Fills the hit record for the ray; true on a hit. Environment rays are not intersected
    // and not counted.
    bool trace(SWRCLIB::Intersection_state& state, const RDIFF::Ray_diff& ray, std::uint32_t flags,
               double t_min, double t_max);

    // Writes the sample's value of output i into out (the output's pixel layout) and returns
    // whether the output got one. The result is the background gradient on a miss (alpha 0)
    // and what the hit material's shader makes of the hit (geometry without a shader warned
    // once); "z" is the camera-space depth of the hit, "normal" the world-space normal facing
    // the ray.
    bool write_output(SWRCLIB::Intersection_state& state, const Framebuffer_outputs& outputs,
                      std::size_t i, unsigned char* out);

    // The shading library's context that shades this thread's hits: where the lighting and the
    // environment of the frame are installed.
    SWRCLIB::Swrclib_render_context& get_shading() { return *m_shading; }

    // Lights the hits of this thread with the frame's lights, which the lighting shares with
    // the frame's other threads; null lights nothing. It survives set().
    void install_lighting(std::shared_ptr<const Frame_lights> lights, const Lighting_options& options);
    Swrc_lighting* get_lighting() const { return m_lighting.get(); }

    // The eye sample being shaded: the sample set its light, BSDF and gather samples are
    // drawn from, so that neighbouring pixels do not repeat one estimate.
    SAMP::Sample_context eye_sample;

    // The contexts of one frame share whether the frame has warned of geometry without a
    // shader, so that the warning comes once per frame and not once per thread.
    void share_warning_flag(std::atomic<bool>* flag) { m_shared_warning = flag; }

    std::uint32_t ray_type_mask[256];
    std::uint64_t ray_count[256];
    std::uint32_t max_trace_depth = 3;
    std::uint32_t max_reflection_depth = 3;
    std::uint32_t max_refraction_depth = 3;
    std::uint32_t max_shadow_depth = 5;
    float min_importance_cutoff = 0.0f;
    float max_importance_cutoff = 0.0f;
    SERIAL::Color background_top{0.0f, 0.0f, 0.0f, 0.0f};
    SERIAL::Color background_bottom{0.0f, 0.0f, 0.0f, 0.0f};
    SWRCLIB::Matrix4d world_to_camera = SWRCLIB::Matrix4d::identity();
    // The camera and frame this context's shaders read, filled with the view.
    const Swrc_frame& get_frame() const { return m_frame; }

private:
    void warn_no_shader(const SWRCLIB::Intersection_state& state);
    // The shaders' camera and frame from the camera element and the view's matrices.
    void set_shader_camera(DB::Tag camera_tag, const SWRCLIB::Matrix4d& world_to_camera_matrix,
                           const SWRCLIB::Matrix4d& camera_to_world_matrix);
    // The colour of the hit through the shading library, its rays counted with this context's.
    void shade_hit(const SWRCLIB::Intersection_state& state, float* color);
    // A pooled state set up at the eye hit with this context's limits and view; one reference.
    SWRCLIB::Swrclib_state* shade_state(const SWRCLIB::Intersection_state& hit);
    void count_shading_rays();
    // The named outputs other than "result" of the current sample, from one evaluation.
    void gather_named_outputs(const SWRCLIB::Intersection_state& hit, const Framebuffer_outputs& outputs);

    DB::Transaction* m_transaction = nullptr;
    DB::Tag m_scene;
    SWRCLIB::Intersector* m_intersector = nullptr;
    std::atomic<bool> m_warned_no_shader{false};
    std::atomic<bool>* m_shared_warning = nullptr;
    std::unique_ptr<SWRCLIB::Swrclib_render_context> m_shading;
    std::unique_ptr<Swrc_lighting> m_lighting;
    Swrc_frame m_frame;
    // Each traced eye ray starts a sample; its named outputs are gathered once, at the first
    // one the frame asks for.
    std::uint64_t m_sample_serial = 0;
    struct Named_values {
        std::uint64_t serial = ~std::uint64_t(0);
        std::vector<std::array<unsigned char, 64>> values;
        std::vector<unsigned char> produced;
    } m_named;
};

} // namespace SWRC
} // namespace QV

#endif
