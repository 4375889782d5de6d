#include "sched/cache/cache.h"

#include "base/log/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

namespace {

using QV::CACHE::Cache_module;
using QV::CACHE::Cache_module_impl;

// Holds `size` flushable bytes and records the order of flushes.
class Test_object : public QV::CACHE::Cacheable {
public:
    Test_object(std::uint64_t size, std::vector<Test_object*>* order = nullptr)
        : m_size(size), m_order(order)
    {
    }
    std::uint64_t flush() override
    {
        if (m_order)
            m_order->push_back(this);
        const std::uint64_t freed = m_size;
        m_size = 0;
        return freed;
    }
    std::uint64_t get_flushable_size() const override { return m_size; }

    std::uint64_t m_size;
    std::vector<Test_object*>* m_order;
};

class Cache_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_cache.bind();
        ASSERT_EQ(m_cache.get_status(), QV::SYSTEM::INITIALIZED);
        m_impl = Cache_module_impl::s_module_ptr;
        ASSERT_NE(m_impl, nullptr);
    }
    void TearDown() override { m_cache.reset(); }

    QV::SYSTEM::Access_module<Cache_module> m_cache{true};
    Cache_module_impl* m_impl = nullptr;
};

TEST_F(Cache_test, FirstReferenceRegisters)
{
    Test_object object(100);
    m_cache->add_ref(&object);
    EXPECT_EQ(m_impl->get_statistics().get_elements(), 1u);
    EXPECT_EQ(object.get_reference_count(), 1);
    ASSERT_NE(object.get_cacheinfo(), nullptr);
    EXPECT_FALSE(object.get_cacheinfo()->get_in_flushable_list());
    m_cache->remove_ref(&object);
}

// The first reference of an object nobody else reaches yet registers it as add_ref does: its
// release lists it and a flush frees it; on a registered object it is a plain reference.
TEST_F(Cache_test, AFirstReferenceOfAnUnreachedObjectRegistersItAsAddRefDoes)
{
    Test_object object(512);
    m_impl->add_first_ref(&object);
    EXPECT_EQ(m_impl->get_statistics().get_elements(), 1u);
    EXPECT_EQ(object.get_reference_count(), 1);
    ASSERT_NE(object.get_cacheinfo(), nullptr);
    EXPECT_FALSE(object.get_cacheinfo()->get_in_flushable_list());
    m_impl->add_first_ref(&object);
    EXPECT_EQ(object.get_reference_count(), 2);
    EXPECT_EQ(m_impl->get_statistics().get_elements(), 1u);
    m_cache->remove_ref(&object);
    EXPECT_FALSE(object.get_cacheinfo()->get_in_flushable_list());
    m_cache->remove_ref(&object);
    EXPECT_TRUE(object.get_cacheinfo()->get_in_flushable_list());
    EXPECT_EQ(m_cache->flush(1ull << 20), 512u);
    EXPECT_EQ(object.get_reference_count(), 0);
}

TEST_F(Cache_test, LastReleaseListsOnlyFlushableObjects)
{
    Test_object empty(0), full(4096);
    m_cache->add_ref(&empty);
    m_cache->add_ref(&full);
    m_cache->remove_ref(&empty);
    EXPECT_FALSE(empty.get_cacheinfo()->get_in_flushable_list());
    EXPECT_EQ(m_impl->get_statistics().get_flushable_memory(), 0u);
    m_cache->remove_ref(&full);
    EXPECT_TRUE(full.get_cacheinfo()->get_in_flushable_list());
    EXPECT_EQ(m_impl->get_statistics().get_flushable_memory(), 4096u);
    EXPECT_EQ(m_impl->get_statistics().get_flushable_elements(), 1u);

    // A reference leaves the object listed, and every flush passes over it until it is
    // released.
    m_cache->add_ref(&full);
    EXPECT_TRUE(full.get_cacheinfo()->get_in_flushable_list());
    EXPECT_EQ(m_cache->flush(1ull << 20), 0u);
    EXPECT_EQ(full.m_size, 4096u);
    EXPECT_TRUE(full.get_cacheinfo()->get_in_flushable_list());
    m_cache->remove_ref(&full);
    EXPECT_EQ(m_cache->flush(1ull << 20), 4096u);
    EXPECT_FALSE(full.get_cacheinfo()->get_in_flushable_list());
    EXPECT_EQ(m_impl->get_statistics().get_flushable_memory(), 0u);
}

