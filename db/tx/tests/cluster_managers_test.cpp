// Tag blocks, scope ids, tag locks and transaction ids through the synchronizer of a test
// cluster whose channels record what is sent, and their rebuilding after the synchronizer
// changed.
#include "db/tx/tests/cluster_fixture.h"

#include "base/thread/testing/eventually.h"
#include "db/core/scope.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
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
    // A scope of this host's, with the id the synchronizer (host 1) answers its request with.
    DB::Scope* make_own_scope(uint32_t id)
    {
        DB::Scope* made = nullptr;
        std::thread creator([&] { made = db->get_global_scope()->create_child(0); });
        EXPECT_TRUE(wait_sent_to_first(1));
        DBNET::Scope_create_ind answer;
        answer.creator_id = 2;
        answer.scope_id = id;
        deliver(answer, 1);
        creator.join();
        return made;
    }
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

// The others dropped this synchronizer, served locks through another meanwhile and took it back:
// who holds and waits for what it learns again from their reports alone.
TEST_F(Cluster_synchronizer_test, told_again_that_it_is_the_synchronizer_it_takes_the_locks_from_the_reports)
{
    DBTX::Lock_manager* locks = db->get_lock_manager();
    deliver_tag<DBNET::Lock_tag_req>(7, 3);
    deliver_tag<DBNET::Lock_tag_req>(7, 2);
    deliver_tag<DBNET::Lock_tag_req>(8, 4);
    ASSERT_EQ(locks->get_owner_host(DB::Tag(7)), 3u);
    cluster.set_synchronizer(1);
    EXPECT_TRUE(locks->is_recovering());
    // Host 3 gave lock 7 back meanwhile and host 2 holds it; host 4 gave lock 8 back.
    DBNET::Lock_report_ind report;
    DBNET::Lock_record held;
    held.tag = 7;
    held.flags = 0x80;
    report.locks = {held};
    deliver(report, 2);
    deliver(DBNET::Lock_report_ind(), 3);
    deliver(DBNET::Lock_report_ind(), 4);
    EXPECT_FALSE(locks->is_recovering());
    EXPECT_EQ(locks->get_owner_host(DB::Tag(7)), 2u);
    EXPECT_EQ(locks->get_owner_host(DB::Tag(8)), 0u);
    deliver_tag<DBNET::Unlock_tag_req>(7, 2);
    EXPECT_EQ(locks->get_nr_of_locked_tags(), 0u);
    // Free, it is this host's at once.
    db->lock(DB::Tag(8));
    EXPECT_EQ(locks->get_owner_host(DB::Tag(8)), 1u);
    db->unlock(DB::Tag(8));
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

// --- requests, answers and recoveries at their edges ----------------------------------------

// Host 1 dies and host 2 is synchronizer now; hosts 3 and 4 ask it for a tag block, a lock
// and a scope id while it waits for their reports, and host 4 leaves before its reports came.
TEST_F(Cluster_manager_test, a_host_that_leaves_before_reporting_ends_every_recovery_and_is_served_nothing)
{
    DBTX::Tag_manager* tags = db->get_tag_manager();
    DBTX::Lock_manager* locks = db->get_lock_manager();
    DBTX::Scope_manager* scopes = db->get_scope_manager();
    fail_over(2);
    for (unsigned int host : {3u, 4u}) {
        deliver(DBNET::Tags_allocate_req(), host);
        deliver_tag<DBNET::Lock_tag_req>(9, host);
        DBNET::Scope_create_req request;
        request.privacy_level = static_cast<uint8_t>(host);
        deliver(request, host);
    }
    DBNET::Tags_report_ind tag_report;
    tag_report.next_block_start = 8193;
    deliver(tag_report, 3);
    deliver(DBNET::Lock_report_ind(), 3);
    deliver(DBNET::Scope_report_ind(), 3);
    EXPECT_TRUE(tags->is_recovering());
    EXPECT_TRUE(locks->is_recovering());
    EXPECT_TRUE(scopes->is_recovering());
    EXPECT_EQ(sent_to(3), 0u);

    cluster.join(4, false);
    EXPECT_FALSE(tags->is_recovering());
    EXPECT_FALSE(locks->is_recovering());
    EXPECT_FALSE(scopes->is_recovering());
    // Host 3 is served in its turn; nothing is made or held for host 4.
    EXPECT_EQ(types_sent_to(3),
              (std::vector<unsigned int>{DBNET::TAGS_ALLOCATE_CONF, DBNET::LOCK_TAG_IND}));
    // Past the blocks host 4, unreported, may have handed out standing in.
    EXPECT_EQ(first_to<DBNET::Tags_allocate_conf>(3).first_tag,
              16385u + DBTX::Tag_manager::RECOVERY_BLOCK_GAP * DBTX::Tag_manager::BLOCK_SIZE);
    EXPECT_EQ(sent_to(4), 0u);
    EXPECT_EQ(locks->get_owner_host(DB::Tag(9)), 3u);
    std::vector<uint32_t> made_for;
    for (const auto& s : global().sent) {
        DBNET::Scope_create_ind made;
        if (DBNET::parse(s.message, &made))
            made_for.push_back(made.creator_id);
    }
    EXPECT_EQ(made_for, std::vector<uint32_t>{3});
    EXPECT_EQ(scopes->get_nr_of_pending(), 0u);
    // Given back, the lock is free: no grant is left waiting for host 4.
    deliver_tag<DBNET::Unlock_tag_req>(9, 3);
    EXPECT_EQ(locks->get_nr_of_locked_tags(), 0u);
    EXPECT_EQ(sent_to(4), 0u);
}

// Each notice is delivered twice: from host 3, which is not the synchronizer, it changes
// nothing; the same message from the synchronizer takes effect, so it was a sound one. (Tag
// blocks, lock grants, scope ids and join answers are tested so with their managers.)
TEST_F(Cluster_manager_test, notices_of_scopes_and_transactions_are_taken_from_the_synchronizer_alone)
{
    DBTX::Scope_manager* scopes = db->get_scope_manager();
    DBTX::Transaction_manager* transactions = db->get_transaction_manager();
    auto has_transaction = [transactions](uint32_t id) {
        DBTX::Transaction_impl* found = transactions->lookup_transaction(MATH::Wrap_counter(id));
        if (found)
            found->unpin();
        return found != nullptr;
    };
    auto make_scope = [this](uint32_t id) {
        DBNET::Scope_create_ind made;
        made.creator_id = 4;
        made.scope_id = id;
        deliver(made, 1);
    };
    DBTX::Transaction_impl* ending = nullptr;
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<void(uint32_t)> send_from;
        std::function<bool()> taken;
    };
    const std::vector<Case> cases = {
        {"a scope deleted", [&] { make_scope(8); },
         [this](uint32_t host) {
             DBNET::Scope_delete_ind deleted;
             deleted.scope_id = 8;
             deliver(deleted, host);
         },
         [scopes] { return scopes->lookup_scope(8) == nullptr; }},
        {"a transaction created", [] {},
         [this](uint32_t host) {
             DBNET::Transaction_create_ind created;
             created.creator_id = 3;
             created.transaction_id = 200;
             deliver(created, host);
         },
         [&] { return has_transaction(200); }},
        {"a transaction ended",
         [&] {
             DBNET::Transaction_create_ind created;
             created.creator_id = 3;
             created.transaction_id = 201;
             deliver(created, 1);
             ending = transactions->lookup_transaction(MATH::Wrap_counter(201));
         },
         [this](uint32_t host) {
             DBNET::Transaction_end_ind end;
             end.transaction_id = 201;
             end.result_flags = DBNET::TRANSACTION_COMMIT;
             end.visibility_id = 202;
             deliver(end, host);
         },
         [&] { return ending && ending->get_state() == DBTX::Transaction_impl::COMMITTED; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        c.send_from(3);
        EXPECT_FALSE(c.taken());
        c.send_from(1);
        EXPECT_TRUE(c.taken());
    }
    ASSERT_NE(ending, nullptr);
    ending->unpin();
}

// Requests only the synchronizer serves, sent to this host while host 1 is synchronizer,
// wait here in case this host is the next one; when host 3 becomes it instead, they go.
TEST_F(Cluster_manager_test, requests_sent_to_a_host_that_is_not_the_synchronizer_are_never_served_there)
{
    deliver(DBNET::Tags_allocate_req(), 4);
    deliver_tag<DBNET::Lock_tag_req>(9, 4);
    DBNET::Scope_create_req scope;
    scope.privacy_level = 1;
    deliver(scope, 4);
    deliver(DBNET::Transaction_create_req(), 4);
    DBNET::Tags_report_ind report;
    report.next_block_start = 81921;
    deliver(report, 4);
    EXPECT_EQ(sent_to(4), 0u);
    EXPECT_EQ(db->get_nr_of_held_for_synchronizer(), 5u);

    fail_over(3);
    EXPECT_EQ(db->get_nr_of_held_for_synchronizer(), 0u);
    EXPECT_EQ(sent_to(4), 0u);
    EXPECT_EQ(db->get_lock_manager()->get_nr_of_locked_tags(), 0u);
    EXPECT_EQ(db->get_tag_manager()->get_next_block_start(), 1u);
    for (const auto& s : global().sent) {
        const unsigned int type = DBNET::Pdu(s.message, 1).get_type();
        EXPECT_NE(type, DBNET::SCOPE_CREATE_IND);
        EXPECT_NE(type, DBNET::TRANSACTION_CREATE_IND);
    }
}

// The synchronizer's counter reaches the end of the tag space: the last block goes out once,
// then an answer that no block is left; a host told so stops waiting and asks no more.
TEST_F(Cluster_synchronizer_test, the_last_tag_block_goes_out_once_and_then_none)
{
    db->get_tag_manager()->set_lowest_tag(DB::Tag(0xFFFFE001u));
    deliver(DBNET::Tags_allocate_req(), 3);
    deliver(DBNET::Tags_allocate_req(), 4);
    ASSERT_NE(to(3), nullptr);
    ASSERT_NE(to(4), nullptr);
    EXPECT_EQ(sent<DBNET::Tags_allocate_conf>(*to(3), 0).first_tag, 0xFFFFE001u);
    EXPECT_EQ(sent<DBNET::Tags_allocate_conf>(*to(4), 0).first_tag, 0u);
    EXPECT_EQ(db->allocate_tag(), DB::Tag());
}

TEST_F(Cluster_manager_test, a_host_told_that_no_tags_are_left_stops_waiting_and_asks_no_more)
{
    DBTX::Tag_manager* tags = db->get_tag_manager();
    DB::Tag got(1);
    std::thread waiting([&] { got = db->allocate_tag(); });
    ASSERT_TRUE(eventually([&] { return tags->get_nr_of_waiting() == 1; }));
    deliver(DBNET::Tags_allocate_conf(), 1); // first tag 0: none left
    waiting.join();
    EXPECT_EQ(got, DB::Tag());
    EXPECT_TRUE(log.contains("No tags left to store new elements under."));
    EXPECT_EQ(db->allocate_tag(), DB::Tag());
    EXPECT_EQ(types_sent_to(1), std::vector<unsigned int>{DBNET::TAGS_ALLOCATE_REQ});
}

// --- bounded waits for the synchronizer ------------------------------------------------------

// How a wait on the synchronizer that finds no answer is set up, and what its error names.
struct Unanswered_case {
    const char* name;
    bool synchronizer; // this host is named the synchronizer and awaits hosts 3 and 4
    const char* awaited;
};

const Unanswered_case UNANSWERED[] = {
    {"asking host 1", false, "the synchronizer (host 1) did not answer"},
    {"recovering", true, "this host, the synchronizer, still waits for the reports of hosts 3, 4"},
};

// A block that never comes (the synchronizer's answer lost, or reports awaited from hosts that
// are gone) fails the store that needed it within the bound, with the reason; a later store
// asks again and takes the block that then comes.
TEST_F(Cluster_manager_test, a_tag_block_that_never_comes_fails_the_store_within_the_bound)
{
    for (const Unanswered_case& c : UNANSWERED) {
        SCOPED_TRACE(c.name);
        if (c.synchronizer)
            fail_over(2);
        DBTX::Tag_manager* tags = db->get_tag_manager();
        tags->set_block_wait(0.2);
        std::atomic<int> got{-1};
        std::thread waiting([&] { got = static_cast<int>(db->allocate_tag().get_uint()); });
        const bool answered = eventually([&] { return got.load() != -1; }, std::chrono::seconds(10));
        if (!answered) {
            // Lets the thread go all the same, so that the test ends.
            DBNET::Tags_allocate_conf block;
            block.first_tag = 1;
            deliver(block, 1);
            DBNET::Tags_report_ind report;
            report.next_block_start = 1;
            deliver(report, 3);
            deliver(report, 4);
        }
        waiting.join();
        ASSERT_TRUE(answered);
        EXPECT_EQ(got.load(), 0);
        EXPECT_TRUE(log.contains(std::string("No tag block came within 0.2 s: ") + c.awaited))
            << log.all_text();
        EXPECT_EQ(tags->get_nr_of_waiting(), 0u);
        if (c.synchronizer)
            continue;
        tags->set_block_wait(30.0);
        std::thread again([&] { got = static_cast<int>(db->allocate_tag().get_uint()); });
        ASSERT_TRUE(eventually([&] { return tags->get_nr_of_waiting() == 1; }));
        EXPECT_EQ(types_sent_to(1), (std::vector<unsigned int>{DBNET::TAGS_ALLOCATE_REQ,
                                                               DBNET::TAGS_ALLOCATE_REQ}));
        DBNET::Tags_allocate_conf block;
        block.first_tag = 8193;
        deliver(block, 1);
        again.join();
        EXPECT_EQ(got.load(), 8193);
        // The next case starts with no tags here again.
        std::vector<DB::Tag> rest(DBTX::Tag_manager::BLOCK_SIZE - 1);
        tags->allocate_tags(rest.data(), rest.size());
    }
}

// A transaction the synchronizer never creates comes back aborted within the bound, with the
// reason: it takes no store and its commit fails. The creation that comes for it after all is
// ended again, as nobody waits for it.
TEST_F(Cluster_manager_test, a_transaction_the_synchronizer_never_creates_comes_back_aborted_within_the_bound)
{
    for (const Unanswered_case& c : UNANSWERED) {
        SCOPED_TRACE(c.name);
        if (c.synchronizer)
            fail_over(2);
        DBTX::Transaction_manager* transactions = db->get_transaction_manager();
        transactions->set_creation_wait(0.2);
        std::atomic<DB::Transaction*> made{nullptr};
        std::thread starter([&] { made = db->get_global_scope()->start_transaction(); });
        const bool answered =
            eventually([&] { return made.load() != nullptr; }, std::chrono::seconds(10));
        if (!answered) {
            DBNET::Transaction_create_ind created;
            created.creator_id = 2;
            created.transaction_id = 100;
            deliver(created, 1);
            DBNET::Transaction_report_ind report;
            deliver(report, 3);
            deliver(report, 4);
        }
        starter.join();
        ASSERT_TRUE(answered);
        DB::Transaction* t = made.load();
        EXPECT_TRUE(log.contains(std::string("No transaction could be started within 0.2 s: ") +
                                 c.awaited))
            << log.all_text();
        EXPECT_FALSE(t->is_open());
        EXPECT_EQ(t->store(new db_test::Box(5)), DB::Tag());
        EXPECT_FALSE(t->commit());
        t->unpin();
        EXPECT_EQ(transactions->get_nr_of_pending(), 0u);
        if (c.synchronizer)
            continue;
        forget_sent();
        DBNET::Transaction_create_ind late;
        late.creator_id = 2;
        late.transaction_id = 100;
        deliver(late, 1);
        const DBNET::Transaction_end_req end = last<DBNET::Transaction_end_req>(to(1));
        EXPECT_EQ(end.transaction_id, 100u);
        EXPECT_EQ(end.result_flags & DBNET::TRANSACTION_COMMIT, 0u);
    }
}

// A scope the synchronizer never makes fails its creation within the bound, with the reason,
// and the caller gets no scope rather than a wait without end. The creation that comes for it
// after all makes nothing that stays: nobody waits for it, and its deletion is asked for.
TEST_F(Cluster_manager_test, a_scope_the_synchronizer_never_makes_fails_its_creation_within_the_bound)
{
    for (const Unanswered_case& c : UNANSWERED) {
        SCOPED_TRACE(c.name);
        if (c.synchronizer)
            fail_over(2);
        DBTX::Scope_manager* scopes = db->get_scope_manager();
        scopes->set_creation_wait(0.2);
        const size_t before = scopes->get_nr_of_scopes();
        std::atomic<bool> done{false};
        DB::Scope* made = nullptr;
        std::thread creator([&] {
            made = db->get_global_scope()->create_child(2);
            done = true;
        });
        const bool answered = eventually([&] { return done.load(); }, std::chrono::seconds(10));
        if (!answered) {
            // Lets the thread go all the same, so that the test ends.
            DBNET::Scope_create_ind created;
            created.creator_id = 2;
            created.scope_id = 500;
            created.privacy_level = 2;
            deliver(created, 1);
            deliver(DBNET::Scope_report_ind(), 3);
            deliver(DBNET::Scope_report_ind(), 4);
        }
        creator.join();
        ASSERT_TRUE(answered);
        EXPECT_EQ(made, nullptr);
        EXPECT_TRUE(log.contains(std::string("No scope could be created within 0.2 s: ") +
                                 c.awaited))
            << log.all_text();
        EXPECT_EQ(scopes->get_nr_of_pending(), 0u);
        if (c.synchronizer)
            continue;
        forget_sent();
        DBNET::Scope_create_ind late;
        late.creator_id = 2;
        late.scope_id = 600;
        late.privacy_level = 2;
        deliver(late, 1);
        EXPECT_EQ(scopes->get_nr_of_scopes(), before);
        EXPECT_EQ(last<DBNET::Scope_delete_req>(to(1)).scope_id, 600u);
    }
}

// Threads of this host wait for a tag block, a lock and a scope id from host 1; hosts 3 and 4
// leave and then host 1 dies, so this host is synchronizer with nobody to hear from: it
// serves its own threads at once.
TEST_F(Cluster_manager_test, a_synchronizer_left_alone_serves_the_threads_that_asked_the_former_one)
{
    std::atomic<uint32_t> tag(0);
    std::atomic<bool> locked(false);
    std::atomic<uint32_t> scope_id(0);
    std::thread tagger([&] { tag = db->allocate_tag().get_uint(); });
    std::thread locker([&] {
        db->lock(DB::Tag(5));
        locked = true;
        db->unlock(DB::Tag(5));
    });
    std::thread scoper([&] {
        DB::Scope* made = db->get_global_scope()->create_child(2);
        scope_id = made ? made->get_id() : 0;
        if (made)
            made->unpin();
    });
    ASSERT_TRUE(wait_sent_to_first(3));
    cluster.join(3, false);
    cluster.join(4, false);
    fail_over(2);
    const bool served = eventually([&] { return tag != 0 && locked && scope_id != 0; },
                                   std::chrono::seconds(10));
    if (!served) {
        // Lets the threads go all the same, from a synchronizer that answers, so that the
        // test ends.
        cluster.set_synchronizer(3);
        DBNET::Tags_allocate_conf block;
        block.first_tag = 8193;
        deliver(block, 3);
        deliver_tag<DBNET::Lock_tag_ind>(5, 3);
        DBNET::Scope_create_ind made;
        made.creator_id = 2;
        made.scope_id = 1;
        made.privacy_level = 2;
        deliver(made, 3);
    }
    tagger.join();
    locker.join();
    scoper.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(tag.load(), 8193u);
    EXPECT_TRUE(locked.load());
    // Past the ids a former synchronizer may have given its own threads unheard.
    EXPECT_EQ(scope_id.load(), 1u + DBTX::Scope_manager::RECOVERY_ID_GAP);
}

// Two threads of this host ask the synchronizer for the same lock, and two for scopes of the
// same parent and level: each answer serves the thread that asked first.
TEST_F(Cluster_manager_test, threads_that_asked_the_synchronizer_are_served_in_the_order_they_asked)
{
    DB::Scope* scope[2] = {nullptr, nullptr};
    std::thread first_scope([&] { scope[0] = db->get_global_scope()->create_child(3); });
    ASSERT_TRUE(wait_sent_to_first(1));
    std::thread second_scope([&] { scope[1] = db->get_global_scope()->create_child(3); });
    ASSERT_TRUE(wait_sent_to_first(2));
    for (uint32_t id : {7u, 8u}) {
        DBNET::Scope_create_ind answer;
        answer.creator_id = 2;
        answer.scope_id = id;
        answer.privacy_level = 3;
        deliver(answer, 1);
    }
    first_scope.join();
    second_scope.join();
    ASSERT_TRUE(scope[0] && scope[1]);
    EXPECT_EQ(scope[0]->get_id(), 7u);
    EXPECT_EQ(scope[1]->get_id(), 8u);
    scope[0]->unpin();
    scope[1]->unpin();

    DBTX::Lock_manager* locks = db->get_lock_manager();
    std::atomic<int> holder(0);
    std::atomic<bool> release[3] = {{false}, {false}, {false}};
    auto locker = [&](int n) {
        return std::thread([&, n] {
            db->lock(DB::Tag(5));
            holder = n;
            while (!release[n].load())
                std::this_thread::yield();
            holder = 0;
            db->unlock(DB::Tag(5));
        });
    };
    const size_t asked = sent_to(1);
    std::thread one = locker(1);
    ASSERT_TRUE(wait_sent_to_first(asked + 1));
    std::thread two = locker(2);
    ASSERT_TRUE(wait_sent_to_first(asked + 2));
    deliver_tag<DBNET::Lock_tag_ind>(5, 1);
    EXPECT_TRUE(eventually([&] { return holder.load() == 1; }));
    release[1] = true;
    one.join();
    // Given back to the synchronizer, which grants the next request; this host keeps the
    // lock's record for the thread still waiting.
    EXPECT_EQ(types_sent_to(1).back(), DBNET::UNLOCK_TAG_REQ);
    EXPECT_EQ(locks->get_nr_of_locked_tags(), 1u);
    EXPECT_EQ(holder.load(), 0);
    deliver_tag<DBNET::Lock_tag_ind>(5, 1);
    EXPECT_TRUE(eventually([&] { return holder.load() == 2; }));
    release[2] = true;
    two.join();
    const std::vector<unsigned int> types = types_sent_to(1);
    EXPECT_EQ(std::count(types.begin(), types.end(), DBNET::LOCK_TAG_REQ), 2);
    EXPECT_EQ(std::count(types.begin(), types.end(), DBNET::UNLOCK_TAG_REQ), 2);
    EXPECT_EQ(locks->get_nr_of_locked_tags(), 0u);
}

// The next block start moves only forward, to a block start: from a block granted, a tag
// seen in use elsewhere, and, on a new synchronizer, past every report.
TEST_F(Cluster_manager_test, the_next_block_start_moves_forward_to_block_starts_only)
{
    DBTX::Tag_manager* tags = db->get_tag_manager();
    ASSERT_EQ(tags->get_next_block_start(), 1u);
    DBNET::Tags_allocate_conf block;
    block.first_tag = 1;
    deliver(block, 1);
    EXPECT_EQ(tags->get_next_block_start(), 8193u);
    tags->register_tag(DB::Tag(5)); // in a block already passed
    EXPECT_EQ(tags->get_next_block_start(), 8193u);
    tags->register_tag(DB::Tag(8193));
    EXPECT_EQ(tags->get_next_block_start(), 16385u);
    tags->register_tag(DB::Tag(40000));
    EXPECT_EQ(tags->get_next_block_start(), 40961u);
    block.first_tag = 8193; // granted late, below what was seen since
    deliver(block, 1);
    EXPECT_EQ(tags->get_next_block_start(), 40961u);
    EXPECT_TRUE(tags->get_local_tag_flag(DB::Tag(8193)));
}

// The net names this host the synchronizer a moment before the change reaches the managers:
// a thread that needs a block meanwhile waits for the reports the change brings instead of
// taking one from the counter as it was, which the others' blocks may lie past.
TEST_F(Cluster_manager_test, a_block_needed_as_this_host_becomes_the_synchronizer_waits_for_the_reports)
{
    DBTX::Tag_manager* tags = db->get_tag_manager();
    DBNET::Tags_allocate_conf block;
    block.first_tag = 1;
    deliver(block, 1);
    std::vector<DB::Tag> used(DBTX::Tag_manager::BLOCK_SIZE);
    tags->allocate_tags(used.data(), used.size());
    cluster.join(1, false);
    // The database's view moves first, and the managers are told after it.
    cluster.synchronizer_id = 2;
    db->get_net()->update_synchronizer();
    DB::Tag tag;
    std::thread taker([&] { tag = tags->allocate_tag(); });
    EXPECT_TRUE(eventually([&] { return tags->get_nr_of_waiting() == 1; }));
    cluster.set_synchronizer(2);
    DBNET::Tags_report_ind report;
    report.next_block_start = 16385; // host 3 holds the second block
    deliver(report, 3);
    report.next_block_start = 8193;
    deliver(report, 4);
    taker.join();
    // A block past host 3's report, as after any recovery.
    EXPECT_EQ(tag.get_uint(), 24577u);
}

TEST_F(Cluster_manager_test, a_new_synchronizer_starts_its_blocks_past_a_report_that_is_no_block_start)
{
    DBTX::Tag_manager* tags = db->get_tag_manager();
    fail_over(2);
    DBNET::Tags_report_ind odd;
    odd.next_block_start = 8200; // a host whose lowest tag was set where no block starts
    deliver(odd, 3);
    DBNET::Tags_report_ind low;
    low.next_block_start = 1;
    deliver(low, 4);
    EXPECT_FALSE(tags->is_recovering());
    EXPECT_EQ(tags->get_next_block_start(), 16385u);
    EXPECT_EQ(db->allocate_tag().get_uint(), 16385u);
}

TEST_F(Cluster_synchronizer_test, a_lock_held_by_another_host_is_not_given_back_from_here)
{
    deliver_tag<DBNET::Lock_tag_req>(7, 3);
    ASSERT_EQ(db->get_lock_manager()->get_owner_host(DB::Tag(7)), 3u);
    db->unlock(DB::Tag(7));
    EXPECT_TRUE(log.contains("Unlocking lock 7 not held by this host"));
    EXPECT_EQ(db->get_lock_manager()->get_owner_host(DB::Tag(7)), 3u);
    deliver_tag<DBNET::Lock_tag_req>(7, 4);
    EXPECT_EQ(grants_to(4), std::vector<uint32_t>{});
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
    EXPECT_EQ(made.scope_id, 42u + DBTX::Scope_manager::RECOVERY_ID_GAP);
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

TEST_F(Cluster_manager_test, a_scope_made_again_for_a_request_already_answered_is_deleted_again)
{
    DB::Scope* made = make_own_scope(50);
    ASSERT_NE(made, nullptr);
    // The request went twice, as a host taken back after it was dropped sends it again.
    DBNET::Scope_create_ind answer;
    answer.creator_id = 2;
    answer.scope_id = 51;
    deliver(answer, 1);
    DBTX::Scope_manager* scopes = db->get_scope_manager();
    EXPECT_EQ(scopes->lookup_scope(51), nullptr);
    EXPECT_EQ(first_to<DBNET::Scope_delete_req>(1).scope_id, 51u);
    EXPECT_EQ(scopes->lookup_scope(50), made);
    made->unpin();
}

// A scope this host let go, whose deletion it asked of a synchronizer that died before it told
// anyone: the other hosts would keep the scope for good.
class Scope_deleted_before_failover_test : public Cluster_manager_test {
protected:
    void delete_own_scope()
    {
        DB::Scope* made = make_own_scope(60);
        ASSERT_NE(made, nullptr);
        made->unpin();
        ASSERT_EQ(last<DBNET::Scope_delete_req>(to(1)).scope_id, 60u);
    }
    DBTX::Scope_manager* scopes() { return db->get_scope_manager(); }
};

TEST_F(Scope_deleted_before_failover_test, the_deletion_is_asked_again_of_the_new_synchronizer)
{
    delete_own_scope();
    fail_over(3);
    EXPECT_EQ(first_to<DBNET::Scope_delete_req>(3).scope_id, 60u);
    // The others still report the scope; it is not made again here.
    DBNET::Scope_report_ind report;
    DBNET::Scope_record record;
    record.scope_id = 60;
    report.scopes = {record};
    deliver(report, 4);
    EXPECT_EQ(scopes()->lookup_scope(60), nullptr);
    DBNET::Scope_delete_ind deleted;
    deleted.scope_id = 60;
    deliver(deleted, 3);
    EXPECT_FALSE(log.contains("Got scope delete request but have no such scope."));
}

TEST_F(Scope_deleted_before_failover_test, a_host_that_becomes_the_synchronizer_tells_all_once_it_recovered)
{
    delete_own_scope();
    fail_over(2);
    DBNET::Scope_report_ind report;
    DBNET::Scope_record record;
    record.scope_id = 60;
    report.scopes = {record};
    deliver(report, 3);
    deliver(report, 4);
    ASSERT_FALSE(scopes()->is_recovering());
    EXPECT_EQ(scopes()->lookup_scope(60), nullptr);
    bool told = false;
    for (const auto& sent : global().sent) {
        DBNET::Scope_delete_ind indication;
        if (DBNET::Pdu(sent.message, 1).get_type() == DBNET::SCOPE_DELETE_IND &&
            DBNET::parse(sent.message, &indication) && indication.scope_id == 60)
            told = true;
    }
    EXPECT_TRUE(told);
}

// The synchronizer's word that a scope was deleted drops the pin the manager keeps for its
// creator; what a local holder pins here (a transaction of another host reading through a
// scope not heard of yet, this host's own scope) stays until the holder lets it go.
TEST_F(Cluster_manager_test, a_deletion_from_the_synchronizer_never_frees_a_scope_held_here)
{
    DBTX::Scope_manager* scopes = db->get_scope_manager();
    struct Case {
        const char* name;
        std::function<DB::Scope*()> hold;
    };
    const std::vector<Case> cases = {
        {"a placeholder a transaction pins", [scopes] { return scopes->get_scope(70).release(); }},
        {"a placeholder confirmed after it was pinned",
         [this, scopes] {
             DB::Scope* held = scopes->get_scope(71).release();
             DBNET::Scope_create_ind made;
             made.creator_id = 4;
             made.scope_id = 71;
             deliver(made, 1);
             return held;
         }},
        {"this host's own scope", [this] { return make_own_scope(72); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DB::Scope* held = c.hold();
        ASSERT_NE(held, nullptr);
        const uint32_t id = held->get_id();
        DBNET::Scope_delete_ind deleted;
        deleted.scope_id = id;
        deliver(deleted, 1);
        EXPECT_EQ(scopes->lookup_scope(id), nullptr);
        EXPECT_EQ(static_cast<DBTX::Scope_impl*>(held)->get_pin_count(), 1);
        held->unpin();
    }
}

TEST_F(Cluster_synchronizer_test, a_peer_asking_to_delete_the_synchronizers_own_scope_leaves_it_pinned)
{
    DB::Scope* own = db->get_global_scope()->create_child(1);
    ASSERT_NE(own, nullptr);
    DBNET::Scope_delete_req gone;
    gone.scope_id = own->get_id();
    deliver(gone, 3);
    EXPECT_EQ(db->get_scope_manager()->lookup_scope(gone.scope_id), nullptr);
    EXPECT_EQ(static_cast<DBTX::Scope_impl*>(own)->get_pin_count(), 1);
    own->unpin();
}

} // namespace

// --- transactions ---------------------------------------------------------------------------

namespace {

using QV::DBTX::Transaction_impl;

// Every end of transaction `id` sent, in the order sent.
std::vector<DBNET::Transaction_end_ind> ends_told(NET::TESTING::Recording_channel& channel, uint32_t id)
{
    std::vector<DBNET::Transaction_end_ind> told;
    for (const auto& sent : channel.sent) {
        DBNET::Transaction_end_ind end;
        if (DBNET::parse(sent.message, &end) && end.transaction_id == id)
            told.push_back(end);
    }
    return told;
}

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
    EXPECT_EQ(asked.result_flags, DBNET::TRANSACTION_COMMIT);
    // Open here until the synchronizer has ordered the end.
    EXPECT_TRUE(t->is_open());
    DBNET::Transaction_end_ind end;
    end.transaction_id = 100;
    end.result_flags = DBNET::TRANSACTION_COMMIT;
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
    end.result_flags = DBNET::TRANSACTION_COMMIT;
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
    EXPECT_EQ(committed.result_flags, DBNET::TRANSACTION_COMMIT);
    EXPECT_EQ(committed.visibility_id, 3u);
    DBNET::Transaction_end_ind aborted = sent<DBNET::Transaction_end_ind>(global(), 4);
    EXPECT_EQ(aborted.result_flags, 0);
}

// The same moment for transaction ids: a thread that starts a transaction, and another host
// that asks for one, wait for the reports the change brings instead of taking ids from the
// counter as it was, which the others may have handed out already.
TEST_F(Cluster_manager_test, a_transaction_started_as_this_host_becomes_the_synchronizer_waits_for_the_reports)
{
    DBTX::Transaction_manager* transactions = db->get_transaction_manager();
    cluster.join(1, false);
    // The database's view moves first, and the managers are told after it.
    cluster.synchronizer_id = 2;
    db->get_net()->update_synchronizer();
    DBNET::Transaction_create_req request;
    deliver(request, 4);
    DB::Transaction* own = nullptr;
    std::thread starter([&] { own = db->get_global_scope()->start_transaction(); });
    EXPECT_TRUE(eventually([&] { return transactions->get_nr_of_pending() == 2; }));
    EXPECT_TRUE(ends_and_creations(global()).empty());
    cluster.set_synchronizer(2);
    DBNET::Transaction_report_ind from_3;
    from_3.next_transaction_id = 10; // host 3 was served ids up to 9 by host 1
    deliver(from_3, 3);
    DBNET::Transaction_report_ind from_4;
    from_4.next_transaction_id = 9;
    deliver(from_4, 4);
    starter.join();
    ASSERT_NE(own, nullptr);
    // Both past host 3's report, in the order they asked.
    typedef std::pair<unsigned int, uint32_t> Seen;
    const std::vector<Seen> created = {{DBNET::TRANSACTION_CREATE_IND, 10},
                                       {DBNET::TRANSACTION_CREATE_IND, 11}};
    std::vector<Seen> seen;
    for (const Seen& s : ends_and_creations(global()))
        if (s.first == DBNET::TRANSACTION_CREATE_IND)
            seen.push_back(s);
    EXPECT_EQ(seen, created);
    EXPECT_EQ(own->get_id().get_uint(), 11u);
    own->abort();
    own->unpin();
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
    EXPECT_EQ(first_to<DBNET::Transaction_end_req>(3).result_flags, DBNET::TRANSACTION_COMMIT);

    DBNET::Transaction_end_ind end;
    end.transaction_id = 100;
    end.result_flags = DBNET::TRANSACTION_COMMIT;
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
    const std::vector<DBNET::Transaction_end_ind> told = ends_told(global(), 7);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0].result_flags, DBNET::TRANSACTION_COMMIT);
    EXPECT_EQ(told[0].visibility_id, 9u);
    const std::vector<DBNET::Transaction_end_ind> aborted = ends_told(global(), 8);
    ASSERT_FALSE(aborted.empty());
    EXPECT_EQ(aborted[0].result_flags, 0);
    EXPECT_EQ(aborted[0].visibility_id, 11u);
    // New transactions come after every id any host saw.
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    EXPECT_EQ(t->get_id().get_uint(), 11u);
    t->abort();
    t->unpin();
}

// Host 4 comes back from standing in with a counter far ahead, and its report comes first:
// the commit host 3 reports after it, never heard of here, is below that counter all the
// same, and is still told to every host, some of which may not know of it.
TEST_F(Cluster_manager_test,
       a_commit_reported_after_a_report_with_a_later_next_id_is_still_told_to_every_host)
{
    DBTX::Transaction_manager* transactions = db->get_transaction_manager();
    fail_over(2);
    DBNET::Transaction_report_ind from_4;
    from_4.next_transaction_id = 20;
    deliver(from_4, 4);
    EXPECT_TRUE(transactions->is_recovering());
    DBNET::Transaction_state_record committed;
    committed.transaction_id = 7;
    committed.creator_id = 3;
    committed.state = 1;
    committed.visibility_id = 9;
    DBNET::Transaction_report_ind from_3;
    from_3.next_transaction_id = 10;
    from_3.transactions = {committed};
    deliver(from_3, 3);
    EXPECT_FALSE(transactions->is_recovering());

    const std::vector<DBNET::Transaction_end_ind> told = ends_told(global(), 7);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0].result_flags, DBNET::TRANSACTION_COMMIT);
    EXPECT_EQ(told[0].visibility_id, 9u);
    // New transactions still come after every id any host saw.
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    EXPECT_EQ(t->get_id().get_uint(), 20u);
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
        ended.result_flags = DBNET::TRANSACTION_COMMIT;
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

        const std::vector<DBNET::Transaction_end_ind> told = ends_told(global(), 7);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].result_flags, DBNET::TRANSACTION_COMMIT);
        EXPECT_EQ(told[0].visibility_id, visibility);
    }
};

