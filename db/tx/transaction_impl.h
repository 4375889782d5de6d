// The transaction of this host's database.
#pragma once

#include "base/math/counter/wrap_counter.h"
#include "db/core/transaction.h"
#include "db/jobtx/update_list.h"
#include "db/tx/scope.h"
#include "sched/jobs/brief_lock.h"

#include <condition_variable>
#include <list>
#include <set>
#include <utility>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace QV {
namespace DBTX {

class Database_impl;
class Info_container;
class Transaction_manager;

class Transaction_impl : public DB::Transaction {
public:
    enum State { OPEN = 0, COMMITTED = 1, ABORTED = 2 };

    // Pin count 1 (the manager's set); pins the scope.
    Transaction_impl(Transaction_manager* manager, uint32_t creator, Scope_impl* scope,
                     MATH::Wrap_counter id);

    void pin() override;
    void unpin() override;
    // False also when its acknowledgements failed, and on the synchronizer of a cluster when
    // no other host is known to have taken its end (Transaction_manager::end_transaction).
    bool commit() override;
    void abort() override;
    bool is_open() const override { return get_state() == OPEN; }

    DB::Tag reserve_tag() override;
    DB::Tag store(DB::Element_base* element, const char* name = nullptr,
                  DB::Tag assembly_tag = DB::Tag(), DB::Privacy_level privacy_level = 0,
                  DB::Privacy_level store_level = 255) override;
    void store(DB::Tag tag, DB::Element_base* element, const char* name = nullptr,
               DB::Tag assembly_tag = DB::Tag(), DB::Privacy_level privacy_level = 0,
               DB::Journal_type journal = DB::JOURNAL_NONE,
               DB::Privacy_level store_level = 255) override;
    void store_many(DB::Element_base* const* elements, size_t count, DB::Tag* tags) override;
    DB::Tag store_for_reference_counting(DB::Element_base* element, const char* name = nullptr,
                                         DB::Tag assembly_tag = DB::Tag(),
                                         DB::Privacy_level privacy_level = 0,
                                         DB::Privacy_level store_level = 255) override;
    void store_for_reference_counting(DB::Tag tag, DB::Element_base* element,
                                      const char* name = nullptr,
                                      DB::Tag assembly_tag = DB::Tag(),
                                      DB::Privacy_level privacy_level = 0,
                                      DB::Journal_type journal = DB::JOURNAL_NONE,
                                      DB::Privacy_level store_level = 255) override;
    DB::Tag store(DB::Job_base* job, const char* name = nullptr, DB::Tag assembly_tag = DB::Tag(),
                  DB::Privacy_level privacy_level = 0,
                  DB::Privacy_level store_level = 255) override;
    void store(DB::Tag tag, DB::Job_base* job, const char* name = nullptr,
               DB::Tag assembly_tag = DB::Tag(), DB::Privacy_level privacy_level = 0,
               DB::Journal_type journal = DB::JOURNAL_NONE,
               DB::Privacy_level store_level = 255) override;
    DB::Tag store_for_reference_counting(DB::Job_base* job, const char* name = nullptr,
                                         DB::Tag assembly_tag = DB::Tag(),
                                         DB::Privacy_level privacy_level = 0,
                                         DB::Privacy_level store_level = 255) override;
    void store_for_reference_counting(DB::Tag tag, DB::Job_base* job, const char* name = nullptr,
                                      DB::Tag assembly_tag = DB::Tag(),
                                      DB::Privacy_level privacy_level = 0,
                                      DB::Journal_type journal = DB::JOURNAL_NONE,
                                      DB::Privacy_level store_level = 255) override;
    void invalidate_job_results(DB::Tag tag) override;
    DB::Tag store_child_tag(DB::Tag tag, DB::Element_base* element, const char* name,
                            DB::Tag assembly_tag, DB::Privacy_level privacy_level,
                            MATH::Wrap_counter transaction_id,
                            DB::Privacy_level store_level = 255) override;
    DB::Tag store_child_tag(DB::Tag tag, DB::Job_base* job, const char* name,
                            DB::Tag assembly_tag, DB::Privacy_level privacy_level,
                            MATH::Wrap_counter transaction_id,
                            DB::Privacy_level store_level = 255) override;
    bool get_tag_is_job(DB::Tag tag) override;
    void execute_fragmented(DB::Fragmented_job* job, uint64_t count) override;
    void cancel_fragmented_jobs() override;
    bool get_fragmented_jobs_cancelled() override { return m_fragmented_jobs_cancelled.load(); }
    DB::Info* get_job(DB::Tag tag) override;
    void store_job_result(DB::Tag tag, DB::Element_base* element) override;
    void send_element_to_host(DB::Tag tag, uint32_t host) override;
    bool remove(DB::Tag tag, bool own_scope_only = false) override;
    void advise(DB::Tag tag) override;
    void localize(DB::Tag tag, DB::Privacy_level privacy_level, DB::Journal_type journal) override;
    const char* tag_to_name(DB::Tag tag) override;
    DB::Tag name_to_tag(const char* name) override;
    unsigned int get_class_id(DB::Tag tag) override;
    DB::Tag_version get_tag_version(DB::Tag tag) override;
    uint32_t get_update_sequence_number() override;
    uint32_t get_tag_reference_count(DB::Tag tag) override;
    bool can_reference_tag(DB::Tag tag, DB::Tag referenced_tag) override;
    bool get_tag_is_removed(DB::Tag tag) override;
    DB::Privacy_level get_tag_privacy_level(DB::Tag tag) override;
    MATH::Wrap_counter get_id() const override { return m_id; }
    DB::Journal_list* get_journal(MATH::Wrap_counter start_id, uint32_t start_number,
                                  DB::Journal_type mask) override;
    DB::Tag store_deferred(const char* name, DB::Tag assembly_tag,
                           DB::Privacy_level privacy_level, int64_t locator,
                           const std::set<DB::Tag>* references) override;
    void overwrite_element(DB::Tag tag, DB::Element_base* element) override;
    DB::Scope* get_scope() override { return get_scope_impl(); }
    DB::Info* edit_element(DB::Tag tag) override;
    void finish_edit(DB::Info* info, DB::Journal_type journal) override;
    DB::Info* get_element(DB::Tag tag, bool wait) override;
    DB::Info* read_element(DB::Tag tag, bool wait, DB::Record_hold* hold) override;
    DB::Element_base* construct_empty_element(unsigned int class_id) override;
    Transaction_impl* get_real_transaction() override { return this; }

