// The job map's table and the blocks job records live in: every key found after any mix of
// insertions and removals (removal moves entries back, across the end of the array too), a
// freed slot reused, memory given back after a burst; blocks reused, traded with the shared
// pool in batches, bounded there, made anew when none is idle, put back in address order
// when they came back scattered, and given back by threads that end, even when a record
// goes after the thread's own cache; what a record owns deleted once.
#include "sched/jobs/block_pool.h"
#include "sched/jobs/key_table.h"
#include "sched/jobs/sched_impl.h"

#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using QV::SCHED::Block_cache;
using QV::SCHED::Block_pool;
using QV::SCHED::Key_table;

void expect_same(Key_table<int>& table, const std::map<uint64_t, int>& reference)
{
    ASSERT_EQ(table.size(), reference.size());
    for (const auto& entry : reference) {
        int* found = table.find(entry.first);
        ASSERT_NE(found, nullptr) << "key " << entry.first;
        EXPECT_EQ(*found, entry.second) << "key " << entry.first;
    }
    size_t visited = 0;
    table.for_each([&](uint64_t key, const int& value) {
        ++visited;
        auto found = reference.find(key);
        ASSERT_NE(found, reference.end()) << "key " << key;
        EXPECT_EQ(found->second, value);
    });
    EXPECT_EQ(visited, reference.size());
}

} // namespace

