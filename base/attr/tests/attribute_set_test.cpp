/*
 * Checks how an attribute set holds, merges, copies, writes, reads and prints attributes. Most
 * tests build small sets by hand, run one operation and compare the remaining ids or the attribute
 * pointers, since identity tells a kept or shared attribute from a copied one. Values are put
 * straight into an attribute's data block with memcpy, so those tests depend on the block layout:
 * a dynamic array, for instance, is a 4-byte count followed at offset 8 by a pointer. Stream tests
 * go through the byte helpers, and messages are read from the fixture's log capture, which has to
 * be cleared before lines are counted.
 */
#include "base/attr/attribute_set.h"

#include "attr_test_util.h"
#include "db/core/testing/map_transaction.h"
#include "base/attr/dict/testing/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace QV::ATTR;
using QV::DB::Tag;
using attr_test::Bytes;
using attr_test::Logged_test;
using attr_test::put;

class AttributeSetTest : public Logged_test {};

// Builds an attribute with a single value. A null name gives an unnamed attribute, which the
// duplicate messages word differently. The global flag is set after construction in every case, so
// it does not depend on the constructor's default.
Attribute_ptr make(QV::ATTR::u32 id, Type_code code, Attribute_propagation propagation, bool global,
                   const char* name = nullptr)
{
    Attribute_ptr a(new Attribute(id, Type(code, name), 1, propagation));
    a->set_global(global);
    return a;
}

// Lists the ids in the order the set iterates over them. The tests compare the result with
// ascending lists, so they check the order as well as the membership.
std::vector<QV::ATTR::u32> ids(const Attribute_set& set)
{
    std::vector<QV::ATTR::u32> out;
    for (const auto& e : set.get_attributes())
        out.push_back(e.first);
    return out;
}

TEST_F(AttributeSetTest, AttachRefusesPresentIdsWithTheRightMessage)
{
    struct Case {
        const char* old_name;
        const char* new_name;
        int number;
        const char* text;
    };
    // All four cases attach a second attribute under id 5. The message depends on the names:
    // without a new name it is number 3, with two different names it is the collision, number 1,
    // and otherwise it is the plain duplicate, number 2. An unnamed old attribute therefore counts
    // as a duplicate, not as a collision.
    const Case cases[] = {
        {"a", nullptr, 3, "duplicate unnamed attribute 5, already attached"},
        {nullptr, "n", 2, "duplicate attribute \"n\", already attached"},
        {"a", "b", 1, "name hash collision between \"b\" and \"a\""},
        {"a", "a", 2, "duplicate attribute \"a\", already attached"},
    };
    for (const Case& c : cases) {
        Attribute_set set;
        Attribute_ptr first = make(5, TYPE_SCALAR, PROPAGATION_STANDARD, false, c.old_name);
        EXPECT_TRUE(set.attach(first));
        // Drops whatever the first attach logged, so that the single line expected below belongs
        // to the refusal.
        capture.lines.clear();
        EXPECT_FALSE(set.attach(make(5, TYPE_INT32, PROPAGATION_STANDARD, false, c.new_name)));
        ASSERT_EQ(capture.lines.size(), 1u) << c.text;
        EXPECT_EQ(capture.lines[0].text, c.text);
        EXPECT_EQ(capture.lines[0].number, c.number);
        // The refused attribute must not displace the one already there, even though its type
        // differs.
        EXPECT_EQ(set.lookup(5u), first.get());
    }
}

TEST_F(AttributeSetTest, MembershipOperations)
{
    Attribute_set set;
    for (QV::ATTR::u32 id = 3; id < 10; ++id)
        set.attach(make(id, TYPE_INT8, PROPAGATION_STANDARD, false));
    // The range excludes its end. From 5 to 5 is empty and removes nothing, so all 7 ids stay;
    // from 5 to 8 removes 5, 6 and 7 and leaves 8.
    set.clear_attributes(5, 5);
    EXPECT_EQ(ids(set).size(), 7u);
    set.clear_attributes(5, 8);
    EXPECT_EQ(ids(set), (std::vector<QV::ATTR::u32>{3, 4, 8, 9}));
    // Detaching hands the attribute back to the caller, so it outlives its membership. A second
    // detach of the same id finds nothing and returns an empty pointer.
    Attribute_ptr taken = set.detach(8);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->get_id(), 8u);
    EXPECT_FALSE(set.detach(8));
    EXPECT_EQ(set.lookup_shared_ptr(9).get(), set.lookup(9u));
    EXPECT_FALSE(set.lookup_shared_ptr(1));
    Attribute_set other;
    other.attach(make(1, TYPE_INT8, PROPAGATION_STANDARD, false));
    set.swap(other);
    EXPECT_EQ(ids(set), (std::vector<QV::ATTR::u32>{1}));
    set.clear();
    EXPECT_TRUE(set.get_attributes().empty());
}

