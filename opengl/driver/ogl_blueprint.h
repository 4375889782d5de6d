// The sketch (blueprint) renderer: the depth layers of a frame are peeled front to back, one per
// pass, each into a G-buffer of eye-space normals and normalised eye distances that an edge
// detector turns into an edge map; an illustrator program then composes the edge maps into the
// frame buffer, darkening pixels where edges of several layers overlap and, in depth-masking
// mode, tinting them with the colours of the objects in focus.
//
//   Ogl_blueprint_renderer sketch(rc, 1, cue);
//   sketch.initialize(scene_box, world_to_camera, width, height, 1);
//   sketch.set_max_number_of_passes(n);
//   while (sketch.requires_pass()) { sketch.prepare_pass(); ...draw...; sketch.finish_pass(); }
//   sketch.render_illustration();
#ifndef OPENGL_DRIVER_OGL_BLUEPRINT_H
#define OPENGL_DRIVER_OGL_BLUEPRINT_H

#include "hwrender/hwlib/hw_blueprint_renderer.h"
#include "opengl/driver/ogl_program_text.h"
#include "opengl/ext/ogl_ext.h"
#include "qv/color.h"
#include "qv/math.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {
class Hwshd_glsl_prog;
}
namespace OPENGL {

class Ogl_framebuffer;
class Ogl_rc;
class Ogl_rendertexture;
class Ogl_texture;

// The final composition of n edge maps (bound to units 0 to n - 1; the objects in focus, when
// composed, to unit n).
class Blueprint_illustrator {
public:
    virtual ~Blueprint_illustrator();
    HWSHADER::Hwshd_glsl_prog* program() const { return m_program.get(); }
    // The generated fragment text for n passes and a cue; with or without the objects in focus.
    static std::string fragment_source(int passes, const qv::math::Color& cue, bool focus);

protected:
    Blueprint_illustrator(int passes, const qv::math::Color& cue, const Ogl_extensions* ext, bool focus);
    std::unique_ptr<HWSHADER::Hwshd_glsl_prog> m_program;
    std::vector<int> m_locations;
};

class Simple_blueprint_illustrator : public Blueprint_illustrator {
public:
    Simple_blueprint_illustrator(int passes, const qv::math::Color& cue, const Ogl_extensions* ext)
        : Blueprint_illustrator(passes, cue, ext, false)
    {
    }
};

class Illustrate_objects_in_focus : public Blueprint_illustrator {
public:
    Illustrate_objects_in_focus(int passes, const qv::math::Color& cue, const Ogl_extensions* ext)
        : Blueprint_illustrator(passes, cue, ext, true)
    {
    }
};

// The sketch renderer a context starts with: one pass and a light grey cue.
HWLIB::Hw_blueprint_renderer* make_blueprint_renderer(Ogl_rc* rc);

class Ogl_blueprint_renderer : public HWLIB::Hw_blueprint_renderer {
public:
    // The texts of the programs it builds.
    static std::vector<Program_text> program_texts();
    Ogl_blueprint_renderer(Ogl_rc* rc, int passes, const qv::math::Color& cue);
    // Gives its textures back; the context must be current.
    ~Ogl_blueprint_renderer() override;
    Ogl_blueprint_renderer(const Ogl_blueprint_renderer&) = delete;
    Ogl_blueprint_renderer& operator=(const Ogl_blueprint_renderer&) = delete;

    void set_fraction(double fraction) override { m_fraction = fraction; }
    void set_max_number_of_passes(int passes) override;
    int get_max_number_of_passes() const { return m_max_passes; }
    void set_depth_complexity_cue(const qv::math::Color& cue) override;
    void enable_depth_masking() override;
    void disable_depth_masking() override;
    bool depth_masking() const { return m_depth_masking; }
    void prepare_depth_mask_generation() override;
    void finish_depth_mask_generation() override;

    // The frame's set-up: the traversed scene's box, the camera and the tile's render buffer
    // with its hardware samples.
    void initialize(const TRAVERSE::Access_scene& scene, const qv::math::Matrix<double, 4, 4>& world_to_camera,
                    const HWLIB::Hw_render_tile& tile) override;

    // Per-frame set-up for a scene box seen through a camera (world to camera, row vectors) on a
    // target of width by height pixels with a multisample count.
    void initialize(const qv::math::Bbox<float, 3>& scene_box, const qv::math::Matrix<double, 4, 4>& world_to_camera,
                    int width, int height, int samples);
    bool requires_pass() const override;
    bool prepare_pass() override;
    int finish_pass() override;
    void render_illustration() override;

    int last_pass() const { return m_last_pass; }
    float near_distance() const { return m_near; }
    float far_distance() const { return m_far; }
    std::size_t illustrator_count() const { return m_illustrators.size(); }
    // How many times the illustrators were rebuilt.
    int rebuilds() const { return m_rebuilds; }
    int populated_pixels() const { return m_populated; }

private:
    // The largest pass count the texture units allow: one unit per edge map, and in depth
    // masking one more for the objects in focus.
    int bounded(int requested, int message) const;
    void rebuild_illustrators();
    void render_edge_map(Ogl_texture* gbuffer);
    void depth_test_depth_mask();
    Ogl_texture* make_texture(int hw_format);
    void free_texture(Ogl_texture*& texture);
    static void unit_quad();

    Ogl_rc* m_rc;
    int m_pass = 0;
    int m_max_passes = 1;
    mutable int m_last_pass = 0;
    qv::math::Color m_cue;
    bool m_depth_masking = false;
    int m_width = -1, m_height = -1;
    float m_near = 0.1f, m_far = 1.0f;
    GLfloat m_clear[4] = {0, 0, 0, 0};
    int m_first_pass_pixels = 0;
    int m_populated = 0;
    double m_fraction = 0.0;
    int m_depth_mask_pixels = 0;
    std::unique_ptr<Ogl_framebuffer> m_mask_framebuffer;
    std::unique_ptr<Ogl_framebuffer> m_gbuffer_framebuffer;
    std::unique_ptr<Ogl_framebuffer> m_edge_framebuffer;
    Ogl_texture* m_mask_depth = nullptr;
    Ogl_texture* m_mask_colour = nullptr;
    Ogl_texture* m_gbuffer[2] = {nullptr, nullptr};
    std::shared_ptr<Ogl_rendertexture> m_gbuffer_targets[2];
    std::vector<Ogl_texture*> m_edge_maps;
    GLint m_saved_binding = 0;
    std::unique_ptr<HWSHADER::Hwshd_glsl_prog> m_gbuffer_program, m_peel_program, m_edge_program, m_mask_program;
    std::vector<std::shared_ptr<Blueprint_illustrator>> m_illustrators;
    bool m_set_up = false;
    bool m_edge_sampler_set = false;
    bool m_mask_sampler_set = false;
    int m_samples = -1;
    int m_units = 1;
    int m_rebuilds = 0;
};

} // namespace OPENGL
} // namespace QV

#endif
