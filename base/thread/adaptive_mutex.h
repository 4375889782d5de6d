#ifndef BASE_THREAD_ADAPTIVE_MUTEX_H
#define BASE_THREAD_ADAPTIVE_MUTEX_H

// A mutex of one int, for std::lock_guard and std::unique_lock, held for short stretches: a
// waiter spins for about as long as a few holders take before it sleeps on a futex, and an
// unlock calls the kernel only when someone sleeps. Small enough to sit in objects kept by
// the thousand (a std::mutex is forty bytes), and it blocks under contention as a mutex does.
// ThreadSanitizer sees it as a mutex, with its lock order and misuse checks.

#include <atomic>

#if defined(__SANITIZE_THREAD__)
#define VESK_ADAPTIVE_MUTEX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VESK_ADAPTIVE_MUTEX_TSAN 1
#endif
#endif

#ifdef VESK_ADAPTIVE_MUTEX_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace QV {
namespace THREAD {

class Adaptive_mutex {
public:
#ifdef VESK_ADAPTIVE_MUTEX_TSAN
    Adaptive_mutex() noexcept { __tsan_mutex_create(this, __tsan_mutex_not_static); }
    ~Adaptive_mutex() { __tsan_mutex_destroy(this, __tsan_mutex_not_static); }
#else
    Adaptive_mutex() noexcept = default;
#endif
    Adaptive_mutex(const Adaptive_mutex&) = delete;
    Adaptive_mutex& operator=(const Adaptive_mutex&) = delete;

    void lock()
    {
        annotate_pre_lock(0);
        if (!take())
            lock_contended();
        annotate_post_lock(0);
    }
    bool try_lock()
    {
        annotate_pre_lock(TRY);
        const bool taken = m_state.load(std::memory_order_relaxed) == FREE && take();
        annotate_post_lock(taken ? TRY : TRY | TRY_FAILED);
        return taken;
    }
    void unlock()
    {
#ifdef VESK_ADAPTIVE_MUTEX_TSAN
        __tsan_mutex_pre_unlock(this, 0);
#endif
        if (m_state.exchange(FREE, std::memory_order_release) == HELD_WITH_SLEEPERS)
            wake_one();
#ifdef VESK_ADAPTIVE_MUTEX_TSAN
        __tsan_mutex_post_unlock(this, 0);
#endif
    }

private:
    enum : int { FREE = 0, HELD = 1, HELD_WITH_SLEEPERS = 2 };
#ifdef VESK_ADAPTIVE_MUTEX_TSAN
    static const unsigned TRY = __tsan_mutex_try_lock;
    static const unsigned TRY_FAILED = __tsan_mutex_try_lock_failed;
    void annotate_pre_lock(unsigned flags) { __tsan_mutex_pre_lock(this, flags); }
    void annotate_post_lock(unsigned flags) { __tsan_mutex_post_lock(this, flags, 0); }
#else
    static const unsigned TRY = 0;
    static const unsigned TRY_FAILED = 0;
    void annotate_pre_lock(unsigned) {}
    void annotate_post_lock(unsigned) {}
#endif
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
