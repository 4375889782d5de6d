// What the database counts of its records: the records each scope holds, as the scope page
// lists them, the elements in memory, the tags waiting for the collector, each counted once
// however often it changed, and the pins a transaction's records hold on it.
#include "db_fixture.h"

#include "db/tx/transaction_impl.h"

#include <map>
#include <vector>

using namespace QV::DB;
using namespace db_test;

namespace {

std::map<uint32_t, size_t> records_per_scope(QV::DBTX::Database_impl* db)
{
    std::map<uint32_t, size_t> counts;
    db->get_scope_manager()->visit_scopes(0, [&counts](const QV::DBTX::Scope_manager::Scope_row& row) {
        counts[row.id] = row.infos;
        return true;
    });
    return counts;
}

TEST_F(Db_test, scopes_count_the_records_filed_in_them_until_they_are_collected)
{
    Scope* child = global->create_child(2);
    const uint32_t id = child->get_id();
    Transaction* t = start(child);
    const Tag in_global = t->store(new Box(1));
    const Tag in_child = t->store(new Box(2), nullptr, Tag(), 2);
    t->store(new Box(3), nullptr, Tag(), 2);
    t->commit();
    t->unpin();
    EXPECT_EQ(records_per_scope(db), (std::map<uint32_t, size_t>{{0, 1}, {id, 2}}));

    Transaction* r = start(child);
    r->remove(in_global);
    r->remove(in_child);
    r->commit();
    r->unpin();
    // Each removal is a record of its own, filed at the privacy level it was made with (the
    // global scope's), until the collector drops it with the version it hides.
    EXPECT_EQ(records_per_scope(db), (std::map<uint32_t, size_t>{{0, 3}, {id, 2}}));
    collect(6);
    EXPECT_EQ(records_per_scope(db), (std::map<uint32_t, size_t>{{0, 0}, {id, 1}}));
    child->unpin();
}

TEST_F(Db_test, a_tag_changed_many_times_waits_for_the_collector_once)
{
    EXPECT_EQ(container()->get_nr_of_pending_tags(), 0u);
    Transaction* t = start();
    const Tag first = t->store(new Box(1));
    const Tag second = t->store(new Box(2));
    for (int i = 0; i < 5; ++i)
        t->store(first, new Box(10 + i));
    EXPECT_EQ(container()->get_nr_of_pending_tags(), 2u);
    // Counting does not take the marks away.
    EXPECT_EQ(container()->get_nr_of_pending_tags(), 2u);
    t->commit();
    t->unpin();
    container()->garbage_collection_step();
    // Both are looked at; the superseded versions go, the newest stays.
    EXPECT_EQ(container()->get_nr_of_versions(first), 1u);
    EXPECT_EQ(container()->get_nr_of_versions(second), 1u);
    Transaction* reader = start();
    EXPECT_EQ(read(reader, first), 14);
    reader->commit();
    reader->unpin();
}

TEST_F(Db_test, records_stored_one_at_a_time_or_many_at_once_are_counted_alike)
{
    Scope* child = global->create_child(2);
    const uint32_t id = child->get_id();
    for (const bool many : {false, true})
        for (const size_t count : {size_t(1), size_t(300)}) {
            SCOPED_TRACE(testing::Message() << count << (many ? " in one call" : " one by one"));
            const uint32_t elements = container()->get_nr_of_cached_elements();
            Transaction* t = start(child);
            std::vector<Tag> tags(count);
            if (many) {
                std::vector<Element_base*> boxes;
                for (size_t i = 0; i < count; ++i)
                    boxes.push_back(new Box(static_cast<int>(i)));
                t->store_many(boxes.data(), count, tags.data());
            } else {
                for (size_t i = 0; i < count; ++i)
                    tags[i] = t->store(new Box(static_cast<int>(i)), nullptr, Tag(), 2);
            }
            // In the scope they were stored in: a call storing many stores at privacy level 0,
            // in the global scope.
            const std::map<uint32_t, size_t> filed =
                many ? std::map<uint32_t, size_t>{{0, count}, {id, 0}}
                     : std::map<uint32_t, size_t>{{0, 0}, {id, count}};
            EXPECT_EQ(records_per_scope(db), filed);
            EXPECT_EQ(container()->get_nr_of_cached_elements(), elements + count);
            t->commit();
            t->unpin();
            Transaction* r = start(child);
            for (const Tag& tag : tags)
                r->remove(tag, false);
            r->commit();
            r->unpin();
            collect(6);
            EXPECT_EQ(records_per_scope(db), (std::map<uint32_t, size_t>{{0, 0}, {id, 0}}));
            EXPECT_EQ(container()->get_nr_of_cached_elements(), elements);
        }
    child->unpin();
}

TEST_F(Db_test, a_transaction_is_pinned_once_by_each_record_it_keeps_and_by_nothing_else)
{
    // Past the pins a transaction takes ahead at a time, to see that what it did not use goes
    // back when it ends, and stores after the end pin one by one.
    uint32_t alone = 0;
    for (const size_t count : {size_t(0), size_t(1), size_t(2), size_t(1025), size_t(2500)}) {
        SCOPED_TRACE(testing::Message() << count << " records");
        Transaction* t = start();
        QV::DBTX::Transaction_impl* impl = t->get_real_transaction();
        std::vector<Tag> tags;
        for (size_t i = 0; i < count; ++i)
            tags.push_back(t->store(new Box(static_cast<int>(i))));
        t->commit();
        if (count == 0)
            alone = impl->get_pin_count();
        EXPECT_EQ(impl->get_pin_count(), alone + count);
        tags.push_back(t->store(new Box(-1)));
        tags.push_back(t->store(new Box(-2)));
        EXPECT_EQ(impl->get_pin_count(), alone + count + 2);
        t->unpin();
        Transaction* r = start();
        for (const Tag& tag : tags)
            r->remove(tag, false);
        r->commit();
        r->unpin();
        collect(6);
    }
}

} // namespace
