/*
 * Moves one source file between the disk and a text field, and runs the compiler over it on
 * request. Loading accepts a file whole or not at all, and its outcome, kept in m_loaded, decides
 * whether the window may ever write. Compile and Ok both save through save_curr_file(), which also
 * renews m_saved, the text that has_edits() compares with. Cancel, Escape and the close box meet
 * in cancel(), which asks before edits are dropped. run_code_editor() wraps a window in one modal
 * run and carries its place and size over to the next.
 */
#include "prod/veskgui/vgraph/code_editor/code_editor_window.h"

#include "base/disk/replacement.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_button_row.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace QV {
namespace VGRAPH {

namespace {

// Walks the text by lead byte, which gives the number of continuation bytes to check. A NUL byte
// is refused too, although UTF-8 allows it; empty text passes.
bool valid_utf8(const std::string& text)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c == 0)
            return false;
        std::size_t extra;
        unsigned int code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, code = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte stands at i + extra and must lie inside the text. A lone C3
        // at the end of a one-byte text gives 0 + 1 >= 1 and is refused.
        if (i + extra >= n)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 41 =
            // 233, U+00E9. C0 AF ends at 0x2F, which one byte could hold, so the check below
            // refuses it as overlong.
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point.
        if ((extra == 1 && code < 0x80) || (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) ||
            (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

bool load_source_text(const std::string& path, std::string& text, std::string& error, std::size_t max_bytes)
{
    // Cleared before the first check, so that every failing return leaves text empty whatever the
    // caller passed in.
    text.clear();
    error.clear();
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        error = "Could not read '" + path + "': " + std::strerror(errno);
        return false;
    }
    // Tested before fopen(), which on a pipe would block until something opens it for writing.
    if (!S_ISREG(info.st_mode)) {
        error = "Could not read '" + path + "': it is not a file";
        return false;
    }
    if (std::size_t(info.st_size) > max_bytes) {
        error = "Could not read '" + path + "': the file is too large to edit";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "Could not read '" + path + "': " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    std::size_t got;
    bool too_large = false;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Counted again while reading, since the file may have grown after stat(). The test comes
        // before the append, so text never exceeds max_bytes; a file of exactly that size is
        // accepted.
        if (text.size() + got > max_bytes) {
            too_large = true;
            break;
        }
        text.append(buffer, got);
    }
    // Asked before fclose(), after which the stream may no longer be used.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || too_large) {
        error = "Could not read '" + path + "': " + (too_large ? "the file is too large to edit" : "read error");
        text.clear();
        return false;
    }
    if (!valid_utf8(text)) {
        error = "Could not read '" + path + "': it is not UTF-8 text";
        text.clear();
        return false;
    }
    return true;
}

bool save_source_text(const std::string& path, const std::string& text, std::string& error)
{
    error.clear();
    DISK::Replacement save(path.c_str());
    if (!save.create()) {
        error = "Could not save '" + path + "': " + std::strerror(save.get_error());
        return false;
    }
    FILE* file = std::fopen(save.scratch_path().c_str(), "wb");
    // Empty text is a valid save: fwrite() then returns 0, which equals the size.
    bool ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file)
        ok = DISK::sync_stream(file) && ok;
    // Closing can still report a write error, so its result counts before commit() is reached.
    if (file && std::fclose(file) != 0)
        ok = false;
    // commit() runs only when all bytes were written, synced and closed without an error. The
    // reason is added to the message only if the replacement holds one.
    if (!ok || !save.commit()) {
        error = "Could not save '" + path + "'" + (save.get_error() ? std::string(": ") + std::strerror(save.get_error()) : "");
        return false;
    }
    return true;
}

Code_editor_ctrl::Code_editor_ctrl(wxWindow* parent, wxWindowID id)
    : wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(600, 400),
                 wxTE_MULTILINE | wxTE_RICH2 | wxHSCROLL)
{
    Bind(wxEVT_KEY_DOWN, &Code_editor_ctrl::on_key_down, this);
}

