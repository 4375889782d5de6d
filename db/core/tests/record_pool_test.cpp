// Slots of the pool: each on its own cache line, never handed out twice while held, reused
// once released, and taken and given back from many threads at once.
#include "db/core/record_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using QV::DB::Record_pool;

namespace {

// Pools whose slots threads cache must outlive those threads: kept until the process ends.
Record_pool& cached_pool(std::size_t size,
                         Record_pool::Caching caching = Record_pool::Caching::THREAD)
{
    static std::mutex lock;
    static std::vector<std::unique_ptr<Record_pool>> pools;
    std::lock_guard<std::mutex> hold(lock);
    pools.push_back(std::make_unique<Record_pool>(size, caching));
    return *pools.back();
}

struct Slot_case {
    const char* name;
    std::size_t asked;
    Record_pool::Caching caching;
    std::size_t slot;
    std::size_t usable;
};

// Slots start on a line, or on either half of one when they fit in half.
const Slot_case slot_cases[] = {
    {"smaller_than_a_link", 1, Record_pool::Caching::NONE, 32, 32},
    {"half_a_line", 32, Record_pool::Caching::NONE, 32, 32},
    {"just_over_half_a_line", 33, Record_pool::Caching::NONE, 64, 64},
    {"one_line", 64, Record_pool::Caching::NONE, 64, 64},
    {"just_over_a_line", 65, Record_pool::Caching::NONE, 128, 128},
    {"a_record", 360, Record_pool::Caching::NONE, 384, 384},
    {"cached", 64, Record_pool::Caching::THREAD, 64, 64},
    // The last word names the cache a slot came from.
    {"returned_half_a_line_with_its_word", 24, Record_pool::Caching::RETURNED, 32, 24},
    {"returned_a_line_when_half_has_no_room_for_its_word", 25, Record_pool::Caching::RETURNED, 64,
     56},
    {"returned_a_line_with_its_word", 56, Record_pool::Caching::RETURNED, 64, 56},
    {"returned_a_line_without_room_for_its_word", 64, Record_pool::Caching::RETURNED, 128, 120},
};

TEST(Record_pool_test, slots_are_whole_cache_lines_or_halves)
{
    for (const Slot_case& c : slot_cases) {
        SCOPED_TRACE(c.name);
        Record_pool& pool = cached_pool(c.asked, c.caching);
        EXPECT_EQ(pool.get_slot_size(), c.slot);
        EXPECT_EQ(pool.get_usable_size(), c.usable);
        void* a = pool.allocate();
        void* b = pool.allocate();
        const std::size_t start = std::min<std::size_t>(c.slot, 64);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % start, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % start, 0u);
        EXPECT_GE(static_cast<std::size_t>(std::max(a, b) == a
                                               ? static_cast<char*>(a) - static_cast<char*>(b)
                                               : static_cast<char*>(b) - static_cast<char*>(a)),
                  c.slot);
        pool.release(a);
        pool.release(b);
    }
}

TEST(Record_pool_test, held_slots_do_not_overlap_across_blocks_and_released_ones_come_back)
{
    Record_pool pool(384);
    // More than one block's worth, so that a second block is taken.
    const std::size_t n = 2 * Record_pool::BLOCK / 384 + 10;
    std::vector<char*> held;
    for (std::size_t i = 0; i < n; ++i) {
        held.push_back(static_cast<char*>(pool.allocate()));
        std::memset(held.back(), static_cast<int>(i & 0xFF), 384);
    }
    EXPECT_EQ(pool.get_reserved(), 3 * Record_pool::BLOCK);
    std::vector<char*> sorted = held;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i)
        ASSERT_GE(sorted[i] - sorted[i - 1], 384);
    // Every slot kept what was written to it: no other slot overlaps it.
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(static_cast<unsigned char>(held[i][383]), i & 0xFF);

    const std::set<char*> released(held.begin(), held.begin() + 100);
    for (char* slot : released)
        pool.release(slot);
    std::set<char*> again;
    for (int i = 0; i < 100; ++i)
        again.insert(static_cast<char*>(pool.allocate()));
    EXPECT_EQ(again, released);
    EXPECT_EQ(pool.get_reserved(), 3 * Record_pool::BLOCK);
    pool.release(nullptr); // no slot, nothing to do
    for (char* slot : held)
        pool.release(slot);
}

