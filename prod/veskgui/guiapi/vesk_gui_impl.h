// The GUI programming interface over the editor's views: the GUI object a host gets from the
// root, and the wrappers of the graph, tool and parameter views.
//
// A view belongs to the window tree of its parent (the host's window): wrappers never free a
// view, and once its window is gone they answer as wrappers without a view. What a wrapper
// gives a graph view (a project made for it, the library the host handed in) stays with the
// view until its window goes, whatever becomes of the wrappers.
#ifndef PROD_VESKGUI_GUIAPI_VESK_GUI_IMPL_H
#define PROD_VESKGUI_GUIAPI_VESK_GUI_IMPL_H

#include "compiler/vsdk/interface_impl.h"
#include "prod/veskgui/guiapi/api_views.h"
#include "qv/vesk_gui.h"

#include <memory>

namespace QV {
namespace VSDK {
class IVesk_renderer;
}
namespace VESKGUI {

struct Graph_view_state;

class Vesk_gui_impl : public VSDK::Interface_impl<VSDK::IVesk_gui> {
public:
    // Graph views draw with `renderer`, or, without one, with the first of the preview
    // module's renderers. The views are built by the factories of `views`.
    explicit Vesk_gui_impl(VSDK::IVesk_renderer* renderer = nullptr, Editor_views views = Editor_views())
        : m_given_renderer(renderer), m_views(std::move(views))
    {
    }

    VSDK::Interface* get_interface(int id) override;

    VSDK::IGraph_view* create_graph_view(unsigned long long x_window, int id,
                                         VSDK::IGraph_library* library) override;
    VSDK::IGraph_view* create_graph_view_wx(void* parent, int id, VSDK::IGraph_library* library) override;
    VSDK::ITool_view* create_tool_view(unsigned long long x_window, int id,
                                       VSDK::IGraph_library_manager* manager) override;
    VSDK::ITool_view* create_tool_view_wx(void* parent, int id,
                                          VSDK::IGraph_library_manager* manager) override;
    bool get_user_setting(const char* name, bool& value) override;
    VSDK::IParameter_view* create_parameter_view(unsigned long long x_window, int id) override;
    VSDK::IParameter_view* create_parameter_view_wx(void* parent, int id) override;
    void destroy_graph_view(VSDK::IGraph_view* view) override;

    // The renderer of the latest graph view made here; null before one.
    VSDK::IVesk_renderer* get_renderer() const { return m_renderer; }

    // How many graph views made through any GUI object, and not yet destroyed, use the
    // renderer.
    static int renderer_users(VSDK::IVesk_renderer* renderer);

private:
    VSDK::IGraph_view* make_graph_view(wxWindow* parent, int id, VSDK::IGraph_library* library);
    VSDK::ITool_view* make_tool_view(wxWindow* parent, VSDK::IGraph_library_manager* manager);
    VSDK::IParameter_view* make_parameter_view(wxWindow* parent, int id);

    VSDK::IVesk_renderer* m_given_renderer;
    VSDK::IVesk_renderer* m_renderer = nullptr;
    Editor_views m_views;
};

class Graph_view_wrapper : public VSDK::Interface_impl<VSDK::IGraph_view> {
public:
    // The view's interactive renderer becomes the preview module's first renderer, and the
    // view gets a project when it has none.
    // Draws with `renderer`, or without one with the first of the preview module's renderers.
    explicit Graph_view_wrapper(Api_graph_view* view, VSDK::IVesk_renderer* renderer = nullptr);
    // A wrapper of a view whose project and renderer its host keeps (the main window's
    // canvas): it hands out what the view shows and neither binds another renderer to it
    // nor moves its project to a renderer's library.
    static Graph_view_wrapper* of_host_view(Api_graph_view* view, VSDK::IVesk_renderer* renderer);
    ~Graph_view_wrapper() override;

    VSDK::Interface* get_interface(int id) override;
    VSDK::Interface* get_interface_target() override;

