// Dynamic image-based lighting: the scene is drawn from a few fixed directions into variance
// shadow maps, each map is blurred, and a pass from the camera averages over the maps the
// Chebyshev bound of the chance that each pixel is lit from that direction. The result, a colour
// texture of the tile's size, is the occlusion term the materials multiply in.
//
//   Ogl_dynamic_ibl ibl(rc);
//   ibl.set_options(options);
//   while (ibl.next_shadowmap_pass()) ...draw...;
//   ibl.begin_texgen_pass(); ...set_obj2world(m), draw...; ibl.end_texgen_pass();
#ifndef OPENGL_DRIVER_OGL_DYNAMIC_IBL_H
#define OPENGL_DRIVER_OGL_DYNAMIC_IBL_H

#include "hwrender/hwlib/hw_technique.h"
#include "opengl/driver/ogl_program_text.h"
#include "opengl/ext/ogl_ext.h"
#include "qv/math.h"

#include <cstdint>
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
class Ogl_rendertexture;
class Ogl_texture;

class Ogl_dynamic_ibl {
public:
    // The frame's options, as the frame hands them to its dynamic lighting.
    using Options = HWLIB::Hw_dynamic_ibl::Options;

    // The texts of the programs it builds.
    static std::vector<Program_text> program_texts();
    explicit Ogl_dynamic_ibl(Ogl_rc* rc);
    // Gives its textures back; the context must be current.
    ~Ogl_dynamic_ibl();
    Ogl_dynamic_ibl(const Ogl_dynamic_ibl&) = delete;
    Ogl_dynamic_ibl& operator=(const Ogl_dynamic_ibl&) = delete;

    // False when a texture the options need cannot be made; the frame then goes without.
    bool set_options(const Options& options);
    bool next_shadowmap_pass();
    void begin_texgen_pass();
    void end_texgen_pass();
    void set_obj2world(const qv::math::Matrix<double, 4, 4>& object_to_world);
    HWLIB::Hw_texture* get_result_tex() const;

    // The light directions of the passes, in order.
    static qv::math::Vector<float, 3> direction(unsigned pass);
    // The side axis of a light camera looking along d.
    static qv::math::Vector<float, 3> side_axis(const qv::math::Vector<float, 3>& d);
    std::uint64_t maps() const { return m_maps; }
    const qv::math::Matrix<float, 4, 4>& light_matrix(std::size_t map) const { return m_viewproj[map]; }

private:
    void initialize();
    Ogl_texture* gen_tex_2d(int width, int height, int format, GLenum target, GLenum min_filter, GLenum mag_filter);
    Ogl_texture* gen_tex_3d(int width, int height, int depth, int format, GLenum min_filter, GLenum mag_filter);
    void setup_sm_cam(const qv::math::Vector<float, 3>& d, std::size_t index);
    void blur_sm(int w, int index);
    void free_texture(Ogl_texture*& texture);
    const Ogl_extensions* get_ogl_ext() const;

    std::unique_ptr<HWSHADER::Hwshd_glsl_prog> m_smgen, m_blur_h, m_blur_v, m_texgen;
    std::unique_ptr<Ogl_framebuffer> m_result_fb, m_sm_fb, m_tmp_fb;
    std::shared_ptr<Ogl_rendertexture> m_sm_target;
    Ogl_texture* m_result = nullptr;
    Ogl_texture* m_shadowmaps = nullptr;
    Ogl_texture* m_temporary = nullptr;
    GLint m_viewport[4] = {0, 0, 0, 0};
    GLfloat m_clear[4] = {0, 0, 0, 0};
    std::vector<qv::math::Matrix<float, 4, 4>> m_viewproj;
    Ogl_rc* m_rc;
    std::uint64_t m_width = 0, m_height = 0, m_maps = 0, m_map_width = 0, m_map_height = 0;
    float m_box[6];
    unsigned m_pass = 0;
    bool m_programs = false;
    bool m_texgen_active = false;
};

} // namespace OPENGL
} // namespace QV

#endif
