// The database's only link to the other hosts.
//
// The manager knows the host's own id and the synchronizer ids, keeps one entry per remote
// host, sends database messages to one host, to all hosts or to the own cluster, streams
// stored entries through network serializers, reassembles streamed entries that arrive and
// hands every message to the receiver. Without a cluster manager the database runs alone:
// the host is host 1, its own synchronizer, and nothing is sent.
//
// Element streams are sent from the manager's own thread, which loops its own selector:
// channel write callbacks only signal deferred callbacks there. Received messages are handed
// to the receiver on the thread that drives the channels.
#ifndef SCHED_DBNET_DBNET_MANAGER_H
#define SCHED_DBNET_DBNET_MANAGER_H

#include "base/system/module.h"
#include "base/thread/thread.h"
#include "sched/dbnet/message_list.h"
#include "sched/dbnet/net_serializer.h"
#include "sched/http/http.h"
#include "sched/msg/msg_module.h"
#include "sched/net/cluster.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace QV {
namespace DBNET {

class Message_receiver : public STLEXT::Abstract_interface {
public:
    // Every message but element data. The receiver does not take the caller's reference.
    virtual void receive_pdu(MSG::Iovector* message, std::uint32_t host, bool multicast) = 0;
    // A complete element stream; owners points to four host ids; the receiver takes the list.
    virtual void receive_data(std::uint32_t host, std::uint32_t tag, std::uint32_t scope_id,
                              std::uint32_t transaction_id, std::uint32_t version, bool job,
                              bool result, const std::uint32_t* owners, Message_list* list) = 0;
};

// The message log's view of database messages.
class Dbnet_message_dumper : public NET::Message_dumper {
public:
    const char* get_prefix() override { return "DBN"; }
    MSG::Iovector* dump(MSG::Iovector* message) override;
};

class Dbnet_manager;
class Host_manager;

class Host {
public:
    Host(Host_manager* manager, std::uint32_t id, NET::Channel* channel,
         NET::Message_logger* logger, MSG::Selector_impl* selector);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    std::uint32_t get_id() const { return m_id; }
    NET::Channel* get_channel() const { return m_channel; }
    Net_serializer* get_serializer() { return m_serializer.get(); }
    // The list collecting element data from this host, created on first use.
    Message_list*& list_for(bool multicast) { return multicast ? m_multicast_list : m_unicast_list; }

    static int compare(const Host* a, const Host* b)
    {
        return a->m_id < b->m_id ? -1 : a->m_id > b->m_id ? 1 : 0;
    }

private:
    void read_callback();
    void write_callback();
    void deferred_write_callback();

    Host_manager* m_manager;
    std::uint32_t m_id;
    NET::Channel* m_channel;
    MSG::Deferred_callback m_deferred;
    std::unique_ptr<Net_serializer> m_serializer;
    Message_list* m_multicast_list = nullptr;
    Message_list* m_unicast_list = nullptr;
};

class Host_manager {
public:
    Host_manager(Dbnet_manager* dbnet, CLUSTER::Cluster_manager* cluster,
                 MSG::Selector_impl* selector);
    ~Host_manager();

    void membership_callback(unsigned int host, bool joined);
    void connection_callback(unsigned int host, bool connected);
    void create_host(std::uint32_t host);
    void remove_host(std::uint32_t host);
    // Callers hold the table lock while they use the host.
    Host* find_host(std::uint32_t host);
    std::uint32_t get_host_count();
    std::uint32_t get_oldest_host();
    std::uint32_t get_random_host();
    std::uint32_t get_next_host(std::uint32_t after);
    std::mutex& get_lock() { return m_lock; }
    Dbnet_manager* get_dbnet() const { return m_dbnet; }

private:
    void update_oldest();

    Dbnet_manager* m_dbnet;
    CLUSTER::Cluster_manager* m_cluster;
    MSG::Selector_impl* m_selector;
    // Ordered by id; ids come from the cluster manager and may be any 32-bit number.
    std::map<std::uint32_t, std::unique_ptr<Host>> m_hosts;
    std::uint32_t m_oldest = 1;
    std::mutex m_lock;
};

class Dbnet_manager : public THREAD::Thread {
public:
    // A stream of element data from one host that grows past this without its end chunk is
    // dropped: a peer must not make this host run out of memory.
    static const std::uint64_t MAX_STREAM_BYTES = 1ull << 30;
    // Lowers that limit, for tests that show what happens at it.
    void set_max_stream_bytes(std::uint64_t limit) { m_max_stream_bytes.store(limit); }

