// Node classes: classes declared in Korvid source, and packaged graphs ("ambrel" classes)
// whose inner nodes are wired to the class's own inputs and outputs.
#pragma once

#include "shadergraph/model/compiler_graph_node.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace COMPILER {

class Graph_node_class {
public:
    enum class Kind { Source_code, Ambrel };

    Graph_node_class(Kind kind, const std::string& name) : m_kind(kind), m_name(name) {}
    virtual ~Graph_node_class() = default;
    Graph_node_class(const Graph_node_class&) = delete;
    Graph_node_class& operator=(const Graph_node_class&) = delete;

    Kind get_kind() const { return m_kind; }
    const std::string& get_name() const { return m_name; }
    void set_name(const std::string& name) { m_name = name; }
    Graph_parameter_list& inputs() { return m_inputs; }
    Graph_parameter_list& outputs() { return m_outputs; }
    const Graph_parameter_list& inputs() const { return m_inputs; }
    const Graph_parameter_list& outputs() const { return m_outputs; }

private:
    Kind m_kind;
    std::string m_name;
    Graph_parameter_list m_inputs;
    Graph_parameter_list m_outputs;
};

// A class made from one shader of a Korvid source file. Classes of an empty source path are
// the intrinsic ones.
class Source_node_class : public Graph_node_class {
public:
    Source_node_class(const std::string& name, const std::string& source_file, bool is_bsdf = false)
        : Graph_node_class(Kind::Source_code, name), m_source_file(source_file), m_is_bsdf(is_bsdf) {}

    const std::string& get_source_file() const { return m_source_file; }
    bool is_bsdf() const { return m_is_bsdf; }

private:
    std::string m_source_file;
    bool m_is_bsdf;
};

// A packaged graph. Its inner nodes see the class's inputs as internal outputs and its
// outputs as internal inputs, so both lists are the class's own parameters.
class Ambrel_node_class : public Graph_node_class {
public:
    Ambrel_node_class(const std::string& name, bool is_graph) : Graph_node_class(Kind::Ambrel, name), m_is_graph(is_graph) {}

    bool is_graph() const { return m_is_graph; }
    const std::vector<std::unique_ptr<Graph_node>>& nodes() const { return m_nodes; }
    Graph_node* add_node(std::unique_ptr<Graph_node> node);
    Graph_node* find_node(const std::string& name) const;

private:
    bool m_is_graph;
    std::vector<std::unique_ptr<Graph_node>> m_nodes;
};

inline bool is_bsdf_class(const Graph_node_class* node_class)
{
    return node_class && node_class->get_kind() == Graph_node_class::Kind::Source_code &&
           static_cast<const Source_node_class*>(node_class)->is_bsdf();
}
inline bool is_graph_class(const Graph_node_class* node_class)
{
    return node_class && node_class->get_kind() == Graph_node_class::Kind::Ambrel &&
           static_cast<const Ambrel_node_class*>(node_class)->is_graph();
}

} // namespace COMPILER
} // namespace QV
