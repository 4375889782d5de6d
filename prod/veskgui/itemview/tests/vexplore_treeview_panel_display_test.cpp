/*
 * Runs the whole toolbox panel in a real frame: a tree over a shader model, a result list, a
 * search field and filter boxes. The fixture loads a small fixed tree from its text form and
 * installs a search database. Tests then call the panel or send events built by hand to its
 * controls, and read the outcome from the controls, the log or a counting behaviour object. The
 * filter tests add a shader library whose answers place the four shaders in different classes.
 * Order matters in the setup, since the default model must be there before the state is loaded.
 */
#include "prod/veskgui/itemview/vexplore_default_list_model.h"
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "prod/veskgui/itemview/vexplore_shader_db_direct_search.h"
#include "prod/veskgui/itemview/vexplore_shader_toolbox_action.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_simple_list_view.h"
#include "prod/veskgui/itemview/vexplore_tree_view.h"
#include "prod/veskgui/itemview/vexplore_treeview_filter.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "prod/veskgui/itemview/vexplore_treeview_reader.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "shadergraph/model/compiler_graph_class.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

namespace T = VWXHELPER::TESTING;
using VWXHELPER::TESTING::Facade_capture;
typedef std::vector<std::string> Names;

// Two folders with two shaders each: "noise" with attribute bits 3, which makes it locked, and
// "mine" with none and collapsed. The header line at the start is required when the text is
// loaded; the root is not listed.
const std::string STATE =
    "# treeview dump header\n"
    "VSVP%1%directory%3%0 0 0 255%0%/root/noise%vexplore_icon_system_folder.xpm%<dummykvdpath>\n"
    "VSVP%1%node_class%1%0 0 0 255%0%/root/noise/perlin_noise%noicon%<dummykvdpath>\n"
    "VSVP%1%node_class%1%0 0 0 255%0%/root/noise/Cell_Noise%noicon%<dummykvdpath>\n"
    "VSVP%1%directory%0%0 0 0 255%1%/root/mine%vexplore_icon_folder_closed.xpm%<dummykvdpath>\n"
    "VSVP%1%node_class%0%0 0 0 255%0%/root/mine/my_noise_mix%noicon%<dummykvdpath>\n"
    "VSVP%1%node_class%0%0 0 0 255%0%/root/mine/phong%noicon%<dummykvdpath>\n"
    "# END treeview dump header\n";

// Stands in for a behaviour and counts the calls that reach it. The flag behind gone is set on
// destruction, so it must outlive the object; it shows when the panel lets go of its behaviour.
class Counting_action : public Vexplore_tvpanel_actionbase
{
public:
    explicit Counting_action(bool* gone = nullptr) : m_gone(gone) {}
    ~Counting_action() override
    {
        if (m_gone)
            *m_gone = true;
    }
    void refresh_search_results() override { ++refreshes; }
    void on_searchresult_listctrlleftdclick_action(wxMouseEvent&) override { ++result_dclicks; }
    int result_dclicks = 0;
    bool add_node(const std::string& name, const std::vector<std::string>& folder) override
    {
        added.push_back(name);
        added.insert(added.end(), folder.begin(), folder.end());
        return true;
    }
    int refreshes = 0;
    Names added;

private:
    bool* m_gone;
};

class Panel_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = new wxFrame(nullptr, wxID_ANY, "toolbox", wxDefaultPosition, wxSize(300, 700));
        panel = new Vexplore_treeview_panel(frame, wxID_ANY);
        panel->initialize_default_model();
        // The caller owns the database that is taken out. Deleting a null pointer does nothing, so
        // this holds whether or not the panel came with one.
        delete panel->de_install_search_db();
        ASSERT_TRUE(panel->install_search_db(new Vexplore_shader_db_direct_search));
        std::string error;
        // The true asks for the old tree to be cleared first.
        ASSERT_TRUE(panel->set_shader_treeview_serialized_state(STATE, true, error)) << error;
        // Shown and given time for events, so that the controls have their sizes and places before
        // a test asks for them.
        frame->Show();
        T::pump_events(30);
    }
    void TearDown() override
    {
        // frame is null when SetUp stopped early or when a test has already destroyed the window
        // itself.
        if (frame)
            frame->Destroy();
        T::pump_events(10);
    }
    Names result_rows() const
    {
        Names rows;
        Vexplore_simple_list_view* list = panel->peek_list_view_ref();
        for (long row = 0; row < list->GetItemCount(); ++row)
            rows.push_back(list->GetItemText(row).ToStdString());
        return rows;
    }
    Names combo_entries() const
    {
        Names entries;
        // Entries 0 to 5 are the predefined searches; the stored texts start at 6.
        for (unsigned i = 6; i < panel->peek_search_combo()->GetCount(); ++i)
            entries.push_back(panel->peek_search_combo()->GetString(i).ToStdString());
        return entries;
    }

    wxFrame* frame = nullptr;
    Vexplore_treeview_panel* panel = nullptr;
};

