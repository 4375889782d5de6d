/*
 * Wraps OpenGL framebuffer objects and the storage attached to them, keeping a second,
 * multisampled framebuffer beside the plain one once a multisampled target is attached. Rendering
 * is bound to the multisampled object when it exists, and its samples reach the plain one by a
 * blit, either in begin_readback() before pixels are read or in blit_textures() for texture
 * attachments. Attaching or detaching marks the cached completeness status stale, and the next
 * status query or bind renews it. Storage can be moved out of the GL and back: offload() saves and
 * detaches the targets, reload() recreates their storage and attaches them again. Allocations and
 * binds are followed by a check for GL_OUT_OF_MEMORY, so that a shortage of memory can be told
 * from a wrongly built framebuffer.
 */
#include "opengl/ogl_framebuffer.h"

#include "base/stlext/text_table.h"
#include "opengl/ext/ogl_debug.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_framebuffer_manager.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"

#include <algorithm>
#include <sstream>

namespace QV {
namespace OPENGL {

namespace {

// Relies on the sixteen colour attachment enumerants being consecutive. Depth, stencil and
// combined depth-stencil points fall outside the range, which keeps them out of the draw buffer
// list.
bool is_color_point(GLenum point)
{
    return point >= GL_COLOR_ATTACHMENT0 && point <= GL_COLOR_ATTACHMENT15;
}

// The fallback is stored before the query because a failing glGetIntegerv leaves its output
// untouched; the caller then gets the fallback and not an indeterminate value.
GLint get_int(GLenum name, GLint fallback)
{
    GLint value = fallback;
    glGetIntegerv(name, &value);
    return value;
}

// Drains the errors an allocation left; true when one of them was GL_OUT_OF_MEMORY.
bool out_of_memory_pending()
{
    bool oom = false;
    // The loop is capped because glGetError can keep returning an error, for instance without a
    // current context. Errors raised before the allocation are consumed here too, so an older
    // GL_OUT_OF_MEMORY would be counted as well.
    for (int guard = 0; guard < 64; ++guard) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            break;
        oom = oom || error == GL_OUT_OF_MEMORY;
    }
    return oom;
}

} // namespace

// Shortens an enum name for the status table. With attachment set, GL_COLOR_ATTACHMENT0 loses
// "GL_" and then the 11 characters of "_ATTACHMENT", giving COLOR0; the trailing index survives
// because only the middle is cut.
std::string short_enum_name(unsigned value, bool attachment)
{
    std::string name = gl_enum_to_string(value);
    if (name.compare(0, 3, "GL_") == 0)
        name.erase(0, 3);
    if (attachment) {
        const size_t at = name.find("_ATTACHMENT");
        if (at != std::string::npos)
            name.erase(at, 11);
    }
    return name;
}

// ---- multisample storage ------------------------------------------------------------------

Ogl_multisampled_target::~Ogl_multisampled_target() { release_multisample_storage(); }

// Each mode is a pair of coverage samples and colour samples, and the first with enough colour
// samples wins, so the order of the list matters. With modes (4,4), (8,4), (8,8), a maximum of 8
// and a request for 4, the result is (4,4); a request for 16 is cut to 8 and gives (8,8). The pair
// (0,0) means that no mode fits, which is also the result for an empty list.
std::pair<int, int> Ogl_multisampled_target::choose_coverage_mode(
    const std::vector<std::pair<int, int>>& modes, int max_samples, int samples)
{
    const int wanted = std::min(max_samples, samples);
    for (const auto& mode : modes)
        if (mode.second >= wanted)
            return mode;
    return {0, 0};
}

// Creates the multisampled renderbuffer that accompanies the plain storage. m_width and m_height
// must be set before the call, and an earlier multisample renderbuffer must have been released,
// because the handle is overwritten.
void Ogl_multisampled_target::construct(const Ogl_pixmap_format& format, int samples)
{
    const Ogl_extensions* ext = m_context->get_ogl_ext();
    glEnable(GL_MULTISAMPLE);
    m_multisampled = 1;
    const int max_samples = get_int(GL_MAX_SAMPLES, 0);
    // Without the coverage extension its queries are invalid enums that leave their answer
    // unset; the mode list is then empty.
    std::vector<std::pair<int, int>> modes;
    if (ext->has_GL_NV_framebuffer_multisample_coverage) {
        const int n = std::max(0, get_int(GL_MAX_MULTISAMPLE_COVERAGE_MODES_NV, 0));
        // The driver writes two integers per mode, coverage first and colour second, so n modes
        // need 2n elements. Mode i sits at indices 2i and 2i + 1.
        std::vector<GLint> pairs(size_t(n) * 2, 0);
        if (n > 0)
            glGetIntegerv(GL_MULTISAMPLE_COVERAGE_MODES_NV, pairs.data());
        for (int i = 0; i < n; ++i)
            modes.emplace_back(pairs[size_t(i) * 2], pairs[size_t(i) * 2 + 1]);
    }
    const std::pair<int, int> mode = choose_coverage_mode(modes, max_samples, samples);
    // Both a usable mode and the entry point are required. The sample counts stored here are those
    // of the chosen mode and may differ from the requested number.
    if (mode.second > 0 && ext->glNamedRenderbufferStorageMultisampleCoverageEXT) {
        m_coverage_samples = mode.first;
        m_color_samples = mode.second;
        ext->glGenRenderbuffers(1, &m_multisample_renderbuffer);
        Error_tracing_suspension suspended;
        ext->glNamedRenderbufferStorageMultisampleCoverageEXT(
            m_multisample_renderbuffer, m_coverage_samples, m_color_samples,
            format.gl_internal_format, m_width, m_height);
        // A failed allocation is only recorded. Ogl_framebuffer::out_of_gpu_memory() later
        // combines this flag with the framebuffer status to explain an incomplete attachment.
        if (out_of_memory_pending())
            m_out_of_memory = true;
    } else {
        OGL_DEBUG(REND, "No combination of coverage/color samples was found. This is very likely "
                        "due to poor hardware support for coverage sampling.\nMultisampling will "
                        "be disabled.");
        // One sample of each kind marks the target as single-sampled: attach_on_gl() then creates
        // no second framebuffer for it, and the tests for more than one colour sample in offload()
        // and reload() skip the multisample storage.
        m_color_samples = m_coverage_samples = 1;
        m_multisampled = 0;
    }
    // The threshold is on coverage samples, not colour samples: a (16,8) mode gets weight 2, an
    // (8,8) mode weight 1.
    m_sample_weight = m_coverage_samples > 8 ? 2.0f : 1.0f;
}

// Zeroing the handle makes a repeated call harmless, which matters because both offload() and the
// destructor come here.
void Ogl_multisampled_target::release_multisample_storage()
{
    if (m_multisample_renderbuffer) {
        m_context->get_ogl_ext()->glDeleteRenderbuffers(1, &m_multisample_renderbuffer);
        m_multisample_renderbuffer = 0;
    }
}

// ---- render targets ----------------------------------------------------------------------

Ogl_rendertexture::Ogl_rendertexture(Ogl_rc* rc, Ogl_texture* texture, int samples)
    : Ogl_multisampled_target(rc), m_texture(texture),
      m_texture_target(texture->get_texture_target()), m_texture_handle(texture->get_handle())
{
    // The size is copied from the texture before construct(), which allocates the multisampled
    // storage with these dimensions.
    m_width = int(texture->get_width());
    m_height = int(texture->get_height());
    if (samples > 1)
        construct(texture->get_format(), samples);
    // These five targets are the ones attach_on_gl() has a case for; support for another one has
    // to be added in both places.
    const GLenum target = get_texture_target();
    if (target != GL_TEXTURE_1D && target != GL_TEXTURE_2D && target != GL_TEXTURE_3D &&
        target != GL_TEXTURE_RECTANGLE && target != GL_TEXTURE_CUBE_MAP)
        OGL_ERROR(REND, 62, "Texture target %s is not supported by the FBO implementation.",
                  gl_enum_to_string(target));
}

// Only the multisampled companion is given up. The texture and its contents belong to the texture
// object and stay where they are, so nothing is copied to host memory.
bool Ogl_rendertexture::offload()
{
    if (m_offloaded)
        return true;
    if (m_color_samples > 1)
        release_multisample_storage();
    m_offloaded = true;
    return true;
}

bool Ogl_rendertexture::reload()
{
    if (!m_offloaded)
        return true;
    // The sample counts survive offload(), so the stored colour count serves as the new request.
    // It is passed by value, which lets construct() overwrite the member.
    if (m_color_samples > 1)
        construct(m_texture->get_format(), m_color_samples);
    m_offloaded = false;
    return true;
}

Ogl_renderbuffer::Ogl_renderbuffer(Ogl_rc* rc, const Ogl_pixmap_format& format, int width,
                                   int height, int samples)
    : Ogl_multisampled_target(rc), m_format(format)
{
    m_width = width;
    m_height = height;
    if (samples < 1)
        samples = 1;
    const GLint max_size = get_int(GL_MAX_RENDERBUFFER_SIZE, 0);
    if (width > max_size || height > max_size)
        OGL_ERROR(REND, 60, "The maximum render buffer size of %i has been exceeded. Attempted to "
                            "allocate a render buffer of size (%ix%i).\n",
                  int(max_size), width, height);
    // The single-sampled renderbuffer is created even for a multisampled target: it receives the
    // resolved pixels and is the one that can be read back.
    allocate();
    if (samples > 1)
        construct(format, samples);
}

Ogl_renderbuffer::~Ogl_renderbuffer()
{
    if (m_renderbuffer)
        m_context->get_ogl_ext()->glDeleteRenderbuffers(1, &m_renderbuffer);
}

// Generates a fresh handle on every call, so a framebuffer holding the previous handle must attach
// this target again afterwards. Ogl_framebuffer::reload() does so after reloading its targets.
void Ogl_renderbuffer::allocate()
{
    const Ogl_extensions* ext = m_context->get_ogl_ext();
    ext->glGenRenderbuffers(1, &m_renderbuffer);
    Error_tracing_suspension suspended;
    ext->glNamedRenderbufferStorageEXT(m_renderbuffer, m_format.gl_internal_format, m_width, m_height);
    if (out_of_memory_pending())
        m_out_of_memory = true;
}

// Copies the pixels to host memory and deletes the renderbuffer. glReadPixels reads from whatever
// framebuffer is bound for reading, so the caller must first bind one holding this buffer and
// select its read buffer, as Ogl_framebuffer::offload() does.
bool Ogl_renderbuffer::offload()
{
    if (m_offloaded)
        return true;
    if (m_color_samples > 1)
        release_multisample_storage();
    // One client pixel of the format, whole: component count times component size.
    const size_t bytes = size_t(std::max(0, m_width)) * size_t(std::max(0, m_height)) *
                         m_format.bytes_per_pixel;
    // The host copy is allocated before any GL object holding the pixels is deleted, so when
    // memory is short the function reports false with the plain renderbuffer still in place.
    try {
        m_host_copy.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Rows must be packed without padding to match the computed size. At the default alignment of
    // 4, a row of 5 pixels with 3 bytes each would take 16 bytes instead of 15 and the read would
    // run past the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, m_format.gl_format, m_format.gl_type, m_host_copy.data());
    m_context->get_ogl_ext()->glDeleteRenderbuffers(1, &m_renderbuffer);
    m_renderbuffer = 0;
    m_offloaded = true;
    m_out_of_memory = false;
    return true;
}

// Recreates the storage and, for colour formats, draws the saved pixels back. Depth and stencil
// formats get new storage only, and their host copy is dropped with undefined contents left in the
// buffer.
bool Ogl_renderbuffer::reload()
{
    if (!m_offloaded)
        return true;
    allocate();
    if (!m_host_copy.empty() && m_format.gl_format != GL_DEPTH_STENCIL &&
        m_format.gl_format != GL_DEPTH_COMPONENT && m_format.gl_format != GL_STENCIL_INDEX) {
        // The saved pixels go back through a scratch framebuffer: renderbuffers take no
        // direct upload.
        const Ogl_extensions* ext = m_context->get_ogl_ext();
        // Only the draw binding is changed for the upload, so only that one is saved and put back;
        // the read binding is left alone.
        GLint draw = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        GLuint scratch = 0;
        ext->glGenFramebuffers(1, &scratch);
        ext->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, scratch);
        ext->glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                       m_renderbuffer);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        // Matches the pack alignment of 1 used when the pixels were saved; a larger value would
        // make the GL expect padding at the row ends and shear the image.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Puts the raster position at the lower left pixel in window coordinates, independent of
        // the current matrices, so that glDrawPixels covers the buffer from its origin.
        ext->glWindowPos2i(0, 0);
        glDrawPixels(m_width, m_height, m_format.gl_format, m_format.gl_type, m_host_copy.data());
        ext->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
        ext->glDeleteFramebuffers(1, &scratch);
    }
    if (m_color_samples > 1)
        construct(m_format, m_color_samples);
    // clear() alone would keep the capacity, and the image would go on occupying host memory; the
    // shrink request follows to give it back.
    m_host_copy.clear();
    m_host_copy.shrink_to_fit();
    m_offloaded = false;
    return true;
}

