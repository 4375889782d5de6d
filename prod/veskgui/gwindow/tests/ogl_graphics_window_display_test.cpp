// The OpenGL drawing surface in a real toolkit window: what it draws is read back from the
// canvas's back buffer before the frame is presented.
#include "prod/veskgui/gwindow/ogl_graphics_window.h"

#include "base/disk/disk.h"
#include "base/log/testing/log_capture.h"
#include "opengl/ext/ogl_ext.h"
#include "opengl/ext/ogl_gl.h"
#include "preview/shared/cg/cg_layer.h"
#include "prod/veskgui/gwindow/texture_font.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <GL/glx.h>
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::VESKGUI;
namespace T = QV::VWXHELPER::TESTING;

// Stands in for the application behind a window: it resolves texture names inside one folder and
// records each callback so that a test can compare the lists afterwards. The recorded window
// pointers serve for counting and identity; an entry in the destroyed list must not be
// dereferenced.
class Test_host : public Graphics_window_host {
public:
    explicit Test_host(std::string dir) : m_dir(std::move(dir)) {}
    std::string find_texture_file(const std::string& name) override
    {
        // The name is appended to the folder as it stands. The empty string returned when the file
        // cannot be accessed is how the host says "not found", which then leads to a font_missing
        // message for a font texture.
        const std::string path = m_dir + "/" + name;
        return QV::DISK::access(path.c_str(), false, true) ? path : std::string();
    }
    void font_missing(const std::string& message) override { missing.push_back(message); }
    Cg_layer* cg_layer() override { return &cg; }
    void window_created(Graphics_window* w) override { created.push_back(w); }
    void window_destroyed(Graphics_window* w) override { destroyed.push_back(w); }

    std::vector<std::string> missing;
    std::vector<Graphics_window*> created, destroyed;
    // Held by value and handed out by address, so a host has to outlive each window made with it.
    // The tests keep that order by declaring the host before the surface.
    Cg_layer cg;

private:
    std::string m_dir;
};

// A shown frame of 320 by 240 client pixels filled by one surface.
class Surface {
public:
    // Brings a window up to the point where GL calls work: the canvas is created inside the frame,
    // shown, and only then initialised. The host pointer is kept by the window, so the host must
    // live longer than the surface.
    explicit Surface(Graphics_window_host* host)
    {
        // Toolkit windows are given up through Destroy, not delete, hence the raw pointer.
        frame = new wxFrame(nullptr, wxID_ANY, "surface", wxPoint(30, 30), wxDefaultSize);
        frame->SetClientSize(320, 240);
        window.reset(new Ogl_graphics_window(host, wxID_ANY, frame));
        frame->Show();
        wxWindow* canvas = window->get_window();
        // A canvas that is not on the screen gets no GL context, so initialising has to wait until
        // it is really shown. The wait is bounded, so a display that never shows the frame cannot
        // hang the run.
        T::pump_until([canvas] { return canvas->IsShownOnScreen(); }, 3000);
        T::pump_events(100);
        window->initialize();
        // The real canvas size is read back instead of assuming 320 by 240; the viewport, the
        // projection and the full-frame reads all depend on these two numbers.
        canvas->GetClientSize(&width, &height);
    }
    ~Surface()
    {
        // The graphics window goes first, while its parent frame still exists. Destroy on a frame
        // only queues the deletion, and the events pumped afterwards give the toolkit the chance
        // to carry it out before the next test starts.
        window.reset();
        frame->Destroy();
        T::pump_events(20);
    }

    // Starts a frame with pixel coordinates over the whole canvas, cleared to grey.
    void begin_pixels(float grey = 0.5f)
    {
        // The viewport must be set before the clear, because clearing is confined to it. With this
        // projection one unit is one pixel and the origin is the lower left corner, the same
        // convention glReadPixels uses, so drawing coordinates can be passed straight to pixel()
        // and bright().
        window->begin_draw();
        window->set_viewport(0, 0, width, height);
        window->set_projection_ortho(0, width, 0, height, -1, 1);
        window->set_view_transform(Matrix4::identity());
        window->set_model_transform(Matrix4::identity());
        window->clear(Colour(grey, grey, grey, 1), 1);
    }
    // Reads one RGBA pixel of the back buffer, counted from the lower left. The canvas's context
    // must be current, and the call belongs before end_draw, since the back buffer's content is
    // not defined after a swap.
    std::array<unsigned char, 4> pixel(int x, int y) const
    {
        std::array<unsigned char, 4> p{};
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    // Pixels of the rectangle whose red is above the threshold.
    int bright(int x, int y, int w, int h, int threshold = 200) const
    {
        // Four bytes per pixel, tightly packed, so that stepping by four in the loop below lands
        // on the red byte each time.
        std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        int count = 0;
        // Only red is looked at and the comparison is strict: with the default threshold white ink
        // (255) counts, while the 0.5 grey background (about 128) does not. Pure green or blue
        // would not count either.
        for (size_t i = 0; i < rgba.size(); i += 4)
            count += rgba[i] > threshold;
        return count;
    }
    // The rightmost column of the rectangle with a bright pixel; -1 for none.
    int rightmost_bright(int x, int y, int w, int h) const
    {
        // Walks from the right edge inwards and stops at the first column with ink. The result is
        // a canvas coordinate, not an offset into the rectangle.
        for (int c = w - 1; c >= 0; --c)
            if (bright(x + c, y, 1, h) > 0)
                return x + c;
        return -1;
    }

    wxFrame* frame;
    std::unique_ptr<Ogl_graphics_window> window;
    int width = 0, height = 0;
};

// Gives each test a running toolkit application, a log capture that is already listening when the
// window is created, and a host pointing at the real font textures. A failed assertion in SetUp
// keeps the test body from running without an application.
class Ogl_graphics_window_display : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input)); }
    QV::LOG::TESTING::Log_capture log{0xFFF};
    Test_host host{VESK_FONT_TEXTURE_DIR};
};

