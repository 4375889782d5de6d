/*
 * Checks Type, the tree of nodes that describes a value, from the fixed table of type codes up to
 * whole trees. Nodes are linked by a child for members and a next for siblings; set_child and
 * set_next store copies, so trees are built from the inside out or extended through get_next. The
 * layout and lookup tests compare computed sizes and offsets with numbers worked out by hand. The
 * last tests send trees through body_of and Buffer_deserializer, then feed the reader malformed
 * bytes and expect an empty node.
 */
#include "base/attr/type.h"

#include "attr_test_util.h"
#include "base/attr/dict/testing/log_capture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace QV::ATTR;
using attr_test::Logged_test;
using attr_test::body_of;

class TypeTest : public Logged_test {};

// One row of the table. In each row size is components times component_size, as in rgba_16 with 4
// x 2 = 8; codes without components have size 0.
struct Code_row {
    unsigned int number;
    Type_code code;
    const char* name;
    unsigned int components;
    Type_code component;
    unsigned int component_size;
    size_t size;
};

// Every code with its number, name, components, component type and size, and value size.
TEST_F(TypeTest, CodeTable)
{
    const Code_row rows[] = {
        {0, TYPE_ILLEGAL, "<illegal>", 0, TYPE_ILLEGAL, 0, 0},
        {1, TYPE_BOOLEAN, "boolean", 1, TYPE_BOOLEAN, 1, 1},
        {2, TYPE_INT8, "int8", 1, TYPE_INT8, 1, 1},
        {3, TYPE_INT16, "int16", 1, TYPE_INT16, 2, 2},
        {4, TYPE_INT32, "int32", 1, TYPE_INT32, 4, 4},
        {5, TYPE_INT64, "int64", 1, TYPE_INT64, 8, 8},
        {6, TYPE_SCALAR, "scalar", 1, TYPE_SCALAR, 4, 4},
        {7, TYPE_VECTOR2, "vector2", 2, TYPE_SCALAR, 4, 8},
        {8, TYPE_VECTOR3, "vector3", 3, TYPE_SCALAR, 4, 12},
        {9, TYPE_VECTOR4, "vector4", 4, TYPE_SCALAR, 4, 16},
        {10, TYPE_DSCALAR, "dscalar", 1, TYPE_DSCALAR, 8, 8},
        {11, TYPE_DVECTOR2, "dvector2", 2, TYPE_DSCALAR, 8, 16},
        {12, TYPE_DVECTOR3, "dvector3", 3, TYPE_DSCALAR, 8, 24},
        {13, TYPE_DVECTOR4, "dvector4", 4, TYPE_DSCALAR, 8, 32},
        {14, TYPE_MATRIX, "matrix", 16, TYPE_SCALAR, 4, 64},
        {15, TYPE_DMATRIX, "dmatrix", 16, TYPE_DSCALAR, 8, 128},
        {16, TYPE_QUATERNION, "quaternion", 4, TYPE_SCALAR, 4, 16},
        {17, TYPE_STRING, "string", 1, TYPE_STRING, 8, 8},
        {18, TYPE_TAG, "tag", 1, TYPE_TAG, 4, 4},
        {19, TYPE_COLOR, "color", 4, TYPE_SCALAR, 4, 16},
        {20, TYPE_RGB, "rgb", 3, TYPE_INT8, 1, 3},
        {21, TYPE_RGBA, "rgba", 4, TYPE_INT8, 1, 4},
        {22, TYPE_RGBE, "rgbe", 4, TYPE_INT8, 1, 4},
        {23, TYPE_RGBEA, "rgbea", 5, TYPE_INT8, 1, 5},
        {24, TYPE_RGB_16, "rgb_16", 3, TYPE_INT16, 2, 6},
        {25, TYPE_RGBA_16, "rgba_16", 4, TYPE_INT16, 2, 8},
        {26, TYPE_RGB_FP, "rgb_fp", 3, TYPE_SCALAR, 4, 12},
        {27, TYPE_STRUCT, "struct", 0, TYPE_ILLEGAL, 0, 0},
        {28, TYPE_ARRAY, "array", 0, TYPE_ILLEGAL, 0, 0},
        {29, TYPE_RLE_UINT_PTR, "rle_uint_ptr", 1, TYPE_RLE_UINT_PTR, 8, 8},
        {30, TYPE_VECTOR2I, "vector2i", 2, TYPE_INT32, 4, 8},
        {31, TYPE_VECTOR3I, "vector3i", 3, TYPE_INT32, 4, 12},
        {32, TYPE_VECTOR4I, "vector4i", 4, TYPE_INT32, 4, 16},
        {33, TYPE_VECTOR2B, "vector2b", 2, TYPE_BOOLEAN, 1, 2},
        {34, TYPE_VECTOR3B, "vector3b", 3, TYPE_BOOLEAN, 1, 3},
        {35, TYPE_VECTOR4B, "vector4b", 4, TYPE_BOOLEAN, 1, 4},
        {36, TYPE_MATRIX2X2, "matrix2x2", 4, TYPE_SCALAR, 4, 16},
        {37, TYPE_MATRIX2X3, "matrix2x3", 6, TYPE_SCALAR, 4, 24},
        {38, TYPE_MATRIX3X2, "matrix3x2", 6, TYPE_SCALAR, 4, 24},
        {39, TYPE_MATRIX3X3, "matrix3x3", 9, TYPE_SCALAR, 4, 36},
        {40, TYPE_MATRIX4X3, "matrix4x3", 12, TYPE_SCALAR, 4, 48},
        {41, TYPE_MATRIX3X4, "matrix3x4", 12, TYPE_SCALAR, 4, 48},
        {42, TYPE_MATRIX4X2, "matrix4x2", 8, TYPE_SCALAR, 4, 32},
        {43, TYPE_MATRIX2X4, "matrix2x4", 8, TYPE_SCALAR, 4, 32},
        {44, TYPE_TEXTURE1D, "texture1d", 1, TYPE_TAG, 4, 4},
        {45, TYPE_TEXTURE2D, "texture2d", 1, TYPE_TAG, 4, 4},
        {46, TYPE_TEXTURE3D, "texture3d", 1, TYPE_TAG, 4, 4},
        {47, TYPE_TEXTURE_CUBE, "texture_cube", 1, TYPE_TAG, 4, 4},
        {48, TYPE_BRDF, "brdf", 1, TYPE_TAG, 4, 4},
        {49, TYPE_LIGHT, "light", 1, TYPE_TAG, 4, 4},
        {50, TYPE_LIGHT_PROFILE, "light_profile", 1, TYPE_TAG, 4, 4},
        {51, TYPE_SHADER, "shader", 1, TYPE_TAG, 4, 4},
        {52, TYPE_PARTICLE_MAP, "particle_map", 1, TYPE_TAG, 4, 4},
        {53, TYPE_SPECTRUM, "spectrum", 3, TYPE_SCALAR, 4, 12},
    };
    // A code added to the enum without a row here stops the test.
    ASSERT_EQ(sizeof rows / sizeof rows[0], size_t(TYPE_CODE_COUNT));
    for (const Code_row& row : rows) {
        // The number is part of the streamed form, where a node stores its code as one byte, so
        // renumbering would change the meaning of existing streams.
        EXPECT_EQ(static_cast<unsigned int>(row.code), row.number) << row.name;
        EXPECT_STREQ(Type::type_name(row.code), row.name) << row.number;
        EXPECT_STREQ(Type::component_name(row.code), row.name) << row.number;
        EXPECT_STREQ(Type(row.code).type_name(), row.name) << row.number;
        EXPECT_EQ(Type::component_count(row.code), row.components) << row.name;
        EXPECT_EQ(Type::component_type(row.code), row.component) << row.name;
        EXPECT_EQ(Type::get_info(row.code).component_size, row.component_size) << row.name;
        EXPECT_EQ(Type::sizeof_one(row.code), row.size) << row.name;
    }
    EXPECT_EQ(capture.count_severity(QV::LOG::SEV_WARNING), 0);
}