TEST(Key_table, finds_every_key_after_any_mix_of_insertions_and_removals)
{
    // Keys from a narrow range collide often and make long runs that wrap round the array;
    // keys as the job map makes them (transaction above tag) follow each other.
    struct Case {
        const char* name;
        uint64_t range;
        uint64_t high;
    };
    const Case cases[] = {{"dense", 300, 0}, {"wide", 1u << 20, 0}, {"transactions", 200, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(7);
        Key_table<int> table;
        std::map<uint64_t, int> reference;
        for (int step = 0; step < 20000; ++step) {
            uint64_t key = random() % c.range;
            if (c.high)
                key = (key % 3) << 32 | key;
            const uint64_t choice = random() % 6;
            if (choice == 0) {
                EXPECT_EQ(table.erase(key), reference.erase(key) == 1);
            } else if (choice == 1) {
                // Taking gives the value it removes, and nothing for a key not there.
                int taken = -1;
                const auto known = reference.find(key);
                ASSERT_EQ(table.take(key, &taken), known != reference.end());
                EXPECT_EQ(taken, known != reference.end() ? known->second : -1);
                if (known != reference.end())
                    reference.erase(known);
            } else {
                bool added = false;
                int& value = table.find_or_insert(key, &added);
                EXPECT_EQ(added, reference.count(key) == 0);
                if (added) {
                    EXPECT_EQ(value, 0);
                }
                value = step;
                reference[key] = step;
            }
            if (step % 997 == 0)
                expect_same(table, reference);
        }
        expect_same(table, reference);
        for (const auto& entry : reference)
            EXPECT_TRUE(table.erase(entry.first));
        EXPECT_TRUE(table.empty());
        EXPECT_EQ(table.any(), nullptr);
    }
}

TEST(Key_table, a_removed_key_is_gone_and_its_slot_serves_another)
{
    Key_table<std::shared_ptr<int>> table;
    bool added = false;
    // 0 is a key like any other: the table marks used slots, not keys.
    table.find_or_insert(0, &added) = std::make_shared<int>(1);
    EXPECT_TRUE(added);
    std::weak_ptr<int> first = *table.find(0);
    EXPECT_TRUE(table.erase(0));
    EXPECT_FALSE(table.erase(0));
    EXPECT_EQ(table.find(0), nullptr);
    // The removed value is let go with its slot, not kept until the slot is used again.
    EXPECT_TRUE(first.expired());
    std::shared_ptr<int>& again = table.find_or_insert(0, &added);
    EXPECT_TRUE(added);
    EXPECT_EQ(again, nullptr);
    again = std::make_shared<int>(2);
    EXPECT_EQ(**table.any(), 2);
}

TEST(Key_table, keeps_a_burst_s_room_for_the_next_and_gives_it_back_once_the_bursts_stop)
{
    Key_table<int> table;
    bool added = false;
    uint64_t next_key = 0;
    size_t burst_capacity = 0;
    // Bursts of the same size one after the other: the table grows in the first alone.
    for (int burst = 0; burst < 3; ++burst) {
        SCOPED_TRACE(burst);
        const uint64_t first = next_key;
        for (; next_key < first + 20000; ++next_key)
            table.find_or_insert(next_key, &added) = static_cast<int>(next_key);
        if (burst == 0) {
            burst_capacity = table.capacity();
            EXPECT_GE(burst_capacity, 40000u);
        }
        EXPECT_EQ(table.capacity(), burst_capacity);
        // All but one of each burst leave.
        for (uint64_t key = first; key < next_key; ++key)
            if (key != first) {
                ASSERT_TRUE(table.erase(key));
            }
        EXPECT_EQ(table.capacity(), burst_capacity);
    }
    // Then only a few jobs at a time: the room goes once that has lasted long enough.
    size_t turns = 0;
    while (table.capacity() != Key_table<int>::KEPT_CAPACITY && turns < 4 * burst_capacity) {
        table.find_or_insert(next_key, &added) = 7;
        ASSERT_TRUE(added);
        ASSERT_TRUE(table.erase(next_key));
        ++next_key;
        turns += 2;
    }
    EXPECT_EQ(table.capacity(), Key_table<int>::KEPT_CAPACITY);
    // The last burst's own removals below a sixteenth count too.
    EXPECT_GE(turns, burst_capacity / 2);
    for (uint64_t key : {0u, 20000u, 40000u}) {
        const int* value = table.find(key);
        ASSERT_NE(value, nullptr) << key;
        EXPECT_EQ(*value, static_cast<int>(key));
    }
    EXPECT_EQ(table.size(), 3u);
}

TEST(Block_pool, a_cache_reuses_the_block_it_was_last_given)
{
    Block_pool pool(64, 100);
    Block_cache cache(&pool, 8);
    void* a = cache.allocate();
    void* b = cache.allocate();
    EXPECT_NE(a, b);
    cache.deallocate(a);
    EXPECT_EQ(cache.allocate(), a);
    cache.deallocate(a);
    cache.deallocate(b);
}

TEST(Block_pool, caches_and_the_pool_trade_blocks_in_batches_within_their_bounds)
{
    struct Case {
        const char* name;
        size_t keep;
        size_t given;          // blocks a cache of limit 8 lets go of
        size_t cache_after;    // blocks it keeps
        size_t pool_after;     // blocks the pool keeps
    };
    const Case cases[] = {
        {"within the cache", 100, 8, 8, 0},
        // One over the limit: the older half goes to the pool in one go.
        {"one over", 100, 9, 4, 5},
        {"twice over", 100, 17, 7, 10},
        // The pool keeps no more than it may; the rest goes back to the system (ASan tells if
        // a block is lost or freed twice).
        {"pool full", 3, 17, 7, 3},
        {"pool keeps none", 0, 9, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block_pool pool(48, c.keep);
        {
            Block_cache cache(&pool, 8);
            std::vector<void*> blocks;
            for (size_t i = 0; i < c.given; ++i)
                blocks.push_back(cache.allocate());
            EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), c.given);
            for (void* block : blocks)
                cache.deallocate(block);
            EXPECT_EQ(cache.idle(), c.cache_after);
            EXPECT_EQ(pool.idle(), c.pool_after);
        }
        // A cache that goes gives every block back, within what the pool keeps.
        EXPECT_EQ(pool.idle(), std::min(c.keep, c.given));
    }
}

TEST(Block_pool, an_empty_cache_takes_half_its_limit_from_the_pool_and_makes_blocks_when_none_is_idle)
{
    Block_pool pool(32, 100);
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i)
        blocks.push_back(pool.allocate());
    for (void* block : blocks)
        pool.deallocate(block);
    EXPECT_EQ(pool.idle(), 10u);
    Block_cache cache(&pool, 8);
    std::vector<void*> taken;
    taken.push_back(cache.allocate());
    EXPECT_EQ(pool.idle(), 6u);
    EXPECT_EQ(cache.idle(), 3u);
    for (int i = 0; i < 9; ++i)
        taken.push_back(cache.allocate());
    EXPECT_EQ(pool.idle(), 0u);
    // Nothing idle anywhere: new blocks, all distinct.
    for (int i = 0; i < 5; ++i)
        taken.push_back(cache.allocate());
    EXPECT_EQ(std::set<void*>(taken.begin(), taken.end()).size(), taken.size());
    for (void* block : taken)
        cache.deallocate(block);
}

