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
    // False, with the reason, when no server answered within the limit.
    bool start(std::string* error);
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

} // namespace TESTING
} // namespace MESH
} // namespace NET
} // namespace QV

#endif
