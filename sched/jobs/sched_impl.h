// The scheduler of one host: job records in the job map, the CPU and GPU run queues, the
// worker pool, and the reading threads that run or wait for jobs.
//
// Lock order, outer first: a job record's lock; then a run-queue lock, the sticky-map lock,
// the thread-pool lock and the job-map lock; the thread-pool lock before the sub-job
// scheduler's lock and before a worker's wake lock; the hand-over rings take no lock. Under
// the job-map lock a record's lock is only tried, never waited for. Nobody sleeps holding one.
// Counters, queue lengths and fragment indexes are atomics, so that the common paths of
// advising, reading and running take as few of these locks as they can.
#pragma once

#include "base/thread/thread.h"
#include "db/core/element.h"
#include "db/core/fragmented_job.h"
#include "sched/jobs/block_pool.h"
#include "sched/jobs/brief_lock.h"
#include "sched/jobs/cluster_sched.h"
#include "sched/jobs/host_table.h"
#include "sched/jobs/key_table.h"
#include "sched/jobs/job.h"
#include "sched/jobs/sched_http.h"
#include "sched/jobs/scheduler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace QV {
namespace SCHED {

class Sched_impl;
struct Scheduled_sub_job;
class Job_ptr;

// A run of fragments a thread took from a sub-job: [begin, end), and the share it came from
// and goes on taking from (NO_SHARE for a thread that holds none).
struct Fragment_range {
    static const uint32_t NO_SHARE = ~0u;
    uint64_t begin = 0;
    uint64_t end = 0;
    uint32_t share = NO_SHARE;
};

// A counted reference to a job record, the count kept in the record itself, as the map, the
// queues, the workers and the readers pass records between them at every job: a shared
// pointer's count sat in a block of its own before the record, with a weak count and a
// deleter called through a table, and the only-reference question had no ordered answer.
class Job_ref {
public:
    Job_ref() = default;
    Job_ref(std::nullptr_t) {}
    Job_ref(const Job_ref& other);
    Job_ref(Job_ref&& other) noexcept : m_record(other.m_record) { other.m_record = nullptr; }
    ~Job_ref() { reset(); }
    Job_ref& operator=(const Job_ref& other)
    {
        Job_ref(other).swap(*this);
        return *this;
    }
    Job_ref& operator=(Job_ref&& other) noexcept
    {
        Job_ref(std::move(other)).swap(*this);
        return *this;
    }
    // A new record from the job-record blocks, referred to by this alone.
    static Job_ref make();
    // A second reference to a record made by this thread that no other thread can reach yet,
    // counted with a plain store: the advise of a new record hands one to a hand-over ring,
    // and a locked increment there was one more fence per job on the advising thread.
    Job_ref share_unreached() const;

    Job_ptr* get() const { return m_record; }
    Job_ptr* operator->() const { return m_record; }
    Job_ptr& operator*() const { return *m_record; }
    explicit operator bool() const { return m_record != nullptr; }
    // Inline as far as the null test: a record moves through the map's slots, the run queue
    // and the rings by moves that each let go of a reference left null. With the whole
    // release in one body gcc inlined none of it and called that body for every such move,
    // a dozen calls a job on the advising and reading thread.
    void reset()
    {
        if (Job_ptr* record = m_record) {
            m_record = nullptr;
            release(record);
        }
    }
    void swap(Job_ref& other) noexcept { std::swap(m_record, other.m_record); }
    long use_count() const;
    // Whether no other reference is left. Ordered after everything the holders of the others
    // did with the record before they let go: a record out of the map that nobody else holds
    // cannot be reached by any other thread, and needs no lock.
    bool unique() const;

    friend bool operator==(const Job_ref& a, const Job_ref& b) { return a.m_record == b.m_record; }
    friend bool operator!=(const Job_ref& a, const Job_ref& b) { return a.m_record != b.m_record; }
    friend bool operator==(const Job_ref& a, std::nullptr_t) { return !a.m_record; }
    friend bool operator!=(const Job_ref& a, std::nullptr_t) { return a.m_record != nullptr; }
    friend bool operator==(std::nullptr_t, const Job_ref& a) { return !a.m_record; }
    friend bool operator!=(std::nullptr_t, const Job_ref& a) { return a.m_record != nullptr; }

private:
    explicit Job_ref(Job_ptr* record) : m_record(record) {}
    // Lets go of one reference to record, destroying it with the last. Out of line, so that
    // both compilers inline the null test: with the release inlined into it, clang stopped
    // inlining the destructor.
    static void release(Job_ptr* record);
    Job_ptr* m_record = nullptr;
};

// Owns one object, as std::unique_ptr does, but its destruction writes nothing: the standard
// library's stores a null after the delete, which clang keeps where gcc drops it. Those
// stores, on the destruction of every record, wrote the record's last line, which only the
// worker that ran the job had read since the record was made, and the reader waited for the
// worker's copy to go at its next locked instruction, the job map's lock.
template <class T>
class Record_owned {
public:
    Record_owned() = default;
    Record_owned(const Record_owned&) = delete;
    Record_owned& operator=(const Record_owned&) = delete;
    ~Record_owned() { delete m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    void reset(T* object = nullptr)
    {
        T* old = m_object;
        m_object = object;
        delete old;
    }
    std::unique_ptr<T> take()
    {
        std::unique_ptr<T> taken(m_object);
        m_object = nullptr;
        return taken;
    }

private:
    T* m_object = nullptr;
};

// The conditions of threads waiting for something of a record, one pointer wide until a thread
// waits: most records never have a waiter, and three vectors took more than a cache line of
// every record, which advising writes and removing reads at every job.
class Waiter_list {
public:
    void push_back(THREAD::Condition* waiter)
    {
        if (!m_list)
            m_list.reset(new std::vector<THREAD::Condition*>);
        m_list->push_back(waiter);
    }
    THREAD::Condition* const* begin() const { return m_list ? m_list->data() : nullptr; }
    THREAD::Condition* const* end() const
    {
        return m_list ? m_list->data() + m_list->size() : nullptr;
    }
    size_t size() const { return m_list ? m_list->size() : 0; }
    bool empty() const { return size() == 0; }
    THREAD::Condition* operator[](size_t i) const { return (*m_list)[i]; }
    void erase_at(size_t i) { m_list->erase(m_list->begin() + static_cast<std::ptrdiff_t>(i)); }
    void clear()
    {
        if (m_list)
            m_list->clear();
    }

private:
    Record_owned<std::vector<THREAD::Condition*>> m_list;
};

// The scheduler's record of one job: one tag in one creation transaction.
class Job_ptr {
public:
    Job_ptr() {}
    ~Job_ptr() { delete m_result.load(std::memory_order_relaxed); }
    Job_ptr(const Job_ptr&) = delete;
    Job_ptr& operator=(const Job_ptr&) = delete;

