/*
 * Feeds entries to a Net_serializer and checks the messages that reach a recording channel: how
 * data is cut into chunks, which flags, owners and flush marks each chunk carries, and when the
 * entry is released. Body writes a chosen number of bytes, and Test_source wraps it, or a list of
 * received messages, as a queue entry. Each test using Fixture queues entries or leaves the queue
 * empty, then calls send_chunk or lets the fixture end, and looks at the parsed messages. A
 * counter outside the entries records releases, since a released entry deletes itself.
 */
#include "sched/dbnet/net_serializer.h"

#include "sched/dbnet/messages.h"
#include "sched/net/testing/test_cluster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace QV::DBNET;
using QV::MSG::Iovector;
using QV::MSG::Iovector_ref;
using QV::NET::TESTING::Recording_channel;
using QV::NET::TESTING::Recording_logger;

// Writes `bytes` single bytes, then an optional block, then enqueues `nested` copies of
// another object.
class Body : public QV::SERIAL::Serializable {
public:
    Body(std::uint32_t bytes, std::uint32_t block = 0) : m_bytes(bytes), m_block(block) {}
    QV::SERIAL::u32 get_class_id() const override { return 0x5f546573; }
    const Serializable* serialize(QV::SERIAL::Serializer* s) const override
    {
        // The loop writes byte by byte, so chunk limits can fall anywhere in this part, while the
        // block below is handed over in a single write.
        for (std::uint32_t i = 0; i < m_bytes; ++i)
            s->write(static_cast<QV::SERIAL::u8>(i));
        if (m_block) {
            const std::string block(m_block, 'b');
            s->write(block.data(), block.size());
        }
        if (nested)
            s->enqueue(nested, nested_count);
        return this + 1;
    }
    Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }

    const Serializable* nested = nullptr;
    QV::SERIAL::u32 nested_count = 0;

private:
    std::uint32_t m_bytes;
    std::uint32_t m_block;
};

// Entry with fixed header values that the tests compare literally. It must be created with new,
// and its pointer must not be used after release, which deletes it.
class Test_source : public Entry_source {
public:
    Test_source(const QV::SERIAL::Serializable* object, int* released)
        : m_object(object), m_released(released)
    {
    }
    std::uint32_t get_tag() const override { return 10; }
    std::uint32_t get_scope_id() const override { return 5; }
    std::uint32_t get_transaction_id() const override { return 0xFFFFFFFFu; }
    std::uint32_t get_version() const override { return 2; }
    bool is_job() const override { return job_entry; }
    const QV::SERIAL::Serializable* get_object(bool job) const override
    {
        // Asked for the job, it answers job_object, which stays null unless a test sets it.
        return job ? job_object : m_object;
    }
    const Message_list* get_received_data(bool) const override { return received; }
    void get_owners(std::uint32_t owners[4]) const override
    {
        // The ids 3 and 5 are what the tests look for in the chunk that ends an element; the other
        // two slots stay zero.
        owners[0] = 3;
        owners[1] = 5;
        owners[2] = owners[3] = 0;
    }
    void lock() override {}
    void unlock() override {}
    void release() override
    {
        // The counter belongs to the test, so it can still be read after the delete that follows.
        ++*m_released;
        delete this;
    }

    bool job_entry = false;
    const QV::SERIAL::Serializable* job_object = nullptr;
    const Message_list* received = nullptr;

private:
    const QV::SERIAL::Serializable* m_object;
    int* m_released;
};

// Declaration order matters: deferred takes the selector's address and the serializer takes those
// of the channel, logger and deferred callback. Members are destroyed in reverse, so the
// serializer ends while all of these still exist.
struct Fixture {
    Recording_channel channel;
    Recording_logger logger;
    QV::MSG::Selector_impl selector;
    QV::MSG::Deferred_callback deferred{&selector};
    Net_serializer serializer{&channel, &logger, 7, QV::NET::MESSAGE_UNICAST, &deferred};

    // A failed parse is reported but does not stop the test, and the index is not checked here, so
    // callers assert the number of sent messages first.
    Data_ind chunk(std::size_t i)
    {
        Data_ind d;
        EXPECT_TRUE(parse(channel.sent[i].message, &d));
        return d;
    }
};

TEST(Net_serializer, empty_queue_returns_false_at_once)
{
    Fixture f;
    EXPECT_FALSE(f.serializer.send_chunk());
    EXPECT_TRUE(f.channel.sent.empty());
}

