// Storage for many objects of one size that live and go in any order: slots cut from large
// blocks, a freed slot reused by the next allocation. A database holds one version record per
// stored version; taken from the general heap, those records scatter among the elements and
// lists allocated between them, and a lookup among many tags pays a cache and a TLB miss for
// each. From the pool they lie next to each other in the order they were stored.
#pragma once

#include <cstddef>
#include <mutex>

namespace QV {
namespace DB {

class Record_pool {
public:
    // Slots of at least size bytes, each starting on a cache line.
    explicit Record_pool(std::size_t size);
    // The blocks stay mapped: records may still be released after the owner of a static pool
    // went, and a pool's memory is reused by the next records anyway.
    ~Record_pool() = default;
    Record_pool(const Record_pool&) = delete;
    Record_pool& operator=(const Record_pool&) = delete;

    // Throws std::bad_alloc when no memory is left.
    void* allocate();
    void release(void* slot);

    std::size_t get_slot_size() const { return m_slot; }
    // Bytes taken from the system so far.
    std::size_t get_reserved() const;

    static const std::size_t BLOCK = std::size_t(2) << 20;

private:
    struct Free {
        Free* next;
    };
    // A new block, aligned to its size.
    char* map_block() const;

    const std::size_t m_slot;
    mutable std::mutex m_lock;
    Free* m_free = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
    std::size_t m_reserved = 0;
};

} // namespace DB
} // namespace QV
