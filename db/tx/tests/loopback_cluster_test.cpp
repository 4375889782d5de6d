// Several databases of one process joined into one cluster: what one sends on a recording
// channel is handed to the others by a pump thread, one message at a time, as a reliable
// transport with per-sender order would. The synchronizer is host 1 until a test lets it die.
#include "db/tx/tests/db_fixture.h"

#include "base/thread/testing/eventually.h"
#include "db/core/access.h"
#include "db/core/scope.h"
#include "db/core/fragmented_job.h"
#include "db/tx/lock_manager.h"
#include "db/tx/scope.h"
#include "db/tx/tag_manager.h"
#include "db/tx/transaction_manager.h"
#include "sched/dbnet/messages.h"
#include "sched/jobs/job.h"
#include "sched/jobs/scheduler.h"
#include "sched/net/testing/test_cluster.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QV;
using QV::THREAD::TESTING::eventually;
using db_test::Box;
using db_test::BOX_ID;

class Loopback_cluster_test : public ::testing::Test {
protected:
    static const unsigned int HOSTS = 3;

    explicit Loopback_cluster_test(unsigned int nr_of_hosts = HOSTS, unsigned int level = 2)
        : log(0xFFF), manager(SERIAL::Deserialization_manager::create())
    {
        manager->register_class(BOX_ID, &Box::factory);
        for (unsigned int id = 1; id <= nr_of_hosts; ++id) {
            Host& host = hosts[id];
            host.cluster.reset(new NET::TESTING::Test_cluster_manager(id, 1));
            host.db = new DBTX::Database_impl(manager, level, false, nullptr, host.cluster.get());
            host.db->set_replication(true);
        }
        for (auto& entry : hosts) {
            for (unsigned int other = 1; other <= nr_of_hosts; ++other)
                entry.second.cluster->join(other, true);
            entry.second.cluster->set_synchronizer(1);
        }
        for (auto& entry : hosts)
            for (unsigned int other = 1; other <= nr_of_hosts; ++other)
                if (other != entry.first)
                    entry.second.cluster->connect(other, true);
        m_pump = std::thread([this] { pump(); });
        EXPECT_TRUE(eventually([this] {
            for (auto& entry : hosts)
                if (!entry.second.db->is_joined())
                    return false;
            return true;
        }));
    }
    ~Loopback_cluster_test() override
    {
        detach_schedulers();
        m_stop = true;
        m_pump.join();
        for (auto& entry : hosts)
            if (entry.second.db)
                entry.second.db->close();
        SERIAL::Deserialization_manager::release(manager);
    }

    struct Host {
        std::unique_ptr<NET::TESTING::Test_cluster_manager> cluster;
        DBTX::Database_impl* db = nullptr;
        bool dead = false;
        // How many sent messages of each channel were handed on already.
        std::map<NET::TESTING::Recording_channel*, size_t> handed;
    };

    // The database channels a host sends on, each with its one receiver (0: every host).
    static std::vector<std::pair<NET::TESTING::Recording_channel*, unsigned int>>
    channels_of(Host& from)
    {
        std::vector<std::pair<NET::TESTING::Recording_channel*, unsigned int>> channels;
        channels.emplace_back(&from.cluster->global[2], 0);
        // Updates of versions go to the own cluster.
        channels.emplace_back(&from.cluster->cluster[2], 0);
        for (auto& unicast : from.cluster->unicast)
            if (unicast.first.first == 2)
                channels.emplace_back(unicast.second.get(), unicast.first.second);
        return channels;
    }
    // Hands every message sent so far to its receivers; true when there was one.
    bool pump_once()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        bool any = false;
        for (auto& entry : hosts) {
            Host& from = entry.second;
            if (from.dead)
                continue;
            for (auto& channel : channels_of(from)) {
                size_t& handed = from.handed[channel.first];
                const size_t count = channel.first->sent_count();
                for (; handed < count; ++handed) {
                    MSG::Iovector* message = channel.first->sent_message(handed);
                    for (auto& target : hosts) {
                        if (target.first == entry.first || target.second.dead ||
                            (channel.second != 0 && channel.second != target.first) ||
                            (m_lost && m_lost(entry.first, target.first, message)))
                            continue;
                        NET::TESTING::Recording_channel* in =
                            channel.first == &from.cluster->cluster[2]
                                ? &target.second.cluster->cluster[2]
                            : channel.second == 0
                                ? &target.second.cluster->global[2]
                                : static_cast<NET::TESTING::Recording_channel*>(
                                      target.second.cluster->get_channel(2, entry.first));
                        message->pin(); // the receiver's
                        in->deliver(message, entry.first);
                    }
                    any = true;
                }
            }
        }
        return any;
    }
    void pump()
    {
        while (!m_stop)
            if (!pump_once())
                std::this_thread::yield();
    }
    // A host dies; every other host learns it left and, when it was the synchronizer, that
    // `next` is the new one.
    void kill(unsigned int host, unsigned int next = 0)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        hosts[host].dead = true;
        for (auto& entry : hosts)
            if (!entry.second.dead) {
                entry.second.cluster->join(host, false);
                if (next)
                    entry.second.cluster->set_synchronizer(next);
            }
    }
    void kill_synchronizer(unsigned int next) { kill(1, next); }
    // Every host gets a scheduler of its own, so that jobs run.
    void attach_schedulers()
    {
        for (auto& entry : hosts) {
            schedulers[entry.first].reset(SCHEDTX::factory(nullptr, nullptr, nullptr, nullptr,
                                                           "/sched/", nullptr, 3, 3));
            entry.second.db->set_job_scheduler(schedulers[entry.first].get());
        }
    }
    void detach_schedulers()
    {
        for (auto& entry : schedulers) {
            entry.second->shutdown();
            hosts[entry.first].db->set_job_scheduler(nullptr);
        }
        schedulers.clear();
    }
    DB::Transaction* start(unsigned int host)
    {
        return hosts[host].db->get_global_scope()->start_transaction();
    }

    // Messages from one host to another that this says are lost are not handed on.
    void lose(std::function<bool(unsigned int, unsigned int, MSG::Iovector*)> lost)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lost = std::move(lost);
    }

    LOG::TESTING::Log_capture log;
    SERIAL::Deserialization_manager* manager;
    std::map<unsigned int, Host> hosts;
    std::map<unsigned int, std::unique_ptr<SCHED::IScheduler>> schedulers;
    std::mutex m_lock;
    std::function<bool(unsigned int, unsigned int, MSG::Iovector*)> m_lost;
    std::atomic<bool> m_stop{false};
    std::thread m_pump;
};

TEST_F(Loopback_cluster_test, transactions_and_scopes_are_numbered_once_across_the_hosts)
{
    std::set<uint32_t> ids;
    std::set<uint32_t> scope_ids;
    for (unsigned int round = 0; round < 3; ++round)
        for (unsigned int id = 1; id <= HOSTS; ++id) {
            DB::Transaction* t = start(id);
            EXPECT_TRUE(ids.insert(t->get_id().get_uint()).second) << t->get_id().get_uint();
            t->abort();
            t->unpin();
            DB::Scope* scope = hosts[id].db->get_global_scope()->create_child(1);
            EXPECT_TRUE(scope_ids.insert(scope->get_id()).second) << scope->get_id();
            scope->unpin();
        }
    EXPECT_EQ(ids.size(), 9u);
    // A scope made on one host is known on all.
    DB::Scope* shared = hosts[3].db->get_global_scope()->create_child(2);
    EXPECT_TRUE(eventually([&] {
        return hosts[2].db->get_scope_manager()->lookup_scope(shared->get_id()) != nullptr;
    }));
    shared->unpin();
}

