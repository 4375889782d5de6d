/*
 * Drives the logger from the outside and compares what arrives at its two exits, registered
 * targets and standard error. A call through mod_log passes the severity mask, is formatted, split
 * into lines and given a header; each line is then offered to the targets newest first and printed
 * if none takes it. Calls to message() and remote_message() go in behind the mask. The globals
 * mod_log and vsdk_log are shared by the whole process, so a test that starts the logger itself
 * also stops it. Targets are locals of their tests and are removed before they go out of scope.
 */
#include "log_test_support.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using log_test::Logger_test;
using log_test::Recording_target;
using QV::LOG::ILogger;
using QV::LOG::mod_log;
using QV::LOG::Vsdk_log;
using QV::LOG::vsdk_log;

namespace {

// Returns what the action wrote to standard error. Googletest allows one such capture at a time,
// so calls must not be nested, and threads started by the action must be joined inside it or their
// late lines are missed.
std::string capture_stderr_of(const std::function<void()>& action)
{
    ::testing::internal::CaptureStderr();
    action();
    return ::testing::internal::GetCapturedStderr();
}

// Uses plain TEST, not the fixture, because it has to see the globals while no logger runs. It
// fails at once if an earlier test left one running.
TEST(Logger_lifecycle, init_sets_both_globals_and_exit_clears_them)
{
    ASSERT_EQ(mod_log, nullptr);
    ASSERT_EQ(vsdk_log, nullptr);
    EXPECT_TRUE(Vsdk_log::init());
    ASSERT_NE(vsdk_log, nullptr);
    // Both globals name one object, mod_log through its interface. The cast makes the comparison
    // use the interface's address, which may differ from that of the whole object.
    EXPECT_EQ(mod_log, static_cast<ILogger*>(vsdk_log));
    // Bit n of the mask lets severity n through. 0x9EF is 1001 1110 1111 in binary, so bits 4, 9
    // and 10 are off and vstat, debug and vdebug are hidden. The next line states the same value
    // in decimal.
    EXPECT_EQ(vsdk_log->get_severity_limit(), 0x9EFu);
    EXPECT_EQ(vsdk_log->get_severity_limit(), 2543u);
    Vsdk_log::exit();
    EXPECT_EQ(mod_log, nullptr);
    EXPECT_EQ(vsdk_log, nullptr);
    Vsdk_log::exit(); // nothing left to stop
    EXPECT_EQ(mod_log, nullptr);
}

// A repeated init succeeds without building a new logger. A rebuilt one would show here in three
// ways: another pointer, a mask back at 0x9EF, and a target that no longer hears anything.
TEST(Logger_lifecycle, second_init_keeps_the_running_logger_and_its_targets)
{
    ASSERT_TRUE(Vsdk_log::init());
    Vsdk_log* first = vsdk_log;
    Recording_target target(true);
    first->add_log_target(&target);
    first->set_severity_limit(0xFFF);
    EXPECT_TRUE(Vsdk_log::init());
    EXPECT_EQ(vsdk_log, first);
    EXPECT_EQ(vsdk_log->get_severity_limit(), 0xFFFu);
    // Severity 9 is off in the default mask, so this line arrives only if both the target and the
    // 0xFFF mask survived the second init.
    mod_log->debug(QV::SYSTEM::M_DB, ILogger::DB, "still here");
    ASSERT_EQ(target.lines.size(), 1u);
    EXPECT_EQ(target.lines[0].text, "still here");
    // One exit is enough after two inits: they are not counted. Leaving the logger running would
    // break the test above, which expects null globals, if the tests ran in another order.
    Vsdk_log::exit();
}

TEST_F(Logger_test, info_line_on_standard_error_has_padded_header_and_a_blank)
{
    // What is printed is the header, one blank, the text and a line feed. Targets get the header
    // without that blank.
    const std::string out =
        capture_stderr_of([] { mod_log->info(QV::SYSTEM::M_MEM, ILogger::MAIN, "hello %d", 7); });
    EXPECT_EQ(out, "MEM  main info : hello 7\n");
}

TEST_F(Logger_test, header_pads_module_pads_or_cuts_category_and_severity)
{
    using QV::SYSTEM::Module_id;
    // The module name is padded to four characters but not cut there, as SPATH shows; the category
    // takes four and the severity name five, followed by a colon. For M_DB, DB and 1 that gives
    // "DB  ", "db  " and "error" joined by blanks. Module id 3 has no registered name and falls
    // back to UNKNOWN_MODULE.
    const struct {
        Module_id module;
        ILogger::Category category;
        int severity;
        const char* header;
    } cases[] = {
        {QV::SYSTEM::M_CONF, ILogger::MISC, 2, "CONF misc warn :"},
        {QV::SYSTEM::M_MEM, ILogger::MAIN, 8, "MEM  main info :"},
        {QV::SYSTEM::M_DB, ILogger::DB, 1, "DB   db   error:"},
        {QV::SYSTEM::M_STRING, ILogger::COMP, 0 + 3, "STR  comp stat :"},
        {QV::SYSTEM::M_SPATH, ILogger::DISK, 5, "SPATH disk progr:"},
        {QV::SYSTEM::M_ANTLR, ILogger::NET, 6, "ANTL net  perct:"},
        {QV::SYSTEM::M_TIME, ILogger::TRAC, 7, "TIME trac time :"},
        {QV::SYSTEM::M_MAIN, ILogger::GPU, 9, "MAIN gpu  debug:"},
        {QV::SYSTEM::M_CT, ILogger::DSKT, 10, "CT   dskt vdebg:"},
        {QV::SYSTEM::M_XML, ILogger::PREP, 11, "XML  prep assrt:"},
        {QV::SYSTEM::M_ZLIB, ILogger::URL, 4, "ZLIB url  vstat:"},
        {QV::SYSTEM::M_HAL, ILogger::CLNT, 8, "HAL  clnt info :"},
        {QV::SYSTEM::M_PNG, ILogger::REND, 8, "PNG  rend info :"},
        {QV::SYSTEM::M_JPEG, ILogger::GEO, 8, "JPEG geo  info :"},
        {QV::SYSTEM::M_DDS, ILogger::IMG, 8, "DDS  img  info :"},
        {QV::SYSTEM::M_EXR, ILogger::IO, 8, "EXR  io   info :"},
        {QV::SYSTEM::M_PIC, ILogger::PLUG, 8, "PIC  plug info :"},
        {QV::SYSTEM::M_TIFF, ILogger::MEM, 8, "TIFF mem  info :"},
        {3, ILogger::MAIN, 8, "UNKNOWN_MODULE main info :"},
    };
    Recording_target target(true);
    logger->add_log_target(&target);
    for (const auto& c : cases) {
        target.lines.clear();
        logger->message(c.module, c.category, 0, c.severity, "x");
        ASSERT_EQ(target.lines.size(), 1u) << c.header;
        EXPECT_EQ(target.lines[0].header, c.header);
        EXPECT_EQ(target.lines[0].text, "x");
    }
    logger->remove_log_target(&target);
}

// The limit applies to the finished header, not to its parts: a name of 200 characters fills all
// 99 places, so category, severity and colon drop out. The text is passed separately and stays
// whole.
TEST_F(Logger_test, header_never_exceeds_ninety_nine_characters)
{
    const std::string long_name(200, 'N');
    QV::SYSTEM::Module::register_module(3, long_name.c_str());
    Recording_target target(true);
    logger->add_log_target(&target);
    mod_log->info(3, ILogger::MAIN, "text");
    // Must come before the assertion below, which leaves the test when it fails. Id 3 would
    // otherwise keep its name, and other tests rely on its being unknown.
    QV::SYSTEM::Module::unregister_module(3);
    ASSERT_EQ(target.lines.size(), 1u);
    EXPECT_EQ(target.lines[0].header, std::string(99, 'N'));
    EXPECT_EQ(target.lines[0].text, "text");
    logger->remove_log_target(&target);
}

// A thread's consecutive lines each carry their own header, also when a module's name is
// given again at the same address with other letters.
TEST_F(Logger_test, each_line_has_the_header_of_its_own_module_category_and_severity)
{
    char name[8] = "ABCD";
    Recording_target target(true);
    logger->add_log_target(&target);
    QV::SYSTEM::Module::register_module(3, name);
    // From here each line changes at most one thing against the one before: nothing, severity,
    // category, the name's letters, and last the registration. A header wrongly reused from the
    // previous line therefore shows up at a definite index.
    mod_log->info(3, ILogger::MAIN, "one");
    mod_log->info(3, ILogger::MAIN, "two");
    mod_log->warning(3, ILogger::MAIN, 0, "three");
    mod_log->warning(3, ILogger::DB, 0, "four");
    QV::SYSTEM::Module::unregister_module(3);
    // Copies the three letters and their terminating null over "ABCD", so the buffer keeps its
    // address but reads "WXY". A header remembered by the name's pointer alone would still say
    // ABCD for "five".
    std::memcpy(name, "WXY", 4);
    QV::SYSTEM::Module::register_module(3, name);
    mod_log->warning(3, ILogger::DB, 0, "five");
    QV::SYSTEM::Module::unregister_module(3);
    mod_log->warning(3, ILogger::DB, 0, "six");
    logger->remove_log_target(&target);

    const std::vector<std::string> headers = {"ABCD main info :", "ABCD main info :",
                                              "ABCD main warn :", "ABCD db   warn :",
                                              "WXY  db   warn :", "UNKNOWN_MODULE db   warn :"};
    ASSERT_EQ(target.lines.size(), headers.size());
    for (size_t i = 0; i < headers.size(); ++i)
        EXPECT_EQ(target.lines[i].header, headers[i]) << target.lines[i].text;
}

// Calls the operation of one severity through the interface.
void log_at(int severity, QV::SYSTEM::Module_id module, ILogger::Category category, int number)
{
    // Only error, warning and progress take a number; the other operations have no such parameter
    // and the argument is dropped. Severities without a case, such as 6 and 7, end in the default.
    switch (severity) {
    case 1: mod_log->error(module, category, number, "sev %d", severity); break;
    case 2: mod_log->warning(module, category, number, "sev %d", severity); break;
    case 3: mod_log->stat(module, category, "sev %d", severity); break;
    case 4: mod_log->vstat(module, category, "sev %d", severity); break;
    case 5: mod_log->progress(module, category, number, "sev %d", severity); break;
    case 8: mod_log->info(module, category, "sev %d", severity); break;
    case 9: mod_log->debug(module, category, "sev %d", severity); break;
    case 10: mod_log->vdebug(module, category, "sev %d", severity); break;
    // FAIL returns from this helper only, so the calling test records the failure and carries on
    // with its next check.
    default: FAIL() << "no operation for severity " << severity;
    }
}

TEST_F(Logger_test, default_mask_hides_vstat_debug_and_vdebug)
{
    const struct {
        int severity;
        bool shown;
    } cases[] = {{1, true}, {2, true}, {3, true}, {4, false}, {5, true},
                 {8, true}, {9, false}, {10, false}};
    Recording_target target(true);
    logger->add_log_target(&target);
    for (const auto& c : cases) {
        // Cleared for each case, so that the count is 0 or 1 for this severity alone.
        target.lines.clear();
        log_at(c.severity, QV::SYSTEM::M_DB, ILogger::DB, 1);
        EXPECT_EQ(target.lines.size(), c.shown ? 1u : 0u) << c.severity;
        if (!target.lines.empty()) {
            EXPECT_EQ(target.lines[0].severity, c.severity);
            EXPECT_EQ(target.lines[0].text, "sev " + std::to_string(c.severity));
        }
    }
    logger->remove_log_target(&target);
}

TEST_F(Logger_test, severity_limit_replaces_the_mask)
{
    Recording_target target(true);
    logger->add_log_target(&target);
    mod_log->debug(QV::SYSTEM::M_DB, ILogger::DB, "hidden");
    EXPECT_TRUE(target.lines.empty());

    // The limit is a set of bits, not a threshold: with only bit 9 set, debug passes while info,
    // severity 8, is now hidden.
    logger->set_severity_limit(1u << 9);
    mod_log->debug(QV::SYSTEM::M_DB, ILogger::DB, "shown");
    mod_log->info(QV::SYSTEM::M_DB, ILogger::DB, "now hidden");
    EXPECT_EQ(target.texts(), std::vector<std::string>{"shown"});

    // The editor's verbosity 8 shows everything up to info.
    target.lines.clear();
    // 2 << 8 is 512, and less one is 511, which has bits 0 to 8 set. That includes vstat, hidden
    // by default, and stops short of debug at bit 9.
    logger->set_severity_limit((2u << 8) - 1);
    mod_log->vstat(QV::SYSTEM::M_DB, ILogger::DB, "vstat");
    mod_log->info(QV::SYSTEM::M_DB, ILogger::DB, "info");
    mod_log->debug(QV::SYSTEM::M_DB, ILogger::DB, "debug");
    EXPECT_EQ(target.texts(), (std::vector<std::string>{"vstat", "info"}));
    logger->remove_log_target(&target);
}

// The mask is applied by the operations named after a severity. message() does not consult it, so
// even a limit of 0, which lets none of those through, leaves this line standing.
TEST_F(Logger_test, message_writes_whatever_the_mask_says)
{
    Recording_target target(true);
    logger->add_log_target(&target);
    logger->set_severity_limit(0);
    logger->message(QV::SYSTEM::M_DB, ILogger::DB, 0, 9, "forced");
    EXPECT_EQ(target.texts(), std::vector<std::string>{"forced"});
    logger->remove_log_target(&target);
}

TEST_F(Logger_test, message_code_folds_number_module_category_and_severity)
{
    Recording_target target(true);
    logger->add_log_target(&target);
    logger->set_severity_limit(0xFFF);
    // The code is number + module * 1000000 + category * 10000 + severity * 1000; the first case
    // gives 5031007. Where 99 is passed to an operation without a number, 0 is expected in its
    // place. The parts are added, not kept in separate digits: severity 10 makes 5040000, carrying
    // into the category's place.
    const struct {
        int severity;
        int number;
        int code;
    } cases[] = {
        // module 5 (DB), category 3 (db)
        {1, 7, 7 + 5 * 1000000 + 3 * 10000 + 1 * 1000},
        {2, 12, 12 + 5 * 1000000 + 3 * 10000 + 2 * 1000},
        {3, 99, 0 + 5 * 1000000 + 3 * 10000 + 3 * 1000},
        {5, 42, 42 + 5 * 1000000 + 3 * 10000 + 5 * 1000},
        {8, 99, 0 + 5 * 1000000 + 3 * 10000 + 8 * 1000},
        {10, 99, 0 + 5 * 1000000 + 3 * 10000 + 10 * 1000},
    };
    for (const auto& c : cases) {
        target.lines.clear();
        log_at(c.severity, QV::SYSTEM::M_DB, ILogger::DB, c.number);
        ASSERT_EQ(target.lines.size(), 1u);
        EXPECT_EQ(target.lines[0].code, c.code) << c.severity;
        EXPECT_EQ(target.lines[0].module, 5);
        EXPECT_EQ(target.lines[0].category, 3);
    }
    logger->remove_log_target(&target);
}

TEST_F(Logger_test, progress_carries_its_percentage_in_the_code)
{
    Recording_target target(true);
    logger->add_log_target(&target);
    mod_log->progress(QV::SYSTEM::M_CONF, ILogger::MISC, 42, "%d%% done", 42);
    ASSERT_EQ(target.lines.size(), 1u);
    // The percentage takes the place of the message number: 42 + 27000000 + 120000 + 5000 is
    // 27125042.
    EXPECT_EQ(target.lines[0].code, 42 + 27 * 1000000 + 12 * 10000 + 5 * 1000);
    EXPECT_EQ(target.lines[0].text, "42% done");
    EXPECT_EQ(target.lines[0].header, "CONF misc progr:");
    logger->remove_log_target(&target);
}

TEST_F(Logger_test, huge_message_numbers_do_not_overflow_the_code)
{
    Recording_target target(true);
    logger->add_log_target(&target);
    mod_log->error(QV::SYSTEM::M_SWLB, ILogger::COMP, 2147483647, "edge");
    mod_log->progress(QV::SYSTEM::M_DB, ILogger::DB, -2147483647 - 1, "edge");
    ASSERT_EQ(target.lines.size(), 2u);
    // The sum is done in long long, where it fits: 2321654647. Reduced to 32 bits it is that less
    // 4294967296, or -1973312649, which is the wrapped code expected from the logger.
    const long long first = 2147483647LL + 174 * 1000000LL + 17 * 10000LL + 1 * 1000LL;
    EXPECT_EQ(target.lines[0].code, static_cast<int>(static_cast<unsigned int>(first)));
    // Starting from the smallest int and adding from left to right stays in range, so this
    // expectation needs no wider type: the result is -2142448648.
    EXPECT_EQ(target.lines[1].code, -2147483647 - 1 + 5 * 1000000 + 3 * 10000 + 5 * 1000);
    logger->remove_log_target(&target);
}

// The code here is 5031077. Targets receive it, but the printed line has only header and text.
TEST_F(Logger_test, code_is_never_printed)
{
    const std::string out = capture_stderr_of(
        [] { mod_log->error(QV::SYSTEM::M_DB, ILogger::DB, 77, "failed"); });
    EXPECT_EQ(out, "DB   db   error: failed\n");
}

TEST_F(Logger_test, text_is_split_at_line_breaks)
{
    // A carriage return and a line feed side by side, in either order, are one break; the same
    // character twice is two. "\n\r\n" is thus a pair and a single, giving two empty lines. A
    // break at the very end closes its line without opening another, while an empty text still
    // yields one line.
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\n\rc\n", {"a", "b", "c"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"\n", {""}},
        {"\nb", {"", "b"}},
        {"\n\r\n", {"", ""}},
        {"", {""}},
        {"single", {"single"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
    };
    Recording_target target(true);
    logger->add_log_target(&target);
    for (const auto& c : cases) {
        target.lines.clear();
        logger->message(QV::SYSTEM::M_DB, ILogger::DB, 0, 8, c.text);
        EXPECT_EQ(target.texts(), c.lines) << ::testing::PrintToString(std::string(c.text));
        for (const auto& line : target.lines)
            EXPECT_EQ(line.header, "DB   db   info :");
    }
    logger->remove_log_target(&target);
}

TEST_F(Logger_test, null_format_and_null_text_write_one_empty_line)
{
    // The lambda captures this to reach the fixture's logger; mod_log is a global and needs no
    // capture.
    const std::string out = capture_stderr_of([this] {
        logger->message(QV::SYSTEM::M_DB, ILogger::DB, 0, 8, nullptr);
        // Through the formatting path as well.
        mod_log->info(QV::SYSTEM::M_DB, ILogger::DB, nullptr);
    });
    EXPECT_EQ(out, "DB   db   info : \nDB   db   info : \n");
}

TEST_F(Logger_test, long_lines_are_cut_into_pieces_of_8192_characters)
{
    // A full piece is followed by another only if characters remain: 16384 gives exactly two
    // pieces and no empty third, 8193 gives a second piece of one character. 20000 leaves 3616
    // after two full ones.
    const struct {
        size_t length;
        std::vector<size_t> pieces;
    } cases[] = {
        {20000, {8192, 8192, 3616}},
        {8192, {8192}},
        {8193, {8192, 1}},
        {16384, {8192, 8192}},
        {1, {1}},
    };
    Recording_target target(true);
    logger->add_log_target(&target);
    for (const auto& c : cases) {
        // The alphabet repeats every 26 characters, and 8192 leaves a remainder of 2, so
        // successive pieces start at a, c and e. Pieces that were swapped, or characters lost or
        // doubled at a cut, would make the joined text differ.
        std::string text;
        for (size_t i = 0; i < c.length; ++i)
            text += static_cast<char>('a' + i % 26);
        target.lines.clear();
        mod_log->info(QV::SYSTEM::M_MEM, ILogger::MAIN, "%s", text.c_str());
        ASSERT_EQ(target.lines.size(), c.pieces.size()) << c.length;
        std::string joined;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(target.lines[i].text.size(), c.pieces[i]);
            EXPECT_EQ(target.lines[i].header, "MEM  main info :");
            joined += target.lines[i].text;
        }
        EXPECT_EQ(joined, text);
    }
    logger->remove_log_target(&target);
}

TEST_F(Logger_test, pieces_of_a_long_line_each_reach_standard_error_with_the_header)
{
    const std::string text(20000, 'z');
    const std::string out = capture_stderr_of(
        [&] { mod_log->info(QV::SYSTEM::M_MEM, ILogger::MAIN, "%s", text.c_str()); });
    const std::string header = "MEM  main info : ";
    EXPECT_EQ(out, header + std::string(8192, 'z') + "\n" + header + std::string(8192, 'z') +
                       "\n" + header + std::string(3616, 'z') + "\n");
}

// A text is kept up to 65535 characters; a longer one is cut there and ends in dots.
TEST_F(Logger_test, texts_are_kept_up_to_65535_characters)
{
    // The dots count towards the limit: 65532 characters and three dots make 65535 again. Seven
    // full lines hold 57344 of them, which leaves 8191 for the eighth.
    const struct {
        size_t length;
        std::string received;
        size_t lines;
    } cases[] = {
        // Lines of 8192 characters: 7 x 8192 + 8191 either way.
        {65535, std::string(65535, 'q'), 8},
        {70000, std::string(65532, 'q') + "...", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'q');
        Recording_target target(true);
        logger->add_log_target(&target);
        mod_log->info(QV::SYSTEM::M_MEM, ILogger::MAIN, "%s", text.c_str());
        std::string joined;
        for (const auto& line : target.lines)
            joined += line.text;
        EXPECT_EQ(joined, c.received);
        EXPECT_EQ(target.lines.size(), c.lines);
        logger->remove_log_target(&target);
    }
}

// The newer of two targets is asked first; a target asked after one took the line learns that
// it was taken; a line nobody takes goes to standard error once.
TEST_F(Logger_test, targets_are_asked_newest_first_and_untaken_lines_go_to_standard_error)
{
    const struct {
        const char* what;
        bool older_takes;
        bool newer_takes;
        std::function<void()> emit;
        const char* standard_error;
        bool older_sees_taken;
    } cases[] = {
        {"the newer takes", false, true,
         [] { mod_log->info(QV::SYSTEM::M_DB, ILogger::DB, "line"); }, "", true},
        {"nobody takes", false, false,
         [] { mod_log->warning(QV::SYSTEM::M_DB, ILogger::DB, 3, "nobody"); },
         "DB   db   warn : nobody\n", false},
        {"the older takes", true, false,
         [] { mod_log->info(QV::SYSTEM::M_DB, ILogger::DB, "taken late"); }, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Shared by both targets of a case, so it shows in which order they were asked, which
        // their separate line lists could not.
        std::vector<std::string> order;
        Recording_target older(c.older_takes, &order, "older");
        Recording_target newer(c.newer_takes, &order, "newer");
        logger->add_log_target(&older);
        logger->add_log_target(&newer);
        EXPECT_EQ(capture_stderr_of(c.emit), c.standard_error);
        // Both are asked in every case: a target that takes the line does not keep it from the
        // older one, it only changes the flag the older one sees.
        EXPECT_EQ(order, (std::vector<std::string>{"newer", "older"}));
        ASSERT_EQ(newer.lines.size(), 1u);
        ASSERT_EQ(older.lines.size(), 1u);
        EXPECT_FALSE(newer.lines[0].already_handled);
        EXPECT_EQ(older.lines[0].already_handled, c.older_sees_taken);
        // Both targets end with this pass of the loop, and the logger holds plain pointers to
        // them, so they have to be removed here.
        logger->remove_log_target(&newer);
        logger->remove_log_target(&older);
    }
    // The line as the targets receive it.
    Recording_target target(false);
    logger->add_log_target(&target);
    // The target refuses the line, so it is also printed; capturing it and dropping the result
    // keeps it out of the test's own output.
    capture_stderr_of([] { mod_log->info(QV::SYSTEM::M_DB, ILogger::DB, "line"); });
    ASSERT_EQ(target.lines.size(), 1u);
    EXPECT_EQ(target.lines[0].header, "DB   db   info :");
    EXPECT_EQ(target.lines[0].text, "line");
    logger->remove_log_target(&target);
}

TEST_F(Logger_test, removing_targets)
{
    Recording_target first(true);
    Recording_target second(true);
    logger->add_log_target(&first);
    logger->add_log_target(&second);
    logger->add_log_target(&first);
    // Only the first occurrence goes; the later one is still asked.
    logger->remove_log_target(&first);
    // The list was first, second, first, and is now second, first. Newest first, the remaining
    // entry of first is asked before second, so second sees the line as taken. Had the later entry
    // been removed instead, the two flags would be the other way round.
    mod_log->info(QV::SYSTEM::M_DB, ILogger::DB, "one");
    EXPECT_EQ(first.lines.size(), 1u);
    EXPECT_FALSE(first.lines[0].already_handled);
    EXPECT_TRUE(second.lines.at(0).already_handled);

    Recording_target stranger(true);
    // Removing a target that was never added changes nothing; the next two calls still find their
    // entries and leave the list empty, so "two" goes to standard error.
    logger->remove_log_target(&stranger);
    logger->remove_log_target(&first);
    logger->remove_log_target(&second);
    const std::string out =
        capture_stderr_of([] { mod_log->info(QV::SYSTEM::M_DB, ILogger::DB, "two"); });
    EXPECT_EQ(out, "DB   db   info : two\n");
    EXPECT_EQ(first.lines.size(), 1u);
    EXPECT_EQ(second.lines.size(), 1u);
}

TEST_F(Logger_test, every_piece_of_a_split_text_is_offered_to_the_targets)
{
    Recording_target target(false);
    logger->add_log_target(&target);
    const std::string out = capture_stderr_of(
        [] { mod_log->error(QV::SYSTEM::M_DB, ILogger::DB, 4, "first\nsecond"); });
    EXPECT_EQ(out, "DB   db   error: first\nDB   db   error: second\n");
    EXPECT_EQ(target.texts(), (std::vector<std::string>{"first", "second"}));
    // Splitting does not renumber: the second piece carries the code of the whole message,
    // 5031004.
    EXPECT_EQ(target.lines[1].code, 4 + 5 * 1000000 + 3 * 10000 + 1000);
    logger->remove_log_target(&target);
}

TEST_F(Logger_test, assertion_of_module_34_is_written_and_returns)
{
    Recording_target target(true);
    logger->add_log_target(&target);
    // The target would take any line offered to it, yet the text appears on standard error and the
    // target stays empty: an assertion goes past the targets and has no header. That the checks
    // run at all shows that the call returns for module 34.
    const std::string out =
        capture_stderr_of([] { mod_log->assertfailed(34, "x > 0", "file.cpp", 12); });
    EXPECT_EQ(out, "assertion failed in file.cpp 12: \"x > 0\"\n");
    EXPECT_TRUE(target.lines.empty());
    logger->remove_log_target(&target);
}

TEST_F(Logger_test, report_of_module_34_through_the_logger_returns)
{
    const std::string out = capture_stderr_of(
        [] { QV::LOG::report_assertion_failure(34, "ok", "path/to/f.cpp", 7u); });
    EXPECT_EQ(out, "assertion failed in path/to/f.cpp 7: \"ok\"\n");
}

TEST_F(Logger_test, many_threads_log_whole_lines)
{
    Recording_target target(true);
    logger->add_log_target(&target);
    const int threads = 8;
    const int per_thread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            // per_thread is a const int set from a constant, so its value can be read here without
            // a capture; t changes in the outer loop and is captured by value.
            for (int i = 0; i < per_thread; ++i)
                mod_log->info(QV::SYSTEM::M_THREAD, ILogger::MAIN, "thread %d line %d", t, i);
        });
    for (auto& worker : workers)
        worker.join();
    ASSERT_EQ(target.lines.size(), static_cast<size_t>(threads * per_thread));
    // Holds the line number expected next from each thread. Lines of different threads may mix
    // freely, but within a thread a gap, a repeat or a swap fails the comparison below.
    std::vector<int> next(threads, 0);
    for (const auto& line : target.lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.text.c_str(), "thread %d line %d", &t, &i), 2) << line.text;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        // Lines of one thread arrive in the order it wrote them.
        EXPECT_EQ(i, next[t]++);
        EXPECT_EQ(line.header, "THRD main info :");
    }
    logger->remove_log_target(&target);
}

