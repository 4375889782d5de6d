/*
 * Feeds the readers both good and damaged input and checks what they return, what they leave in
 * the target and what they report. Buffer input is put together by hand with be64 and cat or
 * produced by a Buffer_serializer, and tables of Refusal rows run through the fixture's
 * expect_refused. A failure sticks: later reads yield zero and the first message stays until
 * reset. The compressed block tests replace the element count of genuine blocks to see that
 * storage follows the real data. The last group repeats the main checks on files, whose values are
 * in host order and whose short reads behave differently.
 */
#include "base/disk/file.h"
#include "base/serial/serial.h"
#include "base/serial/testing/map_dictionary.h"
#include "base/serial/testing/test_objects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace QV::SERIAL;
using namespace QV::SERIAL::TEST;

namespace {

typedef std::vector<u8> Bytes;

// Gives the eight bytes of a number highest first, as the buffer form stores lengths, counts and
// identities: be64(5) is seven zero bytes and a 5.
Bytes be64(u64 v)
{
    Bytes b;
    for (int i = 7; i >= 0; --i)
        b.push_back(static_cast<u8>(v >> (8 * i)));
    return b;
}

// Joins pieces in order. Taking a list of Bytes lets a caller mix be64 results with bare brace
// lists such as {'a'}.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes a node with shared and owned parts, a string, an array and bits, once unshared and twice
// shared. A caller must read it back with the same flags in the same order: false, true, true.
Bytes sample_stream()
{
    Leaf* shared = new Leaf;
    Leaf* owned = new Leaf;
    Node* node = new Node;
    node->shared = shared;
    node->owned = owned;
    node->name = "abc";
    node->numbers.append(1);
    node->bits.resize(3);
    Buffer_serializer s;
    s.serialize(node, false);
    s.serialize(node, true);
    s.serialize(node, true);
    // The objects can go before the bytes are copied, because the serializer's buffer holds no
    // reference to them.
    free_live_objects();
    return Bytes(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
}

// Input a reader must refuse: the reading done on it and a part of the message it must give.
struct Refusal {
    const char* name;
    Bytes data;
    std::function<void(Deserializer*)> reading;
    // Compared as a substring, so a row can name just the part of the message that tells its
    // failure from others.
    const char* message;
};

// Supplies a registry and clears away objects that a test or a failed read has left on the heap.
class Reader : public testing::Test {
protected:
    Reader() : manager(make_manager()) {}
    ~Reader() override
    {
        free_live_objects();
        Deserialization_manager::release(manager);
    }
    // Uses a new reader for each row, so a failure can't carry over to the next one. The row's
    // reading may also check its own target; this adds that the reader became invalid and for the
    // expected reason.
    void expect_refused(const Refusal& c)
    {
        Buffer_deserializer d(manager);
        d.reset(c.data.data(), c.data.size());
        c.reading(&d);
        EXPECT_FALSE(d.is_valid()) << c.name;
        EXPECT_NE(d.get_error().find(c.message), std::string::npos) << c.name << ": " << d.get_error();
    }
    Deserialization_manager* manager;
};

} // namespace

// Cuts a valid stream at each possible length, including 0, and runs the full sequence of reads on
// it. The reads after the failing one matter too: they must do no harm on a reader that is already
// invalid.
TEST_F(Reader, every_truncation_fails_cleanly)
{
    const Bytes full = sample_stream();
    for (size_t cut = 0; cut < full.size(); ++cut) {
        // A copy of exactly the prefix, so that any read past it is an out-of-bounds access.
        std::vector<u8> prefix(full.begin(), full.begin() + cut);
        Buffer_deserializer d(manager);
        d.reset(prefix.data(), prefix.size());
        d.deserialize(false);
        d.deserialize(true);
        d.deserialize(true);
        EXPECT_FALSE(d.is_valid()) << cut;
        EXPECT_FALSE(d.get_error().empty()) << cut;
        // Reads that succeeded before the cut have left objects behind; they are freed each round
        // instead of piling up over the whole loop.
        free_live_objects();
    }
    // The uncut stream goes through the same three reads without an error, which shows that the
    // failures above come from the cut and not from the stream or the reads.
    Buffer_deserializer d(manager);
    d.reset(full.data(), full.size());
    d.deserialize(false);
    d.deserialize(true);
    d.deserialize(true);
    EXPECT_TRUE(d.is_valid()) << d.get_error();
    EXPECT_EQ(d.get_remaining(), 0u);
}

// Each row claims more than its few bytes can back. The reader must compare the claim with what
// remains before it makes room, and must leave the target empty or null.
TEST_F(Reader, hostile_sizes_are_refused_before_allocating)
{
    // Some claims are chosen for their arithmetic. 2^62 elements of four bytes come to 2^64, which
    // wraps to 0 in 64 bits, so a check that simply multiplies would let it pass. The string of
    // length 4 counts its terminator and needs three characters, one more than there are. Nine
    // bits need two bytes but one is stored.
    const Refusal cases[] = {
        {"C string", cat({be64(0xFFFFFFFFFFFFFFF0ull), {'x'}}),
         [](Deserializer* d) { char* t = nullptr; d->read(&t); EXPECT_EQ(t, nullptr); }, "text of"},
        {"string", cat({be64(1ull << 40), {'x'}}),
         [](Deserializer* d) { std::string t; d->read(&t); EXPECT_TRUE(t.empty()); }, "text of"},
        {"string one short", cat({be64(4), {'a', 'b'}}),
         [](Deserializer* d) { std::string t; d->read(&t); EXPECT_TRUE(t.empty()); }, "text of"},
        {"array", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         [](Deserializer* d) { QV::CONT::Array<u64> a; d->read(&a); EXPECT_EQ(a.size(), 0u); }, "array of 4294967295"},
        {"vector", cat({be64(1ull << 62)}),
         [](Deserializer* d) { std::vector<u32> v; read(d, &v); EXPECT_TRUE(v.empty()); }, "vector of"},
        {"bit vector storage", cat({be64(8), be64(1ull << 50), {0}}),
         [](Deserializer* d) { QV::CONT::Bitvector b; d->read(&b); EXPECT_EQ(b.size(), 0u); }, "bit vector of"},
        {"bit vector bits", cat({be64(1ull << 60), be64(1), {0xFF}}),
         [](Deserializer* d) { QV::CONT::Bitvector b; d->read(&b); EXPECT_EQ(b.size(), 0u); }, "stores only 1 bytes"},
        {"bit vector short storage", cat({be64(9), be64(1), {0xFF}}),
         [](Deserializer* d) { QV::CONT::Bitvector b; d->read(&b); EXPECT_EQ(b.size(), 0u); }, "stores only"},
        {"compressed length", cat({be64(1), be64(1ull << 40), {0x78}}),
         [](Deserializer* d) {
             // The compressed length says 2^40 while a single byte follows it.
             std::vector<u64> v; std::vector<u8> scratch;
             EXPECT_FALSE(deserialize_and_decompress(d, v, scratch));
         }, "compressed block of"},
        {"compressed count", cat({be64(1ull << 40), be64(8), {0x78, 0x01, 0x03, 0, 0, 0, 0, 1}}),
         [](Deserializer* d) {
             // Here the compressed part is complete and valid, an empty zlib stream of eight
             // bytes. It is the element count of 2^40 that such a short input could not inflate
             // to.
             std::vector<u64> v; std::vector<u8> scratch;
             EXPECT_FALSE(deserialize_and_decompress(d, v, scratch));
             EXPECT_TRUE(v.empty());
         }, "cannot hold"},
        {"dictionary without support", cat({be64(0)}),
         [](Deserializer* d) { d->read(static_cast<QV::CONT::Dictionary*>(nullptr)); }, "no dictionary"},
    };
    for (const Refusal& c : cases)
        expect_refused(c);
}

// The first read needs eight bytes and finds five, so it yields 0 and the position stays at 0. The
// one-byte read after it would fit, yet must also give 0, because a failed reader hands out no
// more data.
TEST_F(Reader, reads_after_a_failure_yield_zero_and_touch_nothing)
{
    const u8 data[] = {1, 2, 3, 4, 5};
    Buffer_deserializer d(manager);
    d.reset(data, sizeof data);
    u64 big = 99;
    d.read(&big);
    EXPECT_EQ(big, 0u);
    EXPECT_EQ(d.get_position(), 0u);
    u8 small = 99;
    d.read(&small);
    EXPECT_EQ(small, 0u);
    EXPECT_EQ(d.get_position(), 0u);
    char raw[2] = {'x', 'y'};
    d.read(raw, 2);
    EXPECT_EQ(raw[0], 0);
    // The message still describes the first failure, the read of eight bytes, and not the smaller
    // reads that came later.
    EXPECT_NE(d.get_error().find("read of 8 bytes passes the end of the data (offset 0 of 5)"),
              std::string::npos)
        << d.get_error();
    // Reset on the same data clears both the failure and its message, so a reader can be used
    // again.
    d.reset(data, sizeof data);
    EXPECT_TRUE(d.is_valid());
    EXPECT_TRUE(d.get_error().empty());
}

// The value 0x80 has its lowest bit clear, so a reader that looked at that bit alone would wrongly
// give false.
TEST_F(Reader, buffer_bool_takes_any_nonzero_byte_as_true)
{
    const u8 data[] = {0, 1, 0x80};
    Buffer_deserializer d(manager);
    d.reset(data, sizeof data);
    bool v[3];
    for (bool& b : v)
        d.read(&b);
    EXPECT_FALSE(v[0]);
    EXPECT_TRUE(v[1]);
    EXPECT_TRUE(v[2]);
}

// Length 0 comes back as a null pointer and length 1 as an empty text, so a C string keeps the
// difference between null and empty. A std::string can't be null and is simply empty.
TEST_F(Reader, strings_read_back)
{
    Buffer_serializer s;
    s.write(static_cast<const char*>(nullptr));
    s.write("");
    s.write(std::string("text"));
    s.write(std::string());
    Buffer_deserializer d(manager);
    d.reset(s.get_buffer(), s.get_buffer_size());
    // Starts as a non-null value, so the null seen afterwards must have been stored by the read.
    char* null_text = reinterpret_cast<char*>(1);
    d.read(&null_text);
    EXPECT_EQ(null_text, nullptr);
    char* empty = nullptr;
    d.read(&empty);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    // The text was allocated by the reader for the caller, who has to give it back through
    // release.
    d.release(empty);
    std::string text = "old";
    d.read(&text);
    EXPECT_EQ(text, "text");
    // The target still holds "text" from the read before; an empty string must replace it and not
    // leave it as it was.
    d.read(&text);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(d.is_valid());
    EXPECT_EQ(d.get_remaining(), 0u);
}

// The stream carries no type information for these values, so the reads must follow the writes in
// exactly the same order. One wrong size would shift everything after it, and the check for zero
// remaining bytes would catch that too.
TEST_F(Reader, composite_values_round_trip)
{
    qv::math::Matrix<float, 4, 4> fm;
    qv::math::Matrix<double, 4, 4> dm;
    for (int i = 0; i < 16; ++i) {
        fm[i] = i * 0.5f;
        dm[i] = -i * 0.25;
    }
    // One inner array stays empty and the other has a single element, so an inner count of 0 must
    // not upset the reading of the next array.
    QV::CONT::Array<QV::CONT::Array<i16>> nested;
    nested.resize(2);
    nested[1].append(-7);
    Buffer_serializer s;
    s.write(fm);
    s.write(dm);
    s.write(QV::DB::Tag(42));
    s.write(Color(0.1f, 0.2f, 0.3f, 0.4f));
    s.write(qv::math::Vector<float, 3>(1, 2, 3));
    s.write(qv::math::Vector<float, 2>(4, 5));
    s.write(qv::math::Vector<double, 2>(6, 7));
    s.write(nested);
    write(&s, std::vector<std::string>{"a", "", "bc"});

    Buffer_deserializer d(manager);
    d.reset(s.get_buffer(), s.get_buffer_size());
    qv::math::Matrix<float, 4, 4> fm2;
    qv::math::Matrix<double, 4, 4> dm2;
    QV::DB::Tag tag;
    Color color;
    qv::math::Vector<float, 3> v3;
    qv::math::Vector<float, 2> v2;
    qv::math::Vector<double, 2> vd;
    QV::CONT::Array<QV::CONT::Array<i16>> nested2;
    std::vector<std::string> texts;
    d.read(&fm2);
    d.read(&dm2);
    d.read(&tag);
    d.read(&color);
    d.read(&v3);
    d.read(&v2);
    d.read(&vd);
    d.read(&nested2);
    read(&d, &texts);
    ASSERT_TRUE(d.is_valid()) << d.get_error();
    EXPECT_EQ(d.get_remaining(), 0u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(fm2[i], fm[i]);
        EXPECT_EQ(dm2[i], dm[i]);
    }
    EXPECT_EQ(tag, QV::DB::Tag(42));
    EXPECT_EQ(color, Color(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(v3, (qv::math::Vector<float, 3>(1, 2, 3)));
    EXPECT_EQ(v2, (qv::math::Vector<float, 2>(4, 5)));
    EXPECT_EQ(vd, (qv::math::Vector<double, 2>(6, 7)));
    ASSERT_EQ(nested2.size(), 2u);
    EXPECT_EQ(nested2[0].size(), 0u);
    ASSERT_EQ(nested2[1].size(), 1u);
    EXPECT_EQ(nested2[1][0], -7);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "", "bc"}));
}