TEST_F(Loopback_cluster_test, tags_stay_unique_when_the_synchronizer_dies)
{
    std::set<uint32_t> tags;
    for (unsigned int id = 1; id <= HOSTS; ++id)
        EXPECT_TRUE(tags.insert(hosts[id].db->allocate_tag().get_uint()).second);
    kill_synchronizer(2);
    // Past the block each surviving host has, so every one asks the new synchronizer.
    for (unsigned int id = 2; id <= HOSTS; ++id)
        for (uint32_t i = 0; i < DBTX::Tag_manager::BLOCK_SIZE; ++i) {
            const uint32_t tag = hosts[id].db->allocate_tag().get_uint();
            ASSERT_TRUE(tags.insert(tag).second) << "tag " << tag << " on host " << id;
        }
    EXPECT_EQ(tags.size(), 3u + 2u * DBTX::Tag_manager::BLOCK_SIZE);
}

TEST_F(Loopback_cluster_test, a_lock_whose_holder_dies_goes_to_the_next_waiter)
{
    hosts[3].db->lock(DB::Tag(77)); // granted by the synchronizer
    EXPECT_EQ(hosts[1].db->get_lock_manager()->get_owner_host(DB::Tag(77)), 3u);
    std::atomic<bool> got(false);
    std::thread waiter([&] {
        hosts[2].db->lock(DB::Tag(77));
        got = true;
        hosts[2].db->unlock(DB::Tag(77));
    });
    // The synchronizer queues host 2's request behind the holder.
    EXPECT_TRUE(eventually([&] {
        size_t requests = 0;
        hosts[1].db->get_lock_manager()->visit_locks(
            [&](DB::Tag, size_t count) { requests += count; });
        return requests == 2;
    }));
    EXPECT_FALSE(got.load());
    kill(3);
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_TRUE(eventually(
        [&] { return hosts[1].db->get_lock_manager()->get_nr_of_locked_tags() == 0; }));
}

TEST_F(Loopback_cluster_test, a_commit_while_the_synchronizer_dies_ends_the_same_everywhere)
{
    DB::Transaction* t = start(2);
    const uint32_t id = t->get_id().get_uint();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The synchronizer dies before it hears of the end: the request is lost with it.
        hosts[1].dead = true;
    }
    EXPECT_TRUE(t->commit());
    kill_synchronizer(2);
    // Host 2 is the synchronizer now and ends its own transaction once it has every report;
    // host 3 learns of the end.
    EXPECT_TRUE(eventually([&] {
        DB::Transaction* seen = hosts[3].db->get_transaction(MATH::Wrap_counter(id));
        const bool ended = !seen || !seen->is_open();
        if (seen)
            seen->unpin();
        return ended && !t->is_open();
    }, std::chrono::seconds(10)));
    EXPECT_EQ(static_cast<DBTX::Transaction_impl*>(t)->get_state(),
              DBTX::Transaction_impl::COMMITTED);
    t->unpin();
}

// The synchronizer commits a transaction of its own and dies as it tells the others of the end:
// the end reached the hosts of the case only. Whatever the commit answered, every host that
// stays ends the transaction the same, and one the commit reported done is read everywhere.
struct Dying_end_case {
    const char* name;
    std::vector<unsigned int> reached;
    bool answer;
};

std::ostream& operator<<(std::ostream& out, const Dying_end_case& c) { return out << c.name; }

class Dying_synchronizer_commit_test : public Loopback_cluster_test,
                                       public ::testing::WithParamInterface<Dying_end_case> {
protected:
    std::string read_on(unsigned int host, DB::Tag tag)
    {
        DB::Transaction* reader = start(host);
        std::string value = "none";
        if (reader->get_tag_version(tag).m_tag != 0) {
            DB::Access<Box> box(tag, reader);
            if (box.get_ptr())
                value = std::to_string(box->value);
        }
        reader->abort();
        reader->unpin();
        return value;
    }
    bool ended_on(unsigned int host, uint32_t id)
    {
        DB::Transaction* seen = hosts[host].db->get_transaction(MATH::Wrap_counter(id));
        const bool ended = !seen || !seen->is_open();
        if (seen)
            seen->unpin();
        return ended;
    }
};

TEST_P(Dying_synchronizer_commit_test, a_commit_it_reported_done_is_read_on_every_host_after_it_died)
{
    const Dying_end_case& c = GetParam();
    // As in a cluster: a commit completes once the owners confirmed its versions.
    for (auto& entry : hosts)
        entry.second.db->get_transaction_manager()->set_confirmations(true);
    DB::Transaction* t = start(1);
    const uint32_t id = t->get_id().get_uint();
    const DB::Tag tag = t->store(new Box(41));
    lose([&c](unsigned int from, unsigned int to, MSG::Iovector* message) {
        return from == 1 &&
               static_cast<uint8_t>(message->data(0)[0]) == DBNET::TRANSACTION_END_IND &&
               std::find(c.reached.begin(), c.reached.end(), to) == c.reached.end();
    });
    std::atomic<bool> done{false};
    bool answer = false;
    std::thread committer([&] {
        answer = t->commit();
        done = true;
    });
    // Dies once the end went out, or once the commit answered when someone took it.
    EXPECT_TRUE(eventually([&] { return c.reached.empty() ? !t->is_open() : done.load(); }));
    kill_synchronizer(2);
    // As it sees it, the others' leases lapse: it was cut off.
    for (unsigned int other : {2u, 3u})
        hosts[1].cluster->join(other, false);
    committer.join();
    EXPECT_EQ(answer, c.answer);
    t->unpin();
    EXPECT_TRUE(eventually([&] {
        return ended_on(2, id) && ended_on(3, id) &&
               !hosts[2].db->get_transaction_manager()->is_recovering();
    }, std::chrono::seconds(10)));
    const std::string on_2 = read_on(2, tag);
    EXPECT_EQ(read_on(3, tag), on_2);
    EXPECT_EQ(on_2, c.answer ? "41" : "none");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, Dying_synchronizer_commit_test,
    ::testing::Values(Dying_end_case{"told_nobody", {}, false},
                      Dying_end_case{"told_a_host_that_stays_no_synchronizer", {3}, true},
                      Dying_end_case{"told_the_next_synchronizer", {2}, true}),
    [](const ::testing::TestParamInfo<Dying_end_case>& info) { return info.param.name; });

TEST_F(Loopback_cluster_test, an_element_stored_on_one_host_is_read_on_the_others)
{
    DB::Transaction* writer = start(2);
    const DB::Tag tag = writer->store(new Box(41));
    EXPECT_TRUE(writer->commit());
    // Visible once the synchronizer's end has come back.
    ASSERT_TRUE(eventually([&] { return !writer->is_open(); }));
    writer->unpin();
    for (unsigned int id : {1u, 3u}) {
        DB::Transaction* reader = start(id);
        {
            DB::Access<Box> box(tag, reader);
            ASSERT_NE(box.get_ptr(), nullptr) << "host " << id;
            EXPECT_EQ(box->value, 41) << "host " << id;
        }
        reader->abort();
        reader->unpin();
    }
}

TEST_F(Loopback_cluster_test, a_notification_on_one_host_wakes_the_waiters_on_the_others)
{
    std::atomic<int> woken(0);
    std::vector<std::thread> waiters;
    for (unsigned int host : {2u, 3u})
        waiters.emplace_back([this, host, &woken] {
            if (hosts[host].db->wait_for_notify(DB::Tag(40), 600.0))
                ++woken;
        });
    // A notification given before a wait began is not the one waited for: given until both
    // waiters have seen one.
    const bool all = eventually([&] {
        hosts[1].db->notify(DB::Tag(40));
        return woken.load() == 2;
    }, std::chrono::seconds(10));
    if (!all) // lets the waiters go all the same, each from its own host
        eventually([&] {
            hosts[2].db->notify(DB::Tag(40));
            hosts[3].db->notify(DB::Tag(40));
            return woken.load() == 2;
        }, std::chrono::seconds(10));
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_TRUE(all);
}

