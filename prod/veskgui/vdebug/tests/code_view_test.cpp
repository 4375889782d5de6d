#include "prod/veskgui/vdebug/code_view.h"

#include "prod/veskgui/gwindow/graphics_window.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::VGRAPH;
using QV::VESKGUI::Colour;
using QV::VESKGUI::Graphics_window;
using QV::VESKGUI::Matrix4;
using QV::VESKGUI::Vec2;
using QV::VESKGUI::Vec3;

// Records the filled rectangles and the texts; every other drawing does nothing. Each glyph is
// as wide as it is high.
class Recording_window final : public Graphics_window {
public:
    struct Fill {
        Colour colour;
        float x, y, w, h;
    };
    struct Text {
        std::string text;
        float x, y, height;
    };
    // Both lists keep the order of the draw calls. fill_of relies on this to find the topmost
    // fill, and the text test to tell line numbers from code.
    std::vector<Fill> fills;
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
    void set_view_transform(const Matrix4&) override {}
    void set_model_transform(const Matrix4&) override {}
    void clear(const Colour&, double) override {}
    bool load_fonts() override { return true; }
    int create_texture(unsigned, unsigned, Texture_format, Texture_type) override { return 0; }
    void* create_render_target(unsigned, unsigned) override { return nullptr; }
    void begin_render_target(void*, int, Cube_target) override {}
    void end_render_target(void*) override {}
    void read_pixels(void*, int, Texture_format, Texture_type, Cube_target, unsigned, unsigned, unsigned, unsigned,
                     float*) override {}
    // Only filled rectangles are kept, so an outline drawn at the place of a line cannot be
    // mistaken for its background.
    void draw_rectangle(Draw_style style, const Colour& colour, float x, float y, float w, float h, float) override
    {
        if (style == STYLE_FILLED)
            fills.push_back(Fill{colour, x, y, w, h});
    }
    // This overload takes an outline colour first and the fill colour second; the fill is what
    // counts as the background here.
    void draw_rectangle(const Colour&, const Colour& fill, float x, float y, float w, float h, float) override
    {
        fills.push_back(Fill{fill, x, y, w, h});
    }
    void draw_texture(int, float, float, float, float) override {}
    void draw_line(const Colour&, const Vec2&, const Vec2&) override {}
    void draw_line(const Colour&, const Vec3&, const Vec3&) override {}
    void draw_spline(const Colour&, const Vec2&, const Vec2&, const Vec2&, const Vec2&, float, bool, bool,
                     bool) override {}
    bool hit_test_spline(const Vec2&, const Vec2&, const Vec2&, const Vec2&, const Vec2&, float) override
    {
        return false;
    }
    void draw_point(const Colour&, const Vec2&, float) override {}
    void draw_arrow_axis(const Colour&, const Vec3&, const Vec3&, float, bool) override {}
    void draw_text(Font_type, const Colour&, bool, const char* text, float x, float y, float height, float) override
    {
        texts.push_back(Text{text, x, y, height});
    }
    // The width is the number of characters times the height, so a one-digit line number is
    // exactly one line height wide. The test of the right-aligned numbers depends on that.
    float measure_text(Font_type, const char* text, float height) override
    {
        return float(std::string(text).size()) * height;
    }
    float fit_text(Font_type, const char*, float) override { return 0; }
    void enable_scissor_rect(const Vec2&, const Vec2&) override {}
    void enable_scissor_rect(int, int, int, int) override {}
    void disable_scissor_rect() override {}
    Vec2 transform_point(const Vec2& p) override { return p; }
    void set_animation_time(float) override {}
    float get_animation_time() override { return 0; }
    void set_animation_frame(int) override {}
    int get_animation_frame() override { return 0; }
    int get_maximum_resolution() override { return 4096; }
    bool as_rectangle_texture() override { return false; }
    void set_alpha_blending(bool) override {}
};

