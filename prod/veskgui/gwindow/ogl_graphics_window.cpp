/*
 * Puts an OpenGL drawing surface into a toolkit window: a canvas that owns a GLX context,
 * framebuffer objects for off-screen rendering, and a surface that sets the GL state, matrices and
 * textures its callers draw with. Surface and canvas point at each other, and whichever goes first
 * clears the other's pointer. initialize() has to come before drawing, as it makes the context and
 * then loads extensions and fonts in it. After that a frame runs from begin_draw() to end_draw(),
 * while paint events go through the canvas to the host. A second context that shares the canvas's
 * objects serves Cg linking, and the drawing context is made current again afterwards.
 */
#include "prod/veskgui/gwindow/ogl_graphics_window.h"

#include "base/disk/disk.h"
#include "base/gpu/version.h"
#include "base/log/log.h"
#include "opengl/ext/ogl_ext.h"
#include "opengl/ext/ogl_gl.h"
#include "preview/shared/cg/cg_layer.h"
#include "prod/veskgui/gwindow/texture_font.h"

#include <GL/glu.h>
#include <GL/glx.h>
#include <wx/dcclient.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>

namespace QV {
namespace VESKGUI {

// ---------------------------------------------------------------------------------------
// Matrices

Matrix4 multiply(const Matrix4& a, const Matrix4& b)
{
    // With row vectors, p * (a * b) applies a first and then b, so the order of the arguments is
    // the order of the transforms.
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a(i, k) * b(k, j);
            r(i, j) = sum;
        }
    return r;
}

Matrix4 inverse(const Matrix4& m)
{
    // Gauss-Jordan elimination with partial pivoting, in double precision.
    double a[4][8];
    // The left half holds m and the right half the identity. The row operations that turn the left
    // half into the identity turn the right half into the inverse.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m(i, j);
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        // Taking the largest remaining entry of the column as pivot keeps the division below
        // accurate, and copes with a zero on the diagonal of an invertible matrix.
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        // No usable pivot means the column depends on the earlier ones. The caller gets the
        // identity and no other sign that the matrix was singular.
        if (std::fabs(a[pivot][c]) < 1e-30)
            return Matrix4::identity();
        if (pivot != c)
            for (int j = 0; j < 8; ++j)
                std::swap(a[c][j], a[pivot][j]);
        // Scales the pivot row so that its pivot becomes 1. For a diagonal entry of 2, scale is
        // 0.5, and that 0.5 ends up in the right half as the entry of the inverse.
        const double scale = 1.0 / a[c][c];
        for (int j = 0; j < 8; ++j)
            a[c][j] *= scale;
        // Clears the column in the rows above the pivot as well as below it, so no back
        // substitution is needed afterwards.
        for (int r = 0; r < 4; ++r)
            if (r != c && a[r][c] != 0) {
                const double f = a[r][c];
                for (int j = 0; j < 8; ++j)
                    a[r][j] -= f * a[c][j];
            }
    }
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r(i, j) = float(a[i][j + 4]);
    return r;
}

// ---------------------------------------------------------------------------------------
// Host defaults

std::string Graphics_window_host::find_texture_file(const std::string& name)
{
    // Makes no search: the name itself is taken as the path if it can be accessed.
    return DISK::access(name.c_str(), false, true) ? name : std::string();
}

void Graphics_window_host::font_missing(const std::string& message)
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_VESK, LOG::ILogger::IO, 5, "%s", message.c_str());
}

// ---------------------------------------------------------------------------------------
// Canvas

const int Gl_canvas::g_attribs[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 24, 0};

Gl_canvas::Gl_canvas(Ogl_graphics_window* owner, wxWindow* parent, int id)
    : wxGLCanvas(parent, id, g_attribs), m_owner(owner)
{
    // The handlers are bound to the canvas itself, so they last as long as it does. They check
    // m_owner before using it, since the surface may be gone first.
    Bind(wxEVT_SIZE, &Gl_canvas::on_size, this);
    Bind(wxEVT_PAINT, &Gl_canvas::on_paint, this);
    Bind(wxEVT_ERASE_BACKGROUND, &Gl_canvas::on_erase_background, this);
    Bind(wxEVT_CHAR, &Gl_canvas::on_char, this);
}

