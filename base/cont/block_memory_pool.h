// Size-class block allocator for small, short-lived objects. Blocks of class k carry a payload
// of 2^k bytes behind an 8-byte header holding k; freed blocks go to their class's free list
// and are reused last in, first out. Nothing goes back to the system while the pool lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV {
namespace CONT {

class Block_memory_pool {
public:
    static const unsigned CLASS_COUNT = 64;

    Block_memory_pool();
    Block_memory_pool(const Block_memory_pool&) = delete;
    Block_memory_pool& operator=(const Block_memory_pool&) = delete;
    ~Block_memory_pool();

    void* alloc(size_t size);
    // block must come from this pool's alloc.
    void free(void* block);
    // Gives every free block back to the system; logs an error when blocks are still out.
    void clear();

    // The size class that serves a request of `size` bytes.
    static unsigned size_class(size_t size);

    uint32_t get_bytes() const { return m_bytes; }
    uint32_t get_block_count() const { return m_blocks; }

private:
    std::vector<std::vector<void*>*> m_free;
    uint32_t m_bytes;
    uint32_t m_blocks;
};

} // namespace CONT
} // namespace QV
