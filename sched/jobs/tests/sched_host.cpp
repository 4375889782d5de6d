// One host of a test cluster with a scheduler on it: joins through the environment as the
// cluster module does, and speaks one line per command on standard input and one line per
// answer on standard output.
//
//   answers:  "id N", "hosts H:A ..." (each host in the table and whether it accepts jobs,
//             with a "?" after a host whose CPU count did not arrive), "error TEXT"
//   commands: "hosts", "start", "stop", "quit"
#include "sched/jobs/host_table.h"
#include "sched/jobs/sched_impl.h"
#include "sched/msg/selector.h"
#include "sched/net/mesh/mesh_cluster.h"
#include "sched/net/mesh/testing/host_start.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>

using namespace QV;

namespace {

class Host {
public:
    Host(MSG::Selector_impl* selector, SCHED::Sched_impl* scheduler)
        : m_selector(selector), m_scheduler(scheduler), m_stdin(selector)
    {
        m_stdin.set_fd(dup(0));
        m_stdin.set_read_callback(new EVENT::Event0<Host>(this, &Host::command_ready));
        m_stdin.enable_read_callback();
    }

private:
    void command_ready()
    {
        char buffer[1024];
        const ssize_t n = read(m_stdin.get_fd(), buffer, sizeof buffer);
        if (n <= 0) {
            m_selector->finish();
            return;
        }
        m_input.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = m_input.find('\n')) != std::string::npos) {
            const std::string line = m_input.substr(0, end);
            m_input.erase(0, end + 1);
            run(line);
        }
    }
    void run(const std::string& line)
    {
        if (line == "hosts") {
            std::string out = "hosts";
            for (const auto& host : m_scheduler->get_host_table()->snapshot())
                out += " " + std::to_string(host.first) + ":" +
                       (host.second.m_accepting ? "1" : "0") +
                       (host.second.m_cpus > 0 ? "" : "?");
            std::printf("%s\n", out.c_str());
            std::fflush(stdout);
        } else if (line == "start") {
            m_scheduler->start_scheduling();
        } else if (line == "stop") {
            m_scheduler->stop_scheduling();
        } else if (line == "quit") {
            m_selector->finish();
        }
    }

    MSG::Selector_impl* m_selector;
    SCHED::Sched_impl* m_scheduler;
    MSG::Socket m_stdin;
    std::string m_input;
};

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C");
    std::unique_ptr<MSG::Selector_impl> selector(new MSG::Selector_impl);
    std::unique_ptr<NET::MESH::Mesh_cluster_manager> cluster =
        NET::MESH::TESTING::start_test_host(argc, argv, selector.get());
    if (!cluster)
        return 2;
    std::unique_ptr<SCHED::Sched_impl> scheduler(new SCHED::Sched_impl(
        cluster.get(), selector.get(), nullptr, nullptr, "/sched/", nullptr, 1, 1));
    std::printf("id %u\n", cluster->get_own_id());
    std::fflush(stdout);
    {
        Host host(selector.get(), scheduler.get());
        selector->loop();
    }
    scheduler->shutdown();
    scheduler.reset();
    cluster.reset();
    return 0;
}
