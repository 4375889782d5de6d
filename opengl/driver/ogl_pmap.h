// Ambient occlusion splatted from a particle cloud: a preparation pass stores the visible
// surfaces' eye-space positions and normals, then every particle is drawn as a point sprite
// covering its radius, and each covered pixel adds the particle's value weighted by how close
// its surface is to the particle in position and orientation. The result holds the weighted
// sum in its colour and the sum of weights in its alpha, for a later pass to normalise.
//
//   Ogl_pmap pmap(rc);
//   Ogl_pmap_renderer_ao splats(rc);
//   pmap.begin_prepare(); ...draw the scene...; pmap.end_prepare();
//   pmap.render(&splats, &cloud);
#ifndef OPENGL_DRIVER_OGL_PMAP_H
#define OPENGL_DRIVER_OGL_PMAP_H

#include "opengl/driver/ogl_program_text.h"
#include "opengl/ext/ogl_ext.h"

#include <memory>
#include <vector>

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
class Ogl_rendertexture;
class Ogl_texture;

// Parallel arrays, one entry a particle; the count is that of the positions (three floats each),
// the other arrays being read only as far as they reach.
struct Particle_cloud {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> radii;
    std::vector<float> values;
};

class Ogl_pmap_renderer_ao {
public:
    explicit Ogl_pmap_renderer_ao(const Ogl_rc* rc);
    ~Ogl_pmap_renderer_ao();
    void render(const Particle_cloud* cloud, int width, int height);

private:
    bool m_initialized = false;
    const Ogl_rc* m_rc;
    std::unique_ptr<HWSHADER::Hwshd_glsl_prog> m_prog;
    int m_loc_res = -1;
};

class Ogl_pmap {
public:
    // The texts of its preparation program and of the splatting renderer's program.
    static std::vector<Program_text> program_texts();
    explicit Ogl_pmap(Ogl_rc* rc);
    // Gives its textures back; the context must be current.
    ~Ogl_pmap();
    Ogl_pmap(const Ogl_pmap&) = delete;
    Ogl_pmap& operator=(const Ogl_pmap&) = delete;

    void begin_prepare();
    void end_prepare();
    void render(Ogl_pmap_renderer_ao* renderer, const Particle_cloud* cloud);
    HWLIB::Hw_texture* get_result_tex() const;
    Ogl_texture* get_result() const { return m_result_tex; }

private:
    Ogl_texture* make_texture(int hw_format);
    void free_texture(Ogl_texture*& texture);

    Ogl_rc* m_rc;
    const Ogl_extensions* m_ext;
    unsigned m_width = 0, m_height = 0;
    std::unique_ptr<Ogl_framebuffer> m_prep_fbo;
    std::shared_ptr<Ogl_renderbuffer> m_prep_depth;
    std::shared_ptr<Ogl_rendertexture> m_pos_target, m_norm_target;
    Ogl_texture* m_pos_tex = nullptr;
    Ogl_texture* m_norm_tex = nullptr;
    std::unique_ptr<Ogl_framebuffer> m_res_fbo;
    std::shared_ptr<Ogl_rendertexture> m_res_target;
    Ogl_texture* m_result_tex = nullptr;
    std::unique_ptr<HWSHADER::Hwshd_glsl_prog> m_prep_prog;
};

} // namespace OPENGL
} // namespace QV

#endif