TEST_F(Ogl_graphics_window_display, clears_to_grey_and_draws_upright_texture_font_text)
{
    Surface s(&host);
    ASSERT_TRUE(s.window->fonts_loaded());
    EXPECT_TRUE(host.missing.empty());
    // A started canvas has not uploaded the font textures: the first text does.
    const Texture_font* sans = s.window->font(Graphics_window::FONT_SANS_SERIF);
    const Texture_font* courier = s.window->font(Graphics_window::FONT_COURIER);
    // Asking for a font or its glyph table must not touch the GPU; the upload is put off until
    // text in that font is drawn.
    EXPECT_FALSE(sans->texture_taken());
    EXPECT_FALSE(courier->texture_taken());
    EXPECT_EQ(s.window->texture_cache().size(), 0u);
    s.begin_pixels();
    const auto grey = s.pixel(5, 5);
    // 0.5 of 255 is 127.5, which a driver may round either way, hence the tolerance of 1.
    EXPECT_NEAR(grey[0], 128, 1);
    EXPECT_NEAR(grey[1], 128, 1);
    EXPECT_NEAR(grey[2], 128, 1);

    // A "T" 60 pixels high: its bar at the top holds more ink than its foot.
    s.window->draw_text(Graphics_window::FONT_SANS_SERIF, Colour(1, 1, 1, 1), false, "T", 20, 20,
                        60, 0);
    // Drawing sans serif uploads that font's texture alone; the Courier texture stays out of the
    // cache until its own first text further down.
    EXPECT_TRUE(sans->texture_taken());
    EXPECT_FALSE(courier->texture_taken());
    EXPECT_EQ(s.window->texture_cache().size(), 1u);
    // The text starts at y 20 and is 60 high, so rows 60 to 74 lie in its upper part and rows 22
    // to 36 in its lower part. Both boxes are 40 by 15, which makes the counts comparable; text
    // drawn upside down would swap them.
    const int top = s.bright(20, 60, 40, 15), foot = s.bright(20, 22, 40, 15);
    EXPECT_GT(top, 2 * foot) << "top " << top << " foot " << foot;
    EXPECT_GT(foot, 0);
    // The grey around the text is untouched.
    EXPECT_NEAR(s.pixel(150, 200)[0], 128, 1);

    // Bold draws two more copies half a pixel off: more ink than the plain text.
    s.window->draw_text(Graphics_window::FONT_COURIER, Colour(1, 1, 1, 1), false, "xo", 100, 20,
                        40, 0);
    s.window->draw_text(Graphics_window::FONT_COURIER, Colour(1, 1, 1, 1), true, "xo", 200, 20,
                        40, 0);
    // The two texts differ only in the bold flag and in x, and each box starts at its own text's x
    // with the same size, so the difference in ink comes from the bold copies.
    EXPECT_GT(s.bright(200, 15, 80, 50), s.bright(100, 15, 80, 50));
    EXPECT_TRUE(courier->texture_taken());
    EXPECT_EQ(s.window->texture_cache().size(), 2u);
    s.window->end_draw();
}

TEST_F(Ogl_graphics_window_display, text_stops_before_the_glyph_that_would_pass_the_width)
{
    Surface s(&host);
    ASSERT_TRUE(s.window->fonts_loaded());
    const float w = s.window->measure_text(Graphics_window::FONT_COURIER, "M", 40);
    // Guards the bounds below: with a glyph width near zero the range for the third glyph would
    // say nothing.
    ASSERT_GT(w, 10);
    // The same glyph four times measures four times one glyph, so no extra spacing is added
    // between them.
    EXPECT_FLOAT_EQ(s.window->measure_text(Graphics_window::FONT_COURIER, "MMMM", 40), 4 * w);
    // Fitting is the inverse of measuring: "MM" is 2w wide at height 40, so a width of 4w is
    // reached at twice that height, 80.
    EXPECT_FLOAT_EQ(s.window->fit_text(Graphics_window::FONT_COURIER, "MM", 4 * w), 80);
    s.begin_pixels(0);
    // Room for three and a half glyphs: the fourth is not drawn.
    s.window->draw_text(Graphics_window::FONT_COURIER, Colour(1, 1, 1, 1), false, "MMMM", 10, 10,
                        40, 3.5f * w);
    const int right = s.rightmost_bright(0, 5, 300, 50);
    // Glyph n covers 10 + (n - 1)w to 10 + nw. Ink beyond 10 + 2w proves that the third glyph was
    // drawn; no ink beyond 10 + 3w proves that the fourth was left out whole and not cut off at
    // 3.5w.
    EXPECT_GT(right, 10 + 2 * w);
    EXPECT_LE(right, 10 + 3 * w);
    s.window->end_draw();
}

TEST_F(Ogl_graphics_window_display, measures_blanks_and_tabs_by_the_mean_glyph)
{
    Surface s(&host);
    const Texture_font* f = s.window->font(Graphics_window::FONT_SANS_SERIF);
    ASSERT_NE(f, nullptr);
    const Texture_font_glyphs& g = f->glyphs();
    const float a = g.glyphs[(unsigned char)'a'].width, b = g.glyphs[(unsigned char)'b'].width;
    // Widths are in the units of the font texture, so the sum is scaled by the text size over the
    // glyph height. The blank contributes space_width instead of a glyph's own width.
    EXPECT_NEAR(f->measure_string("a b", 2), (a + g.space_width + b) * 2 / g.height, 1e-5);
    // A tab is worth four blanks, wherever it stands in the text.
    EXPECT_NEAR(f->measure_string("\t", 1), 4 * g.space_width / g.height, 1e-5);
    // Bytes without a glyph count nothing; the empty text measures 0 and fits to 0.
    EXPECT_NEAR(f->measure_string("a\x01\xe9", 1), a / g.height, 1e-5);
    EXPECT_EQ(f->measure_string("", 1), 0);
    // A null text is measured like an empty one.
    EXPECT_EQ(f->measure_string(nullptr, 1), 0);
    EXPECT_EQ(f->fit_string("", 10), 0);
}

