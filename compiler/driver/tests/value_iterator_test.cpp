/*
 * Tests Value_iterator_imp, a cursor over a typed value kept in a block of memory. An iterator
 * built from a type and an optional value works on its own copy; get_child and get_struct hand out
 * further iterators that look into the same block, so a write through a view reaches the parent.
 * Accessors check the type at the current position and report a mismatch by false or null. Types
 * and iterators are reference counted, so the tests wrap almost every one in Held, and some of
 * them check the counting itself.
 */
#include "compiler/driver/value_iterator.h"

#include "compiler/value_block/value_block.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace QV {
namespace VSDK {
namespace {

// Releases the reference it was handed.
template <typename T>
class Held {
public:
    // Takes over the caller's reference and adds none, so an object handed in must not be released
    // by the caller as well.
    explicit Held(T* object = nullptr) : m_object(object) {}
    ~Held()
    {
        // Null is allowed, since calls such as get_child may return it.
        if (m_object)
            m_object->release();
    }
    // A copy would release the same reference a second time.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object;
};

typedef Held<Value_iterator_imp> Iterator;

// An unchecked downcast, right only for iterators that Value_iterator_imp itself handed out. Null
// stays null, and the reference passes through unchanged, so the result can go straight into a
// Held.
Value_iterator_imp* as_imp(IValue_iterator* iterator)
{
    return static_cast<Value_iterator_imp*>(iterator);
}

// The returned type carries a reference that the caller has to release.
IType* atomic(IType_atomic::Code code)
{
    return Type_atomic::get_instance(code);
}

TEST(Value_iterator, RootOverAnInteger)
{
    Held<IType> int_type(atomic(IType_atomic::CODE_INT));
    const int seven = 7;
    Iterator it(new Value_iterator_imp(int_type.get(), &seven));
    // A root has an empty name rather than none; null is kept for a position past the end. A value
    // that is no array reports size 1 but still takes no index.
    EXPECT_STREQ(it->get_field_name(), "");
    EXPECT_EQ(it->get_array_size(), 1);
    EXPECT_FALSE(it->set_index(0));
    int value = 0;
    ASSERT_TRUE(it->get_integer(&value));
    EXPECT_EQ(value, 7);
    float scalar = 0;
    // Accessors do not convert: an int is not readable as a float.
    EXPECT_FALSE(it->get_scalar(&scalar));
    EXPECT_TRUE(it->set_integer(9));
    EXPECT_EQ(seven, 7) << "the iterator works on its own copy";
    EXPECT_NE(it->get_val_block(), reinterpret_cast<const char*>(&seven));

    // A root has a single position, so one step leads past its end. There each call declines in
    // its own way, with false, null or 0, and the value itself stays as it was.
    it->to_next(1);
    EXPECT_TRUE(it->at_end());
    EXPECT_FALSE(it->get_integer(&value));
    EXPECT_FALSE(it->set_integer(1));
    EXPECT_EQ(it->get_type(), nullptr);
    EXPECT_EQ(it->get_field_name(), nullptr);
    EXPECT_EQ(it->get_array_size(), 0);
    EXPECT_FALSE(it->set_array_size(1));
    EXPECT_EQ(it->get_child(), nullptr);
    // Going back finds the 9 written before the step, so passing the end loses nothing.
    it->to_first();
    ASSERT_TRUE(it->get_integer(&value));
    EXPECT_EQ(value, 9);

    // A null value is a zero value.
    Iterator zero(new Value_iterator_imp(int_type.get(), nullptr));
    ASSERT_TRUE(zero->get_integer(&value));
    EXPECT_EQ(value, 0);
    // A successful get_interface adds a reference to the same object. The release below gives that
    // one back, and the one held by zero remains for its destructor. An unknown id yields null and
    // adds nothing.
    EXPECT_EQ(zero->get_interface(13), zero.get());
    zero->release();
    EXPECT_EQ(zero->get_interface(12), nullptr);
}

// Each accessor against the types it takes and one it refuses.
TEST(Value_iterator, AccessorsCheckTheirType)
{
    Held<IType> half(atomic(IType_atomic::CODE_HALF));
    Held<IType> flt(atomic(IType_atomic::CODE_FLOAT));
    Held<IType> dbl(atomic(IType_atomic::CODE_DOUBLE));
    Held<IType> boolean(atomic(IType_atomic::CODE_BOOL));
    Held<IType> spectrum(atomic(IType_atomic::CODE_SPECTRUM));
    Held<IType> float4(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 4));
    Held<IType> float3(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3));
    Held<IType> int2(Type_vector::get_instance(IType_atomic::CODE_INT, 2));
    Held<IType> bool3(Type_vector::get_instance(IType_atomic::CODE_BOOL, 3));
    Held<IType> matrix(Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 2, 3));
    Held<IType> color(Type_alias::get_instance_color());
    // The enum is given its value before any iterator is built on it.
    Held<Type_enum> mode(Type_enum::get_instance("Mode"));
    mode->add_value("on", 4);

    {
        Iterator it(new Value_iterator_imp(half.get(), nullptr));
        float value = 0;
        // Half and float are kept apart by type, although both accessors pass a C++ float.
        EXPECT_FALSE(it->get_scalar(&value));
        EXPECT_TRUE(it->set_half(1.5f));
        EXPECT_TRUE(it->get_half(&value));
        EXPECT_EQ(value, 1.5f);
    }
    {
        Iterator it(new Value_iterator_imp(dbl.get(), nullptr));
        double value = 0;
        EXPECT_TRUE(it->set_double(2.25));
        EXPECT_TRUE(it->get_double(&value));
        EXPECT_EQ(value, 2.25);
        float f = 0;
        EXPECT_FALSE(it->get_scalar(&f));
    }
    {
        // An enum value is read and written through the integer accessors, here with 4, the value
        // of "on".
        Iterator it(new Value_iterator_imp(mode.get(), nullptr));
        int value = -1;
        EXPECT_TRUE(it->set_integer(4));
        EXPECT_TRUE(it->get_integer(&value));
        EXPECT_EQ(value, 4);
    }
    {
        Iterator it(new Value_iterator_imp(boolean.get(), nullptr));
        bool value = false;
        EXPECT_TRUE(it->set_boolean(true));
        EXPECT_TRUE(it->get_boolean(&value));
        EXPECT_TRUE(value);
        int i = 0;
        EXPECT_FALSE(it->get_integer(&i));
    }
    {
        Iterator it(new Value_iterator_imp(float4.get(), nullptr));
        float r, g, b, a;
        // A colour is told from a float4 by its type, not by its four floats. The reverse is
        // allowed: the colour alias in the next block also answers to get_vector4.
        EXPECT_FALSE(it->get_color(&r, &g, &b, &a)) << "a plain vector is no colour";
        EXPECT_TRUE(it->set_vector4(1, 2, 3, 4));
        EXPECT_FALSE(it->get_vector3(&r, &g, &b));
        EXPECT_TRUE(it->get_vector4(&r, &g, &b, &a));
        EXPECT_EQ(a, 4.0f);
    }
    {
        Iterator it(new Value_iterator_imp(color.get(), nullptr));
        float r = 0, g = 0, b = 0, a = 0, w = 0;
        EXPECT_TRUE(it->set_color(0.5f, 0.25f, 0.125f, 1));
        EXPECT_TRUE(it->get_color(&r, &g, &b, &a));
        EXPECT_EQ(g, 0.25f);
        EXPECT_TRUE(it->get_vector4(&r, &g, &b, &w));
        EXPECT_EQ(w, 1.0f);
    }
    {
        Iterator it(new Value_iterator_imp(int2.get(), nullptr));
        int x = 0, y = 0;
        EXPECT_TRUE(it->set_vector2i(-1, 5));
        EXPECT_TRUE(it->get_vector2i(&x, &y));
        EXPECT_EQ(y, 5);
        float f = 0;
        // Element type counts as well as size: an int2 is refused as a float pair. Passing the
        // same address twice does no harm, as nothing is written on failure.
        EXPECT_FALSE(it->get_vector2(&f, &f));
    }
    {
        Iterator it(new Value_iterator_imp(bool3.get(), nullptr));
        bool x = false, y = true, z = false;
        EXPECT_TRUE(it->set_vector3b(true, false, true));
        EXPECT_TRUE(it->get_vector3b(&x, &y, &z));
        EXPECT_TRUE(x && !y && z);
        // The size has to match exactly, so three booleans are not readable as four.
        EXPECT_FALSE(it->get_vector4b(&x, &y, &z, &z));
    }
    {
        Iterator it(new Value_iterator_imp(matrix.get(), nullptr));
        const float values[6] = {1, 2, 3, 4, 5, 6};
        // A 2 by 3 matrix holds 6 floats, and a count of 4 is refused instead of filling a part.
        // Index 5 is therefore the last element.
        EXPECT_FALSE(it->set_matrix(values, 4));
        EXPECT_TRUE(it->set_matrix(values, 6));
        ASSERT_NE(it->get_matrix(), nullptr);
        EXPECT_EQ(it->get_matrix()[5], 6.0f);
    }
    {
        // A spectrum is set from three floats, yet it is neither a vector nor a matrix to the
        // accessors.
        Iterator it(new Value_iterator_imp(spectrum.get(), nullptr));
        float r = 0, g = 0, b = 0;
        EXPECT_TRUE(it->set_spectrum(1, 2, 3));
        EXPECT_TRUE(it->get_spectrum(&r, &g, &b));
        EXPECT_EQ(b, 3.0f);
        EXPECT_FALSE(it->get_vector3(&r, &g, &b));
        EXPECT_EQ(it->get_matrix(), nullptr);
    }
    {
        Iterator it(new Value_iterator_imp(float3.get(), nullptr));
        EXPECT_EQ(it->get_string(), nullptr);
        EXPECT_FALSE(it->set_string("x"));
    }
}

