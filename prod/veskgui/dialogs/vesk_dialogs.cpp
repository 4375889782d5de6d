/*
 * Builds the editor's message windows and the texts they show. Errors are flattened into one
 * string, written to the process log when there is one, and shown in a non-modal window that
 * destroys itself when closed. Warnings and information use a Message_dialog on the stack, which
 * blocks until the user closes it. Both window classes take their first size from get_text_size
 * and share closing_key, so that a plain Return or Escape closes them.
 */
#include "prod/veskgui/dialogs/vesk_dialogs.h"

#include "base/log/log.h"
#include "compiler/syntax_tree/syntax_tree_error.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"
#include "shadergraph/model/korvid_source.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/fontenum.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace QV {
namespace VESKGUI {

namespace {

void orphan(wxWindow* parent, const char* text)
{
    // The callers go on and build the window without a parent. One call can leave several notes,
    // since display functions and window constructors both check.
    if (!parent)
        VWXHELPER::Vwxhelper_log::instance()->warning(text);
}

const long TEXT_STYLE = wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH | wxTE_DONTWRAP | wxVSCROLL | wxHSCROLL;

bool closing_key(const wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    // HasAnyModifiers counts Shift as well, so Shift+Return or Ctrl+Return is left to the focused
    // control and only the bare keys close a window.
    return !event.HasAnyModifiers() && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE);
}

} // namespace

std::string default_caption(const std::string& caption, int type)
{
    if (!caption.empty())
        return caption;
    switch (type) {
    case MESSAGE_ERROR: return "zelvan vesk - Error";
    case MESSAGE_WARNING: return "zelvan vesk - Warning";
    case MESSAGE_INFO: return "zelvan vesk - Info";
    default:
        VWXHELPER::Vwxhelper_log::instance()->error("Error! default_caption: unknown message type.\n");
        return "zelvan vesk - ";
    }
}

std::string failed_save_text(const std::string& path, int error)
{
    // The text says that the old file is intact, so it suits only a writer that leaves the target
    // untouched on failure. With ENOSPC the second line gives the system's words for a full disk.
    std::string text = "Could not write file '" + path + "'\n";
    if (error != 0)
        text += std::string(std::strerror(error)) + "; the file on the disk is as it was.\n";
    else
        text += "The file on the disk is as it was.\n";
    return text + "Check disk space and permissions.";
}

std::string compiler_error_list_to_string(const std::vector<SYNTAX_TREE::Compiler_error>& errors)
{
    std::string text;
    for (const SYNTAX_TREE::Compiler_error& error : errors) {
        // The string is handed over to the caller, and the array form of unique_ptr releases it
        // with delete[]. A null result becomes an empty line, so the text still has a line for the
        // error.
        std::unique_ptr<char[]> line(error.get_error_string());
        text += (line ? line.get() : "") + std::string("\n");
    }
    return text;
}

void log_error_messages(const std::vector<SYNTAX_TREE::Compiler_error>& errors)
{
    if (!LOG::mod_log)
        return;
    for (const SYNTAX_TREE::Compiler_error& error : errors) {
        std::unique_ptr<char[]> line(error.get_error_string());
        // The message goes in as an argument of %s and not as the format, since compiler text may
        // hold percent signs of its own.
        LOG::mod_log->error(SYSTEM::M_VESK, LOG::ILogger::MISC, 1, "%s", line ? line.get() : "");
    }
}

std::string korvid_error_list_to_string(const std::vector<COMPILER::Korvid_error>& errors)
{
    std::string text;
    for (const COMPILER::Korvid_error& record : errors)
        for (const COMPILER::Korvid_message& message : record.messages)
            text += message.text + "\n";
    return text;
}

wxFont editor_text_font()
{
    const wxString face = "DejaVu LGC Sans";
    // An empty face name leaves the choice to the toolkit, which then goes by the Swiss family.
    return wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                  wxFontEnumerator::IsValidFacename(face) ? face : wxString());
}

// Walks from one line feed to the next, keeping the largest width and adding up the heights. An
// empty line between two others adds no width but a full line height, measured on a blank. A line
// feed at the end counts as one more empty line, and an empty text as one line.
wxSize get_text_size(wxTextCtrl* control)
{
    const wxString text = control->GetValue();
    wxClientDC dc(control);
    wxFont font = editor_text_font();
    dc.SetFont(font.IsOk() ? font : *wxNORMAL_FONT);
    int width = 0, height = 0;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        const wxString line = text.substr(start, end == wxString::npos ? wxString::npos : end - start);
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(line.empty() ? wxString(" ") : line, &w, &h);
        if (line.empty())
            w = 0;
        width = std::max(width, int(w));
        height += int(h);
        if (end == wxString::npos)
            break;
        start = end + 1;
    }
    return wxSize(width, height);
}

