// The parameter editor as the pane the main window and the GUI interface build: the view the
// factory makes, the canvas selection it follows once it has a graph view, and its farewell to
// that selection when its window goes.
#include "prod/veskgui/vparam/vparam_pane.h"

#include "prod/veskgui/guiapi/api_views.h"
#include "prod/veskgui/canvas/selection_mgr.h"
#include "prod/veskgui/vparam/tests/vparam_test_graph.h"
#include "prod/veskgui/vparam/vparam_view.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include "prod/veskgui/vparam/vparam_editor_control.h"

#include "preview/renderer/vesk_test_renderer.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/laywin.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <cstdlib>
#include <string>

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
    VSDK::IVesk_renderer* get_interactive_renderer() override { return renderer; }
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
    VSDK::IVesk_renderer* renderer = nullptr;
    std::vector<COMPILER::Graph_node*> selected;
    int invalidations = 0;
};

// A preview renderer that records the live values it is handed.
struct Recording_renderer : VRENDER::Vesk_test_renderer {
    const char* get_name() const override { return "recording"; }
    bool interactive_parameter_change(const char* node, const char* owner, const char* parameter,
                                      const COMPILER::Graph_value& value) override
    {
        changes.push_back(std::string(node) + " " + owner + " " + parameter + " " +
                          std::to_string(value.numbers.empty() ? -1.0 : value.numbers[0]));
        return true;
    }
    bool validate_backend(const char*) const override { return true; }

    std::vector<std::string> changes;
};

class Parameter_pane_display : public ::testing::Test, public vparam_test::Project_fixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = T::new_shown_frame("pane");
        add("Look", "a");
        add("Plain", "p");
        views.parameter = VPARAM::parameter_pane_factory();
    }
    void TearDown() override
    {
        VGRAPH::Selection_mgr::instance().set_param_editor(nullptr);
        frame->Destroy();
        T::pump_events(30);
    }
    wxFrame* frame = nullptr;
    VESKGUI::Editor_views views;
};

TEST_F(Parameter_pane_display, the_pane_is_the_parameter_editor_following_the_canvas_selection_until_it_goes)
{
    VESKGUI::Api_parameter_view* pane = VESKGUI::make_parameter_view(views, wxID_ANY, frame);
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
    // Its header follows a rename of the node once the project's views are told.
    pane->set_size(0, 0, 400, 300);
    const std::string before = view->get_title();
    ASSERT_NE(before.find("a"), std::string::npos) << before;
    node("a")->set_name("renamed_a");
    pane->names_changed();
    EXPECT_NE(view->get_title().find("renamed_a"), std::string::npos) << view->get_title();

    // Handing the canvas back leaves the selection to nobody.
    pane->set_graph_view(nullptr);
    EXPECT_EQ(VGRAPH::Selection_mgr::instance().get_param_editor(), nullptr);

    pane->set_graph_view(&canvas);
    // The view belongs to its window: it goes with it, and the selection forgets it.
    view->Destroy();
    T::pump_events(30);
    EXPECT_EQ(VGRAPH::Selection_mgr::instance().get_param_editor(), nullptr);
}

TEST_F(Parameter_pane_display, a_dragged_value_reaches_the_canvas_renderer_at_once_and_the_canvas_is_redrawn)
{
    VESKGUI::Api_parameter_view* pane = VESKGUI::make_parameter_view(views, wxID_ANY, frame);
    auto* view = dynamic_cast<VPARAM::Parameter_view*>(pane->get_window());
    ASSERT_TRUE(view);
    Recording_renderer renderer;
    Fake_graph_view canvas;
    canvas.project = &project;
    canvas.selected = {node("a")};
    pane->set_graph_view(&canvas);

    // Without a renderer the model alone follows the drag.
    view->parameter_editor_event(VPARAM::Parameter_editor_events::BEGIN_EDIT, "gain", COMPILER::Graph_value());
    view->parameter_editor_event(VPARAM::Parameter_editor_events::VALUE_CHANGING, "gain", vparam_test::numbers({0.75}));
    EXPECT_TRUE(renderer.changes.empty());
    EXPECT_EQ(node("a")->inputs().find("gain")->get_value().numbers[0], 0.75);

    canvas.renderer = &renderer;
    const int before = canvas.invalidations;
    view->parameter_editor_event(VPARAM::Parameter_editor_events::VALUE_CHANGING, "gain", vparam_test::numbers({1.5}));
    view->parameter_editor_event(VPARAM::Parameter_editor_events::END_EDIT, "gain", vparam_test::numbers({1.5}));
    // The drag's step, then the value it ends on, which the renderer keeps as a uniform.
    EXPECT_EQ(renderer.changes, std::vector<std::string>(2, "a a gain 1.500000"));
    EXPECT_EQ(node("a")->inputs().find("gain")->get_value().numbers[0], 1.5);
    EXPECT_EQ(canvas.invalidations, before + 2);
    pane->set_graph_view(nullptr);
}

