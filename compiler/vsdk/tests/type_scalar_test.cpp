/*
 * Checks names, printed text, sizes, alignments, equality and sharing of the atomic, vector and
 * matrix types. Tables of expected values drive the layout tests, with true_tests and shape_tests
 * folding many yes or no answers into one string to compare. The sharing tests read the static
 * instance tables directly to see a slot filled by get_instance and emptied by the last release.
 * Those tables outlive a single test, so each test has to give back every reference it takes,
 * which Held does when it goes out of scope.
 */
#include "compiler/vsdk/tests/type_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QV::VSDK;
using QV::VSDK::TEST::Held;
using QV::VSDK::TEST::count_of;
typedef IType_atomic::Code Code;

// One row of expected answers. The letters in tests must stand in the order in which true_tests
// appends them, since the two strings are compared whole: a texture is "tq", and "qt" would fail.
struct Atomic_case {
    Code code;
    const char* name;
    int size;
    int alignment;
    const char* tests; // letters of the tests answering true
};

// v void, b boolean, i integer, f floating, t texture, s string, h shader, d bsdf,
// p spectrum, q string-valued
const Atomic_case atomic_cases[] = {
    {IType_atomic::CODE_VOID, "void", 1, 1, "v"},
    {IType_atomic::CODE_BOOL, "bool", 1, 1, "b"},
    {IType_atomic::CODE_INT, "int", 4, 4, "i"},
    {IType_atomic::CODE_HALF, "half", 4, 4, "f"},
    {IType_atomic::CODE_FLOAT, "float", 4, 4, "f"},
    {IType_atomic::CODE_DOUBLE, "double", 8, 8, "f"},
    {IType_atomic::CODE_TEXTURE1D, "texture1D", 8, 8, "tq"},
    {IType_atomic::CODE_TEXTURE2D, "texture2D", 8, 8, "tq"},
    {IType_atomic::CODE_TEXTURE3D, "texture3D", 8, 8, "tq"},
    {IType_atomic::CODE_TEXTURECUBE, "textureCUBE", 8, 8, "tq"},
    {IType_atomic::CODE_SPECTRUM, "Spectrum", 12, 4, "p"},
    {IType_atomic::CODE_STRING, "String", 8, 8, "sq"},
    {IType_atomic::CODE_SHADER, "Shader", 8, 8, "hq"},
    {IType_atomic::CODE_BSDF, "Bsdf", 8, 8, "dq"},
};

// Joins one letter for each test that answers true, so a single comparison catches both a missing
// answer and an unexpected one.
std::string true_tests(const IType* t)
{
    std::string s;
    if (t->is_void()) s += "v";
    if (t->is_boolean()) s += "b";
    if (t->is_integer()) s += "i";
    if (t->is_floating()) s += "f";
    if (t->is_texture()) s += "t";
    if (t->is_string()) s += "s";
    if (t->is_shader()) s += "h";
    if (t->is_bsdf()) s += "d";
    if (t->is_spectrum()) s += "p";
    if (t->is_string_valued()) s += "q";
    return s;
}

// Every test that no scalar answers true.
std::string shape_tests(const IType* t)
{
    std::string s;
    if (t->is_any()) s += "any ";
    if (t->is_alias()) s += "alias ";
    if (t->is_atomic()) s += "atomic ";
    if (t->is_vector()) s += "vector ";
    if (t->is_matrix()) s += "matrix ";
    if (t->is_array()) s += "array ";
    if (t->is_function()) s += "function ";
    if (t->is_struct()) s += "struct ";
    if (t->is_enum()) s += "enum ";
    if (t->is_color()) s += "color ";
    if (t->is_color3()) s += "color3 ";
    if (t->is_texture_sampler()) s += "sampler ";
    if (t->is_error()) s += "error ";
    if (t->is_light_profile() || t->is_particle_map() || t->is_particle_map_options() ||
        t->is_trace_options() || t->is_occlusion_options() || t->is_irradiance_options() ||
        t->is_ray() || t->is_light_iterator() || t->is_light_iterator_options() ||
        t->is_sample_iterator())
        s += "builtin ";
    return s;
}

