// What the database counts of its records: the records each scope holds, as the scope page
// lists them, and the tags waiting for the collector, each counted once however often it
// changed.
#include "db_fixture.h"

#include <map>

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

} // namespace
