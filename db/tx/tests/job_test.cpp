// Jobs read through transactions of a database with a scheduler attached.
#include "db_fixture.h"

#include "base/thread/testing/eventually.h"

#include "sched/jobs/job.h"
#include "sched/jobs/sched_impl.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace QV::DB;
using namespace db_test;
using QV::SCHED::Sched_impl;

namespace {

// Counts its runs; stores `stores` Boxes, optionally aborts the transaction that reads it.
class Box_job : public QV::SCHED::Job_template<Box_job, 0x2A42786Au> { // "*Bxj"
public:
    Box_job() {}
    // `runs` is borrowed: the test's counter has to outlive each run of the job. It may be null,
    // as in jobs that are stored without anyone counting their runs.
    Box_job(std::atomic<int>* runs, int value, bool shared) : runs(runs), value(value)
    {
        set_isshared(shared);
    }
    // The result is a fresh Box holding `value`, while the stored Boxes hold value * 10 + i. With
    // value 4 and stores 2 the run stores 40 and 41 and returns 4, so a test can tell from a
    // number alone which element it has read.
    Element_base* execute(Transaction* transaction) const override
    {
        if (runs)
            ++*runs;
        std::vector<Tag>* out = created;
        for (int i = 0; i < stores; ++i) {
            const Tag tag = transaction->store(new Box(value * 10 + i));
            if (out)
                out->push_back(tag);
        }
        // Aborting comes after the stores and before the return, so the Box is handed back to a
        // transaction that has already ended, while the stored tags are already recorded in
        // `created`.
        if (abort_reader)
            abort_reader->abort();
        return new Box(value);
    }
    std::atomic<int>* runs = nullptr;
    int value = 0;
    int stores = 0;
    // Each run appends and nothing clears the vector, so the tags of a second run follow those of
    // the first and the two can be compared by index.
    std::vector<Tag>* created = nullptr;
    // Read on every run. A test that sets it must null it again before the job can run for another
    // reader, otherwise that run would call abort() on a transaction that is already finished.
    Transaction* abort_reader = nullptr;
};

class Job_db_test : public Db_test {
protected:
    Job_db_test() : scheduler(new Sched_impl(nullptr, nullptr, db, nullptr, "/sched/", nullptr, 1, 1))
    {
        db->set_job_scheduler(scheduler.get());
    }
    // Detaching comes first so that the database holds no pointer to a scheduler that is shutting
    // down. This body runs before the base fixture is destroyed, so `db` is still usable, and the
    // unique_ptr deletes the scheduler afterwards.
    ~Job_db_test() override
    {
        db->set_job_scheduler(nullptr);
        scheduler->shutdown();
    }
    // Stores and commits in a transaction of its own, so that the transactions a test starts
    // afterwards see the job. Nothing is read here, so the job has not run when the tag comes
    // back. Some tests keep their raw `job` pointer and change the job's fields later.
    Tag committed_job(Box_job* job)
    {
        Transaction* t = start();
        const Tag tag = t->store(job);
        t->commit();
        t->unpin();
        return tag;
    }
    size_t versions(Tag tag) { return container()->get_nr_of_versions(tag); }

    std::unique_ptr<Sched_impl> scheduler;
};

} // namespace