// ---- framebuffer -------------------------------------------------------------------------

Ogl_framebuffer::Ogl_framebuffer(Ogl_rc* rc, const char* name)
    : m_manager(rc->get_framebuffer_manager()), m_ext(rc->get_ogl_ext()),
      m_name(name ? name : "<unknown>")
{
    if (m_manager)
        m_manager->add(this);
    m_ext->glGenFramebuffers(1, &m_framebuffer);
    m_max_color_attachments = get_int(GL_MAX_COLOR_ATTACHMENTS, 0);
}

// The order matters: unbinding goes through the manager and must precede removal from it, and
// detach_all() still issues calls on both framebuffer names, so these are deleted last.
Ogl_framebuffer::~Ogl_framebuffer()
{
    if (is_bound())
        unbind();
    if (m_manager)
        m_manager->remove(this);
    detach_all();
    m_ext->glDeleteFramebuffers(1, &m_framebuffer);
    if (m_multisample_framebuffer)
        m_ext->glDeleteFramebuffers(1, &m_multisample_framebuffer);
    OGL_DEBUG(REND, "Framebuffer object \"%s\" destroyed", m_name.c_str());
}

// Returns an empty pointer for a point with no attachment. The lookup is by exact point, so a
// combined depth-stencil target is not found under the depth or stencil point alone.
std::shared_ptr<Ogl_rendertarget> Ogl_framebuffer::get_attachment(GLenum point) const
{
    auto it = m_attachments.find(point);
    return it == m_attachments.end() ? nullptr : it->second;
}