TEST(Net_serializer, a_40000_byte_element_goes_as_16384_16384_7232)
{
    Fixture f;
    Body body(40000 - 12); // the identity and class id take 12 bytes
    int released = 0;
    f.serializer.enqueue(new Test_source(&body, &released), false);
    // Queueing must by itself switch on the write callback and signal the deferred callback,
    // before any send_chunk call.
    EXPECT_TRUE(f.channel.write_enabled);
    EXPECT_TRUE(f.deferred.is_signalled());
    // Everything went out and nothing else is queued.
    EXPECT_FALSE(f.serializer.send_chunk());
    ASSERT_EQ(f.channel.sent.size(), 3u);
    // Two full chunks take 2 * 16384 = 32768 bytes, which leaves 40000 - 32768 = 7232 for the
    // last.
    const std::size_t sizes[] = {16384, 16384, 7232};
    for (std::size_t i = 0; i < 3; ++i) {
        Data_ind d = f.chunk(i);
        EXPECT_EQ(d.body.size(), sizes[i]) << i;
        EXPECT_EQ(d.tag, 10u);
        EXPECT_EQ(d.scope_id, 5u);
        EXPECT_EQ(d.transaction_id, 0xFFFFFFFFu);
        EXPECT_EQ(d.version, 2u);
        const bool last = i == 2;
        EXPECT_EQ((d.flags & DATA_FLAG_END) != 0, last) << i;
        EXPECT_EQ(f.channel.sent[i].flush, last) << i;
        // Owners travel only with the chunk that ends the element; earlier chunks carry zeros.
        EXPECT_EQ(d.owners[0], last ? 3u : 0u);
        EXPECT_EQ(d.owners[1], last ? 5u : 0u);
        EXPECT_EQ(d.flags & (DATA_FLAG_JOB | DATA_FLAG_RESULT), 0);
    }
    EXPECT_EQ(released, 1);
    // One log entry is expected for each chunk, with the host number 7 given to the serializer in
    // the fixture.
    EXPECT_EQ(f.logger.entries.size(), 3u);
    EXPECT_EQ(f.logger.entries[0].host, 7u);
    EXPECT_FALSE(f.serializer.send_chunk());
}

TEST(Net_serializer, a_100000_byte_block_travels_alone)
{
    Fixture f;
    Body body(8192 - 12, 100000); // half a chunk, then the block
    int released = 0;
    f.serializer.enqueue(new Test_source(&body, &released), false);
    f.serializer.send_chunk();
    ASSERT_EQ(f.channel.sent.size(), 2u);
    // The first chunk holds 12 + 8180 = 8192 bytes. It is sent half full rather than topped up to
    // 16384 from the block.
    EXPECT_EQ(f.chunk(0).body.size(), 8192u);
    EXPECT_FALSE(f.chunk(0).flags & DATA_FLAG_END);
    // The block is larger than a full chunk and still arrives as one message, which also carries
    // the end flag.
    EXPECT_EQ(f.chunk(1).body.size(), 100000u);
    EXPECT_TRUE(f.chunk(1).flags & DATA_FLAG_END);
}

TEST(Net_serializer, nested_objects_follow_in_the_same_stream)
{
    Fixture f;
    Body inner(100);
    Body outer(50);
    outer.nested = &inner;
    outer.nested_count = 2;
    int released = 0;
    f.serializer.enqueue(new Test_source(&outer, &released), false);
    f.serializer.send_chunk();
    // The outer object's chunk goes when it is done, without the end flag; the two inner
    // copies share the last chunk.
    ASSERT_EQ(f.channel.sent.size(), 2u);
    EXPECT_EQ(f.chunk(0).body.size(), 12u + 50u);
    EXPECT_FALSE(f.chunk(0).flags & DATA_FLAG_END);
    EXPECT_TRUE(f.channel.sent[0].flush);
    EXPECT_TRUE(f.chunk(1).flags & DATA_FLAG_END);
    // Each inner copy brings its own 12 bytes of identity and class id, so the chunk holds 2 * 112
    // = 224 bytes.
    EXPECT_EQ(f.chunk(1).body.size(), 2u * (12 + 100));
    EXPECT_EQ(f.chunk(1).owners[0], 3u);
    EXPECT_EQ(released, 1);
}

TEST(Net_serializer, job_and_result_flags)
{
    Fixture f;
    Body element(4), job(4);
    int released = 0;
    Test_source* result = new Test_source(&element, &released);
    // Both entries report is_job, so the second argument of enqueue makes the difference: false
    // sends the element, flagged as a result, and true sends the job object, flagged as a job.
    result->job_entry = true;
    Test_source* job_entry = new Test_source(&element, &released);
    job_entry->job_entry = true;
    job_entry->job_object = &job;
    f.serializer.enqueue(result, false);
    f.serializer.enqueue(job_entry, true);
    while (f.serializer.send_chunk()) {
    }
    ASSERT_EQ(f.channel.sent.size(), 2u);
    EXPECT_EQ(f.chunk(0).flags, DATA_FLAG_FIRST | DATA_FLAG_END | DATA_FLAG_RESULT);
    EXPECT_EQ(f.chunk(1).flags, DATA_FLAG_FIRST | DATA_FLAG_END | DATA_FLAG_JOB);
    EXPECT_EQ(released, 2);
}

