/*
 * Gives bounds-checked access to the big-endian fields of one message and turns a message into a
 * line of text for the log. Both constructors end with a one-part iovector of which the object
 * holds one reference; field reads and writes work on its bytes, and the destructor gives the
 * reference back. dump() takes such a view of the whole message, picks the fields by the type byte
 * and appends them to a buffer kept per thread. The offsets in dump() repeat the message layouts,
 * so a layout change has to be made here as well.
 */
#include "sched/dbnet/pdu.h"

#include "sched/dbnet/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace QV {
namespace DBNET {

// m_bytes is taken from m_message, which works because m_message is declared first: members are
// initialized in declaration order, whatever the order in this list.
Pdu::Pdu(Pdu_type type, std::uint32_t size)
    : m_message(MSG::Iovector::create(1, size)), m_bytes(m_message->data(0)), m_size(size),
      m_wanted(size)
{
    // memset needs a valid pointer even for a length of 0, so an empty message skips it; set_u8()
    // then drops the type byte too.
    if (size)
        std::memset(m_bytes, 0, size);
    set_u8(0, type);
}

// A null message is replaced by an empty one, so field reads yield 0 instead of touching a null
// pointer. m_wanted keeps the size asked for: when 12 bytes are wanted of an 8 byte message,
// is_complete() is false.
Pdu::Pdu(const MSG::Iovector* message, std::uint64_t header)
    : m_message(message ? message->flatten(header) : MSG::Iovector::create(1, 0)),
      m_bytes(m_message->data(0)), m_size(m_message->size(0)), m_wanted(header)
{
}

Pdu::~Pdu()
{
    m_message->unpin();
}

const char* Pdu::limit_position(const char* p) const
{
    return p >= m_bytes && p < m_bytes + m_size ? p : nullptr;
}

std::uint8_t Pdu::get_u8(std::uint64_t offset) const
{
    return offset < m_size ? static_cast<std::uint8_t>(m_bytes[offset]) : 0;
}

std::uint32_t Pdu::get_u32(std::uint64_t offset) const
{
    // The second test catches wrap-around: offset 2^64 - 2 plus 4 gives 2, which would pass the
    // size test alone. In a 16 byte message offset 12 is read and offset 13 yields 0. The call is
    // qualified because the member get_u32 hides the free function.
    return offset + 4 <= m_size && offset + 4 > offset ? DBNET::get_u32(m_bytes + offset) : 0;
}

void Pdu::set_u8(std::uint64_t offset, std::uint8_t value)
{
    if (offset < m_size)
        m_bytes[offset] = static_cast<char>(value);
}

void Pdu::set_u32(std::uint64_t offset, std::uint32_t value)
{
    // The four bytes are written together or not at all: an 8 byte message takes a value at offset
    // 4 but not at 5.
    if (offset + 4 <= m_size)
        put_u32(m_bytes + offset, value);
}

MSG::Iovector* Pdu::take_message() const
{
    // The extra reference lets the message outlive this view; the caller has to unpin it.
    m_message->pin();
    return m_message;
}

const char* Pdu::packet_type_to_string(unsigned int type)
{
    // Indexed by the type value, so the order has to follow Pdu_type: entry 15 is DATA_IND. A name
    // too many does not compile, but one too few would leave a null pointer at the end.
    static const char* const names[NR_OF_PDU_TYPES] = {
        "SCOPE_CREATE_REQ",
        "SCOPE_CREATE_IND",
        "SCOPE_DELETE_REQ",
        "SCOPE_DELETE_IND",
        "SCOPE_REPORT_IND",
        "TRANSACTION_CREATE_REQ",
        "TRANSACTION_CREATE_IND",
        "TRANSACTION_END_REQ",
        "TRANSACTION_END_IND",
        "TRANSACTION_ACK_REQ",
        "TRANSACTION_ACK_CF",
        "TRANSACTION_UPDATE_IND",
        "TRANSACTION_REPORT_IND",
        "TRANSACTION_RECOVERY_END_IND",
        "UPDATE_IND",
        "DATA_IND",
        "TAGS_ALLOCATE_REQ",
        "TAGS_ALLOCATE_CONF",
        "TAGS_REPORT_IND",
        "JOIN_REQ",
        "JOIN_IND",
        "TAG_INFO_REQ",
        "TAG_INFO_IND",
        "NAME_INFO_REQ",
        "NAME_INFO_IND",
        "SEND_ELEMENT_REQ",
        "SEND_ELEMENT_CONF",
        "LOCK_TAG_REQ",
        "LOCK_TAG_IND",
        "UNLOCK_TAG_REQ",
        "LOCK_REPORT_IND",
        "NOTIFY_TAG_REQ",
        "TRANSFER_OWNERSHIP_REQ",
        "TRANSFER_OWNERSHIP_CONF",
        "TRANSFER_OWNERSHIP_IND",
        "RECEIVE_CONF",
        "FRAGMENT_DELEGATE_REQ",
        "FRAGMENTS_FINISHED_IND",
        "CANCEL_TRANSACTION_FRAGMENTS_IND",
        "TRANSACTION_END_CF",
    };
    return type < NR_OF_PDU_TYPES ? names[type] : "*** unknown ***";
}

namespace {

// Appends formatted text to a fixed buffer, cutting what does not fit.
class Text {
public:
    Text(char* buffer, std::size_t size) : m_buffer(buffer), m_size(size), m_used(0)
    {
        m_buffer[0] = '\0';
    }
    // The compiler's format check counts the hidden this pointer as argument 1, hence 2 and 3.
    void add(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        // One byte stays reserved for the closing 0; once the buffer is full, later calls leave
        // the text as it is.
        if (m_used + 1 >= m_size)
            return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(m_buffer + m_used, m_size - m_used, format, args);
        va_end(args);
        if (n < 0)
            return;
        // vsnprintf returns the length the uncut text would have had, so m_used can land past the
        // end. With size 10 and 6 used, a text of 8 characters gives 14, which is set back to 9,
        // the place of the closing 0.
        m_used += static_cast<std::size_t>(n);
        if (m_used >= m_size)
            m_used = m_size - 1;
    }

private:
    char* m_buffer;
    std::size_t m_size;
    std::size_t m_used;
};

const char* yes_no(bool value)
{
    return value ? "true" : "false";
}

// The end of the name starting at offset, or 0 when it has no 0 byte inside the message.
std::uint64_t name_end(const Pdu& pdu, std::uint64_t offset)
{
    // Keeps the subtraction below from wrapping. 0 can stand for failure because names start
    // behind the type byte: a two-letter name at offset 4 ends at 6.
    if (offset >= pdu.size())
        return 0;
    const void* end = std::memchr(pdu.bytes() + offset, 0, pdu.size() - offset);
    return end ? static_cast<std::uint64_t>(static_cast<const char*>(end) - pdu.bytes()) : 0;
}

void dump_name(Text* text, const Pdu& pdu, std::uint64_t offset)
{
    // %s reads up to a 0 byte, so the name is printed only when one was found inside the message.
    const std::uint64_t end = name_end(pdu, offset);
    if (end)
        text->add("name=%s", pdu.bytes() + offset);
    else
        text->add("name=");
}

// Records are read with the layout the typed message has; the first one that does not fit
// ends the text.
void dump_update_ind(Text* text, const Pdu& pdu)
{
    text->add("seq=%u, tid=%u, ", pdu.get_u32(4), pdu.get_u32(8));
    Pdu_reader reader(pdu.bytes(), pdu.size(), 12);
    while (reader.left()) {
        Element_record r;
        r.fields(reader);
        if (!reader.ok())
            break;
        // The text has four owner places: a shorter list is filled up with 0, a longer one is cut.
        std::uint32_t slot[4] = {0, 0, 0, 0};
        for (std::size_t i = 0; i < 4 && i < r.owners.size(); ++i)
            slot[i] = r.owners[i];
        text->add("{name=%s, tag=%u, sid=%u, ver=%u, ", r.name.c_str(), r.tag, r.scope_id, r.version);
        // The upper four flag bits, from bit 7 down: 0xA0 prints c=1 d=0 j=1 t=0.
        text->add("c=%u d=%u j=%u t=%u, ", (r.flags >> 7) & 1u, (r.flags >> 6) & 1u, (r.flags >> 5) & 1u,
                  (r.flags >> 4) & 1u);
        text->add("priv=%u, assy=%u, owners=[", r.privacy_level, r.assembly_tag);
        text->add("%u,%u,%u,%u]}", slot[0], slot[1], slot[2], slot[3]);
    }
}

void dump_fragment_delegate_req(Text* text, const Pdu& pdu)
{
    const std::uint32_t indexes = pdu.get_u32(16);
    const std::uint32_t updates = pdu.get_u32(20);
    text->add("tid=%u execution_id=%u, fragment_count=%u, fragment_index_count=%u, "
              "update_count=%u (total pdu size=%u) ",
              pdu.get_u32(4), pdu.get_u32(8), pdu.get_u32(12), indexes, updates,
              static_cast<unsigned int>(pdu.size()));
    // Both loops share this position, so the updates start right behind the indexes: with 2
    // indexes and 1 update they lie at 24, 28 and 32. The counts come from the message, so the
    // size ends the loops when the counts promise more than is there.
    std::uint64_t at = 24;
    for (std::uint32_t i = 0; i < indexes && at + 4 <= pdu.size(); ++i, at += 4)
        text->add("%s%u%s", i == 0 ? "{fragment_index=" : "", pdu.get_u32(at),
                  i + 1 < indexes ? ", " : "} ");
    for (std::uint32_t i = 0; i < updates && at + 8 <= pdu.size(); ++i, at += 8)
        text->add("{update_host_id=%u, update_seq=%u} ", pdu.get_u32(at), pdu.get_u32(at + 4));
}

void dump_fragments_finished_ind(Text* text, const Pdu& pdu)
{
    const std::uint32_t results = pdu.get_u32(8);
    text->add("execution_id=%u, fragment_index_count=%u ", pdu.get_u32(4), results);
    std::uint64_t at = 12;
    for (std::uint32_t i = 0; i < results && at + 8 <= pdu.size(); ++i) {
        const std::uint32_t size = pdu.get_u32(at + 4);
        text->add("{index=%u, data_size=%u} ", pdu.get_u32(at), size);
        // The data is skipped, not read. 8ull makes the sum 64 bits wide; in 32 bits a size of
        // 0xFFFFFFFF would wrap to 7 and the loop would read on inside the same record instead of
        // ending.
        at += 8ull + size;
    }
}

} // namespace

const char* Pdu::dump(const MSG::Iovector* message)
{
    static const std::size_t SIZE = 65536;
    // Made on a thread's first dump: a buffer in the thread's own storage would be cleared at
    // the start of every thread of the process, the toolkit's and the GL driver's among them.
    static thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer.reset(new char[SIZE]);
    Text text(buffer.get(), SIZE);
    const Pdu pdu(message, message ? message->total_size() : 0);
    // An empty view reads as type 0, which is SCOPE_CREATE_REQ; 0xFF makes it show as unknown
    // instead.
    const unsigned int type = pdu.size() ? pdu.get_type() : 0xFFu;
    text.add("%s: ", packet_type_to_string(type));
    // Reads past the end yield 0, so a short message prints zeros for its absent fields.
    auto u = [&pdu](std::uint64_t offset) { return pdu.get_u32(offset); };
    switch (type) {
    case SCOPE_CREATE_REQ:
        text.add("parent_sid=%u, privacy_level=%u", u(4), pdu.get_u8(8));
        break;
    case SCOPE_CREATE_IND:
        text.add("creator_id=%u, sid=%u, parent_sid=%u, privacy_level=%u", u(4), u(8), u(12),
                 pdu.get_u8(16));
        break;
    case SCOPE_DELETE_REQ:
    case SCOPE_DELETE_IND:
        text.add("sid=%u", u(4));
        break;
    case TRANSACTION_CREATE_REQ:
        text.add("parent_sid=%u", u(4));
        break;
    case TRANSACTION_CREATE_IND:
        text.add("creator_id=%u, tid=%u, parent_sid=%u", u(4), u(8), u(12));
        break;
    case TRANSACTION_END_REQ:
        text.add("tid=%u, transaction_result=%u", u(4), (pdu.get_u8(8) >> 7) & 1u);
        break;
    case TRANSACTION_END_IND:
        text.add("tid=%u, transaction_result=%u, visibility_id=%u", u(4),
                 (pdu.get_u8(8) >> 7) & 1u, u(12));
        break;
    case TRANSACTION_END_CF:
        text.add("tid=%u, visibility_id=%u", u(4), u(8));
        break;
    case TRANSACTION_ACK_REQ:
    case TRANSACTION_ACK_CF:
    case CANCEL_TRANSACTION_FRAGMENTS_IND:
        text.add("tid=%u", u(4));
        break;
    case UPDATE_IND:
        dump_update_ind(&text, pdu);
        break;
    case DATA_IND: {
        const unsigned int flags = pdu.get_u8(20);
        // The text names the tag before the version although the version comes first in the
        // message, hence 16 before 12.
        text.add("sid=%u, tid=%u, tag=%u, ver=%u, e=%s, j=%s, r=%s, owners=[", u(4), u(8), u(16),
                 u(12), yes_no(flags & DATA_FLAG_END), yes_no(flags & DATA_FLAG_JOB),
                 yes_no(flags & DATA_FLAG_RESULT));
        text.add("%u,%u,%u,%u]", u(24), u(28), u(32), u(36));
        break;
    }
    case TAGS_ALLOCATE_CONF:
        text.add("first_tag=%u", u(4));
        break;
    case TAGS_REPORT_IND:
        text.add("max_tag=%u", u(4));
        break;
    case TAG_INFO_REQ:
    case TAG_INFO_IND:
    case LOCK_TAG_REQ:
    case LOCK_TAG_IND:
    case UNLOCK_TAG_REQ:
    case NOTIFY_TAG_REQ:
        text.add("tag=%u", u(4));
        break;
    case NAME_INFO_REQ:
    case NAME_INFO_IND:
        dump_name(&text, pdu, 4);
        break;
    case SEND_ELEMENT_REQ:
        // The j bit is bit 7 here, while DATA_IND has it in bit 6.
        text.add("tag=%u, sid=%u, tid=%u, ver=%u,j=%s", u(4), u(8), u(12), u(16),
                 yes_no(pdu.get_u8(20) & 0x80));
        break;
    case SEND_ELEMENT_CONF:
        text.add("tag=%u, sid=%u, tid=%u, ver=%uj=%s, result_flag=%s", u(4), u(8), u(12), u(16),
                 yes_no(pdu.get_u8(20) & 0x80), yes_no(pdu.get_u8(16) & 0x40));
        break;
    case TRANSFER_OWNERSHIP_REQ:
        text.add("request_id=%u, tag=%u, sid=%u, tid=%u, host_id=%u", u(4), u(8), u(12), u(16),
                 u(24));
        break;
    case TRANSFER_OWNERSHIP_CONF:
        text.add("request_id=%u, tag=%u, sid=%u, tid=%u, result=%u", u(4), u(8), u(12), u(16),
                 pdu.get_u8(24));
        break;
    case TRANSFER_OWNERSHIP_IND:
        text.add("tag=%u, sid=%u, tid=%u, old_host_id=%u, new_host_id=%u", u(4), u(8), u(12),
                 u(20), u(24));
        break;
    case RECEIVE_CONF:
        text.add("tid=%u, tag=%u", u(4), u(8));
        break;
    case FRAGMENT_DELEGATE_REQ:
        dump_fragment_delegate_req(&text, pdu);
        break;
    case FRAGMENTS_FINISHED_IND:
        dump_fragments_finished_ind(&text, pdu);
        break;
    // Types without a case, such as JOIN_REQ, show just their name and the colon.
    default:
        break;
    }
    return buffer.get();
}

} // namespace DBNET
} // namespace QV
