// Fixed-size cache of computed values: a direct-mapped front table answers repeated lookups
// of one key with a single comparison, a splay-tree index finds the rest, and the least
// recently used item is recomputed on a miss. The deriving class computes values:
//
//   class Run_cache : public QV::CONT::Cache<Run_cache, std::vector<uint32_t>, Run_key> {
//   public:
//       Run_cache() : Cache(512) {}
//       void set_value(const Run_key& key, std::vector<uint32_t>& value);
//   };
//
// The key type needs ==, < and a default value (an item holding the default key is unused);
// its hash comes from Cache_key_traits, which by default calls key.get_hash().
#pragma once

#include "base/cont/set_intr.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace CONT {

template <typename Key>
struct Cache_key_traits {
    static uint64_t hash(const Key& key) { return static_cast<uint64_t>(key.get_hash()); }
    static Key default_key() { return Key(); }
};

template <typename Derived, typename Value, typename Key>
class Cache {
public:
    struct Item {
        Key m_key;
        Value m_value;
        Item* m_next = nullptr;
        Item* m_prev = nullptr;
        Set_link<Item> m_set_link;

        static int compare(const Item* a, const Item* b) { return compare_keys(a->m_key, b->m_key); }
    };
    struct Dm_cache_line {
        Item* m_item = nullptr;
    };

    // capacity: a power of two, at least 1.
    explicit Cache(uint32_t capacity) : m_lines(capacity), m_items(capacity)
    {
        for (Item& item : m_items)
            item.m_key = Cache_key_traits<Key>::default_key();
        for (Item& item : m_items)
            push_tail(&item);
    }
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    Value& lookup(const Key& key)
    {
        const size_t line = static_cast<size_t>(Cache_key_traits<Key>::hash(key) & (m_lines.size() - 1));
        Item* item = m_lines[line].m_item;
        if (item && item->m_key == key)
            return item->m_value;
        item = m_index.find_key(key, [](const Item* node, const Key& k) {
            return compare_keys(node->m_key, k);
        });
        if (item) {
            unlink(item);
        } else {
            item = m_head;
            unlink(item);
            if (!(item->m_key == Cache_key_traits<Key>::default_key())) {
                item->m_value = Value();
                m_index.remove(item);
            }
            static_cast<Derived*>(this)->set_value(key, item->m_value);
            item->m_key = key;
            m_index.insert(item);
        }
        push_tail(item);
        m_lines[line].m_item = item;
        return item->m_value;
    }

    uint32_t get_capacity() const { return static_cast<uint32_t>(m_items.size()); }
    // Items from the least to the most recently used.
    const Item* get_lru_head() const { return m_head; }
    static const Item* get_next(const Item* item) { return item->m_next; }
    const Item* get_item(uint32_t index) const { return &m_items[index]; }

private:
    static int compare_keys(const Key& a, const Key& b) { return a < b ? -1 : (b < a ? 1 : 0); }

    void unlink(Item* item)
    {
        if (item->m_prev)
            item->m_prev->m_next = item->m_next;
        else
            m_head = item->m_next;
        if (item->m_next)
            item->m_next->m_prev = item->m_prev;
        else
            m_tail = item->m_prev;
        item->m_next = item->m_prev = nullptr;
        --m_count;
    }

    void push_tail(Item* item)
    {
        item->m_next = nullptr;
        item->m_prev = m_tail;
        if (m_tail)
            m_tail->m_next = item;
        else
            m_head = item;
        m_tail = item;
        ++m_count;
    }

    std::vector<Dm_cache_line> m_lines;
    std::vector<Item> m_items;
    Set_intr<Item, &Item::compare, &Item::m_set_link> m_index;
    Item* m_head = nullptr;
    Item* m_tail = nullptr;
    uint64_t m_count = 0;
};

} // namespace CONT
} // namespace QV
