// Tag blocks, scope ids and tag locks through the synchronizer of a test cluster whose
// channels record what is sent, and their rebuilding after the synchronizer changed.
#include "db/tx/tests/cluster_fixture.h"

#include "base/thread/testing/eventually.h"
#include "db/core/scope.h"

#include <atomic>
#include <set>
#include <thread>

namespace {

using namespace QV;
using QV::THREAD::TESTING::eventually;
using db_test::Handler_test;
using db_test::Synchronizer_handler_test;

// Host 2 of hosts 1 to 4, with no tags of its own yet; the synchronizer (host 1) is named.
class Cluster_manager_test : public Handler_test {
protected:
    Cluster_manager_test() : Handler_test(2, 4, false)
    {
        cluster.set_synchronizer(1);
        m_joins = to(1) ? to(1)->sent_count() : 0;
    }

    // Waits (while another thread may send) until n messages besides the join went to
    // the first synchronizer.
    bool wait_sent_to_first(size_t n)
    {
        return eventually([&] { return to(1) && to(1)->sent_count() >= n + m_joins; });
    }
    size_t m_joins = 0;

    // Host 1 dies and host `next` is named synchronizer.
    void fail_over(unsigned int next)
    {
        cluster.join(1, false);
        cluster.set_synchronizer(next);
    }
    template <class M>
    M last(NET::TESTING::Recording_channel* channel)
    {
        M result;
        EXPECT_TRUE(channel && !channel->sent.empty());
        if (channel && !channel->sent.empty()) {
            EXPECT_TRUE(DBNET::parse(channel->sent.back().message, &result));
        }
        return result;
    }
    // The first message of M's type sent to host.
    template <class M>
    M first_to(unsigned int host)
    {
        M result;
        NET::TESTING::Recording_channel* channel = to(host);
        bool found = false;
        for (size_t i = 0; channel && !found && i < channel->sent_count(); ++i)
            if (DBNET::Pdu(channel->sent_message(i), 1).get_type() == M::TYPE)
                found = DBNET::parse(channel->sent_message(i), &result);
        EXPECT_TRUE(found);
        return result;
    }
    // What this host sent to host besides asking the synchronizer to join.
    std::vector<unsigned int> types_sent_to(unsigned int host)
    {
        std::vector<unsigned int> types;
        if (NET::TESTING::Recording_channel* channel = to(host))
            for (size_t i = 0, n = channel->sent_count(); i < n; ++i) {
                const unsigned int type = DBNET::Pdu(channel->sent_message(i), 1).get_type();
                if (type != DBNET::JOIN_REQ)
                    types.push_back(type);
            }
        return types;
    }
    size_t sent_to(unsigned int host) { return types_sent_to(host).size(); }
    template <class M>
    void deliver_tag(uint32_t tag, uint32_t host)
    {
        M message;
        message.tag = tag;
        deliver(message, host);
    }
};

class Cluster_synchronizer_test : public Synchronizer_handler_test {
protected:
    Cluster_synchronizer_test() { cluster.set_synchronizer(1); }
    template <class M>
    void deliver_tag(uint32_t tag, uint32_t host)
    {
        M message;
        message.tag = tag;
        deliver(message, host);
    }
    std::vector<uint32_t> grants_to(unsigned int host)
    {
        std::vector<uint32_t> tags;
        if (NET::TESTING::Recording_channel* channel = to(host))
            for (const auto& sent : channel->sent) {
                DBNET::Lock_tag_ind grant;
                if (DBNET::parse(sent.message, &grant))
                    tags.push_back(grant.tag);
            }
        return tags;
    }
};

// --- tag blocks -----------------------------------------------------------------------------

TEST_F(Cluster_manager_test, one_request_serves_every_waiting_thread_and_only_the_synchronizer_grants)
{
    DBTX::Tag_manager* tags = db->get_tag_manager();
    std::vector<uint32_t> got(2, 0);
    std::thread first([&] { got[0] = db->allocate_tag().get_uint(); });
    std::thread second([&] { got[1] = db->allocate_tag().get_uint(); });
    ASSERT_TRUE(eventually([&] { return tags->get_nr_of_waiting() == 2; }));
    EXPECT_EQ(types_sent_to(1), std::vector<unsigned int>{DBNET::TAGS_ALLOCATE_REQ});

    DBNET::Tags_allocate_conf stray;
    stray.first_tag = 90113;
    deliver(stray, 3); // not the synchronizer
    EXPECT_EQ(tags->get_nr_of_waiting(), 2u);

    DBNET::Tags_allocate_conf block;
    block.first_tag = 16385;
    deliver(block, 1);
    first.join();
    second.join();
    EXPECT_EQ(std::set<uint32_t>(got.begin(), got.end()), (std::set<uint32_t>{16385, 16386}));
    EXPECT_EQ(tags->get_next_block_start(), 24577u);
    EXPECT_FALSE(tags->get_local_tag_flag(DB::Tag(90113)));
    EXPECT_EQ(sent_to(1), 1u);
}

TEST_F(Cluster_manager_test, a_new_synchronizer_counts_on_from_every_report_before_it_grants)
{
    DBTX::Tag_manager* tags = db->get_tag_manager();
    fail_over(2);
    EXPECT_TRUE(tags->is_recovering());
    deliver(DBNET::Tags_allocate_req(), 3);
    EXPECT_EQ(sent_to(3), 0u);

    DBNET::Tags_report_ind high;
    high.next_block_start = 40961;
    deliver(high, 3);
    deliver(high, 3); // once is enough: a report repeated moves nothing on
    EXPECT_TRUE(tags->is_recovering());
    EXPECT_EQ(sent_to(3), 0u);
    DBNET::Tags_report_ind low;
    low.next_block_start = 8193;
    deliver(low, 4);
    EXPECT_FALSE(tags->is_recovering());
    // Past every block a host had, so none is handed out twice.
    EXPECT_EQ(last<DBNET::Tags_allocate_conf>(to(3)).first_tag, 49153u);
    deliver(DBNET::Tags_allocate_req(), 4);
    EXPECT_EQ(last<DBNET::Tags_allocate_conf>(to(4)).first_tag, 57345u);
    // This host's own tags come from its counter now.
    EXPECT_EQ(db->allocate_tag().get_uint(), 65537u);
}

TEST_F(Cluster_manager_test, a_waiting_host_reports_and_asks_the_new_synchronizer_and_drops_late_grants)
{
    DBTX::Tag_manager* tags = db->get_tag_manager();
    uint32_t got = 0;
    std::thread waiting([&] { got = db->allocate_tag().get_uint(); });
    ASSERT_TRUE(eventually([&] { return tags->get_nr_of_waiting() == 1; }));
    fail_over(3);
    // The lock and transaction managers' reports follow.
    EXPECT_EQ(types_sent_to(3),
              (std::vector<unsigned int>{DBNET::TAGS_REPORT_IND, DBNET::TAGS_ALLOCATE_REQ,
                                         DBNET::LOCK_REPORT_IND, DBNET::TRANSACTION_REPORT_IND}));
    EXPECT_EQ(sent<DBNET::Tags_report_ind>(*to(3), 0).next_block_start, 1u);

    DBNET::Tags_allocate_conf late;
    late.first_tag = 1;
    deliver(late, 1); // the former synchronizer's answer
    EXPECT_EQ(tags->get_nr_of_waiting(), 1u);
    DBNET::Tags_allocate_conf block;
    block.first_tag = 8193;
    deliver(block, 3);
    waiting.join();
    EXPECT_EQ(got, 8193u);
}

TEST_F(Cluster_manager_test, a_report_that_overtakes_the_change_waits_for_it)
{
    DBTX::Tag_manager* tags = db->get_tag_manager();
    DBNET::Tags_report_ind early;
    early.next_block_start = 81921;
    deliver(early, 3);
    EXPECT_EQ(db->get_nr_of_held_for_synchronizer(), 1u);
    EXPECT_EQ(tags->get_next_block_start(), 1u);
    fail_over(2);
    EXPECT_EQ(db->get_nr_of_held_for_synchronizer(), 0u);
    EXPECT_TRUE(tags->is_recovering()); // host 4 has not reported
    DBNET::Tags_report_ind report;
    report.next_block_start = 1;
    deliver(report, 4);
    EXPECT_FALSE(tags->is_recovering());
    EXPECT_EQ(tags->get_next_block_start(), 90113u);
}

TEST_F(Cluster_manager_test, a_host_that_leaves_during_the_recovery_is_not_waited_for)
{
    fail_over(2);
    deliver(DBNET::Tags_allocate_req(), 4);
    DBNET::Tags_report_ind report;
    report.next_block_start = 8193;
    deliver(report, 3);
    cluster.join(4, false);
    EXPECT_FALSE(db->get_tag_manager()->is_recovering());
    // No block goes to a host that left.
    EXPECT_EQ(sent_to(4), 0u);
}

// --- locks ----------------------------------------------------------------------------------

TEST_F(Cluster_manager_test, a_lock_is_asked_for_granted_by_the_synchronizer_and_given_back)
{
    DBTX::Lock_manager* locks = db->get_lock_manager();
    std::atomic<bool> held(false);
    std::thread holder([&] {
        db->lock(DB::Tag(5));
        held = true;
        db->check_is_locked(DB::Tag(5));
        db->unlock(DB::Tag(5));
    });
    ASSERT_TRUE(wait_sent_to_first(1));
    EXPECT_EQ(types_sent_to(1), std::vector<unsigned int>{DBNET::LOCK_TAG_REQ});
    deliver_tag<DBNET::Lock_tag_ind>(5, 3); // not the synchronizer
    EXPECT_FALSE(held.load());
    deliver_tag<DBNET::Lock_tag_ind>(5, 1);
    holder.join();
    EXPECT_TRUE(held.load());
    EXPECT_EQ(types_sent_to(1),
              (std::vector<unsigned int>{DBNET::LOCK_TAG_REQ, DBNET::UNLOCK_TAG_REQ}));
    EXPECT_EQ(last<DBNET::Unlock_tag_req>(to(1)).tag, 5u);
    EXPECT_EQ(locks->get_nr_of_locked_tags(), 0u);
    EXPECT_FALSE(log.contains("Internal error: Check, if db lock 5 is owned failed."));
}

TEST_F(Cluster_manager_test, a_grant_nobody_asked_for_is_given_straight_back)
{
    deliver_tag<DBNET::Lock_tag_ind>(9, 1);
    EXPECT_EQ(last<DBNET::Unlock_tag_req>(to(1)).tag, 9u);
    EXPECT_EQ(db->get_lock_manager()->get_nr_of_locked_tags(), 0u);
}

TEST_F(Cluster_synchronizer_test, the_locks_of_a_host_that_left_go_to_the_next_waiter_still_there)
{
    DBTX::Lock_manager* locks = db->get_lock_manager();
    deliver_tag<DBNET::Lock_tag_req>(7, 3);
    deliver_tag<DBNET::Lock_tag_req>(7, 4);
    deliver_tag<DBNET::Lock_tag_req>(7, 2);
    EXPECT_EQ(grants_to(3), std::vector<uint32_t>{7});
    EXPECT_EQ(locks->get_owner_host(DB::Tag(7)), 3u);
    deliver_tag<DBNET::Unlock_tag_req>(7, 4); // host 4 does not hold it
    EXPECT_EQ(locks->get_owner_host(DB::Tag(7)), 3u);

    cluster.join(4, false); // its request is withdrawn with it
    cluster.join(3, false); // the holder dies
    EXPECT_EQ(grants_to(4), std::vector<uint32_t>{});
    EXPECT_EQ(grants_to(2), std::vector<uint32_t>{7});
    EXPECT_EQ(locks->get_owner_host(DB::Tag(7)), 2u);
    deliver_tag<DBNET::Unlock_tag_req>(7, 2);
    EXPECT_EQ(locks->get_nr_of_locked_tags(), 0u);
    // Free again, it is this host's at once.
    db->lock(DB::Tag(7));
    EXPECT_EQ(locks->get_owner_host(DB::Tag(7)), 1u);
    db->unlock(DB::Tag(7));
}

TEST_F(Cluster_manager_test, a_new_synchronizer_grants_nothing_before_the_lock_reports_are_in)
{
    DBTX::Lock_manager* locks = db->get_lock_manager();
    fail_over(2);
    EXPECT_TRUE(locks->is_recovering());
    deliver_tag<DBNET::Lock_tag_req>(9, 4);
    EXPECT_EQ(sent_to(4), 0u);

    DBNET::Lock_report_ind report;
    DBNET::Lock_record held, waiting;
    held.tag = 9;
    held.flags = 0x80;
    waiting.tag = 11;
    report.locks = {held, waiting};
    deliver(report, 3);
    deliver(report, 3); // a repeated report queues nothing twice
    EXPECT_EQ(sent_to(3), 0u);
    deliver(DBNET::Lock_report_ind(), 4);
    EXPECT_FALSE(locks->is_recovering());
    EXPECT_EQ(locks->get_owner_host(DB::Tag(9)), 3u);
    EXPECT_EQ(last<DBNET::Lock_tag_ind>(to(3)).tag, 11u);
    EXPECT_EQ(sent_to(4), 0u);
    EXPECT_TRUE(log.contains("Lock manager recovery finished."));
    cluster.join(3, false);
    EXPECT_EQ(last<DBNET::Lock_tag_ind>(to(4)).tag, 9u);
    EXPECT_EQ(locks->get_owner_host(DB::Tag(11)), 0u);
}

TEST_F(Cluster_manager_test, after_a_change_a_host_reports_what_it_holds_and_waits_for)
{
    std::atomic<bool> release(false);
    std::thread holder([&] {
        db->lock(DB::Tag(5));
        db->lock(DB::Tag(6));
        while (!release.load())
            std::this_thread::yield();
        db->unlock(DB::Tag(6));
        db->unlock(DB::Tag(5));
    });
    ASSERT_TRUE(wait_sent_to_first(1));
    deliver_tag<DBNET::Lock_tag_ind>(5, 1);
    ASSERT_TRUE(wait_sent_to_first(2));
    deliver_tag<DBNET::Lock_tag_ind>(6, 1);
    std::atomic<bool> third(false);
    std::thread waiter([&] {
        db->lock(DB::Tag(7));
        third = true;
        db->unlock(DB::Tag(7));
    });
    ASSERT_TRUE(wait_sent_to_first(3));

    fail_over(3);
    DBNET::Lock_report_ind report = first_to<DBNET::Lock_report_ind>(3);
    ASSERT_EQ(report.locks.size(), 3u);
    const std::pair<uint32_t, uint8_t> wanted[] = {{5, 0x80}, {6, 0x80}, {7, 0}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(report.locks[i].tag, wanted[i].first) << i;
        EXPECT_EQ(report.locks[i].flags, wanted[i].second) << i;
    }
    deliver_tag<DBNET::Lock_tag_ind>(7, 3);
    waiter.join();
    EXPECT_TRUE(third.load());
    release = true;
    holder.join();
    // Every lock goes back to the synchronizer that is one now.
    std::vector<unsigned int> types = types_sent_to(3);
    EXPECT_EQ(std::count(types.begin(), types.end(), DBNET::UNLOCK_TAG_REQ), 3);
}

// --- scopes ---------------------------------------------------------------------------------

TEST_F(Cluster_manager_test, scope_ids_come_from_the_synchronizer_and_deletions_go_through_it)
{
    DBTX::Scope_manager* scopes = db->get_scope_manager();
    DB::Scope* made = nullptr;
    std::thread creator([&] { made = db->get_global_scope()->create_child(3); });
    ASSERT_TRUE(wait_sent_to_first(1));
    DBNET::Scope_create_req request = last<DBNET::Scope_create_req>(to(1));
    EXPECT_EQ(request.parent_scope_id, 0u);
    EXPECT_EQ(request.privacy_level, 3);

    DBNET::Scope_create_ind answer;
    answer.creator_id = 2;
    answer.scope_id = 7;
    answer.privacy_level = 3;
    deliver(answer, 3); // not the synchronizer
    EXPECT_EQ(scopes->lookup_scope(7), nullptr);
    deliver(answer, 1);
    creator.join();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_id(), 7u);
    EXPECT_EQ(made->get_privacy_level(), 3);