// A single value aligns to its component size (1 when that is 0); a dynamic array to 8.
TEST_F(TypeTest, AlignmentOfSingleNodes)
{
    const std::pair<Type_code, size_t> cases[] = {
        {TYPE_ILLEGAL, 1}, {TYPE_BOOLEAN, 1},  {TYPE_INT16, 2},       {TYPE_RGB_16, 2},
        {TYPE_INT32, 4},   {TYPE_COLOR, 4},    {TYPE_TEXTURE_CUBE, 4}, {TYPE_DVECTOR3, 8},
        {TYPE_STRING, 8},  {TYPE_RLE_UINT_PTR, 8}, {TYPE_RGBEA, 1},    {TYPE_STRUCT, 1},
    };
    for (const auto& c : cases) {
        // Array size 3 changes nothing, since a static array aligns like one element. The five
        // one-byte components of rgbea align to 1, not to 5.
        EXPECT_EQ(Type(c.first, "n", 3).align_all(), c.second) << Type::type_name(c.first);
        // With array size 0 the block holds a count and a pointer, hence 8. The struct here has no
        // members and stays at 1.
        EXPECT_EQ(Type(c.first, "n", 0).align_all(), c.first == TYPE_STRUCT ? 1u : 8u)
            << Type::type_name(c.first);
    }
}

