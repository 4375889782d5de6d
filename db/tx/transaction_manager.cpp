#include "db/tx/transaction_manager.h"

#include "db/tx/database_impl.h"
#include "db/tx/net_link.h"
#include "db/tx/scope.h"

#include "base/log/log.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace QV {
namespace DBTX {

namespace {

// The most marks whose room is kept for the next transaction (about 1.3 MB).
const size_t MAX_SPARE_MARKS = size_t(1) << 16;

} // namespace

Transaction_manager::Transaction_manager(Database_impl* database, Net_link* net,
                                         Scope_manager* scopes)
    : m_database(database), m_net(net), m_scopes(scopes)
{
}

Transaction_manager::~Transaction_manager()
{
    // The set's pins go once the lock is let go.
    std::map<MATH::Wrap_counter, Transaction_pin, Wrap_less> transactions;
    std::lock_guard<std::mutex> guard(m_lock);
    transactions.swap(m_transactions);
    // One left open would otherwise keep itself alive with the pins it took ahead.
    for (auto& entry : transactions)
        entry.second->release_spare_pins();
}

Transaction_impl* Transaction_manager::make_transaction(uint32_t creator, Scope_impl* scope,
                                                        MATH::Wrap_counter id)
{
    auto found = m_transactions.find(id);
    if (found != m_transactions.end() && !found->second->get_creation_seen()) {
        // A message about it came first: the placeholder becomes the transaction.
        Transaction_impl* transaction = found->second.get();
        // An ended placeholder gave its room back when it ended.
        if (transaction->is_open())
            --m_placeholders;
        transaction->creation_seen(creator, scope);
        ++m_created;
        if (!seen(id))
            m_next_id = id + 1;
        return transaction;
    }
    Transaction_impl* transaction = new Transaction_impl(this, creator, scope, id);
    if (m_spare_marks.capacity() != 0)
        transaction->reuse_marks_room(std::move(m_spare_marks));
    m_spare_marks = std::vector<Dirty_tag>();
    m_transactions[id] = Transaction_pin(transaction);
    ++m_created;
    if (!seen(id))
        m_next_id = id + 1;
    std::lock_guard<std::mutex> open(m_open_lock);
    m_open_ids.insert(id);
    return transaction;
}

Scope_pin Transaction_manager::scope_or_global(uint32_t scope_id)
{
    // Elsewhere than on the synchronizer a scope not heard of yet is made as a placeholder
    // that its creation, on its way, completes.
    if (!decides_as_synchronizer(m_net))
        return m_scopes->get_scope(scope_id);
    // The synchronizer made every scope: one it does not know was deleted meanwhile, and the
    // transaction still needs one to read through.
    Scope_pin scope = m_scopes->lookup_scope_pinned(scope_id);
    if (scope)
        return scope;
    return STLEXT::pinned(m_scopes->get_global_scope());
}

void Transaction_manager::send_create_ind(uint32_t creator, MATH::Wrap_counter id,
                                          uint32_t scope_id)
{
    DBNET::Transaction_create_ind indication;
    indication.creator_id = creator;
    indication.transaction_id = id.get_uint();
    indication.scope_id = scope_id;
    MSG::Iovector_ref built(DBNET::build(indication));
    m_net->send(built.get(), 0);
}

void Transaction_manager::send_end_ind(Transaction_impl* transaction, uint32_t host)
{
    send_end_ind(transaction->get_id().get_uint(), transaction->get_visibility_id().get_uint(),
                 transaction->get_state() == Transaction_impl::COMMITTED, host);
}

void Transaction_manager::send_end_ind(uint32_t id, uint32_t visibility, bool commit,
                                       uint32_t host)
{
    DBNET::Transaction_end_ind indication;
    indication.transaction_id = id;
    indication.result_flags = commit ? DBNET::TRANSACTION_COMMIT : 0;
    indication.visibility_id = visibility;
    MSG::Iovector_ref built(DBNET::build(indication));
    m_net->send(built.get(), host);
}

bool Transaction_manager::tell_end(MATH::Wrap_counter id, uint32_t host)
{
    auto found = m_transactions.find(id);
    if (found != m_transactions.end()) {
        Transaction_impl* transaction = found->second.get();
        if (!transaction->get_creation_seen() || transaction->is_open())
            return false;
        send_end_ind(transaction, host);
        return true;
    }
    auto known = m_known_ends.find(id.get_uint());
    if (known == m_known_ends.end())
        return false;
    send_end_ind(id.get_uint(), known->second.m_visibility, known->second.m_commit, host);
    return true;
}

bool Transaction_manager::is_known_aborted(MATH::Wrap_counter id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_transactions.find(id);
    if (found != m_transactions.end())
        return found->second->get_state() == Transaction_impl::ABORTED;
    auto known = m_known_ends.find(id.get_uint());
    return known != m_known_ends.end() && !known->second.m_commit;
}

void Transaction_manager::remember_end(Transaction_impl* transaction)
{
    remember_end(transaction->get_id().get_uint(), transaction->get_visibility_id().get_uint(),
                 transaction->get_state() == Transaction_impl::COMMITTED);
}

void Transaction_manager::remember_end(uint32_t id, uint32_t visibility, bool commit)
{
    const Known_end end{visibility, commit};
    if (!m_known_ends.emplace(id, end).second)
        return;
    m_known_end_order.push_back(id);
    if (m_known_end_order.size() > KNOWN_ENDS) {
        m_known_ends.erase(m_known_end_order.front());
        m_ended_creators.erase(MATH::Wrap_counter(m_known_end_order.front()));
        m_known_end_order.pop_front();
    }
}

Transaction_manager::Local_end Transaction_manager::local_end(MATH::Wrap_counter id) const
{
    auto found = m_transactions.find(id);
    if (found != m_transactions.end()) {
        const Transaction_impl* transaction = found->second.get();
        if (transaction->is_open())
            return Local_end::OPEN;
        return transaction->get_state() == Transaction_impl::COMMITTED ? Local_end::COMMITTED
                                                                        : Local_end::ABORTED;
    }
    auto known = m_known_ends.find(id.get_uint());
    if (known == m_known_ends.end())
        return Local_end::UNKNOWN;
    return known->second.m_commit ? Local_end::COMMITTED : Local_end::ABORTED;
}

bool Transaction_manager::revive_commit(MATH::Wrap_counter id, MATH::Wrap_counter visibility)
{
    if (local_end(id) != Local_end::ABORTED)
        return false;
    auto found = m_transactions.find(id);
    if (found != m_transactions.end())
        found->second->set_end(visibility, Transaction_impl::COMMITTED);
    else
        m_revived_gone.push_back(Revived{id, visibility});
    auto known = m_known_ends.find(id.get_uint());
    if (known != m_known_ends.end())
        known->second = Known_end{visibility.get_uint(), true};
    else
        remember_end(id.get_uint(), visibility.get_uint(), true);
    m_revived.store(true);
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_DB, LOG::ILogger::DB,
                           "Transaction %u, taken for aborted here, was committed.",
                           id.get_uint());
    return true;
}

