/*
 * Removes the selected wires and nodes from the graph it is given and then clears out the classes
 * that lost their last node. Two walks, one finding selected nodes and one finding selected wires,
 * descend into open packaged nodes with a list of pending nodes. delete_selection runs both before
 * changing anything, to learn whether there is work and which packaged nodes must stay. It then
 * removes wires, nodes, unused classes and intrinsics in that order. Classes are gathered while
 * the nodes that name them still exist, and judged once the nodes are gone.
 */
#include "prod/veskgui/vgraph/graph_delete.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/graph_class_ui.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/mod_vgraph.h"
#include "preview/shared/vsettings/vsettings.h"
#include "prod/veskgui/vundo/mod_vundo.h"

#include <set>

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;

// delete_selection compares the stored setting with the first two texts character by character,
// and any other stored value means that no class is removed. Rewording one of them therefore
// changes how an already stored setting is understood.
const char* const Graph_delete::automatic_value = "Delete shader classes automatically";
const char* const Graph_delete::prompt_value = "Prompt to confirm shader class deletion";
const char* const Graph_delete::never_value = "Do not delete shader classes";

namespace {

// The packaged class whose inside is open on the canvas, or null.
Ambrel_node_class* open_graph(const Graph_node* node)
{
    // Graph_node_ui::from attaches an editor record to a node that has none, so even this question
    // can allocate. The test on graph comes first, so for other nodes no record is made here.
    Ambrel_node_class* graph = as_packaged(node->get_class());
    return graph && Graph_node_ui::from(node)->open_state != Graph_node_ui::CLOSED ? graph : nullptr;
}

// A snapshot of plain pointers, which the graph keeps owning. Callers can change the graph's node
// list while they walk the copy, but must not follow a pointer whose node has been deleted.
std::vector<Graph_node*> inner_nodes(const Ambrel_node_class* graph)
{
    std::vector<Graph_node*> nodes;
    for (const std::unique_ptr<Graph_node>& node : graph->nodes())
        nodes.push_back(node.get());
    return nodes;
}

// The log module may be absent, and then the message is dropped. The text is passed as an argument
// of "%s", so a percent sign in it is printed as it is.
void log_info(const char* text)
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_VGRAPH, LOG::ILogger::MISC, "%s", text);
}

} // namespace

void Delete_host::deselect(const std::vector<Graph_node*>& nodes)
{
    for (Graph_node* node : nodes)
        Graph_node_ui::from(node)->selected_state = false;
}

std::vector<Graph_node*> Graph_delete::top_level_nodes(const VESKGUI::Project* project)
{
    std::vector<Graph_node*> nodes;
    if (project && project->get_graph_lib())
        for (const std::unique_ptr<Graph_node>& node : project->get_graph_lib()->nodes())
            nodes.push_back(node.get());
    return nodes;
}

std::vector<Graph_node*> Graph_delete::selected_nodes(const std::vector<Graph_node*>& nodes)
{
    std::vector<Graph_node*> selected;
    // Walked with a list of pending nodes, each node before its inside; a class is opened
    // once, so a file whose graphs hold themselves still ends.
    std::vector<Graph_node*> pending(nodes.rbegin(), nodes.rend());
    // Nodes of one packaged class share the same inside, so the set holds classes and not nodes.
    // With two open nodes of one class, the inner nodes are reported once.
    std::set<const Ambrel_node_class*> opened;
    while (!pending.empty()) {
        Graph_node* node = pending.back();
        pending.pop_back();
        if (Graph_node_ui::from(node)->selected_state)
            selected.push_back(node);
        if (Ambrel_node_class* graph = open_graph(node))
            if (opened.insert(graph).second) {
                const std::vector<Graph_node*> inner = inner_nodes(graph);
                // Pushed in reverse because the list is popped from its end. For nodes A and B,
                // with A open and holding a1 and a2, the order visited is A, a1, a2, B.
                pending.insert(pending.end(), inner.rbegin(), inner.rend());
            }
    }
    return selected;
}

