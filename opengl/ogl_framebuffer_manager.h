// The stack of framebuffer objects bound on one context: unbinding one rebinds the one below
// it, or the default framebuffer when the stack is empty. Every live framebuffer object of
// the context registers here.
#ifndef OPENGL_OGL_FRAMEBUFFER_MANAGER_H
#define OPENGL_OGL_FRAMEBUFFER_MANAGER_H

#include "opengl/ext/ogl_ext.h"

#include <list>
#include <set>

namespace QV {
namespace OPENGL {

class Ogl_framebuffer;
class Ogl_rc;

class Ogl_framebuffer_manager {
public:
    // The context must be current: its default draw and read buffers are read here.
    explicit Ogl_framebuffer_manager(Ogl_rc* rc);
    // Unregisters what is still registered and rebinds the default framebuffer; it deletes
    // nothing, since framebuffer objects belong to their owners.
    ~Ogl_framebuffer_manager();
    Ogl_framebuffer_manager(const Ogl_framebuffer_manager&) = delete;
    Ogl_framebuffer_manager& operator=(const Ogl_framebuffer_manager&) = delete;

    void add(Ogl_framebuffer* framebuffer);
    // Forgets the framebuffer and every stack entry of it; when it was bound, what lies below
    // it is bound again.
    void remove(Ogl_framebuffer* framebuffer);
    Ogl_framebuffer* get_bound_framebuffer() const;
    const Ogl_extensions* get_ogl_ext() const;
    bool bind(Ogl_framebuffer* framebuffer);
    // Pops the top of the stack (strict nesting). False, changing nothing, on an empty stack
    // or when resolving the multisampled attachments fails.
    bool unbind(Ogl_framebuffer* framebuffer);
    void reset_framebuffer();
    size_t depth() const { return m_binding_stack.size(); }
    bool is_registered(Ogl_framebuffer* framebuffer) const { return m_registered.count(framebuffer) != 0; }

private:
    Ogl_rc* m_rc;
    GLint m_default_draw_buffer;
    GLint m_default_read_buffer;
    std::list<Ogl_framebuffer*> m_binding_stack;
    std::set<Ogl_framebuffer*> m_registered;
};

} // namespace OPENGL
} // namespace QV

#endif
