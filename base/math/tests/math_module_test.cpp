/*
 * Checks the precomputed direction tables, the 16-bit direction codes, and the constant matrices,
 * clamp, RGBE scale factors and double vectors that go with them. Tests on the fixture need a
 * running module, so they go through a handle bound in SetUp; the plain TEST cases use free
 * functions and static data with no handle. A direction code holds a polar row theta in its high
 * byte and an azimuth sector phi in its low byte, and most table checks work out those two angles
 * by hand. Entry lengths are then sampled with a stride, and a last pass compares whole tables bit
 * for bit with reference functions.
 */
#include "base/math/math_module.h"
#include "base/math/testing/direction_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using QV::MATH::Math_module;
using QV::MATH::Vector3f;

const float kPi = 3.14159265358979f;

float length(const Vector3f& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// googletest builds a new fixture object for each test, so the handle is bound again each time. A
// failed ASSERT in SetUp keeps the test body from running, so the bodies can use m_module without
// a null check.
class Math_module_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_handle.bind();
        ASSERT_EQ(m_handle.get_status(), QV::SYSTEM::INITIALIZED);
        m_module = Math_module::s_module_ptr;
        ASSERT_NE(m_module, nullptr);
    }

    QV::SYSTEM::Access_module<Math_module> m_handle{true};
    // Plain copy of the static pointer, taken once after bind(). It is not updated when a test
    // resets the handle, so such a test has to read s_module_ptr again.
    Math_module* m_module = nullptr;
};

TEST_F(Math_module_test, HandleReachesTheRunningInstance)
{
    EXPECT_EQ(m_handle.get(), m_module);
    EXPECT_STREQ(QV::SYSTEM::Module::id_to_name(QV::SYSTEM::M_MATH), "MATH");
}

TEST_F(Math_module_test, InstancePointerFollowsTheModuleLifetime)
{
    m_handle.reset();
    EXPECT_EQ(Math_module::s_module_ptr, nullptr);
    m_handle.bind();
    EXPECT_NE(Math_module::s_module_ptr, nullptr);
}

TEST_F(Math_module_test, StartSeedsTheRandomGenerator)
{
    m_handle.reset();
    // Seed 77 sets the upper two state words to 77 and 0, so 0xABCD and 0x1234 below can only come
    // from the restart. The first word is 0x330E after either kind of seeding and proves nothing
    // by itself.
    QV::MATH::srandom(77);
    m_handle.bind();
    EXPECT_EQ(QV::MATH::random_seed[0], 0x330E);
    EXPECT_EQ(QV::MATH::random_seed[1], 0xABCD);
    EXPECT_EQ(QV::MATH::random_seed[2], 0x1234);
}

TEST_F(Math_module_test, DirectionTableEntriesAreCellCentres)
{
    // Code 32768: theta index 128, phi index 0, so phi is half a sector, pi / 256.
    const Vector3f& d = m_module->decode(32768);
    EXPECT_NEAR(std::atan2(d.y, d.x), kPi / 256.0f, 1e-6);
    // 256 rows span 255 steps from pole to pole, so row 128 lies at 128 pi / 255, slightly below
    // the equator.
    EXPECT_NEAR(std::acos(d.z), 128.0f * kPi / 255.0f, 1e-5);
    // Code 0 is the north pole.
    EXPECT_NEAR(m_module->decode(0).z, 1.0f, 1e-7);
    // 65280 is 255 * 256, the first entry of the last row, where theta reaches pi.
    EXPECT_NEAR(m_module->decode(65280).z, -1.0f, 1e-6);
    // The stride is odd, so the low byte changes with each sample and the check does not stay in
    // one azimuth column.
    for (unsigned int code = 0; code < Math_module::DIRECTION_COUNT; code += 97)
        EXPECT_NEAR(length(m_module->decode(static_cast<unsigned short>(code))), 1.0f, 1e-5)
            << code;
}

TEST_F(Math_module_test, PackingADecodedDirectionGivesItsCodeBack)
{
    // Rows 1 to 254: the poles have no azimuth.
    for (unsigned int theta = 1; theta < 255; ++theta)
        for (unsigned int phi = 0; phi < 256; ++phi) {
            // The largest code here is 254 * 256 + 255 = 65279, which fits 16 bits. Decoding gives
            // the middle of a phi sector, so rounding in the sine, cosine and arc tangent has half
            // a sector of room before the code would change.
            const unsigned short code = static_cast<unsigned short>(theta * 256 + phi);
            unsigned short packed = 0;
            QV::MATH::to_packed_vector(m_module->decode(code), &packed);
            ASSERT_EQ(packed, code) << theta << " " << phi;
        }
}

