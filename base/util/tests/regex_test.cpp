/*
 * Exercises Regex, the owning wrapper, and the regcomp, regexec, regerror and regfree functions
 * beneath it. Single tests cover status, ranges, flags and reuse; parameterised suites run one
 * body over a table of patterns. The tables split by outcome: syntax errors, patterns refused with
 * RX_ESPACE for their cost, costly-looking patterns that must still be answered, and POSIX
 * meaning. No test measures time, so a pattern that ran away would show up as a test that does not
 * finish. A change to the cost limits usually has to keep both a refusing and an accepting table
 * satisfied.
 */
#include "base/util/regex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace R = QV::REGEX;
using R::Regex;

namespace {

TEST(Regex, default_object_is_invalid_with_the_empty_expression_message)
{
    Regex regex;
    EXPECT_FALSE(regex);
    EXPECT_EQ(regex.status(), R::RX_EMPTY);
    EXPECT_EQ(regex.error_msg(), "empty (sub)expression");
    // Matching without a compiled expression answers false, so a caller that skipped the status
    // check gets no match. A null second argument asks for yes or no without positions.
    EXPECT_FALSE(regex.match("anything", nullptr));
}

TEST(Regex, compiled_pattern_is_valid_and_reports_no_error)
{
    Regex regex("^[a-z_][a-z0-9_]*$", R::RX_EXTENDED);
    EXPECT_TRUE(regex);
    EXPECT_EQ(regex.status(), 0);
    EXPECT_EQ(regex.error_msg(), "no error");
    // The anchors make the whole text count: "my_var2" fits from end to end, while "2var" fails at
    // once because the first set holds no digits.
    EXPECT_TRUE(regex.match("my_var2", nullptr));
    EXPECT_FALSE(regex.match("2var", nullptr));
}

TEST(Regex, nr_of_matches_counts_groups_and_the_whole_match)
{
    EXPECT_EQ(Regex("(a)(b)", R::RX_EXTENDED).nr_of_matches(), 3u);
    // In a basic expression the backslashed parentheses form the group, so this is one group plus
    // the whole match.
    EXPECT_EQ(Regex("a\\(b\\)", R::RX_BASIC).nr_of_matches(), 2u);
    EXPECT_EQ(Regex("ab", R::RX_EXTENDED).nr_of_matches(), 1u);
    // With nothing compiled the answer is still 1, so an array sized from it has room for the
    // whole match.
    EXPECT_EQ(Regex().nr_of_matches(), 1u);
}

TEST(Regex, reports_positions_from_the_start_of_the_range)
{
    Regex regex("([a-z]+)([0-9]+)", R::RX_EXTENDED);
    // Three entries are required, one for the whole match and one for each of the two groups,
    // because match fills nr_of_matches() entries.
    R::regmatch_t m[3];
    ASSERT_TRUE(regex.match("xx abc123 yy", m));
    // The letters start at offset 3, after "xx ", and the digits run from 6 to 9. End offsets are
    // exclusive, so group 1 ends where group 2 starts.
    EXPECT_EQ(m[0].rm_so, 3);
    EXPECT_EQ(m[0].rm_eo, 9);
    EXPECT_EQ(m[1].rm_so, 3);
    EXPECT_EQ(m[1].rm_eo, 6);
    EXPECT_EQ(m[2].rm_so, 6);
    EXPECT_EQ(m[2].rm_eo, 9);
}

TEST(Regex, group_that_took_no_part_is_minus_one)
{
    Regex regex("(a)|(b)", R::RX_EXTENDED);
    R::regmatch_t m[3];
    ASSERT_TRUE(regex.match("b", m));
    // The "b" branch matched, so group 1 took no part and gets -1 at both ends. An empty match
    // would differ: its start and end would be equal offsets of 0 or more.
    EXPECT_EQ(m[1].rm_so, -1);
    EXPECT_EQ(m[1].rm_eo, -1);
    EXPECT_EQ(m[2].rm_so, 0);
    EXPECT_EQ(m[2].rm_eo, 1);
}

TEST(Regex, matches_only_inside_the_text_range)
{
    const char text[] = "abc123";
    Regex digits("[0-9]", R::RX_EXTENDED);
    // The range [0, 3) holds "abc" and the digit just behind it must not be seen; one character
    // more brings in the "1".
    EXPECT_FALSE(digits.match(text, text + 3, nullptr));
    EXPECT_TRUE(digits.match(text, text + 4, nullptr));
    // The end of the range is the end of the text for "$".
    Regex at_end("c$", R::RX_EXTENDED);
    EXPECT_TRUE(at_end.match(text, text + 3, nullptr));
    // A range may hold a terminator: it is an ordinary character there.
    const char with_nul[] = {'a', '\0', 'b'};
    EXPECT_TRUE(Regex("b", R::RX_EXTENDED).match(with_nul, with_nul + 3, nullptr));
}

TEST(Regex, compiles_only_the_pattern_range)
{
    const char pattern[] = "^ab(";
    // Read up to its terminator the pattern has an open "(" and fails. The three-character range
    // below stops before it and compiles as "^ab".
    Regex whole(pattern, R::RX_EXTENDED);
    EXPECT_EQ(whole.status(), R::RX_EPAREN);
    Regex part(pattern, pattern + 3, R::RX_EXTENDED);
    ASSERT_TRUE(part) << part.error_msg();
    EXPECT_TRUE(part.match("abx", nullptr));
    EXPECT_FALSE(part.match("xab", nullptr));
}

TEST(Regex, pattern_range_with_a_terminator_inside_is_refused)
{
    const char pattern[] = {'a', '\0', 'b'};
    // A terminator is refused inside a pattern range, although the same byte is an ordinary
    // character inside a text range.
    Regex regex(pattern, pattern + 3, R::RX_EXTENDED);
    EXPECT_EQ(regex.status(), R::RX_INVARG);
    EXPECT_EQ(regex.error_msg(), "invalid argument to regex routine");
}

TEST(Regex, null_or_reversed_pattern_is_an_invalid_argument)
{
    EXPECT_EQ(Regex(static_cast<const char*>(nullptr), R::RX_EXTENDED).status(), R::RX_INVARG);
    const char pattern[] = "ab";
    // Here begin lies two characters behind end. The constructor reports this as a status instead
    // of throwing or reading.
    EXPECT_EQ(Regex(pattern + 2, pattern, R::RX_EXTENDED).status(), R::RX_INVARG);
}

// A pattern that must fail to compile, with the exact code and the exact text error_msg() has to
// give for it.
struct Error_case
{
    const char* pattern;
    R::regcomp_flag_t flags;
    int code;
    const char* message;
};

class Regex_errors : public ::testing::TestWithParam<Error_case>
{
};

TEST_P(Regex_errors, gives_the_code_and_its_text)
{
    const Error_case& c = GetParam();
    Regex regex(c.pattern, c.flags);
    EXPECT_FALSE(regex);
    EXPECT_EQ(regex.status(), c.code) << c.pattern;
    EXPECT_EQ(regex.error_msg(), c.message) << c.pattern;
    // A failed compilation must leave an object that can still be asked to match and answers
    // false.
    EXPECT_FALSE(regex.match(c.pattern, nullptr));
}

// The syntax decides what counts as an error: an unmatched "\)" fails in a basic expression, while
// the meaning table further down has a lone ")" as an ordinary character in an extended one.
// RX_BADBR covers two mistakes, bounds in the wrong order as in {2,1} and a count that is too
// large as in {99999}.
INSTANTIATE_TEST_SUITE_P(
    Codes, Regex_errors,
    ::testing::Values(
        Error_case{"(ab", R::RX_EXTENDED, R::RX_EPAREN, "parentheses not balanced"},
        Error_case{"\\(ab", R::RX_BASIC, R::RX_EPAREN, "parentheses not balanced"},
        Error_case{"a\\)", R::RX_BASIC, R::RX_EPAREN, "parentheses not balanced"},
        Error_case{"[ab", R::RX_EXTENDED, R::RX_EBRACK, "brackets ([ ]) not balanced"},
        Error_case{"a{1", R::RX_EXTENDED, R::RX_EBRACE, "braces not balanced"},
        Error_case{"a{2,1}", R::RX_EXTENDED, R::RX_BADBR, "invalid repetition count(s)"},
        Error_case{"a{99999}", R::RX_EXTENDED, R::RX_BADBR, "invalid repetition count(s)"},
        Error_case{"*a", R::RX_EXTENDED, R::RX_BADRPT, "repetition-operator operand invalid"},
        Error_case{"a\\", R::RX_EXTENDED, R::RX_EESCAPE, "trailing backslash (\\)"},
        Error_case{"[[:foo:]]", R::RX_EXTENDED, R::RX_ECTYPE, "invalid character class"},
        Error_case{"[b-a]", R::RX_EXTENDED, R::RX_ERANGE, "invalid character range"},
        Error_case{"\\1", R::RX_EXTENDED, R::RX_ESUBREG, "invalid backreference number"},
        Error_case{"[[.xx.]]", R::RX_EXTENDED, R::RX_ECOLLATE, "invalid collating element"}));

// Wraps core in before and after depth times, working outwards. With core "y", before "(" and
// after "*)*", depth 1 gives "(y*)*" and depth 2 gives "((y*)**)*". Depth 0 returns core
// unchanged.
std::string nested(const std::string& core, const std::string& before, const std::string& after,
                   int depth)
{
    std::string pattern = core;
    for (int i = 0; i < depth; ++i)
        pattern = before + pattern + after;
    return pattern;
}

// Builds loops inside loops: depth 2 gives "((a+)+)". Each level adds a group, so depth 22
// compiles to an expression with 23 match entries.
std::string nested_plus(int depth)
{
    std::string pattern = "a";
    for (int i = 0; i < depth; ++i)
        pattern = "(" + pattern + "+)";
    return pattern;
}

// A pattern that must be refused for its cost. Two suites share it: the repetition counts here and
// the back-references further down.
struct Costly_case
{
    std::string pattern;
    R::regcomp_flag_t flags;
};

class Regex_costly : public ::testing::TestWithParam<Costly_case>
{
};

// Nested counts multiply into copies that would take gigabytes to build.
TEST_P(Regex_costly, is_refused_as_out_of_memory)
{
    Regex regex(GetParam().pattern.c_str(), GetParam().flags);
    EXPECT_EQ(regex.status(), R::RX_ESPACE) << GetParam().pattern;
    EXPECT_EQ(regex.error_msg(), "out of memory");
}

// Stacked counts multiply: "a{255}{255}{255}" asks for 255 * 255 * 255 = 16581375 copies, and
// three levels of 65 for 274625. The bounded test near the end accepts 100 * 100 = 10000 and 250 *
// 250 = 62500, so a new limit has to fall between these. For loops over something that may be
// empty far fewer copies are refused: 2000 written directly, or 1000 inside 2, which comes to the
// same 2000.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Regex_costly,
    ::testing::Values(Costly_case{"a{255}{255}{255}", R::RX_EXTENDED},
                      Costly_case{"(a{100}b){100}{100}", R::RX_EXTENDED},
                      Costly_case{"((a{65}){65}){65}", R::RX_EXTENDED},
                      Costly_case{"a\\{255\\}\\{255\\}\\{255\\}", R::RX_BASIC},
                      Costly_case{"\\(a\\{99\\}\\)\\{99\\}\\{99\\}", R::RX_BASIC},
                      Costly_case{"x{1000,}{1000}", R::RX_EXTENDED},
                      Costly_case{"x{,255}{,255}{,255}", R::RX_EXTENDED},
                      Costly_case{"x\\{,255\\}\\{,255\\}\\{,255\\}", R::RX_BASIC},
                      // Copies of a loop over something that may match nothing.
                      Costly_case{"(|a+)*{2000}", R::RX_EXTENDED},
                      Costly_case{"(b(a+|)*c){1001}", R::RX_EXTENDED},
                      Costly_case{"((|a+)*{1000}){2}", R::RX_EXTENDED},
                      Costly_case{"\\(\\|a*\\)*\\{2000\\}", R::RX_BASIC}));