    // Runs with m_lock held. Runnable is entered only from dormant.
    void set_status(Job_status status, bool announce, uint32_t host,
                    const std::vector<DB::Tag>* created_tags = nullptr);
    Job_status get_status() const { return m_status; }
    Job* get_job() const { return m_job; }
    DB::Tag get_tag() const { return m_tag; }
    MATH::Wrap_counter get_transaction_id() const { return m_transaction_id; }
    // Wakes every thread in the three wait lists; m_lock held.
    void wake_all_waiters();
    // The result, null when there is none, which the record no longer holds; m_lock held.
    DB::Element_base* take_result()
    {
        // A load and a store, as the lock orders them: an exchange is a locked instruction.
        DB::Element_base* result = m_result.load(std::memory_order_relaxed);
        if (result)
            m_result.store(nullptr, std::memory_order_relaxed);
        return result;
    }

    // The fields a run changes and a reader of the result reads come first, on the line the
    // record's reference count shares: a reader collecting a job a worker ran then misses on
    // one line of the record, not on three.
    //
    // Job_ref's count; the record goes with the last reference.
    std::atomic<uint32_t> m_references{1};
    // Held for a few instructions at a time: one byte, taken with one exchange and let go
    // with a plain store, where a mutex's unlock was a second locked instruction on a line
    // the workers and the reading thread pass between them at every job.
    Brief_mutex m_lock;
    // Changed under the run-queue locks, not under m_lock. Only a holder of m_lock queues the
    // record, so with m_lock held a false flag stays false and may be read without the
    // queue's lock. Beside the lock, in the bytes before the status: a removal and a reader
    // running the job look at them, and on the queue links' line they cost those a line more.
    std::atomic<bool> m_in_queue{false};
    std::atomic<bool> m_in_gpu_queue{false};
    Job_status m_status = JOB_DORMANT;
    uint32_t m_exec_done_host = 0;
    // Raised each time a run of the job ends, after its status became done, with m_lock held:
    // a reader that waits a short while for the end watches it without the lock.
    std::atomic<uint32_t> m_runs_done{0};
    // A result a worker computed that no reader has taken yet (owned). Changed with m_lock
    // held; read without it only to ask for the result's line ahead of its reader.
    std::atomic<DB::Element_base*> m_result{nullptr};
    // The transaction an advised job runs in, pinned while the record is queued.
    DB::Transaction* m_transaction = nullptr;
    DB::Info* m_info = nullptr;
    uint32_t m_schedule_host = 0;
    uint32_t m_exec_host = 0;
    // Read by the workers, written when the record is made.
    Job* m_job = nullptr;
    DB::Tag m_tag;
    MATH::Wrap_counter m_exec_transaction_id;
    MATH::Wrap_counter m_transaction_id;
    uint32_t m_sync_token = 0;
    Sched_impl* m_owner = nullptr;
    bool m_stolen = false;
    int m_steal_count = 0;
    uint32_t m_delegated_to = 0;
    uint32_t m_delegated_from = 0;
    uint32_t m_order_number = 0;
    // The run queue's links, and the queue's reference to the record while it is queued;
    // changed under the queue's lock. Kept in the record, so that queueing allocates nothing.
    Job_ptr* m_queue_next = nullptr;
    Job_ptr* m_queue_previous = nullptr;
    Job_ref m_queue_hold;
    Waiter_list m_done_waiters;
    Waiter_list m_sync_waiters;
    Waiter_list m_steal_waiters;
    std::vector<DB::Tag> m_created_tags;
    // Updates that must have arrived before the job runs here (a job another host handed
    // over), null when none.
    Record_owned<DB::Update_list> m_update_list;
};

inline Job_ref::Job_ref(const Job_ref& other) : m_record(other.m_record)
{
    if (m_record)
        m_record->m_references.fetch_add(1, std::memory_order_relaxed);
}

inline Job_ref Job_ref::make()
{
    return Job_ref(new (Sized_blocks<sizeof(Job_ptr)>::allocate()) Job_ptr);
}

inline Job_ref Job_ref::share_unreached() const
{
    m_record->m_references.store(m_record->m_references.load(std::memory_order_relaxed) + 1,
                                 std::memory_order_relaxed);
    return Job_ref(m_record);
}

inline long Job_ref::use_count() const
{
    return m_record ? static_cast<long>(m_record->m_references.load(std::memory_order_acquire)) : 0;
}

inline bool Job_ref::unique() const
{
    return m_record && m_record->m_references.load(std::memory_order_acquire) == 1;
}

// Hands CPU records from advising threads to workers: a bounded queue of many producers and
// many consumers. Every CPU worker has one of its own, which it takes from first and the
// others steal from when theirs is empty: one ring shared by all workers had every worker
// fight over its take index at every job, and the advising thread meet that fight at every
// push. A record here has left the run queue (its flag is false): a reader may run it
// meanwhile, and the worker taking it then passes over it, as over any record it dequeued.
//
// A pusher claims its place by moving the push index on, fills the slot and then publishes
// it through the slot's own sequence number; a taker claims the take index only once the
// sequence says the slot is full, and gives the slot back through the sequence again. No lock
// is taken on either end. Workers looking for work read the take index and the slot it points
// at, never the push index: a push writes the push index's line without a looking worker
// having taken it away, and the slot's line, which goes to the worker it is handed to anyway.
class Handover_ring {
public:
    static constexpr size_t SIZE = 1024;
    Handover_ring();
    // False when the ring is full. *position (when given) is the place the record took, for
    // is_oldest. The reference is moved into the ring only when the push succeeds: a caller
    // that gives its own needs no increment here and no decrement once it lets go of it.
    // Published sequentially consistent, for a pusher that reads the sleepers' count next;
    // without `ordered` only released, for one that wakes sleepers later behind a fence of
    // its own (an advise batch), as that store is a full fence on every advise.
    bool push(Job_ref&& record, uint32_t order, size_t* position = nullptr, bool ordered = true);
    // A push in two steps: the place first, false when the ring is full, and the record put
    // there later, by the same thread and soon, as until then the takers stop at that place.
    // An advise claims the place before it makes the record: the claim is a locked
    // instruction, which waited for the stores of the record made just before it, and the
    // publication waited once more for the slot's line; claimed first, the two wait together.
    bool claim(size_t* position);
    void fill(size_t position, Job_ref&& record, uint32_t order, bool ordered = true);
    bool push(const Job_ref& record, uint32_t order, size_t* position = nullptr,
              bool ordered = true)
    {
        Job_ref copy(record);
        return push(std::move(copy), order, position, ordered);
    }
    Job_ref pop();
    // The order number of the oldest record, false when none is there. A hint: the record
    // may be taken meanwhile.
    bool front_order(uint32_t* order) const;
    // Records pushed and not taken yet.
    size_t length() const
    {
        const size_t taken = m_pop.load();
        return m_push.load() - taken;
    }
    // Whether the record pushed at position is the oldest not taken: no record was waiting
    // when it came, or all that were have been taken since. False once it is taken itself.
    bool is_oldest(size_t position) const { return m_pop.load() == position; }
    // Asks for the slot a push fills, for writing: its taker wrote it last. With ahead, the
    // slot that many pushes after the next.
    void prefetch_push(size_t ahead = 0) const
    {
        prefetch_for_write(&m_slots[(m_push.load(std::memory_order_relaxed) + ahead) % SIZE]);
    }
    // Whether the oldest place holds a published record. A place claimed and not filled yet
    // counts as empty, also when younger ones are filled: its pusher wakes for them.
    bool has_ready() const;

private:
    // A slot per cache line: the pusher filling one slot and the worker emptying the one
    // before it do not write the same line.
    struct alignas(64) Slot {
        std::atomic<size_t> sequence{0};
        // Read by front_order while a pusher may fill the slot again.
        std::atomic<uint32_t> order{0};
        Job_ref record;
    };
    // Read by everyone and never written after construction: on a line of its own.
    alignas(64) std::unique_ptr<Slot[]> m_slots;
    // Written by the pushers alone and by the takers alone: the owner taking from its ring
    // does not move the line the advising thread pushes through.
    alignas(64) std::atomic<size_t> m_push{0};
    alignas(64) std::atomic<size_t> m_pop{0};
};

// A worker thread of the pool. CPU workers are made by the scheduler; GPU workers by the GPU
// renderer, which derives from this class to bind its device.
class Worker_thread : public THREAD::Thread {
public:
    Worker_thread() {}
    ~Worker_thread() override {}

