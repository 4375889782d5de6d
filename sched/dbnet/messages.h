// Typed database messages: one struct per type with its fields in wire order, built into an
// iovector of the exact size and parsed back.
//
// Messages come from other hosts, so parse() takes them as hostile: it refuses a message of
// another type, one shorter than its fields, a count whose records cannot fit in the rest of
// the message (checked before anything is allocated), a name without its 0 byte and a
// record cut short. Bytes after the last field of a fixed layout are ignored.
//
// Each struct lists its fields once, in fields(), for a visitor that sizes, writes or reads
// them; counts that the layout sends ahead of their records are visited as count(), the
// records later as records().
#ifndef SCHED_DBNET_MESSAGES_H
#define SCHED_DBNET_MESSAGES_H

#include "sched/dbnet/pdu.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace QV {
namespace DBNET {

// --- visitors ---------------------------------------------------------------------------

// What sizing and writing have in common: both walk the fields as they are, so counts are
// those of the lists and records follow one another. Self gives u8, u32, pad, name and raw.
template <class Self>
class Pdu_emitter {
public:
    void count(std::uint32_t&, std::size_t actual) { self().u32(static_cast<std::uint32_t>(actual)); }
    void count8(std::uint8_t&, std::size_t actual) { self().u8(static_cast<std::uint8_t>(actual)); }
    void u32s(const std::vector<std::uint32_t>& values, std::uint32_t)
    {
        for (std::uint32_t v : values)
            self().u32(v);
    }
    template <class R>
    void records(std::vector<R>& list, std::uint32_t)
    {
        for (R& r : list)
            r.fields(self());
    }
    template <class R>
    void records_to_end(std::vector<R>& list, std::uint32_t)
    {
        records(list, 0);
    }
    void blob(std::string& bytes, std::uint32_t) { self().raw(bytes); }
    void rest(std::string& bytes) { self().raw(bytes); }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

class Pdu_sizer : public Pdu_emitter<Pdu_sizer> {
public:
    void u8(const std::uint8_t&) { m_size += 1; }
    void u32(const std::uint32_t&) { m_size += 4; }
    void pad(unsigned int n) { m_size += n; }
    void name(const std::string& text) { m_size += std::strlen(text.c_str()) + 1; }
    void raw(const std::string& bytes) { m_size += bytes.size(); }
    std::uint64_t size() const { return m_size; }

private:
    std::uint64_t m_size = 0;
};

class Pdu_writer : public Pdu_emitter<Pdu_writer> {
public:
    explicit Pdu_writer(char* at) : m_at(at) {}
    void u8(const std::uint8_t& v) { *m_at++ = static_cast<char>(v); }
    void u32(const std::uint32_t& v)
    {
        put_u32(m_at, v);
        m_at += 4;
    }
    void pad(unsigned int n)
    {
        std::memset(m_at, 0, n);
        m_at += n;
    }
    void name(const std::string& text)
    {
        const std::size_t n = std::strlen(text.c_str()) + 1;
        std::memcpy(m_at, text.c_str(), n);
        m_at += n;
    }
    void raw(const std::string& bytes)
    {
        if (!bytes.empty())
            std::memcpy(m_at, bytes.data(), bytes.size());
        m_at += bytes.size();
    }

private:
    char* m_at;
};

class Pdu_reader {
public:
    Pdu_reader(const char* bytes, std::uint64_t size, std::uint64_t start)
        : m_bytes(bytes), m_size(size), m_pos(start), m_ok(start <= size)
    {
    }
    bool ok() const { return m_ok; }
    std::uint64_t left() const { return m_ok ? m_size - m_pos : 0; }

