/*
 * Joins several hosts in one process by a queue and one delivery thread. What a host sends is
 * copied and posted, the policy decides how many copies are queued, and the delivery thread calls
 * the handlers of the receivers' fragment schedulers. m_lock guards the members, the queue, the
 * records of messages, the policy and the flags. It is released before handlers and membership
 * callbacks run, since these may send or ask for members and would then take it again. The map of
 * hosts is filled before the thread starts and keeps its entries, so it is read without the lock.
 */
#include "db/frag/testing/fragment_cluster.h"

#include "sched/dbnet/pdu.h"
#include "sched/jobs/sched_impl.h"
#include "sched/msg/iovector.h"

#include <chrono>
#include <cstring>

namespace QV {
namespace DBTX {
namespace TESTING {

uint32_t Loopback_host::get_nr_of_hosts()
{
    return m_cluster->get_nr_of_members();
}

bool Loopback_host::is_member(uint32_t host)
{
    return m_cluster->is_member(host);
}

void Loopback_host::send(MSG::Iovector* message, uint32_t host)
{
    if (!message)
        return;
    // The copy below reads only piece 0, so the pieces are joined into one first.
    MSG::Iovector_ref flat(message->flatten());
    Sent sent;
    sent.from = m_id;
    sent.to = host;
    sent.bytes.assign(flat->data(0), flat->size(0));
    m_cluster->post(sent);
}

DB::Transaction* Loopback_host::find_transaction(MATH::Wrap_counter id, bool* is_ended)
{
    *is_ended = false;
    // Null with is_ended false means not known yet, and the request is then held; this is tested
    // first, so an unknown transaction is not reported as ended.
    if (id != transaction.get_id() || !known)
        return nullptr;
    if (ended) {
        *is_ended = true;
        return nullptr;
    }
    // The transaction is handed out pinned, so the receiver of the pointer has a pin to give back.
    transaction.pin();
    return &transaction;
}

SERIAL::Deserialization_manager* Loopback_host::get_deserialization_manager()
{
    return manager ? manager : m_cluster->get_manager();
}

Fragment_cluster::Fragment_cluster(unsigned int hosts, SERIAL::Deserialization_manager* manager,
                                   int threads)
    : m_manager(manager)
{
    // Ids start at 1 because 0 as a receiver stands for all hosts.
    for (uint32_t id = 1; id <= hosts; ++id) {
        std::unique_ptr<Loopback_host> host(new Loopback_host(this, id));
        host->scheduler.reset(SCHEDTX::factory(nullptr, nullptr, nullptr, nullptr, "/sched/",
                                               nullptr, threads, threads));
        host->fragments.reset(new Fragment_scheduler(host->scheduler.get(), host.get()));
        m_members.insert(id);
        m_hosts[id] = std::move(host);
    }
    // Started last, when all hosts exist, because deliver() looks them up without the lock.
    m_thread = std::thread([this] { run(); });
}

Fragment_cluster::~Fragment_cluster()
{
    {
        // Set under the lock so that the thread cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // Once the thread is joined it hands no more messages to the schedulers shut down next; what
    // is still queued is dropped.
    m_thread.join();
    // Workers first: delegated fragments report through their fragment scheduler.
    for (auto& entry : m_hosts)
        entry.second->scheduler->shutdown();
    for (auto& entry : m_hosts)
        entry.second->fragments.reset();
}

void Fragment_cluster::set_policy(Policy policy)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_policy = std::move(policy);
}

bool Fragment_cluster::is_member(uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_members.count(id) != 0;
}

uint32_t Fragment_cluster::get_nr_of_members()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<uint32_t>(m_members.size());
}

void Fragment_cluster::leave(uint32_t id)
{
    {
        // The host is no member any more when the others are told, so a callback that asks already
        // gets the new answer.
        std::lock_guard<std::mutex> guard(m_lock);
        m_members.erase(id);
    }
    for (auto& entry : m_hosts)
        if (entry.first != id)
            entry.second->fragments->membership_callback(id, false);
}

void Fragment_cluster::join(uint32_t id)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Ids without a host and hosts that are members already change nothing and cause no
        // callbacks; the insert in the condition is the joining itself.
        if (!m_hosts.count(id) || !m_members.insert(id).second)
            return;
    }
    for (auto& entry : m_hosts)
        if (entry.first != id)
            entry.second->fragments->membership_callback(id, true);
}

