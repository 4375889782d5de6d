/*
 * Exercises the typed buffer that carries simple values between VSDK value iterators and the
 * shader database, and the helpers around it. The first tests use the buffer alone, for its
 * component limits, raw bytes and conversions. The next two go through an iterator built on a VSDK
 * type: a value set there is read into a buffer, or a filled buffer is written back, with refusals
 * checked through captured error messages. The last test walks textual paths through nested types.
 * Iterators are put on their first position before use, which a shared helper sees to.
 */
#include "shaderdb/shaderdb_vsdk_types.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/value_iterator.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace QV;
using namespace QV::VSDK;
using QV::SHADERDB::Value_buffer;
using QV::VSDK::Type_alias;
using QV::VSDK::Type_array;
using QV::VSDK::Type_atomic;
using QV::VSDK::Type_enum;
using QV::VSDK::Type_matrix;
using QV::VSDK::Type_struct;
using QV::VSDK::Type_vector;
using QV::VSDK::Value_iterator_imp;

namespace {

struct Release {
    void operator()(Interface* object) const
    {
        if (object)
            object->release();
    }
};
// A pointer from new or get_instance() is held as the owner of one reference, which is given back
// by release() rather than delete at the end of the scope.
template <class T>
using Held = std::unique_ptr<T, Release>;

Held<Value_iterator_imp> iterator_over(IType* type, const void* value = nullptr)
{
    Held<Value_iterator_imp> it(new Value_iterator_imp(type, value));
    it->to_first();
    return it;
}

TEST(Value_buffer, component_limits_and_sizes)
{
    Value_buffer b;
    EXPECT_FALSE(b.is_valid());
    // The accepted range is 1 to 16: both 0 and 17 are refused. Asking about a size leaves the
    // buffer as it was, so its count is still 0 afterwards.
    EXPECT_TRUE(b.check_comps(16));
    EXPECT_FALSE(b.check_comps(17));
    EXPECT_EQ(b.get_count(), 0);
    EXPECT_FALSE(b.check_comps(0));

    // Each row holds a copy of its buffer, so the expectations also cover copying. Five bools take
    // 5 bytes at one byte each and three doubles 3 * 8 = 24; text has no raw bytes and is reached
    // through get_string() instead.
    struct Case {
        const char* title;
        Value_buffer buffer;
        size_t raw;
        bool has_raw;
    };
    const bool bools[5] = {true, false, true, false, true};
    const double doubles[3] = {1, 2, 3};
    Value_buffer b5, d3, s;
    b5.write(bools, 5);
    d3.write(doubles, 3);
    s.write_string("tex.png");
    for (const Case& c : std::vector<Case>{{"five bools", b5, 5, true},
                                           {"three doubles", d3, 24, true},
                                           {"a string", s, 0, false},
                                           {"invalid", Value_buffer(), 0, false}}) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.buffer.get_raw_size(), c.raw);
        EXPECT_EQ(c.buffer.get_raw() != nullptr, c.has_raw);
    }
    EXPECT_EQ(s.get_string(), "tex.png");
    EXPECT_EQ(d3.get_string(), "");
    EXPECT_EQ(b.access_storage<float>(17), nullptr);
}

TEST(Value_buffer, conversion)
{
    const float floats[3] = {1.5f, 2.0f, 3.0f};
    Value_buffer f3;
    f3.write(floats, 3);

    Value_buffer out;
    ASSERT_TRUE(f3.convert_to(Value_buffer::DOUBLE, out));
    EXPECT_EQ(out.get_base_type(), Value_buffer::DOUBLE);
    ASSERT_EQ(out.get_count(), 3);
    double d[3];
    std::memcpy(d, out.get_raw(), sizeof d);
    EXPECT_EQ(d[0], 1.5);
    EXPECT_EQ(d[2], 3.0);

    ASSERT_TRUE(f3.convert_to(Value_buffer::INT, out));
    int i[3];
    std::memcpy(i, out.get_raw(), sizeof i);
    // Conversion to int drops the fraction, so 1.5 becomes 1 and not 2.
    EXPECT_EQ(i[0], 1);

    // A refused conversion must leave its target alone: this one starts with a single float and
    // still has that base type after two failures.
    Value_buffer untouched;
    untouched.write(floats, 1);
    EXPECT_FALSE(f3.convert_to(Value_buffer::STRING, untouched));
    EXPECT_FALSE(f3.convert_to(Value_buffer::BOOL, untouched));
    EXPECT_EQ(untouched.get_base_type(), Value_buffer::FLOAT);

    const bool flag = true;
    Value_buffer b;
    b.write(&flag, 1);
    EXPECT_FALSE(b.convert_to(Value_buffer::FLOAT, untouched));

    // An invalid source is no failure: the call succeeds and passes the invalid state on, which
    // wipes the float held by the target.
    EXPECT_TRUE(Value_buffer().convert_to(Value_buffer::FLOAT, untouched));
    EXPECT_FALSE(untouched.is_valid());
}

