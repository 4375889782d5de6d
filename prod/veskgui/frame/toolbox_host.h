// The editor as the shader toolbox's commands reach it: questions and errors over the main
// window, the shader library and the project's classes, nodes made on the canvas where the
// user double-clicked a toolbox shader, and one undo step around a removal.
#ifndef PROD_VESKGUI_FRAME_TOOLBOX_HOST_H
#define PROD_VESKGUI_FRAME_TOOLBOX_HOST_H

#include "prod/veskgui/vexplore/vexplore_shader_toolbox_action.h"
#include "prod/veskgui/vundo/mod_vundo.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxWindow;

namespace QV {
namespace COMPILER {
class Graph_library_manager;
}
namespace VGRAPH {
class Graph_view;
}
namespace VESKGUI {

class Frame_prompts;
class Project;

class Toolbox_host : public VEXPLORE::Vexplore_toolbox_action_host {
public:
    // None is owned; each may be null. The prompts are asked for at each use, as the window
    // may be handed others.
    Toolbox_host(wxWindow* parent, std::function<Frame_prompts*()> prompts, Project* project,
                 COMPILER::Graph_library_manager* library, VGRAPH::Graph_view* canvas);

    void show_error(const std::string& caption, const std::string& message) override;
    bool ask_user(const std::string& caption, const std::string& message, bool yes_is_default) override;
    bool ask_user_custom(const std::string& caption, const std::string& upper, const std::string& lower,
                         std::vector<std::string>& items, bool show_remember_box) override;
    bool has_library_manager() const override { return m_library != nullptr; }
    const COMPILER::Graph_node_class* find_library_class(const std::string& name) override;
    const COMPILER::Graph_node_class* find_project_class(const std::string& name) override;
    bool get_graph_view_size(wxSize& size) override;
    void create_node_from_library(const COMPILER::Graph_node_class* node_class, int x, int y) override;
    void begin_undo_step(const std::string& name) override;
    void end_undo_step() override;

private:
    wxWindow* m_parent;
    std::function<Frame_prompts*()> m_prompts;
    Project* m_project;
    COMPILER::Graph_library_manager* m_library;
    VGRAPH::Graph_view* m_canvas;
    std::unique_ptr<VUNDO::Undo_token> m_step;
};

} // namespace VESKGUI
} // namespace QV

#endif
