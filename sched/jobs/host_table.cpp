/*
 * Keeps one record per host id and picks the host a job is delegated to. start_host fills the draw
 * lists with one entry per CPU or GPU, find_best_host draws from them, and msg_send_to_host passes
 * a message to the chosen host's channel. In the other direction, a Host reads its channel and
 * passes what arrives to the cluster scheduler under its own id. Loads reported through add_load
 * are sampled into each host's history by a half-second timer. The table lock guards the records,
 * the lists and the random generator; a host lock is taken inside it, never the other way round.
 */
#include "sched/jobs/host_table.h"

#include "base/log/log.h"
#include "sched/jobs/cluster_sched.h"
#include "sched/jobs/sched_http.h"
#include "sched/jobs/sched_impl.h"
#include "sched/msg/iovector.h"
#include "sched/net/cluster.h"

#include <algorithm>

namespace QV {
namespace SCHED {

namespace {

// Does nothing while no log module is loaded. The format must hold exactly one integer conversion;
// the value is cast because the callers write %d.
void vdebug_line(const char* format, unsigned int value)
{
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_SCH, LOG::ILogger::NET, format, static_cast<int>(value));
}

// A draw that found no host repeats at most this often before the hosts that could take
// the job are counted out; rejections are rare, so the common draw stays one array read.
const int DRAWS = 32;

} // namespace

// ---------------------------------------------------------------------------------------------
// One host

constexpr size_t Host::HISTORY;

Host::Host(uint32_t id, CLUSTER::Cluster_manager* cluster, DB::Database* database,
           Sched_impl* scheduler)
    : m_id(id), m_scheduler(scheduler),
      m_history(HISTORY, 0)
{
    // Received jobs reach the database through the scheduler.
    (void)database;
    // The own host gets no channel, and neither does a record made without a cluster manager, so
    // msg_send_to_host answers false for both.
    if (cluster && id != cluster->get_own_id()) {
        m_channel = cluster->get_channel(CLUSTER::CHANNEL_SCHEDULER, id);
        if (m_channel) {
            // Set before reading is enabled, so that a message already waiting finds its handler.
            m_channel->set_read_callback(
                new EVENT::Event0<Host>(this, &Host::unicast_pdu_read_cb));
            m_channel->enable_read_callback();
        }
    }
}

Host::~Host()
{
    if (m_channel) {
        // The channel outlives the record: nothing may call back into it any more.
        m_channel->set_read_callback(nullptr);
        m_channel->release();
    }
}

// Overwrites instead of adding up: the history keeps the last value reported in each half second.
// Reports of 3 and then 7 within one interval are stored as 7, and an interval without a report is
// stored as 0.
void Host::add_jobload_entry(uint32_t value)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_current_load = value;
}

// One entry leaves for each that enters, so the history keeps its 100 entries, oldest first, which
// cover 50 seconds at the table's timer rate.
void Host::queuelen_timer_interval()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_history.pop_front();
    m_history.push_back(m_current_load);
    m_current_load = 0;
}

std::deque<uint32_t> Host::get_history()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_history;
}

uint32_t Host::get_current_load()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_current_load;
}

// Runs when the channel has something to read, and drains it until receive answers false, as
// several messages may be waiting by then.
void Host::unicast_pdu_read_cb()
{
    MSG::Iovector* message = nullptr;
    unsigned int sender = 0;
    while (m_channel && m_channel->receive(&message, &sender)) {
        // Holds the message to the end of this turn, since both the cluster scheduler and the
        // message logger below use it.
        MSG::Iovector_ref held(message);
        vdebug_line("got a unicast message from host %d", m_id);
        Cluster_sched* cluster = m_scheduler ? m_scheduler->get_cluster_sched() : nullptr;
        // What the channel to this host yields comes from this host, whatever it names.
        if (cluster)
            cluster->unicast_pdu_process(message, m_id);
        if (m_scheduler && m_scheduler->get_message_logger())
            m_scheduler->get_message_logger()->log(NET::PROTOCOL_SCHEDULER, message, m_id,
                                                   NET::MESSAGE_UNICAST, false);
    }
}

