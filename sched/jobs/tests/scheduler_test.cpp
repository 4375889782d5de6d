#include "sched/jobs/sched_impl.h"
#include "sched/jobs/testing/idle.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "base/thread/testing/eventually.h"
#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

using QV::DB::Tag;
using QV::MATH::Wrap_counter;
using QV::SCHED::Job;
using QV::SCHED::Sched_impl;
using QV::THREAD::TESTING::eventually;

class Value : public QV::DB::Element<Value, 0x5F56616Cu> { // "_Val"
public:
    Value() {}
    explicit Value(int v) : value(v) {}
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
    int value = 0;
};

// Counts its runs and the most runs at one time. With hold_at, a run waits until every one
// of `total` runs has begun, or until that many run at once and every thread the scheduler
// counts active runs one (none is on its way to a job): a scheduler that lets one too many
// run shows it whatever the machine's speed.
struct Probe {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> runs{0};
    int hold_at = 0;
    int total = 0;
    Sched_impl* scheduler = nullptr;
    std::atomic<bool> held_too_long{false};
};

class Test_job : public QV::SCHED::Job_template<Test_job, 0x2A54736Au> { // "*Tsj"
public:
    Test_job() {}
    Test_job(Probe* probe, int value) : probe(probe), value(value) {}
    QV::DB::Element_base* execute(QV::DB::Transaction* transaction) const override
    {
        if (probe) {
            const int now = ++probe->running;
            int most = probe->most.load();
            while (now > most && !probe->most.compare_exchange_weak(most, now)) {
            }
            ++probe->runs;
        }
        if (probe && probe->hold_at &&
            !eventually([this] {
                return probe->held_too_long.load() || probe->runs.load() >= probe->total ||
                       (probe->running.load() >= probe->hold_at &&
                        probe->scheduler->get_active_thread_size() <= probe->running.load());
            }))
            probe->held_too_long = true;
        if (hold_until && !eventually(hold_until) && probe)
            probe->held_too_long = true;
        for (int i = 0; i < stores; ++i)
            transaction->store(new Value(i));
        int extra = 0;
        if (inner) {
            uint32_t host = 0, transmit = 0;
            QV::DB::Element_base* result = nullptr;
            while (!scheduler->job_execute(inner, inner_tag, transaction, Wrap_counter(0), &host,
                                           &transmit, &result)) {
            }
            extra = result ? static_cast<Value*>(result)->value : -1;
            delete result;
        }
        if (probe)
            --probe->running;
        return new Value(value + extra);
    }
    Probe* probe = nullptr;
    int value = 0;
    // A run waits until this answers true.
    std::function<bool()> hold_until;
    int stores = 0;
    Job* inner = nullptr;
    Tag inner_tag;
    QV::SCHED::IScheduler* scheduler = nullptr;
};

std::unique_ptr<Sched_impl> make(int threads, int max_active)
{
    return std::unique_ptr<Sched_impl>(static_cast<Sched_impl*>(QV::SCHEDTX::factory(
        nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr, threads, max_active)));
}

// Reads the job's result through the scheduler the way a transaction does: again while the
// answer is false.
int read(Sched_impl* scheduler, Job* job, Tag tag, QV::DB::Transaction* transaction,
         uint32_t* host = nullptr)
{
    uint32_t executing = 0, transmit = 0;
    QV::DB::Element_base* result = nullptr;
    while (!scheduler->job_execute(job, tag, transaction, Wrap_counter(0), &executing, &transmit,
                                   &result)) {
    }
    if (host)
        *host = executing;
    const int value = result ? static_cast<Value*>(result)->value : -1;
    delete result;
    return value;
}

class Scheduler_test : public ::testing::Test {
protected:
    QV::LOG::TESTING::Log_capture log{0xFFF};
    QV::DB::TESTING::Map_transaction transaction;
};

// Jobs that keep workers busy until let go, advised one at a time so that each is a worker's
// before the next comes; let go at the latest when the holder ends, so that a failed check
// does not leave the scheduler's shutdown waiting for them.
class Held_workers {
public:
    explicit Held_workers(uint32_t first_tag) : m_first(first_tag) {}
    ~Held_workers() { let_go(); }

    // False once a job was not taken by a worker in time.
    bool hold(Sched_impl* scheduler, QV::DB::Transaction* transaction, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int value = static_cast<int>(m_first) + i;
            m_jobs.emplace_back(new Test_job(nullptr, value));
            m_jobs.back()->hold_until = [this] {
                ++m_running;
                while (!m_let_go.load())
                    std::this_thread::yield();
                return true;
            };
            scheduler->job_advise(m_jobs.back().get(), nullptr, Tag(m_first + i), transaction,
                                  Wrap_counter(0));
            if (!eventually([&] { return m_running.load() == i + 1; }))
                return false;
        }
        return true;
    }
    void let_go() { m_let_go.store(true); }
    // Reads every held job back: each gives its own value.
    void expect_read_back(Sched_impl* scheduler, QV::DB::Transaction* transaction) const
    {
        for (size_t i = 0; i < m_jobs.size(); ++i)
            EXPECT_EQ(read(scheduler, m_jobs[i].get(), Tag(m_first + uint32_t(i)), transaction),
                      static_cast<int>(m_first + i));
    }

private:
    const uint32_t m_first;
    std::atomic<bool> m_let_go{false};
    std::atomic<int> m_running{0};
    std::vector<std::unique_ptr<Test_job>> m_jobs;
};

} // namespace

