// The material-components panel of an open packaged material: where its rows lie, what a point
// finds on them, and how the node's hit test and connectors reach them.
#include "prod/veskgui/vskin/material_panel.h"

#include "base/log/log.h"
#include "compiler/driver/graph_source_compiler.h"
#include "compiler/driver/mod_compiler.h"
#include "prod/veskgui/vdebug/kvd_node_ui.h"
#include "prod/veskgui/vskin/testing/canvas_fixture.h"
#include "prod/veskgui/vskin/vesk_appearance_default.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

using namespace QV::VSKIN;
using QV::COMPILER::Ambrel_node_class;
using QV::COMPILER::Graph_node;
using QV::VGRAPH::Preview_variable_data;
using QV::VSKIN::TESTING::Canvas_fixture;
using QV::VSKIN::TESTING::Fixture_draw_state;
typedef Graph_node_ui UI;

TEST(Material_panel, each_point_finds_its_row_part)
{
    Preview_variable_data surface("surface", nullptr), displacement("displacement", nullptr),
        volume("volume", nullptr);
    displacement.show_preview = true;
    displacement.open_preview_height = 0.6f;
    // x0 1, rows from 1.22 to 2.5; surface 2 .. 1.85, displacement 1.85 .. 1.1 (label up to
    // 1.25, preview image 1.325 .. 1.775), volume 1.1 .. 0.95.
    const Material_panel panel = layout_material_panel({&surface, &displacement, &volume}, 1.0f, 2.0f, 1.5f);
    ASSERT_EQ(panel.rows.size(), 3u);
    EXPECT_NEAR(panel.rows[1].bottom, 1.1f, 1e-5f);
    const struct {
        float x, y;
        UI::Element element;
        const Preview_variable_data* data;
    } cases[] = {
        {0.95f, 1.9f, UI::ELEM_NONE, nullptr},                 // left of the panel
        {2.55f, 1.9f, UI::ELEM_NONE, nullptr},                 // right of it
        {1.05f, 1.9f, UI::ELEM_MATERIAL_INPUT, &surface},
        {1.15f, 1.9f, UI::ELEM_MATERIAL_SCROLL, &surface},
        {1.5f, 1.9f, UI::ELEM_MATERIAL_ROW, &surface},
        {1.05f, 1.15f, UI::ELEM_MATERIAL_INPUT, &displacement},
        {1.05f, 1.5f, UI::ELEM_NONE, &displacement},           // no connector beside a preview
        {1.15f, 1.5f, UI::ELEM_MATERIAL_SCROLL, &displacement},
        {1.5f, 1.15f, UI::ELEM_MATERIAL_ROW, &displacement},
        {1.6f, 1.5f, UI::ELEM_MATERIAL_PREVIEW, &displacement},
        {1.6f, 1.8f, UI::ELEM_MATERIAL_PREVIEW_TOP, &displacement},
        {1.6f, 1.3f, UI::ELEM_MATERIAL_PREVIEW_BOTTOM, &displacement},
        {2.47f, 1.5f, UI::ELEM_MATERIAL_PREVIEW_RIGHT, &displacement},
        {1.25f, 1.5f, UI::ELEM_MATERIAL_PREVIEW_LEFT, &displacement},
        {2.47f, 1.8f, UI::ELEM_MATERIAL_PREVIEW_TOP_RIGHT, &displacement},
        {1.25f, 1.8f, UI::ELEM_MATERIAL_PREVIEW_TOP_LEFT, &displacement},
        {2.47f, 1.3f, UI::ELEM_MATERIAL_PREVIEW_BOTTOM_RIGHT, &displacement},
        {1.25f, 1.3f, UI::ELEM_MATERIAL_PREVIEW_BOTTOM_LEFT, &displacement},
        {1.5f, 1.0f, UI::ELEM_MATERIAL_ROW, &volume},
        {1.5f, 0.9f, UI::ELEM_NONE, nullptr},                  // below the last row
    };
    for (const auto& c : cases) {
        Preview_variable_data* data = nullptr;
        float local[2] = {5, 5};
        EXPECT_EQ(hit_test_material_panel(panel, c.x, c.y, &data, local), c.element) << c.x << ", " << c.y;
        EXPECT_EQ(data, c.data) << c.x << ", " << c.y;
        if (c.element != UI::ELEM_MATERIAL_PREVIEW) {
            EXPECT_EQ(local[0], -1) << c.x << ", " << c.y;
            continue;
        }
        EXPECT_NEAR(local[0], (1.6f - 1.295f) / 1.13f, 1e-4f);
        EXPECT_NEAR(local[1], 0.175f / 0.45f, 1e-4f);
    }
}