TEST_F(AttributeSetTest, DeepCopiesKeepPresentIdsAndCopyTheRest)
{
    Attribute_set mine, theirs;
    // The two sets share only id 3, and they differ in type, propagation and global flag, so the
    // origin of each attribute in the merged set can be told.
    for (QV::ATTR::u32 id : {1u, 3u, 5u})
        mine.attach(make(id, TYPE_INT8, PROPAGATION_STANDARD, false, "m"));
    for (QV::ATTR::u32 id : {0u, 2u, 3u, 6u})
        theirs.attach(make(id, TYPE_INT16, PROPAGATION_OVERRIDE, true, "t"));
    // A value other than the default makes the data comparison below prove that the contents were
    // copied, not just that a block of the same size was made.
    theirs.lookup(2u)->set_values(0)[0] = 42;
    // Comparing this pointer later shows that id 3 was left alone, not replaced by an equal
    // attribute.
    const Attribute* kept = mine.lookup(3u);
    mine.deep_copy(theirs);
    EXPECT_EQ(ids(mine), (std::vector<QV::ATTR::u32>{0, 1, 2, 3, 5, 6}));
    EXPECT_EQ(mine.lookup(3u), kept);
    for (QV::ATTR::u32 id : {0u, 2u, 6u}) {
        ASSERT_NE(mine.lookup(id), nullptr) << id;
        EXPECT_NE(mine.lookup(id), theirs.lookup(id)) << id;
        EXPECT_TRUE(mine.lookup(id)->compare_data_block(*theirs.lookup(id))) << id;
        EXPECT_EQ(mine.lookup(id)->get_propagation(), PROPAGATION_OVERRIDE) << id;
    }

    // Assignment empties the set first; assigning a set to itself changes nothing.
    Attribute_set assigned = mine;
    // Unlike deep_copy, assignment keeps nothing of the target. Ids 1 and 5 disappear, and id 3
    // now has the int16 type of the source where deep_copy had kept the int8.
    assigned = theirs;
    EXPECT_EQ(ids(assigned), (std::vector<QV::ATTR::u32>{0, 2, 3, 6}));
    EXPECT_EQ(assigned.lookup(3u)->get_type_code(), TYPE_INT16);
    const Attribute* before = assigned.lookup(2u);
    Attribute_set& same = assigned;
    // Emptying the target first would destroy the source here, so self-assignment has to be
    // recognised before the set is cleared. The unchanged pointer proves that the attribute was
    // not even rebuilt.
    assigned = same;
    EXPECT_EQ(assigned.lookup(2u), before);
    assigned.deep_copy(assigned);
    EXPECT_EQ(ids(assigned), (std::vector<QV::ATTR::u32>{0, 2, 3, 6}));
}

TEST_F(AttributeSetTest, SetAttribute)
{
    Attribute_set set;
    // The third argument is the const flag and the fourth the global flag. The name is turned into
    // an id, and a missing attribute is created with one list element.
    set.set_attribute("weight", TYPE_SCALAR, false, true, PROPAGATION_STANDARD);
    const Attribute* a = set.lookup("weight");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->is_global());
    EXPECT_EQ(a->get_listsize(), 1u);

    // A type mismatch rejects the whole call: the new propagation is not applied either, although
    // it could have been on its own.
    set.set_attribute("weight", TYPE_INT32, false, true, PROPAGATION_OVERRIDE);
    EXPECT_EQ(capture.lines.back().number, 4);
    EXPECT_NE(capture.lines.back().text.find("is a scalar, cannot change to a int32"), std::string::npos);
    EXPECT_EQ(a->get_propagation(), PROPAGATION_STANDARD);

    // With a matching type the propagation is updated, but the const and global flags stay as they
    // were at creation. Each attempt to change one of them gives its own warning.
    set.set_attribute("weight", TYPE_SCALAR, true, false, PROPAGATION_OVERRIDE);
    EXPECT_EQ(a->get_propagation(), PROPAGATION_OVERRIDE);
    EXPECT_TRUE(a->is_global());
    EXPECT_FALSE(a->is_const());
    EXPECT_EQ(capture.count(QV::LOG::SEV_WARNING, "cannot change its 'global' flag"), 1);
    EXPECT_EQ(capture.count(QV::LOG::SEV_WARNING, "cannot change its 'const' flag"), 1);
    // Without this guard the index size() - 2 would wrap around when fewer than two lines were
    // captured.
    ASSERT_GE(capture.lines.size(), 2u);
    const attr_test::Line& global_line = capture.lines[capture.lines.size() - 2];
    const attr_test::Line& const_line = capture.lines.back();
    // The messages show the id as a signed int, so the expected text needs the same cast; an id of
    // 2147483648 or more appears as a negative number.
    const std::string id = std::to_string(static_cast<int>(QV::ATTR::Attribute::id_lookup("weight")));
    EXPECT_EQ(global_line.text, "attribute with id \"" + id + "\" cannot change its 'global' flag");
    EXPECT_EQ(global_line.number, 1);
    EXPECT_EQ(global_line.module, QV::SYSTEM::M_ATTR);
    EXPECT_EQ(const_line.text, "attribute with id \"" + id + "\" cannot change its 'const' flag");
    EXPECT_EQ(const_line.number, 2);
}

TEST_F(AttributeSetTest, SetBoolAttrib)
{
    Attribute_set set;
    // The last argument says whether a missing attribute may be created. With false the call
    // leaves the set without id 4; with true it adds a global boolean.
    set.set_bool_attrib(4, true, false);
    EXPECT_EQ(set.lookup(4u), nullptr);
    set.set_bool_attrib(4, true, true);
    Attribute* flag = set.lookup(4u);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->get_type_code(), TYPE_BOOLEAN);
    EXPECT_TRUE(flag->is_global());
    EXPECT_EQ(flag->get_values(0)[0], 1);
    // An attribute that is already present is updated even when creation is not allowed.
    set.set_bool_attrib(4, false, false);
    EXPECT_EQ(flag->get_values(0)[0], 0);
}

