// The command input of the test host programs: lines cut from the bytes as they come, however
// the reads split them, with over-long lines skipped and the last line run at the end.
#include "sched/net/mesh/testing/host_commands.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using QV::NET::MESH::TESTING::Line_reader;

// Feeds each case's reads to a Line_reader and collects the lines its handler gets. Complete lines
// come out during feed, and finish hands over what is left without a newline. Input that ends in a
// newline gives no extra empty line.
TEST(Line_reader, cuts_lines_across_reads_and_skips_over_long_ones)
{
    struct Case {
        const char* name;
        std::size_t longest;
        std::vector<std::string> reads;
        std::vector<std::string> lines;
        std::size_t skipped;
    };
    // The bound counts the bytes before the newline: with 4, "1234" passes and "12345" is skipped.
    // In "12", "345", "67\nok" the line is too long after the second read, yet "67" still belongs
    // to it, so it counts as one skipped line and "ok" follows. An over-long last line is counted
    // by the end too.
    const std::vector<Case> cases = {
        {"whole lines", 16, {"a b\nc\n"}, {"a b", "c"}, 0},
        {"split lines", 16, {"ab", "c\nd", "", "\n"}, {"abc", "d"}, 0},
        {"empty lines", 16, {"\n\nx\n"}, {"", "", "x"}, 0},
        {"last line without its end", 16, {"x\ny"}, {"x", "y"}, 0},
        {"a line as long as the bound", 4, {"1234\n"}, {"1234"}, 0},
        {"a line over the bound", 4, {"12345\nok\n"}, {"ok"}, 1},
        {"over the bound across reads", 4, {"12", "345", "67\nok"}, {"ok"}, 1},
        {"over the bound at the end", 4, {"ok\n123456"}, {"ok"}, 1},
        {"two over the bound", 2, {"abc\nde\nfgh\n"}, {"de"}, 2},
    };
    for (const Case& c : cases) {
        Line_reader reader(c.longest);
        std::vector<std::string> lines;
        const auto run = [&](const std::string& line) {
            lines.push_back(line);
            // Returning true asks for more lines; feed and finish pass that on.
            return true;
        };
        for (const std::string& bytes : c.reads)
            EXPECT_TRUE(reader.feed(bytes.data(), bytes.size(), run)) << c.name;
        EXPECT_TRUE(reader.finish(run)) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(reader.skipped(), c.skipped) << c.name;
    }
}

TEST(Line_reader, runs_nothing_after_the_handler_said_to_stop)
{
    Line_reader reader;
    std::vector<std::string> lines;
    const auto run = [&](const std::string& line) {
        lines.push_back(line);
        return line != "quit";
    };
    // "b" shares its bytes with the stop and "c" comes in a later read, while "d" has no newline
    // and would be run by finish. None of them may reach the handler.
    const std::string first = "a\nquit\nb\n", second = "c\nd";
    EXPECT_FALSE(reader.feed(first.data(), first.size(), run));
    EXPECT_FALSE(reader.feed(second.data(), second.size(), run));
    EXPECT_FALSE(reader.finish(run));
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "quit"}));
}

TEST(Line_reader, reads_a_descriptor_to_its_end_or_to_the_stop)
{
    struct Case {
        std::string input;
        std::vector<std::string> lines;
    };
    // The second case stops with "after" still unread or unhandled, and the empty input must not
    // produce an empty line.
    const std::vector<Case> cases = {
        // Larger than one read, so lines cross the reads' seams.
        {std::string(5000, 'x') + "\nlast", {std::string(5000, 'x'), "last"}},
        {"one\nquit\nafter\n", {"one", "quit"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Written whole and closed first, so the reads end; the pipe holds 64 KiB.
        ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()),
                  static_cast<ssize_t>(c.input.size()));
        // While a write end is open, a read on the drained pipe waits instead of reporting the
        // end, and run_commands would hang.
        close(fds[1]);
        std::vector<std::string> lines;
        QV::NET::MESH::TESTING::run_commands(fds[0], [&](const std::string& line) {
            lines.push_back(line);
            return line != "quit";
        });
        close(fds[0]);
        EXPECT_EQ(lines, c.lines) << c.input.substr(0, 20);
    }
}

} // namespace