    void run() override;
    virtual void initialize() {}
    virtual void uninitialize() {}
    virtual DB::Element_base* execute_job(DB::Transaction* transaction, Job* job);
    virtual void execute_fragment(DB::Transaction* transaction, DB::Fragmented_job* job,
                                  uint64_t index, uint64_t count);
    virtual void execute_fragment_remote(SERIAL::Serializer* serializer,
                                         DB::Transaction* transaction, DB::Fragmented_job* job,
                                         uint64_t index, uint64_t count);

    void set_params(Sched_impl* scheduler, DB::Database* database, int type);
    int get_type() const { return m_type; }
    void set_shutdown_flag(bool on) { m_shutdown.store(on); }
    bool get_shutdown_flag() const { return m_shutdown.load(); }
    // Hands a sub-job to a worker just taken off its sleeping list, and wakes it.
    void set_sub_job(Scheduled_sub_job* sub_job, const Fragment_range& range);
    // 0 both queues empty, 1 the CPU queue's record came first, 2 the GPU queue's.
    int get_next_thread_type();
    // With steal, from the other workers' rings too once its own is empty; *stolen as
    // Sched_impl::job_take_cpu sets it.
    Job_ref get_next_job(bool steal = true, bool* stolen = nullptr);
    // The hand-over ring this worker takes from first.
    void set_ring(size_t ring) { m_ring = ring; }
    size_t get_ring() const { return m_ring; }
    // The worker's number in the pool, from 0: the share of a sub-job's fragments it takes.
    void set_number(uint32_t number) { m_number = number; }
    uint32_t get_number() const { return m_number; }
    void process_job(const Job_ref& record);
    // Sets the wake flag and signals. With arriving, the count of woken workers on their way
    // that the waker raised for this one: the worker lowers it once it is awake.
    void wake(std::atomic<int>* arriving = nullptr);
    const Job_execution_context& get_context() const { return m_context; }

protected:
    Job_execution_context m_context;

private:
    void sleep();
    // The pin of a job's transaction that this worker took over lets go when the worker
    // turns to another transaction or to anything but the next job: every pin and unpin
    // writes the transaction's counter, and the advising thread pins there at every advise,
    // so a worker letting go after each job moved the counter's line between the two at every
    // job. A pin let go later only keeps the transaction longer, never shorter, than its jobs.
    void defer_unpin(DB::Transaction* transaction);
    void release_pins();
    // Runs the sub-job set_sub_job handed over, outside the wake lock; false when there is none.
    bool run_handed_sub_job();
    // True when a job of the worker's kind was queued within a short while. A worker that
    // goes to join a call first wakes the next sleeper for it while fragments are left.
    bool wait_for_work();

    std::mutex m_wake_lock;
    std::condition_variable m_wake_condition;
    bool m_wake_flag = false;
    // The count this worker lowers once awake; set with m_wake_lock held.
    std::atomic<int>* m_arriving = nullptr;
    Sched_impl* m_scheduler = nullptr;
    DB::Database* m_database = nullptr;
    // Set with m_wake_lock held; read without it first so that a worker with nothing handed
    // over does not take its wake lock on every turn of its loop.
    std::atomic<bool> m_sub_job_pending{false};
    Scheduled_sub_job* m_sub_job = nullptr;
    Fragment_range m_sub_job_range;
    int m_type = 0;
    size_t m_ring = 0;
    uint32_t m_number = 0;
    std::atomic<bool> m_shutdown{false};
    // The pins of the jobs this worker ran last, all of one transaction, not let go yet.
    DB::Transaction* m_pinned = nullptr;
    uint32_t m_pins_held = 0;
};

// One execute_fragmented call. Its fragments are split into shares at the start, one for the
// calling thread and one for each worker of the pool, and a thread works from the share of its
// own worker number: every call gives a worker the same fragments, so the lines a loop over an
// array writes stay on the core that wrote them last time, where one counter for all handed
// the same index to another thread at every call. A thread takes runs of m_chunk from the
// bottom of its share, so that one taken off its core on a busy machine holds back no more
// than a run; when its share is empty it takes over a share nobody works from, else the top
// half of the largest share left, as its own, or, when that is shorter than two runs, a run
// from its bottom.
//
// A share is one word, bottom and end in units (one fragment, or more where the count does not
// fit 32 bits), changed by compare-and-swap only: its owner and a thief race for it and one
// wins. Nobody writes an empty share but its owner, so a thief that took a half stores it into
// its own share; and units are handed out once, so an old word never comes back (no ABA).
// A thread that finds no unit left anywhere closes the record (m_open), takes it out of the
// published slot and unlinks it from its queue: only the closer unlinks. A closer running
// fragments unlinks before it counts them as finished, so the record cannot complete first;
// a closer that joined holds a join from before its first take until it is done with the
// record. A thread joining through the published slot counts itself there, one joining
// under the queue lock in the record (m_joins), and lets go once it has its first run or has
// given up; the record's end waits for that, and takes no lock. A thread counts the
// fragments it ran as finished only once it found none left, all at once: once counted, a
// record may be gone (the waiter returned, or the finisher freed it).
// Shares and counters have lines of their own, as each is written by its own threads.
struct Scheduled_sub_job {
    static const uint32_t MAX_SHARES = 32;
    struct alignas(64) Share {
        // Bottom in the low half, end in the high half.
        std::atomic<uint64_t> range{0};
        // Claimed by the thread working from this share.
        std::atomic<bool> owned{false};
    };
    THREAD::Condition* m_waiter = nullptr;
    SCHEDTX::Fragmented_job* m_task = nullptr;
    bool m_gpu = false;
    uint64_t m_count = 0;
    // Fragments per unit, and the units.
    uint64_t m_unit = 1;
    uint64_t m_units = 0;
    // Units a thread takes at once.
    uint64_t m_chunk = 1;
    uint32_t m_share_count = 1;
    DB::Transaction* m_transaction = nullptr;
    Scheduled_sub_job* m_next = nullptr;
    Scheduled_sub_job* m_previous = nullptr;
    alignas(64) std::atomic<bool> m_open{true};
    // Shares with units left, never below their true number: a share's count goes up before
    // a thief fills it and down after a take empties it. A thread that finds it at 0 knows
    // without a look at every share's line that nothing is left to steal, which at the end
    // of a call on fifteen threads cost the last thread about fifteen misses before it could
    // count its fragments finished. Read at every steal beside m_open, so on its line.
    std::atomic<int32_t> m_shares_left{0};
    // Units run, each thread adding its own at once when it found none left: the add that
    // reaches m_units ends the call, and is the finisher's last access to a record whose
    // caller looks for that end. A caller that stopped looking adds ASLEEP before it waits
    // for the condition; whichever comes second knows whether the signal is needed. One
    // word, as a mark of the end apart from the count cost the finisher a second locked
    // change, of a line the caller read at every look.
    alignas(64) std::atomic<uint64_t> m_finished{0};
    static constexpr uint64_t ASLEEP = uint64_t(1) << 63;
    alignas(64) std::atomic<int32_t> m_workers{0};
    // Whether the record went into the published slot, so that its end counts as a change
    // of calls.
    bool m_was_published = false;
    // While the record is published (Sub_job_scheduler::publish), PUBLISHED less the joins
    // let go that it took through the slot; once withdrawn, the joins not let go yet; and
    // the joins made under the queue lock not let go yet. The record goes only at 0.
    std::atomic<int64_t> m_joins{0};
    static constexpr int64_t PUBLISHED = int64_t(1) << 40;
    Share m_shares[MAX_SHARES];

