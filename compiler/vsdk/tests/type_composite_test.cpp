/*
 * Checks the types that are built out of other types (arrays, aliases, structures and functions)
 * for their names, printed forms, byte layout, equality and reference counts. Tests make their
 * types with the get_instance factories, mostly from the element types the fixture keeps, and put
 * each result into a Held, which takes over the reference the factory hands out and gives it back
 * at the end of its scope. Reference checks on the element types therefore compare with a count
 * read beforehand, as the fixture already holds some. The colour aliases and float vectors are
 * shared through static slots, so references left over in one test would show in another.
 */
#include "compiler/vsdk/tests/type_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QV::VSDK;
using QV::VSDK::TEST::Held;
using QV::VSDK::TEST::count_of;

// Hands on the reference that get_instance gives, so the result belongs in a Held and not in a
// bare pointer.
Type_atomic* atomic(IType_atomic::Code code)
{
    return Type_atomic::get_instance(code);
}

// The framework builds a new fixture for each test and destroys it afterwards, so these references
// are taken and given back around every single test.
class Types : public ::testing::Test {
protected:
    Held<Type_atomic> f{atomic(IType_atomic::CODE_FLOAT)};
    Held<Type_atomic> d{atomic(IType_atomic::CODE_DOUBLE)};
    Held<Type_atomic> i{atomic(IType_atomic::CODE_INT)};
    // This is the same shared object that the Color3 alias refers to, so while the fixture lives
    // the float vector slot 3 is filled.
    Held<Type_vector> f3{Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3)};
};

// ---------------------------------------------------------------------------------------------
// Arrays

TEST_F(Types, array_names_sizes_and_printing)
{
    Held<Type_array> sized(Type_array::get_instance(f, 3));
    Held<Type_array> unsized(Type_array::get_instance(f));
    Held<Type_array> of_vectors(Type_array::get_instance(f3, 2));
    // An array of two float[3]. Its name shows only the outer dimension, float[2], so the name
    // cannot tell it from a plain array of two floats; the size can, 2 * 12 = 24 against 8.
    Held<Type_array> nested(Type_array::get_instance(sized, 2));
    Held<Type_array> doubles(Type_array::get_instance(d, 5));
    // A sized array takes count times element size: 3 * 4 = 12 for float[3], 5 * 8 = 40 for
    // double[5]. An unsized one is 16 bytes, the size of its header, yet keeps the alignment of
    // its element, here 4.
    const struct {
        const IType_array* array;
        const char* name;
        const char* short_name;
        const char* indented;
        int size;
        int alignment;
        bool is_sized;
        int count;
    } cases[] = {
        {sized, "float[3]", "float", "\tfloat[3]", 12, 4, true, 3},
        {unsized, "float[]", "float", "\tfloat[]", 16, 4, false, -1},
        {of_vectors, "float3[2]", "float3", "\tfloat3[2]", 24, 4, true, 2},
        {nested, "float[2]", "float", "\tfloat[2]", 24, 4, true, 2},
        {doubles, "double[5]", "double", "\tdouble[5]", 40, 8, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.array->get_kind(), IType::KIND_ARRAY);
        EXPECT_STREQ(c.array->get_name(), c.name);
        // Each text is compared before the next call because a to_string result lives only until
        // the object's next to_string.
        EXPECT_STREQ(c.array->to_string(-1), c.short_name);
        EXPECT_STREQ(c.array->to_string(1), c.indented);
        // For an array the printable form without indent is the name itself; an alias prints a
        // whole typedef there, and a structure its body.
        EXPECT_STREQ(c.array->to_string(0), c.name);
        EXPECT_EQ(c.array->size_of(), c.size);
        EXPECT_EQ(c.array->alignment(), c.alignment);
        EXPECT_EQ(c.array->is_sized(), c.is_sized);
        EXPECT_EQ(c.array->get_size(), c.count);
        EXPECT_TRUE(c.array->is_array());
        EXPECT_EQ(c.array->as_array(), c.array);
        EXPECT_EQ(c.array->as_atomic(), nullptr);
    }
    // The element is the very object passed in, not a copy of it.
    EXPECT_EQ(nested->get_element_type(), sized.get());
}

TEST_F(Types, arrays_are_new_objects_that_hold_their_element)
{
    int before = count_of(f.get());
    Held<Type_array> a(Type_array::get_instance(f, 3));
    Held<Type_array> b(Type_array::get_instance(f, 3));
    EXPECT_NE(a.get(), b.get());
    // A new array starts with one reference and Held adds none of its own, so a count of 1 also
    // shows that the factory kept nothing.
    EXPECT_EQ(count_of(a.get()), 1);
    EXPECT_EQ(count_of(f.get()), before + 2);
    // Released by hand, so that the drop in the element's count can be seen while the test still
    // runs.
    a.reset();
    b.reset();
    EXPECT_EQ(count_of(f.get()), before);
}

