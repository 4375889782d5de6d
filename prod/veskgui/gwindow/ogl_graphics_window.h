// The OpenGL drawing surface: a toolkit GL canvas drawn with the fixed-function pipeline, with
// off-screen rendering into framebuffer objects. What the surface needs of the editor around
// it (file search, the main frame, change notification, the Cg layer) comes through its host.
//
//   Ogl_graphics_window surface(host, wxID_ANY, parent);
//   surface.initialize();                 // once the canvas is shown
//   surface.begin_draw(); ... surface.end_draw();
#ifndef PROD_VESKGUI_GWINDOW_OGL_GRAPHICS_WINDOW_H
#define PROD_VESKGUI_GWINDOW_OGL_GRAPHICS_WINDOW_H

#include "hwrender/cg/cg_link_context.h"
#include "prod/veskgui/gwindow/graphics_window.h"
#include "preview/shared/texture_cache/texture_cache.h"

#include <wx/glcanvas.h>

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace OPENGL {
class Ogl_extensions;
}
namespace VESKGUI {

class Cg_layer;
class Ogl_graphics_window;
class Texture_font;

// What a drawing surface asks of the editor that holds it. Every operation has a harmless
// default, so a host overrides only what it has.
class Graphics_window_host {
public:
    virtual ~Graphics_window_host() = default;
    // The path of a file on the search paths of the kind "texture"; empty when not found.
    virtual std::string find_texture_file(const std::string& name);
    // The surface joins (and leaves) the change notification of the graph previews.
    virtual void window_created(Graphics_window*) {}
    virtual void window_destroyed(Graphics_window*) {}
    // The canvas changed its size.
    virtual void refresh_app_frame() {}
    // The main frame, which receives the canvas's key events; null when there is none.
    virtual wxEvtHandler* main_frame() { return nullptr; }
    // The Cg layer whose errors the surface logs; null for none.
    virtual Cg_layer* cg_layer() { return nullptr; }
    // A font texture is missing: the surface draws no text. The program ends on this;
    // a host process that embeds the editor goes on.
    virtual void font_missing(const std::string& message);
    // Installs a drop target for a graph view on the canvas.
    virtual void install_drop_target(wxWindow*, VGRAPH::Graph_view*) {}
    // Draws a frame of the canvas, whose client size is given; false leaves the canvas to
    // clear itself to grey.
    virtual bool paint(Graphics_window&, int /*width*/, int /*height*/) { return false; }
};

class Gl_canvas;

// A GLX context on a canvas's configuration, sharing the objects of another when given. The
// toolkit's context class first makes and drops a context of its own only to look up the
// entry point it then makes the real one with, and a context costs a software driver
// milliseconds; this one is made once.
class Canvas_context {
public:
    Canvas_context(const Gl_canvas& canvas, const Canvas_context* share);
    ~Canvas_context();
    Canvas_context(const Canvas_context&) = delete;
    Canvas_context& operator=(const Canvas_context&) = delete;

    bool ok() const { return m_context != nullptr; }
    // False when there is no context or the canvas has no window on the screen yet.
    bool make_current(const Gl_canvas& canvas) const;

private:
    struct _XDisplay* m_display;
    GLXContext m_context = nullptr;
};

// The context the Cg runtime compiles and links the canvas's programs in: one that shares the
// canvas's objects, made when programs are linked and let go once they are, so that the
// driver's compiler tables do not stay for as long as the canvas draws.
class Canvas_link_context : public CGRT::Link_context {
public:
    explicit Canvas_link_context(Gl_canvas& canvas) : m_canvas(canvas) {}
    // False while the canvas's own context is not the current one: another context's
    // programs are linked where they are drawn.
    bool enter() override;
    void leave() override;
    void release() override { m_context.reset(); }

private:
    Gl_canvas& m_canvas;
    std::unique_ptr<Canvas_context> m_context;
};

class Gl_canvas : public wxGLCanvas {
public:
    Gl_canvas(Ogl_graphics_window* owner, wxWindow* parent, int id);
    ~Gl_canvas() override;

