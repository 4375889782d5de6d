// Value transfer from a shader instance's parameter values into the program's uniform copies.
#include "opengl/glsl/hwshd_glsl_uniform_kvd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

typedef SHADERDB::Leaf_parameter_value Value;

// Stands in for what the driver reports about one uniform. The name and location are arbitrary
// here, because the cases differ just in GL type and array size.
Hwshd_glsl_prog::Uniform_information uniform(unsigned type, int size)
{
    Hwshd_glsl_prog::Uniform_information u;
    u.name = "kvd_x";
    u.location = 4;
    u.type = type;
    u.size = size;
    return u;
}

TEST(Uniform_kvd_variable, copies_at_most_the_items_the_value_has)
{
    struct Case {
        const char* what;
        unsigned type;
        int size;
        Value value;
        std::vector<float> expected;
    };
    const float four[4] = {1, 2, 3, 4};
    const double twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const int ints[2] = {-3, 9};
    const bool flags[3] = {true, false, true};
    // The number of floats expected is the component count times the size: a vec3 of size 3 has
    // nine, so four source values leave five zeros, and a vec2 of size 2 has four, so values 5 to
    // 12 are dropped.
    const Case cases[] = {
        {"a colour into a vec4", GL_FLOAT_VEC4, 1, Value(four, 4, 0), {1, 2, 3, 4}},
        // The driver lists vec3 lights[3] once, as "lights[0]" of size 3: the whole array.
        {"an array shorter than the uniform", GL_FLOAT_VEC3, 3, Value(four, 4, 0),
         {1, 2, 3, 4, 0, 0, 0, 0, 0}},
        {"more items than the uniform holds", GL_FLOAT_VEC2, 2, Value(twelve, 12, 0), {1, 2, 3, 4}},
        {"ints into floats", GL_FLOAT_VEC2, 1, Value(ints, 2, 0), {-3, 9}},
        {"bools into floats", GL_FLOAT_VEC3, 1, Value(flags, 3, 0), {1, 0, 1}},
        {"an invalid value", GL_FLOAT, 1, Value(), {0}},
        {"an array announcement", GL_FLOAT, 2, Value(5u), {0, 0}},
    };
    for (const Case& c : cases) {
        auto made = make_uniform_kvd_variable(uniform(c.type, c.size), c.value);
        // The cast gives null both for a missing variable and for one of another element type, so
        // the assertion checks both at once.
        auto* v = dynamic_cast<Uniform_kvd_variable<float>*>(made.get());
        ASSERT_NE(nullptr, v) << c.what;
        EXPECT_EQ(c.expected, v->get_values()) << c.what;
        // A fresh variable counts as changed even when its values are all zero, as with the
        // invalid value, so a first upload is not skipped.
        EXPECT_TRUE(v->is_changed()) << c.what;
    }
}

TEST(Uniform_kvd_variable, int_uniforms_and_change_flags)
{
    // Neither number fits an int, and converting such a double directly is undefined in C++; both
    // have to arrive as 0.
    const double huge[2] = {1e30, std::nan("")};
    auto made = make_uniform_kvd_variable(uniform(GL_INT_VEC2, 1), Value(huge, 2, 0));
    auto* v = dynamic_cast<Uniform_kvd_variable<int>*>(made.get());
    ASSERT_NE(nullptr, v);
    EXPECT_EQ((std::vector<int>{0, 0}), v->get_values());
    const int same[2] = {0, 0};
    // Setting equal values clears the flag that construction left set, so it describes the latest
    // call and is not cumulative.
    v->set_uniform_variable_values(Value(same, 2, 0));
    EXPECT_FALSE(v->is_changed());
    const int other[2] = {0, 5};
    v->set_uniform_variable_values(Value(other, 2, 0));
    EXPECT_TRUE(v->is_changed());
    EXPECT_EQ(5, v->get_values()[1]);

    // NaN is unequal to itself, so setting the same NaN again still reports a change.
    const float nan = std::nanf("");
    auto f = make_uniform_kvd_variable(uniform(GL_FLOAT, 1), Value(&nan, 1, 0));
    f->set_uniform_variable_values(Value(&nan, 1, 0));
    EXPECT_TRUE(static_cast<Uniform_kvd_variable<float>*>(f.get())->is_changed());

    // Samplers and non-square matrices get no value variable, so callers must expect null.
    EXPECT_EQ(nullptr, make_uniform_kvd_variable(uniform(GL_SAMPLER_2D, 1), Value(&nan, 1, 0)));
    EXPECT_EQ(nullptr, make_uniform_kvd_variable(uniform(GL_FLOAT_MAT2x3, 1), Value(&nan, 1, 0)));
}

TEST(Uniform_kvd_texture, takes_only_tags)
{
    // The second argument, 17, is the tag the texture starts with; the float below must leave it
    // in place.
    Uniform_kvd_texture t(2, 17, 5, GL_SAMPLER_2D);
    const float f = 3.0f;
    t.set_uniform_variable_values(Value(&f, 1, 0));
    EXPECT_EQ(17u, t.get_texture_tag());
    const unsigned tag = 42;
    SHADERDB::Leaf_parameter_value value(&tag, 1, 0);
    t.set_uniform_variable_values(value);
    // An unsigned source makes a value of type TAG, which is why 42 is accepted where 3.0f was
    // not.
    ASSERT_EQ(int(Value::TAG), value.type());
    EXPECT_EQ(42u, t.get_texture_tag());
}

} // namespace
} // namespace HWSHADER
} // namespace QV