    // Splits count fragments among shares shares (at least 1), each take chunk units long.
    void split(uint64_t count, uint32_t shares, uint64_t chunk);
    bool all_taken() const { return !m_open.load(); }
    // Counts one more thread working on the record, unless limit already do.
    bool reserve_worker(int32_t limit);
    // Claims the share preferred, or another free one; NO_SHARE when all are claimed.
    uint32_t claim_share(uint32_t preferred);
    void release_share(uint32_t share);
    // The next run for a thread holding share (or none); false when no unit was left to take,
    // with closed set when this thread closed the record and so must unlink it.
    // The share may change: a thread takes over a share nobody works from, letting go of its
    // own, empty one.
    bool take(uint32_t share, Fragment_range* range, bool* closed);
    // A run from the bottom of the thread's own share, in units; false when it is empty.
    bool take_own(uint32_t share, uint64_t* bottom, uint64_t* end);
    static uint64_t pack(uint64_t bottom, uint64_t end) { return bottom | end << 32; }
    static uint64_t bottom_of(uint64_t word) { return word & 0xFFFFFFFFu; }
    static uint64_t end_of(uint64_t word) { return word >> 32; }
};

class alignas(64) Sub_job_scheduler {
public:
    explicit Sub_job_scheduler(Sched_impl* scheduler) : m_scheduler(scheduler) {}

    bool execute_fragmented(DB::Transaction* transaction, SCHEDTX::Fragmented_job* task,
                            uint64_t count, bool wait);
    // Thread-pool lock held by the caller.
    void start_sub_jobs();
    void do_sub_job(Worker_thread* worker, Scheduled_sub_job* record, Fragment_range range);
    // A worker counted active and awake runs fragments of a queued sub-job of its kind, as
    // one handed a sub-job would; false when none has an index left for it.
    bool join_queued(Worker_thread* worker, bool gpu);
    // Joins the published record without the queue lock, as join_queued would; *met tells
    // whether there was one.
    bool join_published(Worker_thread* worker, bool* met);
    // After the workers ended: runs what is still queued on the calling thread, so that no
    // caller waits for ever and no record is lost.
    void drain();
    int32_t get_nr_of_active_sub_jobs() const { return m_active_sub_jobs.load(); }
    int32_t get_nr_of_active_fragments() const { return m_active_fragments.load(); }
    // Whether a record waits in a queue for workers, read without the lock: a thread that
    // frees a place in the pool only looks for sub-jobs to start when one waits.
    bool has_queued() const { return m_queued.load() != 0; }
    // The count has_queued reads: a worker that found no room in the records queued tells
    // from a change of it that there may be room now.
    uint64_t queued() const { return m_queued.load(); }
    // Whether a record of the kind with fragments left waits in its queue.
    bool has_queued(bool gpu) const
    {
        return (m_queued.load() & (gpu ? ~CPU_QUEUED : CPU_QUEUED)) != 0;
    }
    // Calls published or ended so far, those a worker could join: a worker looking for work
    // tells from it that calls follow one another, even those it found no room in or never
    // saw, and that one it found full still runs.
    uint64_t call_changes() const { return m_call_changes.load(std::memory_order_relaxed); }
    // Wakes a sleeper of the kind to join a record queued with fragments left, unless a
    // worker looking for work will: a worker about to join passes the wake on before it joins,
    // while it holds nothing the call's threads wait for. A joiner that woke the next after
    // its first take held that run through the wake, which costs the waker about as long as
    // a call of a few thousand short fragments, and the call waited for it.
    void pass_wake_on(bool gpu)
    {
        if (has_queued(gpu))
            wake_joiner(gpu);
    }

private:
    struct Queue {
        Scheduled_sub_job* m_first = nullptr;
        Scheduled_sub_job* m_last = nullptr;
        uint64_t m_length = 0;
    };
    // The units a thread takes at once for count fragments: one for few fragments, so that
    // each can go to a thread of its own; for many, small enough that the threads still end
    // close together.
    uint64_t chunk_for(uint64_t units) const;
    // Units over the threads a call may have.
    uint64_t units_per_thread(uint64_t units) const;
    // Runs in a thread's share of many fragments. Each take is a locked change of the share's
    // line, which on fifteen threads cost about as much as a hundred short fragments: at 32
    // runs a share the takes were most of a call of a few thousand of them, where oneTBB's
    // workers split their ranges a few times only, and at 8 still a fifth more than at 4. A
    // thread taken off its core still holds back no more than a quarter of its share, which
    // the others steal the rest of.
    static constexpr uint64_t RUNS_PER_THREAD = 4;
    // Calls of fewer units per thread are handed out a unit at a time, and judged for running
    // on their caller alone.
    static constexpr uint64_t FEW_PER_THREAD = 64;
    // Fills a new record's fields for count fragments of task.
    void prepare(Scheduled_sub_job* record, DB::Transaction* transaction,
                 SCHEDTX::Fragmented_job* task, uint64_t count);
    void execute_fragmented_wait(DB::Transaction* transaction, SCHEDTX::Fragmented_job* task,
                                 uint64_t count);
    void execute_fragmented_nowait(DB::Transaction* transaction, SCHEDTX::Fragmented_job* task,
                                   uint64_t count);
    void append(Queue* queue, Scheduled_sub_job* record);
    void unlink(Queue* queue, Scheduled_sub_job* record);
    // The next run from share (or none) into range; false when nothing was left. The closer
    // unlinks the record, under m_lock unless locked says it is held.
    bool take_run(Scheduled_sub_job* record, uint32_t share, Fragment_range* range,
                  bool locked);
    // The first run for a thread joining the record, from a share it claims (the one
    // preferred if free), which it lets go of again when nothing was left.
    bool take_first(Scheduled_sub_job* record, uint32_t preferred, Fragment_range* range,
                    bool locked);
    // From record on, the first record with a unit left; m_lock held.
    Scheduled_sub_job* first_open(Scheduled_sub_job* record);
    // Runs the range, then further runs, until none is left; lets go of the range's share.
    // The record's finished word as this thread's count left it when that count finished
    // the record, else 0: once counted, the record may be gone unless its caller is asleep.
    uint64_t run_fragments(Worker_thread* worker, Scheduled_sub_job* record,
                           Fragment_range range, uint64_t* ran_here = nullptr);
    Queue* queue_of(Scheduled_sub_job* record) { return record->m_gpu ? &m_gpu : &m_cpu; }
    // The finishing thread's duty, with the record's waiter read before its fragments were
    // counted and the finished word they made: wake a caller asleep or free a record nobody
    // waits for. Lock not held.
    void complete(Scheduled_sub_job* record, THREAD::Condition* waiter, uint64_t finished);
    // Called before a complete record goes: withdraws it and waits for the joins taken
    // through the slot or under the lock to be let go (a closer among them has unlinked it
    // by then). Lock not held.
    void settle(Scheduled_sub_job* record);
    // Puts a CPU record just appended in the slot joiners read first, m_lock held; the record
    // it replaces stays in its queue. withdraw takes the record out of the slot if it is
    // still there.
    void publish(Scheduled_sub_job* record);
    void withdraw(Scheduled_sub_job* record);
    // Gives the record a word named the joins taken through that word.
    static void hand_back(uint64_t word);
    static Scheduled_sub_job* record_of(uint64_t word)
    {
        return reinterpret_cast<Scheduled_sub_job*>(static_cast<uintptr_t>(word & ADDRESS));
    }
    static constexpr uint64_t ADDRESS = (uint64_t(1) << 48) - 1;
    static constexpr uint64_t JOIN = uint64_t(1) << 48;
    // Wakes a sleeper of the kind to join the queued records, unless a worker looking for
    // work will; m_lock not held.
    void wake_joiner(bool gpu);
    // About what waking a sleeper on an idle processor costs the waker.
    static constexpr std::chrono::microseconds WAKE_WORTH{10};
    // Below about this much work a call runs faster on its caller alone than with joiners,
    // whose arrivals and line transfers cost more than the share they would take.
    static constexpr std::chrono::microseconds ALONE_WORTH{2};
    // Runs the whole call on its caller, and tells whether it still came out short.
    bool run_alone(Scheduled_sub_job* record, uint32_t share);