TEST(Job, serialises_its_flags_and_magic_number)
{
    Test_job job;
    QV::SERIAL::Buffer_serializer out;
    job.serialize(&out);
    const std::vector<uint8_t> bytes(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    Test_job flagged;
    flagged.set_isshared(true);
    flagged.set_needs_gpu(true);
    flagged.set_net_advise(true);
    flagged.set_isflushable(false);
    flagged.set_magic_number(0xFEEDABEE);
    out.reset();
    flagged.serialize(&out);
    QV::SERIAL::Deserialization_manager* manager = QV::SERIAL::Deserialization_manager::create();
    QV::SERIAL::Buffer_deserializer in(manager);
    Test_job back;
    ASSERT_TRUE(in.deserialize(&back, out.get_buffer(), out.get_buffer_size()));
    EXPECT_TRUE(back.get_isshared());
    EXPECT_TRUE(back.get_needs_gpu());
    EXPECT_TRUE(back.get_net_advise());
    EXPECT_FALSE(back.get_isflushable());
    EXPECT_FALSE(back.get_isparent());
    EXPECT_EQ(back.get_magic_number(), 0xFEEDABEEu);
    QV::SERIAL::Deserialization_manager::release(manager);

    std::unique_ptr<Job> copy(flagged.copy());
    EXPECT_EQ(copy->get_class_id(), flagged.get_class_id());
    EXPECT_EQ(copy->get_magic_number(), 0xFEEDABEEu);
    EXPECT_TRUE(copy->get_needs_gpu());
    EXPECT_EQ(copy->get_size(), sizeof(Test_job));
}

TEST_F(Scheduler_test, four_processors_give_a_pool_of_eight_with_four_active)
{
    std::unique_ptr<Sched_impl> scheduler = make(8, 4);
    EXPECT_EQ(scheduler->get_thread_pool_size(), 8);
    EXPECT_EQ(scheduler->get_max_thread_active(), 4);
    Probe probe;
    probe.hold_at = 4;
    probe.total = 40;
    probe.scheduler = scheduler.get();
    std::vector<std::unique_ptr<Test_job>> jobs;
    for (int i = 0; i < 40; ++i) {
        jobs.emplace_back(new Test_job(&probe, i));
        scheduler->job_advise(jobs.back().get(), nullptr, Tag(100 + i), &transaction,
                              Wrap_counter(0));
    }
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(read(scheduler.get(), jobs[i].get(), Tag(100 + i), &transaction), i);
    EXPECT_EQ(probe.runs.load(), 40);
    // The reading thread may run a queued job itself next to the four workers.
    EXPECT_LE(probe.most.load(), 5);
    EXPECT_FALSE(probe.held_too_long.load());
    EXPECT_EQ(scheduler->get_statistics().executed_jobs, 40u);
    scheduler->shutdown();
    EXPECT_EQ(scheduler->get_thread_pool_size(), 1);
}

TEST_F(Scheduler_test, workers_alone_keep_to_the_maximum)
{
    std::unique_ptr<Sched_impl> scheduler = make(8, 4);
    Probe probe;
    probe.hold_at = 4;
    probe.total = 32;
    probe.scheduler = scheduler.get();
    std::vector<std::unique_ptr<Test_job>> jobs;
    for (int i = 0; i < 32; ++i) {
        jobs.emplace_back(new Test_job(&probe, i));
        scheduler->job_advise(jobs.back().get(), nullptr, Tag(1 + i), &transaction,
                              Wrap_counter(0));
    }
    ASSERT_TRUE(eventually([&] { return scheduler->get_statistics().executed_jobs == 32; }));
    EXPECT_LE(probe.most.load(), 4);
    EXPECT_EQ(probe.runs.load(), 32);
    EXPECT_FALSE(probe.held_too_long.load());
}

TEST_F(Scheduler_test, a_dormant_job_runs_in_the_reading_thread)
{
    std::unique_ptr<Sched_impl> scheduler = make(1, 1);
    Probe probe;
    Test_job job(&probe, 7);
    uint32_t host = 0;
    EXPECT_EQ(read(scheduler.get(), &job, Tag(5), &transaction, &host), 7);
    EXPECT_EQ(host, 1u);
    QV::SCHED::Sched_statistics statistics = scheduler->get_statistics();
    EXPECT_EQ(statistics.executed_jobs, 1u);
    EXPECT_EQ(statistics.executed_by_readers, 1u);
    EXPECT_EQ(statistics.accessed_jobs, 1u);
    EXPECT_EQ(statistics.known_jobs, 1u);
    // Done: the second read is told where the result is and runs nothing.
    EXPECT_EQ(read(scheduler.get(), &job, Tag(5), &transaction, &host), -1);
    EXPECT_EQ(host, 1u);
    EXPECT_EQ(scheduler->get_statistics().executed_jobs, 1u);
    EXPECT_EQ(scheduler->get_statistics().accessed_jobs, 2u);
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));
}

TEST_F(Scheduler_test, a_flushed_job_runs_again_under_its_recorded_tags)
{
    std::unique_ptr<Sched_impl> scheduler = make(1, 1);
    Test_job job(nullptr, 1);
    job.stores = 3;
    read(scheduler.get(), &job, Tag(900), &transaction);
    const std::vector<Tag> first = *scheduler->job_get_created_tags(Tag(900), Wrap_counter(0));
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(std::set<Tag>(first.begin(), first.end()).size(), 3u);

    scheduler->job_flushed(&job, Tag(900), Wrap_counter(0));
    EXPECT_EQ(read(scheduler.get(), &job, Tag(900), &transaction), 1);
    EXPECT_EQ(*scheduler->job_get_created_tags(Tag(900), Wrap_counter(0)), first);
    EXPECT_EQ(scheduler->get_statistics().executed_jobs, 2u);

    // A replay that creates more tags than recorded goes on recording instead of reading past
    // the list.
    job.stores = 4;
    scheduler->job_flushed(&job, Tag(900), Wrap_counter(0));
    read(scheduler.get(), &job, Tag(900), &transaction);
    const std::vector<Tag>& third = *scheduler->job_get_created_tags(Tag(900), Wrap_counter(0));
    ASSERT_EQ(third.size(), 4u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), third.begin()));

    scheduler->job_remove(Tag(900), Wrap_counter(0));
    EXPECT_EQ(scheduler->job_get_created_tags(Tag(900), Wrap_counter(0)), nullptr);
    EXPECT_EQ(scheduler->get_statistics().known_jobs, 0u);
}

