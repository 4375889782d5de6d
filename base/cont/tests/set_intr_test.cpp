/*
 * Exercises an intrusive splay tree: elements carry their own links, and insert, find, first and
 * next bring the element they reach to the root, so even a lookup changes the shape. Several tests
 * build a tree through Fixture, run an operation and then call check_tree, which reads the links
 * directly and so sees the shape as the operation left it. Where an exact shape matters, the links
 * are set by hand. The closing test plays random operations against std::set as the model.
 */
#include "base/cont/set_intr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

using QV::CONT::Set_intr;
using QV::CONT::Set_link;

// Has two keys and two links, so one object can sit in two trees at once, each tree using its own
// comparison and its own link member.
struct Item {
    int key = 0;
    int other_key = 0;
    Set_link<Item> m_link;
    Set_link<Item> m_other_link;

    // Compares instead of subtracting, so keys far apart cannot overflow int and turn the sign
    // around.
    static int compare(const Item* a, const Item* b) { return a->key < b->key ? -1 : a->key > b->key ? 1 : 0; }
    static int compare_other(const Item* a, const Item* b)
    {
        return a->other_key < b->other_key ? -1 : a->other_key > b->other_key ? 1 : 0;
    }
};

using Tree = Set_intr<Item, &Item::compare, &Item::m_link>;
using Other_tree = Set_intr<Item, &Item::compare_other, &Item::m_other_link>;

// Checks parent links, order and count without touching the shape; returns the keys in order.
template <typename T>
std::vector<int> check_tree(const T& tree)
{
    std::vector<int> keys;
    // The walk starts from the root and follows raw links. Using first() and next() here would
    // splay the tree and destroy the very shape under test.
    const Item* root = tree.get_root();
    if (!root) {
        EXPECT_EQ(tree.get_count(), 0u);
        return keys;
    }
    EXPECT_EQ(T::lk(root).m_parent, nullptr);
    // In-order walk with an explicit stack, so a tree that has degenerated into a long chain costs
    // heap memory and not call depth. The stack holds nodes whose left side is being visited and
    // whose own key is still to be recorded.
    std::vector<const Item*> stack;
    const Item* node = root;
    while (node || !stack.empty()) {
        while (node) {
            if (T::lk(node).m_left) {
                EXPECT_EQ(T::lk(T::lk(node).m_left).m_parent, node);
            }
            if (T::lk(node).m_right) {
                EXPECT_EQ(T::lk(T::lk(node).m_right).m_parent, node);
            }
            stack.push_back(node);
            node = T::lk(node).m_left;
        }
        node = stack.back();
        stack.pop_back();
        // Records key, so the function suits trees ordered by key; a tree ordered by other_key
        // would fail the sort check below.
        keys.push_back(node->key);
        node = T::lk(node).m_right;
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Sorted with no two equal neighbours means strictly ascending, so a key that was linked twice
    // is caught here.
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    EXPECT_EQ(keys.size(), tree.get_count());
    return keys;
}

// Builds a tree by inserting the keys in the given order.
struct Fixture {
    // The tree keeps raw pointers to the items. Each item has its own allocation, so its address
    // stays put while this vector grows. Being declared before the tree, the vector is also
    // destroyed after it.
    std::vector<std::unique_ptr<Item>> items;
    Tree tree;

    // Creates and keeps an item without linking it, for tests that prepare links or expect a
    // refusal.
    Item* add(int key)
    {
        items.push_back(std::make_unique<Item>());
        items.back()->key = key;
        return items.back().get();
    }
    // Expects the key to be new; a test for duplicates has to call add() and then tree.insert()
    // itself.
    Item* insert(int key)
    {
        Item* item = add(key);
        EXPECT_TRUE(tree.insert(item));
        return item;
    }
};

TEST(SetIntr, InsertIntoEmptyTreeGivesLinklessRoot)
{
    Fixture f;
    Item* item = f.add(5);
    item->m_link.m_left = item->m_link.m_right = item->m_link.m_parent = item;  // stale junk
    // insert has to overwrite all three links. If it trusted the old values, the root would be its
    // own parent and child, and a walk over the tree would not end.
    ASSERT_TRUE(f.tree.insert(item));
    EXPECT_EQ(f.tree.get_root(), item);
    EXPECT_EQ(f.tree.get_count(), 1u);
    EXPECT_EQ(item->m_link.m_parent, nullptr);
    EXPECT_EQ(item->m_link.m_left, nullptr);
    EXPECT_EQ(item->m_link.m_right, nullptr);
}

TEST(SetIntr, EmptyTreeLookups)
{
    Tree tree;
    Item probe;
    // Lookups on an empty tree, and steps from a null element, give null and do not dereference
    // anything.
    EXPECT_TRUE(tree.empty());
    EXPECT_EQ(tree.find(&probe), nullptr);
    EXPECT_EQ(tree.first(), nullptr);
    EXPECT_EQ(tree.last(), nullptr);
    EXPECT_EQ(tree.next(nullptr), nullptr);
    EXPECT_EQ(tree.prev(nullptr), nullptr);
}

TEST(SetIntr, DuplicateInsertChangesNothing)
{
    Fixture f;
    for (int k : {50, 20, 70, 10, 30})
        f.insert(k);
    // The root here is 30, the last key inserted. A refused insert must not splay 20, the element
    // it collided with, so the root and its two children are recorded for comparison.
    Item* root = f.tree.get_root();
    const Item* root_left = root->m_link.m_left;
    const Item* root_right = root->m_link.m_right;
    Item* dup = f.add(20);
    // Links that point at the element itself make a stray write visible; null links would hide a
    // write of null.
    dup->m_link.m_parent = dup->m_link.m_left = dup->m_link.m_right = dup;
    EXPECT_FALSE(f.tree.insert(dup));
    EXPECT_EQ(f.tree.get_count(), 5u);
    EXPECT_EQ(f.tree.get_root(), root);
    EXPECT_EQ(root->m_link.m_left, root_left);
    EXPECT_EQ(root->m_link.m_right, root_right);
    // The refused element's links are untouched.
    EXPECT_EQ(dup->m_link.m_parent, dup);
    EXPECT_EQ(dup->m_link.m_left, dup);
    EXPECT_EQ(dup->m_link.m_right, dup);
}

TEST(SetIntr, InsertedAndFoundElementBecomesRoot)
{
    Fixture f;
    for (int k : {8, 3, 12, 1, 5, 10, 14, 4})
        f.insert(k);
    for (int k : {4, 14, 1, 8, 5}) {
        // The probe is never linked. Only its key matters, because find hands it to the
        // comparison.
        Item probe;
        probe.key = k;
        Item* found = f.tree.find(&probe);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->key, k);
        EXPECT_EQ(f.tree.get_root(), found);
        // Each find rotates the tree, so links, order and count are checked again after every one
        // of them.
        check_tree(f.tree);
    }
    Item* late = f.insert(7);
    EXPECT_EQ(f.tree.get_root(), late);
}

