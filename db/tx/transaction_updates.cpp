// What a transaction knows of the work other hosts did in it: the updates they announced, the
// tags it changed anywhere, and, when commits wait for them, the confirmations of owners and
// the acknowledgements of hosts that changed data.
#include "db/tx/transaction_impl.h"

#include "base/log/log.h"
#include "db/tx/database_impl.h"
#include "db/tx/net_link.h"
#include "db/tx/transaction_manager.h"
#include "sched/dbnet/messages.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace QV {
namespace DBTX {

namespace {

// One helper serves both directions of the exchange: request selects whether the creator's
// question or the answer to it is built, and both carry the same transaction id. Host 0 means the
// whole cluster, any other value a single host. Without a network link nothing is sent.
void send_ack_message(DBNET::Dbnet_manager* dbnet, bool request, uint32_t id, uint32_t host)
{
    if (!dbnet)
        return;
    DBNET::Transaction_ack_req ask;
    DBNET::Transaction_ack_cf answer;
    ask.transaction_id = answer.transaction_id = id;
    MSG::Iovector_ref built(request ? DBNET::build(ask) : DBNET::build(answer));
    if (host == 0)
        dbnet->send_to_cluster(built.get(), true);
    else
        dbnet->send(built.get(), host, true);
}

} // namespace

// The result is built before the lock is released, so the caller owns a copy that later arrivals
// do not touch.
std::vector<DB::Update> Transaction_impl::get_received_updates()
{
    std::lock_guard<std::mutex> updates(m_updates_lock);
    return m_received_updates.get_updates();
}

// Blocks the calling thread until the updates this transaction still needs have arrived. The need
// is shared: a waiter is released only when m_needed_updates is complete as a whole, including
// what other waiters have added to it. Updates of this host and of hosts that left are not waited
// for.
void Transaction_impl::wait(DB::Update_list* list)
{
    if (!list)
        return; // every transaction known here has been seen created
    const uint32_t own = m_manager->get_net()->get_own_host_id();
    Waiter waiter;
    {
        // Checking the need and queueing the waiter happen under one lock, the one update_arrived
        // takes to record an arrival. An update therefore either counts in the check or finds the
        // waiter in the queue; with two separate locks it could slip between them and the thread
        // would sleep on.
        std::lock_guard<std::mutex> updates(m_updates_lock);
        list->update(m_received_updates);
        for (const DB::Update& u : list->get_updates())
            if (u.m_host != own && !m_left_hosts.count(u.m_host))
                m_needed_updates.add_update(u.m_host, u.m_number);
        if (m_needed_updates.is_complete())
            return;
        m_waiters.push_back(&waiter);
    }
    std::unique_lock<std::mutex> guard(waiter.lock);
    waiter.condition.wait(guard, [&waiter] { return waiter.signalled; });
}

// Notifies while still holding the waiter's lock. The Waiter lives on the stack of the sleeping
// thread, which cannot return and destroy the condition before notify_all is done. The caller must
// not touch the waiter afterwards.
void Transaction_impl::signal(Waiter* waiter)
{
    std::lock_guard<std::mutex> guard(waiter->lock);
    waiter->signalled = true;
    waiter->condition.notify_all();
}

// Releases the queued waiters all at once, but only when nothing is needed any more and the
// creation has been seen. Both events call this, so whichever comes last does the waking. It takes
// m_updates_lock itself and must be called without it.
void Transaction_impl::wakeup_waiting_requests()
{
    std::lock_guard<std::mutex> updates(m_updates_lock);
    if (!m_needed_updates.is_complete() || !get_creation_seen())
        return;
    while (!m_waiters.empty()) {
        Waiter* waiter = m_waiters.front();
        m_waiters.pop_front();
        signal(waiter);
    }
}

// Takes a snapshot under a single lock, so the lists and flags fit together. The up-to-date test
// is repeated here because is_up_to_date would lock the same non-recursive mutex again.
Transaction_impl::Update_state Transaction_impl::get_update_state()
{
    Update_state state;
    std::lock_guard<std::mutex> updates(m_updates_lock);
    state.creation_seen = get_creation_seen();
    state.up_to_date = state.creation_seen && m_needed_updates.is_complete();
    state.need_to_ack = m_need_to_ack;
    state.ack_pending = m_ack_pending;
    state.ack_request_sent = m_ack_request_sent;
    state.ack_request_received = m_ack_request_received;
    state.ack_sent = m_ack_sent;
    state.received_updates = m_received_updates.get_updates();
    state.needed_updates = m_needed_updates.get_updates();
    state.outstanding_acknowledgments.assign(m_outstanding_acknowledgments.begin(), m_outstanding_acknowledgments.end());
    state.outstanding_confirmations.assign(m_outstanding_confirmations.begin(), m_outstanding_confirmations.end());
    return state;
}

bool Transaction_impl::is_up_to_date()
{
    std::lock_guard<std::mutex> updates(m_updates_lock);
    return get_creation_seen() && m_needed_updates.is_complete();
}

// Only records the update. Unlike update_arrived it neither reduces the need nor wakes waiters.
void Transaction_impl::add_received_update(uint32_t host, uint32_t number)
{
    std::lock_guard<std::mutex> updates(m_updates_lock);
    m_received_updates.add_update(host, number);
}

// Recording the arrival and dropping the need are one step for other threads. An update from a
// host listed as left shows that it is back, so later waits count its updates again. The wakeup
// follows outside the block because it takes the same lock.
void Transaction_impl::update_arrived(uint32_t host, uint32_t number)
{
    {
        std::lock_guard<std::mutex> updates(m_updates_lock);
        m_received_updates.add_update(host, number);
        m_needed_updates.remove_update(host, number);
        m_left_hosts.erase(host);
    }
    wakeup_waiting_requests();
}

// Adds the tags another host changed and notes that this host owes an acknowledgement. Example:
// the request went to the cluster, host 3 answered and was erased, then host 3 announces another
// change; the insert succeeds again and host 3 gets a request of its own. Had it not answered yet,
// the insert would fail and nothing would be sent.
void Transaction_impl::remote_update_announced(uint32_t host, const std::vector<Dirty_tag>& changed)
{
    {
        std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
        m_dirty_tags.insert(m_dirty_tags.end(), changed.begin(), changed.end());
    }
    bool request = false;
    {
        std::lock_guard<std::mutex> updates(m_updates_lock);
        // Only a host that changed data since the request went out needs one of its own.
        request = m_outstanding_acknowledgments.insert(host).second && m_ack_request_sent;
    }
    if (request)
        send_ack_message(m_manager->get_net()->get_dbnet(), true, m_id.get_uint(), host);
}

// Tells one host the present state of what the transaction changed. Several changes to a tag
// become one record with their journal flags joined: flags 1 and 4 for the same tag give 5.
// Version, owners and references are those found now, not those at the time of the change. The
// dirty tags are kept, so the call can be repeated for another host.
void Transaction_impl::send_updates(uint32_t host)
{
    std::map<uint32_t, uint32_t> changed; // tag -> journal flags
    {
        std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
        for (const Dirty_tag& d : m_dirty_tags)
            changed[d.m_tag] |= d.m_journal;
    }
    DBNET::Dbnet_manager* dbnet = m_manager->get_net()->get_dbnet();
    if (changed.empty() || !dbnet)
        return;
    DBNET::Transaction_update_ind message;
    message.transaction_id = m_id.get_uint();
    // Sends the collected records and empties the list, keeping the transaction id for the next
    // batch. The test for an empty list matters for the last call: when the number of records is
    // an exact multiple of MAX_UPDATE_RECORDS, the loop has already sent them all.
    auto flush = [&]() {
        if (message.updates.empty())
            return;
        MSG::Iovector_ref built(DBNET::build(message));
        dbnet->send(built.get(), host, false);
        message.updates.clear();
    };
    for (const auto& entry : changed) {
        DB::Info_ptr info = lookup_info(DB::Tag(entry.first), false);
        if (!info)
            continue; // nothing this transaction sees any more: nothing to tell
        DBNET::Update_record record;
        record.tag = entry.first;
        record.version = info->m_version;
        record.scope_id = info->m_scope_id;
        record.assembly_tag = info->get_assembly_tag();
        record.journal_flags = entry.second;
        record.privacy_level = info->get_privacy_level();
        // The three facts are packed into the upper bits; a known job that is not a removal gives
        // 0x80 | 0x20 = 0xA0.
        record.flags = static_cast<uint8_t>((info->m_known ? 0x80 : 0) |
                                            (info->m_removal ? 0x40 : 0) |
                                            (info->is_job() ? 0x20 : 0));
        if (const char* name = info->get_name())
            record.name = name;
        {
            const DB::Info::Owner_ids owners = info->get_owners();
            record.owners.assign(owners.begin(), owners.end());
        }
        for (const DB::Tag& referenced : info->get_references())
            record.references.push_back(referenced.get_uint());
        message.updates.push_back(record);
        if (message.updates.size() == DBNET::MAX_UPDATE_RECORDS)
            flush();
    }
    flush();
}

void Transaction_impl::add_outstanding_confirmation(uint32_t host, uint32_t tag)
{
    std::lock_guard<std::mutex> updates(m_updates_lock);
    m_outstanding_confirmations.insert(std::make_pair(host, tag));
}

// A confirmation that is not outstanding, for instance one that comes twice, ends here. One that
// was outstanding may have been the last, so each triggers the check.
void Transaction_impl::confirm_reception(uint32_t host, uint32_t tag)
{
    {
        std::lock_guard<std::mutex> updates(m_updates_lock);
        if (m_outstanding_confirmations.erase(std::make_pair(host, tag)) == 0)
            return;
    }
    check_confirm_transaction();
}

// Marks the acknowledgement as pending instead of sending it. check_confirm_transaction sends it
// at once if no confirmations are outstanding here; otherwise a later confirm_reception brings it
// about.
void Transaction_impl::ack_request_received()
{
    bool check = false;
    {
        std::lock_guard<std::mutex> updates(m_updates_lock);
        m_ack_request_received = true;
        if (m_need_to_ack && !m_ack_sent) {
            m_ack_pending = true;
            check = true;
        }
    }
    if (check)
        check_confirm_transaction();
}

// Before the creation is seen the creator is not known, so the sender is kept and creation_seen
// decides whether the request counts.
void Transaction_impl::early_ack_request_received(uint32_t host)
{
    std::lock_guard<std::mutex> updates(m_updates_lock);
    m_ack_request_received = true;
    m_early_ack_request_host = host;
}

// Turns a placeholder into a known transaction. Creator and scope are stored before
// m_creation_seen is set, with release ordering, so a thread that reads the flag as true with
// acquire ordering also sees both of them.
void Transaction_impl::creation_seen(uint32_t creator, Scope_impl* scope)
{
    // Declared outside the locked block: after the swap it holds the previous scope, which is let
    // go at the end of the function, when m_scope_lock is free.
    Scope_pin pin = STLEXT::pinned(scope);
    m_creator.store(creator, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(m_scope_lock);
        m_scope.swap(pin);
        m_scope_view.store(scope, std::memory_order_release);
    }
    {
        std::lock_guard<std::mutex> updates(m_updates_lock);
        // Only the creator asks.
        if (m_ack_request_received && m_early_ack_request_host != creator)
            m_ack_request_received = false;
        m_early_ack_request_host = 0;
    }
    m_creation_seen.store(true, std::memory_order_release);
    // Waiters whose updates are already complete may have been held back only by the missing
    // creation.
    wakeup_waiting_requests();
}

// Returns false when this host is not the creator, which the caller logs. An answer from a host
// that owes none changes nothing but still counts as received.
bool Transaction_impl::ack_received(uint32_t host)
{
    if (m_creator != m_manager->get_net()->get_own_host_id())
        return false;
    {
        std::lock_guard<std::mutex> updates(m_updates_lock);
        m_outstanding_acknowledgments.erase(host);
    }
    check_confirm_transaction();
    return true;
}

// Frees everything that depends on the host. Confirmations it still owed are simply dropped, but
// an acknowledgement it still owed fails the transaction, because that host had changed data.
// m_left_hosts keeps later calls of wait from needing its updates.
void Transaction_impl::host_left(uint32_t host)
{
    bool check = false;
    {
        std::lock_guard<std::mutex> updates(m_updates_lock);
        // The pairs are ordered by host, then tag, so for host 5 the range runs from (5, 0) up to
        // but not including (6, 0). For the highest host number, host + 1 wraps to 0, and the end
        // of the set is taken instead.
        auto first = m_outstanding_confirmations.lower_bound(std::make_pair(host, 0u));
        auto last = m_outstanding_confirmations.lower_bound(std::make_pair(host + 1, 0u));
        if (host == 0xFFFFFFFFu)
            last = m_outstanding_confirmations.end();
        check = first != last;
        m_outstanding_confirmations.erase(first, last);
        if (m_outstanding_acknowledgments.erase(host)) {
            m_ack_failed = true;
            check = true;
        }
        // Updates of a host that left never come: whoever waits for them goes on without.
        m_needed_updates.remove_update(host, 0xFFFFFFFFu);
        m_left_hosts.insert(host);
    }
    wakeup_waiting_requests();
    if (check)
        check_confirm_transaction();
}

// Fails the transaction if its creator, this host, was awaiting anything, and returns the hosts
// concerned; an empty result means it was left alone. Acknowledgements count only once the request
// has gone out, since before that no answer is awaited.
std::set<uint32_t> Transaction_impl::streams_restarted()
{
    std::set<uint32_t> awaited;
    {
        std::lock_guard<std::mutex> updates(m_updates_lock);
        if (m_creator != m_manager->get_net()->get_own_host_id())
            return awaited;
        for (const auto& outstanding : m_outstanding_confirmations)
            awaited.insert(outstanding.first);
        if (m_ack_request_sent)
            awaited.insert(m_outstanding_acknowledgments.begin(),
                           m_outstanding_acknowledgments.end());
        if (awaited.empty())
            return awaited;
        m_outstanding_confirmations.clear();
        // With this set, check_confirm_transaction passes over what is still outstanding and wakes
        // the committing thread, which then reads the failure.
        m_ack_failed = true;
    }
    check_confirm_transaction();
    return awaited;
}

bool Transaction_impl::get_ack_failed()
{
    std::lock_guard<std::mutex> updates(m_updates_lock);
    return m_ack_failed;
}

// The one place that decides whether waiting is over; it is called after each event that may end
// it. On a host that owes an answer it sends the acknowledgement, on the creator it wakes the
// commit. Example: with (3, 17) unconfirmed and host 4 unacknowledged after the request, the
// confirmation alone still returns early, and the answer of host 4 then wakes the commit. After a
// failure it no longer waits and sends no acknowledgement.
void Transaction_impl::check_confirm_transaction()
{
    bool acknowledge = false;
    Waiter* wake = nullptr;
    {
        std::lock_guard<std::mutex> updates(m_updates_lock);
        if (!m_ack_failed && m_manager->get_confirmations()) {
            if (!m_outstanding_confirmations.empty())
                return;
            if (m_ack_request_sent && !m_outstanding_acknowledgments.empty())
                return;
            // Both flags change under the lock, so of two threads arriving here together only one
            // sends the answer.
            if (m_ack_pending) {
                m_ack_pending = false;
                m_ack_sent = true;
                acknowledge = true;
            }
        }
        if (!acknowledge) {
            // Taking the pointer and clearing it under the lock makes this thread the only one to
            // signal the waiter, and obliges it to do so: wait_for_acknowledgements does not
            // return until it has.
            wake = m_commit_waiter;
            m_commit_waiter = nullptr;
        }
    }
    // Signalled only after m_updates_lock is released. The woken thread calls wait_outcome, which
    // takes m_updates_lock, while it holds the waiter's lock; signalling under m_updates_lock
    // would take the two in the opposite order and could deadlock.
    if (acknowledge)
        send_ack_message(m_manager->get_net()->get_dbnet(), false, m_id.get_uint(), m_creator);
    else if (wake)
        signal(wake);
}

// Returns true if the commit may go on, false if the transaction must be aborted. Only the creator
// waits, and only when confirmations are in use.
bool Transaction_impl::wait_for_acknowledgements()
{
    if (!m_manager->get_confirmations() ||
        m_creator != m_manager->get_net()->get_own_host_id())
        return true;
    Waiter waiter;
    bool request = false;
    {
        std::lock_guard<std::mutex> updates(m_updates_lock);
        // Registered before the request goes out; an answer that came sooner would otherwise find
        // nobody to wake.
        m_commit_waiter = &waiter;
        if (!m_outstanding_acknowledgments.empty()) {
            m_ack_request_sent = true;
            request = true;
        }
        // Nothing is awaited, so the pointer to this stack object is withdrawn before returning.
        if (m_outstanding_confirmations.empty() && !m_ack_request_sent) {
            m_commit_waiter = nullptr;
            return !m_ack_failed;
        }
    }
    if (request)
        send_ack_message(m_manager->get_net()->get_dbnet(), true, m_id.get_uint(), 0);
    // Everything may have come meanwhile, or a host may have left before the request went.
    check_confirm_transaction();
    const double limit = m_manager->get_end_wait();
    {
        std::unique_lock<std::mutex> guard(waiter.lock);
        // False only if the limit, in seconds, has passed without a signal.
        if (waiter.condition.wait_for(guard, std::chrono::duration<double>(limit),
                                      [&waiter] { return waiter.signalled; }))
            return wait_outcome();
    }
    std::set<uint32_t> silent;
    bool given_up = false;
    {
        std::lock_guard<std::mutex> updates(m_updates_lock);
        // If the pointer is still in place, no signaller has taken it, and clearing it under the
        // lock makes the timeout final. If it is gone, another thread is about to use the waiter,
        // which must then stay alive until the signal comes.
        given_up = m_commit_waiter == &waiter;
        if (given_up) {
            // A host that neither answers nor leaves would hold the commit for ever; what it
            // has not confirmed is not known to be kept, so the transaction is aborted.
            m_commit_waiter = nullptr;
            m_ack_failed = true;
            for (const auto& outstanding : m_outstanding_confirmations)
                silent.insert(outstanding.first);
            silent.insert(m_outstanding_acknowledgments.begin(),
                          m_outstanding_acknowledgments.end());
        }
    }
    if (!given_up) {
        // Taken by a signaller just now, which is about to signal.
        std::unique_lock<std::mutex> guard(waiter.lock);
        waiter.condition.wait(guard, [&waiter] { return waiter.signalled; });
        return wait_outcome();
    }
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_DB, LOG::ILogger::DB, 20,
                              "Transaction %u is aborted: %s did not confirm its changes within "
                              "%g s.",
                              m_id.get_uint(), describe_hosts(silent).c_str(), limit);
    return false;
}