TEST_F(Scheduler_test, a_job_flushed_elsewhere_is_left_alone)
{
    std::unique_ptr<Sched_impl> scheduler = make(1, 1);
    Test_job job(nullptr, 1);
    QV::SCHED::Job_ref record =
        scheduler->job_map_add(&job, Tag(3), Wrap_counter(0), Wrap_counter(0));
    {
        std::lock_guard<QV::SCHED::Brief_mutex> hold(record->m_lock);
        record->set_status(QV::SCHED::JOB_DONE, false, 2);
    }
    scheduler->job_flushed(&job, Tag(3), Wrap_counter(0));
    EXPECT_EQ(record->get_status(), QV::SCHED::JOB_DONE);
    // Runnable is entered from dormant only.
    std::lock_guard<QV::SCHED::Brief_mutex> hold(record->m_lock);
    record->set_status(QV::SCHED::JOB_RUNNING, false, 1);
    record->set_status(QV::SCHED::JOB_RUNNABLE, false, 1);
    EXPECT_EQ(record->get_status(), QV::SCHED::JOB_RUNNING);
}

TEST_F(Scheduler_test, nested_jobs_run_inside_each_other)
{
    std::unique_ptr<Sched_impl> scheduler = make(4, 4);
    Test_job inner(nullptr, 10);
    Test_job outer(nullptr, 5);
    outer.inner = &inner;
    outer.inner_tag = Tag(2);
    outer.scheduler = scheduler.get();
    EXPECT_EQ(read(scheduler.get(), &outer, Tag(1), &transaction), 15);
    EXPECT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));

    // The same nesting run by a worker: the outer job waits for nothing but its inner read.
    Test_job inner2(nullptr, 20);
    Test_job outer2(nullptr, 1);
    outer2.inner = &inner2;
    outer2.inner_tag = Tag(2);
    outer2.scheduler = scheduler.get();
    scheduler->job_advise(&outer2, nullptr, Tag(3), &transaction, Wrap_counter(0));
    ASSERT_TRUE(eventually([&] { return scheduler->get_statistics().executed_jobs == 3; }));
    // Tag 2 was done already: the worker's inner read found it done and got no element.
    EXPECT_EQ(read(scheduler.get(), &outer2, Tag(3), &transaction), 0);
}

TEST_F(Scheduler_test, two_readers_of_one_job_share_one_run)
{
    std::unique_ptr<Sched_impl> scheduler = make(2, 2);
    Probe probe;
    Test_job job(&probe, 3);
    // The run ends only once the three other readers wait for it.
    job.hold_until = [&] {
        QV::SCHED::Job_ref record =
            scheduler->job_map_find(Tag(8), Wrap_counter(0));
        std::lock_guard<QV::SCHED::Brief_mutex> hold(record->m_lock);
        return record->m_done_waiters.size() == 3;
    };
    std::atomic<int> got{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            if (read(scheduler.get(), &job, Tag(8), &transaction) == 3)
                ++got;
        });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_FALSE(probe.held_too_long.load());
    EXPECT_EQ(got.load(), 1); // the result element goes to one reader; the others are told
    EXPECT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));
}

TEST_F(Scheduler_test, shutdown_while_jobs_run_joins_the_workers)
{
    std::unique_ptr<Sched_impl> scheduler = make(4, 4);
    Probe probe;
    std::vector<std::unique_ptr<Test_job>> jobs;
    // Every run lasts until the shutdown has begun. The job the reader waits for is advised
    // first, so that a worker runs it.
    for (int i = 0; i < 16; ++i) {
        jobs.emplace_back(new Test_job(&probe, i));
        jobs.back()->hold_until = [&] { return scheduler->is_shutting_down(); };
    }
    std::atomic<bool> last_running{false};
    jobs[15]->hold_until = [&] {
        last_running = true;
        return scheduler->is_shutting_down();
    };
    scheduler->job_advise(jobs[15].get(), nullptr, Tag(16), &transaction, Wrap_counter(0));
    for (int i = 0; i < 15; ++i)
        scheduler->job_advise(jobs[i].get(), nullptr, Tag(1 + i), &transaction,
                              Wrap_counter(0));
    ASSERT_TRUE(eventually([&] { return last_running.load(); }));
    std::atomic<bool> reader_done{false};
    std::thread reader([&] {
        uint32_t host, transmit;
        QV::DB::Element_base* result = nullptr;
        scheduler->job_execute(jobs[15].get(), Tag(16), &transaction, Wrap_counter(0), &host,
                               &transmit, &result);
        delete result;
        reader_done = true;
    });
    // The reader waits for the running job when the shutdown comes.
    ASSERT_TRUE(eventually([&] {
        QV::SCHED::Job_ref record =
            scheduler->job_map_find(Tag(16), Wrap_counter(0));
        std::lock_guard<QV::SCHED::Brief_mutex> hold(record->m_lock);
        return record->m_done_waiters.size() == 1;
    }));
    scheduler->shutdown();
    reader.join();
    EXPECT_TRUE(reader_done.load());
    EXPECT_FALSE(probe.held_too_long.load());
    // Every worker has ended: none runs a job any more, so the jobs may go.
    EXPECT_EQ(probe.running.load(), 0);
    EXPECT_EQ(scheduler->get_thread_pool_size(), 1);
    EXPECT_EQ(scheduler->job_map_size(), 0u);
    jobs.clear();
    // After shutdown nothing is ready.
    Test_job late(nullptr, 1);
    uint32_t host, transmit;
    QV::DB::Element_base* result = nullptr;
    EXPECT_FALSE(scheduler->job_execute(&late, Tag(99), &transaction, Wrap_counter(0), &host,
                                        &transmit, &result));
}

