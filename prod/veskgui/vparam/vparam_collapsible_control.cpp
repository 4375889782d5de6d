/*
 * Draws the header bars of collapsible groups in the parameter editor. A click on the bar flips
 * the state, stores it in the editor under the group's path and asks for a rebuild; the header
 * itself does not show or hide any rows. Because the rebuild replaces the header, the state has to
 * live in the editor. The array variant adds a button that opens the size dialog through the
 * editor's view.
 */
#include "prod/veskgui/vparam/vparam_collapsible_control.h"

#include "prod/veskgui/vparam/vparam_editor_control.h"
#include "prod/veskgui/vparam/vparam_parameter_record.h"
#include "prod/veskgui/vparam/vparam_view.h"

#include <wx/settings.h>
#include <wx/sizer.h>

namespace QV {
namespace VPARAM {

wxColour Collapsible_control::tint(const wxColour& face)
{
    // Darkens by 20, but lightens channels below 20, which would otherwise wrap around: 240
    // becomes 220 and 10 becomes 30.
    auto shift = [](unsigned char c) { return static_cast<unsigned char>(c >= 20 ? c - 20 : c + 20); };
    return wxColour(shift(face.Red()), shift(face.Green()), shift(face.Blue()), 255);
}

Collapsible_control::Collapsible_control(Parameter_editor_control* parent, int id, const wxString& label,
                                         const std::string& path, bool open)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, 0, wxPanelNameStr), m_control(parent), m_label(label),
      m_path(path)
{
    const wxColour colour = tint(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    SetBackgroundColour(colour);
    wxBoxSizer* sizer = new wxBoxSizer(wxHORIZONTAL);
    m_panel = new wxPanel(this, ID_HEADER_TITLE, wxPoint(0, 0), wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    m_panel->SetFont(record_font());
    m_panel->SetBackgroundColour(colour);
    wxBoxSizer* bar = new wxBoxSizer(wxHORIZONTAL);
    m_text = new wxStaticText(m_panel, ID_HEADER_TITLE, (open ? "- " : "+ ") + m_label);
    m_text->SetFont(record_font());
    bar->Add(m_text, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
    m_panel->SetSizer(bar);
    sizer->Add(m_panel, 1, wxEXPAND);
    m_panel->Bind(wxEVT_LEFT_UP, &Collapsible_control::on_collapse_button_click, this);
    // Mouse events do not travel from a child window to its parent, so without this second binding
    // a click on the label would do nothing.
    m_text->Bind(wxEVT_LEFT_UP, &Collapsible_control::on_collapse_button_click, this);
    SetSizerAndFit(sizer);
    m_collapsed = !m_control->get_collapsed_state(m_path);
}

void Collapsible_control::set_sub_ctrl_width(int width)
{
    // An unchanged width returns early and saves a needless layout.
    if (width == m_width)
        return;
    m_width = width;
    Layout();
}

void Collapsible_control::on_collapse_button_click(wxMouseEvent&)
{
    m_collapsed = !m_collapsed;
    m_text->SetLabel((m_collapsed ? "+ " : "- ") + m_label);
    // Must be stored before the refresh, since the new header takes its state from the editor.
    m_control->set_open_flag(m_path, !m_collapsed);
    // The rebuild deletes this control: it runs once the handler returned, and nothing here
    // is touched after asking for it.
    m_control->refresh_parameters();
}

Array_collapsible_control::Array_collapsible_control(Parameter_editor_control* parent, int id, const wxString& label,
                                                     const std::string& path, bool with_size_button, bool open)
    : Collapsible_control(parent, id, label, path, open)
{
    if (!with_size_button)
        return;
    m_size = new wxButton(this, ID_HEADER_SIZE, "Size", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    m_size->SetBackgroundColour(GetBackgroundColour());
    m_size->SetFont(record_font());
    // Proportion 0 keeps the button at its own width while the title panel, with proportion 1,
    // takes the rest.
    GetSizer()->Add(m_size, 0, wxFIXED_MINSIZE);
    m_size->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // Without a view the click does nothing.
        if (m_control->view())
            m_control->view()->show_array_size_dialog(m_path);
    });
    // The base constructor fitted the window before the button existed, so the size limits have to
    // be worked out again.
    GetSizer()->SetSizeHints(this);
}

} // namespace VPARAM
} // namespace QV
