/*
 * Runs command lines given as word lists through the parser and compares the dictionaries, the
 * file list and the outcome with tables of expected values. Most cases stop at check_info_options,
 * which returns its decision and lets many lines be tried in one process. The cases that really
 * end the program run as death tests in a child process.
 */
#include "app/cmdline/command_line.h"

#include "base/config/config.h"
#include "preview/shared/vsettings/vsettings_file_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace QV::APP;
using QV::CONT::Dictionary;

// Keeps the results of the stages side by side, so a test can check that a faulty line still left
// its files and options parsed.
struct Parsed {
    Dictionary defaults, others;
    std::vector<std::string> files;
    Info_outcome outcome;
};

// Follows the call order the program needs, defaults first, but leaves out handle_info_options,
// which would end the test run on a faulty line.
Parsed parse(std::vector<const char*> words)
{
    Parsed p;
    default_command_line_options(p.defaults);
    parse_command_line(int(words.size()), words.data(), p.defaults, p.others);
    p.files = collect_command_line_files(p.others);
    p.outcome = check_info_options(p.defaults, p.others);
    return p;
}

// The marker "<absent>" keeps a missing key apart from one stored with an empty text, such as
// "debug-option-file" by default.
std::string value(const Dictionary& d, const std::string& key)
{
    const auto it = d.find(key);
    return it == d.end() ? "<absent>" : it->second.get_text();
}

TEST(Command_line, defaults_of_the_option_table)
{
    Dictionary d;
    default_command_line_options(d);
    // Eight is "command:", the six switches and "debug-option-file"; a new switch has to be added
    // to this count and to the list below.
    EXPECT_EQ(d.size(), 8u);
    EXPECT_EQ(value(d, "command:"), "zelvanvesk");
    for (const char* name : {"copyright", "h", "help", "V", "version", "no-splash"})
        EXPECT_EQ(value(d, name), "0") << name;
    EXPECT_EQ(value(d, "debug-option-file"), "");
}

TEST(Command_line, switches_never_swallow_the_next_word)
{
    // The "0" after -no-splash must stay a file and not become the switch's value. A repeated
    // -debug-option-file keeps the last name, "b", and an empty word is a file with an empty name.
    const struct {
        std::vector<const char*> words;
        std::vector<std::string> files;
        std::string no_splash;
        std::string option_file;
    } rows[] = {
        {{"/opt/zv/bin/zelvanvesk", "a.xml", "b.xml"}, {"a.xml", "b.xml"}, "0", ""},
        {{"zv", "-no-splash", "proj.xkvd"}, {"proj.xkvd"}, "1", ""},
        {{"zv", "proj.xkvd", "-no-splash"}, {"proj.xkvd"}, "1", ""},
        {{"zv", "-no-splash", "0"}, {"0"}, "1", ""},
        {{"zv", "-debug-option-file", "opts.xml", "p.xkvd"}, {"p.xkvd"}, "0", "opts.xml"},
        {{"zv", "-debug-option-file", "a", "-debug-option-file", "b"}, {}, "0", "b"},
        {{"zv", "-no-splash", "-no-splash", "x"}, {"x"}, "1", ""},
        {{"zv", ""}, {""}, "0", ""},
    };
    for (const auto& row : rows) {
        const Parsed p = parse(row.words);
        // The second word labels a failure, so a row needs at least two words; the line with the
        // program name alone is checked after the loop for that reason.
        EXPECT_EQ(p.files, row.files) << row.words[1];
        EXPECT_EQ(value(p.defaults, "no-splash"), row.no_splash) << row.words[1];
        EXPECT_EQ(value(p.defaults, "debug-option-file"), row.option_file) << row.words[1];
        EXPECT_FALSE(p.outcome.ends) << row.words[1] << ": " << p.outcome.text;
    }
    EXPECT_EQ(value(parse({"/opt/zv/bin/zelvanvesk"}).defaults, "command:"), "/opt/zv/bin/zelvanvesk");
}

// Asks for the directories the same way check_info_options does, so the expected text fits
// whatever machine the test runs on.
std::string usage()
{
    return usage_text(QV::VSETTINGS::get_vesk_install_dir(), QV::VSETTINGS::get_executable_dir());
}

