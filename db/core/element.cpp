#include "db/core/element.h"

#include "db/core/record_pool.h"

namespace QV {
namespace DB {

#ifndef VESK_POOLS_FROM_HEAP
namespace {

// The largest element taken from the pool: with the word that names the cache it came from,
// a slot of one cache line. Small elements are the many (values, handles, links); a larger one
// costs more to make than the wait for its first line, and a second pool would keep a block of
// its own mapped in every process that made one such element.
const std::size_t POOLED = 56;

Record_pool& element_pool()
{
    // Never destroyed, for the reasons the record pool gives: elements of a database still
    // open at exit go after the static objects, and threads give their slots back when they
    // end. An element is mostly freed on another thread than the one that made it (the
    // collector frees what a store made, a reader what a job made on a worker): its slot goes
    // back to the cache it came from, not through the pool's lock.
    static Record_pool* pool = new Record_pool(POOLED, Record_pool::Caching::RETURNED);
    return *pool;
}

} // namespace
#endif

void* Element_base::operator new(std::size_t size)
{
#ifndef VESK_POOLS_FROM_HEAP
    if (size <= POOLED)
        return element_pool().allocate();
#endif
    return ::operator new(size);
}

void Element_base::operator delete(void* element, std::size_t size)
{
#ifndef VESK_POOLS_FROM_HEAP
    if (size <= POOLED) {
        element_pool().release(element);
        return;
    }
#endif
    (void)size;
    ::operator delete(element);
}

} // namespace DB
} // namespace QV
