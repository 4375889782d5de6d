// Intrusive ordered set: a bottom-up splay tree whose nodes are the elements themselves.
//
// The element type carries one Set_link per tree it can be in; the tree is told which one
// through a pointer to member, so one element can sit in several trees at once. The tree never
// allocates and owns nothing. Lookups restructure the tree, so even the const members need the
// same exclusion as a modification; every owner guards its trees with its own lock.
#pragma once

#include <cstdint>

namespace QV {
namespace CONT {

// Links of one element in one tree. They point at elements, not at links, and mean nothing
// while the element is not in the tree.
template <typename T>
struct Set_link {
    T* m_parent = nullptr;
    T* m_left = nullptr;
    T* m_right = nullptr;
};

// T: the element type. compare: a function taking two element pointers and returning a
// negative, zero or positive int. link: pointer to the Set_link<T> member used by this tree.
template <typename T, auto compare, auto link>
class Set_intr {
public:
    Set_intr() = default;
    Set_intr(const Set_intr&) = delete;
    Set_intr& operator=(const Set_intr&) = delete;
    Set_intr(Set_intr&& other) noexcept : m_root(other.m_root), m_count(other.m_count)
    {
        other.m_root = nullptr;
        other.m_count = 0;
    }
    Set_intr& operator=(Set_intr&& other) noexcept
    {
        if (this != &other) {
            m_root = other.m_root;
            m_count = other.m_count;
            other.m_root = nullptr;
            other.m_count = 0;
        }
        return *this;
    }

    // Links e in; false (e untouched) when an equal element is present.
    bool insert(T* e)
    {
        if (!m_root) {
            Set_link<T>& l = lk(e);
            l.m_parent = l.m_left = l.m_right = nullptr;
            m_root = e;
            ++m_count;
            return true;
        }
        T* node = m_root;
        for (;;) {
            const int c = cmp(e, node);
            if (c == 0)
                return false;
            T*& slot = c < 0 ? lk(node).m_left : lk(node).m_right;
            if (!slot) {
                Set_link<T>& l = lk(e);
                l.m_parent = node;
                l.m_left = l.m_right = nullptr;
                slot = e;
                break;
            }
            node = slot;
        }
        ++m_count;
        splay(e);
        return true;
    }

    // The element equal to probe (splayed to the root), or null after splaying the element
    // visited last. probe is only compared, never linked.
    T* find(const T* probe) const
    {
        return find_key(probe, [](const T* node, const T* key) { return cmp(node, key); });
    }

    // Lookup by any key: key_cmp(node, key) orders the node against the key like compare.
    template <typename Key, typename Key_cmp>
    T* find_key(const Key& key, Key_cmp key_cmp) const
    {
        T* node = m_root;
        T* last = nullptr;
        while (node) {
            last = node;
            const int c = key_cmp(node, key);
            if (c == 0) {
                splay(node);
                return node;
            }
            node = c > 0 ? lk(node).m_left : lk(node).m_right;
        }
        if (last)
            splay(last);
        return nullptr;
    }

    // Unlinks e, which must be in this tree. No splay follows.
    void remove(T* e)
    {
        T* left = lk(e).m_left;
        T* right = lk(e).m_right;
        T* replacement;
        if (left && right) {
            if (cmp(left, right) >= 0) {
                // Cannot happen while the order holds; keep the tree consistent anyway.
                T* t = left;
                left = right;
                right = t;
            }
            T* joined = merge(left, lk(right).m_left);
            lk(right).m_left = joined;
            if (joined)
                lk(joined).m_parent = right;
            replacement = right;
        } else {
            replacement = left ? left : right;
        }
        T* parent = lk(e).m_parent;
        replace_child(parent, e, replacement);
        if (replacement)
            lk(replacement).m_parent = parent;
        --m_count;
    }

    // Moves x, which must be in this tree, to the root.
    void splay(T* x) const
    {
        for (;;) {
            T* p = lk(x).m_parent;
            if (!p)
                break;
            T* g = lk(p).m_parent;
            if (!g) {
                if (lk(p).m_left == x) {
                    set_left(p, lk(x).m_right);
                    set_right(x, p);
                } else {
                    set_right(p, lk(x).m_left);
                    set_left(x, p);
                }
                lk(x).m_parent = nullptr;
                m_root = x;
                break;
            }
            T* a = lk(g).m_parent;
            const bool x_left = lk(p).m_left == x;
            const bool p_left = lk(g).m_left == p;
            if (x_left && p_left) {
                set_left(g, lk(p).m_right);
                set_left(p, lk(x).m_right);
                set_right(p, g);
                set_right(x, p);
            } else if (!x_left && !p_left) {
                set_right(g, lk(p).m_left);
                set_right(p, lk(x).m_left);
                set_left(p, g);
                set_left(x, p);
            } else if (x_left) {  // p is the right child of g
                set_right(g, lk(x).m_left);
                set_left(p, lk(x).m_right);
                set_left(x, g);
                set_right(x, p);
            } else {  // x right of p, p left of g
                set_right(p, lk(x).m_left);
                set_left(g, lk(x).m_right);
                set_left(x, p);
                set_right(x, g);
            }
            lk(x).m_parent = a;
            if (!a)
                m_root = x;
            else if (lk(a).m_left == g)
                lk(a).m_left = x;
            else
                lk(a).m_right = x;
        }
    }

