// The controller of one shader-graph canvas. It owns the canvas's OpenGL drawing surface and
// is pushed onto the surface's toolkit window as an extra event handler, so paint and size
// events reach it; it draws the project's graph through the node appearance, answers what lies
// under a window pixel, lays the graph out, frames it, and keeps the stack of packaged nodes
// the user stepped into.
//
//   Graph_view view(16824, pane);
//   view.set_project(&project);
//   view.initialize();                  // once the pane is shown
//   view.zoom_extents(false, true);
//   Hit_record hit;
//   if (view.hit_test(x, y, hit)) ...   // hit.viewport is the caller's: hit.free_viewport()
//
// Graph coordinates grow upwards; window pixels count from the top left. Without a project
// nothing is drawn or hit; without a surface (no parent window) the window services do
// nothing.
#ifndef PROD_VESKGUI_CANVAS_GRAPH_VIEW_H
#define PROD_VESKGUI_CANVAS_GRAPH_VIEW_H

#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/gwindow/viewport.h"
#include "prod/veskgui/project/project.h"
#include "prod/veskgui/canvas/canvas_popup.h"
#include "prod/veskgui/vskin/draw_state.h"

#include <wx/event.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxMenu;
class wxPaintEvent;
class wxSizeEvent;
class wxMouseCaptureLostEvent;
class wxMouseEvent;
class wxCommandEvent;

namespace QV {
namespace VESKGUI {
class Cursor;
}
namespace VSDK {
class IVesk_renderer;
}
namespace COMPILER {
class Graph_library_manager;
}
namespace VEXPLORE {
class ITree_view;
}
namespace VGRAPH {

using VESKGUI::Colour;
using VESKGUI::Vec2;
using VESKGUI::Viewport;
using VGRAPH::Graph_node_ui;
using VGRAPH::Preview_variable_data;
using VSKIN::position_of;
using VSKIN::set_position;
using VSKIN::set_view_translation;
using VSKIN::view_translation_of;
typedef Graph_node_ui::Element Element;
typedef std::vector<COMPILER::Graph_node*> Node_list;

class Graph_view;

// What a hit test found.
struct Hit_record {
    Hit_record() = default;
    Hit_record(COMPILER::Graph_node* n, Viewport* v, Element e) : node(n), viewport(v), element(e) {}

    // The name of the row hit (a wire's input end); empty without one.
    std::string get_variable_name() const { return data ? data->name : std::string(); }
    // Frees the copied viewport chain the test handed over.
    void free_viewport()
    {
        if (viewport)
            viewport->delete_chain();
        viewport = nullptr;
    }

