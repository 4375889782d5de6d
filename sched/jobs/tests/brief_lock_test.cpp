// The brief lock guards the job records, the job map and the run queues: many threads
// changing a pair of fields under it never see one half changed, no change is lost, and a
// waiter that went past its spinning and yielding to sleep still gets the lock when its
// holder lets go, however long that took.
#include "sched/jobs/brief_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using QV::SCHED::Brief_mutex;

// Two fields that only ever change together under the lock.
struct Guarded {
    Brief_mutex lock;
    uint64_t first = 0;
    uint64_t second = 0;
};

struct Contention_case {
    const char* name;
    int threads;
    int rounds;
    // Every this many rounds a holder sleeps with the lock held, long past the waiters'
    // spinning and yielding, so that they sleep and must notice the lock let go; 0 never.
    int sleep_every;
    // Some threads take the lock with try_lock only, as the job map does a record's.
    bool with_triers;
};

TEST(Brief_mutex, threads_changing_a_pair_under_the_lock_never_see_it_torn_and_lose_no_change)
{
    const Contention_case cases[] = {
        {"two threads", 2, 20000, 0, false},
        {"many threads", 8, 5000, 0, false},
        {"more threads than cores, some trying", 24, 1000, 0, true},
        {"holders sleeping with the lock", 6, 400, 50, false},
        {"holders sleeping, some trying", 6, 400, 40, true},
    };
    for (const Contention_case& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded guarded;
        std::atomic<int> torn{0};
        std::atomic<uint64_t> tried_in{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t) {
            threads.emplace_back([&, t] {
                const bool trier = c.with_triers && t % 3 == 2;
                for (int round = 0; round < c.rounds;) {
                    std::unique_lock<Brief_mutex> hold(guarded.lock, std::defer_lock);
                    if (trier) {
                        if (!hold.try_lock()) {
                            std::this_thread::yield();
                            continue;
                        }
                        tried_in.fetch_add(1);
                    } else {
                        hold.lock();
                    }
                    if (guarded.first != guarded.second)
                        torn.fetch_add(1);
                    const uint64_t next = guarded.first + 1;
                    guarded.first = next;
                    if (c.sleep_every != 0 && round % c.sleep_every == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(300));
                    guarded.second = next;
                    ++round;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(torn.load(), 0);
        const uint64_t expected = static_cast<uint64_t>(c.threads) * c.rounds;
        EXPECT_EQ(guarded.first, expected);
        EXPECT_EQ(guarded.second, expected);
        if (c.with_triers) {
            EXPECT_GT(tried_in.load(), 0u);
        }
    }
}

TEST(Brief_mutex, a_waiter_that_fell_asleep_takes_the_lock_once_a_long_holder_lets_go)
{
    for (int waiters : {1, 4}) {
        SCOPED_TRACE(waiters);
        Brief_mutex lock;
        lock.lock();
        std::atomic<int> waiting{0};
        std::atomic<int> entered{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < waiters; ++w) {
            threads.emplace_back([&] {
                waiting.fetch_add(1);
                std::lock_guard<Brief_mutex> hold(lock);
                entered.fetch_add(1);
            });
        }
        while (waiting.load() != waiters)
            std::this_thread::yield();
        // Long enough for every waiter to be past its tries and yields.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(entered.load(), 0);
        EXPECT_FALSE(lock.try_lock());
        lock.unlock();
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(entered.load(), waiters);
        EXPECT_TRUE(lock.try_lock());
        lock.unlock();
    }
}

} // namespace
