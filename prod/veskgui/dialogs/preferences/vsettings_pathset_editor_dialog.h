// The path-set editor: one ordered list of folders (the search path of one kind) with Add,
// Delete, Up, Down (optionally gathering the selection into one block first) and the
// inclusion of a folder's subfolders. OK hands the list back in the order shown.
#ifndef PROD_VESKGUI_DIALOGS_PREFERENCES_VSETTINGS_PATHSET_EDITOR_DIALOG_H
#define PROD_VESKGUI_DIALOGS_PREFERENCES_VSETTINGS_PATHSET_EDITOR_DIALOG_H

#include "base/attr/dict/dictionary.h"

#include <wx/dialog.h>

#include <functional>
#include <string>
#include <vector>

class wxListBox;

namespace QV {
namespace VSETTINGS {

// One row of the list: its folder and whether it is selected.
struct Path_entry {
    std::string folder;
    int selected;
    bool operator==(const Path_entry& other) const
    {
        return folder == other.folder && selected == other.selected;
    }
};
using Path_entries = std::vector<Path_entry>;

// The list operations, on the rows alone. Moves keep the moved rows selected; with merge the
// selected rows are first gathered into one block next to the first (up) or last (down) one.
void one_up_selection(Path_entries& rows, bool merge);
void one_down_selection(Path_entries& rows, bool merge);
// Above the lowest selected row, or at the end without a selection; not selected.
void add_path_above_selection(Path_entries& rows, const std::string& folder);
void delete_selection(Path_entries& rows);

class Vsettings_pathset_editor_dialog : public wxDialog
{
public:
    Vsettings_pathset_editor_dialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                    const wxPoint& position = wxDefaultPosition,
                                    const wxSize& size = wxSize(500, 300),
                                    long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX |
                                                 wxTAB_TRAVERSAL);

    void set_path_list(const std::vector<std::string>& folders);
    std::vector<std::string> get_path_list();
    void set_configuration(const CONT::Dictionary& configuration);
    void get_configuration(CONT::Dictionary* configuration) const;
    void set_current_working_path(const std::string& folder) { m_working_path = folder; }
    std::string get_current_working_path() const { return m_working_path; }
    std::string get_dir_chooser_title() const { return m_chooser_title; }

    int get_path_listbox_count() const;
    int get_selected_items(std::vector<std::string>* out) const;

    void add_path_to_top(const std::string& folder);
    void add_path_above_selection(const std::string& folder);
    void delete_selection();
    void one_up_selection();
    void one_down_selection();
    void expand_selection();

    wxListBox* peek_list() const { return m_list; }
    // Where the Add button asks for a folder ("" when cancelled) and where messages go; by
    // default the toolkit's directory chooser and message boxes.
    std::function<std::string()> choose_directory;
    std::function<void(const std::string& text, const std::string& caption)> show_message;

private:
    Path_entries rows_from_gui() const;
    void rows_to_gui(const Path_entries& rows);

    wxListBox* m_list = nullptr;
    std::string m_chooser_title = "Choose a directory";
    std::string m_working_path = ".";
    CONT::Dictionary m_configuration;
    bool m_merge = false;
};

} // namespace VSETTINGS
} // namespace QV

#endif