// How many pixels of the window on the screen have the colour, give or take a little.
int pixels_of(wxWindow* window, const wxColour& colour)
{
    const wxImage image = T::grab(window).ConvertToImage();
    int count = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (std::abs(image.GetRed(x, y) - colour.Red()) <= 4 && std::abs(image.GetGreen(x, y) - colour.Green()) <= 4 &&
                std::abs(image.GetBlue(x, y) - colour.Blue()) <= 4)
                ++count;
    return count;
}

TEST_F(Parameter_pane_display, records_built_while_the_pane_is_on_the_screen_are_shown)
{
    // Placed as the main window places it: in a sash pane of a layout window.
    auto* layout = new wxPanel(frame);
    auto* sash = new wxSashLayoutWindow(layout, wxID_ANY, wxDefaultPosition, wxSize(1, 1),
                                        wxSW_3D | wxCLIP_CHILDREN, "layoutWindow");
    sash->SetDefaultSize(wxSize(300, 1));
    sash->SetOrientation(wxLAYOUT_VERTICAL);
    sash->SetAlignment(wxLAYOUT_RIGHT);
    sash->SetSashVisible(wxSASH_LEFT, true);
    sash->Show(false);
    VESKGUI::Api_parameter_view* pane = VESKGUI::make_parameter_view(views, wxID_ANY, sash);
    auto* view = dynamic_cast<VPARAM::Parameter_view*>(pane->get_window());
    ASSERT_TRUE(view);
    sash->SetSizer(new wxBoxSizer(wxVERTICAL));
    sash->GetSizer()->Add(view, 1, wxEXPAND);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(layout, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Layout();
    wxLayoutAlgorithm().LayoutWindow(layout);
    T::pump_events(100);
    sash->Show(true);
    wxLayoutAlgorithm().LayoutWindow(layout);
    T::pump_events(100);
    ASSERT_TRUE(view->IsShownOnScreen());

    // The canvas selects a node while the empty pane is already on the screen, and then the
    // records are built again after an edit: both times every record window is painted.
    Fake_graph_view canvas;
    canvas.project = &project;
    canvas.selected = {node("a")};
    pane->set_graph_view(&canvas);
    for (const char* when : {"after the selection", "after the rebuild"}) {
        SCOPED_TRACE(when);
        VPARAM::Parameter_record* gain = view->editor()->find_parameter("gain");
        ASSERT_TRUE(gain);
        ASSERT_EQ(gain->sliders().size(), 1u);
        VPARAM::Slider_control* slider = gain->sliders()[0];
        EXPECT_TRUE(slider->IsShownOnScreen());
        EXPECT_GT(slider->GetSize().x, 100);
        EXPECT_GT(slider->GetSize().y, 10);
        // The bar's unfilled part (gain 0.5 of 0..2) shows in its own grey.
        EXPECT_TRUE(T::pump_until([&] { return pixels_of(slider, wxColour(200, 198, 204)) > 200; }, 2000))
            << pixels_of(slider, wxColour(200, 198, 204));
        view->refresh_parameters();
        T::pump_events(50);
    }
    pane->set_graph_view(nullptr);
}

TEST(Parameter_pane, textures_count_their_dimensions_as_the_sampler_does)
{
    const struct {
        HWLIB::Hw_texture_type type;
        int kind;
    } cases[] = {
        {HWLIB::TEX_UNDEFINED, 0}, {HWLIB::TEX_1D, 1},      {HWLIB::TEX_1DARRAY, 2}, {HWLIB::TEX_2DRECT, 2},
        {HWLIB::TEX_2D, 2},        {HWLIB::TEX_2DARRAY, 3}, {HWLIB::TEX_3D, 4},      {HWLIB::TEX_CUBEMAP, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VPARAM::texture_kind_of(c.type), c.kind) << HWLIB::texture_type_to_string(c.type);
}

TEST_F(Parameter_pane_display, without_the_factory_the_pane_is_a_stand_in)
{
    views.parameter = nullptr;
    VESKGUI::Api_parameter_view* pane = VESKGUI::make_parameter_view(views, wxID_ANY, frame);
    ASSERT_TRUE(pane);
    EXPECT_FALSE(dynamic_cast<VPARAM::Parameter_view*>(pane->get_window()));
}

} // namespace