    COMPILER::Graph_node* node = nullptr;   // null for the empty inside of an open packaged node
    Viewport* viewport = nullptr;           // a copy of the chain the hit lies in; the caller's
    Element element = Graph_node_ui::ELEM_NONE;
    int parameter_index = -1;
    Vec2 local{0, 0};
    Preview_variable_data* data = nullptr;
};

// The mouse state of a canvas: where the pointer is, what the last press hit, and the drag in
// progress of the main mouse operation (a rubber band or a wire), in window pixels.
struct Mouse_data {
    Graph_view* view = nullptr;
    const Viewport* viewport = nullptr;     // the press's hit; set exactly while a drag runs
    COMPILER::Graph_node* node = nullptr;
    int x = 0, y = 0;
    int last_x = 0, last_y = 0;             // the previous drag event
    bool shift = false, control = false, alt = false;
    int button = 0;                         // 0 left, 1 middle, 2 right
    Element element = Graph_node_ui::ELEM_NONE;
    int parameter_index = -1;
    std::string name;                       // the hit parameter or variable
    Vec2 local{0, 0};
    Preview_variable_data* preview_data = nullptr;
    std::string context;
    bool rubber_band = false;
    int press_x = 0, press_y = 0;
    bool wire_drag = false;
    COMPILER::Graph_node* drag_node = nullptr;
    Element drag_element = Graph_node_ui::ELEM_NONE;
    std::string drag_parameter;
    const Viewport* drag_viewport = nullptr;
};

// The wiring rules the canvas asks while a wire is dragged, so that connectors that could take
// it are shown; without rules no connector is.
class Wiring_rules {
public:
    virtual ~Wiring_rules() = default;
    virtual bool can_create_attachment(const COMPILER::Graph_node* from, Element from_element,
                                       const std::string& from_parameter, const COMPILER::Graph_node* to,
                                       Element to_element, const COMPILER::Graph_parameter* to_parameter) = 0;
};

class Draw_state_imp;
class Debug_variable_window;
class Debug_view_host;
class Main_view_mouse_op;
class Mouse_operation;
class Node_preview_painter;
class Node_creation_host;
class Interactive_change_target;

// One mouse event of the canvas, free of the toolkit.
struct Mouse_event {
    enum Kind { PRESS, RELEASE, MOTION, DOUBLE_CLICK, LEAVE };
    Kind kind = MOTION;
    int button = 0;                         // 0 left, 1 middle, 2 right; the one pressed or released
    bool dragging = false;                  // a button is held during a motion
    int x = 0, y = 0;
    bool shift = false, control = false, alt = false;
};

// Takes the status-bar texts of the canvas; the main frame implements it.
class Status_message_callback {
public:
    virtual ~Status_message_callback() = default;
    virtual void message(const std::string& text) = 0;
};

class Graph_view : public wxEvtHandler, public VESKGUI::Project_view {
public:
    static const int canvas_window_id = 16824;
    // Items of the canvas popup: a shader of the toolbox is item create_node_id + its place
    // among the popup's shaders.
    static const int popup_first_id = 6258;
    static const int popup_last_id = 18199;
    static const int create_node_id = 6602;
    static const int create_node_last_id = 11602;
    static const float maximized_pixels;    // 101 pixels per unit of maximized space

    // Makes the drawing surface as a child of parent (none without a parent); host may be null.
    Graph_view(int window_id, wxWindow* parent, VESKGUI::Graphics_window_host* host = nullptr);
    ~Graph_view() override;
    Graph_view(const Graph_view&) = delete;
    Graph_view& operator=(const Graph_view&) = delete;

    void initialize();
    void set_project(VESKGUI::Project* project);
    VESKGUI::Project* get_project() const { return m_project; }
    VESKGUI::Ogl_graphics_window* get_graphics_window() const { return m_graphics_window.get(); }
    // The cursor of the canvas window; null without a surface.
    VESKGUI::Cursor* get_cursor() const { return m_cursor.get(); }
    // Without rules of its own the canvas asks the model's wiring rules.
    void set_wiring_rules(Wiring_rules* rules) { m_wiring_rules = rules ? rules : m_model_rules.get(); }
    // Where the popup finds the classes it creates nodes of (by default the editor module's
    // shader library) and the toolbox tree that orders them (none: no shader is offered).
    void set_library_manager(COMPILER::Graph_library_manager* manager) { m_library_manager = manager; }
    COMPILER::Graph_library_manager* get_library_manager() const;
    void set_treeview(VEXPLORE::ITree_view* treeview) { m_treeview = treeview; }
    VEXPLORE::ITree_view* get_treeview() const { return m_treeview; }
    void set_status_message_callback(Status_message_callback* callback) { m_status_callback = callback; }
    Status_message_callback* get_status_message_callback() const { return m_status_callback; }
    void set_active_light(unsigned light) { m_active_light = light; }
    // The renderer the node previews are drawn with (not owned); none: frames only.
    void set_interactive_renderer(VSDK::IVesk_renderer* renderer);
    Node_preview_painter* get_preview_painter() const { return m_preview_painter.get(); }
    // The renderer bound now, as the target of values the canvas's own dialogs set: the
    // programs it built take them as uniforms.
    Interactive_change_target* live_values();
    // The preview shows object (0 plane, 1 cube, 2 sphere, 3 torus, 4 terrain, 5 the custom
    // object when its file is found, else the sphere), as one undo step, and is drawn again.
    void set_preview_object(Preview_variable_data* preview, int object);
    // Where the custom sample object's file lies, empty when it cannot be found; by default
    // the setting "custom_object" looked up on the "obj" search path.
    void set_custom_object_finder(std::function<std::string()> finder) { m_find_custom_object = std::move(finder); }
    std::string find_custom_object() const;
    unsigned get_active_light() const { return m_active_light; }

    // Window services.
    void set_size(int x, int y, int width, int height);
    void invalidate() override;
    void force_ui_update();
    // At the mouse position of the mouse data; nothing without a surface.
    void popup_menu(wxMenu* menu);
    // The canvas never grabs the mouse.
    void capture_mouse() {}
    void release_mouse() {}
    // 1 / 101 of the client height; 0 without a surface.
    float get_maximized_scale() const;
    void setup_draw_state(VSKIN::Draw_state& state) const;
    // The canvas's client size in pixels; 0 by 0 without a surface.
    void get_client_size(int& width, int& height) const;

    // The view root and the viewports.
    COMPILER::Graph_node* get_view_root() const;
    bool is_view_root(const COMPILER::Graph_node* node) const;
    // False, with the viewport untouched, without a project; list gets the nodes of the
    // current view (empty for a view root that is no packaged node).
    bool setup_root_viewport(Viewport& viewport, Node_list& list) const;
    // The nodes shown in a viewport, selected ones last (they are drawn on top).
    Node_list get_node_list(const Viewport* viewport) const;
    // A child viewport showing the inside of an open node that lies in parent.
    Viewport make_child_viewport(Viewport* parent, COMPILER::Graph_node* node) const;
    Vec2 to_internal(const COMPILER::Graph_node* node, const Vec2& point) const;
    Graph_node_ui* update_graph_node_ui(COMPILER::Graph_node* node, const Vec2& point);

    // Drawing and hit testing.
    void draw();
    void draw_node_list(Draw_state_imp& state, const Node_list& list, Viewport* viewport);
    void draw_grid(const Viewport* viewport, const Colour& background);
    // Inside a packaged material, the links from its component nodes to its material
    // connectors.
    void draw_material_links(Draw_state_imp& state, COMPILER::Graph_node* container,
                             const COMPILER::Ambrel_node_class& material);
    bool draw_hit_parameter_list_attachments(Draw_state_imp* state, COMPILER::Graph_node* node,
                                             COMPILER::Graph_node* container,
                                             const COMPILER::Graph_parameter_list& list, Element kind,
                                             const Vec2* point, Hit_record* record);
    bool hit_test(int x, int y, Hit_record& record);
    bool hit_test_node_list(Draw_state_imp& state, int x, int y, const Node_list& list, Viewport* viewport,
                            Hit_record& record);

    // Mouse input: the toolkit's events become mouse events.
    void on_mouse(wxMouseEvent& event);
    void handle_mouse(const Mouse_event& event);
    // Fills the hit fields of the mouse data for window pixel (x, y); with no hit the
    // viewport is the view's root viewport.
    void collect_mouse_data(int x, int y);
    // Motion without a button: the cursor shows what a press would do, and the status line
    // the annotation of what lies under the pointer.
    void hover(int x, int y);
    Main_view_mouse_op* main_mouse_op() const { return m_main_op.get(); }
    // The wheel turned by rotation notches (forward above 0) at window pixel (x, y): a
    // preview under it zooms, else the view scales by 1.2 per notch.
    void handle_wheel(int x, int y, int rotation);
    // Without a pan or zoom operation that button does nothing (and the wheel neither).
    void set_pan_enabled(bool enabled);
    void set_zoom_enabled(bool enabled);

