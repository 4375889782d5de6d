// Growable contiguous array with a growth factor of one and a half, the range views over
// consecutive elements, and an in-place permutation of an item array.
//
// Every growing operation takes its new block before anything moves, so a failed allocation
// leaves the array as it was.
#pragma once

#include "base/log/invariant.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace QV {
namespace CONT {

// Blocks come from the global allocation operator and go back to it.
struct Default_allocator {
    static void* allocate(size_t bytes) { return ::operator new(bytes); }
    static void deallocate(void* block) { ::operator delete(block); }
};

template <typename T, typename A = Default_allocator>
class Array {
public:
    typedef T value_type;
    typedef T* iterator;
    typedef const T* const_iterator;

    Array() = default;

    Array(const Array& other)
    {
        if (other.m_count == 0)
            return;
        m_block = take(other.m_count);
        m_capacity = other.m_count;
        copy_construct(m_block, other.m_block, other.m_count);
        m_count = other.m_count;
    }

    Array& operator=(const Array& other)
    {
        if (this == &other)
            return *this;
        destroy_range(m_block, 0, m_count);
        m_count = 0;
        if (m_capacity < other.m_count) {
            T* block = take(other.m_count);
            give_back(m_block);
            m_block = block;
            m_capacity = other.m_count;
        }
        copy_construct(m_block, other.m_block, other.m_count);
        m_count = other.m_count;
        return *this;
    }

    ~Array() { clear_storage(); }

    void append(const T& value)
    {
        if (m_count < m_capacity) {
            new (m_block + m_count) T(value);
            ++m_count;
            return;
        }
        // The value may live inside this array's own block.
        T aside(value);
        uint64_t capacity = m_capacity * 3 / 2;
        if (capacity < m_count + 1)
            capacity = m_count + 1;
        move_to(capacity);
        new (m_block + m_count) T(aside);
        ++m_count;
    }
    void push_back(const T& value) { append(value); }

    void reserve(uint64_t n)
    {
        if (m_capacity >= n)
            return;
        move_to(n);
    }

    void resize(uint64_t n, const T& value = T())
    {
        if (n < m_count) {
            destroy_range(m_block, n, m_count);
            m_count = n;
            return;
        }
        if (n > m_capacity) {
            T aside(value);
            uint64_t capacity = m_capacity * 3 / 2;
            if (capacity < n)
                capacity = n;
            move_to(capacity);
            fill(n, aside);
            return;
        }
        fill(n, value);
    }

    bool remove(uint64_t index)
    {
        if (index >= m_count)
            return false;
        for (uint64_t i = index; i + 1 < m_count; ++i)
            m_block[i] = m_block[i + 1];
        // The vacated last place is destroyed so that owning element types give back what
        // the moved-down copy now holds twice.
        m_block[m_count - 1].~T();
        --m_count;
        return true;
    }

    // Destroys every element and frees the block, leaving an empty array.
    void clear() { clear_storage(); }

    T& operator[](uint64_t i) { return VESK_INVARIANT(SYSTEM::M_CONT, i < m_count), m_block[i]; }
    const T& operator[](uint64_t i) const
    {
        return VESK_INVARIANT(SYSTEM::M_CONT, i < m_count), m_block[i];
    }
    T* data() { return m_block; }
    const T* data() const { return m_block; }
    T& back() { return VESK_INVARIANT(SYSTEM::M_CONT, m_count > 0), m_block[m_count - 1]; }
    const T& back() const
    {
        return VESK_INVARIANT(SYSTEM::M_CONT, m_count > 0), m_block[m_count - 1];
    }
    uint64_t size() const { return m_count; }
    uint64_t get_count() const { return m_count; }
    uint64_t capacity() const { return m_capacity; }
    bool empty() const { return m_count == 0; }

    T* begin() { return m_block; }
    T* end() { return m_block + m_count; }
    const T* begin() const { return m_block; }
    const T* end() const { return m_block + m_count; }

private:
    static T* take(uint64_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(A::allocate(static_cast<size_t>(n) * sizeof(T)));
    }
    static void give_back(T* block)
    {
        if (block)
            A::deallocate(block);
    }

