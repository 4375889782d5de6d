/*
 * Drives the distributed cache through its public calls and checks what it sends, what it asks of
 * its receivers and what it still holds. Tests about several hosts use Cluster, where a store or
 * removal on one cache reaches the others once loop.pump() runs. Tests about one side use a single
 * cache on a Test_cluster_manager, handing it byte strings built here as if another host had sent
 * them, and calling the membership callbacks directly. Receiver logs creations and destructions as
 * text, so one comparison checks both content and order. Expected messages come from the same
 * builders, which fixes the wire layout.
 */
#include "sched/distcache/distcache.h"

#include "base/log/testing/log_capture.h"
#include "sched/msg/iovector.h"
#include "sched/net/testing/loopback_hosts.h"
#include "sched/net/testing/test_cluster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using QV::DISTCACHE::Distributed_cache;
using QV::NET::TESTING::Loopback_hosts;
using QV::NET::TESTING::flat;
using QV::NET::TESTING::Recording_channel;
using QV::NET::TESTING::Test_cluster_manager;

namespace {

// The number is the four letters read as big-endian bytes, 0x7263636d. The receivers' event texts
// show it in decimal, so changing it means changing those strings too.
const unsigned int RCCM = 1919116141u; // 'rccm'
// Also the index into a manager's global and cluster channel arrays, so a test that sends or
// delivers must use the channel its cache was made with.
const unsigned int CHANNEL = 5;

// A small object whose body is one string.
struct Note : QV::SERIAL::Serializable {
    explicit Note(std::string text = std::string()) : text(std::move(text)) {}
    QV::SERIAL::u32 get_class_id() const override { return RCCM; }
    // Returning this + 1 gives the address just past the object. The body is the string alone; the
    // class id is not written here but sits in the message header, as store_message() shows.
    const Serializable* serialize(QV::SERIAL::Serializer* serializer) const override
    {
        serializer->write(text);
        return this + 1;
    }
    Serializable* deserialize(QV::SERIAL::Deserializer* deserializer) override
    {
        deserializer->read(&text);
        return this + 1;
    }
    std::string text;
};

// Writes down what the cache asks of it: "+host:text" style entries are kept by handle.
struct Receiver : QV::DISTCACHE::IObject_receiver {
    // Reads the body with no check for a short one. A truncated body still yields an entry and a
    // handle, and the cache is then expected to hand it back through destroy_object().
    uint64_t create_object(unsigned int class_id, QV::SERIAL::Deserializer* reader) override
    {
        std::string text;
        reader->read(&text);
        // Handles start at 1 and are never reused, so the first object a receiver makes has handle
        // 1, whatever id its sender gave it.
        const uint64_t handle = ++next;
        entries[handle] = text;
        events.push_back("create " + std::to_string(class_id) + " " + text);
        return handle;
    }
    // host_left tells a departure from an explicit removal, and the event text ends in "left" or
    // "removed" accordingly.
    void destroy_object(unsigned long long handle, bool host_left) override
    {
        // The text must be read before the erase below. An unknown handle would log an empty text,
        // which makes the comparison of events fail instead of passing unnoticed.
        events.push_back("destroy " + entries[handle] + (host_left ? " left" : " removed"));
        entries.erase(handle);
    }
    uint64_t next = 0;
    std::map<uint64_t, std::string> entries;
    std::vector<std::string> events;
};

// Builds a message with one fragment holding the given bytes. The tests pass the result straight
// to deliver() and do not delete it themselves.
QV::MSG::Iovector* bytes(const std::string& data)
{
    QV::MSG::Iovector* message = QV::MSG::Iovector::create(1, data.size());
    // The empty message is a real case in the refusal test, so nothing is copied for it.
    if (!data.empty())
        std::memcpy(message->data(0), data.data(), data.size());
    return message;
}

// Writes the low count bytes of value, highest first: be(0x0102, 2) gives the bytes 1 and 2.
// Higher bytes are dropped, so be(RCCM, 3) loses the leading 'r' and serves to build a header one
// byte short.
std::string be(uint64_t value, int count)
{
    std::string out;
    for (int i = count - 1; i >= 0; --i)
        out += static_cast<char>(value >> (8 * i));
    return out;
}

// Uses the real serializer rather than a hand-written layout, so the expected bodies follow the
// string format that Note::serialize() produces.
std::string text_body(const std::string& text)
{
    QV::SERIAL::Buffer_serializer writer;
    writer.write(text);
    // The size is passed explicitly because the serialized bytes may contain zeros, at which a
    // plain C string would end.
    return std::string(reinterpret_cast<const char*>(writer.get_buffer()),
                       writer.get_buffer_size());
}

// Layout: kind 1, the 8-byte id, the 4-byte class id, then the body. The header is therefore 13
// bytes, a size the refusal test relies on.
std::string store_message(uint64_t id, uint32_t class_id, const std::string& text)
{
    return std::string(1, '\1') + be(id, 8) + be(class_id, 4) + text_body(text);
}

// Layout: kind 0 and the 8-byte id, exactly 9 bytes. The kind is built by count and character
// because a string made from the literal "\0" would be empty.
std::string remove_message(uint64_t id)
{
    return std::string(1, '\0') + be(id, 8);
}

// Hosts 1 to n, each with its cache and a receiver for 'rccm' objects.
struct Cluster {
    // With join false the hosts exist and have receivers, but have not been told of each other
    // until the test joins them.
    explicit Cluster(unsigned int n, bool join = true)
    {
        for (unsigned int id = 1; id <= n; ++id)
            add(id);
        if (join)
            loop.join_all();
    }
    // Adds a host without joining it. The receiver is passed by address, which stays valid when
    // later hosts are added because map elements do not move.
    void add(unsigned int id)
    {
        Test_cluster_manager* cluster = loop.add(id);
        caches[id].reset(new Distributed_cache(CHANNEL, cluster));
        caches[id]->register_receiver(RCCM, &receivers[id]);
    }
    // The order of these members matters: the caches are destroyed first, while the receivers and
    // the managers inside loop, which they point to, still exist.
    Loopback_hosts loop{CHANNEL};
    std::map<unsigned int, Receiver> receivers;
    std::map<unsigned int, std::unique_ptr<Distributed_cache>> caches;
};

} // namespace