// Connects a target to the GL objects by name, without changing the current binding. The casts
// trust render_target(): a target reporting GL_RENDERBUFFER must be an Ogl_renderbuffer, another
// one an Ogl_rendertexture, and both must derive from Ogl_multisampled_target.
void Ogl_framebuffer::attach_on_gl(GLenum point, Ogl_rendertarget* target)
{
    if (target->render_target() == GL_RENDERBUFFER) {
        auto* buffer = static_cast<Ogl_renderbuffer*>(target);
        m_ext->glNamedFramebufferRenderbufferEXT(m_framebuffer, point, GL_RENDERBUFFER,
                                                 buffer->get_renderbuffer());
    } else {
        auto* texture = static_cast<Ogl_rendertexture*>(target);
        const GLuint handle = texture->get_texture_handle();
        switch (texture->get_texture_target()) {
        case GL_TEXTURE_1D:
            m_ext->glNamedFramebufferTexture1DEXT(m_framebuffer, point, GL_TEXTURE_1D, handle, 0);
            break;
        case GL_TEXTURE_2D:
        case GL_TEXTURE_RECTANGLE:
            m_ext->glNamedFramebufferTexture2DEXT(m_framebuffer, point,
                                                  texture->get_texture_target(), handle, 0);
            break;
        case GL_TEXTURE_CUBE_MAP:
            m_ext->glNamedFramebufferTexture2DEXT(m_framebuffer, point,
                                                  GL_TEXTURE_CUBE_MAP_POSITIVE_X +
                                                      texture->get_cubemap_face() % 6,
                                                  handle, 0);
            break;
        case GL_TEXTURE_3D:
            m_ext->glNamedFramebufferTexture3DEXT(m_framebuffer, point, GL_TEXTURE_3D, handle, 0,
                                                  GLint(texture->get_3d_texture_slice()));
            break;
        default:
            break;
        }
    }
    auto* multisampled = static_cast<Ogl_multisampled_target*>(target);
    // The second framebuffer appears with the first multisampled target and stays until
    // destruction. It mirrors the attachment point of the plain one, which lets a blit use the
    // same buffer name on both sides.
    if (multisampled->is_multisampled()) {
        if (!m_multisample_framebuffer)
            m_ext->glGenFramebuffers(1, &m_multisample_framebuffer);
        m_ext->glNamedFramebufferRenderbufferEXT(m_multisample_framebuffer, point, GL_RENDERBUFFER,
                                                 multisampled->get_multisample_renderbuffer());
    }
}