// A fragmented job whose copies on every host read the element the originating transaction
// stored, and send back what they read with their index.
const SERIAL::u32 READS_ID = 0x52656164; // "Read"

struct Read_counts {
    std::mutex lock;
    std::map<uint64_t, int> runs, local_runs, integrated;
    std::map<uint64_t, int32_t> values;
    std::atomic<bool> gate{true};
};
Read_counts* g_reads = nullptr;

class Reads : public DB::Fragmented_job {
public:
    using DB::Fragmented_job::execute_fragment;
    using DB::Fragmented_job::execute_fragment_remote;

    static SERIAL::Serializable* factory() { return new Reads; }
    SERIAL::u32 get_class_id() const override { return READS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override
    {
        s->write(tag.get_uint());
        s->write(gated_host);
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override
    {
        SERIAL::u32 value = 0;
        d->read(&value);
        tag = DB::Tag(value);
        d->read(&gated_host);
        return this + 1;
    }
    bool is_local_only() override { return false; }
    bool implements_fragment_to_host_assignment() const override { return true; }
    void assign_fragments_to_hosts(unsigned int* hosts, uint64_t count) override
    {
        for (uint64_t i = 0; i < count; ++i)
            hosts[i] = static_cast<unsigned int>(i % 3 + 1);
    }
    void execute_fragment(DB::Transaction*, uint64_t index, uint64_t) override
    {
        std::lock_guard<std::mutex> guard(g_reads->lock);
        ++g_reads->local_runs[index];
    }
    void execute_fragment_remote(SERIAL::Serializer* s, DB::Transaction* transaction,
                                 uint64_t index, uint64_t) override
    {
        {
            std::lock_guard<std::mutex> guard(g_reads->lock);
            ++g_reads->runs[index];
        }
        if (gated_host != 0 && index % 3 + 1 == gated_host) {
            // Its host is taken for dead meanwhile and hears nothing more: it reads nothing.
            while (!g_reads->gate.load())
                std::this_thread::yield();
            s->write(static_cast<SERIAL::i32>(-3));
            s->write(static_cast<SERIAL::u32>(index));
            return;
        }
        DB::Access<Box> box(tag, transaction);
        s->write(static_cast<SERIAL::i32>(box.get_ptr() ? box->value : -1));
        s->write(static_cast<SERIAL::u32>(index));
    }
    void receive_remote_result(SERIAL::Deserializer* d, DB::Transaction*, uint64_t index,
                               uint64_t) override
    {
        SERIAL::i32 value = 0;
        SERIAL::u32 echoed = 0;
        d->read(&value);
        d->read(&echoed);
        std::lock_guard<std::mutex> guard(g_reads->lock);
        ++g_reads->integrated[index];
        g_reads->values[index] = echoed == index ? value : -2;
    }

    DB::Tag tag;
    SERIAL::u32 gated_host = 0;
};

class Fragmented_cluster_test : public Loopback_cluster_test {
protected:
    Fragmented_cluster_test()
    {
        g_reads = &counts;
        manager->register_class(READS_ID, &Reads::factory);
        attach_schedulers();
    }
    ~Fragmented_cluster_test() override
    {
        counts.gate = true;
        detach_schedulers();
        g_reads = nullptr;
    }
    int get(std::map<uint64_t, int>& of, uint64_t index)
    {
        std::lock_guard<std::mutex> guard(counts.lock);
        return of[index];
    }

    Read_counts counts;
};

TEST_F(Fragmented_cluster_test, a_job_spread_over_three_hosts_reads_the_transactions_element_and_is_integrated_once)
{
    DB::Transaction* t = start(2);
    Reads job;
    job.tag = t->store(new Box(41));
    t->execute_fragmented(&job, 9);
    for (uint64_t i = 0; i < 9; ++i) {
        const bool here = i % 3 + 1 == 2;
        EXPECT_EQ(get(counts.local_runs, i), here ? 1 : 0) << i;
        EXPECT_EQ(get(counts.runs, i), here ? 0 : 1) << i;
        EXPECT_EQ(get(counts.integrated, i), here ? 0 : 1) << i;
        if (!here) {
            EXPECT_EQ(counts.values[i], 41) << i;
        }
    }
    EXPECT_EQ(hosts[2].db->get_fragment_scheduler()->get_nr_of_active_executions(), 0u);
    EXPECT_TRUE(eventually([&] {
        return hosts[1].db->get_fragment_scheduler()->get_nr_of_delegated() == 0 &&
               hosts[3].db->get_fragment_scheduler()->get_nr_of_delegated() == 0;
    }));
    t->abort();
    t->unpin();
}

TEST_F(Fragmented_cluster_test, the_fragments_of_a_host_that_dies_with_them_in_hand_run_on_the_originating_host)
{
    counts.gate = false;
    DB::Transaction* t = start(2);
    Reads job;
    job.tag = t->store(new Box(5));
    job.gated_host = 3;
    std::thread caller([&] { t->execute_fragmented(&job, 6); });
    // Host 3 holds fragments 2 and 5 and answers nothing.
    ASSERT_TRUE(eventually([&] { return get(counts.runs, 2) + get(counts.runs, 5) >= 1; }));
    kill(3);
    caller.join();
    for (uint64_t i : {2u, 5u}) {
        EXPECT_EQ(get(counts.local_runs, i), 1) << i;
        EXPECT_EQ(get(counts.integrated, i), 0) << i;
    }
    for (uint64_t i : {0u, 3u}) {
        EXPECT_EQ(get(counts.integrated, i), 1) << i;
        EXPECT_EQ(counts.values[i], 5) << i;
    }
    counts.gate = true;
    t->abort();
    t->unpin();
}

// The synchronizer dies after it told the originating host of the transaction's creation but
// before the host that was given fragments heard of it; that host holds them meanwhile. Host
// 2 becomes the synchronizer: it learns of the transaction from the originator's report, or,
// when it is the originator, the holder gives the fragments back once the recovery is over.
// Either way each fragment is integrated once or run on the originating host once.
class Lost_creation_test : public Fragmented_cluster_test {
protected:
    // holder_runs: the holder's fragments are integrated from it; otherwise they may also
    // have run on the originating host (the new synchronizer tells the holder of the
    // creation before its recovery ends, but this pump hands on the end first).
    void run(unsigned int originator, unsigned int holder, bool holder_runs)
    {
        lose([holder](unsigned int from, unsigned int to, MSG::Iovector* message) {
            return from == 1 && to == holder &&
                   static_cast<uint8_t>(message->data(0)[0]) == DBNET::TRANSACTION_CREATE_IND;
        });
        DB::Transaction* t = start(originator);
        Reads job;
        job.tag = t->store(new Box(41));
        // Host 1 goes on running here after it is taken for dead, cut off: it must not wait
        // for the element.
        job.gated_host = 1;
        std::atomic<bool> done(false);
        std::thread caller([&] {
            t->execute_fragmented(&job, 6);
            done = true;
        });
        EXPECT_TRUE(eventually([&] {
            return hosts[holder].db->get_fragment_scheduler()->get_nr_of_held_requests() == 1;
        }, std::chrono::seconds(10)));
        kill_synchronizer(2);
        const bool ended = eventually([&] { return done.load(); }, std::chrono::seconds(10));
        EXPECT_TRUE(ended);
        if (!ended)
            kill(holder); // so that the caller ends all the same
        caller.join();
        for (uint64_t i = 0; i < 6; ++i) {
            EXPECT_EQ(get(counts.local_runs, i) + get(counts.integrated, i), 1) << i;
            if (i % 3 + 1 == holder && holder_runs) {
                EXPECT_EQ(get(counts.runs, i), 1) << i;
                EXPECT_EQ(get(counts.integrated, i), 1) << i;
            }
            if (i % 3 + 1 != 1 && get(counts.integrated, i) == 1) {
                std::lock_guard<std::mutex> guard(counts.lock);
                EXPECT_EQ(counts.values[i], 41) << i;
            }
        }
        EXPECT_EQ(hosts[holder].db->get_fragment_scheduler()->get_nr_of_held_requests(), 0u);
        t->abort();
        t->unpin();
    }
};

TEST_F(Lost_creation_test, the_originator_becomes_the_synchronizer)
{
    run(2, 3, false);
}

TEST_F(Lost_creation_test, the_holder_becomes_the_synchronizer)
{
    run(3, 2, true);
}

// A host that hung long enough for the others to drop it: what it sent meanwhile went with
// the streams it had, which start afresh once it has filed itself again, and the others learn
// that it left and, later, that it joined again. It hears of neither itself.
class Lapsed_host_test : public Loopback_cluster_test {
protected:
    void lapse(unsigned int host) { kill(host); }
    // `learnt` is what the host itself is told as it files itself again, before the others
    // see it join; what it sends then reaches them.
    void readmit(unsigned int host, const std::function<void(NET::TESTING::Test_cluster_manager*)>&
                                        learnt = nullptr)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Host& back = hosts[host];
        for (auto& channel : channels_of(back))
            back.handed[channel.first] = channel.first->sent_count();
        back.dead = false;
        if (learnt)
            learnt(back.cluster.get());
        for (auto& entry : hosts)
            if (entry.first != host && !entry.second.dead)
                entry.second.cluster->join(host, true);
    }
    // Host 1, dropped as the synchronizer while host 2 stood in: told again that it is the
    // synchronizer before it files itself, and chosen again by the others once they see it.
    void take_back_synchronizer()
    {
        readmit(1, [](NET::TESTING::Test_cluster_manager* cluster) {
            cluster->set_synchronizer(1);
            cluster->taken_back();
        });
        std::lock_guard<std::mutex> guard(m_lock);
        for (unsigned int id = 2; id <= HOSTS; ++id)
            hosts[id].cluster->set_synchronizer(1);
    }
    size_t creation_requests_of(unsigned int host)
    {
        NET::TESTING::Recording_channel* out = hosts[host].cluster->channel_to(1);
        size_t count = 0;
        DBNET::Transaction_create_req request;
        for (size_t i = 0; i < out->sent_count(); ++i)
            count += DBNET::parse(out->sent_message(i), &request) ? 1 : 0;
        return count;
    }
    static bool nothing_open(DBTX::Database_impl* db)
    {
        DBTX::Transaction_manager* transactions = db->get_transaction_manager();
        return transactions->get_lowest_open_transaction_id() == transactions->get_next_id();
    }
};

TEST_F(Lapsed_host_test, what_it_asked_the_synchronizer_while_away_is_asked_again_once_it_is_back)
{
    DBTX::Database_impl* away = hosts[3].db;
    DB::Transaction* begun = start(3);
    away->lock(DB::Tag(78));
    lapse(3);
    // Each waits for the synchronizer's answer, which cannot come while the host is away.
    std::atomic<int> answered{0};
    DB::Transaction* created = nullptr;
    DB::Tag tag;
    DB::Scope* scope = nullptr;
    std::vector<std::thread> askers;
    askers.emplace_back([&] {
        created = start(3);
        ++answered;
    });
    askers.emplace_back([&] {
        tag = away->allocate_tag();
        ++answered;
    });
    askers.emplace_back([&] {
        away->lock(DB::Tag(77));
        away->unlock(DB::Tag(77));
        ++answered;
    });
    askers.emplace_back([&] {
        scope = away->get_global_scope()->create_child(1);
        ++answered;
    });
    EXPECT_TRUE(begun->commit());
    EXPECT_TRUE(eventually([&] {
        return away->get_transaction_manager()->get_nr_of_pending() == 1 &&
               away->get_tag_manager()->get_nr_of_waiting() == 1 &&
               away->get_lock_manager()->get_nr_of_locked_tags() == 2 &&
               away->get_scope_manager()->get_nr_of_pending() == 1;
    }, std::chrono::seconds(10)));
    readmit(3);
    const bool all = eventually([&] { return answered.load() == 4; }, std::chrono::seconds(10));
    EXPECT_TRUE(all) << answered.load() << " of 4 requests answered";
    // A new synchronizer is asked everything again, so that no thread waits for ever.
    if (!all)
        kill_synchronizer(2);
    for (std::thread& asker : askers)
        asker.join();
    // The synchronizer aborted the transaction when the host was dropped: so it ends here.
    EXPECT_TRUE(eventually([&] { return !begun->is_open(); }, std::chrono::seconds(10)));
    EXPECT_EQ(static_cast<DBTX::Transaction_impl*>(begun)->get_state(),
              DBTX::Transaction_impl::ABORTED);
    begun->unpin();
    EXPECT_TRUE(tag.is_valid());
    ASSERT_NE(scope, nullptr);
    EXPECT_TRUE(eventually([&] {
        return hosts[2].db->get_scope_manager()->lookup_scope(scope->get_id()) != nullptr;
    }, std::chrono::seconds(10)));
    scope->unpin();
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->is_open());
    created->abort();
    created->unpin();
    if (!all) {
        away->unlock(DB::Tag(78));
        return;
    }
    // The lock held here from before is the host's again on the synchronizer.
    EXPECT_TRUE(eventually([&] {
        return hosts[1].db->get_lock_manager()->get_owner_host(DB::Tag(78)) == 3;
    }, std::chrono::seconds(10)));
    away->unlock(DB::Tag(78));
    // Asked again once: one request of the begun transaction, one lost, one after the return.
    EXPECT_EQ(creation_requests_of(3), 3u);
    EXPECT_TRUE(eventually([&] {
        return hosts[1].db->get_lock_manager()->get_nr_of_locked_tags() == 0;
    }, std::chrono::seconds(10)));
    for (unsigned int id = 1; id <= HOSTS; ++id)
        EXPECT_TRUE(eventually([&] { return nothing_open(hosts[id].db); },
                               std::chrono::seconds(10)))
            << "host " << id;
}

// The synchronizer made a transaction of its own and was cut off before the others heard of
// it; the one standing in gave the same id to another host. Both wrote the same element.
TEST_F(Lapsed_host_test, a_synchronizer_taken_back_keeps_no_transaction_under_an_id_given_again)
{
    DB::Transaction* first = start(2);
    const DB::Tag tag = first->store(new Box(1));
    EXPECT_TRUE(first->commit());
    first->unpin();
    lose([](unsigned int from, unsigned int, MSG::Iovector*) { return from == 1; });
    DB::Transaction* unheard = start(1);
    unheard->store(tag, new Box(9));
    kill_synchronizer(2);
    lose(nullptr);
    DB::Transaction* other = start(3);
    ASSERT_EQ(other->get_id(), unheard->get_id()); // what the fault needs
    other->store(tag, new Box(5));
    take_back_synchronizer();
    EXPECT_TRUE(eventually([&] {
        return !hosts[1].db->get_transaction_manager()->is_recovering();
    }, std::chrono::seconds(10)));
    // The others dropped the synchronizer's transaction: it cannot commit once back.
    EXPECT_FALSE(unheard->is_open());
    EXPECT_FALSE(unheard->commit());
    unheard->unpin();
    other->commit();
    // The answer tells: commit's result is only that the end was asked for.
    EXPECT_TRUE(eventually([&] { return !other->is_open(); }, std::chrono::seconds(10)));
    const bool committed =
        static_cast<DBTX::Transaction_impl*>(other)->get_state() == DBTX::Transaction_impl::COMMITTED;
    other->unpin();
    // Whichever way the other host's transaction ended, it ended so on every host.
    for (unsigned int id = 1; id <= HOSTS; ++id)
        EXPECT_TRUE(eventually([&] {
            DB::Transaction* reader = start(id);
            bool same = false;
            {
                DB::Access<Box> box(tag, reader);
                same = box.get_ptr() && box->value == (committed ? 5 : 1);
            }
            reader->abort();
            reader->unpin();
            return same;
        }, std::chrono::seconds(10)))
            << "host " << id << ", transaction " << (committed ? "committed" : "aborted");
}