// A wakeup alone does not mean success, since a host leaving or a restart of the streams wakes the
// commit too.
bool Transaction_impl::wait_outcome()
{
    std::lock_guard<std::mutex> updates(m_updates_lock);
    return !m_ack_failed;
}

// ---------------------------------------------------------------------------------------------

void Transaction_manager::update_ind_pdu_callback(const MSG::Iovector* message, uint32_t sender)
{
    DBNET::Update_ind update;
    if (DBNET::parse(message, &update))
        update_ind(update, sender);
}

void Transaction_manager::update_ind(const DBNET::Update_ind& update, uint32_t sender)
{
    // One that overtook its creation is kept in a placeholder.
    const Transaction_pin transaction(get_transaction(MATH::Wrap_counter(update.transaction_id)));
    if (!transaction)
        return;
    // Only the creator collects changes and acknowledgements. The sender is noted even when no tag
    // qualifies, so it is still asked at commit. The tags are added before update_arrived wakes
    // anyone, so a released waiter finds them in place.
    if (transaction->get_creator_id() == m_net->get_own_host_id()) {
        std::vector<Dirty_tag> changed;
        for (const DBNET::Element_record& record : update.elements)
            if (!(record.flags & 0x10) && record.tag != 0)
                changed.push_back(Dirty_tag{record.tag, record.version, record.assembly_tag, 0,
                                            DB::JOURNAL_NONE.get_type()});
        transaction->remote_update_announced(sender, changed);
    }
    transaction->update_arrived(sender, update.sequence_number);
}

