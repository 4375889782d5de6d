/*
 * Converts scheduler messages between Sched_message and their bytes, and renders them as text for
 * the log. encode() appends a type's fields in the order in which decode() and Pdu::dump() later
 * read them at fixed offsets, so a change to one type's layout touches all three switches and the
 * size table. Both readers look up the size for byte 0 and compare it with the message's length
 * before they read a field. Nothing is kept between calls except the text buffer that each thread
 * has for dump().
 */
#include "sched/jobs/sched_pdu.h"

#include "sched/msg/iovector.h"

#include <cstdio>
#include <cstring>

namespace QV {
namespace SCHED {

namespace {

// Bytes before the records, indexed by Pdu_type and including the four header bytes. A delegate
// request has three numbers and three flags: 4 + 3 * 4 + 3 = 19. An entry larger than what
// encode() writes would make decode() refuse encode()'s own messages; a smaller one would let it
// read past the end.
const std::uint32_t SIZES[] = {19, 16, 20, 16, 16, 14, 12, 12, 16, 13, 4, 5, 8};
// Taken from the table's length, so a new type needs its entry in SIZES before fixed_size() and
// encode() accept it.
const std::uint32_t TYPES = sizeof SIZES / sizeof SIZES[0];

// The argument's type picks the overload, and with it the width on the wire: four bytes for a
// uint32_t, one for a bool. Changing a field's type in Sched_message therefore shifts every field
// written after it.
void put(std::string* out, std::uint32_t value)
{
    // Highest byte first whatever the host's byte order: 0x01020304 is written as 1, 2, 3, 4.
    for (int i = 0; i < 4; ++i)
        *out += static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

void put(std::string* out, bool flag)
{
    *out += flag ? '\1' : '\0';
}

std::uint32_t get(const unsigned char* at)
{
    // Each byte is widened to unsigned before the shift; as a promoted int, a byte of 0x80 or more
    // shifted by 24 would not fit. Reading byte by byte also allows unaligned offsets such as 5
    // and 9.
    return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) |
           (std::uint32_t(at[2]) << 8) | std::uint32_t(at[3]);
}

// The message's bytes in one piece, at most limit of them.
std::string bytes_of(const MSG::Iovector* message, std::uint64_t limit)
{
    std::string out;
    // A null message gives an empty string, so callers must check the length before they index the
    // result.
    if (!message)
        return out;
    // A message may be split anywhere, even inside a number, so parts are joined until the limit
    // is reached. With parts of 3 and 10 bytes and a limit of 5, all of the first and 2 bytes of
    // the second are taken.
    for (std::uint32_t part = 0; part < message->count() && out.size() < limit; ++part) {
        const std::uint64_t want = limit - out.size();
        const std::uint64_t have = message->size(part);
        out.append(message->data(part), static_cast<std::size_t>(have < want ? have : want));
    }
    return out;
}

const char* yes(unsigned char flag)
{
    // Any nonzero byte counts as true, as in decode().
    return flag ? "true" : "false";
}

} // namespace

std::uint32_t fixed_size(std::uint8_t type)
{
    // 0 can stand for an unknown type because the smallest known message has 4 bytes.
    return type < TYPES ? SIZES[type] : 0;
}

MSG::Iovector* encode(const Sched_message& m)
{
    if (m.type >= TYPES)
        return nullptr;
    // The header: the type goes into byte 0, and the other three bytes keep their zeros.
    std::string out(4, '\0');
    out[0] = static_cast<char>(m.type);
    switch (m.type) {
    case JOB_DELEGATE_REQUEST:
        put(&out, m.tag);
        put(&out, m.creation_id);
        put(&out, m.execution_id);
        put(&out, m.needs_gpu);
        put(&out, m.to_all_hosts);
        put(&out, m.single_depend);
        break;
    case JOB_STEAL_REQUEST:
        put(&out, m.tag);
        put(&out, m.creation_id);
        put(&out, m.execution_id);
        break;
    case JOB_STEAL_REPLY:
        put(&out, m.tag);
        put(&out, m.creation_id);
        put(&out, m.execution_id);
        put(&out, m.host);
        break;
    case JOB_RUNNABLE_NOTIFY:
    case JOB_RUNNING_NOTIFY:
    case JOB_EXEC_SYNC_REPLY:
        put(&out, m.tag);
        put(&out, m.creation_id);
        put(&out, m.host);
        break;
    case JOB_DONE_NOTIFY:
        put(&out, m.tag);
        put(&out, m.creation_id);
        put(&out, m.sticky);
        put(&out, m.single_depend);
        break;
    case JOB_PENDING_NOTIFY:
    case JOB_EXEC_SYNC_REQUEST:
        put(&out, m.tag);
        put(&out, m.creation_id);
        break;
    case START_SCHEDULING_NOTIFY:
        put(&out, m.reply_needed);
        put(&out, m.cpu_count);
        put(&out, m.gpu_count);
        break;
    // This type is its header alone, 4 bytes.
    case STOP_SCHEDULING_NOTIFY:
        break;
    case REQUEST_SCHEDULING_STATUS:
        put(&out, m.start);
        break;
    case LOAD_STATUS_NOTIFICATION:
        put(&out, m.load);
        break;
    }
    // Records come last and carry no count; the reader works out their number from the message's
    // length. A steal reply with two updates has 20 + 2 * 8 = 36 bytes.
    if (m.type == JOB_DELEGATE_REQUEST || m.type == JOB_STEAL_REPLY)
        for (const Update_record& u : m.updates) {
            put(&out, u.host);
            put(&out, u.sequence);
        }
    if (m.type == JOB_DONE_NOTIFY)
        for (std::uint32_t t : m.created_tags)
            put(&out, t);
    MSG::Iovector* message = MSG::Iovector::create(1, out.size());
    std::memcpy(message->data(0), out.data(), out.size());
    return message;
}

bool decode(const MSG::Iovector* message, Sched_message* out, std::string* error)
{
    *out = Sched_message();
    const std::uint64_t total = message ? message->total_size() : 0;
    // Covers a null message as well as an empty one, and guarantees that head[0] below exists.
    if (total == 0) {
        *error = "Empty scheduler message.";
        return false;
    }
    const std::string head = bytes_of(message, 1);
    const std::uint8_t type = static_cast<std::uint8_t>(head[0]);
    const std::uint32_t size = fixed_size(type);
    if (size == 0) {
        *error = "Scheduler message of unknown type " + std::to_string(type) + ".";
        return false;
    }
    // Every fixed offset read below lies under size, so this one check covers all the cases of the
    // switch.
    if (total < size) {
        *error = "Scheduler message of type " + std::to_string(type) + " has " +
                 std::to_string(total) + " bytes, fewer than its " + std::to_string(size) + ".";
        return false;
    }
    const bool records = type == JOB_DELEGATE_REQUEST || type == JOB_STEAL_REPLY ||
                         type == JOB_DONE_NOTIFY;
    // Types without records copy only their fixed part, so surplus bytes after it are neither
    // copied nor reported.
    const std::string bytes = bytes_of(message, records ? total : size);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    out->type = type;
    switch (type) {
    case JOB_DELEGATE_REQUEST:
        out->tag = get(b + 4);
        out->creation_id = get(b + 8);
        out->execution_id = get(b + 12);
        out->needs_gpu = b[16] != 0;
        out->to_all_hosts = b[17] != 0;
        out->single_depend = b[18] != 0;
        break;
    case JOB_STEAL_REQUEST:
        out->tag = get(b + 4);
        out->creation_id = get(b + 8);
        out->execution_id = get(b + 12);
        break;
    case JOB_STEAL_REPLY:
        out->tag = get(b + 4);
        out->creation_id = get(b + 8);
        out->execution_id = get(b + 12);
        out->host = get(b + 16);
        break;
    case JOB_RUNNABLE_NOTIFY:
    case JOB_RUNNING_NOTIFY:
    case JOB_EXEC_SYNC_REPLY:
        out->tag = get(b + 4);
        out->creation_id = get(b + 8);
        out->host = get(b + 12);
        break;
    case JOB_DONE_NOTIFY:
        out->tag = get(b + 4);
        out->creation_id = get(b + 8);
        out->sticky = b[12] != 0;
        out->single_depend = b[13] != 0;
        break;
    case JOB_PENDING_NOTIFY:
    case JOB_EXEC_SYNC_REQUEST:
        out->tag = get(b + 4);
        out->creation_id = get(b + 8);
        break;
    case START_SCHEDULING_NOTIFY:
        out->reply_needed = b[4] != 0;
        out->cpu_count = get(b + 5);
        out->gpu_count = get(b + 9);
        break;
    case REQUEST_SCHEDULING_STATUS:
        out->start = b[4] != 0;
        break;
    case LOAD_STATUS_NOTIFICATION:
        out->load = get(b + 4);
        break;
    // STOP_SCHEDULING_NOTIFY ends here, having no fields; unknown types have already returned.
    default:
        break;
    }
    if (type == JOB_DELEGATE_REQUEST || type == JOB_STEAL_REPLY) {
        // Leftover bytes too few for a record are ignored without an error. A delegate request of
        // 31 bytes yields one update from bytes 19 to 26, and the last 4 are dropped.
        for (std::size_t at = size; at + 8 <= bytes.size(); at += 8)
            out->updates.push_back(Update_record{get(b + at), get(b + at + 4)});
    } else if (type == JOB_DONE_NOTIFY) {
        for (std::size_t at = size; at + 4 <= bytes.size(); at += 4)
            out->created_tags.push_back(get(b + at));
    }
    return true;
}

const char* Pdu::dump(const MSG::Iovector* message)
{
    // One buffer per thread: the message logger dumps from whichever thread logs.
    thread_local char text[2048];
    const std::uint64_t total = message ? message->total_size() : 0;
    // 255 lies outside the size table, so a null or empty message is printed as an unknown pdu of
    // type 255.
    const std::uint8_t type =
        total ? static_cast<std::uint8_t>(bytes_of(message, 1)[0]) : static_cast<std::uint8_t>(255);
    const std::uint32_t size = fixed_size(type);
    // Tested before any field is read, as in decode(), but the outcome is a text instead of an
    // error, so a malformed message can still be logged.
    if (size == 0 || total < size) {
        if (size == 0)
            std::snprintf(text, sizeof text, "<unknown pdu of type %u>", static_cast<unsigned>(type));
        else
            std::snprintf(text, sizeof text, "<short pdu of type %u>", static_cast<unsigned>(type));
        return text;
    }
    // Only the fixed part is copied, so the cost of a dump does not grow with the number of
    // records.
    const std::string bytes = bytes_of(message, size);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // Reads at the same offsets as decode(), but prints numbers as signed: 0xFFFFFFFF appears as
    // -1.
    auto d = [b](int at) { return static_cast<int>(get(b + at)); };
    switch (type) {
    case JOB_DELEGATE_REQUEST:
        std::snprintf(text, sizeof text,
                      "Job_delegate_request: tag=%d, creation tid=%d, execution tid=%d, needs "
                      "gpu=%s, is local job=%s, single_dep=%s",
                      d(4), d(8), d(12), yes(b[16]), yes(b[17]), yes(b[18]));
        break;
    case JOB_STEAL_REQUEST:
        std::snprintf(text, sizeof text, "Job_steal_request: tag=%d, creation tid=%d", d(4), d(8));
        break;
    case JOB_STEAL_REPLY:
        std::snprintf(text, sizeof text,
                      "Job_steal_reply: tag=%d, creation tid=%d, execution tid=%d, host_id=%d", d(4),
                      d(8), d(12), d(16));
        break;
    case JOB_RUNNABLE_NOTIFY:
        std::snprintf(text, sizeof text, "Job_runnable_notify: tag=%d, creation tid=%d, host_id=%d",
                      d(4), d(8), d(12));
        break;
    case JOB_RUNNING_NOTIFY:
        std::snprintf(text, sizeof text, "Job_running_notify: tag=%d, creation tid=%d, host_id=%d",
                      d(4), d(8), d(12));
        break;
    case JOB_DONE_NOTIFY:
        std::snprintf(text, sizeof text,
                      "Job_done_notify: tag=%d, creation tid=%d, sticky_flag=%s, single_dep=%s",
                      d(4), d(8), yes(b[12]), yes(b[13]));
        break;
    case JOB_PENDING_NOTIFY:
        std::snprintf(text, sizeof text, "Job_pending_notify: tag=%d, creation tid=%d", d(4), d(8));
        break;
    case JOB_EXEC_SYNC_REQUEST:
        std::snprintf(text, sizeof text, "Job_exec_sync_request: tag=%d, creation tid=%d", d(4),
                      d(8));
        break;
    case JOB_EXEC_SYNC_REPLY:
        std::snprintf(text, sizeof text, "Job_exec_sync_reply: tag=%d, creation tid=%d, host_id=%d",
                      d(4), d(8), d(12));
        break;
    case START_SCHEDULING_NOTIFY:
        std::snprintf(text, sizeof text,
                      "Start_scheduling_notify: reply_needed=%s, no_of_cpus: %d, no_of_gpus: %d",
                      yes(b[4]), d(5), d(9));
        break;
    case STOP_SCHEDULING_NOTIFY:
        std::snprintf(text, sizeof text, "Stop_scheduling_notify");
        break;
    case REQUEST_SCHEDULING_STATUS:
        std::snprintf(text, sizeof text, "Request_scheduling_status: status=%s", yes(b[4]));
        break;
    case LOAD_STATUS_NOTIFICATION:
        std::snprintf(text, sizeof text, "Load_status_notification: load value=%d", d(4));
        break;
    }
    return text;
}

MSG::Iovector* Sched_message_dumper::dump(MSG::Iovector* message)
{
    // The text is passed as an argument to %s, so it is not itself interpreted as a format.
    return MSG::Iovector::printf("%s", Pdu::dump(message));
}

} // namespace SCHED
} // namespace QV