TEST_F(Ogl_graphics_window_display, a_missing_font_texture_leaves_the_host_running)
{
    // A folder holding the first font but not the second makes loading fail half way, the case
    // that the folder without any fonts cannot cover.
    const std::string dir = std::string(VESK_TEST_BINARY_DIR) + "/only_sans";
    QV::DISK::mkdir(dir.c_str());
    {
        // The inner block closes both streams, so the copy is complete on disk before a window
        // tries to load it.
        std::ifstream in(std::string(VESK_FONT_TEXTURE_DIR) + "/font_sans_serif.dds", std::ios::binary);
        std::ofstream out(dir + "/font_sans_serif.dds", std::ios::binary);
        out << in.rdbuf();
    }
    const struct {
        std::string dir;
        // Each row expects exactly one message. With no fonts at all only the sans serif file is
        // reported, so loading gives up at the first font it cannot find.
        const char* message;
    } rows[] = {{std::string(VESK_TEST_BINARY_DIR) + "/no_fonts_here", "font_sans_serif.dds cannot be found"},
                {dir, "courier.dds cannot be found"}};
    for (const auto& row : rows) {
        // Declared before the surface so that it is destroyed after it; the window still reports
        // its end to this host.
        Test_host bare(row.dir);
        Surface s(&bare);
        // Missing fonts do not undo the initialisation: the window keeps drawing everything but
        // text.
        EXPECT_TRUE(s.window->is_initialized());
        EXPECT_FALSE(s.window->fonts_loaded());
        EXPECT_EQ(bare.missing, std::vector<std::string>{row.message});
        s.begin_pixels();
        s.window->draw_text(Graphics_window::FONT_SANS_SERIF, Colour(1, 1, 1, 1), true, "Text",
                            10, 10, 40, 0);
        // The background is about 128 and the text would be white, so a single pixel above 200
        // would betray a drawn glyph.
        EXPECT_EQ(s.bright(0, 0, 200, 60), 0);
        // In the second row the sans serif file is there and still measures 0: the fonts work
        // together or not at all.
        EXPECT_EQ(s.window->measure_text(Graphics_window::FONT_SANS_SERIF, "Text", 40), 0);
        EXPECT_EQ(s.window->fit_text(Graphics_window::FONT_COURIER, "Text", 40), 0);
        s.window->end_draw();
    }
}

TEST_F(Ogl_graphics_window_display, initialise_once_and_hear_the_cg_layer_once)
{
    {
        Surface s(&host);
        const Texture_font* sans = s.window->font(Graphics_window::FONT_SANS_SERIF);
        // Taken before the second initialize, so that a repeated load would show either as a
        // different font object or as a larger cache.
        const size_t textures = s.window->texture_cache().size();
        s.window->initialize();
        EXPECT_EQ(s.window->font(Graphics_window::FONT_SANS_SERIF), sans);
        EXPECT_EQ(s.window->texture_cache().size(), textures);
        // One entry despite two initialize calls, so the host is told about a window once.
        EXPECT_EQ(host.created, std::vector<Graphics_window*>{s.window.get()});
    }
    // The surface has gone with the block above; the notice is sent while the window is being
    // destroyed, which is why the check stands outside it.
    EXPECT_EQ(host.destroyed.size(), 1u);
    std::vector<QV::LOG::TESTING::Log_line> cg;
    // The capture also holds lines from other parts of start-up, so only those about the Cg
    // runtime are picked out. Exactly one must remain although initialize ran twice.
    for (const auto& line : log.lines)
        if (line.text.find("Cg runtime") != std::string::npos)
            cg.push_back(line);
    ASSERT_EQ(cg.size(), 1u);
    EXPECT_EQ(cg[0].module, 105);
    EXPECT_EQ(cg[0].category, 7);
    EXPECT_EQ(cg[0].number, 6);
    EXPECT_EQ(cg[0].severity, 2);
    EXPECT_NE(cg[0].text.find("The Cg runtime is not available on this system: CgFX effects "
                              "cannot be created"),
              std::string::npos);
}

