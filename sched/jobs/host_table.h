// The hosts that take part in scheduling: one record per host with its channel to that host,
// its CPU and GPU counts, whether it takes delegated jobs and its load history; and the lists
// from which a host to delegate to is drawn, every accepting host once per CPU (or GPU), so
// that a weighted draw is one random number and one array read.
//
// Lock order: the table lock before a host lock. The accepting flag is written under the
// host lock and read under the table lock (or without a lock, as a hint).
#pragma once

#include "sched/jobs/scheduler.h"
#include "sched/msg/selector.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace QV {
namespace MSG {
class Iovector;
}
namespace NET {
class Channel;
}
namespace HTTP {
class Connection;
}
namespace SCHED {

class Sched_impl;
class Sched_http;
class Job_ptr;

class Host {
public:
    static constexpr size_t HISTORY = 100;

    // With a cluster manager and another host's id, opens the scheduler's channel to that
    // host and reads what it sends.
    Host(uint32_t id, CLUSTER::Cluster_manager* cluster, DB::Database* database,
         Sched_impl* scheduler);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    uint32_t get_id() const { return m_id; }
    NET::Channel* get_channel() const { return m_channel; }
    void add_jobload_entry(uint32_t value);
    // Shifts the history by one half second: the current load goes in, and starts again at 0.
    void queuelen_timer_interval();
    std::deque<uint32_t> get_history();
    uint32_t get_current_load();
    void unicast_pdu_read_cb();

    std::atomic<bool> m_accepting{false};
    // Changed under m_lock.
    uint32_t m_cpu_count = 0;
    uint32_t m_gpu_count = 0;
    std::mutex m_lock;

private:
    NET::Channel* m_channel = nullptr;
    uint32_t m_id;
    Sched_impl* m_scheduler;
    std::deque<uint32_t> m_history;
    uint32_t m_current_load = 0;
};

class Host_table {
public:
    // What the administration pages show of one host.
    struct Host_view {
        int m_cpus = 0;
        int m_gpus = 0;
        bool m_accepting = false;
        std::deque<int> m_load_history;
    };

    Host_table();
    ~Host_table();
    Host_table(const Host_table&) = delete;
    Host_table& operator=(const Host_table&) = delete;

    // Starts the half-second load history timer on a selector loop; nothing without one.
    void set_selector(MSG::Selector* selector);
    void set_scheduler(Sched_impl* scheduler) { m_scheduler = scheduler; }
    void set_sched_http(Sched_http* http) { m_http = http; }

    // Takes the record over; one already there under the id is replaced.
    void add_host(uint32_t id, Host* host);
    // False when the id has no record.
    bool remove_host(uint32_t id);
    // Runs f on the host's record under the table lock, so that the record cannot go
    // meanwhile; false when there is none. Record locks must not be taken inside f.
    template <typename F>
    bool with_host(uint32_t id, F f)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (id >= m_hosts.size() || !m_hosts[id])
            return false;
        f(*m_hosts[id]);
        return true;
    }
    bool has_host(uint32_t id);
    uint32_t find_max_hostid();
    uint32_t get_highest_host_id() { return find_max_hostid(); }
    uint32_t get_nr_of_hosts();
    std::vector<uint32_t> get_host_ids();

    void add_cpu_hostid(uint32_t id, uint32_t count);
    void add_gpu_hostid(uint32_t id, uint32_t count);
    void remove_hostid(uint32_t id);
    // The host accepts delegated jobs from now on with these counts, or no longer.
    void start_host(uint32_t id, uint32_t cpus, uint32_t gpus);
    void stop_host(uint32_t id);
    bool is_accepting(uint32_t id);
    // The own host's counts; the GPU count also enters the GPU list while it accepts.
    void set_gpu_count(uint32_t id, uint32_t gpus);
    std::vector<uint32_t> get_cpu_hostids();
    std::vector<uint32_t> get_gpu_hostids();

    // The host to place a job on (record may be null): drawn from the CPU or GPU list in
    // proportion to the hosts' counts, the job's sticky host preferred. When no host can
    // take it, the own id when the own host may run it, else 0: the draw never repeats for
    // ever, whatever the lists hold.
    uint32_t find_best_host(const Job_ptr* record, bool gpu, bool may_choose_self,
                            Gpu_scheduling_opt option, uint32_t own_id);
    uint32_t find_best_host(bool gpu, bool may_choose_self, Gpu_scheduling_opt option,
                            uint32_t own_id)
    {
        return find_best_host(nullptr, gpu, may_choose_self, option, own_id);
    }
    uint32_t find_best_gpu_host(Gpu_scheduling_opt option, uint32_t own_id);
    // Any accepting host besides own_id with GPUs.
    bool has_other_gpu_host(uint32_t own_id);

    // Sends on the host's channel; false, logged, when there is no record or no channel.
    bool msg_send_to_host(MSG::Iovector* message, uint32_t id);
    void jobhist_timer_callback();
    int print_html_histograms(HTTP::Connection* connection);
    void add_load(uint32_t id, uint32_t active);
    std::map<uint32_t, Host_view> snapshot();

private:
    uint32_t gpu_candidate_locked(Gpu_scheduling_opt option, uint32_t own_id);
    uint32_t random_below(size_t n);

    std::vector<std::unique_ptr<Host>> m_hosts;
    std::unique_ptr<MSG::Timer> m_timer;
    uint32_t m_nr_of_hosts = 0;
    uint32_t m_max_hostid = 0;
    std::mutex m_lock;
    std::vector<uint32_t> m_cpu_hostids;
    std::vector<uint32_t> m_gpu_hostids;
    Sched_impl* m_scheduler = nullptr;
    Sched_http* m_http = nullptr;
    std::minstd_rand m_random;
};

} // namespace SCHED
} // namespace QV
