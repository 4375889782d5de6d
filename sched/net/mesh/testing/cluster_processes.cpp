/*
 * Runs a small cluster of real processes for tests: one etcd, several host programs and, for root,
 * a network of namespaces in which a host's link can be cut. Host_cluster ties the parts together:
 * its constructor tries the Network_lab, start brings up etcd and the shared secret, and
 * start_host may follow only then, since the environment it passes on comes from those two. Each
 * host is a Process, driven by lines on its input and watched by lines from its output; lines
 * taken out of the buffer are recorded, so that later checks can look back. Failures come back as
 * false, null or empty values.
 */
#include "sched/net/mesh/testing/cluster_processes.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

// POSIX leaves the declaration of this variable to the program; both spawning paths read it to
// pass the caller's environment on.
extern char** environ;

namespace QV {
namespace NET {
namespace MESH {
namespace TESTING {

namespace {
// Seconds on the steady clock, so that deadlines built on it don't move when the system's time is
// set. Only differences between two calls mean anything.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Without a write function libcurl prints the answer's body to standard output. A count other than
// the one handed in would make it abort the transfer with a write error, so all bytes are claimed
// as taken.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// The null-terminated array exec takes, pointing into the strings.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    // The result is good only while the strings live and stay unchanged. Callers therefore finish
    // the vector of strings first and keep it in scope until the spawn has returned.
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(&s[0]);
    out.push_back(nullptr);
    return out;
}

// Starts the program with the arguments after its name, its standard input and output on
// /dev/null and its standard error into the file errors (/dev/null when empty).
bool spawn_quiet(const char* program, const std::vector<std::string>& arguments, pid_t* pid,
                 const std::string& errors = std::string())
{
    // By convention a program's first argument is its own name; the caller's arguments follow it.
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Nothing else of the caller's: an etcd outliving a test killed by its time limit would
    // otherwise hold what the test's starter had open, such as a lock the starter waits on.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // posix_spawn returns the error number itself, with 0 for success. It takes the program as a
    // path and doesn't search PATH.
    const int result = posix_spawn(pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
}

// Waits for the child's end, killing it once `seconds` passed; its status.
int reap(pid_t pid, double seconds)
{
    const double limit = now() + seconds;
    int status = 0;
    // With WNOHANG, waitpid gives 0 as long as the child runs, so the loop looks again every 5 ms
    // until the child has ended or the limit is over.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (now() > limit) {
            kill(pid, SIGKILL);
            // SIGKILL can't be caught, so this blocking wait ends soon. It also collects the
            // child, which would otherwise stay a zombie, and the status then tells of signal 9.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// The last line a file holds that is not empty (at most its last 2,000 bytes), "" for none.
std::string last_line(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    const off_t size = lseek(fd, 0, SEEK_END);
    // A file of 5,000 bytes is read from offset 3,000 on, a shorter one from its start. A last
    // line longer than 2,000 bytes thus loses its beginning.
    const off_t from = size > 2000 ? size - 2000 : 0;
    std::string text(static_cast<size_t>(size - from), '\0');
    const ssize_t got = size > 0 ? pread(fd, &text[0], text.size(), from) : 0;
    close(fd);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    // The blank end has to go before the search for a newline: "a\nb\n\n" becomes "a\nb", whose
    // last newline stands right before the "b" that is returned.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    const size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// The megabytes free to an unprivileged writer in the folder's file system, -1 if unknown.
long long megabytes_free(const std::string& folder)
{
    struct statvfs info;
    if (statvfs(folder.c_str(), &info) != 0)
        return -1;
    // The product is formed before the shift, which divides by 1,048,576: 262,144 free blocks of
    // 4,096 bytes give 1,024. The casts keep the product in 64 bits.
    return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize) >> 20;
}
} // namespace

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket is closed before the return, so the port is not reserved and another process may take it
// before the caller does. The result is 0 when the bind fails.
int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of the
// pattern. It makes the folder for its owner alone. On failure the path stays empty, which is what
// users of the folder test for. An empty TMPDIR counts as unset.
Scratch_folder::Scratch_folder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vesk_mesh_XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (mkdtemp(text.data()))
        m_path = text.data();
}

Scratch_folder::~Scratch_folder()
{
    if (!m_path.empty()) {
        // The overload with an error code reports failures there instead of throwing, and an
        // exception leaving a destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

std::string Scratch_folder::write_private(const std::string& name,
                                          const std::string& content) const
{
    const std::string path = m_path + "/" + name;
    // The mode applies when the file is created: only the owner may read or write it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (write(fd, content.data(), content.size()) < 0)
            std::perror("write");
        close(fd);
    }
    return path;
}

Etcd_server::Etcd_server() = default;

// The body runs before the members are destroyed, so etcd has ended by the time m_folder, which
// holds its data, goes.
Etcd_server::~Etcd_server()
{
    stop();
}

bool Etcd_server::start(std::string* error, const std::string& host)
{
    const char* program = "/usr/bin/etcd";
    if (access(program, X_OK) != 0) {
        *error = "etcd is not installed (scripts/install-deps.sh installs etcd-server).";
        return false;
    }
    if (m_folder.path().empty()) {
        *error = "no folder for etcd's data could be made in the temporary folder.";
        return false;
    }
    const std::string errors = m_folder.path() + "/etcd.err";
    const std::string log = m_folder.path() + "/etcd.log";
    // An etcd that ends at once is tried again after a pause: it ends so when the disk is
    // short of the 128 MB its log files take ahead, or a port taken meanwhile, and both may
    // pass while tests beside this one end.
    std::string ended;
    // The pause doubles from 0.25 s after each attempt that ended at once. Six attempts have five
    // pauses between them: 0.25, 0.5, 1, 2 and 4 s, 7.75 s in all.
    double pause = 0.25;
    const int attempts = 6;
    // Counts the attempts in which etcd kept running but never answered. The third one gives up,
    // since each costs the full 15 s of waiting.
    int silent = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Both ports are chosen anew in each attempt, because a port taken by another process may
        // be why the last one failed.
        const int client = free_port();
        const int peer = free_port();
        m_endpoint = "http://" + host + ":" + std::to_string(client);
        const std::string peer_url = "http://" + host + ":" + std::to_string(peer);
        const std::string data = m_folder.path() + "/data";
        std::error_code ignored;
        // etcd ignores the --initial-cluster settings when it finds a member's data, so what a
        // failed attempt wrote, with its old peer address, must go first.
        std::filesystem::remove_all(data, ignored);
        const std::vector<std::string> arguments = {
            "--name", "test", "--data-dir", data, "--listen-client-urls", m_endpoint,
            "--advertise-client-urls", m_endpoint, "--listen-peer-urls", peer_url,
            "--initial-advertise-peer-urls", peer_url, "--initial-cluster", "test=" + peer_url,
            // Short raft timings allow leases of one second.
            "--heartbeat-interval", "50", "--election-timeout", "300", "--logger", "zap",
            "--log-level", "error", "--log-outputs", log};
        if (!spawn_quiet(program, arguments, &m_pid, errors)) {
            m_pid = -1;
            *error = "etcd could not be started.";
            return false;
        }
        CURL* curl = curl_easy_init();
        const double limit = now() + 15.0;
        bool ready = false;
        while (!ready && now() < limit) {
            int status = 0;
            // This call also collects the ended child. Its id may then be given to another
            // process, so m_pid is reset at once and stop() won't signal a stranger.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                ended = describe_status(status);
                break;
            }
            // An open port alone doesn't show that etcd can serve. Range reads are linearizable by
            // default and need an elected leader, so status 200 means the cluster of one is ready.
            const std::string url = m_endpoint + "/v3/kv/range";
            curl_easy_reset(curl);
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{\"key\":\"AA==\"}");
            // A short limit for each request brings the loop back to the check for an ended etcd.
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 500L);
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
            long code = 0;
            if (curl_easy_perform(curl) == CURLE_OK &&
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code == 200)
                ready = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        curl_easy_cleanup(curl);
        if (ready)
            return true;
        // Must be read before stop(), which sets m_pid to -1 in either case.
        const bool ended_at_once = m_pid < 0;
        stop();
        if (!ended_at_once && ++silent == 3)
            break;
        // No pause follows the last attempt, as nothing would be tried after it.
        if (ended_at_once && attempt + 1 < attempts) {
            std::this_thread::sleep_for(std::chrono::duration<double>(pause));
            pause *= 2;
        }
    }
    *error = "etcd did not answer on " + host + ".";
    if (!ended.empty()) {
        *error += " It ended with " + ended + "; ";
        // Standard error comes first: the file is emptied at each start, so its last line belongs
        // to the last attempt. The log is the second choice.
        std::string said = last_line(errors);
        if (said.empty())
            said = last_line(log);
        *error += said.empty() ? "it wrote nothing" : "its last line: " + said;
        *error += " (" + std::to_string(megabytes_free(m_folder.path())) + " MB free in " +
                  m_folder.path() + ").";
    }
    return false;
}

void Etcd_server::stop()
{
    // The test matters beyond saving work: kill with process id 0 signals the caller's whole
    // group, and with -1 every process it may signal.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    // etcd gets five seconds to end in order after SIGTERM; then reap kills it.
    reap(m_pid, 5.0);
    m_pid = -1;
}

// A process still running gets no chance to end in order here; call wait first for that. SIGKILL
// also ends a stopped process, so the blocking wait can't hang on one.
Process::~Process()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    if (m_in >= 0)
        close(m_in);
    if (m_out >= 0)
        close(m_out);
}

bool Process::start(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment)
{
    // A line to a process that died fails the write instead of ending the caller.
    static const bool ignoring = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)ignoring;
    // Named from the child's side: the child reads in[0] and writes out[1], the caller keeps in[1]
    // and out[0]. O_CLOEXEC keeps these ends out of programs started elsewhere in the caller,
    // where a stray copy of in[1] would stop this child from seeing the end of its input.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers(args);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // An inherited variable is dropped when the caller gives its own value. With both in the
        // list, getenv would commonly find the first, which is the inherited one.
        const std::string name = entry.substr(0, entry.find('='));
        if (!environment.count(name))
            env.push_back(entry);
    }
    for (const auto& entry : environment)
        env.push_back(entry.first + "=" + entry.second);
    std::vector<char*> envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 don't carry the close-on-exec flag, so they survive into the
    // program. They must be made before everything from descriptor 3 up is closed, the originals
    // included.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Of the caller's descriptors only standard error, where a host's sanitizer writes.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A process group of its own. In the caller's group, a test's stopped host would be sent
    // SIGHUP and SIGCONT by the kernel the moment that group lost its last parent in another
    // group of the session (a shell or job runner that started the tests ending), and run on
    // while the test takes it for hung. Its own group keeps its parent, the test, until the
    // test ends: only then does a host left stopped get them, and it ends, by the hangup or
    // at the end of its input.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 stands for a new group whose id is the child's own process id.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int result =
        posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its copies now. If the caller kept out[1] open, reading would never reach the
    // end of the output after the child died.
    close(in[0]);
    close(out[1]);
    if (result != 0) {
        close(in[1]);
        close(out[0]);
        m_pid = -1;
        return false;
    }
    m_in = in[1];
    m_out = out[0];
    return true;
}

