#include "db/tx/reader_lock.h"

#include "base/thread/testing/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using QV::DBTX::Reader_lock;

namespace {

struct Waiter_case {
    const char* name;
    std::function<void(Reader_lock&)> take;
    std::function<void(Reader_lock&)> give_back;
    // How long the holder keeps the lock once it sees the waiter: long enough, the waiter has
    // given up spinning and sleeps, and nothing but its own next look lets it in.
    std::chrono::milliseconds hold;
};

// One read of a pair a writer changes in two steps under the lock, with a blocking or a tried
// lock; a read that sees the steps apart is counted as torn.
void read_checking_pair(Reader_lock& lock, bool tried, const long& first, const long& second, std::atomic<int>& torn)
{
    if (tried ? !lock.try_lock_shared() : (lock.lock_shared(), false))
        return;
    if (first != second)
        ++torn;
    lock.unlock_shared();
}

} // namespace

// The collector stops its step when the holder learns that someone waits: a writer and a reader
// kept out must both count, neither may count once it holds the lock, and one that waited long
// enough to sleep must still get in once the holder lets go.
TEST(Reader_lock, a_thread_kept_out_is_seen_waiting_until_it_holds_the_lock)
{
    auto write = [](Reader_lock& l) { l.lock(); };
    auto stop_writing = [](Reader_lock& l) { l.unlock(); };
    auto read = [](Reader_lock& l) { l.lock_shared(); };
    auto stop_reading = [](Reader_lock& l) { l.unlock_shared(); };
    const Waiter_case cases[] = {
        {"writer", write, stop_writing, std::chrono::milliseconds(0)},
        {"reader", read, stop_reading, std::chrono::milliseconds(0)},
        {"writer asleep", write, stop_writing, std::chrono::milliseconds(50)},
        {"reader asleep", read, stop_reading, std::chrono::milliseconds(50)},
    };
    for (const Waiter_case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader_lock lock;
        lock.lock();
        EXPECT_FALSE(lock.is_awaited());
        std::atomic<bool> inside{false};
        std::atomic<bool> leave{false};
        std::thread waiter([&] {
            c.take(lock);
            inside = true;
            while (!leave)
                std::this_thread::yield();
            c.give_back(lock);
        });
        EXPECT_TRUE(QV::THREAD::TESTING::eventually([&] { return lock.is_awaited(); }));
        std::this_thread::sleep_for(c.hold);
        EXPECT_FALSE(inside.load());
        EXPECT_TRUE(lock.is_awaited());
        lock.unlock();
        EXPECT_TRUE(QV::THREAD::TESTING::eventually([&] { return inside.load(); }));
        EXPECT_FALSE(lock.is_awaited());
        leave = true;
        waiter.join();
        EXPECT_FALSE(lock.is_awaited());
    }
}

TEST(Reader_lock, a_holder_that_gives_way_takes_the_lock_again_after_the_waiting_writer)
{
    Reader_lock lock;
    std::mutex order_lock;
    std::vector<std::string> order;
    auto note = [&](const char* who) {
        std::lock_guard<std::mutex> guard(order_lock);
        order.push_back(who);
    };
    lock.lock();
    std::thread writer([&] {
        lock.lock();
        note("writer");
        lock.unlock();
    });
    ASSERT_TRUE(QV::THREAD::TESTING::eventually([&] { return lock.is_awaited(); }));
    lock.unlock();
    // Bounded only so that a fault fails the test instead of hanging it.
    lock.give_way(1u << 30);
    lock.lock();
    note("holder");
    lock.unlock();
    writer.join();
    EXPECT_EQ(order, (std::vector<std::string>{"writer", "holder"}));
}

// Writers change a pair that readers check; readers that only try, and writers that wait long
// enough to fall asleep on the lock, are mixed in.
TEST(Reader_lock, readers_never_see_a_writer_s_change_half_made)
{
    Reader_lock lock;
    long first = 0, second = 0;
    std::atomic<int> torn{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < 2000; ++i) {
                lock.lock();
                ++first;
                if (w == 0 && i % 200 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                ++second;
                lock.unlock();
            }
        });
    for (int r = 0; r < 4; ++r)
        threads.emplace_back([&, r] {
            while (!stop)
                read_checking_pair(lock, r % 2 == 1, first, second, torn);
        });
    for (int w = 0; w < 3; ++w)
        threads[w].join();
    stop = true;
    for (size_t i = 3; i < threads.size(); ++i)
        threads[i].join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(first, 6000);
    EXPECT_EQ(second, 6000);
    EXPECT_FALSE(lock.is_awaited());
}

// A writer reads only the slots of threads that have read this lock: a thread that reads it for
// the first time, alone in its slot or sharing one with more threads than there are slots,
// must still keep writers out while it reads.
TEST(Reader_lock, threads_reading_the_lock_for_the_first_time_never_see_a_change_half_made)
{
    const unsigned int reader_counts[] = {1, 8, Reader_lock::SLOTS + 6};
    for (unsigned int readers : reader_counts) {
        SCOPED_TRACE(readers);
        Reader_lock lock;
        long first = 0, second = 0;
        std::atomic<int> torn{0};
        std::atomic<bool> stop{false};
        // The writer lets waiting readers in between its writes, as the collector does: one
        // that took the lock again at once would keep the readers that wait for it out for as
        // long as the scheduler pleases (minutes in an optimized build).
        std::thread writer([&] {
            while (!stop) {
                lock.lock();
                ++first;
                std::this_thread::yield();
                ++second;
                lock.unlock();
                lock.give_way();
            }
        });
        std::vector<std::thread> threads;
        for (unsigned int r = 0; r < readers; ++r)
            threads.emplace_back([&, r] {
                for (int i = 0; i < 200; ++i)
                    read_checking_pair(lock, r % 2 == 1, first, second, torn);
            });
        for (std::thread& t : threads)
            t.join();
        stop = true;
        writer.join();
        EXPECT_EQ(torn.load(), 0);
        EXPECT_EQ(first, second);
    }
}

// The writer must wait for a reader whose first read of this lock came after other threads'
// reads, and take the lock once that reader lets go.
TEST(Reader_lock, a_writer_waits_for_a_reader_that_is_new_to_the_lock)
{
    Reader_lock lock;
    std::thread([&] {
        lock.lock_shared();
        lock.unlock_shared();
    }).join();
    std::atomic<bool> holding{false};
    std::atomic<bool> leave{false};
    std::thread reader([&] {
        lock.lock_shared();
        holding = true;
        while (!leave)
            std::this_thread::yield();
        lock.unlock_shared();
    });
    ASSERT_TRUE(QV::THREAD::TESTING::eventually([&] { return holding.load(); }));
    std::atomic<bool> written{false};
    std::thread writer([&] {
        lock.lock();
        written = true;
        lock.unlock();
    });
    // Another thread's try fails once the writer has raised its flag; a writer that does not
    // wait ends the wait at once.
    auto flag_raised = [&] {
        bool shared = false;
        std::thread([&] {
            shared = lock.try_lock_shared();
            if (shared)
                lock.unlock_shared();
        }).join();
        return !shared;
    };
    ASSERT_TRUE(QV::THREAD::TESTING::eventually([&] { return written || flag_raised(); }));
    for (int i = 0; i < 10000 && !written; ++i)
        std::this_thread::yield();
    EXPECT_FALSE(written.load());
    leave = true;
    EXPECT_TRUE(QV::THREAD::TESTING::eventually([&] { return written.load(); }));
    reader.join();
    writer.join();
}