// A pattern that must compile, a text, and the whole match expected in it. A start of -1 also
// stands for "no match", and end is then not compared.
struct Runaway_case
{
    std::string pattern;
    R::regcomp_flag_t flags;
    std::string text;
    R::regoff_t start;   // of the whole match, -1 for none
    R::regoff_t end;
};

// After the row's own text the body matches 2000 copies of that text's first character, "a" for
// "axxxb". That result is not checked; the call just has to return.
class Regex_runaway : public ::testing::TestWithParam<Runaway_case>
{
};

// Patterns on which the C library's compiler or matcher ran for seconds to forever (or took
// gigabytes) are now answered, with sub-matches asked for.
TEST_P(Regex_runaway, compiles_and_matches_at_once)
{
    const Runaway_case& c = GetParam();
    Regex regex(c.pattern.c_str(), c.flags);
    ASSERT_TRUE(regex) << c.pattern << ": " << regex.error_msg();
    // Asking for sub-matches matters here, as it makes the matcher work out group positions too.
    // The vector must be sized from the compiled expression because the group count differs from
    // row to row.
    std::vector<R::regmatch_t> m(regex.nr_of_matches());
    const bool found = regex.match(c.text.c_str(), m.data());
    ASSERT_EQ(found, c.start >= 0) << c.pattern;
    if (found) {
        EXPECT_EQ(m[0].rm_so, c.start) << c.pattern;
        EXPECT_EQ(m[0].rm_eo, c.end) << c.pattern;
    }
    // A longer text takes time in proportion.
    regex.match(std::string(2000, c.text.empty() ? 'a' : c.text[0]).c_str(), m.data());
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Regex_runaway,
    ::testing::Values(
        // Found by the fuzzer, with its flags: extended, case-blind, newline-sensitive.
        Runaway_case{"(.x\\~||.b?" "?)****", R::RX_EXTENDED | R::RX_ICASE | R::RX_NEWLINE, "z", 0,
                     1},
        Runaway_case{"(.x||.)**", R::RX_EXTENDED, "z", 0, 1},
        Runaway_case{nested_plus(22), R::RX_EXTENDED, "aaaa", 0, 4},
        Runaway_case{"x" + std::string(16, '+') + "{,}" + std::string(10, '+'), R::RX_EXTENDED,
                     "axxxb", 0, 0},
        Runaway_case{"a" + std::string(12, '?') + std::string(5, '+'), R::RX_EXTENDED, "baab", 0,
                     0},
        Runaway_case{"\x9a???`?????????++++\xe1", R::RX_EXTENDED, "`\xe1", 0, 2},
        Runaway_case{"(a" + std::string(5, '?') + "){1000}", R::RX_EXTENDED, "aa", 0, 2},
        Runaway_case{"((a?" "?)*){500}", R::RX_EXTENDED, "aa", 0, 2},
        Runaway_case{"(a?+?+?+){100}", R::RX_EXTENDED, "aa", 0, 2},
        Runaway_case{"(a*)*{1000}", R::RX_EXTENDED, "aa", 0, 2},
        Runaway_case{"a{,30000}", R::RX_EXTENDED, "baa", 0, 0},
        Runaway_case{"a{20000,30000}", R::RX_EXTENDED, "aaa", -1, -1},
        Runaway_case{"(a{0,100}){100}", R::RX_EXTENDED, "aaa", 0, 3},
        Runaway_case{"(a{0,60}b{1,60}){0,1}{40}", R::RX_EXTENDED, "abab", 0, 4},
        Runaway_case{"(a\\{0,10000\\})", R::RX_BASIC, "x(aa)", 1, 5},
        Runaway_case{"\\(a*\\)*\\{1000\\}", R::RX_BASIC, "aa", 0, 2},
        Runaway_case{"()" + std::string(12, '+'), R::RX_EXTENDED, "x", 0, 0},
        Runaway_case{"(a|)" + std::string(12, '+'), R::RX_EXTENDED, "aa", 0, 2},
        Runaway_case{"(a*){40}{40}", R::RX_EXTENDED, "aa", 0, 2},
        Runaway_case{nested("y", "(^(|", "))*", 6), R::RX_EXTENDED, "y", 0, 1},
        Runaway_case{"^(|y)" + std::string(30, '*'), R::RX_EXTENDED, "yy", 0, 2},
        Runaway_case{"\x05++." + std::string(17, '+') + "4+{,}+\x05++.",
                     R::RX_EXTENDED | R::RX_ICASE | R::RX_NEWLINE, "\x05\x05zz4\x05z", 0, 7},
        Runaway_case{"(a{1000}*){100}", R::RX_EXTENDED, "aa", 0, 0},
        Runaway_case{"." + std::string(13, '+') + "((4*)+){16}", R::RX_EXTENDED, "x4", 0, 2},
        Runaway_case{"a" + std::string(30, '?') + "b" + std::string(30, '?') + "c" +
                         std::string(30, '?') + "d" + std::string(30, '?') + "x**",
                     R::RX_EXTENDED, "abcdx", 0, 5},
        Runaway_case{"^(x" + std::string(100, '|') + "y)+$", R::RX_EXTENDED, "xyxy", 0, 4},
        Runaway_case{"(^a|)+", R::RX_EXTENDED, "aa", 0, 1},
        Runaway_case{"\\(^a\\|\\)*", R::RX_BASIC, "aa", 0, 1},
        Runaway_case{"(||x||)+", R::RX_EXTENDED, "x", 0, 1},
        Runaway_case{"(a?|b?|c?)*", R::RX_EXTENDED, "abcabc", 0, 6},
        Runaway_case{"|(||a||x||y){1,}$", R::RX_EXTENDED, "axy", 0, 3},
        Runaway_case{"a" + std::string(100, '?') + "," + std::string(60, '?') + ">" +
                         std::string(30, '?') + "x******",
                     R::RX_EXTENDED, "a,>x", 0, 4}));

