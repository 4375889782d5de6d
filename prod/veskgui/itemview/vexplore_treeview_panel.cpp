/*
 * Builds and runs the toolbox panel: a folder tree in an upper sash pane, and the toolbox filters
 * and the shader manager with its search in a lower one. Control events reach the nested
 * dispatcher, which changes panel state or hands them to the current action object. Searches go
 * through the installed engine or a ready list of names; the names are kept in
 * m_last_search_results, which the filters and a later redisplay read. The shader manager's
 * controls are made late, so code touching them first calls build_shader_manager or tests
 * m_manager_build. Splitter changes set the tree pane's default height and need a LayoutWindow
 * call to take effect.
 */
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"

#include "base/util/tokenizer.h"
#include "prod/veskgui/itemview/vexplore_default_list_model.h"
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "prod/veskgui/itemview/vexplore_shader_db_graphlib_search.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_view_drop_target.h"
#include "prod/veskgui/itemview/vexplore_simple_list_view.h"
#include "prod/veskgui/itemview/vexplore_toolbox1_reader.h"
#include "prod/veskgui/itemview/vexplore_traverse_modelsave.h"
#include "prod/veskgui/itemview/vexplore_tree_view.h"
#include "prod/veskgui/itemview/vexplore_treeview_filter.h"
#include "prod/veskgui/itemview/vexplore_tvpanel_search_db_if.h"
#include "prod/veskgui/itemview/vexplore_util.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/core/vwxhelper_wxidmanager.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/compiler_graph_class.h"

