/*
 * Ties a node-graph canvas window to a project: it hooks into the window's events, works out which
 * level of the graph is on view, and answers questions about coordinates, node paths and
 * selection. The top of m_view_stack names that level; get_view_root resolves it through the
 * project, setup_root_viewport turns it into offset, zoom and node list, and make_child_viewport
 * nests from there. Node lists hold borrowed pointers. Draw_state_imp passes such answers on to
 * the drawing code. A view built without a parent has no window, and the window methods then do
 * nothing or report size zero.
 */
#include "prod/veskgui/canvas/graph_view.h"

#include "prod/veskgui/dialogs/vesk_cursor.h"
#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/vdebug/debug_variable_window.h"
#include "prod/veskgui/canvas/mouse_ops.h"
#include "prod/veskgui/canvas/selection_mgr.h"
#include "prod/veskgui/vskin/mod_vskin.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/window.h>

#include <algorithm>

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;

// Divisor between window pixels and maximized units: a window 505 pixels high has a height of 505
// / 101 = 5 units and a maximized scale of 101 / 505 = 0.2.
const float Graph_view::maximized_pixels = 101.0f;

wxBEGIN_EVENT_TABLE(Graph_view, wxEvtHandler)
    EVT_PAINT(Graph_view::on_paint)
    EVT_SIZE(Graph_view::on_size)
    EVT_MOUSE_CAPTURE_LOST(Graph_view::on_mouse_capture_lost)
    EVT_SET_FOCUS(Graph_view::on_set_focus)
    EVT_MOUSE_EVENTS(Graph_view::on_mouse)
    EVT_MENU_RANGE(Graph_view::popup_first_id, Graph_view::popup_last_id, Graph_view::on_popup_menu)
wxEND_EVENT_TABLE()

namespace {

// The pointers are borrowed from the owning vector, so a list must not be used after its nodes are
// removed.
Node_list to_list(const std::vector<std::unique_ptr<Graph_node>>& nodes)
{
    Node_list list;
    list.reserve(nodes.size());
    for (const auto& n : nodes)
        list.push_back(n.get());
    return list;
}

} // namespace

Graph_view::Graph_view(int window_id, wxWindow* parent, VESKGUI::Graphics_window_host* host)
    : m_model_rules(new Model_wiring_rules()), m_main_op(new Main_view_mouse_op()),
      m_own_pan_op(new Pan_view_mouse_op()), m_own_zoom_op(new Zoom_view_mouse_op()),
      m_creation_host(new View_creation_host(this))
{
    // The pan, zoom and wiring pointers start at the view's own objects, which the unique pointers
    // keep alive.
    m_pan_op = m_own_pan_op.get();
    m_zoom_op = m_own_zoom_op.get();
    m_wiring_rules = m_model_rules.get();
    m_mouse_data.view = this;
    if (parent) {
        m_graphics_window.reset(new VESKGUI::Ogl_graphics_window(host, window_id, parent));
        m_canvas_window = m_graphics_window->get_window();
    }
    // A canvas window exists only when m_graphics_window was made above, so that pointer needs no
    // test here. The push is remembered in m_handler_pushed so that the destructor can undo it.
    if (m_canvas_window) {
        m_canvas_window->PushEventHandler(this);
        m_handler_pushed = true;
        m_graphics_window->set_drop_target(this);
        VSKIN::Mod_vskin::init_vesk_appearance_plugin(m_graphics_window.get());
        m_cursor.reset(new VESKGUI::Cursor(m_canvas_window));
    }
    if (VESKGUI::mod_veskgui)
        VESKGUI::mod_veskgui->set_graph_view(this);
}

