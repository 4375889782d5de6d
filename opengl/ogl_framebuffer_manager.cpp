/*
 * Keeps GL's framebuffer binding in step with a stack of non-owned pointers whose last entry is
 * the current one. A bind reloads an offloaded framebuffer, binds it and pushes it; an unbind
 * resolves, pops and binds whatever is then on top. The way back to framebuffer 0 is
 * reset_framebuffer, taken when the stack runs empty and when a bind fails. GL calls act on the
 * current context, so the manager's context must be current.
 */
#include "opengl/ogl_framebuffer_manager.h"

#include "opengl/ext/ogl_debug.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_rc.h"

#include <algorithm>

namespace QV {
namespace OPENGL {

Ogl_framebuffer_manager::Ogl_framebuffer_manager(Ogl_rc* rc)
    : m_rc(rc), m_default_draw_buffer(GL_BACK), m_default_read_buffer(GL_BACK)
{
    glGetIntegerv(GL_READ_BUFFER, &m_default_read_buffer);
    glGetIntegerv(GL_DRAW_BUFFER, &m_default_draw_buffer);
}

Ogl_framebuffer_manager::~Ogl_framebuffer_manager()
{
    // Framebuffers may be shared with other holders; deleting them here would leave those
    // with dangling pointers. They only lose their manager.
    for (Ogl_framebuffer* framebuffer : m_registered)
        framebuffer->forget_manager();
    const bool bound = !m_binding_stack.empty();
    m_registered.clear();
    m_binding_stack.clear();
    if (bound)
        reset_framebuffer();
}

void Ogl_framebuffer_manager::add(Ogl_framebuffer* framebuffer) { m_registered.insert(framebuffer); }

void Ogl_framebuffer_manager::remove(Ogl_framebuffer* framebuffer)
{
    m_registered.erase(framebuffer);
    // Taken before the stack changes, since afterwards the top is another entry and the need to
    // rebind could not be told.
    const bool was_bound = get_bound_framebuffer() == framebuffer;
    m_binding_stack.remove(framebuffer);
    // GL must not stay at a framebuffer the stack no longer names.
    if (!was_bound)
        return;
    if (m_binding_stack.empty())
        reset_framebuffer();
    else
        m_binding_stack.back()->bind_internal();
}

Ogl_framebuffer* Ogl_framebuffer_manager::get_bound_framebuffer() const
{
    return m_binding_stack.empty() ? nullptr : m_binding_stack.back();
}

const Ogl_extensions* Ogl_framebuffer_manager::get_ogl_ext() const { return m_rc->get_ogl_ext(); }

bool Ogl_framebuffer_manager::bind(Ogl_framebuffer* framebuffer)
{
    // The depth is only logged: with 21 entries on the stack, the next bind prints the message and
    // still goes ahead.
    if (m_binding_stack.size() > 20)
        OGL_DEBUG(REND, "Ogl_framebuffer::bind(): The hard limit of the FBO stack has been exceeded");
    OGL_DEBUG(REND, "Binding:   FBO \"%s\" (%d)", framebuffer->get_name().c_str(),
              int(framebuffer->get_gl_name()));
    bool bound = false;
    // If the framebuffer is still offloaded after the reload, the GL bind is skipped and the call
    // counts as failed.
    if (framebuffer->is_offloaded())
        framebuffer->reload();
    if (!framebuffer->is_offloaded())
        bound = framebuffer->bind_internal();
    if (bound) {
        m_binding_stack.push_back(framebuffer);
        return true;
    }
    OGL_ERROR(REND, 1, "Binding FBO \"%s\" (%d) failed.", framebuffer->get_name().c_str(),
              int(framebuffer->get_gl_name()));
    reset_framebuffer();
    if (framebuffer->out_of_gpu_memory())
        OGL_WARNING(REND, 1, "\nIt appears that the failure is the result of running out of GPU memory.\n\n");
    // A failed bind is pushed too, so a caller that pairs each bind with an unbind pops its own
    // entry and not that of an outer framebuffer.
    m_binding_stack.push_back(framebuffer);
    return false;
}

bool Ogl_framebuffer_manager::unbind(Ogl_framebuffer* framebuffer)
{
    if (m_binding_stack.empty()) {
        OGL_DEBUG(REND, "Unbinding: \"%s\" (%d) with no framebuffer bound",
                  framebuffer->get_name().c_str(), int(framebuffer->get_gl_name()));
        return false;
    }
    if (!framebuffer->blit_textures())
        return false;
    m_binding_stack.pop_back();
    OGL_DEBUG(REND, "Unbinding: \"%s\" (%d)", framebuffer->get_name().c_str(),
              int(framebuffer->get_gl_name()));
    if (m_binding_stack.empty()) {
        OGL_DEBUG(REND, "Rebinding: DEFAULT (0)");
        reset_framebuffer();
        return true;
    }
    Ogl_framebuffer* top = m_binding_stack.back();
    OGL_DEBUG(REND, "Rebinding: \"%s\" (%d)", top->get_name().c_str(), int(top->get_gl_name()));
    return top->bind_internal();
}

void Ogl_framebuffer_manager::reset_framebuffer()
{
    const Ogl_extensions* ext = get_ogl_ext();
    ogl_push_error_tracing(false, nullptr, 0);
    if (ext && ext->glBindFramebuffer) {
        ext->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        ext->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    ogl_pop_error_tracing(nullptr, 0);
    // Draw and read buffer selections belong to the bound framebuffer, so framebuffer 0 has to be
    // bound before they are restored.
    glReadBuffer(GLenum(m_default_read_buffer));
    glDrawBuffer(GLenum(m_default_draw_buffer));
}

} // namespace OPENGL
} // namespace QV
