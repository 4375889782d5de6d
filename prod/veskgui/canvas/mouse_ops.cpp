/*
 * Turns presses, drags and releases on the canvas into selections, wires, moved and resized nodes,
 * scrolled lists and changed preview cameras. The press handler updates the selection and picks a
 * state from the element under the pointer, each later move acts on that state with the pointer's
 * step, and the release finishes the work and resets everything to idle. Mouse_data travels
 * through all three calls and carries the pressed element, the row and the source of a wire drag,
 * and some steps rewrite these on the way. Screen steps become graph units through the viewport's
 * pixel size, with y turned round because it grows upwards in the graph. Panning and zooming the
 * view are separate operations that keep no state of their own.
 */
#include "prod/veskgui/canvas/mouse_ops.h"

#include "prod/veskgui/dialogs/vesk_cursor.h"
#include "prod/veskgui/vdebug/kvd_node_ui.h"

#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/graph_class_ui.h"
#include "prod/veskgui/vgraph/wiring.h"
#include "prod/veskgui/vskin/mod_vskin.h"
#include "prod/veskgui/vskin/vesk_appearance.h"
#include "shadergraph/model/compiler_graph_class.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// Relies on the eight frame elements being consecutive in the enum. resize_node uses the distance
// from ELEM_EDGE_TOP as an index into the handle table, so a new element must not be put between
// them.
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

bool is_preview_frame(Element e)
{
    // Four runs of eight consecutive elements, one for each list. resize_preview takes the
    // distance from the start of a run as its handle index, so the order inside each run has to
    // match the handle table.
    return (e >= UI::ELEM_INPUT_PREVIEW_TOP && e <= UI::ELEM_INPUT_PREVIEW_BOTTOM_LEFT) ||
           (e >= UI::ELEM_OUTPUT_PREVIEW_TOP && e <= UI::ELEM_OUTPUT_PREVIEW_BOTTOM_LEFT) ||
           (e >= UI::ELEM_DEBUG_PREVIEW_TOP && e <= UI::ELEM_DEBUG_PREVIEW_BOTTOM_LEFT) ||
           (e >= UI::ELEM_MATERIAL_PREVIEW_TOP && e <= UI::ELEM_MATERIAL_PREVIEW_BOTTOM_LEFT);
}

// Wires are selected at their input end, those into a packaged class's outputs in the
// class's state; a plain press elsewhere forgets every selected wire of the project, inside
// packaged classes too.
void clear_wire_selection(VESKGUI::Project* project)
{
    if (!project)
        return;
    std::set<Graph_node*> nodes;
    project->get_nodes_recursively(nodes);
    for (Graph_node* n : nodes) {
        if (UI* ui = UI::from(n))
            ui->clear_attachment_selection();
        if (n->get_class() && n->get_class()->get_kind() == COMPILER::Graph_node_class::Kind::Ambrel)
            if (Graph_class_ui* class_ui = Graph_class_ui::from(n->get_class()))
                class_ui->clear_attachment_selection();
    }
}

// A wire into a node's input is toggled in the node's state (shift only selects); one into
// a packaged class's output, whose hit names the open packaged node, in the class's.
void toggle_wire_selected(const Mouse_data& m)
{
    if (m.element == UI::ELEM_INTERFACE_WIRE) {
        if (Graph_class_ui* class_ui = m.node ? Graph_class_ui::from(m.node->get_class()) : nullptr)
            class_ui->set_attachment_selected(m.name, !class_ui->get_attachment_selected(m.name));
        return;
    }
    if (UI* ui = UI::from(m.node))
        ui->set_attachment_selected(m.name, m.shift || !ui->get_attachment_selected(m.name));
}

int parameter_index(const Graph_node* node, Element element, const std::string& name)
{
    // A null node gives -1, the same kind of value a caller must expect where there is no
    // parameter to point at.
    if (!node)
        return -1;
    const COMPILER::Graph_parameter_list& list = UI::is_output(element) ? node->outputs() : node->inputs();
    return list.get_index(name);
}

} // namespace

COMPILER::Itype_ref connector_type(const Graph_node* node, Element element, const std::string& name)
{
    // An empty reference stands for no type, both for a null node and for an unknown parameter
    // name. Callers hand the bare pointer to Wiring, which therefore has to expect null.
    if (!node)
        return COMPILER::Itype_ref();
    // A material's components are no parameters of the node.
    if (element == UI::ELEM_MATERIAL_INPUT)
        return UI::material_component_type(name);
    const COMPILER::Graph_parameter* p =
        UI::is_output(element) ? node->outputs().find(name) : node->inputs().find(name);
    return p ? p->get_itype() : COMPILER::Itype_ref();
}

Selection_mgr::Selection_mode Main_view_mouse_op::get_selection_mode(const Mouse_data& mouse)
{
    // Shift wins when both keys are held.
    if (mouse.shift)
        return Selection_mgr::ADD;
    return mouse.control ? Selection_mgr::TOGGLE : Selection_mgr::REPLACE;
}

namespace {

bool is_row_of_parameters(Element e) { return e == UI::ELEM_INPUT_ROW || e == UI::ELEM_OUTPUT_ROW; }

bool is_packaged(const Graph_node* node)
{
    return node && COMPILER::as_packaged(node->get_class());
}

// The node and, for a packaged one, every node inside its class at any depth.
void mark_preview_sizes_stale(Graph_node* node)
{
    // Walks with a work list instead of recursion. The set of seen classes makes each packaged
    // class open up once, so a class used by many nodes does not repeat its contents, while every
    // node taken from the list still has its own size dropped.
    std::vector<Graph_node*> work{node};
    std::set<const COMPILER::Graph_node_class*> seen;
    while (!work.empty()) {
        Graph_node* n = work.back();
        work.pop_back();
        if (UI* ui = UI::from(n))
            ui->invalidate_preview_size();
        COMPILER::Graph_node_class* c = n->get_class();
        if (is_packaged(n) && seen.insert(c).second)
            for (const auto& inner : static_cast<COMPILER::Ambrel_node_class*>(c)->nodes())
                work.push_back(inner.get());
    }
}

UI::Input_output side_of_row(Element e)
{
    switch (e) {
    case UI::ELEM_INPUT_ROW:
    case UI::ELEM_INPUT_SCROLL:
        return UI::INPUTS;
    case UI::ELEM_MATERIAL_ROW:
    case UI::ELEM_MATERIAL_SCROLL:
        return UI::MATERIAL_COMPONENTS;
    // Debug rows end up here too and count as outputs, as the code-variable column continues the
    // output column.
    default:
        return UI::OUTPUTS;
    }
}

} // namespace