TEST_F(Scheduler_test, a_gpu_job_without_gpu_workers_is_an_error_not_a_wait)
{
    std::unique_ptr<Sched_impl> scheduler = make(2, 2);
    Test_job job(nullptr, 1);
    job.set_needs_gpu(true);
    uint32_t host = 7, transmit = 7;
    QV::DB::Element_base* result = nullptr;
    EXPECT_TRUE(scheduler->job_execute(&job, Tag(4), &transaction, Wrap_counter(0), &host,
                                       &transmit, &result));
    EXPECT_EQ(host, 0u);
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(log.contains("job 4 needs a gpu, but no host has gpu workers."));
    EXPECT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));
}

TEST_F(Scheduler_test, best_host_with_no_accepting_host_is_none)
{
    QV::SCHED::Host_table empty;
    EXPECT_EQ(empty.find_best_host(false, true, 1, 1), 0u);
    EXPECT_EQ(empty.find_best_host(true, true, 1, 1), 0u);

    std::unique_ptr<Sched_impl> scheduler = make(1, 1);
    EXPECT_EQ(scheduler->get_best_host(false), 1u);
    EXPECT_EQ(scheduler->get_best_host(true), 0u); // no GPUs anywhere
    scheduler->stop_scheduling();
    EXPECT_EQ(scheduler->get_best_host(false), 1u); // this host may still run its own work
    EXPECT_EQ(scheduler->get_hosts_in_cluster(), std::vector<uint32_t>{1});
    scheduler->set_gpu_scheduling(2, 2);
    EXPECT_TRUE(log.contains("Running gpu jobs on the local gpu, only"));
    EXPECT_EQ(scheduler->get_best_host(true), 1u);
}

TEST_F(Scheduler_test, the_maximum_goes_up_as_well_as_down)
{
    std::unique_ptr<Sched_impl> scheduler = make(4, 2);
    scheduler->set_max_thread_active(3);
    EXPECT_EQ(scheduler->get_max_thread_active(), 3);
    EXPECT_EQ(scheduler->get_threads_limit(), 3);
    scheduler->set_max_thread_active(1);
    EXPECT_EQ(scheduler->get_max_thread_active(), 1);
    scheduler->set_max_thread_active(6);
    EXPECT_EQ(scheduler->get_max_thread_active(), 6);
    EXPECT_EQ(scheduler->get_threads_limit(), 6);
}

// The workers ask whether more threads are active than the maximum from a flag, not from the
// count: once the changes stop, the flag says what the count says, however the threads
// changing the count and the maximum interleaved.
TEST_F(Scheduler_test, the_flag_above_the_maximum_follows_the_count_once_changes_stop)
{
    std::unique_ptr<Sched_impl> scheduler = make(3, 3);
    ASSERT_TRUE(eventually([&] {
        return scheduler->get_sleeping_worker_count() == 2 &&
               scheduler->get_active_thread_size() == 0;
    }));
    const struct {
        int threads;
        int left_each; // active places each thread keeps at the end
        int maximum;
        bool maximum_moves; // another thread moves the maximum up and down meanwhile
    } cases[] = {
        {1, 3, 2, false}, {1, 2, 2, false}, {4, 1, 3, false}, {4, 1, 4, false},
        {4, 1, 4, true},  {4, 1, 3, true},  {3, 0, 1, true},  {4, 2, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads keeping " << c.left_each
                                        << ", maximum " << c.maximum
                                        << (c.maximum_moves ? " moving" : ""));
        scheduler->set_max_thread_active(c.maximum);
        std::atomic<bool> changing{true};
        std::thread mover([&] {
            for (int i = 0; c.maximum_moves && changing.load(); ++i)
                scheduler->set_max_thread_active(i % 2 ? 0 : 8);
            scheduler->set_max_thread_active(c.maximum);
        });
        std::vector<std::thread> changers;
        for (int t = 0; t < c.threads; ++t)
            changers.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) {
                    scheduler->thread_active_inc();
                    scheduler->thread_active_dec();
                }
                for (int i = 0; i < c.left_each; ++i)
                    scheduler->thread_active_inc();
            });
        for (std::thread& changer : changers)
            changer.join();
        changing = false;
        mover.join();
        const int active = c.threads * c.left_each;
        ASSERT_EQ(scheduler->get_active_thread_size(), active);
        EXPECT_EQ(scheduler->is_above_maximum(), active > c.maximum);
        for (int i = 0; i < active; ++i)
            scheduler->thread_active_dec();
        EXPECT_FALSE(scheduler->is_above_maximum());
    }
    // Two threads let go at once, one crossing the maximum upwards and one back, again and
    // again: a change that set the flag from a count read before the other's change, after
    // the other had set it, would leave it wrong.
    scheduler->set_max_thread_active(1);
    scheduler->thread_active_inc();
    std::atomic<int> round{0}, done{0};
    const int ROUNDS = 20000;
    // Spins, so that both threads start their change at once, and yields after a while, so
    // that a busy machine's preempted thread gets its core back.
    const auto wait_until = [](const std::function<bool()>& ready) {
        for (int i = 0; !ready(); ++i)
            if (i > 1000)
                std::this_thread::yield();
    };
    std::thread up([&] {
        for (int r = 1; r <= ROUNDS; ++r) {
            wait_until([&] { return round.load() == r; });
            scheduler->thread_active_inc();
            done.fetch_add(1);
        }
    });
    std::thread down([&] {
        for (int r = 1; r <= ROUNDS; ++r) {
            wait_until([&] { return round.load() == r; });
            scheduler->thread_active_dec();
            done.fetch_add(1);
        }
    });
    int wrong = 0;
    for (int r = 1; r <= ROUNDS; ++r) {
        round.store(r);
        wait_until([&] { return done.load() == 2 * r; });
        if (scheduler->is_above_maximum() != (scheduler->get_active_thread_size() > 1))
            ++wrong;
    }
    up.join();
    down.join();
    EXPECT_EQ(wrong, 0);
    scheduler->thread_active_dec();
    scheduler->shutdown();
}