    void u8(std::uint8_t& v)
    {
        v = 0;
        if (!need(1))
            return;
        v = static_cast<std::uint8_t>(m_bytes[m_pos++]);
    }
    void u32(std::uint32_t& v)
    {
        v = 0;
        if (!need(4))
            return;
        v = get_u32(m_bytes + m_pos);
        m_pos += 4;
    }
    void pad(unsigned int n)
    {
        if (need(n))
            m_pos += n;
    }
    void name(std::string& text)
    {
        text.clear();
        if (!m_ok)
            return;
        const void* end = std::memchr(m_bytes + m_pos, 0, m_size - m_pos);
        if (!end) {
            m_ok = false;
            return;
        }
        const std::uint64_t length = static_cast<const char*>(end) - (m_bytes + m_pos);
        text.assign(m_bytes + m_pos, length);
        m_pos += length + 1;
    }
    void count(std::uint32_t& n, std::size_t) { u32(n); }
    void count8(std::uint8_t& n, std::size_t) { u8(n); }
    void u32s(std::vector<std::uint32_t>& values, std::uint32_t n)
    {
        values.clear();
        if (!m_ok || n > left() / 4) {
            m_ok = false;
            return;
        }
        values.resize(n);
        for (std::uint32_t& v : values)
            u32(v);
    }
    template <class R>
    void records(std::vector<R>& list, std::uint32_t n)
    {
        list.clear();
        // Every record takes at least its smallest size, so a count the rest of the message
        // cannot hold is refused before anything is allocated.
        if (!m_ok || n > left() / min_size<R>()) {
            m_ok = false;
            return;
        }
        list.reserve(n);
        for (std::uint32_t i = 0; i < n && m_ok; ++i) {
            list.emplace_back();
            list.back().fields(*this);
        }
    }
    template <class R>
    void records_to_end(std::vector<R>& list, std::uint32_t most)
    {
        list.clear();
        while (m_ok && m_pos < m_size) {
            if (list.size() >= most) {
                m_ok = false;
                return;
            }
            list.emplace_back();
            list.back().fields(*this);
        }
    }
    void blob(std::string& bytes, std::uint32_t n)
    {
        bytes.clear();
        if (!need(n))
            return;
        bytes.assign(m_bytes + m_pos, n);
        m_pos += n;
    }
    void rest(std::string& bytes)
    {
        bytes.clear();
        if (!m_ok)
            return;
        bytes.assign(m_bytes + m_pos, m_size - m_pos);
        m_pos = m_size;
    }

private:
    template <class R>
    static std::uint64_t min_size()
    {
        R empty;
        Pdu_sizer sizer;
        empty.fields(sizer);
        return sizer.size() ? sizer.size() : 1;
    }
    bool need(std::uint64_t n)
    {
        if (!m_ok || m_size - m_pos < n)
            m_ok = false;
        return m_ok;
    }

