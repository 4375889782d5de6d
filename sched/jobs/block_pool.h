// Memory for job records, which are made and let go at the rate of jobs, often on different
// threads: each thread keeps a few free blocks of its own and trades them with a shared pool
// in batches, so that making or letting go of a record seldom takes a lock and never calls
// the allocator while blocks are idle. The shared pool keeps a bounded number of blocks;
// beyond that they go back to the system, so a burst of jobs does not pin its memory for
// ever.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace QV {
namespace SCHED {

// The blocks of one size that no thread holds, locked. Idle blocks are kept as a list of
// their addresses, not linked through the blocks: a block let go on one thread and taken on
// another was a miss on its line for every step along a chain, paid under the lock, and
// again when a cache walked the chain it took.
class Block_pool {
public:
    // keep: the most idle blocks held; more given back are freed.
    Block_pool(size_t block_size, size_t keep);
    ~Block_pool();
    Block_pool(const Block_pool&) = delete;
    Block_pool& operator=(const Block_pool&) = delete;

    size_t block_size() const { return m_block_size; }
    // Up to want idle blocks into blocks, the most recently given first, or the lowest
    // addresses first once the idle ones were sorted; how many.
    size_t take(void** blocks, size_t want);
    // count blocks; those beyond what the pool keeps are freed.
    void give(void* const* blocks, size_t count);
    // One block, from the idle ones or new.
    void* allocate();
    void deallocate(void* block);
    size_t idle();

    // Blocks are whole cache lines, on line boundaries: records side by side in memory shared
    // a line, so that a worker running one job and the advising thread making the next
    // record took that line from each other.
    static constexpr size_t LINE = 64;
    void* fresh() const { return ::operator new(m_block_size, std::align_val_t(LINE)); }
    static void release(void* block) { ::operator delete(block, std::align_val_t(LINE)); }

private:
    // Blocks come back from many threads, records let go on the workers that ran them among
    // those let go on their reader, and the idle list can lose the order in which they were
    // made: a burst of records made from it then put every record on a page of its own, and
    // on eight threads the reader collecting a burst of 16,384 jobs spent twice the time per
    // job, the workers slowed down, and the slower workers, now let go of more records, kept
    // the order lost for as long as the bursts came. Sorted by address, a burst's records lie
    // side by side again.
    //
    // Whether the count blocks taken next lie further apart than SCATTER times their size.
    static constexpr size_t SCATTER = 16;
    // The sort waits until takes found their blocks scattered this many more times than not:
    // records run on several workers come back in runs from each, and one take in a few
    // spans two runs while the order holds. It is paid for at most once for as many blocks
    // given back as it sorts.
    static constexpr size_t SCATTERED_TAKES = 16;
    bool scattered(size_t count) const;

    const size_t m_block_size;
    const size_t m_keep;
    std::mutex m_lock;
    // Room for m_keep addresses from the start, so that giving never allocates.
    std::vector<void*> m_idle;
    // Takes that found their blocks scattered less those that did not, since the last sort,
    // at most SCATTERED_TAKES; and the blocks given back since.
    size_t m_scattered_takes = 0;
    size_t m_given_since_sort = 0;
    // The idle blocks at the bottom of the list that no take reached since the last sort.
    size_t m_untouched = 0;
};

// One thread's free blocks of one pool's size, as a stack of their addresses: taking one
// touches no block, and the block handed out next is asked for while the caller fills this
// one.
class Block_cache {
public:
    // limit: the most blocks held before half of them go to the pool.
    Block_cache(Block_pool* pool, size_t limit);
    // Gives every block back to the pool.
    ~Block_cache();
    Block_cache(const Block_cache&) = delete;
    Block_cache& operator=(const Block_cache&) = delete;

    void* allocate();
    void deallocate(void* block);
    size_t idle() const { return m_count; }

private:
    // The blocks handed out next whose lines are asked for ahead.
    static constexpr size_t PREFETCHED = 4;
    // Asks for every line of the block, for writing.
    void prefetch_block(const void* block) const;

    Block_pool* m_pool;
    const size_t m_limit;
    // Room for one over the limit; the newest last.
    std::unique_ptr<void*[]> m_blocks;
    size_t m_count = 0;
};

// The pool and the calling thread's cache for blocks of Size bytes. A thread whose cache is
// gone (a record let go while the thread ends, after its cache was destroyed) uses the pool
// directly.
template <size_t Size>
struct Sized_blocks {
    static constexpr size_t THREAD_LIMIT = 256;
    // About a few megabytes of idle records at most.
    static constexpr size_t KEEP = (size_t(4) << 20) / Size;

    static Block_pool* pool()
    {
        // Never destroyed: blocks may come back from threads that end after static
        // destruction has begun.
        static Block_pool* const shared = new Block_pool(Size, KEEP);
        return shared;
    }
    static void* allocate()
    {
        if (gone())
            return pool()->allocate();
        return cache().allocate();
    }
    static void deallocate(void* block)
    {
        if (gone())
            pool()->deallocate(block);
        else
            cache().deallocate(block);
    }

private:
    struct Thread_cache : Block_cache {
        Thread_cache() : Block_cache(pool(), THREAD_LIMIT) {}
        ~Thread_cache() { gone() = true; }
    };
    static bool& gone()
    {
        thread_local bool destroyed = false;
        return destroyed;
    }
    static Block_cache& cache()
    {
        thread_local Thread_cache own;
        return own;
    }
};

} // namespace SCHED
} // namespace QV