void Fragment_cluster::post(const Sent& sent)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Recorded before anything is decided, so get_sent() also shows messages that are dropped or
    // kept back, and a duplicated one once.
    m_sent.push_back(sent);
    if (!m_members.count(sent.from))
        return;
    // The policy runs with m_lock held, so it must not call the cluster's locking methods. Without
    // a policy a message is delivered once.
    int fate = m_policy ? m_policy(sent) : 1;
    if (fate < 0 && m_released)
        fate = 1;
    if (fate < 0) {
        m_kept.push_back(sent);
        return;
    }
    for (int i = 0; i < fate; ++i)
        m_queue.push_back(sent);
    m_wake.notify_all();
}

void Fragment_cluster::release_kept()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_released = true;
    // The sender's membership is tested again on delivery, so a kept message of a host that has
    // left since goes nowhere.
    for (Sent& sent : m_kept)
        m_queue.push_back(sent);
    m_kept.clear();
    m_wake.notify_all();
}

std::vector<Sent> Fragment_cluster::get_sent()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sent;
}

void Fragment_cluster::deliver(const std::string& bytes, uint32_t from, uint32_t to)
{
    auto found = m_hosts.find(to);
    // The first byte selects the handler, so an empty message has none. The sender is not checked
    // here, which lets tests deliver as a host that is no member.
    if (found == m_hosts.end() || bytes.empty())
        return;
    MSG::Iovector_ref message(MSG::Iovector::create(1, bytes.size()));
    std::memcpy(message->data(0), bytes.data(), bytes.size());
    Fragment_scheduler* fragments = found->second->fragments.get();
    switch (static_cast<uint8_t>(bytes[0])) {
    case DBNET::FRAGMENT_DELEGATE_REQ:
        fragments->delegate_fragments_req_pdu_handler(message.get(), from);
        break;
    case DBNET::FRAGMENTS_FINISHED_IND:
        fragments->fragments_finished_ind_pdu_handler(message.get(), from);
        break;
    case DBNET::CANCEL_TRANSACTION_FRAGMENTS_IND:
        fragments->cancel_transaction_fragments_ind(message.get(), from);
        break;
    default:
        break;
    }
}

void Fragment_cluster::settle()
{
    // A delegated record sends its last results before it goes, so the queue is looked at
    // after the records.
    auto no_delegated = [this] {
        for (auto& entry : m_hosts)
            if (entry.second->fragments->get_nr_of_delegated() != 0)
                return false;
        return true;
    };
    for (;;) {
        if (no_delegated()) {
            bool idle;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // A message being delivered is no longer in the queue; m_busy stands for it.
                // Messages kept back do not count.
                idle = m_queue.empty() && !m_busy;
            }
            // A message delivered after the first look may have started new delegated fragments,
            // hence the second look.
            if (idle && no_delegated())
                return;
        }
        std::this_thread::yield();
    }
}

void Fragment_cluster::run()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        Sent sent = m_queue.front();
        m_queue.pop_front();
        m_busy = true;
        std::vector<uint32_t> receivers;
        for (uint32_t member : m_members)
            if (member != sent.from && (sent.to == 0 || sent.to == member))
                receivers.push_back(member);
        // Sender and receivers are settled under the lock; a message whose sender left while it
        // was queued is not delivered.
        const bool from_member = m_members.count(sent.from) != 0;
        guard.unlock();
        if (from_member)
            for (uint32_t to : receivers)
                deliver(sent.bytes, sent.from, to);
        guard.lock();
        m_busy = false;
    }
}

} // namespace TESTING
} // namespace DBTX
} // namespace QV
