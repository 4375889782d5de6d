// Runs a transaction's fragmented job: every fragment once, on the calling thread and the
// scheduler's workers, returning when all are done. A job that may leave its host is spread
// over the hosts of the cluster: the others get the serialised job and a list of fragment
// indexes and send each fragment's result back as bytes, which this host hands to the job.
// Fragments of a host that leaves before answering, and those a host reports it could not
// run, run again here, unless the transaction has ended here meanwhile.
//
// What comes from other hosts is taken as hostile: a message is read in full and checked
// before anything changes, indexes and counts must fit the execution they name, results are
// taken only from the host the fragment was given to and only once, and nothing is taken from
// a host that is not a member.
#pragma once

#include "base/math/counter/wrap_counter.h"
#include "base/stlext/pointers.h"
#include "base/thread/thread.h"
#include "db/core/fragmented_job.h"
#include "db/jobtx/update_list.h"
#include "sched/jobs/scheduler.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace MSG {
class Iovector;
}
namespace SERIAL {
class Deserialization_manager;
class Buffer_serializer;
}
namespace DBTX {

// What the fragment scheduler needs of its database and of the cluster. A database without a
// network gives none: its host is alone.
class Fragment_host {
public:
    virtual ~Fragment_host() {}
    virtual uint32_t get_own_id() = 0;
    // 1 for a host alone.
    virtual uint32_t get_nr_of_hosts() = 0;
    // Whether host is a member of the cluster now (this host included).
    virtual bool is_member(uint32_t host) = 0;
    // To one host, or to all with host 0. The caller keeps its reference.
    virtual void send(MSG::Iovector* message, uint32_t host) = 0;
    // The transaction, pinned for the caller, or null. ended tells a transaction that was
    // here and is over from one whose creation has not arrived yet.
    virtual DB::Transaction* find_transaction(MATH::Wrap_counter id, bool* ended) = 0;
    // The updates of the transaction that this host has received, in list order.
    virtual std::vector<DB::Update> get_received_updates(DB::Transaction* transaction) = 0;
    // Blocks until every listed update of another host has arrived here.
    virtual void wait_for_updates(DB::Transaction* transaction, DB::Update_list* list) = 0;
    virtual SERIAL::Deserialization_manager* get_deserialization_manager() = 0;
};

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

// Runs fragment k as the job's fragment list[k] of the total count: the fragments this host
// took in a distributed execution, and those it runs again for a host that left.
class Repetion_job : public SCHEDTX::Fragmented_job {
public:
    Repetion_job(const std::vector<uint32_t>* list, DB::Fragmented_job* job, uint64_t total)
        : m_list(list), m_job(job), m_total(total)
    {
    }
    bool needs_gpu() override { return m_job && m_job->needs_gpu(); }
    void execute_fragment(SCHED::Worker_thread* worker, DB::Transaction* transaction,
                          uint64_t index, uint64_t count) override;

private:
    const std::vector<uint32_t>* m_list;
    DB::Fragmented_job* m_job;
    uint64_t m_total;
};

class Fragment_scheduler;

// The originating side of one distributed execution; it lives in the frame of the caller of
// execute_fragmented. Everything but the job and the lists is changed under the fragment
// scheduler's lock.
struct Remote_active_job {
    enum Fragment_state : uint8_t { PENDING, RECEIVED, GIVEN_UP };

    DB::Transaction* transaction = nullptr;
    uint64_t count = 0;
    uint64_t remote_count = 0;
    DB::Fragmented_job* job = nullptr;
    std::vector<uint32_t> own;
    THREAD::Condition completion;
    // Remote fragments integrated or given up.
    uint64_t integrated = 0;
    bool signalled = false;
    // Host id -> its fragments, in increasing order.
    std::map<uint32_t, std::vector<uint32_t>> assignment;
    // Per fragment: the host it was given to, and whether its result came.
    std::vector<uint32_t> host_of;
    std::vector<Fragment_state> state;
    std::vector<uint32_t> repetition;
};

// The receiving side: the fragments another host gave this host, queued on the workers
// without waiting. It deletes itself, and the job it read, after its last fragment.
class Delegated_active_job : public SCHEDTX::Fragmented_job {
public:
    struct Queued_result {
        uint64_t index;
        std::string bytes;
    };

    Delegated_active_job(uint32_t execution_id, uint32_t sender, Fragment_scheduler* owner,
                         uint64_t count, std::unique_ptr<DB::Fragmented_job> job,
                         std::vector<uint32_t> indexes,
                         STLEXT::Intrusive_ptr<DB::Transaction> transaction);
    ~Delegated_active_job() override;
    bool needs_gpu() override { return m_job->needs_gpu(); }
    void execute_fragment(SCHED::Worker_thread* worker, DB::Transaction* transaction,
                          uint64_t index, uint64_t count) override;

