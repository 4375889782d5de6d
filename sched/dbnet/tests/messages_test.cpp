/*
 * Pins down the byte layout, the text dump and the parsing of the QV::DBNET messages with
 * GoogleTest. A table of golden cases pairs a function that makes a message with its exact bytes
 * and dump text; one test runs through that table, building, dumping, parsing and rebuilding each
 * message. Expected bytes are written as spaced hex, and small helpers turn hex into messages and
 * messages into hex so that both sides compare as strings. The other tests cover unknown types,
 * cut or inconsistent messages, the limit on update records, and views laid directly over a
 * message.
 */
#include "sched/dbnet/messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace QV::DBNET;
using QV::MSG::Iovector;
using QV::MSG::Iovector_ref;

// Flattens the message first, so the result depends only on the byte sequence and not on how it is
// divided into parts. An empty message gives an empty string.
std::string hex(const Iovector* message)
{
    Iovector_ref flat(message->flatten());
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint64_t i = 0; i < flat->size(0); ++i) {
        // Plain char may be signed. Without this cast a byte such as 0xA0 could become negative,
        // and the shift below would index outside digits. With it, 0xA0 gives index 10 and then 0,
        // which is "a0".
        const unsigned char c = static_cast<unsigned char>(flat->data(0)[i]);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Removes spaces only, so the expected bytes can be grouped by field for reading and still compare
// equal to the output of hex(), which has no spaces.
std::string strip(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p)
        if (*p != ' ')
            out += *p;
    return out;
}

// Builds a message with a single part, one byte for two hex digits, so "28000000" becomes 4 bytes.
// The digits should be even in number, since a last odd digit is dropped, and std::stoi throws on
// a pair that does not start with a hex digit. Callers here put the returned pointer straight into
// an Iovector_ref.
Iovector* from_hex(const char* text)
{
    const std::string digits = strip(text);
    Iovector* message = Iovector::create(1, digits.size() / 2);
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        message->data(0)[i / 2] = static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return message;
}

// Parses the built message and builds it again: the same bytes must come back.
template <class M>
std::function<bool(const Iovector*)> round_trip()
{
    // M selects the parse and build overloads. The lambda captures nothing, so the table can keep
    // it and call it on a different message each time. It returns false both when parse refuses
    // the message and when the rebuilt bytes differ.
    return [](const Iovector* message) {
        M parsed;
        if (!parse(message, &parsed))
            return false;
        // Comparing the rebuilt bytes covers the fields of M without needing an equality operator
        // for it: a field lost by parse shows up as a difference wherever the case gives it a
        // value other than its default.
        Iovector_ref again(build(parsed));
        return hex(again.get()) == hex(message);
    };
}

// One row of the table. The strings are literals, so the raw pointers stay valid when the vector
// grows and copies its rows.
struct Golden {
    // Must equal the row's index in the table.
    unsigned int type;
    // Creates a new message on each call; the caller takes the returned pointer into an
    // Iovector_ref.
    std::function<Iovector*()> make;
    const char* bytes;
    // Full message as lower case hex. Spaces are free, but the letters must be lower case because
    // hex() produces lower case.
    const char* text;
    // The complete dump text, compared character by character, including separators and trailing
    // spaces.
    std::function<bool(const Iovector*)> reparse;
};