TEST_F(Ogl_graphics_window_display, a_driver_loaded_ahead_serves_the_canvases_made_after_it)
{
    // The second load finds the driver loaded.
    ASSERT_TRUE(Gl_canvas::load_display_driver());
    ASSERT_TRUE(Gl_canvas::load_display_driver());
    Surface s(&host);
    GLboolean double_buffered = GL_FALSE;
    // These queries need a current context, which the initialised surface leaves behind. The
    // double buffer matters to the whole suite, as the pixels are read from the back buffer.
    glGetBooleanv(GL_DOUBLEBUFFER, &double_buffered);
    EXPECT_TRUE(double_buffered);
    GLint depth_bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    EXPECT_GE(depth_bits, 24);
    s.begin_pixels(0.25f);
    // 0.25 of 255 is 63.75, so 64 give or take 1.
    EXPECT_NEAR(s.pixel(s.width / 2, s.height / 2)[0], 64, 1);
    // glGetError reports errors recorded since it was last asked, so one check at the end covers
    // all the calls before it. The cast gives both sides the same type.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The canvas's own context is the kind the toolkit's context class makes (the same version,
// profile and driver), the linking context shares its objects and hands the canvas back, and
// a canvas not on the screen takes no context.
TEST_F(Ogl_graphics_window_display, the_canvas_context_is_the_toolkits_kind_and_shares_with_the_linking_one)
{
    Surface s(&host);
    auto* canvas = static_cast<Gl_canvas*>(s.window->get_window());
    ASSERT_TRUE(canvas->get_context() && canvas->get_context()->ok());
    // The strings read below describe whichever context is current, so the comparison is worth
    // something only if this is the canvas's own.
    ASSERT_EQ(glXGetCurrentContext(), canvas->get_driver_context());
    const auto context_kind = [] {
        GLint profile = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        return std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))) + " | " +
               reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + " | " + std::to_string(profile);
    };
    const std::string ours = context_kind();
    {
        // The toolkit's context lives only in this block. It replaces the canvas's context as the
        // current one, so the canvas's has to be made current again afterwards, before any object
        // is created.
        wxGLContext toolkits(canvas);
        ASSERT_TRUE(toolkits.SetCurrent(*canvas));
        EXPECT_EQ(ours, context_kind());
    }
    ASSERT_TRUE(canvas->get_context()->make_current(*canvas));

    GLuint drawn = 0, linked = 0;
    glGenTextures(1, &drawn);
    // glGenTextures only reserves a name; the name counts as a texture for glIsTexture after its
    // first bind. Without the binds here and below, the sharing checks would fail for the wrong
    // reason.
    glBindTexture(GL_TEXTURE_2D, drawn);
    Canvas_link_context* link = canvas->link_context();
    ASSERT_TRUE(link->enter());
    // Entering must really switch contexts, otherwise finding the texture again would prove
    // nothing about sharing.
    EXPECT_NE(glXGetCurrentContext(), canvas->get_driver_context());
    EXPECT_TRUE(glIsTexture(drawn));
    glGenTextures(1, &linked);
    glBindTexture(GL_TEXTURE_2D, linked);
    link->leave();
    // Leaving restores the canvas's context by itself, with no make_current from the caller, and
    // the texture made in between is visible there too.
    EXPECT_EQ(glXGetCurrentContext(), canvas->get_driver_context());
    EXPECT_TRUE(glIsTexture(linked));
    link->release();
    // Both names are deleted from the canvas's context, including the one made in the linking
    // context, which works because the two share their objects.
    glDeleteTextures(1, &drawn);
    glDeleteTextures(1, &linked);

    wxFrame* hidden = new wxFrame(nullptr, wxID_ANY, "hidden surface");
    {
        // The block destroys the window and its context while the parent frame still exists.
        Ogl_graphics_window unshown(&host, wxID_ANY, hidden);
        Canvas_context context(*static_cast<Gl_canvas*>(unshown.get_window()), nullptr);
        EXPECT_FALSE(context.make_current(*static_cast<Gl_canvas*>(unshown.get_window())));
        // The refused call must leave the earlier context current; a failure that dropped it would
        // break the drawing of the visible canvas.
        EXPECT_EQ(glXGetCurrentContext(), canvas->get_driver_context());
    }
    hidden->Destroy();
    T::pump_events(20);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Ogl_graphics_window_display, clearing_respects_the_scissor_box)
{
    Surface s(&host);
    s.begin_pixels(0);
    // Starts as true so that the false expected later can only come from GL.
    GLboolean mask = GL_TRUE;
    // A box beside the viewport: nothing is cleared, the scissor state stays.
    s.window->set_viewport(0, 0, 100, 100);
    s.window->enable_scissor_rect(150, 150, 20, 20);
    s.window->clear(Colour(1, 1, 1, 1), 1);
    // The viewport covers 0 to 99 and the box 150 to 169, so they have no pixel in common. One
    // sample lies in each: neither the viewport alone nor the box alone decides what is cleared.
    EXPECT_EQ(s.pixel(50, 50)[0], 0);
    EXPECT_EQ(s.pixel(160, 160)[0], 0);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 150);
    EXPECT_EQ(box[2], 20);
    // GL clears depth only while depth writing is on. The window leaves it off after a clear, even
    // when there was nothing to clear.
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_FALSE);
    // An overlapping box: only the overlap is cleared, and the box comes back.
    s.window->enable_scissor_rect(80, 80, 40, 40);
    s.window->clear(Colour(1, 1, 1, 0), 1);
    // The box covers 80 to 119 and the viewport 0 to 99, so the overlap is 80 to 99. Pixel 90 is
    // in both, 110 only in the box and 70 only in the viewport.
    EXPECT_EQ(s.pixel(90, 90)[0], 255);
    EXPECT_EQ(s.pixel(110, 110)[0], 0);
    EXPECT_EQ(s.pixel(70, 70)[0], 0);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // The box is back at its full width of 40, not the 20 of the overlap, so a later clear with
    // another viewport starts from what the caller asked for.
    EXPECT_EQ(box[0], 80);
    EXPECT_EQ(box[2], 40);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_FALSE);
    // Without a scissor box the whole viewport is cleared and the test is off afterwards.
    s.window->disable_scissor_rect();
    s.window->clear(Colour(0.5f, 0.5f, 0.5f, 1), 1);
    // Pixel 99 is the last one inside the viewport; 110 lies outside it and keeps the black of the
    // first clear.
    EXPECT_NEAR(s.pixel(99, 99)[0], 128, 1);
    EXPECT_EQ(s.pixel(110, 110)[0], 0);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    s.window->end_draw();
}

