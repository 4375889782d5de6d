// Tag locks. On a host alone a tag's lock is held by one thread at a time.
#pragma once

#include "db/core/types.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace QV {
namespace DBTX {

class Lock_manager {
public:
    void lock_tag(DB::Tag tag);
    void unlock_tag(DB::Tag tag);
    // Logs an error unless the calling thread holds the tag's lock.
    void check_is_locked(DB::Tag tag);

private:
    std::mutex m_lock;
    std::condition_variable m_released;
    std::map<DB::Tag, std::thread::id> m_holders;
};

} // namespace DBTX
} // namespace QV
