// Tag locks, names per scope and notification time limits through the database.
#include "db_fixture.h"

#include "base/thread/testing/eventually.h"

#include "db/core/scope.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using QV::DB::Scope;
using QV::DB::Tag;
using QV::DB::Transaction;
using db_test::Box;
using db_test::Db_test;

TEST_F(Db_test, tag_locks_nest_and_exclude_other_threads)
{
    const Tag tag(77);
    db->lock(tag);
    db->lock(tag); // the holder locks again
    db->check_is_locked(tag);
    std::atomic<bool> other_holds(false);
    std::thread other([&] {
        // Neither this thread nor the test's main thread has a thread record: both read
        // thread number 0, and still only one holds the lock.
        db->lock(tag);
        other_holds = true;
        db->unlock(tag);
    });
    db->unlock(tag);
    // The other thread asks and waits: one level is still held.
    EXPECT_TRUE(QV::THREAD::TESTING::eventually([&] {
        size_t requests = 0;
        db->get_lock_manager()->visit_locks([&](Tag locked, size_t count) {
            if (locked == tag)
                requests = count;
        });
        return requests == 2;
    }));
    EXPECT_FALSE(other_holds.load());
    db->unlock(tag);
    other.join();
    EXPECT_TRUE(other_holds.load());
    EXPECT_FALSE(log.contains("is owned failed"));
    db->check_is_locked(tag);
    EXPECT_TRUE(log.contains("Internal error: Check, if db lock 77 is owned failed."));
}

TEST_F(Db_test, wrong_unlocks_are_reported_and_change_nothing)
{
    db->unlock(Tag(5));
    EXPECT_TRUE(log.contains("Unlocking unknown lock 5"));
    db->lock(Tag(6));
    std::thread other([&] { db->unlock(Tag(6)); });
    other.join();
    EXPECT_TRUE(log.contains("Unlocking lock 6 not held by calling thread"));
    db->check_is_locked(Tag(6));
    EXPECT_FALSE(log.contains("lock 6 is owned failed"));
    db->unlock(Tag(6));
}

TEST_F(Db_test, waiting_threads_get_the_lock_one_at_a_time)
{
    const Tag tag(9);
    std::atomic<int> inside(0), most(0), done(0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                db->lock(tag);
                const int now = ++inside;
                if (now > most)
                    most = now;
                --inside;
                db->unlock(tag);
            }
            ++done;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(done.load(), 8);
}

TEST_F(Db_test, names_resolve_per_scope)
{
    Transaction* t = start();
    const Tag outer = t->store(new Box(1), "thing");
    t->commit();
    t->unpin();

    Scope* child = global->create_child(1);
    Transaction* c = start(child);
    EXPECT_EQ(c->name_to_tag("thing"), outer);
    // Stored at the child's privacy level: a store at level 0 would land in the global scope.
    const Tag inner = c->store(new Box(2), "thing", Tag(), 1);
    EXPECT_EQ(c->name_to_tag("thing"), inner);
    c->commit();
    c->unpin();

    Transaction* g = start();
    EXPECT_EQ(g->name_to_tag("thing"), outer); // the child's name stays in the child
    g->commit();
    g->unpin();
    Transaction* again = start(child);
    EXPECT_EQ(again->name_to_tag("thing"), inner);
    again->commit();
    again->unpin();
    child->unpin();
}

TEST_F(Db_test, a_notification_wait_ends_at_its_time_limit)
{
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(db->wait_for_notify(Tag(40), 0.05));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(45));
}
