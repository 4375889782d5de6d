#include "sched/jobs/sched_impl.h"

#include "sched/jobs/block_pool.h"

#include "base/config/config.h"
#include "base/log/log.h"
#include "db/core/info.h"
#include "db/core/transaction.h"
#include "db/jobtx/job_context.h"
#include "sched/link/host.h"
#include "sched/net/cluster.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace QV {
namespace SCHED {

namespace {

bool is_gpu_worker()
{
    return THREAD::Thread_attr::get_thread_type() == THREAD::THR_GPU_WORKER;
}

bool is_worker()
{
    const int32_t type = THREAD::Thread_attr::get_thread_type();
    return type == THREAD::THR_CPU_WORKER || type == THREAD::THR_GPU_WORKER;
}

[[noreturn]] void null_result(DB::Tag tag, int number)
{
    if (LOG::mod_log)
        LOG::mod_log->fatal(SYSTEM::M_SCH, LOG::ILogger::NET, number,
                            "job %x returned NULLresult element!", tag.get_uint());
    std::abort();
}

} // namespace

const char* job_status_name(uint32_t status)
{
    static const char* const names[] = {"dormant", "runnable", "running", "suspended", "done"};
    return status < 5 ? names[status] : "unknown";
}

// ---------------------------------------------------------------------------------------------
// Job records

void Job_ref::release(Job_ptr* record)
{
    // The last reference, as the one that removes a job run and read mostly is, needs no
    // locked decrement: nobody else holds the record, so nobody can count it up again.
    if (record->m_references.load(std::memory_order_acquire) != 1 &&
        record->m_references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    record->~Job_ptr();
    Sized_blocks<sizeof(Job_ptr)>::deallocate(record);
}

void Job_ptr::set_status(Job_status status, bool announce, uint32_t host,
                         const std::vector<DB::Tag>* created_tags)
{
    switch (status) {
    case JOB_DORMANT:
        m_status = JOB_DORMANT;
        if (host != 0)
            m_schedule_host = m_exec_host = m_exec_done_host = 0;
        break;
    case JOB_RUNNABLE:
        if (m_status != JOB_DORMANT)
            return;
        m_status = JOB_RUNNABLE;
        if (host != 0)
            m_schedule_host = host;
        break;
    case JOB_RUNNING:
        m_status = JOB_RUNNING;
        if (host != 0)
            m_schedule_host = m_exec_host = host;
        break;
    case JOB_SUSPENDED:
        m_status = JOB_SUSPENDED;
        break;
    case JOB_DONE:
        m_status = JOB_DONE;
        if (host != 0)
            m_exec_done_host = host;
        break;
    }
    if (announce && m_owner)
        m_owner->announce_status(*this, status, created_tags);
}

void Job_ptr::wake_all_waiters()
{
    for (THREAD::Condition* waiter : m_done_waiters)
        waiter->signal();
    for (THREAD::Condition* waiter : m_sync_waiters)
        waiter->signal();
    for (THREAD::Condition* waiter : m_steal_waiters)
        waiter->signal();
    m_done_waiters.clear();
    m_sync_waiters.clear();
    m_steal_waiters.clear();
}

// ---------------------------------------------------------------------------------------------
// Hand-over ring

Handover_ring::Handover_ring() : m_slots(new Slot[SIZE])
{
    for (size_t i = 0; i < SIZE; ++i)
        m_slots[i].sequence.store(i, std::memory_order_relaxed);
}

// Positions grow without wrapping (64 bits); a slot's sequence is compared with a position
// as a signed distance all the same, so that "behind" and "ahead" stay plain.
namespace {

inline std::ptrdiff_t distance(size_t sequence, size_t position)
{
    return static_cast<std::ptrdiff_t>(sequence - position);
}

} // namespace

// A slot's sequence is stored sequentially consistent when a record is published in it: a
// worker on its way to sleep counts itself sleeping and then reads the front slot, a pusher
// publishes and then reads that count, so one of the two sees the other.
bool Handover_ring::push(Job_ref&& record, uint32_t order, size_t* pushed_at, bool ordered)
{
    size_t position;
    if (!claim(&position))
        return false;
    fill(position, std::move(record), order, ordered);
    if (pushed_at)
        *pushed_at = position;
    return true;
}

bool Handover_ring::claim(size_t* claimed)
{
    size_t position = m_push.load(std::memory_order_relaxed);
    for (;;) {
        const Slot& slot = m_slots[position % SIZE];
        const std::ptrdiff_t ahead =
            distance(slot.sequence.load(std::memory_order_acquire), position);
        if (ahead == 0) {
            if (m_push.compare_exchange_weak(position, position + 1, std::memory_order_relaxed,
                                             std::memory_order_relaxed))
                break;
        } else if (ahead < 0) {
            // Full: the record pushed SIZE places before is not taken out yet.
            return false;
        } else {
            // Another pusher claimed this place first.
            position = m_push.load(std::memory_order_relaxed);
        }
    }
    *claimed = position;
    return true;
}

void Handover_ring::fill(size_t position, Job_ref&& record, uint32_t order, bool ordered)
{
    Slot& slot = m_slots[position % SIZE];
    slot.record = std::move(record);
    slot.order.store(order, std::memory_order_relaxed);
    slot.sequence.store(position + 1,
                        ordered ? std::memory_order_seq_cst : std::memory_order_release);
}

Job_ref Handover_ring::pop()
{
    size_t position = m_pop.load(std::memory_order_relaxed);
    Slot* slot;
    for (;;) {
        slot = &m_slots[position % SIZE];
        const std::ptrdiff_t ahead =
            distance(slot->sequence.load(std::memory_order_acquire), position + 1);
        if (ahead == 0) {
            if (m_pop.compare_exchange_weak(position, position + 1, std::memory_order_seq_cst,
                                            std::memory_order_relaxed))
                break;
        } else if (ahead < 0) {
            // Empty, or its pusher is still filling the slot: its push wakes a sleeper if one
            // is needed.
            return nullptr;
        } else {
            position = m_pop.load(std::memory_order_relaxed);
        }
    }
    Job_ref record = std::move(slot->record);
    slot->sequence.store(position + SIZE, std::memory_order_release);
    return record;
}

// A taker moving the take index on between the two reads empties the slot read, while the
// next may be full: the take index read again tells that apart from a ring that is empty.
// Answering "empty" then let a worker fall asleep beside waiting records, and the next
// worker to take one woke it once more.
bool Handover_ring::has_ready() const
{
    size_t position = m_pop.load();
    for (;;) {
        if (m_slots[position % SIZE].sequence.load() == position + 1)
            return true;
        const size_t now = m_pop.load();
        if (now == position)
            return false;
        position = now;
    }
}

bool Handover_ring::front_order(uint32_t* order) const
{
    const size_t position = m_pop.load();
    const Slot& slot = m_slots[position % SIZE];
    if (slot.sequence.load(std::memory_order_acquire) != position + 1)
        return false;
    // Taken meanwhile, and the slot maybe filled again: an order number all the same, of a
    // record among the oldest.
    *order = slot.order.load(std::memory_order_relaxed);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Construction and shutdown

Sched_impl::Sched_impl(CLUSTER::Cluster_manager* cluster, MSG::Selector* selector,
                       DB::Database* database, HTTP::Server* server, const char* page_prefix,
                       NET::Message_logger* logger, int thread_count, int max_active)
    : m_database(database), m_logger(logger), m_http(this, server, page_prefix),
      m_sub_jobs(this), m_max_active(max_active), m_thread_limit(max_active),
      m_cluster(cluster), m_selector(selector)
{
    // A ring per worker the pool starts with; workers started later share them.
    m_ring_count = thread_count > 2 ? static_cast<size_t>(thread_count - 1) : 1;
    m_rings.reset(new Handover_ring[m_ring_count]);
    m_http.set_host_table(&m_hosts);
    m_hosts.set_scheduler(this);
    m_hosts.set_sched_http(&m_http);
    m_hosts.set_selector(selector);
    // A passive host takes no work from others; alone it runs its own jobs all the same.
    SYSTEM::Access_module<CONFIG::Config_module> config;
    if (config.get_status() == SYSTEM::INITIALIZED && config->get_configuration()) {
        bool passive = false;
        CONFIG::update_value(*config->get_configuration(), "passive", passive);
        m_passive.store(passive);
        if (passive && LOG::mod_log)
            LOG::mod_log->info(SYSTEM::M_SCH, LOG::ILogger::NET,
                               "This host is not accepting any cluster workload (passive is "
                               "ON.)");
    }
    // A host alone is its own synchronizer with id 1.
    if (cluster) {
        m_own_id = cluster->get_own_id();
        m_synchronizer_id = cluster->get_global_synchronizer_id();
    }
    SYSTEM::Access_module<HOST::Host_module> host;
    m_cpu_count = host.get_status() == SYSTEM::INITIALIZED ? host->get_number_of_cpus() : 1;
    if (m_cpu_count < 1)
        m_cpu_count = 1;
    m_hosts.add_host(m_own_id, new Host(m_own_id, cluster, database, this));
    if (!m_passive.load())
        m_hosts.start_host(m_own_id, static_cast<uint32_t>(m_cpu_count), 0);
    if (cluster)
        m_cluster_sched.reset(new Cluster_sched(this, cluster, selector));
    if (logger)
        logger->add_dumper(NET::PROTOCOL_SCHEDULER, new Sched_message_dumper);

    {
        std::lock_guard<std::mutex> hold(m_pool_lock);
        for (int i = 1; i < thread_count; ++i)
            start_cpu_worker_locked();
    }
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_SCH, LOG::ILogger::NET, "started %d worker threads.",
                            thread_count < 2 ? 1 : thread_count);
}

Sched_impl::~Sched_impl()
{
    if (!m_shut_down)
        shutdown();
}

void Sched_impl::start_cpu_worker_locked()
{
    std::unique_ptr<Worker_thread> worker(new Worker_thread);
    register_thread(worker.get(), THREAD::THR_CPU_WORKER);
    if (worker->start() != 0) {
        m_pool_size.fetch_sub(1);
        return;
    }
    m_cpu_workers.fetch_add(1);
    m_workers.push_back(std::move(worker));
}

void Sched_impl::shutdown()
{
    if (m_shut_down)
        return;
    m_shutting_down.store(true);
    std::vector<std::unique_ptr<Worker_thread>> workers;
    {
        std::lock_guard<std::mutex> hold(m_pool_lock);
        for (Worker_thread* worker : m_sleeping)
            worker->wake();
        for (Worker_thread* worker : m_gpu_sleeping)
            worker->wake();
        m_sleeping.clear();
        m_gpu_sleeping.clear();
        m_sleeping_count.store(0);
        m_gpu_sleeping_count.store(0);
    }
    for (;;) {
        Job_ref record;
        {
            std::lock_guard<Brief_mutex> hold(m_map_lock);
            Job_ref* any = m_job_map.any();
            if (!any)
                break;
            record = std::move(*any);
            m_job_map.erase(job_key(record->m_transaction_id, record->m_tag));
            count_in_map(m_known_jobs, false);
        }
        destroy_record(record);
    }
    {
        std::lock_guard<std::mutex> hold(m_sticky_lock);
        m_sticky_map.clear();
    }
    // Workers may still be finishing a job or a fragment that uses the scheduler and the
    // database: both must outlive them, so they are joined, not waited for a while. Workers
    // started while joining (a sub-job asking for one) are joined too.
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(m_pool_lock);
            for (Worker_thread* worker : m_sleeping)
                worker->wake();
            m_sleeping.clear();
            m_sleeping_count.store(0);
            workers.swap(m_workers);
        }
        if (workers.empty())
            break;
        for (auto& worker : workers)
            worker->join();
        workers.clear();
    }
    m_sub_jobs.drain();
    // A record queued after it left the map (advised as it was removed) is let go with the
    // queue's reference to it.
    while (job_dequeue(false) || job_dequeue(true)) {
    }
    for (size_t ring = 0; ring < m_ring_count; ++ring)
        while (m_rings[ring].pop()) {
        }
    m_shut_down = true;
}

