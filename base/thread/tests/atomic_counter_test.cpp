/*
 * Checks the counter first from one thread, then from eight. Every change must return the value it
 * replaced, and arithmetic must wrap modulo 2^32. The threaded tests read their results only after
 * joining all threads.
 */
#include "base/stlext/atomic_counter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

using QV::STLEXT::Atomic_counter;

TEST(Atomic_counter, changes_return_the_value_before)
{
    Atomic_counter counter(5);
    EXPECT_EQ(counter.increment(), 5u);
    EXPECT_EQ(counter.get(), 6u);
    EXPECT_EQ(counter.decrement(), 6u);
    EXPECT_EQ(counter++, 5u);
    EXPECT_EQ(counter--, 6u);
    // The counter is back at 5 here: adding 10 returns 5 and leaves 15, then subtracting 3 returns
    // 15 and leaves 12.
    EXPECT_EQ(counter.add(10), 5u);
    EXPECT_EQ(counter.subtract(3), 15u);
    EXPECT_EQ(counter.get(), 12u);
    counter.set(1);
    EXPECT_EQ(counter.get(), 1u);
}

TEST(Atomic_counter, wraps_as_unsigned_32_bit)
{
    Atomic_counter counter;
    EXPECT_EQ(counter.get(), 0u);
    EXPECT_EQ(counter.decrement(), 0u);
    EXPECT_EQ(counter.get(), 0xFFFFFFFFu);
    EXPECT_EQ(counter.increment(), 0xFFFFFFFFu);
    EXPECT_EQ(counter.get(), 0u);
}

TEST(Atomic_counter, concurrent_increments_hand_out_every_value_once)
{
    const int thread_count = 8;
    const int rounds = 5000;
    Atomic_counter counter(1);
    // Sized before any thread starts, so each thread appends to its own vector without a lock.
    std::vector<std::vector<std::uint32_t>> seen(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i)
                seen[t].push_back(counter.increment());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::uint32_t total = thread_count * rounds;
    EXPECT_EQ(counter.get(), total + 1);
    // Starting from 1, 40000 increments must return 1 to 40000 once each, so slot 0 stays empty;
    // at() throws on anything larger.
    std::vector<int> hits(total + 1, 0);
    for (const auto& values : seen)
        for (std::uint32_t value : values)
            ++hits.at(value);
    EXPECT_EQ(hits[0], 0);
    for (std::uint32_t value = 1; value <= total; ++value)
        ASSERT_EQ(hits[value], 1) << value;
}

TEST(Atomic_counter, concurrent_increments_and_decrements_cancel)
{
    Atomic_counter counter(100);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10000; ++i) {
                if (t % 2 == 0)
                    counter.increment();
                else
                    counter.decrement();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Four threads add 10000 each and four subtract as many; a dip below zero wraps and still
    // cancels.
    EXPECT_EQ(counter.get(), 100u);
}

} // namespace