TEST_F(Scheduler_test, threads_without_records_nest_apart)
{
    std::unique_ptr<Sched_impl> scheduler = make(1, 1);
    // Threads not started through the thread module have no record and all read number 0;
    // each still enters its own first execution.
    bool first_a = false, first_b = false, again_a = true;
    std::thread a([&] {
        first_a = scheduler->increment_thread_active_count();
        again_a = scheduler->increment_thread_active_count();
        std::thread b([&] { first_b = scheduler->increment_thread_active_count(); });
        b.join();
    });
    a.join();
    EXPECT_TRUE(first_a);
    EXPECT_FALSE(again_a);
    EXPECT_TRUE(first_b);
}

// One thread reading from two schedulers in turn, each inside the other's calls: each counts
// only its own outermost call, whichever of them the thread entered first, and a scheduler
// made after the last one the thread read from is gone starts from nothing.
TEST_F(Scheduler_test, a_thread_reading_from_two_schedulers_counts_each_outermost_call_once)
{
    std::unique_ptr<Sched_impl> schedulers[2] = {make(1, 1), make(1, 1)};
    struct Step {
        int scheduler;
        bool enter;
        bool outermost;
    } steps[] = {
        {0, true, true},   {1, true, true},   {0, true, false}, {1, true, false},
        {1, false, false}, {0, false, false}, {1, false, true}, {0, false, true},
        // The one entered second before now comes first.
        {1, true, true},   {0, true, true},   {0, false, true}, {0, true, true},
        {1, true, false},  {1, false, false}, {0, false, true}, {1, false, true},
        // The first one entered leaves while the other is still in.
        {1, true, true},   {0, true, true},   {1, false, true}, {0, true, false},
        {1, true, true},   {0, false, false}, {0, false, true}, {1, false, true},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        Sched_impl* s = schedulers[steps[i].scheduler].get();
        EXPECT_EQ(steps[i].enter ? s->increment_thread_active_count()
                                 : s->decrement_thread_active_count(),
                  steps[i].outermost)
            << "step " << i;
    }
    for (int round = 0; round < 3; ++round) {
        schedulers[1].reset();
        schedulers[1] = make(1, 1);
        EXPECT_TRUE(schedulers[1]->increment_thread_active_count());
        EXPECT_TRUE(schedulers[1]->decrement_thread_active_count());
    }
}

TEST_F(Scheduler_test, the_passive_setting_keeps_cluster_work_away)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::SYSTEM::Access_module<QV::CONFIG::Config_module> config;
    ASSERT_EQ(config.get_status(), QV::SYSTEM::INITIALIZED);
    struct Case {
        QV::detail::any value;
        bool passive;
    } cases[] = {
        {QV::detail::any(true), true},
        {QV::detail::any(std::string("on")), true},
        {QV::detail::any(2.5f), true},
        {QV::detail::any(std::string("maybe")), false},
        {QV::detail::any(false), false},
    };
    for (const Case& c : cases) {
        log.clear();
        config->get_configuration()->overwrite_value("passive", c.value);
        std::unique_ptr<Sched_impl> scheduler = make(1, 1);
        EXPECT_EQ(scheduler->get_passive_mode(), c.passive);
        EXPECT_EQ(log.contains("This host is not accepting any cluster workload (passive is ON.)"),
                  c.passive);
        scheduler->shutdown();
    }
    config->get_configuration()->overwrite_value("passive", QV::detail::any(false));
}

TEST_F(Scheduler_test, workers_log_their_start_their_waking_and_their_end)
{
    std::unique_ptr<Sched_impl> scheduler = make(2, 2);
    // Both workers fall asleep on the empty queues; a job wakes one of them.
    ASSERT_TRUE(eventually([&] { return log.contains("worker thread falling asleep"); }));
    Probe probe;
    Test_job job(&probe, 3);
    scheduler->job_advise(&job, nullptr, Tag(9), &transaction, Wrap_counter(0));
    ASSERT_TRUE(eventually([&] { return scheduler->get_statistics().executed_jobs == 1; }));
    scheduler->shutdown();
    scheduler.reset();
    const std::string text = log.all_text();
    for (const char* line : {"worker thread %d ready", "worker thread %d woke up", "worker thread %d TERMINATING"}) {
        const std::string wanted(line);
        const std::string before = wanted.substr(0, wanted.find("%d"));
        const std::string after = wanted.substr(wanted.find("%d") + 2);
        bool found = false;
        for (std::size_t at = text.find(before); at != std::string::npos && !found; at = text.find(before, at + 1)) {
            std::size_t end = at + before.size();
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                ++end;
            found = end > at + before.size() && text.compare(end, after.size(), after) == 0;
        }
        EXPECT_TRUE(found) << line << "\n" << text;
    }
}

