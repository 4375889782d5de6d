// Binary heap in an array whose element 0 is a placeholder: the top sits at index 1 and the
// children of i at 2i and 2i + 1. Compare(a, b) is true when a ranks below b, so with
// std::less the greatest element is on top.
#pragma once

#include "base/cont/array.h"

#include <functional>

namespace QV {
namespace CONT {

template <typename T, typename Compare = std::less<T>, typename A = Default_allocator>
class Pheap {
public:
    explicit Pheap(const Compare& compare = Compare()) : m_compare(compare) { reset(); }

    // Back to the single placeholder; the storage is kept.
    void reset() { m_items.resize(1); }

    void push(const T& value)
    {
        // Taken aside first: value may be an element of this heap (push(top())), whose
        // storage the growth below frees.
        const T pushed(value);
        m_items.append(pushed);
        uint64_t i = m_items.size() - 1;
        while (i >= 2 && m_compare(m_items[i / 2], pushed)) {
            m_items[i] = m_items[i / 2];
            i /= 2;
        }
        m_items[i] = pushed;
    }

    // The heap must not be empty.
    const T& top() const { return m_items[1]; }

    void pop()
    {
        const uint64_t last = m_items.size() - 1;
        T taken = m_items[last];
        m_items.resize(last);
        if (last == 1)
            return;
        uint64_t hole = 1;
        uint64_t child = 2;
        while (child < last) {
            if (child + 1 < last && m_compare(m_items[child], m_items[child + 1]))
                ++child;
            if (!m_compare(taken, m_items[child]))
                break;
            m_items[hole] = m_items[child];
            hole = child;
            child = 2 * hole;
        }
        m_items[hole] = taken;
    }

    // The number of elements, without the placeholder.
    uint64_t size() const { return m_items.size() - 1; }
    bool empty() const { return m_items.size() <= 1; }

private:
    Array<T, A> m_items;
    Compare m_compare;
};

} // namespace CONT
} // namespace QV
