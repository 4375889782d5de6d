/*
 * Opens X connections and makes the GLX contexts behind Ogl_rc. setup_windows() checks the GLX
 * version, then setup_glx13() loads the window-system entry points, builds one hidden window and
 * context for each screen of the display, makes the selected screen's context current and loads
 * the GL entry points from it. The objects in DETAIL own the X and GLX handles and release them in
 * reverse order of creation. A counter shared by all contexts keeps one X error handler installed
 * while any of them lives. retrieve_opengl_capability() uses a short-lived partial context to read
 * limits and then puts the caller's context back.
 */
#include "opengl/ogl_rc_glx.h"

#include "base/gpu/gpu_module.h"
#include "base/gpu/xdisplay.h"
#include "opengl/ext/ogl_log.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace QV {
namespace OPENGL {

namespace {

// The list glXChooseFBConfig returns, freed with XFree.
struct Fb_configs {
    GLXFBConfig* list = nullptr;
    int count = 0;
    // Frees the list on each early return of the constructors that use it.
    ~Fb_configs()
    {
        if (list)
            XFree(list);
    }
};

// Guards the counter and the error handler below. It is separate from init_lock(), because
// contexts are constructed and destroyed outside init().
std::mutex g_lock;
int g_reference_counter = 0;
std::unique_ptr<GPU::Scoped_error_handler> g_x_error_handler;

// Name and value pairs closed by a 0. The colour, alpha and depth sizes are minimums, so deeper
// configurations may match too, while GLX_DOUBLEBUFFER must match exactly.
const int window_attributes[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                                 GLX_CONFIG_CAVEAT, GLX_NONE, GLX_DOUBLEBUFFER, False,
                                 GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                                 GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24, 0};
// The same demands as for a window, except that the configuration must support pbuffers.
const int pbuffer_config_attributes[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE,
                                         GLX_PBUFFER_BIT, GLX_CONFIG_CAVEAT, GLX_NONE,
                                         GLX_DOUBLEBUFFER, False, GLX_RED_SIZE, 8,
                                         GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
                                         GLX_DEPTH_SIZE, 24, 0};
// With GLX_LARGEST_PBUFFER False, a 32 by 32 buffer that does not fit is an error instead of a
// smaller buffer.
const int pbuffer_attributes[] = {GLX_PBUFFER_WIDTH, 32, GLX_PBUFFER_HEIGHT, 32,
                                  GLX_LARGEST_PBUFFER, False, GLX_PRESERVED_CONTENTS, False, 0};

// Checks the entry points of both context kinds at once. The constructors create nothing unless
// this holds, so their destructors can call through the table without testing each pointer.
bool glx13_entry_points(const Ogl_extensions* ext)
{
    return ext && ext->glXChooseFBConfig && ext->glXGetVisualFromFBConfig &&
           ext->glXCreateWindow && ext->glXCreatePbuffer && ext->glXCreateNewContext &&
           ext->glXMakeContextCurrent && ext->glXDestroyWindow && ext->glXDestroyPbuffer;
}

} // namespace

namespace DETAIL {

int screen_of(const std::string& name)
{
    const size_t dot = name.rfind('.');
    const size_t colon = name.rfind(':');
    // A dot before the colon belongs to the host name: "a.b:0" names no screen and gives 0, while
    // "a.b:0.1" gives 1.
    if (dot == std::string::npos || (colon != std::string::npos && dot < colon))
        return 0;
    // A number no display has is kept out of int range trouble; it selects no screen.
    const long screen = std::strtol(name.c_str() + dot + 1, nullptr, 10);
    return screen < 0 ? -1 : screen > 65535 ? 65536 : int(screen);
}

std::string screen_name(const std::string& name, int screen)
{
    // The host and display of the name stay; only the screen changes.
    std::string base = name.empty() ? std::string(":0") : name;
    const size_t colon = base.rfind(':');
    const size_t dot = base.rfind('.');
    // Only a dot after the colon starts a screen number. For screen 2, "a.b:0.1" becomes "a.b:0.2"
    // and "a.b:0" becomes "a.b:0.2" as well.
    if (dot != std::string::npos && (colon == std::string::npos || dot > colon))
        base.erase(dot);
    return base + "." + std::to_string(screen);
}

// Each step needs the one before it, and the first failure returns with the later handles unset.
// Those must be null, since make_current() and the destructor judge by them how far construction
// came. No error is reported here; the caller learns of it when make_current() returns false.
Window_context::Window_context(const char* display_name, const Ogl_extensions* ext) : m_ext(ext)
{
    if (!glx13_entry_points(ext))
        return;
    m_display = GPU::fast_XOpenDisplay(display_name);
    int error_base = 0, event_base = 0;
    if (!m_display || !glXQueryExtension(m_display, &error_base, &event_base))
        return;
    Fb_configs configs;
    configs.list = ext->glXChooseFBConfig(m_display, DefaultScreen(m_display), window_attributes,
                                          &configs.count);
    if (!configs.list || configs.count <= 0)
        return;
    // Not every configuration has an X visual, and a window needs one, so the first that has it is
    // taken. The configuration and visual must stay a pair, because the GLX window and context are
    // made from the one and the X window from the other.
    GLXFBConfig config = nullptr;
    XVisualInfo* visual = nullptr;
    for (int i = 0; i < configs.count && !visual; ++i) {
        visual = ext->glXGetVisualFromFBConfig(m_display, configs.list[i]);
        if (visual)
            config = configs.list[i];
    }
    if (!visual)
        return;
    const Window root = RootWindow(m_display, visual->screen);
    XSetWindowAttributes attributes = {};
    // The visual may differ from that of the root window. X then rejects a window that inherits
    // its border or colormap, so both are set explicitly.
    attributes.border_pixel = 0;
    attributes.event_mask = StructureNotifyMask;
    attributes.colormap = XCreateColormap(m_display, root, visual->visual, AllocNone);
    // One pixel in size and not mapped, so nothing shows on the screen; it exists to give the
    // context a drawable.
    m_window = XCreateWindow(m_display, root, 0, 0, 1, 1, 0, visual->depth, InputOutput,
                             visual->visual, CWBorderPixel | CWEventMask | CWColormap, &attributes);
    XFree(visual);
    if (!m_window)
        return;
    m_glx_window = ext->glXCreateWindow(m_display, config, m_window, nullptr);
    if (!m_glx_window)
        return;
    // The null share list keeps GL objects private to this context. True merely asks for direct
    // rendering; setup_windows() checks later whether it was granted.
    m_context = ext->glXCreateNewContext(m_display, config, GLX_RGBA_TYPE, nullptr, True);
    if (!m_context)
        return;
    // Leaves the new context current, so after several are built in a row the last one is current,
    // whichever was selected.
    ext->glXMakeContextCurrent(m_display, m_glx_window, m_glx_window, m_context);
}

// The context is released before it is destroyed, the GLX window goes before the X window it
// wraps, and the connection closes last because the other calls need it. The release drops
// whatever context the calling thread has current, so a caller that still needs another one must
// activate it afterwards.
Window_context::~Window_context()
{
    if (m_context) {
        m_ext->glXMakeContextCurrent(m_display, 0, 0, nullptr);
        glXDestroyContext(m_display, m_context);
    }
    if (m_glx_window)
        m_ext->glXDestroyWindow(m_display, m_glx_window);
    if (m_window)
        XDestroyWindow(m_display, m_window);
    if (m_display)
        XCloseDisplay(m_display);
}

bool Window_context::make_current()
{
    if (!m_display || !m_glx_window || !m_context)
        return false;
    return m_ext->glXMakeContextCurrent(m_display, m_glx_window, m_glx_window, m_context);
}

// Follows the same stepwise scheme as Window_context with a pbuffer as the drawable. A pbuffer
// needs no X visual, so the first matching configuration will do.
Offscreen_context::Offscreen_context(const char* display_name, const Ogl_extensions* ext) : m_ext(ext)
{
    if (!glx13_entry_points(ext))
        return;
    m_display = GPU::fast_XOpenDisplay(display_name);
    int error_base = 0, event_base = 0;
    if (!m_display || !glXQueryExtension(m_display, &error_base, &event_base))
        return;
    Fb_configs configs;
    configs.list = ext->glXChooseFBConfig(m_display, DefaultScreen(m_display),
                                          pbuffer_config_attributes, &configs.count);
    if (!configs.list || configs.count <= 0)
        return;
    m_pbuffer = ext->glXCreatePbuffer(m_display, configs.list[0], pbuffer_attributes);
    if (!m_pbuffer)
        return;
    m_context = ext->glXCreateNewContext(m_display, configs.list[0], GLX_RGBA_TYPE, nullptr, True);
    if (!m_context)
        return;
    ext->glXMakeContextCurrent(m_display, m_pbuffer, m_pbuffer, m_context);
}

Offscreen_context::~Offscreen_context()
{
    if (m_context) {
        m_ext->glXMakeContextCurrent(m_display, 0, 0, nullptr);
        glXDestroyContext(m_display, m_context);
    }
    if (m_pbuffer)
        m_ext->glXDestroyPbuffer(m_display, m_pbuffer);
    if (m_display)
        XCloseDisplay(m_display);
}

bool Offscreen_context::make_current()
{
    if (!m_display || !m_pbuffer || !m_context)
        return false;
    return m_ext->glXMakeContextCurrent(m_display, m_pbuffer, m_pbuffer, m_context);
}

// Builds a context for each screen of the display, though calls go only to the selected one. For
// ":0.1" on a display with two screens the names are ":0.0" and ":0.1", and m_selected is 1.
template <class Context>
Workaround_context<Context>::Workaround_context(const char* display_name, const Ogl_extensions* ext)
    : m_ext(ext)
{
    const std::string name = display_name ? display_name : "";
    m_selected = screen_of(name);
    if (Display* probe = GPU::fast_XOpenDisplay(display_name)) {
        m_count = ScreenCount(probe);
        XCloseDisplay(probe);
    }
    for (int i = 0; i < m_count; ++i) {
        m_names.push_back(screen_name(name, i));
        // The name pointer holds only during construction, since m_names may move its strings as
        // it grows; a Context must not keep it.
        m_contexts.emplace_back(new Context(m_names.back().c_str(), ext));
    }
}

template <class Context> GLXContext Workaround_context<Context>::get_glx_context()
{
    // A screen the display does not have, such as 5 of 2, ends here as a null context, which
    // setup_windows() reports as a failure.
    if (m_selected < 0 || m_selected >= int(m_contexts.size()))
        return nullptr;
    return m_contexts[size_t(m_selected)]->get_glx_context();
}

template <class Context> bool Workaround_context<Context>::make_current()
{
    if (m_selected < 0 || m_selected >= int(m_contexts.size()))
        return false;
    return m_contexts[size_t(m_selected)]->make_current();
}

// The member definitions live in this source file, so other files can link only against the
// instantiations made here.
template class Workaround_context<Window_context>;

} // namespace DETAIL

// Records what is current on the calling thread, so it has to be made before another context takes
// over, and activated on that same thread.
Ogl_context_ref_glx::Ogl_context_ref_glx()
    : m_display(glXGetCurrentDisplay()), m_drawable(glXGetCurrentDrawable()),
      m_context(glXGetCurrentContext())
{
}

void Ogl_context_ref_glx::activate()
{
    // A null display means nothing was current at the time, so there is nothing to bring back.
    if (m_display)
        glXMakeCurrent(m_display, m_drawable, m_context);
}

Ogl_rc_glx::Ogl_rc_glx(bool full) : Ogl_rc(full), m_display(nullptr), m_limited(true)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // X error handlers apply to the whole process, so the first context installs one and the last
    // to go removes it.
    if (g_reference_counter == 0)
        g_x_error_handler.reset(new GPU::Scoped_error_handler());
    ++g_reference_counter;
}

