// The hand-over of job records from advising threads to workers: order, a full and
// an empty ring, slots reused many times round, many threads on both ends at once (run under
// the thread sanitizer too), where every record must come out exactly once, and the run order
// of jobs that overflow the ring.
#include "sched/jobs/sched_impl.h"

#include "base/thread/testing/eventually.h"
#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using QV::SCHED::Handover_ring;
using QV::SCHED::Job_ptr;
using QV::SCHED::Job_ref;

Job_ref record(uint32_t tag)
{
    Job_ref made = Job_ref::make();
    made->m_tag = QV::DB::Tag(tag);
    return made;
}

} // namespace

TEST(Handover_ring, hands_records_over_oldest_first_with_their_order_numbers)
{
    Handover_ring ring;
    uint32_t order = 99;
    EXPECT_FALSE(ring.front_order(&order));
    EXPECT_EQ(ring.pop(), nullptr);
    EXPECT_FALSE(ring.has_ready());
    for (uint32_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(ring.push(record(i), 10 + i));
    EXPECT_EQ(ring.length(), 3u);
    EXPECT_TRUE(ring.has_ready());
    for (uint32_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(ring.front_order(&order));
        EXPECT_EQ(order, 10 + i);
        Job_ref taken = ring.pop();
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->get_tag().get_uint(), i);
    }
    EXPECT_EQ(ring.length(), 0u);
    EXPECT_EQ(ring.pop(), nullptr);
    EXPECT_FALSE(ring.front_order(&order));
}

// An advise claims its place before it makes the record: the takers must neither pass over
// the place nor take the younger records filled meanwhile, and a full ring gives no place.
TEST(Handover_ring, a_place_claimed_and_not_filled_holds_back_the_younger_records)
{
    Handover_ring ring;
    size_t first = 99, second = 99;
    ASSERT_TRUE(ring.claim(&first));
    size_t pushed = 99;
    ASSERT_TRUE(ring.push(record(2), 12, &pushed));
    EXPECT_EQ(pushed, first + 1);
    EXPECT_TRUE(ring.is_oldest(first));
    EXPECT_FALSE(ring.has_ready());
    uint32_t order = 0;
    EXPECT_FALSE(ring.front_order(&order));
    EXPECT_EQ(ring.pop(), nullptr);
    ring.fill(first, record(1), 11);
    EXPECT_TRUE(ring.has_ready());
    ASSERT_TRUE(ring.front_order(&order));
    EXPECT_EQ(order, 11u);
    for (uint32_t tag = 1; tag <= 2; ++tag) {
        Job_ref taken = ring.pop();
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->get_tag().get_uint(), tag);
    }
    EXPECT_EQ(ring.pop(), nullptr);

    for (size_t i = 0; i < Handover_ring::SIZE; ++i) {
        ASSERT_TRUE(ring.claim(&second));
        ring.fill(second, record(static_cast<uint32_t>(i)), 0);
    }
    EXPECT_FALSE(ring.claim(&second));
    EXPECT_EQ(ring.pop()->get_tag().get_uint(), 0u);
    ASSERT_TRUE(ring.claim(&second));
    ring.fill(second, record(7), 0);
    EXPECT_EQ(ring.length(), Handover_ring::SIZE);
}

TEST(Handover_ring, refuses_a_record_when_full_and_takes_one_again_once_one_left)
{
    Handover_ring ring;
    for (uint32_t i = 0; i < Handover_ring::SIZE; ++i)
        ASSERT_TRUE(ring.push(record(i), i));
    Job_ref extra = record(7777);
    EXPECT_FALSE(ring.push(extra, 0));
    // A refused record stays the caller's alone.
    EXPECT_EQ(extra.use_count(), 1);
    EXPECT_EQ(ring.pop()->get_tag().get_uint(), 0u);
    EXPECT_TRUE(ring.push(extra, 0));
    EXPECT_FALSE(ring.push(record(7778), 0));
}

TEST(Handover_ring, reuses_its_slots_round_after_round_and_lets_go_of_what_it_held)
{
    Handover_ring ring;
    Job_ref kept = record(1);
    for (uint32_t i = 0; i < 3 * Handover_ring::SIZE + 5; ++i) {
        ASSERT_TRUE(ring.push(kept, i));
        ASSERT_TRUE(ring.push(record(i), i));
        EXPECT_EQ(ring.pop(), kept);
        EXPECT_EQ(ring.pop()->get_tag().get_uint(), i);
    }
    EXPECT_EQ(kept.use_count(), 1);
}

