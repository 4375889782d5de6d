#include "base/thread/adaptive_mutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace QV {
namespace THREAD {

void Adaptive_mutex::lock_contended()
{
    // Spinning reads the line without taking it from the holder; the count is a few
    // microseconds, several holders' worth of lines.
    for (int spin = 0; spin < 256; ++spin) {
        if (m_state.load(std::memory_order_relaxed) == FREE) {
            int expected = FREE;
            if (m_state.compare_exchange_weak(expected, HELD, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                return;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    // From here on the lock is marked as having sleepers, so the holder's unlock wakes one.
    while (m_state.exchange(HELD_WITH_SLEEPERS, std::memory_order_acquire) != FREE)
        syscall(SYS_futex, reinterpret_cast<int*>(&m_state), FUTEX_WAIT_PRIVATE,
                HELD_WITH_SLEEPERS, nullptr, nullptr, 0);
}

void Adaptive_mutex::wake_one()
{
    syscall(SYS_futex, reinterpret_cast<int*>(&m_state), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
}

} // namespace THREAD
} // namespace QV