    DBNET::Scope_create_ind other;
    other.creator_id = 4;
    other.scope_id = 8;
    other.parent_scope_id = 7;
    deliver(other, 1);
    DBTX::Scope_impl* foreign = scopes->lookup_scope(8);
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(foreign->get_parent(), made);

    made->unpin(); // scope 8 keeps it
    EXPECT_EQ(sent_to(1), 1u);
    DBNET::Scope_delete_ind deleted;
    deleted.scope_id = 8;
    deliver(deleted, 1);
    EXPECT_EQ(scopes->lookup_scope(8), nullptr);
    // With its child gone, scope 7 went too, and its deletion was asked for.
    EXPECT_EQ(scopes->lookup_scope(7), nullptr);
    EXPECT_EQ(last<DBNET::Scope_delete_req>(to(1)).scope_id, 7u);
    deleted.scope_id = 7;
    deliver(deleted, 1);
    EXPECT_FALSE(log.contains("Got scope delete request but have no such scope."));
    deliver(deleted, 1);
    EXPECT_TRUE(log.contains(
        "Got scope delete request but have no such scope. Duplicate removal of scope?"));
}

TEST_F(Cluster_synchronizer_test, the_synchronizer_numbers_the_scopes_of_every_host)
{
    DBNET::Scope_create_req request;
    request.privacy_level = 2;
    deliver(request, 3);
    DBNET::Scope_create_ind first = sent<DBNET::Scope_create_ind>(global(), 0);
    EXPECT_EQ(first.creator_id, 3u);
    EXPECT_EQ(first.scope_id, 1u);
    EXPECT_EQ(first.privacy_level, 2);

    DB::Scope* own = db->get_global_scope()->create_child(1);
    EXPECT_EQ(own->get_id(), 2u);
    DBNET::Scope_create_ind second = sent<DBNET::Scope_create_ind>(global(), 1);
    EXPECT_EQ(second.creator_id, 1u);
    EXPECT_EQ(second.scope_id, 2u);

    DBNET::Scope_delete_req gone;
    gone.scope_id = 1;
    deliver(gone, 3);
    EXPECT_EQ(sent<DBNET::Scope_delete_ind>(global(), 2).scope_id, 1u);
    EXPECT_EQ(db->get_scope_manager()->lookup_scope(1), nullptr);
    deliver(gone, 3);
    EXPECT_TRUE(log.contains("Got scope delete request addressed to us but have no such scope. "
                             "Duplicate removal of scope?"));
    own->unpin();
    EXPECT_EQ(sent<DBNET::Scope_delete_ind>(global(), 3).scope_id, 2u);
}

TEST_F(Cluster_manager_test, a_new_synchronizer_numbers_on_past_every_reported_scope)
{
    DBTX::Scope_manager* scopes = db->get_scope_manager();
    fail_over(2);
    // Every host tells every other what it has, this one too.
    EXPECT_EQ(sent<DBNET::Scope_report_ind>(global(), 0).scopes.size(), 0u);
    EXPECT_TRUE(scopes->is_recovering());
    DBNET::Scope_create_req request;
    request.privacy_level = 1;
    deliver(request, 3);
    EXPECT_EQ(global().sent.size(), 1u);

    DBNET::Scope_report_ind report;
    DBNET::Scope_record parent, child;
    parent.scope_id = 40;
    child.scope_id = 41;
    child.parent_scope_id = 40;
    child.privacy_level = 2;
    report.scopes = {parent, child};
    deliver(report, 3);
    EXPECT_TRUE(scopes->is_recovering());
    deliver(DBNET::Scope_report_ind(), 4);
    EXPECT_FALSE(scopes->is_recovering());
    DBNET::Scope_create_ind made = sent<DBNET::Scope_create_ind>(global(), 1);
    EXPECT_EQ(made.creator_id, 3u);
    EXPECT_EQ(made.scope_id, 42u);
    EXPECT_EQ(made.privacy_level, 1);
    ASSERT_NE(scopes->lookup_scope(41), nullptr);
    EXPECT_EQ(scopes->lookup_scope(41)->get_parent(), scopes->lookup_scope(40));
    EXPECT_TRUE(log.contains("Scope manager recovery finished."));
}

