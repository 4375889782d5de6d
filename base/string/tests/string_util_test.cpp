/*
 * Compares the text functions of string_util.h with literal expected results. Stripping, line
 * splitting and lenient number reading run from parameter tables, where a TEST_P body receives one
 * row per run; the strict conversions loop over their rows in one shared template. Line splitting
 * reports through a callback, so a receiver that stores its lines stands between it and the
 * comparison. The tests share no state and can run in any order.
 */
#include "base/string/string_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace S = QV::STRING;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

TEST(Dup, copies_with_new_and_keeps_null)
{
    char* copy = S::dup("text");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "text");
    delete[] copy;
    EXPECT_EQ(S::dup(nullptr), nullptr);
}

TEST(Ndup, copies_at_most_n_characters)
{
    char* a = S::ndup("abcdef", 3);
    EXPECT_STREQ(a, "abc");
    delete[] a;
    char* b = S::ndup("ab", 10);
    EXPECT_STREQ(b, "ab");
    delete[] b;
    // A limit of 0 still yields an allocated array that holds just the terminator, so the result
    // must be freed; only a null input gives null.
    char* c = S::ndup("ab", 0);
    EXPECT_STREQ(c, "");
    delete[] c;
    EXPECT_EQ(S::ndup(nullptr, 4), nullptr);
}

TEST(Case, comparison_ignores_case)
{
    EXPECT_EQ(S::compare_case_insensitive("Hello", "hELLO"), 0);
    EXPECT_LT(S::compare_case_insensitive("abc", "ABD"), 0);
    EXPECT_GT(S::compare_case_insensitive("b", "A"), 0);
    // Three characters cover "abc" and "ABC" alone, which are equal without case; the fourth
    // brings in X against y, and the result is no longer 0.
    EXPECT_EQ(S::compare_case_insensitive("abcX", "ABCy", 3), 0);
    EXPECT_NE(S::compare_case_insensitive("abcX", "ABCy", 4), 0);
}

TEST(Case, conversion_in_place_and_as_copy)
{
    std::string text = "MiXed 1_x";
    S::to_upper(text);
    EXPECT_EQ(text, "MIXED 1_X");
    S::to_lower(text);
    EXPECT_EQ(text, "mixed 1_x");
    // Being const, this string can bind only to the overload that returns a copy. The non-const
    // text above prefers the in-place overload, which returns void.
    const std::string original = "AbC";
    EXPECT_EQ(S::to_upper(original), "ABC");
    EXPECT_EQ(S::to_lower(original), "abc");
    EXPECT_EQ(original, "AbC");
}

struct Strip_case
{
    const char* text;
    const char* chars;
    const char* left;
    const char* right;
    const char* both;
};

class Strip_cases : public ::testing::TestWithParam<Strip_case>
{
};

TEST_P(Strip_cases, strips_the_characters)
{
    const Strip_case& c = GetParam();
    EXPECT_EQ(S::lstrip(c.text, c.chars), c.left);
    EXPECT_EQ(S::rstrip(c.text, c.chars), c.right);
    EXPECT_EQ(S::strip(c.text, c.chars), c.both);
}

// The characters form a set, not a sequence: with "yx", the left end of "xyaxy" loses x, then y,
// and stops at a, leaving "axy". A given set replaces white space instead of adding to it, so "
// /a/ " stays whole with "/": blanks stand at both ends and shield the slashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Strip_cases,
    ::testing::Values(Strip_case{"  a b \t", "", "a b \t", "  a b", "a b"},
                      Strip_case{" \t\n\v\f\r", "", "", "", ""}, Strip_case{"", "", "", "", ""},
                      Strip_case{"//a/b//", "/", "a/b//", "//a/b", "a/b"},
                      Strip_case{" /a/ ", "/", " /a/ ", " /a/ ", " /a/ "},
                      Strip_case{"xyaxy", "yx", "axy", "xya", "a"}));

TEST(Strip, default_chars_are_white_space)
{
    EXPECT_EQ(S::strip("\t value \n"), "value");
}