// After a burst of render-target switches like the previews', the batches the driver is
// given to empty write no colour, depth or stencil, and every state the caller held comes back.
TEST_F(Ogl_graphics_window_display, releasing_the_drivers_kept_batches_changes_no_pixel_and_no_state)
{
    Surface s(&host);
    s.begin_pixels(0.25f);
    s.window->draw_rectangle(Graphics_window::STYLE_FILLED, Colour(1, 0, 0, 1), 10, 10, 100, 50, 1);
    const int texture = s.window->create_texture(8, 8, Graphics_window::FORMAT_RGBA8, Graphics_window::TEXTURE_2D);
    void* target = s.window->create_render_target(8, 8);
    ASSERT_NE(target, nullptr);
    // Each round switches to the target and back and draws on both sides, so that there is pending
    // work on each. The blue squares start at x 20, 50 and 80 and do not touch one another.
    for (int i = 0; i < 3; ++i) {
        s.window->begin_render_target(target, texture, 6);
        s.window->clear(Colour(0, 1, 0, 1), 1);
        s.window->end_render_target(target);
        s.window->draw_rectangle(Graphics_window::STYLE_FILLED, Colour(0, 0, 1, 1), 20.0f + 30 * i, 80, 20, 20, 1);
    }
    // What a caller may hold meanwhile.
    glEnable(GL_SCISSOR_TEST);
    // The values differ from the usual defaults on purpose: a release that reset the state instead
    // of restoring it would be noticed. With depth writing on, stray drawing could also reach the
    // depth buffer and show there.
    glScissor(5, 6, 200, 150);
    glColorMask(GL_TRUE, GL_TRUE, GL_FALSE, GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    // A snapshot of both buffers and of the state a caller may depend on. It is taken before and
    // after the release and compared member by member, so a failure names the state that changed.
    struct Held {
        std::vector<unsigned char> colour;
        std::vector<float> depth;
        GLint scissor[4], matrix_mode, program;
        GLboolean colour_mask[4], depth_mask, depth_test, cull, scissor_test;
        GLfloat projection[16], model_view[16];
    };
    const auto read = [&s] {
        Held held;
        // The buffers get their full size first, since glReadPixels writes through the raw pointer
        // without knowing how much room there is.
        held.colour.resize(size_t(s.width) * size_t(s.height) * 4);
        held.depth.resize(size_t(s.width) * size_t(s.height));
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, held.colour.data());
        glReadPixels(0, 0, s.width, s.height, GL_DEPTH_COMPONENT, GL_FLOAT, held.depth.data());
        glGetIntegerv(GL_SCISSOR_BOX, held.scissor);
        glGetIntegerv(GL_MATRIX_MODE, &held.matrix_mode);
        glGetIntegerv(GL_CURRENT_PROGRAM, &held.program);
        glGetBooleanv(GL_COLOR_WRITEMASK, held.colour_mask);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &held.depth_mask);
        held.depth_test = glIsEnabled(GL_DEPTH_TEST);
        held.cull = glIsEnabled(GL_CULL_FACE);
        held.scissor_test = glIsEnabled(GL_SCISSOR_TEST);
        glGetFloatv(GL_PROJECTION_MATRIX, held.projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, held.model_view);
        return held;
    };
    // Reading sets the read buffer and the pack alignment, neither of which is part of the
    // snapshot, so taking it twice does not disturb the comparison.
    const Held before = read();
    s.window->release_kept_batches();
    const Held after = read();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Compared inside EXPECT_TRUE so that a failure prints one line instead of elements of a
    // buffer with hundreds of thousands of bytes.
    EXPECT_TRUE(after.colour == before.colour) << "the colour buffer changed";
    EXPECT_TRUE(after.depth == before.depth) << "the depth buffer changed";
    EXPECT_TRUE(std::equal(before.scissor, before.scissor + 4, after.scissor));
    EXPECT_EQ(after.matrix_mode, before.matrix_mode);
    EXPECT_EQ(after.program, before.program);
    EXPECT_TRUE(std::equal(before.colour_mask, before.colour_mask + 4, after.colour_mask));
    EXPECT_EQ(after.depth_mask, before.depth_mask);
    EXPECT_EQ(after.depth_test, before.depth_test);
    EXPECT_EQ(after.cull, before.cull);
    EXPECT_EQ(after.scissor_test, before.scissor_test);
    EXPECT_TRUE(std::equal(before.projection, before.projection + 16, after.projection));
    EXPECT_TRUE(std::equal(before.model_view, before.model_view + 16, after.model_view));

    // A full attribute stack is left as it is.
    GLint most = 0, depth = 0;
    glGetIntegerv(GL_MAX_ATTRIB_STACK_DEPTH, &most);
    // Pushes up to the limit; one more push would raise a stack overflow error, and an unmatched
    // pop would change the depth. The checks after the release rule out both.
    for (GLint i = 0; i < most; ++i)
        glPushAttrib(GL_ENABLE_BIT);
    s.window->release_kept_batches();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, most);
    for (GLint i = 0; i < most; ++i)
        glPopAttrib();

    // While a query counts samples nothing is drawn for the driver's sake.
    const QV::OPENGL::Ogl_extensions* ext = s.window->extensions();
    // The pointers come from the driver and may be null, so they are tested before the first call;
    // the test on ext itself comes first because the others read through it.
    ASSERT_TRUE(ext && ext->glGenQueries && ext->glBeginQuery && ext->glEndQuery && ext->glGetQueryObjectuiv);
    // With scissor, depth test and culling off, no fragment could be dropped before it is counted,
    // so drawing done during the query would show up in the sample count.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    GLuint query = 0;
    ext->glGenQueries(1, &query);
    ext->glBeginQuery(GL_SAMPLES_PASSED, query);
    s.window->release_kept_batches();
    ext->glEndQuery(GL_SAMPLES_PASSED);
    // Starts at 1 so that the 0 must have been written by the query. Asking for GL_QUERY_RESULT
    // waits until the result is ready.
    GLuint samples = 1;
    ext->glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    EXPECT_EQ(samples, 0u);
    ext->glDeleteQueries(1, &query);
    // Leaves the projection mode chosen above before the frame is ended.
    glMatrixMode(GL_MODELVIEW);
    // The target goes before the texture it was rendering into.
    Ogl_graphics_window::destroy_render_target(target);
    Ogl_graphics_window::destroy_texture(texture);
    s.window->end_draw();
}

TEST_F(Ogl_graphics_window_display, float_corners_truncate_for_viewports_and_round_for_scissors)
{
    Surface s(&host);
    s.window->begin_draw();
    s.window->set_viewport(Vec2(0.9f, 0.9f), Vec2(9.9f, 9.9f));
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    // Both corners belong to the viewport. 0.9 and 9.9 truncate to 0 and 9, and 9 - 0 + 1 gives
    // the size 10.
    EXPECT_EQ((std::array<GLint, 4>{vp[0], vp[1], vp[2], vp[3]}), (std::array<GLint, 4>{0, 0, 10, 10}));
    s.window->enable_scissor_rect(Vec2(0.9f, 0.9f), Vec2(9.9f, 9.9f));
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // The same corners round to 1 and 10 here, and 10 - 1 + 1 gives 10 again: the size agrees with
    // the viewport's while the origin is shifted by one.
    EXPECT_EQ((std::array<GLint, 4>{box[0], box[1], box[2], box[3]}), (std::array<GLint, 4>{1, 1, 10, 10}));

    // A push saves viewport, scissor box and transforms; the pop brings them back.
    Matrix4 view = Matrix4::identity();
    // Row 3 holds the translation. In the sixteen floats that GL returns it is element 3 * 4 + 0 =
    // 12, which is read back after the pop.
    view(3, 0) = 5;
    s.window->set_view_transform(view);
    s.window->push_viewport();
    // Everything the push saved is now changed to a different value, so a member that the pop
    // forgot would be seen below.
    s.window->set_viewport(3, 4, 50, 60);
    s.window->disable_scissor_rect();
    Matrix4 other = Matrix4::identity();
    other(0, 0) = 2;
    s.window->set_view_transform(other);
    s.window->set_model_transform(other);
    s.window->pop_viewport();
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 10);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLfloat model_view[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, model_view);
    // GL keeps view and model as one product. A 1 at element 0 shows that the scale of 2 is gone
    // from both matrices, and the 5 at element 12 that the saved view is back.
    EXPECT_FLOAT_EQ(model_view[0], 1);
    EXPECT_FLOAT_EQ(model_view[12], 5);
    // The pop switched the scissor test on again, so it is switched off before the frame ends.
    s.window->disable_scissor_rect();
    s.window->end_draw();
}

TEST_F(Ogl_graphics_window_display, model_applies_before_view_and_points_project_to_the_window)
{
    Surface s(&host);
    s.begin_pixels();
    Matrix4 view = Matrix4::identity(), model = Matrix4::identity();
    view(0, 0) = 2;  // scale x by 2
    model(3, 0) = 10; // then move by 10: the model's move is scaled by the view
    s.window->set_view_transform(view);
    s.window->set_model_transform(model);
    const Vec2 p = s.window->transform_point(Vec2(1, 7));
    // The model gives 1 + 10 = 11 and the view doubles it to 22. In the opposite order the result
    // would be 2 * 1 + 10 = 12. The projection maps units to pixels one to one, so the value
    // passes through unchanged.
    EXPECT_NEAR(p.x, 22, 1e-3);
    EXPECT_NEAR(p.y, 7, 1e-3);
    s.window->end_draw();
}

