// A walker's state over a built hierarchy: a max-heap of (key, node index) entries, so that a
// caller that keys nodes by negated entry distance takes them out nearest first, and the node
// handle (Bvh_iterator) it hands to a leaf visitor. The heap's array keeps position 0 unused
// and is reused from query to query; it grows by half its capacity when full.
#ifndef RAYTRACE_BVH_BVH_VISITOR_H
#define RAYTRACE_BVH_BVH_VISITOR_H

#include "raytrace/bvh/bvh.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace BVH {

template <std::size_t D>
struct Bvh_iterator {
    const typename Bvh_t<D>::Node* node;
    std::uint32_t index;

    std::uint32_t get_count() const { return node->count; }
    std::uint32_t get_first_item() const { return node->first_item; }
    bool is_leaf() const { return node->is_leaf(); }
};

template <std::size_t D>
class Bvh_visitor_t {
public:
    struct Entry {
        float key;
        std::uint32_t node;
    };

    explicit Bvh_visitor_t(const Bvh_t<D>* bvh = nullptr) : m_bvh(bvh), m_heap(17), m_size(1) {}

    void set_bvh(const Bvh_t<D>* bvh) { m_bvh = bvh; }
    const Bvh_t<D>* get_bvh() const { return m_bvh; }
    Bvh_iterator<D> node(std::uint32_t index) const { return {&m_bvh->nodes[index], index}; }

    void clear() { m_size = 1; }
    bool empty() const { return m_size <= 1; }
    std::size_t size() const { return m_size - 1; }
    std::size_t capacity() const { return m_heap.size(); }
    std::uint64_t box_tests = 0;

    void push(float key, std::uint32_t node)
    {
        if (m_size >= m_heap.size()) {
            const std::size_t grown = m_heap.size() + m_heap.size() / 2;
            m_heap.resize(grown > m_size + 1 ? grown : m_size + 1);
        }
        std::size_t at = m_size++;
        while (at > 1 && key > m_heap[at / 2].key) {
            m_heap[at] = m_heap[at / 2];
            at /= 2;
        }
        m_heap[at] = Entry{key, node};
    }

    // The entry with the greatest key; the heap must not be empty.
    const Entry& top() const { return m_heap[1]; }

    Entry pop()
    {
        const Entry result = m_heap[1];
        const Entry last = m_heap[--m_size];
        std::size_t at = 1;
        for (;;) {
            std::size_t child = 2 * at;
            if (child >= m_size)
                break;
            if (child + 1 < m_size && m_heap[child + 1].key > m_heap[child].key)
                ++child;
            if (!(m_heap[child].key > last.key))
                break;
            m_heap[at] = m_heap[child];
            at = child;
        }
        if (m_size > 1)
            m_heap[at] = last;
        return result;
    }

private:
    const Bvh_t<D>* m_bvh;
    std::vector<Entry> m_heap;
    std::size_t m_size;
};

} // namespace BVH
} // namespace QV

#endif
