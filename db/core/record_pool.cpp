#include "db/core/record_pool.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace QV {
namespace DB {

namespace {

const std::size_t LINE = 64;

} // namespace

Record_pool::Record_pool(std::size_t size)
    : m_slot(((size < sizeof(Free) ? sizeof(Free) : size) + LINE - 1) / LINE * LINE)
{
}

char* Record_pool::map_block() const
{
    if (BLOCK / m_slot == 0)
        throw std::bad_alloc();
    // Twice the block is mapped and an aligned block kept, so that the system may back it
    // with a huge page where it does so by itself. It is not asked to: making one on the
    // first touch can mean reclaiming and compacting memory in the thread that stores.
    const std::size_t mapped = 2 * BLOCK;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + BLOCK - 1) & ~(std::uintptr_t(BLOCK) - 1);
    if (aligned > start)
        munmap(area, aligned - start);
    const std::uintptr_t tail = start + mapped - (aligned + BLOCK);
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + BLOCK), tail);
#ifdef MADV_POPULATE_WRITE
    // The block's pages are made in one call instead of one fault per page on the first
    // store into each; only advice, where the system does not know it the faults come.
    madvise(reinterpret_cast<void*>(aligned), BLOCK, MADV_POPULATE_WRITE);
#endif
    return reinterpret_cast<char*>(aligned);
}

void* Record_pool::allocate()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (Free* slot = m_free) {
            m_free = slot->next;
            return slot;
        }
        if (m_next != m_end) {
            void* slot = m_next;
            m_next += m_slot;
            return slot;
        }
    }
    // Mapped without the lock, so that threads releasing records meanwhile do not wait.
    char* block = map_block();
    std::lock_guard<std::mutex> guard(m_lock);
    // Another thread may have added a block meanwhile: what is left of it goes to the free
    // slots, and the new block is used from its start.
    for (; m_next != m_end; m_next += m_slot) {
        Free* rest = reinterpret_cast<Free*>(m_next);
        rest->next = m_free;
        m_free = rest;
    }
    m_next = block + m_slot;
    m_end = block + BLOCK / m_slot * m_slot;
    m_reserved += BLOCK;
    return block;
}

void Record_pool::release(void* slot)
{
    if (!slot)
        return;
    Free* freed = static_cast<Free*>(slot);
    std::lock_guard<std::mutex> guard(m_lock);
    freed->next = m_free;
    m_free = freed;
}

std::size_t Record_pool::get_reserved() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reserved;
}

} // namespace DB
} // namespace QV