// Each thread counts the objects it registers and removes on its own: the figure must stay
// exact when objects are removed on other threads than registered them, and when threads end
// and later threads take their counts on.
TEST_F(Cache_test, ObjectsRegisteredAndRemovedOnManyThreadsAreCountedExactly)
{
    struct Case {
        unsigned int threads;
        unsigned int objects_per_thread;
    };
    const Case cases[] = {{1, 1}, {4, 1000}, {16, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threads);
        const std::uint64_t before = m_impl->get_statistics().get_elements();
        const unsigned int total = c.threads * c.objects_per_thread;
        std::vector<std::unique_ptr<Test_object>> objects(total);
        for (auto& object : objects)
            object.reset(new Test_object(0));
        // Each thread runs step on its slice of the objects; the threads end before the next
        // step starts on fresh ones.
        auto on_threads = [&](const std::function<void(std::unique_ptr<Test_object>&)>& step) {
            std::vector<std::thread> threads;
            for (unsigned int t = 0; t < c.threads; ++t)
                threads.emplace_back([&, t] {
                    for (unsigned int i = 0; i < c.objects_per_thread; ++i)
                        step(objects[t * c.objects_per_thread + i]);
                });
            for (std::thread& thread : threads)
                thread.join();
        };
        auto register_one = [&](std::unique_ptr<Test_object>& object) {
            m_cache->add_ref(object.get());
            m_cache->remove_ref(object.get());
        };
        on_threads(register_one);
        EXPECT_EQ(m_impl->get_statistics().get_elements(), before + total);
        // Removed by other threads than registered them, half of them on this one.
        for (unsigned int i = 0; i < total; i += 2)
            objects[i].reset();
        on_threads([](std::unique_ptr<Test_object>& object) { object.reset(); });
        EXPECT_EQ(m_impl->get_statistics().get_elements(), before);
        for (auto& object : objects)
            object.reset(new Test_object(0));
        on_threads(register_one);
        EXPECT_EQ(m_impl->get_statistics().get_elements(), before + total);
        objects.clear();
        EXPECT_EQ(m_impl->get_statistics().get_elements(), before);
    }
}

TEST_F(Cache_test, AnObjectReleasedAgainGoesAfterTheOthers)
{
    std::vector<Test_object*> order;
    Test_object first(60, &order), second(80, &order);
    for (Test_object* object : {&first, &second, &first}) {
        m_cache->add_ref(object);
        m_cache->remove_ref(object);
    }
    // Listed once each; the first was used again after the second was released.
    EXPECT_EQ(m_impl->get_statistics().get_flushable_elements(), 2u);
    EXPECT_EQ(m_cache->flush(50ull), 80u);
    EXPECT_EQ(order, (std::vector<Test_object*>{&second}));
    EXPECT_EQ(m_cache->flush(50ull), 60u);
    EXPECT_EQ(order, (std::vector<Test_object*>{&second, &first}));
}

// Its flush lets a test see the object while it is being flushed.
class Slow_object : public Test_object {
public:
    explicit Slow_object(std::uint64_t size) : Test_object(size) {}
    std::uint64_t flush() override
    {
        in_flush = true;
        while (!may_finish)
            std::this_thread::yield();
        const std::uint64_t freed = Test_object::flush();
        finished = true;
        return freed;
    }
    std::atomic<bool> in_flush{false};
    std::atomic<bool> may_finish{false};
    std::atomic<bool> finished{false};
};

TEST_F(Cache_test, AReferenceTakenDuringAFlushWaitsForItsEnd)
{
    Slow_object object(64);
    m_cache->add_ref(&object);
    m_cache->remove_ref(&object);
    std::thread flusher([&] { EXPECT_EQ(m_cache->flush(1ull), 64u); });
    while (!object.in_flush)
        std::this_thread::yield();
    std::atomic<bool> referenced{false};
    bool finished_first = false;
    std::thread reader([&] {
        m_cache->add_ref(&object);
        // Whatever the holder of a reference reads must not be flushed away under it.
        finished_first = object.finished.load();
        referenced = true;
    });
    // Long enough for a reference that does not wait to get through.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(referenced.load());
    object.may_finish = true;
    flusher.join();
    reader.join();
    EXPECT_TRUE(finished_first);
    EXPECT_EQ(object.get_reference_count(), 1);
    m_cache->remove_ref(&object);
}