TEST(Record_pool_test, threads_take_and_give_back_slots_at_once)
{
    Record_pool pool(128);
    const int threads = 4;
    const int rounds = 2000;
    std::vector<std::thread> workers;
    std::vector<int> failures(threads, 0);
    for (int w = 0; w < threads; ++w)
        workers.emplace_back([&pool, &failures, w] {
            std::vector<unsigned char*> mine;
            for (int i = 0; i < rounds; ++i) {
                unsigned char* slot = static_cast<unsigned char*>(pool.allocate());
                std::memset(slot, w + 1, 128);
                mine.push_back(slot);
                if (i % 3 == 2) {
                    // A slot another thread also held would show its mark here.
                    for (unsigned char* held : mine)
                        if (held[0] != w + 1 || held[127] != w + 1)
                            ++failures[w];
                    pool.release(mine.front());
                    mine.erase(mine.begin());
                }
            }
            for (unsigned char* held : mine)
                pool.release(held);
        });
    for (std::thread& worker : workers)
        worker.join();
    for (int w = 0; w < threads; ++w)
        EXPECT_EQ(failures[w], 0) << "thread " << w;
}

// Runs on a thread of its own, whose cache no other pool has taken yet.
template <class Body>
void on_new_thread(Body body)
{
    std::thread thread(body);
    thread.join();
}

TEST(Record_pool_test, a_thread_s_cache_hands_out_fresh_slots_in_address_order_and_reuses_its_own)
{
    for (std::size_t size : {std::size_t(8), std::size_t(200), std::size_t(384)}) {
        SCOPED_TRACE(size);
        Record_pool& pool = cached_pool(size);
        on_new_thread([&] {
            const std::size_t n = 3 * pool.get_cache_limit() + 5;
            std::vector<char*> held;
            for (std::size_t i = 0; i < n; ++i)
                held.push_back(static_cast<char*>(pool.allocate()));
            for (std::size_t i = 1; i < n; ++i)
                EXPECT_EQ(held[i] - held[i - 1], static_cast<std::ptrdiff_t>(pool.get_slot_size()))
                    << i;
            // The slot released last is the next one handed out.
            pool.release(held[7]);
            EXPECT_EQ(pool.allocate(), held[7]);
            // Given back and taken again, past what one thread keeps: the same slots, each
            // once.
            for (char* slot : held)
                pool.release(slot);
            std::set<char*> again;
            for (std::size_t i = 0; i < n; ++i)
                again.insert(static_cast<char*>(pool.allocate()));
            EXPECT_EQ(again, std::set<char*>(held.begin(), held.end()));
            EXPECT_EQ(pool.get_reserved(), Record_pool::BLOCK);
            for (char* slot : again)
                pool.release(slot);
        });
    }
}

TEST(Record_pool_test, slots_freed_on_one_thread_serve_another_and_an_ending_thread_gives_its_back)
{
    Record_pool& pool = cached_pool(128);
    std::vector<void*> kept;
    // A thread that ends with slots in its cache: they go back to the pool, in one batch or
    // more, and the next thread takes exactly those before any fresh one.
    on_new_thread([&] {
        for (std::size_t i = 0; i < pool.get_cache_limit() + 3; ++i)
            kept.push_back(pool.allocate());
        for (void* slot : kept)
            pool.release(slot);
    });
    on_new_thread([&] {
        std::set<void*> again;
        for (std::size_t i = 0; i < kept.size(); ++i)
            again.insert(pool.allocate());
        EXPECT_EQ(again, std::set<void*>(kept.begin(), kept.end()));
        for (void* slot : again)
            pool.release(slot);
    });

    // One thread stores, another frees what it stored, as the collector does: no slot is
    // held twice, and the freed ones come back, so memory stays bounded.
    const int rounds = 20000;
    std::mutex lock;
    std::vector<unsigned char*> handed;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    // Slots stored and not freed yet: the storer lets the collector catch up, so that reuse
    // alone keeps them all in one block.
    std::atomic<int> outstanding{0};
    std::thread storer([&] {
        for (int i = 0; i < rounds; ++i) {
            while (outstanding.load() > 1000)
                std::this_thread::yield();
            outstanding.fetch_add(1);
            unsigned char* slot = static_cast<unsigned char*>(pool.allocate());
            if (slot[0] == 0xAB)
                failures.fetch_add(1);
            std::memset(slot, 0xAB, 128);
            std::lock_guard<std::mutex> hold(lock);
            handed.push_back(slot);
        }
        done.store(true);
    });
    std::thread collector([&] {
        for (;;) {
            std::vector<unsigned char*> taken;
            {
                std::lock_guard<std::mutex> hold(lock);
                taken.swap(handed);
            }
            for (unsigned char* slot : taken) {
                if (slot[0] != 0xAB || slot[127] != 0xAB)
                    failures.fetch_add(1);
                std::memset(slot, 0, 128);
                pool.release(slot);
                outstanding.fetch_sub(1);
            }
            if (taken.empty() && done.load()) {
                std::lock_guard<std::mutex> hold(lock);
                if (handed.empty())
                    break;
            }
        }
    });
    storer.join();
    collector.join();
    EXPECT_EQ(failures.load(), 0);
    // 20000 slots of 128 bytes would need more than one block without reuse.
    EXPECT_EQ(pool.get_reserved(), Record_pool::BLOCK);
}

