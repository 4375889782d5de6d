/*
 * Feeds Db_deserializer messages built by hand and checks the object it yields, its error text and
 * what is left in the message list. The stream of one object is written as a row of separate
 * values, which Received groups into parts and queues; Probe then reads them back in the same
 * order, so the two sides must change together. The test keeps a reference to each part, which
 * lets it see when the reader lets go of one. Damaged streams are made by altering single values
 * or the places where the parts are cut.
 */
#include "db/tx/db_deserializer.h"

#include "base/log/testing/log_capture.h"
#include "sched/dbnet/message_list.h"
#include "sched/msg/iovector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;

const std::uint32_t PROBE = 0x50524f42; // "PROB"
const std::uint32_t OTHER = 0x454c454d; // "ELEM"

// Has one field for each kind of value the reader is tested on. Writing does nothing, since the
// streams come from probe_values.
struct Probe : SERIAL::Serializable {
    SERIAL::u32 get_class_id() const override { return PROBE; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer*) const override { return this + 1; }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* in) override
    {
        // The order must match probe_values from its third value on; the reader has already
        // consumed the leading 64-bit value and the class id.
        in->read(&flag);
        in->read(&small);
        in->read(&number);
        in->read(&large);
        in->read(&single);
        in->read(&twice);
        in->read(&text);
        in->read(&last);
        return this + 1;
    }
    bool flag = false;
    SERIAL::i16 small = 0;
    SERIAL::i32 number = 0;
    SERIAL::i64 large = 0;
    float single = 0;
    double twice = 0;
    std::string text;
    SERIAL::u8 last = 0;
};

// The object is allocated here and owned by whoever gets it from deserialize, which the tests put
// in a unique_ptr.
SERIAL::Serializable* make_probe()
{
    return new Probe;
}

// Big-endian bytes of a value as the sending host writes them.
template <typename T>
std::string be(T value)
{
    // On a little-endian machine the copy fills the low bytes of bits, and the loop takes them
    // from the highest down: the 16-bit -2 is 0xFFFE and comes out as FF, FE.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    std::string out;
    for (int i = static_cast<int>(sizeof value) - 1; i >= 0; --i)
        out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return out;
}

// The stream of one probe, as its values in order.
std::vector<std::string> probe_values(std::uint32_t class_id)
{
    // The tests alter and cut these ten values by position: 0 is nonzero for an object that is
    // present, 1 is its class id, 4 the 32-bit number, 8 the text with its size and 9 the last
    // byte. The size of "hi" is 3, as it counts an end byte that is not sent.
    return {be<std::uint64_t>(1), be<std::uint32_t>(class_id), std::string("\x02", 1),
            be<std::int16_t>(-2), be<std::int32_t>(-123456), be<std::int64_t>(-(1ll << 40)),
            be<float>(-1.5f), be<double>(0.1), be<std::uint64_t>(3) + "hi",
            std::string("\xfe", 1)};
}

// A message as the reader receives it. The reference that create gives stays in parts until the
// destructor, so counts can be read even after the reader has dropped a part.
struct Received {
    std::unique_ptr<DBNET::Message_list> list{new DBNET::Message_list};
    std::vector<MSG::Iovector*> parts; // one reference each, the test's own

    ~Received()
    {
        for (MSG::Iovector* part : parts)
            part->unpin();
    }
    // Values grouped into parts: cuts[i] values go into part i.
    Received(const std::vector<std::string>& values, const std::vector<std::size_t>& cuts)
    {
        // Runs on from part to part. Values beyond the last cut are left out, which callers use to
        // add the remaining parts themselves; no cuts at all give a message without parts.
        std::size_t next = 0;
        for (std::size_t n : cuts) {
            std::string bytes;
            for (std::size_t i = 0; i < n && next < values.size(); ++i)
                bytes += values[next++];
            add(bytes);
        }
    }
    void add(const std::string& bytes)
    {
        MSG::Iovector* part = MSG::Iovector::create(1, bytes.size());
        // An empty part has nothing to copy, so its data pointer is not used.
        if (!bytes.empty())
            std::memcpy(part->data(0), bytes.data(), bytes.size());
        list->enqueue(part);
        parts.push_back(part);
    }
};