// ---------------------------------------------------------------------------------------------
// The table

Host_table::Host_table() : m_random(std::random_device{}()) {}

Host_table::~Host_table()
{
    // Stopped first, so that jobhist_timer_callback is not started on a table whose records are
    // going away.
    if (m_timer)
        m_timer->stop();
    // Declared outside the locked block: the records are swapped out under the lock and destroyed
    // after it is released, so the Host destructors, which call into their channels, run without
    // the table lock.
    std::vector<std::unique_ptr<Host>> hosts;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        hosts.swap(m_hosts);
    }
}

void Host_table::set_selector(MSG::Selector* selector)
{
    // The cast gives null for a null selector as well as for one of another kind. Once a timer
    // exists, later calls change nothing, so the first usable selector stays.
    MSG::Selector_impl* loop = dynamic_cast<MSG::Selector_impl*>(selector);
    if (!loop || m_timer)
        return;
    m_timer.reset(new MSG::Timer);
    m_timer->set_callback(
        new EVENT::Event0<Host_table>(this, &Host_table::jobhist_timer_callback));
    m_timer->set_selector(loop);
    m_timer->start(0.0, 0.5);
}

void Host_table::add_host(uint32_t id, Host* host)
{
    std::unique_ptr<Host> added(host);
    // Declared before the lock guard and therefore destroyed after it: a replaced record closes
    // its channel only once the table lock is free.
    std::unique_ptr<Host> replaced;
    std::lock_guard<std::mutex> hold(m_lock);
    // The vector is indexed by host id, and ids without a host stay null. With 10 slots, adding id
    // 10 grows it to max(11, 15) = 15; with none, adding id 3 makes 4.
    if (id >= m_hosts.size()) {
        // Grown by at least half, so that hosts joining one by one do not copy each time.
        const size_t grown = std::max<size_t>(id + 1, m_hosts.size() + m_hosts.size() / 2);
        m_hosts.resize(grown);
    }
    replaced = std::move(m_hosts[id]);
    // Replacing a record leaves the number of hosts as it was; only a slot that was empty counts.
    if (!replaced)
        ++m_nr_of_hosts;
    m_hosts[id] = std::move(added);
    m_max_hostid = std::max(m_max_hostid, id);
}

bool Host_table::remove_host(uint32_t id)
{
    // Outlives the locked block, so that the record's destructor runs after the table lock is
    // released.
    std::unique_ptr<Host> removed;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (id >= m_hosts.size() || !m_hosts[id])
            return false;
        removed = std::move(m_hosts[id]);
        m_cpu_hostids.erase(std::remove(m_cpu_hostids.begin(), m_cpu_hostids.end(), id),
                            m_cpu_hostids.end());
        m_gpu_hostids.erase(std::remove(m_gpu_hostids.begin(), m_gpu_hostids.end(), id),
                            m_gpu_hostids.end());
        // Only losing the highest id calls for a search, downwards to the next record. With hosts
        // 1, 3 and 7, removing 7 looks at 6, 5, 4 and stops at 3. Without hosts the maximum is 0.
        if (id == m_max_hostid) {
            m_max_hostid = 0;
            for (uint32_t i = id; i-- > 0;)
                if (m_hosts[i]) {
                    m_max_hostid = i;
                    break;
                }
        }
        --m_nr_of_hosts;
    }
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_SCH, LOG::ILogger::NET, "host %d left the cluster.",
                            static_cast<int>(id));
    return true;
}

bool Host_table::has_host(uint32_t id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return id < m_hosts.size() && m_hosts[id];
}

uint32_t Host_table::find_max_hostid()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_max_hostid;
}

uint32_t Host_table::get_nr_of_hosts()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_nr_of_hosts;
}

std::vector<uint32_t> Host_table::get_host_ids()
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; id < m_hosts.size(); ++id)
        if (m_hosts[id])
            ids.push_back(id);
    return ids;
}