// Pushers claim their places without a lock: every record must come out once, and one
// taker must see each pusher's records in the order they were pushed.
TEST(Handover_ring, many_threads_on_both_ends_take_every_record_once)
{
    struct Case {
        int producers, consumers;
    };
    const Case cases[] = {{1, 1}, {3, 1}, {3, 3}, {6, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.producers << " pushers, " << c.consumers << " takers");
        Handover_ring ring;
        const uint32_t each = 4000;
        const uint32_t total = static_cast<uint32_t>(c.producers) * each;
        std::vector<std::atomic<int>> seen(total);
        for (std::atomic<int>& count : seen)
            count.store(0);
        std::atomic<uint32_t> taken{0};
        std::atomic<int> out_of_order{0};
        std::vector<std::thread> threads;
        for (int p = 0; p < c.producers; ++p)
            threads.emplace_back([&, p] {
                for (uint32_t i = 0; i < each; ++i) {
                    Job_ref made = record(static_cast<uint32_t>(p) * each + i);
                    while (!ring.push(made, i))
                        std::this_thread::yield();
                }
            });
        for (int t = 0; t < c.consumers; ++t)
            threads.emplace_back([&] {
                std::vector<int64_t> last(static_cast<size_t>(c.producers), -1);
                while (taken.load() < total) {
                    Job_ref got = ring.pop();
                    if (!got) {
                        std::this_thread::yield();
                        continue;
                    }
                    const uint32_t tag = got->get_tag().get_uint();
                    ++seen[tag];
                    int64_t& before = last[tag / each];
                    if (c.consumers == 1 && static_cast<int64_t>(tag % each) <= before)
                        ++out_of_order;
                    before = tag % each;
                    ++taken;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        for (size_t i = 0; i < seen.size(); ++i)
            ASSERT_EQ(seen[i].load(), 1) << "record " << i;
        EXPECT_EQ(out_of_order.load(), 0);
        EXPECT_EQ(ring.length(), 0u);
        EXPECT_FALSE(ring.has_ready());
    }
}

// A worker about to sleep asks whether a record is ready while others take from the ring:
// a take between its reads of the take index and of the slot must not make a ring that
// still holds records look empty, or the worker sleeps beside them.
TEST(Handover_ring, is_never_seen_empty_while_takers_leave_records_in_it)
{
    Handover_ring ring;
    const int rounds = 200;
    const int takers = 2;
    std::atomic<int> empty_answers{0};
    for (int round = 0; round < rounds; ++round) {
        const uint32_t count = Handover_ring::SIZE;
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_TRUE(ring.push(record(i), i));
        // The takers leave the last record: the ring is never empty in this round.
        std::atomic<int> to_take{static_cast<int>(count) - 1};
        std::atomic<bool> taking{true};
        std::thread looker([&] {
            while (taking.load())
                if (!ring.has_ready())
                    ++empty_answers;
        });
        std::vector<std::thread> threads;
        for (int t = 0; t < takers; ++t)
            threads.emplace_back([&] {
                while (to_take.fetch_sub(1) > 0)
                    ASSERT_NE(ring.pop(), nullptr);
            });
        for (std::thread& thread : threads)
            thread.join();
        taking.store(false);
        looker.join();
        ASSERT_EQ(ring.length(), 1u);
        ASSERT_NE(ring.pop(), nullptr);
    }
    EXPECT_EQ(empty_answers.load(), 0);
}

namespace {

class Mark : public QV::DB::Element<Mark, 0x5F4D726Bu> { // "_Mrk"
public:
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
};

// Notes the order it ran in; the first waits until let go, so that the rest queue up, and the
// 21st once more, so that more come while some left the ring.
struct Run_log {
    std::atomic<bool> go{false};
    std::atomic<bool> go_on{false};
    std::atomic<int> next{0};
    std::vector<int> order;
};

class Ordered_job : public QV::SCHED::Job_template<Ordered_job, 0x2A4F726Au> { // "*Orj"
public:
    Ordered_job() {}
    Ordered_job(Run_log* log, int index) : log(log), index(index) {}
    QV::DB::Element_base* execute(QV::DB::Transaction*) const override
    {
        if (index == 0)
            while (!log->go.load())
                std::this_thread::yield();
        log->order[static_cast<size_t>(log->next++)] = index;
        if (index == 20)
            while (!log->go_on.load())
                std::this_thread::yield();
        return new Mark;
    }
    Run_log* log = nullptr;
    int index = 0;
};

} // namespace

// More jobs than the ring holds wait for one worker: those that went to the run queue behind
// the full ring still run after every job advised before them.
TEST(Handover_ring, jobs_queued_behind_a_full_ring_run_after_it_in_advise_order)
{
    // The ring fills and some go to the run queue; the last ones are advised while the
    // worker has made room in the ring again.
    const int waiting = static_cast<int>(Handover_ring::SIZE) + 100;
    const int count = waiting + 200;
    Run_log log;
    log.order.assign(static_cast<size_t>(count), -1);
    std::vector<std::unique_ptr<Ordered_job>> jobs;
    QV::DB::TESTING::Map_transaction transaction;
    std::unique_ptr<QV::SCHED::Sched_impl> scheduler(static_cast<QV::SCHED::Sched_impl*>(
        QV::SCHEDTX::factory(nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr, 2, 2)));
    // A failed check lets the worker go before the scheduler joins it.
    struct Let_go {
        Run_log& log;
        ~Let_go()
        {
            log.go.store(true);
            log.go_on.store(true);
        }
    } let_go{log};
    for (int i = 0; i < count; ++i) {
        if (i == waiting) {
            log.go.store(true);
            ASSERT_TRUE(QV::THREAD::TESTING::eventually([&] { return log.next.load() == 21; }));
        }
        jobs.emplace_back(new Ordered_job(&log, i));
        scheduler->job_advise(jobs.back().get(), nullptr, QV::DB::Tag(1 + i), &transaction,
                              QV::MATH::Wrap_counter(0));
        // The worker holds the first job before the others come, so none runs early.
        if (i == 0) {
            ASSERT_TRUE(QV::THREAD::TESTING::eventually(
                [&] { return !scheduler->has_queued_jobs(false); }));
        }
    }
    log.go_on.store(true);
    ASSERT_TRUE(QV::THREAD::TESTING::eventually(
        [&] { return scheduler->get_statistics().executed_jobs == static_cast<uint64_t>(count); }));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(log.order[static_cast<size_t>(i)], i) << "run " << i;
    scheduler->shutdown();
}

// With no worker to take from the ring, advised jobs wait in the run queue, which gives up a
// job its reader ran: nothing stays queued for ever.
TEST(Handover_ring, a_pool_without_workers_keeps_no_job_its_reader_ran)
{
    Run_log log;
    log.go.store(true);
    log.order.assign(1, -1);
    Ordered_job job(&log, 0);
    QV::DB::TESTING::Map_transaction transaction;
    std::unique_ptr<QV::SCHED::Sched_impl> scheduler(static_cast<QV::SCHED::Sched_impl*>(
        QV::SCHEDTX::factory(nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr, 1, 1)));
    scheduler->job_advise(&job, nullptr, QV::DB::Tag(5), &transaction, QV::MATH::Wrap_counter(0));
    EXPECT_TRUE(scheduler->has_queued_jobs(false));
    uint32_t host = 0, transmit = 0;
    QV::DB::Element_base* result = nullptr;
    ASSERT_TRUE(scheduler->job_execute(&job, QV::DB::Tag(5), &transaction,
                                       QV::MATH::Wrap_counter(0), &host, &transmit, &result));
    delete result;
    EXPECT_EQ(log.order[0], 0);
    EXPECT_FALSE(scheduler->has_queued_jobs(false));
    scheduler->shutdown();
}

namespace {

struct Run_counts {
    std::atomic<bool> go{false};
    // Every job waits for go, not only the first.
    bool hold_all = false;
    std::vector<std::atomic<int>> runs;
    explicit Run_counts(size_t count) : runs(count) {}
};

class Counted_job : public QV::SCHED::Job_template<Counted_job, 0x2A436E6Au> { // "*Cnj"
public:
    Counted_job() {}
    Counted_job(Run_counts* counts, int index) : counts(counts), index(index) {}
    QV::DB::Element_base* execute(QV::DB::Transaction*) const override
    {
        if (index == 0 || counts->hold_all)
            while (!counts->go.load())
                std::this_thread::yield();
        ++counts->runs[static_cast<size_t>(index)];
        return new Mark;
    }
    Run_counts* counts = nullptr;
    int index = 0;
};

} // namespace

// Records waiting in the run queue move into the ring as the workers empty it: a job its
// reader ran meanwhile, wherever its record was, runs once, and every reader gets a result.
TEST(Handover_ring, jobs_their_readers_run_while_queued_behind_the_ring_run_once)
{
    const int count = static_cast<int>(Handover_ring::SIZE) * 2 + 300;
    Run_counts counts(static_cast<size_t>(count));
    std::vector<std::unique_ptr<Counted_job>> jobs;
    QV::DB::TESTING::Map_transaction transaction;
    std::unique_ptr<QV::SCHED::Sched_impl> scheduler(static_cast<QV::SCHED::Sched_impl*>(
        QV::SCHEDTX::factory(nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr, 3, 3)));
    struct Let_go {
        Run_counts& counts;
        ~Let_go() { counts.go.store(true); }
    } let_go{counts};
    for (int i = 0; i < count; ++i) {
        jobs.emplace_back(new Counted_job(&counts, i));
        scheduler->job_advise(jobs.back().get(), nullptr, QV::DB::Tag(1 + i), &transaction,
                              QV::MATH::Wrap_counter(0));
    }
    // Read from the newest back while the workers come from the oldest on: readers run the
    // jobs still queued, in the run queue or in the ring, and wait for the running ones.
    counts.go.store(true);
    for (int i = count - 1; i >= 0; --i) {
        uint32_t host = 0, transmit = 0;
        QV::DB::Element_base* result = nullptr;
        ASSERT_TRUE(scheduler->job_execute(jobs[static_cast<size_t>(i)].get(), QV::DB::Tag(1 + i),
                                           &transaction, QV::MATH::Wrap_counter(0), &host,
                                           &transmit, &result))
            << "job " << i;
        ASSERT_NE(result, nullptr) << "job " << i;
        delete result;
        scheduler->job_remove(QV::DB::Tag(1 + i), QV::MATH::Wrap_counter(0));
    }
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(counts.runs[static_cast<size_t>(i)].load(), 1) << "job " << i;
    EXPECT_EQ(scheduler->job_map_size(), 0u);
    scheduler->shutdown();
    EXPECT_FALSE(scheduler->has_queued_jobs(false));
}

// Several threads advising at once fill the workers' rings past their size, the workers held
// by their first jobs until every job is advised. Each reads its own
// jobs back from the newest while the workers take and steal from the oldest, or leaves them
// all to the workers: every job runs once, none is left behind in a queue nobody takes from,
// and every reader gets its result, on pools of one and of several rings.
TEST(Handover_ring, jobs_advised_from_several_threads_past_the_rings_run_once)
{
    const struct {
        int threads;
        int advisers;
        bool readers_run;
    } cases[] = {{2, 3, true}, {4, 4, true}, {2, 3, false}, {4, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.advisers
                                        << " advisers, readers run " << c.readers_run);
        const int each = static_cast<int>(Handover_ring::SIZE);
        const int count = each * c.advisers;
        Run_counts counts(static_cast<size_t>(count));
        counts.hold_all = true;
        struct Let_go {
            Run_counts& counts;
            ~Let_go() { counts.go.store(true); }
        } let_go{counts};
        std::vector<std::unique_ptr<Counted_job>> jobs;
        for (int i = 0; i < count; ++i)
            jobs.emplace_back(new Counted_job(&counts, i));
        QV::DB::TESTING::Map_transaction transaction;
        std::unique_ptr<QV::SCHED::Sched_impl> scheduler(static_cast<QV::SCHED::Sched_impl*>(
            QV::SCHEDTX::factory(nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr,
                                 c.threads, c.threads)));
        std::atomic<int> failed{0};
        std::atomic<int> advised{0};
        std::vector<std::thread> advisers;
        for (int a = 0; a < c.advisers; ++a)
            advisers.emplace_back([&, a] {
                const int first = a * each;
                for (int i = first; i < first + each; ++i)
                    scheduler->job_advise(jobs[static_cast<size_t>(i)].get(), nullptr,
                                          QV::DB::Tag(1 + i), &transaction,
                                          QV::MATH::Wrap_counter(0));
                if (++advised == c.advisers)
                    counts.go.store(true);
                // Left to the workers: read only once every job ran.
                if (!c.readers_run &&
                    !QV::THREAD::TESTING::eventually([&] {
                        return advised.load() == c.advisers &&
                               scheduler->get_statistics().executed_jobs ==
                                   static_cast<uint64_t>(count);
                    }))
                    ++failed;
                for (int i = first + each - 1; i >= first; --i) {
                    uint32_t host = 0, transmit = 0;
                    QV::DB::Element_base* result = nullptr;
                    if (!scheduler->job_execute(jobs[static_cast<size_t>(i)].get(),
                                                QV::DB::Tag(1 + i), &transaction,
                                                QV::MATH::Wrap_counter(0), &host, &transmit,
                                                &result) ||
                        !result)
                        ++failed;
                    delete result;
                    if (i % 3 == 0)
                        scheduler->job_remove(QV::DB::Tag(1 + i), QV::MATH::Wrap_counter(0));
                }
            });
        for (std::thread& adviser : advisers)
            adviser.join();
        EXPECT_EQ(failed.load(), 0);
        EXPECT_GT(scheduler->get_statistics().executed_jobs, 0u);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(counts.runs[static_cast<size_t>(i)].load(), 1) << "job " << i;
        EXPECT_EQ(scheduler->get_statistics().executed_jobs, static_cast<uint64_t>(count));
        scheduler->shutdown();
        EXPECT_FALSE(scheduler->has_queued_jobs(false));
    }
}
