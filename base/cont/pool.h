// Thread-safe free list of whole objects that are expensive to build. Objects handed out are
// not tracked; they belong to their user until given back.
#pragma once

#include "base/thread/thread.h"

#include <vector>

namespace QV {
namespace CONT {

template <typename T>
struct Default_pool_allocator {
    T* alloc() { return new T(); }
    void destroy(T* object) { delete object; }
};

template <typename T, typename Allocator = Default_pool_allocator<T>>
class Pool {
public:
    Pool() = default;
    explicit Pool(const Allocator& allocator) : m_allocator(allocator) {}
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() { clear(); }

    // The object given back last, or a new one made outside the lock.
    T* get()
    {
        {
            THREAD::Lock::Block block(&m_lock);
            if (!m_free.empty()) {
                T* object = m_free.back();
                m_free.pop_back();
                return object;
            }
        }
        return m_allocator.alloc();
    }

    void give_back(T* object)
    {
        THREAD::Lock::Block block(&m_lock);
        m_free.push_back(object);
    }
    void release(T* object) { give_back(object); }

    // Destroys every idle object, the newest first.
    void clear()
    {
        THREAD::Lock::Block block(&m_lock);
        while (!m_free.empty()) {
            m_allocator.destroy(m_free.back());
            m_free.pop_back();
        }
    }

    size_t get_idle_count()
    {
        THREAD::Lock::Block block(&m_lock);
        return m_free.size();
    }

private:
    Allocator m_allocator;
    std::vector<T*> m_free;
    THREAD::Lock m_lock;
};

} // namespace CONT
} // namespace QV