TEST_F(Cluster_manager_test, a_waiting_scope_request_is_sent_again_to_the_new_synchronizer)
{
    DB::Scope* made = nullptr;
    std::thread creator([&] { made = db->get_global_scope()->create_child(0); });
    ASSERT_TRUE(wait_sent_to_first(1));
    fail_over(3);
    EXPECT_EQ(types_sent_to(3), (std::vector<unsigned int>{DBNET::TAGS_REPORT_IND,
                                                           DBNET::SCOPE_CREATE_REQ,
                                                           DBNET::LOCK_REPORT_IND,
                                                           DBNET::TRANSACTION_REPORT_IND}));
    DBNET::Scope_create_ind answer;
    answer.creator_id = 2;
    answer.scope_id = 50;
    deliver(answer, 1); // the former synchronizer is not heard
    EXPECT_EQ(db->get_scope_manager()->get_nr_of_pending(), 1u);
    deliver(answer, 3);
    creator.join();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_id(), 50u);
    made->unpin();
}

} // namespace

// --- transactions ---------------------------------------------------------------------------

namespace {

using QV::DBTX::Transaction_impl;

std::vector<std::pair<unsigned int, uint32_t>> ends_and_creations(
    NET::TESTING::Recording_channel& channel)
{
    // (type, transaction id) of every creation, end and recovery end sent.
    std::vector<std::pair<unsigned int, uint32_t>> seen;
    for (const auto& sent : channel.sent) {
        const unsigned int type = DBNET::Pdu(sent.message, 1).get_type();
        DBNET::Transaction_create_ind created;
        DBNET::Transaction_end_ind ended;
        if (DBNET::parse(sent.message, &created))
            seen.emplace_back(type, created.transaction_id);
        else if (DBNET::parse(sent.message, &ended))
            seen.emplace_back(type, ended.transaction_id);
        else if (type == DBNET::TRANSACTION_RECOVERY_END_IND)
            seen.emplace_back(type, 0);
    }
    return seen;
}

} // namespace

