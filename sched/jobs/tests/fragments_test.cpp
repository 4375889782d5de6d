#include "sched/jobs/sched_impl.h"
#include "sched/jobs/testing/idle.h"

#include "base/log/testing/log_capture.h"
#include "base/thread/testing/eventually.h"
#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <time.h>

namespace {

using QV::SCHED::Sched_impl;
using QV::THREAD::TESTING::eventually;

// Counts each index's runs and the threads working at once. With hold_at, a fragment waits
// until every fragment has begun, or until that many run at once and every thread the
// scheduler counts active runs one (none is on its way to join): a scheduler that lets one
// thread too many join shows it whatever the machine's speed. With hold_until, a fragment
// waits until that answers true.
class Counting_task : public QV::SCHEDTX::Fragmented_job {
public:
    explicit Counting_task(uint64_t count, int hold_at = 0)
        : runs(count), hold_at(hold_at)
    {
        for (auto& r : runs)
            r.store(0);
    }
    bool needs_gpu() override { return gpu; }
    void execute_fragment(QV::SCHED::Worker_thread* worker, QV::DB::Transaction*,
                          uint64_t index, uint64_t) override
    {
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        ++runs[index];
        ++begun;
        {
            std::lock_guard<std::mutex> hold(order_lock);
            order.push_back(index);
        }
        if (hold_at && !eventually([this] {
                return held_too_long.load() || begun.load() >= runs.size() ||
                       (running.load() >= hold_at &&
                        scheduler->get_active_thread_size() == running.load());
            }))
            held_too_long = true;
        if (hold_until && !eventually(hold_until))
            held_too_long = true;
        if (worker)
            ++by_workers;
        --running;
    }
    std::vector<std::atomic<int>> runs;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> by_workers{0};
    std::atomic<uint64_t> begun{0};
    std::mutex order_lock;
    std::vector<uint64_t> order;
    int hold_at;
    Sched_impl* scheduler = nullptr;
    std::function<bool()> hold_until;
    std::atomic<bool> held_too_long{false};
    bool gpu = false;
};

std::unique_ptr<Sched_impl> make(int threads, int max_active)
{
    return std::unique_ptr<Sched_impl>(static_cast<Sched_impl*>(QV::SCHEDTX::factory(
        nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr, threads, max_active)));
}

} // namespace

TEST(Sub_jobs, eight_fragments_under_a_limit_of_four_run_once_each)
{
    std::unique_ptr<Sched_impl> scheduler = make(4, 4);
    QV::DB::TESTING::Map_transaction transaction;
    Counting_task task(8, 4);
    task.scheduler = scheduler.get();
    const int32_t before = scheduler->get_sub_job_scheduler()->get_nr_of_active_fragments();
    ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &task, 8, true));
    for (auto& r : task.runs)
        EXPECT_EQ(r.load(), 1);
    EXPECT_LE(task.most.load(), 4);
    EXPECT_FALSE(task.held_too_long.load());
    EXPECT_EQ(scheduler->get_sub_job_scheduler()->get_nr_of_active_fragments(), before);
    EXPECT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));
}

// Calls of a task that came out short run on the caller alone; once its fragments grow long,
// the task must be spread over the workers again, not kept on its caller for good.
TEST(Sub_jobs, a_task_whose_fragments_grow_long_is_spread_again_after_one_call_at_most)
{
    std::unique_ptr<Sched_impl> scheduler = make(4, 4);
    QV::DB::TESTING::Map_transaction transaction;
    Counting_task task(8);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &task, 8, true));
    task.hold_until = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    };
    ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &task, 8, true));
    task.by_workers = 0;
    ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &task, 8, true));
    EXPECT_GT(task.by_workers.load(), 0);
    for (auto& r : task.runs)
        EXPECT_EQ(r.load(), 22);
    EXPECT_FALSE(task.held_too_long.load());
}

