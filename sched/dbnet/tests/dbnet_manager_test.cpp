/*
 * Drives a Dbnet_manager from both ends: a test cluster manager plays the transport and the
 * membership events, and a Receiver records what the manager passes on. Tests let hosts join and
 * leave, feed messages into channels with deliver(), and look at what channels, logger and
 * receiver recorded. Elements to send are stood in for by Counting_source, whose release() shows
 * that the pin came back. Most calls act at once on the test's own thread; tests that need the
 * manager's thread call start() and then wait for the effect.
 */
#include "sched/dbnet/dbnet_manager.h"
#include "sched/http/testing/memory_connection.h"

#include "base/thread/testing/eventually.h"
#include "sched/dbnet/messages.h"
#include "sched/net/testing/test_cluster.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace QV::DBNET;
using QV::MSG::Iovector;
using QV::MSG::Iovector_ref;
using QV::NET::TESTING::Recording_logger;
using QV::NET::TESTING::Test_cluster_manager;

// Pdu results and element results are kept in two groups of vectors, each group with one entry per
// call, so equal indexes belong together. The lists passed to receive_data() belong to the
// receiver from then on and are deleted with it.
class Receiver : public Message_receiver {
public:
    ~Receiver() override
    {
        for (Message_list* list : lists)
            delete list;
    }
    // Just the type byte is copied and no reference is taken, so the message is not used after the
    // call.
    void receive_pdu(Iovector* message, std::uint32_t host, bool multicast) override
    {
        types.push_back(static_cast<std::uint8_t>(message->data(0)[0]));
        hosts.push_back(host);
        multicasts.push_back(multicast);
    }
    // The end flag's owners arrive as a pointer; the first value is copied here and the pointer is
    // not kept.
    void receive_data(std::uint32_t host, std::uint32_t tag, std::uint32_t, std::uint32_t,
                      std::uint32_t, bool job, bool, const std::uint32_t* owners,
                      Message_list* list) override
    {
        data_hosts.push_back(host);
        tags.push_back(tag);
        jobs.push_back(job);
        first_owner.push_back(owners[0]);
        lists.push_back(list);
    }
    std::vector<std::uint8_t> types;
    std::vector<std::uint32_t> hosts;
    std::vector<bool> multicasts;
    std::vector<std::uint32_t> data_hosts, tags, first_owner;
    std::vector<bool> jobs;
    std::vector<Message_list*> lists;
};

// An entry with neither an object nor received data, which is enough to follow its pin. It must be
// made with new, because release() deletes it.
class Counting_source : public Entry_source {
public:
    explicit Counting_source(int* released) : m_released(released) {}
    std::uint32_t get_tag() const override { return 1; }
    std::uint32_t get_scope_id() const override { return 0; }
    std::uint32_t get_transaction_id() const override { return 0; }
    std::uint32_t get_version() const override { return 0; }
    bool is_job() const override { return false; }
    const QV::SERIAL::Serializable* get_object(bool) const override { return nullptr; }
    const Message_list* get_received_data(bool) const override { return nullptr; }
    void get_owners(std::uint32_t owners[4]) const override
    {
        owners[0] = owners[1] = owners[2] = owners[3] = 0;
    }
    void lock() override {}
    void unlock() override {}
    void release() override
    {
        // Counted before the delete, since m_released is a member of the object that goes away.
        ++*m_released;
        delete this;
    }

private:
    int* m_released;
};

// Sets no first flag, so these chunks look like those of a sender that does not mark the start of
// an entry. The owner goes into slot 0, the one Receiver records.
Iovector* data_chunk(std::uint32_t tag, bool end, const char* body, std::uint32_t owner = 0)
{
    Data_ind d;
    d.tag = tag;
    d.flags = end ? DATA_FLAG_END : 0;
    d.owners[0] = owner;
    d.body = body;
    return build(d);
}