// Appends count entries without looking for a record or for earlier entries of the id, so repeated
// calls add up. With 8 entries for host 2 and 4 for host 3, a draw yields host 2 in two of three
// cases.
void Host_table::add_cpu_hostid(uint32_t id, uint32_t count)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_cpu_hostids.insert(m_cpu_hostids.end(), count, id);
}

void Host_table::add_gpu_hostid(uint32_t id, uint32_t count)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_gpu_hostids.insert(m_gpu_hostids.end(), count, id);
}

void Host_table::remove_hostid(uint32_t id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_cpu_hostids.erase(std::remove(m_cpu_hostids.begin(), m_cpu_hostids.end(), id),
                        m_cpu_hostids.end());
    m_gpu_hostids.erase(std::remove(m_gpu_hostids.begin(), m_gpu_hostids.end(), id),
                        m_gpu_hostids.end());
}

// Needs a record already added under the id; otherwise the call has no effect.
void Host_table::start_host(uint32_t id, uint32_t cpus, uint32_t gpus)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (id >= m_hosts.size() || !m_hosts[id])
        return;
    Host& host = *m_hosts[id];
    {
        std::lock_guard<std::mutex> host_hold(host.m_lock);
        host.m_accepting.store(true);
        host.m_cpu_count = cpus;
        host.m_gpu_count = gpus;
    }
    // Earlier entries go first, so that starting a host again with new counts replaces its weight
    // instead of adding to it.
    m_cpu_hostids.erase(std::remove(m_cpu_hostids.begin(), m_cpu_hostids.end(), id),
                        m_cpu_hostids.end());
    m_gpu_hostids.erase(std::remove(m_gpu_hostids.begin(), m_gpu_hostids.end(), id),
                        m_gpu_hostids.end());
    m_cpu_hostids.insert(m_cpu_hostids.end(), cpus, id);
    m_gpu_hostids.insert(m_gpu_hostids.end(), gpus, id);
}

// The record, its channel and its counts stay; only the flag and the list entries go, so
// start_host can bring the host back.
void Host_table::stop_host(uint32_t id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (id >= m_hosts.size() || !m_hosts[id])
        return;
    {
        std::lock_guard<std::mutex> host_hold(m_hosts[id]->m_lock);
        m_hosts[id]->m_accepting.store(false);
    }
    m_cpu_hostids.erase(std::remove(m_cpu_hostids.begin(), m_cpu_hostids.end(), id),
                        m_cpu_hostids.end());
    m_gpu_hostids.erase(std::remove(m_gpu_hostids.begin(), m_gpu_hostids.end(), id),
                        m_gpu_hostids.end());
}

bool Host_table::is_accepting(uint32_t id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return id < m_hosts.size() && m_hosts[id] && m_hosts[id]->m_accepting.load();
}

// Only the GPU entries are rebuilt; the host's weight in the CPU list stays as it is.
void Host_table::set_gpu_count(uint32_t id, uint32_t gpus)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (id >= m_hosts.size() || !m_hosts[id])
        return;
    Host& host = *m_hosts[id];
    {
        std::lock_guard<std::mutex> host_hold(host.m_lock);
        host.m_gpu_count = gpus;
    }
    m_gpu_hostids.erase(std::remove(m_gpu_hostids.begin(), m_gpu_hostids.end(), id),
                        m_gpu_hostids.end());
    m_gpu_hostids.insert(m_gpu_hostids.end(), gpus, id);
}

std::vector<uint32_t> Host_table::get_cpu_hostids()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_cpu_hostids;
}

std::vector<uint32_t> Host_table::get_gpu_hostids()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_gpu_hostids;
}

// Needs n above 0, as the remainder by 0 is undefined, and the table lock, because a draw changes
// the generator's state.
uint32_t Host_table::random_below(size_t n)
{
    return static_cast<uint32_t>(m_random() % n);
}

// The caller holds the table lock. With an empty GPU list, or with option 2, the choice is not
// random: the own host if it has GPUs, else 0, which stands for no host.
uint32_t Host_table::gpu_candidate_locked(Gpu_scheduling_opt option, uint32_t own_id)
{
    if (m_gpu_hostids.empty() || option == 2) {
        const bool own_gpus = own_id < m_hosts.size() && m_hosts[own_id] &&
                              m_hosts[own_id]->m_gpu_count > 0;
        return own_gpus ? own_id : 0;
    }
    return m_gpu_hostids[random_below(m_gpu_hostids.size())];
}

