#include "sched/jobs/sched_impl.h"

#include "base/log/log.h"

#include <chrono>
#include <thread>

namespace QV {
namespace SCHED {

void Sub_job_scheduler::append(Queue* queue, Scheduled_sub_job* record)
{
    record->m_next = nullptr;
    record->m_previous = queue->m_last;
    if (queue->m_last)
        queue->m_last->m_next = record;
    else
        queue->m_first = record;
    queue->m_last = record;
    ++queue->m_length;
    m_queued.fetch_add(1);
}

void Sub_job_scheduler::unlink(Queue* queue, Scheduled_sub_job* record)
{
    if (record->m_previous)
        record->m_previous->m_next = record->m_next;
    else
        queue->m_first = record->m_next;
    if (record->m_next)
        record->m_next->m_previous = record->m_previous;
    else
        queue->m_last = record->m_previous;
    record->m_next = record->m_previous = nullptr;
    --queue->m_length;
    m_queued.fetch_sub(1);
}

uint64_t Sub_job_scheduler::spread(uint64_t count, uint64_t chunk) const
{
    // Few fragments go one at a time, each to a thread of its own if it likes.
    if (chunk <= 1)
        return count;
    const int32_t threads = m_scheduler->get_threads_limit();
    return 2 * static_cast<uint64_t>(threads < 1 ? 1 : threads);
}

uint64_t Sub_job_scheduler::chunk_for(uint64_t count) const
{
    const int32_t threads = m_scheduler->get_threads_limit();
    const uint64_t chunk = count / (32 * static_cast<uint64_t>(threads < 1 ? 1 : threads));
    return chunk < 1 ? 1 : chunk;
}

uint64_t Sub_job_scheduler::take_index(Scheduled_sub_job* record)
{
    const uint64_t count = record->m_count;
    uint64_t index = record->m_next_index.load();
    uint64_t end;
    do {
        if (index >= count)
            return count;
        end = record->range_end(index);
    } while (!record->m_next_index.compare_exchange_weak(index, end));
    if (end == count) {
        std::lock_guard<std::mutex> hold(m_lock);
        unlink(queue_of(record), record);
    }
    return index;
}

Scheduled_sub_job* Sub_job_scheduler::first_open(Scheduled_sub_job* record)
{
    while (record && record->m_next_index.load() >= record->m_count)
        record = record->m_next;
    return record;
}

uint64_t Sub_job_scheduler::take_index_locked(Scheduled_sub_job* record)
{
    // A record whose indexes are all taken may still be linked, its last taker waiting for
    // this lock to unlink it, and must stay so: only the taker of the last range unlinks.
    const uint64_t count = record->m_count;
    uint64_t index = record->m_next_index.load();
    uint64_t end;
    do {
        if (index >= count)
            return count;
        end = record->range_end(index);
    } while (!record->m_next_index.compare_exchange_weak(index, end));
    if (end == count)
        unlink(queue_of(record), record);
    return index;
}

bool Sub_job_scheduler::run_fragments(Worker_thread* worker, Scheduled_sub_job* record,
                                      uint64_t index)
{
    const uint64_t count = record->m_count;
    // Read once: the call through the task could change the record as far as the compiler
    // knows, which reloaded both at every fragment.
    SCHEDTX::Fragmented_job* const task = record->m_task;
    DB::Transaction* const transaction = record->m_transaction;
    uint64_t ran = 0;
    for (;;) {
        const uint64_t end = record->range_end(index);
        ran += end - index;
        for (; index < end; ++index)
            task->execute_fragment(worker, transaction, index, count);
        index = take_index(record);
        if (index >= count)
            break;
    }
    record->m_workers.fetch_sub(1);
    return record->m_finished.fetch_add(ran) + ran == count;
}

bool Sub_job_scheduler::execute_fragmented(DB::Transaction* transaction,
                                           SCHEDTX::Fragmented_job* task, uint64_t count,
                                           bool wait)
{
    if (count == 0)
        return true;
    if (task->needs_gpu() && THREAD::Thread_attr::get_thread_type() != THREAD::THR_GPU_WORKER &&
        m_scheduler->get_gpu_worker_count() == 0) {
        // Only GPU workers may run it, and there are none: waiting would never end.
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_SCH, LOG::ILogger::NET, 5,
                                "fragmented job needs a gpu, but this host has no gpu workers.");
        return false;
    }
    m_active_sub_jobs.fetch_add(1);
    if (wait || m_scheduler->is_shutting_down())
        execute_fragmented_wait(transaction, task, count);
    else
        execute_fragmented_nowait(transaction, task, count);
    m_active_sub_jobs.fetch_sub(1);
    return true;
}

void Sub_job_scheduler::execute_fragmented_wait(DB::Transaction* transaction,
                                                SCHEDTX::Fragmented_job* task, uint64_t count)
{
    if (m_scheduler->increment_thread_active_count())
        m_scheduler->thread_active_inc();
    THREAD::Condition waiter;
    Scheduled_sub_job record;
    record.m_waiter = &waiter;
    record.m_task = task;
    record.m_gpu = task->needs_gpu();
    record.m_count = count;
    record.m_chunk = chunk_for(count);
    record.m_spread = spread(count, record.m_chunk);
    record.m_transaction = transaction;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        append(queue_of(&record), &record);
    }
    const bool run_here =
        !record.m_gpu || THREAD::Thread_attr::get_thread_type() == THREAD::THR_GPU_WORKER;
    if (run_here) {
        // Sleepers are woken to join, not handed fragments: a fragment handed to a sleeper
        // made the caller wait for that worker to wake and run it, most of what a call of a
        // few fragments cost. One is woken, and each that joins wakes the next while
        // fragments are left; workers looking for work join by themselves.
        if (count > 1)
            wake_joiner(record.m_gpu);
        const uint64_t index = take_index(&record);
        if (index < count) {
            m_active_fragments.fetch_add(1);
            record.m_workers.fetch_add(1);
            const bool last = run_fragments(nullptr, &record, index);
            m_active_fragments.fetch_sub(1);
            if (last) {
                if (m_scheduler->decrement_thread_active_count())
                    m_scheduler->thread_active_dec();
                return;
            }
        }
    }
    m_scheduler->thread_active_dec();
    // The others' last chunks are about as long as the caller's were: a short look for their
    // end mostly finds the signal given before the wait, which then costs no sleep.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (record.m_finished.load(std::memory_order_acquire) != count &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    waiter.wait();
    if (m_scheduler->decrement_thread_active_count())
        m_scheduler->thread_active_dec();
}

