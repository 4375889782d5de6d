// Walks over shader graphs as the scene database holds them: materials and functions whose
// argument attributes carry attachments to the functions feeding them. Attachments to
// interface parameters of an enclosing packaged shader are never followed.
#ifndef SHADERDB_SHADERDB_ITERATION_H
#define SHADERDB_SHADERDB_ITERATION_H

#include "base/attr/attribute_set.h"
#include "db/core/transaction.h"

#include <deque>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace SHADERDB {

using DB::Tag;

// Visits every function reachable from a material or function once, depth first in
// pre-order: the root, then for each node the targets of its links in link order.
class Shadergraph_iterator {
public:
    struct Link_info {
        std::string parameter;
        std::string member;
        Tag target;
        std::string target_output;
        int compare(const Link_info& other) const;
    };
    struct Less_link_info {
        bool operator()(const Link_info& a, const Link_info& b) const { return a.compare(b) < 0; }
    };
    struct Node_info {
        Tag tag;
        std::vector<Link_info> links; // sorted, without duplicates
        int next_link = 0;
    };

    Shadergraph_iterator(Tag root, DB::Transaction* transaction);

    void reset(Tag root);
    void next();
    bool at_end() const { return m_stack.empty(); }
    // The current node; valid while not at the end.
    const Node_info& current() const { return m_stack.back(); }
    Tag get_tag() const { return at_end() ? Tag() : m_stack.back().tag; }

private:
    bool enter_node(Tag tag);
    bool traverse_parameters(const ATTR::Attribute_set& attributes, Tag tag);

    DB::Transaction* m_transaction;
    std::set<Tag> m_visited;
    std::deque<Node_info> m_stack;
};

// Lists the functions of a shader tree so that every function follows all functions attached
// to its inputs, with their declarations in the order their first functions were listed.
// Shared sub-trees are walked once and the walk keeps its own stack, so wide diamonds and
// deep chains cost time linear in the tree; a cycle or a chain deeper than 100 fails.
class Order_functions_of_tree {
public:
    static const int MAX_DEPTH = 100;

    bool operator()(Tag root, DB::Transaction* transaction, std::vector<Tag>* functions,
                    std::vector<Tag>* declarations);
    bool operator()(const ATTR::Attribute_set& attributes, DB::Transaction* transaction,
                    std::vector<Tag>* functions, std::vector<Tag>* declarations);

private:
    bool order(Tag root, const ATTR::Attribute_set* attributes);
    void hand_out(bool ok, std::vector<Tag>* functions, std::vector<Tag>* declarations);

    DB::Transaction* m_transaction = nullptr;
    std::vector<Tag> m_functions;
    std::vector<Tag> m_declarations;
    std::set<Tag> m_listed;
};

bool get_shadertree_functions_in_order(Tag root, DB::Transaction* transaction, std::vector<Tag>* functions,
                                       std::vector<Tag>* declarations);
bool get_shadertree_functions_in_order(const ATTR::Attribute_set& attributes, DB::Transaction* transaction,
                                       std::vector<Tag>* functions, std::vector<Tag>* declarations);

} // namespace SHADERDB
} // namespace QV

#endif