    // The popups of a right click. Which one the hit element of the mouse data opens:
    enum Popup_kind { NODE_POPUP, INPUT_POPUP, OUTPUT_POPUP, PREVIEW_POPUP, DEBUG_FILTER, CODE_POPUP, CREATE_POPUP };
    static Popup_kind popup_for(Element element);
    // Builds and shows the popup of the mouse data's hit (the debug rows open their filter
    // at once); the chosen command runs before the call returns, on the hit of the click.
    void show_popup_menu();
    // The popup of the mouse data's hit; where the popup lists classes, folders or state
    // variables, the lists that map its ids back are refilled.
    Popup_items build_popup();
    Popup_items node_body_popup();
    Popup_items parameter_popup(Graph_node_ui::Input_output side);
    Popup_items code_popup();
    Popup_items preview_popup();
    // The create items, then every toolbox shader the library knows, in the toolbox's folders.
    Popup_items create_node_popup();
    // The "Add state parameter" items of the hit node: false when it offers no such submenu
    // (which may be offered empty, when the node has every state input it could take).
    bool build_state_variable_items(Popup_items& items);
    // Wires the hit output to every input of the name the user gives, as one undo step.
    void attach_by_name();
    // The create-node popup into a toolkit menu.
    void build_create_node_popup(wxMenu& menu);
    const std::vector<std::string>& popup_class_names() const { return m_class_names; }
    const std::vector<std::string>& popup_folder_paths() const { return m_folder_paths; }
    // Runs a popup command on the hit of the mouse data; ids without a meaning do nothing.
    void run_popup_command(int id);
    void set_popup_hosts(const Canvas_popup_hosts& hosts) { m_hosts = hosts; }
    // The side of the last parameter popup, which its commands act on.
    void set_popup_side(Graph_node_ui::Input_output side) { m_popup_side = side; }
    const Canvas_popup_hosts& popup_hosts() const { return m_hosts; }
    // A double click on a parameter row: a group row's group or the row's interface
    // parameter is renamed through the questions of the popup hosts.
    void rename_row(COMPILER::Graph_node* node, Preview_variable_data* row, bool input);
    // A digit key on a selected code node: its loops run count + 1 times; false, with
    // nothing changed, for a node that is no code node or without a debugger.
    bool set_code_node_loop_count(COMPILER::Graph_node* node, int count);
    // The visual debugger's value window floating on the canvas, made on first use; null
    // without a surface.
    Debug_variable_window* get_debug_variable_window();
    // The node whose variable the value window shows; null before any was shown.
    COMPILER::Graph_node* debug_value_node() const { return m_value_node; }
    // A press on a code line: its statement becomes the code node's debug statement.
    void set_debug_statement(const Mouse_data& mouse);
    // Reads back what the hit preview computes under the pointer and shows it in the value
    // window, placed beside the pointer when it showed another variable; false, the window
    // unchanged, when nothing could be read.
    bool show_debug_variable_window(Mouse_data& mouse);
    void hide_debug_variable_window();
    // Renders the record's variable as the node's preview does and stores the values at
    // (x, y), 0 to 1 across the image and bottom-up, in the record; false, with the values
    // marked invalid, without a renderer or surface or when a render failed.
    bool read_preview_values(COMPILER::Graph_node* node, Preview_variable_data* data, float x, float y);
    // A shift-drag of (dx, dy) pixels over the preview moves the preview renderer's selected
    // lights as seen through the preview's camera.
    void move_preview_lights(Mouse_data& mouse, int dx, int dy);
    // The 28 type names new interface parameters are offered in.
    static const std::vector<std::string>& parameter_type_names();