    Sched_impl* m_scheduler;
    // The lock and the queues on lines of their own, apart from the counts below and (the
    // class being aligned) from the scheduler's fields around this object: where they fell
    // on a line with fields the workers read at every turn, a call of a few fragments took
    // twice as long.
    alignas(64) std::mutex m_lock;
    Queue m_cpu;
    Queue m_gpu;
    // Records in both queues with units left: raised with m_lock held as a record is
    // appended, lowered by its closer before it takes the lock to unlink it. Read by every
    // worker looking for work. CPU records in the low half, GPU records in the high half.
    alignas(64) std::atomic<uint64_t> m_queued{0};
    static constexpr uint64_t CPU_QUEUED = 0xFFFFFFFFu;
    static constexpr uint64_t GPU_QUEUED_ONE = uint64_t(1) << 32;
    // On the line the looking workers read already.
    std::atomic<uint64_t> m_call_changes{0};
    std::atomic<int32_t> m_active_fragments{0};
    // The task whose last call, of few fragments per thread, came out short enough to run on
    // its caller alone: a call's first fragment cannot tell, as joiners held back while it
    // runs would cost a long call that fragment's time. Per scheduler, and only the last task,
    // so a task whose calls grow is run alone once more at most.
    alignas(64) std::atomic<const SCHEDTX::Fragmented_job*> m_short_task{nullptr};
    // The CPU record queued last, which a worker joins without the queue lock: each joiner
    // would otherwise wait in turn for that lock, and for a holder taken off its core. Its
    // address in the low 48 bits; in the high 16 the joins taken through this word, each an
    // add that reads the address at once, so the record cannot go between the read and the
    // count (the count of an empty word means nothing). The thread taking the record out
    // adds the count to its m_joins.
    alignas(64) std::atomic<uint64_t> m_published{0};
    std::atomic<int32_t> m_active_sub_jobs{0};
};

struct Sched_statistics {
    uint64_t known_jobs = 0;
    uint64_t executed_jobs = 0;
    // Of those, the jobs their readers ran, not a worker.
    uint64_t executed_by_readers = 0;
    uint64_t advised_jobs = 0;
    uint64_t accessed_jobs = 0;
    uint64_t deleted_jobs = 0;
    uint64_t delegated_jobs = 0;
    uint64_t received_delegations = 0;
    // Sleeping workers taken off their list and woken, for jobs or for fragments.
    uint64_t wakeups = 0;
};

class Sched_impl : public IScheduler {
    friend class Cluster_sched;

public:
    Sched_impl(CLUSTER::Cluster_manager* cluster, MSG::Selector* selector,
               DB::Database* database, HTTP::Server* server, const char* page_prefix,
               NET::Message_logger* logger, int thread_count, int max_active);
    // Shuts down when that was not done yet.
    ~Sched_impl() override;

    void shutdown() override;
    bool job_execute(Job* job, DB::Tag tag, DB::Transaction* transaction,
                     MATH::Wrap_counter creation_id, uint32_t* executing_host,
                     uint32_t* transmit_host, DB::Element_base** result) override;
    void job_advise(Job* job, DB::Info* info, DB::Tag tag, DB::Transaction* transaction,
                    MATH::Wrap_counter creation_id) override;
    void job_flushed(Job* job, DB::Tag tag, MATH::Wrap_counter creation_id) override;
    void job_remove(DB::Tag tag, MATH::Wrap_counter creation_id) override;
    std::vector<DB::Tag>* job_get_created_tags(DB::Tag tag,
                                               MATH::Wrap_counter creation_id) override;