// ---------------------------------------------------------------------------------------------
// Job map, sticky map and run queues

Job_ref Sched_impl::job_map_add(Job* job, DB::Tag tag,
                                                 MATH::Wrap_counter creation_id,
                                                 MATH::Wrap_counter exec_id,
                                                 std::atomic<uint64_t>* count, Done_read* done)
{
    Job_ref existing;
    {
        std::lock_guard<Brief_mutex> hold(m_map_lock);
        // Shutdown empties the map under this lock after raising the flag: a record added
        // once it has would outlive the scheduler's last look at the map.
        if (m_shutting_down.load())
            return nullptr;
        // One search finds the record or makes the place for a new one.
        bool added = false;
        Job_ref& entry = m_job_map.find_or_insert(job_key(creation_id, tag), &added);
        if (count)
            count_in_map(*count, true);
        if (!added) {
            Job_ptr& found = *entry;
            // A reader collecting a batch reads the next tag's record next, which a worker
            // wrote last: its line is asked for now, so that the miss on it runs alongside
            // this read rather than after it.
            if (done)
                prefetch_next_reads(creation_id, tag);
            if (done && found.m_lock.try_lock()) {
                if (found.m_status == JOB_DONE) {
                    if (done->job && !found.m_job)
                        found.m_job = done->job;
                    *done->executing_host = found.m_exec_done_host;
                    if (DB::Element_base* result = found.take_result())
                        *done->result = result;
                    done->taken = true;
                    found.m_lock.unlock();
                    return nullptr;
                }
                done->locked = true;
            }
            existing = entry;
        } else {
            entry = Job_ref::make();
            entry->m_owner = this;
            entry->m_job = job;
            entry->m_tag = tag;
            entry->m_transaction_id = creation_id;
            entry->m_exec_transaction_id = exec_id;
            count_in_map(m_known_jobs, true);
            return entry;
        }
    }
    // A record made without its job (by a message of another host) gets it from the reading
    // or advising caller, under the record's lock it takes next anyway: taking the lock here
    // too cost a second miss on the record's line, which a worker had just written.
    return existing;
}

// A reader collecting a batch reads the next tags' records next, which workers wrote last,
// and their results, which workers made: their lines are asked for now, so that the misses on
// them run alongside this read rather than after it. The record six tags on is asked for, and
// the result of the one three tags on, whose record was asked for three reads ago and has come
// meanwhile: reading the pointer of the very next record's result, asked for only one read
// before, waited for that record's line. The whole record is asked for, as its removal reads
// every line of it, and the next read's lock waited for those loads. The records are found by their keys, as the slots
// beside the last one hold the next tags only within a run of the table. A result may be taken
// or gone by the time it comes, and a prefetch of it does no harm.
void Sched_impl::prefetch_next_reads(MATH::Wrap_counter creation_id, DB::Tag tag)
{
    const uint32_t RECORD_AHEAD = 6, RESULT_AHEAD = 3;
    if (const Job_ref* later =
            m_job_map.find(job_key(creation_id, DB::Tag(tag.get_uint() + RECORD_AHEAD))))
        if (*later) {
            // Its first line for writing, as the read takes the record's lock; the others, which
            // only its removal reads, to read.
            const char* lines = reinterpret_cast<const char*>(later->get());
            prefetch_for_write(lines);
            for (size_t line = 64; line < sizeof(Job_ptr); line += 64)
                __builtin_prefetch(lines + line);
        }
    if (const Job_ref* next =
            m_job_map.find(job_key(creation_id, DB::Tag(tag.get_uint() + RESULT_AHEAD))))
        if (*next)
            if (DB::Element_base* result = (*next)->m_result.load(std::memory_order_relaxed))
                prefetch_for_write(result);
}

Job_ref Sched_impl::job_map_find(DB::Tag tag, MATH::Wrap_counter creation_id)
{
    std::lock_guard<Brief_mutex> hold(m_map_lock);
    Job_ref* found = m_job_map.find(job_key(creation_id, tag));
    return found ? *found : nullptr;
}

size_t Sched_impl::job_map_size()
{
    std::lock_guard<Brief_mutex> hold(m_map_lock);
    return m_job_map.size();
}

bool Sched_impl::job_map_sticky_add(DB::Tag tag, uint32_t host)
{
    std::lock_guard<std::mutex> hold(m_sticky_lock);
    const bool added = m_sticky_map.count(tag.get_uint()) == 0;
    m_sticky_map[tag.get_uint()] = host;
    if (added && LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_SCH, LOG::ILogger::NET, "added job %d to sticky map",
                             static_cast<int>(tag.get_uint()));
    return true;
}

bool Sched_impl::job_map_sticky_find(DB::Tag tag, uint32_t* host)
{
    std::lock_guard<std::mutex> hold(m_sticky_lock);
    auto found = m_sticky_map.find(tag.get_uint());
    if (found == m_sticky_map.end())
        return false;
    *host = found->second;
    return true;
}

bool Sched_impl::job_map_sticky_remove(DB::Tag tag)
{
    std::lock_guard<std::mutex> hold(m_sticky_lock);
    if (m_sticky_map.erase(tag.get_uint()) == 0)
        return false;
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_SCH, LOG::ILogger::NET, "deleted job %d from sticky map",
                             static_cast<int>(tag.get_uint()));
    return true;
}

void Sched_impl::Run_queue::insert(Job_ref record, bool at_front)
{
    Job_ptr* entry = record.get();
    entry->m_queue_hold = std::move(record);
    if (at_front) {
        entry->m_queue_previous = nullptr;
        entry->m_queue_next = m_first;
        if (m_first)
            m_first->m_queue_previous = entry;
        else
            m_last = entry;
        m_first = entry;
    } else {
        entry->m_queue_next = nullptr;
        entry->m_queue_previous = m_last;
        if (m_last)
            m_last->m_queue_next = entry;
        else
            m_first = entry;
        m_last = entry;
    }
}

Job_ref Sched_impl::Run_queue::unlink(Job_ptr* entry)
{
    if (entry->m_queue_previous)
        entry->m_queue_previous->m_queue_next = entry->m_queue_next;
    else
        m_first = entry->m_queue_next;
    if (entry->m_queue_next)
        entry->m_queue_next->m_queue_previous = entry->m_queue_previous;
    else
        m_last = entry->m_queue_previous;
    entry->m_queue_next = entry->m_queue_previous = nullptr;
    return std::move(entry->m_queue_hold);
}

// The queue flags change under the queue's lock. A holder of the record's lock (as a setter
// is) reads them without it, and one that sees a stale true takes the queue's lock and looks
// again: released stores are enough, where a sequentially consistent one was an exchange per
// record queued and per record a refill moves.
void Sched_impl::job_enqueue(Job_ref record, bool gpu, bool prepend)
{
    std::lock_guard<Brief_mutex> hold(gpu ? m_gpu_queue_lock : m_queue_lock);
    std::atomic<bool>& flag = gpu ? record->m_in_gpu_queue : record->m_in_queue;
    if (flag.load(std::memory_order_relaxed))
        return;
    record->m_order_number = m_order_counter.fetch_add(1, std::memory_order_relaxed);
    (gpu ? m_gpu_queue : m_queue).insert(std::move(record), prepend);
    flag.store(true, std::memory_order_release);
    // Sequentially consistent: a waker reads the sleepers' count after this.
    (gpu ? m_gpu_queue_length : m_queue_length).fetch_add(1);
}

