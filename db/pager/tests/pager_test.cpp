/*
 * Checks paged tables: vectors and sets whose records lie four to a page, the pages being stored
 * in the database under tags. The fixture gives a test a database and one open transaction; the
 * test writes through push_back, set, bind or resize and reads through get. A Created_pages run
 * names pages to edit in place, while others are copied on first write. An Access_cache keeps
 * pages open for reading, so after an edit in place it must invalidate the page or be initialised
 * to show new values. The last tests follow item numbers and pin counts.
 */
#include "db/pager/pager.h"

#include "base/log/testing/log_capture.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The default of -1 stands for a record nobody wrote. The tests write values from 0 up, so a read
// that gives -1 came from an unwritten slot or from past the end.
struct Leaf {
    int32_t value = -1;
    QV::DB::Tag reference;
    void serialize(QV::SERIAL::Serializer* serializer) const
    {
        serializer->write(static_cast<QV::SERIAL::i32>(value));
    }
    void deserialize(QV::SERIAL::Deserializer* deserializer) { deserializer->read(&value); }
    void get_references(std::set<QV::DB::Tag>* result) const
    {
        if (reference.is_valid())
            result->insert(reference);
    }
    std::string get_class_name() const { return "Leaf"; }
};

const unsigned int PAGE_ID = 0x5F536331u; // "_Sc1"
typedef QV::PAGER::Vector<Leaf, 4, PAGE_ID> Leaves;
typedef Leaves::Page Leaf_page;
typedef Leaf_page::Access_cache Cache;
// Page size and page id are those of Leaves, so Leaf_page::Edit and Cache serve both kinds of
// table, and registering the page class of Leaves is enough for the set too.
typedef QV::PAGER::Set<Leaf, 4, PAGE_ID> Leaf_set;

Leaf leaf(int v)
{
    Leaf l;
    l.value = v;
    return l;
}

class Pager_test : public ::testing::Test {
protected:
    Pager_test()
        : log(0xFFF), manager(QV::SERIAL::Deserialization_manager::create()),
          db(new QV::DBTX::Database_impl(manager, 4, false)),
          transaction(db->get_global_scope()->start_transaction())
    {
        QV::PAGER::register_page_class<Leaves>(manager);
    }
    ~Pager_test() override
    {
        // The transaction ends before its database closes, and the manager goes last because the
        // database was built with it.
        transaction->commit();
        transaction->unpin();
        db->close();
        QV::SERIAL::Deserialization_manager::release(manager);
    }
    // A vector of count records valued 0 to count - 1, made in one run.
    Leaves filled(int count)
    {
        Leaves table;
        // Run and cache end with this method. A test that starts a new run therefore finds these
        // pages shared, and the cache leaves no pins behind to upset the counts of pins().
        QV::PAGER::Created_pages run;
        Cache cache(transaction);
        for (int i = 0; i < count; ++i)
            QV::PAGER::push_back(table, run, transaction, cache, leaf(i));
        return table;
    }
    uint32_t pins(QV::DB::Tag tag)
    {
        QV::DB::Access<Leaf_page> page(tag, transaction);
        // The page's own pin or hold is not counted.
        const QV::DB::Info* info = page.get_info();
        // A page can be kept open by a pin or by a record hold, so both are added. With one cache
        // holding the page the sum is 2, and taking off the access opened here gives 1.
        return info ? info->get_pin_count() + QV::DB::Record_hold::count(info) - 1 : 0;
    }
    // Members are initialised in this order, whatever the constructor's list says: the database
    // needs the manager, and the transaction needs the database.
    QV::LOG::TESTING::Log_capture log;
    QV::SERIAL::Deserialization_manager* manager;
    QV::DBTX::Database_impl* db;
    QV::DB::Transaction* transaction;
};

} // namespace

TEST_F(Pager_test, push_back_makes_a_page_at_each_multiple_of_the_page_size)
{
    // The page count is the record count divided by 4, rounded up: 4 and 8 fill their last page
    // exactly, while 5 and 9 begin another.
    struct Case {
        int count;
        size_t pages;
    } cases[] = {{1, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}};
    for (const Case& c : cases) {
        Leaves table;
        QV::PAGER::Created_pages run;
        Cache cache(transaction);
        for (int i = 0; i < c.count; ++i)
            QV::PAGER::push_back(table, run, transaction, cache, leaf(i));
        EXPECT_EQ(table.m_count, uint64_t(c.count));
        EXPECT_EQ(table.m_pages.size(), c.pages) << c.count;
        // Pages made in this run are edited in place: no copies beside them.
        EXPECT_EQ(run, QV::PAGER::Created_pages(table.m_pages.begin(), table.m_pages.end()));
        // A second cache makes the check independent of pages that the writing cache may have open
        // from before the last record was added.
        Cache reader(transaction);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(QV::PAGER::get(table, reader, i).value, i);
        EXPECT_EQ(QV::PAGER::get(table, reader, c.count).value, -1); // past the end
    }
}

