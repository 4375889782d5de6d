// Reduces a supersampled render output to its requested size with a separable filter: a GLSL
// program weights KERNEL_SIZE texels along one axis, first vertically, then horizontally,
// through two framebuffers. When no program can be built the image is read back whole and
// scaled with gluScaleImage.
#ifndef OPENGL_OGL_BUFFER_RESIZE_H
#define OPENGL_OGL_BUFFER_RESIZE_H

#include "hwrender/hwlib/hw_render_output.h"
#include "opengl/ogl_pixmap_format.h"

#include <memory>
#include <utility>
#include <vector>

namespace QV {
namespace HWSHADER {
class Hwshd_glsl_prog;
}
namespace OPENGL {

class Ogl_framebuffer;
class Ogl_rc;
class Ogl_render_output;
class Ogl_renderbuffer;
class Ogl_rendertexture;
class Ogl_texture;

// The filter functions of the distance in output pixels, and their names in the log.
float filter_box(float x);
float filter_triangle(float x);
float filter_gauss(float x);
float filter_cmitchell(float x);
float filter_clanczos(float x);

// The normalised weights of `taps` samples of a filter over `width` output pixels; an
// unknown filter logs error 34 and weighs as the box.
std::vector<float> filter_kernel(int filter, float width, unsigned taps);

class Ogl_buffer_resize {
public:
    explicit Ogl_buffer_resize(Ogl_rc* rc);
    virtual ~Ogl_buffer_resize();
    Ogl_buffer_resize(const Ogl_buffer_resize&) = delete;
    Ogl_buffer_resize& operator=(const Ogl_buffer_resize&) = delete;

    void set_render_output(Ogl_render_output* output);
    void set_resize_params(const Ogl_pixmap_format& format, const HWLIB::Hw_supersampling& descriptor);
    std::vector<float> get_kernel() const;
    bool resize(Ogl_framebuffer* unused);
    // outW x outH pixels of the format's GL format and type, from the current read buffer.
    bool get_resized(void* pixels);
    unsigned get_tap_count() const { return m_tap_count; }
    // The source texture when the object made its own (not the output's).
    Ogl_texture* get_source_texture() const { return m_source; }
    bool owns_source() const { return m_owns_source; }

private:
    void prepare_intermediate_buffers();
    void texture_cleanup();
    void fbo_cleanup();
    bool build_program();

    HWLIB::Hw_supersampling m_descriptor;
    Ogl_rc* m_rc;
    Ogl_pixmap_format m_format;
    std::vector<float> m_kernel;
    std::vector<std::pair<float, float>> m_vertical_offsets;
    std::vector<std::pair<float, float>> m_horizontal_offsets;
    unsigned m_built_taps = 0;
    unsigned m_tap_count = 0;
    int m_built_filter = -1;
    int m_kernel_location = -1;
    int m_offset_location = -1;
    Ogl_texture* m_source = nullptr;
    bool m_owns_source = true;
    Ogl_texture* m_intermediate = nullptr;
    std::shared_ptr<Ogl_rendertexture> m_intermediate_target;
    std::unique_ptr<Ogl_framebuffer> m_second_pass;
    std::unique_ptr<Ogl_framebuffer> m_final;
    std::shared_ptr<Ogl_renderbuffer> m_final_buffer;
    std::unique_ptr<HWSHADER::Hwshd_glsl_prog> m_program;
    Ogl_render_output* m_output = nullptr;
};

} // namespace OPENGL
} // namespace QV

#endif