TEST_F(Cluster_manager_test, a_transaction_here_is_made_and_ended_by_the_synchronizer)
{
    DB::Transaction* t = start_transaction(nullptr, 100);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->get_id().get_uint(), 100u);
    EXPECT_EQ(first_to<DBNET::Transaction_create_req>(1).scope_id, 0u);
    EXPECT_TRUE(t->commit());
    DBNET::Transaction_end_req asked = first_to<DBNET::Transaction_end_req>(1);
    EXPECT_EQ(asked.transaction_id, 100u);
    EXPECT_EQ(asked.result_flags, 1);
    // Open here until the synchronizer has ordered the end.
    EXPECT_TRUE(t->is_open());
    DBNET::Transaction_end_ind end;
    end.transaction_id = 100;
    end.result_flags = 1;
    end.visibility_id = 104;
    deliver(end, 3); // not the synchronizer
    EXPECT_TRUE(t->is_open());
    deliver(end, 1);
    EXPECT_EQ(static_cast<Transaction_impl*>(t)->get_state(), Transaction_impl::COMMITTED);
    EXPECT_EQ(static_cast<Transaction_impl*>(t)->get_visibility_id().get_uint(), 104u);
    t->unpin();
}

TEST_F(Cluster_synchronizer_test, the_synchronizer_numbers_every_transaction_and_only_a_creator_ends_one)
{
    DBNET::Transaction_create_req request;
    deliver(request, 3);
    DB::Transaction* own = db->get_global_scope()->start_transaction();
    EXPECT_EQ(own->get_id().get_uint(), 1u);
    deliver(request, 3);

    DBNET::Transaction_end_req end;
    end.transaction_id = 0;
    end.result_flags = 1;
    deliver(end, 4); // not its creator
    deliver(end, 3);
    cluster.join(3, false); // transaction 2 is left open by its creator
    own->abort();
    own->unpin();

    typedef std::pair<unsigned int, uint32_t> Seen;
    const std::vector<Seen> wanted = {
        {DBNET::TRANSACTION_CREATE_IND, 0}, {DBNET::TRANSACTION_CREATE_IND, 1},
        {DBNET::TRANSACTION_CREATE_IND, 2}, {DBNET::TRANSACTION_END_IND, 0},
        {DBNET::TRANSACTION_END_IND, 2},    {DBNET::TRANSACTION_END_IND, 1}};
    EXPECT_EQ(ends_and_creations(global()), wanted);
    DBNET::Transaction_create_ind first = sent<DBNET::Transaction_create_ind>(global(), 0);
    EXPECT_EQ(first.creator_id, 3u);
    DBNET::Transaction_end_ind committed = sent<DBNET::Transaction_end_ind>(global(), 3);
    EXPECT_EQ(committed.result_flags, 1);
    EXPECT_EQ(committed.visibility_id, 3u);
    DBNET::Transaction_end_ind aborted = sent<DBNET::Transaction_end_ind>(global(), 4);
    EXPECT_EQ(aborted.result_flags, 0);
}