TEST(Type_atomic, names_layout_and_tests_of_every_code)
{
    for (const Atomic_case& c : atomic_cases) {
        SCOPED_TRACE(c.name);
        Held<Type_atomic> t(Type_atomic::get_instance(c.code));
        ASSERT_NE(t.get(), nullptr);
        EXPECT_EQ(t->get_kind(), IType::KIND_ATOMIC);
        EXPECT_EQ(t->get_code(), c.code);
        EXPECT_STREQ(t->get_name(), c.name);
        // A negative indent asks for the bare name, while 0 and above print the text behind that
        // many tabs.
        EXPECT_STREQ(t->to_string(-1), c.name);
        EXPECT_EQ(std::string(t->to_string(0)), c.name);
        EXPECT_EQ(std::string(t->to_string(2)), std::string("\t\t") + c.name);
        EXPECT_EQ(t->size_of(), c.size);
        EXPECT_EQ(t->alignment(), c.alignment);
        EXPECT_EQ(true_tests(t), c.tests);
        EXPECT_EQ(shape_tests(t), "atomic ");
        EXPECT_EQ(static_cast<IType*>(t.get())->as_atomic(), t.get());
        EXPECT_EQ(static_cast<const IType*>(t.get())->as_atomic(), t.get());
        EXPECT_EQ(t->as_vector(), nullptr);
        EXPECT_EQ(t->as_alias(), nullptr);
        EXPECT_EQ(t->as_struct(), nullptr);
        EXPECT_EQ(t->get_interface(0), nullptr);
        EXPECT_EQ(t->get_interface_target(), static_cast<Interface*>(t.get()));
        EXPECT_EQ(t->get_class_id(), 0u);
        EXPECT_EQ(t->serialize(nullptr), nullptr);
        EXPECT_EQ(t->deserialize(nullptr), nullptr);
    }
}

TEST(Type_atomic, codes_outside_the_table)
{
    // Only -1 is measured as one byte here; 14, 99 and -7 fall to four bytes. One column serves
    // for size and alignment because both are expected to agree.
    struct {
        int code;
        int size;
    } cases[] = {{-1, 1}, {14, 4}, {99, 4}, {-7, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Type_atomic::get_instance(static_cast<Code>(c.code)), nullptr);
        // The constructor takes a code that get_instance refuses, so the object is made with new;
        // the reference it starts with belongs to Held.
        Held<Type_atomic> t(new Type_atomic(static_cast<Code>(c.code)));
        EXPECT_STREQ(t->get_name(), "<undefined>");
        EXPECT_EQ(t->size_of(), c.size);
        EXPECT_EQ(t->alignment(), c.size);
        EXPECT_EQ(true_tests(t), "");
    }
}

