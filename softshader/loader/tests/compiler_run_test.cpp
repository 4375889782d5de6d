/*
 * Runs real commands through run_command and checks what Run_result says of them: exit status,
 * signal, failed start or time limit. It also checks what surrounds the child process: a freshly
 * created log, empty input, arguments passed on without a shell, and the end of the whole process
 * group at the time limit. Scripts go through `shell`, which names /bin/sh as an ordinary program.
 */
#include "softshader/loader/compiler_run.h"
#include "softshader/loader/tests/build_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace QV {
namespace SOFTSHAD {
namespace {

using namespace TEST_SUPPORT;

// With an output file, both streams go into it; without one, neither is redirected.
Command_line shell(const std::string& script, const std::string& out = "")
{
    Command_line line;
    line.argv = {"/bin/sh", "-c", script};
    line.stdout_file = out;
    line.stderr_to_stdout = !out.empty();
    return line;
}

// Long enough that a slow machine does not turn an ordinary run into a timeout.
const std::chrono::milliseconds generous(std::chrono::minutes(5));

TEST(Compiler_run, exit_status_and_signals_are_told_apart)
{
    // `code` is the exit status for EXITED and the signal number for SIGNALLED. "$$" is the
    // shell's own pid, so the third script ends itself by SIGTERM.
    struct Case {
        const char* script;
        Run_result::Outcome outcome;
        int code;
    } cases[] = {
        {"exit 0", Run_result::EXITED, 0},
        {"exit 3", Run_result::EXITED, 3},
        {"kill -TERM $$", Run_result::SIGNALLED, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Run_result result = run_command(shell(c.script), generous);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.succeeded(), c.outcome == Run_result::EXITED && c.code == 0);
    }
}

TEST(Compiler_run, output_goes_to_the_new_log_and_input_is_empty)
{
    Scratch scratch;
    std::string log = scratch.file("out.log");
    // `cat` copies its input to the log; "end" follows "err" directly only because that input is
    // empty, and an inherited terminal would make it wait.
    Run_result result = run_command(shell("echo out; echo err >&2; cat; echo end", log), generous);
    ASSERT_TRUE(result.succeeded()) << result.describe(generous);
    EXPECT_EQ(read_text(log), "out\nerr\nend\n");

    // An existing log, or a link planted in its place, stops the start and stays untouched.
    write_text(scratch.file("victim"), "keep");
    symlink(scratch.file("victim").c_str(), scratch.file("link.log").c_str());
    // `log` exists already from the run above, so a second run with the same name has to be
    // refused as well.
    for (const std::string& planted : {log, scratch.file("link.log")}) {
        Run_result refused = run_command(shell("echo x", planted), generous);
        EXPECT_EQ(refused.outcome, Run_result::NOT_STARTED);
        EXPECT_NE(refused.error.find(planted), std::string::npos);
    }
    EXPECT_EQ(read_text(log), "out\nerr\nend\n");
    EXPECT_EQ(read_text(scratch.file("victim")), "keep");
}

TEST(Compiler_run, no_shell_reads_the_words)
{
    Scratch scratch;
    std::string marker = scratch.file("marker");
    Command_line line;
    // A shell would run touch for either word and create the marker. Here echo just prints both,
    // joined by one blank.
    line.argv = {"/bin/echo", "x; touch " + marker, "$(touch " + marker + ")"};
    line.stdout_file = scratch.file("out.log");
    ASSERT_TRUE(run_command(line, generous).succeeded());
    EXPECT_FALSE(exists(marker));
    EXPECT_EQ(read_text(scratch.file("out.log")),
              "x; touch " + marker + " $(touch " + marker + ")\n");
}

TEST(Compiler_run, a_missing_program_is_not_started)
{
    Command_line line;
    line.argv = {"/nonexistent/compiler", "-o", "x"};
    Run_result result = run_command(line, generous);
    EXPECT_EQ(result.outcome, Run_result::NOT_STARTED);
    EXPECT_NE(result.describe(generous).find("/nonexistent/compiler"), std::string::npos);
}

bool process_gone(pid_t pid)
{
    // Signal 0 delivers nothing and only tests whether the pid exists. Any error other than ESRCH,
    // such as a lack of permission, means that the process is still there.
    if (kill(pid, 0) != 0)
        return errno == ESRCH;
    // A zombie waiting for its reaper has ended too.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain ")", so the last one is
    // sought. In "123 (sleep) Z 1" it is at index 10 and the state letter at 12. No ")" at all
    // means that the entry vanished after the kill call.
    std::size_t close = text.rfind(')');
    return close == std::string::npos || (close + 2 < text.size() && text[close + 2] == 'Z');
}

TEST(Compiler_run, the_time_limit_ends_the_whole_process_group)
{
    Scratch scratch;
    std::string pid_file = scratch.file("child.pid");
    // The shell leaves a child behind that would outlive a kill of the shell alone. The
    // script writes the pid only once the child runs, and then waits far past the limit.
    std::string script = "sleep 600 & echo $! > " + pid_file + ".tmp; mv " + pid_file + ".tmp " +
                         pid_file + "; wait";
    // The pid is written to a .tmp file and then renamed, so `pid_file` is either absent or
    // complete, even if the limit strikes in between.
    Run_result result = run_command(shell(script), std::chrono::seconds(2));
    EXPECT_EQ(result.outcome, Run_result::TIMED_OUT);
    EXPECT_NE(result.describe(std::chrono::seconds(2)).find("time limit of 2 seconds"),
              std::string::npos);
    std::string text = read_text(pid_file);
    // An absent file reads as empty text; without a pid nothing can be said about the child.
    if (text.empty())
        GTEST_SKIP() << "the machine was too slow to start the child within the limit";
    pid_t child = pid_t(std::stol(text));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // A killed process does not disappear at once, so its end is polled for up to a minute.
    while (!process_gone(child) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(process_gone(child));
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV
