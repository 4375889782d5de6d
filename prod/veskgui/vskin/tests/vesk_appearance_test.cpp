// The node appearance's geometry without a window: which element lies under a node-local
// point, where wires meet connectors, and how nodes are fitted and clamped.
#include "prod/veskgui/vskin/vesk_appearance_default.h"

#include "prod/veskgui/vskin/mod_vskin.h"
#include "prod/veskgui/vskin/testing/canvas_fixture.h"
#include "prod/veskgui/vdebug/kvd_node_ui.h"
#include "prod/veskgui/gwindow/graphics_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <memory>

namespace {

using namespace QV::VSKIN;
using QV::COMPILER::Graph_node;
using QV::VSKIN::TESTING::Canvas_fixture;
using QV::VSKIN::TESTING::Fixture_draw_state;
typedef Graph_node_ui UI;

// A window 1000 pixels high at zoom 0.1: one pixel is 0.01 units, near enough for full detail,
// so the hit tolerance is 0.12 units.
const int near_height = 1000;
const float near_zoom = 0.1f;

class Appearance : public ::testing::Test {
protected:
    Canvas_fixture f;
    std::unique_ptr<Graph_node> node = f.make_class("Mix", {"a", "b"}, {"result"})->create_instance("mix_1");
    Vesk_appearance_default appearance;
    UI* ui = Canvas_fixture::rows_only(node.get());
};

TEST_F(Appearance, a_closed_node_answers_the_element_under_each_point)
{
    // 2 x 2 at the origin, splitter in the middle: outputs above y = 0.07, inputs below -0.07.
    Fixture_draw_state state(800, near_height, Vec2(0, 0), near_zoom);
    ASSERT_EQ(Vesk_appearance_default::get_lod(ui, state), 0);
    const struct {
        float x, y;
        UI::Element element;
        int index;
    } rows[] = {
        {1.05f, 0, UI::ELEM_EDGE_RIGHT, -1},       // 5 pixels outside, within the tolerance
        {1.2f, 0, UI::ELEM_NONE, -1},
        {0, 1.2f, UI::ELEM_NONE, -1},
        {0.995f, 0.995f, UI::ELEM_CORNER_TOP_RIGHT, -1},
        {-0.95f, 0.95f, UI::ELEM_CORNER_TOP_LEFT, -1},
        {0.95f, -0.95f, UI::ELEM_CORNER_BOTTOM_RIGHT, -1},
        {-0.95f, -0.95f, UI::ELEM_CORNER_BOTTOM_LEFT, -1},
        {0, 0.995f, UI::ELEM_EDGE_TOP, -1},
        {0, -0.995f, UI::ELEM_EDGE_BOTTOM, -1},
        {-0.995f, 0, UI::ELEM_EDGE_LEFT, -1},
        {0.75f, 0.9f, UI::ELEM_OPEN_BUTTON, -1},
        {0.9f, 0.9f, UI::ELEM_MAXIMIZE_BUTTON, -1},
        {0, 0.9f, UI::ELEM_NODE, -1},                // title bar
        {0, 0.05f, UI::ELEM_SPLITTER, -1},
        {0, 0.6f, UI::ELEM_OUTPUT_ROW, 0},           // the row of "result": 0.54 .. 0.69
        {0.95f, 0.6f, UI::ELEM_OUTPUT, 0},           // its connector box at the right edge
        {-0.95f, 0.6f, UI::ELEM_NODE, -1},           // outputs have no left box on a closed node
        {0, 0.75f, UI::ELEM_NODE, -1},               // the margin above the first row
        {0, -0.25f, UI::ELEM_INPUT_ROW, 0},          // "a": -0.33 .. -0.18
        {0, -0.4f, UI::ELEM_INPUT_ROW, 1},           // "b": -0.48 .. -0.33
        {-0.95f, -0.25f, UI::ELEM_INPUT, 0},
        {-0.95f, -0.4f, UI::ELEM_INPUT, 1},
        {0.95f, -0.25f, UI::ELEM_NODE, -1},          // no interface box on a source-code node
        {0, -0.7f, UI::ELEM_NODE, -1},               // below the last input row
    };
    for (const auto& r : rows) {
        int index = -1;
        Preview_variable_data* data = nullptr;
        const UI::Element e = appearance.hit_test_graph_node(state, Vec2(r.x, r.y), node.get(), &index, &data, nullptr);
        EXPECT_EQ(e, r.element) << "at " << r.x << ", " << r.y;
        EXPECT_EQ(index, r.index) << "at " << r.x << ", " << r.y;
    }
}

TEST_F(Appearance, rows_report_their_record_and_the_point_within_the_row)
{
    Fixture_draw_state state(800, near_height, Vec2(0, 0), near_zoom);
    Preview_variable_data* data = nullptr;
    Vec2 local;
    ASSERT_EQ(appearance.hit_test_graph_node(state, Vec2(0, -0.4f), node.get(), nullptr, &data, &local),
              UI::ELEM_INPUT_ROW);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->name, "b");
    EXPECT_NEAR(local.x, 0.89f, 1e-5);
    EXPECT_NEAR(local.y, 0.08f, 1e-5);
}

