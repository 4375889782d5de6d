/*
 * Checks the block allocator's counters, its flush requests, the outside allocator hook, the fatal
 * exits and the plug-in allocator object. The tests share process-wide state, so sizes are
 * compared with values read at the start of a test, and the fixture puts the marks back and
 * removes callback and allocator afterwards. The module stays stopped until a test asks for it,
 * which lets the unlocked and the locked paths both be covered. A recording callback shows how
 * many bytes a flush asked for, and a fake allocator shows the raw sizes requested and can fail on
 * demand.
 */
#include "base/mem/mem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using QV::MEM::Mem_module;

// Records what it is asked to flush; optionally frees a block while flushing.
class Recording_callback : public QV::MEM::Flush_callback {
public:
    // The flag is set on destruction, so it has to outlive the callback, which the memory module
    // owns once installed.
    explicit Recording_callback(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Recording_callback() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }
    unsigned long handle(unsigned long bytes) override
    {
        m_requests.push_back(bytes);
        if (m_block_to_free) {
            QV::MEM::free_block(m_block_to_free);
            m_block_to_free = nullptr;
        }
        return bytes;
    }

    std::vector<unsigned long> m_requests;
    // Freed once, during the next flush, to show that handle() may call back into the allocator.
    void* m_block_to_free = nullptr;

private:
    bool* m_destroyed;
};

// An outside allocator that can be told to fail.
class Fake_allocator : public qv::truvexlib::IAllocator {
public:
    std::uint32_t retain() const override { return 1; }
    std::uint32_t release() const override { return 1; }
    const qv::base::IInterface* get_interface(const qv::base::Uuid&) const override { return nullptr; }
    qv::base::IInterface* get_interface(const qv::base::Uuid&) override { return nullptr; }

    void* malloc(std::size_t size) override
    {
        // Failed attempts are recorded too, so a retry shows up as a second entry.
        m_sizes.push_back(size);
        if (m_failures > 0) {
            --m_failures;
            return nullptr;
        }
        m_held += size;
        m_live.push_back(std::make_pair(std::malloc(size), size));
        return m_live.back().first;
    }
    void free(void* pointer) override
    {
        // A pointer not on the live list is reported as a test failure and left alone.
        for (auto it = m_live.begin(); it != m_live.end(); ++it)
            if (it->first == pointer) {
                m_held -= it->second;
                std::free(pointer);
                m_live.erase(it);
                ++m_frees;
                return;
            }
        ADD_FAILURE() << "free of a block this allocator did not hand out";
    }
    std::uint64_t get_allocated_size() override { return m_held + m_extra; }

    // Number of coming requests to refuse; each refusal counts it down.
    int m_failures = 0;
    std::uint64_t m_held = 0;
    // Pretended bytes held outside the blocks handed out here, added to the reported size.
    std::uint64_t m_extra = 0;
    int m_frees = 0;
    std::vector<std::size_t> m_sizes;
    std::vector<std::pair<void*, std::size_t>> m_live;
};

// Leaves the process-wide state as it found it.
class Mem_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In this style a death test runs its statement in a freshly started copy of the test
        // program, which suits a process that may have threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        Mem_module::get_flush_parameters(&m_high, &m_low);
    }
    void TearDown() override
    {
        // Uninstalling deletes the callback, so tests need not; the module itself is ended last.
        Mem_module::set_flush_callback(nullptr);
        Mem_module::set_allocator(nullptr);
        Mem_module::set_flush_parameters(m_high, m_low);
        QV::MEM::g_allocation_options = 0;
        m_handle.reset();
    }

    void start_module()
    {
        m_handle.bind();
        ASSERT_EQ(m_handle.get_status(), QV::SYSTEM::INITIALIZED);
        ASSERT_NE(Mem_module::s_module_ptr, nullptr);
    }

    // Creating the handle does not start the module; start_module() does that through bind().
    QV::SYSTEM::Access_module<Mem_module> m_handle{true};
    std::uint64_t m_high = 0, m_low = 0;
};

