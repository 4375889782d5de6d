/*
 * Runs Creation_queue with real threads: helper threads block in wait_own_for on a shared mutex
 * while the test thread queues requests of other hosts and hands out objects. Host 1 stands for
 * the own host. Each waiter is started and then seen in the queue through until_queued before the
 * next step, so the order of entries is known. Serving happens under the same lock, and the
 * results are read only after the threads are joined.
 */
#include "db/tx/creation_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace QV {
namespace DBTX {
namespace {

// The tests compare addresses, not values, so they see exactly which object a waiter was given.
struct Made {
    int m_value;
};

using Queue = Creation_queue<uint32_t, Made>;

// Starts a thread whose own request for key waits in queue; its result lands in *result.
std::thread wait_in(Queue& queue, std::mutex& lock, uint32_t key, Made** result)
{
    // The queue, the lock and the place for the result belong to the test, so the thread must be
    // joined before they go out of scope.
    return std::thread([&queue, &lock, key, result] {
        std::unique_lock<std::mutex> guard(lock);
        // Far beyond the test's run: only serving ends the wait.
        *result = queue.wait_own_for(guard, 1, key, 3600.0);
    });
}

// Counts own and other entries together, so a caller adds up what is already queued.
void until_queued(Queue& queue, std::mutex& lock, size_t count)
{
    for (;;) {
        {
            // The guard ends before the yield; otherwise the waiter could hardly get the mutex to
            // add its entry.
            std::lock_guard<std::mutex> guard(lock);
            if (queue.size() >= count)
                return;
        }
        std::this_thread::yield();
    }
}

TEST(Creation_queue, an_own_request_is_served_oldest_first_by_its_key)
{
    std::mutex lock;
    Queue queue;
    Made* first = nullptr;
    Made* second = nullptr;
    Made* other_key = nullptr;
    std::thread a = wait_in(queue, lock, 7, &first);
    until_queued(queue, lock, 1);
    std::thread b = wait_in(queue, lock, 7, &second);
    until_queued(queue, lock, 2);
    std::thread c = wait_in(queue, lock, 9, &other_key);
    until_queued(queue, lock, 3);
    Made one{1}, two{2}, three{3};
    {
        std::lock_guard<std::mutex> guard(lock);
        int taken = 0;
        EXPECT_FALSE(queue.serve_own(8, [&] { ++taken; return &one; }));
        EXPECT_EQ(taken, 0) << "nothing is made for a key nobody waits for";
        EXPECT_TRUE(queue.serve_own(7, [&] { ++taken; return &one; }));
        EXPECT_TRUE(queue.serve_own(9, [&] { ++taken; return &three; }));
        // Thread a queued for key 7 before b, so it got one and b gets two; serving key 9 in
        // between does not disturb that order.
        EXPECT_TRUE(queue.serve_own(7, [&] { ++taken; return &two; }));
        EXPECT_EQ(taken, 3);
        // The lock is still held here, so the entries were removed by serving and not by the woken
        // threads.
        EXPECT_EQ(queue.size(), 0u);
    }
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(first, &one);
    EXPECT_EQ(second, &two);
    EXPECT_EQ(other_key, &three);
}

TEST(Creation_queue, other_hosts_requests_are_bounded_and_dropped_but_own_ones_never)
{
    std::mutex lock;
    Queue queue;
    Made* own = nullptr;
    std::thread waiter = wait_in(queue, lock, 5, &own);
    until_queued(queue, lock, 1);
    Made made{0};
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_TRUE(queue.queue_other(2, 1, 3));
        EXPECT_TRUE(queue.queue_other(3, 1, 3));
        // The same host and key again is a separate entry: the others now number three, which is
        // the limit passed in.
        EXPECT_TRUE(queue.queue_other(2, 1, 3));
        EXPECT_FALSE(queue.queue_other(4, 1, 3)) << "the own request does not count";
        EXPECT_EQ(queue.size(), 4u);
        queue.drop_host(2);
        // Both entries of host 2 went, leaving the own request and the one of host 3.
        EXPECT_EQ(queue.size(), 2u);
        EXPECT_TRUE(queue.queue_other(4, 1, 3)) << "dropped ones free their room";
        queue.drop_others();
        std::vector<uint32_t> own_keys;
        queue.visit_own([&own_keys](uint32_t key) { own_keys.push_back(key); });
        EXPECT_EQ(own_keys, std::vector<uint32_t>{5});
        EXPECT_TRUE(queue.serve_own(5, [&made] { return &made; }));
    }
    waiter.join();
    EXPECT_EQ(own, &made);
}

TEST(Creation_queue, serving_all_keeps_an_unserved_own_request_waiting_in_order)
{
    std::mutex lock;
    Queue queue;
    Made* kept = nullptr;
    Made* served = nullptr;
    std::thread a = wait_in(queue, lock, 1, &kept);
    until_queued(queue, lock, 1);
    Made made{0};
    Made later{1};
    std::vector<uint32_t> order;
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_TRUE(queue.queue_other(6, 2, 10));
        EXPECT_TRUE(queue.queue_other(7, 3, 10));
        // Nothing can be made for key 1 or host 7: the own request stays, host 7's goes.
        queue.serve_all([&](uint32_t host, uint32_t key, bool own) -> Made* {
            // Host and key packed into one number: own host 1 with key 1 gives 11, host 6 with key
            // 2 gives 62.
            order.push_back(host * 10 + key);
            EXPECT_EQ(own, host == 1);
            return key == 2 ? &made : nullptr;
        });
        EXPECT_EQ(order, (std::vector<uint32_t>{11, 62, 73}));
        EXPECT_EQ(queue.size(), 1u);
        // With a limit of 1 this succeeds only if no earlier request of another host is still
        // counted.
        EXPECT_TRUE(queue.queue_other(8, 4, 1)) << "the count of others starts again";
    }
    std::thread b = wait_in(queue, lock, 1, &served);
    // Three entries: the kept own request, that of host 8 and the new one.
    until_queued(queue, lock, 3);
    {
        std::lock_guard<std::mutex> guard(lock);
        // The first of the two waiting for key 1 is the one kept from before.
        EXPECT_TRUE(queue.serve_own(1, [&made] { return &made; }));
        EXPECT_TRUE(queue.serve_own(1, [&later] { return &later; }));
    }
    a.join();
    b.join();
    EXPECT_EQ(kept, &made);
    EXPECT_EQ(served, &later);
}

} // namespace
} // namespace DBTX
} // namespace QV
