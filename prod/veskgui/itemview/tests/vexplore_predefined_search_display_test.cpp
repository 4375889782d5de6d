/*
 * Runs the ready-made searches of the tree panel and compares the rows shown in the result list
 * with the names kept as the last results. Each test runs once per search engine, on a real window
 * filled from the same serialized tree. A small class library and a project supply the names, and
 * the engines differ in whether they answer from that library or from the tree. The two outputs
 * are checked separately because the rows are sorted while the last results keep the order of
 * their source.
 */
#include "prod/veskgui/itemview/vexplore_default_list_model.h"
#include "prod/veskgui/itemview/vexplore_shader_db_direct_search.h"
#include "prod/veskgui/itemview/vexplore_shader_db_graphlib_search.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_simple_list_view.h"
#include "prod/veskgui/itemview/vexplore_tree_view.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "shadergraph/model/compiler_graph_io.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <algorithm>
#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

namespace T = VWXHELPER::TESTING;
using VWXHELPER::TESTING::Facade_capture;
typedef std::vector<std::string> Names;

// Two folders under root: noise with perlin_noise, and mine with my_noise_mix and phong. The last
// two are also classes of the library below, but perlin_noise is not, which is what tells the two
// engines apart in the tests.
const std::string STATE =
    "# treeview dump header\n"
    "VSVP%1%directory%3%0 0 0 255%0%/root/noise%vexplore_icon_system_folder.xpm%<dummykvdpath>\n"
    "VSVP%1%node_class%1%0 0 0 255%0%/root/noise/perlin_noise%noicon%<dummykvdpath>\n"
    "VSVP%1%directory%0%0 0 0 255%1%/root/mine%vexplore_icon_folder_closed.xpm%<dummykvdpath>\n"
    "VSVP%1%node_class%0%0 0 0 255%0%/root/mine/my_noise_mix%noicon%<dummykvdpath>\n"
    "VSVP%1%node_class%0%0 0 0 255%0%/root/mine/phong%noicon%<dummykvdpath>\n"
    "# END treeview dump header\n";

// phong and my_noise_mix also sit in the tree, so the other names count as unassigned. The name
// "both" is in both lists, and the lists are unsorted so that a missing sort of the rows would
// show.
class Class_library : public Vexplore_shader_class_library_if
{
public:
    Names get_kvd_class_names() const override { return {"B_shader", "phong", "a_shader", "both"}; }
    Names get_ambrel_class_names() const override { return {"my_noise_mix", "C_mat", "both"}; }
};

// The class without a source path and the empty file name must not turn up in any result. The
// public fields are changed in the middle of a test, and the next search has to see the new
// values.
class Project : public Vexplore_project_if
{
public:
    std::vector<std::pair<std::string, std::string>> get_korvid_classes() const override
    {
        return {{"zeta", "/p/zeta.kvd"}, {"no_source", ""}, {"Alpha", "/p/alpha.kvd"}};
    }
    Names get_ambrel_class_names() const override { return {"mat1"}; }
    bool has_builtin_classes() const override { return builtin; }
    Names get_broken_shader_files() const override { return broken; }
    bool builtin = true;
    Names broken{"/p/b.kvd", "", "/p/a.kvd"};
};

enum class Engine
{
    graphlib,
    direct
};

// Builds a frame with the panel, chooses the engine from the test parameter and loads the tree.
// The panel holds pointers to the library and project members, which outlive it because TearDown
// destroys the frame first.
class Predefined_search_display : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = new wxFrame(nullptr, wxID_ANY, "searches", wxDefaultPosition, wxSize(300, 700));
        panel = new Vexplore_treeview_panel(frame, wxID_ANY);
        panel->set_class_library(&library);
        panel->initialize_default_model();
        // The default model already comes with the graphlib engine, so only the direct case swaps
        // it. De-installing hands the old engine to the caller, who must delete it before
        // installing the next.
        if (GetParam() == Engine::direct) {
            delete panel->de_install_search_db();
            ASSERT_TRUE(panel->install_search_db(new Vexplore_shader_db_direct_search));
        }
        std::string error;
        ASSERT_TRUE(panel->set_shader_treeview_serialized_state(STATE, true, error)) << error;
        frame->Show();
        T::pump_events(30);
    }
    void TearDown() override
    {
        // This container is shared by the whole process; entries left in it would appear in later
        // tests.
        COMPILER::broken_source_files().clear();
        frame->Destroy();
        T::pump_events(10);
    }
    // Reads the rows in the order shown, which may differ from that of the last search results.
    Names result_rows() const
    {
        Names rows;
        Vexplore_simple_list_view* list = panel->peek_list_view_ref();
        for (long row = 0; row < list->GetItemCount(); ++row)
            rows.push_back(list->GetItemText(row).ToStdString());
        return rows;
    }
    Vexplore_model_index tree_index(const Names& path)
    {
        std::string error;
        Vexplore_shader_tree_model* model = dynamic_cast<Vexplore_shader_tree_model*>(panel->peek_tree_model_ref());
        return model->find_path_model_index(path, error);
    }
    // Delivers the event by hand, so the test does not depend on the window system moving the
    // focus.
    void tree_loses_focus()
    {
        wxFocusEvent event(wxEVT_KILL_FOCUS, panel->peek_tree_view_ref()->GetId());
        event.SetEventObject(panel->peek_tree_view_ref());
        panel->peek_tree_view_ref()->GetEventHandler()->ProcessEvent(event);
    }

    Class_library library;
    Project project;
    wxFrame* frame = nullptr;
    Vexplore_treeview_panel* panel = nullptr;
};