TEST_F(Panel_display, typed_keywords_list_the_matching_shaders)
{
    Facade_capture log;
    struct Case
    {
        const char* text;
        Names rows;
    };
    // Case is ignored, and a shader must match all the words: "NOISE mi" leaves my_noise_mix, the
    // one name that holds both. The last case shows that a search without a match empties the
    // list.
    const Case cases[] = {
        {"noise", Names{"Cell_Noise", "my_noise_mix", "perlin_noise"}},
        {"NOISE mi", Names{"my_noise_mix"}},
        {"phong", Names{"phong"}},
        {"absent", Names{}},
    };
    for (const Case& c : cases) {
        panel->search_search_text(c.text);
        EXPECT_EQ(result_rows(), c.rows) << c.text;
        // The panel's copy of the results must agree with the database it searched.
        EXPECT_EQ(*panel->get_last_search_results(), panel->peek_search_db()->peek_result()) << c.text;
    }
    // A list handed in is shown with its marker, sorted by bytes.
    const Names files{"/lib/b.kvd", "/lib/a.kvd"};
    // The paths are handed in with b before a, so the order of the rows can only come from
    // sorting.
    panel->show_search_result_in_list_view(true, &files);
    EXPECT_EQ(result_rows(), (Names{">> /lib/a.kvd", ">> /lib/b.kvd"}));
    wxListItem row;
    // The list holds rows 0 and 1, so 2 is the first number past its end.
    row.SetId(2);
    EXPECT_FALSE(panel->get_listview_item_model_index(row).is_valid());
    EXPECT_EQ(log.take(), "Info: Error! Vexplore_treeview_panel::get_listview_item_model_index: item index [2] is out of range.\n");

    delete panel->de_install_search_db();
    // Without a database the search fails and leaves the rows already listed as they are.
    EXPECT_FALSE(panel->parse_key_and_search("noise"));
    EXPECT_EQ(log.take(), "Info: Error! Vexplore_treeview_panel::parse_key_and_search: no search database resident.\n");
    EXPECT_EQ(result_rows(), (Names{">> /lib/a.kvd", ">> /lib/b.kvd"}));
}