// The array has room for 4 and receives 5 elements. Its capacity ends at 6, half as much again as
// the 4 it had, and not at the exact 5. The size of 5 also shows that the old element was replaced
// and not kept in front.
TEST_F(Reader, array_read_grows_by_the_array_rule)
{
    QV::CONT::Array<u32> a;
    a.append(9);
    a.reserve(4);
    Buffer_serializer s;
    QV::CONT::Array<u32> five;
    for (u32 i = 0; i < 5; ++i)
        five.append(i);
    s.write(five);
    Buffer_deserializer d(manager);
    d.reset(s.get_buffer(), s.get_buffer_size());
    d.read(&a);
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a.capacity(), 6u);
    EXPECT_EQ(a[4], 4u);
}

// Bit 8 is the first bit of the second byte, so losing the last, partly used byte would lose it.
// The stream holds the bit count, the byte count and two bytes of storage.
TEST_F(Reader, bit_vector_of_nine_bits)
{
    QV::CONT::Bitvector b(9);
    b.set(8);
    Buffer_serializer s;
    s.write(b);
    EXPECT_EQ(s.get_buffer_size(), 8u + 8u + 2u);
    Buffer_deserializer d(manager);
    d.reset(s.get_buffer(), s.get_buffer_size());
    QV::CONT::Bitvector back;
    d.read(&back);
    EXPECT_EQ(back.size(), 9u);
    EXPECT_EQ(back.get_capacity(), 2u);
    EXPECT_TRUE(back.test(8));
    // Larger storage than the bits need: only ceil(bits / 8) bytes are kept.
    const Bytes wide = cat({be64(3), be64(4), {0xFF, 0xFF, 0xFF, 0xFF}});
    d.reset(wide.data(), wide.size());
    d.read(&back);
    EXPECT_TRUE(d.is_valid());
    EXPECT_EQ(back.size(), 3u);
    EXPECT_EQ(back.get_capacity(), 1u);
    // Of the stored 0xFF just bits 0 to 2 belong to a vector of three bits; the others are
    // cleared, which leaves 0x07.
    EXPECT_EQ(back.get_bytes()[0], 0x07);
}

