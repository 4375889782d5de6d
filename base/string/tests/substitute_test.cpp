/*
 * Checks Substitute by its rule list, the text it returns and the messages it logs. The base
 * fixture starts the logger with a recording target and lets a test change environment variables,
 * which are restored afterwards; derived fixtures add table rows or shut the logger down again to
 * observe standard error. Rules from QV_RAY_SUBSTITUTE are taken in while a Substitute is
 * constructed, so a test has to set that variable first. Expected errors are compared by number,
 * by full text or as captured output.
 */
#include "base/string/string_util.h"

#include "base/log/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace S = QV::STRING;
namespace L = QV::LOG;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

const char ESC = 27;

// Equality lets whole messages be compared inside ElementsAre, and the stream operator below makes
// a failed comparison print readable fields.
struct Logged
{
    int severity;
    int code;
    std::string text;

    bool operator==(const Logged& other) const
    {
        return severity == other.severity && code == other.code && text == other.text;
    }
};

std::ostream& operator<<(std::ostream& os, const Logged& l)
{
    return os << "{" << l.severity << ", " << l.code << ", \"" << l.text << "\"}";
}

class Recorder : public L::ILog_target
{
public:
    bool message(QV::SYSTEM::Module_id, L::ILogger::Category, int code, int severity,
                 const char*, const char* text, bool) override
    {
        // The text is copied into a std::string here, so the record stays usable after the
        // logger's call has returned.
        lines.push_back({severity, code, text});
        return true;
    }
    std::vector<Logged> lines;
};

// Code of a message of the string module in the disk category.
int code(int severity, int number)
{
    // The number fills the last three digits: number 5 gives 42040005 plus 1000 times the
    // severity. It must stay below 1000, because Rule_parse_cases recovers it with % 1000.
    return number + 42 * 1000000 + 4 * 10000 + severity * 1000;
}

Logged error(int number, const std::string& text)
{
    return {L::SEV_ERROR, code(L::SEV_ERROR, number), text};
}

