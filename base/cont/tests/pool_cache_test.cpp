/*
 * Covers object and block pools, the fixed-size Cache and the LRU_cache. Reuse is made visible
 * through counters, through pointer identity and through logs of each computed or created value,
 * so a needless recomputation fails a test just as a wrong value does. Cache is checked on two
 * lookup paths, a front table and an index, which treat recency differently. Two tests run four
 * threads against one shared object and check the totals after joining.
 */
#include "base/cont/block_memory_pool.h"
#include "base/cont/cache.h"
#include "base/cont/lru_cache.h"
#include "base/cont/pool.h"
#include "base/log/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace QV::CONT;

namespace {

struct Context {
    // Atomic because pool users on several threads may construct objects at once. It is shared by
    // tests, so each one that reads it resets it first.
    static std::atomic<int> made;
    Context() { ++made; }
};
std::atomic<int> Context::made{0};

// Collects the log lines of one test.
class Captured_log : public QV::LOG::ILog_target {
public:
    Captured_log()
    {
        // The global logger must exist before a target can be added to it.
        QV::LOG::Vsdk_log::init();
        QV::LOG::vsdk_log->add_log_target(this);
    }
    // The logger holds a plain pointer to this object, so it has to be removed before the object
    // dies.
    ~Captured_log() override { QV::LOG::vsdk_log->remove_log_target(this); }
    bool message(QV::SYSTEM::Module_id, QV::LOG::ILogger::Category, int, int severity,
                 const char* header, const char* text, bool) override
    {
        lines.push_back(std::to_string(severity) + "|" + header + "|" + text);
        return true;
    }
    std::vector<std::string> lines;
};

} // namespace

TEST(Pool, reuses_the_object_given_back_last)
{
    Pool<Context> pool;
    Context::made = 0;
    Context* a = pool.get();
    Context* b = pool.get();
    EXPECT_EQ(Context::made, 2);
    EXPECT_NE(a, b);
    pool.give_back(a);
    pool.give_back(b);
    // Idle objects come back in reverse order of return: b went in last and leaves first.
    EXPECT_EQ(pool.get(), b);
    EXPECT_EQ(pool.get(), a);
    EXPECT_EQ(Context::made, 2);
    pool.give_back(a);
    pool.give_back(b);
    pool.clear();
    EXPECT_EQ(pool.get_idle_count(), 0u);
}

TEST(Pool, custom_allocator_sees_every_object_destroyed)
{
    struct Alloc {
        // Shared so that copies of the allocator, such as one kept by a pool, update the same
        // count.
        std::shared_ptr<int> live = std::make_shared<int>(0);
        int* alloc() { ++*live; return new int(0); }
        void destroy(int* p) { --*live; delete p; }
    };
    Alloc alloc;
    {
        Pool<int, Alloc> pool(alloc);
        std::vector<int*> out;
        for (int i = 0; i < 5; ++i)
            out.push_back(pool.get());
        for (int* p : out)
            pool.give_back(p);
        // Giving back does not destroy; all five stay alive until the pool itself goes.
        EXPECT_EQ(*alloc.live, 5);
    }
    EXPECT_EQ(*alloc.live, 0);
}

TEST(Pool, concurrent_users_end_with_all_objects_pooled)
{
    Pool<Context> pool;
    Context::made = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&pool] {
            for (int i = 0; i < 200; ++i)
                pool.give_back(pool.get());
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(pool.get_idle_count(), static_cast<size_t>(Context::made.load()));
    EXPECT_LE(Context::made, 4);
}

TEST(Block_memory_pool, size_classes)
{
    // The class is the smallest c with 2^c at least the size: 33 to 64 give 6, and 65 gives 7.
    // Sizes 0 and 1 both fall in class 0.
    const std::pair<size_t, unsigned> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2},
                                                 {33, 6}, {40, 6}, {64, 6}, {65, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(Block_memory_pool::size_class(c.first), c.second) << c.first;
}

