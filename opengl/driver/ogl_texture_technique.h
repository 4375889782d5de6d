// Techniques whose screen-sized result an outside CUDA component computes from a G-buffer: the
// base draws the world positions and normals of the visible surfaces into two float targets,
// reads both into pixel buffer objects, lets the technique fill an output pixel buffer and
// uploads it into its result texture, which the shader manager hands to the materials of the
// main pass. The outside ray tracer is reached through an interface; without one a technique
// is unavailable and publishes a result that adds nothing: white occlusion and shadows, black
// final gather.
//
//   Ogl_ambient_occlusion_texture_technique ao(rc, tracer);
//   if (ao.can_be_used(frame) && ao.start(frame) && ao.prepare_pass(frame)) {
//       ...draw the scene...
//       ao.finish_pass(frame);
//   }
//   ao.finish();
#ifndef OPENGL_DRIVER_OGL_TEXTURE_TECHNIQUE_H
#define OPENGL_DRIVER_OGL_TEXTURE_TECHNIQUE_H

#include "db/core/types.h"
#include "opengl/driver/ogl_program_text.h"
#include "opengl/ext/ogl_ext.h"
#include "qv/math.h"

#include <memory>
#include <vector>

namespace QV {
namespace HWLIB {
class Hw_texture;
}
namespace HWSHADER {
class Hwshd_glsl_prog;
}
namespace DB {
class Transaction;
}
namespace RENDER {
class Render_scene_data;
}
namespace OPENGL {

struct Technique_frame;

class Cuda_knn_lookup;
class Ogl_framebuffer;
class Ogl_rc;
class Ogl_renderbuffer;
class Ogl_texture;

// The outside CUDA ray tracer's operations on the pixel buffers of a G-buffer: the positions
// buffer holds per pixel (world x, y, z, window x), the normals buffer (unit world normal,
// window y), pixels without geometry (0, 0, 0, 1).
class I_cuda_ray_tracer {
public:
    virtual ~I_cuda_ray_tracer() = default;
    // Makes what the tracer needs to read the frame's scene; false when it cannot trace it.
    virtual bool start(const Technique_frame& frame)
    {
        (void)frame;
        return true;
    }
    // Writes one float per pixel into the output buffer, 1.0 for an unoccluded point.
    virtual void occlusion(unsigned renderer, int width, int height, float t_min, GLuint positions, GLuint normals,
                           GLuint output) = 0;
    // Shades the lights from *next on, writes four unsigned words per pixel and sets *next to
    // the first light it did not handle, or 0 when it handled nothing. A call's texture holds
    // sixteen lights, a byte each: its k-th light in byte k mod 4 (from the low bits) of word
    // k / 4, 255 fully lit, 0 fully shadowed, linear between, as the CgFX shadow reads them;
    // the lights counted are the active ones without a shadow map of their own, in scene
    // order, which is how the CgFX path numbers their CUDA shadows.
    virtual void shadows(unsigned renderer, int width, int height, GLuint positions, GLuint output, unsigned* next) = 0;
};

// What a technique takes of the frame.
struct Technique_frame {
    int width = 0;
    int height = 0;
    // Camera to world, row vectors.
    qv::math::Matrix<double, 4, 4> camera_to_world = qv::math::Matrix<double, 4, 4>::identity();
    double clip_min = 0.1;
    double clip_max = 1000.0;
    bool ao_mode = false;
    float ao_samples = 0.0f;
    bool ibl_mode = false;
    float ibl_samples = 0.0f;
    unsigned light_count = 0;
    bool cuda_shadows = false;
    unsigned renderer = 0;
    // The frame's transaction, the traversed scene and the render scene data of its assembly.
    DB::Transaction* transaction = nullptr;
    DB::Tag scene;
    DB::Typed_tag<RENDER::Render_scene_data> render_scene_data;
    // The width of a pixel at unit distance (camera aperture / focal length / x resolution),
    // and the options' "fg_radius" in pixels.
    float pixel_footprint = 0.0f;
    float fg_radius = 0.0f;
};

class Ogl_texture_technique {
public:
    // Intermediate-rendering keys of the shader manager.
    enum { RESULT_AMBIENT_OCCLUSION = 0, RESULT_SECOND_MAP = 1, RESULT_FINAL_GATHER = 2 };

    // The texts of the programs it builds.
    static std::vector<Program_text> program_texts();
    // `tracer` is the outside ray tracer the technique hands its G-buffer to, null when it has
    // none.
    Ogl_texture_technique(Ogl_rc* rc, unsigned components, bool integer, I_cuda_ray_tracer* tracer = nullptr);
    // Gives its objects back; the context must be current.
    virtual ~Ogl_texture_technique();
    Ogl_texture_technique(const Ogl_texture_technique&) = delete;
    Ogl_texture_technique& operator=(const Ogl_texture_technique&) = delete;

