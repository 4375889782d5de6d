// Programming-interface objects held by the shader database, and the tables that take the
// external parameter names scenes and renderers use back to the names nodes know.
#ifndef SHADERDB_SHADERDB_VSDK_UTILS_H
#define SHADERDB_SHADERDB_VSDK_UTILS_H

#include "qv/vesk_graph.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace SHADERDB {

using VSDK::IGraph_library;
using VSDK::IGraph_node;
using VSDK::IParameter_iterator;

// Owns one reference on an interface object. Made from a raw pointer it adopts the reference
// the caller got; copies add one of their own; assignment releases what it held only after
// taking the new reference, so assigning a pointer to itself keeps the object alive.
template <class T>
class Interface_ptr {
public:
    Interface_ptr() = default;
    explicit Interface_ptr(T* object) : m_object(object) {}
    Interface_ptr(const Interface_ptr& other) : m_object(other.m_object)
    {
        if (m_object)
            m_object->reference();
    }
    Interface_ptr(Interface_ptr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    Interface_ptr& operator=(const Interface_ptr& other)
    {
        if (other.m_object)
            other.m_object->reference();
        reset(other.m_object);
        return *this;
    }
    Interface_ptr& operator=(Interface_ptr&& other) noexcept
    {
        if (this != &other) {
            T* object = other.m_object;
            other.m_object = nullptr;
            reset(object);
        }
        return *this;
    }
    ~Interface_ptr() { reset(); }

    // Adopts `object` (its reference passes here) and releases what was held.
    void reset(T* object = nullptr)
    {
        T* old = m_object;
        m_object = object;
        if (old)
            old->release();
    }
    // Gives the reference up to the caller.
    T* detach()
    {
        T* object = m_object;
        m_object = nullptr;
        return object;
    }

    bool is_valid() const { return m_object != nullptr; }
    explicit operator bool() const { return is_valid(); }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }

private:
    T* m_object = nullptr;
};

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

} // namespace SHADERDB
} // namespace QV

#endif