// A request before the creation is kept for later, one from the creator is handled now, and one
// from another host is ignored.
void Transaction_manager::transaction_ack_req_pdu_callback(const MSG::Iovector* message,
                                                           uint32_t sender)
{
    DBNET::Transaction_ack_req request;
    if (!DBNET::parse(message, &request))
        return;
    const Transaction_pin transaction(get_transaction(MATH::Wrap_counter(request.transaction_id)));
    if (!transaction)
        return;
    // Only the creator asks.
    if (!transaction->get_creation_seen())
        transaction->early_ack_request_received(sender);
    else if (transaction->get_creator_id() == sender)
        transaction->ack_request_received();
}

void Transaction_manager::transaction_ack_cf_pdu_callback(const MSG::Iovector* message,
                                                          uint32_t sender)
{
    DBNET::Transaction_ack_cf confirmation;
    if (!DBNET::parse(message, &confirmation))
        return;
    const Transaction_pin transaction(
        lookup_transaction(MATH::Wrap_counter(confirmation.transaction_id)));
    if (!transaction) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 3,
                                "Received confirm for ack for transaction %u",
                                confirmation.transaction_id);
        return;
    }
    if (!transaction->ack_received(sender) && LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 2,
                            "Received obsolete confirm for ack for transaction %u",
                            confirmation.transaction_id);
}