TEST_F(Mem_test, ZeroSizedBlocksAreDistinctAndCounted)
{
    const auto before = Mem_module::get_statistics();
    const std::uint64_t truvex = QV::MEM::g_currently_allocated_truvex_size;
    // Even an empty payload takes a block of 8 header bytes, which is why the two addresses
    // differ.
    void* a = QV::MEM::alloc_block(0);
    EXPECT_EQ(Mem_module::get_statistics().m_nr_of_allocations, before.m_nr_of_allocations + 1);
    void* b = QV::MEM::alloc_block(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    QV::MEM::free_block(a);
    QV::MEM::free_block(b);
    EXPECT_EQ(QV::MEM::g_currently_allocated_truvex_size, truvex);
}

TEST_F(Mem_test, BlockSizesAreTrackedExactly)
{
    // The first pass runs without locks, the second with the module started.
    for (bool running : {false, true}) {
        if (running)
            start_module();
        const std::uint64_t base = Mem_module::get_statistics().m_currently_allocated_size;
        char* a = static_cast<char*>(QV::MEM::alloc_block(100));
        char* b = static_cast<char*>(QV::MEM::alloc_block(28));
        std::memset(a, 0xAB, 100);
        std::memset(b, 0xCD, 28);
        auto stats = Mem_module::get_statistics();
        EXPECT_EQ(stats.m_currently_allocated_size, base + 128) << running;
        EXPECT_GE(stats.m_max_allocated_size, base + 128);
        QV::MEM::free_block(a);
        EXPECT_EQ(Mem_module::get_statistics().m_currently_allocated_size, base + 28);
        QV::MEM::free_block(b);
        stats = Mem_module::get_statistics();
        EXPECT_EQ(stats.m_currently_allocated_size, base);
        // The peak stays where it was.
        EXPECT_GE(stats.m_max_allocated_size, base + 128);
    }
}

TEST_F(Mem_test, PeakFollowsTheLargestCurrentSize)
{
    const std::uint64_t base = Mem_module::get_statistics().m_currently_allocated_size;
    // Chosen to land 5000 bytes above the old peak: with a peak of 300 and a base of 100 it is
    // 5200, and 100 + 5200 is 5300.
    const std::uint64_t big = Mem_module::get_statistics().m_max_allocated_size - base + 5000;
    void* a = QV::MEM::alloc_block(big);
    QV::MEM::free_block(a);
    EXPECT_EQ(Mem_module::get_statistics().m_max_allocated_size, base + big);
}

TEST_F(Mem_test, FreeOfNullChangesNothing)
{
    const auto before = Mem_module::get_statistics();
    QV::MEM::free_block(nullptr);
    const auto after = Mem_module::get_statistics();
    EXPECT_EQ(after.m_nr_of_allocations, before.m_nr_of_allocations);
    EXPECT_EQ(after.m_currently_allocated_size, before.m_currently_allocated_size);
}

TEST_F(Mem_test, FlushParametersRoundTripAndNullOutputs)
{
    Mem_module::set_flush_parameters(1000, 400);
    std::uint64_t high = 1, low = 2;
    Mem_module::get_flush_parameters(&high, &low);
    EXPECT_EQ(high, 1000u);
    EXPECT_EQ(low, 400u);

    // A single pointer is not enough: the value stays at 77 because neither mark is stored unless
    // both can be.
    std::uint64_t untouched = 77;
    Mem_module::get_flush_parameters(&untouched, nullptr);
    EXPECT_EQ(untouched, 77u);
    Mem_module::get_flush_parameters(nullptr, &untouched);
    EXPECT_EQ(untouched, 77u);
}

TEST_F(Mem_test, AllocationAboveTheHighWaterMarkFlushesDownToTheLowWaterMark)
{
    start_module();
    const std::uint64_t base = Mem_module::get_statistics().m_currently_allocated_size;
    auto* callback = new Recording_callback;
    Mem_module::set_flush_callback(callback);
    void* held = QV::MEM::alloc_block(1200);
    // Setting the marks does not flush by itself; the 1200 bytes already held are noticed at the
    // next allocation.
    Mem_module::set_flush_parameters(base + 1000, base + 400);
    const std::uint32_t flushings = Mem_module::get_statistics().m_nr_of_flushings;

    void* next = QV::MEM::alloc_block(10);
    ASSERT_EQ(callback->m_requests.size(), 1u);
    // 1200 + 10 bytes are in use above the base, and the low-water mark lies 400 above it, so 810
    // are requested.
    EXPECT_EQ(callback->m_requests[0], 1210u - 400u);
    EXPECT_EQ(Mem_module::get_statistics().m_nr_of_flushings, flushings + 1);

    QV::MEM::free_block(next);
    QV::MEM::free_block(held);
}

TEST_F(Mem_test, TheCallbackMayFreeBlocks)
{
    start_module();
    const std::uint64_t base = Mem_module::get_statistics().m_currently_allocated_size;
    auto* callback = new Recording_callback;
    Mem_module::set_flush_callback(callback);
    callback->m_block_to_free = QV::MEM::alloc_block(500);
    Mem_module::set_flush_parameters(base + 600, base + 100);
    // 500 + 200 exceeds the mark of 600. The callback frees the 500 from within this call, taking
    // the allocation lock that alloc_block() has given up by then, and 200 remain.
    void* trigger = QV::MEM::alloc_block(200);
    ASSERT_EQ(callback->m_requests.size(), 1u);
    EXPECT_EQ(callback->m_block_to_free, nullptr);
    EXPECT_EQ(Mem_module::get_statistics().m_currently_allocated_size, base + 200);
    QV::MEM::free_block(trigger);
}

TEST_F(Mem_test, NoFlushWithoutModuleMarkOrCallbackOrAboveLowWaterMark)
{
    const std::uint64_t base = Mem_module::get_statistics().m_currently_allocated_size;
    auto* callback = new Recording_callback;
    Mem_module::set_flush_callback(callback);
    // 100 bytes pass this mark, so only the stopped module keeps the callback quiet.
    Mem_module::set_flush_parameters(base + 10, base);

    // Not running: no flushing on allocation.
    ASSERT_EQ(Mem_module::s_module_ptr, nullptr);
    QV::MEM::free_block(QV::MEM::alloc_block(100));
    EXPECT_TRUE(callback->m_requests.empty());

    start_module();
    // A high-water mark of 0 turns flushing off.
    Mem_module::set_flush_parameters(0, 0);
    QV::MEM::free_block(QV::MEM::alloc_block(100));
    EXPECT_TRUE(callback->m_requests.empty());

    // Above the high-water mark but not above the low-water mark: nothing to give back.
    Mem_module::set_flush_parameters(base + 10, base + 5000);
    QV::MEM::free_block(QV::MEM::alloc_block(100));
    EXPECT_TRUE(callback->m_requests.empty());

    // No callback installed: nothing is counted.
    Mem_module::set_flush_callback(nullptr);
    // These marks would cause a flush if a callback were installed.
    Mem_module::set_flush_parameters(base + 10, base);
    const std::uint32_t flushings = Mem_module::get_statistics().m_nr_of_flushings;
    QV::MEM::free_block(QV::MEM::alloc_block(100));
    EXPECT_EQ(Mem_module::get_statistics().m_nr_of_flushings, flushings);
}

TEST_F(Mem_test, OutsideAllocatorGetsWholeBlocksAndAddsItsSize)
{
    Fake_allocator fake;
    fake.m_extra = 1000;
    EXPECT_EQ(Mem_module::set_allocator(&fake), 0);
    EXPECT_EQ(Mem_module::get_allocator(), &fake);
    const std::uint64_t truvex = QV::MEM::g_currently_allocated_truvex_size;

    void* a = QV::MEM::alloc_block(40);
    ASSERT_EQ(fake.m_sizes.size(), 1u);
    EXPECT_EQ(fake.m_sizes[0], 48u);
    EXPECT_EQ(static_cast<char*>(a) - 8, fake.m_live[0].first);
    // The payload counts 40, and the allocator reports the 48-byte block plus its 1000 extra
    // bytes, giving 1088 above the starting count.
    EXPECT_EQ(Mem_module::get_statistics().m_currently_allocated_size, truvex + 40 + 1048);

    QV::MEM::free_block(a);
    EXPECT_EQ(fake.m_frees, 1);
    // Both the 40 and the 48 are gone because the block is returned before the allocator is asked
    // for its size.
    EXPECT_EQ(Mem_module::get_statistics().m_currently_allocated_size, truvex + 1000);
    Mem_module::set_allocator(nullptr);
    EXPECT_EQ(Mem_module::get_allocator(), nullptr);
    // What the removed allocator holds no longer counts.
    EXPECT_EQ(Mem_module::get_statistics().m_currently_allocated_size, truvex);
}

TEST_F(Mem_test, FailedAllocationFlushesAndTriesOnceMore)
{
    start_module();
    Fake_allocator fake;
    Mem_module::set_allocator(&fake);
    const std::uint64_t truvex = QV::MEM::g_currently_allocated_truvex_size;
    auto* callback = new Recording_callback;
    Mem_module::set_flush_callback(callback);
    // The amount above the low-water mark is smaller than the request: the request wins.
    Mem_module::set_flush_parameters(0, truvex);
    const std::uint32_t flushings = Mem_module::get_statistics().m_nr_of_flushings;

    // The first request for 64 + 8 bytes is refused and the retry succeeds, hence two entries of
    // 72. The excess is 0 because the total equals the low-water mark at that moment.
    fake.m_failures = 1;
    void* a = QV::MEM::alloc_block(64);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(fake.m_sizes, (std::vector<std::size_t>{72, 72}));
    ASSERT_EQ(callback->m_requests.size(), 1u);
    EXPECT_EQ(callback->m_requests[0], 72u);
    EXPECT_EQ(Mem_module::get_statistics().m_nr_of_flushings, flushings + 1);

    // With more above the low-water mark than asked for, the excess is flushed.
    fake.m_extra = 5000;
    // This allocation also refreshes the total, which brings the 5000 extra bytes into the count
    // used by the next flush.
    void* held = QV::MEM::alloc_block(10);
    fake.m_failures = 1;
    void* b = QV::MEM::alloc_block(16);
    ASSERT_EQ(callback->m_requests.size(), 2u);
    // Payloads of 64 and 10, the extra 5000 and raw blocks of 72 and 18 make 5164. The 16 bytes
    // being requested are missing, since a block is counted after it has been obtained.
    EXPECT_EQ(callback->m_requests[1], 64u + 10u + 5000u + 72u + 18u);
    QV::MEM::free_block(a);
    QV::MEM::free_block(b);
    QV::MEM::free_block(held);
}

TEST_F(Mem_test, OutOfMemoryEndsTheProcess)
{
    Fake_allocator fake;
    fake.m_failures = 2;
    // The allocator is installed in the child process, so this process keeps its own. The message
    // names 108 bytes because the retry works with the size including the header.
    EXPECT_EXIT(
        {
            Mem_module::set_allocator(&fake);
            QV::MEM::alloc_block(100);
        },
        ::testing::ExitedWithCode(1),
        "    ======== FATAL ========   Cannot allocate 108 bytes of memory\\.$");
}

TEST_F(Mem_test, ImpossibleSizeEndsTheProcess)
{
    // The size leaves room for 3 more bytes, fewer than the header needs, so the process ends
    // before an allocation is tried. The message gives the size without the header, with a 64-bit
    // size_t.
    EXPECT_EXIT(QV::MEM::alloc_block(std::numeric_limits<std::size_t>::max() - 3),
                ::testing::ExitedWithCode(1), "Cannot allocate 18446744073709551612 bytes");
}

TEST_F(Mem_test, DumpOnlyWithAllocationOptions)
{
    ::testing::internal::CaptureStderr();
    Mem_module::dump(0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    QV::MEM::g_allocation_options = 1;
    const auto stats = Mem_module::get_statistics();
    ::testing::internal::CaptureStderr();
    Mem_module::dump(12345);
    const std::string expected =
        "\nMemory dump:\n  allocations            : " + std::to_string(stats.m_nr_of_allocations) +
        "\n  peak memory usage      : " + std::to_string(stats.m_max_allocated_size) +
        "\n  flushings              : " + std::to_string(stats.m_nr_of_flushings) +
        "\n  bytes still allocated  : " +
        std::to_string(stats.m_currently_allocated_size & 0xFFFFFFFFu) + "\n\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
}

TEST_F(Mem_test, ModuleEndDeletesTheCallbackAndClearsOptions)
{
    start_module();
    bool destroyed = false;
    Mem_module::set_flush_callback(new Recording_callback(&destroyed));
    QV::MEM::g_allocation_options = 3;
    // Ends the module, whose destructor deletes the callback.
    m_handle.reset();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(Mem_module::get_flush_callback(), nullptr);
    EXPECT_EQ(QV::MEM::g_allocation_options, 0u);
    EXPECT_EQ(Mem_module::s_module_ptr, nullptr);
}

TEST_F(Mem_test, ReplacingTheCallbackDeletesTheOldOne)
{
    bool first_gone = false, second_gone = false;
    auto* first = new Recording_callback(&first_gone);
    Mem_module::set_flush_callback(first);
    // The same pointer again must leave the object alive.
    Mem_module::set_flush_callback(first);
    EXPECT_FALSE(first_gone);
    Mem_module::set_flush_callback(new Recording_callback(&second_gone));
    EXPECT_TRUE(first_gone);
    EXPECT_FALSE(second_gone);
    Mem_module::set_flush_callback(nullptr);
    EXPECT_TRUE(second_gone);
}

TEST_F(Mem_test, PluginAllocatorInterface)
{
    qv::base::IAllocator* allocator = Mem_module::get_plugin_allocator();
    ASSERT_NE(allocator, nullptr);
    EXPECT_EQ(allocator, QV::MEM::Truvex_plugin_allocator::get_instance());
    EXPECT_EQ(allocator->retain(), 1u);
    EXPECT_EQ(allocator->release(), 1u);
    // A second release gives the same answer, as references are not counted.
    EXPECT_EQ(allocator->release(), 1u);

    const qv::base::Uuid allocator_id = {0xa1836db8, 0x6f63, 0x4079, 0x82, 0x82, 0xb3,
                                         0x5d,       0x17,   0x36,   0x96, 0xef};
    const qv::base::Uuid zero = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    qv::base::Uuid other = allocator_id;
    // A difference in one member is enough to make it an unknown interface.
    other.m_id11 = 0xee;
    EXPECT_EQ(allocator->get_interface(allocator_id), allocator);
    EXPECT_EQ(allocator->get_interface(zero), allocator);
    EXPECT_EQ(allocator->get_interface(other), nullptr);
    const qv::base::IAllocator* constant = allocator;
    EXPECT_EQ(constant->get_interface(allocator_id), constant);
    EXPECT_EQ(constant->get_interface(other), nullptr);

    const auto before = Mem_module::get_statistics();
    // Goes through alloc_block(), so plug-in memory appears in the same statistics.
    void* p = allocator->malloc(32);
    EXPECT_EQ(Mem_module::get_statistics().m_currently_allocated_size,
              before.m_currently_allocated_size + 32);
    allocator->free(p);
    EXPECT_EQ(Mem_module::get_statistics().m_currently_allocated_size,
              before.m_currently_allocated_size);
}

TEST_F(Mem_test, ConcurrentAllocationsKeepExactStatistics)
{
    // The counters are locked while the module runs, so it has to be started before the threads.
    start_module();
    const auto before = Mem_module::get_statistics();
    const std::uint64_t truvex = QV::MEM::g_currently_allocated_truvex_size;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Sizes run from 0 in the first thread to 3 * 7 + 499 = 520 in the last, and each
            // block is freed at once.
            for (int i = 0; i < 500; ++i)
                QV::MEM::free_block(QV::MEM::alloc_block(static_cast<std::size_t>(t * 7 + i)));
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(QV::MEM::g_currently_allocated_truvex_size, truvex);
    // Four threads with 500 allocations each; a lost update would show as a smaller number.
    EXPECT_EQ(Mem_module::get_statistics().m_nr_of_allocations, before.m_nr_of_allocations + 2000);
}

} // namespace