void Main_view_mouse_op::start(Mouse_data& m)
{
    // Reset first, so that a press which returns early or matches no branch leaves the following
    // drag without effect.
    m_state = IDLE;
    m_moved = Vec2(0, 0);
    m_moving.clear();
    Graph_view* view = m.view;
    if (!view)
        return;
    Selection_mgr& selection = Selection_mgr::instance();
    const Element e = m.element;
    // A press on a preview is left out because a control press there opens this same window
    // further down.
    if (m.button == 0 && !UI::is_preview(e))
        view->hide_debug_variable_window();
    if (m.control && !is_row_of_parameters(e)) {
        // With control held outside the parameter rows, the owner is the node hit or else the node
        // whose inside the viewport shows. No owner means the press was on the project's empty
        // canvas and a region selection starts; otherwise the owner's selected rows are forgotten
        // first.
        Graph_node* owner = m.node ? m.node : m.viewport ? m.viewport->node : nullptr;
        if (!owner) {
            m_state = REGION_SELECT;
            m.rubber_band = true;
            view->invalidate();
            return;
        }
        UI::from(owner)->clear_parameter_selection();
    }
    UI* ui = UI::from(m.node);
    if (!m.node) {
        m_state = REGION_SELECT;
        m.rubber_band = true;
        view->invalidate();
        return;
    }
    // Selecting rows ends the press here with the state still idle. The release therefore does not
    // open or close the row, as it would after ROW_PRESS.
    if ((m.shift || m.control) && is_row_of_parameters(e)) {
        selection.select(view, ui, Selection_mgr::ADD);
        toggle_parameter_selected(m);
        view->invalidate();
        return;
    }
    // Control toggles what is under the pointer. A preview of an already selected node is the
    // exception: the press opens the variable window, and toggling would deselect the node by the
    // way.
    if (m.control) {
        if (is_wire(e))
            toggle_wire_selected(m);
        else if (!(ui->selected_state && UI::is_preview(e)))
            selection.select(view, ui, Selection_mgr::TOGGLE);
    } else if (is_wire(e)) {
        // Everything is deselected before the toggle, so a plain press on a wire that was already
        // selected leaves it selected, and alone, instead of switching it off.
        if (!m.shift) {
            clear_wire_selection(view->get_project());
            selection.clear_selection();
        }
        // Pressing a node that is already selected adds instead of replacing, so the rest of the
        // selection survives and the whole group can be dragged together.
        toggle_wire_selected(m);
    } else if (m.shift || ui->selected_state) {
        selection.select(view, ui, Selection_mgr::ADD);
    } else {
        clear_wire_selection(view->get_project());
        selection.select(view, ui, Selection_mgr::REPLACE);
    }

    // The first matching branch decides what the drag will do. The order matters for the last one,
    // which takes whatever no earlier branch claimed.
    if (is_receiving_connector(e) || is_giving_connector(e)) {
        start_attachment(m);
    } else if (is_node_frame(e)) {
        m_state = RESIZE_NODE;
    } else if (e == UI::ELEM_MAXIMIZE_BUTTON || e == UI::ELEM_OPEN_BUTTON) {
        // The maximize button brings any other state to maximized, and from there to open, so a
        // closed node maximized and restored ends up open, not closed. The open button closes a
        // maximized node and otherwise switches between closed and open.
        if (e == UI::ELEM_MAXIMIZE_BUTTON && ui->open_state != UI::MAXIMIZED) {
            ui->open_state = UI::MAXIMIZED;
            view->maximize_node(m.node, m.viewport);
        } else if (ui->open_state == UI::MAXIMIZED) {
            ui->open_state = e == UI::ELEM_MAXIMIZE_BUTTON ? UI::OPEN : UI::CLOSED;
            view->unmaximize_node(m.node);
        } else {
            ui->open_state = ui->open_state == UI::CLOSED ? UI::OPEN : UI::CLOSED;
        }
        view->clamp_sizing_and_scrolling(m);
        ui->invalidate_preview_caches();
        // A changed open state can change the preview sizes of nodes inside a packaged one as
        // well, so these are dropped through the whole depth.
        mark_preview_sizes_stale(m.node);
    } else if (is_row(e)) {
        // A row press is still undecided. move_row_press turns it into a wire, a scroll or a
        // reordering, and a release without such a drag may open or close the row.
        m_state = ROW_PRESS;
    } else if (is_preview_frame(e)) {
        m_state = RESIZE_PREVIEW;
    } else if (UI::is_preview(e)) {
        // Button 0 rotates, button 2 zooms and any other pans. The control press with button 0
        // only shows the variable window, so it leaves the preview's size alone.
        m_state = m.button == 0 ? ROTATE_PREVIEW : m.button == 2 ? ZOOM_PREVIEW : PAN_PREVIEW;
        if (m.preview_data && !(m.button == 0 && m.control))
            m.preview_data->invalidate_preview_size();
        if (m.button == 0 && m.control)
            view->show_debug_variable_window(m);
    } else if (is_scroll(e)) {
        m_state = SCROLL_LIST;
    } else if (e == UI::ELEM_SPLITTER) {
        m_state = SPLITTER;
    } else if (e == UI::ELEM_CODE_LINE) {
        view->set_debug_statement(m);
        view->clamp_sizing_and_scrolling(m);
    } else if (is_wire(e)) {
        // Needs its own branch although it does nothing: otherwise a plain press on a wire would
        // fall through to the last one and start moving nodes.
        m_state = IDLE;
    } else if (!m.shift && !m.control) {
        // The node body, its title and anything else of it: the selection moves.
        m_state = MOVE_NODES;
    }
    view->invalidate();
}

