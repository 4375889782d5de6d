/*
 * Decodes one object at a time from a list of received byte parts, treating them as one big-endian
 * stream. Scalars go through take(), which hands out bytes from the current part, while byte
 * strings go through read(), which may cross parts; both rely on ensure_data() to pull the next
 * part off the list. deserialize() sets the list and the byte budget before decoding and detaches
 * the list afterwards, so the caller keeps ownership. Once a failure is recorded, further reads
 * consume nothing and yield zeros.
 */
#include "db/tx/db_deserializer.h"

#include "sched/dbnet/message_list.h"
#include "sched/msg/iovector.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace QV {
namespace DBTX {

Db_deserializer::Db_deserializer(SERIAL::Deserialization_manager* manager)
    : SERIAL::Scalar_deserializer<Db_deserializer>(manager)
{
}

Db_deserializer::~Db_deserializer()
{
    while (m_queue_head) {
        Deserialization_element* next = m_queue_head->next;
        delete m_queue_head;
        m_queue_head = next;
    }
    // Only while deserialize() runs does the reader hold a list, and it never owns it.
    m_list = nullptr;
}

void Db_deserializer::ensure_data()
{
    // A loop rather than a single test, because a part of size 0 leaves m_remaining at 0 and has
    // to be skipped. At the end of the list the cursor becomes null, which is how take() tells a
    // finished message from a value that is too long for its part.
    while (m_remaining == 0) {
        m_part.reset();
        const STLEXT::Intrusive_ptr<MSG::Iovector> next(m_list ? m_list->get_next() : nullptr);
        if (!next) {
            m_cursor = nullptr;
            return;
        }
        // A part of several pieces is read as the one byte string it stands for.
        m_part.reset(next->flatten());
        ++m_part_number;
        m_cursor = m_part->data(0);
        m_remaining = m_part->size(0);
    }
}

const unsigned char* Db_deserializer::take(std::size_t k)
{
    if (!is_valid())
        return nullptr;
    ensure_data();
    // A value is never joined across parts: with 3 bytes left, a 4-byte read fails even if another
    // part follows.
    if (m_remaining < k || !m_cursor) {
        if (m_cursor)
            fail("value of %zu bytes runs past the end of its part", k);
        else
            fail("message ends before a value of %zu bytes", k);
        return nullptr;
    }
    const unsigned char* at = reinterpret_cast<const unsigned char*>(m_cursor);
    m_cursor += k;
    m_remaining -= k;
    // Lowered together with m_remaining, so can_read() stays exact after each read.
    m_left -= k;
    return at;
}

template <typename T>
void Db_deserializer::get_scalar(T* value)
{
    const unsigned char* at = take(sizeof(T));
    // The target is zeroed on failure, so callers never see an uninitialised value.
    if (!at) {
        *value = T();
        return;
    }
    if constexpr (std::is_same<T, bool>::value) {
        *value = at[0] != 0;
    } else {
        typedef typename std::conditional<
            sizeof(T) == 1, std::uint8_t,
            typename std::conditional<
                sizeof(T) == 2, std::uint16_t,
                typename std::conditional<sizeof(T) == 4, std::uint32_t, std::uint64_t>::type>::
                type>::type Bits;
        // The first byte ends up most significant whatever the host's byte order: bytes 01 02 give
        // 0x0102, or 258. The finished bits are then copied, not converted, which keeps the
        // pattern of signed and floating-point types.
        Bits bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bits = static_cast<Bits>((bits << 8) | at[i]);
        std::memcpy(value, &bits, sizeof(T));
    }
}

void Db_deserializer::read(char* bytes, size_t count)
{
    // A byte string may fill several parts when it did not fit in one.
    while (count > 0) {
        if (!is_valid()) {
            // Bytes already copied stay; the rest of the buffer is zeroed so that it is fully
            // defined.
            std::memset(bytes, 0, count);
            return;
        }
        ensure_data();
        // With 10 bytes wanted and 4 left in the part, this copies 4 and the next round takes up
        // to 6 from the following part.
        const std::size_t here =
            static_cast<std::size_t>(m_remaining < count ? m_remaining : count);
        if (here == 0) {
            fail("message ends %zu bytes before the end of a byte string", count);
            continue;
        }
        const unsigned char* at = take(here);
        if (!at)
            continue;
        std::memcpy(bytes, at, here);
        bytes += here;
        count -= here;
    }
}

bool Db_deserializer::can_read(size_t count) const
{
    // Measured against the whole message, not the current part, so true does not promise that a
    // single scalar of this size can be read.
    return is_valid() && count <= m_left;
}

// Takes ownership of the element; the destructor frees the queue, but not the objects or data its
// elements point to.
void Db_deserializer::append(Deserialization_element* element)
{
    element->previous = m_queue_tail;
    if (m_queue_tail)
        m_queue_tail->next = element;
    else
        m_queue_head = element;
    m_queue_tail = element;
    ++m_queue_count;
}

void Db_deserializer::enqueue(SERIAL::Serializable* object, std::uint32_t count)
{
    append(new Deserialization_element(object, count));
}

void Db_deserializer::enqueue(void* data, void (*function)(void*, SERIAL::Deserializer*),
                              std::uint32_t count)
{
    append(new Deserialization_element(data, function, count));
}

std::string Db_deserializer::describe_position() const
{
    // Parts are numbered from 1, so 0 means none has been taken yet.
    if (m_part_number == 0)
        return std::string();
    return "received part " + std::to_string(m_part_number);
}

SERIAL::Serializable* Db_deserializer::deserialize(DBNET::Message_list* list,
                                                   DB::Transaction* transaction,
                                                   std::uint32_t expected_class_id)
{
    (void)transaction;
    m_list = list;
    // What the list holds in all, so that sizes read from it are checked before anything
    // is allocated for them.
    m_left = m_remaining;
    // Sizes are summed over a duplicate because get_next() removes parts, and the caller's list
    // must still be full when decoding starts.
    if (list) {
        DBNET::Message_list copy;
        list->duplicate(&copy);
        for (STLEXT::Intrusive_ptr<MSG::Iovector> part(copy.get_next()); part;
             part.reset(copy.get_next()))
            m_left += part->total_size();
    }
    SERIAL::Serializable* object = SERIAL::Deserializer::deserialize(false);
    // A failure midway can leave a partly filled object, which is deleted here rather than
    // returned.
    if (object && !is_valid()) {
        delete object;
        object = nullptr;
    }
    if (object && expected_class_id != 0 && object->get_class_id() != expected_class_id) {
        fail("received an object of class 0x%08x where class 0x%08x was expected",
             object->get_class_id(), expected_class_id);
        delete object;
        object = nullptr;
    }
    clear_shared_objects();
    m_list = nullptr;
    return object;
}

std::uint32_t Db_deserializer::peek_class_id(const DBNET::Message_list* list)
{
    if (!list)
        return 0;
    // The identity and the class id, the first 12 bytes of the stream, wherever the parts end.
    unsigned char head[12];
    std::size_t have = 0;
    DBNET::Message_list copy;
    list->duplicate(&copy);
    while (MSG::Iovector* part = copy.get_next()) {
        MSG::Iovector_ref held(part);
        for (std::uint32_t i = 0, n = part->count(); i < n && have < sizeof head; ++i) {
            // Capped at what the header still needs: if the first piece holds 5 bytes, the next
            // gives at most 7.
            const std::size_t k = static_cast<std::size_t>(
                std::min<std::uint64_t>(part->size(i), sizeof head - have));
            // An empty part may have no bytes to point at.
            if (k == 0)
                continue;
            std::memcpy(head + have, part->data(i), k);
            have += k;
        }
        if (have == sizeof head)
            break;
    }
    if (have < sizeof head)
        return 0;
    std::uint64_t identity = 0;
    for (int i = 0; i < 8; ++i)
        identity = identity << 8 | head[i];
    // Identity 0 stands for a null object, so the four bytes after it are not taken as a class id.
    if (identity == 0)
        return 0;
    return static_cast<std::uint32_t>(head[8]) << 24 | static_cast<std::uint32_t>(head[9]) << 16 |
           static_cast<std::uint32_t>(head[10]) << 8 | head[11];
}

bool Db_deserializer::failed_on_unknown_class() const
{
    // The reader of base/serial names the missing factory in its first failure.
    static const char prefix[] = "unknown class id ";
    // The terminating zero is left out of the comparison, so only the prefix's 17 characters have
    // to match.
    return !is_valid() && get_error().compare(0, sizeof prefix - 1, prefix) == 0;
}

} // namespace DBTX

// get_scalar() is defined only in this source file, so the base template is instantiated here,
// where that definition is visible.
template class SERIAL::Scalar_deserializer<DBTX::Db_deserializer>;

} // namespace QV
