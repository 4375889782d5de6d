// Stand-ins for the network and cluster modules in tests and fuzz targets.
//
// Recording_channel keeps every message sent (with one reference each) and its flush flag;
// whether it accepts more is set by the test. Messages injected with deliver() wait for
// receive() and the read callback is called at once. Test_cluster_manager hands out one
// recording channel per (channel number, host) and lets the test call the membership,
// connection and take-back callbacks as if hosts came and went.
#ifndef SCHED_NET_TESTING_TEST_CLUSTER_H
#define SCHED_NET_TESTING_TEST_CLUSTER_H

#include "sched/msg/iovector.h"
#include "sched/net/cluster.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace QV {
namespace NET {
namespace TESTING {

// The bytes of a message, however many pieces it has.
inline std::string flat(const MSG::Iovector* message)
{
    MSG::Iovector_ref copy(message->flatten());
    return std::string(copy->data(0), static_cast<std::size_t>(copy->total_size()));
}

class Recording_channel : public Channel {
public:
    struct Sent {
        MSG::Iovector* message;
        bool flush;
        // When it was sent among all messages of all recording channels: the transport keeps
        // one order per sender across its channels.
        std::uint64_t order;
    };
    ~Recording_channel() override
    {
        for (Sent& s : sent)
            s.message->unpin();
        for (auto& r : m_inbox)
            r.first->unpin();
    }

    void release() override { ++releases; }
    bool can_send() override { return accepting; }
    bool send(MSG::Iovector* message, bool flush) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        message->pin();
        static std::atomic<std::uint64_t> sends(0);
        sent.push_back(Sent{message, flush, sends.fetch_add(1)});
        return accepting;
    }
    // The number of messages sent so far; safe while another thread sends.
    std::size_t sent_count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return sent.size();
    }
    // Waits until at least n messages were sent; false when that takes more than `seconds`,
    // which only a fault makes it do.
    bool wait_for(std::size_t n, double seconds = 10.0)
    {
        const double end = TIME::get_monotonic_time() + seconds;
        while (sent_count() < n) {
            if (TIME::get_monotonic_time() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    // The i-th message sent (still held by the channel); safe while another thread sends.
    MSG::Iovector* sent_message(std::size_t i)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return i < sent.size() ? sent[i].message : nullptr;
    }
    // The send order of the i-th message sent; safe while another thread sends.
    std::uint64_t sent_order(std::size_t i)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return i < sent.size() ? sent[i].order : 0;
    }
    // Forgets what was sent so far.
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Sent& s : sent)
            s.message->unpin();
        sent.clear();
    }
    void enable_write_callback() override { write_enabled = true; }
    void disable_write_callback() override { write_enabled = false; }
    bool receive(MSG::Iovector** message, unsigned int* sender) override
    {
        if (m_inbox.empty())
            return false;
        *message = m_inbox.front().first;
        *sender = m_inbox.front().second;
        m_inbox.pop_front();
        return true;
    }
    void enable_read_callback() override { read_enabled = true; }

    // Queues a message (taking the caller's reference) from `sender` and runs the read
    // callback.
    void deliver(MSG::Iovector* message, unsigned int sender)
    {
        m_inbox.emplace_back(message, sender);
        if (get_read_callback())
            get_read_callback()->handle();
    }
    // Queues a message without running the read callback: several then wait for one call,
    // as they do on a channel whose signals were folded together.
    void queue(MSG::Iovector* message, unsigned int sender) { m_inbox.emplace_back(message, sender); }
    // Runs the write callback, as a channel does when it can take more.
    void writable()
    {
        if (get_write_callback())
            get_write_callback()->handle();
    }

    std::vector<Sent> sent;
    std::atomic<bool> accepting{true};
    std::atomic<bool> write_enabled{false};
    bool read_enabled = false;
    int releases = 0;

private:
    std::mutex m_lock;
    std::deque<std::pair<MSG::Iovector*, unsigned int>> m_inbox;
};

class Recording_logger : public Message_logger {
public:
    struct Entry {
        unsigned int protocol;
        std::uint8_t first_byte;
        unsigned int host;
        Message_type type;
        bool sent;
    };
    void add_dumper(unsigned int protocol, Message_dumper* dumper) override
    {
        dumpers[protocol].reset(dumper);
    }
    void log(unsigned int protocol, MSG::Iovector* message, unsigned int host, Message_type type,
             bool sent_flag) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const std::uint8_t first =
            message && message->size(0) ? static_cast<std::uint8_t>(message->data(0)[0]) : 0xFF;
        entries.push_back(Entry{protocol, first, host, type, sent_flag});
    }
    int dump(const char* file_name) override
    {
        dumped_to = file_name ? file_name : "";
        return dump_result;
    }

    std::map<unsigned int, std::unique_ptr<Message_dumper>> dumpers;
    std::vector<Entry> entries;
    std::string dumped_to;
    int dump_result = 0;

