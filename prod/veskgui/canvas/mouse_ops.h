// What the canvas does with a drag: the main operation's press decides a state from what
// lies under the pointer, the button and the modifier keys, drags act on it, the release
// finishes it. It selects by click and by rubber band, moves the selected nodes, wires from a
// connector, presses the buttons of a node, turns, zooms and pans previews, resizes node and
// preview frames, moves the splitter, scrolls parameter lists and drags parameter rows to
// another place. The pan and zoom operations move and scale the view under the pointer.
//
//   Main_view_mouse_op op;
//   op.start(view.mouse_data());   // after the view filled the mouse data for the press
//   op.move(view.mouse_data());
//   op.end(view.mouse_data());     // a move becomes one undo step, a wire one command
#ifndef PROD_VESKGUI_CANVAS_MOUSE_OPS_H
#define PROD_VESKGUI_CANVAS_MOUSE_OPS_H

#include "prod/veskgui/canvas/graph_view.h"
#include "prod/veskgui/canvas/selection_mgr.h"
#include "prod/veskgui/vgraph/node_creation.h"
#include "prod/veskgui/vgraph/parameter_reordering.h"

namespace QV {
namespace VGRAPH {

class Mouse_operation {
public:
    virtual ~Mouse_operation() = default;
    virtual void start(Mouse_data& mouse) = 0;
    virtual void move(Mouse_data& mouse) = 0;
    virtual void end(Mouse_data& mouse) = 0;
    virtual void double_click(Mouse_data& mouse) { (void)mouse; }
};

class Main_view_mouse_op : public Mouse_operation {
public:
    enum State {
        IDLE = 0,
        REGION_SELECT = 1,
        MOVE_NODES = 2,
        WIRE = 3,
        RESIZE_NODE = 4,
        RESIZE_PREVIEW = 5,
        ROTATE_PREVIEW = 7,
        ZOOM_PREVIEW = 8,
        PAN_PREVIEW = 9,
        SCROLL_LIST = 10,
        SPLITTER = 11,
        ROW_PRESS = 12,
        DRAG_PARAMETERS = 13
    };

    void start(Mouse_data& mouse) override;
    void move(Mouse_data& mouse) override;
    void end(Mouse_data& mouse) override;
    void double_click(Mouse_data& mouse) override;

    State get_state() const { return m_state; }
    // Shift adds, else control toggles, else the selection is replaced.
    static Selection_mgr::Selection_mode get_selection_mode(const Mouse_data& mouse);
    // The drop marker of a parameter drag.
    const Parameter_reordering& reordering() const { return m_reordering; }

    // The geometry steps of a drag by (dx, dy) window pixels of size s, on the node of the
    // mouse data; each is followed by the canvas's clamping.
    static void resize_node(Mouse_data& mouse, float s, int dx, int dy);
    static void resize_preview(Mouse_data& mouse, float s, int dx, int dy);
    static void move_splitter(Mouse_data& mouse, float s, int dy);
    static void scroll_list(Mouse_data& mouse, float s, int dx, int dy);
    // Spreads a scroll amount v over rows from index i (past the end: over receiver), as the
    // scroll area of an open node does; entries nest by their depth.
    static void scroll_parameter(std::vector<Preview_variable_data*>& rows, int i, float v,
                                 Preview_variable_data* receiver);
    // Grows or shrinks the closed height h of a node by m over its shown previews, none below
    // their least height; the amount applied.
    static float spread_over_previews(std::vector<Preview_variable_data*>& shown, float m);
    // Shows or hides a row's preview, or expands or collapses its children, the node keeping
    // its other area.
    static void toggle_variable_open_state(Mouse_data& mouse);
    static void toggle_parameter_selected(Mouse_data& mouse);

private:
    void start_attachment(Mouse_data& mouse);
    void end_attachment(Mouse_data& mouse);
    void move_selected_nodes(Mouse_data& mouse, const Vec2& delta);
    void move_row_press(Mouse_data& mouse);
    void move_drag_parameters(Mouse_data& mouse);

    Parameter_reordering m_reordering;

    State m_state = IDLE;
    Vec2 m_moved{0, 0};                         // the running move, in the hit viewport's units
    std::vector<COMPILER::Graph_node*> m_moving;
};

// The middle button: pans the view under the pointer, or a code node's text.
class Pan_view_mouse_op : public Mouse_operation {
public:
    void start(Mouse_data&) override {}
    void move(Mouse_data& mouse) override;
    void end(Mouse_data&) override {}
};

// The right button: scales the view under the pointer, or a code node's text, by 1 % per
// pixel dragged.
class Zoom_view_mouse_op : public Mouse_operation {
public:
    void start(Mouse_data&) override {}
    void move(Mouse_data& mouse) override;
    void end(Mouse_data&) override {}
    // The factor of a vertical drag of dy pixels.
    static float factor(int dy);
};

// The model's wiring rules, asked while a wire is dragged.
class Model_wiring_rules : public Wiring_rules {
public:
    bool can_create_attachment(const COMPILER::Graph_node* from, Element from_element,
                               const std::string& from_parameter, const COMPILER::Graph_node* to,
                               Element to_element, const COMPILER::Graph_parameter* to_parameter) override;
};

// What node creation needs of the canvas it creates on.
class View_creation_host : public Node_creation_host {
public:
    explicit View_creation_host(Graph_view* view) : m_view(view) {}
    void show_error(const std::string& title, const std::string& text) override;
    void select_only(COMPILER::Graph_node* node) override;
    void fit_closed_size(COMPILER::Graph_node* node, COMPILER::Graph_node* container) override;
    void repaint() override;

private:
    Graph_view* m_view;
};

// The type of the connector's parameter: an input end among the node's inputs, an output end
// among its outputs, a material component's by its name; null when the node has no such
// parameter.
COMPILER::Itype_ref connector_type(const COMPILER::Graph_node* node, Element element, const std::string& name);

} // namespace VGRAPH
} // namespace QV

#endif