    const char* m_bytes;
    std::uint64_t m_size;
    std::uint64_t m_pos;
    bool m_ok;
};

// --- records ----------------------------------------------------------------------------

struct Scope_record {
    std::uint32_t scope_id = 0;
    std::uint32_t parent_scope_id = 0;
    std::uint8_t privacy_level = 0;
    template <class V>
    void fields(V& v)
    {
        v.u32(scope_id);
        v.u32(parent_scope_id);
        v.u8(privacy_level);
        v.pad(3);
    }
};

// What the version records of TRANSACTION_UPDATE_IND, UPDATE_IND and TAG_INFO_IND have in
// common, in this order: privacy level, flags (their bits mean something else in each), the
// owner count, the name and the owner host ids.
struct Owned_version_fields {
    std::uint8_t privacy_level = 0;
    std::uint8_t flags = 0;
    std::string name;
    std::vector<std::uint32_t> owners;
    std::uint8_t nr_of_owners = 0;
    template <class V>
    void owned_fields(V& v)
    {
        v.u8(privacy_level);
        v.u8(flags);
        v.count8(nr_of_owners, owners.size());
        v.name(name);
        v.u32s(owners, nr_of_owners);
    }
};

// A version announced in TRANSACTION_UPDATE_IND. Flags: 0x80 known, 0x40 removal, 0x20 job.
struct Update_record : Owned_version_fields {
    std::uint32_t tag = 0;
    std::uint32_t version = 0;
    std::uint32_t scope_id = 0;
    std::uint32_t assembly_tag = 0;
    std::uint32_t journal_flags = 0;
    std::vector<std::uint32_t> references;
    std::uint32_t nr_of_references = 0;
    template <class V>
    void fields(V& v)
    {
        v.u32(tag);
        v.u32(version);
        v.u32(scope_id);
        v.u32(assembly_tag);
        v.u32(journal_flags);
        v.count(nr_of_references, references.size());
        owned_fields(v);
        v.u32s(references, nr_of_references);
    }
};

struct Transaction_state_record {
    std::uint32_t transaction_id = 0;
    std::uint32_t creator_id = 0;
    std::uint32_t state = 0; // 0 open, 1 committed, 2 aborted
    std::uint32_t scope_id = 0;
    std::uint32_t visibility_id = 0;
    template <class V>
    void fields(V& v)
    {
        v.u32(transaction_id);
        v.u32(creator_id);
        v.u32(state);
        v.u32(scope_id);
        v.u32(visibility_id);
    }
};

// A version announced in UPDATE_IND. Flags: 0x80 c, 0x40 d, 0x20 j, 0x10 t.
struct Element_record : Owned_version_fields {
    std::uint32_t tag = 0;
    std::uint32_t version = 0;
    std::uint32_t assembly_tag = 0;
    std::uint32_t scope_id = 0;
    template <class V>
    void fields(V& v)
    {
        v.u32(tag);
        v.u32(version);
        v.u32(assembly_tag);
        v.u32(scope_id);
        owned_fields(v);
    }
};

struct Join_transaction_record {
    std::uint32_t creator_id = 0;
    std::uint32_t transaction_id = 0;
    std::uint32_t scope_id = 0;
    std::uint8_t state = 0;
    std::uint32_t visibility_id = 0;
    template <class V>
    void fields(V& v)
    {
        v.u32(creator_id);
        v.u32(transaction_id);
        v.u32(scope_id);
        v.u8(state);
        v.pad(3);
        v.u32(visibility_id);
    }
};

// A version of TAG_INFO_IND. Flags: 0x80 removal, 0x40 job; 0x10 every owner of it left
// and a host holding its data is looked for, 0x20 no host kept its data. Hosts that set
// neither of the last two read them as 0 and ignore them.
const std::uint8_t VERSION_FLAG_REMOVAL = 0x80;
const std::uint8_t VERSION_FLAG_JOB = 0x40;
const std::uint8_t VERSION_FLAG_DATA_LOST = 0x20;
const std::uint8_t VERSION_FLAG_OWNERS_LEFT = 0x10;
struct Version_record : Owned_version_fields {
    std::uint32_t scope_id = 0;
    std::uint32_t transaction_id = 0;
    std::uint32_t version = 0;
    std::uint32_t assembly_tag = 0;
    template <class V>
    void fields(V& v)
    {
        v.u32(scope_id);
        v.u32(transaction_id);
        v.u32(version);
        v.u32(assembly_tag);
        owned_fields(v);
    }
};

struct Name_record {
    std::uint32_t scope_id = 0;
    std::uint32_t transaction_id = 0;
    std::uint32_t tag = 0;
    std::uint32_t version = 0;
    std::uint8_t flags = 0; // 0x80 known, 0x40 removal
    template <class V>
    void fields(V& v)
    {
        v.u32(scope_id);
        v.u32(transaction_id);
        v.u32(tag);
        v.u32(version);
        v.u8(flags);
    }
};

struct Lock_record {
    std::uint32_t tag = 0;
    std::uint8_t flags = 0; // 0x80 the sender holds the lock
    template <class V>
    void fields(V& v)
    {
        v.u32(tag);
        v.u8(flags);
        v.pad(3);
    }
};

struct Fragment_update_record {
    std::uint32_t host_id = 0;
    std::uint32_t sequence_number = 0;
    template <class V>
    void fields(V& v)
    {
        v.u32(host_id);
        v.u32(sequence_number);
    }
};

struct Fragment_result_record {
    std::uint32_t fragment_index = 0;
    std::uint32_t data_size = 0;
    std::string data;
    template <class V>
    void fields(V& v)
    {
        v.u32(fragment_index);
        v.count(data_size, data.size());
        v.blob(data, data_size);
    }
};

// --- messages ---------------------------------------------------------------------------

#define VESK_PDU(Name, type_value)                                                            \
    struct Name {                                                                             \
        static const Pdu_type TYPE = type_value;

#define VESK_PDU_END };

// Messages whose only fields are 32-bit numbers, named in wire order (one to six of them).
#define VESK_PDU_U32_MEMBER(field) std::uint32_t field = 0;
#define VESK_PDU_U32_VISIT(field) v.u32(field);
#define VESK_PDU_EACH_1(M, a) M(a)
#define VESK_PDU_EACH_2(M, a, ...) M(a) VESK_PDU_EACH_1(M, __VA_ARGS__)
#define VESK_PDU_EACH_3(M, a, ...) M(a) VESK_PDU_EACH_2(M, __VA_ARGS__)
#define VESK_PDU_EACH_4(M, a, ...) M(a) VESK_PDU_EACH_3(M, __VA_ARGS__)
#define VESK_PDU_EACH_5(M, a, ...) M(a) VESK_PDU_EACH_4(M, __VA_ARGS__)
#define VESK_PDU_EACH_6(M, a, ...) M(a) VESK_PDU_EACH_5(M, __VA_ARGS__)
#define VESK_PDU_EACH_PICK(_1, _2, _3, _4, _5, _6, NAME, ...) NAME
#define VESK_PDU_EACH(M, ...)                                                                 \
    VESK_PDU_EACH_PICK(__VA_ARGS__, VESK_PDU_EACH_6, VESK_PDU_EACH_5, VESK_PDU_EACH_4,        \
                       VESK_PDU_EACH_3, VESK_PDU_EACH_2, VESK_PDU_EACH_1, )                   \
    (M, __VA_ARGS__)
#define VESK_U32_PDU(Name, type_value, ...)                                                   \
    VESK_PDU(Name, type_value)                                                                \
    VESK_PDU_EACH(VESK_PDU_U32_MEMBER, __VA_ARGS__)                                           \
    template <class V>                                                                        \
    void fields(V& v)                                                                         \
    {                                                                                         \
        VESK_PDU_EACH(VESK_PDU_U32_VISIT, __VA_ARGS__)                                        \
    }                                                                                         \
    VESK_PDU_END

VESK_PDU(Scope_create_req, SCOPE_CREATE_REQ)
    std::uint32_t parent_scope_id = 0;
    std::uint8_t privacy_level = 0;
    template <class V> void fields(V& v) { v.u32(parent_scope_id); v.u8(privacy_level); v.pad(3); }
VESK_PDU_END

VESK_PDU(Scope_create_ind, SCOPE_CREATE_IND)
    std::uint32_t creator_id = 0;
    std::uint32_t scope_id = 0;
    std::uint32_t parent_scope_id = 0;
    std::uint8_t privacy_level = 0;
    template <class V> void fields(V& v)
    {
        v.u32(creator_id); v.u32(scope_id); v.u32(parent_scope_id); v.u8(privacy_level); v.pad(3);
    }
VESK_PDU_END

VESK_U32_PDU(Scope_delete_req, SCOPE_DELETE_REQ, scope_id)
VESK_U32_PDU(Scope_delete_ind, SCOPE_DELETE_IND, scope_id)

VESK_PDU(Scope_report_ind, SCOPE_REPORT_IND)
    std::vector<Scope_record> scopes;
    template <class V> void fields(V& v) { v.records_to_end(scopes, 0xFFFFFFFFu); }
VESK_PDU_END

VESK_U32_PDU(Transaction_create_req, TRANSACTION_CREATE_REQ, scope_id)

VESK_U32_PDU(Transaction_create_ind, TRANSACTION_CREATE_IND, creator_id, transaction_id, scope_id)

VESK_PDU(Transaction_end_req, TRANSACTION_END_REQ)
    std::uint32_t transaction_id = 0;
    std::uint8_t result_flags = 0; // TRANSACTION_COMMIT
    template <class V> void fields(V& v) { v.u32(transaction_id); v.u8(result_flags); v.pad(3); }
VESK_PDU_END

VESK_PDU(Transaction_end_ind, TRANSACTION_END_IND)
    std::uint32_t transaction_id = 0;
    std::uint8_t result_flags = 0;
    std::uint32_t visibility_id = 0;
    template <class V> void fields(V& v)
    {
        v.u32(transaction_id); v.u8(result_flags); v.pad(3); v.u32(visibility_id);
    }
VESK_PDU_END

VESK_U32_PDU(Transaction_end_cf, TRANSACTION_END_CF, transaction_id, visibility_id)

VESK_U32_PDU(Transaction_ack_req, TRANSACTION_ACK_REQ, transaction_id)
VESK_U32_PDU(Transaction_ack_cf, TRANSACTION_ACK_CF, transaction_id)

// At most this many update records travel in one TRANSACTION_UPDATE_IND.
const std::uint32_t MAX_UPDATE_RECORDS = 1024;

VESK_PDU(Transaction_update_ind, TRANSACTION_UPDATE_IND)
    std::uint32_t transaction_id = 0;
    std::vector<Update_record> updates;
    template <class V> void fields(V& v) { v.u32(transaction_id); v.records_to_end(updates, MAX_UPDATE_RECORDS); }
VESK_PDU_END

VESK_PDU(Transaction_report_ind, TRANSACTION_REPORT_IND)
    std::uint32_t lowest_open_transaction_id = 0;
    std::uint32_t next_transaction_id = 0;
    std::vector<Transaction_state_record> transactions;
    template <class V> void fields(V& v)
    {
        v.u32(lowest_open_transaction_id); v.u32(next_transaction_id);
        v.records_to_end(transactions, 0xFFFFFFFFu);
    }
VESK_PDU_END

VESK_PDU(Transaction_recovery_end_ind, TRANSACTION_RECOVERY_END_IND)
    template <class V> void fields(V&) {}
VESK_PDU_END

VESK_PDU(Update_ind, UPDATE_IND)
    std::uint32_t sequence_number = 0;
    std::uint32_t transaction_id = 0;
    std::vector<Element_record> elements;
    template <class V> void fields(V& v)
    {
        v.u32(sequence_number); v.u32(transaction_id); v.records_to_end(elements, 0xFFFFFFFFu);
    }
VESK_PDU_END

VESK_PDU(Data_ind, DATA_IND)
    std::uint32_t scope_id = 0;
    std::uint32_t transaction_id = 0;
    std::uint32_t version = 0;
    std::uint32_t tag = 0;
    std::uint8_t flags = 0; // DATA_FLAG_END, DATA_FLAG_JOB, DATA_FLAG_RESULT
    std::uint32_t owners[4] = {0, 0, 0, 0};
    std::string body;
    template <class V> void fields(V& v)
    {
        v.u32(scope_id); v.u32(transaction_id); v.u32(version); v.u32(tag); v.u8(flags); v.pad(3);
        for (std::uint32_t& owner : owners)
            v.u32(owner);
        v.rest(body);
    }
VESK_PDU_END

VESK_PDU(Tags_allocate_req, TAGS_ALLOCATE_REQ)
    template <class V> void fields(V&) {}
VESK_PDU_END

VESK_U32_PDU(Tags_allocate_conf, TAGS_ALLOCATE_CONF, first_tag)
VESK_U32_PDU(Tags_report_ind, TAGS_REPORT_IND, next_block_start)

VESK_PDU(Join_req, JOIN_REQ)
    template <class V> void fields(V&) {}
VESK_PDU_END

VESK_PDU(Join_ind, JOIN_IND)
    std::uint32_t host_id = 0;
    std::vector<Scope_record> scopes;
    std::vector<Join_transaction_record> transactions;
    std::uint32_t nr_of_scopes = 0;
    std::uint32_t nr_of_transactions = 0;
    template <class V> void fields(V& v)
    {
        v.u32(host_id);
        v.count(nr_of_scopes, scopes.size());
        v.count(nr_of_transactions, transactions.size());
        v.records(scopes, nr_of_scopes);
        v.records(transactions, nr_of_transactions);
    }
VESK_PDU_END

VESK_U32_PDU(Tag_info_req, TAG_INFO_REQ, tag)

VESK_PDU(Tag_info_ind, TAG_INFO_IND)
    std::uint32_t tag = 0;
    std::vector<Version_record> versions;
    template <class V> void fields(V& v) { v.u32(tag); v.records_to_end(versions, 0xFFFFFFFFu); }
VESK_PDU_END

VESK_PDU(Name_info_req, NAME_INFO_REQ)
    std::string name;
    template <class V> void fields(V& v) { v.name(name); }
VESK_PDU_END

VESK_PDU(Name_info_ind, NAME_INFO_IND)
    std::string name;
    std::vector<Name_record> versions;
    template <class V> void fields(V& v) { v.name(name); v.records_to_end(versions, 0xFFFFFFFFu); }
VESK_PDU_END

// Flag of SEND_ELEMENT_REQ: the job is requested, not its element.
const std::uint8_t SEND_FLAG_JOB = 0x80;

// SEND_ELEMENT_CONF is sent by no component; its fields are those of the request. The dump
// reads a result flag from bit 6 of byte 16, which is the high byte of the version.
template <Pdu_type type_value>
struct Send_element {
    static const Pdu_type TYPE = type_value;
    std::uint32_t tag = 0;
    std::uint32_t scope_id = 0;
    std::uint32_t transaction_id = 0;
    std::uint32_t version = 0;
    std::uint8_t flags = 0;
    template <class V> void fields(V& v)
    {
        v.u32(tag); v.u32(scope_id); v.u32(transaction_id); v.u32(version); v.u8(flags); v.pad(3);
    }
};
using Send_element_req = Send_element<SEND_ELEMENT_REQ>;
using Send_element_conf = Send_element<SEND_ELEMENT_CONF>;

VESK_U32_PDU(Lock_tag_req, LOCK_TAG_REQ, tag)
VESK_U32_PDU(Lock_tag_ind, LOCK_TAG_IND, tag)
VESK_U32_PDU(Unlock_tag_req, UNLOCK_TAG_REQ, tag)

VESK_PDU(Lock_report_ind, LOCK_REPORT_IND)
    std::vector<Lock_record> locks;
    template <class V> void fields(V& v) { v.records_to_end(locks, 0xFFFFFFFFu); }
VESK_PDU_END

VESK_U32_PDU(Notify_tag_req, NOTIFY_TAG_REQ, tag)

VESK_U32_PDU(Transfer_ownership_req, TRANSFER_OWNERSHIP_REQ, request_id, tag, scope_id,
             transaction_id, version, old_owner_id)

VESK_PDU(Transfer_ownership_conf, TRANSFER_OWNERSHIP_CONF)
    std::uint32_t request_id = 0;
    std::uint32_t tag = 0;
    std::uint32_t scope_id = 0;
    std::uint32_t transaction_id = 0;
    std::uint32_t version = 0;
    std::uint8_t result_flags = 0; // 0x80: the responder became owner
    template <class V> void fields(V& v)
    {
        v.u32(request_id); v.u32(tag); v.u32(scope_id); v.u32(transaction_id); v.u32(version);
        v.u8(result_flags);
    }
VESK_PDU_END

VESK_U32_PDU(Transfer_ownership_ind, TRANSFER_OWNERSHIP_IND, tag, scope_id, transaction_id,
             version, old_owner_id, new_owner_id)

VESK_U32_PDU(Receive_conf, RECEIVE_CONF, transaction_id, tag)

VESK_PDU(Fragment_delegate_req, FRAGMENT_DELEGATE_REQ)
    std::uint32_t transaction_id = 0;
    std::uint32_t execution_id = 0;
    std::uint32_t fragment_count = 0;
    std::vector<std::uint32_t> fragment_indexes;
    std::vector<Fragment_update_record> updates;
    std::string job; // the serialized job
    std::uint32_t nr_of_indexes = 0;
    std::uint32_t nr_of_updates = 0;
    template <class V> void fields(V& v)
    {
        v.u32(transaction_id); v.u32(execution_id); v.u32(fragment_count);
        v.count(nr_of_indexes, fragment_indexes.size());
        v.count(nr_of_updates, updates.size());
        v.u32s(fragment_indexes, nr_of_indexes);
        v.records(updates, nr_of_updates);
        v.rest(job);
    }
VESK_PDU_END

VESK_PDU(Fragments_finished_ind, FRAGMENTS_FINISHED_IND)
    std::uint32_t execution_id = 0;
    std::vector<Fragment_result_record> results;
    std::uint32_t nr_of_results = 0;
    template <class V> void fields(V& v)
    {
        v.u32(execution_id); v.count(nr_of_results, results.size()); v.records(results, nr_of_results);
    }
VESK_PDU_END

VESK_U32_PDU(Cancel_transaction_fragments_ind, CANCEL_TRANSACTION_FRAGMENTS_IND, transaction_id)

#undef VESK_U32_PDU
#undef VESK_PDU_EACH
#undef VESK_PDU_EACH_PICK
#undef VESK_PDU_EACH_6
#undef VESK_PDU_EACH_5
#undef VESK_PDU_EACH_4
#undef VESK_PDU_EACH_3
#undef VESK_PDU_EACH_2
#undef VESK_PDU_EACH_1
#undef VESK_PDU_U32_VISIT
#undef VESK_PDU_U32_MEMBER
#undef VESK_PDU_END
#undef VESK_PDU

// --- building and parsing ---------------------------------------------------------------

// A new one-part message of the exact size (one reference for the caller).
template <class M>
MSG::Iovector* build(const M& message)
{
    M& fields = const_cast<M&>(message);
    Pdu_sizer sizer;
    fields.fields(sizer);
    MSG::Iovector* result = MSG::Iovector::create(1, 4 + sizer.size());
    char* bytes = result->data(0);
    bytes[0] = static_cast<char>(M::TYPE);
    bytes[1] = bytes[2] = bytes[3] = 0;
    Pdu_writer writer(bytes + 4);
    fields.fields(writer);
    return result;
}

// Reads a received message; false when it is not a well-formed message of this type.
template <class M>
bool parse(const MSG::Iovector* message, M* result)
{
    if (!message || !result)
        return false;
    MSG::Iovector_ref flat(message->flatten());
    const std::uint64_t size = flat->size(0);
    const char* bytes = flat->data(0);
    if (size < 4 || static_cast<std::uint8_t>(bytes[0]) != M::TYPE)
        return false;
    *result = M();
    Pdu_reader reader(bytes, size, 4);
    result->fields(reader);
    return reader.ok();
}

} // namespace DBNET
} // namespace QV

#endif
