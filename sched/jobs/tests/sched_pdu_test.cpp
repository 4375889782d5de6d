#include "sched/jobs/sched_pdu.h"

#include "sched/msg/iovector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace QV::SCHED;
using QV::MSG::Iovector;

std::string hex(const Iovector* message)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint64_t i = 0; i < message->size(0); ++i) {
        const unsigned char c = static_cast<unsigned char>(message->data(0)[i]);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

Iovector* from_bytes(const std::string& bytes)
{
    Iovector* message = Iovector::create(1, bytes.size());
    if (!bytes.empty())
        std::memcpy(message->data(0), bytes.data(), bytes.size());
    return message;
}

Sched_message with(std::uint8_t type)
{
    Sched_message m;
    m.type = type;
    m.tag = 0x80000001u; // above 2^31: dumped as a negative number
    m.creation_id = 7;
    m.execution_id = 9;
    return m;
}

TEST(Sched_pdu, every_type_as_bytes_and_text)
{
    struct Case {
        Sched_message message;
        const char* bytes;
        const char* text;
    };
    Sched_message delegate = with(JOB_DELEGATE_REQUEST);
    delegate.needs_gpu = true;
    delegate.single_depend = true;
    delegate.updates = {{2, 5}, {3, 0xFFFFFFFFu}};
    Sched_message steal_reply = with(JOB_STEAL_REPLY);
    steal_reply.host = 4;
    steal_reply.updates = {{1, 2}};
    Sched_message refused = with(JOB_STEAL_REPLY);
    Sched_message runnable = with(JOB_RUNNABLE_NOTIFY);
    runnable.host = 3;
    Sched_message running = with(JOB_RUNNING_NOTIFY);
    running.host = 3;
    Sched_message done = with(JOB_DONE_NOTIFY);
    done.sticky = true;
    done.created_tags = {11, 12};
    Sched_message reply = with(JOB_EXEC_SYNC_REPLY);
    reply.host = 2;
    Sched_message start;
    start.type = START_SCHEDULING_NOTIFY;
    start.reply_needed = true;
    start.cpu_count = 8;
    Sched_message status;
    status.type = REQUEST_SCHEDULING_STATUS;
    status.start = true;
    Sched_message load;
    load.type = LOAD_STATUS_NOTIFICATION;
    load.load = 6;
    Sched_message stop;
    stop.type = STOP_SCHEDULING_NOTIFY;
    const std::vector<Case> cases = {
        {delegate, "00000000800000010000000700000009010001000000020000000500000003ffffffff",
         "Job_delegate_request: tag=-2147483647, creation tid=7, execution tid=9, needs gpu=true, "
         "is local job=false, single_dep=true"},
        {with(JOB_STEAL_REQUEST), "01000000800000010000000700000009",
         "Job_steal_request: tag=-2147483647, creation tid=7"},
        {steal_reply, "0200000080000001000000070000000900000004" "0000000100000002",
         "Job_steal_reply: tag=-2147483647, creation tid=7, execution tid=9, host_id=4"},
        {refused, "0200000080000001000000070000000900000000",
         "Job_steal_reply: tag=-2147483647, creation tid=7, execution tid=9, host_id=0"},
        {runnable, "03000000800000010000000700000003",
         "Job_runnable_notify: tag=-2147483647, creation tid=7, host_id=3"},
        {running, "04000000800000010000000700000003",
         "Job_running_notify: tag=-2147483647, creation tid=7, host_id=3"},
        {done, "05000000800000010000000701000000000b0000000c",
         "Job_done_notify: tag=-2147483647, creation tid=7, sticky_flag=true, single_dep=false"},
        {with(JOB_PENDING_NOTIFY), "060000008000000100000007",
         "Job_pending_notify: tag=-2147483647, creation tid=7"},
        {with(JOB_EXEC_SYNC_REQUEST), "070000008000000100000007",
         "Job_exec_sync_request: tag=-2147483647, creation tid=7"},
        {reply, "08000000800000010000000700000002",
         "Job_exec_sync_reply: tag=-2147483647, creation tid=7, host_id=2"},
        {start, "09000000010000000800000000",
         "Start_scheduling_notify: reply_needed=true, no_of_cpus: 8, no_of_gpus: 0"},
        {stop, "0a000000", "Stop_scheduling_notify"},
        {status, "0b00000001", "Request_scheduling_status: status=true"},
        {load, "0c00000000000006", "Load_status_notification: load value=6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QV::MSG::Iovector_ref message(encode(c.message));
        ASSERT_TRUE(message);
        EXPECT_EQ(hex(message.get()), c.bytes);
        EXPECT_EQ(std::string(Pdu::dump(message.get())), c.text);
        Sched_message back;
        std::string error;
        ASSERT_TRUE(decode(message.get(), &back, &error)) << error;
        QV::MSG::Iovector_ref again(encode(back));
        EXPECT_EQ(hex(again.get()), c.bytes);
        Sched_message_dumper dumper;
        QV::MSG::Iovector_ref text(dumper.dump(message.get()));
        EXPECT_EQ(std::string(text->data(0), text->size(0)), c.text);
    }
}

TEST(Sched_pdu, messages_from_other_hosts_are_checked)
{
    struct Case {
        std::string bytes;
        bool ok;
        const char* error;
        const char* text;
    };
    const std::vector<Case> cases = {
        {std::string("\x0d\0\0\0", 4), false, "Scheduler message of unknown type 13.",
         "<unknown pdu of type 13>"},
        {std::string("\x01\0\0\0\0\0\0\x05", 8), false,
         "Scheduler message of type 1 has 8 bytes, fewer than its 16.", "<short pdu of type 1>"},
        {"", false, "Empty scheduler message.", "<unknown pdu of type 255>"},
        // Reserved bytes are ignored, flags other than 0 are true, and a record cut short at
        // the end is not read.
        {std::string("\x0b\xff\xff\xff\x02", 5), true, "", "Request_scheduling_status: status=true"},
        {std::string("\x05\0\0\0\0\0\0\x01\0\0\0\x02\0\0", 14) + std::string("\0\0\0\x09\0\0", 6),
         true, "", "Job_done_notify: tag=1, creation tid=2, sticky_flag=false, single_dep=false"},
    };
    for (const Case& c : cases) {
        QV::MSG::Iovector_ref message(from_bytes(c.bytes));
        Sched_message decoded;
        std::string error;
        EXPECT_EQ(decode(message.get(), &decoded, &error), c.ok) << c.text;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(std::string(Pdu::dump(message.get())), c.text);
    }
    QV::MSG::Iovector_ref done(from_bytes(std::string("\x05\0\0\0\0\0\0\x01\0\0\0\x02\0\0", 14) +
                                          std::string("\0\0\0\x09\0\0", 6)));
    Sched_message decoded;
    std::string error;
    ASSERT_TRUE(decode(done.get(), &decoded, &error));
    EXPECT_EQ(decoded.created_tags, std::vector<std::uint32_t>{9});
    // A message in several parts reads as its bytes in order.
    QV::MSG::Iovector_ref parts(Iovector::create(2, 0));
    const char first[] = {0x0c, 0, 0, 0, 0};
    const char second[] = {0, 0, 0x2a};
    parts->set(0, first, sizeof first);
    parts->set(1, second, sizeof second);
    ASSERT_TRUE(decode(parts.get(), &decoded, &error)) << error;
    EXPECT_EQ(decoded.load, 42u);
    EXPECT_STREQ(Pdu::dump(parts.get()), "Load_status_notification: load value=42");
    EXPECT_EQ(fixed_size(JOB_DELEGATE_REQUEST), 19u);
    EXPECT_EQ(fixed_size(13), 0u);
}

} // namespace