// The same for a scope: the synchronizer made one and was cut off before the others heard of
// it, and the one standing in gave its id to a scope of another host. Not mended yet: which
// of its scopes the others heard of, the synchronizer taken back cannot tell.
TEST_F(Lapsed_host_test, a_synchronizer_taken_back_keeps_no_scope_under_an_id_given_again)
{
    lose([](unsigned int from, unsigned int, MSG::Iovector*) { return from == 1; });
    DB::Scope* unheard = hosts[1].db->get_global_scope()->create_child(2);
    kill_synchronizer(2);
    lose(nullptr);
    DB::Scope* other = hosts[3].db->get_global_scope()->create_child(1);
    EXPECT_NE(other->get_id(), unheard->get_id());
    take_back_synchronizer();
    EXPECT_TRUE(eventually([&] {
        return !hosts[1].db->get_scope_manager()->is_recovering();
    }, std::chrono::seconds(10)));
    // One id, one scope: the same on every host.
    for (unsigned int id = 1; id <= HOSTS; ++id) {
        DB::Scope* seen = hosts[id].db->get_scope_manager()->lookup_scope(other->get_id());
        ASSERT_NE(seen, nullptr) << "host " << id;
        EXPECT_EQ(seen->get_privacy_level(), 1) << "host " << id;
    }
    unheard->unpin();
    other->unpin();
}

// A host taken back holds free tags of blocks that a synchronizer standing in for it, or
// chosen while it was away, never heard of and may have handed to another host.
struct Tags_back_case {
    const char* name;
    unsigned int away;
    unsigned int asker; // allocates while the host is away, and after
};

std::ostream& operator<<(std::ostream& out, const Tags_back_case& c) { return out << c.name; }

class Tags_taken_back_test : public Lapsed_host_test,
                             public ::testing::WithParamInterface<Tags_back_case> {};

TEST_P(Tags_taken_back_test, no_tag_is_allocated_on_two_hosts)
{
    const Tags_back_case& c = GetParam();
    DBTX::Database_impl* away = hosts[c.away].db;
    // A second block, so that the free tags lie past what the others know of.
    for (uint32_t i = 0; i <= DBTX::Tag_manager::BLOCK_SIZE; ++i)
        ASSERT_TRUE(away->allocate_tag().is_valid());
    std::set<uint32_t> tags;
    if (c.away != 1)
        lapse(c.away);
    kill_synchronizer(2);
    const int ROUND = 16;
    for (int i = 0; i < ROUND; ++i) {
        const uint32_t tag = hosts[c.asker].db->allocate_tag().get_uint();
        ASSERT_TRUE(tags.insert(tag).second) << "tag " << tag << " on host " << c.asker;
    }
    if (c.away == 1)
        take_back_synchronizer();
    else
        readmit(c.away, [](NET::TESTING::Test_cluster_manager* cluster) {
            cluster->join(1, false);
            cluster->set_synchronizer(2);
            cluster->taken_back();
        });
    for (int i = 0; i < ROUND; ++i)
        for (unsigned int id : {c.away, c.asker}) {
            const uint32_t tag = hosts[id].db->allocate_tag().get_uint();
            ASSERT_TRUE(tags.insert(tag).second) << "tag " << tag << " on host " << id;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Lapsed, Tags_taken_back_test,
    ::testing::Values(Tags_back_case{"synchronizer_stood_in_for", 1, 3},
                      Tags_back_case{"host_whose_synchronizer_died_meanwhile", 3, 2}),
    [](const ::testing::TestParamInfo<Tags_back_case>& info) { return info.param.name; });

} // namespace

// Versions whose owners all leave the cluster. Five hosts, host 1 the synchronizer throughout;
// the sweeps are stepped by the test.
class Owner_loss_test : public Loopback_cluster_test {
protected:
    explicit Owner_loss_test(unsigned int level) : Loopback_cluster_test(5, level) {}

    struct Stored {
        DB::Tag tag;
        uint32_t transaction = 0;
        uint32_t version = 0;
        std::vector<uint32_t> owners;
    };

    // A Box committed on host 2 whose owners do not include host 1 (nor the hosts of
    // not_owners), so that they can all die without a change of synchronizer.
    Stored store_on_host_2(int value, const std::vector<uint32_t>& not_owners = {1})
    {
        return store_on_host_2([value](DB::Transaction* t) { return t->store(new Box(value)); },
                               not_owners);
    }
    // The same for what store stores.
    Stored store_on_host_2(const std::function<DB::Tag(DB::Transaction*)>& store,
                           const std::vector<uint32_t>& not_owners = {1})
    {
        Stored result;
        DB::Transaction* writer = start(2);
        for (int i = 0; i < 16 && !result.tag.is_valid(); ++i) {
            const DB::Tag tag = store(writer);
            const uint32_t version = writer->get_tag_version(tag).m_version;
            DB::Info_ptr info(hosts[2].db->get_info_container()->lookup_info_exact(
                tag, 0, writer->get_id(), version));
            if (!info || std::any_of(not_owners.begin(), not_owners.end(),
                                     [&](uint32_t host) { return info->is_owner(host); }))
                continue;
            result.tag = tag;
            result.transaction = writer->get_id().get_uint();
            result.version = version;
            result.owners = owners_on(2, result);
        }
        EXPECT_TRUE(writer->commit());
        EXPECT_TRUE(eventually([&] { return !writer->is_open(); }));
        writer->unpin();
        return result;
    }
    std::vector<uint32_t> owners_on(unsigned int id, const Stored& stored)
    {
        std::vector<uint32_t> result;
        DB::Info_ptr info(hosts[id].db->get_info_container()->lookup_info_exact(
            stored.tag, 0, MATH::Wrap_counter(stored.transaction), stored.version));
        if (!info)
            return {0xFFFFFFFFu}; // not known there at all
        for (unsigned int i = 0; i < DB::Info::MAX_OWNERS; ++i)
            if (info->get_owners()[i] != 0)
                result.push_back(info->get_owners()[i]);
        std::sort(result.begin(), result.end());
        return result;
    }
    std::vector<unsigned int> live()
    {
        std::vector<unsigned int> result;
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& entry : hosts)
            if (!entry.second.dead)
                result.push_back(entry.first);
        return result;
    }
    // Every message sent so far was handed on (and, as the channels run their receivers at
    // once, taken in).
    bool quiet()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& entry : hosts) {
            Host& host = entry.second;
            if (host.dead)
                continue;
            std::vector<NET::TESTING::Recording_channel*> channels{&host.cluster->global[2],
                                                                   &host.cluster->cluster[2]};
            for (auto& unicast : host.cluster->unicast)
                if (unicast.first.first == 2)
                    channels.push_back(unicast.second.get());
            for (NET::TESTING::Recording_channel* channel : channels)
                if (host.handed[channel] != channel->sent_count())
                    return false;
        }
        return true;
    }
    // Steps the sweep of every live host until none sweeps, no transfer waits and nothing
    // is on its way. A step runs between two rounds of the pump, so that what it sends on
    // several channels arrives in the order it was sent, as the transport keeps it.
    bool settle()
    {
        return eventually([&] {
            bool busy = false;
            for (unsigned int id : live()) {
                DBTX::Redundancy_manager* redundancy = hosts[id].db->get_redundancy_manager();
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    redundancy->timer_callback();
                }
                busy = redundancy->are_transfers_pending() || busy;
            }
            return !busy && quiet();
        }, std::chrono::seconds(20));
    }
    // Reads the Box on host id in a transaction of its own on another thread: its value, or
    // -1 when the read gives no element. A read that never ends leaves the process, as the
    // thread cannot be taken back.
    std::thread begin_read(unsigned int id, DB::Tag tag, std::atomic<int>* value)
    {
        value->store(-2);
        return std::thread([this, id, tag, value] {
            DB::Transaction* reader = start(id);
            {
                DB::Access<Box> box(tag, reader);
                value->store(box.get_ptr() ? box->value : -1);
            }
            reader->abort();
            reader->unpin();
        });
    }
    int end_read(std::thread& thread, std::atomic<int>* value)
    {
        if (!eventually([&] { return value->load() != -2; }, std::chrono::seconds(20))) {
            ADD_FAILURE() << "the read never ended";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        thread.join();
        return value->load();
    }
    int read(unsigned int id, DB::Tag tag)
    {
        std::atomic<int> value;
        std::thread thread = begin_read(id, tag, &value);
        return end_read(thread, &value);
    }
    // Every host gets the data as it is stored; host id lets its copy go, as the cache does
    // with a copy of a version the host does not own.
    void drop_copy(unsigned int id, const Stored& stored)
    {
        DBTX::Info_container* container = hosts[id].db->get_info_container();
        DB::Info* info;
        {
            DB::Info_ptr found(container->lookup_info_exact(
                stored.tag, 0, MATH::Wrap_counter(stored.transaction), stored.version));
            ASSERT_TRUE(found) << "on host " << id;
            info = found.get();
        }
        // Records go only through garbage collection, which these databases do not run. The
        // copy may still be on its way.
        EXPECT_TRUE(eventually([&] { return container->flush(info) > 0; },
                               std::chrono::seconds(20)))
            << "on host " << id;
    }
    // The hosts of ids that are not in excluded, lowest first.
    static std::vector<unsigned int> others(std::vector<unsigned int> ids,
                                            const std::vector<uint32_t>& excluded)
    {
        ids.erase(std::remove_if(ids.begin(), ids.end(),
                                 [&](unsigned int id) {
                                     return std::find(excluded.begin(), excluded.end(), id) !=
                                            excluded.end();
                                 }),
                  ids.end());
        return ids;
    }
    size_t lines_naming(DB::Tag tag)
    {
        const std::string named = "tag " + std::to_string(tag.get_uint()) + " ";
        size_t count = 0;
        for (const std::string& text : log.texts())
            if (text.find(named) != std::string::npos)
                ++count;
        return count;
    }
};