// Takes shared ownership of the target and replaces what was at the point. A null target is
// ignored and does not detach anything; use detach_render_target() for that.
void Ogl_framebuffer::attach_render_target(GLenum point, std::shared_ptr<Ogl_rendertarget> target)
{
    if (!target)
        return;
    if (m_attachments.count(point)) {
        OGL_DEBUG(REND, "attach_render_target(): Another rendertarget is currently attached to "
                        "the specified attachment point. Detaching.");
        detach_render_target(point);
    }
    // The first attachment decides the size that the later blits use; further ones do not change
    // it. Replacing the sole attachment takes the new size, because the detach above has just
    // emptied the map.
    if (m_attachments.empty()) {
        m_width = target->width();
        m_height = target->height();
    }
    m_attachments[point] = target;
    if (is_color_point(point))
        m_draw_buffers.insert(point);
    attach_on_gl(point, target.get());
    // Both flags are needed: the dirty flag renews the status at the next is_complete(), while the
    // cleared validation makes the next bind_internal() take its full checking path.
    m_status_dirty = true;
    m_validated = false;
    OGL_DEBUG(REND, "Attached %s to FBO \"%s\" (%d).\nNew status follows:\n",
              gl_enum_to_string(point), m_name.c_str(), int(m_framebuffer));
    arrange_buffers();
    print_status();
}

void Ogl_framebuffer::detach_render_target(GLenum point)
{
    if (is_color_point(point))
        m_draw_buffers.erase(point);
    // Attaching renderbuffer 0 empties the point whatever was there, a texture included, so no
    // distinction by target kind is needed. This comes before the map entry is erased, since that
    // may destroy the target.
    m_ext->glNamedFramebufferRenderbufferEXT(m_framebuffer, point, GL_RENDERBUFFER, 0);
    if (m_multisample_framebuffer)
        m_ext->glNamedFramebufferRenderbufferEXT(m_multisample_framebuffer, point, GL_RENDERBUFFER, 0);
    m_attachments.erase(point);
    m_status_dirty = true;
    m_validated = false;
    OGL_DEBUG(REND, "Detached %s from FBO \"%s\" (%d).\nNew status follows:\n",
              gl_enum_to_string(point), m_name.c_str(), int(m_framebuffer));
    if (m_attachments.empty())
        m_width = m_height = 0;
    arrange_buffers();
    print_status();
}

void Ogl_framebuffer::detach_all()
{
    // Each detach erases from the map, which would invalidate a running iterator, so the loop
    // starts again from the first entry until none is left.
    while (!m_attachments.empty())
        detach_render_target(m_attachments.begin()->first);
}

bool Ogl_framebuffer::bind()
{
    return m_manager && m_manager->bind(this);
}

bool Ogl_framebuffer::unbind()
{
    return m_manager && m_manager->unbind(this);
}

bool Ogl_framebuffer::is_bound() const
{
    return m_manager && m_manager->get_bound_framebuffer() == this;
}

