// The buffer in which image streams hand out encoded bytes: the system's reference-counted
// message buffer with one part. A chunk comes with one reference, which passes to whoever
// receives it; release_chunk() drops it.
#ifndef IMAGE_CORE_CHUNK_H
#define IMAGE_CORE_CHUNK_H

#include "sched/msg/iovector.h"

#include <cstddef>
#include <cstring>

namespace QV {
namespace IMAGE {

typedef MSG::Iovector Chunk;

// A one-part chunk holding a copy of the bytes.
inline Chunk* make_chunk(const void* bytes, std::size_t size)
{
    Chunk* chunk = MSG::Iovector::create(1, size);
    if (size)
        std::memcpy(chunk->data(0), bytes, size);
    return chunk;
}

inline void release_chunk(Chunk* chunk)
{
    if (chunk)
        chunk->unpin();
}

} // namespace IMAGE
} // namespace QV

#endif