// Hands work over from its flush, as objects that tell other modules what went do.
class Telling_object : public Test_object {
public:
    Telling_object(std::uint64_t size, std::vector<std::string>* events)
        : Test_object(size), m_events(events)
    {
    }
    std::uint64_t flush() override
    {
        Cache_module_impl::run_after_flush([this] {
            // The object's lock is free again: work may reference and release it.
            Cache_module_impl::s_module_ptr->add_ref(this);
            Cache_module_impl::s_module_ptr->remove_ref(this);
            m_events->push_back("told");
        });
        m_events->push_back("flushed");
        return Test_object::flush();
    }
    std::vector<std::string>* m_events;
};

TEST_F(Cache_test, WorkHandedOverRunsOnceTheFlushLetsGoOfTheObject)
{
    std::vector<std::string> events;
    Telling_object a(10, &events), b(10, &events);
    for (Telling_object* object : {&a, &b}) {
        m_cache->add_ref(object);
        m_cache->remove_ref(object);
    }
    EXPECT_EQ(m_cache->flush(100ull), 20u);
    EXPECT_EQ(events, (std::vector<std::string>{"flushed", "told", "flushed", "told"}));
    EXPECT_EQ(a.get_reference_count(), 0);
    // Outside a flush the work runs at once.
    bool ran = false;
    Cache_module_impl::run_after_flush([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(Cache_test, FlushTakesTheLeastRecentlyReleasedFirst)
{
    struct Case {
        unsigned long long request;
        std::uint64_t freed;
        std::size_t flushed;
    };
    const Case cases[] = {{100, 140, 2}, {50, 60, 1}, {0, 0, 0}, {1000, 140, 2}};
    for (const Case& c : cases) {
        std::vector<Test_object*> order;
        Test_object small(60, &order), large(80, &order);
        m_cache->add_ref(&small);
        m_cache->add_ref(&large);
        m_cache->remove_ref(&small);
        m_cache->remove_ref(&large);
        const std::uint64_t flushed_before = m_impl->get_statistics().get_flushed_elements();
        EXPECT_EQ(m_cache->flush(c.request), c.freed) << c.request;
        ASSERT_EQ(order.size(), c.flushed) << c.request;
        if (c.flushed > 0) {
            EXPECT_EQ(order[0], &small);
        }
        if (c.flushed > 1) {
            EXPECT_EQ(order[1], &large);
        }
        EXPECT_EQ(m_impl->get_statistics().get_flushed_elements(), flushed_before + c.flushed);
    }
    EXPECT_EQ(m_impl->get_statistics().get_elements(), 0u);
    EXPECT_EQ(m_impl->get_statistics().get_flushable_memory(), 0u);
}

TEST_F(Cache_test, FlushWithNothingListedLogsBothLines)
{
    ASSERT_TRUE(QV::LOG::Vsdk_log::init());
    const unsigned int mask = QV::LOG::vsdk_log->get_severity_limit();
    QV::LOG::vsdk_log->set_severity_limit(mask | (1u << QV::LOG::SEV_DEBUG));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(m_cache->flush(500ull), 0u);
    const std::string err = ::testing::internal::GetCapturedStderr();
    QV::LOG::vsdk_log->set_severity_limit(mask);
    EXPECT_NE(err.find("trying to flush 500 bytes from the cache"), std::string::npos) << err;
    EXPECT_NE(err.find("flushed 0 bytes from the cache"), std::string::npos) << err;
    EXPECT_NE(err.find("CACH db"), std::string::npos) << err;
    QV::LOG::Vsdk_log::exit();
}

TEST_F(Cache_test, MemoryModuleFlushReachesTheCache)
{
    QV::SYSTEM::Access_module<QV::MEM::Mem_module> mem;
    ASSERT_NE(QV::MEM::Mem_module::get_flush_callback(), nullptr);
    std::vector<Test_object*> order;
    Test_object object(300, &order);
    m_cache->add_ref(&object);
    m_cache->remove_ref(&object);

    const std::uint64_t base = QV::MEM::Mem_module::get_statistics().m_currently_allocated_size;
    QV::MEM::Mem_module::set_flush_parameters(base + 100, base);
    void* block = QV::MEM::alloc_block(200);
    QV::MEM::Mem_module::set_flush_parameters(0, 0);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], &object);
    QV::MEM::free_block(block);
}

TEST_F(Cache_test, EndingTheModuleTakesTheCallbackBack)
{
    QV::SYSTEM::Access_module<QV::MEM::Mem_module> mem;
    ASSERT_NE(QV::MEM::Mem_module::get_flush_callback(), nullptr);
    m_cache.reset();
    EXPECT_EQ(QV::MEM::Mem_module::get_flush_callback(), nullptr);
    EXPECT_EQ(Cache_module_impl::s_module_ptr, nullptr);
    // A later out-of-memory retry finds no callback to call.
    const std::uint32_t flushings = QV::MEM::Mem_module::get_statistics().m_nr_of_flushings;
    // emergency_alloc hands out raw bytes without a header.
    std::free(QV::MEM::emergency_alloc(16));
    EXPECT_EQ(QV::MEM::Mem_module::get_statistics().m_nr_of_flushings, flushings);
}

TEST_F(Cache_test, DestroyedObjectsLeaveTheList)
{
    {
        Test_object object(50);
        m_cache->add_ref(&object);
        m_cache->remove_ref(&object);
        EXPECT_EQ(m_impl->get_statistics().get_flushable_elements(), 1u);
    }
    EXPECT_EQ(m_impl->get_statistics().get_flushable_elements(), 0u);
    EXPECT_EQ(m_impl->get_statistics().get_elements(), 0u);
    EXPECT_EQ(m_cache->flush(100ull), 0u);
}

// Takes itself out of the cache before its own members go, as objects that another thread
// may flush at any time must.
class Leaving_object : public Test_object {
public:
    explicit Leaving_object(std::uint64_t size) : Test_object(size) {}
    ~Leaving_object() override
    {
        if (Cache_module_impl::s_module_ptr)
            Cache_module_impl::s_module_ptr->remove_element(this);
    }
};

TEST_F(Cache_test, ObjectsDestroyedWhileAnotherThreadFlushes)
{
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> flushed{0};
    std::thread flusher([&] {
        while (!done.load())
            flushed += m_cache->flush(1ull << 40);
    });
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t)
        users.emplace_back([&] {
            for (int round = 0; round < 2000; ++round) {
                Leaving_object* object = new Leaving_object(16);
                m_cache->add_ref(object);
                m_cache->remove_ref(object);  // listed: the flusher may take it now
                if (round % 2) {
                    m_cache->add_ref(object);  // taken back from the list if still there
                    m_cache->remove_ref(object);
                }
                delete object;
            }
        });
    for (std::thread& user : users)
        user.join();
    done = true;
    flusher.join();
    EXPECT_EQ(m_impl->get_statistics().get_elements(), 0u);
    EXPECT_EQ(m_impl->get_statistics().get_flushable_elements(), 0u);
    EXPECT_EQ(m_impl->get_statistics().get_flushable_memory(), 0u);
    EXPECT_LE(flushed.load(), 3u * 2000u * 16u);
}