// ---------------------------------------------------------------------------------------

Message_dialog::Message_dialog(wxWindow* parent, const std::string& caption,
                               const std::string& message, bool with_checkbox)
    : wxDialog(parent, wxID_ANY, VWXHELPER::to_wx(caption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxRESIZE_BORDER),
      m_message(message)
{
    orphan(parent, "Message_dialog: orphan dialog\n");
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    m_text = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, TEXT_STYLE);
    m_text->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    m_text->SetFont(editor_text_font());
    m_text->SetValue(VWXHELPER::to_wx(message));
    const wxSize size = get_text_size(m_text);
    // Text of 300 by 45 pixels gives a control of 340 by 135. There is no upper limit here, unlike
    // in Error_window.
    m_text->SetInitialSize(wxSize(size.x + 40, size.y + 90));
    sizer->Add(m_text, 10, wxEXPAND | wxALL, 12);
    if (with_checkbox) {
        m_checkbox = new wxCheckBox(this, wxID_ANY, "Don't show this message again");
        m_checkbox->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
        sizer->Add(m_checkbox, 0, wxEXPAND | wxALL, 8);
    }
    sizer->Add(CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxALL, 10);
    SetSizer(sizer);
    sizer->Fit(this);
    // The text has the focus, so that it can be selected and copied at once; it would keep
    // Return, so both keys close the box wherever the focus is.
    m_text->SetFocus();
    // The hook sees a key before the focused control does, and Skip passes on those that do not
    // close the box. EndModal is allowed only during ShowModal, so a box opened with Show is
    // hidden instead.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (!closing_key(event)) {
            event.Skip();
            return;
        }
        if (IsModal())
            EndModal(wxID_OK);
        else
            Hide();
    });
}

// False also when the box was made without a check box. Closing a modal box does not delete it, so
// the answer can be read after ShowModal returns.
bool Message_dialog::is_checked() const { return m_checkbox && m_checkbox->GetValue(); }

// Must be created with new, since closing it ends in Destroy, which deletes the object. The
// pointer that the display functions return is therefore valid only until the user closes the
// window.
Error_window::Error_window(wxWindow* parent, const std::string& caption, const std::string& message)
    : wxDialog(parent, wxID_ANY, VWXHELPER::to_wx(caption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxRESIZE_BORDER)
{
    orphan(parent, "Error_window: orphan dialog\n");
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    m_text = new wxTextCtrl(this, ID_TEXT, wxEmptyString, wxDefaultPosition, wxDefaultSize, TEXT_STYLE);
    m_text->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
    sizer->Add(m_text, 10, wxEXPAND | wxALL, 2);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer(4);
    wxButton* ok = new wxButton(this, ID_OK, "Ok");
    ok->SetDefault();
    row->Add(ok, 2, wxEXPAND | wxALL, 5);
    row->AddStretchSpacer(4);
    sizer->Add(row, 0, wxEXPAND | wxALL, 2);
    SetSizer(sizer);
    sizer->SetSizeHints(this);
    m_text->SetValue(VWXHELPER::to_wx(message));
    const wxSize size = get_text_size(m_text);
    // Capped at 1024 by 800, beyond which the text scrolls: text of 2000 by 100 pixels gives a
    // window of 1024 by 220. The default coordinates leave the position as it is.
    SetSize(wxDefaultCoord, wxDefaultCoord, std::min(size.x + 40, 1024), std::min(size.y + 120, 800),
            wxSIZE_USE_EXISTING);
    // ID_OK is the window's own number, not wxID_OK, so the dialog's built-in handling of the
    // standard button does not apply and this handler has to close the window.
    Bind(wxEVT_BUTTON, &Error_window::on_cancel_btn, this, ID_OK);
    // Return and Escape close it as Ok does, also while the text has the focus.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (!closing_key(event)) {
            event.Skip();
            return;
        }
        wxCommandEvent close(wxEVT_BUTTON, ID_OK);
        on_cancel_btn(close);
    });
}

void Error_window::on_cancel_btn(wxCommandEvent&)
{
    // Destroy deletes a top-level window later, once pending events are handled, so the window's
    // own handler may call it. Hide takes it off the screen at once.
    Hide();
    Destroy();
}

// ---------------------------------------------------------------------------------------