namespace {

// The pages list records oldest transaction first, across the counter's wrap, then by tag,
// whatever order they were made in; start and count page through that order.
TEST_F(Scheduler_test, the_pages_list_records_by_transaction_then_tag)
{
    std::unique_ptr<Sched_impl> scheduler = make(1, 1);
    const struct {
        uint32_t transaction;
        uint32_t tag;
    } made[] = {{5, 3}, {0xFFFFFFFEu, 9}, {1, 7}, {5, 1}, {0xFFFFFFFEu, 2}, {1, 8}};
    for (const auto& record : made)
        ASSERT_TRUE(scheduler->job_map_add(nullptr, Tag(record.tag), Wrap_counter(record.transaction),
                                           Wrap_counter(record.transaction)));
    const struct {
        size_t start, count;
        std::vector<std::pair<uint32_t, uint32_t>> expected;
    } cases[] = {
        {0, 100, {{0xFFFFFFFEu, 2}, {0xFFFFFFFEu, 9}, {1, 7}, {1, 8}, {5, 1}, {5, 3}}},
        {1, 2, {{0xFFFFFFFEu, 9}, {1, 7}}},
        {5, 10, {{5, 3}}},
        {6, 10, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> listed;
        for (const Sched_impl::Job_row& row : scheduler->job_map_rows(QV::SCHED::JOB_DORMANT, c.start, c.count))
            listed.emplace_back(row.transaction_id.get_uint(), row.tag.get_uint());
        EXPECT_EQ(listed, c.expected) << "start " << c.start << " count " << c.count;
    }
    EXPECT_TRUE(scheduler->job_map_rows(QV::SCHED::JOB_DONE, 0, 100).empty());
    scheduler->shutdown();
}

} // namespace

// A batch of jobs advised at once wakes each sleeping worker at most once, however fast the
// workers run through the queue and whether or not a reader collects the results meanwhile;
// without workers nobody is woken and the reader runs everything. Each job runs once.
TEST_F(Scheduler_test, a_batch_of_advised_jobs_wakes_each_worker_at_most_once)
{
    const struct {
        int workers;
        bool reader_collects;
    } cases[] = {{4, false}, {0, true}, {4, true}};
    const int count = 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, reader " << c.reader_collects);
        std::unique_ptr<Sched_impl> scheduler = make(c.workers + 1, c.workers + 1);
        // Every worker started and fell asleep: none is on its way to the queue.
        ASSERT_TRUE(eventually([&] {
            return scheduler->get_sleeping_worker_count() == c.workers &&
                   scheduler->get_active_thread_size() == 0;
        }));
        std::vector<std::unique_ptr<Test_job>> jobs;
        for (int i = 0; i < count; ++i)
            jobs.emplace_back(new Test_job(nullptr, i));
        const uint64_t woken = scheduler->get_statistics().wakeups;
        {
            Sched_impl::Advise_batch batch(scheduler.get());
            for (int i = 0; i < count; ++i)
                scheduler->job_advise(jobs[i].get(), nullptr, Tag(1 + i), &transaction,
                                      Wrap_counter(0));
            EXPECT_EQ(scheduler->get_statistics().wakeups, woken);
        }
        if (c.reader_collects) {
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(read(scheduler.get(), jobs[i].get(), Tag(1 + i), &transaction), i);
        } else {
            ASSERT_TRUE(eventually([&] {
                return scheduler->get_statistics().executed_jobs == static_cast<uint64_t>(count);
            }));
        }
        ASSERT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));
        const QV::SCHED::Sched_statistics statistics = scheduler->get_statistics();
        EXPECT_EQ(statistics.executed_jobs, static_cast<uint64_t>(count));
        EXPECT_LE(statistics.wakeups - woken, static_cast<uint64_t>(c.workers));
        // Without workers the reader ran every job; without a reader, the workers did.
        if (c.workers == 0) {
            EXPECT_EQ(statistics.executed_by_readers, static_cast<uint64_t>(count));
        }
        if (!c.reader_collects) {
            EXPECT_EQ(statistics.executed_by_readers, 0u);
        }
        if (c.workers > 0 && !c.reader_collects) {
            EXPECT_GE(statistics.wakeups - woken, 1u);
        }
        scheduler->shutdown();
    }
}

// Jobs advised one at a time, each job running until all of them run at once. To sleeping
// workers, the advises wake only the first sleeper while it is on its way, and the workers
// woken have to wake the others for the jobs they find waiting. To workers still looking for
// work (the next burst advised as soon as the last is read) an advise wakes nobody, and jobs
// advised in a row, which go to one worker's queue together, come together only if the
// looking workers take them from there. Otherwise the jobs never come together.
TEST_F(Scheduler_test, single_advises_to_sleeping_or_looking_workers_bring_enough_of_them_together)
{
    const struct {
        int workers;
        bool asleep;
        int bursts;
    } cases[] = {{1, true, 3}, {2, true, 3}, {4, true, 3}, {7, true, 3},
                 {2, false, 20}, {4, false, 20}, {7, false, 20}};
    for (const auto& c : cases) {
        const int workers = c.workers;
        SCOPED_TRACE(testing::Message() << workers << " workers, asleep " << c.asleep);
        std::unique_ptr<Sched_impl> scheduler = make(workers + 1, workers + 1);
        ASSERT_TRUE(eventually([&] {
            return scheduler->get_sleeping_worker_count() == workers &&
                   scheduler->get_active_thread_size() == 0;
        }));
        for (int burst = 0; burst < c.bursts; ++burst) {
            SCOPED_TRACE(testing::Message() << "burst " << burst);
            Probe probe;
            probe.hold_at = workers;
            probe.total = workers;
            probe.scheduler = scheduler.get();
            std::vector<std::unique_ptr<Test_job>> jobs;
            const uint32_t first = 1 + static_cast<uint32_t>(burst * workers);
            for (int i = 0; i < workers; ++i) {
                jobs.emplace_back(new Test_job(&probe, i));
                scheduler->job_advise(jobs.back().get(), nullptr, Tag(first + i), &transaction,
                                      Wrap_counter(0));
            }
            ASSERT_TRUE(eventually([&] { return probe.runs.load() == workers; }));
            for (int i = 0; i < workers; ++i)
                EXPECT_EQ(read(scheduler.get(), jobs[i].get(), Tag(first + i), &transaction), i);
            ASSERT_FALSE(probe.held_too_long.load());
            EXPECT_EQ(probe.most.load(), workers);
            EXPECT_EQ(scheduler->get_statistics().executed_by_readers, 0u);
            // Every worker asleep again before the next burst, as between a host's bursts.
            if (c.asleep) {
                ASSERT_TRUE(eventually([&] {
                    return scheduler->get_sleeping_worker_count() == workers &&
                           scheduler->get_active_thread_size() == 0;
                }));
            }
        }
        scheduler->shutdown();
    }
}