// Reads of one type each: the buffer's base type, count and first components.
TEST(Value_buffer, reading_simple_values)
{
    LOG::TESTING::Log_capture log(0xFFF);
    Held<Type_vector> dvec3(Type_vector::get_instance(IType_atomic::CODE_DOUBLE, 3));
    Held<Type_vector> fvec5(new Type_vector(IType_atomic::CODE_FLOAT, 5));
    Held<Type_atomic> spectrum(Type_atomic::get_instance(IType_atomic::CODE_SPECTRUM));
    Held<Type_atomic> integer(Type_atomic::get_instance(IType_atomic::CODE_INT));
    Held<Type_alias> colour(Type_alias::get_instance_color());
    Held<Type_struct> plain(Type_struct::get_instance("plain"));
    plain->add_field(integer.get(), "n");

    {
        auto it = iterator_over(spectrum.get());
        ASSERT_TRUE(it->set_spectrum(0.25f, 0.5f, 0.75f));
        Value_buffer b;
        ASSERT_TRUE(SHADERDB::read_simple_vsdk_value(it.get(), b));
        EXPECT_EQ(b.get_base_type(), Value_buffer::FLOAT);
        // Three spectrum values arrive as four floats; the added fourth component is 1.
        ASSERT_EQ(b.get_count(), 4);
        float v[4];
        std::memcpy(v, b.get_raw(), sizeof v);
        EXPECT_EQ(v[0], 0.25f);
        EXPECT_EQ(v[3], 1.0f);
    }
    {
        Held<Type_matrix> m22(Type_matrix::get_instance(IType_atomic::CODE_FLOAT, 2, 2));
        auto it = iterator_over(m22.get());
        const float m[4] = {1, 2, 3, 4};
        ASSERT_TRUE(it->set_matrix(m, 4));
        Value_buffer b;
        ASSERT_TRUE(SHADERDB::read_simple_vsdk_value(it.get(), b));
        EXPECT_EQ(b.get_base_type(), Value_buffer::FLOAT);
        EXPECT_EQ(b.get_count(), 4);
    }
    {
        Held<Type_enum> mode(Type_enum::get_instance("mode"));
        mode->add_value("a", 0);
        // The value 7 differs from the entry's position 1, so the check below tells the stored
        // value from an index.
        mode->add_value("b", 7);
        auto it = iterator_over(mode.get());
        ASSERT_TRUE(it->set_integer(7));
        Value_buffer b;
        ASSERT_TRUE(SHADERDB::read_simple_vsdk_value(it.get(), b));
        int v = 0;
        ASSERT_TRUE(b.get_ints(&v, 1));
        EXPECT_EQ(v, 7);
    }
    {
        auto it = iterator_over(colour.get());
        ASSERT_TRUE(it->set_color(1, 0, 0, 0.5f));
        Value_buffer b;
        ASSERT_TRUE(SHADERDB::read_simple_vsdk_value(it.get(), b));
        EXPECT_EQ(b.get_count(), 4);
    }
    // Checked before the refusals start, because from there on the log is meant to hold errors.
    EXPECT_TRUE(log.empty()) << log.all_text();

    auto vec5 = iterator_over(fvec5.get());
    Value_buffer b;
    EXPECT_FALSE(SHADERDB::read_simple_vsdk_value(vec5.get(), b));
    EXPECT_FALSE(b.is_valid());
    auto str = iterator_over(plain.get());
    EXPECT_FALSE(SHADERDB::read_simple_vsdk_value(str.get(), b));
    // The programming interface moves no double vectors through its float accessors, so
    // the read fails instead of narrowing eight-byte components.
    auto doubles = iterator_over(dvec3.get());
    EXPECT_FALSE(SHADERDB::read_simple_vsdk_value(doubles.get(), b));
    const std::vector<std::string> expected = {
        std::string("VSDK parameter type could not be read: '") + fvec5->get_name() + "'.",
        "VSDK parameter type could not be read: 'plain'.",
        std::string("VSDK parameter type could not be read: '") + dvec3->get_name() + "'."};
    // The whole list is compared, so each refused read has to log exactly one error, in call
    // order.
    EXPECT_EQ(log.texts(LOG::SEV_ERROR), expected);
}

TEST(Value_buffer, writing_simple_values)
{
    LOG::TESTING::Log_capture log(0xFFF);
    Held<Type_vector> fvec3(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3));
    Held<Type_vector> fvec2(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 2));
    Held<Type_atomic> texture(Type_atomic::get_instance(IType_atomic::CODE_TEXTURE2D));

    auto it = iterator_over(fvec3.get());
    // These values are exact in float as well, so narrowing the doubles loses nothing and z can be
    // compared for equality.
    const double d[3] = {0.5, 1.5, 2.5};
    Value_buffer doubles;
    doubles.write(d, 3);
    ASSERT_TRUE(SHADERDB::write_simple_vsdk_value(doubles, it.get()));
    float x = 0, y = 0, z = 0;
    ASSERT_TRUE(it->get_vector3(&x, &y, &z));
    EXPECT_EQ(z, 2.5f);

    auto tex = iterator_over(texture.get());
    Value_buffer name;
    name.write_string("wood.png");
    ASSERT_TRUE(SHADERDB::write_simple_vsdk_value(name, tex.get()));
    EXPECT_STREQ(tex->get_texture2d(), "wood.png");
    EXPECT_TRUE(log.empty()) << log.all_text();

    // An int buffer is never read as floats.
    const int ints[2] = {1, 2};
    Value_buffer wrong;
    // The count of two fits the vector, so the base type is what causes the refusal.
    wrong.write(ints, 2);
    auto vec2 = iterator_over(fvec2.get());
    EXPECT_FALSE(SHADERDB::write_simple_vsdk_value(wrong, vec2.get()));
    ASSERT_EQ(log.count_severity(LOG::SEV_ERROR), 1);
    EXPECT_EQ(log.texts(LOG::SEV_ERROR)[0],
              std::string("VSDK::IValue_iterator error Could not write simple type.") +
                  fvec2->to_string(0));
}

TEST(Value_buffer, subtype_lookup)
{
    Held<Type_atomic> scalar(Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    Held<Type_struct> point(Type_struct::get_instance("point"));
    point->add_field(scalar.get(), "x");
    Held<Type_array> points(Type_array::get_instance(point.get(), 4));
    Held<Type_struct> wrapper(Type_struct::get_instance("wrapper"));
    wrapper->add_field(points.get(), "list");

    struct Case {
        const char* path;
        IType* type;
        IType* expected;
    };
    // The leading p names the parameter and selects nothing. For p.list[1].x the field list gives
    // the array, [1] its element type point, and .x the float. Null comes back for an unknown
    // field, a field asked of an array without an index, an index into a scalar, and a null start
    // type. Results are compared by address, so the lookup has to return the very type object that
    // was put in.
    const std::vector<Case> cases = {
        {"p", points.get(), points.get()},
        {"p[2].x", points.get(), scalar.get()},
        {"p[2]", points.get(), point.get()},
        {"p.list[1].x", wrapper.get(), scalar.get()},
        {"p[2].y", points.get(), nullptr},
        {"p.x", points.get(), nullptr},
        {"p[0]", scalar.get(), nullptr},
        {"p.x", nullptr, nullptr},
        {"p", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SHADERDB::lookup_subtype(c.type, c.path), c.expected);
    }
    // Being a struct is not enough, as point shows, and null is answered with false.
    Held<Type_struct> profile(Type_struct::get_instance_light_profile());
    EXPECT_TRUE(SHADERDB::is_special_struct(profile.get()));
    EXPECT_FALSE(SHADERDB::is_special_struct(point.get()));
    EXPECT_FALSE(SHADERDB::is_special_struct(nullptr));
}

} // namespace
