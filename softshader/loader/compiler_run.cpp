/*
 * Starts one program, waits for it with a deadline and reports how it ended. run_command opens the
 * output files, records what the child must do with its descriptors, signals and process group,
 * spawns it, and loops until the child has ended or the time is up. The order at the end matters:
 * the group is killed while its leader is still unreaped, and only then is the leader reaped and
 * its status turned into a Run_result.
 */
#include "softshader/loader/compiler_run.h"

#include "softshader/loader/build_directory.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace QV {
namespace SOFTSHAD {

namespace {

// Owns one descriptor and closes it on every way out of run_command; -1 means none. Copying is
// deleted because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Pairs each init with its destroy, so the early return after a failed spawn releases both objects
// too.
struct Spawn_setup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    Spawn_setup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~Spawn_setup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

Run_result not_started(const std::string& why)
{
    Run_result result;
    result.outcome = Run_result::NOT_STARTED;
    result.error = why;
    return result;
}

} // namespace

std::string Run_result::describe(std::chrono::milliseconds limit) const
{
    switch (outcome) {
    case EXITED: return "exited with status " + std::to_string(code);
    case SIGNALLED: return "was ended by signal " + std::to_string(code);
    case TIMED_OUT:
        // Rounded up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 1 ms gives 1
        // rather than 0.
        return "was stopped after the time limit of " +
               std::to_string((limit.count() + 999) / 1000) + " seconds";
    case NOT_STARTED: break;
    }
    return "could not be started: " + error;
}

Run_result run_command(const Command_line& line, std::chrono::milliseconds limit)
{
    if (line.argv.empty())
        return not_started("no program");
    Fd out_fd(line.stdout_file.empty() ? -1 : Build_directory::open_new_file(line.stdout_file));
    if (!line.stdout_file.empty() && out_fd.get() < 0)
        return not_started("cannot create \"" + line.stdout_file + "\": " + std::strerror(errno));
    Fd err_fd(line.stderr_to_stdout || line.stderr_file.empty()
                  ? -1
                  : Build_directory::open_new_file(line.stderr_file));
    if (!line.stderr_to_stdout && !line.stderr_file.empty() && err_fd.get() < 0)
        return not_started("cannot create \"" + line.stderr_file + "\": " + std::strerror(errno));

    Spawn_setup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd.get() >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, out_fd.get(), 1);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    // File actions run in the child in the order they were added, so descriptor 1 is already in
    // place when it is copied to 2.
    if (line.stderr_to_stdout)
        posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    else if (err_fd.get() >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, err_fd.get(), 2);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);

    // A group of its own lets a time-out end the compiler's children too; signals the host
    // ignores or blocks are not handed on to the compiler.
    sigset_t no_signals, all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    // Group 0 means a new group numbered like the child's pid, which kill(-pid) below relies on.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
    posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The pointers lead into line.argv, which must stay unchanged until the spawn; the list has to
    // end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& word : line.argv)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (spawned != 0)
        return not_started("\"" + line.argv[0] + "\": " + std::strerror(spawned));

    Run_result result;
    // A descriptor of the process where the kernel offers one; polling otherwise.
    Fd pidfd(int(syscall(SYS_pidfd_open, pid, 0)));
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::microseconds(200);
    bool timed_out = false;
    for (;;) {
        // Looked at without reaping: the unreaped leader keeps the group's id ours, so the
        // kill below cannot reach a stranger that took the number over.
        siginfo_t info;
        // With WNOHANG, waitid returns 0 also when nothing has ended; the zeroed si_pid tells the
        // two cases apart.
        std::memset(&info, 0, sizeof info);
        int waited = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && info.si_pid == pid)
            break;
        if (waited < 0 && errno != EINTR) {
            kill(-pid, SIGKILL);
            break;
        }
        // Tested after waitid, so a compiler found ended at the deadline counts as ended, not as
        // timed out.
        if (std::chrono::steady_clock::now() >= deadline) {
            timed_out = true;
            break;
        }
        if (pidfd.get() >= 0) {
            // Woken the moment the compiler ends, or at the deadline.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd watch = {pidfd.get(), POLLIN, 0};
            // Clamped to 1..1000 ms: with 300 s left one wait lasts at most a second, and a
            // remainder below 1 ms does not become a zero wait that spins.
            poll(&watch, 1, int(std::max<long long>(1, std::min<long long>(left.count(), 1000))));
            continue;
        }
        std::this_thread::sleep_for(pause);
        // Doubles from 200 us while below 20 ms, so the last step goes from 12.8 to 25.6 ms and
        // the pause stays there.
        if (pause < std::chrono::milliseconds(20))
            pause *= 2;
    }
    // On a time-out this ends the compiler; otherwise it ends whatever helpers the compiler
    // left running in its group.
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Decided before the status is looked at, which after our own kill would just say signal 9. A
    // leader that had already ended keeps its own status, since the kill cannot change it.
    if (timed_out) {
        result.outcome = Run_result::TIMED_OUT;
        return result;
    }
    if (WIFEXITED(status)) {
        result.outcome = Run_result::EXITED;
        result.code = WEXITSTATUS(status);
    } else {
        result.outcome = Run_result::SIGNALLED;
        result.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return result;
}

} // namespace SOFTSHAD
} // namespace QV
