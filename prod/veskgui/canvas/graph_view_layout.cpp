/*
 * Places the nodes of a graph in columns that run from consumers back to their feeders, frames a
 * level of nodes in a window or node, and keeps maximized states and closed sizes in step with the
 * model. The layout starts at nodes without consumers, follows their inputs and ends by framing
 * the result. Positions, open states and scales land in the UI records of nodes; without a view
 * root, pan and scale go to the project. Fitting and clamping rely on the skin's appearance and do
 * nothing while there is none.
 */
#include "prod/veskgui/canvas/graph_view.h"

#include "prod/veskgui/vskin/mod_vskin.h"
#include "prod/veskgui/vskin/vesk_appearance.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"

#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;
typedef Graph_node_ui UI;

namespace {

Node_list to_list(const std::vector<std::unique_ptr<Graph_node>>& nodes)
{
    Node_list list;
    for (const auto& n : nodes)
        list.push_back(n.get());
    return list;
}

// The open size counts in state OPEN alone; a maximized node is measured by its closed size.
// Layout and framing share these functions, so both agree on the area a node covers.
float shown_width(const UI* ui) { return ui->open_state == UI::OPEN ? ui->open_width : ui->width; }
float shown_height(const UI* ui) { return ui->open_state == UI::OPEN ? ui->open_height : ui->height; }

// The visit flags of one layout.
std::set<const Graph_node*>& visited()
{
    // One set serves every view, so do_layout empties it before use, and again afterwards so that
    // no pointers to nodes stay behind.
    static std::set<const Graph_node*> flags;
    return flags;
}

} // namespace

// Each root, a node whose outputs feed no other node, starts a tree, and the trees are stacked
// towards smaller y. The visited set spans them all: a feeder shared by two roots is placed with
// the first and skipped by the second.
void Graph_view::do_layout()
{
    Viewport root;
    Node_list list;
    if (!setup_root_viewport(root, list) || list.empty())
        return;
    visited().clear();
    float x = 0, y = 0;
    for (Graph_node* n : list) {
        bool is_root = true;
        for (const Graph_parameter& out : n->outputs()) {
            const auto& consumers = out.attachments();
            if (consumers.empty())
                continue;
            // For a node with an owner, a first attachment without a node names no consumer in the
            // graph, so the node can still be a root.
            if (n->get_owner() && !consumers.front().node)
                continue;
            is_root = false;
        }
        if (!is_root)
            continue;
        layout_node(n, &x, &y);
        // layout_node has already moved y past the whole tree; this unit is the gap before the
        // next root.
        y -= 1;
    }
    visited().clear();
    zoom_extents(false, false);
}

void Graph_view::layout_node(Graph_node* start, float* x, float* y)
{
    // Feeding chains are as long as the graph is deep: an explicit stack of frames, each
    // placing one node once its feeders are placed.
    struct Frame {
        Graph_node* node;
        // These point at the cursor of the column the node stands in: the caller's for the start
        // node, the consumer's cx and cy for a feeder. Finishing a feeder therefore advances its
        // consumer's cy.
        float* x;
        float* y;
        float cx, cy;
        size_t input;
        float h;
    };
    // Frames are held by pointer because feeders keep addresses into their consumer's frame, which
    // must not move when the vector grows.
    std::vector<std::unique_ptr<Frame>> stack;
    auto begin = [&](Graph_node* node, float* px, float* py) {
        if (!node || visited().count(node))
            return;
        // Marked on entry, not on placement: in a loop of nodes the walk meets a node that is
        // still waiting, and would otherwise push it again without end.
        visited().insert(node);
        UI* ui = UI::from(node);
        float d = 0;
        for (const Graph_parameter& in : node->inputs()) {
            if (in.attachments().empty() || !in.attachments().front().node)
                continue;
            const Graph_node* source = in.attachments().front().node;
            if (visited().count(source))
                continue;
            if (const UI* s = UI::from(source))
                d = std::max(d, shown_width(s));
        }
        const float w = ui ? shown_width(ui) : 0, h = ui ? shown_height(ui) : 0;
        // Leaves one unit between this node and its widest unvisited feeder. With w = 2 and d = 4
        // the feeders are centred 4 to the left: the node's edge is at -1, theirs at -2.
        std::unique_ptr<Frame> f(new Frame{node, px, py, *px - (d + w) * 0.5f - 1, *py, 0, h});
        stack.push_back(std::move(f));
    };
    begin(start, x, y);
    while (!stack.empty()) {
        Frame& f = *stack.back();
        const auto& inputs = f.node->inputs();
        if (f.input < inputs.size()) {
            const size_t i = f.input++;
            const Graph_parameter& in = inputs[i];
            if (in.attachments().empty() || !in.attachments().front().node)
                continue;
            Graph_node* source = in.attachments().front().node;
            if (i > 0 && !visited().count(source))
                f.cy -= 1;
            begin(source, &f.cx, &f.cy);
            continue;
        }
        // The node takes the larger of its own height and its feeders' span, and sits in the
        // middle of it. Two feeders of height 1 with their gap span 3, so a node of height 2 is
        // centred 1.5 below *y and *y drops by 3.
        const float span = *f.y - f.cy;
        const float half = f.h > span ? f.h * 0.5f : span * 0.5f;
        if (UI* ui = UI::from(f.node))
            set_position(ui, Vec2(*f.x, *f.y - half));
        *f.y -= 2 * half;
        stack.pop_back();
    }
}

// Picks a level of nodes, takes the box around them and derives a pan that centres it and a scale
// that leaves a tenth of the tighter direction free. A selection within a single nested class
// moves the choice to that class's level.
void Graph_view::zoom_extents(bool selection_only, bool outer_level_only)
{
    if (!m_project)
        return;
    Graph_node* view_root = get_view_root();
    Node_list candidates;
    if (view_root) {
        const Ambrel_node_class* c = as_packaged(view_root->get_class());
        if (!c)
            return;
        if (!outer_level_only)
            expand_node_list(to_list(c->nodes()), &candidates);
    } else if (m_project->get_graph_lib()) {
        if (outer_level_only) {
            candidates = to_list(m_project->get_graph_lib()->nodes());
        } else {
            std::set<Graph_node*> all;
            m_project->get_nodes_recursively(all);
            candidates.assign(all.begin(), all.end());
        }
    }
    const Node_list selected = get_selected_node_list(&candidates);
    const Ambrel_node_class* common = nullptr;
    bool one_class = true;
    for (Graph_node* n : selected) {
        const Ambrel_node_class* owner = n->get_owner();
        if (!owner)
            continue;
        if (common && owner != common)
            one_class = false;
        common = owner;
    }
    const Ambrel_node_class* root_class = view_root ? as_packaged(view_root->get_class()) : nullptr;
    Graph_node* target = nullptr;
    // Pan and scale of a nested level belong to a node of that class, not to the class itself, so
    // such a node is looked up among the candidates. If several match, the last one is used.
    if (one_class && common && common != root_class) {
        for (Graph_node* n : candidates)
            if (n->get_class() == common)
                target = n;
    }
    Node_list level;
    if (target)
        level = to_list(common->nodes());
    else if (root_class)
        level = to_list(root_class->nodes());
    else if (m_project->get_graph_lib())
        level = to_list(m_project->get_graph_lib()->nodes());
    Node_list frame_nodes = selection_only ? get_selected_node_list(&level) : level;
    // With nothing selected on this level, the whole level is framed instead.
    if (frame_nodes.empty())
        frame_nodes = level;

    // The box starts inside out. If no node can be measured it stays so, the test min_x <= max_x
    // fails, and the default pan and zoom are stored.
    float min_x = 1e36f, max_x = -1e36f, min_y = 1e36f, max_y = -1e36f;
    for (Graph_node* n : frame_nodes) {
        const UI* ui = UI::from(n);
        if (!ui)
            continue;
        const float hw = std::fabs(shown_width(ui)) * 0.5f, hh = std::fabs(shown_height(ui)) * 0.5f;
        // Positions and sizes may come from files: values that are no numbers are left out.
        if (!std::isfinite(position_of(ui).x) || !std::isfinite(position_of(ui).y) || !std::isfinite(hw) ||
            !std::isfinite(hh))
            continue;
        min_x = std::min(min_x, position_of(ui).x - hw);
        max_x = std::max(max_x, position_of(ui).x + hw);
        min_y = std::min(min_y, position_of(ui).y - hh);
        max_y = std::max(max_y, position_of(ui).y + hh);
    }
    // Open sizes and window pixels are different units, which does no harm because the frame
    // enters the result only as a ratio.
    float frame_w, frame_h;
    if (target) {
        const UI* t = UI::from(target);
        frame_w = t ? t->open_width : 0;
        frame_h = t ? t->open_height : 0;
    } else {
        int w, h;
        get_client_size(w, h);
        frame_w = float(w);
        frame_h = float(h);
    }
    Vec2 pan(0, 0);
    float zoom = 0.075f;
    if (min_x <= max_x) {
        pan = Vec2(-(min_x + max_x) / 2, -(min_y + max_y) / 2);
        // A frame without area has no shape to fit: it counts as square. Nodes without extent
        // (a point, or sizes of 0 read from a file) are framed as one unit.
        const float aspect = frame_w > 0 && frame_h > 0 ? frame_w / frame_h : 1.0f;
        const float dx = max_x - min_x > 1e-6f ? max_x - min_x : 1.0f;
        const float dy = max_y - min_y > 1e-6f ? max_y - min_y : 1.0f;
        // The scale takes the frame's height as 1 and its width as the aspect. An 800 by 400
        // window has aspect 2; a box of 10 by 4 gives 0.9 * min(0.2, 0.25) = 0.18.
        zoom = 0.9f * std::min(aspect / dx, 1 / dy);
    }
    if (target) {
        if (UI* t = UI::from(target)) {
            set_view_translation(t, pan);
            t->view_scale = zoom;
        }
    } else if (view_root) {
        if (UI* r = UI::from(view_root)) {
            set_view_translation(r, pan);
            r->view_scale = zoom;
        }
    } else {
        m_project->set_view_position(pan.x, pan.y);
        m_project->set_view_scale(zoom);
    }
    invalidate();
}