TEST_F(AttributeSetTest, SetBoolAttribWritesTheFirstByteOfPlainValuesOnly)
{
    // The two structs have the same kinds of members in opposite order. Only the first member
    // decides whether the leading byte may be written, so one struct accepts the boolean and the
    // other refuses it.
    Type first_plain(TYPE_INT8, "c");
    first_plain.set_next(Type(TYPE_STRING, "t"));
    Type plain_struct(TYPE_STRUCT, "s");
    plain_struct.set_child(first_plain);
    Type text_first(TYPE_STRING, "t");
    text_first.set_next(Type(TYPE_INT8, "c"));
    Type text_struct(TYPE_STRUCT, "s");
    text_struct.set_child(text_first);
    Type int_array(TYPE_ARRAY, "a");
    int_array.set_child(Type(TYPE_INT32, "i", 2));
    Type tag_array(TYPE_ARRAY, "a");
    tag_array.set_child(Type(TYPE_TEXTURE2D, "t", 2));
    struct Case {
        const char* what;
        Type type;
        bool written;
    };
    // The type of the leading data decides each case. An array node is judged by its element type,
    // so int32 passes and textures do not. A size of 0 makes a dynamic array, whose block starts
    // with a count and not with an int8, so it is refused although a plain int8 would be accepted.
    // Overwriting a byte of a tag or a stored pointer would make it refer to something else.
    const Case cases[] = {
        {"boolean", Type(TYPE_BOOLEAN, "b"), true},
        {"int32", Type(TYPE_INT32, "i"), true},
        {"scalar", Type(TYPE_SCALAR, "f"), true},
        {"rgb", Type(TYPE_RGB, "c"), true},
        {"struct led by an int8", plain_struct, true},
        {"array node of int32", int_array, true},
        {"string", Type(TYPE_STRING, "t"), false},
        {"run-length array", Type(TYPE_RLE_UINT_PTR, "r"), false},
        {"tag", Type(TYPE_TAG, "t"), false},
        {"light", Type(TYPE_LIGHT, "l"), false},
        {"dynamic array", Type(TYPE_INT8, "d", 0), false},
        {"struct led by a string", text_struct, false},
        {"array node of textures", tag_array, false},
    };
    for (const Case& c : cases) {
        Attribute_set set;
        Attribute_ptr attribute(new Attribute(7u, c.type, 1));
        char* values = attribute->set_values(0);
        const size_t size = attribute->get_type().sizeof_all();
        // Snapshots the whole block, so the comparison also covers the bytes after the first.
        std::vector<char> before(values, values + size);
        set.attach(attribute);
        capture.lines.clear();
        set.set_bool_attrib(7, true, false);
        std::vector<char> after(values, values + size);
        if (c.written) {
            // The expected block is the snapshot with only byte 0 changed, so a write of the full
            // width of the type that disturbed other bytes would fail. For refused types the
            // snapshot must match as it is.
            before[0] = 1;
            EXPECT_TRUE(capture.lines.empty()) << c.what;
        } else {
            ASSERT_EQ(capture.lines.size(), 1u) << c.what;
            EXPECT_NE(capture.lines[0].text.find("cannot set it as a boolean"), std::string::npos)
                << c.what;
        }
        EXPECT_EQ(after, before) << c.what;
        // The call has to write into the present attribute or leave it, never swap in a new
        // boolean attribute under the same id.
        EXPECT_EQ(set.lookup(7u), attribute.get()) << c.what;
    }
}

// One row for an id that both sets hold. The gathered propagation belongs to the set that
// inherits, the source fields to the set it inherits from, and replaced tells whether the source's
// attribute ends up in the gathered set.
struct Merge_case {
    Attribute_propagation gathered;
    bool source_global;
    Attribute_propagation source_propagation;
    bool leaf;
    bool replaced;
};

TEST_F(AttributeSetTest, InheritanceRulesForIdsInBothSets)
{
    // A source attribute that is not global replaces the gathered one at a leaf only, whatever the
    // gathered propagation is. A global one replaces it only if the gathered propagation is
    // standard, and in these rows only with a source propagation of standard or override. So the
    // sixth row, a global source with PROPAGATION_2, keeps the gathered attribute, while the
    // seventh, with an override, takes the source's.
    const Merge_case cases[] = {
        {PROPAGATION_OVERRIDE, true, PROPAGATION_STANDARD, false, false},
        {PROPAGATION_OVERRIDE, true, PROPAGATION_STANDARD, true, false},
        {PROPAGATION_OVERRIDE, false, PROPAGATION_STANDARD, true, true},
        {PROPAGATION_OVERRIDE, false, PROPAGATION_STANDARD, false, false},
        {PROPAGATION_STANDARD, true, PROPAGATION_STANDARD, false, true},
        {PROPAGATION_STANDARD, true, PROPAGATION_2, false, false},
        {PROPAGATION_STANDARD, true, PROPAGATION_OVERRIDE, true, true},
        {PROPAGATION_STANDARD, false, PROPAGATION_STANDARD, true, true},
        {PROPAGATION_STANDARD, false, PROPAGATION_STANDARD, false, false},
        {PROPAGATION_2, true, PROPAGATION_STANDARD, true, false},
        {PROPAGATION_3, false, PROPAGATION_STANDARD, true, true},
        {PROPAGATION_2, false, PROPAGATION_STANDARD, false, false},
    };
    for (const Merge_case& c : cases) {
        Attribute_set gathered, source;
        // The gathered attribute is global in every row; an override that is not global gets extra
        // warnings, which the next test covers.
        Attribute_ptr mine = make(10, TYPE_SCALAR, c.gathered, true, "m");
        Attribute_ptr theirs = make(10, TYPE_SCALAR, c.source_propagation, c.source_global, "m");
        gathered.attach(mine);
        source.attach(theirs);
        gathered.inherit(&source, c.leaf);
        EXPECT_EQ(gathered.lookup(10u), c.replaced ? theirs.get() : mine.get())
            << c.gathered << " " << c.source_global << " " << c.source_propagation << " " << c.leaf;
    }
}

