// In-process hosts joined on one channel number: each host has a Test_cluster_manager, and
// pump() hands what every live host sent on the channel's global, cluster and unicast
// channels to the hosts it is meant for, in the order it was sent, as a reliable transport
// with per-sender order would. Everything runs on the calling thread, so a test sees each
// step's result at once.
#ifndef SCHED_NET_TESTING_LOOPBACK_HOSTS_H
#define SCHED_NET_TESTING_LOOPBACK_HOSTS_H

#include "sched/net/testing/test_cluster.h"

#include <map>
#include <memory>
#include <set>

namespace QV {
namespace NET {
namespace TESTING {

class Loopback_hosts {
public:
    explicit Loopback_hosts(unsigned int channel) : m_channel(channel) {}

    // A new host's manager; the synchronizer is the lowest id added so far.
    Test_cluster_manager* add(unsigned int id)
    {
        std::unique_ptr<Test_cluster_manager>& slot = m_hosts[id];
        slot.reset(new Test_cluster_manager(id, m_hosts.begin()->first));
        m_live.insert(id);
        for (auto& host : m_hosts)
            host.second->synchronizer_id = m_hosts.begin()->first;
        return slot.get();
    }
    Test_cluster_manager* get(unsigned int id) { return m_hosts.at(id).get(); }

    // Every live host learns of every live host (itself included) as the cluster manager's
    // membership callbacks would tell it: global membership first, then the cluster's.
    void join_all()
    {
        for (unsigned int id : m_live)
            for (unsigned int other : m_live) {
                get(id)->join(other, true);
                for (auto& callback : get(id)->cluster_membership)
                    callback->handle(other, true);
            }
    }
    // The host joins late: it and the others learn of each other.
    void join(unsigned int id)
    {
        m_live.insert(id);
        for (unsigned int other : m_live) {
            if (other == id)
                continue;
            get(other)->join(id, true);
            for (auto& callback : get(other)->cluster_membership)
                callback->handle(id, true);
            get(id)->join(other, true);
            for (auto& callback : get(id)->cluster_membership)
                callback->handle(other, true);
        }
    }
    // The host is gone: nothing more of it is delivered, and the others learn it left and,
    // when it was the synchronizer, which host is the new one.
    void leave(unsigned int id)
    {
        m_live.erase(id);
        const unsigned int next = m_live.empty() ? 0 : *m_live.begin();
        for (unsigned int other : m_live) {
            Test_cluster_manager* cluster = get(other);
            cluster->join(id, false);
            if (cluster->synchronizer_id == id)
                cluster->set_synchronizer(next);
        }
    }

    // The others take back a host they saw leave (leave()), as a cluster manager does with a
    // host that hung until its membership ran out: what it sent while away is lost, it is
    // told it was taken back, and the others see it join (and as the synchronizer again when
    // its id is the lowest). It saw nobody leave or join.
    void take_back(unsigned int id)
    {
        for (const Route& route : routes_of(id))
            m_handed[route.out] = route.out->sent_count();
        m_live.insert(id);
        get(id)->taken_back();
        for (unsigned int other : m_live) {
            if (other == id)
                continue;
            Test_cluster_manager* cluster = get(other);
            cluster->join(id, true);
            for (auto& callback : cluster->cluster_membership)
                callback->handle(id, true);
            if (id < cluster->synchronizer_id)
                cluster->set_synchronizer(id);
        }
    }

    // Delivers until nothing is left; the number of messages delivered.
    size_t pump()
    {
        size_t total = 0;
        for (;;) {
            const size_t delivered = pump_once();
            if (!delivered)
                return total;
            total += delivered;
        }
    }

private:
    struct Route {
        Recording_channel* out;
        int kind; // 0 global, 1 cluster, 2 unicast
        unsigned int to;
    };
    // What the host sends on the channel number through.
    std::vector<Route> routes_of(unsigned int id)
    {
        Test_cluster_manager* sender = get(id);
        std::vector<Route> routes;
        auto global = sender->global.find(m_channel);
        if (global != sender->global.end())
            routes.push_back(Route{&global->second, 0, 0});
        auto cluster = sender->cluster.find(m_channel);
        if (cluster != sender->cluster.end())
            routes.push_back(Route{&cluster->second, 1, 0});
        for (auto& unicast : sender->unicast)
            if (unicast.first.first == m_channel)
                routes.push_back(Route{unicast.second.get(), 2, unicast.first.second});
        return routes;
    }

    size_t pump_once()
    {
        size_t delivered = 0;
        for (auto& entry : m_hosts) {
            const unsigned int from = entry.first;
            if (!m_live.count(from))
                continue;
            const std::vector<Route> routes = routes_of(from);
            for (const Route& route : routes) {
                size_t& handed = m_handed[route.out];
                for (; handed < route.out->sent_count(); ++handed) {
                    MSG::Iovector* message = route.out->sent_message(handed);
                    for (unsigned int to : std::set<unsigned int>(m_live)) {
                        if (to == from || (route.kind == 2 && to != route.to))
                            continue;
                        Test_cluster_manager* receiver = get(to);
                        Channel* in = route.kind == 0
                                          ? receiver->get_global_channel(m_channel)
                                          : route.kind == 1
                                                ? receiver->get_cluster_channel(m_channel)
                                                : receiver->get_channel(m_channel, from);
                        message->pin(); // the receiver's
                        static_cast<Recording_channel*>(in)->deliver(message, from);
                        ++delivered;
                    }
                }
            }
        }
        return delivered;
    }

    unsigned int m_channel;
    std::map<unsigned int, std::unique_ptr<Test_cluster_manager>> m_hosts;
    std::set<unsigned int> m_live;
    std::map<Recording_channel*, size_t> m_handed;
};

} // namespace TESTING
} // namespace NET
} // namespace QV

#endif