TEST(Block_memory_pool, freed_blocks_are_reused_last_in_first_out)
{
    Block_memory_pool pool;
    void* a = pool.alloc(40);
    // A request for 40 bytes is rounded up to 64, plus 8 bytes kept in front of the block.
    EXPECT_EQ(pool.get_bytes(), 8u + 64u);
    // Writes the whole rounded block, which belongs to the caller, and must not disturb the pool's
    // data in front of it.
    memset(a, 0xAB, 64);
    pool.free(a);
    // 33 is in the same class as 40, so the freed block fits.
    EXPECT_EQ(pool.alloc(33), a);
    void* one = pool.alloc(1);
    void* two = pool.alloc(2);
    EXPECT_EQ(pool.get_block_count(), 3u);
    EXPECT_EQ(pool.get_bytes(), 72u + 9u + 10u);
    void* zero = pool.alloc(0);
    pool.free(one);
    pool.free(zero);
    // Sizes 0 and 1 share one free list, so the blocks swap roles.
    EXPECT_EQ(pool.alloc(1), zero);
    EXPECT_EQ(pool.alloc(0), one);
    pool.free(a);
    pool.free(one);
    pool.free(two);
    pool.free(zero);
}

TEST(Block_memory_pool, blocks_still_out_are_reported_once)
{
    // Declared before the pools so that it is still listening when their destructors report.
    Captured_log log;
    void* kept = nullptr;
    {
        Block_memory_pool pool;
        pool.free(pool.alloc(16));
    }
    EXPECT_TRUE(log.lines.empty());
    {
        Block_memory_pool pool;
        kept = pool.alloc(16);
        pool.free(pool.alloc(8));
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Block_memory_pool::clear(): not all blocks have been deallocated"),
              std::string::npos);
    EXPECT_NE(log.lines[0].find("CONT"), std::string::npos);
    // The pool leaves an outstanding block to its holder. The allocation starts 8 bytes before the
    // pointer handed out, and that is the address free needs.
    free(static_cast<char*>(kept) - 8);
}

namespace {

struct Key {
    int k = -1; // -1 is the unused key
    uint64_t get_hash() const { return static_cast<uint64_t>(k); }
    bool operator==(const Key& o) const { return k == o.k; }
    bool operator<(const Key& o) const { return k < o.k; }
};
Key key(int k) { Key r; r.k = k; return r; }

class Square_cache : public Cache<Square_cache, std::vector<int>, Key> {
public:
    explicit Square_cache(uint32_t n) : Cache(n) {}
    void set_value(const Key& key, std::vector<int>& value)
    {
        // Records each miss, since lookup calls set_value when it has to fill an item.
        computed.push_back(key.k);
        value.assign(3, key.k * key.k);
    }
    // Item indexes from least to most recently used.
    std::vector<int> recency() const
    {
        std::vector<int> out;
        for (const Item* i = get_lru_head(); i; i = get_next(i))
            out.push_back(static_cast<int>(i - get_item(0)));
        // Items lie in one array, so the distance from item 0 is the index.
        return out;
    }
    std::vector<int> computed;
};

} // namespace

TEST(Cache, first_misses_take_items_in_index_order)
{
    Square_cache cache(4);
    // Unused items already form the recency list in index order, which is why the first misses
    // fill 0, 1, 2, 3.
    EXPECT_EQ(cache.recency(), (std::vector<int>{0, 1, 2, 3}));
    for (int k = 10; k < 14; ++k)
        EXPECT_EQ(cache.lookup(key(k))[0], k * k);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cache.get_item(i)->m_key.k, 10 + i);
    EXPECT_EQ(cache.computed, (std::vector<int>{10, 11, 12, 13}));
}

