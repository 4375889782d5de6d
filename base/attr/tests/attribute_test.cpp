/*
 * Exercises Attribute through its constructors, accessors and streamed form. The round-trip tests
 * build an attribute, turn it into bytes with body_of, compare these with bytes spelt out by hand
 * and read them back with read_body, which yields null when the read fails. Values are reached as
 * raw memory through set_values and get_values, so the tests carry the block layout themselves: a
 * text is an 8-byte pointer, a dynamic array a 4-byte count with a pointer 8 bytes in. Small
 * helpers assemble stream prefixes, and the later tests append contradictory counts to them and
 * expect the read to be refused.
 */
#include "base/attr/attribute.h"

#include "attr_test_util.h"
#include "base/util/checksum.h"
#include "base/attr/dict/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace QV::ATTR;
using attr_test::Bytes;
using attr_test::Logged_test;
using attr_test::put;
using attr_test::put_float;
using attr_test::put_type;
using attr_test::read_body;

class AttributeTest : public Logged_test {};

// A name whose CRC-32 is crc: a prefix and four bytes solved for. The CRC of the name is
// affine over GF(2) in those bytes, so the bytes follow from a 32 x 32 linear system.
std::string name_with_exact_crc(QV::ATTR::u32 crc)
{
    // A prefix is given up if the wanted CRC cannot be reached or if one of the four tail bytes is
    // 0, since callers pass the name on as a C string, which would end at that byte.
    for (unsigned int attempt = 0;; ++attempt) {
        std::string name = "attr" + std::to_string(attempt) + std::string(4, '\0');
        const size_t at = name.size() - 4;
        // Writes the tail into name as a side effect, lowest byte first, so name holds whatever
        // tail was passed last.
        auto crc_with_tail = [&](QV::ATTR::u32 tail) {
            for (int b = 0; b < 4; ++b)
                name[at + b] = static_cast<char>(tail >> (8 * b));
            return QV::ZLIB::crc32(name.data(), name.size());
        };
        // The constant part of the affine map. XORing it out of another CRC leaves a change that
        // is linear in the tail bits.
        const QV::ATTR::u32 base = crc_with_tail(0);
        // A basis of the CRC changes the tail bits make, indexed by highest bit, with the
        // tail bits that make each.
        QV::ATTR::u32 basis[32] = {};
        QV::ATTR::u32 made_by[32] = {};
        for (int i = 0; i < 32; ++i) {
            QV::ATTR::u32 change = crc_with_tail(1u << i) ^ base;
            QV::ATTR::u32 tail = 1u << i;
            // Reduces the change from its highest bit down. Where an entry already owns the bit,
            // XORing it in clears the bit, and tail takes up the same combination, so made_by[bit]
            // keeps producing basis[bit]. A change that reaches 0 depends on earlier ones and adds
            // no entry.
            for (int bit = 31; bit >= 0 && change; --bit) {
                if (!(change >> bit & 1))
                    continue;
                if (!basis[bit]) {
                    basis[bit] = change;
                    made_by[bit] = tail;
                    break;
                }
                change ^= basis[bit];
                tail ^= made_by[bit];
            }
        }
        // The change still needed on top of base. Going down from bit 31 works because basis[bit]
        // has no bit above its own, so a cleared bit stays clear. If want ends at 0, tail produces
        // exactly crc ^ base.
        QV::ATTR::u32 want = crc ^ base;
        QV::ATTR::u32 tail = 0;
        for (int bit = 31; bit >= 0; --bit) {
            if ((want >> bit & 1) && basis[bit]) {
                want ^= basis[bit];
                tail ^= made_by[bit];
            }
        }
        bool printable_tail = want == 0;
        for (int b = 0; b < 4; ++b)
            printable_tail = printable_tail && ((tail >> (8 * b)) & 0xFF) != 0;
        // The call is more than a check: it puts the solved tail into name, which until here holds
        // the tail of the last basis probe.
        if (printable_tail && crc_with_tail(tail) == crc)
            return name;
    }
}

TEST_F(AttributeTest, DerivedIdsStayOutOfTheReservedRange)
{
    // Pairs of CRC and expected id. A CRC below 0x00100000 comes out complemented: 0x00012345
    // becomes 0xFFFEDCBA. From 0x00100000 up, the CRC is the id as it stands.
    const std::pair<QV::ATTR::u32, QV::ATTR::u32> cases[] = {
        {0x00012345u, 0xFFFEDCBAu}, {0x00100000u, 0x00100000u}, {0x000FFFFFu, 0xFFF00000u},
        {0x00000000u, 0xFFFFFFFFu}, {0x00100001u, 0x00100001u}, {0xDEADBEEFu, 0xDEADBEEFu},
    };
    for (const auto& c : cases) {
        std::string name = name_with_exact_crc(c.first);
        // Checks the helper first, so that a failure below points at the id rules and not at a
        // wrong name.
        ASSERT_EQ(QV::ZLIB::crc32(name.data(), name.size()), c.first);
        EXPECT_EQ(Attribute::id_lookup(name.c_str()), c.second) << std::hex << c.first;
        EXPECT_EQ(Attribute::id_create(name.c_str()), c.second) << std::hex << c.first;
        EXPECT_EQ(Attribute(TYPE_INT8, name.c_str()).get_id(), c.second) << std::hex << c.first;
    }
}

