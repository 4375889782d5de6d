/*
 * Exercises the lists that hold types, enumeration records, enumerator names and syntax nodes, and
 * the conversion rules that the type list answers. Most tests fill a list, ask for entries by
 * position, name or pointer, then copy, assign or clear it and ask again. Ownership differs by
 * list and shapes the cleanup: type lists hold references on shared types, enumeration lists own
 * their records, and node lists leave their nodes to the caller. The type tests park their
 * references in a small holder, while the enumeration tests share one two-value enumeration and
 * release any further one by hand.
 */
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/tests/syntax_tree_comp_unit_test_trees.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
namespace {

using VSDK::IType;
using VSDK::IType_atomic;

// Holds one reference on each type made for a test.
class Types {
public:
    // Releases once for each call of keep, so a pointer kept twice must come with two references.
    ~Types()
    {
        for (IType* type : m_held)
            type->release();
    }
    // Takes over the caller's reference without adding one, and returns the pointer so that a
    // factory call can be wrapped in place. A type handed in here must not be released by the test
    // as well.
    IType* keep(IType* type)
    {
        m_held.push_back(type);
        return type;
    }
    IType* atomic(IType_atomic::Code code) { return keep(VSDK::Type_atomic::get_instance(code)); }
    IType* vector(IType_atomic::Code code, int size)
    {
        return keep(VSDK::Type_vector::get_instance(code, size));
    }
    // The element's own reference stays with whoever holds it; only the one on the new array is
    // kept here.
    IType* array(IType* element, int size)
    {
        return keep(VSDK::Type_array::get_instance(element, size));
    }
    IType* enumeration(const char* name) { return keep(VSDK::Type_enum::get_instance(name)); }

private:
    std::vector<IType*> m_held;
};

class Type_list_test : public ::testing::Test {
protected:
    // Must stay the first member: the initializers of the types below call it. As members are
    // destroyed in reverse order, the list also goes before the references held here are released.
    Types types;
    Type_list list;
    IType* b = types.atomic(IType_atomic::CODE_BOOL);
    IType* i = types.atomic(IType_atomic::CODE_INT);
    IType* h = types.atomic(IType_atomic::CODE_HALF);
    IType* f = types.atomic(IType_atomic::CODE_FLOAT);
    IType* d = types.atomic(IType_atomic::CODE_DOUBLE);
};

TEST_F(Type_list_test, ScalarConversions)
{
    // Widening is accepted and narrowing refused, so most pairs hold in one direction only: half
    // to float is true, float to half is false. A type also converts to itself, as the float and
    // int rows show.
    struct Case {
        IType* from;
        IType* to;
        bool expected;
    } cases[] = {
        {i, f, true},  {b, i, true},  {b, d, true},  {h, d, true},  {h, f, true},
        {f, d, true},  {f, f, true},  {f, h, false}, {i, b, false}, {f, i, false},
        {d, f, false}, {i, i, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.test_conversion(c.from, c.to), c.expected)
            << c.from->get_name() << " -> " << c.to->get_name();
}

TEST_F(Type_list_test, EnumerationsConvertToIntegersAndThemselves)
{
    IType* colours = types.enumeration("Colours");
    IType* shapes = types.enumeration("Shapes");
    EXPECT_TRUE(list.test_conversion(colours, i));
    EXPECT_TRUE(list.test_conversion(colours, colours));
    EXPECT_FALSE(list.test_conversion(colours, shapes));
    // Conversions do not chain: the enumeration converts to int and int converts to float, yet the
    // enumeration does not convert to float.
    EXPECT_FALSE(list.test_conversion(colours, f));
}

TEST_F(Type_list_test, VectorsAndMatrices)
{
    IType* f3 = types.vector(IType_atomic::CODE_FLOAT, 3);
    IType* d3 = types.vector(IType_atomic::CODE_DOUBLE, 3);
    IType* f4 = types.vector(IType_atomic::CODE_FLOAT, 4);
    IType* m31 = types.keep(VSDK::Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 3, 1));
    IType* dm31 = types.keep(VSDK::Type_matrix::get_instance(IType_atomic::CODE_DOUBLE, 3, 1));
    IType* m13 = types.keep(VSDK::Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 1, 3));
    // The element type may widen as for scalars, but only with the size unchanged: three floats
    // become three doubles, not four floats.
    EXPECT_TRUE(list.test_conversion(f3, d3));
    EXPECT_FALSE(list.test_conversion(d3, f3));
    EXPECT_FALSE(list.test_conversion(f3, f4));
    // Equal element counts are not enough. A vector of three floats is no 3, 1 matrix, and below a
    // 3, 1 matrix is no 1, 3 matrix, though each holds three floats.
    EXPECT_FALSE(list.test_conversion(f3, m31));
    EXPECT_TRUE(list.test_conversion(m31, dm31));
    EXPECT_FALSE(list.test_conversion(m31, m13));
}