TEST_F(AttributeSetTest, InheritanceWarnings)
{
    Attribute_set gathered, source;
    // Neither attribute is global, and the source is not a leaf, so this one merge triggers both
    // warnings: one for the gathered override that lacks the global flag, one for the source's own
    // nonglobal attribute.
    gathered.attach(make(10, TYPE_SCALAR, PROPAGATION_OVERRIDE, false, "o"));
    source.attach(make(10, TYPE_SCALAR, PROPAGATION_STANDARD, false, "o"));
    gathered.inherit(&source, false);
    EXPECT_EQ(capture.count(QV::LOG::SEV_WARNING, "attribute \"o\" overrides but is not global, ignoring"), 1);
    EXPECT_EQ(capture.count(QV::LOG::SEV_WARNING,
                            "database element has nonglobal attribute \"o\", ignoring inherited "
                            "override attribute"),
              1);
}

TEST_F(AttributeSetTest, InheritanceOfIdsOnlyInTheSource)
{
    Attribute_set source;
    // Only id 2 is global. Above a leaf it is the only one inherited, whereas a leaf takes all
    // three.
    source.attach(make(1, TYPE_INT8, PROPAGATION_STANDARD, false));
    source.attach(make(2, TYPE_INT8, PROPAGATION_STANDARD, true));
    source.attach(make(150, TYPE_INT8, PROPAGATION_STANDARD, false));
    Attribute_set above;
    above.inherit(&source, false);
    EXPECT_EQ(ids(above), (std::vector<QV::ATTR::u32>{2}));
    EXPECT_EQ(above.lookup(2u), source.lookup(2u)); // the attribute itself, not a copy
    Attribute_set leaf;
    leaf.inherit(&source, true);
    EXPECT_EQ(ids(leaf), (std::vector<QV::ATTR::u32>{1, 2, 150}));
    Attribute_set partial;
    Attribute_ptr low = make(1, TYPE_INT8, PROPAGATION_STANDARD, false);
    partial.attach(low);
    // The third argument is a lower bound on the ids considered. With 100, id 2 is skipped
    // although a leaf would otherwise take it, and id 1 keeps the gathered attribute although a
    // nonglobal source would replace it at a leaf. Only 150 is inherited.
    partial.inherit(&source, true, 100);
    EXPECT_EQ(ids(partial), (std::vector<QV::ATTR::u32>{1, 150}));
    EXPECT_EQ(partial.lookup(1u), low.get());
}

TEST_F(AttributeSetTest, ReferencesOfAStruct)
{
    Type a(TYPE_TAG, "a");
    Type b(TYPE_TEXTURE2D, "b");
    Type c(TYPE_SCALAR, "c");
    // The members are linked from the last to the first, so b already has c behind it when it is
    // handed to a.
    b.set_next(c);
    a.set_next(b);
    Type s(TYPE_STRUCT, "s");
    s.set_child(a);
    Attribute_set set;
    Attribute_ptr attribute(new Attribute(20u, s, 1));
    QV::ATTR::u32 seven = 7;
    // Only the first member, at offset 0, gets a tag. The texture member is left as constructed
    // and adds nothing to the result, and the scalar is no reference at all.
    memcpy(attribute->set_values(0), &seven, 4);
    set.attach(attribute);
    Attribute_ptr textures(new Attribute(21u, TYPE_SHADER, 3, 1));
    // A zero in the middle must be skipped without ending the walk, so both 9 and 11 are expected.
    QV::ATTR::u32 shaders[3] = {9, 0, 11};
    memcpy(textures->set_values(0), shaders, 12);
    set.attach(textures);
    set.attach(Attribute_ptr(new Attribute(22u, TYPE_TAG, 1, 0)));
    std::set<Tag> tags;
    set.get_references(&tags);
    EXPECT_EQ(tags, (std::set<Tag>{Tag(7), Tag(9), Tag(11)}));
    // A null result set is accepted.
    set.get_references(nullptr);
}