// The pipe may accept only part of the text, so the rest is written in further rounds. A process
// that has closed its input shows as a failed write and gives false; when the pipe is full, the
// call blocks until the process reads.
bool Process::send_line(const std::string& line)
{
    if (m_in < 0)
        return false;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(m_in, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Process::read_line(std::string* line, double seconds)
{
    const double limit = now() + seconds;
    for (;;) {
        // The buffer is searched before the time is checked, so a line that already arrived is
        // returned even with zero seconds. Each line handed out is also added to m_seen.
        const std::size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            *line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            m_seen.push_back(*line);
            return true;
        }
        if (m_out < 0)
            return false;
        const double left = limit - now();
        if (left <= 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        // The cast cuts fractions: 0.4 ms left would become a timeout of 0 and the loop would
        // spin, so one millisecond is added. A timeout or an interrupting signal goes round to the
        // limit check above.
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(m_out, buffer, sizeof buffer);
        // End of output or a read error. The next round finds m_out closed and returns false; a
        // last piece without a newline stays in the buffer and is never handed out as a line.
        if (n <= 0) {
            close(m_out);
            m_out = -1;
            continue;
        }
        m_buffer.append(buffer, static_cast<std::size_t>(n));
    }
}

// One deadline covers all lines: each read gets only the time left. Lines the predicate turns down
// are used up too, and later calls find them only among the seen ones.
bool Process::wait_for(const std::function<bool(const std::string&)>& predicate, double seconds)
{
    const double limit = now() + seconds;
    std::string line;
    while (now() < limit)
        if (read_line(&line, limit - now()) && predicate(line))
            return true;
    return false;
}

bool Process::wait_for_line(const std::string& wanted, double seconds)
{
    return wait_for([&](const std::string& line) { return line == wanted; }, seconds);
}

// Records the lines with this prefix that have arrived, without waiting for more, and leaves the
// others for read_line in their order. With prefix "log ", a buffer of "log a\nok\nlog b\npar"
// adds "log a" and "log b" to m_seen and becomes "ok\npar".
void Process::take_written(const std::string& prefix)
{
    while (m_out >= 0) {
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = read(m_out, buffer, sizeof buffer);
        if (n <= 0) {
            close(m_out);
            m_out = -1;
            break;
        }
        m_buffer.append(buffer, static_cast<std::size_t>(n));
    }
    std::string kept;
    std::size_t start = 0;
    for (std::size_t end; (end = m_buffer.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = m_buffer.substr(start, end - start);
        if (line.compare(0, prefix.size(), prefix) == 0)
            m_seen.push_back(line);
        else
            kept += line + '\n';
    }
    // What follows the last newline is an unfinished line; it must stay at the end so that the
    // next read can complete it.
    m_buffer = kept + m_buffer.substr(start);
}

void Process::signal(int number)
{
    if (m_pid > 0)
        kill(m_pid, number);
}

// Returns the raw wait status, which describe_status puts into words, or -1 when there is no
// process. One that outlasts the time is killed. The id is forgotten afterwards, as the kernel may
// use it again.
int Process::wait(double seconds)
{
    if (m_pid <= 0)
        return -1;
    const int status = reap(m_pid, seconds);
    m_pid = -1;
    return status;
}

namespace {

// Fixed paths are tried because the spawn doesn't search PATH.
const char* ip_program()
{
    static const char* const candidates[] = {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"};
    for (const char* candidate : candidates)
        if (access(candidate, X_OK) == 0)
            return candidate;
    return nullptr;
}

// The test process id a lab name carries ("vk<pid in hex><lab letter>..."), 0 for other names.
pid_t owner_of(const std::string& name)
{
    if (name.compare(0, 2, "vk") != 0)
        return 0;
    // The lab letter runs from g to z, outside the hex digits, so it marks where the process id
    // ends: "vk1a2bgn3" gives 1a2b, which is 6699. A name without digits or without such a letter
    // isn't a lab's.
    size_t end = 2;
    while (end < name.size() && std::isxdigit(static_cast<unsigned char>(name[end])))
        ++end;
    if (end == 2 || end >= name.size() || name[end] < 'g' || name[end] > 'z')
        return 0;
    return static_cast<pid_t>(std::strtol(name.substr(2, end - 2).c_str(), nullptr, 16));
}

bool dead(pid_t pid)
{
    // Signal 0 sends nothing and only checks that the process exists. Other errors, such as a lack
    // of permission, mean that it does, so only ESRCH counts as dead. The 0 that owner_of gives
    // for foreign names is never dead.
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

// What test processes that died left behind: their namespaces (the links in them go along)
// and bridges.
void remove_leftovers()
{
    // With the error code, a folder that doesn't exist gives an empty loop instead of an
    // exception. Names of living processes, this one included, are left alone, so tests can run
    // side by side.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ignored)) {
        const std::string name = entry.path().filename().string();
        if (dead(owner_of(name)))
            run_ip({"netns", "del", name});
    }
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ignored)) {
        const std::string name = entry.path().filename().string();
        if (dead(owner_of(name)))
            run_ip({"link", "del", name});
    }
}

bool address_in_use(const std::string& address)
{
    in_addr wanted;
    // Text that is no address counts as in use, so that it is never chosen.
    if (inet_pton(AF_INET, address.c_str(), &wanted) != 1)
        return true;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return false;
    bool used = false;
    // ifa_addr may be null for an interface without an address, hence the test before the family
    // is read.
    for (ifaddrs* a = all; a && !used; a = a->ifa_next)
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET)
            used = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == wanted.s_addr;
    freeifaddrs(all);
    return used;
}

} // namespace

// On Linux a status of 256 reads "exit status 1" and one of 9 "killed by signal 9 (Killed)".
std::string describe_status(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = strsignal(WTERMSIG(status));
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               (name ? name : "unknown") + ")";
    }
    return "wait status " + std::to_string(status);
}