TEST(Distributed_cache, stored_objects_reach_every_other_host)
{
    Cluster cluster(3);
    Note note("red");
    cluster.caches[1]->store_object(&note, false);
    cluster.loop.pump();
    // A host does not create its own objects: the storing side's receiver hears nothing.
    EXPECT_TRUE(cluster.receivers[1].events.empty());
    for (unsigned int id : {2u, 3u}) {
        EXPECT_EQ(cluster.receivers[id].events,
                  std::vector<std::string>{"create 1919116141 red"})
            << id;
        uint64_t handle = 0;
        // Received objects are looked up by sender and the sender's id. This is host 1's first
        // store, so its id is 0, while the handle is the receiver's own first one, 1.
        EXPECT_TRUE(cluster.caches[id]->get_received_handle(1, 0, &handle));
        EXPECT_EQ(handle, 1u);
    }
    cluster.caches[1]->remove_object(&note);
    cluster.loop.pump();
    for (unsigned int id : {2u, 3u}) {
        EXPECT_EQ(cluster.receivers[id].events.back(), "destroy red removed") << id;
        EXPECT_EQ(cluster.caches[id]->get_nr_of_received_objects(), 0u);
    }
}

TEST(Distributed_cache, storing_again_removes_the_old_id_before_the_new_one_arrives)
{
    Cluster cluster(2);
    Note note("one");
    cluster.caches[1]->store_object(&note, false);
    // A stored object is not watched for changes, so the cache learns of the new text only through
    // the second store below.
    note.text = "two"; // reaches the others only when stored again
    cluster.loop.pump();
    cluster.caches[1]->store_object(&note, false);
    Recording_channel& sent = cluster.loop.get(1)->global[CHANNEL];
    // The channel keeps what has already been pumped: one message from the first store, two from
    // the second. Removing id 0 before sending id 1 means the other host does not hold both
    // versions at once.
    ASSERT_EQ(sent.sent.size(), 3u);
    EXPECT_EQ(flat(sent.sent[0].message), store_message(0, RCCM, "one"));
    EXPECT_EQ(flat(sent.sent[1].message), remove_message(0));
    EXPECT_EQ(flat(sent.sent[2].message), store_message(1, RCCM, "two"));
    for (const auto& s : sent.sent)
        EXPECT_TRUE(s.flush);
    cluster.loop.pump();
    EXPECT_EQ(cluster.receivers[2].events,
              (std::vector<std::string>{"create 1919116141 one", "destroy one removed",
                                        "create 1919116141 two"}));
    EXPECT_EQ(cluster.caches[2]->get_nr_of_received_objects(), 1u);
    uint64_t handle = 0;
    EXPECT_FALSE(cluster.caches[2]->get_received_handle(1, 0, &handle));
    EXPECT_TRUE(cluster.caches[2]->get_received_handle(1, 1, &handle));
}

