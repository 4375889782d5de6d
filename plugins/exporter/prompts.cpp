/*
 * Shows the exporters' questions and messages as modal wx message dialogs, converting the UTF-8
 * text they are given to wxString. Both methods block until the box is closed, and all callers
 * share one object that has no state of its own.
 */
#include "plugins/exporter/prompts.h"

#include <wx/msgdlg.h>

namespace QV {
namespace VESKEXPORT {
namespace {

class Toolkit_prompts : public Prompts {
public:
    bool ask_yes_no(wxWindow* parent, const std::string& text, const std::string& title,
                    bool default_no) override
    {
        long style = wxYES_NO | wxICON_WARNING;
        // Without this flag Yes is the default button, and a bare Return would confirm.
        if (default_no)
            style |= wxNO_DEFAULT;
        wxMessageDialog box(parent, wxString::FromUTF8(text.c_str()), wxString::FromUTF8(title.c_str()), style);
        return box.ShowModal() == wxID_YES;
    }

    void show_message(wxWindow* parent, const std::string& text, const std::string& title, Kind kind) override
    {
        long style = wxOK;
        if (kind == ERROR_BOX)
            style |= wxICON_ERROR;
        else if (kind == WARNING_BOX)
            style |= wxICON_WARNING;
        else
            style |= wxCENTRE;
        wxMessageDialog box(parent, wxString::FromUTF8(text.c_str()), wxString::FromUTF8(title.c_str()), style);
        box.ShowModal();
    }
};

} // namespace

Prompts& toolkit_prompts()
{
    // Built on the first call and kept until the program exits, so a caller may hold on to the
    // reference.
    static Toolkit_prompts prompts;
    return prompts;
}

} // namespace VESKEXPORT
} // namespace QV