// Always has 16 bytes to give; its flush writes a plain member that sizing reads, so the
// thread sanitizer sees a size asked while the object is being flushed.
class Counting_object : public QV::CACHE::Cacheable {
public:
    std::uint64_t flush() override
    {
        ++m_flushes;
        return 16;
    }
    std::uint64_t get_flushable_size() const override { return m_flushes >= 0 ? 16 : 0; }
    long m_flushes = 0;
};

TEST_F(Cache_test, SharedObjectsUsedBesideAFlushingThreadEndUnreferencedAndFlushable)
{
    Counting_object objects[8];
    std::atomic<bool> done{false};
    std::thread flusher([&] {
        while (!done.load())
            m_cache->flush(64ull);
    });
    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t)
        users.emplace_back([&, t] {
            for (int round = 0; round < 5000; ++round) {
                Counting_object* object = &objects[(round + t) % 8];
                m_cache->add_ref(object);
                m_cache->remove_ref(object);
            }
        });
    for (std::thread& user : users)
        user.join();
    done = true;
    flusher.join();
    for (Counting_object& object : objects)
        EXPECT_EQ(object.get_reference_count(), 0);
    // Whatever is still listed goes with the next flush.
    m_cache->flush(1ull << 20);
    EXPECT_EQ(m_impl->get_statistics().get_flushable_elements(), 0u);
}

} // namespace

