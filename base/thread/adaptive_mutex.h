#ifndef BASE_THREAD_ADAPTIVE_MUTEX_H
#define BASE_THREAD_ADAPTIVE_MUTEX_H

// A mutex of one int, for std::lock_guard and std::unique_lock, held for short stretches: a
// waiter spins for about as long as a few holders take before it sleeps on a futex, and an
// unlock calls the kernel only when someone sleeps. Small enough to sit in objects kept by
// the thousand (a std::mutex is forty bytes), and it blocks under contention as a mutex does.
// ThreadSanitizer sees it as a mutex, with its lock order and misuse checks.

#include "base/thread/lock_annotations.h"

#include <atomic>

namespace QV {
namespace THREAD {

class Adaptive_mutex {
public:
#ifdef VESK_LOCK_ANNOTATIONS
    Adaptive_mutex() noexcept { Lock_annotations::created(this); }
    ~Adaptive_mutex() { Lock_annotations::destroyed(this); }
#else
    Adaptive_mutex() noexcept = default;
#endif
    Adaptive_mutex(const Adaptive_mutex&) = delete;
    Adaptive_mutex& operator=(const Adaptive_mutex&) = delete;

    void lock()
    {
        Lock_annotations::pre_lock(this, 0);
        if (!take())
            lock_contended();
        Lock_annotations::post_lock(this, 0);
    }
    bool try_lock()
    {
        Lock_annotations::pre_lock(this, TRY);
        const bool taken = m_state.load(std::memory_order_relaxed) == FREE && take();
        Lock_annotations::post_lock(this, taken ? TRY : TRY | TRY_FAILED);
        return taken;
    }
    void unlock()
    {
        Lock_annotations::pre_unlock(this, 0);
        if (m_state.exchange(FREE, std::memory_order_release) == HELD_WITH_SLEEPERS)
            wake_one();
        Lock_annotations::post_unlock(this, 0);
    }

private:
    enum : int { FREE = 0, HELD = 1, HELD_WITH_SLEEPERS = 2 };
    static const unsigned TRY = Lock_annotations::TRY;
    static const unsigned TRY_FAILED = Lock_annotations::TRY_FAILED;
    bool take()
    {
        int expected = FREE;
        return m_state.compare_exchange_strong(expected, HELD, std::memory_order_acquire,
                                               std::memory_order_relaxed);
    }
    void lock_contended();
    void wake_one();

    std::atomic<int> m_state{FREE};
};

} // namespace THREAD
} // namespace QV

#endif