TEST(Dbnet_manager, a_host_without_cluster_manager_is_alone)
{
    Receiver receiver;
    // Without a cluster manager the host takes id 1 and is its own synchronizer, so callers need
    // no special case for a single host.
    Dbnet_manager manager(nullptr, &receiver, "/db/", nullptr, nullptr);
    EXPECT_EQ(manager.get_own_id(), 1u);
    EXPECT_EQ(manager.get_global_synchronizer_id(), 1u);
    EXPECT_EQ(manager.get_cluster_synchronizer_id(), 1u);
    EXPECT_TRUE(manager.is_global_synchronizer());
    EXPECT_FALSE(manager.is_network_active());
    EXPECT_EQ(manager.get_nr_of_hosts(), 1u);
    EXPECT_EQ(manager.get_oldest_host(), 1u);
    EXPECT_TRUE(manager.check_host_existing(1));
    EXPECT_FALSE(manager.check_host_existing(2));
    Scope_delete_ind m;
    Iovector_ref message(build(m));
    manager.send(message.get(), 0, true);
    manager.send(message.get(), 2, true);
    manager.send_to_cluster(message.get(), true);
    // The count is back at 1, so none of the three sends, to everyone, to an absent host or to the
    // cluster, kept a reference.
    EXPECT_EQ(message->get_ref_count(), 1u);
    int released = 0;
    // transmit() takes over the source's pin even with no network to send on, so both sources must
    // be released by the time it returns.
    manager.transmit(new Counting_source(&released), false, 0);
    manager.transmit(new Counting_source(&released), false, 3);
    EXPECT_EQ(released, 2);
}

TEST(Dbnet_manager, membership_and_the_oldest_host)
{
    // Cluster and receiver are declared ahead of the manager here and in the tests below: locals
    // are destroyed in reverse order, so the manager, which was given pointers to both, goes
    // first.
    Test_cluster_manager cluster(1, 1);
    Receiver receiver;
    Dbnet_manager manager(&cluster, &receiver, "/db/", nullptr, nullptr);
    cluster.join(5, true);
    // A repeated join must not add a second entry. The count stays 1 and leaves out this host,
    // which has not joined yet.
    cluster.join(5, true);
    EXPECT_EQ(manager.get_nr_of_hosts(), 1u);
    EXPECT_TRUE(manager.check_host_existing(5));
    cluster.join(3, true);
    cluster.join(4, true);
    // The oldest host is the one with the lowest id, not the first to join: 5 came first, yet 3 is
    // returned, then 4 once 3 has left, then 1 when it joins.
    EXPECT_EQ(manager.get_oldest_host(), 3u);
    cluster.join(3, false);
    EXPECT_EQ(manager.get_oldest_host(), 4u);
    EXPECT_FALSE(manager.check_host_existing(3));
    cluster.join(1, true);
    EXPECT_TRUE(manager.check_host_existing(1));
    EXPECT_EQ(manager.get_oldest_host(), 1u);
    const std::uint32_t random = manager.get_random_host();
    // The choice is random, so the test accepts each host present at this point; 3 has left and
    // must not come up.
    EXPECT_TRUE(random == 1 || random == 4 || random == 5);
    // Ids anywhere in 32 bits take no table of that size.
    cluster.join(0xFFFFFFFEu, true);
    EXPECT_TRUE(manager.check_host_existing(0xFFFFFFFEu));
}

TEST(Dbnet_manager, a_host_joining_as_the_synchronizer_is_sent_to_before_it_connected)
{
    Test_cluster_manager cluster(2, 1);
    Receiver receiver;
    Dbnet_manager manager(&cluster, &receiver, "/db/", nullptr, nullptr);
    // Host 1 has joined but no connect() event follows, so the entry and its channel have to come
    // from the join alone.
    cluster.join(1, true);
    EXPECT_TRUE(manager.check_host_existing(1));
    // A new synchronizer is sent this host's reports as soon as it is known.
    Iovector_ref message(build(Scope_delete_ind()));
    manager.send(message.get(), 1, true);
    ASSERT_NE(cluster.channel_to(1), nullptr);
    EXPECT_EQ(cluster.channel_to(1)->sent_count(), 1u);
}

TEST(Dbnet_manager, connecting_a_host_also_creates_the_synchronizer)
{
    Test_cluster_manager cluster(2, 1);
    Receiver receiver;
    Dbnet_manager manager(&cluster, &receiver, "/db/", nullptr, nullptr);
    // No event names host 1, yet an entry for it must exist afterwards, because it is this
    // cluster's synchronizer. The later disconnect takes away host 7.
    cluster.connect(7, true);
    EXPECT_TRUE(manager.check_host_existing(1));
    EXPECT_TRUE(manager.check_host_existing(7));
    cluster.connect(7, false);
    EXPECT_FALSE(manager.check_host_existing(7));
}