TEST_F(Job_db_test, a_dormant_job_runs_in_the_reading_thread_once_and_its_result_is_kept)
{
    std::atomic<int> runs(0);
    const Tag tag = committed_job(new Box_job(&runs, 7, true));
    Transaction* t = start();
    EXPECT_TRUE(t->get_tag_is_job(tag));
    // Statistics are compared as differences from this snapshot, taken after the store and before
    // the first read, so the single read has to account for exactly one executed and one accessed
    // job.
    const QV::SCHED::Sched_statistics before = scheduler->get_statistics();
    // Kept beyond the life of the handle only to compare addresses: the second access must yield
    // the same Box object, which an equal value alone would not show.
    const Box* first;
    {
        Access<Box> box(tag, t);
        ASSERT_NE(box.get_ptr(), nullptr);
        EXPECT_EQ(box->value, 7);
        first = box.get_ptr();
    }
    const QV::SCHED::Sched_statistics after = scheduler->get_statistics();
    EXPECT_EQ(after.executed_jobs, before.executed_jobs + 1);
    EXPECT_EQ(after.accessed_jobs, before.accessed_jobs + 1);
    EXPECT_EQ(runs.load(), 1);
    {
        Access<Box> again(tag, t);
        EXPECT_EQ(again.get_ptr(), first); // the kept result, not a second run
    }
    // Asking for the class of a job's tag answers with the class of its result, BOX_ID, and the
    // run count checked next shows that the question did not start another run.
    EXPECT_EQ(t->get_class_id(tag), BOX_ID);
    EXPECT_EQ(runs.load(), 1);
    t->commit();
    t->unpin();

    Transaction* other = start();
    EXPECT_EQ(read(other, tag), 7);
    EXPECT_EQ(runs.load(), 1); // shared: one run for every transaction that sees the version
    other->commit();
    other->unpin();
}

// Four reads in two transactions give two runs: within a transaction the second read finds the
// first one's result, but the next transaction cannot use it and runs the job itself.
TEST_F(Job_db_test, a_job_that_is_not_shared_runs_once_per_transaction)
{
    std::atomic<int> runs(0);
    const Tag tag = committed_job(new Box_job(&runs, 3, false));
    for (int i = 0; i < 2; ++i) {
        Transaction* t = start();
        EXPECT_EQ(read(t, tag), 3);
        EXPECT_EQ(read(t, tag), 3);
        t->commit();
        t->unpin();
    }
    EXPECT_EQ(runs.load(), 2);
    // The private copies go once nobody holds them.
    collect();
    // What remains after collection is the job's own version; the per-transaction results had been
    // filed as further versions of the same tag.
    EXPECT_EQ(versions(tag), 1u);
}

TEST_F(Job_db_test, a_flushed_result_is_computed_again_under_the_same_tags)
{
    std::atomic<int> runs(0);
    std::vector<Tag> created;
    Box_job* job = new Box_job(&runs, 4, true);
    job->stores = 2;
    job->created = &created;
    const Tag tag = committed_job(job);
    Transaction* t = start();
    EXPECT_EQ(read(t, tag), 4);
    ASSERT_EQ(created.size(), 2u);
    // What the job stored carries the job's transaction: a transaction that sees the job sees
    // it too.
    EXPECT_EQ(read(t, created[1]), 41);

    // get_job returns the version pinned, and that pin stands for a reader here: the flush refuses
    // and reports 0 bytes until it is given back.
    Info* info = t->get_job(tag);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(container()->flush(info), 0u); // pinned: in a reader's hands
    // `info` is still used after this unpin. That relies on the container keeping the job's
    // version, which is neither removed nor replaced in this test.
    info->unpin();
    EXPECT_EQ(container()->get_flushable_size(info), sizeof(Box));
    EXPECT_EQ(container()->flush(info), sizeof(Box));
    // Flushing drops the result but not the job, so the version stays and a later read can fill it
    // again.
    EXPECT_EQ(info->get_element(), nullptr);

    // This read has to run the job a second time. `created` grows from 2 to 4 entries, and entries
    // 2 and 3 must repeat the tags in 0 and 1, so references to what the first run stored remain
    // good.
    EXPECT_EQ(read(t, tag), 4);
    EXPECT_EQ(runs.load(), 2);
    ASSERT_EQ(created.size(), 4u);
    EXPECT_EQ(created[2], created[0]);
    EXPECT_EQ(created[3], created[1]);
    t->commit();
    t->unpin();

    // The stored Boxes outlast the transaction whose read caused the run: one started after its
    // commit still finds 40 under the first tag.
    Transaction* later = start();
    EXPECT_EQ(read(later, created[0]), 40);
    later->commit();
    later->unpin();
}

