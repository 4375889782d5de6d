/*
 * Pins down lattice gradient noise in one to four dimensions, from its permutation table up to the
 * turbulence sum. Cell coordinates are hashed through the table, the hash selects a gradient, and
 * the corner contributions are blended; the tiled variants wrap the cell numbers first with
 * tile_mod. The free functions agree with a default-constructed Noise, while a Noise built from a
 * seed works on its own reshuffled table. The tests follow that order, so when several fail, the
 * first one is closest to the cause.
 */
#include "base/math/math_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using QV::MATH::Noise;
using QV::MATH::Vector2f;
using QV::MATH::Vector3f;
using QV::MATH::Vector4f;

TEST(Permutation, DefaultTableIsAPermutationWithKnownEnds)
{
    // 256 distinct values with minimum 0 and maximum 255 mean that each byte value occurs exactly
    // once.
    std::set<int> seen(QV::MATH::g_permutation, QV::MATH::g_permutation + 256);
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 255);
    const unsigned char head[] = {151, 160, 137, 91, 90, 15};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(QV::MATH::g_permutation[i], head[i]) << i;
    EXPECT_EQ(QV::MATH::g_permutation[253], 61);
    EXPECT_EQ(QV::MATH::g_permutation[254], 156);
    EXPECT_EQ(QV::MATH::g_permutation[255], 180);
}

TEST(Permutation, DefaultNoiseRepeatsTheTableInBothHalves)
{
    Noise noise;
    const unsigned char* table = noise.get_permutation_table();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(table[i], QV::MATH::g_permutation[i]) << i;
        // The repeated half lets a table value plus another byte, at most 255 + 255 = 510, be used
        // as an index without masking.
        EXPECT_EQ(table[i + 256], table[i]) << i;
    }
}

TEST(Permutation, ReshuffleKeepsAPermutationAndBothHalves)
{
    // The seed is first mixed as seed * 0x5391313D + 0x22FC2945 modulo 2^32. Seed 0 leaves
    // 0x22FC2945, and its top byte is k.
    Noise noise(0); // k = 0x22
    const unsigned char* table = noise.get_permutation_table();
    std::set<int> seen(table, table + 256);
    EXPECT_EQ(seen.size(), 256u);
    // Needed because an untouched default table would pass the other two checks as well.
    bool differs = false;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(table[i + 256], table[i]) << i;
        differs = differs || table[i] != QV::MATH::g_permutation[i];
    }
    EXPECT_TRUE(differs);
}

