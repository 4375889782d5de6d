// When two shader instances of a scene may share generated code: their code keys compare
// equal. A key holds the shader's declaration and its stored version, a text describing the
// structure of the graph the instance heads, and the stored versions of the declarations of
// every shader upstream in that graph, so that a changed upstream shader never reuses code made
// before the change.
#ifndef SHADERDB_SHADERDB_SHADER_CODE_H
#define SHADERDB_SHADERDB_SHADER_CODE_H

#include "base/attr/attribute_set.h"
#include "db/core/transaction.h"
#include "db/core/types.h"
#include "scene/traverse/traverse_scene.h"
#include "shaderdb/shaderdb_shader_key.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace SHADERDB {

// A text that may be absent; it never holds "". Copies share the text.
class Optional_string {
public:
    Optional_string() = default;
    explicit Optional_string(const char* text) { assign(text); }
    explicit Optional_string(const std::string& text) { assign(text.c_str()); }
    // Null and "" give the absent state.
    void assign(const char* text);
    bool is_present() const { return static_cast<bool>(m_text); }
    const char* c_str() const { return m_text ? m_text->c_str() : nullptr; }
    // Absent equals absent and is less than any text; texts compare as unsigned bytes, a
    // prefix first.
    int compare(const Optional_string& other) const;
    std::size_t dynamic_memory_consumption() const;

private:
    std::shared_ptr<const std::string> m_text;
};

class Shader_code_key {
public:
    Shader_code_key() = default;
    Shader_code_key(DB::Tag tag, DB::Transaction* transaction) { initialize(tag, transaction); }
    // The key of a traversed instance: that of its leaf's function, with the shape of its
    // variable-length arrays as parameter key. Empty for a key without shader or leaf.
    Shader_code_key(const Shader_key& key, const TRAVERSE::Access_scene& scene);

    // True when a declaration was found; a zero tag changes nothing.
    bool initialize(DB::Tag tag, DB::Transaction* transaction);
    // -1, 0 or 1: declaration tag, version word, parameter key, graph key, then the versions of
    // the declarations upstream. The material flag plays no part.
    int compare(const Shader_code_key& other) const;
    bool operator<(const Shader_code_key& other) const { return compare(other) < 0; }
    bool operator==(const Shader_code_key& other) const { return compare(other) == 0; }
    bool operator!=(const Shader_code_key& other) const { return compare(other) != 0; }
    std::size_t dynamic_memory_consumption() const;

    std::uint64_t get_version() const { return m_version; }
    DB::Tag get_declaration() const { return m_declaration; }
    const Optional_string& get_graph_key() const { return m_graph_key; }
    const Optional_string& get_parameter_key() const { return m_parameter_key; }
    const Optional_string& get_upstream_versions() const { return m_upstream_versions; }
    bool is_material() const { return m_is_material; }

private:
    std::uint64_t m_version = 0;
    DB::Tag m_declaration;
    Optional_string m_graph_key;
    Optional_string m_parameter_key;
    Optional_string m_upstream_versions;
    bool m_is_material = false;
};

// Whether an attribute of the set is wired to another shader's output (interface links to an
// enclosing graph do not count).
bool is_shadergraph(const ATTR::Attribute_set& attributes);
// The same for a function element's inputs; false when the tag holds no function.
bool is_shadergraph(DB::Tag tag, DB::Transaction* transaction);
// The structure of the graph the tag heads, without instance names: for each node in
// iteration order "({number.declaration}" and " parameter[.member]<-target[.output]" for each
// link, then ")".
std::string make_shadergraph_key(DB::Tag tag, DB::Transaction* transaction);
// "declaration@transaction.version;" for the declaration of every node after the head, in
// iteration order; "" when there is none.
std::string make_upstream_versions(DB::Tag tag, DB::Transaction* transaction);

// "node_name[length]" for every variable-length array of the traversed instance, in the order
// the leaf parameters are collected; "" when it has none.
std::string make_parameter_key(const Shader_key& key, const TRAVERSE::Access_scene& scene);

// The instance names of the nodes of a graph, in iteration order: the k-th name is node k + 1.
class Shadergraph_info {
public:
    Shadergraph_info(DB::Tag tag, DB::Transaction* transaction);
    const std::vector<std::string>& get_names() const { return m_names; }
    std::size_t dynamic_memory_consumption() const;

private:
    std::vector<std::string> m_names;
};

} // namespace SHADERDB
} // namespace QV

#endif
