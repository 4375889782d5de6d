/*
 * Paints the node graph into the canvas's graphics window and works out which node, connector or
 * wire lies under a window position. Painting goes from the root viewport through the insides of
 * open packaged nodes, back to front, and ends with the rubber band or the wire being dragged. Hit
 * testing goes through the same nesting front to back. Both get wire ends from one shared routine,
 * so a wire is tested where it is drawn. The draw state's viewport must be that of the level in
 * hand before an attachment point is asked for, and helpers that switch it put it back.
 */
#include "prod/veskgui/canvas/graph_view.h"
#include "prod/veskgui/vgraph/graph_class_ui.h"
#include "prod/veskgui/vgraph/node_preview/node_preview_painter.h"

#include "prod/veskgui/vskin/mod_vskin.h"
#include "prod/veskgui/vskin/vesk_appearance.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/graph_type.h"

#include <wx/dcclient.h>
#include <wx/window.h>

#include <cmath>
#include <utility>
#include <vector>

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;
using COMPILER::Graph_parameter_list;
using VESKGUI::Graphics_window;
using VESKGUI::Matrix4;
typedef Graph_node_ui UI;

namespace {

const Colour wire_colour(0.2f, 0.2f, 0.2f, 1);
const Colour selected_wire_colour(1, 1, 1, 1);
const Colour rubber_band_colour(0.2f, 0.2f, 0.2f, 0.5f);
const float wire_width = 3.5f;
const float selected_wire_width = 7.0f;
// Handed to the spline hit test next to points in graph space, so it is not a number of window
// pixels.
const float wire_tolerance = 0.1f;

Vec2 add(const Vec2& a, const Vec2& b) { return Vec2(a.x + b.x, a.y + b.y); }

Matrix4 translation(const Vec2& p)
{
    Matrix4 m = Matrix4::identity();
    m(3, 0) = p.x;
    m(3, 1) = p.y;
    return m;
}

Matrix4 scaling(float s)
{
    Matrix4 m = Matrix4::identity();
    m(0, 0) = m(1, 1) = m(2, 2) = s;
    return m;
}

// A parameter without a type counts as no shader attachment.
bool is_shader_attachment(const Graph_parameter& p)
{
    return p.get_type() && p.get_type()->kind == COMPILER::Graph_type_kind::Shader;
}

// Switches a draw state to the viewport an open node lies in for the node's own connectors,
// and back when it goes. The root viewport of a view root stands in maximized space.
class Outer_viewport {
public:
    // There are three cases. A nested viewport gives way to its outer one, the root gives way to a
    // copy with the maximized zoom and no offset, and a null inner leaves the state as it was. The
    // old pointer is saved first so that the destructor can restore it.
    Outer_viewport(Draw_state_imp& state, const Viewport* inner, float maximized_scale)
        : m_state(state), m_saved(state.viewport)
    {
        if (inner && inner->outer) {
            state.viewport = inner->outer;
        } else if (inner) {
            // The root is changed in a copy because the caller goes on using the original for the
            // nodes of the level.
            m_copy = *inner;
            m_copy.zoom = maximized_scale;
            m_copy.offset = Vec2(0, 0);
            state.viewport = &m_copy;
        }
    }
    // Restoring happens at the end of the scope, so the block around the guard decides which
    // attachment points are computed outside.
    ~Outer_viewport() { m_state.viewport = m_saved; }
    // A copied guard would restore the viewport a second time, and the state could be left
    // pointing at the m_copy of another object.
    Outer_viewport(const Outer_viewport&) = delete;
    Outer_viewport& operator=(const Outer_viewport&) = delete;

private:
    Draw_state_imp& m_state;
    const Viewport* m_saved;
    // The state points here in the root case, so the guard has to live as long as that viewport is
    // in use.
    Viewport m_copy;
};

// Counts the viewport itself too: the root gives 1, a node opened in it 2, and null gives 0.
int chain_length(const Viewport* v)
{
    int n = 0;
    for (; v; v = v->outer)
        ++n;
    return n;
}

} // namespace

void Graph_view::on_paint(wxPaintEvent&)
{
    if (!m_canvas_window)
        return;
    // wxWidgets wants a paint DC created in a paint handler even when something else does the
    // drawing; without it some platforms keep sending paint events for the same area.
    wxPaintDC dc(m_canvas_window);
    draw();
    redraw_debug_variable_window();
}

