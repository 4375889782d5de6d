// One host of a test cluster with remote logging: joins through the environment, announces
// the log priority given as its second argument, and speaks one line per command and event.
//
//   events:   "id N", "loghost N", "sent 0|1", "line CODE PREFIX|TEXT", "error TEXT"
//   commands: "log TEXT" (offers the text to the remote log target), "loghost", "quit"
#include "sched/data/log_target_remote.h"
#include "sched/msg/selector.h"
#include "sched/net/mesh/mesh_cluster.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace QV;

namespace {

// The newline is added here, and the flush sends each line off at once: stdout is fully buffered
// on a pipe, so a waiting reader would otherwise see nothing.
void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class Host {
public:
    Host(MSG::Selector_impl* selector, DATA::Log_target_remote* target)
        : m_selector(selector), m_target(target), m_stdin(selector)
    {
        // The socket gets a duplicate, so descriptor 0 itself stays open whatever becomes of the
        // socket's own.
        m_stdin.set_fd(dup(0));
        m_stdin.set_read_callback(new EVENT::Event0<Host>(this, &Host::command_ready));
        m_stdin.enable_read_callback();
    }

private:
    void command_ready()
    {
        char buffer[4096];
        // End of input (0) and a failed read (-1) both finish the loop, so the host also ends when
        // whoever drives it closes the pipe without "quit".
        const ssize_t n = read(m_stdin.get_fd(), buffer, sizeof buffer);
        if (n <= 0) {
            m_selector->finish();
            return;
        }
        m_input.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        // A read may stop inside a line or bring several. After "log a\nlogh" the line "log a"
        // runs and "logh" waits in m_input for the rest.
        while ((end = m_input.find('\n')) != std::string::npos) {
            const std::string line = m_input.substr(0, end);
            m_input.erase(0, end + 1);
            run(line);
        }
    }
    void run(const std::string& line)
    {
        // The blank belongs to the match, which keeps "loghost" out of this branch. A line shorter
        // than four characters simply compares unequal, and unknown commands get no answer.
        if (line.compare(0, 4, "log ") == 0) {
            const bool sent = m_target->message(SYSTEM::M_DB, LOG::ILogger::DB, 5003007, 3,
                                                "hdr", line.substr(4).c_str(), false);
            say(sent ? "sent 1" : "sent 0");
        } else if (line == "loghost") {
            say("loghost " + std::to_string(m_target->get_log_host()));
        } else if (line == "quit") {
            m_selector->finish();
        }
    }

    MSG::Selector_impl* m_selector;
    DATA::Log_target_remote* m_target;
    MSG::Socket m_stdin;
    std::string m_input;
};

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C");
    NET::MESH::Mesh_options options;
    bool configured = false;
    std::string error;
    if (!NET::MESH::options_from_environment(&options, &configured, &error) || !configured) {
        say("error " + (configured ? error : std::string("not configured")));
        return 2;
    }
    options.poll_interval = 0.05;
    if (argc < 3 || options.listen_address.set_from_string(argv[1]) != 0) {
        say("error usage: ADDRESS PRIORITY");
        return 2;
    }
    // Text that is no number gives priority 0.
    const uint32_t priority = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    std::unique_ptr<MSG::Selector_impl> selector(new MSG::Selector_impl);
    std::unique_ptr<NET::MESH::Mesh_cluster_manager> cluster(
        new NET::MESH::Mesh_cluster_manager(selector.get(), options));
    if (cluster->start() < 0) {
        say("error " + cluster->get_error());
        return 2;
    }
    say("id " + std::to_string(cluster->get_own_id()));
    {
        // The inner scope ends the target before the cluster it points to is reset. Host is
        // declared after the target and so goes first; the selector, created before the cluster,
        // goes last.
        DATA::Log_target_remote target(
            cluster.get(), priority,
            [](int, int code, const std::string& prefix, const std::string& text) {
                say("line " + std::to_string(code) + " " + prefix + "|" + text);
            });
        target.update_log_host();
        Host host(selector.get(), &target);
        // Blocks until "quit" or the end of input calls finish().
        selector->loop();
    }
    cluster.reset();
    return 0;
}