TEST_F(AttributeSetTest, ReferencesInsideDynamicArrays)
{
    // An array size of 0 makes the type a dynamic array: the block holds a 4-byte count and, at
    // offset 8, a pointer to the elements.
    Attribute_ptr lights(new Attribute(30u, Type(TYPE_LIGHT, "lights", 0), 1));
    QV::ATTR::u32 three = 3;
    // Room for three 4-byte tags. The test does not delete this memory itself; after the copy
    // below the attribute's block refers to it.
    char* storage = new char[12];
    QV::ATTR::u32 tags[3] = {5, 0, 6};
    memcpy(storage, tags, 12);
    memcpy(lights->set_values(0), &three, 4);
    // Copies the pointer itself, not the tags, which takes 8-byte pointers for granted. The search
    // has to follow it to find 5 and 6, and again leaves out the zero.
    memcpy(lights->set_values(0) + 8, &storage, 8);
    Attribute_set set;
    set.attach(lights);
    std::set<Tag> found;
    set.get_references(&found);
    EXPECT_EQ(found, (std::set<Tag>{Tag(5), Tag(6)}));
}

TEST_F(AttributeSetTest, IsTag)
{
    EXPECT_TRUE(is_tag(Type(TYPE_LIGHT_PROFILE)));
    EXPECT_FALSE(is_tag(Type(TYPE_INT32)));
    Type array(TYPE_ARRAY, "a");
    // An array node without an element type is no tag; once it has a child, the child's type gives
    // the answer.
    EXPECT_FALSE(is_tag(array));
    array.set_child(Type(TYPE_BRDF, "b", 2));
    EXPECT_TRUE(is_tag(array));
}

TEST_F(AttributeSetTest, SizeofAll)
{
    Attribute_set set;
    set.attach(make(1, TYPE_BOOLEAN, PROPAGATION_STANDARD, false));
    set.attach(make(2, TYPE_DSCALAR, PROPAGATION_STANDARD, false));
    set.attach(make(3, TYPE_RGB, PROPAGATION_STANDARD, false));
    set.attach(Attribute_ptr(new Attribute(4u, Type(TYPE_STRUCT, "empty"), 1)));
    // 1, then 8 aligned to 8, then 3, then the empty struct.
    EXPECT_EQ(set.sizeof_all(), 19u);
}

TEST_F(AttributeSetTest, EmptySetSerialisesAsOneCount)
{
    Attribute_set set;
    // The count takes four bytes even when it is zero, and nothing follows it.
    EXPECT_EQ(attr_test::body_of(set), (Bytes{0, 0, 0, 0}));
}

TEST_F(AttributeSetTest, AttributesTravelAsObjectsInIdOrder)
{
    Attribute_set set;
    Attribute_ptr later = make(9, TYPE_INT8, PROPAGATION_STANDARD, false, "b");
    Attribute_ptr earlier = make(4, TYPE_TAG, PROPAGATION_STANDARD, true, "a");
    // Attached in the order 9, 4 but expected as 4, 9: the stream follows the ids, not the order
    // of attachment.
    set.attach(later);
    set.attach(earlier);
    const Bytes bytes = attr_test::body_of(set);
    // The count, then per attribute its non-zero identity, the class id and its body.
    Bytes expected;
    put(expected, 2, 4);
    std::vector<size_t> identities;
    for (const Attribute_ptr& a : {earlier, later}) {
        identities.push_back(expected.size());
        // Reserves the eight identity bytes. Their value is not predicted, so the position is
        // remembered and the bytes are filled in from the real stream further down.
        put(expected, 0, 8);
        put(expected, Attribute::CLASS_ID, 4);
        Bytes body = attr_test::body_of(*a);
        expected.insert(expected.end(), body.begin(), body.end());
    }
    ASSERT_EQ(bytes.size(), expected.size());
    for (size_t identity : identities) {
        bool non_zero = false;
        for (size_t i = identity; i < identity + 8; ++i) {
            non_zero = non_zero || bytes[i] != 0;
            // Takes over the actual identity once it has been examined, so that the final
            // comparison is exact for all other bytes. The identity must not be zero because eight
            // zero bytes stand for a null object.
            expected[i] = bytes[i];
        }
        EXPECT_TRUE(non_zero);
    }
    EXPECT_EQ(bytes, expected);
}