Job_ref Sched_impl::job_dequeue(bool gpu)
{
    if ((gpu ? m_gpu_queue_length : m_queue_length).load() == 0)
        return nullptr;
    Job_ref record;
    {
        std::lock_guard<Brief_mutex> hold(gpu ? m_gpu_queue_lock : m_queue_lock);
        Run_queue& queue = gpu ? m_gpu_queue : m_queue;
        if (!queue.m_first)
            return nullptr;
        record = queue.unlink(queue.m_first);
        (gpu ? m_gpu_queue_length : m_queue_length).fetch_sub(1);
        (gpu ? record->m_in_gpu_queue : record->m_in_queue)
            .store(false, std::memory_order_release);
    }
    return record;
}

// The caller holds the record's lock (see Job_ptr::m_in_queue). The queue's reference goes
// after the queue's lock, though the caller's keeps the record alive anyway.
void Sched_impl::job_queue_remove(const Job_ref& record)
{
    Job_ref released;
    if (record->m_in_queue.load()) {
        std::lock_guard<Brief_mutex> hold(m_queue_lock);
        if (record->m_in_queue.load()) {
            released = m_queue.unlink(record.get());
            m_queue_length.fetch_sub(1);
            record->m_in_queue.store(false, std::memory_order_release);
        }
    }
    if (record->m_in_gpu_queue.load()) {
        std::lock_guard<Brief_mutex> hold(m_gpu_queue_lock);
        if (record->m_in_gpu_queue.load()) {
            released = m_gpu_queue.unlink(record.get());
            m_gpu_queue_length.fetch_sub(1);
            record->m_in_gpu_queue.store(false, std::memory_order_release);
        }
    }
}

bool Sched_impl::has_ready_cpu_jobs(size_t own, bool all) const
{
    if (m_queue_length.load() != 0)
        return true;
    own %= m_ring_count;
    if (m_rings[own].has_ready())
        return true;
    if (all)
        for (size_t i = 1; i < m_ring_count; ++i)
            if (m_rings[(own + i) % m_ring_count].has_ready())
                return true;
    return false;
}

size_t Sched_impl::rings_length() const
{
    size_t length = 0;
    for (size_t ring = 0; ring < m_ring_count; ++ring)
        length += m_rings[ring].length();
    return length;
}

Job_ref Sched_impl::job_take_cpu(size_t own, bool steal, bool* stolen)
{
    own %= m_ring_count;
    if (Job_ref record = m_rings[own].pop())
        return record;
    // Its own ring empty, the worker steals from the others, starting with its neighbour's so
    // that thieves spread over the rings rather than all start at the first.
    if (steal)
        for (size_t i = 1; i < m_ring_count; ++i)
            if (Job_ref record = m_rings[(own + i) % m_ring_count].pop()) {
                if (stolen)
                    *stolen = true;
                return record;
            }
    if (m_queue_length.load() == 0)
        return nullptr;
    // The ring ran empty while records wait in the run queue: the worker takes the oldest and
    // moves the next ones into the ring, in order, in the same visit. Taking them one at a
    // time made every worker take the queue's lock for every job, against the advising
    // thread queueing there. The ring stays older than the run queue: records move while the
    // queue's length is not 0, and the advising threads only push into the ring once it is.
    Job_ref record;
    std::lock_guard<Brief_mutex> hold(m_queue_lock);
    if (!m_queue.m_first)
        return nullptr;
    record = m_queue.unlink(m_queue.m_first);
    record->m_in_queue.store(false, std::memory_order_release);
    size_t moved = 0;
    for (; moved < HANDOVER_REFILL && m_queue.m_first; ++moved) {
        Job_ptr* next = m_queue.m_first;
        // The queue's reference goes into the ring as it is, not counted up and down again.
        if (!m_rings[own].push(std::move(next->m_queue_hold), next->m_order_number))
            break;
        next->m_in_queue.store(false, std::memory_order_release);
        m_queue.unlink(next);
    }
    // Counted down once for the run, after its records are in the ring: meanwhile the
    // length is too high, which only sends advises to the run queue behind them, where a
    // locked subtraction per record moved was one more fence per job for the worker.
    m_queue_length.fetch_sub(1 + moved);
    return record;
}

bool Sched_impl::job_queue_first_order(bool gpu, uint32_t* order)
{
    if (!gpu) {
        // The oldest of the rings' fronts: each ring is in order, and all are older than the
        // run queue.
        bool found = false;
        for (size_t ring = 0; ring < m_ring_count; ++ring) {
            uint32_t front = 0;
            if (m_rings[ring].front_order(&front) && (!found || front < *order)) {
                *order = front;
                found = true;
            }
        }
        if (found)
            return true;
    }
    if ((gpu ? m_gpu_queue_length : m_queue_length).load() == 0)
        return false;
    std::lock_guard<Brief_mutex> hold(gpu ? m_gpu_queue_lock : m_queue_lock);
    const Run_queue& queue = gpu ? m_gpu_queue : m_queue;
    if (!queue.m_first)
        return false;
    *order = queue.m_first->m_order_number;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading threads

bool Sched_impl::job_execute(Job* job, DB::Tag tag, DB::Transaction* transaction,
                             MATH::Wrap_counter creation_id, uint32_t* executing_host,
                             uint32_t* transmit_host, DB::Element_base** result)
{
    *executing_host = 0;
    *transmit_host = 0;
    if (m_shutting_down.load())
        return false;
    Done_read done;
    done.job = job;
    done.executing_host = executing_host;
    done.result = result;
    Job_ref record =
        job_map_add(job, tag, creation_id, transaction->get_id(), &m_accessed_jobs, &done);
    if (done.taken)
        return true;
    if (!record)
        return false;
    std::unique_lock<Brief_mutex> lock(record->m_lock, std::defer_lock);
    if (done.locked)
        lock = std::unique_lock<Brief_mutex>(record->m_lock, std::adopt_lock);
    else
        lock.lock();
    if (job && !record->m_job)
        record->m_job = job;
    if (record->m_status == JOB_DONE) {
        *executing_host = record->m_exec_done_host;
        if (DB::Element_base* taken = record->take_result())
            *result = taken;
        return true;
    }
    if (!record->m_job)
        return false;
    // The reader's transaction is not pinned here: its caller holds it for the whole call, and
    // a job run here uses it only within the call. A pin and its release were two more locked
    // instructions for every job the reader ran or waited for.
    bool may_run = record->m_status == JOB_DORMANT;
    if (record->m_status == JOB_RUNNABLE && record->m_schedule_host == m_own_id)
        may_run = true;
    if (m_cluster_sched) {
        const int answer =
            m_cluster_sched->before_run(record, lock, transaction, &may_run, executing_host);
        if (answer >= 0) {
            lock.unlock();
            return answer != 0;
        }
    }
    const bool needs_gpu = record->m_job->get_needs_gpu();
    if (needs_gpu && !is_gpu_worker()) {
        may_run = false;
        // Waiting for a GPU worker that does not exist would never end.
        if (get_gpu_worker_count() == 0 && !m_hosts.has_other_gpu_host(m_own_id)) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_SCH, LOG::ILogger::NET, 4,
                                    "job %u needs a gpu, but no host has gpu workers.",
                                    tag.get_uint());
            lock.unlock();
            return true;
        }
    }
    // A worker's place in the active count is its own; asked once, as the thread's kind is
    // looked up in its thread-specific data.
    const bool reader = !is_worker();
    int* depth = nullptr;
    if (reader && enter_nesting(&depth))
        thread_active_inc();
    bool answer;
    if (may_run && record->m_delegated_to == 0) {
        job_queue_remove(record);
        record->set_status(JOB_RUNNING, true, m_own_id);
        lock.unlock();
        *result = job_perform_execution(record, transaction, nullptr);
        *executing_host = m_own_id;
        if (record->m_delegated_from != 0 && !record->m_job->get_net_advise())
            *transmit_host = record->m_delegated_from;
        answer = true;
    } else {
        answer = job_suspend_execute(record, lock, executing_host);
        if (answer && lock.owns_lock())
            if (DB::Element_base* taken = record->take_result())
                *result = taken;
    }
    if (reader && leave_nesting(depth)) {
        thread_active_dec();
        wake_for_queued(needs_gpu);
    }
    if (lock.owns_lock())
        lock.unlock();
    return answer;
}

bool Sched_impl::job_suspend_execute(const Job_ref& record,
                                     std::unique_lock<Brief_mutex>& lock,
                                     uint32_t* executing_host)
{
    const bool needs_gpu = record->m_job->get_needs_gpu();
    if (record->m_status != JOB_RUNNING && record->m_status != JOB_SUSPENDED &&
        record->m_delegated_to == 0 && (is_gpu_worker() || !needs_gpu))
        return false;
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_SCH, LOG::ILogger::NET,
                             "job_suspend_execute: waiting for running job %u. going to sleep. "
                             "execution tid %d",
                             record->m_tag.get_uint(),
                             static_cast<int>(record->m_exec_transaction_id.get_uint()));
    if (!needs_gpu) {
        spin_while_running(record, lock);
        if (record->m_status == JOB_DONE && !m_shutting_down.load()) {
            *executing_host = record->m_exec_done_host;
            return true;
        }
        // Flushed or removed while the lock was let go: the reader asks again.
        if (record->m_status != JOB_RUNNING && record->m_status != JOB_SUSPENDED &&
            record->m_delegated_to == 0)
            return false;
    }
    thread_active_dec();
    if (needs_gpu) {
        if (!record->m_in_gpu_queue) {
            record->set_status(JOB_RUNNABLE, true, m_own_id);
            job_enqueue(record, true, true);
        }
        wake_for_queued(true);
    } else {
        // The place given up goes to a sleeper only for work that waits: one woken for none
        // falls asleep again at once.
        wake_for_queued(false);
    }
    THREAD::Condition done;
    record->m_done_waiters.push_back(&done);
    lock.unlock();
    done.wait();
    thread_active_inc();
    lock.lock();
    if (record->m_status == JOB_DONE && !m_shutting_down.load()) {
        *executing_host = record->m_exec_done_host;
        return true;
    }
    *executing_host = 0;
    return false;
}