Transaction_manager::After_revival::~After_revival()
{
    if (!m_manager->m_revived.exchange(false) || !m_manager->m_database)
        return;
    std::vector<Revived> gone;
    {
        std::lock_guard<std::mutex> guard(m_manager->m_lock);
        gone.swap(m_manager->m_revived_gone);
    }
    if (!gone.empty())
        m_manager->revive_held_versions(gone);
    m_manager->m_database->ask_known_tags_again();
}

void Transaction_manager::revive_held_versions(const std::vector<Revived>& revived)
{
    // A revival is rare (a synchronizer or creator taken for gone), so one walk over every
    // list is paid for it. The walk holds the collector off, which takes the versions of
    // an aborted creator away.
    m_database->get_info_container()->visit_lists(DB::Tag(), [&revived](const Info_list& list) {
        for (DB::Info* info : list.versions()) {
            DB::Transaction* creator = info->get_creator();
            Transaction_impl* transaction = creator ? creator->get_real_transaction() : nullptr;
            if (!transaction || transaction->get_state() != Transaction_impl::ABORTED)
                continue;
            for (const Revived& end : revived)
                if (transaction->get_id() == end.m_id)
                    transaction->set_end(end.m_visibility, Transaction_impl::COMMITTED);
        }
        return true;
    });
}

bool Transaction_manager::ends_disagree(const DBNET::Transaction_state_record& record)
{
    const MATH::Wrap_counter id(record.transaction_id);
    const Local_end here = local_end(id);
    if (record.state == Transaction_impl::COMMITTED && here == Local_end::ABORTED)
        return revive_commit(id, MATH::Wrap_counter(record.visibility_id));
    return record.state == Transaction_impl::ABORTED && here == Local_end::COMMITTED;
}

void Transaction_manager::send_end_req(MATH::Wrap_counter id, bool commit)
{
    DBNET::Transaction_end_req request;
    request.transaction_id = id.get_uint();
    request.result_flags = commit ? DBNET::TRANSACTION_COMMIT : 0;
    MSG::Iovector_ref built(DBNET::build(request));
    m_net->send(built.get(), m_net->get_synchronizer_id());
}

Transaction_impl* Transaction_manager::create_transaction(Scope_impl* scope)
{
    std::unique_lock<std::mutex> guard(m_lock);
    const bool arbiter = decides_as_synchronizer(m_net);
    if (arbiter && m_pending_reports.empty() && !change_unseen()) {
        // Alone, or the synchronizer: the id is taken here.
        const MATH::Wrap_counter id = m_next_id;
        Transaction_impl* transaction = make_transaction(m_net->get_own_host_id(), scope, id);
        if (is_clustered(m_net))
            send_create_ind(m_net->get_own_host_id(), id, scope->get_id());
        transaction->pin(); // the caller's
        return transaction;
    }
    if (!arbiter) {
        DBNET::Transaction_create_req request;
        request.scope_id = scope->get_id();
        MSG::Iovector_ref built(DBNET::build(request));
        m_net->send(built.get(), m_net->get_synchronizer_id());
    }
    // Pinned for the caller by whoever served it.
    const uint32_t own = m_net->get_own_host_id();
    if (Transaction_impl* served = m_pending.wait_own_for(guard, own, scope->get_id(),
                                                           m_creation_wait))
        return served;
    // A caller cannot be left waiting on a synchronizer that may never answer; it gets a
    // transaction that refuses every store and whose commit fails. It is not in the set and
    // its id is nobody's: a creation that comes for it later is aborted as one nobody waits
    // for.
    const std::string awaited = describe_synchronizer_wait(m_net, m_pending_reports);
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 17,
                            "No transaction could be started within %g s: %s. The transaction "
                            "is aborted.",
                            m_creation_wait, awaited.c_str());
    Transaction_impl* refused = new Transaction_impl(this, own, scope, m_next_id);
    refused->set_end(m_next_id, Transaction_impl::ABORTED);
    return refused;
}

void Transaction_manager::set_creation_wait(double seconds)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_creation_wait = seconds;
}

bool Transaction_manager::serve_own(uint32_t scope_id, Transaction_impl* transaction)
{
    return m_pending.serve_own(scope_id, [transaction] {
        transaction->pin();
        return transaction;
    });
}

bool Transaction_manager::end_transaction(Transaction_impl* transaction, bool commit)
{
    const Transaction_pin held = STLEXT::pinned(transaction);
    const bool cluster = is_clustered(m_net);
    if (commit && cluster && transaction->get_creator_id() == m_net->get_own_host_id()) {
        // Before its changes go out: a host that joins meanwhile, the synchronizer even, is
        // sent them as to any other member.
        std::unique_lock<std::mutex> guard(m_lock);
        if (!wait_alone_settled(guard, transaction)) {
            if (LOG::mod_log)
                LOG::mod_log->warning(
                    SYSTEM::M_DB, LOG::ILogger::DB, 21,
                    "Transaction %u is aborted: this host has seen no other member only since "
                    "the others dropped out of the member list or it was counted out itself, "
                    "and the member list did not confirm within %.1f s that it is alone. "
                    "Committed alone, it would be lost if the others came back.",
                    transaction->get_id().get_uint(), m_end_wait);
            guard.unlock();
            end_transaction(transaction, false);
            return false;
        }
    }
    // The other hosts learn what the transaction changed before they see it end.
    if (commit && transaction->is_open() && m_net->is_network_active() &&
        m_database->get_replication() &&
        transaction->get_creator_id() == m_net->get_own_host_id())
        transaction->send_updates(m_net->is_global_synchronizer() ? 0
                                                                  : m_net->get_synchronizer_id());
    std::unique_lock<std::mutex> guard(m_lock);
    if (!transaction->is_open())
        return true;
    if (!cluster) {
        internal_end_transaction(transaction, m_next_id,
                                 commit ? Transaction_impl::COMMITTED : Transaction_impl::ABORTED);
        return true;
    }
    if (!m_net->is_global_synchronizer()) {
        // Open here until the synchronizer's indication comes back; this host then holds the
        // end itself, and reports it to a synchronizer that follows.
        if (!m_end_requested.count(transaction->get_id())) {
            m_end_requested[transaction->get_id()] = commit;
            send_end_req(transaction->get_id(), commit);
        }
        return true;
    }
    // One thread waits per transaction: a second commit of it while the first waits answers
    // at once, as the one that ends it is the first.
    const bool waits = commit && transaction->get_creator_id() == m_net->get_own_host_id() &&
                       m_end_waits.emplace(transaction->get_id(), End_wait()).second;
    if (!m_pending_reports.empty()) {
        // Its visibility id is known only once every host has reported.
        m_queued_ends.push_back(
            Queued_end{m_net->get_own_host_id(), transaction->get_id(), commit});
    } else {
        end_on_synchronizer(transaction->get_creator_id(), transaction->get_id(), commit);
    }
    return waits ? wait_end_taken(guard, transaction) : true;
}