bool Gl_canvas::load_display_driver() { return wxGLCanvas::IsDisplaySupported(g_attribs); }

Gl_canvas::~Gl_canvas()
{
    // m_owner is still set when the parent window destroys the canvas before the surface goes. The
    // surface must then drop its pointer, or its destructor would destroy the canvas a second
    // time.
    if (m_owner)
        m_owner->forget_canvas();
}

namespace {

bool make_current(Display* display, GLXDrawable drawable, GLXContext context)
{
    // GLX below 1.3 has no glXMakeContextCurrent.
    return wxGLCanvas::GetGLXVersion() >= 13 ? glXMakeContextCurrent(display, drawable, drawable, context)
                                             : glXMakeCurrent(display, drawable, context);
}

// Xlib ignores the value an error handler returns; returning at all is what lets the program go
// on.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// A context the server refuses comes as an X error, which the toolkit's handler would end the
// program on: while held, errors of the requests sent are dropped, and the context is null.
class X_error_trap {
public:
    explicit X_error_trap(Display* display) : m_display(display)
    {
        // Waits until the server has answered the requests already sent, so that their errors
        // still reach the previous handler and are not swallowed by this one.
        XSync(m_display, False);
        m_previous = XSetErrorHandler(&ignore_x_error);
    }
    ~X_error_trap()
    {
        // Errors arrive asynchronously. Without this round trip, one caused by a request made
        // under the trap could come in after the old handler is back.
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    X_error_trap(const X_error_trap&) = delete;
    X_error_trap& operator=(const X_error_trap&) = delete;

private:
    Display* m_display;
    int (*m_previous)(Display*, XErrorEvent*) = nullptr;
};

} // namespace

Canvas_context::Canvas_context(const Gl_canvas& canvas, const Canvas_context* share)
    : m_display(wxGetX11Display())
{
    if (!m_display)
        return;
    // A null share context is valid for GLX and gives a context with objects of its own.
    const GLXContext shared = share ? share->m_context : nullptr;
    // Stays in force until the constructor returns, so it covers both ways of creating the context
    // below.
    X_error_trap trap(m_display);
    // Contexts that are to share objects need compatible configurations; the drawing and linking
    // contexts both take theirs from the same canvas.
    GLXFBConfig* configs = canvas.GetGLXFBConfig();
    if (configs && wxGLCanvas::GetGLXVersion() >= 13)
        m_context = glXCreateNewContext(m_display, configs[0], GLX_RGBA_TYPE, shared, True);
    else if (XVisualInfo* visual = static_cast<XVisualInfo*>(canvas.GetXVisualInfo()))
        m_context = glXCreateContext(m_display, visual, shared, True);
}

Canvas_context::~Canvas_context()
{
    if (!m_context)
        return;
    // GLX puts off destroying a context that is still current, so it is released first. Another
    // context that happens to be current is left alone.
    if (glXGetCurrentContext() == m_context)
        QV::VESKGUI::make_current(m_display, 0, nullptr);
    glXDestroyContext(m_display, m_context);
}

bool Canvas_context::make_current(const Gl_canvas& canvas) const
{
    // The X window is asked for at each call, since it does not exist until the canvas has been
    // realized.
    const Window window = canvas.GetXWindow();
    return m_context && window && QV::VESKGUI::make_current(m_display, window, m_context);
}

void Gl_canvas::init_GL()
{
    // A second call keeps the existing context and just makes it current again, so the GL objects
    // made in it survive.
    if (!m_context)
        m_context.reset(new Canvas_context(*this, nullptr));
    m_context->make_current(*this);
    // Canvas_link_context::enter() compares this handle with the current context to tell whether
    // the canvas's own context is the one in use.
    m_driver_context = glXGetCurrentContext();
}

bool Canvas_link_context::enter()
{
    // Sharing is with the drawing context, so that one has to exist and be current first. On a
    // refusal the current context is left unchanged.
    Canvas_context* drawing = m_canvas.get_context();
    if (!drawing || !m_canvas.get_driver_context() || glXGetCurrentContext() != m_canvas.get_driver_context())
        return false;
    // The linking context is made at the first enter() and kept across leave(), so a run of
    // programs pays for it once; release() drops it.
    if (!m_context) {
        m_context.reset(new Canvas_context(m_canvas, drawing));
        // An unusable context is dropped at once, so that the next enter() tries again instead of
        // finding a dead one.
        if (!m_context->ok()) {
            m_context.reset();
            return false;
        }
    }
    if (m_context->make_current(m_canvas))
        return true;
    // A failed switch must not leave the caller without its drawing context, since it goes on to
    // link there.
    drawing->make_current(m_canvas);
    return false;
}

void Canvas_link_context::leave()
{
    // Switches back to the drawing context but keeps the linking one for the next enter().
    if (Canvas_context* drawing = m_canvas.get_context())
        drawing->make_current(m_canvas);
}

bool Gl_canvas::focus_GL()
{
    if (!m_context)
        return false;
    // A true result therefore says that a context exists, not that it is current: with a hidden
    // parent, whatever was current before stays so.
    if (GetParent() && GetParent()->IsShown())
        m_context->make_current(*this);
    return true;
}

void Gl_canvas::on_size(wxSizeEvent& event)
{
    if (!focus_GL())
        return;
    // Skipping passes the event on, so the toolkit's own handling of the new size still takes
    // place.
    event.Skip();
    do_size();
}

void Gl_canvas::do_size()
{
    int w = 0, h = 0;
    GetClientSize(&w, &h);
    // Set before the check for an unchanged size, because drawing may have changed the viewport
    // since the last event.
    glViewport(0, 0, w, h);
    if (wxSize(w, h) == m_sized_to)
        return;
    // Recorded before the host is told, so that a size event raised while the frame is laid out
    // again finds the size already known. The initial wxDefaultSize matches no real client size,
    // so the first event passes the check.
    m_sized_to = wxSize(w, h);
    if (m_owner && m_owner->host())
        m_owner->host()->refresh_app_frame();
    Refresh(false);
}

void Gl_canvas::on_paint(wxPaintEvent&)
{
    // The toolkit requires a paint DC in every paint handler, even one that draws by other means;
    // it marks the exposed area as repainted.
    wxPaintDC dc(this);
    do_paint();
}

void Gl_canvas::do_paint()
{
    if (!focus_GL())
        return;
    int w = 0, h = 0;
    GetClientSize(&w, &h);
    glViewport(0, 0, w, h);
    // A host that returns true has taken care of the whole frame, including showing it, as the
    // clear and the buffer swap below are then left out.
    if (m_owner && m_owner->is_initialized() && m_owner->host() && m_owner->host()->paint(*m_owner, w, h))
        return;
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFlush();
    SwapBuffers();
}

// Left empty to keep the toolkit from filling the background before each paint, which would
// flicker under the GL picture.
void Gl_canvas::on_erase_background(wxEraseEvent&) {}

void Gl_canvas::on_char(wxKeyEvent& event)
{
    // Keys typed while the canvas has the focus are queued for the main frame, which handles them
    // later from the event loop. Without a frame they are dropped.
    wxEvtHandler* frame = m_owner && m_owner->host() ? m_owner->host()->main_frame() : nullptr;
    if (frame)
        frame->AddPendingEvent(event);
}

// ---------------------------------------------------------------------------------------
// Render targets

Ogl_render_target::Ogl_render_target(const OPENGL::Ogl_extensions* ext, unsigned width,
                                     unsigned height)
    : m_width(width), m_height(height), m_ext(ext)
{
    // Construction may happen while another framebuffer is bound, so the binding is noted here and
    // put back once the depth buffer is attached.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &m_saved_binding);
    m_ext->glGenFramebuffersEXT(1, &m_framebuffer);
    m_ext->glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_framebuffer);
    m_ext->glGenRenderbuffersEXT(1, &m_depth);
    m_ext->glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, m_depth);
    // The size is fixed here for the target's lifetime. Textures passed to begin() should cover
    // the same area, since drawing is limited to what the attachments have in common.
    m_ext->glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, GLsizei(width),
                                    GLsizei(height));
    m_ext->glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                        GL_RENDERBUFFER_EXT, m_depth);
    m_ext->glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(m_saved_binding));
}