TEST_F(Logger_test, targets_come_and_go_while_other_threads_log)
{
    // Registered before the writer starts and removed after it is joined, so it must get all 2000
    // lines however often the list changes around it.
    Recording_target permanent(true);
    logger->add_log_target(&permanent);
    std::atomic<bool> done{false};
    const int lines = 2000;
    std::thread writer([&] {
        for (int i = 0; i < lines; ++i)
            mod_log->info(QV::SYSTEM::M_THREAD, ILogger::MAIN, "line %d", i);
        done = true;
    });
    // Refuses every line, so its coming and going does not affect who takes them. Each pass of the
    // loop adds and removes it once, which leaves it unregistered when the loop ends.
    Recording_target passing(false);
    while (!done) {
        logger->add_log_target(&passing);
        logger->remove_log_target(&passing);
    }
    writer.join();
    EXPECT_EQ(permanent.lines.size(), static_cast<size_t>(lines));
    logger->remove_log_target(&permanent);
}

// Counts the lines of every logging thread as they arrive, and takes a little while over
// each, so that threads meet at the logger and leave their messages to each other.
class Slow_counting_target : public QV::LOG::ILog_target {
public:
    Slow_counting_target(int threads, bool take, std::chrono::microseconds hold)
        : m_counts(threads), m_take(take), m_hold(hold)
    {
    }

    bool message(QV::SYSTEM::Module_id, ILogger::Category, int, int, const char*,
                 const char* text, bool) override
    {
        // Stays -1 if the text does not begin with t and a number; such a line is kept in the list
        // but counted for no thread.
        int t = -1;
        if (std::sscanf(text, "t%d", &t) == 1 && t >= 0 && t < static_cast<int>(m_counts.size()))
            m_counts[static_cast<size_t>(t)].fetch_add(1, std::memory_order_relaxed);
        lines.emplace_back(text);
        // Spins on the steady clock, because a sleep of a few microseconds can last much longer
        // than asked.
        const auto until = std::chrono::steady_clock::now() + m_hold;
        while (std::chrono::steady_clock::now() < until) {
        }
        return m_take;
    }
    // Called by a logging thread for its own lines while others may still be delivering. The
    // relaxed load adds no ordering of its own, so it is up to the logger to make a line delivered
    // by another thread visible before the call returns.
    int count(int thread) const
    {
        return m_counts[static_cast<size_t>(thread)].load(std::memory_order_relaxed);
    }

    // Written only under the logger's lock.
    std::vector<std::string> lines;

private:
    // Sized once in the constructor, with every count at zero. Atomics can be neither copied nor
    // moved, so this vector could not grow later.
    std::vector<std::atomic<int>> m_counts;
    bool m_take;
    std::chrono::microseconds m_hold;
};