// At level 1 and at level 2.
class Ownerless_version_test : public Owner_loss_test,
                               public ::testing::WithParamInterface<unsigned int> {
protected:
    Ownerless_version_test() : Owner_loss_test(GetParam()) {}
};

TEST_P(Ownerless_version_test, the_data_a_reader_kept_is_owned_again_and_read_elsewhere)
{
    const unsigned int level = GetParam();
    const Stored stored = store_on_host_2(57);
    ASSERT_TRUE(stored.tag.is_valid());
    ASSERT_EQ(stored.owners.size(), level);
    // The one host that keeps the data is not an owner.
    const std::vector<unsigned int> copies = others({1, 3, 4, 5}, stored.owners);
    const unsigned int keeper = copies[1];
    for (unsigned int id : copies)
        if (id != keeper)
            drop_copy(id, stored);
    for (uint32_t owner : stored.owners)
        kill(owner);
    ASSERT_TRUE(settle());

    const std::vector<unsigned int> remaining = live();
    const std::vector<uint32_t> owners = owners_on(remaining.front(), stored);
    ASSERT_EQ(owners.size(), level) << "on host " << remaining.front();
    EXPECT_NE(std::find(owners.begin(), owners.end(), keeper), owners.end());
    for (uint32_t owner : owners)
        EXPECT_NE(std::find(remaining.begin(), remaining.end(), owner), remaining.end()) << owner;
    for (unsigned int id : remaining)
        EXPECT_EQ(owners_on(id, stored), owners) << "on host " << id;

    const std::vector<unsigned int> readers = others(remaining, owners);
    ASSERT_FALSE(readers.empty());
    EXPECT_EQ(read(readers.back(), stored.tag), 57) << "on host " << readers.back();
}

TEST_P(Ownerless_version_test, data_no_host_keeps_reads_as_missing_with_one_line_and_no_hang)
{
    const Stored stored = store_on_host_2(58);
    ASSERT_TRUE(stored.tag.is_valid());
    for (unsigned int id : others({1, 3, 4, 5}, stored.owners))
        drop_copy(id, stored);
    for (uint32_t owner : stored.owners)
        kill(owner);
    const unsigned int reader = others({3, 4, 5}, stored.owners).front();
    // A reader that asks while nobody has looked for the data yet.
    std::atomic<int> early;
    std::thread early_read = begin_read(reader, stored.tag, &early);
    ASSERT_TRUE(settle());
    EXPECT_EQ(end_read(early_read, &early), -1);
    for (unsigned int id : live())
        EXPECT_EQ(owners_on(id, stored), std::vector<uint32_t>()) << "on host " << id;
    EXPECT_EQ(read(reader, stored.tag), -1);
    EXPECT_EQ(lines_naming(stored.tag), 1u);
    // The other hosts learnt it as well: their readers do not wait either.
    for (unsigned int id : others(live(), {reader}))
        EXPECT_EQ(read(id, stored.tag), -1) << "on host " << id;
}

// A job that makes Box(7), counting its runs.
std::atomic<int> g_seven_runs{0};
const SERIAL::u32 SEVEN_ID = 0x53657665; // "Seve"

class Seven : public SCHED::Job_template<Seven, SEVEN_ID> {
public:
    DB::Element_base* execute(DB::Transaction*) const override
    {
        ++g_seven_runs;
        return new Box(7);
    }
};

TEST_P(Ownerless_version_test, a_job_whose_owners_left_is_owned_again_and_runs_where_it_is_read)
{
    const unsigned int level = GetParam();
    manager->register_class(SEVEN_ID, &SERIAL::factory<Seven>);
    attach_schedulers();
    g_seven_runs = 0;
    const Stored stored = store_on_host_2(
        [](DB::Transaction* t) { return t->store(static_cast<DB::Job_base*>(new Seven)); });
    ASSERT_TRUE(stored.tag.is_valid());
    ASSERT_EQ(read(2, stored.tag), 7);
    ASSERT_EQ(g_seven_runs.load(), 1);
    // Every host gets the job as it is stored.
    for (unsigned int id : live())
        ASSERT_TRUE(eventually([&] {
            DB::Info_ptr info(hosts[id].db->get_info_container()->lookup_info_exact(
                stored.tag, 0, MATH::Wrap_counter(stored.transaction), stored.version));
            if (!info)
                return false;
            std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
            return info->get_job() != nullptr;
        }, std::chrono::seconds(20))) << "on host " << id;
    for (uint32_t owner : stored.owners)
        kill(owner);
    ASSERT_TRUE(settle());
    const std::vector<unsigned int> remaining = live();
    const std::vector<uint32_t> owners = owners_on(remaining.front(), stored);
    EXPECT_EQ(owners.size(), level);
    for (unsigned int id : remaining)
        EXPECT_EQ(owners_on(id, stored), owners) << "on host " << id;
    // Its result stayed with the host that ran it: a reader elsewhere runs it again.
    const std::vector<unsigned int> readers = others(remaining, owners);
    ASSERT_FALSE(readers.empty());
    const unsigned int reader = readers.back();
    EXPECT_EQ(read(reader, stored.tag), 7) << "on host " << reader;
    EXPECT_EQ(g_seven_runs.load(), 2);
}

