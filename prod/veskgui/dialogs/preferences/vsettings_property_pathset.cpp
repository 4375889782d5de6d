/*
 * Connects the stored extension path sets with three editable rows and with the running module.
 * Loading goes from the settings through a dictionary into the panel's fields, and the Edit and
 * Update buttons change field text alone. Leaving the page takes the reverse way: the fields are
 * read into a dictionary, each text is handed to the module, and the result is written to the
 * settings. The order of KINDS ties everything together, because labels, fields and buttons share
 * its index. A kind outside that list is logged or ignored, never stored.
 */
#include "prod/veskgui/dialogs/preferences/vsettings_property_pathset.h"

#include "prod/veskgui/dialogs/preferences/vsettings_pathset_editor_dialog.h"

#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_file_util.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <vector>

namespace QV {
namespace VSETTINGS {

using VWXHELPER::from_wx;
using VWXHELPER::to_wx;

namespace {

// The same kind has two keys: the panel's dictionary uses the first prefix, the settings use the
// second. For example, "shader" is read from "vesk::path::user_extension_pathset::shader" and
// given to the panel as "Vsettings_pathset_panel_gui::pathset::shader". The two transfer methods
// translate between them.
const std::string PANEL_PREFIX = "Vsettings_pathset_panel_gui::pathset::";
const std::string SETTING_PREFIX = "vesk::path::user_extension_pathset::";
const char* const CAPTION = "zelvan vesk -- path set panel warning.";

VWXHELPER::Vwxhelper_log* facade() { return VWXHELPER::Vwxhelper_log::instance(); }

struct Row {
    const char* label;
    const char* field_tip;
    const char* edit_tip;
    const char* update_tip;
};
// The order must match KINDS, since the constructor takes the label and tips of row i from here
// and the kind of its handlers from there.
const Row ROWS[3] = {
    {"Shader:", "Shader path set.", "add/remove shader path.", "Update shader path list.  Removes any missing paths."},
    {"Texture:", "Texture path set.", "add/remove texture path.",
     "Update texture path list.  Removes any missing paths."},
    {"Icon:", "Icon path set.", "add/remove icon path.", "Update icon path list.  Removes any missing paths."},
};

} // namespace

// Splits the set by existence. The folders that exist are joined again into existing, which is
// overwritten even when nothing is missing; the others become the returned text, so missing "a"
// and "b" give "- a\n- b\n".
std::string missing_folder_lines(const std::string& pathset, std::string& existing)
{
    std::vector<std::string> present, missing;
    check_path_exist(get_path_list_from_string(pathset), present, missing);
    existing = get_path_set_string_from_list(present);
    std::string lines;
    for (const std::string& folder : missing)
        lines += "- " + folder + "\n";
    return lines;
}

// ---------------------------------------------------------------------------------------
// Panel

const char* const Vsettings_pathset_panel_gui::KINDS[3] = {"shader", "texture", "icon"};

Vsettings_pathset_panel_gui::Vsettings_pathset_panel_gui(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER)
{
    // The message boxes sit behind replaceable functions so that a caller can answer without a
    // user. Any answer but OK counts as a refusal.
    ask = [this](const std::string& text) {
        return wxMessageBox(to_wx(text), CAPTION, wxOK | wxCANCEL | wxICON_QUESTION, this) ==
               wxOK;
    };
    tell = [this](const std::string& text) {
        wxMessageBox(to_wx(text), CAPTION, wxOK | wxICON_INFORMATION, this);
    };
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    wxScrolledWindow* scrolled = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(300, 240),
                                                      wxHSCROLL | wxVSCROLL | wxNO_BORDER);
    scrolled->SetScrollRate(1, 1);
    top->Add(scrolled, 1, wxEXPAND | wxALL, 5);
    wxBoxSizer* inner = new wxBoxSizer(wxVERTICAL);
    run_editor = [](Vsettings_pathset_editor_dialog& editor) { return editor.ShowModal() == wxID_OK; };
    // Four columns: label, field, Edit, Update. Column 1, the field, is the one that takes up
    // extra width.
    wxFlexGridSizer* grid = new wxFlexGridSizer(4, 0, 0);
    grid->AddGrowableCol(1);
    for (int i = 0; i < 3; ++i) {
        grid->Add(new wxStaticText(scrolled, wxID_STATIC, ROWS[i].label, wxDefaultPosition, wxDefaultSize,
                                   wxALIGN_RIGHT),
                  0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        // Without wxTE_PROCESS_ENTER the control sends no wxEVT_TEXT_ENTER, and the handler bound
        // below would not run.
        m_fields[i] = new wxTextCtrl(scrolled, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                     wxTE_PROCESS_ENTER);
        m_fields[i]->SetToolTip(ROWS[i].field_tip);
        grid->Add(m_fields[i], 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        m_edits[i] = new wxButton(scrolled, wxID_ANY, "Edit", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        m_edits[i]->SetToolTip(ROWS[i].edit_tip);
        grid->Add(m_edits[i], 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        m_updates[i] = new wxButton(scrolled, wxID_ANY, "Update", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        m_updates[i]->SetToolTip(ROWS[i].update_tip);
        grid->Add(m_updates[i], 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        // The handlers run long after this loop has ended, so they capture their own copy of the
        // kind; a reference to this local would dangle.
        const std::string kind = KINDS[i];
        m_fields[i]->Bind(wxEVT_TEXT_ENTER, [this, kind](wxCommandEvent&) { on_text_enter(kind); });
        m_updates[i]->Bind(wxEVT_BUTTON, [this, kind](wxCommandEvent&) { on_push_update(kind); });
        m_edits[i]->Bind(wxEVT_BUTTON, [this, kind](wxCommandEvent&) { set_pathset_by_dialog(kind); });
    }
    inner->Add(grid, 0, wxEXPAND | wxALL, 5);
    scrolled->SetSizer(inner);
    // Takes the scrollable area from the inner sizer, so that scroll bars appear when the rows
    // need more room than the window has.
    scrolled->FitInside();
    SetSizerAndFit(top);
}

// The comparison is exact, including case. The result -1 is what the peek methods turn into a null
// pointer.
int Vsettings_pathset_panel_gui::index_of(const std::string& kind) const
{
    for (int i = 0; i < 3; ++i)
        if (kind == KINDS[i])
            return i;
    return -1;
}

wxTextCtrl* Vsettings_pathset_panel_gui::peek_field(const std::string& kind) const
{
    const int i = index_of(kind);
    return i < 0 ? nullptr : m_fields[i];
}

wxButton* Vsettings_pathset_panel_gui::peek_update_button(const std::string& kind) const
{
    const int i = index_of(kind);
    return i < 0 ? nullptr : m_updates[i];
}

wxButton* Vsettings_pathset_panel_gui::peek_edit_button(const std::string& kind) const
{
    const int i = index_of(kind);
    return i < 0 ? nullptr : m_edits[i];
}

// Works on the field's present text, not on the stored setting, so edits not yet applied are
// carried into the editor. An unknown kind returns before a dialog is built, and a cancelled
// editor leaves the field as it was.
void Vsettings_pathset_panel_gui::set_pathset_by_dialog(const std::string& kind)
{
    if (index_of(kind) < 0)
        return;
    Vsettings_pathset_editor_dialog editor(this, wxID_ANY, to_wx("Edit " + kind + " search path"),
                                           wxDefaultPosition, wxSize(500, 300));
    CONT::Dictionary internal;
    CONT::dictionary_key_prefix_filter(Settings::instance()->peek_dict(), "veskinternal::", internal, true);
    editor.set_configuration(internal);
    editor.set_path_list(get_path_list_from_string(get_pathset_str(kind)));
    // An empty run_editor counts as a cancel; calling it without the test would throw
    // std::bad_function_call.
    if (run_editor && run_editor(editor))
        set_pathset_str(kind, get_path_set_string_from_list(editor.get_path_list()));
}

// A kind that the configuration lacks is skipped, so its field keeps its text.
void Vsettings_pathset_panel_gui::set_configuration(const CONT::Dictionary& configuration)
{
    for (const char* kind : KINDS) {
        const auto found = configuration.find(PANEL_PREFIX + kind);
        if (found == configuration.end())
            continue;
        m_configuration.insert(PANEL_PREFIX + kind, found->second);
        set_pathset_str(kind, found->second.get_text());
    }
}

// Refreshes the panel's own dictionary from the fields before copying it out. A null argument
// therefore still refreshes, and passing the panel's own dictionary skips the copy.
void Vsettings_pathset_panel_gui::get_configuration(CONT::Dictionary* configuration)
{
    for (const char* kind : KINDS)
        m_configuration.insert(PANEL_PREFIX + kind, CONT::Dictionary_value(get_pathset_str(kind)));
    if (configuration && configuration != &m_configuration)
        *configuration = m_configuration;
}

void Vsettings_pathset_panel_gui::set_pathset_str(const std::string& kind, const std::string& text)
{
    wxTextCtrl* field = peek_field(kind);
    if (!field) {
        facade()->out("Error! Vsettings_pathset_panel_gui::set_pathset_str.no such path_kind [" + kind + "]\n");
        return;
    }
    // ChangeValue, unlike SetValue, sends no text event, so filling a field by code does not look
    // like typing.
    field->ChangeValue(to_wx(text));
}

// An empty result can mean an empty field or an unknown kind; only the second is logged.
std::string Vsettings_pathset_panel_gui::get_pathset_str(const std::string& kind)
{
    wxTextCtrl* field = peek_field(kind);
    if (!field) {
        facade()->out("Error! Vsettings_pathset_panel_gui::get_pathset_str.no such path_kind [" + kind + "]\n");
        return std::string();
    }
    return from_wx(field->GetValue());
}

// A set without missing folders asks nothing. After consent only the field changes; the settings
// follow in transfer_data_from_sheet.
void Vsettings_pathset_panel_gui::on_push_update(const std::string& kind)
{
    std::string existing;
    const std::string lines = missing_folder_lines(get_pathset_str(kind), existing);
    if (lines.empty())
        return;
    if (ask("Warning. Following paths are not exist.\n\n" + lines + "\n\nDo you want to remove these paths?\n"))
        set_pathset_str(kind, existing);
}

// Makes the same check as Update but discards the surviving list, so the text stays as typed.
void Vsettings_pathset_panel_gui::on_text_enter(const std::string& kind)
{
    std::string existing;
    const std::string lines = missing_folder_lines(get_pathset_str(kind), existing);
    if (!lines.empty())
        tell("Warning. Following paths are not exist.\n\n" + lines + "\n\nUpdate can remove these paths.\n");
}

// ---------------------------------------------------------------------------------------
// Page

Vsettings_property_pathset::Vsettings_property_pathset(wxWindow* parent, Settings* settings,
                                                       Invalidate_callback* callback)
    : Property_sheet(parent, settings, callback)
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 1, wxEXPAND, 0);
    // The page is the panel's wx parent and destroys it, so m_panel is a plain pointer that must
    // not be deleted.
    m_panel = new Vsettings_pathset_panel_gui(this);
    row->Add(m_panel, 1, wxEXPAND | wxALL, 0);
    SetSizer(top);
}

bool Vsettings_property_pathset::transfer_data_to_sheet()
{
    const CONT::Dictionary& values = peek_settings()->peek_dict();
    std::vector<std::string> keys;
    for (const char* kind : Vsettings_pathset_panel_gui::KINDS)
        keys.push_back(SETTING_PREFIX + kind);
    // All three keys are checked before a field is touched: the page is filled completely or not
    // at all. The unchecked find below relies on this.
    if (!CONT::is_all_keys_defined(values, keys, nullptr)) {
        facade()->out("Internal Error! Vsettings_property_pathset::transfer_data_to_sheet: Some pathset "
                      "keywords missing.\n");
        return false;
    }
    CONT::Dictionary sets;
    for (const char* kind : Vsettings_pathset_panel_gui::KINDS)
        sets.insert(PANEL_PREFIX + kind, values.find(SETTING_PREFIX + kind)->second);
    m_panel->set_configuration(sets);
    return true;
}

// Handles each kind on its own and returns true even when a kind has no system path or names
// invalid folders; those cases are only logged.
bool Vsettings_property_pathset::transfer_data_from_sheet()
{
    CONT::Dictionary edited;
    m_panel->get_configuration(&edited);
    CONT::Dictionary& values = peek_settings()->peek_dict();
    for (const char* kind : Vsettings_pathset_panel_gui::KINDS) {
        const std::string text = edited.get<std::string>(PANEL_PREFIX + kind, "");
        std::string found, missing;
        // Without a module the call is skipped, updated is false and both strings stay empty, so
        // the "no system path" message is logged and the text is still stored.
        const bool updated = VESKGUI::mod_veskgui && VESKGUI::mod_veskgui->update_path(kind, text, found, missing);
        if (!updated)
            facade()->out(std::string("User extension path [") + kind + "] has no system path.\n");
        if (!missing.empty())
            facade()->out(std::string("User extension path [") + kind + "] includes invalid path.\nignored path = [" +
                          missing + "].\n");
        // The set keeps the folders that are missing for the moment (an unmounted disk, say):
        // only the search paths leave them out.
        std::vector<std::string> named;
        // Empty entries are dropped before the set is joined again: a list of "a", "" and "b" is
        // stored as "a" and "b".
        for (const std::string& folder : get_path_list_from_string(text))
            if (!folder.empty())
                named.push_back(folder);
        values.insert(SETTING_PREFIX + kind, CONT::Dictionary_value(get_path_set_string_from_list(named)));
        // Only shader and texture have a startup path set here. It receives the folders found, or
        // an empty string when the update failed, while the setting above keeps the full list.
        if (VESKGUI::mod_veskgui && std::string(kind) != "icon")
            VESKGUI::mod_veskgui->set_user_startup_path(kind, updated ? found : std::string());
    }
    return true;
}

} // namespace VSETTINGS
} // namespace QV
