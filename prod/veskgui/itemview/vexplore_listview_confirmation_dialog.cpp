/*
 * Shows a yes/no question with an optional list of entries and an optional box for remembering the
 * answer. The constructor runs Init and then Create, which makes the window, has CreateControls
 * fill it and fits it to its contents. Both buttons end in answer, which stores the decision text
 * in the settings if the box is ticked and closes the dialog with wxID_YES or wxID_NO.
 */
#include "prod/veskgui/itemview/vexplore_listview_confirmation_dialog.h"

#include "preview/shared/vsettings/vsettings.h"

#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>

namespace QV {
namespace VEXPLORE {

// Lets the toolkit create the class by name, which needs a default constructor; such an object
// gets its window from a separate call of Create.
wxIMPLEMENT_DYNAMIC_CLASS(Vexplore_listview_confirmation_dialog, wxDialog);

// The buttons and the box sit on an inner panel. Their command events climb from there to the
// dialog, where this table picks them up by id.
wxBEGIN_EVENT_TABLE(Vexplore_listview_confirmation_dialog, wxDialog)
    EVT_BUTTON(VEXPLORE_CONFIRMATION_YES_ID, Vexplore_listview_confirmation_dialog::on_clicked_yes_button)
    EVT_BUTTON(VEXPLORE_CONFIRMATION_NO_ID, Vexplore_listview_confirmation_dialog::on_clicked_no_button)
    EVT_CHECKBOX(VEXPLORE_CONFIRMATION_REMEMBER_ID,
                 Vexplore_listview_confirmation_dialog::on_checked_remember_decision_checkbox)
wxEND_EVENT_TABLE()

Vexplore_listview_confirmation_dialog::Vexplore_listview_confirmation_dialog(
    wxWindow* parent, const std::vector<std::string>& entries, const std::string& caption,
    const std::string& message, const std::string& question, bool show_remember, wxWindowID id,
    const wxPoint& position, const wxSize& size, long style)
{
    // Has to run before Create: afterwards it would wipe the control pointers that CreateControls
    // has set.
    Init();
    // Create takes the id ahead of the caption, the constructor after the question. Caption,
    // message and question are all strings, so swapping two of them would still compile.
    Create(parent, entries, id, caption, message, question, show_remember, position, size, style);
}

void Vexplore_listview_confirmation_dialog::Init()
{
    m_message = nullptr;
    m_list = nullptr;
    m_question = nullptr;
    m_yes = nullptr;
    m_no = nullptr;
    // Stays null when no box is asked for, which answer takes as nothing to remember.
    m_remember = nullptr;
    // The decision texts are themselves written as the setting's value, so rewording one changes
    // stored data and not just a label.
    m_yes_decision_text = "Delete shader classes automatically";
    m_no_decision_text = "Do not delete shader classes";
    m_decision_setting_key = "on_project_node_deletion";
}

bool Vexplore_listview_confirmation_dialog::Create(wxWindow* parent, const std::vector<std::string>& entries,
                                                   wxWindowID id, const std::string& caption,
                                                   const std::string& message, const std::string& question,
                                                   bool show_remember, const wxPoint& position, const wxSize& size,
                                                   long style)
{
    // Command events that the dialog leaves unhandled stop here instead of climbing on to the
    // parent window's handlers.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, wxString::FromUTF8(caption.c_str()), position, size, style, "dialog");
    CreateControls(message, question, entries, show_remember);
    // Fits the dialog to its contents and makes that its minimum size. Centring follows because it
    // depends on the final size.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void Vexplore_listview_confirmation_dialog::CreateControls(const std::string& message, const std::string& question,
                                                           const std::vector<std::string>& entries,
                                                           bool show_remember)
{
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // The top sizer stacks two parts: a row with a left margin and the text column, then the
    // button panel. The order of the Add calls is the order on screen.
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, 0, 0);
    // Two leading numbers add an empty spacer of that width and height. With 5 pixels of border on
    // either side, this margin is 20 + 10 = 30 wide.
    row->Add(20, 1, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    row->Add(column, 0, 0, 0);
    // Besides the gap above the message, this spacer sets a least width for the column: 380 + 10 =
    // 390 pixels.
    column->Add(380, 12, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_message = new wxStaticText(this, wxID_STATIC, wxString::FromUTF8(message.c_str()), wxDefaultPosition,
                                 wxDefaultSize, wxST_NO_AUTORESIZE);
    m_message->SetFont(font);
    column->Add(m_message, 0, wxALL, 5);
    // Without entries no list is made, m_list stays null and the question follows the message
    // directly.
    if (!entries.empty()) {
        wxBoxSizer* list_row = new wxBoxSizer(wxHORIZONTAL);
        column->Add(list_row, 1, wxEXPAND | wxALL, 5);
        wxArrayString strings;
        for (const std::string& entry : entries)
            strings.Add(wxString::FromUTF8(entry.c_str()));
        // wxLB_SORT reorders the strings, so a row of the list does not give a position in
        // entries.
        m_list = new wxListBox(this, VEXPLORE_CONFIRMATION_LIST_ID, wxDefaultPosition, wxSize(400, 200), strings,
                               wxLB_SORT | wxLB_NEEDED_SB | wxLB_HSCROLL | wxBORDER_SIMPLE);
        m_list->SetFont(font);
        list_row->Add(m_list, 1, wxEXPAND | wxFIXED_MINSIZE | wxALL, 5);
        list_row->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        // The list only shows the entries; it takes no focus from the buttons.
        m_list->Bind(wxEVT_SET_FOCUS, [](wxFocusEvent&) {});
    }
    m_question = new wxStaticText(this, wxID_STATIC, wxString::FromUTF8(question.c_str()), wxDefaultPosition,
                                  wxDefaultSize, wxST_NO_AUTORESIZE);
    m_question->SetFont(font);
    column->Add(m_question, 0, wxALL, 5);
    column->Add(1, 12, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    wxPanel* panel = new wxPanel(this, VEXPLORE_CONFIRMATION_BUTTON_PANEL_ID, wxDefaultPosition, wxSize(-1, 61),
                                 wxBORDER_NONE);
    top->Add(panel, 0, wxEXPAND, 0);
    wxBoxSizer* panel_sizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(panel_sizer);
    panel_sizer->Add(5, 2, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    panel_sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 2);
    // The buttons have the panel as parent, because the panel's sizer lays out the panel's own
    // children.
    m_yes = new wxButton(panel, VEXPLORE_CONFIRMATION_YES_ID, _("Yes"), wxDefaultPosition, wxSize(-1, 26));
    m_yes->SetFont(font);
    // The Enter key answers yes unless another button has the focus.
    m_yes->SetDefault();
    buttons->Add(m_yes, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxTOP, 5);
    m_no = new wxButton(panel, VEXPLORE_CONFIRMATION_NO_ID, _("No"), wxDefaultPosition, wxSize(-1, 26));
    m_no->SetFont(font);
    buttons->Add(m_no, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxTOP, 5);
    if (show_remember) {
        m_remember = new wxCheckBox(panel, VEXPLORE_CONFIRMATION_REMEMBER_ID, _("Remember my decision"));
        m_remember->SetFont(font);
        m_remember->SetValue(false);
        panel_sizer->Add(m_remember, 0, wxLEFT | wxBOTTOM, 5);
    } else {
        panel_sizer->Add(5, 5, 0, 0, 0);
    }
}

void Vexplore_listview_confirmation_dialog::answer(const std::string& decision, int code)
{
    // A failed validation or transfer leaves the dialog open with nothing stored.
    if (!Validate() || !TransferDataFromWindow())
        return;
    if (m_remember && m_remember->GetValue()) {
        VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
        // The key is registered only if it is not known yet, and before set stores the decision
        // under it.
        if (!settings->is_setting_registered(m_decision_setting_key))
            settings->register_setting(m_decision_setting_key.c_str(), VSETTINGS::Settings::STRING, "DELETE_CLASS");
        settings->set(m_decision_setting_key.c_str(), decision.c_str());
    }
    // EndModal may be called only while ShowModal is running. A modeless dialog is hidden rather
    // than destroyed, so its return code can still be read and its creator still has to destroy
    // it.
    if (IsModal()) {
        EndModal(code);
    } else {
        SetReturnCode(code);
        Show(false);
    }
}

void Vexplore_listview_confirmation_dialog::on_clicked_yes_button(wxCommandEvent&)
{
    answer(m_yes_decision_text, wxID_YES);
}

void Vexplore_listview_confirmation_dialog::on_clicked_no_button(wxCommandEvent&)
{
    answer(m_no_decision_text, wxID_NO);
}

void Vexplore_listview_confirmation_dialog::on_checked_remember_decision_checkbox(wxCommandEvent& event)
{
    // Ticking the box stores nothing by itself, as answer reads its state when a button is
    // clicked. Skip lets the event go on to further handlers.
    event.Skip();
}

} // namespace VEXPLORE
} // namespace QV