    VSDK::IGraph_library* get_graph_library() override;
    void set_graph_library(VSDK::IGraph_library* library) override;
    VSDK::ITool_view* get_tool_view() override;
    void set_tool_view(VSDK::ITool_view* view) override;
    VSDK::IGraph_library_manager* get_graph_library_manager() override;
    void set_graph_library_manager(VSDK::IGraph_library_manager* manager) override;
    bool load_graph_library(const char* file) override;
    void zoom_extents() override;
    void layout_graph() override;
    void set_size(int x, int y, int width, int height) override;
    VSDK::IGraph_node* get_environment_shader() override;
    VSDK::IGraph_node* get_volume_shader() override;
    unsigned get_render_light_count() override;
    VSDK::IGraph_node* get_render_light(unsigned index) override;
    int get_render_light_state_type(unsigned index) override;
    float get_render_light_state_spread(unsigned index) override;
    float get_render_light_state_distance_limit(unsigned index) override;
    void get_render_light_state_position(unsigned index, float* out) override;
    void get_render_light_state_direction(unsigned index, float* out) override;
    bool get_render_light_state_worldspace(unsigned index) override;
    unsigned get_selected_node_count() override;
    VSDK::IGraph_node* get_selected_node(unsigned index) override;
    void get_scene_state_ambient(float* out) override;
    VSDK::IParameter_view* get_parameter_view() override;
    void set_parameter_view(VSDK::IParameter_view* view) override;
    const char* get_preview_object(VSDK::IGraph_node* node) override;
    void get_preview_object_transform(VSDK::IGraph_node* node, float* out) override;
    void get_preview_camera_transform(VSDK::IGraph_node* node, float* out) override;
    void get_preview_projection_transform(VSDK::IGraph_node* node, float* out) override;
    void add_graph_library_event_handler(COMPILER::Graph_event_handler* handler) override;
    void remove_graph_library_event_handler(COMPILER::Graph_event_handler* handler) override;
    float get_preview_animation_time(VSDK::IGraph_node* node) override;
    int get_preview_animation_frame(VSDK::IGraph_node* node) override;
    bool get_is_light_on(unsigned index) override;
    void delete_selected_nodes() override;

    // Null once the view's window is gone.
    Api_graph_view* get_view() const;
    VSDK::IVesk_renderer* get_renderer() const { return m_renderer; }
    // Makes the renderer's first graph library the project's, when it is another.
    void update_project_lib_from_renderer();
    // Set on the wrappers the GUI object hands out for views it made; destroying such a
    // wrapper ends its view's use of the renderer, once.
    void set_counts_as_renderer_user(bool on) { m_renderer_user = on; }
    bool counts_as_renderer_user() const { return m_renderer_user; }

    // The preview's aspect ratio: width over height, 1 for a preview without height.
    static float aspect_ratio(unsigned width, unsigned height);
    // The name get_preview_object answers for an object kind other than the custom one.
    static const char* object_name(int kind);

private:
    struct Host_kept {};
    Graph_view_wrapper(Api_graph_view* view, VSDK::IVesk_renderer* renderer, Host_kept);
    // The renderer only while the view stands.
    VSDK::IVesk_renderer* renderer() const;
    bool valid_light(unsigned index) const;

    std::shared_ptr<Graph_view_state> m_state;
    VSDK::IVesk_renderer* m_renderer = nullptr;
    bool m_renderer_user = false;
};

class Tool_view_wrapper : public VSDK::Interface_impl<VSDK::ITool_view> {
public:
    explicit Tool_view_wrapper(Api_tool_view* view);
    ~Tool_view_wrapper() override;
    VSDK::Interface* get_interface(int id) override;
    VSDK::Interface* get_interface_target() override;
    void set_size(int x, int y, int width, int height) override;
    Api_tool_view* get_view() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class Parameter_view_wrapper : public VSDK::Interface_impl<VSDK::IParameter_view> {
public:
    explicit Parameter_view_wrapper(Api_parameter_view* view);
    ~Parameter_view_wrapper() override;
    VSDK::Interface* get_interface(int id) override;
    VSDK::Interface* get_interface_target() override;
    void set_size(int x, int y, int width, int height) override;
    Api_parameter_view* get_view() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A new wrapper (one reference for the caller) every time; null for a null view.
VSDK::IGraph_view* wrap_graph_view(Api_graph_view* view);
// For a host that keeps its project's library behind an interface object: the view's wrappers
// hand out that library and its nodes (the selected ones among them). The view holds a
// reference until the next call or until its window goes; null lets go.
void hold_graph_view_library(Api_graph_view* view, VSDK::IGraph_library* library);
VSDK::ITool_view* wrap_tool_view(Api_tool_view* view);
VSDK::IParameter_view* wrap_parameter_view(Api_parameter_view* view);
// The wrapped view; null for null, for a wrapper of another implementation and for a view
// whose window is gone.
Api_graph_view* unwrap_graph_view(VSDK::IGraph_view* view);
Api_tool_view* unwrap_tool_view(VSDK::ITool_view* view);
Api_parameter_view* unwrap_parameter_view(VSDK::IParameter_view* view);

// A new GUI object with one reference; the argument is not used.
VSDK::IVesk_gui* get_vesk_gui_interface(unsigned long long unused);
VSDK::Interface* get_this_vesk_gui_interface();

} // namespace VESKGUI
} // namespace QV

#endif
