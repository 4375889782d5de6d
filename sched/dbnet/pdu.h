// The database messages between the hosts of a cluster: their 40 types, names, byte layouts
// and the one-line text form the message log shows.
//
// Every message is one iovector. Byte 0 is the type, bytes 1 to 3 are reserved (0 when sent,
// ignored when read), fields start at byte 4; all numbers are big-endian. Names are the bytes
// of the name and a 0 byte. The typed messages of messages.h build and parse each layout;
// Pdu is the raw view of one message.
#ifndef SCHED_DBNET_PDU_H
#define SCHED_DBNET_PDU_H

#include "sched/msg/iovector.h"

#include <cstdint>

namespace QV {
namespace DBNET {

enum Pdu_type : std::uint8_t {
    SCOPE_CREATE_REQ = 0,
    SCOPE_CREATE_IND = 1,
    SCOPE_DELETE_REQ = 2,
    SCOPE_DELETE_IND = 3,
    SCOPE_REPORT_IND = 4,
    TRANSACTION_CREATE_REQ = 5,
    TRANSACTION_CREATE_IND = 6,
    TRANSACTION_END_REQ = 7,
    TRANSACTION_END_IND = 8,
    TRANSACTION_ACK_REQ = 9,
    TRANSACTION_ACK_CF = 10,
    TRANSACTION_UPDATE_IND = 11,
    TRANSACTION_REPORT_IND = 12,
    TRANSACTION_RECOVERY_END_IND = 13,
    UPDATE_IND = 14,
    DATA_IND = 15,
    TAGS_ALLOCATE_REQ = 16,
    TAGS_ALLOCATE_CONF = 17,
    TAGS_REPORT_IND = 18,
    JOIN_REQ = 19,
    JOIN_IND = 20,
    TAG_INFO_REQ = 21,
    TAG_INFO_IND = 22,
    NAME_INFO_REQ = 23,
    NAME_INFO_IND = 24,
    SEND_ELEMENT_REQ = 25,
    SEND_ELEMENT_CONF = 26,
    LOCK_TAG_REQ = 27,
    LOCK_TAG_IND = 28,
    UNLOCK_TAG_REQ = 29,
    LOCK_REPORT_IND = 30,
    NOTIFY_TAG_REQ = 31,
    TRANSFER_OWNERSHIP_REQ = 32,
    TRANSFER_OWNERSHIP_CONF = 33,
    TRANSFER_OWNERSHIP_IND = 34,
    RECEIVE_CONF = 35,
    FRAGMENT_DELEGATE_REQ = 36,
    FRAGMENTS_FINISHED_IND = 37,
    CANCEL_TRANSACTION_FRAGMENTS_IND = 38,
    // A host tells the synchronizer it has taken the commit of a TRANSACTION_END_IND, whose
    // end therefore outlives the synchronizer. Hosts that never send it are simply not counted.
    TRANSACTION_END_CF = 39,
};

const unsigned int NR_OF_PDU_TYPES = 40;

// Flag bits of DATA_IND (byte 20).
const std::uint8_t DATA_FLAG_END = 0x80;
const std::uint8_t DATA_FLAG_JOB = 0x40;
const std::uint8_t DATA_FLAG_RESULT = 0x20;
// On the first chunk of every entry: when a link starts afresh, the part of an entry that went
// before the cut is told from the next entry, and the rest of it from a new one.
const std::uint8_t DATA_FLAG_FIRST = 0x10;
const std::uint32_t DATA_IND_HEADER_SIZE = 40;
// Bit 7 of the result byte of TRANSACTION_END_REQ and _IND.
const std::uint8_t TRANSACTION_COMMIT = 0x80;
// Bit 7 of byte 1 of LOCK_TAG_REQ: asked again by a host the cluster dropped and took back,
// for a lock one of its threads held then; the synchronizer answers at once, with a grant or
// with the same bit in a LOCK_TAG_IND that only says the request waits (the grant follows in
// its turn). Hosts that send 0 there are served as before.
const std::uint8_t LOCK_FLAG_AGAIN = 0x80;

inline void put_u32(char* at, std::uint32_t value)
{
    unsigned char* p = reinterpret_cast<unsigned char*>(at);
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

inline std::uint32_t get_u32(const char* at)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(at);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// The view of one message: a counted reference to a one-part iovector and its bytes. Field
// reads outside the bytes yield 0 and writes there do nothing.
class Pdu {
public:
    // A new zeroed message of `size` bytes with its type byte set.
    Pdu(Pdu_type type, std::uint32_t size);
    // A view of the first `header` bytes of a received message (flattened when it has several
    // parts); shorter messages give a shorter view, see is_complete().
    Pdu(const MSG::Iovector* message, std::uint64_t header);
    ~Pdu();
    Pdu(const Pdu&) = delete;
    Pdu& operator=(const Pdu&) = delete;

    // Whether the view holds the whole header asked for.
    bool is_complete() const { return m_size >= m_wanted; }
    std::uint64_t size() const { return m_size; }
    const char* bytes() const { return m_bytes; }
    std::uint8_t get_type() const { return get_u8(0); }
    // p when it lies before the end of the bytes, else null.
    const char* limit_position(const char* p) const;

    std::uint8_t get_u8(std::uint64_t offset) const;
    std::uint32_t get_u32(std::uint64_t offset) const;
    void set_u8(std::uint64_t offset, std::uint8_t value);
    void set_u32(std::uint64_t offset, std::uint32_t value);

    // The message, with one more reference for the caller.
    MSG::Iovector* take_message() const;
    MSG::Iovector* get_message() const { return m_message; }

    // The name of a type; "*** unknown ***" for others.
    static const char* packet_type_to_string(unsigned int type);
    // The text form of a message in a buffer that the next call on the same thread
    // overwrites; cut to 65535 characters.
    static const char* dump(const MSG::Iovector* message);

private:
    MSG::Iovector* m_message;
    char* m_bytes;
    std::uint64_t m_size;
    std::uint64_t m_wanted;
};

// Prepared messages whose creator fills the remaining fields.
class Pdu_transaction_create_ind : public Pdu {
public:
    Pdu_transaction_create_ind() : Pdu(TRANSACTION_CREATE_IND, 16) {}
    void set_creator_id(std::uint32_t id) { set_u32(4, id); }
    void set_transaction_id(std::uint32_t id) { set_u32(8, id); }
    void set_scope_id(std::uint32_t id) { set_u32(12, id); }
};

class Pdu_transaction_ack_req : public Pdu {
public:
    Pdu_transaction_ack_req() : Pdu(TRANSACTION_ACK_REQ, 8) {}
    void set_transaction_id(std::uint32_t id) { set_u32(4, id); }
};

class Pdu_scope_delete_ind : public Pdu {
public:
    Pdu_scope_delete_ind() : Pdu(SCOPE_DELETE_IND, 8) {}
    void set_scope_id(std::uint32_t id) { set_u32(4, id); }
};

// The first 12 bytes of a received UPDATE_IND.
class Pdu_update_ind : public Pdu {
public:
    explicit Pdu_update_ind(const MSG::Iovector* message) : Pdu(message, 12) {}
    std::uint32_t get_sequence_number() const { return get_u32(4); }
    std::uint32_t get_transaction_id() const { return get_u32(8); }
};

} // namespace DBNET
} // namespace QV

#endif