void Main_view_mouse_op::toggle_parameter_selected(Mouse_data& m)
{
    UI* ui = UI::from(m.node);
    if (!ui)
        return;
    // The row's own name is preferred to the hit's, as the same name is compared with the listed
    // rows below.
    const std::string key = m.preview_data ? m.preview_data->name : m.name;
    if (key.empty())
        return;
    // Without shift the one row is toggled and becomes the anchor, even when the toggle has just
    // deselected it.
    if (!m.shift) {
        ui->set_parameter_selected(key, !ui->get_parameter_selected(key));
        ui->selection_anchor = key;
        return;
    }
    // With shift the rows from the anchor to the clicked one are selected, in list order and in
    // either direction: an anchor at row 4 and a click on row 1 select rows 1 to 4. The anchor
    // stays, so the next shift click measures from the same row.
    std::vector<Preview_variable_data*> rows;
    ui->build_preview_data_list(m.context, side_of_row(m.element), &rows);
    int anchor = -1, clicked = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->name == ui->selection_anchor)
            anchor = int(i);
        if (rows[i]->name == key)
            clicked = int(i);
    }
    // The old selection goes before the range is checked, so a missing anchor, as on a first shift
    // click, leaves no row selected.
    ui->clear_parameter_selection();
    if (anchor < 0 || clicked < 0)
        return;
    for (int i = std::min(anchor, clicked); i <= std::max(anchor, clicked); ++i)
        ui->set_parameter_selected(rows[size_t(i)]->name, true);
}

void Main_view_mouse_op::start_attachment(Mouse_data& m)
{
    // The source of the drag is kept in its own fields because it can differ from the pressed
    // node: lifting a wire off an input makes the output at its far end the source. move and
    // end_attachment read only these fields for the source.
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
    const COMPILER::Graph_attachment a = input->attachments()[0];
    const COMPILER::Graph_parameter* output = a.node->outputs().find(a.target);
    const std::string lifted = m.name;
    Graph_node* sink = m.node;
    // The source is switched before the wire is removed, while the attachment can still be read.
    // If the output is gone or has no type, the drag goes on from the input itself, and the wire
    // is removed all the same.
    if (output && output->get_type()) {
        m.drag_node = a.node;
        m.drag_element = UI::ELEM_OUTPUT;
        m.drag_parameter = output->get_name();
    }
    Wiring::remove_attachment(sink, UI::ELEM_INPUT, lifted.c_str(), m.view->get_project());
}

void Main_view_mouse_op::move_selected_nodes(Mouse_data& m, const Vec2& delta)
{
    // Collected at the first step and kept until the release, so the same nodes follow for the
    // whole drag. Only nodes of the pressed viewport take part, as a step is measured in that
    // viewport's units.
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
    // The sum of all steps, which end needs to take the drag back and hand it on as one move.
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
        // With 0.01 units to a pixel, 10 pixels right and 20 down give a step of (0.1, -0.2).
        if (dx || dy)
            move_selected_nodes(m, Vec2(float(dx) * s, -float(dy) * s));
        break;
    case WIRE: {
        // Only the cursor changes during the drag; the wire is made on release. The hand means the
        // wire could be attached here, no entry means something was hit that cannot take it, and
        // the arrow means nothing was hit.
        Hit_record hit;
        const bool over = m.view->hit_test(m.x, m.y, hit);
        if (VESKGUI::Cursor* cursor = m.view->get_cursor()) {
            bool takes = false;
            if (over && hit.node) {
                const std::string name = hit.get_variable_name();
                takes = Wiring::can_create_attachment(
                    m.drag_node, m.drag_element, connector_type(m.drag_node, m.drag_element, m.drag_parameter).get(),
                    hit.node, hit.element, connector_type(hit.node, hit.element, name).get());
            }
            cursor->set_cursor(!over ? VESKGUI::cursor_arrow : takes ? VESKGUI::cursor_hand : VESKGUI::cursor_no_entry);
        }
        // Each hit test in this code is followed by this call, also when nothing was hit. An early
        // return added between the two has to keep the pair.
        hit.free_viewport();
        break;
    }
    case RESIZE_NODE:
        resize_node(m, s, dx, dy);
        break;
    case RESIZE_PREVIEW:
        resize_preview(m, s, dx, dy);
        break;
    case SPLITTER:
        move_splitter(m, s, dy);
        break;
    case SCROLL_LIST:
        scroll_list(m, s, dx, dy);
        break;
    case ROTATE_PREVIEW:
        if (m.shift)
            m.view->move_preview_lights(m, dx, dy);
        else if (m.control)
            m.view->show_debug_variable_window(m);
        else if (m.preview_data) {
            // Marks the preview as being dragged; end clears the mark. The orbit and tilt change
            // by -0.01 for each pixel, so 50 pixels to the right turn the orbit by -0.5, and the
            // old textures are dropped so that the new view is drawn.
            m.preview_data->interactive = true;
            m.preview_data->orbit += float(dx) * -0.01f;
            m.preview_data->tilt += float(dy) * -0.01f;
            m.preview_data->invalidate_textures();
        }
        break;
    case ZOOM_PREVIEW:
        if (m.preview_data) {
            m.preview_data->interactive = true;
            // Zoom never falls below 0.1. From 0.3, a drag 10 pixels down would give -0.2 and is
            // held at 0.1.
            m.preview_data->zoom = std::max(0.1f, m.preview_data->zoom + float(dy) * -0.05f);
            m.preview_data->invalidate_textures();
        }
        break;
    case PAN_PREVIEW:
        if (m.preview_data) {
            m.preview_data->interactive = true;
            m.preview_data->pan[0] += float(dx) * 0.005f;
            m.preview_data->pan[1] += -float(dy) * 0.005f;
            m.preview_data->invalidate_textures();
        }
        break;
    case ROW_PRESS:
        move_row_press(m);
        break;
    case DRAG_PARAMETERS:
        move_drag_parameters(m);
        break;
    // Idle presses and region selections have nothing to update here. The region is worked out in
    // end from the press and release points.
    default:
        break;
    }
    m.view->invalidate();
}