// Rows stand in ascending order of type, starting at 0, because the test compares each type with
// its index; a new type goes in at its own number. In the expected bytes the type is the first
// byte, followed by three zero bytes, and 32-bit numbers have their most significant byte first:
// 8193 is 0x2001 and appears as 00002001.
std::vector<Golden> golden_cases()
{
    std::vector<Golden> cases;
    // privacy_level is a single byte followed by three zero bytes, so the value 2 appears as
    // 02000000 and not as 00000002.
    cases.push_back({SCOPE_CREATE_REQ, [] { Scope_create_req m; m.parent_scope_id = 7; m.privacy_level = 2; return build(m); },
                     "00000000 00000007 02000000", "SCOPE_CREATE_REQ: parent_sid=7, privacy_level=2",
                     round_trip<Scope_create_req>()});
    cases.push_back({SCOPE_CREATE_IND, [] { Scope_create_ind m; m.creator_id = 1; m.scope_id = 5; m.privacy_level = 3; return build(m); },
                     "01000000 00000001 00000005 00000000 03000000",
                     "SCOPE_CREATE_IND: creator_id=1, sid=5, parent_sid=0, privacy_level=3",
                     round_trip<Scope_create_ind>()});
    cases.push_back({SCOPE_DELETE_REQ, [] { Scope_delete_req m; m.scope_id = 5; return build(m); },
                     "02000000 00000005", "SCOPE_DELETE_REQ: sid=5", round_trip<Scope_delete_req>()});
    // Made through the Pdu class with its setter and take_message, but parsed and rebuilt through
    // the plain struct. The row thereby checks that both ways of making the message agree on the
    // layout.
    cases.push_back({SCOPE_DELETE_IND, [] { Pdu_scope_delete_ind m; m.set_scope_id(6); return m.take_message(); },
                     "03000000 00000006", "SCOPE_DELETE_IND: sid=6", round_trip<Scope_delete_ind>()});
    // The bytes hold no record count: two records of 12 bytes follow the type directly, so their
    // number has to come from the message length. The dump prints just the type name for this
    // list.
    cases.push_back({SCOPE_REPORT_IND, [] {
                         Scope_report_ind m;
                         m.scopes.resize(2);
                         m.scopes[0].scope_id = 5; m.scopes[0].privacy_level = 1;
                         m.scopes[1].scope_id = 6; m.scopes[1].parent_scope_id = 5; m.scopes[1].privacy_level = 2;
                         return build(m);
                     },
                     "04000000 00000005 00000000 01000000 00000006 00000005 02000000", "SCOPE_REPORT_IND: ",
                     round_trip<Scope_report_ind>()});
    cases.push_back({TRANSACTION_CREATE_REQ, [] { Transaction_create_req m; m.scope_id = 5; return build(m); },
                     "05000000 00000005", "TRANSACTION_CREATE_REQ: parent_sid=5", round_trip<Transaction_create_req>()});
    cases.push_back({TRANSACTION_CREATE_IND, [] {
                         Pdu_transaction_create_ind m;
                         // The largest 32-bit id checks that the dump prints ids as unsigned:
                         // 4294967295 and not -1.
                         m.set_creator_id(1); m.set_transaction_id(0xFFFFFFFFu); m.set_scope_id(5);
                         return m.take_message();
                     },
                     "06000000 00000001 ffffffff 00000005",
                     "TRANSACTION_CREATE_IND: creator_id=1, tid=4294967295, parent_sid=5",
                     round_trip<Transaction_create_ind>()});
    cases.push_back({TRANSACTION_END_REQ, [] { Transaction_end_req m; m.transaction_id = 3; return build(m); },
                     "07000000 00000003 00000000", "TRANSACTION_END_REQ: tid=3, transaction_result=0",
                     round_trip<Transaction_end_req>()});
    cases.push_back({TRANSACTION_END_IND, [] {
                         // The commit flag travels as 80000000, yet the dump shows
                         // transaction_result=1: it prints whether the flag is set, not the raw
                         // word.
                         Transaction_end_ind m; m.transaction_id = 3; m.result_flags = TRANSACTION_COMMIT; m.visibility_id = 9;
                         return build(m);
                     },
                     "08000000 00000003 80000000 00000009",
                     "TRANSACTION_END_IND: tid=3, transaction_result=1, visibility_id=9",
                     round_trip<Transaction_end_ind>()});
    cases.push_back({TRANSACTION_ACK_REQ, [] { Pdu_transaction_ack_req m; m.set_transaction_id(4); return m.take_message(); },
                     "09000000 00000004", "TRANSACTION_ACK_REQ: tid=4", round_trip<Transaction_ack_req>()});
    cases.push_back({TRANSACTION_ACK_CF, [] { Transaction_ack_cf m; m.transaction_id = 4; return build(m); },
                     "0a000000 00000004", "TRANSACTION_ACK_CF: tid=4", round_trip<Transaction_ack_cf>()});
    // Counts precede the data they describe. After the flags 00000011 comes the reference count
    // 00000001, then one byte each for privacy level, flags and owner count (01 80 04), then the
    // name with its NUL (6100), the four owners and the one reference. The counts are taken from
    // the vectors. The name has no padding, so the owners here start 29 bytes into the record, off
    // a 4-byte boundary.
    cases.push_back({TRANSACTION_UPDATE_IND, [] {
                         Transaction_update_ind m;
                         m.transaction_id = 3;
                         Update_record r;
                         r.tag = 10; r.version = 2; r.scope_id = 5; r.assembly_tag = 1; r.journal_flags = 0x11;
                         r.privacy_level = 1; r.flags = 0x80; r.name = "a"; r.owners = {1, 0, 0, 0}; r.references = {11};
                         m.updates.push_back(r);
                         return build(m);
                     },
                     "0b000000 00000003 0000000a 00000002 00000005 00000001 00000011 00000001 01 80 04 6100"
                     "00000001 00000000 00000000 00000000 0000000b",
                     "TRANSACTION_UPDATE_IND: ", round_trip<Transaction_update_ind>()});
    // Two words of the record are left at their defaults and must appear as zeros around the scope
    // id; a builder that skipped them would shift the fields behind them.
    cases.push_back({TRANSACTION_REPORT_IND, [] {
                         Transaction_report_ind m;
                         m.lowest_open_transaction_id = 2; m.next_transaction_id = 4;
                         Transaction_state_record r;
                         r.transaction_id = 2; r.creator_id = 1; r.scope_id = 5;
                         m.transactions.push_back(r);
                         return build(m);
                     },
                     "0c000000 00000002 00000004 00000002 00000001 00000000 00000005 00000000",
                     "TRANSACTION_REPORT_IND: ", round_trip<Transaction_report_ind>()});
    cases.push_back({TRANSACTION_RECOVERY_END_IND, [] { return build(Transaction_recovery_end_ind()); },
                     "0d000000", "TRANSACTION_RECOVERY_END_IND: ", round_trip<Transaction_recovery_end_ind>()});
    // Assembly tag comes before scope id here, the reverse of the order in TRANSACTION_UPDATE_IND,
    // so the two record layouts can't be shared. The flags 0xA0 are 1010 0000 in binary, and the
    // dump shows them as c=1 d=0 j=1 t=0.
    cases.push_back({UPDATE_IND, [] {
                         Update_ind m;
                         m.sequence_number = 7; m.transaction_id = 3;
                         Element_record r;
                         r.tag = 10; r.version = 2; r.assembly_tag = 1; r.scope_id = 5; r.privacy_level = 1;
                         r.flags = 0xA0; r.name = "obj"; r.owners = {1, 2, 0, 0};
                         m.elements.push_back(r);
                         return build(m);
                     },
                     "0e000000 00000007 00000003 0000000a 00000002 00000001 00000005 01 a0 04 6f626a00"
                     "00000001 00000002 00000000 00000000",
                     "UPDATE_IND: seq=7, tid=3, {name=obj, tag=10, sid=5, ver=2, c=1 d=0 j=1 t=0, priv=1, assy=1, owners=[1,2,0,0]}",
                     round_trip<Update_ind>()});
    // The owners are a fixed array of four without a count byte, so the body starts at byte 40. It
    // has neither length nor NUL: it is whatever follows the header, here 2 bytes out of 42.
    // Version precedes tag in the bytes, while the dump prints tag first.
    cases.push_back({DATA_IND, [] {
                         Data_ind m;
                         m.scope_id = 5; m.transaction_id = 3; m.version = 2; m.tag = 10;
                         m.flags = DATA_FLAG_END | DATA_FLAG_JOB; m.owners[0] = 3; m.owners[1] = 5; m.body = "xy";
                         return build(m);
                     },
                     "0f000000 00000005 00000003 00000002 0000000a c0000000 00000003 00000005 00000000 00000000 7879",
                     "DATA_IND: sid=5, tid=3, tag=10, ver=2, e=true, j=true, r=false, owners=[3,5,0,0]",
                     round_trip<Data_ind>()});
    cases.push_back({TAGS_ALLOCATE_REQ, [] { return build(Tags_allocate_req()); }, "10000000",
                     "TAGS_ALLOCATE_REQ: ", round_trip<Tags_allocate_req>()});
    cases.push_back({TAGS_ALLOCATE_CONF, [] { Tags_allocate_conf m; m.first_tag = 8193; return build(m); },
                     "11000000 00002001", "TAGS_ALLOCATE_CONF: first_tag=8193", round_trip<Tags_allocate_conf>()});
    // The dump prints next_block_start under the label max_tag. 16385 is 0x4001.
    cases.push_back({TAGS_REPORT_IND, [] { Tags_report_ind m; m.next_block_start = 16385; return build(m); },
                     "12000000 00004001", "TAGS_REPORT_IND: max_tag=16385", round_trip<Tags_report_ind>()});
    cases.push_back({JOIN_REQ, [] { return build(Join_req()); }, "13000000", "JOIN_REQ: ", round_trip<Join_req>()});
    // With two lists in one message the length alone can't tell where the first ends, so both
    // counts stand ahead of the records: 1 scope of 12 bytes, then 1 transaction of 20 bytes.
    cases.push_back({JOIN_IND, [] {
                         Join_ind m;
                         m.host_id = 2;
                         Scope_record s; s.scope_id = 5; s.privacy_level = 1;
                         m.scopes.push_back(s);
                         Join_transaction_record t; t.creator_id = 1; t.transaction_id = 3; t.scope_id = 5;
                         m.transactions.push_back(t);
                         return build(m);
                     },
                     "14000000 00000002 00000001 00000001 00000005 00000000 01000000"
                     "00000001 00000003 00000005 00000000 00000000",
                     "JOIN_IND: ", round_trip<Join_ind>()});
    cases.push_back({TAG_INFO_REQ, [] { Tag_info_req m; m.tag = 10; return build(m); },
                     "15000000 0000000a", "TAG_INFO_REQ: tag=10", round_trip<Tag_info_req>()});
    // The owner count 04 comes from the size of owners; the case doesn't set nr_of_owners itself.
    cases.push_back({TAG_INFO_IND, [] {
                         Tag_info_ind m;
                         m.tag = 10;
                         Version_record v;
                         v.scope_id = 5; v.transaction_id = 3; v.version = 2; v.assembly_tag = 1; v.flags = 0x40;
                         v.owners = {1, 0, 0, 0};
                         m.versions.push_back(v);
                         return build(m);
                     },
                     "16000000 0000000a 00000005 00000003 00000002 00000001 00 40 04 00"
                     "00000001 00000000 00000000 00000000",
                     "TAG_INFO_IND: tag=10", round_trip<Tag_info_ind>()});
    cases.push_back({NAME_INFO_REQ, [] { Name_info_req m; m.name = "cam"; return build(m); },
                     "17000000 63616d00", "NAME_INFO_REQ: name=cam", round_trip<Name_info_req>()});
    // The record ends in a single flags byte without padding, which makes it 17 bytes long. A
    // second record would therefore start off a 4-byte boundary.
    cases.push_back({NAME_INFO_IND, [] {
                         Name_info_ind m;
                         m.name = "cam";
                         Name_record r; r.scope_id = 5; r.transaction_id = 3; r.tag = 10; r.version = 2; r.flags = 0x80;
                         m.versions.push_back(r);
                         return build(m);
                     },
                     "18000000 63616d00 00000005 00000003 0000000a 00000002 80", "NAME_INFO_IND: name=cam",
                     round_trip<Name_info_ind>()});
    cases.push_back({SEND_ELEMENT_REQ, [] {
                         Send_element_req m; m.tag = 10; m.scope_id = 5; m.transaction_id = 3; m.version = 2; m.flags = SEND_FLAG_JOB;
                         return build(m);
                     },
                     "19000000 0000000a 00000005 00000003 00000002 80000000",
                     "SEND_ELEMENT_REQ: tag=10, sid=5, tid=3, ver=2,j=true", round_trip<Send_element_req>()});
    // A version with a high bit set is printed whole: 0x40000002 is 1073741826. No separator
    // stands between the version and "j=" in this dump, and the expected text has to match that
    // exactly.
    cases.push_back({SEND_ELEMENT_CONF, [] {
                         Send_element_conf m; m.tag = 10; m.scope_id = 5; m.transaction_id = 3; m.version = 0x40000002u;
                         return build(m);
                     },
                     "1a000000 0000000a 00000005 00000003 40000002 00000000",
                     "SEND_ELEMENT_CONF: tag=10, sid=5, tid=3, ver=1073741826j=false, result_flag=true",
                     round_trip<Send_element_conf>()});
    cases.push_back({LOCK_TAG_REQ, [] { Lock_tag_req m; m.tag = 10; return build(m); },
                     "1b000000 0000000a", "LOCK_TAG_REQ: tag=10", round_trip<Lock_tag_req>()});
    cases.push_back({LOCK_TAG_IND, [] { Lock_tag_ind m; m.tag = 10; return build(m); },
                     "1c000000 0000000a", "LOCK_TAG_IND: tag=10", round_trip<Lock_tag_ind>()});
    cases.push_back({UNLOCK_TAG_REQ, [] { Unlock_tag_req m; m.tag = 10; return build(m); },
                     "1d000000 0000000a", "UNLOCK_TAG_REQ: tag=10", round_trip<Unlock_tag_req>()});
    // The flags are one byte padded to four, so 0x80 appears as 80000000. The second lock keeps
    // its default flags and gives a zero word.
    cases.push_back({LOCK_REPORT_IND, [] {
                         Lock_report_ind m;
                         m.locks.resize(2);
                         m.locks[0].tag = 10; m.locks[0].flags = 0x80; m.locks[1].tag = 11;
                         return build(m);
                     },
                     "1e000000 0000000a 80000000 0000000b 00000000", "LOCK_REPORT_IND: ", round_trip<Lock_report_ind>()});
    cases.push_back({NOTIFY_TAG_REQ, [] { Notify_tag_req m; m.tag = 10; return build(m); },
                     "1f000000 0000000a", "NOTIFY_TAG_REQ: tag=10", round_trip<Notify_tag_req>()});
    cases.push_back({TRANSFER_OWNERSHIP_REQ, [] {
                         Transfer_ownership_req m; m.request_id = 1; m.tag = 10; m.scope_id = 5; m.transaction_id = 3;
                         m.version = 2; m.old_owner_id = 4;
                         return build(m);
                     },
                     "20000000 00000001 0000000a 00000005 00000003 00000002 00000004",
                     "TRANSFER_OWNERSHIP_REQ: request_id=1, tag=10, sid=5, tid=3, host_id=4",
                     round_trip<Transfer_ownership_req>()});
    // The result is a single byte at the very end, which makes the message 25 bytes long. The dump
    // prints it as a decimal number, 0x80 as 128.
    cases.push_back({TRANSFER_OWNERSHIP_CONF, [] {
                         Transfer_ownership_conf m; m.request_id = 1; m.tag = 10; m.scope_id = 5; m.transaction_id = 3;
                         m.version = 2; m.result_flags = 0x80;
                         return build(m);
                     },
                     "21000000 00000001 0000000a 00000005 00000003 00000002 80",
                     "TRANSFER_OWNERSHIP_CONF: request_id=1, tag=10, sid=5, tid=3, result=128",
                     round_trip<Transfer_ownership_conf>()});
    cases.push_back({TRANSFER_OWNERSHIP_IND, [] {
                         Transfer_ownership_ind m; m.tag = 10; m.scope_id = 5; m.transaction_id = 3; m.version = 2;
                         m.old_owner_id = 4; m.new_owner_id = 6;
                         return build(m);
                     },
                     "22000000 0000000a 00000005 00000003 00000002 00000004 00000006",
                     "TRANSFER_OWNERSHIP_IND: tag=10, sid=5, tid=3, old_host_id=4, new_host_id=6",
                     round_trip<Transfer_ownership_ind>()});
    cases.push_back({RECEIVE_CONF, [] { Receive_conf m; m.transaction_id = 3; m.tag = 10; return build(m); },
                     "23000000 00000003 0000000a", "RECEIVE_CONF: tid=3, tag=10", round_trip<Receive_conf>()});
    // The counts of indexes and updates are derived from the vectors, while fragment_count is an
    // independent field: 16 here with 3 indexes. The job follows the lists as raw bytes without a
    // length. The size in the dump is 24 fixed bytes + 3 * 4 for the indexes + 1 for the job = 37.
    cases.push_back({FRAGMENT_DELEGATE_REQ, [] {
                         Fragment_delegate_req m;
                         m.transaction_id = 3; m.execution_id = 7; m.fragment_count = 16;
                         m.fragment_indexes = {4, 9, 12}; m.job = "J";
                         return build(m);
                     },
                     "24000000 00000003 00000007 00000010 00000003 00000000 00000004 00000009 0000000c 4a",
                     "FRAGMENT_DELEGATE_REQ: tid=3 execution_id=7, fragment_count=16, fragment_index_count=3, "
                     "update_count=0 (total pdu size=37) {fragment_index=4, 9, 12} ",
                     round_trip<Fragment_delegate_req>()});
    // Each result carries its own data size, 2 for "ab", because the data has no terminator and
    // another result may follow it.
    cases.push_back({FRAGMENTS_FINISHED_IND, [] {
                         Fragments_finished_ind m;
                         m.execution_id = 7;
                         Fragment_result_record r; r.fragment_index = 4; r.data = "ab";
                         m.results.push_back(r);
                         return build(m);
                     },
                     "25000000 00000007 00000001 00000004 00000002 6162",
                     "FRAGMENTS_FINISHED_IND: execution_id=7, fragment_index_count=1 {index=4, data_size=2} ",
                     round_trip<Fragments_finished_ind>()});
    cases.push_back({CANCEL_TRANSACTION_FRAGMENTS_IND, [] { Cancel_transaction_fragments_ind m; m.transaction_id = 3; return build(m); },
                     "26000000 00000003", "CANCEL_TRANSACTION_FRAGMENTS_IND: tid=3",
                     round_trip<Cancel_transaction_fragments_ind>()});
    cases.push_back({TRANSACTION_END_CF, [] { Transaction_end_cf m; m.transaction_id = 3; m.visibility_id = 9; return build(m); },
                     "27000000 00000003 00000009", "TRANSACTION_END_CF: tid=3, visibility_id=9",
                     round_trip<Transaction_end_cf>()});
    return cases;
}