    Scope_impl* get_scope_impl() const { return m_scope_view.load(std::memory_order_acquire); }
    uint32_t get_creator_id() const { return m_creator.load(std::memory_order_acquire); }
    // False for a placeholder: made for a message about it that came before its creation, it
    // has no creator (0) and no scope, and only collects what such messages carry.
    bool get_creation_seen() const { return m_creation_seen.load(std::memory_order_acquire); }
    void set_placeholder() { m_creation_seen.store(false, std::memory_order_release); }
    // The creation came (the manager's lock held): the placeholder takes its creator and
    // scope (pinning it) and wakes whoever waits for it. An acknowledgement request from
    // another host than the creator is forgotten.
    void creation_seen(uint32_t creator, Scope_impl* scope);
    State get_state() const { return static_cast<State>(m_state.load(std::memory_order_acquire)); }
    MATH::Wrap_counter get_visibility_id() const
    {
        return MATH::Wrap_counter(m_visibility_id.load(std::memory_order_acquire));
    }
    // Set by the manager when the transaction ends: the visibility id first, then the state.
    void set_end(MATH::Wrap_counter visibility_id, State state)
    {
        m_visibility_id.store(visibility_id.get_uint(), std::memory_order_release);
        {
            // Stored under the lock a waiter checks the state under, so no wake-up is missed.
            std::lock_guard<std::mutex> guard(m_end_lock);
            m_state.store(state, std::memory_order_release);
        }
        m_ended.notify_all();
    }
    // Gives back the pins taken ahead for records not stored; a store that comes later pins
    // for its own record alone. take_dirty_tags does it as the transaction ends; the manager
    // calls it for a transaction still open when the manager goes.
    void release_spare_pins();
    // Blocks until the transaction has ended (on another host than the synchronizer, a
    // commit or abort ends it once the synchronizer's end comes back) or seconds passed;
    // true when it ended.
    bool wait_for_end(double seconds);
    uint32_t get_pin_count() const { return m_pins.load(); }
    // Whether a reader with that id sees this transaction's versions.
    bool is_visible(MATH::Wrap_counter reader) const
    {
        if (reader == m_id)
            return true;
        if (get_state() != COMMITTED)
            return false;
        return get_visibility_id() <= reader;
    }
    // No open transaction can tell other's versions from this one's.
    bool obsoletes(const Transaction_impl* other) const;
    // Takes the dirty tags out (the manager journals them at the end), and gives back the
    // pins taken ahead.
    std::vector<Dirty_tag> take_dirty_tags();
    // For a transaction no other thread reaches yet, before its first mark: its marks go into
    // room (emptied) that another transaction's marks had.
    void reuse_marks_room(std::vector<Dirty_tag> room);
    // A change of this transaction another host made: it reaches the scope journals when the
    // transaction ends here.
    void add_received_dirty_tag(const Dirty_tag& entry);
    // Updates: every host numbers the versions it announces; a host works in a transaction
    // only once it received every announcement the work depends on.
    // The latest update number per host received for this transaction (own ones included).
    std::vector<DB::Update> get_received_updates();
    // Blocks until every update of list (null: none) from another host has arrived; entries
    // already received are taken out of the list.
    void wait(DB::Update_list* list);
    void wakeup_waiting_requests();
    bool is_up_to_date();
    void add_received_update(uint32_t host, uint32_t number);
    // Tells host (0: all hosts) which tags this transaction changed and their versions, in
    // messages of at most 1024 tags; nothing without changes.
    void send_updates(uint32_t host);
    // Sends what this host owes the creator, or wakes the committing thread, when nothing
    // is outstanding any more.
    void check_confirm_transaction();

