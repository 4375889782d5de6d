/*
 * Runs values and an object graph through a serializer and back through the matching deserializer,
 * and checks that they come out the same. Each test hands run() a writing and a reading function,
 * and run() plays the pair over a memory buffer or a file, as the test parameter says. The stream
 * is read by position, so the reading calls must repeat the writing calls in type and order. The
 * fixture keeps the manager and the file path so that its destructor can clean up.
 */
#include "base/disk/file.h"
#include "base/serial/serial.h"
#include "base/serial/testing/test_objects.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

using namespace QV::SERIAL;
using namespace QV::SERIAL::TEST;

namespace {

// Every primitive at its extremes, written and read through one form.
void write_all(Serializer* s)
{
    s->write(true);
    s->write(false);
    s->write(std::numeric_limits<u8>::max());
    s->write(std::numeric_limits<u16>::max());
    s->write(std::numeric_limits<u32>::max());
    s->write(std::numeric_limits<u64>::max());
    s->write(std::numeric_limits<i8>::min());
    s->write(std::numeric_limits<i16>::min());
    s->write(std::numeric_limits<i32>::min());
    s->write(std::numeric_limits<i64>::min());
    // FLT_MIN is the smallest positive normal float, not the most negative one, so the lowest
    // value is written as -FLT_MAX.
    s->write(FLT_MIN);
    s->write(-FLT_MAX);
    s->write(std::numeric_limits<float>::infinity());
    // A subnormal: a detour through float or a flush to zero would turn it into 0.
    s->write(DBL_TRUE_MIN);
    s->write(-0.0);
    s->write(std::numeric_limits<double>::quiet_NaN());
    s->write_size_t(static_cast<size_t>(-1));
    s->write("text with\nnewline");
}

void read_all(Deserializer* d)
{
    // Each flag starts as the opposite of what is expected, so a read that stores nothing fails
    // the test.
    bool t = false, f = true;
    d->read(&t);
    d->read(&f);
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
    u8 a; u16 b; u32 c; u64 e;
    d->read(&a); d->read(&b); d->read(&c); d->read(&e);
    EXPECT_EQ(a, std::numeric_limits<u8>::max());
    EXPECT_EQ(b, std::numeric_limits<u16>::max());
    EXPECT_EQ(c, std::numeric_limits<u32>::max());
    EXPECT_EQ(e, std::numeric_limits<u64>::max());
    i8 g; i16 h; i32 i; i64 j;
    d->read(&g); d->read(&h); d->read(&i); d->read(&j);
    EXPECT_EQ(g, std::numeric_limits<i8>::min());
    EXPECT_EQ(h, std::numeric_limits<i16>::min());
    EXPECT_EQ(i, std::numeric_limits<i32>::min());
    EXPECT_EQ(j, std::numeric_limits<i64>::min());
    float k, l, m;
    d->read(&k); d->read(&l); d->read(&m);
    EXPECT_EQ(k, FLT_MIN);
    EXPECT_EQ(l, -FLT_MAX);
    EXPECT_TRUE(std::isinf(m));
    double n, o, p;
    d->read(&n); d->read(&o); d->read(&p);
    EXPECT_EQ(n, DBL_TRUE_MIN);
    // -0.0 == 0.0 holds, so only the sign bit shows that the sign survived.
    EXPECT_TRUE(o == 0.0 && std::signbit(o));
    // NaN is unequal even to itself, so EXPECT_EQ could not be used here.
    EXPECT_TRUE(std::isnan(p));
    size_t q = 0;
    d->read_size_t(&q);
    EXPECT_EQ(q, static_cast<size_t>(-1));
    char* text = nullptr;
    d->read(&text);
    EXPECT_STREQ(text, "text with\nnewline");
    d->release(text);
    EXPECT_TRUE(d->is_valid()) << d->get_error();
}

enum Form { BUFFER, FILE_FORM };

class Round_trip : public testing::TestWithParam<Form> {
protected:
    Round_trip() : manager(make_manager()) {}
    // Runs even after a failed assertion. The path is set only in the file form; in the buffer
    // form it is empty and nothing is removed.
    ~Round_trip() override
    {
        free_live_objects();
        Deserialization_manager::release(manager);
        if (!path.empty())
            std::remove(path.c_str());
    }

    // Writes through the form, then reads back through its reader.
    void run(const std::function<void(Serializer*)>& writing,
             const std::function<void(Deserializer*)>& reading)
    {
        if (GetParam() == BUFFER) {
            Buffer_serializer s;
            writing(&s);
            Buffer_deserializer d(manager);
            d.reset(s.get_buffer(), s.get_buffer_size());
            reading(&d);
            // The reader must use up exactly what was written; leftover bytes mean that the two
            // sides disagree.
            EXPECT_EQ(d.get_remaining(), 0u);
            return;
        }
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name of a parameterized test holds a slash: "primitives_at_their_extremes/file"
        // becomes "primitives_at_their_extremes_file", one file name and no subdirectory.
        for (char& c : name)
            if (c == '/')
                c = '_';
        path = std::string(VESK_TEST_BINARY_DIR) + "/round_trip_" + name + ".bin";
        {
            // This scope destroys the writer first and then its file, both before the path is
            // opened again for reading.
            QV::DISK::File out(true);
            ASSERT_TRUE(out.open_static(path.c_str(), QV::DISK::File::MODE_WRITE));
            File_serializer s;
            s.set_output_file(&out);
            writing(&s);
            EXPECT_TRUE(s.is_valid());
        }
        QV::DISK::File in(true);
        ASSERT_TRUE(in.open_static(path.c_str(), QV::DISK::File::MODE_READ));
        File_deserializer d(manager);
        d.set_input_file(&in);
        reading(&d);
        char extra = 0;
        // The file counterpart of the get_remaining() check: a further read must find no byte.
        EXPECT_EQ(in.read(&extra, 1), 0);
    }

    Deserialization_manager* manager;
    std::string path;
};

} // namespace

TEST_P(Round_trip, primitives_at_their_extremes)
{
    run(write_all, read_all);
}

TEST_P(Round_trip, shared_graph_keeps_its_identities)
{
    run(
        [](Serializer* s) {
            // The graph: a owns b, and both point to the same leaf, which is also written once
            // more by itself.
            Leaf* common = new Leaf;
            common->value = 3;
            Node* a = new Node;
            Node* b = new Node;
            a->shared = common;
            b->shared = common;
            a->owned = b;
            b->value = 2;
            s->serialize(a, true);
            s->serialize(common, true);
            free_live_objects();
        },
        [](Deserializer* d) {
            // The cast gives null for a failed read and for an object of another class, so the
            // next line catches both.
            Node* a = dynamic_cast<Node*>(d->deserialize(true));
            ASSERT_NE(a, nullptr) << d->get_error();
            Node* b = dynamic_cast<Node*>(a->owned);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->value, 2u);
            // Compares addresses, not values: two equal copies of the leaf would fail.
            EXPECT_EQ(a->shared, b->shared);
            // The second top-level read must return the leaf already made while reading a, so
            // identity holds across calls.
            EXPECT_EQ(d->deserialize(true), a->shared);
            EXPECT_EQ(static_cast<Leaf*>(a->shared)->value, 3u);
        });
}

INSTANTIATE_TEST_SUITE_P(Forms, Round_trip, testing::Values(BUFFER, FILE_FORM),
                         [](const testing::TestParamInfo<Form>& info) {
                             // These suffixes become part of the test name, and so of the file
                             // name that run() builds.
                             return info.param == BUFFER ? "buffer" : "file";
                         });
