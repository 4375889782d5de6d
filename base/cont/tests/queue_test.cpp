/*
 * Exercises two priority queues that order in opposite directions: Pqueue_intr links Timer objects
 * owned by the test and keeps the least time on top, while Pheap stores Node values and keeps the
 * greatest priority on top. The larger tests insert pseudo-random or patterned values, drain the
 * queue and compare what comes out with a sorted vector. Timers are linked by address, so a vector
 * that holds them gets its full size before the first insert.
 */
#include "base/cont/pheap.h"
#include "base/cont/pqueue_intr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace QV::CONT;

namespace {

struct Timer {
    float when;
    int id;
    Pqueue_link<Timer> m_link;
    // Orders by time alone: timers with equal when compare as 0 whatever their ids, and the
    // queue's own tie rule decides between them.
    static int compare(const Timer* a, const Timer* b)
    {
        return a->when < b->when ? -1 : (a->when > b->when ? 1 : 0);
    }
};
typedef Pqueue_intr<Timer, &Timer::compare, &Timer::m_link> Timer_queue;

struct Node {
    float priority;
    uint32_t index;
    // Looks at priority only; index is payload that lets a test tell which element came out.
    bool operator<(const Node& o) const { return priority < o.priority; }
};

} // namespace

TEST(Pqueue_intr, equal_elements_last_inserted_on_top)
{
    Timer a{1.0f, 1, {}}, b{1.0f, 2, {}};
    Timer_queue q;
    q.insert(&a);
    // Both times are 1.0, so compare gives 0 and the later insert has to take the top.
    EXPECT_EQ(q.insert(&b), &b);
    EXPECT_EQ(q.first(), &b);
    EXPECT_EQ(q.size(), 2u);
}

TEST(Pqueue_intr, removing_only_root_empties_queue)
{
    Timer a{3.0f, 1, {}};
    Timer_queue q;
    q.insert(&a);
    q.remove(&a);
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(q.first(), nullptr);
}

TEST(Pqueue_intr, pops_in_order_after_inner_removals)
{
    std::mt19937 rng(7);
    std::vector<Timer> timers(200);
    for (int i = 0; i < 200; ++i)
        timers[i] = Timer{static_cast<float>(rng() % 50), i, {}};
    Timer_queue q;
    for (Timer& t : timers)
        q.insert(&t);
    // Drop every third timer from wherever it sits in the heap.
    std::vector<float> expected;
    // Indices 0, 3 and so on up to 198 are removed, which is 67 timers, and 133 stay.
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 0)
            q.remove(&timers[i]);
        else
            expected.push_back(timers[i].when);
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(q.size(), expected.size());
    std::vector<float> popped;
    // pop() gives null once the queue is empty, which ends the loop.
    while (Timer* t = q.pop())
        popped.push_back(t->when);
    EXPECT_EQ(popped, expected);
}

TEST(Pqueue_intr, large_heaps_merge_without_recursion)
{
    // A million timers in sawtooth order with removals from the middle: the merge walks paths
    // as long as the heap makes them, in a loop. Equal times pop last-inserted first.
    const int n = 1000000;
    std::vector<Timer> timers(n);
    Timer_queue q;
    for (int i = 0; i < n; ++i) {
        // The product needs 64 bits: 7919 * i leaves the int range from i = 271182 on. Modulo 1000
        // the times run 0, 919, 838, 757, falling by 81 until they wrap.
        timers[i] = Timer{float((int64_t(i) * 7919) % 1000), i, {}};
        q.insert(&timers[i]);
    }
    for (int i = 0; i < n; i += 3)
        q.remove(&timers[i]);
    std::vector<std::pair<float, int>> expected;
    for (int i = 0; i < n; ++i)
        if (i % 3)
            expected.emplace_back(timers[i].when, -i);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(q.size(), expected.size());
    for (const auto& e : expected) {
        Timer* t = q.pop();
        ASSERT_TRUE(t);
        ASSERT_EQ(t->when, e.first);
    }
    EXPECT_TRUE(q.empty());
}

TEST(Pheap, greatest_priority_on_top)
{
    Pheap<Node> heap;
    EXPECT_TRUE(heap.empty());
    heap.push({1.0f, 10});
    heap.push({3.0f, 30});
    heap.push({2.0f, 20});
    EXPECT_EQ(heap.top().index, 30u);
    heap.pop();
    EXPECT_EQ(heap.top().index, 20u);
    EXPECT_EQ(heap.size(), 2u);
    heap.reset();
    EXPECT_TRUE(heap.empty());
}

TEST(Pheap, drains_in_descending_order)
{
    std::mt19937 rng(3);
    Pheap<Node> heap;
    std::vector<float> values;
    for (uint32_t i = 0; i < 300; ++i) {
        const float p = static_cast<float>(rng() % 97);
        values.push_back(p);
        heap.push({p, i});
    }
    // Sorting through reverse iterators leaves the vector in descending order, which is the order
    // the heap drains in.
    std::sort(values.rbegin(), values.rend());
    std::vector<float> drained;
    while (!heap.empty()) {
        drained.push_back(heap.top().priority);
        heap.pop();
    }
    EXPECT_EQ(drained, values);
}

TEST(Pheap, pushing_its_own_top_while_full)
{
    // Each push of the top finds the array full at some point, so the storage the argument
    // lives in is replaced during the push.
    Pheap<Node> heap;
    heap.push({5.0f, 1});
    heap.push({2.0f, 2});
    for (int k = 0; k < 6; ++k)
        heap.push(heap.top());
    EXPECT_EQ(heap.size(), 8u);
    // The original and six copies of {5, 1} lie above the single {2, 2}. Checking index as well as
    // priority shows that both fields of each copy arrived intact.
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(heap.top().priority, 5.0f);
        EXPECT_EQ(heap.top().index, 1u);
        heap.pop();
    }
    EXPECT_EQ(heap.top().index, 2u);
}
