// Paths of the logger that end the process.

#include "log_test_support.h"

#include "base/log/invariant.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using log_test::Logger_test;
using QV::LOG::ILogger;
using QV::LOG::mod_log;

namespace {

// Writes what it is offered to standard error, so that the parent sees it in the child's
// output, and takes every line.
class Echo_target : public QV::LOG::ILog_target {
public:
    explicit Echo_target(const char* label) : m_label(label) {}
    bool message(QV::SYSTEM::Module_id, ILogger::Category, int code, int severity,
                 const char* header, const char* text, bool already_handled) override
    {
        std::fprintf(stderr, "[%s code=%d sev=%d handled=%d] %s|%s\n", m_label, code, severity,
                     already_handled ? 1 : 0, header, text);
        return true;
    }

private:
    const char* m_label;
};

void announce_exit_handlers()
{
    std::fputs("exit handlers ran\n", stderr);
}

class Logger_death : public Logger_test {
protected:
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Logger_death, fatal_writes_to_standard_error_first_then_to_every_target_and_exits_1)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            Echo_target older("older");
            Echo_target newer("newer");
            logger->add_log_target(&older);
            logger->add_log_target(&newer);
            std::atexit(announce_exit_handlers);
            mod_log->fatal(QV::SYSTEM::M_DB, ILogger::DB, 9, "cannot go on: %s", "disk");
        },
        ::testing::ExitedWithCode(1),
        "^DB   db   fatal: cannot go on: disk\n"
        "\\[newer code=5030009 sev=0 handled=1\\] DB   db   fatal:\\|cannot go on: disk\n"
        "\\[older code=5030009 sev=0 handled=1\\] DB   db   fatal:\\|cannot go on: disk\n$");
    // The process pauses for five seconds before it goes.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
}

TEST_F(Logger_death, fatal_exits_even_when_its_severity_is_masked)
{
    EXPECT_EXIT(
        {
            logger->set_severity_limit(0);
            mod_log->fatal(QV::SYSTEM::M_MAIN, ILogger::MAIN, 1, "quiet");
        },
        ::testing::ExitedWithCode(1), "^$");
}

TEST_F(Logger_death, failed_assertion_is_written_then_logged_and_aborts)
{
    EXPECT_DEATH(mod_log->assertfailed(QV::SYSTEM::M_DB, "ptr != 0", "db/store.cpp", 88),
                 "^assertion failed in db/store.cpp 88: \"ptr != 0\"\n"
                 "DB   main assrt: assertion failed in db/store.cpp 88: \"ptr != 0\"\n$");
}

TEST_F(Logger_death, failed_assertion_reaches_targets_whatever_the_mask)
{
    EXPECT_DEATH(
        {
            Echo_target target("target");
            logger->add_log_target(&target);
            logger->set_severity_limit(0);
            QV::LOG::report_assertion_failure(QV::SYSTEM::M_MEM, "n < 4", "mem.cpp", 3u);
        },
        "^assertion failed in mem.cpp 3: \"n < 4\"\n"
        "\\[target code=36011000 sev=11 handled=0\\] MEM  main assrt:\\|"
        "assertion failed in mem.cpp 3: \"n < 4\"\n$");
}

TEST_F(Logger_death, long_assertion_text_is_cut_to_the_report_buffer)
{
    const std::string expression(3000, 'e');
    // 1023 characters survive: the prefix, the opening quote and the start of the expression.
    const std::string prefix = "assertion failed in f.cpp 1: \"";
    const std::string kept = prefix + std::string(1023 - prefix.size(), 'e');
    EXPECT_DEATH(mod_log->assertfailed(34 + 1, expression.c_str(), "f.cpp", 1),
                 "^" + kept + "\n");
}

TEST(Assertion_without_logger, report_writes_to_standard_error_and_aborts_for_every_module)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(mod_log, nullptr);
    EXPECT_DEATH(QV::LOG::report_assertion_failure(QV::SYSTEM::M_DB, "a == b", "x.cpp", 5u),
                 "^assertion failed in x.cpp 5: \"a == b\"\n$");
    EXPECT_DEATH(QV::LOG::report_assertion_failure(34, "a == b", "x.cpp", 6u),
                 "^assertion failed in x.cpp 6: \"a == b\"\n$");
}

} // namespace

namespace {

[[maybe_unused]] int count_evaluations(int* evaluations)
{
    ++*evaluations;
    return 1;
}

// Where invariants are on (Debug and sanitizer builds) a held one evaluates its condition once
// and a broken one goes the assertion's way with the condition's own text.
TEST(Invariant, holds_silently_and_reports_a_broken_condition_as_an_assertion)
{
    if (!VESK_INVARIANTS)
        GTEST_SKIP() << "invariants are off in this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int evaluations = 0;
    VESK_INVARIANT(QV::SYSTEM::M_CONT, count_evaluations(&evaluations) == 1);
    EXPECT_EQ(evaluations, 1);
    const int size = 3;
    EXPECT_DEATH(VESK_INVARIANT(QV::SYSTEM::M_CONT, size < 3),
                 "assertion failed in .*logger_death_test.cpp [0-9]+: \"size < 3\"");
}

} // namespace

namespace {

// Logs from its destructor, which runs at process exit after the main thread's thread-locals
// are gone.
struct Logs_at_exit {
    ~Logs_at_exit() { mod_log->warning(QV::SYSTEM::M_DB, ILogger::DB, 7, "still %s", "here"); }
};

} // namespace

// A static object that logs while the process ends gets its line out, and the logger touches
// nothing its thread has freed (it formatted into the thread's freed buffers).
TEST_F(Logger_death, a_static_object_may_log_while_the_process_ends)
{
    EXPECT_EXIT(
        {
            static Echo_target echo("late");
            logger->add_log_target(&echo);
            mod_log->warning(QV::SYSTEM::M_DB, ILogger::DB, 6, "before the end");
            static Logs_at_exit last;
            (void)last;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "before the end\n(.|\n)*still here\n");
}
