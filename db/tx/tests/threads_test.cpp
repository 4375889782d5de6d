/*
 * Runs reader, writer and scope-making threads against one database and checks that snapshots and
 * private versions hold up under load. Both tests first commit the starting boxes from the main
 * thread, then let the workers run short transactions that count broken expectations in an atomic.
 * The main thread joins the workers before it reads that count and looks at the final values in a
 * new transaction. Edits are finished before their transaction commits, so that the commit covers
 * them.
 */
#include "db_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace QV::DB;
using namespace db_test;

// Readers, writers and the collector at once: every reader sees, within one transaction, the
// same value for a tag however often it reads it, and values only grow between transactions.
TEST(Database_threads, readers_writers_and_the_collector)
{
    QV::SERIAL::Deserialization_manager* manager = QV::SERIAL::Deserialization_manager::create();
    manager->register_class(BOX_ID, &Box::factory);
    Database* db = Database::create(nullptr, nullptr, manager, 1, "/db/", nullptr, nullptr);
    Scope* global = db->get_global_scope();
    std::vector<Tag> tags;
    {
        Transaction* t = global->start_transaction();
        for (int i = 0; i < 16; ++i)
            tags.push_back(t->store(new Box(0)));
        t->commit();
        t->unpin();
    }
    std::atomic<int> failures(0);
    std::atomic<bool> stop(false);
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            for (int round = 1; round <= 200; ++round) {
                Transaction* t = global->start_transaction();
                // Writer 0 edits tags 0, 2, ... 14 and writer 1 edits 1, 3, ... 15. With one
                // writer per tag, its values are committed in the order 1 to 200, which the
                // readers' check for growth relies on.
                for (size_t i = w; i < tags.size(); i += 2) {
                    Edit<Box> edit(tags[i], t);
                    if (edit.get_ptr())
                        edit->value = round;
                }
                t->commit();
                t->unpin();
            }
        });
    for (int r = 0; r < 4; ++r)
        threads.emplace_back([&] {
            std::vector<int> last(tags.size(), 0);
            while (!stop) {
                Transaction* t = global->start_transaction();
                for (size_t i = 0; i < tags.size(); ++i) {
                    // Two separate lookups of one tag: a writer may commit between them, and both
                    // must still give the version that belongs to this transaction's snapshot.
                    Access<Box> a(tags[i], t);
                    Access<Box> b(tags[i], t);
                    if (!a.get_ptr() || !b.get_ptr() || a->value != b->value ||
                        a->value < last[i])
                        ++failures;
                    else
                        last[i] = a->value;
                }
                t->commit();
                t->unpin();
            }
        });
    // The writers were started first, so they are threads 0 and 1. They are joined before stop is
    // set, which keeps the readers running for as long as values change.
    threads[0].join();
    threads[1].join();
    stop = true;
    for (size_t i = 2; i < threads.size(); ++i)
        threads[i].join();
    EXPECT_EQ(failures.load(), 0);
    Transaction* t = global->start_transaction();
    for (Tag tag : tags) {
        Access<Box> box(tag, t);
        EXPECT_EQ(box->value, 200);
    }
    t->commit();
    t->unpin();
    db->close();
    QV::SERIAL::Deserialization_manager::release(manager);
}

// Threads that make child scopes, store private versions in them and let them go, while the
// collector drops what the scopes left behind.
TEST(Database_threads, scopes_come_and_go)
{
    QV::SERIAL::Deserialization_manager* manager = QV::SERIAL::Deserialization_manager::create();
    Database* db = Database::create(nullptr, nullptr, manager, 1, "/db/", nullptr, nullptr);
    Scope* global = db->get_global_scope();
    Tag shared;
    {
        Transaction* t = global->start_transaction();
        shared = t->store(new Box(1), "shared");
        t->commit();
        t->unpin();
    }
    std::atomic<int> failures(0);
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                Scope* child = global->create_child(2);
                Transaction* t = child->start_transaction();
                // Gives the child scope its own copy of the box, so the edit below changes that
                // copy and the global value stays 1.
                t->localize(shared, 2, JOURNAL_ALL);
                {
                    Edit<Box> edit(shared, t);
                    edit->value = 100 + round;
                }
                Access_cache<Access<Box>> cache(t, 4);
                // The thread must see its own round's value, not one from the three other threads
                // editing the same tag in their scopes.
                if (cache[shared]->value != 100 + round || t->name_to_tag("shared") != shared)
                    ++failures;
                t->commit();
                t->unpin();
                child->unpin();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // After 4 * 50 = 200 child scopes with private values from 100 to 149, the global scope must
    // still hold the 1 stored at the start.
    Transaction* t = global->start_transaction();
    {
        Access<Box> box(shared, t);
        EXPECT_EQ(box->value, 1);
    }
    t->commit();
    t->unpin();
    db->close();
    QV::SERIAL::Deserialization_manager::release(manager);
}
