/*
 * Turns a mouse drag on the graph canvas into selection, wiring, node movement or a rubber band.
 * start() picks a state from the element under the press, move() acts on that state while the
 * pointer travels, and end() finishes the work and returns to idle, so the three run in that order
 * on one object. The dragged end of a wire is kept in the Mouse_data given to each call, while the
 * nodes being moved and their summed shift stay in the object. Wire changes go through Wiring, a
 * finished move through Command_mgr.
 */
#include "prod/veskgui/vgraph/canvas/mouse_ops.h"

#include "prod/veskgui/dialogs/vesk_cursor.h"

#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/wiring.h"
#include "shadergraph/model/compiler_graph_class.h"

#include <algorithm>
#include <set>

namespace QV {
namespace VGRAPH {

using COMPILER::Graph_node;
typedef Graph_node_ui UI;

namespace {

bool is_receiving_connector(Element e)
{
    return e == UI::ELEM_INPUT || e == UI::ELEM_INTERFACE_INPUT || e == UI::ELEM_MATERIAL_INPUT;
}

bool is_giving_connector(Element e) { return e == UI::ELEM_OUTPUT || e == UI::ELEM_INTERFACE_OUTPUT; }

bool is_wire(Element e) { return e == UI::ELEM_INPUT_WIRE || e == UI::ELEM_INTERFACE_WIRE; }

bool is_node_frame(Element e) { return e >= UI::ELEM_EDGE_TOP && e <= UI::ELEM_CORNER_BOTTOM_LEFT; }

bool is_row(Element e)
{
    return e == UI::ELEM_INPUT_ROW || e == UI::ELEM_OUTPUT_ROW || e == UI::ELEM_DEBUG_ROW ||
           e == UI::ELEM_MATERIAL_ROW;
}

bool is_scroll(Element e)
{
    return e == UI::ELEM_INPUT_SCROLL || e == UI::ELEM_OUTPUT_SCROLL || e == UI::ELEM_DEBUG_SCROLL ||
           e == UI::ELEM_MATERIAL_SCROLL;
}

// Each of the four lists has its own run of preview edges and corners, and each run must stay
// unbroken in the enumeration for these range tests to hold.
bool is_preview_frame(Element e)
{
    return (e >= UI::ELEM_INPUT_PREVIEW_TOP && e <= UI::ELEM_INPUT_PREVIEW_BOTTOM_LEFT) ||
           (e >= UI::ELEM_OUTPUT_PREVIEW_TOP && e <= UI::ELEM_OUTPUT_PREVIEW_BOTTOM_LEFT) ||
           (e >= UI::ELEM_DEBUG_PREVIEW_TOP && e <= UI::ELEM_DEBUG_PREVIEW_BOTTOM_LEFT) ||
           (e >= UI::ELEM_MATERIAL_PREVIEW_TOP && e <= UI::ELEM_MATERIAL_PREVIEW_BOTTOM_LEFT);
}

// Wires are selected at their input end; a plain press elsewhere forgets every selected wire
// of the project, inside packaged classes too.
void clear_wire_selection(VESKGUI::Project* project)
{
    if (!project)
        return;
    std::set<Graph_node*> nodes;
    project->get_nodes_recursively(nodes);
    for (Graph_node* n : nodes)
        if (UI* ui = UI::from(n))
            ui->clear_attachment_selection();
}

int parameter_index(const Graph_node* node, Element element, const std::string& name)
{
    if (!node)
        return -1;
    const COMPILER::Graph_parameter_list& list = UI::is_output(element) ? node->outputs() : node->inputs();
    return list.get_index(name);
}

} // namespace

// An empty reference stands for no node or no parameter of that name; the callers here pass it to
// Wiring as it is, so Wiring has to decide what an untyped end means.
COMPILER::Itype_ref connector_type(const Graph_node* node, Element element, const std::string& name)
{
    if (!node)
        return COMPILER::Itype_ref();
    const COMPILER::Graph_parameter* p =
        UI::is_output(element) ? node->outputs().find(name) : node->inputs().find(name);
    return p ? p->get_itype() : COMPILER::Itype_ref();
}

Selection_mgr::Selection_mode Main_view_mouse_op::get_selection_mode(const Mouse_data& mouse)
{
    if (mouse.shift)
        return Selection_mgr::ADD;
    return mouse.control ? Selection_mgr::TOGGLE : Selection_mgr::REPLACE;
}

void Main_view_mouse_op::start(Mouse_data& m)
{
    m_state = IDLE;
    m_moved = Vec2(0, 0);
    m_moving.clear();
    Graph_view* view = m.view;
    if (!view)
        return;
    Selection_mgr& selection = Selection_mgr::instance();
    const Element e = m.element;
    UI* ui = UI::from(m.node);
    if (!m.node) {
        m_state = REGION_SELECT;
        m.rubber_band = true;
        view->invalidate();
        return;
    }
    // With control, a wire or node toggles and the rest of the selection stays. A preview on an
    // already selected node is left out, so control-dragging in it does not deselect the node.
    if (m.control) {
        if (is_wire(e))
            ui->set_attachment_selected(m.name, !ui->get_attachment_selected(m.name));
        else if (!(ui->selected_state && UI::is_preview(e)))
            selection.select(view, ui, Selection_mgr::TOGGLE);
    } else if (is_wire(e)) {
        if (!m.shift) {
            clear_wire_selection(view->get_project());
            selection.clear_selection();
        }
        // After a plain press the clearing above has unselected the project's wires, so the
        // negation selects this one; with shift it is selected whatever its state was.
        ui->set_attachment_selected(m.name, m.shift || !ui->get_attachment_selected(m.name));
    } else if (m.shift || ui->selected_state) {
        // A press on an already selected node keeps the others selected, so that dragging one node
        // of a group moves the whole group.
        selection.select(view, ui, Selection_mgr::ADD);
    } else {
        clear_wire_selection(view->get_project());
        selection.select(view, ui, Selection_mgr::REPLACE);
    }

    if (is_receiving_connector(e) || is_giving_connector(e)) {
        start_attachment(m);
    } else if (is_node_frame(e)) {
        m_state = RESIZE_NODE;
    } else if (e == UI::ELEM_OPEN_BUTTON) {
        ui->open_state = ui->open_state == UI::CLOSED ? UI::OPEN : UI::CLOSED;
        ui->invalidate_preview_size();
        ui->invalidate_preview_caches();
    } else if (is_row(e)) {
        m_state = ROW_PRESS;
    } else if (is_preview_frame(e)) {
        m_state = RESIZE_PREVIEW;
    } else if (UI::is_preview(e)) {
        m_state = m.button == 0 ? ROTATE_PREVIEW : m.button == 2 ? ZOOM_PREVIEW : PAN_PREVIEW;
    } else if (is_scroll(e)) {
        m_state = SCROLL_LIST;
    } else if (e == UI::ELEM_SPLITTER) {
        m_state = SPLITTER;
    } else if (is_wire(e) || e == UI::ELEM_MAXIMIZE_BUTTON || e == UI::ELEM_CODE_LINE) {
        m_state = IDLE;
    } else if (!m.shift && !m.control) {
        // The node body, its title and anything else of it: the selection moves.
        m_state = MOVE_NODES;
    }
    view->invalidate();
}

void Main_view_mouse_op::start_attachment(Mouse_data& m)
{
    m_state = WIRE;
    m.wire_drag = true;
    m.drag_node = m.node;
    m.drag_element = m.element;
    m.drag_parameter = m.name;
    m.drag_viewport = m.viewport;
    if (m.element != UI::ELEM_INPUT || !m.node)
        return;
    // A press on a wired input lifts its wire off: the drag goes on from the output that fed
    // it, and dropping it on nothing leaves the input free.
    const COMPILER::Graph_parameter* input = m.node->inputs().find(m.name);
    if (!input || input->attachments().empty() || !input->attachments()[0].node)
        return;
    // Taken as a copy, since the list it comes from loses this wire further down.
    const COMPILER::Graph_attachment a = input->attachments()[0];
    const COMPILER::Graph_parameter* output = a.node->outputs().find(a.target);
    const std::string lifted = m.name;
    Graph_node* sink = m.node;
    // When the output cannot be found or has no type, the drag goes on from the pressed input
    // itself, but the wire is still removed below.
    if (output && output->get_type()) {
        m.drag_node = a.node;
        m.drag_element = UI::ELEM_OUTPUT;
        m.drag_parameter = output->get_name();
    }
    // The wire goes at the press, not at the drop: letting go over empty canvas then needs no
    // removal, as the dragged end is normally an output by then.
    Wiring::remove_attachment(sink, UI::ELEM_INPUT, lifted.c_str(), m.view->get_project());
}

void Main_view_mouse_op::move_selected_nodes(Mouse_data& m, const Vec2& delta)
{
    // The list is filled on the first real movement and reused until end() empties it, so the same
    // nodes move throughout the drag and the summed shift holds for all of them.
    if (m_moving.empty())
        for (Graph_node* n : m.view->get_node_list(m.viewport)) {
            const UI* ui = UI::from(n);
            if (ui && ui->selected_state)
                m_moving.push_back(n);
        }
    for (Graph_node* n : m_moving) {
        UI* ui = UI::from(n);
        ui->position[0] += delta.x;
        ui->position[1] += delta.y;
    }
    m_moved = Vec2(m_moved.x + delta.x, m_moved.y + delta.y);
}

void Main_view_mouse_op::move(Mouse_data& m)
{
    if (!m.view || !m.viewport)
        return;
    const float s = m.viewport->pixel_size();
    const int dx = m.x - m.last_x, dy = m.y - m.last_y;
    switch (m_state) {
    case MOVE_NODES:
        // Window y and graph y run in opposite directions, hence the sign. At a pixel size of 0.5,
        // 10 pixels right and 4 down move the nodes by (5, -2).
        if (dx || dy)
            move_selected_nodes(m, Vec2(float(dx) * s, -float(dy) * s));
        break;
    case WIRE: {
        Hit_record hit;
        const bool over = m.view->hit_test(m.x, m.y, hit);
        if (VESKGUI::Cursor* cursor = m.view->get_cursor()) {
            bool takes = false;
            if (over && hit.node) {
                const std::string name = hit.get_variable_name();
                // end_attachment() asks the same question again at the drop, so the cursor tells
                // beforehand whether the two ends fit.
                takes = Wiring::can_create_attachment(
                    m.drag_node, m.drag_element, connector_type(m.drag_node, m.drag_element, m.drag_parameter).get(),
                    hit.node, hit.element, connector_type(hit.node, hit.element, name).get());
            }
            cursor->set_cursor(!over ? VESKGUI::cursor_arrow : takes ? VESKGUI::cursor_hand : VESKGUI::cursor_no_entry);
        }
        hit.free_viewport();
        break;
    }
    default:
        break;
    }
    m.view->invalidate();
}

void Main_view_mouse_op::end_attachment(Mouse_data& m)
{
    Graph_view* view = m.view;
    Hit_record hit;
    // A hit on a node's bare body counts as no hit at all, so a drop there acts like one on empty
    // canvas.
    const bool over = view->hit_test(m.x, m.y, hit) && hit.node && hit.element != UI::ELEM_NODE_BODY;
    if (over && m.drag_node) {
        const std::string name = hit.get_variable_name();
        const COMPILER::Itype_ref from_type = connector_type(m.drag_node, m.drag_element, m.drag_parameter);
        const COMPILER::Itype_ref to_type = connector_type(hit.node, hit.element, name);
        if (Wiring::can_create_attachment(m.drag_node, m.drag_element, from_type.get(), hit.node, hit.element,
                                          to_type.get()))
            Wiring::create_attachment(m.drag_node, m.drag_element,
                                      parameter_index(m.drag_node, m.drag_element, m.drag_parameter),
                                      m.drag_parameter.c_str(), from_type.get(), hit.node, hit.element,
                                      hit.parameter_index, name.c_str(), to_type.get(), view->get_project());
    } else if (!over && m.drag_node && is_receiving_connector(m.drag_element)) {
        // Reached when a drag from an input-side connector ends on nothing: whatever is attached
        // there is removed. A drag from an output changes nothing in this case.
        Wiring::remove_attachment(m.drag_node, m.drag_element, m.drag_parameter.c_str(), view->get_project());
    }
    hit.free_viewport();
}

void Main_view_mouse_op::end(Mouse_data& m)
{
    Graph_view* view = m.view;
    if (!view)
        return;
    switch (m_state) {
    case REGION_SELECT:
        if (m.viewport) {
            Viewport* viewport = const_cast<Viewport*>(m.viewport);
            Selection_mgr::instance().region_select(view, viewport, viewport->from_window(m.press_x, m.press_y),
                                                    viewport->from_window(m.x, m.y), get_selection_mode(m));
        }
        // Runs even with shift or control held, so a region select forgets the selected wires
        // while nodes may still be added to the selection.
        clear_wire_selection(view->get_project());
        break;
    case MOVE_NODES:
        // A click without movement, or a drag whose shifts add up to exactly zero, makes no undo
        // step.
        if (!m_moving.empty() && (m_moved.x != 0 || m_moved.y != 0)) {
            // The nodes followed the pointer; the whole move is one undo step.
            for (Graph_node* n : m_moving) {
                UI* ui = UI::from(n);
                // A node dragged from x 100 to 130 has a summed shift of 30: it is put back to 100
                // here, and the command then moves it to 130. Without this step the shift would
                // count twice.
                ui->position[0] -= m_moved.x;
                ui->position[1] -= m_moved.y;
            }
            Command_mgr::move_nodes(m_moving, m_moved.x, m_moved.y);
        }
        break;
    case WIRE:
        end_attachment(m);
        break;
    default:
        break;
    }
    m.rubber_band = false;
    m.wire_drag = false;
    m.drag_node = nullptr;
    m.drag_viewport = nullptr;
    m_moving.clear();
    m_moved = Vec2(0, 0);
    m_state = IDLE;
    view->invalidate();
}

} // namespace VGRAPH
} // namespace QV