TEST_F(Job_db_test, invalidated_results_are_computed_again)
{
    std::atomic<int> runs(0);
    const Tag tag = committed_job(new Box_job(&runs, 5, true));
    Transaction* t = start();
    EXPECT_EQ(read(t, tag), 5);
    t->invalidate_job_results(tag);
    // After invalidation the tag reports version 0, and the following read starts the second run.
    EXPECT_EQ(t->get_tag_version(tag).m_version, 0u);
    EXPECT_EQ(read(t, tag), 5);
    EXPECT_EQ(runs.load(), 2);
    t->commit();
    t->unpin();
}

TEST_F(Job_db_test, an_edit_of_a_result_is_read_access_and_publishes_nothing)
{
    std::atomic<int> runs(0);
    const Tag tag = committed_job(new Box_job(&runs, 9, true));
    Transaction* t = start();
    // Taken before the job has run, so the later comparison covers both the run and the edit:
    // neither may change the version that the tag reports.
    const Tag_version before = t->get_tag_version(tag);
    {
        Edit<Box> edit(tag, t);
        ASSERT_NE(edit.get_ptr(), nullptr);
        EXPECT_EQ(edit->value, 9);
    }
    EXPECT_EQ(t->get_tag_version(tag), before);
    EXPECT_EQ(versions(tag), 1u);
    // The handle gave its pin back.
    Info* info = t->get_job(tag);
    ASSERT_NE(info, nullptr);
    // The one pin is the one get_job has just taken. Had the Edit kept its own, the count would be
    // 2.
    EXPECT_EQ(info->get_pin_count(), 1u);
    info->unpin();
    EXPECT_EQ(runs.load(), 1);
    t->commit();
    t->unpin();
}

TEST_F(Job_db_test, a_reader_whose_transaction_ends_during_the_run_gets_nothing)
{
    std::atomic<int> runs(0);
    std::vector<Tag> created;
    Box_job* job = new Box_job(&runs, 6, true);
    job->stores = 1;
    job->created = &created;
    const Tag tag = committed_job(job);
    Transaction* t = start();
    // The job ends the transaction that reads it; only this test's job may.
    job->abort_reader = t;
    {
        Access<Box> box(tag, t);
        EXPECT_TRUE(box.get_ptr() == nullptr || box.is_empty_stand_in());
    }
    // There is no commit because the job has already aborted this transaction; only the pin from
    // start() is left to give back.
    t->unpin();
    // The job object is the one that will run again for the next reader, so the pointer to the
    // ended transaction must be gone before that read.
    job->abort_reader = nullptr;
    // The job stored its Box before it aborted the reader, so one tag was recorded even though the
    // reader got no result.
    ASSERT_EQ(created.size(), 1u);
    // The next reader runs it again instead of finding a result that was never kept.
    Transaction* next = start();
    EXPECT_EQ(read(next, tag), 6);
    EXPECT_EQ(runs.load(), 2);
    next->commit();
    next->unpin();
}

TEST_F(Job_db_test, an_advised_job_runs_on_a_worker_and_the_reader_takes_its_result)
{
    // Replaces the fixture's scheduler, in the order its destructor uses: detach, shut down, then
    // destroy through reset(). The new one lives in the same member, so the destructor takes care
    // of it too.
    db->set_job_scheduler(nullptr);
    scheduler->shutdown();
    scheduler.reset(new Sched_impl(nullptr, nullptr, db, nullptr, "/sched/", nullptr, 3, 2));
    db->set_job_scheduler(scheduler.get());
    std::atomic<int> runs(0);
    const Tag tag = committed_job(new Box_job(&runs, 8, true));
    Transaction* t = start();
    t->advise(tag);
    // Waits for the worker before reading. If the read came first, the reading thread might run
    // the job itself and the test would no longer show that an advised result is picked up.
    EXPECT_TRUE(QV::THREAD::TESTING::eventually(
        [&] { return scheduler->get_statistics().executed_jobs != 0; }));
    EXPECT_EQ(scheduler->get_statistics().executed_jobs, 1u);
    EXPECT_EQ(read(t, tag), 8);
    EXPECT_EQ(runs.load(), 1);
    t->commit();
    t->unpin();
}