    // One visit to the job map for a run of jobs; the records are destroyed outside it.
    void job_remove_many(const Job_name* jobs, size_t count) override;

    std::vector<uint32_t> get_hosts_in_cluster() override;
    void request_accept_jobs(uint32_t host, bool accept) override;
    uint32_t get_best_host(bool gpu) override;
    bool register_thread(Worker_thread* thread, int type) override;
    bool unregister_thread(Worker_thread* thread, int type) override;
    bool register_nonworker_thread(void* thread) override;
    bool unregister_nonworker_thread(void* thread) override;
    void set_gpu_scheduling(int gpu_count, Gpu_scheduling_opt option) override;
    int get_thread_pool_size() override { return m_pool_size.load(); }
    int get_max_thread_active() override { return m_max_active.load(); }
    int get_threads_limit() { return m_max_active.load(); }
    int get_active_thread_size() override { return m_active.load(); }
    // CPU workers on their sleeping list.
    int get_sleeping_worker_count() const { return m_sleeping_count.load(); }
    // Also the configured limit that the administration pages may not go above.
    void set_max_thread_active(int count) override;
    int get_configured_thread_limit() const { return m_thread_limit.load(); }
    // The number of threads allowed to run at once, within the configured limit (which stays
    // as it is, so a lowered count can be raised again). False when count is above it.
    bool set_active_thread_count(int count);
    // What the job pages show of one record.
    struct Job_row {
        DB::Tag tag;
        MATH::Wrap_counter transaction_id;
        Job_status status;
        bool has_job;
        bool needs_gpu;
        bool local;
        uint32_t schedule_host, exec_host, exec_done_host, delegated_to, delegated_from;
    };
    // Up to count records of the status, skipping the first `start` of them, in job-map order.
    std::vector<Job_row> job_map_rows(Job_status status, size_t start, size_t count);
    bool get_passive_mode() override { return m_passive.load(); }
    void set_passive_mode(bool on) override;
    void start_scheduling() override;
    void stop_scheduling() override;
    bool get_job_delegate() override { return m_job_delegate.load(); }
    void set_job_delegate(bool on) override { m_job_delegate.store(on); }
    Gpu_scheduling_opt get_gpu_job_delegate() override { return m_gpu_option.load(); }
    void set_gpu_job_delegate(Gpu_scheduling_opt option) override { m_gpu_option.store(option); }
    bool execute_fragmented(DB::Transaction* transaction, SCHEDTX::Fragmented_job* task,
                            uint64_t count, bool wait) override;
    void wait_for_condition(THREAD::Condition* condition) override;

    // Job map. job_map_add answers null once shutdown has begun; the job goes only into a
    // record it makes, the caller gives one found without job its job under the record's
    // lock. A record found or made is counted in *count, when given.
    //
    // With done given, a record found done whose lock is free gives its result to the
    // reader there and then, the map's reference keeping it meanwhile: done->taken tells,
    // and null is answered. A reader collecting finished jobs thus takes no reference of its
    // own and lets none go, two locked instructions on a line a worker wrote last. The
    // record's lock is only tried, as it ranks above the map's. A record found not done with
    // its lock taken is answered still locked (done->locked), for the reader that runs or
    // waits for it next under that lock: letting go and taking it again was one more locked
    // instruction for every job the reader came to before a worker did.
    struct Done_read {
        Job* job = nullptr;
        uint32_t* executing_host = nullptr;
        DB::Element_base** result = nullptr;
        bool taken = false;
        bool locked = false;
    };
    Job_ref job_map_add(Job* job, DB::Tag tag, MATH::Wrap_counter creation_id,
                                         MATH::Wrap_counter exec_id,
                                         std::atomic<uint64_t>* count = nullptr,
                                         Done_read* done = nullptr);
    Job_ref job_map_find(DB::Tag tag, MATH::Wrap_counter creation_id);
    // Asks for the lines a reader collecting consecutive tags reads next; the job map's lock
    // held.
    void prefetch_next_reads(MATH::Wrap_counter creation_id, DB::Tag tag);
    // Takes the record out of the map, null when it was not there.
    Job_ref job_map_take(DB::Tag tag, MATH::Wrap_counter creation_id);
    size_t job_map_size();
    bool job_map_sticky_add(DB::Tag tag, uint32_t host);
    bool job_map_sticky_find(DB::Tag tag, uint32_t* host);
    bool job_map_sticky_remove(DB::Tag tag);

    // Run queues.
    // A caller that lets go of its reference hands it over, and the queue keeps it without
    // counting it up and down.
    void job_enqueue(Job_ref record, bool gpu, bool prepend);
    Job_ref job_dequeue(bool gpu);
    void job_queue_remove(const Job_ref& record);
    // Order number of the first queued record, false when the queue is empty.
    bool job_queue_first_order(bool gpu, uint32_t* order);
    bool has_queued_jobs(bool gpu) const
    {
        if (gpu)
            return m_gpu_queue_length.load() != 0;
        return m_queue_length.load() != 0 || rings_length() != 0;
    }
    // Whether a CPU record is there to take, for a worker whose own ring is `own` looking for
    // work, in its own ring and the run queue, and with `all` in the other rings too: it reads
    // the lines a taker reads anyway, not those the advising thread writes at every push. A
    // record whose place is taken but which is not in yet is not counted.
    bool has_ready_cpu_jobs(size_t own, bool all) const;
    // Records in the hand-over rings, counted as Handover_ring::length counts them.
    size_t rings_length() const;
    // The next CPU record for a worker whose own ring is `ring`: handed over ones first, as
    // they are older than any in the run queue, its own ring's before the others', which
    // only with `steal`; *stolen (when given) is set when the record came from another's.
    Job_ref job_take_cpu(size_t ring = 0, bool steal = true, bool* stolen = nullptr);
    // The most records a worker moves from the run queue into the empty ring at once.
    static const size_t HANDOVER_REFILL = 64;
    // A sleeping worker of the kind is woken only when work of that kind waits in its queue;
    // answers the worker woken.
    Worker_thread* wake_for_queued(bool gpu);
    // Whether a job of the kind waits in its run queue or (CPU) a hand-over ring. Never
    // "none" while one does, also while workers take and move records; a place claimed and
    // not filled yet counts as none, as its pusher wakes for it.
    bool has_waiting_jobs(bool gpu) const;
    bool has_looking_worker(bool gpu) const { return (gpu ? m_gpu_looking : m_looking).load() != 0; }
    // Marks a worker of a kind that looks at its queue before sleeping, while it does.
    class Looking_worker {
    public:
        Looking_worker(Sched_impl* scheduler, bool gpu)
            : m_count(gpu ? scheduler->m_gpu_looking : scheduler->m_looking)
        {
            m_count.fetch_add(1);
        }
        ~Looking_worker() { m_count.fetch_sub(1); }
        Looking_worker(const Looking_worker&) = delete;
        Looking_worker& operator=(const Looking_worker&) = delete;