TEST_F(Types, array_equality)
{
    Held<Type_array> f_3(Type_array::get_instance(f, 3));
    Held<Type_array> f_3b(Type_array::get_instance(f, 3));
    Held<Type_array> f_4(Type_array::get_instance(f, 4));
    Held<Type_array> d_3(Type_array::get_instance(d, 3));
    Held<Type_array> f_open(Type_array::get_instance(f));
    Held<Type_array> i_open(Type_array::get_instance(i));
    Held<IType> alias(Type_alias::get_instance(f_3, "Triple", 0));
    // Equality goes by element and size, not by identity: these are two separate objects.
    EXPECT_TRUE(f_3->equals(f_3b));
    EXPECT_TRUE(f_3->equals(alias));
    EXPECT_FALSE(f_3->equals(f_4));
    EXPECT_FALSE(f_3->equals(d_3));
    // Asked from both sides, because equals runs on the left operand and each side has to notice
    // the difference in sizedness itself.
    EXPECT_FALSE(f_3->equals(f_open));
    EXPECT_FALSE(f_open->equals(f_3));
    // Unsized arrays are equal whatever their elements.
    EXPECT_TRUE(f_open->equals(i_open));
    EXPECT_FALSE(f_3->equals(f));
}

// ---------------------------------------------------------------------------------------------
// Aliases

TEST_F(Types, alias_names_by_modifiers)
{
    // Only bits 2 and 4 show in the name: 6 = 2 + 4 gives both prefixes, const first. Bit 8 alone
    // changes nothing, although bit 4 already prints "uniform readonly". Of 0xF2 = 0xF0 + 2 only
    // the const part shows.
    const struct {
        unsigned modifiers;
        const char* name;
    } cases[] = {
        {0, "Base"},
        {2, "const Base"},
        {4, "uniform readonly Base"},
        {6, "const uniform readonly Base"},
        {1, "Base"},
        {8, "Base"},
        {0xF0, "Base"},
        {0xF2, "const Base"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modifiers);
        Held<IType> alias(Type_alias::get_instance(f, "Base", c.modifiers));
        ASSERT_TRUE(alias->is_alias());
        EXPECT_STREQ(alias->get_name(), c.name);
        EXPECT_STREQ(alias->to_string(-1), c.name);
        // The bits are kept exactly as given, including those that have no effect on the name,
        // such as 0xF0.
        EXPECT_EQ(alias->as_alias()->get_type_modifiers(), c.modifiers);
        EXPECT_EQ(alias->as_alias()->get_aliased_type(), f.get());
    }
}

TEST_F(Types, alias_printing_and_layout)
{
    Held<IType> vec3(Type_alias::get_instance(f3, "Vec3", 0));
    EXPECT_STREQ(vec3->to_string(0), "typedef float3 Vec3");
    EXPECT_STREQ(vec3->to_string(2), "\t\ttypedef float3 Vec3");
    EXPECT_EQ(vec3->size_of(), 12);
    EXPECT_EQ(vec3->alignment(), 4);
    EXPECT_EQ(vec3->get_kind(), IType::KIND_ALIAS);

    Held<Type_array> f_3(Type_array::get_instance(f, 3));
    Held<IType> triple(Type_alias::get_instance(f_3, "Triple", 0));
    // The dimension goes behind the alias name, as in a C typedef, instead of staying with the
    // element type.
    EXPECT_STREQ(triple->to_string(0), "typedef float Triple[3]");
    EXPECT_EQ(triple->size_of(), 12);

    Held<Type_array> open(Type_array::get_instance(d));
    Held<IType> list(Type_alias::get_instance(open, "List", 0));
    EXPECT_STREQ(list->to_string(1), "\ttypedef double List[]");
    // Size and alignment come from the aliased type: 16 for the header of an unsized array and 8
    // from its double element.
    EXPECT_EQ(list->size_of(), 16);
    EXPECT_EQ(list->alignment(), 8);
}