// Points draw and read buffers of both framebuffers at the attached colour points. It must run
// after each change of the attachments, and also restores the selection after a readback or blit
// has narrowed it to one buffer.
void Ogl_framebuffer::arrange_buffers()
{
    const std::vector<GLenum> list(m_draw_buffers.begin(), m_draw_buffers.end());
    for (GLuint framebuffer : {m_framebuffer, m_multisample_framebuffer}) {
        if (!framebuffer)
            continue;
        if (!list.empty()) {
            m_ext->glFramebufferDrawBuffersEXT(framebuffer, GLsizei(list.size()), list.data());
            m_ext->glFramebufferReadBufferEXT(framebuffer, list.front());
        } else {
            // Without colour attachments both selections must be GL_NONE, or a depth-only
            // framebuffer could be judged incomplete for naming a buffer that has no image.
            m_ext->glFramebufferDrawBufferEXT(framebuffer, GL_NONE);
            m_ext->glFramebufferReadBufferEXT(framebuffer, GL_NONE);
        }
    }
}

// Answers from cached status values and asks the driver only after a change. When a multisampled
// framebuffer exists, both objects must be complete for reading and for drawing.
bool Ogl_framebuffer::is_complete()
{
    if (m_status_dirty) {
        m_read_status = m_ext->glCheckNamedFramebufferStatusEXT(m_framebuffer, GL_READ_FRAMEBUFFER);
        m_draw_status = m_ext->glCheckNamedFramebufferStatusEXT(m_framebuffer, GL_DRAW_FRAMEBUFFER);
        if (m_multisample_framebuffer) {
            m_multisample_read_status =
                m_ext->glCheckNamedFramebufferStatusEXT(m_multisample_framebuffer, GL_READ_FRAMEBUFFER);
            m_multisample_draw_status =
                m_ext->glCheckNamedFramebufferStatusEXT(m_multisample_framebuffer, GL_DRAW_FRAMEBUFFER);
        }
        m_status_dirty = false;
    }
    bool complete = m_read_status == GL_FRAMEBUFFER_COMPLETE && m_draw_status == GL_FRAMEBUFFER_COMPLETE;
    if (m_multisample_framebuffer)
        complete = complete && m_multisample_read_status == GL_FRAMEBUFFER_COMPLETE &&
                   m_multisample_draw_status == GL_FRAMEBUFFER_COMPLETE;
    return complete;
}

// Binds one framebuffer to two targets, watching for GL_OUT_OF_MEMORY.
bool Ogl_framebuffer::bind_checked(GLuint framebuffer, GLenum first, GLenum second)
{
    Error_tracing_suspension suspended;
    m_ext->glBindFramebuffer(first, framebuffer);
    bool oom = out_of_memory_pending();
    m_ext->glBindFramebuffer(second, framebuffer);
    // The check stands on the left so that it runs even when the first bind already failed; with
    // the operands swapped, the errors of the second bind would stay queued and be blamed on a
    // later call.
    oom = out_of_memory_pending() || oom;
    return !oom;
}

// Makes this framebuffer current for drawing and reading. The first bind after a change checks the
// plain and the multisampled object while each is bound; later ones bind the rendering object and
// use the cached status. It refuses while the storage is offloaded.
bool Ogl_framebuffer::bind_internal()
{
    if (m_offload_state != 0)
        return false;
    const GLuint target = m_multisample_framebuffer ? m_multisample_framebuffer : m_framebuffer;
    // Common exit for a bind that ran out of memory: it records the cause, has the manager reset
    // its framebuffer so that the failed one is not left in use, and yields false for the caller
    // to return.
    auto out_of_memory = [this] {
        m_out_of_gpu_memory = true;
        if (m_manager)
            m_manager->reset_framebuffer();
        return false;
    };
    if (m_validated) {
        if (!bind_checked(target, GL_DRAW_FRAMEBUFFER, GL_READ_FRAMEBUFFER))
            return out_of_memory();
        if (is_complete()) {
            m_out_of_gpu_memory = false;
            return true;
        }
        OGL_ERROR(REND, 1, "Ogl_framebuffer::bind(): Bound an incomplete framebuffer.\n");
        return false;
    }
    if (!bind_checked(m_framebuffer, GL_READ_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER))
        return out_of_memory();
    m_read_status = m_ext->glCheckFramebufferStatus(GL_READ_FRAMEBUFFER);
    m_draw_status = m_ext->glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    if (m_multisample_framebuffer) {
        // The multisampled object is bound last so that it remains the current one when validation
        // succeeds.
        if (!bind_checked(m_multisample_framebuffer, GL_READ_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER))
            return out_of_memory();
        m_multisample_read_status = m_ext->glCheckFramebufferStatus(GL_READ_FRAMEBUFFER);
        m_multisample_draw_status = m_ext->glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    }
    // The four values were just read, so clearing the flag makes is_complete() below evaluate them
    // without asking the driver again.
    m_status_dirty = false;
    m_validated = true;
    if (is_complete()) {
        m_out_of_gpu_memory = false;
        return true;
    }
    // An incomplete status caused by lack of memory is left to the caller, who can query
    // out_of_gpu_memory(); only other causes are logged here.
    if (!out_of_gpu_memory()) {
        OGL_ERROR(REND, 1, "Ogl_framebuffer::bind(): Bound an incomplete framebuffer.\nThis is an "
                           "OpenGL implementation dependent failure.\nFramebuffer status follows:\n");
        print_status();
    }
    // Validation is withdrawn so that the next attempt checks everything again and does not trust
    // the failed result.
    m_validated = false;
    return false;
}