bool Transaction_manager::sees_alone_unconfirmed() const
{
    if (!serves_as_synchronizer(m_net) || m_net->is_alone_confirmed())
        return false;
    for (uint32_t host : m_members)
        if (host != m_net->get_own_host_id())
            return false;
    return true;
}

bool Transaction_manager::wait_alone_settled(std::unique_lock<std::mutex>& guard,
                                             Transaction_impl* transaction)
{
    if (!sees_alone_unconfirmed())
        return true;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(m_end_wait));
    // The cluster tells no change of that answer, and a join or a recovery that ends the
    // transaction comes on other threads: asked again at short intervals.
    const auto poll = std::chrono::milliseconds(20);
    while (sees_alone_unconfirmed() && transaction->is_open()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        m_end_settled.wait_until(guard, std::min(deadline, now + poll));
    }
    return true;
}

bool Transaction_manager::wait_end_taken(std::unique_lock<std::mutex>& guard,
                                         Transaction_impl* transaction)
{
    const MATH::Wrap_counter id = transaction->get_id();
    End_wait& wait = m_end_waits[id];
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(m_end_wait));
    // Not sent and no longer open: a recovery aborted it before its end was ordered.
    m_end_settled.wait_until(guard, deadline, [&wait, transaction] {
        return wait.m_settled || (!wait.m_sent && !transaction->is_open());
    });
    const bool taken = wait.m_sent && wait.m_taken;
    if (wait.m_sent && !taken && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_DB, LOG::ILogger::DB, 6,
                              "Transaction %u committed here, but no other host is known to "
                              "have taken its end: it may be lost with this host.",
                              id.get_uint());
    m_end_waits.erase(id);
    return taken;
}

void Transaction_manager::settle_end_waits()
{
    bool any = false;
    for (auto& entry : m_end_waits)
        if (!entry.second.m_settled) {
            entry.second.m_settled = true;
            any = true;
        }
    if (any)
        m_end_settled.notify_all();
}

void Transaction_manager::set_end_wait(double seconds)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_end_wait = seconds;
}

double Transaction_manager::get_end_wait()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_end_wait;
}

size_t Transaction_manager::get_nr_of_end_waits()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_end_waits.size();
}

void Transaction_manager::send_end_cf(uint32_t id, uint32_t visibility, uint32_t synchronizer)
{
    DBNET::Transaction_end_cf taken;
    taken.transaction_id = id;
    taken.visibility_id = visibility;
    MSG::Iovector_ref built(DBNET::build(taken));
    m_net->send(built.get(), synchronizer);
}

void Transaction_manager::transaction_end_cf_pdu_callback(const MSG::Iovector* message,
                                                          uint32_t host)
{
    DBNET::Transaction_end_cf taken;
    if (!DBNET::parse(message, &taken) || host == 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!serves_as_synchronizer(m_net))
        return;
    auto found = m_end_waits.find(MATH::Wrap_counter(taken.transaction_id));
    if (found == m_end_waits.end())
        return;
    End_wait& wait = found->second;
    // A host that left may have been taken back as a new incarnation, which knows nothing of
    // the end; one that takes another end than the one sent holds no copy of it.
    if (!wait.m_sent || wait.m_settled || !wait.m_awaited.count(host) ||
        wait.m_visibility.get_uint() != taken.visibility_id)
        return;
    wait.m_taken = true;
    wait.m_settled = true;
    m_end_settled.notify_all();
}

void Transaction_manager::end_on_synchronizer(uint32_t host, MATH::Wrap_counter id,
                                              bool commit)
{
    auto found = m_transactions.find(id);
    // An end asked again (the asker did not hear the answer, or the transaction was aborted
    // while the asker was taken for gone) is answered with the end there was, to the asker.
    if ((found == m_transactions.end() || !found->second->is_open()) &&
        host != m_net->get_own_host_id()) {
        tell_end(id, host);
        return;
    }
    // Only its creator ends a transaction.
    if (found == m_transactions.end() || !found->second->is_open() ||
        found->second->get_creator_id() != host)
        return;
    if (commit && is_clustered(m_net) && m_net->must_yield_synchronizer()) {
        // Committed here, it would be answered as committed and then lost: the synchronizer
        // the others follow never hears of it, and this host takes up that one's state when
        // it gives way.
        commit = false;
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_DB, LOG::ILogger::DB, 19,
                                  "Transaction %u is aborted: host %u is the synchronizer now, "
                                  "and this host has not yet given way to it.",
                                  id.get_uint(), m_net->get_dbnet()->get_global_synchronizer_id());
    }
    const Transaction_pin transaction = found->second; // the end may drop it from the set
    internal_end_transaction(transaction.get(), m_next_id,
                             commit ? Transaction_impl::COMMITTED : Transaction_impl::ABORTED);
    send_end_ind(transaction.get());
    auto waiting = m_end_waits.find(id);
    if (waiting == m_end_waits.end() || !commit)
        return;
    End_wait& wait = waiting->second;
    wait.m_sent = true;
    wait.m_visibility = transaction->get_visibility_id();
    wait.m_awaited = m_members;
    wait.m_awaited.erase(m_net->get_own_host_id());
    // Alone, this host is the cluster: nobody else can keep the end.
    if (wait.m_awaited.empty())
        wait.m_taken = wait.m_settled = true;
    m_end_settled.notify_all();
}

void Transaction_manager::transaction_create_req_pdu_callback(const MSG::Iovector* message,
                                                              uint32_t host)
{
    DBNET::Transaction_create_req request;
    if (!DBNET::parse(message, &request) || host == 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!serves_as_synchronizer(m_net))
        return;
    if (!m_pending_reports.empty() || change_unseen()) {
        m_pending.queue_other(host, request.scope_id, MAX_QUEUED_REQUESTS);
        return;
    }
    const MATH::Wrap_counter id = m_next_id;
    make_transaction(host, scope_or_global(request.scope_id).get(), id);
    send_create_ind(host, id, request.scope_id);
}

