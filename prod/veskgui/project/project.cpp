/*
 * Implements Project as a layer over a graph library that it points to but does not own, unless
 * that library is its own placeholder. Lookups, additions and removals are passed on to that
 * library, and without one they return null or false. The naming rules search the library for
 * clashes. The merge builds on all of this: sort_needed_classes tells which imported classes are
 * new, the same or different, move_class hands them over, and the naming rules rename what
 * clashes. Walks through nested graphs use an explicit stack and a set of what was seen, so graphs
 * that contain themselves come to an end.
 */
#include "prod/veskgui/project/project.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <set>
#include <utility>

namespace QV {
namespace VESKGUI {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_data;
using COMPILER::Graph_library;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Source_node_class;

namespace {

// Accepts null, and passes over nodes that have no editor data, since there is nothing to notify.
void invalidate_previews(Graph_node* node)
{
    if (node && node->get_data())
        node->get_data()->event(Graph_data::PREVIEWS_INVALID, node, std::string(), std::string());
}

std::string numbered(const std::string& base, int number)
{
    return base + "_" + std::to_string(number);
}

// The format must hold exactly two %s, the old name first. Without a logger the message is
// dropped; the rename itself is done by the caller either way.
void report_rename(const char* format, const std::string& old_name, const std::string& new_name)
{
    if (LOG::mod_log)
        LOG::mod_log->stat(SYSTEM::M_VESK, LOG::ILogger::IO, format, old_name.c_str(),
                           new_name.c_str());
}

} // namespace

// Example: graph A holds a node of class B. A is opened and pushed again for examination with B on
// top; B is opened and examined, and only then A comes up. If neither has a namesake, to_add is B,
// A, so inner classes come before the graphs that use them.
void sort_needed_classes(const Graph_node_class* node_class,
                         const std::map<std::string, Graph_node_class*>& by_name,
                         std::vector<const Graph_node_class*>& to_add,
                         std::vector<const Graph_node_class*>& to_rename,
                         COMPILER::Graph_class_map& equivalent,
                         COMPILER::Graph_class_map& visited)
{
    // A class is examined after the classes of its inner nodes: it is pushed once to open it
    // (its inner classes go on top) and examined when it comes up again.
    std::vector<std::pair<const Graph_node_class*, bool>> pending;
    // Needed besides visited, which is filled only on examination: a graph that holds itself is
    // met again while it is still waiting, and this set stops it from being opened twice.
    std::set<const Graph_node_class*> opened;
    if (node_class)
        pending.push_back(std::make_pair(node_class, false));
    while (!pending.empty()) {
        const Graph_node_class* current = pending.back().first;
        const bool examine = pending.back().second;
        pending.pop_back();
        // Tests for the key, not the value, so a class mapped to null counts as visited too.
        if (visited.count(current))
            continue;
        if (!examine) {
            if (!opened.insert(current).second)
                continue;
            pending.push_back(std::make_pair(current, true));
            if (current->get_kind() == Graph_node_class::Kind::Ambrel) {
                const Ambrel_node_class* graph = static_cast<const Ambrel_node_class*>(current);
                // Pushed from the last node to the first, so that the first node's class lies on
                // top and is examined first.
                for (std::size_t i = graph->nodes().size(); i-- > 0;)
                    if (const Graph_node_class* inner = graph->nodes()[i]->get_class())
                        pending.push_back(std::make_pair(inner, false));
            }
            continue;
        }
        std::map<std::string, Graph_node_class*>::const_iterator namesake =
            by_name.find(current->get_name());
        // A name mapped to null in by_name counts as having no namesake.
        if (namesake == by_name.end() || !namesake->second) {
            to_add.push_back(current);
            visited[current] = nullptr;
            continue;
        }
        if (!current->equivalent(namesake->second, &equivalent))
            to_rename.push_back(current);
        // Set for classes in to_rename as well. A mapping here therefore does not mean that the
        // two classes are the same; merge checks to_rename before it relies on one.
        visited[current] = namesake->second;
    }
}

// Starts with an empty library, so that m_library is not null even before set_graph_lib is called.
Project::Project() { make_placeholder_graph_lib(); }

Project::~Project() {}

// Null is accepted and leaves the project without a library, which is why the other methods test
// m_library. Setting the same library again leaves the generation as it is. A placeholder is
// judged by its top-level nodes alone, so one that holds only classes is deleted too, and pointers
// to those classes end with it.
void Project::set_graph_lib(Graph_library* library)
{
    if (library != m_library)
        ++m_library_generation;
    m_library = library;
    if (m_placeholder && m_placeholder.get() != library && m_placeholder->nodes().empty())
        m_placeholder.reset();
}

// Deletes the previous placeholder with all it holds. The generation rises without a comparison,
// because the library is a new one each time.
void Project::make_placeholder_graph_lib()
{
    m_placeholder.reset(new Graph_library());
    m_library = m_placeholder.get();
    ++m_library_generation;
}

// Removes one entry only: a view added twice must be removed twice. An unknown view is ignored.
void Project::remove_project_view(Project_view* view)
{
    std::vector<Project_view*>::iterator found = std::find(m_views.begin(), m_views.end(), view);
    if (found != m_views.end())
        m_views.erase(found);
}

void Project::invalidate_views()
{
    for (std::size_t i = 0; i < m_views.size(); ++i)
        m_views[i]->invalidate();
}

void Project::invalidate_node_previews()
{
    if (!m_library)
        return;
    for (const std::unique_ptr<Graph_node>& node : m_library->nodes())
        invalidate_previews(node.get());
    // Goes through the classes rather than the classes of the nodes, so a packaged graph is
    // handled once however many nodes use it, and also when none does.
    for (const std::unique_ptr<Graph_node_class>& node_class : m_library->classes())
        if (Ambrel_node_class* graph = as_packaged(node_class.get()))
            for (const std::unique_ptr<Graph_node>& node : graph->nodes())
                invalidate_previews(node.get());
}

Graph_node* Project::find_node(const std::string& name) const
{
    return m_library ? m_library->lookup_node(name) : nullptr;
}

// The name stands at index level of the path, so it is looked up in the graph of path[level + 1].
// With path {"C", "B", "A"}, level 2 searches the top level, level 1 searches inside A, and level
// 0 goes from A to B and searches there; "C" is not used. Null comes back when a node on the way
// is not found or its class is not a packaged graph. The level must not be below -1.
Graph_node* Project::find_node(const std::string& name, const std::vector<std::string>& path,
                               int level) const
{
    if (!m_library)
        return nullptr;
    const int last = int(path.size()) - 1;
    if (level >= last)
        return find_node(name);
    Graph_node* current = find_node(path[std::size_t(last)]);
    for (int k = 1; current; ++k) {
        Ambrel_node_class* graph = as_packaged(current->get_class());
        if (!graph)
            return nullptr;
        // After k - 1 steps inwards, current is the node at index last - k + 1, so its graph holds
        // the nodes of index last - k.
        if (level >= last - k)
            return graph->find_node(name);
        current = graph->find_node(path[std::size_t(last - k)]);
    }
    return nullptr;
}

bool Project::contains_node(const Graph_node* node) const
{
    return m_library && node && m_library->lookup_node(node->get_name());
}

// The project takes ownership in any case: without a library the node is destroyed when the call
// ends.
Graph_node* Project::add_node(std::unique_ptr<Graph_node> node)
{
    return m_library ? m_library->add_node(std::move(node)) : nullptr;
}

std::unique_ptr<Graph_node> Project::remove_node(Graph_node* node)
{
    if (!m_library || !node)
        return nullptr;
    return m_library->remove_node(node);
}

Graph_node_class* Project::find_node_class(const std::string& name) const
{
    return m_library ? m_library->lookup_class(name) : nullptr;
}

bool Project::contains_node_class(const Graph_node_class* node_class) const
{
    return m_library && m_library->contains(node_class);
}

Graph_node_class* Project::add_node_class(std::unique_ptr<Graph_node_class> node_class)
{
    if (!m_library || !node_class)
        return nullptr;
    if (node_class->get_kind() == Graph_node_class::Kind::Source_code) {
        // The messages are shown before the class is handed over, while node_class still owns it
        // and this reference is sure to be valid.
        const Source_node_class& source = static_cast<const Source_node_class&>(*node_class);
        // Shown, and added all the same: the user sees the class and can mend its file.
        if (source.get_source() && source.get_source()->has_errors() && m_show_compile_errors)
            m_show_compile_errors(source);
    }
    return m_library->add_class(std::move(node_class));
}

std::unique_ptr<Graph_node_class> Project::remove_node_class(const Graph_node_class* node_class)
{
    if (!m_library || !node_class)
        return nullptr;
    return m_library->remove_class(node_class);
}

// The set is both the result and the record of what was visited. A node already in it on entry is
// not entered again, so its inner nodes are not gathered; pass an empty set to get them all.
void Project::get_nodes_recursively(std::set<Graph_node*>& nodes) const
{
    if (!m_library)
        return;
    std::vector<Graph_node*> pending;
    for (const std::unique_ptr<Graph_node>& node : m_library->nodes())
        pending.push_back(node.get());
    // The set also ends graphs that hold themselves.
    while (!pending.empty()) {
        Graph_node* node = pending.back();
        pending.pop_back();
        if (!nodes.insert(node).second)
            continue;
        if (Ambrel_node_class* graph = as_packaged(node->get_class()))
            for (const std::unique_ptr<Graph_node>& inner : graph->nodes())
                if (!nodes.count(inner.get()))
                    pending.push_back(inner.get());
    }
}

// Being const covers the project only: the packaged graphs reached from nodes get their own node
// lists reordered. Without a selection test nothing changes.
void Project::sort_by_selection(std::vector<Graph_node*>& nodes) const
{
    if (!m_is_selected)
        return;
    // A stable partition keeps each group's order: a, B, c, D with B and D selected becomes a, c,
    // B, D.
    const auto unselected_first = [this](std::vector<Graph_node*>& list) {
        std::stable_partition(list.begin(), list.end(),
                              [this](const Graph_node* node) { return !m_is_selected(node); });
    };
    // Each packaged graph once, however often and however deep it is used: a graph read
    // from a file may even hold itself.
    std::vector<Ambrel_node_class*> pending;
    std::set<Ambrel_node_class*> seen;
    const auto visit = [&pending, &seen](Graph_node* node) {
        Ambrel_node_class* graph = node ? as_packaged(node->get_class()) : nullptr;
        if (graph && seen.insert(graph).second)
            pending.push_back(graph);
    };
    for (Graph_node* node : nodes)
        visit(node);
    while (!pending.empty()) {
        Ambrel_node_class* graph = pending.back();
        pending.pop_back();
        // A copy of the list is sorted and handed back through reorder_nodes, so the graph's own
        // list is not changed while it is being read.
        std::vector<Graph_node*> inner;
        for (const auto& node : graph->nodes())
            inner.push_back(node.get());
        for (Graph_node* node : inner)
            visit(node);
        unselected_first(inner);
        graph->reorder_nodes(inner);
    }
    unselected_first(nodes);
}

void Project::sort_graphnodes()
{
    if (!m_library)
        return;
    std::vector<Graph_node*> nodes;
    for (const auto& node : m_library->nodes())
        nodes.push_back(node.get());
    sort_by_selection(nodes);
    m_library->reorder_nodes(nodes);
}

bool Project::is_node_class_name_unique(const std::string& name) const
{
    if (!m_library)
        return true;
    for (Graph_node_class* node_class : m_library->all_classes())
        if (node_class->get_name() == name)
            return false;
    return true;
}

std::string Project::make_unique_node_class_name(const std::string& base) const
{
    if (is_node_class_name_unique(base))
        return base;
    // Numbers start at 2, as the plain base counts as the first. With "Mix" and "Mix_2" taken the
    // result is "Mix_3". The loop ends because a library holds a finite number of classes.
    for (int number = 2;; ++number)
        if (is_node_class_name_unique(numbered(base, number)))
            return numbered(base, number);
}

// A node already in the library finds itself under its present name, so that name is reported as
// taken. Merge therefore takes a node out of its library before asking.
bool Project::is_node_name_unique(const std::string& name, const Graph_node* node) const
{
    // A node may not bear the name of one of its own inputs or outputs; this holds even without a
    // library.
    if (node && (node->inputs().find(name) || node->outputs().find(name)))
        return false;
    if (!m_library)
        return true;
    if (m_library->lookup_node(name))
        return false;
    // Names are unique across levels: a name used inside some packaged graph is not free at the
    // top level either, nor in another graph.
    for (const std::unique_ptr<Graph_node_class>& node_class : m_library->classes())
        if (Ambrel_node_class* graph = as_packaged(node_class.get()))
            if (graph->find_node(name))
                return false;
    // Within a graph, names of material components carry a further rule: if another node is
    // attached to the output of that name, the name is taken.
    const Ambrel_node_class* owner = node ? node->get_owner() : nullptr;
    if (owner && owner->is_graph() && Ambrel_node_class::is_material_component(name)) {
        // A component is realised by the node that feeds the graph's output of its name.
        if (const COMPILER::Graph_parameter* component = owner->outputs().find(name))
            for (const COMPILER::Graph_attachment& attachment : component->attachments())
                if (attachment.node && attachment.node != node)
                    return false;
        // These two names are also tied to the class: a node whose class is not a BSDF is refused
        // them even when nothing is attached to the output.
        if (name == "surface_bsdf" || name == "volume_bsdf")
            return COMPILER::is_bsdf_class(node->get_class());
    }
    return true;
}

// A number already in base is not replaced: "Mix_1" gives "Mix_1_1", or "Mix_1_2" if that is
// taken.
std::string Project::make_unique_node_name(const std::string& base, const Graph_node* node) const
{
    for (int number = 1;; ++number)
        if (is_node_name_unique(numbered(base, number), node))
            return numbered(base, number);
}

void Project::add_file_to_shader_files(const std::string& file, const std::string& class_name)
{
    // Creates the file's entry on first use; adding the same class again changes nothing.
    m_shader_files[file].insert(class_name);
}

void Project::add_file_to_broken_shader_files(const std::string& file, const std::string& class_name)
{
    m_broken_files[file].insert(class_name);
}

// Searches every file's set. A file whose last class goes keeps its entry with an empty set, until
// remove_file_from_shader_files erases it.
void Project::remove_class_from_shader_files(const std::string& class_name)
{
    for (auto& entry : m_shader_files)
        entry.second.erase(class_name);
}

void Project::remove_class_from_broken_shader_files(const std::string& class_name)
{
    for (auto& entry : m_broken_files)
        entry.second.erase(class_name);
}

// A class that imported does not own yields false and changes nothing. When the move succeeds it
// is the same object that changes owner, so nodes pointing to the class need no update.
bool Project::move_class(Graph_library& imported, Graph_node_class* node_class)
{
    std::unique_ptr<Graph_node_class> owned = imported.remove_class(node_class);
    if (!owned)
        return false;
    Graph_node_class* raw = owned.get();
    if (m_library->add_class(std::move(owned)))
        return true;
    // Refused (a read-only library): give it back rather than destroy a class nodes use.
    imported.add_class(std::unique_ptr<Graph_node_class>(raw));
    return false;
}

// The order matters. Source classes come first, then the graphs that use them, so that local_for
// is complete before any node is switched to a project class. Nodes follow, and the leftover
// classes are removed last, when their users have been switched. The returned nodes are in the
// reverse of their order in imported.
std::vector<Graph_node*> Project::merge(Graph_library* imported)
{
    std::vector<Graph_node*> moved;
    if (!imported || !m_library)
        return moved;
    COMPILER::Graph_class_map local_for;   // imported class -> the project's class
    std::vector<const Graph_node_class*> drop;

    // Source-code classes, last to first.
    std::vector<Graph_node_class*> sources, graphs;
    // Pointers are gathered first, because each move takes a class out of the list walked here.
    for (const std::unique_ptr<Graph_node_class>& node_class : imported->classes())
        (node_class->get_kind() == Graph_node_class::Kind::Source_code ? sources : graphs)
            .push_back(node_class.get());
    for (std::size_t i = sources.size(); i-- > 0;) {
        Source_node_class* source = static_cast<Source_node_class*>(sources[i]);
        // A source class with neither a file nor a node using it is not worth moving; it is only
        // marked for removal.
        if (source->get_source_file().empty() && source->instances().empty()) {
            drop.push_back(source);
            continue;
        }
        // Three cases: the name is free and the class moves as it is; a source class of that name
        // exists and replaces the imported one, by name alone without comparing contents; or the
        // name belongs to another kind of class, and the imported one is renamed and moved.
        Graph_node_class* local = find_node_class(source->get_name());
        if (!local) {
            move_class(*imported, source);
        } else if (local->get_kind() == Graph_node_class::Kind::Source_code) {
            local_for[source] = local;
        } else {
            if (!is_node_class_name_unique(source->get_name())) {
                // Copied, because the message below needs the old name after set_name has replaced
                // it.
                const std::string old_name = source->get_name();
                source->set_name(make_unique_node_class_name(old_name));
                report_rename("local node class '%s' already exists but is a ambrel class, "
                              "renaming imported kvdnode class to '%s'",
                              old_name, source->get_name());
            }
            move_class(*imported, source);
        }
    }

    // Packaged graphs, last to first, each with the classes it needs.
    for (std::size_t i = graphs.size(); i-- > 0;) {
        Graph_node_class* graph = graphs[i];
        if (!imported->contains(graph))
            continue;   // moved already, as a class another graph needed
        // Built anew for each graph, since earlier rounds have added and renamed classes in the
        // project.
        std::map<std::string, Graph_node_class*> by_name;
        for (const std::unique_ptr<Graph_node_class>& local : m_library->classes())
            if (local->get_kind() == Graph_node_class::Kind::Source_code)
                by_name[local->get_name()] = local.get();
        // Runs after the source classes so that a packaged graph wins when both kinds share a
        // name.
        for (const std::unique_ptr<Graph_node_class>& local : m_library->classes())
            if (local->get_kind() == Graph_node_class::Kind::Ambrel)
                by_name[local->get_name()] = local.get();
        std::vector<const Graph_node_class*> to_add, to_rename;
        COMPILER::Graph_class_map equivalent, visited;
        sort_needed_classes(graph, by_name, to_add, to_rename, equivalent, visited);
        // The list may also name classes that imported does not hold, so ownership is checked
        // before each move.
        for (const Graph_node_class* needed : to_add)
            if (imported->contains(needed))
                move_class(*imported, const_cast<Graph_node_class*>(needed));
        for (const Graph_node_class* needed : to_rename) {
            Graph_node_class* node_class = const_cast<Graph_node_class*>(needed);
            if (!imported->contains(node_class))
                continue;
            if (!is_node_class_name_unique(node_class->get_name())) {
                const std::string old_name = node_class->get_name();
                node_class->set_name(make_unique_node_class_name(old_name));
                report_rename("imported ambrel class '%s' renamed to '%s' because it is "
                              "different from local node class",
                              old_name, node_class->get_name());
            }
            move_class(*imported, node_class);
        }
        // Runs after the moves: what imported still contains is what stays behind. An entry made
        // earlier is kept.
        for (const auto& pair : equivalent)
            if (!local_for.count(pair.first) && imported->contains(pair.first))
                local_for[pair.first] = pair.second;
        // A class that stays behind because the project has the same class: its users take
        // the project's.
        for (const auto& pair : visited)
            if (pair.second && !local_for.count(pair.first) && imported->contains(pair.first) &&
                std::find(to_rename.begin(), to_rename.end(), pair.first) == to_rename.end())
                local_for[pair.first] = pair.second;
        // Only the graph of this round is marked. Equivalent graphs nested in it have their own
        // round, since the loop passes over every packaged graph still in imported.
        if (equivalent.count(graph))
            drop.push_back(graph);
    }

    // Nodes inside the graphs that moved may still name classes that stay behind.
    std::set<Graph_node*> inner;
    // The project's older graphs are walked as well, without effect: local_for has only imported
    // classes as keys, and their nodes do not use those.
    for (const std::unique_ptr<Graph_node_class>& node_class : m_library->classes())
        if (Ambrel_node_class* graph = as_packaged(node_class.get()))
            for (const std::unique_ptr<Graph_node>& node : graph->nodes())
                inner.insert(node.get());
    for (Graph_node* node : inner) {
        COMPILER::Graph_class_map::const_iterator local = local_for.find(node->get_class());
        if (local != local_for.end())
            node->set_class(local->second);
    }

    // Top-level nodes, last to first.
    Graph_library moving;
    std::vector<Graph_node*> nodes;
    for (const std::unique_ptr<Graph_node>& node : imported->nodes())
        nodes.push_back(node.get());
    for (std::size_t i = nodes.size(); i-- > 0;) {
        std::unique_ptr<Graph_node> node = imported->remove_node(nodes[i]);
        if (!node)
            continue;
        // Switched before the node leaves for good; otherwise it would go on using a class owned
        // by imported, which the caller may delete.
        COMPILER::Graph_class_map::const_iterator local = local_for.find(node->get_class());
        if (local != local_for.end())
            node->set_class(local->second);
        if (!is_node_name_unique(node->get_name(), node.get()) ||
            moving.lookup_node(node->get_name()))
            node->set_name(make_unique_node_name(node->get_name(), node.get()));
        moved.push_back(moving.add_node(std::move(node)));
    }
    m_library->merge(moving);

    // Left until now because the nodes above have only just let go of these classes. One that
    // still has instances stays in imported.
    for (const Graph_node_class* node_class : drop)
        if (node_class->instances().empty())
            imported->remove_class(node_class);
    return moved;
}

} // namespace VESKGUI
} // namespace QV
