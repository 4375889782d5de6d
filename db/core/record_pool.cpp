#include "db/core/record_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

namespace QV {
namespace DB {

namespace {

const std::size_t LINE = 64;
// How many allocations ahead a slot's lines are asked for: one store of a record takes about
// as long as a line takes to come from another core, and the locked instructions of that
// store wait for every line still on its way.
const std::size_t AHEAD = 4;

// Asks for the slot's lines to be written: a line read only would still have to be taken from
// the core that freed the slot at the first store into it. Its callers are built for the same
// instructions, so that it is inlined into them rather than called at every allocation.
#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#define VESK_PREFETCH_TO_WRITE __attribute__((target("prfchw")))
#else
#define VESK_PREFETCH_TO_WRITE
#endif
VESK_PREFETCH_TO_WRITE inline void prefetch_to_write(const void* slot, std::size_t size)
{
    const char* at = static_cast<const char*>(slot);
    for (std::size_t offset = 0; offset < size; offset += LINE)
        __builtin_prefetch(at + offset, 1);
}

} // namespace

struct Record_pool::Maker {
    // Batches of slots other threads freed, pushed without a lock and taken whole by the
    // thread whose cache handed them out; closed() while no thread holds the maker, and a
    // thread sending a slot back then keeps it.
    alignas(LINE) std::atomic<Batch*> returned;
    // Among the pool's idle makers, under its lock.
    Maker* next;
    // The maker made before it, of any pool.
    Maker* made;

    static std::atomic<Maker*>& all()
    {
        static std::atomic<Maker*> last{nullptr};
        return last;
    }