// Compares two type tests. check_float_vector_type wants a half, float or double vector of exactly
// n elements. is_vector3 looks only at the kind of element, so in spite of its name it accepts
// float2 and double4.
TEST(Value_iterator, FloatVectorTypeTests)
{
    Held<IType> half3(Type_vector::get_instance(IType_atomic::CODE_HALF, 3));
    Held<IType> float2(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 2));
    Held<IType> double4(Type_vector::get_instance(IType_atomic::CODE_DOUBLE, 4));
    Held<IType> int3(Type_vector::get_instance(IType_atomic::CODE_INT, 3));
    Held<IType> color(Type_alias::get_instance_color());
    Held<IType> flt(atomic(IType_atomic::CODE_FLOAT));
    Held<IType> matrix(Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 3, 1));
    struct Row {
        const IType* type;
        int n;
        bool exact;      // check_float_vector_type(type, n)
        bool floating;   // is_vector3(type)
    };
    // For half3 with n = 2 the size differs, so the exact test fails while the other passes. The
    // colour alias counts as the float4 behind it. A scalar, an int vector, a matrix with a single
    // column and a null type fail both.
    const Row rows[] = {
        {half3.get(), 3, true, true},   {half3.get(), 2, false, true}, {float2.get(), 2, true, true},
        {float2.get(), 3, false, true}, {double4.get(), 4, true, true}, {int3.get(), 3, false, false},
        {color.get(), 4, true, true},   {flt.get(), 1, false, false},  {matrix.get(), 3, false, false},
        {nullptr, 3, false, false},
    };
    for (const Row& row : rows) {
        // A null type has no name to ask for, and the label is built before the checks run.
        const std::string name = row.type ? row.type->get_name() : "null";
        EXPECT_EQ(check_float_vector_type(row.type, row.n), row.exact) << name << " " << row.n;
        EXPECT_EQ(is_vector3(row.type), row.floating) << name;
    }
    // The accessors move 32-bit floats: a double vector passes the type test, not get_vector4.
    Iterator it(new Value_iterator_imp(double4.get(), nullptr));
    float x = 0, y = 0, z = 0, w = 0;
    EXPECT_FALSE(it->get_vector4(&x, &y, &z, &w));
}