Ogl_render_target::~Ogl_render_target()
{
    // The context these names were made in, or one sharing with it, has to be current here.
    if (m_framebuffer)
        m_ext->glDeleteFramebuffersEXT(1, &m_framebuffer);
    if (m_depth)
        m_ext->glDeleteRenderbuffersEXT(1, &m_depth);
}

void Ogl_render_target::begin(int texture)
{
    // There is one slot for the outer binding, so begin() and end() of a target must pair up
    // before it begins again; different targets may nest. The viewport is left as it is, for the
    // caller to set.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &m_saved_binding);
    m_ext->glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_framebuffer);
    m_ext->glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                     GLuint(texture), 0);
}

void Ogl_render_target::end()
{
    m_ext->glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(m_saved_binding));
}

// ---------------------------------------------------------------------------------------
// Surface life cycle

Ogl_graphics_window::Ogl_graphics_window(Graphics_window_host* host, int id, wxWindow* parent)
    : m_host(host),
      // The canvas only samples its textures: its fonts, grey images, take less room so.
      m_texture_cache(
          [this](const std::string& name) {
              // Reads m_host when the cache asks for a file, so it also sees the default host that
              // the constructor body may put in place. A name the host cannot find is passed on
              // unchanged.
              const std::string path = m_host->find_texture_file(name);
              return path.empty() ? name : path;
          },
          Texture_cache::Use::sampling_only),
      m_ext(new OPENGL::Ogl_extensions())
{
    if (!m_host) {
        m_default_host.reset(new Graphics_window_host());
        m_host = m_default_host.get();
    }
    m_host->window_created(this);
    m_canvas = new Gl_canvas(this, parent, id);
    m_view = Matrix4::identity();
    m_inverse_view = Matrix4::identity();
    m_model = Matrix4::identity();
    m_texture_cache.clear();
}

