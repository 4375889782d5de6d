// Scene shader elements as classes and nodes of the shader database's graph library:
// declarations become node classes (compiled from their Korvid or graph-library source, or, for
// packaged graphs, built from the tree of instances below their root), instances become nodes
// named after their tags with their values and attachments, and a material's inputs are wired
// to the nodes of the shaders attached to them.
#ifndef SHADERDB_SHADERDB_TREE_H
#define SHADERDB_SHADERDB_TREE_H

#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"
#include "db/core/transaction.h"
#include "db/core/types.h"
#include "shaderdb/shaderdb_mgr.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace FUNCDECL {
class Function_decl;
}
namespace FUNCTION {
class Function;
}
namespace MATERIAL {
class Material;
}
namespace SHADERDB {

// Whether `have`, or a member of it found depth first in member order, matches `want` (same
// type code and array size; a single value matches the first element of an array of its
// type). `result` is `prefix` followed by the member path, "." between names and "[0]" for
// an element. The walk keeps its own stack.
bool recursive_find_type_match(const ATTR::Type* have, const ATTR::Type* want, const std::string& prefix,
                               std::string& result);

namespace DETAIL {

struct Node_data {
    Interface_ptr<VSDK::IAmbrel_node_class> ambrel;
    Interface_ptr<VSDK::IGraph_node> node;
    // The packaged graph's class name, by which it is found again after a merge.
    std::string ambrel_name;
};

// The packaged graph being built and the node being filled, innermost on top.
class Node_state {
public:
    // New references; null on an empty stack.
    Interface_ptr<VSDK::IAmbrel_node_class> get_current_ambr() const;
    Interface_ptr<VSDK::IGraph_node> get_current_node() const;
    // A node entry keeps the packaged graph of the entry below it.
    void start_node(Interface_ptr<VSDK::IGraph_node> node);
    void start_ambr(Interface_ptr<VSDK::IAmbrel_node_class> ambrel, const std::string& name = std::string());
    // Pop the top entry whatever its kind; on an empty stack they log and change nothing.
    void end_node();
    void end_ambr();
    bool empty() const { return m_stack.empty(); }
    // Every entry's packaged graph replaced by what `find` gives for it.
    template <class F>
    void rebind_ambrels(F find)
    {
        for (Node_data& data : m_stack)
            if (data.ambrel)
                data.ambrel = find(data.ambrel_name);
    }
    std::size_t size() const { return m_stack.size(); }

private:
    std::deque<Node_data> m_stack;
};

} // namespace DETAIL

class Shader_tree_helper_imp {
public:
    Shader_tree_helper_imp(IGraph_library_manager& manager, bool trace, const std::string& dump_prefix);

    bool load_func_decl(DB::Typed_tag<FUNCDECL::Function_decl> declaration, DB::Transaction* transaction);
    bool load_ambr(DB::Typed_tag<FUNCDECL::Function_decl> declaration, DB::Transaction* transaction);
    bool load_shader_tree(DB::Typed_tag<FUNCTION::Function> root, DB::Transaction* transaction);
    bool load_material_tree(VSDK::IGraph_node* material_node, DB::Typed_tag<MATERIAL::Material> material,
                            DB::Transaction* transaction);

    bool load_graph(Interface_ptr<VSDK::IGraph_library>& library, DB::Transaction* transaction);
    Interface_ptr<VSDK::IGraph_node> lookup_node(const std::string& name);
    bool start_node(const std::string& node_name, const std::string& class_name, Tag tag);
    bool end_node();
    bool start_ambrel(const std::string& class_name);
    bool end_ambrel(DB::Typed_tag<FUNCDECL::Function_decl> declaration, const std::string& name);
    bool add_qv_func_def(Tag tag, DB::Transaction* transaction);
    bool add_qv_func_parameters(const ATTR::Attribute_set& set, int kind, DB::Transaction* transaction,
                                std::vector<std::string>* unsupported);
    bool set_parameter_values(const ATTR::Attribute_set& set, DB::Transaction* transaction);
    bool add_attachments(VSDK::IGraph_node* node, VSDK::IAmbrel_node_class* ambrel,
                         const ATTR::Attribute& attribute, DB::Transaction* transaction);
    bool add_attachments(const ATTR::Attribute& attribute, DB::Transaction* transaction);
    std::string get_qv_output_param_name(Tag declaration, DB::Transaction* transaction, const char* requested,
                                         const ATTR::Type* wanted);

    const DETAIL::Node_state& get_node_state() const { return m_state; }

    // Packaged graphs loaded inside one another at most.
    static const std::size_t MAX_NESTING = 64;

private:
    bool load_ordered(const std::vector<Tag>& functions, const std::vector<Tag>& declarations,
                      DB::Transaction* transaction);
    bool load_source_decl(DB::Typed_tag<FUNCDECL::Function_decl> declaration, DB::Transaction* transaction);
    void dump(const char* label, const std::string& name);
    void rebind_open_ambrels();

    IGraph_library_manager& m_manager;
    DETAIL::Node_state m_state;
    std::string m_dump_prefix;
    bool m_trace;
    std::set<Tag> m_loading;
};

// One call's loader of scene shader elements into the manager's library. The caller holds the
// SDK lock for the whole call.
class Shader_tree_helper {
public:
    Shader_tree_helper(IGraph_library_manager& manager, bool trace, const std::string& dump_prefix);
    ~Shader_tree_helper();
    Shader_tree_helper(const Shader_tree_helper&) = delete;
    Shader_tree_helper& operator=(const Shader_tree_helper&) = delete;

    bool load_func_decl(DB::Typed_tag<FUNCDECL::Function_decl> declaration, DB::Transaction* transaction);
    bool load_ambr(DB::Typed_tag<FUNCDECL::Function_decl> declaration, DB::Transaction* transaction);
    bool load_shader_tree(Tag root, DB::Transaction* transaction);
    bool load_material_tree(VSDK::IGraph_node* material_node, DB::Typed_tag<MATERIAL::Material> material,
                            DB::Transaction* transaction);

private:
    std::unique_ptr<Shader_tree_helper_imp> m_imp;
};

} // namespace SHADERDB
} // namespace QV

#endif
