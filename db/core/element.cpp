#include "db/core/element.h"

#include "db/core/record_pool.h"

namespace QV {
namespace DB {

#ifndef VESK_POOLS_FROM_HEAP
namespace {

// The largest elements taken from the pools: with the word that names the cache it came from,
// a slot of half a line and one of a whole line. Small elements are the many (values, handles,
// links); a larger one costs more to make than the wait for its first line, and a further pool
// would keep a block of its own mapped in every process that made one such element.
const std::size_t HALF_LINE = 24;
const std::size_t POOLED = 56;

// Never destroyed, for the reasons the record pool gives: elements of a database still open at
// exit go after the static objects, and threads give their slots back when they end. An element
// is mostly freed on another thread than the one that made it (the collector frees what a store
// made, a reader what a job made on a worker): its slot goes back to the cache it came from,
// not through the pool's lock.
Record_pool& half_line_pool()
{
    static Record_pool* pool = new Record_pool(HALF_LINE, Record_pool::Caching::RETURNED);
    return *pool;
}

Record_pool& line_pool()
{
    static Record_pool* pool = new Record_pool(POOLED, Record_pool::Caching::RETURNED);
    return *pool;
}

Record_pool& element_pool(std::size_t size)
{
    return size <= HALF_LINE ? half_line_pool() : line_pool();
}

} // namespace
#endif

void* Element_base::operator new(std::size_t size)
{
#ifndef VESK_POOLS_FROM_HEAP
    if (size <= POOLED)
        return element_pool(size).allocate();
#endif
    return ::operator new(size);
}

void Element_base::operator delete(void* element, std::size_t size)
{
#ifndef VESK_POOLS_FROM_HEAP
    if (size <= POOLED) {
        element_pool(size).release(element);
        return;
    }
#endif
    (void)size;
    ::operator delete(element);
}

} // namespace DB
} // namespace QV
