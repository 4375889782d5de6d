// The graph canvas in a real toolkit window: a small graph is drawn and read back from the
// screen's copy of the canvas, points are hit-tested, nodes are selected by click and by
// rubber band, and the view frames, lays out and steps into packaged nodes.
#include "prod/veskgui/canvas/graph_view.h"

#include "base/disk/disk.h"
#include "opengl/ext/ogl_gl.h"
#include "prod/veskgui/dialogs/vesk_cursor.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "prod/veskgui/canvas/mouse_ops.h"
#include "prod/veskgui/canvas/selection_mgr.h"
#include "prod/veskgui/vgraph/graph_renames.h"
#include "prod/veskgui/vgraph/ambrel_packaging.h"
#include "prod/veskgui/vgraph/parameter_edits.h"
#include "prod/veskgui/vgraph/parameter_groups.h"
#include "prod/veskgui/vgraph/graph_class_ui.h"
#include "prod/veskgui/vgraph/ambrel_interface.h"
#include "prod/veskgui/vgraph/toolbox_sync.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "prod/veskgui/vskin/mod_vskin.h"
#include "prod/veskgui/vskin/material_panel.h"
#include "prod/veskgui/vskin/vesk_appearance.h"
#include "prod/veskgui/vskin/vesk_appearance_default.h"
#include "prod/veskgui/vskin/testing/canvas_fixture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/graph_type.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Graph_library;
using QV::COMPILER::Graph_node;
using QV::VESKGUI::Ogl_graphics_window;
using QV::VESKGUI::Project;
namespace T = QV::VWXHELPER::TESTING;
typedef Graph_node_ui UI;

class Font_host : public QV::VESKGUI::Graphics_window_host {
public:
    // The view asks its host for texture files by bare name. The name is joined to the directory
    // compiled in as VESK_FONT_TEXTURE_DIR, and an empty string is returned when the access check
    // on that path fails. The drawing test asserts fonts_loaded() before it looks for text, so a
    // wrong directory shows up there and not as a missing-ink failure.
    std::string find_texture_file(const std::string& name) override
    {
        const std::string path = std::string(VESK_FONT_TEXTURE_DIR) + "/" + name;
        return QV::DISK::access(path.c_str(), false, true) ? path : std::string();
    }
};

// Stands in for the undo side of the selection manager. Each change that is really made leaves the
// pair "open <name>", "close" in the log, so a test can compare the whole log to check both that a
// change was bracketed once and that a repeated selection added nothing.
class Recorded_transactions : public Selection_mgr::Transactions {
public:
    void open(const char* name) override { log.push_back(std::string("open ") + name); }
    void close() override { log.push_back("close"); }
    std::vector<std::string> log;
};

// A shown frame of 800 by 600 client pixels filled by the canvas of one graph view, over a
// project of its own.
class Canvas : public ::testing::Test {
protected:
    // The order matters: the canvas must be on screen before initialize() runs, and the project
    // gets its library before the view gets the project. An ASSERT that fails here returns from
    // SetUp at once and leaves the later members at their null defaults, which is why TearDown
    // checks frame before using it.
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = new wxFrame(nullptr, wxID_ANY, "canvas", wxPoint(20, 20), wxDefaultSize);
        frame->SetClientSize(800, 600);
        view.reset(new Graph_view(Graph_view::canvas_window_id, frame, &host));
        ASSERT_NE(view->get_graphics_window(), nullptr);
        canvas = view->get_graphics_window()->get_window();
        frame->Show();
        // Showing a window only takes effect as events are processed, so the test pumps them until
        // the canvas reports itself visible or the limit is reached, then a little longer to let
        // the first paint and size events through.
        T::pump_until([this] { return canvas->IsShownOnScreen(); }, 3000);
        T::pump_events(100);
        view->initialize();
        canvas->GetClientSize(&width, &height);
        // Every pixel position and pixel count in these tests is worked out for exactly 800 by
        // 600, for example 45 pixels a unit at zoom 0.075. A desktop that forces another client
        // size must stop the test here and not fail later in places that look unrelated.
        ASSERT_EQ(width, 800);
        ASSERT_EQ(height, 600);
        project.set_graph_lib(&library);
        view->set_project(&project);
        // The selection manager is a singleton and outlives the fixture, so the pointer given to
        // it here has to be taken back in TearDown before the transactions member is destroyed.
        Selection_mgr::instance().set_transactions(&transactions);
    }
    // Undoes SetUp from the inside out. The selection goes first, while the nodes it refers to
    // still exist in the library, then the transactions pointer, then the view, and last the frame
    // that is the parent of the view's window.
    void TearDown() override
    {
        Selection_mgr::instance().clear_selection();
        Selection_mgr::instance().set_transactions(nullptr);
        view.reset();
        if (frame)
            frame->Destroy();
        // Destroying a wxFrame is deferred: wx queues a top-level window and deletes it while
        // processing events. Pumping here makes that happen inside this test, so that no leftover
        // window reaches the next one.
        T::pump_events(20);
    }

    // Makes an instance of the class, hands it to the library, which owns it from then on, and
    // returns the plain pointer. Position is the node's centre: a node of the default size 2 by 2
    // added at (-3, 0) covers x from -4 to -2 and y from -1 to 1, which is what the sample points
    // in the tests rely on.
    Graph_node* add(QV::COMPILER::Graph_node_class* c, const std::string& name, float x, float y)
    {
        Graph_node* n = library.add_node(c->create_instance(name));
        set_position(QV::VSKIN::TESTING::Canvas_fixture::rows_only(n), Vec2(x, y));
        return n;
    }
    // A source node "tex_1" at (-3, 0) wired into input "a" of "mix_1" at (3, 0).
    void make_pair()
    {
        tex = add(f.make_class("Tex", {}, {"result"}), "tex_1", -3, 0);
        mix = add(f.make_class("Mix", {"a", "b"}, {"result"}), "mix_1", 3, 0);
        // Only input "a" is wired; "b" stays free for the tests that need an open input. An ASSERT
        // in a helper returns from the helper alone, so the calling test carries on after a
        // failure here.
        ASSERT_TRUE(mix->set_input_attachment("a", tex, "result", false));
    }

    // Window pixel (from the top left) of a graph point of the top level.
    std::array<int, 2> window_pixel(const Vec2& p) const
    {
        // The root viewport is asked for again on each call, so the result follows the current pan
        // and zoom. Screen space counts rows from the bottom and window pixels from the top, hence
        // the turn. At the default view the point (2, 1) is 400 + 90 = 490 across and 300 + 45 =
        // 345 up, which gives {490, 254}. Once a node is maximized the root viewport shows its
        // inside, and points are then taken in that node's units.
        Viewport root;
        Node_list list;
        view->setup_root_viewport(root, list);
        const Vec2 s = root.to_screen(p);
        return {int(s.x + 0.5f), height - 1 - int(s.y + 0.5f)};
    }
    // What a paint drew, read back from the canvas's own buffer rather than from the screen,
    // where windows of other programs may lie over it. The surface swaps by copying, so the
    // back buffer still holds the frame (rows turned to count from the top).
    wxImage shot()
    {
        view->draw();
        // Three bytes a pixel with no padding between rows, which is the layout the pack alignment
        // below asks OpenGL for and the one wxImage uses.
        std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
        glReadBuffer(GL_BACK);
        // The default alignment of 4 pads each row to a multiple of four bytes. A row of 800
        // pixels has 2400 bytes and needs no padding, but with 1 the buffer size above is right
        // for any width.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        wxImage image(width, height);
        const size_t row = size_t(width) * 3;
        // OpenGL delivers the bottom row first while wxImage starts at the top. Image row 0 is
        // therefore copied from buffer row 599, that is bytes 599 * 2400 up to 600 * 2400.
        for (int y = 0; y < height; ++y)
            std::copy(rgb.begin() + std::ptrdiff_t(size_t(height - 1 - y) * row),
                      rgb.begin() + std::ptrdiff_t(size_t(height - y) * row), image.GetData() + size_t(y) * row);
        return image;
    }
    // Reads the red channel alone. That is enough for neutral colours such as the background, the
    // grid and the node bodies; where a colour is meant, the tests read the channels one by one.
    static int grey(const wxImage& image, const std::array<int, 2>& p) { return image.GetRed(p[0], p[1]); }
    // Counts the pixels darker than the limit in the square of side 2r + 1 around p: 25 pixels for
    // r = 2, 9 for r = 1. The coordinates are not clamped, so p must lie at least r pixels inside
    // the image. Counting over a square lets a thin line or a glyph be found without knowing the
    // exact pixel it falls on.
    static int count_dark(const wxImage& image, const std::array<int, 2>& p, int r, int below)
    {
        int n = 0;
        for (int y = p[1] - r; y <= p[1] + r; ++y)
            for (int x = p[0] - r; x <= p[0] + r; ++x)
                n += image.GetRed(x, y) < below;
        return n;
    }

    // The view is built with the address of this host. Members are destroyed in reverse order, so
    // standing ahead of the view keeps the host alive longer than the view, also when TearDown did
    // not run to its end.
    Font_host host;
    QV::VSKIN::TESTING::Canvas_fixture f;   // classes outlive the library's nodes
    Graph_library library;
    Project project;
    wxFrame* frame = nullptr;
    std::unique_ptr<Graph_view> view;
    wxWindow* canvas = nullptr;
    int width = 0, height = 0;
    Recorded_transactions transactions;
    // Null until make_pair() or make_packaged_pair() fills them. In the packaged case mix points
    // at "g_1", which stands in the same place as "mix_1", so the same coordinates serve both.
    Graph_node* tex = nullptr;
    Graph_node* mix = nullptr;
};

TEST_F(Canvas, draws_node_bodies_title_bars_text_and_wires)
{
    make_pair();
    ASSERT_TRUE(view->get_graphics_window()->fonts_loaded());
    const wxImage image = shot();
    ASSERT_TRUE(image.IsOk());
    // At the default zoom 0.075 one unit is 45 pixels: full detail.
    // The background, between grid lines, and a grid line one unit apart.
    EXPECT_NEAR(grey(image, window_pixel(Vec2(0.5f, 3.5f))), 191, 2);
    // The point lies half way between two horizontal grid lines, so only the vertical line at x =
    // 1 can darken it. A line one pixel wide may land on either side after rounding, therefore the
    // darkest of three neighbouring pixels is compared.
    const std::array<int, 2> line = window_pixel(Vec2(1, 3.5f));
    EXPECT_NEAR(std::min({image.GetRed(line[0] - 1, line[1]), image.GetRed(line[0], line[1]),
                          image.GetRed(line[0] + 1, line[1])}),
                153, 2);
    // The closed body of tex_1 below its splitter (it has no inputs), its title bar's colour and
    // its title's black text.
    EXPECT_NEAR(grey(image, window_pixel(Vec2(-3, -0.5f))), 102, 2);
    // The title bar is the top strip of the node, whose upper edge is at y = 1. Its colour is not
    // neutral, so all three channels are checked: 255, 255 and 204 are 1, 1 and 0.8.
    const std::array<int, 2> bar = window_pixel(Vec2(-3 + 0.55f, 0.88f));
    EXPECT_EQ(image.GetRed(bar[0], bar[1]), 255);
    EXPECT_EQ(image.GetGreen(bar[0], bar[1]), 255);
    EXPECT_NEAR(image.GetBlue(bar[0], bar[1]), 204, 1);
    // The title starts near the upper left corner of the node; the box of 25 by 9 pixels begins a
    // tenth of a unit inside the left edge. Only a handful of dark pixels is asked for, because
    // how many there are depends on how the font texture is sampled.
    int ink = 0;
    const std::array<int, 2> title = window_pixel(Vec2(-3.9f, 1.0f));
    for (int y = title[1]; y < title[1] + 9; ++y)
        for (int x = title[0]; x < title[0] + 25; ++x)
            ink += image.GetRed(x, y) < 80;
    EXPECT_GT(ink, 5);
    // The wire from tex_1's output to mix_1's input "a": dark at its middle, where the
    // background alone would be light.
    QV::VSKIN::TESTING::Fixture_draw_state state(width, height, Vec2(0, 0), 0.075f);
    QV::VSKIN::Vesk_appearance* look = QV::VSKIN::Mod_vskin::get_appearance();
    ASSERT_NE(look, nullptr);
    // Attachment points come back relative to the centre of the node, so the nodes' own x
    // positions, 3 and -3, are added before the middle of the spline is taken. The state used for
    // the question has the same size, pan and zoom as the view, otherwise the connectors would be
    // worked out for another picture than the one read back.
    const Vec2 a = look->get_attachment_point(state, mix, UI::ELEM_INPUT, "a", nullptr);
    const Vec2 b = look->get_attachment_point(state, tex, UI::ELEM_OUTPUT, "result", nullptr);
    const Vec2 middle = Ogl_graphics_window::spline_point(Vec2(a.x + 3, a.y), Vec2(-1, 0), Vec2(b.x - 3, b.y),
                                                          Vec2(-1, 0), 0.5f);
    EXPECT_GT(count_dark(image, window_pixel(middle), 2, 80), 3);
    // The counter-check: the same square 1.5 units above the wire must hold no pixel under the
    // limit of 80. Background (191) and grid (153) are both far lighter, so the dark pixels found
    // at the middle can only be the wire.
    EXPECT_EQ(count_dark(image, window_pixel(Vec2(middle.x, middle.y + 1.5f)), 2, 80), 0);
}

// Each row of the table is one point and the full record expected for it. The rows cover a title,
// connectors at both sides, a row, an edge, a wire and the empty canvas.
TEST_F(Canvas, hit_tests_nodes_connectors_rows_and_wires)
{
    make_pair();
    QV::VSKIN::TESTING::Fixture_draw_state state(width, height, Vec2(0, 0), 0.075f);
    QV::VSKIN::Vesk_appearance* look = QV::VSKIN::Mod_vskin::get_appearance();
    const Vec2 a = look->get_attachment_point(state, mix, UI::ELEM_INPUT, "a", nullptr);
    const Vec2 b = look->get_attachment_point(state, tex, UI::ELEM_OUTPUT, "result", nullptr);
    const Vec2 middle = Ogl_graphics_window::spline_point(Vec2(a.x + 3, a.y), Vec2(-1, 0), Vec2(b.x - 3, b.y),
                                                          Vec2(-1, 0), 0.5f);
    // Outputs sit at the right edge and inputs at the left one, so x = -2.05 is just inside
    // tex_1's right edge at -2 and x = 2.05 just inside mix_1's left edge at 2. The two input rows
    // are 0.15 apart, at about -0.255 and -0.405, which makes the point at y = -0.4 row 1. The
    // index is -1 where no row was hit; a wire also has -1 and is told by its variable name,
    // reported for the node it ends at and not the one it starts from.
    const struct {
        Vec2 at;
        bool hit;
        Graph_node* node;
        UI::Element element;
        int index;
    } rows[] = {
        {Vec2(-3, 0.9f), true, tex, UI::ELEM_NODE, -1},
        {Vec2(-2.05f, 0.615f), true, tex, UI::ELEM_OUTPUT, 0},
        {Vec2(3, -0.4f), true, mix, UI::ELEM_INPUT_ROW, 1},
        {Vec2(2.05f, -0.255f), true, mix, UI::ELEM_INPUT, 0},
        {Vec2(4.0f, 0), true, mix, UI::ELEM_EDGE_RIGHT, -1},
        {middle, true, mix, UI::ELEM_INPUT_WIRE, -1},
        {Vec2(0, 3), false, nullptr, UI::ELEM_NONE, -1},
    };
    for (const auto& r : rows) {
        Hit_record hit;
        const std::array<int, 2> p = window_pixel(r.at);
        EXPECT_EQ(view->hit_test(p[0], p[1], hit), r.hit) << r.at.x << ", " << r.at.y;
        EXPECT_EQ(hit.node, r.node) << r.at.x << ", " << r.at.y;
        EXPECT_EQ(hit.element, r.element) << r.at.x << ", " << r.at.y;
        EXPECT_EQ(hit.parameter_index, r.index) << r.at.x << ", " << r.at.y;
        if (r.element == UI::ELEM_INPUT_WIRE) {
            EXPECT_EQ(hit.get_variable_name(), "a");
        }
        // A viewport comes with the record exactly when something was hit. It belongs to the
        // caller, who has to release it with free_viewport() after each test, and the call is made
        // after a miss as well.
        EXPECT_EQ(hit.viewport != nullptr, r.hit);
        hit.free_viewport();
    }
}

// Two limits on hitting wires: nodes win over a wire that runs beneath them, and a wire whose end
// has no row of its own is ignored.
TEST_F(Canvas, a_wire_under_a_node_hits_the_node_and_a_wire_without_a_row_cannot_be_hit)
{
    make_pair();
    // A node over the middle of the wire.
    Graph_node* cover = add(f.make_class("Cover", {}, {}), "cover_1", 0, 0);
    Hit_record hit;
    // The wire leaves tex_1 at a height of about 0.615 and arrives at mix_1 at about -0.255, so
    // half way it is near 0.18. The point (0, 0.2) is therefore on the wire as well as inside the
    // covering node.
    std::array<int, 2> p = window_pixel(Vec2(0, 0.2f));
    ASSERT_TRUE(view->hit_test(p[0], p[1], hit));
    EXPECT_EQ(hit.node, cover);
    hit.free_viewport();
    std::unique_ptr<Graph_node> gone = library.remove_node(cover);
    // Wired into a member ("b.x") the wire ends at no row of its own: it cannot be hit.
    mix->remove_attachment("a", true);
    // The wire to "a" was removed first, so the only wire left is the one into the member and a
    // hit could not come from the earlier one.
    ASSERT_TRUE(mix->set_input_attachment("b.x", tex, "result", false));
    QV::VSKIN::TESTING::Fixture_draw_state state(width, height, Vec2(0, 0), 0.075f);
    QV::VSKIN::Vesk_appearance* look = QV::VSKIN::Mod_vskin::get_appearance();
    const Vec2 a = look->get_attachment_point(state, mix, UI::ELEM_INPUT, "b.x", nullptr);
    const Vec2 b = look->get_attachment_point(state, tex, UI::ELEM_OUTPUT, "result", nullptr);
    const Vec2 middle = Ogl_graphics_window::spline_point(Vec2(a.x + 3, a.y), Vec2(-1, 0), Vec2(b.x - 3, b.y),
                                                          Vec2(-1, 0), 0.5f);
    // The wire runs there (faded almost away, as its end has no row of its own), but the
    // point hits nothing, where the whole input's wire was hit above.
    p = window_pixel(middle);
    // A fresh record, so that the element read afterwards is the one this miss set and not a
    // leftover of the hit on the covering node.
    Hit_record wire;
    EXPECT_FALSE(view->hit_test(p[0], p[1], wire));
    EXPECT_EQ(wire.element, UI::ELEM_NONE);
    wire.free_viewport();
}

