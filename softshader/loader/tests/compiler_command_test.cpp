/*
 * Checks how a command template becomes an argument list and redirections without a shell. The
 * template is split into words first and the placeholders are filled in afterwards, so a value can
 * neither add words nor bring in operators or further placeholders. Nothing is run here; the tests
 * compare the parsed Command_line.
 */
#include "softshader/loader/compiler_command.h"

#include <gtest/gtest.h>

namespace QV {
namespace SOFTSHAD {
namespace {

// The values hold blanks, a semicolon and placeholder text, so a second split or expansion would
// change the expected words. No value is set for %M, which therefore expands to nothing.
Placeholder_values hostile_values()
{
    Placeholder_values v;
    v.shader_name = "a b;rm -rf %T $(id)";
    v.file_stem = "ann-1-2-3-";
    v.user = "ann";
    v.source_file = "/t/x y.cpp";
    v.library_file = "/t/x.so";
    v.support_dir = "/s/%O";
    v.path_prefix = "/t/ann-";
    v.temp_dir = "/t";
    v.log_file = "/t/x.log";
    return v;
}

// An empty stdout_file or stderr_file means that the stream is not redirected.
struct Split_case {
    const char* command_template;
    std::vector<std::string> argv;
    const char* stdout_file;
    bool stderr_to_stdout;
    const char* stderr_file;
};

TEST(Compiler_command, splits_once_and_never_splits_or_expands_a_value)
{
    const Split_case cases[] = {
        {"g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1",
         {"g++", "-std=c++17", "-O2", "-fPIC", "-shared", "-I/s/%O", "-o", "/t/x.so", "/t/x y.cpp"},
         "/t/x.log", true, ""},
        // A value with blanks, ";", "$(...)" and a placeholder stays one word as it is.
        {"echo %S", {"echo", "a b;rm -rf %T $(id)"}, "", false, ""},
        {"cc %C >%O 2>%P.err", {"cc", "/t/x y.cpp"}, "/t/x.log", false, "/t/ann-.err"},
        {"cc &> %O", {"cc"}, "/t/x.log", true, ""},
        // Quotes keep blanks and make ">" an argument.
        {"sh -c 'echo 1 > 2' \">\" %M%U%M", {"sh", "-c", "echo 1 > 2", ">", "ann"}, "", false, ""},
        {"  cc\t%B%%X  ", {"cc", "ann-1-2-3-%%X"}, "", false, ""},
        {"cc ''", {"cc", ""}, "", false, ""},
        // An operator starts a word; inside one it is text.
        {"cc a>b", {"cc", "a>b"}, "", false, ""},
    };
    for (const Split_case& c : cases) {
        SCOPED_TRACE(c.command_template);
        Command_line line;
        std::string error;
        ASSERT_TRUE(parse_command_template(c.command_template, hostile_values(), line, error))
            << error;
        EXPECT_EQ(line.argv, c.argv);
        EXPECT_EQ(line.stdout_file, c.stdout_file);
        EXPECT_EQ(line.stderr_to_stdout, c.stderr_to_stdout);
        EXPECT_EQ(line.stderr_file, c.stderr_file);
    }
}

TEST(Compiler_command, rejects_templates_it_cannot_run)
{
    // In turn: no words at all, an unclosed quote, operators without a file name, a redirection
    // without a program, and a program or file name that is empty once %M is expanded.
    const char* cases[] = {"", "   ", "cc 'open", "cc >", "cc 2>", "> %O", "%M -o x",
                           "cc > %M"};
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        Command_line line;
        std::string error;
        EXPECT_FALSE(parse_command_template(c, hostile_values(), line, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(Compiler_command, substitutes_every_occurrence_in_one_pass)
{
    Placeholder_values v;
    // The name contains its own placeholder, so rescanning replaced text would never come to an
    // end.
    v.shader_name = "%S%T";
    v.temp_dir = "/tmp";
    std::string many;
    for (int i = 0; i < 25; ++i)
        many += "%S";
    std::string expected;
    for (int i = 0; i < 25; ++i)
        expected += "%S%T";
    EXPECT_EQ(substitute_placeholders(many, v), expected);
    // A lone "%" at the end and an unknown letter such as "%q" stay as they are, while a known
    // placeholder without a value disappears.
    EXPECT_EQ(substitute_placeholders("x%", v), "x%");
    EXPECT_EQ(substitute_placeholders("%Mx%M", v), "x");
    EXPECT_EQ(substitute_placeholders("%T/%q", v), "/tmp/%q");
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV
