// Screen-space horizon-based ambient occlusion: the visible scene is drawn once more into a
// G-buffer of flat eye-space normals and linear depth, enlarged by a guard band so that
// directions leaving the tile still find geometry, and a full-screen pass marches along 2-D
// directions around every pixel, measures the horizon and turns it into an occlusion factor
// between 0 (closed) and 1 (open).
//
//   Ogl_screen_space_ambient_occlusion ssao(rc);
//   if (ssao.can_be_used() && ssao.start() && ssao.prepare_pass(box, camera, tile, settings)) {
//       ...draw the scene with the frame's modelview...
//       ssao.finish_pass();
//   }
//   shaders read ssao.result()
#ifndef OPENGL_DRIVER_OGL_SSAO_H
#define OPENGL_DRIVER_OGL_SSAO_H

#include "opengl/driver/ogl_program_text.h"
#include "opengl/ext/ogl_ext.h"
#include "qv/math.h"

#include <memory>

namespace QV {
namespace HWLIB {
class Hw_texture;
}
namespace HWSHADER {
class Hwshd_glsl_prog;
}
namespace OPENGL {

class Ogl_framebuffer;
class Ogl_rc;
class Ogl_renderbuffer;
class Ogl_rendertarget;
class Ogl_texture;

// The render options the technique reads.
struct Ssao_options {
    bool ao_mode = true;
    float ao_falloff_stop = 0.0f;
    float ao_radius = 1.0f;
    float ao_samples = 16.0f;
    bool ibl_mode = false;
    float ibl_falloff_stop = 0.0f;
    float ibl_radius = 1.0f;
    float ibl_samples = 16.0f;
};

// The radius of influence and the number of directions of a frame.
struct Ssao_settings {
    float radius = 1.0f;
    int directions = 1;
    // Neither ambient occlusion nor image-based lighting is on.
    bool neither_mode = false;
};

// The camera of the frame: clip range, aperture and focal length (aperture alone for an
// orthographic camera), aspect, resolution and the raster offset of the image centre.
struct Ssao_camera {
    double clip_min = 0.1;
    double clip_max = 1000.0;
    double aperture = 1.0;
    double focal = 1.0;
    double aspect = 1.0;
    bool orthographic = false;
    int resolution_x = 1;
    int resolution_y = 1;
    double offset_x = 0.0;
    double offset_y = 0.0;
    // World to camera, row vectors.
    qv::math::Matrix<double, 4, 4> world_to_camera = qv::math::Matrix<double, 4, 4>::identity();
};

// The tile of the frame: its size in frame pixels, in render-buffer pixels without border, the
// border, its origin in the frame and the viewport it is drawn in.
struct Ssao_tile {
    int frame_w = 1, frame_h = 1;
    int render_w = 1, render_h = 1;
    int border = 0;
    int x0 = 0, y0 = 0;
    int viewport_w = 1, viewport_h = 1;
};

class Ogl_screen_space_ambient_occlusion {
public:
    // The texts of the programs it builds.
    static std::vector<Program_text> program_texts();
    explicit Ogl_screen_space_ambient_occlusion(Ogl_rc* rc);
    // Gives its textures back; the context must be current.
    ~Ogl_screen_space_ambient_occlusion();
    Ogl_screen_space_ambient_occlusion(const Ogl_screen_space_ambient_occlusion&) = delete;
    Ogl_screen_space_ambient_occlusion& operator=(const Ogl_screen_space_ambient_occlusion&) = delete;

    // The radius and directions of a frame from its options. A radius that is not a positive
    // finite number becomes 1.0; directions are cut to 0 ... 128, and 0 directions occlude
    // nothing.
    static Ssao_settings settings_from(const Ssao_options& options, int previous_directions);
    // The G-buffer size for a tile: its render-buffer size plus the guard band of 256 + 2 border.
    static void gbuffer_size(const Ssao_tile& tile, int* width, int* height);

    // Whether the driver has a format for the G-buffer and for the result.
    bool can_be_used() const;
    // Makes what is missing; true.
    bool start();
    // Binds the G-buffer with the camera of the enlarged view loaded and the G-buffer program
    // active. False, with every state as it was, when the render targets cannot be made (then
    // and for the life of the technique).
    bool prepare_pass(const qv::math::Bbox<float, 3>& scene_box, const Ssao_camera& camera, const Ssao_tile& tile,
                      const Ssao_options& options);
    // Computes the occlusion of the drawn scene into the result and restores the frame's state.
    void finish_pass();
    // The occlusion texture of the last frame, or the white default when the frame skipped it.
    HWLIB::Hw_texture* result() const;
    // The texture the last frame computed, a rectangle texture of the viewport's size; null
    // before the first.
    Ogl_texture* ao_texture() const { return m_ao_texture; }
    const Ssao_settings& last_settings() const { return m_settings; }

private:
    bool update_render_targets(int w, int h, int gw, int gh);
    void adjust_camera_settings(const qv::math::Bbox<float, 3>& scene_box, const Ssao_camera& camera,
                                const Ssao_tile& tile);
    void render_quad(float s0, float s1, float t0, float t1) const;
    Ogl_texture* make_texture(int hw_format, GLenum target, int width, int height);
    void free_texture(Ogl_texture*& texture);
    const Ogl_extensions* get_ogl_ext() const;

    Ogl_rc* m_rc;
    bool m_scissor_was_on = false;
    int m_w = 0, m_h = 0, m_gw = 0, m_gh = 0;
    std::unique_ptr<Ogl_framebuffer> m_gbuffer;
    std::shared_ptr<Ogl_renderbuffer> m_gbuffer_depth;
    std::unique_ptr<Ogl_framebuffer> m_target;
    std::unique_ptr<HWSHADER::Hwshd_glsl_prog> m_gbuffer_program;
    std::unique_ptr<HWSHADER::Hwshd_glsl_prog> m_ao_program;
    Ogl_texture* m_gbuffer_texture = nullptr;
    Ogl_texture* m_ao_texture = nullptr;
    int m_qmc_samples = 0;
    HWLIB::Hw_texture* m_qmc_texture = nullptr;
    double m_near = 0.0, m_far = 1.0;
    float m_tiles[2] = {1, 1};
    float m_tile_number[2] = {0, 0};
    bool m_skip = false;
    bool m_failed = false;
    Ssao_settings m_settings;
    Ssao_camera m_camera;
    Ssao_tile m_tile;
    GLfloat m_clear[4] = {0, 0, 0, 0};
};

} // namespace OPENGL
} // namespace QV

#endif
