// Scopes, their change journals and the scope manager.
#pragma once

#include "base/math/counter/wrap_counter.h"
#include "base/stlext/pointers.h"
#include "db/core/info.h"
#include "db/core/scope.h"
#include "db/core/transaction.h"
#include "db/tx/creation_queue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace QV {
namespace MSG {
class Iovector;
}
namespace DBTX {

class Database_impl;
class Net_link;
class Scope_manager;
class Info_container;

// One change of a transaction, kept until the transaction ends.
struct Dirty_tag {
    uint32_t m_tag;
    uint32_t m_version;
    uint32_t m_assembly_tag;
    uint32_t m_scope_id;
    uint32_t m_journal;
};

class Scope_impl : public DB::Scope {
public:
    struct Journal_entry {
        uint32_t m_tag;
        MATH::Wrap_counter m_transaction_id;
        uint32_t m_version;
        uint32_t m_assembly_tag;
        DB::Journal_type m_journal;
    };
    struct Wrap_less {
        bool operator()(MATH::Wrap_counter a, MATH::Wrap_counter b) const { return a < b; }
    };
    typedef std::multimap<MATH::Wrap_counter, Journal_entry, Wrap_less> Journal;

    Scope_impl(Scope_manager* manager, uint32_t id, Scope_impl* parent, DB::Privacy_level level);
    ~Scope_impl() override;

    void pin() override;
    void unpin() override;
    DB::Scope* create_child(DB::Privacy_level privacy_level) override;
    uint32_t get_id() const override { return m_id; }
    DB::Scope* get_parent() const override { return m_parent; }
    Scope_impl* get_parent_impl() const { return m_parent; }
    DB::Privacy_level get_privacy_level() const override { return m_level; }
    DB::Transaction* start_transaction() override;
    int get_pin_count() const;
    // False for a placeholder whose creation this host has not heard of.
    bool is_confirmed() const;

    size_t get_info_count() const;

    // Records the entries of this scope at the start of entries; returns how many it took.
    size_t update_journal(MATH::Wrap_counter transaction_id, MATH::Wrap_counter visibility_id,
                          const Dirty_tag* entries, size_t n);
    // Appends the changes after (since, number) up to until to out; false when the journal of
    // this scope or of an ancestor no longer reaches back that far.
    bool get_journal(MATH::Wrap_counter since, uint32_t number, MATH::Wrap_counter until,
                     DB::Journal_type mask, DB::Journal_list* out);
    MATH::Wrap_counter get_journal_start();
    // Every journal entry in journal order, under the journal's lock, with its start.
    void visit_journal(const std::function<void(MATH::Wrap_counter start, size_t size)>& head,
                       const std::function<void(const Journal_entry&)>& visit);
    size_t get_journal_size();

    static const size_t JOURNAL_CAP = 10000;

private:
    friend class Scope_manager;

    Scope_manager* m_manager;
    uint32_t m_id;
    Scope_impl* m_parent;
    DB::Privacy_level m_level;
    bool m_confirmed = true;
    // Written under the manager's lock; read without it by a store into the scope that
    // holds it pinned.
    std::atomic<bool> m_removed{false};
    // The manager holds one of the pins for another host's creation, which that host's
    // deletion (through the synchronizer) drops; a local holder's pins are never its to drop.
    bool m_held = true;
    int m_pins = 1;
    std::mutex m_journal_lock;
    Journal m_journal;
    MATH::Wrap_counter m_journal_start;
    // The records stored in this scope, linked through their Scope_link: under the scope
    // manager's lock, or under the info container's lock alone by a store that holds the
    // scope pinned. Every change of a pinned scope's list holds the container's lock, and an
    // unpinned scope takes no such store, so the two never meet on one list; the count is
    // read under the manager's lock alone.
    DB::Info* m_first_info = nullptr;
    std::atomic<size_t> m_info_count{0};
    void link_info(DB::Info* info);
    void unlink_info(DB::Info* info);
    // Unlinks every record, calling visit for each.
    template <typename Visit>
    void clear_infos(Visit visit);
};

// Holds one pin of a scope.
using Scope_pin = STLEXT::Intrusive_ptr<Scope_impl>;

class Scope_manager {
public:
    Scope_manager(Database_impl* database, Net_link* net);
    ~Scope_manager();