// Draws one frame. With a view root, the list inside it comes first and the root node is drawn
// over it at the maximized scale; without one, the list fills the canvas. Drag feedback comes last
// so that it lies on top.
void Graph_view::draw()
{
    check_library();
    Graphics_window* window = m_graphics_window.get();
    VSKIN::Vesk_appearance* appearance = VSKIN::Mod_vskin::get_appearance();
    if (!window || !m_graphics_window->is_initialized())
        return;
    // The returns come before this point, so begin_draw and the painter's begin_frame get their
    // matching end calls below.
    window->begin_draw();
    if (m_preview_painter)
        m_preview_painter->begin_frame();
    int w, h;
    get_client_size(w, h);
    Viewport root;
    Node_list list;
    const bool has_list = setup_root_viewport(root, list);
    Draw_state_imp state(this, &root);
    setup_draw_state(state);
    Graph_node* view_root = get_view_root();
    if (!m_project) {
        window->set_viewport(0, 0, w, h);
        window->clear(m_background_color, 1);
    } else if (view_root) {
        window->set_viewport(0, 0, w, h);
        window->clear(m_background_color, 1);
        if (has_list)
            draw_node_list(state, list, &root);
        // A zero height would divide by zero in the projection.
        if (h > 0 && appearance) {
            const float m = get_maximized_scale();
            window->set_viewport(0, 0, w, h);
            // The window is one unit high with the origin at its centre. A canvas of 800 by 400
            // spans -1 to 1 across and -0.5 to 0.5 up.
            window->set_projection_ortho(-double(w) / (2.0 * h), double(w) / (2.0 * h), -0.5, 0.5, -1, 1);
            window->set_model_transform(Matrix4::identity());
            window->set_view_transform(scaling(m));
            // Changed after the list is drawn, because the list needs the zoom and offset from
            // setup_root_viewport. From here on the root describes maximized space.
            root.zoom = m;
            root.offset = Vec2(0, 0);
            state.viewport = &root;
            appearance->draw_graph_node(window, state, view_root);
        }
    } else {
        draw_node_list(state, list, &root);
    }
    if (m_mouse_data.rubber_band || m_mouse_data.wire_drag) {
        window->set_viewport(0, 0, w, h);
        // One unit is one pixel with y upward, while mouse positions count downward, hence the h -
        // y - 1 below.
        window->set_projection_ortho(0, w, 0, h, -1, 1);
        window->set_view_transform(Matrix4::identity());
        window->set_model_transform(Matrix4::identity());
        const Mouse_data& md = m_mouse_data;
        if (md.rubber_band) {
            // Width and height are signed. With h 600, a press at (100, 200) and the pointer at
            // (150, 260), the corner is (100, 399) and the size 50 by -60.
            window->draw_rectangle(Graphics_window::STYLE_DASHED, rubber_band_colour, float(md.press_x),
                                   float(h - md.press_y - 1), float(md.x - md.press_x),
                                   float(md.press_y - md.y), 1);
        } else if (md.drag_node && appearance) {
            const Viewport* dv = md.drag_viewport ? md.drag_viewport : &root;
            Draw_state_imp drag_state(this, dv);
            setup_draw_state(drag_state);
            const Graph_node_ui* ui = Graph_node_ui::from(md.drag_node);
            Vec2 start = appearance->get_attachment_point(drag_state, md.drag_node, md.drag_element,
                                                          md.drag_parameter.c_str(), nullptr);
            // Maximized nodes are drawn around the canvas centre, not at their graph position, so
            // the same mapping is worked out by hand. With 800 by 400 and m 0.5, the point (0.4,
            // 0.2) lands on pixel (480, 240).
            if (ui && ui->open_state == UI::MAXIMIZED) {
                const float m = get_maximized_scale();
                start = Vec2(float(w) / 2 + start.x * m * float(h), (start.y * m + 0.5f) * float(h));
            } else if (ui) {
                // The attachment point is relative to the node, so its position is added before
                // the viewport maps it to the screen.
                start = dv->to_screen(add(start, position_of(ui)));
            }
            // Wires pulled from an output side start toward the right, others toward the left. The
            // same tangent serves the end at the pointer.
            const bool out = md.drag_element == UI::ELEM_OUTPUT || md.drag_element == UI::ELEM_INTERFACE_OUTPUT ||
                             md.drag_element == UI::ELEM_OUTPUT_ROW;
            const Vec2 t(out ? 1.0f : -1.0f, 0);
            window->draw_spline(wire_colour, start, t, Vec2(float(md.x), float(h - md.y - 1)), t, wire_width,
                                false, false, false);
        }
    }
    if (m_preview_painter)
        m_preview_painter->end_frame();
    window->end_draw();
    // Previews the frame's budget left stale are drawn by the frames that follow, each after
    // the events that came meanwhile.
    if (m_preview_painter && m_preview_painter->has_pending() && m_canvas_window) {
        // The lambda holds the canvas pointer and not this. The call is queued on the canvas
        // itself, so it is dropped if the window is destroyed first. The repaint comes back to
        // draw(), which queues another while previews are pending.
        wxWindow* canvas = m_canvas_window;
        canvas->CallAfter([canvas] { canvas->Refresh(false); });
    }
}

