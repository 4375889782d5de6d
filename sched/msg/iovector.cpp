/*
 * Implements a reference-counted byte buffer whose header, part table and inline bytes share a
 * single heap block. A part only points at bytes; its owner field says what keeps them alive, and
 * set(), the destructor and release_owner() together keep one pin for each part with an outside
 * owner. Copying between iovectors shares bytes through those pins, while flatten() of several
 * parts and printf() copy bytes into a fresh inline area.
 */
#include "sched/msg/iovector.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace QV {
namespace MSG {

namespace {

// An owner other than null or the iovector itself stands for one pin that release_owner() must
// give back.
struct Part {
    const STLEXT::Ref_counted* owner;
    std::uint64_t size;
    char* data;
};

// Header, part table and inline data in one block.
class Iovector_impl : public Iovector {
public:
    // The block is larger than the class, so the object is built in place here; a plain new would
    // leave no room for the table and the inline bytes.
    static Iovector_impl* make(std::uint32_t n, std::uint64_t size)
    {
        const std::size_t bytes = sizeof(Iovector_impl) + sizeof(Part) * n + size;
        void* block = ::operator new(bytes);
        return new (block) Iovector_impl(n, size);
    }
    // `delete this` of the last reference frees the whole block.
    static void operator delete(void* block) { ::operator delete(block); }

    ~Iovector_impl() override
    {
        for (std::uint32_t i = 0; i < m_count; ++i)
            release_owner(parts()[i]);
    }

    std::uint32_t count() const override { return m_count; }

    // Parts that would land past the end are dropped by set(): with 3 parts and start 2, part 0 of
    // other goes to 2 and part 1 is ignored.
    void dup(std::uint32_t start, const Iovector* other) override
    {
        if (!other)
            return;
        for (std::uint32_t j = 0; j < other->count(); ++j)
            set(start + j, other, j);
    }

    std::uint64_t total_size() const override
    {
        std::uint64_t total = 0;
        for (std::uint32_t i = 0; i < m_count; ++i)
            total += parts()[i].size;
        return total;
    }

    std::uint64_t size(std::uint32_t part) const override
    {
        return part < m_count ? parts()[part].size : 0;
    }

    char* data(std::uint32_t part) const override
    {
        return part < m_count ? parts()[part].data : nullptr;
    }

    void set(std::uint32_t part, const char* bytes, std::uint64_t length) override
    {
        set(part, nullptr, bytes, length);
    }

    void set(std::uint32_t part, const Iovector* other, std::uint32_t j) override
    {
        if (part >= m_count || !other || j >= other->count())
            return;
        // Needs an other built by make(), since the part table is read directly behind its header.
        const Iovector_impl* source = static_cast<const Iovector_impl*>(other);
        const Part& from = source->parts()[j];
        // A part that lies in the other iovector's own area is kept alive by that iovector.
        const STLEXT::Ref_counted* owner = from.owner == source ? source : from.owner;
        set(part, owner, from.data, from.size);
    }

    // Stores the pointer without copying the bytes. The iovector itself as owner is not pinned,
    // because a pin on itself would keep its count from reaching zero.
    void set(std::uint32_t part, const STLEXT::Ref_counted* owner, const char* bytes,
             std::uint64_t length) override
    {
        if (part >= m_count)
            return;
        Part& p = parts()[part];
        // Take the new reference first: the new owner may be kept alive only by the old.
        if (owner && owner != this)
            owner->pin();
        release_owner(p);
        p.owner = owner;
        p.size = length;
        p.data = const_cast<char*>(bytes);
    }

    void skip_bytes(std::uint32_t part, std::uint64_t k) override
    {
        if (part >= m_count)
            return;
        Part& p = parts()[part];
        // Clamped first so that the subtraction cannot wrap: skipping 20 of 10 bytes leaves size 0
        // and data at the end.
        if (k > p.size)
            k = p.size;
        p.data += k;
        p.size -= k;
    }

    void set_size(std::uint32_t part, std::uint64_t k) override
    {
        if (part >= m_count)
            return;
        Part& p = parts()[part];
        if (k < p.size)
            p.size = k;
    }

    Iovector* flatten() const override { return flatten(total_size()); }

    Iovector* flatten(std::uint64_t limit) const override
    {
        // Both holders then share the same parts, so a later set() through one is seen by the
        // other.
        if (m_count == 1) {
            pin();
            return const_cast<Iovector_impl*>(this);
        }
        const std::uint64_t total = total_size();
        const std::uint64_t size = limit < total ? limit : total;
        Iovector_impl* result = make(1, size);
        char* out = result->inline_data();
        std::uint64_t left = size;
        for (std::uint32_t i = 0; i < m_count && left > 0; ++i) {
            const Part& p = parts()[i];
            // Parts of 5 and 8 bytes with limit 7 give 5 bytes, then 2, and left reaches 0.
            const std::uint64_t take = p.size < left ? p.size : left;
            if (take)
                std::memcpy(out, p.data, take);
            out += take;
            left -= take;
        }
        return result;
    }

private:
    // m_count has to be set before the body runs, as inline_data() finds the bytes behind m_count
    // parts.
    Iovector_impl(std::uint32_t n, std::uint64_t size) : m_count(n)
    {
        for (std::uint32_t i = 0; i < n; ++i) {
            Part& p = parts()[i];
            if (size > 0) {
                p.owner = this;
                p.size = size;
                p.data = inline_data();
            } else {
                p.owner = nullptr;
                p.size = 0;
                p.data = nullptr;
            }
        }
    }

    void release_owner(Part& p)
    {
        if (p.owner && p.owner != this)
            p.owner->unpin();
        p.owner = nullptr;
    }

    Part* parts() const
    {
        return reinterpret_cast<Part*>(
            const_cast<char*>(reinterpret_cast<const char*>(this) + sizeof(Iovector_impl)));
    }
    char* inline_data() const { return reinterpret_cast<char*>(parts() + m_count); }

    std::uint32_t m_count;
};

static_assert(sizeof(Iovector_impl) % alignof(Part) == 0, "the part table follows the header");

} // namespace

Iovector* Iovector::create(std::uint32_t n, std::uint64_t size)
{
    return Iovector_impl::make(n, size);
}

Iovector* Iovector::printf(const char* format, ...)
{
    static const int BUFFER_SIZE = 32768;
    char buffer[BUFFER_SIZE];
    if (!format)
        return create(1, 0);
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, BUFFER_SIZE, format, args);
    va_end(args);
    if (length < 0)
        length = 0;
    // vsnprintf returns the length the full text would need: 40000 becomes 32767, the characters
    // really in the buffer.
    if (length > BUFFER_SIZE - 1)
        length = BUFFER_SIZE - 1;
    Iovector* result = create(1, static_cast<std::uint64_t>(length));
    if (length > 0)
        std::memcpy(result->data(0), buffer, static_cast<std::size_t>(length));
    return result;
}

} // namespace MSG
} // namespace QV
