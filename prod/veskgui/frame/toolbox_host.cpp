/*
 * Carries out the shader toolbox's commands on the main window, the shader library, the project
 * and the canvas, none of which it owns. Plain questions and errors go through prompts fetched at
 * each use, while list confirmations, file choosers and the code editor are windows built on the
 * stack for one call. Removals from the project go to Project_removals together with a short-lived
 * Removal_host, which answers from the canvas and sends its list question back to ask_user_custom.
 * The two free functions at the end attach a tree-view panel to the host and its sources, and
 * detach it again.
 */
#include "prod/veskgui/frame/toolbox_host.h"

#include "prod/veskgui/frame/toolbox_sources.h"
#include "prod/veskgui/frame/vesk_frame.h"
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/library_manager/veskgui_library_manager.h"
#include "prod/veskgui/project/project.h"
#include "prod/veskgui/itemview/vexplore_listview_confirmation_dialog.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "prod/veskgui/canvas/graph_view.h"
#include "prod/veskgui/canvas/selection_mgr.h"
#include "prod/veskgui/vgraph/code_editor/code_editor_window.h"
#include "prod/veskgui/vgraph/code_editor/korvid_code_compiler.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/project_removals.h"
#include "preview/shared/vsettings/vsettings_file_chooser.h"
#include "shadergraph/model/compiler_library.h"

#include <wx/msgdlg.h>

#include <memory>
#include <utility>

namespace QV {
namespace VESKGUI {

namespace {

// The canvas and the confirmations as the removals from the project need them.
class Removal_host : public VGRAPH::Project_removal_host {
public:
    // Keeps a reference to the host and an unowned canvas pointer, so it must not outlive either.
    // The remove methods below build one on the stack for a single call.
    Removal_host(Toolbox_host& host, VGRAPH::Graph_view* canvas) : m_host(host), m_canvas(canvas) {}

