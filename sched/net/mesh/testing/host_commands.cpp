/*
 * Bytes from a descriptor are gathered into lines, and each finished line goes to a handler whose
 * false result stops everything after it. The same reader serves a blocking loop and a selector
 * callback, one read per turn. A partial line and the overlong and stopped flags stay in the
 * reader between reads, so a line may arrive in any number of pieces.
 */
#include "sched/net/mesh/testing/host_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace QV {
namespace NET {
namespace MESH {
namespace TESTING {

void Line_reader::deliver(const Command_handler& run)
{
    std::string line;
    // Swapping empties m_line before the handler runs, ready for the next line.
    line.swap(m_line);
    if (m_overlong) {
        m_overlong = false;
        ++m_skipped;
    } else if (!run(line)) {
        m_stopped = true;
    }
}

bool Line_reader::feed(const char* data, std::size_t size, const Command_handler& run)
{
    for (std::size_t i = 0; i < size && !m_stopped;) {
        const char* newline = static_cast<const char*>(std::memchr(data + i, '\n', size - i));
        const std::size_t end = newline ? static_cast<std::size_t>(newline - data) : size;
        if (!m_overlong) {
            // The newline is not counted. With a bound of 4, "ab" followed by "cde\n" makes 2 + 3
            // = 5, so the text is dropped and the rest ignored until deliver() counts the skip at
            // the newline.
            if (m_line.size() + (end - i) > m_longest) {
                m_overlong = true;
                m_line.clear();
            } else {
                m_line.append(data + i, end - i);
            }
        }
        if (!newline)
            break;
        deliver(run);
        i = end + 1;
    }
    return !m_stopped;
}

bool Line_reader::finish(const Command_handler& run)
{
    // Input that ends right after a newline leaves nothing to run, so no empty command is made up.
    if (!m_stopped && (!m_line.empty() || m_overlong))
        deliver(run);
    return !m_stopped;
}

bool Line_reader::read_from(int fd, const Command_handler& run)
{
    if (m_stopped)
        return false;
    char buffer[4096];
    ssize_t n;
    do
        n = read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    const std::size_t before = m_skipped;
    // Stays false at the end of input or on a read error, even if the handler accepted the last
    // line.
    bool going = false;
    if (n > 0)
        going = feed(buffer, static_cast<std::size_t>(n), run);
    else
        finish(run);
    if (m_skipped > before)
        std::fprintf(stderr, "A command line longer than %zu bytes was skipped.\n", m_longest);
    return going;
}

void run_commands(int fd, const Command_handler& run)
{
    Line_reader reader;
    while (reader.read_from(fd, run)) {
    }
}

Stdin_commands::Stdin_commands(MSG::Selector_impl* selector, Command_handler run)
    : m_selector(selector), m_run(std::move(run)), m_stdin(selector)
{
    m_stdin.set_fd(dup(0));
    m_stdin.set_read_callback(new EVENT::Event0<Stdin_commands>(this, &Stdin_commands::readable));
    m_stdin.enable_read_callback();
}

void Stdin_commands::readable()
{
    if (!m_reader.read_from(m_stdin.get_fd(), m_run)) {
        // The end stays readable; the loop ends at its next round without asking again.
        m_stdin.disable_read_callback();
        m_selector->finish();
    }
}

} // namespace TESTING
} // namespace MESH
} // namespace NET
} // namespace QV