TEST_F(Panel_display, the_tree_scrolls_back_to_its_top_and_the_menus_open_where_the_controls_lie)
{
    // Enough shaders that the tree scrolls.
    std::string state = "# treeview dump header\n"
                        "VSVP%1%directory%3%0 0 0 255%0%/root/many%vexplore_icon_system_folder.xpm%<dummykvdpath>\n";
    // Counting from 100 gives the 80 names three digits each, so they also sort in number order.
    for (int i = 0; i < 80; ++i)
        state += "VSVP%1%node_class%1%0 0 0 255%0%/root/many/shader_" + std::to_string(100 + i) +
                 "%noicon%<dummykvdpath>\n";
    state += "# END treeview dump header\n";
    std::string error;
    ASSERT_TRUE(panel->set_shader_treeview_serialized_state(state, true, error)) << error;
    Vexplore_tree_view* tree = panel->peek_tree_view_ref();
    tree->ExpandAll();
    T::pump_events(20);
    // A hidden root has no row of its own, so the first row is then its first child.
    wxTreeItemId first = tree->GetRootItem();
    if (tree->HasFlag(wxTR_HIDE_ROOT)) {
        wxTreeItemIdValue cookie;
        first = tree->GetFirstChild(first, cookie);
    }
    ASSERT_TRUE(first.IsOk());
    // Steps down row by row until there is no next one; last then holds the bottom row reached.
    wxTreeItemId last = first;
    for (wxTreeItemId next = tree->GetNextVisible(first); next.IsOk(); next = tree->GetNextVisible(next))
        last = next;
    // The tree places its rows when it is idle; a scroll waits for that.
    const auto settle = [] {
        for (int i = 0; i < 5; ++i) {
            wxTheApp->ProcessIdle();
            T::pump_events(5);
        }
    };
    settle();
    tree->EnsureVisible(last);
    settle();
    // Without this check a tree that fits its window would pass the test below, since its position
    // is 0 anyway.
    ASSERT_GT(tree->GetScrollPos(wxVERTICAL), 0) << "the tree is not tall enough to scroll";
    panel->ScrollToTop();
    settle();
    EXPECT_EQ(tree->GetScrollPos(wxVERTICAL), 0);
    EXPECT_TRUE(tree->IsVisible(first));

    // The controls' places inside the panel, through the windows between.
    const wxPoint tree_at = tree->GetScreenPosition() - panel->GetScreenPosition();
    // The difference of two screen positions gives the place inside the panel however many windows
    // lie between; a control's own position is relative to its direct parent alone.
    EXPECT_EQ(panel->get_treeview_location(), tree_at);
    const wxPoint list_at = panel->peek_list_view_ref()->GetScreenPosition() - panel->GetScreenPosition();
    EXPECT_EQ(panel->get_search_result_control_location(), list_at);
}

TEST_F(Panel_display, search_history_keeps_five_texts_after_the_predefined_searches)
{
    for (const char* text : {"a1", "a2", "a3", "a4", "a5"})
        panel->store_search_text_in_history_list(text);
    EXPECT_EQ(combo_entries(), (Names{"a1", "a2", "a3", "a4", "a5"}));
    // The sixth text pushes out the oldest, a1.
    panel->store_search_text_in_history_list("a6");
    EXPECT_EQ(combo_entries(), (Names{"a2", "a3", "a4", "a5", "a6"}));
    // A text already stored keeps its place, and neither a predefined search nor an empty text is
    // stored.
    for (const char* same : {"a4", "[List all shaders]", ""})
        panel->store_search_text_in_history_list(same);
    EXPECT_EQ(combo_entries(), (Names{"a2", "a3", "a4", "a5", "a6"}));

    struct Case
    {
        const char* text;
        unsigned item;
    };
    // The text must match a predefined search exactly, letter case included, to give its number.
    // Anything else gives 6, the first number after them.
    const Case items[] = {{"[Find selected Toolbox shaders]", 0}, {"[List all unassigned shaders]", 4},
                          {"[List all shaders]", 5}, {"[list all shaders]", 6}, {"noise", 6}};
    for (const Case& c : items) {
        panel->peek_search_combo()->SetValue(c.text);
        EXPECT_EQ(panel->get_current_search_item(), c.item) << c.text;
    }
}

