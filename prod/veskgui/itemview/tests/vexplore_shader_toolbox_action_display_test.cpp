/*
 * Drives the toolbox action through a real panel with a tree, a result list and a search box,
 * inside a wx frame. The fixture builds the panel, hands it the action, makes the model and loads
 * a small tree from text; a test then selects items, types keywords or calls commands directly.
 * The fake host stands in for the editor and records the messages, removals and node positions it
 * is given, and the tests compare those records. Since wx delivers much of the work as events, the
 * helpers run the event loop before results are read. Libraries local to a test are taken off the
 * panel at its end, because they are gone before TearDown destroys the frame.
 */
#include "prod/veskgui/itemview/vexplore_shader_toolbox_action.h"

#include "prod/veskgui/itemview/vexplore_default_list_model.h"
#include "prod/veskgui/itemview/vexplore_shader_db_graphlib_search.h"
#include "prod/veskgui/itemview/vexplore_shader_item.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_simple_list_view.h"
#include "prod/veskgui/itemview/vexplore_tree_view.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menu.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_repository.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

namespace T = VWXHELPER::TESTING;
using VWXHELPER::TESTING::Facade_capture;
typedef std::vector<std::string> Names;

// The tree that every test of the fixture starts with: an open folder mine under root, holding
// phong and only_in_project. Fields are separated by '%', and the folder's record comes before
// those of the shaders inside it.
const std::string STATE =
    "# treeview dump header\n"
    "VSVP%1%directory%0%0 0 0 255%0%/root/mine%vexplore_icon_folder.xpm%<dummykvdpath>\n"
    "VSVP%1%node_class%0%0 0 0 255%0%/root/mine/phong%noicon%<dummykvdpath>\n"
    "VSVP%1%node_class%0%0 0 0 255%0%/root/mine/only_in_project%noicon%<dummykvdpath>\n"
    "# END treeview dump header\n";

// The names a keyword search runs over. only_in_project is listed here although the host's library
// does not know it, so that it can be found by a search and still has to be looked up as a project
// class.
class Class_library : public Vexplore_shader_class_library_if
{
public:
    Names get_kvd_class_names() const override { return {"phong", "phong_metal", "only_in_project"}; }
    Names get_ambrel_class_names() const override { return {}; }
};

// Classes are told apart by their address only; the host never reads them.
const COMPILER::Graph_node_class* const LIBRARY_CLASS = reinterpret_cast<const COMPILER::Graph_node_class*>(0x10);
const COMPILER::Graph_node_class* const PROJECT_CLASS = reinterpret_cast<const COMPILER::Graph_node_class*>(0x20);

// Answers every question with yes and keeps what it is told in vectors, in the order of the calls.
class Editor_host : public Vexplore_toolbox_action_host
{
public:
    void show_error(const std::string& caption, const std::string& message) override
    {
        shown.push_back(caption + "|" + message);
    }
    bool ask_user(const std::string&, const std::string&, bool) override { return true; }
    bool ask_user_custom(const std::string&, const std::string&, const std::string&, std::vector<std::string>&,
                         bool) override
    {
        return true;
    }
    bool has_library_manager() const override { return true; }
    const COMPILER::Graph_node_class* find_library_class(const std::string& name) override
    {
        // Null for only_in_project is what makes the result list's double click turn to
        // find_project_class.
        return name == "phong" || name == "phong_metal" ? LIBRARY_CLASS : nullptr;
    }
    const COMPILER::Graph_node_class* find_project_class(const std::string& name) override
    {
        return name == "only_in_project" ? PROJECT_CLASS : nullptr;
    }
    bool get_graph_view_size(wxSize& size) override
    {
        // The odd width shows that the centre is rounded down: 401 / 2 gives 200, and 300 / 2
        // gives 150.
        size = wxSize(401, 300);
        return true;
    }
    void create_node_from_library(const COMPILER::Graph_node_class* node_class, int x, int y) override
    {
        // The class pointer is only compared and never followed, as it is a made-up address.
        created.push_back({std::string(node_class == LIBRARY_CLASS ? "library" : "project"), {x, y}});
    }

