// Thread-safe least-recently-used cache whose factory creates missing values. Values are
// created under the cache's lock, so a value is never made twice for one key.
#pragma once

#include "base/thread/thread.h"

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace QV {
namespace CONT {

// Factory: callable as factory(key) returning a Value.
template <typename Factory, typename Key, typename Value, typename Hash = std::hash<Key>,
          typename Equal = std::equal_to<Key>>
class LRU_cache {
public:
    // capacity: at least 1.
    explicit LRU_cache(uint64_t capacity, const Factory& factory = Factory())
        : m_factory(factory), m_capacity(capacity), m_map(100)
    {
    }
    LRU_cache(const LRU_cache&) = delete;
    LRU_cache& operator=(const LRU_cache&) = delete;

    Value get(const Key& key)
    {
        THREAD::Lock::Block block(&m_lock);
        auto found = m_map.find(key);
        if (found != m_map.end()) {
            m_keys.erase(found->second.second);
            m_keys.push_front(key);
            found->second.second = m_keys.begin();
            return found->second.first;
        }
        if (m_map.size() >= m_capacity && !m_keys.empty()) {
            m_map.erase(m_keys.back());
            m_keys.pop_back();
        }
        // Made first, so that a throwing factory leaves the cache as it was.
        Value value = m_factory(key);
        m_keys.push_front(key);
        auto& entry = m_map[key];
        entry.first = value;
        entry.second = m_keys.begin();
        return entry.first;
    }

    uint64_t size()
    {
        THREAD::Lock::Block block(&m_lock);
        return m_map.size();
    }
    bool contains(const Key& key)
    {
        THREAD::Lock::Block block(&m_lock);
        return m_map.count(key) != 0;
    }

private:
    typedef std::list<Key> Key_list;

    Factory m_factory;
    uint64_t m_capacity;
    Key_list m_keys;
    std::unordered_map<Key, std::pair<Value, typename Key_list::iterator>, Hash, Equal> m_map;
    THREAD::Lock m_lock;
};

} // namespace CONT
} // namespace QV