// Also many collected at once, more than the scheduler forgets in one visit of its map, among
// them jobs never read, which have no record there.
TEST_F(Job_db_test, collecting_job_versions_makes_the_scheduler_forget_them)
{
    // With {150, 2} the reads go to jobs 0, 2, ... 148, which makes 75 records in the scheduler's
    // map against 150 tags to collect.
    const struct {
        int jobs;
        int read_every;
    } cases[] = {{1, 1}, {150, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.jobs << " jobs");
        std::atomic<int> runs(0);
        std::vector<Tag> tags;
        for (int i = 0; i < c.jobs; ++i)
            tags.push_back(committed_job(new Box_job(&runs, i, true)));
        Transaction* t = start();
        size_t read_jobs = 0;
        for (int i = 0; i < c.jobs; i += c.read_every, ++read_jobs)
            EXPECT_EQ(read(t, tags[i]), i);
        // Only a read creates a record, so the map size equals the number of jobs read, not
        // stored. The scheduler is shared by both cases, so this also needs the previous case to
        // have left the map empty.
        EXPECT_EQ(scheduler->job_map_size(), read_jobs);
        for (const Tag tag : tags)
            EXPECT_TRUE(t->remove(tag));
        t->commit();
        t->unpin();
        collect(5);
        for (const Tag tag : tags)
            EXPECT_EQ(versions(tag), 0u);
        EXPECT_EQ(scheduler->job_map_size(), 0u);
    }
}

TEST_F(Job_db_test, jobs_stored_for_reference_counting_are_removed_at_once)
{
    Transaction* t = start();
    const Tag tag = t->store_for_reference_counting(new Box_job(nullptr, 1, true));
    EXPECT_TRUE(t->get_tag_is_removed(tag));
    // A single call moves the sequence number to 2, which fits a store followed at once by a
    // removal.
    EXPECT_EQ(t->get_update_sequence_number(), 2u);
    t->commit();
    t->unpin();
}

TEST_F(Job_db_test, without_a_scheduler_a_read_of_a_job_reports_and_gives_nothing)
{
    db->set_job_scheduler(nullptr);
    std::atomic<int> runs(0);
    const Tag tag = committed_job(new Box_job(&runs, 1, true));
    Transaction* t = start();
    // The `read` helper answers -1 when the access yields no Box; the job's own value is 1, so the
    // two cannot be confused.
    EXPECT_EQ(read(t, tag), -1);
    EXPECT_TRUE(log.contains("Job " + std::to_string(tag.get_uint()) +
                             " cannot run: no scheduler is attached."));
    EXPECT_EQ(runs.load(), 0);
    t->commit();
    t->unpin();
}

TEST_F(Job_db_test, a_job_stored_in_an_aborted_transaction_is_dropped)
{
    Transaction* t = start();
    t->abort();
    // A default Tag tells the caller that nothing was stored.
    EXPECT_EQ(t->store(new Box_job(nullptr, 1, true)), Tag());
    t->unpin();
}

namespace {

// Counts its fragments; the first cancels every transaction's fragmented jobs.
class Counting_fragments : public Fragmented_job {
public:
    explicit Counting_fragments(Database* database) : m_database(database) {}
    // Fragment 0 cancels from inside the running job and is counted afterwards, so `ran` includes
    // the fragment that did the cancelling.
    void execute_fragment(Transaction* transaction, uint64_t index, uint64_t) override
    {
        if (index == 0)
            m_database->cancel_all_fragmented_jobs();
        (void)transaction;
        ++ran;
    }
    void cancel() override { ++cancels; }
    // Atomic so that the counts hold even if fragments or cancels arrive on different threads.
    std::atomic<int> ran{0};
    std::atomic<int> cancels{0};

private:
    Database* m_database;
};

} // namespace