Ogl_graphics_window::~Ogl_graphics_window()
{
    m_host->window_destroyed(this);
    // Has to come while m_canvas is still set: the Cg runtime would otherwise keep a pointer to a
    // link context that is destroyed with the canvas.
    take_back_link_context();
    // The handler was registered with this surface as its data, so it must be gone before the
    // surface is.
    if (m_host->cg_layer())
        m_host->cg_layer()->set_error_handler(nullptr, nullptr);
    // Fonts and cached textures are GL objects of the canvas's context.
    if (m_canvas && m_canvas->get_context())
        m_canvas->get_context()->make_current(*m_canvas);
    // Released by hand, since members are destroyed after this body has run, when the canvas and
    // its context no longer exist.
    m_fonts[0].reset();
    m_fonts[1].reset();
    // The canvas goes with its surface, so no event of it reaches a freed surface.
    if (Gl_canvas* canvas = m_canvas) {
        // Both pointers are cleared before Destroy(), so that the canvas's destructor does not
        // call back into a surface that is half gone.
        m_canvas = nullptr;
        canvas->forget_owner();
        canvas->Destroy();
    }
}

wxWindow* Ogl_graphics_window::get_window() { return m_canvas; }

void Ogl_graphics_window::forget_canvas()
{
    // Runs from within the canvas's destructor, while its link context still exists, and needs
    // m_canvas to recognise it; the pointer is therefore cleared afterwards.
    take_back_link_context();
    m_canvas = nullptr;
}

void Ogl_graphics_window::take_back_link_context()
{
    // Another surface's canvas may be the one lending its context, and that one must stay
    // installed.
    if (m_canvas && CGRT::get_link_context() == m_canvas->link_context())
        CGRT::set_link_context(nullptr);
}

