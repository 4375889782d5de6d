#include "db/tx/transaction_manager.h"

#include "db/tx/database_impl.h"
#include "db/tx/net_link.h"
#include "db/tx/scope.h"

#include <algorithm>

namespace QV {
namespace DBTX {

Transaction_manager::Transaction_manager(Database_impl* database, Net_link* net,
                                         Scope_manager* scopes)
    : m_database(database), m_net(net), m_scopes(scopes)
{
}

Transaction_manager::~Transaction_manager()
{
    std::map<MATH::Wrap_counter, Transaction_impl*, Wrap_less> transactions;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        transactions.swap(m_transactions);
    }
    for (auto& entry : transactions)
        entry.second->unpin();
}

Transaction_impl* Transaction_manager::create_transaction(Scope_impl* scope)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Alone, or the synchronizer: the id is taken here.
    const MATH::Wrap_counter id = m_next_id;
    ++m_next_id;
    Transaction_impl* transaction =
        new Transaction_impl(this, m_net->get_own_host_id(), scope, id);
    m_transactions[id] = transaction;
    ++m_created;
    {
        std::lock_guard<std::mutex> open(m_open_lock);
        m_open_ids.insert(id);
    }
    transaction->pin(); // the caller's
    return transaction;
}

void Transaction_manager::end_transaction(Transaction_impl* transaction, bool commit)
{
    transaction->pin();
    // The other hosts learn what the transaction changed before they see it end.
    if (commit && transaction->is_open() && m_net->is_network_active() &&
        m_database->get_replication() &&
        transaction->get_creator_id() == m_net->get_own_host_id())
        transaction->send_updates(m_net->is_global_synchronizer() ? 0
                                                                  : m_net->get_synchronizer_id());
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (transaction->is_open())
            internal_end_transaction(transaction, m_next_id,
                                     commit ? Transaction_impl::COMMITTED
                                            : Transaction_impl::ABORTED);
    }
    transaction->unpin();
}

void Transaction_manager::internal_end_transaction(Transaction_impl* transaction,
                                                   MATH::Wrap_counter visibility,
                                                   Transaction_impl::State state)
{
    std::vector<Dirty_tag> dirty = transaction->take_dirty_tags();
    std::stable_sort(dirty.begin(), dirty.end(), [](const Dirty_tag& a, const Dirty_tag& b) {
        return a.m_scope_id < b.m_scope_id;
    });
    for (size_t i = 0; i < dirty.size();) {
        Scope_impl* scope = m_scopes->lookup_scope_pinned(dirty[i].m_scope_id);
        size_t taken = 0;
        if (scope) {
            taken = scope->update_journal(transaction->get_id(), visibility, &dirty[i],
                                          dirty.size() - i);
            scope->unpin();
        }
        if (taken == 0) {
            // The scope is gone: skip its entries.
            const uint32_t id = dirty[i].m_scope_id;
            while (i < dirty.size() && dirty[i].m_scope_id == id)
                ++i;
        } else {
            i += taken;
        }
    }
    transaction->set_end(visibility, state);
    {
        std::lock_guard<std::mutex> open(m_open_lock);
        m_open_ids.erase(transaction->get_id());
    }

    // Earlier ended transactions this one makes indistinguishable for every open reader.
    auto self = m_transactions.find(transaction->get_id());
    while (self != m_transactions.end() && self != m_transactions.begin()) {
        auto before = std::prev(self);
        if (!transaction->obsoletes(before->second))
            break;
        Transaction_impl* dropped = before->second;
        m_transactions.erase(before);
        dropped->unpin();
    }

    // The lowest open id moves past every ended transaction at the front of the set.
    MATH::Wrap_counter lowest = get_lowest_open_transaction_id();
    for (auto it = m_transactions.begin(); it != m_transactions.end();) {
        Transaction_impl* t = it->second;
        if (t->is_open())
            break;
        if (t->get_id() >= lowest)
            lowest = t->get_id() + 1;
        if (t->get_state() == Transaction_impl::COMMITTED && t->get_visibility_id() > lowest) {
            ++it;
            continue;
        }
        it = m_transactions.erase(it);
        t->unpin();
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
}

Transaction_impl* Transaction_manager::lookup_transaction(MATH::Wrap_counter id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_transactions.find(id);
    if (found == m_transactions.end())
        return nullptr;
    found->second->pin();
    return found->second;
}

Transaction_impl* Transaction_manager::create_received_transaction(uint32_t creator,
                                                                  MATH::Wrap_counter id,
                                                                  uint32_t scope_id)
{
    Scope_impl* scope = m_scopes->lookup_scope_pinned(scope_id);
    if (!scope)
        return nullptr;
    Transaction_impl* transaction = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_transactions.find(id);
        if (found != m_transactions.end()) {
            transaction = found->second;
        } else {
            transaction = new Transaction_impl(this, creator, scope, id);
            m_transactions[id] = transaction;
            if (m_next_id <= id)
                m_next_id = id + 1;
            std::lock_guard<std::mutex> open(m_open_lock);
            m_open_ids.insert(id);
        }
        transaction->pin();
    }
    scope->unpin();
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
        visit(entry.second);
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
