// Framebuffer objects and the render targets attached to them: level 0 of a texture or a
// renderbuffer of a pixel format, each optionally with multisample storage in the coverage
// form of GL_NV_framebuffer_multisample_coverage. Binding goes through the context's
// framebuffer stack (ogl_framebuffer_manager.h), so binds nest. Out-of-memory conditions are
// caught on every allocation and bind and reported apart from other incompleteness.
#ifndef OPENGL_OGL_FRAMEBUFFER_H
#define OPENGL_OGL_FRAMEBUFFER_H

#include "opengl/ext/ogl_ext.h"
#include "opengl/ogl_pixmap_format.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace OPENGL {

class Ogl_framebuffer_manager;
class Ogl_rc;
class Ogl_texture;

class Ogl_rendertarget {
public:
    explicit Ogl_rendertarget(Ogl_rc* rc) : m_context(rc) {}
    virtual ~Ogl_rendertarget() = default;
    Ogl_rendertarget(const Ogl_rendertarget&) = delete;
    Ogl_rendertarget& operator=(const Ogl_rendertarget&) = delete;

    // GL_TEXTURE or GL_RENDERBUFFER.
    virtual GLenum render_target() const = 0;
    virtual int width() const { return m_width; }
    virtual int height() const { return m_height; }
    virtual bool offload() = 0;
    virtual bool reload() = 0;

    bool is_out_of_memory() const { return m_out_of_memory; }
    bool is_offloaded() const { return m_offloaded; }

protected:
    int m_width = 0;
    int m_height = 0;
    Ogl_rc* m_context;
    bool m_out_of_memory = false;
    bool m_offloaded = false;
};

class Ogl_multisampled_target : public Ogl_rendertarget {
public:
    explicit Ogl_multisampled_target(Ogl_rc* rc) : Ogl_rendertarget(rc) {}
    ~Ogl_multisampled_target() override;

    // Picks the first coverage mode (coverage, colour) whose colour samples reach
    // min(max_samples, samples); (0, 0) when none does.
    static std::pair<int, int> choose_coverage_mode(const std::vector<std::pair<int, int>>& modes,
                                                    int max_samples, int samples);

    GLuint get_multisample_renderbuffer() const { return m_multisample_renderbuffer; }
    bool is_multisampled() const { return m_multisampled != 0; }
    int get_color_samples() const { return m_color_samples; }
    int get_coverage_samples() const { return m_coverage_samples; }
    float get_sample_weight() const { return m_sample_weight; }

protected:
    void construct(const Ogl_pixmap_format& format, int samples);
    void release_multisample_storage();

    GLuint m_multisample_renderbuffer = 0;
    int m_multisampled = 0;
    int m_color_samples = 0;
    int m_coverage_samples = 0;
    float m_sample_weight = 1.0f;
};

class Ogl_rendertexture : public Ogl_multisampled_target {
public:
    Ogl_rendertexture(Ogl_rc* rc, Ogl_texture* texture, int samples);
    GLenum render_target() const override { return GL_TEXTURE; }
    bool offload() override;
    bool reload() override;

    void set_cubemap_face(unsigned face) { m_face = face; }
    void set_3d_texture_slice(unsigned slice) { m_slice = slice; }
    Ogl_texture* get_texture() const { return m_texture; }
    // Kept from construction: the texture may be given back to its manager while a
    // framebuffer still reports on this target.
    GLenum get_texture_target() const { return m_texture_target; }
    GLuint get_texture_handle() const { return m_texture_handle; }
    unsigned get_cubemap_face() const { return m_face; }
    unsigned get_3d_texture_slice() const { return m_slice; }

private:
    Ogl_texture* m_texture;
    GLenum m_texture_target;
    GLuint m_texture_handle;
    unsigned m_face = 0;
    unsigned m_slice = 0;
};

class Ogl_renderbuffer : public Ogl_multisampled_target {
public:
    Ogl_renderbuffer(Ogl_rc* rc, const Ogl_pixmap_format& format, int width, int height, int samples);
    ~Ogl_renderbuffer() override;
    GLenum render_target() const override { return GL_RENDERBUFFER; }
    bool offload() override;
    bool reload() override;
    GLuint get_renderbuffer() const { return m_renderbuffer; }
    const Ogl_pixmap_format& get_format() const { return m_format; }

private:
    void allocate();

    Ogl_pixmap_format m_format;
    GLuint m_renderbuffer = 0;
    std::vector<unsigned char> m_host_copy;
};

class Ogl_framebuffer {
public:
    Ogl_framebuffer(Ogl_rc* rc, const char* name);
    virtual ~Ogl_framebuffer();
    Ogl_framebuffer(const Ogl_framebuffer&) = delete;
    Ogl_framebuffer& operator=(const Ogl_framebuffer&) = delete;

    void attach_render_target(GLenum point, std::shared_ptr<Ogl_rendertarget> target);
    void detach_render_target(GLenum point);
    void detach_all();

    bool bind();
    bool unbind();
    bool is_bound() const;

    bool bind_internal();
    bool is_complete();
    bool out_of_gpu_memory() const;
    void arrange_buffers();
    bool begin_readback(GLbitfield mask, GLenum buffer);
    bool end_readback();
    bool blit_textures();

    void print_status();
    std::string attachment_report();

    bool offload();
    bool reload();

    const std::string& get_name() const { return m_name; }
    GLuint get_gl_name() const { return m_framebuffer; }
    GLuint get_multisample_gl_name() const { return m_multisample_framebuffer; }
    bool is_offloaded() const { return m_offload_state != 0; }
    int get_width() const { return m_width; }
    int get_height() const { return m_height; }
    const std::set<GLenum>& get_draw_buffers() const { return m_draw_buffers; }
    std::shared_ptr<Ogl_rendertarget> get_attachment(GLenum point) const;
    // The manager ends before this framebuffer (the context is being destroyed).
    void forget_manager() { m_manager = nullptr; }

private:
    bool bind_checked(GLuint framebuffer, GLenum first, GLenum second);
    void attach_on_gl(GLenum point, Ogl_rendertarget* target);
    std::string table_for(GLuint framebuffer, bool* unmatched);

    Ogl_framebuffer_manager* m_manager;
    const Ogl_extensions* m_ext;
    std::string m_name;
    std::map<GLenum, std::shared_ptr<Ogl_rendertarget>> m_attachments;
    std::set<GLenum> m_draw_buffers;
    int m_width = 0;
    int m_height = 0;
    bool m_status_dirty = true;
    bool m_validated = false;
    GLuint m_framebuffer = 0;
    GLuint m_multisample_framebuffer = 0;
    GLint m_max_color_attachments = 0;
    GLenum m_draw_status = 0;
    GLenum m_read_status = 0;
    GLenum m_multisample_draw_status = 0;
    GLenum m_multisample_read_status = 0;
    int m_offload_state = 0;
    bool m_out_of_gpu_memory = false;
    std::map<GLenum, std::shared_ptr<Ogl_rendertarget>> m_saved_attachments;
};

// The enum name of a value without its leading "GL_" and, when `attachment` is set, without
// the first "_ATTACHMENT" ("GL_COLOR_ATTACHMENT0" gives "COLOR0").
std::string short_enum_name(unsigned value, bool attachment);

} // namespace OPENGL
} // namespace QV

#endif
