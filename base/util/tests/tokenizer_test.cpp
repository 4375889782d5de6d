/*
 * Checks two ways of splitting text: at any character of a set, through Tokenizer, and at a whole
 * separator string, through tokenize_string and its search real_find_first_of. Two parameterized
 * suites compare complete token lists with tables of cases, the first by draining a Tokenizer with
 * all_tokens. The single tests cover what such a list can't show, such as the position between
 * calls, restarting with init, appending with parse and the exception past the end.
 */
#include "base/util/tokenizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using QV::UTIL::real_find_first_of;
using QV::UTIL::tokenize_string;
using QV::UTIL::Tokenizer;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Takes the tokenizer by value, so draining it here leaves the caller's object where it was.
std::vector<std::string> all_tokens(Tokenizer tokenizer)
{
    std::vector<std::string> tokens;
    while (tokenizer.has_tokens())
        tokens.push_back(tokenizer.next_token());
    return tokens;
}

struct Split_case
{
    const char* text;
    const char* separators;
    bool separators_as_tokens;
    std::vector<std::string> expected;
};

class Tokenizer_cases : public ::testing::TestWithParam<Split_case>
{
};

TEST_P(Tokenizer_cases, yields_the_tokens_in_order)
{
    const Split_case& c = GetParam();
    // The explicit std::string selects the string constructor; a plain const char* would go to the
    // pointer overload, which has its own test below.
    EXPECT_THAT(all_tokens(Tokenizer(c.text, std::string(c.separators), c.separators_as_tokens)),
                ElementsAreArray(c.expected))
        << "text \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, Tokenizer_cases,
    ::testing::Values(
        Split_case{"a,b;c", ",;", false, {"a", "b", "c"}},
        // An empty field between two separators stays in place.
        Split_case{"a,,;b", ",;", false, {"a", "", "", "b"}},
        Split_case{"a,b,", ",;", false, {"a", "b"}},
        Split_case{",a", ",", false, {"", "a"}},
        Split_case{",", ",", false, {""}},
        Split_case{",,", ",", false, {"", ""}},
        Split_case{"", ",", false, {}},
        Split_case{"abc", ",", false, {"abc"}},
        Split_case{"a,b", "", false, {"a,b"}},
        Split_case{"a,b", ",", true, {"a", ",", "b"}},
        Split_case{",a", ",", true, {"", ",", "a"}},
        Split_case{"a,,b", ",", true, {"a", ",", ",", "b"}},
        Split_case{"a,", ",", true, {"a", ","}},
        Split_case{"a+b-c", "+-", true, {"a", "+", "b", "-", "c"}}));

TEST(Tokenizer, null_separators_give_the_whole_text)
{
    // The null pointer becomes an empty separator set, so the first token already ends at the
    // text's length, 3, and the comma stays inside it.
    EXPECT_THAT(all_tokens(Tokenizer("a,b", static_cast<const char*>(nullptr), false)),
                ElementsAre("a,b"));
}

TEST(Tokenizer, token_does_not_advance_and_postfix_increment_does)
{
    Tokenizer tokenizer("one two", " ");
    EXPECT_EQ(tokenizer.token(), "one");
    EXPECT_EQ(tokenizer.token(), "one");
    EXPECT_EQ(tokenizer++, "one");
    EXPECT_EQ(tokenizer.token(), "two");
    EXPECT_EQ(tokenizer.next_token(), "two");
    EXPECT_FALSE(tokenizer.has_tokens());
}

TEST(Tokenizer, find_bounds_is_the_next_separator_or_the_length)
{
    Tokenizer tokenizer("ab;cd", ";");
    EXPECT_EQ(tokenizer.find_bounds(), 2u);
    tokenizer.next_token();
    // The start is now 3, just after the separator; no further one follows, so the length 5 is the
    // bound.
    EXPECT_EQ(tokenizer.find_bounds(), 5u);
}

TEST(Tokenizer, token_past_the_end_throws_out_of_range)
{
    Tokenizer tokenizer("a,", ",");
    tokenizer.next_token();
    ASSERT_FALSE(tokenizer.has_tokens());
    // The start equals the length, 2, so this call still returns an empty string, as substr
    // accepts that position. It also moves the start to 3, and only then does token() throw.
    tokenizer.next_token();
    EXPECT_THROW(tokenizer.token(), std::out_of_range);
}

TEST(Tokenizer, init_starts_over_on_a_new_text)
{
    Tokenizer tokenizer("a,b", ",");
    tokenizer.next_token();
    tokenizer.init("x;y", ";", true);
    EXPECT_THAT(all_tokens(tokenizer), ElementsAre("x", ";", "y"));
}

TEST(Tokenizer, parse_appends_to_the_vector)
{
    std::vector<std::string> tokens{"kept"};
    Tokenizer::parse("a:b", ":", tokens);
    Tokenizer::parse("c", ":", tokens);
    EXPECT_THAT(tokens, ElementsAre("kept", "a", "b", "c"));
}

struct String_case
{
    const char* text;
    const char* separator;
    std::vector<std::string> expected;
};

class Tokenize_string_cases : public ::testing::TestWithParam<String_case>
{
};

TEST_P(Tokenize_string_cases, splits_at_the_whole_separator)
{
    const String_case& c = GetParam();
    EXPECT_THAT(tokenize_string(c.text, c.separator), ElementsAreArray(c.expected))
        << "text \"" << c.text << "\" separator \"" << c.separator << "\"";
}

// Matching goes from left to right: in "a:::b" the separator is taken at 1, which leaves ":b" as
// the last token.
INSTANTIATE_TEST_SUITE_P(
    Strings, Tokenize_string_cases,
    ::testing::Values(String_case{"ns::name", "::", {"ns", "name"}},
                      String_case{"ns::name::", "::", {"ns", "name"}},
                      String_case{"::name", "::", {"", "name"}},
                      String_case{"a:b::c", "::", {"a:b", "c"}},
                      String_case{"a:::b", "::", {"a", ":b"}},
                      String_case{"a::::b", "::", {"a", "", "b"}},
                      String_case{"abc", "", {"abc"}},
                      String_case{"", "::", {}},
                      String_case{"abc", "::", {"abc"}}));

TEST(Real_find_first_of, finds_the_first_full_occurrence)
{
    EXPECT_EQ(real_find_first_of("a:b::c", "::", 0), 3u);
    EXPECT_EQ(real_find_first_of("ab::", "::", 0), 2u);
    // Position 2 holds the second colon of the first pair, followed by "b", so the search moves on
    // to 4.
    EXPECT_EQ(real_find_first_of("a::b::c", "::", 2), 4u);
    EXPECT_EQ(real_find_first_of("a:b", "::", 0), std::string::npos);
    EXPECT_EQ(real_find_first_of("a::b", "::", 4), std::string::npos);
    EXPECT_EQ(real_find_first_of("a::b", "::", 99), std::string::npos);
    // The "x" at 0 belongs to the separator's characters but doesn't begin a full match, so the
    // result is 1.
    EXPECT_EQ(real_find_first_of("xyx", "yx", 0), 1u);
}

} // namespace