void Ogl_graphics_window::initialize()
{
    if (m_initialized)
        return;
    // Comes first because the GL calls below act on the current context.
    m_canvas->init_GL();
    if (Cg_layer* cg = m_host->cg_layer())
        cg->set_error_handler(&Ogl_graphics_window::cg_error_handler, this);
    // The first canvas lends its linking context; the programs of others are linked in their
    // own contexts, as their objects are not shared with the first.
    if (!CGRT::get_link_context())
        CGRT::set_link_context(m_canvas->link_context());
    m_ext->init_gl_extensions();
    load_fonts();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    // Image rows are read as tightly packed. A grey image 5 pixels wide has rows of 5 bytes, while
    // GL's default alignment of 4 would step 8 bytes from row to row and skew the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Set even when load_fonts() fails: the surface then works without text, and fonts_loaded()
    // tells the difference.
    m_initialized = true;
}

void Ogl_graphics_window::cg_error_handler(void* context, int error, void* data)
{
    // Registered as a plain function, so the surface comes back through the data pointer.
    Ogl_graphics_window* surface = static_cast<Ogl_graphics_window*>(data);
    Cg_layer* cg = surface ? surface->m_host->cg_layer() : nullptr;
    if (!cg || !LOG::mod_log)
        return;
    const char* text = cg->get_error_string(error);
    // The text goes through "%s", so a percent sign in a message or listing is not taken for a
    // format directive.
    LOG::mod_log->warning(SYSTEM::M_VESK, LOG::ILogger::REND, 6, "%s", text ? text : "");
    if (context) {
        const char* listing = cg->get_last_listing(context);
        if (listing)
            LOG::mod_log->warning(SYSTEM::M_VESK, LOG::ILogger::REND, 7, "%s", listing);
    }
}

void Ogl_graphics_window::set_drop_target(VGRAPH::Graph_view* view)
{
    m_host->install_drop_target(m_canvas, view);
}

void Ogl_graphics_window::begin_draw()
{
    m_canvas->focus_GL();
    // The source is weighted by its alpha and what is there by the rest: at alpha 0.25 a pixel
    // becomes 0.25 of the new colour plus 0.75 of the old.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    // Depth is neither tested nor written from here on, so later drawing covers earlier drawing.
    // clear() switches writing on for itself.
    glDepthMask(GL_FALSE);
}

void Ogl_graphics_window::end_draw()
{
    glFlush();
    m_canvas->SwapBuffers();
}

bool Ogl_graphics_window::load_fonts()
{
    // Both files are looked up before either font is made, so a missing one leaves the surface's
    // fonts as they were instead of loading half the pair.
    const std::string sans = m_host->find_texture_file("font_sans_serif.dds");
    if (sans.empty()) {
        m_host->font_missing("font_sans_serif.dds cannot be found");
        return false;
    }
    const std::string courier = m_host->find_texture_file("font_courier.dds");
    if (courier.empty()) {
        m_host->font_missing("courier.dds cannot be found");
        return false;
    }
    m_fonts[FONT_SANS_SERIF].reset(new Texture_font(sans.c_str(), xml_font_sans_serif, m_texture_cache));
    m_fonts[FONT_COURIER].reset(new Texture_font(courier.c_str(), xml_font_courier, m_texture_cache));
    return true;
}

// ---------------------------------------------------------------------------------------
// Viewports and transforms

void Ogl_graphics_window::load_model_view()
{
    // Row-major storage of a row-vector matrix is what GL reads as its column-major one.
    const Matrix4 model_view = multiply(m_model, m_view);
    // A point goes through the model and then the view. A translation sits in the fourth row,
    // elements 12 to 14, which is where GL looks for it in its fourth column.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(model_view.elements);
}

void Ogl_graphics_window::push_viewport()
{
    // Saves state in two places, GL's own matrix stacks and the vectors here, and pop_viewport()
    // unwinds both together. Nesting is bounded by GL's stacks, of which the projection stack is
    // guaranteed just two entries.
    Viewport_params params;
    glGetIntegerv(GL_VIEWPORT, params.viewport);
    glGetIntegerv(GL_SCISSOR_BOX, params.scissor);
    params.scissor_test = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    m_viewport_stack.push_back(params);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    m_view_stack.push_back(m_view);
    m_model_stack.push_back(m_model);
}