    // Popup item ids.
    enum Popup_id {
        ID_CREATE_AMBREL = 6259,
        ID_CREATE_MATERIAL = 6260,
        ID_CREATE_AMBREL_FROM_SELECTION = 6261,
        ID_ADD_TO_TOOLBOX = 6262,
        ID_SYNC_PROJECT_FROM_TOOLBOX = 6263,
        ID_SYNC_TOOLBOX = 6264,
        ID_CLONE_CLASS = 6265,
        ID_ADD_TO_AMBREL = 6266,
        // Sent by no menu of the canvas: a host's own menus may carry them.
        ID_EDIT_WITH_PICKER = 6267,
        ID_RELOAD_SOURCE = 6272,
        ID_EDIT_SOURCE = 6273,
        ID_PREVIEW_PLANE = 6274,
        ID_PREVIEW_CUSTOM = 6279,
        ID_REMOVE_INPUT = 6280,
        ID_REMOVE_OUTPUT = 6281,
        ID_RENAME_INPUT = 6282,
        ID_RENAME_OUTPUT = 6283,
        ID_RENAME_NODE = 6284,
        ID_RENAME_CLASS = 6285,
        ID_DEBUG_OPTIONS = 6286,
        ID_DEBUG_FILTERS = 6287,
        ID_EDIT_ARRAY_SIZE = 6288,
        ID_EDIT_WITH_PICKER_TOO = 6289,
        ID_EDIT_WITH_DIALOG = 6290,
        ID_GROUP = 6291,
        ID_UNGROUP = 6292,
        ID_SELECT_ALL = 6293,
        ID_DESELECT_ALL = 6294,
        ID_INVERT_SELECTION = 6295,
        ID_EXPAND_ALL = 6296,
        ID_COLLAPSE_ALL = 6297,
        ID_ATTACH_BY_NAME = 6298,
        ID_STATE_FIRST = 6299,
        ID_STATE_LAST = 6399,
        ID_ENUM_VALUE_FIRST = 6400,
        ID_ENUM_VALUE_LAST = 6500,
        ID_FOLDER_FIRST = 6501,
        ID_FOLDER_LAST = 6601,
        ID_NEW_INPUT_FIRST = 16604,
        ID_NEW_OUTPUT_FIRST = 16705,
        ID_NEW_OUTPUT_LAST = 16805
    };
    // A node of the library class at window pixel (x, y), inside the open packaged node
    // there or at the view's root, as one undo step; false when none was made.
    bool create_node_at(const COMPILER::Graph_node_class* node_class, int x, int y);

    // Layout, zoom and packaged nodes.
    void do_layout();
    void layout_node(COMPILER::Graph_node* node, float* x, float* y);
    void zoom_extents(bool selection_only, bool outer_level_only);
    void maximize_node(COMPILER::Graph_node* node, const Viewport* viewport);
    void unmaximize_node(const COMPILER::Graph_node* node);
    void unmaximize_all();
    void update_maximized_nodes();
    void fit_nodes_to_parameters(const Viewport& viewport, const Node_list& list, bool flagged_only);
    void fit_nodes_to_parameters(bool flagged_only);
    void clamp_sizing_and_scrolling(const Mouse_data& mouse);

    // Context paths, node lists and selection queries.
    std::vector<std::string> construct_context(const Viewport* viewport, const COMPILER::Graph_node* node) const;
    std::string construct_context_string(const Viewport* viewport, const COMPILER::Graph_node* node) const;
    static bool find_root_nodes(const Node_list& in, Node_list* out);
    static void expand_node_list(const Node_list& in, Node_list* out);
    static Node_list get_selected_node_list(const Node_list* list);
    Node_list get_selected_node_list(const Mouse_data& mouse) const;
    Node_list get_top_level_selected_node_list(const Mouse_data& mouse) const;
    static bool has_selected_children(const COMPILER::Graph_node_class* node_class);
    void on_select_all();
    void on_select_all(wxCommandEvent& event);
    void sort_graphnodes();

    const std::vector<std::vector<std::string>>& get_view_stack() const { return m_view_stack; }
    Mouse_data& mouse_data() { return m_mouse_data; }
    const Mouse_data& mouse_data() const { return m_mouse_data; }
    Wiring_rules* wiring_rules() const { return m_wiring_rules; }

    Colour m_background_color{0.75f, 0.75f, 0.75f, 1};
    Colour m_grid_color{0.6f, 0.6f, 0.6f, 1};

private:
    // One handler per popup entry, looked up by the entry's id.
    struct Popup_command;
    void on_paint(wxPaintEvent& event);
    void on_popup_menu(wxCommandEvent& event);
    void free_mouse_viewport();
    // After the project changed its library (a load or an undo step) the selection held is
    // taken again from the nodes.
    void check_library();
    void on_size(wxSizeEvent& event);
    void on_mouse_capture_lost(wxMouseCaptureLostEvent&) {}
    void on_set_focus(wxFocusEvent& event);
    COMPILER::Graph_node* resolve(const std::vector<std::string>& path) const;
    // The top level, the view root's inside or the target open node's inside.
    Node_list all_library_nodes() const;