#include <wx/settings.h>
#include <wx/tooltip.h>
#include <wx/wupdlock.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace QV {
namespace VEXPLORE {

namespace {

// Init asks the id manager for the id of each name here. A name used with id_of but absent from
// this table falls back to wxID_ANY.
const char* const CONTROL_IDS[] = {
    "VESK_ID_EXPLORE_TREEVIEW_PANEL", "VESK_ID_TREEVIEW_SASHLAYOUTWINDOW", "VESK_ID_SEARCH_SASHLAYOUTWINDOW",
    "VESK_ID_PANEL1", "VESK_ID_TREEVIEWCTRL", "VESK_ID_PANEL2", "VESK_ID_PANEL5", "VESK_ID_FILTER_PANEL",
    "VESK_ID_SINGLE_COLUMN_MODE_BUTTON", "VESK_ID_MULTIPLE_COLUMN_MODE_BUTTON", "VESK_ID_ICONVIEW_MODE_BUTTON",
    "VESK_ID_SEARCHTEXTCTRL", "VESK_ID_PANEL6", "VESK_ID_SEARCH_RESULT_LISTCTRL", "VESK_ID_CB", "VESK_ID_CB2",
    "VESK_ID_CB3", "VESK_ID_CB4", "VESK_ID_CB5", "VESK_ID_CB7", "VESK_ID_CB6", "ID_PANEL1",
    "VESK_ID_SEARCH_COMBOBOX", "ID_BUTTON1", "ID_RADIOBUTTON1", "ID_RADIOBUTTON2", "ID_LISTBOX1",
    "VESK_ID_SHOW_KVD_CB", "VESK_ID_MATCH_ANY_RB", "VESK_ID_MATCH_ALL_RB", "ID_SHADERMAN_LABEL",
    "ID_SHADERMAN_LABEL_LABEL", "ID_SHADERMAN_PANEL", "ID_FILTERPANEL_LABEL", "ID_FILTERPANEL_LABEL_LABEL"};

// The order matters: get_current_search_item reports a choice by its position here, and the combo
// box holds these texts in front of the search history.
const char* const PREDEFINED_SEARCHES[] = {
    "[Find selected Toolbox shaders]", "[List broken/missing Toolbox shader files]",
    "[List broken/missing project shader files]", "[List current project's shaders]",
    "[List all unassigned shaders]", "[List all shaders]"};
// Must equal the number of entries above. It is also the answer for "none of them" and the
// position of the oldest history entry in the combo box.
const unsigned PREDEFINED_COUNT = 6;
// Shown in light grey while the user has typed nothing; the grey colour, together with the text,
// tells the hint from a real search.
const char* const SEARCH_HINT = "Type your search here or drop down the list";

// Keys shared by set_configuration, which reads them, and get_configuration, which writes them. A
// changed spelling would leave stored configurations unread.
const char* const KEY_TRACE = "veskinternal::Vexplore_treeview_panel::is_trace_event";
const char* const KEY_CASE = "veskinternal::Vexplore_tvpanel_search_db_if::is_search_case_sensitive";
const char* const KEY_MAX_SEARCH = "veskinternal::Vexplore_treeview_panel::max_search_count";
const char* const KEY_TREE_FONT = "veskinternal::Vexplore_treeview_panel::tree_view::fontsize";
const char* const KEY_LIST_FONT = "veskinternal::Vexplore_treeview_panel::list_view::fontsize";
const char* const KEY_TREE_ICON = "veskinternal::Vexplore_treeview_panel::tree_view::iconsize";

CONT::Dictionary_value text_value(const std::string& text)
{
    return CONT::Dictionary_value(text);
}

// The text form of a switch; is_bool_setting_on compares against the same "1".
const char* bool_text(bool on)
{
    return on ? "1" : "0";
}

// GetFont returns a copy, so the changed font has to be set on the control again to take effect.
void apply_font_size(wxWindow* control, int size)
{
    wxFont font = control->GetFont();
    font.SetPointSize(size);
    control->SetFont(font);
    control->Refresh(true);
}

} // namespace

// Orders by upper-cased characters, then by length: "Ab" comes before "abc" because the common two
// characters are equal and 2 < 3. "ab" and "AB" are equivalent, neither being less, which is what
// std::sort needs of a comparison.
bool ignore_case_less(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The cast keeps bytes above 127 from reaching toupper as negative values, for which its
        // behaviour is undefined.
        const int x = std::toupper(static_cast<unsigned char>(a[i]));
        const int y = std::toupper(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

// Writes the trace lines and passes each control event on to the panel or its action.
class Vexplore_treeview_panel::Vptv_event_dispatcher : public wxEvtHandler
{
public:
    explicit Vptv_event_dispatcher(Vexplore_treeview_panel* panel) : m_panel(panel) {}

    // Silent unless tracing is switched on by the configuration. The text is written as given, so
    // callers bring their own line end.
    void trace_event_out(const std::string& text)
    {
        if (m_panel->m_is_trace_event)
            vexplore_out("[Vexplore_treeview_panel]:" + text);
    }
    // Read afresh for each event, so a behaviour exchanged by set_behaviour takes over without
    // binding the events again.
    Vexplore_tvpanel_actionbase* action() { return m_panel->m_action; }

    void on_toolbox_begindrag(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_begindrag\n");
        action()->on_treectrl_begindrag_action(event);
        // Skipped so that other handlers of the drag event still run. The handlers that follow do
        // not skip by themselves and leave that to the action, which gets the event object.
        event.Skip();
    }
    void on_toolbox_beginlabeledit(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_beginlabeledit\n");
        action()->on_treectrl_beginlabeledit_action(event);
    }
    void on_toolbox_endlabeledit(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_endlabeledit\n");
        action()->on_treectrl_endlabeledit_action(event);
    }
    void on_toolbox_deleteitem(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_deleteitem\n");
        action()->on_treectrl_deleteitem_action(event);
    }
    void on_toolbox_getinfo(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_getinfo\n");
        action()->on_treectrl_getinfo_action(event);
    }
    void on_toolbox_setinfo(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_setinfo\n");
        action()->on_treectrl_setinfo_action(event);
    }
    void on_toolbox_itemexpanded(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_itemexpanded\n");
        action()->on_treectrl_itemexpanded_action(event);
    }
    void on_toolbox_itemcollapsed(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_itemcollapsed\n");
        action()->on_treectrl_itemcollapsed_action(event);
    }
    void on_toolbox_selchanged(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_selchanged\n");
        action()->on_treectrl_selchanged_action(event);
    }
    void on_toolbox_selchanging(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_selchanging\n");
        action()->on_treectrl_selchanging_action(event);
    }
    void on_toolbox_itemactivated(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_itemactivated\n");
        action()->on_treectrl_itemactivated_action(event);
    }
    void on_toolbox_itemrightclick(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_itemrightclick\n");
        action()->on_treectrl_itemrightclick_action(event);
    }
    void on_toolbox_itemmiddleclick(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_itemmiddleclick\n");
        action()->on_treectrl_itemmiddleclick_action(event);
    }
    void on_toolbox_enddrag(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_enddrag\n");
        action()->on_treectrl_enddrag_action(event);
    }
    void on_toolbox_itemmenu(wxTreeEvent& event)
    {
        trace_event_out("on_toolbox_itemmenu\n");
        action()->on_treectrl_itemmenu_action(event);
    }
    // This one arrives as a plain mouse event of the tree control, so it carries a position and no
    // tree item, unlike the tree events above.
    void on_toolbox_itemdoubleclick(wxMouseEvent& event)
    {
        trace_event_out("on_toolbox_itemdoubleclick\n");
        action()->on_treectrl_itemdoubleclick_action(event);
    }
    void on_toolbox_kill_focus(wxFocusEvent& event)
    {
        // The selection is recorded at the moment the tree loses the focus, so that a search
        // started from the controls below can still use it. get_saved_tree_selection checks the
        // recorded indexes again before they are used.
        m_panel->m_saved_tree_selection.clear();
        m_panel->m_tree_view->get_current_selection_vector(m_panel->m_saved_tree_selection);
        // wx wants focus events skipped, because the native control does its own focus handling
        // with them.
        event.Skip();
    }
    void on_toolbox_set_focus(wxFocusEvent& event) { event.Skip(); }

    void on_searchctrl_setfocus(wxFocusEvent& event)
    {
        trace_event_out("on_searchctrl_setfocus\n");
        // The checkbox is created disabled, and the searches for broken files disable it again;
        // giving the search box the focus is what enables it.
        m_panel->m_show_kvd_path_checkbox->Enable(true);
        m_panel->refresh_lib_man();
        wxComboBox* combo = m_panel->m_search_combo;
        // Light grey means that the hint is still showing. It is removed and the colour turned
        // black, so that what is typed from here on counts as the user's text.
        if (combo->GetForegroundColour() == *wxLIGHT_GREY) {
            combo->SetValue(wxString());
            combo->SetForegroundColour(*wxBLACK);
        }
        // Runs the "remove_shortcut" functor; on_searchctrl_killfocus runs its counterpart, so the
        // two calls come in pairs as the focus comes and goes.
        m_panel->remove_wx_shortcut();
        event.Skip();
    }
    void on_searchctrl_killfocus(wxFocusEvent& event)
    {
        trace_event_out("on_searchctrl_killfocus\n");
        m_panel->restore_wx_shortcut();
        // Leaving the box is what puts a search text into the history. Empty texts, repeats and
        // the grey hint are turned away there.
        m_panel->store_search_text_in_history_list(m_panel->get_search_text());
        event.Skip();
    }
    void on_combo_text_enter(wxCommandEvent&)
    {
        // With the flag left on, the next display would show the stored names again instead of the
        // engine's new result.
        m_panel->m_reshow_last_results = false;
        action()->refresh_search_results();
    }
    void on_searchctrl_textupdated(wxCommandEvent& event)
    {
        trace_event_out("on_searchctrl_textupdated\n");
        action()->on_searchctrl_textupdated_action(event);
        // Ends the event here, even if the action has skipped it.
        event.Skip(false);
    }
    void on_click_search_button(wxCommandEvent&)
    {
        trace_event_out("on_left_up_search_button\n");
        // Only the ANY state is taken over here; m_match_all becomes true in
        // on_click_match_all_rb.
        if (m_panel->m_match_any_radio->GetValue())
            m_panel->m_match_all = false;
        m_panel->m_reshow_last_results = false;
        action()->refresh_search_results();
    }
    void on_click_match_all_rb(wxCommandEvent&)
    {
        if (m_panel->m_match_all_radio->GetValue())
            m_panel->m_match_all = true;
        // Changing the match mode repeats the search at once, so an old stored result must not be
        // shown in its place.
        m_panel->m_reshow_last_results = false;
        action()->refresh_search_results();
    }
    void on_click_match_any_rb(wxCommandEvent&)
    {
        if (m_panel->m_match_any_radio->GetValue())
            m_panel->m_match_all = false;
        m_panel->m_reshow_last_results = false;
        action()->refresh_search_results();
    }
    void on_hide_checkbox_clicked(wxCommandEvent& event, FILTER_SETTING setting)
    {
        // By the time this runs the box has its new state, so is_filter_active tells whether the
        // setting was turned on or off. The filter needs the panel pointer before anything else,
        // because it reads the tree, the library and the search results through it.
        Vexplore_treeview_filter& filter = m_panel->peek_filter();
        filter.set_panel_pointer(m_panel);
        if (m_panel->is_filter_active(setting))
            filter.add_filter(setting);
        else
            filter.remove_filter(setting);
        // remove_filter has by now lifted the whole filter from the tree; this call puts the
        // remaining settings back in force.
        filter.filter_treeview();
        if (setting == FILTER_HIDE_AMBRELS)
            event.Skip();
    }
    void on_show_only_search_checkbox_clicked(wxCommandEvent&)
    {
        trace_event_out("on_show_only_search_checkbox_clicked\n");
        Vexplore_treeview_filter& filter = m_panel->peek_filter();
        filter.set_panel_pointer(m_panel);
        std::vector<wxCheckBox*> boxes = m_panel->get_filter_cbs();
        if (m_panel->m_show_only_search_results_checkbox->GetValue()) {
            // Takes the hide boxes without the last one, which relies on get_filter_cbs listing
            // the search-results box at the end. Were another box last, this box would clear and
            // lock itself.
            const std::vector<wxCheckBox*> hide(boxes.begin(), boxes.end() - 1);
            // SetValue sends no checkbox event, so the hide handlers do not run here; the filter's
            // own list is brought into line by add_filter, which drops the other settings.
            Vexplore_treeview_panel::set_value_filter_cb(hide, false);
            Vexplore_treeview_panel::set_filter_cb_enabled(hide, false);
            filter.add_filter(FILTER_SHOW_ONLY_SEARCH_RESULTS);
        } else {
            Vexplore_treeview_panel::set_value_filter_cb(boxes, false);
            Vexplore_treeview_panel::set_filter_cb_enabled(boxes, true);
            // Removing the one setting empties the list, which remove_filter fills with
            // FILTER_NONE. The add_filter after it then finds that entry and adds no second one.
            filter.remove_filter(FILTER_SHOW_ONLY_SEARCH_RESULTS);
            filter.add_filter(FILTER_NONE);
        }
        filter.filter_treeview();
    }
    void on_searchresult_listctrlbegindrag(wxListEvent& event)
    {
        trace_event_out("on_searchresult_listctrlbegindrag\n");
        action()->on_searchresult_listctrlbegindrag_action(event);
    }
    void on_searchresult_listctrlleftdclick(wxMouseEvent& event)
    {
        trace_event_out("on_searchresult_listctrlleftdclick\n");
        action()->on_searchresult_listctrlleftdclick_action(event);
    }
    // Return on a result does what a double-click on it does; the key goes no further, so
    // that the list does not take it as an activation of its own.
    void on_searchresult_listctrlkeydown(wxListEvent& event)
    {
        const int key = event.GetKeyCode();
        // Other keys are passed on so that the list keeps its normal keyboard handling.
        if (key != WXK_RETURN && key != WXK_NUMPAD_ENTER) {
            event.Skip();
            return;
        }
        trace_event_out("on_searchresult_listctrlkeydown\n");
        // The made-up event has the double-click type and no real pointer position, so an action
        // must not work out the row from its coordinates.
        wxMouseEvent none(wxEVT_LEFT_DCLICK);
        action()->on_searchresult_listctrlleftdclick_action(none);
        event.Veto();
    }
    void on_searchresult_listctrlrightclick(wxListEvent& event)
    {
        trace_event_out("on_searchresult_listctrlrightclick\n");
        action()->on_searchresult_listctrlrightclick_action(event);
    }
    void on_searchresult_setfocus(wxFocusEvent& event)
    {
        // The library manager is not the panel's; the shader library it was given stays.
        event.Skip();
    }
    void on_click_show_kvd_path_cb(wxCommandEvent&)
    {
        trace_event_out("on_click_show_kvd_path_cb\n");
        // Redraws the stored names with or without file headings; no new search is made.
        // show_search_result_in_list_view clears the flag once it has used it.
        m_panel->m_reshow_last_results = true;
        m_panel->show_search_result_in_list_view(true, nullptr);
    }

private:
    Vexplore_treeview_panel* m_panel;
};

// The order of the steps is fixed: Init fetches the ids that CreateControls gives to the windows,
// and initialize_custom binds events to those windows and makes the models. m_action points at the
// default action from the start, so the dispatcher has a target for the first event.
Vexplore_treeview_panel::Vexplore_treeview_panel(wxWindow* parent, int id, const wxPoint& pos,
                                                 const wxSize& size, long style)
    : m_action(&m_default_action), m_filter(new Vexplore_treeview_filter)
{
    Init();
    Create(parent, id, pos, size, style);
    CreateControls();
    if (GetSizer())
        GetSizer()->Fit(this);
    initialize_custom();
}

// A model handed in through set_tree_model_ref is not owned and may outlive the panel, which is
// why its view pointer is cleared here. The shortcut functors are borrowed too, so their table is
// emptied without deleting them.
Vexplore_treeview_panel::~Vexplore_treeview_panel()
{
    // The views go with the child windows; the models must not tell them of anything more.
    if (m_tree_model)
        m_tree_model->set_view_ref(nullptr);
    if (m_result_list_model)
        m_result_list_model->set_view_ref(nullptr);
    m_broken_shader_icons.clear();
    m_shortcut_functors.clear();
}

void Vexplore_treeview_panel::Init()
{
    VWXHELPER::Vwxhelper_wxidmanager* ids = VWXHELPER::Vwxhelper_wxidmanager::instance();
    const int repository = ids->get_repository_uid();
    for (const char* name : CONTROL_IDS)
        m_ids[name] = ids->get_wxid(repository, name);
    m_last_search_results.clear();
}

int Vexplore_treeview_panel::id_of(const char* name) const
{
    // An unknown name gives wxID_ANY, for which wx makes up an id. The bindings ask the control
    // for its id with GetId, so they work in that case too.
    const auto found = m_ids.find(name);
    return found == m_ids.end() ? wxID_ANY : found->second;
}

wxColour Vexplore_treeview_panel::get_background_color() const
{
    return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
}

// Makes a grey bar with a bold caption and returns it without adding it to the parent's sizer,
// which the caller does. A null label_id gives the caption the common static id; text may be null
// when the caller needs no access to the caption later, as for the "Toolbox" bar.
wxPanel* Vexplore_treeview_panel::add_label_panel(wxWindow* parent, const char* id, const char* label_id,
                                                  const char* label, wxStaticText** text)
{
    wxPanel* panel = new wxPanel(parent, id_of(id), wxDefaultPosition, wxDefaultSize,
                                 wxBORDER_SIMPLE | wxTAB_TRAVERSAL);
    panel->SetBackgroundColour(wxColour(191, 191, 191, 255));
    wxBoxSizer* sizer = new wxBoxSizer(wxHORIZONTAL);
    panel->SetSizer(sizer);
    wxStaticText* label_text = new wxStaticText(panel, label_id ? id_of(label_id) : wxID_STATIC,
                                                wxGetTranslation(label));
    wxFont bold = label_text->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    label_text->SetFont(bold);
    sizer->Add(label_text, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    if (text)
        *text = label_text;
    return panel;
}

wxCheckBox* Vexplore_treeview_panel::add_filter_checkbox(wxWindow* parent, const char* id, const char* label)
{
    wxCheckBox* box = new wxCheckBox(parent, id_of(id), wxGetTranslation(label));
    box->SetValue(false);
    return box;
}

// Lays out two sash windows, the tree aligned to the top and the search part to the bottom.
// wxLayoutAlgorithm gives each its default height but lets the last one fill what remains, so
// moving the split later means setting the tree window's default height alone.
void Vexplore_treeview_panel::CreateControls()
{
    SetName("Explore_treeview_panel");
    m_tree_sash_window = new wxSashLayoutWindow(this, id_of("VESK_ID_TREEVIEW_SASHLAYOUTWINDOW"),
                                                wxDefaultPosition, wxSize(-1, 100),
                                                wxSW_3D | wxCLIP_CHILDREN | wxBORDER_NONE, "layoutWindow");
    m_tree_sash_window->SetSashVisible(wxSASH_BOTTOM, true);
    m_tree_sash_window->SetOrientation(wxLAYOUT_HORIZONTAL);
    m_tree_sash_window->SetAlignment(wxLAYOUT_TOP);
    m_tree_sash_window->SetDefaultSize(wxSize(-1, 100));
    m_tree_sash_window->SetBackgroundColour(get_background_color());
    m_tree_sash_window->SetName("Explore_treeview_sashlayoutwindow");
    wxBoxSizer* tree_sash_sizer = new wxBoxSizer(wxVERTICAL);
    m_tree_sash_window->SetSizer(tree_sash_sizer);

    m_tree_panel = new wxPanel(m_tree_sash_window, id_of("VESK_ID_PANEL1"), wxDefaultPosition,
                               wxDefaultSize, wxBORDER_SIMPLE | wxTAB_TRAVERSAL);
    m_tree_panel->SetBackgroundColour(get_background_color());
    tree_sash_sizer->Add(m_tree_panel, 1, wxEXPAND | wxALL, 0);
    wxBoxSizer* tree_panel_sizer = new wxBoxSizer(wxVERTICAL);
    m_tree_panel->SetSizer(tree_panel_sizer);
    wxPanel* toolbox_label = add_label_panel(m_tree_panel, "ID_FILTERPANEL_LABEL", nullptr, "Toolbox", nullptr);
    tree_panel_sizer->Add(toolbox_label, 0, wxEXPAND | wxALL, 5);
    wxBoxSizer* tree_row = new wxBoxSizer(wxHORIZONTAL);
    tree_panel_sizer->Add(tree_row, 1, wxEXPAND | wxALL, 0);
    m_tree_view = new Vexplore_tree_view(m_tree_panel, id_of("VESK_ID_TREEVIEWCTRL"), wxDefaultPosition,
                                         wxSize(-1, 300),
                                         wxTR_HAS_BUTTONS | wxTR_NO_LINES | wxTR_MULTIPLE |
                                             wxTR_EDIT_LABELS | wxBORDER_NONE);
    // The delay is a setting of the whole application, not of this control: it holds for tooltips
    // elsewhere too.
    wxToolTip::SetDelay(2000);
    m_tree_view->SetToolTip(wxGetTranslation("Treeview toolbox. You can select multiple shaders\n"
                                             "and multiple folders to copy/paste them.\n"));
    m_tree_view->SetName("treeview");
    m_drop_target = new Vexplore_shader_tree_view_drop_target(m_tree_view);
    // The window takes ownership of its drop target, so m_drop_target is a borrowed pointer that
    // is valid as long as the tree control keeps that target.
    m_tree_view->SetDropTarget(m_drop_target);
    tree_row->Add(m_tree_view, 1, wxEXPAND | wxALL, 0);

    m_search_sash_window = new wxSashLayoutWindow(this, id_of("VESK_ID_SEARCH_SASHLAYOUTWINDOW"),
                                                  wxDefaultPosition, wxSize(-1, 300),
                                                  wxSW_3D | wxBORDER_SIMPLE, "layoutWindow");
    m_search_sash_window->SetOrientation(wxLAYOUT_HORIZONTAL);
    m_search_sash_window->SetAlignment(wxLAYOUT_BOTTOM);
    m_search_sash_window->SetDefaultSize(wxSize(-1, 300));
    m_search_sash_window->SetName("Explore_search_sashlayoutwindow");
    m_search_sash_window->SetMinimumSizeY(62);
    wxBoxSizer* search_sash_sizer = new wxBoxSizer(wxVERTICAL);
    m_search_sash_window->SetSizer(search_sash_sizer);
    wxBoxSizer* search_row = new wxBoxSizer(wxHORIZONTAL);
    search_sash_sizer->Add(search_row, 1, wxEXPAND | wxALL, 0);
    wxPanel* search_panel = new wxPanel(m_search_sash_window, id_of("VESK_ID_PANEL2"), wxDefaultPosition,
                                        wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    search_row->Add(search_panel, 1, wxEXPAND | wxALL, 0);
    wxBoxSizer* search_panel_sizer = new wxBoxSizer(wxVERTICAL);
    search_panel->SetSizer(search_panel_sizer);
    wxPanel* manager_panel = new wxPanel(search_panel, id_of("ID_SHADERMAN_PANEL"), wxDefaultPosition,
                                         wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    manager_panel->SetBackgroundColour(get_background_color());
    search_panel_sizer->Add(manager_panel, 1, wxEXPAND | wxALL, 0);
    wxBoxSizer* manager_sizer = m_manager_sizer = new wxBoxSizer(wxVERTICAL);
    manager_panel->SetSizer(manager_sizer);

    m_filter_label_panel = add_label_panel(manager_panel, "ID_FILTERPANEL_LABEL", "ID_FILTERPANEL_LABEL_LABEL",
                                           " - Toolbox Filters", &m_filter_label_text);
    manager_sizer->Add(m_filter_label_panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, m_section_border);
    wxBoxSizer* filter_sizer = m_filter_sizer = new wxBoxSizer(wxVERTICAL);
    manager_sizer->Add(filter_sizer, 0, wxEXPAND | wxALL, 0);
    m_hide_default_checkbox = add_filter_checkbox(manager_panel, "VESK_ID_CB", "Hide default shader classes");
    m_hide_builtin_checkbox = add_filter_checkbox(manager_panel, "VESK_ID_CB2", "Hide built-in shader classes");
    m_hide_user_checkbox = add_filter_checkbox(manager_panel, "VESK_ID_CB3", "Hide user shader classes");
    m_hide_ambrels_checkbox = add_filter_checkbox(manager_panel, "VESK_ID_CB4", "Hide Ambrels and materials");
    m_hide_missing_checkbox =
        add_filter_checkbox(manager_panel, "VESK_ID_CB5", "Hide missing/broken shader classes");
    m_hide_not_in_path_checkbox =
        add_filter_checkbox(manager_panel, "VESK_ID_CB7", "Hide shaders not in default path");
    m_show_only_search_results_checkbox =
        add_filter_checkbox(manager_panel, "VESK_ID_CB6", "Show only search results");
    for (wxCheckBox* box : {m_hide_default_checkbox, m_hide_builtin_checkbox, m_hide_user_checkbox,
                            m_hide_ambrels_checkbox, m_hide_missing_checkbox, m_hide_not_in_path_checkbox,
                            m_show_only_search_results_checkbox})
        filter_sizer->Add(box, 0, wxLEFT | wxRIGHT, 5);

    m_manager_label_panel = add_label_panel(manager_panel, "ID_SHADERMAN_LABEL", "ID_SHADERMAN_LABEL_LABEL",
                                            " - Shader Manager", &m_manager_label_text);
    manager_sizer->Add(m_manager_label_panel, 0, wxEXPAND | wxALL, m_section_border);
    // The rows of the shader manager stay empty until it is first seen (build_shader_manager):
    // at the usual window height the pane ends below the filters.
    m_search_sizer = new wxBoxSizer(wxHORIZONTAL);
    manager_sizer->Add(m_search_sizer, 0, wxEXPAND | wxLEFT | wxRIGHT, m_section_border);
    // The three row sizers are added now, while empty, so that the controls made later land in the
    // right order without touching m_manager_sizer. The result row alone has a stretch factor and
    // takes the spare height.
    m_match_sizer = new wxBoxSizer(wxHORIZONTAL);
    manager_sizer->Add(m_match_sizer, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
    m_result_sizer = new wxBoxSizer(wxVERTICAL);
    manager_sizer->Add(m_result_sizer, 1, wxEXPAND | wxALL, 5);
    m_manager_panel = manager_panel;

    // The persisted "filters_collapsed" is the user's choice and is left as it was stored.
    wxLayoutAlgorithm().LayoutWindow(this);
}

void Vexplore_treeview_panel::on_manager_panel_size(wxSizeEvent& event)
{
    event.Skip();
    // With the controls made there is nothing left to decide. While the manager is collapsed its
    // rows are not visible, and expand_shader_manager makes them itself.
    if (m_manager_build == Manager_build::built || !m_shader_manager_expanded)
        return;
    if (m_split_settled) {
        // The label's place comes from a layout at the new size; the default handler lays
        // out again after this one, which finds everything in place.
        m_manager_panel->Layout();
        build_shader_manager_if_shown();
    } else if (m_manager_build == Manager_build::waiting) {
        // Until the owner shares the height between the panes the search pane has it all
        // for a moment: whether the manager shows is known once the sizes settle.
        m_manager_build = Manager_build::check_queued;
        // Runs from the event loop after the pending size changes. The check_queued state lets a
        // burst of size events queue one check, and if a reader of the panel has built the
        // controls meanwhile the check ends without doing anything.
        CallAfter([this] {
            if (m_manager_build != Manager_build::check_queued)
                return;
            // Back to waiting first, so that a later size event can queue another check if the
            // manager turns out not to be visible yet.
            m_manager_build = Manager_build::waiting;
            if (m_shader_manager_expanded)
                build_shader_manager_if_shown();
        });
    }
}

void Vexplore_treeview_panel::build_shader_manager_if_shown()
{
    // The search row starts a border below the label.
    if (m_manager_label_panel->GetRect().GetBottom() + m_section_border + 1 < m_manager_panel->GetSize().GetHeight())
        build_shader_manager();
}

// Declared const because readers such as get_search_result_control_location need the controls.
// Repeated calls cost nothing: the first one sets the built state.
void Vexplore_treeview_panel::build_shader_manager() const
{
    if (m_manager_build == Manager_build::built)
        return;
    // Building the hidden controls changes nothing a reader of the panel can see, so the
    // readers that need them may build them.
    const_cast<Vexplore_treeview_panel*>(this)->build_shader_manager_controls();
}

// Makes the search row, the match row and the result list in their prepared sizers. It needs the
// result model and the event dispatcher, so it cannot run before initialize_custom has made both.
void Vexplore_treeview_panel::build_shader_manager_controls()
{
    // Set before the first control is made, so that a call arriving during the work returns at
    // once instead of building a second set.
    m_manager_build = Manager_build::built;
    wxArrayString choices;
    for (const char* choice : PREDEFINED_SEARCHES)
        choices.Add(choice);
    // The predefined searches come first in the list; store_search_text_in_history_list counts on
    // them filling the positions below PREDEFINED_COUNT.
    m_search_combo = new wxComboBox(m_manager_panel, id_of("VESK_ID_SEARCH_COMBOBOX"), wxString(),
                                    wxDefaultPosition, wxDefaultSize, choices, wxCB_DROPDOWN | wxTE_PROCESS_ENTER);
    // The hint is put in before the handlers are bound further down, so no text event it raises
    // reaches the dispatcher as if the user had typed.
    m_search_combo->SetValue(SEARCH_HINT);
    m_search_combo->SetForegroundColour(*wxLIGHT_GREY);
    m_search_sizer->Add(m_search_combo, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_refresh_button = new wxButton(m_manager_panel, id_of("ID_BUTTON1"), wxGetTranslation("Refresh"));
    m_search_sizer->Add(m_refresh_button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // wxRB_GROUP opens a group that the ANY button, made next without the flag, joins; that makes
    // the two exclude each other.
    m_match_all_radio = new wxRadioButton(m_manager_panel, id_of("VESK_ID_MATCH_ALL_RB"),
                                          wxGetTranslation("Match ALL words"), wxDefaultPosition,
                                          wxDefaultSize, wxRB_GROUP);
    m_match_all_radio->SetValue(true);
    m_match_any_radio = new wxRadioButton(m_manager_panel, id_of("VESK_ID_MATCH_ANY_RB"),
                                          wxGetTranslation("Match ANY word"));
    m_match_any_radio->SetValue(false);
    m_match_sizer->Add(m_match_all_radio, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    m_match_sizer->Add(m_match_any_radio, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    m_show_kvd_path_checkbox = new wxCheckBox(m_manager_panel, id_of("VESK_ID_SHOW_KVD_CB"),
                                              wxGetTranslation("Show Korvid source path / filename"));
    m_show_kvd_path_checkbox->SetValue(false);
    m_show_kvd_path_checkbox->Enable(false);
    m_result_sizer->Add(m_show_kvd_path_checkbox, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
    m_result_list_view = new Vexplore_simple_list_view(m_manager_panel, id_of("VESK_ID_SEARCH_RESULT_LISTCTRL"),
                                                       wxDefaultPosition, wxDefaultSize,
                                                       wxLC_REPORT | wxLC_NO_HEADER | wxBORDER_SUNKEN);
    m_result_list_view->SetForegroundColour(*wxBLACK);
    m_result_list_view->initialize();
    m_result_list_view->SetToolTip("search result view");
    m_result_list_view->SetName("search_result_listbox");
    m_result_sizer->Add(m_result_list_view, 1, wxEXPAND | wxALL, 0);


    // Model and view point at each other: the view reads its rows from the model, and the model
    // tells the view about changes.
    m_result_list_view->set_model_ref(m_result_list_model.get());
    m_result_list_model->set_view_ref(m_result_list_view);
    // A font size set while the list did not exist was kept in m_list_font_size and is applied
    // now.
    apply_font_size(m_result_list_view, m_list_font_size);

    Vptv_event_dispatcher* d = m_event_dispatcher.get();
    typedef Vptv_event_dispatcher D;
    m_search_combo->Bind(wxEVT_TEXT_ENTER, &D::on_combo_text_enter, d, m_search_combo->GetId());
    m_refresh_button->Bind(wxEVT_BUTTON, &D::on_click_search_button, d, m_refresh_button->GetId());
    m_match_any_radio->Bind(wxEVT_RADIOBUTTON, &D::on_click_match_any_rb, d, m_match_any_radio->GetId());
    m_match_all_radio->Bind(wxEVT_RADIOBUTTON, &D::on_click_match_all_rb, d, m_match_all_radio->GetId());
    m_search_combo->Bind(wxEVT_TEXT, &D::on_searchctrl_textupdated, d, m_search_combo->GetId());
    // Focus events do not travel up to parent windows, so they have to be bound on the control
    // itself; the same holds for the list's mouse double-click.
    m_search_combo->Bind(wxEVT_SET_FOCUS, &D::on_searchctrl_setfocus, d);
    m_search_combo->Bind(wxEVT_KILL_FOCUS, &D::on_searchctrl_killfocus, d);
    const int list = m_result_list_view->GetId();
    // The drag event is a command event and does travel up, so the panel can receive it; the id
    // limits the handler to events of the result list.
    Bind(wxEVT_LIST_BEGIN_DRAG, &D::on_searchresult_listctrlbegindrag, d, list);
    m_result_list_view->Bind(wxEVT_LEFT_DCLICK, &D::on_searchresult_listctrlleftdclick, d, list);
    m_result_list_view->Bind(wxEVT_LIST_KEY_DOWN, &D::on_searchresult_listctrlkeydown, d, list);
    m_result_list_view->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &D::on_searchresult_listctrlrightclick, d, list);
    m_result_list_view->Bind(wxEVT_SET_FOCUS, &D::on_searchresult_setfocus, d);
    m_show_kvd_path_checkbox->Bind(wxEVT_CHECKBOX, &D::on_click_show_kvd_path_cb, d, m_show_kvd_path_checkbox->GetId());
    m_manager_panel->Layout();
}

void Vexplore_treeview_panel::initialize_custom()
{
    m_action = &m_default_action;
    // Creates the dispatcher that build_shader_manager_controls later binds to, so this has to
    // come before anything that may build the manager.
    connect_event();
    m_tree_view->set_model_ref(nullptr);
    m_result_list_model.reset(new Vexplore_default_list_model);
    // Starting values for keys that no configuration has set. get_configuration refreshes them
    // from the live state before handing them out.
    m_configuration.insert(KEY_TRACE, text_value("0"));
    m_configuration.insert(KEY_CASE, text_value("0"));
    m_configuration.insert(KEY_MAX_SEARCH, text_value("1024"));
    m_configuration.insert(KEY_TREE_FONT, text_value("10"));
    m_configuration.insert(KEY_LIST_FONT, text_value("10"));
    set_font_size(10, "tree_view");
    // The result list is not built yet, so this call just records the size for it.
    set_font_size(10, "list_view");
    m_tree_view->SetBackgroundColour(get_background_color());
    m_tree_panel->SetBackgroundColour(get_background_color());
    // The two keys are entered without a functor because
    // set_functor_ref_for_wxwidget_shortcut_workaround accepts known keys alone; without these
    // lines it would refuse both.
    m_shortcut_functors["remove_shortcut"] = nullptr;
    m_shortcut_functors["restore_shortcut"] = nullptr;
}

// Tree events are command events that travel up from the control, so they are bound on the panel
// and narrowed by the tree's id. Focus and mouse events stay with the window that got them and are
// bound on the tree itself. The shader manager's controls are missing here because they do not
// exist yet; they are bound when they are built.
void Vexplore_treeview_panel::connect_event()
{
    m_event_dispatcher.reset(new Vptv_event_dispatcher(this));
    Vptv_event_dispatcher* d = m_event_dispatcher.get();
    typedef Vptv_event_dispatcher D;
    const int tree = m_tree_view->GetId();
    Bind(wxEVT_TREE_BEGIN_DRAG, &D::on_toolbox_begindrag, d, tree);
    Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, &D::on_toolbox_beginlabeledit, d, tree);
    Bind(wxEVT_TREE_END_LABEL_EDIT, &D::on_toolbox_endlabeledit, d, tree);
    Bind(wxEVT_TREE_DELETE_ITEM, &D::on_toolbox_deleteitem, d, tree);
    Bind(wxEVT_TREE_GET_INFO, &D::on_toolbox_getinfo, d, tree);
    Bind(wxEVT_TREE_SET_INFO, &D::on_toolbox_setinfo, d, tree);
    Bind(wxEVT_TREE_ITEM_EXPANDED, &D::on_toolbox_itemexpanded, d, tree);
    Bind(wxEVT_TREE_ITEM_COLLAPSED, &D::on_toolbox_itemcollapsed, d, tree);
    Bind(wxEVT_TREE_SEL_CHANGED, &D::on_toolbox_selchanged, d, tree);
    Bind(wxEVT_TREE_SEL_CHANGING, &D::on_toolbox_selchanging, d, tree);
    Bind(wxEVT_TREE_ITEM_ACTIVATED, &D::on_toolbox_itemactivated, d, tree);
    Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, &D::on_toolbox_itemrightclick, d, tree);
    Bind(wxEVT_TREE_ITEM_MIDDLE_CLICK, &D::on_toolbox_itemmiddleclick, d, tree);
    Bind(wxEVT_TREE_END_DRAG, &D::on_toolbox_enddrag, d, tree);
    Bind(wxEVT_TREE_ITEM_MENU, &D::on_toolbox_itemmenu, d, tree);
    m_tree_view->Bind(wxEVT_KILL_FOCUS, &D::on_toolbox_kill_focus, d, tree);
    m_tree_view->Bind(wxEVT_SET_FOCUS, &D::on_toolbox_set_focus, d, tree);
    m_tree_view->Bind(wxEVT_LEFT_DCLICK, &D::on_toolbox_itemdoubleclick, d, tree);
    const std::pair<wxCheckBox*, FILTER_SETTING> hide_boxes[] = {
        {m_hide_default_checkbox, FILTER_HIDE_DEFAULT},       {m_hide_builtin_checkbox, FILTER_HIDE_INTRINSICS},
        {m_hide_user_checkbox, FILTER_HIDE_USER},             {m_hide_ambrels_checkbox, FILTER_HIDE_AMBRELS},
        {m_hide_missing_checkbox, FILTER_HIDE_BROKEN_MISSING}, {m_hide_not_in_path_checkbox, FILTER_HIDE_NOT_IN_PATH}};
    for (const auto& box : hide_boxes) {
        const FILTER_SETTING setting = box.second;
        // The setting is captured by value for each box, so one handler serves six boxes. A
        // reference to the loop variable would be dead by the time a box is clicked.
        box.first->Bind(wxEVT_CHECKBOX, [d, setting](wxCommandEvent& event) { d->on_hide_checkbox_clicked(event, setting); },
                        box.first->GetId());
    }
    m_show_only_search_results_checkbox->Bind(wxEVT_CHECKBOX, &D::on_show_only_search_checkbox_clicked, d,
                                              m_show_only_search_results_checkbox->GetId());
    Bind(wxEVT_SIZE, &Vexplore_treeview_panel::on_panel_size, this);
    Bind(wxEVT_SASH_DRAGGED, &Vexplore_treeview_panel::on_sashdragged, this, m_tree_sash_window->GetId());
    // The caption covers part of its bar and takes the clicks that fall on it, so bar and caption
    // both need the handler for the whole strip to react.
    m_manager_label_panel->Bind(wxEVT_LEFT_UP, &Vexplore_treeview_panel::on_shader_man_label_clicked, this);
    m_manager_label_text->Bind(wxEVT_LEFT_UP, &Vexplore_treeview_panel::on_shader_man_label_clicked, this);
    m_filter_label_panel->Bind(wxEVT_LEFT_UP, &Vexplore_treeview_panel::on_filter_label_clicked, this);
    m_filter_label_text->Bind(wxEVT_LEFT_UP, &Vexplore_treeview_panel::on_filter_label_clicked, this);
    // Bound to the inner panel because size events are not passed on to parents; it decides when
    // the shader manager's controls have to be made.
    m_manager_panel->Bind(wxEVT_SIZE, &Vexplore_treeview_panel::on_manager_panel_size, this);
}

// Answers from the checkbox, not from the filter's list, so it shows the new state even before the
// filter has been told. FILTER_NONE and unknown numbers give false.
bool Vexplore_treeview_panel::is_filter_active(int setting) const
{
    switch (setting) {
    case FILTER_HIDE_INTRINSICS: return m_hide_builtin_checkbox->GetValue();
    case FILTER_HIDE_DEFAULT: return m_hide_default_checkbox->GetValue();
    case FILTER_HIDE_AMBRELS: return m_hide_ambrels_checkbox->GetValue();
    case FILTER_HIDE_BROKEN_MISSING: return m_hide_missing_checkbox->GetValue();
    case FILTER_HIDE_USER: return m_hide_user_checkbox->GetValue();
    case FILTER_HIDE_NOT_IN_PATH: return m_hide_not_in_path_checkbox->GetValue();
    case FILTER_SHOW_ONLY_SEARCH_RESULTS: return m_show_only_search_results_checkbox->GetValue();
    default: return false;
    }
}

std::vector<wxCheckBox*> Vexplore_treeview_panel::get_filter_cbs() const
{
    // The search-results box has to stay last: on_show_only_search_checkbox_clicked cuts off the
    // last entry to get the hide boxes.
    return {m_hide_default_checkbox, m_hide_builtin_checkbox,     m_hide_user_checkbox,
            m_hide_ambrels_checkbox, m_hide_missing_checkbox,     m_hide_not_in_path_checkbox,
            m_show_only_search_results_checkbox};
}

void Vexplore_treeview_panel::set_filter_cb_enabled(const std::vector<wxCheckBox*>& boxes, bool enable)
{
    for (wxCheckBox* box : boxes)
        box->Enable(enable);
}

// Setting a box from code sends no event, so the caller has to bring the filter's settings into
// line itself.
void Vexplore_treeview_panel::set_value_filter_cb(const std::vector<wxCheckBox*>& boxes, bool value)
{
    for (wxCheckBox* box : boxes)
        box->SetValue(value);
}

Vexplore_shader_tree_model* Vexplore_treeview_panel::shader_tree_model() const
{
    // Null when there is no model and also when a model of another class was handed in, so callers
    // have to test the result.
    return dynamic_cast<Vexplore_shader_tree_model*>(m_tree_model);
}

void Vexplore_treeview_panel::set_shader_library(Vexplore_shader_library_if* library)
{
    // Kept in the panel as well as passed on, so that a model made later by
    // initialize_default_model gets the same library.
    m_library = library;
    if (Vexplore_shader_tree_model* model = shader_tree_model())
        model->set_shader_library(library);
}

void Vexplore_treeview_panel::set_class_library(const Vexplore_shader_class_library_if* library)
{
    m_class_library = library;
    // The engine installed already searches the new library too.
    if (Vexplore_shader_db_graphlib_search* engine = dynamic_cast<Vexplore_shader_db_graphlib_search*>(m_search_db.get()))
        engine->set_library_ref(library);
}

// Connects model, tree control and drop target; the model is not owned here. Handing in null
// empties all three connections, and a model that is not a Vexplore_default_tree_model leaves the
// tree control without one. The control is filled from the model before the model learns of its
// view.
void Vexplore_treeview_panel::set_tree_model_ref(Vexplore_abstract_item_model* model)
{
    m_tree_model = model;
    m_tree_view->set_model_ref(dynamic_cast<Vexplore_default_tree_model*>(model));
    if (model)
        model->set_view_ref(m_tree_view);
    m_drop_target->set_model_ref(model);
}

namespace {

// A window's place inside an ancestor's client area, the borders of the windows between
// them included.
wxPoint location_in(const wxWindow* window, const wxWindow* ancestor)
{
    // Both points are taken in screen coordinates and subtracted: a window at (110, 220) in an
    // ancestor whose client area starts at (100, 200) lies at (10, 20).
    return window->GetScreenPosition() - ancestor->ClientToScreen(wxPoint(0, 0));
}

} // namespace

wxPoint Vexplore_treeview_panel::get_treeview_location() const
{
    return m_tree_view ? location_in(m_tree_view, this) : wxPoint(0, 0);
}

wxPoint Vexplore_treeview_panel::get_search_result_control_location() const
{
    // The list has a position only once it exists, so asking for it makes the controls.
    build_shader_manager();
    return location_in(m_result_list_view, this);
}

void Vexplore_treeview_panel::ScrollToTop()
{
    if (!m_tree_view)
        return;
    wxTreeItemId first = m_tree_view->GetRootItem();
    // A hidden root has no row to scroll to, so its first child stands in. If there is no child
    // the id is not valid and the scroll is left out.
    if (first.IsOk() && m_tree_view->HasFlag(wxTR_HIDE_ROOT)) {
        wxTreeItemIdValue cookie;
        first = m_tree_view->GetFirstChild(first, cookie);
    }
    if (first.IsOk())
        m_tree_view->ScrollTo(first);
    m_tree_view->Refresh();
}

// Replaces the tree model by a fresh one and installs a new graph-library search on it. The model
// goes in before the engine, because install_search_db refuses to work without one. Besides the
// start-up use, populate_from_graph_lib calls this to begin with an empty tree.
void Vexplore_treeview_panel::initialize_default_model()
{
    if (m_tree_model)
        m_tree_model->set_view_ref(nullptr);
    // The control's item records point into the old model, so the control is emptied while that
    // model is still alive.
    m_tree_view->set_model_ref(nullptr);
    // These indexes belong to the model being replaced.
    m_saved_tree_selection.clear();
    std::unique_ptr<Vexplore_shader_tree_model> model(new Vexplore_shader_tree_model);
    model->set_shader_library(m_library);
    set_tree_model_ref(model.get());
    // The panel and its parts already point at the new model here; this assignment is what
    // destroys the previous own model.
    m_own_tree_model = std::move(model);
    SetName("Vexplore_treeview_panel");
    if (m_own_tree_model->get_lock_check_mode() == 0)
        m_own_tree_model->set_lock_check_mode(1);
    m_search_db.reset();
    Vexplore_shader_db_graphlib_search* engine = new Vexplore_shader_db_graphlib_search;
    engine->set_library_ref(m_class_library);
    install_search_db(engine);
    m_own_tree_model->synchronize_model_view();
}

// Takes over the behaviour and makes it the target of the events. A null behaviour leaves the
// default action in charge.
void Vexplore_treeview_panel::set_behaviour(std::unique_ptr<Vexplore_tvpanel_actionbase> behaviour)
{
    // The events go to the base behaviour while the old one goes, so none reaches it.
    m_action = &m_default_action;
    m_behaviour = std::move(behaviour);
    if (m_behaviour) {
        // The new behaviour learns its panel before m_action points at it, so it knows the panel
        // when the first event arrives.
        m_behaviour->set_panel_ref(this);
        m_action = m_behaviour.get();
    }
}

// Rebuilds the tree from the toolbox text held by the library manager. Without a manager the
// present tree stays; with one the tree is replaced by an empty one first, so a text that cannot
// be parsed leaves an empty toolbox.
void Vexplore_treeview_panel::populate_from_graph_lib()
{
    if (!m_library_manager)
        return;
    initialize_default_model();
    Vexplore_toolbox1_reader reader;
    if (!reader.parse_from_string(m_library_manager->get_toolbox_string(), ""))
        return;
    std::string error;
    // The reader's output is wrapped in the header line because
    // set_shader_treeview_serialized_state refuses a text that does not begin with it. An error
    // text is dropped here.
    set_shader_treeview_serialized_state(
        "# treeview dump header\n" + reader.get_serialized_pathinfo() + "# END treeview dump header\n", true, error);
}

// Puts a shader class into a folder given as a path below the root. For the class "twill" and the
// path "Fabric/Wool" it looks for {"root", "Fabric", "Wool", "twill"}. If that is present the
// answer is true with nothing added; otherwise the name is taken off the path again and the action
// is asked to add "twill" to {"root", "Fabric", "Wool"}. A null class, an empty path, a missing
// library or a missing shader tree model gives false.
bool Vexplore_treeview_panel::add_node_to_container(const COMPILER::Graph_node_class* node_class,
                                                    const std::string& container_path)
{
    if (!node_class || !m_action)
        return false;
    const std::string name = node_class->get_name();
    if (container_path.empty())
        return false;
    std::vector<std::string> folders;
    UTIL::Tokenizer::parse(container_path, "/", folders);
    // When splitting leaves no folder, the text as a whole is taken as one folder name.
    if (folders.empty())
        folders.push_back(container_path);
    if (!m_library)
        return false;
    Vexplore_shader_tree_model* model = shader_tree_model();
    if (!model)
        return false;
    std::vector<std::string> path{"root"};
    path.insert(path.end(), folders.begin(), folders.end());
    path.push_back(name);
    std::string unused;
    if (model->find_path_model_index(path, unused).is_valid())
        return true;
    path.pop_back();
    return m_action->add_node(name, path);
}

namespace {

// Walks the model depth first, lets the visitor write what it meets as text and parses that text
// into out. The walk has to lie between start and finish, and the text is read after both. Without
// a model it returns false and leaves out alone.
bool folder_list(Vexplore_shader_tree_model* model, bool shaders, std::vector<Node_info>& out)
{
    if (!model)
        return false;
    Vexplore_traverse_unlocked_dirs dirs;
    // Locked folders are part of the list for both callers, get_unlocked_directories_list
    // included.
    dirs.include_locked_dirs = true;
    dirs.include_shaders = shaders;
    dirs.set_model_ref(model);
    dirs.start();
    Vexplore_default_tree_model::traverse_strategy_depth_first(&dirs, model->peek_tree_item(model->get_root()), 0);
    dirs.finish();
    Vexplore_unlocked_dir_list().parse_dir_string(dirs.get_string(), out);
    return true;
}

} // namespace

bool Vexplore_treeview_panel::get_unlocked_directories_list(std::vector<Node_info>& out)
{
    return folder_list(shader_tree_model(), false, out);
}

// The same walk as get_unlocked_directories_list with the shaders added; the filter takes its
// first keep list from this result, using the entries marked is_shader.
bool Vexplore_treeview_panel::get_treeview_structure(std::vector<Node_info>& out)
{
    return folder_list(shader_tree_model(), true, out);
}

bool Vexplore_treeview_panel::get_tree_item_selection(const Vexplore_model_index& index, bool& selected)
{
    return m_tree_view->get_item_selection(index, selected);
}

bool Vexplore_treeview_panel::set_tree_item_selection(const Vexplore_model_index& index, bool select)
{
    return m_tree_view->set_item_selection(index, select);
}

void Vexplore_treeview_panel::clear_tree_item_selection()
{
    m_tree_view->clear_selection();
}

bool Vexplore_treeview_panel::ensure_tree_item_visible(const Vexplore_model_index& index)
{
    return m_tree_view->ensure_visible_model_index(index);
}

Vexplore_model_index Vexplore_treeview_panel::get_treeview_item_model_index(const wxTreeItemId& id)
{
    // Two kinds of dead item end differently: an id without a record is reported and gives the
    // invalid index, while a record whose model item is gone gives the invalid index without a
    // message.
    const Vexplore_tree_view_itemdata* data = id.IsOk() ? m_tree_view->get_itemdata(id) : nullptr;
    if (!data) {
        vexplore_out("Error! Vexplore_treeview_panel::get_treeview_item_model_index: invalid wxTreeItemId.");
        return Vexplore_model_index();
    }
    return data->get_model_index();
}

// Returns the selection recorded when the tree last lost the focus, reduced to items that still
// exist. The result is empty without a tree model, and search_selected_shaders relies on that when
// it uses the model without testing it.
std::vector<Vexplore_model_index> Vexplore_treeview_panel::get_saved_tree_selection() const
{
    std::vector<Vexplore_model_index> live;
    const Vexplore_default_tree_model* model = dynamic_cast<const Vexplore_default_tree_model*>(m_tree_model);
    for (const Vexplore_model_index& index : m_saved_tree_selection) {
        // The recorded pointer may refer to an item erased since then. It is looked up in the tree
        // first and must not be used before that.
        if (!model || !model->is_item_in_tree(index.peek_internal_pointer()))
            continue;
        // A surviving item may have moved to another row since it was recorded, so a new index is
        // made from the item instead of returning the old one.
        live.push_back(model->get_model_index_by_item(model->peek_tree_item(index)));
    }
    return live;
}

// Takes over the keys that config defines and leaves the others at their present values. What was
// read is also written to m_configuration as text, and the whole of config then goes on to the
// drop target, the search engine and the action, which pick out their own keys.
void Vexplore_treeview_panel::set_configuration(const CONT::Dictionary& config)
{
    if (config.is_defined(KEY_TRACE)) {
        m_is_trace_event = config.get(KEY_TRACE);
        m_configuration.insert(KEY_TRACE, text_value(bool_text(m_is_trace_event)));
    }
    if (config.is_defined(KEY_CASE)) {
        m_is_search_case_sensitive = config.get(KEY_CASE);
        m_configuration.insert(KEY_CASE, text_value(bool_text(m_is_search_case_sensitive)));
    }
    if (config.is_defined(KEY_MAX_SEARCH)) {
        m_max_search_count = config.get<int>(KEY_MAX_SEARCH, 1024);
        m_configuration.insert(KEY_MAX_SEARCH, text_value(std::to_string(m_max_search_count)));
    }
    if (config.is_defined(KEY_TREE_FONT)) {
        const int size = config.get<int>(KEY_TREE_FONT, 10);
        // The size is recorded before set_font_size checks it. A size it ignores, such as 200,
        // stays in m_configuration until get_configuration overwrites it with the font size really
        // in use.
        m_configuration.insert(KEY_TREE_FONT, text_value(std::to_string(size)));
        set_font_size(size, "tree_view");
    }
    if (config.is_defined(KEY_LIST_FONT)) {
        const int size = config.get<int>(KEY_LIST_FONT, 10);
        m_configuration.insert(KEY_LIST_FONT, text_value(std::to_string(size)));
        set_font_size(size, "list_view");
    }
    if (config.is_defined(KEY_TREE_ICON)) {
        const int size = config.get<int>(KEY_TREE_ICON, 16);
        m_configuration.insert(KEY_TREE_ICON, text_value(std::to_string(size)));
        // The tree control takes icon sizes from 8 to 255; set_icon_size reports others and keeps
        // the old size.
        set_icon_size(size, "tree_view");
    }
    m_drop_target->set_configuration(config);
    if (m_search_db)
        m_search_db->set_configuration(config);
    m_action->set_configuration(config);
}

// Brings m_configuration up to date from the members and controls before copying it out, since the
// fonts and icons may have changed since set_configuration. The drop target, the engine and the
// action then add their own entries.
void Vexplore_treeview_panel::get_configuration(CONT::Dictionary* out)
{
    if (!out)
        return;
    m_configuration.insert(KEY_TRACE, text_value(bool_text(m_is_trace_event)));
    m_configuration.insert(KEY_CASE, text_value(bool_text(m_is_search_case_sensitive)));
    m_configuration.insert(KEY_MAX_SEARCH, text_value(std::to_string(m_max_search_count)));
    m_configuration.insert(KEY_TREE_FONT, text_value(std::to_string(m_tree_view->GetFont().GetPointSize())));
    m_configuration.insert(KEY_TREE_ICON, text_value(std::to_string(m_tree_view->get_icon_image_size())));
    // Asking for the configuration does not build the manager: while the list is missing, the
    // remembered size answers for it.
    const int list_font = m_manager_build == Manager_build::built ? m_result_list_view->GetFont().GetPointSize() : m_list_font_size;
    m_configuration.insert(KEY_LIST_FONT, text_value(std::to_string(list_font)));
    out->insert_all(m_configuration);
    CONT::Dictionary drop;
    m_drop_target->get_configuration(drop);
    out->insert_all(drop);
    if (m_search_db) {
        CONT::Dictionary search;
        m_search_db->get_configuration(search);
        out->insert_all(search);
    }
    CONT::Dictionary action;
    m_action->get_configuration(&action);
    out->insert_all(action);
}

void Vexplore_treeview_panel::set_font_size(int size, const std::string& panel_name)
{
    const std::string prefix = "Vexplore_treeview_panel::set_font_size: ";
    // Sizes from 5 to 128 are accepted, both ends included; 4 or 129 is reported and changes
    // nothing.
    if (size < 5 || size > 128) {
        vexplore_out("Warning! " + prefix + "font size seems wrong (" + std::to_string(size) + "), ignored.\n");
        return;
    }
    if (panel_name == "tree_view") {
        apply_font_size(m_tree_view, size);
    } else if (panel_name == "list_view") {
        // Remembered even when the list exists, so that there is one place to take the size from
        // when the list is built.
        m_list_font_size = size;
        if (m_manager_build == Manager_build::built)
            apply_font_size(m_result_list_view, size);
    } else {
        vexplore_out("Error! " + prefix + "Unknown panel. [" + panel_name + "] Ignored to set the font.\n");
    }
}

void Vexplore_treeview_panel::set_icon_size(int size, const std::string& panel_name)
{
    const std::string prefix = "Vexplore_treeview_panel::set_icon_size: ";
    if (panel_name != "tree_view") {
        vexplore_out("Error! " + prefix + "only tree_view panel can change the icon size so far. [" +
                     panel_name + "] Ignored to set the icon size.\n");
        return;
    }
    if (!m_tree_view->set_icon_image_size(size)) {
        vexplore_out("Error! " + prefix + "can not set icon size.\n");
        return;
    }
    // The icons of the old size sit in the control's image list, so that list has to be made anew
    // before the repaint.
    m_tree_view->reset_icon_image_list();
    m_tree_view->Refresh();
}

std::string Vexplore_treeview_panel::get_shader_treeview_serialized_state()
{
    // Another kind of model, or none, gives an empty string, which
    // set_shader_treeview_serialized_state would refuse as input.
    Vexplore_shader_tree_model* model = shader_tree_model();
    if (!model)
        return std::string();
    Vexplore_traverse_modelsave save;
    save.set_model_ref(model);
    save.set_broken_shaders_ref(&m_broken_shader_icons);
    save.start();
    Vexplore_default_tree_model::traverse_strategy_depth_first(&save, model->peek_tree_item(model->get_root()), 0);
    save.finish();
    return save.get_string();
}

// Loads a saved tree. With clear_first the text is checked as a whole beforehand, so a refused
// text leaves the old tree untouched. Without it the records are added to the present tree one by
// one: those that fail are reported, the others stay, and the result is false. error_text is
// written on failure and left as it was on success.
bool Vexplore_treeview_panel::set_shader_treeview_serialized_state(const std::string& state, bool clear_first,
                                                                   std::string& error_text)
{
    const std::string prefix = "Error! Vexplore_treeview_panel::set_treeview_serialized_state: ";
    const std::string header = "# treeview dump header";
    // The header has 22 characters, so a text of 21 or fewer cannot hold it.
    if (state.size() <= 21 || state.compare(0, header.size(), header) != 0) {
        error_text = prefix + "serialized_state does not contains serialized tree view.";
        return false;
    }
    std::vector<Vexplore_shader_view_pathinfo> records;
    if (!deserialize_pathinfo_vector(state, records)) {
        error_text = prefix + "Fail to deserialize pathinfo.";
        return false;
    }
    Vexplore_shader_tree_model* model = shader_tree_model();
    if (!model) {
        error_text = prefix + "no tree model.";
        return false;
    }
    std::string report = prefix + "can not add the following nodes.\n";
    bool all = true;
    // Unfrozen, the control lays out and repaints its whole tree for each folder opened.
    wxWindowUpdateLocker frozen(m_tree_view);
    if (clear_first) {
        // Into an emptied tree a record goes only below the root or an earlier record, so
        // a state that would not load whole is refused before the tree is cleared.
        std::set<std::vector<std::string>> placed{std::vector<std::string>{"root"}};
        // Parents have to come before their children: root/A followed by root/A/B passes, while
        // root/A/B in front of root/A is refused because its base path has not been placed yet.
        for (std::size_t j = 0; j < records.size(); ++j) {
            const std::vector<std::string> path = records[j].get_path();
            const bool fits = !path.empty() && path[0] == "root" &&
                              (path.size() == 1 || placed.count(records[j].get_base_path()) != 0);
            if (!fits) {
                all = false;
                report += "[" + std::to_string(j) + "]: " + records[j].serialize() + "\n";
            }
            // A refused record is noted as placed as well. The records below it then pass, and the
            // report names the record where the break begins instead of its whole subtree.
            placed.insert(path);
        }
        if (!all) {
            error_text = report;
            return false;
        }
        model->clear();
    }
    for (std::size_t j = 0; j < records.size(); ++j) {
        std::string error;
        // A failing record does not end the loop, so the report can name each one that was
        // refused.
        if (!model->add_shader_view_pathinfo(records[j], -1, error, false)) {
            all = false;
            report += "[" + std::to_string(j) + "]: " + records[j].serialize() + "\n" + error;
        }
    }
    // The view is brought into line once, after the last record.
    model->synchronize_model_view();
    if (!all)
        error_text = report;
    return all;
}

wxString Vexplore_treeview_panel::get_search_text() const
{
    // Before the controls exist the answer is the hint, which is the text the combo box starts
    // with, so callers see no difference and nothing is built.
    if (m_manager_build != Manager_build::built)
        return SEARCH_HINT;
    return m_search_combo->GetValue();
}

// Gives the position of the text among the predefined searches, for example 5 for "[List all
// shaders]", and PREDEFINED_COUNT for anything else. The comparison is exact, so a changed case or
// an extra blank makes the text an ordinary search.
unsigned Vexplore_treeview_panel::get_current_search_item() const
{
    const wxString text = get_search_text();
    for (unsigned i = 0; i < PREDEFINED_COUNT; ++i)
        if (text == PREDEFINED_SEARCHES[i])
            return i;
    return PREDEFINED_COUNT;
}

// Appends a search text to the combo box unless it is empty, already listed or the untouched hint.
// The predefined searches take part in the comparison, so choosing one of them adds nothing.
void Vexplore_treeview_panel::store_search_text_in_history_list(const wxString& text)
{
    build_shader_manager();
    if (text.empty())
        return;
    for (unsigned i = 0; i < m_search_combo->GetCount(); ++i)
        if (m_search_combo->GetString(i) == text)
            return;
    // The hint is no text of the user's.
    if (text == SEARCH_HINT && m_search_combo->GetForegroundColour() == *wxLIGHT_GREY)
        return;
    // The history starts behind the 6 predefined entries, so position 6 is its oldest text. With a
    // history size of 10 the box is full at 16 entries: entry 6 goes and the new text becomes the
    // last. The second test keeps Delete from being called for a position that does not exist when
    // the history size is 0 and no text is stored yet.
    if (m_search_combo->GetCount() >= m_max_search_history_size + PREDEFINED_COUNT &&
        m_search_combo->GetCount() > PREDEFINED_COUNT)
        m_search_combo->Delete(PREDEFINED_COUNT);
    m_search_combo->Append(text);
}

// Splits the text at blanks and gives the words to the engine, with the result limit and the ALL
// or ANY mode now set. False means that no engine is installed; a search that finds nothing still
// returns true.
bool Vexplore_treeview_panel::parse_key_and_search(const std::string& text)
{
    if (!m_search_db) {
        vexplore_out("Error! Vexplore_treeview_panel::parse_key_and_search: no search database resident.\n");
        return false;
    }
    std::vector<std::string> keywords;
    UTIL::Tokenizer::parse(text, " ", keywords);
    m_search_db->search(keywords, m_max_search_count, false, m_match_all);
    set_last_search_results(keywords);
    return true;
}

void Vexplore_treeview_panel::search_search_text(const std::string& text)
{
    if (parse_key_and_search(text))
        show_search_result_in_list_view(true, nullptr);
}

void Vexplore_treeview_panel::refresh_search_results()
{
    m_action->refresh_search_results();
}

void Vexplore_treeview_panel::set_last_search_results(const std::vector<std::string>& names)
{
    // These names outlive the engine's own result: the search-results filter keeps exactly them,
    // and a redisplay with m_reshow_last_results shows them.
    m_last_search_results = names;
}

void Vexplore_treeview_panel::sort_vector_case_insenstive(std::vector<std::string>& names)
{
    // Names that differ in case alone count as equal here, and std::sort promises no order between
    // them.
    std::sort(names.begin(), names.end(), ignore_case_less);
}

// Drops the headings from a list of results. A row counts as a heading when ">>" occurs anywhere
// in it, since the headings made by insert_into_result_map begin with ">> ".
void Vexplore_treeview_panel::remove_paths(std::vector<std::string>& names)
{
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return name.find(">>") != std::string::npos; }),
                names.end());
}

// Fills the result list from one of three sources: the rows handed in, the stored names when
// m_reshow_last_results is set, or else the engine's current result. Rows handed in are file names
// and get ">> " in front, so "a.kvd" shows as ">> a.kvd". Names are grouped under their source
// files when the path checkbox is on. Without an engine and without a handed-in list the display
// stays as it was.
void Vexplore_treeview_panel::show_search_result_in_list_view(bool sort, const std::vector<std::string>* list)
{
    build_shader_manager();
    std::vector<std::string> rows;
    std::string prefix;
    if (list) {
        rows = *list;
        if (sort)
            std::sort(rows.begin(), rows.end());
        prefix = ">> ";
    } else {
        if (!m_search_db)
            return;
        rows = m_search_db->peek_result();
        if (m_reshow_last_results) {
            rows = m_last_search_results;
            // The flag is good for one display; the next call shows the engine's result again
            // unless a caller sets it anew.
            m_reshow_last_results = false;
            if (!m_show_kvd_path_checkbox->GetValue())
                remove_paths(rows);
        }
        if (sort)
            sort_vector_case_insenstive(rows);
        // Grouping only changes what the list shows: the results stay plain names, so that
        // the filters and a later display never take a heading for a name.
        if (m_show_kvd_path_checkbox->GetValue()) {
            // Old headings go before grouping; otherwise they would be looked up as shader names
            // and land under ">> built-in".
            remove_paths(rows);
            rows = group_by_source_file(rows);
        }
    }
    m_result_list_model->clear();
    for (const std::string& row : rows) {
        Vexplore_model_index index;
        if (Vexplore_standard_item* item = m_result_list_model->append_row_element_n_peek_data(
                m_result_list_model->get_root(), index)) {
            // The row is appended before it has a name, so the view has to be told again once the
            // name is set.
            item->set_display_name(prefix + row);
            m_result_list_model->notify_view_update_row_element(index);
        }
    }
    // The width is fitted to the contents, so this has to wait until the rows are in.
    m_result_list_view->SetColumnWidth(0, wxLIST_AUTOSIZE);
}

// Files a name under the heading for its path, making the heading if needed. "twill" with the path
// "lib/a.kvd" goes under ">> lib/a.kvd", an empty path goes under ">> built-in", and the path
// "Ambrel", which group_by_source_file uses as a marker, goes under ">> Ambrels".
void Vexplore_treeview_panel::insert_into_result_map(std::map<std::string, std::vector<std::string>>& map,
                                                     const std::string& name, const std::string& path)
{
    for (auto& entry : map) {
        if (entry.first == ">> " + path || (path.empty() && entry.first == ">> built-in") ||
            (path == "Ambrel" && entry.first == ">> Ambrels")) {
            entry.second.push_back(name);
            return;
        }
    }
    // Builds the key by the same three cases the loop compares against. The two have to agree, or
    // a heading just made would not be found for the next name.
    const std::string key = path.empty() ? ">> built-in" : path == "Ambrel" ? ">> Ambrels" : ">> " + path;
    map[key].push_back(name);
}

// Writes each heading followed by its names. Headings come in the map's order, which is by
// character value and not the case-blind order of the names; names keep the order in which they
// were filed.
void Vexplore_treeview_panel::copy_map_into_vector(const std::map<std::string, std::vector<std::string>>& map,
                                                   std::vector<std::string>& out)
{
    for (const auto& entry : map) {
        out.push_back(entry.first);
        out.insert(out.end(), entry.second.begin(), entry.second.end());
    }
}

// Turns a flat list of names into headings with names below them. The search target decides
// whether the project's or the toolbox library's classes supply the source files. With "twill"
// from "a.kvd" and an Ambrel "oak" the rows are ">> Ambrels", "oak", ">> a.kvd", "twill".
std::vector<std::string> Vexplore_treeview_panel::group_by_source_file(const std::vector<std::string>& names) const
{
    std::vector<std::pair<std::string, std::string>> classes;
    std::vector<std::string> ambrels;
    if (m_search_target == SEARCH_TARGET_PROJECT) {
        if (m_project) {
            classes = m_project->get_korvid_classes();
            ambrels = m_project->get_ambrel_class_names();
        }
    } else if (m_library) {
        classes = m_library->get_korvid_classes();
    }
    std::map<std::string, std::vector<std::string>> map;
    for (const std::string& name : names) {
        // Stays empty for a name that is not among the classes, which therefore ends up under ">>
        // built-in" just like a class without a source file.
        std::string path;
        for (const auto& named : classes) {
            if (named.first == name) {
                path = named.second;
                break;
            }
        }
        const bool ambrel = m_search_target == SEARCH_TARGET_PROJECT
                                ? std::find(ambrels.begin(), ambrels.end(), name) != ambrels.end()
                                : (m_library && m_library->is_ambrel_class(name));
        // Overrides a path found above, so a name known both as a class and as an Ambrel is listed
        // as an Ambrel.
        if (ambrel)
            path = "Ambrel";
        insert_into_result_map(map, name, path);
    }
    std::vector<std::string> out;
    copy_map_into_vector(map, out);
    return out;
}

// Takes ownership of the engine whatever the outcome: without a tree model it is deleted at once,
// otherwise it replaces and destroys the one installed before. Passing null removes the present
// engine and returns false. If reset_db fails the engine stays in m_search_db, detached from the
// tree model, and the result is false.
bool Vexplore_treeview_panel::install_search_db(Vexplore_tvpanel_search_db_if* engine)
{
    const std::string prefix = "Error! Vexplore_treeview_panel::install_search_db: ";
    if (!m_tree_model) {
        vexplore_out(prefix + "no model. Can not install the search db.\n");
        delete engine;
        return false;
    }
    m_search_db.reset(engine);
    if (!engine)
        return false;
    engine->set_tree_model_ref(m_tree_model);
    if (!engine->reset_db()) {
        vexplore_out(prefix + "Fail to init the search db. detach database.\n");
        engine->set_tree_model_ref(nullptr);
        return false;
    }
    return true;
}

Vexplore_tvpanel_search_db_if* Vexplore_treeview_panel::de_install_search_db()
{
    // Ownership passes to the caller, who has to delete the engine. Afterwards the panel has none,
    // and searches report that no search database is resident.
    return m_search_db.release();
}

// Empties the list, the search box and the engine's result. The names in m_last_search_results
// stay, so a filter that shows only search results goes on using them.
void Vexplore_treeview_panel::clear_search()
{
    build_shader_manager();
    m_result_list_model->clear();
    m_search_combo->SetValue(wxString());
    if (m_search_db)
        m_search_db->clear();
}

Vexplore_model_index Vexplore_treeview_panel::get_listview_item_model_index(const wxListItem& item)
{
    const int row = static_cast<int>(item.GetId());
    const Vexplore_model_index root = m_result_list_model->get_root();
    // The row number comes from the control; it is checked first because the control's row need
    // not exist in the model.
    if (m_result_list_model->is_valid_index(root, row, 0))
        return m_result_list_model->get_index(root, row, 0);
    vexplore_out("Error! Vexplore_treeview_panel::get_listview_item_model_index: item index [" +
                 std::to_string(row) + "] is out of range.\n");
    return Vexplore_model_index();
}

void Vexplore_treeview_panel::get_current_result_list_selection_vector(std::vector<Vexplore_model_index>& out)
{
    build_shader_manager();
    m_result_list_view->get_current_selection_vector(out);
}

// Sets the functor to run when the search box gains ("remove_shortcut") or loses
// ("restore_shortcut") the focus. The functor is not owned: it has to live as long as it is
// registered, and passing null takes it out again. Other type names are reported and refused.
bool Vexplore_treeview_panel::set_functor_ref_for_wxwidget_shortcut_workaround(
    const std::string& type, VWXHELPER::Vwxhelper_functor* functor)
{
    const auto found = m_shortcut_functors.find(type);
    if (found == m_shortcut_functors.end()) {
        vexplore_out("Error! Vexplore_treeview_panel::set_functor_ref_for_wxwidget_shortcut_workaround: "
                     "no such workaround functor type. [" + type + "]\n");
        return false;
    }
    found->second = functor;
    return true;
}

void Vexplore_treeview_panel::remove_wx_shortcut()
{
    // Looking the key up with [] adds nothing here, since initialize_custom entered both keys. A
    // missing functor is just logged.
    VWXHELPER::Vwxhelper_functor* functor = m_shortcut_functors["remove_shortcut"];
    if (functor)
        functor->callback();
    else
        vexplore_out("Vexplore_treeview_panel::remove_shortcut: no functor\n");
}

void Vexplore_treeview_panel::restore_wx_shortcut()
{
    VWXHELPER::Vwxhelper_functor* functor = m_shortcut_functors["restore_shortcut"];
    if (functor)
        functor->callback();
    else
        vexplore_out("Vexplore_treeview_panel::restore_wx_shortcut: no functor\n");
}

// Settings given to the panel come before the shared instance, so the methods below have to go
// through this call to reach the same store.
VSETTINGS::Settings* Vexplore_treeview_panel::settings() const
{
    return m_settings ? m_settings : VSETTINGS::Settings::instance();
}

void Vexplore_treeview_panel::set_bool_setting(const char* key, bool value)
{
    VSETTINGS::Settings* registry = settings();
    // A bool entry is made when there is none, so that the next change goes through the
    // typed setter too; an entry of no or another type is refused by that setter and is
    // written as the text itself.
    if (registry->get_setting_type(key) == VSETTINGS::Settings::BOOL)
        registry->set(key, value);
    else if (!registry->peek_dict().is_defined(key))
        registry->register_setting(key, VSETTINGS::Settings::BOOL, value);
    else
        registry->peek_dict().insert(key, CONT::Dictionary_value(std::string(bool_text(value))));
}

bool Vexplore_treeview_panel::is_bool_setting_on(const char* key) const
{
    const CONT::Dictionary& values = settings()->peek_dict();
    const auto found = values.find(key);
    // An entry put in without a type holds the same "1" or "0" as a typed one.
    return found != values.end() && found->second.get_text() == "1";
}

// False when the key is unset or cannot be read as a number; callers must then use their own
// default.
bool Vexplore_treeview_panel::read_int_setting(const char* key, int& value) const
{
    const VSETTINGS::Settings* registry = settings();
    return registry->is_value_set(key) && registry->get(key, value);
}

// Saves the real heights of both panes, so it has to be called after the layout has run.
// force_layout uses them as proportions and divides by their sum, so a sum of 0, as before the
// windows have a size, is not stored.
void Vexplore_treeview_panel::store_pane_heights()
{
    const int tree_height = m_tree_sash_window->GetSize().GetHeight();
    const int search_height = m_search_sash_window->GetSize().GetHeight();
    if (tree_height + search_height <= 0)
        return;
    settings()->set("treeview_shader_height", tree_height);
    settings()->set("treeview_search_height", search_height);
}

// With a label of 25, a border of 5 and filter rows of 140 pixels, the collapsed height is 25 + 2
// * 5 = 35 and the expanded one 35 + 140 = 175. The filter sizer must be laid out for its height
// to count.
int Vexplore_treeview_panel::get_expanded_filter_height() const
{
    return get_collapsed_filter_height() + m_filter_sizer->GetSize().GetHeight();
}

int Vexplore_treeview_panel::get_collapsed_filter_height() const
{
    return m_filter_label_panel->GetSize().GetHeight() + 2 * m_section_border;
}

int Vexplore_treeview_panel::get_expanded_shader_man_height() const
{
    // The three rows have no height before their controls exist, so they are built before
    // measuring.
    build_shader_manager();
    return m_manager_label_panel->GetSize().GetHeight() + 4 * m_section_border +
           m_search_sizer->GetSize().GetHeight() + m_match_sizer->GetSize().GetHeight() +
           m_result_sizer->GetSize().GetHeight();
}

int Vexplore_treeview_panel::get_collapsed_shader_man_height() const
{
    return m_manager_label_panel->GetSize().GetHeight() + 2 * m_section_border;
}

int Vexplore_treeview_panel::get_shader_man_shash_min_height(bool filters_expanded) const
{
    // The least height the lower pane should keep: with the filter heights of 35 and 175 this
    // gives 230 with the filters collapsed and 370 with them expanded.
    return (filters_expanded ? get_expanded_filter_height() : get_collapsed_filter_height()) + 195;
}

namespace {

// The height the two panes share. Moving the split leaves it unchanged, so the methods below
// compute the tree's height as this sum less what the lower pane needs.
int pane_sum(wxWindow* a, wxWindow* b)
{
    return a->GetSize().GetHeight() + b->GetSize().GetHeight();
}

} // namespace

// Hides the search rows and gives their space to the tree. With 800 pixels shared, expanded
// filters of 175 and a collapsed manager label of 35 the tree gets 800 - 175 - 35 + 3 = 593; with
// the filters collapsed too it gets 800 - 57 = 743. The caller has to run the layout afterwards.
void Vexplore_treeview_panel::collapse_shader_manager()
{
    // Measured while the rows are still shown, because expand_shader_manager gives the manager
    // this height back.
    m_saved_manager_height = get_expanded_shader_man_height();
    const int d = pane_sum(m_tree_sash_window, m_search_sash_window);
    const int height = m_filters_expanded
                           ? d - get_expanded_filter_height() - get_collapsed_shader_man_height() + 3
                           : d - 57;
    // The last argument turns off the search through nested sizers: the three rows sit directly in
    // m_manager_sizer.
    for (wxSizer* sizer : {m_search_sizer, m_match_sizer, m_result_sizer})
        m_manager_sizer->Show(sizer, false, false);
    m_manager_label_text->SetLabel(" + Shader Manager");
    m_shader_manager_expanded = false;
    // The width is of no account here: a horizontal pane aligned to the top gets the full width
    // from the layout, and just the height is taken from the default size.
    m_tree_sash_window->SetDefaultSize(wxSize(1000, height));
}

// Undoes collapse_shader_manager, using the height saved there: with 800 pixels shared, a saved
// height of 360 and filters of 175 the tree gets 800 - 360 - 2 - 175 = 263.
void Vexplore_treeview_panel::expand_shader_manager()
{
    build_shader_manager();
    const int d = pane_sum(m_tree_sash_window, m_search_sash_window);
    const int filters = m_filters_expanded ? get_expanded_filter_height() : get_collapsed_filter_height();
    for (wxSizer* sizer : {m_search_sizer, m_match_sizer, m_result_sizer})
        m_manager_sizer->Show(sizer, true, false);
    m_manager_label_text->SetLabel(" - Shader Manager");
    m_shader_manager_expanded = true;
    m_tree_sash_window->SetDefaultSize(wxSize(1000, d - m_saved_manager_height - 2 - filters));
}

// Hides the filter boxes and gives their space to the tree: 800 - 35 - 360 - 2 = 403 with an open
// manager of 360. With both parts collapsed the result is the same d - 57 as in
// collapse_shader_manager, so the order in which the two are closed does not matter.
void Vexplore_treeview_panel::collapse_filters()
{
    const int d = pane_sum(m_tree_sash_window, m_search_sash_window);
    const int height = m_shader_manager_expanded
                           ? d - get_collapsed_filter_height() - get_expanded_shader_man_height() - 2
                           : d - 57;
    m_manager_sizer->Show(m_filter_sizer, false, false);
    m_filter_label_text->SetLabel(" + Toolbox Filters");
    m_filters_expanded = false;
    m_tree_sash_window->SetDefaultSize(wxSize(1000, height));
}

// Shows the filter boxes again and takes their height from the tree. With the manager collapsed
// the formula is the one collapse_shader_manager uses with open filters, 800 - 175 - 35 + 3 = 593,
// so both ways lead to the same split.
void Vexplore_treeview_panel::expand_filters()
{
    const int d = pane_sum(m_tree_sash_window, m_search_sash_window);
    m_manager_sizer->Show(m_filter_sizer, true, false);
    // The filter sizer has its height again only once it is shown and laid out.
    m_manager_sizer->Layout();
    const int height = m_shader_manager_expanded
                           ? d - get_expanded_filter_height() - get_expanded_shader_man_height() - 2
                           : d - get_expanded_filter_height() - get_collapsed_shader_man_height() + 3;
    m_filter_label_text->SetLabel(" - Toolbox Filters");
    m_filters_expanded = true;
    m_tree_sash_window->SetDefaultSize(wxSize(1000, height));
}

// Restores the stored split and the collapsed parts; calls after the first do nothing.
void Vexplore_treeview_panel::force_layout()
{
    if (m_layout_forced)
        return;
    m_layout_forced = true;
    // From here on the sizes count as final, so a size event may check at once whether the shader
    // manager is visible instead of queueing the check.
    m_split_settled = true;
    int tree = 0;
    int search = 0;
    if (read_int_setting("treeview_shader_height", tree) && read_int_setting("treeview_search_height", search) &&
        tree + search > 0) {
        const wxSize size = GetSize();
        // In 64 bits: a stored height times the panel height may pass the int range.
        const long long sum = static_cast<long long>(tree) + search;
        // The stored heights are scaled to the present panel: 300 and 500 in a panel of 1000 give
        // 1000 * 300 / 800 = 375 and 625. Division drops fractions, so the two may fall short of
        // the panel by a pixel.
        const int tree_height = static_cast<int>(static_cast<long long>(tree) * size.GetHeight() / sum);
        const int search_height = static_cast<int>(static_cast<long long>(search) * size.GetHeight() / sum);
        m_tree_sash_window->SetDefaultSize(wxSize(size.GetWidth(), tree_height));
        // The windows get their real size now, not just the default one, because the collapse
        // methods below compute from the actual heights.
        m_tree_sash_window->SetSize(size.GetWidth(), tree_height);
        m_search_sash_window->SetDefaultSize(wxSize(size.GetWidth(), search_height));
        m_search_sash_window->SetSize(size.GetWidth(), search_height);
    }
    if (is_bool_setting_on("shader_manager_collapsed"))
        collapse_shader_manager();
    // Comes after the manager's state is restored, since collapse_filters picks its formula by
    // whether the manager is open.
    if (is_bool_setting_on("filters_collapsed"))
        collapse_filters();
    wxLayoutAlgorithm().LayoutWindow(this);
}

// Sets the split from the stored tree height, limited so that the lower pane keeps its least
// height: in a panel of 900 with a least height of 370, a stored 600 becomes 530. If either height
// is missing or 0 the tree gets about seven tenths; the division comes first, so 905 gives 7 * 90
// = 630.
void Vexplore_treeview_panel::AdjustShaderAndSearchPanelHeight()
{
    m_split_settled = true;
    const wxSize size = GetSize();
    int tree = 0;
    int search = 0;
    if (!read_int_setting("treeview_shader_height", tree))
        tree = 0;
    if (!read_int_setting("treeview_search_height", search))
        search = 0;
    const int height = tree != 0 && search != 0
                           ? std::min(size.GetHeight() - get_shader_man_shash_min_height(m_filters_expanded), tree)
                           : 7 * (size.GetHeight() / 10);
    m_tree_sash_window->SetDefaultSize(wxSize(size.GetWidth(), height));
    wxLayoutAlgorithm().LayoutWindow(this);
}

void Vexplore_treeview_panel::on_panel_size(wxSizeEvent& event)
{
    // Makes the tree's present height its default, so that the layout keeps it and the lower pane
    // takes up the change in the panel's height.
    m_tree_sash_window->SetDefaultSize(m_tree_sash_window->GetSize());
    wxLayoutAlgorithm().LayoutWindow(this);
    event.Skip();
}

// Moves the split to where the sash was dropped, within limits, and stores the new heights. A drop
// out of range changes nothing.
void Vexplore_treeview_panel::on_sashdragged(wxSashEvent& event)
{
    m_event_dispatcher->trace_event_out("on_sashlayoutwindow_sashdragged\n");
    if (event.GetDragStatus() == wxSASH_STATUS_OUT_OF_RANGE) {
        m_event_dispatcher->trace_event_out("wxSASH_STATUS_OUT_OF_RANGE\n");
        return;
    }
    const int tree = m_tree_sash_window->GetSize().GetHeight();
    const int search = m_search_sash_window->GetSize().GetHeight();
    const wxRect dragged = event.GetDragRect();
    const std::string size_text = std::to_string(dragged.GetWidth()) + " " + std::to_string(dragged.GetHeight());
    // While the manager is collapsed a drag is turned down here as well; the layout below then
    // puts the panes back to the split they had.
    if (event.GetId() != m_tree_sash_window->GetId() || !m_shader_manager_expanded) {
        vexplore_out("DEBUG: Unknown sash event id. (" + size_text + ")\n");
    } else if (dragged.GetHeight() > 34) {
        m_event_dispatcher->trace_event_out("Treeview view " + size_text + "\n");
        // With panes of 500 and 300 and a least lower height of 370 the tree may grow to 800 - 370
        // = 430, so a drag to 600 ends at 430. A drag to 34 or less ends at 35, which keeps a
        // strip of the tree visible.
        const int room = tree + search - get_shader_man_shash_min_height(m_filters_expanded);
        m_tree_sash_window->SetDefaultSize(wxSize(-1, std::min(dragged.GetHeight(), room)));
    } else {
        m_event_dispatcher->trace_event_out("Treeview " + size_text + "\n");
        m_tree_sash_window->SetDefaultSize(wxSize(-1, 35));
    }
    wxLayoutAlgorithm().LayoutWindow(this);
    // Has to follow the layout, because it stores the windows' real heights.
    store_pane_heights();
}

void Vexplore_treeview_panel::on_shader_man_label_clicked(wxMouseEvent&)
{
    if (m_shader_manager_expanded) {
        collapse_shader_manager();
        // The setting records the collapsed state, the opposite of m_shader_manager_expanded;
        // force_layout reads it to restore the panel.
        set_bool_setting("shader_manager_collapsed", true);
    } else {
        expand_shader_manager();
        set_bool_setting("shader_manager_collapsed", false);
    }
    wxLayoutAlgorithm().LayoutWindow(this);
    Refresh();
    store_pane_heights();
}

void Vexplore_treeview_panel::on_filter_label_clicked(wxMouseEvent&)
{
    bool collapsed = false;
    if (m_filters_expanded) {
        collapse_filters();
        collapsed = true;
    } else {
        expand_filters();
        // In a panel of 570, filters of 175 and a manager of 360 would leave 35 pixels for the
        // tree. At 38 or less the tree gets a fixed 35 in place of the height expand_filters
        // computed.
        if (GetSize().GetHeight() - get_expanded_filter_height() - get_expanded_shader_man_height() <= 38)
            m_tree_sash_window->SetDefaultSize(wxSize(-1, 35));
    }
    wxLayoutAlgorithm().LayoutWindow(this);
    set_bool_setting("filters_collapsed", collapsed);
    store_pane_heights();
}

// Collects the names of the shader items in tree order, folders left out. A shader that sits in
// two folders is listed twice; callers that need a plain membership test put the result into a
// set. Without a suitable model the list is empty.
std::vector<std::string> Vexplore_treeview_panel::toolbox_shader_names() const
{
    std::vector<std::string> names;
    const Vexplore_default_tree_model* model = dynamic_cast<const Vexplore_default_tree_model*>(m_tree_model);
    if (!model)
        return names;
    std::vector<const Vexplore_default_tree_item*> pending;
    if (const Vexplore_default_tree_item* root = model->peek_tree_item(model->get_root()))
        pending.push_back(root);
    while (!pending.empty()) {
        const Vexplore_default_tree_item* item = pending.back();
        pending.pop_back();
        if (item->get_nodetype_id() == "node_class")
            names.push_back(item->get_display_name());
        // Children are pushed last to first, so the first child is on top and is handled next,
        // with its whole subtree before its sisters. That yields depth-first order without
        // recursion.
        for (int i = item->children_count() - 1; i >= 0; --i)
            pending.push_back(item->get_child(i));
    }
    return names;
}

bool Vexplore_treeview_panel::is_graphlib_engine() const
{
    // Tells the graph-library engine from the direct one. The searches below ask this because the
    // direct engine cannot take a ready list of names. False also when there is no engine.
    return dynamic_cast<const Vexplore_shader_db_graphlib_search*>(m_search_db.get()) != nullptr;
}

// Displays ready names without a search: they become the last results, and the flag makes the
// display read those instead of the emptied engine. An engine has to be installed; the callers
// test for it first.
void Vexplore_treeview_panel::show_names_as_results(const std::vector<std::string>& names)
{
    set_last_search_results(names);
    m_search_db->clear();
    m_reshow_last_results = true;
    show_search_result_in_list_view(true, nullptr);
}

// Shows given names as results, through the engine's own search where it can take them and by
// direct display otherwise. names is the caller's vector and may come back changed.
void Vexplore_treeview_panel::search_names_exactly(std::vector<std::string>& names, bool only_toolbox_shaders)
{
    if (is_graphlib_engine()) {
        m_search_db->search(names, m_max_search_count, true, false);
        show_search_result_in_list_view(true, nullptr);
        return;
    }
    // The direct engine matches parts of the tree's names and keeps no handed-in name: it
    // would list other shaders besides and drop every class the tree does not hold.
    if (only_toolbox_shaders) {
        const std::vector<std::string> shaders = toolbox_shader_names();
        const std::set<std::string> in_toolbox(shaders.begin(), shaders.end());
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [&](const std::string& name) { return in_toolbox.count(name) == 0; }),
                    names.end());
    }
    show_names_as_results(names);
}

void Vexplore_treeview_panel::search_all()
{
    if (m_search_db && !is_graphlib_engine()) {
        // The direct engine drops the one empty keyword and would find nothing at all.
        show_names_as_results(toolbox_shader_names());
        return;
    }
    // Without an engine this reports the error and leaves the list as it is.
    if (parse_key_and_search(" "))
        show_search_result_in_list_view(true, nullptr);
}

// Appends to out the names that are not in the toolbox, in their given order. out is not cleared,
// so search_all_unassigned can gather Korvid classes and Ambrels with two calls.
void Vexplore_treeview_panel::search_items_in_class_list(const std::vector<std::string>& names,
                                                        std::vector<std::string>& out) const
{
    // One walk of the tree for all names instead of one per name.
    const std::vector<std::string> shaders = toolbox_shader_names();
    const std::set<std::string> in_toolbox(shaders.begin(), shaders.end());
    for (const std::string& name : names)
        if (in_toolbox.count(name) == 0)
            out.push_back(name);
}

// Lists the library's classes that no toolbox folder holds. It needs both an engine and the class
// library; if one is missing, the message says which and the list is emptied so that no older
// result stays on display.
void Vexplore_treeview_panel::search_all_unassigned()
{
    if (!m_search_db || !m_class_library) {
        vexplore_out(std::string("Error! Vexplore_treeview_panel::search_all_unassigned: ") +
                     (m_search_db ? "no shader library." : "no search database resident.") + "\n");
        m_result_list_model->clear();
        return;
    }
    std::vector<std::string> names;
    search_items_in_class_list(m_class_library->get_kvd_class_names(), names);
    search_items_in_class_list(m_class_library->get_ambrel_class_names(), names);
    set_last_search_results(names);
    // The names are missing from the toolbox by construction, so limiting them to toolbox shaders
    // here would leave none.
    search_names_exactly(names, false);
}

void Vexplore_treeview_panel::search_selected_shaders()
{
    if (!m_search_db) {
        vexplore_out("Error! Vexplore_treeview_panel::search_selected_shaders: no search database resident.\n");
        m_result_list_model->clear();
        return;
    }
    std::vector<std::string> names;
    const Vexplore_default_tree_model* model = dynamic_cast<const Vexplore_default_tree_model*>(m_tree_model);
    // Uses the selection saved when the tree lost the focus. The loop body runs just when a model
    // of the right class exists, since the saved list is empty otherwise; that is why the model is
    // not tested here.
    for (const Vexplore_model_index& index : get_saved_tree_selection())
        names.push_back(model->get_display_name(index));
    set_last_search_results(names);
    // A selection may contain folders; the flag has them removed when the names are shown without
    // the graph-library engine.
    search_names_exactly(names, true);
}

// Lists the classes the project uses. Korvid classes without a source file are not listed singly;
// one entry "[built-in shaders]" stands for the built-in ones. A missing project just empties the
// list, while a missing engine is also reported.
void Vexplore_treeview_panel::search_project_shaders()
{
    if (!m_project || !m_search_db) {
        if (!m_search_db)
            vexplore_out("Error! Vexplore_treeview_panel::search_project_shaders: no search database resident.\n");
        m_result_list_model->clear();
        return;
    }
    const std::vector<std::pair<std::string, std::string>> korvid = m_project->get_korvid_classes();
    const std::vector<std::string> ambrels = m_project->get_ambrel_class_names();
    // The loops below add to the engine's result, so the previous search has to be removed first.
    m_search_db->clear();
    std::vector<std::string> names;
    for (const auto& cls : korvid) {
        if (cls.second.empty())
            continue;
        // Each name goes to the engine, whose result is displayed, and to names, which become the
        // last results for the filter and for redisplay.
        m_search_db->add_to_result_vec(cls.first);
        names.push_back(cls.first);
    }
    for (const std::string& name : ambrels) {
        m_search_db->add_to_result_vec(name);
        names.push_back(name);
    }
    if (m_project->has_builtin_classes()) {
        m_search_db->add_to_result_vec("[built-in shaders]");
        names.push_back("[built-in shaders]");
    }
    if (!is_graphlib_engine()) {
        // The direct engine keeps no handed-in name.
        show_names_as_results(names);
        return;
    }
    set_last_search_results(names);
    show_search_result_in_list_view(true, nullptr);
}

// Lists files instead of shader names, so it passes its own rows to the display and needs no
// search engine.
void Vexplore_treeview_panel::search_broken_project_shaders()
{
    if (!m_project) {
        m_result_list_model->clear();
        return;
    }
    build_shader_manager();
    // The rows are file names already, so the path box is shown checked and locked. SetValue sends
    // no event, so this starts no redisplay; the box is enabled again when the search box gets the
    // focus.
    m_show_kvd_path_checkbox->SetValue(true);
    m_show_kvd_path_checkbox->Enable(false);
    std::vector<std::string> files;
    for (const std::string& file : m_project->get_broken_shader_files())
        if (!file.empty())
            files.push_back(file);
    // File names are not shader names and must not reach the filter. With the results emptied, a
    // filter on search results keeps no shader until the next search.
    set_last_search_results(std::vector<std::string>());
    show_search_result_in_list_view(true, &files);
}

// The toolbox counterpart of search_broken_project_shaders: the files come from the compiler's own
// list and no project is needed.
void Vexplore_treeview_panel::search_broken_toolbox_shaders()
{
    build_shader_manager();
    m_show_kvd_path_checkbox->SetValue(true);
    m_show_kvd_path_checkbox->Enable(false);
    std::vector<std::string> files;
    for (const COMPILER::Broken_file_with_xkvd_type& broken : COMPILER::broken_source_files())
        if (broken.type != 0)
            files.push_back(broken.file);
    set_last_search_results(std::vector<std::string>());
    show_search_result_in_list_view(true, &files);
}

} // namespace VEXPLORE
} // namespace QV