TEST_F(Type_list_test, Arrays)
{
    IType* five_floats = types.array(f, 5);
    IType* six_floats = types.array(f, 6);
    // An array of size -1 accepts a source of fixed size if the element converts, here float to
    // double. The reverse is refused below even with equal elements, since a size of 5 is not met
    // by -1.
    IType* doubles = types.array(d, -1);
    IType* floats = types.array(f, -1);
    EXPECT_TRUE(list.test_conversion(five_floats, doubles));
    EXPECT_FALSE(list.test_conversion(five_floats, six_floats));
    EXPECT_FALSE(list.test_conversion(floats, five_floats));
    EXPECT_FALSE(list.test_conversion(five_floats, d));
}

TEST_F(Type_list_test, HandlesConvertToBoolOnly)
{
    IType* handles[] = {
        types.atomic(IType_atomic::CODE_TEXTURE2D), types.atomic(IType_atomic::CODE_SHADER),
        types.atomic(IType_atomic::CODE_BSDF),
        types.keep(VSDK::Type_struct::get_instance_light_profile()),
        types.keep(VSDK::Type_struct::get_instance_particle_map())};
    // Both directions are checked because bool is a target only: a handle can be tested as a
    // condition, but no handle can be made from a bool.
    for (IType* handle : handles) {
        EXPECT_TRUE(list.test_conversion(handle, b)) << handle->get_name();
        EXPECT_FALSE(list.test_conversion(b, handle)) << handle->get_name();
    }
}

TEST_F(Type_list_test, FunctionsAndErrors)
{
    // Two requests with the same arguments must give types that convert to each other. The third
    // differs in both arguments, so the refusal below does not tell which of them decides.
    VSDK::Type_function* g1 = VSDK::Type_function::get_instance(f, "g");
    VSDK::Type_function* g2 = VSDK::Type_function::get_instance(f, "g");
    VSDK::Type_function* h1 = VSDK::Type_function::get_instance(i, "h");
    types.keep(g1);
    types.keep(g2);
    types.keep(h1);
    EXPECT_TRUE(list.test_conversion(g1, g2));
    EXPECT_FALSE(list.test_conversion(g1, h1));
    IType* error = types.keep(VSDK::Type_error::get_instance());
    // The exception to the rule that a type converts to itself: an error type converts to nothing,
    // not even to another error.
    EXPECT_FALSE(list.test_conversion(error, error));
    EXPECT_FALSE(list.test_conversion(error, f));
}

TEST_F(Type_list_test, AliasesAreLookedThrough)
{
    IType* colour = types.keep(VSDK::Type_alias::get_instance_color());
    IType* d4 = types.vector(IType_atomic::CODE_DOUBLE, 4);
    EXPECT_TRUE(list.test_conversion(colour, d4));
}

TEST_F(Type_list_test, AddKeepsFirstPositionOfAName)
{
    // Created with new to get an object distinct from f that bears the same name. The list does
    // not merge the two: it ends with three entries, at positions 0, 1 and 2.
    IType* other_float = types.keep(new VSDK::Type_atomic(IType_atomic::CODE_FLOAT));
    EXPECT_EQ(list.add(f), 0);
    EXPECT_EQ(list.add(i), 1);
    EXPECT_EQ(list.add(other_float), 2);
    EXPECT_EQ(list.lookup_index("float"), 0);
    // Lookup by pointer goes by the name of the type, so it yields 0, the first "float", and not
    // 2, where this very object was added.
    EXPECT_EQ(list.lookup_index(other_float), 0);
    EXPECT_EQ(list.lookup("float"), f);
    EXPECT_EQ(list.lookup_index("double"), -1);
    EXPECT_EQ(list.lookup("double"), nullptr);
    EXPECT_EQ(list.get_count(), 3);
}

