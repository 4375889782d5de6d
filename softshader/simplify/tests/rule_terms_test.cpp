/*
 * Checks the small text parsers beneath the rule evaluator. Collect_rule splits a subscript off a
 * parameter name and matches shader classes, Result_key::parse() turns "result=operand operation
 * operand" into a name and a Rule_value, and parse_rule_number() reads literal operands.
 * Collect_rule leaves odd input as a plain name without complaint, whereas Result_key::parse()
 * returns false and logs one numbered warning. The tables pin down which check comes first, so
 * changing the order of the checks changes the expected numbers.
 */
#include "softshader/simplify/rule_terms.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace QV {
namespace SSHAD {
namespace {

using LOG::TESTING::Log_capture;

TEST(Collect_rule, subscripts)
{
    // A subscript counts if a name stands before the bracket and a number within it. "[1]", "a[]"
    // and "a[x]" stay whole. "a[-1]" loses its bracket but gets no index, text after the bracket
    // as in "a[1]b" is dropped, and a number too large for an int is held at 2147483647. In
    // "a]b[2]" the first closing bracket precedes the opening one, so nothing is split.
    struct Case {
        const char* text;
        const char* parameter;
        int index;
        bool has_index;
    } cases[] = {
        {"repeatUV[1]", "repeatUV", 1, true}, {"repeatUV[0]", "repeatUV", 0, true},
        {"[1]", "[1]", 0, false},             {"a[]", "a[]", 0, false},
        {"ab[]", "ab[]", 0, false},           {"a[x]", "a[x]", 0, false},
        {"a[-1]", "a", 0, false},             {"a[1]b", "a", 1, true},
        {"a[ 7]", "a", 7, true},              {"a]b[2]", "a]b[2]", 0, false},
        {"a[99999999999999999999]", "a", 2147483647, true},
        {"plain", "plain", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Collect_rule rule("cls", c.text, nullptr);
        EXPECT_EQ(rule.parameter, c.parameter);
        EXPECT_EQ(rule.element_index, c.index);
        EXPECT_EQ(rule.has_index, c.has_index);
        // With a null destination the value is collected under the name without its subscript:
        // "repeatUV[1]" goes to "repeatUV".
        EXPECT_EQ(rule.destination, c.parameter);
    }
    // Null pointers become empty strings, so the fields can be compared without a check.
    Collect_rule none(nullptr, nullptr, nullptr);
    EXPECT_EQ(none.shader_class, "");
    EXPECT_EQ(none.parameter, "");
    EXPECT_EQ(none.destination, "");
    EXPECT_EQ(Collect_rule("c", "p", "d").destination, "d");
}

TEST(Collect_rule, a_star_class_matches_every_class)
{
    Collect_rule star("*", "color", nullptr);
    // The star is a wildcard in the rule on which matches() is called, and it takes in the empty
    // class too. The parameter must still be equal.
    EXPECT_TRUE(star.matches(Collect_rule("Illumination_phong", "color", nullptr)));
    EXPECT_TRUE(star.matches(Collect_rule("", "color", nullptr)));
    EXPECT_FALSE(star.matches(Collect_rule("Illumination_phong", "colour", nullptr)));
    EXPECT_FALSE(Collect_rule("a", "color", nullptr).matches(Collect_rule("b", "color", nullptr)));
    // Bytes compare as unsigned: a high byte orders after every plain letter.
    EXPECT_TRUE(Collect_rule("a", "x", nullptr) < Collect_rule("\xe4", "x", nullptr));
    // The class is compared before the parameter: "ab" precedes "abc", although "x" alone would
    // come after "a".
    EXPECT_TRUE(Collect_rule("ab", "x", nullptr) < Collect_rule("abc", "a", nullptr));
}

TEST(Result_key, parses_rules)
{
    // A sign can belong to a number or be the operation. In "2E-1-x" the first minus follows the
    // exponent letter and stays in the operand, while the second subtracts; in "a - -2.5" the
    // first minus subtracts and the second is the sign of the operand.
    struct Case {
        const char* text;
        const char* result;
        const char* operand1;
        const char* operand2;
        int operation;
    } cases[] = {
        {"specular=specular*sl", "specular", "specular", "sl", OP_MULTIPLY},
        {"  specular = specular * sl", "specular", "specular", "sl", OP_MULTIPLY},
        {"diffuse=diffuse", "diffuse", "diffuse", "", OP_NONE},
        {"diffuse = a * -1", "diffuse", "a", "-1", OP_MULTIPLY},
        {"ior=1e-3", "ior", "1e-3", "", OP_NONE},
        {"ior = 1.5e+2 / 2", "ior", "1.5e+2", "2", OP_DIVIDE},
        {"ior = 2E-1-x", "ior", "2E-1", "x", OP_SUBTRACT},
        {"ior=a+b", "ior", "a", "b", OP_ADD},
        {"ior=a - -2.5", "ior", "a", "-2.5", OP_SUBTRACT},
        {"ior=a   ", "ior", "a", "", OP_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Log_capture log(0xFFF);
        Rule_value value;
        std::string result;
        ASSERT_TRUE(Result_key::parse(c.text, &value, result)) << log.all_text();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(value.operand1, c.operand1);
        EXPECT_EQ(value.operand2, c.operand2);
        EXPECT_EQ(value.operation, c.operation);
        EXPECT_TRUE(log.texts().empty());
    }
}

TEST(Result_key, refuses_rules_with_their_warning)
{
    // The numbers name the check that failed: 3 no equal sign, 4 no result, 5 no first operand, 6
    // no second operand, 7 an illegal result, 8 text left over. "diffuse = -1" fails with 5,
    // because a minus straight after the equal sign is taken as an operation. "diffuse\t=a" fails
    // with 7, because blanks are trimmed but a tab stays in the name.
    struct Case {
        const char* text;
        int number;
        const char* message;
    } cases[] = {
        {"diffuse", 3, "Unable to parse evaluation rule diffuse because there is no equal sign"},
        {"=diffuse", 4, "Unable to parse evaluation rule =diffuse because there is no result"},
        {"  = diffuse", 4, nullptr},
        {"diffuse=", 5, "Unable to parse evaluation rule diffuse= because there is no right hand term"},
        {"diffuse= *a", 5, nullptr},
        {"diffuse = -1", 5, nullptr},
        {"diffuse=a*", 6, "Unable to parse evaluation rule diffuse=a* because the operation * needs two operands"},
        // The operand checks come before the result name.
        {"nonsense=a/ ", 6, nullptr},
        {"nonsense=a", 7, "Unable to parse evaluation rule nonsense=a because nonsense is not a legal result"},
        {"diffuse\t=a", 7, nullptr},
        {"env_gamma=a*", 6, nullptr},
        {"diffuse = a b", 8, nullptr},
        {"diffuse = a*b-c", 8, nullptr},
        {"diffuse = a * b c", 8, nullptr},
        {"diffuse = a * *", 8, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Log_capture log(0xFFF);
        // The preset operands show that a refused rule leaves the caller's value alone.
        Rule_value value("keep", "keep", OP_ADD);
        std::string result;
        EXPECT_FALSE(Result_key::parse(c.text, &value, result));
        std::vector<LOG::TESTING::Log_line> warnings = log.with_severity(LOG::SEV_WARNING);
        // Exactly one warning: parsing stops at the first fault, even where a rule has two.
        ASSERT_EQ(warnings.size(), 1u) << log.all_text();
        EXPECT_EQ(warnings[0].number, c.number);
        EXPECT_EQ(warnings[0].module, int(SYSTEM::M_SIMS));
        // A null message in the table means that the number alone is checked.
        if (c.message) {
            EXPECT_EQ(warnings[0].text, c.message);
        }
        EXPECT_EQ(value.operand1, "keep");
    }
    std::string result;
    Log_capture log(0xFFF);
    // The value pointer may be null. The result name is filled in even though the rule is refused
    // for that very name.
    EXPECT_FALSE(Result_key::parse("nonsense=a", nullptr, result));
    EXPECT_EQ(result, "nonsense");
}

TEST(Result_key, names_and_order)
{
    // The positions run from 0 to 32, and a name not in the list gives -1. Upper and lower case
    // differ.
    EXPECT_EQ(Result_key::num_eval_results(), 33);
    EXPECT_STREQ(Result_key::eval_result(0), "ambience");
    EXPECT_STREQ(Result_key::eval_result(28), "env_gamma");
    EXPECT_STREQ(Result_key::eval_result(32), "fresnel");
    EXPECT_EQ(Result_key::find_eval_result("decay_rate"), 31);
    EXPECT_EQ(Result_key::find_eval_result("Diffuse"), -1);
    // Keys sort by name first and by number within a name, so the rules of one result lie together
    // in their order of trial.
    EXPECT_TRUE(Result_key("diffuse", 1) < Result_key("diffuse", 2));
    EXPECT_TRUE(Result_key("diffuse", 9) < Result_key("diffuse_coeff", 0));
    EXPECT_EQ(Result_key(nullptr, 3).name, "");
}

TEST(Rule_number, read_in_the_c_locale_whatever_the_process_locale)
{
    // A locale with a decimal comma, where one is installed; the reading must not change.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The string behind `old` may be overwritten by the next setlocale() call, so it is copied
    // before the locale changes.
    std::string saved = old ? old : "C";
    // Stops at the first locale that is installed. With none of them the cases run in the current
    // locale and prove less, but they still hold.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name))
            break;
    // The whole text has to be a number: "1.5x" and "1e" are refused, although both start with
    // one. "0,5" is the case that a decimal comma in the locale would let through.
    struct Case {
        const char* text;
        bool number;
        double value;
    } cases[] = {
        {"1e-3", true, 1e-3}, {"0.5", true, 0.5}, {"-1", true, -1}, {"+2", true, 2},
        {".25", true, 0.25},  {"0,5", false, 0},  {"a", false, 0},  {"1.5x", false, 0},
        {"", false, 0},       {"1e", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = -7;
        EXPECT_EQ(parse_rule_number(c.text, value), c.number);
        // On failure the content of `value` is not checked, so callers should not count on it.
        if (c.number) {
            EXPECT_EQ(value, c.value);
        }
    }
    // The locale belongs to the whole process and would otherwise leak into later tests. The loop
    // above uses EXPECT, not ASSERT, so this line is reached after a failed case as well.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
} // namespace SSHAD
} // namespace QV
