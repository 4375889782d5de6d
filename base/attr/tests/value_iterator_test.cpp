/*
 * Checks how Type_value_iterator and Skipping_type_value_iter step through a raw data block that a
 * Type tree describes. The helpers flatten a walk into strings, so one comparison covers the order
 * of the stops, the node names and the offsets. Blocks are built by hand: static members lie in
 * place, while a dynamic array holds a count and a pointer to elements stored elsewhere. The
 * remaining tests cover string values, the ended state, copying and the log output of dump(),
 * which is read through the capture of the fixture.
 */
#include "base/attr/value_iterator.h"

#include "base/attr/dict/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace QV::ATTR;
using attr_test::Logged_test;

class ValueIteratorTest : public Logged_test {};

// One visited position: its kind, node name and offset.
std::vector<std::string> walk(Type_value_iterator it)
{
    // The iterator arrives by value, so the caller's own position does not move. A null get_type()
    // marks the end of the walk.
    std::vector<std::string> out;
    for (; it.get_type(); ++it) {
        std::string kind = it.is_struct_start() ? "S<" : it.is_struct_end() ? "S>"
                         : it.is_array_start()  ? "A<" : it.is_array_end() ? "A>" : "v";
        out.push_back(kind + " " + it->get_name() + "@" + std::to_string(it.get_offset()));
    }
    return out;
}

std::vector<std::string> skip_walk(const Type* type, const char* data)
{
    std::vector<std::string> out;
    // A default-constructed iterator serves as the end, since iterators that have finished compare
    // equal to it.
    for (Skipping_type_value_iter it(type, data), end; it != end; ++it)
        out.push_back(it->get_name() + "@" + std::to_string(it.get_offset()));
    return out;
}

// The parameters are by-value copies, and set_next() and set_child() copy deeply again, so the
// returned struct refers to nothing that dies with this call.
Type struct_of(const char* name, Type first, Type second)
{
    first.set_next(second);
    Type s(TYPE_STRUCT, name);
    s.set_child(first);
    return s;
}

TEST_F(ValueIteratorTest, SkippingStopsOnValuesOnly)
{
    Type s = struct_of("s", Type(TYPE_TAG, "t"), Type(TYPE_SCALAR, "a", 2));
    // The tag takes bytes 0 to 3 and the two scalars start at 4 and 8, which fills all 12 bytes.
    char block[12] = {};
    EXPECT_EQ(skip_walk(&s, block), (std::vector<std::string>{"t@0", "a@4", "a@8"}));
    // The full walk brackets the struct and the array with start and end stops. Each end stop
    // reports the offset of its start, not the offset behind the last element.
    EXPECT_EQ(walk(Type_value_iterator(&s, block)),
              (std::vector<std::string>{"S< s@0", "v t@0", "A< a@4", "v a@4", "v a@8", "A> a@4",
                                        "S> s@0"}));
}

TEST_F(ValueIteratorTest, DynamicArrayElementsComeFromTheirStorage)
{
    Type s = struct_of("s", Type(TYPE_SCALAR, "d", 0), Type(TYPE_INT32, "after"));
    float elements[3] = {1.0f, 2.0f, 3.0f};
    // The array slot takes 16 bytes and the int32 behind it 4. Rounding 20 up to the alignment of
    // 8 gives 24.
    char block[24] = {};
    QV::ATTR::u32 count = 3;
    const float* storage = elements;
    memcpy(block, &count, 4);
    // The count fills bytes 0 to 3 of the slot and the pointer begins at byte 8, aligned for an
    // 8-byte value. Bytes 4 to 7 are padding.
    memcpy(block + 8, &storage, 8);
    std::vector<float> seen;
    std::vector<std::string> positions;
    for (Type_value_iterator it(&s, block); it.get_type(); ++it) {
        if (it.is_array_start()) {
            EXPECT_EQ(it.get_arraycount(), 3u);
        }
        // The start and end stops carry the name of the array too, so they must be left out to
        // read just the three elements.
        if (it->get_name() == "d" && !it.is_array_start() && !it.is_array_end()) {
            // get_value_ptr() stays at the first element through the whole array, while
            // get_value() moves on with each step.
            EXPECT_EQ(it.get_value_ptr(), reinterpret_cast<const char*>(elements));
            float v;
            memcpy(&v, it.get_value(), 4);
            seen.push_back(v);
        }
        if (it->get_name() == "after") {
            EXPECT_EQ(it.get_value(), block + 16);
        }
    }
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3}));
    // Element offsets count up from the slot at 0, giving 0, 4 and 8, although the values lie
    // outside the block. The next member still starts at 16, because only the slot takes room in
    // the struct.
    EXPECT_EQ(walk(Type_value_iterator(&s, block)),
              (std::vector<std::string>{"S< s@0", "A< d@0", "v d@0", "v d@4", "v d@8", "A> d@0",
                                        "v after@16", "S> s@0"}));
}

