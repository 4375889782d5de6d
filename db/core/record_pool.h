// Storage for many objects of one size that live and go in any order: slots cut from large
// blocks, a freed slot reused by the next allocation. A database holds one version record per
// stored version; taken from the general heap, those records scatter among the elements and
// lists allocated between them, and a lookup among many tags pays a cache and a TLB miss for
// each. From the pool they lie next to each other in the order they were stored.
#pragma once

#include <cstddef>
#include <mutex>

// In a build with AddressSanitizer the objects a pool would hold come from the heap instead,
// where a use after release is caught.
#if defined(__SANITIZE_ADDRESS__)
#define VESK_POOLS_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_POOLS_FROM_HEAP 1
#endif
#endif

namespace QV {
namespace DB {

class Record_pool {
public:
    // Where a freed slot goes.
    enum class Caching {
        // To the pool, under its lock.
        NONE,
        // To the freeing thread's own few free slots, which it trades with the pool a batch
        // at a time.
        THREAD,
        // As THREAD, but a slot freed on another thread than the one that took it goes back
        // to the cache of the thread that took it, without the pool's lock, and serves that
        // thread's next allocations: for objects one thread makes and another frees, whose
        // slots would otherwise pass through the pool's lock from one cache to the other at
        // every batch. The slot's last word names its cache, so a slot holds a word less.
        RETURNED,
    };
    // Slots of at least size bytes, each starting on a cache line, or on either half of one
    // when they fit in half a line. With thread caches, a pool
    // must outlive every thread that used it, as a thread gives its slots back when it ends.
    // A thread keeps slots of the first CACHED_POOLS such pools it uses; others it takes from
    // and gives to the pool directly.
    explicit Record_pool(std::size_t size, Caching caching = Caching::NONE);
    // The blocks stay mapped: records may still be released after the owner of a static pool
    // went, and a pool's memory is reused by the next records anyway.
    ~Record_pool() = default;
    Record_pool(const Record_pool&) = delete;
    Record_pool& operator=(const Record_pool&) = delete;

    // Throws std::bad_alloc when no memory is left.
    void* allocate();
    void release(void* slot);
    // Releases many slots at once (the array is sorted in place): they go back to the pool in
    // batches in address order under one hold of its lock, bypassing the caller's own cache.
    // For a thread that frees many and allocates none, whose cache would only pass them on.
    void release_many(void** slots, std::size_t count);

    std::size_t get_slot_size() const { return m_slot; }
    // The bytes of a slot its user may write.
    std::size_t get_usable_size() const { return m_returned ? m_slot - sizeof(void*) : m_slot; }
    // Bytes taken from the system so far.
    std::size_t get_reserved() const;
    // The most slots a thread keeps, and how many it trades with the pool at once.
    std::size_t get_cache_limit() const { return 2 * m_batch; }
    std::size_t get_batch() const { return m_batch; }

    static constexpr std::size_t BLOCK = std::size_t(2) << 20;
    // The most slots in a batch.
    static constexpr std::size_t MAX_BATCH = 32;

    static constexpr std::size_t CACHED_POOLS = 4;
    // A thread's own free slots of one pool with caches; in the pool's source.
    struct Thread_slots;

private:
    // Gives a thread's slots back when it ends.
    struct Thread_end;
    friend struct Thread_end;
    // The calling thread's cache of this pool, made when the thread has one free; null when
    // its caches serve other pools or the thread is ending.
    Thread_slots* bind();
    // The first use of the pool on a thread: a cache of its own when the thread has one free.
    Thread_slots* bind_new();
    struct Free {
        Free* next;
    };
    // Slots given back together, in address order; kept in the first of them, so that taking
    // a batch reads one or two lines, where following a chain of freed slots waited for each
    // slot's line in turn, lines the thread that freed them wrote last.
    struct Batch {
        Batch* next;
        // The other slots, listed after this header.
        std::size_t count;
        void** slots() { return reinterpret_cast<void**>(this + 1); }
    };
    // Where other threads return the slots one thread's cache handed out; in the source.
    struct Maker;
    // The last word of a slot of a RETURNED pool: the cache that handed it out, or null.
    Maker*& maker_of(void* slot) const
    {
        return *reinterpret_cast<Maker**>(static_cast<char*>(slot) + m_slot - sizeof(Maker*));
    }
    // A maker for a thread's new cache: one a thread that ended left, or a new one.
    Maker* adopt_maker();
    // Sends a slot another thread's cache handed out back to it; false when that thread has
    // ended and the slot is for the caller to keep.
    bool send_back(Thread_slots* cache, Maker* maker, void* slot);
    // The slots a thread freed for one maker, not sent yet; in the source.
    struct Sending;
    static constexpr std::size_t SENDING_WAYS = 16;
    static constexpr std::size_t SEND_BATCH = 8;
    // Pushes the slots gathered for one maker to it, or to the pool when its thread has ended.
    void flush_sent(Sending& sending);
    // Gives an ending thread's returned slots to the pool and leaves its maker for the next
    // thread.
    void retire(Thread_slots& cache);
    // Takes a batch's slots into the cache's free slots, from the bottom; returns how many.
    std::size_t unpack(Batch* batch, Thread_slots& cache);
    // A new block, aligned to its size.
    char* map_block() const;
    void* allocate_shared();
    void release_shared(void* slot);
    // Puts a batch under the few slots the thread's cache still holds, so that those are
    // taken first; false when the pool had none to give.
    bool refill(Thread_slots& cache);
    // Lists sorted slots in the first of them; count is at most m_batch.
    static Batch* make_batch(void* const* slots, std::size_t count);
    // Hands the slots to the pool as one batch, sorted.
    void give_back(void** slots, std::size_t count);

    const std::size_t m_slot;
    const bool m_thread_caches;
    const bool m_returned;
    std::size_t m_batch = 1;
    mutable std::mutex m_lock;
    // Makers no thread holds, chained through their next.
    Maker* m_idle_makers = nullptr;
    Free* m_free = nullptr;
    Batch* m_batches = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
    std::size_t m_reserved = 0;
};

} // namespace DB
} // namespace QV