TEST(Type_atomic, shared_per_code_with_one_reference_per_request)
{
    Held<Type_atomic> a(Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    EXPECT_EQ(count_of(a.get()), 1);
    // The count is 1 although the table points at the object too, so the table entry is not a
    // holder. That is what lets the last release destroy a shared type.
    EXPECT_EQ(Type_atomic::m_instances[IType_atomic::CODE_FLOAT], a.get());
    {
        Held<Type_atomic> b(Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
        EXPECT_EQ(b.get(), a.get());
        EXPECT_EQ(count_of(a.get()), 2);
    }
    EXPECT_EQ(count_of(a.get()), 1);
    Held<Type_atomic> other(Type_atomic::get_instance(IType_atomic::CODE_INT));
    EXPECT_NE(other.get(), a.get());
    // reset also sets the pointer in a to null, so the comparison with other has to come before
    // it. Only the float slot may empty; the int slot still has a holder.
    a.reset();
    EXPECT_EQ(Type_atomic::m_instances[IType_atomic::CODE_FLOAT], nullptr);
    EXPECT_EQ(Type_atomic::m_instances[IType_atomic::CODE_INT], other.get());
}

TEST(Type_atomic, an_unshared_twin_leaves_the_table_alone)
{
    Held<Type_atomic> shared(Type_atomic::get_instance(IType_atomic::CODE_INT));
    {
        // The twin has the same code but is not the object in the table. When it is destroyed at
        // the end of the block, the slot must still point at shared, so the destructor may not
        // clear it by code alone.
        Held<Type_atomic> twin(new Type_atomic(IType_atomic::CODE_INT));
        EXPECT_TRUE(twin->equals(shared));
        EXPECT_TRUE(shared->equals(twin));
    }
    EXPECT_EQ(Type_atomic::m_instances[IType_atomic::CODE_INT], shared.get());
}

TEST(Type_atomic, equals_compares_codes_through_aliases)
{
    Held<Type_atomic> f(Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    Held<Type_atomic> d(Type_atomic::get_instance(IType_atomic::CODE_DOUBLE));
    Held<IType> alias(Type_alias::get_instance(f, "Real", 0));
    Held<Type_vector> v(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 1));
    EXPECT_TRUE(f->equals(f));
    EXPECT_FALSE(f->equals(d));
    // Equality sees through the alias from either side, yet the alias itself answers false to
    // is_floating: code that needs the real type has to go through a cast such as as_atomic.
    EXPECT_TRUE(f->equals(alias));
    EXPECT_TRUE(alias->equals(f));
    EXPECT_FALSE(alias->is_floating());
    // A float vector of one component is still a vector, so it does not equal the plain float.
    EXPECT_FALSE(f->equals(v));
}

// One row of expected vector layout. Bytes are components times element size and alignment is that
// of the element, without padding: half3 is 3 * 4 = 12 bytes aligned to 4, and bool3 is 3 bytes
// aligned to 1.
struct Vector_case {
    Code code;
    int size;
    const char* name;
    int bytes;
    int alignment;
};

const Vector_case vector_cases[] = {
    {IType_atomic::CODE_BOOL, 2, "bool2", 2, 1},
    {IType_atomic::CODE_BOOL, 3, "bool3", 3, 1},
    {IType_atomic::CODE_BOOL, 4, "bool4", 4, 1},
    {IType_atomic::CODE_INT, 2, "int2", 8, 4},
    {IType_atomic::CODE_INT, 3, "int3", 12, 4},
    {IType_atomic::CODE_INT, 4, "int4", 16, 4},
    {IType_atomic::CODE_HALF, 2, "half2", 8, 4},
    {IType_atomic::CODE_HALF, 3, "half3", 12, 4},
    {IType_atomic::CODE_HALF, 4, "half4", 16, 4},
    {IType_atomic::CODE_FLOAT, 2, "float2", 8, 4},
    {IType_atomic::CODE_FLOAT, 3, "float3", 12, 4},
    {IType_atomic::CODE_FLOAT, 4, "float4", 16, 4},
    {IType_atomic::CODE_DOUBLE, 2, "double2", 16, 8},
    {IType_atomic::CODE_DOUBLE, 3, "double3", 24, 8},
    {IType_atomic::CODE_DOUBLE, 4, "double4", 32, 8},
};

TEST(Type_vector, names_and_layout_of_every_shape)
{
    for (const Vector_case& c : vector_cases) {
        SCOPED_TRACE(c.name);
        Held<Type_vector> v(Type_vector::get_instance(c.code, c.size));
        ASSERT_NE(v.get(), nullptr);
        EXPECT_EQ(v->get_kind(), IType::KIND_VECTOR);
        EXPECT_STREQ(v->get_name(), c.name);
        EXPECT_STREQ(v->to_string(-1), c.name);
        EXPECT_EQ(std::string(v->to_string(1)), std::string("\t") + c.name);
        EXPECT_EQ(v->size_of(), c.bytes);
        EXPECT_EQ(v->alignment(), c.alignment);
        EXPECT_EQ(v->get_size(), c.size);
        EXPECT_EQ(v->get_element_type()->get_code(), c.code);
        // The element is the shared atomic itself, compared by address; the vector's own reference
        // keeps it in the table.
        EXPECT_EQ(v->get_element_type(), Type_atomic::m_instances[c.code]);
        EXPECT_EQ(true_tests(v), "");
        EXPECT_EQ(shape_tests(v), "vector ");
        EXPECT_EQ(v->as_vector(), v.get());
        EXPECT_EQ(v->as_atomic(), nullptr);
    }
}

TEST(Type_vector, float3_prints_with_two_tabs)
{
    Held<Type_vector> v(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3));
    EXPECT_STREQ(v->to_string(2), "\t\tfloat3");
    EXPECT_EQ(v->size_of(), 12);
    EXPECT_EQ(v->alignment(), 4);
}

TEST(Type_vector, unnamed_shapes)
{
    struct {
        Code code;
        int size;
        const char* text;
    } cases[] = {
        {IType_atomic::CODE_FLOAT, 1, "float1"},
        {IType_atomic::CODE_INT, 0, "int0"},
        {IType_atomic::CODE_STRING, 3, "String3"},
        {IType_atomic::CODE_SPECTRUM, 2, "Spectrum2"},
        {IType_atomic::CODE_FLOAT, 5, "float5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Made with new because get_instance refuses some of these, such as String3 and float5.
        // The name is empty for all five, and so is the text at indent -1, but at indent 0 the
        // text is put together from the element name and the size: String and 3 give String3.
        Held<Type_vector> v(new Type_vector(c.code, c.size));
        EXPECT_STREQ(v->get_name(), "");
        EXPECT_STREQ(v->to_string(-1), "");
        EXPECT_STREQ(v->to_string(0), c.text);
    }
}

TEST(Type_vector, no_shared_vector_of_other_codes_or_sizes)
{
    // A refusal is a null pointer, so there is no reference to release and no Held is needed.
    // Either the code or the size can cause it.
    EXPECT_EQ(Type_vector::get_instance(IType_atomic::CODE_STRING, 3), nullptr);
    EXPECT_EQ(Type_vector::get_instance(IType_atomic::CODE_SPECTRUM, 3), nullptr);
    EXPECT_EQ(Type_vector::get_instance(IType_atomic::CODE_VOID, 2), nullptr);
    EXPECT_EQ(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 5), nullptr);
    EXPECT_EQ(Type_vector::get_instance(IType_atomic::CODE_FLOAT, -1), nullptr);
    Held<Type_vector> d3(Type_vector::get_instance(IType_atomic::CODE_DOUBLE, 3));
    EXPECT_STREQ(d3->get_name(), "double3");
}

TEST(Type_vector, shared_per_shape_and_rebuilt_after_the_last_release)
{
    Held<Type_vector> a(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3));
    Held<Type_vector> b(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3));
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(count_of(a.get()), 2);
    EXPECT_EQ(Type_vector::m_float_instances[3], a.get());
    // The vector holds its element.
    Held<Type_atomic> f(Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    // The count is 2 for f and the one vector; a and b share that vector, so they add one element
    // reference and not two.
    EXPECT_EQ(count_of(f.get()), 2);
    b.reset();
    a.reset();
    EXPECT_EQ(Type_vector::m_float_instances[3], nullptr);
    EXPECT_EQ(count_of(f.get()), 1);
    // f is still held, so the rebuilt vector must pick up the same float object instead of making
    // a second one.
    Held<Type_vector> again(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3));
    EXPECT_EQ(Type_vector::m_float_instances[3], again.get());
    EXPECT_EQ(count_of(again.get()), 1);
    EXPECT_EQ(again->get_element_type(), f.get());
}

TEST(Type_vector, the_element_is_created_when_absent_and_released_with_the_vector)
{
    // Precondition: no earlier test may have left a half type alive. If one had, the vector below
    // would not create its element and the slot would still be filled after the block, so the test
    // stops here.
    ASSERT_EQ(Type_atomic::m_instances[IType_atomic::CODE_HALF], nullptr);
    {
        Held<Type_vector> v(Type_vector::get_instance(IType_atomic::CODE_HALF, 2));
        EXPECT_EQ(Type_atomic::m_instances[IType_atomic::CODE_HALF], v->get_element_type());
    }
    EXPECT_EQ(Type_atomic::m_instances[IType_atomic::CODE_HALF], nullptr);
    EXPECT_EQ(Type_vector::m_half_instances[2], nullptr);
}

TEST(Type_vector, equals)
{
    Held<Type_vector> f3(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3));
    Held<Type_vector> f4(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 4));
    Held<Type_vector> d3(Type_vector::get_instance(IType_atomic::CODE_DOUBLE, 3));
    // The twin is a second object of the same shape, so its equality shows that shape and element
    // are compared, not addresses. f4 differs only in size and d3 only in element.
    Held<Type_vector> twin(new Type_vector(IType_atomic::CODE_FLOAT, 3));
    Held<IType> alias(Type_alias::get_instance(f3, "Vec3", 0));
    Held<Type_atomic> f(Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    EXPECT_TRUE(f3->equals(f3));
    EXPECT_TRUE(f3->equals(twin));
    EXPECT_TRUE(f3->equals(alias));
    EXPECT_FALSE(f3->equals(f4));
    EXPECT_FALSE(f3->equals(d3));
    EXPECT_FALSE(f3->equals(f));
}

// One row of expected matrix measures, rows before columns: float3x2 has 3 rows and 2 columns and
// takes 3 * 2 * 4 = 24 bytes.
struct Matrix_case {
    Code code;
    int rows;
    int columns;
    const char* name;
    int bytes;
    int alignment;
};

TEST(Type_matrix, names_and_layout_of_every_shape)
{
    const struct {
        Code code;
        const char* word;
        int element;
    } elements[] = {{IType_atomic::CODE_HALF, "half", 4},
                    {IType_atomic::CODE_FLOAT, "float", 4},
                    {IType_atomic::CODE_DOUBLE, "double", 8}};
    // Covers 27 shapes, three codes by three row counts by three column counts. The expected name
    // and size are worked out from the loop variables: double, 3 and 4 give double3x4 of 3 * 4 * 8
    // = 96 bytes.
    for (const auto& e : elements)
        for (int rows = 2; rows <= 4; ++rows)
            for (int columns = 2; columns <= 4; ++columns) {
                std::string name =
                    e.word + std::to_string(rows) + "x" + std::to_string(columns);
                SCOPED_TRACE(name);
                Held<Type_matrix> m(Type_matrix::get_instance(e.code, rows, columns));
                ASSERT_NE(m.get(), nullptr);
                EXPECT_EQ(m->get_kind(), IType::KIND_MATRIX);
                EXPECT_EQ(m->get_name(), name);
                EXPECT_EQ(m->to_string(-1), name);
                EXPECT_EQ(std::string(m->to_string(1)), "\t" + name);
                EXPECT_EQ(m->size_of(), rows * columns * e.element);
                EXPECT_EQ(m->alignment(), e.element);
                EXPECT_EQ(m->get_rows(), rows);
                EXPECT_EQ(m->get_columns(), columns);
                EXPECT_EQ(m->get_element_type(), Type_atomic::m_instances[e.code]);
                EXPECT_EQ(shape_tests(m), "matrix ");
                EXPECT_EQ(m->as_matrix(), m.get());
                EXPECT_EQ(m->as_vector(), nullptr);
            }
}

