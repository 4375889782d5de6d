/*
 * Lends out trace contexts for reuse and keeps one cache of them per 64-bit id. An id is published
 * here or announced by another host, gets a live cache at its first get(), and on destruction
 * passes that cache, emptied, to a free list for a later id. The pointer get() returns belongs to
 * the pool and must not be used once its id is destroyed, as the same object may then serve
 * another id. Published ids, live caches and free caches have a lock each, which the pool never
 * nests.
 */
#include "raytrace/swrc/swrc_context_cache.h"

#include "raytrace/swrc/swrc_frame.h"

namespace QV {
namespace SWRC {

Render_context_cache::Render_context_cache() = default;

// Defined here because the header only declares Trace_context, while destroying the owning
// pointers needs the full type.
Render_context_cache::~Render_context_cache() = default;

std::unique_ptr<Trace_context> Render_context_cache::take()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_contexts.empty())
        return nullptr;
    // Ownership passes to the caller. A context that is not given back is simply destroyed with
    // its pointer.
    std::unique_ptr<Trace_context> context = std::move(m_contexts.back());
    m_contexts.pop_back();
    return context;
}

void Render_context_cache::give_back(std::unique_ptr<Trace_context> context)
{
    if (!context)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    m_contexts.push_back(std::move(context));
}

std::size_t Render_context_cache::idle_count() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_contexts.size();
}

void Render_context_cache::clear()
{
    // The contexts are swapped out under the lock but destroyed after it is released, so other
    // threads do not wait for their destructors.
    std::vector<std::unique_ptr<Trace_context>> gone;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        gone.swap(m_contexts);
    }
}

const SERIAL::Serializable* Context_cache_msg::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(static_cast<SERIAL::u64>(m_id));
    return this + 1;
}

SERIAL::Serializable* Context_cache_msg::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::u64 id = 0;
    deserializer->read(&id);
    // A failed read gives id 0 instead of a partly read value; create_object() checks the stream
    // again before it records the id.
    m_id = deserializer->is_valid() ? std::uint64_t(id) : 0;
    return this + 1;
}

Render_context_cache_pool::Render_context_cache_pool(DISTCACHE::IDistributed_cache* cache, std::uint32_t host)
    : m_cache(cache), m_host(host)
{
    if (m_cache)
        m_cache->register_receiver(Context_cache_msg::CLASS_ID, this);
}

Render_context_cache_pool::~Render_context_cache_pool()
{
    if (m_cache) {
        // Unregistered first, so that no announcement is delivered to a pool being torn down. The
        // messages are then withdrawn while m_published still owns them.
        m_cache->unregister_receiver(Context_cache_msg::CLASS_ID);
        std::lock_guard<std::mutex> hold(m_published_lock);
        for (auto& published : m_published)
            m_cache->remove_object(published.second.get());
    }
}

std::uint64_t Render_context_cache_pool::create()
{
    // The host fills the upper 32 bits and the counter the lower. fetch_add() returns the old
    // value, so the third id of host 2 is 0x0000000200000002.
    const std::uint64_t id = (std::uint64_t(m_host) << 32) | m_counter.fetch_add(1);
    Context_cache_msg* message = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_published_lock);
        std::unique_ptr<Context_cache_msg>& entry = m_published[id];
        entry.reset(new Context_cache_msg(id));
        message = entry.get();
        // Stored under the lock: a remove of the same id cannot come between.
        if (m_cache)
            m_cache->store_object(message, true);
    }
    return id;
}

void Render_context_cache_pool::remove(std::uint64_t id)
{
    {
        std::lock_guard<std::mutex> hold(m_published_lock);
        auto found = m_published.find(id);
        if (found != m_published.end()) {
            // The distributed cache was given the message's plain address, so it must let go
            // before the erase frees the message.
            if (m_cache)
                m_cache->remove_object(found->second.get());
            m_published.erase(found);
        }
    }
    // Called after the block above has released the lock, because destroy_object() takes the same
    // mutex and would deadlock.
    destroy_object(id, false);
}

Render_context_cache* Render_context_cache_pool::get(std::uint64_t id)
{
    {
        std::lock_guard<std::mutex> hold(m_live_lock);
        auto found = m_live.find(id);
        if (found != m_live.end())
            return found->second.get();
    }
    std::unique_ptr<Render_context_cache> made;
    {
        std::lock_guard<std::mutex> hold(m_free_lock);
        if (!m_free.empty()) {
            made = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (!made)
        made.reset(new Render_context_cache);
    std::lock_guard<std::mutex> hold(m_live_lock);
    // Another thread may have entered the id meanwhile; its cache is the one.
    std::unique_ptr<Render_context_cache>& entry = m_live[id];
    // If another thread was first, made is left over and is destroyed on return, after the lock is
    // released, because it was declared before the lock.
    if (!entry)
        entry = std::move(made);
    return entry.get();
}

Render_context_cache* Render_context_cache_pool::get_known(std::uint64_t id)
{
    {
        std::lock_guard<std::mutex> hold(m_published_lock);
        if (!m_published.count(id) && !m_announced.count(id))
            return nullptr;
    }
    return get(id);
}

std::uint64_t Render_context_cache_pool::create_object(unsigned int, SERIAL::Deserializer* deserializer)
{
    Context_cache_msg message;
    message.deserialize(deserializer);
    // Only an id that was read in full is recorded. The returned id is the handle that
    // destroy_object() later gets.
    if (deserializer->is_valid()) {
        std::lock_guard<std::mutex> hold(m_published_lock);
        m_announced.insert(message.get_id());
    }
    return message.get_id();
}

void Render_context_cache_pool::destroy_object(unsigned long long handle, bool)
{
    {
        std::lock_guard<std::mutex> hold(m_published_lock);
        m_announced.erase(std::uint64_t(handle));
    }
    std::unique_ptr<Render_context_cache> freed;
    {
        std::lock_guard<std::mutex> hold(m_live_lock);
        auto found = m_live.find(std::uint64_t(handle));
        // An id that was never used on this host has no cache, so there is nothing to free.
        if (found == m_live.end())
            return;
        freed = std::move(found->second);
        m_live.erase(found);
    }
    // The contexts belong to the render data of the id that went.
    freed->clear();
    std::lock_guard<std::mutex> hold(m_free_lock);
    m_free.push_back(std::move(freed));
}

std::size_t Render_context_cache_pool::live_count() const
{
    // Counts caches made by a get(); an id that is merely published or announced does not appear.
    std::lock_guard<std::mutex> hold(m_live_lock);
    return m_live.size();
}

std::size_t Render_context_cache_pool::free_count() const
{
    std::lock_guard<std::mutex> hold(m_free_lock);
    return m_free.size();
}

} // namespace SWRC
} // namespace QV
