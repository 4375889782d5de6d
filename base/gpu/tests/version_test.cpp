/*
 * Checks how version texts become lists of numbers, how those lists compare and print, and how a
 * driver version is judged against tables of minimum versions and known issues. The tests build up
 * in that order: plain strings, then driver versions with their older numbering, then status
 * codes, then the logged reports. Rows of input and expected result drive the parsing, comparison
 * and status tests. Report tests create a Log_capture before calling print_info and compare the
 * collected lines. Module names come from a registry shared by the whole process, so tests that
 * register an id also unregister it.
 */
#include <gtest/gtest.h>

#include "base/gpu/version.h"

#include "base/system/module.h"
#include "base/log/testing/log_capture.h"


#include <climits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QV::GPU::Driver_repository;
using QV::GPU::Version_string;
using QV::GPU::Video_driver_version;
using QV::LOG::TESTING::Log_capture;
using QV::LOG::TESTING::Log_line;

std::string printed(const Version_string& v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

struct Parse_case {
    const char* text;
    std::vector<int> numbers;
};

// A version is groups of digits joined by single dots, starting at the first character and ended
// by a space or the end of the text. Anything else, such as a leading space, a tab, a trailing dot
// or a letter, gives an empty list and not a partial one. A group too large for int is held at
// INT_MAX.
TEST(VersionString, Parsing)
{
    const Parse_case cases[] = {
        {"2.1.2 NVIDIA 190.42", {2, 1, 2}},
        {"190.42", {190, 42}},
        {"3", {3}},
        {"4.5.6.7", {4, 5, 6, 7}},
        {"1.2 ", {1, 2}},
        {"1.20 trailing words 3.4", {1, 20}},
        {"007.010", {7, 10}},
        {"1.2.", {}},
        {"1..2", {}},
        {"1.2a", {}},
        {"NVIDIA 1.2", {}},
        {" 1.2", {}},
        {".1", {}},
        {"1.2\t", {}},
        {"1,2", {}},
        {"-1.2", {}},
        {"", {}},
        {"99999999999999999999.1", {INT_MAX, 1}},
    };
    for (const Parse_case& c : cases) {
        const Version_string v(c.text);
        EXPECT_EQ(v.get_numbers(), c.numbers) << "'" << c.text << "'";
        // The text is kept exactly as given, even when no numbers could be read from it.
        EXPECT_EQ(v.get_text(), c.text);
    }
}

TEST(VersionString, AssignmentParsesAgain)
{
    Version_string v("1.2");
    v = "3.4.5";
    EXPECT_EQ(v.get_numbers(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(v.get_text(), "3.4.5");
    v = "bad";
    // A failed parse must also drop the earlier numbers; keeping {3, 4, 5} beside the text "bad"
    // would be wrong.
    EXPECT_TRUE(v.get_numbers().empty());
}

// initialize() replaces the numbers but not the text, so afterwards the two can describe different
// versions: here the text is "1.2" and the numbers are {7, 8}.
TEST(VersionString, InitializeKeepsStoredText)
{
    Version_string v("1.2");
    v.initialize("7.8");
    EXPECT_EQ(v.get_text(), "1.2");
    EXPECT_EQ(v.get_numbers(), (std::vector<int>{7, 8}));
}

struct Compare_case {
    const char* left;
    const char* right;
    int order; // -1 below, 0 equal, 1 above
};

// Numbers are compared from left to right, and missing ones count as zero, so "1.2" equals
// "1.2.0". Text that does not parse has no numbers and therefore equals "0.0". For "185.18.14"
// against "190.18" the first pair decides, as 185 is below 190.
TEST(VersionString, Comparisons)
{
    const Compare_case cases[] = {
        {"1.2", "1.2.0", 0},
        {"1.10", "1.9", 1},
        {"2", "1.99", 1},
        {"1.99", "2", -1},
        {"abc", "1..2", 0},
        {"", "0.0", 0},
        {"0.0.1", "", 1},
        {"2.1.2 NVIDIA 190.42", "2.0", 1},
        {"2.1.2 NVIDIA 190.42", "2.2", -1},
        {"190.42", "190.42", 0},
        {"185.18.14", "190.18", -1},
    };
    for (const Compare_case& c : cases) {
        const Version_string a(c.left);
        const Version_string b(c.right);
        SCOPED_TRACE(std::string("'") + c.left + "' vs '" + c.right + "'");
        // All six operators are derived from the one expected order, so they must also agree with
        // each other. An order of -1 expects <, != and <= to hold and the other three to fail.
        EXPECT_EQ(a < b, c.order < 0);
        EXPECT_EQ(a > b, c.order > 0);
        EXPECT_EQ(a == b, c.order == 0);
        EXPECT_EQ(a != b, c.order != 0);
        EXPECT_EQ(a <= b, c.order <= 0);
        EXPECT_EQ(a >= b, c.order >= 0);
    }
}

TEST(VersionString, CompareVersionsUsesAnswerTable)
{
    using QV::GPU::compare_versions;
    const std::vector<int> small = {1, 2};
    const std::vector<int> big = {1, 3};
    EXPECT_TRUE(compare_versions(small, big, QV::GPU::comparison_less));
    EXPECT_FALSE(compare_versions(small, big, QV::GPU::comparison_greater));
    EXPECT_TRUE(compare_versions(big, small, QV::GPU::comparison_greater_equal));
    // {1, 2} is padded to {1, 2, 0}, so the lists are equal and less_equal holds.
    EXPECT_TRUE(compare_versions(small, {1, 2, 0}, QV::GPU::comparison_less_equal));
    EXPECT_FALSE(compare_versions({}, {}, QV::GPU::comparison_not_equal));
    EXPECT_TRUE(compare_versions({}, {}, QV::GPU::comparison_equal));
}

// Printing uses the parsed numbers and not the text, so leading zeros and trailing words vanish,
// and a version without numbers prints nothing.
TEST(VersionString, OutputJoinsNumbers)
{
    EXPECT_EQ(printed(Version_string("2.1.2 NVIDIA 190.42")), "2.1.2");
    EXPECT_EQ(printed(Version_string("007.1")), "7.1");
    EXPECT_EQ(printed(Version_string("garbage")), "");
    EXPECT_EQ(printed(Version_string()), "");
}

struct Driver_case {
    const char* text;
    std::vector<int> numbers;
    // True for text that is present but yields no numbers. Empty text is not unreadable, which is
    // what later separates status 0 from status 1.
    bool unreadable;
};

// In the older form, the four digits after "1.0-" are split into two pairs, so "1.0-9631" becomes
// {96, 31}. The form may stand anywhere in the text, a fifth digit is ignored, and a place with
// fewer than four digits is passed over in favour of a later match. Text without that form is read
// like a plain version string.
TEST(VideoDriverVersion, Parsing)
{
    const Driver_case cases[] = {
        {"1.0-9631", {96, 31}, false},
        {"NVIDIA 1.0-8756 driver", {87, 56}, false},
        {"1.0-96315", {96, 31}, false},
        {"1.0-963", {}, true},
        {"1.0-96 1.0-8756", {87, 56}, false},
        {"185.18.14", {185, 18, 14}, false},
        {"abc", {}, true},
        {"", {}, false},
    };
    for (const Driver_case& c : cases) {
        const Video_driver_version v(c.text);
        EXPECT_EQ(v.get_numbers(), c.numbers) << c.text;
        EXPECT_EQ(v.is_unreadable(), c.unreadable) << c.text;
    }
}

// Splitting the digits puts old and new versions on one scale: 96 is below 185. Equality looks at
// the numbers, so the differing texts do not matter.
TEST(VideoDriverVersion, OldNumberingComparesBelowNewer)
{
    EXPECT_LT(Video_driver_version("1.0-9631"), Video_driver_version("185.18.14"));
    EXPECT_EQ(Video_driver_version("1.0-9631"), Video_driver_version("96.31"));
}

TEST(VideoDriverVersion, ReassignmentResetsUnreadable)
{
    Video_driver_version v("abc");
    ASSERT_TRUE(v.is_unreadable());
    v = "1.0-9631";
    EXPECT_FALSE(v.is_unreadable());
    EXPECT_EQ(v.get_numbers(), (std::vector<int>{96, 31}));
    v = "190.42";
    EXPECT_EQ(v.get_numbers(), (std::vector<int>{190, 42}));
    v.initialize("1.0-9631");
    // The repeated call shows that numbers are replaced and not appended; otherwise the list would
    // be {96, 31, 96, 31}.
    v.initialize("1.0-9631");
    EXPECT_EQ(v.get_numbers(), (std::vector<int>{96, 31}));
}

TEST(VideoDriverVersion, CopiesCarryEverything)
{
    const Video_driver_version original("abc");
    const Video_driver_version copy(original);
    EXPECT_EQ(copy.get_text(), "abc");
    EXPECT_TRUE(copy.is_unreadable());
}

// Expected status codes: 0 for empty text, 1 for unreadable text, 2 for a version below a minimum,
// 3 for a known issue and 4 when nothing speaks against the driver.
struct Status_case {
    const char* text;
    // The result of get_status() without a module, which is 2 as soon as one module's minimum is
    // not met.
    int any_module;
    int hwrc;     // module 139
    int cuda;     // module 162
    int other;    // a module without entries
};

// The rows sit on both sides of the minimums. Module 139 changes from 2 to 4 between 185.18.13 and
// 185.18.14, and module 162 between 190.40 and 190.42. A module without entries gets 4 for any
// readable version.
TEST(VideoDriverVersion, StatusWithBuiltInTable)
{
    const Status_case cases[] = {
        {"185.18.13", 2, 2, 2, 4},
        {"185.18.14", 2, 4, 2, 4},
        {"190.18", 2, 4, 2, 4},
        {"190.32", 2, 4, 2, 4},
        {"190.40", 2, 4, 2, 4},
        {"190.42", 4, 4, 4, 4},
        {"190.42.0", 4, 4, 4, 4},
        {"195.36.24", 4, 4, 4, 4},
        {"1.0-9631", 2, 2, 2, 4},
        {"abc", 1, 1, 1, 1},
        {"", 0, 0, 0, 0},
    };
    for (const Status_case& c : cases) {
        const Video_driver_version v(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(v.get_status(), c.any_module);
        EXPECT_EQ(v.get_status(139), c.hwrc);
        EXPECT_EQ(v.get_status(162), c.cuda);
        EXPECT_EQ(v.get_status(141), c.other);
        // Only 2 and 3 count as unsupported. A missing or unreadable version, status 0 or 1, still
        // passes as supported.
        EXPECT_EQ(v.is_supported_by(139), c.hwrc != 2 && c.hwrc != 3);
        EXPECT_EQ(v.is_supported_by(162), c.cuda != 2 && c.cuda != 3);
    }
}

// A table with known issues at and above its minimums, so that status 3 and the list of
// other troubled drivers can be reached.
Driver_repository custom_table()
{
    Driver_repository repo;
    repo.m_recommended = "140";
    repo.m_minimum_versions[Video_driver_version("100")] = {139};
    repo.m_known_issues[Video_driver_version("120")] = {27};
    repo.m_known_issues[Video_driver_version("150")] = {139, 141};
    repo.m_known_issues[Video_driver_version("160")] = {141};
    return repo;
}

// A known issue applies to exactly one version: "150.0" equals 150 and matches, while 151 does
// not. Version 99 is below the minimum of module 139, which gives 2 overall, but module 141 has no
// minimum and gets 4.
TEST(DriverRepository, KnownIssues)
{
    const Driver_repository repo = custom_table();
    EXPECT_EQ(repo.get_status(Video_driver_version("150")), 3);
    EXPECT_EQ(repo.get_status(Video_driver_version("150.0")), 3);
    EXPECT_EQ(repo.get_status(Video_driver_version("150"), 139), 3);
    EXPECT_EQ(repo.get_status(Video_driver_version("150"), 141), 3);
    EXPECT_EQ(repo.get_status(Video_driver_version("150"), 162), 4);
    EXPECT_EQ(repo.get_status(Video_driver_version("151")), 4);
    EXPECT_EQ(repo.get_status(Video_driver_version("99")), 2);
    EXPECT_EQ(repo.get_status(Video_driver_version("99"), 141), 4);
}

// Without entries any readable version gets 4, yet "x" still gets 1, so readability does not
// depend on the tables.
TEST(DriverRepository, EmptyTablesJudgeNothing)
{
    const Driver_repository repo;
    EXPECT_EQ(repo.get_status(Video_driver_version("1.0")), 4);
    EXPECT_EQ(repo.get_status(Video_driver_version("1.0"), 139), 4);
    EXPECT_EQ(repo.get_status(Video_driver_version("x")), 1);
}

// Makes sure module 139 has a name while a test runs and leaves the registry as it was found.
// Module 162 is expected to have no name, so it appears as UNKNOWN_MODULE in the texts below.
class Named_modules : public ::testing::Test {
protected:
    // The render context module's registration lives elsewhere; its name is what counts.
    void SetUp() override
    {
        // An id without a registration is reported as "UNKNOWN_MODULE", which is how an existing
        // name is detected.
        m_had_name = std::string(QV::SYSTEM::Module::id_to_name(139)) != "UNKNOWN_MODULE";
        if (!m_had_name)
            QV::SYSTEM::Module::register_module(139, "HWRC");
    }
    void TearDown() override
    {
        // Removes only a name that SetUp() added; one registered elsewhere must survive for its
        // owner.
        if (!m_had_name)
            QV::SYSTEM::Module::unregister_module(139);
    }
    bool m_had_name = false;
};

// The last two names are joined by "and", earlier ones by commas. The order of the ids is kept and
// duplicates are not merged.
TEST_F(Named_modules, MakeReadable)
{
    using QV::GPU::make_readable;
    EXPECT_EQ(make_readable({}), "");
    EXPECT_EQ(make_readable({139}), "HWRC");
    EXPECT_EQ(make_readable({139, 162}), "HWRC and UNKNOWN_MODULE");
    EXPECT_EQ(make_readable({5, 139, 162}), "DB, HWRC and UNKNOWN_MODULE");
    EXPECT_EQ(make_readable({5, 139, 5, 162}), "DB, HWRC, DB and UNKNOWN_MODULE");
}

// Keeps just the texts, so that one comparison covers the content, number and order of the lines.
std::vector<std::string> texts(const std::vector<Log_line>& lines)
{
    std::vector<std::string> out;
    for (const Log_line& line : lines)
        out.push_back(line.text);
    return out;
}

// 180.60 is below the minimums of both modules, so the error names both and a warning with the
// advice follows.
TEST_F(Named_modules, ReportForOutdatedDriver)
{
    Log_capture log;
    Video_driver_version("180.60").print_info();
    const std::vector<Log_line> lines = log.snapshot();
    // An ASSERT, because the lines are indexed below and a shorter list must end the test here.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Video driver 180.60 is outdated and unsupported for HWRC and "
                             "UNKNOWN_MODULE");
    EXPECT_EQ(lines[0].severity, QV::LOG::SEV_ERROR);
    // The space after the full stop is part of the message and has to match.
    EXPECT_EQ(lines[1].text, "Please update to a driver not older than 190.42. ");
    EXPECT_EQ(lines[1].severity, QV::LOG::SEV_WARNING);
    for (const Log_line& line : lines) {
        EXPECT_EQ(line.module, QV::SYSTEM::M_GPU);
        EXPECT_EQ(line.category, QV::LOG::ILogger::REND);
        EXPECT_EQ(line.number, 1);
    }
}

// 186 is above the 185.18.14 that module 139 accepts but below the 190.42 that module 162 needs,
// so only the latter is named.
TEST_F(Named_modules, ReportNamesOnlyModulesWhoseMinimumIsAbove)
{
    Log_capture log;
    Video_driver_version("186").print_info();
    ASSERT_FALSE(log.snapshot().empty());
    EXPECT_EQ(log.snapshot()[0].text, "Video driver 186 is outdated and unsupported for "
                                   "UNKNOWN_MODULE");
}

// The first version is exactly the recommended one, which shows that the limit itself is accepted
// without any report.
TEST(DriverReport, SupportedDriverLogsNothing)
{
    Log_capture log;
    Video_driver_version("190.42").print_info();
    Video_driver_version("195.36.24").print_info();
    EXPECT_TRUE(log.snapshot().empty());
}

// Empty text is logged as an error and unreadable text as a warning, each followed by the same
// advice.
TEST(DriverReport, MissingAndUnreadableVersions)
{
    Log_capture log;
    Video_driver_version("").print_info();
    Video_driver_version("abc").print_info();
    const std::vector<Log_line> lines = log.snapshot();
    ASSERT_EQ(texts(lines),
              (std::vector<std::string>{"Video driver's version is invalid.",
                                        "Please update to a driver not older than 190.42. ",
                                        "Video driver's version could not be determined.",
                                        "Please update to a driver not older than 190.42. "}));
    EXPECT_EQ(lines[0].severity, QV::LOG::SEV_ERROR);
    EXPECT_EQ(lines[2].severity, QV::LOG::SEV_WARNING);
}

// The closing list names 160 and 170.1 in ascending order. It leaves out 120, which is below the
// recommended 140, and 150, which the first line already reports.
TEST(DriverReport, KnownIssuesAndOtherTroubledDrivers)
{
    QV::SYSTEM::Module::register_module(190, "ZZA");
    QV::SYSTEM::Module::register_module(191, "ZZB");
    Driver_repository repo;
    repo.m_recommended = "140";
    repo.m_known_issues[Video_driver_version("120")] = {190};
    repo.m_known_issues[Video_driver_version("150")] = {190, 191};
    repo.m_known_issues[Video_driver_version("160")] = {191};
    repo.m_known_issues[Video_driver_version("170.1")] = {190};

    Log_capture log;
    repo.print_info(Video_driver_version("150"));
    EXPECT_EQ(texts(log.snapshot()),
              (std::vector<std::string>{"Video driver 150 has known issues with ZZA and ZZB.",
                                        "Please update to a driver not older than 140. ",
                                        "But note that the following drivers have known issues:",
                                        "driver 160 has known issues with ZZB",
                                        "driver 170.1 has known issues with ZZA"}));
    // The check above is an EXPECT, so a mismatch does not end the test before the two names are
    // removed again.
    QV::SYSTEM::Module::unregister_module(190);
    QV::SYSTEM::Module::unregister_module(191);
}

// The recommended version is plain text and is printed with its added words. In "10%s%n" the
// digits are followed by a percent sign, so it does not parse and is reported as undetermined, not
// as below the minimum of 200.
TEST(DriverReport, RecommendedTextIsPrintedAsStored)
{
    Driver_repository repo;
    repo.m_recommended = "190.42 (certified)";
    repo.m_minimum_versions[Video_driver_version("200")] = {190};
    Log_capture log;
    repo.print_info(Video_driver_version("10%s%n"));
    const std::vector<Log_line> lines = log.snapshot();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Video driver's version could not be determined.");
    EXPECT_EQ(lines[1].text, "Please update to a driver not older than 190.42 (certified). ");
}

} // namespace
