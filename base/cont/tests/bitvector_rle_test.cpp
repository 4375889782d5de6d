/*
 * Checks the bit layout and resizing of Bitvector and the run merging and lookup of Rle_array. The
 * bit tests read raw bytes as well as single bits, because stale bits beyond the size would stay
 * hidden until a later resize exposes them. The run tests compare lookups with the stored running
 * ends or with a fully expanded copy.
 */
#include "base/cont/bitvector.h"
#include "base/cont/rle_array.h"

#include <gtest/gtest.h>

#include <vector>

using QV::CONT::Bitvector;
using QV::CONT::Rle_array;

TEST(Bitvector, set_and_test_least_significant_bit_first)
{
    Bitvector b(12);
    b.set(0);
    b.set(9);
    // Capacity counts bytes: 12 bits need 2. Bit 9 is bit 1 of byte 1, hence 0x02 there.
    EXPECT_EQ(b.get_capacity(), 2u);
    EXPECT_EQ(b.get_bytes()[0], 0x01);
    EXPECT_EQ(b.get_bytes()[1], 0x02);
    EXPECT_TRUE(b.test(0));
    EXPECT_TRUE(b.test(9));
    EXPECT_FALSE(b.test(8));
    b.clear(9);
    EXPECT_FALSE(b[9]);
}

TEST(Bitvector, regrown_bits_read_zero)
{
    Bitvector b(20);
    for (uint64_t i = 0; i < 20; ++i)
        b.set(i);
    b.resize(5);
    EXPECT_EQ(b.size(), 5u);
    EXPECT_EQ(b.get_capacity(), 3u); // shrinking only lowers the size
    // The old ones in bits 5 to 19 are still within the 3 kept bytes, so they must be cleared
    // somewhere between shrinking and growing.
    b.resize(20);
    for (uint64_t i = 0; i < 5; ++i)
        EXPECT_TRUE(b.test(i)) << i;
    for (uint64_t i = 5; i < 20; ++i)
        EXPECT_FALSE(b.test(i)) << i;
}

TEST(Bitvector, growing_past_capacity_keeps_bits)
{
    Bitvector b(3);
    b.set(1);
    b.resize(100);
    // 100 bits round up to 13 bytes, with no spare growth.
    EXPECT_EQ(b.get_capacity(), 13u);
    EXPECT_TRUE(b.test(1));
    for (uint64_t i = 2; i < 100; ++i)
        ASSERT_FALSE(b.test(i)) << i;
    Bitvector copy(b);
    EXPECT_TRUE(copy.test(1));
    EXPECT_EQ(copy.size(), 100u);
}

TEST(Bitvector, assign_masks_bits_past_the_size)
{
    const uint8_t bytes[] = {0xFF, 0xFF};
    Bitvector b;
    b.assign(9, bytes);
    EXPECT_EQ(b.size(), 9u);
    EXPECT_EQ(b.get_capacity(), 2u);
    // Nine bits use one bit of the second byte, so 0xFF is cut to 0x01. Without the mask, growing
    // to 16 would bring bit 12 back as set.
    EXPECT_EQ(b.get_bytes()[1], 0x01);
    b.resize(16);
    EXPECT_FALSE(b.test(12));
}

TEST(Rle_array, merges_equal_neighbours)
{
    Rle_array<> r;
    r.push_back(7, 3);
    r.push_back(7, 2);
    r.push_back(9, 1);
    // A count of zero adds nothing, whether the value matches the last run or is new.
    r.push_back(9, 0);
    r.push_back(4, 0);
    ASSERT_EQ(r.get_run_count(), 2u);
    EXPECT_EQ(r.get_values()[0], 7u);
    // Ends are running totals and exclusive: 3 + 2 gives 5, then 1 more gives 6.
    EXPECT_EQ(r.get_ends()[0], 5u);
    EXPECT_EQ(r.get_values()[1], 9u);
    EXPECT_EQ(r.get_ends()[1], 6u);
    EXPECT_EQ(r.size(), 6u);
    for (uint64_t i = 0; i < 5; ++i)
        EXPECT_EQ(r[i], 7u) << i;
    EXPECT_EQ(r[5], 9u);
}

TEST(Rle_array, index_at_or_past_the_size_reads_the_last_run)
{
    // Run counts of every parity, so that the search's last probe can land on the last run.
    for (uint32_t runs = 1; runs <= 9; ++runs) {
        Rle_array<> r;
        std::vector<uint32_t> expanded;
        for (uint32_t k = 0; k < runs; ++k) {
            // Run k holds k + 1 copies of k + 100, so three runs expand to 100, 101, 101, 102,
            // 102, 102.
            r.push_back(k + 100, k + 1);
            for (uint32_t j = 0; j <= k; ++j)
                expanded.push_back(k + 100);
        }
        ASSERT_EQ(r.size(), expanded.size());
        for (uint64_t i = 0; i < expanded.size(); ++i)
            ASSERT_EQ(r[i], expanded[i]) << runs << " runs, index " << i;
        EXPECT_EQ(r[r.size()], runs + 99) << runs;
        EXPECT_EQ(r[r.size() + 1000], runs + 99) << runs;
    }
}

TEST(Rle_array, thirty_two_bit_ends)
{
    Rle_array<uint32_t, QV::CONT::Array<uint32_t>, QV::CONT::Array<uint32_t>> r;
    r.push_back(1, 10);
    r.push_back(2, 10);
    EXPECT_EQ(r[9], 1u);
    EXPECT_EQ(r[10], 2u);
    // Index 20 equals the size and still reads the last run, as with the default containers.
    EXPECT_EQ(r[20], 2u);
    r.clear();
    EXPECT_TRUE(r.empty());
}