// Draws a level's grid and wires, then its nodes in list order. For a list A, P, B where P is open
// and holds C, the nodes come out as A, C, P, B: the inside of P first, then P itself over it.
void Graph_view::draw_node_list(Draw_state_imp& state, const Node_list& list, Viewport* viewport)
{
    Graphics_window* window = m_graphics_window.get();
    VSKIN::Vesk_appearance* appearance = VSKIN::Mod_vskin::get_appearance();
    if (!window || !viewport)
        return;
    // Nested levels are drawn with an explicit stack: packaged nodes nest as deep as files say.
    struct Level {
        // Held by value, since the list of an open node's inside is a local that ends with its
        // loop pass.
        Node_list list;
        Viewport* viewport;
        size_t next;              // the next node of the list to draw
        Colour colour;
        Graph_node* pending;      // an open node whose inside is being drawn; drawn after it
    };
    // Owned through pointers so that the addresses kept in the stack, in the state and as outer
    // viewports stay valid while this vector grows.
    std::vector<std::unique_ptr<Viewport>> children;
    std::vector<Level> stack;
    auto open_level = [&](const Node_list& nodes, Viewport* vp) {
        Colour c = m_background_color;
        // Even depths are a tenth darker, so an open node's inside stands out from the level
        // around it: the root keeps the background, the first nested level is darkened, the second
        // is not.
        if (chain_length(vp) % 2 == 0)
            c = Colour(c.x * 0.9f, c.y * 0.9f, c.z * 0.9f, c.w * 0.9f);
        // A true result leaves the level off the stack, so nothing inside it is drawn. The open
        // node itself is still pending in its own level and is drawn next.
        if (vp->set_graphics_window_viewport(window, true, c, 1))
            return false;
        // Has to precede the wires, whose attachment points are computed through the state's
        // viewport.
        state.viewport = vp;
        draw_grid(vp, c);
        if (vp->node) {
            if (const Ambrel_node_class* pc = as_packaged(vp->node->get_class())) {
                draw_hit_parameter_list_attachments(&state, vp->node, vp->node, pc->outputs(),
                                                    UI::ELEM_INTERFACE_INPUT, nullptr, nullptr);
                if (pc->is_graph())
                    draw_material_links(state, vp->node, *pc);
            }
        }
        // Wires go down before the nodes, so nodes cover them. Hit testing relies on this order
        // when it tries nodes first.
        for (Graph_node* n : nodes)
            draw_hit_parameter_list_attachments(&state, n, vp->node, n->inputs(), UI::ELEM_INPUT, nullptr, nullptr);
        stack.push_back(Level{nodes, vp, 0, c, nullptr});
        return true;
    };
    // Expects a node that has a Graph_node_ui; the loop skips those without one before it draws
    // them or marks them pending.
    auto draw_node = [&](Graph_node* n, Viewport* vp, const Colour& colour) {
        const Graph_node_ui* ui = Graph_node_ui::from(n);
        // Drawing the inside set the window to the child viewport, so the level's own has to be
        // set again for the node.
        if (ui->open_state == UI::OPEN)
            vp->set_graphics_window_viewport(window, false, colour, 1);
        state.viewport = vp;
        window->set_model_transform(translation(position_of(ui)));
        if (appearance)
            appearance->draw_graph_node(window, state, n);
    };
    open_level(list, viewport);
    while (!stack.empty()) {
        // This reference is good until open_level pushes onto the stack, which may move the
        // levels.
        Level& level = stack.back();
        // Reached once the inside has been popped, and before the next node of the list, so that
        // the node keeps its place in the stacking order.
        if (level.pending) {
            Graph_node* n = level.pending;
            level.pending = nullptr;
            draw_node(n, level.viewport, level.colour);
            continue;
        }
        if (level.next >= level.list.size()) {
            stack.pop_back();
            continue;
        }
        Graph_node* n = level.list[level.next++];
        Graph_node_ui* ui = Graph_node_ui::from(n);
        if (!ui)
            continue;
        const Ambrel_node_class* pc = as_packaged(n->get_class());
        if (ui->open_state == UI::OPEN && pc) {
            // The viewport is copied out and pending is set before open_level, because level may
            // dangle after its push.
            Viewport* vp = level.viewport;
            level.pending = n;
            children.emplace_back(new Viewport(make_child_viewport(vp, n)));
            Node_list inner;
            for (const auto& c : pc->nodes())
                inner.push_back(c.get());
            // hit_test_node_list sorts the same way and walks the result backward, so what is
            // drawn last is tested first.
            if (m_project)
                m_project->sort_by_selection(inner);
            open_level(inner, children.back().get());
            continue;
        }
        draw_node(n, level.viewport, level.colour);
    }
    // The child viewports die with this function, so the state must not keep pointing at one.
    state.viewport = viewport;
}

