// Waiting for the end of a transaction of this host, which the synchronizer (host 1) ends, and
// on the synchronizer for another host to take the end of its own commit.
#include "db/tx/tests/cluster_fixture.h"

#include "base/thread/testing/eventually.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QV;
using QV::DBTX::Transaction_impl;
using QV::THREAD::TESTING::eventually;
using db_test::of_type;

// Waits until an end of transaction `id` was sent on `channel`, and parses it into `end`.
bool end_sent(NET::TESTING::Recording_channel* channel, uint32_t id,
              DBNET::Transaction_end_ind* end)
{
    return eventually([&] {
        for (MSG::Iovector* sent : of_type(channel, DBNET::TRANSACTION_END_IND))
            if (DBNET::parse(sent, end) && end->transaction_id == id)
                return true;
        return false;
    });
}

class Transaction_end_test : public db_test::Handler_test {
};

// A host program that reports a commit done only once it has ended waits for the
// synchronizer's end without polling: the wait wakes when the end comes, committed or
// aborted, and gives up after its limit when none comes.
TEST_F(Transaction_end_test, a_wait_for_the_end_of_a_transaction_here_wakes_when_the_synchronizer_ends_it)
{
    struct Case {
        bool commit;
        Transaction_impl::State state;
    };
    const Case cases[] = {{true, Transaction_impl::COMMITTED}, {false, Transaction_impl::ABORTED}};
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commit ? "commit" : "abort");
        DB::Transaction* t = start_transaction(nullptr, id);
        ASSERT_NE(t, nullptr);
        Transaction_impl* impl = static_cast<Transaction_impl*>(t);
        if (c.commit)
            EXPECT_TRUE(t->commit());
        else
            t->abort();
        EXPECT_FALSE(impl->wait_for_end(0.02));
        std::atomic<int> ended{-1};
        // Its limit is far above the check's: only a missed wake-up lets the check run out.
        std::thread waiter([&] { ended = impl->wait_for_end(90.0) ? 1 : 0; });
        end_by_synchronizer(t, c.commit, id + 4);
        EXPECT_TRUE(eventually([&] { return ended.load() != -1; }, std::chrono::seconds(30)));
        waiter.join();
        EXPECT_EQ(ended.load(), 1);
        EXPECT_EQ(impl->get_state(), c.state);
        EXPECT_TRUE(impl->wait_for_end(0.0));
        t->unpin();
        id += 10;
    }
}

// Host 2 takes the synchronizer's ends: it tells the synchronizer that it took a commit the
// synchronizer waits for (its own, or one whose creator is not known here), and nothing else.
TEST_F(Transaction_end_test, the_synchronizers_own_commits_are_told_taken_and_no_other_end)
{
    struct Case {
        const char* name;
        uint32_t creator; // 0: never created here
        bool commit;
        uint32_t sender;
        bool told;
    };
    const Case cases[] = {
        {"the synchronizer's commit", 1, true, 1, true},
        {"a commit never created here", 0, true, 1, true},
        {"another host's commit", 3, true, 1, false},
        {"the synchronizer's abort", 1, false, 1, false},
        {"an end from a host that is no synchronizer", 1, true, 3, false},
    };
    uint32_t id = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.creator != 0) {
            DBNET::Transaction_create_ind created;
            created.creator_id = c.creator;
            created.transaction_id = id;
            deliver(created, 1);
        }
        forget_sent();
        DBNET::Transaction_end_ind end;
        end.transaction_id = id;
        end.result_flags = c.commit ? DBNET::TRANSACTION_COMMIT : 0;
        end.visibility_id = id + 1;
        deliver(end, c.sender);
        const std::vector<MSG::Iovector*> told = of_type(to(1), DBNET::TRANSACTION_END_CF);
        ASSERT_EQ(told.size(), c.told ? 1u : 0u);
        if (c.told) {
            DBNET::Transaction_end_cf taken;
            ASSERT_TRUE(DBNET::parse(told[0], &taken));
            EXPECT_EQ(taken.transaction_id, id);
            EXPECT_EQ(taken.visibility_id, id + 1);
        }
        for (unsigned int other : {3u, 4u})
            EXPECT_TRUE(of_type(to(other), DBNET::TRANSACTION_END_CF).empty());
        id += 10;
    }
}