TEST_F(Job_db_test, fragments_run_through_the_transaction_and_cancelling_reaches_every_one)
{
    std::atomic<int> runs(0);
    const Tag tag = committed_job(new Box_job(&runs, 1, true));
    Transaction* t = start();
    // Takes no part in the fragmented job. It is started beforehand so that it is open when the
    // cancel comes, which must mark it as well.
    Transaction* other = start();
    Counting_fragments task(db);
    t->execute_fragmented(&task, 8);
    EXPECT_EQ(task.ran.load(), 8); // one thread: the cancel came after fragment 0 ran
    EXPECT_EQ(task.cancels.load(), 1);
    EXPECT_TRUE(t->get_fragmented_jobs_cancelled());
    EXPECT_TRUE(other->get_fragmented_jobs_cancelled());
    // A cancelled transaction's reads of jobs give nothing; another transaction runs it.
    EXPECT_EQ(read(t, tag), -1);
    EXPECT_EQ(runs.load(), 0);
    // Started after the cancel, so it is not marked and can run the job that `t` was refused.
    Transaction* late = start();
    EXPECT_EQ(read(late, tag), 1);
    late->commit();
    late->unpin();
    t->commit();
    t->unpin();
    other->commit();
    other->unpin();
}

namespace {

// The first run waits until another reader waits for it, then ends the transaction that
// reads it.
class Abandoning_job : public QV::SCHED::Job_template<Abandoning_job, 0x2A41626Au> { // "*Abj"
public:
    // fetch_add returns the old count, so just the first run enters the branch; the second returns
    // its Box at once. `started` is set before the wait because the test holds back the second
    // reader until then, and the abort follows the wait so that the second reader is already
    // waiting when the result is given up.
    Element_base* execute(Transaction*) const override
    {
        if (runs->fetch_add(1) == 0) {
            started->store(true);
            if (!QV::THREAD::TESTING::eventually(other_reader_waits))
                waited_too_long->store(true);
            first_reader->abort();
        }
        return new Box(11);
    }
    std::atomic<int>* runs = nullptr;
    std::atomic<bool>* started = nullptr;
    // Set when the wait times out, so the test fails on a flag instead of hanging inside the job.
    std::atomic<bool>* waited_too_long = nullptr;
    std::function<bool()> other_reader_waits;
    Transaction* first_reader = nullptr;
};

} // namespace

TEST_F(Job_db_test, a_reader_waiting_for_a_result_that_is_given_up_runs_the_job_itself)
{
    std::atomic<int> runs(0);
    std::atomic<bool> started(false);
    Abandoning_job* job = new Abandoning_job;
    job->runs = &runs;
    job->started = &started;
    std::atomic<bool> waited_too_long(false);
    job->waited_too_long = &waited_too_long;
    // The running record is the only one; its waiters are the readers besides the runner.
    job->other_reader_waits = [this] {
        // Called from inside the running job, so its own record is in the map as running. A row is
        // used just to look up the record, and the waiter list is read under the record's lock
        // because the second reader adds itself from another thread.
        for (const Sched_impl::Job_row& row :
             scheduler->job_map_rows(QV::SCHED::JOB_RUNNING, 0, 1)) {
            QV::SCHED::Job_ref record =
                scheduler->job_map_find(row.tag, row.transaction_id);
            std::lock_guard<decltype(record->m_lock)> hold(record->m_lock);
            return !record->m_done_waiters.empty();
        }
        return false;
    };
    // Sharing is what makes the second reader wait for the first run; an unshared job would run
    // separately for each transaction.
    job->set_isshared(true);
    Transaction* setup = start();
    const Tag tag = setup->store(job);
    setup->commit();
    setup->unpin();
    Transaction* first = start();
    Transaction* second = start();
    // Must be set before the reader thread starts, since the first run dereferences it.
    job->first_reader = first;
    int first_value = 0;
    // The first read needs a thread of its own: it stays inside the job until the main thread's
    // read is waiting for it.
    std::thread reader([&] { first_value = read(first, tag); });
    // Without this wait the main thread could become the first runner, and the job would then
    // abort `first` while `second` was reading.
    while (!started.load())
        std::this_thread::yield();
    // Waits for the first run, finds its result given up and runs the job again, which gives 11
    // and brings the count to 2.
    EXPECT_EQ(read(second, tag), 11);
    reader.join();
    EXPECT_EQ(first_value, -1);
    EXPECT_EQ(runs.load(), 2);
    EXPECT_FALSE(waited_too_long.load());
    // The job aborted `first`, so it is unpinned without a commit, unlike `second`.
    first->unpin();
    second->commit();
    second->unpin();
}