// Reuses Costly_case, but the cost lies in matching and not in building: the refusal has to come
// at compile time, before a text is known.
class Regex_back_reference_refused : public ::testing::TestWithParam<Costly_case>
{
};

// Back-references are matched by backtracking; with repetitions or many alternatives that
// takes a power of the text's length or an exponential of the pattern's.
TEST_P(Regex_back_reference_refused, is_refused_as_out_of_memory)
{
    Regex regex(GetParam().pattern.c_str(), GetParam().flags);
    EXPECT_EQ(regex.status(), R::RX_ESPACE) << GetParam().pattern;
    EXPECT_EQ(regex.error_msg(), "out of memory");
    // Since nothing was compiled, 200 letters are answered with false and no backtracking starts.
    EXPECT_FALSE(regex.match(std::string(200, 'a').c_str(), nullptr));
}

// A repetition is refused wherever it stands: inside the group, before it, or on the
// back-reference itself as in "(a)\1{2}". Without repetitions the number of choices counts: five
// groups of two alternatives make 2 * 2 * 2 * 2 * 2 = 32 combinations, and the flat list has 17
// branches. Four such groups, 16 combinations, are accepted in the next table.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Regex_back_reference_refused,
    ::testing::Values(Costly_case{"(a*)(a*)\\1\\2b", R::RX_EXTENDED},
                      Costly_case{".*(a)\\1b", R::RX_EXTENDED},
                      Costly_case{"(a)*\\1b", R::RX_EXTENDED},
                      Costly_case{"(a+)+\\1b", R::RX_EXTENDED},
                      Costly_case{"(a?){30}\\1b", R::RX_EXTENDED},
                      Costly_case{"(a|aa|aaa){0,50}\\1b", R::RX_EXTENDED},
                      Costly_case{"([a-z]+) \\1", R::RX_EXTENDED},
                      Costly_case{"(a)\\1{2}", R::RX_EXTENDED},
                      Costly_case{"(a|b)(a|b)(a|b)(a|b)(a|b)\\1", R::RX_EXTENDED},
                      Costly_case{"a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|(q)\\1", R::RX_EXTENDED},
                      Costly_case{"\\(a*\\)\\1b", R::RX_BASIC},
                      Costly_case{"\\(a\\)\\{2\\}\\1", R::RX_BASIC},
                      Costly_case{"\\(a\\|b\\)\\(c\\|d\\)\\(e\\|f\\)\\(g\\|h\\)\\(i\\|j\\)\\1",
                                  R::RX_BASIC}));

// A pattern that must stay usable, with a yes or no for one text; positions are not compared.
struct Back_reference_case
{
    const char* pattern;
    R::regcomp_flag_t flags;
    const char* text;
    bool matches;
};

class Regex_back_reference_kept : public ::testing::TestWithParam<Back_reference_case>
{
};

TEST_P(Regex_back_reference_kept, compiles_and_matches)
{
    const Back_reference_case& c = GetParam();
    Regex regex(c.pattern, c.flags);
    ASSERT_TRUE(regex) << c.pattern << ": " << regex.error_msg();
    EXPECT_EQ(regex.match(c.text, nullptr), c.matches) << c.pattern << " on " << c.text;
}

// A back-reference repeats the text its group matched, not the group's pattern: "(a|b)\1" finds
// "bb" in "abba" but nothing in "abab", where no letter is doubled. In "[\1]+" the backslash and
// the digit are plain members of the set, so the row holds no back-reference and its "+" is
// allowed.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Regex_back_reference_kept,
    ::testing::Values(Back_reference_case{"(ab)\\1", R::RX_EXTENDED, "xabab", true},
                      Back_reference_case{"(ab)\\1", R::RX_EXTENDED, "xabba", false},
                      Back_reference_case{"([a-z])\\1", R::RX_EXTENDED, "shell", true},
                      Back_reference_case{"(a|b)\\1", R::RX_EXTENDED, "abba", true},
                      Back_reference_case{"(a|b)\\1", R::RX_EXTENDED, "abab", false},
                      Back_reference_case{"(x)(y)\\2\\1", R::RX_EXTENDED, "xyyx", true},
                      Back_reference_case{"(a|b)(c|d)(e|f)(g|h)\\4", R::RX_EXTENDED, "bcfhh",
                                          true},
                      Back_reference_case{"\\(q\\)\\1", R::RX_BASIC, "qq", true},
                      // Without back-references repetitions are as before.
                      Back_reference_case{"(a*)(a*)b", R::RX_EXTENDED, "aaab", true},
                      Back_reference_case{"[\\1]+", R::RX_EXTENDED, "1", true}));

