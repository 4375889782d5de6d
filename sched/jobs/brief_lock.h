// Locks held for a few instructions: the run queues, the job map and a record while its
// status changes. A thread that finds one taken tries again for a short while before it
// sleeps on it, as a sleep and wake-up on the futex cost far more than the wait; under
// contention plain mutexes made the advising thread and the workers take turns sleeping.
#pragma once

#include <atomic>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace QV {
namespace SCHED {

inline void relax_cpu()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The tries before sleeping: a few microseconds, about the longest such a lock is held.
const int BRIEF_LOCK_TRIES = 48;

inline void lock_briefly(std::mutex& mutex)
{
    for (int i = 0; i < BRIEF_LOCK_TRIES; ++i) {
        if (mutex.try_lock())
            return;
        relax_cpu();
    }
    mutex.lock();
}

// A std::mutex locked as lock_briefly does, for std::lock_guard and std::unique_lock. While
// it is held, those trying again read a flag rather than try the mutex: many threads trying
// a taken mutex at once keep moving its cache line away from the thread that holds it. The
// flag is a hint only; the mutex decides.
class Brief_mutex {
public:
    Brief_mutex() = default;
    Brief_mutex(const Brief_mutex&) = delete;
    Brief_mutex& operator=(const Brief_mutex&) = delete;
    void lock()
    {
        for (int i = 0; i < BRIEF_LOCK_TRIES; ++i) {
            if (!m_held.load(std::memory_order_relaxed) && m_mutex.try_lock()) {
                m_held.store(true, std::memory_order_relaxed);
                return;
            }
            relax_cpu();
        }
        m_mutex.lock();
        m_held.store(true, std::memory_order_relaxed);
    }
    bool try_lock()
    {
        if (!m_mutex.try_lock())
            return false;
        m_held.store(true, std::memory_order_relaxed);
        return true;
    }
    void unlock()
    {
        m_held.store(false, std::memory_order_relaxed);
        m_mutex.unlock();
    }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_held{false};
};

} // namespace SCHED
} // namespace QV
