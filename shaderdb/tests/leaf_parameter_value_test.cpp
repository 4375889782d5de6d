/*
 * Pins down the value type that holds one leaf parameter: its type, its item count, and whether
 * its data lies inside the object or in a heap block. Values are built from typed pointers and
 * read back through get_value_p, which hands out a pointer into the value and null when the type
 * does not match. The remaining tests cover equality and who owns the heap block across copy,
 * assignment and swap.
 */
#include "shaderdb/shaderdb_leaf_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using QV::SHADERDB::Leaf_parameter_value;

namespace {

struct Shape_case {
    const char* title;
    Leaf_parameter_value value;
    int type;
    const char* name;
    unsigned items;
    bool allocated;
    size_t heap;
};

TEST(Leaf_parameter_value, shapes)
{
    const float colour[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const double two[2] = {1.0, 2.0};
    const unsigned tags[3] = {1, 2, 3};
    // The third constructor argument is the array size, with 0 meaning no array: 4 floats stay 4
    // items, while 4 with size 2 gives 8 items and 32 bytes. Data of up to 16 bytes stays inline,
    // so two doubles fit exactly, but three doubles (24 bytes) and seventeen bools (17 bytes) are
    // allocated. A null source is accepted.
    const std::vector<Shape_case> cases = {
        {"colour of four floats lies inline", Leaf_parameter_value(colour, 4, 0), 2, "float32", 4, false, 0},
        {"two colours take a heap block", Leaf_parameter_value(colour, 4, 2), 2, "float32", 8, true, 32},
        {"two doubles fill the inline bytes", Leaf_parameter_value(two, 2, 0), 3, "float64", 2, false, 0},
        {"three doubles do not", Leaf_parameter_value(static_cast<const double*>(nullptr), 3, 0), 3, "float64", 3, true, 24},
        {"tags", Leaf_parameter_value(tags, 3, 0), 4, "tag", 3, false, 0},
        {"default is invalid", Leaf_parameter_value(), 5, "invalid", 0, false, 0},
        {"array size carries no items", Leaf_parameter_value(7u), 6, "array_size", 0, false, 0},
        {"count 0 is a value of no data", Leaf_parameter_value(static_cast<const int*>(nullptr), 0, 0), 1, "int32", 0, false, 0},
        {"seventeen bools are allocated", Leaf_parameter_value(static_cast<const bool*>(nullptr), 17, 0), 0, "bool", 17, true, 17},
    };
    for (const Shape_case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.value.type(), c.type);
        EXPECT_STREQ(c.value.get_type_name(), c.name);
        EXPECT_EQ(c.value.item_count(), c.items);
        EXPECT_EQ(c.value.is_allocated(), c.allocated);
        EXPECT_EQ(c.value.dynamic_memory_consumption(), c.heap);
    }
}

TEST(Leaf_parameter_value, typed_access)
{
    const int ints[2] = {4, 5};
    Leaf_parameter_value int_value(ints, 2, 0);
    // Starts as a non-null dummy that is never dereferenced, so the check proves that a type
    // mismatch writes null instead of leaving the pointer alone.
    const float* f = reinterpret_cast<const float*>(1);
    int_value.get_value_p(f);
    EXPECT_EQ(f, nullptr);
    const int* i = nullptr;
    int_value.get_value_p(i);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i[0], 4);
    EXPECT_EQ(i[1], 5);

    const float xyz[3] = {0.5f, 1.5f, 2.5f};
    Leaf_parameter_value float_value(xyz, 3, 0);
    float_value.get_value_p(f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[2], 2.5f);

    // A null source gives zeroed data, also in the allocated case: 4 doubles take 32 bytes.
    Leaf_parameter_value zeros(static_cast<const double*>(nullptr), 4, 1);
    const double* d = nullptr;
    zeros.get_value_p(d);
    ASSERT_NE(d, nullptr);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(d[k], 0.0);

    Leaf_parameter_value empty(static_cast<const int*>(nullptr), 0, 0);
    empty.get_value_p(i);
    // Even without items a matching type yields a non-null pointer, so null reliably means another
    // type.
    EXPECT_NE(i, nullptr);
}

TEST(Leaf_parameter_value, equality)
{
    const float a[1] = {0.0f};
    const float b[1] = {-0.0f};
    const float n[1] = {std::nanf("")};
    const int one[1] = {1};
    Leaf_parameter_value marked(a, 1, 0);
    marked.set_default(true);
    struct Case {
        const char* title;
        Leaf_parameter_value left, right;
        bool equal;
    };
    // Equality follows the stored bytes, not float comparison: 0.0 and -0.0 differ, while a NaN
    // equals its own copy. Type, default marker and array size count as well, even when the data
    // bytes agree.
    const std::vector<Case> cases = {
        {"same floats", Leaf_parameter_value(a, 1, 0), Leaf_parameter_value(a, 1, 0), true},
        {"zero and minus zero differ", Leaf_parameter_value(a, 1, 0), Leaf_parameter_value(b, 1, 0), false},
        {"a NaN equals itself", Leaf_parameter_value(n, 1, 0), Leaf_parameter_value(n, 1, 0), true},
        {"only the marker differs", Leaf_parameter_value(a, 1, 0), marked, false},
        {"type differs with equal bytes", Leaf_parameter_value(a, 1, 0),
         Leaf_parameter_value(reinterpret_cast<const unsigned*>(a), 1, 0), false},
        {"array size differs", Leaf_parameter_value(one, 1, 0), Leaf_parameter_value(one, 1, 1), false},
        {"array sizes with no data", Leaf_parameter_value(3u), Leaf_parameter_value(3u), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.left == c.right, c.equal);
    }
}

TEST(Leaf_parameter_value, copies_own_their_blocks)
{
    float data[8];
    for (int k = 0; k < 8; ++k)
        data[k] = float(k);
    Leaf_parameter_value* source = new Leaf_parameter_value(data, 4, 2);
    Leaf_parameter_value copy(*source);
    const float* a = nullptr;
    const float* b = nullptr;
    source->get_value_p(a);
    copy.get_value_p(b);
    EXPECT_NE(a, b);
    // Once the source is gone, the copy must still read 7 from its own block; a shared block would
    // be dangling here.
    delete source;
    copy.get_value_p(b);
    EXPECT_EQ(b[7], 7.0f);

    Leaf_parameter_value& alias = copy;
    // Self-assignment: if the old block were released before its contents were copied, the values
    // read below would be lost.
    copy = alias;
    copy.get_value_p(b);
    EXPECT_EQ(b[5], 5.0f);
    EXPECT_EQ(copy.item_count(), 8u);

    Leaf_parameter_value assigned;
    assigned = copy;
    EXPECT_TRUE(assigned == copy);
    assigned = Leaf_parameter_value();
    EXPECT_EQ(assigned.type(), 5);
}

TEST(Leaf_parameter_value, swap_moves_blocks)
{
    float big[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int small[1] = {9};
    Leaf_parameter_value heap(big, 8, 0);
    Leaf_parameter_value inline_value(small, 1, 0);
    const float* before = nullptr;
    heap.get_value_p(before);
    heap.swap(inline_value);
    const float* after = nullptr;
    inline_value.get_value_p(after);
    // The block itself changes owner, so a pointer obtained before the swap stays valid but now
    // belongs to the other value.
    EXPECT_EQ(before, after);
    const int* i = nullptr;
    heap.get_value_p(i);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i[0], 9);
    EXPECT_FALSE(heap.is_allocated());
    EXPECT_TRUE(inline_value.is_allocated());
}

} // namespace
