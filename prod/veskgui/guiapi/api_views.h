// What the GUI programming interface and the main window drive of the editor's three views.
// Each is built by the factory of the editor's views record (Editor_views) that the builder
// is handed: the graph view is the graph canvas (Canvas_graph_view) unless a factory replaces
// it; without a factory of the shader toolbox or the parameter editor an empty panel stands
// in.
//
//   Api_tool_view* toolbox = make_tool_view(views, id, parent);
#ifndef PROD_VESKGUI_GUIAPI_API_VIEWS_H
#define PROD_VESKGUI_GUIAPI_API_VIEWS_H

#include "prod/veskgui/editor_module/editor_views.h"

#include <vector>

class wxWindow;

namespace QV {
namespace COMPILER {
class Graph_library_manager;
class Graph_node;
} // namespace COMPILER
namespace VSDK {
class IVesk_renderer;
}
namespace VESKGUI {

class Api_parameter_view;
class Api_tool_view;
class Project;

// A graph canvas. It belongs to the window tree it was made in: it goes when its window goes.
class Api_graph_view {
public:
    virtual ~Api_graph_view() = default;

    // The window of its drawing surface.
    virtual wxWindow* get_window() = 0;
    virtual void initialize() = 0;
    // Not owned.
    virtual Project* get_project() = 0;
    virtual void set_project(Project* project) = 0;
    virtual VSDK::IVesk_renderer* get_interactive_renderer() = 0;
    virtual void set_interactive_renderer(VSDK::IVesk_renderer* renderer) = 0;
    virtual void set_size(int x, int y, int width, int height) = 0;
    virtual void zoom_extents(bool selected_only, bool top_level_only) = 0;
    virtual void do_layout() = 0;
    virtual void unmaximize_all() = 0;
    virtual void fit_nodes_to_parameters(bool all) = 0;
    virtual void invalidate() = 0;
    virtual void on_delete() = 0;
    virtual Api_tool_view* get_tool_view() = 0;
    virtual void set_tool_view(Api_tool_view* view) = 0;
    virtual COMPILER::Graph_library_manager* get_library_manager() = 0;
    virtual void set_library_manager(COMPILER::Graph_library_manager* manager) = 0;
    virtual Api_parameter_view* get_parameter_view() = 0;
    // Also registers the parameter view with the canvas's selection.
    virtual void set_parameter_view(Api_parameter_view* view) = 0;
    // The selected nodes in the selection's order.
    virtual std::vector<COMPILER::Graph_node*> get_selected_nodes() = 0;
    virtual float get_animation_time() = 0;
    virtual int get_animation_frame() = 0;

    // The node's first preview: its object kind (0 plane, 1 cube, 2 sphere, 3 torus,
    // 4 terrain, 5 custom) and size in pixels; false when the node has none.
    virtual bool get_node_preview(const COMPILER::Graph_node* node, int& object_kind,
                                  unsigned& width, unsigned& height) = 0;
    // Sixteen floats; false when the node has no preview.
    virtual bool get_preview_view_tm(const COMPILER::Graph_node* node, float* out) = 0;
    virtual bool get_preview_proj_tm(const COMPILER::Graph_node* node, float aspect, float* out) = 0;
};

// The tree-view shader toolbox.
class Api_tool_view {
public:
    virtual ~Api_tool_view() = default;
    virtual wxWindow* get_window() = 0;
    virtual COMPILER::Graph_library_manager* get_library_manager() = 0;
    virtual void set_library_manager(COMPILER::Graph_library_manager* manager) = 0;
    // Fills the tree from the manager's graph library.
    virtual void populate_from_graph_lib() = 0;
    // Asks for shader files and adds them to the toolbox; a view without a palette ignores it.
    virtual void add_shader() {}
};

// The parameter editor.
class Api_parameter_view {
public:
    virtual ~Api_parameter_view() = default;
    virtual wxWindow* get_window() = 0;
    virtual void set_size(int x, int y, int width, int height) = 0;
    virtual void set_graph_view(Api_graph_view* view) = 0;
    // The project changed: the names it shows (a renamed node's) follow.
    virtual void names_changed() {}
};

Api_graph_view* make_graph_view(const Editor_views& views, int id, wxWindow* parent);
Api_tool_view* make_tool_view(const Editor_views& views, int id, wxWindow* parent);
Api_parameter_view* make_parameter_view(const Editor_views& views, int id, wxWindow* parent);

} // namespace VESKGUI
} // namespace QV

#endif