// A confirmation for a transaction that is not found is ignored without a log entry, unlike an
// acknowledgement.
void Transaction_manager::confirm_reception(MATH::Wrap_counter id, uint32_t host, uint32_t tag)
{
    if (!get_confirmations())
        return;
    const Transaction_pin transaction(lookup_transaction(id));
    if (transaction)
        transaction->confirm_reception(host, tag);
}

// Does not depend on confirmations being in use, because threads waiting for updates of that host
// must be released as well. The pins keep the transactions alive once the lock is gone.
void Transaction_manager::host_left(uint32_t host)
{
    std::vector<Transaction_pin> open;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        open.reserve(m_transactions.size());
        for (auto& entry : m_transactions)
            open.push_back(entry.second);
    }
    // Told without the lock; the pins go at the end, also without it.
    for (const Transaction_pin& transaction : open)
        transaction->host_left(host);
}

// Concerns only open transactions and only when confirmations are in use. Each transaction is
// called without the manager's lock, and a warning is written for those that were awaiting
// something and so have been marked as failed.
void Transaction_manager::streams_restarted()
{
    if (!get_confirmations())
        return;
    std::vector<Transaction_pin> open;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& entry : m_transactions)
            if (entry.second->is_open())
                open.push_back(entry.second);
    }
    for (const Transaction_pin& transaction : open) {
        const std::set<uint32_t> awaited = transaction->streams_restarted();
        if (!awaited.empty() && LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_DB, LOG::ILogger::DB, 23,
                                  "Transaction %u is aborted: the others dropped this host and "
                                  "took it back while it awaited the confirmation of %s, which "
                                  "the streams started afresh may have lost.",
                                  transaction->get_id().get_uint(),
                                  describe_hosts(awaited).c_str());
    }
}

} // namespace DBTX
} // namespace QV
