// A reader-writer lock whose readers do not share a cache line: each thread counts itself in
// one of 64 slots, so element lookups on many threads do not all bounce one counter. A writer
// raises its flag, then waits until every slot has drained; readers that see the flag step
// back and wait for the writer. Writers are rare here (stores and collection steps), reads are
// every element access.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace QV {
namespace DBTX {

class Reader_lock {
public:
    static const unsigned int SLOTS = 64;

    void lock_shared()
    {
        Slot& slot = m_slots[slot_index()];
        for (;;) {
            slot.readers.fetch_add(1, std::memory_order_seq_cst);
            if (!m_writer.load(std::memory_order_seq_cst))
                return;
            slot.readers.fetch_sub(1, std::memory_order_seq_cst);
            // Queue behind the writer instead of spinning against it.
            std::lock_guard<std::mutex> wait(m_writers);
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
        m_writers.lock();
        m_writer.store(true, std::memory_order_seq_cst);
        for (Slot& slot : m_slots)
            while (slot.readers.load(std::memory_order_seq_cst) != 0)
                std::this_thread::yield();
    }
    void unlock()
    {
        m_writer.store(false, std::memory_order_seq_cst);
        m_writers.unlock();
    }

private:
    struct alignas(64) Slot {
        std::atomic<int> readers{0};
    };

    static unsigned int slot_index()
    {
        static std::atomic<unsigned int> next{0};
        thread_local unsigned int index = next.fetch_add(1) % SLOTS;
        return index;
    }

    Slot m_slots[SLOTS];
    std::atomic<bool> m_writer{false};
    std::mutex m_writers;
};

} // namespace DBTX
} // namespace QV