TEST(Sub_jobs, one_fragment_runs_on_the_caller)
{
    std::unique_ptr<Sched_impl> scheduler = make(1, 1);
    QV::DB::TESTING::Map_transaction transaction;
    Counting_task task(1);
    ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &task, 1, true));
    EXPECT_EQ(task.runs[0].load(), 1);
    EXPECT_EQ(task.by_workers.load(), 0);
    Counting_task none(0);
    EXPECT_TRUE(scheduler->execute_fragmented(&transaction, &none, 0, true));
}

TEST(Sub_jobs, without_wait_the_workers_run_everything)
{
    std::unique_ptr<Sched_impl> scheduler = make(3, 3);
    QV::DB::TESTING::Map_transaction transaction;
    Counting_task task(50);
    ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &task, 50, false));
    EXPECT_TRUE(eventually([&] { return task.by_workers.load() == 50; }));
    // The last worker may still be on its way out of the fragment.
    scheduler->shutdown();
    EXPECT_EQ(task.by_workers.load(), 50);
    for (auto& r : task.runs)
        EXPECT_EQ(r.load(), 1);
}

TEST(Sub_jobs, queued_fragments_still_run_when_the_scheduler_shuts_down)
{
    QV::DB::TESTING::Map_transaction transaction;
    Counting_task task(20);
    {
        std::unique_ptr<Sched_impl> scheduler = make(2, 2);
        // Fragments that began wait for the shutdown, so that it comes while they run.
        task.hold_until = [&] { return scheduler->is_shutting_down(); };
        ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &task, 20, false));
        scheduler->shutdown();
    }
    EXPECT_FALSE(task.held_too_long.load());
    for (auto& r : task.runs)
        EXPECT_EQ(r.load(), 1);
}

TEST(Sub_jobs, a_gpu_task_without_gpu_workers_is_refused)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    std::unique_ptr<Sched_impl> scheduler = make(2, 2);
    QV::DB::TESTING::Map_transaction transaction;
    Counting_task task(4);
    task.gpu = true;
    EXPECT_FALSE(scheduler->execute_fragmented(&transaction, &task, 4, true));
    EXPECT_TRUE(log.contains("fragmented job needs a gpu, but this host has no gpu workers."));
    EXPECT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));
}

TEST(Sub_jobs, fragments_inside_fragments)
{
    std::unique_ptr<Sched_impl> scheduler = make(4, 4);
    QV::DB::TESTING::Map_transaction transaction;
    struct Outer : QV::SCHEDTX::Fragmented_job {
        Sched_impl* scheduler;
        std::atomic<int> inner_runs{0};
        bool needs_gpu() override { return false; }
        void execute_fragment(QV::SCHED::Worker_thread*, QV::DB::Transaction* t, uint64_t,
                              uint64_t) override
        {
            Counting_task inner(16);
            scheduler->execute_fragmented(t, &inner, 16, true);
            for (auto& r : inner.runs)
                inner_runs += r.load();
        }
    } outer;
    outer.scheduler = scheduler.get();
    ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &outer, 8, true));
    EXPECT_EQ(outer.inner_runs.load(), 8 * 16);
    EXPECT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));
}

