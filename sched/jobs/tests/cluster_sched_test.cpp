// The schedulers of several hosts in one process. A single host's handlers are fed crafted
// messages and what it sends back is read from its recording channels; for whole exchanges
// a pump thread hands every message sent on the scheduler channel to its receivers, one at a
// time and in order per sender across its channels, as the cluster's transport does. The
// hosts share one database, so that a transaction begun on one is known on all.
#include "sched/jobs/cluster_sched.h"
#include "sched/jobs/host_table.h"
#include "sched/jobs/sched_impl.h"
#include "sched/jobs/sched_pdu.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "base/thread/testing/eventually.h"
#include "db/core/info.h"
#include "db/core/testing/map_transaction.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "sched/http/testing/memory_connection.h"
#include "sched/msg/iovector.h"
#include "sched/net/testing/test_cluster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QV;
using QV::NET::TESTING::Recording_channel;
using QV::NET::TESTING::Test_cluster_manager;
using QV::SCHED::Sched_message;
using QV::THREAD::TESTING::eventually;

// The value is never written to or read from bytes: serialize and deserialize only step past the
// object. A Value that had to cross hosts in serialized form would lose its number, so these tests
// rely on the shared database handing the object itself around.
class Value : public DB::Element<Value, 0x5F56616Cu> { // "_Val"
public:
    Value() {}
    explicit Value(int v) : value(v) {}
    const SERIAL::Serializable* serialize(SERIAL::Serializer*) const override { return this + 1; }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer*) override { return this + 1; }
    int value = 0;
};

// Counts its runs.
class Count_job : public SCHED::Job_template<Count_job, 0x2A43746Au> { // "*Ctj"
public:
    Count_job() {}
    Count_job(int value, std::atomic<int>* runs) : value(value), runs(runs) { set_isshared(true); }
    // The run is counted before the result exists, on whichever thread executes the job, hence the
    // atomic. The new Value belongs to the caller; tests that call job_execute themselves delete
    // it.
    DB::Element_base* execute(DB::Transaction*) const override
    {
        if (runs)
            ++*runs;
        return new Value(value);
    }
    int value = 0;
    // Points at a counter in the test's own frame and is not owned. It may be null for jobs whose
    // runs nobody counts, such as those that are only queued or stolen, so execute tests it first.
    std::atomic<int>* runs = nullptr;
};

// Hands out a new message with one reference, which the taker must use up: either deliver takes it
// over or an Iovector_ref holds it.
MSG::Iovector* bytes(const Sched_message& m)
{
    return SCHED::encode(m);
}

// A message that does not decode fails the test but does not stop it, so the caller may go on with
// a message left at its defaults.
Sched_message decoded(MSG::Iovector* message)
{
    Sched_message m;
    std::string error;
    EXPECT_TRUE(SCHED::decode(message, &m, &error)) << error;
    return m;
}

// The types of the messages a channel recorded, in order.
std::vector<int> types(Recording_channel* channel)
{
    std::vector<int> out;
    // A host's one-to-one channel may not exist yet. An empty list then makes the caller's
    // comparison fail with a readable message instead of a crash.
    if (!channel)
        return out;
    // The type is the first byte of the first fragment. Going through unsigned char keeps a byte
    // above 127 from turning into a negative number.
    for (size_t i = 0; i < channel->sent_count(); ++i)
        out.push_back(static_cast<unsigned char>(channel->sent_message(i)->data(0)[0]));
    return out;
}

// With reply_needed set the receiver is asked to send its own counts in return; without it the
// message is itself such an answer and ends the exchange.
Sched_message start_notify(bool reply_needed, uint32_t cpus, uint32_t gpus)
{
    Sched_message m;
    m.type = SCHED::START_SCHEDULING_NOTIFY;
    m.reply_needed = reply_needed;
    m.cpu_count = cpus;
    m.gpu_count = gpus;
    return m;
}

// ---------------------------------------------------------------------------------------------
// The host table alone