TEST_F(Appearance, scrolled_rows_move_up_and_a_full_stack_gets_a_scroll_bar)
{
    Fixture_draw_state state(800, near_height, Vec2(0, 0), near_zoom);
    // Scrolled by one row, "b" stands where "a" stood.
    ui->input_scroll = 0.15f;
    int index = -1;
    EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(0, -0.25f), node.get(), &index, nullptr, nullptr),
              UI::ELEM_INPUT_ROW);
    EXPECT_EQ(index, 1);
    ui->input_scroll = 0;
    // Two rows fit the 0.73 high input area (0.11 + 0.3 + margin): no bar at the right edge.
    EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(0.95f, -0.25f), node.get(), nullptr, nullptr, nullptr),
              UI::ELEM_NODE);
    // A splitter low enough that the rows no longer fit brings the bar.
    ui->splitter_position = 0.8f;
    EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(0.95f, -0.8f), node.get(), nullptr, nullptr, nullptr),
              UI::ELEM_INPUT_SCROLL);
}

TEST_F(Appearance, buttons_are_left_out_for_bsdf_and_built_in_classes)
{
    Fixture_draw_state state(800, near_height, Vec2(0, 0), near_zoom);
    std::unique_ptr<Graph_node> bsdf =
        f.make_class("Lambert", {"a"}, {"result"}, "shaders.kvd", true)->create_instance("lambert_1");
    std::unique_ptr<Graph_node> builtin = f.make_class("Add", {"a"}, {"result"}, "")->create_instance("add_1");
    for (Graph_node* n : {bsdf.get(), builtin.get()})
        EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(0.75f, 0.9f), n, nullptr, nullptr, nullptr),
                  UI::ELEM_NODE)
            << n->get_name();
}

TEST_F(Appearance, far_away_a_narrow_node_drops_its_buttons)
{
    Fixture_draw_state near(800, near_height, Vec2(0, 0), near_zoom);
    Fixture_draw_state far(800, 1000, Vec2(0, 0), 1.0f / 30);
    const struct {
        float width;
        const Fixture_draw_state* state;
        float x, y;
        UI::Element element;
    } rows[] = {
        {0.6f, &near, 0.05f, 0.9f, UI::ELEM_OPEN_BUTTON},
        {0.6f, &far, 0.05f, 0.21f, UI::ELEM_NODE},          // half width 0.3 is not above 0.3
        {0.7f, &far, 0.1f, 0.21f, UI::ELEM_OPEN_BUTTON},
        {0.7f, &far, 0.25f, 0.21f, UI::ELEM_MAXIMIZE_BUTTON},
    };
    for (const auto& r : rows) {
        ui->width = r.width;
        EXPECT_EQ(appearance.hit_test_graph_node(*r.state, Vec2(r.x, r.y), node.get(), nullptr, nullptr, nullptr),
                  r.element)
            << "width " << r.width << " at " << r.x;
    }
}

// Keeps each text the appearance draws, where it starts and the width it may take; draws
// nothing. A measured text is 0.05 units a letter.
class Text_window : public QV::VESKGUI::Graphics_window {
public:
    struct Text {
        std::string text;
        float x, max_width;
    };
    std::vector<Text> texts;