INSTANTIATE_TEST_SUITE_P(Levels, Ownerless_version_test, ::testing::Values(1u, 2u));

class Level_two_test : public Owner_loss_test {
protected:
    Level_two_test() : Owner_loss_test(2) {}
};

TEST_F(Level_two_test, a_reader_whose_owner_leaves_before_it_answers_asks_the_other_owner)
{
    const Stored stored = store_on_host_2(59);
    ASSERT_TRUE(stored.tag.is_valid());
    ASSERT_EQ(stored.owners.size(), 2u);
    ASSERT_EQ(stored.owners[0], 2u);
    const unsigned int reader = others({3, 4, 5}, stored.owners).front();
    drop_copy(reader, stored);
    {
        // Host 2 hears nothing more, but nobody knows yet.
        std::lock_guard<std::mutex> guard(m_lock);
        hosts[2].dead = true;
    }
    std::atomic<int> value;
    std::thread read = begin_read(reader, stored.tag, &value);
    NET::TESTING::Recording_channel* to_2 = hosts[reader].cluster->channel_to(2);
    ASSERT_TRUE(eventually([&] {
        for (size_t i = 0; i < to_2->sent_count(); ++i)
            if (static_cast<uint8_t>(to_2->sent_message(i)->data(0)[0]) ==
                DBNET::SEND_ELEMENT_REQ)
                return true;
        return false;
    }, std::chrono::seconds(20)));
    kill(2);
    EXPECT_EQ(end_read(read, &value), 59);
}

namespace {

// A lock that a thread of host 3 held when the cluster dropped that host. While it was away,
// host 2 took the lock, or nobody did, or the thread let it go (and the release was lost).
TEST_F(Lapsed_host_test, a_lock_held_by_a_host_dropped_is_held_by_one_host_at_a_time)
{
    struct Case {
        const char* name;
        bool taken;
        bool released_while_away;
    };
    const Case cases[] = {
        {"taken by another host", true, false},
        {"nobody took it", false, false},
        {"let go while away", false, true},
        {"let go while away and taken", true, true},
    };
    DBTX::Database_impl* away = hosts[3].db;
    // The hosts that count themselves the lock's holder.
    auto holders = [&](DB::Tag tag) {
        std::set<unsigned int> found;
        for (auto& entry : hosts)
            if (entry.second.db->get_lock_manager()->get_owner_host(tag) == entry.first)
                found.insert(entry.first);
        return found;
    };
    auto nowhere = [&](DB::Tag tag) {
        for (auto& entry : hosts) {
            bool known = false;
            entry.second.db->get_lock_manager()->visit_locks(
                [&](DB::Tag locked, size_t) { known = known || locked == tag; });
            if (known)
                return false;
        }
        return true;
    };
    uint32_t next_tag = 81;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DB::Tag tag(next_tag++);
        const std::string lost =
            "Lock " + std::to_string(tag.get_uint()) + " was lost while this host was cut off";
        away->lock(tag);
        lapse(3);
        if (c.released_while_away)
            away->unlock(tag);
        if (c.taken)
            hosts[2].db->lock(tag);
        readmit(3);
        std::atomic<bool> waiter_holds(false);
        std::thread waiter;
        if (c.taken && !c.released_while_away) {
            EXPECT_TRUE(eventually([&] { return log.contains(lost); }, std::chrono::seconds(20)));
            EXPECT_EQ(holders(tag), std::set<unsigned int>{2});
            EXPECT_EQ(hosts[1].db->get_lock_manager()->get_owner_host(tag), 2u);
            // Another thread of host 3 waits for host 2 as well.
            waiter = std::thread([&] {
                away->lock(tag);
                waiter_holds = true;
                away->unlock(tag);
            });
            away->unlock(tag);
            EXPECT_FALSE(waiter_holds.load());
            EXPECT_EQ(holders(tag), std::set<unsigned int>{2});
        } else if (!c.released_while_away) {
            EXPECT_TRUE(eventually([&] {
                return hosts[1].db->get_lock_manager()->get_owner_host(tag) == 3 &&
                       holders(tag) == std::set<unsigned int>{3};
            }, std::chrono::seconds(20)));
            away->check_is_locked(tag);
            away->unlock(tag);
        }
        if (c.taken)
            hosts[2].db->unlock(tag);
        if (waiter.joinable())
            waiter.join();
        EXPECT_EQ(waiter_holds.load(), c.taken && !c.released_while_away);
        EXPECT_TRUE(eventually([&] { return nowhere(tag); }, std::chrono::seconds(20)));
        EXPECT_EQ(log.contains(lost), c.taken && !c.released_while_away);
        // Free everywhere: host 2 takes it at once and gives it back.
        hosts[2].db->lock(tag);
        hosts[2].db->unlock(tag);
        EXPECT_TRUE(eventually([&] { return nowhere(tag); }, std::chrono::seconds(20)));
    }
    EXPECT_FALSE(log.contains("not held by"));
    EXPECT_FALSE(log.contains("Check, if db lock"));
}

} // namespace

namespace {

// A thread of host 3 waits for a lock; the synchronizer grants it to host 3 just before it
// drops that host, and the grant is lost. Taken back, the thread gets the lock in its turn.
TEST_F(Lapsed_host_test, a_lock_granted_to_a_host_just_before_it_was_dropped_is_granted_again)
{
    DBTX::Database_impl* away = hosts[3].db;
    const DB::Tag tag(91);
    hosts[2].db->lock(tag);
    std::atomic<bool> waiter_holds(false);
    std::atomic<bool> release(false);
    std::thread waiter([&] {
        away->lock(tag);
        waiter_holds = true;
        while (!release.load())
            std::this_thread::yield();
        away->unlock(tag);
    });
    // Host 2 holds it and host 3 waits, as the synchronizer knows it.
    auto held_and_waited_for = [&] {
        return eventually([&] {
            size_t requests = 0;
            hosts[1].db->get_lock_manager()->visit_locks([&](DB::Tag locked, size_t count) {
                if (locked == tag)
                    requests = count;
            });
            return requests == 2;
        }, std::chrono::seconds(20));
    };
    ASSERT_TRUE(held_and_waited_for());
    {
        // Host 3 hears nothing more, but nobody knows yet.
        std::lock_guard<std::mutex> guard(m_lock);
        hosts[3].dead = true;
    }
    hosts[2].db->unlock(tag);
    EXPECT_TRUE(eventually([&] {
        return hosts[1].db->get_lock_manager()->get_owner_host(tag) == 3;
    }, std::chrono::seconds(20)));
    lapse(3);
    EXPECT_EQ(hosts[1].db->get_lock_manager()->get_owner_host(tag), 0u);
    // Host 2 takes it meanwhile, and the waiter waits for it once it is back.
    hosts[2].db->lock(tag);
    readmit(3);
    EXPECT_TRUE(held_and_waited_for());
    EXPECT_FALSE(waiter_holds.load());
    hosts[2].db->unlock(tag);
    EXPECT_TRUE(eventually([&] { return waiter_holds.load(); }, std::chrono::seconds(20)));
    EXPECT_EQ(hosts[1].db->get_lock_manager()->get_owner_host(tag), 3u);
    release = true;
    waiter.join();
    EXPECT_TRUE(eventually([&] {
        for (auto& entry : hosts)
            if (entry.second.db->get_lock_manager()->get_nr_of_locked_tags() != 0)
                return false;
        return true;
    }, std::chrono::seconds(20)));
    EXPECT_FALSE(log.contains("was lost while"));
}

} // namespace