// Runs the selection manager directly, without mouse events: one click, the same click again, a
// band over both nodes and a band over nothing. After each step it checks the selected flags on
// the nodes, the transaction log or the picture.
TEST_F(Canvas, selects_by_click_and_by_rubber_band_and_outlines_the_selection)
{
    make_pair();
    Hit_record hit;
    const std::array<int, 2> on_tex = window_pixel(Vec2(-3, 0.9f));
    ASSERT_TRUE(view->hit_test(on_tex[0], on_tex[1], hit));
    // The node is taken out of the record before free_viewport(). REPLACE drops whatever was
    // selected and selects this node, and the change is wrapped in one open and close pair.
    Selection_mgr::instance().select(view.get(), UI::from(hit.node), Selection_mgr::REPLACE);
    hit.free_viewport();
    EXPECT_TRUE(UI::from(tex)->selected_state);
    EXPECT_FALSE(UI::from(mix)->selected_state);
    EXPECT_EQ(transactions.log, (std::vector<std::string>{"open selection change", "close"}));
    // The white outline 10 pixels wide around the selected node only.
    wxImage image = shot();
    // tex_1's left edge is at x = -4 and a pixel is 1/45 unit, so the sample lies three pixels
    // outside the edge, within the outline. The next line looks at the same distance from mix_1's
    // left edge at x = 2, where no white may appear.
    EXPECT_EQ(grey(image, window_pixel(Vec2(-4.0f - 3.0f / 45, 0.3f))), 255);
    EXPECT_NE(grey(image, window_pixel(Vec2(2.0f - 3.0f / 45, 0.3f))), 255);
    // Selected nodes are drawn last, on top.
    EXPECT_EQ(view->get_node_list(nullptr).back(), tex);

    // The same selection again records nothing.
    Selection_mgr::instance().select(view.get(), UI::from(tex), Selection_mgr::REPLACE);
    // Still the two entries of the first selection: when REPLACE would leave the set as it is, no
    // transaction is opened, so no empty undo step can arise from clicking a selected node again.
    EXPECT_EQ(transactions.log.size(), 2u);

    // A rubber band from above left of tex_1 to below right of mix_1, shown while dragged.
    // Its corners lie between grid lines, which would darken the band's blend.
    const std::array<int, 2> from = window_pixel(Vec2(-5.5f, 2.5f)), to = window_pixel(Vec2(5.5f, -2.5f));
    Mouse_data& mouse = view->mouse_data();
    // Drawing reads the band from the mouse data alone, so setting the flag, the press point and
    // the current point is enough to show it; no event has to be sent.
    mouse.rubber_band = true;
    mouse.press_x = from[0];
    mouse.press_y = from[1];
    mouse.x = to[0];
    mouse.y = to[1];
    image = shot();
    // Looks along the band's upper edge, about 495 pixels long, in a strip three pixels high.
    // Since the edge is dashed only part of the strip has the dash colour, and more than 50
    // matching pixels are enough to prove it was drawn.
    int dashes = 0;
    for (int x = from[0] + 5; x < to[0] - 5; ++x)
        for (int y = from[1] - 1; y <= from[1] + 1; ++y)
            dashes += std::abs(image.GetRed(x, y) - 121) <= 3;
    EXPECT_GT(dashes, 50);
    mouse.rubber_band = false;
    // region_select() works in the graph units of a viewport, so the two window corners are turned
    // back with from_window() of a root viewport set up for the current view.
    Viewport root;
    Node_list list;
    view->setup_root_viewport(root, list);
    Selection_mgr::instance().region_select(view.get(), &root, root.from_window(from[0], from[1]),
                                            root.from_window(to[0], to[1]), Selection_mgr::REPLACE);
    EXPECT_TRUE(UI::from(tex)->selected_state);
    EXPECT_TRUE(UI::from(mix)->selected_state);
    EXPECT_EQ(Selection_mgr::instance().get_selection_set().size(), 2u);
    // A band over nothing clears it, one step named "selection change".
    transactions.log.clear();
    // A band of 5 by 5 pixels well above both nodes. With REPLACE an empty band means an empty
    // selection, and since two nodes were selected before, this is a real change and is logged.
    const std::array<int, 2> empty = window_pixel(Vec2(0, 4));
    Selection_mgr::instance().region_select(view.get(), &root, root.from_window(empty[0], empty[1]),
                                            root.from_window(empty[0] + 5, empty[1] + 5), Selection_mgr::REPLACE);
    EXPECT_FALSE(UI::from(tex)->selected_state);
    EXPECT_EQ(transactions.log, (std::vector<std::string>{"open selection change", "close"}));
}

// Takes a dragged output's wire into any input of another node.
class Any_input : public Wiring_rules {
public:
    // Accepts a pair when the target is a plain input connector and the two nodes differ. Outputs
    // and the dragged node's own connectors are refused, which is what the drawing test needs to
    // tell lit connectors from unlit ones.
    bool can_create_attachment(const Graph_node* from, Element, const std::string&, const Graph_node* to,
                               Element to_element, const QV::COMPILER::Graph_parameter*) override
    {
        return from != to && to_element == UI::ELEM_INPUT;
    }
};

// The drag is set up by writing the mouse data, as the mouse operation would during a real drag.
// Drawing then asks the wiring rules about the connectors it paints and draws the loose end of the
// wire at the mouse point.
TEST_F(Canvas, a_dragged_wire_follows_the_mouse_and_lights_the_connectors_that_take_it)
{
    make_pair();
    Any_input rules;
    view->set_wiring_rules(&rules);
    Mouse_data& mouse = view->mouse_data();
    mouse.wire_drag = true;
    mouse.drag_node = tex;
    mouse.drag_element = UI::ELEM_OUTPUT;
    mouse.drag_parameter = "result";
    const std::array<int, 2> end = window_pixel(Vec2(0.5f, 3.5f));
    mouse.x = end[0];
    mouse.y = end[1];
    const wxImage image = shot();
    // The wire reaches the mouse over the empty background.
    EXPECT_GT(count_dark(image, end, 2, 80), 2);
    // mix_1's free input box "b" is green, its output box is not.
    const std::array<int, 2> box = window_pixel(Vec2(2.05f, -0.405f));
    // Pure green with no red is the mark for an accepted target. The output box of the same node,
    // sampled next, keeps its normal light grey of about 229, because the rules accept inputs
    // only.
    EXPECT_EQ(image.GetGreen(box[0], box[1]), 255);
    EXPECT_EQ(image.GetRed(box[0], box[1]), 0);
    const std::array<int, 2> own = window_pixel(Vec2(3.95f, 0.615f));
    EXPECT_NEAR(image.GetRed(own[0], own[1]), 229, 2);
    mouse.wire_drag = false;
    // The rules object is a local of this test, so the view has to give it up before the test
    // ends.
    view->set_wiring_rules(nullptr);
    // Without a drag nothing is lit.
    const wxImage after = shot();
    EXPECT_NE(after.GetRed(box[0], box[1]), 0);
}

// zoom_extents() centres the bounding box of the nodes and leaves a tenth of the window free. Zoom
// counts in window heights: a box of height 2 gives 0.9 / 2 = 0.45, so the box takes 540 of 600
// pixels. Two nodes of width 1 at x = 0 and 9 span 10 units, so the width decides: 0.9 * (800 /
// 600) / 10 = 0.12, or 720 of 800 pixels. Pan is the box's centre negated, and with no nodes the
// default view is restored.
TEST_F(Canvas, frames_all_nodes_in_the_window)
{
    const struct {
        std::vector<std::array<float, 4>> nodes;   // x, y, width, height
        float pan_x, pan_y, zoom;
    } rows[] = {
        {{}, 0, 0, 0.075f},
        {{{0, 0, 1, 1}, {9, 0, 1, 1}}, -4.5f, 0, 0.9f * (800.0f / 600 / 10)},
        {{{2, 4, 1, 2}}, -2, -4, 0.9f * 0.5f},
        // Sizes of 0 (as a file may give): framed as one unit, never a division by zero.
        {{{5, 5, 0, 0}}, -5, -5, 0.9f},
        {{{1, 1, 0, 0}, {1, 3, 0, 0}}, -1, -2, 0.9f * 0.5f},
    };
    int row = 0;
    for (const auto& r : rows) {
        std::vector<std::unique_ptr<Graph_node>> removed;
        // Empties the library from the back before each row. The removed nodes are kept until the
        // end of the iteration, so nothing that still refers to one of them is left dangling while
        // the new nodes are added.
        while (!library.nodes().empty())
            removed.push_back(library.remove_node(library.nodes().back().get()));
        QV::COMPILER::Graph_node_class* c = f.make_class("N" + std::to_string(row), {}, {});
        int i = 0;
        for (const auto& n : r.nodes) {
            Graph_node* node = add(c, "n" + std::to_string(row) + "_" + std::to_string(i++), n[0], n[1]);
            // The sizes are written to the node after it was added, since add() leaves it at its
            // default size. Zeros go in as they are, to check that the framing copes with them.
            UI::from(node)->width = n[2];
            UI::from(node)->height = n[3];
        }
        view->zoom_extents(false, false);
        EXPECT_NEAR(project.get_view_x(), r.pan_x, 1e-5) << "row " << row;
        EXPECT_NEAR(project.get_view_y(), r.pan_y, 1e-5) << "row " << row;
        EXPECT_NEAR(project.get_view_scale(), r.zoom, 1e-5) << "row " << row;
        ++row;
    }
}

// When the selection lies inside an open packaged node, that node's own inner view is moved and
// the project's view is left alone. The inner node at (3, 1) gives a translation of (-3, -1), and
// its height of 2 in a square frame gives a scale of 0.9 * 0.5.
TEST_F(Canvas, frames_the_selection_inside_an_open_packaged_node_in_that_node)
{
    QV::COMPILER::Ambrel_node_class* group = f.make_graph_class("Group", {}, {});
    QV::COMPILER::Graph_node_class* leaf = f.make_class("Leaf", {}, {});
    Graph_node* inner = group->add_node(leaf->create_instance("leaf_1"));
    set_position(QV::VSKIN::TESTING::Canvas_fixture::rows_only(inner), Vec2(3, 1));
    Graph_node* outer = add(group, "group_1", 0, 0);
    UI* o = UI::from(outer);
    o->open_state = UI::OPEN;
    // An open size under one unit: the frame keeps its true shape.
    o->open_width = 0.5f;
    o->open_height = 0.5f;
    Selection_mgr::instance().select(view.get(), UI::from(inner), Selection_mgr::REPLACE);
    // A value that framing would not produce by itself, so the last check can tell an untouched
    // project view from one that was set again.
    project.set_view_scale(0.2f);
    view->zoom_extents(true, false);
    EXPECT_NEAR(view_translation_of(o).x, -3, 1e-5);
    EXPECT_NEAR(view_translation_of(o).y, -1, 1e-5);
    EXPECT_NEAR(o->view_scale, 0.9f * 0.5f, 1e-5);
    EXPECT_FLOAT_EQ(project.get_view_scale(), 0.2f);
}

TEST_F(Canvas, lays_a_chain_out_in_columns_to_the_left_of_its_root)
{
    QV::COMPILER::Graph_node_class* c = f.make_class("Step", {"in", "other"}, {"out"});
    Graph_node* na = add(c, "a", 10, 10);
    Graph_node* nb = add(c, "b", 20, 10);
    Graph_node* nc = add(c, "c", 30, 10);
    Graph_node* nd = add(c, "d", 40, 10);     // a second root fed by a as well
    ASSERT_TRUE(nb->set_input_attachment("in", na, "out", false));
    ASSERT_TRUE(nc->set_input_attachment("in", nb, "out", false));
    ASSERT_TRUE(nd->set_input_attachment("in", na, "out", false));
    // A column is as wide as its node plus a gap of 1, so the chain lands at x = 0, -3 and -6.
    // Rows are stacked by their top edges: a node 2 high whose top is at 0 has its centre at -1,
    // and the next root below it, after a gap of 1, has it at -4. The laid-out box runs from x =
    // -7 to 1, its centre is -3, and the view is therefore panned to 3.
    view->do_layout();
    // c is a root at x = 0, b one column (2 wide, 1 apart) to its left, a one more.
    EXPECT_FLOAT_EQ(UI::from(nc)->position[0], 0);
    EXPECT_FLOAT_EQ(UI::from(nc)->position[1], -1);
    EXPECT_FLOAT_EQ(UI::from(nb)->position[0], -3);
    EXPECT_FLOAT_EQ(UI::from(nb)->position[1], -1);
    EXPECT_FLOAT_EQ(UI::from(na)->position[0], -6);
    EXPECT_FLOAT_EQ(UI::from(na)->position[1], -1);
    // d comes below c and keeps a where c's layout put it.
    EXPECT_FLOAT_EQ(UI::from(nd)->position[0], 0);
    EXPECT_FLOAT_EQ(UI::from(nd)->position[1], -4);
    // And the view frames the result.
    EXPECT_NEAR(project.get_view_x(), 3, 1e-5);
}

// An inner node belongs to the packaged class, not to one instance, so the same node can be on
// screen in several places. The context string names the place: it is empty at the top level, and
// inside a node it is a dot followed by the name of each enclosing node.
TEST_F(Canvas, steps_into_packaged_nodes_and_names_their_places)
{
    QV::COMPILER::Ambrel_node_class* group = f.make_graph_class("Group", {}, {"out"});
    QV::COMPILER::Graph_node_class* leaf = f.make_class("Leaf", {}, {"out"});
    Graph_node* inner = group->add_node(leaf->create_instance("leaf_1"));
    Graph_node* m = add(group, "m", 0, 0);
    Graph_node* other = add(group, "a", 5, 0);
    EXPECT_EQ(view->get_view_root(), nullptr);
    EXPECT_FALSE(view->is_view_root(m));
    EXPECT_EQ(view->construct_context_string(nullptr, m), "");

    // Inside the open node a, its inner node's place is ".a".
    UI::from(other)->open_state = UI::OPEN;
    Viewport root;
    Node_list list;
    ASSERT_TRUE(view->setup_root_viewport(root, list));
    // The child viewport keeps a pointer to its parent, so root has to stay alive and in place for
    // as long as in_a is used.
    Viewport in_a = view->make_child_viewport(&root, other);
    EXPECT_EQ(view->construct_context_string(&in_a, inner), ".a");
    UI::from(other)->open_state = UI::CLOSED;

    UI::from(m)->open_state = UI::MAXIMIZED;
    view->maximize_node(m, &root);
    // Maximizing pushes one entry on the view stack. From here on the root viewport stands for the
    // inside of m, and the node list it fills holds the children of m and not the nodes of the
    // library.
    ASSERT_EQ(view->get_view_stack().size(), 1u);
    EXPECT_EQ(view->get_view_root(), m);
    EXPECT_TRUE(view->is_view_root(m));
    ASSERT_TRUE(view->setup_root_viewport(root, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], inner);
    EXPECT_EQ(root.node, m);
    // m itself belongs to the level above its inside, which is the top level, so its place is
    // empty although it is asked about in the viewport of its own inside. Its child lies in m and
    // gets ".m".
    EXPECT_EQ(view->construct_context_string(&root, m), "");
    EXPECT_EQ(view->construct_context_string(&root, inner), ".m");
    // In a window 600 pixels high maximized space has 101 pixels a unit.
    EXPECT_NEAR(view->get_maximized_scale(), 101.0f / 600, 1e-6);
    // Drawing the maximized node and its inside, then the title of the root falls through to
    // the inner nodes and the root's own output connector is hit.
    wxImage image = shot();
    EXPECT_TRUE(image.IsOk());
    // Select all works on the level that is shown: the nodes inside the view root are selected,
    // the maximized root is not.
    view->on_select_all();
    EXPECT_TRUE(UI::from(inner)->selected_state);
    EXPECT_FALSE(UI::from(m)->selected_state);

    // Removed and loaded again, the stack entry no longer resolves and is dropped.
    std::unique_ptr<Graph_node> gone = library.remove_node(m);
    // The stack stores names, which are looked up on each question. With m gone the lookup yields
    // no root at once, but the entry stays on the stack until update_maximized_nodes() clears it
    // away.
    EXPECT_EQ(view->get_view_root(), nullptr);
    view->update_maximized_nodes();
    EXPECT_TRUE(view->get_view_stack().empty());
    // With an empty stack there is nothing to step out of; the call must leave the stack empty and
    // not take an entry that does not exist.
    view->unmaximize_node(nullptr);
    EXPECT_TRUE(view->get_view_stack().empty());
    Selection_mgr::instance().clear_selection();
}

TEST_F(Canvas, the_grid_fades_in_between_zoom_0_01_and_0_05)
{
    // Background 0.75 (191), grid 0.6 (153); lines lie on whole units.
    const struct {
        float zoom;
        int line;
    } rows[] = {{0.005f, 191}, {0.01f, 191}, {0.03f, 172}, {0.05f, 153}, {0.2f, 153}};
    // Between the two zoom limits the line colour is blended in evenly. At 0.03, half way from
    // 0.01 to 0.05, it is the mean of 191 and 153, which is 172. Up to 0.01 a line cannot be told
    // from the background, and from 0.05 on it has its full colour however far the zoom goes.
    for (const auto& r : rows) {
        project.set_view_scale(r.zoom);
        const wxImage image = shot();
        const std::array<int, 2> p = window_pixel(Vec2(2, 0.5f));
        int darkest = 255;
        // The line may fall on either neighbour of the rounded column, so the darkest of three
        // counts. The row was chosen at y = 0.5, between two horizontal lines.
        for (int x = p[0] - 1; x <= p[0] + 1; ++x)
            darkest = std::min(darkest, int(image.GetRed(x, p[1])));
        EXPECT_NEAR(darkest, r.line, 2) << "zoom " << r.zoom;
    }
}

