// Locks held for a few instructions: the run queues, the job map and a record while its
// status changes. A thread that finds one taken tries again for a short while before it
// sleeps, as a sleep and wake-up on a futex cost far more than the wait; under
// contention plain mutexes made the advising thread and the workers take turns sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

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

// Asks for a line that this thread will write soon in the state that lets it write: a line
// another core wrote last costs the writer a miss at its next fence otherwise. A plain
// prefetch fetches it for reading only, and the write still waits for the other copies to go.
inline void prefetch_for_write(const void* address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address, 1, 3);
#endif
}

// The tries before yielding: a few microseconds, about the longest such a lock is held.
const int BRIEF_LOCK_TRIES = 48;
// The yields before a Brief_mutex waiter sleeps between tries.
const int BRIEF_LOCK_YIELDS = 64;

// A lock for a few instructions, for std::lock_guard and std::unique_lock: the run queues,
// the job map and the job records, which the advising and reading threads take several
// times per job. It is one atomic flag: taking it costs one exchange and letting it go a
// plain store, where a mutex's unlock is a second atomic exchange (most of the cost of the
// job map's lock, when nobody else wants it). A thread that finds it taken reads the flag rather than tries it (many
// threads trying at once keep moving its cache line away from the holder), yields after a
// few microseconds, and after many yields sleeps briefly, so that a holder preempted on a
// busy machine gets the processor back.
class Brief_mutex {
public:
    Brief_mutex() = default;
    Brief_mutex(const Brief_mutex&) = delete;
    Brief_mutex& operator=(const Brief_mutex&) = delete;
    void lock()
    {
        if (!m_held.exchange(true, std::memory_order_acquire))
            return;
        lock_contended();
    }
    bool try_lock()
    {
        return !m_held.load(std::memory_order_relaxed) &&
               !m_held.exchange(true, std::memory_order_acquire);
    }
    void unlock() { m_held.store(false, std::memory_order_release); }

private:
    void lock_contended()
    {
        for (int i = 0;; ++i) {
            if (try_lock())
                return;
            if (i < BRIEF_LOCK_TRIES)
                relax_cpu();
            else if (i < BRIEF_LOCK_TRIES + BRIEF_LOCK_YIELDS)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }

    std::atomic<bool> m_held{false};
};

} // namespace SCHED
} // namespace QV