TEST(Net_serializer, forwarded_lists_share_their_bytes_and_end_on_the_last)
{
    Fixture f;
    Message_list received;
    const char* texts[] = {"one", "two", "three"};
    for (const char* text : texts) {
        Iovector_ref part(Iovector::printf("%s", text));
        received.enqueue(part.get());
    }
    int released = 0;
    // No object is given, because the bytes come from the received list.
    Test_source* source = new Test_source(nullptr, &released);
    source->received = &received;
    f.serializer.enqueue(source, false);
    // True is expected although this one call sends all three parts and releases the only entry; a
    // single queued element gives false.
    EXPECT_TRUE(f.serializer.send_chunk());
    ASSERT_EQ(f.channel.sent.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        Data_ind d = f.chunk(i);
        EXPECT_EQ(d.body, texts[i]);
        EXPECT_EQ(d.tag, 10u);
        EXPECT_EQ((d.flags & DATA_FLAG_END) != 0, i == 2);
        // Forwarded parts carry no owners, not even the last one, although the source names some.
        EXPECT_EQ(d.owners[0], 0u);
        EXPECT_EQ(f.channel.sent[i].message->count(), 2u); // header + the shared part
    }
    EXPECT_EQ(received.count(), 3u); // the serializer streamed its own copy
    EXPECT_EQ(released, 1);
}

TEST(Net_serializer, yields_between_entries_when_the_channel_is_full)
{
    Fixture f;
    Body a(10), b(10);
    int released = 0;
    f.serializer.enqueue(new Test_source(&a, &released), false);
    f.serializer.enqueue(new Test_source(&b, &released), false);
    f.channel.accepting = false;
    // With the channel refusing more, the first entry still goes out whole, and true says that the
    // second is waiting.
    EXPECT_TRUE(f.serializer.send_chunk());
    EXPECT_EQ(f.channel.sent.size(), 1u);
    f.channel.accepting = true;
    // Once the channel accepts again, the next call continues with the second entry and reports
    // that nothing is left.
    EXPECT_FALSE(f.serializer.send_chunk());
    EXPECT_EQ(f.channel.sent.size(), 2u);
    EXPECT_EQ(released, 2);
}

TEST(Net_serializer, destruction_releases_queued_entries)
{
    int released = 0;
    Body a(10);
    {
        // The inner scope ends the fixture before anything is sent. The body and the counter are
        // declared outside it because the sources point to them.
        Fixture f;
        f.serializer.enqueue(new Test_source(&a, &released), false);
        f.serializer.enqueue(new Test_source(&a, &released), false);
        EXPECT_EQ(f.serializer.get_pending_count(), 2u);
    }
    EXPECT_EQ(released, 2);
}

// The channel's write callback runs only when the channel can take more again, so one call
// streams every queued entry: an entry queued behind forwarded data does not wait for some
// later element to be queued.
TEST(Net_serializer, one_call_streams_every_entry_queued_behind_forwarded_data)
{
    // Before the fixture: what it still holds at its end refers to them.
    Message_list first, second;
    Body third(10);
    int released = 0;
    Fixture f;
    for (Message_list* list : {&first, &second})
        for (const char* text : {"a", "b"}) {
            Iovector_ref part(Iovector::printf("%s", text));
            list->enqueue(part.get());
        }
    Test_source* one = new Test_source(nullptr, &released);
    one->received = &first;
    Test_source* two = new Test_source(nullptr, &released);
    two->received = &second;
    f.serializer.enqueue(one, false);
    f.serializer.enqueue(two, false);
    f.serializer.enqueue(new Test_source(&third, &released), false);
    f.serializer.send_chunk();
    ASSERT_EQ(f.channel.sent.size(), 5u);
    // The pattern is list one (a, b), list two (a, b), then the element, whose 12 + 10 = 22 bytes
    // fit one chunk that is also its last.
    const bool ends[] = {false, true, false, true, true};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ((f.chunk(i).flags & DATA_FLAG_END) != 0, ends[i]) << i;
    EXPECT_EQ(released, 3);
    EXPECT_EQ(f.serializer.get_pending_count(), 0u);
}

TEST(Net_serializer, the_first_chunk_of_every_entry_is_marked)
{
    // An element of three chunks, then forwarded data of two messages.
    Fixture f;
    Body body(40000 - 12);
    Message_list received;
    for (const char* text : {"one", "two"}) {
        Iovector_ref part(Iovector::printf("%s", text));
        received.enqueue(part.get());
    }
    int released = 0;
    Test_source* forwarded = new Test_source(nullptr, &released);
    forwarded->received = &received;
    f.serializer.enqueue(new Test_source(&body, &released), false);
    f.serializer.enqueue(forwarded, false);
    while (f.serializer.send_chunk()) {
    }
    ASSERT_EQ(f.channel.sent.size(), 5u);
    // Messages 0 to 2 are the element's chunks and 3 and 4 the forwarded parts, so the mark is
    // expected at 0 and 3 only.
    const bool first[] = {true, false, false, true, false};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ((f.chunk(i).flags & DATA_FLAG_FIRST) != 0, first[i]) << i;
}

} // namespace
