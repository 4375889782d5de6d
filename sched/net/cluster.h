// The cluster manager of the optional cluster module ("CLUSTER"): membership, the
// synchronizer hosts, channels and host properties. Without the module a host runs alone
// through Local_cluster_manager (local_cluster.h), which answers for one host.
//
// Callbacks handed to the manager are owned by it. Connection and membership callbacks are
// called with a host id and true when the host connected or joined, false when it left.
#ifndef SCHED_NET_CLUSTER_H
#define SCHED_NET_CLUSTER_H

#include "base/system/module.h"
#include "sched/event/event.h"
#include "sched/net/group_parameters.h"
#include "sched/net/net.h"
#include "sched/time/time.h"

#include <vector>

namespace QV {
namespace MSG {
class Selector;
}
namespace HTTP {
class Server;
}
namespace CLUSTER {

// Channel numbers of the system's protocols.
enum Channel_number { CHANNEL_DATABASE = 2, CHANNEL_SCHEDULER = 3, CHANNEL_LOG = 4 };

typedef EVENT::Event2_base<unsigned int, bool> Host_callback;

class Cluster_manager {
public:
    virtual ~Cluster_manager() {}
    // Below 0 on failure.
    virtual int start() = 0;
    // All hosts; the hosts of the own cluster; one host.
    virtual NET::Channel* get_global_channel(unsigned int channel) = 0;
    virtual NET::Channel* get_cluster_channel(unsigned int channel) = 0;
    virtual NET::Channel* get_channel(unsigned int channel, unsigned int host) = 0;
    virtual unsigned int get_own_id() = 0;
    virtual unsigned int get_global_synchronizer_id() = 0;
    virtual unsigned int get_cluster_synchronizer_id() = 0;
    virtual bool is_in_our_cluster(unsigned int host) = 0;
    // A time agreed across hosts.
    virtual TIME::Time get_synchronized_time() = 0;
    virtual void set_host_property(const char* name, const char* value) = 0;
    // "host_name", "cpu_count", "gpu_count", ...: the text or null.
    virtual const char* get_host_property(unsigned int host, const char* name) = 0;
    virtual bool is_network_active() = 0;
    virtual void add_connection_callback(Host_callback* callback) = 0;
    virtual void add_membership_callback(Host_callback* callback) = 0;
    // Called when a synchronizer changes.
    virtual void add_synchronizer_callback(EVENT::Event0_base* callback) = 0;
    virtual void add_cluster_membership_callback(Host_callback* callback) = 0;
    // Called when the others dropped this host (it hung or was cut off until its membership
    // ran out) and took it back: they saw it leave and join again, while it saw nobody leave,
    // and what was sent either way meanwhile is lost. What a host tells another when it sees
    // that one join, it tells every host again here. Called before the others can hear from
    // this host again, so what is sent from the callback reaches each of them after it saw
    // this host join.
    virtual void add_take_back_callback(EVENT::Event0_base* callback) = 0;
    // True while the leave of host is being told only because it came back with a new
    // incarnation: its join is told right after. A synchronizer awaiting its report awaits
    // it still, rather than end a recovery that its report belongs to.
    virtual bool is_returning(unsigned int host)
    {
        (void)host;
        return false;
    }
    // Whether this host, seeing no other member, may take itself for the whole cluster. False
    // while that view may be passing: others were members until lately (a membership that ran
    // out under load, its host only slow to renew it, looks like a leave), or this host itself
    // was counted out and came back. A later read of the members that still shows it alone
    // settles it.
    virtual bool is_alone_confirmed() { return true; }
    // The member other than except (0: none) that has been one the longest without a break,
    // 0 when there is none or the manager cannot tell. Several hosts may have been away
    // together, the lowest id among them: what was stored meanwhile only the hosts that stayed
    // know of, and a host whose membership ran out counts from its return.
    virtual unsigned int get_longest_member(unsigned int except)
    {
        (void)except;
        return 0;
    }
};

class Cluster_module : public SYSTEM::IModule {
public:
    static const char* get_registration_name() { return "CLUSTER"; }
    virtual Cluster_manager* create_cluster_manager(MSG::Selector* selector,
                                                    unsigned int setting1,
                                                    unsigned int setting2,
                                                    const NET::Net_group_parameters* global_group,
                                                    const NET::Net_group_parameters* cluster_group,
                                                    const char* page_prefix,
                                                    HTTP::Server* server) = 0;
};

} // namespace CLUSTER

namespace DISCNET {

// Finds the other hosts; created and driven by the data module and the system thread. The
// events stay owned by their giver and are called on the selector's thread.
class Net_discovery {
public:
    virtual ~Net_discovery() {}
    // Starts, and later restarts, the discovery; below 0 on failure.
    virtual int start() = 0;
    virtual void set_group_name(const char* name) = 0;
    // Called when a list of hosts was found.
    virtual void add_host_list_callback(EVENT::Event0_base* callback) = 0;
    // Called when the head node can no longer be reached.
    virtual void add_lost_head_node_callback(EVENT::Event0_base* callback) = 0;
    virtual std::vector<MSG::Address> get_host_list() = 0;
};

class Discnet_module : public SYSTEM::IModule {
public:
    static const char* get_registration_name() { return "DISCNET"; }
    // Owned by the caller.
    virtual Net_discovery* create_discovery(MSG::Selector* selector,
                                            const MSG::Address& discovery_address,
                                            const MSG::Address& own_address,
                                            unsigned int count) = 0;
};

} // namespace DISCNET
} // namespace QV

#endif