// Workers join the call made last without the queue lock, and a call made meanwhile by
// another thread takes that place: calls from several threads at once, waited for and not,
// inside fragments and not, each run every fragment once, and no record is read after it
// went (the unwaited ones are on the heap, where a late reader is a use after free).
TEST(Sub_jobs, calls_from_several_threads_at_once_run_each_fragment_once)
{
    std::unique_ptr<Sched_impl> scheduler = make(4, 4);
    QV::DB::TESTING::Map_transaction transaction;
    struct Nesting : Counting_task {
        explicit Nesting(uint64_t count) : Counting_task(count) {}
        void execute_fragment(QV::SCHED::Worker_thread* worker, QV::DB::Transaction* t,
                              uint64_t index, uint64_t count) override
        {
            if (index % 8 == 0) {
                Counting_task inner(3);
                scheduler->execute_fragmented(t, &inner, 3, true);
                for (auto& r : inner.runs)
                    inner_wrong += r.load() != 1;
            }
            Counting_task::execute_fragment(worker, t, index, count);
        }
        std::atomic<int> inner_wrong{0};
    };
    const int callers = 3, calls = 300;
    std::vector<std::vector<std::unique_ptr<Nesting>>> tasks(callers);
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c)
        threads.emplace_back([&, c] {
            for (int i = 0; i < calls; ++i) {
                const uint64_t count = 1 + static_cast<uint64_t>((i * 7 + c * 13) % 40);
                tasks[c].emplace_back(new Nesting(count));
                Nesting& task = *tasks[c].back();
                task.scheduler = scheduler.get();
                scheduler->execute_fragmented(&transaction, &task, count, i % 3 != 0);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (auto& of_caller : tasks)
        for (auto& task : of_caller)
            ASSERT_TRUE(eventually([&] { return task->begun.load() == task->runs.size(); }));
    scheduler->shutdown();
    for (auto& of_caller : tasks)
        for (auto& task : of_caller) {
            for (auto& r : task->runs)
                EXPECT_EQ(r.load(), 1);
            EXPECT_EQ(task->inner_wrong.load(), 0);
        }
}

// Each join through the published slot is counted in the slot's word until the record is
// taken out: joins that find no room, far more of them than the count holds, still leave the
// call free to end.
TEST(Sub_jobs, a_call_ends_after_more_joins_without_room_than_the_slot_counts)
{
    std::unique_ptr<Sched_impl> scheduler = make(2, 1);
    QV::DB::TESTING::Map_transaction transaction;
    std::atomic<bool> joins_done{false}, returned{false};
    Counting_task task(2);
    task.hold_until = [&] { return joins_done.load(); };
    std::thread caller([&] {
        scheduler->execute_fragmented(&transaction, &task, 2, true);
        returned = true;
    });
    ASSERT_TRUE(eventually([&] { return task.begun.load() == 1; }));
    // The caller fills the only place the maximum leaves, so none of these joins.
    QV::SCHED::Worker_thread joiner;
    int joined = 0;
    for (int i = 0; i < 70000; ++i) {
        bool met = false;
        joined += scheduler->get_sub_job_scheduler()->join_published(&joiner, &met);
    }
    joins_done = true;
    EXPECT_EQ(joined, 0);
    if (!eventually([&] { return returned.load(); }, std::chrono::seconds(10))) {
        // Its thread waits for ever on this test's objects.
        std::fprintf(stderr, "the call never ended\n");
        std::abort();
    }
    caller.join();
    for (auto& r : task.runs)
        EXPECT_EQ(r.load(), 1);
}

// The caller of a fragmented execution counts as active: a worker joins it only while the
// active count is below the maximum, however many workers sleep (taking one while the count
// equals the maximum let one thread too many run).
TEST(Sub_jobs, the_caller_and_the_workers_together_keep_to_the_maximum)
{
    for (int max_active : {1, 2, 3}) {
        SCOPED_TRACE(max_active);
        std::unique_ptr<Sched_impl> scheduler = make(6, max_active);
        QV::DB::TESTING::Map_transaction transaction;
        Counting_task task(24, max_active);
        task.scheduler = scheduler.get();
        ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &task, 24, true));
        for (auto& r : task.runs)
            EXPECT_EQ(r.load(), 1);
        EXPECT_LE(task.most.load(), max_active);
        EXPECT_FALSE(task.held_too_long.load());
        EXPECT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));
    }
}