void Main_view_mouse_op::move_row_press(Mouse_data& m)
{
    // Up to 4 pixels on both axes still count as a click. Beyond that the longer axis decides: 6
    // across and 3 down pull a wire, 3 across and 6 down scroll or reorder, and equal distances
    // count as vertical.
    const int ax = std::abs(m.x - m.press_x), ay = std::abs(m.y - m.press_y);
    if (ax <= 4 && ay <= 4)
        return;
    const bool group = m.preview_data && m.preview_data->is_group();
    if (ax > ay) {
        // A group has no connector of its own. The state stays ROW_PRESS, so the same drag can
        // still become a vertical one, and a release still opens or closes the group.
        if (group)
            return;
        if (m.element == UI::ELEM_OUTPUT_ROW) {
            m.element = UI::ELEM_OUTPUT;
            start_attachment(m);
        } else if (m.element == UI::ELEM_MATERIAL_ROW) {
            m.element = UI::ELEM_MATERIAL_INPUT;
            start_attachment(m);
        } else if (m.element == UI::ELEM_INPUT_ROW) {
            // Changing the element to the connector makes start_attachment treat this like a press
            // on the input itself, including lifting off a wire already there.
            m.element = UI::ELEM_INPUT;
            start_attachment(m);
        }
        return;
    }
    const UI* ui = UI::from(m.node);
    const std::string key = m.preview_data ? m.preview_data->name : m.name;
    // Only a selected input or output row of a packaged node is dragged to a new place; any other
    // vertical drag scrolls its list.
    if (is_packaged(m.node) && ui && ui->get_parameter_selected(key) && is_row_of_parameters(m.element)) {
        m_state = DRAG_PARAMETERS;
        return;
    }
    // The element is rewritten as well as the state, because scroll_list and side_of_row tell the
    // lists apart by it. Scrolling starts with the next move, so the first few pixels are not
    // applied.
    switch (m.element) {
    case UI::ELEM_INPUT_ROW:
        m.element = UI::ELEM_INPUT_SCROLL;
        break;
    case UI::ELEM_OUTPUT_ROW:
        m.element = UI::ELEM_OUTPUT_SCROLL;
        break;
    case UI::ELEM_DEBUG_ROW:
        m.element = UI::ELEM_DEBUG_SCROLL;
        break;
    default:
        m.element = UI::ELEM_MATERIAL_SCROLL;
        break;
    }
    m_state = SCROLL_LIST;
}

void Main_view_mouse_op::move_drag_parameters(Mouse_data& m)
{
    Hit_record hit;
    const bool over = m.view->hit_test(m.x, m.y, hit);
    // A drop counts only on a row of the same node and the same side as the pressed one, so an
    // input cannot be dropped among outputs.
    const bool target = over && hit.node == m.node && hit.element == m.element && hit.parameter_index >= 0 && hit.data;
    if (target) {
        // The hit's local height counts from the row's bottom in graph units: the lower half
        // of the row's label drops after it.
        VSKIN::Vesk_appearance* appearance = VSKIN::Mod_vskin::get_appearance();
        const float half = appearance ? appearance->get_parameter_size() / 2 : 0.5f;
        m_reordering.set_parameter_drop_cursor(m.node, hit.data->name.c_str(), hit.local.y < half);
    }
    else
        m_reordering.set_parameter_drop_cursor(nullptr, nullptr, false);
    if (VESKGUI::Cursor* cursor = m.view->get_cursor())
        cursor->set_cursor(target ? VESKGUI::cursor_arrow : VESKGUI::cursor_no_entry);
    hit.free_viewport();
}

namespace {

// The height below which spread_over_previews does not shrink a preview when a closed node is
// resized.
const float least_preview_height = 0.225f;

// Which way a frame handle moves: the signs of the width and height changes of a drag and of
// the centre's move, for top, bottom, right, left, top right, top left, bottom right and
// bottom left.
struct Handle {
    float width_from_dx;    // w = this * s * dx
    float height_from_dy;   // h = this * s * dy
    float centre_x;         // the centre moves by this * w / 2
    float centre_y;         // ... and by this * h / 2
    // Set for the handles on the top edge. resize_node reads it to decide which side of the
    // splitter takes the change.
    bool top;
};
// The centre moves by half the change so that the opposite edge stays put. For the top handle at
// 0.01 units to a pixel, 10 pixels up give a height change of 0.1 and move the centre up 0.05; the
// bottom handle pulled 10 pixels down gives the same 0.1 and moves it down 0.05.
const Handle handles[8] = {
    {0, -1, 0, 1, true},   {0, 1, 0, -1, false},  {1, 0, 1, 0, false},   {-1, 0, -1, 0, false},
    {1, -1, 1, 1, true},   {-1, -1, -1, 1, true}, {1, 1, 1, -1, false},  {-1, 1, -1, -1, false},
};

void clamp_and_drop(Mouse_data& m)
{
    m.view->clamp_sizing_and_scrolling(m);
    if (UI* ui = UI::from(m.node))
        ui->invalidate_preview_caches();
}

std::vector<Preview_variable_data*> shown_output_previews(Mouse_data& m)
{
    std::vector<Preview_variable_data*> rows, shown;
    if (UI* ui = UI::from(m.node))
        ui->build_preview_data_list(m.context, UI::OUTPUTS, &rows);
    for (Preview_variable_data* r : rows)
        if (r->show_preview)
            shown.push_back(r);
    return shown;
}

} // namespace

