// The parameters of a shader instance as a flat list of leaf values: one entry per scalar,
// vector, colour, tag or array element, each named after its place in the parameter tree
// ("base", "colors[2]", "prof.multiplier") and numbered with the graph node that owns it. Every
// instance of one code reports the same names in the same order, so renderers bind by position.
#ifndef SHADERDB_SHADERDB_LEAF_PARAMS_H
#define SHADERDB_SHADERDB_LEAF_PARAMS_H

#include "base/attr/attribute_set.h"
#include "base/stlext/pointers.h"
#include "db/core/transaction.h"
#include "scene/traverse/traverse_scene.h"
#include "shaderdb/shaderdb_leaf_value.h"
#include "shaderdb/shaderdb_shader_key.h"

#include <cstdint>
#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace QV {
namespace SHADERDB {

// One leaf parameter of a shader instance.
struct Parameter_info {
    Leaf_parameter_value m_value;
    std::int32_t m_node_number = 0; // 1-based position of the owning node in the graph walk
    std::string m_name;
    // Same value in every instance that shares this instance's code.
    bool m_is_constant = false;
};

// Hears of every leaf parameter. The name and value live only during the call.
class Leaf_parameter_receiver : private STLEXT::Abstract_interface {
public:
    ~Leaf_parameter_receiver() override {}
    virtual void add_parameter(int node_number, const char* name, const Leaf_parameter_value& value) = 0;
};

namespace DETAIL {

// Appends a Parameter_info per leaf, not constant.
class Parameter_array_receiver : public Leaf_parameter_receiver {
public:
    explicit Parameter_array_receiver(std::vector<Parameter_info>* parameters) : m_parameters(parameters) {}
    void add_parameter(int node_number, const char* name, const Leaf_parameter_value& value) override;

private:
    std::vector<Parameter_info>* m_parameters;
};

// Appends the bare values.
class Parameter_value_receiver : public Leaf_parameter_receiver {
public:
    explicit Parameter_value_receiver(std::vector<Leaf_parameter_value>* values) : m_values(values) {}
    void add_parameter(int node_number, const char* name, const Leaf_parameter_value& value) override;

private:
    std::vector<Leaf_parameter_value>* m_values;
};

// Assigns the k-th value to the k-th parameter; values past the list's end are dropped.
class Parameter_value_updater : public Leaf_parameter_receiver {
public:
    explicit Parameter_value_updater(std::vector<Parameter_info>* parameters) : m_parameters(parameters) {}
    void add_parameter(int node_number, const char* name, const Leaf_parameter_value& value) override;

private:
    std::vector<Parameter_info>* m_parameters;
    std::size_t m_position = 0;
};

// Writes "node_name[length]" for every variable-length array; other values write nothing.
class Parameter_key_maker : public Leaf_parameter_receiver {
public:
    Parameter_key_maker() { m_stream.imbue(std::locale::classic()); }
    void add_parameter(int node_number, const char* name, const Leaf_parameter_value& value) override;
    std::string get_key() const { return m_stream.str(); }

private:
    std::ostringstream m_stream;
};

// Walks the attributes of one graph node and reports their leaves.
class Add_leaf_parameters {
public:
    Add_leaf_parameters(Leaf_parameter_receiver* receiver, int node_number, DB::Transaction* transaction,
                        bool record_defaults);

    // One attribute: its name, value data (null for none), whether it comes from the
    // declaration, its type and its attachments.
    void operator()(const char* name, const char* data, bool is_default, const ATTR::Type& type,
                    const CONT::Array<ATTR::Attachment>& attachments);

private:
    void walk(const std::string& name, const ATTR::Type& type, const char* data);
    void add_leaf_parameter(const std::string& name, const char* data, ATTR::Type_code code);
    void add_parameter(const std::string& name, Leaf_parameter_value& value);
    void unsupported_type_warning(const std::string& name, ATTR::Type_code code);

    bool m_record_defaults;
    Leaf_parameter_receiver* m_receiver;
    int m_node_number;
    DB::Transaction* m_transaction;
    bool m_default = false;
    std::vector<std::int32_t> m_scratch;
    std::set<std::string> m_attached_paths;
};

// Reports one node: every attribute the declaration lists, the instance's where it sets one.
void collect_leaf_parameters_from_attr(const ATTR::Attribute_set& declaration, const ATTR::Attribute_set& instance,
                                       Add_leaf_parameters& walker);

} // namespace DETAIL

// Every leaf parameter of the graph the function heads; a component of a material reports the
// whole material graph. Nothing for a tag that holds no function.
void collect_leaf_parameters(Leaf_parameter_receiver& receiver, DB::Tag function, DB::Transaction* transaction);
// The same for the function of a traversed shader key; nothing for a key without a shader.
void collect_leaf_parameters(Leaf_parameter_receiver& receiver, const Shader_key& key,
                             const TRAVERSE::Access_scene& scene);

} // namespace SHADERDB
} // namespace QV

#endif
