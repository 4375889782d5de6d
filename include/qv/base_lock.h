#ifndef QV_BASE_LOCK_H
#define QV_BASE_LOCK_H

// The lock of the public plug-in interface. Plug-ins compile against the public headers only,
// so it is defined here inline over a POSIX mutex with default (non-recursive) attributes.

#include <pthread.h>

namespace qv {
namespace base {

class Lock
{
public:
    constexpr Lock() noexcept : m_mutex(PTHREAD_MUTEX_INITIALIZER) {}
    ~Lock() { pthread_mutex_destroy(&m_mutex); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock() { pthread_mutex_lock(&m_mutex); }
    void unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};

} // namespace base
} // namespace qv

#endif