// Shares a height change evenly among the previews, and passes on in further rounds what a preview
// at its least height could not take. For heights 0.3 and 1.0 and a change of -0.4, the first
// round gives 0.225 and 0.8, and the second takes the remaining -0.125 from the larger, leaving
// 0.675. The result is what was really applied, which can be less than asked and is 0 for an empty
// list.
float Main_view_mouse_op::spread_over_previews(std::vector<Preview_variable_data*>& shown, float m)
{
    const float asked = m;
    int n = int(shown.size());
    bool again = true;
    while (again && n > 0 && m != 0) {
        again = false;
        float changed = 0;
        const float share = m / float(n);
        for (Preview_variable_data* p : shown) {
            const float r = p->closed_preview_height;
            if (r <= least_preview_height)
                continue;
            if (r + share < least_preview_height) {
                p->closed_preview_height = least_preview_height;
                --n;
                again = true;
            } else {
                p->closed_preview_height = r + share;
            }
            changed += p->closed_preview_height - r;
        }
        m -= changed;
        if (changed == 0)
            break;
    }
    return asked - m;
}

void Main_view_mouse_op::resize_node(Mouse_data& m, float s, int dx, int dy)
{
    UI* ui = UI::from(m.node);
    // The frame elements follow the handle table's order, so the distance from the first is the
    // index.
    const int index = int(m.element) - int(UI::ELEM_EDGE_TOP);
    if (!ui || index < 0 || index > 7)
        return;
    const Handle& h = handles[index];
    const float w = h.width_from_dx * s * float(dx);
    const float dh = h.height_from_dy * s * float(dy);
    ui->position[0] += h.centre_x * w / 2;
    ui->position[1] += h.centre_y * dh / 2;
    if (ui->open_state == UI::OPEN) {
        ui->open_width += w;
        ui->open_height += dh;
    } else {
        ui->width += w;
        const float H = ui->height, f = ui->splitter_position;
        // splitter_position is the part of the height above the splitter, where the outputs are.
        // With shift, one area keeps its size and the other takes the change. For a height of 2, a
        // splitter at 0.5 and a change of 0.5, a top handle gives 0.6, so the upper area grows
        // from 1 to 1.5, and a bottom handle gives 0.4, so it stays 1.
        if (m.shift) {
            if (H + dh > 0) {
                ui->splitter_position = h.top ? 1 - (1 - f) * H / (H + dh) : f * H / (H + dh);
                ui->height = H + dh;
            }
        } else if (dh != 0) {
            // Without shift the change goes into the shown output previews, and the node grows or
            // shrinks only by what they took. With no preview shown this is 0, and the correction
            // below puts the centre back where it was.
            std::vector<Preview_variable_data*> shown = shown_output_previews(m);
            const float applied = spread_over_previews(shown, dh);
            // The centre followed the whole change; it follows what was applied.
            ui->position[1] -= h.centre_y * (dh - applied) / 2;
            if (H + applied > 0) {
                ui->height = H + applied;
                // The outputs take the whole change and the inputs below keep their size: height
                // 2, splitter 0.5 and 0.5 applied give 1.5 / 2.5 = 0.6.
                ui->splitter_position = (f * H + applied) / (H + applied);
            }
        }
    }
    clamp_and_drop(m);
}

void Main_view_mouse_op::resize_preview(Mouse_data& m, float s, int dx, int dy)
{
    UI* ui = UI::from(m.node);
    Preview_variable_data* p = m.preview_data;
    if (!ui || !p)
        return;
    // The eight handles of each list's preview follow each other in the handle order.
    Element top = UI::ELEM_INPUT_PREVIEW_TOP;
    for (Element first : {UI::ELEM_INPUT_PREVIEW_TOP, UI::ELEM_OUTPUT_PREVIEW_TOP, UI::ELEM_DEBUG_PREVIEW_TOP,
                          UI::ELEM_MATERIAL_PREVIEW_TOP})
        if (m.element >= first && m.element <= first + 7)
            top = first;
    const int index = int(m.element) - int(top);
    const Handle& h = handles[index];
    float w = h.width_from_dx * s * float(dx);
    float dh = h.height_from_dy * s * float(dy);
    // Closed and open nodes remember separate heights for the same preview, so resizing in one
    // state leaves the other alone.
    const bool open = ui->open_state != UI::CLOSED;
    float& height = open ? p->open_preview_height : p->closed_preview_height;
    // The height stays above zero, and the change is measured again afterwards so that the node
    // follows the real one: 0.3 with a change of -0.5 becomes 0.0001, a change of -0.2999.
    const float grown = std::max(0.0001f, height + dh);
    dh = grown - height;
    height = grown;
    if (open) {
        const bool input_list = top == UI::ELEM_INPUT_PREVIEW_TOP;
        if (w != 0) {
            // Inputs have their outer edge on the left, the other lists on the right.
            const bool right_side = h.width_from_dx > 0;
            const bool outer = input_list ? !right_side : right_side;
            float& column = input_list ? ui->open_in_param_width : ui->open_out_param_width;
            // Pulling the outer edge widens the node along with the column; pulling the inner edge
            // only moves the border between the columns. A maximized node keeps its width in both
            // cases.
            if (outer && ui->open_state != UI::MAXIMIZED) {
                ui->open_width += w;
                ui->position[0] += h.centre_x * w / 2;
            }
            column += w;
        }
    } else {
        // In a closed node the preview's change becomes the node's own. The area below the
        // splitter keeps its height, so the one above it takes the difference.
        const float H = ui->height, f = ui->splitter_position;
        if (H + dh > 0)
            ui->splitter_position = 1 - (1 - f) * H / (H + dh);
        ui->height = H + dh;
        ui->width += w;
        ui->position[0] += h.centre_x * w / 2;
        ui->position[1] += h.centre_y * dh / 2;
    }
    clamp_and_drop(m);
}