TEST_F(Panel_display, state_round_trip_through_the_tree_view_file)
{
    // The two directions use different forms: the state is handed out as XML but taken in as
    // records between header lines. The reader makes the one into the other.
    const std::string tvx = panel->get_shader_treeview_serialized_state();
    Vexplore_treeview_reader reader;
    ASSERT_TRUE(reader.parse_treeview_string(tvx)) << reader.get_last_error();

    wxFrame* other_frame = new wxFrame(nullptr, wxID_ANY, "again");
    Vexplore_treeview_panel* again = new Vexplore_treeview_panel(other_frame, wxID_ANY);
    again->initialize_default_model();
    std::string error;
    // The reader gives bare records, so the header line has to be put in front of them.
    ASSERT_TRUE(again->set_shader_treeview_serialized_state(
        "# treeview dump header\n" + reader.get_str() + "# END treeview dump header\n", true, error))
        << error;
    EXPECT_EQ(again->get_shader_treeview_serialized_state(), tvx);
    std::vector<Node_info> folders;
    ASSERT_TRUE(again->get_unlocked_directories_list(folders));
    // Despite the method's name the locked folder is listed too, marked as locked. Paths are given
    // without the root.
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_TRUE(folders[0].locked);
    EXPECT_EQ(folders[1].path, "mine");
    other_frame->Destroy();

    // Refusals keep the tree as it was, or the entries that could be added.
    Facade_capture log;
    // One blank before the header is enough for a refusal, since it must stand at the very start.
    EXPECT_FALSE(panel->set_shader_treeview_serialized_state(" # treeview dump header\n", true, error));
    EXPECT_EQ(error, "Error! Vexplore_treeview_panel::set_treeview_serialized_state: serialized_state does "
                     "not contains serialized tree view.");
    EXPECT_FALSE(panel->set_shader_treeview_serialized_state("# treeview dump header\nVSVP%2\n", true, error));
    EXPECT_EQ(error, "Error! Vexplore_treeview_panel::set_treeview_serialized_state: Fail to deserialize pathinfo.");
    EXPECT_EQ(panel->get_shader_treeview_serialized_state(), tvx);
    // The first entry can be added and the second cannot, as its path does not begin at the root.
    // The report counts from zero, so the bad one is number 1.
    const std::string second_bad = "# treeview dump header\n"
                                   "VSVP%1%directory%0%0 0 0 255%0%/root/x%i%<dummykvdpath>\n"
                                   "VSVP%1%directory%0%0 0 0 255%0%/top/y%i%<dummykvdpath>\n";
    EXPECT_FALSE(panel->set_shader_treeview_serialized_state(second_bad, true, error));
    EXPECT_EQ(error.find("Error! Vexplore_treeview_panel::set_treeview_serialized_state: can not add the "
                         "following nodes.\n[1]: "),
              0u);
    // Nothing of a state that would not load whole replaces the tree.
    EXPECT_EQ(panel->get_shader_treeview_serialized_state(), tvx);
    EXPECT_EQ(error, "Error! Vexplore_treeview_panel::set_treeview_serialized_state: can not add the following "
                     "nodes.\n[1]: VSVP%1%directory%0%0 0 0 255%0%/top/y%i%<dummykvdpath>\n");
    // Without clearing, the entries that can be added are, and the others reported.
    EXPECT_FALSE(panel->set_shader_treeview_serialized_state(second_bad, false, error));
    // The good entry x was added beside the old tree, though the call as a whole returned false.
    EXPECT_NE(panel->get_shader_treeview_serialized_state().find("name=\"x\""), std::string::npos);
    EXPECT_NE(panel->get_shader_treeview_serialized_state().find("name=\"noise\""), std::string::npos);
    // A header with no entries after it is a valid state.
    EXPECT_TRUE(panel->set_shader_treeview_serialized_state("# treeview dump header", true, error));
}

TEST_F(Panel_display, saved_selection_forgets_entries_the_model_dropped)
{
    Vexplore_shader_tree_model* model = dynamic_cast<Vexplore_shader_tree_model*>(panel->peek_tree_model_ref());
    ASSERT_NE(model, nullptr);
    std::string error;
    const Vexplore_model_index phong = model->find_path_model_index(Names{"root", "mine", "phong"}, error);
    const Vexplore_model_index mix = model->find_path_model_index(Names{"root", "mine", "my_noise_mix"}, error);
    // Both shaders are selected through the panel, so that two indices get saved and one of them
    // can be dropped later.
    ASSERT_TRUE(panel->set_tree_item_selection(phong, true));
    ASSERT_TRUE(panel->set_tree_item_selection(mix, true));
    // The panel saves the tree's selection when the tree loses the focus. The event is sent by
    // hand, so the test does not depend on the window really having it.
    wxFocusEvent lost(wxEVT_KILL_FOCUS, panel->peek_tree_view_ref()->GetId());
    panel->peek_tree_view_ref()->ProcessWindowEvent(lost);
    EXPECT_EQ(panel->get_saved_tree_selection().size(), 2u);
    // The removal goes by path, so an entry that holds nothing else is enough.
    Vexplore_shader_view_pathinfo gone;
    gone.set_path(Names{"root", "mine", "phong"});
    ASSERT_TRUE(model->com_rm(gone, error, true)) << error;
    // The saved index of phong must be dropped along with its row; kept, it would refer to an item
    // the model no longer has.
    const std::vector<Vexplore_model_index> kept = panel->get_saved_tree_selection();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].peek_internal_pointer()->get_display_name(), "my_noise_mix");
}