TEST(Dbnet_manager, sends_and_logs_by_destination)
{
    Test_cluster_manager cluster(1, 1);
    Recording_logger logger;
    Receiver receiver;
    Dbnet_manager manager(&cluster, &receiver, "/db/", nullptr, &logger);
    // The manager registers its dumper while it is constructed, before a message is sent; the
    // logger uses it to turn logged messages into text.
    ASSERT_EQ(logger.dumpers.count(1u), 1u);
    EXPECT_STREQ(logger.dumpers[1]->get_prefix(), "DBN");
    cluster.join(2, true);
    Tag_info_req m;
    m.tag = 10;
    Iovector_ref message(build(m));
    // Destination 0 goes to the global channel, a host id to that host's own channel. Four sends
    // give three log entries, because the one to host 9 finds no entry.
    manager.send(message.get(), 0, false);
    manager.send(message.get(), 2, true);
    manager.send(message.get(), 9, true); // no entry: dropped, not logged
    manager.send_to_cluster(message.get(), false);
    EXPECT_EQ(cluster.global[2].sent.size(), 1u);
    ASSERT_NE(cluster.channel_to(2), nullptr);
    EXPECT_EQ(cluster.channel_to(2)->sent.size(), 1u);
    EXPECT_TRUE(cluster.channel_to(2)->sent[0].flush);
    EXPECT_EQ(cluster.cluster[2].sent.size(), 1u);
    ASSERT_EQ(logger.entries.size(), 3u);
    EXPECT_EQ(logger.entries[0].type, QV::NET::MESSAGE_GLOBAL);
    EXPECT_EQ(logger.entries[1].type, QV::NET::MESSAGE_UNICAST);
    EXPECT_EQ(logger.entries[1].host, 2u);
    EXPECT_EQ(logger.entries[2].type, QV::NET::MESSAGE_CLUSTER);
    Iovector_ref text(logger.dumpers[1]->dump(message.get()));
    // The text is taken with its size, since the iovector's bytes need not end with a 0 byte.
    EXPECT_EQ(std::string(text->data(0), text->size(0)), "TAG_INFO_REQ: tag=10");
}

TEST(Dbnet_manager, received_messages_reach_the_receiver)
{
    Test_cluster_manager cluster(1, 1);
    Receiver receiver;
    Dbnet_manager manager(&cluster, &receiver, "/db/", nullptr, nullptr);
    cluster.join(2, true);
    Lock_tag_req m;
    // The same message comes in by both ways; the multicast flag tells the receiver which one,
    // true for the global channel and false for the host's own.
    cluster.global[2].deliver(build(m), 2);
    cluster.channel_to(2)->deliver(build(m), 2);
    ASSERT_EQ(receiver.types.size(), 2u);
    EXPECT_EQ(receiver.types[0], LOCK_TAG_REQ);
    EXPECT_TRUE(receiver.multicasts[0]);
    EXPECT_FALSE(receiver.multicasts[1]);
}

TEST(Dbnet_manager, element_streams_are_reassembled_per_host_and_channel)
{
    Test_cluster_manager cluster(1, 1);
    Receiver receiver;
    Dbnet_manager manager(&cluster, &receiver, "/db/", nullptr, nullptr);
    cluster.join(2, true);
    // From a host without entry: dropped, and its end chunk delivers nothing.
    cluster.global[2].deliver(data_chunk(10, false, "x"), 9);
    cluster.global[2].deliver(data_chunk(10, true, "y"), 9);
    EXPECT_TRUE(receiver.data_hosts.empty());
    // The same element once on the global channel and once unicast: two separate lists.
    cluster.global[2].deliver(data_chunk(10, false, "g1"), 2);
    cluster.channel_to(2)->deliver(data_chunk(10, false, "u1"), 2);
    cluster.global[2].deliver(data_chunk(10, true, "g2", 4), 2);
    cluster.channel_to(2)->deliver(data_chunk(10, true, "u2"), 2);
    ASSERT_EQ(receiver.lists.size(), 2u);
    // The owners are taken from the end chunk: g1 carried owner 0 and g2 carried 4. The global
    // stream ended first, so it is entry 0.
    EXPECT_EQ(receiver.first_owner[0], 4u);
    const char* expected[2][2] = {{"g1", "g2"}, {"u1", "u2"}};
    for (int l = 0; l < 2; ++l) {
        ASSERT_EQ(receiver.lists[l]->count(), 2u);
        for (int i = 0; i < 2; ++i) {
            // Each part holds the chunk's body without the DATA_IND header, in the order of
            // arrival.
            Iovector_ref part(receiver.lists[l]->get_next());
            EXPECT_EQ(std::string(part->data(0), part->size(0)), expected[l][i]);
        }
    }
    // Shorter than the header: dropped.
    Iovector_ref cut(Iovector::create(1, 20));
    std::memset(cut->data(0), 0, 20);
    cut->data(0)[0] = DATA_IND;
    // deliver() uses up one reference, as it does with the messages passed to it straight from
    // build(); this one is for it, the other stays with cut.
    cut->pin();
    cluster.global[2].deliver(cut.get(), 2);
    EXPECT_EQ(receiver.lists.size(), 2u);
    // DATA_IND messages are handled by the manager itself, so not even the short one shows up as a
    // plain message.
    EXPECT_TRUE(receiver.types.empty());
}

