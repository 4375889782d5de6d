#include "prod/veskgui/vwxhelper/widgets/vwxhelper_button_row.h"

#include <wx/button.h>
#include <wx/sizer.h>

namespace QV {
namespace VWXHELPER {

Ok_cancel_buttons add_ok_cancel_buttons(wxWindow* parent, wxSizer* row, const Ok_cancel_row& style)
{
    Ok_cancel_buttons buttons;
    if (style.cancel_first)
        buttons.cancel = new wxButton(parent, style.cancel_id, style.cancel_label);
    buttons.ok = new wxButton(parent, style.ok_id, style.ok_label);
    if (!style.cancel_first)
        buttons.cancel = new wxButton(parent, style.cancel_id, style.cancel_label);
    if (style.ok_is_default)
        buttons.ok->SetDefault();
    wxButton* const first = style.cancel_first ? buttons.cancel : buttons.ok;
    wxButton* const second = style.cancel_first ? buttons.ok : buttons.cancel;
    row->Add(first, style.proportion, style.flags, style.border);
    row->Add(second, style.proportion, style.flags, style.border);
    return buttons;
}

wxSizer* new_ok_cancel_row(wxWindow* parent, const Ok_cancel_row& style)
{
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    add_ok_cancel_buttons(parent, row, style);
    return row;
}

} // namespace VWXHELPER
} // namespace QV