TEST_F(Pager_test, a_shared_page_is_copied_on_its_first_write_in_a_run)
{
    // Twelve records make three full pages: 0 to 3, 4 to 7 and 8 to 11.
    const Leaves table = filled(12);
    Leaves copy(table);
    EXPECT_EQ(copy.m_pages, table.m_pages); // a copy shares every page

    // The run starts empty, so none of the shared pages counts as its own and the first write to
    // one must copy it.
    QV::PAGER::Created_pages run;
    Cache cache(transaction);
    // Index 5 is slot 1 of page 1 (5 / 4 = 1, remainder 1), so pages 0 and 2 stay shared and the
    // run gains one page.
    QV::PAGER::set(copy, run, transaction, cache, 5, leaf(50));
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(copy.m_pages[0], table.m_pages[0]);
    EXPECT_NE(copy.m_pages[1], table.m_pages[1]);
    EXPECT_EQ(copy.m_pages[2], table.m_pages[2]);
    const QV::DB::Tag copied = copy.m_pages[1];

    // Further writes of the run edit the copy in place.
    QV::PAGER::internal_set(copy, run, transaction, cache, 6, leaf(60));
    Leaf_page::Edit edit;
    Leaf* bound = QV::PAGER::bind(copy, run, transaction, cache, edit, 7);
    ASSERT_NE(bound, nullptr);
    bound->value = 70;
    // The pointer from bind leads into the page that edit holds open, so the value is set before
    // the edit is finished and the pointer is not used afterwards.
    edit.finish_edit();
    EXPECT_EQ(copy.m_pages[1], copied);
    EXPECT_EQ(run.size(), 1u);

    // One cache reads both tables: their second pages have different tags, so neither hides the
    // other. Record 4 was not written in the copy and shows that the old records came along with
    // the page.
    Cache reader(transaction);
    const int expected_copy[] = {4, 50, 60, 70};
    const int expected_old[] = {4, 5, 6, 7};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(QV::PAGER::get(copy, reader, 4 + i).value, expected_copy[i]);
        EXPECT_EQ(QV::PAGER::get(table, reader, 4 + i).value, expected_old[i]);
    }
    // Past the end nothing is written.
    QV::PAGER::set(copy, run, transaction, cache, 12, leaf(1));
    // Index 12 equals the count, so set must neither grow the table nor add a page to the run.
    EXPECT_EQ(copy.m_count, 12u);
    EXPECT_EQ(run.size(), 1u);
}

TEST_F(Pager_test, a_writer_invalidates_the_page_in_its_own_cache)
{
    Leaves table = filled(8);
    // Naming the table's pages as the run's own makes set edit in place. The tag then stays the
    // same, which is how a cache can go on showing the page as it was before the edit.
    QV::PAGER::Created_pages run(table.m_pages.begin(), table.m_pages.end());
    Cache cache(transaction);
    Cache reader(transaction);
    EXPECT_EQ(QV::PAGER::get(table, cache, 1).value, 1);
    EXPECT_EQ(QV::PAGER::get(table, reader, 1).value, 1);
    QV::PAGER::set(table, run, transaction, cache, 1, leaf(10));
    // The writer's cache opens the page again; the reader keeps the page it opened.
    EXPECT_EQ(QV::PAGER::get(table, cache, 1).value, 10);
    EXPECT_EQ(QV::PAGER::get(table, reader, 1).value, 1);
    // Initialising lets go of the open page, so the next get opens it again and sees the edit.
    reader.initialize();
    EXPECT_EQ(QV::PAGER::get(table, reader, 1).value, 10);
}

