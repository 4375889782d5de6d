// A graph library: node classes, packaged graphs, top-level nodes and read-only imported
// libraries, with the Korvid source files its classes come from.
#pragma once

#include "shadergraph/model/compiler_graph_class.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace COMPILER {

class File_search;

// What a graph library needs of the compiler, handed over by whoever creates the library: the
// compiler that turns Korvid source files into classes and makes the built-in classes, and
// the search through which stored file names are found again. Either may be null: without a
// compiler every source file is unreadable and there are no built-in classes; without a
// search only names that can be read as they stand are found.
struct Graph_library_services {
    Korvid_source_compiler* compiler = nullptr;
    File_search* search = nullptr;
};

class Graph_library {
public:
    Graph_library();
    explicit Graph_library(const Graph_library_services& services);
    ~Graph_library();
    Graph_library(const Graph_library&) = delete;
    Graph_library& operator=(const Graph_library&) = delete;

    // A duplicate class name or a read-only library refuses the class (null answer). Sends
    // class_added.
    Graph_node_class* add_class(std::unique_ptr<Graph_node_class> node_class);
    // Sends class_removed and hands the class back; null when the library does not hold it
    // or is read only. The caller keeps the class alive while nodes of it exist.
    std::unique_ptr<Graph_node_class> remove_class(const Graph_node_class* node_class);
    // Refuses a name already listed. Sends node_added.
    Graph_node* add_node(std::unique_ptr<Graph_node> node);
    // Sends node_removed and hands the node back; null when it is not a top-level node here.
    std::unique_ptr<Graph_node> remove_node(Graph_node* node);
    // Puts the top-level nodes in the given order, which must list each of them once (else
    // false and nothing moves). No event: the order is the order of drawing.
    bool reorder_nodes(const std::vector<Graph_node*>& order);
    // Moves the classes, packaged graphs, nodes and imports of other into this library. A
    // class whose name this library already has stays behind, and nodes of it are bound to
    // this library's class of the name; an import that would close a cycle is dropped.
    // other is left empty. Nothing happens on a read-only library.
    void merge(Graph_library& other);
    // Whether a library of that file path is imported, directly or further down.
    bool has_import(const std::string& file_path) const;

    // The built-in classes of the library's compiler, once.
    void add_intrinsics();
    void remove_intrinsics();

    Graph_event_handler* get_event_handler() const { return m_handler; }
    void set_event_handler(Graph_event_handler* handler) { m_handler = handler; }
    Graph_data* get_data() const { return m_data.get(); }
    void set_data(std::unique_ptr<Graph_data> data) { m_data = std::move(data); }
    // Own classes first, then the imports in order.
    Graph_node_class* lookup_class(const std::string& name) const;
    Graph_node* lookup_node(const std::string& name) const;

    // Also the inner nodes of the own packaged graphs (one level), after the top-level nodes
    // and before the imports.
    Graph_node* find_node(const std::string& name, bool search_packaged_graphs) const;
    // Whether this very class is one of the library's own.
    bool contains(const Graph_node_class* node_class) const;

    // Every class the library offers: its own source-code classes, its own packaged graphs,
    // then those of its imports (depth first, each library once) that no earlier class of
    // the same kind and name shadows. Computed afresh on every call.
    std::vector<Graph_node_class*> all_classes() const;
    // The top-level nodes, then the imported ones not shadowed by name.
    std::vector<Graph_node*> all_nodes() const;
    // Every library of the import closure by file path.
    void get_imported_libs(std::map<std::string, const Graph_library*>& libraries) const;

    const std::vector<std::unique_ptr<Graph_node_class>>& classes() const { return m_classes; }
    const std::vector<std::unique_ptr<Graph_node>>& nodes() const { return m_nodes; }
    const std::vector<std::unique_ptr<Graph_library>>& imports() const { return m_imports; }
    void add_import(std::unique_ptr<Graph_library> library);

    bool is_read_only() const { return m_read_only; }
    void set_read_only(bool read_only) { m_read_only = read_only; }
    bool has_intrinsics() const { return m_intrinsics; }
    void set_intrinsics(bool present) { m_intrinsics = present; }
    const std::string& get_file_path() const { return m_file_path; }
    void set_file_path(const std::string& path) { m_file_path = path; }

    // Types of the library's classes: built-ins and the user types of its source files.
    Graph_type_table& types() { return m_types; }
    const Graph_type_table& types() const { return m_types; }
    // Compiles a Korvid source file into classes of this library (one per shader) after
    // adding its user types; false with the errors appended when it does not compile.
    bool read_korvid(const std::string& path, std::vector<Korvid_error>& errors);

    std::string render_data;       // the preview renderer's opaque block, kept as XML text

    const Graph_library_services& get_services() const { return m_services; }

private:
    friend class Graph_node;
    void node_renamed(Graph_node* node, const std::string& old_name);
    // Binds the node (and, for a packaged graph, its inner nodes) to the class of its class's
    // name as this library finds it; a name found nowhere keeps the old class.
    void retarget_node_classes(Graph_node* node);
    Graph_node_class* find_own_class(const std::string& name) const;

    Graph_library_services m_services;
    Graph_event_handler* m_handler = nullptr;
    std::unique_ptr<Graph_data> m_data;
    std::vector<std::unique_ptr<Graph_node_class>> m_classes;
    std::vector<std::unique_ptr<Graph_node>> m_nodes;
    // Node names as added; nodes are not renamed while they are in a library.
    std::unordered_map<std::string, Graph_node*> m_node_index;
    std::vector<std::unique_ptr<Graph_library>> m_imports;
    // Classes a merge left behind that nodes moved here still use; not listed as classes.
    std::vector<std::unique_ptr<Graph_node_class>> m_orphans;
    Graph_type_table m_types;
    std::string m_file_path;
    bool m_read_only = false;
    bool m_intrinsics = false;
};

} // namespace COMPILER
} // namespace QV
