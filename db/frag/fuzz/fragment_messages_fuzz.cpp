// Fragment messages from other hosts. Three hosts; host 1 runs a fragmented job of five
// fragments, given to hosts 1, 2, 3, 2, 3, while the input is fed to hosts 1 and 2 and the
// hosts' own messages go nowhere.
//
// The input: one byte of flags for host 2 (bit 0: its transaction is not known yet, bit 1: it
// has ended), then records of a sender byte, a target byte and a 16-bit big-endian length
// followed by that many bytes of a message. Sender 0 and 4 are no members. Target bit 0 picks
// host 2 instead of host 1; bit 1 writes the running execution's id into a message to host 1;
// bit 2 makes the sender leave (bit 3 clear) or join again instead, without bytes; bit 4
// retries host 2's held requests, and with bit 5 gives back those still held. After the input hosts 2 and 3 leave, so the execution ends,
// and come back for the next input.
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/frag/testing/fragment_cluster.h"
#include "sched/dbnet/pdu.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace {

using namespace QV;

const SERIAL::u32 STRIPES_ID = 0x53747270;

class Stripes : public DB::Fragmented_job {
public:
    using DB::Fragmented_job::execute_fragment;
    using DB::Fragmented_job::execute_fragment_remote;

    static SERIAL::Serializable* factory() { return new Stripes; }
    SERIAL::u32 get_class_id() const override { return STRIPES_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override
    {
        s->write(width);
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override
    {
        d->read(&width);
        return this + 1;
    }
    bool is_local_only() override { return false; }
    void execute_fragment(DB::Transaction*, uint64_t, uint64_t) override {}
    void execute_fragment_remote(SERIAL::Serializer* s, DB::Transaction*, uint64_t index,
                                 uint64_t) override
    {
        s->write(static_cast<SERIAL::u32>(index));
    }
    void receive_remote_result(SERIAL::Deserializer* d, DB::Transaction*, uint64_t,
                               uint64_t) override
    {
        SERIAL::u32 value = 0;
        d->read(&value);
    }
    bool implements_fragment_to_host_assignment() const override { return true; }
    void assign_fragments_to_hosts(unsigned int* hosts, uint64_t count) override
    {
        static const unsigned int plan[] = {1, 2, 3, 2, 3};
        for (uint64_t i = 0; i < count; ++i)
            hosts[i] = plan[i % 5];
    }

    SERIAL::u32 width = 4;
};

struct World {
    World() : manager(SERIAL::Deserialization_manager::create())
    {
        LOG::TESTING::start_quiet_logger();
        manager->register_class(STRIPES_ID, &Stripes::factory);
        cluster.reset(new DBTX::TESTING::Fragment_cluster(3, manager));
        cluster->set_policy([](const DBTX::TESTING::Sent&) { return 0; });
    }
    // The cluster's thread and every host's workers are joined before the manager goes.
    ~World()
    {
        cluster.reset();
        SERIAL::Deserialization_manager::release(manager);
    }
    SERIAL::Deserialization_manager* manager;
    std::unique_ptr<DBTX::TESTING::Fragment_cluster> cluster;
    uint32_t next_execution = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Destroyed at exit, before the leak check, rather than left running: threads still at
    // work while the process ends are reported as leaks.
    static World world_at_exit;
    World* world = &world_at_exit;
    DBTX::TESTING::Fragment_cluster& cluster = *world->cluster;
    if (size < 1)
        return 0;
    DBTX::TESTING::Loopback_host& two = cluster.host(2);
    two.known = (data[0] & 1) == 0;
    two.ended = (data[0] & 2) != 0;
    DBTX::TESTING::Loopback_host& one = cluster.host(1);
    const uint32_t execution = world->next_execution++;
    Stripes job;
    std::thread caller([&] { one.fragments->execute_fragmented(&one.transaction, &job, 5); });
    while (one.fragments->get_nr_of_active_executions() == 0)
        std::this_thread::yield();

    std::size_t at = 1;
    while (size - at >= 4) {
        const uint32_t sender = data[at] % 5;
        const uint8_t target = data[at + 1];
        const std::size_t n =
            std::min<std::size_t>((data[at + 2] << 8) | data[at + 3], size - at - 4);
        std::string bytes(reinterpret_cast<const char*>(data + at + 4), n);
        at += 4 + n;
        if (target & 4) {
            if (sender == 1 || sender == 0 || sender == 4)
                continue;
            if (target & 8)
                cluster.join(sender);
            else
                cluster.leave(sender);
            continue;
        }
        if (target & 16) {
            two.fragments->retry_held_requests((target & 32) != 0);
            continue;
        }
        const uint32_t to = (target & 1) ? 2 : 1;
        if (to == 1 && (target & 2) && bytes.size() >= 8) {
            bytes[4] = static_cast<char>(execution >> 24);
            bytes[5] = static_cast<char>(execution >> 16);
            bytes[6] = static_cast<char>(execution >> 8);
            bytes[7] = static_cast<char>(execution);
        }
        if (sender == to)
            continue;
        cluster.deliver(bytes, sender, to);
    }
    cluster.leave(2);
    cluster.leave(3);
    caller.join();
    cluster.join(2);
    cluster.join(3);
    two.known = true;
    two.ended = false;
    two.fragments->retry_held_requests();
    cluster.settle();
    return 0;
}