// Blocks that come back in no order, as records let go on many threads do, are handed out
// from the lowest address up once the takes keep finding them scattered, so that a burst of
// records made from them lies side by side; blocks that come back in order are handed out
// as they came, the most recently given first, with no sort.
TEST(Block_pool, blocks_given_back_scattered_are_handed_out_in_address_order)
{
    const size_t COUNT = 2048;
    struct Case {
        const char* name;
        bool shuffled;
        // Whether the last half of the blocks made from the pool go up in address.
        bool ascending;
    };
    const Case cases[] = {
        {"scattered", true, true},
        {"in order", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block_pool pool(64, COUNT);
        std::vector<void*> blocks;
        for (size_t i = 0; i < COUNT; ++i)
            blocks.push_back(pool.fresh());
        std::sort(blocks.begin(), blocks.end(), std::less<void*>());
        if (c.shuffled)
            std::shuffle(blocks.begin(), blocks.end(), std::mt19937(5));
        pool.give(blocks.data(), blocks.size());
        std::vector<void*> made;
        {
            Block_cache cache(&pool, 16);
            for (size_t i = 0; i < COUNT / 2; ++i)
                made.push_back(cache.allocate());
            const std::less<void*> below;
            size_t in_order = 0;
            for (size_t i = COUNT / 4 + 1; i < made.size(); ++i)
                in_order += c.ascending ? below(made[i - 1], made[i]) : below(made[i], made[i - 1]);
            EXPECT_EQ(in_order, made.size() - COUNT / 4 - 1);
            for (void* block : made)
                cache.deallocate(block);
        }
        // Every block is there once (ASan tells one lost or freed twice).
        EXPECT_EQ(pool.idle(), COUNT);
    }
}

namespace {

struct Sized {
    char bytes[200];
};
using Sized_pool = QV::SCHED::Sized_blocks<sizeof(Sized)>;

// Lets go of its block when its thread ends, after any thread-local object made after it.
struct Late_holder {
    ~Late_holder()
    {
        if (held)
            Sized_pool::deallocate(held);
    }
    void* held = nullptr;
};

} // namespace

TEST(Block_pool, threads_that_end_give_their_blocks_back_even_those_let_go_after_their_cache)
{
    const size_t before = Sized_pool::pool()->idle();
    std::thread([] {
        thread_local Late_holder late;
        std::vector<void*> blocks;
        for (int i = 0; i < 5; ++i)
            blocks.push_back(Sized_pool::allocate());
        for (void* block : blocks)
            Sized_pool::deallocate(block);
        // The cache was made after the holder, so it goes first; the holder's block then
        // goes to the pool directly, instead of into the cache that is gone.
        late.held = Sized_pool::allocate();
    }).join();
    EXPECT_EQ(Sized_pool::pool()->idle(), before + 5);
}

// References to one record copied and let go on many threads at once: the record goes once,
// with the last of them, whichever thread holds it (ASan tells a record freed twice or lost,
// ThreadSanitizer one freed while another thread still uses it), and a holder left alone
// sees everything the others did before they let go.
TEST(Job_ref, a_record_goes_with_its_last_reference_on_whichever_thread_lets_go_last)
{
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "one reference kept" : "all let go");
        const int threads = 6;
        std::vector<QV::SCHED::Job_ref> records;
        for (int i = 0; i < 300; ++i)
            records.push_back(QV::SCHED::Job_ref::make());
        std::vector<QV::SCHED::Job_ref> kept;
        if (keep)
            kept = records;
        std::vector<std::thread> holders;
        for (int t = 0; t < threads; ++t)
            holders.emplace_back([mine = records]() mutable {
                for (QV::SCHED::Job_ref& record : mine) {
                    QV::SCHED::Job_ref copy = record;
                    record = nullptr;
                    copy->m_runs_done.fetch_add(1, std::memory_order_relaxed);
                }
            });
        records.clear();
        for (std::thread& holder : holders)
            holder.join();
        for (const QV::SCHED::Job_ref& record : kept) {
            ASSERT_TRUE(record.unique());
            EXPECT_EQ(record->m_runs_done.load(std::memory_order_relaxed),
                      static_cast<uint32_t>(threads));
        }
    }
    QV::SCHED::Job_ref made = QV::SCHED::Job_ref::make();
    QV::SCHED::Job_ref second = made;
    EXPECT_FALSE(made.unique());
    EXPECT_EQ(made.use_count(), 2);
    second = nullptr;
    EXPECT_TRUE(made.unique());
    EXPECT_EQ(QV::SCHED::Job_ref().use_count(), 0);
}

