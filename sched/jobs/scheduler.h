// The scheduler as the database, the fragment scheduler, the GPU renderer's start-up and the
// data module reach it. The data module makes one with SCHEDTX::factory, hands it to the
// database, and at the end calls shutdown() and deletes it.
//
// A job is named across the cluster by its tag and its creation transaction id (the id of
// the transaction whose version of the tag holds the job).
#pragma once

#include "base/math/counter/wrap_counter.h"
#include "db/core/types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV {
namespace DB {
class Element_base;
class Info;
class Transaction;
class Database;
}
namespace THREAD {
class Condition;
}
namespace MSG {
class Selector;
}
namespace CLUSTER {
class Cluster_manager;
}
namespace HTTP {
class Server;
}
namespace NET {
class Message_logger;
}
namespace SCHEDTX {
class Fragmented_job;
}
namespace SCHED {

class Job;
class Worker_thread;

// 0: GPU jobs go to other GPU hosts only; 1: here or on other GPU hosts; 2: here only.
typedef int32_t Gpu_scheduling_opt;

enum Job_status : uint32_t {
    JOB_DORMANT = 0,
    JOB_RUNNABLE = 1,
    JOB_RUNNING = 2,
    JOB_SUSPENDED = 3,
    JOB_DONE = 4
};

// The names the administration pages print.
const char* job_status_name(uint32_t status);

class IScheduler {
public:
    virtual ~IScheduler() {}

    // Wakes every worker, drops every job record (waking its waiters) and joins the workers.
    virtual void shutdown() = 0;
    // True when the result is ready. When this thread executed the job (or takes over the
    // result a worker kept), *result receives the element, owned by the caller, and
    // *executing_host is this host. When the job is done elsewhere *executing_host names the
    // host holding the result and *result is untouched. *executing_host 0 with true: the job
    // can run nowhere (it needs a GPU and no host has GPU workers); the error is logged.
    // False: nothing is ready (shut down, or a wait ended without a result); ask again.
    virtual bool job_execute(Job* job, DB::Tag tag, DB::Transaction* transaction,
                             MATH::Wrap_counter creation_id, uint32_t* executing_host,
                             uint32_t* transmit_host, DB::Element_base** result) = 0;
    // Makes sure the job runs soon. The info's pin, when an info is given, passes to the
    // scheduler; the transaction is pinned until the job ran.
    virtual void job_advise(Job* job, DB::Info* info, DB::Tag tag, DB::Transaction* transaction,
                            MATH::Wrap_counter creation_id) = 0;
    // The result was flushed: when this host holds it, the next read executes the job again.
    virtual void job_flushed(Job* job, DB::Tag tag, MATH::Wrap_counter creation_id) = 0;
    virtual void job_remove(DB::Tag tag, MATH::Wrap_counter creation_id) = 0;
    // A job named by its tag and its creation transaction id, for job_remove_many.
    struct Job_name {
        DB::Tag tag;
        MATH::Wrap_counter creation_id;
    };
    // As job_remove for each job, as a collection step forgets all the job versions it took
    // out at once.
    virtual void job_remove_many(const Job_name* jobs, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            job_remove(jobs[i].tag, jobs[i].creation_id);
    }
    // The tags the job created while it ran, null when there is no record.
    virtual std::vector<DB::Tag>* job_get_created_tags(DB::Tag tag,
                                                       MATH::Wrap_counter creation_id) = 0;
    virtual std::vector<uint32_t> get_hosts_in_cluster() = 0;
    virtual void request_accept_jobs(uint32_t host, bool accept) = 0;
    // 0 when no host can take the work.
    virtual uint32_t get_best_host(bool gpu) = 0;
    virtual bool register_thread(Worker_thread* thread, int type) = 0;
    virtual bool unregister_thread(Worker_thread* thread, int type) = 0;
    virtual bool register_nonworker_thread(void* thread) = 0;
    virtual bool unregister_nonworker_thread(void* thread) = 0;
    virtual void set_gpu_scheduling(int gpu_count, Gpu_scheduling_opt option) = 0;
    virtual int get_thread_pool_size() = 0;
    virtual int get_max_thread_active() = 0;
    virtual int get_active_thread_size() = 0;
    virtual void set_max_thread_active(int count) = 0;
    virtual bool get_passive_mode() = 0;
    virtual void set_passive_mode(bool on) = 0;
    virtual void start_scheduling() = 0;
    virtual void stop_scheduling() = 0;
    virtual bool get_job_delegate() = 0;
    virtual void set_job_delegate(bool on) = 0;
    virtual Gpu_scheduling_opt get_gpu_job_delegate() = 0;
    virtual void set_gpu_job_delegate(Gpu_scheduling_opt option) = 0;
    // Runs count fragments of task; with wait, returns when all have finished and the calling
    // thread works on them too. False when the task cannot run here (it needs a GPU and the
    // scheduler has no GPU worker); nothing ran then.
    virtual bool execute_fragmented(DB::Transaction* transaction, SCHEDTX::Fragmented_job* task,
                                    uint64_t count, bool wait) = 0;
    virtual void wait_for_condition(THREAD::Condition* condition) = 0;
};

} // namespace SCHED

namespace SCHEDTX {

// What the sub-job scheduler runs: the fragment scheduler wraps each database fragmented job
// in one of these.
class Fragmented_job {
public:
    virtual ~Fragmented_job() {}
    virtual bool needs_gpu() = 0;
    // worker is the worker thread running the fragment, null for the calling thread.
    virtual void execute_fragment(SCHED::Worker_thread* worker, DB::Transaction* transaction,
                                  uint64_t index, uint64_t count) = 0;
};

// The scheduler of this host; a maximum of 0 active threads means thread_count. The caller
// owns the result: shutdown() it, then delete it.
SCHED::IScheduler* factory(CLUSTER::Cluster_manager* cluster, MSG::Selector* selector,
                           DB::Database* database, HTTP::Server* server,
                           const char* page_prefix, NET::Message_logger* logger,
                           int thread_count, int max_active);

} // namespace SCHEDTX
} // namespace QV
