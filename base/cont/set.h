// Ordered set of values over the intrusive splay tree; owns one heap node per value.
#pragma once

#include "base/cont/set_intr.h"

#include <new>
#include <utility>

namespace QV {
namespace CONT {

// V: the value type. compare: a function taking two values (by constant reference) and
// returning a negative, zero or positive int.
template <typename V, auto compare>
class Set {
public:
    struct Node {
        Set_link<Node> m_link;
        V m_value;

        explicit Node(const V& value) : m_value(value) {}
        static int cmp(const Node* a, const Node* b) { return compare(a->m_value, b->m_value); }
        const V& get_value() const { return m_value; }
        V& get_value() { return m_value; }
    };
    using Tree = Set_intr<Node, &Node::cmp, &Node::m_link>;

    Set() = default;
    ~Set() { clear(); }

    // Copies hold their own nodes; the source's order is kept.
    Set(const Set& other) { copy_from(other); }
    Set& operator=(const Set& other)
    {
        if (this != &other) {
            clear();
            copy_from(other);
        }
        return *this;
    }
    Set(Set&& other) noexcept : m_tree(std::move(other.m_tree)) {}
    Set& operator=(Set&& other) noexcept
    {
        if (this != &other) {
            clear();
            m_tree = std::move(other.m_tree);
        }
        return *this;
    }

    // False when an equal value is present or no node could be allocated; nothing changes then.
    bool insert(const V& value) { return insert_node(value) != nullptr; }

    // The new node, or null (nothing changed) when an equal value is present or allocation failed.
    Node* insert_node(const V& value)
    {
        Node* node = new (std::nothrow) Node(value);
        if (!node)
            return nullptr;
        if (!m_tree.insert(node)) {
            delete node;
            return nullptr;
        }
        return node;
    }

    bool find(const V& value) const { return find_node(value) != nullptr; }

    // The node holding a value equal to value (splayed to the root), or null.
    Node* find_node(const V& value) const
    {
        return m_tree.find_key(value, [](const Node* node, const V& v) { return compare(node->m_value, v); });
    }

    // Removes and frees the node holding a value equal to value; true when there was one.
    bool remove(const V& value)
    {
        return remove_key(value, [](const Node* node, const V& v) { return compare(node->m_value, v); });
    }

    // Removes and frees the node whose value key_cmp(node, key) finds equal to key: the descent
    // does not splay; a miss splays the node visited last.
    template <typename Key, typename Key_cmp>
    bool remove_key(const Key& key, Key_cmp key_cmp)
    {
        Node* node = m_tree.get_root();
        Node* last = nullptr;
        while (node) {
            last = node;
            const int c = key_cmp(node, key);
            if (c == 0) {
                remove_node(node);
                return true;
            }
            node = c > 0 ? Tree::lk(node).m_left : Tree::lk(node).m_right;
        }
        if (last)
            m_tree.splay(last);
        return false;
    }

    void remove_node(Node* node)
    {
        m_tree.remove(node);
        delete node;
    }

    void clear()
    {
        while (Node* least = m_tree.get_root()) {
            while (Tree::lk(least).m_left)
                least = Tree::lk(least).m_left;
            m_tree.splay(least);
            Node* right = Tree::lk(least).m_right;
            if (right)
                Tree::lk(right).m_parent = nullptr;
            m_tree.set_root(right);
            m_tree.set_count(m_tree.get_count() - 1);
            delete least;
        }
    }

    // In-order walk: first() then next() until null. Each step splays.
    Node* first() const { return m_tree.first(); }
    Node* next(const Node* node) const { return m_tree.next(node); }

    uint32_t get_count() const { return m_tree.get_count(); }
    uint32_t size() const { return m_tree.get_count(); }
    bool empty() const { return m_tree.empty(); }
    const Tree& get_tree() const { return m_tree; }

private:
    // Walks other without splaying, so copying leaves the source's shape alone.
    void copy_from(const Set& other)
    {
        const Node* node = other.m_tree.get_root();
        if (!node)
            return;
        while (Tree::lk(node).m_left)
            node = Tree::lk(node).m_left;
        while (node) {
            insert(node->m_value);
            if (Tree::lk(node).m_right) {
                node = Tree::lk(node).m_right;
                while (Tree::lk(node).m_left)
                    node = Tree::lk(node).m_left;
            } else {
                const Node* parent = Tree::lk(node).m_parent;
                while (parent && Tree::lk(parent).m_right == node) {
                    node = parent;
                    parent = Tree::lk(parent).m_parent;
                }
                node = parent;
            }
        }
    }

    Tree m_tree;
};

}  // namespace CONT
}  // namespace QV