// Jobs removed through the call that takes many at once, in every state a collection step
// meets them: read and done, advised and read, advised only with an info the scheduler holds
// (queued, running or done by a worker, its result not taken); also a job named twice in the call, a
// tag without a record, and more jobs than one visit to the map takes. No record, pin or
// result is left, and no job runs twice.
TEST_F(Scheduler_test, jobs_removed_many_at_once_leave_no_record_pin_or_result)
{
    const struct {
        int workers;
        int count;
    } cases[] = {{0, 1}, {0, 200}, {2, 200}, {4, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.count << " jobs");
        std::unique_ptr<Sched_impl> scheduler = make(c.workers + 1, c.workers + 1);
        Probe probe;
        std::vector<std::unique_ptr<Test_job>> jobs;
        std::vector<Sched_impl::Job_name> names;
        for (int i = 0; i < c.count; ++i) {
            jobs.emplace_back(new Test_job(&probe, i));
            const Tag tag(100 + i);
            names.push_back({tag, Wrap_counter(0)});
            if (i % 3 != 2) {
                // Without workers the scheduler still holds these when they are removed.
                QV::DB::Info* info =
                    i % 3 == 1 ? transaction.get_element(transaction.store(new Value(i)), false)
                               : nullptr;
                scheduler->job_advise(jobs[i].get(), info, tag, &transaction, Wrap_counter(0));
            }
            if (i % 3 != 1) {
                ASSERT_EQ(read(scheduler.get(), jobs[i].get(), tag, &transaction), i);
            }
        }
        EXPECT_EQ(scheduler->job_map_size(), static_cast<size_t>(c.count));
        names.push_back(names[0]);
        names.push_back({Tag(99), Wrap_counter(0)});
        scheduler->job_remove_many(names.data(), names.size());
        EXPECT_EQ(scheduler->job_map_size(), 0u);
        EXPECT_EQ(scheduler->get_statistics().known_jobs, 0u);
        ASSERT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));
        EXPECT_LE(probe.runs.load(), c.count);
        EXPECT_EQ(transaction.held_pins(), 0u);
        scheduler->shutdown();
    }
}

// A transaction that counts its pins and ends when the last goes, as db/tx's does; it
// remembers a pin let go after the end.
class Pin_counting_transaction : public QV::DB::TESTING::Map_transaction {
public:
    void pin() override
    {
        if (m_pins.fetch_add(1) == 0)
            m_pinned_after_end = true;
    }
    void unpin() override
    {
        const int before = m_pins.fetch_sub(1);
        if (before <= 0)
            m_pinned_after_end = true;
    }
    int pins() const { return m_pins.load(); }
    bool ended() const { return m_pins.load() == 0; }
    bool pinned_after_end() const { return m_pinned_after_end.load(); }

private:
    std::atomic<int> m_pins{1};
    std::atomic<bool> m_pinned_after_end{false};
};

// Notes a run whose transaction had ended.
class Pin_checking_job : public QV::SCHED::Job_template<Pin_checking_job, 0x2A50636Au> { // "*Pcj"
public:
    Pin_checking_job() {}
    Pin_checking_job(Pin_counting_transaction* transaction, std::atomic<int>* ran_unpinned)
        : owner(transaction), ran_unpinned(ran_unpinned)
    {
    }
    QV::DB::Element_base* execute(QV::DB::Transaction*) const override
    {
        if (owner->ended())
            ++*ran_unpinned;
        return new Value(1);
    }
    Pin_counting_transaction* owner = nullptr;
    std::atomic<int>* ran_unpinned = nullptr;
};