void Code_editor_ctrl::scroll_to_top()
{
    SetFocus();
    SetInsertionPoint(0);
    // An empty selection at the start; (-1, -1) would select the whole text.
    SetSelection(0, 0);
    ShowPosition(0);
}

void Code_editor_ctrl::on_key_down(wxKeyEvent& event)
{
    // Returning without Skip() consumes the key, which in a dialog would otherwise move the focus
    // to the next control. In a read-only field Tab keeps that meaning.
    if (event.GetKeyCode() == WXK_TAB && IsEditable()) {
        WriteText("\t");
        return;
    }
    event.Skip();
}

Code_editor_window::Code_editor_window(wxWindow* parent, const char* file_path, Code_compiler* compiler)
    : wxDialog(parent, wxID_ANY, "Edit Code", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER),
      m_path(file_path ? file_path : ""), m_compiler(compiler)
{
    // Comes first, because the steps below write to the code field and the output pane.
    build_ui();
    if (m_compiler)
        m_compiler->compile(m_path);
    std::string text, error;
    m_loaded = load_source_text(m_path, text, error);
    if (m_loaded) {
        m_code->ChangeValue(wxString::FromUTF8(text.data(), text.size()));
        // Read back from the field instead of taken from text, so that a change the control makes
        // to the text on its own does not count as an edit.
        m_saved = m_code->GetValue();
    } else {
        // Nothing of the file is in the field, so the field must never go back to the file.
        m_code->SetEditable(false);
        append_to_log(error.c_str());
    }
    m_code->scroll_to_top();
}

void Code_editor_window::build_ui()
{
    m_code = new Code_editor_ctrl(this, ID_CODE);
    m_code->SetFont(wxFont(12, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    m_output = new wxTextCtrl(this, ID_OUTPUT, wxEmptyString, wxDefaultPosition, wxSize(600, 100),
                              wxTE_MULTILINE | wxTE_RICH2 | wxHSCROLL | wxTE_READONLY);
    m_output->SetBackgroundColour(*wxLIGHT_GREY);
    m_compile = new wxButton(this, ID_COMPILE, "Compile");
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_compile, 1, wxALIGN_CENTER | wxALL, 8);
    VWXHELPER::Ok_cancel_row style;
    style.ok_label = "Ok";
    style.cancel_label = "Cancel";
    style.flags = wxALIGN_CENTER | wxALL;
    style.border = 8;
    style.ok_is_default = false;
    style.cancel_first = true;
    style.proportion = 1;
    const VWXHELPER::Ok_cancel_buttons pair = VWXHELPER::add_ok_cancel_buttons(this, buttons, style);
    m_cancel = pair.cancel;
    m_ok = pair.ok;
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    // The code field and the output box share the height 10 to 2, while the button row keeps its
    // own.
    top->Add(m_code, 10, wxEXPAND | wxALL, 8);
    wxStaticBoxSizer* output = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, "Output"), wxVERTICAL);
    output->Add(m_output, 1, wxEXPAND | wxALL, 1);
    top->Add(output, 2, wxEXPAND | wxALL, 8);
    top->Add(buttons, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);
    Bind(wxEVT_BUTTON, &Code_editor_window::on_compile, this, ID_COMPILE);
    // The bound handlers do not call Skip(), so wxDialog's own handling of these ids, which would
    // end the dialog, does not run. That is what lets a failed save or a "no" keep the window
    // open.
    Bind(wxEVT_BUTTON, &Code_editor_window::on_accept_btn, this, wxID_OK);
    // Escape presses Cancel (the dialog's escape button), never Ok, which would save.
    Bind(wxEVT_BUTTON, &Code_editor_window::on_cancel_btn, this, wxID_CANCEL);
    SetEscapeId(wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &Code_editor_window::OnClose, this);
}

void Code_editor_window::set_class(const char* class_name)
{
    m_class = class_name ? class_name : "";
    SetTitle(wxString::FromUTF8(("Vesk Code Editor:  " + m_class).c_str()));
}

