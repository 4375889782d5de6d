// The canvas's mouse input: toolkit events become mouse events, presses are hit-tested into
// the mouse data and handed to the mouse operation of their button (previews always to the
// main one), the wheel zooms, and a right click that does not move opens the popup of what
// lies under the pointer.
#include "prod/veskgui/canvas/graph_view.h"

#include "prod/veskgui/dialogs/vesk_cursor.h"
#include "prod/veskgui/dialogs/vesk_dialogs.h"
#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "prod/veskgui/canvas/mouse_ops.h"
#include "prod/veskgui/canvas/selection_mgr.h"
#include "prod/veskgui/vgraph/canvas_edits.h"
#include "prod/veskgui/vgraph/node_creation.h"
#include "prod/veskgui/vgraph/wiring.h"
#include "prod/veskgui/vskin/mod_vskin.h"
#include "prod/veskgui/vskin/vesk_appearance.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/compiler_library.h"

#include <wx/menu.h>
#include <wx/window.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace QV {
namespace VGRAPH {

using COMPILER::Graph_node;
typedef Graph_node_ui UI;

bool Model_wiring_rules::can_create_attachment(const Graph_node* from, Element from_element,
                                               const std::string& from_parameter, const Graph_node* to,
                                               Element to_element, const COMPILER::Graph_parameter* to_parameter)
{
    // Both references are held in locals so that the raw type pointers stay valid during the call.
    // Without a target parameter, a default reference stands for the missing type.
    const COMPILER::Itype_ref from_type = connector_type(from, from_element, from_parameter);
    const COMPILER::Itype_ref to_type = to_parameter ? to_parameter->get_itype() : COMPILER::Itype_ref();
    return Wiring::can_create_attachment(from, from_element, from_type.get(), to, to_element, to_type.get());
}

void View_creation_host::show_error(const std::string& title, const std::string& text)
{
    VESKGUI::Ogl_graphics_window* window = m_view->get_graphics_window();
    VESKGUI::display_error_dialog(window ? window->get_window() : nullptr, title, text);
}

void View_creation_host::select_only(Graph_node* node)
{
    Selection_mgr::instance().select(m_view, UI::from(node), Selection_mgr::REPLACE);
}

void View_creation_host::fit_closed_size(Graph_node* node, Graph_node* container)
{
    (void)container;
    // There is no viewport at hand here, so the context is built from a null one and the pixel
    // size is passed as 0.
    if (VSKIN::Vesk_appearance* appearance = VSKIN::Mod_vskin::get_appearance())
        appearance->fit_closed_size(node, m_view->construct_context_string(nullptr, node), 0);
}

void View_creation_host::repaint() { m_view->invalidate(); }

// A manager set on the view takes precedence over the module's. The result is null when the view
// has none and the module is not loaded, so callers must check it.
COMPILER::Graph_library_manager* Graph_view::get_library_manager() const
{
    if (m_library_manager)
        return m_library_manager;
    return VESKGUI::mod_veskgui ? VESKGUI::mod_veskgui->peek_kvd_library_manager() : nullptr;
}

// Compares the project's generation with the one seen last and, on a change, hands the selection
// manager the nodes that exist now. Hover and press call this before their hit test, so a reloaded
// library is noticed before nodes are used.
void Graph_view::check_library()
{
    if (!m_project || m_project->get_library_generation() == m_library_generation)
        return;
    m_library_generation = m_project->get_library_generation();
    std::set<Graph_node*> nodes;
    m_project->get_nodes_recursively(nodes);
    Selection_mgr::instance().reset_to(std::vector<Graph_node*>(nodes.begin(), nodes.end()));
}

// The mouse data owns its viewport chain, and a non-null viewport is what handle_mouse and
// handle_wheel take as a drag in progress. Both pointers are cleared together so that neither
// outlives the chain. Node, element and name keep their values.
void Graph_view::free_mouse_viewport()
{
    if (m_mouse_data.viewport)
        const_cast<Viewport*>(m_mouse_data.viewport)->delete_chain();
    m_mouse_data.viewport = nullptr;
    m_mouse_data.drag_viewport = nullptr;
}

// Fills the mouse data for a point and takes over the viewport of the hit. After this call the
// view counts as dragging, so a caller that starts no drag has to call free_mouse_viewport.
void Graph_view::collect_mouse_data(int x, int y)
{
    check_library();
    free_mouse_viewport();
    Mouse_data& m = m_mouse_data;
    Hit_record hit;
    if (hit_test(x, y, hit)) {
        m.viewport = hit.viewport;
        m.node = hit.node;
        m.element = hit.element;
        m.parameter_index = hit.parameter_index;
        m.name = hit.get_variable_name();
        // The hit may carry no variable name; the parameter's own name then stands in, taken from
        // the outputs or inputs according to the element. The index is checked against the list
        // first.
        if (m.name.empty() && hit.node && hit.parameter_index >= 0) {
            const COMPILER::Graph_parameter_list& list =
                UI::is_output(hit.element) ? hit.node->outputs() : hit.node->inputs();
            if (size_t(hit.parameter_index) < list.size())
                m.name = list[size_t(hit.parameter_index)].get_name();
        }
        m.local = hit.local;
        m.preview_data = hit.data;
        m.context = construct_context_string(hit.viewport, hit.node);
        return;
    }
    Viewport root;
    Node_list list;
    setup_root_viewport(root, list);
    // The root viewport is a local, so the mouse data gets a copy that it can own and free later.
    // The remaining fields are reset, or they would still describe the previous hit.
    m.viewport = root.copy();
    m.node = nullptr;
    m.element = UI::ELEM_NONE;
    m.parameter_index = -1;
    m.name.clear();
    m.local = Vec2(0, 0);
    m.preview_data = nullptr;
    m.context.clear();
}

namespace {

// Maps an element to the pointer shape shown over it, and sets status where a message should be
// shown as well. Elements matched by no test get the move shape with a status message.
VESKGUI::Vesk_cursor hover_cursor(Element e, bool control, bool open_node, bool* status)
{
    *status = false;
    if (e == UI::ELEM_NODE_BODY)
        return VESKGUI::cursor_arrow;
    if (e == UI::ELEM_INPUT || e == UI::ELEM_OUTPUT || e == UI::ELEM_INTERFACE_INPUT ||
        e == UI::ELEM_INTERFACE_OUTPUT || e == UI::ELEM_MATERIAL_INPUT) {
        *status = true;
        return VESKGUI::cursor_hand;
    }
    if (e == UI::ELEM_MAXIMIZE_BUTTON || e == UI::ELEM_OPEN_BUTTON || e == UI::ELEM_CODE_LINE ||
        e == UI::ELEM_INPUT_WIRE || e == UI::ELEM_INTERFACE_WIRE)
        return VESKGUI::cursor_hand;
    if (e == UI::ELEM_INPUT_ROW || e == UI::ELEM_OUTPUT_ROW || e == UI::ELEM_DEBUG_ROW || e == UI::ELEM_MATERIAL_ROW) {
        *status = true;
        return VESKGUI::cursor_size_ns;
    }
    if (UI::is_preview(e))
        return control ? VESKGUI::cursor_cross : VESKGUI::cursor_move;
    if (e == UI::ELEM_INPUT_SCROLL || e == UI::ELEM_OUTPUT_SCROLL || e == UI::ELEM_DEBUG_SCROLL ||
        e == UI::ELEM_MATERIAL_SCROLL)
        return open_node ? VESKGUI::cursor_move : VESKGUI::cursor_size_ns;
    // The frames of nodes and of previews: edges and corners in the order top, bottom,
    // right, left, top right, top left, bottom right, bottom left.
    int frame = -1;
    // The offset from the first edge picks the table entry, so the enumerators must stay
    // consecutive and in this order. An offset of 4 is the top right corner and gives the nesw
    // shape.
    if (e >= UI::ELEM_EDGE_TOP && e <= UI::ELEM_CORNER_BOTTOM_LEFT)
        frame = e - UI::ELEM_EDGE_TOP;
    for (Element top : {UI::ELEM_INPUT_PREVIEW_TOP, UI::ELEM_OUTPUT_PREVIEW_TOP, UI::ELEM_DEBUG_PREVIEW_TOP,
                        UI::ELEM_MATERIAL_PREVIEW_TOP})
        if (e >= top && e <= top + 7)
            frame = e - top;
    static const VESKGUI::Vesk_cursor frame_cursors[8] = {
        VESKGUI::cursor_size_ns,   VESKGUI::cursor_size_ns,   VESKGUI::cursor_size_we,   VESKGUI::cursor_size_we,
        VESKGUI::cursor_size_nesw, VESKGUI::cursor_size_nwse, VESKGUI::cursor_size_nwse, VESKGUI::cursor_size_nesw};
    if (frame >= 0)
        return frame_cursors[frame];
    *status = true;
    return VESKGUI::cursor_move;
}

} // namespace

void Graph_view::hover(int x, int y)
{
    check_library();
    // The hit stays in a local instead of the mouse data, because a viewport stored there would
    // make mere hovering look like a drag. It is therefore freed at the end of this function.
    Hit_record hit;
    const bool over = hit_test(x, y, hit);
    VESKGUI::Vesk_cursor shape = VESKGUI::cursor_arrow;
    bool status = false;
    if (over) {
        const UI* ui = UI::from(hit.node);
        shape = hover_cursor(hit.element, m_mouse_data.control, ui && ui->open_state != UI::CLOSED, &status);
    }
    if (m_cursor)
        m_cursor->set_cursor(shape);
    if (status && m_status_callback)
        m_status_callback->message(Canvas_edits::status_from_annotation(hit.node, hit.element, hit.parameter_index));
    hit.free_viewport();
}

void Graph_view::on_mouse(wxMouseEvent& event)
{
    if (event.GetEventType() == wxEVT_MOUSEWHEEL) {
        // The integer division yields whole notches: with a delta of 120, a rotation of 240 gives
        // 2, while 60 gives 0 and is ignored by handle_wheel.
        if (!m_in_popup && event.GetWheelAxis() == wxMOUSE_WHEEL_VERTICAL && event.GetWheelDelta() > 0)
            handle_wheel(event.GetX(), event.GetY(), event.GetWheelRotation() / event.GetWheelDelta());
        return;
    }
    Mouse_event e;
    e.x = event.GetX();
    e.y = event.GetY();
    e.shift = event.ShiftDown();
    e.control = event.ControlDown();
    e.alt = event.AltDown();
    e.dragging = event.Dragging();
    // The up events are tested too, because on a release the button no longer reads as down. Plain
    // motion falls through to 2, which is harmless: handle_mouse reads the button for presses
    // only.
    e.button = event.LeftIsDown() || event.LeftUp() || event.LeftDown() || event.LeftDClick() ? 0
               : event.MiddleIsDown() || event.MiddleUp() || event.MiddleDown() ? 1
                                                                               : 2;
    // Tested first so that a left double click does not count as a press. Double clicks of the
    // other buttons are treated as ordinary presses.
    if (event.LeftDClick())
        e.kind = Mouse_event::DOUBLE_CLICK;
    else if (event.ButtonDown() || event.ButtonDClick())
        e.kind = Mouse_event::PRESS;
    else if (event.ButtonUp())
        e.kind = Mouse_event::RELEASE;
    else if (event.Leaving())
        e.kind = Mouse_event::LEAVE;
    else if (event.Moving() || event.Dragging())
        e.kind = Mouse_event::MOTION;
    else {
        event.Skip();
        return;
    }
    if (e.kind == Mouse_event::PRESS && m_canvas_window)
        m_canvas_window->SetFocus();
    handle_mouse(e);
}

// Disabling clears just the pointer in use; the operation itself stays owned by the view and can
// be enabled again.
void Graph_view::set_pan_enabled(bool enabled) { m_pan_op = enabled ? m_own_pan_op.get() : nullptr; }
void Graph_view::set_zoom_enabled(bool enabled) { m_zoom_op = enabled ? m_own_zoom_op.get() : nullptr; }

// Decides from the stored button and element, so it is valid only after collect_mouse_data and the
// assignment of the button. The result is null if the pan or zoom operation is disabled.
Mouse_operation* Graph_view::drag_operation() const
{
    const Mouse_data& m = m_mouse_data;
    if (m.button == 0 || UI::is_preview(m.element))
        return m_main_op.get();
    return m.button == 1 ? m_pan_op : m_zoom_op;
}

// Runs a drag from press to release. The press collects the data and starts an operation, motions
// move it, and the release ends it and frees the viewport, whose presence marks the drag
// throughout.
void Graph_view::handle_mouse(const Mouse_event& e)
{
    if (m_in_popup)
        return;
    Mouse_data& m = m_mouse_data;
    m.x = e.x;
    m.y = e.y;
    m.shift = e.shift;
    m.control = e.control;
    m.alt = e.alt;
    const bool dragging = m.viewport != nullptr;
    switch (e.kind) {
    case Mouse_event::LEAVE:
        if (m_cursor)
            m_cursor->set_cursor(VESKGUI::cursor_arrow);
        break;
    // No new hit test is made: node and element are still those of the last collection, since a
    // release frees the viewport but leaves them in place.
    case Mouse_event::DOUBLE_CLICK:
        if (!dragging) {
            m.press_x = m.last_x = e.x;
            m.press_y = m.last_y = e.y;
            m_main_op->double_click(m);
        }
        break;
    case Mouse_event::PRESS: {
        // A second button pressed during a drag is ignored, so the data of the running drag is not
        // replaced.
        if (dragging)
            break;
        const bool usable = e.button == 0 || (e.button == 1 && m_pan_op) || (e.button == 2 && m_zoom_op);
        collect_mouse_data(e.x, e.y);
        m.press_x = m.last_x = e.x;
        m.press_y = m.last_y = e.y;
        if (!usable) {
            // A button without an operation starts no drag.
            free_mouse_viewport();
            break;
        }
        m.button = e.button;
        if (Mouse_operation* op = drag_operation())
            op->start(m);
        break;
    }
    case Mouse_event::RELEASE:
        if (!dragging)
            break;
        if (e.x != m.last_x || e.y != m.last_y) {
            // The drag ends where the button went up: a busy program is not handed every
            // motion of a quick drag, the last one before the release among them.
            Mouse_event motion = e;
            motion.kind = Mouse_event::MOTION;
            motion.dragging = true;
            // The nested call takes the motion branch, which updates last_x and last_y, so it goes
            // one level deep.
            handle_mouse(motion);
        }
        // A right click may wander 3 pixels on each axis: pressed at (100, 100), a release at
        // (103, 98) opens the popup and one at (104, 100) does not. This comes before the viewport
        // is freed, while the mouse data is still complete.
        if (m.button == 2 && m_zoom_op && std::abs(e.x - m.press_x) <= 3 && std::abs(e.y - m.press_y) <= 3)
            show_popup_menu();
        if (Mouse_operation* op = drag_operation())
            op->end(m);
        else if (m_main_op->get_state() != Main_view_mouse_op::IDLE)
            m_main_op->end(m);
        free_mouse_viewport();
        break;
    case Mouse_event::MOTION:
        if (!dragging) {
            hover(e.x, e.y);
            break;
        }
        if (!e.dragging)
            break;
        if (m.control && m.preview_data) {
            // The value window follows the pointer across the pressed preview.
            Hit_record hit;
            if (hit_test(e.x, e.y, hit) && hit.data == m.preview_data)
                m.local = hit.local;
            hit.free_viewport();
        }
        if (Mouse_operation* op = drag_operation())
            op->move(m);
        // Updated after the move, because the operation needs the previous position to work out
        // the distance.
        m.last_x = e.x;
        m.last_y = e.y;
        break;
    }
}

// Turns a wheel step into a short vertical drag by setting the last position apart from the
// current one. Only the sign of the rotation counts, so 3 notches in one event zoom as far as 1.
void Graph_view::handle_wheel(int x, int y, int rotation)
{
    Mouse_data& m = m_mouse_data;
    const Main_view_mouse_op::State state = m_main_op->get_state();
    // While a viewport is held, a drag is running, and collecting new data would free the viewport
    // it uses.
    if (m_in_popup || m.viewport || rotation == 0 || !m_zoom_op ||
        (state != Main_view_mouse_op::IDLE && state != Main_view_mouse_op::ZOOM_PREVIEW))
        return;
    int width = 0, height = 0;
    get_client_size(width, height);
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    collect_mouse_data(x, y);
    m.x = m.press_x = x;
    m.y = m.press_y = y;
    const bool forward = rotation > 0;
    if (UI::is_preview(m.element)) {
        // As a right drag of 5 pixels on the preview.
        m.button = 2;
        m.last_x = x;
        m.last_y = forward ? y - 5 : y + 5;
        m_main_op->start(m);
        m_main_op->move(m);
        m_main_op->end(m);
    } else {
        m.last_x = x;
        // Forward acts as a move down: at y = 100 the last position becomes 80, a distance of 20
        // pixels. Backward sets it to 120.
        m.last_y = forward ? y - 20 : y + 20;
        m_zoom_op->move(m);
    }
    free_mouse_viewport();
}

bool Graph_view::create_node_at(const COMPILER::Graph_node_class* node_class, int x, int y)
{
    if (!node_class || !m_project)
        return false;
    collect_mouse_data(x, y);
    Viewport root;
    Node_list nodes;
    setup_root_viewport(root, nodes);
    // The new node goes into the level under the point, so its position is computed in that
    // level's coordinates; the root level is the fallback.
    const Viewport* where = m_mouse_data.viewport ? m_mouse_data.viewport : &root;
    // The window point as it lies in the graph: nodes a few pixels apart stay apart.
    const Vec2 p = where->from_window(x, y);
    const float position[2] = {p.x, p.y};
    const bool made = Node_creation(m_project, m_creation_host.get())
                          .create_node_from_library(node_class, position, where->node, true);
    // The hit's viewport marks a drag in progress: kept, it would swallow the next press on
    // the canvas, the first click after a double-click or a drop from the toolbox.
    free_mouse_viewport();
    invalidate();
    return made;
}

} // namespace VGRAPH
} // namespace QV
