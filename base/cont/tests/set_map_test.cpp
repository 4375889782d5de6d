/*
 * Exercises the owning containers Set and Map, which allocate a node for each value and keep the
 * nodes in a splay tree ordered by a comparison function. Behaviour is observed through return
 * values, through in-order walks and, where the shape matters, through the root of the underlying
 * tree. Tracked counts live objects to show when nodes are freed. Two closing tests compare long
 * random sequences with std::set and std::map.
 */
#include "base/cont/map.h"
#include "base/cont/set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

int compare_ints(const int& a, const int& b) { return a < b ? -1 : a > b ? 1 : 0; }
// Compares the text and not the pointers, so a key can be found through any other pointer to equal
// text. strcmp promises only the sign of its result, so the containers must not rely on -1 and 1.
int compare_cstrings(const char* const& a, const char* const& b) { return std::strcmp(a, b); }

// Counts live values so a test can see that every node was freed.
struct Tracked {
    static int live;
    int key;
    explicit Tracked(int k) : key(k) { ++live; }
    // Copies count as live objects too. Declaring this constructor suppresses the implicit move
    // constructor, so a move from a temporary also lands here and the count stays balanced.
    Tracked(const Tracked& other) : key(other.key) { ++live; }
    // Assignment creates no object, so the count stays as it is.
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;
int compare_tracked(const Tracked& a, const Tracked& b) { return compare_ints(a.key, b.key); }

using Int_set = QV::CONT::Set<int, &compare_ints>;
using Int_map = QV::CONT::Map<int, int, &compare_ints>;
using String_map = QV::CONT::Map<const char*, const char*, &compare_cstrings>;

std::vector<int> walk(const Int_set& set)
{
    std::vector<int> out;
    // Nodes come in ascending order and a null node ends the walk, so an empty set gives an empty
    // vector.
    for (auto* n = set.first(); n; n = set.next(n))
        out.push_back(n->m_value);
    return out;
}

std::vector<std::pair<int, int>> walk(const Int_map& map)
{
    std::vector<std::pair<int, int>> out;
    for (auto* n = map.first(); n; n = map.next(n))
        out.emplace_back(n->m_value.first, n->m_value.second);
    return out;
}

TEST(Set, InsertFindRemove)
{
    Int_set set;
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(set.insert(3));
    EXPECT_TRUE(set.insert(1));
    EXPECT_TRUE(set.insert(2));
    EXPECT_FALSE(set.insert(2));
    EXPECT_EQ(set.get_count(), 3u);
    EXPECT_TRUE(set.find(1));
    // A successful find leaves its node at the root, although 2 was the last key inserted.
    EXPECT_EQ(set.get_tree().get_root()->m_value, 1);
    EXPECT_FALSE(set.find(7));
    EXPECT_TRUE(set.remove(1));
    // The key is gone by now, so a second removal reports false and leaves the set's contents
    // alone.
    EXPECT_FALSE(set.remove(1));
    EXPECT_EQ(walk(set), (std::vector<int>{2, 3}));
}

TEST(Set, RemoveMissSplaysLastVisited)
{
    Int_set set;
    for (int k : {10, 20, 30})
        set.insert(k);  // 30 at the root, 20 and 10 down its left spine
    // The search passes 30 and stops at 20, which has no right child. Removing a missing key
    // deletes nothing but still brings that last node to the root.
    EXPECT_FALSE(set.remove(25));
    EXPECT_EQ(set.get_tree().get_root()->m_value, 20);
    EXPECT_EQ(set.get_count(), 3u);
}

TEST(Set, ClearFreesEveryNode)
{
    using Tracked_set = QV::CONT::Set<Tracked, &compare_tracked>;
    {
        Tracked_set set;
        // 37 and 100 share no factor, so the 100 keys are all different and come in mixed order;
        // every insert adds a node.
        for (int k = 0; k < 100; ++k)
            set.insert(Tracked((k * 37) % 100));
        // Key 5 is already there. The temporary is destroyed at the end of the statement, so
        // exactly the 100 stored values must remain.
        EXPECT_FALSE(set.insert(Tracked(5)));
        EXPECT_EQ(Tracked::live, 100);
        set.clear();
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_EQ(set.get_count(), 0u);
        EXPECT_TRUE(set.empty());
        // A cleared set has to be usable again. The ten values are left in place so that the end
        // of the block tests the destructor.
        for (int k = 0; k < 10; ++k)
            set.insert(Tracked(k));
        EXPECT_EQ(Tracked::live, 10);
    }
    EXPECT_EQ(Tracked::live, 0);  // the destructor clears too
}

TEST(Set, CopyIsIndependent)
{
    Int_set set;
    for (int k : {5, 1, 9, 3})
        set.insert(k);
    Int_set copy(set);
    // Changing the copy must not show in the original, which would happen if the two shared nodes.
    copy.remove(5);
    copy.insert(4);
    EXPECT_EQ(walk(set), (std::vector<int>{1, 3, 5, 9}));
    EXPECT_EQ(walk(copy), (std::vector<int>{1, 3, 4, 9}));
    Int_set assigned;
    // The target starts with an element of its own, to show that assignment replaces the old
    // contents and does not merge them.
    assigned.insert(100);
    assigned = set;
    EXPECT_EQ(walk(assigned), (std::vector<int>{1, 3, 5, 9}));
    Int_set moved(std::move(assigned));
    EXPECT_EQ(walk(moved), (std::vector<int>{1, 3, 5, 9}));
}

TEST(Map, InsertKeepsPresentValue)
{
    Int_map map;
    EXPECT_TRUE(map.insert(1, 10));
    EXPECT_TRUE(map.insert(QV::CONT::make_pair(2, 20)));
    // A present key refuses the insert, so 99 is dropped and the stored 10 stays; there is no
    // overwrite through insert.
    EXPECT_FALSE(map.insert(1, 99));
    EXPECT_EQ(map.get_count(), 2u);
    auto* node = map.find(1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_value.second, 10);
    // find returns the node itself and, as in Set, leaves it at the root.
    EXPECT_EQ(map.get_tree().get_root(), node);
    EXPECT_EQ(map.find(3), nullptr);
    EXPECT_TRUE(map.remove(1));
    EXPECT_FALSE(map.remove(1));
    EXPECT_EQ(walk(map), (std::vector<std::pair<int, int>>{{2, 20}}));
}

TEST(Map, RefusedInsertLeavesNothingBehind)
{
    using Tracked_map = QV::CONT::Map<int, Tracked, &compare_ints>;
    {
        Tracked_map map;
        map.insert(1, Tracked(1));
        EXPECT_EQ(Tracked::live, 1);
        // The refused value and any copy made on the way must be gone when the statement ends,
        // which leaves one live object.
        EXPECT_FALSE(map.insert(1, Tracked(2)));
        EXPECT_EQ(Tracked::live, 1);
        EXPECT_EQ(map.find(1)->m_value.second.key, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Map, PointerKeysAreNotOwned)
{
    std::string a = "alpha", b = "beta", c = "gamma";
    String_map map;
    // The map stores the pointer it is given, so the three strings must outlive its use and must
    // not be modified meanwhile. Inserting c first shows that the order comes from the text.
    map.insert(c.c_str(), "3");
    map.insert(a.c_str(), "1");
    map.insert(b.c_str(), "2");
    std::string probe = "beta";  // a different pointer with equal text
    auto* node = map.find(probe.c_str());
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->m_value.second, "2");
    std::vector<std::string> keys;
    for (auto* n = map.first(); n; n = map.next(n))
        keys.push_back(n->m_value.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    map.clear();
    EXPECT_EQ(a, "alpha");  // clearing freed only the nodes
}

TEST(Set, RandomOperationsAgreeWithStdSet)
{
    for (unsigned seed : {11u, 12u, 13u}) {
        std::mt19937 rng(seed);
        Int_set set;
        std::set<int> reference;
        for (int step = 0; step < 20000; ++step) {
            const int k = static_cast<int>(rng() % 500);
            switch (rng() % 4) {
            case 0:
            case 1:
                // Both sides report whether the key was new, so the return value is compared along
                // with the contents.
                EXPECT_EQ(set.insert(k), reference.insert(k).second);
                break;
            case 2:
                // erase by key returns how many elements went, 0 or 1, which lines up with the
                // bool from remove.
                EXPECT_EQ(set.remove(k), reference.erase(k) == 1);
                break;
            default:
                EXPECT_EQ(set.find(k), reference.count(k) == 1);
                break;
            }
            ASSERT_EQ(set.get_count(), reference.size());
            // The full walk is costly, so it runs every 1000 steps, while the count is compared
            // after each one.
            if (step % 1000 == 0) {
                ASSERT_EQ(walk(set), std::vector<int>(reference.begin(), reference.end()));
            }
        }
        EXPECT_EQ(walk(set), std::vector<int>(reference.begin(), reference.end()));
    }
}

TEST(Map, RandomOperationsAgreeWithStdMap)
{
    for (unsigned seed : {21u, 22u, 23u}) {
        std::mt19937 rng(seed);
        Int_map map;
        std::map<int, int> reference;
        for (int step = 0; step < 20000; ++step) {
            const int k = static_cast<int>(rng() % 500);
            const int v = static_cast<int>(rng());
            switch (rng() % 4) {
            case 0:
            case 1:
                // emplace also keeps the old value when the key is present, so the model follows
                // the same rule as insert.
                EXPECT_EQ(map.insert(k, v), reference.emplace(k, v).second);
                break;
            case 2:
                EXPECT_EQ(map.remove(k), reference.erase(k) == 1);
                break;
            default: {
                auto* node = map.find(k);
                auto it = reference.find(k);
                // Must hold before the values are compared, since both the node and the iterator
                // are dereferenced next.
                ASSERT_EQ(node != nullptr, it != reference.end());
                if (node) {
                    EXPECT_EQ(node->m_value.second, it->second);
                }
                break;
            }
            }
            ASSERT_EQ(map.get_count(), reference.size());
        }
        const std::vector<std::pair<int, int>> expected(reference.begin(), reference.end());
        EXPECT_EQ(walk(map), expected);
    }
}

}  // namespace
