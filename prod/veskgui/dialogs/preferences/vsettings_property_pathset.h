// The "Path" page of the preferences dialog: the user's extension folders of the path kinds
// "shader", "texture" and "icon", one row each, applied to the search paths on OK.
#ifndef PROD_VESKGUI_DIALOGS_PREFERENCES_VSETTINGS_PROPERTY_PATHSET_H
#define PROD_VESKGUI_DIALOGS_PREFERENCES_VSETTINGS_PROPERTY_PATHSET_H

#include "base/attr/dict/dictionary.h"
#include "prod/veskgui/dialogs/preferences/vsettings_preference_dialog.h"

#include <wx/panel.h>

#include <functional>
#include <string>

class wxButton;
class wxTextCtrl;

namespace QV {
namespace VSETTINGS {

class Vsettings_pathset_editor_dialog;

// Folders of a path-set string that do not exist, as the warning of the Update and Enter
// flows lists them; empty when every folder exists.
std::string missing_folder_lines(const std::string& pathset, std::string& existing);

// Three rows of a path-set field with its Update button. It exchanges its texts with the page
// through a dictionary keyed "Vsettings_pathset_panel_gui::pathset::" + kind.
class Vsettings_pathset_panel_gui : public wxPanel
{
public:
    static const char* const KINDS[3];

    Vsettings_pathset_panel_gui(wxWindow* parent, wxWindowID id = wxID_ANY);

    void set_configuration(const CONT::Dictionary& configuration);
    void get_configuration(CONT::Dictionary* configuration);
    void set_pathset_str(const std::string& kind, const std::string& text);
    std::string get_pathset_str(const std::string& kind);

    // Offers to drop the folders that do not exist; Enter only warns about them. The
    // question is asked through ask, which returns whether the user agreed (by default a
    // message box); the warning goes through tell.
    void on_push_update(const std::string& kind);
    void on_text_enter(const std::string& kind);
    std::function<bool(const std::string& text)> ask;
    std::function<void(const std::string& text)> tell;
    // Edit: the path-set editor on the kind's folders; on OK its list replaces the field. The
    // editor is run through run_editor, which returns whether it ended with OK (by default
    // it is shown modally).
    void set_pathset_by_dialog(const std::string& kind);
    std::function<bool(Vsettings_pathset_editor_dialog& editor)> run_editor;

    wxTextCtrl* peek_field(const std::string& kind) const;
    wxButton* peek_update_button(const std::string& kind) const;
    wxButton* peek_edit_button(const std::string& kind) const;

private:
    int index_of(const std::string& kind) const;

    wxTextCtrl* m_fields[3] = {nullptr, nullptr, nullptr};
    wxButton* m_updates[3] = {nullptr, nullptr, nullptr};
    wxButton* m_edits[3] = {nullptr, nullptr, nullptr};
    CONT::Dictionary m_configuration;
};

class Vsettings_property_pathset : public Property_sheet
{
public:
    Vsettings_property_pathset(wxWindow* parent, Settings* settings, Invalidate_callback* callback);
    bool transfer_data_to_sheet() override;
    bool transfer_data_from_sheet() override;
    Vsettings_pathset_panel_gui* peek_panel() const { return m_panel; }

private:
    Vsettings_pathset_panel_gui* m_panel = nullptr;
};

} // namespace VSETTINGS
} // namespace QV

#endif
