// The tool views a host gets through the GUI interface: the tree-view toolbox of the editor's
// shader-library manager.
#include "prod/veskgui/vtool/views/vtool_tree_tool_view.h"

#include "compiler/driver/vesk_graph_impl.h"
#include "prod/veskgui/guiapi/vesk_gui_impl.h"
#include "prod/veskgui/library_manager/veskgui_library_manager.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace T = QV::VWXHELPER::TESTING;
using namespace QV::VTOOL;
using QV::COMPILER::Ambrel_node_class;
using QV::COMPILER::Graph_node_class;

// The two fields of a tree node that the tests look at, with the equality that comparing whole
// vectors in EXPECT_EQ needs.
struct Tree_entry {
    std::string path;
    bool is_shader;
    bool operator==(const Tree_entry& other) const { return path == other.path && is_shader == other.is_shader; }
};

// Flattens the tree into path and kind in the order the panel reports. A panel that reports no
// structure also gives an empty vector, so empty doesn't tell the two apart.
std::vector<Tree_entry> entries(QV::VEXPLORE::Vexplore_treeview_panel* panel)
{
    std::vector<QV::VEXPLORE::Node_info> infos;
    std::vector<Tree_entry> out;
    if (panel->get_treeview_structure(infos))
        for (const QV::VEXPLORE::Node_info& info : infos)
            out.push_back({info.path, info.is_shader});
    return out;
}

// Gives each test a manager with one toolbox: two classes, and a palette "warm" that holds both.
// The frame isn't shown, so the views live in a hidden window.
class Tree_tool_view_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No window may be created before the wxWidgets application exists, so this comes first
        // and ends the set-up on failure.
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        views.tool = tree_tool_view_factory();
        toolbox = Toolbox::create_empty_toolbox("/nowhere/mine.tbx");
        toolbox->set_graph_library_ref(new QV::COMPILER::Graph_library());
        for (const char* name : {"Tint", "Glow"})
            toolbox->add_node_class(std::unique_ptr<Graph_node_class>(new Ambrel_node_class(name, true)));
        QV::VTOOL::Palette* palette = toolbox->add_palette("warm");
        palette->add_item("Tint");
        palette->add_item("Glow");
        toolbox->resolve_node_classes();
        manager.add_toolbox(toolbox);
        frame = new wxFrame(nullptr, wxID_ANY, "host");
        // Not the frame itself, which would stretch its only child over its client area.
        host = new wxPanel(frame);
    }
    void TearDown() override
    {
        // wxWidgets puts off deleting a top-level window until it handles events. Pumping here
        // removes the frame and its children while the manager, a member of the fixture, still
        // exists.
        frame->Destroy();
        T::pump_events(10);
    }

    QV::VESKGUI::Veskgui_library_manager manager{QV::VESKGUI::Library_host()};
    Toolbox* toolbox = nullptr;
    wxFrame* frame = nullptr;
    wxPanel* host = nullptr;
    QV::VESKGUI::Editor_views views;
};

TEST_F(Tree_tool_view_display, the_gui_interface_makes_the_tree_view_of_the_managers_toolbox)
{
    QV::VESKGUI::Vesk_gui_impl* gui = new QV::VESKGUI::Vesk_gui_impl(nullptr, views);
    QV::VSDK::IGraph_library_manager* wrapped = QV::VSDK::wrap_graph_lib_mgr(&manager);
    QV::VSDK::ITool_view* view = gui->create_tool_view_wx(host, 42, wrapped);
    // Only the wrapper is given up here; the view goes on answering with the manager itself, as
    // checked below.
    wrapped->release();
    ASSERT_NE(view, nullptr);
    QV::VESKGUI::Api_tool_view* made = QV::VESKGUI::unwrap_tool_view(view);
    Tree_tool_view* tree = dynamic_cast<Tree_tool_view*>(made);
    ASSERT_NE(tree, nullptr);
    // The 42 handed to the call doesn't become the window id: ids that wxWidgets assigns by itself
    // are negative.
    EXPECT_LT(tree->GetId(), 0);
    EXPECT_EQ(tree->GetSize(), wxSize(200, 700));
    EXPECT_TRUE(tree->IsShown());
    EXPECT_EQ(tree->get_library_manager(), &manager);
    EXPECT_EQ(tree->peek_library_manager(), &manager);
    const std::vector<Tree_entry> shown = entries(tree);
    // The palette is a node of its own, followed by its items in the order they were added, each
    // with the palette's name as the first part of its path.
    EXPECT_EQ(shown, (std::vector<Tree_entry>{{"warm", false}, {"warm/Tint", true}, {"warm/Glow", true}}));

    // A manager that is not the editor's shader library is kept but shows no toolbox.
    struct Other : QV::COMPILER::Graph_library_manager {
        // The two overrides make the local type concrete; it knows no classes and has no
        // intrinsics.
        QV::COMPILER::Graph_node_class* find_node_class(const std::string&) const override { return nullptr; }
        bool has_intrinsics() const override { return false; }
    } other;
    tree->set_library_manager(&other);
    EXPECT_EQ(tree->get_library_manager(), &other);
    EXPECT_EQ(tree->peek_library_manager(), nullptr);
    // The view is released while "other", a local it points at, is still alive.
    view->release();
    gui->release();
}

// Filling a view whose manager is null has to be harmless and leave no nodes, although the
// fixture's own manager holds a toolbox that could be shown.
TEST_F(Tree_tool_view_display, without_a_manager_the_tree_stays_empty)
{
    QV::VESKGUI::Api_tool_view* made = QV::VESKGUI::make_tool_view(views, 7, host);
    Tree_tool_view* tree = dynamic_cast<Tree_tool_view*>(made);
    ASSERT_NE(tree, nullptr);
    made->set_library_manager(nullptr);
    made->populate_from_graph_lib();
    EXPECT_TRUE(entries(tree).empty());
}

} // namespace
