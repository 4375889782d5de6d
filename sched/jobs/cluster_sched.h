// The scheduler's side of a cluster: what the scheduler of one host tells the others and does
// with what they tell it. Jobs advised here may be delegated to another host, a reader may
// steal a job queued on another host, the hosts agree on one executor of a parent job, and
// every host announces when it takes work and how busy it is. Messages travel on the cluster
// manager's scheduler channel: to all hosts through the global channel, to one host through
// that host's record in the host table.
//
// Every handler runs on the thread that drives the channels. Messages are heard only from
// hosts in the host table (which follows the cluster manager's connections), and every field
// that names a host or sizes a list is checked before it is used.
#pragma once

#include "db/core/types.h"
#include "db/jobtx/update_list.h"
#include "sched/jobs/brief_lock.h"
#include "sched/jobs/sched_pdu.h"
#include "sched/msg/selector.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace QV {
namespace CLUSTER {
class Cluster_manager;
}
namespace DB {
class Transaction;
}
namespace NET {
class Channel;
}
namespace SCHED {

class Sched_impl;
class Job_ptr;
class Job_ref;
class Worker_thread;

// What the scheduler needs of a transaction's database updates, handed over by whoever
// made the database: the updates this host received for it (sent along with a delegated
// job) and a wait until updates another host had seen have arrived here.
class Transaction_updates {
public:
    virtual ~Transaction_updates() {}
    virtual std::vector<DB::Update> get_received_updates(DB::Transaction* transaction) = 0;
    virtual void wait(DB::Transaction* transaction, DB::Update_list* list) = 0;
};

// A steal reply names the thief in a refusal as 0; a host's counts above these are refused,
// as the host lists hold one entry per CPU and GPU.
const uint32_t MAX_HOST_CPUS = 4096;
const uint32_t MAX_HOST_GPUS = 256;

class Cluster_sched {
public:
    Cluster_sched(Sched_impl* scheduler, CLUSTER::Cluster_manager* cluster,
                  MSG::Selector* selector);
    ~Cluster_sched();
    Cluster_sched(const Cluster_sched&) = delete;
    Cluster_sched& operator=(const Cluster_sched&) = delete;

    void set_transaction_updates(Transaction_updates* updates) { m_updates = updates; }

    // Sending. The message is built from its fields; nothing is sent without a channel.
    void msg_send_to_cluster(const Sched_message& message);
    bool msg_send_to_host(const Sched_message& message, uint32_t host);
    void send_to_synchronizer(const Sched_message& request);

    // Cluster manager and channel callbacks.
    void net_connection_cb(unsigned int host, bool connected);
    // The others dropped this host and took it back: the jobs tied to them come back here.
    void net_take_back_cb();
    void multicast_pdu_read_cb();
    void multicast_pdu_process(MSG::Iovector* message, uint32_t host);
    void unicast_pdu_process(MSG::Iovector* message, uint32_t host);

    // Handlers, each with the decoded message and its sender.
    void process_job_delegate_request(const Sched_message& message, uint32_t host,
                                      bool to_all_hosts);
    void process_job_steal_request(const Sched_message& message, uint32_t host);
    void process_job_steal_reply(const Sched_message& message, uint32_t host);
    void process_job_status_notify(const Sched_message& message, uint32_t host);
    void process_job_done_notify(const Sched_message& message, uint32_t host);
    void process_job_sync_request(const Sched_message& message, uint32_t host);
    void process_job_sync_reply(const Sched_message& message, uint32_t host);
    void process_start_scheduling(const Sched_message& message, uint32_t host);
    void process_stop_scheduling(const Sched_message& message, uint32_t host);
    void process_request_scheduling_status(const Sched_message& message, uint32_t host);
    void process_loadstat_notify(const Sched_message& message, uint32_t host);

    // Local decisions.
    // Tells the other hosts of a record's new status (record lock held).
    void announce(const Job_ptr& record, uint32_t status,
                  const std::vector<DB::Tag>* created_tags);
    // Where an advised job goes: the own id, another host, or 0 for every host.
    uint32_t advise_target(const Job_ptr& record);
    // Sends the delegation; false when the record was delegated before (record lock held).
    bool job_delegate(uint32_t host, Job_ptr& record);
    // Before a reader runs or waits for a job (record lock held): steals a job queued on
    // another host and agrees on the executor of a parent job. -1 when the reader goes on
    // (may_run updated), else the reader's answer (0 false, 1 true).
    int before_run(const Job_ref& record, std::unique_lock<Brief_mutex>& lock,
                   DB::Transaction* transaction, bool* may_run, uint32_t* executing_host);
    bool job_steal(const Job_ref& record, uint32_t host);
    bool job_synchronize(const Job_ref& record,
                         std::unique_lock<Brief_mutex>& lock);
    // A worker runs a job another host delegated here; the record's lock not held.
    void process_delegated(Worker_thread* worker, const Job_ref& record);
    void announce_scheduling(bool start);
    void request_accept_jobs(uint32_t host, bool accept);
    void loadstat_timer_cb();
    // The records tied to a host that left go back to this host; the number of them.
    int job_map_host_reset(uint32_t host);

    uint64_t get_delegated_jobs() const { return m_delegated_jobs.load(); }
    uint64_t get_received_delegations() const { return m_received_delegations.load(); }
    NET::Channel* get_channel() const { return m_channel; }

private:
    // The connection and take-back callback the cluster manager owns: it outlives this object
    // and calls nothing once this object has gone.
    struct Relay;
    // Waits on the record until its job is done elsewhere; record lock held, held again
    // afterwards. The reader's answer.
    int wait_for_done(const Job_ref& record, std::unique_lock<Brief_mutex>& lock,
                      uint32_t* executing_host);
    // Queues the record on this host again after its host left (record lock held).
    bool take_back(const Job_ref& record);
    void log_message(MSG::Iovector* message, uint32_t host, bool sent);
    bool decode_from(MSG::Iovector* message, uint32_t host, Sched_message* out);

    Sched_impl* m_scheduler;
    CLUSTER::Cluster_manager* m_cluster;
    NET::Channel* m_channel = nullptr;
    std::shared_ptr<Relay> m_relay;
    std::unique_ptr<MSG::Timer> m_loadstat_timer;
    Transaction_updates* m_updates = nullptr;
    std::atomic<uint64_t> m_delegated_jobs{0};
    std::atomic<uint64_t> m_received_delegations{0};
};

} // namespace SCHED
} // namespace QV