void Transaction_manager::transaction_create_ind_pdu_callback(const MSG::Iovector* message,
                                                              uint32_t host)
{
    DBNET::Transaction_create_ind indication;
    if (!DBNET::parse(message, &indication))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    // Ids come from the synchronizer alone.
    if (!from_synchronizer(m_net, host))
        return;
    const MATH::Wrap_counter id(indication.transaction_id);
    const uint32_t own = m_net->get_own_host_id();
    auto found = m_transactions.find(id);
    Transaction_impl* transaction = found == m_transactions.end() ? nullptr : found->second.get();
    if (!transaction || !transaction->get_creation_seen()) {
        // An id before the next one ended and went here already; only an answer to this
        // host is new whatever its id.
        if (!transaction && seen(id) && indication.creator_id != own)
            return;
        transaction =
            make_transaction(indication.creator_id, scope_or_global(indication.scope_id).get(), id);
    }
    // The synchronizer announces its creations in id order: one held over from before never
    // comes now.
    drop_held_over_before(id);
    if (indication.creator_id != own || !transaction->is_open())
        return;
    serve_or_abort_own(indication.scope_id, transaction);
}

void Transaction_manager::serve_or_abort_own(uint32_t scope_id, Transaction_impl* transaction)
{
    if (!serve_own(scope_id, transaction) && !m_end_requested.count(transaction->get_id())) {
        // Made for a request this host sent twice (to a former synchronizer and again, or
        // before and after it was taken for gone): nobody here will end it.
        m_end_requested[transaction->get_id()] = false;
        send_end_req(transaction->get_id(), false);
    }
}

void Transaction_manager::transaction_end_req_pdu_callback(const MSG::Iovector* message,
                                                           uint32_t host)
{
    DBNET::Transaction_end_req request;
    if (!DBNET::parse(message, &request) || host == 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!serves_as_synchronizer(m_net))
        return;
    const bool commit = (request.result_flags & DBNET::TRANSACTION_COMMIT) != 0;
    const MATH::Wrap_counter id(request.transaction_id);
    if (!m_pending_reports.empty()) {
        if (m_queued_ends.size() < MAX_QUEUED_REQUESTS)
            m_queued_ends.push_back(Queued_end{host, id, commit});
        return;
    }
    end_on_synchronizer(host, id, commit);
}

void Transaction_manager::transaction_end_ind_pdu_callback(const MSG::Iovector* message,
                                                           uint32_t host)
{
    DBNET::Transaction_end_ind indication;
    if (!DBNET::parse(message, &indication))
        return;
    const After_revival revival(this);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!from_synchronizer(m_net, host))
        return;
    const MATH::Wrap_counter id(indication.transaction_id);
    const bool commit = (indication.result_flags & DBNET::TRANSACTION_COMMIT) != 0;
    m_end_requested.erase(id);
    if (commit && take_commit(id, indication.visibility_id, host) &&
        local_end(id) == Local_end::COMMITTED)
        send_end_cf(indication.transaction_id, indication.visibility_id, host);
    else if (!commit)
        take_abort(id, indication.visibility_id);
}

bool Transaction_manager::take_commit(MATH::Wrap_counter id, uint32_t visibility,
                                      uint32_t synchronizer)
{
    // An abort here was only presumed (its creator or the synchronizer was taken for gone):
    // only a synchronizer commits, and only when the creator asked it to.
    if (revive_commit(id, MATH::Wrap_counter(visibility)))
        return true;
    auto found = m_transactions.find(id);
    if (found == m_transactions.end()) {
        // Its creation went with a synchronizer that hung or died before it reached this
        // host (or it went here already): the end is kept all the same, for versions of it
        // that come later, and for the report to a synchronizer that follows.
        remember_end(id.get_uint(), visibility, true);
        return true;
    }
    // The synchronizer's own commit waits until a host that outlives it holds the end; a
    // commit of another host is held by that host, which asked for it.
    const bool tell = found->second->get_creator_id() == synchronizer ||
                      !found->second->get_creation_seen();
    if (found->second->is_open()) {
        const Transaction_pin transaction = found->second; // the end may drop it from the set
        internal_end_transaction(transaction.get(), MATH::Wrap_counter(visibility),
                                 Transaction_impl::COMMITTED);
    }
    return tell;
}

void Transaction_manager::take_abort(MATH::Wrap_counter id, uint32_t visibility)
{
    auto found = m_transactions.find(id);
    if (found == m_transactions.end()) {
        remember_end(id.get_uint(), visibility, false);
        return;
    }
    if (!found->second->is_open())
        return;
    const Transaction_pin transaction = found->second; // the end may drop it from the set
    internal_end_transaction(transaction.get(), MATH::Wrap_counter(visibility),
                             Transaction_impl::ABORTED);
}

void Transaction_manager::transaction_report_ind_pdu_callback(const MSG::Iovector* message,
                                                              uint32_t host)
{
    DBNET::Transaction_report_ind report;
    if (!DBNET::parse(message, &report))
        return;
    const After_revival revival(this);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!serves_as_synchronizer(m_net))
        return;
    // A report counts once: a repeated one would end again what the first ended.
    if (!m_pending_reports.erase(host))
        return;
    m_unreported.erase(host);
    const uint32_t own = m_net->get_own_host_id();
    std::set<uint32_t>& named = m_reported[host];
    for (const DBNET::Transaction_state_record& record : report.transactions)
        named.insert(record.transaction_id);
    for (const DBNET::Transaction_state_record& record : report.transactions) {
        if (record.state > Transaction_impl::ABORTED)
            continue;
        const MATH::Wrap_counter id(record.transaction_id);
        auto found = m_transactions.find(id);
        Transaction_impl* transaction =
            found == m_transactions.end() ? nullptr : found->second.get();
        bool made = false;
        // A host that missed an end this synchronizer saw hears of it again.
        if (record.state == Transaction_impl::OPEN &&
            ((transaction && transaction->get_creation_seen() && !transaction->is_open()) ||
             (!transaction && m_known_ends.count(record.transaction_id)))) {
            if (std::find(m_recovered_ends.begin(), m_recovered_ends.end(), id) ==
                m_recovered_ends.end())
                m_recovered_ends.push_back(id);
            continue;
        }
        if (ends_disagree(record)) {
            if (std::find(m_recovered_ends.begin(), m_recovered_ends.end(), id) ==
                m_recovered_ends.end())
                m_recovered_ends.push_back(id);
            continue;
        }
        transaction = learn_creation(record.creator_id, id, record.scope_id, &made, true);
        if (!transaction)
            continue;
        if (made && LOG::mod_log)
            LOG::mod_log->info(SYSTEM::M_DB, LOG::ILogger::DB, "Received recovered transaction %u",
                               record.transaction_id);
        // Held to the end of the record: its end may drop it from the set.
        const Transaction_pin held = STLEXT::pinned(transaction);
        if (transaction->is_open() && record.state != Transaction_impl::OPEN) {
            internal_end_transaction(transaction, MATH::Wrap_counter(record.visibility_id),
                                     static_cast<Transaction_impl::State>(record.state));
            m_recovered_ends.push_back(id);
        }
        if (made && record.creator_id == own && transaction->is_open() &&
            serve_own(record.scope_id, transaction) && LOG::mod_log)
            LOG::mod_log->info(SYSTEM::M_DB, LOG::ILogger::DB,
                               "Waking up recovered transaction %u", record.transaction_id);
    }
    const MATH::Wrap_counter next(report.next_transaction_id);
    if (m_next_id < next)
        m_next_id = next;
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_DB, LOG::ILogger::DB,
                            "Received transaction report from host %u. Still %u pending reports.",
                            host, static_cast<unsigned int>(m_pending_reports.size()));
    if (m_pending_reports.empty())
        recovery_finished();
}

