// The built-in code editor: a modal window over one source file with a code field, an output
// pane and the buttons Compile, Cancel and Ok. Compile saves and compiles, the pane then
// listing that compile's messages only; Ok saves and ends the window with 0; Cancel, Escape
// and closing end it with wxID_CANCEL without writing the file, asking first when the field
// holds edits that are not saved.
//
//   Code_editor_window editor(canvas_window, path.c_str(), &compiler);
//   editor.set_class("Phong");
//   if (editor.ShowModal() == 0) { ... reload the class ... }
//
// The file is replaced through a scratch file, never truncated in place. A save that fails
// keeps the window open with the edits, and a file that could not be read is never written:
// the field then holds nothing of the file.
#ifndef PROD_VESKGUI_VGRAPH_CODE_EDITOR_CODE_EDITOR_WINDOW_H
#define PROD_VESKGUI_VGRAPH_CODE_EDITOR_CODE_EDITOR_WINDOW_H

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

namespace QV {
namespace VGRAPH {

// Compiles the file the editor edits; the printed compiler messages, empty when there were none.
class Code_compiler
{
public:
    virtual ~Code_compiler() {}
    virtual std::vector<std::string> compile(const std::string& path) = 0;
};

// The file's text: false, with error set, when it cannot be read, is larger than max_bytes,
// or is no UTF-8 text (a NUL byte or an invalid sequence), so that nothing of it is shown.
bool load_source_text(const std::string& path, std::string& text, std::string& error,
                      std::size_t max_bytes = std::size_t(64) << 20);
// Replaces the file with text through a scratch file; false, with error set and the old
// file whole, on failure.
bool save_source_text(const std::string& path, const std::string& text, std::string& error);

class Code_editor_ctrl : public wxTextCtrl
{
public:
    Code_editor_ctrl(wxWindow* parent, wxWindowID id);
    void scroll_to_top();
    void on_key_down(wxKeyEvent& event);
};

class Code_editor_window : public wxDialog
{
public:
    enum { ID_CODE = 16900, ID_OUTPUT, ID_COMPILE };

    // compiler may be null: Compile then only saves.
    Code_editor_window(wxWindow* parent, const char* file_path, Code_compiler* compiler);

    void set_class(const char* class_name);
    virtual bool save_curr_file();
    void append_to_log(const char* line);

    bool is_loaded() const { return m_loaded; }
    Code_editor_ctrl* get_code_field() const { return m_code; }
    wxTextCtrl* get_output_pane() const { return m_output; }
    wxButton* get_compile_button() const { return m_compile; }
    wxButton* get_ok_button() const { return m_ok; }
    wxButton* get_cancel_button() const { return m_cancel; }
    // The field differs from the file as last loaded or saved.
    bool has_edits() const;

    void on_compile(wxCommandEvent& event);
    void on_accept_btn(wxCommandEvent& event);
    void on_cancel_btn(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    // The question before the edits are dropped; true to drop them. A test replaces it.
    virtual bool confirm_close();

private:
    void build_ui();
    void compile();
    // Ends the window with wxID_CANCEL unless the user keeps the edits; the file is not written.
    bool cancel();

    std::string m_path;
    std::string m_class;
    Code_compiler* m_compiler;
    bool m_loaded = false;
    // The field's text as the file holds it.
    wxString m_saved;
    Code_editor_ctrl* m_code = nullptr;
    wxTextCtrl* m_output = nullptr;
    wxButton* m_compile = nullptr;
    wxButton* m_ok = nullptr;
    wxButton* m_cancel = nullptr;
};

// Where the built-in editor last stood in a view; it reopens there.
struct Code_editor_geometry {
    int x = 50, y = 40, width = 800, height = 700;
};

// Runs the editor modally on the file for the class, at the remembered place and size, which
// it then remembers anew; the modal result (0 after Ok).
int run_code_editor(wxWindow* parent, const std::string& path, const std::string& class_name,
                    Code_compiler* compiler, Code_editor_geometry& geometry);

} // namespace VGRAPH
} // namespace QV

#endif