    // Joins two subtrees: the root comparing greater stays on top (a on equality) and the
    // other tree is merged into its left subtree. The result's parent is left to the caller.
    // Iterative, so a long left spine cannot exhaust the stack.
    static T* merge(T* a, T* b)
    {
        T* result = nullptr;
        T* attach = nullptr;  // node whose left subtree receives the next top
        for (;;) {
            if (!a || !b) {
                T* rest = a ? a : b;
                if (attach) {
                    lk(attach).m_left = rest;
                    if (rest)
                        lk(rest).m_parent = attach;
                } else {
                    result = rest;
                }
                return result;
            }
            T* top;
            T* other;
            if (cmp(a, b) >= 0) {
                top = a;
                other = b;
            } else {
                top = b;
                other = a;
            }
            if (attach) {
                lk(attach).m_left = top;
                lk(top).m_parent = attach;
            } else {
                result = top;
            }
            attach = top;
            a = other;
            b = lk(top).m_left;
        }
    }

    // The least element, splayed to the root; null when empty.
    T* first() const
    {
        T* node = m_root;
        if (!node)
            return nullptr;
        while (lk(node).m_left)
            node = lk(node).m_left;
        splay(node);
        return node;
    }

    // The greatest element, splayed to the root; null when empty.
    T* last() const
    {
        T* node = m_root;
        if (!node)
            return nullptr;
        while (lk(node).m_right)
            node = lk(node).m_right;
        splay(node);
        return node;
    }

    // The in-order successor of e, splayed to the root; null (and no restructuring) for null
    // or the greatest element.
    T* next(const T* e) const
    {
        if (!e)
            return nullptr;
        T* node = const_cast<T*>(e);
        T* succ;
        if (lk(node).m_right) {
            succ = lk(node).m_right;
            while (lk(succ).m_left)
                succ = lk(succ).m_left;
        } else {
            succ = lk(node).m_parent;
            while (succ && lk(succ).m_left != node) {
                node = succ;
                succ = lk(succ).m_parent;
            }
            if (!succ)
                return nullptr;
        }
        splay(succ);
        return succ;
    }

    // The in-order predecessor of e, splayed to the root; null for null or the least element.
    T* prev(const T* e) const
    {
        if (!e)
            return nullptr;
        T* node = const_cast<T*>(e);
        T* pred;
        if (lk(node).m_left) {
            pred = lk(node).m_left;
            while (lk(pred).m_right)
                pred = lk(pred).m_right;
        } else {
            pred = lk(node).m_parent;
            while (pred && lk(pred).m_right != node) {
                node = pred;
                pred = lk(pred).m_parent;
            }
            if (!pred)
                return nullptr;
        }
        splay(pred);
        return pred;
    }

    T* get_root() const { return m_root; }
    uint32_t get_count() const { return m_count; }
    uint32_t size() const { return m_count; }
    bool empty() const { return m_root == nullptr; }

    // For owners that walk or rebuild the tree themselves (access caches).
    void set_root(T* root) { m_root = root; }
    void set_count(uint32_t count) { m_count = count; }

    static Set_link<T>& lk(T* e) { return e->*link; }
    static const Set_link<T>& lk(const T* e) { return e->*link; }

private:
    static int cmp(const T* a, const T* b) { return compare(const_cast<T*>(a), const_cast<T*>(b)); }

    static void set_left(T* node, T* child)
    {
        lk(node).m_left = child;
        if (child)
            lk(child).m_parent = node;
    }
    static void set_right(T* node, T* child)
    {
        lk(node).m_right = child;
        if (child)
            lk(child).m_parent = node;
    }
    void replace_child(T* parent, T* old_child, T* new_child)
    {
        if (!parent)
            m_root = new_child;
        else if (lk(parent).m_left == old_child)
            lk(parent).m_left = new_child;
        else
            lk(parent).m_right = new_child;
    }

    mutable T* m_root = nullptr;
    uint32_t m_count = 0;
};

}  // namespace CONT
}  // namespace QV