namespace {

Error_window* show_error_window(wxWindow* parent, const std::string& caption, const std::string& text)
{
    Error_window* window = new Error_window(parent, caption, text);
    window->Show();
    return window;
}

void log_korvid_messages(const std::vector<COMPILER::Korvid_error>& errors)
{
    if (!LOG::mod_log)
        return;
    for (const COMPILER::Korvid_error& record : errors)
        for (const COMPILER::Korvid_message& message : record.messages)
            LOG::mod_log->error(SYSTEM::M_VESK, LOG::ILogger::MISC, 1, "%s", message.text.c_str());
}

} // namespace

Error_window* display_compile_error_dialog(wxWindow* parent,
                                           const std::vector<SYNTAX_TREE::Compiler_error>& errors,
                                           const std::string& file_name)
{
    orphan(parent, "display_compiler_error_dialog: orphan dialog\n");
    log_error_messages(errors);
    return show_error_window(parent, "There were errors in file:" + file_name,
                             compiler_error_list_to_string(errors));
}

Error_window* display_korvid_error_dialog(wxWindow* parent, const std::string& caption,
                                          const std::vector<COMPILER::Korvid_error>& errors,
                                          const std::vector<std::string>& lines)
{
    orphan(parent, "display_korvid_error_dialog:2 orphan dialog\n");
    log_korvid_messages(errors);
    // Messages come first, then a blank line, then the extra lines: message a with line b gives a,
    // an empty line, b. Without messages the blank line is left out.
    std::string text = korvid_error_list_to_string(errors);
    if (!lines.empty()) {
        if (!text.empty())
            text += "\n";
        for (const std::string& line : lines)
            text += line + "\n";
    }
    return show_error_window(parent, default_caption(caption, MESSAGE_ERROR), text);
}

Error_window* display_korvid_error_dialog(wxWindow* parent, const std::string& caption,
                                          const std::vector<COMPILER::Korvid_error>& errors)
{
    orphan(parent, "display_korvid_error_dialog:1 orphan dialog\n");
    return display_korvid_error_dialog(parent, caption, errors, std::vector<std::string>());
}

Error_window* display_error_dialog(wxWindow* parent, const std::string& caption,
                                   const std::string& message)
{
    orphan(parent, "display_error_dialog: orphan dialog\n");
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_VESK, LOG::ILogger::MISC, 2, "%s", message.c_str());
    return show_error_window(parent, default_caption(caption, MESSAGE_ERROR), message);
}

void display_warning_dialog(wxWindow* parent, const std::string& caption, const std::string& message)
{
    orphan(parent, "display_warning_dialog: orphan dialog\n");
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_VESK, LOG::ILogger::MISC, 1, "%s", message.c_str());
    // The editor's own box, whose text the user can select and copy (a path, an error).
    Message_dialog dialog(parent, default_caption(caption, MESSAGE_WARNING), message, false);
    dialog.ShowModal();
}

void display_info_dialog(wxWindow* parent, const std::string& caption, const std::string& message)
{
    orphan(parent, "display_info_dialog: orphan dialog\n");
    Message_dialog dialog(parent, default_caption(caption, MESSAGE_INFO), message, false);
    dialog.ShowModal();
}

void display_warning_dialog_with_check(wxWindow* parent, const std::string& caption,
                                       const std::string& message, const std::string& key,
                                       VSETTINGS::Settings& settings)
{
    orphan(parent, "display_warning_dialog_with_check: orphan dialog\n");
    const std::string title = default_caption(caption, MESSAGE_WARNING);
    // An unregistered key has no value to switch off, so the warning is shown at every call,
    // without a box.
    if (!settings.peek_dict().is_defined(key)) {
        VWXHELPER::Vwxhelper_log::instance()->error("display_warning_dialog_with_check: not registered [" +
                                                     key + "], no checkbox is shown.\n");
        Message_dialog dialog(parent, title, message, false);
        dialog.ShowModal();
        return;
    }
    // Only the exact text 1 counts as on; any other value suppresses the warning.
    if (settings.peek_dict().find(key)->second.get_text() != "1")
        return;
    orphan(parent, "display_warning_with_disable: orphan dialog\n");
    Message_dialog dialog(parent, title, message, true);
    dialog.ShowModal();
    // Written after either answer: ticked stores false, which stops the next call at the test
    // above, and unticked stores true again. Only the registry in memory changes here, not a file.
    settings.peek_dict().insert(key, CONT::Dictionary_value(!dialog.is_checked()));
}

} // namespace VESKGUI
} // namespace QV
