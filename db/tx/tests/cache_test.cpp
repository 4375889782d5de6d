// Version records referenced and released through the cache module: what a flush frees, in
// which order, and what the next reader finds.
#include "db_fixture.h"

#include "base/mem/mem.h"
#include "sched/cache/cache.h"
#include "sched/jobs/job.h"
#include "sched/jobs/sched_impl.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace QV::DB;
using namespace db_test;
using QV::CACHE::Cache_module;
using QV::CACHE::Cache_module_impl;
using QV::SCHED::Sched_impl;

namespace {

// A shared job whose result is a Box of its value; counts its runs.
class Value_job : public QV::SCHED::Job_template<Value_job, 0x2A56616Cu> { // "*Val"
public:
    Value_job() {}
    Value_job(std::atomic<int>* runs, int value) : runs(runs), value(value)
    {
        set_isshared(true);
    }
    Element_base* execute(Transaction*) const override
    {
        if (runs)
            ++*runs;
        return new Box(value);
    }
    std::atomic<int>* runs = nullptr;
    int value = 0;
};

class Cache_db_test : public Db_test {
protected:
    Cache_db_test()
        : scheduler(new Sched_impl(nullptr, nullptr, db, nullptr, "/sched/", nullptr, 1, 1))
    {
        cache.bind();
        module = Cache_module_impl::s_module_ptr;
        db->set_job_scheduler(scheduler.get());
    }
    ~Cache_db_test() override
    {
        db->set_job_scheduler(nullptr);
        scheduler->shutdown();
    }
    // Committed jobs of the values 0, 1, ..., n - 1, each with its own run counter.
    std::vector<Tag> committed_jobs(int n)
    {
        Transaction* t = start();
        std::vector<Tag> tags;
        for (int i = 0; i < n; ++i)
            tags.push_back(t->store(new Value_job(&runs[i], i)));
        t->commit();
        t->unpin();
        return tags;
    }
    // The job version t reads for tag; the record stays filed after the pin goes.
    static Info* record(Transaction* t, Tag tag)
    {
        Info* info = t->get_job(tag);
        if (info)
            info->unpin();
        return info;
    }
    static bool listed(const Info* info)
    {
        return info->get_cacheinfo() && info->get_cacheinfo()->get_in_flushable_list();
    }
    uint64_t flushable_elements() const
    {
        return module->get_statistics().get_flushable_elements();
    }

    QV::SYSTEM::Access_module<Cache_module> cache{true};
    Cache_module_impl* module = nullptr;
    std::unique_ptr<Sched_impl> scheduler;
    std::atomic<int> runs[8] = {};
};

} // namespace

TEST_F(Cache_db_test, a_result_read_and_released_is_listed_and_a_pinned_one_is_not)
{
    ASSERT_NE(module, nullptr);
    const std::vector<Tag> tags = committed_jobs(2);
    Transaction* t = start();
    Info* info = record(t, tags[0]);
    ASSERT_NE(info, nullptr);
    // Released with nothing to give back: registered, not listed.
    ASSERT_NE(info->get_cacheinfo(), nullptr);
    EXPECT_FALSE(listed(info));
    EXPECT_EQ(flushable_elements(), 0u);

    EXPECT_EQ(read(t, tags[0]), 0);
    EXPECT_TRUE(listed(info));
    EXPECT_EQ(info->get_reference_count(), 0);
    EXPECT_EQ(flushable_elements(), 1u);
    EXPECT_EQ(module->get_statistics().get_flushable_memory(), sizeof(Box));
    {
        // In a reader's hands: it stays listed, and flushes pass over it.
        Access<Box> held(tags[0], t);
        EXPECT_TRUE(listed(info));
        EXPECT_EQ(info->get_reference_count(), 1);
        EXPECT_EQ(module->flush(1ull << 20), 0u);
        EXPECT_EQ(held->value, 0);
    }
    EXPECT_TRUE(listed(info));
    EXPECT_EQ(runs[0].load(), 1);
    EXPECT_EQ(module->flush(1ull << 20), sizeof(Box));
    EXPECT_EQ(read(t, tags[0]), 0);
    EXPECT_EQ(runs[0].load(), 2);
    t->commit();
    t->unpin();
}

