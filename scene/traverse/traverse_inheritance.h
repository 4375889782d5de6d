// The inheritance tree of a traversed scene: one node per path the traversal walked through the
// scene graph, kept in one array linked by 32-bit indexes, with maps from element tags to the
// nodes that stand for them (instances) and that use them (shader inputs). An update looks a
// changed tag up in the maps and revisits only those nodes, in depth-first order.
//
// A node's `next` is either its next sibling (top bit set) or its skip index: the node that
// follows its subtree in depth-first order. So a depth-first walk needs no stack: go to the
// first child if there is one, else follow `next`.
#ifndef SCENE_TRAVERSE_TRAVERSE_INHERITANCE_H
#define SCENE_TRAVERSE_TRAVERSE_INHERITANCE_H

#include "base/serial/serial.h"
#include "db/core/element.h"
#include "db/core/types.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace TRAVERSE {

const std::uint32_t NO_NODE = 0xFFFFFFFFu;
const std::uint32_t SIBLING_BIT = 0x80000000u;

enum Node_type {
    NODE_GROUP = 0,
    NODE_MATERIAL = 1,
    NODE_INSTANCE = 2,
    NODE_SELECT = 3,
    NODE_LEAF_OBJECT = 4,
    NODE_LEAF_FUNCTION = 5,
    NODE_LEAF_LIGHT = 6,
    NODE_LEAF_CAMERA = 7,
    NODE_LEAF_ASSEMBLY = 8
};

struct Node {
    std::uint32_t tag = 0; // 0: a free slot (or an auxiliary node)
    std::uint32_t parent = NO_NODE;
    std::uint32_t next = NO_NODE;
    std::uint32_t child = NO_NODE;
    std::uint32_t leaf_index = NO_NODE;
    std::uint32_t movable_group = NO_NODE;
    std::uint32_t dfo = NO_NODE;
    std::int32_t type = -1;

    bool has_sibling() const { return next != NO_NODE && (next & SIBLING_BIT) != 0; }
    // The sibling or skip target, without the top bit; all ones for none.
    std::uint32_t next_target() const { return next == NO_NODE ? NO_NODE : next & ~SIBLING_BIT; }
};

class Inheritance_tree {
public:
    // Links a new node as the last child of parent (a root for all ones), after `after`, which
    // is parent's last child or all ones to look it up. Reuses the smallest free slot.
    std::uint32_t insert_node(std::uint32_t tag, std::uint32_t parent,
                              std::uint32_t after = NO_NODE);
    // Unlinks one node and frees its slot; its children are the caller's.
    void remove_node(std::uint32_t index);
    std::uint32_t get_last_child_index(std::uint32_t index) const;
    // Gives the rightmost path from the last sibling of index down the new skip target.
    void set_skip_index_in_subtree(std::uint32_t index, std::uint32_t skip);
    // Numbers every tree in preorder; each further root starts one past the tree before it,
    // so the numbers are unique.
    void compute_dfo_indices();
    // Numbers the subtree of index from first; returns the last number given.
    std::uint32_t rec_dfo_index_for_subtree(std::uint32_t index, std::uint32_t first);
    // The node's tag, then its ancestors' up to the root.
    void get_up_path(std::uint32_t index, std::vector<DB::Tag>* tags) const;
    // The ancestors' indexes, parent first.
    std::vector<std::uint32_t> get_up_path_nodes(std::uint32_t index) const;
    // The subtree of index in depth-first order, walked without a stack.
    std::vector<std::uint32_t> depth_first(std::uint32_t index) const;

    std::size_t get_size() const { return sizeof(*this) + m_nodes.capacity() * sizeof(Node); }
    void clear();
    bool is_live(std::uint32_t index) const
    {
        return index < m_nodes.size() && m_free.count(index) == 0;
    }

    void serialize(SERIAL::Serializer* serializer) const;
    // Refuses (failing the reader, leaving the tree empty) counts the bytes cannot hold,
    // links out of range or inconsistent, and cycles.
    void deserialize(SERIAL::Deserializer* deserializer);
    // Empty when the links are sound, else what is wrong.
    std::string check() const;
    // "Depth-first tree layout" and each tree.
    std::string dump_text() const;
    // One node: "Node %d: tag %d is %s (parent %d child %d sibling %d)".
    std::string dump_node(std::uint32_t index) const;