TEST_F(Panel_display, events_reach_the_action_and_the_shortcut_workaround)
{
    Facade_capture log;
    // The panel takes ownership, and the bare pointer is kept to read the counters. It is good
    // until the panel is given another behaviour.
    Counting_action* handed = new Counting_action;
    panel->set_behaviour(std::unique_ptr<Vexplore_tvpanel_actionbase>(handed));
    Counting_action& action = *handed;
    // Handing the behaviour over also tells it which panel it belongs to.
    EXPECT_EQ(action.peek_panel(), panel);
    // The event carries the field's own id, by which the handlers for its events can be matched.
    wxCommandEvent enter(wxEVT_TEXT_ENTER, panel->peek_search_combo()->GetId());
    panel->peek_search_combo()->ProcessWindowEvent(enter);
    EXPECT_EQ(action.refreshes, 1);

    // Return on a search result is its double-click; other keys are the list's own.
    for (int key : {int(WXK_RETURN), int(WXK_NUMPAD_ENTER), int('a'), int(WXK_DOWN)}) {
        wxListEvent press(wxEVT_LIST_KEY_DOWN, panel->peek_list_view_ref()->GetId());
        press.SetEventObject(panel->peek_list_view_ref());
        press.m_code = key;
        // Counted as a difference, so each key is judged apart from those before it.
        const int before = action.result_dclicks;
        panel->peek_list_view_ref()->GetEventHandler()->ProcessEvent(press);
        EXPECT_EQ(action.result_dclicks - before, key == WXK_RETURN || key == WXK_NUMPAD_ENTER ? 1 : 0) << key;
    }

    // Focus on the search field takes the hint away and asks for the shortcuts to go.
    wxFocusEvent focus(wxEVT_SET_FOCUS, panel->peek_search_combo()->GetId());
    panel->peek_search_combo()->ProcessWindowEvent(focus);
    // The hint shown in the empty field must not be taken for a search text.
    EXPECT_EQ(panel->get_search_text(), "");
    // With no functor set the request comes to nothing but a message.
    EXPECT_EQ(log.take(), "Info: Vexplore_treeview_panel::remove_shortcut: no functor\n");
    struct Calls
    {
        void removed() { ++count; }
        int count = 0;
    } calls;
    // The panel is given the bare pointer while the test keeps the functor. calls is declared
    // first and so outlives the functor that points to it.
    std::unique_ptr<VWXHELPER::Vwxhelper_functor> functor(VWXHELPER::new_functor(&calls, &Calls::removed));
    EXPECT_TRUE(panel->set_functor_ref_for_wxwidget_shortcut_workaround("remove_shortcut", functor.get()));
    // The name selects which workaround the functor is for; an unknown one is refused and logged.
    EXPECT_FALSE(panel->set_functor_ref_for_wxwidget_shortcut_workaround("other", functor.get()));
    EXPECT_EQ(log.take(), "Info: Error! Vexplore_treeview_panel::set_functor_ref_for_wxwidget_shortcut_workaround: "
                          "no such workaround functor type. [other]\n");
    panel->remove_wx_shortcut();
    EXPECT_EQ(calls.count, 1);

    // add_node_to_container asks the action only for a class not yet in the folder; without
    // a shader library it refuses.
    COMPILER::Source_node_class phong("phong", "/lib/phong.kvd");
    EXPECT_FALSE(panel->add_node_to_container(&phong, "mine"));
    // This ends the counting behaviour, so action must not be used from here on. Null does not
    // leave the panel without one: get_action_ref() still gives an object, whose add_node refuses.
    panel->set_behaviour(nullptr);
    EXPECT_EQ(panel->get_action_ref()->add_node("x", Names{}), false);
}