    // Commit acknowledgements, kept when the manager runs with confirmations.
    void add_outstanding_confirmation(uint32_t host, uint32_t tag);
    // An owner confirmed the reception of tag's version.
    void confirm_reception(uint32_t host, uint32_t tag);
    // The creator asks hosts that changed data here to acknowledge.
    void ack_request_received();
    // A placeholder's: kept until the creation shows whether host is the creator.
    void early_ack_request_received(uint32_t host);
    // A host acknowledged; false when this host did not create the transaction.
    bool ack_received(uint32_t host);
    // A host left: its confirmations are not awaited, a commit it had to acknowledge becomes
    // an abort, and its updates are not waited for, now or later.
    void host_left(uint32_t host);
    // The others dropped this host and took it back: the streams started afresh, and what was
    // on its way either way is lost. A confirmation or acknowledgement still awaited may never
    // come, so a commit of this host's that awaits one becomes an abort; the hosts it awaited,
    // none when it awaited nothing.
    std::set<uint32_t> streams_restarted();
    // A remote host announced an update of this transaction, which this host created.
    void remote_update_announced(uint32_t host, const std::vector<Dirty_tag>& changed);
    // Remote update (host, number) arrived.
    void update_arrived(uint32_t host, uint32_t number);
    bool get_ack_failed();

    // What the administration pages show of the updates and acknowledgements, taken at once.
    struct Update_state {
        bool creation_seen = true;
        bool up_to_date = true;
        bool need_to_ack = false;
        bool ack_pending = false;
        bool ack_request_sent = false;
        bool ack_request_received = false;
        bool ack_sent = false;
        std::vector<DB::Update> received_updates;
        std::vector<DB::Update> needed_updates;
        std::vector<uint32_t> outstanding_acknowledgments;
        std::vector<std::pair<uint32_t, uint32_t>> outstanding_confirmations; // host, tag
    };
    Update_state get_update_state();

    // The visible version, pinned, or null after logging "Access of invalid tag".
    DB::Info_ptr lookup_info(DB::Tag tag, bool report = true);
    // The same, asking the cluster when this host holds no version of the tag.
    DB::Info_ptr lookup_info_asking(DB::Tag tag, bool report);

private:
    ~Transaction_impl() override;

    Scope_impl* storing_scope(DB::Privacy_level level) const;
    // Refuses a change to a transaction that is no longer open; true when it may go on.
    bool check_open(const char* what, DB::Element_base* element);
    // Stores element under a tag reserved for it; a transaction that was aborted deletes the
    // element instead and gives the null tag.
    DB::Tag store_under_new_tag(DB::Element_base* element, const char* name,
                                DB::Tag assembly_tag, DB::Privacy_level privacy_level,
                                DB::Privacy_level store_level, bool reference_counted);
    void store_element_internal(DB::Tag tag, DB::Element_base* element, const char* name,
                                DB::Tag assembly_tag, DB::Privacy_level privacy_level,
                                DB::Privacy_level store_level, DB::Journal_type journal,
                                bool known, bool reference_counted, bool own_owner = false,
                                MATH::Wrap_counter child_id = MATH::Wrap_counter(0));
    // The caller holds m_lock.
    void store_job_internal(DB::Tag tag, DB::Job_base* job, const char* name,
                            DB::Tag assembly_tag, DB::Privacy_level privacy_level,
                            DB::Privacy_level store_level, DB::Journal_type journal,
                            bool private_copy, bool known, bool published, bool numbered,
                            bool own_owner, MATH::Wrap_counter child_id, bool reference_counted);
    // A new version record of this transaction, or of none carrying child_id when that names
    // another transaction; m_lock held.
    DB::Info* make_info(DB::Tag tag, uint32_t scope_id, uint32_t version,
                        DB::Element_base* element, MATH::Wrap_counter child_id);
    // The scheduler knows a job by its tag and creation transaction, so a job stored again
    // under its tag by the transaction that created the visible version would find that
    // version's record, and its result gone to that version, instead of running: the record
    // goes first. Called without m_lock, which the scheduler's locks must not nest inside.
    void forget_own_job_record(DB::Tag tag, MATH::Wrap_counter creation_id);
    // A job that is not shared gets this transaction's own copy; answers the version to use.
    DB::Info_ptr split_job(DB::Tag tag, DB::Info_ptr info);
    // Runs or waits for the job of info until its result is here; null when this transaction
    // closed meanwhile or the job can run nowhere.
    DB::Info_ptr execute_job(DB::Tag tag, DB::Info_ptr info);
    // The version of tag with its element (waited for when wait is set), or null; found is
    // the version a lookup pinned already, looked up here when null.
    DB::Info_ptr find_element(DB::Tag tag, bool wait, DB::Info_ptr found = DB::Info_ptr());
    bool remove_internal(DB::Tag tag, bool own_scope_only, bool reference_counting);
    void mark_dirty(DB::Tag tag, uint32_t version, uint32_t assembly_tag, uint32_t scope_id,
                    DB::Journal_type journal);
    // This host's changes need the others' acknowledgement at the commit.
    void note_need_to_ack();

