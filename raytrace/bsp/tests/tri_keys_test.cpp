/*
 * Checks a run-length list of triangle keys: how it packs them in memory, how it stores and reads
 * them, and how it searches them. Object and region numbers are held as runs, triangle numbers as
 * offsets from the smallest one in as few bits as the spread needs. The stored form keeps whole
 * 32-bit triangle numbers instead, so a list that was read back is wider in memory but stores to
 * the same bytes. Helpers turn a list into bytes, bytes into a list, and a list into plain keys
 * for comparison.
 */
#include "raytrace/bsp/tri_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace QV {
namespace BSP {
namespace {

std::vector<std::uint8_t> stored(const Rle_triangle_key_vector& v)
{
    SERIAL::Buffer_serializer s;
    v.serialize(&s);
    return std::vector<std::uint8_t>(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
}

// Succeeds only if the input was valid and used up to its last byte, so trailing bytes count as a
// failure too.
bool read_back(const std::vector<std::uint8_t>& bytes, Rle_triangle_key_vector* v)
{
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(bytes.data(), bytes.size());
    v->deserialize(&d);
    return d.is_valid() && d.get_remaining() == 0;
}

std::vector<Triangle_key> decoded(const Rle_triangle_key_vector& v)
{
    std::vector<Triangle_key> out;
    for (std::uint64_t i = 0; i < v.size(); ++i)
        out.push_back(v.get(i));
    return out;
}

const std::vector<Triangle_key> example = {{5, 0, 7}, {5, 0, 8}, {5, 1, 2}, {9, 0, 4}};

TEST(Rle_triangle_key_vector, packs_runs_and_narrow_triangle_entries)
{
    // Run ends are cumulative: object 5 covers keys 0 to 2 and ends at 3, object 9 ends at 4.
    // Regions 0, 0, 1, 0 make three runs. Triangles 7, 8, 2, 4 spread over 6, which takes 3 bits.
    Rle_triangle_key_vector v;
    v.insert(example);
    ASSERT_EQ(v.object_runs().get_run_count(), 2u);
    EXPECT_EQ(v.object_runs().get_values()[0], 5u);
    EXPECT_EQ(v.object_runs().get_values()[1], 9u);
    EXPECT_EQ(v.object_runs().get_ends()[0], 3u);
    EXPECT_EQ(v.object_runs().get_ends()[1], 4u);
    ASSERT_EQ(v.region_runs().get_run_count(), 3u);
    EXPECT_EQ(v.region_runs().get_ends()[2], 4u);
    EXPECT_EQ(v.triangle_min(), 2u);
    EXPECT_EQ(v.triangle_max(), 8u);
    EXPECT_EQ(v.triangle_width(), 3u);
    ASSERT_EQ(v.packed_words().size(), 1u);
    // Entries 5, 6, 0, 2 from the top bit: 101 110 000 010.
    EXPECT_EQ(v.packed_words()[0] >> 52, 0xB82u);
    EXPECT_EQ(decoded(v), example);
    // The object part takes 4 + 2 x 8 bytes, the region part 4 + 3 x 8 and the triangles 4 + 4 x
    // 4, which makes 68.
    EXPECT_EQ(stored(v).size(), 68u);
}

struct Width_case {
    const char* name;
    std::vector<Triangle_key> keys;
    std::uint32_t min;
    std::uint64_t width;
};

TEST(Rle_triangle_key_vector, chooses_the_smallest_width_that_holds_the_spread)
{
    // A spread of 3 fits 2 bits and a spread of 4 needs 3. Equal triangle numbers have spread 0
    // and still get 1 bit. The entry without keys is filled in by the loop.
    const Width_case cases[] = {
        {"same triangle", {{0, 0, 9}, {1, 0, 9}, {2, 3, 9}}, 9, 1},
        {"full range", {{0, 0, 0}, {0, 0, 0xFFFFFFFFu}}, 0, 32},
        {"spread 4", {{0, 0, 10}, {0, 0, 14}}, 10, 3},
        {"spread 3", {{0, 0, 10}, {0, 0, 13}}, 10, 2},
        {"straddles words", {}, 0, 0},
    };
    for (const Width_case& c : cases) {
        std::vector<Triangle_key> keys = c.keys;
        std::uint64_t width = c.width;
        std::uint32_t min = c.min;
        if (keys.empty()) {
            // 7-bit entries cross the 64-bit word boundaries.
            for (std::uint32_t i = 0; i < 40; ++i)
                keys.push_back({i / 7, i % 3, 1000 + (i * 37) % 100});
            // i % 3 falls back to 0 within one object, so the keys are generated out of order.
            // Their offsets run from 0 to 99, hence 7 bits, and entry 9 takes bits 63 to 69,
            // across the first word boundary.
            std::sort(keys.begin(), keys.end());
            width = 7;
            min = 1000;
        }
        Rle_triangle_key_vector v;
        v.insert(keys);
        EXPECT_EQ(v.triangle_width(), width) << c.name;
        EXPECT_EQ(v.triangle_min(), min) << c.name;
        EXPECT_EQ(decoded(v), keys) << c.name;
    }
}

TEST(Rle_triangle_key_vector, an_empty_insert_keeps_the_fresh_state)
{
    Rle_triangle_key_vector v;
    v.insert({});
    EXPECT_EQ(v.triangle_min(), 0u);
    EXPECT_EQ(v.triangle_max(), 0xFFFFFFFFu);
    EXPECT_EQ(v.triangle_width(), 32u);
    EXPECT_TRUE(v.packed_words().empty());
}

// Reading does not narrow the entries again: the width stays 32 and the minimum 0, which is why
// the memory size grows while the keys and the stored bytes stay equal.
TEST(Rle_triangle_key_vector, reads_back_the_same_keys_at_full_width)
{
    Rle_triangle_key_vector v;
    v.insert(example);
    const std::vector<std::uint8_t> bytes = stored(v);
    Rle_triangle_key_vector back;
    ASSERT_TRUE(read_back(bytes, &back));
    EXPECT_EQ(decoded(back), example);
    EXPECT_EQ(back.triangle_width(), 32u);
    EXPECT_EQ(back.triangle_min(), 0u);
    EXPECT_GT(back.get_mem_size(), v.get_mem_size());
    EXPECT_EQ(stored(back), bytes);
}

TEST(Rle_triangle_key_vector, neighbouring_stored_runs_of_one_object_merge)
{
    SERIAL::Buffer_serializer s;
    // Two object runs of length 1, both of object 4; one region run of length 2 for region 0; then
    // two triangle numbers, 5 and 6.
    const std::uint32_t words[] = {2, 1, 4, 1, 4, 1, 2, 0, 2, 5, 6};
    for (std::uint32_t w : words)
        s.write(w);
    Rle_triangle_key_vector v;
    std::vector<std::uint8_t> bytes(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
    ASSERT_TRUE(read_back(bytes, &v));
    EXPECT_EQ(v.object_runs().get_run_count(), 1u);
    EXPECT_EQ(v.get(1).object, 4u);
    EXPECT_EQ(v.get(1).triangle, 6u);
}

TEST(Rle_triangle_key_vector, refuses_runs_that_do_not_cover_the_keys)
{
    // Each part starts with its count; runs are pairs of length and value. In the overflow case
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, which equals the triangle count, so the sum has to be
    // checked for wrapping as well.
    const std::vector<std::vector<std::uint32_t>> cases = {
        {1, 3, 4, 1, 2, 0, 2, 5, 6},                 // object runs cover 3 of 2 keys
        {1, 2, 4, 1, 1, 0, 2, 5, 6},                 // region runs cover 1 of 2
        {1, 2, 4, 1, 2, 0, 3, 5, 6},                 // 3 keys, 2 triangle numbers
        {2, 0xFFFFFFFFu, 1, 2, 2, 1, 2, 0, 1, 5},    // run lengths overflow
        {0x40000000u},                               // counts beyond the input
    };
    for (const auto& words : cases) {
        SERIAL::Buffer_serializer s;
        for (std::uint32_t w : words)
            s.write(w);
        std::vector<std::uint8_t> bytes(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
        Rle_triangle_key_vector v;
        EXPECT_FALSE(read_back(bytes, &v)) << words[0] << " " << words.size();
        // A refused input leaves the list empty, with no half-read keys.
        EXPECT_EQ(v.size(), 0u);
    }
}

// Works as a lower bound: a key that is absent gives the place of the next larger one, so (5, 0,
// 9) gives 2, where (5, 1, 2) stands. Past the last key the result is the size, 4.
TEST(Rle_triangle_key_vector, find_returns_the_first_key_not_below)
{
    Rle_triangle_key_vector v;
    v.insert(example);
    struct {
        Triangle_key key;
        std::int64_t index;
    } cases[] = {{{5, 0, 7}, 0}, {{5, 1, 2}, 2}, {{9, 0, 4}, 3}, {{0, 0, 0}, 0},
                 {{9, 0, 5}, 4}, {{5, 0, 9}, 2}, {{6, 0, 0}, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(v.find(c.key), c.index) << c.key.object << "," << c.key.region << ","
                                          << c.key.triangle;
}

} // namespace
} // namespace BSP
} // namespace QV
