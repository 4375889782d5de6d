// Slots of the pool: each on its own cache line, never handed out twice while held, reused
// once released, and taken and given back from many threads at once.
#include "db/core/record_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using QV::DB::Record_pool;

namespace {

struct Slot_case {
    const char* name;
    std::size_t asked;
    std::size_t slot;
};

const Slot_case slot_cases[] = {
    {"smaller_than_a_link", 1, 64},
    {"one_line", 64, 64},
    {"just_over_a_line", 65, 128},
    {"a_record", 360, 384},
};

TEST(Record_pool_test, slots_are_whole_cache_lines)
{
    for (const Slot_case& c : slot_cases) {
        SCOPED_TRACE(c.name);
        Record_pool pool(c.asked);
        EXPECT_EQ(pool.get_slot_size(), c.slot);
        void* a = pool.allocate();
        void* b = pool.allocate();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 64, 0u);
        EXPECT_GE(static_cast<std::size_t>(std::max(a, b) == a
                                               ? static_cast<char*>(a) - static_cast<char*>(b)
                                               : static_cast<char*>(b) - static_cast<char*>(a)),
                  c.slot);
        pool.release(a);
        pool.release(b);
    }
}

TEST(Record_pool_test, held_slots_do_not_overlap_across_blocks_and_released_ones_come_back)
{
    Record_pool pool(384);
    // More than one block's worth, so that a second block is taken.
    const std::size_t n = 2 * Record_pool::BLOCK / 384 + 10;
    std::vector<char*> held;
    for (std::size_t i = 0; i < n; ++i) {
        held.push_back(static_cast<char*>(pool.allocate()));
        std::memset(held.back(), static_cast<int>(i & 0xFF), 384);
    }
    EXPECT_EQ(pool.get_reserved(), 3 * Record_pool::BLOCK);
    std::vector<char*> sorted = held;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i)
        ASSERT_GE(sorted[i] - sorted[i - 1], 384);
    // Every slot kept what was written to it: no other slot overlaps it.
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(static_cast<unsigned char>(held[i][383]), i & 0xFF);

    const std::set<char*> released(held.begin(), held.begin() + 100);
    for (char* slot : released)
        pool.release(slot);
    std::set<char*> again;
    for (int i = 0; i < 100; ++i)
        again.insert(static_cast<char*>(pool.allocate()));
    EXPECT_EQ(again, released);
    EXPECT_EQ(pool.get_reserved(), 3 * Record_pool::BLOCK);
    pool.release(nullptr); // no slot, nothing to do
    for (char* slot : held)
        pool.release(slot);
}

TEST(Record_pool_test, threads_take_and_give_back_slots_at_once)
{
    Record_pool pool(128);
    const int threads = 4;
    const int rounds = 2000;
    std::vector<std::thread> workers;
    std::vector<int> failures(threads, 0);
    for (int w = 0; w < threads; ++w)
        workers.emplace_back([&pool, &failures, w] {
            std::vector<unsigned char*> mine;
            for (int i = 0; i < rounds; ++i) {
                unsigned char* slot = static_cast<unsigned char*>(pool.allocate());
                std::memset(slot, w + 1, 128);
                mine.push_back(slot);
                if (i % 3 == 2) {
                    // A slot another thread also held would show its mark here.
                    for (unsigned char* held : mine)
                        if (held[0] != w + 1 || held[127] != w + 1)
                            ++failures[w];
                    pool.release(mine.front());
                    mine.erase(mine.begin());
                }
            }
            for (unsigned char* held : mine)
                pool.release(held);
        });
    for (std::thread& worker : workers)
        worker.join();
    for (int w = 0; w < threads; ++w)
        EXPECT_EQ(failures[w], 0) << "thread " << w;
}

} // namespace