// Only PROBE is registered; OTHER merely serves as a class id that the received object does not
// have.
class Db_deserializer_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_manager = SERIAL::Deserialization_manager::create();
        m_manager->register_class(PROBE, &make_probe);
    }
    void TearDown() override { SERIAL::Deserialization_manager::release(m_manager); }
    SERIAL::Deserialization_manager* m_manager = nullptr;
    LOG::TESTING::Log_capture m_log;
};

TEST_F(Db_deserializer_test, an_object_across_three_parts_reads_back_exactly)
{
    // Part 1 holds the leading value and the class id, part 2 the flag and the two smaller
    // integers, part 3 the rest. Each cut falls between two values, as a number may not straddle
    // parts.
    Received received(probe_values(PROBE), {2, 3, 5});
    DBTX::Db_deserializer reader(m_manager);
    std::unique_ptr<SERIAL::Serializable> object(
        reader.deserialize(received.list.get(), nullptr, PROBE));
    ASSERT_NE(object, nullptr) << reader.get_error();
    const Probe* probe = static_cast<const Probe*>(object.get());
    EXPECT_TRUE(probe->flag); // the byte 0x02
    EXPECT_EQ(probe->small, -2);
    EXPECT_EQ(probe->number, -123456);
    EXPECT_EQ(probe->large, -(1ll << 40));
    EXPECT_EQ(probe->single, -1.5f);
    EXPECT_EQ(probe->twice, 0.1);
    EXPECT_EQ(probe->text, "hi");
    EXPECT_EQ(probe->last, 0xfe);
    EXPECT_EQ(received.list->count(), 0u);
    // The first two parts went as soon as the next one was taken; the last one goes with the
    // reader.
    EXPECT_EQ(received.parts[0]->get_ref_count(), 1u);
    EXPECT_EQ(received.parts[1]->get_ref_count(), 1u);
    // One reference is the test's, the other the reader's, which still exists here.
    EXPECT_EQ(received.parts[2]->get_ref_count(), 2u);
}