// Dictionaries are read and written through an access object that is installed for the whole
// program, so this test has to put one in place first and take it out at the end.
TEST_F(Reader, dictionary_through_its_access)
{
    Map_access access;
    set_dictionary_access(&access);
    QV::CONT::Dictionary dict;
    dict["a"] = "1";
    dict["key"] = "";
    Buffer_serializer s;
    s.write(dict);
    // The entry count, then key and value as strings whose lengths count a terminator: "a" and "1"
    // have 2, "key" has 4 and the empty value has 1.
    const Bytes expected = cat({be64(2), be64(2), {'a'}, be64(2), {'1'}, be64(4), {'k', 'e', 'y'}, be64(1)});
    EXPECT_EQ(Bytes(s.get_buffer(), s.get_buffer() + s.get_buffer_size()), expected);
    QV::CONT::Dictionary back;
    // An entry that isn't in the stream, to show that reading replaces the contents instead of
    // merging into them.
    back["old"] = "x";
    Buffer_deserializer d(manager);
    d.reset(s.get_buffer(), s.get_buffer_size());
    d.read(&back);
    EXPECT_TRUE(d.is_valid());
    EXPECT_EQ(back, dict);
    // Claims 2^59 entries with nothing behind the count. The target is full from the read before
    // and must end up empty.
    const Bytes hostile = cat({be64(1ull << 59)});
    d.reset(hostile.data(), hostile.size());
    d.read(&back);
    EXPECT_FALSE(d.is_valid());
    EXPECT_TRUE(back.empty());
    // The access object lives on this test's stack, so leaving it installed would leave a dangling
    // pointer behind. The dictionary row among the hostile sizes also expects that none is
    // installed.
    set_dictionary_access(nullptr);
}