TEST_F(Types, alias_casts_look_through_the_chain_and_tests_do_not)
{
    Held<IType> inner(Type_alias::get_instance(f, "Real", 0));
    Held<IType> outer(Type_alias::get_instance(inner, "Scalar", 0));
    // The cast goes through both aliases, outer to inner to f, and ends at the shared atomic
    // itself.
    EXPECT_EQ(outer->as_atomic(), f.get());
    // The const cast is a separate virtual function, so it needs a check of its own.
    EXPECT_EQ(static_cast<const IType*>(outer.get())->as_atomic(), f.get());
    EXPECT_EQ(outer->as_alias(), outer->as_alias());
    // as_alias is the exception among the casts: it stops at the outermost alias, which is how a
    // caller can walk the chain one step at a time.
    EXPECT_EQ(static_cast<IType*>(outer->as_alias()), outer.get());
    EXPECT_EQ(outer->as_vector(), nullptr);
    // These kind tests answer for the alias object, not for what it names. Code that wants the
    // underlying kind must use a cast or look through the aliases first; is_color and is_color3
    // differ and do follow the chain.
    EXPECT_FALSE(outer->is_floating());
    EXPECT_FALSE(outer->is_atomic());
    EXPECT_TRUE(outer->equals(f));
    EXPECT_TRUE(outer->equals(inner));
    EXPECT_FALSE(outer->equals(d));

    // From here on the same check is made cast by cast, since each is a function of its own whose
    // default in IType is null: one left without an override would silently answer that the alias
    // is of another kind.
    Held<Type_struct> s(Type_struct::get_instance("S"));
    Held<IType> s_alias(Type_alias::get_instance(s, "T", 0));
    EXPECT_EQ(s_alias->as_struct(), s.get());
    Held<Type_matrix> m(Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 2, 2));
    Held<IType> m_alias(Type_alias::get_instance(m, "M", 0));
    EXPECT_EQ(m_alias->as_matrix(), m.get());
    Held<Type_enum> e(Type_enum::get_instance("E"));
    Held<IType> e_alias(Type_alias::get_instance(e, "F", 0));
    EXPECT_EQ(e_alias->as_enum(), e.get());
    Held<Type_function> fn(Type_function::get_instance(f, "fn"));
    Held<IType> fn_alias(Type_alias::get_instance(fn, "G", 0));
    EXPECT_EQ(fn_alias->as_function(), fn.get());
    Held<Type_texture_sampler> sampler(
        Type_texture_sampler::get_instance(IType_atomic::CODE_TEXTURE2D, f));
    Held<IType> sampler_alias(Type_alias::get_instance(sampler, "Smp", 0));
    EXPECT_EQ(sampler_alias->as_texture_sampler(), sampler.get());
}

TEST_F(Types, alias_of_the_error_or_any_type_is_the_type_itself)
{
    Held<Type_error> error(Type_error::get_instance());
    Held<Type_any> any(Type_any::get_instance());
    // Read after error and any are held, so the rise seen below comes from the alias calls alone.
    int error_count = count_of(error.get());
    int any_count = count_of(any.get());
    {
        // Both the name and the const modifier are dropped here, since no alias object is made to
        // carry them.
        Held<IType> a(Type_alias::get_instance(error, "E", 2));
        Held<IType> b(Type_alias::get_instance(any, "A", 0));
        EXPECT_EQ(a.get(), error.get());
        EXPECT_EQ(b.get(), any.get());
        // The result carries a reference of its own, as every other result does.
        EXPECT_EQ(count_of(error.get()), error_count + 1);
        EXPECT_EQ(count_of(any.get()), any_count + 1);
    }
    // Leaving the block has released both results. Had the factory returned the type without
    // adding a reference, the counts would now be one below the baseline, and the Held objects
    // outside would release a reference they no longer own.
    EXPECT_EQ(count_of(error.get()), error_count);
    EXPECT_EQ(count_of(any.get()), any_count);
}

TEST_F(Types, modifiers_of_an_array_go_to_its_element)
{
    Held<Type_array> f_3(Type_array::get_instance(f, 3));
    // No alias comes out of this call but a new array of the same size, whose element is an alias
    // of the old element with the modifier on it. The name given is used nowhere.
    Held<IType> result(Type_alias::get_instance(f_3, "ignored", 2));
    ASSERT_TRUE(result->is_array());
    EXPECT_NE(result.get(), static_cast<IType*>(f_3.get()));
    const IType_array* array = result->as_array();
    EXPECT_EQ(array->get_size(), 3);
    // Borrowed: get_element_type adds no reference, so the pointer must not be released and is
    // good only as long as result lives.
    IType* element = array->get_element_type();
    ASSERT_TRUE(element->is_alias());
    EXPECT_STREQ(element->get_name(), "const float");
    EXPECT_EQ(element->as_alias()->get_aliased_type(), f.get());
    // The one reference is the new array's. The factory has to release its own after building the
    // array, or the element alias would outlive it.
    EXPECT_EQ(count_of(static_cast<Type_alias*>(element)), 1);
    EXPECT_STREQ(result->get_name(), "const float[3]");

    Held<Type_array> open(Type_array::get_instance(f3));
    Held<IType> open_result(Type_alias::get_instance(open, "x", 4));
    ASSERT_TRUE(open_result->is_array());
    // The rebuilt array stays unsized; taking its size of -1 for a count would turn it into a
    // sized one.
    EXPECT_FALSE(open_result->as_array()->is_sized());
    EXPECT_STREQ(open_result->get_name(), "uniform readonly float3[]");

    // Without modifiers an array gets an ordinary alias.
    Held<IType> plain(Type_alias::get_instance(f_3, "Triple", 0));
    EXPECT_TRUE(plain->is_alias());
}

