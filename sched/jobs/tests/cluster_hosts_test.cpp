// Schedulers of host processes of a real cluster on this machine: an etcd server of the
// test's own, and hosts on loopback addresses of their own, started and stopped by the test.
// Each host's scheduler learns of the others over the cluster's mesh, hears when one stops
// taking jobs, and lets go of one that died.
#include "sched/net/mesh/testing/host_cluster_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using QV::NET::MESH::TESTING::Process;

const double LIMIT = 10.0;

class Scheduler_cluster : public QV::NET::MESH::TESTING::Host_cluster_test {
protected:
    Scheduler_cluster() : Host_cluster_test(VESK_SCHED_HOST, false, LIMIT) {}

    void SetUp() override
    {
        Host_cluster_test::SetUp();
        if (HasFatalFailure())
            return;
        for (int slot = 1; slot <= 3; ++slot) {
            std::string line;
            ASSERT_NE(start_host(slot, {}, &line), nullptr);
            ASSERT_EQ(line, "id " + std::to_string(slot));
        }
    }
    // Asks the host for its table until it answers `wanted`; false after the limit.
    bool table_becomes(int id, const std::string& wanted)
    {
        Process* host = this->host(id);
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
};

TEST_F(Scheduler_cluster, hosts_learn_who_takes_jobs_and_let_go_of_a_dead_one)
{
    for (int id = 1; id <= 3; ++id)
        EXPECT_TRUE(table_becomes(id, "hosts 1:1 2:1 3:1")) << "host " << id;
    host(2)->send_line("stop");
    EXPECT_TRUE(table_becomes(1, "hosts 1:1 2:0 3:1"));
    EXPECT_TRUE(table_becomes(3, "hosts 1:1 2:0 3:1"));
    host(2)->send_line("start");
    EXPECT_TRUE(table_becomes(3, "hosts 1:1 2:1 3:1"));
    host(3)->signal(SIGKILL);
    host(3)->wait(LIMIT);
    EXPECT_TRUE(table_becomes(1, "hosts 1:1 2:1"));
    EXPECT_TRUE(table_becomes(2, "hosts 1:1 2:1"));
}


TEST_F(Scheduler_cluster, a_hung_host_takes_jobs_again_once_it_is_back)
{
    for (int id = 1; id <= 3; ++id)
        ASSERT_TRUE(table_becomes(id, "hosts 1:1 2:1 3:1")) << "host " << id;
    host(3)->signal(SIGSTOP);
    EXPECT_TRUE(table_becomes(1, "hosts 1:1 2:1"));
    EXPECT_TRUE(table_becomes(2, "hosts 1:1 2:1"));
    // Its lease ran out while it stood still: it comes back as a new incarnation, and the
    // others take it for a host that joined, while it saw none of them leave.
    host(3)->signal(SIGCONT);
    for (int id = 1; id <= 3; ++id)
        EXPECT_TRUE(table_becomes(id, "hosts 1:1 2:1 3:1")) << "host " << id;
}

} // namespace