void Sched_impl::spin_while_running(const Job_ref& record,
                                    std::unique_lock<Brief_mutex>& lock)
{
    if (m_cluster_sched || record->m_status != JOB_RUNNING || record->m_delegated_to != 0)
        return;
    const uint32_t runs = record->m_runs_done.load();
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (record->m_runs_done.load() == runs && !m_shutting_down.load() &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    lock.lock();
}

DB::Element_base* Sched_impl::job_perform_execution(const Job_ref& record,
                                                    DB::Transaction* transaction,
                                                    Worker_thread* worker)
{
    DB::Element_base* result;
    {
        DB::Transaction_job_context context(transaction, &record->m_created_tags,
                                            record->m_transaction_id);
        result = worker ? worker->execute_job(&context, record->m_job)
                        : record->m_job->execute(&context);
    }
    if (!result)
        null_result(record->m_tag, worker ? 2 : 1);
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_SCH, LOG::ILogger::NET, "completed execution for job %u",
                            record->m_tag.get_uint());
    std::lock_guard<Brief_mutex> hold(record->m_lock);
    // A worker's result waits in the record for the first reader; it is there before any
    // waiter wakes.
    if (worker) {
        // A load and a store under the lock: an exchange is a locked instruction.
        delete record->m_result.load(std::memory_order_relaxed);
        record->m_result.store(result, std::memory_order_relaxed);
        result = nullptr;
    }
    if (record->m_info) {
        record->m_info->unpin();
        record->m_info = nullptr;
    }
    if (record->m_transaction) {
        record->m_transaction->unpin();
        record->m_transaction = nullptr;
    }
    for (THREAD::Condition* waiter : record->m_done_waiters)
        waiter->signal();
    record->m_done_waiters.clear();
    record->set_status(JOB_DONE, true, m_own_id, &record->m_created_tags);
    // Raised only with the record's lock held, as here: a load and a store, where a locked
    // addition was one more fence per job on the thread that ran it.
    record->m_runs_done.store(record->m_runs_done.load(std::memory_order_relaxed) + 1,
                              std::memory_order_release);
    if (record->m_job->get_host_stickiness())
        job_map_sticky_add(record->m_tag, m_own_id);
    count_executed(worker);
    return result;
}

bool Sched_impl::advise_new_record(Job* job, DB::Info* info, DB::Tag tag,
                                   DB::Transaction* transaction, MATH::Wrap_counter creation_id,
                                   Advised* advised, Job_ref* overflow)
{
    // Pinned before the map's lock, under which no other lock is taken, and let go
    // again when the record was there.
    transaction->pin();
    bool added = false;
    {
        std::lock_guard<Brief_mutex> hold(m_map_lock);
        if (!m_shutting_down.load()) {
            Job_ref& entry =
                m_job_map.find_or_insert(job_key(creation_id, tag), &added);
            if (added) {
                const bool gpu = job->get_needs_gpu();
                // The ring's place is claimed before the record is made, filled once it is.
                Handover_ring* ring = nullptr;
                if (!gpu && m_queue_length.load() == 0 && m_cpu_workers.load() != 0)
                    ring = claim_in_ring(&advised->position);
                entry = Job_ref::make();
                count_in_map(m_known_jobs, true);
                count_in_map(m_advised_jobs, true);
                Job_ptr& record = *entry;
                record.m_owner = this;
                record.m_job = job;
                record.m_tag = tag;
                record.m_transaction_id = creation_id;
                record.m_exec_transaction_id = transaction->get_id();
                record.m_info = info;
                record.m_transaction = transaction;
                // A new record is dormant, and without a cluster nobody is told: runnable at
                // once, where set_status read back the fields just written, waiting for them.
                record.m_status = JOB_RUNNABLE;
                record.m_schedule_host = m_own_id;
                advised->queued = gpu ? 2 : 1;
                if (ring) {
                    // Counted with a load and a store, as every advise of a new record counts
                    // under the map's lock: an addition by a thread queueing meanwhile may be
                    // lost, which only gives two records the same number, and the numbers
                    // only choose between the CPU and GPU work waiting.
                    const uint32_t order = m_order_counter.load(std::memory_order_relaxed);
                    m_order_counter.store(order + 1, std::memory_order_relaxed);
                    ring->fill(advised->position, entry.share_unreached(), order,
                               !in_advise_batch());
                    advised->ring = ring;
                }
                // Still out of every other thread's reach: the ring did not take it.
                if (!advised->ring)
                    *overflow = entry.share_unreached();
            }
        }
    }
    if (!added)
        transaction->unpin();
    return added;
}

void Sched_impl::job_advise(Job* job, DB::Info* info, DB::Tag tag, DB::Transaction* transaction,
                            MATH::Wrap_counter creation_id)
{
    // The cluster decides where a job runs, under the record's lock.
    if (job && !m_cluster_sched) {
        Advised advised;
        Job_ref overflow;
        if (advise_new_record(job, info, tag, transaction, creation_id, &advised, &overflow)) {
            if (overflow) {
                const bool gpu = advised.queued == 2;
                std::lock_guard<Brief_mutex> hold(overflow->m_lock);
                // A reader may have run it meanwhile, or a removal let go of it.
                if (overflow->m_status == JOB_RUNNABLE && overflow->m_transaction) {
                    advised.was_empty = !has_queued_jobs(gpu);
                    job_enqueue(std::move(overflow), gpu, false);
                }
            }
            wake_for_advised(advised);
            return;
        }
    }
    Job_ref record =
        job_map_add(job, tag, creation_id, transaction->get_id(), &m_advised_jobs);
    if (!record) {
        if (info)
            info->unpin();
        return;
    }
    Advised advised;
    {
        std::lock_guard<Brief_mutex> hold(record->m_lock);
        if (job && !record->m_job)
            record->m_job = job;
        if (info) {
            if (record->m_info)
                record->m_info->unpin();
            record->m_info = info;
        }
        if (record->m_status == JOB_DORMANT && record->m_job && !record->m_transaction &&
            !m_shutting_down.load()) {
            transaction->pin();
            record->m_transaction = transaction;
            advised = job_do_advise(record);
        }
    }
    // Pushed after the record's lock is let go: the worker taking the record takes that lock
    // next, and finding it held while the push waited for the ring's line it slept on it. A
    // reader may run the job before the push, leaving an entry the taker passes over. A full
    // ring sends it to the run queue after all, which only a holder of the record's lock
    // may do.
    if (advised.to_ring) {
        // The caller's reference goes into the ring; it stays the caller's when every ring is
        // full.
        advised.ring = push_to_ring(record, advised.order, &advised.position);
        if (!advised.ring) {
            advised.was_empty = false;
            std::lock_guard<Brief_mutex> hold(record->m_lock);
            if (record->m_status == JOB_RUNNABLE && record->m_transaction)
                job_enqueue(record, false, false);
        }
    }
    // Woken after the record's lock is let go: the worker woken takes that lock first, and
    // found it held for the whole wake-up.
    wake_for_advised(advised);
}

// A full ring sends the record to the next one that has room rather than to the run queue:
// once one record waits there, every advise after it goes there too, through the queue's
// lock, which the workers take as well, until they have emptied it. One worker kept off its
// core long enough for its ring to fill sent nearly half the advises of a burst that way.
Handover_ring* Sched_impl::push_to_ring(Job_ref& record, uint32_t order, size_t* position)
{
    Handover_ring* ring = claim_in_ring(position);
    if (ring)
        ring->fill(*position, std::move(record), order, !in_advise_batch());
    return ring;
}

Handover_ring* Sched_impl::claim_in_ring(size_t* position)
{
    // Two advising threads at once may pick the same ring, or both count one advise of a
    // run, which does no harm: no locked addition for either. The index stays below the count
    // and moves on by a comparison, where every advise divided by the count three times.
    const size_t next = m_next_ring.load(std::memory_order_relaxed);
    const size_t in_run = m_ring_run.load(std::memory_order_relaxed) + 1;
    const bool run_ends = in_run >= RING_RUN;
    const size_t after = run_ends ? next_ring_after(next) : next;
    m_ring_run.store(run_ends ? 0 : in_run, std::memory_order_relaxed);
    m_next_ring.store(after, std::memory_order_relaxed);
    Handover_ring* claimed = nullptr;
    for (size_t i = 0, ring = next; i < m_ring_count && !claimed;
         ++i, ring = next_ring_after(ring))
        if (m_rings[ring].claim(position))
            claimed = &m_rings[ring];
    // The slots that advises to come fill, which the workers that took from them wrote last:
    // one advise ahead was too short for the line to come. Within a run, those of the second
    // and third advise after this one (the next one's was asked for by the advise before);
    // when the run ends, the first two of the next ring.
    const size_t ahead = run_ends ? 0 : 1;
    m_rings[after].prefetch_push(ahead);
    m_rings[after].prefetch_push(ahead + 1);
    return claimed;
}

void Sched_impl::wake_for_advised(const Advised& advised)
{
    if (advised.queued == 0 || in_advise_batch())
        return;
    const bool gpu = advised.queued == 2;
    // With no sleeper there is nobody to wake. The count changes only when a worker falls
    // asleep or is woken, where the looking count below changes whenever a worker runs out
    // of work: it is read only when a sleeper could be woken.
    if ((gpu ? m_gpu_sleeping_count : m_sleeping_count).load() == 0)
        return;
    // A worker woken and on its way takes it, or wakes the next sleeper for it.
    if (!gpu && m_arriving.load() != 0)
        return;
    // A worker looking at the queue takes it; it queued before this read, and that worker
    // looks at the queue once more after it stops looking.
    if ((gpu ? m_gpu_looking : m_looking).load() != 0)
        return;
    // A queue that held work already had a worker woken for it, which looks at every ring
    // before it sleeps: only the first job of a run wakes a sleeper. For a ring that is known
    // only now, and only when a sleeper could be woken at all, as it reads the line the
    // ring's owner writes at every take.
    if (advised.ring ? !advised.ring->is_oldest(advised.position) : !advised.was_empty)
        return;
    // Not looked at again under the pool lock: the record was just published and found the
    // oldest, and a sleeper woken after a looking worker took it meanwhile helps with the
    // ones advised next. Looking cost the advising thread a read of every ring per wake and
    // made many single advises slower.
    wake_first(gpu ? &m_gpu_sleeping : &m_sleeping, false);
}