TEST(Cache, index_hit_moves_item_to_tail_and_fifth_key_evicts_lru)
{
    Square_cache cache(4);
    for (int k = 0; k < 4; ++k)
        cache.lookup(key(k));
    // Key 1 shares front-table line 1 with key 5.
    cache.lookup(key(5)); // evicts item 0 (key 0)
    EXPECT_EQ(cache.recency(), (std::vector<int>{1, 2, 3, 0}));
    cache.lookup(key(1)); // line 1 points at key 5: an index hit
    EXPECT_EQ(cache.recency(), (std::vector<int>{2, 3, 0, 1}));
    EXPECT_EQ(cache.computed.size(), 5u);
    // Key 0 was evicted by key 5, so it is computed again and takes item 2, now at the head of the
    // list.
    EXPECT_EQ(cache.lookup(key(0))[1], 0); // recomputed into item 2
    EXPECT_EQ(cache.get_item(2)->m_key.k, 0);
    EXPECT_EQ(cache.computed.back(), 0);
}

TEST(Cache, front_table_hit_keeps_recency)
{
    Square_cache cache(4);
    for (int k = 0; k < 4; ++k)
        cache.lookup(key(k));
    cache.lookup(key(0)); // front-table hit: item 0 stays least recently used
    EXPECT_EQ(cache.recency(), (std::vector<int>{0, 1, 2, 3}));
    // Item 0 is still at the head, so key 4 replaces key 0 although key 0 was the last one looked
    // up.
    cache.lookup(key(4));
    EXPECT_EQ(cache.get_item(0)->m_key.k, 4);
    EXPECT_EQ(cache.computed, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Cache, stale_front_line_is_not_trusted)
{
    Square_cache cache(1);
    EXPECT_EQ(cache.lookup(key(2))[0], 4);
    EXPECT_EQ(cache.lookup(key(3))[0], 9);
    // With one item, key 3 has overwritten key 2. Whatever the front table remembers, the key
    // stored in the item must be compared, or this would return 9.
    EXPECT_EQ(cache.lookup(key(2))[0], 4);
    EXPECT_EQ(cache.computed, (std::vector<int>{2, 3, 2}));
}

namespace {

struct Counting_factory {
    // Shared so that the test sees creations made by any copy of the factory.
    std::shared_ptr<std::vector<std::string>> made = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::string> operator()(const std::string& k)
    {
        made->push_back(k);
        return std::make_shared<std::string>("value of " + k);
    }
};
typedef LRU_cache<Counting_factory, std::string, std::shared_ptr<std::string>> String_cache;

} // namespace

TEST(LRU_cache, evicts_least_recently_used)
{
    Counting_factory factory;
    String_cache cache(2, factory);
    std::shared_ptr<std::string> a = cache.get("A");
    EXPECT_EQ(*a, "value of A");
    cache.get("B");
    // Getting A again makes B the oldest entry, so C pushes out B. The later get of B then has to
    // create it a second time.
    EXPECT_EQ(cache.get("A"), a);
    cache.get("C");
    EXPECT_FALSE(cache.contains("B"));
    EXPECT_TRUE(cache.contains("A"));
    EXPECT_EQ(cache.size(), 2u);
    cache.get("B");
    EXPECT_EQ(*factory.made, (std::vector<std::string>{"A", "B", "C", "B"}));
}

TEST(LRU_cache, evicted_value_lives_on_with_its_holders)
{
    Counting_factory factory;
    String_cache cache(1, factory);
    std::shared_ptr<std::string> a = cache.get("A");
    cache.get("B");
    // Eviction dropped the cache's reference, leaving the test as sole owner.
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(*a, "value of A");
}

TEST(LRU_cache, concurrent_misses_create_one_value_per_key)
{
    Counting_factory factory;
    String_cache cache(16, factory);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&cache] {
            // Eight keys fit in 16 entries, so nothing is evicted and a ninth creation could only
            // be a duplicate. The factory's vector has no lock of its own, so the cache must not
            // run two creations at once.
            for (int i = 0; i < 100; ++i)
                cache.get(std::to_string(i % 8));
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(factory.made->size(), 8u);
}
