// The OK and Cancel buttons a dialog ends with, built in one place. A dialog says how its
// row differs (ids, labels, spacing, which button answers Enter) in one record.
#ifndef PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_BUTTON_ROW_H
#define PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_BUTTON_ROW_H

#include <wx/defs.h>
#include <wx/string.h>

class wxButton;
class wxSizer;
class wxWindow;

namespace QV {
namespace VWXHELPER {

struct Ok_cancel_row {
    int ok_id = wxID_OK;
    int cancel_id = wxID_CANCEL;
    wxString ok_label = "&OK";
    wxString cancel_label = "&Cancel";
    int flags = wxALIGN_CENTER_VERTICAL | wxALL;
    int border = 5;
    bool ok_is_default = true;
    // Cancel before OK, in the row and in the tab order, for a window whose OK saves a file.
    bool cancel_first = false;
    // How the buttons share the row's spare width; 0 keeps their own width.
    int proportion = 0;
};

struct Ok_cancel_buttons {
    wxButton* ok;
    wxButton* cancel;
};

// Creates the two buttons as children of the parent, OK first (unless the style puts Cancel
// first) so the tab order matches the row, and appends them to the row in that order.
Ok_cancel_buttons add_ok_cancel_buttons(wxWindow* parent, wxSizer* row, const Ok_cancel_row& style = {});

// A new horizontal row holding only the two buttons.
wxSizer* new_ok_cancel_row(wxWindow* parent, const Ok_cancel_row& style = {});

} // namespace VWXHELPER
} // namespace QV

#endif