TEST_F(Pager_test, set_slots_leave_the_free_list_when_written)
{
    Leaf_set set;
    QV::PAGER::Created_pages run;
    Cache cache(transaction);
    QV::PAGER::resize(set, run, transaction, 6);
    EXPECT_EQ(set.m_pages.size(), 2u);
    // Six slots less three free ones leave three live.
    set.m_free = {1, 3, 5};
    EXPECT_EQ(set.live_count(), 3u);
    QV::PAGER::set(set, run, transaction, cache, 1, leaf(1));
    // Unlike set, internal_set changes the record and leaves the free list alone, so slot 3 stays
    // free until bind takes it off.
    QV::PAGER::internal_set(set, run, transaction, cache, 3, leaf(3));
    EXPECT_EQ(set.m_free, (std::set<uint64_t>{3, 5}));
    Leaf_page::Edit edit;
    QV::PAGER::bind(set, run, transaction, cache, edit, 3);
    EXPECT_EQ(set.m_free, std::set<uint64_t>{5});
    edit.finish_edit();

    // Shrinking drops free slots at and past the end and keeps a page's old records.
    QV::PAGER::set(set, run, transaction, cache, 4, leaf(44));
    // Slot 5 is no longer below the count of 5 and leaves the free list. Slot 4 still needs the
    // second page, so that page stays.
    QV::PAGER::resize(set, run, transaction, 5);
    EXPECT_TRUE(set.m_free.empty());
    EXPECT_EQ(set.m_pages.size(), 2u);
    // Four records fit one page, so the second is dropped along with the 44 in it. Growing to 5
    // again makes a new page, whose slot reads as the default -1.
    QV::PAGER::resize(set, run, transaction, 4);
    EXPECT_EQ(set.m_pages.size(), 1u);
    QV::PAGER::resize(set, run, transaction, 5);
    EXPECT_EQ(set.m_pages.size(), 2u);
    Cache reader(transaction);
    EXPECT_EQ(QV::PAGER::get(set, reader, 4).value, -1); // a new page after the drop
    // Index 5 is not in the free list but lies at the end of the table, and is_free counts such an
    // index as free.
    EXPECT_TRUE(set.is_free(5));
    EXPECT_FALSE(set.is_free(4));
}

TEST_F(Pager_test, serialised_tables_keep_their_fields)
{
    // A count and a page total take 8 bytes each, a tag 4, and a set adds a free total and its
    // slots at 8 each. Five records need two pages: 16 + 8 = 24 for the vector, and 24 + 8 + 8 =
    // 40 for the set.
    struct Case {
        bool is_set;
        int count;
        size_t bytes;
    } cases[] = {{false, 0, 16}, {true, 0, 24}, {false, 5, 24}, {true, 5, 40}};
    for (const Case& c : cases) {
        QV::PAGER::Created_pages run;
        Leaf_set set;
        Leaves vector;
        QV::PAGER::resize(set, run, transaction, c.count);
        QV::PAGER::resize(vector, run, transaction, c.count);
        // An empty table has no slot to be free, and a slot at or past the count would not be read
        // back.
        if (c.count)
            set.m_free = {2};
        const QV::PAGER::Vector_base& table =
            c.is_set ? static_cast<const QV::PAGER::Vector_base&>(set) : vector;
        QV::SERIAL::Buffer_serializer out;
        table.serialize(&out);
        EXPECT_EQ(out.get_buffer_size(), c.bytes) << c.is_set << c.count;
        // The stream holds tags and slot numbers but no records, so the generic tables can read
        // what a table of Leaf wrote.
        QV::PAGER::Generic_set back_set;
        QV::PAGER::Generic_vector back_vector;
        QV::PAGER::Vector_base& back = c.is_set ? static_cast<QV::PAGER::Vector_base&>(back_set)
                                                : back_vector;
        QV::SERIAL::Buffer_deserializer in(manager);
        in.deserialize(&back, out.get_buffer(), out.get_buffer_size());
        EXPECT_EQ(back.m_count, table.m_count);
        EXPECT_EQ(back.m_pages, table.m_pages);
        if (c.is_set) {
            EXPECT_EQ(back_set.m_free, set.m_free);
        }
    }
}

