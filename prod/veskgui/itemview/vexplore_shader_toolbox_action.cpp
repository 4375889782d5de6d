/*
 * Carries out what the user does in the shader toolbox: searches, folding and renaming, the two
 * context menus, drags and double-clicks, and opening a shader's source. The wx handlers turn an
 * event into model indexes and pass them to methods that work on the tree model, often by
 * path-info records. Things outside the toolbox, such as undo steps, the library and the project,
 * go through the host, which may be null. A context menu is built as text and imported, and its
 * entries call back by id. Searches and menus share the panel's search target.
 */
#include "prod/veskgui/itemview/vexplore_shader_toolbox_action.h"
#include "prod/veskgui/itemview/vexplore_shader_toolbox_text.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "prod/veskgui/itemview/vexplore_default_list_model.h"
#include "prod/veskgui/itemview/vexplore_dnd_data_object.h"
#include "prod/veskgui/itemview/vexplore_item_selection_model.h"
#include "prod/veskgui/itemview/vexplore_listview_confirmation_dialog.h"
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "prod/veskgui/itemview/vexplore_shader_db_direct_search.h"
#include "prod/veskgui/itemview/vexplore_shader_item.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_simple_list_view.h"
#include "prod/veskgui/itemview/vexplore_traverse_search.h"
#include "prod/veskgui/itemview/vexplore_traverse_strategy.h"
#include "prod/veskgui/itemview/vexplore_tree_view.h"
#include "prod/veskgui/itemview/vexplore_treeview_filter.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "prod/veskgui/itemview/vexplore_util.h"
#include "preview/shared/vwxhelper/core/vwxhelper_string.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menu.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_repository.h"

#include "preview/shared/vsettings/vsettings.h"
#include "shadergraph/model/compiler_graph_io.h"

#include <wx/app.h>
#include <wx/dnd.h>
#include <wx/utils.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <memory>

