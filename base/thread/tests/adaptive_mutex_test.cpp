#include "base/thread/adaptive_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using QV::THREAD::Adaptive_mutex;

// Holders that yield inside the lock keep waiters past their spins, so both the spinning
// and the sleeping ways in are taken, and every unlock that finds sleepers must wake one.
TEST(Adaptive_mutex, serialises_read_modify_write_of_spinning_and_sleeping_threads)
{
    Adaptive_mutex lock;
    long total = 0;
    const int thread_count = 8;
    const int rounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                std::lock_guard<Adaptive_mutex> hold(lock);
                const long seen = total;
                if (i % 16 == 0)
                    std::this_thread::yield();
                total = seen + 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(total, static_cast<long>(thread_count) * rounds);
}

TEST(Adaptive_mutex, a_held_lock_refuses_a_try_and_holds_a_locker_until_it_is_let_go)
{
    Adaptive_mutex lock;
    lock.lock();
    bool tried = true;
    std::thread([&] { tried = lock.try_lock(); }).join();
    EXPECT_FALSE(tried);

    std::atomic<bool> through{false};
    std::thread locker([&] {
        std::lock_guard<Adaptive_mutex> hold(lock);
        through = true;
    });
    // Only makes a lock that lets the locker in too early more likely to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(through);
    lock.unlock();
    locker.join();
    EXPECT_TRUE(through);

    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

} // namespace