TEST(Distributed_cache, a_late_host_gets_global_objects_on_its_global_join_and_the_rest_on_its_cluster_join)
{
    Cluster cluster(3, false);
    cluster.loop.join_all();
    Note global[3] = {Note("g0"), Note("g1"), Note("g2")};
    Note local[2] = {Note("c0"), Note("c1")};
    // Global and cluster-only objects draw ids from one counter: g0 is 0, c0 is 1, g1 is 2, c1 is
    // 3 and g2 is 4. The gaps in the expected ids below come from this.
    cluster.caches[1]->store_object(&global[0], false);
    cluster.caches[1]->store_object(&local[0], true);
    cluster.caches[1]->store_object(&global[1], false);
    cluster.caches[1]->store_object(&local[1], true);
    cluster.caches[1]->store_object(&global[2], false);
    cluster.loop.pump();
    EXPECT_EQ(cluster.receivers[2].entries.size(), 5u);

    // Host 4 gets a cache but is not joined, so the two kinds of join can be reported to host 1
    // one at a time.
    cluster.add(4);
    Test_cluster_manager* one = cluster.loop.get(1);
    one->join(4, true); // the global join alone
    Recording_channel* to_four = one->channel_to(4, CHANNEL);
    ASSERT_NE(to_four, nullptr);
    ASSERT_EQ(to_four->sent.size(), 3u);
    EXPECT_EQ(flat(to_four->sent[0].message), store_message(0, RCCM, "g0"));
    EXPECT_EQ(flat(to_four->sent[1].message), store_message(2, RCCM, "g1"));
    EXPECT_EQ(flat(to_four->sent[2].message), store_message(4, RCCM, "g2"));
    // Calls the cluster membership callbacks directly. The count must then go from 3 to 5: the two
    // cluster-only objects are added and the global ones are not sent again.
    for (auto& callback : one->cluster_membership)
        callback->handle(4, true);
    ASSERT_EQ(to_four->sent.size(), 5u);
    EXPECT_EQ(flat(to_four->sent[3].message), store_message(1, RCCM, "c0"));
    EXPECT_EQ(flat(to_four->sent[4].message), store_message(3, RCCM, "c1"));
    EXPECT_TRUE(to_four->sent[4].flush);
}

TEST(Distributed_cache, a_store_without_receiver_waits_for_one_and_keeps_its_sender)
{
    Cluster cluster(3);
    cluster.caches[3]->unregister_receiver(RCCM);
    Note first("early"), second("later");
    cluster.caches[1]->store_object(&first, false);
    cluster.caches[2]->store_object(&second, false);
    cluster.loop.pump();
    // Both stores have id 0 but come from different hosts, so they must be held as two messages.
    EXPECT_EQ(cluster.caches[3]->get_nr_of_unconsumed_messages(), 2u);
    EXPECT_EQ(cluster.caches[3]->get_nr_of_received_objects(), 0u);

    Receiver pool;
    // Registering replays the held stores at once, in order of arrival, without another pump. The
    // lookups below show that each kept its own sender.
    cluster.caches[3]->register_receiver(RCCM, &pool);
    EXPECT_EQ(pool.events,
              (std::vector<std::string>{"create 1919116141 early", "create 1919116141 later"}));
    EXPECT_EQ(cluster.caches[3]->get_nr_of_unconsumed_messages(), 0u);
    uint64_t handle = 0;
    EXPECT_TRUE(cluster.caches[3]->get_received_handle(1, 0, &handle));
    EXPECT_EQ(handle, 1u);
    EXPECT_TRUE(cluster.caches[3]->get_received_handle(2, 0, &handle));
    EXPECT_EQ(handle, 2u);
}

TEST(Distributed_cache, a_leaving_host_makes_the_receivers_destroy_its_objects)
{
    Cluster cluster(3);
    Note a("a"), b("b"), c("c");
    cluster.caches[2]->store_object(&a, false);
    cluster.caches[2]->store_object(&b, true);
    cluster.caches[3]->store_object(&c, false);
    cluster.loop.pump();
    cluster.caches[2]->remove_object(&a);
    cluster.loop.pump();
    cluster.loop.leave(2);
    // Object a is reported once, as removed, and not again when host 2 leaves. Object b, stored
    // for the cluster only, goes with the host just like a global one would.
    EXPECT_EQ(cluster.receivers[1].events,
              (std::vector<std::string>{"create 1919116141 a", "create 1919116141 b",
                                        "create 1919116141 c", "destroy a removed",
                                        "destroy b left"}));
    EXPECT_EQ(cluster.caches[1]->get_nr_of_received_objects(), 1u); // host 3's
    EXPECT_EQ(cluster.loop.get(1)->channel_to(2, CHANNEL)->releases, 1);
}

TEST(Distributed_cache, without_a_cluster_manager_objects_are_only_kept)
{
    // The cast relies on the factory making a Distributed_cache; the test needs its lookups and
    // counters.
    std::unique_ptr<QV::DISTCACHE::IDistributed_cache> made(QV::DISTCACHE::factory(5, nullptr));
    Distributed_cache* cache = static_cast<Distributed_cache*>(made.get());
    EXPECT_EQ(cache->get_channel(), 5u);
    Note a, b;
    cache->store_object(&a, false);
    cache->store_object(&b, true);
    cache->store_object(&a, false); // a new store, a new id
    cache->store_object(nullptr, false);
    // Starts at a value no store here can give, so a lookup that succeeded without writing the id
    // would show.
    uint64_t id = 99;
    ASSERT_TRUE(cache->get_object_id(&a, &id));
    EXPECT_EQ(id, 2u);
    ASSERT_TRUE(cache->get_object_id(&b, &id));
    EXPECT_EQ(id, 1u);
    cache->remove_object(&a);
    // Neither storing null nor removing an object never stored may change anything: after a is
    // removed, b alone is counted.
    Note never;
    cache->remove_object(&never);
    EXPECT_FALSE(cache->get_object_id(&a, &id));
    EXPECT_EQ(cache->get_nr_of_stored_objects(), 1u);
    // With no manager, a null message and a membership report must both pass without effect.
    cache->process_message(nullptr);
    cache->global_membership_callback(2, true);
    EXPECT_EQ(cache->get_nr_of_received_objects(), 0u);
}

TEST(Distributed_cache, messages_no_sender_writes_are_refused_with_a_debug_line)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Test_cluster_manager manager(1, 1);
    Distributed_cache cache(CHANNEL, &manager);
    Receiver receiver;
    cache.register_receiver(RCCM, &receiver);
    // The sizes sit at the edges of the format. Eight bytes are too few for a kind and an id, so
    // they are refused before the kind matters; nine of kind 2 get as far as the kind. A removal
    // must be exactly 9 bytes, and a store of 12 is one short of its header. The cut store keeps
    // the 13-byte header and 3 bytes of body.
    struct Case {
        std::string message;
        const char* line; // null: taken without a line
    } cases[] = {
        {"", "Refused a distributed cache message of 0 bytes from host 2."},
        {std::string(8, '\1'), "Refused a distributed cache message of 8 bytes from host 2."},
        {std::string(1, '\2') + be(0, 8), "Refused a distributed cache message of kind 2 from host 2."},
        {remove_message(0) + "x", "Refused a distributed cache removal of 10 bytes from host 2."},
        {std::string(1, '\1') + be(0, 8) + be(RCCM, 3),
         "Refused a distributed cache store of 12 bytes from host 2."},
        // A body cut short: the receiver read past its end.
        {store_message(7, RCCM, "cut").substr(0, 16),
         "Dropped distributed cache object 7 from host 2: its receiver could not read it."},
        {remove_message(55), nullptr}, // never received: ignored
        {store_message(8, RCCM, "kept"), nullptr},
    };
    Recording_channel* channel = &manager.global[CHANNEL];
    for (const Case& c : cases) {
        // Clears the log so that a line from an earlier case cannot satisfy this one.
        log.clear();
        channel->deliver(bytes(c.message), 2);
        bool found = false;
        for (const std::string& text : log.texts())
            found = found || (c.line && text == c.line);
        if (c.line) {
            EXPECT_TRUE(found) << c.line;
        }
    }
    // Only object 8 remains. Object 7 must not be recorded, although the receiver did create
    // something for it.
    EXPECT_EQ(cache.get_nr_of_received_objects(), 1u);
    uint64_t handle = 0;
    EXPECT_TRUE(cache.get_received_handle(2, 8, &handle));
    EXPECT_FALSE(cache.get_received_handle(2, 7, &handle));
    // What the receiver made of the cut body was handed back at once.
    EXPECT_EQ(receiver.entries.size(), 1u);
}

