// Fragmented jobs spread over in-process hosts: which host runs which fragment, results
// integrated exactly once whatever the transport or the peers do, hosts that leave, refused
// messages and cancellation.
#include "db/frag/testing/fragment_cluster.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "base/thread/testing/eventually.h"
#include "sched/dbnet/messages.h"
#include "sched/jobs/scheduler.h"
#include "sched/msg/iovector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace QV;
using DBTX::TESTING::Fragment_cluster;
using DBTX::TESTING::Sent;
using THREAD::TESTING::eventually;

// The factory is registered under the same id that get_class_id() returns, so a serialized job is
// read back as a Tiles on the receiving host.
const SERIAL::u32 TILES_ID = 0x54696c65;

// What the copies of a job on all hosts did, per fragment index.
struct Stats {
    // Guards the maps, which workers of several hosts change at once; gate and cancels are atomic
    // and need no lock.
    std::mutex lock;
    std::map<uint64_t, int> local_runs, remote_runs, integrated;
    std::map<uint64_t, uint32_t> values;
    std::atomic<bool> gate{true};
    std::atomic<int> cancels{0};

    // An index that was not counted yet reads as 0, since the map adds a zero entry for it.
    int get(std::map<uint64_t, int>& of, uint64_t index)
    {
        std::lock_guard<std::mutex> guard(lock);
        return of[index];
    }
    void add(std::map<uint64_t, int>& of, uint64_t index)
    {
        std::lock_guard<std::mutex> guard(lock);
        ++of[index];
    }
};

// Copies of a job on other hosts are made by factory(), which takes no arguments, so they find the
// counters through this pointer. The fixture sets it before there is a cluster and clears it after
// the cluster is gone.
Stats* g_stats = nullptr;

// A job that counts what happens to its fragments and whose fields decide how long a delegated
// fragment runs and how much it returns. Fragment i returns i * 7 + 1, so fragment 3 returns 22
// and a result credited to the wrong index shows.
class Tiles : public DB::Fragmented_job {
public:
    using DB::Fragmented_job::execute_fragment;
    using DB::Fragmented_job::execute_fragment_remote;

    static SERIAL::Serializable* factory() { return new Tiles; }
    SERIAL::u32 get_class_id() const override { return TILES_ID; }
    // The order must match deserialize(). The plan does not travel, since only the host that
    // starts the job gives out fragments, and a copy starts out not cancelled.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override
    {
        s->write(result_bytes);
        s->write(wait_for_cancel);
        s->write(gated);
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override
    {
        d->read(&result_bytes);
        d->read(&wait_for_cancel);
        d->read(&gated);
        return this + 1;
    }
    bool is_local_only() override { return false; }
    // Neither gated nor wait_for_cancel is looked at here, so fragments that run on the starting
    // host do not block.
    void execute_fragment(DB::Transaction*, uint64_t index, uint64_t) override
    {
        g_stats->add(g_stats->local_runs, index);
    }
    void execute_fragment_remote(SERIAL::Serializer* s, DB::Transaction*, uint64_t index,
                                 uint64_t) override
    {
        // Counted before the waits below, so that a test can see that a fragment has started while
        // it is still being held.
        g_stats->add(g_stats->remote_runs, index);
        while (gated && !g_stats->gate.load())
            std::this_thread::yield();
        // cancelled belongs to this copy of the job, so the loop ends only when the cancellation
        // has reached the host it runs on.
        while (wait_for_cancel && !cancelled.load())
            std::this_thread::yield();
        if (result_bytes == 0)
            return; // a fragment that has nothing to say
        // The value takes 4 bytes and the padding fills up the rest: 20000 result bytes are the
        // value and 19996 times 'p'. Sizes from 1 to 3 still give 4 bytes.
        s->write(static_cast<SERIAL::u32>(index * 7 + 1));
        const std::string padding(result_bytes > 4 ? result_bytes - 4 : 0, 'p');
        s->write(padding.data(), padding.size());
    }
    void receive_remote_result(SERIAL::Deserializer* d, DB::Transaction*, uint64_t index,
                               uint64_t) override
    {
        SERIAL::u32 value = 0;
        // Only the value is read; the padding behind it stays unread.
        d->read(&value);
        g_stats->add(g_stats->integrated, index);
        // add() has given the lock back by now. Taking the guard before that call would lock the
        // mutex twice on one thread.
        std::lock_guard<std::mutex> guard(g_stats->lock);
        g_stats->values[index] = value;
    }
    // A job without a plan says that it assigns nothing itself. Copies on other hosts have no plan
    // either.
    bool implements_fragment_to_host_assignment() const override { return !plan.empty(); }
    void assign_fragments_to_hosts(unsigned int* hosts, uint64_t count) override
    {
        // Bounded by both lengths, so entries beyond a short plan keep what the caller put there.
        for (uint64_t i = 0; i < count && i < plan.size(); ++i)
            hosts[i] = plan[i];
    }
    void cancel() override
    {
        // Called on the job itself and on its copies; all of them add to the one shared counter.
        cancelled = true;
        ++g_stats->cancels;
    }

    // The size of the value alone, without padding.
    SERIAL::u32 result_bytes = 4;
    bool wait_for_cancel = false;
    bool gated = false;
    std::vector<unsigned int> plan;
    std::atomic<bool> cancelled{false};
};

// Owns what the hosts share: the counters, the captured log and the manager that knows Tiles. A
// test makes its cluster itself, because the number of hosts differs, and may make several in
// turn. The counters and the log outlive a cluster, so tests with several cases clear the counters
// they compare.
class Distributed_fragments_test : public ::testing::Test {
protected:
    Distributed_fragments_test() : log(0xFFF), manager(SERIAL::Deserialization_manager::create())
    {
        g_stats = &stats;
        manager->register_class(TILES_ID, &Tiles::factory);
    }
    ~Distributed_fragments_test() override
    {
        // The hosts' workers use the manager and, through g_stats, the counters, so the cluster is
        // taken down before either goes.
        cluster.reset();
        SERIAL::Deserialization_manager::release(manager);
        g_stats = nullptr;
    }
    // A new cluster has new fragment schedulers, whose executions are numbered from 0 again; the
    // ids in the expected log lines depend on it.
    void make(unsigned int hosts) { cluster.reset(new Fragment_cluster(hosts, manager)); }
    DBTX::Fragment_scheduler& fragments(uint32_t host) { return *cluster->host(host).fragments; }
    DB::Transaction* transaction(uint32_t host) { return &cluster->host(host).transaction; }
    // Looks through what was sent, not what arrived: messages dropped or kept back are included,
    // in sending order.
    std::vector<Sent> sent_of_type(unsigned int type)
    {
        std::vector<Sent> out;
        for (const Sent& s : cluster->get_sent())
            if (s.type() == type)
                out.push_back(s);
        return out;
    }
    template <class M>
    static std::string bytes_of(const M& message)
    {
        MSG::Iovector_ref built(DBNET::build(message));
        return std::string(built->data(0), built->size(0));
    }
    // Gives the same bytes as the job field of a real request, so that requests can be made by
    // hand.
    std::string serialized(const Tiles& job)
    {
        SERIAL::Buffer_serializer s;
        s.serialize(&job, false);
        return std::string(reinterpret_cast<const char*>(s.get_buffer()), s.get_buffer_size());
    }