// One pattern with its compile flags, its match flags and the positions POSIX requires. In rows
// without a group the last two values are placeholders that are not compared.
struct Meaning_case
{
    const char* pattern;
    R::regcomp_flag_t flags;
    std::string text;
    R::regexec_flag_t match_flags;
    R::regoff_t start;   // of the whole match, -1 for none
    R::regoff_t end;
    R::regoff_t group_start;   // of group 1 when the pattern has one
    R::regoff_t group_end;
};

class Regex_posix_meaning : public ::testing::TestWithParam<Meaning_case>
{
};

// What POSIX says each pattern means, whatever the matcher underneath reads in the same
// characters.
TEST_P(Regex_posix_meaning, matches_as_posix_says)
{
    const Meaning_case& c = GetParam();
    Regex regex(c.pattern, c.flags);
    ASSERT_TRUE(regex) << c.pattern << ": " << regex.error_msg();
    // The value -2 is neither an offset nor the -1 of an unused group, so an entry that match
    // failed to write cannot pass for a result.
    R::regmatch_t m[3] = {{-2, -2}, {-2, -2}, {-2, -2}};
    // Must come before the match, which writes nr_of_matches() entries: a row with more than two
    // groups would run past the array.
    ASSERT_LE(regex.nr_of_matches(), 3u);
    const bool found =
        regex.match(c.text.data(), c.text.data() + c.text.size(), m, c.match_flags);
    ASSERT_EQ(found, c.start >= 0) << c.pattern;
    // Positions mean nothing without a match, so a row that expects none is finished here.
    if (!found)
        return;
    EXPECT_EQ(m[0].rm_so, c.start) << c.pattern;
    EXPECT_EQ(m[0].rm_eo, c.end) << c.pattern;
    // Group 1 alone is compared; a second group, as in "(a|ab)(c|bcd)", has its positions ignored.
    if (regex.nr_of_matches() > 1) {
        EXPECT_EQ(m[1].rm_so, c.group_start) << c.pattern;
        EXPECT_EQ(m[1].rm_eo, c.group_end) << c.pattern;
    }
}