// Waits for the tool to finish, so a following step can build on this one. Only a normal end with
// status 0 counts as success; the tool's messages are discarded.
bool run_ip(const std::vector<std::string>& arguments)
{
    const char* program = ip_program();
    if (!program)
        return false;
    pid_t pid = -1;
    if (!spawn_quiet(program, arguments, &pid))
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Network_lab::Network_lab()
{
    // Counts the labs of this process, so that several get different letters; after 20 the letters
    // repeat. Process 6699 names its first lab "vk1a2bg". The base must stay short, since Linux
    // limits interface names to 15 characters and a kind and a slot still follow.
    static int labs = 0;
    char text[32];
    std::snprintf(text, sizeof text, "vk%x%c", static_cast<unsigned>(getpid()),
                  static_cast<char>('g' + labs++ % 20));
    m_base = text;
}

Network_lab::~Network_lab()
{
    // The pair goes with either end; the namespace's own end may outlive the namespace's name
    // for a moment, so the outer end is removed here.
    for (const auto& host : m_hosts) {
        run_ip({"link", "del", name('v', host.first)});
        run_ip({"netns", "del", namespace_of(host.first)});
    }
    if (!m_bridge.empty())
        run_ip({"link", "del", m_bridge});
}

std::string Network_lab::name(char kind, int slot) const
{
    // For base "vk1a2bg", kind v and slot 3 give "vk1a2bgv3"; a negative slot leaves the number
    // out, as for the bridge.
    return m_base + kind + (slot >= 0 ? std::to_string(slot) : std::string());
}

std::string Network_lab::namespace_of(int slot) const
{
    return name('n', slot);
}

bool Network_lab::start(std::string* error)
{
    if (geteuid() != 0) {
        *error = "network namespaces need root";
        return false;
    }
    if (!ip_program()) {
        *error = "the ip tool is not installed";
        return false;
    }
    remove_leftovers();
    // A /24 of 198.18.0.0/15, a range set aside for tests, that no interface here has.
    const unsigned start = static_cast<unsigned>(getpid()) * 7u % 512u;
    for (unsigned i = 0; i < 512 && m_subnet.empty(); ++i) {
        // Walks through all 512 subnets once, from a start that depends on the process id, so that
        // tests running together seldom try the same one first. Process 6699 starts at index 301,
        // which is 198.19.45.
        const unsigned index = (start + i) % 512u;
        const std::string subnet =
            "198." + std::to_string(18 + index / 256) + "." + std::to_string(index % 256) + ".";
        if (!address_in_use(subnet + "1"))
            m_subnet = subnet;
    }
    const std::string bridge = name('b');
    if (m_subnet.empty() || !run_ip({"link", "add", bridge, "type", "bridge"})) {
        *error = "a bridge could not be made";
        m_subnet.clear();
        return false;
    }
    // Set only once the bridge exists, because the destructor deletes whatever is named here.
    m_bridge = bridge;
    m_bridge_address = m_subnet + "1";
    // A bridge takes the lowest hardware address of its ports unless given one: a host
    // joining later would change it under the others' neighbour entries for etcd, cutting
    // them off until those age out.
    const unsigned id = static_cast<unsigned>(getpid());
    char hardware[32];
    // The first byte, 02, marks a locally administered address for a single device. The process id
    // and the lab letter make the rest differ between labs: process 6699 with letter g ends in
    // 00:1a:2b:67.
    std::snprintf(hardware, sizeof hardware, "02:76:%02x:%02x:%02x:%02x", (id >> 16) & 0xFF,
                  (id >> 8) & 0xFF, id & 0xFF, static_cast<unsigned>(m_base.back()));
    if (!run_ip({"link", "set", m_bridge, "address", hardware}) ||
        !run_ip({"addr", "add", m_bridge_address + "/24", "dev", m_bridge}) ||
        !run_ip({"link", "set", m_bridge, "up"})) {
        *error = "the bridge could not be set up";
        run_ip({"link", "del", m_bridge});
        m_bridge.clear();
        return false;
    }
    return true;
}

// Slots 1 to 99 become the addresses .11 to .109, clear of the bridge's .1. A slot asked for again
// gives the same address, so a host started anew there uses the namespace that exists.
std::string Network_lab::add_host(int slot)
{
    if (!active() || slot < 1 || slot > 99)
        return "";
    const std::string address = m_subnet + std::to_string(10 + slot);
    if (m_hosts.count(slot))
        return address;
    const std::string space = namespace_of(slot);
    const std::string outer = name('v', slot);
    const std::string inner = name('p', slot);
    if (!run_ip({"netns", "add", space}))
        return "";
    // Noted as soon as the namespace exists, so that the destructor removes it even if a later
    // step fails.
    m_hosts[slot] = address;
    // The order counts: moving an interface to another namespace takes its addresses away and sets
    // it down, so the inner end is configured only after the move. A new namespace's loopback
    // starts down as well.
    const bool made =
        run_ip({"link", "add", outer, "type", "veth", "peer", "name", inner}) &&
        run_ip({"link", "set", inner, "netns", space}) &&
        run_ip({"link", "set", outer, "master", m_bridge}) &&
        run_ip({"link", "set", outer, "up"}) &&
        run_ip({"-n", space, "addr", "add", address + "/24", "dev", inner}) &&
        run_ip({"-n", space, "link", "set", inner, "up"}) &&
        run_ip({"-n", space, "link", "set", "lo", "up"});
    if (!made) {
        run_ip({"link", "del", outer});
        return "";
    }
    return address;
}

// Only the outer end is switched, from outside the namespace: the host keeps running with its
// address but reaches neither etcd nor the other hosts until the link is up again.
bool Network_lab::set_link(int slot, bool up)
{
    if (!m_hosts.count(slot))
        return false;
    return run_ip({"link", "set", name('v', slot), up ? "up" : "down"});
}

// A lab that can't be made is no failure: the hosts then share loopback, and m_why_not keeps the
// reason for tests that need separate links.
Host_cluster::Host_cluster(std::string program, bool isolate) : m_program(std::move(program))
{
    if (!isolate)
        m_why_not = "not asked for";
    else if (!m_lab.start(&m_why_not))
        std::fprintf(stderr, "The hosts share loopback: %s.\n", m_why_not.c_str());
}

// Hosts are ended here, before the members are destroyed and etcd and the network go away beneath
// them.
Host_cluster::~Host_cluster()
{
    stop(10.0);
}

bool Host_cluster::start(std::string* error)
{
    if (!m_etcd.start(error, m_lab.active() ? m_lab.bridge_address() : "127.0.0.1"))
        return false;
    // A secret of its own: clusters of tests running at once on this machine share addresses
    // and a cluster name, and a port one of them let go may be taken by another's host.
    std::random_device random;
    char secret[64];
    std::snprintf(secret, sizeof secret, "cluster-secret-%08x%08x%08x\n", random(), random(),
                  static_cast<unsigned>(getpid()));
    m_secret = m_folder.write_private("secret", secret);
    return true;
}

std::map<std::string, std::string> Host_cluster::environment() const
{
    return {{"VESK_CLUSTER_ETCD", m_etcd.endpoint()},
            {"VESK_CLUSTER_NAME", "t"},
            {"VESK_CLUSTER_SECRET_FILE", m_secret},
            {"VESK_CLUSTER_LEASE_TTL", "1"}};
}

Process* Host_cluster::start_host(int slot, const std::map<std::string, std::string>& extra,
                                  std::string* first_line,
                                  const std::vector<std::string>& arguments)
{
    std::map<std::string, std::string> env = environment();
    // Values of the caller replace the cluster's own under the same name.
    for (const auto& e : extra)
        env[e.first] = e.second;
    std::unique_ptr<Process> process(new Process);
    const std::string address =
        m_lab.active() ? m_lab.add_host(slot) : "127.0.0." + std::to_string(10 + slot);
    if (address.empty())
        return nullptr;
    std::vector<std::string> args = {address + ":0"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    if (m_lab.active()) {
        // Put in front, this gives "ip netns exec <namespace> <program> <address>:0 ...". The ip
        // tool then replaces itself with the program, so the process id, and signals sent to it,
        // are the host's.
        args.insert(args.begin(), {"netns", "exec", m_lab.namespace_of(slot), m_program});
        if (!process->start(ip_program(), args, env))
            return nullptr;
    } else if (!process->start(m_program, args, env)) {
        return nullptr;
    }
    std::string line;
    // The first line is the sign that the host is up. Without one in ten seconds the return
    // destroys the Process, which kills the host.
    if (!process->read_line(&line, 10.0))
        return nullptr;
    if (first_line)
        *first_line = line;
    m_hosts.push_back(std::move(process));
    // The cluster keeps ownership. The pointer stays good while m_hosts grows, as only the
    // unique_ptr moves, and stop() leaves the entries in place.
    return m_hosts.back().get();
}

std::vector<int> Host_cluster::stop(double seconds)
{
    std::vector<int> statuses;
    // All hosts are told to quit before the first is waited for, so they shut down at the same
    // time. The time limit applies to each wait separately, and only hosts still running add a
    // status, in the order they were started.
    for (auto& host : m_hosts)
        if (host->running())
            host->send_line("quit");
    for (auto& host : m_hosts)
        if (host->running())
            statuses.push_back(host->wait(seconds));
    return statuses;
}

bool Host_cluster::wait_all(Process* process, std::set<std::string> lines, double seconds)
{
    // Lines read earlier count as well, so the wanted ones may come in any order and before this
    // call. The set is a copy that shrinks as lines are found.
    for (const std::string& seen : process->seen())
        lines.erase(seen);
    if (lines.empty())
        return true;
    return process->wait_for(
        [&](const std::string& line) {
            lines.erase(line);
            return lines.empty();
        },
        seconds);
}

// Looks only at lines already recorded and reads nothing new; take_written with the same prefix
// first records those still waiting.
std::vector<std::string> Host_cluster::lines_starting(Process* process,
                                                      const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& line : process->seen())
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    return out;
}

// The first unread line with the prefix is taken as the answer, even one written before the
// question, so the prefix should belong to this answer alone. A failed write and a timeout both
// give "".
std::string Host_cluster::ask(Process* process, const std::string& line,
                              const std::string& prefix, double seconds)
{
    if (!process->send_line(line))
        return "";
    std::string answer;
    if (!process->wait_for(
            [&](const std::string& seen) {
                if (seen.compare(0, prefix.size(), prefix) != 0)
                    return false;
                answer = seen;
                return true;
            },
            seconds))
        return "";
    return answer;
}

} // namespace TESTING
} // namespace MESH
} // namespace NET
} // namespace QV
