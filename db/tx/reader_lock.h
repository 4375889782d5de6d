// A reader-writer lock whose readers do not share a cache line: each thread counts itself in
// one of 64 slots, so element lookups on many threads do not all bounce one counter. A writer
// raises its flag, then waits until the slots of this lock's readers have drained; readers
// that see the flag step back and wait for the writer. Writers are rare here (stores and
// collection steps), reads are every element access. ThreadSanitizer sees it as a
// reader-writer mutex, with its lock order and misuse checks.
#pragma once

#include "base/thread/lock_annotations.h"
#include "sched/jobs/brief_lock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace QV {
namespace DBTX {

class Reader_lock {
public:
    static const unsigned int SLOTS = 64;
    // Tries of a waiting writer before it yields: some microseconds to some tens of them, as
    // long as the processor's pause instruction lasts.
    static const int WRITER_SPINS = 2000;
    // The same for a reader, which meets a writer holding the lock, not one waiting for it.
    static const int READER_SPINS = 2000;
    // Yields of a waiting thread before it sleeps between tries.
    static const int WAIT_YIELDS = 64;

#ifdef VESK_LOCK_ANNOTATIONS
    Reader_lock() noexcept { THREAD::Lock_annotations::created(this); }
    ~Reader_lock() { THREAD::Lock_annotations::destroyed(this); }
#else
    Reader_lock() noexcept = default;
#endif
    Reader_lock(const Reader_lock&) = delete;
    Reader_lock& operator=(const Reader_lock&) = delete;

    void lock_shared()
    {
        Annotations::pre_lock(this, READ);
        const unsigned int index = slot_index();
        note_reader(index);
        Slot& slot = m_slots[index];
        slot.readers.fetch_add(1, std::memory_order_seq_cst);
        if (m_writer.load(std::memory_order_seq_cst))
            wait_to_read(slot);
        Annotations::post_lock(this, READ);
    }
    // Shares the lock unless a writer holds it or waits for it; never waits itself.
    bool try_lock_shared()
    {
        Annotations::pre_lock(this, READ | TRY);
        const unsigned int index = slot_index();
        note_reader(index);
        Slot& slot = m_slots[index];
        slot.readers.fetch_add(1, std::memory_order_seq_cst);
        const bool taken = !m_writer.load(std::memory_order_seq_cst);
        if (!taken)
            slot.readers.fetch_sub(1, std::memory_order_seq_cst);
        Annotations::post_lock(this, taken ? READ | TRY : READ | TRY | TRY_FAILED);
        return taken;
    }
    void unlock_shared()
    {
        Annotations::pre_unlock(this, READ);
        m_slots[slot_index()].readers.fetch_sub(1, std::memory_order_seq_cst);
        Annotations::post_unlock(this, READ);
    }
    void lock()
    {
        Annotations::pre_lock(this, 0);
        // One compare-exchange takes the flag, and it is also the fence that orders the
        // raised flag before the reads of the readers' slots below: a store takes the lock
        // with one locked instruction and lets it go with a plain store.
        if (!take())
            wait_to_write();
        // Only the slots of threads that have read this lock: each is another line to read,
        // and of a process's threads few read any one container. A reader noted after this
        // load sees the flag before it counts itself in.
        for (uint64_t readers = m_readers.load(std::memory_order_seq_cst); readers != 0;
             readers &= readers - 1) {
            const Slot& slot = m_slots[lowest_bit(readers)];
            while (slot.readers.load(std::memory_order_seq_cst) != 0)
                std::this_thread::yield();
        }
        Annotations::post_lock(this, 0);
    }
    void unlock()
    {
        // A release is enough: a reader that still sees the flag only retries, and what the
        // writer changed is visible to any reader that sees it lowered. Nobody sleeps on the
        // lock to be woken: a waiter that outlasts its spin and yields sleeps for a moment and
        // looks again.
        Annotations::pre_unlock(this, 0);
        m_writer.store(false, std::memory_order_release);
        Annotations::post_unlock(this, 0);
    }
    // Whether a thread waits for the lock, as a writer or as a reader the holder keeps out:
    // a long holder (the collector) lets go when someone does.
    bool is_awaited() const { return m_waiting.load(std::memory_order_relaxed) != 0; }
    // Lets threads that wait for the lock take it first, however long they keep it; given up
    // after `tries` turns of the processor, so a stream of newcomers cannot starve the caller.
    void give_way(unsigned int tries = 1000) const
    {
        for (unsigned int i = 0; i < tries && is_awaited(); ++i)
            std::this_thread::yield();
    }

private:
    struct alignas(64) Slot {
        std::atomic<int> readers{0};
    };

    using Annotations = THREAD::Lock_annotations;
    static const unsigned READ = Annotations::READ;
    static const unsigned TRY = Annotations::TRY;
    static const unsigned TRY_FAILED = Annotations::TRY_FAILED;

    bool take()
    {
        bool expected = false;
        return m_writer.compare_exchange_strong(expected, true, std::memory_order_seq_cst,
                                                std::memory_order_relaxed);
    }
    // Out of line, so that a read that meets no writer, every element access, stays as short
    // as it was. Steps back from a writer seen after counting in, waits, and counts in again.
    __attribute__((noinline)) void wait_to_read(Slot& slot)
    {
        do {
            slot.readers.fetch_sub(1, std::memory_order_seq_cst);
            // Counted, so that a long holder (the collector) lets go at its next record, and
            // then a wait for the flag to fall. Writers hold the lock for a record or a short
            // run of them, so the wait ends within the spin nearly always.
            m_waiting.fetch_add(1, std::memory_order_relaxed);
            wait_while_held(READER_SPINS);
            m_waiting.fetch_sub(1, std::memory_order_relaxed);
            slot.readers.fetch_add(1, std::memory_order_seq_cst);
        } while (m_writer.load(std::memory_order_seq_cst));
    }
    __attribute__((noinline)) void wait_to_write()
    {
        // Counted only when it has to wait, so that an uncontended store pays nothing more.
        m_waiting.fetch_add(1, std::memory_order_relaxed);
        // A long holder lets go at its next record once it sees the count. The flag is read
        // before each try, so that the wait does not take its line from the holder.
        do
            wait_while_held(WRITER_SPINS);
        while (!take());
        m_waiting.fetch_sub(1, std::memory_order_relaxed);
    }
    // Until the flag is seen lowered: `spins` reads with a pause between them, then yields,
    // then short sleeps, so that a holder preempted on a busy machine gets the processor.
    void wait_while_held(int spins) const
    {
        for (int i = 0; m_writer.load(std::memory_order_relaxed); ++i) {
            if (i < spins)
                SCHED::relax_cpu();
            else if (i < spins + WAIT_YIELDS)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }

    static unsigned int lowest_bit(uint64_t bits)
    {
        return static_cast<unsigned int>(__builtin_ctzll(bits));
    }
    // A thread's first read of this lock sets its slot's bit, once: later reads only load the
    // word, which stays shared in every reader's cache. The load acquires, so that a thread
    // sharing the slot of one that set the bit counts itself in after that setting, and a
    // writer that misses the bit has raised its flag before the reader looks at it.
    void note_reader(unsigned int index)
    {
        const uint64_t bit = uint64_t(1) << index;
        if (!(m_readers.load(std::memory_order_acquire) & bit))
            m_readers.fetch_or(bit, std::memory_order_seq_cst);
    }

    // Slots handed to threads so far, of every lock: a thread has the same slot in all.
    static std::atomic<unsigned int>& assigned()
    {
        static std::atomic<unsigned int> next{0};
        return next;
    }
    static unsigned int slot_index()
    {
        thread_local unsigned int index =
            assigned().fetch_add(1, std::memory_order_seq_cst) % SLOTS;
        return index;
    }

    static_assert(SLOTS <= 64, "a slot's bit is one of a 64-bit word");

    Slot m_slots[SLOTS];
    std::atomic<bool> m_writer{false};
    // A bit for each slot a reader of this lock has counted itself in; never cleared.
    std::atomic<uint64_t> m_readers{0};
    // Threads in lock() or lock_shared() waiting for the writer to let go.
    std::atomic<int> m_waiting{0};
};

} // namespace DBTX
} // namespace QV