    static Batch* closed()
    {
        static Batch mark;
        return &mark;
    }
    // Pushes a chain of batches; false when the maker's thread has ended.
    bool push(Batch* first, Batch* last)
    {
        Batch* head = returned.load(std::memory_order_relaxed);
        do {
            if (head == closed())
                return false;
            last->next = head;
        } while (!returned.compare_exchange_weak(head, first, std::memory_order_release,
                                                 std::memory_order_relaxed));
        return true;
    }
};

struct Record_pool::Sending {
    Maker* to;
    std::size_t count;
    void* slots[SEND_BATCH];
};

struct Record_pool::Thread_slots {
    Record_pool* pool;
    std::size_t count;
    bool ended;
    // For a RETURNED pool: where other threads send this cache's slots back, the batches
    // taken from there and not yet used, and the slots freed here that go back to other
    // caches, gathered for each a batch at a time. A reader freeing the results of jobs many
    // workers ran meets their makers in turn, and sending each slot alone would make every
    // worker take its slots back one at a time, following a chain.
    Maker* maker;
    Batch* returned;
    Sending sending[SENDING_WAYS];
    // The top is taken first: the slot released last, or the lowest address of a batch.
    void* slots[2 * MAX_BATCH];
};

namespace {

// Nothing to destroy, so that records released by other threads' objects at thread end find
// them still there (and ended).
thread_local Record_pool::Thread_slots t_caches[Record_pool::CACHED_POOLS];

} // namespace

struct Record_pool::Thread_end {
    ~Thread_end()
    {
        for (Thread_slots& cache : t_caches)
            cache.ended = true;
        for (Thread_slots& cache : t_caches) {
            Record_pool* pool = cache.pool;
            if (!pool)
                continue;
            for (Sending& sending : cache.sending)
                pool->flush_sent(sending);
            if (cache.maker)
                pool->retire(cache);
            for (std::size_t at = 0; at < cache.count; at += pool->m_batch)
                pool->give_back(cache.slots + at, std::min(pool->m_batch, cache.count - at));
            cache.count = 0;
        }
    }
};

namespace {

// Objects of at most half a line share a line two by two, as they do on the heap: a lookup
// among many of them reads one line each either way, but a line each would double the lines
// they keep in the shared cache, and other processes' work then pushes them out sooner.
std::size_t slot_size(std::size_t asked)
{
    if (asked <= LINE / 2)
        return LINE / 2;
    return (asked + LINE - 1) / LINE * LINE;
}

} // namespace

Record_pool::Record_pool(std::size_t size, Caching caching)
    : m_slot(slot_size((size < sizeof(Free) ? sizeof(Free) : size) +
                       (caching == Caching::RETURNED ? sizeof(Maker*) : 0))),
      m_thread_caches(caching != Caching::NONE), m_returned(caching == Caching::RETURNED)
{
    // The first slot of a batch lists the others.
    const std::size_t listed = (m_slot - sizeof(Batch)) / sizeof(void*);
    m_batch = std::min(MAX_BATCH, listed + 1);
}

// Asked at every allocation and release, and so kept apart from binding a new cache.
inline Record_pool::Thread_slots* Record_pool::bind()
{
    Thread_slots* caches = t_caches;
    // Slots freed while the thread ends, after its caches went back, go to the pool.
    for (std::size_t i = 0; i < CACHED_POOLS; ++i)
        if (caches[i].pool == this)
            return caches[i].ended ? nullptr : &caches[i];
    return bind_new();
}

__attribute__((noinline)) Record_pool::Thread_slots* Record_pool::bind_new()
{
    Thread_slots* caches = t_caches;
    for (std::size_t i = 0; i < CACHED_POOLS; ++i) {
        if (caches[i].ended)
            return nullptr;
        if (!caches[i].pool) {
            if (m_returned)
                caches[i].maker = adopt_maker();
            caches[i].pool = this;
            // Made at the first pass on each thread, and so destroyed when that thread ends.
            thread_local Thread_end end;
            (void)end;
            return &caches[i];
        }
    }
    return nullptr;
}

VESK_PREFETCH_TO_WRITE void* Record_pool::allocate()
{
    if (!m_thread_caches)
        return allocate_shared();
    Thread_slots* cache = bind();
    if (!cache || (cache->count == 0 && !refill(*cache))) {
        void* slot = allocate_shared();
        // The first slot of a new block too goes back to the thread that took it.
        if (m_returned)
            maker_of(slot) = cache ? cache->maker : nullptr;
        return slot;
    }
    void* slot = cache->slots[--cache->count];
    // The next batch goes under the last few slots before they run out, so that its first
    // slots get the same lead as every other: taken only when the cache was empty, they were
    // asked for just before their records were made in them.
    if (cache->count < AHEAD)
        refill(*cache);
    // The lines of a slot a few allocations on are asked for now, to be written: a reused
    // slot was written last by the thread that freed it, mostly the collector on another
    // core, and the record made in it otherwise waited for each of its lines in turn.
    if (cache->count >= AHEAD)
        prefetch_to_write(cache->slots[cache->count - AHEAD], m_slot);
    if (m_returned)
        maker_of(slot) = cache->maker;
    return slot;
}

void Record_pool::release(void* slot)
{
    if (!slot)
        return;
    if (!m_thread_caches)
        return release_shared(slot);
    Thread_slots* found = bind();
    if (m_returned) {
        Maker* maker = maker_of(slot);
        if (maker && (!found || maker != found->maker) && send_back(found, maker, slot))
            return;
    }
    if (!found)
        return release_shared(slot);
    Thread_slots& cache = *found;
    if (cache.count == 2 * m_batch) {
        // The oldest go back; the last released, whose lines this thread holds, stay.
        give_back(cache.slots, m_batch);
        std::memmove(cache.slots, cache.slots + m_batch, m_batch * sizeof(void*));
        cache.count -= m_batch;
    }
    cache.slots[cache.count++] = slot;
}

void Record_pool::release_many(void** slots, std::size_t count)
{
    if (count == 0)
        return;
    std::sort(slots, slots + count, std::less<void*>());
    // A batch of fewer slots than a full one is still a batch: a refill takes what it holds.
    // The lowest batch goes on top, so the next refills take the slots in address order.
    Batch* first = nullptr;
    Batch* last = nullptr;
    for (std::size_t at = 0; at < count; at += m_batch) {
        Batch* batch = make_batch(slots + at, std::min(m_batch, count - at));
        batch->next = nullptr;
        if (last)
            last->next = batch;
        else
            first = batch;
        last = batch;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    last->next = m_batches;
    m_batches = first;
}

VESK_PREFETCH_TO_WRITE std::size_t Record_pool::unpack(Batch* batch, Thread_slots& cache)
{
    // Highest first, so that the batch's own slot, the lowest, is taken first.
    const std::size_t listed = batch->count;
    for (std::size_t i = 0; i < listed; ++i)
        cache.slots[i] = batch->slots()[listed - 1 - i];
    cache.slots[listed] = batch;
    return listed + 1;
}

VESK_PREFETCH_TO_WRITE bool Record_pool::refill(Thread_slots& cache)
{
    // The slots still cached stay on top, to be taken first; the new ones go under them.
    void* kept[AHEAD];
    const std::size_t left = cache.count;
    std::copy(cache.slots, cache.slots + left, kept);
    std::size_t taken = 0;
    // Slots other threads sent back come first: taking them needs no lock. The list is looked
    // at before it is taken, so that a thread nobody sends to keeps its line to itself.
    if (cache.maker && !cache.returned &&
        cache.maker->returned.load(std::memory_order_relaxed) != nullptr)
        cache.returned = cache.maker->returned.exchange(nullptr, std::memory_order_acquire);
    if (Batch* batch = cache.returned) {
        cache.returned = batch->next;
        if (cache.returned)
            prefetch_to_write(cache.returned, m_slot);
        taken = unpack(batch, cache);
    } else {
        std::lock_guard<std::mutex> guard(m_lock);
        if (Batch* batch = m_batches) {
            m_batches = batch->next;
            // The next batch's first slot lists its others: asked for now, it is there when
            // the next refill reads it.
            if (m_batches)
                prefetch_to_write(m_batches, m_slot);
            taken = unpack(batch, cache);
        } else {
            // Fresh slots next to each other, in address order.
            while (taken < m_batch && m_next != m_end) {
                m_next += m_slot;
                ++taken;
            }
            for (std::size_t i = 0; i < taken; ++i)
                cache.slots[i] = m_next - (i + 1) * m_slot;
            // Slots released one at a time, without a cache.
            while (taken < m_batch && m_free) {
                cache.slots[taken++] = m_free;
                m_free = m_free->next;
            }
        }
    }
    std::copy(kept, kept + left, cache.slots + taken);
    cache.count = taken + left;
    // The first new slots are taken within the next few allocations, before allocate asks for
    // them (the last of these it asks for once more when it refilled ahead).
    for (std::size_t i = 1; i + left <= AHEAD && i <= taken; ++i)
        prefetch_to_write(cache.slots[taken - i], m_slot);
    return taken != 0;
}

Record_pool::Maker* Record_pool::adopt_maker()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (Maker* maker = m_idle_makers) {
            m_idle_makers = maker->next;
            maker->returned.store(nullptr, std::memory_order_relaxed);
            return maker;
        }
    }
    // Never freed, as a slot a thread that ended handed out may still name it, and kept on a
    // list of all makers so that it is still reachable once its pool went. A line of its own,
    // apart from the slots: other threads push to it while its thread writes elements.
    Maker* maker = new Maker;
    maker->returned.store(nullptr, std::memory_order_relaxed);
    maker->next = nullptr;
    maker->made = Maker::all().load(std::memory_order_relaxed);
    while (!Maker::all().compare_exchange_weak(maker->made, maker, std::memory_order_release,
                                               std::memory_order_relaxed)) {
    }
    return maker;
}

bool Record_pool::send_back(Thread_slots* cache, Maker* maker, void* slot)
{
    if (!cache) {
        Batch* batch = make_batch(&slot, 1);
        return maker->push(batch, batch);
    }
    // Makers are a line each: those of threads that started together lie side by side and
    // take ways of their own.
    Sending& sending =
        cache->sending[reinterpret_cast<std::uintptr_t>(maker) / LINE % SENDING_WAYS];
    if (sending.to != maker) {
        flush_sent(sending);
        sending.to = maker;
    }
    sending.slots[sending.count++] = slot;
    if (sending.count == std::min(m_batch, SEND_BATCH))
        flush_sent(sending);
    return true;
}

void Record_pool::flush_sent(Sending& sending)
{
    if (sending.count == 0)
        return;
    std::sort(sending.slots, sending.slots + sending.count, std::less<void*>());
    Batch* batch = make_batch(sending.slots, sending.count);
    if (!sending.to->push(batch, batch)) {
        std::lock_guard<std::mutex> guard(m_lock);
        batch->next = m_batches;
        m_batches = batch;
    }
    sending.count = 0;
}

void Record_pool::retire(Thread_slots& cache)
{
    Maker* maker = cache.maker;
    Batch* late = maker->returned.exchange(Maker::closed(), std::memory_order_acquire);
    cache.maker = nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    for (Batch* chain : {cache.returned, late})
        while (chain) {
            Batch* next = chain->next;
            chain->next = m_batches;
            m_batches = chain;
            chain = next;
        }
    cache.returned = nullptr;
    maker->next = m_idle_makers;
    m_idle_makers = maker;
}

Record_pool::Batch* Record_pool::make_batch(void* const* slots, std::size_t count)
{
    Batch* batch = static_cast<Batch*>(slots[0]);
    batch->count = count - 1;
    for (std::size_t i = 1; i < count; ++i)
        batch->slots()[i - 1] = slots[i];
    return batch;
}

void Record_pool::give_back(void** slots, std::size_t count)
{
    if (count == 0)
        return;
    std::sort(slots, slots + count, std::less<void*>());
    Batch* batch = make_batch(slots, count);
    std::lock_guard<std::mutex> guard(m_lock);
    batch->next = m_batches;
    m_batches = batch;
}

char* Record_pool::map_block() const
{
    if (BLOCK / m_slot == 0)
        throw std::bad_alloc();
    // Twice the block is mapped and an aligned block kept, and the system is asked to back
    // it with one huge page: a lookup among tens of thousands of records reads one line of
    // each, and with small pages nearly every such read also missed the TLB (records span
    // 24 MB at 65,536 of them). Making the huge page may compact memory, but once per block
    // of some thousands of records, in the same call that makes its pages anyway.
    const std::size_t mapped = 2 * BLOCK;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + BLOCK - 1) & ~(std::uintptr_t(BLOCK) - 1);
    if (aligned > start)
        munmap(area, aligned - start);
    const std::uintptr_t tail = start + mapped - (aligned + BLOCK);
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + BLOCK), tail);
#ifdef MADV_HUGEPAGE
    // Only advice: without it the block works as well, with small pages.
    madvise(reinterpret_cast<void*>(aligned), BLOCK, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    // The block's pages are made in one call instead of one fault per page on the first
    // store into each; only advice, where the system does not know it the faults come.
    madvise(reinterpret_cast<void*>(aligned), BLOCK, MADV_POPULATE_WRITE);
#endif
    return reinterpret_cast<char*>(aligned);
}