TEST(Dbnet_manager, transmitted_entries_stream_from_the_manager_thread)
{
    Test_cluster_manager cluster(1, 1);
    Receiver receiver;
    Dbnet_manager manager(&cluster, &receiver, "/db/", nullptr, nullptr);
    // Queued entries are streamed by the manager's thread, so nothing would arrive without
    // start().
    ASSERT_EQ(manager.start(), 0);
    cluster.join(2, true);
    int released = 0;
    manager.transmit(new Counting_source(&released), false, 2);
    // A source with nothing to serialize still yields a message. The wait is needed because it is
    // sent on another thread.
    ASSERT_TRUE(cluster.channel_to(2)->wait_for(1));
    manager.transmit(new Counting_source(&released), false, 0);
    ASSERT_TRUE(cluster.global[2].wait_for(1));
}

using QV::HTTP::TESTING::Memory_connection;

TEST(Dbnet_manager, dump_page)
{
    // The part of the page that comes before the result, the same in each answer compared below.
    const char* head = "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n<HTML><HEAD>\r\n"
                       "<TITLE>Old Messages</TITLE>\r\n</HEAD><BODY>\r\n<H1>Old Messages</H1>\r\n";
    Receiver receiver;
    {
        Dbnet_manager manager(nullptr, &receiver, "/db/", nullptr, nullptr);
        Memory_connection page("/db/dump_messages.html");
        EXPECT_TRUE(manager.dump_messages_page_handler(&page));
        EXPECT_EQ(page.header("Content-Type"), "text/html");
        EXPECT_EQ(page.text(), std::string(head) + "Logging is not enabled.\r\n</BODY></HTML>\r\n");
    }
    // The first number is this host's id; it ends up in the file name, dump-3.txt.
    Test_cluster_manager cluster(3, 1);
    Recording_logger logger;
    Dbnet_manager manager(&cluster, &receiver, "/db/", nullptr, &logger);
    // What the logger will report as the number of dumped messages; a negative value, used further
    // down, means that the dump failed.
    logger.dump_result = 12;
    // A visit only offers the form that dumps: writing a file is an action.
    Memory_connection visit("/db/dump_messages.html");
    manager.dump_messages_page_handler(&visit);
    EXPECT_EQ(logger.dumped_to, "");
    EXPECT_NE(visit.text().find("<form method=\"post\" action=\"/db/dump_messages.html\""),
              std::string::npos);
    // The same address reached by the form's post, which is what makes the handler write the file.
    Memory_connection done = Memory_connection::action("/db/dump_messages.html");
    manager.dump_messages_page_handler(&done);
    EXPECT_EQ(logger.dumped_to, "dump-3.txt");
    EXPECT_EQ(done.text(), std::string(head) +
                               "12 messages where dumped to \"dump-3.txt\".\r\n</BODY></HTML>\r\n");
    logger.dump_result = -1;
    Memory_connection failed = Memory_connection::action("/db/dump_messages.html");
    manager.dump_messages_page_handler(&failed);
    EXPECT_EQ(failed.text(),
              std::string(head) + "Could not dump to \"dump-3.txt\".\r\n</BODY></HTML>\r\n");
}

} // namespace

#include "sched/net/local_cluster.h"

