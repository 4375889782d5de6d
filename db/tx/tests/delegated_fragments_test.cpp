// Fragments another host gives this one in a transaction whose creation has not reached it:
// they wait for the creation, which a new synchronizer sends again to a host that missed it,
// and are handed back once a recovery has shown that it will not come. They do not wait for
// updates of a host that left.
#include "db/tx/tests/cluster_fixture.h"

#include "base/thread/testing/eventually.h"
#include "sched/jobs/scheduler.h"

#include <atomic>

namespace {

using namespace QV;
using db_test::Handler_test;
using THREAD::TESTING::eventually;

const SERIAL::u32 PROBE_ID = 0x50726f62; // "Prob"
std::atomic<int> g_probe_runs{0};

// Each fragment answers whether it ran in a transaction with a scope.
class Probe : public DB::Fragmented_job {
public:
    using DB::Fragmented_job::execute_fragment_remote;

    static SERIAL::Serializable* factory() { return new Probe; }
    SERIAL::u32 get_class_id() const override { return PROBE_ID; }
    bool is_local_only() override { return false; }
    void execute_fragment_remote(SERIAL::Serializer* s, DB::Transaction* transaction, uint64_t,
                                 uint64_t) override
    {
        ++g_probe_runs;
        s->write(static_cast<SERIAL::u32>(transaction->get_scope() ? 1 : 0));
    }
};

class Delegated_fragments_test : public Handler_test {
protected:
    Delegated_fragments_test()
        : scheduler(SCHEDTX::factory(nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr, 2, 2))
    {
        g_probe_runs = 0;
        manager->register_class(PROBE_ID, &Probe::factory);
        db->set_job_scheduler(scheduler.get());
    }
    ~Delegated_fragments_test() override
    {
        scheduler->shutdown();
        db->set_job_scheduler(nullptr);
    }
    DBTX::Fragment_scheduler* fragments() { return db->get_fragment_scheduler(); }
    // Host 3 gives this host fragments 0 and 2 of 3 of its execution 4 in transaction 50,
    // after update 7 of `from`.
    void delegate(uint32_t from = 3)
    {
        DBNET::Fragment_delegate_req request;
        request.transaction_id = 50;
        request.execution_id = 4;
        request.fragment_count = 3;
        request.fragment_indexes = {0, 2};
        DBNET::Fragment_update_record update;
        update.host_id = from;
        update.sequence_number = 7;
        request.updates.push_back(update);
        Probe job;
        SERIAL::Buffer_serializer s;
        s.serialize(&job, false);
        request.job.assign(reinterpret_cast<const char*>(s.get_buffer()), s.get_buffer_size());
        deliver(request, 3, false);
    }
    void update_from(uint32_t host)
    {
        DBNET::Update_ind update;
        update.sequence_number = 7;
        update.transaction_id = 50;
        update.elements.push_back(element(900 + host, 1, 0x80, {host}));
        deliver(update, host);
    }
    void update_from_3() { update_from(3); }
    void created()
    {
        DBNET::Transaction_create_ind created;
        created.creator_id = 3;
        created.transaction_id = 50;
        deliver(created, 1);
    }
    size_t nr_of_results()
    {
        size_t results = 0;
        for (const auto& report : reports())
            results += report.first.results.size();
        return results;
    }
    // The reports this host sent host 3, with the first reserved byte of each.
    std::vector<std::pair<DBNET::Fragments_finished_ind, uint8_t>> reports()
    {
        std::vector<std::pair<DBNET::Fragments_finished_ind, uint8_t>> out;
        QV::NET::TESTING::Recording_channel* channel = to(3);
        for (size_t i = 0; channel && i < channel->sent_count(); ++i) {
            MSG::Iovector_ref flat(channel->sent_message(i)->flatten());
            DBNET::Fragments_finished_ind finished;
            if (DBNET::parse(flat.get(), &finished))
                out.emplace_back(finished, static_cast<uint8_t>(flat->data(0)[1]));
        }
        return out;
    }