TEST_F(Math_module_test, SmallDirectionTable)
{
    const Vector3f* table = m_module->get_small_direction_table();
    EXPECT_NEAR(table[0].z, 1.0f, 1e-7);
    EXPECT_NEAR(table[255].z, -1.0f, 1e-6);
    // Entry 0x83: theta 8 pi / 15, phi 3.5 x 2 pi / 16.
    EXPECT_NEAR(std::acos(table[0x83].z), 8.0f * kPi / 15.0f, 1e-5);
    // The index is theta * 16 + phi, with 15 steps from pole to pole. The sampled azimuth stays
    // below pi because atan2 returns negative angles for the other half of the circle.
    EXPECT_NEAR(std::atan2(table[0x83].y, table[0x83].x), 3.5f * 2.0f * kPi / 16.0f, 1e-5);
    for (unsigned int j = 0; j < 256; ++j)
        EXPECT_NEAR(length(table[j]), 1.0f, 1e-5) << j;
}

TEST_F(Math_module_test, LevelTables)
{
    // Levels 0 and 17 lie just outside the range and give null. Level 1 does give a table, but its
    // two entries keep their default value, so the loops over levels start at 2.
    EXPECT_EQ(m_module->get_level_table(0), nullptr);
    EXPECT_EQ(m_module->get_level_table(17), nullptr);
    ASSERT_NE(m_module->get_level_table(1), nullptr);

    // Level 2: two rings (the poles) of two entries each.
    const Vector3f* level2 = m_module->get_level_table(2);
    EXPECT_NEAR(level2[0].z, 1.0f, 1e-7);
    EXPECT_NEAR(level2[1].z, 1.0f, 1e-7);
    EXPECT_NEAR(level2[2].z, -1.0f, 1e-6);
    EXPECT_NEAR(level2[3].z, -1.0f, 1e-6);

    // Level 5: 4 rings of 8 entries.
    const Vector3f* level5 = m_module->get_level_table(5);
    // Index 8 + 2 is ring 1, sector 2. Four rings have three steps between the poles, so theta is
    // pi / 3, and the sector centre is at 2.5 eighths of a turn.
    EXPECT_NEAR(std::acos(level5[8 + 2].z), kPi / 3.0f, 1e-5);
    EXPECT_NEAR(std::atan2(level5[8 + 2].y, level5[8 + 2].x), 2.5f * 2.0f * kPi / 8.0f, 1e-5);

    // Level 16 has the layout of the 16-bit table.
    const Vector3f* level16 = m_module->get_level_table(16);
    for (unsigned int k = 0; k < 65536; k += 251) {
        const Vector3f& a = level16[k];
        const Vector3f& b = m_module->decode(static_cast<unsigned short>(k));
        EXPECT_NEAR(a.x, b.x, 1e-5) << k;
        EXPECT_NEAR(a.y, b.y, 1e-5) << k;
        EXPECT_NEAR(a.z, b.z, 1e-5) << k;
    }
    for (unsigned int level = 2; level <= 16; ++level) {
        const Vector3f* table = m_module->get_level_table(level);
        // Up to level 5 the step is 1 and each entry is checked; at level 16 it is 1 + 1024 =
        // 1025, which leaves 64 samples.
        for (unsigned int k = 0; k < (1u << level); k += 1 + (1u << level) / 64)
            EXPECT_NEAR(length(table[k]), 1.0f, 1e-5) << level << " " << k;
    }
}

// Stricter than ==: it tells 0.0f from -0.0f and accepts two NaNs with equal bits. Comparing
// member by member keeps any padding in the vector out of the result.
bool same_bits(const Vector3f& a, const Vector3f& b)
{
    return std::memcmp(&a.x, &b.x, sizeof a.x) == 0 && std::memcmp(&a.y, &b.y, sizeof a.y) == 0 &&
           std::memcmp(&a.z, &b.z, sizeof a.z) == 0;
}