    private:
        std::atomic<int>& m_count;
    };

    // Pool accounting.
    void thread_active_inc();
    void thread_active_dec();
    void start_sub_jobs();
    // Puts a worker on its sleeping list. A worker that found no work leaves its active count
    // here, and is kept awake (and counted again) instead when work of its kind has been
    // queued since and there is room.
    void thread_pool_add(Worker_thread* worker, bool found_no_work);
    // Gives a free place to a queued sub-job, as leaving the active count does.
    void start_queued_sub_jobs();
    Worker_thread* thread_pool_wakeup();
    Worker_thread* thread_pool_gpu_wakeup();
    Worker_thread* allocate_worker_thread_locked();
    Worker_thread* allocate_worker_thread_gpu_locked();
    // Puts back a worker taken by allocate_worker_thread_locked that got no sub-job: it was
    // not woken yet, so it sleeps on as before.
    void release_worker_thread_locked(Worker_thread* worker);
    bool increment_thread_active_count();
    bool decrement_thread_active_count();
    void pool_size_dec() { m_pool_size.fetch_sub(1); }
    bool is_shutting_down() const { return m_shutting_down.load(); }
    // More threads active than the maximum: a worker that finds it so sleeps.
    bool is_above_maximum() const { return m_above_maximum.load(); }
    // Whether this thread is inside an Advise_batch of this scheduler.
    bool in_advise_batch() const;
    uint32_t get_own_id() const { return m_own_id; }
    DB::Database* get_database() const { return m_database; }
    CLUSTER::Cluster_manager* get_cluster_manager() const { return m_cluster; }
    MSG::Selector* get_selector() const { return m_selector; }
    NET::Message_logger* get_message_logger() const { return m_logger; }
    uint32_t get_synchronizer_id() const { return m_synchronizer_id; }
    Sub_job_scheduler* get_sub_job_scheduler() { return &m_sub_jobs; }
    Host_table* get_host_table() { return &m_hosts; }
    // The cluster side, null without a cluster manager.
    Cluster_sched* get_cluster_sched() const { return m_cluster_sched.get(); }
    void set_transaction_updates(Transaction_updates* updates);
    // A record's new status, told to the other hosts; the record's lock held.
    void announce_status(const Job_ptr& record, Job_status status,
                         const std::vector<DB::Tag>* created_tags)
    {
        if (m_cluster_sched)
            m_cluster_sched->announce(record, status, created_tags);
    }
    int get_gpu_worker_count();
    Sched_statistics get_statistics();
    // Counted in the stripe of the worker's ring, readers in the first.
    void count_executed(const Worker_thread* worker = nullptr);

    // A worker or a reading thread runs the record's job; m_lock not held. A reading thread
    // gets the result; a worker's result is kept in the record and null is returned.
    DB::Element_base* job_perform_execution(const Job_ref& record,
                                            DB::Transaction* transaction, Worker_thread* worker);
    void count_wakeup() { m_wakeups.fetch_add(1, std::memory_order_relaxed); }
    // A count changed only with the job map's lock held: a load and a store, where an atomic
    // addition was one more locked instruction per job on the advising thread.
    static void count_in_map(std::atomic<uint64_t>& count, bool up)
    {
        const uint64_t now = count.load(std::memory_order_relaxed);
        count.store(up ? now + 1 : now - 1, std::memory_order_relaxed);
    }

    // Advises made on this thread while one of these is alive wake nobody; when the last one
    // ends, as many sleepers as there are queued jobs are woken, each once. A thread storing
    // many jobs at once thus wakes every worker at most once for all of them.
    class Advise_batch {
    public:
        explicit Advise_batch(Sched_impl* scheduler);
        ~Advise_batch();
        Advise_batch(const Advise_batch&) = delete;
        Advise_batch& operator=(const Advise_batch&) = delete;

    private:
        Sched_impl* m_scheduler;
    };

private:
    // A record's key: its creation transaction's id above its tag.
    static uint64_t job_key(MATH::Wrap_counter creation_id, DB::Tag tag)
    {
        return static_cast<uint64_t>(creation_id.get_uint()) << 32 | tag.get_uint();
    }

    // The calling thread's nesting depth of reading and fragment calls into this scheduler.
    int& nesting_depth();
    void release_nesting_depth();
    // A reading thread's entry and exit: true when this is its outermost call, whose entry
    // takes a place in the active count and whose exit gives it back.
    bool enter_nesting();
    bool leave_nesting();
    // The same for a call that keeps where its depth was counted: *depth is set on entry and
    // handed to the exit, which looks the depth up again only when it lay outside the first
    // slot (a list entry may move while the call runs).
    bool enter_nesting(int** depth);
    bool leave_nesting(int* depth);
    bool job_suspend_execute(const Job_ref& record,
                             std::unique_lock<Brief_mutex>& lock, uint32_t* executing_host);
    // Where an advise left its record, for the wake-up after the record's lock is let go.
    struct Advised {
        // 1 when it went to the CPU workers, 2 to the GPU workers, 0 when no host took it.
        int queued = 0;
        // Its queue held nothing before it (run queue or GPU queue).
        bool was_empty = false;
        // Whether it goes into a ring once the record's lock is let go; the ring it went into,
        // null when it went to a run queue; its order number, and the place it took there.
        bool to_ring = false;
        Handover_ring* ring = nullptr;
        uint32_t order = 0;
        size_t position = 0;
    };
    // An advise of a job without a record yet, on a host alone: the record is made, set up
    // and pushed into a ring under the job map's lock, before any other thread can see it,
    // so that it needs neither its own lock nor a reference of the caller's. False when the
    // record was there already: the caller advises as for any record. *overflow is the record
    // when no ring took it, for the caller to queue under its lock.
    bool advise_new_record(Job* job, DB::Info* info, DB::Tag tag, DB::Transaction* transaction,
                           MATH::Wrap_counter creation_id, Advised* advised,
                           Job_ref* overflow);
    // Moves the record into the next ring with room, and answers that ring; null, the record
    // left as it was, when every ring is full.
    Handover_ring* push_to_ring(Job_ref& record, uint32_t order, size_t* position);
    // Claims a place in the next ring with room, for Handover_ring::fill; null when every
    // ring is full.
    Handover_ring* claim_in_ring(size_t* position);
    size_t next_ring_after(size_t ring) const { return ring + 1 == m_ring_count ? 0 : ring + 1; }
    // Wakes a sleeper for what an advise queued, when one is needed; no lock held.
    void wake_for_advised(const Advised& advised);
    // Queues the record, the caller holding its lock, or picks the ring the caller pushes it
    // into after letting go of the lock.
    Advised job_do_advise(const Job_ref& record);
    // Lets go of what a record taken out of the map holds.
    void destroy_record(const Job_ref& record);
    // A reader meeting a job another thread of this host runs looks a short while for its
    // end before it sleeps: most jobs are short, and a sleep costs the reader and the
    // finisher a system call each. The record's lock is let go meanwhile and held again on
    // return.
    void spin_while_running(const Job_ref& record,
                            std::unique_lock<Brief_mutex>& lock);
    // Wakes sleepers for the queued CPU and GPU jobs, one per job at most; the end of an
    // advise batch.
    void wake_for_batch();
    // Wakes the first sleeper of the list, room given; `for_jobs` only while a job of the
    // list's kind waits, looked at under the pool lock.
    Worker_thread* wake_first(std::deque<Worker_thread*>* sleeping, bool for_jobs);
    // Every change of the active count, which keeps m_above_maximum with it.
    void change_active(int change);
    void note_above_maximum();
    void start_cpu_worker_locked();