    bool remove_nodes_from_project(const Names& rows) override
    {
        removals.push_back("nodes " + joined(rows));
        return true;
    }
    // Answers false, for nothing changed, while the two other removals answer true. The menu test
    // relies on this to tell a command that refreshes the results from one that does not.
    bool remove_files_from_project(const Names& rows) override
    {
        removals.push_back("files " + joined(rows));
        return false;
    }
    bool remove_builtin_nodes_from_project() override
    {
        removals.push_back("built-in");
        return true;
    }
    static std::string joined(const Names& rows)
    {
        // Brackets go around each row, so the row "[built-in shaders]" comes out with double
        // brackets.
        std::string text;
        for (const std::string& row : rows)
            text += "[" + row + "]";
        return text;
    }

    Names shown;
    Names removals;
    // For each node made: where its class came from, then its x and y.
    std::vector<std::pair<std::string, std::pair<int, int>>> created;
};

// The panel owns the toolbox once SetUp has handed it over; action is a plain pointer to the same
// object and is valid only as long as the panel lives.
class Toolbox_action_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come first, as no window can be made without an application object.
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = new wxFrame(nullptr, wxID_ANY, "toolbox", wxDefaultPosition, wxSize(300, 700));
        panel = new Vexplore_treeview_panel(frame, wxID_ANY);
        panel->set_class_library(&library);
        auto toolbox = std::make_unique<Vexplore_shader_toolbox_action>(panel, &host);
        // The pointer has to be taken before the move, which leaves toolbox empty.
        action = toolbox.get();
        panel->set_behaviour(std::move(toolbox));
        panel->initialize_default_model();
        std::string error;
        // The state goes into the model that the line before the error string has made. The fatal
        // check stops a test whose tree did not load and prints the reason.
        ASSERT_TRUE(panel->set_shader_treeview_serialized_state(STATE, true, error)) << error;
        frame->Show();
        T::pump_events(30);
    }
    void TearDown() override
    {
        // Done while the action still exists, so that no copied records are left for the next
        // test. Destroying the frame takes the panel and its toolbox along, and wx may put that
        // off until the event loop runs, hence the pump after it.
        action->set_copy_buffer("");
        frame->Destroy();
        T::pump_events(10);
    }
    // Drops the error text. Callers check is_valid() when a path may not be there, for example
    // after the tree has been replaced.
    Vexplore_model_index tree_index(const Names& path)
    {
        std::string error;
        return model()->find_path_model_index(path, error);
    }
    // Asks the panel each time instead of keeping a pointer, since some tests make the panel build
    // a new model.
    Vexplore_shader_tree_model* model()
    {
        return dynamic_cast<Vexplore_shader_tree_model*>(panel->peek_tree_model_ref());
    }
    void select_tree(const Names& path)
    {
        panel->clear_tree_item_selection();
        // A fatal check in a helper leaves only the helper; the test that called it goes on and is
        // reported as failed.
        ASSERT_TRUE(panel->set_tree_item_selection(tree_index(path), true));
    }
    void select_row(const std::string& text)
    {
        Vexplore_simple_list_view* list = panel->peek_list_view_ref();
        // Sets the state of every row, so an earlier selection is cleared in the same pass. Rows
        // with the same text are all selected.
        for (long row = 0; row < list->GetItemCount(); ++row)
            list->SetItemState(row, list->GetItemText(row) == text ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
    Names result_rows() const
    {
        Names rows;
        Vexplore_simple_list_view* list = panel->peek_list_view_ref();
        for (long row = 0; row < list->GetItemCount(); ++row)
            rows.push_back(list->GetItemText(row).ToStdString());
        return rows;
    }
    void type(const std::string& text)
    {
        // Replaces the whole text at once, then lets the handlers run so that the result list is
        // up to date when the caller reads it.
        panel->peek_search_combo()->SetValue(text);
        T::pump_events(5);
    }

    Class_library library;
    Editor_host host;
    wxFrame* frame = nullptr;
    Vexplore_treeview_panel* panel = nullptr;
    Vexplore_shader_toolbox_action* action = nullptr;
};

TEST_F(Toolbox_action_display, the_panel_keeps_the_toolbox_it_was_handed_and_is_its_view)
{
    // Compared by address: the panel must hold the very object it was handed.
    EXPECT_EQ(panel->get_action_ref(), action);
    EXPECT_EQ(action->peek_panel(), panel);
    EXPECT_EQ(action->peek_host(), &host);
    EXPECT_EQ(action->peek_model(), model());
    // A second model keeps the same toolbox, which works on the new model.
    panel->initialize_default_model();
    EXPECT_EQ(panel->get_action_ref(), action);
    EXPECT_EQ(action->peek_model(), model());
}

TEST_F(Toolbox_action_display, typed_keyword_and_predefined_entries_drive_the_source_path_box)
{
    Facade_capture log;
    type("phong");
    // A keyword matches inside names, so both phong names are found and only_in_project is not.
    EXPECT_EQ(result_rows(), (Names{"phong", "phong_metal"}));
    wxCheckBox* box = panel->get_show_kvd_path_checkbox();
    EXPECT_TRUE(box->IsEnabled());

    // This entry ticks the source path box and locks it. The next entry unlocks the box but leaves
    // the tick, which is why GetValue() is still true at the end.
    type("[List broken/missing Toolbox shader files]");
    EXPECT_TRUE(box->GetValue());
    EXPECT_FALSE(box->IsEnabled());
    type("[List all shaders]");
    EXPECT_TRUE(box->IsEnabled());
    EXPECT_TRUE(box->GetValue());
    EXPECT_TRUE(log.contains("on_searchctrl_textupdated_action\n"));
}

// One name from each kind of class, both containing "later", so a single keyword shows that both
// lists of the new library are read.
class Later_library : public Vexplore_shader_class_library_if
{
public:
    Names get_kvd_class_names() const override { return {"later_shader"}; }
    Names get_ambrel_class_names() const override { return {"later_pack"}; }
};

TEST_F(Toolbox_action_display, a_library_handed_in_after_the_model_is_searched)
{
    Later_library later;
    panel->set_class_library(&later);
    type("later");
    // The rows are sorted by name: later_pack comes first although it is from the other list.
    EXPECT_EQ(result_rows(), (Names{"later_pack", "later_shader"}));
    // later is a local object, so the panel goes back to the fixture's library before it is
    // destroyed.
    panel->set_class_library(&library);
}

TEST_F(Toolbox_action_display, refreshing_a_typed_search_stores_it_in_the_history)
{
    type("metal");
    panel->refresh_search_results();
    EXPECT_EQ(result_rows(), Names{"phong_metal"});
    bool stored = false;
    // Looks at every entry, so the test does not depend on where in the list the text is stored.
    for (unsigned i = 0; i < panel->peek_search_combo()->GetCount(); ++i)
        stored = stored || panel->peek_search_combo()->GetString(i) == "metal";
    EXPECT_TRUE(stored);
}

TEST_F(Toolbox_action_display, double_clicks_cascade_nodes_from_the_canvas_centre)
{
    // The event made by hand carries no position. What is created follows from the selected item,
    // and where it goes follows from the size of the graph view.
    select_tree({"root", "mine", "phong"});
    wxMouseEvent click(wxEVT_LEFT_DCLICK);
    for (int i = 0; i < 7; ++i)
        action->on_treectrl_itemdoubleclick_action(click);
    // Puts the cascade back to its start, so the eighth node lands on the centre again.
    panel->set_dbclick_node_coordinates(true);
    action->on_treectrl_itemdoubleclick_action(click);
    // The first six nodes step by 30 in x and y from the centre (200, 150) down to (350, 300),
    // where y has reached the view's height. The seventh returns to y 150 and moves to x 530, so
    // that it does not cover the first.
    const std::vector<std::pair<int, int>> expected{{200, 150}, {230, 180}, {260, 210}, {290, 240},
                                                    {320, 270}, {350, 300}, {530, 150}, {200, 150}};
    // The sizes must agree before the loop indexes created by the positions in expected.
    ASSERT_EQ(host.created.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(host.created[i].first, "library");
        EXPECT_EQ(host.created[i].second, expected[i]) << i;
    }
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(Toolbox_action_display, a_project_class_is_made_only_from_the_result_list)
{
    Facade_capture log;
    // The tree asks only the library for a class, so a project class makes no node from here.
    select_tree({"root", "mine", "only_in_project"});
    wxMouseEvent click(wxEVT_LEFT_DCLICK);
    action->on_treectrl_itemdoubleclick_action(click);
    EXPECT_TRUE(host.created.empty());

    type("only_in_project");
    ASSERT_EQ(result_rows(), Names{"only_in_project"});
    select_row("only_in_project");
    // Taken before the click because the tree's double click above may already have changed the
    // buffer.
    const std::string buffer = action->get_copy_buffer();
    action->on_searchresult_listctrlleftdclick_action(click);
    ASSERT_EQ(host.created.size(), 1u);
    EXPECT_EQ(host.created[0].first, "project");
    // The result list leaves the copy buffer alone.
    EXPECT_EQ(action->get_copy_buffer(), buffer);
}

TEST_F(Toolbox_action_display, after_a_project_search_the_menu_offers_the_project_removals)
{
    Facade_capture log;
    const Names rows{">> /lib/one.kvd", "only_in_project", "phong", ">> Ambrels", ">> built-in", "[built-in shaders]"};
    // The labels belong to the ids by position: labels[i] is the text of ids[i].
    struct Case {
        Names selected;
        Names ids;
        Names labels;
    };
    // Headers that name no file, such as ">> Ambrels" and ">> built-in", offer nothing on their
    // own, but they do not get in the way when a real path is selected too. In the last case both
    // kinds of removal are offered, the one for nodes first.
    const Case cases[] = {
        {{"only_in_project"}, {"RemoveNodeFromProject"}, {"Remove selected shader(s) from project"}},
        // phong is the library's, not the project's.
        {{"phong"}, {}, {}},
        {{">> /lib/one.kvd", ">> Ambrels"},
         {"RemoveFileFromProject"},
         {"Remove selected file(s) from project"}},
        {{">> Ambrels", ">> built-in"}, {}, {}},
        {{"[built-in shaders]", "only_in_project"},
         {"RemoveNodeFromProject", "RemoveBuiltinFromProject"},
         {"Remove selected shader(s) from project", "Remove built-in shader nodes from project"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected[0]);
        panel->set_search_target(SEARCH_TARGET_PROJECT);
        Vexplore_default_list_model* results = panel->peek_list_model_ref();
        // Writes the rows straight into the result model instead of running a search, so that all
        // kinds of row are present together.
        results->clear();
        for (const std::string& row : rows) {
            Vexplore_model_index index;
            results->append_row_element_n_peek_data(results->get_root(), index)->set_display_name(row);
        }
        T::pump_events(3);
        Vexplore_simple_list_view* list = panel->peek_list_view_ref();
        // The view shows the rows only after the events have run. With a different count,
        // rows[row] below could read past the end.
        ASSERT_EQ(list->GetItemCount(), long(rows.size()));
        for (long row = 0; row < list->GetItemCount(); ++row) {
            bool chosen = false;
            for (const std::string& name : c.selected)
                chosen = chosen || rows[row] == name;
            list->SetItemState(row, chosen ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
        }
        const std::string text = action->build_list_itemmenu_text(Vexplore_model_index());
        EXPECT_EQ(action->peek_list_itemmenu_ids(), c.ids);
        // The search for each item starts where the previous one was found, so the items must also
        // stand in the text in the order of the ids.
        std::size_t at = 0;
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            at = text.find("add GVMenuItem " + c.ids[i] + "= \"" + c.labels[i] + "\";\n", at);
            EXPECT_NE(at, std::string::npos) << text;
        }
    }

    // The commands hand the selected rows to the editor.
    // A change refreshes the results, which the search then replaces.
    action->list_itemmenu_callback("RemoveFileFromProject", Vexplore_model_index());
    // The selection of the last case is still in force. The file removal answered false, so the
    // six rows written by hand are still there.
    EXPECT_EQ(panel->peek_list_view_ref()->GetItemCount(), long(rows.size()));
    action->list_itemmenu_callback("RemoveNodeFromProject", Vexplore_model_index());
    // The node removal answered true, so the results are refreshed and a real search replaces the
    // six rows.
    EXPECT_NE(panel->peek_list_view_ref()->GetItemCount(), long(rows.size()));
    action->list_itemmenu_callback("RemoveBuiltinFromProject", Vexplore_model_index());
    // The whole selection is passed on unfiltered: the file removal receives both rows although
    // neither is a file header. The built-in removal takes no rows.
    EXPECT_EQ(host.removals, (Names{"files [only_in_project][[built-in shaders]]",
                                    "nodes [only_in_project][[built-in shaders]]", "built-in"}));
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(Toolbox_action_display, collapsing_a_folder_changes_its_icon_and_state)
{
    const Vexplore_model_index folder = tree_index({"root", "mine"});
    wxTreeItemId id;
    ASSERT_TRUE(panel->peek_tree_view_ref()->find_wxitemid(folder, id));
    panel->peek_tree_view_ref()->Collapse(id);
    T::pump_events(5);
    // Taken once and read after both changes, as collapsing and expanding alter the item in place.
    const Vexplore_shader_item* item = model()->peek_shader_item(folder);
    EXPECT_TRUE(item->get_collapsed_state());
    EXPECT_EQ(item->get_icon_id(), "vexplore_icon_folder_closed.xpm");
    panel->peek_tree_view_ref()->Expand(id);
    T::pump_events(5);
    EXPECT_FALSE(item->get_collapsed_state());
    EXPECT_EQ(item->get_icon_id(), "vexplore_icon_folder.xpm");
}

class Grouping_library : public Vexplore_shader_library_if
{
public:
    bool has_node_class(const std::string&) const override { return true; }
    bool find_korvid_source(const std::string&, std::string&) const override { return false; }
    std::vector<std::pair<std::string, std::string>> get_korvid_classes() const override
    {
        // The files are out of order and /lib/a.kvd holds two classes, to show that the headers
        // are sorted and that shaders of one file share a header.
        return {{"phong_metal", "/lib/b.kvd"}, {"phong", "/lib/a.kvd"}, {"phong_a2", "/lib/a.kvd"}};
    }
    void register_project_class(const std::string&) override {}
    bool is_ambrel_class(const std::string& name) const override { return name == "phong_ambrel"; }
};

// phong_builtin appears only here, in neither the file list nor the ambrels of Grouping_library,
// so it must end up in the built-in group.
class Grouping_names : public Vexplore_shader_class_library_if
{
public:
    Names get_kvd_class_names() const override { return {"phong", "phong_metal", "phong_a2", "phong_builtin"}; }
    Names get_ambrel_class_names() const override { return {"phong_ambrel"}; }
};

TEST_F(Toolbox_action_display, results_are_grouped_under_their_source_files)
{
    Grouping_library sources;
    Grouping_names names;
    panel->set_shader_library(&sources);
    panel->set_class_library(&names);
    panel->initialize_default_model();
    type("phong");
    const Names plain = result_rows();
    // Without source paths the five names come as one sorted list.
    EXPECT_EQ(plain, (Names{"phong", "phong_a2", "phong_ambrel", "phong_builtin", "phong_metal"}));
    panel->get_show_kvd_path_checkbox()->Enable(true);
    panel->get_show_kvd_path_checkbox()->SetValue(true);
    // SetValue() on a check box sends no event, so the results have to be refreshed by hand.
    panel->refresh_search_results();
    // Files come first, sorted by path, with their names sorted below them; then the ambrels, then
    // the names without a source. The five names get four headers, nine rows in all.
    EXPECT_EQ(result_rows(), (Names{">> /lib/a.kvd", "phong", "phong_a2", ">> /lib/b.kvd", "phong_metal", ">> Ambrels",
                                    "phong_ambrel", ">> built-in", "phong_builtin"}));
    // The results themselves stay names: turning the box off shows them plain again.
    for (const std::string& name : *panel->get_last_search_results())
        EXPECT_EQ(name.find(">>"), std::string::npos) << name;
    panel->get_show_kvd_path_checkbox()->SetValue(false);
    panel->refresh_search_results();
    EXPECT_EQ(result_rows(), plain);
    // Both fakes are local to this test, so the panel must let go of them here.
    panel->set_shader_library(nullptr);
    panel->set_class_library(&library);
}

TEST_F(Toolbox_action_display, a_double_click_on_a_tree_shader_makes_a_node)
{
    Vexplore_tree_view* tree = panel->peek_tree_view_ref();
    wxTreeItemId id;
    ASSERT_TRUE(tree->find_wxitemid(tree_index({"root", "mine", "phong"}), id));
    // An item outside the visible part has no bounding rectangle, and the check on GetBoundingRect
    // would fail.
    tree->EnsureVisible(id);
    T::pump_events(50);
    wxRect rect;
    ASSERT_TRUE(tree->GetBoundingRect(id, rect, true));
    // The middle of the item's text, turned into screen coordinates because the simulator moves
    // the real pointer.
    const wxPoint at = tree->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    wxUIActionSimulator simulator;
    simulator.MouseMove(at);
    T::pump_events(50);
    // The single click comes first, with its own time for events, before the double click that
    // makes the node.
    simulator.MouseClick();
    T::pump_events(100);
    simulator.MouseDblClick();
    // Waits until the node arrives instead of for a fixed time, and stops at the limit if it never
    // does.
    ASSERT_TRUE(T::pump_until([&] { return !host.created.empty(); }, 3000));
    EXPECT_EQ(host.created[0].first, "library");
    EXPECT_EQ(host.created[0].second, (std::pair<int, int>(200, 150)));
}

TEST_F(Toolbox_action_display, debug_commands_dump_and_paste_the_tree_and_set_fonts)
{
    Facade_capture log;
    // The dump is written under a relative name, so the test works in a new folder of its own. The
    // name is an array because mkdtemp writes the final name into it.
    char folder_template[] = "/tmp/vexplore_dump_XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    // Called this way, getcwd allocates the text itself, so it is released with free further down.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(folder_template), 0);
    const Vexplore_model_index mine = tree_index({"root", "mine"});
    // The dump comes before the new shader and the deletion, so it holds the tree as SetUp loaded
    // it.
    action->tree_itemmenu_cb_debugdumptreeview(mine);
    action->tree_itemmenu_cb_newshader(mine);
    EXPECT_TRUE(tree_index({"root", "mine", "New_Shader"}).is_valid());
    // The message is shown although the shader was added to the tree.
    EXPECT_EQ(host.shown, Names{"Warning!|Not implemented when a new shader called."});
    // The dump reads back: a shader deleted after it returns.
    std::string error;
    ASSERT_TRUE(model()->com_rm(Vexplore_shader_view_pathinfo("/root/mine/phong", "/", "", "node_class", "",
                                                              Vexplore_color(), false),
                                error, true))
        << error;
    action->tree_itemmenu_cb_debugpastetreeview(mine);
    EXPECT_TRUE(tree_index({"root", "mine", "phong"}).is_valid());
    EXPECT_TRUE(log.contains("DEBUG: Save treeview toolbox file [treeview_toolbox_dump.tbx]\n"));
    EXPECT_TRUE(log.contains("DEBUG: Load treeview toolbox file [treeview_toolbox_dump.tbx]\n"));
    // With the file gone, the second paste has nothing to load and must log its error. The folder
    // also has to be empty for rmdir.
    std::remove("treeview_toolbox_dump.tbx");
    action->tree_itemmenu_cb_debugpastetreeview(mine);
    EXPECT_TRUE(log.contains("Error! fail to load [treeview_toolbox_dump.tbx]. "));
    // Back to the old working directory before the temporary folder is removed.
    ASSERT_EQ(chdir(previous), 0);
    std::free(previous);
    rmdir(folder_template);

    select_tree({"root", "mine", "phong"});
    // Empties the capture so that the next take() holds only the line about the selection.
    log.take();
    action->tree_itemmenu_cb_debugshowselections(mine);
    EXPECT_EQ(log.take(), "Info: [0]: phong\n");

    // First a size of its own, then a change relative to it: 12 + 2 gives 14, in the tree and in
    // the result list alike.
    action->tree_itemmenu_cb_debugfontsize(12, false);
    action->tree_itemmenu_cb_debugfontsize(2, true);
    EXPECT_EQ(panel->peek_tree_view_ref()->GetFont().GetPointSize(), 14);
    EXPECT_EQ(panel->peek_list_view_ref()->GetFont().GetPointSize(), 14);
}

// Hands out whatever text holds, so a test can change the toolbox between two fills.
class Fake_manager : public Vexplore_library_manager_if
{
public:
    std::string get_toolbox_string() const override { return text; }
    std::string text;
};

TEST_F(Toolbox_action_display, the_tree_is_filled_from_the_library_managers_toolbox)
{
    Fake_manager manager;
    // Without a manager nothing changes.
    panel->populate_from_graph_lib();
    ASSERT_TRUE(tree_index({"root", "mine", "phong"}).is_valid());
    EXPECT_EQ(panel->refresh_lib_man(), nullptr);

    // A palette becomes a folder and a palette_item becomes a shader named after its node_class,
    // here /root/lights/my_light.
    manager.text = "<root><palette name=\"lights\" collapsed=\"1\"><palette_item type=\"node_class\" "
                   "node_class=\"my_light\" image=\"my_light.xpm\"/></palette></root>";
    panel->set_library_manager(&manager);
    EXPECT_EQ(panel->refresh_lib_man(), &manager);
    panel->populate_from_graph_lib();
    // The tree is replaced and not added to: the folder mine from SetUp is gone.
    EXPECT_FALSE(tree_index({"root", "mine"}).is_valid());
    EXPECT_TRUE(tree_index({"root", "lights", "my_light"}).is_valid());
    // The new model must not cost the panel its toolbox.
    EXPECT_EQ(panel->get_action_ref(), action);

    // A toolbox text that does not read leaves the new tree empty.
    manager.text = "<root><palette";
    panel->populate_from_graph_lib();
    EXPECT_EQ(model()->get_row_element_count(model()->get_root()), 0);
    // manager is a local object, so the panel lets go of it before the test ends.
    panel->set_library_manager(nullptr);
}

class Source_library : public Vexplore_shader_library_if
{
public:
    bool has_node_class(const std::string&) const override { return true; }
    bool find_korvid_source(const std::string& name, std::string& path) const override
    {
        if (name != "phong")
            return false;
        // Holds a single backslash, a double one and quotes, everything that could break a label
        // in the menu text.
        path = "C:\\lib\\\\my \"odd\" \\ name.kvd";
        return true;
    }
    std::vector<std::pair<std::string, std::string>> get_korvid_classes() const override { return {}; }
    void register_project_class(const std::string&) override {}
};

TEST_F(Toolbox_action_display, the_tree_menu_reads_back_with_its_labels_and_calls_the_commands)
{
    Facade_capture log;
    Source_library sources;
    panel->set_shader_library(&sources);
    select_tree({"root", "mine", "phong"});
    const Vexplore_model_index clicked = tree_index({"root", "mine", "phong"});
    const std::string text = action->build_tree_itemmenu_text(clicked);
    EXPECT_EQ(action->peek_tree_itemmenu_ids(), (Names{"EditShader", "Delete", "Cut", "Copy", "ChooseImage"}));

    VWXHELPER::Vwxhelper_repository repository;
    repository.set_main_window(frame);
    // The text goes through the menu reader itself, so a quote or bracket that is wrongly written
    // fails here and not only in a text comparison.
    ASSERT_TRUE(repository.import(text)) << text;
    VWXHELPER::Vwxhelper_menu* menu = repository.peek_vwxhelpermenu("vexplore-shaderpanel-right-click-menu-popup");
    ASSERT_NE(menu, nullptr);
    // Quotes and backslashes of the path stay inside the label.
    ASSERT_NE(menu->peek_menu("EditShader"), nullptr);
    // Each backslash becomes a slash and the doubled one becomes a single slash, while the quotes
    // are kept.
    EXPECT_EQ(menu->peek_menu("EditShader")->get_display_name(), "Edit 'C:/lib/my \"odd\" / name.kvd'");
    const Names labels{"Delete", "Cut", "Copy", "Choose Image..."};
    // Starts at 1 because EditShader, the first id, was checked above; hence labels[i - 1].
    for (std::size_t i = 1; i < action->peek_tree_itemmenu_ids().size(); ++i) {
        ASSERT_NE(menu->peek_menu(action->peek_tree_itemmenu_ids()[i]), nullptr);
        EXPECT_EQ(menu->peek_menu(action->peek_tree_itemmenu_ids()[i])->get_display_name(), labels[i - 1]);
    }

    action->tree_itemmenu_callback("Copy", clicked);
    action->tree_itemmenu_callback("Paste", tree_index({"root"}));
    // The folder mine and the pasted phong; the copy left the one inside mine in place.
    ASSERT_EQ(model()->get_row_element_count(tree_index({"root"})), 2);
    EXPECT_TRUE(tree_index({"root", "phong"}).is_valid());
    EXPECT_EQ(host.shown, Names{});
    panel->set_shader_library(nullptr);
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