namespace QV {
namespace VEXPLORE {

namespace {

const char* const KEY_ZUEXT = "veskinternal::Vexplore_shader_toolbox_action::is_use_zuext_list_menu";
// Goes into the dictionary for the direct search, so it must be spelled exactly like the key from
// which that search reads its case sensitivity.
const char* const KEY_SEARCH_CASE = "veskinternal::Vexplore_tvpanel_search_db_if::is_search_case_sensitive";

using toolbox_text::ASK_TITLE;
using toolbox_text::DIRECTORY;
using toolbox_text::is_folder_info;
using toolbox_text::log_info;
using toolbox_text::prefix_of;

// Booleans are stored in the configuration as the texts 1 and 0.
const char* bool_text(bool on)
{
    return on ? "1" : "0";
}

// The drag result as its trace line.
const char* drag_result_text(wxDragResult result)
{
    switch (result) {
    case wxDragError:
        return "DEBUG: DnD result: Error!\n";
    case wxDragNone:
        return "DEBUG: DnD result: Nothing\n";
    case wxDragCopy:
        return "DEBUG: DnD result: Copied\n";
    case wxDragMove:
        return "DEBUG: DnD result: Moved\n";
    case wxDragCancel:
        return "DEBUG: DnD result: Cancelled\n";
    default:
        return "DEBUG: DnD result: Unknown\n";
    }
}

} // namespace

Vexplore_shader_toolbox_action::Vexplore_shader_toolbox_action()
    : Vexplore_shader_toolbox_action(nullptr)
{
}

// Both model pointers start null, so peek_model and peek_list_model go through the panel until a
// model is set. The configuration gets its entry here already, so the key is defined before any
// call of set_configuration.
Vexplore_shader_toolbox_action::Vexplore_shader_toolbox_action(wxWindow* parent, Vexplore_toolbox_action_host* host)
    : Vexplore_tvpanel_actionbase(parent), m_is_use_zuext_list_menu(false), m_editor_x(50),
      m_editor_y(40), m_editor_width(800), m_editor_height(700), m_dbclick_offset_x(0),
      m_dbclick_offset_y(0), m_host(host), m_tree_model(nullptr), m_list_model(nullptr)
{
    m_configuration.insert(KEY_ZUEXT, CONT::Dictionary_value(std::string(bool_text(m_is_use_zuext_list_menu))));
    set_default_editor_size();
}

Vexplore_shader_toolbox_action::~Vexplore_shader_toolbox_action() {}

// Repeats the start values of the constructor's member list, so a changed default has to be
// changed in both places.
void Vexplore_shader_toolbox_action::set_default_editor_size()
{
    m_editor_x = 50;
    m_editor_y = 40;
    m_editor_width = 800;
    m_editor_height = 700;
}

// A model set on the action itself wins over the panel's. The panel's model may be of another
// class, and the cast then gives null, so a caller has to be ready for null.
Vexplore_shader_tree_model* Vexplore_shader_toolbox_action::peek_model()
{
    if (m_tree_model)
        return m_tree_model;
    Vexplore_treeview_panel* panel = peek_panel();
    return panel ? dynamic_cast<Vexplore_shader_tree_model*>(panel->peek_tree_model_ref()) : nullptr;
}

Vexplore_default_list_model* Vexplore_shader_toolbox_action::peek_list_model()
{
    if (m_list_model)
        return m_list_model;
    Vexplore_treeview_panel* panel = peek_panel();
    return panel ? panel->peek_list_model_ref() : nullptr;
}

void Vexplore_shader_toolbox_action::set_configuration(const CONT::Dictionary& dictionary)
{
    if (!dictionary.is_defined(KEY_ZUEXT))
        return;
    m_is_use_zuext_list_menu = dictionary.get(KEY_ZUEXT);
    // The setting is held twice, as the member and as text in the dictionary; writing both keeps
    // them in step.
    m_configuration.insert(KEY_ZUEXT, CONT::Dictionary_value(std::string(bool_text(m_is_use_zuext_list_menu))));
}

void Vexplore_shader_toolbox_action::get_configuration(CONT::Dictionary* out)
{
    // Refreshes the text from the member before copying, so out gets the current value; with a
    // null out only this refresh happens.
    m_configuration.insert(KEY_ZUEXT, CONT::Dictionary_value(std::string(bool_text(m_is_use_zuext_list_menu))));
    if (out)
        out->insert_all(m_configuration);
}

// --- dialogs ---

void Vexplore_shader_toolbox_action::show_error(const std::string& caption, const std::string& message) const
{
    // With a host the message goes to it and no box is opened here; the message box is the
    // fallback for an action without one.
    if (m_host) {
        m_host->show_error(caption, message);
        return;
    }
    wxMessageBox(wxString::FromUTF8(message.c_str()), wxString::FromUTF8(caption.c_str()),
                 wxOK | wxICON_ERROR, peek_parent_window());
}

bool Vexplore_shader_toolbox_action::show_ask_user(const std::string& caption, const std::string& message,
                                                   bool yes_is_default) const
{
    if (m_host)
        return m_host->ask_user(caption, message, yes_is_default);
    // yes_is_default picks the button that Enter presses; any way of closing the dialog other than
    // Yes counts as a no.
    wxMessageDialog dialog(peek_parent_window(), wxString::FromUTF8(message.c_str()),
                           wxString::FromUTF8(caption.c_str()),
                           wxYES_NO | (yes_is_default ? wxYES_DEFAULT : wxNO_DEFAULT));
    return dialog.ShowModal() == wxID_YES;
}

bool Vexplore_shader_toolbox_action::show_ask_user_custom(const std::string& caption, const std::string& upper,
                                                          const std::string& lower,
                                                          std::vector<std::string>& items,
                                                          bool show_remember_box) const
{
    if (m_host)
        return m_host->ask_user_custom(caption, upper, lower, items, show_remember_box);
    // The application's top window is the parent, not peek_parent_window; without a wxApp the
    // parent is null. A decision to be remembered is stored by the dialog itself, and only the yes
    // or no comes back.
    Vexplore_listview_confirmation_dialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, items, caption, upper,
                                                 lower, show_remember_box, VEXPLORE_CONFIRMATION_DIALOG_ID,
                                                 wxDefaultPosition, wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU);
    return dialog.ShowModal() == wxID_YES;
}

// --- simple tests ---

bool Vexplore_shader_toolbox_action::is_item_a_shader_file_path(std::string text)
{
    // File rows of the result list look like ">> path"; the marker is accepted anywhere in the
    // text, not just at the start.
    return text.find(">>") != std::string::npos;
}

bool Vexplore_shader_toolbox_action::is_built_in_group_item(std::string text)
{
    return text == "[built-in shaders]";
}

void Vexplore_shader_toolbox_action::set_item_attribute(Vexplore_shader_item* item, const std::string& flag, bool on)
{
    if (item)
        item->attribute.set_attribute(flag, on);
}

// Runs a direct search with the name as the only keyword and then looks for an exact hit, because
// the search also returns names that merely contain it: looking for Glass may bring GlassThin as
// well. Without a model the answer is false.
bool Vexplore_shader_toolbox_action::is_shader_existent_in_toolbox_lib(const std::string& name)
{
    Vexplore_shader_tree_model* model = peek_model();
    if (!model)
        return false;
    Vexplore_shader_db_direct_search search;
    CONT::Dictionary config;
    config.insert(KEY_SEARCH_CASE, CONT::Dictionary_value(std::string("1")));
    search.set_configuration(config);
    search.clear();
    search.set_tree_model_ref(model);
    search.reset_db();
    // Goes in as the keyword and comes back as the names found, which is why the loop below
    // compares with the parameter.
    std::vector<std::string> results(1, name);
    if (search.search(results, -1, false, false) < 0)
        return false;
    for (const std::string& result : results)
        if (result == name)
            return true;
    return false;
}

// --- the search field ---

void Vexplore_shader_toolbox_action::run_current_search(bool set_check_box, bool store_history)
{
    // Maps the entry chosen in the search field to a search of the panel: 0 to 5 are fixed
    // searches, any other value searches for the typed text. set_check_box lets the search adjust
    // the path checkbox too, and store_history keeps the typed text. Typing passes true and false,
    // an explicit refresh false and true.
    Vexplore_treeview_panel* panel = peek_panel();
    if (!panel)
        return;
    const unsigned entry = panel->get_current_search_item();
    wxCheckBox* box = panel->get_show_kvd_path_checkbox();
    const bool project = entry == 2 || entry == 3;
    // Set before the search runs; the list's context menu later reads the same target to choose
    // between toolbox and project commands.
    panel->set_search_target(project ? SEARCH_TARGET_PROJECT : SEARCH_TARGET_TOOLBOX);
    switch (entry) {
    case 0:
        panel->search_selected_shaders();
        break;
    case 1:
        panel->search_broken_toolbox_shaders();
        break;
    case 2:
        panel->search_broken_project_shaders();
        break;
    case 3:
        panel->search_project_shaders();
        break;
    case 4:
        panel->search_all_unassigned();
        break;
    case 5:
        panel->search_all();
        break;
    default:
        panel->search_search_text(std::string(panel->get_search_text().utf8_str()));
        if (store_history)
            panel->store_search_text_in_history_list(panel->get_search_text());
        break;
    }
    if (set_check_box && box) {
        // The two searches for broken shaders tick the box and lock it. Moving on to another entry
        // unlocks it but leaves it ticked.
        if (entry == 1 || entry == 2) {
            box->SetValue(true);
            box->Enable(false);
        } else if (!box->IsEnabled()) {
            box->Enable(true);
        }
    }
}

// Applies the results-only filter to the tree again after a search has replaced the results; with
// that filter off the tree is left alone.
void Vexplore_shader_toolbox_action::refilter_if_only_results()
{
    Vexplore_treeview_panel* panel = peek_panel();
    if (!panel || !panel->is_filter_active(FILTER_SHOW_ONLY_SEARCH_RESULTS))
        return;
    Vexplore_treeview_filter filter;
    filter.add_filter(FILTER_SHOW_ONLY_SEARCH_RESULTS);
    filter.set_panel_pointer(panel);
    filter.filter_treeview();
}

void Vexplore_shader_toolbox_action::on_searchctrl_textupdated_action(wxCommandEvent&)
{
    vexplore_out("on_searchctrl_textupdated_action\n");
    // Runs as the text changes, so the history is not written here; it would collect each
    // half-typed word.
    run_current_search(true, false);
    refilter_if_only_results();
}

void Vexplore_shader_toolbox_action::refresh_search_results()
{
    // An explicit search: a typed text enters the history, and the checkbox keeps its state.
    run_current_search(false, true);
    refilter_if_only_results();
}

void Vexplore_shader_toolbox_action::on_left_up_search_button_action(wxMouseEvent&)
{
    vexplore_out("on_left_up_search_button_action");
    refresh_search_results();
}

void Vexplore_shader_toolbox_action::on_searchctrl_textenter_action(wxCommandEvent&)
{
    vexplore_out("on_searchctrl_textenter_action\n");
}

void Vexplore_shader_toolbox_action::on_searchctrl_enterwindow_action(wxMouseEvent&)
{
    vexplore_out("on_searchctrl_enterwindow_action\n");
}

void Vexplore_shader_toolbox_action::on_searchctrl_leavewindow_action(wxMouseEvent&)
{
    vexplore_out("on_searchctrl_leavewindow_action\n");
}

void Vexplore_shader_toolbox_action::on_searchctrl_singlebuttonclicked_action(wxEvent&)
{
    vexplore_out("on_searchctrl_singlebuttonclicked_action\n");
}

void Vexplore_shader_toolbox_action::on_searchctrl_multiplebuttonclicked_action(wxEvent&)
{
    vexplore_out("on_searchctrl_multiplebuttonclicked_action\n");
}

void Vexplore_shader_toolbox_action::on_searchresult_listboxselected_action(wxCommandEvent&)
{
    vexplore_out("on_searchresult_listboxselected_action\n");
}

void Vexplore_shader_toolbox_action::on_searchresult_listctrlcontextmenu_action(wxContextMenuEvent&) {}

// --- tree events ---

void Vexplore_shader_toolbox_action::on_treectrl_selchanged_action(wxTreeEvent& event)
{
    vexplore_out("on_treectrl_selchanged_action\n");
    // Skip lets the event go on to further handlers, so the control's own handling still takes
    // place.
    event.Skip();
}

void Vexplore_shader_toolbox_action::on_treectrl_selchanging_action(wxTreeEvent& event)
{
    vexplore_out("on_treectrl_selchanging_action\n");
    event.Skip();
}

void Vexplore_shader_toolbox_action::on_treectrl_itemmiddleclick_action(wxTreeEvent&)
{
    vexplore_out("on_treectrl_itemmiddleclick_action\n");
}

void Vexplore_shader_toolbox_action::on_treectrl_onchar_action(wxKeyEvent&)
{
    vexplore_out("on_treectrl_onchar_action\n");
}

void Vexplore_shader_toolbox_action::on_treectrl_itemexpanded_action(wxTreeEvent& event)
{
    set_collapsed_tree_item_model(event, false);
}

void Vexplore_shader_toolbox_action::on_treectrl_itemcollapsed_action(wxTreeEvent& event)
{
    set_collapsed_tree_item_model(event, true);
}

// Carries an expand or collapse of the control into the model. The item's icon is chosen in
// set_collapsed_model_index, so the view's icon can only be refreshed after that call.
void Vexplore_shader_toolbox_action::set_collapsed_tree_item_model(wxTreeEvent& event, bool collapsed)
{
    Vexplore_treeview_panel* panel = peek_panel();
    if (!panel || !event.GetItem().IsOk())
        return;
    const Vexplore_model_index index = panel->get_treeview_item_model_index(event.GetItem());
    Vexplore_shader_tree_model* model = peek_model();
    Vexplore_shader_item* item = model ? model->peek_shader_item(index) : nullptr;
    if (!item)
        return;
    set_collapsed_model_index(index, collapsed);
    if (Vexplore_tree_view* view = panel->peek_tree_view_ref())
        view->set_icon_treeitem(index, event.GetItem());
}

void Vexplore_shader_toolbox_action::set_collapsed_model_index(const Vexplore_model_index& index, bool collapsed)
{
    Vexplore_shader_tree_model* model = peek_model();
    Vexplore_shader_item* item = model ? model->peek_shader_item(index) : nullptr;
    if (!item)
        return;
    // Only the value 1 counts as set, as get_attribute gives -1 for an unknown name. A folder with
    // either flag gets the system icons: a readonly folder being closed takes
    // vexplore_icon_system_folder_closed.xpm.
    const bool marked = item->attribute.get_attribute("system") == 1 || item->attribute.get_attribute("readonly") == 1;
    if (collapsed)
        item->set_icon_id(marked ? "vexplore_icon_system_folder_closed.xpm" : "vexplore_icon_folder_closed.xpm");
    else
        item->set_icon_id(marked ? "vexplore_icon_system_folder.xpm" : "vexplore_icon_folder.xpm");
    item->set_collapsed_state(collapsed);
}

// Answers whether the label of this item may be edited. On yes the panel's shortcuts are taken
// off, to be put back by on_treectrl_endlabeledit_action, so a caller that gets true must see the
// edit end.
bool Vexplore_shader_toolbox_action::can_begin_label_edit(const Vexplore_model_index& index)
{
    Vexplore_shader_tree_model* model = peek_model();
    if (model && model->can_rename(index)) {
        if (Vexplore_treeview_panel* panel = peek_panel())
            panel->remove_wx_shortcut();
        return true;
    }
    vexplore_out("rename: permission denied.\n");
    return false;
}

// True means the control may keep the new label. That is also the answer without a model or a path
// record for the index, where nothing is renamed; false comes only from a rename that the model
// refuses, with its reason logged.
bool Vexplore_shader_toolbox_action::end_label_edit(const Vexplore_model_index& index, const std::string& label)
{
    Vexplore_shader_tree_model* model = peek_model();
    Vexplore_shader_view_pathinfo pinfo;
    if (!model || !get_tree_pathinfo(index, pinfo))
        return true;
    std::string error;
    if (model->com_rename(pinfo, label, error))
        return true;
    vexplore_out(prefix_of("on_treectrl_endlabeledit_action") + error);
    return false;
}

void Vexplore_shader_toolbox_action::on_treectrl_beginlabeledit_action(wxTreeEvent& event)
{
    Vexplore_treeview_panel* panel = peek_panel();
    if (!event.GetItem().IsOk() || !panel) {
        vexplore_out(prefix_of("on_treectrl_beginlabeledit_action") + "Internal Error! selected item is not ok\n");
        return;
    }
    if (!can_begin_label_edit(panel->get_treeview_item_model_index(event.GetItem())))
        event.Veto();
}

void Vexplore_shader_toolbox_action::on_treectrl_endlabeledit_action(wxTreeEvent& event)
{
    Vexplore_treeview_panel* panel = peek_panel();
    // Comes before the checks below, so the shortcuts return even when the item is not usable or
    // the edit was cancelled.
    if (panel)
        panel->restore_wx_shortcut();
    if (!event.GetItem().IsOk() || !panel) {
        vexplore_out(prefix_of("on_treectrl_endlabeledit_action") + "Internal Error! selected item is not ok\n");
        return;
    }
    // A cancelled edit is passed on as an empty label, whatever the event's own text holds.
    const std::string label = event.IsEditCancelled() ? std::string() : std::string(event.GetLabel().utf8_str());
    // The veto makes the control show the old label again, in line with the model that refused the
    // new name.
    if (!end_label_edit(panel->get_treeview_item_model_index(event.GetItem()), label))
        event.Veto();
}

// Adds a node_class entry called name to the folder at folder_path. The result is false without a
// model, for a path that is not found, or when the model refuses the entry; the reason is not
// passed on.
bool Vexplore_shader_toolbox_action::add_node(const std::string& name, const std::vector<std::string>& folder_path)
{
    Vexplore_shader_tree_model* model = peek_model();
    if (!model)
        return false;
    std::string error;
    const Vexplore_model_index folder = model->find_path_model_index(folder_path, error);
    if (!folder.is_valid())
        return false;
    std::vector<std::string> path;
    if (!get_tree_full_path_name_with_check(folder, "Error! Vexplore_shader_toolbox_action::add_node", path))
        return false;
    path.push_back(name);
    Vexplore_shader_view_pathinfo pinfo(path, "vtool_icon_default_shader.xpm", "node_class",
                                        Vexplore_shader_item_attribute(), Vexplore_color(0, 0, 0, 255), true);
    if (!model->com_touch(pinfo, error))
        return false;
    model->notify_view_update_row_element(folder);
    return true;
}

// --- the tree's context menu ---

std::string Vexplore_shader_toolbox_action::korvid_source_of(const std::string& name)
{
    // Gives the path of the source file that the library finds for the class, or an empty string
    // for a class without one or a panel without a library. Callers take empty to mean there is
    // nothing to edit.
    Vexplore_treeview_panel* panel = peek_panel();
    const Vexplore_shader_library_if* library = panel ? panel->peek_shader_library() : nullptr;
    std::string path;
    if (!library || !library->find_korvid_source(name, path))
        return std::string();
    // Brings the path into one form: backslashes become slashes, then each doubled slash loses one
    // until none is left, so a\b///c ends as a/b/c.
    for (char& c : path)
        if (c == '\\')
            c = '/';
    for (std::size_t at = path.find("//"); at != std::string::npos; at = path.find("//"))
        path.erase(at, 1);
    return path;
}

std::string Vexplore_shader_toolbox_action::build_tree_itemmenu_text(const Vexplore_model_index& index)
{
    // Writes the menu for the clicked item in the resource language and notes the ids used in
    // m_tree_itemmenu_ids, which import_itemmenu needs to attach the callbacks. An empty text
    // means there is no model or item and thus no menu.
    m_tree_itemmenu_ids.clear();
    Vexplore_shader_tree_model* model = peek_model();
    const Vexplore_standard_item* item = index.peek_internal_pointer();
    if (!model || !item)
        return std::string();
    const bool folder = item->get_nodetype_id() == DIRECTORY;
    const bool root = index.equals(model->get_root());
    const std::vector<Vexplore_model_index> selection = tree_selection();
    const bool single = selection.size() == 1;
    // open tells whether the place may be changed: for a folder the folder itself is asked, for a
    // shader its parent. An item without a parent counts as open.
    bool open = true;
    std::string source;
    if (folder) {
        open = model->can_cp_to(index);
    } else {
        if (!selection.empty()) {
            const Vexplore_standard_item* last = model->peek_data(selection.back());
            if (last)
                source = korvid_source_of(last->get_display_name());
        }
        const Vexplore_model_index parent = model->get_parent(index);
        open = parent.is_valid() ? model->can_cp_to(parent) : true;
    }
    // Paste is offered only if the whole copy buffer reads as path-info records; one refused line
    // is enough to hide it.
    bool records = false;
    const std::string buffer = get_copy_buffer();
    if (!buffer.empty()) {
        std::vector<Vexplore_shader_view_pathinfo> pinfos;
        records = deserialize_pathinfo_vector(buffer, pinfos);
    }

    std::string text = "# zever 1\n"
                       "# vexplore_shader_toolbox_action::itemenu_action\n"
                       "# right-click-menu-popup layout\n"
                       "new GVMenu vexplore-shaderpanel-right-click-menu-popup;\n"
                       "modify     vexplore-shaderpanel-right-click-menu-popup {\n";
    auto add = [&](const std::string& id, const std::string& label) {
        std::string escaped;
        for (char c : label) {
            // A label is a quoted string of the resource language; a quote or backslash of
            // a file name must not end it.
            if (c == '"' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        // Pads short ids with blanks to 20 characters to line up the equals signs: Delete has 6
        // and gets 14. An id of 20 or more gets one blank.
        text += "   add GVMenuItem " + id + std::string(id.size() < 20 ? 20 - id.size() : 1, ' ') + "= \"" +
                escaped + "\";\n";
        m_tree_itemmenu_ids.push_back(id);
    };
    if (!folder && !source.empty())
        add("EditShader", "Edit '" + source + "'");
    // Commands that put something into the folder need it open. The root can take new entries but
    // cannot be renamed, deleted, cut or copied.
    if (folder && open) {
        add("NewFolder", "New folder");
        add("AddShader", "Add shader...");
        if (!root)
            add("RenameFolder", "Rename folder");
    }
    if (open && !root) {
        add("Delete", "Delete");
        add("Cut", "Cut");
    }
    if (!root)
        add("Copy", "Copy");
    if (open && records)
        add("Paste", "Paste");
    if (folder || single)
        text += "   add GVMenuSeparator shader_toolbox-sep1 = \"---\";\n";
    // Lock and unlock do not depend on open; otherwise a folder that refuses changes could not be
    // unlocked from its own menu.
    if (folder) {
        add("LockShaders", "Lock Folder(s)");
        add("UnlockShaders", "Unlock Folder(s)");
    }
    if (!folder && single)
        add("ChooseImage", "Choose Image...");
    text += "};\n";
    return text;
}

void Vexplore_shader_toolbox_action::on_treectrl_itemmenu_action(wxTreeEvent& event)
{
    Vexplore_treeview_panel* panel = peek_panel();
    if (!event.GetItem().IsOk() || !panel) {
        vexplore_out("Internal Error! selected item is not ok\n");
        return;
    }
    const Vexplore_model_index index = panel->get_treeview_item_model_index(event.GetItem());
    const std::string text = build_tree_itemmenu_text(index);
    if (text.empty())
        return;
    // The repository is a local and stays in scope until popup_menu has returned; the menu pointer
    // comes from it and must not be kept beyond this handler.
    VWXHELPER::Vwxhelper_repository repository;
    VWXHELPER::Vwxhelper_menu* menu =
        import_itemmenu(repository, text, "vexplore-shaderpanel-right-click-menu-popup", m_tree_itemmenu_ids,
                        m_tree_itemmenu_functors, &Vexplore_shader_toolbox_action::tree_itemmenu_callback, index);
    if (!menu)
        return;
    // The event's point is relative to the tree, while the repository's main window is the parent
    // window, so the tree's vertical offset is added. With the tree 40 pixels down, y 15 becomes
    // 55.
    wxPoint point = event.GetPoint();
    point.y += panel->get_treeview_location().y;
    menu->popup_menu(point);
}

// Turns the menu text into a menu whose entries call back with their id and the clicked index. The
// result is null if the text cannot be imported or holds no menu of that name; the functors of the
// previous menu are then left as they were.
VWXHELPER::Vwxhelper_menu* Vexplore_shader_toolbox_action::import_itemmenu(
    VWXHELPER::Vwxhelper_repository& repository, const std::string& text, const char* menu_name,
    const std::vector<std::string>& ids, std::vector<std::unique_ptr<VWXHELPER::Vwxhelper_functor>>& functors,
    Itemmenu_callback callback, const Vexplore_model_index& index)
{
    repository.set_main_window(peek_parent_window());
    if (!repository.import(text))
        return nullptr;
    VWXHELPER::Vwxhelper_menu* menu = repository.peek_vwxhelpermenu(menu_name);
    if (!menu)
        return nullptr;
    // The vector owns the functors and the entries hold only plain pointers to them. Both handlers
    // pass a member vector, so the functors outlive the popup and are replaced when the next menu
    // of the same kind is imported.
    functors.clear();
    for (const std::string& id : ids) {
        VWXHELPER::Vwxhelper_menu* entry = menu->peek_menu(id);
        if (!entry)
            continue;
        functors.emplace_back(
            new VWXHELPER::Vwxhelper_class_member_functor_arg2<Vexplore_shader_toolbox_action*, Itemmenu_callback,
                                                               std::string, Vexplore_model_index>(this, callback, id,
                                                                                                  index));
        entry->set_functor_ref(functors.back().get());
    }
    return menu;
}

// Sends an id from build_tree_itemmenu_text to its method. A new entry needs its id in both
// places; one known only to the menu ends in the error message.
void Vexplore_shader_toolbox_action::tree_itemmenu_callback(const std::string& id, const Vexplore_model_index& index)
{
    vexplore_out("DEBUG: Vexplore_shader_toolbox_action::tree_itemmenu_callback: " + id + "\n");
    if (id == "NewFolder")
        tree_itemmenu_cb_newfolder(index);
    else if (id == "AddShader")
        tree_itemmenu_cb_addshader(index);
    else if (id == "RenameFolder")
        tree_itemmenu_cb_renameshader(index);
    else if (id == "EditShader")
        tree_itemmenu_cb_editshader(index);
    else if (id == "Delete")
        tree_itemmenu_cb_deleteshader(index);
    else if (id == "Copy")
        tree_itemmenu_cb_copyshader(index);
    else if (id == "Cut")
        tree_itemmenu_cb_cutshader(index);
    else if (id == "Paste")
        tree_itemmenu_cb_pasteshader(index);
    else if (id == "PasteShaderBefore")
        tree_itemmenu_cb_pasteshaderbefore(index);
    else if (id == "PasteShaderAfter")
        tree_itemmenu_cb_pasteshaderafter(index);
    else if (id == "LockShaders")
        tree_itemmenu_cb_lockshaders(index);
    else if (id == "UnlockShaders")
        tree_itemmenu_cb_unlockshaders(index);
    else if (id == "ChooseImage")
        tree_itemmenu_cb_chooseimage(index);
    else
        show_error("Internal Error", "no such menu id [" + id + "]");
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_newfolder(const Vexplore_model_index& index)
{
    Vexplore_shader_tree_model* model = peek_model();
    // Asked before the path is worked out. A refusal here gives only a trace line, while a refusal
    // by com_mkdir itself is shown to the user.
    if (!model || !model->can_mkdir(index)) {
        vexplore_out("mkdir: permission denied.\n");
        return;
    }
    std::vector<std::string> path;
    if (!get_tree_full_path_name_with_check(index, "Error! Vexplore_shader_toolbox_action::tree_itemmenu_cb_newfolder: ",
                                            path))
        return;
    path.push_back("New_folder");
    Vexplore_shader_view_pathinfo pinfo(path, "vexplore_icon_folder.xpm", DIRECTORY, Vexplore_shader_item_attribute(),
                                        Vexplore_color(0, 0, 0, 255), false);
    std::string error;
    if (!model->com_mkdir(pinfo, error))
        show_error("Error!", error);
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_addshader(const Vexplore_model_index& index)
{
    Vexplore_shader_tree_model* model = peek_model();
    std::vector<std::string> added, known;
    // The host returns a count of what was chosen, which is held against the names in added: 3
    // chosen and 2 added gives the warning. Without a host the count is 0 and both lists stay
    // empty.
    const int chosen = m_host ? m_host->add_shaders_with_file_chooser(added, known) : 0;
    if (static_cast<int>(added.size()) < chosen && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_VGRF, LOG::ILogger::IO, 6, "%s",
                              "Some of the shader(s) could not be added to the library.");
    std::vector<std::string> path;
    if (model && get_tree_full_path_name_with_check(
                     index, "Error! Vexplore_shader_toolbox_action::tree_itemmenu_cb_addshader: ", path)) {
        // Names the host reports as known go into the folder too, just like the added ones.
        std::vector<std::string> names = added;
        names.insert(names.end(), known.begin(), known.end());
        for (const std::string& name : names) {
            std::vector<std::string> shader_path = path;
            shader_path.push_back(name);
            std::string error;
            // A name already in this folder is skipped with a warning and the loop goes on, so one
            // duplicate does not stop the rest.
            if (model->find_path_model_index(shader_path, error).is_valid()) {
                if (LOG::mod_log)
                    LOG::mod_log->warning(SYSTEM::M_VGRF, LOG::ILogger::IO, 6,
                                          "Shader with the given name already exists in the treeview folder: %s",
                                          name.c_str());
                continue;
            }
            Vexplore_shader_view_pathinfo pinfo(shader_path, "vtool_icon_default_shader.xpm", "node_class",
                                                Vexplore_shader_item_attribute(), Vexplore_color(0, 0, 0, 255), false);
            if (!model->com_touch(pinfo, error))
                show_error("Error!", error);
        }
    }
    if (Vexplore_treeview_panel* panel = peek_panel())
        panel->clear_search();
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_renameshader(const Vexplore_model_index& index)
{
    // Only asks for the label edit to start; the rename itself happens in end_label_edit when the
    // user has finished typing.
    if (Vexplore_shader_tree_model* model = peek_model())
        model->emit_label_edit_event(index);
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_editshader(const Vexplore_model_index& index)
{
    if (!m_host || !m_host->has_library_manager())
        return;
    const Vexplore_standard_item* item = index.peek_internal_pointer();
    if (!item)
        return;
    const std::string name = item->get_display_name();
    std::string path;
    // A known library class is opened through its source path. Otherwise the text may be a file
    // row, whose path follows the three characters ">> ", so ">> lib/glass.kvd" opens
    // lib/glass.kvd. Anything else has no path and gets the warning.
    if (m_host->find_library_class(name)) {
        path = korvid_source_of(name);
    } else if (is_item_a_shader_file_path(name)) {
        path = name.size() > 3 ? name.substr(3) : std::string();
    }
    if (path.empty()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VGRF, LOG::ILogger::IO, 3, "%s", "could not find shader source");
        return;
    }
    open_editor(path);
}

// Walks the subtree of each selected item with the lock strategy; the index that was clicked plays
// no part.
void Vexplore_shader_toolbox_action::lock_selection(bool lock)
{
    Vexplore_shader_tree_model* model = peek_model();
    if (!model)
        return;
    std::vector<Vexplore_model_index> selection = tree_selection();
    Vexplore_item_selection_model selection_model = model->get_item_selection_model();
    // The selection read from the control is put through this correction first, because the loop
    // below acts on each index in it.
    update_selection_for_windows_returns_wrong_selection(selection, Vexplore_model_index(), selection_model);
    for (const Vexplore_model_index& index : selection) {
        Vexplore_lock_recursive strategy;
        strategy.set_model_ref(model);
        strategy.lock = lock;
        Vexplore_default_tree_model::traverse_strategy_depth_first(&strategy, model->peek_tree_item(index), 0);
    }
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_lockshaders(const Vexplore_model_index&)
{
    lock_selection(true);
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_unlockshaders(const Vexplore_model_index&)
{
    lock_selection(false);
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_chooseimage(const Vexplore_model_index& index)
{
    Vexplore_shader_tree_model* model = peek_model();
    const Vexplore_standard_item* clicked = index.peek_internal_pointer();
    std::string file;
    // The model, the item and the host are checked before the file chooser opens, so the user is
    // not asked for a file that could not be used.
    if (!model || !clicked || !m_host || !m_host->choose_icon_file(file))
        return;
    const std::string name = clicked->get_display_name();
    // The image goes to the entries of the same name in the whole tree and not just to the clicked
    // one. The walk also finds names that merely contain the text or differ in case; the test
    // below keeps the exact ones and drops folders.
    Vexplore_traverse_search walk(std::vector<std::string>(1, name), -1, model, false);
    Vexplore_default_tree_model::traverse_strategy_depth_first(&walk, model->peek_tree_item(model->get_root()), 0);
    for (const Vexplore_model_index& found : walk.peek_result()) {
        Vexplore_standard_item* item = model->peek_data(found);
        if (!item || item->get_nodetype_id() == DIRECTORY || item->get_display_name() != name)
            continue;
        item->set_icon_id(file);
        model->notify_view_update_row_element(found);
    }
    if (m_host->has_library_manager())
        m_host->set_class_image(name, file);
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_newshader(const Vexplore_model_index& index)
{
    Vexplore_shader_tree_model* model = peek_model();
    std::vector<std::string> path;
    if (!model || !get_tree_full_path_name_with_check(
                      index, "Error! Vexplore_shader_toolbox_action::tree_itemmenu_cb_newshader: ", path))
        return;
    path.push_back("New_Shader");
    Vexplore_shader_view_pathinfo pinfo(path, "vtool_icon_default_shader.xpm", "node_class",
                                        Vexplore_shader_item_attribute(), Vexplore_color(0, 0, 0, 255), true);
    std::string error;
    if (model->com_touch(pinfo, error))
        show_error("Warning!", "Not implemented when a new shader called.");
    else
        show_error("Error!", error);
}

namespace {

// A relative name, so the file lies in the process's current directory; the dump and the paste
// must run from the same one to meet.
const char* const DUMP_FILE = "treeview_toolbox_dump.tbx";

} // namespace

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_debugdumptreeview(const Vexplore_model_index&)
{
    Vexplore_shader_tree_model* model = peek_model();
    if (!model)
        return;
    // The dump-header form, which the paste below reads back; the panel's own state text is
    // the tree-view file form, which it does not.
    std::vector<Vexplore_shader_view_pathinfo> all, entries;
    std::string error;
    model->get_directory_pathinfo(Vexplore_shader_view_pathinfo(), all, error, false);
    // Records of depth 0 and 1 are left out of the dump; only the deeper ones are written.
    for (const Vexplore_shader_view_pathinfo& pinfo : all)
        if (pinfo.get_depth() >= 2)
            entries.push_back(pinfo);
    std::string text = "# treeview dump header\n";
    // serialize_pathinfo_vector appends, so the header line stays in front. Both marker lines
    // begin with # and are skipped by deserialize_pathinfo_vector.
    serialize_pathinfo_vector(entries, text);
    text += "# END treeview dump header\n";
    error.clear();
    if (VWXHELPER::vwxhelper_save_string_to_file(DUMP_FILE, text, error))
        vexplore_out(std::string("DEBUG: Save treeview toolbox file [") + DUMP_FILE + "]\n");
    else
        vexplore_out(std::string("Error! fail to save [") + DUMP_FILE + "]. " + error + "\n");
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_debugpastetreeview(const Vexplore_model_index&)
{
    Vexplore_treeview_panel* panel = peek_panel();
    if (!panel)
        return;
    std::ifstream in(DUMP_FILE, std::ios::binary);
    if (!in) {
        vexplore_out(std::string("Error! fail to load [") + DUMP_FILE + "]. can not open the file.\n");
        return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string loaded = std::string("DEBUG: Load treeview toolbox file [") + DUMP_FILE + "]\n";
    vexplore_out(loaded);
    std::string error;
    if (panel->set_shader_treeview_serialized_state(text.str(), false, error))
        vexplore_out(loaded);
    else
        vexplore_out(std::string("Error! fail to load [") + DUMP_FILE + "]. " + error + "\n");
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_debugshowselections(const Vexplore_model_index&)
{
    Vexplore_shader_tree_model* model = peek_model();
    if (!model)
        return;
    std::string text;
    const std::vector<Vexplore_model_index> selection = tree_selection();
    for (std::size_t i = 0; i < selection.size(); ++i) {
        const Vexplore_standard_item* item = model->peek_data(selection[i]);
        text += "[" + std::to_string(i) + "]: " + (item ? item->get_display_name() : std::string()) + "\n";
    }
    vexplore_out(text);
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_debugcomls(const Vexplore_model_index& index)
{
    Vexplore_shader_tree_model* model = peek_model();
    if (!model)
        return;
    std::vector<Vexplore_model_index> listed;
    std::string error;
    if (!model->com_ls_model_index(index, listed, error))
        vexplore_out(prefix_of("tree_itemmenu_cb_debugcomls") + error + "\n");
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_debugfontsize(int size, bool relative)
{
    Vexplore_treeview_panel* panel = peek_panel();
    if (!panel)
        return;
    // The panel's own keys, so that the panel takes the sizes.
    const char* const tree_key = "veskinternal::Vexplore_treeview_panel::tree_view::fontsize";
    const char* const list_key = "veskinternal::Vexplore_treeview_panel::list_view::fontsize";
    CONT::Dictionary config;
    panel->get_configuration(&config);
    // A relative size is added to the present size of the tree, and the list gets the same result:
    // 10 and a step of 2 make 12 for both, whatever the list had.
    if (relative && config.is_defined(tree_key))
        size += config.get<int>(tree_key, 0);
    config.insert(tree_key, CONT::Dictionary_value(std::to_string(size)));
    config.insert(list_key, CONT::Dictionary_value(std::to_string(size)));
    panel->set_configuration(config);
}

// --- the result list's context menu ---

std::string Vexplore_shader_toolbox_action::row_path_of(const std::string& text)
{
    // Finds the path behind a row of the result list. A file row carries it after the three
    // characters ">> "; any other row is taken as a class name and its source is looked up, which
    // may give an empty string.
    if (is_item_a_shader_file_path(text))
        return text.size() > 3 ? text.substr(3) : std::string();
    return korvid_source_of(text);
}

std::string Vexplore_shader_toolbox_action::build_list_itemmenu_text(const Vexplore_model_index&)
{
    // Collects over all selected rows what the menu may offer, then writes the menu. The clicked
    // index is not used; the list's selection decides. As with the tree, m_list_itemmenu_ids must
    // hold each id that is to get a callback.
    m_list_itemmenu_ids.clear();
    Vexplore_default_list_model* list = peek_list_model();
    Vexplore_treeview_panel* panel = peek_panel();
    const bool project = panel && panel->get_search_target() == SEARCH_TARGET_PROJECT;
    // same_path starts true and falls once two neighbouring rows differ in path; the other flags
    // start false and rise as soon as one row fits.
    bool same_path = true, toolbox_shader = false, file_row = false;
    bool project_class = false, project_file = false, builtin_group = false;
    std::string previous, last_path;
    const std::vector<Vexplore_model_index> selection = list_selection();
    for (std::size_t i = 0; list && i < selection.size(); ++i) {
        const Vexplore_standard_item* item = list->peek_data(selection[i]);
        if (!item)
            continue;
        const std::string text = item->get_display_name();
        const std::string path = row_path_of(text);
        if (i > 0 && path != previous)
            same_path = false;
        previous = path;
        last_path = path;
        // Rows of a toolbox search give the toolbox commands, rows of a project search the project
        // commands. A mixed selection raises several flags, and the menu then offers several
        // removals.
        if (!project) {
            toolbox_shader = toolbox_shader || (!is_item_a_shader_file_path(text) && is_shader_existent_in_toolbox_lib(text));
            file_row = file_row || is_item_a_shader_file_path(text);
        } else {
            project_class = project_class || is_shader_existent_in_project_lib(text);
            // The group rows ">> Ambrels" and ">> built-in" look like file rows but name no file,
            // so they do not bring up the file command.
            project_file = project_file ||
                           (is_item_a_shader_file_path(text) && text != ">> Ambrels" && text != ">> built-in");
            builtin_group = builtin_group || is_built_in_group_item(text);
        }
    }
    // One file is opened at a time, so all rows must lead to the same path. The two words are what
    // row_path_of leaves of the group rows.
    const bool edit = !selection.empty() && same_path && !last_path.empty() && last_path != "Ambrels" &&
                      last_path != "built-in";
    std::string shown = last_path;
    // Same tidying as in korvid_source_of, needed for file rows, whose path is taken from the row
    // text as it stands.
    for (char& c : shown)
        if (c == '\\')
            c = '/';
    for (std::size_t at = shown.find("//"); at != std::string::npos; at = shown.find("//"))
        shown.erase(at, 1);

    std::string text = "# zever 1\n"
                       "# vexplore_shader_toolbox_action::list_itemenu_action\n"
                       "# right-click-menu-popup layout\n"
                       "new GVMenu vexplore-shaderpanel-list-right-click-menu-popup;\n"
                       "modify     vexplore-shaderpanel-list-right-click-menu-popup {\n";
    auto add = [&](const std::string& id, const std::string& label) {
        std::string escaped;
        for (char c : label) {
            if (c == '"' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        text += "   add GVMenuItem " + id + "= \"" + escaped + "\";\n";
    };
    if (edit)
        add("EditFile", "Edit '" + shown + "'");
    if (project_class)
        add("RemoveNodeFromProject", "Remove selected shader(s) from project");
    if (toolbox_shader)
        add("RemoveShaderFromToolboxFolder", "Remove selected shader(s) from Toolbox folder(s)");
    if (file_row)
        add("RemoveFileFromToolbox", "Remove selected file(s) from Toolbox");
    if (project_file)
        add("RemoveFileFromProject", "Remove selected file(s) from project");
    if (builtin_group)
        add("RemoveBuiltinFromProject", "Remove built-in shader nodes from project");
    text += "};\n";
    // The order here differs from that in the menu, which is fine because import_itemmenu looks
    // the entries up by id. A new command needs its flag in this table as well as its add call.
    const std::pair<bool, const char*> ids[] = {
        {edit, "EditFile"},
        {toolbox_shader, "RemoveShaderFromToolboxFolder"},
        {file_row, "RemoveFileFromToolbox"},
        {project_class, "RemoveNodeFromProject"},
        {project_file, "RemoveFileFromProject"},
        {builtin_group, "RemoveBuiltinFromProject"},
    };
    for (const auto& id : ids)
        if (id.first)
            m_list_itemmenu_ids.push_back(id.second);
    return text;
}

void Vexplore_shader_toolbox_action::on_searchresult_listctrlrightclick_action(wxListEvent& event)
{
    Vexplore_treeview_panel* panel = peek_panel();
    wxListItem row = event.GetItem();
    if (event.GetIndex() < 0 || !panel)
        return;
    row.SetId(event.GetIndex());
    const Vexplore_model_index index = panel->get_listview_item_model_index(row);
    if (!index.is_valid()) {
        vexplore_out(prefix_of("on_searchresult_listctrlrightclick_action") +
                     "internal error. model index of wxListItem index [" + std::to_string(event.GetIndex()) +
                     "] is invalid\n");
        return;
    }
    const std::string text = build_list_itemmenu_text(index);
    VWXHELPER::Vwxhelper_repository repository;
    VWXHELPER::Vwxhelper_menu* menu =
        import_itemmenu(repository, text, "vexplore-shaderpanel-list-right-click-menu-popup", m_list_itemmenu_ids,
                        m_list_itemmenu_functors, &Vexplore_shader_toolbox_action::list_itemmenu_callback, index);
    if (!menu)
        return;
    wxPoint point = event.GetPoint();
    point.y += panel->get_search_result_control_location().y;
    menu->popup_menu(point);
}

void Vexplore_shader_toolbox_action::list_itemmenu_callback(const std::string& id, const Vexplore_model_index& index)
{
    vexplore_out("DEBUG: Vexplore_shader_toolbox_action::list_itemmenu_callback: " + id + "\n");
    if (id == "EditFile")
        list_itemmenu_cb_editFile(index);
    else if (id == "RemoveFileFromToolbox")
        list_itemmenu_remove_file_from_toolbox(index);
    else if (id == "RemoveShaderFromToolboxFolder")
        list_itemmenu_remove_shader_from_toolbox_folder(index);
    else if (id == "RemoveNodeFromProject")
        list_itemmenu_remove_node_from_project(index);
    else if (id == "RemoveFileFromProject")
        list_itemmenu_remove_file_from_project(index);
    else if (id == "RemoveBuiltinFromProject")
        list_itemmenu_remove_builtin_nodes_from_project(index);
    else
        show_error("Internal Error", "no such menu id [" + id + "]");
}

// Gives the display names of the selected rows in selection order. Rows without an item are
// dropped, and a missing list model gives an empty result.
std::vector<std::string> Vexplore_shader_toolbox_action::list_selection_texts()
{
    std::vector<std::string> texts;
    Vexplore_default_list_model* list = peek_list_model();
    for (const Vexplore_model_index& index : list_selection())
        if (const Vexplore_standard_item* item = list ? list->peek_data(index) : nullptr)
            texts.push_back(item->get_display_name());
    return texts;
}

bool Vexplore_shader_toolbox_action::is_shader_existent_in_project_lib(const std::string& name)
{
    return peek_panel() && m_host && m_host->find_project_class(name);
}

void Vexplore_shader_toolbox_action::list_itemmenu_remove_node_from_project(const Vexplore_model_index&)
{
    // The host gets the texts of all selected rows, not just the clicked one. The search is
    // repeated only if the host returns true, so a refused removal leaves the shown results alone.
    if (peek_panel() && m_host && m_host->remove_nodes_from_project(list_selection_texts()))
        refresh_search_results();
}

void Vexplore_shader_toolbox_action::list_itemmenu_remove_file_from_project(const Vexplore_model_index&)
{
    if (peek_panel() && m_host && m_host->remove_files_from_project(list_selection_texts()))
        refresh_search_results();
}

void Vexplore_shader_toolbox_action::list_itemmenu_remove_builtin_nodes_from_project(const Vexplore_model_index&)
{
    if (m_host && m_host->remove_builtin_nodes_from_project())
        refresh_search_results();
}

void Vexplore_shader_toolbox_action::list_itemmenu_cb_editFile(const Vexplore_model_index& index)
{
    // The index is one of the list model, which tree_itemmenu_cb_editshader can take because it
    // reads only the item behind the index.
    tree_itemmenu_cb_editshader(index);
}

void Vexplore_shader_toolbox_action::list_itemmenu_cb_showposition(const Vexplore_model_index& index)
{
    if (!index.is_valid()) {
        vexplore_out(prefix_of("list_itemmenu_cb_showposition") + "invalid midx.\n");
        return;
    }
    Vexplore_treeview_panel* panel = peek_panel();
    Vexplore_default_list_model* model = panel ? panel->peek_list_model_ref() : nullptr;
    if (model)
        panel->show_search_result_position_in_tree(model->get_display_name(index), index.get_row_index());
}

void Vexplore_shader_toolbox_action::list_itemmenu_cb_sortresult(const Vexplore_model_index&)
{
    if (Vexplore_treeview_panel* panel = peek_panel())
        panel->show_search_result_in_list_view(true, nullptr);
}

std::vector<Vexplore_model_index> Vexplore_shader_toolbox_action::find_toolbox_shaders(const std::string& name)
{
    // Finds the tree entries that carry exactly this name. The walk returns items whose names
    // contain the keyword, so each is tested again: same name, no children, not the root.
    std::vector<Vexplore_model_index> found;
    Vexplore_shader_tree_model* model = peek_model();
    if (!model)
        return found;
    Vexplore_traverse_search walk(std::vector<std::string>(1, name), -1, model, true);
    Vexplore_default_tree_model::traverse_strategy_depth_first(&walk, model->peek_tree_item(model->get_root()), 0);
    for (const Vexplore_model_index& index : walk.peek_result()) {
        const Vexplore_standard_item* item = model->peek_data(index);
        if (item && item->get_display_name() == name && model->get_row_element_count(index) == 0 &&
            !index.equals(model->get_root()))
            found.push_back(index);
    }
    return found;
}

std::vector<std::string> Vexplore_shader_toolbox_action::display_paths(const std::vector<Vexplore_model_index>& entries)
{
    // Gives one text per entry, in the same order, with a slash before each label: the labels
    // Metals and Chrome give /Metals/Chrome.
    std::vector<std::string> paths;
    Vexplore_shader_tree_model* model = peek_model();
    for (const Vexplore_model_index& index : entries) {
        std::string text;
        for (const std::string& label : model->get_full_path_name(index))
            text += "/" + label;
        paths.push_back(text);
    }
    return paths;
}

std::vector<std::string> Vexplore_shader_toolbox_action::delete_found_entries(
    const std::vector<Vexplore_model_index>& entries)
{
    // Indexes go stale as entries leave the tree; each is found again by its path.
    Vexplore_shader_tree_model* model = peek_model();
    // The model is not tested here: the entries come from find_toolbox_shaders, which finds none
    // without a model, so the loops then have nothing to do.
    std::vector<std::vector<std::string>> paths;
    for (const Vexplore_model_index& index : entries)
        paths.push_back(model->get_full_path_name(index));
    // Collects the leaf names of the entries that were really deleted, which is what the callers
    // may then take out of the library.
    std::vector<std::string> removed;
    for (const std::vector<std::string>& path : paths) {
        std::string error;
        const Vexplore_model_index index = model->find_path_model_index(path, error);
        // An entry may have left the tree together with an earlier one, so a path that no longer
        // leads anywhere is skipped rather than reported.
        if (!index.is_valid() || path.empty())
            continue;
        const std::vector<Vexplore_model_index> alone(1, index);
        // Narrows the selection to this one entry for the deletion. It points at a local vector
        // and must be null again before that goes out of scope.
        m_selection_override = &alone;
        const bool deleted = tree_itemmenu_cb_deleteshader(index);
        m_selection_override = nullptr;
        if (deleted)
            removed.push_back(path.back());
    }
    return removed;
}

void Vexplore_shader_toolbox_action::remove_from_library(const std::vector<std::string>& names)
{
    if (!m_host || !m_host->has_library_manager())
        return;
    for (const std::string& name : names)
        m_host->remove_library_class(name);
}

void Vexplore_shader_toolbox_action::list_itemmenu_remove_file_from_toolbox(const Vexplore_model_index&)
{
    // Removes the shaders of the selected files from the tree and the library. The order is:
    // collect the entries, ask once, then change things inside one undo step.
    Vexplore_shader_tree_model* model = peek_model();
    Vexplore_default_list_model* list = peek_list_model();
    if (!model || !list)
        return;
    std::vector<std::string> files;
    std::vector<Vexplore_model_index> entries;
    for (const Vexplore_model_index& row : list_selection()) {
        const Vexplore_standard_item* item = list->peek_data(row);
        if (!item || !is_item_a_shader_file_path(item->get_display_name()))
            continue;
        const std::string file = row_path_of(item->get_display_name());
        files.push_back(file);
        std::vector<wxString> names;
        model->get_shaders_from_file(wxString::FromUTF8(file.c_str()), names);
        // A file may define several shaders, and each may lie in several folders, so one row can
        // bring many entries.
        for (const wxString& name : names) {
            const std::vector<Vexplore_model_index> found = find_toolbox_shaders(std::string(name.utf8_str()));
            entries.insert(entries.end(), found.begin(), found.end());
        }
    }
    std::vector<std::string> paths = display_paths(entries);
    // A No returns before begin_undo_step, so no step is left open.
    if (!show_ask_user_custom(ASK_TITLE,
                              "Removing selected file(s) will remove shaders defined in each file\n"
                              "from the Toolbox library and from the following Toolbox folders:",
                              "Do you want to continue?", paths, false))
        return;
    // Opens the step that end_undo_step closes after the search refresh; no return may be put
    // between the two.
    if (m_host)
        m_host->begin_undo_step("delete");
    auto& broken = COMPILER::broken_source_files();
    for (const std::string& file : files) {
        // erase makes the iterator invalid, so the loop has to end right after it; at most one
        // record goes for each selected file.
        for (auto it = broken.begin(); it != broken.end(); ++it) {
            if (it->file == file) {
                broken.erase(it);
                break;
            }
        }
    }
    // Only names whose deletion from the tree succeeded reach the library.
    remove_from_library(delete_found_entries(entries));
    refresh_search_results();
    if (m_host)
        m_host->end_undo_step();
}

void Vexplore_shader_toolbox_action::list_itemmenu_remove_shader_from_toolbox_folder(const Vexplore_model_index&)
{
    Vexplore_default_list_model* list = peek_list_model();
    if (!peek_model() || !list)
        return;
    std::vector<Vexplore_model_index> entries;
    for (const Vexplore_model_index& row : list_selection()) {
        const Vexplore_standard_item* item = list->peek_data(row);
        // File rows are left to list_itemmenu_remove_file_from_toolbox, so a mixed selection
        // removes only its shaders here.
        if (!item || is_item_a_shader_file_path(item->get_display_name()))
            continue;
        const std::vector<Vexplore_model_index> found = find_toolbox_shaders(item->get_display_name());
        entries.insert(entries.end(), found.begin(), found.end());
    }
    std::vector<std::string> paths = display_paths(entries);
    if (!show_ask_user_custom(ASK_TITLE, "The following shaders will be removed from the Toolbox:",
                              "Do you want to continue?", paths, false))
        return;
    if (m_host)
        m_host->begin_undo_step("delete");
    std::vector<std::string> removed = delete_found_entries(entries);
    // The second question comes after the tree has changed, and only if something was removed; it
    // is the one that offers the remember box. A No keeps the classes in the library, while the
    // tree entries stay removed.
    if (!removed.empty() &&
        show_ask_user_custom(ASK_TITLE,
                             "Shaders that are no longer used by the Toolbox will be deleted\nfrom the library?",
                             "\nDo you want to continue?", removed, true))
        remove_from_library(removed);
    refresh_search_results();
    if (m_host)
        m_host->end_undo_step();
}

void Vexplore_shader_toolbox_action::tree_itemmenu_cb_debugdumpmodel(const Vexplore_model_index&)
{
    Vexplore_shader_tree_model* model = peek_model();
    if (!model)
        return;
    Vexplore_traverse_modeldump dump;
    dump.set_model_ref(model);
    Vexplore_default_tree_model::traverse_strategy_depth_first(&dump, model->peek_tree_item(model->get_root()), 0);
    vexplore_out("----- dump -----\n" + dump.get_string() + "\n");
}

// --- opening sources ---

std::vector<std::string> vexplore_external_editor_argv(const std::string& editor, const std::string& arguments,
                                                       const std::string& file, std::string& warning)
{
    // Splits the argument string into the words of a command line. Blanks and tabs separate,
    // double quotes group, and each %S becomes the file. With -n "%S" and the file my shader.kvd
    // the result is the editor, -n and my shader.kvd as one word.
    warning.clear();
    // A missing %S is only reported: the words are still built, but the file is then not among
    // them.
    if (arguments.find("%S") == std::string::npos)
        warning = "No '%S' found in external editor args";
    // Word 0 is the program itself and is not split, so an editor path with blanks stays whole.
    std::vector<std::string> argv(1, editor);
    std::string word;
    bool in_word = false, quoted = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const char c = arguments[i];
        if (c == '"') {
            // The quote itself is dropped, and there is no escape for it. It starts a word even if
            // nothing follows, so "" gives an empty argument.
            quoted = !quoted;
            in_word = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            // Without this test a run of blanks would produce empty words.
            if (in_word)
                argv.push_back(word);
            word.clear();
            in_word = false;
        } else if (c == '%' && i + 1 < arguments.size() && arguments[i + 1] == 'S') {
            // The file is added to the current word, so its blanks cause no break and --file=%S
            // gives one word. The extra step of i passes over the S.
            word += file;
            in_word = true;
            ++i;
        } else {
            word += c;
            in_word = true;
        }
    }
    // The last word has no separator behind it and is added here; an unclosed quote ends the same
    // way.
    if (in_word)
        argv.push_back(word);
    return argv;
}

// Makes text for messages: each word is put in quotes, as in "ed" "a.kvd". Quotes inside a word
// are not escaped, so the text cannot be split back reliably.
std::string vexplore_argv_text(const std::vector<std::string>& argv)
{
    std::string text;
    for (const std::string& word : argv)
        text += (text.empty() ? "\"" : " \"") + word + "\"";
    return text;
}

bool Vexplore_shader_toolbox_action::start_process(const std::vector<std::string>& argv)
{
    // wxExecute takes an array of C strings that ends in a null pointer. The pointers borrow from
    // argv, which has to stay unchanged until the call returns.
    std::vector<const char*> pointers;
    for (const std::string& word : argv)
        pointers.push_back(word.c_str());
    pointers.push_back(nullptr);
    // An asynchronous start does not wait for the editor to close; 0 means that the process could
    // not be started.
    return wxExecute(pointers.data(), wxEXEC_ASYNC) != 0;
}

void Vexplore_shader_toolbox_action::open_editor(const std::string& path)
{
    VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
    bool external = false;
    // The internal editor is the default: it is used when the setting is missing as well as when
    // it is off.
    if (!settings->get("use_external_editor", external) || !external) {
        if (m_host)
            m_host->launch_internal_editor(path);
        return;
    }
    std::string editor;
    // If an external editor is wanted but none is named, the method warns and falls back to the
    // internal editor of the host.
    if (!settings->get("external_editor", editor)) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VGRF, LOG::ILogger::MISC, 4, "%s",
                                  "No external editor set (but settings specify to use an external editor)");
        if (m_host)
            m_host->launch_internal_editor(path);
        return;
    }
    std::string arguments;
    if (!settings->get("external_editor_args", arguments))
        arguments = "%S";
    std::string warning;
    const std::vector<std::string> argv = vexplore_external_editor_argv(editor, arguments, path, warning);
    if (!warning.empty() && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_VGRF, LOG::ILogger::MISC, 6, "%s", warning.c_str());
    // A failed start is logged and not followed by the internal editor.
    if (!start_process(argv) && LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_VGRF, LOG::ILogger::MISC, "Execution of '%s' failed.",
                            vexplore_argv_text(argv).c_str());
}

// --- drags and double-clicks ---

void Vexplore_shader_toolbox_action::on_treectrl_begindrag_action(wxTreeEvent&)
{
    // The drag runs through a wxDropSource of its own; the event is not allowed, so wxTreeCtrl
    // starts none itself.
    Vexplore_treeview_panel* panel = peek_panel();
    Vexplore_tree_view* tree = panel ? panel->peek_tree_view_ref() : nullptr;
    if (tree) {
        // GetSelections copies the ids into an array first, so collapsing does not disturb the
        // loop. Folders are closed before the selection is serialized below.
        wxArrayTreeItemIds ids;
        tree->GetSelections(ids);
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (tree->IsExpanded(ids[i]))
                tree->Collapse(ids[i]);
    }
    std::string text, error;
    if (!serialize_treeview_selection(text, error)) {
        vexplore_out("DnD can not serialize the selection\n");
        return;
    }
    std::string refusal;
    // The test affects only the trace text; the drag goes ahead either way.
    if (can_tree_selection_removeable(refusal))
        vexplore_out("DEBUG: DnD sending (moveable)\n" + text + "\n");
    else
        vexplore_out("DEBUG: DnD sending (non moveable) " + refusal + "\n" + text + "\n");
    Vexplore_dnd_data_object data;
    data.set_text_data(text);
    wxDragResult result;
    {
        // Exists just for the length of DoDragDrop, which returns when the drop is over; the block
        // ends its life before the result is handled.
        Vexplore_dnd_own_drag own(text);
        wxDropSource source(data, peek_parent_window());
        result = source.DoDragDrop(wxDrag_DefaultMove);
    }
    vexplore_out(drag_result_text(result));
    // The selection is cleared only after a move; after a copy, a cancel or an error it stays as
    // it was.
    if (result == wxDragMove && tree)
        tree->UnselectAll();
}

void Vexplore_shader_toolbox_action::on_searchresult_listctrlbegindrag_action(wxListEvent& event)
{
    vexplore_out("on_searchresult_listctrlbegindrag_action\n");
    event.Allow();
    std::string text, error;
    if (serialize_listview_selection(text, error)) {
        vexplore_out("DEBUG: DnD sending from listview ...\n" + text);
        Vexplore_dnd_data_object data;
        data.set_text_data(text);
        wxDragResult result;
        {
            Vexplore_dnd_own_drag own(text);
            wxDropSource source(data, peek_parent_window());
            // Rows of the result list can only be copied out, unlike tree entries, for which the
            // move is the default.
            result = source.DoDragDrop(wxDrag_CopyOnly);
        }
        vexplore_out(drag_result_text(result));
    }
    event.Skip();
}

// Works out the offset from the view's centre for the next node, so that nodes made one after
// another do not lie on the same point. After a reset the offsets run (0, 0), (30, 30) up to (150,
// 150), then (330, 0) to (480, 150), then (660, 0).
void Vexplore_shader_toolbox_action::advance_dbclick_cascade()
{
    Vexplore_treeview_panel* panel = peek_panel();
    // The panel's flag asks for a new start at the centre and is cleared once taken, so the next
    // call steps on.
    if (panel && panel->get_dbclick_node_coordinates()) {
        panel->set_dbclick_node_coordinates(false);
        m_dbclick_offset_x = 0;
        m_dbclick_offset_y = 0;
    } else if (m_dbclick_offset_y == 150) {
        m_dbclick_offset_x += 180;
        m_dbclick_offset_y = 0;
    } else {
        m_dbclick_offset_x += 30;
        m_dbclick_offset_y += 30;
    }
}

// Makes a node from the first record of a serialized selection; further records are ignored. An
// unreadable text or a missing library manager is logged, while a text without records or a folder
// from the tree passes quietly.
void Vexplore_shader_toolbox_action::create_node_from_text(const std::string& text, bool from_list)
{
    const std::string prefix = " Graph_view_dclick::process_vexplore_dclick_serialized_data: ";
    std::vector<Vexplore_shader_view_pathinfo> pinfos;
    if (!deserialize_pathinfo_vector(text, pinfos)) {
        log_info("Warning!" + prefix + "fail to deserialize the data.\n" + text + "\n");
        return;
    }
    if (pinfos.empty())
        return;
    const Vexplore_shader_view_pathinfo& first = pinfos.front();
    // Folder records are turned away only for the tree; from the list the name goes on to the
    // class lookups.
    if (!from_list && is_folder_info(first))
        return;
    if (!m_host || !m_host->has_library_manager()) {
        log_info("Error!" + prefix + "Can not get the library manager\n");
        return;
    }
    const std::string name = first.get_leaf_name();
    // The library is asked first. A row of the result list can also name a class that only the
    // project has, so for the list the project is asked second.
    const COMPILER::Graph_node_class* node_class = m_host->find_library_class(name);
    if (!node_class && from_list)
        node_class = m_host->find_project_class(name);
    if (!node_class) {
        // The message is passed through %s, so a percent sign in the name is not read as a format.
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VGRF, LOG::ILogger::MISC, 3, "%s",
                                  ("Warning!Can not instantiate a node [" + name + "]\n").c_str());
        return;
    }
    wxSize size;
    if (!m_host->get_graph_view_size(size))
        return;
    // Moved on only when a node is about to be made, so a failed double-click does not use up a
    // place in the cascade.
    advance_dbclick_cascade();
    // In a view of 800 by 600 an offset of (30, 30) gives the point (430, 330).
    m_host->create_node_from_library(node_class, size.GetWidth() / 2 + m_dbclick_offset_x,
                                     size.GetHeight() / 2 + m_dbclick_offset_y);
}

void Vexplore_shader_toolbox_action::create_node_from_tree_selection()
{
    std::string text, error;
    if (!serialize_treeview_selection(text, error)) {
        vexplore_out("Can not serialize the selection\n");
        return;
    }
    // false marks the text as coming from the tree, so folders are ignored and project classes are
    // not looked up.
    create_node_from_text(text, false);
}

void Vexplore_shader_toolbox_action::create_node_from_list_selection()
{
    std::string text, error;
    if (!serialize_listview_selection(text, error)) {
        vexplore_out("Can not serialize the selection\n");
        return;
    }
    create_node_from_text(text, true);
}

void Vexplore_shader_toolbox_action::on_treectrl_itemdoubleclick_action(wxMouseEvent&)
{
    vexplore_out("on_treectrl_itemdoubleclick_action\n");
    create_node_from_tree_selection();
}

void Vexplore_shader_toolbox_action::on_searchresult_listctrlleftdclick_action(wxMouseEvent&)
{
    vexplore_out("on_searchresult_listctrlleftdclick_action\n");
    create_node_from_list_selection();
}

} // namespace VEXPLORE
} // namespace QV