TEST_P(Predefined_search_display, unassigned_lists_the_library_classes_no_folder_holds)
{
    panel->search_all_unassigned();
    // Source order: first the kvd names, then the ambrel names, each without those placed in a
    // folder. The rows below fit a comparison in upper case, where 'O' (79) precedes '_' (95) and
    // so "both" comes before "B_shader".
    const Names unassigned{"B_shader", "a_shader", "both", "C_mat", "both"};
    EXPECT_EQ(*panel->get_last_search_results(), unassigned);
    // A name of both kinds comes once per kind.
    EXPECT_EQ(result_rows(), (Names{"a_shader", "both", "both", "B_shader", "C_mat"}));
}

TEST_P(Predefined_search_display, all_shaders)
{
    panel->search_all();
    // The graphlib engine lists the seven library entries, whether in a folder or not; the direct
    // engine lists the three shaders of the tree.
    const Names rows = GetParam() == Engine::graphlib
                           ? Names{"a_shader", "both", "both", "B_shader", "C_mat", "my_noise_mix", "phong"}
                           : Names{"my_noise_mix", "perlin_noise", "phong"};
    EXPECT_EQ(result_rows(), rows);
}

TEST_P(Predefined_search_display, selected_shaders_are_those_of_the_last_focus_loss)
{
    panel->clear_tree_item_selection();
    // Selections add up: one folder and two shaders are selected when the focus is lost.
    ASSERT_TRUE(panel->set_tree_item_selection(tree_index({"root", "mine"}), true));
    ASSERT_TRUE(panel->set_tree_item_selection(tree_index({"root", "mine", "phong"}), true));
    ASSERT_TRUE(panel->set_tree_item_selection(tree_index({"root", "noise", "perlin_noise"}), true));
    tree_loses_focus();
    // A later change of the selection counts only once the tree loses the focus again.
    panel->clear_tree_item_selection();
    panel->search_selected_shaders();
    Names looked_for = *panel->get_last_search_results();
    // The order of the names is not part of what is checked here.
    std::sort(looked_for.begin(), looked_for.end());
    // The direct engine's results are the names it lists.
    EXPECT_EQ(looked_for, GetParam() == Engine::graphlib ? (Names{"mine", "perlin_noise", "phong"})
                                                         : (Names{"perlin_noise", "phong"}));
    // perlin_noise is no class of the library; the folder's label is no shader.
    const Names rows = GetParam() == Engine::graphlib ? Names{"phong"} : Names{"perlin_noise", "phong"};
    EXPECT_EQ(result_rows(), rows);
}

