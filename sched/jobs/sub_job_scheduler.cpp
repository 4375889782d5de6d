#include "sched/jobs/sched_impl.h"

#include "base/log/log.h"

#include <chrono>
#include <thread>

namespace QV {
namespace SCHED {

namespace {

// Share 0 is the calling thread's.
uint32_t share_of(const Worker_thread* worker) { return 1 + worker->get_number(); }

// A join made with the queue lock held, counted in the record's joins until the joiner is
// done with the record: a joiner that closes it unlinks it after the other threads may have
// finished its last fragments, and the record's end waits for the count instead of taking
// the queue lock. Made only while the lock is held and the record linked: a linked record
// cannot have ended, as its closer unlinks it before it counts its own fragments, or holds a
// join of its own while it does.
class Locked_join {
public:
    explicit Locked_join(Scheduled_sub_job* record) : m_record(record)
    {
        m_record->m_joins.fetch_add(1, std::memory_order_relaxed);
    }
    ~Locked_join() { m_record->m_joins.fetch_sub(1, std::memory_order_release); }
    Locked_join(const Locked_join&) = delete;
    Locked_join& operator=(const Locked_join&) = delete;

private:
    Scheduled_sub_job* m_record;
};

} // namespace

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
    m_queued.fetch_add(record->m_gpu ? GPU_QUEUED_ONE : 1);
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

void Scheduled_sub_job::split(uint64_t count, uint32_t shares, uint64_t chunk)
{
    m_count = count;
    // A share's word holds 32-bit bounds: a count beyond them is split in units of several
    // fragments.
    m_unit = count > 0xFFFFFFFFu ? (count >> 32) + 1 : 1;
    m_units = (count + m_unit - 1) / m_unit;
    m_chunk = chunk;
    m_share_count = shares < 1 ? 1 : shares > MAX_SHARES ? MAX_SHARES : shares;
    int32_t filled = 0;
    for (uint32_t i = 0; i < m_share_count; ++i) {
        const uint64_t bottom = m_units * i / m_share_count;
        const uint64_t end = m_units * (i + 1) / m_share_count;
        filled += bottom < end ? 1 : 0;
        m_shares[i].range.store(pack(bottom, end), std::memory_order_relaxed);
    }
    m_shares_left.store(filled, std::memory_order_relaxed);
}

uint32_t Scheduled_sub_job::claim_share(uint32_t preferred)
{
    preferred %= m_share_count;
    for (uint32_t i = 0; i < m_share_count; ++i) {
        const uint32_t share = (preferred + i) % m_share_count;
        if (!m_shares[share].owned.load(std::memory_order_relaxed) &&
            !m_shares[share].owned.exchange(true))
            return share;
    }
    return Fragment_range::NO_SHARE;
}

bool Scheduled_sub_job::reserve_worker(int32_t limit)
{
    if (m_workers.fetch_add(1) < limit)
        return true;
    m_workers.fetch_sub(1);
    return false;
}

void Scheduled_sub_job::release_share(uint32_t share)
{
    if (share != Fragment_range::NO_SHARE)
        m_shares[share].owned.store(false);
}

bool Scheduled_sub_job::take_own(uint32_t share, uint64_t* bottom, uint64_t* end)
{
    std::atomic<uint64_t>& own = m_shares[share].range;
    uint64_t word = own.load();
    while (bottom_of(word) < end_of(word)) {
        // A run at a time: a thread taken off its core while it runs them keeps no more
        // from the others, who steal the rest of its share.
        const uint64_t b = bottom_of(word), e = end_of(word);
        const uint64_t n = e - b < m_chunk ? e - b : m_chunk;
        if (own.compare_exchange_weak(word, pack(b + n, e))) {
            if (b + n == e)
                m_shares_left.fetch_sub(1);
            *bottom = b;
            *end = b + n;
            return true;
        }
    }
    return false;
}

bool Scheduled_sub_job::take(uint32_t share, Fragment_range* range, bool* closed)
{
    *closed = false;
    uint64_t bottom = 0, end = 0;
    bool got = share != Fragment_range::NO_SHARE && take_own(share, &bottom, &end);
    while (!got) {
        if (all_taken())
            return false;
        if (m_shares_left.load() <= 0) {
            *closed = m_open.exchange(false);
            return false;
        }
        // A share nobody works from is taken over whole: halving it again and again cost a
        // look at every share each time, while its owner was still on its way. Else the
        // largest share left: its top half is furthest from where its owner works.
        uint32_t victim = Fragment_range::NO_SHARE;
        uint64_t word = 0, most = 0;
        bool adopted = false;
        for (uint32_t i = 0; i < m_share_count && !adopted; ++i) {
            if (i == share)
                continue;
            const uint64_t w = m_shares[i].range.load();
            const uint64_t left = end_of(w) - bottom_of(w);
            if (left == 0)
                continue;
            if (share != Fragment_range::NO_SHARE && !m_shares[i].owned.load() &&
                !m_shares[i].owned.exchange(true)) {
                release_share(share);
                share = i;
                adopted = true;
            } else if (left > most) {
                most = left;
                victim = i;
                word = w;
            }
        }
        if (adopted) {
            got = take_own(share, &bottom, &end);
            continue;
        }
        // What is neither in a share nor taken is on its way into a thief's share, which
        // that thief runs: its own share it takes from without looking at m_open.
        if (victim == Fragment_range::NO_SHARE) {
            *closed = m_open.exchange(false);
            return false;
        }
        const uint64_t b = bottom_of(word), e = end_of(word);
        if (share != Fragment_range::NO_SHARE && most >= 2 * m_chunk) {
            const uint64_t middle = b + most / 2;
            if (!m_shares[victim].range.compare_exchange_strong(word, pack(b, middle)))
                continue;
            const uint64_t n = e - middle < m_chunk ? e - middle : m_chunk;
            bottom = middle;
            end = middle + n;
            if (end < e)
                m_shares_left.fetch_add(1);
            m_shares[share].range.store(pack(end, e));
        } else {
            const uint64_t n = most < m_chunk ? most : m_chunk;
            if (!m_shares[victim].range.compare_exchange_strong(word, pack(b + n, e)))
                continue;
            if (n == most)
                m_shares_left.fetch_sub(1);
            bottom = b;
            end = b + n;
        }
        got = true;
    }
    range->begin = bottom * m_unit;
    range->end = end * m_unit < m_count ? end * m_unit : m_count;
    range->share = share;
    return true;
}

uint64_t Sub_job_scheduler::units_per_thread(uint64_t units) const
{
    const int32_t threads = m_scheduler->get_threads_limit();
    return units / static_cast<uint64_t>(threads < 1 ? 1 : threads);
}

uint64_t Sub_job_scheduler::chunk_for(uint64_t units) const
{
    const uint64_t per_thread = units_per_thread(units);
    return per_thread < FEW_PER_THREAD ? 1 : per_thread / RUNS_PER_THREAD;
}

void Sub_job_scheduler::prepare(Scheduled_sub_job* record, DB::Transaction* transaction,
                                SCHEDTX::Fragmented_job* task, uint64_t count)
{
    record->m_task = task;
    record->m_gpu = task->needs_gpu();
    record->m_transaction = transaction;
    // The calling thread's share and one for each worker the pool numbered.
    const int32_t pool = m_scheduler->get_thread_pool_size();
    record->split(count, static_cast<uint32_t>(pool < 1 ? 1 : pool), 1);
    record->m_chunk = chunk_for(record->m_units);
}

bool Sub_job_scheduler::take_run(Scheduled_sub_job* record, uint32_t share,
                                 Fragment_range* range, bool locked)
{
    bool closed = false;
    if (record->take(share, range, &closed))
        return true;
    if (closed) {
        withdraw(record);
        // Counted out of the queued before the lock is taken: the workers looking for work
        // read the count, and while it still showed the closed record each of them walked the
        // queue under the lock every couple of microseconds, which the closer, on its way to
        // counting its fragments finished, then waited for, at times asleep.
        m_queued.fetch_sub(record->m_gpu ? GPU_QUEUED_ONE : 1);
        std::unique_lock<std::mutex> hold(m_lock, std::defer_lock);
        if (!locked)
            hold.lock();
        unlink(queue_of(record), record);
    }
    return false;
}

bool Sub_job_scheduler::take_first(Scheduled_sub_job* record, uint32_t preferred,
                                   Fragment_range* range, bool locked)
{
    const uint32_t share = record->claim_share(preferred);
    if (take_run(record, share, range, locked))
        return true;
    record->release_share(share);
    return false;
}

Scheduled_sub_job* Sub_job_scheduler::first_open(Scheduled_sub_job* record)
{
    while (record && record->all_taken())
        record = record->m_next;
    return record;
}

uint64_t Sub_job_scheduler::run_fragments(Worker_thread* worker, Scheduled_sub_job* record,
                                          Fragment_range range, uint64_t* ran_here)
{
    m_active_fragments.fetch_add(1);
    const uint64_t count = record->m_count;
    // Read once: the call through the task could change the record as far as the compiler
    // knows, which reloaded both at every fragment.
    SCHEDTX::Fragmented_job* const task = record->m_task;
    DB::Transaction* const transaction = record->m_transaction;
    uint64_t ran = 0;
    for (;;) {
        ran += range.end - range.begin;
        for (uint64_t index = range.begin; index < range.end; ++index)
            task->execute_fragment(worker, transaction, index, count);
        if (!take_run(record, range.share, &range, false))
            break;
    }
    record->release_share(range.share);
    // The count of the record's threads stays as it is: a thread finds nothing left only
    // once the record is closed, which nobody joins any more, and at the end of a call every
    // thread's change of that line came on the last one's way to counting its fragments.
    if (ran_here)
        *ran_here = ran;
    // Only the run with the last unit ends short of a whole unit.
    const uint64_t unit = record->m_unit;
    const uint64_t units = unit == 1 ? ran : ran / unit + (ran % unit != 0 ? 1 : 0);
    const uint64_t all = record->m_units;
    // Out of the active before the count: a caller that saw the end finds the count as it
    // was before the call.
    m_active_fragments.fetch_sub(1);
    const uint64_t finished = record->m_finished.fetch_add(units) + units;
    return (finished & ~Scheduled_sub_job::ASLEEP) == all ? finished : 0;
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
    prepare(&record, transaction, task, count);
    // The caller's share is its own before anyone else can claim it.
    const uint32_t own = record.claim_share(0);
    const bool run_here =
        !record.m_gpu || THREAD::Thread_attr::get_thread_type() == THREAD::THR_GPU_WORKER;
    // And the caller is one of the record's threads: counted only at its first run, a worker
    // still looking for work could join in between, beside the caller on a limit of one.
    if (run_here)
        record.m_workers.store(1, std::memory_order_relaxed);
    const bool probed =
        run_here && !record.m_gpu && units_per_thread(record.m_units) < FEW_PER_THREAD;
    if (probed && m_short_task.load(std::memory_order_relaxed) == task) {
        if (!run_alone(&record, own))
            m_short_task.store(nullptr, std::memory_order_relaxed);
        if (m_scheduler->decrement_thread_active_count())
            m_scheduler->thread_active_dec();
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        append(queue_of(&record), &record);
        publish(&record);
    }
    if (run_here) {
        // Sleepers are woken to join, not handed fragments: a fragment handed to a sleeper
        // made the caller wait for that worker to wake and run it, most of what a call of a
        // few fragments cost. One is woken, and each joiner wakes the next before it
        // joins while fragments are left; workers looking for work join by themselves.
        if (count > 1)
            wake_joiner(record.m_gpu);
        Fragment_range range;
        if (take_run(&record, own, &range, false)) {
            const auto start = probed ? std::chrono::steady_clock::now()
                                      : std::chrono::steady_clock::time_point();
            uint64_t ran = 0;
            const bool last = run_fragments(nullptr, &record, range, &ran) != 0;
            // The caller's part, taken while joiners took theirs, overstates what a fragment
            // costs alone: a call judged short by it is.
            if (probed && (std::chrono::steady_clock::now() - start) *
                                  static_cast<int64_t>(count) <
                              ALONE_WORTH * static_cast<int64_t>(ran))
                m_short_task.store(task, std::memory_order_relaxed);
            if (last) {
                settle(&record);
                if (m_scheduler->decrement_thread_active_count())
                    m_scheduler->thread_active_dec();
                return;
            }
        } else {
            record.m_workers.fetch_sub(1);
            record.release_share(own);
        }
    }
    // A caller that runs none of the fragments gives its place among the active to the
    // workers at once; one that ran its part keeps it while it looks for the end, and gives
    // it only when it goes to sleep. Given up and taken back by the finisher around that
    // look, the place was counted twice for a moment whenever the finisher came before the
    // caller had given it up, and a worker that saw the count above the maximum then fell
    // asleep, to be woken again for a later call.
    bool counted = true;
    if (!run_here) {
        record.release_share(own);
        m_scheduler->thread_active_dec();
        counted = false;
    }
    // The others' last chunks are about as long as the caller's were: a short look for their
    // end mostly finds it, which then costs no sleep. The finisher's count is the end, and
    // the finisher counts and signals only a caller that went to sleep: a caller that saw
    // the last fragment counted and then waited for the signal met the finisher still on
    // its way to it, and slept on the condition until the finisher woke it. The look spins:
    // a yield took about a microsecond to come back, which the caller then added to nearly
    // every call.
    const uint64_t all = record.m_units;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (record.m_finished.load(std::memory_order_acquire) != all &&
           std::chrono::steady_clock::now() < until)
        relax_cpu();
    if (record.m_finished.load(std::memory_order_acquire) != all) {
        if (counted) {
            m_scheduler->thread_active_dec();
            counted = false;
        }
        if (record.m_finished.fetch_or(Scheduled_sub_job::ASLEEP, std::memory_order_acq_rel) !=
            all) {
            waiter.wait();
            counted = true;
        }
    }
    if (!counted)
        m_scheduler->thread_active_inc();
    settle(&record);
    if (m_scheduler->decrement_thread_active_count())
        m_scheduler->thread_active_dec();
}

bool Sub_job_scheduler::run_alone(Scheduled_sub_job* record, uint32_t share)
{
    SCHEDTX::Fragmented_job* const task = record->m_task;
    DB::Transaction* const transaction = record->m_transaction;
    const uint64_t count = record->m_count;
    Fragment_range range;
    range.share = share;
    bool closed = false;
    m_active_fragments.fetch_add(1);
    const auto start = std::chrono::steady_clock::now();
    // Nobody else sees the record, so its last take has nothing to unlink.
    while (record->take(range.share, &range, &closed))
        for (uint64_t index = range.begin; index < range.end; ++index)
            task->execute_fragment(nullptr, transaction, index, count);
    const auto spent = std::chrono::steady_clock::now() - start;
    m_active_fragments.fetch_sub(1);
    record->release_share(range.share);
    return spent < ALONE_WORTH;
}

void Sub_job_scheduler::execute_fragmented_nowait(DB::Transaction* transaction,
                                                  SCHEDTX::Fragmented_job* task,
                                                  uint64_t count)
{
    // Once queued, the record belongs to whoever finishes its last fragment.
    Scheduled_sub_job* record = new Scheduled_sub_job;
    prepare(record, transaction, task, count);
    const bool gpu = record->m_gpu;
    {
        // Published with the lock held: the record cannot be unlinked, and so not finish and
        // go, before it is in the slot.
        std::lock_guard<std::mutex> hold(m_lock);
        append(queue_of(record), record);
        publish(record);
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
        if (!record || !record->reserve_worker(limit))
            break;
        Worker_thread* worker = m_scheduler->allocate_worker_thread_gpu_locked();
        if (!worker) {
            record->m_workers.fetch_sub(1);
            break;
        }
        const Locked_join join(record);
        Fragment_range range;
        if (!take_first(record, share_of(worker), &range, true)) {
            record->m_workers.fetch_sub(1);
            m_scheduler->release_worker_thread_locked(worker);
            continue;
        }
        m_scheduler->count_wakeup();
        worker->set_sub_job(record, range);
    }
    for (;;) {
        Scheduled_sub_job* record = first_open(m_cpu.m_first);
        while (record && !record->reserve_worker(limit))
            record = first_open(record->m_next);
        if (!record)
            break;
        Worker_thread* worker = m_scheduler->allocate_worker_thread_locked();
        if (!worker) {
            record->m_workers.fetch_sub(1);
            break;
        }
        const Locked_join join(record);
        Fragment_range range;
        if (!take_first(record, share_of(worker), &range, true)) {
            record->m_workers.fetch_sub(1);
            m_scheduler->release_worker_thread_locked(worker);
            continue;
        }
        m_scheduler->count_wakeup();
        worker->set_sub_job(record, range);
    }
}

bool Sub_job_scheduler::join_queued(Worker_thread* worker, bool gpu)
{
    if (!has_queued())
        return false;
    if (!gpu) {
        bool met = false;
        if (join_published(worker, &met))
            return true;
        // The published record was the only CPU record queued: the walk under the lock would
        // only find it again, and the lock it takes is the one the record's closer waits for
        // to unlink it, while the caller waits for the closer.
        if (met && (m_queued.load() & CPU_QUEUED) <= 1)
            return false;
    }
    Scheduled_sub_job* record;
    Fragment_range range;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const int32_t limit = m_scheduler->get_threads_limit();
        record = first_open(gpu ? m_gpu.m_first : m_cpu.m_first);
        while (record && !record->reserve_worker(limit))
            record = first_open(record->m_next);
        if (!record)
            return false;
        const Locked_join join(record);
        if (!take_first(record, share_of(worker), &range, true)) {
            record->m_workers.fetch_sub(1);
            return false;
        }
        // The run taken keeps the record until this worker is done with it.
    }
    do_sub_job(worker, record, range);
    return true;
}

bool Sub_job_scheduler::join_published(Worker_thread* worker, bool* met)
{
    if (!record_of(m_published.load(std::memory_order_relaxed)))
        return false;
    const uint64_t word = m_published.fetch_add(JOIN, std::memory_order_acquire);
    Scheduled_sub_job* const record = record_of(word);
    if (!record)
        return false;
    *met = true;
    // Half the count's room used: the record is taken out, so the count is handed back long
    // before the joins could carry out of the word.
    if (word >> 63 != 0)
        withdraw(record);
    Fragment_range range;
    bool joined = false;
    if (!record->all_taken() && record->reserve_worker(m_scheduler->get_threads_limit())) {
        joined = take_first(record, share_of(worker), &range, false);
        if (!joined)
            record->m_workers.fetch_sub(1);
    } else if (record->all_taken()) {
        // Closed and left in the slot by nobody yet: later joiners are spared it.
        withdraw(record);
    }
    // From here the run taken, if any, keeps the record, as it does a worker handed one.
    record->m_joins.fetch_sub(1, std::memory_order_release);
    if (!joined)
        return false;
    do_sub_job(worker, record, range);
    return true;
}

void Sub_job_scheduler::publish(Scheduled_sub_job* record)
{
    const uint64_t address = reinterpret_cast<uintptr_t>(record);
    // A GPU record is joined only by GPU workers, through the queue; a single unit is the
    // caller's.
    if (record->m_gpu || record->m_units < 2 || (address & ~ADDRESS) != 0)
        return;
    record->m_joins.store(Scheduled_sub_job::PUBLISHED, std::memory_order_relaxed);
    record->m_was_published = true;
    m_call_changes.fetch_add(1, std::memory_order_relaxed);
    hand_back(m_published.exchange(address, std::memory_order_acq_rel));
}

void Sub_job_scheduler::withdraw(Scheduled_sub_job* record)
{
    uint64_t word = m_published.load(std::memory_order_acquire);
    while (record_of(word) == record)
        if (m_published.compare_exchange_weak(word, 0, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
            hand_back(word);
            return;
        }
}

void Sub_job_scheduler::hand_back(uint64_t word)
{
    // Its last access to the record: once the add is made, the record may go unless this
    // thread holds a join of its own.
    if (Scheduled_sub_job* record = record_of(word))
        record->m_joins.fetch_add(static_cast<int64_t>(word >> 48) - Scheduled_sub_job::PUBLISHED,
                                  std::memory_order_acq_rel);
}

void Sub_job_scheduler::settle(Scheduled_sub_job* record)
{
    withdraw(record);
    if (record->m_was_published)
        m_call_changes.fetch_add(1, std::memory_order_relaxed);
    // A joiner lets go right after its first take, unless taken off its core meanwhile.
    while (record->m_joins.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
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
                                   Fragment_range range)
{
    const bool gpu = record->m_gpu;
    THREAD::Condition* const waiter = record->m_waiter;
    const auto start = std::chrono::steady_clock::now();
    if (const uint64_t finished = run_fragments(worker, record, range))
        complete(record, waiter, finished);
    // Calls on which a worker ran longer than a wake-up costs are worth another thread: a
    // sleeper is woken for the next one, once this worker's part is counted and holds up
    // nobody. Calls shorter than that run faster without it.
    if (std::chrono::steady_clock::now() - start >= WAKE_WORTH)
        wake_joiner(gpu);
}

void Sub_job_scheduler::complete(Scheduled_sub_job* record, THREAD::Condition* waiter,
                                 uint64_t finished)
{
    if (waiter) {
        // A caller not asleep may have gone with its record; one asleep gave up its place
        // among the active and waits for the signal.
        if ((finished & Scheduled_sub_job::ASLEEP) != 0) {
            m_scheduler->thread_active_inc();
            waiter->signal();
        }
    } else {
        settle(record);
        delete record;
    }
}

void Sub_job_scheduler::drain()
{
    for (;;) {
        Scheduled_sub_job* record;
        Fragment_range range;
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
            const Locked_join join(record);
            if (!take_first(record, 0, &range, true))
                continue;
        }
        record->m_workers.fetch_add(1);
        THREAD::Condition* const waiter = record->m_waiter;
        if (const uint64_t finished = run_fragments(nullptr, record, range))
            complete(record, waiter, finished);
    }
}

} // namespace SCHED
} // namespace QV
