/*
 * Checks the helpers that turn a compiler's output into readable messages: one quotes source lines
 * around each reported line, two keep lines by range or by pattern, and one hands lines to the
 * logger. Text goes in line by line, often through split_lines, and the filters pass what they
 * keep to a Collector. Its list is compared whole, so a missing, extra or reordered line fails.
 * The logger test reads a captured log instead.
 */
#include "shaderdb/shaderdb_utils.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QV::SHADERDB::LOGGING_HELPER;

namespace {

class Collector : public QV::STRING::I_line_receiver {
public:
    void operator()(const char* line) const override { lines.push_back(line); }
    // Mutable because the receiver's call operator is const and still has to append.
    mutable std::vector<std::string> lines;
};

// Line n reads "l" followed by n, so a wrong offset shows as a printed number that disagrees with
// its text.
const char* const SOURCE = "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\nl11\nl12\nl13\nl14\nl15\n";
// The GLSL compiler's form: "0:<line>(<column>): error: text".
const char* const MESSAGE = "^0:([0-9]+)\\([0-9]+\\): error";

struct Case {
    const char* title;
    const char* log;
    const char* continuation;
    int context;
    std::vector<std::string> expected;
};

TEST(Compiler_message_context, prints_source_around_messages)
{
    const std::vector<Case> cases = {
        {"two lines of context around line 12",
         "0:12(3): error: bad\n", nullptr, 2,
         {"Compiler error:  0:12(3): error: bad", "  [10] l10", "  [11] l11", "  [12] l12",
          "  [13] l13", "  [14] l14", ""}},
        {"no context lines print only the line itself",
         "0:4(1): error: x\n", nullptr, 0,
         {"Compiler error:  0:4(1): error: x", "  [4] l4", ""}},
        {"a negative context prints no source and no empty line",
         "0:4(1): error: x\n", nullptr, -1,
         {"Compiler error:  0:4(1): error: x"}},
        {"line 1 clamps the range's start",
         "0:1(1): error: first\n", nullptr, 2,
         {"Compiler error:  0:1(1): error: first", "  [1] l1", "  [2] l2", "  [3] l3", ""}},
        {"a second message prints the first one's context first",
         "0:2(1): error: a\n0:9(1): error: b\n", nullptr, 0,
         {"Compiler error:  0:2(1): error: a", "  [2] l2", "", "Compiler error:  0:9(1): error: b",
          "  [9] l9", ""}},
        {"without a continuation pattern other lines end the message and are dropped",
         "0:3(1): error: a\n  note: here\nnoise\n", nullptr, 0,
         {"Compiler error:  0:3(1): error: a", "  [3] l3", ""}},
        {"continuation lines pass before the context",
         "0:3(1): error: a\n  note: here\nnoise\n", "^  note:", 0,
         {"Compiler error:  0:3(1): error: a", "  note: here", "  [3] l3", ""}},
        {"a line past the source's end prints no source lines",
         "0:99(1): error: late\n", nullptr, 1,
         {"Compiler error:  0:99(1): error: late", ""}},
        {"lines that are no messages are dropped",
         "warning: nothing\n\n", nullptr, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Collector out;
        Compiler_message_context context(MESSAGE, c.continuation, out, SOURCE, c.context);
        QV::STRING::split_lines(c.log, context);
        // Ends the last message, whose source lines may still be held back so that continuation
        // lines can come first.
        context.finish();
        EXPECT_EQ(out.lines, c.expected);
        // A second finish has to add nothing: the pending message was used up by the first.
        const size_t before = out.lines.size();
        context.finish();
        EXPECT_EQ(out.lines.size(), before);
    }
}

TEST(Compiler_message_context, prefix_and_patterns_without_a_line)
{
    Collector out;
    // This pattern has no group to capture a line number, so neither source lines nor the closing
    // empty line follow, although two lines of context are asked for.
    Compiler_message_context context("error", nullptr, out, SOURCE, 2);
    context.set_message_prefix(nullptr);
    context("error: no line");
    context.finish();
    EXPECT_EQ(out.lines, std::vector<std::string>{"error: no line"});

    Collector other;
    Compiler_message_context custom(MESSAGE, nullptr, other, SOURCE, 0);
    custom.set_message_prefix("GLSL: ");
    custom("0:5(2): error: y");
    custom.finish();
    EXPECT_EQ(other.lines, (std::vector<std::string>{"GLSL: 0:5(2): error: y", "  [5] l5", ""}));
}

TEST(Line_filters, range_and_pattern)
{
    Collector out;
    Line_range_filter range(out, -4, 2);
    QV::STRING::split_lines("a\nb\nc", range);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"  [1] a", "  [2] b"}));
    out.lines.clear();
    // An end of -1 leaves the range open. Setting a range also restarts the count: b is numbered 2
    // again, where a running count would have reached 5.
    range.set_line_range(2, -1);
    QV::STRING::split_lines("a\nb\nc", range);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"  [2] b", "  [3] c"}));

    Collector matched;
    Pattern_filter filter("ERR[0-9]+", matched);
    // The pattern may match anywhere and the whole line passes. "ERR" alone is dropped because at
    // least one digit is required.
    QV::STRING::split_lines("ok\nx ERR12 y\nERR\n", filter);
    EXPECT_EQ(matched.lines, std::vector<std::string>{"x ERR12 y"});
}

TEST(Line_logger, severities)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    struct Case {
        int severity;
        int logged;
        bool numbered;
    };
    const std::vector<Case> cases = {
        {2, QV::LOG::SEV_ERROR, true},   {4, QV::LOG::SEV_WARNING, true},
        {8, QV::LOG::SEV_STAT, false},   {32, QV::LOG::SEV_PROGRESS, true},
        {512, QV::LOG::SEV_DEBUG, false}, {256, QV::LOG::SEV_INFO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.severity);
        log.clear();
        Line_logger logger(QV::SYSTEM::M_SHDB, c.severity, QV::LOG::ILogger::REND, 42);
        // The text must arrive with its %s intact, so the line may not be used as a format string.
        // The null line after it is logged as an empty one, which makes two entries.
        logger("a line with %s in it");
        logger(nullptr);
        auto lines = log.snapshot();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].severity, c.logged);
        EXPECT_EQ(lines[0].text, "a line with %s in it");
        EXPECT_EQ(lines[1].text, "");
        EXPECT_EQ(lines[0].module, int(QV::SYSTEM::M_SHDB));
        if (c.numbered) {
            EXPECT_EQ(lines[0].number, 42);
        }
    }
}

} // namespace