TEST(Material_panel, labels_have_blanks_for_underscores_and_the_rows_follow_the_first_scroll_offset)
{
    Preview_variable_data scattering("volume_scattering", nullptr), ior("ior", nullptr);
    EXPECT_EQ(material_row_label(scattering), "volume scattering");
    EXPECT_EQ(material_row_label(ior), "ior");
    // Under a title at 2.3 and outputs 0.5 high: a gap of 0.05 and the header of 0.12.
    EXPECT_NEAR(material_panel_top(2.3f, 0.5f, {&scattering, &ior}), 1.63f, 1e-5f);
    scattering.scroll_offset = 0.4f;
    ior.scroll_offset = 7;   // only the first row's offset moves the panel
    EXPECT_NEAR(material_panel_top(2.3f, 0.5f, {&scattering, &ior}), 1.23f, 1e-5f);
    EXPECT_NEAR(material_panel_top(2.3f, 0.5f, {}), 1.63f, 1e-5f);
}

class Material_node : public ::testing::Test {
protected:
    Material_node()
    {
        material->add_node(f.make_class("Plastic", {}, {"result"})->create_instance("surface"));
        ui = Canvas_fixture::rows_only(node.get());
        ui->open_state = UI::OPEN;   // 5 x 5, output column 1.5 wide from x = 1
        ui->build_preview_data_list("", UI::MATERIAL_COMPONENTS, &rows);
        for (Preview_variable_data* r : rows)
            r->show_preview = false;
    }
    Canvas_fixture f;
    Ambrel_node_class* material = new Ambrel_node_class("Metal", true);
    std::unique_ptr<QV::COMPILER::Graph_node_class> owned{material};
    std::unique_ptr<Graph_node> node = material->create_instance("metal_1");
    UI* ui = nullptr;
    std::vector<Preview_variable_data*> rows;
    Vesk_appearance_default appearance;
    Fixture_draw_state state{800, 1000, Vec2(0, 0), 0.1f};
};

TEST_F(Material_node, an_open_material_answers_its_component_rows_and_connectors)
{
    ASSERT_EQ(rows.size(), 9u);
    const float top = material_panel_top(
        2.3f, Vesk_appearance_default::get_parameter_stack_height(state, ui, {}, nullptr, nullptr), rows);
    const struct {
        int row;
        float dx;
        UI::Element element;
    } cases[] = {
        {0, 0.05f, UI::ELEM_MATERIAL_INPUT},
        {0, 0.15f, UI::ELEM_MATERIAL_SCROLL},
        {0, 0.8f, UI::ELEM_MATERIAL_ROW},
        {8, 0.05f, UI::ELEM_MATERIAL_INPUT},
        {8, 0.8f, UI::ELEM_MATERIAL_ROW},
    };
    for (const auto& c : cases) {
        const float y = top - 0.15f * float(c.row) - 0.075f;
        Preview_variable_data* data = nullptr;
        EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(1.0f + c.dx, y), node.get(), nullptr, &data, nullptr),
                  c.element)
            << c.row << " " << c.dx;
        EXPECT_EQ(data, rows[size_t(c.row)]) << c.row << " " << c.dx;
    }
    // Below the last component the body of the packaged node.
    EXPECT_EQ(appearance.hit_test_graph_node(state, Vec2(1.8f, top - 9 * 0.15f - 0.05f), node.get(), nullptr,
                                             nullptr, nullptr),
              UI::ELEM_NODE_BODY);

    // A wire from a component's node meets the middle of its connector, also below a preview.
    rows[2]->show_preview = true;
    rows[2]->open_preview_height = 0.5f;
    bool clipped = true;
    Vec2 p = appearance.get_attachment_point(state, node.get(), UI::ELEM_MATERIAL_INPUT, "ior", &clipped);
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, top - 0.15f * 4 - 0.5f + 0.075f, 1e-4f);
    EXPECT_FALSE(clipped);
    p = appearance.get_attachment_point(state, node.get(), UI::ELEM_MATERIAL_INPUT, "transparency", &clipped);
    EXPECT_NEAR(p.y, top - 0.15f * 3 - 0.5f + 0.075f, 1e-4f);
    appearance.get_attachment_point(state, node.get(), UI::ELEM_MATERIAL_INPUT, "no_such", &clipped);
    EXPECT_TRUE(clipped);
}

