#include "sched/jobs/block_pool.h"

#include "sched/jobs/brief_lock.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace QV {
namespace SCHED {

Block_pool::Block_pool(size_t block_size, size_t keep)
    : m_block_size((std::max(block_size, sizeof(void*)) + LINE - 1) / LINE * LINE),
      m_keep(keep)
{
    m_idle.reserve(keep);
}

Block_pool::~Block_pool()
{
    for (void* block : m_idle)
        release(block);
}

size_t Block_pool::take(void** blocks, size_t want)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const size_t taken = std::min(want, m_idle.size());
    if (taken > 1) {
        if (scattered(taken))
            m_scattered_takes = std::min(m_scattered_takes + 1, SCATTERED_TAKES);
        else if (m_scattered_takes != 0)
            --m_scattered_takes;
        if (m_scattered_takes == SCATTERED_TAKES &&
            m_given_since_sort >= m_idle.size() - m_untouched) {
            // Lowest addresses last, where they are taken first, and handed out from the
            // lowest up. Only the blocks above those left alone since the last sort: a pool
            // holding the blocks of a burst of 16,384 records beneath the thousand in use
            // sorted all of them every few bursts, and those lie in order still.
            std::sort(m_idle.begin() + static_cast<std::ptrdiff_t>(m_untouched), m_idle.end(),
                      std::greater<void*>());
            m_scattered_takes = 0;
            m_given_since_sort = 0;
            m_untouched = m_idle.size();
        }
    }
    std::copy(m_idle.end() - static_cast<std::ptrdiff_t>(taken), m_idle.end(), blocks);
    m_idle.resize(m_idle.size() - taken);
    m_untouched = std::min(m_untouched, m_idle.size());
    return taken;
}

void Block_pool::give(void* const* blocks, size_t count)
{
    size_t kept;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const size_t room = m_idle.size() < m_keep ? m_keep - m_idle.size() : 0;
        kept = std::min(room, count);
        m_idle.insert(m_idle.end(), blocks, blocks + kept);
        m_given_since_sort += kept;
    }
    // Blocks beyond the number kept are freed outside the lock.
    for (size_t i = kept; i < count; ++i)
        release(blocks[i]);
}

bool Block_pool::scattered(size_t count) const
{
    const auto next = m_idle.end() - static_cast<std::ptrdiff_t>(count);
    const auto bounds = std::minmax_element(next, m_idle.end(), std::less<void*>());
    const uintptr_t span = reinterpret_cast<uintptr_t>(*bounds.second) -
                           reinterpret_cast<uintptr_t>(*bounds.first);
    return span > count * m_block_size * SCATTER;
}

void* Block_pool::allocate()
{
    void* block = nullptr;
    if (take(&block, 1) == 1)
        return block;
    return fresh();
}

void Block_pool::deallocate(void* block)
{
    give(&block, 1);
}

size_t Block_pool::idle()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_idle.size();
}

Block_cache::Block_cache(Block_pool* pool, size_t limit)
    : m_pool(pool), m_limit(std::max<size_t>(limit, 2)), m_blocks(new void*[m_limit + 1])
{
}

Block_cache::~Block_cache()
{
    m_pool->give(m_blocks.get(), m_count);
}

void* Block_cache::allocate()
{
    const bool refilled = m_count == 0;
    if (refilled) {
        m_count = m_pool->take(m_blocks.get(), m_limit / 2);
        if (m_count == 0)
            return m_pool->fresh();
    }
    void* block = m_blocks[--m_count];
    // The next blocks are asked for writing now, to be there when they are made records: a
    // block last let go on a worker is in that worker's cache, and the lines of a record made
    // there cost a miss each, paid by the advising thread at its next fence. Asked for one or
    // two records ahead, they had often not come yet. Only the block that comes within reach
    // is asked for; the nearer ones were asked for by the calls before, unless the blocks
    // came from the pool just now, or were let go here since and are warm anyway.
    if (m_count >= PREFETCHED)
        prefetch_block(m_blocks[m_count - PREFETCHED]);
    if (refilled)
        for (size_t next = m_count > PREFETCHED ? m_count - PREFETCHED + 1 : 0; next < m_count;
             ++next)
            prefetch_block(m_blocks[next]);
    return block;
}

void Block_cache::prefetch_block(const void* block) const
{
    const char* lines = static_cast<const char*>(block);
    const size_t size = m_pool->block_size();
    for (size_t line = 0; line < size; line += Block_pool::LINE)
        prefetch_for_write(lines + line);
}

void Block_cache::deallocate(void* block)
{
    m_blocks[m_count++] = block;
    if (m_count <= m_limit)
        return;
    // The newest half stays, warm in the cache; the older half goes to the pool in one go.
    const size_t kept = m_limit / 2;
    const size_t given = m_count - kept;
    m_pool->give(m_blocks.get(), given);
    std::copy(m_blocks.get() + given, m_blocks.get() + m_count, m_blocks.get());
    m_count = kept;
}

} // namespace SCHED
} // namespace QV