// Links the material's inputs to the component nodes inside it. For each component name with a
// node of that name, a wire runs from the node's "result" output, or its first output if there is
// none, to the container's material input.
void Graph_view::draw_material_links(Draw_state_imp& state, Graph_node* container, const Ambrel_node_class& material)
{
    VSKIN::Vesk_appearance* appearance = VSKIN::Mod_vskin::get_appearance();
    Graphics_window* window = m_graphics_window.get();
    if (!appearance || !window)
        return;
    const float m = get_maximized_scale();
    for (int i = 0; i < Ambrel_node_class::get_material_component_count(); ++i) {
        const char* name = Ambrel_node_class::get_material_component_name(i);
        Graph_node* component = name ? material.find_node(name) : nullptr;
        // Also guarantees that outputs()[0] exists for the fallback below.
        if (!component || component->outputs().size() == 0)
            continue;
        const Graph_parameter* result = component->outputs().find("result");
        if (!result)
            result = &component->outputs()[0];
        const Graph_node_ui* ui = Graph_node_ui::from(component);
        if (!ui)
            continue;
        bool clipped_a = false, clipped_b = false;
        Vec2 A;
        {
            // The block ends the guard before B is computed: A belongs to the container, seen from
            // the outer viewport, and B to a node on the inner level.
            Outer_viewport outer(state, state.viewport, m);
            A = to_internal(container,
                            appearance->get_attachment_point(state, container, UI::ELEM_MATERIAL_INPUT, name, &clipped_a));
        }
        const Vec2 B = add(appearance->get_attachment_point(state, component, UI::ELEM_OUTPUT,
                                                            result->get_name().c_str(), &clipped_b),
                           position_of(ui));
        // The first flag is what is_shader_attachment supplies for ordinary wires, so these links
        // are drawn in the shader style.
        window->draw_spline(wire_colour, A, Vec2(-1, 0), B, Vec2(-1, 0), wire_width, true, clipped_a, clipped_b);
    }
}