// A unit indexes hundreds of names, many of them prefixes of others: every one is found at
// its first position while the index grows, in a copy, and not once its contents are gone.
TEST_F(Type_list_test, EveryNameIsFoundAtItsFirstPositionAmongMany)
{
    std::vector<std::string> names;
    // Every third name is bare, the others carry a suffix: 0 gives "t0", 1 gives "t1_0", 3 gives
    // "t3" and 8 gives "t8_1". No two names are equal, but "t15" is a prefix of "t150".
    for (int k = 0; k < 1500; ++k)
        names.push_back(k % 3 == 0 ? "t" + std::to_string(k) : "t" + std::to_string(k) + "_" + std::to_string(k / 7));
    names.push_back("");
    std::vector<int> first;
    for (const std::string& name : names) {
        first.push_back(list.add(types.keep(VSDK::Type_alias::get_instance(f, name.c_str(), 0))));
        // The duplicate aliases another type and takes a position too, so name k stands first at
        // 2k: "t1_0" at 2, with its second at 3. An index that let later entries win would answer
        // 3.
        list.add(types.keep(VSDK::Type_alias::get_instance(d, name.c_str(), 0))); // a second of the name
    }
    Type_list copy(list);
    for (size_t k = 0; k < names.size(); ++k) {
        EXPECT_EQ(list.lookup_index(names[k].c_str()), first[k]) << names[k];
        EXPECT_EQ(copy.lookup_index(names[k].c_str()), first[k]) << names[k];
    }
    // Near misses: "t" and "t1_" are only prefixes of names, "t3_0" has a suffix that 3 never
    // gets, and "t15000" extends "t150". "float" names the type behind the aliases, which was not
    // added itself, so lookup by name does not look through them.
    for (const char* absent : {"t", "t1_", "t3_0", "t15000", "float"}) {
        EXPECT_EQ(list.lookup_index(absent), -1) << absent;
        EXPECT_EQ(list.lookup(absent), nullptr) << absent;
    }
    list.clear();
    EXPECT_EQ(list.lookup_index(names[0].c_str()), -1);
    // Positions start again at 0 after clearing, while the copy below still answers from its own
    // index.
    EXPECT_EQ(list.add(i), 0);
    EXPECT_EQ(list.lookup_index("int"), 0);
    EXPECT_EQ(copy.lookup_index(names[0].c_str()), first[0]);
}

