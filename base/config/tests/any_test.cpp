/*
 * Checks the type-erased holder any and the small math types of qv/math.h. The holder cases read
 * through any_cast on an address, which gives a pointer to the held value or null when the type
 * differs, so a mismatch can be tested without exceptions. The math cases pin layout, indexing and
 * bounds, partly at compile time through static_assert. Each case builds its own values, so their
 * order does not matter.
 */
#include "base/config/any.h"
#include "qv/math.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QV::detail::any;
using QV::detail::any_cast;

namespace {

TEST(Any, EmptyValueHoldsVoid)
{
    any value;
    EXPECT_TRUE(value.empty());
    EXPECT_TRUE(value.type() == typeid(void));
    // Null comes back both for an empty holder and for a null holder pointer, so a caller needs no
    // check before the cast.
    EXPECT_EQ(any_cast<int>(&value), nullptr);
    EXPECT_EQ(any_cast<int>(static_cast<any*>(nullptr)), nullptr);
}

TEST(Any, CastNeedsTheExactType)
{
    any value = 3;
    ASSERT_NE(any_cast<int>(&value), nullptr);
    EXPECT_EQ(*any_cast<int>(&value), 3);
    // The match is on the type itself, not on size or value: unsigned int is as wide as int and
    // could hold 3, yet the cast refuses it.
    EXPECT_EQ(any_cast<unsigned int>(&value), nullptr);
    EXPECT_EQ(any_cast<float>(&value), nullptr);
    EXPECT_EQ(any_cast<long>(&value), nullptr);
    EXPECT_TRUE(value.type() == typeid(int));
}

TEST(Any, TextIsHeldAsString)
{
    any value("abc");
    ASSERT_NE(any_cast<std::string>(&value), nullptr);
    EXPECT_EQ(*any_cast<std::string>(&value), "abc");
    const char* null_text = nullptr;
    any empty_text(null_text);
    EXPECT_EQ(*any_cast<std::string>(&empty_text), "");
}

TEST(Any, CopiesAreIndependent)
{
    any a = std::string("one");
    any b(a);
    *any_cast<std::string>(&b) = "two";
    EXPECT_EQ(*any_cast<std::string>(&a), "one");
    any c;
    c = a;
    EXPECT_EQ(*any_cast<std::string>(&c), "one");
    any& same = c;
    c = same; // self-assignment keeps the value
    EXPECT_EQ(*any_cast<std::string>(&c), "one");
    c = 2.5f;
    EXPECT_EQ(*any_cast<float>(&c), 2.5f);
    // Moving leaves the source empty, not just in some valid state, and the next line reads c
    // after the move to pin that.
    any moved(std::move(c));
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(*any_cast<float>(&moved), 2.5f);
}

TEST(Any, HoldsListsAndVectors)
{
    std::vector<any> list = {any(1.0f), any("x")};
    any value(list);
    // The elements are holders too, so reading one takes two casts: first to the list, then to the
    // type of the element.
    const std::vector<any>* held = any_cast<std::vector<any>>(&value);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->size(), 2u);
    EXPECT_EQ(*any_cast<float>(&(*held)[0]), 1.0f);

    any v = qv::math::Vector<float, 3>(1, 2, 3);
    const qv::math::Vector<float, 3>* vec = any_cast<qv::math::Vector<float, 3>>(&v);
    ASSERT_NE(vec, nullptr);
    EXPECT_EQ(vec->z, 3.0f);
}

TEST(Any, ConstCast)
{
    const any value = true;
    const bool* held = any_cast<bool>(&value);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(*held);
}

TEST(Math, VectorLayout)
{
    static_assert(sizeof(qv::math::Vector<float, 3>) == 3 * sizeof(float), "three floats");
    static_assert(sizeof(qv::math::Vector<double, 4>) == 4 * sizeof(double), "four doubles");
    static_assert(sizeof(qv::math::Vector<unsigned char, 4>) == 4, "four bytes");
    qv::math::Vector<float, 4> v(1, 2, 3, 4);
    const float* raw = &v.x;
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[3], 4);
    EXPECT_EQ(v[2], 3);
    v[1] = 7;
    EXPECT_EQ(v.y, 7);
    typedef qv::math::Vector<double, 2> V2;
    EXPECT_TRUE(V2() == V2(0, 0));
    EXPECT_TRUE(V2(1, 0) != V2(0, 0));
    qv::math::Vector<float, 6> six;
    six[5] = 1;
    EXPECT_EQ(six[5], 1);
    EXPECT_EQ(six.size(), 6u);
}

TEST(Math, BboxContainsItsCorners)
{
    typedef qv::math::Vector<float, 3> V;
    static_assert(sizeof(qv::math::Bbox<float, 3>) == 6 * sizeof(float), "two corners");
    const qv::math::Bbox<float, 3> box(V(0, 0, 0), V(1, 2, 3));
    // Both corners belong to the box. One component out of range is enough to put a point outside:
    // 1.01 is above the x maximum of 1, and -0.01 is below the y minimum of 0.
    EXPECT_TRUE(box.contains(V(0, 0, 0)));
    EXPECT_TRUE(box.contains(V(1, 2, 3)));
    EXPECT_TRUE(box.contains(V(0.5f, 1, 2)));
    EXPECT_FALSE(box.contains(V(1.01f, 1, 1)));
    EXPECT_FALSE(box.contains(V(0.5f, -0.01f, 1)));
}

TEST(Math, MatrixIsRowMajor)
{
    static_assert(sizeof(qv::math::Matrix<double, 4, 4>) == 16 * sizeof(double), "sixteen");
    qv::math::Matrix<double, 4, 4> m;
    m(1, 2) = 5;
    // Row 1, column 2 is flat index 4 * 1 + 2 = 6; column-major storage would put it at 4 * 2 + 1
    // = 9.
    EXPECT_EQ(m[4 * 1 + 2], 5);
    const qv::math::Matrix<double, 4, 4> id = qv::math::Matrix<double, 4, 4>::identity();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(id(i, j), i == j ? 1.0 : 0.0);
}

} // namespace
