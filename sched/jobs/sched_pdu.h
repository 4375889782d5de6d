// The messages schedulers of a cluster exchange on the scheduler channel: byte 0 the type,
// bytes 1 to 3 zero, then the fields as unsigned 32-bit big-endian numbers and one-byte flags
// without padding, then repeated records. decode() takes a message from another host and
// checks it; encode() writes one.
#ifndef SCHED_JOBS_SCHED_PDU_H
#define SCHED_JOBS_SCHED_PDU_H

#include "sched/net/net.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV {
namespace MSG {
class Iovector;
}
namespace SCHED {

enum Pdu_type : std::uint8_t {
    JOB_DELEGATE_REQUEST = 0,
    JOB_STEAL_REQUEST = 1,
    JOB_STEAL_REPLY = 2,
    JOB_RUNNABLE_NOTIFY = 3,
    JOB_RUNNING_NOTIFY = 4,
    JOB_DONE_NOTIFY = 5,
    JOB_PENDING_NOTIFY = 6,
    JOB_EXEC_SYNC_REQUEST = 7,
    JOB_EXEC_SYNC_REPLY = 8,
    START_SCHEDULING_NOTIFY = 9,
    STOP_SCHEDULING_NOTIFY = 10,
    REQUEST_SCHEDULING_STATUS = 11,
    LOAD_STATUS_NOTIFICATION = 12,
};

// A database update the receiver must have seen before it runs the job.
struct Update_record {
    std::uint32_t host = 0;
    std::uint32_t sequence = 0;
    bool operator==(const Update_record& o) const { return host == o.host && sequence == o.sequence; }
};

// The fields of any scheduler message; each type uses its own (see encode()).
struct Sched_message {
    std::uint8_t type = 0;
    std::uint32_t tag = 0;
    std::uint32_t creation_id = 0;
    std::uint32_t execution_id = 0;
    // Steal reply: the new schedule host (0: refused); notifications: the sender; exec sync
    // reply: the requester.
    std::uint32_t host = 0;
    bool needs_gpu = false;
    bool to_all_hosts = false;
    bool single_depend = false;
    bool sticky = false;
    bool reply_needed = false;
    // Request_scheduling_status: start (true) or stop accepting jobs.
    bool start = false;
    std::uint32_t cpu_count = 0;
    std::uint32_t gpu_count = 0;
    std::uint32_t load = 0;
    std::vector<Update_record> updates;
    std::vector<std::uint32_t> created_tags;
};

// The bytes of a message's type before its records; 0 for an unknown type.
std::uint32_t fixed_size(std::uint8_t type);
// A new one-part message (one reference for the caller); null for an unknown type.
MSG::Iovector* encode(const Sched_message& message);
// False, with the reason, for an unknown type or a message shorter than its fixed part.
// Records are read while a whole one remains.
bool decode(const MSG::Iovector* message, Sched_message* out, std::string* error);

class Pdu {
public:
    // The one-line text of a message's fixed part, in a buffer of the calling thread that
    // its next call overwrites.
    static const char* dump(const MSG::Iovector* message);
};

// A steal reply being built: the request's job and the thief (0 when refused), then the
// updates the thief must have seen before it runs the job.
class Pdu_steal_conf {
public:
    explicit Pdu_steal_conf(std::size_t updates)
    {
        m_message.type = JOB_STEAL_REPLY;
        m_message.updates.reserve(updates);
    }
    Sched_message& message() { return m_message; }
    void add_update(std::uint32_t host, std::uint32_t sequence)
    {
        m_message.updates.push_back(Update_record{host, sequence});
    }
    // A new message of 20 bytes and 8 per update (one reference for the caller).
    MSG::Iovector* create() const { return encode(m_message); }

private:
    Sched_message m_message;
};

// The scheduler's messages as text for the message logger.
class Sched_message_dumper : public NET::Message_dumper {
public:
    const char* get_prefix() override { return "SCH"; }
    MSG::Iovector* dump(MSG::Iovector* message) override;
};

} // namespace SCHED
} // namespace QV

#endif
