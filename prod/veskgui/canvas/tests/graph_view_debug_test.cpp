// The debugger's mouse cases on a canvas without a window: a shift-drag over a preview moves
// the preview renderer's selected lights through the preview's own camera instead of turning
// the preview, and a control-drag neither turns it nor reaches a value window that a canvas
// without a window does not have.
#include "prod/veskgui/canvas/graph_view.h"
#include "preview/renderer/vesk_test_renderer.h"
#include "prod/veskgui/canvas/mouse_ops.h"
#include "prod/veskgui/canvas/selection_mgr.h"
#include "prod/veskgui/vgraph/node_preview/preview_camera.h"
#include "prod/veskgui/vskin/testing/canvas_fixture.h"
#include "shadergraph/model/compiler_library.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace QV;
using namespace QV::VGRAPH;
typedef Graph_node_ui UI;

// A preview renderer that records how the selected lights were moved.
struct Light_recorder : VRENDER::Vesk_test_renderer {
    struct Move {
        float dx, dy;
        std::vector<double> view;
    };
    const char* get_name() const override { return "lights"; }
    void manipulate_selected_lights(float dx, float dy, const double* view) override
    {
        moves.push_back(Move{dx, dy, std::vector<double>(view, view + 16)});
    }

    std::vector<Move> moves;
};

class Preview_drag : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = library.add_node(f.make_class("Mix", {"a"}, {"result"})->create_instance("mix_1"));
        project.set_graph_lib(&library);
        view.set_project(&project);
        view.set_interactive_renderer(&renderer);
        record.show_preview = true;
        record.orbit = 0.5f;
        record.tilt = 0.25f;
        record.zoom = 3.0f;
    }
    void TearDown() override
    {
        Selection_mgr::instance().clear_selection();
    }
    // A left press on the record's preview, then a drag by (dx, dy) pixels and the release.
    void drag(bool shift, bool control, int dx, int dy)
    {
        Mouse_data& m = view.mouse_data();
        view.collect_mouse_data(0, 0);
        m.node = node;
        m.element = UI::ELEM_OUTPUT_PREVIEW;
        m.preview_data = &record;
        m.button = 0;
        m.shift = shift;
        m.control = control;
        m.x = m.last_x = m.press_x = 10;
        m.y = m.last_y = m.press_y = 20;
        Main_view_mouse_op& op = *view.main_mouse_op();
        op.start(m);
        ASSERT_EQ(op.get_state(), Main_view_mouse_op::ROTATE_PREVIEW);
        record.textures_invalid = false;
        m.x += dx;
        m.y += dy;
        op.move(m);
        moved_textures = record.textures_invalid;
        op.end(m);
    }

    VSKIN::TESTING::Canvas_fixture f;
    COMPILER::Graph_library library;
    VESKGUI::Project project;
    Graph_view view{Graph_view::canvas_window_id, nullptr};
    Light_recorder renderer;
    Preview_variable_data record{"result", nullptr};
    COMPILER::Graph_node* node = nullptr;
    bool moved_textures = false;
};

TEST_F(Preview_drag, shift_moves_the_selected_lights_through_the_previews_camera_and_keeps_the_preview)
{
    drag(true, false, 7, -3);
    ASSERT_EQ(renderer.moves.size(), 1u);
    EXPECT_FLOAT_EQ(renderer.moves[0].dx, 7.0f);
    EXPECT_FLOAT_EQ(renderer.moves[0].dy, 3.0f);   // window rows grow downwards, the view's y up
    const VESKGUI::Matrix4 camera = preview_view_transform(record);
    for (int i = 0; i < 16; ++i)
        EXPECT_DOUBLE_EQ(renderer.moves[0].view[std::size_t(i)], double(camera[std::size_t(i)])) << i;
    EXPECT_TRUE(moved_textures);
    EXPECT_FLOAT_EQ(record.orbit, 0.5f);
    EXPECT_FLOAT_EQ(record.tilt, 0.25f);
}

TEST_F(Preview_drag, a_plain_drag_turns_the_preview_and_a_control_drag_leaves_it)
{
    const struct {
        bool control;
        float orbit, tilt;
    } cases[] = {
        {false, 0.5f - 0.07f, 0.25f + 0.03f},
        {true, 0.5f, 0.25f},
    };
    for (const auto& c : cases) {
        record.orbit = 0.5f;
        record.tilt = 0.25f;
        drag(false, c.control, 7, -3);
        EXPECT_NEAR(record.orbit, c.orbit, 1e-6f) << c.control;
        EXPECT_NEAR(record.tilt, c.tilt, 1e-6f) << c.control;
    }
    EXPECT_TRUE(renderer.moves.empty());
    EXPECT_EQ(view.get_debug_variable_window(), nullptr);
}

} // namespace
