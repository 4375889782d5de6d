// Distributed cache messages come from other hosts. The input is a list of steps: a control
// byte, then for messages a 2-byte length and that many bytes. The control byte's low bits
// pick the sender (hosts 2 to 5) and its upper bits what happens: a message on the global,
// cluster or host channel, the sender joining or leaving, or the receiver registering or
// going. Every entry the receiver made must be destroyed by the end or still be recorded.
#include "sched/distcache/distcache.h"

#include "base/log/testing/log_capture.h"
#include "sched/msg/iovector.h"
#include "sched/net/testing/test_cluster.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

struct Receiver : QV::DISTCACHE::IObject_receiver {
    uint64_t create_object(unsigned int, QV::SERIAL::Deserializer* reader) override
    {
        std::string text;
        reader->read(&text);
        QV::SERIAL::u32 number = 0;
        reader->read(&number);
        live.insert(++next);
        return next;
    }
    void destroy_object(unsigned long long handle, bool) override
    {
        // A handle destroyed twice, or one never made, is a fault of the cache.
        if (!live.erase(handle))
            __builtin_trap();
    }
    uint64_t next = 0;
    std::set<uint64_t> live;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger();
    QV::NET::TESTING::Test_cluster_manager cluster(1, 1);
    Receiver receiver;
    {
        QV::DISTCACHE::Distributed_cache cache(5, &cluster);
        cache.register_receiver(1919116141u, &receiver);
        size_t at = 0;
        while (at < size) {
            const uint8_t control = data[at++];
            const unsigned int host = 2 + (control & 3);
            const unsigned int action = control >> 2;
            if (action >= 3 && action < 8) {
                switch (action) {
                case 3: cluster.join(host, true); break;
                case 4: cluster.join(host, false); break;
                case 5: cache.register_receiver(1919116141u, &receiver); break;
                case 6: cache.unregister_receiver(1919116141u); break;
                default:
                    for (auto& callback : cluster.cluster_membership)
                        callback->handle(host, true);
                    break;
                }
                continue;
            }
            if (at + 2 > size)
                break;
            const size_t length =
                std::min<size_t>((size_t(data[at]) << 8) | data[at + 1], size - at - 2);
            at += 2;
            QV::MSG::Iovector* message = QV::MSG::Iovector::create(1, length);
            if (length)
                std::memcpy(message->data(0), data + at, length);
            at += length;
            QV::NET::TESTING::Recording_channel* channel =
                action % 3 == 0   ? &cluster.global[5]
                : action % 3 == 1 ? &cluster.cluster[5]
                                  : static_cast<QV::NET::TESTING::Recording_channel*>(
                                        cluster.get_channel(5, host));
            channel->deliver(message, host);
        }
        if (cache.get_nr_of_received_objects() > receiver.live.size())
            __builtin_trap();
    }
    return 0;
}