TEST_F(AttributeSetTest, RoundTripWithArraysListsAndNestedTypes)
{
    Attribute_set set;
    Attribute_ptr vectors(new Attribute(TYPE_VECTOR3, "positions", 1, 4));
    for (QV::ATTR::u32 i = 0; i < 4; ++i) {
        // Gives each of the four list elements different values, so that a mix-up of elements
        // would show after reading.
        float v[3] = {float(i), float(i) + 0.5f, -float(i)};
        memcpy(vectors->set_values(i), v, 12);
    }
    set.attach(vectors);
    // Two list elements of two strings each, of which only two strings are set; the others must
    // travel as well.
    Attribute_ptr names(new Attribute(TYPE_STRING, "names", 2, 2, PROPAGATION_OVERRIDE, true));
    names->set_value_string("a", 0, 0);
    names->set_value_string("bc", 1, 1);
    set.attach(names);
    // Builds an array node over two structs, each with a tag and a dynamic array of int16. This
    // makes the reader go through an array, a struct and a counted block in turn.
    Type member(TYPE_TAG, "t");
    member.set_next(Type(TYPE_INT16, "n", 0));
    Type element(TYPE_STRUCT, "e", 2);
    element.set_child(member);
    Type array(TYPE_ARRAY, "arr");
    array.set_child(element);
    Attribute_ptr nested(new Attribute(Attribute::id_lookup("nested"), array, 1));
    char* block = nested->set_values(0);
    QV::ATTR::u32 tag = 42, two = 2;
    // Only the first of the two structs is filled. Its tag lies at offset 0, the count of the
    // dynamic array at 8 and the pointer to its elements at 16; the second struct keeps its
    // constructed state, with no elements.
    memcpy(block, &tag, 4);
    char* storage = new char[4];
    QV::SERIAL::i16 ns[2] = {-1, 300};
    memcpy(storage, ns, 4);
    memcpy(block + 8, &two, 4);
    memcpy(block + 16, &storage, 8);
    set.attach(nested);
    set.set_bool_attrib(3, true, true);

    Bytes bytes = attr_test::body_of(set);
    std::unique_ptr<Attribute_set> back = attr_test::read_body<Attribute_set>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(ids(*back), ids(set));
    for (const auto& e : set.get_attributes()) {
        const Attribute* copy = back->lookup(e.first);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->get_type().print_string(), e.second->get_type().print_string());
        EXPECT_EQ(copy->get_listsize(), e.second->get_listsize());
        EXPECT_EQ(copy->is_global(), e.second->is_global());
    }
    EXPECT_TRUE(back->lookup(vectors->get_id())->compare_data_block(*vectors));
    // Writing the read set again must give the same bytes, identities included. The attributes of
    // the two sets lie at different addresses, so an identity cannot be an object's address.
    EXPECT_EQ(attr_test::body_of(*back), bytes);
    std::set<Tag> tags;
    back->get_references(&tags);
    // The tag inside the nested struct was restored; the unset tag of the second struct is not
    // reported.
    EXPECT_EQ(tags, (std::set<Tag>{Tag(42)}));

    // A copy of the set copies the attributes too.
    Attribute_set copy(*back);
    // Different pointers show that the copy owns its own attributes, and the equal bytes show that
    // they have the same contents.
    EXPECT_NE(copy.lookup(names->get_id()), back->lookup(names->get_id()));
    EXPECT_EQ(attr_test::body_of(copy), bytes);
    Attribute_set& same = copy;
    copy = same;
    EXPECT_EQ(attr_test::body_of(copy), bytes);
    Attribute_set assigned;
    // An id the source lacks, which must be gone after the assignment.
    assigned.attach(make(999, TYPE_INT8, PROPAGATION_STANDARD, false));
    assigned = *back;
    EXPECT_EQ(ids(assigned), ids(set));
}

TEST_F(AttributeSetTest, ReadingKeepsPresentIdsAndTheFirstOfTwins)
{
    Attribute_set first;
    first.attach(make(1, TYPE_INT8, PROPAGATION_STANDARD, false, "x"));
    Bytes bytes;
    // The count covers all three entries that follow, the null object included.
    put(bytes, 3, 4);
    Bytes one = attr_test::object_bytes(first.lookup(1u));
    // Eight zero bytes are a complete null object: no class id or body follows. The reader has to
    // step over it without adding an attribute.
    Bytes null_object(8, 0);
    // Has the same id as the first attribute but type int32, so the type read back tells which of
    // the two was kept.
    Attribute other(1u, Type(TYPE_INT32, "y"), 1);
    Bytes twin = attr_test::object_bytes(&other);
    bytes.insert(bytes.end(), one.begin(), one.end());
    bytes.insert(bytes.end(), null_object.begin(), null_object.end());
    bytes.insert(bytes.end(), twin.begin(), twin.end());
    std::unique_ptr<Attribute_set> back = attr_test::read_body<Attribute_set>(bytes);
    ASSERT_TRUE(back);
    ASSERT_NE(back->lookup(1u), nullptr);
    EXPECT_EQ(back->lookup(1u)->get_type_code(), TYPE_INT8);
}

TEST_F(AttributeSetTest, HostileSetStreamsFailCleanly)
{
    std::vector<std::pair<const char*, Bytes>> cases;
    Bytes count;
    // Announces the largest 32-bit count with no bytes behind it, so the reader has to reject it
    // without trying to read or allocate that many attributes.
    put(count, 0xFFFFFFFF, 4);
    cases.push_back({"count beyond the stream", count});
    Bytes wrong_class;
    put(wrong_class, 1, 4);
    // The set class is registered, so the object can be constructed, but it is no attribute. The
    // reader has to check the kind of object it got.
    Attribute_set inner;
    Bytes nested = attr_test::object_bytes(&inner);
    wrong_class.insert(wrong_class.end(), nested.begin(), nested.end());
    cases.push_back({"a set where an attribute belongs", wrong_class});
    Bytes unknown;
    // One entry with a non-zero identity, so a class id must follow, and the one given is not
    // registered.
    put(unknown, 1, 4);
    put(unknown, 1, 8);
    put(unknown, 0x41424344, 4);
    cases.push_back({"unknown class", unknown});
    Attribute_set good;
    good.attach(make(1, TYPE_DVECTOR3, PROPAGATION_STANDARD, true));
    Bytes full = attr_test::body_of(good);
    // Lacks just the last byte, so everything before it reads normally and the failure comes at
    // the very end.
    cases.push_back({"truncated", Bytes(full.begin(), full.end() - 1)});
    for (const auto& c : cases) {
        std::string error;
        // A null result is not enough: the reader must also leave an error text that says why it
        // failed.
        EXPECT_EQ(attr_test::read_body<Attribute_set>(c.second, &error), nullptr) << c.first;
        EXPECT_FALSE(error.empty()) << c.first;
    }
}