// A thread keeps slots of as many pools as it caches (records, their lists and small
// elements) and uses the next directly: the slots of each come back once the thread ends, and
// serve the next thread.
TEST(Record_pool_test, a_thread_keeps_slots_of_the_pools_it_caches_and_uses_the_next_directly)
{
    const std::size_t count = Record_pool::CACHED_POOLS + 1;
    std::vector<Record_pool*> pools;
    for (std::size_t p = 0; p < count; ++p)
        pools.push_back(&cached_pool(64 * (p + 1)));
    std::vector<std::vector<void*>> released(count);
    on_new_thread([&] {
        for (std::size_t p = 0; p < count; ++p) {
            for (std::size_t i = 0; i < pools[p]->get_cache_limit() + 3; ++i)
                released[p].push_back(pools[p]->allocate());
            for (void* slot : released[p])
                pools[p]->release(slot);
        }
    });
    on_new_thread([&] {
        for (std::size_t p = 0; p < count; ++p) {
            SCOPED_TRACE(p);
            std::set<void*> again;
            for (std::size_t i = 0; i < released[p].size(); ++i)
                again.insert(pools[p]->allocate());
            EXPECT_EQ(again, std::set<void*>(released[p].begin(), released[p].end()));
            EXPECT_EQ(pools[p]->get_reserved(), Record_pool::BLOCK);
            for (void* slot : again)
                pools[p]->release(slot);
        }
    });
}

// A thread that lives on between the steps given to it, as a worker whose results a reader
// frees, or a database's storing thread whose elements the collector frees.
class Living_thread {
public:
    Living_thread() : m_thread([this] { serve(); }) {}
    ~Living_thread()
    {
        run([this] { m_done = true; });
        m_thread.join();
    }
    // Runs step on the thread and waits for it.
    void run(std::function<void()> step)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_step = std::move(step);
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return !m_step; });
    }

private:
    void serve()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        while (!m_done) {
            m_changed.wait(hold, [this] { return bool(m_step); });
            m_step();
            m_step = nullptr;
            m_changed.notify_all();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<void()> m_step;
    bool m_done = false;
    std::thread m_thread;
};

// Slots of a RETURNED pool that one thread took and others freed go back to the first
// thread's cache, not to the pool where any thread would take them, whether freed one by one
// or many in a row; a thread that ends, as maker or as freer, leaves none of them behind.
TEST(Record_pool_test, a_slot_freed_elsewhere_goes_back_to_its_maker_and_none_stays_with_an_ended_thread)
{
    // Slots of half a line, three to a batch, and of a line.
    for (std::size_t size : {std::size_t(24), std::size_t(56)}) {
        SCOPED_TRACE(size);
        Record_pool& pool = cached_pool(size, Record_pool::Caching::RETURNED);
        const std::size_t n = 3 * pool.get_cache_limit() + 5;
        std::set<void*> ever;
        std::mutex ever_lock;
        auto take = [&](std::size_t count) {
            std::vector<void*> taken;
            for (std::size_t i = 0; i < count; ++i) {
                taken.push_back(pool.allocate());
                std::memset(taken.back(), 0x5A, pool.get_usable_size());
            }
            std::lock_guard<std::mutex> hold(ever_lock);
            ever.insert(taken.begin(), taken.end());
            return taken;
        };
        auto free_all = [&](const std::vector<void*>& slots) {
            for (void* slot : slots)
                pool.release(slot);
        };
        std::vector<void*> made;
        {
            Living_thread maker, second;
            std::vector<void*> seconds;
            maker.run([&] { made = take(n); });
            second.run([&] { seconds = take(n); });
            // Freed on a thread that ends, the two makers' slots in turn, and on one that lives
            // on and frees one at a time, between slots of its own.
            on_new_thread([&] {
                for (std::size_t i = 0; i < n; ++i) {
                    if (i < n / 2)
                        pool.release(made[i]);
                    pool.release(seconds[i]);
                }
            });
            {
                Living_thread freer;
                std::vector<void*> own;
                freer.run([&] { own = take(3); });
                for (std::size_t i = n / 2; i < n; ++i)
                    freer.run([&] {
                        pool.release(made[i]);
                        pool.release(own.back());
                        own.back() = pool.allocate();
                    });
                freer.run([&] { free_all(own); });
            }
            // Another thread taking slots meanwhile finds none of them in the pool.
            on_new_thread([&] {
                const std::vector<void*> other = take(n);
                for (void* slot : other) {
                    EXPECT_EQ(std::count(made.begin(), made.end(), slot), 0) << slot;
                    EXPECT_EQ(std::count(seconds.begin(), seconds.end(), slot), 0) << slot;
                }
                free_all(other);
            });
            second.run([&] {
                const std::vector<void*> again = take(n + pool.get_cache_limit());
                for (void* slot : seconds)
                    EXPECT_EQ(std::count(again.begin(), again.end(), slot), 1) << slot;
                free_all(again);
            });
            // The maker's next allocations take them again, after the few it kept.
            maker.run([&] {
                const std::vector<void*> again = take(n + pool.get_cache_limit());
                for (void* slot : made)
                    EXPECT_EQ(std::count(again.begin(), again.end(), slot), 1) << slot;
                made = again;
            });
            // Half freed while the maker lives, half after it ended.
            on_new_thread(
                [&] { free_all(std::vector<void*>(made.begin(), made.begin() + n / 2)); });
        }
        on_new_thread([&] { free_all(std::vector<void*>(made.begin() + n / 2, made.end())); });
        // Every slot handed out is free again, in the pool: a new thread takes each of them
        // before the pool maps a second block.
        on_new_thread([&] {
            std::set<void*> found;
            while (pool.get_reserved() == Record_pool::BLOCK)
                found.insert(pool.allocate());
            for (void* slot : ever)
                EXPECT_EQ(found.count(slot), 1u) << slot;
        });
    }
}