// Only pushes the path, the node's name followed by its context; update_maximized_nodes later
// resolves it and sets the open state. Names survive a change of the node objects, where pointers
// would not.
void Graph_view::maximize_node(Graph_node* node, const Viewport* viewport)
{
    if (!node)
        return;
    std::vector<std::string> entry{node->get_name()};
    const std::vector<std::string> context = construct_context(viewport, node);
    entry.insert(entry.end(), context.begin(), context.end());
    m_view_stack.push_back(entry);
}

// Drops the top of the stack whichever node is passed.
void Graph_view::unmaximize_node(const Graph_node*)
{
    if (!m_view_stack.empty())
        m_view_stack.pop_back();
}

void Graph_view::unmaximize_all()
{
    // Both branches remove the last entry, so the loop ends even when paths no longer resolve.
    while (!m_view_stack.empty()) {
        if (Graph_node* n = resolve(m_view_stack.back()))
            unmaximize_node(n);
        else
            m_view_stack.pop_back();
    }
}

void Graph_view::update_maximized_nodes()
{
    std::set<Graph_node*> stacked;
    for (size_t i = 0; i < m_view_stack.size();) {
        if (Graph_node* n = resolve(m_view_stack[i])) {
            if (UI* ui = UI::from(n))
                ui->open_state = UI::MAXIMIZED;
            stacked.insert(n);
            ++i;
        } else {
            // The next entry slides into slot i, so the index stays put here and advances only
            // past entries that resolve.
            m_view_stack.erase(m_view_stack.begin() + std::ptrdiff_t(i));
        }
    }
    // A checkpoint taken while a node was stepped into says maximized after the user has
    // stepped out: such a node lies open among the others, not over the whole canvas.
    if (!m_project)
        return;
    std::set<Graph_node*> nodes;
    m_project->get_nodes_recursively(nodes);
    for (Graph_node* n : nodes) {
        UI* ui = UI::from(n);
        if (ui && ui->open_state == UI::MAXIMIZED && !stacked.count(n))
            ui->open_state = UI::OPEN;
    }
}

void Graph_view::fit_nodes_to_parameters(const Viewport& viewport, const Node_list& list, bool flagged_only)
{
    VSKIN::Vesk_appearance* appearance = VSKIN::Mod_vskin::get_appearance();
    if (!appearance)
        return;
    // Packaged classes nest as deep as files say: a stack of levels with their viewports.
    struct Level {
        Viewport* viewport;
        Node_list list;
    };
    // Levels carry raw viewport pointers, so the viewports are owned here until the whole walk is
    // over.
    std::vector<std::unique_ptr<Viewport>> viewports;
    viewports.emplace_back(new Viewport(viewport));
    std::vector<Level> stack{Level{viewports.back().get(), list}};
    std::set<const Ambrel_node_class*> done;
    while (!stack.empty()) {
        // Moved out before the pop, since the loop below pushes onto the same stack and a
        // reference into it could dangle.
        Level level = std::move(stack.back());
        stack.pop_back();
        for (Graph_node* n : level.list) {
            UI* ui = UI::from(n);
            if (!ui)
                continue;
            if (!flagged_only || ui->needs_fit) {
                appearance->fit_closed_size(n, construct_context_string(level.viewport, n),
                                            level.viewport->pixel_size());
                ui->needs_fit = false;
            }
            const Ambrel_node_class* c = as_packaged(n->get_class());
            // A class is entered once, however many nodes use it, which also ends the walk for
            // classes that contain themselves. The descent does not depend on needs_fit: a node
            // that needs no fit may hold some that do.
            if (c && done.insert(c).second) {
                viewports.emplace_back(new Viewport(make_child_viewport(level.viewport, n)));
                stack.push_back(Level{viewports.back().get(), to_list(c->nodes())});
            }
        }
    }
}

void Graph_view::fit_nodes_to_parameters(bool flagged_only)
{
    Viewport root;
    Node_list list;
    if (!setup_root_viewport(root, list))
        return;
    fit_nodes_to_parameters(root, list, flagged_only);
    invalidate();
}

void Graph_view::clamp_sizing_and_scrolling(const Mouse_data& mouse)
{
    VSKIN::Vesk_appearance* appearance = VSKIN::Mod_vskin::get_appearance();
    if (!appearance || !mouse.node || !mouse.viewport)
        return;
    Draw_state_imp state(this, mouse.viewport);
    setup_draw_state(state);
    appearance->clamp_sizing_and_scrolling(state, mouse.node);
}

void Graph_view::on_size(wxSizeEvent& event)
{
    VSKIN::Vesk_appearance* appearance = VSKIN::Mod_vskin::get_appearance();
    Graph_node* view_root = get_view_root();
    if (appearance && view_root) {
        Viewport root;
        Node_list list;
        setup_root_viewport(root, list);
        Draw_state_imp state(this, &root);
        setup_draw_state(state);
        appearance->clamp_sizing_and_scrolling(state, view_root);
    }
    // Skipping lets the toolkit carry on with its own handling of the resize.
    event.Skip();
}

} // namespace VGRAPH
} // namespace QV