void Main_view_mouse_op::move_splitter(Mouse_data& m, float s, int dy)
{
    UI* ui = UI::from(m.node);
    if (!ui || ui->height <= 0)
        return;
    // The position is a fraction, so the step is divided by the height: 10 pixels down at 0.01
    // units to a pixel move it by 0.05 in a node of height 2. This is why a node without height is
    // turned away above.
    ui->splitter_position += s * float(dy) / ui->height;
    m.view->clamp_sizing_and_scrolling(m);
}

// An offset is the gap before a row. Moving a row by v changes its gap and takes the opposite from
// the gaps after it, so later rows stay in place until the moved one pushes against them. With
// gaps 0, 0.5 and 0.2, moving the first by 0.6 gives 0.6, 0 and 0.1. An index past the end names
// no row, and the receiver alone then takes the scroll.
void Main_view_mouse_op::scroll_parameter(std::vector<Preview_variable_data*>& rows, int i, float v,
                                          Preview_variable_data* receiver)
{
    const int count = int(rows.size());
    auto level = [&](int k) { return rows[size_t(k)]->depth; };
    int scrolled = -1;
    if (i >= 0 && i < count) {
        scrolled = i;
        // The group of an entry is the nearest earlier entry of a lower level.
        for (int k = i - 1; k >= 0; --k)
            if (level(k) < level(i)) {
                scrolled = k;
                break;
            }
    }
    Preview_variable_data* first = scrolled >= 0 ? rows[size_t(scrolled)] : receiver;
    if (!first)
        return;
    float sum = first->scroll_offset + v;
    // A gap that would become negative is closed, and the rest is taken from the gaps before it.
    // With gaps 0.1 and 0.2, moving the second row by -0.25 leaves 0.05 and 0.
    if (sum < 0 && scrolled >= 0) {
        first->scroll_offset = 0;
        // Carried back over the previous entries of the same or a lower level.
        int k = scrolled;
        while (sum < 0) {
            int previous = -1;
            for (int j = k - 1; j >= 0; --j)
                if (level(j) <= level(k)) {
                    previous = j;
                    break;
                }
            if (previous < 0) {
                // With no earlier row left to give way, the first one takes the remainder as a
                // negative offset, and the list moves up past its start.
                rows[size_t(k)]->scroll_offset = sum;
                break;
            }
            k = previous;
            sum += rows[size_t(k)]->scroll_offset;
            rows[size_t(k)]->scroll_offset = sum < 0 ? 0 : sum;
        }
    } else {
        first->scroll_offset = sum;
    }
    if (v == 0 || scrolled < 0)
        return;
    // From here the rows after the moved one make up for it. Deeper rows are passed over because
    // they travel with the entry they belong to.
    float take = -v;
    for (int k = scrolled;;) {
        int next = -1;
        for (int j = k + 1; j < count; ++j)
            if (level(j) <= level(k)) {
                next = j;
                break;
            }
        if (next < 0)
            break;
        k = next;
        const float left = rows[size_t(k)]->scroll_offset + take;
        if (left >= 0) {
            rows[size_t(k)]->scroll_offset = left;
            return;
        }
        rows[size_t(k)]->scroll_offset = 0;
        take = left;
    }
    // What the rows could not absorb goes to the list below them, whose own gap is not pushed
    // under zero.
    if (receiver && receiver != rows[size_t(i)])
        receiver->scroll_offset = std::max(0.0f, receiver->scroll_offset + take);
}

void Main_view_mouse_op::scroll_list(Mouse_data& m, float s, int dx, int dy)
{
    UI* ui = UI::from(m.node);
    if (!ui)
        return;
    // A maximized node is drawn at its own scale, so the step is corrected by the ratio: a zoom of
    // 3 against a maximized scale of 2 makes it half as large again.
    if (ui->open_state == UI::MAXIMIZED && m.viewport && m.view->get_maximized_scale() > 0)
        s = s * m.viewport->zoom / m.view->get_maximized_scale();
    const float v = float(dy) * s;
    const bool input_area = m.element == UI::ELEM_INPUT_SCROLL;
    // A closed node has one scroll value for each area. An open one has no such value and moves
    // its rows through their offsets.
    if (ui->open_state == UI::CLOSED) {
        if (input_area)
            ui->input_scroll -= v;
        else
            ui->output_scroll -= v;
    } else {
        std::vector<Preview_variable_data*> rows, materials, code;
        ui->build_preview_data_list(m.context, input_area ? UI::INPUTS : UI::OUTPUTS, &rows);
        // The material panel and the code-variable column continue the output column below
        // the outputs.
        const COMPILER::Graph_node_class* c = m.node->get_class();
        if (!input_area && c && c->get_kind() == COMPILER::Graph_node_class::Kind::Ambrel &&
            static_cast<const COMPILER::Ambrel_node_class*>(c)->is_graph())
            ui->build_preview_data_list(m.context, UI::MATERIAL_COMPONENTS, &materials);
        Kvd_node_ui* debug = Kvd_node_ui::from(ui);
        if (!input_area && debug)
            debug->build_preview_data_list(m.context, &code);
        // The panel and the column move by their first row's offset: it takes the scroll.
        if (m.element == UI::ELEM_MATERIAL_SCROLL && !materials.empty()) {
            // The index is deliberately past the last row, so scroll_parameter moves only the
            // front row of the panel.
            scroll_parameter(rows, int(rows.size()), v, materials.front());
        } else if (m.element == UI::ELEM_DEBUG_SCROLL && !code.empty()) {
            scroll_parameter(rows, int(rows.size()), v, code.front());
        } else {
            // Stays past the end when the pressed row is not in this list, and then nothing is
            // scrolled vertically.
            int index = int(rows.size());
            for (size_t k = 0; k < rows.size(); ++k)
                if (rows[k] == m.preview_data)
                    index = int(k);
            // The first list below the outputs takes up what the output rows cannot. Inputs have
            // nothing below them, so there is no receiver.
            Preview_variable_data* receiver = nullptr;
            if (!input_area)
                receiver = !materials.empty() ? materials.front() : !code.empty() ? code.front() : nullptr;
            if (index < int(rows.size()))
                scroll_parameter(rows, index, v, receiver);
        }
        // The sideways part of the same drag sets the column width, and the two columns grow in
        // opposite directions. Neither goes below 0.5: an output column of 0.6 dragged 0.2 to the
        // right stops there.
        const float across = s * float(dx);
        if (input_area)
            ui->open_in_param_width = std::max(0.5f, ui->open_in_param_width + across);
        else
            ui->open_out_param_width = std::max(0.5f, ui->open_out_param_width - across);
        if (debug)
            debug->invalidate_preview_caches();
    }
    ui->invalidate_preview_caches();
    m.view->clamp_sizing_and_scrolling(m);
}