void Transaction_manager::transaction_recovery_end_ind_pdu_callback(const MSG::Iovector* message,
                                                                    uint32_t host)
{
    DBNET::Transaction_recovery_end_ind indication;
    if (!DBNET::parse(message, &indication))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!from_synchronizer(m_net, host))
        return;
    // Every creation the new synchronizer announced so far came before this, and with it the
    // next id here. A placeholder from there on may stand for a creation sent after the end,
    // whose version came straight from its creator, ahead of the synchronizer's stream.
    const MATH::Wrap_counter next = m_next_id;
    drop_placeholders(&next);
    // What was asked of the former synchronizer and never answered is asked again.
    ask_creations_again(host);
}

void Transaction_manager::ask_creations_again(uint32_t synchronizer)
{
    m_pending.visit_own([this, synchronizer](uint32_t scope_id) {
        DBNET::Transaction_create_req request;
        request.scope_id = scope_id;
        MSG::Iovector_ref built(DBNET::build(request));
        m_net->send(built.get(), synchronizer);
    });
}

Transaction_impl* Transaction_manager::learn_creation(uint32_t creator, MATH::Wrap_counter id,
                                                      uint32_t scope_id, bool* made,
                                                      bool reported)
{
    *made = false;
    auto found = m_transactions.find(id);
    Transaction_impl* transaction = found == m_transactions.end() ? nullptr : found->second.get();
    if (transaction && transaction->get_creation_seen())
        return transaction;
    // Before the next id and gone: it ended and went here.
    if (!transaction && (reported ? went_before_recovery(id) : seen(id)))
        return nullptr;
    transaction = make_transaction(creator, scope_or_global(scope_id).get(), id);
    *made = true;
    return transaction;
}

bool Transaction_manager::went_before_recovery(MATH::Wrap_counter id) const
{
    if (!(id < m_recovery_next))
        return false;
    for (const Skipped& skipped : m_skipped)
        if (skipped.m_from <= id && id < skipped.m_to)
            return false;
    return true;
}

void Transaction_manager::abort_transactions_for_host(uint32_t host, bool tell,
                                                      const std::set<uint32_t>* keep)
{
    bool again = true;
    while (again) {
        again = false;
        for (auto& entry : m_transactions) {
            if (!entry.second->is_open() || entry.second->get_creator_id() != host ||
                (keep && keep->count(entry.first.get_uint())))
                continue;
            const Transaction_pin transaction = entry.second;
            internal_end_transaction(transaction.get(), m_next_id, Transaction_impl::ABORTED);
            if (tell)
                send_end_ind(transaction.get());
            again = true; // the end may have dropped transactions from the set
            break;
        }
    }
}

void Transaction_manager::recovery_finished()
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_DB, LOG::ILogger::DB, "%s",
                            "Transaction manager recovery finished.");
    const uint32_t own = m_net->get_own_host_id();
    // A host that left during the recovery and is back reported again since its join: what
    // it still holds open is its own to end.
    std::map<uint32_t, std::set<uint32_t>> back;
    for (uint32_t host : m_leavers) {
        auto reported = m_reported.find(host);
        if (m_members.count(host) && reported != m_reported.end())
            back[host] = reported->second;
    }
    // A host that left unreported may have stood in as synchronizer and given out ids this
    // host never heard of: ids past a gap wider than a stand-in gives out cannot be twice.
    bool unreported = false;
    for (uint32_t host : m_leavers)
        unreported = unreported || !back.count(host);
    if (unreported)
        m_next_id = m_next_id + RECOVERY_ID_GAP;
    if (m_recovery_next < m_next_id) {
        if (m_skipped.size() == MAX_SKIPPED) {
            // Taken as one, the ids between them count as never handed out here: a report
            // naming one of them open that ended and went here makes it again.
            m_skipped[1].m_from = m_skipped[0].m_from;
            m_skipped.erase(m_skipped.begin());
        }
        m_skipped.push_back(Skipped{m_recovery_next, m_next_id});
    }
    announce_missed_creations();
    // Every host learns the ends some hosts had not heard of.
    for (MATH::Wrap_counter id : m_recovered_ends) {
        auto found = m_transactions.find(id);
        if (found != m_transactions.end() && !found->second->is_open())
            send_end_ind(found->second.get());
        else if (found == m_transactions.end())
            tell_end(id, 0); // gone from the set, still among the ends remembered
    }
    m_recovered_ends.clear();
    // Made now for hosts that are here: not among what a host that left and came back, or
    // the former synchronizer, left open.
    std::set<uint32_t> served;
    m_pending.serve_all([this, &served](uint32_t host, uint32_t scope_id, bool own) {
        const MATH::Wrap_counter id = m_next_id;
        served.insert(id.get_uint());
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_DB, LOG::ILogger::DB,
                                "Creating transaction %u requested by host %u during "
                                "synchronizer recovery.",
                                id.get_uint(), host);
        Transaction_impl* transaction = make_transaction(host, scope_or_global(scope_id).get(), id);
        send_create_ind(host, id, scope_id);
        if (own)
            transaction->pin();
        return transaction;
    });
    std::deque<Queued_end> ends;
    ends.swap(m_queued_ends);
    for (const Queued_end& end : ends)
        end_on_synchronizer(end.m_host, end.m_id, end.m_commit);
    if (m_known_synchronizer != 0 && m_known_synchronizer != own)
        abort_transactions_for_host(m_known_synchronizer, true,
                                    m_members.count(m_known_synchronizer) ? &served : nullptr);
    for (uint32_t host : m_leavers) {
        auto kept = back.find(host);
        if (kept != back.end())
            kept->second.insert(served.begin(), served.end());
        abort_transactions_for_host(host, true, kept == back.end() ? nullptr : &kept->second);
    }
    m_leavers.clear();
    m_known_synchronizer = own;
    drop_placeholders();
    MSG::Iovector_ref built(DBNET::build(DBNET::Transaction_recovery_end_ind()));
    m_net->send(built.get(), 0);
}

