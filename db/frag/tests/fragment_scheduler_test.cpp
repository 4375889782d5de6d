/*
 * Runs fragmented jobs through Fragment_scheduler on a real scheduler, with an in-memory
 * transaction standing behind them. Tiles is the shared probe: its fragments count their runs in
 * atomics, which the test thread reads once the work has ended. One test checks complete, single
 * execution; the other blocks a fragment on a helper thread until a cancel with the right
 * transaction id releases it.
 */
#include "db/frag/fragment_scheduler.h"

#include "db/core/testing/map_transaction.h"
#include "sched/jobs/sched_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

class Tiles : public QV::DB::Fragmented_job {
public:
    explicit Tiles(uint64_t count) : runs(count)
    {
        for (auto& r : runs)
            r.store(0);
    }
    void execute_fragment(QV::DB::Transaction*, uint64_t index, uint64_t count,
                          const QV::SCHED::Job_execution_context* context) override
    {
        ++runs[index];
        EXPECT_EQ(count, runs.size());
        if (context->thread_id != 0xFFFFFFFFu)
            ++with_context;
        // Keeps the job registered while the test thread looks at it. Only cancel() ends this
        // loop, so a test that sets the flag must cancel or its runner never joins.
        if (wait_for_cancel)
            while (!cancelled.load())
                std::this_thread::yield();
    }
    void cancel() override { cancelled = true; }
    std::vector<std::atomic<int>> runs;
    std::atomic<int> with_context{0};
    std::atomic<bool> cancelled{false};
    bool wait_for_cancel = false;
};

} // namespace

TEST(Fragment_scheduler, runs_every_fragment_once_with_a_context)
{
    std::unique_ptr<QV::SCHED::IScheduler> scheduler(QV::SCHEDTX::factory(
        nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr, 4, 4));
    QV::DBTX::Fragment_scheduler fragments(scheduler.get());
    QV::DB::TESTING::Map_transaction transaction;
    Tiles tiles(100);
    EXPECT_TRUE(fragments.execute_fragmented(&transaction, &tiles, 100));
    for (auto& r : tiles.runs)
        EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(tiles.with_context.load(), 100);
    EXPECT_EQ(fragments.get_nr_of_registered_jobs(), 0u);
    // With zero fragments runs is empty, so a stray call would index past its end.
    Tiles none(0);
    EXPECT_TRUE(fragments.execute_fragmented(&transaction, &none, 0));
    scheduler->shutdown();
}

TEST(Fragment_scheduler, cancels_the_jobs_of_a_transaction)
{
    std::unique_ptr<QV::SCHED::IScheduler> scheduler(QV::SCHEDTX::factory(
        nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr, 2, 2));
    QV::DBTX::Fragment_scheduler fragments(scheduler.get());
    QV::DB::TESTING::Map_transaction transaction;
    Tiles tiles(1);
    tiles.wait_for_cancel = true;
    std::thread runner([&] { fragments.execute_fragmented(&transaction, &tiles, 1); });
    // The runner starts at its own pace; cancelling before the job is registered could miss it.
    while (fragments.get_nr_of_registered_jobs() == 0)
        std::this_thread::yield();
    fragments.cancel_jobs_for_transaction(QV::MATH::Wrap_counter(7)); // another transaction
    EXPECT_FALSE(tiles.cancelled.load());
    fragments.cancel_jobs_for_transaction(transaction.get_id());
    runner.join();
    EXPECT_TRUE(tiles.cancelled.load());
    scheduler->shutdown();
}