TEST(Type_matrix, measures_of_the_largest_shapes)
{
    const Matrix_case cases[] = {
        {IType_atomic::CODE_FLOAT, 4, 4, "float4x4", 64, 4},
        {IType_atomic::CODE_HALF, 4, 4, "half4x4", 64, 4},
        {IType_atomic::CODE_DOUBLE, 4, 4, "double4x4", 128, 8},
        {IType_atomic::CODE_FLOAT, 3, 2, "float3x2", 24, 4},
    };
    for (const Matrix_case& c : cases) {
        SCOPED_TRACE(c.name);
        Held<Type_matrix> m(Type_matrix::get_instance(c.code, c.rows, c.columns));
        EXPECT_STREQ(m->get_name(), c.name);
        EXPECT_EQ(m->size_of(), c.bytes);
        EXPECT_EQ(m->alignment(), c.alignment);
    }
}

TEST(Type_matrix, unnamed_shapes_still_print)
{
    // get_instance accepts a single column, but such a shape has no name, so only the text built
    // at indent 0 tells what it is.
    Held<Type_matrix> m(Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 3, 1));
    EXPECT_STREQ(m->get_name(), "");
    EXPECT_STREQ(m->to_string(0), "float3x1");
    // get_instance refuses int matrices, hence the direct construction.
    Held<Type_matrix> odd(new Type_matrix(IType_atomic::CODE_INT, 2, 2));
    EXPECT_STREQ(odd->get_name(), "");
    EXPECT_STREQ(odd->to_string(0), "int2x2");
}

TEST(Type_matrix, no_shared_matrix_of_other_codes_or_shapes)
{
    EXPECT_EQ(Type_matrix::get_instance(IType_atomic::CODE_INT, 2, 2), nullptr);
    EXPECT_EQ(Type_matrix::get_instance(IType_atomic::CODE_BOOL, 2, 2), nullptr);
    EXPECT_EQ(Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 5, 2), nullptr);
    EXPECT_EQ(Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 2, -1), nullptr);
}

TEST(Type_matrix, shared_and_rebuilt_after_the_last_release)
{
    Held<Type_atomic> f(Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    Held<Type_matrix> a(Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 4, 4));
    Held<Type_matrix> b(Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 4, 4));
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(count_of(a.get()), 2);
    // The table is flat with five entries per step of the first dimension, so 4 by 4 lands in slot
    // 4 * 5 + 4 = 24.
    EXPECT_EQ(Type_matrix::m_float_instances[4 * 5 + 4], a.get());
    // One object with two holders: the slot empties only after the second reset.
    a.reset();
    b.reset();
    EXPECT_EQ(Type_matrix::m_float_instances[4 * 5 + 4], nullptr);
    Held<Type_matrix> again(Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 4, 4));
    EXPECT_EQ(count_of(again.get()), 1);
    EXPECT_EQ(again->get_element_type(), f.get());
}

TEST(Type_matrix, equals)
{
    Held<Type_matrix> a(Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 3, 2));
    Held<Type_matrix> twin(new Type_matrix(IType_atomic::CODE_FLOAT, 3, 2));
    // Two by three has the same element type and the same 24 bytes as three by two, so this pair
    // tells whether rows and columns are compared one by one.
    Held<Type_matrix> transposed(Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 2, 3));
    Held<Type_matrix> dbl(Type_matrix::get_instance(IType_atomic::CODE_DOUBLE, 3, 2));
    Held<IType> alias(Type_alias::get_instance(a, "M", 0));
    Held<Type_vector> v(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3));
    EXPECT_TRUE(a->equals(twin));
    EXPECT_TRUE(a->equals(alias));
    EXPECT_FALSE(a->equals(transposed));
    EXPECT_FALSE(a->equals(dbl));
    EXPECT_FALSE(a->equals(v));
}

} // namespace