TEST_F(AttributeTest, IdsFromNames)
{
    std::string name = name_with_exact_crc(0x12345678u);
    EXPECT_EQ(Attribute::id_lookup(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(Attribute::id_lookup(""), ~0u);
    Attribute named(TYPE_SCALAR, name.c_str());
    EXPECT_EQ(named.get_id(), 0x12345678u);
    EXPECT_STREQ(named.get_name(), name.c_str());
    // An attribute made from a number has no name to give back.
    EXPECT_EQ(Attribute(3u, TYPE_SCALAR).get_name(), nullptr);
}

// The first 12 bytes of a streamed attribute. The type node follows, then the values, the
// attachment count with its attachments, and one byte for the global flag.
Bytes attribute_header(QV::ATTR::u32 id, QV::ATTR::u32 propagation, QV::ATTR::u32 listsize)
{
    Bytes out;
    put(out, id, 4);
    put(out, propagation, 4);
    put(out, listsize, 4);
    return out;
}

TEST_F(AttributeTest, StaticArrayListSerialisesEveryFloat)
{
    // Array size 2 and list size 3: each list element holds two vector3, so 6 floats, and the
    // whole list 18.
    Attribute a(9u, TYPE_VECTOR3, 2, 3);
    for (QV::ATTR::u32 row = 0; row < 3; ++row) {
        float* v = reinterpret_cast<float*>(a.set_values(row));
        for (int i = 0; i < 6; ++i)
            v[i] = static_cast<float>(row * 6 + i);
    }
    Bytes expected = attribute_header(9, 0, 3);
    put_type(expected, TYPE_VECTOR3, 2);
    // The list elements travel one after the other with nothing between them, so the floats run
    // from 0 to 17.
    for (int i = 0; i < 18; ++i)
        put_float(expected, static_cast<float>(i));
    put(expected, 0, 4); // attachments
    expected.push_back(0); // global
    Bytes bytes = attr_test::body_of(a);
    EXPECT_EQ(bytes, expected);
    std::unique_ptr<Attribute> back = read_body<Attribute>(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->compare_data_block(a));
    EXPECT_EQ(back->get_listalloc(), 3u);
}

TEST_F(AttributeTest, EmptyDynamicArrayTravelsAsOneCount)
{
    // Array size 0 makes this a dynamic array, whose block holds a count and, at offset 8, the
    // pointer to the elements.
    Attribute a(4u, Type(TYPE_SCALAR, "d", 0), 1);
    Bytes bytes = attr_test::body_of(a);
    Bytes expected = attribute_header(4, 0, 1);
    Bytes type;
    // The length is 2 for a name of one letter: it counts a terminator that is not itself written.
    put(type, 2, 8);
    type.push_back('d');
    type.push_back(TYPE_SCALAR);
    type.push_back(0);
    type.push_back(0);
    put(type, 0, 4);
    type.push_back(0);
    type.push_back(0);
    expected.insert(expected.end(), type.begin(), type.end());
    put(expected, 0, 4); // the count
    put(expected, 0, 4);
    expected.push_back(0);
    EXPECT_EQ(bytes, expected);
    std::unique_ptr<Attribute> back = read_body<Attribute>(bytes);
    ASSERT_TRUE(back);
    // Starts away from the expected 0, so the check below depends on the count really being copied
    // over.
    QV::ATTR::u32 count = 7;
    memcpy(&count, back->get_values(0), 4);
    const char* storage = nullptr;
    memcpy(&storage, back->get_values(0) + 8, 8);
    EXPECT_EQ(count, 0u);
    // Even without elements the array gets storage on reading, so a null pointer does not stand
    // for a count of 0.
    EXPECT_NE(storage, nullptr);
}

TEST_F(AttributeTest, RunLengthRunsOfEqualValueMerge)
{
    Bytes bytes = attribute_header(3, 0, 1);
    put_type(bytes, TYPE_RLE_UINT_PTR, 1);
    // Three runs follow as pairs of length and value: (3, 7), (2, 7) and (0, 9). The first two
    // join into one run of 5, whose last index is 4.
    put(bytes, 3, 4);
    put(bytes, 3, 4);
    put(bytes, 7, 4);
    put(bytes, 2, 4);
    put(bytes, 7, 4);
    put(bytes, 0, 4); // a run of length 0 is dropped
    put(bytes, 9, 4);
    put(bytes, 0, 4);
    bytes.push_back(1);
    std::unique_ptr<Attribute> back = read_body<Attribute>(bytes);
    ASSERT_TRUE(back);
    const Rle_uint_array* rle = nullptr;
    // The block holds a pointer to the array object, so the pointer itself is copied out first.
    memcpy(&rle, back->get_values(0), 8);
    ASSERT_NE(rle, nullptr);
    EXPECT_EQ(rle->get_run_count(), 1u);
    EXPECT_EQ(rle->size(), 5u);
    EXPECT_EQ((*rle)[4], 7u);
    EXPECT_TRUE(back->is_global());

    Attribute copy(*back);
    const Rle_uint_array* copied = nullptr;
    memcpy(&copied, copy.get_values(0), 8);
    // The copy needs an array object of its own; with a shared pointer, two attributes would own
    // one array.
    EXPECT_NE(copied, rle);
    EXPECT_EQ(copied->size(), 5u);
    // Written back, the merged run is one run of 5.
    Bytes again = attr_test::body_of(copy);
    // The last 17 bytes are four 4-byte fields and the global byte: one run, length 5, value 7, no
    // attachments.
    Bytes tail(again.end() - 17, again.end());
    Bytes expected;
    put(expected, 1, 4);
    put(expected, 5, 4);
    put(expected, 7, 4);
    put(expected, 0, 4);
    expected.push_back(1);
    EXPECT_EQ(tail, expected);
}

// A streamed run length has 32 bits, while a merged run can be longer. Such a run is written as
// pieces of 0xFFFFFFFF with the remainder last, so 2^32 values of 7 go out as 0xFFFFFFFF and 1.
// Reading merges the pieces again, and a second write gives the same bytes.
TEST_F(AttributeTest, RunsLongerThanOneStreamedLengthTravelInPiecesAndSettle)
{
    const QV::ATTR::u32 most = 0xFFFFFFFFu;
    struct Case {
        std::vector<std::pair<QV::ATTR::u32, QV::ATTR::u32>> runs; // length, value
        uint64_t size;
        uint64_t run_count;
        std::vector<std::pair<QV::ATTR::u32, QV::ATTR::u32>> written;
    };
    // In the third case the value 7 arrives in two runs that merge, so four streamed runs become
    // three, and writing splits the long one again. In the last, 5 and 6 fit into one length and
    // leave as a single 11.
    const Case cases[] = {
        // Merged to exactly 2^32: once written as a length of 0 and lost.
        {{{most, 7}, {1, 7}}, 0x100000000ull, 1, {{most, 7}, {1, 7}}},
        {{{most, 7}, {most, 7}, {most, 7}}, 3ull * most, 1, {{most, 7}, {most, 7}, {most, 7}}},
        {{{2, 1}, {most, 7}, {3, 7}, {4, 9}}, 2ull + most + 3 + 4, 3,
         {{2, 1}, {most, 7}, {3, 7}, {4, 9}}},
        {{{most, 7}}, most, 1, {{most, 7}}},
        {{{5, 7}, {6, 7}}, 11, 1, {{11, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        Bytes bytes = attribute_header(3, 0, 1);
        put_type(bytes, TYPE_RLE_UINT_PTR, 1);
        put(bytes, c.runs.size(), 4);
        for (const auto& run : c.runs) {
            put(bytes, run.first, 4);
            put(bytes, run.second, 4);
        }
        put(bytes, 0, 4);
        bytes.push_back(0);
        std::unique_ptr<Attribute> back = read_body<Attribute>(bytes);
        ASSERT_TRUE(back);
        const Rle_uint_array* rle = nullptr;
        memcpy(&rle, back->get_values(0), 8);
        ASSERT_NE(rle, nullptr);
        EXPECT_EQ(rle->size(), c.size);
        EXPECT_EQ(rle->get_run_count(), c.run_count);

        Bytes expected = attribute_header(3, 0, 1);
        put_type(expected, TYPE_RLE_UINT_PTR, 1);
        put(expected, c.written.size(), 4);
        for (const auto& run : c.written) {
            put(expected, run.first, 4);
            put(expected, run.second, 4);
        }
        put(expected, 0, 4);
        expected.push_back(0);
        const Bytes written = attr_test::body_of(*back);
        EXPECT_EQ(written, expected);
        // The second trip starts from the written bytes, not the first input, because the last
        // case reads two runs and writes one.
        std::unique_ptr<Attribute> again = read_body<Attribute>(written);
        ASSERT_TRUE(again);
        const Rle_uint_array* reread = nullptr;
        memcpy(&reread, again->get_values(0), 8);
        ASSERT_NE(reread, nullptr);
        EXPECT_EQ(reread->size(), c.size);
        EXPECT_EQ(attr_test::body_of(*again), written);
    }
}

// Every code of the table, as the top node of an attribute's type, keeps its code and
// writes back to the same bytes after a read.
TEST_F(AttributeTest, EveryTypeCodeRoundTrips)
{
    for (unsigned int code = 0; code < TYPE_CODE_COUNT; ++code) {
        SCOPED_TRACE(testing::Message() << "code " << code);
        const Type_code typed = static_cast<Type_code>(code);
        Type type(typed, "v", 2);
        // Structs and arrays have no components of their own, so these two codes get their content
        // from a child.
        if (typed == TYPE_STRUCT)
            type.set_child(Type(TYPE_SCALAR, "member"));
        else if (typed == TYPE_ARRAY)
            type.set_child(Type(TYPE_INT32, "element", 3));
        Attribute a(5u, type, 2);
        const Bytes bytes = attr_test::body_of(a);
        std::unique_ptr<Attribute> back = read_body<Attribute>(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(static_cast<unsigned int>(back->get_type().get_code()), code);
        EXPECT_EQ(back->get_type().print_string(), a.get_type().print_string());
        EXPECT_EQ(attr_test::body_of(*back), bytes);
    }
}

TEST_F(AttributeTest, StringArraysCarryEveryTextAndNulls)
{
    // The arguments after the text are list index and array index. With array size 3 and list size
    // 1, (0, 3) and (1, 0) lie outside and are ignored. Place (0, 1) is not set and stays null
    // through the round trip.
    Attribute a(11u, TYPE_STRING, 3, 1);
    a.set_value_string("one", 0, 0);
    a.set_value_string("", 0, 2);
    a.set_value_string("ignored", 0, 3);
    a.set_value_string("ignored", 1, 0);
    Bytes bytes = attr_test::body_of(a);
    std::unique_ptr<Attribute> back = read_body<Attribute>(bytes);
    ASSERT_TRUE(back);
    const char* texts[3];
    memcpy(texts, back->get_values(0), 24);
    EXPECT_STREQ(texts[0], "one");
    EXPECT_EQ(texts[1], nullptr);
    EXPECT_STREQ(texts[2], "");
    const char* mine[3];
    memcpy(mine, a.get_values(0), 24);
    EXPECT_NE(texts[0], mine[0]);
    a.set_value_string(nullptr, 0, 0);
    memcpy(mine, a.get_values(0), 24);
    EXPECT_EQ(mine[0], nullptr);
}

TEST_F(AttributeTest, PropagationBeyondTwoTravelsAsThree)
{
    Attribute a(1u, TYPE_INT8, 1, 1, static_cast<Attribute_propagation>(5));
    Bytes bytes = attr_test::body_of(a);
    // The propagation fills bytes 4 to 7, highest byte first, so a small value sits in byte 7. The
    // 5 is written as 3, while a 2 put there by hand reads back as 2.
    EXPECT_EQ(bytes[7], 3);
    std::unique_ptr<Attribute> back = read_body<Attribute>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get_propagation(), PROPAGATION_3);
    bytes[7] = 2;
    EXPECT_EQ(read_body<Attribute>(bytes)->get_propagation(), PROPAGATION_2);
}

TEST_F(AttributeTest, ValueAccessors)
{
    Attribute scalars(1u, TYPE_SCALAR, 2, 2);
    float values[4] = {-2.7f, 3.9f, 1e20f, 0.5f};
    // Two floats per list element: row 0 gets -2.7 and 3.9, row 1 gets 1e20 and 0.5.
    memcpy(scalars.set_values(0), values, 8);
    memcpy(scalars.set_values(1), values + 2, 8);
    // The fraction is dropped towards zero, so -2.7 gives -2 and not -3. An index outside the
    // array or the list gives 0.
    EXPECT_EQ(scalars.get_value_int(0, 0), -2);
    EXPECT_EQ(scalars.get_value_int(0, 1), 3);
    EXPECT_EQ(scalars.get_value_int(1, 0), 0); // no integer holds 1e20
    EXPECT_EQ(scalars.get_value_int(0, 2), 0);
    EXPECT_EQ(scalars.get_value_int(2, 0), 0);
    EXPECT_FLOAT_EQ(scalars.get_value_scalar(1, 1), 0.5f);
    Attribute ints(2u, TYPE_INT32, 1, 1);
    QV::SERIAL::i32 seven = -7;
    memcpy(ints.set_values(0), &seven, 4);
    EXPECT_EQ(ints.get_value_int(), -7);
    EXPECT_FLOAT_EQ(ints.get_value_scalar(), -7.0f);
    Attribute other(3u, TYPE_DSCALAR);
    EXPECT_EQ(other.get_value_int(), 0);
    EXPECT_EQ(other.get_value_scalar(), 0.0f);
    EXPECT_EQ(other.get_values(1), nullptr);
}

TEST_F(AttributeTest, ListSizeManagement)
{
    Attribute a(1u, TYPE_INT32, 1, 4);
    for (QV::ATTR::u32 i = 0; i < 4; ++i)
        memcpy(a.set_values(i), &i, 4);
    // Growing keeps the four values and zeroes the new elements.
    a.set_listsize(10, false);
    EXPECT_EQ(a.get_listsize(), 10u);
    EXPECT_EQ(a.get_listalloc(), 10u);
    EXPECT_EQ(a.get_value_int(3), 3);
    EXPECT_EQ(a.get_value_int(9), 0);
    // Going from 10 to 2 cuts the allocation as well. Going from 6 to 5 further down leaves it at
    // 6, so list size and allocation need not agree after shrinking.
    a.set_listsize(2, false);
    EXPECT_EQ(a.get_listsize(), 2u);
    EXPECT_EQ(a.get_listalloc(), 2u);
    EXPECT_EQ(a.get_value_int(1), 1);
    a.set_listsize(3, false);
    EXPECT_EQ(a.get_listalloc(), 3u);
    a.set_listsize(1, true);
    EXPECT_EQ(a.get_listalloc(), 1u);
    // Raises the allocation alone; the list size stays at 1 until set_listsize changes it.
    a.list_reserve(6);
    EXPECT_EQ(a.get_listsize(), 1u);
    EXPECT_EQ(a.get_listalloc(), 6u);
    a.set_listsize(5, false);
    EXPECT_EQ(a.get_listalloc(), 6u);
    // The result counts bytes by allocation: 6 elements of 4 bytes make 24, where the list size of
    // 5 would make 20. Afterwards there is no block.
    EXPECT_EQ(a.flush(), 24u);
    EXPECT_EQ(a.get_listsize(), 0u);
    EXPECT_EQ(a.get_values(0), nullptr);
}

// The assertions follow the texts that must survive; a lost allocation would show only under a
// leak checker.
TEST_F(AttributeTest, ShrinkingAndGrowingListsOfTextsNeitherLeaksNorLoses)
{
    Attribute a(1u, TYPE_STRING, 1, 4);
    for (QV::ATTR::u32 i = 0; i < 4; ++i)
        a.set_value_string(("t" + std::to_string(i)).c_str(), i);
    a.set_listsize(3, false); // keeps the block; element 3 keeps its text
    // Growing back must not blank element 3, or the pointer to its text would be lost.
    a.set_listsize(4, false);
    const char* back = nullptr;
    memcpy(&back, a.get_values(3), 8);
    EXPECT_STREQ(back, "t3");
    a.list_shrink(1);
    a.list_reserve(3);
    memcpy(&back, a.get_values(0), 8);
    EXPECT_STREQ(back, "t0");
}

// Name, propagation and global flag do not count in this comparison; array size, list size and the
// bytes of the values do. One changed byte is enough to tell the blocks apart.
TEST_F(AttributeTest, CompareDataBlock)
{
    Attribute a(TYPE_INT32, "first", 2, 1);
    Attribute b(TYPE_INT32, "second", 2, 1, PROPAGATION_OVERRIDE, true);
    EXPECT_TRUE(a.compare_data_block(b));
    b.set_values(0)[0] = 1;
    EXPECT_FALSE(a.compare_data_block(b));
    EXPECT_FALSE(a.compare_data_block(Attribute(TYPE_INT32, "x", 3, 1)));
    EXPECT_FALSE(a.compare_data_block(Attribute(TYPE_INT32, "x", 2, 2)));
}

// struct { string s; scalar d[]; struct { string t; } inner[]; }
Type nested_type()
{
    // The block takes 40 bytes: s at 0, the count of d at 8 and its pointer at 16, the count of
    // inner at 24 and its pointer at 32.
    Type inner_member(TYPE_STRING, "t");
    Type inner(TYPE_STRUCT, "inner", 0);
    inner.set_child(inner_member);
    Type members(TYPE_STRING, "s");
    Type dynamic(TYPE_SCALAR, "d", 0);
    // Linked from the last member to the first because set_next stores a copy: a sibling given to
    // dynamic after members took it would be missing from the result.
    dynamic.set_next(inner);
    members.set_next(dynamic);
    Type root(TYPE_STRUCT, "root");
    root.set_child(members);
    return root;
}

// Returns a new[] copy that is handed over to a value block. The tests do not delete it
// themselves; it goes with the attribute or through release_value_storage.
char* new_text(const char* text)
{
    char* copy = new char[strlen(text) + 1];
    strcpy(copy, text);
    return copy;
}

// Fills the nested value: s = "outer", d = {1, 2}, inner = {{"a"}, {"b"}}.
void fill_nested(Attribute& a)
{
    // Overwrites the pointers in the block without releasing what they refer to, so the attribute
    // has to be fresh. Afterwards it owns all the storage made here.
    char* block = a.set_values(0);
    char* s = new_text("outer");
    memcpy(block, &s, 8);
    QV::ATTR::u32 two = 2;
    char* d = new char[8];
    float ds[2] = {1, 2};
    memcpy(d, ds, 8);
    memcpy(block + 8, &two, 4);
    memcpy(block + 16, &d, 8);
    // Two elements of inner, each a single 8-byte text pointer.
    char* inner = new char[16];
    char* ta = new_text("a");
    char* tb = new_text("b");
    memcpy(inner, &ta, 8);
    memcpy(inner + 8, &tb, 8);
    memcpy(block + 24, &two, 4);
    memcpy(block + 32, &inner, 8);
}

// Follows the pointer at offset 32 to element i, 8 bytes per element. The index must be below the
// count at offset 24.
std::string inner_text(const Attribute& a, int i)
{
    const char* inner = nullptr;
    memcpy(&inner, a.get_values(0) + 32, 8);
    const char* text = nullptr;
    memcpy(&text, inner + 8 * i, 8);
    return text ? text : "<null>";
}

TEST_F(AttributeTest, CopiesOwnTheirNestedStorage)
{
    std::unique_ptr<Attribute> original(new Attribute(1u, nested_type(), 1));
    // Guards the fixed offsets in fill_nested and inner_text: with another layout the test stops
    // before it writes to or reads from wrong places.
    ASSERT_EQ(original->get_type().sizeof_all(), 40u);
    fill_nested(*original);
    std::unique_ptr<Attribute> copy(original->copy());
    const char* a_inner = nullptr;
    const char* b_inner = nullptr;
    memcpy(&a_inner, original->get_values(0) + 32, 8);
    memcpy(&b_inner, copy->get_values(0) + 32, 8);
    EXPECT_NE(a_inner, b_inner);
    // Compares just the count of d. The blocks as a whole differ, since each holds pointers to its
    // own storage.
    EXPECT_TRUE(memcmp(original->get_values(0) + 8, copy->get_values(0) + 8, 4) == 0);
    // Both go separately; each releases only its own storage.
    original.reset();
    // Reads through the copy after the original is gone; a shared inner array would be freed
    // memory by now.
    EXPECT_EQ(inner_text(*copy, 1), "b");
    copy.reset();
}

TEST_F(AttributeTest, NestedValuesRoundTrip)
{
    Attribute a(TYPE_ILLEGAL, "unused");
    Attribute nested(77u, nested_type(), 1, PROPAGATION_OVERRIDE);
    fill_nested(nested);
    // The arguments are name, shader tag, parameter and interface flag. The second attachment has
    // neither name nor parameter, so nulls have to survive the trip too.
    nested.add_attachment(Attachment("s", QV::DB::Tag(12), "out", false));
    nested.add_attachment(Attachment(nullptr, QV::DB::Tag(), nullptr, true));
    Bytes bytes = attr_test::body_of(nested);
    std::unique_ptr<Attribute> back = read_body<Attribute>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get_id(), 77u);
    EXPECT_EQ(back->get_propagation(), PROPAGATION_OVERRIDE);
    EXPECT_EQ(back->get_type().print_string(), nested.get_type().print_string());
    EXPECT_EQ(inner_text(*back, 0), "a");
    EXPECT_EQ(inner_text(*back, 1), "b");
    const char* d = nullptr;
    // Offset 16 holds the pointer of d, after its count at 8.
    memcpy(&d, back->get_values(0) + 16, 8);
    float ds[2];
    memcpy(ds, d, 8);
    EXPECT_EQ(ds[1], 2.0f);
    ASSERT_EQ(back->get_attachments().size(), 2u);
    EXPECT_STREQ(back->get_attachments()[0].get_parameter(), "out");
    EXPECT_EQ(back->get_attachments()[0].get_shader(), QV::DB::Tag(12));
    EXPECT_EQ(back->get_attachments()[1].get_name(), nullptr);
    EXPECT_TRUE(back->get_attachments()[1].is_interface());
    EXPECT_EQ(attr_test::body_of(*back), bytes);
}

TEST_F(AttributeTest, CopyDataDuplicatesTexts)
{
    Type text(TYPE_STRING, "s", 2);
    // The texts are on the heap, the two pointer arrays on the stack. release_value_storage
    // therefore has to free what the pointers refer to and leave the arrays alone; it also sets
    // the pointers to null.
    char* source[2] = {new_text("x"), nullptr};
    char* destination[2] = {nullptr, nullptr};
    text.copy_data(source, destination);
    EXPECT_STREQ(destination[0], "x");
    EXPECT_NE(destination[0], source[0]);
    EXPECT_EQ(destination[1], nullptr);
    release_value_storage(&text, reinterpret_cast<char*>(source));
    release_value_storage(&text, reinterpret_cast<char*>(destination));
    EXPECT_EQ(source[0], nullptr);
}

TEST_F(AttributeTest, DumpLines)
{
    Attribute a(TYPE_COLOR, "tint", 2, 1, PROPAGATION_OVERRIDE, true);
    a.add_attachment(Attachment(nullptr, QV::DB::Tag(0x1f), "result", true));
    a.dump();
    std::vector<std::string> lines = capture.texts(QV::LOG::SEV_INFO);
    ASSERT_EQ(lines.size(), 2u);
    // The id is printed as a signed number, so one from 0x80000000 up appears negative, and the
    // expected text needs the same cast.
    EXPECT_EQ(lines[0], "Attribute override color tint[2] \"tint\" (id " +
                            std::to_string(static_cast<int>(a.get_id())) + "), global");
    EXPECT_EQ(lines[1], "   attachment: <all> = shadertag_0x1f interface result");
}

struct Hostile_case {
    const char* what;
    Bytes bytes;
};

// Header and type alone, with id 1 and propagation 0; the callers append values or counts, or
// nothing.
Bytes with_type(QV::ATTR::u32 listsize, QV::SERIAL::u8 code, QV::ATTR::u32 array_size)
{
    Bytes out = attribute_header(1, 0, listsize);
    put_type(out, code, array_size);
    return out;
}

TEST_F(AttributeTest, HostileStreamsFailCleanly)
{
    std::vector<Hostile_case> cases;
    cases.push_back({"list larger than the stream", with_type(0xFFFFFFFF, TYPE_SCALAR, 1)});
    // At 128 bytes per matrix this claims about 550 GB with no data behind it.
    cases.push_back({"static array larger than the stream", with_type(1, TYPE_DMATRIX, 0xFFFFFFFF)});
    Bytes negative = with_type(1, TYPE_SCALAR, 0);
    // Read as a signed 32-bit number, this count is -1.
    put(negative, 0xFFFFFFFF, 4);
    cases.push_back({"negative dynamic count", negative});
    Bytes huge = with_type(1, TYPE_INT8, 0);
    put(huge, 0x7FFFFFFF, 4);
    put(huge, 0, 6);
    cases.push_back({"dynamic count beyond the stream", huge});
    Bytes runs = with_type(1, TYPE_RLE_UINT_PTR, 1);
    put(runs, 0xFFFFFFF0, 4);
    cases.push_back({"run count beyond the stream", runs});
    Bytes attachments = with_type(1, TYPE_INT8, 1);
    // The single int8 value; the attachment count comes right after it.
    attachments.push_back(5);
    put(attachments, 0x10000000, 4);
    cases.push_back({"attachment count beyond the stream", attachments});
    Bytes text = with_type(1, TYPE_STRING, 1);
    put(text, 0xFFFFFFFFFFFFull, 8);
    cases.push_back({"text longer than the stream", text});
    // A struct without members takes no bytes in the block or the stream, so comparing sizes with
    // what is left of the stream cannot catch 0xFFFFFFFF of them. The stream is otherwise
    // complete, which leaves the number of elements as the ground for refusal.
    Bytes empty_structs = attribute_header(1, 0, 1);
    put(empty_structs, 0, 8);
    empty_structs.insert(empty_structs.end(), {TYPE_STRUCT, 0, 0});
    put(empty_structs, 0xFFFFFFFF, 4);
    empty_structs.insert(empty_structs.end(), {0, 0});
    put(empty_structs, 0, 4);
    empty_structs.push_back(0);
    cases.push_back({"billions of empty structs", empty_structs});
    Bytes siblings = attribute_header(1, 0, 1);
    put(siblings, 0, 8);
    siblings.insert(siblings.end(), {TYPE_INT8, 0, 0});
    put(siblings, 1, 4);
    // The next flag is 1, and the sibling's node stands before the child flag of the first node.
    // The bytes form a valid type, but an attribute's type may not have siblings.
    siblings.push_back(1);
    put_type(siblings, TYPE_INT8, 1);
    siblings.push_back(0);
    cases.push_back({"type with siblings", siblings});
    // A complete stream ends with the 4-byte attachment count and the global byte. Dropping 3
    // bytes cuts into that count, after the values; the case after it has one byte too many.
    Bytes good = attr_test::body_of(Attribute(1u, TYPE_VECTOR4, 3, 2));
    cases.push_back({"truncated", Bytes(good.begin(), good.end() - 3)});
    cases.push_back({"trailing byte", good});
    cases.back().bytes.push_back(0);

    for (const Hostile_case& c : cases) {
        std::string error;
        EXPECT_EQ(read_body<Attribute>(c.bytes, &error), nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST_F(AttributeTest, ElementsWithoutDataAreBoundedByCountNotByTheStream)
{
    // A list of values that take no stream bytes reads back wherever it stands.
    Attribute empty(1u, Type(TYPE_ILLEGAL, "nothing", 0), 3);
    std::unique_ptr<Attribute> back = read_body<Attribute>(attr_test::body_of(empty));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get_listsize(), 3u);
    // Three elements without data were accepted above, 70000 are not. The message is checked to
    // show that the count was the cause and not a short stream.
    Bytes many = with_type(70000, TYPE_ILLEGAL, 1);
    put(many, 0, 4);
    many.push_back(0);
    std::string error;
    EXPECT_EQ(read_body<Attribute>(many, &error), nullptr);
    EXPECT_NE(error.find("hold no data"), std::string::npos);
}

// An array node over an array node: room in the block, but nothing in the stream.
void put_nested_arrays(Bytes& out, QV::ATTR::u32 outer, QV::ATTR::u32 inner, QV::SERIAL::u8 code)
{
    // Type::set_child refuses an array inside an array, so this shape is written as bytes. A name
    // length of 1 covers the terminator alone, and no letters follow.
    put(out, 1, 8);
    out.insert(out.end(), {TYPE_ARRAY, 0, 0});
    put(out, outer, 4);
    out.push_back(0); // no sibling
    out.push_back(1); // a child
    put(out, 1, 8);
    out.insert(out.end(), {TYPE_ARRAY, 0, 0});
    put(out, inner, 4);
    out.push_back(0);
    out.push_back(1);
    put_type(out, code, 1);
}

TEST_F(AttributeTest, BlocksTheStreamCannotAccountForAreRefused)
{
    // A few stream bytes must not claim megabytes of value block, at the top or as the
    // elements of a dynamic array.
    Bytes top = attribute_header(1, 0, 1);
    put_nested_arrays(top, 1000, 10, TYPE_DMATRIX);
    put(top, 0, 4);
    top.push_back(0);

    Bytes dynamic = attribute_header(1, 0, 1);
    put(dynamic, 1, 8);
    dynamic.insert(dynamic.end(), {TYPE_STRUCT, 0, 0});
    put(dynamic, 0, 4); // a dynamic array of structs
    dynamic.push_back(0);
    dynamic.push_back(1);
    put_nested_arrays(dynamic, 1000, 10, TYPE_DMATRIX);
    // Multiplies the claimed storage by 60000 without adding any element data to the stream.
    put(dynamic, 60000, 4); // the element count
    put(dynamic, 0, 4);
    dynamic.push_back(0);

    for (const Bytes* bytes : {&top, &dynamic}) {
        std::string error;
        EXPECT_EQ(read_body<Attribute>(*bytes, &error), nullptr);
        // The text tells this refusal from that of a stream that merely ended early.
        EXPECT_NE(error.find("beyond the reader's limits"), std::string::npos) << "[" << error << "]";
    }
}

TEST_F(AttributeTest, ArrayNodeWhoseElementClaimsMoreValuesKeepsToItsOwnSize)
{
    // An array node of size 2 over an element node that says 1000: the block holds two
    // values, and two values travel.
    Bytes bytes = attribute_header(1, 0, 1);
    // Spelt out by hand because set_child would give the array node its element's size, and the
    // two numbers could not differ.
    put(bytes, 1, 8);
    bytes.insert(bytes.end(), {TYPE_ARRAY, 0, 0});
    put(bytes, 2, 4);
    bytes.push_back(0); // no sibling
    bytes.push_back(1); // a child
    put(bytes, 1, 8);
    bytes.insert(bytes.end(), {TYPE_SCALAR, 0, 0});
    put(bytes, 1000, 4);
    bytes.push_back(0);
    bytes.push_back(0);
    put_float(bytes, 1.5f);
    put_float(bytes, 2.5f);
    put(bytes, 0, 4);
    bytes.push_back(0);
    std::unique_ptr<Attribute> back = read_body<Attribute>(bytes);
    ASSERT_TRUE(back);
    // Two scalars of 4 bytes; by the element's 1000 it would be 4000.
    EXPECT_EQ(back->get_type().sizeof_all(), 8u);
    float values[2];
    memcpy(values, back->get_values(0), 8);
    EXPECT_EQ(values[1], 2.5f);
    // The 1000 stays in the type and is written back as it came.
    EXPECT_EQ(attr_test::body_of(*back), bytes);
}

TEST_F(AttributeTest, FailedReadLeavesTheAttributeEmpty)
{
    // The first text is complete, the second claims 0xFFFF bytes with none left, so the read fails
    // with one element already filled.
    Bytes bytes = with_type(2, TYPE_STRING, 1);
    put(bytes, 2, 8);
    bytes.push_back('a');
    put(bytes, 0xFFFF, 8); // the second text is cut short
    Attribute a(TYPE_STRING, "before");
    QV::SERIAL::Buffer_deserializer reader(nullptr);
    EXPECT_FALSE(reader.deserialize(&a, bytes.data(), bytes.size()));
    // The attribute ends up empty: it is neither left half read nor given back its earlier type
    // and value.
    EXPECT_EQ(a.get_type_code(), TYPE_ILLEGAL);
    EXPECT_EQ(a.get_listsize(), 0u);
    EXPECT_EQ(a.get_values(0), nullptr);
}

} // namespace