TEST_F(Db_deserializer_test, malformed_messages_yield_no_object)
{
    std::vector<std::string> values = probe_values(PROBE);
    // Five values end with the 32-bit number, so the 64-bit one that follows is missing.
    std::vector<std::string> truncated(values.begin(), values.begin() + 5);
    std::vector<std::string> split = values;
    // -123456 cut in two: the first two bytes end part 2, the rest start part 3.
    split[4] = be<std::int32_t>(-123456).substr(0, 2);
    // The second half becomes a value of its own, making eleven in all; the cuts 2, 3 and 6 then
    // put the part boundary between the halves.
    split.insert(split.begin() + 5, be<std::int32_t>(-123456).substr(2));
    std::vector<std::string> long_text = values;
    // The size counts the end byte, hence the 999 in the expected error.
    long_text[8] = be<std::uint64_t>(1000) + "hi";
    std::vector<std::string> unknown = values;
    unknown[1] = be<std::uint32_t>(0x12345678);
    struct Case {
        const char* name;
        std::vector<std::string> values;
        std::vector<std::size_t> cuts;
        std::uint32_t expected;
        std::string error;
    };
    // The part number in an error is that of the last part taken. An unknown class id is found
    // while still in part 1, whereas a class other than the expected one is reported only once
    // part 2 has been taken. Without any part the suffix is missing.
    const std::vector<Case> cases = {
        {"a value split across parts", split, {2, 3, 6}, PROBE,
         "value of 4 bytes runs past the end of its part (received part 2)"},
        {"the message ends early", truncated, {2, 3}, PROBE,
         "message ends before a value of 8 bytes (received part 2)"},
        {"a text longer than the message", long_text, {2, 8}, PROBE,
         "text of 999 bytes does not fit in the rest of the data (received part 2)"},
        {"an unknown class id", unknown, {2, 8}, PROBE,
         "unknown class id 0x12345678 ('?4Vx') (received part 1)"},
        {"a class other than expected", values, {2, 8}, OTHER,
         "received an object of class 0x50524f42 where class 0x454c454d was expected "
         "(received part 2)"},
        {"no part at all", values, {}, 0, "message ends before a value of 8 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Received received(c.values, c.cuts);
        DBTX::Db_deserializer reader(m_manager);
        EXPECT_EQ(reader.deserialize(received.list.get(), nullptr, c.expected), nullptr);
        EXPECT_FALSE(reader.is_valid());
        EXPECT_EQ(reader.get_error(), c.error);
    }
}

TEST_F(Db_deserializer_test, a_null_object_reads_no_class_id)
{
    Received received({be<std::uint64_t>(0), be<std::uint32_t>(PROBE)}, {1, 1});
    DBTX::Db_deserializer reader(m_manager);
    EXPECT_EQ(reader.deserialize(received.list.get(), nullptr, PROBE), nullptr);
    // A null result alone does not tell a null object from a failure; this does. The class id part
    // also stays in the list unread.
    EXPECT_TRUE(reader.is_valid());
    EXPECT_EQ(received.list->count(), 1u);
}

TEST_F(Db_deserializer_test, empty_parts_are_passed_over_and_requests_are_only_recorded)
{
    std::vector<std::string> values = probe_values(PROBE);
    // Only the first two values go in here; an empty part and one with all the rest follow.
    Received received(values, {2});
    received.add("");
    std::string rest;
    for (std::size_t i = 2; i < values.size(); ++i)
        rest += values[i];
    received.add(rest);
    DBTX::Db_deserializer reader(m_manager);
    Probe target;
    int data = 0;
    reader.enqueue(&target, 2);
    reader.enqueue(&data, [](void*, SERIAL::Deserializer*) {}, 3);
    std::unique_ptr<SERIAL::Serializable> object(reader.deserialize(received.list.get(), nullptr));
    ASSERT_NE(object, nullptr) << reader.get_error();
    EXPECT_EQ(static_cast<Probe*>(object.get())->text, "hi");
    ASSERT_EQ(reader.get_queue_count(), 2u);
    // The requests are linked both ways in the order they were made, and reading an object leaves
    // them in place.
    const DBTX::Deserialization_element* first = reader.get_queue_head();
    EXPECT_EQ(first->object, &target);
    EXPECT_EQ(first->count, 2u);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->data, &data);
    EXPECT_EQ(first->next->count, 3u);
    EXPECT_EQ(first->next->previous, first);
    EXPECT_EQ(target.text, ""); // recorded, not read
}

// A byte string too long for one part fills parts of its own, and is read across them.
TEST_F(Db_deserializer_test, a_text_spread_over_several_parts_reads_back_whole)
{
    std::string text(40000, ' ');
    // The letters repeat every 26 bytes, and 16384 is 630 * 26 + 4, so a piece lost, repeated or
    // swapped would shift the letters and show up in the comparison.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    std::vector<std::string> values = probe_values(PROBE);
    values[8] = be<std::uint64_t>(text.size() + 1); // the size counts an end byte not sent
    const std::string last = values[9];
    values.pop_back();
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole" : "one byte short");
        // The first part ends with the size of the text; its 40000 bytes then fill parts of 16384,
        // 16384 and 7232 bytes.
        Received received(values, {9});
        for (std::size_t at = 0; at < text.size(); at += 16384)
            received.add(text.substr(at, 16384));
        // The last field follows the whole text in a part of its own. In the other case the last
        // piece shrinks from 7232 to 7231 bytes and nothing follows, so the text cannot be
        // completed.
        if (whole)
            received.add(last);
        else
            received.parts.back()->set_size(0, received.parts.back()->size(0) - 1);
        DBTX::Db_deserializer reader(m_manager);
        std::unique_ptr<SERIAL::Serializable> object(
            reader.deserialize(received.list.get(), nullptr, PROBE));
        if (!whole) {
            EXPECT_EQ(object, nullptr);
            EXPECT_FALSE(reader.is_valid());
            continue;
        }
        ASSERT_NE(object, nullptr) << reader.get_error();
        // Compared inside EXPECT_TRUE so that a failure does not print both long texts.
        EXPECT_TRUE(static_cast<const Probe*>(object.get())->text == text);
        EXPECT_EQ(static_cast<const Probe*>(object.get())->last, 0xfe);
        EXPECT_EQ(received.list->count(), 0u);
    }
}

} // namespace
