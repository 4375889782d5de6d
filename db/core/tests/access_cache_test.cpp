/*
 * Checks which handle a cache of element accesses returns for a tag, and how many pins it holds
 * meanwhile. The fixture fills a map transaction with forty cells; each test builds a cache over
 * it, looks tags up, and compares handle addresses, cell values and the transaction's pin count.
 * An unchanged address shows that a handle was kept, and the pin count shows that replaced handles
 * let go of their elements.
 */
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <vector>

using namespace QV::DB;

namespace {

// The serialization methods write and read nothing; they are there so that the class can be
// instantiated.
class Cell : public Element<Cell, 0x5F43656C> {
public:
    explicit Cell(int v = 0) : value(v) {}
    int value;
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
};

typedef Access_cache<Access<Cell>> Cache;

class Access_cache_test : public ::testing::Test {
protected:
    Access_cache_test()
    {
        // Tags start at 1 and values at 0, so a cell's value is its tag minus one.
        for (int i = 0; i < 40; ++i)
            tags.push_back(t.store(new Cell(i))); // tags 1..40
    }
    // As a fixture member it outlives the caches local to the test bodies, whose handles pin its
    // records.
    TESTING::Map_transaction t;
    std::vector<Tag> tags;
};

} // namespace

TEST_F(Access_cache_test, tag_0_gives_the_shared_empty_handle)
{
    Cache cache(&t, 4);
    Access<Cell>& empty = cache[Tag()];
    EXPECT_EQ(&empty, &Cache::get_null_tag_access());
    EXPECT_EQ(empty.get_ptr(), nullptr);
    EXPECT_EQ(t.held_pins(), 0u);
}

TEST_F(Access_cache_test, hits_keep_the_handle)
{
    Cache cache(&t, 4);
    Access<Cell>& first = cache[Tag(3)];
    EXPECT_EQ(first->value, 2);
    EXPECT_EQ(&cache[Tag(3)], &first);
    EXPECT_EQ(t.held_pins(), 1u);
}

TEST_F(Access_cache_test, tags_of_one_line_alternate_without_re_targeting)
{
    Cache cache(&t, 4);
    Access<Cell>* a = &cache[Tag(1)];
    Access<Cell>* b = &cache[Tag(5)]; // same line as 1
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(&cache[Tag(1)], a);
        EXPECT_EQ(&cache[Tag(5)], b);
    }
    EXPECT_EQ(t.held_pins(), 2u);
    EXPECT_EQ((*a)->value, 0);
    EXPECT_EQ((*b)->value, 4);
}

TEST_F(Access_cache_test, the_least_recently_missed_item_is_reused)
{
    Cache cache(&t, 4);
    for (uint32_t tag : {1u, 2u, 3u, 4u})
        cache[Tag(tag)];
    EXPECT_EQ(t.held_pins(), 4u);
    // All four items are taken, so this miss has to reuse the one for tag 1, the first that was
    // filled.
    Access<Cell>& fifth = cache[Tag(9)];
    EXPECT_EQ(fifth->value, 8);
    EXPECT_EQ(t.held_pins(), 4u); // tag 1's pin went with its item
    EXPECT_EQ(cache[Tag(2)].get_ptr()->value, 1);
}

TEST_F(Access_cache_test, resize_and_clear)
{
    Cache cache(&t, 4);
    for (uint32_t tag : {1u, 2u, 3u})
        cache[Tag(tag)];
    Access<Cell>* kept = &cache[Tag(2)];
    // Resizing to the current size keeps the handles; the change to 8 below drops them all.
    cache.resize(4);
    EXPECT_EQ(t.held_pins(), 3u);
    EXPECT_EQ(&cache[Tag(2)], kept);
    cache.resize(8);
    EXPECT_EQ(t.held_pins(), 0u);
    cache[Tag(7)];
    cache.clear();
    EXPECT_EQ(t.held_pins(), 0u);
    EXPECT_EQ(cache[Tag(7)]->value, 6);
}

TEST_F(Access_cache_test, sizes_1_and_0_work)
{
    for (unsigned int n : {1u, 0u}) {
        Cache cache(&t, n);
        // The second round starts at tag 1 while the one item holds tag 20, so every lookup has to
        // re-target it.
        for (int round = 0; round < 2; ++round)
            for (uint32_t tag = 1; tag <= 20; ++tag)
                ASSERT_EQ(cache[Tag(tag)]->value, int(tag) - 1);
        EXPECT_EQ(t.held_pins(), 1u);
    }
    // Each cache ended with its loop pass and gave its last pin back.
    EXPECT_EQ(t.held_pins(), 0u);
}

TEST_F(Access_cache_test, many_tags_through_a_small_cache)
{
    Cache cache(&t, 8);
    // The step cycles through 1, 2 and 3, mixing full sweeps with sparser ones.
    for (int round = 0; round < 50; ++round)
        for (size_t i = 0; i < tags.size(); i += 1 + round % 3)
            ASSERT_EQ(cache[tags[i]]->value, int(i));
    EXPECT_LE(t.held_pins(), 8u);
}

// Tags 2^31 or more apart, as a long-running host hands out, keep the tree ordered.
TEST_F(Access_cache_test, tags_far_apart_are_ordered_as_unsigned_numbers)
{
    std::vector<uint32_t> far;
    // Since 5 and 8 share no factor, the multiples come out as 0, 5, 2, 7, 4, 1, 6, 3: eight
    // distinct tags in unsorted order. 0xA0000001 minus 1, for one, is negative when read as a
    // signed 32-bit number.
    for (uint32_t i = 0; i < 8; ++i)
        far.push_back(((i * 5u) % 8u) * 0x20000000u + 1u);
    // Tag 1 already has its cell from the fixture.
    for (uint32_t tag : far)
        if (tag != 1u)
            t.store(Tag(tag), new Cell(int(tag >> 28)));
    Cache cache(&t, 8); // eight lines: all the tags share line 1
    std::vector<Access<Cell>*> handles;
    for (uint32_t tag : far)
        handles.push_back(&cache[Tag(tag)]);
    // Every tag is held: later lookups find its handle again instead of re-targeting another.
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < far.size(); ++i) {
            // A step of 3 reaches all eight indexes; round 0 visits 0, 3, 6, 1, 4, 7, 2, 5, and
            // later rounds start one further on.
            const size_t k = (i * 3 + round) % far.size();
            Access<Cell>& handle = cache[Tag(far[k])];
            EXPECT_EQ(&handle, handles[k]) << round << " " << k;
            EXPECT_EQ(handle.get_tag(), Tag(far[k]));
        }
    EXPECT_EQ(t.held_pins(), 8u);
}