void* Record_pool::allocate_shared()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (Batch* batch = m_batches) {
            // A batch of one is a free slot like any other.
            if (batch->count == 0) {
                m_batches = batch->next;
                return batch;
            }
            return batch->slots()[--batch->count];
        }
        if (Free* slot = m_free) {
            m_free = slot->next;
            return slot;
        }
        if (m_next != m_end) {
            void* slot = m_next;
            m_next += m_slot;
            return slot;
        }
    }
    // Mapped without the lock, so that threads releasing records meanwhile do not wait.
    char* block = map_block();
    std::lock_guard<std::mutex> guard(m_lock);
    // Another thread may have added a block meanwhile: what is left of it goes to the free
    // slots, and the new block is used from its start.
    for (; m_next != m_end; m_next += m_slot) {
        Free* rest = reinterpret_cast<Free*>(m_next);
        rest->next = m_free;
        m_free = rest;
    }
    m_next = block + m_slot;
    m_end = block + BLOCK / m_slot * m_slot;
    m_reserved += BLOCK;
    return block;
}

void Record_pool::release_shared(void* slot)
{
    Free* freed = static_cast<Free*>(slot);
    std::lock_guard<std::mutex> guard(m_lock);
    freed->next = m_free;
    m_free = freed;
}

std::size_t Record_pool::get_reserved() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reserved;
}

} // namespace DB
} // namespace QV