TEST_F(Cluster_manager_test, a_commit_asked_of_a_synchronizer_that_died_is_asked_of_the_next)
{
    DB::Transaction* t = start_transaction(nullptr, 100);
    EXPECT_TRUE(t->commit());
    fail_over(3);
    DBNET::Transaction_report_ind report = first_to<DBNET::Transaction_report_ind>(3);
    EXPECT_EQ(report.next_transaction_id, 101u);
    ASSERT_EQ(report.transactions.size(), 1u);
    EXPECT_EQ(report.transactions[0].transaction_id, 100u);
    EXPECT_EQ(report.transactions[0].creator_id, 2u);
    EXPECT_EQ(report.transactions[0].state, 0u);
    const std::vector<unsigned int> types = types_sent_to(3);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), DBNET::TRANSACTION_END_REQ);
    EXPECT_EQ(first_to<DBNET::Transaction_end_req>(3).result_flags, 1);

    DBNET::Transaction_end_ind end;
    end.transaction_id = 100;
    end.result_flags = 1;
    end.visibility_id = 101;
    deliver(end, 1); // the former synchronizer is not heard any more
    EXPECT_TRUE(t->is_open());
    deliver(end, 3);
    EXPECT_EQ(static_cast<Transaction_impl*>(t)->get_state(), Transaction_impl::COMMITTED);
    t->unpin();
}