TEST_F(Types, modifiers_of_nested_arrays_reach_the_innermost_element)
{
    Held<Type_array> inner(Type_array::get_instance(f, 3));
    Held<Type_array> outer(Type_array::get_instance(inner, 2));
    Held<IType> result(Type_alias::get_instance(outer, "x", 2));
    ASSERT_TRUE(result->is_array());
    // The modifier has to pass through this level: the inner array is rebuilt with its size of 3,
    // and only the float beneath it becomes "const float".
    IType* level = result->as_array()->get_element_type();
    ASSERT_TRUE(level->is_array());
    EXPECT_EQ(level->as_array()->get_size(), 3);
    EXPECT_STREQ(level->as_array()->get_element_type()->get_name(), "const float");
}

TEST_F(Types, colour_aliases)
{
    Held<Type_alias> color(Type_alias::get_instance_color());
    Held<Type_alias> color3(Type_alias::get_instance_color3());
    EXPECT_STREQ(color->get_name(), "Color");
    EXPECT_STREQ(color3->get_name(), "Color3");
    EXPECT_EQ(color->get_type_modifiers(), 0u);
    EXPECT_STREQ(color->get_aliased_type()->get_name(), "float4");
    EXPECT_STREQ(color3->get_aliased_type()->get_name(), "float3");
    // The slots are indexed by the number of components, so float4 is found at 4.
    EXPECT_EQ(color->get_aliased_type(), Type_vector::m_float_instances[4]);
    EXPECT_EQ(color3->get_aliased_type(), f3.get());
    EXPECT_EQ(Type_alias::m_instance_color, color.get());
    EXPECT_EQ(Type_alias::m_instance_color3, color3.get());
    EXPECT_TRUE(color->is_color());
    EXPECT_FALSE(color->is_color3());
    EXPECT_TRUE(color3->is_color3());
    EXPECT_FALSE(color3->is_color());
    EXPECT_EQ(color->size_of(), 16);

    Held<Type_alias> again(Type_alias::get_instance_color());
    EXPECT_EQ(again.get(), color.get());
    // Two references for the two Held objects, color and again. The static slot counts none, so it
    // finds the shared alias but does not keep it alive.
    EXPECT_EQ(count_of(color.get()), 2);
    // The vector reference taken to build the alias is not kept by the factory.
    EXPECT_EQ(count_of(Type_vector::m_float_instances[4]), 1);

    // Two further aliases on top of the colour alias: the answer must survive a chain, not just a
    // single step.
    Held<IType> a1(Type_alias::get_instance(color, "Paint", 0));
    Held<IType> a2(Type_alias::get_instance(a1, "Tint", 0));
    EXPECT_TRUE(a2->is_color());
    EXPECT_FALSE(a2->is_color3());
    Held<IType> c3a(Type_alias::get_instance(color3, "Rgb", 0));
    Held<IType> c3b(Type_alias::get_instance(c3a, "Rgb2", 0));
    EXPECT_TRUE(c3b->is_color3());
    // The counterpart: a chain that ends in a plain float without meeting a colour alias must come
    // to an end and answer false.
    Held<IType> r1(Type_alias::get_instance(f, "Real", 0));
    Held<IType> r2(Type_alias::get_instance(r1, "Real2", 0));
    EXPECT_FALSE(r2->is_color());
    // The colour vector itself is not the colour type.
    EXPECT_FALSE(color->get_aliased_type()->is_color());
}

// A plain TEST instead of the fixture, whose f3 would keep slot 3 of the float vectors filled. The
// slots hold no reference, so they must be cleared when the object goes; otherwise the next
// request could be answered with a destroyed object.
TEST(Type_alias, colour_slots_empty_with_their_last_release)
{
    {
        Held<Type_alias> color(Type_alias::get_instance_color());
        Held<Type_alias> color3(Type_alias::get_instance_color3());
    }
    EXPECT_EQ(Type_alias::m_instance_color, nullptr);
    EXPECT_EQ(Type_alias::m_instance_color3, nullptr);
    EXPECT_EQ(Type_vector::m_float_instances[4], nullptr);
    EXPECT_EQ(Type_vector::m_float_instances[3], nullptr);
}

