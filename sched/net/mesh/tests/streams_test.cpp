// The stream between two hosts of a real cluster (an etcd server of the test's own, two
// managers in this process on selectors of their own): what a sender's thread writes itself
// and what the selector writes for it keep one order, and a host that only receives still
// acknowledges, so a sender whose queue filled up can send again. Messages for a channel the
// receiver has not opened yet are held for it, within bounds, and dropped when their sender
// leaves.
#include "sched/msg/iovector.h"
#include "sched/msg/selector.h"
#include "sched/net/mesh/mesh_cluster.h"
#include "sched/net/mesh/testing/cluster_processes.h"
#include "sched/net/mesh/testing/local_host.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QV;
using QV::NET::MESH::TESTING::Local_host;

const double LIMIT = 10.0;

// The number a message carries in its first bytes; lets the message go.
std::uint32_t number_of(MSG::Iovector* message)
{
    std::uint32_t number = 0;
    if (message->total_size() >= sizeof number)
        std::memcpy(&number, message->data(0), sizeof number);
    message->unpin();
    return number;
}

// Collects the numbers the messages carry, on the receiving selector's thread.
struct Inbox {
    NET::Channel* channel = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::uint32_t> numbers;

    void read()
    {
        MSG::Iovector* message = nullptr;
        unsigned int sender = 0;
        while (channel->receive(&message, &sender)) {
            const std::uint32_t number = number_of(message);
            std::lock_guard<std::mutex> guard(lock);
            numbers.push_back(number);
            changed.notify_all();
        }
    }
    bool wait_for(std::size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::duration<double>(LIMIT),
                                [&] { return numbers.size() >= count; });
    }
};

MSG::Iovector* numbered(std::uint32_t number, std::size_t size)
{
    MSG::Iovector* message = MSG::Iovector::create(1, size);
    std::memset(message->data(0), 'm', size);
    std::memcpy(message->data(0), &number, sizeof number);
    return message;
}

// Queues the message; when the host's queue is full, waits (bounded) until it takes more.
bool send_waiting(NET::Channel* out, MSG::Iovector* message)
{
    const bool taken = out->send(message, false);
    message->unpin();
    if (taken)
        return true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!out->can_send() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return out->can_send();
}

// The numbers of what a channel holds, read without a callback.
std::vector<std::uint32_t> held(NET::Channel* channel)
{
    std::vector<std::uint32_t> numbers;
    MSG::Iovector* message = nullptr;
    unsigned int sender = 0;
    while (channel->receive(&message, &sender))
        numbers.push_back(number_of(message));
    return numbers;
}

class Mesh_streams : public ::testing::Test {
protected:
    // Two hosts of a fresh cluster, connected, each queueing at most queue_limit bytes.
    void connect(std::uint64_t queue_limit)
    {
        std::string error;
        ASSERT_TRUE(m_etcd.start(&error)) << error;
        NET::MESH::Mesh_options options;
        options.etcd_endpoint = m_etcd.endpoint();
        options.cluster_name = "streams";
        options.lease_ttl = 2;
        options.poll_interval = 0.05;
        options.queue_limit = queue_limit;
        ASSERT_TRUE(NET::MESH::read_secret_file(
            m_folder.write_private("secret", "the-streams-secret-0123456789").c_str(),
            &options.secret, &error))
            << error;
        options.listen_address.set_from_string("127.0.0.61:0");
        ASSERT_TRUE(a.start(options));
        options.listen_address.set_from_string("127.0.0.62:0");
        ASSERT_TRUE(b.start(options));
        ASSERT_TRUE(a.wait_connected(1, LIMIT));
        ASSERT_TRUE(b.wait_connected(1, LIMIT));
        inbox.channel = b.cluster()->get_channel(4, a.cluster()->get_own_id());
        inbox.channel->set_read_callback(new EVENT::Event0<Inbox>(&inbox, &Inbox::read));
        inbox.channel->enable_read_callback();
        out = a.cluster()->get_channel(4, b.cluster()->get_own_id());
        ASSERT_NE(out, nullptr);
    }

