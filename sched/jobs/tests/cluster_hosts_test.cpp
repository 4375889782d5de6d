// Schedulers of host processes of a real cluster on this machine: an etcd server of the
// test's own, and hosts on loopback addresses of their own, started and stopped by the test.
// Each host's scheduler learns of the others over the cluster's mesh, hears when one stops
// taking jobs, and lets go of one that died.
#include "sched/net/mesh/testing/cluster_processes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using QV::NET::MESH::TESTING::Etcd_server;
using QV::NET::MESH::TESTING::Process;
using QV::NET::MESH::TESTING::Scratch_folder;

const double LIMIT = 10.0;

class Scheduler_cluster : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_etcd.start(&error)) << error;
        const std::string secret = m_folder.write_private("secret", "a-scheduler-secret-42\n");
        for (int slot = 1; slot <= 3; ++slot) {
            std::unique_ptr<Process> process(new Process);
            ASSERT_TRUE(process->start(VESK_SCHED_HOST,
                                       {"127.0.0." + std::to_string(30 + slot) + ":0"},
                                       {{"VESK_CLUSTER_ETCD", m_etcd.endpoint()},
                                        {"VESK_CLUSTER_NAME", "s"},
                                        {"VESK_CLUSTER_SECRET_FILE", secret},
                                        {"VESK_CLUSTER_LEASE_TTL", "1"}}));
            std::string line;
            ASSERT_TRUE(process->read_line(&line, LIMIT));
            ASSERT_EQ(line, "id " + std::to_string(slot));
            m_hosts.push_back(std::move(process));
        }
    }
    void TearDown() override
    {
        for (auto& host : m_hosts)
            if (host->running()) {
                host->send_line("quit");
                const int status = host->wait(LIMIT);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << "a host ended with status " << status;
            }
    }
    // Asks the host for its table until it answers `wanted`; false after the limit.
    bool table_becomes(int id, const std::string& wanted)
    {
        Process* host = m_hosts[static_cast<size_t>(id - 1)].get();
        std::string line;
        for (int round = 0; round < 200; ++round) {
            if (!host->send_line("hosts") || !host->read_line(&line, LIMIT))
                return false;
            if (line == wanted)
                return true;
            usleep(50000);
        }
        ADD_FAILURE() << "host " << id << " kept answering " << line;
        return false;
    }

    Scratch_folder m_folder;
    Etcd_server m_etcd;
    std::vector<std::unique_ptr<Process>> m_hosts;
};

TEST_F(Scheduler_cluster, hosts_learn_who_takes_jobs_and_let_go_of_a_dead_one)
{
    for (int id = 1; id <= 3; ++id)
        EXPECT_TRUE(table_becomes(id, "hosts 1:1 2:1 3:1")) << "host " << id;
    m_hosts[1]->send_line("stop");
    EXPECT_TRUE(table_becomes(1, "hosts 1:1 2:0 3:1"));
    EXPECT_TRUE(table_becomes(3, "hosts 1:1 2:0 3:1"));
    m_hosts[1]->send_line("start");
    EXPECT_TRUE(table_becomes(3, "hosts 1:1 2:1 3:1"));
    m_hosts[2]->signal(SIGKILL);
    m_hosts[2]->wait(LIMIT);
    EXPECT_TRUE(table_becomes(1, "hosts 1:1 2:1"));
    EXPECT_TRUE(table_becomes(2, "hosts 1:1 2:1"));
}


TEST_F(Scheduler_cluster, a_hung_host_takes_jobs_again_once_it_is_back)
{
    for (int id = 1; id <= 3; ++id)
        ASSERT_TRUE(table_becomes(id, "hosts 1:1 2:1 3:1")) << "host " << id;
    m_hosts[2]->signal(SIGSTOP);
    EXPECT_TRUE(table_becomes(1, "hosts 1:1 2:1"));
    EXPECT_TRUE(table_becomes(2, "hosts 1:1 2:1"));
    // Its lease ran out while it stood still: it comes back as a new incarnation, and the
    // others take it for a host that joined, while it saw none of them leave.
    m_hosts[2]->signal(SIGCONT);
    for (int id = 1; id <= 3; ++id)
        EXPECT_TRUE(table_becomes(id, "hosts 1:1 2:1 3:1")) << "host " << id;
}

} // namespace
