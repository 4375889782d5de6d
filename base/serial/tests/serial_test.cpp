/*
 * Checks the buffer writer and reader at the level of bytes: number and string layout, buffer
 * growth, damaged input, and how objects are recreated and shared. Most tests write a small
 * stream, then compare its bytes or size or read it back. Tests that read only plain values give
 * the reader a null manager; the one that recreates objects needs a manager with Pair registered.
 */
#include "base/serial/serial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace QV::SERIAL;

namespace {

std::vector<u8> bytes_of(const Buffer_serializer& s)
{
    return std::vector<u8>(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
}

// The object used in the tests. It owns name and frees it with delete[], so the string must come
// from array new.
struct Pair : Serializable {
    i32 a = 0;
    char* name = nullptr;
    ~Pair() override { delete[] name; }
    u32 get_class_id() const override { return 0x5F506169; }
    const Serializable* serialize(Serializer* s) const override
    {
        s->write(a);
        s->write(static_cast<const char*>(name));
        // Gives the address just past this object, as deserialize() does; both also handle the
        // fields in the same order.
        return this + 1;
    }
    Serializable* deserialize(Deserializer* d) override
    {
        d->read(&a);
        // The old pointer is overwritten and not freed, so name should still be null here.
        d->read(&name);
        return this + 1;
    }
};

TEST(Buffer_serializer, integers_are_big_endian)
{
    Buffer_serializer s;
    s.write(static_cast<u32>(0x01020304));
    s.write(static_cast<i32>(-2));
    s.write(static_cast<u8>(0xAB));
    // The highest byte comes first, -2 is stored as two's complement, and nothing pads the values:
    // 4 + 4 + 1 = 9 bytes.
    EXPECT_EQ(bytes_of(s), (std::vector<u8>{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFE, 0xAB}));
}

TEST(Buffer_serializer, strings_carry_a_size_that_counts_the_terminator)
{
    // An 8-byte size, then the characters without their terminator: "ab" has size 3 but only two
    // characters follow. Size 0 means null and size 1 the empty string, which keeps the two apart.
    struct Case {
        const char* text;
        std::vector<u8> expected;
    } cases[] = {
        {nullptr, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0, 0, 1}},
        {"ab", {0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b'}},
    };
    for (const Case& c : cases) {
        Buffer_serializer s;
        s.write(c.text);
        EXPECT_EQ(bytes_of(s), c.expected) << (c.text ? c.text : "null");

        Buffer_deserializer d(nullptr);
        d.reset(s.get_buffer(), s.get_buffer_size());
        // A non-null start value shows that the read itself stores null; the address is never
        // followed.
        char* back = reinterpret_cast<char*>(1);
        d.read(&back);
        if (c.text) {
            ASSERT_NE(back, nullptr);
            EXPECT_STREQ(back, c.text);
        } else {
            EXPECT_EQ(back, nullptr);
        }
        delete[] back;
        EXPECT_EQ(d.get_remaining(), 0u);
    }
}

TEST(Buffer_serializer, grows_past_its_first_kilobyte)
{
    Buffer_serializer s;
    for (u32 i = 0; i < 1000; ++i)
        s.write(i);
    // 1000 values of 4 bytes each.
    ASSERT_EQ(s.get_buffer_size(), 4000u);
    Buffer_deserializer d(nullptr);
    d.reset(s.get_buffer(), s.get_buffer_size());
    for (u32 i = 0; i < 1000; ++i) {
        u32 v = 0;
        d.read(&v);
        ASSERT_EQ(v, i);
    }
}

TEST(Buffer_deserializer, a_read_past_the_end_yields_zero_and_marks_the_reader)
{
    const u8 data[] = {1, 2};
    Buffer_deserializer d(nullptr);
    d.reset(data, sizeof data);
    // Four bytes are wanted and two exist: the result is 0, neither the old 7 nor a part of the
    // data.
    u32 v = 7;
    d.read(&v);
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(d.is_valid());
}

TEST(Buffer_deserializer, huge_string_size_is_refused_without_allocating)
{
    // The size is 16 below 2^64, so adding a small offset to it can wrap around, while only one
    // byte follows.
    const u8 data[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 'x'};
    Buffer_deserializer d(nullptr);
    d.reset(data, sizeof data);
    char* text = reinterpret_cast<char*>(1);
    d.read(&text);
    EXPECT_EQ(text, nullptr);
    EXPECT_FALSE(d.is_valid());
}

TEST(Deserialization_manager, objects_are_recreated_by_class_id)
{
    Deserialization_manager* m = Deserialization_manager::create();
    m->register_class(0x5F506169, &factory<Pair>);
    EXPECT_TRUE(m->is_registered(0x5F506169));
    EXPECT_FALSE(m->is_registered(1));
    EXPECT_EQ(m->construct(1), nullptr);

    Pair p;
    p.a = 42;
    p.name = new char[3]{'h', 'i', 0};
    Buffer_serializer s;
    s.serialize(&p, false);
    Buffer_deserializer d(m);
    Serializable* back = d.deserialize(s.get_buffer(), s.get_buffer_size());
    ASSERT_NE(back, nullptr);
    Pair* q = static_cast<Pair*>(back);
    EXPECT_EQ(q->a, 42);
    EXPECT_STREQ(q->name, "hi");
    // Pair's destructor overrides a virtual one, so deleting through the base also frees name.
    delete back;

    // One byte short: the reader refuses the object.
    EXPECT_EQ(d.deserialize(s.get_buffer(), s.get_buffer_size() - 1), nullptr);
    Deserialization_manager::release(m);
}

TEST(Serializer, shared_object_is_written_in_full_once)
{
    Pair p;
    Buffer_serializer s;
    s.serialize(&p, true);
    size_t first = s.get_buffer_size();
    s.serialize(&p, true);
    // Pair's fields alone take 12 bytes, 4 for a and 8 for the null name, so 8 bytes cannot be a
    // second full copy.
    EXPECT_EQ(s.get_buffer_size() - first, 8u);
    s.reset();
    s.serialize(&p, true);
    // After a reset the writer no longer counts the object as written, so it goes out in full
    // again.
    EXPECT_EQ(s.get_buffer_size(), first);
    s.serialize(nullptr, false);
    EXPECT_EQ(s.get_buffer_size(), first + 8);
}

} // namespace
