// Node previews on a canvas on the display, drawn by the built-in renderer through "GLSL": the
// texture a preview gets, when it is drawn again, and what it shows.
#include "prod/veskgui/vgraph/node_preview/node_preview_painter.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "preview/module/mod_vrender.h"
#include "preview/renderer/default_renderer.h"
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/vgraph/canvas/graph_view.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV;
namespace T = VWXHELPER::TESTING;

class Node_preview_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        char pattern[] = "/tmp/vesk_node_preview_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        std::ofstream(folder + "/flat.kvd")
            << "shader Flat { input: Color c = Color(1.0, 0.5, 0.25, 1.0); output: Color result;\n"
               "  void main() { result = c; } };\n";
        frame = new wxFrame(nullptr, wxID_ANY, "previews", wxPoint(10, 10), wxDefaultSize);
        frame->SetClientSize(640, 480);
        view.reset(new VGRAPH::Graph_view(wxID_ANY, frame));
        frame->Show();
        wxWindow* canvas = view->get_graphics_window()->get_window();
        T::pump_until([canvas] { return canvas->IsShownOnScreen(); }, 3000);
        T::pump_events(50);
        view->initialize();
        ASSERT_TRUE(view->get_graphics_window()->is_initialized());
        static_cast<VESKGUI::Gl_canvas*>(canvas)->focus_GL();
        COMPILER::mod_compiler->add_shader_paths(VESK_SHADER_DIR);
        VRENDER::Mod_vrender::init();
        renderer.init(nullptr);
        renderer.set_backend("GLSL");
        const std::string text = "<root><version major=\"2\" minor=\"0\"/><korvid_code file_name=\"" + folder +
                                 "/flat.kvd\"/><node name=\"n\" class=\"Flat\"><gui_data position=\"0 0\" "
                                 "open_state=\"open\"><preview_data><preview_data_element name=\"result\" "
                                 "type_name=\"Color\" show_preview=\"true\"/></preview_data></gui_data></node></root>";
        ASSERT_TRUE(renderer.load_scene_from_string(text.c_str(), nullptr, nullptr));
        project.set_graph_lib(VSDK::unwrap_graph_library(renderer.get_graph_library(0)));
        node = project.find_node("n");
        ASSERT_TRUE(node);
        record = VGRAPH::Graph_node_ui::from(node)->get_preview_data("", "result", nullptr);
        view->set_project(&project);
        view->zoom_extents(false, false);
        painter = view->get_preview_painter();
    }
    void TearDown() override
    {
        if (view)
            view->set_project(nullptr);
        project.make_placeholder_graph_lib();
        renderer.shut_down();
        VRENDER::Mod_vrender::exit();
        view.reset();
        if (frame)
            frame->Destroy();
        T::pump_events(10);
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    // The colour at the middle of the record's texture.
    std::vector<float> middle()
    {
        const auto size = painter->get_texture_size(record);
        std::vector<float> rgba(4, -1.0f);
        VESKGUI::Ogl_graphics_window* surface = view->get_graphics_window();
        void* target = surface->create_render_target(size.first, size.second);
        surface->read_pixels(target, painter->get_texture(record, ""), VESKGUI::Graphics_window::FORMAT_RGBA8,
                             VESKGUI::Graphics_window::TEXTURE_2D, 6, size.first / 2, size.second / 2, 1, 1,
                             rgba.data());
        VESKGUI::Ogl_graphics_window::destroy_render_target(target);
        return rgba;
    }

    LOG::TESTING::Log_capture log;
    GEN_GL::TESTING::Compiler_session session;
    VRENDER::Vesk_default_renderer& renderer = VRENDER::Vesk_default_renderer::get_singleton();
    VESKGUI::Project project;
    wxFrame* frame = nullptr;
    std::unique_ptr<VGRAPH::Graph_view> view;
    COMPILER::Graph_node* node = nullptr;
    VGRAPH::Preview_variable_data* record = nullptr;
    VGRAPH::Node_preview_painter* painter = nullptr;
    std::string folder;
};

TEST_F(Node_preview_display, a_preview_shows_its_node_and_is_drawn_again_only_when_the_node_changes)
{
    // Without a renderer the preview keeps its frame only.
    ASSERT_EQ(painter, nullptr);
    view->draw();
    view->set_interactive_renderer(&renderer);
    painter = view->get_preview_painter();
    ASSERT_NE(painter, nullptr);
    view->draw();
    ASSERT_EQ(painter->get_render_count(), 1u);
    const auto size = painter->get_texture_size(record);
    EXPECT_GT(size.first, 8u);
    EXPECT_EQ(size.first & (size.first - 1), 0u);
    EXPECT_EQ(size.second & (size.second - 1), 0u);
    std::vector<float> shown = middle();
    EXPECT_NEAR(shown[0], 1.0f, 0.02f);
    EXPECT_NEAR(shown[1], 0.5f, 0.02f);
    EXPECT_NEAR(shown[2], 0.25f, 0.02f);

    // Another frame reuses the image.
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 1u);

    // A parameter edit reaches the node's previews through the change notifier.
    COMPILER::Graph_value value;
    value.numbers = {0.0, 1.0, 0.0, 1.0};
    VGRAPH::Command_mgr::set_parameter_value_interactive(nullptr, node, node, node->inputs().find("c"), value);
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 2u);
    shown = middle();
    EXPECT_NEAR(shown[0], 0.0f, 0.02f);
    EXPECT_NEAR(shown[1], 1.0f, 0.02f);

    // Another renderer's images are not this one's; none at all: no more images.
    view->set_interactive_renderer(nullptr);
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 2u);
    view->set_interactive_renderer(&renderer);
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 3u);
}

TEST_F(Node_preview_display, a_preview_outside_the_canvas_is_not_drawn)
{
    view->set_interactive_renderer(&renderer);
    painter = view->get_preview_painter();
    view->draw();
    ASSERT_NE(painter->get_texture(record, ""), -1);
    // Far off the canvas, with its image stale, nothing is drawn.
    record->invalidate_textures();
    VSKIN::set_position(VGRAPH::Graph_node_ui::from(node), VESKGUI::Vec2(1e6f, 1e6f));
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 1u);
    VSKIN::set_position(VGRAPH::Graph_node_ui::from(node), VESKGUI::Vec2(0, 0));
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 2u);
}

} // namespace
