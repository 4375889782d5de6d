// The modules "NET", "CLUSTER" and "DISCNET" over the mesh (mesh_cluster.h).
//
// "CLUSTER" makes a Mesh_cluster_manager from the environment (options_from_environment);
// without VESK_CLUSTER_ETCD it makes none and the host runs alone. "NET" keeps the last
// messages the channels logged, and dumps them as text through the protocols' dumpers.
// "DISCNET" finds the other hosts in the same etcd member list.
#ifndef SCHED_NET_MESH_MESH_MODULE_H
#define SCHED_NET_MESH_MESH_MODULE_H

#include "sched/net/cluster.h"
#include "sched/net/net.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace QV {
namespace NET {
namespace MESH {

// The message log of the NET module: the newest `capacity` messages.
class Ring_message_logger : public Message_logger {
public:
    explicit Ring_message_logger(std::size_t capacity = 10000) : m_capacity(capacity) {}
    ~Ring_message_logger() override;

    void add_dumper(unsigned int protocol, Message_dumper* dumper) override;
    void log(unsigned int protocol, MSG::Iovector* message, unsigned int host, Message_type type,
             bool sent) override;
    // Written to a temporary file beside the target and renamed over it.
    int dump(const char* file_name) override;

private:
    struct Entry {
        unsigned int protocol;
        MSG::Iovector* message;
        unsigned int host;
        Message_type type;
        bool sent;
    };
    std::mutex m_lock;
    std::size_t m_capacity;
    std::deque<Entry> m_entries;
    std::map<unsigned int, std::unique_ptr<Message_dumper>> m_dumpers;
};

class Mesh_net_module : public Net_module {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    bool init() { return true; }
    void exit() {}
    Message_logger* get_message_logger() override { return &m_logger; }

private:
    Ring_message_logger m_logger;
};

class Mesh_cluster_module : public CLUSTER::Cluster_module {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    bool init() { return true; }
    void exit() {}
    CLUSTER::Cluster_manager* create_cluster_manager(MSG::Selector* selector,
                                                     unsigned int setting1, unsigned int setting2,
                                                     const Net_group_parameters* global_group,
                                                     const Net_group_parameters* cluster_group,
                                                     const char* page_prefix,
                                                     HTTP::Server* server) override;
};

class Mesh_discnet_module : public DISCNET::Discnet_module {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    bool init() { return true; }
    void exit() {}
    DISCNET::Net_discovery* create_discovery(MSG::Selector* selector,
                                             const MSG::Address& discovery_address,
                                             const MSG::Address& own_address,
                                             unsigned int count) override;
};

} // namespace MESH
} // namespace NET
} // namespace QV

#endif