Graph_view::~Graph_view()
{
    // The toolkit window must not keep a handler that is gone: its own destruction would
    // walk the handler chain into freed memory.
    if (m_handler_pushed && m_canvas_window)
        m_canvas_window->RemoveEventHandler(this);
    m_handler_pushed = false;
    free_mouse_viewport();
    m_cursor.reset();
    // The project holds a pointer to this view, so it must be told before the view goes.
    if (m_project)
        m_project->remove_project_view(this);
    // Another view may have registered itself since, and its registration must stay.
    if (VESKGUI::mod_veskgui && VESKGUI::mod_veskgui->get_graph_view() == this)
        VESKGUI::mod_veskgui->set_graph_view(nullptr);
    free_debug_variable_window();
    // The previews' textures belong to the surface: they go first.
    m_preview_painter.reset();
    m_graphics_window.reset();
}

void Graph_view::initialize()
{
    if (m_graphics_window)
        m_graphics_window->initialize();
}

void Graph_view::set_project(VESKGUI::Project* project)
{
    // Leaves the old project before joining the new one, so no project keeps a pointer to a view
    // that no longer shows it.
    if (m_project)
        m_project->remove_project_view(this);
    m_project = project;
    if (m_project) {
        m_project->add_project_view(this);
        // The test captures nothing, not even the view, so the project can go on calling it after
        // this view is gone.
        m_project->set_selection_test([](const Graph_node* node) {
            const Graph_node_ui* ui = Graph_node_ui::from(node);
            return ui && ui->selected_state;
        });
    }
}

void Graph_view::set_size(int x, int y, int width, int height)
{
    if (m_canvas_window)
        m_canvas_window->SetSize(x, y, width, height, wxSIZE_AUTO);
}

void Graph_view::invalidate()
{
    if (!m_canvas_window)
        return;
    // The parent is repainted along with the canvas, and the canvas is refreshed separately when
    // the two differ. False leaves the background unerased.
    wxWindow* target = m_canvas_window->GetParent() ? m_canvas_window->GetParent() : m_canvas_window;
    target->Refresh(false);
    if (target != m_canvas_window)
        m_canvas_window->Refresh(false);
}

void Graph_view::force_ui_update()
{
    if (m_canvas_window)
        m_canvas_window->Update();
}

void Graph_view::popup_menu(wxMenu* menu)
{
    if (m_canvas_window && menu)
        m_canvas_window->PopupMenu(menu, m_mouse_data.x, m_mouse_data.y);
}

void Graph_view::get_client_size(int& width, int& height) const
{
    // Without a window both sizes are zero, which get_maximized_scale relies on to avoid dividing
    // by zero.
    width = height = 0;
    if (m_canvas_window)
        m_canvas_window->GetClientSize(&width, &height);
}

float Graph_view::get_maximized_scale() const
{
    int w, h;
    get_client_size(w, h);
    return h > 0 ? maximized_pixels / float(h) : 0.0f;
}

void Graph_view::setup_draw_state(VSKIN::Draw_state& state) const
{
    int w, h;
    get_client_size(w, h);
    state.maximized_width = float(w) / maximized_pixels;
    state.maximized_height = float(h) / maximized_pixels;
}

Graph_node* Graph_view::resolve(const std::vector<std::string>& path) const
{
    // A path runs from the inside out: its first name is the node itself, followed by the nodes
    // that contain it.
    if (!m_project || path.empty())
        return nullptr;
    return m_project->find_node(path[0], path, 0);
}

Graph_node* Graph_view::get_view_root() const
{
    return m_view_stack.empty() ? nullptr : resolve(m_view_stack.back());
}

// Compares the first name of the top path and not the whole path, so a node of the same name
// elsewhere also matches; construct_context therefore asks this just for a viewport without an
// outer one.
bool Graph_view::is_view_root(const Graph_node* node) const
{
    return node && !m_view_stack.empty() && !m_view_stack.back().empty() &&
           node->get_name() == m_view_stack.back()[0];
}

