/*
 * Checks a 48-bit linear congruential generator whose state is three 16-bit words, lowest word
 * first. random() advances the global random_seed, so the tests that use it seed it first, while
 * erandom() advances an array owned by the caller.
 */
#include "base/math/math_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

TEST(Random, SrandomZeroStateAndFirstValue)
{
    QV::MATH::srandom(0);
    EXPECT_EQ(QV::MATH::random_seed[0], 0x330E);
    EXPECT_EQ(QV::MATH::random_seed[1], 0);
    EXPECT_EQ(QV::MATH::random_seed[2], 0);
    // One step from state 0x330E: x * 0x5DEECE66D + 0xB modulo 2^48. Scaling by 2^-48 is exact
    // because a double holds 53 bits, so == is allowed.
    EXPECT_EQ(QV::MATH::random(), std::ldexp(double(0x2BBB62DC5101ull), -48));
}

TEST(Random, SrandomSplitsTheSeed)
{
    QV::MATH::srandom(0x12345678u);
    EXPECT_EQ(QV::MATH::random_seed[0], 0x330E);
    EXPECT_EQ(QV::MATH::random_seed[1], 0x5678);
    EXPECT_EQ(QV::MATH::random_seed[2], 0x1234);
}

TEST(Random, InitResetsTheSequence)
{
    QV::MATH::random_init();
    const double first = QV::MATH::random();
    const double second = QV::MATH::random();
    QV::MATH::random_init();
    EXPECT_EQ(QV::MATH::random(), first);
    EXPECT_EQ(QV::MATH::random(), second);
    EXPECT_NE(first, second);
}

TEST(Random, MatchesTheCLibraryGenerator)
{
    // The C library's erand48 runs the same recurrence on the same three words.
    unsigned short ours[3] = {0x330E, 0xABCD, 0x1234};
    unsigned short theirs[3] = {0x330E, 0xABCD, 0x1234};
    for (int i = 0; i < 1000; ++i) {
        const double a = QV::MATH::erandom(ours);
        const double b = ::erand48(theirs);
        ASSERT_EQ(a, b) << i;
        ASSERT_EQ(ours[0], theirs[0]);
        ASSERT_EQ(ours[1], theirs[1]);
        ASSERT_EQ(ours[2], theirs[2]);
        ASSERT_GE(a, 0.0);
        ASSERT_LT(a, 1.0);
    }
}

TEST(Random, AllOnesStateStaysBelowOne)
{
    // The largest possible result is 1 - 2^-48, which a double represents without rounding up to
    // 1.
    unsigned short state[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    for (int i = 0; i < 100; ++i) {
        const double v = QV::MATH::erandom(state);
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 1.0);
    }
}

} // namespace