TEST(SetIntr, FindMissSplaysLastVisited)
{
    struct Case {
        std::vector<int> keys;
        int probe;
        // Key of the last element on the search path, which find brings to the root although it
        // returns null.
        int expected_root;
    };
    // Each tree is a plain chain or small shape built so the search path is known: inserting
    // ascending keys leaves a left spine under the largest key.
    const std::vector<Case> cases = {
        {{10, 20, 30}, 25, 20},  // 30 -> 20 -> right child missing
        {{10, 20, 30}, 5, 10},   // walks to the least element
        {{10, 20, 30}, 35, 30},  // greater than everything: the root itself
        {{10}, 11, 10},
    };
    for (const Case& c : cases) {
        Fixture f;
        for (int k : c.keys)
            f.insert(k);
        Item probe;
        probe.key = c.probe;
        // For probe 25 the search goes left at 30, then right at 20, where no child exists; 20 is
        // the last element visited and moves up. The root therefore tells how far the search went.
        EXPECT_EQ(f.tree.find(&probe), nullptr);
        ASSERT_NE(f.tree.get_root(), nullptr);
        EXPECT_EQ(f.tree.get_root()->key, c.expected_root) << "probe " << c.probe;
        check_tree(f.tree);
    }
}

TEST(SetIntr, WalkVisitsEachElementOnceAscending)
{
    Fixture f;
    std::mt19937 rng(7);
    std::set<int> keys;
    // Filling a std::set drops repeated random numbers, which matters because Fixture::insert
    // expects every key to be new. It also holds the ascending order to compare with.
    while (keys.size() < 200)
        keys.insert(static_cast<int>(rng() % 10000));
    std::vector<int> shuffled(keys.begin(), keys.end());
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (int k : shuffled)
        f.insert(k);
    std::vector<int> walked;
    for (Item* e = f.tree.first(); e; e = f.tree.next(e)) {
        walked.push_back(e->key);
        // Stepping splays: the element just returned sits at the root, so the walk reshapes the
        // tree as it goes and must still visit every element in order.
        EXPECT_EQ(f.tree.get_root(), e);
    }
    EXPECT_EQ(walked, std::vector<int>(keys.begin(), keys.end()));
    std::vector<int> backwards;
    for (Item* e = f.tree.last(); e; e = f.tree.prev(e))
        backwards.push_back(e->key);
    EXPECT_EQ(backwards, std::vector<int>(keys.rbegin(), keys.rend()));
}