void Ogl_graphics_window::pop_viewport()
{
    // A pop without a matching push does nothing, so GL's stacks are not popped either and stay in
    // step with the vectors.
    if (m_viewport_stack.empty() || m_view_stack.empty() || m_model_stack.empty())
        return;
    const Viewport_params params = m_viewport_stack.back();
    m_viewport_stack.pop_back();
    glViewport(params.viewport[0], params.viewport[1], params.viewport[2], params.viewport[3]);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    m_view = m_view_stack.back();
    m_view_stack.pop_back();
    m_model = m_model_stack.back();
    m_model_stack.pop_back();
    // The inverse is not stacked but computed again from the restored view. load_model_view() is
    // not needed, as glPopMatrix() has already brought back the combined matrix.
    m_inverse_view = inverse(m_view);
    // The old box matters just when the test was on; otherwise switching the test off is enough.
    if (params.scissor_test) {
        glScissor(params.scissor[0], params.scissor[1], params.scissor[2], params.scissor[3]);
        glEnable(GL_SCISSOR_TEST);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

void Ogl_graphics_window::set_viewport(int x, int y, int width, int height)
{
    glViewport(x, y, width, height);
}

void Ogl_graphics_window::set_viewport(const Vec2& min, const Vec2& max)
{
    // Both corners belong to the viewport, hence the + 1: from 10 to 19 gives a width of 10.
    // Fractions are cut off, not rounded.
    const int x = int(min.x), y = int(min.y);
    glViewport(x, y, int(max.x) - x + 1, int(max.y) - y + 1);
}

void Ogl_graphics_window::set_projection_perspective(double fovy, double aspect,
                                                     double near_plane, double far_plane)
{
    glMatrixMode(GL_PROJECTION);
    // gluPerspective() multiplies onto the current matrix, so the previous projection has to be
    // cleared first. The angle is in degrees.
    glLoadIdentity();
    gluPerspective(fovy, aspect, near_plane, far_plane);
    // Leaves the model-view matrix selected, as set_projection_ortho() does too, so that matrix
    // calls that follow do not hit the projection.
    glMatrixMode(GL_MODELVIEW);
}

void Ogl_graphics_window::set_projection_ortho(double left, double right, double bottom,
                                               double top, double near_plane, double far_plane)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, right, bottom, top, near_plane, far_plane);
    glMatrixMode(GL_MODELVIEW);
}

void Ogl_graphics_window::set_view_transform(const Matrix4& view)
{
    m_view = view;
    // The view and its inverse are changed together; a singular view gets the identity as its
    // inverse.
    m_inverse_view = inverse(view);
    load_model_view();
}

void Ogl_graphics_window::set_model_transform(const Matrix4& model)
{
    m_model = model;
    load_model_view();
}

Vec2 Ogl_graphics_window::transform_point(const Vec2& p)
{
    // Uses the matrices and viewport GL holds now, with the point at z = 0. The result is in
    // window pixels from the lower left: with identity matrices and a viewport of 200 by 100 at
    // the origin, (0.5, 0) gives (150, 50).
    GLdouble model_view[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model_view);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLdouble x = 0, y = 0, z = 0;
    gluProject(p.x, p.y, 0.0, model_view, projection, viewport, &x, &y, &z);
    return Vec2(float(x), float(y));
}

// ---------------------------------------------------------------------------------------
// Clearing and state

void Ogl_graphics_window::clear(const Colour& colour, double depth)
{
    // glClear() ignores the viewport and obeys the scissor box, so the clear is confined to the
    // viewport by a temporary box, cut down further by the caller's box if that is active.
    const bool scissor = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // The depth mask also governs glClear(): with writing off, the depth buffer would keep its old
    // contents.
    glDepthMask(GL_TRUE);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    int x = vp[0], y = vp[1], w = vp[2], h = vp[3];
    if (scissor) {
        // Intersects the two rectangles by their far edges and near corners. A viewport of 100 by
        // 100 at the origin and a box of 40 by 20 at (80, 50) give x1 = 100, y1 = 70, and so a
        // clear of 20 by 20 at (80, 50).
        const int x1 = std::min(x + w, box[0] + box[2]);
        const int y1 = std::min(y + h, box[1] + box[3]);
        x = std::max(x, box[0]);
        y = std::max(y, box[1]);
        w = x1 - x;
        h = y1 - y;
        // Rectangles that do not meet give a zero or negative size, which glScissor() would reject
        // if negative. There is nothing to clear, but the depth mask still has to go back off.
        if (w <= 0 || h <= 0) {
            glDepthMask(GL_FALSE);
            return;
        }
    }
    glScissor(x, y, w, h);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(colour.x, colour.y, colour.z, 1.0f);
    glClearDepth(depth);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (scissor)
        glScissor(box[0], box[1], box[2], box[3]);
    else
        glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_FALSE);
}