TEST_F(Ogl_graphics_window_display, renders_into_a_texture_and_reads_floats_back)
{
    Surface s(&host);
    s.window->begin_draw();
    const int texture = s.window->create_texture(8, 4, Graphics_window::FORMAT_RGBA8,
                                                 Graphics_window::TEXTURE_2D);
    ASSERT_GT(texture, 0);
    void* target = s.window->create_render_target(8, 4);
    ASSERT_NE(target, nullptr);
    GLint before = -1;
    // The binding is remembered instead of being assumed to be 0, so the checks hold for whatever
    // framebuffer the canvas draws into.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &before);
    s.window->begin_render_target(target, texture, 6);
    // The viewport still has the canvas's size at this point and has to be fitted to the 8 by 4
    // target.
    s.window->set_viewport(0, 0, 8, 4);
    s.window->disable_scissor_rect();
    // The alpha of the clear colour is always 1.
    s.window->clear(Colour(1, 0.5f, 0, 0), 1);
    s.window->set_projection_ortho(0, 8, 0, 4, -1, 1);
    s.window->set_view_transform(Matrix4::identity());
    s.window->set_model_transform(Matrix4::identity());
    // Fills the right half, columns 4 to 7, so that the left half keeps the clear colour and both
    // can be checked in one read.
    s.window->draw_rectangle(Graphics_window::STYLE_FILLED, Colour(0, 0, 1, 1), 4, 0, 4, 4, 7);
    s.window->end_render_target(target);
    GLint after = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &after);
    EXPECT_EQ(after, before);

    // Filled with -1, a value that neither the clear nor the rectangle can produce, so a float
    // that was not written would stand out.
    std::vector<float> pixels(8 * 4 * 4, -1);
    s.window->read_pixels(target, texture, Graphics_window::FORMAT_RGBA8,
                          Graphics_window::TEXTURE_2D, 6, 0, 0, 8, 4, pixels.data());
    // The first pixel lies in the left half and shows the clear colour; its alpha reads 1 although
    // the clear was given 0.
    EXPECT_NEAR(pixels[0], 1, 1e-2);
    EXPECT_NEAR(pixels[1], 0.5, 1e-2);
    EXPECT_NEAR(pixels[2], 0, 1e-2);
    EXPECT_NEAR(pixels[3], 1, 1e-2);
    // The index is 30 * 4 = 120, so blue sits at 122. The pixel is in the last row and in the blue
    // half, which also proves that the whole image was read.
    const size_t right = (3 * 8 + 6) * 4; // row 3, column 6
    EXPECT_NEAR(pixels[right + 0], 0, 1e-2);
    EXPECT_NEAR(pixels[right + 2], 1, 1e-2);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &after);
    // Reading back binds the target again and must undo that as well.
    EXPECT_EQ(after, before);
    Ogl_graphics_window::destroy_render_target(target);
    // A null target is accepted and ignored, so callers need no check of their own.
    Ogl_graphics_window::destroy_render_target(nullptr);
    Ogl_graphics_window::destroy_texture(texture);
    EXPECT_FALSE(glIsTexture(GLuint(texture)));
    s.window->end_draw();
}

TEST_F(Ogl_graphics_window_display, primitives_draw_where_they_are_asked_to)
{
    Surface s(&host);
    s.begin_pixels(0);
    const Colour white(1, 1, 1, 1);
    // A filled rectangle ignores its width; an outline leaves the inside alone.
    s.window->draw_rectangle(Graphics_window::STYLE_FILLED, white, 10, 10, 20, 20, 9);
    EXPECT_EQ(s.pixel(20, 20)[0], 255);
    EXPECT_EQ(s.pixel(35, 20)[0], 0);
    // Corners on half pixels put a line of width 1 on the pixel centres: the left edge at 50.5
    // fills column 50 completely, so it can be compared with 255 exactly.
    s.window->draw_rectangle(Graphics_window::STYLE_SOLID, white, 50.5f, 10.5f, 20, 20, 1);
    EXPECT_EQ(s.pixel(60, 20)[0], 0);
    EXPECT_EQ(s.pixel(50, 20)[0], 255);
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1);
    // Border and fill.
    s.window->draw_rectangle(Colour(1, 0, 0, 1), Colour(0, 1, 0, 1), 100.5f, 10.5f, 20, 20, 3);
    // The middle shows the fill in green and the edge column the border in red.
    EXPECT_EQ(s.pixel(110, 20)[1], 255);
    EXPECT_EQ(s.pixel(100, 20)[0], 255);
    glGetFloatv(GL_LINE_WIDTH, &width);
    // The border was 3 wide, so a line width of 1 means that drawing put it back.
    EXPECT_EQ(width, 1);
    glGetFloatv(GL_POINT_SIZE, &width);
    EXPECT_EQ(width, 1);
    // A wire from left to right passes its middle.
    s.window->draw_spline(white, Vec2(150, 50), Vec2(1, 0), Vec2(250, 50), Vec2(1, 0), 3, false,
                          false, false);
    // Both tangents run along x and both ends are at y 50, so the curve is a straight line and its
    // middle, (200, 50), falls inside the box.
    EXPECT_GT(s.bright(195, 45, 10, 10), 0);
    // A texture id of -1 draws nothing and leaves texturing and blending as they were.
    s.window->draw_texture(-1, 0, 0, 300, 200);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    // (200, 150) lies inside the 300 by 200 quad that a valid texture would have covered.
    EXPECT_EQ(s.pixel(200, 150)[0], 0);
    // An arrow from the origin draws nothing; one elsewhere draws and restores the state.
    s.window->set_projection_ortho(-1, 1, -1, 1, -10, 10);
    // Wipes the earlier primitives, because the arrow checks count pixels over the whole canvas.
    s.window->clear(Colour(0, 0, 0, 1), 1);
    s.window->draw_arrow_axis(white, Vec3(0, 0, 0), Vec3(1, 0, 0), 1, true);
    EXPECT_EQ(s.bright(0, 0, s.width, s.height), 0);
    s.window->draw_arrow_axis(white, Vec3(-0.5f, 0.01f, 0), Vec3(1, 0, 0), 1, true);
    // The threshold is lowered to 20 so that shaded parts of the arrow, darker than its plain
    // colour, count too.
    EXPECT_GT(s.bright(0, 0, s.width, s.height, 20), 0);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    s.window->end_draw();
}