// The 5000 pairs take 40000 bytes uncompressed and repeat enough for the block to come out
// smaller. The same scratch vector serves both directions, so its old contents must not matter.
TEST_F(Reader, compressed_round_trip)
{
    std::vector<std::pair<u32, u32>> data;
    for (u32 i = 0; i < 5000; ++i)
        data.push_back({i, i % 7});
    std::vector<u8> scratch;
    Buffer_serializer s;
    ASSERT_TRUE(compress_and_serialize(&s, data, scratch, 1));
    EXPECT_LT(s.get_buffer_size(), data.size() * 8);
    Buffer_deserializer d(manager);
    d.reset(s.get_buffer(), s.get_buffer_size());
    std::vector<std::pair<u32, u32>> back;
    ASSERT_TRUE(deserialize_and_decompress(&d, back, scratch));
    EXPECT_EQ(back, data);
    EXPECT_EQ(d.get_remaining(), 0u);
}

// Elements are checked at the least size each takes in the stream, and a read that fails
// part way leaves the target empty, not at its claimed size.
TEST_F(Reader, element_counts_are_checked_at_each_kinds_least_size)
{
    // 1000 bytes behind each count: one byte per element would let every claim through.
    const Bytes filler(1000, 0);
    // A string takes at least its eight-byte length, so 1000 of them need 8000 bytes. The colours
    // and doubles miss narrowly: 63 * 16 and 126 * 8 are both 1008, just over the 1000 there are.
    // In the last two rows the count of 3 is plausible and "a" is read, but the second text claims
    // 49 characters with 20 left.
    const Refusal cases[] = {
        {"strings", cat({be64(1000), filler}),
         [](Deserializer* d) { std::vector<std::string> v; read(d, &v); EXPECT_TRUE(v.empty()); },
         "vector of 1000 elements"},
        {"u64", cat({be64(200), filler}),
         [](Deserializer* d) { std::vector<u64> v; read(d, &v); EXPECT_TRUE(v.empty()); },
         "vector of 200 elements"},
        {"colours", cat({be64(63), filler}),
         [](Deserializer* d) { std::vector<Color> v; read(d, &v); EXPECT_TRUE(v.empty()); },
         "vector of 63 elements"},
        {"array of doubles", cat({{0, 0, 0, 126}, filler}),
         [](Deserializer* d) {
             // The array has an element beforehand, so its size of 0 shows that a refused read
             // also drops the old contents.
             QV::CONT::Array<double> a; a.append(1.0); d->read(&a); EXPECT_EQ(a.size(), 0u);
         }, "array of 126 elements"},
        {"strings failing part way", cat({be64(3), be64(2), {'a'}, be64(50), Bytes(20, 'b')}),
         [](Deserializer* d) { std::vector<std::string> v; read(d, &v); EXPECT_TRUE(v.empty()); },
         "text of 49 bytes"},
        {"array failing part way", cat({{0, 0, 0, 3}, be64(2), {'a'}, be64(50), Bytes(20, 'b')}),
         [](Deserializer* d) {
             QV::CONT::Array<std::string> a; d->read(&a); EXPECT_EQ(a.size(), 0u);
         }, "text of 49 bytes"},
    };
    for (const Refusal& c : cases)
        expect_refused(c);
    // Counts the input does back still read.
    const Bytes two = cat({be64(2), be64(2), {'a'}, be64(1)});
    Buffer_deserializer d(manager);
    d.reset(two.data(), two.size());
    std::vector<std::string> v;
    read(&d, &v);
    EXPECT_TRUE(d.is_valid()) << d.get_error();
    EXPECT_EQ(v, (std::vector<std::string>{"a", ""}));
}