// Each line "t<thread> m<message> l<line>".
struct Line_id {
    int thread, message, line;
};
// Parsing stops at the first mismatch and leaves the remaining fields at -1, so a torn line cannot
// pass for a real one. "t2 m17 l0" gives 2, 17 and 0.
Line_id line_id(const std::string& text)
{
    Line_id id{-1, -1, -1};
    std::sscanf(text.c_str(), "t%d m%d l%d", &id.thread, &id.message, &id.line);
    return id;
}

TEST_F(Logger_test, threads_that_meet_get_their_lines_delivered_whole_in_order_before_they_return)
{
    const struct {
        int threads;
        int lines_per_message;
        const char* line_break;
        bool target_takes; // a target that refuses leaves the lines to standard error
        int hold_us;       // long enough, and the threads that wait sleep rather than spin
    } cases[] = {
        {4, 1, "\n", true, 2},
        {8, 3, "\n", true, 2},
        {4, 2, "\r\n", true, 2},
        {4, 2, "\n", false, 2},
        {6, 1, "\n", true, 100},
    };
    const int messages = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.lines_per_message
                                          << " lines, taken " << c.target_takes);
        Slow_counting_target target(c.threads, c.target_takes,
                                    std::chrono::microseconds(c.hold_us));
        logger->add_log_target(&target);
        // Counts the calls that returned before all their lines had reached the target. With three
        // lines a message, a thread must see 3 after its first call, 6 after its second and so on.
        std::atomic<int> late{0};
        std::atomic<int> ready{0};
        // The threads are created and joined inside the capture, so no line printed by any of them
        // can fall outside it.
        const std::string out = capture_stderr_of([&] {
            std::vector<std::thread> workers;
            for (int t = 0; t < c.threads; ++t)
                workers.emplace_back([&, t] {
                    ready.fetch_add(1);
                    // Holds each thread until all have started, so that their messages really
                    // compete for the logger rather than running one thread after another.
                    while (ready.load() < c.threads) {
                    }
                    for (int m = 0; m < messages; ++m) {
                        std::string text;
                        for (int l = 0; l < c.lines_per_message; ++l) {
                            if (l)
                                text += c.line_break;
                            text += "t" + std::to_string(t) + " m" + std::to_string(m) +
                                    " l" + std::to_string(l);
                        }
                        mod_log->info(QV::SYSTEM::M_THREAD, ILogger::MAIN, "%s", text.c_str());
                        // Back from the call, every line of it has reached the target.
                        if (target.count(t) != (m + 1) * c.lines_per_message)
                            late.fetch_add(1);
                    }
                });
            for (auto& worker : workers)
                worker.join();
        });
        logger->remove_log_target(&target);
        EXPECT_EQ(late.load(), 0);

        const size_t total = static_cast<size_t>(c.threads * messages * c.lines_per_message);
        ASSERT_EQ(target.lines.size(), total);
        std::vector<int> next_message(static_cast<size_t>(c.threads), 0);
        // Steps from message to message, which works only if the lines of one message are
        // adjacent. A foreign line in between breaks the comparison of thread, message or line
        // number in the inner loop.
        for (size_t k = 0; k < target.lines.size(); k += static_cast<size_t>(c.lines_per_message)) {
            const Line_id first = line_id(target.lines[k]);
            ASSERT_GE(first.thread, 0) << target.lines[k];
            ASSERT_LT(first.thread, c.threads);
            // The messages of one thread in the order it logged them ...
            EXPECT_EQ(first.message, next_message[static_cast<size_t>(first.thread)]++);
            // ... each with its lines together.
            for (int l = 0; l < c.lines_per_message; ++l) {
                const Line_id id = line_id(target.lines[k + static_cast<size_t>(l)]);
                EXPECT_EQ(id.thread, first.thread);
                EXPECT_EQ(id.message, first.message);
                EXPECT_EQ(id.line, l);
            }
        }
        // Each refused line is printed with one line feed, so counting them counts lines. The
        // second case would have 8 * 300 * 3 = 7200, but its target takes them all and the count
        // must be 0.
        size_t on_stderr = 0;
        for (char ch : out)
            on_stderr += ch == '\n';
        EXPECT_EQ(on_stderr, c.target_takes ? 0u : total);
        if (!c.target_takes) {
            // With a start position of 0, rfind can match only at the very beginning, so this
            // tests for a prefix.
            EXPECT_EQ(out.rfind("THRD main info : t", 0), 0u) << out.substr(0, 40);
        }
    }
}