// A thread-local object made before its thread first used the pool goes after the thread's
// caches went back: a slot it releases then goes to the pool, where a later thread finds it,
// not into the cache the thread no longer has.
Record_pool* late_pool = nullptr;
void* late_slot = nullptr;
struct Late_release {
    ~Late_release()
    {
        if (late_slot)
            late_pool->release(late_slot);
    }
};

TEST(Record_pool_test, a_slot_released_after_its_thread_s_caches_went_back_goes_to_the_pool)
{
    Record_pool& pool = cached_pool(128);
    late_pool = &pool;
    on_new_thread([&] {
        thread_local Late_release late;
        (void)late;
        late_slot = pool.allocate();
    });
    void* const released = late_slot;
    late_slot = nullptr;
    on_new_thread([&] {
        std::set<void*> found;
        while (pool.get_reserved() == Record_pool::BLOCK)
            found.insert(pool.allocate());
        EXPECT_EQ(found.count(released), 1u);
    });
}

// Slots freed together, as the collector frees a step's records: in any order they come back
// each once, and a thread refilling its cache takes them lowest first, whatever their number
// against the size of a batch.
TEST(Record_pool_test, slots_released_together_come_back_each_once_in_address_order)
{
    for (bool caches : {false, true}) {
        Record_pool& pool = cached_pool(384);
        const std::size_t batch = pool.get_batch();
        for (std::size_t count : {std::size_t(1), batch - 1, batch, batch + 1, 3 * batch + 5}) {
            SCOPED_TRACE(testing::Message() << (caches ? "thread caches, " : "shared, ")
                                            << count << " slots");
            Record_pool plain(384);
            Record_pool& used = caches ? pool : plain;
            std::vector<void*> slots;
            on_new_thread([&] {
                for (std::size_t i = 0; i < count; ++i)
                    slots.push_back(used.allocate());
            });
            // Freed in an order unlike their addresses.
            std::vector<void*> freed = slots;
            std::reverse(freed.begin(), freed.end());
            if (freed.size() > 2)
                std::swap(freed[0], freed[freed.size() / 2]);
            on_new_thread([&] { used.release_many(freed.data(), freed.size()); });
            on_new_thread([&] {
                std::vector<void*> again;
                for (std::size_t i = 0; i < count; ++i)
                    again.push_back(used.allocate());
                EXPECT_EQ(std::set<void*>(again.begin(), again.end()),
                          std::set<void*>(slots.begin(), slots.end()));
                if (caches) {
                    EXPECT_TRUE(std::is_sorted(again.begin(), again.end()));
                }
                for (void* slot : again)
                    used.release(slot);
            });
            EXPECT_EQ(used.get_reserved(), Record_pool::BLOCK);
        }
    }
}

} // namespace
