/*
 * Carries out the three removal commands: nodes by class, source files with what they define, and
 * every node of a built-in class. Each command gathers matching nodes with their labels, asks the
 * host, opens the undo step "delete", deletes the nodes and only then takes classes from the
 * library. Nodes go first because a class may be removed only once nothing instantiates it. Inner
 * nodes belong to a packaged class, not to one instance of it, so the walks over the project must
 * meet a shared class only once. The project's node and class lists are the shared state, and a
 * deletion can invalidate pointers gathered earlier.
 */
#include "prod/veskgui/vgraph/project_removals.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/mod_vgraph.h"
#include "preview/shared/vsettings/vsettings.h"
#include "prod/veskgui/vundo/mod_vundo.h"

#include <algorithm>
#include <functional>
#include <set>

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Source_node_class;

// Compared with the entries by exact equality, so the row text in the result list has to match it
// character for character.
const char* const Project_removals::builtin_entry = "[built-in shaders]";

namespace {

const char* const TITLE = "zelvan vesk";
const char* const QUESTION = "Do you want to continue?";


// Null goes in and null comes out, so callers can chain it on a class pointer without a check. The
// kind test is what makes the static_cast valid.
const Source_node_class* as_source(const Graph_node_class* node_class)
{
    return node_class && node_class->get_kind() == Graph_node_class::Kind::Source_code
               ? static_cast<const Source_node_class*>(node_class)
               : nullptr;
}

bool is_builtin(const Graph_node_class* node_class)
{
    const Source_node_class* source = as_source(node_class);
    return source && source->is_intrinsic();
}

// Null and classes of another kind give an empty string, which is why some searches test as_source
// as well before they compare paths.
std::string source_path_of(const Graph_node_class* node_class)
{
    const Source_node_class* source = as_source(node_class);
    return source ? source->get_source_file() : std::string();
}

// The format must hold exactly one %s, since name is the only argument passed on.
void vstat(const char* format, const std::string& name)
{
    if (LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_VGRAPH, LOG::ILogger::MISC, format, name.c_str());
}

// The nodes inside graph, at any depth, whose class passes the test. Walked with a list of
// pending classes, each once, so graphs that hold themselves end.
std::vector<Graph_node*> inner_nodes_where(Ambrel_node_class* graph,
                                           const std::function<bool(const Graph_node_class*)>& test)
{
    // Since a class is visited once, an inner node is found once even when its class is
    // instantiated many times. The result is grouped by class, starting with the direct nodes of
    // graph, which must not be null.
    std::vector<Graph_node*> found;
    std::vector<Ambrel_node_class*> pending{graph};
    std::set<const Ambrel_node_class*> seen{graph};
    while (!pending.empty()) {
        Ambrel_node_class* current = pending.back();
        pending.pop_back();
        for (const std::unique_ptr<Graph_node>& inner : current->nodes()) {
            if (test(inner->get_class()))
                found.push_back(inner.get());
            if (Ambrel_node_class* nested = as_packaged(inner->get_class()))
                if (seen.insert(nested).second)
                    pending.push_back(nested);
        }
    }
    return found;
}

std::vector<Graph_node*> top_level_nodes(const VESKGUI::Project* project)
{
    return Graph_delete::top_level_nodes(project);
}

// The top-level nodes, then the inner nodes of every packaged class of the library.
std::vector<Graph_node*> unique_nodes(const VESKGUI::Project* project)
{
    // Going through the library also reaches packaged classes that no top-level node instantiates,
    // which all_nodes cannot do.
    std::vector<Graph_node*> nodes = top_level_nodes(project);
    for (const std::unique_ptr<Graph_node_class>& node_class : project->get_graph_lib()->classes())
        if (Ambrel_node_class* graph = as_packaged(node_class.get()))
            for (const std::unique_ptr<Graph_node>& inner : graph->nodes())
                nodes.push_back(inner.get());
    return nodes;
}

// Every node of the project, top-level nodes first, each node before its inside.
std::vector<Graph_node*> all_nodes(const VESKGUI::Project* project)
{
    std::vector<Graph_node*> nodes;
    const std::vector<Graph_node*> top = top_level_nodes(project);
    // The stack is filled backwards so that the first node is popped first, and the insides are
    // pushed backwards for the same reason. With top-level nodes A and B, and x and y inside A,
    // pending starts as B, A; popping A pushes y, x, and the result is A, x, y, B.
    std::vector<Graph_node*> pending(top.rbegin(), top.rend());
    std::set<const Graph_node*> seen;
    while (!pending.empty()) {
        Graph_node* node = pending.back();
        pending.pop_back();
        // Two instances of one class push the same inner nodes, and a class that holds itself
        // would push them forever; the set stops both.
        if (!seen.insert(node).second)
            continue;
        nodes.push_back(node);
        if (Ambrel_node_class* graph = as_packaged(node->get_class()))
            for (std::size_t i = graph->nodes().size(); i-- > 0;)
                pending.push_back(graph->nodes()[i].get());
    }
    return nodes;
}

// The nodes and their labels in the order they were found, each node once.
struct Collected {
    std::vector<Graph_node*> nodes;
    std::vector<std::string> labels;
    // Both vectors grow together, so an index means the same node in each. With once set, the
    // first label given to a node wins. With once false the node can be entered again, and the
    // caller has to cope with repeats.
    void add(Graph_node* node, const std::string& label, bool once = true)
    {
        if (once && std::find(nodes.begin(), nodes.end(), node) != nodes.end())
            return;
        nodes.push_back(node);
        labels.push_back(label);
    }
};

// An open or maximized packaged node stays while something inside it is selected.
bool spared(const Graph_node* node, const Project_removal_host& host)
{
    // The packaged test comes first because only such a node has an inside to protect. A closed
    // one is never spared, whatever is selected in it.
    if (!as_packaged(node->get_class()) || Graph_node_ui::from(node)->open_state == Graph_node_ui::CLOSED ||
        !host.has_selected_children(node->get_class()))
        return false;
    vstat("not deleting node %s as it has selected children", node->get_name());
    return true;
}

void delete_nodes(VESKGUI::Project* project, const std::vector<Graph_node*>& nodes, Project_removal_host& host)
{
    // Deselecting happens while every pointer in the list still refers to a living node; after the
    // loop starts that no longer holds.
    if (!nodes.empty())
        host.deselect(nodes);
    for (Graph_node* node : nodes) {
        // A node inside a class that went with an earlier node is gone already.
        std::set<Graph_node*> present;
        // The set is rebuilt for each node because the previous deletion may have taken others
        // along. The pointer is only looked up here and not followed until it is known to be
        // present.
        project->get_nodes_recursively(present);
        if (!present.count(node))
            continue;
        // A node that is the root of a view must be unmaximized first, or the view would be left
        // showing a node that is gone.
        if (host.is_view_root(node))
            host.unmaximize_node(node);
        // The name is copied because the node cannot be read after its deletion, when the log line
        // needs it.
        const std::string name = node->get_name();
        // An inner node has to be taken out of the class that owns it; a null owner means that the
        // node lies directly in the project.
        if (Ambrel_node_class* owner = node->get_owner())
            Command_mgr::ambrel_delete_node(owner, node, project);
        else
            Command_mgr::project_delete_node(project, node);
        vstat("Deleted node %s", name);
    }
    project->invalidate_views();
}

void remove_class(VESKGUI::Project* project, const Graph_node_class* node_class)
{
    // Logged before the removal, while the name can still be read from the class.
    vstat("Deleted node class %s", node_class->get_name());
    project->remove_node_class(node_class);
}

bool nothing_to_do(const VESKGUI::Project* project)
{
    if (project && project->get_graph_lib())
        return false;
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_VGRAPH, LOG::ILogger::MISC, "%s", "No project loaded!");
    return true;
}

} // namespace

std::string Project_removals::label_of(const Graph_node* node)
{
    // The annotation counts only if it passes the display name check and its first element has
    // text; otherwise the node's own name is used. A value of "Shown" gives "Shown", an empty text
    // gives the name.
    const COMPILER::Graph_annotation* annotation = node->find_annotation("display_name");
    if (annotation && COMPILER::is_display_name_annotation(*annotation) && !annotation->value.elements.empty() &&
        !annotation->value.elements[0].text.empty())
        return annotation->value.elements[0].text;
    return node->get_name();
}

std::string Project_removals::inner_label_of(const Graph_node* node, const Graph_node_class* graph)
{
    // Node "m" in class "Pack" gives "m (Ambrel 'Pack')".
    return node->get_name() + " (Ambrel '" + graph->get_name() + "')";
}

Graph_node* Project_removals::find_owner_node(const Graph_node* node, const std::vector<Graph_node*>& nodes)
{
    const Ambrel_node_class* owner = node->get_owner();
    if (!owner)
        return nullptr;
    // Classes are compared by pointer, so any instance of the owner class will do: the inner node
    // is shared by all of them and has no single parent node.
    for (Graph_node* candidate : nodes)
        if (candidate->get_class() == owner)
            return candidate;
    return nullptr;
}

bool Project_removals::remove_nodes(VESKGUI::Project* project, const std::vector<std::string>& entries,
                                    Project_removal_host& host)
{
    if (nothing_to_do(project))
        return false;
    const std::vector<Graph_node*> nodes = unique_nodes(project);
    Collected collected;
    bool builtin = false;
    for (const std::string& entry : entries) {
        if (entry == builtin_entry)
            builtin = true;
        if (is_file_entry(entry))
            continue;
        // One entry yields the nodes of the wanted class itself and, for nodes of other packaged
        // classes, the matching nodes at any depth inside them. The walk over the library can meet
        // the same inner node again, and add then keeps its first label.
        const Graph_node_class* wanted = project->find_node_class(entry);
        for (Graph_node* node : nodes) {
            if (wanted && node->get_class() == wanted) {
                collected.add(node, label_of(node));
            } else if (wanted && as_packaged(node->get_class())) {
                Ambrel_node_class* graph = as_packaged(node->get_class());
                for (Graph_node* inner :
                     inner_nodes_where(graph, [wanted](const Graph_node_class* c) { return c == wanted; }))
                    collected.add(inner, inner_label_of(inner, graph));
            } else if (builtin && is_builtin(node->get_class())) {
                collected.add(node, label_of(node), false);
            }
        }
    }

    std::vector<Graph_node*> doomed;
    std::vector<const Graph_node_class*> classes;
    auto consider = [&classes](const Graph_node_class* node_class) {
        if (node_class && std::find(classes.begin(), classes.end(), node_class) == classes.end())
            classes.push_back(node_class);
    };
    // Runs from last to first; the decrement inside the test keeps the unsigned index from
    // wrapping, also for an empty list. With A, B and C collected and C inside B's class, C is
    // skipped because its owner is listed, and doomed becomes B, A.
    for (std::size_t i = collected.nodes.size(); i-- > 0;) {
        Graph_node* node = collected.nodes[i];
        if (find_owner_node(node, collected.nodes) || spared(node, host))
            continue;
        // Built-in nodes are added without the once check, so the same node may come up again
        // here.
        if (std::find(doomed.begin(), doomed.end(), node) != doomed.end())
            continue;
        doomed.push_back(node);
        // The node's class is queued before the classes inside it, unless they are queued already.
        // Removing the outer class first takes away its inner nodes, which may have been the last
        // users of the inner classes.
        consider(node->get_class());
        if (Ambrel_node_class* graph = as_packaged(node->get_class()))
            for (Graph_node* inner : inner_nodes_where(graph, [](const Graph_node_class*) { return true; }))
                consider(inner->get_class());
    }
    // When no node matched, the named classes themselves become candidates. No question is asked
    // in that case and remove stays true, so an unused class goes at once.
    if (collected.nodes.empty())
        for (const std::string& entry : entries)
            if (!is_file_entry(entry))
                consider(project->find_node_class(entry));

    if (!collected.nodes.empty() &&
        !host.ask_list(TITLE, "The following node(s) will be removed from project workspace:", QUESTION,
                       collected.labels, false))
        return false;

    // Opened only after the yes, so a refused removal leaves no undo step behind.
    VUNDO::Undo_token token("delete");
    delete_nodes(project, doomed, host);

    bool remove = true;
    if (!collected.labels.empty()) {
        std::string policy;
        // If the setting cannot be read or is automatic, unused classes go without a question.
        // With the prompt value the user decides, and any other value keeps them. The nodes are
        // already deleted by now, so a no here saves only the classes.
        if (VSETTINGS::Settings::instance()->get(Mod_vgraph::m_on_project_node_deletion_setting, policy) &&
            policy != Graph_delete::automatic_value) {
            const char* message =
                entries.size() == 1
                    ? "The selected shader is no longer used and will be removed.\n\nIf it is a Ambrel all of its "
                      "inner shader classes that are no longer\nused will also be removed from the project."
                    : "The selected shaders are no longer used and will be removed.\n\nIf one of them is a Ambrel all "
                      "of its inner shader classes that are no\nlonger used will also be removed from the project.";
            remove = policy == Graph_delete::prompt_value &&
                     host.ask_list(TITLE, message, std::string("\n") + QUESTION, std::vector<std::string>(), true);
        }
    }
    if (remove) {
        for (const Graph_node_class* node_class : classes) {
            // An earlier step may have removed this class already, so the pointer is checked
            // against the project before it is used.
            if (!project->contains_node_class(node_class))
                continue;
            // Starts as true so that a class would be kept if the call left the flag unset.
            bool has = true;
            Command_mgr::has_node_class_instances(project, node_class, has);
            if (!has)
                remove_class(project, node_class);
        }
        bool builtin_left = false;
        for (const Graph_node* node : all_nodes(project))
            builtin_left = builtin_left || is_builtin(node->get_class());
        // Built-in classes leave the library when they were asked for, or when no node reachable
        // from the top level uses one any more.
        if (builtin || !builtin_left)
            project->get_graph_lib()->remove_intrinsics();
    }
    return true;
}

