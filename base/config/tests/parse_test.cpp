/*
 * Checks how one option line becomes a key, a typed value and a syntax flag, and how text is read
 * as a boolean. A table drives most of it: each row is parsed under its own log capture, then the
 * trace line, the error message if one is expected, and finally the key and value are compared.
 * Separate tests cover a null line and parsing with the logger shut down, where only the returned
 * option can be checked.
 */
#include "base/config/config.h"
#include "base/disk/testing/disk_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using QV::CONFIG::Parsed_option;
using QV::detail::any;
using QV::detail::any_cast;
using disk_test::Log_capture;

namespace {

// EMPTY and NOTHING differ in the key: EMPTY expects a key whose value holds nothing, NOTHING
// expects no key at all.
enum Kind { NOTHING, FLOAT, TEXT, EMPTY };

struct Parse_case {
    // Passed to parse unchanged, line ending included, because the ending can alter the result:
    // "a=1=" is accepted while "a=1=\n" is an error.
    const char* line;
    Kind kind;           // NOTHING: nothing is stored
    const char* key;     // the stored key
    // Compared exactly, so a fraction has to be written as a float literal, as in 1.2f.
    float number;        // FLOAT
    const char* text;    // TEXT
    // Only the low part of the logged code; the test adds the module and category parts.
    int message;         // 0 for none, else the error number logged
    const char* message_text;
};

// In a list the first value is kept, but the later ones are still checked: "a=1,2,3" gives 1,
// while "a=1,,2" stores nothing. Text after a blank is ignored, so "a=1 junk" passes and "a=12abc"
// does not. A prefix of capitals and digits up to the first underscore is dropped from the key,
// once: "A_B_c" becomes "B_c", and "gpu_cache" stays whole. "GPU_" and "_" also stay whole, as
// nothing would be left of them.
const Parse_case parse_cases[] = {
    {"a = 1.5", FLOAT, "a", 1.5f, nullptr, 0, nullptr},
    {"a=-2e3", FLOAT, "a", -2000.0f, nullptr, 0, nullptr},
    {"a=1.5\n", FLOAT, "a", 1.5f, nullptr, 0, nullptr},
    {"a=1.5\r\n", FLOAT, "a", 1.5f, nullptr, 0, nullptr},
    {"s=\"two words\"", TEXT, "s", 0, "two words", 0, nullptr},
    {"s = \"q\"   \n", TEXT, "s", 0, "q", 0, nullptr},
    {"a=1,2,3", FLOAT, "a", 1.0f, nullptr, 0, nullptr},
    {"a=\"x\",\"y\"", TEXT, "a", 0, "x", 0, nullptr},
    {"a=\"x\",1", TEXT, "a", 0, "x", 0, nullptr},
    {"a=1,\"x\"", FLOAT, "a", 1.0f, nullptr, 0, nullptr},
    {"a=\"\"", EMPTY, "a", 0, nullptr, 0, nullptr},
    {"a=+", FLOAT, "a", 0.0f, nullptr, 0, nullptr},
    {"a=-", FLOAT, "a", 0.0f, nullptr, 0, nullptr},
    {"a=.", FLOAT, "a", 0.0f, nullptr, 0, nullptr},
    {"a=1.2.3", FLOAT, "a", 1.2f, nullptr, 0, nullptr},
    {"a=1e400", FLOAT, "a", INFINITY, nullptr, 0, nullptr},
    {"a=1\t# a comment", FLOAT, "a", 1.0f, nullptr, 0, nullptr},
    {"a=1 junk", FLOAT, "a", 1.0f, nullptr, 0, nullptr},
    {"a=1\xff", FLOAT, "a", 1.0f, nullptr, 0, nullptr},
    {"a=1=", FLOAT, "a", 1.0f, nullptr, 0, nullptr}, // as an override: trailing "=" ignored
    {"=1", NOTHING, nullptr, 0, nullptr, 0, nullptr},
    // Keys and groups.
    {"GPU_size=1", FLOAT, "size", 1.0f, nullptr, 0, nullptr},
    {"DB_cache=1", FLOAT, "cache", 1.0f, nullptr, 0, nullptr},
    {"cache=1", FLOAT, "cache", 1.0f, nullptr, 0, nullptr},
    {"gpu_cache=1", FLOAT, "gpu_cache", 1.0f, nullptr, 0, nullptr},
    {"Gpu_cache=1", FLOAT, "Gpu_cache", 1.0f, nullptr, 0, nullptr},
    {"GPU_=1", FLOAT, "GPU_", 1.0f, nullptr, 0, nullptr},
    {"_x=1", FLOAT, "x", 1.0f, nullptr, 0, nullptr},
    {"A_B_c=1", FLOAT, "B_c", 1.0f, nullptr, 0, nullptr},
    {"A1_x=1", FLOAT, "x", 1.0f, nullptr, 0, nullptr},
    {"_=1", FLOAT, "_", 1.0f, nullptr, 0, nullptr},
    // Errors.
    {"a=\n", NOTHING, nullptr, 0, nullptr, 5,
     "illegal configuration option \"a=\", unrecognized value at ''"},
    {"a=", NOTHING, nullptr, 0, nullptr, 12,
     "illegal configuration option \"a=\", syntax is \"group_var=values\""},
    {"a", NOTHING, nullptr, 0, nullptr, 12,
     "illegal configuration option \"a\", syntax is \"group_var=values\""},
    {"a==1", NOTHING, nullptr, 0, nullptr, 12,
     "illegal configuration option \"a==1\", syntax is \"group_var=values\""},
    {"a=1=\n", NOTHING, nullptr, 0, nullptr, 12,
     "illegal configuration option \"a=1=\", syntax is \"group_var=values\""},
    {"a=1=b=2", NOTHING, nullptr, 0, nullptr, 12,
     "illegal configuration option \"a=1=b=2\", syntax is \"group_var=values\""},
    {"a=word", NOTHING, nullptr, 0, nullptr, 5,
     "illegal configuration option \"a=word\", unrecognized value at 'w'"},
    {"a=yes\n", NOTHING, nullptr, 0, nullptr, 5,
     "illegal configuration option \"a=yes\", unrecognized value at 'y'"},
    {"a=1, 2", NOTHING, nullptr, 0, nullptr, 5,
     "illegal configuration option \"a=1, 2\", unrecognized value at ' '"},
    {"a=1,,2", NOTHING, nullptr, 0, nullptr, 5,
     "illegal configuration option \"a=1,,2\", unrecognized value at ','"},
    {"a=1,", NOTHING, nullptr, 0, nullptr, 5,
     "illegal configuration option \"a=1,\", unrecognized value at ''"},
    {"a=1;2", NOTHING, nullptr, 0, nullptr, 7,
     "illegal configuration option \"a=1;2\", expected comma at ';'"},
    {"a=12abc", NOTHING, nullptr, 0, nullptr, 7,
     "illegal configuration option \"a=12abc\", expected comma at 'a'"},
    {"a=\"x\"y", NOTHING, nullptr, 0, nullptr, 7,
     "illegal configuration option \"a=\"x\"y\", expected comma at 'y'"},
    {"a=\"open", NOTHING, nullptr, 0, nullptr, 14,
     "illegal configuration option \"a=\"open\", missing trailing quote"},
    {"a=1,\"open\n", NOTHING, nullptr, 0, nullptr, 14,
     "illegal configuration option \"a=1,\"open\", missing trailing quote"},
    // A key that is empty after the split stores nothing, even with a bad value.
    {"=word", NOTHING, nullptr, 0, nullptr, 5,
     "illegal configuration option \"=word\", unrecognized value at 'w'"},
};

TEST(Parse, TableOfOptionLines)
{
    for (const Parse_case& c : parse_cases) {
        SCOPED_TRACE(testing::Message() << "line \"" << c.line << '"');
        // Has to exist before parse runs, and is made anew for each row so that the line counts
        // below belong to that row alone.
        Log_capture log;
        const Parsed_option option = QV::CONFIG::parse(c.line);

        // An ASSERT leaves the whole test, so the remaining rows are not run; it is used where the
        // next lines would index or dereference something absent.
        ASSERT_FALSE(log.lines.empty());
        std::string trace = std::string("configure ") + c.line;
        // Only line ends are cut, so blanks before them stay in the expected trace. The "configure
        // " prefix ends in a space, which stops the loop before the string can run empty.
        while (trace.back() == '\n' || trace.back() == '\r')
            trace.pop_back();
        EXPECT_EQ(log.lines[0].text, trace);
        EXPECT_EQ(log.lines[0].severity, 9);
        if (c.message) {
            ASSERT_EQ(log.lines.size(), 2u);
            EXPECT_EQ(log.lines[1].text, c.message_text);
            EXPECT_EQ(log.lines[1].severity, 1);
            EXPECT_EQ(log.lines[1].module, QV::SYSTEM::M_CONF);
            EXPECT_EQ(log.lines[1].category, QV::LOG::ILogger::MAIN);
            // Message 5 gives 27001005 and message 12 gives 27001012.
            EXPECT_EQ(log.lines[1].code, c.message + 27 * 1000000 + 1 * 1000);
            EXPECT_TRUE(option.syntax_error);
        } else {
            // Just the trace line: a row without a message must log nothing more, even when it
            // stores nothing, as with "=1".
            EXPECT_EQ(log.lines.size(), 1u);
            EXPECT_FALSE(option.syntax_error);
        }

        // The value is not looked at when there is no key.
        if (c.kind == NOTHING) {
            EXPECT_EQ(option.key, "");
            continue;
        }
        EXPECT_EQ(option.key, c.key);
        switch (c.kind) {
        case FLOAT: {
            // The pointer form of any_cast gives null for another type, so this checks the stored
            // type before the number is read.
            const float* number = any_cast<float>(&option.value);
            ASSERT_NE(number, nullptr);
            EXPECT_EQ(*number, c.number);
            break;
        }
        case TEXT: {
            const std::string* text = any_cast<std::string>(&option.value);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(*text, c.text);
            break;
        }
        case EMPTY:
            // An empty pair of quotes leaves the value without any content, not holding a string
            // of length zero.
            EXPECT_TRUE(option.value.empty());
            break;
        // Not reached, since this kind has already gone on to the next row; the label completes
        // the list of enumerators.
        case NOTHING:
            break;
        }
    }
}

TEST(Parse, NullLineGivesNothing)
{
    const Parsed_option option = QV::CONFIG::parse(nullptr);
    EXPECT_EQ(option.key, "");
    EXPECT_TRUE(option.value.empty());
}

TEST(Parse, WorksWithoutALogger)
{
    // Nothing may be logged before the logger starts, and nothing breaks.
    if (QV::LOG::mod_log)
        QV::LOG::Vsdk_log::exit();
    // The first line takes the error path, which logs twice when a logger runs; the second takes
    // the path that logs the trace alone.
    EXPECT_EQ(QV::CONFIG::parse("a==1").key, "");
    EXPECT_EQ(QV::CONFIG::parse("b=2").key, "b");
}

TEST(As_bool, Table)
{
    struct Case {
        const char* text;
        bool value;
    };
    // Words match in either case, and a number is true when it is not zero, so "-1e-3" is true.
    // Leading blanks are accepted but trailing ones are not: " 2" is true, "1 " and "on " are
    // false. Text that is neither, such as "2x", is false.
    const Case cases[] = {
        {"0.0", false}, {"ON", true},  {" 2", true},   {"1 ", false}, {"", false},
        {"no", false},  {"1", true},   {"0", false},   {"-1e-3", true}, {"TRUE", true},
        {"Yes", true},  {"on ", false}, {"off", false}, {"2x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QV::CONFIG::as_bool(c.text), c.value) << '"' << c.text << '"';
}

} // namespace
