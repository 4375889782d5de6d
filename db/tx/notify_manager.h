// Notifications on tags: a thread waits, with a time limit, until another notifies the tag.
// Time limits run on the monotonic clock, so setting the wall clock neither ends a wait early
// nor stretches it.
#pragma once

#include "db/core/types.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace QV {
namespace DBTX {

class Notify_manager {
public:
    // True when tag was notified within time_limit seconds (a negative limit waits forever).
    bool wait_for_notify(DB::Tag tag, double time_limit);
    // Wakes every thread waiting on tag.
    void notify(DB::Tag tag);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Notifications given per tag; a waiter returns when the count moves.
    std::map<DB::Tag, uint64_t> m_generation;
};

} // namespace DBTX
} // namespace QV
