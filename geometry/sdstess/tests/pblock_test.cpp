// The position-block store: blocks keep their index and both halves through growth, the halves
// swap at a level change, and done bits and limit rows follow the blocks.
#include "geometry/sdstess/sdstess_pblock.h"

#include <gtest/gtest.h>

#include <vector>

namespace QV {
namespace SDSTESS {
namespace {

// Exercises the position-block store by itself, without a mesh. This helper writes first + k into
// component k of a block's current half and the negated value into the other half, so a value read
// back shows which block, component and half it came from. The tests then grow, swap, copy or
// release the store and look for those values in their new places.
void fill(Pblock& store, uint32_t i, float first)
{
    for (uint32_t k = 0; k < store.get_dimension(); ++k) {
        store.current(i)[k] = first + float(k);
        store.other(i)[k] = -first - float(k);
    }
}

TEST(Pblock, grows_by_a_fifth_and_one_keeping_every_block_and_bit)
{
    // A full store grows to capacity + capacity / 5 + 1 in integer arithmetic, and only when
    // another block is asked for. From 100 that is 100 + 20 + 1 = 121, then 121 + 24 + 1 = 146.
    struct Case {
        uint32_t capacity;
        uint32_t blocks;
        uint32_t grown;
    } cases[] = {
        {10, 10, 10}, // full, not grown
        {10, 11, 13}, // 10 + 2 + 1
        {0, 1, 1},
        {1, 3, 3}, // 1 -> 2 -> 3
        {100, 150, 176}, // 100 -> 121 -> 146 -> 176
    };
    for (const Case& c : cases) {
        Pblock store(c.capacity, 4);
        for (uint32_t i = 0; i < c.blocks; ++i) {
            ASSERT_EQ(store.allocate_posblock(), i);
            fill(store, i, float(10 * i));
            // Marking every third block leaves set and clear bits side by side, so a bit shifted
            // or lost during growth is noticed.
            if (i % 3 == 0)
                store.set_done(i);
        }
        EXPECT_EQ(store.capacity(), c.grown) << c.capacity << "/" << c.blocks;
        EXPECT_EQ(store.get_no_posblocks(), c.blocks);
        for (uint32_t i = 0; i < c.blocks; ++i) {
            EXPECT_EQ(store.current(i)[3], float(10 * i) + 3.0f) << i;
            EXPECT_EQ(store.other(i)[0], -float(10 * i)) << i;
            EXPECT_EQ(store.done(i), i % 3 == 0) << i;
        }
        // Room added by growth must start with clear bits, although no block uses it yet.
        for (uint32_t i = c.blocks; i < store.capacity(); ++i)
            EXPECT_FALSE(store.done(i)) << i;
    }
}

TEST(Pblock, a_level_change_swaps_the_halves_and_clears_the_done_bits)
{
    Pblock store(4, 3);
    const uint32_t a = store.allocate_posblock(), b = store.allocate_posblock();
    fill(store, a, 1.0f);
    fill(store, b, 5.0f);
    // Claiming sets the done bit and reports whether it was clear before, so only the first claim
    // succeeds.
    EXPECT_TRUE(store.claim(a));
    EXPECT_FALSE(store.claim(a));
    store.next_level();
    // The data stays put and the halves trade roles: block b's 5 + 2 = 7 is now read through
    // other, and the current offset moves from 0 to 3, the dimension.
    EXPECT_EQ(store.current(a)[0], -1.0f);
    EXPECT_EQ(store.other(b)[2], 7.0f);
    EXPECT_EQ(store.current_offset(), 3u);
    EXPECT_EQ(store.other_offset(), 0u);
    EXPECT_FALSE(store.done(a));

    store.set_done(b);
    store.clear_normal_posblock();
    EXPECT_EQ(store.other(a)[0], 0.0f);
    EXPECT_EQ(store.other(b)[2], 0.0f);
    EXPECT_EQ(store.current(b)[0], -5.0f); // the current half is left alone
    EXPECT_FALSE(store.done(b));
}

TEST(Pblock, copies_take_the_limit_row_once_limits_exist)
{
    Pblock store(2, 3);
    const uint32_t a = store.allocate_posblock();
    fill(store, a, 2.0f);
    const uint32_t plain = store.copy_posblock(a);
    EXPECT_EQ(store.current(plain)[1], 3.0f);
    EXPECT_EQ(store.other(plain)[1], -3.0f);
    EXPECT_FALSE(store.has_limit());

    // Set beforehand so that the check below can show that allocating the limits clears the done
    // bits.
    store.set_done(a);
    store.allocate_limit();
    EXPECT_FALSE(store.done(a));
    store.limit(a)[0] = 42.0f;
    const uint32_t copy = store.copy_posblock(a); // grows the store past its two blocks
    EXPECT_EQ(copy, 2u);
    EXPECT_EQ(store.limit(copy)[0], 42.0f);
    EXPECT_EQ(store.current(copy)[2], 4.0f);
}

TEST(Pblock, hands_over_the_current_halves_in_block_order)
{
    for (bool swapped : {false, true}) {
        Pblock store(3, 2);
        for (uint32_t i = 0; i < 7; ++i)
            fill(store, store.allocate_posblock(), float(10 * i));
        if (swapped)
            store.next_level();
        std::vector<float> points;
        store.release_current(points);
        ASSERT_EQ(points.size(), 14u);
        for (uint32_t i = 0; i < 7; ++i) {
            const float first = swapped ? -float(10 * i) : float(10 * i);
            EXPECT_EQ(points[2 * i], first) << i;
            // The swapped halves hold negated values, so they fall from one component to the next:
            // block 3 gives -30, -31 instead of 30, 31.
            EXPECT_EQ(points[2 * i + 1], swapped ? first - 1.0f : first + 1.0f) << i;
        }
        // Handing over the points empties the store, and block numbering starts again at 0.
        EXPECT_EQ(store.get_no_posblocks(), 0u);
        EXPECT_EQ(store.allocate_posblock(), 0u);
    }
}

TEST(Pblock, derivative_records_cover_the_blocks_in_use_when_made)
{
    Pblock store(8, 3);
    for (int i = 0; i < 5; ++i)
        store.allocate_posblock();
    store.allocate_derivs();
    store.clear_derivs();
    // A sixth block, added after the records were made, must not change their count of five.
    store.allocate_posblock();
    EXPECT_EQ(store.deriv_count(), 5u);
    for (uint32_t i = 0; i < store.deriv_count(); ++i) {
        EXPECT_EQ(store.derivs()[i].count, 0u);
        EXPECT_EQ(store.derivs()[i].dpdv[2], 0.0f);
    }
}

} // namespace
} // namespace SDSTESS
} // namespace QV