TEST(Host_table_test, the_choice_ends_whatever_the_table_holds)
{
    struct Case {
        const char* name;
        bool own_accepting;
        uint32_t other_cpus; // 0: no other host
        bool other_accepting;
        bool gpu;
        bool may_choose_self;
        SCHED::Gpu_scheduling_opt option;
        uint32_t own_gpus;
        uint32_t expected;
    };
    // An ordinary job falls back to the asking host even when that host accepts nothing or was not
    // to be chosen, so that it runs somewhere. A gpu job has no such fallback: it gets 0, no host.
    // Option 1 takes a gpu anywhere, 2 only the own ones, 0 never the own ones. The last case has
    // two own gpus and still expects 0.
    const Case cases[] = {
        {"only this host, which may run it", true, 0, false, false, true, 1, 0, 1},
        {"only this host, not accepting", false, 0, false, false, true, 1, 0, 1},
        {"only this host, not to be chosen", true, 0, false, false, false, 1, 0, 1},
        {"another host that does not accept", false, 4, false, false, false, 1, 0, 1},
        {"another host that accepts", false, 4, true, false, false, 1, 0, 2},
        {"a gpu job and no gpu anywhere", true, 4, true, true, true, 1, 0, 0},
        {"a gpu job with local gpus only", true, 4, true, true, true, 2, 2, 1},
        {"a gpu job never on local gpus, none elsewhere", true, 4, true, true, true, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCHED::Host_table table;
        // The table takes over the Host it is given; nothing here deletes one. The null arguments
        // do no harm because the table's choice uses only ids, counts and the accepting state.
        table.add_host(1, new SCHED::Host(1, nullptr, nullptr, nullptr));
        // start_host makes the host accept jobs with 2 cpus. The other branch sets only the gpu
        // count, so the host is known, with its gpus, but does not accept.
        if (c.own_accepting)
            table.start_host(1, 2, c.own_gpus);
        else
            table.set_gpu_count(1, c.own_gpus);
        if (c.other_cpus) {
            table.add_host(2, new SCHED::Host(2, nullptr, nullptr, nullptr));
            if (c.other_accepting)
                table.start_host(2, c.other_cpus, 0);
        }
        EXPECT_EQ(table.find_best_host(c.gpu, c.may_choose_self, c.option, 1), c.expected)
            << c.name;
    }
    // With no host at all, not even the asking one, the fallback has nothing to return. The answer
    // must be 0 for both kinds of job, and the search must not go on drawing from an empty list.
    SCHED::Host_table empty;
    EXPECT_EQ(empty.find_best_host(false, true, 1, 1), 0u);
    EXPECT_EQ(empty.find_best_host(true, false, 0, 1), 0u);
}

TEST(Host_table_test, delegations_follow_the_cpu_counts_and_stopped_hosts_leave_the_lists)
{
    SCHED::Host_table table;
    for (uint32_t id : {1u, 2u, 3u})
        table.add_host(id, new SCHED::Host(id, nullptr, nullptr, nullptr));
    table.start_host(2, 2, 0);
    table.start_host(3, 6, 1);
    // A host stands in the cpu list once per cpu, so a plain even draw from the list already
    // weighs hosts by size. Host 1 was added but never started and is therefore absent, and host 2
    // has no gpu and is missing from the second list.
    EXPECT_EQ(table.get_cpu_hostids(), (std::vector<uint32_t>{2, 2, 3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(table.get_gpu_hostids(), (std::vector<uint32_t>{3}));
    // Host 2 holds 2 of the 8 entries, so about 1000 of 4000 draws are expected. The standard
    // deviation is about 27, which puts both bounds some seven deviations away; a failure means
    // the weighting changed, not bad luck.
    int to_two = 0;
    for (int i = 0; i < 4000; ++i)
        to_two += table.find_best_host(false, false, 1, 1) == 2;
    // A quarter of 4000, far from the bounds for any fair draw.
    EXPECT_GT(to_two, 800);
    EXPECT_LT(to_two, 1200);

    // Stopping takes a host out of the lists to draw from but keeps it in the table, where its id
    // still counts for the maximum. Only remove_host forgets it, and it reports false when there
    // was nothing to remove.
    table.stop_host(3);
    EXPECT_EQ(table.get_cpu_hostids(), (std::vector<uint32_t>{2, 2}));
    EXPECT_TRUE(table.get_gpu_hostids().empty());
    EXPECT_TRUE(table.has_host(3));
    EXPECT_EQ(table.find_max_hostid(), 3u);
    EXPECT_TRUE(table.remove_host(3));
    EXPECT_FALSE(table.remove_host(3));
    EXPECT_EQ(table.find_max_hostid(), 2u);
    EXPECT_EQ(table.get_nr_of_hosts(), 2u);
}

TEST(Host_table_test, hosts_come_and_go_while_other_threads_choose_and_look)
{
    SCHED::Host_table table;
    table.add_host(1, new SCHED::Host(1, nullptr, nullptr, nullptr));
    table.start_host(1, 1, 0);
    std::atomic<bool> stop(false);
    std::atomic<size_t> looks(0);
    std::thread looker([&] {
        while (!stop.load()) {
            // Every second look asks for a gpu job, so both lists are read while they change. A
            // result of 0 is allowed, since a gpu job may find no gpu at that moment; any other
            // value has to be an id that was really added, 1 or 2 to 41.
            const uint32_t chosen = table.find_best_host(looks % 2 == 0, false, 1, 1);
            EXPECT_TRUE(chosen == 0 || chosen == 1 || (chosen >= 2 && chosen < 42)) << chosen;
            table.snapshot();
            table.get_host_ids();
            ++looks;
        }
    });
    // Hosts change until the other thread has looked often enough, whatever its pace.
    uint32_t round = 0;
    // At least 300 rounds run, and more until the other thread has made 300 looks. The cap of
    // 100000 turns a stuck looker into a failed check below instead of an endless loop.
    for (; round < 100000 && (round < 300 || looks.load() < 300); ++round) {
        const uint32_t id = 2 + round % 40;
        // Ids repeat after 40 rounds while hosts are removed only every third round, so add_host
        // also meets ids it already holds. Round 41 adds host 3 again although the one from round
        // 1 was never removed. A removal may equally name a host that is not there: round 3 asks
        // for host 23.
        table.add_host(id, new SCHED::Host(id, nullptr, nullptr, nullptr));
        table.start_host(id, 1 + round % 3, round % 2);
        if (round % 3 == 0)
            table.remove_host(2 + (round * 7) % 40);
    }
    // The looker uses the table and both atomics by reference, so it has to be stopped and joined
    // before they go out of scope.
    stop = true;
    looker.join();
    EXPECT_GE(looks.load(), 300u);
}

TEST(Host_table_test, the_history_keeps_one_value_per_half_second_and_zero_without_report)
{
    SCHED::Host_table table;
    table.add_host(4, new SCHED::Host(4, nullptr, nullptr, nullptr));
    table.add_load(4, 7);
    table.add_load(4, 3); // the last report of the half second counts
    // The first tick moves the last report, 3, into the history; the second finds no new report
    // and stores 0. A load is therefore not carried over, and a silent host drops to zero after
    // one tick.
    table.jobhist_timer_callback();
    table.jobhist_timer_callback();
    // The snapshot is kept in a local because the history below is a reference into it. The
    // history has its full length from the start, filled with zeros, so the oldest entry is 0
    // after two ticks.
    const std::map<uint32_t, SCHED::Host_table::Host_view> hosts = table.snapshot();
    const std::deque<int>& history = hosts.at(4).m_load_history;
    ASSERT_EQ(history.size(), SCHED::Host::HISTORY);
    EXPECT_EQ(history[history.size() - 2], 3);
    EXPECT_EQ(history.back(), 0);
    EXPECT_EQ(history.front(), 0);
}

// ---------------------------------------------------------------------------------------------
// One host fed by hand

class One_host_test : public ::testing::Test {
protected:
    // Host 1 gets no database, so no transaction can be looked up from an id in a message. The
    // scheduler is built in the body, after the cluster and the logger whose addresses it takes.
    One_host_test() : log(0xFFF), cluster(1, 1)
    {
        scheduler.reset(new SCHED::Sched_impl(&cluster, nullptr, nullptr, nullptr, "/sched/",
                                              &logger, 1, 1));
    }
    // Shutdown comes while the cluster and the logger still exist. A test may already have shut
    // the scheduler down itself, so a second call has to do no harm.
    ~One_host_test() override { scheduler->shutdown(); }

    // Delivers as if the given host had sent the message, either on the one-to-one channel with
    // that host or on the channel to all. The handler has finished when deliver returns, which is
    // why the tests check its effects on the next line without waiting.
    void from(uint32_t host, const Sched_message& m, bool unicast)
    {
        MSG::Iovector* message = bytes(m);
        if (unicast)
            static_cast<Recording_channel*>(cluster.get_channel(3, host))->deliver(message, host);
        else
            cluster.global[3].deliver(message, host);
    }
    // Gives what this host sent to one host alone; messages to all are in cluster.global[3]
    // instead. The result can be null while no such channel has been made.
    Recording_channel* to(uint32_t host) { return cluster.channel_to(host, 3); }

    LOG::TESTING::Log_capture log;
    NET::TESTING::Recording_logger logger;
    Test_cluster_manager cluster;
    // Declared last so that it is destroyed first, before the cluster it sends through.
    std::unique_ptr<SCHED::Sched_impl> scheduler;
};

TEST_F(One_host_test, a_joining_host_is_told_and_answered_once)
{
    EXPECT_STREQ(logger.dumpers.at(NET::PROTOCOL_SCHEDULER)->get_prefix(), "SCH");
    cluster.connect(2, true);
    EXPECT_TRUE(log.contains("host 2 joined the cluster."));
    // The new host hears this host's counts, and is asked for its own.
    ASSERT_EQ(types(to(2)), std::vector<int>{SCHED::START_SCHEDULING_NOTIFY});
    EXPECT_TRUE(decoded(to(2)->sent_message(0)).reply_needed);
    // Joining the cluster and taking jobs are two separate states. Host 2 is a member now but gets
    // no job until its own start message arrives.
    EXPECT_FALSE(scheduler->get_host_table()->is_accepting(2));

    // The announcement goes to all but is answered on the channel to host 2 alone. The answer has
    // reply_needed off; if it were on, two hosts would answer each other without end.
    from(2, start_notify(true, 3, 1), false);
    ASSERT_EQ(types(to(2)).size(), 2u);
    EXPECT_FALSE(decoded(to(2)->sent_message(1)).reply_needed);
    EXPECT_TRUE(scheduler->get_host_table()->is_accepting(2));
    EXPECT_EQ(scheduler->get_host_table()->get_gpu_hostids(), std::vector<uint32_t>{2});
    // An answer is not answered.
    from(2, start_notify(false, 3, 1), true);
    EXPECT_EQ(types(to(2)).size(), 2u);

    Sched_message stop;
    stop.type = SCHED::STOP_SCHEDULING_NOTIFY;
    from(2, stop, false);
    EXPECT_FALSE(scheduler->get_host_table()->is_accepting(2));
    // A host that stops scheduling remains a member: it keeps its place in the table and may start
    // again. It goes from the list only when the connection ends, below.
    EXPECT_EQ(scheduler->get_hosts_in_cluster(), (std::vector<uint32_t>{1, 2}));

    cluster.connect(2, false);
    EXPECT_TRUE(log.contains("host 2 left the cluster."));
    EXPECT_TRUE(log.contains("reseted 0 jobs for crashed host 2"));
    EXPECT_EQ(scheduler->get_hosts_in_cluster(), std::vector<uint32_t>{1});
}

TEST_F(One_host_test, only_members_are_heard_and_their_fields_are_checked)
{
    cluster.connect(2, true);
    struct Case {
        const char* name;
        uint32_t sender;
        std::string raw;
        const char* logged;
    };
    // The bytes are those of a well-formed message, so the sender alone can be the reason for
    // ignoring it. They are copied into a string before the reference lets the message go.
    const std::string start_of_nobody = [] {
        MSG::Iovector_ref m(bytes(start_notify(false, 4, 0)));
        return std::string(m->data(0), m->size(0));
    }();
    const std::string huge = [] {
        MSG::Iovector_ref m(bytes(start_notify(false, 0xFFFFFFFFu, 0xFFFFFFFFu)));
        return std::string(m->data(0), m->size(0));
    }();
    // The short message is a start, type 9, cut off after five bytes. The length is given
    // explicitly because the bytes contain zeros, where a plain C string would end.
    const Case cases[] = {
        {"a host that never connected", 9, start_of_nobody,
         "ignored a scheduler message from host 9, which is no member of the cluster"},
        {"a message shorter than its type's fields", 2, std::string("\x09\0\0\0\x01", 5),
         "dropped a scheduler message from host 2"},
        {"more processors than a host has", 2, huge,
         "host 2 claims 4294967295 cpus and 4294967295 gpus; it gets no jobs"},
    };
    for (const Case& c : cases) {
        // The message is put together from raw bytes because encode would not produce a truncated
        // one.
        MSG::Iovector* message = MSG::Iovector::create(1, c.raw.size());
        std::memcpy(message->data(0), c.raw.data(), c.raw.size());
        cluster.global[3].deliver(message, c.sender);
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
        EXPECT_FALSE(scheduler->get_host_table()->is_accepting(c.sender)) << c.name;
    }
    EXPECT_FALSE(scheduler->get_host_table()->has_host(9));
    // The lists hold one entry per processor, so a believed count of 4294967295 would fill memory.
    // The claim must add nothing: every entry left is host 1's own.
    for (uint32_t id : scheduler->get_host_table()->get_cpu_hostids())
        EXPECT_EQ(id, 1u);
}

TEST_F(One_host_test, a_job_is_handed_over_to_one_thief_only)
{
    cluster.connect(2, true);
    cluster.connect(3, true);
    Count_job job(5, nullptr);
    // Queued here by a delegation of no known transaction would be dropped; a record made
    // runnable here stands for a job advised here.
    SCHED::Job_ref record =
        scheduler->job_map_add(&job, DB::Tag(40), MATH::Wrap_counter(6), MATH::Wrap_counter(6));
    {
        // Status and queue entry are changed under one hold of the record's lock, so no other
        // thread can see the job runnable but not yet queued. job_enqueue is called with the lock
        // already held.
        std::lock_guard<QV::SCHED::Brief_mutex> hold(record->m_lock);
        record->set_status(SCHED::JOB_RUNNABLE, false, 1);
        scheduler->job_enqueue(record, false, false);
    }
    Sched_message steal;
    steal.type = SCHED::JOB_STEAL_REQUEST;
    steal.tag = 40;
    steal.creation_id = 6;
    steal.execution_id = 6;
    // The first thief gets the job. Host 3 then asks for the same job, and after that for one this
    // host has no record of. Both of those must be refused, but each still needs a reply, or the
    // asking host would wait for one.
    from(2, steal, true);
    from(3, steal, true);
    Sched_message unknown = steal;
    unknown.tag = 41;
    from(3, unknown, true);
    ASSERT_EQ(types(&cluster.global[3]), (std::vector<int>{2, 2, 2}));
    // Steal replies, type 2, go to all hosts and name the new holder, so 0 means nobody gets the
    // job. Host 2 wins, the late thief and the unknown job both get 0.
    const uint32_t thieves[] = {2, 0, 0};
    for (size_t i = 0; i < 3; ++i) {
        const Sched_message reply = decoded(cluster.global[3].sent_message(i));
        EXPECT_EQ(reply.host, thieves[i]) << i;
        EXPECT_EQ(reply.execution_id, 6u);
        EXPECT_TRUE(reply.updates.empty());
    }
    // The length on the wire is checked too, so a change to the layout that encode and decode both
    // follow does not go unnoticed.
    EXPECT_EQ(cluster.global[3].sent_message(1)->size(0), 20u);
    EXPECT_TRUE(log.contains("job 40 successfully stolen by host 2"));
    EXPECT_TRUE(log.contains("job 40 unavailable for stealing. was_stolen=1, status=1"));
    EXPECT_TRUE(log.contains("stealing job 41 failed. job is unknown"));
    EXPECT_FALSE(scheduler->has_queued_jobs(false));
}

TEST_F(One_host_test, a_delegation_no_host_can_take_goes_back_and_runs_where_it_came_from)
{
    cluster.connect(2, true);
    // This host knows no transaction 4: the job goes back to host 2.
    Sched_message delegate;
    delegate.type = SCHED::JOB_DELEGATE_REQUEST;
    delegate.tag = 50;
    delegate.creation_id = 4;
    delegate.execution_id = 4;
    // The request comes on the one-to-one channel, but the job is handed back with a pending
    // message to all. No record may stay behind, or this host would keep a job it can never run.
    from(2, delegate, true);
    EXPECT_TRUE(log.contains("job 50 of unknown transaction 4 handed back to host 2"));
    ASSERT_EQ(types(&cluster.global[3]), std::vector<int>{SCHED::JOB_PENDING_NOTIFY});
    EXPECT_EQ(decoded(cluster.global[3].sent_message(0)).tag, 50u);
    EXPECT_FALSE(scheduler->job_map_find(DB::Tag(50), MATH::Wrap_counter(4)));

    // A job this host delegated to host 2 comes back the same way, and a reader runs it.
    DB::TESTING::Map_transaction transaction;
    std::atomic<int> runs(0);
    Count_job job(3, &runs);
    SCHED::Job_ref record =
        scheduler->job_map_add(&job, DB::Tag(60), MATH::Wrap_counter(5), MATH::Wrap_counter(5));
    {
        std::lock_guard<QV::SCHED::Brief_mutex> hold(record->m_lock);
        // These fields put the record in the state a real delegation to host 2 would leave. The
        // transaction is needed because the returned job has to be run on its behalf.
        record->m_delegated_to = 2;
        record->m_transaction = &transaction;
    }
    Sched_message back;
    back.type = SCHED::JOB_PENDING_NOTIFY;
    back.tag = 60;
    back.creation_id = 5;
    // What a pending message does depends on the record. Here the sender is the host the job was
    // delegated to, so the delegation is cleared and the job becomes runnable again. For a job not
    // delegated to the sender the same message only makes it dormant, as the status report test
    // shows.
    from(2, back, false);
    EXPECT_EQ(record->m_delegated_to, 0u);
    EXPECT_EQ(record->m_status, SCHED::JOB_RUNNABLE);
    uint32_t host = 0, transmit = 0;
    DB::Element_base* result = nullptr;
    // job_execute returns false when the job is not settled yet and the caller has to ask again,
    // so every caller loops. After true, host names the one that ran the job, and a non-null
    // result belongs to the caller.
    while (!scheduler->job_execute(&job, DB::Tag(60), &transaction, MATH::Wrap_counter(5), &host,
                                   &transmit, &result)) {
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(static_cast<Value*>(result)->value, 3);
    delete result;
    EXPECT_EQ(host, 1u);
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(One_host_test, the_synchronizer_gives_a_parent_token_to_the_first_asker)
{
    cluster.connect(2, true);
    cluster.connect(3, true);
    Sched_message ask;
    ask.type = SCHED::JOB_EXEC_SYNC_REQUEST;
    ask.tag = 70;
    ask.creation_id = 8;
    // No job with this tag was ever added here. The request alone makes the record that holds the
    // token, so a host can be asked before it has heard of the job itself.
    from(3, ask, true);
    from(2, ask, true);
    ASSERT_EQ(types(&cluster.global[3]), (std::vector<int>{8, 8}));
    EXPECT_EQ(decoded(cluster.global[3].sent_message(0)).host, 3u);
    EXPECT_EQ(decoded(cluster.global[3].sent_message(1)).host, 2u);
    SCHED::Job_ref record =
        scheduler->job_map_find(DB::Tag(70), MATH::Wrap_counter(8));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->m_sync_token, 3u);

    // A reply keeps the first host it names, and one for a host nobody knows is ignored.
    Sched_message reply;
    reply.type = SCHED::JOB_EXEC_SYNC_REPLY;
    reply.tag = 71;
    reply.creation_id = 8;
    reply.host = 12;
    // Host 12 is not in the cluster, and a token held by it would never be given up, so not even a
    // record is made. The next two replies name members: 2 makes the record, and 3 comes too late
    // to change it.
    from(2, reply, false);
    EXPECT_FALSE(scheduler->job_map_find(DB::Tag(71), MATH::Wrap_counter(8)));
    reply.host = 2;
    from(2, reply, false);
    reply.host = 3;
    from(3, reply, false);
    EXPECT_EQ(scheduler->job_map_find(DB::Tag(71), MATH::Wrap_counter(8))->m_sync_token, 2u);
}

TEST_F(One_host_test, status_and_load_reports_reach_the_records_and_the_table)
{
    cluster.connect(2, true);
    struct Case {
        uint8_t type;
        SCHED::Job_status status;
        uint32_t schedule_host, exec_host;
    };
    const Case cases[] = {
        {SCHED::JOB_RUNNABLE_NOTIFY, SCHED::JOB_RUNNABLE, 2, 0},
        {SCHED::JOB_RUNNING_NOTIFY, SCHED::JOB_RUNNING, 2, 2},
        // Pending keeps the hosts it was told of: it names none.
        {SCHED::JOB_PENDING_NOTIFY, SCHED::JOB_DORMANT, 2, 2},
    };
    // All three messages are about the same record, so their order matters. The pending case
    // expects hosts 2 and 2 only because the running message before it set them.
    for (const Case& c : cases) {
        Sched_message m;
        m.type = c.type;
        m.tag = 90;
        m.creation_id = 3;
        m.host = 2;
        from(2, m, false);
        SCHED::Job_ref record =
            scheduler->job_map_find(DB::Tag(90), MATH::Wrap_counter(3));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->m_status, c.status) << int(c.type);
        EXPECT_EQ(record->m_schedule_host, c.schedule_host) << int(c.type);
        EXPECT_EQ(record->m_exec_host, c.exec_host) << int(c.type);
    }
    Sched_message done;
    done.type = SCHED::JOB_DONE_NOTIFY;
    done.tag = 90;
    done.creation_id = 3;
    done.sticky = true;
    done.created_tags = {91, 92};
    // A sticky job's report also remembers where it ran, under the tag alone and apart from the
    // record, so that a later run under another creation id can go to the same host.
    from(2, done, false);
    SCHED::Job_ref record =
        scheduler->job_map_find(DB::Tag(90), MATH::Wrap_counter(3));
    EXPECT_EQ(record->m_status, SCHED::JOB_DONE);
    EXPECT_EQ(record->m_exec_done_host, 2u);
    EXPECT_EQ(record->m_created_tags, (std::vector<DB::Tag>{DB::Tag(91), DB::Tag(92)}));
    uint32_t sticky = 0;
    EXPECT_TRUE(scheduler->job_map_sticky_find(DB::Tag(90), &sticky));
    EXPECT_EQ(sticky, 2u);
    // A single-depend job nobody here knows is left alone.
    done.tag = 95;
    // With this flag a report about an unknown job is dropped. Without it a record is made from
    // the report alone, as the test of reports about unknown jobs shows.
    done.single_depend = true;
    from(2, done, false);
    EXPECT_FALSE(scheduler->job_map_find(DB::Tag(95), MATH::Wrap_counter(3)));

    Sched_message load;
    load.type = SCHED::LOAD_STATUS_NOTIFICATION;
    load.load = 6;
    from(2, load, false);
    // A load report only sets the current value. It reaches the history at the next tick, which is
    // called here by hand instead of waiting for the timer.
    scheduler->get_host_table()->jobhist_timer_callback();
    EXPECT_EQ(scheduler->get_host_table()->snapshot().at(2).m_load_history.back(), 6);
}

TEST_F(One_host_test, a_sticky_job_goes_back_to_its_host_more_often_than_not)
{
    cluster.connect(2, true);
    cluster.connect(3, true);
    // One cpu each gives hosts 2 and 3 the same share of the list, so any preference for host 3
    // can come only from stickiness.
    from(2, start_notify(false, 1, 0), true);
    from(3, start_notify(false, 1, 0), true);
    // Hosts 2 and 3 are the only ones in the list.
    scheduler->stop_scheduling();
    Count_job job(1, nullptr);
    job.set_host_stickiness(true);
    SCHED::Job_ref record =
        scheduler->job_map_add(&job, DB::Tag(33), MATH::Wrap_counter(2), MATH::Wrap_counter(2));
    scheduler->job_map_sticky_add(DB::Tag(33), 3);
    // The expected share is 0.6 + 0.4 * 0.5 = 0.8. The standard deviation over 2000 draws is about
    // 18, so the bounds at 1450 and 1750 lie more than eight deviations from 1600. Without
    // stickiness the count would be near 1000 and fail.
    int to_three = 0;
    for (int i = 0; i < 2000; ++i)
        to_three += scheduler->get_host_table()->find_best_host(record.get(), false, false, 1,
                                                                1) == 3;
    // Six in ten draws take the sticky host, half of the others draw it anyway: 1600 of
    // 2000, far from the bounds for any fair draw.
    EXPECT_GT(to_three, 1450);
    EXPECT_LT(to_three, 1750);
    EXPECT_TRUE(log.contains("applying host stickiness for job 33"));
}

TEST_F(One_host_test, a_job_for_every_host_is_queued_here_and_offered_to_all_once)
{
    cluster.connect(2, true);
    DB::TESTING::Map_transaction transaction;
    Count_job job(2, nullptr);
    job.set_net_advise(true);
    // Both calls name the same tag and creation id, so the second finds the record of the first
    // and sends nothing. Offering the job again would make every other host queue it a second
    // time.
    scheduler->job_advise(&job, nullptr, DB::Tag(81), &transaction, MATH::Wrap_counter(0));
    scheduler->job_advise(&job, nullptr, DB::Tag(81), &transaction, MATH::Wrap_counter(0));
    ASSERT_EQ(types(&cluster.global[3]),
              (std::vector<int>{SCHED::JOB_DELEGATE_REQUEST, SCHED::JOB_RUNNABLE_NOTIFY}));
    const Sched_message offer = decoded(cluster.global[3].sent_message(0));
    EXPECT_TRUE(offer.to_all_hosts);
    EXPECT_EQ(offer.tag, 81u);
    EXPECT_TRUE(scheduler->has_queued_jobs(false));
    EXPECT_EQ(scheduler->get_statistics().delegated_jobs, 1u);

    // With delegation off, a job is queued here and offered to nobody; a local one too.
    scheduler->set_job_delegate(false);
    Count_job plain(3, nullptr);
    // Delegation being off stops the offer but not the announcement: the others still get a
    // runnable message, so that one of them can steal the job.
    scheduler->job_advise(&plain, nullptr, DB::Tag(82), &transaction, MATH::Wrap_counter(0));
    EXPECT_EQ(types(&cluster.global[3]),
              (std::vector<int>{SCHED::JOB_DELEGATE_REQUEST, SCHED::JOB_RUNNABLE_NOTIFY,
                                SCHED::JOB_RUNNABLE_NOTIFY}));
    Count_job local(4, nullptr);
    local.set_islocal(true);
    scheduler->set_job_delegate(true);
    scheduler->stop_scheduling(); // would send it elsewhere if it could go
    cluster.global[3].clear();
    // Host 2 now accepts jobs with 4 cpus while this host has stopped, so an ordinary job would be
    // sent there. The local one must stay, and it is not even announced, since no other host may
    // steal it.
    from(2, start_notify(false, 4, 0), true);
    scheduler->job_advise(&local, nullptr, DB::Tag(83), &transaction, MATH::Wrap_counter(0));
    EXPECT_TRUE(types(&cluster.global[3]).empty());
    EXPECT_EQ(types(to(2)).size(), 1u); // only what it was told when it joined
    EXPECT_EQ(scheduler->job_map_find(DB::Tag(83), MATH::Wrap_counter(0))->m_status,
              SCHED::JOB_RUNNABLE);
    // The queued records let go of the transaction before it goes.
    scheduler->shutdown();
}

TEST_F(One_host_test, the_load_timer_reports_the_active_threads_to_all)
{
    // The callback is run directly, so the test depends on no timer. The report goes to all hosts.
    scheduler->get_cluster_sched()->loadstat_timer_cb();
    ASSERT_EQ(types(&cluster.global[3]), std::vector<int>{SCHED::LOAD_STATUS_NOTIFICATION});
    EXPECT_EQ(decoded(cluster.global[3].sent_message(0)).load,
              static_cast<uint32_t>(scheduler->get_active_thread_size()));
    EXPECT_EQ(cluster.global[3].sent_message(0)->size(0), 8u);
}

TEST_F(One_host_test, a_passive_host_announces_nothing_and_an_active_one_its_changes)
{
    scheduler->stop_scheduling();
    scheduler->start_scheduling();
    // Stopping sends type 10 and starting type 9, both to all. The start asks for replies because
    // this host may have missed changes at the others while it was stopped.
    EXPECT_EQ(types(&cluster.global[3]), (std::vector<int>{10, 9}));
    EXPECT_TRUE(decoded(cluster.global[3].sent_message(1)).reply_needed);
    scheduler->set_passive_mode(true);
    // In passive mode starting and stopping have to leave the channel untouched, so the number of
    // messages is taken just before and compared after both calls.
    const size_t before = cluster.global[3].sent_count();
    scheduler->start_scheduling();
    scheduler->stop_scheduling();
    EXPECT_EQ(cluster.global[3].sent_count(), before);
    scheduler->set_passive_mode(false);
    EXPECT_EQ(types(&cluster.global[3]).back(), SCHED::START_SCHEDULING_NOTIFY);

    cluster.connect(2, true);
    scheduler->request_accept_jobs(2, false);
    EXPECT_EQ(types(to(2)).back(), SCHED::REQUEST_SCHEDULING_STATUS);
    Sched_message request;
    // A host can be told by another to stop taking jobs. The false flag stops this host just as
    // its own stop_scheduling would.
    request.type = SCHED::REQUEST_SCHEDULING_STATUS;
    request.start = false;
    from(2, request, true);
    EXPECT_FALSE(scheduler->get_host_table()->is_accepting(1));
}

// ---------------------------------------------------------------------------------------------
// Several hosts

class Cluster_sched_test : public ::testing::Test {
protected:
    Cluster_sched_test()
        : log(0xFFF), manager(SERIAL::Deserialization_manager::create()),
          db(new DBTX::Database_impl(manager, 4, false))
    {
    }
    // The order matters. The pump stops first, so no handler is entered any more. The database
    // then lets go of host 1's scheduler, and every scheduler is shut down before any is
    // destroyed. The database closes after its users, and the manager it was built with goes last.
    ~Cluster_sched_test() override
    {
        stop_pump();
        db->set_job_scheduler(nullptr);
        for (auto& entry : hosts)
            entry.second.scheduler->shutdown();
        hosts.clear();
        db->close();
        SERIAL::Deserialization_manager::release(manager);
    }

    // One simulated host. The cluster stands before the scheduler, so the scheduler, which uses
    // it, is destroyed first. handed counts, per channel, the recorded messages the pump has
    // already passed on. A dead member neither sends nor receives, though its scheduler keeps
    // running.
    struct Member {
        std::unique_ptr<Test_cluster_manager> cluster;
        std::unique_ptr<SCHED::Sched_impl> scheduler;
        std::map<Recording_channel*, size_t> handed;
        bool dead = false;
    };

    // Hosts 1 to count, each with `threads` threads of which `active` may run at once.
    void make_hosts(uint32_t count, int threads, const std::vector<int>& active)
    {
        // Ids start at 1 while active starts at 0, so active needs at least count entries. Tests
        // give a host 0 active threads to let it accept and queue jobs it will never run.
        for (uint32_t id = 1; id <= count; ++id) {
            Member& member = hosts[id];
            member.cluster.reset(new Test_cluster_manager(id, 1));
            member.scheduler.reset(new SCHED::Sched_impl(member.cluster.get(), nullptr, db,
                                                         nullptr, "/sched/", nullptr, threads,
                                                         active[id - 1]));
        }
        // The database knows a single scheduler, host 1's. Whatever a test does through a
        // transaction, such as advise or read, therefore happens on host 1; the others must be
        // called directly.
        db->set_job_scheduler(hosts[1].scheduler.get());
        // Every host is told of every other before the pump starts. The greetings this causes stay
        // in the recording channels and are delivered once it runs, when all hosts know each other
        // and none is ignored as a stranger.
        for (auto& entry : hosts)
            for (uint32_t other = 1; other <= count; ++other)
                if (other != entry.first)
                    entry.second.cluster->connect(other, true);
        m_pump = std::thread([this] {
            while (!m_stop)
                if (!pump_once())
                    std::this_thread::yield();
        });
        // Every host has heard every other one take work.
        EXPECT_TRUE(eventually([&] {
            // The own host is included, so each table must show all hosts as accepting, whether or
            // not they have active threads. Later waits for a host to stop accepting would prove
            // nothing if its start had never arrived.
            for (auto& entry : hosts)
                for (uint32_t other = 1; other <= count; ++other)
                    if (!entry.second.scheduler->get_host_table()->is_accepting(other))
                        return false;
            return true;
        }));
    }
    void stop_pump()
    {
        // The flag has to be set before the join, or the pump would never end. joinable covers a
        // test that failed before it made any hosts.
        m_stop = true;
        if (m_pump.joinable())
            m_pump.join();
    }
    // Makes one pass over all hosts and tells whether there was anything to pass on. The lock is
    // held for the whole pass, with the receivers' handlers running inside it, so whoever holds
    // m_lock sees no half-finished delivery but must not wait for a message to arrive.
    bool pump_once()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        bool any = false;
        for (auto& entry : hosts) {
            Member& from = entry.second;
            // A dead host's messages are left uncounted, not discarded. If the host is brought
            // back, what it recorded in the meantime goes out on the next pass.
            if (from.dead)
                continue;
            // Lists the scheduler channels of the sender, each with its receiver: 0 for the
            // channel to all, otherwise the other host's id. Channels with a number other than 3
            // are not scheduler traffic and are passed over.
            std::vector<std::pair<Recording_channel*, uint32_t>> channels;
            channels.emplace_back(&from.cluster->global[3], 0);
            for (auto& unicast : from.cluster->unicast)
                if (unicast.first.first == 3)
                    channels.emplace_back(unicast.second.get(), unicast.first.second);
            // What the host sent on any of its channels, in the order it sent it.
            struct Pending {
                uint64_t order;
                Recording_channel* channel;
                uint32_t to; // 0: all
                MSG::Iovector* message;
            };
            // Everything new is collected before anything is delivered. Handlers answer during
            // delivery, and those answers wait for a later turn of the host that sent them.
            std::vector<Pending> pending;
            for (auto& channel : channels) {
                // A reference, so that the counter in the member itself moves on and each message
                // is taken once. It advances on collection, even if no living host then receives
                // the message.
                size_t& handed = from.handed[channel.first];
                for (; handed < channel.first->sent_count(); ++handed)
                    pending.push_back(Pending{channel.first->sent_order(handed), channel.first,
                                              channel.second,
                                              channel.first->sent_message(handed)});
            }
            std::sort(pending.begin(), pending.end(),
                      [](const Pending& a, const Pending& b) { return a.order < b.order; });
            // After sorting, the order of sending holds across channels. With messages 2 and 5 on
            // the channel to all and 4 on one to a single host, the receivers get 2, 4, 5. Without
            // it a host could hear of a job before the message that came ahead of it.
            for (const Pending& p : pending) {
                for (auto& target : hosts) {
                    if (target.first == entry.first || target.second.dead ||
                        (p.to != 0 && p.to != target.first))
                        continue;
                    // The receiver must see the message on its own side of the same kind of
                    // channel, because the handlers ignore types that come on the wrong one. For a
                    // one-to-one message that is the receiver's channel with the sender.
                    Recording_channel* in =
                        p.to == 0 ? &target.second.cluster->global[3]
                                  : static_cast<Recording_channel*>(
                                        target.second.cluster->get_channel(3, entry.first));
                    // Each delivery uses up a reference, and one message may go to several hosts.
                    // The extra pin leaves the recorded copy alive, which tests still read later.
                    p.message->pin();
                    in->deliver(p.message, entry.first);
                }
                any = true;
            }
        }
        return any;
    }
    // The host dies: the others hear that it left.
    void kill(uint32_t host)
    {
        // The lock keeps the death between two passes. The flag is set before the loop so that the
        // dead host is not told of its own leaving; it goes on believing that all is well.
        std::lock_guard<std::mutex> guard(m_lock);
        hosts[host].dead = true;
        for (auto& entry : hosts)
            if (!entry.second.dead)
                entry.second.cluster->connect(host, false);
    }
    // The host must be one that make_hosts made. The index operator would insert an empty member
    // for any other id, with no scheduler, and change the map while the pump walks it.
    SCHED::Sched_impl* scheduler(uint32_t host) { return hosts[host].scheduler.get(); }
    uint64_t executed(uint32_t host) { return scheduler(host)->get_statistics().executed_jobs; }
    // Blocks until the tag has a value, running or stealing its job if need be, on host 1's
    // scheduler. The number is copied out because the access ends with the function.
    int read(DB::Transaction* transaction, DB::Tag tag)
    {
        DB::Access<Value> value(tag, transaction);
        return value->value;
    }

    LOG::TESTING::Log_capture log;
    SERIAL::Deserialization_manager* manager;
    DBTX::Database_impl* db;
    std::map<uint32_t, Member> hosts;
    // Guards what the pump shares with the tests: the connections, the handed counters and the
    // dead flags. The schedulers are used without it, as they have locks of their own.
    std::mutex m_lock;
    std::atomic<bool> m_stop{false};
    std::thread m_pump;
};

TEST_F(Cluster_sched_test, an_advised_job_runs_on_the_host_it_was_delegated_to)
{
    make_hosts(3, 2, {2, 2, 2});
    // This host takes no work, so its jobs go to the others.
    scheduler(1)->stop_scheduling();
    // The other two must have heard the stop before the job is advised; otherwise the receiver
    // could take host 1 for a host that still accepts and send the job back.
    ASSERT_TRUE(eventually([&] {
        return !scheduler(2)->get_host_table()->is_accepting(1) &&
               !scheduler(3)->get_host_table()->is_accepting(1);
    }));
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    std::atomic<int> runs(0);
    Count_job* job = new Count_job(17, &runs);
    const DB::Tag tag = t->store(job);
    t->advise(tag);
    // Either host may draw the job, so the sum is checked. Waiting for the run before reading
    // matters: a read that came first could steal the job and run it on host 1.
    ASSERT_TRUE(eventually([&] { return executed(2) + executed(3) == 1; }));
    EXPECT_EQ(read(t, tag), 17);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(executed(1), 0u);
    EXPECT_EQ(scheduler(1)->get_statistics().delegated_jobs, 1u);
    const uint32_t runner = executed(2) == 1 ? 2 : 3;
    EXPECT_EQ(scheduler(runner)->get_statistics().received_delegations, 1u);
    SCHED::Job_ref record =
        scheduler(1)->job_map_find(tag, t->get_id());
    ASSERT_TRUE(record);
    // The runner's report reaches this host after the result.
    EXPECT_TRUE(eventually([&] {
        // The pump thread's handlers write the record while this looks at it, so both fields are
        // read under its lock.
        std::lock_guard<QV::SCHED::Brief_mutex> hold(record->m_lock);
        return record->m_status == SCHED::JOB_DONE && record->m_exec_done_host == runner;
    }));
    t->commit();
    t->unpin();
}

// Stands for the database: every transaction received update 5 of host 3 and 9 of host 1.
struct Fake_updates : SCHED::Transaction_updates {
    // The order of the two updates matters, since the test below expects them to arrive at the
    // other host in the same order.
    std::vector<DB::Update> get_received_updates(DB::Transaction*) override
    {
        DB::Update a, b;
        a.m_host = 3;
        a.m_number = 5;
        b.m_host = 1;
        b.m_number = 9;
        return {a, b};
    }
    // Notes what it was asked to wait for and returns at once, so no real updates are needed. The
    // call comes from a scheduler's thread, hence the lock around the list.
    void wait(DB::Transaction*, DB::Update_list* list) override
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const DB::Update& update : list->get_updates())
            waited.push_back({update.m_host, update.m_number});
    }
    std::mutex lock;
    std::vector<std::pair<uint32_t, uint32_t>> waited;
};

TEST_F(Cluster_sched_test, a_delegated_job_waits_for_the_updates_its_transaction_had_seen)
{
    make_hosts(2, 2, {2, 2});
    Fake_updates updates;
    scheduler(1)->set_transaction_updates(&updates);
    scheduler(2)->set_transaction_updates(&updates);
    scheduler(1)->stop_scheduling();
    ASSERT_TRUE(eventually([&] { return !scheduler(2)->get_host_table()->is_accepting(1); }));
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    std::atomic<int> runs(0);
    const DB::Tag tag = t->store(new Count_job(4, &runs));
    t->advise(tag);
    ASSERT_TRUE(eventually([&] { return executed(2) == 1; }));
    {
        std::lock_guard<std::mutex> hold(updates.lock);
        // The updates were taken from the transaction on host 1, travelled in the delegation and
        // were waited for on host 2. An exact match also shows that there was one wait, not two.
        // Once the job counts as executed the wait is over, so nothing is missed here.
        EXPECT_EQ(updates.waited,
                  (std::vector<std::pair<uint32_t, uint32_t>>{{3, 5}, {1, 9}}));
    }
    EXPECT_EQ(read(t, tag), 4);
    t->commit();
    t->unpin();
}

TEST_F(Cluster_sched_test, a_parent_job_runs_on_the_host_the_synchronizer_chose)
{
    make_hosts(2, 1, {1, 1});
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    std::atomic<int> runs(0);
    Count_job* job = new Count_job(8, &runs);
    job->set_isparent(true);
    const DB::Tag tag = t->store(job);
    // The tests name a job by its tag and the transaction that created it. The job was just stored
    // in this transaction, so its id serves as creation id for every host.
    const MATH::Wrap_counter creation = t->get_id();
    uint32_t host = 0, transmit = 0;
    DB::Element_base* result = nullptr;
    // Host 2 is not the synchronizer: it asks host 1, which gives it the token.
    while (!scheduler(2)->job_execute(job, tag, t, creation, &host, &transmit, &result)) {
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(static_cast<Value*>(result)->value, 8);
    delete result;
    EXPECT_EQ(host, 2u);
    EXPECT_TRUE(log.contains("woke up from sync sleep - won sync process"));
    EXPECT_TRUE(log.contains("got synchronization request from host 2 for job"));
    // Host 1 runs it no more: it hears that host 2 holds the token and has finished.
    ASSERT_TRUE(eventually([&] {
        // Host 1 must know both the token's holder and the end of the job before it is asked to
        // execute it. The record may not exist at first, so a missing one means to look again.
        SCHED::Job_ref seen = scheduler(1)->job_map_find(tag, creation);
        if (!seen)
            return false;
        std::lock_guard<QV::SCHED::Brief_mutex> hold(seen->m_lock);
        return seen->m_sync_token == 2 && seen->m_status == SCHED::JOB_DONE;
    }));
    // Reset because the first result was deleted and the variable still holds its address. For a
    // job that ran elsewhere job_execute succeeds without giving a result and names the host that
    // has it.
    result = nullptr;
    while (!scheduler(1)->job_execute(job, tag, t, creation, &host, &transmit, &result)) {
    }
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(host, 2u);
    EXPECT_EQ(runs.load(), 1);
    t->commit();
    t->unpin();
}

TEST_F(Cluster_sched_test, a_reader_steals_a_job_queued_on_a_busy_host)
{
    // Host 2 lets no thread work, so what it queues waits there.
    make_hosts(2, 1, {1, 0});
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    std::atomic<int> runs(0);
    Count_job* job = new Count_job(23, &runs);
    const DB::Tag tag = t->store(job);
    DB::Info* info = t->get_job(tag);
    ASSERT_TRUE(info);
    const MATH::Wrap_counter creation = info->m_transaction_id;
    // With delegation on, host 2 could hand the job to host 1. It is advised directly on host 2
    // because t->advise would go to host 1's scheduler.
    scheduler(2)->set_job_delegate(false);
    scheduler(2)->job_advise(job, info, tag, t, creation);
    // A reader can steal only from a host it knows to have the job queued. Without this wait the
    // read could find nothing on record and run the job itself, with no steal at all.
    ASSERT_TRUE(eventually([&] {
        SCHED::Job_ref seen = scheduler(1)->job_map_find(tag, creation);
        if (!seen)
            return false;
        std::lock_guard<QV::SCHED::Brief_mutex> hold(seen->m_lock);
        return seen->m_status == SCHED::JOB_RUNNABLE && seen->m_schedule_host == 2;
    }));
    EXPECT_EQ(read(t, tag), 23);
    EXPECT_EQ(executed(1), 1u);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(log.contains("succeeded to steal runnable job"));
    SCHED::Job_ref given = scheduler(2)->job_map_find(tag, creation);
    ASSERT_TRUE(given);
    EXPECT_TRUE(given->m_stolen);
    EXPECT_FALSE(scheduler(2)->has_queued_jobs(false));
    t->commit();
    t->unpin();
}

TEST_F(Cluster_sched_test, the_jobs_of_a_host_that_leaves_come_back_and_run_here)
{
    // Host 2 takes the delegation but never runs it.
    make_hosts(2, 2, {2, 0});
    scheduler(1)->stop_scheduling();
    ASSERT_TRUE(eventually([&] { return !scheduler(2)->get_host_table()->is_accepting(1); }));
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    std::atomic<int> runs(0);
    Count_job* job = new Count_job(31, &runs);
    const DB::Tag tag = t->store(job);
    t->advise(tag);
    ASSERT_TRUE(eventually([&] {
        return scheduler(2)->get_statistics().received_delegations == 1;
    }));
    std::atomic<int> value(0);
    // The read blocks until the job is done, which here takes the death of host 2, so it needs a
    // thread of its own. Without it the test could never get as far as the kill.
    std::thread reader([&] { value = read(t, tag); });
    SCHED::Job_ref record = scheduler(1)->job_map_find(tag, t->get_id());
    ASSERT_TRUE(record);
    ASSERT_TRUE(eventually([&] {
        // One waiter means that the reader is asleep on the record. Only then does the kill test
        // that a sleeping reader is woken and runs the returned job itself, not that a late one
        // finds it runnable.
        std::lock_guard<QV::SCHED::Brief_mutex> hold(record->m_lock);
        return record->m_done_waiters.size() == 1;
    }));
    EXPECT_EQ(value.load(), 0);
    kill(2);
    reader.join();
    EXPECT_EQ(value.load(), 31);
    EXPECT_EQ(executed(1), 1u);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(log.contains("reseted 1 jobs for crashed host 2"));
    t->commit();
    t->unpin();
}


// ---------------------------------------------------------------------------------------------
// What the handlers leave alone

TEST_F(One_host_test, a_message_on_a_channel_its_type_does_not_travel_on_changes_nothing)
{
    cluster.connect(2, true);
    from(2, start_notify(false, 2, 1), true);
    ASSERT_TRUE(scheduler->get_host_table()->is_accepting(2));
    Count_job job(1, nullptr);
    SCHED::Job_ref queued =
        scheduler->job_map_add(&job, DB::Tag(20), MATH::Wrap_counter(3), MATH::Wrap_counter(3));
    {
        std::lock_guard<QV::SCHED::Brief_mutex> hold(queued->m_lock);
        queued->set_status(SCHED::JOB_RUNNABLE, false, 1);
        scheduler->job_enqueue(queued, false, false);
    }
    // The greeting to host 2 and any earlier announcements are removed, so the loop can demand
    // that both channels stay empty after each message.
    cluster.global[3].clear();
    to(2)->clear();
    struct Case {
        const char* name;
        uint8_t type;
        bool unicast;
        uint32_t tag; // the job it names, 0: none
    };
    const Case cases[] = {
        {"a steal request to all", SCHED::JOB_STEAL_REQUEST, false, 20},
        {"a parent token request to all", SCHED::JOB_EXEC_SYNC_REQUEST, false, 21},
        {"a request to stop scheduling to all", SCHED::REQUEST_SCHEDULING_STATUS, false, 0},
        {"a steal reply to one host", SCHED::JOB_STEAL_REPLY, true, 20},
        {"a runnable job told to one host", SCHED::JOB_RUNNABLE_NOTIFY, true, 22},
        {"a running job told to one host", SCHED::JOB_RUNNING_NOTIFY, true, 23},
        {"a pending job told to one host", SCHED::JOB_PENDING_NOTIFY, true, 24},
        {"a parent token reply to one host", SCHED::JOB_EXEC_SYNC_REPLY, true, 25},
        {"a stop of scheduling to one host", SCHED::STOP_SCHEDULING_NOTIFY, true, 0},
        {"a load report to one host", SCHED::LOAD_STATUS_NOTIFICATION, true, 0},
    };
    // One message carries values for every type, chosen so that obeying it would show: a stop, a
    // load of 9, host 2 as the new holder. encode takes the fields that its type has.
    for (const Case& c : cases) {
        Sched_message m;
        m.type = c.type;
        m.tag = c.tag;
        m.creation_id = 3;
        m.execution_id = 3;
        m.host = 2;
        m.start = false;
        m.load = 9;
        from(2, m, c.unicast);
        EXPECT_EQ(cluster.global[3].sent_count(), 0u) << c.name;
        EXPECT_EQ(to(2)->sent_count(), 0u) << c.name;
        // Tag 20 is the queued job, whose record has to stay, and 0 names no job. For the others,
        // 21 to 25, the ignored message must not have left a record behind.
        if (c.tag > 20) {
            EXPECT_FALSE(scheduler->job_map_find(DB::Tag(c.tag), MATH::Wrap_counter(3))) << c.name;
        }
    }
    EXPECT_TRUE(scheduler->get_host_table()->is_accepting(1));
    EXPECT_TRUE(scheduler->get_host_table()->is_accepting(2));
    EXPECT_EQ(queued->m_schedule_host, 1u);
    EXPECT_FALSE(queued->m_stolen);
    EXPECT_TRUE(scheduler->has_queued_jobs(false));
    // The tick would move a stored load into the history, so a 0 there shows that the load of 9
    // was never taken.
    scheduler->get_host_table()->jobhist_timer_callback();
    EXPECT_EQ(scheduler->get_host_table()->snapshot().at(2).m_load_history.back(), 0);
}

TEST_F(One_host_test, reports_of_jobs_unknown_here_make_a_record_only_where_they_say_how_it_ended)
{
    cluster.connect(2, true);
    Sched_message done;
    done.type = SCHED::JOB_DONE_NOTIFY;
    done.tag = 110;
    done.creation_id = 4;
    done.created_tags = {111};
    // The job is over and this message may be the only word of it, so the record is made with the
    // status, the host and the tags the job created.
    from(2, done, false);
    SCHED::Job_ref record =
        scheduler->job_map_find(DB::Tag(110), MATH::Wrap_counter(4));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->m_status, SCHED::JOB_DONE);
    EXPECT_EQ(record->m_exec_done_host, 2u);
    EXPECT_EQ(record->m_created_tags, std::vector<DB::Tag>{DB::Tag(111)});

    Sched_message reply;
    reply.type = SCHED::JOB_STEAL_REPLY;
    reply.tag = 112;
    reply.creation_id = 4;
    reply.host = 2;
    // A steal reply is of use only to a host that has the job. Even with an update attached it
    // makes no record for an unknown one.
    reply.updates = {{2, 7}};
    from(2, reply, false);
    EXPECT_FALSE(scheduler->job_map_find(DB::Tag(112), MATH::Wrap_counter(4)));

    // Sent to a host the table does not hold: nothing goes, and the caller hears so.
    const size_t before = cluster.unicast.size();
    Sched_message stop;
    stop.type = SCHED::REQUEST_SCHEDULING_STATUS;
    // The failure is returned and logged, and no channel is made for the unknown host, which the
    // unchanged number of one-to-one channels shows.
    EXPECT_FALSE(scheduler->get_cluster_sched()->msg_send_to_host(stop, 9));
    EXPECT_TRUE(log.contains("sending message to host 9 failed."));
    EXPECT_EQ(cluster.unicast.size(), before);
}

TEST_F(One_host_test, a_sticky_host_that_stopped_taking_jobs_is_passed_over)
{
    cluster.connect(2, true);
    cluster.connect(3, true);
    from(2, start_notify(false, 1, 0), true);
    from(3, start_notify(false, 1, 0), true);
    scheduler->stop_scheduling();
    Sched_message stop;
    stop.type = SCHED::STOP_SCHEDULING_NOTIFY;
    from(3, stop, false);
    Count_job job(1, nullptr);
    job.set_host_stickiness(true);
    SCHED::Job_ref record =
        scheduler->job_map_add(&job, DB::Tag(34), MATH::Wrap_counter(2), MATH::Wrap_counter(2));
    scheduler->job_map_sticky_add(DB::Tag(34), 3);
    // Hosts 1 and 3 take no jobs, so host 2 is the one possible answer. If stickiness still
    // applied, six in ten draws would give 3, and 500 draws could not miss it.
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(scheduler->get_host_table()->find_best_host(record.get(), false, false, 1, 1),
                  2u);
}

TEST(Host_table_test, the_gpu_host_follows_the_option_and_the_own_gpus)
{
    struct Case {
        const char* name;
        uint32_t own_gpus;
        uint32_t other_gpus; // host 2, accepting
        SCHED::Gpu_scheduling_opt option;
        // The exact set of answers expected over all draws, with 0 standing for no host.
        std::vector<uint32_t> allowed;
    };
    const Case cases[] = {
        {"local gpus only, the own host has some", 1, 2, 2, {1}},
        {"local gpus only, the own host has none", 0, 2, 2, {0}},
        {"no gpu in the list, the own host has some", 1, 0, 1, {1}},
        {"no gpu anywhere", 0, 0, 1, {0}},
        {"gpus elsewhere only", 0, 2, 1, {2}},
        {"gpus here and elsewhere", 1, 2, 1, {1, 2}},
    };
    for (const Case& c : cases) {
        SCHED::Host_table table;
        table.add_host(1, new SCHED::Host(1, nullptr, nullptr, nullptr));
        table.add_host(2, new SCHED::Host(2, nullptr, nullptr, nullptr));
        table.start_host(1, 1, c.own_gpus);
        table.start_host(2, 1, c.other_gpus);
        // Comparing sets catches both errors: an answer outside the allowed ones, and an allowed
        // host that 200 draws never gave. The second matters for the last case, where both hosts
        // have to be used.
        std::set<uint32_t> seen;
        for (int i = 0; i < 200; ++i)
            seen.insert(table.find_best_gpu_host(c.option, 1));
        EXPECT_EQ(seen, std::set<uint32_t>(c.allowed.begin(), c.allowed.end())) << c.name;
    }
}


TEST_F(Cluster_sched_test, a_job_for_every_host_is_queued_by_each_as_its_own_and_not_announced)
{
    // Host 2 lets no thread work, so what it queued stays as it was queued.
    make_hosts(2, 2, {2, 0});
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    std::atomic<int> runs(0);
    Count_job* job = new Count_job(12, &runs);
    job->set_net_advise(true);
    const DB::Tag tag = t->store(job);
    t->advise(tag);
    ASSERT_TRUE(eventually([&] {
        return scheduler(2)->get_statistics().received_delegations == 1 && executed(1) == 1;
    }));
    EXPECT_EQ(runs.load(), 1);
    SCHED::Job_ref there = scheduler(2)->job_map_find(tag, t->get_id());
    ASSERT_TRUE(there);
    {
        // The record names host 2 itself as the origin, although host 1 made the offer. Each host
        // owns its copy, so host 2 will not hand it back or report on it to host 1.
        std::lock_guard<QV::SCHED::Brief_mutex> hold(there->m_lock);
        EXPECT_EQ(there->m_delegated_from, 2u);
    }
    EXPECT_TRUE(log.contains("job delegate request from host 2 for job " +
                             std::to_string(tag.get_uint())));
    EXPECT_FALSE(log.contains("job delegate request from host 1 for job " +
                              std::to_string(tag.get_uint())));
    // Host 2 told nobody of its copy.
    Recording_channel& sent = hosts[2].cluster->global[3];
    // All messages host 2 sent to everyone are searched. Its start messages are fine; a runnable
    // message for this tag would invite host 1 to steal a job it has a copy of.
    for (size_t i = 0; i < sent.sent_count(); ++i) {
        const Sched_message m = decoded(sent.sent_message(i));
        EXPECT_FALSE(m.tag == tag.get_uint() && m.type == SCHED::JOB_RUNNABLE_NOTIFY);
    }
    t->commit();
    t->unpin();
}


TEST_F(One_host_test, the_own_host_joining_or_leaving_is_no_host_of_the_table_coming_or_going)
{
    // The cluster manager tells the own host's membership through the same callback as the
    // other hosts' connections.
    const std::vector<uint32_t> cpus = scheduler->get_host_table()->get_cpu_hostids();
    cluster.connect(1, true);
    EXPECT_FALSE(log.contains("host 1 joined the cluster."));
    EXPECT_TRUE(cluster.unicast.empty());
    // If the own host could leave, it would drop out of the table, and ordinary jobs would lose
    // the host they fall back on.
    cluster.connect(1, false);
    EXPECT_FALSE(log.contains("host 1 left the cluster."));
    EXPECT_TRUE(scheduler->get_host_table()->has_host(1));
    EXPECT_TRUE(scheduler->get_host_table()->is_accepting(1));
    EXPECT_EQ(scheduler->get_host_table()->get_cpu_hostids(), cpus);
    // Host 0 is nobody.
    cluster.connect(0, true);
    EXPECT_FALSE(scheduler->get_host_table()->has_host(0));
}


TEST_F(One_host_test, a_host_that_takes_no_jobs_tells_and_answers_nothing_but_learns_who_does)
{
    scheduler->stop_scheduling();
    cluster.connect(2, true);
    // The channel exists as soon as the host has joined, so this count is a real zero and not a
    // missing channel.
    EXPECT_EQ(to(2)->sent_count(), 0u);
    // Even a direct request for a reply gets none: a host that takes no jobs has no counts to
    // offer, and the silence tells the sender so. What the message says about host 2 is used all
    // the same.
    from(2, start_notify(true, 2, 0), false);
    EXPECT_EQ(to(2)->sent_count(), 0u);
    EXPECT_TRUE(scheduler->get_host_table()->is_accepting(2));
    EXPECT_EQ(scheduler->get_host_table()->get_cpu_hostids(), (std::vector<uint32_t>{2, 2}));
    // A second start with other counts replaces the first in the lists.
    from(2, start_notify(false, 3, 1), true);
    // The list goes from two entries to three, not five: the old entries of a host are taken out
    // before the new ones go in.
    EXPECT_EQ(scheduler->get_host_table()->get_cpu_hostids(), (std::vector<uint32_t>{2, 2, 2}));
    EXPECT_EQ(scheduler->get_host_table()->get_gpu_hostids(), std::vector<uint32_t>{2});
}


TEST_F(Cluster_sched_test, a_host_seen_to_leave_and_come_back_takes_jobs_again)
{
    make_hosts(2, 2, {2, 2});
    // Host 1 sees host 2 go and come back (host 2 hung a while); host 2 saw nothing, so it
    // announces nothing of itself.
    {
        // Leaving and returning happen under one hold of the lock, so the pump delivers nothing
        // between them. On the return host 1 greets host 2 and asks for a reply, and that answer
        // is what makes host 2 accepting again in host 1's table.
        std::lock_guard<std::mutex> guard(m_lock);
        hosts[1].cluster->connect(2, false);
        hosts[1].cluster->connect(2, true);
    }
    EXPECT_TRUE(eventually([&] { return scheduler(1)->get_host_table()->is_accepting(2); },
                           std::chrono::seconds(10)));
    EXPECT_TRUE(scheduler(2)->get_host_table()->is_accepting(1));
}


TEST(Host_table_test, the_histograms_show_each_host_in_id_order_and_count_the_slots)
{
    SCHED::Host_table table;
    table.add_host(1, new SCHED::Host(1, nullptr, nullptr, nullptr));
    table.add_host(3, new SCHED::Host(3, nullptr, nullptr, nullptr));
    // Only host 3 gets a load, so the two histories must be labelled differently: 0 for host 1 and
    // 7 for host 3.
    table.add_load(3, 7);
    table.jobhist_timer_callback();
    HTTP::TESTING::Memory_connection page("/sched/histogram.html");
    const int slots = table.print_html_histograms(&page);
    EXPECT_GE(slots, 4);
    const std::string& text = page.text();
    const size_t one = text.find("Host 1:"), three = text.find("Host 3:");
    ASSERT_NE(one, std::string::npos);
    ASSERT_NE(three, std::string::npos);
    EXPECT_LT(one, three);
    EXPECT_EQ(text.find("Host 2:"), std::string::npos);
    // The largest value of each history labels it.
    EXPECT_NE(text.find("<td height=50>0</td>", one), std::string::npos);
    // The search starts at host 3's heading, so a label in host 1's part cannot satisfy it. The
    // load of 7 must also be drawn as a bar 7 high, checked next.
    EXPECT_NE(text.find("<td height=50>7</td>", three), std::string::npos);
    EXPECT_NE(text.find("bgcolor=\"black\" height=7 width=3"), std::string::npos);
}


TEST_F(Cluster_sched_test, a_host_taken_back_runs_the_jobs_the_others_dropped_with_it)
{
    // Host 2 takes host 1's delegation but never runs it; then host 1 hangs until host 2
    // drops it, which drops the delegation too, and takes it back. Host 1 saw nobody leave.
    make_hosts(2, 2, {2, 0});
    scheduler(1)->stop_scheduling();
    ASSERT_TRUE(eventually([&] { return !scheduler(2)->get_host_table()->is_accepting(1); }));
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    std::atomic<int> runs(0);
    const DB::Tag tag = t->store(new Count_job(23, &runs));
    t->advise(tag);
    ASSERT_TRUE(eventually([&] {
        return scheduler(2)->get_statistics().received_delegations == 1;
    }));
    std::atomic<int> value(0);
    std::thread reader([&] { value = read(t, tag); });
    {
        // All three events fall between two passes of the pump, so no message is exchanged while
        // host 1 counts as gone on one side only.
        std::lock_guard<std::mutex> guard(m_lock);
        hosts[2].cluster->connect(1, false);
        hosts[2].cluster->connect(1, true);
        // Host 1 itself saw nobody leave, and this call is its only sign that the others dropped
        // it together with its jobs. It must treat them as if they had left: take back what it
        // delegated and exchange counts anew.
        hosts[1].cluster->taken_back();
    }
    // Kept as a value instead of asserted, because leaving the test while the reader is still
    // joinable would end the whole process. If the job never came back, killing host 2 returns it
    // to host 1 and frees the reader.
    const bool read_back = eventually([&] { return value.load() == 23; });
    EXPECT_TRUE(read_back);
    if (!read_back)
        kill(2); // lets the reader go
    reader.join();
    EXPECT_EQ(executed(1), 1u);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(log.contains("reseted 1 jobs for crashed host 2"));
    // Host 2 learnt again that host 1 takes no jobs, and host 1 that host 2 does.
    EXPECT_TRUE(eventually([&] { return scheduler(1)->get_host_table()->is_accepting(2); }));
    EXPECT_FALSE(scheduler(2)->get_host_table()->is_accepting(1));
    t->commit();
    t->unpin();
}

TEST_F(Cluster_sched_test, a_host_taken_back_and_the_others_learn_again_who_takes_jobs)
{
    make_hosts(2, 2, {2, 2});
    // Host 1 hangs until host 2 drops it; meanwhile host 2 stops taking jobs, which host 1
    // never hears.
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // With the flag set the pump passes nothing to or from host 1, which is how the hang is
        // played. Host 2 sees it leave, while host 1 is told nothing.
        hosts[1].dead = true;
        hosts[2].cluster->connect(1, false);
    }
    scheduler(2)->stop_scheduling();
    Recording_channel* told = &hosts[2].cluster->global[3];
    // The stop message has to be passed on while host 1 is dead, so that it is lost to it for
    // good. If it were still waiting when host 1 returned, it would arrive then and the last check
    // would prove nothing. The handed counters belong to the pump, hence the lock.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(m_lock);
        return told->sent_count() > 0 && hosts[2].handed[told] == told->sent_count();
    }));
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Host 1 is alive again before either side is told, so the greetings that follow get
        // through in both directions.
        hosts[1].dead = false;
        hosts[1].cluster->taken_back();
        hosts[2].cluster->connect(1, true);
    }
    EXPECT_TRUE(eventually([&] { return scheduler(2)->get_host_table()->is_accepting(1); }));
    // Host 2 takes no jobs and so answers nothing. Host 1 can be right only if being taken back
    // made it forget that host 2 once accepted; otherwise it would go on delegating there.
    EXPECT_FALSE(scheduler(1)->get_host_table()->is_accepting(2));
}

} // namespace
