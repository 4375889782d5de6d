/*
 * Checks the update list, the job context and the caching wrapper by their visible effects. The
 * transaction tests build a wrapper in an inner block over a parent that outlives it, since some
 * results appear only once the wrapper is destroyed. Subclasses of the parent count the calls that
 * get through to it, and a tag list kept outside the block carries a job's tags from one run to
 * the next.
 */
#include "db/jobtx/caching_transaction.h"
#include "db/jobtx/job_context.h"
#include "db/jobtx/update_list.h"

#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

namespace {

using QV::DB::Tag;

// An element without fields: both methods leave the stream alone and return the address just past
// the object, so the tests depend on tags and calls, not on content.
class Leaf : public QV::DB::Element<Leaf, 0x5F4C6566u> { // "_Lef"
public:
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
};

} // namespace

TEST(Update_list, keeps_the_highest_number_per_host)
{
    QV::DB::Update_list list;
    EXPECT_TRUE(list.add_update(2, 5));
    // The stored 5 is already at least 3, so it stays.
    EXPECT_FALSE(list.add_update(2, 3));
    EXPECT_TRUE(list.is_present(2, 5));
    EXPECT_FALSE(list.is_present(2, 6));
    // The stored 5 is above 4, so the entry survives; the later call with 5 removes it.
    EXPECT_FALSE(list.remove_update(2, 4));
    EXPECT_TRUE(list.add_update(7, 1));
    EXPECT_TRUE(list.remove_update(2, 5));
    ASSERT_EQ(list.get_updates().size(), 1u);
    EXPECT_EQ(list.get_updates()[0].m_host, 7u);

    QV::DB::Update_list covering;
    covering.add_update(7, 4);
    QV::DB::Update_list other;
    other.add_update(9, 1);
    other.add_update(7, 1);
    // Host 7 goes because its 1 is covered by 4; host 9 stays because covering has no entry for
    // it.
    other.update(covering);
    ASSERT_EQ(other.get_updates().size(), 1u);
    EXPECT_EQ(other.get_updates()[0].m_host, 9u);
    // Against itself each entry is covered, since an equal number counts as present.
    other.update(other);
    EXPECT_TRUE(other.is_complete());
}

TEST(Transaction_job_context, records_then_replays_the_created_tags)
{
    QV::DB::TESTING::Map_transaction parent;
    std::vector<Tag> tags;
    {
        QV::DB::Transaction_job_context context(&parent, &tags, QV::MATH::Wrap_counter(3));
        EXPECT_TRUE(context.is_recording());
        context.store(new Leaf);
        context.reserve_tag();
        context.store_for_reference_counting(new Leaf);
        EXPECT_FALSE(context.commit());
        EXPECT_EQ(context.get_job_transaction_id().get_uint(), 3u);
    }
    // The parent is still open when the context is destroyed, so the destructor leaves the three
    // tags in the list.
    ASSERT_EQ(tags.size(), 3u);
    const std::vector<Tag> first = tags;
    {
        // The filled list switches the context to replay, which hands out tags by position; the
        // calls below must keep the order of the first run.
        QV::DB::Transaction_job_context context(&parent, &tags, QV::MATH::Wrap_counter(3));
        EXPECT_FALSE(context.is_recording());
        EXPECT_EQ(context.store(new Leaf), first[0]);
        EXPECT_EQ(context.reserve_tag(), first[1]);
        EXPECT_EQ(context.store_for_reference_counting(new Leaf), first[2]);
    }
    EXPECT_EQ(tags, first);
    EXPECT_FALSE(parent.get_tag_is_removed(first[0]));
}

TEST(Transaction_job_context, an_ended_parent_forgets_the_tags)
{
    QV::DB::TESTING::Map_transaction parent;
    std::vector<Tag> tags;
    // Kept outside the block because the context's destructor empties the list.
    Tag stored;
    {
        QV::DB::Transaction_job_context context(&parent, &tags, QV::MATH::Wrap_counter(1));
        stored = context.store(new Leaf);
        // The parent has to end before the context is destroyed: the destructor removes the tags
        // only when it finds the parent closed.
        parent.abort();
    }
    EXPECT_TRUE(tags.empty());
    EXPECT_TRUE(parent.get_tag_is_removed(stored));
}

