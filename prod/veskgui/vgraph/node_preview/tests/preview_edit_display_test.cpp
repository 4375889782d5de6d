// Value edits on a canvas of previews drawn by the built-in renderer through "GLSL": a chain
// of add nodes whose top input feeds every preview. What an edit costs is counted where it is
// spent: the painter's render passes and the programs the renderer compiles and links.
#include "prod/veskgui/vgraph/node_preview/node_preview_painter.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "preview/module/mod_vrender.h"
#include "preview/renderer/activation_glsl.h"
#include "preview/renderer/default_renderer.h"
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/canvas/graph_view.h"
#include "prod/veskgui/vgraph/canvas_edits.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/parameter_edits.h"
#include "prod/veskgui/vgraph/project_checkpoints.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;
namespace T = VWXHELPER::TESTING;

// The renderer's live values, as the parameter editor's host hands them over.
struct Live_values : VGRAPH::Interactive_change_target {
    bool interactive_parameter_change(const std::string& node, const std::string& origin, const std::string& parameter,
                                      const COMPILER::Graph_value& value) override
    {
        return renderer->interactive_parameter_change(node.c_str(), origin.c_str(), parameter.c_str(), value);
    }
    VSDK::IVesk_renderer* renderer = nullptr;
};

// a = left + right; b = c = a + a; d = b + c = 4a; "far" = a + a stands off the canvas, and so
// does "tint", a colour of its own, until a test brings it on.
const char* const NAMES[] = {"a", "b", "c", "d", "far", "tint"};

std::string node_text(const std::string& name, const std::string& inputs)
{
    return "<node name=\"" + name + "\" class=\"Math_float3_add\">" + inputs + "<gui_data><preview_data><preview_data_element name=\"result\" type_name=\"float3\" show_preview=\"true\"/>"
           "</preview_data></gui_data></node>";
}

std::string wired(const char* left, const char* right)
{
    return std::string("<input name=\"left\"><attachment target_name=\"result\" target_node=\"") + left +
           "\"/></input><input name=\"right\"><attachment target_name=\"result\" target_node=\"" + right +
           "\"/></input>";
}

std::string chain_project()
{
    return "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/>"
           "<korvid_code file_name=\"sample_shaders.kvd\"/>" +
           node_text("a", "<input name=\"left\" value=\"0.05 0.05 0\"/><input name=\"right\" value=\"0 0 0.05\"/>") +
           node_text("b", wired("a", "a")) + node_text("c", wired("a", "a")) + node_text("d", wired("b", "c")) +
           node_text("far", wired("a", "a")) +
           "<node name=\"tint\" class=\"Sample_constant_color\"><input name=\"color\" value=\"0.9 0.45 0.1 1\"/>"
           "<gui_data><preview_data><preview_data_element name=\"result\" type_name=\"Color\" show_preview=\"true\"/>"
           "</preview_data></gui_data></node></root>";
}