    LOG::TESTING::Log_capture log;
    SERIAL::Deserialization_manager* manager;
    Stats stats;
    std::unique_ptr<Fragment_cluster> cluster;
};

// Runs a plan to its end on a new cluster and compares, fragment by fragment, where it ran. A
// fragment counts either as one local run, or as one remote run and one integration. Plan entries
// that name no member fall to host 1: in {9, 2, 0} fragments 0 and 2 run here and only fragment 1
// travels.
TEST_F(Distributed_fragments_test, each_fragment_runs_where_it_was_given_and_is_integrated_once)
{
    struct Case {
        const char* name;
        unsigned int hosts;
        std::vector<unsigned int> plan;
        // Host 1 runs these itself; the others come back as results.
        std::vector<uint64_t> local;
        // One request goes to a host for all its fragments: {2, 3, 2, 3, 1} delegates four
        // fragments in two requests.
        size_t requests;
    };
    const Case cases[] = {
        {"two hosts alternate", 2, {1, 2, 1, 2}, {0, 2}, 1},
        {"all fragments stay here", 3, {1, 1, 1}, {0, 1, 2}, 0},
        {"three hosts", 3, {2, 3, 2, 3, 1}, {4}, 2},
        {"a host that is no member", 2, {9, 2, 0}, {0, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stats.local_runs.clear();
        stats.remote_runs.clear();
        stats.integrated.clear();
        stats.values.clear();
        make(c.hosts);
        Tiles job;
        job.plan = c.plan;
        const uint64_t count = c.plan.size();
        EXPECT_TRUE(fragments(1).execute_fragmented(transaction(1), &job, count));
        // The caller returns when its results are in; the records of delegated fragments on the
        // other hosts may go a little later.
        cluster->settle();
        for (uint64_t i = 0; i < count; ++i) {
            const bool local =
                std::find(c.local.begin(), c.local.end(), i) != c.local.end();
            EXPECT_EQ(stats.get(stats.local_runs, i), local ? 1 : 0) << i;
            EXPECT_EQ(stats.get(stats.remote_runs, i), local ? 0 : 1) << i;
            EXPECT_EQ(stats.get(stats.integrated, i), local ? 0 : 1) << i;
            if (!local) {
                EXPECT_EQ(stats.values[i], i * 7 + 1);
            }
        }
        const std::vector<Sent> requests = sent_of_type(DBNET::FRAGMENT_DELEGATE_REQ);
        EXPECT_EQ(requests.size(), c.requests);
        // A finished execution must leave neither itself nor its job behind on the starting host.
        EXPECT_EQ(fragments(1).get_nr_of_active_executions(), 0u);
        EXPECT_EQ(fragments(1).get_nr_of_registered_jobs(), 0u);
    }
}

TEST_F(Distributed_fragments_test, the_request_names_the_receivers_fragments_and_the_total)
{
    make(2);
    Tiles job;
    job.plan = {1, 2, 1, 2};
    EXPECT_TRUE(fragments(1).execute_fragmented(transaction(1), &job, 4));
    // No settling is needed: the call above could not return before host 2 had its request and
    // answered it.
    const std::vector<Sent> requests = sent_of_type(DBNET::FRAGMENT_DELEGATE_REQ);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].to, 2u);
    // parse() reads an Iovector, so the recorded bytes are put back into one.
    MSG::Iovector_ref message(MSG::Iovector::create(1, requests[0].bytes.size()));
    std::memcpy(message->data(0), requests[0].bytes.data(), requests[0].bytes.size());
    DBNET::Fragment_delegate_req request;
    ASSERT_TRUE(DBNET::parse(message.get(), &request));
    EXPECT_EQ(request.fragment_count, 4u);
    // Of {1, 2, 1, 2} host 2 has positions 1 and 3, while the count above is that of the whole
    // job, not of its share.
    EXPECT_EQ(request.fragment_indexes, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(request.execution_id, 0u);
    EXPECT_EQ(request.job, serialized(job));
}

// Ten results of 100 bytes fit into one report. A result of 20000 bytes is over the limit by
// itself and still travels, alone in its report, so two of them take two reports.
TEST_F(Distributed_fragments_test, results_travel_in_batches_of_at_most_16383_bytes)
{
    struct Case {
        const char* name;
        uint32_t fragments;
        uint32_t bytes;
        // Results per FRAGMENTS_FINISHED_IND, in sending order.
        std::vector<size_t> batches;
    };
    const Case cases[] = {
        {"ten small results", 10, 100, {10}},
        {"one large result", 1, 20000, {1}},
        {"two large results", 2, 20000, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stats.integrated.clear();
        Tiles job;
        job.result_bytes = c.bytes;
        // Host 2 gets all fragments, so its reports carry all results.
        job.plan.assign(c.fragments, 2);
        // A host with one worker runs them one after the other.
        cluster.reset(new Fragment_cluster(2, manager, 2));
        EXPECT_TRUE(fragments(1).execute_fragmented(transaction(1), &job, c.fragments));
        cluster->settle();
        std::vector<size_t> batches;
        for (const Sent& s : sent_of_type(DBNET::FRAGMENTS_FINISHED_IND)) {
            MSG::Iovector_ref message(MSG::Iovector::create(1, s.bytes.size()));
            std::memcpy(message->data(0), s.bytes.data(), s.bytes.size());
            DBNET::Fragments_finished_ind finished;
            ASSERT_TRUE(DBNET::parse(message.get(), &finished));
            // The number of results in a report, not its size in bytes, is what the cases compare.
            batches.push_back(finished.results.size());
            for (const auto& r : finished.results)
                EXPECT_EQ(r.data.size(), c.bytes);
        }
        EXPECT_EQ(batches, c.batches);
        for (uint32_t i = 0; i < c.fragments; ++i)
            EXPECT_EQ(stats.get(stats.integrated, i), 1);
    }
}

// Fragments 0 and 2 belong to host 2 and come twice; 1 and 3 belong to host 3 and are held back.
// The second copy therefore meets an execution that is still open, and must neither integrate
// again nor count towards its end.
TEST_F(Distributed_fragments_test, a_duplicated_report_counts_its_fragments_once)
{
    make(3);
    // Host 2's report comes twice; host 3's waits until both copies are in, so that the
    // execution is still waiting for the second copy.
    cluster->set_policy([](const Sent& s) {
        if (s.type() != DBNET::FRAGMENTS_FINISHED_IND)
            return 1;
        return s.from == 2 ? 2 : -1;
    });
    Tiles job;
    job.plan = {2, 3, 2, 3};
    // The call blocks until all fragments are accounted for, so it gets a thread of its own while
    // the test steers the messages.
    std::thread caller([&] { EXPECT_TRUE(fragments(1).execute_fragmented(transaction(1), &job, 4)); });
    // Results leave in the order their fragments finished.
    ASSERT_TRUE(eventually([&] {
        return log.contains("Fragment 0 of execution 0 is accounted for already.") &&
               log.contains("Fragment 2 of execution 0 is accounted for already.");
    })) << log.all_text();
    // Two copies of two fragments make four entries, as many as the job has fragments. Counting
    // entries instead of fragments would have ended the execution here.
    EXPECT_EQ(fragments(1).get_nr_of_active_executions(), 1u);
    // Waits until host 3's report has really been kept back; after release_kept() a later one
    // would go straight through.
    ASSERT_TRUE(eventually([&] {
        for (const Sent& s : sent_of_type(DBNET::FRAGMENTS_FINISHED_IND))
            if (s.from == 3)
                return true;
        return false;
    }));
    cluster->release_kept();
    caller.join();
    for (uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(stats.get(stats.integrated, i), 1) << i;
        EXPECT_EQ(stats.get(stats.local_runs, i), 0) << i;
    }
}

// Sends host 2's own report a second time, after the execution it belongs to is gone.
TEST_F(Distributed_fragments_test, a_report_after_the_execution_ended_only_logs)
{
    make(2);
    Tiles job;
    job.plan = {2, 2};
    EXPECT_TRUE(fragments(1).execute_fragmented(transaction(1), &job, 2));
    cluster->settle();
    const std::vector<Sent> reports = sent_of_type(DBNET::FRAGMENTS_FINISHED_IND);
    // Both results are small enough to share one report.
    ASSERT_EQ(reports.size(), 1u);
    // The handler runs on this thread, so the log line and the counters can be looked at as soon
    // as the call returns.
    cluster->deliver(reports[0].bytes, 2, 1);
    EXPECT_TRUE(log.contains("Received finished fragments for unknown execution id 0"));
    EXPECT_EQ(stats.get(stats.integrated, 0), 1);
    EXPECT_EQ(stats.get(stats.integrated, 1), 1);
    EXPECT_EQ(fragments(1).get_nr_of_active_executions(), 0u);
}

// Host 2 has fragments 1 and 3 and returns only one of them before it leaves. That one must stay
// integrated and not run again, the other must run on host 1, and which is which depends on host
// 2's workers.
TEST_F(Distributed_fragments_test, the_fragments_a_leaving_host_did_not_return_run_here)
{
    // Large results leave one at a time: the first report goes through, the second is kept
    // back until host 2 has left. Host 2's two workers may finish fragment 3 before 1.
    std::atomic<int> reports{0};
    // The index in the report that was let through; -1 as long as none was read.
    std::atomic<int> returned{-1};
    cluster.reset(new Fragment_cluster(2, manager, 2));
    cluster->set_policy([&reports, &returned](const Sent& s) {
        if (s.type() != DBNET::FRAGMENTS_FINISHED_IND)
            return 1;
        // fetch_add() gives the count before this report: 0 for the first, which goes on to be
        // delivered, and more for later ones, which are kept back.
        if (reports.fetch_add(1) != 0)
            return -1;
        MSG::Iovector_ref message(MSG::Iovector::create(1, s.bytes.size()));
        std::memcpy(message->data(0), s.bytes.data(), s.bytes.size());
        DBNET::Fragments_finished_ind finished;
        if (DBNET::parse(message.get(), &finished) && finished.results.size() == 1)
            returned = static_cast<int>(finished.results[0].fragment_index);
        return 1;
    });
    Tiles job;
    // More than a report's 16383 bytes, so that the two results cannot share one.
    job.result_bytes = 20000;
    job.plan = {1, 2, 1, 2};
    std::thread caller([&] { EXPECT_TRUE(fragments(1).execute_fragmented(transaction(1), &job, 4)); });
    const bool both_sent = eventually([&] { return reports.load() == 2; });
    // The policy runs under the cluster's lock, one message at a time, so once the second report
    // is counted the first one's index is stored.
    const int first = returned.load();
    // If fragment 1 came through, 3 is the one kept back, and the other way round.
    const uint64_t kept = first == 1 ? 3 : 1;
    // The first result must be integrated before host 2 leaves. Otherwise its fragment would count
    // as not returned and run here as well.
    const bool first_in =
        (first == 1 || first == 3) &&
        eventually([&] { return stats.get(stats.integrated, uint64_t(first)) == 1; });
    // The caller waits for host 2 until it leaves, so it goes whatever came before.
    cluster->leave(2);
    caller.join();
    // The checks wait until the thread is joined, because a failing ASSERT returns from the test
    // and a thread still joinable then would end the process.
    ASSERT_TRUE(both_sent);
    ASSERT_TRUE(first_in) << "the report let through named fragment " << first;
    cluster->release_kept(); // from a host that left: not delivered
    cluster->settle();
    EXPECT_EQ(stats.get(stats.integrated, uint64_t(first)), 1);
    EXPECT_EQ(stats.get(stats.local_runs, uint64_t(first)), 0);
    // The kept result arrives nowhere, so its fragment counts as a local run only.
    EXPECT_EQ(stats.get(stats.integrated, kept), 0);
    EXPECT_EQ(stats.get(stats.local_runs, kept), 1);
    EXPECT_EQ(stats.get(stats.local_runs, 0), 1);
    EXPECT_EQ(stats.get(stats.local_runs, 2), 1);
}

// The report itself is well formed and names fragments that host 2 was given. Only the membership
// of its sender speaks against it.
TEST_F(Distributed_fragments_test, a_report_a_host_sends_after_it_left_is_not_taken)
{
    make(2);
    // Reports are kept back, so the execution still waits for host 2 when it leaves; the test
    // delivers the late report by hand, past the policy.
    cluster->set_policy(
        [](const Sent& s) { return s.type() == DBNET::FRAGMENTS_FINISHED_IND ? -1 : 1; });
    Tiles job;
    job.plan = {2, 2};
    std::thread caller([&] { EXPECT_TRUE(fragments(1).execute_fragmented(transaction(1), &job, 2)); });
    ASSERT_TRUE(eventually([&] { return !sent_of_type(DBNET::FRAGMENTS_FINISHED_IND).empty(); }));
    // Copied while host 2 is still a member, to be delivered once it is not.
    const std::string late = sent_of_type(DBNET::FRAGMENTS_FINISHED_IND)[0].bytes;
    cluster->leave(2);
    // The report reaches host 1 while the caller may still be running the repetition.
    cluster->deliver(late, 2, 1);
    caller.join();
    EXPECT_TRUE(log.contains("Dropped finished fragments from host 2, which is not a member."));
    // Both fragments were repeated on host 1, so taking the late result too would have counted
    // them twice.
    EXPECT_EQ(stats.get(stats.integrated, 0), 0);
    EXPECT_EQ(stats.get(stats.local_runs, 0), 1);
    EXPECT_EQ(stats.get(stats.local_runs, 1), 1);
}

// One execution stays open while reports that do not fit it arrive one after the other. A report
// is refused as a whole, must change nothing, and leaves the execution waiting for the real one.
TEST_F(Distributed_fragments_test, reports_that_do_not_fit_the_execution_are_refused)
{
    make(3);
    // Host 2's real report is kept back; it would otherwise end the execution before the cases are
    // through.
    cluster->set_policy(
        [](const Sent& s) { return s.type() == DBNET::FRAGMENTS_FINISHED_IND ? -1 : 1; });
    Tiles job;
    job.plan = {1, 2};
    std::thread caller([&] { EXPECT_TRUE(fragments(1).execute_fragmented(transaction(1), &job, 2)); });
    // Before the execution is registered its id would be unknown, and the reports would be turned
    // away for that reason instead.
    ASSERT_TRUE(eventually([&] { return fragments(1).get_nr_of_active_executions() == 1; }));

    // Builds a report for execution 0, the first of this cluster, with one result for an index
    // given, in the order given.
    auto report = [](std::vector<uint32_t> indexes) {
        DBNET::Fragments_finished_ind finished;
        finished.execution_id = 0;
        for (uint32_t f : indexes) {
            DBNET::Fragment_result_record r;
            r.fragment_index = f;
            // The length is given because the data starts with zero bytes, at which a plain
            // literal would end. The value is not the 8 that fragment 1 really returns, so the
            // last check tells the two apart.
            r.data = std::string("\0\0\0\x63", 4);
            finished.results.push_back(r);
        }
        return bytes_of(finished);
    };
    struct Case {
        const char* name;
        std::string bytes;
        // The host the report is said to come from; the same fragment 1 fits for host 2 and does
        // not for host 3.
        uint32_t from;
        const char* line;
    };
    const Case cases[] = {
        {"index out of range", report({5}), 2,
         "Refused finished fragments of execution 0 from host 2: fragment 5 out of range."},
        {"fragment of this host", report({0}), 2,
         "Refused finished fragments of execution 0 from host 2: fragment 0 not given to that "
         "host."},
        {"fragment of another host", report({1}), 3,
         "Refused finished fragments of execution 0 from host 3: fragment 1 not given to that "
         "host."},
        {"named twice", report({1, 1}), 2,
         "Refused finished fragments of execution 0 from host 2: fragment 1 named twice."},
        {"one good, one out of range", report({1, 2}), 2,
         "Refused finished fragments of execution 0 from host 2: fragment 2 out of range."},
        {"no results", report({}), 2,
         "Refused finished fragments of execution 0 from host 2: no results."},
        {"not a member", report({1}), 9,
         "Dropped finished fragments from host 9, which is not a member."},
        {"cut short", report({1}).substr(0, 14), 2,
         "Dropped malformed finished fragments from host 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cluster->deliver(c.bytes, c.from, 1);
        EXPECT_TRUE(log.contains(c.line)) << log.texts().back();
        // This matters most for the report naming 1 and 2: fragment 1 is valid there, yet it must
        // not be integrated before fragment 2 is found out of range.
        EXPECT_EQ(stats.get(stats.integrated, 1), 0);
        EXPECT_EQ(fragments(1).get_nr_of_active_executions(), 1u);
    }
    // Now the real report arrives, which shows that the refused ones did not use up the fragment.
    cluster->release_kept();
    caller.join();
    EXPECT_EQ(stats.get(stats.integrated, 1), 1);
    // Fragment 1 returns 1 * 7 + 1.
    EXPECT_EQ(stats.values[1], 8u);
}

// Delivers requests to host 2 that it must not run. Those that contradict themselves or come from
// no member get no answer. A sound request whose job cannot be made here is answered with empty
// results, so that the host that delegated it does not wait for them.
TEST_F(Distributed_fragments_test, requests_that_do_not_fit_are_refused)
{
    make(2);
    Tiles tiles;
    // Builds a sound request for execution 5, which host 1 never started; the cases then spoil one
    // thing each.
    auto request = [&](uint32_t count, std::vector<uint32_t> indexes) {
        DBNET::Fragment_delegate_req r;
        r.transaction_id = 0;
        r.execution_id = 5;
        r.fragment_count = count;
        r.fragment_indexes = std::move(indexes);
        r.job = serialized(tiles);
        return r;
    };
    DBNET::Fragment_delegate_req unknown_class = request(4, {1});
    // Flipping bits in one byte of the id is enough to make it one that is not registered.
    unknown_class.job[8] ^= 0x55; // the class id follows the 8-byte identity
    DBNET::Fragment_delegate_req broken_job = request(4, {1});
    // 8 bytes of identity and 4 of class id leave one byte, while the first field of the body
    // needs 4. The class is found and reading the job fails.
    broken_job.job.resize(13); // its class, and one byte of its body
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t from;
        const char* line;
        bool answered; // with empty results
    };
    const Case cases[] = {
        {"no fragments", bytes_of(request(0, {})), 1,
         "Refused fragments of execution 5 delegated by host 1: no fragments.", false},
        {"no indexes", bytes_of(request(4, {})), 1,
         "Refused fragments of execution 5 delegated by host 1: no fragment indexes.", false},
        {"index out of range", bytes_of(request(4, {1, 4})), 1,
         "Refused fragments of execution 5 delegated by host 1: a fragment index out of range.",
         false},
        {"overlapping", bytes_of(request(4, {1, 1})), 1,
         "Refused fragments of execution 5 delegated by host 1: overlapping fragment indexes.",
         false},
        {"decreasing", bytes_of(request(4, {2, 1})), 1,
         "Refused fragments of execution 5 delegated by host 1: overlapping fragment indexes.",
         false},
        {"more indexes than fragments", bytes_of(request(1, {0, 0})), 1,
         "Refused fragments of execution 5 delegated by host 1: more fragment indexes than "
         "fragments.",
         false},
        {"not a member", bytes_of(request(4, {1})), 7,
         "Dropped fragments delegated by host 7, which is not a member.", false},
        {"cut short", bytes_of(request(4, {1})).substr(0, 18), 1,
         "Dropped malformed delegated fragments from host 1.", false},
        {"unknown job class", bytes_of(unknown_class), 1,
         "Fragments of execution 5 delegated by host 1 do not run here: its job's class is not "
         "registered here yet.",
         true},
        {"broken job", bytes_of(broken_job), 1,
         "Fragments of execution 5 delegated by host 1 do not run here: its job cannot be read "
         "here.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record of sent messages grows over the cases, so an answer shows as a difference of
        // one.
        const size_t before = sent_of_type(DBNET::FRAGMENTS_FINISHED_IND).size();
        cluster->deliver(c.bytes, c.from, 2);
        // A request taken by mistake would run on a worker, so the counters are read only after
        // things are quiet.
        cluster->settle();
        EXPECT_TRUE(log.contains(c.line)) << log.texts().back();
        EXPECT_EQ(stats.get(stats.remote_runs, 1), 0);
        // A refused request must not leave its job registered, or cancellations would still reach
        // it.
        EXPECT_EQ(fragments(2).get_nr_of_registered_jobs(), 0u);
        EXPECT_EQ(sent_of_type(DBNET::FRAGMENTS_FINISHED_IND).size(), before + (c.answered ? 1 : 0));
    }
    // Anything host 1 sends back for a refused request has no result bytes.
    for (const Sent& s : sent_of_type(DBNET::FRAGMENTS_FINISHED_IND)) {
        MSG::Iovector_ref message(MSG::Iovector::create(1, s.bytes.size()));
        std::memcpy(message->data(0), s.bytes.data(), s.bytes.size());
        DBNET::Fragments_finished_ind finished;
        ASSERT_TRUE(DBNET::parse(message.get(), &finished));
        // Both answered requests named the one fragment 1, so an answer has exactly that entry.
        ASSERT_EQ(finished.results.size(), 1u);
        EXPECT_EQ(finished.results[0].fragment_index, 1u);
        EXPECT_TRUE(finished.results[0].data.empty());
    }
}

// The same request arrives a second time while its fragments are still running, and is known by
// its sender and execution id.
TEST_F(Distributed_fragments_test, a_repeated_request_runs_its_fragments_once)
{
    make(2);
    // Closed before the request is delivered; the fragments might otherwise be finished when the
    // second copy comes, and it would find nothing running.
    stats.gate = false;
    Tiles tiles;
    // Part of the serialized job, so it has to be set before the request is built.
    tiles.gated = true;
    DBNET::Fragment_delegate_req request;
    request.execution_id = 3;
    request.fragment_count = 2;
    request.fragment_indexes = {0, 1};
    request.job = serialized(tiles);
    const std::string bytes = bytes_of(request);
    cluster->deliver(bytes, 1, 2);
    cluster->deliver(bytes, 1, 2);
    EXPECT_TRUE(log.contains(
        "Refused fragments of execution 3 delegated by host 1: they run here already."));
    // settle() waits for the delegated fragments, so the gate has to be opened first.
    stats.gate = true;
    cluster->settle();
    EXPECT_EQ(stats.get(stats.remote_runs, 0), 1);
    EXPECT_EQ(stats.get(stats.remote_runs, 1), 1);
}

// Host 2 gets a request before it knows the transaction. It holds the request instead of refusing
// it, and a retry runs it once the transaction is there.
TEST_F(Distributed_fragments_test, a_request_waits_for_its_transaction_to_become_known)
{
    make(2);
    // Set before the job starts, so that the request is sure to meet an unknown transaction.
    cluster->host(2).known = false;
    Tiles job;
    job.plan = {2, 1};
    std::thread caller([&] { EXPECT_TRUE(fragments(1).execute_fragmented(transaction(1), &job, 2)); });
    // Until the request is held a retry would find nothing to do.
    ASSERT_TRUE(eventually([&] { return fragments(2).get_nr_of_held_requests() == 1; }));
    fragments(2).retry_held_requests(); // still unknown: held again
    EXPECT_EQ(fragments(2).get_nr_of_held_requests(), 1u);
    cluster->host(2).known = true;
    fragments(2).retry_held_requests();
    // The caller returns only with fragment 0 accounted for, and the integration checked below
    // shows that it ran on host 2 and not here.
    caller.join();
    EXPECT_EQ(fragments(2).get_nr_of_held_requests(), 0u);
    EXPECT_EQ(stats.get(stats.integrated, 0), 1);
    EXPECT_EQ(stats.get(stats.local_runs, 1), 1);
}

TEST_F(Distributed_fragments_test, a_request_in_a_transaction_that_ended_is_answered_without_results)
{
    make(2);
    cluster->host(2).ended = true;
    Tiles job;
    job.plan = {2, 2};
    // Host 2 runs nothing, and still the call returns true: the answer without results tells host
    // 1 that it need not wait for these fragments.
    EXPECT_TRUE(fragments(1).execute_fragmented(transaction(1), &job, 2));
    // Host 2 logs this before host 1 can be done with the answer, so no waiting is needed.
    EXPECT_TRUE(log.contains(
        "Fragments of execution 0 delegated by host 1 do not run here: its transaction has "
        "ended."));
    EXPECT_EQ(stats.get(stats.remote_runs, 0), 0);
    EXPECT_EQ(stats.get(stats.integrated, 0), 0);
}

TEST_F(Distributed_fragments_test, a_held_request_of_a_host_that_left_is_dropped)
{
    make(2);
    // Makes host 2 hold the request, which is delivered directly; there is no execution on host 1.
    cluster->host(2).known = false;
    DBNET::Fragment_delegate_req request;
    request.fragment_count = 1;
    request.fragment_indexes = {0};
    request.job = serialized(Tiles());
    cluster->deliver(bytes_of(request), 1, 2);
    EXPECT_EQ(fragments(2).get_nr_of_held_requests(), 1u);
    // Host 2's membership callback runs inside this call, so the count below is up to date.
    cluster->leave(1);
    EXPECT_EQ(fragments(2).get_nr_of_held_requests(), 0u);
}

// Both remote fragments spin until their copy of the job is cancelled, so the caller can return
// only if the cancellation gets to hosts 2 and 3.
TEST_F(Distributed_fragments_test, cancelling_reaches_the_fragments_on_every_host)
{
    make(3);
    Tiles job;
    job.plan = {2, 3};
    job.wait_for_cancel = true;
    std::thread caller([&] { EXPECT_TRUE(fragments(1).execute_fragmented(transaction(1), &job, 2)); });
    ASSERT_TRUE(eventually([&] {
        // Waits until both copies are running; only then does the cancellation find a job on
        // either host.
        return stats.get(stats.remote_runs, 0) == 1 && stats.get(stats.remote_runs, 1) == 1;
    }));
    fragments(1).cancel_jobs_for_transaction(transaction(1)->get_id());
    caller.join();
    // The job here and its copies on hosts 2 and 3.
    EXPECT_EQ(stats.cancels.load(), 3);
    // Cancelling ends the wait and not the fragment: it goes on to write its value, which is
    // integrated as usual.
    EXPECT_EQ(stats.get(stats.integrated, 0), 1);
    EXPECT_EQ(stats.get(stats.integrated, 1), 1);
    EXPECT_EQ(fragments(1).get_nr_of_registered_jobs(), 0u);
}

TEST_F(Distributed_fragments_test, a_cancellation_without_jobs_is_still_sent_and_only_from_members_taken)
{
    make(2);
    // No job runs in transaction 12. The message goes out all the same, since copies could be
    // running elsewhere without a job here.
    fragments(1).cancel_jobs_for_transaction(MATH::Wrap_counter(12));
    const std::vector<Sent> cancels = sent_of_type(DBNET::CANCEL_TRANSACTION_FRAGMENTS_IND);
    ASSERT_EQ(cancels.size(), 1u);
    // Receiver 0 addresses all hosts at once.
    EXPECT_EQ(cancels[0].to, 0u);
    DBNET::Cancel_transaction_fragments_ind cancel;
    // Names the transaction the hosts do have, so that only the sender, who is no member, is a
    // reason to drop it.
    cancel.transaction_id = 0;
    cluster->deliver(bytes_of(cancel), 8, 2);
    EXPECT_TRUE(log.contains("Dropped a cancellation from host 8, which is not a member."));
}

// Host 2 is given fragments 0 and 2 and in most cases answers that it did not run them; host 1
// then runs them itself, once. Two cases set the bounds: nothing is repeated when the transaction
// has ended on host 1 too, nor when a fragment did run and just wrote no bytes.
TEST_F(Distributed_fragments_test, fragments_another_host_cannot_run_run_here_once)
{
    // A manager on which Tiles is not registered, for a host that has not loaded the job's class.
    SERIAL::Deserialization_manager* stranger = SERIAL::Deserialization_manager::create();
    // Declared outside the loop because host 2 uses it until its cluster is gone.
    std::unique_ptr<SCHED::IScheduler> idle;
    struct Case {
        const char* name;
        // Called after the case's cluster is made and before the job starts, as it changes host 2
        // of that cluster.
        std::function<void()> prepare;
        // Host 1's transaction ended before host 2's answer came.
        bool ended_here;
        SERIAL::u32 result_bytes;
        // Fragments 0 and 2 of {2, 1, 2}: run on host 2 (integrated when they sent bytes),
        // run here instead, or not at all.
        int remote, local, integrated;
        // Part of the log line expected, or null where none is.
        const char* line;
    };
    const Case cases[] = {
        {"job class unknown there", [&] { cluster->host(2).manager = stranger; }, false, 4, 0,
         1, 0, "do not run here: its job's class is not registered here yet."},
        {"transaction ended there", [&] { cluster->host(2).ended = true; }, false, 4, 0, 1, 0,
         "do not run here: its transaction has ended."},
        {"no worker threads there",
         [&] {
             // A scheduler with no worker threads: fragments queued there would not be run by
             // anyone.
             idle.reset(SCHEDTX::factory(nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr,
                                         0, 0));
             fragments(2).set_scheduler(idle.get());
         },
         false, 4, 0, 1, 0, "do not run here: this host has no worker threads."},
        {"transaction ended on both hosts", [&] { cluster->host(2).ended = true; }, true, 4, 0,
         0, 0, "fragments of execution 0 do not run again here: its transaction has ended."},
        // A result of no bytes is still a fragment that ran: nothing is repeated.
        {"a fragment that ran and wrote nothing", [] {}, false, 0, 1, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stats.local_runs.clear();
        stats.remote_runs.clear();
        stats.integrated.clear();
        make(2);
        c.prepare();
        // The transaction of the starting host, in contrast to the ended flag, which is set on
        // host 2.
        cluster->host(1).transaction.open = !c.ended_here;
        Tiles job;
        job.plan = {2, 1, 2};
        job.result_bytes = c.result_bytes;
        // Lets the test wait with a time limit; join() alone would hang if the fragments were
        // never accounted for.
        std::atomic<bool> done(false);
        std::thread caller([&] {
            EXPECT_TRUE(fragments(1).execute_fragmented(transaction(1), &job, 3));
            done = true;
        });
        const bool ended = eventually([&] { return done.load(); }, std::chrono::seconds(10));
        EXPECT_TRUE(ended);
        if (!ended) {
            // Fragments queued where nothing runs them: the caller is let go, and the hosts,
            // which would wait for those fragments, are left behind.
            cluster->leave(2);
            caller.join();
            // Released without being destroyed, because the destructors would wait for fragments
            // that do not run.
            cluster.release();
            idle.release();
            break;
        }
        caller.join();
        cluster->settle();
        // Host 2's fragments; fragment 1 is checked on its own below.
        for (uint64_t i : {0u, 2u}) {
            EXPECT_EQ(stats.get(stats.remote_runs, i), c.remote) << i;
            EXPECT_EQ(stats.get(stats.local_runs, i), c.local) << i;
            EXPECT_EQ(stats.get(stats.integrated, i), c.integrated) << i;
        }
        // Host 1's own from the start, so it runs here whatever host 2 answers, and must not be
        // repeated along with the others.
        EXPECT_EQ(stats.get(stats.local_runs, 1), 1);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.all_text();
        }
        // A class its module registers later is no reading error.
        EXPECT_FALSE(log.contains("unknown class id")) << log.all_text();
        EXPECT_EQ(fragments(1).get_nr_of_active_executions(), 0u);
        // Host 2's fragment scheduler points to idle, so the cluster goes first. It shuts down
        // only the hosts' own schedulers, which leaves idle to the test.
        cluster.reset();
        if (idle) {
            idle->shutdown();
            idle.reset();
        }
    }
    SERIAL::Deserialization_manager::release(stranger);
}

// An answer that fragments did not run is held to the same rules as a result: it must come from
// the host that was given them, and copies of it must not make a fragment run twice.
TEST_F(Distributed_fragments_test, a_report_that_fragments_did_not_run_counts_once_and_only_from_their_host)
{
    make(3);
    // Host 2 will answer for fragment 0 without running it.
    cluster->host(2).ended = true;
    // Host 2's answer comes twice and only after host 3, which was not given fragment 0,
    // claimed it did not run it either.
    cluster->set_policy([](const Sent& s) {
        if (s.type() != DBNET::FRAGMENTS_FINISHED_IND)
            return 1;
        return s.from == 2 ? -1 : 1;
    });
    Tiles job;
    job.plan = {2, 3};
    std::thread caller([&] { EXPECT_TRUE(fragments(1).execute_fragmented(transaction(1), &job, 2)); });
    // With host 3's fragment in, the execution waits for fragment 0 alone, so a claim wrongly
    // taken would end it at once.
    ASSERT_TRUE(eventually([&] { return stats.get(stats.integrated, 1) == 1; }));
    std::string not_run;
    ASSERT_TRUE(eventually([&] {
        for (const Sent& s : sent_of_type(DBNET::FRAGMENTS_FINISHED_IND))
            if (s.from == 2)
                not_run = s.bytes;
        return !not_run.empty();
    }));
    // The bytes are host 2's own answer; only the sender differs.
    cluster->deliver(not_run, 3, 1);
    EXPECT_TRUE(log.contains("Refused finished fragments of execution 0 from host 3: fragment 0 "
                             "not given to that host."));
    EXPECT_EQ(fragments(1).get_nr_of_active_executions(), 1u);
    cluster->deliver(not_run, 2, 1);
    // This copy may find the execution still open or already gone; neither may lead to a second
    // local run.
    cluster->deliver(not_run, 2, 1);
    caller.join();
    // The answer the policy kept back now arrives as a third copy, after the execution has ended.
    cluster->release_kept();
    cluster->settle();
    EXPECT_EQ(stats.get(stats.local_runs, 0), 1);
    EXPECT_EQ(stats.get(stats.integrated, 0), 0);
    EXPECT_EQ(stats.get(stats.local_runs, 1), 0);
}

// Fragment 0 waits on host 2 for a transaction that stays unknown. When host 2 gives the held
// request up it must say so, or host 1 would wait for the fragment forever; host 1 then runs it
// itself.
TEST_F(Distributed_fragments_test, a_held_request_that_is_let_go_is_answered_so_its_fragments_run_here)
{
    // Builds a sound request for an execution host 1 never started, so that it is held as a real
    // one would be.
    auto bogus = [&](uint32_t execution_id) {
        DBNET::Fragment_delegate_req request;
        request.execution_id = execution_id;
        request.fragment_count = 1;
        request.fragment_indexes = {0};
        request.job = serialized(Tiles());
        return bytes_of(request);
    };
    struct Case {
        const char* name;
        std::function<void()> let_go;
    };
    const Case cases[] = {
        // Requests of another execution push it out of the bounded queue.
        {"too many requests wait",
         [&] {
             // The real request is held already, so this many more are one too many for the queue,
             // and the oldest, the real one, has to go. Their ids start at 1000 to keep clear of
             // execution 0.
             for (uint32_t i = 0; i < DBTX::Fragment_scheduler::MAX_HELD_REQUESTS; ++i)
                 cluster->deliver(bogus(1000 + i), 1, 2);
         }},
        // A new synchronizer has told every host what it knows: the creation will not come.
        {"the creation will not come", [&] { fragments(2).retry_held_requests(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stats.local_runs.clear();
        stats.integrated.clear();
        make(2);
        cluster->host(2).known = false;
        Tiles job;
        job.plan = {2, 1};
        std::thread caller(
            [&] { EXPECT_TRUE(fragments(1).execute_fragmented(transaction(1), &job, 2)); });
        // The request must be waiting before it can be let go. The check does not stop the test,
        // since the caller has to be joined in either case.
        EXPECT_TRUE(eventually([&] { return fragments(2).get_nr_of_held_requests() == 1; }));
        c.let_go();
        // Limited in time, because the caller would stay blocked if host 2 sent no answer.
        const bool ran_here =
            eventually([&] { return stats.get(stats.local_runs, 0) == 1; }, std::chrono::seconds(10));
        EXPECT_TRUE(ran_here);
        if (!ran_here)
            cluster->leave(2); // so that the caller ends all the same
        caller.join();
        EXPECT_EQ(stats.get(stats.local_runs, 1), 1);
        // The other requests are no execution of host 1's: it takes nothing from them.
        cluster->host(2).known = true;
        // What is still held in the first case now runs on host 2 and reports to host 1, where
        // those executions are unknown.
        fragments(2).retry_held_requests();
        cluster->settle();
        // Fragment 0 has the same index as the one in the other requests, so a report credited to
        // the wrong execution would show in these counts.
        EXPECT_EQ(stats.get(stats.local_runs, 0), 1);
        EXPECT_EQ(stats.get(stats.integrated, 0), 0);
    }
}

} // namespace