// Many fragments are handed out a run of indexes at a time: every index still runs once,
// with the whole count, whether the runs divide the count or leave a short last one, and
// whether the caller waits or the workers finish alone.
TEST(Sub_jobs, many_fragments_run_once_each_in_runs_of_any_length)
{
    struct Case {
        int threads;
        uint64_t count;
        bool wait;
    };
    const Case cases[] = {
        {4, 128, true},   {4, 129, true},   {4, 4095, true}, {4, 4096, true},
        {4, 4097, true},  {3, 100003, true}, {1, 5000, true}, {8, 65536, true},
        {4, 4097, false}, {2, 30001, false},
        // Runs of 64 in shares of 256 on 15 threads, and counts one either side.
        {15, 3840, true}, {15, 3839, true}, {15, 3841, true}, {2, 513, true}, {15, 65536, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.count
                                        << (c.wait ? " fragments" : " fragments, no wait"));
        std::unique_ptr<Sched_impl> scheduler = make(c.threads, c.threads);
        QV::DB::TESTING::Map_transaction transaction;
        struct Task : QV::SCHEDTX::Fragmented_job {
            explicit Task(uint64_t count) : runs(count), count(count) {}
            bool needs_gpu() override { return false; }
            void execute_fragment(QV::SCHED::Worker_thread*, QV::DB::Transaction*,
                                  uint64_t index, uint64_t whole) override
            {
                if (whole != count || index >= count)
                    ++wrong;
                else
                    runs[index].fetch_add(1);
                done.fetch_add(1);
            }
            std::vector<std::atomic<uint8_t>> runs;
            uint64_t count;
            std::atomic<uint64_t> wrong{0};
            std::atomic<uint64_t> done{0};
        } task(c.count);
        ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &task, c.count, c.wait));
        if (c.wait) {
            EXPECT_EQ(task.done.load(), c.count);
        }
        // Without waiting, shutting down finishes what the workers have not.
        scheduler->shutdown();
        EXPECT_EQ(task.done.load(), c.count);
        EXPECT_EQ(task.wrong.load(), 0u);
        uint64_t not_once = 0;
        for (auto& r : task.runs)
            not_once += r.load() != 1;
        EXPECT_EQ(not_once, 0u);
    }
}

// Tasks one right after the other find workers still looking for work, which join them
// rather than wait to be handed one: each fragment still runs once, and no more threads than
// the maximum work at once.
TEST(Sub_jobs, tasks_one_after_the_other_keep_to_the_maximum_while_workers_join_them)
{
    for (int max_active : {2, 3}) {
        SCOPED_TRACE(max_active);
        std::unique_ptr<Sched_impl> scheduler = make(max_active, max_active);
        QV::DB::TESTING::Map_transaction transaction;
        for (int round = 0; round < 200; ++round) {
            Counting_task task(16);
            task.scheduler = scheduler.get();
            ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &task, 16, true));
            for (auto& r : task.runs)
                ASSERT_EQ(r.load(), 1) << "round " << round;
            ASSERT_LE(task.most.load(), max_active) << "round " << round;
        }
        EXPECT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));
    }
}

// Workers go on looking for work a while after a call, so that the next call finds them awake:
// once the calls stop they must fall asleep and cost no processor time, however many calls
// came before and however many of them found no room for every worker.
TEST(Sub_jobs, workers_fall_asleep_and_use_no_processor_time_once_calls_stop)
{
    const auto process_time = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    // 8 workers on a limit of 4 find every call full; the calls of 3 fragments leave room
    // only for two of them.
    for (uint64_t count : {uint64_t(3), uint64_t(4096)}) {
        SCOPED_TRACE(count);
        std::unique_ptr<Sched_impl> scheduler = make(8, 4);
        QV::DB::TESTING::Map_transaction transaction;
        for (int round = 0; round < 300; ++round) {
            Counting_task task(count);
            ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &task, count, true));
        }
        ASSERT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));
        const auto before = process_time();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // A worker looking on for ever would use most of a processor in that time, even on a
        // machine three times as loaded as it has cores.
        EXPECT_LT(process_time() - before, std::chrono::milliseconds(50));
        EXPECT_EQ(scheduler->get_active_thread_size(), 0);
    }
}