class Preview_edit_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = new wxFrame(nullptr, wxID_ANY, "preview edits", wxPoint(10, 10), wxDefaultSize);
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
        ASSERT_TRUE(renderer.load_scene_from_string(chain_project().c_str(), nullptr, nullptr));
        project.set_graph_lib(VSDK::unwrap_graph_library(renderer.get_graph_library(0)));
        // The renderer reads no editor data: the places are set here.
        const VESKGUI::Vec2 places[] = {{0, 0}, {-3, -3}, {3, -3}, {0, -6}, {0, -9}, {6, 0}};
        for (const char* name : NAMES) {
            COMPILER::Graph_node* node = project.find_node(name);
            ASSERT_TRUE(node) << name;
            VSKIN::set_position(VGRAPH::Graph_node_ui::from(node), places[nodes.size()]);
            nodes.push_back(node);
            records.push_back(VGRAPH::Graph_node_ui::from(node)->get_preview_data("", "result", nullptr));
        }
        view->set_project(&project);
        view->zoom_extents(false, false);
        // Framed with the others, then moved far off the canvas.
        VSKIN::set_position(VGRAPH::Graph_node_ui::from(nodes[4]), VESKGUI::Vec2(1e5f, 1e5f));
        VSKIN::set_position(VGRAPH::Graph_node_ui::from(nodes[5]), VESKGUI::Vec2(-1e5f, 1e5f));
        view->set_interactive_renderer(&renderer);
        painter = view->get_preview_painter();
        ASSERT_TRUE(painter);
        activation = dynamic_cast<VSDK::Vesk_activation_glsl*>(renderer.get_current_activation());
        ASSERT_TRUE(activation);
        live.renderer = &renderer;
    }
    void TearDown() override
    {
        VUNDO::Undo_mgr::instance()->set_strategy(nullptr);
        VUNDO::Undo_mgr::instance()->set_enabled(false);
        if (view)
            view->set_project(nullptr);
        project.make_placeholder_graph_lib();
        renderer.shut_down();
        VRENDER::Mod_vrender::exit();
        view.reset();
        if (frame)
            frame->Destroy();
        T::pump_events(10);
    }
    // The colour at the middle of a node's preview image.
    std::vector<float> middle(int node)
    {
        const auto size = painter->get_texture_size(records[std::size_t(node)]);
        std::vector<float> rgba(4, -1.0f);
        VESKGUI::Ogl_graphics_window* surface = view->get_graphics_window();
        void* target = surface->create_render_target(size.first, size.second);
        surface->read_pixels(target, painter->get_texture(records[std::size_t(node)], ""),
                             VESKGUI::Graphics_window::FORMAT_RGBA8, VESKGUI::Graphics_window::TEXTURE_2D, 6,
                             size.first / 2, size.second / 2, 1, 1, rgba.data());
        VESKGUI::Ogl_graphics_window::destroy_render_target(target);
        return rgba;
    }
    // Render passes and programs built by one frame.
    std::pair<unsigned, unsigned> frame_cost()
    {
        const unsigned renders = painter->get_render_count(), built = activation->get_programs_built();
        view->draw();
        return {painter->get_render_count() - renders, activation->get_programs_built() - built};
    }

    LOG::TESTING::Log_capture log;
    GEN_GL::TESTING::Compiler_session session;
    VRENDER::Vesk_default_renderer& renderer = VRENDER::Vesk_default_renderer::get_singleton();
    VESKGUI::Project project;
    wxFrame* frame = nullptr;
    std::unique_ptr<VGRAPH::Graph_view> view;
    std::vector<COMPILER::Graph_node*> nodes;
    std::vector<VGRAPH::Preview_variable_data*> records;
    VGRAPH::Node_preview_painter* painter = nullptr;
    VSDK::Vesk_activation_glsl* activation = nullptr;
    Live_values live;
};

TEST_F(Preview_edit_display, a_value_edit_reaches_every_downstream_preview_as_uniforms_of_programs_built_once)
{
    // One program and one pass per preview on the canvas; none for the one off it.
    EXPECT_EQ(frame_cost(), std::make_pair(4u, 4u));
    EXPECT_EQ(painter->get_texture(records[4], ""), -1);
    EXPECT_NEAR(middle(3)[0], 0.2f, 0.02f);
    EXPECT_NEAR(middle(3)[2], 0.2f, 0.02f);
    EXPECT_EQ(frame_cost(), std::make_pair(0u, 0u)) << "nothing changed";

    // A drag's steps, the value it ends on and a typed value: each draws the four previews
    // again with the programs they have.
    const struct {
        const char* how;
        bool committed;
        double red;
    } edits[] = {
        {"drag step", false, 0.1}, {"drag step", false, 0.15}, {"drag end", true, 0.15}, {"typed", true, 0.2},
        {"typed again", true, 0.0},
    };
    COMPILER::Graph_node* top = nodes[0];
    COMPILER::Graph_parameter* left = top->inputs().find("left");
    ASSERT_TRUE(left);
    for (const auto& e : edits) {
        COMPILER::Graph_value value;
        value.numbers = {e.red, 0.05, 0.0};
        if (e.committed)
            VGRAPH::Command_mgr::set_parameter_value(&live, top, left, value);
        else
            VGRAPH::Command_mgr::set_parameter_value_interactive(&live, top, top, left, value);
        EXPECT_EQ(frame_cost(), std::make_pair(4u, 0u)) << e.how << " " << e.red;
        EXPECT_NEAR(middle(0)[0], float(e.red), 0.02f) << e.how;
        EXPECT_NEAR(middle(3)[0], float(4 * e.red), 0.02f) << e.how << ": the bottom preview shows the edit";
        EXPECT_NEAR(middle(3)[1], 0.2f, 0.02f) << e.how;
        EXPECT_EQ(painter->get_texture(records[4], ""), -1) << e.how;
    }

    // Brought onto the canvas, the last preview gets its program and its image.
    VSKIN::set_position(VGRAPH::Graph_node_ui::from(nodes[4]), VESKGUI::Vec2(0, -9));
    EXPECT_EQ(frame_cost(), std::make_pair(1u, 1u));
    EXPECT_NEAR(middle(4)[2], 0.1f, 0.02f);

    // A change of the graph itself is no uniform: the program downstream of it is built anew.
    const std::vector<float> joined = middle(3);
    VGRAPH::Command_mgr::remove_input_attachment(nodes[3], "right");
    EXPECT_EQ(frame_cost(), std::make_pair(1u, 1u)) << "d alone";
    const std::vector<float> parted = middle(3);
    EXPECT_GT(std::fabs(parted[0] - joined[0]) + std::fabs(parted[1] - joined[1]) + std::fabs(parted[2] - joined[2]),
              0.05f);
}