    std::unique_ptr<VESKGUI::Ogl_graphics_window> m_graphics_window;
    wxWindow* m_canvas_window = nullptr;    // the surface's toolkit window, while it exists
    std::unique_ptr<VESKGUI::Cursor> m_cursor;
    VESKGUI::Project* m_project = nullptr;
    std::unique_ptr<Wiring_rules> m_model_rules;
    Wiring_rules* m_wiring_rules = nullptr;
    std::unique_ptr<Main_view_mouse_op> m_main_op;
    std::unique_ptr<Mouse_operation> m_own_pan_op, m_own_zoom_op;
    Mouse_operation* m_pan_op = nullptr;
    Mouse_operation* m_zoom_op = nullptr;
    // The operation a drag of the pressed button goes to: previews always take the main one.
    Mouse_operation* drag_operation() const;
    std::unique_ptr<Node_creation_host> m_creation_host;
    Vec2 m_popup_position{0, 0};
    COMPILER::Graph_node* m_popup_container = nullptr;
    COMPILER::Graph_library_manager* m_library_manager = nullptr;
    VEXPLORE::ITree_view* m_treeview = nullptr;
    std::vector<std::string> m_class_names;
    std::vector<std::string> m_folder_paths;
    std::vector<std::string> m_state_names;     // the state variables of the last node popup
    Graph_node_ui::Input_output m_popup_side = Graph_node_ui::INPUTS;
    Canvas_popup_hosts m_hosts;
    // The dialogs the canvas asks through when no host was handed over.
    Canvas_popup_hosts own_popup_hosts();
    std::vector<std::shared_ptr<void>> m_own_hosts;
    std::shared_ptr<Interactive_change_target> m_live_values;
    Canvas_popup_hosts m_own;
    int m_popup_choice = 0;                     // the command chosen while a popup is open
    bool m_in_popup = false;
    unsigned m_library_generation = 0;
    Status_message_callback* m_status_callback = nullptr;
    Mouse_data m_mouse_data;
    std::vector<std::vector<std::string>> m_view_stack;
    unsigned m_active_light = 0;
    std::shared_ptr<Node_preview_painter> m_preview_painter;
    std::function<std::string()> m_find_custom_object;
    bool m_handler_pushed = false;
    // The value window's panels are children of the surface's window: they go before it.
    void free_debug_variable_window();
    // The value window floats on the canvas, whose frame covers it: it is drawn again after it.
    void redraw_debug_variable_window();
    std::unique_ptr<Debug_view_host> m_value_host;
    std::unique_ptr<Debug_variable_window> m_value_window;
    COMPILER::Graph_node* m_value_node = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// The draw state the canvas hands the node appearance.
class Draw_state_imp : public VSKIN::Draw_state {
public:
    Draw_state_imp(const Graph_view* view, const Viewport* viewport);

    void render_preview(float x, float y, float w, float h, const COMPILER::Graph_node* node,
                        const Preview_variable_data* data) const override;
    void render_traced_preview(float x, float y, float w, float h, const COMPILER::Graph_node* node,
                               const Preview_variable_data* data, const Preview_trace& trace) const override;
    bool get_parameter_show_preview(const Graph_node_ui* ui, unsigned index,
                                    Graph_node_ui::Input_output side) const override;
    std::string get_context(const COMPILER::Graph_node* node) const override;
    bool is_attachment_candidate(const COMPILER::Graph_node* node, Element element,
                                 const COMPILER::Graph_parameter* parameter) const override;
    int is_parameter_drop_cursor(const COMPILER::Graph_node* node, const char* name) const override;

    const Graph_view* view;
    Colour preview_background{0.5f, 0.5f, 0.5f, 1};
    Colour preview_frame{0.3f, 0.3f, 0.3f, 1};
};

} // namespace VGRAPH
} // namespace QV

#endif