bool Project_removals::remove_files(VESKGUI::Project* project, const std::vector<std::string>& entries,
                                    Project_removal_host& host)
{
    if (nothing_to_do(project))
        return false;
    std::vector<std::string> files;
    for (const std::string& entry : entries)
        if (is_file_entry(entry))
            files.push_back(entry.size() > 3 ? entry.substr(3) : std::string());

    const std::vector<Graph_node*> nodes = top_level_nodes(project);
    Collected collected;
    for (const std::string& file : files)
        for (Graph_node* node : nodes) {
            if (source_path_of(node->get_class()) == file) {
                collected.add(node, label_of(node));
            } else if (Ambrel_node_class* graph = as_packaged(node->get_class())) {
                for (Graph_node* inner : inner_nodes_where(
                         graph, [&file](const Graph_node_class* c) { return as_source(c) && source_path_of(c) == file; }))
                    collected.add(inner, inner_label_of(inner, graph));
            }
        }
    std::vector<Graph_node*> kept;
    for (std::size_t i = collected.nodes.size(); i-- > 0;)
        if (!spared(collected.nodes[i], host))
            kept.push_back(collected.nodes[i]);

    if (!collected.nodes.empty() &&
        !host.ask_list(TITLE,
                       "Removing selected file(s) from project will not only delete all shaders defined\nin each file "
                       "from the project but also the nodes which instantiate them.\n\nThe following node(s) will be "
                       "deleted:",
                       QUESTION, collected.labels, false))
        return false;

    VUNDO::Undo_token token("delete");
    // kept was filled from last to first, so reading it backwards deletes the nodes in the order
    // they were found.
    delete_nodes(project, std::vector<Graph_node*>(kept.rbegin(), kept.rend()), host);
    // The classes are gathered first and removed in a second loop, since removing one while
    // walking the library's own list would disturb the walk.
    std::vector<const Graph_node_class*> classes;
    for (const std::string& file : files)
        for (const std::unique_ptr<Graph_node_class>& node_class : project->get_graph_lib()->classes())
            if (as_source(node_class.get()) && source_path_of(node_class.get()) == file &&
                std::find(classes.begin(), classes.end(), node_class.get()) == classes.end())
                classes.push_back(node_class.get());
    // Nodes inside a packaged class that no top-level node uses were not collected: their
    // class stays rather than leave them with one that is gone.
    for (const Graph_node_class* node_class : classes) {
        bool has = true;
        Command_mgr::has_node_class_instances(project, node_class, has);
        if (has)
            vstat("not deleting node class %s as nodes still use it", node_class->get_name());
        else
            remove_class(project, node_class);
    }
    return true;
}

bool Project_removals::remove_builtin_nodes(VESKGUI::Project* project, Project_removal_host& host)
{
    // Tests for a project directly instead of through nothing_to_do, so this command returns
    // without the log message. Unlike the other two, it asks even if no node was found.
    if (!project || !project->get_graph_lib())
        return false;
    Collected collected;
    for (Graph_node* node : all_nodes(project))
        if (is_builtin(node->get_class()))
            collected.add(node, label_of(node));
    if (!host.ask_list(TITLE,
                       "Removing built-in shader(s) will also delete the nodes that instantiate them.\nThe following "
                       "nodes will be deleted:",
                       QUESTION, collected.labels, false))
        return false;
    VUNDO::Undo_token token("delete");
    delete_nodes(project, std::vector<Graph_node*>(collected.nodes.rbegin(), collected.nodes.rend()), host);
    // Comes after the node deletion, so that no collected node is left pointing at a removed
    // class.
    project->get_graph_lib()->remove_intrinsics();
    return true;
}

} // namespace VGRAPH
} // namespace QV