TEST(Database_messages, golden_layout_and_dump_of_every_type)
{
    const std::vector<Golden> cases = golden_cases();
    // Fails as soon as a type is added without a row here. It is an ASSERT because the index check
    // below means little when a row is missing.
    ASSERT_EQ(cases.size(), NR_OF_PDU_TYPES);
    for (unsigned int i = 0; i < cases.size(); ++i) {
        const Golden& c = cases[i];
        EXPECT_EQ(c.type, i);
        Iovector_ref message(c.make());
        // hex() flattens its input and would hide a message built in several parts, so the single
        // part is checked separately.
        ASSERT_EQ(message->count(), 1u) << c.text;
        EXPECT_EQ(hex(message.get()), strip(c.bytes)) << Pdu::packet_type_to_string(c.type);
        EXPECT_STREQ(Pdu::dump(message.get()), c.text);
        EXPECT_TRUE(c.reparse(message.get())) << Pdu::packet_type_to_string(c.type);
        // The bytes as received from another host dump the same.
        Iovector_ref received(from_hex(c.bytes));
        EXPECT_STREQ(Pdu::dump(received.get()), c.text);
    }
}

// Checks both sides of the boundary: 39 is the last known type, 40 the first unknown one, and 255
// the largest value the type byte can hold.
TEST(Database_messages, names_and_unknown_types)
{
    EXPECT_STREQ(Pdu::packet_type_to_string(0), "SCOPE_CREATE_REQ");
    EXPECT_STREQ(Pdu::packet_type_to_string(38), "CANCEL_TRANSACTION_FRAGMENTS_IND");
    EXPECT_STREQ(Pdu::packet_type_to_string(39), "TRANSACTION_END_CF");
    EXPECT_STREQ(Pdu::packet_type_to_string(40), "*** unknown ***");
    EXPECT_STREQ(Pdu::packet_type_to_string(255), "*** unknown ***");
    // 0x28 is 40, the first unknown type. Bytes after an unknown type, as in the second message,
    // add nothing to the dump.
    for (const char* bytes : {"28000000", "ff000000 00000001"}) {
        Iovector_ref message(from_hex(bytes));
        EXPECT_STREQ(Pdu::dump(message.get()), "*** unknown ***: ");
    }
    // One part of zero bytes has no type byte to read, and it must dump like an unknown type.
    Iovector_ref empty(Iovector::create(1, 0));
    EXPECT_STREQ(Pdu::dump(empty.get()), "*** unknown ***: ");
}

