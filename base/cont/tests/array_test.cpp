/*
 * Pins down the contract of Array, its non-owning ranges and reorder_n by comparing sizes,
 * capacities, contents and storage addresses after short call sequences. Growth is checked as
 * exact numbers, so a change of the growth policy breaks these tests even when the contents stay
 * right. Counted keeps one live-object total in a static, which has to be zero before and after
 * the test that uses it. The last test needs a build with invariants on and lets a child process
 * die on each bad access.
 */
#include "base/cont/array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using QV::CONT::Array;

namespace {

// Counts live objects so tests see every copy destroyed.
struct Counted {
    static int live;
    int value;
    Counted(int v = 0) : value(v) { ++live; }
    Counted(const Counted& other) : value(other.value) { ++live; }
    // Assignment leaves the total alone, because the object on the left is already counted.
    Counted& operator=(const Counted&) = default;
    ~Counted() { --live; }
};
int Counted::live = 0;

template <typename T>
std::vector<uint64_t> capacities_after_appends(int n)
{
    Array<T> a;
    std::vector<uint64_t> seen;
    for (int i = 0; i < n; ++i) {
        a.append(T());
        // Sampled after each append, so entry i is the capacity that holds i + 1 elements.
        seen.push_back(a.capacity());
    }
    return seen;
}

} // namespace

TEST(Array, append_grows_by_one_and_a_half)
{
    // A full array grows to the larger of size + 1 and capacity * 3 / 2 rounded down: 1 gives 2 by
    // the first rule, 4 gives 6, 9 gives 13 and 19 gives 28.
    const std::vector<uint64_t> expected = {1, 2, 3, 4, 6, 6, 9, 9, 9, 13, 13, 13, 13,
                                            19, 19, 19, 19, 19, 19, 28};
    EXPECT_EQ(capacities_after_appends<int>(20), expected);
    EXPECT_EQ(capacities_after_appends<std::string>(20), expected);
}

TEST(Array, append_keeps_values_in_order)
{
    Array<std::string> a;
    for (int i = 0; i < 50; ++i)
        a.append(std::to_string(i));
    ASSERT_EQ(a.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(a[i], std::to_string(i));
}

TEST(Array, appending_own_element_to_full_array)
{
    Array<std::string> a;
    a.append("first");
    a.append("second");
    a.append("third");
    a.append("fourth");
    // The next append has to reallocate, which is the case wanted here: its argument refers into
    // the old block, so the value must be taken before that block goes away.
    ASSERT_EQ(a.size(), a.capacity());
    a.append(a[0]);
    EXPECT_EQ(a[4], "first");
    Array<int> b;
    // Capacity 1 is the smallest full array, and int covers an element type that can be copied as
    // raw bytes.
    b.append(7);
    b.append(b[0]);
    EXPECT_EQ(b[1], 7);
}

TEST(Array, resize_rules)
{
    struct Case {
        uint64_t start_count;
        uint64_t reserve;
        uint64_t n;
        uint64_t count;
        uint64_t capacity;
    };
    const Case cases[] = {
        {6, 6, 2, 2, 6},    // smaller: capacity kept
        {4, 10, 8, 8, 10},  // within the capacity
        {4, 4, 5, 5, 6},    // beyond: one and a half times
        {4, 4, 20, 20, 20}, // beyond by much: exactly n
        {0, 0, 3, 3, 3},
        {3, 3, 3, 3, 3},
    };
    for (const Case& c : cases) {
        Array<int> a;
        a.reserve(c.reserve);
        for (uint64_t i = 0; i < c.start_count; ++i)
            a.append(static_cast<int>(i));
        // The fill value -1 cannot be mistaken for a kept element, since those are 0 and up.
        a.resize(c.n, -1);
        EXPECT_EQ(a.size(), c.count) << c.start_count << "->" << c.n;
        EXPECT_EQ(a.capacity(), c.capacity) << c.start_count << "->" << c.n;
        for (uint64_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i], i < c.start_count ? static_cast<int>(i) : -1);
    }
}