TEST_F(Panel_display, a_handed_behaviour_is_the_panels_until_replaced_or_the_panel_goes)
{
    // A fresh panel's events do nothing until it is handed what they mean.
    EXPECT_EQ(panel->get_action_ref()->add_node("x", Names{}), false);
    // The flags are written from the destructors of the two behaviours.
    bool first_gone = false, second_gone = false;
    Counting_action* first = new Counting_action(&first_gone);
    panel->set_behaviour(std::unique_ptr<Vexplore_tvpanel_actionbase>(first));
    EXPECT_EQ(panel->get_action_ref(), first);
    // A new model keeps the behaviour.
    panel->initialize_default_model();
    // Same pointer as before, so the behaviour was neither replaced nor copied by the new model.
    EXPECT_EQ(panel->get_action_ref(), first);
    wxCommandEvent enter(wxEVT_TEXT_ENTER, panel->peek_search_combo()->GetId());
    panel->peek_search_combo()->ProcessWindowEvent(enter);
    EXPECT_EQ(first->refreshes, 1);

    // Replaced, the first goes and the events reach the second only.
    Counting_action* second = new Counting_action(&second_gone);
    panel->set_behaviour(std::unique_ptr<Vexplore_tvpanel_actionbase>(second));
    EXPECT_TRUE(first_gone);
    EXPECT_FALSE(second_gone);
    // The same event as before is sent again; with the first behaviour deleted, only the second
    // can count it.
    panel->peek_search_combo()->ProcessWindowEvent(enter);
    EXPECT_EQ(second->refreshes, 1);

    // The behaviour goes with its panel.
    frame->Destroy();
    // Cleared so that TearDown does not destroy the frame a second time.
    frame = nullptr;
    panel = nullptr;
    // The frame, and with it the panel and its behaviour, is deleted only once the event loop
    // runs.
    T::pump_events(10);
    EXPECT_TRUE(second_gone);
}

TEST_F(Panel_display, configuration_fonts_and_trace)
{
    Facade_capture log;
    CONT::Dictionary in;
    in.insert("veskinternal::Vexplore_treeview_panel::list_view::fontsize", CONT::Dictionary_value(std::string("12")));
    in.insert("veskinternal::Vexplore_treeview_panel::is_trace_event", CONT::Dictionary_value(std::string("true")));
    panel->set_configuration(in);
    // What loading a configuration logs is not of interest here; it is thrown away so that later
    // comparisons start from an empty log.
    log.take();
    // The text "true" does not turn the trace on; "1", used further down, does.
    EXPECT_FALSE(panel->is_trace_event());
    CONT::Dictionary out;
    panel->get_configuration(&out);
    EXPECT_EQ(out.find("veskinternal::Vexplore_treeview_panel::list_view::fontsize")->second.get_text(), "12");
    // No size was given for the tree, so its default of 10 comes back.
    EXPECT_EQ(out.find("veskinternal::Vexplore_treeview_panel::tree_view::fontsize")->second.get_text(), "10");
    // The panel also hands out the setting of its drop target.
    EXPECT_TRUE(out.is_defined("veskinternal::Vexplore_shader_tree_view_drop_target::is_use_zuext_autoscroll"));

    // 4 and 129 lie outside the accepted sizes, and 128, set below, is the largest taken. The
    // third call fails on the panel's name, the fourth because the list has no icon size to set.
    panel->set_font_size(4, "tree_view");
    panel->set_font_size(129, "tree_view");
    panel->set_font_size(12, "tree");
    panel->set_icon_size(24, "list_view");
    EXPECT_EQ(log.take(),
              "Info: Warning! Vexplore_treeview_panel::set_font_size: font size seems wrong (4), ignored.\n"
              "Info: Warning! Vexplore_treeview_panel::set_font_size: font size seems wrong (129), ignored.\n"
              "Info: Error! Vexplore_treeview_panel::set_font_size: Unknown panel. [tree] Ignored to set the font.\n"
              "Info: Error! Vexplore_treeview_panel::set_icon_size: only tree_view panel can change the icon "
              "size so far. [list_view] Ignored to set the icon size.\n");
    panel->set_font_size(128, "tree_view");
    EXPECT_EQ(panel->peek_tree_view_ref()->GetFont().GetPointSize(), 128);

    CONT::Dictionary trace;
    trace.insert("veskinternal::Vexplore_treeview_panel::is_trace_event", CONT::Dictionary_value(std::string("1")));
    panel->set_configuration(trace);
    // The event carries no item, which a real right click on empty space could also lead to, and
    // which the behaviour has to cope with.
    wxTreeEvent menu(wxEVT_TREE_ITEM_MENU, panel->peek_tree_view_ref(), wxTreeItemId());
    // The trace is the panel's; without a behaviour the event does nothing more.
    panel->GetEventHandler()->ProcessEvent(menu);
    EXPECT_EQ(log.take(), "Info: [Vexplore_treeview_panel]:on_toolbox_itemmenu\n");
    // The shader toolbox refuses a menu for no item.
    panel->set_behaviour(std::make_unique<Vexplore_shader_toolbox_action>(panel));
    panel->GetEventHandler()->ProcessEvent(menu);
    // The trace comes first, then the refusal: the panel logs the event before it passes it on.
    EXPECT_EQ(log.take(), "Info: [Vexplore_treeview_panel]:on_toolbox_itemmenu\n"
                          "Info: Internal Error! selected item is not ok\n");
}

} // namespace
} // namespace VEXPLORE
} // namespace QV