TEST(Value_iterator, TextsAreOwnedCopies)
{
    // Pairs each text type with its own setter and getter through member pointers, so one loop
    // covers them all. A new text type needs only a row here.
    struct Case {
        IType_atomic::Code code;
        bool (Value_iterator_imp::*set)(const char*);
        const char* (Value_iterator_imp::*get)() const;
    } cases[] = {
        {IType_atomic::CODE_STRING, &Value_iterator_imp::set_string, &Value_iterator_imp::get_string},
        {IType_atomic::CODE_SHADER, &Value_iterator_imp::set_shader, &Value_iterator_imp::get_shader},
        {IType_atomic::CODE_BSDF, &Value_iterator_imp::set_bsdf, &Value_iterator_imp::get_bsdf},
        {IType_atomic::CODE_TEXTURE1D, &Value_iterator_imp::set_texture1d,
         &Value_iterator_imp::get_texture1d},
        {IType_atomic::CODE_TEXTURE2D, &Value_iterator_imp::set_texture2d,
         &Value_iterator_imp::get_texture2d},
        {IType_atomic::CODE_TEXTURE3D, &Value_iterator_imp::set_texture3d,
         &Value_iterator_imp::get_texture3d},
        {IType_atomic::CODE_TEXTURECUBE, &Value_iterator_imp::set_texture_cube,
         &Value_iterator_imp::get_texture_cube},
    };
    for (const Case& c : cases) {
        Held<IType> type(atomic(c.code));
        Iterator it(new Value_iterator_imp(type.get(), nullptr));
        // A fresh value holds null, which is distinct from an empty text.
        EXPECT_EQ((it.get()->*c.get)(), nullptr) << c.code;
        std::string text = "first";
        EXPECT_TRUE((it.get()->*c.set)(text.c_str())) << c.code;
        EXPECT_NE((it.get()->*c.get)(), text.c_str());
        EXPECT_STREQ((it.get()->*c.get)(), "first");
        // Handing the held text back in must not read released memory.
        EXPECT_TRUE((it.get()->*c.set)((it.get()->*c.get)()));
        EXPECT_STREQ((it.get()->*c.get)(), "first");
        EXPECT_TRUE((it.get()->*c.set)("second"));
        EXPECT_STREQ((it.get()->*c.get)(), "second");
        // Setting null drops the text and brings back the initial state.
        EXPECT_TRUE((it.get()->*c.set)(nullptr));
        EXPECT_EQ((it.get()->*c.get)(), nullptr);
        // Every other text accessor refuses the type.
        for (const Case& other : cases)
            if (other.code != c.code) {
                // With seven types this makes 7 * 6 = 42 refusals. Although all of them hold text,
                // no setter accepts another one's type.
                EXPECT_FALSE((it.get()->*other.set)("x")) << c.code << " " << other.code;
            }
    }
    // Light profiles and particle maps are struct types, so they stand outside the table above.
    // These two raw references are released by hand at the end of the test.
    Type_struct* profile = Type_struct::get_instance_light_profile();
    Type_struct* particles = Type_struct::get_instance_particle_map();
    {
        Iterator it(new Value_iterator_imp(profile, nullptr));
        EXPECT_TRUE(it->set_light_profile("lamp.ies"));
        EXPECT_STREQ(it->get_light_profile(), "lamp.ies");
        EXPECT_FALSE(it->set_particle_map("x"));
        // Building an iterator from another one's block copies the text too. Two iterators sharing
        // one text would both free it.
        Iterator copy(new Value_iterator_imp(profile, it->get_val_block()));
        EXPECT_STREQ(copy->get_light_profile(), "lamp.ies");
        EXPECT_NE(copy->get_light_profile(), it->get_light_profile());
    }
    {
        Iterator it(new Value_iterator_imp(particles, nullptr));
        EXPECT_TRUE(it->set_particle_map("caustics"));
        EXPECT_STREQ(it->get_particle_map(), "caustics");
    }
    profile->release();
    particles->release();
}