    virtual bool can_be_used(const Technique_frame& frame) = 0;
    // Makes the G-buffer for the frame's size; false when it cannot be completed (tried again
    // at the next start) or the tracer cannot read the frame's scene.
    virtual bool start(const Technique_frame& frame);
    // Binds the G-buffer, clears it and leaves its program active for the frame's drawing.
    bool prepare_pass(const Technique_frame& frame);
    // Reads the G-buffer into the pixel buffers, has the technique fill the output and uploads
    // it into the result.
    void finish_pass(const Technique_frame& frame);
    // Publishes the result, or what adds nothing when the technique did not run this frame.
    virtual void finish() = 0;

    // Whether the last prepare_pass and finish_pass ran.
    bool ran() const { return m_ran; }
    Ogl_texture* result() const { return m_result; }
    GLuint positions_buffer() const { return m_pbo[0]; }
    GLuint normals_buffer() const { return m_pbo[1]; }
    GLuint output_buffer() const { return m_pbo[2]; }
    int width() const { return m_width; }
    int height() const { return m_height; }

protected:
    // Fills the output buffer, bound as unpack buffer, with the result texture bound on unit 0.
    virtual void render_to_texture(const Technique_frame& frame) = 0;
    virtual const char* g_buffer_vertex_source() const;
    virtual const char* g_buffer_fragment_source() const;
    // Registers a texture under a key of the context's shader manager.
    void set_intermediate_rendering(int key, HWLIB::Hw_texture* texture) const;
    // The default rectangle texture of a pattern (0 white, 2 black).
    HWLIB::Hw_texture* default_texture(int pattern) const;
    Ogl_texture* make_texture(int hw_format, int width, int height);
    void free_texture(Ogl_texture*& texture);
    const Ogl_extensions* get_ogl_ext() const;

    Ogl_rc* m_rc;
    I_cuda_ray_tracer* m_tracer;
    bool m_ran = false;

private:
    bool create_fbo_gbuffer();

    int m_width = 0;
    int m_height = 0;
    bool m_complete = false;
    int m_camera_to_world = -1;
    int m_camera_to_world_inv_transpose = -1;
    GLuint m_pbo[3] = {0, 0, 0};
    unsigned m_components;
    bool m_integer;
    std::shared_ptr<Ogl_renderbuffer> m_depth;
    Ogl_texture* m_gbuffer[2] = {nullptr, nullptr};
    Ogl_texture* m_result = nullptr;
    std::unique_ptr<Ogl_framebuffer> m_framebuffer;
    std::unique_ptr<HWSHADER::Hwshd_glsl_prog> m_program;
    GLfloat m_clear[4] = {0, 0, 0, 0};
};

// Ambient occlusion ray-traced by the outside tracer: one float per pixel.
class Ogl_ambient_occlusion_texture_technique : public Ogl_texture_technique {
public:
    // A null tracer: CUDA ray tracing is not available.
    Ogl_ambient_occlusion_texture_technique(Ogl_rc* rc, I_cuda_ray_tracer* tracer);
    bool can_be_used(const Technique_frame& frame) override;
    void finish() override;
    static float calculate_t_min(const Technique_frame& frame);

protected:
    void render_to_texture(const Technique_frame& frame) override;
};

// Shadows of all lights ray-traced in batches of 16 lights, one target texture a batch.
class Ogl_cuda_shadows_texture_technique : public Ogl_texture_technique {
public:
    Ogl_cuda_shadows_texture_technique(Ogl_rc* rc, I_cuda_ray_tracer* tracer);
    ~Ogl_cuda_shadows_texture_technique() override;
    bool can_be_used(const Technique_frame& frame) override;
    void finish() override;
    static int calc_num_target_textures(unsigned lights);
    const std::vector<HWLIB::Hw_texture*>& targets() const { return m_targets; }

protected:
    void render_to_texture(const Technique_frame& frame) override;

private:
    void setup_and_bind_target(std::size_t batch);

    std::vector<HWLIB::Hw_texture*> m_targets;
};

// The final-gather lookup of a particle map through the outside k-nearest-neighbour module
// "CUKNN": four floats of irradiance per pixel. Without that module it publishes black
// irradiance under its map's key, so the materials get no light from it.
class Ogl_particle_map_access_technique : public Ogl_texture_technique {
public:
    enum Requested_map { MAP_1 = 1, MAP_2 = 2 };
    Ogl_particle_map_access_technique(Ogl_rc* rc, int requested_map);
    ~Ogl_particle_map_access_technique() override;
    bool can_be_used(const Technique_frame& frame) override;
    // The G-buffer, then the particle map and its lookup for the frame; false when the
    // G-buffer cannot be made.
    bool start(const Technique_frame& frame) override;
    void finish() override;
    // 1 for map 1, 2 for map 2, 0 for any other.
    int get_intermediate_rendering_type() const;

protected:
    void render_to_texture(const Technique_frame& frame) override;
    const char* g_buffer_vertex_source() const override;
    const char* g_buffer_fragment_source() const override;

private:
    int m_map;
    std::unique_ptr<Cuda_knn_lookup> m_lookup;
};

} // namespace OPENGL
} // namespace QV

#endif
