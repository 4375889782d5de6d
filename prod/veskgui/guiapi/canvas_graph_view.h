// The graph canvas as the views of the programming interface and the main window hold it: a
// panel that carries the canvas controller (VGRAPH::Graph_view) and its drawing surface, and
// answers the graph-view calls through them.
//
//   Canvas_graph_view* view = new Canvas_graph_view(16824, pane, module_window_host);
//   view->set_project(&project);
//   view->initialize();                 // starts once the panel is on the screen
//   view->select_all();
//
// The panel belongs to its parent's window tree; the controller goes with it.
#ifndef PROD_VESKGUI_GUIAPI_CANVAS_GRAPH_VIEW_H
#define PROD_VESKGUI_GUIAPI_CANVAS_GRAPH_VIEW_H

#include "prod/veskgui/guiapi/api_views.h"

#include <wx/panel.h>
#include <wx/timer.h>

#include <memory>
#include <vector>

namespace QV {
namespace VGRAPH {
class Graph_view;
}
namespace VESKGUI {

class Graphics_window_host;
class Ogl_graphics_window;

class Canvas_graph_view : public wxPanel, public Api_graph_view {
public:
    // host finds the font textures and receives the canvas's keys; null for the surface's own.
    Canvas_graph_view(int id, wxWindow* parent, Graphics_window_host* host = nullptr);
    ~Canvas_graph_view() override;

    VGRAPH::Graph_view* peek_canvas() const { return m_view.get(); }
    Ogl_graphics_window* peek_graphics_window() const;
    // Selects every node of the view's level.
    void select_all();
    // The project's top-level nodes that are selected, in library order.
    std::vector<COMPILER::Graph_node*> selected_top_level_nodes() const;
    // True once the drawing surface has started.
    bool is_started() const;

    wxWindow* get_window() override;
    // The surface needs a canvas on the screen, which an embedded view has only once the
    // embedder took its plug: it starts at the first moment it is shown.
    void initialize() override;
    Project* get_project() override;
    void set_project(Project* project) override;
    VSDK::IVesk_renderer* get_interactive_renderer() override { return m_renderer; }
    // The canvas draws its node previews with it.
    void set_interactive_renderer(VSDK::IVesk_renderer* renderer) override;
    void set_size(int x, int y, int width, int height) override { SetSize(x, y, width, height); }
    void zoom_extents(bool selected_only, bool top_level_only) override;
    void do_layout() override;
    void unmaximize_all() override;
    void fit_nodes_to_parameters(bool all) override;
    void invalidate() override;
    // Deletes the selected top-level nodes as one undo step.
    void on_delete() override;
    Api_tool_view* get_tool_view() override { return m_tool_view; }
    // A tool view that is the tree-view toolbox also becomes the canvas's toolbox tree.
    void set_tool_view(Api_tool_view* view) override;
    COMPILER::Graph_library_manager* get_library_manager() override { return m_manager; }
    void set_library_manager(COMPILER::Graph_library_manager* manager) override { m_manager = manager; }
    Api_parameter_view* get_parameter_view() override { return m_parameter_view; }
    void set_parameter_view(Api_parameter_view* view) override { m_parameter_view = view; }
    std::vector<COMPILER::Graph_node*> get_selected_nodes() override { return selected_top_level_nodes(); }
    float get_animation_time() override;
    int get_animation_frame() override;
    bool get_node_preview(const COMPILER::Graph_node*, int&, unsigned&, unsigned&) override { return false; }
    bool get_preview_view_tm(const COMPILER::Graph_node*, float*) override { return false; }
    bool get_preview_proj_tm(const COMPILER::Graph_node*, float, float*) override { return false; }

private:
    bool try_start();
    void on_start_timer(wxTimerEvent&);

    std::unique_ptr<VGRAPH::Graph_view> m_view;
    wxTimer m_start_timer;
    VSDK::IVesk_renderer* m_renderer = nullptr;
    Api_tool_view* m_tool_view = nullptr;
    Api_parameter_view* m_parameter_view = nullptr;
    COMPILER::Graph_library_manager* m_manager = nullptr;
};

} // namespace VESKGUI
} // namespace QV

#endif
