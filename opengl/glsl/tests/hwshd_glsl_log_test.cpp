// Driver compile logs read against their source: the line each driver's form names, the
// source context around it, and the lines that name nothing.
#include "opengl/glsl/hwshd_glsl_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

// Stores each reported line in order. The receiver interface's call operator is const, hence the
// mutable vector, and a null line becomes an empty string because std::string cannot be built from
// null.
class Collector : public STRING::I_line_receiver {
public:
    void operator()(const char* line) const override { lines.push_back(line ? line : ""); }
    mutable std::vector<std::string> lines;
};

// Each line spells its own number, so a context that is off by one is easy to see. The final
// newline must not count as an eighth line.
const char* const SOURCE = "one\ntwo\nthree\nfour\nfive\nsix\nseven\n";

struct Log_case {
    const char* what;
    const char* log;
    Glsl_log_form form;
    std::vector<std::string> expected;
};

TEST(Glsl_compile_log, names_the_line_each_driver_form_gives)
{
    const std::vector<Log_case> cases = {
        // Mesa puts the column in parentheses; the line is the number before it.
        {"mesa", "0:5(22): error: syntax error", GLSL_LOG_MESA,
         {"GLSL compiler error:  0:5(22): error: syntax error", "  [3] three", "  [4] four",
          "  [5] five", "  [6] six", "  [7] seven", ""}},
        {"nvidia", "0(4) : error C1008: undefined variable", GLSL_LOG_NVIDIA,
         {"GLSL compiler error:  0(4) : error C1008: undefined variable", "  [2] two",
          "  [3] three", "  [4] four", "  [5] five", "  [6] six", ""}},
        {"amd and glslang", "ERROR: 0:2: 'x' : undeclared identifier", GLSL_LOG_PLAIN,
         {"GLSL compiler error:  ERROR: 0:2: 'x' : undeclared identifier", "  [1] one",
          "  [2] two", "  [3] three", "  [4] four", ""}},
        // The start of the context is clamped; lines past the end are simply absent.
        {"first line", "0:1(1): error: x", GLSL_LOG_MESA,
         {"GLSL compiler error:  0:1(1): error: x", "  [1] one", "  [2] two", "  [3] three", ""}},
        {"last line", "0:7(1): error: x", GLSL_LOG_MESA,
         {"GLSL compiler error:  0:7(1): error: x", "  [5] five", "  [6] six", "  [7] seven", ""}},
        {"two messages each get their context",
         "0:1(3): error: a\n0:6(9): error: b", GLSL_LOG_MESA,
         {"GLSL compiler error:  0:1(3): error: a", "  [1] one", "  [2] two", "  [3] three", "",
          "GLSL compiler error:  0:6(9): error: b", "  [4] four", "  [5] five", "  [6] six",
          "  [7] seven", ""}},
        {"lines without a line number are dropped",
         "compilation failed\n0:3(2): error: y\nsee above", GLSL_LOG_MESA,
         {"GLSL compiler error:  0:3(2): error: y", "  [1] one", "  [2] two", "  [3] three",
          "  [4] four", "  [5] five", ""}},
        {"a line far past the source", "0:4000000000(1): error: z", GLSL_LOG_MESA,
         {"GLSL compiler error:  0:4000000000(1): error: z", ""}},
        {"nothing names a line", "syntax error\n(3) but no colon", GLSL_LOG_NONE, {}},
        {"empty log", "", GLSL_LOG_NONE, {}},
    };
    for (const Log_case& c : cases) {
        // Adds the case's name to a failure message, since all cases share the same checks.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.form, find_glsl_log_form(c.log));
        // Made anew for each case because a Collector only appends.
        Collector out;
        analyse_compile_log(c.log, SOURCE, out);
        EXPECT_EQ(c.expected, out.lines);
    }
}

// A log without a source is dropped entirely, message included, although its text does name a
// line.
TEST(Glsl_compile_log, null_log_or_source_gives_nothing)
{
    // One collector serves both calls, so a line from either would fail the check below.
    Collector out;
    analyse_compile_log(nullptr, SOURCE, out);
    analyse_compile_log("0:1(1): error", nullptr, out);
    EXPECT_TRUE(out.lines.empty());
    EXPECT_EQ(GLSL_LOG_NONE, find_glsl_log_form(nullptr));
    // Callers must test for null here: the form that matches nothing has no pattern to hand out.
    EXPECT_EQ(nullptr, glsl_log_pattern(GLSL_LOG_NONE));
}

} // namespace
} // namespace HWSHADER
} // namespace QV