// Every entry of every table, to the bit, is what one sine and cosine per entry give.
TEST_F(Math_module_test, TablesHoldExactlyThePerEntryValues)
{
    using namespace QV::MATH::TESTING;
    const Vector3f* directions = m_module->get_direction_table();
    // ASSERT stops at the first differing entry, so a wrong table gives one message instead of
    // thousands.
    for (unsigned int i = 0; i < Math_module::DIRECTION_COUNT; ++i)
        ASSERT_TRUE(same_bits(directions[i], reference_direction(i))) << "direction " << i;
    const Vector3f* small = m_module->get_small_direction_table();
    for (unsigned int j = 0; j < Math_module::SMALL_DIRECTION_COUNT; ++j)
        ASSERT_TRUE(same_bits(small[j], reference_small_direction(j))) << "small direction " << j;
    for (unsigned int level = 2; level <= Math_module::MAX_LEVEL; ++level) {
        const Vector3f* table = m_module->get_level_table(level);
        const std::vector<Vector3f> expected = reference_level_table(level);
        for (unsigned int k = 0; k < expected.size(); ++k)
            ASSERT_TRUE(same_bits(table[k], expected[k])) << "level " << level << " entry " << k;
    }
    const Vector3f* level1 = m_module->get_level_table(1);
    for (unsigned int k = 0; k < 2; ++k)
        EXPECT_TRUE(same_bits(level1[k], Vector3f())) << "level 1 stays unfilled";
}

TEST_F(Math_module_test, ExitDropsTheLevelTables)
{
    // The handle stays bound while exit() and init() are called directly. init() has to bring the
    // module up again before the test ends, since the fixture's handle still refers to it.
    m_module->exit();
    EXPECT_EQ(m_module->get_level_table(4), nullptr);
    EXPECT_TRUE(m_module->init());
    EXPECT_NE(m_module->get_level_table(4), nullptr);
}

struct Pack_case {
    float x, y, z;
    unsigned short code;
};

TEST(PackedVector, FixedCodes)
{
    const float s = std::sqrt(0.5f);
    // Row is theta * 255 / pi rounded to nearest, sector is phi * 256 / (2 pi) rounded down. For
    // (1, 0, 0) the row is 127.5 + 0.5 = 128, giving 32768; 10 degrees of azimuth is sector 7.11,
    // so 7. The vector near the pole would have sector 32, yet row 0 must come out with a zero low
    // byte. In the last two cases z lies just outside [-1, 1], where a plain acos returns NaN.
    const Pack_case cases[] = {
        {0.0f, 0.0f, 1.0f, 0},
        {0.0f, 0.0f, -1.0f, 65280},
        {1.0f, 0.0f, 0.0f, 32768},
        {0.98480775f, 0.17364818f, 0.0f, 128 * 256 + 7},     // phi 10 degrees
        {-0.98480775f, -0.17364818f, 0.0f, 128 * 256 + 135}, // phi 190 degrees
        {s, 0.0f, s, 64 * 256},               // theta pi/4 -> 63.75 + 0.5 -> 64
        // Near the pole the azimuth is dropped.
        {0.0005f, 0.0005f, 0.9999995f, 0},
        // Slightly off unit length stays inside the table.
        {0.0f, 0.0f, 1.0000001f, 0},
        {0.0f, 0.0f, -1.0000001f, 65280},
    };
    for (const Pack_case& c : cases) {
        // The start value is none of the expected codes, so a call that wrote nothing would fail.
        unsigned short code = 12345;
        QV::MATH::to_packed_vector(Vector3f(c.x, c.y, c.z), &code);
        EXPECT_EQ(code, c.code) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(PackedVector, PhiJustBelowTwoPiStaysInTheLastSector)
{
    unsigned short code = 0;
    // The azimuth is 1e-7 short of a full turn. In float this rounds up to 2 pi, whose sector
    // number 256 would no longer fit the low byte.
    QV::MATH::to_packed_vector(Vector3f(1.0f, -1e-7f, 0.0f), &code);
    EXPECT_EQ(code & 0xFF, 255);
}

// Readers without a module handle decode through the free function: a code's cell centre
// packs back to the same code.
TEST(PackedVector, CellCentresPackBackWithoutAModule)
{
    // The codes cover the north pole, the rows next to both poles, a middle row and the last
    // sector. A pole row can only give its code back when the low byte is 0.
    for (unsigned code : {0x0000u, 0x0100u, 0x7F40u, 0xFE7Fu, 0x80FFu}) {
        const Vector3f& d = QV::MATH::from_packed_vector(static_cast<unsigned short>(code));
        EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-5f);
        EXPECT_EQ(QV::MATH::to_packed_vector(d), code);
    }
}

TEST(ConstantMatrices, UnitAndNull)
{
    // The expected matrices are symmetric, so this does not settle which index is the row.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(Math_module::s_matrix4x4f_unit(i, j), i == j ? 1.0f : 0.0f);
            EXPECT_EQ(Math_module::s_matrix4x4d_unit(i, j), i == j ? 1.0 : 0.0);
            EXPECT_EQ(Math_module::s_matrix4x4f_null(i, j), 0.0f);
            EXPECT_EQ(Math_module::s_matrix4x4d_null(i, j), 0.0);
        }
}

