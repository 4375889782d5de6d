#include "prod/veskgui/vwxhelper/widgets/vwxhelper_util.h"

#include "prod/veskgui/vwxhelper/widgets/vwxhelper_widget_interface.h"

#include <wx/file.h>
#include <wx/msgdlg.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include <vector>

namespace QV {
namespace VWXHELPER {

bool wx_is_file_exist(const std::string& path) { return wxFile::Exists(to_wx(path)); }

void set_tooltip_enable(bool enable) { wxToolTip::Enable(enable); }

void set_tooltip_delay(std::uint64_t milliseconds) { wxToolTip::SetDelay(long(milliseconds)); }

void vwxhelper_sleep(std::uint64_t milliseconds) { wxMilliSleep(static_cast<unsigned long>(milliseconds)); }

void wx_show_error_dialog(const std::string& message, wxWindow* parent)
{
    wxMessageDialog dialog(parent, to_wx(message), "Error", wxOK | wxICON_ERROR);
    dialog.ShowModal();
}

void wx_show_info_dialog(const std::string& message, wxWindow* parent)
{
    wxMessageDialog dialog(parent, to_wx(message), "Info", wxOK | wxICON_INFORMATION);
    dialog.ShowModal();
}

bool wx_show_yes_or_no_dialog(const std::string& message, bool default_yes, wxWindow* parent)
{
    // No icon: the toolkit would otherwise pick one for a question.
    wxMessageDialog dialog(parent, to_wx(message), "Question",
                           wxYES_NO | wxICON_NONE | (default_yes ? 0 : wxNO_DEFAULT));
    return dialog.ShowModal() == wxID_YES;
}

bool wx_save_string_to_file(const std::string& path, const std::string& text, std::string& error)
{
    const std::string prefix = "Error! wx_save_string_to_file: ";
    wxFile file;
    if (!file.Open(to_wx(path), wxFile::write, 0666)) {
        error = prefix + "can not open [" + path + "]";
        return false;
    }
    if (file.Write(text.data(), text.size()) != text.size()) {
        error = prefix + "save [" + path + "] failed";
        return false;
    }
    return true;
}

bool wx_load_string_from_file(const std::string& path, std::string& text, std::string& error)
{
    const std::string prefix = "Error! wx_load_string_from_file: ";
    wxFile file;
    if (!wxFile::Exists(to_wx(path)) || !file.Open(to_wx(path), wxFile::read)) {
        error = prefix + "can not open [" + path + "]";
        return false;
    }
    const wxFileOffset length = file.Length();
    if (length < 0) {
        error = prefix + "load [" + path + "] failed";
        return false;
    }
    std::vector<char> buffer(std::size_t(length) + 1, '\0');
    if (file.Read(buffer.data(), std::size_t(length)) != ssize_t(length)) {
        error = prefix + "load [" + path + "] failed";
        return false;
    }
    text = buffer.data();
    return true;
}

} // namespace VWXHELPER
} // namespace QV