Ogl_rc_glx::~Ogl_rc_glx()
{
    // Must run here, while make_current() and m_screens still work: the managers delete their GL
    // names with this context current. The base destructor calls destroy() again, but then finds
    // the context invalid.
    destroy();
    if (m_display)
        XCloseDisplay(m_display);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (--g_reference_counter == 0)
            g_x_error_handler.reset();
    }
    m_screens.reset();
}

int Ogl_rc_glx::living_contexts()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_reference_counter;
}

bool Ogl_rc_glx::setup_windows(const char* display_name)
{
    m_display_name = display_name ? display_name : "";
    if (m_display)
        XCloseDisplay(m_display);
    m_display = GPU::fast_XOpenDisplay(display_name);
    if (!m_display) {
        OGL_ERROR(REND, 11, "GLX Context: Cannot open display on %s",
                  display_name ? display_name : "<:0.0>");
        return false;
    }
    OGL_INFO(GPU, "GLX Display : %s", XDisplayName(display_name));
    XFlush(m_display);
    XSync(m_display, False);
    // Makes Xlib wait for the server after each request on this connection, so that an error
    // surfaces at the call that caused it. Both ways out below switch this off again, as it is
    // slow.
    XSynchronize(m_display, True);
    const char* server = glXQueryServerString(m_display, DefaultScreen(m_display), GLX_VERSION);
    const char* client = glXGetClientString(m_display, GLX_VERSION);
    int major = 0, minor = 0;
    // strtod reads the leading number of the client string, so "1.4 vendor" counts as 1.4. The
    // limit is parsed the same way because strtod follows the locale: with a decimal comma both
    // sides read as 1 and the test still passes, where a literal 1.3 would refuse the client.
    if (!server || !client || !glXQueryVersion(m_display, &major, &minor) || major < 1 ||
        std::strtod(client, nullptr) < std::strtod("1.3", nullptr)) {
        XSynchronize(m_display, False);
        return false;
    }
    const bool made = setup_glx13();
    XSynchronize(m_display, False);
    OGL_INFO(GPU, "GLX version (client): %s ", client);
    OGL_INFO(GPU, "GLX version (server): %s ", server);
    GLXContext context = get_xcontext();
    if (context && glXIsDirect(m_display, context)) {
        m_limited = false;
        OGL_INFO(GPU, "GLX context: Direct");
    } else {
        m_limited = true;
        OGL_WARNING(GPU, 5, "GLX context: Indirect, rendering limited");
    }
    // A setup that made no context is a failure, also for a partial context that skips the
    // version check.
    if (!made || !context) {
        OGL_ERROR(REND, 11, "GLX Context: No OpenGL context could be made on %s",
                  m_display_name.c_str());
        return false;
    }
    return true;
}

