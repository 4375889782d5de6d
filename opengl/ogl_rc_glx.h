// Real OpenGL contexts on an X display through GLX 1.3: a hidden 1 by 1 window context on
// every screen of the named display, the one the name asks for made current, and references
// to whatever context a thread had current so that it can be restored.
#ifndef OPENGL_OGL_RC_GLX_H
#define OPENGL_OGL_RC_GLX_H

#include "opengl/ogl_rc.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace OPENGL {

namespace DETAIL {

class IOgl_context {
public:
    virtual ~IOgl_context() = default;
    virtual GLXContext get_glx_context() = 0;
    virtual bool make_current() = 0;
};

// A GLX context on a hidden 1 by 1 window of its own connection; made current on creation.
// A failing step ends construction silently and leaves make_current false.
class Window_context : public IOgl_context {
public:
    Window_context(const char* display_name, const Ogl_extensions* ext);
    ~Window_context() override;
    Window_context(const Window_context&) = delete;
    Window_context& operator=(const Window_context&) = delete;
    GLXContext get_glx_context() override { return m_context; }
    bool make_current() override;
    Display* get_display() const { return m_display; }

private:
    Display* m_display = nullptr;
    GLXContext m_context = nullptr;
    Window m_window = 0;
    GLXWindow m_glx_window = 0;
    const Ogl_extensions* m_ext;
};

// A GLX context on a 32 by 32 pbuffer; made current on creation.
class Offscreen_context : public IOgl_context {
public:
    Offscreen_context(const char* display_name, const Ogl_extensions* ext);
    ~Offscreen_context() override;
    Offscreen_context(const Offscreen_context&) = delete;
    Offscreen_context& operator=(const Offscreen_context&) = delete;
    GLXContext get_glx_context() override { return m_context; }
    bool make_current() override;

private:
    Display* m_display = nullptr;
    GLXContext m_context = nullptr;
    GLXPbuffer m_pbuffer = 0;
    const Ogl_extensions* m_ext;
};

// The screen index a display name selects (the number after its last "."), and the name of
// screen i on the same host and display (":0.1" with screen 2 gives ":0.2", "host:1" gives
// "host:1.2").
int screen_of(const std::string& display_name);
std::string screen_name(const std::string& display_name, int screen);

// One window context per screen of the named display; the selected one answers.
template <class Context> class Workaround_context : public IOgl_context {
public:
    Workaround_context(const char* display_name, const Ogl_extensions* ext);
    GLXContext get_glx_context() override;
    bool make_current() override;
    int get_selected() const { return m_selected; }
    int get_count() const { return m_count; }
    const std::vector<std::string>& get_names() const { return m_names; }

private:
    int m_selected = 0;
    int m_count = 1;
    std::vector<std::unique_ptr<Context>> m_contexts;
    std::vector<std::string> m_names;
    const Ogl_extensions* m_ext;
};

} // namespace DETAIL

class IOgl_context_ref {
public:
    virtual ~IOgl_context_ref() = default;
    virtual bool is_valid() const = 0;
    virtual void activate() = 0;
};

class Ogl_context_ref_glx : public IOgl_context_ref {
public:
    Ogl_context_ref_glx();
    bool is_valid() const override { return m_display && m_context; }
    // Makes the recorded context current again; with none recorded, releases the thread's
    // current context on the connection it had.
    void activate() override;

private:
    Display* m_display;
    GLXDrawable m_drawable;
    GLXContext m_context;
};

class Ogl_rc_glx : public Ogl_rc {
public:
    explicit Ogl_rc_glx(bool full);
    ~Ogl_rc_glx() override;

    bool setup_windows(const char* display_name) override;
    bool setup_glx13();
    bool make_current() override;
    bool is_limited() const override { return m_limited; }
    Display* get_xdisplay() const { return m_display; }
    GLXContext get_xcontext() const;
    const DETAIL::Workaround_context<DETAIL::Window_context>* get_screens() const
    {
        return m_screens.get();
    }

    // Living GLX contexts; the system's X error handler is installed while there is one.
    static int living_contexts();

private:
    std::string m_display_name;
    std::unique_ptr<DETAIL::Workaround_context<DETAIL::Window_context>> m_screens;
    Display* m_display;
    bool m_limited;
};

std::unique_ptr<Ogl_rc> create_ogl_rc(bool full);
std::unique_ptr<IOgl_context_ref> create_ogl_context_ref();

// Integer limits of the driver behind a display, read through a partial context on it; the
// caller's current context is current again afterwards. False, with every value 0, when no
// context could be made on the display.
bool retrieve_opengl_capability(const char* display_name, const unsigned* names, int count,
                                int* values);

} // namespace OPENGL
} // namespace QV

#endif
