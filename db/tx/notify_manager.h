// Notifications on tags: a thread waits, with a time limit, until another notifies the tag.
// Time limits run on the monotonic clock, so setting the wall clock neither ends a wait early
// nor stretches it.
#pragma once

#include "db/core/types.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace QV {
namespace DBTX {

class Notify_manager {
public:
    // True when tag was notified within time_limit seconds (a negative limit waits forever),
    // or when a host left the cluster meanwhile: it may have been the one to notify, so the
    // waiter looks again at what it waits for.
    bool wait_for_notify(DB::Tag tag, double time_limit);
    // Wakes every thread waiting on tag; a notification nobody waits for is lost.
    void notify(DB::Tag tag);
    // Wakes every waiting thread.
    void host_left();
    // How many tags the manager keeps anything for: those waited on.
    size_t get_nr_of_tags();

private:
    struct Waited {
        uint64_t generation = 0; // notifications given while it was waited on
        unsigned int waiters = 0;
    };
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Only tags waited on, so that tags named by other hosts leave nothing behind.
    std::map<DB::Tag, Waited> m_waited;
    uint64_t m_departures = 0;
};

} // namespace DBTX
} // namespace QV