// In "(a|ab)(c|bcd)" on "abcd", "ab" then "c" covers 3 characters but "a" then "bcd" covers 4, so
// the longer whole fixes group 1 at 0 to 1. RX_NOTBOL cancels "^" at the start of the text but not
// after a newline: "^c" still matches at 3 in "ab\nc". "\bin\B" skips the "in" at 1, which follows
// a letter, and the one at 4, which ends a word, and matches at 7. With 1499 "a" before "bc", the
// last of the 1500 repetitions is the "b" at 1499.
INSTANTIATE_TEST_SUITE_P(
    Cases, Regex_posix_meaning,
    ::testing::Values(
        // The longest of the leftmost matches, not the first alternative.
        Meaning_case{"a|ab|abc", R::RX_EXTENDED, "xabcd", 0, 1, 4, -1, -1},
        Meaning_case{"(a|ab)(c|bcd)", R::RX_EXTENDED, "abcd", 0, 0, 4, 0, 1},
        // The driver-version check reads its group.
        Meaning_case{"1\\.0-([0-9]{4})", R::RX_EXTENDED, "NVIDIA 1.0-9631 x", 0, 7, 15, 11, 15},
        // Characters that are special to other syntaxes are ordinary here.
        Meaning_case{"a+(?:b)", R::RX_BASIC, "a+(?:b)", 0, 0, 7, -1, -1},
        Meaning_case{"\\d\\pL", R::RX_EXTENDED, "dpL", 0, 0, 3, -1, -1},
        Meaning_case{"x)", R::RX_EXTENDED, "ax)", 0, 1, 3, -1, -1},
        Meaning_case{"a\\{b", R::RX_EXTENDED, "a{b", 0, 0, 3, -1, -1},
        Meaning_case{"*a", R::RX_BASIC, "x*a", 0, 1, 3, -1, -1},
        Meaning_case{"\\(*a\\)", R::RX_BASIC, "*a", 0, 0, 2, 0, 2},
        Meaning_case{"^*", R::RX_BASIC, "*b", 0, 0, 1, -1, -1},
        Meaning_case{"a^b$c", R::RX_BASIC, "a^b$c", 0, 0, 5, -1, -1},
        // Inside brackets a backslash is itself, a leading "]" a member.
        Meaning_case{"[a\\]+", R::RX_EXTENDED, "x\\a\\y", 0, 1, 4, -1, -1},
        Meaning_case{"[]a]+", R::RX_EXTENDED, "x]a]y", 0, 1, 4, -1, -1},
        Meaning_case{"[^]a]", R::RX_EXTENDED, "]ab", 0, 2, 3, -1, -1},
        Meaning_case{"[a-c-]+", R::RX_EXTENDED, "x-ab-d", 0, 1, 5, -1, -1},
        Meaning_case{"[[:digit:][.x.][=y=]]+", R::RX_EXTENDED, "ax1y2b", 0, 1, 5, -1, -1},
        Meaning_case{"[[:upper:]]+", R::RX_EXTENDED | R::RX_ICASE, "1aB2", 0, 1, 3, -1, -1},
        // Bytes above 127 are single characters.
        Meaning_case{"\xe9+.", R::RX_EXTENDED, "a\xe9\xe9\xff", 0, 1, 4, -1, -1},
        Meaning_case{"[\xe0-\xef]", R::RX_EXTENDED, "a\xe5", 0, 1, 2, -1, -1},
        // Without RX_NEWLINE a newline is an ordinary character ...
        Meaning_case{"a.b", R::RX_EXTENDED, "a\nb", 0, 0, 3, -1, -1},
        Meaning_case{"a[^x]b", R::RX_EXTENDED, "a\nb", 0, 0, 3, -1, -1},
        Meaning_case{"b$", R::RX_EXTENDED, "b\nc", 0, -1, -1, -1, -1},
        // ... with it, lines end at newlines.
        Meaning_case{"a.b", R::RX_EXTENDED | R::RX_NEWLINE, "a\nb", 0, -1, -1, -1, -1},
        Meaning_case{"a[^x]b", R::RX_EXTENDED | R::RX_NEWLINE, "a\nb", 0, -1, -1, -1, -1},
        Meaning_case{"b$", R::RX_EXTENDED | R::RX_NEWLINE, "b\nc", 0, 0, 1, -1, -1},
        Meaning_case{"^c", R::RX_EXTENDED | R::RX_NEWLINE, "ab\nc", R::RX_NOTBOL, 3, 4, -1, -1},
        Meaning_case{"^a", R::RX_EXTENDED | R::RX_NEWLINE, "ab\nc", R::RX_NOTBOL, -1, -1, -1,
                     -1},
        Meaning_case{"b$", R::RX_EXTENDED, "ab", R::RX_NOTEOL, -1, -1, -1, -1},
        Meaning_case{"b", R::RX_EXTENDED, "ab", R::RX_NOTBOL | R::RX_NOTEOL, 1, 2, -1, -1},
        // The C library's word classes and boundaries.
        Meaning_case{"\\w+\\s\\W", R::RX_EXTENDED, "-ab_1 -", 0, 1, 7, -1, -1},
        Meaning_case{"\\bin\\B", R::RX_EXTENDED, "pin in into", 0, 7, 9, -1, -1},
        // A group repeated reports its last repetition.
        Meaning_case{"(a|b)*c", R::RX_EXTENDED, "abac", 0, 0, 4, 2, 3},
        Meaning_case{"(a|b){1500}c", R::RX_EXTENDED, std::string(1499, 'a') + "bc", 0, 0, 1501,
                     1499, 1500},
        Meaning_case{"(a){0,1500}c", R::RX_EXTENDED, "aac", 0, 0, 3, 1, 2}));