TEST(Permutation, SeedWithZeroShiftLeavesTheDefaultTable)
{
    // 0xFAF83757 * 0x5391313D + 0x22FC2945 is below 2^24 modulo 2^32: every entry swaps
    // with itself.
    Noise noise(0xFAF83757u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(noise.get_permutation_table()[i], QV::MATH::g_permutation[i]) << i;
}

// Shared by the three- and four-dimensional tests; the coordinates are fixed in each test.
struct Gradient3_case {
    int hash;
    float expected;
};

TEST(Gradient, ThreeDimensionalTable)
{
    // At (x, y, z) = (1, 2, 4).
    const Gradient3_case cases[] = {
        {0, 3.0f},   {1, 1.0f},   {2, -1.0f},  {3, -3.0f}, {4, 2.0f},  {5, 3.0f},
        {6, 0.0f},   {7, -5.0f},  {8, 3.0f},   {9, 2.0f},  {10, 1.0f}, {11, -6.0f},
        {12, 3.0f},  {13, 2.0f},  {14, 1.0f},  {15, -6.0f}, {16, 3.0f}, {255, -6.0f},
    };
    // Hash 16 repeats the value of 0 and 255 that of 15, so bits above the low four have no effect
    // in these cases.
    for (const Gradient3_case& c : cases)
        EXPECT_FLOAT_EQ(Noise::gradient(c.hash, 1.0f, 2.0f, 4.0f), c.expected) << c.hash;
}

TEST(Gradient, FourDimensionalTable)
{
    // At (x, y, z, w) = (1, 2, 4, 8); s = (hash & 31) >> 3 picks the three coordinates.
    const Gradient3_case cases[] = {
        {0, -14.0f},  // s 0: (y, z, w), all negated
        {7, 14.0f},   // s 0: none negated
        {5, 6.0f},    // s 0: a = y kept, b = -z, c = w kept: 8 + (2 - 4)
        {8, -11.0f},  // s 1: (w, x, y) all negated
        {15, 11.0f},  // s 1: none negated
        {16, -13.0f}, // s 2: (z, w, x) all negated
        {23, 13.0f},  // s 2
        {24, -14.0f}, // s 3 behaves like s 0
        {32, -14.0f}, // bit 5 does not matter
    };
    // Each of the low three bits keeps the sign of one term when set and negates it when clear.
    // Hash 16 has s = 2 and no low bits, so the result is -(4 + 8 + 1) = -13.
    for (const Gradient3_case& c : cases)
        EXPECT_FLOAT_EQ(Noise::gradient(c.hash, 1.0f, 2.0f, 4.0f, 8.0f), c.expected) << c.hash;
}

TEST(TileMod, PositiveNegativeAndZeroPeriod)
{
    EXPECT_EQ(Noise::tile_mod(5, 4), 1);
    EXPECT_EQ(Noise::tile_mod(4, 4), 0);
    EXPECT_EQ(Noise::tile_mod(0, 7), 0);
    // The % operator truncates toward zero and would give -1 here. Multiplying the magnitude by
    // period - 1 is the same as negating it modulo the period, and the result stays in [0,
    // period).
    EXPECT_EQ(Noise::tile_mod(-1, 4), 3); // (3 * 1) mod 4
    EXPECT_EQ(Noise::tile_mod(-2, 4), 2); // (3 * 2) mod 4
    EXPECT_EQ(Noise::tile_mod(-3, 5), 2); // (4 * 3) mod 5
    // Period 0 returns the value as it is, which also avoids a division by zero.
    EXPECT_EQ(Noise::tile_mod(9, 0), 9);
}

struct Noise3_case {
    float x, y, z;
    float expected;
};

TEST(Snoise, FixedValuesInThreeDimensions)
{
    // The points include negative cells and one beyond 256: 300.75 lies in cell 300, which uses
    // the table like cell 300 - 256 = 44. The expected values are recorded results, with a
    // tolerance for float rounding.
    const Noise3_case cases[] = {
        {0.5f, 0.0f, 0.0f, 0.5f},
        {0.25f, 0.5f, 0.75f, -0.30807877f},
        {1.3f, -2.7f, 5.1f, 0.04552979f},
        {-0.6f, 10.2f, -3.3f, -0.36799765f},
        {123.456f, 0.5f, -7.25f, -0.07842276f},
        {300.75f, 0.1f, 0.2f, 0.10647781f},
    };
    for (const Noise3_case& c : cases)
        EXPECT_NEAR(QV::MATH::snoise(Vector3f(c.x, c.y, c.z)), c.expected, 2e-5)
            << c.x << " " << c.y << " " << c.z;
}

TEST(Snoise, FixedValuesInFourDimensions)
{
    struct Case {
        Vector4f p;
        float expected;
    };
    const Case cases[] = {
        {Vector4f(0.25f, 0.5f, 0.75f, 0.125f), -0.00062917f},
        {Vector4f(1.3f, -2.7f, 5.1f, -0.4f), -0.08441187f},
        {Vector4f(-8.5f, 3.3f, 0.9f, 12.6f), 0.23432058f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(QV::MATH::snoise(c.p), c.expected, 2e-5) << c.p.x;
}

TEST(Snoise, WholeNumberPointsGiveZero)
{
    // On a lattice point the offset to its own corner is zero, so the gradient product vanishes,
    // and the blend gives the other corners no weight. 255 and 256 sit on either side of the
    // table's wrap.
    const float values[] = {0.0f, 1.0f, -1.0f, 7.0f, -13.0f, 255.0f, 256.0f, 1000.0f};
    for (float x : values)
        for (float y : values) {
            EXPECT_EQ(QV::MATH::snoise(Vector3f(x, y, 3.0f)), 0.0f) << x << " " << y;
            EXPECT_EQ(QV::MATH::snoise(Vector4f(x, y, -2.0f, 5.0f)), 0.0f) << x << " " << y;
        }
}

TEST(Snoise, LowerDimensionsFillZeros)
{
    const float xs[] = {0.1f, 0.5f, -3.7f, 42.42f};
    for (float x : xs) {
        EXPECT_EQ(QV::MATH::snoise(x), QV::MATH::snoise(Vector3f(x, 0.0f, 0.0f))) << x;
        EXPECT_EQ(QV::MATH::snoise(Vector2f(x, 0.3f)), QV::MATH::snoise(Vector3f(x, 0.3f, 0.0f)))
            << x;
    }
}

TEST(Snoise, RepeatsEvery256Cells)
{
    const Vector3f p(0.3f, 1.7f, 2.2f);
    // Adding 256 costs fraction bits: floats there are 2^-15 apart, so 0.3 shifts by up to 1.5e-5.
    // Hence a tolerance instead of equality.
    EXPECT_NEAR(QV::MATH::snoise(p), QV::MATH::snoise(Vector3f(p.x + 256.0f, p.y, p.z)), 1e-4);
}

TEST(Snoise, NonFiniteAndHugeCoordinatesStayFinite)
{
    // Far outside the range of int, where a direct conversion is undefined. Infinity minus its own
    // floor would be NaN, so it needs the same care.
    const float big = 3.0e38f;
    EXPECT_TRUE(std::isfinite(QV::MATH::snoise(Vector3f(big, -big, 0.5f))));
    EXPECT_TRUE(std::isfinite(QV::MATH::snoise(Vector4f(big, 0.25f, -big, 1e20f))));
    const float inf = INFINITY;
    EXPECT_TRUE(std::isfinite(QV::MATH::snoise(Vector3f(inf, 0.5f, 0.5f))));
}

TEST(SnoiseTile, PeriodDividing256IsSeamless)
{
    // At the end of the tile the upper corner wraps back to cell 0, so the value meets the
    // one at the start of the tile.
    const float y = 0.37f, z = 0.81f;
    // The left point stops 1e-4 short of the seam, so the tolerance has to cover the slope of the
    // noise over that gap.
    EXPECT_NEAR(QV::MATH::snoise_tile(Vector3f(3.9999f, y, z), 4),
                QV::MATH::snoise_tile(Vector3f(0.0f, y, z), 4), 1e-3);
    EXPECT_NEAR(QV::MATH::snoise_tile(Vector2f(7.9999f, y), 8),
                QV::MATH::snoise_tile(Vector2f(0.0f, y), 8), 1e-3);
    EXPECT_NEAR(QV::MATH::snoise_tile(Vector4f(1.9999f, y, z, 0.5f), 2),
                QV::MATH::snoise_tile(Vector4f(0.0f, y, z, 0.5f), 2), 1e-3);
    // Without tiling the two differ.
    EXPECT_GT(std::fabs(QV::MATH::snoise(Vector3f(3.9999f, y, z)) -
                        QV::MATH::snoise(Vector3f(0.0f, y, z))),
              1e-3);
}

TEST(SnoiseTile, InsideTheTileMatchesUntiledNoise)
{
    // Away from the last cell nothing wraps.
    const Vector3f p(1.25f, 0.5f, 2.75f);
    // The highest corner used is cell 3, below the period of 8, so the wrapped and unwrapped cell
    // numbers are identical and the results match exactly.
    EXPECT_EQ(QV::MATH::snoise_tile(p, 8), QV::MATH::snoise(p));
    EXPECT_EQ(QV::MATH::snoise_tile(0.4f, 16), QV::MATH::snoise(0.4f));
    // A period of 256 wraps cell 255 to 0, the same entry as 256.
    const Vector3f q(255.5f, 0.25f, 0.75f);
    EXPECT_EQ(QV::MATH::snoise_tile(q, 256), QV::MATH::snoise(q));
}

TEST(SnoiseTile, ZeroPeriodDoesNotWrap)
{
    const Vector3f p(3.5f, 0.5f, 0.5f);
    EXPECT_EQ(QV::MATH::snoise_tile(p, 0), QV::MATH::snoise(p));
}

TEST(NoiseObject, ReshuffledTableChangesTheNoise)
{
    Noise plain, shuffled(12345u);
    const Vector3f p(0.25f, 0.5f, 0.75f);
    // Ties the object to the free functions: both must use the same default table.
    EXPECT_EQ(plain.get(p), QV::MATH::snoise(p));
    EXPECT_NE(shuffled.get(p), plain.get(p));
}

TEST(Turbulence, EmptyRangeGivesTheOffset)
{
    const Vector3f p(0.1f, 0.2f, 0.3f);
    // Frequencies run from the second argument up to, but not including, the third. With no octave
    // to add, only the constant offset of -0.3 is left.
    EXPECT_FLOAT_EQ(QV::MATH::turbulence(p, 4.0f, 4.0f), -0.3f);
    EXPECT_FLOAT_EQ(QV::MATH::turbulence(p, 8.0f, 2.0f), -0.3f);
}

TEST(Turbulence, NonPositiveStartEndsAtOnce)
{
    const Vector3f p(0.1f, 0.2f, 0.3f);
    // Doubling 0 or a negative start would not reach the upper limit, so the loop has to stop
    // before its first octave.
    EXPECT_FLOAT_EQ(QV::MATH::turbulence(p, 0.0f, 2.0f), -0.3f);
    EXPECT_FLOAT_EQ(QV::MATH::turbulence(p, -1.0f, 2.0f), -0.3f);
}

TEST(Turbulence, OneOctaveIsShiftedNoise)
{
    const Vector3f p(0.3f, 0.6f, 0.9f);
    // Frequency 1 is below 2 but the next one, 2, is not, so a single octave remains. Its x
    // coordinate is shifted by 123.456 and its absolute value is taken.
    const float expected =
        std::fabs(QV::MATH::snoise(Vector3f(p.x + 123.456f, p.y, p.z))) - 0.3f;
    EXPECT_FLOAT_EQ(QV::MATH::turbulence(p, 1.0f, 2.0f), expected);
    // The line above would still pass if snoise itself changed; the recorded number would not.
    EXPECT_NEAR(QV::MATH::turbulence(p, 1.0f, 2.0f), -0.05868653f, 2e-5);
}

TEST(Turbulence, ThreeOctavesFixedValue)
{
    // The octaves are 1, 2 and 4; 8 is the excluded limit.
    EXPECT_NEAR(QV::MATH::turbulence(Vector3f(0.3f, 0.6f, 0.9f), 1.0f, 8.0f), 0.10936051f, 5e-5);
}

} // namespace