TEST_F(Ogl_graphics_window_display, lines_drawn_together_show_the_pixels_of_lines_drawn_one_by_one)
{
    Surface s(&host);
    // Copies the whole back buffer, so it has to be called before end_draw.
    const auto frame_pixels = [&s] {
        std::vector<unsigned char> rgba(size_t(s.width) * size_t(s.height) * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    };
    const struct {
        const char* name;
        // A step of 0 stands for a case without lines; the loops below test it first, as adding 0
        // would never reach the edge of the canvas.
        float step, offset;
        bool diagonal;
    } cases[] = {{"grid on pixel edges", 10, 0, false},
                 {"grid on pixel centres", 7, 0.5f, false},
                 {"dense grid between pixels", 1.5f, 0.25f, false},
                 {"crossing diagonals", 13, 0.5f, true},
                 {"no lines", 0, 0, false}};
    const Colour colour(0.8f, 0.3f, 0.1f, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<Vec2, Vec2>> lines;
        for (float x = c.offset; c.step > 0 && x < float(s.width); x += c.step)
            lines.emplace_back(Vec2(x, 0), c.diagonal ? Vec2(x + 40, float(s.height)) : Vec2(x, float(s.height)));
        for (float y = c.offset; c.step > 0 && y < float(s.height); y += c.step)
            lines.emplace_back(Vec2(0, y), c.diagonal ? Vec2(float(s.width), y + 25) : Vec2(float(s.width), y));
        // Both passes start from the same cleared frame; anything left over from the first would
        // be blended into the second and spoil the exact comparison.
        s.begin_pixels(0.2f);
        for (const auto& line : lines)
            s.window->draw_line(colour, line.first, line.second);
        const std::vector<unsigned char> one_by_one = frame_pixels();
        s.begin_pixels(0.2f);
        s.window->draw_lines(colour, lines);
        const std::vector<unsigned char> together = frame_pixels();
        EXPECT_TRUE(one_by_one == together);
        // The background red is 0.2, about 51, and the lines' red is 0.8, about 204, so a
        // threshold of 150 separates them. This keeps two equally empty frames from passing as
        // equal when there were lines to draw.
        EXPECT_EQ(s.bright(0, 0, s.width, s.height, 150) > 0, !lines.empty());
        GLint modes[2] = {0, 0};
        // GL returns two values here, for front and back faces, hence the array. The mode is
        // checked even for the case without lines.
        glGetIntegerv(GL_POLYGON_MODE, modes);
        EXPECT_EQ(modes[0], GL_LINE);
        s.window->end_draw();
    }
}

TEST_F(Ogl_graphics_window_display, the_canvas_paints_grey_on_its_own)
{
    Surface s(&host);
    // Refresh only marks the canvas as needing paint; Update asks for the paint at once instead of
    // at the next idle moment.
    s.window->get_window()->Refresh();
    s.window->get_window()->Update();
    // A loaded X server may paint late: wait for the paint, bounded, rather than for a time.
    wxBitmap shot;
    wxImage image;
    for (int round = 0; round < 100; ++round) {
        T::pump_events(50);
        shot = T::grab(s.window->get_window());
        ASSERT_TRUE(shot.IsOk());
        image = shot.ConvertToImage();
        // The middle pixel must be grey and the whole picture of one colour. Either alone could be
        // met by a canvas that is half painted or still shows something else.
        if (std::abs(int(image.GetRed(image.GetWidth() / 2, image.GetHeight() / 2)) - 128) <= 1 &&
            T::count_colours(shot) == 1)
            break;
    }
    // Repeated after the loop because running out of rounds also ends it; a canvas that was never
    // painted grey fails here.
    EXPECT_NEAR(image.GetRed(image.GetWidth() / 2, image.GetHeight() / 2), 128, 1);
    EXPECT_EQ(T::count_colours(shot), 1);
    EXPECT_TRUE(s.window->as_rectangle_texture());
    EXPECT_GE(s.window->get_maximum_resolution(), 2048);
}

// Counts the frame layouts a canvas asks for.
class Layout_counting_host : public Test_host {
public:
    using Test_host::Test_host;
    void refresh_app_frame() override { ++layouts; }
    int layouts = 0;
};

TEST_F(Ogl_graphics_window_display, a_size_event_lays_the_frame_out_again_only_when_the_canvas_size_changed)
{
    Layout_counting_host counting{VESK_FONT_TEXTURE_DIR};
    Surface s(&counting);
    wxWindow* canvas = s.window->get_window();
    // Hands the event straight to the canvas's handler, so its effect is complete on return and no
    // event loop is needed. The event carries the current size, whether or not that size is new.
    const auto send_size = [canvas] {
        wxSizeEvent event(canvas->GetSize(), canvas->GetId());
        event.SetEventObject(canvas);
        canvas->GetEventHandler()->ProcessEvent(event);
    };
    // The toolkit repeats sizes while the frame settles: only the first of a size counts.
    const int settled = counting.layouts;
    send_size();
    send_size();
    // The first event may still count if the canvas has changed size since the last one it
    // handled, but the second repeats the same size and must not.
    EXPECT_LE(counting.layouts - settled, 1);
    const int before = counting.layouts;
    send_size();
    EXPECT_EQ(counting.layouts, before);

    s.frame->SetClientSize(200, 150);
    T::pump_until([canvas] { return canvas->GetClientSize() == wxSize(200, 150); }, 3000);
    ASSERT_EQ(canvas->GetClientSize(), wxSize(200, 150));
    send_size();
    // The resize can reach the canvas through the toolkit's own event or through the one sent
    // here. Whichever comes first counts and the other is a repeat, so the sum is exactly one.
    EXPECT_EQ(counting.layouts, before + 1);
    send_size();
    EXPECT_EQ(counting.layouts, before + 1);
}

} // namespace

