#include "sched/jobs/block_pool.h"

#include "sched/jobs/brief_lock.h"

#include <algorithm>

namespace QV {
namespace SCHED {

Block_pool::Block_pool(size_t block_size, size_t keep)
    : m_block_size((std::max(block_size, sizeof(Free_block)) + LINE - 1) / LINE * LINE),
      m_keep(keep)
{
}

Block_pool::~Block_pool()
{
    while (m_first) {
        Free_block* block = m_first;
        m_first = block->next;
        release(block);
    }
}

Block_pool::Free_block* Block_pool::take(size_t want, size_t* taken)
{
    std::lock_guard<std::mutex> hold(m_lock);
    Free_block* first = m_first;
    Free_block* last = nullptr;
    size_t count = 0;
    for (Free_block* block = m_first; block && count < want; block = block->next) {
        last = block;
        ++count;
    }
    if (last) {
        m_first = last->next;
        last->next = nullptr;
        m_count -= count;
    } else {
        first = nullptr;
    }
    *taken = count;
    return first;
}

void Block_pool::give(Free_block* first, Free_block* last, size_t count)
{
    Free_block* surplus = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Blocks beyond the number kept are freed outside the lock.
        const size_t room = m_count < m_keep ? m_keep - m_count : 0;
        while (count > room) {
            Free_block* block = first;
            first = first->next;
            block->next = surplus;
            surplus = block;
            --count;
        }
        if (count != 0) {
            last->next = m_first;
            m_first = first;
            m_count += count;
        }
    }
    while (surplus) {
        Free_block* block = surplus;
        surplus = block->next;
        release(block);
    }
}

void* Block_pool::allocate()
{
    size_t taken = 0;
    if (Free_block* block = take(1, &taken))
        return block;
    return fresh();
}

void Block_pool::deallocate(void* block)
{
    Free_block* free_block = static_cast<Free_block*>(block);
    free_block->next = nullptr;
    give(free_block, free_block, 1);
}

size_t Block_pool::idle()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_count;
}

Block_cache::Block_cache(Block_pool* pool, size_t limit)
    : m_pool(pool), m_limit(std::max<size_t>(limit, 2))
{
}

Block_cache::~Block_cache()
{
    if (!m_first)
        return;
    Block_pool::Free_block* last = m_first;
    while (last->next)
        last = last->next;
    m_pool->give(m_first, last, m_count);
}

void* Block_cache::allocate()
{
    if (!m_first) {
        size_t taken = 0;
        m_first = m_pool->take(m_limit / 2, &taken);
        m_count = taken;
        if (!m_first)
            return m_pool->fresh();
    }
    Block_pool::Free_block* block = m_first;
    m_first = block->next;
    --m_count;
    // The next block is asked for writing now, to be there when the next record is made: a
    // block last let go on a worker is in that worker's cache, and the lines of a record
    // made there cost a miss each, paid by the advising thread at its next fence.
    if (m_first) {
        const char* next = reinterpret_cast<const char*>(m_first);
        for (size_t line = 0; line < m_pool->block_size(); line += 64)
            prefetch_for_write(next + line);
    }
    return block;
}

void Block_cache::deallocate(void* block)
{
    Block_pool::Free_block* free_block = static_cast<Block_pool::Free_block*>(block);
    free_block->next = m_first;
    m_first = free_block;
    ++m_count;
    if (m_count <= m_limit)
        return;
    // The newest half stays, warm in the cache; the older half goes to the pool in one go.
    const size_t kept = m_limit / 2;
    Block_pool::Free_block* last_kept = m_first;
    for (size_t i = 1; i < kept; ++i)
        last_kept = last_kept->next;
    Block_pool::Free_block* given = last_kept->next;
    last_kept->next = nullptr;
    Block_pool::Free_block* last = given;
    while (last->next)
        last = last->next;
    m_pool->give(given, last, m_count - kept);
    m_count = kept;
}

} // namespace SCHED
} // namespace QV
