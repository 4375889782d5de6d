// Hosts 1..n of one process, each with its own scheduler and fragment scheduler, joined by a
// queue: what a host sends is handed to its receivers by a delivery thread, one message at a
// time, in order per sender, as a reliable transport would. A test can drop, duplicate or
// keep back messages and let hosts leave.
//
//   Fragment_cluster cluster(3, manager);
//   cluster.host(1).fragments->execute_fragmented(&cluster.host(1).transaction, &job, 8);
#pragma once

#include "db/core/testing/map_transaction.h"
#include "db/frag/fragment_scheduler.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace QV {
namespace DBTX {
namespace TESTING {

// One sent message: the bytes, its sender and its receiver (0: all hosts).
struct Sent {
    uint32_t from = 0;
    uint32_t to = 0;
    std::string bytes;
    unsigned int type() const { return bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]); }
};

class Fragment_cluster;

class Loopback_host : public Fragment_host {
public:
    Loopback_host(Fragment_cluster* cluster, uint32_t id) : m_cluster(cluster), m_id(id) {}

    uint32_t get_own_id() override { return m_id; }
    uint32_t get_nr_of_hosts() override;
    bool is_member(uint32_t host) override;
    void send(MSG::Iovector* message, uint32_t host) override;
    DB::Transaction* find_transaction(MATH::Wrap_counter id, bool* ended) override;
    std::vector<DB::Update> get_received_updates(DB::Transaction*) override { return {}; }
    void wait_for_updates(DB::Transaction*, DB::Update_list*) override {}
    SERIAL::Deserialization_manager* get_deserialization_manager() override;

    // Every host runs in the one transaction of id 0; a test may say that it is not known
    // here yet (known false) or has ended here.
    DB::TESTING::Map_transaction transaction;
    bool known = true;
    bool ended = false;
    // A deserialisation manager of this host's own instead of the cluster's (which knows
    // other classes), when set.
    SERIAL::Deserialization_manager* manager = nullptr;
    std::unique_ptr<SCHED::IScheduler> scheduler;
    std::unique_ptr<Fragment_scheduler> fragments;

private:
    Fragment_cluster* m_cluster;
    uint32_t m_id;
};

class Fragment_cluster {
public:
    // What becomes of a message: delivered once (1), dropped (0), delivered twice (2) or kept
    // back until release_kept() (-1).
    typedef std::function<int(const Sent&)> Policy;

    Fragment_cluster(unsigned int hosts, SERIAL::Deserialization_manager* manager,
                     int threads = 2);
    ~Fragment_cluster();

    Loopback_host& host(uint32_t id) { return *m_hosts.at(id); }
    SERIAL::Deserialization_manager* get_manager() const { return m_manager; }
    void set_policy(Policy policy);
    // Host leaves: the others are told and nothing more travels from or to it.
    void leave(uint32_t id);
    // A host of the cluster that left comes back.
    void join(uint32_t id);
    bool is_member(uint32_t id);
    uint32_t get_nr_of_members();
    // Hands a message to host `to` as if `from` had sent it, on the calling thread.
    void deliver(const std::string& bytes, uint32_t from, uint32_t to);
    // Delivers what was kept back, in order, and from now on keeps nothing back.
    void release_kept();
    // Every message sent so far, in sending order.
    std::vector<Sent> get_sent();
    // Waits until nothing is queued and no host runs delegated fragments.
    void settle();

    void post(const Sent& sent);

private:
    void run();

    SERIAL::Deserialization_manager* m_manager;
    std::map<uint32_t, std::unique_ptr<Loopback_host>> m_hosts;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::set<uint32_t> m_members;
    std::deque<Sent> m_queue;
    std::vector<Sent> m_kept;
    std::vector<Sent> m_sent;
    Policy m_policy;
    bool m_stop = false;
    bool m_busy = false;
    bool m_released = false;
    std::thread m_thread;
};

} // namespace TESTING
} // namespace DBTX
} // namespace QV