// Supplies two structs: Point with an int x and a String label, and Holder with an int count, a
// Point where and an open array of Point named list. The members are initialised in the order they
// are declared, and points is built from point, so point must stay declared before it.
class Struct_fixture : public ::testing::Test {
protected:
    Struct_fixture()
        : int_type(atomic(IType_atomic::CODE_INT)), string_type(atomic(IType_atomic::CODE_STRING)),
          point(Type_struct::get_instance("Point")), points(Type_array::get_instance(point.get())),
          holder(Type_struct::get_instance("Holder"))
    {
        // The array type already exists at this moment. It refers to the same Type_struct, so its
        // elements have these fields all the same.
        point->add_field(int_type.get(), "x");
        point->add_field(string_type.get(), "label");
        holder->add_field(int_type.get(), "count");
        holder->add_field(point.get(), "where");
        holder->add_field(points.get(), "list");
    }

    Held<IType> int_type;
    Held<IType> string_type;
    Held<Type_struct> point;
    Held<Type_array> points;
    Held<Type_struct> holder;
};

TEST_F(Struct_fixture, FieldViewsWriteIntoTheParent)
{
    // A raw pointer, because the test gives this reference up halfway, while the views are still
    // in use.
    Value_iterator_imp* root = new Value_iterator_imp(holder.get(), nullptr);
    Iterator fields(as_imp(root->get_child()));
    ASSERT_TRUE(fields);
    std::vector<std::string> names;
    // The usual walk over the fields: to_first, then to_next(1) until at_end.
    for (fields->to_first(); !fields->at_end(); fields->to_next(1))
        names.push_back(fields->get_field_name());
    EXPECT_EQ(names, (std::vector<std::string>{"count", "where", "list"}));

    fields->to_first();
    // The search by name starts at the current member and only moves on if that is not the one
    // wanted. A second call with the same name therefore stays where it is.
    fields->to_next("where");
    EXPECT_STREQ(fields->get_field_name(), "where");
    fields->to_next("where");
    EXPECT_STREQ(fields->get_field_name(), "where") << "the current member counts";
    Iterator where(as_imp(fields->get_child()));
    ASSERT_TRUE(where);
    // The view starts on the first field of Point, x, without a call to to_first.
    EXPECT_TRUE(where->set_integer(12));
    where->to_next(1);
    EXPECT_TRUE(where->set_string("here"));

    // The parent sees the writes, and the views keep its block alive after it is let go.
    int x = 0;
    // Reads the raw layout: count takes bytes 0 to 3, where begins at byte 8, and x is its first
    // field. A change to the fields of Holder or to their alignment moves this offset.
    std::memcpy(&x, root->get_val_block() + 8, 4);
    EXPECT_EQ(x, 12);
    // Both views still refer to the block, so it has to outlive the root that made it.
    root->release();
    where->to_first();
    EXPECT_TRUE(where->get_integer(&x));
    EXPECT_EQ(x, 12);

    // A name that is not found leaves the iterator past the end, not on the last field.
    fields->to_next("nothing");
    EXPECT_TRUE(fields->at_end());
}