bool Ogl_rc_glx::setup_glx13()
{
    Ogl_extensions* ext = edit_ogl_ext();
    // The window-system entry points come first, since the contexts built below are made through
    // them.
    ext->init_window_system_extensions(Ogl_display{m_display, DefaultScreen(m_display)});
    // Emptied separately, because reset(new ...) alone would build the new contexts while the old
    // ones still exist.
    m_screens.reset();
    m_screens.reset(new DETAIL::Workaround_context<DETAIL::Window_context>(
        m_display_name.empty() ? nullptr : m_display_name.c_str(), ext));
    // Only a null answer tells something here: a loader may return a pointer for a function the
    // driver lacks.
    if (!glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glGetProgramiv"))) {
        OGL_ERROR(REND, 23,
                  "GLX Context: Invalid functions in GLX context, driver installation may be broken");
        return false;
    }
    // The selected screen's context is the one the table describes.
    if (!m_screens->make_current())
        return false;
    // Needs a current context, as the version and extension strings can be read from no other.
    ext->init_gl_extensions();
    return true;
}

bool Ogl_rc_glx::make_current() { return m_screens && m_screens->make_current(); }

GLXContext Ogl_rc_glx::get_xcontext() const
{
    return m_screens ? m_screens->get_glx_context() : nullptr;
}

