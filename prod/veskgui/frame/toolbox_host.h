// The editor as the shader toolbox's commands reach it: questions and errors over the main
// window, the shader library and the project's classes, nodes made on the canvas where the
// user double-clicked a toolbox shader, one undo step around a removal, shader and icon files
// chosen by the user, the built-in code editor, and removals from the project of what the
// result list names.
#ifndef PROD_VESKGUI_FRAME_TOOLBOX_HOST_H
#define PROD_VESKGUI_FRAME_TOOLBOX_HOST_H

#include "prod/veskgui/itemview/vexplore_shader_toolbox_action.h"
#include "prod/veskgui/vundo/mod_vundo.h"

#include <wx/gdicmn.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxWindow;

namespace QV {
namespace VEXPLORE {
class Vexplore_treeview_panel;
}
namespace VGRAPH {
class Code_editor_window;
class Graph_view;
}
namespace VESKGUI {

class Frame_prompts;
class Project;
class Veskgui_library_manager;

class Toolbox_host : public VEXPLORE::Vexplore_toolbox_action_host {
public:
    // None is owned; each may be null. The prompts are asked for at each use, as the window
    // may be handed others.
    Toolbox_host(wxWindow* parent, std::function<Frame_prompts*()> prompts, Project* project,
                 Veskgui_library_manager* library, VGRAPH::Graph_view* canvas);
    // What runs after the built-in editor saved a file: the reload of changed sources.
    void set_reload(std::function<void()> reload) { m_reload = std::move(reload); }

    void show_error(const std::string& caption, const std::string& message) override;
    bool ask_user(const std::string& caption, const std::string& message, bool yes_is_default) override;
    bool ask_user_custom(const std::string& caption, const std::string& upper, const std::string& lower,
                         std::vector<std::string>& items, bool show_remember_box) override;
    bool has_library_manager() const override { return m_library != nullptr; }
    const COMPILER::Graph_node_class* find_library_class(const std::string& name) override;
    const COMPILER::Graph_node_class* find_project_class(const std::string& name) override;
    bool get_graph_view_size(wxSize& size) override;
    void create_node_from_library(const COMPILER::Graph_node_class* node_class, int x, int y) override;
    bool remove_library_class(const std::string& name) override;
    int add_shaders_with_file_chooser(std::vector<std::string>& added, std::vector<std::string>& known) override;
    bool choose_icon_file(std::string& path) override;
    void set_class_image(const std::string& class_name, const std::string& path) override;
    void begin_undo_step(const std::string& name) override;
    void end_undo_step() override;
    void launch_internal_editor(const std::string& path) override;
    bool remove_nodes_from_project(const std::vector<std::string>& rows) override;
    bool remove_files_from_project(const std::vector<std::string>& rows) override;
    bool remove_builtin_nodes_from_project() override;

    // Where and how large the built-in editor opens next: where it was last closed.
    wxRect get_editor_rect() const { return m_editor_rect; }
    // While the built-in editor is shown the canvas reloads no changed source: the file is
    // reloaded once, when the editor closes after saving it.
    bool code_editor_open() const { return m_editor_open; }

protected:
    // The user's choices; false when cancelled. Tests script them.
    virtual bool choose_shader_files(std::vector<std::string>& files);
    virtual bool choose_icon_path(std::string& path);
    // Shows the editor modally; its end code (0 after Ok).
    virtual int run_code_editor(VGRAPH::Code_editor_window& editor);

private:
    Frame_prompts* prompts() const { return m_prompts ? m_prompts() : nullptr; }

    wxWindow* m_parent;
    std::function<Frame_prompts*()> m_prompts;
    Project* m_project;
    Veskgui_library_manager* m_library;
    VGRAPH::Graph_view* m_canvas;
    VUNDO::Open_undo_step m_step;
    std::function<void()> m_reload;
    wxRect m_editor_rect{50, 40, 800, 700};
    bool m_editor_open = false;
};

class Toolbox_sources;

// Hands the panel the shader toolbox, made with the editor's host, and the editor's shader
// library and current project; leave takes them back before they go, and the panel is left
// with a behaviour that does nothing.
void join_treeview_panel(VEXPLORE::Vexplore_treeview_panel* panel, Toolbox_host* host, Toolbox_sources* sources);
void leave_treeview_panel(VEXPLORE::Vexplore_treeview_panel* panel);

} // namespace VESKGUI
} // namespace QV

#endif