// Remote lines are marked on their own thread as received from afar (so that they are not
// sent on again): no other thread delivers them, and their thread delivers no other's.
TEST_F(Logger_test, remote_lines_reach_the_targets_on_the_thread_that_gave_them)
{
    class Thread_target : public QV::LOG::ILog_target {
    public:
        bool message(QV::SYSTEM::Module_id, ILogger::Category, int code, int, const char*,
                     const char*, bool) override
        {
            // Tells the two kinds apart by their code. The local lines come from info, which has
            // no number, so their code is a multiple of 1000 and cannot be 12042007.
            const bool remote = code == 12042007;
            const bool on_remote_thread = std::this_thread::get_id() == remote_thread;
            // Catches both directions: a remote line delivered by a worker, and a worker's line
            // delivered by the thread that is giving remote ones.
            if (remote != on_remote_thread)
                ++wrong_thread;
            remote_lines += remote;
            return true;
        }
        std::thread::id remote_thread;
        int wrong_thread = 0;
        int remote_lines = 0;
    } target;
    // Set before the target is registered and the workers start, so message() never reads it while
    // it is being written.
    target.remote_thread = std::this_thread::get_id();
    logger->add_log_target(&target);
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&] {
            while (!stop.load())
                mod_log->info(QV::SYSTEM::M_THREAD, ILogger::MAIN, "local line");
        });
    const int remote = 2000;
    for (int i = 0; i < remote; ++i)
        vsdk_log->remote_message(QV::SYSTEM::M_DB, ILogger::DB, 12042007, 2, "12042007 NET:",
                                 "from afar");
    // Set only after the last remote line, so the workers compete for the logger throughout. They
    // are joined before the target is removed and its counters are read.
    stop = true;
    for (auto& worker : workers)
        worker.join();
    logger->remove_log_target(&target);
    EXPECT_EQ(target.remote_lines, remote);
    EXPECT_EQ(target.wrong_thread, 0);
}

} // namespace

// Code and header pass through as given: a code made here for module 5, category 3 and severity 2
// would be 5032000 plus the number. Module and category still reach the target as arguments,
// although the header names another module. The text is not split at its line break either, so the
// target gets one line and the header is printed once.
TEST_F(Logger_test, remote_lines_keep_the_senders_code_and_header)
{
    Recording_target target(false);
    logger->add_log_target(&target);
    logger->set_severity_limit(0); // another host chose to log it: the mask does not apply
    const std::string out = capture_stderr_of([] {
        vsdk_log->remote_message(QV::SYSTEM::M_DB, ILogger::DB, 12042007, 2,
                                 "12042007 NET  net  warn :", "from afar\nstill one line");
    });
    EXPECT_EQ(out, "12042007 NET  net  warn : from afar\nstill one line\n");
    ASSERT_EQ(target.lines.size(), 1u);
    EXPECT_EQ(target.lines[0].code, 12042007);
    EXPECT_EQ(target.lines[0].module, 5);
    EXPECT_EQ(target.lines[0].category, 3);
    EXPECT_EQ(target.lines[0].header, "12042007 NET  net  warn :");
    EXPECT_EQ(target.lines[0].text, "from afar\nstill one line");
    logger->remove_log_target(&target);
}