TEST_F(Cluster_manager_test, a_new_synchronizer_tells_every_host_the_ends_it_learnt_and_aborts_the_former_ones)
{
    DBTX::Transaction_manager* transactions = db->get_transaction_manager();
    fail_over(2);
    EXPECT_TRUE(transactions->is_recovering());
    DBNET::Transaction_create_req request;
    deliver(request, 4); // waits for the reports

    DBNET::Transaction_state_record committed;
    committed.transaction_id = 7;
    committed.creator_id = 3;
    committed.state = 1;
    committed.visibility_id = 9;
    DBNET::Transaction_state_record former;
    former.transaction_id = 8;
    former.creator_id = 1;
    DBNET::Transaction_report_ind from_3;
    from_3.next_transaction_id = 10;
    from_3.transactions = {committed, former};
    deliver(from_3, 3);
    EXPECT_TRUE(transactions->is_recovering());
    // Host 4 never heard of the commit.
    DBNET::Transaction_state_record open = committed;
    open.state = 0;
    open.visibility_id = 0;
    DBNET::Transaction_report_ind from_4;
    from_4.next_transaction_id = 9;
    from_4.transactions = {open};
    deliver(from_4, 4);
    EXPECT_FALSE(transactions->is_recovering());

    typedef std::pair<unsigned int, uint32_t> Seen;
    const std::vector<Seen> wanted = {{DBNET::TRANSACTION_END_IND, 7},
                                      {DBNET::TRANSACTION_CREATE_IND, 10},
                                      {DBNET::TRANSACTION_END_IND, 8},
                                      {DBNET::TRANSACTION_RECOVERY_END_IND, 0}};
    EXPECT_EQ(ends_and_creations(global()), wanted);
    DBNET::Transaction_end_ind told;
    for (const auto& sent : global().sent)
        if (DBNET::parse(sent.message, &told) && told.transaction_id == 7)
            break;
    EXPECT_EQ(told.result_flags, 1);
    EXPECT_EQ(told.visibility_id, 9u);
    DBNET::Transaction_end_ind abort;
    for (const auto& sent : global().sent)
        if (DBNET::parse(sent.message, &abort) && abort.transaction_id == 8)
            break;
    EXPECT_EQ(abort.result_flags, 0);
    EXPECT_EQ(abort.visibility_id, 11u);
    // New transactions come after every id any host saw.
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    EXPECT_EQ(t->get_id().get_uint(), 11u);
    t->abort();
    t->unpin();
}