void Main_view_mouse_op::toggle_variable_open_state(Mouse_data& m)
{
    UI* ui = UI::from(m.node);
    Preview_variable_data* row = m.preview_data;
    if (!ui || !row)
        return;
    const UI::Input_output side = side_of_row(m.element);
    float amount = 0;
    if (row->has_children() || row->is_group()) {
        VSKIN::Vesk_appearance* appearance = VSKIN::Mod_vskin::get_appearance();
        // Measured while expanded, so that the children's height is known both ways.
        const bool was = row->show_children;
        row->show_children = true;
        // The measured height counts as growth when the children are being shown and as shrinkage
        // when they are being hidden. Without an appearance it is 0 and only the flag changes.
        amount = appearance ? appearance->get_child_parameters_size(m.node, m.context, row, side) : 0;
        row->show_children = !was;
        if (was)
            amount = -amount;
    } else {
        row->show_preview = !row->show_preview;
        amount = row->show_preview ? row->closed_preview_height : -row->closed_preview_height;
    }
    // Only a closed node changes its height with its rows; material and debug rows are left out
    // too.
    if (m.element != UI::ELEM_MATERIAL_ROW && m.element != UI::ELEM_DEBUG_ROW && ui->open_state == UI::CLOSED) {
        const float H = ui->height, f = ui->splitter_position;
        const float grown = H + amount;
        if (grown > 0) {
            // The other area keeps its size.
            ui->splitter_position = side == UI::INPUTS ? f * H / grown : (f * H + amount) / grown;
            ui->height = grown;
            const bool group_change = row->has_children() || row->is_group();
            // For children the centre moves down by half the growth, so the top edge stays; for a
            // preview it moves up, so the bottom edge stays.
            ui->position[1] += (group_change ? -amount : amount) / 2;
        }
    }
    m.view->clamp_sizing_and_scrolling(m);
    ui->invalidate_preview_size();
    ui->invalidate_preview_caches();
}

void Main_view_mouse_op::double_click(Mouse_data& m)
{
    Graph_view* view = m.view;
    if (!view)
        return;
    Hit_record hit;
    // Tests the point of the press, not the present position, so a small slip of the pointer does
    // not change which node is meant.
    if (!view->hit_test(m.press_x, m.press_y, hit) || !hit.node) {
        hit.free_viewport();
        return;
    }
    VSKIN::Vesk_appearance* appearance = VSKIN::Mod_vskin::get_appearance();
    UI* ui = UI::from(hit.node);
    const bool row = hit.element == UI::ELEM_INPUT_ROW || hit.element == UI::ELEM_OUTPUT_ROW;
    // Off the parameter rows the node is fitted to its content, by the closed or the opened
    // measure. On a row the double click renames instead, and leaves the size alone.
    if (!row && appearance && ui) {
        const std::string context = view->construct_context_string(hit.viewport, hit.node);
        if (ui->open_state == UI::CLOSED)
            appearance->fit_closed_size(hit.node, context, 0);
        else
            appearance->fit_opened_size(hit.node, context, 0);
        ui->invalidate_preview_caches();
        view->invalidate();
    }
    if (row && hit.data)
        view->rename_row(hit.node, hit.data, hit.element == UI::ELEM_INPUT_ROW);
    hit.free_viewport();
}

