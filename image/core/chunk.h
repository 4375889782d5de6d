// The buffer in which image streams hand out encoded bytes: a reference-counted block of
// numbered parts made in one allocation. create() gives a chunk holding one reference, which
// passes to whoever receives the chunk; release() drops one, and the last one frees it.
//
// The class is aligned for any scalar type, so the parts behind it are too.
//
// Image streams reach the buffer type only through this header, so that the system's message
// buffers can take its place without touching the streams.
#ifndef IMAGE_CORE_CHUNK_H
#define IMAGE_CORE_CHUNK_H

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace QV {
namespace IMAGE {

class alignas(std::max_align_t) Chunk {
public:
    // count parts of size bytes each; never null (allocation failure throws bad_alloc).
    static Chunk* create(unsigned int count, unsigned long size)
    {
        std::size_t header = sizeof(Chunk);
        std::size_t bytes = static_cast<std::size_t>(count) * size;
        void* memory = std::malloc(header + (bytes ? bytes : 1));
        if (!memory)
            throw std::bad_alloc();
        return new (memory) Chunk(count, size);
    }

    unsigned char* data(unsigned int index)
    {
        return reinterpret_cast<unsigned char*>(this + 1) + static_cast<std::size_t>(index) * m_size;
    }
    const unsigned char* data(unsigned int index) const
    {
        return reinterpret_cast<const unsigned char*>(this + 1) + static_cast<std::size_t>(index) * m_size;
    }
    unsigned int count() const { return m_count; }
    std::size_t total_size() const { return static_cast<std::size_t>(m_count) * m_size; }

    void retain() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->~Chunk();
            std::free(this);
        }
    }

private:
    Chunk(unsigned int count, unsigned long size) : m_refs(1), m_count(count), m_size(size) {}
    ~Chunk() = default;

    std::atomic<int> m_refs;
    unsigned int m_count;
    std::size_t m_size;
};

} // namespace IMAGE
} // namespace QV

#endif