    wxWindow* get_window() override { return nullptr; }
    void initialize() override {}
    void set_drop_target(QV::VGRAPH::Graph_view*) override {}
    void begin_draw() override {}
    void end_draw() override {}
    void push_viewport() override {}
    void pop_viewport() override {}
    void set_viewport(int, int, int, int) override {}
    void set_viewport(const Vec2&, const Vec2&) override {}
    void set_projection_perspective(double, double, double, double) override {}
    void set_projection_ortho(double, double, double, double, double, double) override {}
    void set_view_transform(const QV::VESKGUI::Matrix4&) override {}
    void set_model_transform(const QV::VESKGUI::Matrix4&) override {}
    void clear(const QV::VESKGUI::Colour&, double) override {}
    bool load_fonts() override { return false; }
    int create_texture(unsigned, unsigned, Texture_format, Texture_type) override { return 0; }
    void* create_render_target(unsigned, unsigned) override { return nullptr; }
    void begin_render_target(void*, int, Cube_target) override {}
    void end_render_target(void*) override {}
    void read_pixels(void*, int, Texture_format, Texture_type, Cube_target, unsigned, unsigned, unsigned, unsigned,
                     float*) override {}
    void draw_rectangle(Draw_style, const QV::VESKGUI::Colour&, float, float, float, float, float) override {}
    void draw_rectangle(const QV::VESKGUI::Colour&, const QV::VESKGUI::Colour&, float, float, float, float,
                        float) override {}
    void draw_texture(int, float, float, float, float) override {}
    void draw_line(const QV::VESKGUI::Colour&, const Vec2&, const Vec2&) override {}
    void draw_line(const QV::VESKGUI::Colour&, const QV::VESKGUI::Vec3&, const QV::VESKGUI::Vec3&) override {}
    void draw_spline(const QV::VESKGUI::Colour&, const Vec2&, const Vec2&, const Vec2&, const Vec2&, float, bool,
                     bool, bool) override {}
    bool hit_test_spline(const Vec2&, const Vec2&, const Vec2&, const Vec2&, const Vec2&, float) override
    {
        return false;
    }
    void draw_point(const QV::VESKGUI::Colour&, const Vec2&, float) override {}
    void draw_arrow_axis(const QV::VESKGUI::Colour&, const QV::VESKGUI::Vec3&, const QV::VESKGUI::Vec3&, float,
                         bool) override {}
    void draw_text(Font_type, const QV::VESKGUI::Colour&, bool, const char* text, float x, float, float,
                   float max_width) override
    {
        texts.push_back(Text{text ? text : "", x, max_width});
    }
    float measure_text(Font_type, const char* text, float) override { return 0.05f * float(std::strlen(text)); }
    float fit_text(Font_type, const char*, float) override { return 0; }
    void enable_scissor_rect(const Vec2&, const Vec2&) override {}
    void enable_scissor_rect(int, int, int, int) override {}
    void disable_scissor_rect() override {}
    Vec2 transform_point(const Vec2& p) override { return p; }
    void set_animation_time(float) override {}
    float get_animation_time() override { return 0; }
    void set_animation_frame(int) override {}
    int get_animation_frame() override { return 0; }
    int get_maximum_resolution() override { return 0; }
    bool as_rectangle_texture() override { return false; }
    void set_alpha_blending(bool) override {}
};

// The title stops where the open button begins and each row's label within its row, however
// narrow the node; a width of 0 or less would let the text draw whole. A node only 60 pixels
// wide close up is narrower than its buttons and title inset: its title showed under them.
TEST_F(Appearance, titles_and_labels_stay_clear_of_the_buttons_and_inside_the_node)
{
    Fixture_draw_state state(800, near_height, Vec2(0, 0), near_zoom);
    for (const float width : {2.0f, 0.6f, 0.45f, 0.4f, 0.3f}) {
        SCOPED_TRACE("width " + std::to_string(width));
        ui->width = width;
        Text_window window;
        appearance.draw_graph_node(&window, state, node.get());
        const float half = width / 2;
        bool titled = false;
        for (const Text_window::Text& t : window.texts) {
            SCOPED_TRACE(t.text);
            EXPECT_GT(t.max_width, 0.0f) << "a text drawn without bound";
            EXPECT_GE(t.x, -half - 1e-5f);
            if (t.text == "mix 1") {
                titled = true;
                EXPECT_LE(t.x + t.max_width, half - 0.3f + 1e-5f) << "the title runs under the open button";
            } else {
                EXPECT_LE(t.x + t.max_width, half + 1e-5f) << "the label runs past the node";
            }
        }
        EXPECT_EQ(titled, width > 0.4f + 1e-5f);
    }
}

TEST_F(Appearance, wires_meet_the_centres_of_their_rows)
{
    Fixture_draw_state state(800, near_height, Vec2(0, 0), near_zoom);
    const struct {
        UI::Element element;
        const char* name;
        float input_scroll;
        float x, y;
        bool clipped;
    } rows[] = {
        {UI::ELEM_INPUT, "a", 0, -1, -0.255f, false},
        {UI::ELEM_INPUT, "b", 0, -1, -0.405f, false},
        {UI::ELEM_OUTPUT, "result", 0, 1, 0.615f, false},
        {UI::ELEM_INPUT, "missing", 0, -1, -0.48f, true},     // the end of the stack
        {UI::ELEM_INPUT, "a", 0.5f, -1, -0.07f, true},        // scrolled above the stack's top
    };
    for (const auto& r : rows) {
        ui->input_scroll = r.input_scroll;
        bool clipped = !r.clipped;
        const Vec2 p = appearance.get_attachment_point(state, node.get(), r.element, r.name, &clipped);
        EXPECT_NEAR(p.x, r.x, 1e-5) << r.name;
        EXPECT_NEAR(p.y, r.y, 1e-5) << r.name << " scrolled " << r.input_scroll;
        EXPECT_EQ(clipped, r.clipped) << r.name;
    }
}

TEST_F(Appearance, far_away_wires_meet_the_middle_of_the_sides)
{
    // 0.03 units per pixel: level 1.
    Fixture_draw_state state(800, 1000, Vec2(0, 0), 1.0f / 30);
    ASSERT_EQ(Vesk_appearance_default::get_lod(ui, state), 1);
    Vec2 p = appearance.get_attachment_point(state, node.get(), UI::ELEM_INPUT, "b", nullptr);
    EXPECT_FLOAT_EQ(p.x, -1);
    EXPECT_FLOAT_EQ(p.y, 0);
    p = appearance.get_attachment_point(state, node.get(), UI::ELEM_OUTPUT, "result", nullptr);
    EXPECT_FLOAT_EQ(p.x, 1);
    EXPECT_FLOAT_EQ(p.y, 0);
    // A closed node shrinks to its bars: 2 x 0.2 + 2 x 0.11 high, whatever its stored height.
    EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(0, 0.3f), node.get(), nullptr, nullptr, nullptr),
              UI::ELEM_NODE);
    EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(0, 0.7f), node.get(), nullptr, nullptr, nullptr),
              UI::ELEM_NONE);
    EXPECT_FLOAT_EQ(ui->height, 2);
    // A maximized node is always near.
    ui->open_state = UI::MAXIMIZED;
    EXPECT_EQ(Vesk_appearance_default::get_lod(ui, state), 0);
}

TEST_F(Appearance, an_open_node_puts_its_inputs_and_outputs_in_columns)
{
    Fixture_draw_state state(800, near_height, Vec2(0, 0), near_zoom);
    ui->open_state = UI::OPEN;    // 5 x 5 with columns 1.5 wide
    Vec2 p = appearance.get_attachment_point(state, node.get(), UI::ELEM_INPUT, "a", nullptr);
    EXPECT_NEAR(p.x, -2.5f, 1e-5);
    EXPECT_NEAR(p.y, 2.115f, 1e-5);
    p = appearance.get_attachment_point(state, node.get(), UI::ELEM_OUTPUT, "result", nullptr);
    EXPECT_NEAR(p.x, 2.5f, 1e-5);
    EXPECT_NEAR(p.y, 2.115f, 1e-5);
    int index = -1;
    EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(-2, 2.1f), node.get(), &index, nullptr, nullptr),
              UI::ELEM_INPUT_ROW);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(1.8f, 2.1f), node.get(), &index, nullptr, nullptr),
              UI::ELEM_OUTPUT_ROW);
    // The open stacks always carry a scroll bar, beside the inputs' right and the outputs' left.
    EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(-1.17f, 2.1f), node.get(), nullptr, nullptr, nullptr),
              UI::ELEM_INPUT_SCROLL);
    EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(1.17f, 2.1f), node.get(), nullptr, nullptr, nullptr),
              UI::ELEM_OUTPUT_SCROLL);
    // Between its columns a source-code node shows no code view here: the node itself.
    EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(0, 0), node.get(), nullptr, nullptr, nullptr),
              UI::ELEM_NODE);
}

