// Thousands of small jobs and fragmented tasks from many threads at once, over the real
// database: reading threads, workers and nested fragmented executions race for the same job
// records, run queues and pool counts. Run under the address and the thread sanitizer.
#include "sched/jobs/sched_impl.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using QV::DB::Tag;
using QV::MATH::Wrap_counter;

class Number : public QV::DB::Element<Number, 0x5F4E756Du> { // "_Num"
public:
    // Db::Element types here need a default constructor for registration-style creation; value
    // then stays 0.
    Number() {}
    explicit Number(int v) : value(v) {}
    // Writes no fields and returns the address just past this object, so value is not carried
    // through serialization.
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
    int value = 0;
};

class Small_job : public QV::SCHED::Job_template<Small_job, 0x2A536D6Au> { // "*Smj"
public:
    Small_job() {}
    // runs must point to a counter that outlives the job, because execute increments it through
    // the raw pointer.
    Small_job(int v, std::atomic<int>* runs) : value(v), runs(runs) {}
    QV::DB::Element_base* execute(QV::DB::Transaction* transaction) const override
    {
        // Values divisible by 3 also store an element from inside the job, so running it changes
        // the transaction as well as giving a result.
        if (value % 3 == 0)
            transaction->store(new Number(value));
        // Counts runs of this one job; the test later demands exactly 1.
        ++*runs;
        return new Number(value * 2);
    }
    int value = 0;
    std::atomic<int>* runs = nullptr;
};

class Sum_task : public QV::SCHEDTX::Fragmented_job {
public:
    bool needs_gpu() override { return false; }
    void execute_fragment(QV::SCHED::Worker_thread*, QV::DB::Transaction*, uint64_t index,
                          uint64_t) override
    {
        // Adding index + 1 makes fragment 0 count too. A fragment left out or run twice changes
        // the total, and the atomic lets fragments add from several threads.
        sum.fetch_add(index + 1);
    }
    std::atomic<uint64_t> sum{0};
};

} // namespace

TEST(Scheduler_stress, many_threads_many_jobs_and_fragments)
{
    // Declared first and so destroyed last, after the scheduler and database have been shut down
    // below.
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::SERIAL::Deserialization_manager* manager = QV::SERIAL::Deserialization_manager::create();
    QV::DBTX::Database_impl* db = new QV::DBTX::Database_impl(manager, 4, false);
    std::unique_ptr<QV::SCHED::Sched_impl> scheduler(
        static_cast<QV::SCHED::Sched_impl*>(QV::SCHEDTX::factory(
            nullptr, nullptr, db, nullptr, "/sched/", nullptr, 8, 4)));

    const int threads = 8;
    const int jobs_per_thread = 400;
    std::atomic<int> wrong{0};
    std::atomic<long> results{0};
    std::vector<std::thread> pool;
    std::vector<std::vector<std::unique_ptr<Small_job>>> jobs(threads);
    // Sized once for all 3200 jobs, because each job keeps a pointer to its element and the vector
    // must not reallocate. Job 5 of thread 2 uses element 805.
    std::vector<std::atomic<int>> runs(threads * jobs_per_thread);
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < jobs_per_thread; ++i)
            jobs[t].emplace_back(new Small_job(i, &runs[t * jobs_per_thread + i]));
    // t is captured by value since the loop goes on changing it; the rest is shared by reference
    // and stays alive until the joins.
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            QV::DB::Transaction* transaction = db->get_global_scope()->start_transaction();
            const Wrap_counter id = transaction->get_id();
            for (int i = 0; i < jobs_per_thread; ++i) {
                // Half advised to the workers first, so readers and workers race for them.
                const Tag tag(1000000u + t * 10000u + i);
                // Tags cannot collide between threads, as i stays below 400 and threads are 10000
                // apart: thread 3, job 7 gets 1030007. Odd jobs are advised; even ones are first
                // met by the reading loop.
                if (i % 2)
                    scheduler->job_advise(jobs[t][i].get(), nullptr, tag, transaction, id);
                if (i % 16 == 0) {
                    // The task lives on the stack, so its fragments have to be finished when the
                    // call returns. 64 fragments add 1 to 64, which is 2080.
                    Sum_task task;
                    if (!scheduler->execute_fragmented(transaction, &task, 64, true) ||
                        task.sum.load() != 64 * 65 / 2)
                        ++wrong;
                }
            }
            // A second pass, so that advised jobs have had time to be queued or started before
            // they are asked for.
            for (int i = 0; i < jobs_per_thread; ++i) {
                const Tag tag(1000000u + t * 10000u + i);
                uint32_t host = 0, transmit = 0;
                QV::DB::Element_base* result = nullptr;
                // Asks again until the call returns true; host, transmit and result are looked at
                // only after that.
                while (!scheduler->job_execute(jobs[t][i].get(), tag, transaction, id, &host,
                                               &transmit, &result)) {
                }
                if (host != 1)
                    ++wrong;
                // A null result is not counted as wrong here, but it leaves the results total
                // short and fails the check at the end.
                if (result) {
                    if (static_cast<Number*>(result)->value != 2 * i)
                        ++wrong;
                    ++results;
                    // The reader owns the result it was handed and has to delete it.
                    delete result;
                }
                // Removes eight jobs per thread, 0, 50 and so on up to 350, while other threads
                // are still executing theirs.
                if (i % 50 == 0)
                    scheduler->job_remove(tag, id);
            }
            transaction->commit();
            transaction->unpin();
        });
    for (std::thread& thread : pool)
        thread.join();
    // Checked after the joins, when no thread can still change the counters.
    EXPECT_EQ(wrong.load(), 0);
    for (auto& count : runs)
        EXPECT_EQ(count.load(), 1);
    // Every result reached exactly one reader: the one that ran it or the first after a
    // worker did.
    EXPECT_EQ(results.load(), threads * jobs_per_thread);
    // The 200 fragmented executions, 25 per thread, are not expected in this statistic.
    EXPECT_EQ(scheduler->get_statistics().executed_jobs,
              static_cast<uint64_t>(threads * jobs_per_thread));
    // The scheduler was given the database pointer, so it is stopped and destroyed before the
    // database closes; the manager goes last.
    scheduler->shutdown();
    scheduler.reset();
    db->close();
    QV::SERIAL::Deserialization_manager::release(manager);
}