class Collector : public S::I_line_receiver
{
public:
    // Storing into a std::string copies the characters, so the collected lines do not depend on
    // how long the pointer passed in stays valid.
    void operator()(const char* line) const override { lines.push_back(line); }
    // Mutable because the interface declares the call operator const, yet collecting has to change
    // the vector.
    mutable std::vector<std::string> lines;
};

struct Lines_case
{
    const char* text;
    std::vector<std::string> lines;
};

class Split_lines_cases : public ::testing::TestWithParam<Lines_case>
{
};

TEST_P(Split_lines_cases, hands_every_line_without_its_end)
{
    Collector collector;
    S::split_lines(GetParam().text, collector);
    EXPECT_THAT(collector.lines, ElementsAreArray(GetParam().lines));
}

// Two different end characters in a row count as one end, two equal ones as two. So "a\r\n\r\nb"
// has two ends and one empty line between them, just like "a\r\rb". In "a\n\n" the first end
// closes "a" and the second closes an empty line; nothing is added after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Split_lines_cases,
    ::testing::Values(Lines_case{"one\r\ntwo", {"one", "two"}},
                      Lines_case{"one\n\rtwo", {"one", "two"}},
                      Lines_case{"a\n\nb", {"a", "", "b"}}, Lines_case{"a\r\rb", {"a", "", "b"}},
                      Lines_case{"a\r\n\r\nb", {"a", "", "b"}}, Lines_case{"a\n", {"a"}},
                      Lines_case{"a\n\n", {"a", ""}}, Lines_case{"", {""}},
                      Lines_case{"\n", {""}}, Lines_case{"a\rb\nc", {"a", "b", "c"}}));

TEST(Split_lines, null_text_gives_no_line)
{
    Collector collector;
    S::split_lines(nullptr, collector);
    EXPECT_TRUE(collector.lines.empty());
}

TEST(Number_to_text, uses_the_default_stream_form)
{
    EXPECT_EQ(S::btos(true), "true");
    EXPECT_EQ(S::btos(false), "false");
    EXPECT_EQ(S::dtos(0.1), "0.1");
    EXPECT_EQ(S::dtos(1.5), "1.5");
    // Default stream output keeps six significant digits, so 1234567 is rounded to 1.23457e+06.
    EXPECT_EQ(S::dtos(1234567.0), "1.23457e+06");
    EXPECT_EQ(S::ftos(2.5f), "2.5");
    EXPECT_EQ(S::ftos(1e-7f), "1e-07");
    EXPECT_EQ(S::itos(-12), "-12");
    EXPECT_EQ(S::itos(4000000000u), "4000000000");
    EXPECT_EQ(S::itos(-5L), "-5");
    EXPECT_EQ(S::itos(18446744073709551615UL), "18446744073709551615");
    // The smallest value is written as a subtraction because 9223372036854775808 without its sign
    // does not fit long long.
    EXPECT_EQ(S::itos(-9223372036854775807LL - 1), "-9223372036854775808");
    EXPECT_EQ(S::itos(7ULL), "7");
}

struct Lenient_case
{
    const char* text;
    int as_int;
    double as_double;
};

class Lenient_cases : public ::testing::TestWithParam<Lenient_case>
{
};

TEST_P(Lenient_cases, read_a_leading_number)
{
    const Lenient_case& c = GetParam();
    EXPECT_EQ(S::stoi(c.text), c.as_int) << c.text;
    EXPECT_DOUBLE_EQ(S::stod(c.text), c.as_double) << c.text;
    EXPECT_FLOAT_EQ(S::stof(c.text), static_cast<float>(c.as_double)) << c.text;
}

// The same text may give different numbers by type: "1e3" is 1 as an int, which stops at the e,
// but 1000 as a floating-point number, which takes the exponent.
INSTANTIATE_TEST_SUITE_P(Cases, Lenient_cases,
                         ::testing::Values(Lenient_case{"  12abc", 12, 12.0},
                                           Lenient_case{"abc", 0, 0.0}, Lenient_case{"", 0, 0.0},
                                           Lenient_case{"1e3", 1, 1000.0},
                                           Lenient_case{"-7.5x", -7, -7.5},
                                           Lenient_case{"\t+3", 3, 3.0}));

