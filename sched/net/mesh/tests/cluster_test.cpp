// Real clusters on this machine: an etcd server of the test's own and host processes on
// loopback addresses of their own, each started and stopped by the test.
#include "sched/net/mesh/testing/cluster_processes.h"
#include "sched/net/mesh/testing/etcd_proxy.h"
#include "sched/net/mesh/testing/host_cluster_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using QV::NET::MESH::TESTING::Etcd_proxy;
using QV::NET::MESH::TESTING::Process;
using QV::NET::MESH::TESTING::Scratch_folder;

const double LIMIT = 10.0;

class Cluster : public QV::NET::MESH::TESTING::Host_cluster_test {
protected:
    Cluster() : Host_cluster_test(VESK_MESH_HOST, false, LIMIT) {}

    // Three hosts with ids 1 to 3, each connected to the others; host `proxied` reaches etcd
    // through m_proxy. Every host gets the variables in `all`.
    void start_three(int proxied = 0, const std::map<std::string, std::string>& all = {})
    {
        for (int i = 1; i <= 3; ++i) {
            std::map<std::string, std::string> extra = all;
            if (i == proxied)
                for (const auto& variable : through_proxy())
                    extra[variable.first] = variable.second;
            std::string first;
            Process* host = start_host(i, extra, &first);
            ASSERT_NE(host, nullptr);
            ASSERT_EQ(first, "id " + std::to_string(i));
        }
        for (int i = 1; i <= 3; ++i) {
            std::set<std::string> wanted = {"member 1 1", "member 2 1", "member 3 1", "sync 1"};
            for (int j = 1; j <= 3; ++j)
                wanted.insert("connected " + std::to_string(j) + " 1");
            ASSERT_TRUE(wait_all(host(i), wanted)) << "host " << i;
        }
    }

    // What each of the three hosts printed so far, for a failure's message.
    std::string every_line() const
    {
        std::string out;
        for (int i = 1; i <= 3; ++i) {
            out += "host " + std::to_string(i) + ":";
            for (const std::string& line : host(i)->seen())
                out += " [" + line + "]";
            out += "\n";
        }
        return out;
    }

    // Host `id` hears what host `back` sends all once taken back, and only after it saw `back`
    // leave and join again.
    void expect_heard_after_join(int id, int back)
    {
        const std::string number = std::to_string(back);
        const std::string heard_line = "recv global " + number + " back-0";
        ASSERT_TRUE(wait_all(host(id), {heard_line})) << "host " << id;
        const std::vector<std::string>& seen = host(id)->seen();
        const auto left = std::find(seen.begin(), seen.end(), "member " + number + " 0");
        const auto joined = std::find(left, seen.end(), "member " + number + " 1");
        const auto heard = std::find(seen.begin(), seen.end(), heard_line);
        EXPECT_LT(joined - seen.begin(), heard - seen.begin()) << "host " << id;
    }
};