// Workers let go of the pins of the jobs they ran in runs, not one by one: a job of several
// transactions advised in turn, each transaction's own pin let go once its jobs are advised,
// never runs after its transaction ended, and every transaction ends, once each, when the
// workers are idle, whether they ran its jobs or a reader did. A reader may also collect
// after the transactions let go of their own pins, so that the advises' pins alone keep them:
// a job the reader runs then runs on the pin it took over from its advise.
TEST_F(Scheduler_test, workers_let_go_of_job_pins_in_runs_and_never_before_the_jobs_end)
{
    const struct {
        int workers;
        int transactions;
        bool reader_collects;
        bool let_go_first;
    } cases[] = {{1, 1, false, false}, {4, 1, false, false}, {4, 3, false, false},
                 {2, 2, true, false},  {0, 2, true, false},  {0, 2, true, true},
                 {2, 2, true, true}};
    const int count = 600;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.transactions
                                        << " transactions, reader " << c.reader_collects
                                        << ", let go first " << c.let_go_first);
        std::unique_ptr<Sched_impl> scheduler = make(c.workers + 1, c.workers + 1);
        std::vector<std::unique_ptr<Pin_counting_transaction>> transactions;
        for (int t = 0; t < c.transactions; ++t)
            transactions.emplace_back(new Pin_counting_transaction);
        std::atomic<int> ran_unpinned{0};
        std::vector<std::unique_ptr<Pin_checking_job>> jobs;
        std::vector<Sched_impl::Job_name> names;
        for (int i = 0; i < count; ++i) {
            Pin_counting_transaction* owner = transactions[i % c.transactions].get();
            jobs.emplace_back(new Pin_checking_job(owner, &ran_unpinned));
            names.push_back({Tag(1 + i), Wrap_counter(0)});
            scheduler->job_advise(jobs.back().get(), nullptr, Tag(1 + i), owner, Wrap_counter(0));
        }
        if (c.let_go_first)
            for (auto& transaction : transactions)
                transaction->unpin();
        if (c.reader_collects) {
            for (int i = 0; i < count; ++i) {
                uint32_t host = 0, transmit = 0;
                QV::DB::Element_base* result = nullptr;
                while (!scheduler->job_execute(jobs[i].get(), Tag(1 + i),
                                               jobs[i]->owner, Wrap_counter(0), &host,
                                               &transmit, &result)) {
                }
                ASSERT_NE(result, nullptr);
                delete result;
            }
        }
        if (!c.let_go_first)
            for (auto& transaction : transactions)
                transaction->unpin();
        if (!c.reader_collects) {
            ASSERT_TRUE(eventually([&] {
                return scheduler->get_statistics().executed_jobs == static_cast<uint64_t>(count);
            }));
        }
        ASSERT_TRUE(QV::SCHED::TESTING::settles_idle(scheduler.get()));
        EXPECT_EQ(ran_unpinned.load(), 0);
        for (auto& transaction : transactions) {
            EXPECT_EQ(transaction->pins(), 0);
            EXPECT_FALSE(transaction->pinned_after_end());
        }
        scheduler->job_remove_many(names.data(), names.size());
        for (auto& transaction : transactions)
            EXPECT_EQ(transaction->pins(), 0);
        scheduler->shutdown();
    }
}

// Jobs advised while all workers but one run long jobs go, one worker after the other, to
// queues whose workers are busy: the free worker takes them from there, and the busy ones'
// queues do not hold their jobs until the long jobs end; also with more workers than may run
// at once, whose queues the sleepers do not empty.
TEST_F(Scheduler_test, a_free_worker_takes_the_jobs_queued_for_busy_ones)
{
    const struct {
        int threads;
        int max_active;
        int busy;
    } cases[] = {{3, 3, 1}, {4, 4, 2}, {5, 5, 3}, {8, 4, 3}};
    const int count = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.max_active
                                        << " active, " << c.busy << " busy");
        std::unique_ptr<Sched_impl> scheduler = make(c.threads, c.max_active);
        Held_workers busy(1000);
        ASSERT_TRUE(busy.hold(scheduler.get(), &transaction, c.busy));
        std::vector<std::unique_ptr<Test_job>> jobs;
        for (int i = 0; i < count; ++i) {
            jobs.emplace_back(new Test_job(nullptr, i));
            scheduler->job_advise(jobs.back().get(), nullptr, Tag(1 + i), &transaction,
                                  Wrap_counter(0));
        }
        ASSERT_TRUE(eventually([&] {
            return scheduler->get_statistics().executed_jobs == static_cast<uint64_t>(count);
        }));
        EXPECT_FALSE(scheduler->has_queued_jobs(false));
        busy.let_go();
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(read(scheduler.get(), jobs[i].get(), Tag(1 + i), &transaction), i);
        busy.expect_read_back(scheduler.get(), &transaction);
        scheduler->shutdown();
    }
}

TEST_F(Scheduler_test, jobs_advised_past_full_hand_over_rings_wait_in_the_run_queue_and_run_once)
{
    // Every worker held by a job of its own: the jobs advised next fill every ring, each in
    // turn, and the rest go to the run queue behind them.
    const struct {
        int threads;
        int workers;
    } cases[] = {{3, 2}, {4, 3}, {6, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads");
        std::unique_ptr<Sched_impl> scheduler = make(c.threads, c.threads);
        Held_workers busy(100000);
        ASSERT_TRUE(busy.hold(scheduler.get(), &transaction, c.workers));
        const int count = c.workers * static_cast<int>(QV::SCHED::Handover_ring::SIZE) + 37;
        Probe probe;
        std::vector<std::unique_ptr<Test_job>> jobs;
        for (int i = 0; i < count; ++i) {
            jobs.emplace_back(new Test_job(&probe, i));
            scheduler->job_advise(jobs.back().get(), nullptr, Tag(1 + i), &transaction,
                                  Wrap_counter(0));
        }
        EXPECT_EQ(scheduler->rings_length(),
                  static_cast<size_t>(c.workers) * QV::SCHED::Handover_ring::SIZE);
        EXPECT_TRUE(scheduler->has_queued_jobs(false));
        EXPECT_EQ(probe.runs.load(), 0);
        busy.let_go();
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(read(scheduler.get(), jobs[i].get(), Tag(1 + i), &transaction), i);
        EXPECT_EQ(probe.runs.load(), count);
        busy.expect_read_back(scheduler.get(), &transaction);
        scheduler->shutdown();
    }
}