TEST_F(TypeTest, InvalidCodesWarnAndCountAsIllegal)
{
    // 54 is the first number past the table.
    EXPECT_STREQ(Type::type_name(static_cast<Type_code>(54)), "<illegal>");
    EXPECT_EQ(Type::sizeof_one(static_cast<Type_code>(200)), 0u);
    Type node(static_cast<Type_code>(99), "n");
    EXPECT_EQ(node.get_code(), TYPE_ILLEGAL);
    // Three bad codes are used but two warnings expected; the first one logged comes from
    // type_name with 54.
    ASSERT_EQ(capture.count(QV::LOG::SEV_WARNING, "Invalid type code: "), 2);
    EXPECT_EQ(capture.lines[0].module, QV::SYSTEM::M_IQV);
    EXPECT_EQ(capture.lines[0].number, 49);
    EXPECT_EQ(capture.lines[0].text, "Invalid type code: 54");
}

// struct s { members... }
Type make_struct(const char* name, std::initializer_list<Type> members, QV::ATTR::u32 count = 1)
{
    // Goes through the members from last to first because set_next stores a copy, so the chain
    // behind a member has to be complete when it is attached. For {x, c}, c becomes the chain
    // first and x then takes it as its next. Without members the struct stays childless.
    Type s(TYPE_STRUCT, name, count);
    std::unique_ptr<Type> chain;
    for (auto it = std::rbegin(members); it != std::rend(members); ++it) {
        // Elements of an initializer_list are const, so the next chain is set on a copy.
        Type member(*it);
        if (chain)
            member.set_next(*chain);
        chain.reset(new Type(member));
    }
    if (chain)
        s.set_child(*chain);
    return s;
}

// The numbers are the results of align_all, sizeof_elem and sizeof_all. elem is the size of one
// value, all that of the whole node with its array size. For a dynamic array, all is 16, for the
// count and the pointer.
struct Layout_case {
    const char* what;
    Type type;
    size_t align;
    size_t elem;
    size_t all;
};

