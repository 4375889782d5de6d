// Tag locks: one thread of one host at a time holds the lock of a tag, recursively, and
// waiting threads get it in the order they asked. The cluster's synchronizer arbitrates: it
// keeps who holds and who waits for every lock, grants with LOCK_TAG_IND and is given locks
// back with UNLOCK_TAG_REQ; after a change of synchronizer every host reports what it holds
// and waits for, and the new one grants nothing before the reports are in. A host alone is
// its own arbiter.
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
#include <set>
#include <thread>

namespace QV {
namespace MSG {
class Iovector;
}
namespace DBTX {

class Net_link;

class Lock_manager {
public:
    explicit Lock_manager(Net_link* net = nullptr) : m_net(net) {}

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
    // The host holding the tag's lock as this host knows it; 0 when free or unknown.
    uint32_t get_owner_host(DB::Tag tag);

    // LOCK_TAG_REQ, LOCK_TAG_IND, UNLOCK_TAG_REQ and LOCK_REPORT_IND from host; malformed
    // ones, and those that only the synchronizer (or only a host asked by it) takes, when
    // they reach another, are dropped.
    void lock_tag_req_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void lock_tag_ind_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void unlock_tag_req_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void lock_report_ind_pdu_callback(const MSG::Iovector* message, uint32_t host);
    // Another host joined or left.
    void membership_callback(unsigned int host, bool joined);
    void synchronizer_callback();
    // The synchronizer took this host back after it had dropped it, and with it the locks
    // held here and the requests of the threads waiting here: every one is asked again, the
    // held ones first, so that the synchronizer knows again who holds what. Until a held one
    // is granted again this host is not its holder: other threads here wait for it, and its
    // holder, which cannot be stopped, is told when another host took it meanwhile; that
    // holder's unlocks give nothing back that is not this host's.
    void ask_again();
    // Sends the synchronizer the locks this host holds, before ask_again() gives them up: one
    // that took this host for gone while it awaited the reports awaits it again, and takes
    // from it what the host standing in for it granted here.
    void report_again();
    bool is_recovering();

private:
    struct Request {
        std::thread::id m_thread;
        bool m_granted = false;
        std::condition_variable m_granted_condition;
    };
    // A waiter: a thread of this host (request set) or, on the synchronizer, another host.
    // On the synchronizer a waiter of this host without a request stands for the lost holder
    // (below) asking for the lock again.
    struct Waiter {
        uint32_t m_host;
        Request* m_request;
        // A host taken back asked again for a lock it held: it is told if it has to wait.
        bool m_owes_answer = false;
    };
    struct Locked_tag {
        uint32_t m_owner_host = 0; // 0: free
        std::thread::id m_owner;   // on the owner's host
        int32_t m_nesting = 0;
        std::deque<Waiter> m_waiters;
        // The thread here that held the lock when the cluster dropped this host, and its
        // nesting, while the cluster does not count this host as the lock's holder.
        std::thread::id m_lost_owner;
        int32_t m_lost_nesting = 0;
        // Elsewhere than on the synchronizer: this host asked again for the lock the lost
        // holder had, so the next grant is that request's.
        bool m_asked_again = false;
        // The lost holder was told that another host had the lock.
        bool m_told = false;
        // On a synchronizer taken back: the thread here has held the lock since before the
        // others dropped this host, so a report of another host holding it wins, also one
        // that comes after the recovery ended.
        bool m_held_through_take_back = false;
    };
    typedef std::map<DB::Tag, Locked_tag>::iterator Iterator;

    uint32_t own_id() const;
    void send_tag(int type, DB::Tag tag, uint32_t host, uint8_t flags = 0);
    // Hands a free lock to its first waiter, or forgets the tag when nobody waits.
    void wakeup_waiting_request(Iterator locked);
    void recovery_finished();
    // Held locks only: what this host waits for it asks again.
    void send_lock_report(bool held_only = false);
    // The holder here loses the lock to the cluster's view; it is asked for again.
    void lose_holder(Locked_tag& locked);
    // The error line that tells the lost holder, once.
    void tell_lost(DB::Tag tag, Locked_tag& locked);
    bool has_lost_holder(const Locked_tag& locked, std::thread::id thread) const
    {
        return locked.m_lost_nesting > 0 && locked.m_lost_owner == thread;
    }
    // Gives a grant to the lost holder if it still holds; false when it has let go.
    bool give_back_to_lost_holder(Locked_tag& locked);
    // Drops a locked tag that nobody holds, waits for or asked for again.
    void forget_if_unused(Iterator found);

    Net_link* m_net;
    std::mutex m_lock;
    std::map<DB::Tag, Locked_tag> m_locked;
    std::set<uint32_t> m_members;
    std::set<uint32_t> m_pending_reports;
    // Hosts that left during a recovery, since this host became the synchronizer: one that
    // joins again is awaited once more, also after the recovery ended, as its leave may have
    // been only a new incarnation seen late, with its threads still holding what they held.
    std::set<uint32_t> m_unreported;
    // Hosts seen to leave and not back since. Of those, one that a synchronizer taken back
    // saw leave before it heard it is the synchronizer again may have stood in.
    std::set<uint32_t> m_away;
    bool m_armed = false;
    // The synchronizer as last announced.
    uint32_t m_last_synchronizer = 0;
};

} // namespace DBTX
} // namespace QV