namespace QV {
namespace VEXPLORE {
namespace {

// Places the four shaders in different classes: phong is missing, my_noise_mix is an ambrel, and
// perlin_noise and Cell_Noise have source files. The filter tests rely on these answers, so a
// change here changes the expected lists below.
class Filter_library : public Vexplore_shader_library_if
{
public:
    bool has_node_class(const std::string& name) const override { return name != "phong"; }
    bool find_korvid_source(const std::string& name, std::string& path) const override
    {
        if (name == "perlin_noise")
            path = "/sys/perlin_noise.kvd";
        else if (name == "Cell_Noise")
            path = "C:\\\\user\\\\cell.kvd";
        else
            return false;
        return true;
    }
    std::vector<std::pair<std::string, std::string>> get_korvid_classes() const override
    {
        return {{"perlin_noise", "/sys/perlin_noise.kvd"}, {"Cell_Noise", "C:\\\\user\\\\cell.kvd"}};
    }
    void register_project_class(const std::string&) override {}
    bool is_ambrel_class(const std::string& name) const override { return name == "my_noise_mix"; }
    bool is_default_node(const std::string& name) const override
    {
        return name == "perlin_noise" || name == "my_noise_mix";
    }
    // Compares with a bare file name, so the directory must have been cut off before the question
    // is asked.
    bool is_on_shader_path(const std::string& file) const override { return file == "perlin_noise.kvd"; }
};

class Filter_display : public Panel_display {
protected:
    void SetUp() override
    {
        // The base builds the panel and loads the tree first, since the library is set on that
        // panel.
        Panel_display::SetUp();
        panel->set_shader_library(&library);
    }
    // The shaders the tree control shows, depth first.
    Names shown() const
    {
        Names names;
        Vexplore_tree_view* tree = panel->peek_tree_view_ref();
        // An explicit stack takes the place of recursion. Children are pushed in reverse, so the
        // first is popped first: "mine" goes in before "noise", and "noise" comes out next.
        std::vector<wxTreeItemId> stack{tree->GetRootItem()};
        while (!stack.empty()) {
            const wxTreeItemId id = stack.back();
            stack.pop_back();
            wxTreeItemIdValue cookie;
            std::vector<wxTreeItemId> children;
            for (wxTreeItemId child = tree->GetFirstChild(id, cookie); child.IsOk();
                 child = tree->GetNextChild(id, cookie))
                children.push_back(child);
            const Vexplore_model_index index = panel->get_treeview_item_model_index(id);
            // Folders are told by their node type and not by having children, so one emptied by a
            // filter is still left out.
            if (index.is_valid() && index.peek_internal_pointer()->get_nodetype_id() != "directory")
                names.push_back(tree->GetItemText(id).ToStdString());
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
        return names;
    }
    void click(int box, bool on)
    {
        wxCheckBox* check = panel->get_filter_cbs()[static_cast<std::size_t>(box)];
        // SetValue changes the box without sending an event, so the click the panel reacts to is
        // built and sent below.
        check->SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, check->GetId());
        event.SetEventObject(check);
        event.SetInt(on ? 1 : 0);
        check->ProcessWindowEvent(event);
    }
    // The panel refers to this object, which lives until after TearDown has destroyed the frame.
    Filter_library library;
};

// Box positions in get_filter_cbs.
enum { DEFAULT_BOX, BUILTIN_BOX, USER_BOX, AMBREL_BOX, MISSING_BOX, NOT_IN_PATH_BOX, ONLY_RESULTS_BOX };

TEST_F(Filter_display, hide_filters_keep_the_shaders_that_pass_every_active_one)
{
    struct Case
    {
        const char* what;
        std::vector<int> boxes;
        Names shown;
    };
    // Missing phong drops out under most boxes, but not under the path filter, which hides
    // Cell_Noise alone. Two boxes keep what passes both: the default filter takes perlin_noise and
    // my_noise_mix, the user filter Cell_Noise and phong, and nothing is left.
    const Case cases[] = {
        {"built-in", {BUILTIN_BOX}, Names{"perlin_noise", "Cell_Noise", "my_noise_mix"}},
        {"missing", {MISSING_BOX}, Names{"perlin_noise", "Cell_Noise", "my_noise_mix"}},
        {"ambrels", {AMBREL_BOX}, Names{"perlin_noise", "Cell_Noise"}},
        {"user", {USER_BOX}, Names{"perlin_noise", "my_noise_mix"}},
        {"default and user", {DEFAULT_BOX, USER_BOX}, Names{}},
        {"not in path", {NOT_IN_PATH_BOX}, Names{"perlin_noise", "my_noise_mix", "phong"}},
        {"ambrels then missing", {AMBREL_BOX, MISSING_BOX}, Names{"perlin_noise", "Cell_Noise"}},
    };
    const Names all{"perlin_noise", "Cell_Noise", "my_noise_mix", "phong"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must begin with the full tree; asserted, so that a filter left on by one case
        // does not spoil the next.
        ASSERT_EQ(shown(), all);
        for (int box : c.boxes)
            click(box, true);
        EXPECT_EQ(shown(), c.shown);
        Vexplore_tree_view* tree = panel->peek_tree_view_ref();
        EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), "root <filtered>");
        for (int box : c.boxes)
            click(box, false);
        EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), "root");
        // With the boxes off, the list of filters is not empty but holds the single entry
        // FILTER_NONE.
        EXPECT_EQ(panel->peek_filter().peek_filters(), std::vector<FILTER_SETTING>{FILTER_NONE});
    }
}