bool Graph_view::setup_root_viewport(Viewport& viewport, Node_list& list) const
{
    list.clear();
    if (!m_project)
        return false;
    viewport = Viewport();
    viewport.window = m_graphics_window.get();
    // Null either when nothing has been entered or when the path no longer resolves; both cases
    // fall through to the project's top level below.
    Graph_node* root = get_view_root();
    viewport.node = root;
    if (root) {
        const Graph_node_ui* ui = Graph_node_ui::from(root);
        if (const Ambrel_node_class* c = as_packaged(root->get_class())) {
            viewport.offset = ui ? view_translation_of(ui) : Vec2(0, 0);
            viewport.zoom = ui ? ui->view_scale : 1;
            list = get_node_list(&viewport);
            (void)c;
        } else {
            // A root that is no packaged node has no inside to list. The viewport is still filled
            // in, at the maximized scale, but the list stays empty and the result is false.
            viewport.offset = Vec2(0, 0);
            viewport.zoom = get_maximized_scale();
            return false;
        }
        return true;
    }
    viewport.offset = Vec2(m_project->get_view_x(), m_project->get_view_y());
    viewport.zoom = m_project->get_view_scale();
    list = get_node_list(nullptr);
    return true;
}

Node_list Graph_view::get_node_list(const Viewport* viewport) const
{
    Node_list list;
    // A missing viewport, a viewport without a node and a node that is not packaged lead alike to
    // the library's top-level nodes.
    const Ambrel_node_class* c = viewport && viewport->node ? as_packaged(viewport->node->get_class()) : nullptr;
    if (c)
        list = to_list(c->nodes());
    else if (m_project && m_project->get_graph_lib())
        list = to_list(m_project->get_graph_lib()->nodes());
    // Selected nodes go last, so they are drawn over the others.
    if (m_project)
        m_project->sort_by_selection(list);
    return list;
}

Viewport Graph_view::make_child_viewport(Viewport* parent, Graph_node* node) const
{
    const Graph_node_ui* ui = Graph_node_ui::from(node);
    // A node without UI data gets a neutral viewport: unit size, no offset and scale 1.
    if (!ui)
        return Viewport(parent, node, Vec2(1, 1), Vec2(0, 0), Vec2(0, 0), 1);
    return Viewport(parent, node, Vec2(ui->open_width, ui->open_height), position_of(ui), view_translation_of(ui),
                    ui->view_scale);
}

// Converts a point relative to the node into the coordinates of its inside: divide by the node's
// height times its view scale, then subtract the view translation. An open node with open_height 4
// and view_scale 0.5 has k = 2, so x = 6 with translation 1 becomes 6 / 2 - 1 = 2. The height
// serves both axes.
Vec2 Graph_view::to_internal(const Graph_node* node, const Vec2& point) const
{
    const Graph_node_ui* ui = Graph_node_ui::from(node);
    if (!ui)
        return point;
    float s = ui->height;
    if (ui->open_state == Graph_node_ui::OPEN) {
        s = ui->open_height;
    } else if (ui->open_state == Graph_node_ui::MAXIMIZED) {
        const float m = get_maximized_scale();
        // The maximized scale is zero when there is no window height, and 1 is used instead.
        s = m > 0 ? 1 / m : 1;
    }
    const float k = s * ui->view_scale;
    // A zero factor cannot be divided by, so the point counts as the origin and just the negated
    // translation is left.
    if (k == 0)
        return Vec2(-view_translation_of(ui).x, -view_translation_of(ui).y);
    return Vec2(point.x / k - view_translation_of(ui).x, point.y / k - view_translation_of(ui).y);
}

Graph_node_ui* Graph_view::update_graph_node_ui(Graph_node* node, const Vec2& point)
{
    Graph_node_ui* ui = Graph_node_ui::from(node);
    if (ui)
        set_position(ui, point);
    return ui;
}

// ---------------------------------------------------------------------------------------
// Context paths, node lists and selection queries