    // Has the toolkit's display load its GL driver and read the driver's configurations, as
    // the first canvas does when it is made; true when it offers this canvas's configuration.
    static bool load_display_driver();
    // Creates the context and makes it current.
    void init_GL();
    // False without a context; otherwise makes the context current when the parent is shown.
    bool focus_GL();
    Canvas_context* get_context() const { return m_context.get(); }
    // The driver's handle of the context, once made.
    void* get_driver_context() const { return m_driver_context; }
    Canvas_link_context* link_context() { return &m_link_context; }
    // The surface is gone: its canvas handles no more events for it.
    void forget_owner() { m_owner = nullptr; }

    static const int g_attribs[];

private:
    void on_size(wxSizeEvent& event);
    void on_paint(wxPaintEvent& event);
    void on_erase_background(wxEraseEvent& event);
    void on_char(wxKeyEvent& event);
    void do_size();
    void do_paint();

    Ogl_graphics_window* m_owner;
    std::unique_ptr<Canvas_context> m_context;
    void* m_driver_context = nullptr;
    // Declared after the canvas's context, so that it goes first.
    Canvas_link_context m_link_context{*this};
    // The client size the last size event laid the frame out for: the toolkit repeats size
    // events of an unchanged size while the window around settles, and each would lay the
    // whole frame out and paint it again.
    wxSize m_sized_to = wxDefaultSize;
};

// A framebuffer object with a 24-bit depth renderbuffer, into which a texture is rendered.
class Ogl_render_target {
public:
    Ogl_render_target(const OPENGL::Ogl_extensions* ext, unsigned width, unsigned height);
    ~Ogl_render_target();
    Ogl_render_target(const Ogl_render_target&) = delete;
    Ogl_render_target& operator=(const Ogl_render_target&) = delete;

    void begin(int texture);
    void end();
    unsigned get_width() const { return m_width; }
    unsigned get_height() const { return m_height; }

private:
    unsigned m_width;
    unsigned m_height;
    unsigned m_framebuffer = 0;
    unsigned m_depth = 0;
    int m_saved_binding = 0;
    const OPENGL::Ogl_extensions* m_ext;
};

class Ogl_graphics_window : public Graphics_window {
public:
    struct Viewport_params {
        int viewport[4];
        int scissor[4];
        bool scissor_test;
    };

    // The host must outlive the surface; null gives the defaults.
    Ogl_graphics_window(Graphics_window_host* host, int id, wxWindow* parent);
    virtual ~Ogl_graphics_window();
    Ogl_graphics_window(const Ogl_graphics_window&) = delete;
    Ogl_graphics_window& operator=(const Ogl_graphics_window&) = delete;

    wxWindow* get_window() override;
    void initialize() override;
    void set_drop_target(VGRAPH::Graph_view* view) override;
    void begin_draw() override;
    void end_draw() override;
    void push_viewport() override;
    void pop_viewport() override;
    void set_viewport(int x, int y, int width, int height) override;
    void set_viewport(const Vec2& min, const Vec2& max) override;
    void set_projection_perspective(double fovy, double aspect, double near_plane,
                                    double far_plane) override;
    void set_projection_ortho(double left, double right, double bottom, double top,
                              double near_plane, double far_plane) override;
    void set_view_transform(const Matrix4& view) override;
    void set_model_transform(const Matrix4& model) override;
    void clear(const Colour& colour, double depth) override;
    bool load_fonts() override;
    int create_texture(unsigned width, unsigned height, Texture_format format,
                       Texture_type type) override;
    void* create_render_target(unsigned width, unsigned height) override;
    void begin_render_target(void* target, int texture, Cube_target face) override;
    void end_render_target(void* target) override;
    void read_pixels(void* target, int texture, Texture_format format, Texture_type type,
                     Cube_target face, unsigned x, unsigned y, unsigned width, unsigned height,
                     float* dst) override;
    void draw_rectangle(Draw_style style, const Colour& colour, float x, float y, float w,
                        float h, float line_width) override;
    void draw_rectangle(const Colour& border, const Colour& fill, float x, float y, float w,
                        float h, float line_width) override;
    void draw_texture(int texture, float x, float y, float w, float h) override;
    void draw_line(const Colour& colour, const Vec2& from, const Vec2& to) override;
    void draw_line(const Colour& colour, const Vec3& from, const Vec3& to) override;
    void draw_lines(const Colour& colour, const std::vector<std::pair<Vec2, Vec2>>& lines) override;
    void draw_spline(const Colour& colour, const Vec2& p0, const Vec2& t0, const Vec2& p1,
                     const Vec2& t1, float width, bool stippled, bool fade_start,
                     bool fade_end) override;
    bool hit_test_spline(const Vec2& point, const Vec2& p0, const Vec2& t0, const Vec2& p1,
                         const Vec2& t1, float tolerance) override;
    void draw_point(const Colour& colour, const Vec2& point, float size) override;
    void draw_arrow_axis(const Colour& colour, const Vec3& origin, const Vec3& axis, float size,
                         bool use_axis_length) override;
    void draw_text(Font_type font, const Colour& colour, bool bold, const char* text, float x,
                   float y, float height, float max_width) override;
    float measure_text(Font_type font, const char* text, float height) override;
    float fit_text(Font_type font, const char* text, float width) override;
    void enable_scissor_rect(const Vec2& min, const Vec2& max) override;
    void enable_scissor_rect(int x, int y, int width, int height) override;
    void disable_scissor_rect() override;
    Vec2 transform_point(const Vec2& point) override;
    void set_animation_time(float seconds) override { m_animation_time = seconds; }
    float get_animation_time() override { return m_animation_time; }
    void set_animation_frame(int frame) override { m_animation_frame = frame; }
    int get_animation_frame() override { return m_animation_frame; }
    int get_maximum_resolution() override;
    bool as_rectangle_texture() override;
    void set_alpha_blending(bool on) override;