// The former synchronizer told this host of transaction 7's commit, and died before host 4
// heard of it: the new synchronizer tells it, whether the ended transaction is still in this
// host's set (seen by a reader) or has left it.
class Missed_end_test : public Cluster_manager_test {
protected:
    void check(uint32_t visibility, bool kept_in_set)
    {
        DBNET::Transaction_create_ind created;
        created.transaction_id = 7;
        created.creator_id = 3;
        deliver(created, 1);
        DBNET::Transaction_end_ind ended;
        ended.transaction_id = 7;
        ended.result_flags = 1;
        ended.visibility_id = visibility;
        deliver(ended, 1);
        DBTX::Transaction_manager* transactions = db->get_transaction_manager();
        Transaction_impl* kept = transactions->lookup_transaction(MATH::Wrap_counter(7));
        EXPECT_EQ(kept != nullptr, kept_in_set);
        if (kept)
            kept->unpin();

        fail_over(2);
        DBNET::Transaction_report_ind from_3;
        from_3.next_transaction_id = 10;
        deliver(from_3, 3);
        DBNET::Transaction_state_record open;
        open.transaction_id = 7;
        open.creator_id = 3;
        DBNET::Transaction_report_ind from_4;
        from_4.next_transaction_id = 8;
        from_4.transactions = {open};
        deliver(from_4, 4);
        EXPECT_FALSE(transactions->is_recovering());

        std::vector<DBNET::Transaction_end_ind> told;
        for (const auto& sent : global().sent) {
            DBNET::Transaction_end_ind end;
            if (DBNET::parse(sent.message, &end) && end.transaction_id == 7)
                told.push_back(end);
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].result_flags, 1);
        EXPECT_EQ(told[0].visibility_id, visibility);
    }
};

TEST_F(Missed_end_test, an_end_still_in_the_set_is_told_again) { check(9, true); }

TEST_F(Missed_end_test, an_end_that_left_the_set_is_told_again) { check(8, false); }