TEST(Distributed_cache, a_repeated_store_does_not_make_a_second_entry)
{
    Test_cluster_manager manager(1, 1);
    Distributed_cache cache(CHANNEL, &manager);
    Receiver receiver;
    cache.register_receiver(RCCM, &receiver);
    manager.global[CHANNEL].deliver(bytes(store_message(3, RCCM, "first")), 2);
    manager.global[CHANNEL].deliver(bytes(store_message(3, RCCM, "again")), 2);
    manager.global[CHANNEL].deliver(bytes(store_message(3, RCCM, "other host")), 4);
    // The pair of sender and id identifies an object: the repeat from host 2 is ignored and the
    // first body stands, while id 3 from host 4 is a different object.
    EXPECT_EQ(receiver.events, (std::vector<std::string>{"create 1919116141 first",
                                                         "create 1919116141 other host"}));
    // Held twice before a receiver came: still one entry.
    Test_cluster_manager other(1, 1);
    Distributed_cache waiting(CHANNEL, &other);
    other.global[CHANNEL].deliver(bytes(store_message(3, RCCM, "first")), 2);
    other.global[CHANNEL].deliver(bytes(store_message(3, RCCM, "again")), 2);
    Receiver late;
    waiting.register_receiver(RCCM, &late);
    EXPECT_EQ(late.events, std::vector<std::string>{"create 1919116141 first"});
}

TEST(Distributed_cache, held_stores_of_removed_objects_and_departed_hosts_are_never_made)
{
    Test_cluster_manager manager(1, 1);
    Distributed_cache cache(CHANNEL, &manager);
    Recording_channel* channel = &manager.global[CHANNEL];
    manager.join(2, true);
    manager.join(3, true);
    // Three stores wait here and one survives: the removal drops id 0 of host 2, and host 3's
    // leave drops id 1. Only id 2 may be created when a receiver registers.
    channel->deliver(bytes(store_message(0, RCCM, "removed")), 2);
    channel->deliver(bytes(remove_message(0)), 2);
    channel->deliver(bytes(store_message(1, RCCM, "of a host that left")), 3);
    channel->deliver(bytes(store_message(2, RCCM, "stays")), 2);
    manager.join(3, false);
    EXPECT_EQ(cache.get_nr_of_unconsumed_messages(), 1u);
    Receiver receiver;
    cache.register_receiver(RCCM, &receiver);
    EXPECT_EQ(receiver.events, std::vector<std::string>{"create 1919116141 stays"});
}

TEST(Distributed_cache, stores_waiting_for_a_receiver_are_bounded)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Test_cluster_manager manager(1, 1);
    Distributed_cache cache(CHANNEL, &manager);
    Recording_channel* channel = &manager.global[CHANNEL];
    // Runs to the limit inclusive, so one message more than allowed is delivered. Class 77 has no
    // receiver, which keeps them all waiting, and the last is refused.
    for (size_t i = 0; i <= Distributed_cache::MAX_UNCONSUMED_MESSAGES; ++i)
        channel->deliver(bytes(store_message(i, 77, "")), 2);
    EXPECT_EQ(cache.get_nr_of_unconsumed_messages(), Distributed_cache::MAX_UNCONSUMED_MESSAGES);
    EXPECT_TRUE(log.contains("Refused a distributed cache object of class 0x0000004d from host "
                             "2: too many wait for a receiver."));
    // Bytes too: a few large ones fill the allowance before the count does.
    Test_cluster_manager second(1, 1);
    Distributed_cache bytes_cache(CHANNEL, &second);
    const std::string large(Distributed_cache::MAX_UNCONSUMED_BYTES / 4, 'x');
    // The ids differ, so none is dropped as a repeat. With its header each message is a little
    // over a quarter of the byte limit; three fit, a fourth would pass it, and the expected count
    // is 3 of 5.
    for (uint64_t i = 0; i < 5; ++i)
        second.global[CHANNEL].deliver(bytes(store_message(i, 77, "") + large), 2);
    EXPECT_EQ(bytes_cache.get_nr_of_unconsumed_messages(), 3u);
}