TEST_F(Missed_end_test, an_end_still_in_the_set_is_told_again) { check(9, true); }

TEST_F(Missed_end_test, an_end_that_left_the_set_is_told_again) { check(8, false); }

// --- a host the synchronizer dropped and took back ---------------------------------------------

namespace {

using QV::DBTX::Transaction_impl;

// The transaction host 3 asked for, ended at its request; it asks for the end again, with
// either flag, as a host does that did not hear the answer. `kept_in_set`: a transaction of
// the synchronizer's, open from before, keeps the ended one in the set.
class Repeated_end_test : public Cluster_synchronizer_test {
protected:
    void check(bool kept_in_set)
    {
        DB::Transaction* older = kept_in_set ? db->get_global_scope()->start_transaction() : nullptr;
        DBNET::Transaction_create_req request;
        deliver(request, 3);
        DBNET::Transaction_create_ind made = sent<DBNET::Transaction_create_ind>(
            global(), global().sent.size() - 1);
        DBNET::Transaction_end_req end;
        end.transaction_id = made.transaction_id;
        end.result_flags = DBNET::TRANSACTION_COMMIT;
        deliver(end, 3);
        DBTX::Transaction_manager* transactions = db->get_transaction_manager();
        Transaction_impl* ended =
            transactions->lookup_transaction(MATH::Wrap_counter(made.transaction_id));
        EXPECT_EQ(ended != nullptr, kept_in_set);
        if (ended)
            ended->unpin();
        const DBNET::Transaction_end_ind told =
            sent<DBNET::Transaction_end_ind>(global(), global().sent.size() - 1);
        forget_sent();

        for (uint8_t flags : {DBNET::TRANSACTION_COMMIT, uint8_t(0)}) {
            end.result_flags = flags;
            deliver(end, 3);
        }
        EXPECT_TRUE(global().sent.empty());
        NET::TESTING::Recording_channel* answers = to(3);
        ASSERT_NE(answers, nullptr);
        ASSERT_EQ(answers->sent.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const DBNET::Transaction_end_ind again = sent<DBNET::Transaction_end_ind>(*answers, i);
            EXPECT_EQ(again.transaction_id, made.transaction_id);
            EXPECT_EQ(again.result_flags, DBNET::TRANSACTION_COMMIT);
            EXPECT_EQ(again.visibility_id, told.visibility_id);
        }
        if (older) {
            older->abort();
            older->unpin();
        }
    }
};

TEST_F(Repeated_end_test, an_end_still_in_the_set_is_answered_to_the_asker_as_it_was)
{
    check(true);
}

TEST_F(Repeated_end_test, an_end_that_left_the_set_is_answered_to_the_asker_as_it_was)
{
    check(false);
}

// Host 2, joined, is dropped and taken back: the synchronizer's join answer comes again, with
// its transactions and latest ends.
class Rejoin_test : public Cluster_manager_test {
protected:
    Rejoin_test()
    {
        DBNET::Join_ind join;
        join.host_id = 2;
        deliver(join, 1);
    }
    static DBNET::Join_transaction_record record(uint32_t id, uint32_t creator, uint8_t state,
                                                 uint32_t visibility)
    {
        DBNET::Join_transaction_record made;
        made.transaction_id = id;
        made.creator_id = creator;
        made.state = state;
        made.visibility_id = visibility;
        return made;
    }
    void rejoin(const std::vector<DBNET::Join_transaction_record>& records, uint32_t from,
                bool multicast = false)
    {
        DBNET::Join_ind again;
        again.host_id = 2;
        again.transactions = records;
        deliver(again, from, multicast);
    }
    static constexpr int GONE = -1;
    // The state of transaction id here, or GONE.
    int state_of(uint32_t id)
    {
        Transaction_impl* transaction =
            db->get_transaction_manager()->lookup_transaction(MATH::Wrap_counter(id));
        if (!transaction)
            return GONE;
        const int state = transaction->get_state();
        transaction->unpin();
        return state;
    }
};

TEST_F(Rejoin_test, what_ended_while_away_ends_here_and_what_is_unanswered_is_asked_again_once)
{
    DBNET::Transaction_create_ind other;
    other.creator_id = 3;
    other.transaction_id = 5;
    deliver(other, 1);
    DB::Transaction* own = start_transaction(nullptr, 6);
    EXPECT_TRUE(own->commit());
    DB::Transaction* asked = nullptr;
    std::thread asker([&] { asked = db->get_global_scope()->start_transaction(); });
    ASSERT_TRUE(eventually(
        [&] { return db->get_transaction_manager()->get_nr_of_pending() == 1; }));
    forget_sent();

    // Host 3's transaction was aborted, this host's own one is still open there (its end
    // request was lost), 3 ended and went here long ago, and 7 was made while away.
    const std::vector<DBNET::Join_transaction_record> records = {
        record(5, 3, Transaction_impl::ABORTED, 8), record(6, 2, Transaction_impl::OPEN, 0),
        record(3, 4, Transaction_impl::COMMITTED, 4), record(7, 4, Transaction_impl::COMMITTED, 9)};
    // Neither another host's nor the join answer that went to every host takes this one back.
    rejoin(records, 3);
    rejoin(records, 1, true);
    EXPECT_TRUE(types_sent_to(1).empty());
    EXPECT_EQ(state_of(5), Transaction_impl::OPEN);
    rejoin(records, 1);
    EXPECT_NE(state_of(5), Transaction_impl::OPEN);
    EXPECT_EQ(state_of(3), int(GONE));
    // Later ids come after the one made while away.
    EXPECT_EQ(db->get_transaction_manager()->get_next_id().get_uint(), 8u);
    EXPECT_TRUE(own->is_open());
    // The tag report moves the synchronizer's counter past the tags this host used away.
    // The reports go again, as the synchronizer may await them once more.
    EXPECT_EQ(types_sent_to(1), (std::vector<unsigned int>{DBNET::TRANSACTION_REPORT_IND,
                                                           DBNET::TRANSACTION_CREATE_REQ,
                                                           DBNET::TRANSACTION_END_REQ,
                                                           DBNET::TAGS_REPORT_IND,
                                                           DBNET::LOCK_REPORT_IND}));
    const DBNET::Transaction_report_ind report = first_to<DBNET::Transaction_report_ind>(1);
    EXPECT_EQ(report.next_transaction_id, 8u);
    EXPECT_EQ(first_to<DBNET::Transaction_end_req>(1).transaction_id, 6u);

    DBNET::Transaction_create_ind answer;
    answer.creator_id = 2;
    answer.transaction_id = 10;
    deliver(answer, 1);
    asker.join();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->get_id().get_uint(), 10u);
    // The request asked again is answered too: nobody waits for that transaction, so this
    // host has it aborted rather than open for ever.
    forget_sent();
    answer.transaction_id = 11;
    deliver(answer, 1);
    const DBNET::Transaction_end_req abort = first_to<DBNET::Transaction_end_req>(1);
    EXPECT_EQ(abort.transaction_id, 11u);
    EXPECT_EQ(abort.result_flags, 0);
    DBNET::Transaction_end_ind aborted;
    aborted.transaction_id = 11;
    aborted.visibility_id = 12;
    deliver(aborted, 1);
    EXPECT_NE(state_of(11), Transaction_impl::OPEN);
    end_by_synchronizer(own, true, 13);
    EXPECT_EQ(static_cast<Transaction_impl*>(own)->get_state(), Transaction_impl::COMMITTED);
    asked->abort();
    asked->unpin();
    own->unpin();
}

