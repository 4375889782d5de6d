#include "sched/net/mesh/testing/cluster_processes.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace QV {
namespace NET {
namespace MESH {
namespace TESTING {

namespace {
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}
} // namespace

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
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

std::string Scratch_folder::write_private(const std::string& name,
                                          const std::string& content) const
{
    const std::string path = m_path + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (write(fd, content.data(), content.size()) < 0)
            std::perror("write");
        close(fd);
    }
    return path;
}

Etcd_server::Etcd_server() = default;

Etcd_server::~Etcd_server()
{
    stop();
}

bool Etcd_server::start(std::string* error)
{
    const char* program = "/usr/bin/etcd";
    if (access(program, X_OK) != 0) {
        *error = "etcd is not installed (scripts/install-deps.sh installs etcd-server).";
        return false;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int client = free_port();
        const int peer = free_port();
        m_endpoint = "http://127.0.0.1:" + std::to_string(client);
        const std::string peer_url = "http://127.0.0.1:" + std::to_string(peer);
        std::vector<std::string> arguments = {
            program, "--name", "test", "--data-dir", m_folder.path() + "/data" +
            std::to_string(attempt), "--listen-client-urls", m_endpoint,
            "--advertise-client-urls", m_endpoint, "--listen-peer-urls", peer_url,
            "--initial-advertise-peer-urls", peer_url, "--initial-cluster", "test=" + peer_url,
            // Short raft timings allow leases of one second.
            "--heartbeat-interval", "50", "--election-timeout", "300", "--logger", "zap",
            "--log-level", "error", "--log-outputs", m_folder.path() + "/etcd.log"};
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, program, &actions, nullptr, argv.data(), environ) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            *error = "etcd could not be started.";
            return false;
        }
        posix_spawn_file_actions_destroy(&actions);
        CURL* curl = curl_easy_init();
        const double limit = now() + 15.0;
        bool ready = false;
        while (!ready && now() < limit) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            const std::string url = m_endpoint + "/v3/kv/range";
            curl_easy_reset(curl);
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{\"key\":\"AA==\"}");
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
        stop();
    }
    *error = "etcd did not answer on loopback.";
    return false;
}

void Etcd_server::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    const double limit = now() + 5.0;
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (now() > limit) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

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
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!environment.count(name))
            env.push_back(entry);
    }
    for (const auto& entry : environment)
        env.push_back(entry.first + "=" + entry.second);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int result =
        posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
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
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(m_out, buffer, sizeof buffer);
        if (n <= 0) {
            close(m_out);
            m_out = -1;
            continue;
        }
        m_buffer.append(buffer, static_cast<std::size_t>(n));
    }
}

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

void Process::signal(int number)
{
    if (m_pid > 0)
        kill(m_pid, number);
}

int Process::wait(double seconds)
{
    if (m_pid <= 0)
        return -1;
    const double limit = now() + seconds;
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (now() > limit) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
    return status;
}

Host_cluster::Host_cluster(std::string program) : m_program(std::move(program)) {}

Host_cluster::~Host_cluster()
{
    stop(10.0);
}

bool Host_cluster::start(std::string* error)
{
    if (!m_etcd.start(error))
        return false;
    m_secret = m_folder.write_private("secret", "the-cluster-secret-0123456789\n");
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
                                  std::string* first_line)
{
    std::map<std::string, std::string> env = environment();
    for (const auto& e : extra)
        env[e.first] = e.second;
    std::unique_ptr<Process> process(new Process);
    if (!process->start(m_program, {"127.0.0." + std::to_string(10 + slot) + ":0"}, env))
        return nullptr;
    std::string line;
    if (!process->read_line(&line, 10.0))
        return nullptr;
    if (first_line)
        *first_line = line;
    m_hosts.push_back(std::move(process));
    return m_hosts.back().get();
}

std::vector<int> Host_cluster::stop(double seconds)
{
    std::vector<int> statuses;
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

std::vector<std::string> Host_cluster::lines_starting(Process* process,
                                                      const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& line : process->seen())
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    return out;
}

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