private:
    std::mutex m_lock;
};

class Test_cluster_manager : public CLUSTER::Cluster_manager {
public:
    explicit Test_cluster_manager(unsigned int own_id = 1, unsigned int synchronizer = 1)
        : own_id(own_id), synchronizer_id(synchronizer)
    {
    }

    int start() override { return 0; }
    Channel* get_global_channel(unsigned int channel) override { return &global[channel]; }
    Channel* get_cluster_channel(unsigned int channel) override { return &cluster[channel]; }
    Channel* get_channel(unsigned int channel, unsigned int host) override
    {
        std::unique_ptr<Recording_channel>& slot = unicast[std::make_pair(channel, host)];
        if (!slot)
            slot.reset(new Recording_channel);
        return slot.get();
    }
    Recording_channel* channel_to(unsigned int host, unsigned int channel = 2)
    {
        auto found = unicast.find(std::make_pair(channel, host));
        return found == unicast.end() ? nullptr : found->second.get();
    }
    unsigned int get_own_id() override { return own_id; }
    unsigned int get_global_synchronizer_id() override { return synchronizer_id; }
    unsigned int get_cluster_synchronizer_id() override { return synchronizer_id; }
    bool is_in_our_cluster(unsigned int) override { return true; }
    TIME::Time get_synchronized_time() override { return TIME::get_time(); }
    void set_host_property(const char*, const char*) override {}
    const char* get_host_property(unsigned int, const char*) override { return nullptr; }
    bool is_network_active() override { return true; }
    void add_connection_callback(CLUSTER::Host_callback* callback) override
    {
        connection.emplace_back(callback);
    }
    void add_membership_callback(CLUSTER::Host_callback* callback) override
    {
        membership.emplace_back(callback);
    }
    void add_synchronizer_callback(EVENT::Event0_base* callback) override
    {
        synchronizer.emplace_back(callback);
    }
    void add_cluster_membership_callback(CLUSTER::Host_callback* callback) override
    {
        cluster_membership.emplace_back(callback);
    }
    void add_take_back_callback(EVENT::Event0_base* callback) override
    {
        take_back.emplace_back(callback);
    }
    bool is_returning(unsigned int host) override { return host == returning; }
    bool is_alone_confirmed() override { return alone_confirmed.load(); }
    unsigned int get_longest_member(unsigned int except) override
    {
        return longest != except ? longest.load() : 0;
    }
    // Tells host's leave and then its join, as a cluster manager tells a host that came back
    // with a new incarnation.
    void bounce(unsigned int host)
    {
        returning = host;
        join(host, false);
        returning = 0;
        join(host, true);
    }

    // By index: a callback may register further callbacks, which are called too.
    void join(unsigned int host, bool joined)
    {
        for (size_t i = 0; i < membership.size(); ++i)
            membership[i]->handle(host, joined);
    }
    // Names the synchronizer and tells every synchronizer callback, as a cluster manager
    // does once at the start and after every change.
    void set_synchronizer(unsigned int host)
    {
        synchronizer_id = host;
        for (size_t i = 0; i < synchronizer.size(); ++i)
            synchronizer[i]->handle();
    }
    void connect(unsigned int host, bool connected)
    {
        for (size_t i = 0; i < connection.size(); ++i)
            connection[i]->handle(host, connected);
    }
    // Tells every take-back callback that the others dropped this host and took it back.
    void taken_back()
    {
        for (size_t i = 0; i < take_back.size(); ++i)
            take_back[i]->handle();
    }

    unsigned int own_id;
    unsigned int synchronizer_id;
    unsigned int returning = 0;
    // Read by the database's threads while a test thread sets it.
    std::atomic<bool> alone_confirmed{true};
    // The member the others have known the longest without a break; 0: the manager cannot tell.
    std::atomic<unsigned int> longest{0};
    std::map<unsigned int, Recording_channel> global;
    std::map<unsigned int, Recording_channel> cluster;
    std::map<std::pair<unsigned int, unsigned int>, std::unique_ptr<Recording_channel>> unicast;
    std::vector<std::unique_ptr<CLUSTER::Host_callback>> connection, membership, cluster_membership;
    std::vector<std::unique_ptr<EVENT::Event0_base>> synchronizer, take_back;
};

} // namespace TESTING
} // namespace NET
} // namespace QV

#endif