// Told by its cluster manager that it was taken back, the host reported its tags already; the
// synchronizer's join answer may come from one that took it for gone while it awaited the
// reports, and gets both reports once more.
TEST_F(Rejoin_test, taken_back_and_answered_by_the_synchronizer_it_reports_again)
{
    cluster.taken_back();
    forget_sent();
    rejoin({}, 1);
    const std::vector<unsigned int> types = types_sent_to(1);
    EXPECT_EQ(std::count(types.begin(), types.end(), DBNET::TRANSACTION_REPORT_IND), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), DBNET::TAGS_REPORT_IND), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), DBNET::LOCK_REPORT_IND), 1);
}

// Host 3 while host 1, the synchronizer, is dropped, host 2 stands in, and host 1 is taken
// back as the synchronizer again.
class Returned_synchronizer_test : public Handler_test {
protected:
    Returned_synchronizer_test() : Handler_test(3) { join_with_transaction(20, 4, 1); }
    void from_stand_in(uint32_t transaction, uint32_t visibility, bool commit)
    {
        DBNET::Transaction_create_ind created;
        created.creator_id = 4;
        created.transaction_id = transaction;
        deliver(created, 2);
        DBNET::Transaction_end_ind end;
        end.transaction_id = transaction;
        end.result_flags = commit ? DBNET::TRANSACTION_COMMIT : 0;
        end.visibility_id = visibility;
        deliver(end, 2);
    }
    // The states the last report to host names, by transaction.
    std::map<uint32_t, DBNET::Transaction_state_record> reported_to(uint32_t host)
    {
        std::map<uint32_t, DBNET::Transaction_state_record> named;
        QV::NET::TESTING::Recording_channel* channel = to(host);
        for (size_t i = channel->sent_count(); i-- > 0;) {
            DBNET::Transaction_report_ind report;
            if (!DBNET::parse(channel->sent_message(i), &report))
                continue;
            for (const DBNET::Transaction_state_record& record : report.transactions)
                named[record.transaction_id] = record;
            break;
        }
        return named;
    }
};

