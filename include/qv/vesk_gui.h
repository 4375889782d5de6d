// The public GUI interface: how a host puts the editor's views into windows of its own.
//
//   IVesk* root = initialize_vesk();
//   IVesk_gui* gui = static_cast<IVesk_gui*>(root->get_interface(1));
//   IGraph_view* graph = gui->create_graph_view(x_window_id, 1, nullptr);
//   ITool_view* tools = gui->create_tool_view(other_x_window_id, 2, nullptr);
//   ...
//   gui->destroy_graph_view(graph);
//   tools->release();
//   gui->release();
//   root->release();
//
// A view created for an X window id lives in a plug window embedded into that window through
// the XEMBED protocol (a GtkSocket of the host accepts it); the _wx forms take a toolkit window
// of a host that is itself written with the toolkit. Every object returned carries one
// reference that belongs to the caller. A wrapper shows a window of the host's window tree:
// releasing the wrapper leaves the window, and once the host destroys the window the wrapper
// answers as a wrapper without a view. The objects are used on the toolkit's thread.
#ifndef QV_VESK_GUI_H
#define QV_VESK_GUI_H

#include "qv/vesk_graph.h"

namespace QV {
namespace VSDK {

class IParameter_view;
class ITool_view;

// Interface id 5.
class ITool_view : public Interface {
public:
    static const int INTERFACE_ID = 5;

    virtual void set_size(int x, int y, int width, int height) = 0;

protected:
    ~ITool_view() override {}
};

// Interface id 6.
class IParameter_view : public Interface {
public:
    static const int INTERFACE_ID = 6;

    virtual void set_size(int x, int y, int width, int height) = 0;

protected:
    ~IParameter_view() override {}
};

// The shader-graph canvas, and the preview state a host needs to render a node itself.
// Interface id 4. Light indexes that are not below the light count give the neutral answers
// (null, 0, false, out untouched).
class IGraph_view : public Interface {
public:
    static const int INTERFACE_ID = 4;

    // A new wrapper of the shown library; null without one.
    virtual IGraph_library* get_graph_library() = 0;
    virtual void set_graph_library(IGraph_library* library) = 0;
    virtual ITool_view* get_tool_view() = 0;
    // The tool view's library manager becomes the view's; null only clears the tool view.
    virtual void set_tool_view(ITool_view* view) = 0;
    virtual IGraph_library_manager* get_graph_library_manager() = 0;
    virtual void set_graph_library_manager(IGraph_library_manager* manager) = 0;
    // Whether the preview renderer holds a graph library after loading the file as a scene.
    virtual bool load_graph_library(const char* file) = 0;
    virtual void zoom_extents() = 0;
    virtual void layout_graph() = 0;
    virtual void set_size(int x, int y, int width, int height) = 0;
    virtual IGraph_node* get_environment_shader() = 0;
    virtual IGraph_node* get_volume_shader() = 0;
    virtual unsigned get_render_light_count() = 0;
    virtual IGraph_node* get_render_light(unsigned index) = 0;
    virtual int get_render_light_state_type(unsigned index) = 0;
    virtual float get_render_light_state_spread(unsigned index) = 0;
    virtual float get_render_light_state_distance_limit(unsigned index) = 0;
    // Three floats.
    virtual void get_render_light_state_position(unsigned index, float* out) = 0;
    virtual void get_render_light_state_direction(unsigned index, float* out) = 0;
    virtual bool get_render_light_state_worldspace(unsigned index) = 0;
    virtual unsigned get_selected_node_count() = 0;
    virtual IGraph_node* get_selected_node(unsigned index) = 0;
    // Three floats.
    virtual void get_scene_state_ambient(float* out) = 0;
    virtual IParameter_view* get_parameter_view() = 0;
    virtual void set_parameter_view(IParameter_view* view) = 0;
    // "Plane", "Cube", "Sphere", "Torus", "Terrain" or "file:" and the custom object's path.
    // The text stays valid until the next call on any graph view.
    virtual const char* get_preview_object(IGraph_node* node) = 0;
    // Sixteen floats each, row-major, for row vectors.
    virtual void get_preview_object_transform(IGraph_node* node, float* out) = 0;
    virtual void get_preview_camera_transform(IGraph_node* node, float* out) = 0;
    virtual void get_preview_projection_transform(IGraph_node* node, float* out) = 0;
    virtual void add_graph_library_event_handler(COMPILER::Graph_event_handler* handler) = 0;
    virtual void remove_graph_library_event_handler(COMPILER::Graph_event_handler* handler) = 0;
    virtual float get_preview_animation_time(IGraph_node* node) = 0;
    virtual int get_preview_animation_frame(IGraph_node* node) = 0;
    virtual bool get_is_light_on(unsigned index) = 0;
    virtual void delete_selected_nodes() = 0;

protected:
    ~IGraph_view() override {}
};

// Interface id 1; every get_interface(1) on the root hands out a new one.
class IVesk_gui : public Interface {
public:
    static const int INTERFACE_ID = 1;

    // Null for a zero window id or a null parent, and when the toolkit could not start.
    virtual IGraph_view* create_graph_view(unsigned long long x_window, int id,
                                           IGraph_library* library) = 0;
    virtual IGraph_view* create_graph_view_wx(void* parent, int id, IGraph_library* library) = 0;
    virtual ITool_view* create_tool_view(unsigned long long x_window, int id,
                                         IGraph_library_manager* manager) = 0;
    virtual ITool_view* create_tool_view_wx(void* parent, int id,
                                            IGraph_library_manager* manager) = 0;
    // False when the setting is missing or not boolean.
    virtual bool get_user_setting(const char* name, bool& value) = 0;
    virtual IParameter_view* create_parameter_view(unsigned long long x_window, int id) = 0;
    virtual IParameter_view* create_parameter_view_wx(void* parent, int id) = 0;
    // Gives back the caller's reference of the view; the preview renderer the view used is
    // shut down once no graph view made through the GUI interface uses it any more.
    virtual void destroy_graph_view(IGraph_view* view) = 0;

protected:
    ~IVesk_gui() override {}
};

} // namespace VSDK
} // namespace QV

#endif
