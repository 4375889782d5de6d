// One image the GPU renderer draws into: from its description come the supersampling layout,
// the GL pixel format and a render target (a render texture over a texture of the texture
// manager, or a render buffer); colour outputs also get the buffer resize that filters the
// supersampled image down to the requested size.
#ifndef OPENGL_OGL_RENDER_OUTPUT_H
#define OPENGL_OGL_RENDER_OUTPUT_H

#include "hwrender/hwlib/hw_render_output.h"
#include "opengl/ogl_pixmap_format.h"

#include <memory>

namespace QV {
namespace OPENGL {

class Ogl_buffer_resize;
class Ogl_rc;
class Ogl_renderbuffer;
class Ogl_rendertarget;
class Ogl_rendertexture;
class Ogl_texture;

class Ogl_render_output : public HWLIB::Hw_render_output {
public:
    Ogl_render_output();
    Ogl_render_output(const HWLIB::Hw_render_output_param& param, HWLIB::Hw_rc* rc);
    ~Ogl_render_output() override;
    Ogl_render_output(const Ogl_render_output&) = delete;
    Ogl_render_output& operator=(const Ogl_render_output&) = delete;

    bool create(const HWLIB::Hw_render_output_param& param, HWLIB::Hw_rc* rc) override;
    bool reset();
    const HWLIB::Hw_render_output_param& get_param() const override { return m_param; }
    const HWLIB::Hw_supersampling& get_ss_descriptor() const override { return m_supersampling; }

    std::shared_ptr<Ogl_rendertarget> get_render_target() const { return m_render_target; }
    std::shared_ptr<Ogl_renderbuffer> get_renderbuffer() const { return m_renderbuffer; }
    Ogl_texture* get_texture() const { return m_texture; }
    Ogl_buffer_resize* get_buffer_resize() const { return m_buffer_resize.get(); }
    const Ogl_pixmap_format& get_pixel_format() const { return m_format; }
    Ogl_rc* get_rc() const { return m_rc; }

private:
    HWLIB::Hw_render_output_param m_param;
    std::int32_t m_signature;
    HWLIB::Hw_supersampling m_supersampling;
    Ogl_rc* m_rc;
    std::shared_ptr<Ogl_rendertarget> m_render_target;
    std::shared_ptr<Ogl_renderbuffer> m_renderbuffer;
    std::shared_ptr<Ogl_rendertexture> m_rendertexture;
    Ogl_texture* m_texture;
    std::unique_ptr<Ogl_buffer_resize> m_buffer_resize;
    Ogl_pixmap_format m_format;
};

} // namespace OPENGL
} // namespace QV

#endif