TEST_F(Returned_synchronizer_test, is_told_the_ends_it_missed_in_the_report)
{
    cluster.join(1, false);
    cluster.set_synchronizer(2);
    // Ended while host 1 was away, and gone from this host's set by the later ends.
    from_stand_in(30, 32, true);
    from_stand_in(31, 33, false);
    from_stand_in(34, 35, true);
    DBTX::Transaction_impl* kept =
        db->get_transaction_manager()->lookup_transaction(QV::MATH::Wrap_counter(30));
    EXPECT_EQ(kept, nullptr);
    if (kept)
        kept->unpin();
    cluster.join(1, true);
    cluster.set_synchronizer(1);
    std::map<uint32_t, DBNET::Transaction_state_record> named = reported_to(1);
    const struct {
        uint32_t transaction, state, visibility;
    } ends[] = {{30, 1, 32}, {31, 2, 33}, {34, 1, 35}};
    for (const auto& end : ends) {
        ASSERT_EQ(named.count(end.transaction), 1u) << "transaction " << end.transaction;
        EXPECT_EQ(named[end.transaction].state, end.state) << "transaction " << end.transaction;
        EXPECT_EQ(named[end.transaction].visibility_id, end.visibility)
            << "transaction " << end.transaction;
    }
}

// Taken back as the synchronizer, this host hears it is the synchronizer again before it
// takes in the others' new incarnations: they seem to leave, which ends the recovery with no
// report, and join again. Their reports, which come after, hold the ids and tag blocks the
// host standing in handed out; taken for strays, they would let this host hand those out
// again. A commit they name is one this host never heard of, though its id lies below the
// gap the ended recovery skipped to: every host is told it.
TEST_F(Cluster_synchronizer_test, a_synchronizer_taken_back_awaits_the_reports_of_hosts_that_seemed_to_leave)
{
    struct Event {
        unsigned int host;
        bool joined;
    };
    const struct {
        const char* name;
        std::vector<Event> events;
    } orders[] = {
        {"all leave, then all join", {{2, false}, {3, false}, {4, false}, {2, true}, {3, true}, {4, true}}},
        {"each leaves and joins in turn", {{2, false}, {2, true}, {3, false}, {3, true}, {4, false}, {4, true}}},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        DBTX::Transaction_manager* transactions = db->get_transaction_manager();
        DBTX::Tag_manager* tags = db->get_tag_manager();
        const uint32_t stand_in_next = transactions->get_next_id().get_uint() + 40;
        const uint64_t stand_in_block = tags->get_next_block_start() + 4 * 8192;
        forget_sent();
        cluster.set_synchronizer(1);
        EXPECT_TRUE(transactions->is_recovering());
        for (const Event& event : order.events)
            cluster.join(event.host, event.joined);
        // Each is asked for its reports by the join answer.
        for (unsigned int host : {2u, 3u, 4u})
            EXPECT_EQ(db_test::of_type(to(host), DBNET::JOIN_IND).size(), 1u) << "host " << host;
        EXPECT_TRUE(transactions->is_recovering());
        EXPECT_TRUE(tags->is_recovering());
        for (unsigned int host : {2u, 3u, 4u}) {
            DBNET::Tags_report_ind report;
            report.next_block_start = static_cast<uint32_t>(stand_in_block);
            deliver(report, host);
        }
        ASSERT_FALSE(tags->is_recovering());
        EXPECT_GE(db->allocate_tag().get_uint(), stand_in_block);
        // Host 2 stood in and committed the transaction before its next id.
        DBNET::Transaction_state_record committed;
        committed.transaction_id = stand_in_next - 1;
        committed.creator_id = 3;
        committed.state = Transaction_impl::COMMITTED;
        committed.visibility_id = stand_in_next;
        for (unsigned int host : {2u, 3u, 4u}) {
            DBNET::Transaction_report_ind report;
            report.next_transaction_id = stand_in_next + 1;
            report.transactions = {committed};
            deliver(report, host);
        }
        ASSERT_FALSE(transactions->is_recovering());
        const std::vector<DBNET::Transaction_end_ind> told =
            ends_told(global(), committed.transaction_id);
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back().result_flags, DBNET::TRANSACTION_COMMIT);
        EXPECT_EQ(told.back().visibility_id, stand_in_next);
        EXPECT_FALSE(transactions->is_known_aborted(MATH::Wrap_counter(committed.transaction_id)));
        DB::Transaction* t = db->get_global_scope()->start_transaction();
        EXPECT_GT(t->get_id().get_uint(), stand_in_next);
        t->abort();
        t->unpin();
        // The others learnt that the recovery ended.
        size_t ended = 0;
        for (const auto& seen : ends_and_creations(global()))
            ended += seen.first == DBNET::TRANSACTION_RECOVERY_END_IND;
        EXPECT_GE(ended, 1u);
    }
}

