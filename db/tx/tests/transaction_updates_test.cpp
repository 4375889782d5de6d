// Updates other hosts announce for a transaction, what the creator reports at its commit, and
// commits that wait for confirmations and acknowledgements.
#include "db/tx/tests/cluster_fixture.h"

#include "base/thread/testing/eventually.h"

#include <atomic>
#include <thread>

namespace {

using namespace QV;
using db_test::Box;
using db_test::Handler_test;
using db_test::of_type;

DBNET::Update_ind update_of(uint32_t transaction, uint32_t number, uint32_t tag,
                            uint8_t flags = 0x80)
{
    DBNET::Update_ind update;
    update.sequence_number = number;
    update.transaction_id = transaction;
    DBNET::Element_record record;
    record.tag = tag;
    record.version = 0;
    record.flags = flags;
    record.owners = {3};
    update.elements.push_back(record);
    return update;
}

typedef std::vector<std::pair<uint32_t, uint32_t>> Entries;

void fill(DB::Update_list* list, const Entries& entries)
{
    for (const auto& e : entries)
        list->add_update(e.first, e.second);
}

class Update_test : public Handler_test {
protected:
    Update_test()
    {
        join_with_transaction(60);
        transaction = static_cast<DBTX::Transaction_impl*>(
            db->get_transaction(MATH::Wrap_counter(60)));
    }
    ~Update_test() override
    {
        if (transaction)
            transaction->unpin();
    }
    // Waits in a thread of its own until list's updates are here.
    void wait_in_thread(const Entries& entries)
    {
        waiter = std::thread([this, entries] {
            DB::Update_list list;
            fill(&list, entries);
            transaction->wait(&list);
            woken = true;
        });
    }
    DBTX::Transaction_impl* transaction = nullptr;
    std::thread waiter;
    std::atomic<bool> woken{false};
};

TEST_F(Update_test, waits_return_at_once_for_what_was_received_and_for_own_updates)
{
    ASSERT_NE(transaction, nullptr);
    transaction->wait(nullptr);
    deliver(update_of(60, 7, 100), 3);
    deliver(update_of(60, 2, 101), 4);
    DB::Update_list covered;
    fill(&covered, {{3, 5}, {4, 2}, {2, 99}});
    transaction->wait(&covered);
    // What was received is taken out; this host's own entry is left but never waited for.
    ASSERT_EQ(covered.get_updates().size(), 1u);
    EXPECT_EQ(covered.get_updates()[0].m_host, 2u);
    EXPECT_TRUE(transaction->is_up_to_date());
    const std::vector<DB::Update> received = transaction->get_received_updates();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].m_host, 3u);
    EXPECT_EQ(received[0].m_number, 7u);
}

TEST_F(Update_test, a_waiter_wakes_once_the_numbers_it_needs_arrived)
{
    ASSERT_NE(transaction, nullptr);
    wait_in_thread({{3, 9}, {4, 1}});
    ASSERT_TRUE(THREAD::TESTING::eventually([this] { return !transaction->is_up_to_date(); }));
    deliver(update_of(60, 7, 100), 3); // below 9: still needed
    deliver(update_of(60, 1, 101), 4);
    EXPECT_FALSE(transaction->is_up_to_date());
    EXPECT_FALSE(woken.load());
    deliver(update_of(60, 9, 102), 3);
    waiter.join();
    EXPECT_TRUE(woken.load());
    EXPECT_TRUE(transaction->is_up_to_date());
}

TEST_F(Update_test, updates_of_a_host_that_left_are_no_longer_waited_for)
{
    ASSERT_NE(transaction, nullptr);
    wait_in_thread({{3, 9}, {4, 1}});
    ASSERT_TRUE(THREAD::TESTING::eventually([this] { return !transaction->is_up_to_date(); }));
    cluster.join(3, false);
    EXPECT_FALSE(woken.load()); // host 4's update is still to come
    deliver(update_of(60, 1, 101), 4);
    const bool woke = THREAD::TESTING::eventually([this] { return woken.load(); },
                                                  std::chrono::seconds(10));
    if (!woke)
        deliver(update_of(60, 9, 102), 3); // lets the waiter go all the same
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_TRUE(transaction->is_up_to_date());
}