    Scope_impl* get_global_scope() { return m_global; }
    // A new scope below parent_id; the caller holds its creation pin. Null, with an error
    // saying why, when no id is left or the synchronizer made none within the creation wait.
    Scope_impl* create_scope(uint32_t parent_id, DB::Privacy_level level);
    // CREATION_WAIT (creation_queue.h) unless set.
    void set_creation_wait(double seconds);
    // A scope another host made, under the id it gave it; the creation pin stays with the
    // manager, as the scope lives here until its deletion is announced. An id already known
    // gives the scope there is.
    Scope_impl* create_received_scope(uint32_t id, uint32_t parent_id, DB::Privacy_level level);
    // The scope or null, not pinned.
    Scope_impl* lookup_scope(uint32_t id);
    // The same, but null for a placeholder as well.
    Scope_impl* lookup_confirmed_scope(uint32_t id);
    // The scope with that id, pinned for the caller; made as a placeholder when this host has
    // not heard of its creation yet (a message about another host's transaction came first):
    // no parent, level 0, not confirmed, held by its users' pins alone. Its creation, when it
    // comes, gives it its parent and level.
    Scope_pin get_scope(uint32_t id);
    Scope_pin lookup_scope_pinned(uint32_t id);
    // Puts a record filed in the container into the list of its scope, when that scope is
    // here, and takes it out again; under the manager's lock alone.
    void link_record(DB::Info* info);
    // link_record for each record marked filed, under one hold of the lock.
    void link_records(DB::Info* const* infos, const bool* filed, size_t count);
    // link_record, and link_records, for records of scope, which the caller holds pinned,
    // filed under the info container's lock: no other lock is taken. A removed scope takes
    // no record, as when it is no longer found.
    void link_record_into(Scope_impl* scope, DB::Info* info);
    void link_records_into(Scope_impl* scope, DB::Info* const* infos, const bool* filed,
                           size_t count);
    // Takes each record out of its scope's list, under one hold of the lock.
    void unlink_records(DB::Info* const* infos, size_t count);
    size_t get_nr_of_scopes();
    // What the administration pages show of a scope.
    struct Scope_row {
        uint32_t id;
        uint32_t parent; // 0 without parent
        DB::Privacy_level privacy;
        int pins;
        size_t infos;
        bool confirmed;
    };
    // The scopes with ids from `from` on, in id order, under the manager's lock; a visit
    // returns false to stop.
    void visit_scopes(uint32_t from, const std::function<bool(const Scope_row&)>& visit);
    Database_impl* get_database() const { return m_database; }
    Net_link* get_net() const { return m_net; }
    // The container whose records the scopes mark when they go.
    void set_info_container(Info_container* container) { m_container = container; }
    // Forgets every scope's records, before the container destroys them all.
    void forget_records();

    std::mutex& lock() { return m_lock; }

    // SCOPE_CREATE_REQ, SCOPE_CREATE_IND, SCOPE_DELETE_REQ, SCOPE_DELETE_IND and
    // SCOPE_REPORT_IND from host; malformed ones, and those that only the synchronizer sends
    // or takes, when they come from or reach another host, are dropped.
    void scope_create_req_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void scope_create_ind_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void scope_delete_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void scope_deleted_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void scope_report_ind_pdu_callback(const MSG::Iovector* message, uint32_t host);
    // Another host joined or left.
    void membership_callback(unsigned int host, bool joined);
    void synchronizer_callback();
    // The synchronizer took this host back after it had dropped it: what this host asked
    // meanwhile was lost, and is asked again.
    void ask_again();
    // Creation requests waiting for their scope (this host's and, on the synchronizer while
    // it waits for reports, other hosts').
    size_t get_nr_of_pending();
    bool is_recovering();
    // At most this many requests of other hosts wait here for a recovery to end.
    static const size_t MAX_QUEUED_REQUESTS = 65536;
    // Ids a synchronizer skips once its recovery ends; a former synchronizer's scopes that
    // nobody heard of lie below the gap.
    static const uint64_t RECOVERY_ID_GAP = 4096;

private:
    friend class Scope_impl;

    // What a scope creation asks for.
    struct Creation {
        uint32_t m_parent;
        DB::Privacy_level m_level;
        bool operator==(const Creation& other) const
        {
            return m_parent == other.m_parent && m_level == other.m_level;
        }
    };

    // The creation pin of a new scope, or the one a placeholder gets, is the manager's.
    Scope_impl* internal_create_scope(uint32_t id, uint32_t parent_id, DB::Privacy_level level);
    // Lock held: the scope was deleted elsewhere; it leaves the set, and goes once no local
    // holder pins it.
    void release_deleted(Scope_impl* scope);
    // The last pin has gone (lock held): its records are marked and it leaves the set.
    void delete_scope(Scope_impl* scope);
    // Lock held: takes the scope out of the set and tells the cluster.
    void internal_remove_scope(Scope_impl* scope);
    // Lock held: the next id, 0 when none is left.
    uint32_t take_id();
    void send_create_ind(uint32_t creator, uint32_t id, uint32_t parent_id,
                         DB::Privacy_level level);
    void send_create_req(uint32_t parent_id, DB::Privacy_level level);
    void send_delete_reqs();
    void recovery_finished();
    // Lock held: drops one pin, letting the scope go at the last one.
    void unpin_locked(Scope_impl* scope);

    Database_impl* m_database;
    Net_link* m_net;
    Info_container* m_container = nullptr;
    std::mutex m_lock;
    std::map<uint32_t, Scope_impl*> m_scopes;
    // 64 bits wide so that the last id does not wrap around to the global scope's.
    uint64_t m_next_id = 1;
    Scope_impl* m_global;
    Creation_queue<Creation, Scope_impl> m_pending;
    std::set<uint32_t> m_hosts;
    std::set<uint32_t> m_awaited;
    double m_creation_wait = CREATION_WAIT;
    // Hosts whose report came before this host learnt that it is the new synchronizer.
    std::set<uint32_t> m_reported;
    // Scopes taken out of the set while still pinned (a child, a transaction), which the
    // manager destroys with itself if they are still there then.
    std::set<Scope_impl*> m_detached;
    // Lock held: out of the set, kept among the detached until destroyed.
    void detach(Scope_impl* scope);
    // Scopes this host let go and asked the synchronizer to delete.
    std::set<uint32_t> m_deleted_here;
    bool m_armed = false;
};

} // namespace DBTX
} // namespace QV