    static void copy_construct(T* to, const T* from, uint64_t n)
    {
        if (n == 0)
            return;
        if (std::is_trivially_copyable<T>::value) {
            memcpy(static_cast<void*>(to), static_cast<const void*>(from),
                   static_cast<size_t>(n) * sizeof(T));
            return;
        }
        for (uint64_t i = 0; i < n; ++i)
            new (to + i) T(from[i]);
    }

    static void destroy_range(T* block, uint64_t from, uint64_t to)
    {
        if (!std::is_trivially_destructible<T>::value)
            for (uint64_t i = from; i < to; ++i)
                block[i].~T();
    }

    // Moves the elements into a new block of the given capacity.
    void move_to(uint64_t capacity)
    {
        T* block = take(capacity);
        copy_construct(block, m_block, m_count);
        destroy_range(m_block, 0, m_count);
        give_back(m_block);
        m_block = block;
        m_capacity = capacity;
    }

    void fill(uint64_t n, const T& value)
    {
        for (uint64_t i = m_count; i < n; ++i)
            new (m_block + i) T(value);
        m_count = n;
    }

    void clear_storage()
    {
        destroy_range(m_block, 0, m_count);
        m_count = 0;
        give_back(m_block);
        m_block = nullptr;
        m_capacity = 0;
    }

    A m_allocator;
    T* m_block = nullptr;
    uint64_t m_count = 0;
    uint64_t m_capacity = 0;
};

// A view of consecutive elements; owns nothing.
template <typename T>
class Array_range {
public:
    Array_range() = default;
    Array_range(T* first, T* last) : m_first(first), m_last(last) {}
    template <typename A>
    explicit Array_range(Array<T, A>& array) : m_first(array.begin()), m_last(array.end())
    {
    }

    T* begin() const { return m_first; }
    T* end() const { return m_last; }
    size_t size() const { return static_cast<size_t>(m_last - m_first); }
    bool empty() const { return m_first == m_last; }
    T& operator[](size_t i) const { return VESK_INVARIANT(SYSTEM::M_CONT, i < size()), m_first[i]; }

private:
    T* m_first = nullptr;
    T* m_last = nullptr;
};

template <typename T>
class Const_array_range {
public:
    Const_array_range() = default;
    Const_array_range(const T* first, const T* last) : m_first(first), m_last(last) {}
    Const_array_range(Array_range<T> range) : m_first(range.begin()), m_last(range.end()) {}
    template <typename A>
    explicit Const_array_range(const Array<T, A>& array)
        : m_first(array.begin()), m_last(array.end())
    {
    }

    const T* begin() const { return m_first; }
    const T* end() const { return m_last; }
    size_t size() const { return static_cast<size_t>(m_last - m_first); }
    bool empty() const { return m_first == m_last; }
    const T& operator[](size_t i) const
    {
        return VESK_INVARIANT(SYSTEM::M_CONT, i < size()), m_first[i];
    }

private:
    const T* m_first = nullptr;
    const T* m_last = nullptr;
};

// Gathers in place: afterwards position a holds the item that was at order[a]. order must be
// a permutation of 0 to n-1. Items move only by swaps.
template <typename T>
void reorder_n(T* items, const uint32_t* order, uint32_t n)
{
    if (n == 0)
        return;
    // pos[k]: the original index of the item now at k.
    uint32_t* pos = new uint32_t[n];
    for (uint32_t k = 0; k < n; ++k)
        pos[k] = k;
    // where[k]: the current place of the item that started at k.
    uint32_t* where = new uint32_t[n];
    for (uint32_t k = 0; k < n; ++k)
        where[k] = k;
    for (uint32_t a = 0; a < n; ++a) {
        const uint32_t wanted = order[a];
        if (pos[a] == wanted)
            continue;
        const uint32_t j = where[wanted];
        using std::swap;
        swap(items[a], items[j]);
        const uint32_t displaced = pos[a];
        pos[j] = displaced;
        where[displaced] = j;
        pos[a] = wanted;
        where[wanted] = a;
    }
    delete[] where;
    delete[] pos;
}

} // namespace CONT
} // namespace QV