TEST_F(Cache_db_test, a_flush_frees_the_least_recently_released_first_and_the_job_runs_again)
{
    const std::vector<Tag> tags = committed_jobs(3);
    Transaction* t = start();
    std::vector<Info*> infos;
    for (Tag tag : tags)
        infos.push_back(record(t, tag));
    // Released in the order 1, 0, 2.
    for (int i : {1, 0, 2})
        EXPECT_EQ(read(t, tags[i]), i);
    EXPECT_EQ(flushable_elements(), 3u);

    EXPECT_EQ(module->flush(sizeof(Box)), sizeof(Box));
    EXPECT_EQ(infos[1]->get_element(), nullptr);
    EXPECT_NE(infos[0]->get_element(), nullptr);
    EXPECT_NE(infos[2]->get_element(), nullptr);
    // Still registered, but not listed until it is used and released again.
    EXPECT_NE(infos[1]->get_cacheinfo(), nullptr);
    EXPECT_FALSE(listed(infos[1]));
    EXPECT_EQ(module->get_statistics().get_flushed_elements(), 1u);

    EXPECT_EQ(read(t, tags[1]), 1);
    EXPECT_EQ(runs[1].load(), 2);
    EXPECT_TRUE(listed(infos[1]));
    // Now 1 is the most recent release: 0 and 2 go first.
    EXPECT_EQ(module->flush(2 * sizeof(Box)), 2 * sizeof(Box));
    EXPECT_EQ(infos[0]->get_element(), nullptr);
    EXPECT_EQ(infos[2]->get_element(), nullptr);
    EXPECT_NE(infos[1]->get_element(), nullptr);
    // Asked for more than is listed: frees what there is.
    EXPECT_EQ(module->flush(1ull << 30), sizeof(Box));
    EXPECT_EQ(module->flush(1ull << 30), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read(t, tags[i]), i);
    EXPECT_EQ(runs[0].load(), 2);
    EXPECT_EQ(runs[1].load(), 3);
    EXPECT_EQ(runs[2].load(), 2);
    t->commit();
    t->unpin();
}

TEST_F(Cache_db_test, the_memory_module_flush_callback_frees_results)
{
    ASSERT_TRUE(module->init());
    const std::vector<Tag> tags = committed_jobs(2);
    Transaction* t = start();
    Info* info = record(t, tags[0]);
    EXPECT_EQ(read(t, tags[0]), 0);
    QV::MEM::Flush_callback* callback = QV::MEM::Mem_module::get_flush_callback();
    ASSERT_NE(callback, nullptr);
    EXPECT_EQ(callback->handle(1), sizeof(Box));
    EXPECT_EQ(info->get_element(), nullptr);
    EXPECT_EQ(read(t, tags[0]), 0);
    EXPECT_EQ(runs[0].load(), 2);
    t->commit();
    t->unpin();
    module->exit();
}

// Readers on several threads while another thread keeps flushing: every read sees its job's
// value, a flush never frees a result in a reader's hands, and nothing is lost or leaked.
TEST_F(Cache_db_test, readers_and_a_flushing_thread)
{
    const int jobs = 8;
    const std::vector<Tag> tags = committed_jobs(jobs);
    std::atomic<bool> stop(false);
    std::atomic<int> failures(0);
    std::atomic<uint64_t> freed(0);
    std::thread flusher([&] {
        while (!stop) {
            freed += module->flush(2 * sizeof(Box));
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&, r] {
            for (int round = 0; round < 40; ++round) {
                Transaction* t = start();
                for (int i = 0; i < jobs; ++i) {
                    const int k = (i + r) % jobs;
                    Access<Box> box(tags[k], t);
                    if (!box.get_ptr() || box->value != k)
                        ++failures;
                }
                t->commit();
                t->unpin();
            }
        });
    for (std::thread& reader : readers)
        reader.join();
    stop = true;
    flusher.join();
    EXPECT_EQ(failures.load(), 0);
    int total = 0;
    for (int i = 0; i < jobs; ++i)
        total += runs[i].load();
    // Every run beyond the first of each job follows a flush of its result.
    EXPECT_LE(static_cast<uint64_t>(total - jobs) * sizeof(Box), freed.load());
}

// The scheduler releases records under its own locks; a flush that told it of a flushed
// result while the cache held the record's lock would take those locks in the other order.
// Under the thread sanitizer an inverted order fails the test even when no deadlock happens.
TEST_F(Cache_db_test, the_scheduler_hears_of_a_flush_after_the_cache_lets_go_of_the_record)
{
    const std::vector<Tag> tags = committed_jobs(1);
    Transaction* t = start();
    Info* info = record(t, tags[0]);
    EXPECT_EQ(read(t, tags[0]), 0);
    EXPECT_EQ(module->flush(1ull << 20), sizeof(Box));
    // Advised: the scheduler pins the record until the job has run. The result arrives
    // meanwhile, and removing the job drops the scheduler's pin under its lock: the record's
    // last release lists it with the cache's lock.
    t->advise(tags[0]);
    t->store_job_result(tags[0], new Box(0));
    scheduler->job_remove(tags[0], info->m_transaction_id);
    EXPECT_TRUE(listed(info));
    EXPECT_EQ(read(t, tags[0]), 0);
    // Flushed while a reader waits for the result: the reader asks for the job again.
    std::atomic<bool> stop(false);
    std::thread flusher([&] {
        while (!stop)
            module->flush(1ull << 20);
    });
    for (int round = 0; round < 200; ++round)
        EXPECT_EQ(read(t, tags[0]), 0);
    stop = true;
    flusher.join();
    t->commit();
    t->unpin();
}