// Taken back as the synchronizer, this host sees host 3 leave before it hears it is the
// synchronizer again: host 3 had stood in alone, handing out tag blocks, taking a lock, and
// committed. The others' reports end the recovery past what host 3 may have handed out;
// host 3, back, is awaited all the same: its lock goes to nobody else, and its commit, never
// heard of here, is told to every host and numbered past.
TEST_F(Cluster_synchronizer_test, a_synchronizer_taken_back_awaits_the_report_of_a_host_it_saw_leave_before)
{
    DBTX::Transaction_manager* transactions = db->get_transaction_manager();
    DBTX::Tag_manager* tags = db->get_tag_manager();
    DBTX::Lock_manager* locks = db->get_lock_manager();
    const uint32_t next = transactions->get_next_id().get_uint();
    const uint64_t block = tags->get_next_block_start();
    cluster.join(3, false);
    forget_sent();
    cluster.set_synchronizer(1);
    ASSERT_TRUE(transactions->is_recovering());
    ASSERT_TRUE(tags->is_recovering());
    DBNET::Transaction_report_ind known;
    known.next_transaction_id = next;
    DBNET::Tags_report_ind known_blocks;
    known_blocks.next_block_start = static_cast<uint32_t>(block);
    for (unsigned int host : {2u, 4u}) {
        deliver(known, host);
        deliver(known_blocks, host);
        deliver(DBNET::Lock_report_ind(), host);
    }
    ASSERT_FALSE(tags->is_recovering());
    EXPECT_GE(db->allocate_tag().get_uint(),
              block + uint64_t(DBTX::Tag_manager::RECOVERY_BLOCK_GAP) *
                          DBTX::Tag_manager::BLOCK_SIZE);
    cluster.join(3, true);
    EXPECT_TRUE(transactions->is_recovering());
    EXPECT_TRUE(tags->is_recovering());
    EXPECT_TRUE(locks->is_recovering());
    deliver(known_blocks, 3);
    EXPECT_FALSE(tags->is_recovering());
    deliver_tag<DBNET::Lock_tag_req>(7, 2);
    DBNET::Lock_report_ind holding;
    DBNET::Lock_record held;
    held.tag = 7;
    held.flags = 0x80;
    holding.locks = {held};
    deliver(holding, 3);
    EXPECT_FALSE(locks->is_recovering());
    EXPECT_EQ(locks->get_owner_host(DB::Tag(7)), 3u);
    EXPECT_EQ(grants_to(2), std::vector<uint32_t>{});
    DBNET::Transaction_state_record committed;
    committed.transaction_id = next + 1;
    committed.creator_id = 3;
    committed.state = Transaction_impl::COMMITTED;
    committed.visibility_id = next + 2;
    DBNET::Transaction_report_ind alone;
    alone.next_transaction_id = next + 2;
    alone.transactions = {committed};
    deliver(alone, 3);
    ASSERT_FALSE(transactions->is_recovering());
    const std::vector<DBNET::Transaction_end_ind> told =
        ends_told(global(), committed.transaction_id);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().result_flags, DBNET::TRANSACTION_COMMIT);
    EXPECT_EQ(told.back().visibility_id, committed.visibility_id);
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    EXPECT_GE(t->get_id().get_uint(), alone.next_transaction_id);
    t->abort();
    t->unpin();
}