// Overload lookups index each argument by the name of its type, aliases skipped; the answer
// kept per position must be the one a lookup by name gives, whatever came before or after.
TEST_F(Type_list_test, UnaliasedIndexIsTheFirstPositionOfTheUnaliasedName)
{
    IType* other_float = types.keep(new VSDK::Type_atomic(IType_atomic::CODE_FLOAT));
    IType* real = types.keep(VSDK::Type_alias::get_instance(f, "real", 0));
    IType* scalar = types.keep(VSDK::Type_alias::get_instance(real, "scalar", 0));
    IType* wide = types.keep(VSDK::Type_alias::get_instance(d, "wide", 0));
    IType* colours = types.enumeration("Colours");
    list.add(real);        // 0: its type not in the list yet
    list.add(i);           // 1
    list.add(other_float); // 2: "float" first here
    list.add(f);           // 3: a second "float"
    list.add(scalar);      // 4: an alias of an alias
    list.add(wide);        // 5: its type never added
    list.add(colours);     // 6
    // Positions 0, 3 and 4 all lead to "float" and so to 2, even where f itself stands at 3.
    // Position 0 was added before any "float", so its answer cannot be fixed at that time.
    // Position 5 leads to "double", which is absent, and -1 and 7 lie just outside the list.
    struct Case {
        int position;
        int expected;
    } cases[] = {{0, 2}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, -1}, {6, 6}, {-1, -1}, {7, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(list.unaliased_index(c.position), c.expected) << c.position;
    // Kept through a copy and an assignment; forgotten with the contents.
    Type_list copy(list);
    Type_list assigned;
    // Gives the target a "double" at 0 beforehand. If assignment left any of that behind, position
    // 5 would answer 0 instead of -1.
    assigned.add(d);
    assigned = list;
    for (const Case& c : cases) {
        EXPECT_EQ(copy.unaliased_index(c.position), c.expected) << c.position;
        EXPECT_EQ(assigned.unaliased_index(c.position), c.expected) << c.position;
    }
    list.clear();
    list.add(i);
    // Position 0 answered 2 before the list was cleared, and position 3 did too. Now the first is
    // the int itself and the second is out of range.
    EXPECT_EQ(list.unaliased_index(0), 0);
    EXPECT_EQ(list.unaliased_index(3), -1);
}

TEST_F(Type_list_test, CanCastChecksPositions)
{
    list.add(i);
    list.add(f);
    EXPECT_TRUE(list.can_cast(0, 1));
    EXPECT_FALSE(list.can_cast(1, 0));
    // Positions outside the list give false for source and target alike; 2 is one past the last
    // entry.
    EXPECT_FALSE(list.can_cast(-1, 1));
    EXPECT_FALSE(list.can_cast(0, 2));
}

TEST_F(Type_list_test, CopiesHoldTheirOwnReferences)
{
    // Not handed to the holder: the test gives up its reference right after adding, so the type's
    // life depends on what the lists hold.
    IType* colours = VSDK::Type_enum::get_instance("Colours");
    list.add(colours);
    colours->release();
    {
        Type_list copy(list);
        Type_list assigned;
        assigned.add(f);
        assigned = copy;
        EXPECT_EQ(assigned.get_count(), 1);
        // Compares pointers: copying a list shares the types and adds references, it does not
        // duplicate them.
        EXPECT_EQ(assigned.lookup("Colours"), colours);
    }
    // Still alive: the list's own reference was kept.
    EXPECT_STREQ(list.lookup("Colours")->get_name(), "Colours");
    list.clear();
    EXPECT_EQ(list.get_count(), 0);
    EXPECT_EQ(list.lookup_index("Colours"), -1);
}

// The name index of a copy must not lean on the list it was copied from.
TEST_F(Type_list_test, CopiesAnswerByNameAfterTheirSourceIsGone)
{
    // A text of this length normally lies outside the string object that holds it, so an index
    // still pointing into the source's storage would be caught.
    IType* long_named = VSDK::Type_enum::get_instance("A_name_longer_than_short_strings");
    Type_list copy;
    Type_list assigned;
    {
        Type_list source;
        source.add(f);
        source.add(long_named);
        copy = Type_list(source);
        // An entry that assignment must replace, which is why "int" is looked up below and must be
        // absent.
        assigned.add(i);
        assigned = source;
    }
    // Released only after the source is destroyed, so the references taken by the two remaining
    // lists have to keep the name readable.
    long_named->release();
    for (const Type_list* answered : {&copy, &assigned}) {
        EXPECT_EQ(answered->lookup_index("float"), 0);
        EXPECT_EQ(answered->lookup_index("A_name_longer_than_short_strings"), 1);
        EXPECT_EQ(answered->lookup_index("int"), -1);
    }
}

// ---------------------------------------------------------------------------------------------

class Enum_test : public ::testing::Test {
protected:
    // Keeps the one reference from the factory until the destructor. Records built on the
    // enumeration take their own, so a test may destroy them but must not release this one.
    Enum_test()
    {
        mode = VSDK::Type_enum::get_instance("Mode");
        mode->add_value("fast", 1);
        mode->add_value("slow", 2);
    }
    ~Enum_test() override { mode->release(); }
    VSDK::Type_enum* mode;
};

TEST_F(Enum_test, ScopedLookupAcceptsPlainAndQualifiedNames)
{
    Enum_type scoped(mode, "S");
    int value = 0;
    EXPECT_TRUE(scoped.lookup("fast", &value));
    EXPECT_EQ(value, 1);
    // The record's own scope and "::" are removed first, then "slow" is sought and gives 2. A
    // different scope, as in "T::slow", is not stripped and finds nothing.
    EXPECT_TRUE(scoped.lookup("S::slow", &value));
    EXPECT_EQ(value, 2);
    // "S::" alone is passed on as it is and names no member.
    EXPECT_FALSE(scoped.lookup("S::", &value));
    EXPECT_FALSE(scoped.lookup("T::slow", &value));
    EXPECT_FALSE(scoped.lookup(nullptr, &value));
    EXPECT_STREQ(scoped.get_shader_scope(), "S");
    EXPECT_STREQ(scoped.get_name(), "Mode");
}

TEST_F(Enum_test, EmptyRecordAnswersNothing)
{
    Enum_type empty;
    EXPECT_EQ(empty.get_name(), nullptr);
    EXPECT_EQ(empty.get_shader_scope(), nullptr);
    // A record without an enumeration has to stay usable: lookup fails even with no place for the
    // value, and adding a member below has no effect.
    EXPECT_FALSE(empty.lookup("fast", nullptr));
    empty.add_member("x", 1);
    EXPECT_EQ(empty.get_class_id(), 0x5F456E54u);
    EXPECT_TRUE(empty.test_serializer());
}

TEST_F(Enum_test, AddMemberIgnoresNull)
{
    Enum_type global(mode, nullptr);
    global.add_member(nullptr, 3);
    global.add_member("medium", 3);
    // Members are added to the enumeration behind the record: fast, slow and medium make 3, and
    // the null name does not count.
    EXPECT_EQ(mode->get_value_count(), 3);
    EXPECT_EQ(global.get_shader_scope(), nullptr);
}

TEST_F(Enum_test, TypeListKeepsFirstRecordOfAName)
{
    Enum_type_list list;
    Enum_type* first = new Enum_type(mode, nullptr);
    Enum_type* second = new Enum_type(mode, "S");
    EXPECT_TRUE(list.add(first));
    // The name compared is the enumeration's, so a different scope does not make a record new. A
    // refused record stays with the caller, who deletes it; an accepted one belongs to the list.
    EXPECT_FALSE(list.add(second));
    delete second;
    EXPECT_EQ(list.lookup("Mode"), first);
    EXPECT_EQ(list.lookup(nullptr), nullptr);
    EXPECT_EQ(list.lookup("Other"), nullptr);
}

TEST_F(Enum_test, MergeCopiesNewRecordsAndMapsTheirMembers)
{
    VSDK::Type_enum* other = VSDK::Type_enum::get_instance("Other");
    other->add_value("up", 0);
    Enum_type_list mine;
    Enum_value_list values;
    values.set_enum_types(&mine);
    Enum_type* own = new Enum_type(mode, nullptr);
    // Adding a record to the list does not enter its members in the value list, which is why
    // "fast" is still unknown at the end.
    mine.add(own);

    Enum_type_list theirs;
    theirs.add(new Enum_type(mode, "Elsewhere"));
    theirs.add(new Enum_type(other, "S"));
    other->release();
    mine.merge(theirs, &values);

    EXPECT_EQ(mine.get_count(), 2u);
    EXPECT_EQ(mine.lookup("Mode"), own);
    // The new record is a copy, as each list owns and destroys its own. The value list must map
    // "S::up" to the copy in the merged list, not to the record it came from.
    EXPECT_NE(mine.lookup("Other"), theirs.lookup("Other"));
    EXPECT_EQ(values.lookup("S::up"), mine.lookup("Other"));
    // No member names were added for the enumeration this list had already.
    EXPECT_EQ(values.lookup("Elsewhere::fast"), nullptr);
    EXPECT_EQ(values.lookup("fast"), nullptr);
    EXPECT_EQ(values.get_count(), 1u);
}

TEST_F(Enum_test, ValueListFirstMappingWinsAndNeedsBinding)
{
    VSDK::Type_enum* other = VSDK::Type_enum::get_instance("Other");
    Enum_type_list list;
    Enum_type* a = new Enum_type(mode, nullptr);
    Enum_type* b = new Enum_type(other, nullptr);
    other->release();
    list.add(a);
    list.add(b);
    Enum_value_list values;
    values.add("fast", a);
    // Of these four calls only the first leaves a mapping: a repeated name, a null name and a null
    // record are all dropped, hence the count of 1 below.
    values.add("fast", b);
    values.add(nullptr, a);
    values.add("x", nullptr);
    // The mapping is stored already, but lookup answers null until a type list is set.
    EXPECT_EQ(values.lookup("fast"), nullptr) << "unbound";
    values.set_enum_types(&list);
    EXPECT_EQ(values.lookup("fast"), a);
    EXPECT_EQ(values.lookup(nullptr), nullptr);
    EXPECT_EQ(values.lookup("x"), nullptr);

    Enum_value_list copy(values);
    // The binding is not part of what is copied. A copy starts unbound and needs set_enum_types
    // before lookups, while an assigned list keeps the binding it had and takes over only the
    // mappings.
    EXPECT_EQ(copy.get_enum_types(), nullptr);
    Enum_value_list assigned;
    Enum_type_list elsewhere;
    assigned.set_enum_types(&elsewhere);
    assigned = values;
    EXPECT_EQ(assigned.get_enum_types(), &elsewhere);
    EXPECT_EQ(assigned.get_count(), 1u);
}

TEST_F(Enum_test, CopiedListsOwnCopiedRecords)
{
    Enum_type_list list;
    list.add(new Enum_type(mode, "S"));
    Enum_type_list copy(list);
    ASSERT_NE(copy.lookup("Mode"), nullptr);
    // Unlike the type list, this list duplicates its entries when copied: the pointers differ, the
    // scope is equal, and clearing one list leaves the other's record alive.
    EXPECT_NE(copy.lookup("Mode"), list.lookup("Mode"));
    EXPECT_STREQ(copy.lookup("Mode")->get_shader_scope(), "S");
    list.clear();
    EXPECT_EQ(list.lookup("Mode"), nullptr);
    EXPECT_NE(copy.lookup("Mode"), nullptr);
}

TEST(Enum_hash, FiveTimesPlusByte)
{
    Enum_type_list::Hash hash;
    EXPECT_EQ(hash(""), 0u);
    // Starting from 0, each byte is added to five times the value so far. In ASCII, "ab" gives 97,
    // then 5 * 97 + 98 = 583.
    EXPECT_EQ(hash("ab"), 5u * 'a' + 'b');
}

// ---------------------------------------------------------------------------------------------

TEST(St_node_list_test, AssignmentAndDestructionLeaveNodesAlone)
{
    // The nodes live on the stack, so a list may free its cells but must never delete a node.
    St_node a(VSDK::ISyntax_tree::IDENTIFIER, "t", "a");
    St_node b(VSDK::ISyntax_tree::IDENTIFIER, "t", "b");
    St_node_list list;
    list.append(&a);
    list.append(&b);
    St_node_list& same = list;
    // Assigning a list to itself must not drop the cells before they are copied: both nodes are
    // still there, in order.
    list = same;
    EXPECT_EQ(list.get_count(), 2);
    EXPECT_EQ(list.get(1), &b);
    EXPECT_EQ(list.get(2), nullptr);
    EXPECT_EQ(list.get(-1), nullptr);
    {
        St_node_list copy(list);
        // The same node may stand in a list twice and in several lists at once. Appending to the
        // copy leaves the source at two cells.
        copy.append(&a);
        EXPECT_EQ(copy.get_count(), 3);
    }
    EXPECT_EQ(list.get_count(), 2);
    St_node_list empty;
    list = empty;
    EXPECT_EQ(list.get_count(), 0);
    EXPECT_EQ(list.get_first(), nullptr);
    EXPECT_STREQ(a.get_data_str(), "a");
}

TEST(St_node_list_test, InsertBeforeKeepsTheOrderAndTheEnd)
{
    St_node a(VSDK::ISyntax_tree::IDENTIFIER, "t", "a");
    St_node b(VSDK::ISyntax_tree::IDENTIFIER, "t", "b");
    St_node c(VSDK::ISyntax_tree::IDENTIFIER, "t", "c");
    St_node first(VSDK::ISyntax_tree::IDENTIFIER, "t", "first");
    St_node_list list;
    list.append(&a);
    list.append(&c);
    // Covers an insertion in the middle and one at the front, where the first cell has to change:
    // a c becomes a b c, then first a b c. A node that is not in the list gives false and inserts
    // nothing.
    EXPECT_TRUE(list.insert_before(&c, &b));
    EXPECT_TRUE(list.insert_before(&a, &first));
    St_node stranger(VSDK::ISyntax_tree::IDENTIFIER, "t", "s");
    EXPECT_FALSE(list.insert_before(&stranger, &a));
    EXPECT_EQ(list.get_count(), 4);
    std::string order;
    // Follows the links themselves, so a cell that is counted but wrongly chained would show.
    for (St_node_list::Cell* cell = list.get_first(); cell; cell = cell->next)
        order += std::string(cell->node->get_data_str()) + " ";
    EXPECT_EQ(order, "first a b c ");
    // Appending still goes behind the last cell.
    St_node d(VSDK::ISyntax_tree::IDENTIFIER, "t", "d");
    list.append(&d);
    EXPECT_EQ(list.get_last()->node, &d);
    // Position 3 still holds c after the append, so the new node went to position 4 and replaced
    // nothing.
    EXPECT_EQ(list.get(3), &c);
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV
