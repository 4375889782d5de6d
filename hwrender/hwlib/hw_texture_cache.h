// The rules a texture cache of GPU textures keeps, whatever its key and texture: entries
// pinned while a frame uses them (duplicates in the pin list are allowed), a byte limit that
// evicts the largest unpinned entries first when a frame ends, totals in 64 bits.
//
//   Texture_cache<Key, Texture, Size_of> cache;
//   if (auto* e = cache.lookup(key)) return cache.pin(e);
//   ...
//   cache.unpin(UNPIN_FRAME);
#ifndef HWRENDER_HWLIB_HW_TEXTURE_CACHE_H
#define HWRENDER_HWLIB_HW_TEXTURE_CACHE_H

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <queue>
#include <vector>

namespace QV {
namespace HWLIB {

enum Unpin_event { UNPIN_MATERIAL = 0, UNPIN_FRAME = 1, UNPIN_ALL = 2 };

// Size_of(const Texture*) gives a texture's bytes (0 for null).
template <class Key, class Texture, class Size_of>
class Texture_cache {
public:
    struct Tex_data {
        std::shared_ptr<Texture> texture;
        bool pinned = false;
    };

    Tex_data* lookup(const Key& key)
    {
        const auto found = m_textures.find(key);
        return found == m_textures.end() ? nullptr : &found->second;
    }
    // Caches (or replaces) the entry, pinned for the frame.
    Texture* add(const Key& key, std::shared_ptr<Texture> texture)
    {
        Tex_data& entry = m_textures[key];
        // A replaced texture leaves the total with its own size.
        const std::uint64_t old = Size_of()(entry.texture.get());
        m_memory_used -= std::min(old, m_memory_used);
        entry.texture = std::move(texture);
        entry.pinned = false;
        m_memory_used += Size_of()(entry.texture.get());
        return pin(&entry);
    }
    Texture* pin(Tex_data* entry)
    {
        entry->pinned = true;
        m_pinned.push_back(entry);
        return entry->texture.get();
    }
    // A material's end changes nothing; a frame's end first enforces the limit; both others
    // release every pin.
    void unpin(Unpin_event event)
    {
        if (event == UNPIN_MATERIAL)
            return;
        if (event == UNPIN_FRAME)
            ensure_memory_limit();
        for (Tex_data* entry : m_pinned)
            entry->pinned = false;
        m_pinned.clear();
    }
    // Evicts unpinned entries, largest first, until the total is within the limit. False when
    // there were candidates and the total is still above a positive limit.
    bool ensure_memory_limit()
    {
        if (m_memory_limit < 0 || m_memory_used <= std::uint64_t(m_memory_limit))
            return true;
        const std::uint64_t limit = std::uint64_t(m_memory_limit);
        struct Item {
            Key key;
            std::uint64_t size;
            bool operator<(const Item& o) const { return size < o.size; }
        };
        std::priority_queue<Item> queue;
        for (const auto& entry : m_textures)
            if (!entry.second.pinned)
                queue.push(Item{entry.first, Size_of()(entry.second.texture.get())});
        const bool pushed = !queue.empty();
        while (!queue.empty() && m_memory_used > limit) {
            const auto found = m_textures.find(queue.top().key);
            if (found != m_textures.end())
                erase(found);
            m_memory_used -= std::min(queue.top().size, m_memory_used);
            queue.pop();
        }
        return !(pushed && m_memory_used > limit && m_memory_limit > 0);
    }
    // Drops every unpinned entry; the total is summed again from what stays.
    void flush_all()
    {
        for (auto it = m_textures.begin(); it != m_textures.end();)
            if (it->second.pinned)
                ++it;
            else
                it = erase(it);
        m_memory_used = memory_allocated();
    }
    void clear()
    {
        m_pinned.clear();
        m_textures.clear();
        m_memory_used = 0;
    }

    // Negative: no limit.
    void set_memory_limit(std::int64_t bytes) { m_memory_limit = bytes; }
    std::int64_t get_memory_limit() const { return m_memory_limit; }
    std::uint64_t get_memory_used() const { return m_memory_used; }
    std::size_t count() const { return m_textures.size(); }
    std::size_t pins() const { return m_pinned.size(); }
    std::uint64_t memory_allocated() const
    {
        std::uint64_t sum = 0;
        for (const auto& entry : m_textures)
            sum += Size_of()(entry.second.texture.get());
        return sum;
    }

private:
    typename std::map<Key, Tex_data>::iterator erase(typename std::map<Key, Tex_data>::iterator it)
    {
        // The pin list must not keep the address of an entry that is gone.
        m_pinned.remove(&it->second);
        return m_textures.erase(it);
    }

    std::map<Key, Tex_data> m_textures;
    std::list<Tex_data*> m_pinned;
    std::int64_t m_memory_limit = -1;
    std::uint64_t m_memory_used = 0;
};

} // namespace HWLIB
} // namespace QV

#endif
