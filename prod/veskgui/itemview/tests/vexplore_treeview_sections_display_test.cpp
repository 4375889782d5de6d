/*
 * Tests how a wx panel divides its height between a tree pane and a search pane, folds its two
 * titled sections, and keeps heights and folded states in a Settings registry. The fixture builds
 * a real frame and panel for each test. The tests put values in the registry, call the panel's
 * layout functions or send it synthetic events, then read back pane sizes, title labels, stored
 * texts and captured log lines. Order matters: the panel's height is fixed before pane heights are
 * compared, and stored values must be in place before a panel's first force_layout, because later
 * calls do not take them up.
 */
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/laywin.h>
#include <wx/sashwin.h>

#include <string>

namespace QV {
namespace VEXPLORE {
namespace {

namespace T = VWXHELPER::TESTING;
using VSETTINGS::Settings;
using VWXHELPER::TESTING::Facade_capture;

// The frame owns the panel as its wx parent, so destroying the frame is enough. The registry is a
// plain member and outlives TearDown, so the panel's pointer to it stays valid for as long as the
// panel exists.
class Sections_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        // filters_collapsed is left out on purpose: one test needs it to have no entry at first,
        // and another registers it itself. Zero heights count as nothing stored.
        registry.register_setting("treeview_shader_height", Settings::INT, 0);
        registry.register_setting("treeview_search_height", Settings::INT, 0);
        registry.register_setting("shader_manager_collapsed", Settings::BOOL, false);
        frame = new wxFrame(nullptr, wxID_ANY, "sections", wxDefaultPosition, wxSize(320, 700));
        panel = new Vexplore_treeview_panel(frame, wxID_ANY);
        panel->set_settings_ref(&registry);
        panel->initialize_default_model();
        frame->Show();
        T::pump_events(30);
    }
    void TearDown() override
    {
        frame->Destroy();
        // Destroy on a top-level window only queues the deletion, so events must run before the
        // frame and its panel are really gone.
        T::pump_events(10);
    }
    // The panel alone decides its height; the frame's own layout would undo it.
    void resize_panel(int height)
    {
        // Must come before SetSize, or a late size event of the frame could stretch the panel back
        // over the client area.
        stop_fitting_the_child(frame);
        panel->SetSize(0, 0, 300, height);
        T::pump_events(10);
    }
    // A frame with one child stretches it over its client area on every size event of its
    // own, and such an event may come late: after a child is added the toolkit lays the
    // window out again when it gets round to it, which on a busy machine is after the test
    // has set the panel's size.
    static void stop_fitting_the_child(wxFrame* window)
    {
        window->SetSizer(nullptr);
        // The handler does not call Skip, so the event counts as handled and the frame's own size
        // handling, which would fit the child, is not reached.
        window->Bind(wxEVT_SIZE, [](wxSizeEvent&) {});
    }
    // The real size on screen, which changes only when a layout has run; tree_default_height below
    // gives the height that the next layout will start from.
    int tree_height() { return panel->peek_tree_sash_window()->GetSize().GetHeight(); }
    int search_height() { return panel->peek_search_sash_window()->GetSize().GetHeight(); }
    // The height the layout algorithm is told for the tree pane.
    int tree_default_height()
    {
        wxSashLayoutWindow* window = panel->peek_tree_sash_window();
        // wxSashLayoutWindow answers this query with its default size. For a horizontal pane the
        // requested length only fills in the width, so 300 has no effect on the height returned.
        wxQueryLayoutInfoEvent query(window->GetId());
        query.SetEventObject(window);
        query.SetOrientation(wxLAYOUT_HORIZONTAL);
        query.SetRequestedLength(300);
        window->GetEventHandler()->ProcessEvent(query);
        return query.GetSize().GetHeight();
    }
    std::string setting_text(const char* key)
    {
        const auto found = registry.peek_dict().find(key);
        // The marker keeps a missing entry apart from one that holds an empty text or "0".
        return found == registry.peek_dict().end() ? "<none>" : found->second.get_text();
    }
    void release_left_button_on(wxWindow* window)
    {
        // Sends only the button release, without a press. ProcessEvent runs the handlers before it
        // returns, so callers can check the result at once.
        wxMouseEvent event(wxEVT_LEFT_UP);
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }
    void drag_sash(int id, int height, wxSashDragStatus status = wxSASH_STATUS_OK)
    {
        // The event object stays the tree pane whatever id is passed. A drag sent with the search
        // pane's id therefore differs in the id alone, which shows that the id decides who is
        // meant.
        wxSashEvent event(id, wxSASH_BOTTOM);
        event.SetEventObject(panel->peek_tree_sash_window());
        event.SetDragRect(wxRect(0, 0, 300, height));
        event.SetDragStatus(status);
        panel->GetEventHandler()->ProcessEvent(event);
    }