TEST_F(Struct_fixture, ArraysOfStructs)
{
    Iterator root(new Value_iterator_imp(points.get(), nullptr));
    // An array without a declared size starts out empty. Setting 0 again is accepted, while a
    // negative size is refused.
    EXPECT_EQ(root->get_array_size(), 0);
    EXPECT_EQ(root->get_child(), nullptr) << "an array of structs has no fields";
    EXPECT_TRUE(root->set_array_size(0));
    EXPECT_FALSE(root->set_array_size(-1));
    ASSERT_TRUE(root->set_array_size(3));
    EXPECT_EQ(root->get_array_size(), 3);
    // With three elements the valid indices are 0 to 2.
    EXPECT_FALSE(root->set_index(3));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(root->set_index(i));
        // Reaching a field of an element takes two steps: get_struct gives a view of the current
        // element, and get_child of that view gives its fields.
        Iterator element(as_imp(root->get_struct()));
        ASSERT_TRUE(element);
        EXPECT_STREQ(element->get_field_name(), "<STRUCT>");
        Iterator fields(as_imp(element->get_child()));
        ASSERT_TRUE(fields);
        EXPECT_TRUE(fields->set_integer(i * 10));
        fields->to_next(1);
        // The text is a temporary that dies at the end of this statement, so the test depends on
        // the setter keeping a copy. The elements end up as (0, "p0"), (10, "p1") and (20, "p2").
        EXPECT_TRUE(fields->set_string(("p" + std::to_string(i)).c_str()));
    }
    // Growing keeps the elements and zero-fills the new ones; shrinking frees the dropped
    // texts (the sanitizer sees any that leak).
    ASSERT_TRUE(root->set_array_size(5));
    ASSERT_TRUE(root->set_index(4));
    {
        // The view of the element is a temporary, released at the end of this line. The fields go
        // on working because they hold the block themselves.
        Iterator fields(as_imp(Iterator(as_imp(root->get_struct()))->get_child()));
        int x = -1;
        EXPECT_TRUE(fields->get_integer(&x));
        EXPECT_EQ(x, 0);
        fields->to_next(1);
        EXPECT_EQ(fields->get_string(), nullptr);
    }
    ASSERT_TRUE(root->set_index(2));
    {
        Iterator fields(as_imp(Iterator(as_imp(root->get_struct()))->get_child()));
        fields->to_next(1);
        EXPECT_STREQ(fields->get_string(), "p2");
    }
    ASSERT_TRUE(root->set_array_size(1));
    EXPECT_EQ(root->get_array_size(), 1);
    // The index a shrink left behind names no element.
    EXPECT_EQ(root->get_struct(), nullptr);
    ASSERT_TRUE(root->set_index(0));
    Iterator first(as_imp(root->get_struct()));
    Iterator fields(as_imp(first->get_child()));
    fields->to_next(1);
    EXPECT_STREQ(fields->get_string(), "p0");

    // Sized arrays keep their size.
    Held<Type_array> pair(Type_array::get_instance(int_type.get(), 2));
    // With a declared size of 2 the storage is there from the start, and the only size accepted is
    // the one it already has.
    Iterator sized(new Value_iterator_imp(pair.get(), nullptr));
    EXPECT_EQ(sized->get_array_size(), 2);
    EXPECT_TRUE(sized->set_array_size(2));
    EXPECT_FALSE(sized->set_array_size(3));
    ASSERT_TRUE(sized->set_index(1));
    EXPECT_TRUE(sized->set_integer(8));
    int second = 0;
    // Ints are packed at 4 bytes each, so element 1 starts at byte 4.
    std::memcpy(&second, sized->get_val_block() + 4, 4);
    EXPECT_EQ(second, 8);
}