TEST_F(Types, aliases_are_new_objects)
{
    Held<IType> a(Type_alias::get_instance(f, "Real", 0));
    Held<IType> b(Type_alias::get_instance(f, "Real", 0));
    // Unlike the colour aliases these are not shared, so two uses of one alias must be compared
    // with equals and not by address.
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(a->equals(b));
}

// ---------------------------------------------------------------------------------------------
// Structures

TEST_F(Types, structure_layout)
{
    Held<Type_struct> empty(Type_struct::get_instance("Empty"));
    EXPECT_EQ(empty->size_of(), 0);
    // An empty structure has alignment 0, not 1, so code that rounds an offset up to an alignment
    // must handle 0 before it divides by it.
    EXPECT_EQ(empty->alignment(), 0);
    EXPECT_EQ(empty->get_builtin_kind(), 0);

    Held<Type_struct> s(Type_struct::get_instance("S"));
    s->add_field(i, "a");
    s->add_field(d, "b");
    EXPECT_EQ(s->get_field_count(), 2);
    EXPECT_EQ(s->alignment(), 8);
    // 4 bytes of int, 4 of padding to bring the double to offset 8, then 8 more.
    EXPECT_EQ(s->size_of(), 16);

    // Each offset is rounded up to the field's alignment and the final size to the largest
    // alignment. For "vb" the bool sits at 12, the end is 13, and rounding up to 4 gives 16; "bbb"
    // needs no rounding and stays at 3. An empty structure takes no room, so in "fef" it shares
    // offset 4 with the float after it.
    const struct {
        const char* name;
        const char* fields; // field types by letter: f float, d double, i int, b bool, e empty, v float3
        const char* offsets;
        int size;
        int alignment;
    } cases[] = {
        {"int double", "id", "0 8", 16, 8},
        {"float empty float", "fef", "0 4 4", 8, 4},
        {"bool int", "bi", "0 4", 8, 4},
        {"double bool", "db", "0 8", 16, 8},
        {"bool bool bool", "bbb", "0 1 2", 3, 1},
        {"float3 bool", "vb", "0 12", 16, 4},
        {"empty", "e", "0", 0, 0},
        {"empty bool", "eb", "0 0", 1, 1},
    };
    Held<Type_atomic> b(atomic(IType_atomic::CODE_BOOL));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Held<Type_struct> t(Type_struct::get_instance(c.name));
        for (const char* p = c.fields; *p; ++p) {
            // The casts bring the branches to one pointer type, as the atomic, vector and
            // structure classes do not convert to each other. A letter not listed here counts as
            // the empty structure.
            IType* type = *p == 'f'   ? static_cast<IType*>(f.get())
                          : *p == 'd' ? static_cast<IType*>(d.get())
                          : *p == 'i' ? static_cast<IType*>(i.get())
                          : *p == 'b' ? static_cast<IType*>(b.get())
                          : *p == 'v' ? static_cast<IType*>(f3.get())
                                      : static_cast<IType*>(empty.get());
            // The fields all share one name: layout goes by position alone, and a repeated name is
            // accepted.
            t->add_field(type, "m");
        }
        std::string offsets;
        for (int k = 0; k < t->get_field_count(); ++k) {
            // A value no layout produces, so an offset that get_field failed to write would show
            // up in the text.
            int offset = -5;
            t->get_field(k, nullptr, nullptr, &offset);
            offsets += (k ? " " : "") + std::to_string(offset);
        }
        EXPECT_EQ(offsets, c.offsets);
        EXPECT_EQ(t->size_of(), c.size);
        EXPECT_EQ(t->alignment(), c.alignment);
    }
}