std::vector<std::string> Graph_view::construct_context(const Viewport* viewport, const Graph_node* node) const
{
    std::vector<std::string> path;
    auto append_stack = [&] {
        if (m_view_stack.empty())
            return;
        // Leaves out the node's own name wherever it occurs in the path, so the result names its
        // surroundings.
        for (const std::string& name : m_view_stack.back())
            if (!node || name != node->get_name())
                path.push_back(name);
    };
    if (!viewport) {
        append_stack();
        return path;
    }
    // A viewport without a node is the project's top level, whose path is empty; a null viewport,
    // handled above, means the current view instead.
    if (!viewport->node)
        return path;
    const Viewport* v = viewport;
    while (v && v->node) {
        // The outermost viewport knows nothing of what contains the view root, so the stacked path
        // supplies the rest. With {"B", "A"} on the stack and a viewport for C inside B, the walk
        // adds "C" and the stack adds "B" and "A".
        if (!v->outer && is_view_root(v->node)) {
            append_stack();
            break;
        }
        path.push_back(v->node->get_name());
        v = v->outer;
    }
    return path;
}

std::string Graph_view::construct_context_string(const Viewport* viewport, const Graph_node* node) const
{
    std::string text;
    // The walk over the viewports adds names unfiltered, so the node's own name is dropped here as
    // well. The example path C, B, A for a node D gives ".C.B.A".
    for (const std::string& name : construct_context(viewport, node))
        if (!node || name != node->get_name())
            text += "." + name;
    return text;
}

// Collects the nodes whose outputs feed nothing; a node without outputs counts too. Results are
// appended to out, which is not cleared, and the return value tells whether this call added one.
bool Graph_view::find_root_nodes(const Node_list& in, Node_list* out)
{
    bool found = false;
    for (Graph_node* n : in) {
        bool consumed = false;
        for (const COMPILER::Graph_parameter& p : n->outputs())
            consumed = consumed || !p.attachments().empty();
        if (!consumed) {
            out->push_back(n);
            found = true;
        }
    }
    return found;
}

void Graph_view::expand_node_list(const Node_list& in, Node_list* out)
{
    // Depth first with a stack of levels, as packaged nodes nest as deep as files say: a
    // level's nodes, then the inside of each of its open nodes in order. A class already
    // expanded adds nothing new, which also ends a class that holds an instance of itself.
    std::vector<Node_list> stack{in};
    std::vector<const Ambrel_node_class*> expanded;
    while (!stack.empty()) {
        // The level is moved out before pop_back destroys its slot.
        const Node_list level = std::move(stack.back());
        stack.pop_back();
        for (Graph_node* n : level)
            if (std::find(out->begin(), out->end(), n) == out->end())
                out->push_back(n);
        std::vector<const Ambrel_node_class*> insides;
        for (Graph_node* n : level) {
            const Graph_node_ui* ui = Graph_node_ui::from(n);
            const Ambrel_node_class* c = as_packaged(n->get_class());
            // Maximized nodes are expanded as well as open ones, since just the closed state is
            // ruled out. Several instances of a class share its nodes, so one expansion covers
            // them.
            if (!ui || !c || ui->open_state == Graph_node_ui::CLOSED ||
                std::find(expanded.begin(), expanded.end(), c) != expanded.end())
                continue;
            expanded.push_back(c);
            insides.push_back(c);
        }
        // Pushed in reverse because the stack gives back the last level first: insides P, Q are
        // pushed as Q, P, and P is handled next.
        for (auto it = insides.rbegin(); it != insides.rend(); ++it)
            stack.push_back(to_list((*it)->nodes()));
    }
}

Node_list Graph_view::get_selected_node_list(const Node_list* list)
{
    Node_list selected;
    if (!list)
        return selected;
    for (Graph_node* n : *list) {
        const Graph_node_ui* ui = Graph_node_ui::from(n);
        if (ui && ui->selected_state)
            selected.push_back(n);
    }
    return selected;
}

// Also finds selected nodes inside packaged nodes that are not closed, at any depth;
// get_top_level_selected_node_list stays on the viewport's own level.
Node_list Graph_view::get_selected_node_list(const Mouse_data& mouse) const
{
    Node_list expanded;
    expand_node_list(get_node_list(mouse.viewport), &expanded);
    return get_selected_node_list(&expanded);
}

