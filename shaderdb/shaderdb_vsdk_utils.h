// Programming-interface objects held by the shader database, and the tables that take the
// external parameter names scenes and renderers use back to the names nodes know.
#ifndef SHADERDB_SHADERDB_VSDK_UTILS_H
#define SHADERDB_SHADERDB_VSDK_UTILS_H

#include "qv/generated_shader.h"
#include "qv/interface.h"
#include "qv/vesk_graph.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace SHADERDB {

using VSDK::IAmbrel_node_class;
using VSDK::IGenerated_shader;
using VSDK::IGraph_library;
using VSDK::IGraph_node;
using VSDK::IGraph_node_class;
using VSDK::IParameter_iterator;
using VSDK::IValue_iterator;

using qv::base::Interface_ptr;

// The parameter's external name, or its name when it has none; "" for null.
std::string get_external_name(IParameter_iterator* parameter);
// Appends the names of the nodes every parameter is attached to, in order, duplicates
// included.
void find_attached_nodes(const Interface_ptr<IParameter_iterator>& parameters,
                         std::vector<std::string>& names);

// External name -> internal name of one node's parameters, for those whose names differ.
class Parameter_name_map {
public:
    Parameter_name_map() = default;
    // Inputs, then outputs of the node's class; null gives an empty table.
    explicit Parameter_name_map(IGraph_node* node);

    // The first parameter of an external name wins.
    void add_params(IGraph_node* node, int parameter_type);
    bool is_empty() const { return m_names.empty(); }
    void clear() { m_names.clear(); }
    // The mapped name, else the external name itself.
    std::string get_internal_name(const std::string& external) const;

private:
    std::map<std::string, std::string> m_names;
};

// The name tables of every node of one shader graph, by node name.
class Shader_parameter_mapping {
public:
    // Stores the node's table under its name unless it is empty.
    void add_parameter_mapping(IGraph_node* node);
    // Every node the root reaches through its inputs, each once (cycles included); a name
    // the library does not hold logs a warning.
    void add_parameter_mapping(const std::string& root, IGraph_library* library);
    const Parameter_name_map* lookup_parameter_mapping(const std::string& node) const;
    std::string get_internal_name(const std::string& node, const std::string& external) const;
    void clear() { m_nodes.clear(); }

private:
    std::map<std::string, Parameter_name_map> m_nodes;
};

// Graph queries. Paths are attribute paths: a parameter name, then member names after dots and
// element numbers in brackets ("p", "p.x", "p[3].x").

namespace DETAIL {
// The iterator positioned on the parameter the path's head names, or null.
Interface_ptr<IParameter_iterator> find_parameter_name(const Interface_ptr<IParameter_iterator>& parameters,
                                                       const std::string& path);
} // namespace DETAIL

Interface_ptr<IParameter_iterator> find_parameter(IGraph_node_class* node_class, int parameter_type,
                                                  const std::string& path);
Interface_ptr<IParameter_iterator> find_parameter(IGraph_node* node, int parameter_type,
                                                  const std::string& path);
// The field iterator positioned on the member, the value itself for an empty name, or null.
Interface_ptr<IValue_iterator> find_member_value(const Interface_ptr<IValue_iterator>& value,
                                                 const std::string& member);
// The value positioned on the member or element the path names. The first unsized array on
// the way is given `array_size`; a second one is refused (warning 47).
Interface_ptr<IValue_iterator> find_parameter_value(const Interface_ptr<IValue_iterator>& value,
                                                    const std::string& path, bool starts_with_parameter,
                                                    int array_size);
// Whether the class, or a class a packaged class's outputs lead to through its inner nodes, has
// a "brdf_type" annotation; a target without one receives a copy. Packaged classes are walked
// without recursion and each once, so a class that contains itself ends the walk.
bool has_brdf_annotation(const Interface_ptr<IGraph_node_class>& node_class,
                         const Interface_ptr<IGraph_node_class>& target);
bool is_brdf_shader(IGraph_node_class* node_class);
// One part of generated code as text; "" for a part of size 0.
std::string get_source(IGenerated_shader* shader, int index);
// Makes the class's root attachment lead to a whole single output, inserting a pass-through
// node when it names a member or one of several outputs. False, nothing changed, when that
// cannot be done.
bool simplify_root_attachment(IAmbrel_node_class* node_class, IGraph_library* library);

} // namespace SHADERDB
} // namespace QV

#endif