namespace {

// The scheduler whose advise batch this thread is in, and how deep.
struct Batch_state {
    const Sched_impl* scheduler = nullptr;
    int depth = 0;
};
thread_local Batch_state t_batch;

} // namespace

bool Sched_impl::in_advise_batch() const
{
    return t_batch.depth != 0 && t_batch.scheduler == this;
}

Sched_impl::Advise_batch::Advise_batch(Sched_impl* scheduler) : m_scheduler(scheduler)
{
    // A batch of another scheduler inside this one's wakes as single advises do.
    if (t_batch.depth != 0 && t_batch.scheduler != scheduler) {
        m_scheduler = nullptr;
        return;
    }
    t_batch.scheduler = scheduler;
    ++t_batch.depth;
}

Sched_impl::Advise_batch::~Advise_batch()
{
    if (!m_scheduler || --t_batch.depth != 0)
        return;
    t_batch.scheduler = nullptr;
    m_scheduler->wake_for_batch();
}

void Sched_impl::wake_for_batch()
{
    // The batch's pushes were only released: a worker counting itself asleep after its last
    // look at the rings is seen by the reads below, or saw the records.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Each wake looks again whether jobs wait: the first workers woken may have run them all
    // and fallen asleep before this thread comes to the last wakes, and the count read here
    // would wake them a second time for nothing.
    for (const bool gpu : {false, true}) {
        const size_t queued = gpu ? m_gpu_queue_length.load()
                                  : rings_length() + m_queue_length.load();
        for (size_t woken = 0; woken < queued; ++woken)
            if (!wake_first(gpu ? &m_gpu_sleeping : &m_sleeping, true))
                break;
    }
}

Sched_impl::Advised Sched_impl::job_do_advise(const Job_ref& record)
{
    Advised advised;
    const bool gpu = record->m_job->get_needs_gpu();
    uint32_t host = m_own_id;
    if (m_cluster_sched)
        host = m_cluster_sched->advise_target(*record);
    if (host != m_own_id && host != 0) {
        m_cluster_sched->job_delegate(host, *record);
        if (record->m_info) {
            record->m_info->unpin();
            record->m_info = nullptr;
        }
        return advised; // the reader waits for the other host
    }
    if (host == 0)
        m_cluster_sched->job_delegate(0, *record);
    record->set_status(JOB_RUNNABLE, true, m_own_id);
    advised.queued = gpu ? 2 : 1;
    // Records queued behind a full ring stay behind it: only with the run queue empty does a
    // record go into a ring.
    // Without CPU workers nobody takes from the rings, and a reader running the job leaves
    // its entry there, where the run queue gives it up.
    if (!gpu && m_queue_length.load() == 0 && m_cpu_workers.load() != 0) {
        advised.to_ring = true;
        advised.order = m_order_counter.fetch_add(1);
        return advised;
    }
    advised.was_empty = !has_queued_jobs(gpu);
    job_enqueue(record, gpu, false);
    return advised;
}

void Sched_impl::job_flushed(Job* job, DB::Tag tag, MATH::Wrap_counter creation_id)
{
    (void)job;
    Job_ref record = job_map_find(tag, creation_id);
    if (!record)
        return;
    std::lock_guard<Brief_mutex> hold(record->m_lock);
    if (record->m_exec_done_host != m_own_id)
        return;
    record->set_status(JOB_DORMANT, false, m_own_id);
    delete record->take_result();
}

Job_ref Sched_impl::job_map_take(DB::Tag tag, MATH::Wrap_counter creation_id)
{
    Job_ref record;
    std::lock_guard<Brief_mutex> hold(m_map_lock);
    if (m_job_map.take(job_key(creation_id, tag), &record))
        count_in_map(m_known_jobs, false);
    return record;
}

// The record left the map before its lock is taken here, in one visit to the map: a thread
// holding the record meanwhile finds it as a job removed just after it looked.
void Sched_impl::destroy_record(const Job_ref& record)
{
    // A record out of the map that nobody else holds, as a job run and read is when it is
    // removed, can be reached by no other thread: its lock is left alone. Taking it was one
    // more locked instruction per job on the reading thread.
    std::unique_lock<Brief_mutex> hold(record->m_lock, std::defer_lock);
    if (!record.unique())
        hold.lock();
    job_queue_remove(record);
    // At shutdown the jobs may be gone already (their owners stop first); the whole sticky
    // map goes then anyway.
    if (!m_shutting_down.load() && record->m_job && record->m_job->get_host_stickiness())
        job_map_sticky_remove(record->m_tag);
    record->wake_all_waiters();
    if (record->m_info) {
        record->m_info->unpin();
        record->m_info = nullptr;
    }
    if (record->m_transaction) {
        record->m_transaction->unpin();
        record->m_transaction = nullptr;
    }
    delete record->take_result();
    // A job removed while it runs keeps its record alive through the running thread's
    // reference; nothing it touches afterwards is freed here.
}

void Sched_impl::job_remove(DB::Tag tag, MATH::Wrap_counter creation_id)
{
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_SCH, LOG::ILogger::NET, "removing job %d tid %d",
                             static_cast<int>(tag.get_uint()),
                             static_cast<int>(creation_id.get_uint()));
    if (Job_ref record = job_map_take(tag, creation_id))
        destroy_record(record);
}

// ---------------------------------------------------------------------------------------------
// Forgetting many jobs at once

namespace {

// The jobs one visit to the map deals with: enough that the misses on their records overlap
// and the map's lock is taken once for many, few enough that the records' lines asked for are
// still there when they are destroyed, and that the map's lock is not held long.
const size_t BATCH_RUN = 64;

} // namespace

void Sched_impl::job_remove_many(const Job_name* jobs, size_t count)
{
    for (size_t start = 0; start < count; start += BATCH_RUN) {
        const size_t run = std::min(BATCH_RUN, count - start);
        const Job_name* batch = jobs + start;
        for (size_t i = 0; i < run; ++i)
            if (LOG::mod_log)
                LOG::mod_log->vdebug(SYSTEM::M_SCH, LOG::ILogger::NET, "removing job %d tid %d",
                                     static_cast<int>(batch[i].tag.get_uint()),
                                     static_cast<int>(batch[i].creation_id.get_uint()));
        Job_ref taken[BATCH_RUN];
        {
            std::lock_guard<Brief_mutex> hold(m_map_lock);
            for (size_t i = 0; i < run; ++i) {
                if (!m_job_map.take(job_key(batch[i].creation_id, batch[i].tag), &taken[i]))
                    continue;
                count_in_map(m_known_jobs, false);
                // Destroying reads all of it next, outside the lock.
                const char* lines = reinterpret_cast<const char*>(taken[i].get());
                for (size_t line = 0; line < sizeof(Job_ptr); line += 64)
                    prefetch_for_write(lines + line);
            }
        }
        for (size_t i = 0; i < run; ++i)
            if (taken[i]) {
                destroy_record(taken[i]);
                taken[i].reset();
            }
    }
}