TEST_F(Types, structure_fields_and_methods)
{
    Held<Type_struct> s(Type_struct::get_instance("S"));
    int before = count_of(f.get());
    s->add_field(f, "x");
    s->add_field(i, "n");
    // A second field of the same name is added, not refused or merged. It gets its own reference
    // on the type, while find_field keeps answering with the first, index 0.
    s->add_field(f, "x");
    EXPECT_EQ(count_of(f.get()), before + 2);
    IType* type = nullptr;
    const char* name = nullptr;
    int offset = -1;
    s->get_field(1, &type, &name, &offset);
    EXPECT_EQ(type, static_cast<IType*>(i.get()));
    EXPECT_STREQ(name, "n");
    EXPECT_EQ(offset, 4);
    // Null pointers mark the results the caller does not want.
    s->get_field(1, nullptr, &name, nullptr);
    EXPECT_STREQ(name, "n");
    // Outside the list nothing is written.
    type = nullptr;
    // With three fields, 3 is the first index past the end. The one check on type below covers
    // both this call and the one with -1.
    s->get_field(3, &type, &name, &offset);
    s->get_field(-1, &type, &name, &offset);
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(s->find_field("x"), 0);
    EXPECT_EQ(s->find_field("n"), 1);
    EXPECT_EQ(s->find_field("y"), -1);
    EXPECT_EQ(s->find_field(nullptr), -1);

    // A function made without a return type is a constructor; here it bears the structure's name,
    // and find_method finds it like any other method.
    Held<Type_function> ctor(Type_function::get_instance("S"));
    Held<Type_function> get(Type_function::get_instance(f, "get"));
    s->add_method(ctor);
    s->add_method(get);
    EXPECT_EQ(count_of(get.get()), 2);
    EXPECT_EQ(s->get_method_count(), 2);
    EXPECT_EQ(s->get_method(1), get.get());
    EXPECT_EQ(s->get_method(2), nullptr);
    EXPECT_EQ(s->get_method(-1), nullptr);
    EXPECT_EQ(s->find_method("get"), 1);
    EXPECT_EQ(s->find_method("S"), 0);
    EXPECT_EQ(s->find_method("set"), -1);
    // Destroying the structure must release its methods and fields: get falls from 2 references to
    // the test's own one.
    s.reset();
    EXPECT_EQ(count_of(get.get()), 1);
    EXPECT_EQ(count_of(f.get()), before + 1); // the function's return type
}

TEST_F(Types, structure_printing)
{
    Held<Type_array> inner(Type_array::get_instance(f, 3));
    // Two elements of float[3], printed below as m[3][2]: the inner dimension comes first, the
    // reverse of the order in a C declaration.
    Held<Type_array> outer(Type_array::get_instance(inner, 2));
    Held<Type_array> open(Type_array::get_instance(i));
    Held<Type_struct> s(Type_struct::get_instance("Shape"));
    s->add_field(f3, "p");
    s->add_field(outer, "m");
    s->add_field(open, "ids");
    Held<Type_function> get(Type_function::get_instance(f, "area"));
    get->add_parameter(i, "k", IType_function::MODE_IN, true);
    s->add_method(get);
    EXPECT_STREQ(s->to_string(-1), "Shape");
    EXPECT_EQ(std::string(s->to_string(0)),
              "struct Shape {\n\tfloat3 p;\n\tfloat m[3][2];\n\tint ids[];\n\tfloat area(int k);\n}");
    // The indent applies to every line, so members stand one tab deeper than the braces and the
    // closing brace moves along.
    EXPECT_EQ(std::string(s->to_string(1)),
              "\tstruct Shape {\n\t\tfloat3 p;\n\t\tfloat m[3][2];\n\t\tint ids[];\n"
              "\t\tfloat area(int k);\n\t}");
    Held<Type_struct> empty(Type_struct::get_instance("E"));
    EXPECT_STREQ(empty->to_string(0), "struct E {\n}");
}

TEST_F(Types, structure_equality)
{
    // Builds a structure with one field, a constructor and a method get, so that each variant
    // below differs from the first in a single point. The caller receives the structure's first
    // reference.
    auto make = [&](const char* name, const char* field, IType* type, IType* ctor_parameter) {
        Type_struct* s = Type_struct::get_instance(name);
        s->add_field(type, field);
        Type_function* ctor = Type_function::get_instance(name);
        if (ctor_parameter)
            ctor->add_parameter(ctor_parameter, "v", IType_function::MODE_IN, true);
        s->add_method(ctor);
        Type_function* get = Type_function::get_instance(f, "get");
        s->add_method(get);
        // The structure took references of its own in add_method; without these two releases both
        // functions would outlive it.
        ctor->release();
        get->release();
        return s;
    };
    Held<Type_struct> a(make("S", "x", f, nullptr));
    Held<Type_struct> same(make("S", "x", f, nullptr));
    Held<Type_struct> other_ctor(make("S", "x", f, i));
    Held<Type_struct> other_name(make("T", "x", f, nullptr));
    Held<Type_struct> other_field(make("S", "y", f, nullptr));
    Held<Type_struct> other_type(make("S", "x", d, nullptr));
    Held<IType> alias(Type_alias::get_instance(a, "Alias", 0));
    EXPECT_TRUE(a->equals(same));
    // Constructors are left out of the comparison: this one takes an int where the other takes
    // nothing.
    EXPECT_TRUE(a->equals(other_ctor));
    EXPECT_TRUE(a->equals(alias));
    EXPECT_FALSE(a->equals(other_name));
    EXPECT_FALSE(a->equals(other_field));
    EXPECT_FALSE(a->equals(other_type));
    EXPECT_FALSE(a->equals(f));

    // The same name and field but no methods at all, which is enough to make the two unequal.
    Held<Type_struct> fewer(Type_struct::get_instance("S"));
    fewer->add_field(f, "x");
    EXPECT_FALSE(a->equals(fewer));

    // A differing ordinary method makes them unequal.
    Held<Type_struct> b(Type_struct::get_instance("S"));
    b->add_field(f, "x");
    Held<Type_function> ctor(Type_function::get_instance("S"));
    // The name is again get but the return type is double instead of float, so methods are
    // compared by their types and not just by name.
    Held<Type_function> get(Type_function::get_instance(d, "get"));
    b->add_method(ctor);
    b->add_method(get);
    EXPECT_FALSE(a->equals(b));
}

