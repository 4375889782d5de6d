#include "db/tx/tag_manager.h"

#include "base/log/log.h"
#include "db/tx/net_link.h"

#include <algorithm>

namespace QV {
namespace DBTX {

namespace {

const uint64_t TAG_SPACE_END = 0x100000000ull;

uint64_t block_after(uint64_t x)
{
    return x - ((x - 1) % Tag_manager::BLOCK_SIZE) + Tag_manager::BLOCK_SIZE;
}

} // namespace

Tag_manager::Tag_manager(Net_link* net) : m_net(net), m_local_blocks(NR_OF_BLOCKS, false) {}

DB::Tag Tag_manager::allocate_tag_from_pool()
{
    if (m_pool.empty())
        return DB::Tag();
    auto first = m_pool.begin();
    const uint32_t tag = first->first;
    const uint32_t last = first->second;
    m_pool.erase(first);
    if (tag != last)
        m_pool[tag + 1] = last;
    return DB::Tag(tag);
}

void Tag_manager::add_local_block(uint64_t first)
{
    const uint64_t last = std::min(first + BLOCK_SIZE - 1, TAG_SPACE_END - 1);
    m_pool[static_cast<uint32_t>(first)] = static_cast<uint32_t>(last);
    m_local_blocks[(first - 1) / BLOCK_SIZE] = true;
}

DB::Tag Tag_manager::allocate_tag()
{
    std::lock_guard<std::mutex> guard(m_lock);
    DB::Tag tag = allocate_tag_from_pool();
    if (tag.is_valid())
        return tag;
    if (m_next_block_start >= TAG_SPACE_END) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 12,
                                "No tags left to store new elements under.");
        return DB::Tag();
    }
    // Alone, or the synchronizer: the block is taken here.
    add_local_block(m_next_block_start);
    m_next_block_start += BLOCK_SIZE;
    return allocate_tag_from_pool();
}

void Tag_manager::release_tag(DB::Tag tag)
{
    const uint32_t t = tag.get_uint();
    if (t == 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_local_blocks[(t - 1) / BLOCK_SIZE])
        return;
    auto after = m_pool.upper_bound(t);
    if (after != m_pool.begin()) {
        auto before = std::prev(after);
        if (before->second >= t)
            return; // free already: adding it again would make ranges overlap
        if (before->second == t - 1) {
            before->second = t;
            if (after != m_pool.end() && after->first == t + 1) {
                before->second = after->second;
                m_pool.erase(after);
            }
            return;
        }
    }
    if (after != m_pool.end() && after->first == t + 1) {
        const uint32_t last = after->second;
        m_pool.erase(after);
        m_pool[t] = last;
        return;
    }
    m_pool[t] = t;
}

void Tag_manager::register_tag(DB::Tag tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const uint64_t t = tag.get_uint();
    if (t < m_next_block_start)
        return;
    m_next_block_start = block_after(std::max(m_next_block_start, t + 1));
}

void Tag_manager::set_lowest_tag(DB::Tag tag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_next_block_start = tag.get_uint();
}

uint64_t Tag_manager::get_next_block_start()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_next_block_start;
}

size_t Tag_manager::get_nr_of_ranges()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pool.size();
}

bool Tag_manager::get_local_tag_flag(DB::Tag tag)
{
    if (!tag.is_valid())
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_local_blocks[(tag.get_uint() - 1) / BLOCK_SIZE];
}

} // namespace DBTX
} // namespace QV