std::vector<DB::Tag>* Sched_impl::job_get_created_tags(DB::Tag tag,
                                                       MATH::Wrap_counter creation_id)
{
    Job_ref record = job_map_find(tag, creation_id);
    return record ? &record->m_created_tags : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Hosts and switches

std::vector<uint32_t> Sched_impl::get_hosts_in_cluster()
{
    std::vector<uint32_t> hosts;
    const uint32_t highest = m_hosts.get_highest_host_id();
    for (uint32_t id = 0; id <= highest; ++id)
        if (m_hosts.has_host(id))
            hosts.push_back(id);
    return hosts;
}

void Sched_impl::request_accept_jobs(uint32_t host, bool accept)
{
    if (host != m_own_id) {
        if (m_cluster_sched)
            m_cluster_sched->request_accept_jobs(host, accept);
        return;
    }
    if (accept)
        start_scheduling();
    else
        stop_scheduling();
}

uint32_t Sched_impl::get_best_host(bool gpu)
{
    return m_hosts.find_best_host(gpu, true, m_gpu_option.load(), m_own_id);
}

void Sched_impl::start_scheduling()
{
    if (m_passive.load())
        return;
    m_hosts.start_host(m_own_id, static_cast<uint32_t>(m_cpu_count),
                       static_cast<uint32_t>(m_gpu_count));
    if (m_cluster_sched)
        m_cluster_sched->announce_scheduling(true);
}

void Sched_impl::stop_scheduling()
{
    if (m_passive.load())
        return;
    m_hosts.stop_host(m_own_id);
    if (m_cluster_sched)
        m_cluster_sched->announce_scheduling(false);
}

void Sched_impl::set_transaction_updates(Transaction_updates* updates)
{
    if (m_cluster_sched)
        m_cluster_sched->set_transaction_updates(updates);
}

void Sched_impl::set_passive_mode(bool on)
{
    if (m_passive.load() && !on) {
        m_passive.store(false);
        start_scheduling();
    } else if (!m_passive.load() && on) {
        stop_scheduling();
        m_passive.store(true);
    }
}

void Sched_impl::set_gpu_scheduling(int gpu_count, Gpu_scheduling_opt option)
{
    m_gpu_count = gpu_count < 0 ? 0 : gpu_count;
    m_hosts.set_gpu_count(m_own_id, static_cast<uint32_t>(m_gpu_count));
    if (m_cluster) {
        char count[16];
        std::snprintf(count, sizeof count, "%d", m_gpu_count);
        m_cluster->set_host_property("gpu_count", count);
    }
    m_gpu_option.store(option);
    // GPUs that come up once this host schedules would stay unknown to the others, which learn
    // a host's counts only when it starts scheduling: they are told again.
    if (!m_passive.load() && m_cluster_sched && m_hosts.is_accepting(m_own_id))
        m_cluster_sched->announce_scheduling(true);
    if (!LOG::mod_log)
        return;
    if (option == 0)
        LOG::mod_log->info(SYSTEM::M_SCH, LOG::ILogger::NET,
                           "Running gpu jobs on the local gpu is OFF");
    else if (option == 2)
        LOG::mod_log->info(SYSTEM::M_SCH, LOG::ILogger::NET,
                           "Running gpu jobs on the local gpu, only");
}

bool Sched_impl::execute_fragmented(DB::Transaction* transaction, SCHEDTX::Fragmented_job* task,
                                    uint64_t count, bool wait)
{
    return m_sub_jobs.execute_fragmented(transaction, task, count, wait);
}

void Sched_impl::wait_for_condition(THREAD::Condition* condition)
{
    condition->wait();
}

Sched_statistics Sched_impl::get_statistics()
{
    Sched_statistics statistics;
    statistics.known_jobs = m_known_jobs.load();
    for (const Stripe& stripe : m_executed_jobs)
        statistics.executed_jobs += stripe.count.load();
    statistics.executed_by_readers = m_executed_jobs[0].count.load();
    statistics.advised_jobs = m_advised_jobs.load();
    statistics.accessed_jobs = m_accessed_jobs.load();
    statistics.wakeups = m_wakeups.load();
    if (m_cluster_sched) {
        statistics.delegated_jobs = m_cluster_sched->get_delegated_jobs();
        statistics.received_delegations = m_cluster_sched->get_received_delegations();
    }
    return statistics;
}

void Sched_impl::count_executed(const Worker_thread* worker)
{
    const size_t stripe = worker ? 1 + worker->get_ring() % (STRIPES - 1) : 0;
    m_executed_jobs[stripe].count.fetch_add(1);
}

// ---------------------------------------------------------------------------------------------
// Pool accounting

bool Sched_impl::register_thread(Worker_thread* thread, int type)
{
    thread->set_params(this, m_database, type);
    thread->set_number(m_workers_numbered.fetch_add(1));
    if (type == THREAD::THR_CPU_WORKER)
        thread->set_ring(m_rings_given.fetch_add(1) % m_ring_count);
    m_pool_size.fetch_add(1);
    if (type == THREAD::THR_GPU_WORKER) {
        std::lock_guard<std::mutex> hold(m_pool_lock);
        ++m_gpu_workers;
    }
    return true;
}

bool Sched_impl::unregister_thread(Worker_thread* thread, int type)
{
    std::lock_guard<std::mutex> hold(m_pool_lock);
    std::deque<Worker_thread*>& sleeping =
        type == THREAD::THR_GPU_WORKER ? m_gpu_sleeping : m_sleeping;
    auto found = std::find(sleeping.begin(), sleeping.end(), thread);
    if (found == sleeping.end())
        return false;
    sleeping.erase(found);
    (type == THREAD::THR_GPU_WORKER ? m_gpu_sleeping_count : m_sleeping_count).fetch_sub(1);
    if (type == THREAD::THR_GPU_WORKER)
        --m_gpu_workers;
    thread->wake();
    return true;
}

bool Sched_impl::register_nonworker_thread(void* thread)
{
    (void)thread;
    m_pool_size.fetch_add(1);
    return true;
}

bool Sched_impl::unregister_nonworker_thread(void* thread)
{
    (void)thread;
    m_pool_size.fetch_sub(1);
    return true;
}

int Sched_impl::get_gpu_worker_count()
{
    std::lock_guard<std::mutex> hold(m_pool_lock);
    return m_gpu_workers;
}

void Sched_impl::set_max_thread_active(int count)
{
    m_thread_limit.store(count < 0 ? 0 : count);
    set_active_thread_count(count);
}

bool Sched_impl::set_active_thread_count(int count)
{
    if (count < 0)
        count = 0;
    if (count > m_thread_limit.load())
        return false;
    std::lock_guard<std::mutex> hold(m_pool_lock);
    const int before = m_max_active.load();
    m_max_active.store(count);
    note_above_maximum();
    if (count <= before)
        return true;
    // Room was made: give it to queued sub-jobs and to sleepers while jobs wait in a queue.
    if (m_active.load() < count)
        m_sub_jobs.start_sub_jobs();
    for (;;) {
        if (m_active.load() >= count || m_sleeping.empty() || !has_waiting_jobs(false))
            break;
        Worker_thread* worker = m_sleeping.front();
        m_sleeping.pop_front();
        m_sleeping_count.fetch_sub(1);
        change_active(1);
        count_wakeup();
        worker->wake();
    }
    return true;
}

void Sched_impl::change_active(int change)
{
    m_active.fetch_add(change);
    note_above_maximum();
}

// Every change of the count or the maximum looks again after its own store, so the thread
// whose store came last read the count after every change that came before it: once the
// changes stop, the flag says what the count and the maximum say.
void Sched_impl::note_above_maximum()
{
    for (;;) {
        const bool above = m_active.load() > m_max_active.load();
        if (m_above_maximum.load() == above)
            return;
        m_above_maximum.store(above);
    }
}

void Sched_impl::thread_active_inc()
{
    change_active(1);
}

// A sub-job queued while the count goes down is seen either here or by its own thread, which
// queues before it reads the count in start_sub_jobs: both are sequentially consistent.
void Sched_impl::thread_active_dec()
{
    change_active(-1);
    start_queued_sub_jobs();
}

void Sched_impl::start_queued_sub_jobs()
{
    if (!m_sub_jobs.has_queued())
        return;
    std::lock_guard<std::mutex> hold(m_pool_lock);
    if (m_active.load() < m_max_active.load())
        m_sub_jobs.start_sub_jobs();
}

void Sched_impl::start_sub_jobs()
{
    std::lock_guard<std::mutex> hold(m_pool_lock);
    if (m_active.load() < m_max_active.load())
        m_sub_jobs.start_sub_jobs();
}

Worker_thread* Sched_impl::wake_for_queued(bool gpu)
{
    // Nobody to wake is known from one count, where whether work waits takes a look at every
    // ring.
    if ((gpu ? m_gpu_sleeping_count : m_sleeping_count).load() == 0 || !has_queued_jobs(gpu))
        return nullptr;
    return wake_first(gpu ? &m_gpu_sleeping : &m_sleeping, true);
}

// The run queue before the rings: a worker refilling its ring pushes the records there
// before it counts the run queue's length down, so a record moving is seen in one or the
// other. Read the other way round, one moving between the two reads was in neither.
bool Sched_impl::has_waiting_jobs(bool gpu) const
{
    if (gpu)
        return m_gpu_queue_length.load() != 0;
    return has_ready_cpu_jobs(0, true);
}

void Sched_impl::thread_pool_add(Worker_thread* worker, bool found_no_work)
{
    std::lock_guard<std::mutex> hold(m_pool_lock);
    // A worker that found no work leaves its active count here, with the lock held, before
    // its last look at the queue: a waker that queued after that look finds the place free
    // and the worker on its list. Leaving it afterwards let a job queued meanwhile wait, a
    // place free and a worker asleep, until some other job ended.
    if (found_no_work)
        change_active(-1);
    if (m_shutting_down.load()) {
        // Shutdown has woken the sleepers already: this worker must not fall asleep now.
        worker->wake();
        return;
    }
    const bool gpu = worker->get_type() == THREAD::THR_GPU_WORKER;
    std::atomic<int>& sleeping_count = gpu ? m_gpu_sleeping_count : m_sleeping_count;
    // Counted as sleeping before the last look at the queue: a waker that queued after that
    // look reads the count afterwards and takes the lock.
    sleeping_count.fetch_add(1);
    // Work queued after the worker last looked found no sleeper to wake: the worker stays
    // awake for it, counted active again as a woken worker is.
    if (found_no_work && m_active.load() < m_max_active.load() && has_waiting_jobs(gpu)) {
        sleeping_count.fetch_sub(1);
        change_active(1);
        worker->wake();
        return;
    }
    (gpu ? m_gpu_sleeping : m_sleeping).push_back(worker);
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_SCH, LOG::ILogger::NET,
                             gpu ? "gpu worker thread falling asleep"
                                 : "worker thread falling asleep");
}

Worker_thread* Sched_impl::wake_first(std::deque<Worker_thread*>* sleeping, bool for_jobs)
{
    const bool gpu = sleeping == &m_gpu_sleeping;
    std::atomic<int>& sleeping_count = gpu ? m_gpu_sleeping_count : m_sleeping_count;
    // Either answer alone means nobody is woken, as it would under the lock at this moment.
    if (sleeping_count.load() == 0 || m_active.load() >= m_max_active.load())
        return nullptr;
    Worker_thread* worker = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_pool_lock);
        if (m_active.load() >= m_max_active.load() || sleeping->empty())
            return nullptr;
        // Read under the lock under which a worker took its last look before it slept: a
        // sleeper that found no job then is woken only for one queued since, never for jobs
        // the others took after the waker counted them. Jobs advised together thus wake each
        // sleeper once.
        if (for_jobs && !has_waiting_jobs(gpu))
            return nullptr;
        worker = sleeping->front();
        sleeping->pop_front();
        sleeping_count.fetch_sub(1);
        change_active(1);
        count_wakeup();
        // A GPU worker may leave the pool once it is off the list, so it is woken here.
        if (gpu) {
            worker->wake();
            return worker;
        }
        m_arriving.fetch_add(1);
    }
    // Woken after the pool's lock is let go: off the list, the worker is this thread's alone
    // to wake, and the shutdown that joins it waits for this wake. The wake-up call held the
    // lock for microseconds, and every worker going to sleep or waking the next, and a reader
    // giving up its place, slept on the lock meanwhile: with many workers nearly all the
    // reader's sleeps were there.
    worker->wake(&m_arriving);
    return worker;
}

Worker_thread* Sched_impl::thread_pool_wakeup()
{
    return wake_first(&m_sleeping, false);
}

Worker_thread* Sched_impl::thread_pool_gpu_wakeup()
{
    return wake_first(&m_gpu_sleeping, false);
}

// "Not above the maximum" would let one thread more than the maximum work: the caller of a
// fragmented execution already counts as active, so a worker is taken only below it.
Worker_thread* Sched_impl::allocate_worker_thread_locked()
{
    if (m_active.load() >= m_max_active.load() || m_shutting_down.load())
        return nullptr;
    if (m_sleeping.empty()) {
        start_cpu_worker_locked();
        return nullptr;
    }
    Worker_thread* worker = m_sleeping.front();
    m_sleeping.pop_front();
    m_sleeping_count.fetch_sub(1);
    change_active(1);
    return worker;
}

void Sched_impl::release_worker_thread_locked(Worker_thread* worker)
{
    (worker->get_type() == THREAD::THR_GPU_WORKER ? m_gpu_sleeping : m_sleeping)
        .push_front(worker);
    (worker->get_type() == THREAD::THR_GPU_WORKER ? m_gpu_sleeping_count : m_sleeping_count)
        .fetch_add(1);
    change_active(-1);
}

Worker_thread* Sched_impl::allocate_worker_thread_gpu_locked()
{
    if (m_active.load() >= m_max_active.load() || m_gpu_sleeping.empty() ||
        m_shutting_down.load())
        return nullptr;
    Worker_thread* worker = m_gpu_sleeping.front();
    m_gpu_sleeping.pop_front();
    m_gpu_sleeping_count.fetch_sub(1);
    change_active(1);
    return worker;
}

namespace {

// Per thread, the depth of its calls into each scheduler it is in. The first slot serves the
// scheduler a thread reads from, which is nearly always one: it is free again when its depth
// returns to 0, and kept by the scheduler that had it until another needs it, so a reader
// running job after job finds its place there without a search, where the list's entry was
// made and erased again for every job. An entry of the list goes when its depth returns to 0,
// so a scheduler made later at the same address starts from nothing, as it does in a first
// slot kept at depth 0. The list is searched before a free first slot is taken: a scheduler
// entered while another held the slot keeps its entry there after that one left.
struct Nesting {
    const Sched_impl* scheduler;
    int depth;
};
thread_local Nesting t_first_nesting = {nullptr, 0};
thread_local std::vector<Nesting> t_nesting;

} // namespace

int& Sched_impl::nesting_depth()
{
    if (t_first_nesting.scheduler == this)
        return t_first_nesting.depth;
    for (Nesting& entry : t_nesting)
        if (entry.scheduler == this)
            return entry.depth;
    if (t_first_nesting.depth == 0) {
        t_first_nesting.scheduler = this;
        return t_first_nesting.depth;
    }
    t_nesting.push_back(Nesting{this, 0});
    return t_nesting.back().depth;
}