// A call held up by one long fragment for longer than a worker looks for work after a call does
// not put the workers that ran the rest to sleep: the call that follows at once finds them
// awake. Before, each such call left the pool asleep, and the next woke its workers one by
// one at tens of microseconds a wake. A worker kept off its core through a whole round on a
// busy machine may still fall asleep, so the next calls may wake a few, where a pool that
// sleeps through the long fragment is woken at nearly every one.
TEST(Sub_jobs, workers_stay_awake_through_a_call_held_up_by_one_fragment)
{
    struct Held_task : QV::SCHEDTX::Fragmented_job {
        bool needs_gpu() override { return false; }
        void execute_fragment(QV::SCHED::Worker_thread*, QV::DB::Transaction*, uint64_t index,
                              uint64_t) override
        {
            ++ran;
            if (index != 0)
                return;
            const auto until = std::chrono::steady_clock::now() + hold;
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        std::chrono::microseconds hold{0};
        std::atomic<uint64_t> ran{0};
    };
    const int rounds = 20;
    // Enough fragments for a share of each thread, so that no call is judged short enough
    // to run on its caller alone; the caller's first run holds fragment 0.
    const uint64_t count = 1024;
    std::unique_ptr<Sched_impl> scheduler = make(4, 4);
    QV::DB::TESTING::Map_transaction transaction;
    Held_task held, next;
    held.hold = std::chrono::microseconds(200);
    ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &next, count, true));
    uint64_t woken = 0;
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &held, count, true));
        const uint64_t before = scheduler->get_statistics().wakeups;
        ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &next, count, true));
        woken += scheduler->get_statistics().wakeups - before;
    }
    EXPECT_EQ(held.ran.load(), count * rounds);
    EXPECT_EQ(next.ran.load(), count * (rounds + 1));
    EXPECT_LT(woken, uint64_t(rounds / 4));
    EXPECT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));
}

// Fragments queued without waiting (those another host delegated) go to every idle worker at
// once, not one worker after the other: each fragment waits until all have begun, for at most
// 20 s, so a scheduler that hands them to one worker ends with one running at a time.
TEST(Sub_jobs, without_wait_the_idle_workers_share_the_fragments)
{
    std::unique_ptr<Sched_impl> scheduler = make(3, 3);
    QV::DB::TESTING::Map_transaction transaction;
    Counting_task task(3);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    task.hold_until = [&] {
        return task.begun.load() >= 3 || std::chrono::steady_clock::now() >= limit;
    };
    ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &task, 3, false));
    ASSERT_TRUE(eventually([&] { return task.by_workers.load() == 3; }));
    scheduler->shutdown();
    EXPECT_EQ(task.most.load(), 3);
    for (auto& r : task.runs)
        EXPECT_EQ(r.load(), 1);
}

// A waiting call finds every worker asleep: sleepers are woken to join it, each joining one
// waking the next, until as many threads as may run work on its fragments at once (each
// fragment waits until they do) and no more, in a wide pool too, and a call of one fragment
// more than the threads still runs each once.
TEST(Sub_jobs, sleeping_workers_woken_for_a_call_wake_each_other_up_to_the_maximum)
{
    const struct {
        int threads;
        int max_active;
    } cases[] = {{3, 3}, {4, 4}, {6, 3}, {15, 15}, {15, 6}, {9, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.max_active
                                        << " active");
        std::unique_ptr<Sched_impl> scheduler = make(c.threads, c.max_active);
        ASSERT_TRUE(eventually([&] {
            return scheduler->get_sleeping_worker_count() == c.threads - 1 &&
                   scheduler->get_active_thread_size() == 0;
        }));
        QV::DB::TESTING::Map_transaction transaction;
        const uint64_t count = static_cast<uint64_t>(c.max_active) + 1;
        Counting_task task(count, c.max_active);
        task.scheduler = scheduler.get();
        ASSERT_TRUE(scheduler->execute_fragmented(&transaction, &task, count, true));
        for (auto& r : task.runs)
            EXPECT_EQ(r.load(), 1);
        EXPECT_EQ(task.most.load(), c.max_active);
        EXPECT_FALSE(task.held_too_long.load());
        EXPECT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));
    }
}