namespace {

// Answers the first read as if another reader had taken the result and then given it up (its
// transaction ended); the next read gets the result.
class Give_up_scheduler : public QV::SCHED::IScheduler {
public:
    Give_up_scheduler(QV::DBTX::Info_container* container, Info* info)
        : m_container(container), m_info(info)
    {
    }
    // Both calls return true, but the first leaves `*result` untouched after abandoning the
    // version's result, so the reader has success without an element and must ask again. The
    // second call hands over a Box.
    bool job_execute(QV::SCHED::Job*, Tag, Transaction*, QV::MATH::Wrap_counter,
                     uint32_t* executing_host, uint32_t* transmit_host,
                     Element_base** result) override
    {
        *executing_host = 1;
        *transmit_host = 0;
        if (calls++ == 0) {
            m_container->abandon_result(m_info);
            return true;
        }
        *result = new Box(12);
        return true;
    }
    int calls = 0;

    // From here on the overrides are inert answers that complete the interface; the test depends
    // on job_execute and its call count.
    void shutdown() override {}
    void job_advise(QV::SCHED::Job*, Info*, Tag, Transaction*, QV::MATH::Wrap_counter) override {}
    void job_flushed(QV::SCHED::Job*, Tag, QV::MATH::Wrap_counter) override {}
    void job_remove(Tag, QV::MATH::Wrap_counter) override {}
    std::vector<Tag>* job_get_created_tags(Tag, QV::MATH::Wrap_counter) override
    {
        return nullptr;
    }
    std::vector<uint32_t> get_hosts_in_cluster() override { return {1}; }
    void request_accept_jobs(uint32_t, bool) override {}
    uint32_t get_best_host(bool) override { return 1; }
    bool register_thread(QV::SCHED::Worker_thread*, int) override { return false; }
    bool unregister_thread(QV::SCHED::Worker_thread*, int) override { return false; }
    bool register_nonworker_thread(void*) override { return false; }
    bool unregister_nonworker_thread(void*) override { return false; }
    void set_gpu_scheduling(int, QV::SCHED::Gpu_scheduling_opt) override {}
    int get_thread_pool_size() override { return 1; }
    int get_max_thread_active() override { return 1; }
    int get_active_thread_size() override { return 0; }
    void set_max_thread_active(int) override {}
    bool get_passive_mode() override { return false; }
    void set_passive_mode(bool) override {}
    void start_scheduling() override {}
    void stop_scheduling() override {}
    bool get_job_delegate() override { return false; }
    void set_job_delegate(bool) override {}
    QV::SCHED::Gpu_scheduling_opt get_gpu_job_delegate() override { return 1; }
    void set_gpu_job_delegate(QV::SCHED::Gpu_scheduling_opt) override {}
    bool execute_fragmented(Transaction*, QV::SCHEDTX::Fragmented_job*, uint64_t,
                            bool) override
    {
        return false;
    }
    void wait_for_condition(QV::THREAD::Condition*) override {}

private:
    QV::DBTX::Info_container* m_container;
    Info* m_info;
};

} // namespace