TEST_F(Appearance, an_open_packaged_node_has_a_body_and_interface_connectors)
{
    Fixture_draw_state state(800, near_height, Vec2(0, 0), near_zoom);
    std::unique_ptr<Graph_node> group = f.make_graph_class("Group", {"in"}, {"out"})->create_instance("group_1");
    UI* g = Canvas_fixture::rows_only(group.get());
    g->open_state = UI::OPEN;
    const struct {
        float x, y;
        UI::Element element;
    } rows[] = {
        {0, 0, UI::ELEM_NODE_BODY},
        {0, 2.4f, UI::ELEM_NODE},                        // title bar
        {-2.45f, 2.1f, UI::ELEM_INPUT},
        {-1.05f, 2.1f, UI::ELEM_INTERFACE_OUTPUT},       // the inner side of the class input
        {1.05f, 2.1f, UI::ELEM_INTERFACE_INPUT},         // the inner side of the class output
        {2.45f, 2.1f, UI::ELEM_OUTPUT},
    };
    for (const auto& r : rows)
        EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(r.x, r.y), group.get(), nullptr, nullptr, nullptr),
                  r.element)
            << r.x << ", " << r.y;
    const Vec2 inner = appearance.get_attachment_point(state, group.get(), UI::ELEM_INTERFACE_OUTPUT, "in", nullptr);
    EXPECT_NEAR(inner.x, -1.0f, 1e-5);
    EXPECT_NEAR(inner.y, 2.115f, 1e-5);
}

TEST_F(Appearance, the_rectangle_test_is_strict_and_uses_the_closed_size_of_a_maximized_node)
{
    const struct {
        Vec2 lo, hi;
        int open_state;
        bool meets;
    } rows[] = {
        {Vec2(0.5f, 0.5f), Vec2(3, 3), UI::CLOSED, true},
        {Vec2(1, -3), Vec2(3, 3), UI::CLOSED, false},        // touching the right edge only
        {Vec2(2, 2), Vec2(3, 3), UI::OPEN, true},            // inside the 5 x 5 open node
        {Vec2(2, 2), Vec2(3, 3), UI::MAXIMIZED, false},
        {Vec2(-3, -3), Vec2(-1.5f, 3), UI::CLOSED, false},
    };
    for (const auto& r : rows) {
        ui->open_state = r.open_state;
        EXPECT_EQ(appearance.hit_test_graph_node(r.lo, r.hi, node.get()), r.meets)
            << r.lo.x << ", " << r.lo.y << " open state " << r.open_state;
    }
}

TEST_F(Appearance, fitting_a_closed_node_stacks_its_rows_above_and_below_the_splitter)
{
    std::unique_ptr<Graph_node> n = f.make_class("Split", {"a", "b"}, {"r", "g", "b"})->create_instance("split_1");
    UI* s = Canvas_fixture::rows_only(n.get());
    s->input_scroll = 0.3f;
    s->output_scroll = 0.2f;
    // An input preview does not make the node taller.
    s->get_preview_data("", "a", n->inputs().find("a")->get_itype().get())->show_preview = true;
    appearance.fit_closed_size(n.get(), "", 0);
    EXPECT_NEAR(s->height, 1.73f, 1e-5);
    EXPECT_NEAR(s->splitter_position, (0.67f + 0.27f) / 1.73f, 1e-5);
    EXPECT_FLOAT_EQ(s->width, 2);
    EXPECT_EQ(s->input_scroll, 0);
    EXPECT_EQ(s->output_scroll, 0);
}

