// What the database needs to know of the cluster, in one place: it asks the database network
// layer. A host without one, or without a cluster manager, is alone: its own id and the
// synchronizer's are both 1 and the network is not active, so every scope, transaction and
// tag block is made here and nothing is sent.
#pragma once

#include "sched/dbnet/dbnet_manager.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

namespace QV {
namespace DBTX {

class Net_link {
public:
    explicit Net_link(DBNET::Dbnet_manager* dbnet = nullptr) : m_dbnet(dbnet) {}

    DBNET::Dbnet_manager* get_dbnet() const { return m_dbnet; }
    bool is_network_active() const { return m_dbnet && m_dbnet->is_network_active(); }
    uint32_t get_own_host_id() const { return m_dbnet ? m_dbnet->get_own_id() : 1; }
    // The synchronizer as the database last learnt of it: the managers change what they
    // keep on it in the database's synchronizer callback, and messages are judged by the
    // same view, so one that overtakes the callback is not taken for the former one's.
    uint32_t get_synchronizer_id() const
    {
        const uint32_t seen = m_synchronizer.load();
        if (seen != 0)
            return seen;
        return m_dbnet ? m_dbnet->get_global_synchronizer_id() : 1;
    }
    // Takes the cluster's present synchronizer as the database's view; its id. before, when
    // given, gets the view it replaced (0 before the first).
    uint32_t update_synchronizer(uint32_t* before = nullptr)
    {
        const uint32_t now = m_dbnet ? m_dbnet->get_global_synchronizer_id() : 1;
        const uint32_t was = m_synchronizer.exchange(now);
        if (before)
            *before = was;
        return now;
    }
    bool is_global_synchronizer() const { return get_own_host_id() == get_synchronizer_id(); }
    // Whether the database still serves as the synchronizer though the cluster already names
    // another: a host that took the role while it saw nobody else (cut off, say) and now sees
    // a member it must give way to. The others take no end it orders until it has given way.
    bool must_yield_synchronizer() const
    {
        return m_dbnet && is_global_synchronizer() &&
               m_dbnet->get_global_synchronizer_id() != get_own_host_id();
    }
    // Whether this host may take itself for the whole cluster when it sees no other member:
    // not while that may be a passing view that the others' return undoes.
    bool is_alone_confirmed() const { return !m_dbnet || m_dbnet->is_alone_confirmed(); }
    // Whether the leave of host now told is a new incarnation whose join follows at once.
    bool is_returning(uint32_t host) const { return m_dbnet && m_dbnet->is_returning(host); }
    // Whether the managers number scopes and tag blocks and arbitrate locks through the
    // synchronizer: only while versions are replicated, since a host that drops the other
    // hosts' messages would leave a request to them unanswered for ever.
    bool is_clustered() const { return m_clustered.load() && is_network_active(); }
    void set_clustered(bool on) { m_clustered.store(on); }
    // Sends to one host, or to all with host 0; a host alone sends nothing. The caller keeps
    // its reference.
    void send(MSG::Iovector* message, uint32_t host) const
    {
        if (m_dbnet && message)
            m_dbnet->send(message, host, true);
    }

private:
    DBNET::Dbnet_manager* m_dbnet;
    std::atomic<bool> m_clustered{false};
    std::atomic<uint32_t> m_synchronizer{0};
};

// The managers' view through a link they may not have (a database made without a network).
inline bool is_clustered(const Net_link* net)
{
    return net && net->is_clustered();
}

// Whether this host decides what the synchronizer decides: a host alone decides everything.
inline bool decides_as_synchronizer(const Net_link* net)
{
    return !is_clustered(net) || net->is_global_synchronizer();
}

// Whether this host is the synchronizer of a cluster: requests and reports of the other hosts
// are handled here and nowhere else.
inline bool serves_as_synchronizer(const Net_link* net)
{
    return is_clustered(net) && net->is_global_synchronizer();
}

// Whether a message from `host` comes from the synchronizer to this host, which is not it:
// answers and notices of ids are taken from nobody else.
inline bool from_synchronizer(const Net_link* net, uint32_t host)
{
    return is_clustered(net) && !net->is_global_synchronizer() && host == net->get_synchronizer_id();
}

// Hosts named for a message: "host 3", "hosts 3, 4", "no host".
inline std::string describe_hosts(const std::set<uint32_t>& hosts)
{
    if (hosts.empty())
        return "no host";
    std::string text = hosts.size() == 1 ? "host " : "hosts ";
    for (uint32_t host : hosts) {
        if (host != *hosts.begin())
            text += ", ";
        text += std::to_string(host);
    }
    return text;
}

// What a request of this host to the synchronizer that found no answer waited for, for its
// error: the synchronizer, or on the synchronizer the reports of pending_reports.
inline std::string describe_synchronizer_wait(const Net_link* net,
                                              const std::set<uint32_t>& pending_reports)
{
    if (!decides_as_synchronizer(net))
        return "the synchronizer (host " + std::to_string(net->get_synchronizer_id()) +
               ") did not answer";
    if (pending_reports.empty())
        return "this host, named the synchronizer, has not begun its recovery";
    return "this host, the synchronizer, still waits for the reports of " +
           describe_hosts(pending_reports);
}

} // namespace DBTX
} // namespace QV