// An open packaged node "outer" (10 x 10, its inside at zoom 0.1) holds an open packaged node
// "inner" (4 x 4 of outer's units) at its centre.
TEST_F(Canvas, nested_open_levels_alternate_their_background_and_hit_their_empty_insides)
{
    QV::COMPILER::Ambrel_node_class* inner_class = f.make_graph_class("Inner", {}, {});
    QV::COMPILER::Ambrel_node_class* outer_class = f.make_graph_class("Outer", {}, {});
    Graph_node* inner = outer_class->add_node(inner_class->create_instance("inner"));
    Graph_node* outer = add(outer_class, "outer", 0, 0);
    UI* o = UI::from(outer);
    o->open_state = UI::OPEN;
    // With an open height of 10 and an inner zoom of 0.1 the two scales cancel, so coordinates
    // inside outer equal those of the top level. outer covers -5 to 5 and inner covers -2 to 2,
    // which puts (3.5, 0.5) in outer only, (1, 0.2) in inner and (7.5, 0.5) outside both.
    o->open_width = o->open_height = 10;
    UI* i = UI::from(inner);
    i->open_state = UI::OPEN;
    i->open_width = i->open_height = 4;
    // One unit inside outer is one unit outside (10 x 0.1); inside inner, 0.4.
    const wxImage image = shot();
    EXPECT_NEAR(grey(image, window_pixel(Vec2(3.5f, 0.5f))), 172, 2);   // inside outer: 10 % darker
    EXPECT_NEAR(grey(image, window_pixel(Vec2(1.0f, 0.2f))), 191, 2);   // inside inner: as the top
    EXPECT_NEAR(grey(image, window_pixel(Vec2(7.5f, 0.5f))), 191, 2);   // outside both

    const struct {
        Vec2 at;
        Graph_node* viewport_node;
    } rows[] = {{Vec2(3.5f, 0.5f), outer}, {Vec2(1.0f, 0.2f), inner}};
    for (const auto& r : rows) {
        Hit_record hit;
        const std::array<int, 2> p = window_pixel(r.at);
        ASSERT_TRUE(view->hit_test(p[0], p[1], hit)) << r.at.x;
        // An empty spot inside an open node counts as a hit on its body. No node is named in the
        // record; which node's inside it was is told by the viewport, and that is what a later
        // command needs to create or select something on the right level.
        EXPECT_EQ(hit.element, UI::ELEM_NODE_BODY);
        EXPECT_EQ(hit.node, nullptr);
        ASSERT_NE(hit.viewport, nullptr);
        EXPECT_EQ(hit.viewport->node, r.viewport_node);
        hit.free_viewport();
    }
    // The inner node's place is named by both enclosing nodes, innermost first.
    Viewport root;
    Node_list list;
    view->setup_root_viewport(root, list);
    Viewport in_outer = view->make_child_viewport(&root, outer);
    Viewport in_inner = view->make_child_viewport(&in_outer, inner);
    EXPECT_EQ(view->construct_context_string(&in_inner, nullptr), ".inner.outer");
    EXPECT_EQ(view->construct_context_string(&in_outer, inner), ".outer");
}

TEST_F(Canvas, with_a_view_root_its_title_falls_through_and_its_connectors_are_hit)
{
    QV::COMPILER::Ambrel_node_class* group = f.make_graph_class("Group", {}, {"out"});
    Graph_node* leaf = group->add_node(f.make_class("Leaf", {}, {"out"})->create_instance("leaf_1"));
    Graph_node* m = add(group, "m", 0, 0);
    UI::from(m)->open_state = UI::MAXIMIZED;
    // Passing no viewport maximizes a node of the top level. The root's inside then fills the
    // window, while its title bar and connectors are laid over it in a space with a scale of its
    // own.
    view->maximize_node(m, nullptr);
    // The root's inside at zoom 0.1 fills the window: 60 pixels a unit; the leaf lies under
    // the root's title bar, the top 20 pixels.
    set_position(QV::VSKIN::TESTING::Canvas_fixture::rows_only(leaf), Vec2(0, 4.6f));
    Hit_record hit;
    // Row 8 of the window is within the title bar's 20 pixels and also on the leaf, which stands
    // at y = 4.6 and reaches past the window's top at y = 5. The title has to let the hit through,
    // otherwise nodes beneath it could not be reached.
    ASSERT_TRUE(view->hit_test(400, 8, hit));
    EXPECT_EQ(hit.node, leaf);
    hit.free_viewport();
    // Maximized space: 101 pixels a unit around the window's centre; the root's output "out"
    // ends in the right column, 0.185 below the title bar.
    const float hw = 800.0f / 101 / 2, hh = 600.0f / 101 / 2;
    // Half the window is about 3.96 by 2.97 units of maximized space. The connector lies 0.05
    // inside the right edge, at 400 + 400 - 5.05, so column 794. Vertically it is 0.2 + 0.185 =
    // 0.385 units, or about 39 pixels, below the window's top, so row 37.
    const int x = int(400 + 101 * (hw - 0.05f)), y = int(299 - 101 * (hh - 0.2f - 0.185f));
    Hit_record out;
    ASSERT_TRUE(view->hit_test(x, y, out));
    EXPECT_EQ(out.node, m);
    EXPECT_EQ(out.element, UI::ELEM_OUTPUT);
    ASSERT_NE(out.viewport, nullptr);
    // The hit on the root's own connector comes with a viewport in maximized scale, not the one of
    // the root's inside, so that later positions are turned back with the right zoom.
    EXPECT_NEAR(out.viewport->zoom, 101.0f / 600, 1e-6);
    out.free_viewport();
    EXPECT_TRUE(shot().IsOk());
}

// Both instances show the one leaf their class owns. The test checks that the place tells the two
// showings apart, while lists of nodes name the leaf once.
TEST_F(Canvas, two_open_instances_give_one_inner_node_two_places)
{
    QV::COMPILER::Ambrel_node_class* group = f.make_graph_class("Group", {}, {});
    Graph_node* leaf = group->add_node(f.make_class("Leaf", {}, {})->create_instance("leaf_1"));
    Graph_node* a = add(group, "a", -6, 0);
    Graph_node* b = add(group, "b", 6, 0);
    Graph_node* lone = add(f.make_class("Lone", {}, {}), "lone", 0, 6);
    UI::from(a)->open_state = UI::OPEN;
    UI::from(b)->open_state = UI::OPEN;
    Viewport root;
    Node_list list;
    view->setup_root_viewport(root, list);
    Viewport in_a = view->make_child_viewport(&root, a), in_b = view->make_child_viewport(&root, b);
    EXPECT_EQ(view->construct_context_string(&in_a, leaf), ".a");
    EXPECT_EQ(view->construct_context_string(&in_b, leaf), ".b");
    EXPECT_EQ(view->construct_context_string(&root, lone), "");
    // The level first, then the inside once, however many open instances show it.
    Node_list expanded;
    // The list handed in names a twice and holds two instances of the same class. The result has a
    // once, and leaf once at the end, although both a and b lead to it.
    Graph_view::expand_node_list(Node_list{a, b, lone, a}, &expanded);
    EXPECT_EQ(expanded, (Node_list{a, b, lone, leaf}));

    // Select all at the top level selects the top-level nodes only.
    view->on_select_all();
    EXPECT_TRUE(UI::from(a)->selected_state);
    EXPECT_TRUE(UI::from(lone)->selected_state);
    EXPECT_FALSE(UI::from(leaf)->selected_state);
    // The question is put to the class, since that is where the inner nodes are kept; which of its
    // instances was used to select them makes no difference.
    EXPECT_FALSE(Graph_view::has_selected_children(group));
    Selection_mgr::instance().select(view.get(), UI::from(leaf), Selection_mgr::ADD);
    EXPECT_TRUE(Graph_view::has_selected_children(group));
    // A bare record with just the viewport filled in. The selected-node list takes its level from
    // that viewport and then includes the selected nodes inside packaged ones, while the top-level
    // list stops at the three nodes a, b and lone.
    Mouse_data mouse;
    mouse.viewport = &root;
    EXPECT_EQ(view->get_selected_node_list(mouse), (Node_list{a, b, lone, leaf}));
    EXPECT_EQ(view->get_top_level_selected_node_list(mouse).size(), 3u);
}

TEST_F(Canvas, stacked_entries_whose_nodes_went_are_all_dropped)
{
    QV::COMPILER::Ambrel_node_class* outer_class = f.make_graph_class("Outer", {}, {});
    QV::COMPILER::Ambrel_node_class* inner_class = f.make_graph_class("Inner", {}, {});
    Graph_node* inner = outer_class->add_node(inner_class->create_instance("inner"));
    Graph_node* outer = add(outer_class, "outer", 0, 0);
    // Maximizes two levels one after the other. The second call needs the viewport of the first
    // one's inside, so that the entry pushed can name the whole way to the node.
    view->maximize_node(outer, nullptr);
    Viewport root;
    Node_list list;
    view->setup_root_viewport(root, list);
    view->maximize_node(inner, &root);
    ASSERT_EQ(view->get_view_stack().size(), 2u);
    // Each entry is a full path, innermost name first. It can therefore be resolved again by
    // itself after the library has been replaced.
    EXPECT_EQ(view->get_view_stack().back(), (std::vector<std::string>{"inner", "outer"}));
    EXPECT_EQ(view->get_view_root(), inner);
    // Reloaded: both are there again and get their maximized state back.
    view->update_maximized_nodes();
    // The open state of both nodes is set back from the stack, the lower entry included, so that
    // stepping out of inner finds outer still maximized.
    EXPECT_EQ(UI::from(inner)->open_state, UI::MAXIMIZED);
    EXPECT_EQ(UI::from(outer)->open_state, UI::MAXIMIZED);
    // Only outer leaves the library; inner still exists in its class. But the paths of both
    // entries lead through "outer", so neither resolves any longer and both must go.
    std::unique_ptr<Graph_node> gone = library.remove_node(outer);
    view->update_maximized_nodes();
    EXPECT_TRUE(view->get_view_stack().empty());
}

TEST_F(Canvas, to_internal_converts_into_the_inside_of_a_node)
{
    Graph_node* n = add(f.make_class("Box", {}, {}), "box_1", 0, 0);
    UI* ui = UI::from(n);
    // Height 2 times inner zoom 0.5 makes one inside unit equal to one outside unit. The node
    // stands at the origin, so for the point (0, 0) only the inner translation is left, and it is
    // subtracted: (-1, -1).
    ui->height = 2;
    ui->view_scale = 0.5f;
    set_view_translation(ui, Vec2(1, 1));
    const Vec2 p = view->to_internal(n, Vec2(0, 0));
    EXPECT_FLOAT_EQ(p.x, -1);
    EXPECT_FLOAT_EQ(p.y, -1);
}

// wx checks at the window's destruction that no pushed handler is left on it.
int g_asserts = 0;
// Must be a plain function, as wxSetAssertHandler takes a function pointer; the count is therefore
// kept in a global. While it is installed a failed wx assertion is counted and does not open a
// dialog.
void count_assert(const wxString&, int, const wxString&, const wxString&, const wxString&) { ++g_asserts; }

// Counts the undo checkpoints by name, without keeping any project.
class Named_checkpoints : public QV::VUNDO::Undo_strategy {
public:
    // The undo manager asks for one memento per checkpoint. Here it consists of the name alone, so
    // the tests can compare the names of the steps without saving and loading a project.
    std::unique_ptr<QV::VUNDO::Memento> create_memento(const char* name) override
    {
        return std::unique_ptr<QV::VUNDO::Memento>(new QV::VUNDO::Memento_string(name));
    }
    void set_checkpoint(QV::VUNDO::Memento*) override {}
    // Reports success without restoring anything. A test on this fixture can therefore look at
    // which steps were recorded, but not at what undoing them would do to the graph.
    bool set_state(const QV::VUNDO::Memento*) override { return true; }
};

// The canvas driven by mouse events as the toolkit would send them, with an undo history that
// records the names of its steps.
class Canvas_mouse : public Canvas {
protected:
    // The base sets up the canvas first. Then undo is switched on, the naming strategy takes the
    // place of the current one, which is remembered, and begin() records the starting state as
    // entry 0 of the queue.
    void SetUp() override
    {
        Canvas::SetUp();
        undo->set_enabled(true);
        previous = undo->set_strategy(&strategy);
        undo->begin();
    }
    // The undo manager is a singleton too, and the strategy is a member of this fixture. The
    // previous strategy has to be back before the members are destroyed, and the enabled and dirty
    // states are reset so that the next test starts as this one did.
    void TearDown() override
    {
        undo->set_strategy(previous);
        undo->set_enabled(false);
        undo->set_clean();
        Canvas::TearDown();
    }
    // Turns a graph point into the event the toolkit would deliver and hands it to the view.
    // Because the point is converted on each call, a test that pans or zooms in between still aims
    // at the same spot of the graph.
    void send(Mouse_event::Kind kind, const Vec2& at, int button = 0, bool shift = false, bool control = false)
    {
        const std::array<int, 2> p = window_pixel(at);
        Mouse_event e;
        e.kind = kind;
        e.button = button;
        // The view holds a viewport in its mouse data from a press until the release. A motion
        // sent in that time is part of a drag, any other motion is plain hovering.
        e.dragging = kind == Mouse_event::MOTION && view->mouse_data().viewport;
        e.x = p[0];
        e.y = p[1];
        e.shift = shift;
        e.control = control;
        view->handle_mouse(e);
    }
    // A left drag from a to b in four steps.
    void drag(const Vec2& a, const Vec2& b, bool shift = false, bool control = false)
    {
        send(Mouse_event::PRESS, a, 0, shift, control);
        // Motions at a quarter, half, three quarters and the whole way. The last one is already at
        // the target, so the release adds no further movement.
        for (int i = 1; i <= 4; ++i)
            send(Mouse_event::MOTION, Vec2(a.x + (b.x - a.x) * float(i) / 4, a.y + (b.y - a.y) * float(i) / 4), 0,
                 shift, control);
        send(Mouse_event::RELEASE, b, 0, shift, control);
    }
    // A click is a drag of no length: press, four motions on the spot and a release. It thereby
    // also checks that motions without movement do not turn a click into a drag.
    void click(const Vec2& at, bool shift = false, bool control = false) { drag(at, at, shift, control); }
    // Entry 0 is the state begin() recorded and not a step, so reading starts at 1 and the result
    // is empty as long as nothing was done.
    std::vector<std::string> steps() const
    {
        std::vector<std::string> names;
        for (int i = 1; i < undo->get_queue_length(); ++i)
            names.push_back(undo->get_checkpoint_name(i));
        return names;
    }
    // Lists the selected nodes in library order, joined by blanks, whatever order they were
    // selected in. That is why "tex_1 mix_1" is expected also when mix_1 was selected first. Nodes
    // inside packaged classes are not looked at.
    std::string selected() const
    {
        std::string names;
        for (const auto& n : library.nodes())
            if (UI::from(n.get())->selected_state)
                names += (names.empty() ? "" : " ") + n->get_name();
        return names;
    }

    QV::VUNDO::Undo_mgr* undo = QV::VUNDO::Undo_mgr::instance();
    Named_checkpoints strategy;
    QV::VUNDO::Undo_strategy* previous = nullptr;
};

TEST_F(Canvas_mouse, clicks_and_bands_select_nodes)
{
    make_pair();
    // The rows build on each other: each starts with the selection the one before left, so they
    // cannot be reordered or run singly. The narrow band from x = 1.5 to 2.5 only crosses mix_1's
    // left edge at 2, which shows that touching a node is enough and enclosing it is not needed.
    const struct {
        const char* what;
        Vec2 from, to;
        bool shift, control;
        const char* selected;
    } steps_[] = {
        {"a click on a title selects the node", Vec2(-3, 0.9f), Vec2(-3, 0.9f), false, false, "tex_1"},
        {"a click on another replaces it", Vec2(3, 0.9f), Vec2(3, 0.9f), false, false, "mix_1"},
        {"shift adds", Vec2(-3, 0.9f), Vec2(-3, 0.9f), true, false, "tex_1 mix_1"},
        {"control toggles", Vec2(3, 0.9f), Vec2(3, 0.9f), false, true, "tex_1"},
        {"a click on the empty canvas clears", Vec2(0, 3.5f), Vec2(0, 3.5f), false, false, ""},
        {"a band over both selects both", Vec2(-5, 2), Vec2(5, -2), false, false, "tex_1 mix_1"},
        {"a band touching one replaces", Vec2(1.5f, 2), Vec2(2.5f, -2), false, false, "mix_1"},
        {"a shift band adds", Vec2(-4.5f, 2), Vec2(-3.5f, -2), true, false, "tex_1 mix_1"},
    };
    for (const auto& s : steps_) {
        drag(s.from, s.to, s.shift, s.control);
        EXPECT_EQ(selected(), s.selected) << s.what;
        EXPECT_FALSE(view->mouse_data().rubber_band) << s.what;
    }
    // Selecting records no project step of its own here (the transactions are the test's).
    EXPECT_EQ(steps(), std::vector<std::string>());
}

TEST_F(Canvas_mouse, dragging_a_title_moves_every_selected_node_as_one_undo_step)
{
    make_pair();
    click(Vec2(-3, 0.9f));
    // Shift adds mix_1 to the selection. The drag that follows presses on a title already
    // selected, and that press must keep the whole selection or only one node would move.
    click(Vec2(3, 0.9f), true);
    undo->set_clean();
    drag(Vec2(3, 0.9f), Vec2(4, 2.9f));
    // A pixel is 1 / 45 unit: the pointer's way, within a pixel.
    EXPECT_NEAR(UI::from(mix)->position[0], 4, 0.03f);
    // The pointer goes by (1, 2), so mix_1 ends at (4, 2) and tex_1 at (-2, 2). The tolerance of
    // 0.03 is a little more than one pixel, 1/45 or about 0.022, as both ends of the drag are
    // rounded to pixels.
    EXPECT_NEAR(UI::from(mix)->position[1], 2, 0.03f);
    EXPECT_NEAR(UI::from(tex)->position[0], -2, 0.03f);
    EXPECT_NEAR(UI::from(tex)->position[1], 2, 0.03f);
    EXPECT_EQ(steps(), std::vector<std::string>({"move nodes"}));
    EXPECT_TRUE(undo->is_dirty());
    // A click without a drag moves nothing and records nothing.
    click(Vec2(-2, 2.9f));
    EXPECT_EQ(steps(), std::vector<std::string>({"move nodes"}));
    // Shift or control on a title never start a move.
    drag(Vec2(-2, 2.9f), Vec2(-2, 0.9f), true);
    // tex_1's height after a shifted drag of two units downwards: had a move been started it would
    // stand at 0 and not still at 2.
    EXPECT_NEAR(UI::from(tex)->position[1], 2, 0.03f);
}

TEST_F(Canvas_mouse, a_drag_ends_where_the_button_goes_up_also_when_no_motion_came_there)
{
    // A busy program is not handed every motion of a quick drag: here the last one it sees is
    // half way, or none comes at all, before the release at the drag's end.
    make_pair();
    // A title, an output row away from its connector, and the free input's connector. The row
    // point matters: a press there is still undecided between wiring and scrolling, so the release
    // has to settle it when no motion came.
    const Vec2 mix_title(3, 0.9f), tex_out_row(-3.5f, 0.615f), mix_b(2.05f, -0.405f);
    const struct {
        const char* what;
        bool half_way;
    } cases[] = {{"the last motion half way", true}, {"no motion at all", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A click on the empty canvas clears the selection, so each case starts alike and the
        // press on the title selects mix_1 alone.
        click(Vec2(0, 3.5f));
        const float x = UI::from(mix)->position[0], y = UI::from(mix)->position[1];
        send(Mouse_event::PRESS, mix_title);
        // The motion covers (0.5, 1), half of the drag's (1, 2). In the other case none is sent at
        // all, and the whole distance has to be applied by the release.
        if (c.half_way)
            send(Mouse_event::MOTION, Vec2(mix_title.x + 0.5f, mix_title.y + 1));
        send(Mouse_event::RELEASE, Vec2(mix_title.x + 1, mix_title.y + 2));
        EXPECT_NEAR(UI::from(mix)->position[0], x + 1, 0.03f);
        EXPECT_NEAR(UI::from(mix)->position[1], y + 2, 0.03f);
        // Brings mix_1 back to where it was, as the next case and the loop after it press at the
        // same fixed points.
        drag(Vec2(mix_title.x + 1, mix_title.y + 2), mix_title);
    }
    // A press on an output's row that is let go over an input wires the two.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Dragging the input onto the empty canvas takes off the wire the case before left there.
        // The assertion below makes sure the input is free, since otherwise an old wire could pass
        // for a new one.
        drag(mix_b, Vec2(0, 3.5f));
        ASSERT_TRUE(mix->inputs().find("b")->attachments().empty());
        send(Mouse_event::PRESS, tex_out_row);
        if (c.half_way)
            send(Mouse_event::MOTION, Vec2((tex_out_row.x + mix_b.x) / 2, (tex_out_row.y + mix_b.y) / 2));
        send(Mouse_event::RELEASE, mix_b);
        const QV::COMPILER::Graph_parameter* b = mix->inputs().find("b");
        ASSERT_FALSE(b->attachments().empty());
        EXPECT_EQ(b->attachments()[0].node, tex);
        EXPECT_FALSE(view->mouse_data().wire_drag);
    }
}