// Covers forms that the golden table leaves out. The first size is 24 fixed bytes + 4 for one
// index + 2 * 8 for two updates = 44, with an empty job adding nothing.
TEST(Database_messages, dump_edge_forms)
{
    Fragment_delegate_req m;
    m.transaction_id = 3;
    m.execution_id = 7;
    m.fragment_indexes = {1};
    m.updates.resize(2);
    m.updates[0].host_id = 2;
    m.updates[0].sequence_number = 8;
    m.updates[1].host_id = 3;
    m.updates[1].sequence_number = 9;
    Iovector_ref message(build(m));
    EXPECT_STREQ(Pdu::dump(message.get()),
                 "FRAGMENT_DELEGATE_REQ: tid=3 execution_id=7, fragment_count=0, "
                 "fragment_index_count=1, update_count=2 (total pdu size=44) {fragment_index=1} "
                 "{update_host_id=2, update_seq=8} {update_host_id=3, update_seq=9} ");
    // Records that claim more than the message holds are printed only as far as they lie in it.
    Iovector_ref lying(from_hex("24000000 00000003 00000007 00000010 000fffff 00000000 00000004"));
    EXPECT_STREQ(Pdu::dump(lying.get()),
                 "FRAGMENT_DELEGATE_REQ: tid=3 execution_id=7, fragment_count=16, "
                 "fragment_index_count=1048575, update_count=0 (total pdu size=28) {fragment_index=4, ");
    // A message cut inside its fixed fields dumps the missing fields as 0.
    Iovector_ref cut(from_hex("08000000 00000003"));
    EXPECT_STREQ(Pdu::dump(cut.get()), "TRANSACTION_END_IND: tid=3, transaction_result=0, visibility_id=0");
    // A message in several parts dumps as its bytes in order.
    Iovector_ref whole(from_hex("15000000 0000000a"));
    // The 8 bytes are divided 5 and 3, which puts the cut inside the tag: its first byte lies in
    // part 0 and the other three in part 1. Reading the tag from one part alone could not give 10.
    // Part 0 is set first and then shortened to 5 bytes. whole is declared before split and is
    // destroyed after it, so pointers into its bytes stay valid throughout.
    Iovector_ref split(Iovector::create(2, 0));
    split->set(0, whole.get(), 0);
    split->set_size(0, 5);
    split->set(1, whole->data(0) + 5, 3);
    EXPECT_STREQ(Pdu::dump(split.get()), "TAG_INFO_REQ: tag=10");
}

