/*
 * Checks how one shader value is decoded from raw bytes, read back as another type, combined with
 * a second value and found in a sorted set. Values are built by value_of() from a type code and a
 * data pointer, and each type code fills one slot of Param_info. Conversions and arithmetic report
 * failure through their return value, and several failures also log a warning. The tests therefore
 * keep a running count of warnings, so adding a failing call means adjusting the totals checked
 * after it.
 */
#include "softshader/simplify/param_info.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>

namespace QV {
namespace SSHAD {
namespace {

using LOG::TESTING::Log_capture;

// The class is fixed to "cls" because the warnings quote it. `index` picks an element of `data`,
// which must therefore point to an array of more than `index` elements of the type named by
// `code`.
Param_info value_of(const char* name, unsigned int code, const void* data, int index = 0)
{
    return Param_info("cls", std::string("cls.") + name, name, code, data, index);
}

TEST(Param_info, conversions_fill_the_slot_of_the_type)
{
    Log_capture log(0xFFF);
    // 2^32 + 5 does not fit 32 bits; int_value keeps the low half, which is 5.
    const std::int64_t big = (std::int64_t(1) << 32) + 5;
    const std::int8_t minus = -3;
    const std::int16_t minus16 = -300;
    const float scalars[3] = {0.5f, 1.5f, 2.5f};
    const float color[4] = {0.3f, 0.6f, 0.9f, 1.0f};
    const std::uint32_t tags[2] = {7, 42};
    const unsigned char yes = 1;
    EXPECT_EQ(value_of("a", ATTR::TYPE_INT64, &big).int_value, 5);
    // The narrow types have to be read at their own width and sign-extended: the single byte of -3
    // must come out as -3, not as 253.
    EXPECT_EQ(value_of("a", ATTR::TYPE_INT8, &minus).int_value, -3);
    EXPECT_EQ(value_of("a", ATTR::TYPE_INT16, &minus16).int_value, -300);
    // Index 1 steps over one float and reads 1.5; for the texture below it steps over one tag and
    // reads 42.
    EXPECT_EQ(value_of("a", ATTR::TYPE_SCALAR, scalars, 1).scalar_value, 1.5f);
    EXPECT_EQ(value_of("a", ATTR::TYPE_COLOR, color).color_value.b, 0.9f);
    EXPECT_EQ(value_of("a", ATTR::TYPE_TEXTURE2D, tags, 1).tag_value, 42u);
    EXPECT_EQ(value_of("a", ATTR::TYPE_TAG, tags).tag_value, 7u);
    EXPECT_TRUE(value_of("a", ATTR::TYPE_BOOLEAN, &yes).bool_value);
    EXPECT_EQ(value_of("a", ATTR::TYPE_VECTOR3, scalars).vector3_value[2], 2.5f);
    EXPECT_EQ(log.count_severity(LOG::SEV_WARNING), 0);

    const double d = 2.0;
    // An unsupported type keeps its type code while the value slots stay zero, so a caller cannot
    // tell from the code alone that a value was read.
    Param_info unsupported = value_of("dval", ATTR::TYPE_DSCALAR, &d);
    EXPECT_EQ(unsupported.type_code, unsigned(ATTR::TYPE_DSCALAR));
    EXPECT_EQ(unsupported.scalar_value, 0.0f);
    EXPECT_EQ(unsupported.int_value, 0);
    EXPECT_TRUE(log.has("Unsupported value conversion in shader 'cls', variable 'dval', type 'dscalar'."))
        << log.all_text();
    // No data, or no value, converts nothing and says nothing.
    Param_info none = value_of("n", ATTR::TYPE_SCALAR, nullptr);
    EXPECT_EQ(none.scalar_value, 0.0f);
    EXPECT_FALSE(Param_info().convert_value(scalars, 0));
    // Still the one warning of the dscalar above: the two empty cases added none.
    EXPECT_EQ(log.count_severity(LOG::SEV_WARNING), 1);
}

TEST(Param_info, reading_in_other_types)
{
    const float color[4] = {0.3f, 0.6f, 0.9f, 1.0f};
    const float scalar = 2.5f, negative = -1.7f;
    Param_info c = value_of("c", ATTR::TYPE_COLOR, color);
    float s = 0;
    int i = 99;
    // 0.6 is the mean of the three colour channels, 1.8 / 3. With alpha counted it would be 2.8 /
    // 4 = 0.7.
    ASSERT_TRUE(c.get_as_scalar(&s));
    EXPECT_FLOAT_EQ(s, 0.6f);
    // The 0.6 is truncated to 0; the starting value 99 shows that the result was really written.
    ASSERT_TRUE(c.get_as_int(&i));
    EXPECT_EQ(i, 0);
    Param_color out;
    // A scalar spreads to all channels, alpha included, instead of giving an opaque colour.
    ASSERT_TRUE(value_of("s", ATTR::TYPE_SCALAR, &scalar).get_as_color(&out));
    EXPECT_EQ(out.a, 2.5f);
    ASSERT_TRUE(value_of("s", ATTR::TYPE_SCALAR, &scalar).get_as_int(&i));
    EXPECT_EQ(i, 2);
    // Truncation is toward zero: -1.7 gives -1, where rounding down would give -2.
    ASSERT_TRUE(value_of("s", ATTR::TYPE_SCALAR, &negative).get_as_int(&i));
    EXPECT_EQ(i, -1);
    const unsigned char yes = 1;
    i = 99;
    // A refused conversion leaves the output as it was, so a caller may preset a fallback.
    EXPECT_FALSE(value_of("b", ATTR::TYPE_BOOLEAN, &yes).get_as_int(&i));
    EXPECT_EQ(i, 99);
    EXPECT_FALSE(Param_info().get_as_scalar(&s));
}

TEST(Param_info, arithmetic_in_the_requested_type)
{
    Log_capture log(0xFFF);
    const int six = 6, four = 4, two = 2, zero = 0, minus_one = -1, smallest = INT_MIN;
    const float half = 0.5f;
    Param_info a6 = value_of("six", ATTR::TYPE_INT32, &six);
    Param_info a4 = value_of("four", ATTR::TYPE_INT32, &four);
    Param_info result;
    // The requested type decides the arithmetic, not the operand types: 6 / 4 is 1 as an integer
    // and 1.5 as a scalar.
    ASSERT_TRUE(a6.divide(a4, result, ATTR::TYPE_INT32));
    EXPECT_EQ(result.int_value, 1);
    ASSERT_TRUE(a6.divide(a4, result, ATTR::TYPE_SCALAR));
    EXPECT_EQ(result.scalar_value, 1.5f);
    // The object is the left operand, 4 - 6. Only the slot of the requested type is filled;
    // type_code stays NO_VALUE, so the caller has to remember which type it asked for.
    ASSERT_TRUE(a4.subtract(a6, result, ATTR::TYPE_INT16));
    EXPECT_EQ(result.int_value, -2);
    EXPECT_EQ(result.type_code, Param_info::NO_VALUE);
    Param_info i2 = value_of("two", ATTR::TYPE_INT32, &two);
    Param_info h = value_of("half", ATTR::TYPE_SCALAR, &half);
    ASSERT_TRUE(i2.add(h, result, ATTR::TYPE_SCALAR));
    EXPECT_EQ(result.scalar_value, 2.5f);
    ASSERT_TRUE(i2.add(h, result, ATTR::TYPE_INT32));
    EXPECT_EQ(result.int_value, 2);
    // Both operands widen to colours first, so alpha is multiplied too: 2 * 0.5 = 1.
    ASSERT_TRUE(i2.multiply(h, result, ATTR::TYPE_COLOR));
    EXPECT_EQ(result.color_value.a, 1.0f);
    EXPECT_EQ(log.count_severity(LOG::SEV_WARNING), 0);

    const float color[4] = {1, 1, 1, 1};
    Param_info c = value_of("c", ATTR::TYPE_COLOR, color);
    result.int_value = 77;
    EXPECT_FALSE(c.multiply(c, result, ATTR::TYPE_VECTOR3));
    EXPECT_TRUE(log.has("c is a color, not a color, scalar, or int as expected")) << log.all_text();
    const unsigned char yes = 1;
    Param_info b = value_of("flag", ATTR::TYPE_BOOLEAN, &yes);
    for (unsigned int requested : {unsigned(ATTR::TYPE_SCALAR), unsigned(ATTR::TYPE_INT32),
                                   unsigned(ATTR::TYPE_COLOR)})
        EXPECT_FALSE(b.add(h, result, requested));
    EXPECT_TRUE(log.has("Unable to add 'flag', type boolean, to 'half', type scalar"));
    EXPECT_FALSE(h.subtract(b, result, ATTR::TYPE_SCALAR));
    EXPECT_TRUE(log.has("Unable to substract 'half', type scalar, to 'flag', type boolean"));
    // Integer faults that would trap fail instead.
    Param_info z = value_of("zero", ATTR::TYPE_INT32, &zero);
    Param_info m = value_of("minus", ATTR::TYPE_INT32, &minus_one);
    Param_info s = value_of("smallest", ATTR::TYPE_INT32, &smallest);
    // 6 / 0 has no integer result, and INT_MIN / -1 would be 2147483648, one more than INT_MAX.
    EXPECT_FALSE(a6.divide(z, result, ATTR::TYPE_INT32));
    EXPECT_FALSE(s.divide(m, result, ATTR::TYPE_INT32));
    // Subtraction wraps instead of failing: INT_MIN - 2 is -2147483650, and adding 2^32 gives
    // 2147483646.
    ASSERT_TRUE(s.subtract(i2, result, ATTR::TYPE_INT32));
    EXPECT_EQ(result.int_value, INT_MAX - 1);
    ASSERT_TRUE(a6.divide(z, result, ATTR::TYPE_SCALAR));
    EXPECT_EQ(result.scalar_value, HUGE_VALF);
    // One warning for the vector3 request, three for the boolean sum, one for the boolean
    // difference and two for the integer divisions. The wrapped subtraction and the scalar
    // division by zero log nothing.
    EXPECT_EQ(log.count_severity(LOG::SEV_WARNING), 7) << log.all_text();
}

TEST(Param_info, ordered_and_found_by_value_name)
{
    std::set<Param_info, Param_info::less> values;
    const float one = 1;
    values.insert(value_of("diffuse_coeff", ATTR::TYPE_SCALAR, &one));
    values.insert(value_of("diffuse", ATTR::TYPE_SCALAR, &one));
    // The byte 0xe4 is 228 unsigned but -28 as a signed char, which would put it first instead of
    // last.
    values.insert(value_of("\xe4", ATTR::TYPE_SCALAR, &one));
    EXPECT_EQ(values.begin()->value_name, "diffuse");
    EXPECT_EQ(values.rbegin()->value_name, "\xe4");
    // The lookup takes a bare string, so no Param_info has to be built to search; the comparison
    // must order strings and values alike.
    auto found = values.find(std::string("diffuse"));
    ASSERT_NE(found, values.end());
    EXPECT_EQ(found->value_name, "diffuse");
    EXPECT_EQ(values.find(std::string("diff")), values.end());
}

} // namespace
} // namespace SSHAD
} // namespace QV