// Host 2 becomes the synchronizer and commits a transaction of its own before the others
// reported: the end waits for the reports, and the commit then for a host to take it.
TEST_F(Transaction_end_test, a_commit_made_as_this_host_becomes_the_synchronizer_answers_once_its_end_is_taken)
{
    cluster.set_synchronizer(1);
    DB::Transaction* t = start_transaction(nullptr, 100);
    ASSERT_NE(t, nullptr);
    cluster.join(1, false);
    cluster.set_synchronizer(2);
    forget_sent();
    std::atomic<bool> done{false};
    bool answer = false;
    std::thread committer([&] {
        answer = t->commit();
        done = true;
    });
    // Queued until every host reported.
    EXPECT_TRUE(eventually(
        [&] { return db->get_transaction_manager()->get_nr_of_end_waits() == 1; }));
    EXPECT_TRUE(of_type(&global(), DBNET::TRANSACTION_END_IND).empty());
    for (unsigned int host : {3u, 4u}) {
        DBNET::Transaction_report_ind report;
        report.next_transaction_id = 101;
        deliver(report, host);
    }
    DBNET::Transaction_end_ind end;
    EXPECT_TRUE(end_sent(&global(), 100, &end));
    EXPECT_FALSE(done.load()) << "answered before any host took the end";
    DBNET::Transaction_end_cf taken;
    taken.transaction_id = 100;
    taken.visibility_id = end.visibility_id;
    deliver(taken, 4);
    committer.join();
    EXPECT_TRUE(answer);
    EXPECT_EQ(static_cast<Transaction_impl*>(t)->get_state(), Transaction_impl::COMMITTED);
    EXPECT_EQ(db->get_transaction_manager()->get_nr_of_end_waits(), 0u);
    t->unpin();
}

// Host 1, the synchronizer of hosts 1 to 4.
class Synchronizer_end_test : public db_test::Handler_test {
protected:
    Synchronizer_end_test() : Handler_test(1) { cluster.set_synchronizer(1); }

    // Commits a transaction of this host and, once its end went out, calls after with its
    // id and visibility id; commit's answer.
    bool commit_then(const std::function<void(uint32_t id, uint32_t visibility)>& after)
    {
        DB::Transaction* t = db->get_global_scope()->start_transaction();
        const uint32_t id = t->get_id().get_uint();
        std::atomic<bool> done{false};
        bool answer = false;
        std::thread committer([&] {
            answer = t->commit();
            done = true;
        });
        DBNET::Transaction_end_ind end;
        EXPECT_TRUE(end_sent(&global(), id, &end));
        EXPECT_EQ(end.result_flags, DBNET::TRANSACTION_COMMIT);
        EXPECT_FALSE(done.load()) << "answered before any host took the end";
        after(id, end.visibility_id);
        committer.join();
        EXPECT_EQ(db->get_transaction_manager()->get_nr_of_end_waits(), 0u);
        EXPECT_EQ(static_cast<Transaction_impl*>(t)->get_state(), Transaction_impl::COMMITTED);
        t->unpin();
        return answer;
    }
    void take(uint32_t host, uint32_t id, uint32_t visibility)
    {
        DBNET::Transaction_end_cf taken;
        taken.transaction_id = id;
        taken.visibility_id = visibility;
        deliver(taken, host);
    }
};