void Ogl_graphics_window::enable_scissor_rect(int x, int y, int width, int height)
{
    glScissor(x, y, width, height);
    glEnable(GL_SCISSOR_TEST);
}

void Ogl_graphics_window::enable_scissor_rect(const Vec2& min, const Vec2& max)
{
    // Corners are rounded to the nearest pixel and both are included: from 10.4 to 20.6 gives 10
    // to 21, a width of 12. The viewport overload cuts fractions off instead.
    const int x = int(min.x + 0.5f), y = int(min.y + 0.5f);
    enable_scissor_rect(x, y, int(max.x + 0.5f) - x + 1, int(max.y + 0.5f) - y + 1);
}

void Ogl_graphics_window::disable_scissor_rect() { glDisable(GL_SCISSOR_TEST); }

void Ogl_graphics_window::set_alpha_blending(bool on)
{
    if (on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
}

int Ogl_graphics_window::get_maximum_resolution()
{
    // Needs a current context; without one the size stays 0.
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

bool Ogl_graphics_window::as_rectangle_texture()
{
    return m_ext->is_supported("GL_ARB_texture_rectangle") &&
           m_ext->is_supported("GL_ARB_texture_non_power_of_two");
}

// ---------------------------------------------------------------------------------------
// Textures and render targets

int Ogl_graphics_window::create_texture(unsigned width, unsigned height, Texture_format format,
                                        Texture_type type)
{
    // Formats other than the two float ones get 8 bits per channel in RGBA.
    GLint internal = GL_RGBA8;
    GLenum pixels = GL_RGBA, component = GL_UNSIGNED_BYTE;
    if (format == FORMAT_RGBA32F) {
        internal = GL_RGBA32F_ARB;
        component = GL_FLOAT;
    } else if (format == FORMAT_ALPHA32F) {
        internal = GL_ALPHA32F_ARB;
        pixels = GL_ALPHA;
        component = GL_FLOAT;
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    const GLsizei w = GLsizei(width), h = GLsizei(height);
    switch (type) {
    case TEXTURE_1D:
        glBindTexture(GL_TEXTURE_1D, id);
        // Just level 0 is given storage. GL's default minifying filter expects mipmaps and would
        // treat the texture as incomplete, so each kind of texture sets a filter without them.
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage1D(GL_TEXTURE_1D, 0, internal, w, 0, pixels, component, nullptr);
        break;
    case TEXTURE_3D:
        glBindTexture(GL_TEXTURE_3D, id);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The entry point comes from the extension loader and may be null. The volume gets a depth
        // of one slice, as the parameters carry no depth.
        if (m_ext->glTexImage3D)
            m_ext->glTexImage3D(GL_TEXTURE_3D, 0, internal, w, h, 1, 0, pixels, component, nullptr);
        break;
    case TEXTURE_CUBE:
        glBindTexture(GL_TEXTURE_CUBE_MAP, id);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The six face targets are consecutive values from positive X to negative Z. GL wants cube
        // faces square, so width and height should be equal.
        for (int face = 0; face < 6; ++face)
            glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, internal, w, h, 0,
                         pixels, component, nullptr);
        break;
    default:
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, pixels, component, nullptr);
        break;
    }
    return int(id);
}

void Ogl_graphics_window::destroy_texture(int id)
{
    // Static, so it relies on the caller having the context that owns the texture current.
    const GLuint name = GLuint(id);
    glDeleteTextures(1, &name);
}

void* Ogl_graphics_window::create_render_target(unsigned width, unsigned height)
{
    // The caller owns the result and gives it back through destroy_render_target(). The target
    // borrows the surface's extension table, so it has to go before the surface does.
    return new Ogl_render_target(m_ext.get(), width, height);
}

void Ogl_graphics_window::destroy_render_target(void* target)
{
    delete static_cast<Ogl_render_target*>(target);
}

void Ogl_graphics_window::begin_render_target(void* target, int texture, Cube_target)
{
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    // The texture has no mipmaps to fall back on when it is sampled later, so the filters are set
    // again here in case they were changed.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Unbound before it is attached: sampling a texture while rendering into it has undefined
    // results.
    glBindTexture(GL_TEXTURE_2D, 0);
    static_cast<Ogl_render_target*>(target)->begin(texture);
}

void Ogl_graphics_window::end_render_target(void* target)
{
    static_cast<Ogl_render_target*>(target)->end();
    // Waits until the rendering is complete, not merely submitted, before the caller goes on to
    // use the texture.
    glFinish();
}

void Ogl_graphics_window::release_kept_batches()
{
    // The places a burst of switches fills: the canvas's batch and the render target's, and
    // one more for a target drawn while the canvas's batch was still being rasterized.
    const int BATCHES = 3;
    if (!m_initialized || !m_canvas || !m_canvas->focus_GL() || !m_ext || !m_ext->glUseProgram)
        return;
    // Masked triangles still pass the depth test and would be counted by an open occlusion query,
    // so nothing is drawn while one is active.
    if (m_ext->glGetQueryiv) {
        GLint counting = 0;
        m_ext->glGetQueryiv(GL_SAMPLES_PASSED, GL_CURRENT_QUERY, &counting);
        if (counting)
            return;
    }
    // A full attribute stack would refuse the push and give a caller's state at the pop.
    GLint depth = 0, most = 0;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
    glGetIntegerv(GL_MAX_ATTRIB_STACK_DEPTH, &most);
    if (depth >= most)
        return;
    // The attribute stack holds neither the current program nor the contents of the matrices, so
    // these are saved by hand.
    GLint program = 0, matrix_mode = GL_MODELVIEW;
    GLfloat projection[16], model_view[16];
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, model_view);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Without a program the vertices take the fixed-function path, where the identity matrices
    // loaded below apply.
    m_ext->glUseProgram(0);
    // The three masks keep the triangles from changing any colour, depth or stencil value.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glStencilMask(0);
    // These tests and modes are the caller's, and could discard the triangles or reduce them to
    // outlines before they are rasterized.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Loaded rather than pushed: the stacks may be full.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Inside the view whatever the viewport, so that the driver does not clip it away before
    // it starts a batch for it.
    for (int i = 0; i < BATCHES; ++i) {
        // With identity matrices these are clip coordinates, and all three corners lie well inside
        // the range from -1 to 1.
        glBegin(GL_TRIANGLES);
        glVertex3f(-0.5f, -0.5f, 0.0f);
        glVertex3f(0.5f, -0.5f, 0.0f);
        glVertex3f(0.0f, 0.5f, 0.0f);
        glEnd();
        // Submits each triangle as a batch of its own without waiting for it. A glFinish() here
        // would free the place again, and the next batch could take the same one.
        glFlush();
    }
    // Matrices are put back before the attributes are popped, since loading them changes the
    // matrix mode.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(model_view);
    glMatrixMode(GLenum(matrix_mode));
    glPopAttrib();
    m_ext->glUseProgram(GLuint(program));
}

void Ogl_graphics_window::read_pixels(void* target, int texture, Texture_format, Texture_type type,
                                      Cube_target face, unsigned x, unsigned y, unsigned width,
                                      unsigned height, float* dst)
{
    (void)type;
    // Attaching the texture to the target's framebuffer lets its pixels be read like those of a
    // screen.
    begin_render_target(target, texture, face);
    // The read buffer is part of the framebuffer object's state, so the canvas's own setting is
    // not touched.
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Values arrive as four floats per pixel whatever the texture's format, so dst needs width *
    // height * 4 of them: 512 for a block of 16 by 8. Rows start at the bottom.
    glReadPixels(GLint(x), GLint(y), GLsizei(width), GLsizei(height), GL_RGBA, GL_FLOAT, dst);
    glFinish();
    end_render_target(target);
}

} // namespace VESKGUI
} // namespace QV