TEST(Distributed_cache, membership_reported_after_the_cache_ended_does_not_reach_it)
{
    Test_cluster_manager manager(1, 1);
    {
        Distributed_cache cache(CHANNEL, &manager);
        EXPECT_TRUE(manager.global[CHANNEL].read_enabled);
        EXPECT_TRUE(manager.cluster[CHANNEL].read_enabled);
    }
    // The cache must detach itself when it is destroyed, since the manager and its channels live
    // on. The calls that follow have no expectation of their own; they exercise the paths that led
    // to the cache.
    EXPECT_EQ(manager.global[CHANNEL].get_read_callback(), nullptr);
    manager.join(2, true); // would reach freed memory
    for (auto& callback : manager.cluster_membership)
        callback->handle(2, true);
    manager.global[CHANNEL].deliver(bytes(store_message(0, RCCM, "x")), 2);
}

TEST(Distributed_cache, objects_stored_on_any_thread_while_hosts_come_and_go)
{
    Test_cluster_manager manager(1, 1);
    Distributed_cache cache(CHANNEL, &manager);
    Receiver receiver;
    cache.register_receiver(RCCM, &receiver);
    const int COUNT = 200;
    // Sized once and never resized while the thread runs: the cache knows a stored object by its
    // address, which must not change between store and removal.
    std::vector<Note> notes(COUNT);
    // Each note causes four global messages: one for the first store, a removal and a store for
    // the second, and one for the final removal. With 200 notes that makes the 800 expected below.
    std::thread storer([&] {
        for (Note& note : notes) {
            cache.store_object(&note, false);
            cache.store_object(&note, false);
            cache.remove_object(&note);
        }
    });
    // Meanwhile this thread lets host 2 join, send one object and leave. What a join sends goes to
    // that host's own channel, so it does not disturb the global count.
    for (int round = 0; round < COUNT; ++round) {
        manager.join(2, true);
        manager.global[CHANNEL].deliver(bytes(store_message(uint64_t(round), RCCM, "x")), 2);
        manager.join(2, false);
    }
    // The thread must have finished before the counts are read, as they are exact only then.
    storer.join();
    EXPECT_EQ(cache.get_nr_of_stored_objects(), 0u);
    EXPECT_EQ(manager.global[CHANNEL].sent_count(), size_t(4 * COUNT));
    EXPECT_TRUE(receiver.entries.empty()); // every one destroyed when host 2 left
}

TEST(Distributed_cache, objects_received_before_their_receiver_went_are_only_forgotten)
{
    Cluster cluster(3);
    Note a("a"), b("b");
    cluster.caches[1]->store_object(&a, false);
    cluster.caches[1]->store_object(&b, false);
    cluster.loop.pump();
    ASSERT_EQ(cluster.caches[2]->get_nr_of_received_objects(), 2u);
    cluster.caches[2]->unregister_receiver(RCCM);
    EXPECT_EQ(cluster.caches[2]->get_receiver(RCCM), nullptr);
    // Taken after unregistering, so the final comparison shows that neither the removal nor the
    // leave reached the old receiver.
    const std::vector<std::string> before = cluster.receivers[2].events;
    // Removed by its host, and the host's leave: no receiver is asked, the entries go.
    cluster.caches[1]->remove_object(&a);
    cluster.loop.pump();
    // Unregistering kept both entries; the removal of a takes one and host 1's leave takes the
    // other.
    EXPECT_EQ(cluster.caches[2]->get_nr_of_received_objects(), 1u);
    cluster.loop.leave(1);
    EXPECT_EQ(cluster.caches[2]->get_nr_of_received_objects(), 0u);
    EXPECT_EQ(cluster.receivers[2].events, before);
    // The host that kept its receiver was told both ways.
    EXPECT_EQ(cluster.receivers[3].events,
              (std::vector<std::string>{"create 1919116141 a", "create 1919116141 b",
                                        "destroy a removed", "destroy b left"}));
}

