/*
 * Keeps a ray's named values as copies in blocks from the context's block pool, one block per
 * name. A value written by set is handed out by get only to a caller that asks with the same type
 * and size. The destructor purges too and reaches the pool through the context, so a record must
 * not outlive its context.
 */
#include "softshader/runtime/object_pools.h"

#include <cstring>

namespace QV {
namespace SHADER {

void Pooled_ray_data::set(const char* name, Type_code::Id type, unsigned int size, void* value)
{
    CONT::Block_memory_pool& blocks = m_context->get_block_pool();
    const std::string key = name ? name : "";
    auto found = m_entries.find(key);
    // The old block goes back first, so a value of the same size class takes the same block.
    if (found != m_entries.end() && found->second.data) {
        blocks.free(found->second.data);
        found->second.data = nullptr;
    }
    void* block = blocks.alloc(size);
    // Without a value the block is zeroed, since a reused block may still hold old bytes.
    if (size && value)
        std::memcpy(block, value, size);
    else if (size)
        std::memset(block, 0, size);
    Element& entry = found != m_entries.end() ? found->second : m_entries[key];
    entry.data = block;
    entry.type = type;
    entry.size = size;
}

int Pooled_ray_data::get(const char* name, Type_code::Id type, unsigned int size, void* value) const
{
    auto found = m_entries.find(name ? name : "");
    if (found == m_entries.end())
        return NO_VALUE;
    const Element& entry = found->second;
    // Four bytes stored as INT and asked for under another type are a MISMATCH, never
    // reinterpreted; so is a null destination.
    if (entry.size != std::uint64_t(size) || entry.type != int(type) || !value)
        return MISMATCH;
    if (size)
        std::memcpy(value, entry.data, size);
    return COPIED;
}

void Pooled_ray_data::purge()
{
    CONT::Block_memory_pool& blocks = m_context->get_block_pool();
    while (!m_entries.empty()) {
        auto first = m_entries.begin();
        if (first->second.data)
            blocks.free(first->second.data);
        m_entries.erase(first);
    }
}

} // namespace SHADER
} // namespace QV