// The counterpart of the refusing tables: these patterns resemble the costly ones but stay within
// bounds. Where a line checks just the object, compiling is all that is asked of it. Tightening a
// limit shows up here first.
TEST(Regex, large_but_bounded_repetitions_still_compile)
{
    // 100 * 100 makes 10000 copies, well below the products refused above.
    EXPECT_TRUE(Regex("a{100}{100}", R::RX_EXTENDED));
    EXPECT_TRUE(Regex("x{5000}", R::RX_EXTENDED));
    // Copies of what can match the empty text, as long as it holds no repetition of such.
    EXPECT_TRUE(Regex("(a?)+", R::RX_EXTENDED));
    EXPECT_TRUE(Regex("(a*){1000}", R::RX_EXTENDED));
    EXPECT_TRUE(Regex("(a?b?c?){300}", R::RX_EXTENDED));
    EXPECT_TRUE(Regex("a??????????????", R::RX_EXTENDED));
    EXPECT_TRUE(Regex("a{0,2000}", R::RX_EXTENDED));
    EXPECT_TRUE(Regex("([0-9]{1,3}\\.){3}[0-9]{1,3}", R::RX_EXTENDED));
    // A missing lower bound is 0.
    Regex no_lower("ba{,}c", R::RX_EXTENDED);
    ASSERT_TRUE(no_lower);
    // "{,}" has neither bound and behaves like "*", so no "a" at all is as good as three.
    EXPECT_TRUE(no_lower.match("bc", nullptr));
    EXPECT_TRUE(no_lower.match("baaac", nullptr));
    EXPECT_TRUE(Regex("a{,2}c", R::RX_EXTENDED).match("aac", nullptr));
    // Escaped "0" and "," inside a count are read as themselves.
    EXPECT_TRUE(Regex("^a{1\\0}$", R::RX_EXTENDED).match("aaaaaaaaaa", nullptr));
    // "{1\0}" is a count of 10: the ten letters in the check above match and a single one does
    // not, which rules out a count of 1.
    EXPECT_FALSE(Regex("^a{1\\0}$", R::RX_EXTENDED).match("a", nullptr));
    EXPECT_TRUE(Regex("^a\\{2\\,\\}$", R::RX_BASIC).match("aaaa", nullptr));
    // Braces inside brackets are members of the set and must not be taken for counts; the two real
    // counts follow the closing brackets.
    EXPECT_TRUE(Regex("[{]{100}[}]{100}", R::RX_EXTENDED));
    // Counts standing side by side add up, to 800 copies here, where nested ones would multiply.
    EXPECT_TRUE(Regex("a{200}b{200}c{200}d{200}", R::RX_EXTENDED));
    EXPECT_TRUE(Regex(nested_plus(12).c_str(), R::RX_EXTENDED));
    EXPECT_TRUE(Regex(("a" + std::string(12, '+')).c_str(), R::RX_EXTENDED));
    // The "+" between the two counts does not stop them from multiplying: 250 * 250 is 62500
    // copies, still accepted.
    EXPECT_TRUE(Regex("(a{250}+){250}", R::RX_EXTENDED));
    EXPECT_TRUE(Regex("a*b*c*d*e*f*g*h*x**", R::RX_EXTENDED));
    EXPECT_TRUE(Regex("(^a|){1,5}", R::RX_EXTENDED));
    EXPECT_TRUE(Regex("(^a|b)+", R::RX_EXTENDED));
    EXPECT_TRUE(Regex("(a|b|)*", R::RX_EXTENDED));
    EXPECT_TRUE(Regex("(a*|b*)*", R::RX_EXTENDED));
    EXPECT_TRUE(Regex("^(x|y|)*$", R::RX_EXTENDED));
    EXPECT_TRUE(Regex(("a" + std::string(30, '?') + "b" + std::string(30, '?') + "Zx**").c_str(),
                      R::RX_EXTENDED));
    EXPECT_TRUE(Regex(("." + std::string(12, '+') + "(4*)+").c_str(), R::RX_EXTENDED));
    EXPECT_TRUE(Regex("^([a-z]+/)*[a-z]+$", R::RX_EXTENDED));
    EXPECT_TRUE(Regex("^((a|b|)*c)*$", R::RX_EXTENDED));
    // Sixteen levels of a loop around something that can be empty. There are no counts, so nothing
    // is multiplied into copies.
    EXPECT_TRUE(Regex(nested("y", "(", "*)*", 16).c_str(), R::RX_EXTENDED));
    EXPECT_TRUE(Regex("(State|Renderer)::([[:alpha:]_]+)(\\[([[:digit:]]+)\\]|())",
                      R::RX_EXTENDED));
    // Braces of a basic expression without a backslash are ordinary characters.
    Regex basic("a{255}{255}{255}", R::RX_BASIC);
    ASSERT_TRUE(basic);
    // The pattern matches its own text because none of its characters is special, while the same
    // characters compiled as extended are refused for their cost.
    EXPECT_TRUE(basic.match("a{255}{255}{255}", nullptr));
}

TEST(Regex, flags_change_the_matching)
{
    EXPECT_TRUE(Regex("abc", R::RX_EXTENDED | R::RX_ICASE).match("xABCx", nullptr));
    EXPECT_FALSE(Regex("abc", R::RX_EXTENDED).match("xABCx", nullptr));
    // RX_NOTBOL says the text does not begin a line, so "^" has no place to match; RX_NOTEOL does
    // the same for "$" in the next check.
    EXPECT_FALSE(Regex("^a", R::RX_EXTENDED).match("abc", nullptr, R::RX_NOTBOL));
    EXPECT_FALSE(Regex("c$", R::RX_EXTENDED).match("abc", nullptr, R::RX_NOTEOL));
    // With RX_NEWLINE "^" also matches just behind a newline, here before the "b". Without the
    // flag the start of the text is its one place.
    EXPECT_TRUE(Regex("^b", R::RX_EXTENDED | R::RX_NEWLINE).match("a\nb", nullptr));
    EXPECT_FALSE(Regex("^b", R::RX_EXTENDED).match("a\nb", nullptr));
    // A basic expression: "+" and "(" are ordinary characters.
    EXPECT_TRUE(Regex("a+(", R::RX_BASIC).match("xa+(", nullptr));
}

TEST(Regex, nosub_still_tells_whether_it_matches)
{
    // The flag drops the sub-matches, so both calls pass null and look at the answer alone.
    Regex regex("(b+)", R::RX_EXTENDED | R::RX_NOSUB);
    ASSERT_TRUE(regex);
    EXPECT_TRUE(regex.match("abbc", nullptr));
    EXPECT_FALSE(regex.match("ac", nullptr));
}