TEST_F(Filter_display, show_only_search_results_stands_alone)
{
    panel->search_search_text("noise");
    // Turned on first, so that the next click has an active filter to put out.
    click(BUILTIN_BOX, true);
    click(ONLY_RESULTS_BOX, true);
    EXPECT_EQ(shown(), (Names{"perlin_noise", "Cell_Noise", "my_noise_mix"}));
    // The six boxes before the last are both cleared and greyed out while it is on.
    for (int box = DEFAULT_BOX; box < ONLY_RESULTS_BOX; ++box) {
        EXPECT_FALSE(panel->get_filter_cbs()[box]->GetValue());
        EXPECT_FALSE(panel->get_filter_cbs()[box]->IsEnabled());
    }
    panel->search_search_text("absent");
    // The filter is run again by hand to take up the new, empty result.
    panel->peek_filter().filter_treeview();
    EXPECT_EQ(shown(), Names{});
    click(ONLY_RESULTS_BOX, false);
    // phong is back as well, so the built-in filter that was on before did not return with the
    // other boxes.
    EXPECT_EQ(shown(), (Names{"perlin_noise", "Cell_Noise", "my_noise_mix", "phong"}));
    for (wxCheckBox* box : panel->get_filter_cbs())
        EXPECT_TRUE(box->IsEnabled());
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
