/*
 * Serves requests from per-class free lists and turns to malloc only when the list is empty. alloc
 * writes the class into the block's header and free reads it back, so callers never pass a size.
 * The block count covers blocks in use and blocks on free lists alike, falling only in clear. No
 * lock is taken here.
 */
#include "base/cont/block_memory_pool.h"

#include "base/log/log.h"

#include <cstdlib>
#include <new>

namespace QV {
namespace CONT {

namespace {
const size_t header_size = 8;
}

Block_memory_pool::Block_memory_pool() : m_free(CLASS_COUNT, nullptr), m_bytes(0), m_blocks(0) {}

Block_memory_pool::~Block_memory_pool()
{
    clear();
}

unsigned Block_memory_pool::size_class(size_t size)
{
    unsigned k = 0;
    // Finds the smallest k with 2^k >= size: 0 and 1 give 0, 8 gives 3, 9 gives 4. The search
    // stops at 63 even if that is too small.
    while (k < CLASS_COUNT - 1 && (static_cast<size_t>(1) << k) < size)
        ++k;
    return k;
}

void* Block_memory_pool::alloc(size_t size)
{
    const unsigned k = size_class(size);
    const size_t payload = static_cast<size_t>(1) << k;
    // Catches a size beyond the largest class, and keeps the sum with the header from wrapping.
    if (payload < size || payload > SIZE_MAX - header_size)
        throw std::bad_alloc();
    if (!m_free[k])
        m_free[k] = new std::vector<void*>;
    std::vector<void*>& list = *m_free[k];
    if (!list.empty()) {
        // The header still holds k from the first allocation, and the block is already counted.
        void* block = list.back();
        list.pop_back();
        return static_cast<char*>(block) + header_size;
    }
    void* block = malloc(header_size + payload);
    if (!block)
        throw std::bad_alloc();
    *static_cast<uint64_t*>(block) = k;
    m_bytes += static_cast<uint32_t>(header_size + payload);
    ++m_blocks;
    return static_cast<char*>(block) + header_size;
}

void Block_memory_pool::free(void* payload)
{
    if (!payload)
        return;
    void* block = static_cast<char*>(payload) - header_size;
    const uint64_t k = *static_cast<uint64_t*>(block);
    if (k >= CLASS_COUNT)
        return;
    if (!m_free[k])
        m_free[k] = new std::vector<void*>;
    m_free[k]->push_back(block);
}

void Block_memory_pool::clear()
{
    for (unsigned k = 0; k < CLASS_COUNT; ++k) {
        std::vector<void*>* list = m_free[k];
        if (!list)
            continue;
        for (void* block : *list) {
            ::free(block);
            --m_blocks;
        }
        delete list;
        m_free[k] = nullptr;
    }
    m_bytes = 0;
    // Every free block has been subtracted, so what remains is the number still held by callers.
    if (m_blocks != 0 && LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_CONT, LOG::ILogger::MEM, 1,
                            "Block_memory_pool::clear(): not all blocks have been deallocated");
}

} // namespace CONT
} // namespace QV