void Main_view_mouse_op::end_attachment(Mouse_data& m)
{
    Graph_view* view = m.view;
    Hit_record hit;
    // A release over a node's plain body counts as a release on nothing.
    const bool over = view->hit_test(m.x, m.y, hit) && hit.node && hit.element != UI::ELEM_NODE_BODY;
    if (over && m.drag_node) {
        const std::string name = hit.get_variable_name();
        const COMPILER::Itype_ref from_type = connector_type(m.drag_node, m.drag_element, m.drag_parameter);
        const COMPILER::Itype_ref to_type = connector_type(hit.node, hit.element, name);
        // An empty text means the wire is allowed; anything else is the reason shown to the user.
        const std::string refusal = Wiring::attachment_refusal(m.drag_node, m.drag_element, from_type.get(),
                                                               hit.node, hit.element, to_type.get());
        if (refusal.empty())
            Wiring::create_attachment(m.drag_node, m.drag_element,
                                      parameter_index(m.drag_node, m.drag_element, m.drag_parameter),
                                      m.drag_parameter.c_str(), from_type.get(), hit.node, hit.element,
                                      hit.parameter_index, name.c_str(), to_type.get(), view->get_project());
        else if (Status_message_callback* status = view->get_status_message_callback())
            // A wire that does not come needs its reason where the user looks.
            status->message("No wire: " + refusal + ".");
    } else if (!over && m.drag_node && is_receiving_connector(m.drag_element)) {
        // Reached when a drag that began at a receiving end is dropped on nothing. A wire lifted
        // off an input needs no work here: start_attachment has already removed it, and its drag
        // now begins at an output.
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
        // A region selection drops the selected wires whatever keys are held.
        clear_wire_selection(view->get_project());
        break;
    case MOVE_NODES:
        if (!m_moving.empty() && (m_moved.x != 0 || m_moved.y != 0)) {
            // The nodes followed the pointer; the whole move is one undo step.
            for (Graph_node* n : m_moving) {
                UI* ui = UI::from(n);
                // The steps are taken back first because the command is given the whole distance.
                // After steps of 0.1 and 0.3 the nodes go back by 0.4, and the command receives
                // 0.4.
                ui->position[0] -= m_moved.x;
                ui->position[1] -= m_moved.y;
            }
            Command_mgr::move_nodes(m_moving, m_moved.x, m_moved.y);
        }
        break;
    case RESIZE_NODE:
        if (UI* ui = UI::from(m.node))
            ui->invalidate_preview_size();
        break;
    case WIRE:
        end_attachment(m);
        break;
    case ROTATE_PREVIEW:
    case ZOOM_PREVIEW:
    case PAN_PREVIEW:
        if (m.preview_data) {
            // Clears the mark set while dragging and drops the textures once more, so that the
            // preview is drawn again as one that is not being dragged.
            m.preview_data->interactive = false;
            m.preview_data->invalidate_textures();
        }
        break;
    case ROW_PRESS:
        // The row was clicked and not dragged. A plain input row does nothing on a click; one with
        // children or a group opens or closes, as do rows of the other lists.
        if (m.element != UI::ELEM_INPUT_ROW || (m.preview_data && (m.preview_data->has_children() ||
                                                                   m.preview_data->is_group())))
            toggle_variable_open_state(m);
        break;
    case DRAG_PARAMETERS:
        if (VESKGUI::Cursor* cursor = view->get_cursor())
            cursor->set_cursor(VESKGUI::cursor_arrow);
        // The call is given no target row: it uses the one move_drag_parameters set last in
        // m_reordering. The target may therefore be cleared only afterwards.
        if (m_reordering.drag_and_drop_parameters(m.node, m.element == UI::ELEM_INPUT_ROW, m.context) &&
            view->get_project())
            view->get_project()->invalidate_views();
        m_reordering.set_parameter_drop_cursor(nullptr, nullptr, false);
        break;
    default:
        break;
    }
    // Runs after every kind of drag, so no pointer to a node or viewport is carried into the next
    // press.
    m.rubber_band = false;
    m.wire_drag = false;
    m.drag_node = nullptr;
    m.drag_viewport = nullptr;
    m_moving.clear();
    m_moved = Vec2(0, 0);
    m_state = IDLE;
    view->invalidate();
}

namespace {

// The inner view of the node the viewport shows the inside of, or the project's own view.
void move_view(Mouse_data& m, const Vec2& by, float factor)
{
    // A viewport without a node shows the project itself. A pan passes the factor 1 and a zoom
    // passes no shift, so each leaves the other's values unchanged.
    Graph_node* owner = m.viewport ? m.viewport->node : nullptr;
    if (owner) {
        UI* ui = UI::from(owner);
        ui->view_translation[0] += by.x;
        ui->view_translation[1] += by.y;
        ui->view_scale *= factor;
    } else if (VESKGUI::Project* project = m.view->get_project()) {
        project->set_view_position(project->get_view_x() + by.x, project->get_view_y() + by.y);
        project->set_view_scale(project->get_view_scale() * factor);
    }
}

} // namespace

void Pan_view_mouse_op::move(Mouse_data& m)
{
    if (!m.view || !m.viewport)
        return;
    const float s = m.viewport->pixel_size();
    const float dx = float(m.x - m.last_x), dy = float(m.y - m.last_y);
    UI* ui = UI::from(m.node);
    // Over the code of a node the text itself is moved. Its shift is stored in the text's own
    // scale, hence the division: at scale 2, a step of 0.1 is stored as 0.05. A scale of 0 cannot
    // be divided by and moves the surrounding view instead.
    if (ui && (m.element == UI::ELEM_CODE_LINE || m.element == UI::ELEM_CODE) && ui->view_scale != 0) {
        ui->view_translation[0] += dx * s / ui->view_scale;
        ui->view_translation[1] += -dy * s / ui->view_scale;
    } else {
        move_view(m, Vec2(dx * s, -dy * s), 1);
    }
    m.view->invalidate();
}

float Zoom_view_mouse_op::factor(int dy)
{
    // The two directions are reciprocal, so a step down and an equal step up cancel out: 50 pixels
    // give 1.5 one way and 1 / 1.5 the other. The result stays above zero however long the step
    // is, so a scale cannot change its sign.
    return dy >= 0 ? 1 + 0.01f * float(dy) : 1 / (1 + 0.01f * float(-dy));
}

void Zoom_view_mouse_op::move(Mouse_data& m)
{
    if (!m.view || !m.viewport)
        return;
    const float f = factor(m.y - m.last_y);
    UI* ui = UI::from(m.node);
    // Over a node's code only the text is scaled; anywhere else the view around it is.
    if (ui && (m.element == UI::ELEM_CODE_LINE || m.element == UI::ELEM_CODE))
        ui->view_scale *= f;
    else
        move_view(m, Vec2(0, 0), f);
    m.view->invalidate();
}

} // namespace VGRAPH
} // namespace QV