    bool has_main_frame() const override { return true; }
    // Without a canvas no node counts as the view root.
    bool is_view_root(const COMPILER::Graph_node* node) const override
    {
        return m_canvas && m_canvas->is_view_root(node);
    }
    void unmaximize_node(COMPILER::Graph_node* node) override
    {
        if (m_canvas)
            m_canvas->unmaximize_node(node);
    }
    void deselect(const std::vector<COMPILER::Graph_node*>& nodes) override
    {
        // The selection works on the nodes' UI objects, so each node is translated first. Nodes
        // without one are skipped, and if none is left the selection is not touched.
        std::vector<VGRAPH::Graph_node_ui*> states;
        for (COMPILER::Graph_node* node : nodes)
            if (VGRAPH::Graph_node_ui* ui = VGRAPH::Graph_node_ui::from(node))
                states.push_back(ui);
        if (!states.empty())
            VGRAPH::Selection_mgr::instance().select(m_canvas, states, VGRAPH::Selection_mgr::REMOVE);
    }
    bool ask_list(const std::string& title, const std::string& message, const std::string& question,
                  const std::vector<std::string>& labels, bool remember) override
    {
        // ask_user_custom takes its list by non-const reference, so it gets a copy and the
        // caller's labels stay as they are.
        std::vector<std::string> items = labels;
        return m_host.ask_user_custom(title, message, question, items, remember);
    }
    bool has_selected_children(const COMPILER::Graph_node_class* node_class) const override
    {
        return VGRAPH::Graph_view::has_selected_children(node_class);
    }

private:
    Toolbox_host& m_host;
    VGRAPH::Graph_view* m_canvas;
};

} // namespace

Toolbox_host::Toolbox_host(wxWindow* parent, std::function<Frame_prompts*()> prompts, Project* project,
                           Veskgui_library_manager* library, VGRAPH::Graph_view* canvas)
    : m_parent(parent), m_prompts(std::move(prompts)), m_project(project), m_library(library), m_canvas(canvas)
{
}

void Toolbox_host::show_error(const std::string& caption, const std::string& message)
{
    // The prompts take the message before the caption, the reverse of this method's order. Without
    // prompts nothing is shown.
    if (Frame_prompts* prompts = m_prompts ? m_prompts() : nullptr)
        prompts->show_message(m_parent, message, caption);
}

bool Toolbox_host::ask_user(const std::string& caption, const std::string& message, bool yes_is_default)
{
    (void)yes_is_default;
    Frame_prompts* prompts = m_prompts ? m_prompts() : nullptr;
    // Only an explicit Yes gives true: No, Cancel and missing prompts all count as a refusal.
    return prompts && prompts->ask_yes_no_cancel(m_parent, message, caption) == wxID_YES;
}

// Builds its own modal dialog instead of going through the prompts, so it works without them. Any
// end code other than wxID_YES is a refusal.
bool Toolbox_host::ask_user_custom(const std::string& caption, const std::string& upper, const std::string& lower,
                                   std::vector<std::string>& items, bool show_remember_box)
{
    VEXPLORE::Vexplore_listview_confirmation_dialog dialog(m_parent, items, caption, upper, lower, show_remember_box,
                                                          VEXPLORE::VEXPLORE_CONFIRMATION_DIALOG_ID, wxDefaultPosition,
                                                          wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU);
    return dialog.ShowModal() == wxID_YES;
}

const COMPILER::Graph_node_class* Toolbox_host::find_library_class(const std::string& name)
{
    return m_library ? m_library->find_node_class(name) : nullptr;
}

const COMPILER::Graph_node_class* Toolbox_host::find_project_class(const std::string& name)
{
    // The project may be null and so may its graph library; either way the answer is null, the
    // same as for an unknown name.
    COMPILER::Graph_library* library = m_project ? m_project->get_graph_lib() : nullptr;
    return library ? library->lookup_class(name) : nullptr;
}

// Gives the client area, without borders, of the canvas's window. When the canvas, its graphics
// window or the native window is missing it returns false and leaves size unchanged, so callers
// must check the result first.
bool Toolbox_host::get_graph_view_size(wxSize& size)
{
    wxWindow* window = m_canvas && m_canvas->get_graphics_window() ? m_canvas->get_graphics_window()->get_window() : nullptr;
    if (!window)
        return false;
    size = window->GetClientSize();
    return true;
}

void Toolbox_host::create_node_from_library(const COMPILER::Graph_node_class* node_class, int x, int y)
{
    if (m_canvas)
        m_canvas->create_node_at(node_class, x, y);
}

void Toolbox_host::begin_undo_step(const std::string& name) { m_step.begin(name); }

void Toolbox_host::end_undo_step() { m_step.end(); }

bool Toolbox_host::remove_library_class(const std::string& name)
{
    // A null library gives a null class, so the test below returns before m_library is
    // dereferenced.
    const COMPILER::Graph_node_class* node_class = m_library ? m_library->find_node_class(name) : nullptr;
    // A packaged graph of the toolboxes that uses the class would be left with one that is gone.
    if (!node_class || m_library->node_class_referenced(node_class))
        return false;
    return m_library->remove_node_class(name);
}

bool Toolbox_host::choose_shader_files(std::vector<std::string>& files)
{
    VSETTINGS::File_chooser chooser(m_parent, "shader_files", "open");
    chooser.initialize();
    return chooser.get_open_files(files);
}

bool Toolbox_host::choose_icon_path(std::string& path)
{
    VSETTINGS::File_chooser chooser(m_parent, "icon_files", "open");
    chooser.initialize();
    return chooser.get_open_file(path);
}

// Returns the length of the file list, not the number of classes gained: a list of three files
// gives 3 even if added stays empty. The details come back through added and known.
int Toolbox_host::add_shaders_with_file_chooser(std::vector<std::string>& added, std::vector<std::string>& known)
{
    std::vector<std::string> files;
    // The library is tested first, so the user is not asked for files that could not be added
    // anywhere.
    if (!m_library || !choose_shader_files(files) || files.empty())
        return 0;
    // The prompts are fetched inside the callback, when there are errors to show, not when it is
    // created.
    add_shader_to_library(*m_library, files, added, known, [this](const std::vector<COMPILER::Korvid_error>& errors) {
        if (Frame_prompts* shown = prompts())
            shown->show_errors(m_parent, "", errors);
    });
    return int(files.size());
}

bool Toolbox_host::choose_icon_file(std::string& path) { return choose_icon_path(path); }

void Toolbox_host::set_class_image(const std::string& class_name, const std::string& path)
{
    if (m_library)
        m_library->set_image(class_name, path.c_str());
}

int Toolbox_host::run_code_editor(VGRAPH::Code_editor_window& editor) { return editor.ShowModal(); }

// Blocks until the modal editor closes, and runs the reload only for end code 0. Without a
// matching library class the path itself serves as the class name and the compiler wrapper gets
// null.
void Toolbox_host::launch_internal_editor(const std::string& path)
{
    // The class whose source this is, when the library has one; else the file alone.
    std::string name = path;
    COMPILER::Korvid_source_compiler* korvid = nullptr;
    if (m_library)
        for (const COMPILER::Source_node_class* node_class : m_library->get_kvd_node_classes())
            if (node_class->get_source_file() == path) {
                // The paths are compared as plain strings, so "a/b" and "./a/b" do not match. The
                // first class with this source file wins, even if others share it.
                name = node_class->get_name();
                korvid = node_class->get_source() ? node_class->get_source()->get_compiler() : nullptr;
                break;
            }
    int result = -1;
    {
        // Declared before the editor, which receives its address, so it is destroyed after the
        // editor. The enclosing block ends before the reload, so both are gone when the sources
        // change.
        VGRAPH::Korvid_code_compiler compiler(korvid);
        VGRAPH::Code_editor_window editor(m_parent, path.c_str(), &compiler);
        editor.set_class(name.c_str());
        editor.SetSize(m_editor_rect.x, m_editor_rect.y, m_editor_rect.width, m_editor_rect.height,
                       wxSIZE_AUTO_WIDTH | wxSIZE_AUTO_HEIGHT);
        // Set only around the modal run, whose event loop keeps the canvas alive and able to ask
        // code_editor_open(). It is cleared again before the reload below.
        m_editor_open = true;
        result = run_code_editor(editor);
        m_editor_open = false;
        // Must be read while the editor still exists, hence inside the block. It is stored
        // whatever the end code, so a cancelled session also moves the next opening.
        m_editor_rect = wxRect(editor.GetPosition(), editor.GetSize());
    }
    // Ok saved the file: its classes and their nodes follow.
    if (result == 0 && m_reload)
        m_reload();
}

bool Toolbox_host::remove_nodes_from_project(const std::vector<std::string>& rows)
{
    Removal_host host(*this, m_canvas);
    return VGRAPH::Project_removals::remove_nodes(m_project, rows, host);
}

bool Toolbox_host::remove_files_from_project(const std::vector<std::string>& rows)
{
    Removal_host host(*this, m_canvas);
    return VGRAPH::Project_removals::remove_files(m_project, rows, host);
}

bool Toolbox_host::remove_builtin_nodes_from_project()
{
    Removal_host host(*this, m_canvas);
    return VGRAPH::Project_removals::remove_builtin_nodes(m_project, host);
}

// Sets the behaviour and all three data sources in one go, so a panel joined again keeps nothing
// from the earlier join. The panel takes ownership of the new action but not of the host or
// sources, which must stay alive until leave_treeview_panel.
void join_treeview_panel(VEXPLORE::Vexplore_treeview_panel* panel, Toolbox_host* host, Toolbox_sources* sources)
{
    if (!panel)
        return;
    if (host)
        panel->set_behaviour(std::make_unique<VEXPLORE::Vexplore_shader_toolbox_action>(panel, host));
    else
        panel->set_behaviour(nullptr);
    // One object serves as both libraries through its two base classes.
    panel->set_shader_library(sources);
    panel->set_class_library(sources);
    // The project view is a member of sources and lives exactly as long.
    panel->set_project_ref(sources ? sources->project_view() : nullptr);
}

// Joining with nulls clears everything that a join sets, so both directions share one code path.
void leave_treeview_panel(VEXPLORE::Vexplore_treeview_panel* panel) { join_treeview_panel(panel, nullptr, nullptr); }

} // namespace VESKGUI
} // namespace QV