// Taken back with one other host left, this synchronizer awaits that host's report, and the
// host's new incarnation is told as a leave and a join. Its report holds the ids, tag blocks
// and locks it handed out as the stand-in: nothing is handed out here before it comes. A
// host that leaves for good still ends the recovery.
TEST_F(Cluster_synchronizer_test, a_synchronizer_taken_back_with_one_other_host_awaits_its_report_across_its_new_incarnation)
{
    const struct {
        const char* name;
        bool returning; // the leave is a new incarnation, whose join follows
    } cases[] = {{"a new incarnation", true}, {"gone for good", false}};
    // Hosts 3 and 4 are gone: host 2 alone stood in.
    cluster.join(3, false);
    cluster.join(4, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBTX::Transaction_manager* transactions = db->get_transaction_manager();
        DBTX::Tag_manager* tags = db->get_tag_manager();
        const uint32_t stand_in_next = transactions->get_next_id().get_uint() + 40;
        const uint64_t stand_in_block = tags->get_next_block_start() + 4 * 8192;
        cluster.set_synchronizer(1);
        ASSERT_TRUE(transactions->is_recovering());
        // Threads here wait for a transaction and a tag until the report is in.
        DB::Transaction* t = nullptr;
        std::atomic<uint32_t> tag(0);
        std::thread starter([&] { t = db->get_global_scope()->start_transaction(); });
        std::thread allocator([&] { tag = db->allocate_tag().get_uint(); });
        ASSERT_TRUE(eventually([&] {
            return transactions->get_nr_of_pending() == 1 && tags->get_nr_of_waiting() == 1;
        }));
        if (c.returning) {
            cluster.bounce(2);
            // Nothing was served in between with what this host knew before the hang.
            EXPECT_EQ(transactions->get_nr_of_pending(), 1u);
            EXPECT_EQ(tag.load(), 0u);
            EXPECT_TRUE(transactions->is_recovering());
            EXPECT_TRUE(tags->is_recovering());
            EXPECT_TRUE(db->get_lock_manager()->is_recovering());
        } else {
            cluster.join(2, false);
            starter.join();
            allocator.join();
            EXPECT_FALSE(transactions->is_recovering());
            EXPECT_FALSE(db->get_lock_manager()->is_recovering());
            // Host 2 may have given out ids up to its report, which never came.
            ASSERT_NE(t, nullptr);
            EXPECT_GE(t->get_id().get_uint(), stand_in_next);
            EXPECT_GE(tag.load(), stand_in_block);
            cluster.join(2, true);
        }
        DBNET::Tags_report_ind tag_report;
        tag_report.next_block_start = static_cast<uint32_t>(stand_in_block);
        deliver(tag_report, 2);
        deliver(DBNET::Lock_report_ind(), 2);
        DBNET::Transaction_report_ind report;
        report.next_transaction_id = stand_in_next;
        deliver(report, 2);
        if (c.returning) {
            starter.join();
            allocator.join();
            ASSERT_NE(t, nullptr);
            EXPECT_GE(t->get_id().get_uint(), stand_in_next);
            EXPECT_GE(tag.load(), stand_in_block);
        }
        EXPECT_FALSE(transactions->is_recovering());
        EXPECT_FALSE(tags->is_recovering());
        EXPECT_FALSE(db->get_lock_manager()->is_recovering());
        ASSERT_NE(t, nullptr);
        t->abort();
        t->unpin();
    }
}

