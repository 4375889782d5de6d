// The dialogs of the packaged-class commands and the canvas's text questions.
//
//   Create_ambrel_dlg dialog(canvas_window, &bsdf_classes);     // null map: a plain Ambrel
//   if (dialog.ShowModal() == wxID_OK) use(dialog.get_name(), dialog.get_bsdf());
//
//   Rename_parameter_dialog rename(canvas_window, "k", "Key", false);
//   if (rename.ShowModal() == wxID_OK) use(rename.get_internal_name(), rename.get_display_name());
//
// Neither checks what is typed: the commands that take the names filter and check them.
#ifndef PROD_VESKGUI_VGRAPH_AMBREL_DIALOGS_AMBREL_DIALOGS_H
#define PROD_VESKGUI_VGRAPH_AMBREL_DIALOGS_AMBREL_DIALOGS_H

#include "prod/veskgui/vgraph/ambrel_packaging.h"
#include "prod/veskgui/vgraph/graph_renames.h"
#include "prod/veskgui/vgraph/parameter_edits.h"

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace QV {
namespace VGRAPH {

// BSDF display name -> class name, from every source class carrying a "bsdf_name" annotation
// with a text; a later class of the same text replaces an earlier one.
std::map<std::string, std::string> bsdf_map(const std::vector<const COMPILER::Graph_node_class*>& classes);

class Create_ambrel_dlg : public wxDialog
{
public:
    Create_ambrel_dlg(wxWindow* parent, const std::map<std::string, std::string>* bsdf_classes);

    std::string get_name() const;
    // The class of the chosen BSDF; empty when none is chosen.
    std::string get_bsdf() const;
    void update_name_ctrl();

    wxTextCtrl* get_name_ctrl() const { return m_name; }
    wxChoice* get_choice() const { return m_choice; }

private:
    void on_bsdf_type_selected(wxCommandEvent& event);

    wxTextCtrl* m_name = nullptr;
    wxChoice* m_choice = nullptr;
    std::vector<std::string> m_classes;   // per choice entry
};

// Runs the dialog; on OK name (and, when given, bsdf) take the answers and the result is true.
bool create_new_ambrel_dialog(wxWindow* parent, const std::map<std::string, std::string>& bsdf_classes,
                              std::string& name, std::string* bsdf);

class Rename_parameter_dialog : public wxDialog
{
public:
    Rename_parameter_dialog(wxWindow* parent, const char* internal_name, const char* display_name, bool is_new);

    const std::string& get_internal_name() const { return m_internal_result; }
    const std::string& get_display_name() const { return m_display_result; }
    wxTextCtrl* get_internal_ctrl() const { return m_internal; }
    wxTextCtrl* get_display_ctrl() const { return m_display; }

    void on_ok(wxCommandEvent& event);

private:
    wxTextCtrl* m_display = nullptr;
    wxTextCtrl* m_internal = nullptr;
    std::string m_internal_result;
    std::string m_display_result;
};

// The canvas's questions as modal toolkit dialogs over its window, captioned "zelvan vesk".
class Canvas_prompts : public Name_prompt, public Parameter_edit_host
{
public:
    // The value dialog belongs to the parameter editor, which installs it when it starts.
    using Value_dialog = std::function<bool(wxWindow* parent, const std::string& prompt, const COMPILER::Graph_type&,
                                            COMPILER::Graph_value&)>;
    static void set_value_dialog(Value_dialog dialog);

    explicit Canvas_prompts(wxWindow* parent) : m_parent(parent) {}
    bool ask(const std::string& prompt, std::string& entry) override { return ask_text(prompt, entry); }
    bool ask_text(const std::string& prompt, std::string& entry) override;
    void show_message(const std::string& text) override;
    bool ask_parameter_names(const std::string& internal_name, const std::string& display_name, bool is_new,
                             std::string& new_internal_name, std::string& new_display_name) override;
    bool ask_value(const std::string& prompt, const COMPILER::Graph_type& type, COMPILER::Graph_value& value) override;
    // The picker remembers its custom colours from one use to the next, in this process.
    bool pick_colour(const std::string& title, unsigned char rgb[3]) override;
    bool choose_texture_file(std::string& path) override;
    // Where the values these dialogs set go first (not owned; null: nowhere).
    void set_interactive_renderer(Interactive_change_target* renderer) { m_renderer = renderer; }
    Interactive_change_target* interactive_renderer() override { return m_renderer; }

private:
    wxWindow* m_parent;
    Interactive_change_target* m_renderer = nullptr;
};

// Packaging's questions as the toolkit dialogs over the canvas's window; bsdf_classes is
// the BSDF list the material form offers (see bsdf_map).
class Canvas_packaging_host : public Packaging_host
{
public:
    Canvas_packaging_host(wxWindow* parent, const std::map<std::string, std::string>& bsdf_classes)
        : m_parent(parent), m_bsdf_classes(bsdf_classes)
    {
    }
    bool ask_ambrel_name(std::string& name, std::string* bsdf) override
    {
        return create_new_ambrel_dialog(m_parent, m_bsdf_classes, name, bsdf);
    }
    void show_message(const std::string& caption, const std::string& text) override;

private:
    wxWindow* m_parent;
    std::map<std::string, std::string> m_bsdf_classes;
};

} // namespace VGRAPH
} // namespace QV

#endif