// True after a recorded failure, or when an incomplete attachment coincides with a target whose
// allocation failed. The status alone is not enough, since an attachment can be incomplete for
// other reasons.
bool Ogl_framebuffer::out_of_gpu_memory() const
{
    if (m_out_of_gpu_memory)
        return true;
    bool incomplete_attachment = m_read_status == GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT ||
                                 m_draw_status == GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
    if (m_multisample_framebuffer)
        incomplete_attachment = incomplete_attachment ||
                                m_multisample_read_status == GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT ||
                                m_multisample_draw_status == GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
    if (!incomplete_attachment)
        return false;
    for (const auto& a : m_attachments)
        if (a.second->is_out_of_memory())
            return true;
    return false;
}

// Prepares the given buffers for glReadPixels, which cannot read a multisampled framebuffer: with
// one present, its samples are first resolved into the plain object, which is then bound for
// reading. Without one, only the read buffer is selected and the caller's binding must already be
// right. Pair it with end_readback().
bool Ogl_framebuffer::begin_readback(GLbitfield mask, GLenum buffer)
{
    if (!m_multisample_framebuffer) {
        if (mask & GL_COLOR_BUFFER_BIT)
            m_ext->glFramebufferReadBufferEXT(m_framebuffer, buffer);
        return true;
    }
    if (mask & GL_COLOR_BUFFER_BIT) {
        m_ext->glFramebufferDrawBufferEXT(m_framebuffer, buffer);
        m_ext->glFramebufferReadBufferEXT(m_multisample_framebuffer, buffer);
    }
    bool ok;
    {
        Error_tracing_suspension suspended;
        m_ext->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
        bool oom = out_of_memory_pending();
        m_ext->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_multisample_framebuffer);
        oom = out_of_memory_pending() || oom;
        ok = !oom;
    }
    if (ok) {
        // Source and destination rectangles are equal, as a multisample resolve does not allow
        // scaling; GL_NEAREST is also required whenever the mask holds depth or stencil.
        m_ext->glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, mask, GL_NEAREST);
        Error_tracing_suspension suspended;
        m_ext->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
        ok = !out_of_memory_pending();
    }
    if (!ok) {
        m_out_of_gpu_memory = true;
        if (m_manager)
            m_manager->reset_framebuffer();
        return false;
    }
    return true;
}

bool Ogl_framebuffer::end_readback()
{
    arrange_buffers();
    if (m_multisample_framebuffer && !bind_internal()) {
        m_out_of_gpu_memory = true;
        return false;
    }
    return true;
}

// Resolves the multisampled contents into the attached textures so that they can be sampled. It
// does nothing without a multisampled framebuffer or a texture attachment. On success the plain
// object stays bound for drawing and the multisampled one for reading, so rendering needs a new
// bind.
bool Ogl_framebuffer::blit_textures()
{
    if (!m_multisample_framebuffer)
        return true;
    GLbitfield mask = 0;
    std::vector<GLenum> colours;
    for (const auto& a : m_attachments) {
        if (a.second->render_target() != GL_TEXTURE)
            continue;
        if (a.first == GL_DEPTH_ATTACHMENT)
            mask |= GL_DEPTH_BUFFER_BIT;
        else if (a.first == GL_STENCIL_ATTACHMENT)
            mask |= GL_STENCIL_BUFFER_BIT;
        else if (a.first == GL_DEPTH_STENCIL_ATTACHMENT)
            mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        else {
            mask |= GL_COLOR_BUFFER_BIT;
            colours.push_back(a.first);
        }
    }
    if (!mask)
        return true;
    {
        Error_tracing_suspension suspended;
        m_ext->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
        bool oom = out_of_memory_pending();
        m_ext->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_multisample_framebuffer);
        oom = out_of_memory_pending() || oom;
        if (oom) {
            m_out_of_gpu_memory = true;
            if (m_manager)
                m_manager->reset_framebuffer();
            return false;
        }
    }
    // A blit reads one colour buffer, so the first colour travels with depth and stencil and each
    // further one gets its own pass. With textures at colour points 0 and 1 and a depth texture
    // there are two blits: colour 0 with depth, then colour 1. Mask bits for buffers that do not
    // exist are ignored by the GL.
    const GLenum first = colours.empty() ? GL_NONE : colours.front();
    m_ext->glFramebufferDrawBufferEXT(m_framebuffer, first);
    m_ext->glFramebufferReadBufferEXT(m_multisample_framebuffer, first);
    m_ext->glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height,
                             GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
                             GL_NEAREST);
    for (size_t i = 1; i < colours.size(); ++i) {
        m_ext->glFramebufferDrawBufferEXT(m_framebuffer, colours[i]);
        m_ext->glFramebufferReadBufferEXT(m_multisample_framebuffer, colours[i]);
        m_ext->glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height,
                                 GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    arrange_buffers();
    return true;
}