TEST_F(Types, structures_are_new_objects)
{
    Held<Type_struct> a(Type_struct::get_instance("S"));
    Held<Type_struct> b(Type_struct::get_instance("S"));
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(count_of(a.get()), 1);
    EXPECT_EQ(count_of(b.get()), 1);
    EXPECT_FALSE(a->is_string_valued());
    // Two structures with the same name and no members are equal although they are different
    // objects.
    EXPECT_TRUE(a->equals(b));
}

// ---------------------------------------------------------------------------------------------
// Functions

TEST_F(Types, function_printing)
{
    Held<Type_function> fn(Type_function::get_instance(f, "f"));
    fn->add_parameter(i, "a", IType_function::MODE_IN, true);
    fn->add_parameter(i, "b", IType_function::MODE_IN, true);
    EXPECT_STREQ(fn->to_string(0), "float f(int a,int b)");
    // A negative value prints bare dots, while a positive one is added in angle brackets, as in
    // "...<2>".
    fn->set_varargs(-1);
    EXPECT_STREQ(fn->to_string(0), "float f(int a,int b,...)");
    fn->set_varargs(2);
    EXPECT_STREQ(fn->to_string(0), "float f(int a,int b,...<2>)");
    EXPECT_STREQ(fn->to_string(2), "\t\tfloat f(int a,int b,...<2>)");
    EXPECT_STREQ(fn->to_string(-1), "f");
    EXPECT_EQ(fn->size_of(), 8);
    EXPECT_EQ(fn->alignment(), 8);

    Held<Type_function> bare(Type_function::get_instance("g"));
    EXPECT_STREQ(bare->to_string(0), "g()");
    bare->set_varargs(-1);
    // The comma before the dots is written even when no parameter comes before it.
    EXPECT_STREQ(bare->to_string(0), "g(,...)");
    EXPECT_EQ(bare->get_return_type(), nullptr);

    Held<Type_array> inner(Type_array::get_instance(f, 4));
    // An unsized array of float[4]. It prints as z[4][], inner dimension first, just as a
    // structure's fields do.
    Held<Type_array> outer(Type_array::get_instance(inner));
    Held<Type_function> modes(Type_function::get_instance(f3, "h"));
    modes->add_parameter(f, "x", IType_function::MODE_OUT, true);
    modes->add_parameter(d, "y", IType_function::MODE_INOUT, true);
    modes->add_parameter(outer, "z", IType_function::MODE_IN, true);
    // The modes out and inout are printed before the type; MODE_IN leaves no mark.
    EXPECT_STREQ(modes->to_string(0), "float3 h(out float x,inout double y,float z[4][])");
}

TEST_F(Types, function_parameters_and_references)
{
    int before = count_of(i.get());
    {
        Held<Type_function> fn(Type_function::get_instance(f, "f"));
        fn->add_parameter(i, "held", IType_function::MODE_IN, true);
        // Added without hold_reference, so only the first parameter raises the count. The caller
        // must keep such a type alive for as long as the function may use it.
        fn->add_parameter(i, "borrowed", IType_function::MODE_OUT, false);
        EXPECT_EQ(count_of(i.get()), before + 1);
        EXPECT_EQ(fn->get_parameter_count(), 2);
        IType* type = nullptr;
        const char* name = nullptr;
        IType_function::Mode mode = IType_function::MODE_IN;
        fn->get_parameter(1, &type, &name, &mode);
        EXPECT_EQ(type, static_cast<IType*>(i.get()));
        EXPECT_STREQ(name, "borrowed");
        EXPECT_EQ(mode, IType_function::MODE_OUT);
        type = nullptr;
        // Two parameters, so index 2 lies past the end and must leave type at the null set just
        // before.
        fn->get_parameter(2, &type, &name, &mode);
        EXPECT_EQ(type, nullptr);
        EXPECT_EQ(fn->get_return_type(), static_cast<IType*>(f.get()));
        EXPECT_EQ(fn->get_varargs(), 0);
    }
    // Back at the baseline: the function gave up the reference it held and left the borrowed one
    // alone. Releasing both would end one below.
    EXPECT_EQ(count_of(i.get()), before);
}