// How a call's fragments are shared out: each thread's share from its bottom a run at a time,
// an empty-handed thread taking a share nobody works from whole and else the top half of the
// largest, a thread without a share taking runs from the bottom of the largest, and the first
// thread to find nothing anywhere closing the call. One thread plays every part in turn, so
// the answers are exact.
TEST(Sub_jobs, shares_are_taken_from_the_bottom_and_stolen_by_halves_from_the_top)
{
    using QV::SCHED::Fragment_range;
    using QV::SCHED::Scheduled_sub_job;
    struct Take {
        uint32_t share;      // the taker's share, or NO_SHARE
        uint64_t begin, end; // the run it gets; begin == end: none
        uint32_t share_after;
        bool closed;
    };
    const uint32_t NONE = Fragment_range::NO_SHARE;
    struct Case {
        const char* name;
        uint64_t count;
        uint32_t shares;
        uint64_t chunk;
        std::vector<uint32_t> owned; // claimed before the takes
        std::vector<Take> takes;
    };
    const Case cases[] = {
        {"an owner takes runs from its share's bottom",
         100, 4, 5, {1}, {{1, 25, 30, 1, false}, {1, 30, 35, 1, false}}},
        {"a short share's last run is what is left",
         10, 2, 4, {0}, {{0, 0, 4, 0, false}, {0, 4, 5, 0, false}}},
        {"an empty-handed owner takes a share nobody works from whole",
         8, 2, 1, {0, 1}, {{0, 0, 1, 0, false}, {0, 1, 2, 0, false}, {0, 2, 3, 0, false},
                           {0, 3, 4, 0, false}}},
        {"then the top half of the largest owned share, keeping the rest as its own",
         16, 2, 2, {0, 1}, {{0, 0, 2, 0, false}, {0, 2, 4, 0, false}, {0, 4, 6, 0, false},
                            {0, 6, 8, 0, false}, {0, 12, 14, 0, false}, {0, 14, 16, 0, false},
                            {1, 8, 10, 1, false}, {1, 10, 12, 1, false}, {1, 0, 0, 1, true},
                            {0, 0, 0, 0, false}}},
        {"what a thief keeps of a half is stolen in turn once every other share is empty",
         24, 3, 2, {0, 1, 2},
         {{0, 0, 2, 0, false}, {0, 2, 4, 0, false}, {0, 4, 6, 0, false}, {0, 6, 8, 0, false},
          {0, 12, 14, 0, false}, {1, 8, 10, 1, false}, {1, 10, 12, 1, false},
          {2, 16, 18, 2, false}, {2, 18, 20, 2, false}, {2, 20, 22, 2, false},
          {2, 22, 24, 2, false}, {1, 14, 16, 1, false}, {0, 0, 0, 0, true},
          {2, 0, 0, 2, false}}},
        {"a thread without a share takes runs from the largest share's bottom",
         12, 3, 2, {0, 1, 2}, {{NONE, 0, 2, NONE, false}, {NONE, 4, 6, NONE, false},
                               {NONE, 8, 10, NONE, false}, {0, 2, 4, 0, false}}},
        {"a count beyond 32 bits is shared out in units of several fragments",
         (uint64_t(1) << 33) + 5, 1, uint64_t(1) << 31, {0},
         {{0, 0, 3ull << 31, 0, false}, {0, 3ull << 31, (uint64_t(1) << 33) + 5, 0, false},
          {0, 0, 0, 0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Scheduled_sub_job> record(new Scheduled_sub_job);
        record->split(c.count, c.shares, c.chunk);
        for (uint32_t share : c.owned)
            ASSERT_EQ(record->claim_share(share), share);
        for (size_t i = 0; i < c.takes.size(); ++i) {
            SCOPED_TRACE(i);
            const Take& t = c.takes[i];
            Fragment_range range;
            bool closed = false;
            const bool got = record->take(t.share, &range, &closed);
            EXPECT_EQ(got, t.begin != t.end);
            if (got) {
                EXPECT_EQ(range.begin, t.begin);
                EXPECT_EQ(range.end, t.end);
                EXPECT_EQ(range.share, t.share_after);
            }
            EXPECT_EQ(closed, t.closed);
        }
    }
}
