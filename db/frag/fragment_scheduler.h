// Runs a transaction's fragmented job: every fragment once, on the calling thread and the
// scheduler's workers, returning when all are done. Fragments for other hosts travel through
// the cluster; on a host alone every fragment runs here.
#pragma once

#include "base/math/counter/wrap_counter.h"
#include "db/core/fragmented_job.h"
#include "sched/jobs/scheduler.h"

#include <atomic>
#include <map>
#include <mutex>

namespace QV {
namespace DBTX {

// Runs fragment k of the job as fragment k of the same count; a worker hands its own
// execution context, the calling thread one with its thread number.
class Local_active_job : public SCHEDTX::Fragmented_job {
public:
    explicit Local_active_job(DB::Fragmented_job* job) : m_job(job) {}
    bool needs_gpu() override { return m_job && m_job->needs_gpu(); }
    void execute_fragment(SCHED::Worker_thread* worker, DB::Transaction* transaction,
                          uint64_t index, uint64_t count) override;

private:
    DB::Fragmented_job* m_job;
};

class Fragment_scheduler {
public:
    explicit Fragment_scheduler(SCHED::IScheduler* scheduler) : m_scheduler(scheduler) {}

    // Returns when every fragment has run; false when the scheduler could not run the job
    // (none attached, or the job needs a GPU this host does not have).
    bool execute_fragmented(DB::Transaction* transaction, DB::Fragmented_job* job,
                            uint64_t count);
    // Tells every job of that transaction that runs here to cancel.
    void cancel_jobs_for_transaction(MATH::Wrap_counter transaction_id);
    void remove_job(DB::Fragmented_job* job);
    void set_scheduler(SCHED::IScheduler* scheduler) { m_scheduler.store(scheduler); }
    size_t get_nr_of_registered_jobs();

private:
    std::atomic<SCHED::IScheduler*> m_scheduler;
    std::mutex m_lock;
    // Every job running fragments here, with its transaction's id.
    std::multimap<DB::Fragmented_job*, MATH::Wrap_counter> m_jobs;
};

} // namespace DBTX
} // namespace QV
