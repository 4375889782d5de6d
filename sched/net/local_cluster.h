// The cluster manager of a host that runs alone: it is host 1, its own global and cluster
// synchronizer, no other host ever connects, and whatever is sent to all hosts or to the own
// cluster reaches nobody. Code that would talk to other hosts runs unchanged against it.
#ifndef SCHED_NET_LOCAL_CLUSTER_H
#define SCHED_NET_LOCAL_CLUSTER_H

#include "sched/net/cluster.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace CLUSTER {

class Local_cluster_manager : public Cluster_manager {
public:
    Local_cluster_manager();
    ~Local_cluster_manager() override;

    int start() override { return 0; }
    NET::Channel* get_global_channel(unsigned int channel) override;
    NET::Channel* get_cluster_channel(unsigned int channel) override;
    // No other host exists: null for every host.
    NET::Channel* get_channel(unsigned int channel, unsigned int host) override;
    unsigned int get_own_id() override { return 1; }
    unsigned int get_global_synchronizer_id() override { return 1; }
    unsigned int get_cluster_synchronizer_id() override { return 1; }
    bool is_in_our_cluster(unsigned int host) override { return host == 1; }
    TIME::Time get_synchronized_time() override;
    void set_host_property(const char* name, const char* value) override;
    const char* get_host_property(unsigned int host, const char* name) override;
    bool is_network_active() override { return false; }
    void add_connection_callback(Host_callback* callback) override;
    void add_membership_callback(Host_callback* callback) override;
    void add_synchronizer_callback(EVENT::Event0_base* callback) override;
    void add_cluster_membership_callback(Host_callback* callback) override;
    // A host alone is never taken back: the callback is only kept.
    void add_take_back_callback(EVENT::Event0_base* callback) override;

private:
    class Nobody_channel;
    Nobody_channel* channel_for(std::map<unsigned int, std::unique_ptr<Nobody_channel>>* table,
                                unsigned int number);

    std::map<unsigned int, std::unique_ptr<Nobody_channel>> m_global;
    std::map<unsigned int, std::unique_ptr<Nobody_channel>> m_cluster;
    std::map<std::string, std::string> m_properties;
    std::vector<std::unique_ptr<EVENT::Event_base>> m_callbacks;
};

} // namespace CLUSTER
} // namespace QV

#endif
