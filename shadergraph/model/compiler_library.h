// A graph library: node classes, packaged graphs, top-level nodes and read-only imported
// libraries, with the Korvid source files its classes come from.
#pragma once

#include "shadergraph/model/compiler_graph_class.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace COMPILER {

// One problem of loading a library: a compiler message record.
struct Korvid_error {
    int code = 0;
    std::string file;
    int line = 0;
    std::string argument;
    std::string text;      // the message as logged
};

// The compiler service that turns a Korvid source file into node classes and the user types
// their parameters use. Without one installed, source files cannot be loaded and the reader
// reports them as unreadable.
class Korvid_source_compiler {
public:
    virtual ~Korvid_source_compiler() = default;
    // Appends the classes of the file; false with errors appended when it cannot be compiled.
    virtual bool compile(const std::string& path, std::vector<std::unique_ptr<Graph_node_class>>& classes,
                         std::vector<Graph_type_ptr>& types, std::vector<Korvid_error>& errors) = 0;
    // The intrinsic classes, made with an empty source path.
    virtual void intrinsic_classes(std::vector<std::unique_ptr<Graph_node_class>>& classes) { (void)classes; }
};

class Graph_library {
public:
    Graph_library();
    ~Graph_library();
    Graph_library(const Graph_library&) = delete;
    Graph_library& operator=(const Graph_library&) = delete;

    // A duplicate class name or a read-only library refuses the class (null answer).
    Graph_node_class* add_class(std::unique_ptr<Graph_node_class> node_class);
    Graph_node* add_node(std::unique_ptr<Graph_node> node);
    // Own classes first, then the imports in order.
    Graph_node_class* lookup_class(const std::string& name) const;
    Graph_node* lookup_node(const std::string& name) const;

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
    // Compiles a Korvid source file into classes of this library.
    bool read_korvid(const std::string& path, std::vector<Korvid_error>& errors);

    std::string render_data;       // the preview renderer's opaque block, kept as XML text

    static void set_source_compiler(Korvid_source_compiler* compiler);
    static Korvid_source_compiler* get_source_compiler();

private:
    std::vector<std::unique_ptr<Graph_node_class>> m_classes;
    std::vector<std::unique_ptr<Graph_node>> m_nodes;
    // Node names as added; nodes are not renamed while they are in a library.
    std::unordered_map<std::string, Graph_node*> m_node_index;
    std::vector<std::unique_ptr<Graph_library>> m_imports;
    Graph_type_table m_types;
    std::string m_file_path;
    bool m_read_only = false;
    bool m_intrinsics = false;
};

} // namespace COMPILER
} // namespace QV