    static void destroy_texture(int id);
    static void destroy_render_target(void* target);

    // A software driver keeps each batch of drawing it has rasterized (its commands and
    // vertices, and holds on the programs and textures they used) until it starts a new batch
    // in that place, and it takes the lowest free place first: the places that a run of render
    // target switches filled keep their last batch for good, however large. This draws a few
    // batches that write nothing, each begun while the one before is still being rasterized,
    // so that those places are taken again and emptied: for a program whose drawing has
    // settled, as later bursts fill the places again. Makes the canvas's context current; no
    // pixel, buffer or other state changes, and nothing is drawn while a query counts.
    void release_kept_batches();

    // The number of segments a wire between these ends is drawn with (10 to 50).
    static int spline_segments(const Vec2& p0, const Vec2& t0, const Vec2& p1);
    // The wire's point at s in [0, 1].
    static Vec2 spline_point(const Vec2& p0, const Vec2& t0, const Vec2& p1, const Vec2& t1,
                             float s);
    // Whether a point lies less than `tolerance` from the wire.
    static bool spline_hit(const Vec2& point, const Vec2& p0, const Vec2& t0, const Vec2& p1,
                           const Vec2& t1, float tolerance);
    // The alpha of the wire's inner vertex at s.
    static float spline_alpha(float colour_alpha, float s, bool fade_start, bool fade_end);

    bool is_initialized() const { return m_initialized; }
    // The canvas is being destroyed with its parent window.
    void forget_canvas();
    bool fonts_loaded() const { return m_fonts[0] && m_fonts[1]; }
    const Texture_font* font(Font_type type) const { return m_fonts[type].get(); }
    Texture_cache& texture_cache() { return m_texture_cache; }
    const OPENGL::Ogl_extensions* extensions() const { return m_ext.get(); }
    Graphics_window_host* host() const { return m_host; }
    // The Cg layer's error handler: logs its error text and the context's listing as warnings.
    static void cg_error_handler(void* context, int error, void* data);

private:
    void load_model_view();
    // The Cg runtime links in the current context again if it linked in the canvas's.
    void take_back_link_context();

    Graphics_window_host* m_host;
    std::unique_ptr<Graphics_window_host> m_default_host;
    Texture_cache m_texture_cache;
    Gl_canvas* m_canvas;
    Matrix4 m_view;
    Matrix4 m_inverse_view;
    Matrix4 m_model;
    float m_animation_time = 0;
    int m_animation_frame = 0;
    std::vector<Viewport_params> m_viewport_stack;
    std::vector<Matrix4> m_view_stack;
    std::vector<Matrix4> m_model_stack;
    std::unique_ptr<Texture_font> m_fonts[2];
    std::unique_ptr<OPENGL::Ogl_extensions> m_ext;
    bool m_initialized = false;
};

// Row-vector matrix helpers of the surface.
Matrix4 multiply(const Matrix4& a, const Matrix4& b);
// The inverse; the identity for a singular matrix.
Matrix4 inverse(const Matrix4& m);

} // namespace VESKGUI
} // namespace QV

#endif