// Drives the drags through the view's own wiring rules and checks after each one what feeds both
// inputs, which checkpoints were added and that no drag is left in progress.
TEST_F(Canvas_mouse, wires_are_dragged_from_connectors_under_the_wiring_rules)
{
    make_pair();
    const Vec2 tex_out(-2.05f, 0.615f), mix_out(3.95f, 0.615f), mix_a(2.05f, -0.255f), mix_b(2.05f, -0.405f);
    // A running sequence: "b" is free at first, and each case starts from the wires the one before
    // left. Refused and pointless drags expect no steps. Moving a wire from "a" to "b" takes two,
    // one for lifting it and one for connecting it, and the latter is recorded even though tex_1
    // fed "b" already.
    const struct {
        const char* what;
        Vec2 from, to;
        const char* a_source;   // what feeds mix_1's inputs afterwards ("" none)
        const char* b_source;
        std::vector<std::string> steps;
    } cases[] = {
        {"output to a free input wires it", tex_out, mix_b, "tex_1", "tex_1", {"replace_input_attachment (2)"}},
        {"a node's own output into its input is refused", mix_out, mix_b, "tex_1", "tex_1", {}},
        {"a wired input dropped on nothing loses its wire", mix_b, Vec2(0, 3.5f), "tex_1", "",
         {"remove_input_attachment (2)"}},
        {"input to output is wired as well", mix_b, tex_out, "tex_1", "tex_1", {"replace_input_attachment (2)"}},
        {"output onto the empty canvas does nothing", tex_out, Vec2(0, 3.5f), "tex_1", "tex_1", {}},
        {"output onto an output is refused", tex_out, mix_out, "tex_1", "tex_1", {}},
        {"a lifted wire dropped on another input moves there", mix_a, mix_b, "", "tex_1",
         {"remove_input_attachment (2)", "replace_input_attachment (2)"}},
    };
    for (const auto& c : cases) {
        // Checkpoints are appended, so the queue's length before the drag marks where its own
        // steps begin.
        const int before = undo->get_queue_length();
        drag(c.from, c.to);
        // Gives the name of the node feeding an input, or an empty string when the input has no
        // attachment or one without a node, so that the table can say "" for a free input.
        const auto source = [this](const char* input) {
            const QV::COMPILER::Graph_parameter* p = mix->inputs().find(input);
            return p->attachments().empty() || !p->attachments()[0].node ? std::string()
                                                                        : p->attachments()[0].node->get_name();
        };
        EXPECT_EQ(source("a"), c.a_source) << c.what;
        EXPECT_EQ(source("b"), c.b_source) << c.what;
        std::vector<std::string> added;
        for (int i = before; i < undo->get_queue_length(); ++i)
            added.push_back(undo->get_checkpoint_name(i));
        EXPECT_EQ(added, c.steps) << c.what;
        EXPECT_FALSE(view->mouse_data().wire_drag) << c.what;
    }
}

TEST_F(Canvas_mouse, the_first_click_after_a_node_made_from_the_toolbox_counts)
{
    // A double-click in the toolbox tree or a drop makes the node at a window point.
    make_pair();
    const std::array<int, 2> at = window_pixel(Vec2(0, -3));
    // The point is in window pixels, as a drop delivers it. No press came before, so the viewport
    // taken for the placement has to be released again; otherwise the next press would be treated
    // as part of a running drag and the first click would be lost.
    view->create_node_at(f.make_class("Made", {}, {"result"}), at[0], at[1]);
    EXPECT_FALSE(view->mouse_data().viewport) << "a drag is left in progress";
    click(Vec2(-3, 0.9f));
    EXPECT_EQ(selected(), "tex_1");
    click(Vec2(3, 0.9f));
    EXPECT_EQ(selected(), "mix_1");
}

// The selection manager keeps pointers to nodes, while each node carries its own selected flag.
// When the project changes to another library, the set has to be built anew from the flags of the
// new nodes, and the old nodes must not be touched any more.
TEST_F(Canvas_mouse, a_library_put_in_place_brings_the_selection_of_its_own_nodes)
{
    make_pair();
    click(Vec2(-3, 0.9f));
    ASSERT_EQ(selected(), "tex_1");
    // As after an undo step: another library, whose saved state selects its node.
    Graph_library restored;
    Graph_node* leaf = restored.add_node(f.make_class("Leaf", {}, {"out"})->create_instance("leaf_1"));
    set_position(QV::VSKIN::TESTING::Canvas_fixture::rows_only(leaf), Vec2(0, 0));
    // Set straight on the node, past the selection manager, as loading a saved graph would. The
    // draw after the change of library is what makes the manager take it over.
    UI::from(leaf)->selected_state = true;
    project.set_graph_lib(&restored);
    view->draw();
    EXPECT_EQ(Selection_mgr::instance().get_selection_set(), Selection_mgr::Selection({UI::from(leaf)}));
    // The old library's state is neither read nor changed by the next selection.
    UI::from(tex)->selected_state = true;
    // Clearing the selection must reach leaf and leave tex_1 alone. The flag set on tex_1 just
    // before would be lost if the manager still knew the old library's nodes.
    click(Vec2(0, 3.5f));
    EXPECT_FALSE(UI::from(leaf)->selected_state);
    EXPECT_TRUE(UI::from(tex)->selected_state);
    UI::from(tex)->selected_state = false;
    // The other library is a local of this test, so the project gets its own back before the end
    // of the test, and the second draw lets the view follow the change.
    project.set_graph_lib(&library);
    view->draw();
}