Node_list Graph_view::get_top_level_selected_node_list(const Mouse_data& mouse) const
{
    const Node_list list = get_node_list(mouse.viewport);
    return get_selected_node_list(&list);
}

// Looks at the direct children alone, whether or not the packaged node is open; selections deeper
// down do not count.
bool Graph_view::has_selected_children(const Graph_node_class* node_class)
{
    const Ambrel_node_class* c = as_packaged(node_class);
    if (!c)
        return false;
    for (const auto& n : c->nodes()) {
        const Graph_node_ui* ui = Graph_node_ui::from(n.get());
        if (ui && ui->selected_state)
            return true;
    }
    return false;
}

void Graph_view::on_select_all()
{
    Viewport root;
    Node_list list;
    // Stops when there is no project or when the view root has no inside; the selection then stays
    // as it was.
    if (!setup_root_viewport(root, list))
        return;
    std::vector<Graph_node_ui*> states;
    // Nodes without UI data cannot carry a selection state and are passed over.
    for (Graph_node* n : list)
        if (Graph_node_ui* ui = Graph_node_ui::from(n))
            states.push_back(ui);
    Selection_mgr::instance().clear_selection();
    Selection_mgr::instance().select(this, states, Selection_mgr::REPLACE);
    if (m_project)
        m_project->invalidate_views();
}

void Graph_view::on_select_all(wxCommandEvent&) { on_select_all(); }

void Graph_view::sort_graphnodes()
{
    // Node lists are put in drawing order (selected last) whenever they are taken.
    invalidate();
}

// ---------------------------------------------------------------------------------------
// Draw state

Draw_state_imp::Draw_state_imp(const Graph_view* v, const Viewport* vp) : view(v)
{
    viewport = vp;
}

bool Draw_state_imp::get_parameter_show_preview(const Graph_node_ui* ui, unsigned index,
                                                Graph_node_ui::Input_output side) const
{
    if (!ui || !ui->get_node())
        return false;
    const COMPILER::Graph_parameter_list& list =
        side == Graph_node_ui::INPUTS ? ui->get_node()->inputs() : ui->get_node()->outputs();
    // An index past the end is answered with false, so a stale index does no harm.
    if (index >= list.size())
        return false;
    const COMPILER::Graph_parameter& p = list[index];
    // The cast is needed because the lookup is not available on a const object. The context string
    // is part of the lookup, along with the parameter's name and type.
    return const_cast<Graph_node_ui*>(ui)
        ->get_preview_data(get_context(ui->get_node()), p.get_name(), p.get_itype().get())
        ->show_preview;
}

std::string Draw_state_imp::get_context(const Graph_node* node) const
{
    return view ? view->construct_context_string(viewport, node) : std::string();
}

bool Draw_state_imp::is_attachment_candidate(const Graph_node* node, Element element,
                                             const COMPILER::Graph_parameter* parameter) const
{
    if (!view || !view->wiring_rules())
        return false;
    const Mouse_data& m = view->mouse_data();
    // Without a wire being dragged from a known node, nothing is a candidate.
    if (!m.wire_drag || !m.drag_node)
        return false;
    // The end where the drag began goes first and the element being drawn second; the wiring rules
    // in force decide.
    return view->wiring_rules()->can_create_attachment(m.drag_node, m.drag_element, m.drag_parameter, node,
                                                       element, parameter);
}

int Draw_state_imp::is_parameter_drop_cursor(const Graph_node* node, const char* name) const
{
    const Main_view_mouse_op* op = view ? view->main_mouse_op() : nullptr;
    // Zero is also the answer when the view, its main mouse operation or the name is missing.
    return op && name ? op->reordering().is_parameter_drop_cursor(node, name) : 0;
}

} // namespace VGRAPH
} // namespace QV