TEST_F(Struct_fixture, SetStructCopiesAValueOfTheSameStruct)
{
    Iterator source(new Value_iterator_imp(point.get(), nullptr));
    {
        // The fields are written through a view, so the values land in the block of source, which
        // is copied below.
        Iterator fields(as_imp(source->get_child()));
        fields->set_integer(3);
        fields->to_next(1);
        fields->set_string("from");
    }
    Iterator target(new Value_iterator_imp(point.get(), nullptr));
    EXPECT_TRUE(target->set_struct(source.get()));
    // Compares both fields by value; each side passes its type along with its block.
    EXPECT_TRUE(type_values_equal(point.get(), target->get_val_block(), point.get(),
                                  source->get_val_block()));
    Iterator fields(as_imp(target->get_child()));
    fields->to_next(1);
    EXPECT_NE(fields->get_string(), nullptr);

    Iterator other(new Value_iterator_imp(holder.get(), nullptr));
    // The struct type itself has to match. Being a struct is not enough, and a plain int is
    // refused both as source and as target.
    EXPECT_FALSE(target->set_struct(other.get())) << "another struct's layout";
    Iterator number(new Value_iterator_imp(int_type.get(), nullptr));
    EXPECT_FALSE(target->set_struct(number.get()));
    EXPECT_FALSE(number->set_struct(source.get()));
}