namespace {

using namespace QV::VESKGUI;
namespace T = QV::VWXHELPER::TESTING;

// Keeps a shown surface for the whole test, since the cache creates GL textures and needs a
// current context for it.
class Texture_cache_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        // Created here and not as an initialised member, because the toolkit application has to
        // exist before the first window does.
        surface.reset(new Surface(&host));
        surface->window->begin_draw();
        // A folder per test: ctest runs this fixture's tests side by side.
        dir = std::string(VESK_TEST_BINARY_DIR) + "/texture_cache_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        QV::DISK::mkdir(dir.c_str());
        // Files of an earlier run would spoil the tests: missing.png has to be absent at the start
        // of the failure test, which later writes it. Removing a file that is not there fails
        // without consequence.
        for (const char* name : {"missing.png", "notes.txt", "broken.png", "orange.png"})
            std::remove((dir + "/" + name).c_str());
    }
    void TearDown() override { surface.reset(); }

    // A 4 x 2 RGBA PNG through ImageMagick, the independent writer.
    std::string write_png(const std::string& name)
    {
        const std::string path = dir + "/" + name;
        // The quotes stop the shell from reading # as the start of a comment. PNG32 forces
        // eight-bit RGBA, and ff8000 is 255, 128, 0, the values expected when the quad is drawn.
        const std::string command = "convert -size 4x2 xc:'#ff8000' 'PNG32:" + path + "'";
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns a string.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }

    QV::LOG::TESTING::Log_capture log{0xFFF};
    Test_host host{VESK_FONT_TEXTURE_DIR};
    // Declared after the host, so even without TearDown it would be destroyed before it.
    std::unique_ptr<Surface> surface;
    std::string dir;
};

TEST_F(Texture_cache_display, loads_a_file_once_whatever_kind_is_asked_later)
{
    Texture_cache cache;
    const std::string font = std::string(VESK_FONT_TEXTURE_DIR) + "/font_courier.dds";
    const unsigned id = cache.get_texture(font.c_str(), QV::HWLIB::TEX_2D);
    ASSERT_NE(id, Texture_cache::NO_TEXTURE);
    EXPECT_TRUE(glIsTexture(id));
    // Entries are found by name alone: the cube map asked for here is answered with the 2D texture
    // already loaded.
    EXPECT_EQ(cache.get_texture(font.c_str(), QV::HWLIB::TEX_CUBEMAP), id);
    EXPECT_EQ(cache.size(), 1u);
    unsigned w = 0, h = 0, d = 0;
    EXPECT_TRUE(cache.get_texture_properties(font.c_str(), QV::HWLIB::TEX_2D, &w, &h, &d));
    EXPECT_EQ(w, 512u);
    EXPECT_EQ(h, 512u);
    EXPECT_EQ(d, 1u);
    // The answer is the kind found when the file was loaded, not the one passed in.
    EXPECT_EQ(cache.get_texture_type(font.c_str(), QV::HWLIB::TEX_UNDEFINED), QV::HWLIB::TEX_2D);
    // Another spelling of the same file is another entry.
    const std::string dotted = std::string(VESK_FONT_TEXTURE_DIR) + "/./font_courier.dds";
    const unsigned second = cache.get_texture(dotted.c_str(), QV::HWLIB::TEX_2D);
    EXPECT_NE(second, Texture_cache::NO_TEXTURE);
    // Names are compared as text and paths are not normalised, so the same image is uploaded
    // twice.
    EXPECT_NE(second, id);
    EXPECT_EQ(cache.size(), 2u);
    // After clear the file is loaded again.
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    const unsigned again = cache.get_texture(font.c_str(), QV::HWLIB::TEX_2D);
    EXPECT_NE(again, Texture_cache::NO_TEXTURE);
    EXPECT_NE(again, id);
}

TEST_F(Texture_cache_display, failures_are_not_cached)
{
    // The function given to the cache turns a bare name into a path. It captures the fixture,
    // which outlives this local cache.
    Texture_cache cache([this](const std::string& name) { return dir + "/" + name; });
    // Recognisable values, to show after the loop that a failed query leaves its outputs alone.
    unsigned w = 7, h = 8, d = 9;
    const struct {
        const char* name;
    } rows[] = {{"missing.png"}, {"notes.txt"}, {nullptr}};
    {
        std::ofstream text(dir + "/notes.txt");
        text << "not an image";
    }
    for (const auto& row : rows) {
        // Three ways to fail: no file, a file that is no image, and no name. The null has to be
        // turned away before the path function, which takes a std::string and could not be given
        // one.
        EXPECT_EQ(cache.get_texture(row.name, QV::HWLIB::TEX_2D), Texture_cache::NO_TEXTURE);
        EXPECT_EQ(cache.get_texture_type(row.name, QV::HWLIB::TEX_2D), QV::HWLIB::TEX_UNDEFINED);
        EXPECT_FALSE(cache.get_texture_properties(row.name, QV::HWLIB::TEX_2D, &w, &h, &d));
    }
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(h, 8u);
    EXPECT_EQ(d, 9u);
    EXPECT_EQ(cache.size(), 0u);
    // The missing file is looked for again and found once it exists.
    write_png("missing.png");
    // Nothing was remembered for the name when it failed, so the same cache finds the file now.
    const unsigned id = cache.get_texture("missing.png", QV::HWLIB::TEX_2D);
    EXPECT_NE(id, Texture_cache::NO_TEXTURE);
    EXPECT_TRUE(cache.get_texture_properties("missing.png", QV::HWLIB::TEX_2D, &w, &h, &d));
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 2u);
    // A file whose content the plug-in cannot read is no texture either.
    {
        // Unlike notes.txt this file has an image's suffix, so only its content can give it away.
        std::ofstream bad(dir + "/broken.png");
        bad << "not a png at all";
    }
    EXPECT_EQ(cache.get_texture("broken.png", QV::HWLIB::TEX_2D), Texture_cache::NO_TEXTURE);
}

TEST_F(Texture_cache_display, draws_a_loaded_texture_as_a_quad)
{
    Texture_cache cache;
    const unsigned id = cache.get_texture(write_png("orange.png").c_str(), QV::HWLIB::TEX_2D);
    ASSERT_NE(id, Texture_cache::NO_TEXTURE);
    surface->begin_pixels(0);
    // The id goes in as an int because the drawing call uses -1 for "no texture". The quad covers
    // x 10 to 50 and y 10 to 30, and the sample is taken at its middle.
    surface->window->draw_texture(int(id), 10, 10, 40, 20);
    const auto p = surface->pixel(30, 20);
    EXPECT_NEAR(p[0], 255, 2);
    EXPECT_NEAR(p[1], 128, 2);
    EXPECT_NEAR(p[2], 0, 2);
    // The state between draws is back: blending on and texturing off, so the next untextured
    // primitive is not drawn with this image.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

} // namespace
