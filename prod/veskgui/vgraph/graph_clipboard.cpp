/*
 * Copies the selected nodes of the project's graph into self-contained records and builds new
 * nodes from them on paste. copy() keeps cloned classes, parameters without wires, and wires as
 * indices between records, so nothing in a record points at the original nodes. paste() finds or
 * adds each class, creates and places the nodes, and connects them last. The two share m_center
 * and m_extent for placement, and m_landings, which holds where the contents already lie so that
 * repeated pastes do not cover each other.
 */
#include "prod/veskgui/vgraph/graph_clipboard.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/node_creation.h"
#include "prod/veskgui/vundo/mod_vundo.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace QV {
namespace VESKGUI {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;
using VGRAPH::Command_mgr;
using VGRAPH::Graph_node_ui;

namespace {

// The parameter as the record keeps it: no wires, which would name nodes.
Graph_parameter detached(const Graph_parameter& parameter)
{
    Graph_parameter copy = parameter;
    copy.attachments().clear();
    return copy;
}

// Takes the recorded settings onto the node's parameter of the name, or adds the parameter
// when the node has none of that name and type (an output the node made for itself).
void restore_parameters(COMPILER::Graph_parameter_list& list, const std::vector<Graph_parameter>& recorded)
{
    for (const Graph_parameter& parameter : recorded) {
        Graph_parameter* own = list.find(parameter.get_name());
        if (!own) {
            list.append(parameter);
            continue;
        }
        // Types match when they are the same object, or when both exist and compare equal. On a
        // mismatch the node's own parameter stays as its class made it, since recorded settings
        // would not fit it.
        const bool same_type = own->get_type() == parameter.get_type() ||
                               (own->get_type() && parameter.get_type() &&
                                COMPILER::itype_equal(*own->get_type(), *parameter.get_type()));
        if (same_type)
            own->take_node_settings(parameter);
    }
}

} // namespace

bool ambr_inside_ambr(const Graph_node_class* target, const Graph_node_class* pasted)
{
    // The question is whether the pasted class refers to the target, not the reverse: placing it
    // there would make the target contain itself through its inner nodes.
    return as_packaged(target) && as_packaged(pasted) && VGRAPH::Node_creation::class_references(pasted, target);
}

bool is_material(const Graph_node_class* node_class)
{
    const Ambrel_node_class* graph = as_packaged(node_class);
    return graph && graph->is_graph();
}

Graph_clipboard::Graph_clipboard(Project* project) : m_project(project) {}

Graph_clipboard::~Graph_clipboard() = default;

void Graph_clipboard::release()
{
    // copy() calls this before looking at the selection, so copying with nothing selected leaves
    // the clipboard empty. Clearing the landings makes placement start afresh for new contents.
    m_nodes.clear();
    m_classes.reset();
    m_center[0] = m_center[1] = 0.0f;
    m_extent[0] = m_extent[1] = 0.0f;
    m_landings.clear();
}

std::vector<Graph_node*> Graph_clipboard::get_selected_nodes() const
{
    std::vector<Graph_node*> selected;
    if (!m_project || !m_project->get_graph_lib())
        return selected;
    std::vector<Graph_node*> pending;
    // The stack is filled in reverse so that nodes are popped in list order, each one before the
    // nodes inside it.
    for (auto it = m_project->get_graph_lib()->nodes().rbegin(); it != m_project->get_graph_lib()->nodes().rend(); ++it)
        pending.push_back(it->get());
    std::set<const Graph_node_class*> visited;
    while (!pending.empty()) {
        Graph_node* node = pending.back();
        pending.pop_back();
        const Graph_node_ui* ui = Graph_node_ui::from(node);
        if (ui->selected_state)
            selected.push_back(node);
        const Ambrel_node_class* graph = as_packaged(node->get_class());
        // Inner nodes are visited only through an instance that is not closed. The insert comes
        // last in the condition, so a closed instance does not mark the class as visited and a
        // later open one still gets its contents walked, once for all instances.
        if (graph && ui->open_state != Graph_node_ui::CLOSED && visited.insert(graph).second)
            for (auto it = graph->nodes().rbegin(); it != graph->nodes().rend(); ++it)
                pending.push_back(it->get());
    }
    return selected;
}

void Graph_clipboard::copy()
{
    release();
    const std::vector<Graph_node*> selected = get_selected_nodes();
    if (selected.empty())
        return;
    m_classes.reset(new COMPILER::Graph_library());
    COMPILER::Graph_class_map kept;
    for (const Graph_node* node : selected) {
        const Graph_node_class* node_class = node->get_class();
        // Three selected instances of one class store a single copy, found again by name on paste.
        if (!node_class || m_classes->lookup_class(node_class->get_name()))
            continue;
        if (const Ambrel_node_class* graph = as_packaged(node_class)) {
            graph->deep_clone(*m_classes, kept);
        } else if (std::unique_ptr<Graph_node_class> copy = node_class->clone(kept)) {
            m_classes->add_class(std::move(copy));
        }
    }
    // Positions in selected equal positions in m_nodes, because the records are pushed in the same
    // order. Wires can therefore name their source by index and outlive the original nodes.
    std::map<const Graph_node*, std::size_t> index;
    for (std::size_t i = 0; i < selected.size(); ++i)
        index[selected[i]] = i;
    float low[2] = {0.0f, 0.0f}, high[2] = {0.0f, 0.0f};
    for (const Graph_node* node : selected) {
        const Graph_node_ui* ui = Graph_node_ui::from(node);
        const bool open = ui->open_state != Graph_node_ui::CLOSED;
        // Positions are treated as node centres. Nodes 100 wide at x 0 and 300 span -50 to 350, an
        // extent of 400.
        const float half[2] = {(open ? ui->open_width : ui->width) / 2, (open ? ui->open_height : ui->height) / 2};
        for (int k = 0; k < 2; ++k) {
            const float a = ui->position[k] - half[k], b = ui->position[k] + half[k];
            // The first node sets the bounds outright; starting from zero would stretch the box to
            // the canvas origin.
            low[k] = node == selected.front() ? a : std::min(low[k], a);
            high[k] = node == selected.front() ? b : std::max(high[k], b);
        }
    }
    m_extent[0] = high[0] - low[0];
    m_extent[1] = high[1] - low[1];
    for (const Graph_node* node : selected) {
        Record record;
        record.class_name = node->get_class() ? node->get_class()->get_name() : std::string();
        record.name = node->get_name();
        for (const Graph_parameter& input : node->inputs()) {
            record.inputs.push_back(detached(input));
            for (const COMPILER::Graph_attachment& attachment : input.attachments()) {
                auto source = attachment.node ? index.find(attachment.node) : index.end();
                // A wire from a node outside the selection, or without a source node, is dropped.
                if (source != index.end())
                    record.wires.push_back(Wire{VGRAPH::connector_name(input.get_name(), attachment.member),
                                                source->second, attachment.target, attachment.is_reference});
            }
        }
        for (const Graph_parameter& output : node->outputs())
            record.outputs.push_back(detached(output));
        record.annotations = node->annotations();
        const Graph_node_ui* ui = Graph_node_ui::from(node);
        // The stored copy belongs to no node. paste() clones it again for every node it makes, so
        // the same contents can be pasted repeatedly.
        record.ui = ui->clone(nullptr);
        m_center[0] += ui->position[0];
        m_center[1] += ui->position[1];
        m_nodes.push_back(std::move(record));
    }
    // The centre is the mean of the node positions, not the middle of the box: x values 0, 0 and
    // 300 give 100. The selection is not empty here, so the divisor is at least one.
    m_center[0] /= float(m_nodes.size());
    m_center[1] /= float(m_nodes.size());
    // The originals count as the first landing, so a paste onto them is moved beside them.
    m_landings.push_back(Landing{selected.front()->get_owner(), m_center[0], m_center[1]});
}

Graph_node_class* Graph_clipboard::project_class(const std::string& name)
{
    // The project's class of that name wins, even if its definition has changed since the copy;
    // the clipboard's class serves only when the project has none.
    if (Graph_node_class* own = m_project->find_node_class(name))
        return own;
    const Graph_node_class* copy = m_classes ? m_classes->lookup_class(name) : nullptr;
    if (!copy)
        return nullptr;
    std::map<std::string, Graph_node_class*> by_name;
    for (const std::unique_ptr<Graph_node_class>& own : m_project->get_graph_lib()->classes())
        by_name[own->get_name()] = own.get();
    std::vector<const Graph_node_class*> missing, differing;
    COMPILER::Graph_class_map correspondence, visited;
    // Afterwards visited maps classes with a namesake to the project's class and missing ones to
    // null. The loop replaces each null with the class it added before the next clone is given the
    // map. If a clone fails, the null remains and paste() reports the node as impossible to paste.
    Command_mgr::check_classes(copy, by_name, missing, differing, correspondence, visited);
    // Inner classes come first; a class the project has under the name is used as it is.
    for (const Graph_node_class* needed : missing)
        if (std::unique_ptr<Graph_node_class> clone = needed->clone(visited))
            visited[needed] = Command_mgr::project_add_class(m_project, std::move(clone));
    auto found = visited.find(copy);
    return found == visited.end() ? nullptr : found->second;
}

std::vector<Graph_node*> Graph_clipboard::paste(Paste_host* host)
{
    std::vector<Graph_node*> inserted;
    if (m_nodes.empty() || !host || !m_project || !m_project->get_graph_lib())
        return inserted;
    // Opened after the early return, so pasting nothing makes no undo step. It stays open to the
    // end, which makes all the commands below one step.
    VUNDO::Undo_token token("paste");
    host->clear_selection();
    Graph_node* target = nullptr;
    Graph_node* view_root = nullptr;
    float position[2] = {0.0f, 0.0f};
    host->paste_target(target, view_root, position);
    if (!target)
        target = view_root;
    // With no container the nodes go to the top level of the project.
    Ambrel_node_class* container =
        target ? const_cast<Ambrel_node_class*>(as_packaged(target->get_class())) : nullptr;
    // Moved right past the rightmost group of the same contents it would cover, until it
    // covers none: each move passes groups that lie further right than any passed before, so
    // there are no more moves than groups.
    const float step = m_extent[0] + paste_gap;
    for (std::size_t moves = 0; moves < m_landings.size(); ++moves) {
        const Landing* rightmost = nullptr;
        for (const Landing& l : m_landings)
            if (l.graph == container && std::fabs(l.x - position[0]) < step &&
                std::fabs(l.y - position[1]) < m_extent[1] + paste_gap && (!rightmost || l.x > rightmost->x))
                rightmost = &l;
        if (!rightmost)
            break;
        // With a step of 220 and landings at x 100 and 320, a paste at 150 covers both, being 50
        // and 170 away. It moves past the right one to 540, where the distance is exactly 220 and
        // the strict comparison no longer counts it as covered.
        position[0] = rightmost->x + step;
    }
    m_landings.push_back(Landing{container, position[0], position[1]});

    // Runs parallel to m_nodes and keeps null for refused nodes, so that Wire::source stays a
    // valid index. The compact inserted list could not serve for that.
    std::vector<Graph_node*> made(m_nodes.size(), nullptr);
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const Record& record = m_nodes[i];
        Graph_node_class* node_class = project_class(record.class_name);
        if (!node_class) {
            host->show_error("zelvan vesk", "Cannot paste node '" + record.name + "': the project has no node class '" +
                                                record.class_name + "'");
            continue;
        }
        if (container && ambr_inside_ambr(container, node_class)) {
            host->show_error("zelvan vesk", "Cannot create an instance of a Ambrel within itself");
            continue;
        }
        if (container && is_material(node_class)) {
            host->show_error("zelvan vesk", "A material cannot be contained in another Ambrel or material");
            continue;
        }
        // The new name is derived from the class name; the recorded name appears only in the error
        // message.
        std::unique_ptr<Graph_node> node = node_class->create_instance(
            m_project->make_unique_node_name(node_class->get_name(), nullptr));
        // The new node starts with the parameters its class gives it, and the recorded settings
        // are laid over them. This has to precede update_parameters() below, which should see the
        // final lists.
        restore_parameters(node->inputs(), record.inputs);
        restore_parameters(node->outputs(), record.outputs);
        node->annotations() = record.annotations;
        node->set_data(record.ui->clone(node.get()));
        Graph_node_ui* ui = Graph_node_ui::from(node.get());
        // Recorded nodes were all selected when copied, and the clone may carry that state along.
        // Selection is left to host->select() once everything is in place.
        ui->selected_state = false;
        // Shifts the whole group while keeping its layout: a node at 40 with centre 100, pasted at
        // 500, lands at 440.
        ui->position[0] = ui->position[0] - m_center[0] + position[0];
        ui->position[1] = ui->position[1] - m_center[1] + position[1];
        ui->update_parameters();
        // Ownership passes to the graph here, so from now on the node is reached only through the
        // returned pointer, which is null when it was not added.
        made[i] = container ? Command_mgr::ambrel_add_node(container, std::move(node))
                            : Command_mgr::project_add_node(m_project, std::move(node));
        if (made[i])
            inserted.push_back(made[i]);
    }
    // Wires once every copy is in place, and only between copies that were made.
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (made[i])
            for (const Wire& wire : m_nodes[i].wires)
                if (made[wire.source])
                    Command_mgr::set_input_attachment(made[i], wire.input.c_str(), made[wire.source],
                                                      wire.output.c_str(), wire.is_reference);
    if (!inserted.empty())
        host->select(inserted);
    m_project->invalidate_views();
    return inserted;
}

} // namespace VESKGUI
} // namespace QV