// ---- status report -----------------------------------------------------------------------

void Ogl_framebuffer::print_status()
{
    if (m_attachments.empty()) {
        OGL_DEBUG(REND, "Ogl_framebuffer::print_status(): The FBO \"%s\" is empty.", m_name.c_str());
        return;
    }
    // Called before the status values are copied into the table below, because it refreshes them
    // when they are stale.
    const bool complete = is_complete();
    struct Check {
        const char* label;
        GLenum status;
    } checks[] = {{"Draw ", m_draw_status},
                  {"Read ", m_read_status},
                  {"Multisampled Draw ", m_multisample_draw_status},
                  {"Multisampled Read ", m_multisample_read_status}};
    // The last two entries describe the multisampled object and carry no meaning while it does not
    // exist.
    const int count = m_multisample_framebuffer ? 4 : 2;
    for (int i = 0; i < count; ++i)
        if (checks[i].status != GL_FRAMEBUFFER_COMPLETE)
            OGL_ERROR(REND, 69, "%sframebuffer incomplete (%s)\n", checks[i].label,
                      gl_enum_to_string(checks[i].status));
    std::ostringstream text;
    text << "\nFramebuffer object \"" << m_name << "\" (" << m_framebuffer << ")\n"
         << attachment_report();
    if (complete) {
        OGL_DEBUG(REND, "%s", text.str().c_str());
    } else {
        OGL_ERROR(REND, 1, "%s", text.str().c_str());
        if (out_of_gpu_memory())
            OGL_ERROR(REND, 1, "This incomplete framebuffer status is the result of running out of GPU memory.\n\n");
    }
}

