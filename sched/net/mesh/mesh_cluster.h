// The cluster manager of hosts that share an etcd cluster and a secret.
//
// Membership, host ids and failure detection live in etcd (etcd.h): a host takes an id that
// was never handed out before, or its old id again when it rejoins, files itself under a lease
// it renews, signed with the cluster's secret, and drops out of every other host's member list
// when the lease runs out (it died, hung or lost its network). An entry without the signature
// is no member, whoever filed it. The global and cluster synchronizer is the member with the lowest
// id, except that a process that took its old id again after a restart counts as joined after
// every id handed out before (it knows nothing of what the others did meanwhile, so it takes
// over no role from them); every synchronizer callback hears of it once when it is first known
// and once after every change.
//
// Messages travel over a TCP mesh (the higher id dials the lower one) of framed messages
// (frame.h) on the selector, after both sides proved the cluster's secret (handshake.h) and the
// other side is a member in etcd. Every message to a host gets a sequence number and stays
// queued until the host acknowledged it, so that delivery is reliable and in order per sender
// across lost connections; a host whose queue is over its limit makes send() and can_send()
// answer false until it caught up (then the write callbacks run). What arrives for a channel
// this host has not opened yet is held until it is opened, but only so much (4096 messages and
// 16 MiB over all such channels, 64 such channels made by one host); beyond, and when its
// sender leaves, it is dropped. Channel callbacks, host callbacks and the replay of what is
// already known to a callback added late all run on the selector's thread.
#ifndef SCHED_NET_MESH_MESH_CLUSTER_H
#define SCHED_NET_MESH_MESH_CLUSTER_H

#include "sched/msg/address.h"
#include "sched/net/cluster.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QV {
namespace MSG {
class Selector_impl;
}
namespace NET {
namespace MESH {

struct Mesh_options {
    // "http://127.0.0.1:2379"
    std::string etcd_endpoint;
    std::string cluster_name = "vesk";
    std::string secret;
    // Seconds; a host that stops renewing its lease is gone after at most this time.
    int lease_ttl = 5;
    // Rejoin with this id (0: take a new one).
    std::uint32_t requested_id = 0;
    // Seconds between two reads of the member list.
    double poll_interval = 0.1;
    // Where the host listens for the other hosts; port 0 takes a free one.
    MSG::Address listen_address;
    // Bytes queued for one host before the channels refuse more for now.
    std::uint64_t queue_limit = 4194304;
};

// The options from the environment: VESK_CLUSTER_ETCD (the endpoint; without it the host runs
// alone and *configured is false), VESK_CLUSTER_NAME, VESK_CLUSTER_SECRET_FILE (a regular
// file only its owner may read, of 16 to 4096 bytes), VESK_CLUSTER_LEASE_TTL and
// VESK_CLUSTER_HOST_ID. False, with the reason, when they are set but wrong.
bool options_from_environment(Mesh_options* options, bool* configured, std::string* error);
// The secret from a file as options_from_environment reads it.
bool read_secret_file(const char* path, std::string* secret, std::string* error);

// Faults a test injects into the data frames a host writes: each frame is lost or written
// twice with the given chances, and held back the given seconds before it is written. Order
// and delivery still hold, as lost frames are sent again.
struct Fault_hook {
    double loss = 0.0;
    double duplicate = 0.0;
    double delay = 0.0;
    std::uint64_t seed = 1;
};

class Mesh_cluster_manager : public CLUSTER::Cluster_manager {
public:
    Mesh_cluster_manager(MSG::Selector_impl* selector, const Mesh_options& options);
    ~Mesh_cluster_manager() override;

    int start() override;
    NET::Channel* get_global_channel(unsigned int channel) override;
    NET::Channel* get_cluster_channel(unsigned int channel) override;
    NET::Channel* get_channel(unsigned int channel, unsigned int host) override;
    unsigned int get_own_id() override;
    unsigned int get_global_synchronizer_id() override;
    unsigned int get_cluster_synchronizer_id() override;
    bool is_in_our_cluster(unsigned int host) override;
    TIME::Time get_synchronized_time() override;
    void set_host_property(const char* name, const char* value) override;
    const char* get_host_property(unsigned int host, const char* name) override;
    bool is_network_active() override;
    void add_connection_callback(CLUSTER::Host_callback* callback) override;
    void add_membership_callback(CLUSTER::Host_callback* callback) override;
    void add_synchronizer_callback(EVENT::Event0_base* callback) override;
    void add_cluster_membership_callback(CLUSTER::Host_callback* callback) override;
    void add_take_back_callback(EVENT::Event0_base* callback) override;
    bool is_returning(unsigned int host) override;
    bool is_alone_confirmed() override;
    unsigned int get_longest_member(unsigned int except) override;

    void set_fault_hook(const Fault_hook& hook);
    // Why start() failed.
    std::string get_error() const;
    std::uint16_t get_listen_port() const;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace MESH
} // namespace NET
} // namespace QV

#endif
