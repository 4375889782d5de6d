// Real clusters on one machine for tests and benchmarks: an etcd server of their own on
// loopback (fresh data folder, free ports), and host processes talked to through their
// standard input and output, one line per command or event.
//
// Every wait has a deadline, so that a fault makes a test fail rather than hang.
#ifndef SCHED_NET_MESH_TESTING_CLUSTER_PROCESSES_H
#define SCHED_NET_MESH_TESTING_CLUSTER_PROCESSES_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace NET {
namespace MESH {
namespace TESTING {

// A loopback TCP port that was free a moment ago.
int free_port();

// A folder under the temporary folder, removed with everything in it.
class Scratch_folder {
public:
    Scratch_folder();
    ~Scratch_folder();
    const std::string& path() const { return m_path; }
    // Writes a file only its owner may read.
    std::string write_private(const std::string& name, const std::string& content) const;

private:
    std::string m_path;
};

class Etcd_server {
public:
    Etcd_server();
    ~Etcd_server();
    // False, with the reason, when no server answered within the limit. It listens on host
    // (an IPv4 address of this machine).
    bool start(std::string* error, const std::string& host = "127.0.0.1");
    void stop();
    const std::string& endpoint() const { return m_endpoint; }

private:
    Scratch_folder m_folder;
    pid_t m_pid = -1;
    std::string m_endpoint;
};

class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts the program with the arguments and these variables added to the environment.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment);
    bool send_line(const std::string& line);
    // The next line of output, false when none came before the deadline (seconds from now)
    // or the output ended.
    bool read_line(std::string* line, double seconds);
    // Reads lines until one satisfies the predicate; every line read is kept in seen().
    bool wait_for(const std::function<bool(const std::string&)>& predicate, double seconds);
    bool wait_for_line(const std::string& line, double seconds);
    // Of the lines written so far, takes those that start with prefix into seen(), and
    // leaves the others to be read in their order: a wait for such a line after an event
    // then finds only one written since, while an answer written meanwhile is still read.
    void take_written(const std::string& prefix);
    const std::vector<std::string>& seen() const { return m_seen; }
    void signal(int number);
    // Waits for the end (killing it after the limit); its exit status.
    int wait(double seconds);
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    std::vector<std::string> m_seen;
};

// Network namespaces of a test's own, one per host, joined by a bridge whose address in the
// root namespace is where etcd listens; a test cuts a host off by setting its link down.
// Needs root and the ip tool. Every name carries the test process's id, so that tests running
// at once do not meet, and everything is removed with the object; what a test process that
// died left behind is removed by the next one.
class Network_lab {
public:
    Network_lab();
    ~Network_lab();
    Network_lab(const Network_lab&) = delete;
    Network_lab& operator=(const Network_lab&) = delete;

    // False, with the reason, when namespaces cannot be made here.
    bool start(std::string* error);
    bool active() const { return !m_bridge.empty(); }
    const std::string& bridge_address() const { return m_bridge_address; }
    // The namespace of slot (1 to 99), made with its link on the first call; the address of
    // the host in it, "" when it could not be made.
    std::string add_host(int slot);
    std::string namespace_of(int slot) const;
    bool set_link(int slot, bool up);

private:
    std::string name(char kind, int slot = -1) const;
    std::string m_base;
    std::string m_bridge;
    std::string m_subnet; // "198.18.N." or "198.19.N."
    std::string m_bridge_address;
    std::map<int, std::string> m_hosts;
};

// How a process ended, from its wait status: "exit status N", or "killed by signal N (name)",
// so that a hang-up or a sanitizer's abort reads as such.
std::string describe_status(int status);

// Runs the ip tool with the arguments (no shell); whether it succeeded.
bool run_ip(const std::vector<std::string>& arguments);

// Host processes of one program joined into one cluster with an etcd server of its own. The
// program takes its listen address (port 0) as its first argument and writes "id N" or
// "error TEXT" as its first line. Host `slot` listens on 127.0.0.<10 + slot>, or, isolated,
// in a network namespace of its own (where the machine allows, else on loopback as well).
class Host_cluster {
public:
    explicit Host_cluster(std::string program, bool isolate = false);
    // Every host still running is told "quit" and waited for (killed after the limit).
    ~Host_cluster();
    bool start(std::string* error);
    // The variables a host joins the cluster through.
    std::map<std::string, std::string> environment() const;
    // Null when it could not be started or wrote nothing; else the process, its first line in
    // first_line. The arguments follow the listen address.
    Process* start_host(int slot, const std::map<std::string, std::string>& extra = {},
                        std::string* first_line = nullptr,
                        const std::vector<std::string>& arguments = {});
    // The hosts in the order they were started.
    Process* host(size_t index) const { return m_hosts.at(index).get(); }
    size_t size() const { return m_hosts.size(); }
    // Tells every running host "quit"; the exit status of each of them.
    std::vector<int> stop(double seconds);
    // Whether the hosts run in namespaces of their own; why not when they do not.
    bool isolated() const { return m_lab.active(); }
    const std::string& why_not_isolated() const { return m_why_not; }
    // Sets the link of host slot's namespace down (cut off) or up; false when not isolated.
    bool set_link(int slot, bool up) { return m_lab.set_link(slot, up); }

    // Waits until every line was written (in any order; lines written before count).
    static bool wait_all(Process* process, std::set<std::string> lines, double seconds);
    static std::vector<std::string> lines_starting(Process* process, const std::string& prefix);
    // Sends the line and returns the first line written after it that starts with prefix,
    // or "" when none came in time.
    static std::string ask(Process* process, const std::string& line, const std::string& prefix,
                           double seconds);

private:
    // Destroyed last: the hosts and etcd go before their namespaces.
    Network_lab m_lab;
    std::string m_why_not;
    std::string m_program;
    Scratch_folder m_folder;
    Etcd_server m_etcd;
    std::string m_secret;
    std::vector<std::unique_ptr<Process>> m_hosts;
};

} // namespace TESTING
} // namespace MESH
} // namespace NET
} // namespace QV

#endif