TEST(MinLower1, ClampsBelowOne)
{
    const double below = QV::MATH::min_lower_1(1.0);
    std::uint64_t bits;
    std::memcpy(&bits, &below, sizeof bits);
    // 1 - 2^-52, two representable steps below 1.0. Inputs of 1 and above collapse to this value;
    // smaller ones, negatives included, pass through unchanged.
    EXPECT_EQ(bits, 0x3FEFFFFFFFFFFFFEull);
    EXPECT_EQ(QV::MATH::min_lower_1(0.5), 0.5);
    EXPECT_EQ(QV::MATH::min_lower_1(7.0), below);
    EXPECT_EQ(QV::MATH::min_lower_1(-2.0), -2.0);
}

TEST(RgbePowers, TableAndDecoding)
{
    // Entry e is 2^(e - 136), except entry 0, which is zero so that exponent byte 0 decodes to
    // black. Entry 1 is subnormal as a float but still exact, so == is fine.
    EXPECT_EQ(QV::MATH::s_rgbe_powers[0], 0.0f);
    EXPECT_EQ(QV::MATH::s_rgbe_powers[128], 1.0f / 256.0f);
    EXPECT_EQ(QV::MATH::s_rgbe_powers[136], 1.0f);
    EXPECT_EQ(QV::MATH::s_rgbe_powers[255], std::ldexp(1.0f, 119));
    EXPECT_EQ(QV::MATH::s_rgbe_powers[1], std::ldexp(1.0f, -135));
    const unsigned char mantissa[3] = {128, 64, 0};
    const float expected[3] = {1.0f, 0.5f, 0.0f};
    // Entry 129 is 2^-7, so mantissa 128 gives 1.0 and 64 gives 0.5.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(mantissa[c] * QV::MATH::s_rgbe_powers[129], expected[c]) << c;
}

} // namespace

TEST(DoubleVector, LengthAndNormalize)
{
    typedef qv::math::Vector<double, 3> V;
    EXPECT_EQ(qv::math::length(V(3, 4, 12)), 13.0);
    EXPECT_EQ(qv::math::length(V(0, 0, 0)), 0.0);
    EXPECT_EQ(qv::math::length(V(-2, 0, 0)), 2.0);

    // The flag scaled is the expected return value of normalize(): true when the vector was
    // divided by its length, false when it was left alone.
    struct Case {
        V in;
        bool scaled;
        V out;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {V(3, 0, 4), true, V(0.6, 0, 0.8)},
        {V(0, -5, 0), true, V(0, -1, 0)},
        {V(0, 0, 0), false, V(0, 0, 0)},  // zero vector stays
        {V(1e-300, 0, 0), false, V(1e-300, 0, 0)},  // its square underflows to zero
    };
    for (const Case& c : cases) {
        V v = c.in;
        EXPECT_EQ(v.normalize(), c.scaled) << c.in.x << " " << c.in.y << " " << c.in.z;
        EXPECT_NEAR(v.x, c.out.x, 1e-15);
        EXPECT_NEAR(v.y, c.out.y, 1e-15);
        EXPECT_NEAR(v.z, c.out.z, 1e-15);
        if (c.scaled) {
            EXPECT_NEAR(qv::math::length(v), 1.0, 1e-15);
        }
    }
    V with_nan(nan, 1, 0);
    // The squared length is NaN, which no ordered comparison accepts. That y is still 1 shows
    // nothing was divided, since a division by NaN would have spread to it.
    EXPECT_FALSE(with_nan.normalize());
    EXPECT_TRUE(std::isnan(with_nan.x));
    EXPECT_EQ(with_nan.y, 1.0);
}
