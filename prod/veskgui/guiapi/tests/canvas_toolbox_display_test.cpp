// What the canvas tells the tree-view toolbox: that it gained the focus (the toolbox's
// double-click cascade starts again at the centre) and that it deleted nodes (the toolbox's
// search results are run again).
#include "prod/veskgui/guiapi/canvas_graph_view.h"

#include "prod/veskgui/project/project.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "prod/veskgui/canvas/graph_view.h"
#include "prod/veskgui/canvas/selection_mgr.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "shadergraph/model/compiler_library.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace T = QV::VWXHELPER::TESTING;
using QV::VESKGUI::Canvas_graph_view;

// The toolbox as the canvas sees it, recording what it is told.
class Told_tree : public QV::VEXPLORE::ITree_view {
public:
    // The queries answer false and fill in nothing, so just the two notifications below leave a
    // trace in the record.
    bool add_node_to_container(const QV::COMPILER::Graph_node_class*, const std::string&) override { return false; }
    bool get_unlocked_directories_list(std::vector<QV::VEXPLORE::Node_info>&) override { return false; }
    bool get_treeview_structure(std::vector<QV::VEXPLORE::Node_info>&) override { return false; }
    // The flag is written out as text, so one comparison with an expected list checks the number,
    // the order and the value of the calls at once.
    void set_dbclick_node_coordinates(bool on) override { told.push_back(on ? "restart cascade" : "keep cascade"); }
    void refresh_search_results() override { told.push_back("refresh"); }

    // Entries pile up in call order; a test that checks in stages clears the list in between.
    std::vector<std::string> told;
};

// A host's tool view: the tree itself.
class Tree_tool : public wxPanel, public Told_tree, public QV::VESKGUI::Api_tool_view {
public:
    // The parent window owns the panel and deletes it, so the tests create it with new and never
    // delete it.
    explicit Tree_tool(wxWindow* parent) : wxPanel(parent) {}
    wxWindow* get_window() override { return this; }
    QV::COMPILER::Graph_library_manager* get_library_manager() override { return nullptr; }
    void set_library_manager(QV::COMPILER::Graph_library_manager*) override {}
    void populate_from_graph_lib() override {}
};

// The main window's palette view: a tool view that is no tree.
class Palette_tool : public wxPanel, public QV::VESKGUI::Api_tool_view {
public:
    explicit Palette_tool(wxWindow* parent) : wxPanel(parent) {}
    wxWindow* get_window() override { return this; }
    QV::COMPILER::Graph_library_manager* get_library_manager() override { return nullptr; }
    void set_library_manager(QV::COMPILER::Graph_library_manager*) override {}
    void populate_from_graph_lib() override {}
};

// Sets up a shown canvas on a project whose library holds one node. The tree is not connected
// here; each test decides what the canvas is told about.
class Canvas_toolbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = new wxFrame(nullptr, wxID_ANY, "canvas", wxPoint(20, 20), wxSize(500, 400));
        view = new Canvas_graph_view(1, frame);
        frame->Show();
        T::pump_until([this] { return view->get_window()->IsShownOnScreen(); }, 3000);
        project.set_graph_lib(&library);
        view->set_project(&project);
        node_class.reset(new QV::COMPILER::Ambrel_node_class("Pack", true));
        library.add_node(node_class->create_instance("pack_1"));
    }
    void TearDown() override
    {
        // The selection manager is one instance for the whole process, so a selection left here
        // could reach the next test.
        QV::VGRAPH::Selection_mgr::instance().clear_selection();
        // Destroying a top-level window merely queues its deletion. Pumping events lets it happen
        // while the project and library, members of this fixture, still exist.
        frame->Destroy();
        T::pump_events(20);
    }
    // Hands the canvas a made-up focus event, which is handled before the call returns. The test
    // therefore needs neither the real keyboard focus nor an event loop.
    void focus_canvas()
    {
        wxFocusEvent event(wxEVT_SET_FOCUS, view->get_window()->GetId());
        event.SetEventObject(view->get_window());
        view->get_window()->ProcessWindowEvent(event);
    }

    wxFrame* frame = nullptr;
    Canvas_graph_view* view = nullptr;
    QV::COMPILER::Graph_library library;
    QV::VESKGUI::Project project;
    std::unique_ptr<QV::COMPILER::Ambrel_node_class> node_class;
    Told_tree tree;
};

TEST_F(Canvas_toolbox, the_focus_restarts_the_cascade_and_a_delete_refreshes_the_results)
{
    // This focus comes before a tree is set and must do no harm. The two entries expected below
    // belong to the two later calls.
    focus_canvas();
    view->peek_canvas()->set_treeview(&tree);
    focus_canvas();
    focus_canvas();
    EXPECT_EQ(tree.told, (std::vector<std::string>{"restart cascade", "restart cascade"}));

    // Nothing selected: nothing deleted, nothing to refresh.
    tree.told.clear();
    view->on_delete();
    EXPECT_TRUE(tree.told.empty());
    EXPECT_EQ(library.nodes().size(), 1u);
    // The library's single node is selected and deleted, which must give exactly one refresh.
    view->select_all();
    view->on_delete();
    EXPECT_TRUE(library.nodes().empty());
    EXPECT_EQ(tree.told, (std::vector<std::string>{"refresh"}));
}

TEST_F(Canvas_toolbox, a_tool_view_that_is_the_tree_becomes_the_canvass_tree)
{
    // This tool is a tool view and a tree in one object, which lets the canvas find the tree in
    // what it is handed.
    Tree_tool* hosts_tree = new Tree_tool(frame);
    Palette_tool* palettes = new Palette_tool(frame);
    view->set_tool_view(hosts_tree);
    EXPECT_EQ(view->peek_canvas()->get_treeview(), hosts_tree);
    focus_canvas();
    EXPECT_EQ(hosts_tree->told, (std::vector<std::string>{"restart cascade"}));
    // Taking away the tool view that brought the tree takes the tree away too.
    view->set_tool_view(nullptr);
    EXPECT_EQ(view->peek_canvas()->get_treeview(), nullptr);

    // The main window's own tree stays when its palette view is handed over.
    view->peek_canvas()->set_treeview(&tree);
    // The palette is no tree, so neither setting nor clearing it may touch the tree that was set
    // directly.
    view->set_tool_view(palettes);
    EXPECT_EQ(view->peek_canvas()->get_treeview(), &tree);
    view->set_tool_view(nullptr);
    EXPECT_EQ(view->peek_canvas()->get_treeview(), &tree);
    EXPECT_EQ(view->get_tool_view(), nullptr);
}

TEST_F(Canvas_toolbox, the_tree_view_panel_takes_the_restart)
{
    QV::VEXPLORE::Vexplore_treeview_panel* panel = new QV::VEXPLORE::Vexplore_treeview_panel(frame, wxID_ANY);
    // Starting from false means that the true expected below can come from nothing but the focus.
    panel->set_dbclick_node_coordinates(false);
    view->peek_canvas()->set_treeview(panel);
    focus_canvas();
    EXPECT_TRUE(panel->get_dbclick_node_coordinates());
}

} // namespace