// Draws lines at whole graph units around the visible centre and blends them into the background
// as the zoom shrinks.
void Graph_view::draw_grid(const Viewport* viewport, const Colour& background)
{
    Graphics_window* window = m_graphics_window.get();
    if (!window || !viewport)
        return;
    const float z = viewport->zoom;
    float sx = viewport->size.x, sy = viewport->size.y, aspect, k = z;
    if (viewport->outer) {
        aspect = sy != 0 ? sx / sy : 1;
    } else {
        int w, h;
        get_client_size(w, h);
        aspect = h > 0 ? float(w) / float(h) : 1;
        k = z * sy;
    }
    // The fade runs from zoom 0.01 to 0.05: 0.03 gives 0.5, larger zooms are capped at 1, and
    // below 0.01 no grid is drawn. The test on k also keeps the divisions below away from zero.
    float t = (z - 0.01f) / 0.04f;
    if (t < 0 || k <= 0)
        return;
    t = std::min(t, 1.0f);
    const Colour c(t * m_grid_color.x + (1 - t) * background.x, t * m_grid_color.y + (1 - t) * background.y,
                   t * m_grid_color.z + (1 - t) * background.z, 1);
    // Half extents in cells. For a root of size (1, 1) and zoom 0.1 in an 800 by 400 window,
    // aspect is 2 and k 0.1, giving hw 11 and hh 6. The extra cell makes up for the centre being
    // rounded down next.
    const float hw = sx / k * 0.5f * aspect + 1, hh = sy / k * 0.5f + 1;
    // Rounding keeps the lines on whole units while panning: an offset of 2.3 gives -3, and the
    // lines lie at whole steps from there.
    const float fx = std::floor(-viewport->offset.x), fy = std::floor(-viewport->offset.y);
    // Far more lines than pixels would only draw the colour of the grid: a bound.
    if (hw > 100000 || hh > 100000)
        return;
    std::vector<std::pair<Vec2, Vec2>> lines;
    lines.reserve(size_t(2 * hw + 2 * hh + 4));
    for (float i = std::floor(-hw); i < hw; i += 1)
        lines.emplace_back(Vec2(i + fx, fy - hh), Vec2(i + fx, fy + hh));
    for (float j = std::floor(-hh); j < hh; j += 1)
        lines.emplace_back(Vec2(fx - hw, j + fy), Vec2(fx + hw, j + fy));
    window->draw_lines(c, lines);
}

// Given both a point and a record, it draws nothing and returns true at the first wire under the
// point; otherwise it draws the wires and returns false. The record's viewport is left for the
// caller to fill in. Wire ends are in the coordinates of the level that state->viewport names on
// entry.
bool Graph_view::draw_hit_parameter_list_attachments(Draw_state_imp* state, Graph_node* node, Graph_node* container,
                                                     const Graph_parameter_list& list, Element kind,
                                                     const Vec2* point, Hit_record* record)
{
    VSKIN::Vesk_appearance* appearance = VSKIN::Mod_vskin::get_appearance();
    Graphics_window* window = m_graphics_window.get();
    if (!appearance || !state || !node)
        return false;
    const bool hit_mode = point && record;
    // For these kinds the wire ends on the container's own connector, seen from inside, so the
    // point is computed outside and brought in with to_internal.
    const bool interface_end = kind == UI::ELEM_INTERFACE_INPUT || kind == UI::ELEM_MATERIAL_INPUT;
    const Graph_node_ui* ui = Graph_node_ui::from(node);
    if (!ui)
        return false;
    const float m = get_maximized_scale();
    for (const Graph_parameter& p : list) {
        for (const COMPILER::Graph_attachment& a : p.attachments()) {
            // An attachment may belong to a member of the parameter, so the connector name joins
            // both. Selection and preview rows are looked up by this joined name.
            const std::string connector = Graph_parameter::join_member(p.get_name(), a.member);
            bool clipped_a = false, clipped_b = false;
            Vec2 A, B;
            if (interface_end) {
                Outer_viewport outer(*state, state->viewport, m);
                A = to_internal(container, appearance->get_attachment_point(*state, node, kind, connector.c_str(),
                                                                            &clipped_a));
            } else {
                A = add(appearance->get_attachment_point(*state, node, kind, connector.c_str(), &clipped_a),
                        position_of(ui));
            }
            // The source is either a node on the same level or, with no node set, an input
            // connector of the container. Without a container there is no second end, and the
            // attachment is skipped.
            if (a.node) {
                const Graph_node_ui* source = Graph_node_ui::from(a.node);
                B = appearance->get_attachment_point(*state, a.node, UI::ELEM_OUTPUT, a.target.c_str(), &clipped_b);
                if (source)
                    B = add(B, position_of(source));
            } else if (container) {
                Outer_viewport outer(*state, state->viewport, m);
                B = to_internal(container, appearance->get_attachment_point(*state, container,
                                                                            UI::ELEM_INTERFACE_OUTPUT,
                                                                            a.target.c_str(), &clipped_b));
            } else {
                continue;
            }
            const Vec2 t(-1, 0);
            if (hit_mode) {
                if (!window || !window->hit_test_spline(*point, A, t, B, t, wire_tolerance))
                    continue;
                // A wire counts as hit when the node's preview rows have an entry for its
                // connector, because the record has to carry that data. Otherwise the search moves
                // on to the next wire.
                std::vector<Preview_variable_data*> rows;
                const_cast<Graph_node_ui*>(ui)->build_preview_data_list(
                    state->get_context(node), kind == UI::ELEM_INPUT ? UI::INPUTS : UI::OUTPUTS, &rows);
                Preview_variable_data* entry = nullptr;
                for (Preview_variable_data* r : rows)
                    if (r->name == connector)
                        entry = r;
                if (!entry)
                    continue;
                record->data = entry;
                record->element = kind == UI::ELEM_INPUT ? UI::ELEM_INPUT_WIRE : UI::ELEM_INTERFACE_WIRE;
                record->node = node;
                return true;
            }
            if (!window)
                continue;
            // The wires into a packaged class's outputs are selected in the class's state.
            const Graph_class_ui* class_ui =
                interface_end && container ? Graph_class_ui::from(container->get_class()) : nullptr;
            const bool selected = interface_end ? class_ui && class_ui->get_attachment_selected(connector)
                                                : ui->get_attachment_selected(connector);
            window->draw_spline(selected ? selected_wire_colour : wire_colour, A, t, B, t,
                                selected ? selected_wire_width : wire_width, is_shader_attachment(p), clipped_a,
                                clipped_b);
        }
    }
    return false;
}