void Transaction_manager::announce_missed_creations()
{
    // Before the creations served now, which every host hears of, and before the end of the
    // recovery, which ends the placeholders of creations not seen.
    for (const auto& report : m_reported) {
        if (!m_members.count(report.first))
            continue;
        for (const auto& entry : m_transactions) {
            Transaction_impl* transaction = entry.second.get();
            if (!transaction->is_open() || !transaction->get_creation_seen() ||
                transaction->get_creator_id() == report.first ||
                report.second.count(entry.first.get_uint()))
                continue;
            DBNET::Transaction_create_ind indication;
            indication.creator_id = transaction->get_creator_id();
            indication.transaction_id = entry.first.get_uint();
            Scope_impl* scope = transaction->get_scope_impl();
            indication.scope_id = scope ? scope->get_id() : 0;
            MSG::Iovector_ref built(DBNET::build(indication));
            m_net->send(built.get(), report.first);
        }
    }
    m_reported.clear();
}

void Transaction_manager::membership_callback(unsigned int host, bool joined)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (joined) {
        m_members.insert(host);
        if (m_away.erase(host))
            m_returned.insert(host);
        // Its report is asked for by the join answer that follows, which the recovery, begun
        // again if it had ended, waits for.
        if (m_unreported.count(host) && serves_as_synchronizer(m_net) &&
            m_database->get_replication())
            await_report(host);
        // A commit that waits to learn whether this host is alone learns it now.
        m_end_settled.notify_all();
        return;
    }
    m_members.erase(host);
    m_away.insert(host);
    m_returned.erase(host);
    m_pending.drop_host(host);
    // A commit whose end only hosts that left could have taken is not known to have taken.
    bool settled = false;
    for (auto& entry : m_end_waits) {
        End_wait& wait = entry.second;
        if (wait.m_awaited.erase(host) && wait.m_sent && !wait.m_settled &&
            wait.m_awaited.empty()) {
            wait.m_settled = true;
            settled = true;
        }
    }
    if (settled)
        m_end_settled.notify_all();
    if (!serves_as_synchronizer(m_net))
        return;
    // Nobody will end what the host left open.
    if (m_pending_reports.empty()) {
        abort_transactions_for_host(host);
        return;
    }
    // During a recovery its transactions are aborted once the reports are in, with the
    // visibility id they then get, but for those its report names if it joins again before:
    // it is awaited again then, as its leave may have been only a new incarnation seen late.
    if (std::find(m_leavers.begin(), m_leavers.end(), host) == m_leavers.end())
        m_leavers.push_back(host);
    m_reported.erase(host);
    m_unreported.insert(host);
    // Its join follows at once, and the report its join answer asks for belongs to this
    // recovery: the ids it handed out as a stand-in must not be handed out again meanwhile.
    if (m_net->is_returning(host)) {
        await_report(host);
        return;
    }
    if (m_pending_reports.erase(host) && m_pending_reports.empty())
        recovery_finished();
}

void Transaction_manager::await_report(uint32_t host)
{
    // A recovery begun again: every id up to here was this host's to give, but for those
    // the ended recoveries numbered past.
    if (m_pending_reports.empty())
        m_recovery_next = m_next_id;
    m_pending_reports.insert(host);
}

void Transaction_manager::synchronizer_callback()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_armed) {
        m_armed = true;
        m_known_synchronizer = m_net ? m_net->get_synchronizer_id() : 0;
        return;
    }
    if (!is_clustered(m_net))
        return;
    if (m_net->is_global_synchronizer()) {
        // Told again that it is the synchronizer: the others dropped this host and aborted
        // the transactions of it they knew, and the one standing in gave the ids of those
        // they never heard of to other hosts. None of them can commit any more; the
        // recovery tells a host holding such an id again that it ended, so that the id
        // ends the same everywhere. The end is not sent now: the others do not take this
        // host for the synchronizer yet.
        const bool taken_back = m_known_synchronizer == m_net->get_own_host_id();
        if (taken_back) {
            abort_transactions_for_host(m_known_synchronizer, false);
            // What was sent before is what the others settled without this host.
            settle_end_waits();
        }
        m_pending_reports = m_members;
        m_recovery_next = m_next_id;
        m_skipped.clear();
        m_unreported.clear();
        m_recovered_ends.clear();
        m_reported.clear();
        if (taken_back)
            // One seen to leave while this host still took itself for the synchronizer may
            // have stood in, handing out ids and committing alone: it is awaited once back,
            // and the ids it may have given are numbered past meanwhile.
            for (uint32_t host : m_away) {
                m_unreported.insert(host);
                if (std::find(m_leavers.begin(), m_leavers.end(), host) == m_leavers.end())
                    m_leavers.push_back(host);
            }
        // The ends this host asked the former synchronizer for are ordered here, with the
        // visibility id they get once every host has reported.
        for (const auto& requested : m_end_requested)
            m_queued_ends.push_back(
                Queued_end{m_net->get_own_host_id(), requested.first, requested.second});
        m_end_requested.clear();
        if (m_pending_reports.empty())
            recovery_finished();
        return;
    }
    m_pending_reports.clear();
    m_unreported.clear();
    m_queued_ends.clear();
    m_pending.drop_others();
    // Another host orders the ends now; one taken after this no longer reaches this host's
    // waits.
    settle_end_waits();
    const uint32_t synchronizer = m_net->get_synchronizer_id();
    send_report(synchronizer);
    // The ends asked of the former synchronizer follow the report.
    for (const auto& requested : m_end_requested)
        send_end_req(requested.first, requested.second);
    m_known_synchronizer = synchronizer;
}

void Transaction_manager::send_report(uint32_t synchronizer)
{
    DBNET::Transaction_report_ind report;
    report.lowest_open_transaction_id = get_lowest_open_transaction_id().get_uint();
    report.next_transaction_id = m_next_id.get_uint();
    for (auto& entry : m_transactions) {
        Transaction_impl* transaction = entry.second.get();
        // A placeholder's creation is for its creator and the synchronizer to report.
        if (!transaction->get_creation_seen())
            continue;
        DBNET::Transaction_state_record record;
        record.transaction_id = transaction->get_id().get_uint();
        record.creator_id = transaction->get_creator_id();
        record.state = transaction->get_state();
        Scope_impl* scope = transaction->get_scope_impl();
        record.scope_id = scope ? scope->get_id() : 0;
        record.visibility_id = transaction->get_visibility_id().get_uint();
        report.transactions.push_back(record);
    }
    // A synchronizer the others dropped and took back still holds open what ended while it
    // was away and is gone from the sets here: the remembered ends tell it. Any other is told
    // the commits that went from the set here: this host may be the only one left that heard
    // of a commit from a synchronizer that died as it told every host.
    const bool returned = m_returned.erase(synchronizer) != 0;
    visit_known_ends_locked([&report, returned](uint32_t id, uint32_t visibility, bool commit) {
        if (!commit && !returned)
            return;
        DBNET::Transaction_state_record record;
        record.transaction_id = id;
        record.state = commit ? Transaction_impl::COMMITTED : Transaction_impl::ABORTED;
        record.visibility_id = visibility;
        report.transactions.push_back(record);
    });
    MSG::Iovector_ref built(DBNET::build(report));
    m_net->send(built.get(), synchronizer);
}