namespace {

// Reads a block through a storage callback that records the largest count it was asked for.
bool inflate_recording(const Bytes& bytes, size_t* largest, std::vector<u64>* out)
{
    // A compressed block of plain numbers contains no objects, so no registry is needed.
    Deserialization_manager* none = nullptr;
    Buffer_deserializer d(none);
    d.reset(bytes.data(), bytes.size());
    std::vector<u8> scratch;
    *largest = 0;
    std::vector<u64>& data = *out;
    data.clear();
    return detail::decompress_block(
        &d,
        [&data, largest](size_t count) -> void* {
            *largest = std::max(*largest, count);
            // Growing may move the elements, so the current address is returned after each resize
            // and an earlier one must not be kept.
            data.resize(count);
            return data.data();
        },
        sizeof(u64), &scratch);
}

// Produces the same bytes on each run, because the generator starts from a fixed value. It takes
// the top byte of the state, since the low bits of such a generator repeat after a short period.
// Bytes like these hardly compress.
Bytes noise(size_t size)
{
    Bytes bytes(size);
    u32 state = 12345;
    for (u8& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<u8>(state >> 24);
    }
    return bytes;
}

} // namespace

// A block's element count sizes nothing by itself: storage grows with what really inflates.
TEST_F(Reader, compressed_blocks_grow_with_what_inflates)
{
    size_t largest = 0;
    std::vector<u64> back;
    // 64 KB of garbage claiming 64 MB.
    const Bytes garbage = noise(64 << 10);
    EXPECT_FALSE(inflate_recording(cat({be64(8u << 20), be64(garbage.size()), garbage}),
                                   &largest, &back));
    // The count is in elements of eight bytes. The reader may have asked for 8192 of them at most,
    // although the block claims 8388608.
    EXPECT_LE(largest * 8, 64u << 10);

    // A genuine block of 256 KB of hardly compressible data claiming 128 MB.
    std::vector<u64> real(32 << 10);
    const Bytes random = noise(real.size() * 8);
    std::memcpy(real.data(), random.data(), random.size());
    std::vector<u8> scratch;
    Buffer_serializer s;
    ASSERT_TRUE(compress_and_serialize(&s, real, scratch, 1));
    Bytes bytes(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
    Bytes claim = be64(16u << 20);
    // Overwrites the first eight bytes, which hold the element count. The compressed length and
    // the compressed data behind it stay genuine.
    std::copy(claim.begin(), claim.end(), bytes.begin());
    EXPECT_FALSE(inflate_recording(bytes, &largest, &back));
    // The block really inflates to 256 KB, so storage may reach 512 KB. That allows for growing in
    // steps that double, and is still far below the 128 MB claimed.
    EXPECT_LE(largest * 8, 2 * random.size());

    // The same block with its true count reads back, through several growth steps.
    claim = be64(real.size());
    std::copy(claim.begin(), claim.end(), bytes.begin());
    EXPECT_TRUE(inflate_recording(bytes, &largest, &back));
    // The last request is for exactly the true count and isn't rounded up to a growth step, so the
    // vector ends with no surplus elements.
    EXPECT_EQ(largest, real.size());
    EXPECT_EQ(back, real);

    // One element fewer than the block holds: it inflates to more than its count promises.
    claim = be64(real.size() - 1);
    std::copy(claim.begin(), claim.end(), bytes.begin());
    EXPECT_FALSE(inflate_recording(bytes, &largest, &back));
}

TEST_F(Reader, short_decompression_is_a_failure)
{
    // A genuine block of two elements whose count claims four.
    std::vector<u64> two = {1, 2};
    std::vector<u8> scratch;
    Buffer_serializer s;
    ASSERT_TRUE(compress_and_serialize(&s, two, scratch, 6));
    Bytes bytes(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
    // The count is big-endian, so byte 7 is its lowest and this turns 2 into 4. The block then
    // promises 32 bytes but inflates to 16.
    bytes[7] = 4;
    Buffer_deserializer d(manager);
    d.reset(bytes.data(), bytes.size());
    std::vector<u64> back;
    EXPECT_FALSE(deserialize_and_decompress(&d, back, scratch));
    // The two elements that did inflate are dropped as well, so a caller doesn't get a partly
    // filled vector.
    EXPECT_TRUE(back.empty());
}

// The last bytes of a zlib stream are the checksum of the uncompressed data. All 100 elements
// still inflate, so the reader notices the damage only if it carries the stream through to that
// final check.
TEST_F(Reader, corrupt_compressed_bytes_fail)
{
    std::vector<u32> data(100, 0xABCDEF01u);
    std::vector<u8> scratch;
    Buffer_serializer s;
    ASSERT_TRUE(compress_and_serialize(&s, data, scratch, 9));
    Bytes bytes(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
    bytes[bytes.size() - 1] ^= 0xFF; // the checksum
    Buffer_deserializer d(manager);
    d.reset(bytes.data(), bytes.size());
    std::vector<u32> back;
    EXPECT_FALSE(deserialize_and_decompress(&d, back, scratch));
}

// ---------------------------------------------------------------------------------------------
// File form

namespace {

std::string file_path(const char* tag)
{
    return std::string(VESK_TEST_BINARY_DIR) + "/reader_" + tag + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
}

// Writes the given bytes directly, without the library, so a test can set up damaged files. The
// stream is closed when the function returns, so the file is complete before a reader opens it.
void write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// Writes one unshared and two shared objects to a file and reads them back from it. Reading a file
// object doesn't have to reach the end of the file, so further objects can be read after the
// first.
TEST_F(Reader, file_round_trip_of_objects)
{
    const std::string path = file_path("objects");
    Leaf* shared = new Leaf;
    shared->value = 77;
    Node* node = new Node;
    node->shared = shared;
    node->name = "file";
    node->numbers.append(3);
    {
        // The inner block ends the serializer and its file before the same path is opened for
        // reading.
        QV::DISK::File f(true);
        ASSERT_TRUE(f.open_static(path.c_str(), QV::DISK::File::MODE_WRITE));
        File_serializer s;
        s.set_output_file(&f);
        s.serialize(node, false);
        s.serialize(shared, true);
        s.serialize(shared, true);
        EXPECT_TRUE(s.is_valid());
        EXPECT_EQ(s.peek_output_file(), &f);
    }
    // The written objects are gone before reading starts, so whatever is compared below must have
    // come from the file.
    free_live_objects();
    QV::DISK::File f(true);
    ASSERT_TRUE(f.open_static(path.c_str(), QV::DISK::File::MODE_READ));
    File_deserializer d(manager);
    d.set_input_file(&f);
    EXPECT_TRUE(d.is_valid());
    Node* back = dynamic_cast<Node*>(d.deserialize_file());
    ASSERT_NE(back, nullptr) << d.get_error();
    EXPECT_EQ(static_cast<Leaf*>(back->shared)->value, 77u);
    EXPECT_EQ(back->name, "file");
    Serializable* a = d.deserialize(true);
    Serializable* b = d.deserialize(true);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(d.is_valid());
    std::remove(path.c_str());
}

TEST_F(Reader, truncated_file_fails_with_path_and_offset)
{
    const std::string path = file_path("short");
    // In host order: identity 1, the class id with its characters reversed, then two of the four
    // bytes of the value.
    write_file(path, {1, 0, 0, 0, 0, 0, 0, 0, 'f', 'e', 'L', 't', 5, 0});
    QV::DISK::File f(true);
    ASSERT_TRUE(f.open(path.c_str(), QV::DISK::File::MODE_READ));
    File_deserializer d(manager);
    d.set_input_file(&f);
    // The object comes back although the read failed, where the buffer reader's single call
    // returns null. With files a caller must therefore ask is_valid and can't go by the pointer.
    Serializable* o = d.deserialize_file();
    EXPECT_FALSE(d.is_valid());
    EXPECT_NE(d.get_error().find("read of 4 bytes found only 2"), std::string::npos) << d.get_error();
    EXPECT_NE(d.get_error().find(path), std::string::npos) << d.get_error();
    // The two bytes the short read found are kept, the rest of the value is as it was.
    ASSERT_NE(dynamic_cast<Leaf*>(o), nullptr);
    // The bytes 5 and 0 fill the low half. The result is 5 only because the upper half of a newly
    // made Leaf's value is zero.
    EXPECT_EQ(static_cast<Leaf*>(o)->value, 5u);
    std::remove(path.c_str());
}

TEST_F(Reader, file_short_read_keeps_what_it_transferred)
{
    const std::string path = file_path("partial");
    write_file(path, {0x11, 0x22});
    QV::DISK::File f(true);
    ASSERT_TRUE(f.open(path.c_str(), QV::DISK::File::MODE_READ));
    File_deserializer d(manager);
    d.set_input_file(&f);
    u32 value = 0xAABBCCDDu;
    d.read(&value);
    EXPECT_FALSE(d.is_valid());
    // Built the way the reader should leave it. The first two bytes in memory are replaced and the
    // others stay, which gives 0xAABB2211 on a little-endian host. A failing read from a buffer
    // sets the whole value to zero instead.
    u32 expected = 0xAABBCCDDu;
    std::memcpy(&expected, "\x11\x22", 2);
    EXPECT_EQ(value, expected);
    // Once invalid, reads yield zero without touching the file.
    u16 later = 0xFFFF;
    d.read(&later);
    EXPECT_EQ(later, 0u);
    std::remove(path.c_str());
}

// The length is compared with what the file still holds, here one byte, so a text of about 1 TB
// must be refused by the size check, as its message shows.
TEST_F(Reader, file_sizes_are_checked_against_the_file)
{
    const std::string path = file_path("size");
    Bytes bytes = {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 'x'}; // size of ~1 TB, little-endian
    write_file(path, bytes);
    QV::DISK::File f(true);
    ASSERT_TRUE(f.open_static(path.c_str(), QV::DISK::File::MODE_READ));
    File_deserializer d(manager);
    d.set_input_file(&f);
    std::string text;
    d.read(&text);
    EXPECT_FALSE(d.is_valid());
    EXPECT_NE(d.get_error().find("text of"), std::string::npos) << d.get_error();
    std::remove(path.c_str());
}

// The byte 5 must be turned into a proper true. Copied into a bool as it is, it would not be a
// valid value of that type.
TEST_F(Reader, file_bool_byte_reads_as_a_valid_bool)
{
    const std::string path = file_path("bool");
    write_file(path, {0, 1, 5});
    QV::DISK::File f(true);
    ASSERT_TRUE(f.open_static(path.c_str(), QV::DISK::File::MODE_READ));
    File_deserializer d(manager);
    d.set_input_file(&f);
    bool v[3];
    for (bool& b : v)
        d.read(&b);
    EXPECT_TRUE(d.is_valid());
    EXPECT_FALSE(v[0]);
    EXPECT_TRUE(v[1]);
    EXPECT_TRUE(v[2]);
    std::remove(path.c_str());
}

// Covers reader and writer with no file at all and with a File that was not opened. Each must
// report itself invalid at once, and reading an object must return null.
TEST_F(Reader, unusable_files)
{
    File_deserializer d(manager);
    EXPECT_FALSE(d.is_valid());
    EXPECT_EQ(d.deserialize_file(), nullptr);
    QV::DISK::File closed(true);
    d.set_input_file(&closed);
    EXPECT_FALSE(d.is_valid());
    EXPECT_EQ(d.deserialize_file(), nullptr);
    EXPECT_FALSE(d.is_valid());

    File_serializer s;
    EXPECT_FALSE(s.is_valid());
    s.set_output_file(&closed);
    EXPECT_FALSE(s.is_valid());
    s.write(static_cast<u32>(1));
    EXPECT_FALSE(s.is_valid());
    // This sets just the flag. The file is still not open, so a valid serializer here doesn't mean
    // that a write would succeed.
    s.set_valid(true);
    EXPECT_TRUE(s.is_valid());
}

TEST_F(Reader, file_writer_notices_a_failed_write)
{
    // Writing to a file opened for reading transfers nothing.
    const std::string path = file_path("readonly");
    write_file(path, {1, 2, 3});
    QV::DISK::File f(true);
    ASSERT_TRUE(f.open_static(path.c_str(), QV::DISK::File::MODE_READ));
    File_serializer s;
    s.set_output_file(&f);
    // A file open for reading is accepted when it is set; the problem first shows when a write
    // transfers nothing.
    ASSERT_TRUE(s.is_valid());
    s.write(static_cast<u64>(5));
    EXPECT_FALSE(s.is_valid());
    s.write(static_cast<u8>(5)); // still tried, still invalid
    EXPECT_FALSE(s.is_valid());
    std::remove(path.c_str());
}
