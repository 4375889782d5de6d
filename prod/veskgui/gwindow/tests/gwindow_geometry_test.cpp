// The arithmetic of the drawing surface that needs no GL context: wires, the viewport chain
// and the glyph descriptions.
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/gwindow/texture_font_description.h"
#include "prod/veskgui/gwindow/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace QV::VESKGUI;
// The wire functions are static, so the tests call them through the class without creating a
// surface or a GL context.
typedef Ogl_graphics_window W;

// ---------------------------------------------------------------------------------------
// Wires

TEST(Wire, segment_count_follows_how_far_the_wire_must_bend)
{
    // The tangents have length 1, as the formula for c expects. The fraction is cut off and not
    // rounded, which is why 11.6 is listed as 11.
    const struct {
        Vec2 p0, t0, p1;
        int segments;
    } rows[] = {
        {{0, 0}, {1, 0}, {5, 0}, 10},   // leaves straight towards its end
        {{0, 0}, {-1, 0}, {5, 0}, 50},  // must turn all the way back
        {{0, 0}, {0, 1}, {5, 0}, 50},   // leaves at a right angle: c = 1
        {{2, 2}, {1, 0}, {2, 2}, 50},   // both ends in one point
        // c = 1 - 0.96: 10 * 0.96 + 50 * 0.04 = 11.6
        {{0, 0}, {0.6f, -0.8f}, {4, -3}, 11},
        // c = 1 - cos(60 degrees) = 0.5: 10 * 0.5 + 50 * 0.5 = 30
        {{0, 0}, {0.5f, 0.8660254f}, {1, 0}, 30},
    };
    for (const auto& row : rows)
        EXPECT_EQ(W::spline_segments(row.p0, row.t0, row.p1), row.segments)
            << row.p0.x << "," << row.p0.y << " -> " << row.p1.x << "," << row.p1.y;
}

// Checks the two ends and the middle of one curve whose tangents both point along x while the end
// lies higher.
TEST(Wire, runs_from_its_start_to_its_end)
{
    const Vec2 p0(0, 0), t0(1, 0), p1(4, 2), t1(1, 0);
    // At s = 0 every term but the start is multiplied by 0, so the result is exact. At s = 1 the
    // end comes from terms that cancel, hence the looser comparison there.
    const Vec2 a = W::spline_point(p0, t0, p1, t1, 0), b = W::spline_point(p0, t0, p1, t1, 1);
    EXPECT_FLOAT_EQ(a.x, 0);
    EXPECT_FLOAT_EQ(a.y, 0);
    EXPECT_NEAR(b.x, 4, 1e-5);
    EXPECT_NEAR(b.y, 2, 1e-5);
    // Symmetric ends give a curve through the middle point.
    const Vec2 m = W::spline_point(p0, t0, p1, t1, 0.5f);
    EXPECT_NEAR(m.x, 2, 1e-5);
    EXPECT_NEAR(m.y, 1, 1e-5);
}