void Transaction_manager::rejoined(const std::vector<DBNET::Join_transaction_record>& records)
{
    const After_revival revival(this);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!is_clustered(m_net) || m_net->is_global_synchronizer())
        return;
    const uint32_t own = m_net->get_own_host_id();
    for (const DBNET::Join_transaction_record& record : records) {
        if (record.state > Transaction_impl::ABORTED)
            continue;
        const MATH::Wrap_counter id(record.transaction_id);
        if (record.state == Transaction_impl::COMMITTED &&
            revive_commit(id, MATH::Wrap_counter(record.visibility_id)))
            continue;
        bool made = false;
        Transaction_impl* transaction =
            learn_creation(record.creator_id, id, record.scope_id, &made);
        if (!transaction)
            continue;
        if (transaction->is_open() && record.state != Transaction_impl::OPEN) {
            // Its end was told while this host was away.
            m_end_requested.erase(id);
            const Transaction_pin held = STLEXT::pinned(transaction);
            internal_end_transaction(transaction, MATH::Wrap_counter(record.visibility_id),
                                     static_cast<Transaction_impl::State>(record.state));
        } else if (made && record.creator_id == own && transaction->is_open()) {
            serve_or_abort_own(record.scope_id, transaction);
        }
    }
    // The synchronizer may have ended its recovery while it took this host for gone, and
    // then awaits the report again; one it does not await it drops.
    send_report(m_net->get_synchronizer_id());
    // Asked once more each: an answer that comes twice is taken once.
    ask_creations_again(m_net->get_synchronizer_id());
    for (const auto& requested : m_end_requested)
        send_end_req(requested.first, requested.second);
}

void Transaction_manager::report_again()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (is_clustered(m_net) && !m_net->is_global_synchronizer())
        send_report(m_net->get_synchronizer_id());
}

void Transaction_manager::visit_known_ends(
    const std::function<void(uint32_t id, uint32_t visibility, bool commit)>& visit)
{
    std::lock_guard<std::mutex> guard(m_lock);
    visit_known_ends_locked(visit);
}

void Transaction_manager::visit_known_ends_locked(
    const std::function<void(uint32_t id, uint32_t visibility, bool commit)>& visit)
{
    for (uint32_t id : m_known_end_order)
        if (!m_transactions.count(MATH::Wrap_counter(id))) {
            const Known_end& end = m_known_ends.at(id);
            visit(id, end.m_visibility, end.m_commit);
        }
}

bool Transaction_manager::is_recovering()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_pending_reports.empty();
}

bool Transaction_manager::change_unseen() const
{
    return m_armed && is_clustered(m_net) && m_net->is_global_synchronizer() &&
           m_known_synchronizer != m_net->get_own_host_id();
}

size_t Transaction_manager::get_nr_of_pending()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.size();
}

void Transaction_manager::internal_end_transaction(Transaction_impl* transaction,
                                                   MATH::Wrap_counter visibility,
                                                   Transaction_impl::State state)
{
    std::vector<Dirty_tag> dirty = transaction->take_dirty_tags();
    const auto by_scope = [](const Dirty_tag& a, const Dirty_tag& b) {
        return a.m_scope_id < b.m_scope_id;
    };
    // Most transactions store into one scope: their marks are in order already, and the
    // sort's merges and buffer are spared.
    if (!std::is_sorted(dirty.begin(), dirty.end(), by_scope))
        std::stable_sort(dirty.begin(), dirty.end(), by_scope);
    for (size_t i = 0; i < dirty.size();) {
        const Scope_pin scope = m_scopes->lookup_scope_pinned(dirty[i].m_scope_id);
        size_t taken = 0;
        if (scope)
            taken = scope->update_journal(transaction->get_id(), visibility, &dirty[i],
                                          dirty.size() - i);
        if (taken == 0) {
            // The scope is gone: skip its entries.
            const uint32_t id = dirty[i].m_scope_id;
            while (i < dirty.size() && dirty[i].m_scope_id == id)
                ++i;
        } else {
            i += taken;
        }
    }
    // A very large one is given back to the heap: one bulk store must not hold it for ever.
    if (dirty.capacity() <= MAX_SPARE_MARKS && dirty.capacity() > m_spare_marks.capacity()) {
        dirty.clear();
        m_spare_marks.swap(dirty);
    }
    // A placeholder ended before its creation came waits no more.
    if (!transaction->get_creation_seen())
        --m_placeholders;
    transaction->set_end(visibility, state);
    if (is_clustered(m_net))
        remember_end(transaction);
    // A commit waiting for its end to be ordered learns that it was aborted instead.
    if (!m_end_waits.empty())
        m_end_settled.notify_all();
    {
        std::lock_guard<std::mutex> open(m_open_lock);
        m_open_ids.erase(transaction->get_id());
    }

    // Earlier ended transactions this one makes indistinguishable for every open reader.
    auto self = m_transactions.find(transaction->get_id());
    while (self != m_transactions.end() && self != m_transactions.begin()) {
        auto before = std::prev(self);
        if (!transaction->obsoletes(before->second.get()))
            break;
        // Its pin goes once it left the set.
        const Transaction_pin dropped = std::move(before->second);
        m_transactions.erase(before);
    }

    // The lowest open id moves past every ended transaction at the front of the set.
    MATH::Wrap_counter lowest = get_lowest_open_transaction_id();
    for (auto it = m_transactions.begin(); it != m_transactions.end();) {
        Transaction_impl* t = it->second.get();
        if (t->is_open())
            break;
        if (t->get_id() >= lowest)
            lowest = t->get_id() + 1;
        if (t->get_state() == Transaction_impl::COMMITTED && t->get_visibility_id() > lowest) {
            ++it;
            continue;
        }
        const Transaction_pin dropped = std::move(it->second);
        it = m_transactions.erase(it);
    }
    if (m_transactions.empty() || !m_transactions.begin()->second->is_open()) {
        // Nothing open: every id handed out so far has ended.
        bool any_open = false;
        for (auto& entry : m_transactions)
            any_open |= entry.second->is_open();
        if (!any_open)
            lowest = m_next_id;
    }
    m_lowest_open_id.store(lowest.get_uint(), std::memory_order_release);
    // Every transaction open from here on sees what these creators committed.
    for (auto it = m_ended_creators.begin(); it != m_ended_creators.end();) {
        if (it->second->get_visibility_id() <= lowest)
            it = m_ended_creators.erase(it);
        else
            ++it;
    }
}

