// The scheduler's administration pages under their prefix: a summary with counters and its
// XML form, the runnable, running and done jobs, the scheduling status of every host, load
// histograms, and the actions that start or stop scheduling and delegation, set the number of
// threads or ask a host to take or refuse jobs.
//
// Actions are forms posted with the session's token; a plain visit of an action page shows
// the page it leads to and changes nothing, and no action's answer refreshes itself.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace QV {
namespace HTTP {
class Connection;
class Server;
} // namespace HTTP
namespace SCHED {

class Sched_impl;
class Host_table;

// Names of the job states by their number.
extern const char* const job_states[5];

class Sched_http {
public:
    // Installs the thirteen pages when a server is given.
    Sched_http(Sched_impl* scheduler, HTTP::Server* server, const char* prefix);

    void set_host_table(Host_table* hosts) { m_hosts = hosts; }
    Sched_impl* get_scheduler() const { return m_scheduler; }
    HTTP::Server* get_server() const { return m_server; }
    const std::string& get_prefix() const { return m_prefix; }

    bool histogram_page(HTTP::Connection* connection);
    bool statistics_page(HTTP::Connection* connection);
    bool xml_statistics_page(HTTP::Connection* connection);
    bool job_runnable_page(HTTP::Connection* connection);
    bool job_running_page(HTTP::Connection* connection);
    bool job_done_page(HTTP::Connection* connection);
    bool start_scheduling_page(HTTP::Connection* connection);
    bool stop_scheduling_page(HTTP::Connection* connection);
    bool start_delegating_page(HTTP::Connection* connection);
    bool stop_delegating_page(HTTP::Connection* connection);
    bool set_thread_count_page(HTTP::Connection* connection);
    bool scheduling_status_page(HTTP::Connection* connection);
    bool request_scheduling_status_page(HTTP::Connection* connection);

    // A bar per value, min(value, 100) x scale high, then a cell with the largest value.
    static void histogram(const char* title, HTTP::Connection* connection,
                          const std::deque<int>& values, double scale, const char* colour,
                          int label_height, int bar_width);

    static const unsigned int PAGE_ROWS = 20;

private:
    // refresh false for the answer of an action, which must not repeat itself.
    void print_header(const char* title, HTTP::Connection* connection, bool refresh = true);
    void print_footer(HTTP::Connection* connection);
    bool job_page(HTTP::Connection* connection, unsigned int status, const char* page);
    bool summary(HTTP::Connection* connection, bool refresh, bool refused);
    bool status_page(HTTP::Connection* connection, bool refresh, bool refused);
    std::string url(const char* name) const { return m_prefix + name; }

    Sched_impl* m_scheduler;
    Host_table* m_hosts = nullptr;
    std::string m_prefix;
    HTTP::Server* m_server;
};

} // namespace SCHED
} // namespace QV
