// A reader-writer lock whose readers do not share a cache line: each thread counts itself in
// one of 64 slots, so element lookups on many threads do not all bounce one counter. A writer
// raises its flag, then waits until the slots of this lock's readers have drained; readers
// that see the flag step back and wait for the writer. Writers are rare here (stores and
// collection steps), reads are every element access.
#pragma once

#include "sched/jobs/brief_lock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace QV {
namespace DBTX {

class Reader_lock {
public:
    static const unsigned int SLOTS = 64;
    // Tries of a waiting writer before it sleeps: some microseconds to some tens of them, as
    // long as the processor's pause instruction lasts.
    static const int WRITER_SPINS = 2000;
    // The same for a reader, which meets a writer holding the lock, not one waiting for it.
    static const int READER_SPINS = 2000;

    void lock_shared()
    {
        const unsigned int index = slot_index();
        note_reader(index);
        Slot& slot = m_slots[index];
        for (;;) {
            slot.readers.fetch_add(1, std::memory_order_seq_cst);
            if (!m_writer.load(std::memory_order_seq_cst))
                return;
            slot.readers.fetch_sub(1, std::memory_order_seq_cst);
            // Counted first, so that a long holder lets go; then a short wait for the flag,
            // and only then a place in the queue behind the writer. Falling asleep on the
            // mutex at once cost the reader a wake-up, and the writer a contended unlock,
            // for every collection step that met a lookup.
            m_waiting.fetch_add(1, std::memory_order_relaxed);
            for (int i = 0; i < READER_SPINS && m_writer.load(std::memory_order_relaxed); ++i)
                SCHED::relax_cpu();
            if (m_writer.load(std::memory_order_seq_cst)) {
                std::lock_guard<std::mutex> wait(m_writers);
            }
            m_waiting.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    // Shares the lock unless a writer holds it or waits for it; never waits itself.
    bool try_lock_shared()
    {
        const unsigned int index = slot_index();
        note_reader(index);
        Slot& slot = m_slots[index];
        slot.readers.fetch_add(1, std::memory_order_seq_cst);
        if (!m_writer.load(std::memory_order_seq_cst))
            return true;
        slot.readers.fetch_sub(1, std::memory_order_seq_cst);
        return false;
    }
    void unlock_shared()
    {
        m_slots[slot_index()].readers.fetch_sub(1, std::memory_order_seq_cst);
    }
    void lock()
    {
        // Counted only when it has to wait, so that an uncontended store pays nothing more.
        if (!m_writers.try_lock()) {
            m_waiting.fetch_add(1, std::memory_order_relaxed);
            // A long holder lets go at its next record once it sees the count: a short spin
            // costs less than falling asleep on the mutex and being woken. The flag is read
            // before each try, so that the spin does not take the mutex's line from the holder.
            bool taken = false;
            for (int i = 0; i < WRITER_SPINS && !taken; ++i) {
                SCHED::relax_cpu();
                taken = !m_writer.load(std::memory_order_relaxed) && m_writers.try_lock();
            }
            if (!taken)
                m_writers.lock();
            m_waiting.fetch_sub(1, std::memory_order_relaxed);
        }
        m_writer.store(true, std::memory_order_seq_cst);
        // Only the slots of threads that have read this lock: each is another line to read,
        // and of a process's threads few read any one container. A reader noted after this
        // load sees the flag before it counts itself in.
        for (uint64_t readers = m_readers.load(std::memory_order_seq_cst); readers != 0;
             readers &= readers - 1) {
            const Slot& slot = m_slots[lowest_bit(readers)];
            while (slot.readers.load(std::memory_order_seq_cst) != 0)
                std::this_thread::yield();
        }
    }
    void unlock()
    {
        // A release is enough: a reader that still sees the flag only retries, and what the
        // writer changed is visible to any reader that sees it lowered.
        m_writer.store(false, std::memory_order_release);
        m_writers.unlock();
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
    // Threads in lock() or lock_shared() waiting on m_writers.
    std::atomic<int> m_waiting{0};
    std::mutex m_writers;
};

} // namespace DBTX
} // namespace QV