// A running logger with every severity switched on and a recording target, and an
// environment that the test may change and that is put back afterwards.
class Substitute_test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Values from the surrounding shell would change the results: the first variable adds
        // rules to a new Substitute, and the second would define $QV_FILE_PATH for the texture
        // rows, which expect it to be unset.
        unset("QV_RAY_SUBSTITUTE");
        unset("QV_FILE_PATH");
        set("VESK_A", "/root");
        set("VESK_QUOTED", "\"/quoted\"");
        set("VESK_EMPTY", "");
        unset("VESK_UNSET");
        // A failed ASSERT leaves SetUp at once, so the logger pointer is not used below unless
        // initialization succeeded.
        ASSERT_TRUE(L::Vsdk_log::init());
        L::vsdk_log->set_severity_limit(0xFFF);
        L::vsdk_log->add_log_target(&m_recorder);
    }

    void TearDown() override
    {
        // Substitute_without_logger has shut the logger down before this point, hence the test of
        // the pointer. Otherwise the target has to be detached here, since m_recorder is a member
        // of the fixture and is destroyed with it.
        if (L::vsdk_log)
            L::vsdk_log->remove_log_target(&m_recorder);
        L::Vsdk_log::exit();
        // Entries are undone from the newest to the oldest because a variable may be saved twice.
        // For QV_RAY_SUBSTITUTE, SetUp saves the shell's value and a later set saves "not
        // defined"; going backwards ends with the shell's value, while going forwards would leave
        // the variable unset.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

    void set(const char* name, const std::string& value)
    {
        // The old value has to be saved before the call below overwrites it.
        remember(name);
        ::setenv(name, value.c_str(), 1);
    }

    void unset(const char* name)
    {
        remember(name);
        ::unsetenv(name);
    }

    // Only the errors, the messages every run shows.
    std::vector<Logged> errors() const
    {
        std::vector<Logged> result;
        for (const Logged& l : m_recorder.lines)
            if (l.severity == L::SEV_ERROR)
                result.push_back(l);
        return result;
    }

    Recorder m_recorder;

private:
    void remember(const char* name)
    {
        // The pointer from getenv may become invalid at the next setenv, so the value is copied
        // right away. An empty optional stands for a variable that did not exist, which is
        // different from one with an empty value.
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

std::vector<std::pair<std::string, std::string>> rules_of(const S::Substitute& substitute)
{
    // The pairs are copies, so they can still be compared after the Substitute and its linked
    // rules are gone.
    std::vector<std::pair<std::string, std::string>> rules;
    for (const S::Rule* rule = substitute.first_rule(); rule; rule = rule->m_next)
        rules.emplace_back(rule->m_search, rule->m_replace);
    return rules;
}

using Rule_pair = std::pair<std::string, std::string>;

TEST_F(Substitute_test, built_in_rules_come_first)
{
    S::Substitute substitute;
    EXPECT_THAT(rules_of(substitute), ElementsAre(Rule_pair{"\\", "/"}, Rule_pair{".dll$", ".so"},
                                                  Rule_pair{".lib$", ".a"}));
    EXPECT_EQ(substitute.rule_count(), 3u);
}

TEST_F(Substitute_test, environment_rules_follow_the_built_in_ones)
{
    set("QV_RAY_SUBSTITUTE", "|/net|/mnt| ;$VESK_A;/r;");
    S::Substitute substitute;
    // Each rule chooses its own delimiter: "|" for the first and, after a blank, ";" for the
    // second. The stored search text of the second is already "/root", so variables in a rule are
    // expanded when it is parsed, not when it is applied.
    const auto rules = rules_of(substitute);
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(rules[3], (Rule_pair{"/net", "/mnt"}));
    EXPECT_EQ(rules[4], (Rule_pair{"/root", "/r"}));
    EXPECT_EQ(substitute.substitute("/net/x"), "/mnt/x");
    EXPECT_THAT(errors(), IsEmpty());
}

struct Case
{
    // Used as the suffix of the test name, so it must be unique within the table and consist of
    // letters, digits and underscores.
    const char* name;
    std::string rules;      // parsed after the built-in rules
    std::string text;
    const char* path_name;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

// The parameter comes in through WithParamInterface because TestWithParam would bring a second
// ::testing::Test base next to the one of Substitute_test.
class Substitution_cases : public Substitute_test, public ::testing::WithParamInterface<Case>
{
};

TEST_P(Substitution_cases, gives_the_expected_text)
{
    const Case& c = GetParam();
    S::Substitute substitute;
    substitute.set_qv_file_path("/scene/dir");
    substitute.rule_parse(c.rules.c_str());
    EXPECT_EQ(substitute.substitute(c.text.c_str(), true, c.path_name), c.expected);
}

// Puts the escape character between two pieces; with an empty second piece the text ends in a lone
// escape.
std::string with_escape(const std::string& before, const std::string& after)
{
    return before + ESC + after;
}

// An undefined variable empties the whole text, while a malformed braced name keeps what stood
// before it. When a rule leaves nothing, the next one starts again from the expanded text: "abc"
// becomes empty under the first rule, and the second still turns "abc" into "z". The limit of 1023
// characters applies at each stage: 1020 y's leave room for only "/ro" of "/root", and 600 y's
// doubled to 1200 are cut to 1023.
INSTANTIATE_TEST_SUITE_P(
    Table, Substitution_cases,
    ::testing::Values(
        Case{"windows_dll_path", "", "C:\\dir\\sub\\lib.dll", nullptr, "C:/dir/sub/lib.so"},
        Case{"lib_at_the_end", "", "x.lib", nullptr, "x.a"},
        Case{"lib_not_at_the_end", "", "x.lib.txt", nullptr, "x.lib.txt"},
        Case{"only_the_last_dll", "", "a.dll.dll", nullptr, "a.dll.so"},
        Case{"bare_variable", "", "$VESK_A/x", nullptr, "/root/x"},
        Case{"braced_variable", "", "${VESK_A}x", nullptr, "/rootx"},
        Case{"bare_name_ends_the_text", "", "x:$VESK_A", nullptr, "x:/root"},
        Case{"quoted_value", "", "$VESK_QUOTED/t", nullptr, "/quoted/t"},
        Case{"empty_value", "", "a${VESK_EMPTY}b", nullptr, "ab"},
        Case{"unset_variable_empties_all", "", "a/$VESK_UNSET/b", nullptr, ""},
        Case{"quiet_unset_variable", "", "a/${@VESK_UNSET}/b", nullptr, ""},
        Case{"quiet_set_variable", "", "${@VESK_A}/b", nullptr, "/root/b"},
        Case{"empty_braced_name", "", "a${}b", nullptr, ""},
        Case{"unterminated_braced_name", "", "pre/${VESK_A/x", nullptr, "pre/"},
        Case{"braced_name_with_bad_char", "", "p${VESK-A}", nullptr, "p"},
        Case{"dollar_at_the_end", "", "a$", nullptr, "a$"},
        Case{"dollar_before_other", "", "a$-b$@c", nullptr, "a$-b$@c"},
        Case{"escaped_dollar", "", with_escape("", "$VESK_A"), nullptr, "$VESK_A"},
        Case{"escape_at_the_end", "", with_escape("a", ""), nullptr, with_escape("a", "")},
        Case{"escaped_escape", "", with_escape("a", std::string(1, ESC)), nullptr,
             with_escape("a", "")},
        Case{"file_path_for_shader", "", "$QV_FILE_PATH/s.kvd", "shader", "/scene/dir/s.kvd"},
        Case{"file_path_for_image", "", "${QV_FILE_PATH}/i.png", "image",
             "/scene/dir/i.png"},
        Case{"file_path_for_include", "", "$QV_FILE_PATH", "include", "/scene/dir"},
        Case{"file_path_for_texture_is_the_environment", "", "$QV_FILE_PATH/t", "texture",
             ""},
        Case{"file_path_without_kind_is_the_environment", "", "$QV_FILE_PATH/t", nullptr,
             ""},
        Case{"plain_rule", "|/net|/mnt|", "/net/a/net", nullptr, "/mnt/a/mnt"},
        Case{"anchored_caret", "|^/net|/mnt|", "/net/net", nullptr, "/mnt/net"},
        Case{"anchored_caret_no_match_inside", "|^/net|/mnt|", "a/net", nullptr, "a/net"},
        Case{"anchored_backquote", "|`/net|/mnt|", "/net/x", nullptr, "/mnt/x"},
        Case{"anchored_empty_pattern_prefixes", "|^|/pre|", "x", nullptr, "/prex"},
        Case{"question_mark", "|file?.txt|f.txt|", "file1.txt", nullptr, "f.txt"},
        Case{"question_mark_needs_a_char", "|ab?|X|", "ab", nullptr, "ab"},
        Case{"character_range", "|v[0-9]|V|", "v3vxv9", nullptr, "VvxV"},
        Case{"bad_range_syntax_never_matches", "|[ab|x|", "[ab", nullptr, "[ab"},
        Case{"dollar_anchors_at_the_end", "|.txt$|.dat|", "a.txt.txt", nullptr, "a.txt.dat"},
        Case{"dollar_inside_is_literal", with_escape("|a", "$b|c|"), with_escape("a", "$b"), nullptr, "c"},
        Case{"rules_apply_in_order", "|a|b| ,b,c,", "a", nullptr, "c"},
        Case{"matches_do_not_overlap", "|aa|b|", "aaaaa", nullptr, "bba"},
        Case{"empty_result_restarts_from_the_expanded_text", "|abc||\t|abc|z|", "abc", nullptr,
             "z"},
        Case{"empty_result_of_the_last_rule", "|abc||", "abc", nullptr, ""},
        Case{"escaped_delimiter_in_search", with_escape("|a", "|b|c|"), "a|b", nullptr,
             "c"},
        Case{"variables_in_rules", "|$VESK_A|/r|", "$VESK_A/x", nullptr, "/r/x"},
        Case{"text_is_cut_at_1023", "", std::string(2000, 'x'), nullptr,
             std::string(1023, 'x')},
        Case{"value_is_cut_at_1023", "", std::string(1020, 'y') + "$VESK_A", nullptr,
             std::string(1020, 'y') + "/ro"},
        Case{"rule_result_is_cut_at_1023", "|y|yy|", std::string(600, 'y'), nullptr,
             std::string(1023, 'y')}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(Substitute_test, null_text_gives_empty)
{
    S::Substitute substitute;
    EXPECT_EQ(substitute.substitute(nullptr), "");
}

TEST_F(Substitute_test, undefined_variable_is_reported_unless_quiet_or_not_verbose)
{
    // All three calls return an empty text, but only the first may report: "@" silences the second
    // and verbose = false the third.
    S::Substitute substitute;
    EXPECT_EQ(substitute.substitute("$VESK_UNSET/x"), "");
    EXPECT_EQ(substitute.substitute("${@VESK_UNSET}/x"), "");
    EXPECT_EQ(substitute.substitute("$VESK_UNSET/x", false), "");
    EXPECT_THAT(errors(),
                ElementsAre(error(5, "path substitution: undefined $var \"VESK_UNSET\"")));
}

TEST_F(Substitute_test, unterminated_name_is_reported_with_the_rest_of_the_text)
{
    // The "@" silences undefined variables only; a missing brace is still reported unless verbose
    // is false. The message quotes what follows "${@" up to the end of the text, here "NAME/b",
    // and the result keeps the part in front, "a/".
    S::Substitute substitute;
    EXPECT_EQ(substitute.substitute("a/${@NAME/b"), "a/");
    EXPECT_EQ(substitute.substitute("a/${NAME", false), "a/");
    EXPECT_THAT(errors(),
                ElementsAre(error(4, "path substitution: unterminated $var name \"NAME/b\"")));
}

TEST_F(Substitute_test, bad_range_syntax_is_reported_when_verbose)
{
    S::Substitute substitute;
    // The incomplete range is accepted when the rule is added; the syntax error appears only when
    // the pattern is matched against a text.
    substitute.rule_add("[a-", "x");
    // The quiet call has to come first, since the recorder keeps its messages for the whole test
    // and the emptiness check below would fail after a verbose call.
    EXPECT_EQ(substitute.substitute("qqqq", false), "qqqq");
    EXPECT_THAT(errors(), IsEmpty());
    // Once per application, not once per position.
    EXPECT_EQ(substitute.substitute("qqqq", true), "qqqq");
    EXPECT_THAT(errors(), ElementsAre(error(7, "path substitution: incorrect [x-y] match syntax")));
}

TEST_F(Substitute_test, verbose_run_logs_the_application_and_the_change)
{
    S::Substitute substitute;
    substitute.substitute("lib.dll");
    substitute.substitute("same.txt");
    // The complete log is compared, so constructing the object must add no line of its own.
    // "same.txt" has just the "apply to" line, because the line with the arrow appears only when
    // the text changes.
    EXPECT_THAT(m_recorder.lines,
                ElementsAre(Logged{L::SEV_VDEBUG, code(L::SEV_VDEBUG, 0),
                                   "path substitution: apply to lib.dll"},
                            Logged{L::SEV_DEBUG, code(L::SEV_DEBUG, 0),
                                   "path substitution: lib.dll -> lib.so"},
                            Logged{L::SEV_VDEBUG, code(L::SEV_VDEBUG, 0),
                                   "path substitution: apply to same.txt"}));
}

TEST_F(Substitute_test, quiet_run_logs_nothing)
{
    S::Substitute substitute;
    EXPECT_EQ(substitute.substitute("lib.dll", false), "lib.so");
    EXPECT_THAT(m_recorder.lines, IsEmpty());
}

TEST_F(Substitute_test, print_logs_every_rule)
{
    S::Substitute substitute;
    // The percent sign must be logged exactly as written, which would fail if the rule's text were
    // used as a format string.
    substitute.rule_add("a%s", "b");
    substitute.print();
    std::vector<std::string> texts;
    for (const Logged& l : m_recorder.lines) {
        EXPECT_EQ(l.severity, L::SEV_INFO);
        texts.push_back(l.text);
    }
    EXPECT_THAT(texts, ElementsAre("substitution rule \"\\\" -> \"/\"",
                                   "substitution rule \".dll$\" -> \".so\"",
                                   "substitution rule \".lib$\" -> \".a\"",
                                   "substitution rule \"a%s\" -> \"b\""));
}

// The added rules leave out the three built-in ones, and the error numbers stand in the order in
// which the errors were logged.
struct Parse_case
{
    const char* name;
    std::string rules;
    std::vector<Rule_pair> added;
    std::vector<int> error_numbers;
};

std::ostream& operator<<(std::ostream& os, const Parse_case& c)
{
    return os << c.name;
}

class Rule_parse_cases : public Substitute_test, public ::testing::WithParamInterface<Parse_case>
{
};

TEST_P(Rule_parse_cases, adds_the_rules_and_reports_the_errors)
{
    const Parse_case& c = GetParam();
    S::Substitute substitute;
    substitute.rule_parse(c.rules.c_str());
    std::vector<Rule_pair> rules = rules_of(substitute);
    // Drops the built-in rules, so the list must hold at least three; stepping past the end of a
    // shorter vector is undefined. This number has to follow any change in the count of built-in
    // rules.
    rules.erase(rules.begin(), rules.begin() + 3);
    EXPECT_EQ(rules, c.added);
    std::vector<int> numbers;
    // The loop keeps the vector returned by errors() alive until it ends, so no named copy is
    // needed.
    for (const Logged& l : errors())
        numbers.push_back(l.code % 1000);
    EXPECT_EQ(numbers, c.error_numbers);
}

// Longer than the 1023 characters that the longest_parts row shows to be still accepted for a
// search or replace part.
const std::string k_long(1100, 'x');

// An error ends the parsing but keeps earlier rules: in "|a|b|##x#|c|d|" the first rule is added,
// "##" is an empty search with error 1, and "|c|d|" is never reached. An undefined variable as
// search text gives two errors, 5 for the variable and then 1 for the search it left empty. An
// over-long part counts as unterminated, while an empty replacement is valid.
INSTANTIATE_TEST_SUITE_P(
    Table, Rule_parse_cases,
    ::testing::Values(
        Parse_case{"one_rule", "|a|b|", {{"a", "b"}}, {}},
        Parse_case{"any_delimiter", "#a|b#c#", {{"a|b", "c"}}, {}},
        Parse_case{"several_rules", " \t|a|b|,c,d,|e||", {{"a", "b"}, {"c", "d"}, {"e", ""}}, {}},
        Parse_case{"blanks_only", "  \t ", {}, {}},
        Parse_case{"empty", "", {}, {}},
        Parse_case{"delimiter_alone", "|", {}, {1}},
        Parse_case{"empty_search", "||x|", {}, {1}},
        Parse_case{"unterminated_search", "|abc", {}, {2}},
        Parse_case{"unterminated_replace", "|abc|def", {}, {3}},
        Parse_case{"error_keeps_earlier_rules", "|a|b| |c", {{"a", "b"}}, {2}},
        Parse_case{"error_stops_the_parsing", "|a|b|##x#|c|d|", {{"a", "b"}}, {1}},
        Parse_case{"search_too_long", "|" + k_long + "|y|", {}, {2}},
        Parse_case{"replace_too_long", "|a|" + k_long + "|", {}, {3}},
        Parse_case{"longest_parts", "|" + std::string(1023, 's') + "|" + std::string(1023, 'r') + "|",
                   {{std::string(1023, 's'), std::string(1023, 'r')}}, {}},
        Parse_case{"escape_at_the_end", "|a" + std::string(1, ESC), {}, {2}},
        Parse_case{"escaped_delimiters", "|a" + std::string(1, ESC) + "||b" + std::string(1, ESC) + "||",
                   {{"a|", "b|"}}, {}},
        Parse_case{"undefined_variable_in_search", "|$VESK_UNSET|x|", {}, {5, 1}},
        Parse_case{"variables_expand", "|${VESK_A}|$VESK_A.x|", {{"/root", "/root.x"}}, {}}),
    [](const ::testing::TestParamInfo<Parse_case>& info) { return std::string(info.param.name); });

TEST_F(Substitute_test, rule_add_refuses_an_empty_search)
{
    S::Substitute substitute;
    substitute.rule_add("", "x");
    substitute.rule_add(nullptr, "x");
    substitute.rule_add("a", nullptr);
    // Three built-in rules plus the one for "a". A null search is refused like an empty one,
    // whereas a null replacement is stored as an empty text.
    EXPECT_EQ(substitute.rule_count(), 4u);
    EXPECT_EQ(rules_of(substitute).back(), (Rule_pair{"a", ""}));
    EXPECT_THAT(errors(), ElementsAre(error(1, "path substitution: null search string"),
                                      error(1, "path substitution: null search string")));
}

TEST_F(Substitute_test, null_rules_text_adds_nothing)
{
    S::Substitute substitute;
    substitute.rule_parse(nullptr);
    EXPECT_EQ(substitute.rule_count(), 3u);
}

TEST_F(Substitute_test, match_reports_the_length)
{
    S::Substitute substitute;
    // No match can report -1, so a successful call that failed to write the length would show up
    // in the first check.
    int length = -1;
    EXPECT_TRUE(substitute.match("abcdef", "a?c", &length, true));
    EXPECT_EQ(length, 3);
    EXPECT_TRUE(substitute.match("ab", "ab$", &length, true));
    EXPECT_EQ(length, 2);
    EXPECT_FALSE(substitute.match("abc", "ab$", &length, true));
    // A final "$" also accepts a dollar sign in the text and then counts it: "a$" matches two
    // characters of "a$c". As an end anchor it adds nothing to the length, so "ab$" on "ab" also
    // gives 2.
    EXPECT_TRUE(substitute.match("a$c", "a$", &length, true));
    EXPECT_EQ(length, 2);
    EXPECT_TRUE(substitute.match("5", "[0-9]", &length, true));
    EXPECT_FALSE(substitute.match("a", "[0-9]", &length, true));
    EXPECT_FALSE(substitute.match("", "a", &length, true));
    EXPECT_TRUE(substitute.match("xyz", "", &length, true));
    EXPECT_EQ(length, 0);
}

TEST_F(Substitute_test, apply_one_rule_with_an_empty_search_copies_the_text)
{
    S::Substitute substitute;
    // The replacement "x" has no effect here: an empty search finds nothing to replace, although
    // match accepts an empty pattern with length 0.
    EXPECT_EQ(substitute.apply_one_rule("abc", "", "x", true), "abc");
    EXPECT_EQ(substitute.apply_one_rule("abc", "b", "", true), "ac");
}

// Malformed rules in the environment are met while the logger may not run yet.
class Substitute_without_logger : public Substitute_test
{
protected:
    void SetUp() override
    {
        // The base SetUp has to run first because it saves the environment and starts the logger,
        // which is then taken down again. The recorder is detached while the logger still exists.
        Substitute_test::SetUp();
        L::vsdk_log->remove_log_target(&m_recorder);
        L::Vsdk_log::exit();
        ASSERT_EQ(L::mod_log, nullptr);
    }
};

// The rule count includes the three built-in rules, so 3 means that nothing from the variable was
// added.
struct Env_rule_case
{
    const char* name;
    std::string value;
    const char* message;   // the text of the error lines; null: no message
    std::size_t rule_count;
};

std::ostream& operator<<(std::ostream& os, const Env_rule_case& c)
{
    return os << c.name;
}

class Malformed_environment_rules : public Substitute_without_logger,
                                    public ::testing::WithParamInterface<Env_rule_case>
{
};

TEST_P(Malformed_environment_rules, are_written_to_standard_error)
{
    const Env_rule_case& c = GetParam();
    set("QV_RAY_SUBSTITUTE", c.value);
    ::testing::internal::CaptureStderr();
    // These results are declared outside the block so that the Substitute is already destroyed
    // when the capture ends. Output from its constructor, the substitution and its destructor is
    // therefore all compared.
    std::size_t count = 0;
    std::string result;
    {
        S::Substitute substitute;
        count = substitute.rule_count();
        // Shows that the built-in rules still work after a malformed variable.
        result = substitute.substitute("a.dll", false);
    }
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count, c.rule_count);
    EXPECT_EQ(result, "a.so");
    // Only the first prefix and the final line break are added here. A row that expects two
    // messages, such as undefined_variable, has to carry the line break and the second prefix
    // inside its own text.
    if (c.message)
        EXPECT_EQ(output, std::string("STR  disk error: ") + c.message + "\n");
    else
        EXPECT_EQ(output, "");
}

// In the huge row the search part exceeds the length limit and is reported as unterminated. The
// huge_rule_list row keeps its 2000 good rules beside the 3 built-in ones, giving 2003, although
// the tail after them is malformed.
INSTANTIATE_TEST_SUITE_P(
    Table, Malformed_environment_rules,
    ::testing::Values(
        Env_rule_case{"unbalanced", "|/net|/mnt", "path substitution: unterminated replace string",
                      3},
        Env_rule_case{"no_separator_after_search", "|/net",
                      "path substitution: unterminated search string", 3},
        Env_rule_case{"empty_search", "||/mnt|", "path substitution: null search string", 3},
        Env_rule_case{"lone_delimiter", "#", "path substitution: null search string", 3},
        Env_rule_case{"huge", "|" + std::string(200000, 'n') + "|m|",
                      "path substitution: unterminated search string", 3},
        Env_rule_case{"huge_rule_list", [] {
                          std::string rules;
                          // Yields "|q0|r||q1|r|" and so on; of two adjacent bars, the first
                          // closes one rule and the second opens the next.
                          for (int i = 0; i < 2000; ++i)
                              rules += "|q" + std::to_string(i) + "|r|";
                          return rules + "|tail";
                      }(),
                      "path substitution: unterminated search string", 2003},
        Env_rule_case{"undefined_variable", "|$VESK_UNSET|x|",
                      "path substitution: undefined $var \"VESK_UNSET\"\n"
                      "STR  disk error: path substitution: null search string", 3},
        Env_rule_case{"blanks", "   ", nullptr, 3},
        Env_rule_case{"good", "|zz|b|", nullptr, 4}),
    [](const ::testing::TestParamInfo<Env_rule_case>& info) {
        return std::string(info.param.name);
    });

TEST_F(Substitute_without_logger, errors_go_to_stderr_and_debug_lines_do_not)
{
    S::Substitute substitute;
    ::testing::internal::CaptureStderr();
    // Both calls are verbose. The second changes its text and so has a debug line to log, yet only
    // the error of the first may reach standard error while no logger runs.
    EXPECT_EQ(substitute.substitute("$VESK_UNSET.dll"), "");
    EXPECT_EQ(substitute.substitute("x.dll"), "x.so");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "STR  disk error: path substitution: undefined $var \"VESK_UNSET\"\n");
}

} // namespace
