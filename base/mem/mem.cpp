// The memory module and its block allocator.
#include "base/mem/mem.h"

#include "sched/time/time.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace QV {
namespace MEM {

namespace {

SYSTEM::Module_registration<Mem_module> s_registration(SYSTEM::M_MEM, "MEM", "MEM");

// Room for one std::uint64_t, the payload size that free_block() reads back.
const std::size_t HEADER_SIZE = 8;

// The allocator is looked up on each call and the header does not record it, so a block has to be
// freed while the allocator that supplied it is still installed.
void* raw_alloc(std::size_t bytes)
{
    if (s_iallocator)
        return s_iallocator->malloc(bytes);
    return std::malloc(bytes);
}

void raw_free(void* block)
{
    if (s_iallocator)
        s_iallocator->free(block);
    else
        std::free(block);
}

// Adds the outside allocator's own figure to the payload bytes counted here. A block obtained from
// it therefore enters the total twice: 40 payload bytes add 40, and the 48 raw bytes add whatever
// the allocator reports for them.
void recompute_current_size()
{
    g_currently_allocated_size = g_currently_allocated_truvex_size;
    if (s_iallocator)
        g_currently_allocated_size += s_iallocator->get_allocated_size();
}

// Calls the flush callback under the flush lock and counts the flushing. The allocation
// lock is not held, so the callback may free blocks.
void call_flush(std::uint64_t bytes)
{
    // Callers test flush_callback without this lock, so it is tested again here; it may have been
    // deleted or replaced in between.
    THREAD::Lock::Block block(&g_flush_lock);
    if (!flush_callback)
        return;
    flush_callback->handle(static_cast<unsigned long>(bytes));
    ++g_nr_of_flushings;
}

[[noreturn]] void out_of_memory(std::size_t size)
{
    std::fprintf(stderr, "    ======== FATAL ========   Cannot allocate %lu bytes of memory.",
                 static_cast<unsigned long>(size));
    TIME::sleep(3.0);
    std::exit(1);
}

} // namespace

THREAD::Lock g_allocation_lock;
THREAD::Lock g_flush_lock;
std::uint64_t g_highwater_mark = 0;
std::uint64_t g_lowwater_mark = 0;
std::uint32_t g_nr_of_allocations = 0;
std::uint32_t g_nr_of_flushings = 0;
std::uint64_t g_max_allocated_size = 0;
std::uint64_t g_currently_allocated_truvex_size = 0;
std::uint64_t g_currently_allocated_size = 0;
qv::truvexlib::IAllocator* s_iallocator = nullptr;
Flush_callback* flush_callback = nullptr;
std::uint32_t g_allocation_options = 0;

Mem_module* Mem_module::s_module_ptr = nullptr;

Mem_module::Mem_module()
{
    // From here on alloc_block() and free_block() take the allocation lock, and flushing on
    // allocation becomes possible.
    s_module_ptr = this;
}

Mem_module::~Mem_module()
{
    {
        // Waits for a flush in progress, which is still using the callback.
        THREAD::Lock::Block block(&g_flush_lock);
        delete flush_callback;
        flush_callback = nullptr;
    }
    g_allocation_options = 0;
    // An instance that has since been replaced must not clear its successor's pointer.
    if (s_module_ptr == this)
        s_module_ptr = nullptr;
}

SYSTEM::Module_registration_entry* Mem_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

void Mem_module::set_flush_parameters(std::uint64_t highwater, std::uint64_t lowwater)
{
    g_highwater_mark = highwater;
    g_lowwater_mark = lowwater;
}

void Mem_module::get_flush_parameters(std::uint64_t* highwater, std::uint64_t* lowwater)
{
    if (!highwater || !lowwater)
        return;
    *highwater = g_highwater_mark;
    *lowwater = g_lowwater_mark;
}

int Mem_module::set_allocator(qv::truvexlib::IAllocator* allocator)
{
    THREAD::Lock::Block lock(s_module_ptr ? &g_allocation_lock : nullptr);
    s_iallocator = allocator;
    // What the previous allocator held no longer counts.
    recompute_current_size();
    return 0;
}

qv::truvexlib::IAllocator* Mem_module::get_allocator()
{
    return s_iallocator;
}

Mem_statistics Mem_module::get_statistics()
{
    Mem_statistics statistics;
    statistics.m_nr_of_allocations = g_nr_of_allocations;
    statistics.m_nr_of_flushings = g_nr_of_flushings;
    statistics.m_max_allocated_size = g_max_allocated_size;
    statistics.m_currently_allocated_size = g_currently_allocated_size;
    return statistics;
}

void Mem_module::dump(unsigned long)
{
    if (g_allocation_options == 0)
        return;
    THREAD::Lock::Block block(&g_allocation_lock);
    std::fprintf(stderr, "\nMemory dump:\n");
    std::fprintf(stderr, "  allocations            : %u\n", g_nr_of_allocations);
    std::fprintf(stderr, "  peak memory usage      : %ld\n", static_cast<long>(g_max_allocated_size));
    std::fprintf(stderr, "  flushings              : %u\n", g_nr_of_flushings);
    std::fprintf(stderr, "  bytes still allocated  : %u\n",
                 static_cast<unsigned int>(g_currently_allocated_size & 0xFFFFFFFFu));
    std::fprintf(stderr, "\n");
}

void Mem_module::set_flush_callback(Flush_callback* callback)
{
    THREAD::Lock::Block block(&g_flush_lock);
    // Installing the same callback again must not delete the object about to be stored.
    if (flush_callback != callback)
        delete flush_callback;
    flush_callback = callback;
}

Flush_callback* Mem_module::get_flush_callback()
{
    return flush_callback;
}

qv::base::IAllocator* Mem_module::get_plugin_allocator()
{
    return Truvex_plugin_allocator::get_instance();
}

void* Truvex_plugin_allocator::malloc(std::size_t size)
{
    return alloc_block(size);
}

void Truvex_plugin_allocator::free(void* pointer)
{
    free_block(pointer);
}

Truvex_plugin_allocator* Truvex_plugin_allocator::get_instance()
{
    static Truvex_plugin_allocator s_instance;
    return &s_instance;
}

void init_mem_module(unsigned int) {}

void* alloc_block(std::size_t size)
{
    // A size whose header does not fit in a size_t can never be satisfied.
    if (size > std::numeric_limits<std::size_t>::max() - HEADER_SIZE)
        out_of_memory(size);

    // emergency_alloc() returns a block or ends the process, so the header can be written without
    // another check.
    void* block = raw_alloc(size + HEADER_SIZE);
    if (!block)
        block = emergency_alloc(size + HEADER_SIZE);
    *static_cast<std::uint64_t*>(block) = size;

    // Read once so that the locking and the flush decision below agree.
    const bool running = Mem_module::s_module_ptr != nullptr;
    std::uint64_t current;
    {
        THREAD::Lock::Block lock(running ? &g_allocation_lock : nullptr);
        g_currently_allocated_truvex_size += size;
        recompute_current_size();
        if (g_currently_allocated_size > g_max_allocated_size)
            g_max_allocated_size = g_currently_allocated_size;
        ++g_nr_of_allocations;
        // Taken under the lock, so the flush request matches the total this allocation produced.
        current = g_currently_allocated_size;
    }

    // The allocation lock is released by now: the callback may call free_block(), which takes it.
    // With marks 1000 and 400, a total of 1210 asks for 810 bytes back.
    if (running && g_highwater_mark != 0) {
        const std::uint64_t low = g_lowwater_mark;
        // Below the low-water mark there is nothing to give back.
        if (current > g_highwater_mark && current > low && flush_callback)
            call_flush(current - low);
    }
    return static_cast<char*>(block) + HEADER_SIZE;
}

void free_block(void* pointer)
{
    if (!pointer)
        return;
    char* block = static_cast<char*>(pointer) - HEADER_SIZE;
    // Read before the block is released, since the header goes with it.
    const std::uint64_t size = *reinterpret_cast<std::uint64_t*>(block);
    // The block goes back first so that the outside allocator's size no longer counts it.
    raw_free(block);
    THREAD::Lock::Block lock(Mem_module::s_module_ptr ? &g_allocation_lock : nullptr);
    g_currently_allocated_truvex_size -= size;
    recompute_current_size();
}

// Here size includes the header. The request is the larger of that size and the excess over the
// low-water mark: with 1000 bytes in use, a mark of 400 and a size of 72 it is 600, with 420 in
// use it is 72.
void* emergency_alloc(std::size_t size)
{
    const std::uint64_t current = g_currently_allocated_size;
    const std::uint64_t low = g_lowwater_mark;
    // Avoids unsigned wrap-around when the total is below the mark.
    const std::uint64_t excess = current > low ? current - low : 0;
    const std::uint64_t request = excess > size ? excess : size;
    if (request != 0 && flush_callback)
        call_flush(request);

    // Tried even when nothing was flushed; a second failure is final.
    void* block = raw_alloc(size);
    if (block)
        return block;
    out_of_memory(size);
}

} // namespace MEM
} // namespace QV