TEST(SetIntr, NextOfGreatestReturnsNullWithoutRestructuring)
{
    Fixture f;
    for (int k : {40, 10, 30, 20, 50, 5})
        f.insert(k);
    Item probe;
    // Bringing 20 to the root keeps 50 away from it. With 50 already there, a needless splay of it
    // would change nothing and pass unnoticed.
    probe.key = 20;
    f.tree.find(&probe);  // some element other than the greatest at the root
    Item* root = f.tree.get_root();
    // Copies of the links, in the same order as f.items, so index i refers to the same element in
    // both vectors below.
    std::vector<Set_link<Item>> before;
    for (auto& item : f.items)
        before.push_back(item->m_link);
    // The element is looked up in the item list, because tree.find would splay it to the root and
    // spoil the setup.
    Item* greatest = nullptr;
    for (auto& item : f.items)
        if (item->key == 50)
            greatest = item.get();
    EXPECT_EQ(f.tree.next(greatest), nullptr);
    EXPECT_EQ(f.tree.get_root(), root);
    for (size_t i = 0; i < f.items.size(); ++i) {
        EXPECT_EQ(f.items[i]->m_link.m_parent, before[i].m_parent);
        EXPECT_EQ(f.items[i]->m_link.m_left, before[i].m_left);
        EXPECT_EQ(f.items[i]->m_link.m_right, before[i].m_right);
    }
}

TEST(SetIntr, RemoveRootWithTwoChildren)
{
    // Root 50 with left subtree {20: 10, 30} and right subtree {70: 60 {55}, 80}.
    Fixture f;
    Item* n50 = f.add(50);
    Item* n20 = f.add(20);
    Item* n10 = f.add(10);
    Item* n30 = f.add(30);
    Item* n70 = f.add(70);
    Item* n60 = f.add(60);
    Item* n55 = f.add(55);
    Item* n80 = f.add(80);
    // Sets both child pointers and the back pointers of the children that exist. It does not set
    // the parent of the upper node itself, which is why the root's parent is cleared separately.
    auto link = [](Item* parent, Item* left, Item* right) {
        parent->m_link.m_left = left;
        parent->m_link.m_right = right;
        if (left)
            left->m_link.m_parent = parent;
        if (right)
            right->m_link.m_parent = parent;
    };
    n50->m_link.m_parent = nullptr;
    link(n50, n20, n70);
    link(n20, n10, n30);
    link(n10, nullptr, nullptr);
    link(n30, nullptr, nullptr);
    link(n70, n60, n80);
    link(n60, n55, nullptr);
    link(n55, nullptr, nullptr);
    link(n80, nullptr, nullptr);
    // Hand-made links bypass insert, so root and count must be set to match. Building this shape
    // through insert is not practical, since each insert splays its element to the top.
    f.tree.set_root(n50);
    f.tree.set_count(8);
    check_tree(f.tree);

    // Removing the root joins its two subtrees: 70 takes over as root, and the path 70, 60, 55
    // leads to the least element there, whose free left link receives 20. Order holds because all
    // keys on the left were below 50.
    f.tree.remove(n50);
    EXPECT_EQ(f.tree.get_root(), n70);
    EXPECT_EQ(n70->m_link.m_parent, nullptr);
    EXPECT_EQ(f.tree.get_count(), 7u);
    // The old left subtree hangs under 55, the least element of the right subtree.
    EXPECT_EQ(n55->m_link.m_left, n20);
    EXPECT_EQ(n20->m_link.m_parent, n55);
    EXPECT_EQ(check_tree(f.tree), (std::vector<int>{10, 20, 30, 55, 60, 70, 80}));
}