TEST_F(Appearance, clamping_keeps_nodes_drawable)
{
    // 0.01 units per pixel: 60 pixels are 0.6 units.
    Fixture_draw_state state(800, near_height, Vec2(0, 0), near_zoom);
    ui->width = 0.3f;
    ui->height = 0.1f;
    ui->open_width = 1;
    ui->splitter_position = 0;
    ui->output_scroll = 5;
    ui->input_scroll = -1;
    appearance.clamp_sizing_and_scrolling(state, node.get());
    EXPECT_NEAR(ui->width, 0.6f, 1e-5);
    EXPECT_NEAR(ui->height, 0.54f, 1e-5);
    EXPECT_NEAR(ui->open_width, 3.0f, 1e-5);    // both columns
    EXPECT_GE(ui->splitter_position, 0.27f / 0.54f - 1e-5);
    EXPECT_LE(ui->splitter_position, 0.27f / 0.54f + 1e-5);
    EXPECT_GE(ui->output_scroll, 0);
    EXPECT_LE(ui->output_scroll, 0.37f + 1e-5);   // the content of one row over an area of 0
    EXPECT_EQ(ui->input_scroll, 0);

    // A splitter dragged to 0 on a roomy node ends at (0.2 + 0.07) / height.
    ui->height = 5;
    ui->splitter_position = 0;
    appearance.clamp_sizing_and_scrolling(state, node.get());
    EXPECT_GE(ui->splitter_position, 0.27f / 5 - 1e-6);
}

TEST_F(Appearance, an_open_node_scrolled_past_its_content_is_pulled_back)
{
    Fixture_draw_state state(800, near_height, Vec2(0, 0), near_zoom);
    ui->open_state = UI::OPEN;
    ui->open_height = 1;
    std::vector<Preview_variable_data*> rows;
    ui->build_preview_data_list("", UI::INPUTS, &rows);
    ASSERT_EQ(rows.size(), 2u);
    // Content 0.52 in a visible 0.6: nothing to scroll, so the first row comes back to 0.
    rows[0]->scroll_offset = -3;
    appearance.clamp_sizing_and_scrolling(state, node.get());
    EXPECT_EQ(rows[0]->scroll_offset, 0);
    // A positive offset absorbs the upward scroll first.
    rows[1]->scroll_offset = 0.2f;
    rows[0]->scroll_offset = -0.1f;
    appearance.clamp_sizing_and_scrolling(state, node.get());
    EXPECT_EQ(rows[0]->scroll_offset, 0);
    EXPECT_NEAR(rows[1]->scroll_offset, 0.08f, 1e-5);   // 0.1 absorbed, then pulled to fit 0.6
}

TEST(Mod_vskin_appearance, the_first_canvas_makes_the_one_appearance)
{
    ASSERT_TRUE(Mod_vskin::init_vesk_appearance_plugin(nullptr));
    Vesk_appearance* first = Mod_vskin::get_appearance();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Mod_vskin::init_vesk_appearance_plugin(nullptr));
    EXPECT_EQ(Mod_vskin::get_appearance(), first);
    EXPECT_FLOAT_EQ(first->get_parameter_size(), 0.15f);
    EXPECT_FLOAT_EQ(first->get_code_text_size(), 0.12f);
}

} // namespace

namespace {

TEST_F(Appearance, an_open_code_node_finds_the_statement_of_a_code_line)
{
    ui->open_state = UI::OPEN;
    ui->open_width = ui->open_height = 5.0f;
    ui->open_in_param_width = ui->open_out_param_width = 1.5f;
    ui->view_scale = 1.0f;
    QV::VGRAPH::Kvd_node_ui* debug = QV::VGRAPH::Kvd_node_ui::from(ui);
    ASSERT_NE(debug, nullptr);
    const char text[] = "line one\nline two\nline three\n";
    debug->source_text.reset(new char[sizeof text]);
    std::copy(text, text + sizeof text, debug->source_text.get());
    QV::VGRAPH::Kvd_node_ui::Statement_line_desc second;
    second.line = 2;
    debug->statements.assign(1, second);
    Fixture_draw_state state(800, near_height, Vec2(0, 0), near_zoom);
    // Between the columns, under the title bar (top at 2.3): line 1 from 2.18, line 2 from 2.06.
    const struct {
        float x, y;
        UI::Element element;
        int index;
    } points[] = {
        {0, 2.1f, UI::ELEM_CODE_LINE, 0},
        {0, 2.25f, UI::ELEM_CODE, -1},
        {0, 1.0f, UI::ELEM_CODE, -1},
        {-2.0f, 2.1f, UI::ELEM_INPUT_ROW, 0}, // the input column keeps its rows
    };
    for (const auto& p : points) {
        int index = -1;
        EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(p.x, p.y), node.get(), &index, nullptr, nullptr), p.element)
            << p.x << ", " << p.y;
        EXPECT_EQ(index, p.index) << p.x << ", " << p.y;
    }
}

} // namespace