TEST_F(Types, function_equality)
{
    // A null result selects the constructor form and a null p0 leaves the parameter list empty.
    // Calling set_varargs with 0 changes nothing, as 0 is also what a new function has.
    auto make = [&](IType* result, const char* name, IType* p0, const char* n0,
                    IType_function::Mode mode, int varargs) {
        Type_function* fn = result ? Type_function::get_instance(result, name)
                                   : Type_function::get_instance(name);
        if (p0)
            fn->add_parameter(p0, n0, mode, true);
        fn->set_varargs(varargs);
        return fn;
    };
    const IType_function::Mode in = IType_function::MODE_IN;
    Held<Type_function> a(make(f, "f", i, "a", in, 0));
    // Differs in function name, parameter name and mode and still counts as equal: the comparison
    // rests on the return type, the parameter types and the further arguments.
    Held<Type_function> renamed(make(f, "g", i, "b", IType_function::MODE_INOUT, 0));
    Held<Type_function> other_result(make(d, "f", i, "a", in, 0));
    Held<Type_function> no_result(make(nullptr, "f", i, "a", in, 0));
    Held<Type_function> other_parameter(make(f, "f", d, "a", in, 0));
    Held<Type_function> no_parameter(make(f, "f", nullptr, nullptr, in, 0));
    Held<Type_function> varargs(make(f, "f", i, "a", in, -1));
    Held<Type_function> ctor_a(make(nullptr, "S", i, "a", in, 0));
    Held<Type_function> ctor_b(make(nullptr, "T", i, "x", in, 0));
    EXPECT_TRUE(a->equals(renamed));
    EXPECT_FALSE(a->equals(other_result));
    EXPECT_FALSE(a->equals(no_result));
    // Asked from both sides, since either operand may be the one whose return type is null and
    // must not be dereferenced.
    EXPECT_FALSE(no_result->equals(a));
    EXPECT_FALSE(a->equals(other_parameter));
    EXPECT_FALSE(a->equals(no_parameter));
    EXPECT_FALSE(a->equals(varargs));
    // A return type missing on both sides counts as a match.
    EXPECT_TRUE(ctor_a->equals(ctor_b));
    EXPECT_FALSE(a->equals(f));
}

} // namespace

TEST(Huge_types, sizes_saturate_instead_of_wrapping)
{
    Held<Type_atomic> d(Type_atomic::get_instance(IType_atomic::CODE_DOUBLE));
    // 2^31 - 1 doubles and 2^29 doubles would wrap an int.
    Held<Type_array> largest(Type_array::get_instance(d, 2147483647));
    EXPECT_EQ(largest->size_of(), 2147483647);
    // 536870912 * 8 is 2^32, which in 32 bits would wrap to 0 and pass for an empty type. The size
    // stops at 2147483647 instead.
    Held<Type_array> wraps(Type_array::get_instance(d, 536870912));
    EXPECT_EQ(wraps->size_of(), 2147483647);
    Held<Type_array> fits(Type_array::get_instance(d, 1000));
    EXPECT_EQ(fits->size_of(), 8000);
    // The element already stands at the limit, so multiplying by 4 must keep it there and not
    // start from a wrapped value.
    Held<Type_array> nested(Type_array::get_instance(wraps, 4));
    EXPECT_EQ(nested->size_of(), 2147483647);

    Held<Type_struct> s(Type_struct::get_instance("Big"));
    // The first field alone reaches the limit, so the offsets after it have to saturate as well as
    // the total.
    s->add_field(wraps, "a");
    s->add_field(wraps, "b");
    s->add_field(d, "c");
    EXPECT_EQ(s->size_of(), 2147483647);
    int offset = 0;
    s->get_field(2, nullptr, nullptr, &offset);
    // The exact offset is left open; what matters is that it has not wrapped to a negative number,
    // which would point before the block.
    EXPECT_GE(offset, 0);
}
