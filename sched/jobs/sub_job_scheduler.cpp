#include "sched/jobs/sched_impl.h"

#include "base/log/log.h"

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
    record.m_transaction = transaction;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        append(queue_of(&record), &record);
    }
    const bool run_here =
        !record.m_gpu || THREAD::Thread_attr::get_thread_type() == THREAD::THR_GPU_WORKER;
    if (run_here) {
        m_scheduler->start_sub_jobs();
        for (;;) {
            uint64_t index;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (record.m_next_index >= count)
                    break;
                index = record.m_next_index++;
                if (record.m_next_index == count)
                    unlink(queue_of(&record), &record);
            }
            m_active_fragments.fetch_add(1);
            record.m_workers.fetch_add(1);
            task->execute_fragment(nullptr, transaction, index, count);
            record.m_workers.fetch_sub(1);
            m_active_fragments.fetch_sub(1);
            bool last;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                last = ++record.m_finished == count;
            }
            if (last) {
                if (m_scheduler->decrement_thread_active_count())
                    m_scheduler->thread_active_dec();
                return;
            }
        }
    }
    m_scheduler->thread_active_dec();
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
    record->m_transaction = transaction;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        append(queue_of(record), record);
    }
    if (gpu)
        m_scheduler->thread_pool_gpu_wakeup();
    else
        m_scheduler->thread_pool_wakeup();
}

void Sub_job_scheduler::start_sub_jobs()
{
    std::lock_guard<std::mutex> hold(m_lock);
    const int32_t limit = m_scheduler->get_threads_limit();
    while (m_gpu.m_first && m_gpu.m_first->m_workers.load() < limit) {
        Worker_thread* worker = m_scheduler->allocate_worker_thread_gpu_locked();
        if (!worker)
            break;
        Scheduled_sub_job* record = m_gpu.m_first;
        const uint64_t index = record->m_next_index++;
        record->m_workers.fetch_add(1);
        if (record->m_next_index == record->m_count)
            unlink(&m_gpu, record);
        worker->set_sub_job(record, index);
    }
    for (;;) {
        Scheduled_sub_job* record = m_cpu.m_first;
        while (record && record->m_workers.load() >= limit)
            record = record->m_next;
        if (!record)
            break;
        Worker_thread* worker = m_scheduler->allocate_worker_thread_locked();
        if (!worker)
            break;
        const uint64_t index = record->m_next_index++;
        record->m_workers.fetch_add(1);
        if (record->m_next_index == record->m_count)
            unlink(&m_cpu, record);
        worker->set_sub_job(record, index);
    }
}

void Sub_job_scheduler::do_sub_job(Worker_thread* worker, Scheduled_sub_job* record,
                                   uint64_t index)
{
    m_active_fragments.fetch_add(1);
    for (;;) {
        record->m_task->execute_fragment(worker, record->m_transaction, index, record->m_count);
        std::unique_lock<std::mutex> hold(m_lock);
        if (++record->m_finished == record->m_count)
            break;
        if (record->m_next_index >= record->m_count) {
            record->m_workers.fetch_sub(1);
            m_active_fragments.fetch_sub(1);
            return;
        }
        index = record->m_next_index++;
        if (record->m_next_index == record->m_count)
            unlink(queue_of(record), record);
    }
    record->m_workers.fetch_sub(1);
    m_active_fragments.fetch_sub(1);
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
            record = m_cpu.m_first ? m_cpu.m_first : m_gpu.m_first;
            if (!record)
                return;
            index = record->m_next_index++;
            if (record->m_next_index == record->m_count)
                unlink(queue_of(record), record);
        }
        record->m_task->execute_fragment(nullptr, record->m_transaction, index, record->m_count);
        bool last;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            last = ++record->m_finished == record->m_count;
        }
        if (last)
            complete(record);
    }
}

} // namespace SCHED
} // namespace QV