TEST_F(ValueIteratorTest, EmptyDynamicArraysVisitNoElement)
{
    Type element_struct = struct_of("e", Type(TYPE_TAG, "t"), Type(TYPE_INT8, "i"));
    // This constructor keeps the members and name of the struct and changes just the array size; 0
    // makes it dynamic.
    Type dyn_struct(element_struct, 0);
    const Type* types[] = {&dyn_struct};
    Type dyn_scalar(TYPE_SCALAR, "d", 0);
    for (const Type* type : {static_cast<const Type*>(&dyn_scalar), types[0]}) {
        // Count 0 with storage, and count 5 without storage.
        float storage[1] = {};
        const float* pointer = storage;
        char zero_count[16] = {};
        memcpy(zero_count + 8, &pointer, 8);
        char null_storage[16] = {};
        QV::ATTR::u32 five = 5;
        memcpy(null_storage, &five, 4);
        for (const char* block : {static_cast<const char*>(zero_count),
                                  static_cast<const char*>(null_storage)}) {
            std::vector<std::string> seen = walk(Type_value_iterator(type, block));
            // This has to be an ASSERT, as the lines below index both entries.
            ASSERT_EQ(seen.size(), 2u) << type->print_string();
            EXPECT_EQ(seen[0].substr(0, 2), "A<");
            EXPECT_EQ(seen[1].substr(0, 2), "A>");
            EXPECT_TRUE(skip_walk(type, block).empty());
        }
    }
}

TEST_F(ValueIteratorTest, StaticArraysOfVectorsAndStructs)
{
    Type v(TYPE_VECTOR3, "v", 3);
    char block[64] = {};
    EXPECT_EQ(skip_walk(&v, block), (std::vector<std::string>{"v@0", "v@12", "v@24"}));
    Type s = struct_of("s", Type(TYPE_INT16, "a"), Type(TYPE_INT8, "b"));
    Type array(s, 2);
    // One element needs 2 + 1 = 3 bytes, rounded up to 4 for the int16 alignment, so the second
    // element starts at 4.
    EXPECT_EQ(skip_walk(&array, block), (std::vector<std::string>{"a@0", "b@2", "a@4", "b@6"}));
    Type node(TYPE_ARRAY, "n");
    // An array node takes its name and size from its child, so the two tags are visited without
    // any size being set on the node itself.
    node.set_child(Type(TYPE_TAG, "t", 2));
    EXPECT_EQ(skip_walk(&node, block), (std::vector<std::string>{"t@0", "t@4"}));
}

TEST_F(ValueIteratorTest, StringValueIsTheStoredPointer)
{
    Type text(TYPE_STRING, "s");
    const char* hello = "hello";
    char block[8];
    memcpy(block, &hello, 8);
    Skipping_type_value_iter it(&text, block);
    ASSERT_NE(it.get_type(), nullptr);
    // For a string the value is the pointer read from the block, not the address of the block
    // where that pointer is stored.
    EXPECT_EQ(it.get_value(), hello);
}

TEST_F(ValueIteratorTest, NullTypeIsAtItsEndAndEqualsEveryEndedIterator)
{
    Type_value_iterator none(nullptr, nullptr);
    EXPECT_EQ(none.get_type(), nullptr);
    Type scalar(TYPE_SCALAR, "x");
    char block[4] = {};
    Type_value_iterator ended(&scalar, block);
    EXPECT_FALSE(none == ended);
    ++ended;
    // Two ended iterators are equal even though one had a type and a block and the other had
    // neither.
    EXPECT_TRUE(none == ended);
    EXPECT_TRUE(Skipping_type_value_iter() == none);
}

TEST_F(ValueIteratorTest, CopiesWalkOnTheirOwn)
{
    Type v(TYPE_INT32, "v", 3);
    char block[12] = {};
    Skipping_type_value_iter a(&v, block);
    Skipping_type_value_iter b = a;
    ++a;
    // Stepping one copy must leave the other where it was; they are equal again once both have
    // made the same number of steps.
    EXPECT_FALSE(a == b);
    ++b;
    EXPECT_TRUE(a == b);
    EXPECT_EQ(get_count(&v, block), 3u);
}

TEST_F(ValueIteratorTest, DumpReportsThePosition)
{
    Type v(TYPE_INT32, "v", 2);
    char block[8] = {};
    Skipping_type_value_iter it(&v, block);
    it.dump();
    EXPECT_EQ(capture.count(QV::LOG::SEV_INFO, "Current iterator state"), 1);
    // The elements still to come after the current one.
    EXPECT_EQ(capture.count(QV::LOG::SEV_DEBUG, "int32, 1 elements left"), 1);
    ++it;
    it.dump();
    EXPECT_EQ(capture.count(QV::LOG::SEV_DEBUG, "int32, 0 elements left"), 1);
    Skipping_type_value_iter().dump();
    EXPECT_EQ(capture.count(QV::LOG::SEV_DEBUG, "no further items on the stack"), 1);
}

} // namespace