TEST_F(Update_test, an_update_at_or_above_a_needed_number_removes_it)
{
    ASSERT_NE(transaction, nullptr);
    wait_in_thread({{3, 5}});
    ASSERT_TRUE(THREAD::TESTING::eventually([this] { return !transaction->is_up_to_date(); }));
    deliver(update_of(60, 7, 100), 3);
    waiter.join();
    EXPECT_TRUE(transaction->is_up_to_date());
}

TEST_F(Handler_test, an_acknowledgement_for_an_unknown_or_foreign_transaction_is_logged)
{
    struct Case {
        uint32_t transaction;
        const char* line;
    };
    join_with_transaction(70);
    const Case cases[] = {
        {71, "Received confirm for ack for transaction 71"},
        {70, "Received obsolete confirm for ack for transaction 70"},
    };
    for (const Case& c : cases) {
        DBNET::Transaction_ack_cf confirmation;
        confirmation.transaction_id = c.transaction;
        deliver(confirmation, 3, false);
        EXPECT_TRUE(log.has(c.line)) << c.line;
    }
    EXPECT_EQ(log.count(LOG::SEV_ERROR, "Received"), 2);
}

TEST_F(Handler_test, a_commit_reports_its_changes_to_the_synchronizer_in_messages_of_1024_tags)
{
    DB::Transaction* t = start_transaction();
    for (int i = 0; i < 2500; ++i)
        t->store(new Box(i));
    EXPECT_TRUE(t->commit());
    const std::vector<MSG::Iovector*> reports = of_type(to(1), DBNET::TRANSACTION_UPDATE_IND);
    ASSERT_EQ(reports.size(), 3u);
    const size_t sizes[] = {1024, 1024, 452};
    uint32_t previous = 0;
    for (size_t i = 0; i < 3; ++i) {
        DBNET::Transaction_update_ind report;
        ASSERT_TRUE(DBNET::parse(reports[i], &report));
        EXPECT_EQ(report.transaction_id, t->get_id().get_uint());
        ASSERT_EQ(report.updates.size(), sizes[i]);
        for (const DBNET::Update_record& record : report.updates) {
            EXPECT_GT(record.tag, previous); // each tag once, in tag order
            previous = record.tag;
            // This host and, at level 4 in a cluster of four, every other one.
            EXPECT_EQ(std::set<uint32_t>(record.owners.begin(), record.owners.end()),
                      (std::set<uint32_t>{1, 2, 3, 4}));
            EXPECT_EQ(record.owners[0], 2u);
            EXPECT_EQ(record.flags & 0x80, 0x80);
        }
    }
    // Every store was announced to the cluster, numbered in order, and counted as received.
    const std::vector<MSG::Iovector*> announced = of_type(&cluster.cluster[2], DBNET::UPDATE_IND);
    ASSERT_EQ(announced.size(), 2500u);
    DBNET::Update_ind last;
    ASSERT_TRUE(DBNET::parse(announced.back(), &last));
    EXPECT_EQ(last.sequence_number, 2500u);
    const std::vector<DB::Update> received =
        static_cast<DBTX::Transaction_impl*>(t)->get_received_updates();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].m_host, 2u);
    EXPECT_EQ(received[0].m_number, 2500u);
    t->unpin();
}

TEST_F(Handler_test, a_commit_without_changes_reports_nothing)
{
    DB::Transaction* t = start_transaction();
    EXPECT_TRUE(t->commit());
    EXPECT_TRUE(of_type(to(1), DBNET::TRANSACTION_UPDATE_IND).empty());
    t->unpin();
}

// At level 1 every version is kept by the host that made it alone.
class Confirmation_test : public Handler_test {
protected:
    Confirmation_test() : Handler_test(2, 1)
    {
        db->get_transaction_manager()->set_confirmations(true);
        t = static_cast<DBTX::Transaction_impl*>(start_transaction());
    }
    ~Confirmation_test() override
    {
        if (committer.joinable())
            committer.join();
        t->unpin();
    }
    void commit_in_thread()
    {
        committer = std::thread([this] {
            result = t->commit() ? 1 : 0;
        });
    }
    DBTX::Transaction_impl* t;
    std::thread committer;
    std::atomic<int> result{-1};
};