// A bare draw: unlike find_best_host, it looks neither at the accepting flag nor at stickiness.
uint32_t Host_table::find_best_gpu_host(Gpu_scheduling_opt option, uint32_t own_id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return gpu_candidate_locked(option, own_id);
}

// Works in three stages: a limited number of random draws, then one draw from a list of the hosts
// that can take the job, then the own host or 0. A record that holds a job overrides the gpu
// argument with the job's own flag.
uint32_t Host_table::find_best_host(const Job_ptr* record, bool gpu, bool may_choose_self,
                                    Gpu_scheduling_opt option, uint32_t own_id)
{
    bool sticky = false;
    uint32_t sticky_host = 0;
    DB::Tag tag;
    if (record && record->get_job()) {
        tag = record->get_tag();
        gpu = record->get_job()->get_needs_gpu();
        sticky = record->get_job()->get_host_stickiness();
        // Asked before the table lock is taken, so that the call into the scheduler does not run
        // under it. The host stays 0 when none is found, which turns the preference off below.
        if (sticky && m_scheduler)
            m_scheduler->job_map_sticky_find(tag, &sticky_host);
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // Whether a candidate may take the job; with the draw's own rules.
    auto acceptable = [&](uint32_t candidate) {
        if (candidate == own_id && !may_choose_self)
            return false;
        if (gpu && option == 0 && candidate == own_id)
            return false;
        return candidate < m_hosts.size() && m_hosts[candidate] &&
               m_hosts[candidate]->m_accepting.load();
    };
    const bool sticky_known = sticky && sticky_host != 0 && sticky_host < m_hosts.size() &&
                              m_hosts[sticky_host];
    // For a CPU job without stickiness, if half of the list entries were refused, all 32 draws
    // would fail about once in four billion calls.
    for (int draw = 0; draw < DRAWS; ++draw) {
        uint32_t candidate;
        if (gpu) {
            candidate = gpu_candidate_locked(option, own_id);
            if (option == 0 && candidate == own_id)
                continue;
        } else {
            // Further draws cannot help while the lock is held and the list is empty.
            if (m_cpu_hostids.empty())
                break;
            candidate = m_cpu_hostids[random_below(m_cpu_hostids.size())];
        }
        if (sticky_known) {
            vdebug_line("applying host stickiness for job %d", tag.get_uint());
            // The preference is a chance, not a rule, so other hosts still get some of these jobs.
            // A sticky host with 1 of 4 list entries is the candidate of a draw with probability
            // 0.6 + 0.4 * 0.25 = 0.7.
            if (random_below(100) < 60)
                candidate = sticky_host;
        }
        // Checked after the sticky host may have taken the candidate's place, so that it too must
        // exist and must not be an excluded own host.
        if ((candidate == own_id && !may_choose_self) || candidate >= m_hosts.size() ||
            !m_hosts[candidate])
            continue;
        if (m_hosts[candidate]->m_accepting.load()) {
            vdebug_line("job delegation to host %d", candidate);
            return candidate;
        }
        vdebug_line("host %d not ready to receive job delegations", candidate);
    }
    // Every draw was refused: draw from the hosts that can take the job, in the same
    // proportions, or give up when there is none.
    const std::vector<uint32_t>& list = gpu ? m_gpu_hostids : m_cpu_hostids;
    // A host keeps one entry per CPU or GPU here, which preserves the weights. From the list 2, 2,
    // 2, 5 with host 2 not accepting, only 5 remains.
    std::vector<uint32_t> open;
    for (uint32_t id : list)
        if (acceptable(id) && !(gpu && option == 2 && id != own_id))
            open.push_back(id);
    if (!open.empty()) {
        uint32_t candidate = open[random_below(open.size())];
        if (sticky_known && acceptable(sticky_host) && random_below(100) < 60)
            candidate = sticky_host;
        vdebug_line("job delegation to host %d", candidate);
        return candidate;
    }
    const bool own_known = own_id < m_hosts.size() && m_hosts[own_id];
    // The last resort asks neither for may_choose_self nor for the accepting flag, so a caller can
    // get its own id back even after excluding it. A GPU job needs own GPUs and an option other
    // than 0.
    const bool own_fits = own_known && (!gpu || (m_hosts[own_id]->m_gpu_count > 0 && option != 0));
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_SCH, LOG::ILogger::NET,
                            "no host accepts delegated %s jobs.", gpu ? "gpu" : "cpu");
    return own_fits ? own_id : 0;
}