TEST_P(Predefined_search_display, project_shaders_with_and_without_a_project)
{
    Facade_capture log;
    panel->search_all();
    // The list has to be filled first; otherwise the empty result below would not show that the
    // search clears old rows.
    ASSERT_FALSE(result_rows().empty());
    panel->search_project_shaders();
    EXPECT_EQ(result_rows(), Names{});
    panel->search_all();
    panel->search_broken_project_shaders();
    EXPECT_EQ(result_rows(), Names{});
    EXPECT_FALSE(panel->get_show_kvd_path_checkbox()->GetValue());

    panel->set_project_ref(&project);
    panel->search_project_shaders();
    EXPECT_EQ(result_rows(), (Names{"Alpha", "mat1", "zeta", "[built-in shaders]"}));
    // The same names in source order: korvid classes, ambrel classes, then the built-in entry.
    // no_source is absent because its path is empty.
    EXPECT_EQ(*panel->get_last_search_results(), (Names{"zeta", "Alpha", "mat1", "[built-in shaders]"}));
    project.builtin = false;
    panel->search_project_shaders();
    EXPECT_EQ(result_rows(), (Names{"Alpha", "mat1", "zeta"}));

    panel->search_broken_project_shaders();
    // File rows carry the ">> " prefix and the empty name is dropped. The path box is ticked and
    // locked for this search, and the last results stay empty because files are not kept there as
    // names.
    EXPECT_EQ(result_rows(), (Names{">> /p/a.kvd", ">> /p/b.kvd"}));
    EXPECT_TRUE(panel->get_show_kvd_path_checkbox()->GetValue());
    EXPECT_FALSE(panel->get_show_kvd_path_checkbox()->IsEnabled());
    EXPECT_TRUE(panel->get_last_search_results()->empty());
    project.broken.clear();
    panel->search_broken_project_shaders();
    EXPECT_EQ(result_rows(), Names{});
    // None of the searches above may log anything, not even those without a project.
    EXPECT_EQ(log.take(), "");

    // Without an engine the searches that need one say so and leave an empty list.
    panel->search_all();
    delete panel->de_install_search_db();
    struct Case
    {
        void (Vexplore_treeview_panel::*search)();
        const char* message;
    };
    // The message for search_all names parse_key_and_search, the method in which the missing
    // engine is noticed.
    const Case cases[] = {
        {&Vexplore_treeview_panel::search_project_shaders,
         "Info: Error! Vexplore_treeview_panel::search_project_shaders: no search database resident.\n"},
        {&Vexplore_treeview_panel::search_all_unassigned,
         "Info: Error! Vexplore_treeview_panel::search_all_unassigned: no search database resident.\n"},
        {&Vexplore_treeview_panel::search_selected_shaders,
         "Info: Error! Vexplore_treeview_panel::search_selected_shaders: no search database resident.\n"},
        {&Vexplore_treeview_panel::search_all,
         "Info: Error! Vexplore_treeview_panel::parse_key_and_search: no search database resident.\n"},
    };
    for (const Case& c : cases) {
        // project.broken was emptied above, so this shows an empty result before each search, and
        // the log must then hold exactly that search's message.
        panel->show_search_result_in_list_view(false, &project.broken);
        (panel->*c.search)();
        EXPECT_EQ(log.take(), c.message);
    }
    panel->search_project_shaders();
    EXPECT_EQ(result_rows(), Names{});
    log.take();
}

TEST_P(Predefined_search_display, broken_toolbox_files_are_those_read_for_the_toolbox)
{
    // Files with the numbers 2 and 1 are expected as rows, the one with 0 is not. They are
    // inserted out of order, yet y must be shown before z.
    COMPILER::broken_source_files().insert({"/t/z.kvd", 2});
    COMPILER::broken_source_files().insert({"/t/x.kvd", 0});
    COMPILER::broken_source_files().insert({"/t/y.kvd", 1});
    // An ordinary search goes first, so the checks below also prove that its rows and last results
    // are replaced.
    panel->search_search_text("noise");
    panel->search_broken_toolbox_shaders();
    EXPECT_EQ(result_rows(), (Names{">> /t/y.kvd", ">> /t/z.kvd"}));
    EXPECT_TRUE(panel->get_last_search_results()->empty());
    EXPECT_TRUE(panel->get_show_kvd_path_checkbox()->GetValue());
    EXPECT_FALSE(panel->get_show_kvd_path_checkbox()->IsEnabled());
}

TEST_P(Predefined_search_display, source_path_box_reshows_the_last_results_without_a_search)
{
    panel->set_project_ref(&project);
    // As the toolbox action does for the project searches: names are grouped by the
    // project's classes.
    panel->set_search_target(SEARCH_TARGET_PROJECT);
    panel->search_project_shaders();
    // Replaces the stored results directly with one name and one path row; a new search would not
    // produce this pair, so rows matching it show that none was run.
    panel->set_last_search_results({"zeta", ">> /p/zeta.kvd"});
    wxCheckBox* box = panel->get_show_kvd_path_checkbox();
    struct Case
    {
        bool on;
        Names rows;
    };
    // Off hides the path row and on brings it back, so hiding must not remove it from the stored
    // results.
    const Case cases[] = {{true, Names{">> /p/zeta.kvd", "zeta"}}, {false, Names{"zeta"}}, {true, Names{">> /p/zeta.kvd", "zeta"}}};
    for (const Case& c : cases) {
        // SetValue changes the box without sending an event, so the click is built by hand and
        // carries the new state as its integer.
        box->SetValue(c.on);
        wxCommandEvent click(wxEVT_CHECKBOX, box->GetId());
        click.SetEventObject(box);
        click.SetInt(c.on ? 1 : 0);
        box->GetEventHandler()->ProcessEvent(click);
        EXPECT_EQ(result_rows(), c.rows) << c.on;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Predefined_search_display, ::testing::Values(Engine::graphlib, Engine::direct),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             // The returned text becomes part of the test name, which may hold
                             // only letters, digits and underscores and must be unique per engine.
                             return info.param == Engine::graphlib ? "graphlib" : "direct";
                         });

} // namespace
} // namespace VEXPLORE
} // namespace QV
