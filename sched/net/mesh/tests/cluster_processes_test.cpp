// The processes a cluster test starts and signals stay as the test leaves them.
#include "sched/net/mesh/testing/cluster_processes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using QV::NET::MESH::TESTING::Process;

// The scheduler's state letter of a process (T: stopped), '?' when it cannot be read.
char state_of(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Whether fd has a byte to read within seconds; the byte in *byte.
bool read_byte(int fd, char* byte, double seconds)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(seconds * 1000)) == 1 && read(fd, byte, 1) == 1;
}

// The starter of a host process is the test, which may itself run in the process group of a
// job runner that ends while a test holds a host stopped. The kernel then hangs up and
// continues every process of a group that just lost its last parent in another group of its
// session, if one of them is stopped. Here the starter's group loses its link (its session
// leader ends) while the host it started is stopped: the host must stay stopped.
TEST(Cluster_process, a_stopped_host_stays_stopped_when_its_starters_group_is_orphaned)
{
    int ready[2], go[2], answer[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(answer), 0);
    const pid_t leader = fork();
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        // A session of its own, so that the starter's group below, once this process ends,
        // has no parent in its session outside itself.
        setsid();
        const pid_t starter = fork();
        if (starter == 0) {
            setpgid(0, 0);
            char state = '?';
            {
                Process host;
                if (host.start("/bin/cat", {}, {})) {
                    // The starter lives on to report; only the host meets the default action.
                    ::signal(SIGHUP, SIG_IGN);
                    host.signal(SIGSTOP);
                    int status = 0;
                    if (waitpid(host.pid(), &status, WUNTRACED) == host.pid() &&
                        WIFSTOPPED(status) && write(ready[1], "s", 1) == 1) {
                        char byte = 0;
                        if (read_byte(go[0], &byte, 30.0))
                            state = state_of(host.pid());
                    }
                }
            }
            if (write(answer[1], &state, 1) != 1)
                _exit(2);
            _exit(0);
        }
        char byte = 0;
        // Ends once the host is stopped, orphaning the starter's group.
        _exit(starter > 0 && read_byte(ready[0], &byte, 30.0) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(leader, &status, 0), leader);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the host was not stopped";
    // The kernel's signals went out as the leader ended, before it could be waited for.
    ASSERT_EQ(write(go[1], "g", 1), 1);
    char state = 0;
    ASSERT_TRUE(read_byte(answer[0], &state, 30.0)) << "the starter did not answer";
    EXPECT_EQ(state, 'T') << "the stopped host was continued (or hung up) by the kernel";
    for (int fd : {ready[0], ready[1], go[0], go[1], answer[0], answer[1]})
        close(fd);
}

} // namespace

namespace {

// A host that lapsed and came back as the cluster started has written a leave and a join
// before the test cuts it off: the wait for its leave after the cut must not find that old
// one. Taking what was written of it leaves the answers among it to be read in order.
TEST(Cluster_process, lines_taken_by_prefix_leave_the_others_to_be_read_in_order)
{
    Process host;
    ASSERT_TRUE(host.start("/bin/cat", {}, {}));
    const char* lines[] = {"ended 4 committed", "member 3 0", "value 9", "member 3 1"};
    for (const char* line : lines)
        ASSERT_TRUE(host.send_line(line));
    // What cat echoes comes in its own time: the last line marks that all of it is here.
    ASSERT_TRUE(host.send_line("end"));
    std::string line;
    for (int tries = 0; tries < 3000; ++tries) {
        host.take_written("member 3 ");
        if (host.seen().size() == 2)
            break;
        usleep(1000);
    }
    ASSERT_EQ(host.seen(), (std::vector<std::string>{"member 3 0", "member 3 1"}));
    ASSERT_TRUE(host.send_line("member 3 0"));
    EXPECT_TRUE(host.read_line(&line, 10.0));
    EXPECT_EQ(line, "ended 4 committed");
    EXPECT_TRUE(host.read_line(&line, 10.0));
    EXPECT_EQ(line, "value 9");
    // The leave waited for now is the one written after the lines taken.
    EXPECT_TRUE(host.wait_for_line("member 3 0", 10.0));
    EXPECT_EQ(host.seen().back(), "member 3 0");
    EXPECT_EQ(host.seen().size(), 6u) << "end was read on the way";
}

// An etcd that cannot start says why, where a test failing on it once said only that etcd
// did not answer. 192.0.2.1 is a documentation address no interface here has, so etcd cannot
// listen on it and ends at once, every time it is tried.
TEST(Cluster_etcd, an_etcd_that_ends_at_once_is_reported_with_its_reason)
{
    if (access("/usr/bin/etcd", X_OK) != 0)
        GTEST_SKIP() << "etcd is not installed";
    QV::NET::MESH::TESTING::Etcd_server etcd;
    std::string error;
    ASSERT_FALSE(etcd.start(&error, "192.0.2.1"));
    EXPECT_NE(error.find("etcd did not answer on 192.0.2.1. It ended with exit status "),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("cannot assign requested address"), std::string::npos) << error;
    EXPECT_NE(error.find(" MB free in "), std::string::npos) << error;
}

// Whether a lock on the file can be taken through a description of its own: false while any
// process, the ones the test started among them, holds the one the test took.
bool lockable(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        close(fd);
    return free;
}

// A test run under a lock (flock(1), a job runner) must not lend it to what the test starts:
// an etcd or a host left running by a test killed at its time limit would hold it for good.
TEST(Cluster_process, what_a_test_starts_holds_none_of_the_tests_descriptors)
{
    QV::NET::MESH::TESTING::Scratch_folder folder;
    const std::string path = folder.write_private("lock", "");
    const int held = open(path.c_str(), O_RDONLY); // inherited, as flock(1) hands it on
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    Process host;
    ASSERT_TRUE(host.start("/bin/sleep", {"30"}, {}));
    QV::NET::MESH::TESTING::Etcd_server etcd;
    std::string error;
    const bool etcd_started = access("/usr/bin/etcd", X_OK) == 0 && etcd.start(&error);

    close(held);
    EXPECT_TRUE(lockable(path)) << "a started process kept the test's descriptor";
    if (access("/usr/bin/etcd", X_OK) == 0) {
        EXPECT_TRUE(etcd_started) << error;
    }
    host.signal(SIGKILL);
    host.wait(5.0);
}

} // namespace
