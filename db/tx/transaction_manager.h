// Creates, numbers, finds and ends the transactions of the database.
//
// Ids are handed out in creation order; a transaction that ends gets the next id as its
// visibility id, so it is seen by exactly the transactions created after its end. The lowest
// id that may still be open is what garbage collection goes by.
//
// In a cluster the synchronizer creates every transaction and orders every end; other hosts
// ask it and learn the results from its indications. After a change of synchronizer the new
// one takes every host's report before it creates or ends anything, then tells every host the
// ends it learnt of and aborts the former synchronizer's open transactions, so that a commit
// under way is either visible everywhere or aborted everywhere.
#pragma once

#include "base/math/counter/wrap_counter.h"
#include "db/tx/creation_queue.h"
#include "db/tx/transaction_impl.h"
#include "sched/dbnet/messages.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace QV {
namespace DBTX {

class Database_impl;
class Net_link;
class Scope_manager;

// Holds one pin of a transaction.
using Transaction_pin = STLEXT::Intrusive_ptr<Transaction_impl>;

class Transaction_manager {
public:
    Transaction_manager(Database_impl* database, Net_link* net, Scope_manager* scopes);
    ~Transaction_manager();

    // A new open transaction, carrying one pin for the caller besides the manager's. When
    // the synchronizer gives none within the creation wait (set_creation_wait), an aborted one that no
    // other host knows of, with the caller's pin alone, and an error saying what was waited
    // for.
    Transaction_impl* create_transaction(Scope_impl* scope);
    // CREATION_WAIT (creation_queue.h) unless set.
    void set_creation_wait(double seconds);
    // Ends the transaction. For a commit of this host's own on the synchronizer of a cluster,
    // waits (at most get_end_wait() seconds) until another host has taken the end, so that
    // the commit outlives this host: false when none did first (the others left, this host
    // stopped being the synchronizer, or the wait ran out); the transaction stays committed
    // here all the same. False too when it was aborted instead. True otherwise.
    bool end_transaction(Transaction_impl* transaction, bool commit);
    // The transaction with that id, pinned for the caller; null when there is none. Never
    // makes a placeholder: on one host every transaction is made here.
    Transaction_impl* lookup_transaction(MATH::Wrap_counter id);
    // Whether transaction id is known here to have aborted, held still or remembered among the
    // latest ends after it went. A version of it that another host hands out later must not be
    // filed: without its creator it would count as committed.
    bool is_known_aborted(MATH::Wrap_counter id);
    // For messages of other hosts about transaction id: the transaction pinned for the caller;
    // a placeholder (Transaction_impl::get_creation_seen false) when its creation has not
    // been seen yet, that the creation completes; null when it ended and went, or when too
    // many placeholders wait already.
    Transaction_impl* get_transaction(MATH::Wrap_counter id);
    // For a version another host tells of (announced, answered or streamed), which may come
    // before the creation of its transaction by another channel: the transaction pinned, or a
    // placeholder that keeps the version hidden until its transaction ends here as committed.
    // Null when it ended and went here, not known to have aborted (the version counts as
    // committed); null with *drop set when the version must not be filed: its transaction
    // aborted, or it is not seen yet and no placeholder is left to hide it.
    Transaction_impl* get_version_creator(MATH::Wrap_counter id, bool* drop);
    // At most this many placeholders at once: a peer naming ids that are never created must
    // not make this host run out of memory.
    static const size_t MAX_PLACEHOLDERS = 4096;
    size_t get_nr_of_placeholders();
    // A transaction another host created, pinned for the caller: made open in the scope with
    // that id when it is not known here (null when the scope is not known either).
    Transaction_impl* create_received_transaction(uint32_t creator, MATH::Wrap_counter id,
                                                  uint32_t scope_id);
    // Ends a received transaction with the state and visibility id its creator gave it.
    void end_received_transaction(Transaction_impl* transaction, Transaction_impl::State state,
                                  MATH::Wrap_counter visibility);

