// Remote logging and the distributed cache on a real cluster on this machine: an etcd server of the test's own and
// host processes on loopback addresses of their own, each started and stopped by the test.
#include "sched/net/mesh/testing/host_cluster_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using QV::NET::MESH::TESTING::Process;

const double LIMIT = 10.0;

class Cluster_hosts : public QV::NET::MESH::TESTING::Host_cluster_test {
protected:
    Cluster_hosts() : Host_cluster_test(VESK_CLUSTER_HOST, false, LIMIT) {}

    // Host `slot` with the log priority; its first line is its id.
    Process* start_host(int slot, unsigned int priority)
    {
        std::string line;
        Process* process = m_cluster.start_host(slot, {}, &line, {std::to_string(priority)});
        return process && line == "id " + std::to_string(slot) ? process : nullptr;
    }
    // Asks until the host names the log host, or the limit passes.
    static bool log_host_becomes(Process* host, unsigned int wanted)
    {
        const std::string answer = "loghost " + std::to_string(wanted);
        for (int attempt = 0; attempt < 200; ++attempt) {
            host->send_line("loghost");
            std::string reply;
            const bool answered = host->wait_for(
                [&](const std::string& line) {
                    if (line.compare(0, 8, "loghost ") != 0)
                        return false;
                    reply = line;
                    return true;
                },
                LIMIT);
            if (!answered)
                return false;
            if (reply == answer)
                return true;
            usleep(20000);
        }
        return false;
    }
    // The line was printed `times` times already or will have been before the limit.
    static bool prints(Process* host, const std::string& line, int times = 1)
    {
        int count = 0;
        for (const std::string& seen : host->seen())
            count += seen == line;
        if (count >= times)
            return true;
        return host->wait_for(
            [&](const std::string& l) { return l == line && ++count >= times; }, LIMIT);
    }
};

TEST_F(Cluster_hosts, the_log_host_is_the_one_the_cluster_configured)
{
    // Priorities 0, 5 and 5 at hosts 1 to 3; host 1, the lowest id, is the synchronizer.
    const unsigned int priorities[] = {0, 5, 5};
    for (int slot = 1; slot <= 3; ++slot)
        ASSERT_NE(start_host(slot, priorities[slot - 1]), nullptr) << slot;
    for (int id = 1; id <= 3; ++id)
        ASSERT_TRUE(log_host_becomes(host(id), 2)) << "host " << id;

    // Host 1's and host 3's lines are written by host 2, which keeps its own.
    const struct {
        int host;
        const char* sent;
    } lines[] = {{1, "sent 1"}, {2, "sent 0"}, {3, "sent 1"}};
    for (const auto& l : lines) {
        Process* host = this->host(l.host);
        host->send_line("log from " + std::to_string(l.host));
        EXPECT_TRUE(host->wait_for_line(l.sent, LIMIT)) << l.host;
    }
    EXPECT_TRUE(prints(host(2), "line 5003007 hdr|from 1"));
    EXPECT_TRUE(prints(host(2), "line 5003007 hdr|from 3"));

    // The log host dies: the others choose again, host 3 with its 5 over the synchronizer.
    host(2)->signal(SIGKILL);
    host(2)->wait(LIMIT);
    EXPECT_TRUE(log_host_becomes(host(1), 3));
    EXPECT_TRUE(log_host_becomes(host(3), 3));
    host(1)->send_line("log after");
    EXPECT_TRUE(prints(host(3), "line 5003007 hdr|after"));
}

TEST_F(Cluster_hosts, cached_objects_reach_every_host_and_go_with_their_host)
{
    for (int slot = 1; slot <= 2; ++slot)
        ASSERT_NE(start_host(slot, 0), nullptr) << slot;
    Process* one = host(1);
    Process* two = host(2);
    ASSERT_TRUE(log_host_becomes(two, 1));
    one->send_line("store red");
    EXPECT_TRUE(prints(two, "create red"));

    // A host that joins later is sent what was stored before.
    Process* three = start_host(3, 0);
    ASSERT_NE(three, nullptr);
    EXPECT_TRUE(prints(three, "create red"));
    two->send_line("store blue");
    EXPECT_TRUE(prints(one, "create blue"));
    EXPECT_TRUE(prints(three, "create blue"));

    // Stored again: the old entry goes before the new one comes.
    one->send_line("store red");
    for (Process* host : {two, three}) {
        EXPECT_TRUE(prints(host, "destroy red removed"));
        EXPECT_TRUE(prints(host, "create red", 2));
    }

    // The storing host dies: its objects go on every other host.
    two->signal(SIGKILL);
    two->wait(LIMIT);
    EXPECT_TRUE(prints(one, "destroy blue left"));
    EXPECT_TRUE(prints(three, "destroy blue left"));
    one->send_line("remove red");
    EXPECT_TRUE(prints(three, "destroy red removed", 2));
}


TEST_F(Cluster_hosts, lines_of_a_hung_host_reach_the_log_host_once_it_is_back)
{
    Process* one = start_host(1, 5);
    Process* two = start_host(2, 0);
    ASSERT_TRUE(one && two);
    ASSERT_TRUE(log_host_becomes(two, 1));
    two->send_line("store mark");
    ASSERT_TRUE(prints(one, "create mark"));
    // Host 2 stands still until host 1 lets it go; back, it saw nobody leave.
    two->signal(SIGSTOP);
    ASSERT_TRUE(prints(one, "destroy mark left"));
    two->signal(SIGCONT);
    // Its lines go out again once the hosts meet; until then they may be lost.
    bool heard = false;
    for (int attempt = 0; attempt < 50 && !heard; ++attempt) {
        two->send_line("log after");
        heard = one->wait_for_line("line 5003007 hdr|after", 0.2);
    }
    EXPECT_TRUE(heard);
}

} // namespace

// Back from a hang, host 2 saw nobody leave: the others must still get its objects and its
// log priority again, and it must not keep what host 1 removed meanwhile.
TEST_F(Cluster_hosts, a_hung_host_taken_back_is_sent_its_objects_and_priority_again)
{
    Process* one = start_host(1, 0);
    Process* two = start_host(2, 5);
    ASSERT_TRUE(one && two);
    ASSERT_TRUE(log_host_becomes(one, 2));
    two->send_line("store mark");
    one->send_line("store dot");
    ASSERT_TRUE(prints(one, "create mark"));
    ASSERT_TRUE(prints(two, "create dot"));
    two->signal(SIGSTOP);
    ASSERT_TRUE(prints(one, "destroy mark left"));
    ASSERT_TRUE(log_host_becomes(one, 1));
    one->send_line("remove dot");
    one->send_line("store ring");
    two->signal(SIGCONT);
    EXPECT_TRUE(prints(one, "create mark", 2));
    EXPECT_TRUE(log_host_becomes(one, 2));
    EXPECT_TRUE(prints(two, "destroy dot left"));
    ASSERT_TRUE(prints(two, "create ring"));
    const std::vector<std::string> seen = two->seen();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "create dot"), 1);
}