TEST_F(AttributeSetTest, PrintListing)
{
    QV::DB::TESTING::Map_transaction map_transaction;
    QV::DB::Transaction* transaction = &map_transaction;
    struct Dummy : QV::DB::Element<Dummy, 0x44756d79> {
        const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override { return this + 1; }
        QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
    };
    // Stored under a name so that the listing can turn the tag into "lamp".
    Tag stored = transaction->store(new Dummy, "lamp", Tag(), 0, 255);

    Attribute_set set;
    Attribute_ptr flag(new Attribute(1u, Type(TYPE_BOOLEAN, "on"), 1));
    flag->set_values(0)[0] = 1;
    set.attach(flag);
    Attribute_ptr tags(new Attribute(2u, Type(TYPE_TAG, "refs", 2), 1));
    // The second tag is zero, which the listing must show as invalid.
    QV::ATTR::u32 values[2] = {stored.get_uint(), 0};
    memcpy(tags->set_values(0), values, 8);
    set.attach(tags);
    Attribute_ptr scalar(new Attribute(3u, Type(TYPE_SCALAR, "s"), 1));
    float half = 0.5f;
    memcpy(scalar->set_values(0), &half, 4);
    set.attach(scalar);
    set.attach(Attribute_ptr(new Attribute(4u, Type(TYPE_QUATERNION, "q"), 1)));
    // A list size of 0 leaves no value to print, so the listing ends with the type line.
    set.attach(Attribute_ptr(new Attribute(5u, Type(TYPE_MATRIX, "m"), 0)));
    capture.lines.clear();
    set.print(transaction);
    std::vector<std::string> lines = capture.texts(QV::LOG::SEV_INFO);
    // The first line is the heading; each attribute then adds a dump line, a type line and its
    // value lines. With 3, 5, 3 and 3 lines for the first four attributes, the dumps fall at 1, 4,
    // 9, 12 and 15. These entries are taken from the actual output, as their full text is not
    // fixed here, and the size checks avoid reading past a listing that is too short.
    std::vector<std::string> expected = {
        "---Print current Attribute_set",
        lines.size() > 1 ? lines[1] : "",
        "  of type boolean",
        "  true, arraysize 1, name on",
        lines.size() > 4 ? lines[4] : "",
        "  of type tag",
        "  arraysize 2, reference to lamp, name refs",
        "  elem[0] = " + std::to_string(stored.get_uint()) + ", reference to lamp",
        "  elem[1] = 0, reference to <invalid>",
        lines.size() > 9 ? lines[9] : "",
        "  of type scalar",
        "  0.500000, name s",
        lines.size() > 12 ? lines[12] : "",
        "  of type quaternion",
        "  value of type quaternion currently not handled",
        lines.size() > 15 ? lines[15] : "",
        "  of type matrix",
    };
    EXPECT_EQ(lines, expected);
    for (size_t i : {1u, 4u, 9u, 12u, 15u}) {
        // The comparison above does not stop the test when it fails, so the index still has to be
        // checked.
        if (i < lines.size()) {
            EXPECT_EQ(lines[i].rfind("Attribute ", 0), 0u) << lines[i];
        }
    }
    transaction->unpin();
}

// The value lines the listing gives for the one attribute of a set: the lines after its dump
// and its "of type" line.
std::vector<std::string> value_lines(attr_test::Log_capture& capture, const Attribute_ptr& attribute)
{
    Attribute_set set;
    set.attach(attribute);
    capture.lines.clear();
    // Prints without a transaction, so tags cannot be resolved to names here.
    set.print(nullptr);
    std::vector<std::string> lines = capture.texts(QV::LOG::SEV_INFO);
    // The heading, the dump and the type line always come first. A shorter listing yields a marker
    // that no case expects, while exactly three lines yield an empty list, the right answer for
    // types without value lines.
    if (lines.size() < 3)
        return {"<no listing>"};
    return std::vector<std::string>(lines.begin() + 3, lines.end());
}

template <typename T, size_t N>
Attribute_ptr filled(Type_code code, const char* name, const T (&values)[N], QV::ATTR::u32 array_size = 1)
{
    // The leading values, as many as the block holds.
    Attribute_ptr a(new Attribute(7u, Type(code, name, array_size), 1));
    // Copies no more than the smaller of the two sizes, so one array serves several types: of the
    // 16 bytes in four floats, a vector2 takes 8 and a vector3 takes 12.
    memcpy(a->set_values(0), values, std::min(sizeof values, a->get_type().sizeof_all()));
    return a;
}

