#include "db/frag/fragment_scheduler.h"

#include "base/thread/thread.h"
#include "db/core/transaction.h"
#include "sched/jobs/sched_impl.h"

namespace QV {
namespace DBTX {

void Local_active_job::execute_fragment(SCHED::Worker_thread* worker,
                                        DB::Transaction* transaction, uint64_t index,
                                        uint64_t count)
{
    if (!m_job)
        return;
    if (worker) {
        worker->execute_fragment(transaction, m_job, index, count);
        return;
    }
    SCHED::Job_execution_context context;
    context.thread_id = static_cast<uint32_t>(THREAD::Thread_attr::get_thread_id());
    m_job->execute_fragment(transaction, index, count, &context);
}

bool Fragment_scheduler::execute_fragmented(DB::Transaction* transaction,
                                            DB::Fragmented_job* job, uint64_t count)
{
    if (count == 0)
        return true;
    SCHED::IScheduler* scheduler = m_scheduler.load();
    if (!scheduler)
        return false;
    std::multimap<DB::Fragmented_job*, MATH::Wrap_counter>::iterator registered;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        registered = m_jobs.emplace(job, transaction->get_id());
    }
    Local_active_job adapter(job);
    const bool ran = scheduler->execute_fragmented(transaction, &adapter, count, true);
    std::lock_guard<std::mutex> hold(m_lock);
    m_jobs.erase(registered);
    return ran;
}

void Fragment_scheduler::cancel_jobs_for_transaction(MATH::Wrap_counter transaction_id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& entry : m_jobs)
        if (entry.second == transaction_id)
            entry.first->cancel();
}

void Fragment_scheduler::remove_job(DB::Fragmented_job* job)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_jobs.erase(job);
}

size_t Fragment_scheduler::get_nr_of_registered_jobs()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_jobs.size();
}

} // namespace DBTX
} // namespace QV