// 4294967295 is 2^32 - 1, the largest 32-bit unsigned value, and comes back as the int with the
// same bits, -1. One more fits neither type and gives 0, as does -2147483649, one below the
// smallest int.
TEST(Lenient, int_outside_int_and_unsigned_gives_zero)
{
    EXPECT_EQ(S::stoi("4294967295"), -1);   // fits unsigned int
    EXPECT_EQ(S::stoi("4294967296"), 0);
    EXPECT_EQ(S::stoi("-2147483649"), 0);
    EXPECT_EQ(S::stoi("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_EQ(S::stoi("99999999999999999999999"), 0);
}

TEST(Lenient, other_integer_types)
{
    EXPECT_EQ(S::stoui("42 rest"), 42u);
    EXPECT_EQ(S::stoui("x"), 0u);
    EXPECT_EQ(S::stol("-9000000000"), -9000000000L);
    EXPECT_EQ(S::stoul("18446744073709551615"), 18446744073709551615UL);
    EXPECT_EQ(S::stol("none"), 0L);
}

// The value is what was read even where valid is false: "12x" is expected to give 12 and invalid.
template <class T>
struct Strict_case
{
    const char* text;
    T value;
    bool valid;
};

template <class T>
void expect_strict(const std::vector<Strict_case<T>>& cases)
{
    for (const Strict_case<T>& c : cases) {
        const QV::STLEXT::Likely<T> result = S::lexicographic_cast_s<T>(std::string(c.text));
        EXPECT_EQ(result.is_valid(), c.valid) << "'" << c.text << "'";
        EXPECT_EQ(result.get_value(), c.value) << "'" << c.text << "'";
    }
}

TEST(Strict, int)
{
    expect_strict<int>({{"12", 12, true},
                        {" 12", 12, true},
                        {"12 ", 12, false},
                        {"12x", 12, false},
                        {"-3", -3, true},
                        {"", 0, false},
                        {"x", 0, false},
                        {"4294967295", -1, true},
                        {"4294967296", 0, false},
                        {"1.5", 1, false}});
}

TEST(Strict, unsigned_int)
{
    expect_strict<unsigned int>({{"7", 7u, true}, {"7 ", 7u, false}, {"", 0u, false}});
}

TEST(Strict, floating_point)
{
    expect_strict<double>({{"1.5", 1.5, true},
                           {" 1e3", 1000.0, true},
                           {"1.5 ", 1.5, false},
                           {"abc", 0.0, false},
                           {"-0.25", -0.25, true}});
    expect_strict<float>({{"2.5", 2.5f, true}, {"2.5f", 2.5f, false}});
}

TEST(Strict, bool_takes_only_zero_and_one)
{
    expect_strict<bool>({{"1", true, true},
                         {"0", false, true},
                         {" 1", true, true},
                         {"true", false, false},
                         {"1 ", true, false}});
    EXPECT_FALSE(S::lexicographic_cast_s<bool>(std::string("2")).is_valid());
}

TEST(Strict, accepts_a_c_string_argument)
{
    // The parameter type goes through detail::Same, so S cannot be deduced from the argument. It
    // keeps its default std::string, and the literal converts to it.
    EXPECT_TRUE(S::lexicographic_cast_s<int>("5").is_valid());
}

TEST(Path_names, constants)
{
    EXPECT_STREQ(S::SHADER_PATH_NAME, "shader");
    EXPECT_STREQ(S::TEXTURE_PATH_NAME, "texture");
    EXPECT_STREQ(S::IMAGE_PATH_NAME, "image");
    EXPECT_STREQ(S::INCLUDE_PATH_NAME, "include");
    EXPECT_STREQ(S::ICON_PATH_NAME, "icon");
}

} // namespace