std::unique_ptr<Ogl_rc> create_ogl_rc(bool full) { return std::unique_ptr<Ogl_rc>(new Ogl_rc_glx(full)); }

std::unique_ptr<IOgl_context_ref> create_ogl_context_ref()
{
    return std::unique_ptr<IOgl_context_ref>(new Ogl_context_ref_glx());
}

namespace {

// Decides only whether a debug message is logged; a name it rejects is queried all the same.
bool accepted_capability(unsigned name)
{
    switch (name) {
    case GL_MAX_LIST_NESTING:
    case GL_MAX_3D_TEXTURE_SIZE:
    case GL_MAX_COLOR_MATRIX_STACK_DEPTH:
    case 0x80E8:
    case 0x80E9:
    case GL_MAX_TEXTURE_UNITS:
    case GL_MAX_RENDERBUFFER_SIZE:
    case GL_MAX_TEXTURE_LOD_BIAS:
    case GL_MAX_CUBE_MAP_TEXTURE_SIZE:
    case GL_NUM_COMPRESSED_TEXTURE_FORMATS:
    case GL_MAX_DRAW_BUFFERS:
    case GL_MAX_VERTEX_ATTRIBS:
    case GL_MAX_TEXTURE_COORDS:
    case GL_MAX_TEXTURE_IMAGE_UNITS:
        return true;
    default:
        return (name >= GL_MAX_EVAL_ORDER && name <= GL_MAX_CLIENT_ATTRIB_STACK_DEPTH) ||
               (name >= GL_MAX_FRAGMENT_UNIFORM_COMPONENTS &&
                name <= GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    }
}

// How many integers glGetIntegerv writes for a name: the compressed-format list is as long as
// the driver says, and no answer of another name is longer than 16.
size_t answer_size(unsigned name)
{
    if (name == GL_COMPRESSED_TEXTURE_FORMATS) {
        GLint n = 0;
        glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &n);
        // A driver reporting 40 formats gets 40 entries, one reporting 3 gets 16. The query needs
        // a current context.
        return std::max<size_t>(16, size_t(n > 0 ? n : 0));
    }
    return 16;
}

} // namespace