TEST_F(TypeTest, Layout)
{
    // vector3+bool ends at 13 and is rounded up to its alignment of 4, giving 16. bool+dynamic
    // puts the 16 bytes of the array at 8, giving 24. An int16 with a boolean takes 3, rounded up
    // to 4, so three of them take 12. The last case asks for 8 x 0x7fffffff x 0x7fffffff bytes,
    // more than 64 bits hold, and must stop at SIZE_MAX where plain arithmetic would wrap to a
    // smaller size.
    const Layout_case cases[] = {
        {"scalar", Type(TYPE_SCALAR), 4, 4, 4},
        {"static array", Type(TYPE_VECTOR3, "v", 3), 4, 12, 36},
        {"dynamic array", Type(TYPE_DSCALAR, "d", 0), 8, 8, 16},
        {"bool+scalar", make_struct("s", {Type(TYPE_BOOLEAN, "b"), Type(TYPE_SCALAR, "f")}), 4, 8, 8},
        {"scalar+dscalar", make_struct("s", {Type(TYPE_SCALAR, "a"), Type(TYPE_DSCALAR, "b")}), 8, 16, 16},
        {"vector3+bool", make_struct("s", {Type(TYPE_VECTOR3, "v"), Type(TYPE_BOOLEAN, "b")}), 4, 16, 16},
        {"bool+dynamic", make_struct("s", {Type(TYPE_BOOLEAN, "b"), Type(TYPE_BOOLEAN, "d", 0)}), 8, 24, 24},
        {"empty struct", Type(TYPE_STRUCT, "e"), 1, 0, 0},
        {"struct array", make_struct("s", {Type(TYPE_INT16, "a"), Type(TYPE_BOOLEAN, "b")}, 3), 2, 4, 12},
        {"nested", make_struct("o", {Type(TYPE_BOOLEAN, "b"),
                                     make_struct("i", {Type(TYPE_DSCALAR, "d")})}), 8, 16, 16},
        {"array without element", Type(TYPE_ARRAY, "a", 5), 8, 0, 0},
        // Sizes past the largest stay there, through the rounding up to the members' alignment.
        {"struct of more than all",
         make_struct("s", {Type(TYPE_BOOLEAN, "b"),
                           make_struct("v", {Type(TYPE_STRING, "s", 0x7fffffff)}, 0x7fffffff)}),
         8, SIZE_MAX, SIZE_MAX},
    };
    for (const Layout_case& c : cases) {
        EXPECT_EQ(c.type.align_all(), c.align) << c.what;
        EXPECT_EQ(c.type.sizeof_elem(), c.elem) << c.what;
        EXPECT_EQ(c.type.sizeof_all(), c.all) << c.what;
    }
}

TEST_F(TypeTest, MembersSitAtTheirAlignment)
{
    struct Case {
        const char* what;
        Type type;
        const char* path;
        size_t offset;
    };
    // Each offset is the end of the member before, rounded up to the alignment of the next. rgb
    // ends at 3, so the int16 goes to 4; int8 ends at 1, so the 8-byte text pointer goes to 8; a
    // boolean needs no padding and follows vector3 at 12.
    const Case cases[] = {
        {"scalar after boolean", make_struct("s", {Type(TYPE_BOOLEAN, "b"), Type(TYPE_SCALAR, "f")}),
         "s.f", 4},
        {"dscalar after scalar", make_struct("s", {Type(TYPE_SCALAR, "a"), Type(TYPE_DSCALAR, "d")}),
         "s.d", 8},
        {"boolean after vector3", make_struct("s", {Type(TYPE_VECTOR3, "v"), Type(TYPE_BOOLEAN, "b")}),
         "s.b", 12},
        {"int16 after rgb", make_struct("s", {Type(TYPE_RGB, "c"), Type(TYPE_INT16, "i")}), "s.i", 4},
        {"string after int8", make_struct("s", {Type(TYPE_INT8, "c"), Type(TYPE_STRING, "t")}),
         "s.t", 8},
    };
    for (const Case& c : cases) {
        // No case expects 999, so an offset that lookup did not write shows up.
        size_t offset = 999;
        ASSERT_NE(c.type.lookup(c.path, &offset), nullptr) << c.what;
        EXPECT_EQ(offset, c.offset) << c.what;
    }
}

TEST_F(TypeTest, DynamicMemberSitsOnAMultipleOfEight)
{
    Type s = make_struct("s", {Type(TYPE_INT8, "c"), Type(TYPE_SCALAR, "d", 0)});
    size_t offset = 1;
    ASSERT_NE(s.lookup("s.d", &offset), nullptr);
    // A single scalar would sit at 4. As a dynamic array it holds a pointer, so it goes to 8 and
    // raises the alignment of the struct to 8.
    EXPECT_EQ(offset, 8u);
    EXPECT_EQ(s.align_all(), 8u);
}

TEST_F(TypeTest, ArrayNodeTakesItsElementsSizeAndName)
{
    Type array(TYPE_ARRAY, "a", 5);
    // The 5 given to the constructor does not show: an array node reports the size of its element,
    // and it has none yet.
    EXPECT_EQ(array.get_arraysize(), 0u);
    array.set_child(Type(TYPE_SCALAR, "x", 3));
    EXPECT_EQ(array.get_arraysize(), 3u);
    EXPECT_EQ(array.get_name(), "x");
    EXPECT_EQ(array.sizeof_all(), 12u);
    // The array code has component size 0, so the node aligns to 1 although its elements are
    // scalars.
    EXPECT_EQ(array.align_all(), 1u);

    Type nested(TYPE_ARRAY, "n");
    // An array node refuses another array as its child: it stays childless and logs an info line.
    nested.set_child(array);
    EXPECT_EQ(nested.get_child(), nullptr);
    EXPECT_EQ(capture.count(QV::LOG::SEV_INFO, "Nested arrays are currently not supported"), 1);
}

TEST_F(TypeTest, ArrayNodeSwapsNextChainsWithItsElement)
{
    Type array(TYPE_ARRAY, "a");
    array.set_next(Type(TYPE_INT32, "after"));
    Type element(TYPE_SCALAR, "x", 2);
    element.set_next(Type(TYPE_BOOLEAN, "sibling"));
    // On an array node set_child exchanges the two next chains. What followed the element now
    // follows the array, and what followed the array follows the stored element. The order of
    // set_next and set_child therefore matters here.
    array.set_child(element);
    ASSERT_NE(array.get_next(), nullptr);
    EXPECT_EQ(array.get_next()->get_name(), "sibling");
    ASSERT_NE(array.get_child()->get_next(), nullptr);
    EXPECT_EQ(array.get_child()->get_next()->get_name(), "after");
}

Type printing_example()
{
    // x takes bytes 0 to 3; c, four colors of 16 bytes, starts at 4.
    return make_struct("params", {Type(TYPE_SCALAR, "x"), Type(TYPE_COLOR, "c", 4)});
}

// offset and name are compared only when found is true.
struct Lookup_case {
    const char* path;
    bool found;
    size_t offset;
    const char* name;
};

TEST_F(TypeTest, Lookup)
{
    Type params = printing_example();
    // A path begins with the name of the root. c[2] lies at 4 + 2 x 16 = 36. Text after the
    // closing bracket is ignored. An index equal to the array size finds nothing, nor does a path
    // that stops short of the full root name or goes below a scalar.
    const Lookup_case cases[] = {
        {"params.c[2]", true, 36, "c"},
        {"params.c", true, 4, "c"},
        {"params.x", true, 0, "x"},
        {"params.c[2]junk", true, 36, "c"},
        {"params", true, 0, "params"},
        {"params.c[4]", false, 0, nullptr},
        {"params.y", false, 0, nullptr},
        {"params.x.z", false, 0, nullptr},
        {"param", false, 0, nullptr},
        {"", false, 0, nullptr},
    };
    for (const Lookup_case& c : cases) {
        size_t offset = 999;
        const Type* found = params.lookup(c.path, &offset);
        EXPECT_EQ(found != nullptr, c.found) << c.path;
        if (found && c.found) {
            EXPECT_EQ(offset, c.offset) << c.path;
            EXPECT_EQ(found->get_name(), c.name) << c.path;
        }
    }
    Type dynamic = make_struct("s", {Type(TYPE_SCALAR, "d", 0)});
    // The elements of a dynamic array lie behind its pointer and not in the block, so an indexed
    // path has no offset to give and finds nothing. The array as a whole can be found.
    EXPECT_EQ(dynamic.lookup("s.d[0]"), nullptr);
    EXPECT_NE(dynamic.lookup("s.d"), nullptr);
}

TEST_F(TypeTest, LookupStepsOverDynamicArraysAndArrayNodes)
{
    Type array(TYPE_ARRAY, "a");
    array.set_child(Type(TYPE_INT16, "arr", 3));
    // The array node has taken over the name of its element, so the paths below use arr and not a.
    Type s = make_struct("s", {Type(TYPE_BOOLEAN, "dyn", 0), array, Type(TYPE_INT16, "last")});
    size_t offset = 0;
    ASSERT_NE(s.lookup("s.last", &offset), nullptr);
    // The dynamic array takes 16 bytes, the array node 3 x 2.
    EXPECT_EQ(offset, 22u);
    const Type* whole = s.lookup("s.arr", &offset);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->get_code(), TYPE_ARRAY);
    // With an index, lookup returns the element node in place of the array node. arr starts at 16,
    // and one int16 further is 18.
    const Type* element = s.lookup("s.arr[1]", &offset);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->get_code(), TYPE_INT16);
    EXPECT_EQ(offset, 18u);
}

TEST_F(TypeTest, Printing)
{
    Type params = printing_example();
    // print hands over a new[] buffer that the caller has to delete.
    char* text = params.print();
    EXPECT_STREQ(text, "struct params {scalar x, color c[4]}");
    delete[] text;
    Type node(TYPE_TAG, "", 0);
    node.set_const(true);
    node.set_next(Type(TYPE_INT8, "b", 2));
    // Siblings of the printed node follow after a comma, and a dynamic array shows as empty
    // brackets.
    EXPECT_EQ(node.print_string(), "const tag[], int8 b[2]");
}

TEST_F(TypeTest, DumpLinesPerNode)
{
    Type params = printing_example();
    params.set_next(Type(TYPE_SCALAR, "dyn", 0));
    params.dump();
    std::vector<std::string> lines = capture.texts(QV::LOG::SEV_INFO);
    // The dump covers the node, its two members and its sibling, one line each.
    ASSERT_EQ(lines.size(), 4u);
    // The indentation field is never narrower than its one blank.
    EXPECT_EQ(lines[0], " struct params (single value)");
    EXPECT_EQ(lines[1], "   scalar x (single value)");
    EXPECT_EQ(lines[2], "   color c (static array)");
    EXPECT_EQ(lines[3], " scalar dyn (dynamic array)");
}

TEST_F(TypeTest, EqualityIgnoresNamesAndOwnSiblings)
{
    Type a = make_struct("a", {Type(TYPE_SCALAR, "x"), Type(TYPE_TAG, "t")});
    Type b = make_struct("b", {Type(TYPE_SCALAR, "y"), Type(TYPE_TAG, "u")});
    b.set_next(Type(TYPE_INT32));
    // b has a sibling and a has none, yet they are equal, because the next of the two compared
    // nodes is left out. Among the members the chains do count, as the shorter struct shows.
    EXPECT_TRUE(a == b);
    Type shorter = make_struct("a", {Type(TYPE_SCALAR, "x")});
    EXPECT_FALSE(a == shorter);
    Type flagged(a);
    flagged.set_flag(true);
    EXPECT_FALSE(a == flagged);
    // Copies the tree of a with array size 2 in place of 1, which alone makes the two unequal.
    Type sized(a, 2);
    EXPECT_FALSE(a == sized);
    EXPECT_EQ(sized.get_arraysize(), 2u);
}

TEST_F(TypeTest, CopiesAreDeepAndSelfAssignmentIsHarmless)
{
    Type original = printing_example();
    Type copy(original);
    original.get_child()->set_name("renamed");
    EXPECT_EQ(copy.get_child()->get_name(), "x");
    Type& same = copy;
    copy = same;
    EXPECT_EQ(copy.print_string(), "struct params {scalar x, color c[4]}");
    // Assigning a node's own child to it keeps the child's contents.
    Type holder = printing_example();
    // The source is part of the tree being replaced, so its contents have to be copied before the
    // old children go. The child's next comes along, which is why c follows x in the result.
    holder = *holder.get_child();
    EXPECT_EQ(holder.print_string(), "scalar x, color c[4]");
}

TEST_F(TypeTest, ContainsExpectedType)
{
    // A texture passes for a tag, which is its component type. Below an array node the code itself
    // has to match: the same texture2d fails for tag and passes for texture2d.
    EXPECT_TRUE(contains_expected_type(Type(TYPE_TEXTURE2D), TYPE_TAG));
    EXPECT_TRUE(contains_expected_type(Type(TYPE_SCALAR), TYPE_SCALAR));
    EXPECT_FALSE(contains_expected_type(Type(TYPE_SCALAR), TYPE_TAG));
    Type array(TYPE_ARRAY, "a");
    array.set_child(Type(TYPE_TEXTURE2D, "t", 2));
    EXPECT_FALSE(contains_expected_type(array, TYPE_TAG));
    EXPECT_TRUE(contains_expected_type(array, TYPE_TEXTURE2D));
}

TEST_F(TypeTest, IteratorWalksDepthFirst)
{
    Type params = printing_example();
    params.set_next(Type(TYPE_BOOLEAN, "after"));
    std::vector<std::string> names;
    // A node comes before its children and these before its siblings. The walk is over when
    // get_type returns null.
    for (Type_iterator_rec it(&params); it.get_type(); ++it)
        names.push_back(it->get_name());
    EXPECT_EQ(names, (std::vector<std::string>{"params", "x", "c", "after"}));
    names.clear();
    // With true as the second argument the walk leaves out children and stays on the top level. A
    // default-made iterator serves as the end.
    for (Type_iterator_rec it(&params, true); it != Type_iterator_rec(); it++)
        names.push_back(it->get_name());
    EXPECT_EQ(names, (std::vector<std::string>{"params", "after"}));
    EXPECT_EQ(Type_iterator_rec(nullptr).get_type(), nullptr);
}

TEST_F(TypeTest, SerialisedFormOfASingleNode)
{
    Type node(TYPE_SCALAR, "ab", 3);
    node.set_const(true);
    // The name length takes 8 bytes, highest first, and counts a terminator that is not written,
    // so it is 3 for ab. After the letters come the code 6, the const flag 1, the second flag 0,
    // the array size in 4 bytes, and the flags for next and child.
    std::vector<QV::SERIAL::u8> expected = {0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 6, 1, 0,
                                            0, 0, 0, 3, 0, 0};
    EXPECT_EQ(body_of(node), expected);
}

TEST_F(TypeTest, SerialisationRoundTripKeepsTheWholeTree)
{
    Type array(TYPE_ARRAY, "arr");
    array.set_child(make_struct("elem", {Type(TYPE_STRING, "s", 0), Type(TYPE_TAG, "t")}, 2));
    Type root = make_struct("root", {Type(TYPE_SCALAR, "x"), array, Type(TYPE_DMATRIX, "m")});
    root.set_flag(true);
    root.set_next(Type(TYPE_RGB, "sibling", 4));
    std::vector<QV::SERIAL::u8> bytes = body_of(root);
    QV::SERIAL::Buffer_deserializer reader(nullptr);
    Type back;
    ASSERT_TRUE(reader.deserialize(&back, bytes.data(), bytes.size()));
    // The comparison with == passes over names and over siblings of the root, so the printed forms
    // are compared too, and the sibling is looked at by itself.
    EXPECT_EQ(back.print_string(), root.print_string());
    EXPECT_TRUE(back == root);
    EXPECT_TRUE(back.get_flag());
    ASSERT_NE(back.get_next(), nullptr);
    EXPECT_EQ(back.get_next()->get_name(), "sibling");
}