namespace {

// value * 2, optionally plus what another job gives; every third stores an element of its
// own, so replays and child stores race with the readers.
class Db_job : public QV::SCHED::Job_template<Db_job, 0x2A44626Au> { // "*Dbj"
public:
    Db_job() {}
    Db_job(int v, bool shared, std::atomic<int>* runs) : value(v), runs(runs)
    {
        // A shared job's result serves several transactions, while an unshared one is computed per
        // transaction.
        set_isshared(shared);
    }
    QV::DB::Element_base* execute(QV::DB::Transaction* transaction) const override
    {
        int extra = 0;
        // Reading inner through this transaction may run that job nested inside this one. A null
        // result gives -1000000, which makes the final value miss what the readers expect.
        if (inner.is_valid()) {
            QV::DB::Access<Number> other(inner, transaction);
            extra = other.get_ptr() ? other->value : -1000000;
        }
        if (value % 3 == 0)
            transaction->store(new Number(value));
        if (runs)
            ++*runs;
        return new Number(value * 2 + extra);
    }
    int value = 0;
    Tag inner;
    std::atomic<int>* runs = nullptr;
};

// Reads job tags from every fragment, on the calling thread and the workers.
class Reading_task : public QV::DB::Fragmented_job {
public:
    // Keeps pointers to both vectors, so they must outlive the task and stay unchanged while
    // fragments run.
    Reading_task(const std::vector<Tag>* tags, const std::vector<int>* expected)
        : m_tags(tags), m_expected(expected)
    {
    }
    void execute_fragment(QV::DB::Transaction* transaction, uint64_t index, uint64_t) override
    {
        // The modulo keeps the index in range for any fragment count; with 48 fragments and 96
        // tags, the first 48 tags are read once each.
        const size_t i = index % m_tags->size();
        QV::DB::Access<Number> number((*m_tags)[i], transaction);
        if (!number.get_ptr() || number->value != (*m_expected)[i])
            ++wrong;
        ++done;
    }
    std::atomic<int> wrong{0};
    std::atomic<int> done{0};

private:
    const std::vector<Tag>* m_tags;
    const std::vector<int>* m_expected;
};

} // namespace

