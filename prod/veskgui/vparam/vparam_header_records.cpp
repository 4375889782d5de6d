#include "prod/veskgui/vparam/vparam_header_records.h"

#include "prod/veskgui/vparam/vparam_editor_control.h"
#include "prod/veskgui/vparam/vparam_view.h"

#include <wx/settings.h>

namespace QV {
namespace VPARAM {

wxButton* Parameter_record::add_title_bar()
{
    // Tinted like the band behind the header.
    wxButton* toggle = own(new wxButton(m_control, new_id(), record_text((m_row.state.open ? "- " : "+ ") + m_row.label),
                                        wxDefaultPosition, wxDefaultSize, wxBU_LEFT | wxBORDER_NONE));
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    auto shift = [](unsigned char c) { return static_cast<unsigned char>(c > 19 ? c - 20 : c + 20); };
    toggle->SetBackgroundColour(wxColour(shift(face.Red()), shift(face.Green()), shift(face.Blue())));
    toggle->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_control->set_open_flag(m_row.name, !m_row.state.open);
        // The rebuild deletes this button: it runs once the click handler returned.
        m_control->refresh_parameters();
    });
    return toggle;
}

void Group_param_record::place_controls(int x, int y, int width)
{
    m_toggle->SetSize(x, y, width, RECORD_LINE_HEIGHT);
}

void Array_struct_parameter_record::build_controls()
{
    m_toggle = add_title_bar();
    const Graph_type* type = m_row.state.type.get();
    if (type && type->kind == COMPILER::Graph_type_kind::Array && type->array_size < 0) {
        m_size = own(new wxButton(m_control, new_id(), "Size", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT));
        m_size->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (m_control->view())
                m_control->view()->show_array_size_dialog(m_row.name);
        });
    }
}

void Array_struct_parameter_record::place_controls(int x, int y, int width)
{
    m_toggle->SetSize(x, y, width - (m_size ? 50 : 0), RECORD_LINE_HEIGHT);
    if (m_size)
        m_size->SetSize(x + width - 46, y, 46, RECORD_LINE_HEIGHT);
}

void Array_struct_parameter_record::add_focus_targets(std::vector<wxWindow*>& out) const
{
    out.push_back(m_toggle);
    if (m_size)
        out.push_back(m_size);
}

} // namespace VPARAM
} // namespace QV
