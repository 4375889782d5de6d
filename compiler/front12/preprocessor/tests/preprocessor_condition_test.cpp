/*
 * Checks how the conditions of #if and #elif are evaluated and how a condition that cannot be
 * evaluated is reported. Texts go through preprocess(), whose Result holds the delivered tokens,
 * the errors and a failed flag, so a bad condition can be compared as data. Where the exact text
 * handed to the evaluator matters, a Test_host records it in expressions; Options holds it by
 * pointer, so the host must outlive the run. One test builds lexer and preprocessor by hand in
 * order to leave the host out.
 */
#include "preprocessor_test_support.h"

#include <gtest/gtest.h>

using namespace pp_test;

namespace {

enum Outcome { IS_FALSE, IS_TRUE, IS_ERROR };

// Runs "#if <condition>" with the macros X (defined as 4) and EMPTY (defined, no body).
Result run_condition(const std::string& condition)
{
    return preprocess("#define X 4\n#define EMPTY\n#if " + condition + "\nyes\n#else\nno\n#endif\n");
}

Outcome outcome(const Result& run)
{
    // Failure is tested first because a failed run can still hold tokens delivered before the
    // error. After that, any text other than exactly "yes" counts as false.
    if (run.failed)
        return IS_ERROR;
    return run.text() == "yes" ? IS_TRUE : IS_FALSE;
}

TEST(PreprocessorConditions, Evaluation)
{
    // Any non-zero result is true, so "-1" is. Division truncates toward zero: -7 / 2 is -3, not
    // -4. "0) || (1" would become the valid "(0) || (1)" if an evaluator wrapped the text in
    // parentheses. The smallest int is written -2147483647 - 1 because 2147483648 is itself out of
    // range; dividing it by -1 overflows, but the remainder is 0, hence false.
    struct Case {
        const char* condition;
        Outcome expected;
    } cases[] = {
        {"1", IS_TRUE},
        {"0", IS_FALSE},
        {"true", IS_TRUE},
        {"false", IS_FALSE},
        {"2 <= 2", IS_TRUE},
        {"3 >= 3", IS_TRUE},
        {"2 < 2", IS_FALSE},
        {"3 > 2", IS_TRUE},
        {"2 == 2", IS_TRUE},
        {"2 != 2", IS_FALSE},
        {"1 + 2 == 3", IS_TRUE},
        {"7 - 8 < 0", IS_TRUE},
        {"6 * 7 == 42", IS_TRUE},
        {"7 / 2 == 3", IS_TRUE},
        {"-7 / 2 == -3", IS_TRUE},
        {"7 % 4 == 3", IS_TRUE},
        {"2 - -1 == 3", IS_TRUE},
        {"2 - - 1 == 3", IS_TRUE},
        {"1 - +1", IS_FALSE},
        {"-1", IS_TRUE},
        {"1 || 0", IS_TRUE},
        {"0 || 0", IS_FALSE},
        {"1 && 0", IS_FALSE},
        {"5 && 6", IS_TRUE},
        {"1 ^^ 1", IS_FALSE},
        {"1 ^^ 0", IS_TRUE},
        {"!0", IS_TRUE},
        {"!5", IS_FALSE},
        {"!!5", IS_TRUE},
        {"1 ? 0 : 1", IS_FALSE},
        {"0 ? 0 : 1", IS_TRUE},
        {"0 ? 1 : 0 ? 1 : 2", IS_TRUE},
        {"(1 + 1) * 2 == 4", IS_TRUE},
        {"X == 4", IS_TRUE},
        {"X * X == 16", IS_TRUE},
        {"defined(X)", IS_TRUE},
        {"defined(Y)", IS_FALSE},
        {"defined(EMPTY)", IS_TRUE},
        {"!defined(X)", IS_FALSE},
        {"!defined(Y)", IS_TRUE},
        {"defined(X) && !defined(Y)", IS_TRUE},
        {"defined ( X ) || defined(Y)", IS_TRUE},
        // Two numbers without an operator are no one expression, whatever the first is.
        {"1 2", IS_ERROR},
        {"0 1", IS_ERROR},
        {"(1) 2", IS_ERROR},
        {"0) || (1", IS_ERROR},
        {"1 + 2 3", IS_ERROR},
        {"2147483647 > 0", IS_TRUE},
        {"-2147483647 - 1 < 0", IS_TRUE},
        // What is no integer arithmetic is an error rather than 0.
        {"Y", IS_ERROR},
        {"EMPTY", IS_ERROR},
        {"", IS_ERROR},
        {"1.5", IS_ERROR},
        {"0x10", IS_ERROR},
        {"010", IS_ERROR},
        {"\"s\"", IS_ERROR},
        {"f(1)", IS_ERROR},
        {"1 +", IS_ERROR},
        {"(1", IS_ERROR},
        {"defined X", IS_ERROR},
        {"defined(X", IS_ERROR},
        {"defined", IS_ERROR},
        {"x = 1", IS_ERROR},
        // Division by zero and results outside the int range are errors, never a signal.
        {"1 / 0", IS_ERROR},
        {"1 % 0", IS_ERROR},
        {"1 / (X - 4)", IS_ERROR},
        {"2147483648", IS_ERROR},
        {"99999999999999999999999", IS_ERROR},
        {"2147483647 + 1", IS_ERROR},
        {"-2147483647 - 2", IS_ERROR},
        {"65536 * 65536", IS_ERROR},
        {"(-2147483647 - 1) / -1", IS_ERROR},
        {"(-2147483647 - 1) % -1", IS_FALSE},
        {"-(-2147483647 - 1)", IS_ERROR},
        // All three parts of a conditional are evaluated.
        {"1 ? 1 : 1 / 0", IS_ERROR},
    };
    for (const Case& c : cases) {
        Result run = run_condition(c.condition);
        // A mismatch here is recorded and the loop goes on, while a failing ASSERT below leaves
        // the test with the later rows not run.
        EXPECT_EQ(outcome(run), c.expected) << "#if " << c.condition << ": " << run.message();
        if (run.failed) {
            ASSERT_EQ(run.errors.size(), 1u) << c.condition;
            EXPECT_EQ(static_cast<int>(run.errors[0].code), 42) << c.condition;
            // The line is taken from the error itself, as errors do not share one place: the tests
            // below find an undefined name reported at the token after the condition, but a
            // nameless defined at the macro that produced it.
            EXPECT_EQ(run.message(), "t.kvd:" + std::to_string(run.errors[0].line) +
                                         ": error: error evaluating macro expression")
                << c.condition;
        }
    }
}

// A run reads all its conditions, in included files too, through the one parser it asks its
// host for.
TEST(PreprocessorConditions, OneRunAsksForOneExpressionParser)
{
    Scratch_dir dir("one_parser");
    dir.write("inc.kvd", "#if 2 > 1\ninside\n#endif\n");
    Test_host host;
    host.one_parser = true;
    host.search_path.push_back(dir.path());
    Options options;
    options.host = &host;
    // The conditions are met in reading order: 0 fails, 1 selects b, the included file asks 2 > 1,
    // then the outer file continues with 1.
    Result run = preprocess("#if 0\na\n#elif 1\nb\n#endif\n#include <inc.kvd>\n#if 1\nc\n#endif\n", options);
    ASSERT_FALSE(run.failed) << run.message();
    EXPECT_EQ(run.text(), "b inside c");
    EXPECT_EQ(host.parsers_made, 1);
    EXPECT_EQ(host.expressions, (std::vector<std::string>{"0", "1", "2 > 1", "1"}));
}

TEST(PreprocessorConditions, ErrorPointsAtTheFirstTokenAfterTheCondition)
{
    Result run = preprocess("#if Y\nnext\n");
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.message(), "t.kvd:2: error: error evaluating macro expression");
    EXPECT_EQ(run.errors[0].line, 2);
    // Offsets count from 0, as the nodes' do: "next" starts at offset 6 of the text.
    EXPECT_EQ(run.errors[0].start_offset, 6);
    // The end is exclusive: 6 plus the four letters of "next".
    EXPECT_EQ(run.errors[0].end_offset, 10);
}