    Settings registry;
    wxFrame* frame = nullptr;
    Vexplore_treeview_panel* panel = nullptr;
};

// The result list exists only once the shader manager shows below the filters or a caller
// asks for one of its controls; what was set for it before is there when it appears.
TEST_F(Sections_display, the_shader_manager_appears_when_its_pane_first_shows_it)
{
    wxFrame* short_frame = new wxFrame(nullptr, wxID_ANY, "short", wxDefaultPosition, wxSize(320, 300));
    Vexplore_treeview_panel* fresh = new Vexplore_treeview_panel(short_frame, wxID_ANY);
    fresh->set_settings_ref(&registry);
    fresh->initialize_default_model();
    short_frame->Show();
    T::pump_events(30);
    // Captures the pointer variable by reference, so the same lambda searches the second panel
    // after fresh is reassigned further down.
    const auto result_list = [&fresh] { return wxWindow::FindWindowByName("search_result_listbox", fresh); };
    EXPECT_EQ(result_list(), nullptr);
    // No list exists yet to take the font. The panel has to remember the size, report it in its
    // configuration, and apply it when the list is created.
    fresh->set_font_size(14, "list_view");
    CONT::Dictionary config;
    fresh->get_configuration(&config);
    EXPECT_EQ(config.find("veskinternal::Vexplore_treeview_panel::list_view::fontsize")->second.get_text(), "14");
    EXPECT_EQ(fresh->get_search_text(), "Type your search here or drop down the list");
    EXPECT_EQ(result_list(), nullptr);

    stop_fitting_the_child(short_frame);
    // Until now the frame, 300 high, set the panel's height. At 1200 there is room for the manager
    // below the filters, and the adjustment brings it into view.
    fresh->SetSize(0, 0, 300, 1200);
    fresh->AdjustShaderAndSearchPanelHeight();
    T::pump_events(10);
    wxWindow* list = result_list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetFont().GetPointSize(), 14);
    // IsShownOnScreen checks the shown flags of the window and its parents, not clipping, so it
    // holds although the panel is much taller than its frame.
    EXPECT_TRUE(list->IsShownOnScreen());
    EXPECT_EQ(fresh->get_search_text(), "Type your search here or drop down the list");
    short_frame->Destroy();
    T::pump_events(10);

    // A caller of a control gets it while the manager is still out of view.
    short_frame = new wxFrame(nullptr, wxID_ANY, "short", wxDefaultPosition, wxSize(320, 300));
    fresh = new Vexplore_treeview_panel(short_frame, wxID_ANY);
    fresh->set_settings_ref(&registry);
    short_frame->Show();
    T::pump_events(30);
    EXPECT_EQ(result_list(), nullptr);
    // Asking for the combo is what creates the controls: the list is missing just before this call
    // and present just after it, with no resize between.
    ASSERT_NE(fresh->peek_search_combo(), nullptr);
    EXPECT_NE(result_list(), nullptr);
    short_frame->Destroy();
    T::pump_events(10);
}