// Tries the maximized view root before the nodes inside it, since it is drawn over them. On
// success the record gets its own copy of the viewport, because root is a local here.
bool Graph_view::hit_test(int x, int y, Hit_record& record)
{
    VSKIN::Vesk_appearance* appearance = VSKIN::Mod_vskin::get_appearance();
    Viewport root;
    Node_list list;
    const bool has_list = setup_root_viewport(root, list);
    if (!m_project || !appearance)
        return false;
    Draw_state_imp state(this, &root);
    setup_draw_state(state);
    if (Graph_node* view_root = get_view_root()) {
        int w, h;
        get_client_size(w, h);
        const float m = get_maximized_scale();
        if (h > 0 && m > 0) {
            // Undoes the projection and scaling used to draw the view root. In an 800 by 400
            // window with m 0.5, the pixel (600, 99) becomes (1, 0.5).
            const Vec2 p((float(x) - float(w) / 2) / float(h) / m, ((float(h - y - 1)) / float(h) - 0.5f) / m);
            const Vec2 saved_offset = root.offset;
            const float saved_zoom = root.zoom;
            // The state points at root, so the maximized values are put in for this test and taken
            // out again for hit_test_node_list.
            root.zoom = m;
            root.offset = Vec2(0, 0);
            int index = -1;
            Preview_variable_data* data = nullptr;
            Vec2 local(0, 0);
            const Element e = appearance->hit_test_graph_node(state, p, view_root, &index, &data, &local);
            root.zoom = saved_zoom;
            root.offset = saved_offset;
            // Relies on the edge and corner elements being declared in one unbroken run from
            // ELEM_EDGE_TOP to ELEM_CORNER_BOTTOM_LEFT.
            const bool frame = e >= UI::ELEM_EDGE_TOP && e <= UI::ELEM_CORNER_BOTTOM_LEFT;
            // Hits on the node as a whole, its body or its frame fall through, so that the nodes
            // inside the view root can be reached.
            if (e != UI::ELEM_NONE && e != UI::ELEM_NODE && e != UI::ELEM_NODE_BODY && !frame) {
                record = Hit_record(view_root, root.copy(), e);
                // The copy was taken after root got its list values back, so the maximized ones
                // are set again for whoever uses the record.
                record.viewport->zoom = m;
                record.viewport->offset = Vec2(0, 0);
                record.parameter_index = index;
                record.local = local;
                record.data = data;
                return true;
            }
        }
    }
    if (!has_list)
        return false;
    return hit_test_node_list(state, x, y, list, &root, record);
}