    // Each lock on a cache line of its own: the advising and reading thread takes the map's
    // lock for every job while the workers take the queue's, and side by side every taking of
    // one moved the line away from the other's holder.
    alignas(64) Brief_mutex m_queue_lock;
    alignas(64) Brief_mutex m_gpu_queue_lock;
    alignas(64) Brief_mutex m_map_lock;
    alignas(64) std::mutex m_sticky_lock;
    // Records in the order they run, linked through the records.
    struct Run_queue {
        Job_ptr* m_first = nullptr;
        Job_ptr* m_last = nullptr;
        void insert(Job_ref record, bool at_front);
        Job_ref unlink(Job_ptr* record);
    };
    Run_queue m_queue;
    Run_queue m_gpu_queue;
    // The queues' lengths, changed under their locks and read without them to pass over an
    // empty queue.
    alignas(64) std::atomic<size_t> m_queue_length{0};
    std::atomic<size_t> m_gpu_queue_length{0};
    // Advised CPU records go into these, one per worker in turn, while the CPU run queue is
    // empty, so that the run queue only ever holds records newer than those here.
    std::unique_ptr<Handover_ring[]> m_rings;
    size_t m_ring_count = 1;
    // The ring the next advise pushes into, below m_ring_count, and how many advises of the
    // current run went there; advising threads alone write them. An advise pushes a run of
    // records into one ring before it turns to the next: advises dealt round the rings one
    // by one found every worker keeping up and looking at the very slot the next push into
    // its ring filled, and each push waited for that slot's line to come back from the
    // looking worker, about half of a single advise's time on eight threads. Within a run the
    // ring's worker falls behind the advising thread, which then fills slots nobody looks
    // at, while the others take from the run's front as thieves.
    alignas(64) std::atomic<size_t> m_next_ring{0};
    std::atomic<size_t> m_ring_run{0};
    static const size_t RING_RUN = 64;
    // Rings given to CPU workers so far, the next one's is this modulo m_ring_count.
    std::atomic<size_t> m_rings_given{0};
    // Workers numbered so far, CPU and GPU.
    std::atomic<uint32_t> m_workers_numbered{0};
    // CPU workers started; they are joined only at shutdown.
    std::atomic<int> m_cpu_workers{0};
    std::atomic<uint32_t> m_order_counter{0};
    // Hashed: every advise, read and removal looks a record up, and a tree of thousands of
    // records cost several cache misses each time. The pages sort what they show.
    Key_table<Job_ref> m_job_map;
    std::map<uint32_t, uint32_t> m_sticky_map;
    Host_table m_hosts;
    DB::Database* m_database;
    NET::Message_logger* m_logger;
    Sched_http m_http;
    Sub_job_scheduler m_sub_jobs;
    std::atomic<bool> m_shutting_down{false};
    bool m_shut_down = false;

    std::mutex m_pool_lock;
    std::deque<Worker_thread*> m_sleeping;
    std::deque<Worker_thread*> m_gpu_sleeping;
    // At least the sleeping lists' lengths, changed under m_pool_lock: a waker that reads 0
    // has no sleeper to wake and leaves the lock alone. A worker counts itself before it
    // looks at the queue for the last time, and a waker queues before it reads the count, so
    // one of the two always sees the other.
    std::atomic<int> m_sleeping_count{0};
    // CPU workers woken for jobs and not yet awake. One on its way looks at every ring when it
    // arrives, and wakes the next sleeper for what it finds waiting beyond its own job: a
    // single advise meanwhile wakes nobody more. Each advise in a row woke another sleeper
    // until the first one woken was looking, and the advising thread made a wake-up call for
    // every worker at every burst of jobs.
    std::atomic<int> m_arriving{0};
    std::atomic<int> m_gpu_sleeping_count{0};
    // Workers in Worker_thread::wait_for_work, by kind; written by the workers going idle and
    // read at every advise.
    alignas(64) std::atomic<int> m_looking{0};
    std::atomic<int> m_gpu_looking{0};
    // The CPU workers this scheduler started, joined at shutdown.
    std::vector<std::unique_ptr<Worker_thread>> m_workers;
    int m_gpu_workers = 0;

    std::atomic<bool> m_job_delegate{true};
    std::atomic<Gpu_scheduling_opt> m_gpu_option{1};
    int m_cpu_count = 1;
    int m_gpu_count = 0;
    std::atomic<int> m_pool_size{1};
    // Written by a reader for every job it runs or waits for, and by every worker that sleeps
    // or wakes.
    alignas(64) std::atomic<int> m_active{0};
    alignas(64) std::atomic<int> m_max_active;
    // Whether m_active is above m_max_active, written only when that changes: every worker
    // reads it at every turn of its loop, where reading the count itself there moved the
    // count's line to every worker after each change the reader made, and back to the reader
    // for the next.
    std::atomic<bool> m_above_maximum{false};
    std::atomic<int> m_thread_limit;
    std::atomic<bool> m_passive{false};
    CLUSTER::Cluster_manager* m_cluster;
    MSG::Selector* m_selector;
    uint32_t m_own_id = 1;
    uint32_t m_synchronizer_id = 1;
    // After the host table, whose records it uses, so that it goes first.
    std::unique_ptr<Cluster_sched> m_cluster_sched;

    // The executed count is sequentially consistent, as the locked counts were: a thread that
    // reads a job counted executed may rely on the scheduler being done with the job. The
    // others change only under the job map's lock (count_in_map), which orders them.
    // The workers count executed jobs, the advising and reading threads the others: each
    // group on a cache line of its own, as one shared line moved between them on every job.
    alignas(64) std::atomic<uint64_t> m_known_jobs{0};
    std::atomic<uint64_t> m_advised_jobs{0};
    std::atomic<uint64_t> m_accessed_jobs{0};
    // Executed jobs are counted in stripes, a worker in that of its ring, and read as their
    // sum: every worker adding to one counter moved its line from worker to worker at every
    // job. A job counted is in its stripe before the sum reads that stripe.
    struct alignas(64) Stripe {
        std::atomic<uint64_t> count{0};
    };
    static const size_t STRIPES = 16;
    Stripe m_executed_jobs[STRIPES];
    alignas(64) std::atomic<uint64_t> m_wakeups{0};
};

} // namespace SCHED
} // namespace QV
