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
#include "sched/net/mesh/testing/host_commands.h"
#include "sched/net/mesh/testing/host_start.h"

#include <cstdio>
#include <memory>
#include <string>

using namespace QV;

namespace {

class Host {
public:
    Host(MSG::Selector_impl* selector, SCHED::Sched_impl* scheduler)
        : m_scheduler(scheduler),
          m_commands(selector, [this](const std::string& line) { return run(line); })
    {
    }

private:
    bool run(const std::string& line)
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
            return false;
        }
        return true;
    }

    SCHED::Sched_impl* m_scheduler;
    NET::MESH::TESTING::Stdin_commands m_commands;
};

} // namespace

int main(int argc, char** argv)
{
    return NET::MESH::TESTING::run_test_host(
        argc, argv, [](MSG::Selector_impl* selector, NET::MESH::Mesh_cluster_manager* cluster) {
            std::unique_ptr<SCHED::Sched_impl> scheduler(new SCHED::Sched_impl(
                cluster, selector, nullptr, nullptr, "/sched/", nullptr, 1, 1));
            {
                Host host(selector, scheduler.get());
                selector->loop();
            }
            scheduler->shutdown();
        });
}