namespace {

// Runs `work` on a registered thread whose id is `id`.
void on_thread_with_id(std::int32_t id, const std::function<void()>& work)
{
    std::thread thread([&] {
        QV::THREAD::Thread_attr* attr = QV::THREAD::Thread::register_thread();
        attr->m_thread_id = id;
        work();
        QV::THREAD::Thread::unregister_thread();
    });
    thread.join();
}

TEST_F(Cache_test, EachThreadReleasesIntoItsOwnList)
{
    struct Case {
        std::int32_t id;
        int list;
    };
    // Thread ids are never reused: a process that has started more than 512 threads has ids
    // past the table, which share lists by remainder instead of reaching outside it.
    const Case cases[] = {{0, 0}, {7, 7}, {511, 511}, {512, 512}, {-1, 512},
                          {513, 1}, {100000, 100000 % 512}, {-7, 512}};
    for (const Case& c : cases) {
        Test_object object(32);
        on_thread_with_id(c.id, [&] {
            m_cache->add_ref(&object);
            m_cache->remove_ref(&object);
        });
        ASSERT_TRUE(object.get_cacheinfo()->get_in_flushable_list()) << c.id;
        EXPECT_EQ(object.get_cacheinfo()->get_thread_id(), c.list) << c.id;
        EXPECT_EQ(m_impl->get_list_count(c.list), 1u) << c.id;
        EXPECT_EQ(m_cache->flush(1ull), 32u) << c.id;
        EXPECT_EQ(m_impl->get_list_count(c.list), 0u) << c.id;
    }
}

TEST_F(Cache_test, ManyShortLivedThreadsKeepWorking)
{
    // More threads than there are lists, each with the next fresh id.
    std::vector<Test_object*> order;
    std::vector<std::unique_ptr<Test_object>> objects;
    for (int i = 0; i < 600; ++i)
        objects.emplace_back(new Test_object(1, &order));
    for (int i = 0; i < 600; ++i) {
        Test_object* object = objects[i].get();
        std::thread thread([&] {
            QV::THREAD::Thread::register_thread();
            m_cache->add_ref(object);
            m_cache->remove_ref(object);
            QV::THREAD::Thread::unregister_thread();
        });
        thread.join();
    }
    EXPECT_EQ(m_impl->get_statistics().get_flushable_elements(), 600u);
    EXPECT_EQ(m_cache->flush(600ull), 600u);
    ASSERT_EQ(order.size(), 600u);
    // Least recently released first, across the lists.
    for (int i = 0; i < 600; ++i)
        EXPECT_EQ(order[i], objects[i].get()) << i;
}

TEST_F(Cache_test, OldestReleaseAcrossListsIsFlushedFirst)
{
    std::vector<Test_object*> order;
    Test_object a(10, &order), b(10, &order), c(10, &order);
    on_thread_with_id(3, [&] { m_cache->add_ref(&b); m_cache->remove_ref(&b); });
    on_thread_with_id(-1, [&] { m_cache->add_ref(&a); m_cache->remove_ref(&a); });
    m_cache->add_ref(&c);
    m_cache->remove_ref(&c);
    EXPECT_EQ(m_cache->flush(25ull), 30u);
    EXPECT_EQ(order, (std::vector<Test_object*>{&b, &a, &c}));
}

TEST_F(Cache_test, PinCacheCountsHitsAndDisplacesBySlot)
{
    QV::CACHE::Pin_cache pins(8);
    Test_object objects[16] = {Test_object(8), Test_object(8), Test_object(8), Test_object(8),
                               Test_object(8), Test_object(8), Test_object(8), Test_object(8),
                               Test_object(8), Test_object(8), Test_object(8), Test_object(8),
                               Test_object(8), Test_object(8), Test_object(8), Test_object(8)};
    Test_object* first = &objects[0];
    pins.pin(first);
    pins.pin(first);
    EXPECT_EQ(pins.get_misses(), 1u);
    EXPECT_EQ(pins.get_hits(), 1u);
    EXPECT_EQ(first->get_reference_count(), 1);
    // Among sixteen objects two share the slot of the first.
    Test_object* rival = nullptr;
    for (Test_object& o : objects)
        if (&o != first && pins.slot_of(&o) == pins.slot_of(first))
            rival = &o;
    ASSERT_NE(rival, nullptr);
    pins.pin(rival);
    EXPECT_EQ(first->get_reference_count(), 0);
    EXPECT_TRUE(first->get_cacheinfo()->get_in_flushable_list());
    EXPECT_EQ(rival->get_reference_count(), 1);
    pins.unpin_all();
    EXPECT_EQ(rival->get_reference_count(), 0);
}

TEST_F(Cache_test, FlushCallbackIsAnEventBoundToTheModule)
{
    QV::SYSTEM::Access_module<QV::MEM::Mem_module> mem;
    QV::MEM::Flush_callback* callback = QV::MEM::Mem_module::get_flush_callback();
    ASSERT_NE(callback, nullptr);
    EXPECT_STREQ(callback->get_description(), "Event1r");
    Test_object object(70);
    m_cache->add_ref(&object);
    m_cache->remove_ref(&object);
    EXPECT_EQ(callback->handle(1), 70u);
}

} // namespace