    std::vector<Node> m_nodes;
    std::set<std::uint32_t> m_free;
};

// (tag, node index) pairs, each held once: a multimap from tags to nodes. The tag is hashed
// into a flat table, so building the map of a large scene costs no allocation per node; a
// tag's nodes come in the order of their indexes, and the whole map is read in the order of
// tag and index (as unsigned numbers) through `sorted`.
class Node_map {
public:
    typedef std::pair<std::uint32_t, std::uint32_t> Pair;

    // Walks the nodes of one tag; reads as (tag, index) pairs. Any change of the map
    // invalidates it.
    class const_iterator {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef Pair value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const Pair* pointer;
        typedef const Pair& reference;

        const_iterator() = default;
        const_iterator(const std::uint32_t* at, std::uint32_t tag) : m_at(at), m_value(tag, 0) {}
        const Pair& operator*() const
        {
            m_value.second = *m_at;
            return m_value;
        }
        const Pair* operator->() const { return &**this; }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_at == other.m_at; }
        bool operator!=(const const_iterator& other) const { return m_at != other.m_at; }

    private:
        const std::uint32_t* m_at = nullptr;
        mutable Pair m_value;
    };

    Node_map() = default;
    Node_map(std::initializer_list<Pair> pairs);

    // False when the pair is held already.
    bool insert(const Pair& pair);
    // False when the pair is not held.
    bool erase(const Pair& pair);
    // The tags of the node, in order.
    std::vector<std::uint32_t> tags_of(std::uint32_t index) const;
    // Removes every pair of the node.
    void erase_index(std::uint32_t index);
    std::size_t count(const Pair& pair) const;
    std::pair<const_iterator, const_iterator> equal_range(std::uint32_t tag) const;
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear();
    std::vector<Pair> sorted() const;

    bool operator==(const Node_map& other) const;
    bool operator!=(const Node_map& other) const { return !(*this == other); }

private:
    // A used slot holds one node in `data`, or, with more, the number of its list.
    struct Slot {
        std::uint32_t tag;
        std::uint32_t count; // 0: a free slot
        std::uint32_t data;
    };

    std::size_t home(std::uint32_t tag) const;
    // The slot of the tag, or the free slot where it would go.
    std::size_t probe(std::uint32_t tag) const;
    void grow();
    void remove_slot(std::size_t at);

    std::vector<Slot> m_slots; // a power of two, or empty
    std::vector<std::vector<std::uint32_t>> m_lists;
    std::vector<std::uint32_t> m_free_lists;
    std::size_t m_size = 0;
    std::size_t m_used = 0;
};

std::pair<Node_map::const_iterator, Node_map::const_iterator> equal_range(const Node_map& map,
                                                                          DB::Tag tag);
void serialize_instance_map(SERIAL::Serializer* serializer, const Node_map& map);
void deserialize_instance_map(SERIAL::Deserializer* deserializer, Node_map* map);
// The display name of a scene element class ("Group", "Light", ..., "<unknown>").
const char* get_class_name(unsigned int class_id);

const unsigned int INHERITANCE_DATA_CLASS_ID = 0x5F496844u; // '_IhD'

class Inheritance_data : public DB::Element<Inheritance_data, INHERITANCE_DATA_CLASS_ID> {
public:
    // Inserts into the tree and enters (tag, index) into the instance map.
    std::uint32_t insert_node(std::uint32_t tag, std::uint32_t parent,
                              std::uint32_t after = NO_NODE);
    void remove_node(std::uint32_t index);
    // Removes the node and everything below it; the depth of the tree costs no stack.
    void remove_subtree(std::uint32_t index);
    void finalize() { m_tree.compute_dfo_indices(); }
    void clear();

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    std::size_t get_size() const override;
    std::string get_class_name() const override { return "Inheritance_data"; }
    // "Inheritance data: Tree %d nodes. Map %d entries Shader input %d entries."
    std::string dump_summary() const;
    // "Inheritance data", the tree layout, then one line per pair of each map.
    std::string dump_text() const;
    // Logs dump_text at debug level.
    void dump(DB::Transaction* transaction) const;

    Inheritance_tree m_tree;
    Node_map m_instance_map;
    Node_map m_shader_input_map;
};

} // namespace TRAVERSE
} // namespace QV

#endif
