// Tag locks: one thread of one host at a time holds the lock of a tag, recursively, and
// waiting threads get it in the order they asked. A host alone is its own arbiter.
//
// A thread is known by its own identity, not by its thread-record number: threads without a
// record (the main thread, threads of a host application) all read number 0, and two of them
// must not both own one lock.
#pragma once

#include "db/core/types.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace QV {
namespace DBTX {

class Lock_manager {
public:
    // Returns when the calling thread holds the tag's lock; a holder locking again nests.
    void lock_tag(DB::Tag tag);
    // Gives one level back; the last one hands the lock to the longest waiter.
    void unlock_tag(DB::Tag tag);
    // Logs an error unless the calling thread holds the tag's lock.
    void check_is_locked(DB::Tag tag);
    // Tags held or waited for.
    size_t get_nr_of_locked_tags();
    // Every locked tag in tag order with the number of requests for it (the holder's and the
    // waiters'), under the manager's lock.
    void visit_locks(const std::function<void(DB::Tag tag, size_t requests)>& visit);

private:
    struct Request {
        std::thread::id m_thread;
        bool m_granted = false;
        std::condition_variable m_granted_condition;
    };
    struct Locked_tag {
        bool m_held = false;
        std::thread::id m_owner;
        int32_t m_nesting = 0;
        std::deque<Request*> m_waiters;
    };
    // Hands a free lock to its first waiter, or forgets the tag when nobody waits.
    void wakeup_waiting_request(std::map<DB::Tag, Locked_tag>::iterator locked);

    std::mutex m_lock;
    std::map<DB::Tag, Locked_tag> m_locked;
};

} // namespace DBTX
} // namespace QV