TEST_F(Preview_edit_display, a_frame_budget_spreads_the_previews_over_frames_that_the_canvas_paints_on_its_own)
{
    // Any render spends the budget: each frame draws the first stale preview alone.
    painter->set_frame_budget(1e-6);
    for (unsigned frame = 1; frame <= 4; ++frame) {
        EXPECT_EQ(frame_cost(), std::make_pair(1u, 1u)) << frame;
        EXPECT_EQ(painter->has_pending(), frame < 4) << frame;
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(painter->get_texture(records[i], "") != -1, true) << "a frame for every preview: " << i;
    }
    EXPECT_EQ(frame_cost(), std::make_pair(0u, 0u));
    EXPECT_FALSE(painter->has_pending());

    // After an edit the previews not drawn yet show their last image meanwhile.
    COMPILER::Graph_value value;
    value.numbers = {0.2, 0.05, 0.0};
    VGRAPH::Command_mgr::set_parameter_value(&live, nodes[0], nodes[0]->inputs().find("left"), value);
    EXPECT_EQ(frame_cost(), std::make_pair(1u, 0u));
    EXPECT_TRUE(painter->has_pending());
    EXPECT_NEAR(middle(0)[0], 0.2f, 0.02f);
    EXPECT_NEAR(middle(3)[0], 0.2f, 0.02f) << "the bottom preview as it was";

    // The canvas paints the rest from the event loop, without being asked.
    const unsigned renders = painter->get_render_count();
    T::pump_until([&] { return painter->get_render_count() - renders >= 3 && !painter->has_pending(); }, 20000);
    EXPECT_EQ(painter->get_render_count() - renders, 3u);
    EXPECT_FALSE(painter->has_pending());
    EXPECT_NEAR(middle(3)[0], 0.8f, 0.02f);

    // Without a budget one frame draws every stale preview.
    painter->set_frame_budget(0);
    value.numbers = {0.1, 0.05, 0.0};
    VGRAPH::Command_mgr::set_parameter_value(&live, nodes[0], nodes[0]->inputs().find("left"), value);
    EXPECT_EQ(frame_cost(), std::make_pair(4u, 0u));
    EXPECT_FALSE(painter->has_pending());
}

// The canvas's value dialog and colour picker, answering as the user would; the renderer is
// the one the canvas hands its own prompts.
struct Answering_prompts : VGRAPH::Parameter_edit_host {
    bool ask_text(const std::string&, std::string&) override { return false; }
    void show_message(const std::string&) override {}
    bool ask_parameter_names(const std::string&, const std::string&, bool, std::string&, std::string&) override
    {
        return false;
    }
    bool ask_value(const std::string&, const COMPILER::Graph_type&, COMPILER::Graph_value& value) override
    {
        value = typed;
        return true;
    }
    bool pick_colour(const std::string&, unsigned char rgb[3]) override
    {
        std::copy(picked, picked + 3, rgb);
        return true;
    }
    VGRAPH::Interactive_change_target* interactive_renderer() override { return view->live_values(); }

    VGRAPH::Graph_view* view = nullptr;
    COMPILER::Graph_value typed;
    unsigned char picked[3] = {0, 0, 0};
};

