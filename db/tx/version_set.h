// The versions of one tag (or one name), ordered by their key: a sorted array, its first two
// entries kept in place. Most tags have one version and a few at any time, so filing one or
// two costs no allocation and walking them reads one array instead of following tree nodes
// through the heap.
#pragma once

#include "db/core/info.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace QV {
namespace DBTX {

// Also orders bare keys, so a lookup needs no record of its own to search with.
struct Info_order {
    typedef void is_transparent;
    bool operator()(const DB::Info_base* a, const DB::Info_base* b) const
    {
        return DB::Info_base::compare(a, b) < 0;
    }
};

class Version_set {
public:
    typedef DB::Info* const* const_iterator;
    typedef const_iterator iterator;

    Version_set() = default;
    ~Version_set()
    {
        if (m_capacity > INLINE)
            delete[] m_heap;
    }
    Version_set(const Version_set&) = delete;
    Version_set& operator=(const Version_set&) = delete;

    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + m_size; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // The first entry not ordered before key.
    const_iterator lower_bound(const DB::Info_base* key) const
    {
        return std::lower_bound(begin(), end(), key, Info_order());
    }
    // The entry with key's key, end() when none.
    const_iterator find(const DB::Info_base* key) const
    {
        const_iterator found = lower_bound(key);
        return found != end() && DB::Info_base::compare(*found, key) == 0 ? found : end();
    }
    // False (nothing inserted) when an entry with an equal key is present.
    std::pair<const_iterator, bool> insert(DB::Info* info)
    {
        // Most inserts file a tag's first version: no search, nothing to move, and no call,
        // whose entry would save the registers the search and the move need.
        if (m_size == 0) {
            data()[0] = info;
            m_size = 1;
            return {begin(), true};
        }
        return insert_among(info);
    }
    // Takes out the entry with info's key; answers how many went (0 or 1).
    size_t erase(const DB::Info_base* key)
    {
        const_iterator found = find(key);
        if (found == end())
            return 0;
        DB::Info** entries = data();
        const size_t at = static_cast<size_t>(found - begin());
        std::memmove(entries + at, entries + at + 1, (m_size - at - 1) * sizeof(DB::Info*));
        --m_size;
        return 1;
    }

private:
    // Entries kept in place: a tag's one version, or a version and its successor (an edit, a
    // removal), which the collector soon takes back to one.
    static const uint32_t INLINE = 2;

    // insert where entries are present already.
    __attribute__((noinline)) std::pair<const_iterator, bool> insert_among(DB::Info* info)
    {
        const size_t at = static_cast<size_t>(lower_bound(info) - begin());
        if (at < m_size && DB::Info_base::compare(data()[at], info) == 0)
            return {begin() + at, false};
        if (m_size == m_capacity)
            grow();
        DB::Info** entries = data();
        // Nothing to move when it goes after every entry there.
        if (at < m_size)
            std::memmove(entries + at + 1, entries + at, (m_size - at) * sizeof(DB::Info*));
        entries[at] = info;
        ++m_size;
        return {begin() + at, true};
    }
    DB::Info** data() { return m_capacity > INLINE ? m_heap : m_inline; }
    DB::Info* const* data() const { return m_capacity > INLINE ? m_heap : m_inline; }
    void grow()
    {
        const uint32_t capacity = m_capacity * 2;
        DB::Info** entries = new DB::Info*[capacity];
        std::memcpy(entries, data(), m_size * sizeof(DB::Info*));
        if (m_capacity > INLINE)
            delete[] m_heap;
        m_heap = entries;
        m_capacity = capacity;
    }

    union {
        DB::Info* m_inline[INLINE] = {nullptr, nullptr};
        DB::Info** m_heap;
    };
    uint32_t m_size = 0;
    uint32_t m_capacity = INLINE;
};

} // namespace DBTX
} // namespace QV
