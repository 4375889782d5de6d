#include "db/tx/fragment_link.h"

#include "db/tx/database_impl.h"

namespace QV {
namespace DBTX {

uint32_t Fragment_link::get_own_id()
{
    return m_database->get_net()->get_own_host_id();
}

uint32_t Fragment_link::get_nr_of_hosts()
{
    if (!m_database->get_net()->is_clustered())
        return 1;
    const uint32_t own = get_own_id();
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<uint32_t>(m_members.size() + (m_members.count(own) ? 0 : 1));
}

bool Fragment_link::is_member(uint32_t host)
{
    if (host == get_own_id())
        return true;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_members.count(host) != 0;
}

void Fragment_link::membership_callback(uint32_t host, bool joined)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (joined)
        m_members.insert(host);
    else
        m_members.erase(host);
}

void Fragment_link::send(MSG::Iovector* message, uint32_t host)
{
    std::lock_guard<std::mutex> guard(m_send_lock);
    if (!m_closed)
        m_database->get_net()->send(message, host);
}

void Fragment_link::close()
{
    std::lock_guard<std::mutex> guard(m_send_lock);
    m_closed = true;
}

DB::Transaction* Fragment_link::find_transaction(MATH::Wrap_counter id, bool* ended)
{
    Transaction_manager* transactions = m_database->get_transaction_manager();
    Transaction_pin transaction(transactions->lookup_transaction(id));
    if (transaction && !transaction->is_open()) {
        *ended = true;
        return nullptr;
    }
    if (transaction && !transaction->get_creation_seen()) {
        // A placeholder holds what came before the creation and has no scope yet: fragments
        // wait for the creation (or the end of a recovery that drops it).
        *ended = false;
        return nullptr;
    }
    // The synchronizer tells every host of every creation in id order: an id below the next
    // one that is not here any more has ended.
    *ended = !transaction && id < transactions->get_next_id();
    return transaction.release(); // the caller's
}

std::vector<DB::Update> Fragment_link::get_received_updates(DB::Transaction* transaction)
{
    Transaction_impl* real = transaction->get_real_transaction();
    return real ? real->get_received_updates() : std::vector<DB::Update>();
}

void Fragment_link::wait_for_updates(DB::Transaction* transaction, DB::Update_list* list)
{
    Transaction_impl* real = transaction->get_real_transaction();
    if (real)
        real->wait(list);
}

SERIAL::Deserialization_manager* Fragment_link::get_deserialization_manager()
{
    return m_database->get_deserialization_manager();
}

} // namespace DBTX
} // namespace QV
