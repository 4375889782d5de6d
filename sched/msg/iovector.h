// The iovector: a reference-counted scatter/gather byte buffer in which every database and
// scheduler message is built, sent, received and parsed.
//
// One allocation holds the count, the part table and an inline data area. A part's bytes
// belong to nobody (owner null: they must outlive the iovector), to the iovector itself
// (they lie in its inline area) or to another reference-counted object of which the part
// holds one reference. The count changes atomically; the parts are not locked, so one thread
// fills an iovector before it is shared.
//
// Part indexes are checked: reading a part that does not exist yields size 0 and no data,
// writing one does nothing. Messages from other hosts are parsed through these reads.
#ifndef SCHED_MSG_IOVECTOR_H
#define SCHED_MSG_IOVECTOR_H

#include "base/stlext/pointers.h"

#include <cstddef>
#include <cstdint>

namespace QV {
namespace MSG {

class Iovector : public STLEXT::Ref_counted {
public:
    // A new iovector with one reference for the caller: n parts and `size` inline bytes. With
    // size > 0 every part covers the whole inline area (callers use n = 1 for a filled
    // buffer); with size 0 every part is empty and unowned, to be filled by set().
    static Iovector* create(std::uint32_t n, std::uint64_t size);
    // The formatted text, without its terminating zero, as one part; text longer than 32767
    // characters is cut.
    static Iovector* printf(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;

    virtual std::uint32_t count() const = 0;
    // For every part j of other: set(start + j, other, j).
    virtual void dup(std::uint32_t start, const Iovector* other) = 0;
    virtual std::uint64_t total_size() const = 0;
    virtual std::uint64_t size(std::uint32_t part) const = 0;
    virtual char* data(std::uint32_t part) const = 0;
    // Unowned bytes.
    virtual void set(std::uint32_t part, const char* bytes, std::uint64_t length) = 0;
    // Part j of other, sharing its owner.
    virtual void set(std::uint32_t part, const Iovector* other, std::uint32_t j) = 0;
    // Bytes kept alive by one reference of owner (null: unowned).
    virtual void set(std::uint32_t part, const STLEXT::Ref_counted* owner, const char* bytes,
                     std::uint64_t length) = 0;
    // Advances the part's data by k bytes (at most its size).
    virtual void skip_bytes(std::uint32_t part, std::uint64_t k) = 0;
    // Sets the part's size to k (at most its size).
    virtual void set_size(std::uint32_t part, std::uint64_t k) = 0;
    // A new reference to a one-part iovector holding all bytes: this one when it has exactly
    // one part, else a copy.
    virtual Iovector* flatten() const = 0;
    // As flatten(), but a copy holds only the first min(limit, total_size()) bytes; a
    // one-part iovector is returned whole whatever the limit.
    virtual Iovector* flatten(std::uint64_t limit) const = 0;
};

// Holds one reference of an iovector; releases it when destroyed.
typedef STLEXT::Intrusive_ptr<Iovector> Iovector_ref;

} // namespace MSG
} // namespace QV

#endif
