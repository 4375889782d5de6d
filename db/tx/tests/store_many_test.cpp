// Many elements stored in one call: the same records, tags, references, listener calls and
// collection as storing them one at a time, and the single stores' handling of an aborted
// transaction, a missing element and a used-up tag space.
#include "db_fixture.h"

#include "db/tx/tag_manager.h"

#include <memory>
#include <vector>

using namespace QV::DB;
using namespace db_test;

namespace {

struct Counting_listener : public IElement_listener {
    void add_element(Tag_version, const char*, Element_base*) override { ++added; }
    void remove_element(Tag_version, const char*, Element_base*) override { ++removed; }
    int added = 0, removed = 0;
};

// A Box that counts the live ones, to see that nothing is lost or kept.
class Counted_box : public Box {
public:
    explicit Counted_box(int v) : Box(v) { ++alive; }
    ~Counted_box() override { --alive; }
    static int alive;
};
int Counted_box::alive = 0;

} // namespace

TEST_F(Db_test, elements_stored_in_one_call_are_filed_as_single_stores_file_them)
{
    const Tag target = committed_box(7);
    for (const size_t count : {size_t(0), size_t(1), size_t(3), size_t(257)}) {
        SCOPED_TRACE(testing::Message() << count << " elements");
        Counting_listener listener;
        db->register_element_listener(&listener);
        const uint32_t references = container()->get_tag_reference_count(target);
        Transaction* outsider = start();
        Transaction* single = start();
        Transaction* batch = start();
        std::vector<Tag> single_tags, batch_tags(count);
        std::vector<Element_base*> elements;
        for (size_t i = 0; i < count; ++i) {
            Box* box = new Box(static_cast<int>(100 + i));
            box->refs.insert(target);
            elements.push_back(box);
            Box* other = new Box(static_cast<int>(100 + i));
            other->refs.insert(target);
            single_tags.push_back(single->store(other));
        }
        batch->store_many(elements.data(), count, batch_tags.data());
        EXPECT_EQ(listener.added, static_cast<int>(2 * count));
        EXPECT_EQ(container()->get_tag_reference_count(target), references + 2 * count);
        for (size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(batch_tags[i].is_valid());
            // Fresh tags, taken after the single stores' and in order.
            EXPECT_LT((i == 0 ? single_tags.back() : batch_tags[i - 1]).get_uint(),
                      batch_tags[i].get_uint());
            EXPECT_EQ(container()->get_nr_of_versions(batch_tags[i]), 1u);
            EXPECT_EQ(read(batch, batch_tags[i]), read(single, single_tags[i]));
            EXPECT_EQ(read(outsider, batch_tags[i]), -1);
            EXPECT_EQ(read(single, batch_tags[i]), -1);
        }
        single->commit();
        single->unpin();
        batch->commit();
        batch->unpin();
        outsider->commit();
        outsider->unpin();
        Transaction* later = start();
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(read(later, batch_tags[i]), static_cast<int>(100 + i));
        for (const Tag& tag : batch_tags)
            EXPECT_TRUE(later->remove(tag));
        for (const Tag& tag : single_tags)
            EXPECT_TRUE(later->remove(tag));
        later->commit();
        later->unpin();
        collect(10);
        // Every record went, and with the last the transaction that made them: each record
        // holds one pin of it, however it was stored.
        for (const Tag& tag : batch_tags)
            EXPECT_EQ(container()->get_nr_of_versions(tag), 0u);
        EXPECT_EQ(listener.removed, static_cast<int>(2 * count));
        EXPECT_EQ(container()->get_tag_reference_count(target), references);
        db->unregister_element_listener(&listener);
    }
}

TEST_F(Db_test, a_call_storing_many_keeps_to_the_single_stores_rules)
{
    {
        // Aborted: nothing is stored, the elements go and the tags are invalid.
        Transaction* t = start();
        t->abort();
        Element_base* elements[] = {new Counted_box(1), new Counted_box(2)};
        Tag tags[2] = {Tag(5), Tag(6)};
        t->store_many(elements, 2, tags);
        EXPECT_EQ(Counted_box::alive, 0);
        EXPECT_FALSE(tags[0].is_valid());
        EXPECT_FALSE(tags[1].is_valid());
        t->unpin();
    }
    {
        // A missing element is refused with the single store's message; the rest is filed.
        Transaction* t = start();
        Element_base* elements[] = {new Box(1), nullptr, new Box(3)};
        Tag tags[3];
        t->store_many(elements, 3, tags);
        EXPECT_TRUE(log.contains("without an element refused"));
        EXPECT_EQ(read(t, tags[0]), 1);
        EXPECT_EQ(read(t, tags[2]), 3);
        EXPECT_EQ(container()->get_nr_of_versions(tags[1]), 0u);
        t->commit();
        t->unpin();
    }
}

// The tags a batch takes are those single allocations would take, across the end of a block
// and of the tag space, where the rest are invalid with the single allocation's message.
TEST_F(Db_test, tags_taken_many_at_once_are_those_taken_one_at_a_time)
{
    const size_t count = 2 * QV::DBTX::Tag_manager::BLOCK_SIZE + 3;
    std::vector<Tag> one_by_one, at_once(count);
    {
        QV::DBTX::Database_impl* other = new QV::DBTX::Database_impl(manager, 4, false);
        other->get_tag_manager()->set_lowest_tag(Tag(0xFFFFC001u));
        for (size_t i = 0; i < count; ++i)
            one_by_one.push_back(other->allocate_tag());
        other->close();
    }
    db->get_tag_manager()->set_lowest_tag(Tag(0xFFFFC001u));
    db->allocate_tags(at_once.data(), count);
    EXPECT_EQ(at_once, one_by_one);
    EXPECT_EQ(at_once.front(), Tag(0xFFFFC001u));
    // The last block ends with the tag space, a tag short.
    const size_t last = 2 * QV::DBTX::Tag_manager::BLOCK_SIZE - 2;
    EXPECT_EQ(at_once[last], Tag(0xFFFFFFFFu));
    for (size_t i = last + 1; i < count; ++i)
        EXPECT_FALSE(at_once[i].is_valid());
    EXPECT_TRUE(log.contains("No tags left to store new elements under."));
}