TEST_F(Job_db_test, a_result_given_up_by_another_reader_is_asked_for_again_not_waited_for)
{
    const Tag tag = committed_job(new Box_job(nullptr, 12, true));
    Transaction* t = start();
    Info* info = t->get_job(tag);
    ASSERT_NE(info, nullptr);
    Give_up_scheduler stand_in(container(), info);
    db->set_job_scheduler(&stand_in);
    EXPECT_EQ(read(t, tag), 12);
    // The job's own value is 12 as well, so the value read proves little by itself; two calls show
    // that the reader came back after the first answer. Waiting instead would not end, as no other
    // reader is producing the result.
    EXPECT_EQ(stand_in.calls, 2);
    // Puts the fixture's scheduler back before `stand_in` goes out of scope, so that the database
    // is not left with a pointer to a dead local.
    db->set_job_scheduler(scheduler.get());
    info->unpin();
    t->commit();
    t->unpin();
}

// A job stored again under its tag in the transaction that stored it shares the first
// version's tag and creation id; the new version must run, not wait for a result that was
// filed into the first one.
TEST_F(Job_db_test, a_job_stored_again_in_its_own_transaction_runs_its_new_version)
{
    // Wraps the two ways of storing under an existing tag in one signature, so the same sequence
    // of reads checks both.
    struct Store_case {
        const char* what;
        std::function<void(Transaction*, Tag, Box_job*)> store;
    } const cases[] = {
        {"stored", [](Transaction* t, Tag tag, Box_job* job) { t->store(tag, job); }},
        {"stored for reference counting",
         [](Transaction* t, Tag tag, Box_job* job) { t->store_for_reference_counting(tag, job); }},
    };
    for (const Store_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> runs(0);
        Transaction* t = start();
        const Tag tag = t->store(new Box_job(&runs, 1, true));
        // The versions hold 1, 2 and 3, so each value read names the version whose result was
        // returned. A stale result would show up as the previous number.
        EXPECT_EQ(read(t, tag), 1);
        c.store(t, tag, new Box_job(&runs, 2, true));
        EXPECT_EQ(read(t, tag), 2);
        // And once more, now that the second version's result is kept.
        c.store(t, tag, new Box_job(&runs, 3, true));
        EXPECT_EQ(read(t, tag), 3);
        // Reading the third version twice leaves the count at 3, one run per version, so running
        // new versions does not cost the reuse of kept results.
        EXPECT_EQ(read(t, tag), 3);
        EXPECT_EQ(runs.load(), 3);
        t->commit();
        t->unpin();

        Transaction* later = start();
        EXPECT_EQ(read(later, tag), 3);
        EXPECT_EQ(runs.load(), 3);
        later->commit();
        later->unpin();
    }
}

// The traversal invalidates what it made from an object in the same transaction that made it:
// the results are computed again there, however many versions the transaction stored before.
TEST_F(Job_db_test, results_invalidated_in_the_transaction_that_stored_the_job_are_computed_again)
{
    // With 3, the Boxes 0 to 2 are stored first, so the job is not the transaction's first store;
    // with 0 it is.
    for (int earlier : {0, 3}) {
        SCOPED_TRACE(earlier);
        std::atomic<int> runs(0);
        Transaction* t = start();
        for (int i = 0; i < earlier; ++i)
            t->store(new Box(i));
        const Tag tag = t->store(new Box_job(&runs, 5, true));
        const Box* first = nullptr;
        {
            Access<Box> box(tag, t);
            first = box.get_ptr();
        }
        // `round` doubles as the expected run count: the read above was run 1, and each
        // invalidation followed by an access adds one, giving 2 and then 3.
        for (int round = 2; round <= 3; ++round) {
            t->invalidate_job_results(tag);
            Access<Box> box(tag, t);
            ASSERT_NE(box.get_ptr(), nullptr);
            EXPECT_NE(box.get_ptr(), first);
            EXPECT_EQ(box->value, 5);
            EXPECT_EQ(runs.load(), round);
            // Moves on to the newest result, so that round 3 is compared with round 2's Box and
            // not with the first.
            first = box.get_ptr();
        }
        t->commit();
        t->unpin();
    }
}