// Tests nodes from the top down, entering open packaged nodes, and tries a level's wires once none
// of its nodes was hit. Once inside an open node the search ends there: if nothing else matches,
// the empty inside itself is the hit.
bool Graph_view::hit_test_node_list(Draw_state_imp& state, int x, int y, const Node_list& list, Viewport* viewport,
                                    Hit_record& record)
{
    VSKIN::Vesk_appearance* appearance = VSKIN::Mod_vskin::get_appearance();
    if (!appearance || !viewport)
        return false;
    // Levels are entered with an explicit stack; each keeps the nodes still to test, topmost
    // first.
    struct Level {
        Node_list list;
        Viewport* viewport;
        size_t next;
        // The pointer in this level's graph coordinates, worked out once on entry.
        Vec2 p;
    };
    std::vector<std::unique_ptr<Viewport>> children;
    std::vector<Level> stack;
    auto enter = [&](const Node_list& nodes, Viewport* vp) {
        stack.push_back(Level{nodes, vp, 0, vp->from_window(x, y)});
    };
    enter(list, viewport);
    const Viewport* saved = state.viewport;
    // Exits from the loop go through here, because the state may point at a child viewport that is
    // freed on return.
    auto finish = [&](bool result) {
        state.viewport = saved;
        return result;
    };
    while (!stack.empty()) {
        Level& level = stack.back();
        state.viewport = level.viewport;
        if (level.next >= level.list.size()) {
            // No node of this level: its input wires, topmost node first.
            for (auto it = level.list.rbegin(); it != level.list.rend(); ++it) {
                Hit_record wire;
                if (draw_hit_parameter_list_attachments(&state, *it, level.viewport->node, (*it)->inputs(),
                                                        UI::ELEM_INPUT, &level.p, &wire)) {
                    record = wire;
                    record.viewport = level.viewport->copy();
                    record.parameter_index = -1;
                    return finish(true);
                }
            }
            // On the outermost level no hit means empty canvas, which the caller learns from the
            // false result.
            if (stack.size() == 1)
                return finish(false);
            // The inside of an open packaged node: its class-output wires, then its body.
            stack.pop_back();
            Level& outer = stack.back();
            // Popping a level always leads to a return below, so the last child viewport is still
            // that of the level just popped.
            Viewport* inner = children.back().get();
            Graph_node* container = inner->node;
            const Ambrel_node_class* pc = as_packaged(container->get_class());
            const Vec2 q = inner->from_window(x, y);
            state.viewport = inner;
            Hit_record wire;
            if (pc && draw_hit_parameter_list_attachments(&state, container, container, pc->outputs(),
                                                          UI::ELEM_INTERFACE_INPUT, &q, &wire)) {
                record = wire;
                record.viewport = inner->copy();
                record.parameter_index = -1;
                return finish(true);
            }
            // The node is null for empty space inside an open node; the container can be found
            // through the viewport's node.
            record = Hit_record(nullptr, inner->copy(), UI::ELEM_NODE_BODY);
            record.parameter_index = -1;
            record.data = nullptr;
            (void)outer;
            return finish(true);
        }
        // Counts from the end of the list: with three nodes the indices are 2, 1, 0. Advancing
        // before the test lets the continues below move on.
        Graph_node* n = level.list[level.list.size() - 1 - level.next++];
        const Graph_node_ui* ui = Graph_node_ui::from(n);
        if (!ui)
            continue;
        int index = -1;
        Preview_variable_data* data = nullptr;
        Vec2 local(0, 0);
        // The appearance tests in the node's own space, so the node's position is taken off.
        const Vec2 p(level.p.x - position_of(ui).x, level.p.y - position_of(ui).y);
        const Element e = appearance->hit_test_graph_node(state, p, n, &index, &data, &local);
        if (e == UI::ELEM_NONE)
            continue;
        if (e == UI::ELEM_NODE_BODY) {
            if (ui->open_state == UI::CLOSED) {
                record = Hit_record(n, level.viewport->copy(), e);
                record.parameter_index = index;
                record.local = local;
                record.data = data;
                return finish(true);
            }
            const Ambrel_node_class* pc = as_packaged(n->get_class());
            if (!pc)
                continue;
            children.emplace_back(new Viewport(make_child_viewport(level.viewport, n)));
            Node_list inner;
            for (const auto& c : pc->nodes())
                inner.push_back(c.get());
            if (m_project)
                m_project->sort_by_selection(inner);
            // May move the stack's levels, so level must not be used after this call.
            enter(inner, children.back().get());
            continue;
        }
        // Elements other than the body, such as connectors, are hits on the node itself, even when
        // it is open.
        record = Hit_record(n, level.viewport->copy(), e);
        record.parameter_index = index;
        record.local = local;
        record.data = data;
        return finish(true);
    }
    return finish(false);
}

} // namespace VGRAPH
} // namespace QV