TEST_F(Struct_fixture, RaysAndOtherStructs)
{
    Type_struct* ray = Type_struct::get_instance_ray();
    {
        // A ray is written and read as six floats in one call. Checking the first and the last
        // catches a shifted offset.
        Iterator it(new Value_iterator_imp(ray, nullptr));
        EXPECT_TRUE(it->set_ray(1, 2, 3, 4, 5, 6));
        float v[6] = {};
        EXPECT_TRUE(it->get_ray(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
        EXPECT_EQ(v[0], 1.0f);
        EXPECT_EQ(v[5], 6.0f);
    }
    ray->release();
    Iterator it(new Value_iterator_imp(point.get(), nullptr));
    float f = 0;
    // Point is a struct too, but only the ray type is accepted, and the failed write leaves
    // nothing to undo.
    EXPECT_FALSE(it->set_ray(1, 2, 3, 4, 5, 6));
    EXPECT_FALSE(it->get_ray(&f, &f, &f, &f, &f, &f));
}

TEST_F(Struct_fixture, MembersHoldTheirTypes)
{
    // The fixture's other types refer to point as well, so the count is compared with its value at
    // the start and not with a fixed number.
    const int before = point->get_reference_count();
    {
        Iterator root(new Value_iterator_imp(point.get(), nullptr));
        EXPECT_EQ(point->get_reference_count(), before + 1);
        // get_type returns a new reference, which makes the second of the two added. The caller
        // has to release it, or the last check would find one too many.
        IType* type = root->get_type();
        EXPECT_EQ(type, point.get());
        EXPECT_EQ(point->get_reference_count(), before + 2);
        type->release();
    }
    EXPECT_EQ(point->get_reference_count(), before);
}

// The iterator may hold the last reference on its type: its value, texts included, is freed
// while the type is still there.
TEST(Value_iterator, OutlivesEveryOtherHolderOfItsType)
{
    Type_struct* label = Type_struct::get_instance("Label");
    IType* text = Type_atomic::get_instance(IType_atomic::CODE_STRING);
    label->add_field(text, "text");
    // The field of label keeps its own reference on the String type, so this one can go.
    text->release();
    IValue_iterator* root = new Value_iterator_imp(label, nullptr);
    // From here on the iterators alone keep the struct type alive.
    label->release();
    IValue_iterator* fields = root->get_child();
    ASSERT_TRUE(fields);
    EXPECT_TRUE(fields->set_string("kept"));
    fields->release();
    // Releasing the value means walking its fields to find the text, which needs the type. The
    // iterator must therefore free the block first and drop the type last. Nothing is asserted
    // afterwards: a wrong order would show as a crash or in a memory checker.
    root->release();
}

} // namespace
} // namespace VSDK
} // namespace QV