// Each message must make parse return false. The row with another type has the right length for
// Scope_create_req, so only the type byte can cause the refusal.
TEST(Database_messages, hostile_input_is_refused)
{
    // The counts near 2^32 are chosen so that 32-bit size arithmetic would wrap. For index count
    // 0xfffffffe, 24 + 4 * 0xfffffffe becomes 16, which seems to fit in the 24 bytes present.
    // Likewise 0x40000000 results of at least 8 bytes wrap to 0. The comparison with the message
    // length has to hold without such wrapping.
    const struct {
        const char* bytes;
        std::function<bool(const Iovector*)> parse;
        // Printed when a message is accepted by mistake, since the rows have no other name.
        const char* why;
    } cases[] = {
        {"0000", [](const Iovector* m) { Scope_create_req r; return parse(m, &r); }, "shorter than the type"},
        {"00000000 00000007", [](const Iovector* m) { Scope_create_req r; return parse(m, &r); }, "shorter than its fields"},
        {"01000000 00000007 02000000", [](const Iovector* m) { Scope_create_req r; return parse(m, &r); }, "another type"},
        {"0f000000 00000005 00000003", [](const Iovector* m) { Data_ind r; return parse(m, &r); }, "shorter than the header"},
        {"14000000 00000002 ffffffff 00000000 00000005 00000000 01000000", [](const Iovector* m) { Join_ind r; return parse(m, &r); }, "scope count larger than the message"},
        {"14000000 00000002 00000000 00ffffff", [](const Iovector* m) { Join_ind r; return parse(m, &r); }, "transaction count larger than the message"},
        {"17000000 63616d", [](const Iovector* m) { Name_info_req r; return parse(m, &r); }, "name without NUL"},
        {"18000000 63616d00 00000005 00000003 0000000a 00000002", [](const Iovector* m) { Name_info_ind r; return parse(m, &r); }, "record cut short"},
        {"16000000 0000000a 00000005 00000003 00000002 00000001 00 40 ff 00 00000001", [](const Iovector* m) { Tag_info_ind r; return parse(m, &r); }, "owner count 255"},
        {"0e000000 00000007 00000003 0000000a 00000002 00000001 00000005 01 a0 ff 6f626a00", [](const Iovector* m) { Update_ind r; return parse(m, &r); }, "owner count 255 in UPDATE_IND"},
        {"0b000000 00000003 0000000a 00000002 00000005 00000001 00000011 fffffff0 01 80 00 00", [](const Iovector* m) { Transaction_update_ind r; return parse(m, &r); }, "reference count near 2^32"},
        {"24000000 00000003 00000007 00000010 fffffffe 00000000", [](const Iovector* m) { Fragment_delegate_req r; return parse(m, &r); }, "index count near 2^32"},
        {"25000000 00000007 00000001 00000004 fffffffc 6162", [](const Iovector* m) { Fragments_finished_ind r; return parse(m, &r); }, "data size near 2^32"},
        {"25000000 00000007 40000000", [](const Iovector* m) { Fragments_finished_ind r; return parse(m, &r); }, "result count larger than the message"},
    };
    for (const auto& c : cases) {
        Iovector_ref message(from_hex(c.bytes));
        EXPECT_FALSE(c.parse(message.get())) << c.why;
    }
    // Owner count 255 with all 255 owners present is well formed.
    Tag_info_ind big;
    big.tag = 1;
    big.versions.resize(1);
    // 255 is the most a one-byte owner count can express. The same count is refused in the table
    // above when the owners are absent, so the refusal there depends on the missing bytes and not
    // on the number.
    big.versions[0].owners.assign(255, 7);
    Iovector_ref message(build(big));
    Tag_info_ind back;
    ASSERT_TRUE(parse(message.get(), &back));
    EXPECT_EQ(back.versions[0].owners.size(), 255u);
    // Only owners was filled before building, so this value shows that parse sets nr_of_owners
    // from the count byte.
    EXPECT_EQ(back.versions[0].nr_of_owners, 255);
}