TEST(SetIntr, RemoveCases)
{
    struct Case {
        const char* name;
        std::vector<int> keys;
        int remove;
    };
    const std::vector<Case> cases = {
        {"only element", {1}, 1},
        {"leaf", {1, 2, 3}, 3},
        {"left child only", {3, 2, 1}, 1},
        {"root after inserts", {5, 1, 9, 3, 7}, 7},
        {"least", {5, 1, 9, 3, 7}, 1},
    };
    for (const Case& c : cases) {
        Fixture f;
        Item* victim = nullptr;
        for (int k : c.keys) {
            // The pointer is kept from the insert, so the removal works on the shape the inserts
            // left; finding the element first would splay it.
            Item* e = f.insert(k);
            if (k == c.remove)
                victim = e;
        }
        f.tree.remove(victim);
        std::vector<int> expected;
        for (int k : c.keys)
            if (k != c.remove)
                expected.push_back(k);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(check_tree(f.tree), expected) << c.name;
        Item probe;
        probe.key = c.remove;
        // Also covers the single-element case, where this find runs on a tree that has become
        // empty.
        EXPECT_EQ(f.tree.find(&probe), nullptr) << c.name;
    }
}

TEST(SetIntr, RemovingOnlyElementEmptiesTree)
{
    Fixture f;
    Item* e = f.insert(3);
    f.tree.remove(e);
    EXPECT_EQ(f.tree.get_root(), nullptr);
    // The root and the count are separate state, so both have to return to their empty values.
    EXPECT_EQ(f.tree.get_count(), 0u);
    EXPECT_TRUE(f.tree.empty());
}

TEST(SetIntr, MergeHangsLowerTreeUnderLeastOfHigher)
{
    Fixture low;
    for (int k : {1, 2, 3})
        low.insert(k);
    Fixture high;
    for (int k : {10, 20, 30, 40})
        high.insert(k);  // a left spine 40 -> 30 -> 20 -> 10
    Item* a = low.tree.get_root();
    Item* b = high.tree.get_root();
    // merge takes two bare roots, with every key in the first below every key in the second. It
    // belongs to no particular tree, so the counts and roots held by the two fixtures do not
    // follow the change.
    Item* result = Tree::merge(a, b);
    EXPECT_EQ(result, b);
    Item* least = b;
    // Walks down the left spine 40, 30, 20, 10 until the next link is the root of the lower tree.
    // The null check stops the walk if the lower tree was hung somewhere else.
    while (least->m_link.m_left != a) {
        ASSERT_NE(least->m_link.m_left, nullptr);
        least = least->m_link.m_left;
    }
    EXPECT_EQ(least->key, 10);
    EXPECT_EQ(a->m_link.m_parent, least);
    // A null root stands for an empty tree: the other root comes back, and two empty trees give
    // null.
    EXPECT_EQ(Tree::merge(nullptr, b), b);
    EXPECT_EQ(Tree::merge(a, nullptr), a);
    EXPECT_EQ(Tree::merge(nullptr, nullptr), nullptr);
}

TEST(SetIntr, MergeOfLongSpineDoesNotRecurse)
{
    // A left spine far deeper than a recursive join could walk on a default stack: keys fall
    // from the top down, and a lower single element is merged in.
    const int n = 1000000;
    std::vector<Item> items(n + 1);
    for (int i = 0; i < n; ++i) {
        // items[0] has key 1000000 and is the root, and items[n - 1] has key 1 at the bottom.
        // Linking by hand gives this depth directly and keeps insert out of the test.
        items[i].key = n - i;
        items[i].m_link.m_left = i + 1 < n ? &items[i + 1] : nullptr;
        items[i].m_link.m_right = nullptr;
        items[i].m_link.m_parent = i > 0 ? &items[i - 1] : nullptr;
    }
    Item& low = items[n];
    low.key = 0;
    low.m_link = Set_link<Item>();
    Item* result = Tree::merge(&low, &items[0]);
    EXPECT_EQ(result, &items[0]);
    // The lower element must hang under key 1, which takes a walk over the whole spine.
    EXPECT_EQ(items[n - 1].m_link.m_left, &low);
    EXPECT_EQ(low.m_link.m_parent, &items[n - 1]);
}