    std::unique_ptr<SCHED::IScheduler> scheduler;
};

TEST_F(Delegated_fragments_test, fragments_wait_for_the_creation_even_when_a_placeholder_holds_the_transaction)
{
    update_from_3(); // makes a placeholder for transaction 50
    ASSERT_EQ(db->get_transaction_manager()->get_nr_of_placeholders(), 1u);
    delegate();
    EXPECT_EQ(fragments()->get_nr_of_held_requests(), 1u);
    EXPECT_EQ(g_probe_runs.load(), 0);
    EXPECT_TRUE(reports().empty());

    created();
    ASSERT_TRUE(eventually([&] { return nr_of_results() == 2; }));
    EXPECT_EQ(fragments()->get_nr_of_held_requests(), 0u);
    for (const auto& report : reports()) {
        EXPECT_EQ(report.second, 0u);
        for (const DBNET::Fragment_result_record& result : report.first.results)
            EXPECT_EQ(result.data, std::string("\0\0\0\1", 4)) << result.fragment_index;
    }
}

TEST_F(Delegated_fragments_test, a_held_request_goes_back_unrun_when_a_new_synchronizer_ends_its_recovery)
{
    struct Case {
        const char* name;
        bool placeholder;
    };
    const Case cases[] = {
        {"nothing came about the transaction", false},
        {"an update made a placeholder", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.placeholder)
            update_from_3();
        delegate();
        ASSERT_EQ(fragments()->get_nr_of_held_requests(), 1u);
        // The former synchronizer died with the creation; host 3 is the new one.
        cluster.join(1, false);
        cluster.set_synchronizer(3);
        EXPECT_EQ(fragments()->get_nr_of_held_requests(), 1u);
        deliver(DBNET::Transaction_recovery_end_ind(), 3);
        EXPECT_EQ(fragments()->get_nr_of_held_requests(), 0u);
        const auto answers = reports();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].second, 0x80u);
        EXPECT_EQ(answers[0].first.execution_id, 4u);
        ASSERT_EQ(answers[0].first.results.size(), 2u);
        EXPECT_EQ(answers[0].first.results[0].fragment_index, 0u);
        EXPECT_EQ(answers[0].first.results[1].fragment_index, 2u);
        EXPECT_EQ(g_probe_runs.load(), 0);
        // Back to the start for the next case: host 1 synchronizes again.
        cluster.join(1, true);
        cluster.set_synchronizer(1);
        forget_sent();
    }
}

TEST_F(Delegated_fragments_test, fragments_do_not_wait_for_an_update_of_a_host_that_left)
{
    created();
    // Host 4 died before its update reached this host, and the fragments come after that.
    cluster.join(4, false);
    delegate(4);
    const bool answered = eventually([&] { return nr_of_results() == 2; }, std::chrono::seconds(10));
    EXPECT_TRUE(answered);
    if (!answered)
        update_from(4); // lets the fragments go, so that the test ends
    EXPECT_TRUE(eventually([&] { return fragments()->get_nr_of_delegated() == 0; }));
    EXPECT_EQ(g_probe_runs.load(), 2);
}

// This host becomes the synchronizer. Host 3 reports the transaction it created; host 4,
// whose creation indication died with the former synchronizer, does not name it, and would
// hold any fragments given to it in that transaction for ever.
TEST_F(Handler_test, a_new_synchronizer_tells_a_host_of_the_open_transactions_it_did_not_report)
{
    cluster.set_synchronizer(1); // the first naming only arms the managers
    cluster.join(1, false);
    cluster.set_synchronizer(2);
    forget_sent();
    DBNET::Transaction_report_ind from_3;
    from_3.next_transaction_id = 51;
    DBNET::Transaction_state_record open;
    open.transaction_id = 50;
    open.creator_id = 3;
    from_3.transactions.push_back(open);
    deliver(from_3, 3, false);
    DBNET::Transaction_report_ind from_4;
    from_4.next_transaction_id = 50;
    deliver(from_4, 4, false);
    ASSERT_TRUE(!db->get_transaction_manager()->is_recovering());

    auto creations = [&](unsigned int host) {
        std::vector<uint32_t> ids;
        QV::NET::TESTING::Recording_channel* channel = to(host);
        for (size_t i = 0; channel && i < channel->sent_count(); ++i) {
            DBNET::Transaction_create_ind created;
            if (DBNET::parse(channel->sent_message(i), &created)) {
                EXPECT_EQ(created.creator_id, 3u);
                ids.push_back(created.transaction_id);
            }
        }
        return ids;
    };
    EXPECT_EQ(creations(4), std::vector<uint32_t>{50});
    // The creator knows it, and would take a second creation for another transaction.
    EXPECT_TRUE(creations(3).empty());
}

} // namespace