namespace {

TEST(Dbnet_manager, runs_alone_through_the_local_cluster_manager)
{
    QV::CLUSTER::Local_cluster_manager cluster;
    Receiver receiver;
    Dbnet_manager manager(&cluster, &receiver, "/db/", nullptr, nullptr);
    ASSERT_EQ(manager.start(), 0);
    EXPECT_EQ(manager.get_own_id(), 1u);
    EXPECT_TRUE(manager.is_global_synchronizer());
    EXPECT_FALSE(manager.is_network_active());
    // This host itself is not in the count, so a host alone has 0, unlike the manager without a
    // cluster manager, which reports 1.
    EXPECT_EQ(manager.get_nr_of_hosts(), 0u);
    // Streams to all hosts reach nobody and end; the entry's pin comes back.
    std::atomic<int> released{0};
    // The release may come from the manager's thread while the test reads the count, so the plain
    // int of Counting_source is replaced by an atomic; the pointer handed to the base goes unused.
    class Source : public Counting_source {
    public:
        Source(int* dummy, std::atomic<int>* count) : Counting_source(dummy), m_count(count) {}
        void release() override
        {
            ++*m_count;
            delete this;
        }

    private:
        std::atomic<int>* m_count;
    };
    int unused = 0;
    // One stream to all hosts and one to a host that does not exist: neither has a receiver, but
    // both pins must come back.
    manager.transmit(new Source(&unused, &released), false, 0);
    manager.transmit(new Source(&unused, &released), false, 2);
    EXPECT_TRUE(QV::THREAD::TESTING::eventually([&] { return released.load() >= 2; }));
    // The wait ends at 2 or more; this check then shows that no pin was given back twice.
    EXPECT_EQ(released.load(), 2);
}

} // namespace

namespace {

// A stream that its host's departure cut off counts no more against the limit on element
// data once the host is back: the next element arrives whole, and one past the limit is
// still dropped.
TEST(Dbnet_manager, a_stream_cut_off_by_a_departure_leaves_no_count_behind)
{
    Test_cluster_manager cluster(1, 1);
    Receiver receiver;
    Dbnet_manager manager(&cluster, &receiver, "/db/", nullptr, nullptr);
    // The numbers are chosen around this limit. The 8 bytes of element 10 are cut off by the
    // departure; if they still counted, the 8 bytes of element 11 would make 16 and be dropped.
    manager.set_max_stream_bytes(12);
    cluster.join(2, true);
    cluster.global[2].deliver(data_chunk(10, false, "12345678"), 2);
    cluster.join(2, false);
    cluster.join(2, true);
    cluster.global[2].deliver(data_chunk(11, false, "abcd"), 2);
    cluster.global[2].deliver(data_chunk(11, true, "efgh"), 2);
    ASSERT_EQ(receiver.tags, std::vector<std::uint32_t>{11});
    ASSERT_EQ(receiver.lists[0]->count(), 2u);
    for (const char* expected : {"abcd", "efgh"}) {
        Iovector_ref part(receiver.lists[0]->get_next());
        EXPECT_EQ(std::string(part->data(0), part->size(0)), expected);
    }
    // 10 bytes fit below 12, but the next 3 make 13, so element 12 is dropped and the receiver
    // still has one tag.
    cluster.global[2].deliver(data_chunk(12, false, "1234567890"), 2);
    cluster.global[2].deliver(data_chunk(12, true, "abc"), 2);
    EXPECT_EQ(receiver.tags.size(), 1u);
}


TEST(Dbnet_manager, a_host_that_left_is_not_called_back_through_its_channel)
{
    // The transport keeps a host's channel after the host left, and may still run what it
    // holds: a pending write callback, or the read callback of a message that was waiting.
    // Meanwhile the manager's thread streams to the host, through a channel that is full every
    // other round.
    Test_cluster_manager cluster(1, 1);
    Receiver receiver;
    Dbnet_manager manager(&cluster, &receiver, "/db/", nullptr, nullptr);
    ASSERT_EQ(manager.start(), 0);
    cluster.join(2, true);
    // The same channel object serves host 2 in each round, so the pointer can be kept across
    // departures.
    QV::NET::TESTING::Recording_channel* channel = cluster.channel_to(2);
    ASSERT_NE(channel, nullptr);
    std::vector<int> released(100, 0);
    for (int round = 0; round < 100; ++round) {
        // Round 0 uses the join made above; later rounds bring back the host that left at the end
        // of the round before.
        if (round)
            cluster.join(2, true);
        // Even rounds let the stream run, odd rounds leave it waiting for a write callback, so the
        // departure meets both states.
        channel->accepting = round % 2 == 0;
        for (int i = 0; i < 3; ++i)
            manager.transmit(new Counting_source(&released[round]), false, 2);
        // No wait before this: the manager's thread may be in the middle of the three entries when
        // the host goes.
        cluster.join(2, false);
        // Both callbacks must be gone as soon as join() returns, because the transport may use the
        // channel right after it.
        ASSERT_EQ(channel->get_write_callback(), nullptr) << "round " << round;
        ASSERT_EQ(channel->get_read_callback(), nullptr) << "round " << round;
        ASSERT_FALSE(channel->write_enabled);
        // Plays the late transport: the channel has room again and a message comes in. Neither may
        // reach the manager's former entry for the host, which is why the receiver stays empty.
        channel->accepting = true;
        channel->writable();
        channel->deliver(build(Scope_delete_ind()), 2);
    }
    EXPECT_TRUE(receiver.types.empty());
    // One release of the channel for each of the 100 departures, no more and no less.
    EXPECT_EQ(channel->releases, 100);
    // A host that joins again streams through the same channel.
    cluster.join(2, true);
    // Forgets what the earlier rounds sent, so that wait_for(1) can be met only by the new entry.
    // The channel still accepts data from the last round.
    channel->clear();
    int again = 0;
    manager.transmit(new Counting_source(&again), false, 2);
    EXPECT_TRUE(channel->wait_for(1));
}

} // namespace

