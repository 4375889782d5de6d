/*
 * Builds a mock settings panel from wxWidgets controls that are neither stored nor bound to
 * handlers here, so nothing in this class reacts to input in them.
 */
#include "plugins/exporter/exporter_default.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace QV {
namespace VESKEXPORT {

// The controls are children of panel, which destroys them; no pointer is kept, so there is nothing
// to release on closing.
int Exporter_default::create_window(wxWindow* panel, int width, VSDK::IGraph_view*)
{
    const int flags = wxEXPAND | wxALL;
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(panel, wxID_ANY, "a:"), 0, flags, 2);
    row->Add(new wxTextCtrl(panel, wxID_ANY, ""), 3, flags, 2);
    row->Add(new wxButton(panel, wxID_ANY, "..."), 1, flags, 2);
    sizer->Add(row, 0, flags, 2);
    sizer->Add(new wxStaticText(panel, wxID_ANY, "another exporter"), 0, flags, 2);
    sizer->Add(new wxStaticText(panel, wxID_ANY, "line 2"), 0, flags, 2);
    sizer->Add(new wxRadioButton(panel, wxID_ANY, "r1", wxDefaultPosition, wxDefaultSize, 0), 0, flags, 2);
    sizer->Add(new wxRadioButton(panel, wxID_ANY, "r2", wxDefaultPosition, wxDefaultSize, 0), 0, flags, 2);
    sizer->Add(new wxCheckBox(panel, wxID_ANY, "create qv file"), 0, flags, 2);
    sizer->Add(new wxButton(panel, wxID_ANY, "button!"), 0, flags, 2);
    // A zero-sized spacer with proportion 2 takes the spare height and so keeps the controls at
    // the top.
    sizer->Add(0, 0, 2);
    return finish_panel(panel, sizer, width);
}

} // namespace VESKEXPORT
} // namespace QV