TEST_F(AttributeSetTest, PrintListingLinesByCode)
{
    const float f4[] = {1.5f, -2.0f, 3.0f, 4.0f};
    const double d4[] = {0.25, -0.5, 8.0, 16.0};
    const float color[] = {0.1f, 0.2f, 0.3f, 1.0f};
    const unsigned char bytes[] = {1, 2, 255, 4};
    const QV::ATTR::u32 light[] = {9};
    const QV::SERIAL::i32 minus_seven[] = {-7};
    const float two[] = {1.0f, 2.0f};
    Attribute_ptr runs(new Attribute(7u, Type(TYPE_RLE_UINT_PTR, "r"), 1));
    Rle_uint_array* rle = new Rle_uint_array;
    // The arguments are a value and its repeat count. Three times 7 and once 2 make the 4 elements
    // that the listing prints one by one.
    rle->push_back(7, 3);
    rle->push_back(2, 1);
    // The block holds a pointer to the run-length array, so the pointer is copied, not the object.
    memcpy(runs->set_values(0), &rle, sizeof rle);
    Type members(TYPE_INT8, "m");
    Type structure(TYPE_STRUCT, "s");
    structure.set_child(members);
    Type array(TYPE_ARRAY, "a");
    array.set_child(Type(TYPE_INT8, "a", 2));

    struct Case {
        const char* what;
        Attribute_ptr attribute;
        std::vector<std::string> lines;
    };
    // An empty list of lines means that the type is announced but no value is printed, as for
    // dmatrix and the array node. That differs from string and int8, which are reported as not
    // handled.
    const Case cases[] = {
        {"vector2", filled(TYPE_VECTOR2, "v", f4), {"  (1.500000, -2.000000), arraysize 1, name v"}},
        {"vector3", filled(TYPE_VECTOR3, "v", f4),
         {"  (1.500000, -2.000000, 3.000000), arraysize 1, name v"}},
        {"vector4", filled(TYPE_VECTOR4, "v", f4),
         {"  (1.500000, -2.000000, 3.000000, 4.000000) with arraysize 1, name v"}},
        {"dscalar", filled(TYPE_DSCALAR, "d", d4), {"  0.250000, arraysize 1, name d"}},
        {"dvector2", filled(TYPE_DVECTOR2, "d", d4), {"  (0.250000, -0.500000), arraysize 1, name d"}},
        {"dvector3", filled(TYPE_DVECTOR3, "d", d4),
         {"  (0.250000, -0.500000, 8.000000), arraysize 1, name d"}},
        {"dvector4", filled(TYPE_DVECTOR4, "d", d4),
         {"  (0.250000, -0.500000, 8.000000, 16.000000), arraysize 1, name d"}},
        {"color", filled(TYPE_COLOR, "c", color), {"  c (0.100000, 0.200000, 0.300000) with arraysize 1"}},
        {"rgb", filled(TYPE_RGB, "p", bytes), {"  (1, 2, 255), arraysize 1, name p"}},
        {"rgba", filled(TYPE_RGBA, "p", bytes), {"  (1, 2, 255, 4), arraysize 1, name p"}},
        {"int32", filled(TYPE_INT32, "i", minus_seven), {"  -7 with arraysize 1, name i"}},
        {"light", filled(TYPE_LIGHT, "l", light), {"  9 with arraysize 1, name l"}},
        {"scalar array", filled(TYPE_SCALAR, "f", two, 2), {"arrays currently not supported"}},
        {"struct", Attribute_ptr(new Attribute(7u, structure, 1)), {"\tnow diving into struct \"s\"..."}},
        {"run-length array", runs,
         {"  4 elements, name r", "  elem[0] = 7", "  elem[1] = 7", "  elem[2] = 7", "  elem[3] = 2"}},
        {"dmatrix", Attribute_ptr(new Attribute(7u, Type(TYPE_DMATRIX, "m"), 1)), {}},
        {"array node", Attribute_ptr(new Attribute(7u, array, 1)), {}},
        {"string", Attribute_ptr(new Attribute(7u, Type(TYPE_STRING, "t"), 1)),
         {"  value of type string currently not handled"}},
        {"int8", Attribute_ptr(new Attribute(7u, Type(TYPE_INT8, "b"), 1)),
         {"  value of type int8 currently not handled"}},
    };
    // Each attribute is printed from a set of its own, so the cases can all use id 7.
    for (const Case& c : cases)
        EXPECT_EQ(value_lines(capture, c.attribute), c.lines) << c.what;
}

TEST_F(AttributeSetTest, TypeIterator)
{
    Attribute_set set;
    Type inner(TYPE_SCALAR, "x");
    inner.set_next(Type(TYPE_INT8, "y"));
    Type s(TYPE_STRUCT, "s");
    s.set_child(inner);
    set.attach(Attribute_ptr(new Attribute(1u, s, 1)));
    set.attach(Attribute_ptr(new Attribute(2u, Type(TYPE_TAG, "t"), 1)));
    const Attribute_set::Attributes& map = set.get_attributes();
    std::vector<std::string> names;
    // The last argument restricts the walk to the top-level type of each attribute. With false the
    // iterator also enters the struct, giving s, x, y and then t from the next attribute; with
    // true it gives only s and t. The end iterator is built with the same map and flag as the one
    // it is compared with.
    Attribute_set_type_iterator end(map.end(), &map, false);
    for (Attribute_set_type_iterator it(map.begin(), &map, false); it != end; ++it)
        names.push_back(it->get_name());
    EXPECT_EQ(names, (std::vector<std::string>{"s", "x", "y", "t"}));
    names.clear();
    Attribute_set_type_iterator top_end(map.end(), &map, true);
    for (Attribute_set_type_iterator it(map.begin(), &map, true); it != top_end; it++)
        names.push_back((*it).get_name());
    EXPECT_EQ(names, (std::vector<std::string>{"s", "t"}));
    // Default-constructed iterators refer to no map, yet comparing them must work and find them
    // equal.
    EXPECT_TRUE(Attribute_set_type_iterator() == Attribute_set_type_iterator());
}

} // namespace