    NET::MESH::TESTING::Etcd_server m_etcd;
    NET::MESH::TESTING::Scratch_folder m_folder;
    Local_host a, b;
    Inbox inbox;
    NET::Channel* out = nullptr;
};

TEST_F(Mesh_streams, flushed_and_batched_messages_from_two_threads_keep_the_order_they_were_sent_in)
{
    connect(4194304);
    // Sent in turns from this thread (flushed ones it may write itself) and from a callback
    // on the sending host's selector (written by the flush after it), so that what either
    // writes lands between what the other queued.
    struct Relay {
        NET::Channel* out = nullptr;
        std::mutex* order = nullptr;
        std::uint32_t* next = nullptr;
        std::atomic<int> runs{0};
        void run()
        {
            std::lock_guard<std::mutex> guard(*order);
            MSG::Iovector* message = numbered((*next)++, 64);
            out->send(message, true);
            message->unpin();
            ++runs;
        }
    };
    std::mutex order;
    std::uint32_t next = 0;
    Relay relay;
    relay.out = out;
    relay.order = &order;
    relay.next = &next;
    MSG::Deferred_callback on_selector(a.selector());
    on_selector.set_callback(new EVENT::Event0<Relay>(&relay, &Relay::run));
    const int ROUNDS = 300;
    for (int i = 0; i < ROUNDS; ++i) {
        {
            std::lock_guard<std::mutex> guard(order);
            MSG::Iovector* message = numbered(next++, 64);
            out->send(message, i % 3 != 0);
            message->unpin();
        }
        on_selector.signal();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (relay.runs.load() <= i && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        ASSERT_EQ(relay.runs.load(), i + 1);
    }
    ASSERT_TRUE(inbox.wait_for(2 * ROUNDS));
    std::lock_guard<std::mutex> guard(inbox.lock);
    ASSERT_EQ(inbox.numbers.size(), 2u * ROUNDS);
    for (std::uint32_t i = 0; i < inbox.numbers.size(); ++i)
        ASSERT_EQ(inbox.numbers[i], i);
    on_selector.unsignal();
}

TEST_F(Mesh_streams, a_host_that_only_receives_acknowledges_so_a_full_queue_drains)
{
    // Far less than the whole transfer: the sender goes on only as acknowledgements come,
    // and nothing travels the other way for them to ride with.
    const std::uint64_t QUEUE_LIMIT = 32768;
    connect(QUEUE_LIMIT);
    const std::uint32_t COUNT = 400;
    int refusals = 0;
    for (std::uint32_t i = 0; i < COUNT; ++i) {
        MSG::Iovector* message = numbered(i, 1024);
        const bool taken = out->send(message, i % 2 == 0);
        message->unpin();
        if (!taken) {
            ++refusals;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!out->can_send() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(out->can_send()) << "after message " << i;
        }
    }
    EXPECT_GT(refusals, 0);
    ASSERT_TRUE(inbox.wait_for(COUNT));
    std::lock_guard<std::mutex> guard(inbox.lock);
    ASSERT_EQ(inbox.numbers.size(), COUNT);
    for (std::uint32_t i = 0; i < COUNT; ++i)
        ASSERT_EQ(inbox.numbers[i], i);
}

TEST_F(Mesh_streams, what_arrives_for_channels_not_opened_yet_is_held_within_bounds)
{
    LOG::TESTING::Log_capture log(0xFFF);
    connect(4194304);
    const std::uint32_t sender = a.cluster()->get_own_id();
    const std::uint32_t receiver = b.cluster()->get_own_id();
    const std::string drop_line = "Messages from host " + std::to_string(sender) + " for channel ";
    struct Case {
        const char* name;
        std::uint32_t first_channel;
        std::uint32_t channels;
        std::uint32_t per_channel;
        std::size_t size;
        bool opened_first;
        // What the receiver finds when it opens the channels afterwards: the first so many
        // channels hold the first so many messages each, the others nothing.
        std::uint32_t channels_held;
        std::uint32_t messages_held;
        // Drops are told once per channel, not per message.
        std::size_t drop_lines;
    };
    const std::size_t MIB = 1048576;
    const Case cases[] = {
        {"many messages on one channel", 100, 1, 5000, 64, false, 1, 4096, 1},
        {"one channel opened before the messages came", 200, 1, 5000, 64, true, 1, 5000, 0},
        {"one message each on many channels", 1000, 100, 1, 64, false, 64, 1, 36},
        {"many large messages on one channel", 2000, 1, 20, MIB, false, 1, 16, 1},
        {"within every bound", 3000, 10, 10, 64, false, 10, 10, 0},
    };
    std::size_t sentinels = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        std::vector<NET::Channel*> in;
        if (c.opened_first)
            for (std::uint32_t i = 0; i < c.channels; ++i)
                in.push_back(b.cluster()->get_channel(c.first_channel + i, sender));
        for (std::uint32_t i = 0; i < c.channels; ++i) {
            NET::Channel* channel = a.cluster()->get_channel(c.first_channel + i, receiver);
            for (std::uint32_t m = 0; m < c.per_channel; ++m)
                ASSERT_TRUE(send_waiting(channel, numbered(m, c.size))) << "message " << m;
        }
        // One stream per sender: once this arrived, so did everything sent before it.
        ASSERT_TRUE(send_waiting(out, numbered(0, 8)));
        ASSERT_TRUE(inbox.wait_for(++sentinels));
        if (!c.opened_first)
            for (std::uint32_t i = 0; i < c.channels; ++i)
                in.push_back(b.cluster()->get_channel(c.first_channel + i, sender));
        for (std::uint32_t i = 0; i < c.channels; ++i) {
            const std::vector<std::uint32_t> numbers = held(in[i]);
            const std::uint32_t expected = i < c.channels_held ? c.messages_held : 0;
            ASSERT_EQ(numbers.size(), expected) << "channel " << c.first_channel + i;
            for (std::uint32_t m = 0; m < expected; ++m)
                ASSERT_EQ(numbers[m], m) << "channel " << c.first_channel + i;
        }
        std::set<std::string> told;
        std::size_t lines = 0;
        for (const std::string& text : log.texts())
            if (text.compare(0, drop_line.size(), drop_line) == 0) {
                ++lines;
                told.insert(text);
            }
        EXPECT_EQ(lines, c.drop_lines);
        EXPECT_EQ(told.size(), c.drop_lines);
    }
}