void Sched_impl::release_nesting_depth()
{
    for (size_t i = 0; i < t_nesting.size(); ++i)
        if (t_nesting[i].scheduler == this && t_nesting[i].depth == 0) {
            t_nesting.erase(t_nesting.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

bool Sched_impl::enter_nesting()
{
    return nesting_depth()++ == 0;
}

bool Sched_impl::enter_nesting(int** depth)
{
    *depth = &nesting_depth();
    return (**depth)++ == 0;
}

bool Sched_impl::leave_nesting(int* depth)
{
    // The first slot stays this scheduler's while its depth is above 0, and is kept at 0.
    if (depth != &t_first_nesting.depth)
        return leave_nesting();
    return (*depth)-- == 1;
}

bool Sched_impl::leave_nesting()
{
    int& depth = nesting_depth();
    const bool last = depth-- == 1;
    if (depth == 0 && &depth != &t_first_nesting.depth)
        release_nesting_depth();
    return last;
}

bool Sched_impl::increment_thread_active_count()
{
    return !is_worker() && enter_nesting();
}

bool Sched_impl::decrement_thread_active_count()
{
    return !is_worker() && leave_nesting();
}

// ---------------------------------------------------------------------------------------------
// Worker threads

void Worker_thread::set_params(Sched_impl* scheduler, DB::Database* database, int type)
{
    m_scheduler = scheduler;
    m_database = database;
    m_type = type;
}

void Worker_thread::wake(std::atomic<int>* arriving)
{
    std::lock_guard<std::mutex> hold(m_wake_lock);
    // Counted once: a worker is woken for jobs only while it is on a sleeping list.
    if (arriving) {
        if (m_arriving)
            arriving->fetch_sub(1);
        else
            m_arriving = arriving;
    }
    m_wake_flag = true;
    m_wake_condition.notify_one();
}

void Worker_thread::sleep()
{
    std::unique_lock<std::mutex> hold(m_wake_lock);
    m_wake_condition.wait(hold, [this] { return m_wake_flag; });
    m_wake_flag = false;
    // Lowered before the worker's first look at the rings: an advise that still reads it
    // raised published its job before that look.
    if (m_arriving) {
        m_arriving->fetch_sub(1);
        m_arriving = nullptr;
    }
}

void Worker_thread::set_sub_job(Scheduled_sub_job* sub_job, const Fragment_range& range)
{
    std::lock_guard<std::mutex> hold(m_wake_lock);
    m_sub_job = sub_job;
    m_sub_job_range = range;
    m_sub_job_pending.store(true);
    m_wake_flag = true;
    m_wake_condition.notify_one();
}

int Worker_thread::get_next_thread_type()
{
    // The order numbers, which take the queues' locks, only matter when both queues hold work.
    const bool cpu_queued = m_scheduler->has_queued_jobs(false);
    const bool gpu_queued = m_scheduler->has_queued_jobs(true);
    if (cpu_queued != gpu_queued)
        return cpu_queued ? THREAD::THR_CPU_WORKER : THREAD::THR_GPU_WORKER;
    if (!cpu_queued)
        return 0;
    uint32_t cpu_order = 0, gpu_order = 0;
    const bool cpu = m_scheduler->job_queue_first_order(false, &cpu_order);
    const bool gpu = m_scheduler->job_queue_first_order(true, &gpu_order);
    if (!cpu && !gpu)
        return 0;
    if (cpu != gpu)
        return cpu ? THREAD::THR_CPU_WORKER : THREAD::THR_GPU_WORKER;
    return cpu_order < gpu_order ? THREAD::THR_CPU_WORKER : THREAD::THR_GPU_WORKER;
}

Job_ref Worker_thread::get_next_job(bool steal, bool* stolen)
{
    if (m_type == THREAD::THR_GPU_WORKER)
        return m_scheduler->job_dequeue(true);
    return m_scheduler->job_take_cpu(m_ring, steal, stolen);
}

DB::Element_base* Worker_thread::execute_job(DB::Transaction* transaction, Job* job)
{
    return job->execute(transaction, &m_context);
}

void Worker_thread::execute_fragment(DB::Transaction* transaction, DB::Fragmented_job* job,
                                     uint64_t index, uint64_t count)
{
    job->execute_fragment(transaction, index, count, &m_context);
}

void Worker_thread::execute_fragment_remote(SERIAL::Serializer* serializer,
                                            DB::Transaction* transaction,
                                            DB::Fragmented_job* job, uint64_t index,
                                            uint64_t count)
{
    job->execute_fragment_remote(serializer, transaction, index, count, &m_context);
}

void Worker_thread::process_job(const Job_ref& record)
{
    std::unique_lock<Brief_mutex> lock(record->m_lock);
    DB::Transaction* transaction = record->m_transaction;
    if (!transaction && record->m_delegated_from != 0 && m_scheduler->get_cluster_sched()) {
        lock.unlock();
        m_scheduler->get_cluster_sched()->process_delegated(this, record);
        return;
    }
    // Handed over to another host while it waited here.
    if (record->m_stolen && record->m_schedule_host != m_scheduler->get_own_id())
        return;
    if (!transaction || !transaction->is_open() || record->m_status != JOB_RUNNABLE ||
        !record->m_job)
        return; // the next reader runs it
    // The pins held for another transaction go before this job runs, which may take long.
    if (m_pinned != transaction)
        release_pins();
    // One host of the cluster runs a parent job: the one holding its token. The lock may be
    // let go meanwhile, and the record's pin with it, so the worker pins the transaction.
    Cluster_sched* cluster = m_scheduler->get_cluster_sched();
    const bool synchronized =
        cluster && record->m_job->get_isparent() && !record->m_job->get_islocal();
    if (synchronized) {
        transaction->pin();
        if (!cluster->job_synchronize(record, lock) || record->m_status != JOB_RUNNABLE) {
            lock.unlock();
            transaction->unpin();
            return;
        }
    }
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_SCH, LOG::ILogger::NET, "starting execution for job %u",
                             record->m_tag.get_uint());
    record->set_status(JOB_RUNNING, true, m_scheduler->get_own_id());
    // The worker takes the pin advising made over and lets go of it after the run, where it
    // pinned the transaction once more and the record let go of its pin: every pin is a write
    // to the transaction's line, which the advising thread and every worker share.
    const bool taken_over = record->m_transaction == transaction;
    if (taken_over)
        record->m_transaction = nullptr;
    lock.unlock();
    m_scheduler->job_perform_execution(record, transaction, this);
    if (taken_over)
        defer_unpin(transaction);
    if (synchronized)
        transaction->unpin();
}

void Worker_thread::defer_unpin(DB::Transaction* transaction)
{
    if (m_pinned != transaction)
        release_pins();
    m_pinned = transaction;
    ++m_pins_held;
}

void Worker_thread::release_pins()
{
    DB::Transaction* transaction = m_pinned;
    uint32_t pins = m_pins_held;
    m_pinned = nullptr;
    m_pins_held = 0;
    // The last of them may free the transaction.
    for (; pins != 0; --pins)
        transaction->unpin();
}

// A worker that ran out of work looks at its queue for a short while before it sleeps: jobs
// advised one after the other, and fragmented tasks called one after the other, then find
// the workers awake, instead of waking a worker each, as oneTBB's workers spin before they
// sleep. A sub-job queued meanwhile it joins itself, as it holds a place among the active
// that the sub-job scheduler would otherwise give to a sleeper it has to wake; one it cannot
// join (none of its kind) it leaves to the sleepers, which only they are handed.
// A call it finds no room in (taken up to the limit, or its last runs taken) does not end the
// look: it fell asleep there, at the end of nearly every call, and the next call, a moment
// later, had to wake it again. Each call it sees begin or end starts the look anew, so that
// calls made in a row find it awake however many it found full, as oneTBB's workers stay
// while parallel loops follow one another: counted from the beginnings alone, a look found
// full near a call's start ran out soon after that call's end, before the next began, and
// the next had to wake the worker, which on idle processors costs tens of microseconds.
bool Worker_thread::wait_for_work()
{
    const bool gpu = m_type == THREAD::THR_GPU_WORKER;
    Sub_job_scheduler* const sub_jobs = m_scheduler->get_sub_job_scheduler();
    const auto patience = std::chrono::microseconds(50);
    // While a call it saw begin is still running, the worker looks on for longer: a call held
    // up past the patience by one thread off its core (on fifteen threads, one call in a
    // dozen) put every other worker to sleep, and the next calls, made a moment after it
    // ended, each had to wake them again one by one at tens of microseconds a wake.
    const auto in_call_patience = std::chrono::microseconds(500);
    auto seen = std::chrono::steady_clock::now();
    auto until = seen + patience;
    // After a join found no room the worker does not try at every look: it would take the
    // queue lock from the threads in the call. A new call it tries at once.
    bool declined = false;
    uint64_t queued_seen = 0;
    uint64_t calls_seen = sub_jobs->call_changes();
    for (;;) {
        {
            // No longer looking once it runs a sub-job: an advising thread that sees a looking
            // worker wakes nobody for its job.
            Sched_impl::Looking_worker looking(m_scheduler, gpu);
            // Every look reads the lines the advising thread writes for each job queued: the
            // looks grow further apart, up to a yield, so that many looking workers do not
            // take those lines from it at every job.
            // The other workers' rings only at every eighth look, the first once the quick
            // looks are over: the slot a looking worker reads is the one the advising thread
            // fills next, and each reader of it makes that push wait longer. The advise pushes
            // into each ring in turn, so the own ring fills as soon as any.
            // After a join found no room the looks begin further apart too: the first quick
            // looks read the line that the call's own thread writes as it ends that call and
            // starts the next, and took it from that thread at each of its writes.
            int pauses = declined ? 16 : 1;
            for (unsigned look = 0;; ++look) {
                if (gpu ? m_scheduler->has_queued_jobs(true)
                        : m_scheduler->has_ready_cpu_jobs(m_ring, look % 8 == 7))
                    return true;
                if (m_scheduler->is_shutting_down() || get_shutdown_flag())
                    return false;
                // Counted, not only seen queued: a call that came and went between two looks
                // still shows that calls follow one another. Only CPU calls are published,
                // which a GPU worker does not join.
                const uint64_t calls = gpu ? calls_seen : sub_jobs->call_changes();
                if (calls != calls_seen) {
                    calls_seen = calls;
                    declined = false;
                    seen = std::chrono::steady_clock::now();
                    until = seen + patience;
                }
                // A call that declined the worker has no room for it until it ends (its
                // threads leave it only once it is closed), and each try changed the lines its
                // threads count themselves on: it tries again once the records queued change.
                const uint64_t queued = sub_jobs->queued();
                if (queued != 0 && (!declined || queued != queued_seen))
                    break;
                // Read after a look, not after the yield: a worker that a busy machine kept
                // off its core through the yield looks once more before it sleeps.
                const auto now = std::chrono::steady_clock::now();
                if (now >= until) {
                    if (sub_jobs->get_nr_of_active_sub_jobs() == 0 ||
                        now >= seen + in_call_patience)
                        return false;
                    until = seen + in_call_patience;
                }
                if (pauses < 64) {
                    for (int i = 0; i < pauses; ++i)
                        relax_cpu();
                    pauses *= 2;
                } else {
                    std::this_thread::yield();
                }
            }
        }
        release_pins();
        // Every joiner, woken or found looking, wakes the next sleeper before it joins: a
        // looking worker that joined in silence took the one wake the call's caller gives,
        // and the sleepers slept through a call that waited for them.
        sub_jobs->pass_wake_on(gpu);
        queued_seen = sub_jobs->queued();
        if (sub_jobs->join_queued(this, gpu))
            return true;
        declined = true;
    }
}

bool Worker_thread::run_handed_sub_job()
{
    // Only the worker itself clears the flag, and set_sub_job sets it before the wake that
    // ends this worker's sleep: a false read here is never a hand-over lost.
    if (!m_sub_job_pending.load())
        return false;
    Scheduled_sub_job* sub_job = nullptr;
    Fragment_range range;
    {
        std::lock_guard<std::mutex> hold(m_wake_lock);
        if (m_sub_job_pending.load()) {
            sub_job = m_sub_job;
            range = m_sub_job_range;
            m_sub_job_pending.store(false);
        }
    }
    if (!sub_job)
        return false;
    release_pins();
    m_scheduler->get_sub_job_scheduler()->do_sub_job(this, sub_job, range);
    return true;
}

void Worker_thread::run()
{
    m_scheduler->thread_active_inc();
    if (THREAD::Thread_attr* attributes = THREAD::Thread_attr::get()) {
        attributes->m_thread_type = m_type;
        m_context.thread_id = static_cast<uint32_t>(attributes->m_thread_id);
    } else {
        m_context.thread_id = 0;
    }
    initialize();
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_SCH, LOG::ILogger::NET, "worker thread %d ready",
                             static_cast<int>(m_context.thread_id));
    const int own_type = m_type == THREAD::THR_GPU_WORKER ? THREAD::THR_GPU_WORKER
                                                          : THREAD::THR_CPU_WORKER;
    // A worker that just ran a job of its own ring takes the next from that ring alone: the
    // advising thread fills each ring in turn, and the front slots of the others are the very
    // lines it writes next, which every worker reading them at every job made each push wait
    // for. Once it has looked for a while, once it is woken, and while it finds jobs in the
    // others' rings (a worker kept busy leaves its ring to them), it takes from any.
    bool steal = true;
    while (!m_scheduler->is_shutting_down() && !get_shutdown_flag()) {
        if (run_handed_sub_job())
            continue;
        // A worker above the maximum (counted, as it is, among the active) sleeps at once.
        const bool may_work = !m_scheduler->is_above_maximum();
        // A CPU worker with no GPU work waiting just takes: comparing the queues' oldest
        // records would read every ring at every job.
        if (may_work && own_type == THREAD::THR_CPU_WORKER &&
            !m_scheduler->has_queued_jobs(true)) {
            bool stolen = false;
            if (Job_ref record = get_next_job(steal, &stolen)) {
                // More waiting than this worker takes: a sleeper helps, when there is one.
                if (m_scheduler->get_sleeping_worker_count() != 0)
                    m_scheduler->wake_for_queued(false);
                process_job(record);
                steal = stolen;
                continue;
            }
        } else if (may_work) {
            const int next = get_next_thread_type();
            if (next == own_type) {
                Job_ref record = get_next_job();
                // More waiting than this worker takes: a sleeper helps, when there is room.
                if (record && m_scheduler->has_queued_jobs(own_type == THREAD::THR_GPU_WORKER))
                    m_scheduler->wake_for_queued(own_type == THREAD::THR_GPU_WORKER);
                if (record)
                    process_job(record);
                continue;
            }
            if (next != 0) {
                release_pins();
                m_scheduler->thread_active_dec();
                m_scheduler->wake_for_queued(own_type == THREAD::THR_CPU_WORKER);
                m_scheduler->thread_pool_add(this, false);
                sleep();
                continue;
            }
        }
        // The pins are held while the worker looks for a next job: a worker that keeps up
        // with the advising thread looks after nearly every job.
        steal = true;
        if (may_work && wait_for_work())
            continue;
        release_pins();
        m_scheduler->thread_pool_add(this, true);
        m_scheduler->start_queued_sub_jobs();
        sleep();
        if (LOG::mod_log)
            LOG::mod_log->vdebug(SYSTEM::M_SCH, LOG::ILogger::NET, "worker thread %d woke up",
                                 static_cast<int>(m_context.thread_id));
    }
    release_pins();
    // A sub-job handed over while the worker was on its way out still has to run.
    run_handed_sub_job();
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_SCH, LOG::ILogger::NET, "worker thread %d TERMINATING",
                             static_cast<int>(m_context.thread_id));
    uninitialize();
    m_scheduler->pool_size_dec();
}

} // namespace SCHED

namespace SCHEDTX {

SCHED::IScheduler* factory(CLUSTER::Cluster_manager* cluster, MSG::Selector* selector,
                           DB::Database* database, HTTP::Server* server,
                           const char* page_prefix, NET::Message_logger* logger,
                           int thread_count, int max_active)
{
    return new SCHED::Sched_impl(cluster, selector, database, server, page_prefix, logger,
                                 thread_count, max_active == 0 ? thread_count : max_active);
}

} // namespace SCHEDTX
} // namespace QV