// Versions whose owners all left, where some host missed what the others know: the version
// itself, or the end of the search for its data.
class Missed_owner_loss_test : public Owner_loss_test {
protected:
    explicit Missed_owner_loss_test(unsigned int level) : Owner_loss_test(level) {}

    // store_on_host_2, while deaf hears nothing of it: neither the announcements nor the data.
    Stored store_unheard_by(unsigned int deaf, int value)
    {
        std::set<uint32_t> ended; // tags whose data to deaf was dropped whole
        bool heard = false;
        lose([deaf, &ended, &heard](unsigned int, unsigned int to, MSG::Iovector* message) {
            if (to != deaf || heard)
                return false;
            const DBNET::Pdu head(message, 24);
            const unsigned int type = head.get_type();
            if (type == DBNET::DATA_IND && head.is_complete() &&
                (head.get_u8(20) & DBNET::DATA_FLAG_END))
                ended.insert(head.get_u32(16));
            return type == DBNET::UPDATE_IND || type == DBNET::TRANSACTION_UPDATE_IND ||
                   type == DBNET::DATA_IND;
        });
        const Stored stored = store_on_host_2(value, {1, deaf});
        // The data goes to every host in one stream: what followed its end goes through.
        EXPECT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> guard(m_lock);
            heard = ended.count(stored.tag.get_uint()) != 0;
            return heard;
        }, std::chrono::seconds(20)));
        lose(nullptr);
        EXPECT_FALSE(knows(deaf, stored));
        return stored;
    }
    bool knows(unsigned int id, const Stored& stored)
    {
        return owners_on(id, stored) != std::vector<uint32_t>{0xFFFFFFFFu};
    }
    // Non-owners other than keeper let their copies go.
    void keep_only(unsigned int keeper, const Stored& stored)
    {
        for (unsigned int id : others(live(), stored.owners))
            if (id != keeper && knows(id, stored))
                drop_copy(id, stored);
    }
    // A host the others dropped is taken back with what it held. It hears of the hosts in
    // gone leaving, which left while it was away, as it catches up with the membership.
    void take_back(unsigned int host, const std::vector<uint32_t>& gone)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Host& back = hosts[host];
        for (auto& channel : channels_of(back))
            back.handed[channel.first] = channel.first->sent_count();
        back.dead = false;
        for (uint32_t id : gone)
            back.cluster->join(id, false);
        for (auto& entry : hosts)
            if (entry.first != host && !entry.second.dead)
                entry.second.cluster->join(host, true);
    }
    // Every live host lists the same owners, as many as the level, among them holder, and
    // every live host reads value.
    void expect_owned_again(unsigned int level, unsigned int holder, const Stored& stored,
                            int value)
    {
        const std::vector<unsigned int> remaining = live();
        const std::vector<uint32_t> owners = owners_on(remaining.front(), stored);
        EXPECT_EQ(owners.size(), level) << "on host " << remaining.front();
        EXPECT_NE(std::find(owners.begin(), owners.end(), holder), owners.end());
        for (unsigned int id : remaining) {
            EXPECT_EQ(owners_on(id, stored), owners) << "on host " << id;
            EXPECT_EQ(read(id, stored.tag), value) << "on host " << id;
        }
    }
};

// A test of the fixture for each case of a table (at the case's level, each case named).
template <class Case>
class Missed_owner_loss_cases : public Missed_owner_loss_test,
                                public ::testing::WithParamInterface<Case> {
protected:
    Missed_owner_loss_cases()
        : Missed_owner_loss_test(::testing::WithParamInterface<Case>::GetParam().level)
    {
    }
};

template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

struct Missed_case {
    const char* name;
    unsigned int level;
    unsigned int deaf; // heard nothing of the version as it was stored
    bool kept;         // a host that is no owner kept its copy
    // The deaf host was dropped from the cluster until the others had looked for the data.
    bool away;
};

void PrintTo(const Missed_case& c, std::ostream* out) { *out << c.name; }

using Unheard_version_test = Missed_owner_loss_cases<Missed_case>;

TEST_P(Unheard_version_test, is_owned_again_or_read_as_missing_on_every_host)
{
    const Missed_case c = GetParam();
    Stored stored;
    if (c.away) {
        kill(c.deaf);
        stored = store_on_host_2(61);
    } else {
        stored = store_unheard_by(c.deaf, 61);
    }
    ASSERT_TRUE(stored.tag.is_valid());
    ASSERT_EQ(stored.owners.size(), c.level);
    const std::vector<unsigned int> copies = others({3, 4, 5}, stored.owners);
    const unsigned int keeper = c.kept ? copies.back() : 0;
    ASSERT_NE(keeper, c.deaf);
    keep_only(keeper, stored);
    for (uint32_t owner : stored.owners)
        kill(owner);
    ASSERT_TRUE(settle());
    if (c.away) {
        EXPECT_FALSE(knows(c.deaf, stored));
        take_back(c.deaf, stored.owners);
        ASSERT_TRUE(settle());
    }
    if (c.kept) {
        expect_owned_again(c.level, keeper, stored, 61);
        return;
    }
    // The host that never heard of it learns it is gone when it reads it, once.
    EXPECT_EQ(read(c.deaf, stored.tag), -1);
    EXPECT_EQ(lines_naming(stored.tag), 1u);
    for (unsigned int id : live()) {
        EXPECT_EQ(owners_on(id, stored), std::vector<uint32_t>()) << "on host " << id;
        EXPECT_EQ(read(id, stored.tag), -1) << "on host " << id;
    }
}

const Missed_case missed_cases[] = {
    {"level_1_lowest_deaf_copy_kept", 1, 1, true, false},
    {"level_2_lowest_deaf_copy_kept", 2, 1, true, false},
    {"level_1_lowest_deaf_no_copy", 1, 1, false, false},
    {"level_2_lowest_deaf_no_copy", 2, 1, false, false},
    {"level_1_reader_away_no_copy", 1, 5, false, true},
    {"level_2_reader_away_no_copy", 2, 5, false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, Unheard_version_test, ::testing::ValuesIn(missed_cases),
                         case_name<Missed_case>);

// The only host left with the data was away while the others looked for it.
struct Back_case {
    const char* name;
    unsigned int level;
    bool owner; // it owned the version; else it only kept a copy
};

void PrintTo(const Back_case& c, std::ostream* out) { *out << c.name; }

using Holder_back_test = Missed_owner_loss_cases<Back_case>;

TEST_P(Holder_back_test, the_data_lost_is_owned_again_and_read_everywhere)
{
    const Back_case c = GetParam();
    const Stored stored = store_on_host_2(62);
    ASSERT_TRUE(stored.tag.is_valid());
    ASSERT_EQ(stored.owners.size(), c.level);
    const unsigned int holder = c.owner ? 2 : others({3, 4, 5}, stored.owners).front();
    keep_only(holder, stored);
    kill(holder);
    std::vector<uint32_t> gone;
    for (uint32_t owner : stored.owners)
        if (owner != holder) {
            kill(owner);
            gone.push_back(owner);
        }
    ASSERT_TRUE(settle());
    const unsigned int reader = others(live(), {holder}).back();
    ASSERT_EQ(read(reader, stored.tag), -1); // lost, as far as the others know
    take_back(holder, gone);
    ASSERT_TRUE(settle());
    expect_owned_again(c.level, holder, stored, 62);
}

const Back_case back_cases[] = {
    {"level_1_owner_back", 1, true},
    {"level_2_owner_back", 2, true},
    {"level_1_reader_back", 1, false},
    {"level_2_reader_back", 2, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, Holder_back_test, ::testing::ValuesIn(back_cases),
                         case_name<Back_case>);