    // Calls visit on every transaction in id order under the manager's lock.
    // An owner confirms it received the version of tag the transaction made here. Only a
    // database that waits for confirmations before a commit completes keeps count of them.
    void confirm_reception(MATH::Wrap_counter id, uint32_t host, uint32_t tag);
    // With confirmations a commit completes only once every owner confirmed the versions
    // made here and every host that changed data in the transaction acknowledged.
    void set_confirmations(bool on) { m_confirmations.store(on); }
    bool get_confirmations() const { return m_confirmations.load(); }
    // Messages of other hosts about transactions.
    void update_ind_pdu_callback(const MSG::Iovector* message, uint32_t sender);
    void update_ind(const DBNET::Update_ind& update, uint32_t sender);
    void transaction_ack_req_pdu_callback(const MSG::Iovector* message, uint32_t sender);
    void transaction_ack_cf_pdu_callback(const MSG::Iovector* message, uint32_t sender);
    // A host left the cluster: what it owed the transactions here is given up.
    void host_left(uint32_t host);
    // The others dropped this host and took it back: a commit of this host's whose changes
    // were not all confirmed is aborted, saying so.
    void streams_restarted();
    // TRANSACTION_CREATE_REQ, _CREATE_IND, _END_REQ, _END_IND, _REPORT_IND and
    // _RECOVERY_END_IND from host; malformed ones, and those that only the synchronizer sends
    // or takes, when they come from or reach another host, are dropped.
    void transaction_create_req_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void transaction_create_ind_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void transaction_end_req_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void transaction_end_ind_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void transaction_report_ind_pdu_callback(const MSG::Iovector* message, uint32_t host);
    void transaction_recovery_end_ind_pdu_callback(const MSG::Iovector* message, uint32_t host);
    // TRANSACTION_END_CF from host: it took the commit of an end this synchronizer sent and
    // waits for. Counted only from a host the end went to and that has not left since, with
    // the visibility id sent, and once; anything else is dropped.
    void transaction_end_cf_pdu_callback(const MSG::Iovector* message, uint32_t host);
    // How long a commit on the synchronizer waits for another host to take its end. A host
    // that does not answer is one whose lease lapses within this time as a rule, and is then
    // no longer waited for.
    static constexpr double END_WAIT = 10.0;
    void set_end_wait(double seconds);
    double get_end_wait();
    // Commits here whose threads wait for their end to be ordered or taken.
    size_t get_nr_of_end_waits();
    // Another host joined or left.
    void membership_callback(unsigned int host, bool joined);
    void synchronizer_callback();
    // The synchronizer took this host back after it had dropped it (it hung, or lost its
    // link, long enough): what it sent meanwhile, and what it was sent, is lost. Records are
    // the synchronizer's transactions and latest ends; the transactions here learn how they
    // ended there, the synchronizer is sent this host's report again, and every creation and
    // end this host still waits for is asked again.
    void rejoined(const std::vector<DBNET::Join_transaction_record>& records);
    // On the synchronizer: the latest ends of transactions that left the set already.
    // Sends the synchronizer this host's report once more: one that awaits it again, as it
    // took this host's leave for a new incarnation, takes it; another drops it.
    void report_again();
    void visit_known_ends(
        const std::function<void(uint32_t id, uint32_t visibility, bool commit)>& visit);
    bool is_recovering();
    size_t get_nr_of_pending();
    // At most this many requests of other hosts wait here for a recovery to end.
    static const size_t MAX_QUEUED_REQUESTS = 65536;

    void for_each_transaction(const std::function<void(Transaction_impl*)>& visit);
    MATH::Wrap_counter get_lowest_open_transaction_id();
    MATH::Wrap_counter get_next_id();
    size_t get_nr_of_transactions();
    Database_impl* get_database() const { return m_database; }
    Net_link* get_net() const { return m_net; }
    // Transactions created per second, smoothed: each tick at time now (seconds on the
    // monotonic clock) moves the rate a fifth of the way to the rate since the last tick.
    void statistics_tick(double now);
    double get_nr_of_transactions_per_second();
    // The first open id that does not precede from, or false when there is none.
    bool first_open_id_from(MATH::Wrap_counter from, MATH::Wrap_counter* result);

private:
    struct Wrap_less {
        bool operator()(MATH::Wrap_counter a, MATH::Wrap_counter b) const { return a < b; }
    };

    void internal_end_transaction(Transaction_impl* transaction, MATH::Wrap_counter visibility,
                                  Transaction_impl::State state);