// The limit is inclusive and belongs to parse: build accepts one record more, and the resulting
// message is refused on reading.
TEST(Database_messages, update_records_are_limited_to_1024)
{
    Transaction_update_ind m;
    m.updates.resize(MAX_UPDATE_RECORDS);
    Iovector_ref fits(build(m));
    Transaction_update_ind back;
    EXPECT_TRUE(parse(fits.get(), &back));
    EXPECT_EQ(back.updates.size(), MAX_UPDATE_RECORDS);
    m.updates.resize(MAX_UPDATE_RECORDS + 1);
    Iovector_ref too_many(build(m));
    // Only the return value is checked; the test makes no promise about what back holds after a
    // refusal.
    EXPECT_FALSE(parse(too_many.get(), &back));
}

// The view reads from the message it is given, so message is declared first and outlives it.
// Without elements the message is just 12 bytes: type, sequence number and transaction id.
TEST(Database_messages, received_views)
{
    Update_ind m;
    m.sequence_number = 0xFFFFFFFEu;
    m.transaction_id = 12;
    Iovector_ref message(build(m));
    Pdu_update_ind view(message.get());
    EXPECT_TRUE(view.is_complete());
    EXPECT_EQ(view.get_sequence_number(), 0xFFFFFFFEu);
    EXPECT_EQ(view.get_transaction_id(), 12u);
    // Byte 11 is the last of the 12 and is returned unchanged. Position 12 is one past the end and
    // already gives nullptr, so a returned pointer can be read for at least one byte.
    EXPECT_EQ(view.limit_position(view.bytes() + 11), view.bytes() + 11);
    EXPECT_EQ(view.limit_position(view.bytes() + 12), nullptr);
    // Six bytes end in the middle of the sequence number. The view can still be constructed, but
    // is_complete reports false and the absent transaction id reads as 0.
    Iovector_ref short_one(from_hex("0e000000 0000"));
    Pdu_update_ind cut(short_one.get());
    EXPECT_FALSE(cut.is_complete());
    EXPECT_EQ(cut.get_transaction_id(), 0u);
}

} // namespace