std::vector<std::string> numbered(const std::string& prefix, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

TEST_F(Cluster, three_hosts_agree_on_members_synchronizer_and_properties)
{
    start_three();
    // The synchronizer was announced once to each host.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(lines_starting(host(i), "sync "), std::vector<std::string>{"sync 1"});

    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    host(3)->send_line("getprop 1 cpu_count");
    EXPECT_TRUE(host(3)->wait_for_line("prop 1 cpu_count " + std::to_string(cpus), LIMIT));
    host(3)->send_line("getprop 7 host_name");
    EXPECT_TRUE(host(3)->wait_for_line("prop 7 host_name null", LIMIT));
    host(2)->send_line("setprop gpu_count 2");
    bool seen = false;
    for (int attempt = 0; attempt < 100 && !seen; ++attempt) {
        host(1)->send_line("getprop 2 gpu_count");
        std::string line;
        while (host(1)->read_line(&line, 0.1))
            seen = seen || line == "prop 2 gpu_count 2";
    }
    EXPECT_TRUE(seen);

    // A callback added late hears of every member at once.
    host(3)->send_line("late");
    EXPECT_TRUE(wait_all(host(3), {"late 1 1", "late 2 1", "late 3 1"}));

    host(3)->send_line("bcast 3 m");
    host(1)->send_line("send 2 2 u");
    for (int i : {1, 2}) {
        std::vector<std::string> wanted;
        for (const std::string& m : numbered("m-", 3))
            wanted.push_back("recv global 3 " + m);
        ASSERT_TRUE(wait_all(host(i), std::set<std::string>(wanted.begin(), wanted.end())));
        EXPECT_EQ(lines_starting(host(i), "recv global"), wanted);
    }
    EXPECT_TRUE(wait_all(host(2), {"recv unicast 1 u-0", "recv unicast 1 u-1"}));
    EXPECT_TRUE(lines_starting(host(3), "recv").empty());
}

TEST_F(Cluster, the_next_lowest_id_takes_over_when_the_synchronizer_is_killed)
{
    start_three();
    host(1)->signal(SIGKILL);
    host(1)->wait(LIMIT);
    for (int i : {2, 3}) {
        ASSERT_TRUE(wait_all(host(i), {"member 1 0", "connected 1 0", "sync 2"})) << "host " << i;
        EXPECT_EQ(lines_starting(host(i), "sync "), (std::vector<std::string>{"sync 1", "sync 2"}));
    }
    // Ids are never handed out twice: the next host is 4, not 1.
    std::string first;
    ASSERT_NE(start_host(4, {}, &first), nullptr);
    EXPECT_EQ(first, "id 4");
    EXPECT_TRUE(wait_all(host(2), {"member 4 1", "connected 4 1"}));
    EXPECT_EQ(lines_starting(host(2), "sync ").size(), 2u);
    host(4)->send_line("send 2 1 after");
    EXPECT_TRUE(wait_all(host(2), {"recv unicast 4 after-0"}));
}

TEST_F(Cluster, a_hung_host_is_dropped_and_comes_back_under_its_id_when_it_resumes)
{
    start_three();
    host(3)->signal(SIGSTOP);
    for (int i : {1, 2})
        ASSERT_TRUE(wait_all(host(i), {"member 3 0", "connected 3 0"})) << "host " << i;
    host(3)->signal(SIGCONT);
    // Its lease ran out: it files itself again, under its id, as a new incarnation that
    // starts its streams afresh.
    for (int i : {1, 2}) {
        ASSERT_TRUE(host(i)->wait_for_line("member 3 1", LIMIT)) << "host " << i;
        ASSERT_TRUE(host(i)->wait_for_line("connected 3 1", LIMIT)) << "host " << i;
        // Its record had gone: a leave for good, then a join.
        EXPECT_TRUE(lines_starting(host(i), "returning ").empty()) << "host " << i;
    }
    host(3)->send_line("send 1 2 woke");
    EXPECT_TRUE(wait_all(host(1), {"recv unicast 3 woke-0", "recv unicast 3 woke-1"}));
    host(1)->send_line("send 3 1 hello");
    EXPECT_TRUE(host(3)->wait_for_line("recv unicast 1 hello-0", LIMIT));
    EXPECT_EQ(lines_starting(host(1), "sync "), std::vector<std::string>{"sync 1"});
}

// The others dropped the synchronizer and chose another, then took it back: it lost what they
// sent meanwhile and must learn that they went through a change of synchronizer, though the
// id it knows did not change.
TEST_F(Cluster, a_hung_synchronizer_taken_back_is_told_of_the_synchronizer_again)
{
    start_three();
    host(1)->signal(SIGSTOP);
    for (int i : {2, 3})
        ASSERT_TRUE(wait_all(host(i), {"member 1 0", "sync 2"})) << "host " << i;
    host(1)->signal(SIGCONT);
    for (int i : {2, 3}) {
        ASSERT_TRUE(host(i)->wait_for_line("member 1 1", LIMIT)) << "host " << i;
        ASSERT_TRUE(host(i)->wait_for_line("sync 1", LIMIT)) << "host " << i;
    }
    ASSERT_TRUE(host(1)->wait_for_line("sync 1", LIMIT));
    EXPECT_EQ(lines_starting(host(1), "sync "), (std::vector<std::string>{"sync 1", "sync 1"}));
    // The others it never saw leave stay members on it.
    EXPECT_TRUE(lines_starting(host(1), "member 2 0").empty());
    host(2)->send_line("send 1 1 back");
    EXPECT_TRUE(host(1)->wait_for_line("recv unicast 2 back-0", LIMIT));
}

// The synchronizer hung, and the others hung after they had dropped it until their own leases
// ran out, and were filed anew. Back, it sees each of them leave and join again before the
// next one leaves: told all leaves first, a synchronizer taken back, which awaits their
// reports, would see nobody left to wait for and go on without what they did meanwhile.
TEST_F(Cluster, hosts_filed_anew_while_the_synchronizer_hung_leave_and_join_each_in_turn)
{
    start_three();
    host(1)->signal(SIGSTOP);
    for (int i : {2, 3})
        ASSERT_TRUE(wait_all(host(i), {"member 1 0", "sync 2"})) << "host " << i;
    for (int i : {2, 3})
        host(i)->signal(SIGSTOP);
    ASSERT_TRUE(until_etcd_dropped({2, 3}));
    for (int i : {2, 3})
        host(i)->signal(SIGCONT);
    // Each sees the other filed anew only once that one has filed itself again.
    ASSERT_TRUE(wait_all(host(2), {"takenback", "member 3 0", "member 3 1"}));
    ASSERT_TRUE(wait_all(host(3), {"takenback", "member 2 0", "member 2 1"}));
    const std::size_t before = lines_starting(host(1), "member ").size();
    EXPECT_TRUE(lines_starting(host(1), "returning ").empty());
    host(1)->signal(SIGCONT);
    ASSERT_TRUE(host(1)->wait_for(
        [&](const std::string&) { return lines_starting(host(1), "member ").size() >= before + 4; },
        LIMIT));
    const std::vector<std::string> members = lines_starting(host(1), "member ");
    EXPECT_EQ(std::vector<std::string>(members.begin() + before, members.end()),
              (std::vector<std::string>{"member 2 0", "member 2 1", "member 3 0", "member 3 1"}));
    // Each leave is told as that of a host whose join follows, so that a synchronizer
    // awaiting its report awaits it still.
    EXPECT_EQ(lines_starting(host(1), "returning "),
              (std::vector<std::string>{"returning 2", "returning 3"}));
}

// Cut off from etcd but not from the others, the synchronizer was dropped by them when its
// lease ran out and they chose another: it must stop acting as the synchronizer then, rather
// than beside the new one, and be taken back once etcd answers again.
TEST_F(Cluster, a_synchronizer_cut_off_from_etcd_counts_itself_out_until_etcd_answers)
{
    start_three(1);
    m_proxy->cut(Etcd_proxy::Cut::REFUSED);
    for (int i : {2, 3})
        ASSERT_TRUE(wait_all(host(i), {"member 1 0", "sync 2"})) << "host " << i;
    // While still cut off, it starts its streams afresh and takes up its part as a new
    // synchronizer does, which waits for the others' reports.
    ASSERT_TRUE(host(1)->wait_for_line("takenback", LIMIT));
    EXPECT_EQ(lines_starting(host(1), "sync "), (std::vector<std::string>{"sync 1", "sync 1"}));
    for (int i : {2, 3})
        EXPECT_TRUE(lines_starting(host(i), "recv global 1 back-0").empty()) << "host " << i;

    m_proxy->cut(Etcd_proxy::Cut::NONE);
    for (int i : {2, 3}) {
        ASSERT_TRUE(wait_all(host(i), {"member 1 1", "sync 1"})) << "host " << i;
        expect_heard_after_join(i, 1);
    }
    host(2)->send_line("send 1 1 again");
    EXPECT_TRUE(host(1)->wait_for_line("recv unicast 2 again-0", LIMIT));
    EXPECT_EQ(lines_starting(host(1), "takenback").size(), 1u);
    EXPECT_EQ(lines_starting(host(1), "sync ").size(), 2u);
}

// Etcd got its renewals but it heard no answer: it cannot know that the others still count it
// in, so it counts itself out as well, and comes back as a new incarnation, which the others
// see leave and join.
TEST_F(Cluster, a_host_that_hears_nothing_from_etcd_counts_itself_out_though_its_lease_lives)
{
    start_three(3);
    m_proxy->cut(Etcd_proxy::Cut::ANSWERS_LOST);
    ASSERT_TRUE(host(3)->wait_for_line("takenback", LIMIT));
    m_proxy->cut(Etcd_proxy::Cut::NONE);
    for (int i : {1, 2}) {
        expect_heard_after_join(i, 3);
        EXPECT_EQ(lines_starting(host(i), "sync "), std::vector<std::string>{"sync 1"})
            << "host " << i;
    }
    host(1)->send_line("send 3 1 again");
    EXPECT_TRUE(host(3)->wait_for_line("recv unicast 1 again-0", LIMIT));
    EXPECT_EQ(lines_starting(host(3), "takenback").size(), 1u);
    EXPECT_EQ(lines_starting(host(3), "sync "), std::vector<std::string>{"sync 1"});
}

// A host that sees the others drop out as their memberships ran out may only be seeing them
// slow to renew them: it takes itself for the whole cluster once a list read a lease time
// later still shows it alone. A host that starts alone is alone at once.
TEST_F(Cluster, a_host_the_others_dropped_out_of_is_alone_only_once_a_later_list_agrees)
{
    const auto answer = [this](int id) {
        host(id)->send_line("alone");
        std::string line;
        host(id)->wait_for([&line](const std::string& seen) {
            line = seen;
            return seen.compare(0, 6, "alone ") == 0;
        }, LIMIT);
        return line;
    };
    std::string first;
    ASSERT_NE(start_host(1, {{"VESK_CLUSTER_LEASE_TTL", "4"}}, &first), nullptr);
    ASSERT_EQ(first, "id 1");
    ASSERT_TRUE(wait_all(host(1), {"member 1 1", "sync 1"}));
    EXPECT_EQ(answer(1), "alone 1");
    for (int i : {2, 3}) {
        ASSERT_NE(start_host(i, {}, &first), nullptr);
        ASSERT_EQ(first, "id " + std::to_string(i));
        ASSERT_TRUE(wait_all(host(1), {"member " + std::to_string(i) + " 1"}));
    }
    for (int i : {2, 3}) {
        host(i)->signal(SIGKILL);
        host(i)->wait(LIMIT);
    }
    ASSERT_TRUE(wait_all(host(1), {"member 2 0", "member 3 0"}));
    // Well within host 1's lease time of 4 s.
    EXPECT_EQ(answer(1), "alone 0");
    bool alone = false;
    for (int attempt = 0; attempt < 100 && !alone; ++attempt) {
        alone = answer(1) == "alone 1";
        if (!alone)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(alone);
}

// On a loaded machine etcd may take seconds to answer: a host starting meanwhile waits for the
// answer rather than give up its place in the cluster.
TEST_F(Cluster, a_host_whose_etcd_answers_late_joins_all_the_same)
{
    const std::map<std::string, std::string> late = through_proxy();
    m_proxy->delay_answers(1, 3.0);
    std::string first;
    ASSERT_NE(start_host(1, late, &first), nullptr);
    EXPECT_EQ(first, "id 1");
    ASSERT_NE(start_host(2, {}, &first), nullptr);
    EXPECT_EQ(first, "id 2");
    EXPECT_TRUE(wait_all(host(2), {"member 1 1", "connected 1 1"}));
}

TEST_F(Cluster, a_host_rejoins_with_its_old_id)
{
    start_three();
    host(2)->send_line("quit");
    EXPECT_EQ(host(2)->wait(LIMIT), 0);
    ASSERT_TRUE(wait_all(host(1), {"member 2 0", "connected 2 0"}));
    EXPECT_EQ(lines_starting(host(1), "sync ").size(), 1u);

    std::string first;
    Process* again = start_host(2, {{"VESK_CLUSTER_HOST_ID", "2"}}, &first);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(first, "id 2");
    EXPECT_TRUE(host(1)->wait_for_line("member 2 1", LIMIT));
    EXPECT_TRUE(host(1)->wait_for_line("connected 2 1", LIMIT));
    again->send_line("send 1 3 r");
    EXPECT_TRUE(wait_all(host(1), {"recv unicast 2 r-0", "recv unicast 2 r-1", "recv unicast 2 r-2"}));
    host(1)->send_line("send 2 1 back");
    EXPECT_TRUE(wait_all(again, {"recv unicast 1 back-0"}));
}

TEST_F(Cluster, a_host_that_cannot_join_says_why)
{
    start_host(1);
    Scratch_folder other;
    const std::string open_secret = other.write_private("open", "0123456789abcdefghij");
    chmod(open_secret.c_str(), 0644);
    const std::string short_secret = other.write_private("short", "too-short");
    const std::string nobody =
        "http://127.0.0.1:" + std::to_string(QV::NET::MESH::TESTING::free_port());
    struct Case {
        std::map<std::string, std::string> environment;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{{"VESK_CLUSTER_HOST_ID", "1"}}, "error Host id 1 is in use by a live host."},
        {{{"VESK_CLUSTER_HOST_ID", "9"}}, "error Host id 9 was never handed out in cluster t."},
        {{{"VESK_CLUSTER_HOST_ID", "x"}}, "error VESK_CLUSTER_HOST_ID \"x\" is no host id."},
        {{{"VESK_CLUSTER_NAME", "a/b"}},
         "error The cluster name \"a/b\" is not 1 to 64 letters, digits, '_', '-' or '.'."},
        {{{"VESK_CLUSTER_SECRET_FILE", open_secret}},
         "error The cluster secret file " + open_secret + " may be read by others than its owner."},
        {{{"VESK_CLUSTER_SECRET_FILE", short_secret}},
         "error The cluster secret file " + short_secret + " must hold 16 to 4096 bytes."},
        {{{"VESK_CLUSTER_SECRET_FILE", ""}},
         "error A cluster needs its secret: VESK_CLUSTER_SECRET_FILE is not set."},
        {{{"VESK_CLUSTER_ETCD", nobody}},
         "error etcd at " + nobody + " is not reachable: Couldn't connect to server."},
    };
    for (const Case& c : cases) {
        std::string first;
        Process* process = start_host(5, c.environment, &first);
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(first, c.line);
        EXPECT_EQ(WEXITSTATUS(process->wait(LIMIT)), 2);
    }
}

TEST_F(Cluster, messages_arrive_once_and_in_order_through_loss_duplication_and_delay)
{
    start_three();
    for (int i = 1; i <= 3; ++i)
        host(i)->send_line("hook 0.3 0.3 0.002 " + std::to_string(i));
    host(2)->send_line("send 1 150 a");
    host(3)->send_line("bcast 150 b");
    // A last message behind the others: once it is in, every earlier one (and any duplicate)
    // would have been printed before it.
    host(2)->send_line("send 1 1 end");
    host(3)->send_line("bcast 1 end");
    ASSERT_TRUE(wait_all(host(1), {"recv unicast 2 end-0", "recv global 3 end-0"}, 20.0));
    ASSERT_TRUE(wait_all(host(2), {"recv global 3 end-0"}, 20.0));
    std::vector<std::string> from_two, from_three;
    for (const std::string& line : lines_starting(host(1), "recv unicast 2 "))
        from_two.push_back(line.substr(15));
    for (const std::string& line : lines_starting(host(1), "recv global 3 "))
        from_three.push_back(line.substr(14));
    std::vector<std::string> a = numbered("a-", 150), b = numbered("b-", 150);
    a.push_back("end-0");
    b.push_back("end-0");
    EXPECT_EQ(from_two, a);
    EXPECT_EQ(from_three, b);
    std::vector<std::string> at_two;
    for (const std::string& line : lines_starting(host(2), "recv global 3 "))
        at_two.push_back(line.substr(14));
    EXPECT_EQ(at_two, b);
}

TEST_F(Cluster, a_stranger_that_sends_a_large_frame_before_the_handshake_is_cut_off)
{
    Process* host = start_host(1);
    ASSERT_NE(host, nullptr);
    std::string line;
    ASSERT_TRUE(host->read_line(&line, LIMIT));
    ASSERT_EQ(line.compare(0, 5, "port "), 0) << line;
    const int port = std::atoi(line.c_str() + 5);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.11", &address.sin_addr);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A frame of 16 MiB announced: the host does not wait for its bytes, it ends the stream.
    const char header[] = {0x01, 0x00, 0x00, 0x00, 0x01};
    ASSERT_EQ(send(fd, header, sizeof header, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof header));
    // Well before the handshake's own limit of 3 s would close it.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1500), 1);
    char byte = 0;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0); // closed, nothing answered
    close(fd);
}