TEST(Wire, alpha_of_the_inner_vertices)
{
    // The alpha passed in is 0.7 and shows up only in the row without fading. 0.512 is 0.8 cubed,
    // from 4 * 0.95 - 3 and from 1 - 4 * 0.05; at s = 0.5 the cube is -1 and the floor of 0.1
    // applies.
    const struct {
        float s;
        bool fade_start, fade_end;
        float alpha;
    } rows[] = {
        {0.5f, true, true, 0.1f},     {0.9f, true, true, 0.1f},
        {0.5f, false, false, 0.7f},   {1.0f, true, false, 1.0f},
        {0.5f, true, false, 0.1f},    {0.95f, true, false, 0.512f},
        {0.0f, false, true, 1.0f},    {0.05f, false, true, 0.512f},
        {0.5f, false, true, 0.1f},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(W::spline_alpha(0.7f, row.s, row.fade_start, row.fade_end), row.alpha, 1e-5)
            << row.s << " " << row.fade_start << row.fade_end;
}

TEST(Wire, hit_test_is_strictly_within_the_tolerance)
{
    // A straight wire along the x axis from 0 to 10.
    const Vec2 p0(0, 0), t0(1, 0), p1(10, 0), t1(1, 0);
    // The tangents lie along the wire, so every computed point has y = 0 and the distance across
    // is the y of q itself. A point exactly at the tolerance misses; along the wire, the reach
    // extends the tolerance past both ends.
    const struct {
        Vec2 q;
        float tolerance;
        bool hit;
    } rows[] = {
        {{5, 0.05f}, 0.1f, true},    {{5, 0.1f}, 0.1f, false},   {{5, 0.0999f}, 0.1f, true},
        {{-0.05f, 0}, 0.1f, true},   {{10.05f, 0}, 0.1f, true},  {{10.5f, 0}, 0.1f, false},
        {{5, -0.3f}, 0.1f, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(W::spline_hit(row.q, p0, t0, p1, t1, row.tolerance), row.hit)
            << row.q.x << "," << row.q.y;
    // Both ends in one point: only the neighbourhood of that point hits.
    EXPECT_TRUE(W::spline_hit(Vec2(3.05f, 3), Vec2(3, 3), t0, Vec2(3, 3), t1, 0.1f));
    // All 50 segments have no length here, so the test is the plain distance to (3, 3): 0.05 hits
    // and 0.2 does not.
    EXPECT_FALSE(W::spline_hit(Vec2(3.2f, 3), Vec2(3, 3), t0, Vec2(3, 3), t1, 0.1f));
}

// ---------------------------------------------------------------------------------------
// Viewport chain

Viewport::Client_size window_400_by_200(Graphics_window*) { return {400, 200}; }

// Records what a viewport asks of its window; draws nothing.
class Recording_window : public Graphics_window {
public:
    // Names of the recorded calls in the order they came. The other overrides leave no trace, so a
    // test sees just viewport, ortho, clear, model and view.
    std::vector<std::string> calls;
    // Left, right, bottom, top, near and far of the latest projection; zeros until one is set.
    double ortho[6] = {0, 0, 0, 0, 0, 0};
    // x, y, width and height of the latest pixel viewport, from the integer overload alone.
    int viewport[4] = {0, 0, 0, 0};
    // The latest matrices, kept so that tests can check single elements.
    Matrix4 view, model;

    wxWindow* get_window() override { return nullptr; }
    void initialize() override {}
    void set_drop_target(QV::VGRAPH::Graph_view*) override {}
    void begin_draw() override {}
    void end_draw() override {}
    void push_viewport() override {}
    void pop_viewport() override {}
    void set_viewport(int x, int y, int w, int h) override
    {
        calls.push_back("viewport");
        viewport[0] = x, viewport[1] = y, viewport[2] = w, viewport[3] = h;
    }
    void set_viewport(const Vec2&, const Vec2&) override {}
    void set_projection_perspective(double, double, double, double) override {}
    void set_projection_ortho(double l, double r, double b, double t, double n, double f) override
    {
        calls.push_back("ortho");
        const double v[6] = {l, r, b, t, n, f};
        for (int i = 0; i < 6; ++i)
            ortho[i] = v[i];
    }
    void set_view_transform(const Matrix4& m) override
    {
        calls.push_back("view");
        view = m;
    }
    void set_model_transform(const Matrix4& m) override
    {
        calls.push_back("model");
        model = m;
    }
    void clear(const Colour&, double) override { calls.push_back("clear"); }
    bool load_fonts() override { return false; }
    int create_texture(unsigned, unsigned, Texture_format, Texture_type) override { return 0; }
    void* create_render_target(unsigned, unsigned) override { return nullptr; }
    void begin_render_target(void*, int, Cube_target) override {}
    void end_render_target(void*) override {}
    void read_pixels(void*, int, Texture_format, Texture_type, Cube_target, unsigned, unsigned,
                     unsigned, unsigned, float*) override {}
    void draw_rectangle(Draw_style, const Colour&, float, float, float, float, float) override {}
    void draw_rectangle(const Colour&, const Colour&, float, float, float, float, float) override {}
    void draw_texture(int, float, float, float, float) override {}
    void draw_line(const Colour&, const Vec2&, const Vec2&) override {}
    void draw_line(const Colour&, const Vec3&, const Vec3&) override {}
    void draw_spline(const Colour&, const Vec2&, const Vec2&, const Vec2&, const Vec2&, float,
                     bool, bool, bool) override {}
    bool hit_test_spline(const Vec2&, const Vec2&, const Vec2&, const Vec2&, const Vec2&,
                         float) override { return false; }
    void draw_point(const Colour&, const Vec2&, float) override {}
    void draw_arrow_axis(const Colour&, const Vec3&, const Vec3&, float, bool) override {}
    void draw_text(Font_type, const Colour&, bool, const char*, float, float, float, float) override {}
    float measure_text(Font_type, const char*, float) override { return 0; }
    float fit_text(Font_type, const char*, float) override { return 0; }
    void enable_scissor_rect(const Vec2&, const Vec2&) override {}
    void enable_scissor_rect(int, int, int, int) override {}
    void disable_scissor_rect() override {}
    // Returns the point as given, so no transform takes part in these tests.
    Vec2 transform_point(const Vec2& p) override { return p; }
    void set_animation_time(float) override {}
    float get_animation_time() override { return 0; }
    void set_animation_frame(int) override {}
    int get_animation_frame() override { return 0; }
    int get_maximum_resolution() override { return 0; }
    bool as_rectangle_texture() override { return false; }
    void set_alpha_blending(bool) override {}
};

// A root viewport on a recording window of 400 by 200, with no offset and zoom 1. The window is
// declared first because the root takes its address, and it is destroyed last.
struct Chain {
    Recording_window window;
    Viewport root{&window, Vec2(0, 0), 1};
    Chain() { root.set_client_size_source(&window_400_by_200); }
};

TEST(Viewport, the_root_maps_the_window_height_to_one_unit)
{
    Chain c;
    // With a height of 200, screen x is 200 + 200 * graph x and y is 100 + 200 * graph y, so graph
    // (0, 0) is the middle of the window. Each row is checked in both directions.
    const struct {
        Vec2 graph, screen;
    } rows[] = {{{0, 0}, {200, 100}}, {{0.5f, 0.5f}, {300, 200}}, {{-1, -0.5f}, {0, 0}}};
    for (const auto& row : rows) {
        const Vec2 s = c.root.to_screen(row.graph);
        EXPECT_FLOAT_EQ(s.x, row.screen.x);
        EXPECT_FLOAT_EQ(s.y, row.screen.y);
        const Vec2 g = c.root.from_screen(row.screen);
        EXPECT_NEAR(g.x, row.graph.x, 1e-6);
        EXPECT_NEAR(g.y, row.graph.y, 1e-6);
    }
    // Window rows count down from the top and screen rows up from the bottom, so row 0 of 200
    // becomes 199.
    const Vec2 top_left = c.root.window_to_screen(0, 0);
    EXPECT_FLOAT_EQ(top_left.x, 0);
    EXPECT_FLOAT_EQ(top_left.y, 199);
    EXPECT_FLOAT_EQ(c.root.pixel_size(), 1.0f / 200);
    // Offset and zoom: a point becomes (p + offset) * zoom before the mapping.
    Viewport panned(&c.window, Vec2(0.25f, 0), 2);
    panned.set_client_size_source(&window_400_by_200);
    // (0 + 0.25) * 2 = 0.5 units, which is 100 pixels right of the middle at 200. Zoom 2 also
    // halves the graph length of a pixel.
    EXPECT_FLOAT_EQ(panned.to_screen(Vec2(0, 0)).x, 300);
    EXPECT_FLOAT_EQ(panned.pixel_size(), 1.0f / 400);
}

TEST(Viewport, a_child_maps_one_unit_to_its_box_height)
{
    Chain c;
    // The box is 0.5 by 0.25 root units around (0.25, 0), which is 100 by 50 pixels around (250,
    // 100).
    Viewport child(&c.root, nullptr, Vec2(0.5f, 0.25f), Vec2(0.25f, 0), Vec2(0, 0), 2);
    // One child unit spans the box height times the zoom, 50 * 2 = 100 pixels, so a pixel is 0.01
    // units.
    EXPECT_FLOAT_EQ(child.pixel_size(), 1.0f / 200 / (0.25f * 2));
    // Graph (0, 0) of the child is the box centre.
    const Vec2 centre = child.to_screen(Vec2(0, 0));
    EXPECT_FLOAT_EQ(centre.x, 250);
    EXPECT_FLOAT_EQ(centre.y, 100);
    // There and back again: this ties the two directions together without fixing the graph value
    // in between.
    const Vec2 back = child.from_screen(Vec2(275, 125));
    const Vec2 again = child.to_screen(back);
    EXPECT_NEAR(again.x, 275, 1e-4);
    EXPECT_NEAR(again.y, 125, 1e-4);
    int x, y, w, h;
    child.get_screen_rect(x, y, w, h);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 75);
    // The box runs from 200 to 300 and from 75 to 125, and the rectangle counts the pixels at both
    // edges, hence 101 by 51.
    EXPECT_EQ(w, 101);
    EXPECT_EQ(h, 51);
    // A child of a box 50 high with zoom 2 under a 200 high window.
    Viewport small(&c.root, nullptr, Vec2(0.25f, 0.25f), Vec2(0, 0), Vec2(0, 0), 2);
    EXPECT_FLOAT_EQ(small.pixel_size(), 1.0f / 100);
}

TEST(Viewport, clipping_against_the_window_and_the_box)
{
    Chain c;
    // clip_rect returns true for a rectangle that is wholly hidden and then leaves it as it was;
    // otherwise it trims it in place. The third row keeps 400 - 390 and 200 - 190, so 10 by 10.
    // The last two only touch the edge, at x = 400 and at y = -5 + 5 = 0, and count as hidden.
    const struct {
        int in[4];
        bool hidden;
        int out[4];
    } rows[] = {
        {{-50, 10, 40, 10}, true, {-50, 10, 40, 10}},   // wholly left of the window
        {{-10, 10, 40, 10}, false, {0, 10, 30, 10}},    // straddles the left edge
        {{390, 190, 40, 40}, false, {390, 190, 10, 10}},
        {{400, 0, 5, 5}, true, {400, 0, 5, 5}},
        {{10, -5, 5, 5}, true, {10, -5, 5, 5}},
    };
    for (const auto& row : rows) {
        // A copy, since clip_rect changes its arguments and the row is still needed for the
        // messages.
        int r[4] = {row.in[0], row.in[1], row.in[2], row.in[3]};
        EXPECT_EQ(c.root.clip_rect(r[0], r[1], r[2], r[3]), row.hidden) << row.in[0];
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r[i], row.out[i]) << row.in[0] << " component " << i;
    }
    // A rectangle covering the child's box exactly comes back one pixel narrower and shorter.
    Viewport child(&c.root, nullptr, Vec2(0.5f, 0.25f), Vec2(0.25f, 0), Vec2(0, 0), 2);
    int x, y, w, h;
    child.get_screen_rect(x, y, w, h);
    // Also copies, so that the clipped values can be compared with the box they came from.
    int cx = x, cy = y, cw = w, ch = h;
    EXPECT_FALSE(child.clip_rect(cx, cy, cw, ch));
    EXPECT_EQ(cx, x);
    EXPECT_EQ(cy, y);
    EXPECT_EQ(cw, w - 1);
    EXPECT_EQ(ch, h - 1);
}

TEST(Viewport, sets_up_the_window_for_its_part_of_the_graph)
{
    Chain c;
    Viewport child(&c.root, nullptr, Vec2(0.5f, 0.25f), Vec2(0.25f, 0), Vec2(0.5f, -1), 2);
    // False means that some of the box is visible and the window has been set up.
    EXPECT_FALSE(child.set_graphics_window_viewport(&c.window, true, Colour(0, 0, 0, 1), 1));
    // The whole vector is compared, so an extra call or a changed order fails as well.
    EXPECT_EQ(c.window.calls,
              (std::vector<std::string>{"viewport", "ortho", "clear", "model", "view"}));
    EXPECT_EQ(c.window.viewport[0], 200);
    // 100 by 50 and not 101 by 51: this is the rectangle after clipping, one pixel short in each
    // direction.
    EXPECT_EQ(c.window.viewport[2], 100);
    EXPECT_EQ(c.window.viewport[3], 50);
    // The full box spans -A/2 to A/2 with A = 101 / 51; the clipped part shows its share.
    const double A = 101.0 / 51.0;
    EXPECT_NEAR(c.window.ortho[0], -0.5 * A, 1e-9);
    // The missing pixel is taken off the right and the top edge, 1 of 101 in x and 1 of 51 in y.
    // The scale therefore stays that of the full box, and clipping does not stretch the drawing.
    EXPECT_NEAR(c.window.ortho[1], (0.5 - 1.0 / 101) * A, 1e-9);
    EXPECT_NEAR(c.window.ortho[2], -0.5, 1e-9);
    EXPECT_NEAR(c.window.ortho[3], 0.5 - 1.0 / 51, 1e-9);
    // Zoom on the diagonal and offset times zoom in row 3: 0.5 * 2 = 1 and -1 * 2 = -2. The offset
    // is applied before the zoom, as in to_screen.
    EXPECT_FLOAT_EQ(c.window.view(0, 0), 2);
    EXPECT_FLOAT_EQ(c.window.view(3, 0), 1);
    EXPECT_FLOAT_EQ(c.window.view(3, 1), -2);
    EXPECT_FLOAT_EQ(c.window.model(2, 2), 1);

    // Scrolled out of the window: nothing is touched.
    Recording_window other;
    // Its centre lies at 200 + 5 * 200 = 1200, far to the right of the 400 pixel wide window.
    Viewport gone(&c.root, nullptr, Vec2(0.5f, 0.25f), Vec2(5, 0), Vec2(0, 0), 1);
    EXPECT_TRUE(gone.set_graphics_window_viewport(&other, true, Colour(0, 0, 0, 1), 1));
    // A separate recorder, so an empty list proves that this call made none of the recorded
    // requests.
    EXPECT_TRUE(other.calls.empty());
}

TEST(Viewport, a_collapsed_box_still_gives_a_finite_projection)
{
    // The box of a node of no size covers one pixel; its aspect ratio is a true division.
    Chain c;
    // A size of (0, 0) still gives a rectangle of 1 by 1, because both edges are counted, and that
    // keeps the aspect ratio from being 0 / 0.
    Viewport none(&c.root, nullptr, Vec2(0, 0), Vec2(0, 0), Vec2(0, 0), 1);
    int x, y, w, h;
    none.get_screen_rect(x, y, w, h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    Recording_window target;
    none.set_graphics_window_viewport(&target, false, Colour(), 1);
    // Rejects infinities and NaN alike; the values themselves are not checked.
    for (double v : target.ortho)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(Viewport, copies_and_deletes_whole_chains)
{
    Chain c;
    // Built on the heap with three levels, b inside a inside the root, so that the copy has a
    // chain to follow.
    Viewport* a = new Viewport(&c.root, nullptr, Vec2(0.5f, 0.5f), Vec2(0, 0), Vec2(0, 0), 1);
    Viewport* b = new Viewport(a, nullptr, Vec2(0.25f, 0.25f), Vec2(0.1f, 0), Vec2(0, 0), 3);
    Viewport* copy = b->copy();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->outer, nullptr);
    ASSERT_NE(copy->outer->outer, nullptr);
    // The copy ends at its own root: b, a and the root make three viewports, each a new object.
    EXPECT_EQ(copy->outer->outer->outer, nullptr);
    EXPECT_NE(copy->outer, a);
    EXPECT_NE(copy->outer->outer, &c.root);
    EXPECT_FLOAT_EQ(copy->zoom, 3);
    EXPECT_FLOAT_EQ(copy->outer->size.x, 0.5f);
    // The window is shared: the copied root points at the same one, so it has to outlive the copy.
    EXPECT_EQ(copy->outer->outer->window, &c.window);
    // The same point goes through both chains, which covers offset, zoom, size and position at
    // each level.
    const Vec2 s1 = b->to_screen(Vec2(0.3f, 0.2f)), s2 = copy->to_screen(Vec2(0.3f, 0.2f));
    EXPECT_FLOAT_EQ(s1.x, s2.x);
    EXPECT_FLOAT_EQ(s1.y, s2.y);
    copy->delete_chain(); // all three copies; the sanitizer reports any leak
    // The originals are taken apart one by one. The root is a member of c and not on the heap, so
    // delete_chain on b would be wrong here. Cutting the link first leaves b with no chain when it
    // is deleted.
    b->outer = nullptr;
    delete b;
    delete a;
    EXPECT_EQ(c.root.get_node_list(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Glyph descriptions

TEST(Texture_font_description, trims_each_cell_and_averages_the_blank)
{
    // The letters here have cells 0.2 and 0.4 wide.
    Texture_font_glyphs g;
    std::string error;
    ASSERT_TRUE(parse_texture_font_description(
        "<texture_font_coords><height h=\"0.25\"/>"
        "<char c=\"a\" u=\"0\" v=\"1\" w=\"0.2\"/>"
        "<char w=\"0.4\" v=\"0.75\" u=\"0.5\" c=\"bx\"/>"
        "<other c=\"z\" u=\"1\" v=\"1\" w=\"1\"/></texture_font_coords>",
        &g, &error))
        << error;
    EXPECT_FLOAT_EQ(g.height, 0.25f);
    // A glyph starts 0.175 of its cell further right and keeps 0.65 of the width: for the cell of
    // 0.2 that is 0.035 and 0.13. For b it is 0.5 + 0.07 = 0.57 and 0.26.
    EXPECT_FLOAT_EQ(g.glyphs[(unsigned char)'a'].u, 0.035f);
    EXPECT_FLOAT_EQ(g.glyphs[(unsigned char)'a'].v, 1);
    EXPECT_FLOAT_EQ(g.glyphs[(unsigned char)'a'].width, 0.13f);
    // Attribute order does not matter; the first byte of "c" is the glyph.
    EXPECT_FLOAT_EQ(g.glyphs[(unsigned char)'b'].u, 0.57f);
    EXPECT_FLOAT_EQ(g.glyphs[(unsigned char)'b'].v, 0.75f);
    EXPECT_FLOAT_EQ(g.glyphs[(unsigned char)'b'].width, 0.26f);
    // A width of -1 marks a byte without a glyph. The second letter of "bx" adds none, and neither
    // does an element with another name.
    EXPECT_FLOAT_EQ(g.glyphs[(unsigned char)'x'].width, -1);
    EXPECT_FLOAT_EQ(g.glyphs[(unsigned char)'z'].width, -1);
    // The blank has no entry of its own and takes the mean width of the glyphs found, here 0.195;
    // a tab is four blanks.
    EXPECT_FLOAT_EQ(g.space_width, (0.13f + 0.26f) / 2);
    EXPECT_FLOAT_EQ(g.tab_width, 4 * g.space_width);
}

TEST(Texture_font_description, a_fault_keeps_the_glyphs_before_it)
{
    // Each row gives the exact message, with the line where parsing stopped, and the number of
    // glyphs read by then. In the first row the second element is never closed, so it does not
    // count.
    const struct {
        const char* text;
        const char* error;
        int glyphs;
    } rows[] = {
        {"<texture_font_coords><char c=\"a\" w=\"0.1\"/><char c=\"b\" w=\"0.1\"", "unclosed token at line 1", 1},
        {"<texture_font_coords>\n<char c=\"a\" w=\"0.1\"/>\n</wrong>", "mismatched tag at line 3", 1},
        {"", "no element found at line 1", 0},
    };
    for (const auto& row : rows) {
        Texture_font_glyphs g;
        std::string error;
        EXPECT_FALSE(parse_texture_font_description(row.text, &g, &error));
        EXPECT_EQ(error, row.error);
        int count = 0;
        for (const auto& glyph : g.glyphs)
            count += glyph.width >= 0;
        EXPECT_EQ(count, row.glyphs) << row.text;
    }
    // A glyph without attributes is byte 0 with zeros; numbers outside the C form, and huge ones, read as 0.
    Texture_font_glyphs g;
    std::string error;
    EXPECT_TRUE(parse_texture_font_description(
        "<r><char/><char c=\"q\" u=\"0,5\" v=\"nan\" w=\"1e99\"/></r>", &g, &error));
    // Width 0 and not -1: the glyph exists although it has no extent.
    EXPECT_FLOAT_EQ(g.glyphs[0].width, 0);
    EXPECT_FLOAT_EQ(g.glyphs[(unsigned char)'q'].u, 0);
    EXPECT_FLOAT_EQ(g.glyphs[(unsigned char)'q'].v, 0);
    EXPECT_FLOAT_EQ(g.glyphs[(unsigned char)'q'].width, 0);
}

TEST(Texture_font_description, the_built_in_descriptions_hold_94_glyphs_in_their_rows)
{
    // a_cell is the full width of the cell of the letter a before trimming, rows the number of
    // glyph rows in the texture, and fixed says whether all cells are equally wide.
    const struct {
        const char* text;
        float height;
        int rows;
        float a_cell;
        bool fixed;
    } fonts[] = {{xml_font_sans_serif, 0.1152983f, 8, 0.08410189f, false},
                 {xml_font_courier, 0.1106039f, 9, 0.08366855f, true}};
    for (const auto& font : fonts) {
        Texture_font_glyphs g;
        std::string error;
        ASSERT_TRUE(parse_texture_font_description(font.text, &g, &error)) << error;
        EXPECT_FLOAT_EQ(g.height, font.height);
        int count = 0;
        // Starts above 1, the top of the texture, so that the first glyph replaces it.
        float lowest_top = 2;
        for (int c = 0; c < 256; ++c) {
            // Codes 33 to 126, which is where the 94 comes from; blank, control codes and bytes
            // above them must have no glyph.
            const bool printable = c > ' ' && c < 127;
            EXPECT_EQ(g.glyphs[c].width >= 0, printable) << c;
            if (!printable)
                continue;
            ++count;
            lowest_top = std::min(lowest_top, g.glyphs[c].v);
            // Every glyph lies inside the texture.
            EXPECT_GE(g.glyphs[c].u, 0) << c;
            EXPECT_LE(g.glyphs[c].u + g.glyphs[c].width, 1.0001f) << c;
            // v is the top of a glyph, and the glyph reaches down from it by the common height.
            // The small slack here and above allows for rounding.
            EXPECT_GE(g.glyphs[c].v - g.height, -0.0001f) << c;
            if (font.fixed) {
                // In the fixed font every glyph must have the trimmed width of the letter a.
                EXPECT_FLOAT_EQ(g.glyphs[c].width, 0.65f * font.a_cell) << c;
            }
        }
        EXPECT_EQ(count, 94);
        // The letter a sits in the top left cell: its u is just the trimmed margin and its v is 1.
        EXPECT_FLOAT_EQ(g.glyphs[(unsigned char)'a'].u, 0.175f * font.a_cell);
        EXPECT_FLOAT_EQ(g.glyphs[(unsigned char)'a'].v, 1);
        EXPECT_FLOAT_EQ(g.glyphs[(unsigned char)'a'].width, 0.65f * font.a_cell);
        // The rows follow each other without a gap, so the last of 8 rows has its top 7 heights
        // below 1: 1 - 7 * 0.1152983 = 0.1929.
        EXPECT_NEAR(lowest_top, 1 - (font.rows - 1) * font.height, 1e-5);
    }
}

} // namespace