    struct Queued_end {
        uint32_t m_host;
        MATH::Wrap_counter m_id;
        bool m_commit;
    };
    bool seen(MATH::Wrap_counter id) const { return id < m_next_id; }
    // Lock held: a placeholder for id, pinned for the caller; null when too many wait already.
    Transaction_impl* make_placeholder(MATH::Wrap_counter id);
    // Lock held: for the versions of transaction id, which committed with that visibility id
    // and is not in the set here (it was revived after it went, or never created here), a
    // creator that ended so, pinned for the caller. Without one they would count as committed
    // for every reader, also for one open here since before the commit, which saw the
    // transaction unfinished when it began. Null when no transaction that old is open.
    Transaction_impl* ended_creator(MATH::Wrap_counter id, MATH::Wrap_counter visibility);
    // Lock held, in a cluster: keeps how a transaction ended after it has left the set, so a
    // new synchronizer can tell a host that missed the end (the former synchronizer died
    // while telling every host).
    void remember_end(Transaction_impl* transaction);
    void remember_end(uint32_t id, uint32_t visibility, bool commit);
    // To host, or to all with host 0.
    void send_end_ind(uint32_t id, uint32_t visibility, bool commit, uint32_t host = 0);
    // Lock held, on the synchronizer: tells host how transaction id ended when it is not open
    // any more; false when it is open or its end is not known here.
    bool tell_end(MATH::Wrap_counter id, uint32_t host);
    // Lock held: a transaction the synchronizer made for this host that no request here
    // waits for any more is aborted rather than held open for ever.
    void serve_or_abort_own(uint32_t scope_id, Transaction_impl* transaction);
    // Lock held: sends every creation request of this host that waits here again.
    void ask_creations_again(uint32_t synchronizer);
    // Lock held: the transaction id another host reported made by creator, made here when
    // its creation was not seen (made then true); null when it ended and went here, which
    // is so of an id this host does not hold that it has seen, or, in a report the recovery
    // takes, that went_before_recovery says.
    Transaction_impl* learn_creation(uint32_t creator, MATH::Wrap_counter id, uint32_t scope_id,
                                     bool* made, bool reported = false);
    // Lock held: whether id came before the recovery under way began and was not one that an
    // ended recovery of this host's numbered past.
    bool went_before_recovery(MATH::Wrap_counter id) const;
    // Lock held: a new open transaction in the set (the set's pin only).
    Transaction_impl* make_transaction(uint32_t creator, Scope_impl* scope,
                                       MATH::Wrap_counter id);
    // Lock held: the scope with that id pinned; a placeholder for it when this host has not
    // heard of it yet, on the synchronizer the global scope.
    Scope_pin scope_or_global(uint32_t scope_id);
    void send_create_ind(uint32_t creator, MATH::Wrap_counter id, uint32_t scope_id);
    void send_end_ind(Transaction_impl* transaction, uint32_t host = 0);
    void send_end_req(MATH::Wrap_counter id, bool commit);
    enum class Local_end { UNKNOWN, OPEN, COMMITTED, ABORTED };
    // Lock held: how transaction id stands here, in the set or among the latest ends.
    Local_end local_end(MATH::Wrap_counter id) const;
    // Lock held: a transaction this host took for aborted was committed by a synchronizer.
    // Only a synchronizer commits, and only when the creator asked it to, so an abort that
    // disagrees was presumed: by a synchronizer that took the creator, or its own former
    // synchronizer, for gone while the end was on its way. The commit, which its creator may
    // have reported already, stands. False when this host did not take it for aborted.
    bool revive_commit(MATH::Wrap_counter id, MATH::Wrap_counter visibility);
    // Lock held, on a synchronizer taking reports: a reported end that disagrees with the end
    // here, settled for the commit, which every host is then told of again.
    bool ends_disagree(const DBNET::Transaction_state_record& record);
    // Made before the manager lock is taken: once it is let go, a commit revived meanwhile
    // has the database ask about the tags it knows again, as versions of the transaction
    // may have gone here already while it counted as aborted.
    struct After_revival {
        explicit After_revival(Transaction_manager* manager) : m_manager(manager) {}
        ~After_revival();
        After_revival(const After_revival&) = delete;
        After_revival& operator=(const After_revival&) = delete;
        Transaction_manager* m_manager;
    };
    std::atomic<bool> m_revived{false};
    struct Revived {
        MATH::Wrap_counter m_id;
        MATH::Wrap_counter m_visibility;
    };
    // Revived after they left the set, once the manager lock is let go: the versions held
    // here still hold them as they ended then, aborted.
    std::vector<Revived> m_revived_gone;
    void revive_held_versions(const std::vector<Revived>& revived);
    // Lock held, on the synchronizer: ends the open transaction id of host and tells all.
    void end_on_synchronizer(uint32_t host, MATH::Wrap_counter id, bool commit);
    // A commit of this host's own on the synchronizer, whose thread waits until another host
    // took its end: had the synchronizer died with the end unsent, or sent to nobody who kept
    // it, the new synchronizer would have aborted the transaction.
    struct End_wait {
        // The other members when the end went out, but for those that left since.
        std::set<uint32_t> m_awaited;
        MATH::Wrap_counter m_visibility;
        bool m_sent = false;
        bool m_settled = false;
        bool m_taken = false;
    };
    // Keyed by transaction id; each entry belongs to the thread that waits on it.
    std::map<MATH::Wrap_counter, End_wait, Wrap_less> m_end_waits;
    std::condition_variable m_end_settled;
    double m_end_wait = END_WAIT;
    double m_creation_wait = CREATION_WAIT;
    // Lock held: the waits no host can settle any more end as they stand.
    void settle_end_waits();
    // Lock held: whether this host serves as the synchronizer of no other member while the
    // cluster has not confirmed it is alone (its view may come from memberships that ran out
    // under load, and the others come back with a synchronizer that never hears of what is
    // committed here).
    bool sees_alone_unconfirmed() const;
    // Lock held: waits, within the end wait, until that is settled either way (or the
    // transaction ends otherwise); false when it is not.
    bool wait_alone_settled(std::unique_lock<std::mutex>& guard, Transaction_impl* transaction);
    // Lock held: the committing thread's wait for its end to be taken; its answer.
    bool wait_end_taken(std::unique_lock<std::mutex>& guard, Transaction_impl* transaction);
    // Lock held, in a cluster: the synchronizer's end indication of transaction id. For a
    // commit, whether the synchronizer waits to hear that this host took it (its own
    // transaction, or one whose creator is not known here).
    bool take_commit(MATH::Wrap_counter id, uint32_t visibility, uint32_t synchronizer);
    void take_abort(MATH::Wrap_counter id, uint32_t visibility);
    // To the synchronizer: this host took the commit of transaction id.
    void send_end_cf(uint32_t id, uint32_t visibility, uint32_t synchronizer);
    // Lock held: gives a pending request of this host for the scope its transaction.
    bool serve_own(uint32_t scope_id, Transaction_impl* transaction);
    // `tell`: every host hears of each end; those in `keep` stay open.
    void abort_transactions_for_host(uint32_t host, bool tell = true,
                                     const std::set<uint32_t>* keep = nullptr);
    // Lock held, at the end of a recovery: tells each reporting host of the open transactions
    // its report did not name.
    void announce_missed_creations();
    // Lock held: ends the placeholders whose creation never came (once a recovery is over,
    // every transaction still open has been created where it will ever be). With below, only
    // those of ids before it; the later ones are kept among m_held_over.
    void drop_placeholders(const MATH::Wrap_counter* below = nullptr);
    // Lock held: ends the placeholders kept at a recovery end whose ids precede id, which the
    // synchronizer announced after them.
    void drop_held_over_before(MATH::Wrap_counter id);
    // Ids a synchronizer skips when it ends a recovery without the report of a host that
    // left: what that host gave out standing in lies below the gap.
    static const uint32_t RECOVERY_ID_GAP = 1u << 20;
    void recovery_finished();
    // Lock held: the recovery awaits host's report, begun again if it had ended.
    void await_report(uint32_t host);
    // Lock held, in a cluster: the net names this host the synchronizer already, and the
    // change has not reached this manager yet. Its counter is then the one from before the
    // others' reports, and no id comes from it until the change starts the recovery, whose
    // end serves whoever waits.
    bool change_unseen() const;
    // Lock held: tells the synchronizer what this host holds and how many ids it has seen.
    void send_report(uint32_t synchronizer);