// Gives each test a fresh code node with its GUI and debug state, and helpers that fill in the
// text and statements by hand instead of having them read from a source file.
class Code_view_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each object is built on the one before it: the class makes the node, the GUI state takes
        // the node, and the debug state takes the GUI state.
        node_class.reset(new QV::COMPILER::Source_node_class("Probe", "/nonexistent/probe.kvd"));
        node = node_class->create_instance("probe");
        ui.reset(new Graph_node_ui(node.get()));
        debug.reset(new Kvd_node_ui(ui.get()));
    }
    // Stores a copy of text that the debug state owns. The length n leaves out the final zero, so
    // n + 1 characters are allocated and copied. The statements and line_count stay as they were.
    void set_text(const char* text)
    {
        const std::size_t n = std::char_traits<char>::length(text);
        debug->source_text.reset(new char[n + 1]);
        std::char_traits<char>::copy(debug->source_text.get(), text, n + 1);
    }
    // Replaces the statements with one for each given line, in the given order; a line may occur
    // twice. The selected statement is not changed, so its index may end up outside the new list.
    void set_statements(std::vector<int> lines)
    {
        debug->statements.clear();
        for (int l : lines) {
            // The file name stays empty, and the view treats such a statement as belonging to the
            // text it shows.
            Kvd_node_ui::Statement_line_desc d;
            d.line = l;
            debug->statements.push_back(d);
        }
    }
    // The colour filled over code line `line` (1-based), the last fill winning; -1 for none.
    static int fill_of(const Recording_window& w, const Code_view_box& b, int line)
    {
        const float base = (b.y_top - CODE_LINE_HEIGHT + b.ty) * b.scale - float(line - 1) * CODE_LINE_HEIGHT * b.scale;
        int found = -1;
        // Position and height must both match, so a larger rectangle that merely covers the line
        // is not counted. Going through all the fills leaves the index of the last match, the one
        // painted on top.
        for (std::size_t i = 0; i < w.fills.size(); ++i)
            if (std::fabs(w.fills[i].y - base) < 1e-4f && std::fabs(w.fills[i].h - CODE_LINE_HEIGHT * b.scale) < 1e-4f)
                found = int(i);
        if (found < 0)
            return -1;
        // The colours are told apart by one or two channels. Any other colour gives 3, so a wrong
        // colour can be told from a missing fill, which gives -1.
        const Colour& c = w.fills[std::size_t(found)].colour;
        if (c[0] == 1.0f && std::fabs(c[1] - 0.85f) < 1e-6f)
            return 1;   // pale red
        if (std::fabs(c[0] - 0.4f) < 1e-6f && c[1] == 1.0f)
            return 2;   // green
        if (std::fabs(c[0] - 0.92f) < 1e-6f)
            return 0;   // grey
        return 3;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // debug state goes before the GUI state it points to, then the node and finally its class.
    std::unique_ptr<QV::COMPILER::Source_node_class> node_class;
    std::unique_ptr<QV::COMPILER::Graph_node> node;
    std::unique_ptr<Graph_node_ui> ui;
    std::unique_ptr<Kvd_node_ui> debug;
};

TEST(Code_view_open, OnlyCodeNodesOpenIntoTheCodeView)
{
    QV::COMPILER::Source_node_class code("Probe", "/nonexistent/probe.kvd");
    std::unique_ptr<QV::COMPILER::Graph_node> node = code.create_instance("probe");
    Graph_node_ui* ui = Graph_node_ui::from(node.get());
    ASSERT_NE(ui, nullptr);
    Kvd_node_ui* debug = open_code_view(ui);
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(ui->open_state, Graph_node_ui::OPEN);
    // Opening the view again must return the same debug state and must not reduce a maximized node
    // to a merely open one.
    ui->open_state = Graph_node_ui::MAXIMIZED;
    EXPECT_EQ(open_code_view(ui), debug);
    EXPECT_EQ(ui->open_state, Graph_node_ui::MAXIMIZED);
    // A copy of the node starts without the original's debug state.
    std::unique_ptr<QV::COMPILER::Graph_data> copy = ui->clone(node.get());
    EXPECT_EQ(static_cast<Graph_node_ui*>(copy.get())->get_debug_state(), nullptr);

    // A node of a class that does not come from Korvid source has no code to show, so the call
    // returns null and leaves the node closed. A null node is accepted in the same way.
    QV::COMPILER::Ambrel_node_class packaged("Pack", true);
    std::unique_ptr<QV::COMPILER::Graph_node> other = packaged.create_instance("pack");
    Graph_node_ui* other_ui = Graph_node_ui::from(other.get());
    EXPECT_EQ(open_code_view(other_ui), nullptr);
    EXPECT_EQ(other_ui->open_state, Graph_node_ui::CLOSED);
    EXPECT_EQ(open_code_view(nullptr), nullptr);
}