TEST_F(Sections_display, force_layout_shares_the_height_once)
{
    // The stored heights act as a ratio, not as pixels: 300 to 100 over a panel of 800 gives 800 *
    // 300 / 400 = 600 for the tree and 200 for the search pane.
    registry.set("treeview_shader_height", 300);
    registry.set("treeview_search_height", 100);
    resize_panel(800);
    panel->force_layout();
    EXPECT_EQ(tree_height(), 600);
    EXPECT_EQ(search_height(), 200);
    EXPECT_TRUE(panel->is_filters_expanded());
    EXPECT_TRUE(panel->is_shader_manager_expanded());

    // Changed behind the panel's back after its first force_layout. Sharing again would shrink the
    // tree pane and fold the manager, so the unchanged results show that stored values are applied
    // once per panel.
    registry.set("treeview_shader_height", 100);
    registry.set("shader_manager_collapsed", true);
    panel->force_layout();
    EXPECT_EQ(tree_height(), 600);
    EXPECT_EQ(search_height(), 200);
    EXPECT_TRUE(panel->is_shader_manager_expanded());
}

TEST_F(Sections_display, force_layout_applies_the_stored_collapsed_states)
{
    struct Case
    {
        const char* manager_text; // "" for no entry
        const char* filters_text;
        bool manager_expanded;
        bool filters_expanded;
    };
    // The two states are independent of each other, and a missing entry counts as expanded, just
    // like "0".
    const Case cases[] = {
        {"1", "1", false, false},
        {"0", "1", true, false},
        {"1", "", false, true},
        {"", "0", true, true},
    };
    for (const Case& c : cases) {
        // The fixture's registry already has an entry for the manager, so the rows for a missing
        // one need a Settings of their own.
        Settings own;
        // Entered without a type, as an older preference file leaves them.
        if (*c.manager_text)
            own.peek_dict().insert("shader_manager_collapsed", CONT::Dictionary_value(std::string(c.manager_text)));
        if (*c.filters_text)
            own.peek_dict().insert("filters_collapsed", CONT::Dictionary_value(std::string(c.filters_text)));
        // Each row needs a new panel, since one that has been through force_layout ignores stored
        // states afterwards.
        Vexplore_treeview_panel* fresh = new Vexplore_treeview_panel(frame, wxID_ANY);
        fresh->set_settings_ref(&own);
        fresh->force_layout();
        EXPECT_EQ(fresh->is_shader_manager_expanded(), c.manager_expanded) << c.manager_text << c.filters_text;
        EXPECT_EQ(fresh->is_filters_expanded(), c.filters_expanded) << c.manager_text << c.filters_text;
        EXPECT_EQ(fresh->peek_manager_label_text()->GetLabel(),
                  c.manager_expanded ? " - Shader Manager" : " + Shader Manager");
        EXPECT_EQ(fresh->peek_filter_label_text()->GetLabel(),
                  c.filters_expanded ? " - Toolbox Filters" : " + Toolbox Filters");
        // A child window is deleted at once, unlike a frame, so the panel is gone before own goes
        // out of scope.
        fresh->Destroy();
    }
}

TEST_F(Sections_display, adjusting_the_height_uses_the_stored_one_or_seven_tenths)
{
    // 455 is not a multiple of ten, so it fixes the rounding: 455 / 10 is cut to 45 and 7 * 45
    // gives 315, while multiplying first would give 318.
    resize_panel(455);
    struct Case
    {
        int stored_tree;
        int stored_search;
        int expected;
    };
    const int room = 455 - panel->get_shader_man_shash_min_height(true);
    // With room at 1 the third row would store a tree height of 0, which means nothing stored, and
    // would test the wrong branch.
    ASSERT_GT(room, 1);
    const Case cases[] = {
        {0, 0, 315},      // nothing stored: 7 * 45
        {200, 0, 315},    // one of the two missing
        {room - 1, 90, room - 1}, // the stored height
        {5000, 90, room}, // no more than leaves the search section its minimum
    };
    for (const Case& c : cases) {
        registry.set("treeview_shader_height", c.stored_tree);
        registry.set("treeview_search_height", c.stored_search);
        panel->AdjustShaderAndSearchPanelHeight();
        // Compares the default height, which the adjustment sets, so the check does not depend on
        // a layout having resized the pane.
        EXPECT_EQ(tree_default_height(), c.expected) << c.stored_tree << " " << c.stored_search;
    }
    Settings empty;
    panel->set_settings_ref(&empty);
    panel->AdjustShaderAndSearchPanelHeight();
    EXPECT_EQ(tree_default_height(), 315);
}