    Database_impl* m_database;
    Net_link* m_net;
    Scope_manager* m_scopes;
    std::mutex m_lock;
    // Each holds the set's pin.
    std::map<MATH::Wrap_counter, Transaction_pin, Wrap_less> m_transactions;
    MATH::Wrap_counter m_next_id;
    std::atomic<uint32_t> m_lowest_open_id{0};
    std::mutex m_open_lock;
    std::set<MATH::Wrap_counter, Wrap_less> m_open_ids;
    uint64_t m_created = 0;
    uint64_t m_count_at_tick = 0;
    double m_rate = 0;
    double m_last_tick = -1;
    std::atomic<bool> m_confirmations{false};
    size_t m_placeholders = 0;
    // The creators ended_creator made, each with the set's kind of pin, so the versions of one
    // transaction share one; kept while a transaction opened before its visibility id may be
    // open, and no longer than its end is remembered.
    std::map<MATH::Wrap_counter, Transaction_pin, Wrap_less> m_ended_creators;
    // The room for marks an ended transaction left, emptied, for the next one made: a bulk
    // store grew its marks into freshly mapped heap each time, the vector's copies and the
    // first writes into its pages costing more than the marks themselves.
    std::vector<Dirty_tag> m_spare_marks;
    // Placeholders a recovery end did not end: of ids the synchronizer had not announced yet
    // then, whose creation may still be on its way.
    std::set<MATH::Wrap_counter, Wrap_less> m_held_over;
    // Keyed by the id of the scope asked for.
    Creation_queue<uint32_t, Transaction_impl> m_pending;
    std::deque<Queued_end> m_queued_ends;
    // This host's transactions whose end it asked the synchronizer for: asked again of a new
    // one, as the request may have gone with the former.
    std::map<MATH::Wrap_counter, bool, Wrap_less> m_end_requested;
    // Ends a new synchronizer learnt from reports, or that a host reported open, told to
    // every host when it has them all.
    std::vector<MATH::Wrap_counter> m_recovered_ends;
    struct Known_end {
        uint32_t m_visibility;
        bool m_commit;
    };
    // The latest ends, oldest first in m_known_end_order; at most KNOWN_ENDS.
    static constexpr size_t KNOWN_ENDS = 4096;
    std::map<uint32_t, Known_end> m_known_ends;
    std::deque<uint32_t> m_known_end_order;
    std::set<uint32_t> m_members;
    // Hosts seen to leave, and those of them seen to join again since: one of those that
    // becomes the synchronizer missed the ends told meanwhile, and is told them in the report.
    std::set<uint32_t> m_away;
    std::set<uint32_t> m_returned;
    std::set<uint32_t> m_pending_reports;
    // The next id when this host became the synchronizer, or began its recovery again: the
    // reports raise the counter as they come, past ids a report still to come names, which
    // never were here.
    MATH::Wrap_counter m_recovery_next;
    // The ids each recovery that ended since this host became the synchronizer numbered
    // past, from the next id it began with to the first it handed out afterwards: raised by
    // the reports and the gap, never handed out here. A host it did not wait for, back, may
    // report ids of them that it alone gave out, standing in, when its report is awaited
    // again. At most MAX_SKIPPED; beyond, the oldest two are taken as one.
    struct Skipped {
        MATH::Wrap_counter m_from;
        MATH::Wrap_counter m_to;
    };
    std::vector<Skipped> m_skipped;
    static const size_t MAX_SKIPPED = 16;
    // Hosts that left while the reports were awaited.
    std::vector<uint32_t> m_leavers;
    // Hosts that left during a recovery, since this host became the synchronizer. One that
    // joins again is awaited once more, even after the recovery ended: its leave
    // may have been only this host's view of a new incarnation (a synchronizer taken back
    // sees the others come back as new members), and its report holds the ids handed out
    // while this host was away.
    std::set<uint32_t> m_unreported;
    // Per reporting host, the transactions its report named: one it did not name but
    // another did may have had its creation die with the former synchronizer on the way.
    std::map<uint32_t, std::set<uint32_t>> m_reported;
    bool m_armed = false;
    uint32_t m_known_synchronizer = 0;

    void visit_known_ends_locked(
        const std::function<void(uint32_t id, uint32_t visibility, bool commit)>& visit);
};

} // namespace DBTX
} // namespace QV
