// Remote log messages come from other hosts: the input is cut into messages (a 2-byte length
// before each) that arrive on one host's log channel, the first as its priority
// announcement; lines go to the sink, the log host is chosen again.
#include "sched/data/log_target_remote.h"

#include "base/log/testing/log_capture.h"
#include "sched/msg/iovector.h"
#include "sched/net/testing/test_cluster.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger();
    QV::NET::TESTING::Test_cluster_manager cluster(1, 1);
    size_t lines = 0;
    QV::DATA::Log_target_remote target(
        &cluster, 3, [&](int, int, const std::string& prefix, const std::string& text) {
            lines += prefix.size() + text.size() + 1;
        });
    cluster.join(2, true);
    QV::NET::TESTING::Recording_channel* channel = cluster.channel_to(2, 4);
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>((size_t(data[at]) << 8) | data[at + 1],
                                               size - at - 2);
        at += 2;
        QV::MSG::Iovector* message = QV::MSG::Iovector::create(1, length);
        if (length)
            std::memcpy(message->data(0), data + at, length);
        at += length;
        channel->deliver(message, 2);
        target.message(QV::SYSTEM::M_DB, QV::LOG::ILogger::DB, 1, 2, "h", "t", false);
    }
    cluster.join(2, false);
    // Every accepted line came out of the input.
    if (lines > size)
        __builtin_trap();
    return 0;
}
