#include "db/tx/net_link.h"
#include "db/tx/tag_manager.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <set>

using QV::DB::Tag;
using QV::DBTX::Net_link;
using QV::DBTX::Tag_manager;

TEST(Tag_manager, blocks_of_8192)
{
    Net_link net;
    Tag_manager tags(&net);
    for (uint32_t i = 1; i <= 8192; ++i)
        ASSERT_EQ(tags.allocate_tag().get_uint(), i);
    EXPECT_EQ(tags.allocate_tag().get_uint(), 8193u);
    EXPECT_TRUE(tags.get_local_tag_flag(Tag(16384)));
    EXPECT_FALSE(tags.get_local_tag_flag(Tag(16385)));
}

TEST(Tag_manager, released_tags_come_back_and_join_their_neighbours)
{
    Net_link net;
    Tag_manager tags(&net);
    for (int i = 0; i < 10; ++i)
        tags.allocate_tag(); // 1..10; the pool holds 11..8192
    tags.release_tag(Tag(5));
    tags.release_tag(Tag(3));
    tags.release_tag(Tag(4)); // joins 3..5
    EXPECT_EQ(tags.get_nr_of_ranges(), 2u);
    tags.release_tag(Tag(10)); // joins 10..8192
    EXPECT_EQ(tags.get_nr_of_ranges(), 2u);
    EXPECT_EQ(tags.allocate_tag().get_uint(), 3u);
    tags.release_tag(Tag(99999)); // not a block of this host
    tags.release_tag(Tag());
    EXPECT_EQ(tags.get_nr_of_ranges(), 2u);
}

TEST(Tag_manager, freeing_a_free_tag_changes_nothing)
{
    Net_link net;
    Tag_manager tags(&net);
    tags.allocate_tag(); // 1
    tags.allocate_tag(); // 2
    tags.release_tag(Tag(2));
    tags.release_tag(Tag(2));
    tags.release_tag(Tag(500)); // inside the free range 3..8192
    std::set<uint32_t> seen;
    for (int i = 0; i < 8191; ++i)
        ASSERT_TRUE(seen.insert(tags.allocate_tag().get_uint()).second) << i;
    EXPECT_EQ(tags.allocate_tag().get_uint(), 8193u);
}

TEST(Tag_manager, registering_a_tag_near_the_top_does_not_wrap)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Net_link net;
    Tag_manager tags(&net);
    EXPECT_EQ(tags.allocate_tag().get_uint(), 1u);
    tags.register_tag(Tag(100));     // below the next block start: nothing
    EXPECT_EQ(tags.get_next_block_start(), 8193u);
    tags.register_tag(Tag(20000));
    EXPECT_EQ(tags.get_next_block_start(), 24577u);
    tags.register_tag(Tag(0xFFFFFFF0u));
    EXPECT_GT(tags.get_next_block_start(), 0xFFFFFFFFull);
    // The rest of the own block is still handed out, then no tag at all, never tag 1 again.
    for (uint32_t i = 2; i <= 8192; ++i)
        ASSERT_EQ(tags.allocate_tag().get_uint(), i);
    EXPECT_EQ(tags.allocate_tag(), Tag());
    EXPECT_TRUE(log.contains("No tags left to store new elements under."));
}

TEST(Tag_manager, the_last_block_ends_at_the_last_tag)
{
    Net_link net;
    Tag_manager tags(&net);
    tags.set_lowest_tag(Tag(0xFFFFE001u));
    EXPECT_EQ(tags.allocate_tag().get_uint(), 0xFFFFE001u);
    // Tag 2^32 does not exist: the last block holds 8191 tags.
    uint32_t last = 0;
    for (int i = 1; i < 8191; ++i)
        last = tags.allocate_tag().get_uint();
    EXPECT_EQ(last, 0xFFFFFFFFu);
    EXPECT_EQ(tags.allocate_tag(), Tag());
    tags.release_tag(Tag(0xFFFFFFFFu));
    EXPECT_EQ(tags.allocate_tag().get_uint(), 0xFFFFFFFFu);
}

// Tags given back in any order join whatever free ranges they touch, wherever those lie in
// the pool: tags released one after another above the lowest two ranges form one range, not
// one range each.
TEST(Tag_manager, released_tags_join_the_ranges_they_touch_anywhere_in_the_pool)
{
    Net_link net;
    Tag_manager tags(&net);
    for (int i = 0; i < 8192; ++i)
        tags.allocate_tag(); // the pool is empty
    auto release = [&tags](uint32_t first, uint32_t last) {
        for (uint32_t t = first; t <= last; ++t)
            tags.release_tag(Tag(t));
    };
    release(11, 15);
    release(21, 30);
    release(40, 50);
    EXPECT_EQ(tags.get_nr_of_ranges(), 3u);
    tags.release_tag(Tag(39)); // joins 40..50
    EXPECT_EQ(tags.get_nr_of_ranges(), 3u);
    release(31, 38);           // joins 21..30 and 39..50
    EXPECT_EQ(tags.get_nr_of_ranges(), 2u);
    release(1000, 1999);
    EXPECT_EQ(tags.get_nr_of_ranges(), 3u);
    release(16, 20);           // one range 11..50
    EXPECT_EQ(tags.get_nr_of_ranges(), 2u);
    for (uint32_t t = 11; t <= 50; ++t)
        ASSERT_EQ(tags.allocate_tag().get_uint(), t);
    EXPECT_EQ(tags.allocate_tag().get_uint(), 1000u);
}

// Releases and takes in a scattered order, against a set of the free tags: every take gives the
// lowest free tag, and the pool holds one range per run of free tags, whatever order made it.
TEST(Tag_manager, takes_give_the_lowest_free_tag_and_ranges_are_the_runs_of_free_tags)
{
    Net_link net;
    Tag_manager tags(&net);
    for (int i = 0; i < 8192; ++i)
        tags.allocate_tag(); // the pool is empty
    std::set<uint32_t> free;
    auto runs = [&free] {
        size_t n = 0;
        uint32_t previous = 0;
        for (uint32_t t : free) {
            n += previous == 0 || t != previous + 1 ? 1 : 0;
            previous = t;
        }
        return n;
    };
    uint32_t state = 12345;
    auto next = [&state](uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    for (int step = 0; step < 4000; ++step) {
        if (free.empty() || next(3) != 0) {
            const uint32_t t = 1 + next(300);
            tags.release_tag(Tag(t)); // freeing a free tag changes nothing
            free.insert(t);
        } else {
            ASSERT_EQ(tags.allocate_tag().get_uint(), *free.begin()) << step;
            free.erase(free.begin());
        }
        ASSERT_EQ(tags.get_nr_of_ranges(), runs()) << step;
    }
}