// During this synchronizer's recovery host 3 reported its open transaction 50, and then
// seemed to leave. Back in time, with a report that names it again, it keeps it and may
// commit it; a host that did not come back, or whose new report does not name it (a new
// process under the same id), has it aborted.
TEST_F(Cluster_synchronizer_test, an_open_transaction_of_a_host_back_before_the_recovery_ended_stays_open)
{
    enum Back { NOT_BACK, BACK, BOUNCED, BACK_WITHOUT_IT };
    const struct {
        const char* name;
        Back back;
        bool open;
    } cases[] = {
        {"not back", NOT_BACK, false},
        {"back", BACK, true},
        {"back as a new incarnation", BOUNCED, true},
        {"back, not naming it", BACK_WITHOUT_IT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBTX::Transaction_manager* transactions = db->get_transaction_manager();
        // A recovery ended without a host's report numbers on past a gap.
        const uint32_t id = transactions->get_next_id().get_uint() + 10;
        DBNET::Transaction_state_record open;
        open.transaction_id = id;
        open.creator_id = 3;
        open.state = Transaction_impl::OPEN;
        DBNET::Transaction_report_ind naming;
        naming.next_transaction_id = id + 1;
        naming.transactions = {open};
        DBNET::Transaction_report_ind empty;
        empty.next_transaction_id = id + 1;
        cluster.set_synchronizer(1);
        deliver(naming, 3);
        if (c.back == BOUNCED) {
            cluster.bounce(3);
        } else {
            cluster.join(3, false);
            if (c.back != NOT_BACK)
                cluster.join(3, true);
        }
        deliver(empty, 2);
        deliver(empty, 4);
        if (c.back != NOT_BACK) {
            EXPECT_TRUE(transactions->is_recovering());
            // Back, it asks for a new transaction, made once the recovery ends: its own.
            deliver(DBNET::Transaction_create_req(), 3);
            deliver(c.back == BACK_WITHOUT_IT ? empty : naming, 3);
        }
        ASSERT_FALSE(transactions->is_recovering());
        if (c.back != NOT_BACK) {
            size_t asked_open = 0;
            transactions->for_each_transaction([&](Transaction_impl* made) {
                asked_open += made->get_creator_id() == 3 && made->get_id().get_uint() > id &&
                              made->is_open();
            });
            EXPECT_EQ(asked_open, 1u);
        }
        Transaction_impl* transaction =
            transactions->lookup_transaction(MATH::Wrap_counter(id));
        // An aborted one may have left the set already.
        if (!transaction) {
            EXPECT_FALSE(c.open);
            EXPECT_TRUE(transactions->is_known_aborted(MATH::Wrap_counter(id)));
            if (c.back == NOT_BACK)
                cluster.join(3, true);
            continue;
        }
        EXPECT_EQ(transaction->is_open(), c.open);
        if (c.open) {
            DBNET::Transaction_end_req end;
            end.transaction_id = id;
            end.result_flags = DBNET::TRANSACTION_COMMIT;
            deliver(end, 3);
            EXPECT_EQ(transaction->get_state(), Transaction_impl::COMMITTED);
        }
        transaction->unpin();
        if (c.back == NOT_BACK)
            cluster.join(3, true);
    }
}

} // namespace

