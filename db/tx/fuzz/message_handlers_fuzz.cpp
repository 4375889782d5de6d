// Database messages from other hosts: the input is a run of messages, each a sender byte, a
// kind byte (bit 0: on the cluster channel; bit 1: element data rather than a message) and a
// 16-bit big-endian length followed by that many bytes. Element data starts with its tag,
// scope id, transaction id and version (big-endian), then the stream itself. Kind bit 5 names
// the sender the synchronizer instead (host 0: host 1 again), bit 6 makes it join (bit 0 set)
// or leave; neither carries bytes. Kind bit 7 registers the class 'Late' (0x4c617465), as a
// module started after the host joined does, and carries no bytes either: data of that class
// that came before is read from then on. Host 2 of a cluster of four, whose synchronizer is
// host 1, takes them all.
#include "base/log/log.h"
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/core/element.h"
#include "db/tx/database_impl.h"
#include "sched/dbnet/message_list.h"
#include "sched/net/testing/test_cluster.h"

#include <cstdint>
#include <cstring>

namespace {

using namespace QV;

class Cell : public DB::Element<Cell, 0x43656c6c> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override
    {
        s->write(value);
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override
    {
        d->read(&value);
        return this + 1;
    }
    SERIAL::i32 value = 0;
};

class Late : public DB::Element<Late, 0x4c617465> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override
    {
        s->write(value);
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override
    {
        d->read(&value);
        return this + 1;
    }
    SERIAL::i32 value = 0;
};

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        LOG::TESTING::start_quiet_logger();
        return true;
    }();
    (void)quiet;
    // A registry of each run's own: a class registered late in one run is not there in the next.
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    manager->register_class(0x43656c6c, &Cell::factory);
    NET::TESTING::Test_cluster_manager cluster(2, 1);
    DBTX::Database_impl* db = new DBTX::Database_impl(manager, 4, false, nullptr, &cluster);
    db->set_replication(true);
    for (unsigned int host : {1u, 3u, 4u})
        cluster.join(host, true);
    cluster.set_synchronizer(1);
    std::size_t at = 0;
    while (size - at >= 4) {
        const uint32_t host = data[at] % 6; // 0 and 5 are no members
        const uint8_t kind = data[at + 1];
        if (kind & 0x80) {
            at += 4;
            if (!manager->is_registered(0x4c617465))
                manager->register_class(0x4c617465, &Late::factory);
            continue;
        }
        if (kind & 0x60) {
            at += 4;
            if (kind & 0x20)
                cluster.set_synchronizer(host ? host : 1);
            else
                cluster.join(host, (kind & 1) != 0);
            continue;
        }
        const std::size_t n = std::min<std::size_t>((data[at + 2] << 8) | data[at + 3],
                                                    size - at - 4);
        const uint8_t* body = data + at + 4;
        at += 4 + n;
        if (kind & 2) {
            if (n < 16)
                continue;
            DBNET::Message_list* list = new DBNET::Message_list;
            MSG::Iovector_ref part(MSG::Iovector::create(1, n - 16));
            if (n > 16)
                std::memcpy(part->data(0), body + 16, n - 16);
            list->enqueue(part.get());
            const uint32_t owners[4] = {kind & 4 ? 2u : 3u, host, 0, 0};
            db->receive_data(host, be32(body), be32(body + 4), be32(body + 8), be32(body + 12),
                             (kind & 8) != 0, (kind & 16) != 0, owners, list);
            continue;
        }
        MSG::Iovector_ref message(MSG::Iovector::create(1, n));
        if (n)
            std::memcpy(message->data(0), body, n);
        db->receive_pdu(message.get(), host, (kind & 1) != 0);
    }
    db->close();
    SERIAL::Deserialization_manager::release(manager);
    return 0;
}