void Sub_job_scheduler::execute_fragmented_nowait(DB::Transaction* transaction,
                                                  SCHEDTX::Fragmented_job* task,
                                                  uint64_t count)
{
    // Once queued, the record belongs to whoever finishes its last fragment.
    const bool gpu = task->needs_gpu();
    Scheduled_sub_job* record = new Scheduled_sub_job;
    record->m_task = task;
    record->m_gpu = gpu;
    record->m_count = count;
    record->m_chunk = chunk_for(count);
    record->m_spread = spread(count, record->m_chunk);
    record->m_transaction = transaction;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        append(queue_of(record), record);
    }
    // Every idle worker takes a share now; one woken worker would run them one by one, as
    // it finds the record again after each of its fragments.
    m_scheduler->start_sub_jobs();
    if (gpu)
        m_scheduler->thread_pool_gpu_wakeup();
    else
        m_scheduler->thread_pool_wakeup();
}

void Sub_job_scheduler::start_sub_jobs()
{
    std::lock_guard<std::mutex> hold(m_lock);
    const int32_t limit = m_scheduler->get_threads_limit();
    // A worker is taken before an index, as an index taken cannot be given back; a worker
    // for whom the index ran out meanwhile goes back to sleep.
    for (;;) {
        Scheduled_sub_job* record = first_open(m_gpu.m_first);
        if (!record || record->m_workers.load() >= limit)
            break;
        Worker_thread* worker = m_scheduler->allocate_worker_thread_gpu_locked();
        if (!worker)
            break;
        const uint64_t index = take_index_locked(record);
        if (index >= record->m_count) {
            m_scheduler->release_worker_thread_locked(worker);
            continue;
        }
        record->m_workers.fetch_add(1);
        m_scheduler->count_wakeup();
        worker->set_sub_job(record, index);
    }
    for (;;) {
        Scheduled_sub_job* record = first_open(m_cpu.m_first);
        while (record && record->m_workers.load() >= limit)
            record = first_open(record->m_next);
        if (!record)
            break;
        Worker_thread* worker = m_scheduler->allocate_worker_thread_locked();
        if (!worker)
            break;
        const uint64_t index = take_index_locked(record);
        if (index >= record->m_count) {
            m_scheduler->release_worker_thread_locked(worker);
            continue;
        }
        record->m_workers.fetch_add(1);
        m_scheduler->count_wakeup();
        worker->set_sub_job(record, index);
    }
}

bool Sub_job_scheduler::join_queued(Worker_thread* worker, bool gpu)
{
    if (!has_queued())
        return false;
    Scheduled_sub_job* record;
    uint64_t index;
    bool more = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const int32_t limit = m_scheduler->get_threads_limit();
        record = first_open(gpu ? m_gpu.m_first : m_cpu.m_first);
        while (record && record->m_workers.load() >= limit)
            record = first_open(record->m_next);
        if (!record)
            return false;
        index = take_index_locked(record);
        if (index >= record->m_count)
            return false;
        record->m_workers.fetch_add(1);
        // The index taken keeps the record until this worker is done with it.
        more = record->m_next_index.load() < record->m_count;
    }
    if (more)
        wake_joiner(gpu);
    do_sub_job(worker, record, index);
    return true;
}

void Sub_job_scheduler::wake_joiner(bool gpu)
{
    if (m_scheduler->has_looking_worker(gpu))
        return;
    if (gpu)
        m_scheduler->thread_pool_gpu_wakeup();
    else
        m_scheduler->thread_pool_wakeup();
}

void Sub_job_scheduler::do_sub_job(Worker_thread* worker, Scheduled_sub_job* record,
                                   uint64_t index)
{
    m_active_fragments.fetch_add(1);
    const bool last = run_fragments(worker, record, index);
    m_active_fragments.fetch_sub(1);
    if (last)
        complete(record);
}

void Sub_job_scheduler::complete(Scheduled_sub_job* record)
{
    if (record->m_waiter) {
        m_scheduler->thread_active_inc();
        record->m_waiter->signal();
    } else {
        delete record;
    }
}

void Sub_job_scheduler::drain()
{
    for (;;) {
        Scheduled_sub_job* record;
        uint64_t index;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            record = first_open(m_cpu.m_first);
            if (!record)
                record = first_open(m_gpu.m_first);
            if (!record) {
                if (!m_cpu.m_first && !m_gpu.m_first)
                    return;
                continue; // their last takers are about to unlink them
            }
            index = take_index_locked(record);
            if (index >= record->m_count)
                continue;
        }
        record->m_workers.fetch_add(1);
        if (run_fragments(nullptr, record, index))
            complete(record);
    }
}

} // namespace SCHED
} // namespace QV
