// Thousands of small jobs and fragmented tasks from many threads at once, over the real
// database: reading threads, workers and nested fragmented executions race for the same job
// records, run queues and pool counts. Run under the address and the thread sanitizer.
#include "sched/jobs/sched_impl.h"

#include "base/log/testing/log_capture.h"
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
    Number() {}
    explicit Number(int v) : value(v) {}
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
    Small_job(int v, std::atomic<int>* runs) : value(v), runs(runs) {}
    QV::DB::Element_base* execute(QV::DB::Transaction* transaction) const override
    {
        if (value % 3 == 0)
            transaction->store(new Number(value));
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
        sum.fetch_add(index + 1);
    }
    std::atomic<uint64_t> sum{0};
};

} // namespace

TEST(Scheduler_stress, many_threads_many_jobs_and_fragments)
{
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
    std::vector<std::atomic<int>> runs(threads * jobs_per_thread);
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < jobs_per_thread; ++i)
            jobs[t].emplace_back(new Small_job(i, &runs[t * jobs_per_thread + i]));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            QV::DB::Transaction* transaction = db->get_global_scope()->start_transaction();
            const Wrap_counter id = transaction->get_id();
            for (int i = 0; i < jobs_per_thread; ++i) {
                // Half advised to the workers first, so readers and workers race for them.
                const Tag tag(1000000u + t * 10000u + i);
                if (i % 2)
                    scheduler->job_advise(jobs[t][i].get(), nullptr, tag, transaction, id);
                if (i % 16 == 0) {
                    Sum_task task;
                    if (!scheduler->execute_fragmented(transaction, &task, 64, true) ||
                        task.sum.load() != 64 * 65 / 2)
                        ++wrong;
                }
            }
            for (int i = 0; i < jobs_per_thread; ++i) {
                const Tag tag(1000000u + t * 10000u + i);
                uint32_t host = 0, transmit = 0;
                QV::DB::Element_base* result = nullptr;
                while (!scheduler->job_execute(jobs[t][i].get(), tag, transaction, id, &host,
                                               &transmit, &result)) {
                }
                if (host != 1)
                    ++wrong;
                if (result) {
                    if (static_cast<Number*>(result)->value != 2 * i)
                        ++wrong;
                    ++results;
                    delete result;
                }
                if (i % 50 == 0)
                    scheduler->job_remove(tag, id);
            }
            transaction->commit();
            transaction->unpin();
        });
    for (std::thread& thread : pool)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    for (auto& count : runs)
        EXPECT_EQ(count.load(), 1);
    // Every result reached exactly one reader: the one that ran it or the first after a
    // worker did.
    EXPECT_EQ(results.load(), threads * jobs_per_thread);
    EXPECT_EQ(scheduler->get_statistics().executed_jobs,
              static_cast<uint64_t>(threads * jobs_per_thread));
    scheduler->shutdown();
    scheduler.reset();
    db->close();
    QV::SERIAL::Deserialization_manager::release(manager);
}
