// The parameter editor as the pane the main window and the GUI interface build: the view the
// factory makes, the canvas selection it follows once it has a graph view, and its farewell to
// that selection when its window goes.
#include "prod/veskgui/vparam/vparam_pane.h"

#include "prod/veskgui/guiapi/api_views.h"
#include "prod/veskgui/vgraph/canvas/selection_mgr.h"
#include "prod/veskgui/vparam/tests/vparam_test_graph.h"
#include "prod/veskgui/vparam/vparam_view.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

namespace {

using namespace QV;
namespace T = VWXHELPER::TESTING;

// A canvas as the pane sees it: its project and its selected nodes.
class Fake_graph_view : public VESKGUI::Api_graph_view {
public:
    wxWindow* get_window() override { return nullptr; }
    void initialize() override {}
    VESKGUI::Project* get_project() override { return project; }
    void set_project(VESKGUI::Project* p) override { project = p; }
    VSDK::IVesk_renderer* get_interactive_renderer() override { return nullptr; }
    void set_interactive_renderer(VSDK::IVesk_renderer*) override {}
    void set_size(int, int, int, int) override {}
    void zoom_extents(bool, bool) override {}
    void do_layout() override {}
    void unmaximize_all() override {}
    void fit_nodes_to_parameters(bool) override {}
    void invalidate() override { ++invalidations; }
    void on_delete() override {}
    VESKGUI::Api_tool_view* get_tool_view() override { return nullptr; }
    void set_tool_view(VESKGUI::Api_tool_view*) override {}
    COMPILER::Graph_library_manager* get_library_manager() override { return nullptr; }
    void set_library_manager(COMPILER::Graph_library_manager*) override {}
    VESKGUI::Api_parameter_view* get_parameter_view() override { return nullptr; }
    void set_parameter_view(VESKGUI::Api_parameter_view*) override {}
    std::vector<COMPILER::Graph_node*> get_selected_nodes() override { return selected; }
    float get_animation_time() override { return 0; }
    int get_animation_frame() override { return 0; }
    bool get_node_preview(const COMPILER::Graph_node*, int&, unsigned&, unsigned&) override { return false; }
    bool get_preview_view_tm(const COMPILER::Graph_node*, float*) override { return false; }
    bool get_preview_proj_tm(const COMPILER::Graph_node*, float, float*) override { return false; }

    VESKGUI::Project* project = nullptr;
    std::vector<COMPILER::Graph_node*> selected;
    int invalidations = 0;
};

class Parameter_pane_display : public ::testing::Test, public vparam_test::Project_fixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = T::new_shown_frame("pane");
        add("Look", "a");
        add("Plain", "p");
        VPARAM::install_parameter_pane();
    }
    void TearDown() override
    {
        VESKGUI::set_parameter_view_factory({});
        VGRAPH::Selection_mgr::instance().set_param_editor(nullptr);
        frame->Destroy();
        T::pump_events(30);
    }
    wxFrame* frame = nullptr;
};

TEST_F(Parameter_pane_display, the_pane_is_the_parameter_editor_following_the_canvas_selection_until_it_goes)
{
    VESKGUI::Api_parameter_view* pane = VESKGUI::make_parameter_view(wxID_ANY, frame);
    ASSERT_TRUE(pane);
    auto* view = dynamic_cast<VPARAM::Parameter_view*>(pane->get_window());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetParent(), frame);
    // Without a canvas it follows no selection.
    EXPECT_EQ(VGRAPH::Selection_mgr::instance().get_param_editor(), nullptr);

    Fake_graph_view canvas;
    canvas.project = &project;
    canvas.selected = {node("a")};
    pane->set_graph_view(&canvas);
    EXPECT_EQ(VGRAPH::Selection_mgr::instance().get_param_editor(),
              static_cast<VGRAPH::Selection_mgr::Listener*>(view));
    // It shows the canvas's selection at once.
    EXPECT_EQ(view->get_selection(), canvas.selected);

    // Handing the canvas back leaves the selection to nobody.
    pane->set_graph_view(nullptr);
    EXPECT_EQ(VGRAPH::Selection_mgr::instance().get_param_editor(), nullptr);

    pane->set_graph_view(&canvas);
    // The view belongs to its window: it goes with it, and the selection forgets it.
    view->Destroy();
    T::pump_events(30);
    EXPECT_EQ(VGRAPH::Selection_mgr::instance().get_param_editor(), nullptr);
}

TEST_F(Parameter_pane_display, without_the_factory_the_pane_is_a_stand_in)
{
    VESKGUI::set_parameter_view_factory({});
    VESKGUI::Api_parameter_view* pane = VESKGUI::make_parameter_view(wxID_ANY, frame);
    ASSERT_TRUE(pane);
    EXPECT_FALSE(dynamic_cast<VPARAM::Parameter_view*>(pane->get_window()));
}

} // namespace