TEST_F(Sections_display, sash_drags_are_bounded_and_stored)
{
    resize_panel(700);
    Facade_capture log;
    const int id = panel->peek_tree_sash_window()->GetId();
    const int before_sum = tree_height() + search_height();
    struct Case
    {
        int drag;
        int expected;
    };
    // The upper bound is what remains of the measured total once the search section keeps its
    // minimum height.
    const int room = before_sum - panel->get_shader_man_shash_min_height(true);
    // 35 is the lower bound: 20 and 34 are raised to it, and 35 itself passes. The drag to 5000
    // must stay last, because the checks after the loop expect the tree pane to be left at room.
    const Case cases[] = {{20, 35}, {34, 35}, {35, 35}, {120, 120}, {5000, room}};
    for (const Case& c : cases) {
        drag_sash(id, c.drag);
        EXPECT_EQ(tree_default_height(), c.expected) << c.drag;
        EXPECT_EQ(tree_height(), c.expected) << c.drag;
        EXPECT_EQ(setting_text("treeview_shader_height"), std::to_string(tree_height())) << c.drag;
        EXPECT_EQ(setting_text("treeview_search_height"), std::to_string(search_height())) << c.drag;
    }
    EXPECT_EQ(log.take(), "");

    // 200 lies within the bounds and would be accepted with an OK status, so only the status can
    // explain why the height stays at room.
    drag_sash(id, 200, wxSASH_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(tree_default_height(), room);
    EXPECT_EQ(log.take(), "");
    // Only the tree pane's sash is listened to.
    drag_sash(panel->peek_search_sash_window()->GetId(), 200);
    EXPECT_EQ(tree_default_height(), room);
    EXPECT_EQ(log.take(), "");

    // With the search section collapsed the sash moves nothing.
    release_left_button_on(panel->peek_manager_label_panel());
    // Read after the click, because collapsing may itself change the default height; only the drag
    // that follows must leave it alone.
    const int collapsed_default = tree_default_height();
    drag_sash(id, 200);
    EXPECT_EQ(tree_default_height(), collapsed_default);
    EXPECT_EQ(log.take(), "Info: DEBUG: Unknown sash event id. (300 200)\n");

    // Expands the section again, since a collapsed one would refuse the drags below. The log is
    // not taken before the loop, so anything logged here would show up in the first row.
    release_left_button_on(panel->peek_manager_label_panel());
    CONT::Dictionary trace;
    trace.insert("veskinternal::Vexplore_treeview_panel::is_trace_event", CONT::Dictionary_value(std::string("1")));
    panel->set_configuration(trace);
    struct Traced
    {
        int drag;
        wxSashDragStatus status;
        const char* lines;
    };
    // The lines report the height asked for, not the bounded one: the first row logs 20 although
    // the pane gets 35. "Treeview" marks a drag below the minimum and "Treeview view" one within
    // the bounds.
    const Traced traced[] = {
        {20, wxSASH_STATUS_OK,
         "Info: [Vexplore_treeview_panel]:on_sashlayoutwindow_sashdragged\n"
         "Info: [Vexplore_treeview_panel]:Treeview 300 20\n"},
        {120, wxSASH_STATUS_OK,
         "Info: [Vexplore_treeview_panel]:on_sashlayoutwindow_sashdragged\n"
         "Info: [Vexplore_treeview_panel]:Treeview view 300 120\n"},
        {90, wxSASH_STATUS_OUT_OF_RANGE,
         "Info: [Vexplore_treeview_panel]:on_sashlayoutwindow_sashdragged\n"
         "Info: [Vexplore_treeview_panel]:wxSASH_STATUS_OUT_OF_RANGE\n"},
    };
    for (const Traced& t : traced) {
        drag_sash(id, t.drag, t.status);
        EXPECT_EQ(log.take(), t.lines) << t.drag;
    }
}

TEST_F(Sections_display, title_clicks_collapse_and_expand_the_sections_and_store_them)
{
    resize_panel(700);
    wxSizer* manager = panel->peek_manager_label_panel()->GetParent()->GetSizer();
    ASSERT_NE(manager, nullptr);
    const int expanded_manager = panel->get_expanded_shader_man_height();

    // The clicks in this test alternate between a title's text and the panel behind it, as both
    // have to react.
    release_left_button_on(panel->peek_manager_label_text());
    EXPECT_FALSE(panel->is_shader_manager_expanded());
    EXPECT_EQ(panel->peek_manager_label_text()->GetLabel(), " + Shader Manager");
    EXPECT_EQ(setting_text("shader_manager_collapsed"), "1");
    EXPECT_EQ(setting_text("treeview_shader_height"), std::to_string(tree_height()));
    EXPECT_EQ(setting_text("treeview_search_height"), std::to_string(search_height()));
    EXPECT_FALSE(panel->peek_search_combo()->IsShown());
    EXPECT_FALSE(panel->get_show_kvd_path_checkbox()->IsShown());

    // The filter title creates its setting when the registry has none.
    EXPECT_EQ(setting_text("filters_collapsed"), "<none>");
    release_left_button_on(panel->peek_filter_label_panel());
    EXPECT_FALSE(panel->is_filters_expanded());
    EXPECT_EQ(panel->peek_filter_label_text()->GetLabel(), " + Toolbox Filters");
    EXPECT_EQ(setting_text("filters_collapsed"), "1");
    EXPECT_FALSE(panel->get_show_only_search_results_checkbox()->IsShown());

    // Both collapsed: the manager comes back to its saved height below the collapsed filters.
    const int d = tree_height() + search_height();
    const int collapsed_filters = panel->get_collapsed_filter_height();
    release_left_button_on(panel->peek_manager_label_panel());
    EXPECT_TRUE(panel->is_shader_manager_expanded());
    EXPECT_EQ(panel->peek_manager_label_text()->GetLabel(), " - Shader Manager");
    EXPECT_EQ(setting_text("shader_manager_collapsed"), "0");
    EXPECT_TRUE(panel->peek_search_combo()->IsShown());
    EXPECT_EQ(tree_default_height(), d - expanded_manager - 2 - collapsed_filters);

    release_left_button_on(panel->peek_filter_label_text());
    EXPECT_TRUE(panel->is_filters_expanded());
    EXPECT_EQ(panel->peek_filter_label_text()->GetLabel(), " - Toolbox Filters");
    EXPECT_EQ(setting_text("filters_collapsed"), "0");
    EXPECT_TRUE(panel->get_show_only_search_results_checkbox()->IsShown());
    // Expanding must store the new tree height as well, not just the folded state.
    EXPECT_EQ(setting_text("treeview_shader_height"), std::to_string(tree_height()));
}

TEST_F(Sections_display, a_new_panel_leaves_the_stored_filter_state_alone)
{
    registry.register_setting("filters_collapsed", Settings::BOOL, false);
    // Lives on the stack, so its destructor detaches it from the frame before TearDown destroys
    // the frame and its remaining children.
    Vexplore_treeview_panel second(frame, wxID_ANY);
    second.set_settings_ref(&registry);
    // Checked before force_layout, to show that merely attaching the registry does not overwrite
    // an entry that is already there.
    EXPECT_EQ(setting_text("filters_collapsed"), "0");
    second.force_layout();
    EXPECT_TRUE(second.is_filters_expanded());
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