class Status_lines : public Status_message_callback {
public:
    // Keeps each message in the order it came, so a test can count them or look at the last one.
    void message(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// The motions are sent with no press before them, so they count as hovering. For each point the
// cursor and the number of status messages are checked.
TEST_F(Canvas_mouse, hovering_shows_what_a_press_would_do)
{
    make_pair();
    Status_lines status;
    view->set_status_message_callback(&status);
    // mix_1 covers x from 2 to 4 and y from -1 to 1. The point at 4.02 is about one pixel outside
    // the right edge and still takes hold of it. The corners come in pairs: upper right and lower
    // left are dragged along the same diagonal and share a cursor, the lower right one has the
    // other.
    const struct {
        Vec2 at;
        QV::VESKGUI::Vesk_cursor cursor;
        bool status;
    } rows[] = {
        {Vec2(0, 3.5f), QV::VESKGUI::cursor_arrow, false},
        {Vec2(-3, 0.9f), QV::VESKGUI::cursor_move, true},            // a title moves the node
        {Vec2(-2.05f, 0.615f), QV::VESKGUI::cursor_hand, true},      // an output connector
        {Vec2(3, -0.255f), QV::VESKGUI::cursor_size_ns, true},       // an input row
        {Vec2(3.75f, 0.9f), QV::VESKGUI::cursor_hand, false},        // the open button
        {Vec2(4.02f, 0), QV::VESKGUI::cursor_size_we, false},        // the right edge
        {Vec2(3.995f, 0.995f), QV::VESKGUI::cursor_size_nesw, false},
        {Vec2(2.005f, -0.995f), QV::VESKGUI::cursor_size_nesw, false},
        {Vec2(3.995f, -0.995f), QV::VESKGUI::cursor_size_nwse, false},
    };
    for (const auto& r : rows) {
        // Cleared for each point, so the count is that of this one motion: exactly one message
        // where a text is due, none otherwise.
        status.lines.clear();
        send(Mouse_event::MOTION, r.at);
        EXPECT_EQ(view->get_cursor()->get_current(), r.cursor) << r.at.x << ", " << r.at.y;
        EXPECT_EQ(status.lines.size(), r.status ? 1u : 0u) << r.at.x << ", " << r.at.y;
    }
    view->set_status_message_callback(nullptr);
}

TEST_F(Canvas_mouse, a_refused_wire_says_why_in_the_status_line)
{
    make_pair();
    Status_lines status;
    view->set_status_message_callback(&status);
    QV::VSKIN::TESTING::Fixture_draw_state state(width, height, Vec2(0, 0), 0.075f);
    QV::VSKIN::Vesk_appearance* look = QV::VSKIN::Mod_vskin::get_appearance();
    // mix_1's output dragged onto its own input "b": the wire would feed mix_1 with itself.
    const Vec2 out = look->get_attachment_point(state, mix, UI::ELEM_OUTPUT, "result", nullptr);
    const Vec2 in = look->get_attachment_point(state, mix, UI::ELEM_INPUT, "b", nullptr);
    // The points are the node's own (it stands at (3, 0)); the connectors lie just inside its
    // edges.
    drag(Vec2(3 + out.x - 0.05f, out.y), Vec2(3 + in.x + 0.05f, in.y));
    EXPECT_TRUE(mix->inputs().find("b")->attachments().empty());
    // The message is sent while the drag goes on or at its end, and others may come before it, so
    // only the last line is compared.
    ASSERT_FALSE(status.lines.empty());
    EXPECT_EQ(status.lines.back(), "No wire: the wire would close a cycle, or bring a light loop into a light.");
    view->set_status_message_callback(nullptr);
}

// The toolbox tree of the popup: a folder "Surface" with shader "Noise", which the library
// knows, and "Gone", which it does not.
class Toolbox_tree : public QV::VEXPLORE::ITree_view {
public:
    // The popup only reads the tree. Adding is refused and no unlocked folders are offered, so
    // nothing in this test can write to a toolbox.
    bool add_node_to_container(const QV::COMPILER::Graph_node_class*, const std::string&) override { return false; }
    bool get_unlocked_directories_list(std::vector<QV::VEXPLORE::Node_info>&) override { return false; }
    // The tree is a flat list in which each entry names its parent by path; the folder therefore
    // has to come with the same path the shaders give as parent_path. "Gone" precedes "Noise",
    // which shows that dropping an unknown shader does not leave a gap in the ids of those that
    // follow.
    bool get_treeview_structure(std::vector<QV::VEXPLORE::Node_info>& out) override
    {
        out.clear();
        QV::VEXPLORE::Node_info folder;
        folder.path = "/Surface";
        folder.name = "Surface";
        out.push_back(folder);
        for (const char* name : {"Gone", "Noise"}) {
            QV::VEXPLORE::Node_info shader;
            shader.path = std::string("/Surface/") + name;
            shader.name = name;
            shader.parent_path = "/Surface";
            shader.is_shader = true;
            out.push_back(shader);
        }
        return true;
    }
};

class Shader_library : public QV::COMPILER::Graph_library_manager {
public:
    // Only the name "Noise" is known, and even that gives null until a test sets the class. A null
    // answer means the library has no such class, and the popup leaves the entry out.
    QV::COMPILER::Graph_node_class* find_node_class(const std::string& name) const override
    {
        return name == "Noise" ? noise : nullptr;
    }
    bool has_intrinsics() const override { return true; }
    QV::COMPILER::Graph_node_class* noise = nullptr;
};

TEST_F(Canvas_mouse, the_popup_creates_nodes_of_toolbox_shaders_where_it_opened)
{
    Shader_library shaders;
    // A packaged class, which copies into the project without a source file.
    shaders.noise = f.make_graph_class("Noise", {"a"}, {"result"});
    Toolbox_tree tree;
    view->set_library_manager(&shaders);
    view->set_treeview(&tree);
    wxMenu menu;
    // The popup places a new node at the press point held in the mouse data, so that point is
    // written before the menu is built and the command is run.
    view->mouse_data().press_x = window_pixel(Vec2(2.4f, -1.6f))[0];
    view->mouse_data().press_y = window_pixel(Vec2(2.4f, -1.6f))[1];
    view->build_create_node_popup(menu);
    // The create items, a separator, the folder and the one shader the library knows.
    EXPECT_EQ(view->popup_class_names(), std::vector<std::string>({"Surface", "Noise"}));
    ASSERT_EQ(menu.GetMenuItemCount(), 4u);
    EXPECT_EQ(menu.FindItemByPosition(0)->GetItemLabelText(), "Create new Ambrel");
    EXPECT_EQ(menu.FindItemByPosition(0)->GetHelp(), "Create new Ambrel");
    wxMenuItem* folder = menu.FindItemByPosition(3);
    EXPECT_EQ(folder->GetItemLabelText(), "Surface");
    ASSERT_TRUE(folder->GetSubMenu());
    EXPECT_EQ(folder->GetSubMenu()->FindItem(Graph_view::create_node_id + 1)->GetItemLabelText(), "Noise");

    // A command id is create_node_id plus the position in popup_class_names(). Position 0 is the
    // folder "Surface" and 1 is "Noise".
    view->run_popup_command(Graph_view::create_node_id + 1);
    Graph_node* made = project.find_node("Noise_1");
    ASSERT_TRUE(made);
    // The project gets a class of its own, made from the library's, so later edits to the node's
    // class cannot change the library.
    EXPECT_NE(made->get_class(), shaders.noise);
    // The press was at (2.4, -1.6) and the node stands at (2, -1): both coordinates end on whole
    // units nearer to zero. Taking the nearest whole unit would have given -2 for the second.
    EXPECT_FLOAT_EQ(UI::from(made)->position[0], 2);
    EXPECT_FLOAT_EQ(UI::from(made)->position[1], -1);
    EXPECT_TRUE(UI::from(made)->selected_state);
    EXPECT_FALSE(steps().empty());
    // A folder's item and ids out of the list make nothing.
    view->run_popup_command(Graph_view::create_node_id);
    view->run_popup_command(Graph_view::create_node_id + 2);
    EXPECT_FALSE(project.find_node("Noise_2"));
    // Tree and library manager are locals of this test, so the view must let go of both before
    // they are destroyed.
    view->set_treeview(nullptr);
    view->set_library_manager(nullptr);
}

// Answers the canvas's questions from a script and records them.
class Scripted_prompts : public Name_prompt, public Parameter_edit_host {
public:
    // Questions for a node's name and free text questions share one list of answers, so a test
    // scripts both in the order they are asked.
    bool ask(const std::string& prompt, std::string& entry) override { return ask_text(prompt, entry); }
    // Records the prompt together with the text offered as default, then takes the first answer
    // from the list. An empty list stands for the user cancelling: false is returned and the entry
    // stays as it was.
    bool ask_text(const std::string& prompt, std::string& entry) override
    {
        asked.push_back(prompt + " [" + entry + "]");
        if (answers.empty())
            return false;
        entry = answers.front();
        answers.erase(answers.begin());
        return true;
    }
    void show_message(const std::string& text) override { messages.push_back(text); }
    bool ask_parameter_names(const std::string& internal_name, const std::string& display_name, bool is_new,
                             std::string& new_internal_name, std::string& new_display_name) override
    {
        asked.push_back("names [" + internal_name + "] [" + display_name + "]" + (is_new ? " new" : ""));
        // The question needs two answers, the internal name and the display name. With fewer left
        // it counts as cancelled, and nothing is taken from the list.
        if (answers.size() < 2)
            return false;
        new_internal_name = answers[0];
        new_display_name = answers[1];
        answers.erase(answers.begin(), answers.begin() + 2);
        return true;
    }
    bool ask_value(const std::string& prompt, const QV::COMPILER::Graph_type& type,
                   QV::COMPILER::Graph_value& value) override
    {
        asked.push_back("value " + type.name + " " + prompt);
        // Always confirms with the value the test put into entered. The type's name is recorded
        // with the prompt, so a test can see that the right input was asked about.
        value = entered;
        return true;
    }
    bool pick_colour(const std::string& title, unsigned char[3]) override
    {
        // The colour picker is always cancelled; what counts is whether it was asked for at all.
        asked.push_back("picker " + title);
        return false;
    }
    std::vector<std::string> answers, asked, messages;
    QV::COMPILER::Graph_value entered;
};

class Scripted_packaging : public Packaging_host {
public:
    bool ask_ambrel_name(std::string& name, std::string* bsdf) override
    {
        // A place for a BSDF name is only passed when a material is being made, so whether the
        // pointer is null tells the two questions apart. An empty answer cancels.
        asked_material.push_back(bsdf != nullptr);
        name = answer;
        return !answer.empty();
    }
    void show_message(const std::string&, const std::string& text) override { messages.push_back(text); }
    std::string answer;
    std::vector<bool> asked_material;
    std::vector<std::string> messages;
};

// Shows no menu: records what each popup offered and chooses the item given.
class Scripted_presenter : public Popup_presenter {
public:
    // Describes the popup as text and returns the id the test wants. Nothing checks that the id
    // was on offer, and 0 stands for a menu closed without a choice. In the text each item has a
    // line of its own, "-" is a separator, brackets mark a disabled item and children are indented
    // by two blanks.
    int choose(const Popup_items& items, int, int) override
    {
        shown.push_back(describe(items));
        return answer;
    }
    int answer = 0;
    std::vector<std::string> shown;
};

// The toolbox side with a tool view, holding the classes handed to it.
class Scripted_toolbox : public Toolbox_host {
public:
    // Gives out plain pointers; the classes stay owned by the stored list and live as long as this
    // object.
    std::vector<QV::COMPILER::Graph_node_class*> toolbox_classes() override
    {
        std::vector<QV::COMPILER::Graph_node_class*> out;
        for (auto& c : stored)
            out.push_back(c.get());
        return out;
    }
    QV::COMPILER::Graph_node_class* find_toolbox_class(const std::string& name) override
    {
        for (auto& c : stored)
            if (c->get_name() == name)
                return c.get();
        return nullptr;
    }
    bool has_tool_view() const override { return true; }
    // Takes the class over and returns a plain pointer to it. The list holds unique pointers, so
    // adding more classes may move the list's storage but not the classes themselves.
    QV::COMPILER::Graph_node_class* add_to_toolbox(std::unique_ptr<QV::COMPILER::Graph_node_class> c) override
    {
        stored.push_back(std::move(c));
        return stored.back().get();
    }
    std::vector<std::unique_ptr<QV::COMPILER::Graph_node_class>> stored;
};

class Folder_tree : public QV::VEXPLORE::ITree_view {
public:
    // Nothing is stored; the class name and the folder chosen are noted as one string for the test
    // to compare.
    bool add_node_to_container(const QV::COMPILER::Graph_node_class* c, const std::string& path) override
    {
        added.push_back(c->get_name() + " -> " + path);
        return true;
    }
    bool get_unlocked_directories_list(std::vector<QV::VEXPLORE::Node_info>& out) override
    {
        out.clear();
        // Two trees that differ in where the lock is: A is unlocked with a locked child, L is
        // locked with an unlocked child. The popup must show L as the way to C without offering to
        // add to it, and show B without making it usable.
        const struct {
            const char *path, *name, *parent;
            bool locked;
        } folders[] = {{"/A", "A", "", false}, {"/A/B", "B", "/A", true}, {"/L", "L", "", true},
                       {"/L/C", "C", "/L", false}};
        for (const auto& f : folders) {
            QV::VEXPLORE::Node_info info;
            info.path = f.path;
            info.name = f.name;
            info.parent_path = f.parent;
            info.locked = f.locked;
            out.push_back(info);
        }
        return true;
    }
    bool get_treeview_structure(std::vector<QV::VEXPLORE::Node_info>& out) override
    {
        out.clear();
        return true;
    }
    std::vector<std::string> added;
};

// The canvas with scripted popups and questions: a right click shows no menu but hands what
// it offers to the presenter, which picks the item of the test.
class Canvas_popups : public Canvas_mouse {
protected:
    void SetUp() override
    {
        Canvas_mouse::SetUp();
        Canvas_popup_hosts hosts;
        // One scripted object answers both the name questions and the parameter questions, so
        // their records form a single list in the order the canvas asked.
        hosts.names = &prompts;
        hosts.parameters = &prompts;
        hosts.packaging = &packaging;
        hosts.presenter = &presenter;
        view->set_popup_hosts(hosts);
    }
    void TearDown() override
    {
        // An empty set of hosts clears all the pointers to this fixture's members. It is done
        // before the base TearDown, so nothing that runs while the view is taken down can call a
        // scripted object.
        view->set_popup_hosts(Canvas_popup_hosts());
        view->set_library_manager(nullptr);
        view->set_treeview(nullptr);
        Canvas_mouse::TearDown();
    }
    // A right click at a graph point; what the popup offered, empty when none was shown.
    std::string right_click(const Vec2& at, int choose = 0)
    {
        // The choice is set before the press, because the popup appears and is answered inside the
        // release. Clearing the record first makes an empty result mean that this click showed no
        // popup.
        presenter.answer = choose;
        presenter.shown.clear();
        send(Mouse_event::PRESS, at, 2);
        send(Mouse_event::RELEASE, at, 2);
        return presenter.shown.empty() ? std::string() : presenter.shown.back();
    }
    // "g_1" of packaged class "G" in place of "mix_1", wired from "tex_1".
    void make_packaged_pair()
    {
        // Places and sizes match those of make_pair(). Neither input of "g_1" is given an
        // attachment here. The packaged class is kept in graph, as many tests check that an edit
        // reaches the class and its instance alike.
        tex = add(f.make_class("Tex", {}, {"result"}), "tex_1", -3, 0);
        graph = f.make_graph_class("G", {"a", "b"}, {"result"});
        mix = add(graph, "g_1", 3, 0);
    }
    // Builds the text expected for a "new parameter" submenu from the same list of type names the
    // menu uses. The order of the names is therefore not proved by the popup tests but by the test
    // of the list itself.
    static std::string typed(const std::string& side)
    {
        std::string out = side + "\n";
        for (const std::string& t : Graph_view::parameter_type_names())
            out += "  " + t + "\n";
        return out;
    }

    Scripted_prompts prompts;
    Scripted_packaging packaging;
    Scripted_presenter presenter;
    QV::COMPILER::Ambrel_node_class* graph = nullptr;
};

// The order is part of the contract: a menu id is the first id of its range plus the position in
// this list. The command ID_NEW_INPUT_FIRST + 1, for example, makes a "Color".
TEST(Canvas_popup_data, the_new_parameter_types_are_the_languages_28_names_in_menu_order)
{
    EXPECT_EQ(Graph_view::parameter_type_names(),
              std::vector<std::string>({"float",       "Color",       "Spectrum", "bool",     "int",      "float2",
                                        "float3",      "float4",      "int2",     "int3",     "int4",     "bool2",
                                        "bool3",       "bool4",       "float2x2", "float2x3", "float3x2", "float3x3",
                                        "float3x4",    "float4x3",    "float4x4", "float4x2", "float2x4", "texture1D",
                                        "texture2D",   "texture3D",   "textureCUBE", "String"}));
}

// Runs through the elements without a window, as the mapping depends on the element alone. Several
// kinds share a popup, and what has none of its own, such as edges, the splitter and wires, gets
// the create popup like the empty canvas.
TEST(Canvas_popup_data, each_element_opens_its_popup)
{
    typedef Graph_view G;
    const struct {
        Element element;
        G::Popup_kind popup;
    } cases[] = {
        {UI::ELEM_NODE, G::NODE_POPUP},           {UI::ELEM_INPUT, G::INPUT_POPUP},
        {UI::ELEM_INTERFACE_INPUT, G::INPUT_POPUP}, {UI::ELEM_INPUT_ROW, G::INPUT_POPUP},
        {UI::ELEM_OUTPUT, G::OUTPUT_POPUP},       {UI::ELEM_INTERFACE_OUTPUT, G::OUTPUT_POPUP},
        {UI::ELEM_OUTPUT_ROW, G::OUTPUT_POPUP},   {UI::ELEM_INPUT_PREVIEW, G::PREVIEW_POPUP},
        {UI::ELEM_OUTPUT_PREVIEW, G::PREVIEW_POPUP}, {UI::ELEM_DEBUG_PREVIEW, G::PREVIEW_POPUP},
        {UI::ELEM_MATERIAL_PREVIEW, G::PREVIEW_POPUP}, {UI::ELEM_DEBUG_ROW, G::DEBUG_FILTER},
        {UI::ELEM_CODE_LINE, G::CODE_POPUP},      {UI::ELEM_CODE, G::CODE_POPUP},
        {UI::ELEM_NONE, G::CREATE_POPUP},         {UI::ELEM_NODE_BODY, G::CREATE_POPUP},
        {UI::ELEM_EDGE_TOP, G::CREATE_POPUP},     {UI::ELEM_SPLITTER, G::CREATE_POPUP},
        {UI::ELEM_INPUT_WIRE, G::CREATE_POPUP},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Graph_view::popup_for(c.element), c.popup) << c.element;
}

TEST_F(Canvas_popups, the_node_popup_of_each_kind_of_node)
{
    make_packaged_pair();
    // The flag makes the packaged class a material. The fixture's class list takes ownership, so
    // the class lives longer than the node made from it.
    auto* material = new QV::COMPILER::Ambrel_node_class("Mat_Class", true);
    f.classes.emplace_back(material);
    add(material, "mat_1", -3, -3);
    const std::string state = "Add state parameter\n  position\n  normal\n";
    // Only the packaged nodes can rename or clone their class and take new parameters, since a
    // code node's parameters come from its source. The material's title is at y = -2.1 because the
    // node stands at y = -3.
    const struct {
        const char* what;
        Vec2 title;
        std::string popup;
    } cases[] = {
        {"a code node", Vec2(-3, 0.9f), "Rename 'tex_1'\n-\n" + state},
        {"a packaged node", Vec2(3, 0.9f),
         "Rename 'g_1'\nRename node class 'G'\nClone node class 'G'\n-\n" + state + typed("New input parameter") +
             typed("New output parameter")},
        {"a material takes no state input", Vec2(-3, -2.1f),
         "Rename 'mat_1'\nRename node class 'Mat_Class'\nClone node class 'Mat_Class'\n-\n" +
             typed("New input parameter") + typed("New output parameter")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(right_click(c.title), c.popup) << c.what;
    // A node that has both state inputs still offers the submenu, empty.
    for (const char* name : {"position", "normal"})
        tex->add_parameter(true, QV::COMPILER::Graph_parameter(
                                     QV::COMPILER::Graph_type_table::builtins().find("float3"), name));
    // Parameters that exist already are left out of the submenu, but the heading stays even when
    // nothing remains below it.
    EXPECT_EQ(right_click(Vec2(-3, 0.9f)), "Rename 'tex_1'\n-\nAdd state parameter\n");
}

TEST_F(Canvas_popups, the_toolbox_entries_follow_the_library_and_the_tool_view)
{
    make_packaged_pair();
    // No class is set in this manager, so "G" is unknown to the library. That alone would allow
    // adding it, and the entries are disabled only for want of a tool view.
    Shader_library shaders;
    view->set_library_manager(&shaders);
    const Vec2 title(3, 0.9f);
    const std::string head = "Rename 'g_1'\nRename node class 'G'\nClone node class 'G'\n-\n";
    const std::string tail = "-\nAdd state parameter\n  position\n  normal\n" + typed("New input parameter") +
                             typed("New output parameter");
    EXPECT_EQ(right_click(title), head + "[Add 'G' to toolbox]\n[Sync toolbox from class 'G']\n" + tail)
        << "without a tool view both are disabled";
    Scripted_toolbox toolbox;
    // The hosts are read, extended by the toolbox and set again, so the presenter and the scripted
    // questions of the fixture stay in place.
    Canvas_popup_hosts hosts = view->popup_hosts();
    hosts.toolbox = &toolbox;
    view->set_popup_hosts(hosts);
    // The popup is described before the choice is carried out, so the text still shows the state
    // before the class was added, although the click itself adds it.
    EXPECT_EQ(right_click(title, Graph_view::ID_ADD_TO_TOOLBOX),
              head + "Add 'G' to toolbox\n[Sync toolbox from class 'G']\n" + tail);
    ASSERT_EQ(toolbox.stored.size(), 1u);
    EXPECT_EQ(toolbox.stored[0]->get_name(), "G");
    EXPECT_NE(toolbox.stored[0].get(), graph) << "the toolbox holds a copy";

    // In the library and equivalent: nothing to sync; differing: sync.
    struct Named_library : public Shader_library {
        // Answers for the name "G", unlike its base. The class returned decides the case: null
        // means not in the library, an equivalent one leaves nothing to do, a differing one can be
        // synchronised.
        QV::COMPILER::Graph_node_class* find_node_class(const std::string& name) const override
        {
            return name == "G" ? noise : nullptr;
        }
    } named;
    named.noise = toolbox.stored[0].get();
    view->set_library_manager(&named);
    EXPECT_EQ(right_click(title), head + "[Add 'G' to toolbox]\n[Sync toolbox from class 'G']\n" + tail);
    named.noise = f.make_graph_class("G", {"other"}, {"result"});
    EXPECT_EQ(right_click(title), head + "[Add 'G' to toolbox]\nSync toolbox from class 'G'\n" + tail);

    // With unlocked folders the toolbox item becomes a folder submenu.
    Folder_tree tree;
    view->set_treeview(&tree);
    named.noise = nullptr;
    EXPECT_EQ(right_click(title), head +
                                      "Add to \n  A\n    <Add here>\n    [B]\n  L\n    C\n      <Add here>\n"
                                      "[Sync toolbox from class 'G']\n" +
                                      tail);
    // Positions in this list are the folder ids less ID_FOLDER_FIRST. An unlocked folder takes
    // two, its own item and its "<Add here>"; a locked one takes one. Position 5 is therefore the
    // "<Add here>" of /L/C, which the click below chooses.
    EXPECT_EQ(view->popup_folder_paths(), std::vector<std::string>({"/A", "/A", "/A/B", "/L", "/L/C", "/L/C"}));
    right_click(title, Graph_view::ID_FOLDER_FIRST + 5);
    EXPECT_EQ(tree.added, std::vector<std::string>({"G -> /L/C"}));
}

// Many unlocked folders, each with its "<Add here>".
class Many_folders : public Folder_tree {
public:
    // 80 unlocked folders would need 160 ids, more than the range has, so the popup has to stop in
    // time.
    bool get_unlocked_directories_list(std::vector<QV::VEXPLORE::Node_info>& out) override
    {
        out.clear();
        for (int i = 0; i < 80; ++i) {
            QV::VEXPLORE::Node_info info;
            info.path = "/F" + std::to_string(i);
            info.name = "F" + std::to_string(i);
            out.push_back(info);
        }
        return true;
    }
};

// Ids tell run_popup_command() what to do, so an id past the folder range would start another
// command. With two ids a folder, F0 to F49 take 100, and the 101st and last goes to the item of
// F50, whose "<Add here>" no longer fits.
TEST_F(Canvas_popups, folder_ids_never_reach_into_the_shaders_range)
{
    make_packaged_pair();
    Shader_library shaders;
    Many_folders tree;
    view->set_library_manager(&shaders);
    view->set_treeview(&tree);
    presenter.answer = 0;
    send(Mouse_event::PRESS, Vec2(3, 0.9f), 2);
    send(Mouse_event::RELEASE, Vec2(3, 0.9f), 2);
    // 101 ids: 50 folders with their "<Add here>" and the item of a 51st.
    ASSERT_EQ(view->popup_folder_paths().size(), 101u);
    EXPECT_EQ(view->popup_folder_paths().back(), "/F50");
    int highest = 0;
    // Writes the hit by hand and builds the popup again, to have the items themselves and not just
    // their description.
    view->mouse_data().node = mix;
    view->mouse_data().element = UI::ELEM_NODE;
    const Popup_items all = view->build_popup();
    // Walks the tree of items with a list of pending levels. The pointers lead into all, which is
    // not changed during the walk and so stays where it is.
    std::vector<const Popup_items*> work{&all};
    while (!work.empty()) {
        const Popup_items* items = work.back();
        work.pop_back();
        for (const Popup_item& i : *items) {
            if (i.id >= Graph_view::ID_FOLDER_FIRST && i.id < Graph_view::create_node_id)
                highest = std::max(highest, i.id);
            // No item may fall between the end of the folder range and the start of the next range
            // in use; an id there would belong to no command, or to a wrong one.
            EXPECT_FALSE(i.id > Graph_view::ID_FOLDER_LAST && i.id < Graph_view::ID_NEW_INPUT_FIRST) << i.label;
            work.push_back(&i.children);
        }
    }
    EXPECT_EQ(highest, int(Graph_view::ID_FOLDER_LAST));
}

// The hit row decides about the middle part of the popup. An output connector offers attaching by
// name, a packaged node's input can be removed or renamed since its class can be edited, and a
// code node's row has neither. Selection and expansion entries and the state parameters are always
// there on these nodes.
TEST_F(Canvas_popups, the_parameter_popup_offers_what_the_row_allows)
{
    make_packaged_pair();
    const std::string select = "Select all parameters\nDeselect all parameters\nInvert parameter selection\n-\n"
                               "Expand all parameters\nCollapse all parameters\n";
    const std::string state = "-\nAdd state parameter\n  position\n  normal\n";
    const Vec2 tex_out(-2.05f, 0.615f), g_a(3, -0.255f), g_in_a(2.05f, -0.255f);
    EXPECT_EQ(right_click(Vec2(-3, 0.615f)), select + state) << "a code node's own output row";
    EXPECT_EQ(right_click(tex_out), select + "-\nAttach by name ...\n" + state) << "an output connector";
    EXPECT_EQ(right_click(g_a), select + "-\nRemove 'a'\nRename 'a'\n" + state) << "a packaged node's input row";
    EXPECT_EQ(right_click(g_in_a), select + "-\nRemove 'a'\nRename 'a'\n" + state) << "its connector";
    // With the row selected, removal applies to the whole selection and the grouping entries
    // appear, while renaming still means the one row that was hit.
    UI::from(mix)->set_parameter_selected("a", true);
    EXPECT_EQ(right_click(g_a), select +
                                    "-\nGroup selected parameters...\nUngroup selected parameters\n-\n"
                                    "Remove selected parameters\nRename 'a'\n" +
                                    state)
        << "a selected row of a packaged node";
}

TEST_F(Canvas_popups, labels_formatted_with_a_name_double_as_help_texts)
{
    make_packaged_pair();
    // Looks at one level only and leaves separators out; children of submenus are checked
    // separately.
    const auto help_of = [](const Popup_items& items) {
        std::string out;
        for (const Popup_item& i : items)
            if (!i.is_separator)
                out += i.label + " | " + i.help + "\n";
        return out;
    };
    UI::from(mix)->set_parameter_selected("a", true);
    // Does the hit test and fills the mouse data as a press would, but starts no mouse operation,
    // so the popup can be built for the point without a click.
    view->collect_mouse_data(window_pixel(Vec2(3, -0.255f))[0], window_pixel(Vec2(3, -0.255f))[1]);
    EXPECT_EQ(help_of(view->build_popup()),
              "Select all parameters | \nDeselect all parameters | \nInvert parameter selection | \n"
              "Expand all parameters | \nCollapse all parameters | \n"
              "Group selected parameters... | Place selected parameters into a named group\n"
              "Ungroup selected parameters | Remove selected parameters from their group\n"
              "Remove selected parameters | \nRename 'a' | Rename 'a'\nAdd state parameter | \n");
    view->collect_mouse_data(window_pixel(Vec2(3, 0.9f))[0], window_pixel(Vec2(3, 0.9f))[1]);
    const Popup_items node = view->build_popup();
    ASSERT_GE(node.size(), 3u);
    EXPECT_EQ(help_of(Popup_items(node.begin(), node.begin() + 3)),
              "Rename 'g_1' | Rename 'g_1'\nRename node class 'G' | Rename node class 'G'\n"
              "Clone node class 'G' | Clone node class 'G'\n");
    // The entry is found by its label, not by position, as the entries before it vary with the
    // kind of node. Both state inputs are missing on "g_1", so both are offered.
    for (const Popup_item& i : node)
        if (i.label == "Add state parameter") {
            ASSERT_EQ(i.children.size(), 2u);
            EXPECT_EQ(i.children[0].help, "position");
        }
}

TEST_F(Canvas_popups, the_canvas_and_code_popups)
{
    make_packaged_pair();
    EXPECT_EQ(right_click(Vec2(0, 3.5f)), "Create new Ambrel\nCreate new Material\n");
    // Selects tex_1. The entry for making an Ambrel out of the selection exists only while
    // something is selected, as the two popups before and after this click show.
    click(Vec2(-3, 0.9f));
    EXPECT_EQ(right_click(Vec2(0, 3.5f)), "Create new Ambrel\nCreate new Ambrel from selection\nCreate new Material\n");
    // The code view lies inside an open code node; its popup names the source file.
    view->mouse_data().node = tex;
    // The element is written directly and the popup built from it, so the node need not be opened
    // and its code view need not be found on screen.
    view->mouse_data().element = UI::ELEM_CODE;
    EXPECT_EQ(describe(view->build_popup()),
              "Edit 'shaders.kvd'\nReload 'shaders.kvd'\n-\nDebug options...\nDebug variable filters...\n");
    view->mouse_data().node = mix;
    EXPECT_EQ(describe(view->build_popup()), "") << "a packaged node has no code";
    view->mouse_data().element = UI::ELEM_OUTPUT_PREVIEW;
    // Without a finder that yields a file the custom object is listed but disabled.
    EXPECT_EQ(describe(view->build_popup()), "Plane\nCube\nSphere\nTorus\nTerrain\n[Custom]\n");
}

TEST_F(Canvas_popups, the_custom_preview_object_is_offered_and_kept_only_while_its_file_is_found)
{
    make_packaged_pair();
    std::string found;
    // The finder refers to the local string, so changing found later changes the answer without
    // setting the finder again. For the same reason it is taken off the view at the end of the
    // test.
    view->set_custom_object_finder([&found] { return found; });
    Preview_variable_data* preview = UI::from(tex)->get_preview_data("", "result", tex->outputs()[0].get_itype().get());
    view->mouse_data().node = tex;
    view->mouse_data().element = UI::ELEM_OUTPUT_PREVIEW;
    view->mouse_data().preview_data = preview;
    EXPECT_EQ(describe(view->build_popup()), "Plane\nCube\nSphere\nTorus\nTerrain\n[Custom]\n");
    // The command is run although the menu shows the item as disabled. It must not leave the
    // preview with an object that cannot be loaded, so it falls back to the sphere.
    view->run_popup_command(6278);
    EXPECT_EQ(preview->preview_object, 2) << "without the file the sphere is shown";
    found = "/objects/teapot.obj";
    EXPECT_EQ(describe(view->build_popup()), "Plane\nCube\nSphere\nTorus\nTerrain\nCustom\n");
    // The ids do not follow the order of the object numbers: 6275 sets object 2 and 6276 sets
    // object 1. Each pair is spelled out so that a change to either numbering is noticed.
    const struct {
        int id, object;
    } cases[] = {{6278, 5}, {6274, 0}, {6275, 2}, {6276, 1}, {6277, 3}, {6279, 4}};
    for (const auto& c : cases) {
        view->run_popup_command(c.id);
        EXPECT_EQ(preview->preview_object, c.object) << c.id;
    }
    view->set_custom_object_finder(nullptr);
}

TEST_F(Canvas_popups, enumeration_ids_set_the_hit_input_to_that_entry)
{
    QV::COMPILER::Korvid_source_info info;
    QV::VSDK::Type_enum* mode = QV::VSDK::Type_enum::get_instance("Mode");
    // The second value is 9 and not 1, so that position and value differ. Choosing entry 1 must
    // store the value 9; storing the position would give 1.
    mode->add_value("low", 0);
    mode->add_value("high", 9);
    QV::COMPILER::Korvid_parameter_info input;
    input.type = QV::COMPILER::Itype_ref(mode);
    input.name = "mode";
    QV::COMPILER::Korvid_shader_info shader;
    shader.name = "Pick";
    shader.has_main = true;
    shader.inputs = {input};
    info.user_types.push_back(input.type);
    info.shaders.push_back(shader);
    // info is moved into the compiled source and is not used after this. The node class holds the
    // source through the shared pointer, so it lives as long as the class.
    auto source = std::make_shared<QV::COMPILER::Compiled_korvid_source>("pick.kvd", std::move(info));
    f.classes.emplace_back(new QV::COMPILER::Source_node_class(source, "Pick"));
    Graph_node* pick = add(f.classes.back().get(), "pick_1", 0, 0);
    view->mouse_data().node = pick;
    view->mouse_data().parameter_index = 0;
    view->run_popup_command(Graph_view::ID_ENUM_VALUE_FIRST + 1);
    EXPECT_EQ(pick->inputs()[0].get_value().numbers, std::vector<double>({9}));
    view->run_popup_command(Graph_view::ID_ENUM_VALUE_FIRST);
    EXPECT_EQ(pick->inputs()[0].get_value().numbers, std::vector<double>({0}));
    // Past the last entry, and on an input of no enumeration, nothing changes.
    view->run_popup_command(Graph_view::ID_ENUM_VALUE_FIRST + 2);
    // The last id of the range is far past the two entries. It must be ignored like the first id
    // beyond them, so the value stays 0.
    view->run_popup_command(Graph_view::ID_ENUM_VALUE_LAST);
    EXPECT_EQ(pick->inputs()[0].get_value().numbers, std::vector<double>({0}));
    make_packaged_pair();
    view->mouse_data().node = mix;
    view->run_popup_command(Graph_view::ID_ENUM_VALUE_FIRST);
    // The input of "g_1" is no enumeration, so the command must not give it a value at all, not
    // even a zero.
    EXPECT_FALSE(mix->inputs()[0].has_value());
}

TEST_F(Canvas_popups, the_edit_commands_edit_the_hit_input_through_the_dialog)
{
    make_packaged_pair();
    view->mouse_data().node = mix;
    // Position 1 is input "b". The popup commands read node, position and preview data from the
    // mouse data, and the popup side says whether the position counts inputs or outputs.
    view->mouse_data().parameter_index = 1;
    view->mouse_data().preview_data = UI::from(mix)->get_preview_data("", "b", mix->inputs()[1].get_itype().get());
    prompts.entered.numbers = {4, 5, 6};
    view->set_popup_side(UI::INPUTS);
    view->run_popup_command(Graph_view::ID_EDIT_WITH_DIALOG);
    EXPECT_EQ(prompts.asked, std::vector<std::string>{"value float3 Enter a new value for b"});
    EXPECT_EQ(mix->inputs()[1].get_value().numbers, std::vector<double>({4, 5, 6}));
    EXPECT_FALSE(mix->inputs()[0].has_value());
    // A vector has no picker: the other two ids ask with the dialog as well.
    for (int id : {int(Graph_view::ID_EDIT_WITH_PICKER), int(Graph_view::ID_EDIT_WITH_PICKER_TOO)}) {
        prompts.asked.clear();
        // The id itself serves as the value entered, so the two passes differ and the second
        // cannot succeed on the value the first left.
        prompts.entered.numbers = {double(id), 0, 0};
        view->run_popup_command(id);
        EXPECT_EQ(prompts.asked, std::vector<std::string>{"value float3 Enter a new value for b"});
        EXPECT_EQ(mix->inputs()[1].get_value().numbers, std::vector<double>({double(id), 0, 0}));
    }
    // An output row has no value of its own to edit.
    prompts.asked.clear();
    view->set_popup_side(UI::OUTPUTS);
    view->run_popup_command(Graph_view::ID_EDIT_WITH_DIALOG);
    EXPECT_TRUE(prompts.asked.empty());
    view->set_popup_side(UI::INPUTS);
    // Node and preview data were written by hand here, and the record must not keep the preview
    // pointer for what the view does later.
    view->mouse_data().preview_data = nullptr;
}

// The debugger's side of the code popup.
class Recorded_debugger : public Canvas_debug_host {
public:
    // Notes which of the two questions came and for which node, so the test sees that the node of
    // the click was passed on.
    void show_debug_options(Graph_node* node) override { log.push_back("options " + node->get_name()); }
    void show_debug_variable_filter(Graph_node* node) override { log.push_back("filters " + node->get_name()); }
    std::vector<std::string> log;
};

TEST_F(Canvas_popups, popup_commands_reach_the_model_each_as_one_undo_step)
{
    make_packaged_pair();
    Recorded_debugger debugger;
    Canvas_popup_hosts hosts = view->popup_hosts();
    hosts.debug = &debugger;
    view->set_popup_hosts(hosts);
    // Collects the names of the checkpoints added since the given queue length. Each edit below
    // notes that length first, which keeps the steps of earlier edits out of the comparison.
    const auto added_steps = [this](int before) {
        std::vector<std::string> names;
        for (int i = before; i < undo->get_queue_length(); ++i)
            names.push_back(undo->get_checkpoint_name(i));
        return names;
    };

    int before = undo->get_queue_length();
    prompts.answers = {"renamed"};
    right_click(Vec2(3, 0.9f), Graph_view::ID_RENAME_NODE);
    EXPECT_EQ(mix->get_name(), "renamed");
    EXPECT_EQ(prompts.asked, std::vector<std::string>({"Enter new name for node: [g_1]"}));
    EXPECT_EQ(added_steps(before).size(), 1u);

    before = undo->get_queue_length();
    // The internal name is left empty and only a display name is given. The parameter is
    // afterwards found as "Tint", so the display name was taken for the internal one.
    prompts.answers = {"", "Tint"};
    right_click(Vec2(3, 0.9f), Graph_view::ID_NEW_INPUT_FIRST + 1);
    EXPECT_EQ(prompts.asked.back(), "names [] [Color input] new");
    ASSERT_TRUE(graph->inputs().find("Tint"));
    EXPECT_EQ(graph->inputs().find("Tint")->get_type()->name, "Color");
    EXPECT_TRUE(mix->inputs().find("Tint")) << "the instance follows its class";
    EXPECT_EQ(added_steps(before), std::vector<std::string>({"Graph_view::add_parameter_to_ambrel"}));

    before = undo->get_queue_length();
    // The point is input row 0, which is "a" at this time. Afterwards "b" moves up into that row,
    // and the next right click at the same point therefore concerns "b".
    right_click(Vec2(3, -0.255f), Graph_view::ID_REMOVE_INPUT);
    EXPECT_FALSE(graph->inputs().find("a"));
    EXPECT_EQ(added_steps(before).size(), 1u);

    right_click(Vec2(3, -0.255f), Graph_view::ID_SELECT_ALL);
    EXPECT_TRUE(UI::from(mix)->get_parameter_selected("b"));

    before = undo->get_queue_length();
    packaging.answer = "Fresh";
    right_click(Vec2(0, 3.5f), Graph_view::ID_CREATE_AMBREL);
    // false stands for the Ambrel question; the material question adds true, as only that one
    // passes a place for a BSDF name.
    EXPECT_EQ(packaging.asked_material, std::vector<bool>({false}));
    Graph_node* fresh = project.find_node("Fresh_1");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(added_steps(before), std::vector<std::string>({"Graph_view::create_ambrel"}));
    packaging.answer = "Matter";
    right_click(Vec2(0, 3.5f), Graph_view::ID_CREATE_MATERIAL);
    EXPECT_EQ(packaging.asked_material, std::vector<bool>({false, true}));

    // Cancelled questions change nothing and record nothing.
    before = undo->get_queue_length();
    // With no answers left each question counts as cancelled. Both a node and a class are tried,
    // since they are renamed in different ways.
    prompts.answers.clear();
    right_click(Vec2(-3, 0.9f), Graph_view::ID_RENAME_NODE);
    right_click(Vec2(3, 0.9f), Graph_view::ID_RENAME_CLASS);
    EXPECT_EQ(tex->get_name(), "tex_1");
    EXPECT_EQ(added_steps(before), std::vector<std::string>());

    // The debugger's entries go to its host with the node of the click.
    view->mouse_data().node = tex;
    view->run_popup_command(Graph_view::ID_DEBUG_OPTIONS);
    view->run_popup_command(Graph_view::ID_DEBUG_FILTERS);
    EXPECT_EQ(debugger.log, std::vector<std::string>({"options tex_1", "filters tex_1"}));
    // Ids without a meaning do nothing.
    for (int id : {Graph_view::popup_first_id, 6268, 6270, int(Graph_view::ID_STATE_LAST), Graph_view::popup_last_id})
        view->run_popup_command(id);
}

// What a double click does depends on where it lands: a parameter row asks for the parameter's
// names, a group row for the group's name, and the title fits the node's height to its rows.
TEST_F(Canvas_popups, a_double_click_renames_the_row_or_fits_the_node)
{
    make_packaged_pair();
    const Vec2 g_a(3, -0.255f);
    prompts.answers = {"alpha", "Alpha"};
    send(Mouse_event::DOUBLE_CLICK, g_a);
    EXPECT_EQ(prompts.asked, std::vector<std::string>({"names [a] []"}));
    ASSERT_TRUE(graph->inputs().find("alpha"));
    EXPECT_EQ(graph->inputs().find("alpha")->get_display_name(), "Alpha");
    EXPECT_TRUE(mix->inputs().find("alpha")) << "the instance follows";

    // A group row renames its group, on the class and its instances.
    Parameter_groups::set_parameter_group(graph->inputs()[0], "First");
    // The group was set on the class only. This carries it over to the instance on screen, whose
    // first row then is the header of the group "First", at the very point where "a" was before.
    Ambrel_interface::update_ambr_instance_groups(graph, true);
    prompts.asked.clear();
    prompts.answers = {"Renamed"};
    const int before = undo->get_queue_length();
    send(Mouse_event::DOUBLE_CLICK, g_a);
    EXPECT_EQ(prompts.asked, std::vector<std::string>({"new group name: [First]"}));
    EXPECT_EQ(Parameter_groups::levels(graph->inputs()[0]), std::vector<std::string>({"Renamed"}));
    EXPECT_EQ(Parameter_groups::levels(mix->inputs()[0]), std::vector<std::string>({"Renamed"}));
    EXPECT_EQ(undo->get_queue_length(), before + 1);

    // On the title the node takes the height its rows need, and its lists scroll back.
    Graph_node* twin = add(tex->get_class(), "tex_2", -3, -4);
    // A second node of the same class is fitted directly and gives the height to expect, so the
    // test does not depend on fixed row heights.
    QV::VSKIN::Mod_vskin::get_appearance()->fit_closed_size(twin, "", 0);
    const float fitted = UI::from(twin)->height;
    // If tex_1 had that height already, the double click could do nothing and the test would still
    // pass.
    ASSERT_NE(UI::from(tex)->height, fitted);
    UI::from(tex)->output_scroll = 0.1f;
    // The title is the strip below the node's upper edge. The edge is at half the height, as the
    // node is centred at y = 0, and 0.1 lower is inside the strip.
    send(Mouse_event::DOUBLE_CLICK, Vec2(-3, UI::from(tex)->height / 2 - 0.1f));
    EXPECT_FLOAT_EQ(UI::from(tex)->height, fitted);
    EXPECT_FLOAT_EQ(UI::from(tex)->output_scroll, 0);
}

// The same gesture means two things. A selected row of a packaged node is carried to another place
// in the list, while an unselected one dragged up or down scrolls the list.
TEST_F(Canvas_popups, selected_rows_of_a_packaged_node_are_dragged_to_another_place)
{
    make_packaged_pair();
    const Vec2 g_a(3, -0.255f), g_b(3, -0.405f);
    const auto order = [](const QV::COMPILER::Graph_parameter_list& list) {
        std::string names;
        for (const auto& p : list)
            names += (names.empty() ? "" : " ") + p.get_name();
        return names;
    };
    // Control on a row selects it without a drag.
    click(g_b, false, true);
    ASSERT_TRUE(UI::from(mix)->get_parameter_selected("b"));
    EXPECT_EQ(view->main_mouse_op()->get_state(), Main_view_mouse_op::IDLE);
    // Onto the upper half of "a": before it.
    send(Mouse_event::PRESS, g_b);
    // The press alone does not decide yet; the state waits until the pointer has moved far enough.
    // The following motion, from y = -0.405 to -0.3, is about five pixels and starts the
    // reordering.
    EXPECT_EQ(view->main_mouse_op()->get_state(), Main_view_mouse_op::ROW_PRESS);
    send(Mouse_event::MOTION, Vec2(3, -0.3f));
    EXPECT_EQ(view->main_mouse_op()->get_state(), Main_view_mouse_op::DRAG_PARAMETERS);
    send(Mouse_event::MOTION, Vec2(3, -0.22f));
    // 1 marks "a" as the row before which the dragged rows would be put; 0 means no drop mark at
    // this row. Row "a" is centred at about -0.255, so y = -0.22 is in its upper half.
    EXPECT_EQ(view->main_mouse_op()->reordering().is_parameter_drop_cursor(mix, "a"), 1);
    EXPECT_EQ(view->get_cursor()->get_current(), QV::VESKGUI::cursor_arrow);
    send(Mouse_event::MOTION, Vec2(0, 3.5f));
    EXPECT_EQ(view->main_mouse_op()->reordering().is_parameter_drop_cursor(mix, "a"), 0) << "off the rows";
    // Away from the rows nothing can be dropped and the cursor says so. The drag itself goes on:
    // moving back over "a" brings the target back and the release then completes it.
    EXPECT_EQ(view->get_cursor()->get_current(), QV::VESKGUI::cursor_no_entry);
    send(Mouse_event::MOTION, Vec2(3, -0.22f));
    send(Mouse_event::RELEASE, Vec2(3, -0.22f));
    EXPECT_EQ(order(graph->inputs()), "b a");
    EXPECT_EQ(order(mix->inputs()), "b a") << "the instance follows its class";
    EXPECT_EQ(view->main_mouse_op()->reordering().is_parameter_drop_cursor(mix, "a"), 0);
    // An unselected row ("a" now lies second) dragged up or down scrolls its list instead.
    send(Mouse_event::PRESS, g_b);
    send(Mouse_event::MOTION, Vec2(3, -0.1f));
    EXPECT_EQ(view->main_mouse_op()->get_state(), Main_view_mouse_op::SCROLL_LIST);
    send(Mouse_event::RELEASE, Vec2(3, -0.1f));
    EXPECT_EQ(order(graph->inputs()), "b a");
}

TEST_F(Canvas_popups, a_wire_into_a_packaged_class_is_selected_in_the_class)
{
    make_packaged_pair();
    // A wire into one of the class's own outputs lies inside the class and is shown by each of its
    // instances, so its selection is kept with the class and not with a node.
    Graph_class_ui* class_ui = Graph_class_ui::from(graph);
    Mouse_data& m = view->mouse_data();
    Node_list list;
    Viewport root;
    view->setup_root_viewport(root, list);
    // Runs one press and release on the mouse operation itself, with a hit written by hand. The
    // viewport is a copy on the heap, as a real press would hold one; it is released with
    // delete_chain() after end(), and the member is set to null so that no drag seems to be in
    // progress. The cast is needed because the mouse data keeps the pointer as const.
    const auto press = [&](Graph_node* node, Element element, const std::string& name, bool control) {
        m.viewport = root.copy();
        m.node = node;
        m.element = element;
        m.name = name;
        m.preview_data = nullptr;
        m.button = 0;
        m.shift = false;
        m.control = control;
        view->main_mouse_op()->start(m);
        view->main_mouse_op()->end(m);
        const_cast<Viewport*>(m.viewport)->delete_chain();
        m.viewport = nullptr;
    };
    press(mix, UI::ELEM_INTERFACE_WIRE, "result", false);
    EXPECT_TRUE(class_ui->get_attachment_selected("result"));
    EXPECT_FALSE(UI::from(mix)->get_attachment_selected("result")) << "not in the node's own state";
    press(mix, UI::ELEM_INTERFACE_WIRE, "result", true);
    EXPECT_FALSE(class_ui->get_attachment_selected("result")) << "control toggles it off";
    press(mix, UI::ELEM_INTERFACE_WIRE, "result", false);
    // A selected attachment on another node, so that the plain press below has one wire in a
    // node's own state and one in the class's state to forget.
    UI::from(tex)->set_attachment_selected("a", true);
    // A plain press on an unselected node forgets every selected wire, the class's too.
    press(tex, UI::ELEM_NODE, "", false);
    EXPECT_FALSE(class_ui->get_attachment_selected("result"));
    EXPECT_FALSE(UI::from(tex)->get_attachment_selected("a"));
}

TEST_F(Canvas_popups, a_popup_command_acts_where_the_click_was_inside_an_open_node)
{
    QV::COMPILER::Ambrel_node_class* outer_class = f.make_graph_class("Outer", {}, {});
    Graph_node* outer = add(outer_class, "outer", 0, 0);
    UI::from(outer)->open_state = UI::OPEN;
    UI::from(outer)->open_width = UI::from(outer)->open_height = 10;
    packaging.answer = "Nested";
    // The command runs once the menu closed, on the hit of the click still held.
    EXPECT_EQ(right_click(Vec2(3.5f, 0.5f), Graph_view::ID_CREATE_AMBREL), "Create new Ambrel\nCreate new Material\n");
    // The new node went into the class whose inside was clicked. It does not appear in the
    // library's list, which holds outer alone.
    ASSERT_EQ(outer_class->nodes().size(), 1u);
    EXPECT_EQ(outer_class->nodes()[0]->get_class()->get_name(), "Nested");
    EXPECT_EQ(library.nodes().size(), 1u) << "nothing new at the top level";
    // The hit is held until the command has run, since the command needs its viewport to know the
    // level, and is then released. A viewport left here would make the next event look like part
    // of a drag.
    EXPECT_FALSE(view->mouse_data().viewport);
}

TEST_F(Canvas_popups, only_a_right_click_that_stays_within_3_pixels_opens_a_popup)
{
    make_pair();
    const std::array<int, 2> at = window_pixel(Vec2(0, 3.5f));
    const struct {
        int moved;
        bool shown;
    } cases[] = {{0, true}, {3, true}, {-3, true}, {4, false}, {-4, false}};
    // The events are made by hand, as the distances are whole pixels, which send() could not give
    // exactly. Three pixels either way still count as a click; from the fourth on the gesture is a
    // zoom and shows no popup. In both cases the viewport must be released at the end.
    for (const auto& c : cases) {
        presenter.shown.clear();
        Mouse_event e;
        e.button = 2;
        e.kind = Mouse_event::PRESS;
        e.x = at[0];
        e.y = at[1];
        view->handle_mouse(e);
        e.kind = Mouse_event::MOTION;
        e.dragging = true;
        e.x = at[0] + c.moved;
        view->handle_mouse(e);
        e.kind = Mouse_event::RELEASE;
        e.dragging = false;
        view->handle_mouse(e);
        EXPECT_EQ(!presenter.shown.empty(), c.shown) << c.moved;
        EXPECT_FALSE(view->mouse_data().viewport) << c.moved;
    }
    // Without a zoom operation the right button does nothing at all.
    view->set_zoom_enabled(false);
    // The popup is opened by the zoom operation when its drag turns out to be a click, so
    // switching that operation off takes the popup away too.
    EXPECT_EQ(right_click(Vec2(0, 3.5f)), "");
    view->set_zoom_enabled(true);
}

TEST_F(Canvas_mouse, the_middle_button_pans_and_the_right_button_and_the_wheel_zoom)
{
    make_pair();
    // Graph units per pixel: 1 / (600 * 0.075) = 1/45. Moving 30 pixels right and 10 down
    // therefore pans by about 0.667 and -0.222, the second negative because window rows count
    // downwards and graph units upwards.
    const float s = 1.0f / (float(height) * project.get_view_scale());
    const std::array<int, 2> at = window_pixel(Vec2(0, 3.5f));
    Mouse_event e;
    e.button = 1;
    e.kind = Mouse_event::PRESS;
    e.x = at[0];
    e.y = at[1];
    view->handle_mouse(e);
    e.kind = Mouse_event::MOTION;
    e.dragging = true;
    e.x += 30;
    e.y += 10;
    view->handle_mouse(e);
    e.kind = Mouse_event::RELEASE;
    view->handle_mouse(e);
    EXPECT_NEAR(project.get_view_x(), 30 * s, 1e-5f);
    EXPECT_NEAR(project.get_view_y(), -10 * s, 1e-5f);
    EXPECT_TRUE(UI::from(tex)->selected_state == false) << "panning selects nothing";

    const float scale = project.get_view_scale();
    // One notch multiplies the scale by 1.2 and a notch back divides by it, so the pair returns to
    // the start. A pointer outside the window, here at column -5, changes nothing.
    view->handle_wheel(at[0], at[1], 1);
    EXPECT_NEAR(project.get_view_scale(), scale * 1.2f, 1e-6f);
    view->handle_wheel(at[0], at[1], -1);
    EXPECT_NEAR(project.get_view_scale(), scale, 1e-6f);
    view->handle_wheel(-5, at[1], 1);
    EXPECT_NEAR(project.get_view_scale(), scale, 1e-6f) << "outside the window";

    // The drag's factor is 1 plus a hundredth for each pixel downwards, and the reciprocal for the
    // same way upwards: 20 gives 1.2 and -50 gives 1 / 1.5. Equal distances both ways thus cancel
    // out.
    const struct {
        int dy;
        float factor;
    } zooms[] = {{0, 1}, {10, 1.1f}, {-10, 1 / 1.1f}, {20, 1.2f}, {-50, 1 / 1.5f}};
    for (const auto& z : zooms)
        EXPECT_FLOAT_EQ(Zoom_view_mouse_op::factor(z.dy), z.factor) << z.dy;
}

TEST(Canvas_geometry, a_closed_node_changes_height_through_its_shown_previews_only_down_to_their_least)
{
    // The change is shared evenly, and what a preview cannot give up passes to the next. For {0.3,
    // 0.5} and -0.2 each should lose 0.1, but the first stops at 0.225 after 0.075, so the second
    // loses 0.125 and ends at 0.375. With -0.4 both reach 0.225 and only -0.35 is applied. In
    // growing, a preview at its least takes nothing and its share is not passed on: {0.225, 0.5}
    // and 0.2 apply only 0.1.
    const struct {
        const char* what;
        std::vector<float> heights;
        float change;
        std::vector<float> after;
        float applied;
    } cases[] = {
        {"the first stops at its least", {0.3f, 0.5f}, -0.2f, {0.225f, 0.375f}, -0.2f},
        {"both at their least", {0.3f, 0.5f}, -0.4f, {0.225f, 0.225f}, -0.35f},
        {"one at its least takes no growth", {0.225f, 0.5f}, 0.2f, {0.225f, 0.6f}, 0.1f},
        {"all at their least cannot grow", {0.225f, 0.225f}, 0.2f, {0.225f, 0.225f}, 0},
        {"all at their least cannot shrink", {0.225f, 0.225f}, -0.2f, {0.225f, 0.225f}, 0},
        {"shared evenly", {1, 1}, 0.5f, {1.25f, 1.25f}, 0.5f},
        {"no previews", {}, 0.5f, {}, 0},
    };
    for (const auto& c : cases) {
        // The vector has its full size before any address is taken, so the pointers collected in
        // shown stay valid.
        std::vector<Preview_variable_data> previews(c.heights.size());
        std::vector<Preview_variable_data*> shown;
        for (size_t i = 0; i < previews.size(); ++i) {
            previews[i].closed_preview_height = c.heights[i];
            shown.push_back(&previews[i]);
        }
        EXPECT_NEAR(Main_view_mouse_op::spread_over_previews(shown, c.change), c.applied, 1e-5f) << c.what;
        for (size_t i = 0; i < previews.size(); ++i)
            EXPECT_NEAR(previews[i].closed_preview_height, c.after[i], 1e-5f) << c.what << " " << i;
    }
}

TEST(Canvas_geometry, a_scroll_is_spread_over_the_entries_of_the_same_level)
{
    // Rows: a (0), a.x (1), a.y (1), b (0); offsets before, the scroll from an index.
    const struct {
        const char* what;
        std::vector<float> offsets;
        int index;
        float v;
        std::vector<float> after;
    } cases[] = {
        {"down on a top entry takes from the next", {0, 0, 0, 0.5f}, 0, 0.2f, {0.2f, 0, 0, 0.3f}},
        {"a member scrolls its group", {0, 0, 0, 0.5f}, 2, 0.2f, {0.2f, 0, 0, 0.3f}},
        {"up within the entry", {0.1f, 0, 0, 0.3f}, 3, -0.2f, {0.1f, 0, 0, 0.1f}},
        {"up past zero carries back, the first keeping the rest", {0.1f, 0, 0, 0.05f}, 3, -0.2f, {-0.05f, 0, 0, 0}},
        {"the next entries stop at zero", {0, 0, 0, 0.1f}, 0, 0.3f, {0.3f, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<Preview_variable_data> rows(4);
        // The depths make a.x and a.y members of a. Only entries of depth 0 carry offsets in the
        // results, so a scroll started on a member is booked on the entry that contains it.
        const int depths[] = {0, 1, 1, 0};
        std::vector<Preview_variable_data*> list;
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].depth = depths[i];
            rows[i].scroll_offset = c.offsets[i];
            list.push_back(&rows[i]);
        }
        // What one entry gains the next of the same level gives up, so that the ones further down
        // stay in place: 0.2 on a leaves b with 0.5 - 0.2 = 0.3. Scrolling b up by 0.2 from 0.05
        // stops at 0 and carries the other 0.15 back to a, giving 0.1 - 0.15 = -0.05; only the
        // first entry may go below zero.
        Main_view_mouse_op::scroll_parameter(list, c.index, c.v, nullptr);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_NEAR(rows[i].scroll_offset, c.after[i], 1e-5f) << c.what << " " << i;
    }
}

// Calls the three drag steps as plain functions, with s = 0.01 unit a pixel, and compares all nine
// values they could touch. A zero in the table is therefore a check too: that value must not move.
TEST_F(Canvas_mouse, preview_handles_the_splitter_and_scroll_bars_change_the_nodes_geometry)
{
    make_pair();
    UI* ui = UI::from(tex);
    Preview_variable_data* preview = ui->get_preview_data("", "result", nullptr);
    const float s = 0.01f;
    typedef Main_view_mouse_op Op;
    enum Step { PREVIEW, SPLITTER, SCROLL };
    // A closed node grows by what its preview gains: 10 pixels make the height 2.1, and the
    // splitter moves to 1 - 1 / 2.1, so the part below it stays exactly 1 unit high. An open
    // node's outer edge widens node and column by 0.1 and shifts the centre by half of that,
    // keeping the far edge still. The splitter is a share of the height, so 0.1 of 2 is 0.05.
    const struct {
        const char* what;
        int open_state;
        Element element;
        Step step;
        int dx, dy;
        // Changes expected.
        float width, open_width, x, in_column, out_column, height, splitter, preview_height, input_scroll;
    } cases[] = {
        {"a closed node's preview grows the node", UI::CLOSED, UI::ELEM_OUTPUT_PREVIEW_BOTTOM, PREVIEW, 0, 10,
         0, 0, 0, 0, 0, 0.1f, 0.5f - 1.0f / 2.1f, 0.1f, 0},
        {"a preview is never lower than 0.0001", UI::CLOSED, UI::ELEM_OUTPUT_PREVIEW_BOTTOM, PREVIEW, 0, -1000,
         0, 0, 0, 0, 0, 0.0001f - 1.5f, 0.5f - 1.0f / 0.5001f, 0.0001f - 1.5f, 0},
        {"an open node's outer output edge widens it", UI::OPEN, UI::ELEM_OUTPUT_PREVIEW_RIGHT, PREVIEW, 10, 0,
         0, 0.1f, 0.05f, 0, 0.1f, 0, 0, 0, 0},
        {"a maximized node keeps its width and centre", UI::MAXIMIZED, UI::ELEM_OUTPUT_PREVIEW_RIGHT, PREVIEW, 10,
         0, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0},
        {"an input list's outer edge is its left", UI::OPEN, UI::ELEM_INPUT_PREVIEW_LEFT, PREVIEW, -10, 0, 0, 0.1f,
         -0.05f, 0.1f, 0, 0, 0, 0, 0},
        {"an inner edge changes the column only", UI::OPEN, UI::ELEM_OUTPUT_PREVIEW_LEFT, PREVIEW, -10, 0, 0, 0, 0,
         0, 0.1f, 0, 0, 0, 0},
        {"the splitter follows the pointer", UI::CLOSED, UI::ELEM_SPLITTER, SPLITTER, 0, 10, 0, 0, 0, 0, 0, 0,
         0.05f, 0, 0},
        {"a closed node's input list scrolls", UI::CLOSED, UI::ELEM_INPUT_SCROLL, SCROLL, 0, 10, 0, 0, 0, 0, 0, 0, 0,
         0, -0.1f},
    };
    for (const auto& c : cases) {
        // All the values are set again for each case, as the steps change the node itself and the
        // expected changes are counted from these starting values.
        ui->open_state = c.open_state;
        ui->width = 2;
        ui->height = 2;
        ui->open_width = 5;
        ui->position[0] = -3;
        ui->open_in_param_width = ui->open_out_param_width = 1.5f;
        ui->splitter_position = 0.5f;
        ui->input_scroll = 0;
        preview->closed_preview_height = preview->open_preview_height = 1.5f;
        Mouse_data& m = view->mouse_data();
        m.node = tex;
        m.element = c.element;
        m.preview_data = preview;
        m.viewport = nullptr;   // no clamping: the steps alone
        if (c.step == PREVIEW)
            Op::resize_preview(m, s, c.dx, c.dy);
        else if (c.step == SPLITTER)
            Op::move_splitter(m, s, c.dy);
        else
            Op::scroll_list(m, s, c.dx, c.dy);
        // Open and maximized nodes share one preview height, closed nodes have another. Only the
        // one in use for the state is compared.
        const bool open = c.open_state != UI::CLOSED;
        EXPECT_NEAR(ui->width - 2, c.width, 1e-5f) << c.what;
        EXPECT_NEAR(ui->open_width - 5, c.open_width, 1e-5f) << c.what;
        EXPECT_NEAR(ui->position[0] + 3, c.x, 1e-5f) << c.what;
        EXPECT_NEAR(ui->open_in_param_width - 1.5f, c.in_column, 1e-5f) << c.what;
        EXPECT_NEAR(ui->open_out_param_width - 1.5f, c.out_column, 1e-5f) << c.what;
        EXPECT_NEAR(ui->height - 2, c.height, 1e-5f) << c.what;
        EXPECT_NEAR(ui->splitter_position - 0.5f, c.splitter, 1e-5f) << c.what;
        EXPECT_NEAR((open ? preview->open_preview_height : preview->closed_preview_height) - 1.5f, c.preview_height,
                    1e-5f)
            << c.what;
        EXPECT_NEAR(ui->input_scroll, c.input_scroll, 1e-5f) << c.what;
    }
    ui->open_state = UI::CLOSED;
}

// A node is kept by its centre and size, so dragging one edge has to change both: the width by the
// full distance and the centre by half of it. The last check adds them up and shows that the left
// edge did not move.
TEST_F(Canvas_mouse, frame_handles_resize_a_node_and_keep_the_opposite_edge)
{
    make_pair();
    UI* ui = UI::from(mix);
    const float s = 1.0f / (float(height) * project.get_view_scale());
    const float width0 = ui->width, x0 = ui->position[0];
    // The right edge, dragged 10 pixels to the right.
    const Vec2 edge(4.02f, 0);
    const std::array<int, 2> p = window_pixel(edge);
    Mouse_event e;
    e.kind = Mouse_event::PRESS;
    e.x = p[0];
    e.y = p[1];
    view->handle_mouse(e);
    // The press point at x = 4.02 is about a pixel outside the node. Asserting the state first
    // shows that the press took hold of the edge and did not begin a rubber band.
    ASSERT_EQ(view->main_mouse_op()->get_state(), Main_view_mouse_op::RESIZE_NODE);
    e.kind = Mouse_event::MOTION;
    e.dragging = true;
    e.x += 10;
    view->handle_mouse(e);
    e.kind = Mouse_event::RELEASE;
    view->handle_mouse(e);
    EXPECT_NEAR(ui->width, width0 + 10 * s, 1e-4f);
    EXPECT_NEAR(ui->position[0], x0 + 5 * s, 1e-4f);
    EXPECT_NEAR(ui->position[0] - ui->width / 2, x0 - width0 / 2, 1e-4f) << "the left edge stays";
}

TEST_F(Canvas_mouse, a_row_press_waits_for_a_fifth_pixel_and_then_follows_the_larger_distance)
{
    make_pair();
    const std::array<int, 2> row = window_pixel(Vec2(-3, 0.615f));   // tex_1's output row
    // The larger of the two distances has to reach five pixels before the press becomes anything.
    // Then a mostly sideways movement pulls a wire and any other scrolls, a tie included. Four
    // pixels in both directions stay undecided although the diagonal is longer than five.
    const struct {
        const char* what;
        int dx, dy;
        Main_view_mouse_op::State state;
    } cases[] = {
        {"four pixels both ways", 4, 4, Main_view_mouse_op::ROW_PRESS},
        {"a fifth to the side wires", 5, 1, Main_view_mouse_op::WIRE},
        {"a fifth downwards scrolls", 1, 5, Main_view_mouse_op::SCROLL_LIST},
        {"equal distances scroll", 5, 5, Main_view_mouse_op::SCROLL_LIST},
    };
    for (const auto& c : cases) {
        Mouse_event e;
        e.kind = Mouse_event::PRESS;
        e.x = row[0];
        e.y = row[1];
        view->handle_mouse(e);
        ASSERT_EQ(view->main_mouse_op()->get_state(), Main_view_mouse_op::ROW_PRESS) << c.what;
        e.kind = Mouse_event::MOTION;
        e.dragging = true;
        e.x += c.dx;
        e.y += c.dy;
        view->handle_mouse(e);
        EXPECT_EQ(view->main_mouse_op()->get_state(), c.state) << c.what;
        // The release goes back to the pressed pixel. A wire started there ends on the node's own
        // output row and connects nothing, so the cases do not influence each other and the state
        // returns to idle.
        e.kind = Mouse_event::RELEASE;
        e.x = row[0];
        e.y = row[1];
        view->handle_mouse(e);
        EXPECT_EQ(view->main_mouse_op()->get_state(), Main_view_mouse_op::IDLE) << c.what;
    }
}

TEST_F(Canvas_mouse, preview_drags_turn_zoom_and_pan_and_the_zoom_stays_above_a_tenth)
{
    make_pair();
    Preview_variable_data* preview = UI::from(tex)->get_preview_data("", "result", nullptr);
    Mouse_data& m = view->mouse_data();
    Node_list list;
    Viewport root;
    view->setup_root_viewport(root, list);
    // The button chooses the movement. A pixel turns or tilts by -0.01, zooms by -0.05 and pans by
    // 0.005, with the vertical pan reversed: 10 and 20 pixels give 0.05 and -0.1. The preview
    // keeps what the earlier cases did, so changes are compared and not absolute values.
    const struct {
        int button;
        int dx, dy;
        float orbit, tilt, zoom, pan_x, pan_y;
    } cases[] = {
        {0, 10, 20, -0.1f, -0.2f, 0, 0, 0},
        {2, 0, 10, 0, 0, -0.5f, 0, 0},
        {1, 10, 20, 0, 0, 0, 0.05f, -0.1f},
    };
    for (const auto& c : cases) {
        const float orbit = preview->orbit, tilt = preview->tilt, zoom = preview->zoom;
        const float pan_x = preview->pan[0], pan_y = preview->pan[1];
        // The operation runs on a heap copy of the viewport, released after each case, as a press
        // through the view would have it.
        m.viewport = root.copy();
        m.node = tex;
        m.element = UI::ELEM_OUTPUT_PREVIEW;
        m.preview_data = preview;
        m.button = c.button;
        m.shift = m.control = false;
        // Press, last and current point start out equal, so the first movement is exactly the
        // distance added below and does not include a jump from an older position.
        m.x = m.last_x = m.press_x = 100;
        m.y = m.last_y = m.press_y = 100;
        view->main_mouse_op()->start(m);
        m.x += c.dx;
        m.y += c.dy;
        view->main_mouse_op()->move(m);
        view->main_mouse_op()->end(m);
        const_cast<Viewport*>(m.viewport)->delete_chain();
        m.viewport = nullptr;
        EXPECT_NEAR(preview->orbit - orbit, c.orbit, 1e-5f) << c.button;
        EXPECT_NEAR(preview->tilt - tilt, c.tilt, 1e-5f) << c.button;
        EXPECT_NEAR(preview->zoom - zoom, c.zoom, 1e-5f) << c.button;
        EXPECT_NEAR(preview->pan[0] - pan_x, c.pan_x, 1e-5f) << c.button;
        EXPECT_NEAR(preview->pan[1] - pan_y, c.pan_y, 1e-5f) << c.button;
    }
    // However far the drag goes.
    m.viewport = root.copy();
    m.button = 2;
    m.x = m.last_x = m.press_x = 100;
    m.y = m.last_y = m.press_y = 100;
    view->main_mouse_op()->start(m);
    // 400 pixels would lower the zoom by 20, far below zero. It stops at 0.1, since a zoom of zero
    // or less would leave nothing to look at or turn the picture over.
    m.y += 400;
    view->main_mouse_op()->move(m);
    view->main_mouse_op()->end(m);
    const_cast<Viewport*>(m.viewport)->delete_chain();
    m.viewport = nullptr;
    EXPECT_FLOAT_EQ(preview->zoom, 0.1f);
}

TEST(Graph_view_lifetime, the_view_takes_its_handler_off_the_canvas_when_it_goes)
{
    ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
    Font_host host;
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "lifetime", wxPoint(20, 20), wxSize(300, 200));
    std::unique_ptr<Graph_view> view(new Graph_view(wxID_ANY, frame, &host));
    wxWindow* canvas = view->get_graphics_window()->get_window();
    EXPECT_NE(view->get_cursor(), nullptr);
    // The view pushes itself as an event handler on the canvas, so it is the one the window
    // reports. wx expects each pushed handler to be taken off again before the window is
    // destroyed.
    EXPECT_EQ(canvas->GetEventHandler(), static_cast<wxEvtHandler*>(view.get()));
    // The view's surface destroys the canvas with it: a handler still pushed on the canvas
    // would be reached by the canvas's destroy event after the view is gone.
    wxAssertHandler_t previous = wxSetAssertHandler(count_assert);
    g_asserts = 0;
    view.reset();
    frame->Destroy();
    // The deferred destruction of the frame has to happen while the counting handler is still
    // installed; only afterwards is the former handler put back and the count read.
    T::pump_events(20);
    wxSetAssertHandler(previous);
    EXPECT_EQ(g_asserts, 0);
}

// With neither parent nor host no surface is made. Each call must then do nothing and return its
// neutral answer: null pointers, a scale of 0 that avoids dividing by a missing window's height,
// and false from the functions that would fill in a viewport or a hit.
TEST(Graph_view_lifetime, a_view_without_a_window_has_no_surface_and_draws_nothing)
{
    Graph_view view(wxID_ANY, nullptr);
    EXPECT_EQ(view.get_graphics_window(), nullptr);
    EXPECT_EQ(view.get_cursor(), nullptr);
    view.initialize();
    view.set_size(0, 0, 10, 10);
    view.invalidate();
    view.force_ui_update();
    view.draw();
    EXPECT_EQ(view.get_maximized_scale(), 0);
    Viewport root;
    Node_list list;
    EXPECT_FALSE(view.setup_root_viewport(root, list));
    Hit_record hit;
    EXPECT_FALSE(view.hit_test(0, 0, hit));
}

TEST_F(Canvas_mouse, an_open_material_shows_its_components_and_their_scroll_bar_moves_them)
{
    auto* material = new QV::COMPILER::Ambrel_node_class("Mat_Class", true);
    f.classes.emplace_back(material);
    // Only "surface" is realised by a node of the material.
    material->add_node(f.make_class("Plastic", {}, {"result"})->create_instance("surface"));
    Graph_node* mat = add(material, "mat_1", 0, 0);
    UI* ui = UI::from(mat);
    ui->open_state = UI::OPEN;   // 5 x 5, output column from x = 1 to 2.5
    std::vector<Preview_variable_data*> rows;
    ui->build_preview_data_list(std::string(), UI::MATERIAL_COMPONENTS, &rows);
    // One row for each component of a material, whether or not a node realises it. The rows are
    // then shown without previews, which gives them their plain height and makes the positions
    // below predictable.
    ASSERT_EQ(rows.size(), 9u);
    for (Preview_variable_data* r : rows)
        r->show_preview = false;
    QV::VSKIN::TESTING::Fixture_draw_state state(width, height, Vec2(0, 0), 0.075f);
    // The panel begins under the node's own parameters. 2.3 is the upper end of the column: half
    // the open height of 5 less the title bar of 0.2.
    const float top = QV::VSKIN::material_panel_top(
        2.3f, QV::VSKIN::Vesk_appearance_default::get_parameter_stack_height(state, ui, {}, nullptr, nullptr), rows);
    const wxImage image = shot();
    ASSERT_TRUE(image.IsOk());
    // The header bar in the material colour, over the output column.
    const std::array<int, 2> header = window_pixel(Vec2(1.05f, top + 0.06f));
    // 204, 217 and 204 are 0.8, 0.85 and 0.8, a slight green tint, so the channels are read
    // separately.
    EXPECT_NEAR(image.GetRed(header[0], header[1]), 204, 2);
    EXPECT_NEAR(image.GetGreen(header[0], header[1]), 217, 2);
    EXPECT_NEAR(image.GetBlue(header[0], header[1]), 204, 2);
    // The dot on the connector of "surface", none on "surface_bsdf" below it.
    EXPECT_GT(count_dark(image, window_pixel(Vec2(1.055f, top - 0.075f)), 1, 80), 2);
    // Component rows are 0.15 apart, so this is the connector of the second component. The square
    // is only 3 by 3 pixels, small enough to stay on the connector and off the row's other marks.
    EXPECT_EQ(count_dark(image, window_pixel(Vec2(1.055f, top - 0.225f)), 1, 80), 0);
    // A row's label, right-aligned: ink near the column's right end, none at its left.
    int ink = 0;
    const std::array<int, 2> label = window_pixel(Vec2(2.0f, top - 0.02f));
    for (int y = label[1]; y < label[1] + 5; ++y)
        for (int x = label[0]; x < label[0] + 18; ++x)
            ink += image.GetRed(x, y) < 80;
    EXPECT_GT(ink, 3);

    // Dragging the scroll bar beside a component 10 pixels down moves the panel down (its
    // first row's offset) and narrows nothing without sideways movement.
    Mouse_data& m = view->mouse_data();
    m.node = mat;
    m.element = UI::ELEM_MATERIAL_SCROLL;
    m.preview_data = rows[3];
    m.viewport = nullptr;   // no clamping: the step alone
    ui->open_out_param_width = 1.5f;
    Main_view_mouse_op::scroll_list(m, 0.01f, 0, 10);
    // The scroll bar was grabbed beside the fourth row, yet the offset goes to the first one: the
    // panel moves as a whole, and 10 pixels at 0.01 give 0.1. The grabbed row and the last one
    // keep 0.
    EXPECT_NEAR(rows.front()->scroll_offset, 0.1f, 1e-5f);
    EXPECT_EQ(rows[3]->scroll_offset, 0);
    EXPECT_EQ(rows.back()->scroll_offset, 0);
    Main_view_mouse_op::scroll_list(m, 0.01f, 20, 0);
    // Sideways movement changes the output column: 20 pixels to the right take 0.2 off its width
    // of 1.5.
    EXPECT_NEAR(ui->open_out_param_width, 1.3f, 1e-5f);
}

} // namespace

namespace {

// A node inside an open material wired into the material's components by dragging from its
// output onto the component's connector, as the mouse does it.
class Open_material : public Canvas_mouse {
protected:
    // Builds an open material with two inner nodes that differ in what they hand out, a shader
    // result and a Bsdf, so that both an accepted and a refused wire can be tried on each kind of
    // component.
    void SetUp() override
    {
        Canvas_mouse::SetUp();
        material = new QV::COMPILER::Ambrel_node_class("Mat_Class", true);
        f.classes.emplace_back(material);
        // As a new material has: one output, shown with its preview above the components.
        material->append_parameter(
            false, QV::COMPILER::Graph_parameter(QV::COMPILER::Graph_type_table::builtins().find("Color"), "result"));
        plain = material->add_node(f.make_class("Plastic", {}, {"result"})->create_instance("plastic_1"));
        // A BSDF class hands out a Bsdf.
        auto* glossy = new QV::COMPILER::Source_node_class("Glossy", "shaders.kvd", true);
        f.classes.emplace_back(glossy);
        glossy->append_parameter(
            false, QV::COMPILER::Graph_parameter(QV::COMPILER::Graph_type_table::builtins().find("Bsdf"), "result"));
        bsdf = material->add_node(glossy->create_instance("glossy_1"));
        // Both stand left of the material's output column, one above the other, so neither covers
        // the other's output nor the component connectors.
        set_position(QV::VSKIN::TESTING::Canvas_fixture::rows_only(plain), Vec2(-1.3f, 1.1f));
        set_position(QV::VSKIN::TESTING::Canvas_fixture::rows_only(bsdf), Vec2(-1.3f, -1.2f));
        mat = add(material, "mat_1", 0, 0);
        UI::from(mat)->open_state = UI::OPEN;
        // The inside drawn at the top level's scale: smaller, the inner nodes would be drawn
        // without their rows.
        UI::from(mat)->view_scale = 1.0f / UI::from(mat)->open_height;
    }

    // The window pixel near the guess where a press hits the element of the node (and the
    // named row when a name is given); {-1, -1} when none within 8 pixels does.
    std::array<int, 2> find_pixel(Graph_node* node, Element element, const std::string& name, Vec2 guess)
    {
        // The guess counts rows from the bottom and is turned to window rows first. Growing
        // squares are then tried around it, so the pixel returned is among the nearest. Each
        // square tests its inner pixels again, which is slow but bounded at r = 8.
        const std::array<int, 2> g{int(guess.x + 0.5f), height - 1 - int(guess.y + 0.5f)};
        for (int r = 0; r <= 8; ++r)
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    Hit_record hit;
                    const bool over = view->hit_test(g[0] + dx, g[1] + dy, hit);
                    // The record is read before its viewport is released, and the release comes
                    // before the return, so no viewport is lost on either way out. The variable
                    // name is only compared when one is asked for.
                    const bool found = over && hit.node == node && hit.element == element &&
                                       (name.empty() || hit.get_variable_name() == name);
                    hit.free_viewport();
                    if (found)
                        return {g[0] + dx, g[1] + dy};
                }
        return {-1, -1};
    }
    // Where the program draws a wire's end at the connector: the node's attachment point in
    // the viewport that shows it.
    Vec2 attachment_on_screen(const Viewport& viewport, Graph_node* node, Element element, const char* name)
    {
        // The appearance answers relative to the node's centre, so the node's position is added
        // before the viewport turns the sum into screen space. The viewport has to be the one that
        // shows the node: the material's inside for an inner node, the root for the material
        // itself.
        Draw_state_imp state(view.get(), &viewport);
        view->setup_draw_state(state);
        const Vec2 p = QV::VSKIN::Mod_vskin::get_appearance()->get_attachment_point(state, node, element, name,
                                                                                     nullptr);
        const Vec2 at = QV::VSKIN::position_of(UI::from(node));
        return viewport.to_screen(Vec2(p.x + at.x, p.y + at.y));
    }
    // Like send(), but for a pixel already found. Turning such a pixel into a graph point and back
    // could miss a connector that is only a few pixels wide.
    void send_pixel(Mouse_event::Kind kind, const std::array<int, 2>& p)
    {
        Mouse_event e;
        e.kind = kind;
        e.dragging = kind == Mouse_event::MOTION && view->mouse_data().viewport;
        e.x = p[0];
        e.y = p[1];
        view->handle_mouse(e);
    }

    QV::COMPILER::Ambrel_node_class* material = nullptr;
    Graph_node* plain = nullptr;
    Graph_node* bsdf = nullptr;
    Graph_node* mat = nullptr;
};

TEST_F(Open_material, an_inner_node_dragged_onto_a_component_realises_it_when_the_kinds_match)
{
    ASSERT_NE(QV::VSKIN::Mod_vskin::get_appearance(), nullptr);
    // The steps follow on from each other. Realising a component renames the inner node to the
    // component's name, so the names show which wires were accepted, and a refused wire must leave
    // both names as they were.
    const struct {
        const char* what;
        bool from_bsdf;
        const char* component;
        const char* plain_name;   // the two inner nodes' names afterwards
        const char* bsdf_name;
        bool accepted;
    } steps_[] = {
        {"a shader into the surface BSDF is refused", false, "surface_bsdf", "plastic_1", "glossy_1", false},
        {"a BSDF into the surface is refused", true, "surface", "plastic_1", "glossy_1", false},
        {"a shader into the surface realises it", false, "surface", "surface", "glossy_1", true},
        {"a BSDF into the surface BSDF realises it", true, "surface_bsdf", "surface", "surface_bsdf", true},
    };
    for (const auto& s : steps_) {
        SCOPED_TRACE(s.what);
        shot();   // lays the material's rows out as drawn
        Viewport root;
        Node_list list;
        view->setup_root_viewport(root, list);
        Viewport inside = view->make_child_viewport(&root, mat);
        Graph_node* source = s.from_bsdf ? bsdf : plain;
        // The two ends lie in different viewports: the output belongs to an inner node and is
        // looked up in the material's inside, the component's connector belongs to the material
        // and is looked up at the top level.
        const std::array<int, 2> from =
            find_pixel(source, UI::ELEM_OUTPUT, "", attachment_on_screen(inside, source, UI::ELEM_OUTPUT, "result"));
        const std::array<int, 2> to = find_pixel(
            mat, UI::ELEM_MATERIAL_INPUT, s.component,
            attachment_on_screen(root, mat, UI::ELEM_MATERIAL_INPUT, s.component));
        // find_pixel() gives -1 when nothing near the guess was hit. Stopping here tells a layout
        // that moved apart from a wire that was refused.
        ASSERT_GE(from[0], 0) << "no pixel hits the output of " << source->get_name();
        ASSERT_GE(to[0], 0) << "no pixel hits the connector of " << s.component;
        const int before = undo->get_queue_length();
        send_pixel(Mouse_event::PRESS, from);
        for (int i = 1; i <= 4; ++i)
            send_pixel(Mouse_event::MOTION,
                       {from[0] + (to[0] - from[0]) * i / 4, from[1] + (to[1] - from[1]) * i / 4});
        send_pixel(Mouse_event::RELEASE, to);
        EXPECT_EQ(plain->get_name(), s.plain_name);
        EXPECT_EQ(bsdf->get_name(), s.bsdf_name);
        std::vector<std::string> added;
        for (int i = before; i < undo->get_queue_length(); ++i)
            added.push_back(undo->get_checkpoint_name(i));
        // The rename and the wire make up one checkpoint together, so a single undo takes both
        // back.
        EXPECT_EQ(added, s.accepted ? std::vector<std::string>{"replace_material_component_attachment"}
                                  : std::vector<std::string>())
            << "one undo step for each accepted wire, none for a refused one";
        EXPECT_FALSE(view->mouse_data().wire_drag);
    }
}

} // namespace

namespace {

// The same gesture with the material as view root. Its inside is now the root viewport, so the
// inner node is found there directly, while the material's own connectors are drawn over the
// window at another scale and need a conversion of their own.
TEST_F(Open_material, inside_the_maximized_material_a_drag_onto_its_surface_realises_it)
{
    UI::from(mat)->open_state = UI::MAXIMIZED;
    view->maximize_node(mat, nullptr);
    shot();
    Viewport root;
    Node_list list;
    view->setup_root_viewport(root, list);
    ASSERT_EQ(root.node, mat);
    const std::array<int, 2> from = find_pixel(plain, UI::ELEM_OUTPUT, "",
                                               attachment_on_screen(root, plain, UI::ELEM_OUTPUT, "result"));
    // The maximized node's own connectors are placed in the window's maximized space.
    Draw_state_imp state(view.get(), &root);
    view->setup_draw_state(state);
    const Vec2 p = QV::VSKIN::Mod_vskin::get_appearance()->get_attachment_point(state, mat, UI::ELEM_MATERIAL_INPUT,
                                                                                 "surface", nullptr);
    // The attachment point is relative to the centre of the maximized node, which is the centre of
    // the window. Multiplying by this scale and the window's height gives pixels: at 101 / 600 and
    // a height of 600 one unit is 101 pixels. The rows count from the bottom, as find_pixel()
    // expects.
    const float m = view->get_maximized_scale();
    const std::array<int, 2> to =
        find_pixel(mat, UI::ELEM_MATERIAL_INPUT, "surface",
                   Vec2(float(width) / 2 + p.x * m * float(height), (p.y * m + 0.5f) * float(height)));
    ASSERT_GE(from[0], 0);
    ASSERT_GE(to[0], 0);
    send_pixel(Mouse_event::PRESS, from);
    for (int i = 1; i <= 4; ++i)
        send_pixel(Mouse_event::MOTION, {from[0] + (to[0] - from[0]) * i / 4, from[1] + (to[1] - from[1]) * i / 4});
    send_pixel(Mouse_event::RELEASE, to);
    // The name alone proves the wire: an inner node called after a component is the one that
    // realises it.
    EXPECT_EQ(plain->get_name(), "surface");
}

} // namespace