    DB::Update_list& get_update_list() { return m_updates; }
    DB::Fragmented_job* get_job() const { return m_job.get(); }
    DB::Transaction* get_transaction() const { return m_transaction.get(); }
    uint32_t get_execution_id() const { return m_execution_id; }
    uint32_t get_sender() const { return m_sender; }
    size_t get_nr_of_fragments() const { return m_indexes.size(); }

private:
    friend class Fragment_scheduler;

    uint32_t m_execution_id;
    uint32_t m_sender;
    Fragment_scheduler* m_owner;
    uint64_t m_count;
    uint64_t m_remaining;
    std::unique_ptr<DB::Fragmented_job> m_job;
    std::vector<uint32_t> m_indexes;
    STLEXT::Intrusive_ptr<DB::Transaction> m_transaction;
    std::mutex m_lock;
    DB::Update_list m_updates;
    bool m_updates_awaited = false;
    std::deque<Queued_result> m_queue;
    uint64_t m_queued_bytes = 0;
};

class Fragment_scheduler {
public:
    // Results of a delegated host leave in one message once more than this many bytes wait,
    // or with the last fragment.
    static const uint64_t BATCH_BYTES = 0x3FFF;
    // Requests for transactions whose creation has not arrived yet wait here, at most this
    // many: a peer must not make this host keep requests without bound.
    static const size_t MAX_HELD_REQUESTS = 256;

    explicit Fragment_scheduler(SCHED::IScheduler* scheduler, Fragment_host* host = nullptr);
    // Waits for the fragments delegated here that still run: they report through this
    // scheduler.
    ~Fragment_scheduler();

    // Returns when every fragment has run; false when the scheduler could not run the job
    // (none attached, or the job needs a GPU this host does not have).
    bool execute_fragmented(DB::Transaction* transaction, DB::Fragmented_job* job,
                            uint64_t count);
    // Tells every job of that transaction that runs here to cancel, and every other host to
    // do the same.
    void cancel_jobs_for_transaction(MATH::Wrap_counter transaction_id);
    void remove_job(DB::Fragmented_job* job);
    void set_scheduler(SCHED::IScheduler* scheduler) { m_scheduler.store(scheduler); }
    size_t get_nr_of_registered_jobs();

    // Messages of other hosts; the message stays the caller's.
    void delegate_fragments_req_pdu_handler(MSG::Iovector* message, uint32_t sender);
    void fragments_finished_ind_pdu_handler(MSG::Iovector* message, uint32_t sender);
    void cancel_transaction_fragments_ind(MSG::Iovector* message, uint32_t sender);
    // A host joined (true) or left the cluster.
    void membership_callback(uint32_t host, bool joined);
    // Transactions became known here: held requests for them are taken now. With give_up,
    // no creation is to be expected any more for those still unknown (a new synchronizer
    // has told every host what it knows): their senders are told the fragments did not run
    // here.
    void retry_held_requests(bool give_up = false);

    // Called by a delegated record after each fragment, under the record's lock.
    void handle_finished_job(Delegated_active_job* record, uint32_t destination,
                             SERIAL::Buffer_serializer* serializer, uint32_t execution_id,
                             uint64_t index);

    size_t get_nr_of_active_executions();
    size_t get_nr_of_delegated();
    size_t get_nr_of_held_requests();
    Fragment_host* get_host() const { return m_host; }

private:
    friend class Delegated_active_job;

    struct Held_request {
        STLEXT::Intrusive_ptr<MSG::Iovector> message;
        uint32_t sender;
    };

    bool run_distributed(SCHED::IScheduler* scheduler, DB::Transaction* transaction,
                         DB::Fragmented_job* job, uint64_t count);
    // true when the request is done with (taken or refused), false to hold it.
    bool take_delegation(MSG::Iovector* message, uint32_t sender);
    void send_results(Delegated_active_job* record);
    // Tells sender that these fragments of its execution do not run here.
    void answer_not_run(uint32_t sender, uint32_t execution_id,
                        const std::vector<uint32_t>& indexes);
    // Lock held: answers a held request that goes without running; the caller lets go of it.
    void refuse_held_locked(const Held_request& held);
    void delegated_finished(Delegated_active_job* record);
    // Lock held: cancels and unregisters the jobs of the transaction.
    void cancel_locked(MATH::Wrap_counter transaction_id);
    // Lock held: completes the execution once every remote fragment is accounted for.
    static void check_complete_locked(Remote_active_job* execution);

    std::atomic<SCHED::IScheduler*> m_scheduler;
    Fragment_host* m_host;
    std::mutex m_lock;
    std::atomic<uint32_t> m_next_execution_id{0};
    std::map<uint32_t, Remote_active_job*> m_executions;
    // Every job running fragments here, with its transaction's id.
    std::multimap<DB::Fragmented_job*, MATH::Wrap_counter> m_jobs;
    // Sender and execution id of each delegated record still running here: a request that
    // names one again is a duplicate.
    std::set<std::pair<uint32_t, uint32_t>> m_delegated;
    std::condition_variable m_delegated_done;
    std::deque<Held_request> m_held;
    std::atomic<size_t> m_nr_of_held{0};
};

} // namespace DBTX
} // namespace QV
