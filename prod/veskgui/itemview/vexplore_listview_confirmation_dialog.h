// The modal yes/no question of operations that remove several things at once: a message,
// the list of the entries concerned (sorted; no list box for an empty list), a question and,
// when asked for, the box "Remember my decision", whose state on Yes or No is stored in the
// setting "on_project_node_deletion".
//
//   Vexplore_listview_confirmation_dialog dialog(frame, names, "zelvan vesk", message, question, true);
//   const bool yes = dialog.ShowModal() == wxID_YES;
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_LISTVIEW_CONFIRMATION_DIALOG_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_LISTVIEW_CONFIRMATION_DIALOG_H

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {

enum
{
    VEXPLORE_CONFIRMATION_DIALOG_ID = 14000,
    VEXPLORE_CONFIRMATION_LIST_ID = 14001,
    VEXPLORE_CONFIRMATION_BUTTON_PANEL_ID = 14002,
    VEXPLORE_CONFIRMATION_REMEMBER_ID = 14010,
    VEXPLORE_CONFIRMATION_YES_ID = 14101,
    VEXPLORE_CONFIRMATION_NO_ID = 14102
};

class Vexplore_listview_confirmation_dialog : public wxDialog
{
    wxDECLARE_DYNAMIC_CLASS(Vexplore_listview_confirmation_dialog);
    wxDECLARE_EVENT_TABLE();

public:
    Vexplore_listview_confirmation_dialog() { Init(); }
    Vexplore_listview_confirmation_dialog(wxWindow* parent, const std::vector<std::string>& entries,
                                          const std::string& caption, const std::string& message,
                                          const std::string& question, bool show_remember,
                                          wxWindowID id = VEXPLORE_CONFIRMATION_DIALOG_ID,
                                          const wxPoint& position = wxDefaultPosition,
                                          const wxSize& size = wxSize(400, 300),
                                          long style = wxCAPTION | wxSYSTEM_MENU);

    bool Create(wxWindow* parent, const std::vector<std::string>& entries, wxWindowID id, const std::string& caption,
                const std::string& message, const std::string& question, bool show_remember,
                const wxPoint& position, const wxSize& size, long style);
    void Init();
    void CreateControls(const std::string& message, const std::string& question,
                        const std::vector<std::string>& entries, bool show_remember);

    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString&) { return wxNullBitmap; }
    wxIcon GetIconResource(const wxString&) { return wxNullIcon; }

    wxListBox* peek_list() const { return m_list; }
    wxCheckBox* peek_remember_box() const { return m_remember; }
    wxButton* peek_yes_button() const { return m_yes; }
    wxButton* peek_no_button() const { return m_no; }

    void on_clicked_yes_button(wxCommandEvent& event);
    void on_clicked_no_button(wxCommandEvent& event);
    void on_checked_remember_decision_checkbox(wxCommandEvent& event);

private:
    void answer(const std::string& decision, int code);

    wxStaticText* m_message;
    wxListBox* m_list;
    wxStaticText* m_question;
    wxButton* m_yes;
    wxButton* m_no;
    wxCheckBox* m_remember;
    std::string m_yes_decision_text;
    std::string m_no_decision_text;
    std::string m_decision_setting_key;
};

} // namespace VEXPLORE
} // namespace QV

#endif
