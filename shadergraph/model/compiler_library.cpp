/*
 * Keeps a shader graph's node classes and nodes together with the libraries it imports, and
 * resolves names across them. Classes and nodes are owned here and handed out as raw pointers; a
 * name index beside the node list has to change with it, which adding, removing, renaming and
 * merging each see to. Lookups try the library's own entries before its imports, so an own entry
 * hides an imported one of the same name. Classes arrive singly, from the built-in generator, from
 * a compiled source or by merging another library, and these routes all go through add_class. An
 * attached handler hears of classes and nodes that come and go.
 */
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/graph_node_class_generator.h"
#include "shadergraph/model/model_log.h"

#include <set>

namespace QV {
namespace COMPILER {

Graph_library::Graph_library() = default;

// The compiler in services may be null; read_korvid then reports any file as unreadable.
Graph_library::Graph_library(const Graph_library_services& services) : m_services(services) {}

Graph_library::~Graph_library()
{
    // Nodes go before the classes they are instances of, inner nodes of packaged graphs
    // before any class, imports (which classes here may use) last.
    m_node_index.clear();
    destroy_newest_first(m_nodes);
    // A graph's inner nodes may be instances of any class in the list, so all graphs are emptied
    // before the first class is freed.
    for (const auto& node_class : m_classes)
        if (node_class->get_kind() == Graph_node_class::Kind::Ambrel)
            static_cast<Ambrel_node_class*>(node_class.get())->remove_all_nodes();
    m_classes.clear();
    // Classes that merge kept alive for nodes moved here; those nodes are gone by now.
    m_orphans.clear();
}

// Takes ownership in any case: a refused class is destroyed with the argument and the caller gets
// null. The returned pointer is borrowed from the library.
Graph_node_class* Graph_library::add_class(std::unique_ptr<Graph_node_class> node_class)
{
    if (!node_class)
        return nullptr;
    const char* name = node_class->get_name().c_str();
    bool graph = node_class->get_kind() == Graph_node_class::Kind::Ambrel;
    if (m_read_only) {
        QV_GRAPH_DEBUG("graph library is imported (read only) - class '%s' not added", name);
        return nullptr;
    }
    // Only own classes count as duplicates, so a class may share its name with an imported one and
    // then hides it in lookup_class.
    if (find_own_class(node_class->get_name())) {
        if (graph)
            QV_GRAPH_DEBUG("ambrel class '%s' is already in library - not added", name);
        else
            QV_GRAPH_DEBUG("class '%s' is already in library - not added", name);
        return nullptr;
    }
    if (graph)
        QV_GRAPH_DEBUG("adding ambrel class '%s' to library", name);
    else
        QV_GRAPH_DEBUG("adding class '%s' to library", name);
    // One intrinsic class is enough to set the flag, after which add_intrinsics returns without
    // generating anything.
    if (node_class->get_kind() == Graph_node_class::Kind::Source_code &&
        static_cast<const Source_node_class*>(node_class.get())->is_intrinsic())
        m_intrinsics = true;
    m_classes.push_back(std::move(node_class));
    if (m_handler)
        m_handler->class_added(this, m_classes.back().get());
    return m_classes.back().get();
}

// Finds the class by identity, not by name, and passes ownership to the caller. Null means nothing
// was removed.
std::unique_ptr<Graph_node_class> Graph_library::remove_class(const Graph_node_class* node_class)
{
    if (!node_class)
        return nullptr;
    if (m_read_only) {
        QV_GRAPH_DEBUG("graph library is imported (read only) - class '%s' not removed", node_class->get_name().c_str());
        return nullptr;
    }
    for (auto it = m_classes.begin(); it != m_classes.end(); ++it)
        if (it->get() == node_class) {
            // Moved out before the erase, which would otherwise destroy the class. The handler is
            // told when the class has left the list but is still alive.
            std::unique_ptr<Graph_node_class> removed = std::move(*it);
            m_classes.erase(it);
            if (m_handler)
                m_handler->class_removed(this, removed.get());
            return removed;
        }
    return nullptr;
}

// Names must be unique among the library's own nodes; a refused node is destroyed with the
// argument. Nodes of the same name in imports do not matter.
Graph_node* Graph_library::add_node(std::unique_ptr<Graph_node> node)
{
    if (node && m_read_only)
        QV_GRAPH_DEBUG("graph library is imported (read only) - node not added");
    if (!node || m_read_only || lookup_node(node->get_name()))
        return nullptr;
    node->m_listing = this;
    // Indexed before the move below, which leaves node empty.
    m_node_index[node->get_name()] = node.get();
    m_nodes.push_back(std::move(node));
    if (m_handler)
        m_handler->node_added(this, m_nodes.back().get());
    return m_nodes.back().get();
}

// The name index holds node pointers, not positions, so a new order needs no change there.
bool Graph_library::reorder_nodes(const std::vector<Graph_node*>& order)
{
    return reorder_owned_nodes(m_nodes, order);
}

std::unique_ptr<Graph_node> Graph_library::remove_node(Graph_node* node)
{
    if (!node || m_read_only)
        return nullptr;
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
        if (it->get() == node) {
            // The handler is called while the node is still listed and indexed, unlike in
            // remove_class, where the class has already left the list.
            if (m_handler)
                m_handler->node_removed(this, node);
            std::unique_ptr<Graph_node> removed = std::move(*it);
            m_nodes.erase(it);
            // After a rename two nodes can share a name and the entry may belong to the other one,
            // so it is erased only if it points to this node.
            auto indexed = m_node_index.find(removed->get_name());
            if (indexed != m_node_index.end() && indexed->second == node)
                m_node_index.erase(indexed);
            removed->m_listing = nullptr;
            return removed;
        }
    return nullptr;
}

// Must run after the node has taken its new name, since that is read from the node. With nodes "a"
// and "b", renaming "b" to "a" drops the entry "b" and leaves "a" pointing to the first node.
void Graph_library::node_renamed(Graph_node* node, const std::string& old_name)
{
    auto old_entry = m_node_index.find(old_name);
    if (old_entry != m_node_index.end() && old_entry->second == node)
        m_node_index.erase(old_entry);
    // A name another node already has keeps finding that one, as it did before.
    m_node_index.emplace(node->get_name(), node);
}

Graph_node_class* Graph_library::lookup_class(const std::string& name) const
{
    for (const auto& node_class : m_classes)
        if (node_class->get_name() == name)
            return node_class.get();
    // Each import is searched with everything below it before the next one, so the earlier import
    // wins when two offer the name.
    for (const auto& library : m_imports)
        if (Graph_node_class* found = library->lookup_class(name))
            return found;
    return nullptr;
}

Graph_node* Graph_library::lookup_node(const std::string& name) const
{
    auto it = m_node_index.find(name);
    return it == m_node_index.end() ? nullptr : it->second;
}

// If this library imports A and B, and A imports C, the order is this, A, C, B. Within one library
// its own nodes come first, then the inner nodes of its packaged graphs if asked for, then its
// imports.
Graph_node* Graph_library::find_node(const std::string& name, bool search_packaged_graphs) const
{
    std::vector<const Graph_library*> stack{this};
    std::set<const Graph_library*> seen;
    // Depth first in import order: the stack holds the imports reversed.
    while (!stack.empty()) {
        const Graph_library* library = stack.back();
        stack.pop_back();
        // A library reachable along several ways is searched once, and a cycle would end here.
        if (!seen.insert(library).second)
            continue;
        if (Graph_node* node = library->lookup_node(name))
            return node;
        if (search_packaged_graphs)
            for (const auto& node_class : library->m_classes)
                if (node_class->get_kind() == Graph_node_class::Kind::Ambrel)
                    if (Graph_node* inner = static_cast<const Ambrel_node_class*>(node_class.get())->find_node(name))
                        return inner;
        for (auto it = library->m_imports.rbegin(); it != library->m_imports.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

// Compares addresses only and never looks into node_class; imported classes do not count.
bool Graph_library::contains(const Graph_node_class* node_class) const
{
    for (const auto& own : m_classes)
        if (own.get() == node_class)
            return true;
    return false;
}

namespace {
// The import closure below a library, depth first in import order, each file path once.
std::vector<const Graph_library*> import_walk(const Graph_library& root)
{
    // The root itself is not part of the result.
    std::vector<const Graph_library*> order;
    std::set<std::string> paths;
    std::vector<const Graph_library*> stack;
    for (auto it = root.imports().rbegin(); it != root.imports().rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        const Graph_library* library = stack.back();
        stack.pop_back();
        // Libraries are told apart by file path, not by object: a second object with the same path
        // is skipped and its imports are not followed. Callers may therefore meet only the first
        // of two copies.
        if (!paths.insert(library->get_file_path()).second)
            continue;
        order.push_back(library);
        for (auto it = library->imports().rbegin(); it != library->imports().rend(); ++it)
            stack.push_back(it->get());
    }
    return order;
}
} // namespace

std::vector<Graph_node_class*> Graph_library::all_classes() const
{
    // Shadowing goes by kind: an own source-code class hides imported source-code classes of
    // its name, not packaged graphs.
    std::vector<Graph_node_class*> lists[4];   // own source, own graphs, imported source, imported graphs
    std::set<std::string> names[2];
    // The list index is 2 for imported plus 1 for a graph, so an imported packaged graph goes to
    // lists[3]. The first class of a name within its kind wins, which is why own classes are taken
    // before imported ones.
    auto take = [&](Graph_node_class* node_class, bool imported) {
        int graph = node_class->get_kind() == Graph_node_class::Kind::Ambrel ? 1 : 0;
        if (names[graph].insert(node_class->get_name()).second)
            lists[(imported ? 2 : 0) + graph].push_back(node_class);
    };
    for (const auto& own : m_classes)
        take(own.get(), false);
    for (const Graph_library* library : import_walk(*this))
        for (const auto& node_class : library->m_classes)
            take(node_class.get(), true);
    std::vector<Graph_node_class*> result;
    for (const auto& list : lists)
        result.insert(result.end(), list.begin(), list.end());
    return result;
}

// Own nodes first, then those of the imports in walk order; a node whose name was already met is
// left out.
std::vector<Graph_node*> Graph_library::all_nodes() const
{
    std::vector<Graph_node*> result;
    std::set<std::string> names;
    for (const auto& node : m_nodes)
        if (names.insert(node->get_name()).second)
            result.push_back(node.get());
    for (const Graph_library* library : import_walk(*this))
        for (const auto& node : library->m_nodes)
            if (names.insert(node->get_name()).second)
                result.push_back(node.get());
    return result;
}

void Graph_library::get_imported_libs(std::map<std::string, const Graph_library*>& libraries) const
{
    // emplace keeps an entry the caller's map already has for a path. The pointers stay owned by
    // the import tree.
    for (const Graph_library* library : import_walk(*this))
        libraries.emplace(library->get_file_path(), library);
}

// Import order matters: lookups and walks go through imports in the order they were added.
void Graph_library::add_import(std::unique_ptr<Graph_library> library)
{
    if (library)
        m_imports.push_back(std::move(library));
}

// Looks at imports at any depth but not at this library's own path, which merge compares
// separately.
bool Graph_library::has_import(const std::string& file_path) const
{
    // Libraries reachable along several paths are visited once; the walk keeps its own stack.
    std::set<const Graph_library*> seen;
    std::vector<const Graph_library*> stack{this};
    while (!stack.empty()) {
        const Graph_library* library = stack.back();
        stack.pop_back();
        if (!seen.insert(library).second)
            continue;
        for (const auto& import : library->m_imports) {
            if (import->get_file_path() == file_path)
                return true;
            stack.push_back(import.get());
        }
    }
    return false;
}

// Rebinds a node to the class this library finds under the same name, and does the same for inner
// nodes of packaged graphs. A class whose name is found nowhere is kept, so it has to outlive the
// node.
void Graph_library::retarget_node_classes(Graph_node* node)
{
    std::vector<Graph_node*> stack{node};
    // Keeps a graph used by many nodes from being walked again for each, and ends the walk if a
    // graph contains an instance of itself.
    std::set<const Graph_node_class*> done;
    while (!stack.empty()) {
        Graph_node* current = stack.back();
        stack.pop_back();
        if (!current->get_class())
            continue;
        if (Graph_node_class* found = lookup_class(current->get_class()->get_name()))
            current->set_class(found);
        // Read again because set_class may just have replaced it; the descent must go into the new
        // class.
        Graph_node_class* node_class = current->get_class();
        if (node_class->get_kind() == Graph_node_class::Kind::Ambrel && done.insert(node_class).second)
            for (const auto& inner : static_cast<Ambrel_node_class*>(node_class)->nodes())
                stack.push_back(inner.get());
    }
}

// Moves over what this library lacks and leaves other without classes, nodes or imports. On a name
// clash this library's class or node stays. Classes come first because nodes are rebound by
// looking up class names here.
void Graph_library::merge(Graph_library& other)
{
    if (m_read_only)
        QV_GRAPH_DEBUG("graph library is imported (read only) - cannot merge");
    if (m_read_only || &other == this)
        return;
    // A snapshot of the pointers, since other.m_classes shrinks while the passes run.
    std::vector<const Graph_node_class*> offered;
    for (const auto& node_class : other.m_classes)
        offered.push_back(node_class.get());
    std::vector<Ambrel_node_class*> moved_graphs;
    // Source classes first, then packaged graphs, so the graphs' inner nodes find the classes.
    for (int pass = 0; pass < 2; ++pass)
        for (const Graph_node_class* node_class : offered) {
            bool is_graph = node_class->get_kind() == Graph_node_class::Kind::Ambrel;
            // Pass 0 skips graphs and pass 1 skips source classes; a class whose name is already
            // owned here stays in other.
            if (is_graph != (pass == 1) || find_own_class(node_class->get_name()))
                continue;
            // Taken out of other without its read-only check: other is emptied anyway.
            for (auto it = other.m_classes.begin(); it != other.m_classes.end(); ++it)
                if (it->get() == node_class) {
                    std::unique_ptr<Graph_node_class> taken = std::move(*it);
                    other.m_classes.erase(it);
                    Graph_node_class* added = add_class(std::move(taken));
                    if (added && is_graph)
                        moved_graphs.push_back(static_cast<Ambrel_node_class*>(added));
                    break;
                }
        }
    // Done only after both passes, so that a graph using another moved graph finds it whatever
    // their order.
    for (Ambrel_node_class* graph : moved_graphs)
        for (const auto& inner : graph->nodes())
            retarget_node_classes(inner.get());
    std::vector<std::unique_ptr<Graph_node>> nodes = std::move(other.m_nodes);
    other.m_nodes.clear();
    other.m_node_index.clear();
    for (auto& node : nodes) {
        // The node leaves other's keeping here; add_node sets the new listing if it accepts the
        // node.
        node->m_listing = nullptr;
        retarget_node_classes(node.get());
        // A node whose name is taken stays behind; its wiring must not outlive it.
        if (lookup_node(node->get_name()))
            node->detach_all();
        else
            add_node(std::move(node));
    }
    for (auto& import : other.m_imports) {
        // An import that is this library, or that reaches it, would make the library import
        // itself.
        if (!import || import->has_import(m_file_path) || import->get_file_path() == m_file_path)
            continue;
        bool present = false;
        // Only direct imports are compared, by object or by path; one already reachable deeper
        // down is still added.
        for (const auto& own : m_imports)
            present = present || own.get() == import.get() || own->get_file_path() == import->get_file_path();
        if (!present)
            m_imports.push_back(std::move(import));
    }
    // What stays behind: classes whose names this library had, nodes it refused, and
    // imports it already has. Nodes first, then the graphs' inner nodes, then the classes.
    nodes.clear();
    // Emptied before the instances check below, so that inner nodes about to vanish do not keep a
    // class alive.
    for (const auto& node_class : other.m_classes)
        if (node_class->get_kind() == Graph_node_class::Kind::Ambrel)
            static_cast<Ambrel_node_class*>(node_class.get())->remove_all_nodes();
    // Classes left behind may still be used by nodes moved here when a name was found
    // nowhere; keep them alive in this library's keeping rather than free them under a node.
    for (auto& node_class : other.m_classes)
        if (!node_class->instances().empty())
            m_orphans.push_back(std::move(node_class));
    other.m_classes.clear();
    // Imports moved above left empty entries; the rest are dropped.
    other.m_imports.clear();
}

// Unlike lookup_class this ignores imports, so an imported name does not stop add_class or merge
// from taking a class.
Graph_node_class* Graph_library::find_own_class(const std::string& name) const
{
    for (const auto& node_class : m_classes)
        if (node_class->get_name() == name)
            return node_class.get();
    return nullptr;
}

void Graph_library::add_intrinsics()
{
    if (m_intrinsics)
        return;
    std::vector<std::unique_ptr<Graph_node_class>> builtins;
    Graph_node_class_generator::generate_builtin_classes(builtins, m_services.compiler);
    // A name the library has already keeps its class; the add says so.
    for (std::unique_ptr<Graph_node_class>& node_class : builtins)
        add_class(std::move(node_class));
    // Set even if every built-in name was already taken, so the generator does not run again until
    // remove_intrinsics clears the flag.
    m_intrinsics = true;
}

void Graph_library::remove_intrinsics()
{
    if (!m_intrinsics)
        return;
    // Collected first because remove_class erases from m_classes, which would upset a loop over
    // it. Intrinsics that still have instances are left in place.
    std::vector<const Graph_node_class*> intrinsic;
    for (const auto& node_class : m_classes)
        if (node_class->get_kind() == Graph_node_class::Kind::Source_code &&
            static_cast<const Source_node_class*>(node_class.get())->is_intrinsic() &&
            node_class->instances().empty())
            intrinsic.push_back(node_class.get());
    // The returned owner is discarded, which destroys the class once the handler has been told.
    for (const Graph_node_class* node_class : intrinsic)
        remove_class(node_class);
    // Cleared even if classes in use stayed; a later add_intrinsics generates the full set and
    // add_class turns down the names still here.
    m_intrinsics = false;
}

// Returns false and leaves types and classes untouched if the compile reported any error; errors
// then gains a single record for the file.
bool Graph_library::read_korvid(const std::string& path, std::vector<Korvid_error>& errors)
{
    Korvid_source_info info;
    if (m_services.compiler) {
        m_services.compiler->compile_file(path, info);
    } else {
        info.errors.push_back(Korvid_message::unreadable_file(path));
    }
    if (!info.errors.empty()) {
        // One record of everything the compile said.
        Korvid_error record;
        record.file = path;
        record.append_errors(info.errors);
        errors.push_back(std::move(record));
        return false;
    }
    // User types first: the parameters of the shaders resolve their structs in them.
    for (const Itype_ref& type : info.user_types)
        if (Graph_type_ptr made = from_itype(type.get(), &m_types))
            m_types.add(made);
    // The info is moved into the source, so its user types had to be read before, and the shaders
    // are read back through the source. All classes made from the file share this one object.
    auto source = std::make_shared<Compiled_korvid_source>(path, std::move(info), m_services.compiler);
    // A shader whose name the library already owns is turned down by add_class, and the read still
    // succeeds.
    for (const Korvid_shader_info& shader : source->get_info().shaders)
        add_class(std::make_unique<Source_node_class>(source, shader.name, &m_types));
    return true;
}

} // namespace COMPILER
} // namespace QV