TEST_F(Confirmation_test, a_commit_with_versions_only_here_completes_at_once)
{
    t->store(new Box(1));
    EXPECT_TRUE(t->commit());
    EXPECT_TRUE(of_type(&cluster.cluster[2], DBNET::TRANSACTION_ACK_REQ).empty());
}

TEST_F(Confirmation_test, a_commit_waits_for_owners_and_every_host_that_changed_data)
{
    const uint32_t id = t->get_id().get_uint();
    t->add_outstanding_confirmation(4, 900);
    deliver(update_of(id, 1, 901), 3);
    commit_in_thread();
    // The request to the cluster is the one message sent there.
    ASSERT_TRUE(cluster.cluster[2].wait_for(1));
    ASSERT_EQ(of_type(&cluster.cluster[2], DBNET::TRANSACTION_ACK_REQ).size(), 1u);
    // Host 4 changes data after the request went out: it is asked on its own.
    deliver(update_of(id, 1, 902), 4);
    ASSERT_EQ(of_type(to(4), DBNET::TRANSACTION_ACK_REQ).size(), 1u);

    DBNET::Transaction_ack_cf acknowledged;
    acknowledged.transaction_id = id;
    deliver(acknowledged, 3, false);
    deliver(acknowledged, 4, false);
    DBNET::Receive_conf confirmation;
    confirmation.transaction_id = id;
    confirmation.tag = 900;
    EXPECT_EQ(result.load(), -1);
    deliver(confirmation, 4, false);
    committer.join();
    EXPECT_EQ(result.load(), 1);
    // Asked of the synchronizer, whose indication ends it here.
    DBNET::Transaction_end_req asked;
    ASSERT_TRUE(DBNET::parse(of_type(to(1), DBNET::TRANSACTION_END_REQ).at(0), &asked));
    EXPECT_EQ(asked.transaction_id, id);
    EXPECT_EQ(asked.result_flags, DBNET::TRANSACTION_COMMIT);
    EXPECT_TRUE(t->is_open());
    end_by_synchronizer(t, true, id + 1);
    EXPECT_EQ(t->get_state(), DBTX::Transaction_impl::COMMITTED);
    EXPECT_EQ(t->get_visibility_id().get_uint(), id + 1);
}

TEST_F(Confirmation_test, a_commit_becomes_an_abort_when_a_host_that_must_acknowledge_leaves)
{
    deliver(update_of(t->get_id().get_uint(), 1, 901), 3);
    commit_in_thread();
    // The request to the cluster is the one message sent there.
    ASSERT_TRUE(cluster.cluster[2].wait_for(1));
    ASSERT_EQ(of_type(&cluster.cluster[2], DBNET::TRANSACTION_ACK_REQ).size(), 1u);
    cluster.join(3, false);
    committer.join();
    EXPECT_EQ(result.load(), 0);
    DBNET::Transaction_end_req asked;
    ASSERT_TRUE(DBNET::parse(of_type(to(1), DBNET::TRANSACTION_END_REQ).at(0), &asked));
    EXPECT_EQ(asked.result_flags, 0);
    end_by_synchronizer(t, false, t->get_id().get_uint() + 1);
    EXPECT_EQ(t->get_state(), DBTX::Transaction_impl::ABORTED);
}

// An owner that neither confirms nor leaves holds the commit up only so long.
TEST_F(Confirmation_test, a_commit_an_owner_never_confirms_is_aborted_after_the_wait)
{
    db->get_transaction_manager()->set_end_wait(0.05);
    t->add_outstanding_confirmation(4, 900);
    EXPECT_FALSE(t->commit());
    EXPECT_TRUE(log.contains("host 4 did not confirm its changes"));
    DBNET::Transaction_end_req asked;
    ASSERT_TRUE(DBNET::parse(of_type(to(1), DBNET::TRANSACTION_END_REQ).at(0), &asked));
    EXPECT_EQ(asked.result_flags, 0);
    // A confirmation that comes late changes nothing.
    DBNET::Receive_conf confirmation;
    confirmation.transaction_id = t->get_id().get_uint();
    confirmation.tag = 900;
    deliver(confirmation, 4, false);
    end_by_synchronizer(t, false, t->get_id().get_uint() + 1);
    EXPECT_EQ(t->get_state(), DBTX::Transaction_impl::ABORTED);
}

// The others dropped this host and took it back, and its streams started afresh: a change on
// its way to an owner, or the owner's confirmation on its way back, may be lost. A commit that
// awaits one is aborted then, and says why, rather than wait the whole end wait for it.
TEST_F(Confirmation_test, a_commit_awaiting_a_confirmation_when_the_host_is_taken_back_is_aborted)
{
    t->add_outstanding_confirmation(4, 900);
    commit_in_thread();
    cluster.taken_back();
    committer.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(log.contains("took it back while it awaited the confirmation of host 4"))
        << log.all_text();
    DBNET::Transaction_end_req asked;
    ASSERT_TRUE(DBNET::parse(of_type(to(1), DBNET::TRANSACTION_END_REQ).at(0), &asked));
    EXPECT_EQ(asked.result_flags, 0);
}

TEST_F(Confirmation_test, a_leaving_owner_is_no_longer_waited_for)
{
    t->add_outstanding_confirmation(4, 900);
    commit_in_thread();
    cluster.join(4, false);
    committer.join();
    EXPECT_EQ(result.load(), 1);
}

TEST_F(Confirmation_test, a_host_with_changes_acknowledges_once_its_owners_confirmed)
{
    join_with_transaction(80);
    DBNET::Transaction_create_ind other;
    other.creator_id = 3;
    other.transaction_id = 81;
    deliver(other, 1);
    DBTX::Transaction_impl* remote =
        static_cast<DBTX::Transaction_impl*>(db->get_transaction(MATH::Wrap_counter(80)));
    ASSERT_NE(remote, nullptr);
    remote->store(new Box(5));
    remote->add_outstanding_confirmation(4, 1000);
    DBNET::Transaction_ack_req request;
    request.transaction_id = 80;
    deliver(request, 4, false); // not from the creator: ignored
    deliver(request, 3, false);
    EXPECT_TRUE(of_type(to(3), DBNET::TRANSACTION_ACK_CF).empty());
    // A confirmation counts only for the owner, version and transaction it names.
    struct Stray {
        const char* name;
        uint32_t transaction;
        uint32_t tag;
        uint32_t host;
    };
    const Stray strays[] = {
        {"from another host", 80, 1000, 3},
        {"of another tag", 80, 1001, 4},
        {"of another transaction", 81, 1000, 4},
        {"of a transaction not known here", 82, 1000, 4},
    };
    for (const Stray& c : strays) {
        DBNET::Receive_conf stray;
        stray.transaction_id = c.transaction;
        stray.tag = c.tag;
        deliver(stray, c.host, false);
        EXPECT_TRUE(of_type(to(3), DBNET::TRANSACTION_ACK_CF).empty()) << c.name;
    }
    DBNET::Receive_conf confirmation;
    confirmation.transaction_id = 80;
    confirmation.tag = 1000;
    deliver(confirmation, 4, false);
    EXPECT_EQ(of_type(to(3), DBNET::TRANSACTION_ACK_CF).size(), 1u);
    deliver(request, 3, false); // asked again: answered once
    EXPECT_EQ(of_type(to(3), DBNET::TRANSACTION_ACK_CF).size(), 1u);
    remote->unpin();
}

TEST_F(Handler_test, a_host_without_changes_does_not_acknowledge)
{
    db->get_transaction_manager()->set_confirmations(true);
    join_with_transaction(81);
    DBNET::Transaction_ack_req request;
    request.transaction_id = 81;
    deliver(request, 3, false);
    EXPECT_TRUE(of_type(to(3), DBNET::TRANSACTION_ACK_CF).empty());
}

} // namespace
