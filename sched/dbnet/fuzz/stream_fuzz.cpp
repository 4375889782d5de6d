// Feeds arbitrary bytes to the database network layer as messages from other hosts: the input
// is a sequence of records (one byte picking the sender and the channel, two bytes of length,
// the message), delivered on the global or a unicast channel. Element streams that complete
// are forwarded again through a network serializer, whose chunks must read back as DATA_IND
// messages with the end flag only on the last.
#include "sched/dbnet/dbnet_manager.h"
#include "sched/dbnet/messages.h"
#include "sched/net/testing/test_cluster.h"

#include "base/log/testing/log_capture.h"

#include <cstring>
#include <vector>

using namespace QV::DBNET;
using QV::NET::TESTING::Recording_channel;
using QV::NET::TESTING::Test_cluster_manager;

namespace {

class Forwarding_source : public Entry_source {
public:
    explicit Forwarding_source(const Message_list* list) : m_list(list) {}
    std::uint32_t get_tag() const override { return 0xFFFFFFFFu; }
    std::uint32_t get_scope_id() const override { return 0xFFFFFFFEu; }
    std::uint32_t get_transaction_id() const override { return 0x80000000u; }
    std::uint32_t get_version() const override { return 1; }
    bool is_job() const override { return false; }
    const QV::SERIAL::Serializable* get_object(bool) const override { return nullptr; }
    const Message_list* get_received_data(bool) const override { return m_list; }
    void get_owners(std::uint32_t owners[4]) const override
    {
        owners[0] = owners[1] = owners[2] = owners[3] = 0;
    }
    void lock() override {}
    void unlock() override {}
    void release() override { delete this; }

private:
    const Message_list* m_list;
};

class Forwarder : public Message_receiver {
public:
    void receive_pdu(QV::MSG::Iovector* message, std::uint32_t, bool) override
    {
        Pdu::dump(message);
    }
    void receive_data(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                      bool, bool, const std::uint32_t*, Message_list* list) override
    {
        const std::uint32_t parts = list->count();
        Recording_channel channel;
        {
            Net_serializer serializer(&channel, nullptr, 2, QV::NET::MESSAGE_UNICAST, nullptr);
            serializer.enqueue(new Forwarding_source(list), false);
            while (serializer.send_chunk()) {
            }
        }
        if (channel.sent.size() != (parts ? parts : 1))
            __builtin_trap();
        for (std::size_t i = 0; i < channel.sent.size(); ++i) {
            Data_ind d;
            if (!parse(channel.sent[i].message, &d))
                __builtin_trap();
            if (((d.flags & DATA_FLAG_END) != 0) != (i + 1 == channel.sent.size()))
                __builtin_trap();
        }
        delete list;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    Test_cluster_manager cluster(1, 1);
    Forwarder forwarder;
    Dbnet_manager manager(&cluster, &forwarder, "/db/", nullptr, nullptr);
    cluster.join(2, true);
    cluster.join(3, true);
    std::size_t at = 0;
    while (at + 3 <= size) {
        const unsigned int control = data[at];
        const std::size_t length = (std::size_t(data[at + 1]) << 8) | data[at + 2];
        at += 3;
        const std::size_t take = length < size - at ? length : size - at;
        QV::MSG::Iovector* message = QV::MSG::Iovector::create(1, take);
        if (take)
            std::memcpy(message->data(0), data + at, take);
        at += take;
        const unsigned int sender = 1 + (control & 3); // 1 to 4; 1 and 4 have no entry
        if (control & 4) {
            Recording_channel* channel = cluster.channel_to(sender);
            if (channel)
                channel->deliver(message, sender);
            else
                message->unpin();
        } else {
            cluster.global[2].deliver(message, sender);
        }
    }
    return 0;
}