TEST(Array, resize_with_own_element_beyond_capacity)
{
    Array<std::string> a;
    a.append("x");
    // The fill value lives in the block that this call replaces, and nine new elements must still
    // be copied from it.
    a.resize(10, a[0]);
    for (uint64_t i = 0; i < 10; ++i)
        EXPECT_EQ(a[i], "x");
}

TEST(Array, reserve_never_shrinks)
{
    Array<int> a;
    a.reserve(10);
    EXPECT_EQ(a.capacity(), 10u);
    a.append(1);
    const int* block = a.data();
    // Requests at or below the capacity must do nothing; the unchanged data pointer shows that not
    // even a reallocation to the same size took place.
    a.reserve(5);
    a.reserve(10);
    EXPECT_EQ(a.capacity(), 10u);
    EXPECT_EQ(a.data(), block);
    // Unlike append, reserve takes the number exactly: 10 becomes 11, not 15.
    a.reserve(11);
    EXPECT_EQ(a.capacity(), 11u);
    EXPECT_EQ(a[0], 1);
}

TEST(Array, remove)
{
    Array<int> a;
    for (int i = 0; i < 5; ++i)
        a.append(i);
    const uint64_t capacity = a.capacity();
    // An index equal to the size is refused with false and changes nothing.
    EXPECT_FALSE(a.remove(5));
    EXPECT_EQ(a.size(), 5u);
    EXPECT_TRUE(a.remove(4));
    EXPECT_EQ(a.size(), 4u);
    // Later elements move down one place and keep their order, so 0 1 2 3 becomes 0 2 3.
    EXPECT_TRUE(a.remove(1));
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(a.capacity(), capacity);
}