TEST_F(Pager_test, generic_classes_are_recreated_with_their_types)
{
    QV::PAGER::register_internal_classes(manager); // a second time registers nothing
    Leaf_set set;
    QV::PAGER::Created_pages run;
    QV::PAGER::resize(set, run, transaction, 6);
    set.m_free = {5};
    set.m_pages.push_back(QV::DB::Tag()); // a missing page is no reference
    QV::SERIAL::Buffer_serializer out;
    // Writing through the serializer, rather than by the table's own serialize, lets the reader
    // find out which class to create.
    out.serialize(&set, false);
    QV::SERIAL::Buffer_deserializer in(manager);
    std::unique_ptr<QV::SERIAL::Serializable> back(
        in.deserialize(out.get_buffer(), out.get_buffer_size()));
    ASSERT_NE(back, nullptr);
    QV::DB::Element_base* element = dynamic_cast<QV::DB::Element_base*>(back.get());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->get_class_id(), QV::PAGER::SET_CLASS_ID);
    EXPECT_TRUE(element->is_type_of(QV::PAGER::VECTOR_CLASS_ID));
    // The class id is shared by sets of different record types, so the table comes back as the
    // generic set and no longer names Leaf.
    EXPECT_EQ(element->get_class_name(), "PAGER::Set<Page_index>");
    std::set<QV::DB::Tag> references;
    element->get_references(&references);
    EXPECT_EQ(references, std::set<QV::DB::Tag>(set.m_pages.begin(), set.m_pages.end() - 1));
    EXPECT_EQ(static_cast<QV::PAGER::Generic_set*>(element)->m_free, std::set<uint64_t>{5});

    QV::PAGER::Generic_vector vector;
    EXPECT_TRUE(vector.is_type_of(QV::PAGER::VECTOR_CLASS_ID));
    EXPECT_FALSE(vector.is_type_of(QV::PAGER::SET_CLASS_ID));
    EXPECT_EQ(Leaves().get_class_name(), "PAGER::Vector<Leaf>");
    EXPECT_EQ(Leaf_set().get_class_name(), "PAGER::Set<Leaf>");
    EXPECT_EQ(Leaf_page().get_class_name(), "PAGER::Vector<Leaf>::Page");
}

TEST_F(Pager_test, a_free_slot_past_the_end_is_not_read_back)
{
    QV::SERIAL::Buffer_serializer out;
    out.write(QV::SERIAL::u64(2)); // count
    out.write_size_t(0);           // no pages
    // Two free slots follow. Slot 1 lies below the count of 2 and is kept; slot 9 does not and is
    // dropped.
    out.write(QV::SERIAL::u64(2));
    out.write(QV::SERIAL::u64(1));
    out.write(QV::SERIAL::u64(9));
    QV::PAGER::Generic_set back;
    QV::SERIAL::Buffer_deserializer in(manager);
    in.deserialize(&back, out.get_buffer(), out.get_buffer_size());
    EXPECT_EQ(back.m_free, std::set<uint64_t>{1});
}

// The cache's use order: only lookups that miss the quick slot count as uses.
TEST_F(Pager_test, the_page_cache_replaces_the_page_used_longest_ago)
{
    // Twelve pages are more than the eight a cache holds, so later reads push earlier pages out.
    const Leaves table = filled(4 * 12);
    const std::vector<QV::DB::Tag>& pages = table.m_pages;
    // Consecutive pages were stored one after the other: their quick slots differ.
    for (size_t p = 1; p < 8; ++p)
        ASSERT_NE(pages[p].get_uint() & 7, pages[0].get_uint() & 7);
    {
        Cache cache(transaction);
        for (size_t p = 0; p < 8; ++p) {
            // Index 4 * p is the first record of page p.
            QV::PAGER::get(table, cache, 4 * p);
            EXPECT_EQ(cache.item_of(pages[p]), int(p)); // items are taken in order
        }
        EXPECT_EQ(pins(pages[0]), 1u);
        for (int i = 0; i < 5; ++i)
            QV::PAGER::get(table, cache, 3); // quick hits refresh nothing
        // Page 0 was read five more times, yet its last counted use is still the first, so the
        // ninth page takes its item.
        QV::PAGER::get(table, cache, 4 * 8);
        EXPECT_EQ(cache.item_of(pages[0]), -1);
        EXPECT_EQ(cache.item_of(pages[8]), 0);
        EXPECT_EQ(pins(pages[0]), 0u);
        QV::PAGER::get(table, cache, 0);
        EXPECT_EQ(cache.item_of(pages[1]), -1); // then the second goes
        EXPECT_EQ(cache.pages_held(), 8u);

        cache.initialize();
        EXPECT_EQ(cache.pages_held(), 0u);
        EXPECT_EQ(pins(pages[2]), 0u);
        // After initialize items are given out from 0 again. The two pages opened here are still
        // held when the scope ends, which tests the destructor.
        QV::PAGER::get(table, cache, 4 * 2);
        EXPECT_EQ(cache.item_of(pages[2]), 0);
        QV::PAGER::get(table, cache, 4 * 3);
    }
    // A destroyed cache pins nothing.
    EXPECT_EQ(pins(pages[2]), 0u);
    EXPECT_EQ(pins(pages[3]), 0u);
}