bool retrieve_opengl_capability(const char* display_name, const unsigned* names, int count,
                                int* values)
{
    // Taken before init(), which makes its own context current.
    std::unique_ptr<IOgl_context_ref> previous = create_ogl_context_ref();
    bool made;
    {
        // Confined to this block because its destructor leaves the thread without a current
        // context, which would undo activate() if it ran later.
        std::unique_ptr<Ogl_rc> rc = create_ogl_rc(false);
        made = rc->init(display_name) && rc->make_current();
        for (int i = 0; i < count; ++i) {
            // Set even when no context could be made, so the caller reads zeros and not leftover
            // memory.
            values[i] = 0;
            if (!made)
                continue;
            if (!accepted_capability(names[i]))
                OGL_DEBUG(GPU, "retrieve_opengl_capability(): the specified parameter name does "
                               "not seem like a capability.");
            std::vector<GLint> answer(answer_size(names[i]), 0);
            glGetIntegerv(names[i], answer.data());
            // Only the first integer is passed on: GL_MAX_VIEWPORT_DIMS writes two, and the caller
            // sees the width. A name GL does not know writes nothing, which leaves 0.
            values[i] = answer[0];
        }
        // The partial context goes before the caller's comes back.
        rc->destroy();
    }
    if (previous->is_valid())
        previous->activate();
    return made;
}

} // namespace OPENGL
} // namespace QV