TEST(Array, owning_elements_are_all_destroyed)
{
    ASSERT_EQ(Counted::live, 0);
    {
        Array<Counted> a;
        for (int i = 0; i < 30; ++i)
            a.append(Counted(i));
        // Each temporary is gone by the end of its append, so the total equals the size. Spare
        // slots past the size therefore hold no constructed objects.
        EXPECT_EQ(Counted::live, 30);
        a.remove(3);
        EXPECT_EQ(Counted::live, 29);
        a.resize(10);
        EXPECT_EQ(Counted::live, 10);
        Array<Counted> copy(a);
        EXPECT_EQ(Counted::live, 20);
        // Going through a reference gives a self-assignment without a compiler warning; it must
        // neither destroy nor duplicate the 10 elements.
        Array<Counted>& alias = copy;
        copy = alias;
        EXPECT_EQ(Counted::live, 20);
        a.resize(40, Counted(1));
        // The source now has 40 elements and the target 10, so this assignment has to enlarge the
        // target: 40 + 40 makes 80.
        copy = a;
        EXPECT_EQ(Counted::live, 80);
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(Array, copy_and_assignment_capacities)
{
    Array<int> src;
    for (int i = 0; i < 5; ++i)
        src.append(i);
    Array<int> copy(src);
    // Five appends left src with capacity 6, but a copy is sized to the element count.
    EXPECT_EQ(copy.capacity(), 5u);
    EXPECT_EQ(std::vector<int>(copy.begin(), copy.end()), (std::vector<int>{0, 1, 2, 3, 4}));

    Array<int> empty;
    Array<int> empty_copy(empty);
    EXPECT_EQ(empty_copy.capacity(), 0u);
    EXPECT_EQ(empty_copy.data(), nullptr);

    Array<int> big;
    big.reserve(50);
    big = src;
    // Assignment keeps a block that is already large enough.
    EXPECT_EQ(big.capacity(), 50u);
    EXPECT_EQ(big.size(), 5u);

    Array<int> small;
    small.append(9);
    small = src;
    // A block that is too small is replaced by one of exactly the source's size, without the
    // growth factor.
    EXPECT_EQ(small.capacity(), 5u);
    EXPECT_EQ(small[4], 4);

    Array<int>& self = src;
    src = self;
    EXPECT_EQ(src.size(), 5u);
    EXPECT_EQ(src[2], 2);
}

TEST(Array, clear_leaves_reusable_empty_array)
{
    Array<std::string> a;
    a.append("a");
    a.clear();
    EXPECT_EQ(a.size(), 0u);
    // Unlike a resize to a smaller size, clear also gives up the storage.
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(a.data(), nullptr);
    a.append("b");
    EXPECT_EQ(a[0], "b");
}

TEST(Array, ranges_view_without_owning)
{
    Array<int> a;
    for (int i = 0; i < 4; ++i)
        a.append(i * 10);
    QV::CONT::Array_range<int> r(a);
    // The range writes through to the array's own storage. Reallocating the array would leave the
    // range pointing at the old block.
    r[1] = 11;
    EXPECT_EQ(a[1], 11);
    QV::CONT::Const_array_range<int> c(r);
    EXPECT_EQ(c.size(), 4u);
    EXPECT_EQ(std::accumulate(c.begin(), c.end(), 0), 0 + 11 + 20 + 30);
    QV::CONT::Const_array_range<int> tail(a.begin() + 2, a.end());
    EXPECT_EQ(tail[0], 20);
    EXPECT_TRUE(QV::CONT::Array_range<int>().empty());
}

TEST(Reorder_n, gathers_in_place)
{
    std::vector<std::string> items = {"A", "B", "C"};
    const uint32_t order[] = {2, 0, 1};
    QV::CONT::reorder_n(items.data(), order, 3);
    // order[i] names the old position of the item that ends up at i: position 0 takes old item 2,
    // which is "C". Reading the order the other way round would give B, C, A.
    EXPECT_EQ(items, (std::vector<std::string>{"C", "A", "B"}));
    QV::CONT::reorder_n(items.data(), order, 0);
    EXPECT_EQ(items[0], "C");
}

TEST(Reorder_n, every_permutation_of_small_sizes_and_random_large)
{
    for (uint32_t n = 1; n <= 6; ++n) {
        std::vector<uint32_t> order(n);
        // next_permutation returns false once it wraps round to ascending order, so starting
        // sorted visits all n! orders. reorder_n must leave the order array untouched, or this
        // walk would go astray.
        std::iota(order.begin(), order.end(), 0u);
        do {
            std::vector<int> items(n);
            // Starting at 100 keeps item values distinct from indexes.
            std::iota(items.begin(), items.end(), 100);
            QV::CONT::reorder_n(items.data(), order.data(), n);
            for (uint32_t a = 0; a < n; ++a)
                ASSERT_EQ(items[a], 100 + static_cast<int>(order[a]));
        } while (std::next_permutation(order.begin(), order.end()));
    }
    std::mt19937 rng(12345);
    std::vector<uint32_t> order(1000);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<uint32_t> items(1000);
    // Each item equals its own index, so the gathered result must equal the order itself.
    std::iota(items.begin(), items.end(), 0u);
    QV::CONT::reorder_n(items.data(), order.data(), 1000);
    EXPECT_EQ(items, order);
}

// Indexing past the end is a fault of the caller, which the debug invariant names.
TEST(Array_invariant, index_past_the_end_and_back_of_an_empty_array_are_reported)
{
    if (!VESK_INVARIANTS)
        GTEST_SKIP() << "invariants are off in this build";
    // This style runs the test binary again for each death check instead of going on from a bare
    // fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Array<int> array;
    array.append(7);
    EXPECT_EQ(array[0], 7);
    // The statement runs in the child process, so the parent's array stays intact. The pattern is
    // a regular expression matched against the child's error output.
    EXPECT_DEATH(array[1] = 0, "\"i < m_count\"");
    Array<int> empty;
    EXPECT_DEATH(empty.back() = 0, "\"m_count > 0\"");
    QV::CONT::Array_range<int> range(array);
    EXPECT_DEATH(range[1] = 0, "\"i < size\\(\\)\"");
}
