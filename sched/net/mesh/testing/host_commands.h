// The command input of a test host process: one command per line on standard input, read on
// the host's selector or, where a command may wait for the selector, on a thread of its own.
#pragma once

#include "sched/msg/selector.h"

#include <cstddef>
#include <functional>
#include <string>

namespace QV {
namespace NET {
namespace MESH {
namespace TESTING {

// Runs one command line; false when no further line is to be run.
using Command_handler = std::function<bool(const std::string& line)>;

// Cuts bytes as they come into lines. A line longer than the bound is skipped whole, up to its
// end, rather than run cut short as another command; a last line without its newline is run
// when the input ends.
class Line_reader {
public:
    explicit Line_reader(std::size_t longest = 64 * 1024) : m_longest(longest) {}

    // Runs every line the bytes complete; false once the handler said to stop, after which
    // nothing more is run.
    bool feed(const char* data, std::size_t size, const Command_handler& run);
    // The end of the input: runs a line left without its newline.
    bool finish(const Command_handler& run);
    // One read of the descriptor, its bytes fed or its end finished; false at the end of the
    // input or once the handler said to stop. An over-long line is noted on standard error,
    // as standard output carries the answers a test reads.
    bool read_from(int fd, const Command_handler& run);
    // How many over-long lines were skipped so far.
    std::size_t skipped() const { return m_skipped; }

private:
    void deliver(const Command_handler& run);

    std::size_t m_longest;
    std::string m_line;
    bool m_overlong = false;
    bool m_stopped = false;
    std::size_t m_skipped = 0;
};

// Reads the file descriptor until its end or until the handler says to stop, blocking.
void run_commands(int fd, const Command_handler& run);

// Standard input read on the selector: each line goes to the handler on the selector's thread;
// when the input ends or the handler says to stop, the selector is finished.
class Stdin_commands {
public:
    Stdin_commands(MSG::Selector_impl* selector, Command_handler run);
    Stdin_commands(const Stdin_commands&) = delete;
    Stdin_commands& operator=(const Stdin_commands&) = delete;

private:
    void readable();

    MSG::Selector_impl* m_selector;
    Command_handler m_run;
    Line_reader m_reader;
    MSG::Socket m_stdin;
};

} // namespace TESTING
} // namespace MESH
} // namespace NET
} // namespace QV