bool Host_table::has_other_gpu_host(uint32_t own_id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (uint32_t id : m_gpu_hostids)
        if (id != own_id)
            return true;
    return false;
}

bool Host_table::msg_send_to_host(MSG::Iovector* message, uint32_t id)
{
    bool sent = false;
    {
        // Held across the send, so that remove_host cannot destroy the record and release its
        // channel meanwhile. Logging comes after the lock is released.
        std::lock_guard<std::mutex> hold(m_lock);
        if (id < m_hosts.size() && m_hosts[id] && m_hosts[id]->get_channel()) {
            m_hosts[id]->get_channel()->send(message, true);
            // Means that the message was handed to the channel; what became of it there is not
            // looked at.
            sent = true;
        }
    }
    if (!sent) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_SCH, LOG::ILogger::NET,
                                "sending message to host %d failed.", static_cast<int>(id));
        return false;
    }
    if (m_scheduler && m_scheduler->get_message_logger())
        m_scheduler->get_message_logger()->log(NET::PROTOCOL_SCHEDULER, message, id,
                                               NET::MESSAGE_UNICAST, true);
    return true;
}

// Runs on the selector's loop. One pass under the table lock shifts all histories together, so
// their entries stand for the same intervals; each host's lock is taken inside.
void Host_table::jobhist_timer_callback()
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& host : m_hosts)
        if (host)
            host->queuelen_timer_interval();
}

// A report for an id without a record is dropped.
void Host_table::add_load(uint32_t id, uint32_t active)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (id < m_hosts.size() && m_hosts[id])
        m_hosts[id]->add_jobload_entry(active);
}

int Host_table::print_html_histograms(HTTP::Connection* connection)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (uint32_t id = 0; id < m_hosts.size(); ++id) {
        if (!m_hosts[id])
            continue;
        const std::deque<uint32_t> history = m_hosts[id]->get_history();
        char title[32];
        std::snprintf(title, sizeof title, "Host %d", static_cast<int>(id));
        Sched_http::histogram(title, connection, std::deque<int>(history.begin(), history.end()),
                              1, "black", 50, 3);
    }
    // The number of slots, empty ones included, not of hosts drawn: adding hosts 1 and 3 to a new
    // table makes 4 slots, so the answer is 4.
    return static_cast<int>(m_hosts.size());
}

std::map<uint32_t, Host_table::Host_view> Host_table::snapshot()
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::map<uint32_t, Host_view> hosts;
    for (uint32_t id = 0; id < m_hosts.size(); ++id) {
        if (!m_hosts[id])
            continue;
        Host& host = *m_hosts[id];
        Host_view& view = hosts[id];
        // Keeps the two counts and the flag consistent with each other, as start_host writes them
        // together under this lock.
        std::lock_guard<std::mutex> host_hold(host.m_lock);
        view.m_cpus = static_cast<int>(host.m_cpu_count);
        view.m_gpus = static_cast<int>(host.m_gpu_count);
        view.m_accepting = host.m_accepting.load();
        // get_history takes the host lock itself.
    }
    // A second pass, because std::mutex is not recursive: calling get_history while the first pass
    // holds the host lock would lock it twice. The table lock is still held, so each id copied
    // above still has its record.
    for (auto& entry : hosts) {
        const std::deque<uint32_t> history = m_hosts[entry.first]->get_history();
        entry.second.m_load_history.assign(history.begin(), history.end());
    }
    return hosts;
}

} // namespace SCHED
} // namespace QV