bool Code_editor_window::save_curr_file()
{
    // The field of a file that did not load is empty, and saving it would wipe the file.
    if (!m_loaded)
        return false;
    std::string error;
    const wxString value = m_code->GetValue();
    const wxScopedCharBuffer text = value.utf8_str();
    if (!save_source_text(m_path, std::string(text.data(), text.length()), error)) {
        append_to_log(error.c_str());
        return false;
    }
    // Set only after a successful save, so after a failure has_edits() still reports the edits and
    // Cancel still asks.
    m_saved = value;
    return true;
}

bool Code_editor_window::has_edits() const
{
    // Compares contents, so typing something and taking it back leaves no edit.
    return m_loaded && m_code->GetValue() != m_saved;
}

void Code_editor_window::append_to_log(const char* line)
{
    const char* text = line ? line : "";
    // The line goes through "%s", so percent signs in a compiler message are not read as a format.
    if (LOG::mod_log)
        LOG::mod_log->stat(SYSTEM::M_VCODE, LOG::ILogger::MISC, "%s", text);
    m_output->AppendText(wxString::FromUTF8(text) + "\n");
}

void Code_editor_window::compile()
{
    if (!m_compiler)
        return;
    const std::vector<std::string> messages = m_compiler->compile(m_path);
    if (messages.empty()) {
        append_to_log(("Successfully compiled '" + m_path + "'").c_str());
        return;
    }
    for (const std::string& message : messages)
        append_to_log(("Compilation error: " + message).c_str());
}

void Code_editor_window::on_compile(wxCommandEvent& event)
{
    (void)event;
    // The pane answers for this compile only: earlier messages would name lines that have
    // moved since.
    m_output->Clear();
    // Compiling the file on the disk after its save failed would report on text the user no
    // longer sees.
    if (m_loaded && !save_curr_file()) {
        append_to_log(("Not compiled: the edits could not be saved to '" + m_path + "'").c_str());
        return;
    }
    // Also reached when the file did not load: nothing is saved then, and the file is compiled as
    // it lies on the disk.
    compile();
}

void Code_editor_window::on_accept_btn(wxCommandEvent& event)
{
    (void)event;
    // A failed save keeps the window, and with it the edits, open.
    if (m_loaded && !save_curr_file())
        return;
    // EndModal() is valid only during a modal run; a window shown with Show() is hidden instead.
    // The result 0 also comes from a window whose file did not load, where nothing was saved.
    if (IsModal())
        EndModal(0);
    else
        Hide();
}

bool Code_editor_window::confirm_close()
{
    return wxMessageBox("Are you sure you want to close the Editor?\nAll unsaved changes will be lost.",
                        "Editor closing confirmation", wxYES_NO | wxICON_QUESTION, this) == wxYES;
}

bool Code_editor_window::cancel()
{
    if (has_edits() && !confirm_close())
        return false;
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
    return true;
}

void Code_editor_window::on_cancel_btn(wxCommandEvent& event)
{
    (void)event;
    cancel();
}

void Code_editor_window::OnClose(wxCloseEvent& event)
{
    // A close that cannot be vetoed ends the window without asking, since a "no" could not be
    // honoured.
    if (!event.CanVeto()) {
        if (IsModal())
            EndModal(wxID_CANCEL);
        else
            event.Skip();
        return;
    }
    if (!cancel())
        event.Veto();
}

int run_code_editor(wxWindow* parent, const std::string& path, const std::string& class_name,
                    Code_compiler* compiler, Code_editor_geometry& geometry)
{
    Code_editor_window window(parent, path.c_str(), compiler);
    window.set_class(class_name.c_str());
    window.SetSize(geometry.x, geometry.y, geometry.width, geometry.height, wxSIZE_AUTO_WIDTH | wxSIZE_AUTO_HEIGHT);
    const int result = window.ShowModal();
    // Read after every result, Cancel included, and while the window object still exists.
    const wxRect rect = window.GetRect();
    geometry.x = rect.x, geometry.y = rect.y, geometry.width = rect.width, geometry.height = rect.height;
    return result;
}

} // namespace VGRAPH
} // namespace QV