// Taken back, the synchronizer hears from the reports that an end it knows was ended otherwise
// elsewhere. A commit stands either way: an abort that disagrees was presumed by a host that
// took the creator, or the synchronizer, for gone. Every host is told the commit again.
TEST_F(Cluster_synchronizer_test, a_reported_end_that_disagrees_is_settled_for_the_commit)
{
    DBTX::Transaction_manager* transactions = db->get_transaction_manager();
    DBNET::Transaction_create_req request;
    deliver(request, 3);
    deliver(request, 3);
    const uint32_t presumed = 0, committed = 1;
    DBNET::Transaction_end_req end;
    end.transaction_id = committed;
    end.result_flags = DBNET::TRANSACTION_COMMIT;
    deliver(end, 3);
    // Taken for gone, host 3 leaves transaction 0 to be aborted here.
    cluster.join(3, false);
    ASSERT_TRUE(transactions->is_known_aborted(MATH::Wrap_counter(presumed)));
    cluster.join(3, true);
    forget_sent();
    cluster.set_synchronizer(1);
    ASSERT_TRUE(transactions->is_recovering());
    // Host 2 heard the commit of 0 from a synchronizer standing in, and took 1 for aborted.
    std::vector<DBNET::Transaction_state_record> records(2);
    records[0].transaction_id = presumed;
    records[0].creator_id = 3;
    records[0].state = Transaction_impl::COMMITTED;
    records[0].visibility_id = 7;
    records[1].transaction_id = committed;
    records[1].creator_id = 3;
    records[1].state = Transaction_impl::ABORTED;
    records[1].visibility_id = 8;
    for (unsigned int host : {2u, 3u, 4u}) {
        DBNET::Transaction_report_ind report;
        report.next_transaction_id = 9;
        if (host == 2)
            report.transactions = records;
        deliver(report, host);
    }
    ASSERT_FALSE(transactions->is_recovering());
    EXPECT_FALSE(transactions->is_known_aborted(MATH::Wrap_counter(presumed)));
    EXPECT_FALSE(transactions->is_known_aborted(MATH::Wrap_counter(committed)));
    std::map<uint32_t, DBNET::Transaction_end_ind> told;
    for (const auto& sent : global().sent) {
        DBNET::Transaction_end_ind ended;
        if (DBNET::parse(sent.message, &ended))
            told[ended.transaction_id] = ended;
    }
    for (uint32_t id : {presumed, committed}) {
        ASSERT_EQ(told.count(id), 1u) << id;
        EXPECT_EQ(told[id].result_flags, DBNET::TRANSACTION_COMMIT) << id;
    }
    EXPECT_EQ(told[presumed].visibility_id, 7u);
}