TEST(Distributed_cache, a_cluster_join_ahead_of_the_global_one_still_reaches_the_host)
{
    Test_cluster_manager manager(1, 1);
    Distributed_cache cache(CHANNEL, &manager);
    Note global("g"), local("c");
    // These get ids 0 and 1, so the cluster join must bring id 1 first and the global join id 0
    // after it.
    cache.store_object(&global, false);
    cache.store_object(&local, true);
    for (auto& callback : manager.cluster_membership)
        callback->handle(4, true);
    Recording_channel* to_four = manager.channel_to(4, CHANNEL);
    ASSERT_NE(to_four, nullptr);
    ASSERT_EQ(to_four->sent.size(), 1u);
    EXPECT_EQ(flat(to_four->sent[0].message), store_message(1, RCCM, "c"));
    // The cluster join alone must open the channel to host 4 for reading, not just for sending.
    EXPECT_TRUE(to_four->read_enabled);
    // The global join then brings the rest, and nothing twice.
    manager.join(4, true);
    ASSERT_EQ(to_four->sent.size(), 2u);
    EXPECT_EQ(flat(to_four->sent[1].message), store_message(0, RCCM, "g"));
    // What the host sends on its channel is heard.
    Receiver receiver;
    cache.register_receiver(RCCM, &receiver);
    to_four->deliver(bytes(store_message(5, RCCM, "from four")), 4);
    EXPECT_EQ(receiver.events, std::vector<std::string>{"create 1919116141 from four"});
}

namespace {
// The texts of the receiver's live entries, in order.
std::vector<std::string> live(const Receiver& receiver)
{
    std::vector<std::string> texts;
    for (const auto& entry : receiver.entries)
        texts.push_back(entry.second);
    // The map is ordered by handle, that is by creation, which depends on the order of arrival.
    // Sorting by text lets a test compare content alone.
    std::sort(texts.begin(), texts.end());
    return texts;
}
} // namespace

// Host 3 hung until the others dropped it, then came back: they saw it leave and join, it saw
// nobody leave, and what either side sent meanwhile was lost.
TEST(Distributed_cache, a_host_taken_back_is_heard_again_and_hears_the_others_afresh)
{
    // Ids to follow below: host 3 stores red as 0 and green as 1; host 1 stores blue as 0, gray as
    // 1 and, during host 3's absence, white as 2.
    Cluster cluster(3);
    Note red("red"), green("green"), blue("blue"), gray("gray"), white("white");
    cluster.caches[3]->store_object(&red, false);
    cluster.caches[3]->store_object(&green, true);
    cluster.caches[1]->store_object(&blue, false);
    cluster.caches[1]->store_object(&gray, true);
    cluster.loop.pump();
    cluster.loop.leave(3);
    cluster.caches[1]->remove_object(&gray);
    cluster.caches[1]->store_object(&white, false);
    cluster.loop.pump();
    // Host 2 has dropped red and green with host 3's leave and gray by its removal. Host 3 heard
    // neither that removal nor the store of white.
    ASSERT_EQ(live(cluster.receivers[2]), (std::vector<std::string>{"blue", "white"}));

    cluster.loop.take_back(3);
    cluster.loop.pump();
    // Each host holds every other host's objects once, under the ids they were stored with.
    EXPECT_EQ(live(cluster.receivers[1]), (std::vector<std::string>{"green", "red"}));
    EXPECT_EQ(live(cluster.receivers[2]),
              (std::vector<std::string>{"blue", "green", "red", "white"}));
    // Gray must be gone although its removal never reached host 3, and blue must appear once
    // although host 3 held it before.
    EXPECT_EQ(live(cluster.receivers[3]), (std::vector<std::string>{"blue", "white"}));
    for (unsigned int id : {1u, 2u})
        for (Note* note : {&red, &green}) {
            // Being sent again after the return must not renumber an object: the id its owner
            // reports has to find it on hosts 1 and 2.
            uint64_t object_id = 0, handle = 0;
            ASSERT_TRUE(cluster.caches[3]->get_object_id(note, &object_id));
            EXPECT_TRUE(cluster.caches[id]->get_received_handle(3, object_id, &handle))
                << note->text << " on host " << id;
        }
    // Host 3 let go of what it had heard before, as the others told it all again.
    uint64_t handle = 0;
    EXPECT_FALSE(cluster.caches[3]->get_received_handle(1, 1, &handle)); // gray
    EXPECT_EQ(cluster.caches[3]->get_nr_of_received_objects(), 2u);
}
