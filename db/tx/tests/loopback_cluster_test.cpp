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
#include "sched/jobs/scheduler.h"
#include "sched/net/testing/test_cluster.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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

    Loopback_cluster_test() : log(0xFFF), manager(SERIAL::Deserialization_manager::create())
    {
        manager->register_class(BOX_ID, &Box::factory);
        for (unsigned int id = 1; id <= HOSTS; ++id) {
            Host& host = hosts[id];
            host.cluster.reset(new NET::TESTING::Test_cluster_manager(id, 1));
            host.db = new DBTX::Database_impl(manager, 2, false, nullptr, host.cluster.get());
            host.db->set_replication(true);
        }
        for (auto& entry : hosts) {
            for (unsigned int other = 1; other <= HOSTS; ++other)
                entry.second.cluster->join(other, true);
            entry.second.cluster->set_synchronizer(1);
        }
        for (auto& entry : hosts)
            for (unsigned int other = 1; other <= HOSTS; ++other)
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
                            (channel.second != 0 && channel.second != target.first))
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
    DB::Transaction* start(unsigned int host)
    {
        return hosts[host].db->get_global_scope()->start_transaction();
    }

    LOG::TESTING::Log_capture log;
    SERIAL::Deserialization_manager* manager;
    std::map<unsigned int, Host> hosts;
    std::mutex m_lock;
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
        for (auto& entry : hosts) {
            schedulers[entry.first].reset(SCHEDTX::factory(nullptr, nullptr, nullptr, nullptr,
                                                           "/sched/", nullptr, 3, 3));
            entry.second.db->set_job_scheduler(schedulers[entry.first].get());
        }
    }
    ~Fragmented_cluster_test() override
    {
        counts.gate = true;
        for (auto& entry : schedulers) {
            entry.second->shutdown();
            hosts[entry.first].db->set_job_scheduler(nullptr);
        }
        g_reads = nullptr;
    }
    int get(std::map<uint64_t, int>& of, uint64_t index)
    {
        std::lock_guard<std::mutex> guard(counts.lock);
        return of[index];
    }

    Read_counts counts;
    std::map<unsigned int, std::unique_ptr<SCHED::IScheduler>> schedulers;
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

// A host that hung long enough for the others to drop it: what it sent meanwhile went with
// the streams it had, which start afresh once it has filed itself again, and the others learn
// that it left and, later, that it joined again. It hears of neither itself.
class Lapsed_host_test : public Loopback_cluster_test {
protected:
    void lapse(unsigned int host) { kill(host); }
    void readmit(unsigned int host)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Host& back = hosts[host];
        for (auto& channel : channels_of(back))
            back.handed[channel.first] = channel.first->sent_count();
        back.dead = false;
        for (auto& entry : hosts)
            if (entry.first != host && !entry.second.dead)
                entry.second.cluster->join(host, true);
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

} // namespace