TEST(PreprocessorConditions, ConditionIsTheRestOfTheDirectivesLine)
{
    Test_host host;
    Options options;
    options.host = &host;
    // Z is replaced before the condition is handed over, and the 1 on the next line stays out of
    // it. Were it pulled in, "2 + 1" would evaluate and the run would not fail.
    Result run = preprocess("#define Z 2\n#if Z +\n1\n#endif\n", options);
    ASSERT_TRUE(run.failed);
    ASSERT_EQ(host.expressions.size(), 1u);
    EXPECT_EQ(host.expressions[0], "2 +");

    Test_host empty;
    // A second host, so that the recorded list starts empty again.
    options.host = &empty;
    Result bare = preprocess("#if\n1\n#endif\n", options);
    ASSERT_TRUE(bare.failed);
    ASSERT_EQ(empty.expressions.size(), 1u);
    EXPECT_EQ(empty.expressions[0], "");
    EXPECT_EQ(bare.message(), "t.kvd:2: error: error evaluating macro expression");
}

TEST(PreprocessorConditions, ElifConditionsAreEvaluatedOnlyWhenReached)
{
    Test_host host;
    Options options;
    options.host = &host;
    // Evaluating 1 / 0 would fail the run; b is already taken by then, so it must not reach the
    // host.
    Result run = preprocess("#if 0\n#elif 0\n#elif 1\nb\n#elif 1 / 0\n#endif\n", options);
    ASSERT_FALSE(run.failed) << run.message();
    EXPECT_EQ(run.text(), "b");
    EXPECT_EQ(host.expressions, (std::vector<std::string>{"0", "0", "1"}));
}