// The count is added up the same way in both modes, so a count_only call returns the number that a
// removing call would return for the same selection.
int Graph_delete::delete_selected_attachments(const std::vector<Graph_node*>& nodes, bool count_only)
{
    int count = 0;
    std::vector<Graph_node*> pending(nodes.rbegin(), nodes.rend());
    std::set<const Ambrel_node_class*> opened;
    while (!pending.empty()) {
        Graph_node* node = pending.back();
        pending.pop_back();
        Graph_node_ui* ui = Graph_node_ui::from(node);
        // Names first: removing a wire changes the lists being walked.
        std::vector<std::string> keys;
        for (const Graph_parameter& input : node->inputs())
            for (std::size_t i = input.attachments().size(); i-- > 0;) {
                const std::string key = attachment_key(input.get_name(), input.attachments()[i].member);
                if (ui->get_attachment_selected(key))
                    keys.push_back(key);
            }
        count += int(keys.size());
        if (!count_only)
            for (const std::string& key : keys) {
                // Selection is remembered by key and not by wire. Without clearing the mark, a
                // wire connected later to the same input and member would show up as selected.
                Command_mgr::remove_input_attachment(node, key.c_str());
                ui->set_attachment_selected(key, false);
            }
        Ambrel_node_class* graph = open_graph(node);
        if (!graph || !opened.insert(graph).second)
            continue;
        // Seen from inside, the outputs of a packaged class are where wires end, so they are
        // handled like inputs. Their selected state lies with the class and not with a node, which
        // is why Graph_class_ui is asked here.
        Graph_class_ui* class_ui = Graph_class_ui::from(graph);
        std::vector<std::string> inside;
        for (const Graph_parameter& output : graph->outputs())
            for (std::size_t i = output.attachments().size(); i-- > 0;) {
                const std::string key = attachment_key(output.get_name(), output.attachments()[i].member);
                if (class_ui->get_attachment_selected(key))
                    inside.push_back(key);
            }
        count += int(inside.size());
        if (!count_only)
            for (const std::string& key : inside) {
                Command_mgr::remove_input_attachment(graph, key.c_str());
                class_ui->set_attachment_selected(key, false);
            }
        const std::vector<Graph_node*> inner = inner_nodes(graph);
        pending.insert(pending.end(), inner.rbegin(), inner.rend());
    }
    return count;
}

