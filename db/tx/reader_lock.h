// A reader-writer lock whose readers do not share a cache line: each thread counts itself in
// one of 64 slots, so element lookups on many threads do not all bounce one counter. A writer
// raises its flag, then waits until every slot has drained; readers that see the flag step
// back and wait for the writer. Writers are rare here (stores and collection steps), reads are
// every element access.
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
        Slot& slot = m_slots[slot_index()];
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
        Slot& slot = m_slots[slot_index()];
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
            // costs less than falling asleep on the mutex and being woken.
            bool taken = false;
            for (int i = 0; i < WRITER_SPINS && !taken; ++i) {
                SCHED::relax_cpu();
                taken = m_writers.try_lock();
            }
            if (!taken)
                m_writers.lock();
            m_waiting.fetch_sub(1, std::memory_order_relaxed);
        }
        m_writer.store(true, std::memory_order_seq_cst);
        // Only the slots handed to threads so far: each is another line to read, and most
        // processes have far fewer threads than slots. A thread given a slot after this count
        // was read sees the flag before it counts itself in.
        unsigned int used = assigned().load(std::memory_order_seq_cst);
        if (used > SLOTS)
            used = SLOTS;
        for (unsigned int i = 0; i < used; ++i)
            while (m_slots[i].readers.load(std::memory_order_seq_cst) != 0)
                std::this_thread::yield();
    }
    void unlock()
    {
        m_writer.store(false, std::memory_order_seq_cst);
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

    Slot m_slots[SLOTS];
    std::atomic<bool> m_writer{false};
    // Threads in lock() or lock_shared() waiting on m_writers.
    std::atomic<int> m_waiting{0};
    std::mutex m_writers;
};

} // namespace DBTX
} // namespace QV
