// Intrusive priority queue: a skew heap whose nodes are the elements. compare(a, b) < 0 means
// a comes first; among equal elements the one inserted last is on top. Owns nothing.
#pragma once

#include <cstdint>

namespace QV {
namespace CONT {

template <typename T>
struct Pqueue_link {
    T* m_parent = nullptr;
    T* m_left = nullptr;
    T* m_right = nullptr;
};

// compare: a function of two element pointers returning a negative, zero or positive int.
// link: pointer to the element's Pqueue_link<T> member.
template <typename T, auto compare, auto link>
class Pqueue_intr {
public:
    Pqueue_intr() = default;
    Pqueue_intr(const Pqueue_intr&) = delete;
    Pqueue_intr& operator=(const Pqueue_intr&) = delete;

    T* insert(T* e)
    {
        Pqueue_link<T>& l = e->*link;
        l.m_parent = l.m_left = l.m_right = nullptr;
        m_root = merge(m_root, e);
        (m_root->*link).m_parent = nullptr;
        ++m_count;
        return m_root;
    }

    // e must be in this queue; its links mean nothing afterwards.
    void remove(T* e)
    {
        Pqueue_link<T>& l = e->*link;
        T* parent = l.m_parent;
        T* replacement = merge(l.m_left, l.m_right);
        if (replacement)
            (replacement->*link).m_parent = parent;
        if (!parent)
            m_root = replacement;
        else if ((parent->*link).m_left == e)
            (parent->*link).m_left = replacement;
        else
            (parent->*link).m_right = replacement;
        --m_count;
    }

    // Merges two heaps (either may be null) and returns the new root. The merge walks down the
    // right paths, which a skew heap does not keep short: a loop, so that a long path of a big
    // heap cannot exhaust the stack.
    static T* merge(T* a, T* b)
    {
        T* root = nullptr;
        // The node whose first child receives the merge of a and b; none at the top.
        T* parent = nullptr;
        for (;;) {
            if (!a || !b) {
                T* rest = a ? a : b;
                if (!parent)
                    return rest;
                (parent->*link).m_left = rest;
                if (rest)
                    (rest->*link).m_parent = parent;
                return root;
            }
            T* winner = compare(a, b) < 0 ? a : b;
            T* loser = winner == a ? b : a;
            if (parent) {
                (parent->*link).m_left = winner;
                (winner->*link).m_parent = parent;
            } else {
                root = winner;
            }
            Pqueue_link<T>& w = winner->*link;
            if (!w.m_left) {
                w.m_left = loser;
                (loser->*link).m_parent = winner;
                return root;
            }
            T* right = w.m_right;
            w.m_right = w.m_left;
            w.m_left = nullptr;
            parent = winner;
            a = right;
            b = loser;
        }
    }

    T* first() const { return m_root; }
    T* pop()
    {
        T* top = m_root;
        if (top)
            remove(top);
        return top;
    }
    uint32_t size() const { return m_count; }
    bool empty() const { return m_root == nullptr; }

private:
    T* m_root = nullptr;
    uint32_t m_count = 0;
};

} // namespace CONT
} // namespace QV
