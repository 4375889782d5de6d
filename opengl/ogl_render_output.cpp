/*
 * Turns an output description into something GL can draw into. create derives the supersampling
 * layout and pixel format first, because the padded size and hardware sample count from the layout
 * determine the texture or render buffer made next. A colour output then gets a resizer that
 * points back at it. reset undoes all of this and runs before a rebuild, after a failed step and
 * on destruction, so a null render target marks an output that was not built.
 */
#include "opengl/ogl_render_output.h"

#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_buffer_resize.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"

namespace QV {
namespace OPENGL {

namespace {

// Until create accepts a description, get_param reports -1 for these fields, so an unbuilt output
// cannot pass for one of zero size or of target kind 0.
HWLIB::Hw_render_output_param unset_param()
{
    HWLIB::Hw_render_output_param p;
    p.width = p.height = -1;
    p.filter = -1;
    p.output_type = -1;
    p.target_kind = -1;
    p.samples = -1.0f;
    p.filter_width = -1.0f;
    return p;
}

} // namespace

Ogl_render_output::Ogl_render_output()
    : m_param(unset_param()), m_signature(0), m_rc(nullptr), m_texture(nullptr)
{
}

Ogl_render_output::Ogl_render_output(const HWLIB::Hw_render_output_param& param, HWLIB::Hw_rc* rc)
    : Ogl_render_output()
{
    // A constructor cannot return the failure, so callers detect it by get_render_target giving
    // null.
    if (!create(param, rc))
        reset();
}

Ogl_render_output::~Ogl_render_output()
{
    reset();
    OGL_DEBUG(REND, "render output destroyed");
}

bool Ogl_render_output::create(const HWLIB::Hw_render_output_param& param, HWLIB::Hw_rc* hw_rc)
{
    if (!param.is_valid()) {
        OGL_DEBUG(REND, "Ogl_render_output::create(): Supplied parameter is not valid.");
        return false;
    }
    // Asking again for the same description keeps the existing target and its contents. reset
    // clears m_rc, so this shortcut applies only to an output that is still built.
    if (m_rc && param.get_signature() == m_signature)
        return true;
    reset();
    m_param = param;
    m_signature = param.get_signature();
    m_supersampling = HWLIB::Hw_supersampling(param.filter, param.filter_width, param.samples,
                                              param.width, param.height);
    m_rc = static_cast<Ogl_rc*>(hw_rc);
    m_format = Ogl_pixmap_format(param.format, m_rc->get_ogl_ext(), param.type_code);
    if (m_format.is_undefined()) {
        OGL_DEBUG(REND, "Ogl_render_output::create(): Failed to create output with specified format.");
        // m_rc and m_signature are already set here; without the reset, a second create with the
        // same description would take the shortcut above and report success with no target.
        reset();
        return false;
    }
    const int w = m_supersampling.padded_width;
    const int h = m_supersampling.padded_height;
    if (param.target_kind == 1) {
        Ogl_texture_manager* manager = m_rc->get_ogl_texture_manager();
        m_texture = manager ? manager->create_ogl_texture_buffer() : nullptr;
        // The texture has the padded size, not the requested one. If this fails after the manager
        // has handed out a buffer, reset gives that buffer back.
        if (!m_texture || !m_texture->create(nullptr, GL_TEXTURE_2D, param.format, unsigned(w), unsigned(h), 1)) {
            OGL_DEBUG(REND, "Ogl_render_output::create(): Failed to create output with specified format.");
            reset();
            return false;
        }
        // GL's default minifying filter expects mipmaps, and a texture with only level 0 would be
        // incomplete under it. Plain linear filtering and a level range of 0 to 0 make the single
        // level enough.
        m_texture->set_parameter(GL_TEXTURE_MIN_FILTER, int(GL_LINEAR));
        m_texture->set_parameter(GL_TEXTURE_MAG_FILTER, int(GL_LINEAR));
        m_texture->set_parameter(GL_TEXTURE_BASE_LEVEL, 0);
        m_texture->set_parameter(GL_TEXTURE_MAX_LEVEL, 0);
        m_rendertexture = std::make_shared<Ogl_rendertexture>(m_rc, m_texture, m_supersampling.hardware_samples);
        m_render_target = m_rendertexture;
    } else if (param.target_kind == 0) {
        m_renderbuffer = std::make_shared<Ogl_renderbuffer>(m_rc, m_format, w, h,
                                                            m_supersampling.hardware_samples);
        m_render_target = m_renderbuffer;
        // The weight is asked of the finished buffer, so this replaces the scale computed before
        // the buffer existed.
        if (param.filter == HWLIB::FILTER_FAST && m_renderbuffer->is_multisampled())
            m_supersampling.scale = m_renderbuffer->get_sample_weight();
    } else {
        OGL_DEBUG(REND, "Ogl_render_output::create: Requested unknown output_type");
        reset();
        return false;
    }
    OGL_DEBUG(REND, "Created a Render Output");
    // Depth and stencil outputs have no resizer, so get_buffer_resize returns null for them.
    if (param.output_type == HWLIB::Hw_render_output_param::COLOR) {
        m_buffer_resize.reset(new Ogl_buffer_resize(m_rc));
        m_buffer_resize->set_render_output(this);
    }
    return true;
}

bool Ogl_render_output::reset()
{
    m_buffer_resize.reset();
    // The texture goes back to the manager it came from, which is reached through m_rc; this must
    // therefore happen before m_rc is cleared below.
    if (m_rc && m_texture && m_rc->get_texture_manager())
        m_rc->get_texture_manager()->free_texture_buffer(m_texture);
    m_render_target.reset();
    m_renderbuffer.reset();
    m_rendertexture.reset();
    m_rc = nullptr;
    m_texture = nullptr;
    m_signature = 0;
    m_format = Ogl_pixmap_format();
    return true;
}

} // namespace OPENGL
} // namespace QV
