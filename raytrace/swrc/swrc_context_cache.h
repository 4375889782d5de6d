// The state that all fragments of one render context share on one host, kept from render call
// to render call: the trace contexts the fragments borrow and give back, so that a step of a
// progressive image rebinds contexts instead of building them again. The module's pool hands
// these caches out by a 64-bit id; the render context that makes an id announces it to the
// other hosts through the distributed cache ('rccm'), each host makes its own cache for an id
// on the first use and keeps it until the owner removes the id.
//
//   Scoped_context_cache scoped(pool);                       // the render context
//   Render_context_cache* cache = pool->get(scoped.id());    // a fragment, on any host
//   std::unique_ptr<Trace_context> context = cache->take();
#ifndef RAYTRACE_SWRC_SWRC_CONTEXT_CACHE_H
#define RAYTRACE_SWRC_SWRC_CONTEXT_CACHE_H

#include "base/serial/serial.h"
#include "sched/distcache/distcache.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace QV {
namespace SWRC {

class Trace_context;

class Render_context_cache {
public:
    Render_context_cache();
    ~Render_context_cache();
    Render_context_cache(const Render_context_cache&) = delete;
    Render_context_cache& operator=(const Render_context_cache&) = delete;

    // The context given back last, or null when none is idle.
    std::unique_ptr<Trace_context> take();
    void give_back(std::unique_ptr<Trace_context> context);
    std::size_t idle_count() const;
    // Drops every idle context, as a cache does before another render context takes it.
    void clear();

private:
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Trace_context>> m_contexts;
};

// The announcement of one cache id: the id as one unsigned 64-bit value.
class Context_cache_msg : public SERIAL::Serializable {
public:
    static constexpr SERIAL::u32 CLASS_ID = 0x7263636d; // 'rccm'

    explicit Context_cache_msg(std::uint64_t id = 0) : m_id(id) {}
    SERIAL::u32 get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    std::uint64_t get_id() const { return m_id; }

private:
    std::uint64_t m_id;
};

class Render_context_cache_pool : public DISTCACHE::IObject_receiver {
public:
    // Registers the pool for 'rccm' with the cache, which may be null (one host alone); host
    // is the local host's id, the upper half of every id made here.
    Render_context_cache_pool(DISTCACHE::IDistributed_cache* cache, std::uint32_t host);
    ~Render_context_cache_pool() override;
    Render_context_cache_pool(const Render_context_cache_pool&) = delete;
    Render_context_cache_pool& operator=(const Render_context_cache_pool&) = delete;

    // A new id, announced to the other hosts.
    std::uint64_t create();
    // Withdraws an id made here and frees its cache.
    void remove(std::uint64_t id);
    // The cache of the id, made (or taken from the free ones) on its first use here.
    Render_context_cache* get(std::uint64_t id);
    // The cache of an id made here or announced by another host, else null: an id that came
    // only in a job's stream must not make a cache that nothing would ever free.
    Render_context_cache* get_known(std::uint64_t id);

    // The distributed cache's callbacks: an announcement only reports its id; the cache of an
    // id is made at its first get. Destroying an id frees its cache for reuse.
    std::uint64_t create_object(unsigned int class_id, SERIAL::Deserializer* deserializer) override;
    void destroy_object(unsigned long long handle, bool host_left) override;

    // Forgets the distributed cache, which went before the pool.
    void detach() { m_cache = nullptr; }

    std::size_t live_count() const;
    std::size_t free_count() const;

private:
    DISTCACHE::IDistributed_cache* m_cache;
    const std::uint32_t m_host;
    std::atomic<std::uint32_t> m_counter{0};
    mutable std::mutex m_published_lock;
    std::map<std::uint64_t, std::unique_ptr<Context_cache_msg>> m_published;
    // The ids other hosts announced and have not withdrawn; under the published-ids lock.
    std::set<std::uint64_t> m_announced;
    mutable std::mutex m_live_lock;
    std::map<std::uint64_t, std::unique_ptr<Render_context_cache>> m_live;
    mutable std::mutex m_free_lock;
    std::vector<std::unique_ptr<Render_context_cache>> m_free;
};

// An id of the pool for as long as it lives.
class Scoped_context_cache {
public:
    explicit Scoped_context_cache(Render_context_cache_pool* pool) : m_pool(pool), m_id(pool ? pool->create() : 0) {}
    ~Scoped_context_cache()
    {
        if (m_pool)
            m_pool->remove(m_id);
    }
    Scoped_context_cache(const Scoped_context_cache&) = delete;
    Scoped_context_cache& operator=(const Scoped_context_cache&) = delete;
    std::uint64_t id() const { return m_id; }

private:
    Render_context_cache_pool* m_pool;
    std::uint64_t m_id;
};

} // namespace SWRC
} // namespace QV

#endif
