// What the graph compiler needs of the compiler module: the compiled units of source-code node
// classes (units of the built-in classes that instances are compiled of, Korvid files compiled
// once each) and the standard library. The compiler module owns one and hands it to every
// graph compile.
#pragma once

#include "compiler/graph_compiler/graph_compiler.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace COMPILER {

class Graph_compiler_units : public GRAPH_COMPILER::Graph_compiler_host {
public:
    Graph_compiler_units() = default;
    ~Graph_compiler_units() override;
    Graph_compiler_units(const Graph_compiler_units&) = delete;
    Graph_compiler_units& operator=(const Graph_compiler_units&) = delete;

    const SYNTAX_TREE::Compilation_unit* get_class_unit(const Source_node_class& node_class) override;
    SYNTAX_TREE::Compilation_unit* get_standard_unit() override;
    // Compiled from its built-in source on the first call; every later call answers the same
    // node, or null when the source did not compile.
    const Graph_node* get_default_surface() override;
    // Drops the unit of a file (it changed); the next compile reads it again.
    void forget(const std::string& path);

    // How many built-in classes get a unit of their own. A unit of one class takes about a
    // thirtieth of the whole set's, so a project of many classes is served by one unit of
    // the whole set, which the classes asked for after these read.
    static constexpr size_t SEPARATE_BUILTIN_UNITS = 8;

private:
    // The unit of the built-in class of that name, made on its first request and kept (its
    // own, or the whole set's once SEPARATE_BUILTIN_UNITS classes have theirs); null when it
    // did not compile cleanly. Describing the classes makes the whole set's unit and lets it
    // go: most projects' compiles need a few classes.
    const SYNTAX_TREE::Compilation_unit* builtin_class_unit(const std::string& name);
    // Under m_lock: what the whole set's unit answers for that class, recorded for the name.
    const SYNTAX_TREE::Compilation_unit* answer_from_whole_set(const std::string& name);

    std::mutex m_lock;
    // The unit each class asked for reads, borrowed from the two below; null for a class
    // that does not compile cleanly.
    std::unordered_map<std::string, const SYNTAX_TREE::Compilation_unit*> m_builtin_classes;
    // One reference on each.
    std::vector<SYNTAX_TREE::Compilation_unit*> m_builtin_units;
    bool m_builtin_set_made = false;
    SYNTAX_TREE::Compilation_unit* m_builtin_set = nullptr;
    // One reference on each; a file that does not compile is kept as null.
    std::unordered_map<std::string, SYNTAX_TREE::Compilation_unit*> m_files;
    bool m_surface_made = false;
    SYNTAX_TREE::Compilation_unit* m_surface_unit = nullptr;
    std::unique_ptr<Source_node_class> m_surface_class;
    std::unique_ptr<Graph_node> m_surface_node;
};

} // namespace COMPILER
} // namespace QV