Transaction_impl* Transaction_manager::lookup_transaction(MATH::Wrap_counter id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_transactions.find(id);
    if (found == m_transactions.end())
        return nullptr;
    found->second->pin(); // the caller's
    return found->second.get();
}

Transaction_impl* Transaction_manager::get_transaction(MATH::Wrap_counter id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_transactions.find(id);
    if (found != m_transactions.end()) {
        found->second->pin(); // the caller's
    return found->second.get();
    }
    // Before the next id it was created, ended and dropped here.
    if (seen(id))
        return nullptr;
    return make_placeholder(id);
}

Transaction_impl* Transaction_manager::get_version_creator(MATH::Wrap_counter id, bool* drop)
{
    std::lock_guard<std::mutex> guard(m_lock);
    *drop = false;
    auto found = m_transactions.find(id);
    if (found != m_transactions.end()) {
        found->second->pin(); // the caller's
    return found->second.get();
    }
    // Also an end whose creation never reached this host: the synchronizer that made the
    // transaction hung or died before it told every host.
    auto known = m_known_ends.find(id.get_uint());
    if (known != m_known_ends.end()) {
        *drop = !known->second.m_commit;
        if (*drop)
            return nullptr;
        return ended_creator(id, MATH::Wrap_counter(known->second.m_visibility));
    }
    if (seen(id))
        return nullptr;
    // Without a creator the version would count as committed, readable before its transaction
    // commits, and for good when it aborts.
    Transaction_impl* placeholder = make_placeholder(id);
    *drop = placeholder == nullptr;
    return placeholder;
}

Transaction_impl* Transaction_manager::make_placeholder(MATH::Wrap_counter id)
{
    if (m_placeholders >= MAX_PLACEHOLDERS)
        return nullptr;
    Transaction_impl* placeholder = new Transaction_impl(this, 0, nullptr, id);
    placeholder->set_placeholder();
    m_transactions[id] = Transaction_pin(placeholder);
    ++m_placeholders;
    {
        std::lock_guard<std::mutex> open(m_open_lock);
        m_open_ids.insert(id);
    }
    placeholder->pin(); // the caller's
    return placeholder;
}

Transaction_impl* Transaction_manager::ended_creator(MATH::Wrap_counter id,
                                                    MATH::Wrap_counter visibility)
{
    {
        std::lock_guard<std::mutex> open(m_open_lock);
        if (m_open_ids.empty() || !(*m_open_ids.begin() < visibility))
            return nullptr;
    }
    Transaction_pin& creator = m_ended_creators[id];
    if (!creator || creator->get_visibility_id() != visibility) {
        // Neither creator nor scope is known here: like a placeholder, it only carries how
        // the transaction ended.
        creator = Transaction_pin(new Transaction_impl(this, 0, nullptr, id));
        creator->set_placeholder();
        creator->set_end(visibility, Transaction_impl::COMMITTED);
    }
    creator->pin(); // the caller's
    return creator.get();
}

size_t Transaction_manager::get_nr_of_placeholders()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_placeholders;
}

void Transaction_manager::drop_placeholders(const MATH::Wrap_counter* below)
{
    m_held_over.clear();
    std::vector<Transaction_pin> dropped;
    for (auto& entry : m_transactions) {
        if (entry.second->get_creation_seen() || !entry.second->is_open())
            continue;
        if (below && !(entry.first < *below))
            m_held_over.insert(entry.first);
        else
            dropped.push_back(entry.second);
    }
    for (const Transaction_pin& placeholder : dropped)
        internal_end_transaction(placeholder.get(), m_next_id, Transaction_impl::ABORTED);
}

void Transaction_manager::drop_held_over_before(MATH::Wrap_counter id)
{
    std::vector<Transaction_pin> dropped;
    while (!m_held_over.empty() && *m_held_over.begin() < id) {
        auto found = m_transactions.find(*m_held_over.begin());
        m_held_over.erase(m_held_over.begin());
        if (found != m_transactions.end() && !found->second->get_creation_seen() &&
            found->second->is_open())
            dropped.push_back(found->second);
    }
    for (const Transaction_pin& placeholder : dropped)
        internal_end_transaction(placeholder.get(), m_next_id, Transaction_impl::ABORTED);
}

Transaction_impl* Transaction_manager::create_received_transaction(uint32_t creator,
                                                                  MATH::Wrap_counter id,
                                                                  uint32_t scope_id)
{
    const Scope_pin scope = m_scopes->lookup_scope_pinned(scope_id);
    if (!scope)
        return nullptr;
    Transaction_impl* transaction = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_transactions.find(id);
        if (found != m_transactions.end() && !found->second->get_creation_seen()) {
            transaction = make_transaction(creator, scope.get(), id);
        } else if (found != m_transactions.end()) {
            transaction = found->second.get();
        } else {
            transaction = new Transaction_impl(this, creator, scope.get(), id);
            m_transactions[id] = Transaction_pin(transaction);
            if (m_next_id <= id)
                m_next_id = id + 1;
            std::lock_guard<std::mutex> open(m_open_lock);
            m_open_ids.insert(id);
        }
        transaction->pin(); // the caller's
    }
    return transaction;
}

void Transaction_manager::end_received_transaction(Transaction_impl* transaction,
                                                   Transaction_impl::State state,
                                                   MATH::Wrap_counter visibility)
{
    if (state == Transaction_impl::OPEN)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (transaction->is_open())
        internal_end_transaction(transaction, visibility, state);
}

void Transaction_manager::for_each_transaction(
    const std::function<void(Transaction_impl*)>& visit)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& entry : m_transactions)
        visit(entry.second.get());
}

MATH::Wrap_counter Transaction_manager::get_lowest_open_transaction_id()
{
    return MATH::Wrap_counter(m_lowest_open_id.load(std::memory_order_acquire));
}

MATH::Wrap_counter Transaction_manager::get_next_id()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_next_id;
}

size_t Transaction_manager::get_nr_of_transactions()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_transactions.size();
}

void Transaction_manager::statistics_tick(double now)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_last_tick < 0) {
        m_last_tick = now;
        m_count_at_tick = m_created;
        return;
    }
    const double elapsed = now - m_last_tick;
    if (elapsed == 0)
        return;
    m_last_tick = now;
    m_rate = double(m_created - m_count_at_tick) / elapsed / 5 + 4 * m_rate / 5;
    m_count_at_tick = m_created;
}

double Transaction_manager::get_nr_of_transactions_per_second()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rate;
}

bool Transaction_manager::first_open_id_from(MATH::Wrap_counter from, MATH::Wrap_counter* result)
{
    std::lock_guard<std::mutex> open(m_open_lock);
    auto found = m_open_ids.lower_bound(from);
    if (found == m_open_ids.end())
        return false;
    *result = *found;
    return true;
}

} // namespace DBTX
} // namespace QV