    Transaction_manager* m_manager;
    Database_impl* m_database;
    Info_container* m_container;
    std::atomic<uint32_t> m_creator;
    MATH::Wrap_counter m_id;
    // Set when the transaction is made or, for a placeholder, when its creation is seen, while
    // other threads may be reading it; the pin keeps the scope while the transaction lives. Stores
    // and lookups read the scope on every call, so they read the published pointer, not the
    // handle under its lock.
    std::mutex m_scope_lock;
    Scope_pin m_scope;
    std::atomic<Scope_impl*> m_scope_view;
    std::atomic<bool> m_creation_seen{true};
    std::atomic<int> m_state;
    std::mutex m_end_lock;
    std::condition_variable m_ended;
    std::atomic<uint32_t> m_visibility_id;
    std::atomic<uint32_t> m_pins;
    // Held for a store, or to copy or swap the marks: a taking costs one exchange and a
    // letting go a plain store, where a mutex's pair cost a store two locked instructions.
    SCHED::Brief_mutex m_lock;
    // Guarded by m_lock: pins taken ahead, a block at a time from the second record on, for
    // the records the transaction stores, so that a store pins its creator without a locked
    // instruction of its own. Given back when the transaction ends.
    enum class Record_pins : uint8_t { FIRST, AHEAD, ONE_BY_ONE };
    Record_pins m_record_pins = Record_pins::FIRST;
    uint32_t m_spare_pins = 0;
    // A pin for a record about to be made; m_lock held.
    void pin_for_record();
    void release_spare_pins_locked();
    std::vector<Dirty_tag> m_dirty_tags;
    uint32_t m_update_sequence_number = 0;

    struct Waiter {
        std::mutex lock;
        std::condition_variable condition;
        bool signalled = false;
    };
    void signal(Waiter* waiter);
    // Waits for the commit's confirmations and acknowledgements, for at most the manager's
    // end wait; true when they all came, false (aborted, and said why) otherwise.
    bool wait_for_acknowledgements();
    bool wait_outcome();
    // Guards what follows: taken inside m_lock (a store announces its version holding it)
    // and on its own by the message handlers.
    std::mutex m_updates_lock;
    DB::Update_list m_received_updates;
    DB::Update_list m_needed_updates;
    std::list<Waiter*> m_waiters;
    std::set<std::pair<uint32_t, uint32_t>> m_outstanding_confirmations;
    std::set<uint32_t> m_outstanding_acknowledgments;
    // Hosts that left while this transaction was here, until an update of theirs arrives
    // again: a wait that begins after they left must not wait for what they never sent.
    std::set<uint32_t> m_left_hosts;
    Waiter* m_commit_waiter = nullptr;
    // Written under m_updates_lock, and only ever from false to true, so a store that sees it
    // set already need not take the lock: the lock's one hold per transaction, not per store.
    std::atomic<bool> m_need_to_ack{false};
    bool m_ack_request_received = false;
    // The host whose acknowledgement request a placeholder took.
    uint32_t m_early_ack_request_host = 0;
    bool m_ack_pending = false;
    bool m_ack_request_sent = false;
    bool m_ack_sent = false;
    bool m_ack_failed = false;
    std::atomic<bool> m_fragmented_jobs_cancelled{false};
};

} // namespace DBTX
} // namespace QV