// Builds the table from what the driver reports, not from the attachment map, so it shows the real
// state of the object. A texture the driver reports but the map does not know sets *unmatched,
// logs error 105 and yields an empty string.
std::string Ogl_framebuffer::table_for(GLuint framebuffer, bool* unmatched)
{
    std::vector<GLenum> points;
    for (GLint i = 0; i < m_max_color_attachments; ++i)
        points.push_back(GLenum(GL_COLOR_ATTACHMENT0 + i));
    points.push_back(GL_DEPTH_ATTACHMENT);
    points.push_back(GL_STENCIL_ATTACHMENT);
    ASCIIART::Table columns[5];
    *unmatched = false;
    for (GLenum point : points) {
        GLint type = 0, object = -1;
        m_ext->glGetNamedFramebufferAttachmentParameterivEXT(
            framebuffer, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        if (type == 0 || type == GL_NONE)
            continue;
        m_ext->glGetNamedFramebufferAttachmentParameterivEXT(
            framebuffer, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &object);
        GLint width = -1, height = -1, format = -1, color_samples = -1, coverage_samples = -1;
        if (type == GL_RENDERBUFFER) {
            const GLuint name = GLuint(object);
            m_ext->glGetNamedRenderbufferParameterivEXT(name, GL_RENDERBUFFER_WIDTH, &width);
            m_ext->glGetNamedRenderbufferParameterivEXT(name, GL_RENDERBUFFER_HEIGHT, &height);
            m_ext->glGetNamedRenderbufferParameterivEXT(name, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
            // Without the coverage extension its colour-sample count is the plain sample
            // count.
            m_ext->glGetNamedRenderbufferParameterivEXT(name, GL_RENDERBUFFER_SAMPLES, &coverage_samples);
            if (m_ext->has_GL_NV_framebuffer_multisample_coverage)
                m_ext->glGetNamedRenderbufferParameterivEXT(name, GL_RENDERBUFFER_COLOR_SAMPLES_NV,
                                                            &color_samples);
            else
                color_samples = coverage_samples;
        } else if (type == GL_TEXTURE) {
            // A combined depth-stencil attachment is reported by the driver at the depth and at
            // the stencil point, but the map holds it under the combined one, hence the second
            // lookup.
            std::shared_ptr<Ogl_rendertarget> target = get_attachment(point);
            if (!target && (point == GL_DEPTH_ATTACHMENT || point == GL_STENCIL_ATTACHMENT))
                target = get_attachment(GL_DEPTH_STENCIL_ATTACHMENT);
            if (!target || target->render_target() != GL_TEXTURE) {
                *unmatched = true;
                break;
            }
            const GLenum texture_target = static_cast<Ogl_rendertexture*>(target.get())->get_texture_target();
            // Level queries on a cube map need a face, not the cube map target itself; the first
            // face serves because the six share size and format in a complete cube map.
            const GLenum level_target = texture_target == GL_TEXTURE_CUBE_MAP
                                            ? GL_TEXTURE_CUBE_MAP_POSITIVE_X
                                            : texture_target;
            const GLuint name = GLuint(object);
            m_ext->glGetTextureLevelParameterivEXT(name, level_target, 0, GL_TEXTURE_WIDTH, &width);
            m_ext->glGetTextureLevelParameterivEXT(name, level_target, 0, GL_TEXTURE_HEIGHT, &height);
            m_ext->glGetTextureLevelParameterivEXT(name, level_target, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        }
        const bool samples = color_samples > 0 || coverage_samples > 0;
        // One row goes into five columns, for example "- COLOR0:", "RENDERBUFFER (5),", "RGBA8,",
        // "640x480," and "AA (4,8)", with colour samples before coverage samples. The last cell is
        // inserted even when empty, so the columns keep equal length and the rows stay aligned.
        std::ostringstream c1, c2, c3, c4, c5;
        c1 << "- " << short_enum_name(point, true) << ":";
        c2 << short_enum_name(unsigned(type), false) << " (" << object << "),";
        c3 << short_enum_name(unsigned(format), false) << ",";
        c4 << width << "x" << height << (samples ? "," : "");
        if (samples)
            c5 << "AA (" << color_samples << "," << coverage_samples << ")";
        columns[0].insert(ASCIIART::Table_string(c1.str()));
        columns[1].insert(ASCIIART::Table_string(c2.str()));
        columns[2].insert(ASCIIART::Table_string(c3.str()));
        columns[3].insert(ASCIIART::Table_string(c4.str()));
        columns[4].insert(ASCIIART::Table_string(c5.str()));
    }
    if (*unmatched) {
        OGL_ERROR(REND, 105, "A render target was not detached. This is probably a driver bug\n"
                             "Please update your drivers.");
        return std::string();
    }
    ASCIIART::Table table;
    table.insert(ASCIIART::Format(0, 1));
    for (const ASCIIART::Table& column : columns)
        table.insert(column);
    return table.get_string();
}

// Joins the tables of the plain and, if present, the multisampled framebuffer. A mismatch in
// either one discards the whole report.
std::string Ogl_framebuffer::attachment_report()
{
    bool unmatched = false;
    std::string report = table_for(m_framebuffer, &unmatched);
    if (unmatched)
        return std::string();
    if (m_multisample_framebuffer) {
        const std::string second = table_for(m_multisample_framebuffer, &unmatched);
        if (unmatched)
            return std::string();
        report += "\nMultisampled FBO (" + std::to_string(m_multisample_framebuffer) + ")\n" + second;
    }
    return report + "\n\n";
}

// ---- storage release ---------------------------------------------------------------------

namespace {

// Translates an attachment point into the blit mask and read buffer for begin_readback(). The
// buffer is 0 for non-colour points, which offload() uses to skip glReadBuffer, and an unknown
// point gives an empty mask.
void readback_of(GLenum point, GLbitfield* mask, GLenum* buffer)
{
    *buffer = 0;
    if (point == GL_DEPTH_ATTACHMENT)
        *mask = GL_DEPTH_BUFFER_BIT;
    else if (point == GL_STENCIL_ATTACHMENT)
        *mask = GL_STENCIL_BUFFER_BIT;
    else if (point == GL_DEPTH_STENCIL_ATTACHMENT)
        *mask = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    else if (is_color_point(point)) {
        *mask = GL_COLOR_BUFFER_BIT;
        *buffer = point;
    } else
        *mask = 0;
}

} // namespace

bool Ogl_framebuffer::offload()
{
    // The pixels are read from this framebuffer: bind it for reading while offloading.
    GLint read = 0;
    // The bind below bypasses the manager, so the previous read binding is taken from the GL
    // itself and restored after the loop.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    m_ext->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    for (const auto& a : m_attachments) {
        GLbitfield mask;
        GLenum buffer;
        readback_of(a.first, &mask, &buffer);
        if (!begin_readback(mask, buffer))
            return false;
        if (buffer)
            glReadBuffer(buffer);
        if (a.second->offload())
            m_offload_state = 1;
        if (!end_readback())
            return false;
    }
    m_ext->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    // The copy must precede detach_all(), which drops the map's references: the saved map keeps
    // the targets and their host copies alive and remembers their points for reload().
    m_saved_attachments = m_attachments;
    detach_all();
    m_offload_state = 2;
    m_out_of_gpu_memory = false;
    m_validated = false;
    return true;
}

// Brings the storage of the targets back and attaches them at their former points. If a target
// fails, the saved map is still intact and a later call can try again; targets already reloaded
// then return at once.
bool Ogl_framebuffer::reload()
{
    for (const auto& a : m_attachments) {
        if (!a.second->reload())
            return false;
        m_offload_state = 1;
    }
    for (const auto& a : m_saved_attachments)
        if (!a.second->reload())
            return false;
    // Attaching comes only after every target is reloaded, because a renderbuffer gets a new
    // handle then and attach_on_gl() must see it. It also restores the framebuffer size, which
    // detaching had set to zero.
    const auto saved = m_saved_attachments;
    m_saved_attachments.clear();
    for (const auto& a : saved)
        attach_render_target(a.first, a.second);
    m_offload_state = 0;
    return true;
}

} // namespace OPENGL
} // namespace QV