// Jobs read through transactions: readers, advised workers, nested jobs, fragments that read
// jobs, invalidations and the collector thread all at once.
TEST(Scheduler_stress, jobs_read_through_transactions)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::SERIAL::Deserialization_manager* manager = QV::SERIAL::Deserialization_manager::create();
    QV::DBTX::Database_impl* db = new QV::DBTX::Database_impl(manager, 4, true);
    std::unique_ptr<QV::SCHED::Sched_impl> scheduler(
        static_cast<QV::SCHED::Sched_impl*>(QV::SCHEDTX::factory(
            nullptr, nullptr, db, nullptr, "/sched/", nullptr, 8, 4)));
    // Connected before any job is stored or read, since the accesses below rely on the database
    // reaching the scheduler.
    db->set_job_scheduler(scheduler.get());
    QV::DB::Scope* global = db->get_global_scope();

    const int count = 96;
    std::vector<std::atomic<int>> runs(count);
    std::vector<Tag> tags;
    std::vector<int> expected;
    {
        QV::DB::Transaction* t = global->start_transaction();
        for (int i = 0; i < count; ++i) {
            // Every fourth is per transaction; every fifth reads the job before it.
            Db_job* job = new Db_job(i, i % 4 != 1, &runs[i]);
            int value = 2 * i;
            // The job read has i % 5 == 3 and no inner of its own, so nesting is one level deep.
            // Job 9 expects 18 + 16 = 34.
            if (i % 5 == 4) {
                job->inner = tags[i - 1];
                value += expected[i - 1];
            }
            // inner is set before the store, which hands the job to the transaction.
            tags.push_back(t->store(job));
            expected.push_back(value);
        }
        // Committed before the threads start, so their transactions can see the jobs.
        t->commit();
        t->unpin();
    }

    const int threads = 8;
    const int rounds = 30;
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (int w = 0; w < threads; ++w)
        pool.emplace_back([&, w] {
            for (int round = 0; round < rounds; ++round) {
                QV::DB::Transaction* t = global->start_transaction();
                // Even threads advise 0, 4, 8 and so on, which are shared jobs; odd threads advise
                // 1, 5, 9 and so on, the per-transaction ones.
                for (int i = w % 2; i < count; i += 4)
                    t->advise(tags[i]);
                for (int k = 0; k < count; ++k) {
                    // 7 and 96 have no common factor, so each thread visits every job once per
                    // round, from its own starting point: thread 2 reads 2, 9, 16.
                    const int i = (k * 7 + w) % count;
                    QV::DB::Access<Number> number(tags[i], t);
                    if (!number.get_ptr() || number->value != expected[i])
                        ++wrong;
                }
                // Gives each thread six fragmented rounds out of 30, with different threads mostly
                // in different rounds.
                if (round % 5 == w % 5) {
                    Reading_task task(&tags, &expected);
                    t->execute_fragmented(&task, 48);
                    // done shows that every fragment ran; wrong alone would stay 0 if some were
                    // skipped.
                    if (task.done.load() != 48)
                        ++wrong;
                    wrong += task.wrong.load();
                }
                // Jobs 0 to 7 are computed again now and then; the others keep their result.
                if (round % 10 == 9)
                    t->invalidate_job_results(tags[w]);
                t->commit();
                t->unpin();
            }
        });
    for (std::thread& thread : pool)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // Jobs 0 to 7 may run again after invalidation and per-transaction jobs run repeatedly, so
    // both are left out. No job checked here reads one of the first eight; the lowest reader is 9,
    // which reads 8.
    for (int i = 8; i < count; ++i) {
        if (i % 4 != 1) {
            EXPECT_EQ(runs[i].load(), 1) << "shared job " << i;
        }
    }
    // Detaches the scheduler first, so the database no longer holds a pointer to it when it is
    // destroyed.
    db->set_job_scheduler(nullptr);
    scheduler->shutdown();
    scheduler.reset();
    db->close();
    QV::SERIAL::Deserialization_manager::release(manager);
}