TEST(PreprocessorConditions, DefinedOperatorMacroFromABodyWithoutName)
{
    Result run = preprocess("#define D defined\n#if D\n#endif\n");
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.message(), "t.kvd:2: error: error evaluating macro expression");
    // The first line fills offsets 0 to 17 and "#if " 18 to 21, so 22 is the D: the error points
    // at the macro's use, not at its body.
    EXPECT_EQ(run.errors[0].start_offset, 22);
}

TEST(PreprocessorConditions, DefinedIsAnOrdinaryNameOutsideConditions)
{
    Result run = preprocess("defined(X)\n");
    ASSERT_FALSE(run.failed);
    EXPECT_EQ(run.text(), "defined ( X )");
}

TEST(PreprocessorConditions, WithoutHostNoConditionCanBeEvaluated)
{
    std::istringstream in("#if 1\n#endif\n");
    Korvid_lexer lexer(in);
    // With a tab size of 1 a tab moves the column by one, like any other character.
    lexer.setTabsize(1);
    Korvid_preprocessor pp("t.kvd", &lexer);
    // The error is put on the list before the exception leaves nextToken(), so it can still be
    // read afterwards.
    EXPECT_THROW(pp.nextToken(), Korvid_preprocessor::PreprocessorException);
    ASSERT_EQ(pp.get_error_list()->size(), 1u);
    EXPECT_EQ(message_text((*pp.get_error_list())[0]),
              "t.kvd:2: error: error evaluating macro expression");
}

TEST(PreprocessorConditions, DeeplyNestedConditionIsAnErrorNotACrash)
{
    // The parentheses balance and an even number of nots cancels out, so both conditions would be
    // 1 if worked out in full. They fail for their depth alone.
    std::string open(20000, '('), close(20000, ')');
    Result run = preprocess("#if " + open + "1" + close + "\n#endif\n");
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.message(), "t.kvd:2: error: error evaluating macro expression");
    std::string nots(20000, '!');
    Result negations = preprocess("#if " + nots + "1\n#endif\n");
    ASSERT_TRUE(negations.failed);
}

TEST(PreprocessorConditions, ManyTrueConditionsInARow)
{
    std::string text;
    // These conditionals are nested: each is still open when the next one is read.
    for (int i = 0; i < 300; ++i)
        text += "#if 1\n";
    text += "in\n";
    for (int i = 0; i < 300; ++i)
        text += "#endif\n";
    Result run = preprocess(text);
    ASSERT_FALSE(run.failed) << run.message();
    EXPECT_EQ(run.text(), "in");
}

} // namespace