    Dbnet_manager(CLUSTER::Cluster_manager* cluster, Message_receiver* receiver,
                  const char* page_prefix, HTTP::Server* server, NET::Message_logger* logger);
    ~Dbnet_manager() override;

    // Starts the thread that loops the manager's selector.
    int start();
    void run() override;

    std::uint32_t get_own_id();
    std::uint32_t get_global_synchronizer_id();
    std::uint32_t get_cluster_synchronizer_id();
    bool is_global_synchronizer();
    bool is_network_active();
    bool is_in_our_cluster(std::uint32_t host);
    // See CLUSTER::Cluster_manager::is_returning.
    bool is_returning(std::uint32_t host);
    // See CLUSTER::Cluster_manager::is_alone_confirmed.
    bool is_alone_confirmed();
    bool check_host_existing(std::uint32_t host);
    std::uint32_t get_oldest_host();
    // See CLUSTER::Cluster_manager::get_longest_member; 0 also when this manager does not know
    // that host (yet).
    std::uint32_t get_longest_member(std::uint32_t except);
    std::uint32_t get_random_host();
    // The lowest id of a host in the cluster above after (this host included), 0 when none:
    // get_next_host(0) is the lowest.
    std::uint32_t get_next_host(std::uint32_t after);
    std::uint32_t get_nr_of_hosts();

    // Host 0 sends to all hosts. The caller keeps its reference.
    void send(MSG::Iovector* message, std::uint32_t host, bool flush);
    void send_to_cluster(MSG::Iovector* message, bool flush);
    // Streams the element (job false) or job of the entry to host (0: all hosts). The
    // source's pin passes here and is released when the transmission ends, or at once when
    // nothing is queued.
    void transmit(Entry_source* source, bool job, std::uint32_t host);

    void receive_unicast_pdu(MSG::Iovector* message, std::uint32_t sender);
    void data_ind_pdu_callback(MSG::Iovector* message, std::uint32_t sender, bool multicast);

    MSG::Selector_impl* get_selector() const { return m_selector; }
    NET::Message_logger* get_logger() const { return m_logger; }
    Host_manager* get_host_manager() const { return m_hosts.get(); }

    // The page that writes the message log to a file.
    bool dump_messages_page_handler(HTTP::Connection* connection);

private:
    class Page_handler;

    void global_read_callback();
    void cluster_read_callback();
    void global_write_callback();
    void cluster_write_callback();
    void global_deferred_write_callback();
    void cluster_deferred_write_callback();
    void handle_received(MSG::Iovector* message, std::uint32_t sender, bool multicast);
    void log(MSG::Iovector* message, std::uint32_t host, NET::Message_type type, bool sent);

    CLUSTER::Cluster_manager* m_cluster;
    Message_receiver* m_receiver;
    SYSTEM::Access_module<MSG::Msg_module> m_msg_module;
    MSG::Selector_impl* m_selector;
    std::unique_ptr<Host_manager> m_hosts;
    NET::Channel* m_global_channel = nullptr;
    NET::Channel* m_cluster_channel = nullptr;
    std::unique_ptr<Net_serializer> m_global_serializer;
    NET::Message_logger* m_logger;
    MSG::Deferred_callback m_global_deferred;
    MSG::Deferred_callback m_cluster_deferred;
    THREAD::Condition m_ended;
    bool m_started = false;
    std::map<std::uint32_t, std::uint64_t> m_stream_bytes[2];
    // Hosts that mark the first chunk of an entry (under the hosts' lock): a chunk of theirs
    // that starts no entry and continues none is the rest of one cut off.
    std::set<std::uint32_t> m_marking_hosts;
    std::atomic<std::uint64_t> m_max_stream_bytes{MAX_STREAM_BYTES};
};

} // namespace DBNET
} // namespace QV

#endif