TEST_F(Mesh_streams, what_a_host_that_left_sent_to_channels_not_opened_is_dropped)
{
    connect(4194304);
    struct Leaves {
        std::atomic<int> count{0};
        void changed(unsigned int, bool joined)
        {
            if (!joined)
                ++count;
        }
    };
    Leaves leaves;
    b.cluster()->add_membership_callback(
        new EVENT::Event2<Leaves, unsigned int, bool>(&leaves, &Leaves::changed));
    const std::uint32_t sender = a.cluster()->get_own_id();
    NET::Channel* unicast = a.cluster()->get_channel(9, b.cluster()->get_own_id());
    NET::Channel* global = a.cluster()->get_global_channel(9);
    for (std::uint32_t m = 0; m < 10; ++m) {
        ASSERT_TRUE(send_waiting(unicast, numbered(m, 64)));
        ASSERT_TRUE(send_waiting(global, numbered(m, 64)));
    }
    ASSERT_TRUE(send_waiting(out, numbered(0, 8)));
    ASSERT_TRUE(inbox.wait_for(1));
    a.stop();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (leaves.count.load() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(leaves.count.load(), 1);
    EXPECT_TRUE(held(b.cluster()->get_channel(9, sender)).empty());
    EXPECT_TRUE(held(b.cluster()->get_global_channel(9)).empty());
}

} // namespace