TEST_F(TypeTest, LongMemberChainsNeitherRecurseNorOverflow)
{
    Type chain(TYPE_INT8, "m");
    Type* tail = &chain;
    for (int i = 0; i < 3000; ++i) {
        // The chain holds a copy of the argument, so tail has to be fetched again through
        // get_next. Appending at the end also means that each step copies a single node and not
        // the chain so far.
        tail->set_next(Type(TYPE_INT8, "m"));
        tail = tail->get_next();
    }
    Type s(TYPE_STRUCT, "s");
    s.set_child(chain);
    // 3001 members of one byte each, with no padding. A row of siblings this long must also read
    // back, although 40 nested levels are refused in HostileStreamsAreRefused.
    EXPECT_EQ(s.sizeof_all(), 3001u);
    std::vector<QV::SERIAL::u8> bytes = body_of(s);
    Type back;
    QV::SERIAL::Buffer_deserializer reader(nullptr);
    ASSERT_TRUE(reader.deserialize(&back, bytes.data(), bytes.size()));
    EXPECT_EQ(back.sizeof_all(), 3001u);
}

// One node of 17 bytes: name length 1 and so no letters, the code, two flags at 0, array size 1,
// then the next and child flags. The node of a sibling belongs between those last two, so a caller
// that appends one drops the child flag first.
std::vector<QV::SERIAL::u8> node_bytes(QV::SERIAL::u8 code, bool next, bool child)
{
    return {0, 0, 0, 0, 0, 0, 0, 1, code, 0, 0, 0, 0, 0, 1, QV::SERIAL::u8(next ? 1 : 0),
            QV::SERIAL::u8(child ? 1 : 0)};
}

TEST_F(TypeTest, HostileStreamsAreRefused)
{
    struct Case {
        const char* what;
        std::vector<QV::SERIAL::u8> bytes;
    };
    std::vector<QV::SERIAL::u8> deep;
    // A node with a child, the child's flags come after its own next flag: nest 40 levels.
    for (int i = 0; i < 40; ++i) {
        std::vector<QV::SERIAL::u8> fields = node_bytes(TYPE_STRUCT, false, true);
        fields.pop_back(); // the child flag is written after the child's whole body
        deep.insert(deep.end(), fields.begin(), fields.end());
        deep.push_back(1);
    }
    std::vector<QV::SERIAL::u8> truncated = node_bytes(TYPE_SCALAR, false, false);
    // Keeps the name length, the code and one flag byte, and cuts the node off there.
    truncated.resize(10);
    // The third stream announces a sibling and has a single byte left for it.
    const Case cases[] = {
        {"invalid code", node_bytes(54, false, false)},
        {"truncated", truncated},
        {"sibling never ends", node_bytes(TYPE_SCALAR, true, false)},
        {"too deep", deep},
    };
    for (const Case& c : cases) {
        QV::SERIAL::Buffer_deserializer reader(nullptr);
        Type back(TYPE_SCALAR, "before");
        // back starts with a code and a sibling of its own, so the checks below also show that a
        // failed read clears what was there before.
        back.set_next(Type(TYPE_INT8));
        EXPECT_FALSE(reader.deserialize(&back, c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(back.get_code(), TYPE_ILLEGAL) << c.what;
        EXPECT_EQ(back.get_next(), nullptr) << c.what;
        EXPECT_EQ(back.get_child(), nullptr) << c.what;
    }
}

TEST_F(TypeTest, TooManyNodesAreRefused)
{
    std::vector<QV::SERIAL::u8> bytes;
    // The <= makes one node more than the limit. Each node announces the next, and the child flags
    // are left out because they would come after the siblings.
    for (unsigned int i = 0; i <= Type::MAX_NODES; ++i) {
        std::vector<QV::SERIAL::u8> fields = node_bytes(TYPE_INT8, true, false);
        fields.pop_back();
        bytes.insert(bytes.end(), fields.begin(), fields.end());
    }
    QV::SERIAL::Buffer_deserializer reader(nullptr);
    Type back;
    EXPECT_FALSE(reader.deserialize(&back, bytes.data(), bytes.size()));
    EXPECT_EQ(back.get_next(), nullptr);
    // The stream also ends before the last announced sibling, so the message has to show that the
    // node limit stopped the read.
    EXPECT_NE(reader.get_error().find("nodes"), std::string::npos);
}

} // namespace
