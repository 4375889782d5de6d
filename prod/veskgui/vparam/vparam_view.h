// The "Parameter Editor" pane: lists the parameters that all selected nodes share, one
// record per parameter chosen by its type, and turns every edit into the graph editor's
// undoable commands on every selected node that has the parameter.
//
//   Parameter_view* view = new Parameter_view(parent, host);   // host may be null
//   VGRAPH::Selection_mgr::instance().set_param_editor(view);  // follows the canvas selection
//   view->set_selection({node});                               // or directly
//
// The host gives the view what lies outside the editor: the preview that takes live values
// while the user drags, the canvas to redraw after a change, the texture file chooser and
// where messages about refused input go.
#ifndef PROD_VESKGUI_VPARAM_VPARAM_VIEW_H
#define PROD_VESKGUI_VPARAM_VPARAM_VIEW_H

#include "prod/veskgui/canvas/selection_mgr.h"
#include "prod/veskgui/vparam/vparam_edit_session.h"
#include "prod/veskgui/vparam/vparam_param_state.h"

#include <wx/font.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VPARAM {

class Parameter_editor_control;

class Parameter_view_host {
public:
    virtual ~Parameter_view_host() = default;
    // The preview renderer that shows live values; null: the model alone follows.
    virtual VGRAPH::Interactive_change_target* interactive_renderer() { return nullptr; }
    virtual void redraw_canvas() {}
    // Asks for a texture file, starting at path; false when the user cancels. The default
    // shows the settings' "texture_files" open dialog.
    virtual bool choose_texture_file(wxWindow* parent, std::string& path);
    // A message about input the editor refused or changed; the default logs a warning.
    virtual void report(const std::string& message);
    // The main window's keyboard shortcuts, off while a text field of the editor has the
    // focus so that the keys typed reach the field.
    virtual void set_accelerators_enabled(bool enabled) { (void)enabled; }
    // The project's top-level nodes, whose outputs may feed a top-level node's inputs.
    virtual const COMPILER::Graph_library* top_level_library() { return nullptr; }
    // Asks for and sets a new size of an array parameter, as an undoable command.
    virtual void edit_array_size(COMPILER::Graph_node* node, COMPILER::Graph_parameter* parameter)
    {
        (void)node;
        (void)parameter;
    }
    // The kind of a texture file as the preview loads it (1 one-, 2 two-, 4 three-dimensional,
    // 5 cube map, 0 not loadable) for a sampler of the given kind; -1 when there is no
    // preview to ask.
    virtual int texture_kind(const std::string& file, int sampler_kind)
    {
        (void)file;
        (void)sampler_kind;
        return -1;
    }
    // A modal warning; the default shows a message box.
    virtual void show_warning(wxWindow* parent, const std::string& caption, const std::string& text);
};

class Parameter_view : public wxScrolledWindow, public VGRAPH::Selection_mgr::Listener {
public:
    enum { ID_TITLE = 16841 };

    Parameter_view(wxWindow* parent, Parameter_view_host* host = nullptr, int id = wxID_ANY);
    ~Parameter_view() override;

    void set_size(int x, int y, int width, int height);
    // The canvas's selection (its node states).
    void set_selection(const VGRAPH::Selection_mgr::Selection& selection) override;
    void set_selection(const std::vector<COMPILER::Graph_node*>& selection);
    const std::vector<COMPILER::Graph_node*>& get_selection() const { return m_session.get_selection(); }
    // After the graph editor changed parameters, groups or wires itself.
    void force_update() { do_update_ui(); }
    void do_update_ui();
    // A rebuild after the running event handler returns: a record may ask for one from a
    // click on one of its own windows, which the rebuild deletes.
    void refresh_parameters();
    void do_layout();
    std::string get_title() const;

    // What the records report.
    void parameter_editor_event(Parameter_editor_event kind, const std::string& name, const Graph_value& value);
    void set_parameter_enable_state(const std::string& name, bool enable);
    void reset_to_default(const std::string& name);
    void remove_attachment(const std::string& name);
    std::string get_attachment_name(const std::string& name) const { return m_session.get_attachment_name(name); }
    bool pick_texture(const std::string& current, std::string& result);
    void report(const std::string& message);
    void set_accelerators_enabled(bool enabled) { m_host->set_accelerators_enabled(enabled); }
    // Fills menu with the outputs that may feed name, as entries FIRST_ATTACH_ID + i.
    void create_attachment_sub_menu(wxMenu& menu, const std::string& name);
    // Wires the entry of the last attachment menu.
    void on_attachment_chosen(int index);
    void update_parameter_default(const std::string& name);
    void show_array_size_dialog(const std::string& name);
    // Warns when the picked file cannot be loaded into the sampler type.
    void check_texture_type(const std::string& file, const Graph_type& type);
    bool ambrel_selection() const { return m_session.ambrel_selection(); }
    enum { FIRST_ATTACH_ID = 20000 };
    // The class default of a parameter (not a member path) on the reference node; null
    // when there is none.
    const Graph_value* get_class_value(const std::string& name) const;
    // "default initializer from class" when the class's default of name depends on other
    // inputs; empty otherwise.
    std::string get_initialization_expression(const std::string& name) const;
    COMPILER::Graph_node* reference_node(const std::string& name) const { return m_session.reference_node(name); }

    Parameter_editor_control* editor() const { return m_editor; }
    Edit_session& session() { return m_session; }
    const Shared_parameters& shared() const { return m_shared; }

    // The header names the selection as it is named now (after a rename of its node).
    void set_title();

private:
    void on_size(wxSizeEvent& event);

    Parameter_view_host* m_host;
    Parameter_view_host m_default_host;
    wxBoxSizer* m_sizer = nullptr;    // in sizer mode only; owned by the window
    wxBoxSizer* m_column = nullptr;
    wxStaticText* m_title = nullptr;
    // The title's average character width, measured once per font: a drawing context costs
    // a font load, and the title is set on every change of the project's names.
    struct Title_measure {
        wxFont font;
        int average_width = 0;
    };
    Title_measure m_title_measure;
    wxPanel* m_header = nullptr;
    Parameter_editor_control* m_editor = nullptr;
    Edit_session m_session;
    Shared_parameters m_shared;
    bool m_refresh_pending = false;
    std::string m_attach_input;
    std::vector<Edit_session::Attach_candidate> m_attach_entries;
    int m_margin_x = 3, m_margin_y = 3;
};

} // namespace VPARAM
} // namespace QV

#endif