// A commit here answers true once a host the end went to says it took it; what any other
// message says does not count, and once every host the end went to left without a word the
// commit answers false (it is committed here, but may be lost with this host).
TEST_F(Synchronizer_end_test, a_commit_answers_once_a_host_it_told_took_the_end_and_nothing_else_counts)
{
    struct Case {
        const char* name;
        std::function<void(uint32_t id, uint32_t visibility)> told;
        bool answer;
    };
    const Case cases[] = {
        {"a host it told takes it",
         [this](uint32_t id, uint32_t v) { take(3, id, v); }, true},
        {"taken twice",
         [this](uint32_t id, uint32_t v) {
             take(3, id, v);
             take(3, id, v);
         },
         true},
        {"another transaction",
         [this](uint32_t id, uint32_t v) { take(3, id + 1, v); }, false},
        {"the transaction before, taken again",
         [this](uint32_t id, uint32_t v) { take(3, id - 1, v - 1); },
         false},
        {"another visibility id",
         [this](uint32_t id, uint32_t v) { take(3, id, v + 1); }, false},
        {"a host that is no member",
         [this](uint32_t id, uint32_t v) { take(5, id, v); }, false},
        {"host 0", [this](uint32_t id, uint32_t v) { take(0, id, v); },
         false},
        {"this host itself",
         [this](uint32_t id, uint32_t v) { take(1, id, v); }, false},
        {"a host after it left",
         [this](uint32_t id, uint32_t v) {
             cluster.join(3, false);
             take(3, id, v);
         },
         false},
        {"cut short",
         [this](uint32_t id, uint32_t) {
             // Its visibility id missing.
             std::string bytes("\x27\0\0\0", 4);
             for (int shift = 24; shift >= 0; shift -= 8)
                 bytes += static_cast<char>((id >> shift) & 0xFF);
             deliver_raw(bytes, 3);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool answer = commit_then([this, &c](uint32_t id, uint32_t visibility) {
            c.told(id, visibility);
            // The others leave unheard: nobody else can take the end any more.
            for (unsigned int host = 2; host <= 4; ++host)
                cluster.join(host, false);
        });
        EXPECT_EQ(answer, c.answer);
        for (unsigned int host = 2; host <= 4; ++host)
            cluster.join(host, true);
    }
}

// A host that neither answers nor leaves holds a commit up only so long: the commit answers
// false, stays committed, and says why.
TEST_F(Synchronizer_end_test, a_commit_no_host_takes_within_the_wait_answers_false_and_says_so)
{
    db->get_transaction_manager()->set_end_wait(0.05);
    EXPECT_FALSE(commit_then([](uint32_t, uint32_t) {}));
    EXPECT_TRUE(log.contains("no other host is known to have taken its end"));
}

// A synchronizer alone commits as a host without a cluster does.
TEST_F(Synchronizer_end_test, a_commit_of_a_synchronizer_alone_answers_at_once)
{
    for (unsigned int host = 2; host <= 4; ++host)
        cluster.join(host, false);
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    EXPECT_TRUE(t->commit());
    t->unpin();
}

// Alone only since the others' memberships ran out (they may just have been slow to renew them
// under load), the synchronizer does not settle a commit alone at once: committed alone, it is
// lost when the others come back with a synchronizer that never heard of it. It commits once
// the cluster confirms it is alone, or once a host joins and takes the end, and is aborted,
// saying why, when neither comes within the end wait.
TEST_F(Synchronizer_end_test, a_commit_of_a_synchronizer_alone_since_memberships_ran_out_waits_until_that_is_settled)
{
    db->get_transaction_manager()->set_end_wait(0.5);
    struct Case {
        const char* name;
        std::function<void(uint32_t id)> meanwhile;
        bool answer;
    };
    const Case cases[] = {
        {"the cluster confirms it is alone", [this](uint32_t) { cluster.alone_confirmed = true; },
         true},
        {"a host joins and takes the end",
         [this](uint32_t id) {
             cluster.join(2, true);
             DBNET::Transaction_end_ind end;
             EXPECT_TRUE(end_sent(&global(), id, &end));
             take(2, id, end.visibility_id);
         },
         true},
        {"nothing settles it", [](uint32_t) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned int host = 2; host <= 4; ++host)
            cluster.join(host, false);
        cluster.alone_confirmed = false;
        DB::Transaction* t = db->get_global_scope()->start_transaction();
        const uint32_t id = t->get_id().get_uint();
        bool answer = !c.answer;
        std::thread committer([&] { answer = t->commit(); });
        c.meanwhile(id);
        committer.join();
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(static_cast<Transaction_impl*>(t)->get_state(),
                  c.answer ? Transaction_impl::COMMITTED : Transaction_impl::ABORTED);
        if (!c.answer) {
            EXPECT_TRUE(no_commit_end_sent(id));
            EXPECT_TRUE(log.contains("did not confirm within 0.5 s that it is alone"));
        }
        t->unpin();
        cluster.alone_confirmed = true;
        for (unsigned int host = 2; host <= 4; ++host)
            cluster.join(host, true);
    }
}

// Host 3 took the role while it saw nobody lower (cut off from the others, say); the cluster
// now names host 1 again, but the database has not given way to it yet. The others follow
// host 1 and never hear of an end ordered here, so a commit made meanwhile is aborted rather
// than answered as committed and then lost.
class Yielding_synchronizer_test : public db_test::Handler_test {
protected:
    Yielding_synchronizer_test() : Handler_test(3) { cluster.set_synchronizer(3); }
};

TEST_F(Yielding_synchronizer_test, a_commit_before_it_gives_way_to_a_lower_host_is_aborted)
{
    db->get_transaction_manager()->set_end_wait(0.05);
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    const uint32_t id = t->get_id().get_uint();
    EXPECT_NE(t->store(new db_test::Box(22)), DB::Tag());
    cluster.synchronizer_id = 1;
    EXPECT_FALSE(t->commit());
    EXPECT_EQ(static_cast<Transaction_impl*>(t)->get_state(), Transaction_impl::ABORTED);
    EXPECT_TRUE(no_commit_end_sent(id));
    EXPECT_TRUE(log.contains("has not yet given way"));
    t->unpin();
}

} // namespace