// What a record owns (its waiter lists, a handed-over job's updates) goes exactly once: with
// a reset, with the record, or to whoever takes it. Counted by the objects themselves, so
// that one deleted twice or never shows here as well as under ASan.
TEST(Record_owned, each_object_owned_is_deleted_once_by_whoever_holds_it_last)
{
    struct Counted {
        explicit Counted(int* alive) : m_alive(alive) { ++*m_alive; }
        ~Counted() { --*m_alive; }
        int* m_alive;
    };
    int alive = 0;
    {
        QV::SCHED::Record_owned<Counted> owned;
        EXPECT_FALSE(owned);
        owned.reset(new Counted(&alive));
        // An address, not a pointer: the object it named is deleted before it is compared.
        const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(owned.get());
        ASSERT_TRUE(owned);
        EXPECT_EQ(owned->m_alive, &alive);
        owned.reset(new Counted(&alive));
        EXPECT_EQ(alive, 1) << "the object replaced is deleted";
        EXPECT_NE(reinterpret_cast<std::uintptr_t>(owned.get()), first);
        std::unique_ptr<Counted> taken = owned.take();
        EXPECT_FALSE(owned);
        EXPECT_EQ(alive, 1) << "a taken object is its taker's";
        owned.reset(taken.release());
        owned.reset();
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(owned.take(), nullptr);
        owned.reset(new Counted(&alive));
    }
    EXPECT_EQ(alive, 0) << "the object still held goes with its owner";
}

TEST(Job_map, a_removed_job_leaves_the_map_at_once_and_comes_back_as_a_new_record)
{
    std::unique_ptr<QV::SCHED::IScheduler> made(
        QV::SCHEDTX::factory(nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr, 1, 1));
    auto* scheduler = static_cast<QV::SCHED::Sched_impl*>(made.get());
    const QV::MATH::Wrap_counter transaction(5);
    QV::SCHED::Job_ref held =
        scheduler->job_map_add(nullptr, QV::DB::Tag(9), transaction, transaction);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(scheduler->job_map_add(nullptr, QV::DB::Tag(9), transaction, transaction), held);
    // Another transaction's record of the same tag is another record.
    EXPECT_NE(scheduler->job_map_add(nullptr, QV::DB::Tag(9), QV::MATH::Wrap_counter(6),
                                     transaction),
              held);
    EXPECT_EQ(scheduler->get_statistics().known_jobs, 2u);
    scheduler->job_remove(QV::DB::Tag(9), transaction);
    EXPECT_EQ(scheduler->job_map_find(QV::DB::Tag(9), transaction), nullptr);
    EXPECT_EQ(scheduler->get_statistics().known_jobs, 1u);
    // Removing it again changes nothing.
    scheduler->job_remove(QV::DB::Tag(9), transaction);
    EXPECT_EQ(scheduler->get_statistics().known_jobs, 1u);
    QV::SCHED::Job_ref again =
        scheduler->job_map_add(nullptr, QV::DB::Tag(9), transaction, transaction);
    EXPECT_NE(again, held);
    EXPECT_EQ(again->get_status(), QV::SCHED::JOB_DORMANT);
    EXPECT_EQ(scheduler->job_map_size(), 2u);
    scheduler->shutdown();
    EXPECT_EQ(scheduler->job_map_size(), 0u);
}