namespace {

// Counts what reaches the wrapped transaction.
class Counting_transaction : public QV::DB::TESTING::Map_transaction {
public:
    QV::DB::Info* get_element(Tag tag, bool wait) override
    {
        ++reads;
        return Map_transaction::get_element(tag, wait);
    }
    QV::DB::Info* edit_element(Tag tag) override
    {
        ++edits;
        // The qualified call bypasses the override above, so an edit is not counted as a read.
        QV::DB::Info* info = Map_transaction::get_element(tag, false);
        if (info)
            info->m_open_edit = true;
        return info;
    }
    void finish_edit(QV::DB::Info* info, QV::DB::Journal_type journal) override
    {
        ++finishes;
        // Overwritten, not accumulated, so a combined journal type can only come from the caller.
        finished_journal = journal.m_type;
        info->unpin();
    }
    int reads = 0, edits = 0, finishes = 0;
    uint32_t finished_journal = 0;
};

} // namespace

TEST(Caching_transaction, reads_and_edits_reach_the_transaction_once)
{
    Counting_transaction wrapped;
    const Tag a = wrapped.store(new Leaf);
    {
        QV::DB::Caching_transaction cache(&wrapped);
        { QV::DB::Access<Leaf> one(a, &cache); }
        { QV::DB::Access<Leaf> two(a, &cache); }
        EXPECT_EQ(wrapped.reads, 1);
        { QV::DB::Edit<Leaf> e(a, &cache, QV::DB::Journal_type(1)); }
        { QV::DB::Edit<Leaf> e(a, &cache, QV::DB::Journal_type(4)); }
        EXPECT_EQ(wrapped.edits, 1);
        // Both edits share one open edit of the wrapped transaction; the flush finishes it once,
        // with the journal types joined as bits: 1 | 4 = 5.
        EXPECT_EQ(wrapped.finishes, 0);
        cache.flush_cache();
        EXPECT_EQ(wrapped.finishes, 1);
        EXPECT_EQ(wrapped.finished_journal, 5u);
        EXPECT_EQ(cache.get_nr_of_entries(), 0u);
        // A failed lookup leaves no entry behind.
        QV::DB::Info* missing = cache.get_element(Tag(999), false);
        EXPECT_EQ(missing, nullptr);
        EXPECT_EQ(cache.get_nr_of_entries(), 0u);
    }
    EXPECT_EQ(wrapped.held_pins(), 0u);
}

namespace {

// Notes the operations that only some wrappers hand on.
class Deferred_counting_transaction : public QV::DB::TESTING::Map_transaction {
public:
    Tag store_deferred(const char*, Tag, QV::DB::Privacy_level, int64_t,
                       const std::set<Tag>*) override
    {
        ++deferred;
        // A fixed tag lets the test see that the result comes back through the wrapper.
        return Tag(77);
    }
    void overwrite_element(Tag, QV::DB::Element_base* element) override
    {
        ++overwrites;
        delete element;
    }
    int deferred = 0, overwrites = 0;
};

} // namespace

TEST(Forwarding_transaction, deferred_stores_and_overwrites_reach_only_the_job_parent)
{
    Deferred_counting_transaction wrapped;
    const Tag a = wrapped.store(new Leaf, "a");
    {
        std::vector<Tag> tags;
        QV::DB::Transaction_job_context context(&wrapped, &tags, QV::MATH::Wrap_counter(1));
        // The context passes this tag through without recording it, so the list stays empty.
        EXPECT_EQ(context.store_deferred("d", Tag(), 0, 5, nullptr), Tag(77));
        context.overwrite_element(a, new Leaf);
        EXPECT_EQ(context.name_to_tag("a"), a);
    }
    EXPECT_EQ(wrapped.deferred, 1);
    EXPECT_EQ(wrapped.overwrites, 1);
    {
        QV::DB::Caching_transaction cache(&wrapped);
        // The cache answers with an invalid tag and hands on neither this call nor the overwrite,
        // so both counters stay at 1.
        EXPECT_FALSE(cache.store_deferred("d", Tag(), 0, 5, nullptr).is_valid());
        cache.overwrite_element(a, nullptr);
        EXPECT_EQ(cache.name_to_tag("a"), a);
        EXPECT_TRUE(cache.remove(a));
    }
    EXPECT_EQ(wrapped.deferred, 1);
    EXPECT_EQ(wrapped.overwrites, 1);
    EXPECT_TRUE(wrapped.get_tag_is_removed(a));
}