TEST(Regex, nospec_pattern_is_literal_text)
{
    // With RX_NOSPEC the "(" opens no group and needs no partner, which is why the pattern
    // compiles and has a single match entry.
    Regex regex("a.b(", R::RX_NOSPEC);
    ASSERT_TRUE(regex) << regex.error_msg();
    EXPECT_EQ(regex.nr_of_matches(), 1u);
    R::regmatch_t m[1];
    ASSERT_TRUE(regex.match("xxa.b(y", m));
    EXPECT_EQ(m[0].rm_so, 2);
    EXPECT_EQ(m[0].rm_eo, 6);
    // The dot is literal too, so an "x" in its place does not match.
    EXPECT_FALSE(regex.match("axb(", nullptr));
    EXPECT_TRUE(Regex("A.B", R::RX_NOSPEC | R::RX_ICASE).match("a.b", nullptr));
    // Literal text and extended syntax contradict each other, and the combination is refused
    // instead of one flag winning.
    EXPECT_EQ(Regex("a", R::RX_NOSPEC | R::RX_EXTENDED).status(), R::RX_INVARG);
}

TEST(Regex, reset_recompiles_and_frees)
{
    // Starts from a failed compilation to show that reset can turn such an object into a usable
    // one.
    Regex regex("(", R::RX_EXTENDED);
    EXPECT_FALSE(regex);
    EXPECT_EQ(regex.reset("b+", R::RX_EXTENDED), 0);
    EXPECT_TRUE(regex.match("abb", nullptr));
    // After this the expression is gone: the text that matched just before is now answered with
    // false.
    regex.reset();
    EXPECT_EQ(regex.status(), R::RX_EMPTY);
    EXPECT_FALSE(regex.match("abb", nullptr));
}

TEST(Regex, swap_exchanges_expressions_and_statuses)
{
    Regex a("x", R::RX_EXTENDED);
    Regex b;
    // Copying is deleted, so swap is how a compiled expression passes between objects. The
    // expression and its status must travel together, or the empty object would claim to be
    // compiled.
    a.swap(b);
    EXPECT_FALSE(a);
    EXPECT_EQ(a.status(), R::RX_EMPTY);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b.match("axb", nullptr));
}

TEST(Regex_engine, startend_offsets_count_from_the_string)
{
    // The engine functions work on a plain struct, without the wrapper's destructor, so the test
    // has to call regfree itself.
    R::regex_t compiled{};
    ASSERT_EQ(R::regcomp(&compiled, "^b+", R::RX_EXTENDED), 0);
    const char text[] = "aabbbc";
    R::regmatch_t m[1];
    // With RX_STARTEND the first entry is input as well as output: it carries the range in and the
    // match out. It therefore has to be filled again before another such call.
    m[0].rm_so = 2;
    m[0].rm_eo = 4;
    ASSERT_EQ(R::regexec(&compiled, text, 1, m, R::RX_STARTEND), 0);
    // "^" matches at offset 2, the start of the range. The match ends at 4 although a third "b"
    // follows, because the range ends there. Both offsets count from text, not from the start of
    // the range.
    EXPECT_EQ(m[0].rm_so, 2);
    EXPECT_EQ(m[0].rm_eo, 4);
    m[0].rm_so = 3;
    m[0].rm_eo = 1;
    // The range 3 to 1 runs backwards and is rejected as an argument error, which callers can tell
    // from RX_NOMATCH.
    EXPECT_EQ(R::regexec(&compiled, text, 1, m, R::RX_STARTEND), R::RX_INVARG);
    // Without RX_STARTEND no range is read from the array, so a null array with a count of 0 is
    // accepted.
    EXPECT_EQ(R::regexec(&compiled, "xyz", 0, nullptr, 0), R::RX_NOMATCH);
    R::regfree(&compiled);
    // A freed struct is recognised and gives RX_BADPAT, so using it late is reported as an error
    // and not as a missing match.
    EXPECT_EQ(R::regexec(&compiled, text, 0, nullptr, 0), R::RX_BADPAT);
}

TEST(Regex_engine, regerror_cuts_to_the_buffer_and_returns_the_full_size)
{
    // Five bytes hold four characters and the terminator, hence "pare". The return value is still
    // 25, for the 24 characters of the full text and its terminator, so a caller can detect the
    // cut by comparing sizes.
    char small[5];
    const std::string text = "parentheses not balanced";
    EXPECT_EQ(R::regerror(R::RX_EPAREN, nullptr, small, sizeof small), text.size() + 1);
    EXPECT_STREQ(small, "pare");
    char buffer[64];
    // A code outside the table gets a fallback text; the null expression pointer is accepted here
    // as in the other calls.
    R::regerror(999, nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "*** unknown regexp error code ***");
    // A null buffer of size 0 asks for the needed size alone, which allows measuring first and
    // allocating afterwards.
    EXPECT_EQ(R::regerror(R::RX_NOMATCH, nullptr, nullptr, 0),
              std::strlen("regexec() failed to match") + 1);
}

} // namespace

namespace {

TEST(Regex, flags_may_be_plain_numbers)
{
    // The flag types are plain int, so 1 and 0 need no cast: 1 equals RX_EXTENDED, where "+"
    // repeats and "aa" is found in "caab". With 0, RX_BASIC, "a+" is two ordinary characters that
    // the text lacks.
    Regex extended("a+", 1);
    ASSERT_TRUE(extended);
    EXPECT_TRUE(extended.match("caab", nullptr, 0));
    EXPECT_FALSE(Regex("a+", 0).match("caab", nullptr, 0));
}

} // namespace
