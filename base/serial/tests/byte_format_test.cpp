/*
 * Pins down the exact bytes the serializer emits in its two forms: the memory buffer, which is
 * big-endian, and the file, which uses host order. A table pairs a writing callback with the bytes
 * expected in each form; buffer_bytes and file_bytes run the same callback against the two
 * writers, and two table tests compare the results. The remaining tests spell out how a repeated
 * object shrinks to its identity, check that no memory address reaches the stream, and fix the
 * bytes of an empty compressed block.
 */
#include "base/disk/file.h"
#include "base/serial/serial.h"
#include "base/serial/testing/test_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace QV::SERIAL;
using QV::SERIAL::TEST::Leaf;

namespace {

typedef std::vector<u8> Bytes;
// Takes the base Serializer, so that one callback can drive both the buffer writer and the file
// writer.
typedef std::function<void(Serializer*)> Writing;

// The file bytes in the table are spelled out lowest byte first. On a big-endian host they would
// all be wrong, so the build stops here instead of the tests failing later.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the file form is checked for x86-64");

// Uses a new serializer for each call, so identities start again at 1 and no case depends on an
// earlier one. The bytes are copied out before the serializer and its buffer go away.
Bytes buffer_bytes(const Writing& writing)
{
    Buffer_serializer s;
    writing(&s);
    return Bytes(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
}

// The running test's name is part of the file name, so different tests using the same prefix don't
// overwrite each other's files. Calls within one test do share a path, which works because
// file_bytes removes its file before it returns.
std::string temp_path(const char* name)
{
    return std::string(VESK_TEST_BINARY_DIR) + "/" + name + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
}

// Writes through the library but reads back with a plain ifstream, so the comparison doesn't
// depend on the library's own reader. The checks are EXPECT and not ASSERT because an ASSERT can
// only be used in a function returning void.
Bytes file_bytes(const Writing& writing)
{
    const std::string path = temp_path("form");
    {
        QV::DISK::File f(true);
        EXPECT_TRUE(f.open_static(path.c_str(), QV::DISK::File::MODE_WRITE));
        // Declared after the file it writes to, so it is destroyed first and its pointer to the
        // file stays good for its whole life.
        File_serializer s;
        s.set_output_file(&f);
        EXPECT_TRUE(s.is_valid());
        writing(&s);
        // Writes report nothing themselves; a failed one shows only in this flag, so it is checked
        // again after the callback.
        EXPECT_TRUE(s.is_valid());
        // The file has to be closed before it is opened again below, or bytes still held back by
        // the writer could be absent from the comparison.
        f.close();
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration. Stream buffer iterators take the bytes as they are, where formatted input would
    // skip whitespace values.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

// One row of the table: the same writing with the result expected from each writer. The name is
// printed when a comparison fails, since the rows run in a loop inside a single test.
struct Case {
    const char* name;
    Writing writing;
    Bytes buffer_form;
    Bytes file_form;
};

const u8 Z = 0;

// Builds the table. The matrix rows are appended after the literal ones because their 64 and 128
// bytes are easier to fill in by index than to list.
std::vector<Case> cases()
{
    // Elements 0 and 15 are the only ones set; the expected bytes count on the other fourteen
    // being zero after default construction.
    qv::math::Matrix<float, 4, 4> fm;
    fm[0] = 1.0f;
    fm[15] = -2.0f;
    qv::math::Matrix<double, 4, 4> dm = qv::math::Matrix<double, 4, 4>::identity();
    // Text is preceded by an eight-byte length that counts a terminator which is not itself
    // written: null gives 0, "" gives 1 and "ab" gives 3 followed by two characters. That keeps
    // null and empty apart. A std::string ends at its first zero, so "a\0b" is written as length 2
    // and 'a'. A null object is an eight-byte zero identity with no class id, shared or not, so
    // two of them make 16 zero bytes.
    std::vector<Case> c = {
        {"u32", [](Serializer* s) { s->write(static_cast<u32>(0x01020304)); },
         {1, 2, 3, 4}, {4, 3, 2, 1}},
        {"u16", [](Serializer* s) { s->write(static_cast<u16>(0xA1B2)); }, {0xA1, 0xB2}, {0xB2, 0xA1}},
        {"u64", [](Serializer* s) { s->write(static_cast<u64>(0x0102030405060708ull)); },
         {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"u8 and i8", [](Serializer* s) { s->write(static_cast<u8>(0xAB)); s->write(static_cast<i8>(-1)); },
         {0xAB, 0xFF}, {0xAB, 0xFF}},
        {"i16", [](Serializer* s) { s->write(static_cast<i16>(-2)); }, {0xFF, 0xFE}, {0xFE, 0xFF}},
        {"i32", [](Serializer* s) { s->write(static_cast<i32>(-2)); },
         {0xFF, 0xFF, 0xFF, 0xFE}, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"i64", [](Serializer* s) { s->write(static_cast<i64>(-256)); },
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"bools", [](Serializer* s) { s->write(true); s->write(false); }, {1, 0}, {1, 0}},
        {"float", [](Serializer* s) { s->write(1.0f); }, {0x3F, 0x80, 0, 0}, {0, 0, 0x80, 0x3F}},
        {"negative float", [](Serializer* s) { s->write(-2.5f); }, {0xC0, 0x20, 0, 0}, {0, 0, 0x20, 0xC0}},
        {"double", [](Serializer* s) { s->write(1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"raw bytes", [](Serializer* s) { s->write("\x01\x02\x03", 3); }, {1, 2, 3}, {1, 2, 3}},
        {"size", [](Serializer* s) { s->write_size_t(5); }, {0, 0, 0, 0, 0, 0, 0, 5}, {5, 0, 0, 0, 0, 0, 0, 0}},
        {"tag", [](Serializer* s) { s->write(QV::DB::Tag(0x11223344)); }, {0x11, 0x22, 0x33, 0x44},
         {0x44, 0x33, 0x22, 0x11}},
        {"null C string", [](Serializer* s) { s->write(static_cast<const char*>(nullptr)); },
         {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty C string", [](Serializer* s) { s->write(""); }, {0, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"C string", [](Serializer* s) { s->write("ab"); }, {0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b'},
         {3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}},
        {"empty string", [](Serializer* s) { s->write(std::string()); }, {0, 0, 0, 0, 0, 0, 0, 1},
         {1, 0, 0, 0, 0, 0, 0, 0}},
        {"string cut at zero", [](Serializer* s) { s->write(std::string("a\0b", 3)); },
         {0, 0, 0, 0, 0, 0, 0, 2, 'a'}, {2, 0, 0, 0, 0, 0, 0, 0, 'a'}},
        {"color", [](Serializer* s) { s->write(Color(1.0f, 0.0f, 0.0f, -2.5f)); },
         {0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20, 0, 0},
         {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0xC0}},
        {"vector3", [](Serializer* s) { s->write(qv::math::Vector<float, 3>(0.0f, 1.0f, 0.0f)); },
         {0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0}},
        {"vector2", [](Serializer* s) { s->write(qv::math::Vector<float, 2>(1.0f, 0.0f)); },
         {0x3F, 0x80, 0, 0, 0, 0, 0, 0}, {0, 0, 0x80, 0x3F, 0, 0, 0, 0}},
        {"double vector2", [](Serializer* s) { s->write(qv::math::Vector<double, 2>(0.0, 1.0)); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"bit vector", [](Serializer* s) {
             // Nine bits need two bytes. Bits 0 and 8 are each the lowest bit of their byte, so
             // the storage is 01 01. Before it come the bit count 9 and the byte count 2, eight
             // bytes each.
             QV::CONT::Bitvector b(9);
             b.set(0);
             b.set(8);
             s->write(b);
         },
         {0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 2, 0x01, 0x01},
         {9, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01}},
        {"array of three u32", [](Serializer* s) {
             // The count of an Array takes four bytes, while the std::vector row below has an
             // eight-byte count. The last element has four different bytes, so a wrong byte order
             // within an element would show.
             QV::CONT::Array<u32> a;
             a.append(1);
             a.append(2);
             a.append(0x0A0B0C0D);
             s->write(a);
         },
         {0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0x0A, 0x0B, 0x0C, 0x0D},
         {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A}},
        {"vector of i16", [](Serializer* s) { write(s, std::vector<i16>{1, -1}); },
         {0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0xFF, 0xFF}, {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF}},
        {"null object", [](Serializer* s) { s->serialize(nullptr, true); s->serialize(nullptr, false); },
         Bytes(16, Z), Bytes(16, Z)},
    };
    // Matrices: element 0 first.
    Bytes fm_be(64, 0), fm_le(64, 0);
    // 1.0f is 3F 80 00 00 and -2.0f is C0 00 00 00, highest byte first. Element 15 starts at byte
    // 15 * 4 = 60, so its one nonzero byte is at 60 in the buffer form and at 63 in the file form.
    fm_be[0] = 0x3F; fm_be[1] = 0x80;
    fm_le[2] = 0x80; fm_le[3] = 0x3F;
    fm_be[60] = 0xC0;
    fm_le[63] = 0xC0;
    // The matrix is captured by value because the callback runs after this function has returned.
    c.push_back({"float matrix", [fm](Serializer* s) { s->write(fm); }, fm_be, fm_le});
    Bytes dm_be(128, 0), dm_le(128, 0);
    // These are the diagonal elements of a 4x4 identity. 1.0 as a double is 3F F0 and six zero
    // bytes, so for k = 5, starting at byte 40, the nonzero bytes are 40 and 41 in the buffer
    // form, 46 and 47 in the file form.
    for (int k : {0, 5, 10, 15}) {
        dm_be[8 * k] = 0x3F; dm_be[8 * k + 1] = 0xF0;
        dm_le[8 * k + 6] = 0xF0; dm_le[8 * k + 7] = 0x3F;
    }
    c.push_back({"double matrix", [dm](Serializer* s) { s->write(dm); }, dm_be, dm_le});
    return c;
}

} // namespace

// Runs the table through the memory writer, where multi-byte values are stored highest byte first.
TEST(Byte_format, buffer_form_is_big_endian)
{
    for (const Case& c : cases())
        EXPECT_EQ(buffer_bytes(c.writing), c.buffer_form) << c.name;
}

// Runs the same callbacks through a real file, where values are stored as they lie in memory.
TEST(Byte_format, file_form_is_host_order)
{
    for (const Case& c : cases())
        EXPECT_EQ(file_bytes(c.writing), c.file_form) << c.name;
}

// The first write of a shared object is an eight-byte identity, a four-byte class id and the body;
// later writes of it are the identity alone. With a four-byte body the four writes take 16 + 8 +
// 16 + 8 = 48 bytes. The unshared object in between takes identity 2 and doesn't disturb the first
// one's identity 1.
TEST(Byte_format, shared_object_is_full_once_then_identity_alone)
{
    Leaf leaf;
    leaf.value = 0x0A0B0C0D;
    Leaf second;
    second.value = 7;
    const Writing writing = [&](Serializer* s) {
        s->serialize(&leaf, true);
        s->serialize(&leaf, true);
        s->serialize(&second, false);
        s->serialize(&leaf, true);
    };
    const Bytes be = {0, 0, 0, 0, 0, 0, 0, 1, 't', 'L', 'e', 'f', 0x0A, 0x0B, 0x0C, 0x0D,
                      0, 0, 0, 0, 0, 0, 0, 1,
                      0, 0, 0, 0, 0, 0, 0, 2, 't', 'L', 'e', 'f', 0, 0, 0, 7,
                      0, 0, 0, 0, 0, 0, 0, 1};
    // The class id is written as a number, so its four characters come out reversed in the file
    // form, just like the bytes of the value.
    const Bytes le = {1, 0, 0, 0, 0, 0, 0, 0, 'f', 'e', 'L', 't', 0x0D, 0x0C, 0x0B, 0x0A,
                      1, 0, 0, 0, 0, 0, 0, 0,
                      2, 0, 0, 0, 0, 0, 0, 0, 'f', 'e', 'L', 't', 7, 0, 0, 0,
                      1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(buffer_bytes(writing), be);
    EXPECT_EQ(file_bytes(writing), le);
}

TEST(Byte_format, identities_never_carry_addresses)
{
    // Two writers of equal objects at different addresses produce the same bytes.
    Leaf a, b;
    a.value = b.value = 3;
    const Bytes from_a = buffer_bytes([&](Serializer* s) { s->serialize(&a, true); });
    const Bytes from_b = buffer_bytes([&](Serializer* s) { s->serialize(&b, true); });
    EXPECT_EQ(from_a, from_b);
    // Spelled highest byte first, the way the buffer form would store the address as a u64. The
    // search returns the end of the stream when that pattern is nowhere in it.
    const u64 address = reinterpret_cast<uintptr_t>(&a);
    Bytes address_bytes;
    for (int i = 7; i >= 0; --i)
        address_bytes.push_back(static_cast<u8>(address >> (8 * i)));
    EXPECT_EQ(std::search(from_a.begin(), from_a.end(), address_bytes.begin(), address_bytes.end()),
              from_a.end());
}

// An empty vector still produces a complete block: the element count 0, the compressed length 8,
// and then the eight bytes of the compressed stream.
TEST(Byte_format, compressed_empty_block)
{
    std::vector<u8> scratch;
    const Bytes bytes = buffer_bytes([&](Serializer* s) {
        EXPECT_TRUE(compress_and_serialize(s, std::vector<u64>(), scratch, 1));
    });
    // zlib's stream of no input: header 78 01, an empty final block, adler-32 of nothing.
    const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8,
                            0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(bytes, expected);
}
