// The editor's reports to the user: compiler errors of a shader file, errors of a Korvid
// compile or library load, errors, warnings (some of which the user can switch off) and
// information. Errors go to a non-modal error window and into the process log; warnings and
// information to modal boxes. Every window sizes itself to its text. A null parent is
// reported through the toolkit log and the window made without one.
#ifndef PROD_VESKGUI_DIALOGS_VESK_DIALOGS_H
#define PROD_VESKGUI_DIALOGS_VESK_DIALOGS_H

#include <wx/dialog.h>
#include <wx/font.h>

#include <string>
#include <vector>

class wxCheckBox;
class wxTextCtrl;

namespace QV {
namespace SYNTAX_TREE {
class Compiler_error;
}
namespace COMPILER {
class Korvid_error;
}
namespace VSETTINGS {
class Settings;
}
namespace VESKGUI {

enum Message_type { MESSAGE_ERROR = 0, MESSAGE_WARNING = 1, MESSAGE_INFO = 2 };

std::string default_caption(const std::string& caption, int type);
// What the user reads when a file of theirs could not be written: the file, why (the errno
// of the failure, none when 0) and that the file on the disk is as it was.
std::string failed_save_text(const std::string& path, int error);
void log_error_messages(const std::vector<SYNTAX_TREE::Compiler_error>& errors);
std::string compiler_error_list_to_string(const std::vector<SYNTAX_TREE::Compiler_error>& errors);
std::string korvid_error_list_to_string(const std::vector<COMPILER::Korvid_error>& errors);
// Width of the widest line and the sum of the line heights of the control's text, in the
// editor's text font.
wxSize get_text_size(wxTextCtrl* control);
// Swiss, 9 points, "DejaVu LGC Sans" where that face exists.
wxFont editor_text_font();

class Message_dialog : public wxDialog {
public:
    Message_dialog(wxWindow* parent, const std::string& caption, const std::string& message,
                   bool with_checkbox);
    bool is_checked() const;
    wxTextCtrl* get_text_control() const { return m_text; }
    wxCheckBox* get_checkbox() const { return m_checkbox; }

private:
    std::string m_message;
    wxTextCtrl* m_text = nullptr;
    wxCheckBox* m_checkbox = nullptr;
};

class Error_window : public wxDialog {
public:
    enum { ID_TEXT = 16814, ID_OK = 16815 };
    Error_window(wxWindow* parent, const std::string& caption, const std::string& message);
    wxTextCtrl* get_text_control() const { return m_text; }
    void on_cancel_btn(wxCommandEvent& event);

private:
    wxTextCtrl* m_text = nullptr;
};

// Each shows its window and returns: the error windows stay open, the boxes are modal.
Error_window* display_compile_error_dialog(wxWindow* parent,
                                           const std::vector<SYNTAX_TREE::Compiler_error>& errors,
                                           const std::string& file_name);
Error_window* display_korvid_error_dialog(wxWindow* parent, const std::string& caption,
                                          const std::vector<COMPILER::Korvid_error>& errors,
                                          const std::vector<std::string>& lines);
Error_window* display_korvid_error_dialog(wxWindow* parent, const std::string& caption,
                                          const std::vector<COMPILER::Korvid_error>& errors);
Error_window* display_error_dialog(wxWindow* parent, const std::string& caption,
                                   const std::string& message);
void display_warning_dialog(wxWindow* parent, const std::string& caption, const std::string& message);
void display_info_dialog(wxWindow* parent, const std::string& caption, const std::string& message);
// When the boolean setting `key` is true, a warning with a check box whose tick switches the
// warning off (the setting becomes false); nothing when it is false; a warning without the
// box, and a complaint, when the key is not registered.
void display_warning_dialog_with_check(wxWindow* parent, const std::string& caption,
                                       const std::string& message, const std::string& key,
                                       VSETTINGS::Settings& settings);

} // namespace VESKGUI
} // namespace QV

#endif