// Streams from one address that begin a frame and never finish it, opened again as soon as
// the host closes one, until stopped.
class Half_sent_streams {
public:
    Half_sent_streams(const char* from, const char* to, int port, int count)
    {
        m_thread = std::thread([=] { hold(from, to, port, count); });
    }
    ~Half_sent_streams()
    {
        m_stop.store(true);
        m_thread.join();
    }
private:
    static int open_one(const char* from, const char* to, int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from, &source.sin_addr);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, to, &target.sin_addr);
        const char part[] = {0x00, 0x00};
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 ||
            send(fd, part, sizeof part, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof part)) {
            if (fd >= 0)
                close(fd);
            return -1;
        }
        return fd;
    }
    void hold(const char* from, const char* to, int port, int count)
    {
        std::vector<int> fds(static_cast<size_t>(count), -1);
        while (!m_stop.load()) {
            for (int& fd : fds)
                if (fd < 0)
                    fd = open_one(from, to, port);
            std::vector<pollfd> polled;
            for (int fd : fds)
                polled.push_back(pollfd{fd, POLLIN, 0});
            // Paces the reopening, so that the host is not kept busy with accepts alone.
            poll(polled.data(), polled.size(), 5);
            for (size_t i = 0; i < fds.size(); ++i) {
                char byte = 0;
                if (fds[i] >= 0 && (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) &&
                    recv(fds[i], &byte, 1, MSG_DONTWAIT) <= 0) {
                    close(fds[i]);
                    fds[i] = -1;
                }
            }
        }
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(Cluster, strangers_holding_streams_before_the_handshake_keep_no_host_out)
{
    Process* first = start_host(1);
    ASSERT_NE(first, nullptr);
    std::string line;
    ASSERT_TRUE(first->read_line(&line, LIMIT));
    ASSERT_EQ(line.compare(0, 5, "port "), 0) << line;
    // As many streams as a host lets wait for admission, from an address no host has.
    Half_sent_streams strangers("127.0.0.200", "127.0.0.11", std::atoi(line.c_str() + 5), 64);
    ASSERT_NE(start_host(2), nullptr);
    EXPECT_TRUE(wait_all(host(1), {"connected 2 1"}));
    EXPECT_TRUE(wait_all(host(2), {"connected 1 1"}));
}

// Strangers at eight addresses, each as many streams as one address may hold, take every slot
// that waits for admission and reopen each the moment it closes: a host that dials greets at
// once and takes the slot of a stranger that never greeted.
TEST_F(Cluster, strangers_at_many_addresses_holding_every_slot_keep_no_host_out)
{
    Process* first = start_host(1);
    ASSERT_NE(first, nullptr);
    std::string line;
    ASSERT_TRUE(first->read_line(&line, LIMIT));
    ASSERT_EQ(line.compare(0, 5, "port "), 0) << line;
    const int port = std::atoi(line.c_str() + 5);
    const char* const addresses[] = {"127.0.0.200", "127.0.0.201", "127.0.0.202", "127.0.0.203",
                                     "127.0.0.204", "127.0.0.205", "127.0.0.206", "127.0.0.207"};
    std::vector<std::unique_ptr<Half_sent_streams>> strangers;
    for (const char* from : addresses)
        strangers.emplace_back(new Half_sent_streams(from, "127.0.0.11", port, 8));
    ASSERT_NE(start_host(2), nullptr);
    EXPECT_TRUE(wait_all(host(1), {"connected 2 1"}));
    EXPECT_TRUE(wait_all(host(2), {"connected 1 1"}));
    host(2)->send_line("send 1 1 through");
    EXPECT_TRUE(wait_all(host(1), {"recv unicast 2 through-0"}));
}

TEST_F(Cluster, a_host_without_the_secret_is_never_heard)
{
    start_host(1);
    start_host(2);
    Scratch_folder other;
    const std::string wrong = other.write_private("secret", "not-the-cluster-secret-987\n");
    std::string first;
    Process* stranger = start_host(3, {{"VESK_CLUSTER_SECRET_FILE", wrong}}, &first);
    ASSERT_NE(stranger, nullptr);
    ASSERT_EQ(first, "id 3");
    // Its entry in etcd carries a proof made with another secret: to the hosts of the cluster
    // it is no member, and they are none to it. A host filed after it was listed with it.
    ASSERT_NE(start_host(4), nullptr);
    ASSERT_TRUE(wait_all(host(1), {"member 4 1", "connected 4 1", "connected 2 1"}));
    ASSERT_TRUE(wait_all(host(4), {"member 1 1", "member 2 1", "sync 1"}));
    stranger->send_line("send 1 1 x");
    stranger->send_line("bcast 1 y");
    host(2)->send_line("send 1 1 done");
    ASSERT_TRUE(wait_all(host(1), {"recv unicast 2 done-0"}));
    for (int i : {1, 2, 4}) {
        ASSERT_TRUE(wait_all(host(i), {"member 4 1", "sync 1"})) << "host " << i;
        EXPECT_TRUE(lines_starting(host(i), "member 3").empty()) << "host " << i;
        EXPECT_TRUE(lines_starting(host(i), "connected 3").empty()) << "host " << i;
        EXPECT_EQ(lines_starting(host(i), "sync "), std::vector<std::string>{"sync 1"})
            << "host " << i;
    }
    EXPECT_EQ(lines_starting(host(1), "recv"), std::vector<std::string>{"recv unicast 2 done-0"});
    // Alone in a cluster of its own making, it is its own synchronizer.
    ASSERT_TRUE(stranger->wait_for_line("sync 3", LIMIT));
    for (const char* other : {"member 1", "member 2", "member 4", "connected 1", "recv"})
        EXPECT_TRUE(lines_starting(stranger, other).empty()) << other;
}


TEST_F(Cluster, a_full_queue_refuses_more_until_the_host_caught_up_and_loses_nothing)
{
    start_three();
    // Sent in one go, before any acknowledgement can come back: the queue to host 2 fills.
    host(1)->send_line("fill 2 f");
    std::string full;
    ASSERT_TRUE(host(1)->wait_for(
        [&](const std::string& line) {
            if (line.compare(0, 7, "full 2 ") != 0)
                return false;
            full = line;
            return true;
        },
        LIMIT));
    int count = 0, can_send = -1;
    ASSERT_EQ(std::sscanf(full.c_str(), "full 2 %d %d", &count, &can_send), 2) << full;
    EXPECT_EQ(can_send, 0);
    // Refused well before the command's own bound, with at least one message taken.
    EXPECT_GT(count, 1);
    EXPECT_LT(count, 100000);
    // The write callback runs once host 2 acknowledged enough, and the channel takes more.
    EXPECT_TRUE(host(1)->wait_for_line("writable 2 1", LIMIT));
    // Every message queued, the refused last one too, arrives once and in order.
    const std::string last = "recv unicast 1 f-" + std::to_string(count - 1);
    ASSERT_TRUE(wait_all(host(2), {last}, 20.0));
    EXPECT_EQ(lines_starting(host(2), "recv unicast 1 "), numbered("recv unicast 1 f-", count));
    // No callback of any host ran off its selector's thread.
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(lines_starting(host(i), "off the selector").empty()) << "host " << i;
}


TEST_F(Cluster, every_host_files_its_name_and_processor_counts)
{
    start_three();
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    const struct {
        const char* property;
        std::string value;
    } cases[] = {
        {"host_name", name},
        {"cpu_count", std::to_string(sysconf(_SC_NPROCESSORS_ONLN))},
        {"gpu_count", "0"},
    };
    for (const auto& c : cases)
        for (int of : {1, 3}) {
            const std::string asked = std::to_string(of) + " " + c.property;
            host(2)->send_line("getprop " + asked);
            EXPECT_TRUE(host(2)->wait_for_line("prop " + asked + " " + c.value, LIMIT)) << asked;
        }
}


TEST_F(Cluster, late_connection_and_synchronizer_callbacks_hear_what_is_known_then_each_change)
{
    start_three();
    host(3)->send_line("lateconn");
    host(3)->send_line("latesync");
    ASSERT_TRUE(wait_all(host(3), {"lateconn 1 1", "lateconn 2 1", "lateconn 3 1", "latesync 1"}));
    // The own host first: it tells this host joined, the others that they connected.
    EXPECT_EQ(lines_starting(host(3), "lateconn ").front(), "lateconn 3 1");
    host(1)->signal(SIGKILL);
    host(1)->wait(LIMIT);
    ASSERT_TRUE(wait_all(host(3), {"lateconn 1 0", "latesync 2"}));
    const std::vector<std::string> told = lines_starting(host(3), "lateconn ");
    ASSERT_EQ(told.size(), 4u); // each join once, then the leave
    EXPECT_EQ(told.back(), "lateconn 1 0");
    EXPECT_EQ(lines_starting(host(3), "latesync "),
              (std::vector<std::string>{"latesync 1", "latesync 2"}));
}

// Back from a hang, a host is told once that the others took it back, and what it sends then
// reaches each of them only after they saw it join again. The others must stay members all
// along: on one-second leases a loaded machine keeps them from renewing now and then, and a
// host whose lease ran out is rightly taken back as well, so the hosts run on leases that
// outlast such stalls, and the wait for the hung host's lapse allows for its lease.
TEST_F(Cluster, a_host_taken_back_is_told_so_and_heard_after_the_others_saw_it_join)
{
    const int lease = 4;
    start_three(0, {{"VESK_CLUSTER_LEASE_TTL", std::to_string(lease)}});
    host(3)->signal(SIGSTOP);
    for (int i : {1, 2})
        ASSERT_TRUE(wait_all(host(i), {"member 3 0"}, LIMIT + lease)) << "host " << i;
    host(3)->signal(SIGCONT);
    ASSERT_TRUE(wait_all(host(3), {"takenback"})) << every_line();
    for (int i : {1, 2}) {
        expect_heard_after_join(i, 3);
        EXPECT_TRUE(lines_starting(host(i), "takenback").empty()) << "host " << i;
    }
    EXPECT_EQ(lines_starting(host(3), "takenback").size(), 1u);
    EXPECT_TRUE(lines_starting(host(3), "member 1 0").empty());
}

// A host whose selector is held up when it comes back from a hang (a loaded machine stalls
// it for longer than a lease) is told that it was taken back all the same once the selector
// runs, and the others hear it only after they saw it join again.
TEST_F(Cluster, a_host_taken_back_while_its_selector_is_held_up_is_told_so_once_it_runs)
{
    const int lease = 2;
    start_three(0, {{"VESK_CLUSTER_LEASE_TTL", std::to_string(lease)}});
    host(3)->signal(SIGSTOP);
    for (int i : {1, 2})
        ASSERT_TRUE(wait_all(host(i), {"member 3 0"}, LIMIT + lease)) << "host " << i;
    // Read first when the host runs again, before its etcd thread finds the lease gone.
    host(3)->send_line("stall " + std::to_string(2 * lease + 1));
    host(3)->signal(SIGCONT);
    ASSERT_TRUE(wait_all(host(3), {"takenback"}, LIMIT + 2 * lease)) << every_line();
    for (int i : {1, 2})
        expect_heard_after_join(i, 3);
    EXPECT_EQ(lines_starting(host(3), "takenback").size(), 1u);
}

} // namespace