// A hit is also remembered by the page's position in the table; a page the cache lets go
// must not be answered from there.
TEST_F(Pager_test, a_page_let_go_is_opened_again_at_its_position)
{
    const Leaves table = filled(4 * 12);
    const std::vector<QV::DB::Tag>& pages = table.m_pages;
    Cache cache(transaction);
    for (size_t p = 0; p < 8; ++p)
        EXPECT_EQ(QV::PAGER::get(table, cache, 4 * p + 1).value, int(4 * p + 1));
    // Position 9 shares no remembered slot with position 0, whose page goes.
    EXPECT_EQ(QV::PAGER::get(table, cache, 4 * 9).value, 36);
    ASSERT_EQ(cache.item_of(pages[0]), -1);
    EXPECT_EQ(pins(pages[0]), 0u);
    // The pin count tells how the value was found: a stale answer by position would give 2 as
    // well, but would leave the count at 0.
    EXPECT_EQ(QV::PAGER::get(table, cache, 2).value, 2);
    EXPECT_EQ(pins(pages[0]), 1u);

    // Another table read through the same cache at the same position gets its own page.
    Leaves other;
    QV::PAGER::Created_pages run;
    for (int i = 0; i < 8; ++i)
        QV::PAGER::push_back(other, run, transaction, cache, leaf(100 + i));
    // Index 5 is position 1 in both tables. Reading them in turn shows that the remembered
    // position is checked against the page's tag: 5, then 105, then 5.
    EXPECT_EQ(QV::PAGER::get(table, cache, 5).value, 5);
    EXPECT_EQ(QV::PAGER::get(other, cache, 5).value, 105);
    EXPECT_EQ(QV::PAGER::get(table, cache, 5).value, 5);
}

TEST_F(Pager_test, pages_sharing_a_quick_slot_are_found_in_the_tree)
{
    const Leaves table = filled(4 * 10);
    const std::vector<QV::DB::Tag>& pages = table.m_pages;
    // Looks for a page whose tag has the same low three bits as that of page 0. With consecutive
    // tags this is page 8.
    size_t other = 1;
    while (other < pages.size() && (pages[other].get_uint() & 7) != (pages[0].get_uint() & 7))
        ++other;
    ASSERT_LT(other, pages.size());
    Cache cache(transaction);
    QV::PAGER::get(table, cache, 0);
    // This page takes over the quick slot. Page 0 stays held and can now be reached through the
    // tree.
    QV::PAGER::get(table, cache, 4 * other);
    EXPECT_EQ(pins(pages[0]), 1u);
    EXPECT_EQ(QV::PAGER::get(table, cache, 1).value, 1);
    EXPECT_EQ(cache.item_of(pages[0]), 0); // found again, not reopened
    EXPECT_EQ(pins(pages[0]), 1u);
    EXPECT_EQ(cache.pages_held(), 2u);

    cache.invalidate_item(pages[5]); // not held: nothing changes
    EXPECT_EQ(cache.pages_held(), 2u);
    cache.invalidate_item(pages[0]);
    EXPECT_EQ(cache.pages_held(), 1u);
    EXPECT_EQ(pins(pages[0]), 0u);
    EXPECT_EQ(QV::PAGER::get(table, cache, 2).value, 2);
    EXPECT_EQ(cache.pages_held(), 2u);
}

// Tags far apart, as on a long-running host, keep the tree ordered.
TEST_F(Pager_test, tags_far_apart_are_ordered_as_unsigned_numbers)
{
    // Built by hand to choose the tags. The test looks at what the cache holds and leaves the
    // values read alone.
    Leaves table;
    table.m_count = 4 * 4;
    // The low three bits are equal, so these pages compete for one quick slot. The second and
    // fourth would be negative as signed numbers, and a comparison by signed subtraction could put
    // them in the wrong order.
    const uint32_t tags[] = {1u, 0x80000001u, 0x40000001u, 0xC0000001u};
    for (uint32_t t : tags)
        table.m_pages.push_back(QV::DB::Tag(t));
    Cache cache(transaction);
    // The first round opens a page per step. Later rounds must find the four again: a tree out of
    // order would miss one and open it twice.
    for (int round = 0; round < 3; ++round)
        for (int p = 0; p < 4; ++p) {
            QV::PAGER::get(table, cache, 4 * p);
            EXPECT_EQ(cache.pages_held(), unsigned(round == 0 ? p + 1 : 4));
        }
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(cache.item_of(QV::DB::Tag(tags[p])), p);
}