// Checkpoints find their classes among the project's, as the editor's shader library does.
struct Project_classes : COMPILER::Graph_library_manager {
    COMPILER::Graph_node_class* find_node_class(const std::string& name) const override
    {
        return library->lookup_class(name);
    }
    bool has_intrinsics() const override { return true; }
    std::vector<std::string> source_files() const override
    {
        std::vector<std::string> files;
        for (const auto& node_class : library->classes())
            if (node_class->get_kind() == COMPILER::Graph_node_class::Kind::Source_code)
                files.push_back(static_cast<const COMPILER::Source_node_class*>(node_class.get())->get_source_file());
        return files;
    }
    COMPILER::Graph_library* library = nullptr;
};

TEST_F(Preview_edit_display, values_set_by_the_canvas_dialogs_and_by_undo_and_redo_reach_the_programs_built)
{
    VSKIN::set_position(VGRAPH::Graph_node_ui::from(nodes[5]), VESKGUI::Vec2(6, 0));
    EXPECT_EQ(frame_cost(), std::make_pair(5u, 5u));
    EXPECT_NEAR(middle(5)[1], 0.45f, 0.02f);

    Project_classes classes;
    classes.library = project.get_graph_lib();
    VGRAPH::Project_checkpoint_host checkpoints(&project, &classes);
    checkpoints.set_interactive_renderer(view->live_values());
    VUNDO::Undo_strategy_string strategy(&checkpoints);
    VUNDO::Undo_mgr* undo = VUNDO::Undo_mgr::instance();
    undo->set_strategy(nullptr);
    undo->set_enabled(true);
    undo->set_queue_size(-1);
    undo->set_strategy(&strategy);
    undo->begin();

    Answering_prompts prompts;
    prompts.view = view.get();
    COMPILER::Graph_node* top = nodes[0];
    COMPILER::Graph_node* tint = nodes[5];
    enum Kind { dialog, colour, undo_step, redo_step };
    // Each edit redraws the previews its value reaches and no other, with the programs they have.
    const struct {
        const char* how;
        Kind kind;
        unsigned renders;
        double top_red, tint_green;
    } edits[] = {
        {"canvas value dialog", dialog, 4, 0.2, 0.45}, {"colour pick", colour, 1, 0.2, 0.4},
        {"undo of the colour", undo_step, 1, 0.2, 0.45}, {"redo of the colour", redo_step, 1, 0.2, 0.4},
        {"undo of the colour again", undo_step, 1, 0.2, 0.45}, {"undo of the dialog", undo_step, 4, 0.05, 0.45},
        {"redo of the dialog", redo_step, 4, 0.2, 0.45},
    };
    for (const auto& e : edits) {
        switch (e.kind) {
        case dialog:
            prompts.typed.numbers = {0.2, 0.05, 0.0};
            ASSERT_TRUE(VGRAPH::Canvas_edits::set_parameter_with_dialog(
                top, top->inputs().find("left"), "left", *top->inputs().find("left")->get_type(),
                top->inputs().find("left")->get_value(), nullptr, "", &prompts));
            break;
        case colour:
            prompts.picked[0] = 51, prompts.picked[1] = 102, prompts.picked[2] = 153;
            ASSERT_TRUE(VGRAPH::Canvas_edits::set_parameter_with_color_picker(
                tint, tint->inputs().find("color"), "color", tint->inputs().find("color")->get_value(), nullptr, "",
                &prompts));
            break;
        case undo_step:
            ASSERT_TRUE(undo->can_undo()) << e.how;
            undo->undo();
            break;
        case redo_step:
            ASSERT_TRUE(undo->can_redo()) << e.how;
            undo->redo();
            break;
        }
        ASSERT_EQ(project.find_node("a"), top) << e.how << ": the canvas keeps its nodes";
        EXPECT_EQ(frame_cost(), std::make_pair(e.renders, 0u)) << e.how;
        EXPECT_NEAR(middle(0)[0], float(e.top_red), 0.02f) << e.how;
        EXPECT_NEAR(middle(3)[0], float(4 * e.top_red), 0.02f) << e.how << ": the bottom preview shows it";
        EXPECT_NEAR(middle(5)[1], float(e.tint_green), 0.02f) << e.how;
    }
}

} // namespace