TEST(Code_view_lines, BreaksTabsAndCarriageReturns)
{
    // A tab fills up to the next multiple of the tab width: after "a" a width of 4 adds three
    // spaces, after "abcd" it adds four. A width of 0 gives a single space. A newline at the end
    // of the text does not start another line, so "\n\n" is two empty lines and not three.
    const struct {
        const char* text;
        int tab;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nb\nc", 4, {"a", "b", "c"}},
        {"a\nb\nc\n", 4, {"a", "b", "c"}},
        {"a\r\nb", 4, {"a", "b"}},
        {"a\tb", 4, {"a   b"}},
        {"abcd\tb", 4, {"abcd    b"}},
        {"\tx", 2, {"  x"}},
        {"a\tb", 0, {"a b"}},
        {"\n\n", 4, {"", ""}},
        {"", 4, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(code_view_lines(c.text, c.tab), c.lines) << c.text;
    EXPECT_TRUE(code_view_lines(nullptr, 4).empty());
}

TEST_F(Code_view_test, ErrorLinesPaleRedCurrentGreenOthersGrey)
{
    set_text("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    set_statements({5, 9});
    debug->has_errors = true;
    debug->selected_statement = 1;
    Recording_window w;
    const Code_view_box box{0.0f, 2.0f, 3.0f, 0.0f, 1.0f, 0.0f, 0.0f, 4};
    draw_code(&w, *debug, box);
    EXPECT_EQ(fill_of(w, box, 5), 1);
    EXPECT_EQ(fill_of(w, box, 9), 2);
    EXPECT_EQ(fill_of(w, box, 1), 0);
    EXPECT_EQ(fill_of(w, box, 10), 0);
    // Without errors the statement lines keep the node's own background.
    debug->has_errors = false;
    debug->selected_statement = 7;   // out of range: the first entry is current
    Recording_window normal;
    draw_code(&normal, *debug, box);
    EXPECT_EQ(fill_of(normal, box, 9), -1);
    EXPECT_EQ(fill_of(normal, box, 5), 2);
}

TEST_F(Code_view_test, LineNumbersAndTextScaleWithTheView)
{
    set_text("a\tb\nx");
    set_statements({1});
    const struct {
        float scale;
    } cases[] = {{1.0f}, {2.0f}};
    for (const auto& c : cases) {
        Recording_window w;
        const Code_view_box box{0.0f, 2.0f, 3.0f, 0.0f, c.scale, 0.0f, 0.0f, 4};
        draw_code(&w, *debug, box);
        // Two texts for each of the two lines, the number before the code. The indices below rest
        // on this order, and the ASSERT keeps them inside the list.
        ASSERT_EQ(w.texts.size(), 4u);
        const float pitch = CODE_LINE_HEIGHT * c.scale;
        // The code starts 0.3 from the left at scale 1. At scale 2 it starts at 0.6 and the number
        // ends at 0.4, since the gap of 0.1 grows with the scale as well.
        const float x_t = c.scale * 0.3f;
        EXPECT_EQ(w.texts[0].text, "1");
        EXPECT_FLOAT_EQ(w.texts[0].height, pitch);
        // right-aligned to end 0.1 before the text
        EXPECT_FLOAT_EQ(w.texts[0].x + pitch, x_t - 0.1f * c.scale);
        EXPECT_EQ(w.texts[1].text, "a   b");
        EXPECT_FLOAT_EQ(w.texts[1].x, x_t);
        EXPECT_EQ(w.texts[2].text, "2");
        EXPECT_FLOAT_EQ(w.texts[0].y - w.texts[2].y, pitch);
        EXPECT_EQ(w.texts[3].text, "x");
    }
    // No text, nothing drawn.
    debug->source_text.reset();
    Recording_window empty;
    draw_code(&empty, *debug, Code_view_box{});
    EXPECT_TRUE(empty.fills.empty());
    EXPECT_TRUE(empty.texts.empty());
}

TEST_F(Code_view_test, HitTestFindsTheStatementOfTheLine)
{
    set_text("1\n2\n3\n4\n5\n");
    set_statements({2, 4, 4});
    const Code_view_box box{0.0f, 2.0f, 3.0f, 0.0f, 1.0f, 0.0f, 0.0f, 4};
    const struct {
        float x, y;
        Graph_node_ui::Element element;
        int index;
    } cases[] = {
        {1.0f, 1.95f, Graph_node_ui::ELEM_CODE, -1},        // line 1
        {1.0f, 1.83f, Graph_node_ui::ELEM_CODE_LINE, 0},    // line 2
        {1.0f, 1.59f, Graph_node_ui::ELEM_CODE_LINE, 1},    // line 4, its first entry
        {1.0f, 0.10f, Graph_node_ui::ELEM_CODE, -1},        // below the text
        {4.0f, 1.83f, Graph_node_ui::ELEM_NONE, -1},        // right of the view
        {1.0f, 2.50f, Graph_node_ui::ELEM_NONE, -1},        // above it
    };
    for (const auto& c : cases) {
        // Starts at a value that no case expects, so the test also notices when a miss fails to
        // set the index to -1.
        int index = 7;
        EXPECT_EQ(hit_test_code(*debug, box, c.x, c.y, &index), c.element) << c.x << "," << c.y;
        EXPECT_EQ(index, c.index) << c.x << "," << c.y;
    }
    // A statement of another file (an included or imported one) has no line here.
    ASSERT_NE(debug->get_kvd_class(), nullptr);
    set_statements({2});
    Kvd_node_ui::Statement_line_desc other;
    other.line = 4;
    other.file = "/elsewhere/imported.kvd";
    debug->statements.push_back(other);
    int at = 7;
    EXPECT_EQ(hit_test_code(*debug, box, 1.0f, 1.59f, &at), Graph_node_ui::ELEM_CODE);
    EXPECT_EQ(at, -1);
    // A statement that names the class's own source file counts just like one with an empty file
    // name.
    debug->statements[0].file = debug->get_kvd_class()->get_source_file();
    EXPECT_EQ(hit_test_code(*debug, box, 1.0f, 1.83f, &at), Graph_node_ui::ELEM_CODE_LINE);
    EXPECT_EQ(at, 0);
    // A view scrolled down by one line finds line 3 where line 2 was.
    set_statements({3});
    Code_view_box scrolled = box;
    scrolled.ty = CODE_LINE_HEIGHT;
    int index = -1;
    EXPECT_EQ(hit_test_code(*debug, scrolled, 1.0f, 1.83f, &index), Graph_node_ui::ELEM_CODE_LINE);
    EXPECT_EQ(index, 0);
}

TEST(Debug_rows, the_column_under_the_outputs_hits_labels_previews_their_edges_and_the_scroll_bar)
{
    typedef Graph_node_ui UI;
    Preview_variable_data a("a", nullptr), b("b", nullptr), c("c", nullptr);
    b.show_preview = true;
    // The two heights differ so that a mix-up shows: with the closed height b would end at 0.7
    // instead of 0.2.
    b.open_preview_height = 1.0f;
    b.closed_preview_height = 0.5f;   // an open node's height applies
    std::vector<Preview_variable_data*> rows{&a, &b, &c};
    // Right edge 3, output column 1.22 wide: rows from x 2 to 3; the outputs take 0.35 below
    // the top at 2, so the column begins at 1.5.
    const Debug_row_column column = layout_debug_rows(rows, 3.0f, 1.22f, 2.0f, 0.35f);
    EXPECT_FLOAT_EQ(column.x, 2.0f);
    EXPECT_FLOAT_EQ(column.width, 1.0f);
    ASSERT_EQ(column.rows.size(), 3u);
    // Row a is only a label and takes 1.5 down to 1.35. Row b takes 1.15 more, 1 for its preview
    // and 0.15 for the label under it, and ends at 0.2. Row c then ends at 0.05.
    EXPECT_FLOAT_EQ(column.rows[1].top, 1.35f);
    EXPECT_FLOAT_EQ(column.rows[1].bottom, 0.2f);
    const struct {
        float x, y;
        UI::Element element;
        Preview_variable_data* data;
    } cases[] = {
        {2.5f, 1.40f, UI::ELEM_DEBUG_ROW, &a},
        {1.95f, 1.40f, UI::ELEM_DEBUG_SCROLL, &a},
        {1.80f, 1.40f, UI::ELEM_NONE, nullptr},
        {2.5f, 1.60f, UI::ELEM_NONE, nullptr},               // above the column: the outputs
        {2.5f, 0.30f, UI::ELEM_DEBUG_ROW, &b},               // the label under b's preview
        {2.5f, 0.85f, UI::ELEM_DEBUG_PREVIEW, &b},
        {2.5f, 1.30f, UI::ELEM_DEBUG_PREVIEW_TOP, &b},
        {2.5f, 0.40f, UI::ELEM_DEBUG_PREVIEW_BOTTOM, &b},
        {2.95f, 0.85f, UI::ELEM_DEBUG_PREVIEW_RIGHT, &b},
        {2.05f, 0.85f, UI::ELEM_DEBUG_PREVIEW_LEFT, &b},
        {2.95f, 1.30f, UI::ELEM_DEBUG_PREVIEW_TOP_RIGHT, &b},
        {2.05f, 1.30f, UI::ELEM_DEBUG_PREVIEW_TOP_LEFT, &b},
        {2.95f, 0.40f, UI::ELEM_DEBUG_PREVIEW_BOTTOM_RIGHT, &b},
        {2.05f, 0.40f, UI::ELEM_DEBUG_PREVIEW_BOTTOM_LEFT, &b},
        {2.5f, 0.10f, UI::ELEM_DEBUG_ROW, &c},
        {2.5f, 0.00f, UI::ELEM_NONE, nullptr},               // below the rows: the code
    };
    // The preview of b reaches from y 1.35 down to 0.35 and from x 2 to 3. The points 0.05 inside
    // a border hit that edge, and those near two borders hit the corner. Left of the rows, x 1.95
    // is on the scroll bar and x 1.80 is already outside.
    for (const auto& k : cases) {
        Preview_variable_data* data = nullptr;
        float local[2];
        EXPECT_EQ(hit_test_debug_rows(column, k.x, k.y, &data, local), k.element) << k.x << "," << k.y;
        EXPECT_EQ(data, k.data) << k.x << "," << k.y;
    }
    // The middle of the preview is the middle of its image.
    float local[2];
    // The point is halfway between 2 and 3 and between 0.35 and 1.35, hence 0.5 on both axes. The
    // row is not wanted, so null is passed for it. The ASSERT comes first because local has no
    // value until a preview is hit.
    ASSERT_EQ(hit_test_debug_rows(column, 2.5f, 0.85f, nullptr, local), UI::ELEM_DEBUG_PREVIEW);
    EXPECT_NEAR(local[0], 0.5f, 1e-5f);
    EXPECT_NEAR(local[1], 0.5f, 1e-5f);
    // The first row's scroll offset moves the whole column.
    a.scroll_offset = 0.1f;
    // The rows are laid out again because column keeps the positions computed earlier. The bottom
    // of c goes from 0.05 to -0.05, which shows that the offset of a carries through to the last
    // row.
    EXPECT_FLOAT_EQ(layout_debug_rows(rows, 3.0f, 1.22f, 2.0f, 0.35f).rows[2].bottom, -0.05f);
    EXPECT_EQ(debug_row_label(a), "a");
}

} // namespace