namespace {

// Like data_chunk(), but with the flag byte given as it is, so that a test can set the first flag.
Iovector* flagged_chunk(std::uint32_t tag, std::uint8_t flags, const char* body)
{
    Data_ind d;
    d.tag = tag;
    d.flags = flags;
    d.body = body;
    return build(d);
}

// A link started afresh (the others dropped this host or the sender and took it back) cuts
// an element stream where it was: the part before the cut must not be joined to what comes
// after it, on either side.
TEST(Dbnet_manager, an_element_stream_cut_where_the_link_started_afresh_is_not_joined_to_the_next)
{
    const std::uint8_t FIRST = DATA_FLAG_FIRST, END = DATA_FLAG_END;
    // The tail of element 10 in the second case and the whole of it in the third look alike:
    // unmarked chunks, the last with the end flag. What differs is that the sender marked a first
    // chunk before, with element 9. The manager has to remember this across the departure to drop
    // the one and deliver the other.
    const struct {
        const char* name;
        // tag, flags, body; tag 0: host 2 is seen to leave and join again here.
        std::vector<std::tuple<std::uint32_t, std::uint8_t, const char*>> chunks;
        std::vector<std::uint32_t> tags;
        std::vector<std::string> bodies; // of the last element received
    } cases[] = {
        {"the head of a cut stream, then a new one",
         {{10, FIRST, "old"}, {11, FIRST, "n1"}, {11, END, "n2"}},
         {11},
         {"n1", "n2"}},
        {"the tail of a cut stream, then a new one",
         {{9, FIRST | END, "a"}, {0, 0, ""}, {10, 0, "t1"}, {10, END, "t2"}, {11, FIRST | END, "w"}},
         {9, 11},
         {"w"}},
        {"a sender that marks no first chunk",
         {{10, 0, "p1"}, {10, END, "p2"}},
         {10},
         {"p1", "p2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, since what the manager learned about host 2 would otherwise
        // carry over into the next one.
        Test_cluster_manager cluster(1, 1);
        Receiver receiver;
        Dbnet_manager manager(&cluster, &receiver, "/db/", nullptr, nullptr);
        cluster.join(2, true);
        for (const auto& chunk : c.chunks) {
            if (std::get<0>(chunk) == 0) {
                cluster.join(2, false);
                cluster.join(2, true);
                continue;
            }
            cluster.channel_to(2)->deliver(
                flagged_chunk(std::get<0>(chunk), std::get<1>(chunk), std::get<2>(chunk)), 2);
        }
        EXPECT_EQ(receiver.tags, c.tags);
        // back() below is undefined on an empty vector, so the test stops here if nothing was
        // delivered.
        ASSERT_FALSE(receiver.lists.empty());
        std::vector<std::string> bodies;
        // get_next() takes the part out of the list, so the count falls to 0 and the loop ends.
        while (receiver.lists.back()->count()) {
            Iovector_ref part(receiver.lists.back()->get_next());
            bodies.emplace_back(part->data(0), part->size(0));
        }
        EXPECT_EQ(bodies, c.bodies);
    }
}

} // namespace
