// The collector's pending tags as bits: the same answers as an ordered set of tags for every
// operation, at word, page and tag-space edges, and in dense and scattered tags.
#include "db/tx/tag_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

using QV::DBTX::Tag_bits;

namespace {

// What std::set<uint32_t> answers for first_from and last_before.
bool set_first_from(const std::set<uint32_t>& set, uint64_t from, uint32_t* found)
{
    if (from > 0xFFFFFFFFu)
        return false;
    auto it = set.lower_bound(static_cast<uint32_t>(from));
    if (it == set.end())
        return false;
    *found = *it;
    return true;
}

bool set_last_before(const std::set<uint32_t>& set, uint32_t before, uint32_t* found)
{
    auto it = set.lower_bound(before);
    if (it == set.begin())
        return false;
    *found = *std::prev(it);
    return true;
}

void expect_same(const Tag_bits& bits, const std::set<uint32_t>& set, uint32_t probe)
{
    ASSERT_EQ(bits.size(), set.size());
    EXPECT_EQ(bits.contains(probe), set.count(probe) == 1) << probe;
    uint32_t got = 0, want = 0;
    for (uint64_t from : {uint64_t(probe), uint64_t(probe) + 1}) {
        const bool has = set_first_from(set, from, &want);
        ASSERT_EQ(bits.first_from(from, &got), has) << from;
        if (has) {
            EXPECT_EQ(got, want) << from;
        }
    }
    const bool has = set_last_before(set, probe, &want);
    ASSERT_EQ(bits.last_before(probe, &got), has) << probe;
    if (has) {
        EXPECT_EQ(got, want) << probe;
    }
}

} // namespace

TEST(Tag_bits, answers_as_an_ordered_set_at_word_page_and_tag_space_edges)
{
    // Tags at the edges of words (64), pages (65536) and of the tag space, and far apart.
    const std::vector<uint32_t> edges = {0,          1,          63,         64,
                                         65535,      65536,      65537,      131071,
                                         0x7FFFFFFF, 0x80000000, 0xFFFEFFFF, 0xFFFF0000,
                                         0xFFFFFFFE, 0xFFFFFFFF};
    Tag_bits bits;
    std::set<uint32_t> set;
    for (uint32_t probe : edges)
        expect_same(bits, set, probe);
    for (uint32_t tag : edges) {
        EXPECT_TRUE(bits.insert(tag));
        EXPECT_FALSE(bits.insert(tag));
        set.insert(tag);
        for (uint32_t probe : edges)
            expect_same(bits, set, probe);
    }
    uint32_t walked = 0, tag = 0;
    for (bool more = bits.first_from(0, &tag); more; more = bits.first_from(uint64_t(tag) + 1, &tag))
        ++walked;
    EXPECT_EQ(walked, edges.size());
    for (uint32_t tag : edges) {
        EXPECT_TRUE(bits.erase(tag));
        EXPECT_FALSE(bits.erase(tag));
        set.erase(tag);
        for (uint32_t probe : edges)
            expect_same(bits, set, probe);
    }
    EXPECT_TRUE(bits.empty());
}

TEST(Tag_bits, random_inserts_and_erases_in_clustered_and_scattered_tags_match_an_ordered_set)
{
    struct Case {
        uint32_t base;
        uint32_t span;
    };
    // Dense tags in one page, tags over a few pages and tags over the whole space.
    for (const Case& c : {Case{1000, 500}, Case{60000, 300000}, Case{0, 0xFFFFFFFFu}}) {
        std::mt19937 random(c.span);
        std::uniform_int_distribution<uint32_t> pick(0, c.span);
        Tag_bits bits;
        std::set<uint32_t> set;
        for (int i = 0; i < 4000; ++i) {
            const uint32_t tag = c.base + pick(random);
            if (random() % 3 == 0)
                EXPECT_EQ(bits.erase(tag), set.erase(tag) == 1);
            else
                EXPECT_EQ(bits.insert(tag), set.insert(tag).second);
            expect_same(bits, set, c.base + pick(random));
        }
    }
}