TEST(Command_line, faulty_lines_end_with_the_usage_and_a_failure_status)
{
    // In the first row "3" is missing from the message because an unknown option takes no value,
    // which makes it a file. The space before the line break belongs to the list, where entries
    // end in one. The last row fixes the order: unknown options, then the missing file name.
    const struct {
        std::vector<const char*> words;
        std::string message;
    } rows[] = {
        {{"zv", "-foo", "-bar", "3"}, "Error! Unknown option(s): -foo -bar \n"},
        {{"zv", "-"}, "Error! Unknown option(s): -<empty_key> \n"},
        {{"zv", "-root", "/opt", "-h"}, "Error! Unknown option(s): -root \n"},
        {{"zv", "-x", "-x"}, "Error! Unknown option(s): -x \n"},
        {{"zv", "p.xkvd", "-debug-option-file"},
         "Error! The option -debug-option-file needs the name of a settings file.\n"},
        {{"zv", "-debug-option-file", "-no-splash"},
         "Error! The option -debug-option-file needs the name of a settings file.\n"},
        {{"zv", "-q", "-debug-option-file"},
         "Error! Unknown option(s): -q \n"
         "Error! The option -debug-option-file needs the name of a settings file.\n"},
    };
    for (const auto& row : rows) {
        const Parsed p = parse(row.words);
        EXPECT_TRUE(p.outcome.ends) << row.message;
        EXPECT_EQ(p.outcome.status, EXIT_USAGE) << row.message;
        // Full equality also shows that the usage follows once, even when both kinds of error are
        // reported.
        EXPECT_EQ(p.outcome.text, row.message + usage());
    }
    // The trailing option is no file "1", and the project file before it stays one.
    const Parsed p = parse({"zv", "p.xkvd", "-debug-option-file"});
    EXPECT_EQ(value(p.defaults, "debug-option-file"), "");
    EXPECT_EQ(p.files, std::vector<std::string>{"p.xkvd"});
}

TEST(Command_line, information_options_in_their_order)
{
    const std::string version = QV::CONFIG::get_version_string("zelvan vesk", "1.1") + "\n";
    const struct {
        std::vector<const char*> words;
        std::string text;
    } rows[] = {
        {{"zv", "-h"}, usage()},
        {{"zv", "-help", "p.xkvd"}, usage()},
        {{"zv", "-h", "-V"}, usage()},
        {{"zv", "-V"}, version},
        {{"zv", "-version", "-copyright"}, version},
        {{"zv", "-copyright"}, copyright_text()},
    };
    for (const auto& row : rows) {
        const Parsed p = parse(row.words);
        EXPECT_TRUE(p.outcome.ends) << row.words[1];
        EXPECT_EQ(p.outcome.status, 0) << row.words[1];
        EXPECT_EQ(p.outcome.text, row.text) << row.words[1];
    }
    // With a start position of 0, rfind can match nowhere but at the beginning, so this is a
    // prefix test. It pins the literal wording, which the table above cannot do because it takes
    // its expected text from the same functions.
    EXPECT_EQ(version.rfind("zelvan vesk 1.1\nbuild ", 0), 0u);
    EXPECT_EQ(usage().rfind("Usage: zelvanvesk [Options] [project_file.xml]\nOptions:\n-copyright:  print copyright\n", 0), 0u);
}

TEST(Command_line, the_program_ends_as_the_outcome_says)
{
    // In this style the child starts the test binary anew and runs up to the death test, instead
    // of carrying on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        std::vector<const char*> words;
        int status;
        // A regular expression matched against the child's standard error, hence the escaped
        // parentheses in the first row.
        const char* pattern;
    } rows[] = {
        {{"zv", "-foo"}, EXIT_USAGE, "Error! Unknown option\\(s\\): -foo"},
        {{"zv", "-debug-option-file"}, EXIT_USAGE, "needs the name of a settings file"},
        {{"zv", "-V"}, 0, "zelvan vesk 1.1"},
        {{"zv", "-help"}, 0, "Usage: zelvanvesk"},
    };
    for (const auto& row : rows) {
        Dictionary defaults, others;
        default_command_line_options(defaults);
        parse_command_line(int(row.words.size()), row.words.data(), defaults, others);
        // The call runs in the child, so the exit does not stop the loop, and both the status and
        // the text are checked.
        EXPECT_EXIT(handle_info_options(defaults, others), ::testing::ExitedWithCode(row.status),
                    row.pattern);
    }
    // Without an information option it returns.
    Dictionary defaults, others;
    default_command_line_options(defaults);
    const char* words[] = {"zv", "-no-splash", "p.xkvd"};
    parse_command_line(3, words, defaults, others);
    // Called in the test process itself: if it ended the process here, the whole run would stop
    // before SUCCEED.
    handle_info_options(defaults, others);
    SUCCEED();
}

} // namespace

namespace {

// Stored under their own names, "-arg_0:" would replace a.xkvd and "-arg_1:" would add a second
// file. The list must hold the one real file, and both words must be reported as unknown.
TEST(Command_line, an_option_spelled_like_a_file_entry_is_no_file)
{
    const Parsed p = parse({"zv", "a.xkvd", "-arg_1:", "-arg_0:"});
    EXPECT_EQ(p.files, std::vector<std::string>{"a.xkvd"});
    EXPECT_TRUE(p.outcome.ends);
    EXPECT_EQ(p.outcome.text, "Error! Unknown option(s): -arg_1: -arg_0: \n" + usage());
}

} // namespace