bool Graph_delete::delete_selection(VESKGUI::Project* project, const std::vector<Graph_node*>& nodes,
                                    Delete_host* host)
{
    // A null host is allowed. The default one reports no main window, so the setting is not read
    // and unused classes go without a question.
    Delete_host fallback;
    if (!host)
        host = &fallback;
    if (!project || !project->get_graph_lib()) {
        log_info("No project loaded!");
        return false;
    }
    const std::vector<Graph_node*> selected = selected_nodes(nodes);
    // A counting pass changes nothing, so leaving here makes no undo step. The token below is
    // created once there is something to delete.
    if (selected.empty() && delete_selected_attachments(nodes, true) == 0) {
        log_info("Nothing selected to delete");
        return false;
    }
    VUNDO::Undo_token token("delete");

    std::vector<Graph_node*> chosen;
    for (std::size_t i = selected.size(); i-- > 0;) {
        Graph_node* node = selected[i];
        Ambrel_node_class* graph = open_graph(node);
        if (graph) {
            const std::vector<Graph_node*> inner = inner_nodes(graph);
            // The inside is searched with the same two walks, so a selection deeper down, within
            // further open packaged nodes, also keeps this node. If P is open and selected and one
            // wire inside it is selected too, the wire goes and P stays. A closed P is not
            // searched and goes with its contents.
            if (!selected_nodes(inner).empty() || delete_selected_attachments(inner, true) != 0) {
                if (LOG::mod_log)
                    LOG::mod_log->vstat(SYSTEM::M_VGRAPH, LOG::ILogger::MISC,
                                        "not deleting node %s as it has selected children", node->get_name().c_str());
                continue;
            }
        }
        chosen.push_back(node);
    }

    // This walk follows the pointers in nodes, so it has to finish before the loop below starts
    // deleting some of them.
    delete_selected_attachments(nodes, false);
    if (!chosen.empty())
        host->deselect(chosen);

    // Candidate classes in the order they were met; a class removed once is not met again.
    std::vector<const Graph_node_class*> candidates;
    std::set<const Graph_node_class*> candidate_set;
    std::vector<std::string> names;
    auto candidate = [&](const Graph_node_class* node_class) {
        if (node_class && candidate_set.insert(node_class).second)
            candidates.push_back(node_class);
    };
    // Inner nodes of a packaged node deleted before may be gone already: each node is
    // checked to still be part of the project before it is touched.
    for (std::size_t i = chosen.size(); i-- > 0;) {
        Graph_node* node = chosen[i];
        // The set is read afresh for each node because the previous deletion may have changed it.
        // The pointer is just compared here and not followed until it is found.
        std::set<Graph_node*> present;
        project->get_nodes_recursively(present);
        if (!present.count(node))
            continue;
        if (host->is_view_root(node))
            host->unmaximize_node(node);
        // The class is read now, as the name is below, because the node cannot be asked any more
        // once the command has deleted it.
        Graph_node_class* node_class = node->get_class();
        if (Ambrel_node_class* graph = as_packaged(node_class)) {
            // Deleting a packaged node may leave the classes used inside it without a node, at any
            // depth. They are gathered without asking whether something else uses them, since the
            // removal loop at the end checks that.
            std::vector<Graph_node*> pending = inner_nodes(graph);
            std::set<const Ambrel_node_class*> seen{graph};
            while (!pending.empty()) {
                Graph_node* inner = pending.back();
                pending.pop_back();
                candidate(inner->get_class());
                if (Ambrel_node_class* nested = as_packaged(inner->get_class()))
                    if (seen.insert(nested).second) {
                        const std::vector<Graph_node*> more = inner_nodes(nested);
                        pending.insert(pending.end(), more.begin(), more.end());
                    }
            }
        }
        const std::string name = node->get_name();
        // A node without an owner lies at the top level of the project, and another command
        // deletes it.
        if (Ambrel_node_class* owner = node->get_owner())
            Command_mgr::ambrel_delete_node(owner, node, project);
        else
            Command_mgr::project_delete_node(project, node);
        if (LOG::mod_log)
            LOG::mod_log->vstat(SYSTEM::M_VGRAPH, LOG::ILogger::MISC, "Deleted node %s", name.c_str());
        // Starts as true so that a class counts as used unless the call says otherwise. When two
        // nodes of one class are deleted, the first check still finds the second node, so the
        // class is named once in the question.
        bool has = true;
        Command_mgr::has_node_class_instances(project, node_class, has);
        if (node_class && !has) {
            candidate(node_class);
            names.push_back(node_class->get_name());
        }
    }
    project->invalidate_views();

    // Without a main window, a name to show or a stored setting, removal goes ahead unasked. The
    // automatic value does the same, the prompt value leaves it to the answer, and any other value
    // keeps the classes.
    bool remove = true;
    if (host->has_main_frame()) {
        std::string value;
        if (!names.empty() && VSETTINGS::Settings::instance()->get(Mod_vgraph::m_on_project_node_deletion_setting, value) &&
            value != automatic_value) {
            remove = value == prompt_value &&
                     host->confirm_class_removal(
                         "zelvan vesk", "If you proceed the following shader class(es) will be removed from the project:",
                         names,
                         "If you deleted a Ambrel all containing shader classes that are no longer used\nwill also be "
                         "removed from the project.\n\nDo you want to continue?");
        }
    }
    if (remove)
        for (const Graph_node_class* node_class : candidates) {
            if (!project->contains_node_class(node_class))
                continue;
            // Asked again for each candidate, as a class met inside a deleted packaged node may
            // still have nodes elsewhere in the project.
            bool has = true;
            Command_mgr::has_node_class_instances(project, node_class, has);
            if (has)
                continue;
            if (LOG::mod_log)
                LOG::mod_log->vstat(SYSTEM::M_VGRAPH, LOG::ILogger::MISC, "Deleted node class %s",
                                    node_class->get_name().c_str());
            project->remove_node_class(node_class);
        }

    // Read after the deletions, so the nodes just removed no longer count. One remaining node of
    // an intrinsic source class, at any depth, keeps all the intrinsics.
    std::set<Graph_node*> remaining;
    project->get_nodes_recursively(remaining);
    bool intrinsic_needed = false;
    for (const Graph_node* node : remaining)
        if (node->get_class() && node->get_class()->get_kind() == Graph_node_class::Kind::Source_code &&
            static_cast<const COMPILER::Source_node_class*>(node->get_class())->is_intrinsic())
            intrinsic_needed = true;
    if (!intrinsic_needed)
        project->get_graph_lib()->remove_intrinsics();
    if (host->has_main_frame())
        host->refresh_search_results();
    // Also true when wires were all that went.
    return true;
}

} // namespace VGRAPH
} // namespace QV
