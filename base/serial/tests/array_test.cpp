// Arrays of scalars go through the writers and readers in one piece. They must give exactly
// the bytes, values, failures and messages that element-by-element writing and reading give.
#include "base/disk/file.h"
#include "base/serial/serial.h"
#include "base/serial/testing/test_objects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

using namespace QV::SERIAL;
using namespace QV::SERIAL::TEST;

namespace {

typedef std::vector<u8> Bytes;

// The typed tests of every element type share their names and run as processes side by side,
// so the process id keeps their files apart.
std::string temp_path(const char* name)
{
    return std::string(VESK_TEST_BINARY_DIR) + "/" + name + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
           std::to_string(getpid()) + ".bin";
}

Bytes buffer_bytes(const std::function<void(Serializer*)>& writing)
{
    Buffer_serializer s;
    writing(&s);
    return Bytes(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
}

void write_file(const std::string& path, const std::function<void(Serializer*)>& writing)
{
    QV::DISK::File f(true);
    ASSERT_TRUE(f.open_static(path.c_str(), QV::DISK::File::MODE_WRITE));
    File_serializer s;
    s.set_output_file(&f);
    writing(&s);
    EXPECT_TRUE(s.is_valid());
    f.close();
}

Bytes file_bytes(const std::function<void(Serializer*)>& writing)
{
    const std::string path = temp_path("array_form");
    write_file(path, writing);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

// Values that show byte order and sign: the extremes, zero, one and a mixed pattern.
template <typename T>
std::vector<T> sample_values()
{
    typedef std::numeric_limits<T> L;
    std::vector<T> values = {L::lowest(), L::max(), T(0), T(1), T(L::max() / 3), T(L::lowest() / 5)};
    for (int i = 0; i < 37; ++i)
        values.push_back(static_cast<T>(static_cast<T>(i * 7919) * T(3)));
    return values;
}

// Writes the values as a vector, then as an array.
template <typename T>
std::function<void(Serializer*)> vector_then_array(const std::vector<T>& values)
{
    return [values](Serializer* s) {
        write(s, values);
        QV::CONT::Array<T> array;
        for (T v : values)
            array.append(v);
        s->write(array);
    };
}

// Reads scalar arrays element by element, as readers did before arrays went in one piece.
template <class Reader>
class Element_reader : public Reader {
public:
    using Reader::Reader;
    using Reader::read_array;
    void read_array(u8* v, size_t n) override { Deserializer::read_array(v, n); }
    void read_array(u16* v, size_t n) override { Deserializer::read_array(v, n); }
    void read_array(u32* v, size_t n) override { Deserializer::read_array(v, n); }
    void read_array(u64* v, size_t n) override { Deserializer::read_array(v, n); }
    void read_array(i8* v, size_t n) override { Deserializer::read_array(v, n); }
    void read_array(i16* v, size_t n) override { Deserializer::read_array(v, n); }
    void read_array(i32* v, size_t n) override { Deserializer::read_array(v, n); }
    void read_array(i64* v, size_t n) override { Deserializer::read_array(v, n); }
    void read_array(float* v, size_t n) override { Deserializer::read_array(v, n); }
    void read_array(double* v, size_t n) override { Deserializer::read_array(v, n); }
};
typedef Element_reader<Buffer_deserializer> Element_buffer_reader;
typedef Element_reader<File_deserializer> Element_file_reader;

template <typename T>
class Scalar_arrays : public testing::Test {};

typedef testing::Types<u8, u16, u32, u64, i8, i16, i32, i64, float, double> Scalars;
TYPED_TEST_SUITE(Scalar_arrays, Scalars);

TYPED_TEST(Scalar_arrays, vector_and_array_bytes_are_those_of_each_element_in_turn)
{
    const std::vector<TypeParam> values = sample_values<TypeParam>();
    QV::CONT::Array<TypeParam> array;
    for (TypeParam v : values)
        array.append(v);
    const auto each_of_vector = [&](Serializer* s) {
        s->write_size_t(values.size());
        for (TypeParam v : values)
            s->write(v);
    };
    const auto each_of_array = [&](Serializer* s) {
        s->write(static_cast<u32>(values.size()));
        for (TypeParam v : values)
            s->write(v);
    };
    const auto vector_whole = [&](Serializer* s) { write(s, values); };
    const auto array_whole = [&](Serializer* s) { s->write(array); };
    EXPECT_EQ(buffer_bytes(vector_whole), buffer_bytes(each_of_vector));
    EXPECT_EQ(file_bytes(vector_whole), file_bytes(each_of_vector));
    EXPECT_EQ(buffer_bytes(array_whole), buffer_bytes(each_of_array));
    EXPECT_EQ(file_bytes(array_whole), file_bytes(each_of_array));
    const std::vector<TypeParam> none;
    EXPECT_EQ(buffer_bytes([&](Serializer* s) { write(s, none); }), Bytes(8, 0));
}

TYPED_TEST(Scalar_arrays, both_forms_read_back)
{
    const std::vector<TypeParam> values = sample_values<TypeParam>();
    const auto writing = vector_then_array(values);
    const Bytes bytes = buffer_bytes(writing);
    Buffer_deserializer d(nullptr);
    d.reset(bytes.data(), bytes.size());
    std::vector<TypeParam> back;
    read(&d, &back);
    QV::CONT::Array<TypeParam> array_back;
    d.read(&array_back);
    ASSERT_TRUE(d.is_valid()) << d.get_error();
    EXPECT_EQ(d.get_remaining(), 0u);
    EXPECT_EQ(back, values);
    ASSERT_EQ(array_back.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(array_back[i], values[i]) << i;

    const std::string path = temp_path("array_read");
    write_file(path, writing);
    QV::DISK::File f(true);
    ASSERT_TRUE(f.open_static(path.c_str(), QV::DISK::File::MODE_READ));
    File_deserializer fd(nullptr);
    fd.set_input_file(&f);
    std::vector<TypeParam> file_back;
    read(&fd, &file_back);
    QV::CONT::Array<TypeParam> file_array_back;
    fd.read(&file_array_back);
    ASSERT_TRUE(fd.is_valid()) << fd.get_error();
    EXPECT_EQ(file_back, values);
    ASSERT_EQ(file_array_back.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(file_array_back[i], values[i]) << i;
    f.close();
    std::remove(path.c_str());
}

// Every cut of a stream of a vector and an array: the same values, the same failure at the
// same place with the same message as reading element by element.
TYPED_TEST(Scalar_arrays, every_truncation_reads_and_fails_as_element_by_element)
{
    const std::vector<TypeParam> values = sample_values<TypeParam>();
    const auto writing = vector_then_array(values);
    const Bytes full = buffer_bytes(writing);
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        Buffer_deserializer whole(nullptr);
        Element_buffer_reader each(nullptr);
        whole.reset(prefix.data(), prefix.size());
        each.reset(prefix.data(), prefix.size());
        std::vector<TypeParam> a, b;
        read(&whole, &a);
        read(&each, &b);
        QV::CONT::Array<TypeParam> c, e;
        whole.read(&c);
        each.read(&e);
        ASSERT_EQ(a, b) << cut;
        ASSERT_EQ(c.size(), e.size()) << cut;
        for (size_t i = 0; i < c.size(); ++i)
            ASSERT_EQ(c[i], e[i]) << cut << " " << i;
        ASSERT_EQ(whole.is_valid(), each.is_valid()) << cut;
        ASSERT_EQ(whole.get_error(), each.get_error()) << cut;
        ASSERT_EQ(whole.get_position(), each.get_position()) << cut;
    }

    // The file reader, cut inside the vector's elements.
    const Bytes file_full = file_bytes(writing);
    const size_t cut = 8 + sizeof(TypeParam) * values.size() / 2 + 1;
    const std::string path = temp_path("array_cut");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file_full.data()), static_cast<std::streamsize>(cut));
    }
    std::vector<TypeParam> from_whole, from_each;
    std::string whole_error, each_error;
    for (int reader = 0; reader < 2; ++reader) {
        QV::DISK::File f(true);
        ASSERT_TRUE(f.open_static(path.c_str(), QV::DISK::File::MODE_READ));
        File_deserializer whole(nullptr);
        Element_file_reader each(nullptr);
        File_deserializer& d = reader ? static_cast<File_deserializer&>(each) : whole;
        d.set_input_file(&f);
        read(&d, reader ? &from_each : &from_whole);
        EXPECT_FALSE(d.is_valid());
        (reader ? each_error : whole_error) = d.get_error();
        f.close();
    }
    std::remove(path.c_str());
    EXPECT_EQ(from_whole, from_each);
    EXPECT_EQ(whole_error, each_error);
    EXPECT_FALSE(whole_error.empty());
}

// A file that shrinks after the reader learnt its size: the one-piece read comes up short,
// and the reader goes back and fails element by element as it always did.
TEST(Scalar_file_arrays, file_cut_after_opening_fails_as_element_by_element)
{
    // Larger than the stream's buffer, which holds the file's start from the opening on.
    const std::vector<u32> values(100000, 0x01020304u);
    const std::string path = temp_path("array_shrunk");
    std::vector<u32> from_whole, from_each;
    std::string whole_error, each_error;
    for (int reader = 0; reader < 2; ++reader) {
        write_file(path, [&](Serializer* s) { write(s, values); });
        QV::DISK::File f(true);
        ASSERT_TRUE(f.open_static(path.c_str(), QV::DISK::File::MODE_READ));
        File_deserializer whole(nullptr);
        Element_file_reader each(nullptr);
        File_deserializer& d = reader ? static_cast<File_deserializer&>(each) : whole;
        d.set_input_file(&f);
        ASSERT_EQ(truncate(path.c_str(), 8 + 4 * 60000 + 2), 0);
        read(&d, reader ? &from_each : &from_whole);
        EXPECT_FALSE(d.is_valid());
        (reader ? each_error : whole_error) = d.get_error();
        f.close();
    }
    std::remove(path.c_str());
    // A failed read leaves the vector empty, whichever road it took.
    EXPECT_TRUE(from_whole.empty());
    EXPECT_TRUE(from_each.empty());
    EXPECT_EQ(whole_error, each_error);
    EXPECT_FALSE(whole_error.empty());
}

// A vector read again keeps no element of what it held before: it holds exactly what was
// stored, or nothing when the read fails.
TEST(Scalar_buffer_arrays, vectors_read_over_their_old_elements_hold_only_what_was_stored)
{
    const std::vector<float> stored_five = {1.5f, -2.0f, 3.25f, 0.0f, 1e30f};
    const Bytes five = buffer_bytes([&](Serializer* s) { write(s, stored_five); });
    const Bytes none = buffer_bytes([&](Serializer* s) { write(s, std::vector<float>()); });
    // The count claims five floats but only two follow.
    const Bytes cut(five.begin(), five.begin() + 8 + 2 * 4);
    const struct {
        const char* what;
        size_t old_size;
        const Bytes* bytes;
        bool valid;
        std::vector<float> expected;
    } cases[] = {
        {"into an empty vector", 0, &five, true, stored_five},
        {"into a shorter one", 3, &five, true, stored_five},
        {"into one of the same length", 5, &five, true, stored_five},
        {"into a longer one", 12, &five, true, stored_five},
        {"no elements over old ones", 4, &none, true, {}},
        {"a cut stream over old elements", 9, &cut, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> values(c.old_size, 7.0f);
        Buffer_deserializer d(nullptr);
        d.reset(c.bytes->data(), c.bytes->size());
        read(&d, &values);
        EXPECT_EQ(d.is_valid(), c.valid);
        EXPECT_EQ(values, c.expected);
    }
}

Bytes be(u64 v, int bytes)
{
    Bytes b;
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(static_cast<u8>(v >> (8 * i)));
    return b;
}

// A leaf in full under an identity, or the identity alone.
void full_leaf(Bytes* out, u64 identity, u32 value)
{
    for (const Bytes& part : {be(identity, 8), be(LEAF_ID, 4), be(value, 4)})
        out->insert(out->end(), part.begin(), part.end());
}

void reference(Bytes* out, u64 identity)
{
    const Bytes part = be(identity, 8);
    out->insert(out->end(), part.begin(), part.end());
}

class Shared_identities : public testing::Test {
protected:
    Shared_identities() : manager(make_manager()) {}
    ~Shared_identities() override
    {
        free_live_objects();
        Deserialization_manager::release(manager);
    }
    Deserialization_manager* manager;
};

// Identities in the order writers give them and in orders only a foreign or hostile input
// has: every reference finds the object read in full under it.
TEST_F(Shared_identities, references_find_their_object_whatever_the_numbering)
{
    const struct {
        const char* name;
        std::vector<u64> identities;
    } cases[] = {
        {"writer order", {1, 2, 3, 4}},
        {"gaps from unshared objects", {2, 5, 9}},
        {"backwards", {4, 3, 2, 1}},
        {"far beyond the objects read", {1000000, 1, 1u << 31}},
        {"largest", {UINT64_MAX, UINT64_MAX - 1, 70}},
    };
    for (const auto& c : cases) {
        Bytes stream;
        for (size_t i = 0; i < c.identities.size(); ++i)
            full_leaf(&stream, c.identities[i], static_cast<u32>(100 + i));
        for (size_t i = c.identities.size(); i-- > 0;)
            reference(&stream, c.identities[i]);
        Buffer_deserializer d(manager);
        d.reset(stream.data(), stream.size());
        std::vector<Serializable*> first;
        for (size_t i = 0; i < c.identities.size(); ++i) {
            Leaf* leaf = dynamic_cast<Leaf*>(d.deserialize(true));
            ASSERT_NE(leaf, nullptr) << c.name << " " << d.get_error();
            EXPECT_EQ(leaf->value, 100 + i) << c.name;
            first.push_back(leaf);
        }
        for (size_t i = c.identities.size(); i-- > 0;)
            EXPECT_EQ(d.deserialize(true), first[i]) << c.name << " reference " << i;
        EXPECT_TRUE(d.is_valid()) << c.name << " " << d.get_error();
        EXPECT_EQ(d.get_remaining(), 0u) << c.name;
        free_live_objects();
    }
}

// An identity never read in full is an object in full; after clearing, known identities are
// new objects again.
TEST_F(Shared_identities, unknown_identity_is_read_in_full_and_clearing_forgets)
{
    Bytes stream;
    full_leaf(&stream, 1, 7);
    full_leaf(&stream, 3, 8);     // not a reference: 3 was never read
    full_leaf(&stream, 1, 9);     // after clearing, 1 is new
    full_leaf(&stream, 1ull << 40, 10);
    full_leaf(&stream, 1ull << 40, 11); // after clearing again
    Buffer_deserializer d(manager);
    d.reset(stream.data(), stream.size());
    Leaf* a = dynamic_cast<Leaf*>(d.deserialize(true));
    Leaf* b = dynamic_cast<Leaf*>(d.deserialize(true));
    d.clear_shared_objects();
    Leaf* c = dynamic_cast<Leaf*>(d.deserialize(true));
    Leaf* e = dynamic_cast<Leaf*>(d.deserialize(true));
    d.clear_shared_objects();
    Leaf* f = dynamic_cast<Leaf*>(d.deserialize(true));
    ASSERT_TRUE(a && b && c && e && f) << d.get_error();
    EXPECT_EQ(a->value, 7u);
    EXPECT_EQ(b->value, 8u);
    EXPECT_EQ(c->value, 9u);
    EXPECT_EQ(e->value, 10u);
    EXPECT_EQ(f->value, 11u);
    EXPECT_NE(a, c);
    EXPECT_NE(e, f);
    EXPECT_TRUE(d.is_valid());
}

} // namespace
