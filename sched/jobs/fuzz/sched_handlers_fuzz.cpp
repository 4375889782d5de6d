// Scheduler messages from other hosts reach the handlers of one host: the first byte picks the
// sender (a member, another member, or a host that never connected) and whether the message
// came to all hosts or to this one; the rest is the message. The host keeps its state from
// input to input, so that a message meets records earlier ones made.
#include "base/serial/serial.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "sched/jobs/sched_impl.h"
#include "sched/msg/iovector.h"
#include "sched/net/testing/test_cluster.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct Host {
    Host()
        : manager(QV::SERIAL::Deserialization_manager::create()),
          database(new QV::DBTX::Database_impl(manager, 4, false)), cluster(1, 1)
    {
        // Transactions 1 and 2 stay open, so that delegations of jobs in them are queued.
        first = database->get_global_scope()->start_transaction();
        second = database->get_global_scope()->start_transaction();
        scheduler.reset(new QV::SCHED::Sched_impl(&cluster, nullptr, database, nullptr,
                                                  "/sched/", &logger, 1, 1));
        cluster.connect(2, true);
        cluster.connect(3, true);
    }

    QV::SERIAL::Deserialization_manager* manager;
    QV::DBTX::Database_impl* database;
    QV::DB::Transaction* first;
    QV::DB::Transaction* second;
    QV::NET::TESTING::Recording_logger logger;
    QV::NET::TESTING::Test_cluster_manager cluster;
    std::unique_ptr<QV::SCHED::Sched_impl> scheduler;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Host* host = new Host;
    if (size < 1)
        return 0;
    const unsigned int senders[] = {2, 3, 9, 1};
    const unsigned int sender = senders[data[0] & 3];
    const bool unicast = (data[0] & 4) != 0;
    QV::MSG::Iovector* message = QV::MSG::Iovector::create(1, size - 1);
    if (size > 1)
        std::memcpy(message->data(0), data + 1, size - 1);
    QV::NET::TESTING::Recording_channel* channel =
        unicast ? static_cast<QV::NET::TESTING::Recording_channel*>(
                      host->cluster.get_channel(3, sender))
                : &host->cluster.global[3];
    channel->deliver(message, sender);
    // What the host sent in answer, and what it logged, is not kept from input to input: over
    // millions of inputs the log alone grew past the fuzzer's memory limit.
    host->cluster.global[3].clear();
    for (auto& entry : host->cluster.unicast)
        entry.second->clear();
    host->logger.entries.clear();
    host->logger.entries.shrink_to_fit();
    return 0;
}
