// Ordered map over the intrusive splay tree; owns one heap node per key/value pair. Keys and
// values are copied into the node; when they are pointers, only the node is owned.
#pragma once

#include "base/cont/set.h"

namespace QV {
namespace CONT {

template <typename K, typename V>
struct Pair {
    K first;
    V second;
};

template <typename K, typename V>
Pair<K, V> make_pair(const K& key, const V& value)
{
    return Pair<K, V>{key, value};
}

// compare orders two keys (by constant reference) as a negative, zero or positive int.
template <typename K, typename V, auto compare>
class Map {
public:
    using Pair_type = Pair<K, V>;
    struct Pair_compare {
        static int pair_compare(const Pair_type& a, const Pair_type& b) { return compare(a.first, b.first); }
    };
    using Pair_set = Set<Pair_type, &Pair_compare::pair_compare>;
    using Node = typename Pair_set::Node;

    // False when the key is present (its value stays) or no node could be allocated.
    bool insert(const Pair_type& pair) { return m_set.insert(pair); }
    bool insert(const K& key, const V& value) { return m_set.insert(Pair_type{key, value}); }

    // The node of key (splayed to the root), or null after splaying the node visited last.
    Node* find(const K& key) const
    {
        return m_set.get_tree().find_key(key, [](const Node* node, const K& k) { return compare(node->m_value.first, k); });
    }

    // Removes and frees the pair of key; true when there was one.
    bool remove(const K& key)
    {
        return m_set.remove_key(key, [](const Node* node, const K& k) { return compare(node->m_value.first, k); });
    }

    void remove_node(Node* node) { m_set.remove_node(node); }
    void clear() { m_set.clear(); }

    Node* first() const { return m_set.first(); }
    Node* next(const Node* node) const { return m_set.next(node); }

    uint32_t get_count() const { return m_set.get_count(); }
    uint32_t size() const { return m_set.get_count(); }
    bool empty() const { return m_set.empty(); }
    const typename Pair_set::Tree& get_tree() const { return m_set.get_tree(); }

private:
    Pair_set m_set;
};

}  // namespace CONT
}  // namespace QV