TEST_F(Material_node, clamping_counts_the_panel_to_the_output_column_and_keeps_previews_large_enough)
{
    // Visible 5 - 0.4; content: the empty outputs 0.22, the gap and header 0.17 and nine rows
    // of 0.15, 1.74 in all. An offset of 3 on the first component leaves 0.14 too much.
    rows[0]->scroll_offset = 3;
    rows[4]->open_preview_height = 0.1f;
    appearance.clamp_sizing_and_scrolling(state, node.get());
    EXPECT_NEAR(rows[0]->scroll_offset, 2.86f, 1e-4f);
    EXPECT_NEAR(rows[4]->open_preview_height, 0.225f, 1e-6f);
    // A shown preview is content too: the panel may not scroll it out of the column.
    rows[0]->scroll_offset = 3;
    rows[4]->show_preview = true;
    rows[4]->open_preview_height = 1;
    appearance.clamp_sizing_and_scrolling(state, node.get());
    EXPECT_NEAR(rows[0]->scroll_offset, 1.86f, 1e-4f);
    // Within the column nothing moves; the panel never starts above the outputs' end.
    rows[0]->scroll_offset = 0.5f;
    appearance.clamp_sizing_and_scrolling(state, node.get());
    EXPECT_NEAR(rows[0]->scroll_offset, 0.5f, 1e-6f);
    rows[0]->scroll_offset = -0.5f;
    appearance.clamp_sizing_and_scrolling(state, node.get());
    EXPECT_EQ(rows[0]->scroll_offset, 0);
}

TEST(Code_node_column, clamping_counts_the_debug_rows_to_the_output_column)
{
    ASSERT_TRUE(QV::LOG::Vsdk_log::init());
    ASSERT_TRUE(QV::COMPILER::Mod_compiler::init());
    char dir[] = "/tmp/vskin_code_column_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/column.kvd";
    std::ofstream(path) << "shader Column { input: float k = 1.0; output: Color result;\n"
                           "  void main() {\n"
                           "    float a = k;\n"
                           "    result = Color(a, a, a, 1.0); } };\n";
    {
        QV::COMPILER::Graph_source_compiler compiler;
        QV::COMPILER::Korvid_source_info info;
        compiler.compile_file(path, info);
        auto source = std::make_shared<QV::COMPILER::Compiled_korvid_source>(path, std::move(info), &compiler);
        QV::COMPILER::Source_node_class code_class(source, "Column");
        std::unique_ptr<Graph_node> node = code_class.create_instance("column_1");
        UI* ui = Canvas_fixture::rows_only(node.get());
        ui->open_state = UI::OPEN;   // 5 x 5: 4.6 between title and bottom bar
        QV::VGRAPH::Kvd_node_ui* debug = QV::VGRAPH::Kvd_node_ui::from(ui);
        ASSERT_TRUE(debug);
        int line4 = -1;
        for (std::size_t i = 0; i < debug->statements.size(); ++i)
            if (debug->statements[i].line == 4)
                line4 = int(i);
        ASSERT_GE(line4, 0);
        debug->select_statement(line4);
        std::vector<Preview_variable_data*> rows;
        debug->build_preview_data_list("", &rows);
        ASSERT_FALSE(rows.empty());
        for (Preview_variable_data* r : rows)
            r->show_preview = false;
        rows[0]->scroll_offset = 100;
        rows.back()->closed_preview_height = 0.05f;
        Fixture_draw_state state(800, 1000, Vec2(0, 0), 0.1f);
        Vesk_appearance_default appearance;
        appearance.clamp_sizing_and_scrolling(state, node.get());
        // The output column holds the outputs (margins 0.22 and the row of "result"), the
        // column's start 0.15 below them and its rows: the first row's offset keeps the rest.
        EXPECT_NEAR(rows[0]->scroll_offset, 4.6f - (0.22f + 0.15f + 0.15f + 0.15f * float(rows.size())), 1e-4f);
        EXPECT_NEAR(rows.back()->closed_preview_height, 0.225f, 1e-6f);
    }
    std::remove(path.c_str());
    rmdir(dir);
    QV::COMPILER::Mod_compiler::exit();
    QV::LOG::Vsdk_log::exit();
}

} // namespace