TEST(SetIntr, ElementInTwoTreesThroughTwoLinks)
{
    std::vector<std::unique_ptr<Item>> items;
    Tree by_key;
    Other_tree by_other;
    for (int i = 0; i < 50; ++i) {
        items.push_back(std::make_unique<Item>());
        items.back()->key = i;
        // Runs from 1000 down to 657 while key rises from 0 to 49, so the two trees hold the same
        // elements in opposite orders.
        items.back()->other_key = 1000 - 7 * i;
        ASSERT_TRUE(by_key.insert(items.back().get()));
        ASSERT_TRUE(by_other.insert(items.back().get()));
    }
    for (int i = 0; i < 50; i += 3) {
        // Takes 17 elements out of the first tree only. If removal touched the other link as well,
        // the count and the walk over by_other would break.
        by_key.remove(items[i].get());
    }
    check_tree(by_key);
    EXPECT_EQ(by_other.get_count(), 50u);
    int previous = -1000000;
    int seen = 0;
    for (Item* e = by_other.first(); e; e = by_other.next(e)) {
        // Strictly less, so an element visited twice fails as well as one out of order.
        EXPECT_LT(previous, e->other_key);
        previous = e->other_key;
        ++seen;
    }
    EXPECT_EQ(seen, 50);
}

TEST(SetIntr, RandomOperationsAgreeWithStdSet)
{
    // Fixed seeds make a failing sequence repeatable.
    for (unsigned seed : {1u, 2u, 3u, 42u}) {
        std::mt19937 rng(seed);
        const int key_range = 300;
        std::vector<Item> items(key_range);
        for (int k = 0; k < key_range; ++k)
            items[k].key = k;
        // Tells which items are in the tree. Linking an item twice, or removing or stepping from
        // one that is not linked, would break the tree's preconditions, so the cases below consult
        // it first.
        std::vector<bool> linked(key_range, false);
        Tree tree;
        std::set<int> reference;
        for (int step = 0; step < 20000; ++step) {
            const int k = static_cast<int>(rng() % key_range);
            // Two of the five outcomes insert and one removes, so the tree fills up, and duplicate
            // inserts come up often.
            switch (rng() % 5) {
            case 0:
            case 1:
                if (!linked[k]) {
                    EXPECT_TRUE(tree.insert(&items[k]));
                    linked[k] = true;
                    reference.insert(k);
                    EXPECT_EQ(tree.get_root(), &items[k]);
                } else {
                    // A separate object with a key that is present. It lives only in this block,
                    // which works because a refused element is never linked.
                    Item dup;
                    dup.key = k;
                    EXPECT_FALSE(tree.insert(&dup));
                }
                break;
            case 2:
                if (linked[k]) {
                    tree.remove(&items[k]);
                    linked[k] = false;
                    reference.erase(k);
                }
                break;
            case 3: {
                Item probe;
                probe.key = k;
                Item* found = tree.find(&probe);
                // Both hits and misses splay, so this case also reshapes the tree between the
                // other operations.
                EXPECT_EQ(found != nullptr, reference.count(k) == 1);
                if (found) {
                    EXPECT_EQ(found, &items[k]);
                }
                break;
            }
            default: {
                if (!linked[k])
                    break;
                Item* succ = tree.next(&items[k]);
                // upper_bound gives the first key greater than k, which is the successor. Item
                // index and key are the same number, so *it also selects the expected element.
                auto it = reference.upper_bound(k);
                if (it == reference.end()) {
                    EXPECT_EQ(succ, nullptr);
                } else {
                    EXPECT_EQ(succ, &items[*it]);
                }
                break;
            }
            }
            ASSERT_EQ(tree.get_count(), reference.size());
            // The full check walks the whole tree, so it runs every 500 steps; the count is
            // compared after each step.
            if (step % 500 == 0) {
                ASSERT_EQ(check_tree(tree), std::vector<int>(reference.begin(), reference.end()));
            }
        }
        EXPECT_EQ(check_tree(tree), std::vector<int>(reference.begin(), reference.end()));
    }
}

}  // namespace
