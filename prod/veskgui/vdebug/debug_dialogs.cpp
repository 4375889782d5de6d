/*
 * Builds two modal dialogs for a code node and writes their results back. Each run_ function keeps
 * its dialog on the stack, so the controls still exist when their values are read after ShowModal;
 * a dialog left other than by OK changes nothing on the node. The filter dialog collects the
 * selections in its own filter member and hands that over, while the options dialog has its
 * getters read the controls directly. Button clicks climb from the panes to the dialog, where the
 * handlers are bound by id, so the two panes need different ids.
 */
#include "prod/veskgui/vdebug/debug_dialogs.h"

#include "prod/veskgui/vwxhelper/widgets/vwxhelper_button_row.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/window.h>

namespace QV {
namespace VGRAPH {

int Debug_variable_filter_dialog::m_last_width = 350;
int Debug_variable_filter_dialog::m_last_height = 600;
int Debug_variable_filter_dialog::m_last_splitter_pos = 350;

namespace {

// Sets one entry at a time, which works because the lists allow multiple selection: SetSelection
// then adds an entry without clearing the others. how is 0 to select, 1 to clear and 2 to flip
// each entry.
void select_all(wxListBox* list, int how)
{
    for (unsigned i = 0; i < list->GetCount(); ++i) {
        const bool on = how == 0 ? true : how == 1 ? false : !list->IsSelected(int(i));
        if (on)
            list->SetSelection(int(i));
        else
            list->Deselect(int(i));
    }
}

} // namespace

// Fills one side of the splitter with a title, a list and three buttons, and answers the list so
// that the constructor can fill it. The controls belong to pane and the sizers go with it, so
// nothing is deleted here.
wxListBox* Debug_variable_filter_dialog::build_pane(wxWindow* pane, const char* title, int list_id, int all_id,
                                                    int none_id, int invert_id)
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    pane->SetSizer(sizer);
    sizer->Add(new wxStaticText(pane, wxID_STATIC, wxGetTranslation(title)), 0, wxLEFT | wxRIGHT | wxTOP, 5);
    wxListBox* list = new wxListBox(pane, list_id, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_EXTENDED);
    sizer->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 5);
    const struct {
        int id;
        const char* label;
        int how;
    } buttons[] = {{all_id, "All", 0}, {none_id, "None", 1}, {invert_id, "Invert", 2}};
    for (const auto& b : buttons) {
        row->Add(new wxButton(pane, b.id, wxGetTranslation(b.label)), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        // Copied out of the local table, because the lambda runs after this function has returned.
        // The list pointer it also holds is valid as long as the dialog's windows are.
        const int how = b.how;
        Bind(wxEVT_BUTTON, [list, how](wxCommandEvent&) { select_all(list, how); }, b.id);
    }
    return list;
}

Debug_variable_filter_dialog::Debug_variable_filter_dialog(wxWindow* parent, const Kvd_node_ui& node)
    : wxDialog(parent, wxID_ANY, wxGetTranslation("Debug Variable Filters"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    top->Add(new wxStaticText(this, wxID_STATIC, wxGetTranslation("Select variables to be hidden:")), 0,
             wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    splitter = new wxSplitterWindow(this, ID_FILTER_SPLITTER, wxDefaultPosition, wxSize(100, 100),
                                    wxSP_3DBORDER | wxSP_3DSASH | wxSP_LIVE_UPDATE, "splitter");
    // A minimum above zero keeps the user from dragging the sash to an edge and losing a pane.
    splitter->SetMinimumPaneSize(20);
    wxPanel* left = new wxPanel(splitter, ID_FILTER_LEFT_PANE);
    wxPanel* right = new wxPanel(splitter, ID_FILTER_RIGHT_PANE);
    state_list = build_pane(left, "state variables:", ID_FILTER_STATE_LIST, ID_FILTER_STATE_ALL,
                            ID_FILTER_STATE_NONE, ID_FILTER_STATE_INVERT);
    local_list = build_pane(right, "local variables:", ID_FILTER_LOCAL_LIST, ID_FILTER_LOCAL_ALL,
                            ID_FILTER_LOCAL_NONE, ID_FILTER_LOCAL_INVERT);
    splitter->SplitVertically(left, right, 170);
    top->Add(splitter, 1, wxEXPAND | wxALL, 5);
    VWXHELPER::Ok_cancel_row buttons;
    // An id of its own, not wxID_OK, sends the click to on_ok_button_clicked, which has to save
    // the selections before the dialog ends.
    buttons.ok_id = ID_FILTER_OK;
    buttons.ok_label = wxGetTranslation("&OK");
    buttons.cancel_label = wxGetTranslation("&Cancel");
    buttons.ok_is_default = false;
    top->Add(VWXHELPER::new_ok_cancel_row(this, buttons), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    Bind(wxEVT_BUTTON, &Debug_variable_filter_dialog::on_ok_button_clicked, this, ID_FILTER_OK);

    filter = node.filter;
    for (const Kvd_node_ui::Debug_variable& v : node.all_scope_variables)
        (Debug_variable_filter::is_state_variable(v.name) ? state_list : local_list)->Append(wxString::FromUTF8(v.name.c_str()));
    for (wxListBox* list : {local_list, state_list})
        for (unsigned i = 0; i < list->GetCount(); ++i) {
            // Entries already hidden start out selected, since OK writes the state of each entry
            // back, not just the changed ones.
            if (filter.is_variable_filtered(VWXHELPER::from_wx(list->GetString(i))))
                list->SetSelection(int(i));
            else
                list->Deselect(int(i));
        }

    splitter->SetSashPosition(m_last_splitter_pos);
    SetSize(m_last_width, m_last_height);
    Centre(wxBOTH);
    Layout();
}

// Writes each entry's selection into filter, selected meaning hidden, and ends the modal loop
// itself with wxID_OK, the one result on which run_debug_variable_filter_dialog applies the
// filter.
void Debug_variable_filter_dialog::on_ok_button_clicked(wxCommandEvent&)
{
    const wxSize size = GetSize();
    m_last_width = size.x;
    m_last_height = size.y;
    m_last_splitter_pos = splitter->GetSashPosition();
    for (wxListBox* list : {local_list, state_list})
        for (unsigned i = 0; i < list->GetCount(); ++i)
            filter.set_filter(VWXHELPER::from_wx(list->GetString(i)), list->IsSelected(int(i)));
    EndModal(wxID_OK);
}

Debug_options_dialog::Debug_options_dialog(wxWindow* parent, const Kvd_node_ui& node)
    : wxDialog(parent, wxID_ANY, wxGetTranslation("Debug Options"))
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    wxBoxSizer* loop_row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(loop_row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    loop_row->Add(new wxStaticText(this, wxID_STATIC, wxGetTranslation("loop iterations:"), wxDefaultPosition,
                                   wxDefaultSize, wxALIGN_RIGHT),
                  0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM, 5);
    loop_spin = new wxSpinCtrl(this, ID_OPTIONS_LOOP, "1", wxDefaultPosition, wxDefaultSize,
                               wxSP_ARROW_KEYS, 1, 10000, 1);
    loop_row->Add(loop_spin, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxTOP | wxBOTTOM, 5);
    top->Add(new wxStaticText(this, wxID_STATIC, wxGetTranslation("if selected statement is not reached:")), 0,
             wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, 5);
    wxBoxSizer* radios = new wxBoxSizer(wxHORIZONTAL);
    top->Add(radios, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    // wxRB_GROUP opens a group that the next radio button joins, so choosing one clears the other
    // and get_show_output alone tells which is set.
    show_output_button = new wxRadioButton(this, ID_OPTIONS_SHOW_OUTPUT, wxGetTranslation("show output"),
                                           wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    show_output_button->SetValue(false);
    radios->Add(show_output_button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    discard_button = new wxRadioButton(this, ID_OPTIONS_DISCARD, wxGetTranslation("discard fragment"));
    discard_button->SetValue(false);
    radios->Add(discard_button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    top->Add(5, 5, 0, wxALL, 5);
    VWXHELPER::Ok_cancel_row buttons;
    buttons.ok_label = wxGetTranslation("&OK");
    buttons.cancel_label = wxGetTranslation("&Cancel");
    buttons.border = 4;
    top->Add(VWXHELPER::new_ok_cancel_row(this, buttons), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // The node counts from 0, the user from 1; the spin keeps the value within its range.
    loop_spin->SetValue(int(std::min(node.loop_iterations, 9999u)) + 1);
    show_output_button->SetValue(!node.discard_fragment);
    discard_button->SetValue(node.discard_fragment);
    SetSize(250, 170);
    Centre(wxBOTH);
}

// Undoes the + 1 of the constructor. The spin's lowest value is 1, so the result is at least 0 and
// survives the caller's cast to unsigned.
int Debug_options_dialog::get_loop_iterations() const
{
    return loop_spin->GetValue() - 1;
}

bool Debug_options_dialog::get_show_output() const
{
    return show_output_button->GetValue();
}

bool run_debug_variable_filter_dialog(wxWindow* parent, Kvd_node_ui* node)
{
    if (!parent || !node)
        return false;
    // A window still holding the mouse would go on receiving the clicks meant for the dialog, so
    // the capture is let go before it opens.
    if (wxWindow* captured = wxWindow::GetCapture())
        captured->ReleaseMouse();
    Debug_variable_filter_dialog dialog(parent, *node);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    node->set_debug_variable_filter(dialog.filter);
    return true;
}

bool run_debug_options_dialog(wxWindow* parent, Kvd_node_ui* node)
{
    if (!parent || !node)
        return false;
    if (wxWindow* captured = wxWindow::GetCapture())
        captured->ReleaseMouse();
    Debug_options_dialog dialog(parent, *node);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    node->loop_iterations = unsigned(dialog.get_loop_iterations());
    node->discard_fragment = !dialog.get_show_output();
    // make_debug_record reads both settings for later renders, so the cached previews are dropped
    // once the new values are in place.
    node->invalidate_preview_caches();
    return true;
}

} // namespace VGRAPH
} // namespace QV
