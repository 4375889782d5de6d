/*
 * Turns the scheduler's state into web pages and passes an administrator's requests back to it.
 * The constructor ties each page name to a handler. A handler that only reads fetches its figures
 * anew for each request and prints them straight to the connection. An action handler first checks
 * the request, then calls the scheduler, and last prints the summary or the host table, so that
 * the answer shows the state after the call. No figures are kept between requests, and the links
 * and buttons are built from the same prefix and page names the constructor registers.
 */
#include "sched/jobs/sched_http.h"

#include "sched/http/handlers.h"
#include "sched/jobs/sched_impl.h"
#include "sched/net/cluster.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace QV {
namespace SCHED {

// Indexed by a job's status number, so the order must follow the numbering of Job_status;
// job_status_name keeps the same five names in the same order. The extern declaration in the
// header gives this const array external linkage.
const char* const job_states[5] = {"dormant", "runnable", "running", "suspended", "done"};

namespace {

const char* yes_no(bool value) { return value ? "yes" : "no"; }

// A connection without a response object is passed over, and the page is then written without a
// content type.
void set_type(HTTP::Connection* connection, const char* type)
{
    if (HTTP::Response* response = connection->get_response())
        response->set_header("Content-Type", type);
}

bool own_host_accepts(Sched_impl* scheduler)
{
    // One local copy serves both the search and the test, so the iterator stays valid while it is
    // used. A host missing from the table counts as not accepting.
    const std::map<uint32_t, Host_table::Host_view> hosts = scheduler->get_host_table()->snapshot();
    auto it = hosts.find(scheduler->get_own_id());
    return it != hosts.end() && it->second.m_accepting;
}

} // namespace

// Sched_impl passes itself from its own initializer list, before it is fully built: the pointer
// may be stored here but not called through. A null prefix becomes an empty one.
Sched_http::Sched_http(Sched_impl* scheduler, HTTP::Server* server, const char* prefix)
    : m_scheduler(scheduler), m_prefix(prefix ? prefix : ""), m_server(server)
{
    if (!server)
        return;
    // One member pointer type lets a single loop install handlers of the same signature. These
    // names are written again in the url() and job_page() calls below, so a renamed page must be
    // changed in both places or its links lead nowhere.
    typedef bool (Sched_http::*Page)(HTTP::Connection*);
    const std::pair<const char*, Page> pages[] = {
        {"histogram.html", &Sched_http::histogram_page},
        {"scheduler.html", &Sched_http::statistics_page},
        {"statistics.xml", &Sched_http::xml_statistics_page},
        {"jobs_runnable.html", &Sched_http::job_runnable_page},
        {"jobs_running.html", &Sched_http::job_running_page},
        {"jobs_done.html", &Sched_http::job_done_page},
        {"start_scheduling.html", &Sched_http::start_scheduling_page},
        {"stop_scheduling.html", &Sched_http::stop_scheduling_page},
        {"start_delegating.html", &Sched_http::start_delegating_page},
        {"stop_delegating.html", &Sched_http::stop_delegating_page},
        {"set_thread_count.html", &Sched_http::set_thread_count_page},
        {"scheduling_status.html", &Sched_http::scheduling_status_page},
        {"request_scheduling_status.html", &Sched_http::request_scheduling_status_page},
    };
    for (const auto& page : pages)
        HTTP::install_callback(server, m_prefix, page.first, this, page.second);
}

// The title is inserted as given, once in the head and once as heading, so callers pass text free
// of markup; those here use fixed words and numbers.
void Sched_http::print_header(const char* title, HTTP::Connection* c, bool refresh)
{
    set_type(c, "text/html");
    // The refresh tag names no address, so the browser loads the same page again after three
    // seconds.
    c->printf("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n<HTML><HEAD>\r\n%s"
              "<TITLE>%s</TITLE>\r\n</HEAD><BODY>\r\n<H2>%s</H2>\r\n",
              refresh ? "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"3\">\r\n" : "", title, title);
}

void Sched_http::print_footer(HTTP::Connection* c) { c->printf("</BODY></HTML>\r\n"); }

void Sched_http::histogram(const char* title, HTTP::Connection* c, const std::deque<int>& values,
                           double scale, const char* colour, int label_height, int bar_width)
{
    // Starting at 0 makes the label read 0 for an empty history or one of negative values.
    int largest = 0;
    c->printf("<table><tr><td>%s:</td></tr><tr><td><table cellspacing=0 cellpadding=0><tr "
              "valign=bottom>",
              title);
    for (int v : values) {
        largest = std::max(largest, v);
        // The bar is clamped but the label is not: at a scale of 0.5 a value of 130 gives a bar 50
        // high while the largest value still reads 130, and a value of -5 gives height 0.
        const int height = static_cast<int>(std::min(std::max(v, 0), 100) * scale);
        c->printf("<td><table cellspacing=0 cellpadding=0><tr><td bgcolor=\"%s\" height=%d "
                  "width=%d></td></tr></table></td>",
                  colour, height, bar_width);
    }
    c->printf("<td height=%d>%d</td></tr></table></td></tr></table>\r\n", label_height, largest);
}

bool Sched_http::histogram_page(HTTP::Connection* c)
{
    print_header("Load histograms - number of actively running threads", c);
    // Until set_host_table has been called there is no table, and the page consists of its heading
    // alone. The map is ordered by its key, so the hosts appear by ascending id.
    if (m_hosts)
        for (const auto& host : m_hosts->snapshot()) {
            char title[32];
            std::snprintf(title, sizeof title, "Host %u", host.first);
            histogram(title, c, host.second.m_load_history, 1, "black", 50, 3);
        }
    c->printf("<p>\r\n");
    print_footer(c);
    return true;
}

// Shared by the statistics page and the five actions on this host. An action has already been
// carried out or refused when this runs, so the figures and the buttons reflect its outcome.
bool Sched_http::summary(HTTP::Connection* c, bool refresh, bool refused)
{
    char title[64];
    std::snprintf(title, sizeof title, "Job scheduler summary for host %u",
                  m_scheduler->get_own_id());
    print_header(title, c, refresh);
    if (refused)
        c->printf("%s", HTTP::REFUSED_ACTION);
    // Read once for the whole page, so that the table row and the button further down agree even
    // if the host's state changes while the page is being written.
    const bool accepting = own_host_accepts(m_scheduler);
    const int pool = m_scheduler->get_thread_pool_size();
    const int active = m_scheduler->get_active_thread_size();
    Sub_job_scheduler* sub_jobs = m_scheduler->get_sub_job_scheduler();
    const Sched_statistics s = m_scheduler->get_statistics();
    c->printf("<table>\r\n");
    c->printf("<tr><td>Accepting job delegations</td><td>%s</td></tr>\r\n", yes_no(accepting));
    c->printf("<tr><td>Available worker threads</td><td>%d</td></tr>\r\n", pool);
    c->printf("<tr><td>Threads currently running jobs</td><td>%d</td></tr>\r\n", active);
    c->printf("<tr><td>Active fragment jobs</td><td>%d</td></tr>\r\n",
              sub_jobs->get_nr_of_active_sub_jobs());
    c->printf("<tr><td>Active fragments</td><td>%d</td></tr>\r\n",
              sub_jobs->get_nr_of_active_fragments());
    // Derived rather than counted: a pool of 8 threads with 3 active shows 5 suspended.
    c->printf("<tr><td>Suspended worker threads</td><td>%d</td></tr>\r\n", pool - active);
    c->printf("<tr><td>Threads allowed to run concurrently</td><td>%d</td></tr>\r\n",
              m_scheduler->get_max_thread_active());
    const std::pair<const char*, uint64_t> counters[] = {
        {"Known jobs", s.known_jobs},         {"Jobs executed", s.executed_jobs},
        {"Jobs advised", s.advised_jobs},     {"Jobs accessed", s.accessed_jobs},
        {"Jobs deleted", s.deleted_jobs},     {"Jobs delegated", s.delegated_jobs},
        {"Got delegations", s.received_delegations},
    };
    // The cast matches the format on platforms where uint64_t is unsigned long rather than
    // unsigned long long.
    for (const auto& counter : counters)
        c->printf("<tr><td>%s</td><td>%llu</td></tr>\r\n", counter.first,
                  static_cast<unsigned long long>(counter.second));
    c->printf("</table><p>\r\n");
    // The button offers the opposite of the current state. On a passive host start_scheduling
    // returns at once, so pressing it there changes nothing.
    if (accepting)
        HTTP::print_action_button(c, url("stop_scheduling.html"), "Stop executing jobs");
    else
        HTTP::print_action_button(c, url("start_scheduling.html"), "Start executing jobs");
    c->printf("<br>\r\n");
    if (m_scheduler->get_job_delegate())
        HTTP::print_action_button(c, url("stop_delegating.html"), "Stop delegating jobs");
    else
        HTTP::print_action_button(c, url("start_delegating.html"), "Start delegating jobs");
    // Written by hand because it needs a text field beside the token. The address stands in a
    // quoted attribute and is therefore escaped. The field length only limits typing; the number
    // itself is checked in set_thread_count_page.
    c->printf("<br>\r\n<form method=\"post\" action=\"%s\">",
              HTTP::html_escape(url("set_thread_count.html")).c_str());
    HTTP::print_action_token(c);
    c->printf("Number of threads: <input type=\"text\" name=\"thread_count\" size=4 "
              "maxlength=4></form>\r\n");
    print_footer(c);
    return true;
}

bool Sched_http::statistics_page(HTTP::Connection* c) { return summary(c, true, false); }

bool Sched_http::xml_statistics_page(HTTP::Connection* c)
{
    // print_header is not used here: it would write HTML ahead of the XML declaration, which has
    // to open the document.
    set_type(c, "text/xml");
    const bool accepting = own_host_accepts(m_scheduler);
    const int pool = m_scheduler->get_thread_pool_size();
    const int active = m_scheduler->get_active_thread_size();
    const Sched_statistics s = m_scheduler->get_statistics();
    c->printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<sched>\r\n<statistics>\r\n");
    c->printf("<accepting_job_delegations value=\"%s\"/>\r\n", yes_no(accepting));
    // The first of each pair becomes an element name, so it must be a valid XML name, and renaming
    // one breaks programs that read it. A signed type holds the int figures and the converted
    // counters in one table.
    const std::pair<const char*, long long> values[] = {
        {"number_of_available_worker_threads", pool},
        {"number_of_active_threads", active},
        {"number_of_suspended_threads", pool - active},
        {"max_number_of_active_threads", m_scheduler->get_max_thread_active()},
        {"number_of_known_jobs", static_cast<long long>(s.known_jobs)},
        {"number_of_executed_jobs", static_cast<long long>(s.executed_jobs)},
        {"number_of_advised_jobs", static_cast<long long>(s.advised_jobs)},
        {"number_of_accessed_jobs", static_cast<long long>(s.accessed_jobs)},
        {"number_of_deleted_jobs", static_cast<long long>(s.deleted_jobs)},
        {"number_of_delegated_jobs", static_cast<long long>(s.delegated_jobs)},
        {"number_of_received_delegations", static_cast<long long>(s.received_delegations)},
    };
    for (const auto& v : values)
        c->printf("<%s value=\"%lld\"/>\r\n", v.first, v.second);
    c->printf("</statistics>\r\n</sched>\r\n");
    return true;
}

// The status selects the title, the host column and the rows, and it indexes job_states directly,
// so callers must pass one of its numbers. The page name is the caller's own, used for the links
// to itself.
bool Sched_http::job_page(HTTP::Connection* c, unsigned int status, const char* page)
{
    const unsigned long long argument = HTTP::get_number_argument(c, "start", 0);
    // A start beyond 32 bits falls back to the first page: 4294967296 is treated as 0.
    const size_t start = argument > 0xFFFFFFFFull ? 0 : static_cast<size_t>(argument);
    char title[128];
    std::snprintf(title, sizeof title, "Cluster wide: Jobs %s", job_states[status]);
    print_header(title, c);
    const char* host_column = status == JOB_RUNNABLE  ? "Scheduled on host"
                              : status == JOB_RUNNING ? "Executing on host"
                                                      : "Executed on host";
    c->printf("<table border=1 cellspacing=0 cellpadding=2>\r\n<tr><th>Job Tag ID</th>"
              "<th>Transaction ID</th><th>Job Status</th><th>GPU Job</th><th>Local Job</th>"
              "<th>%s</th><th>Delegated to</th><th>Delegated from</th></tr>\r\n",
              host_column);
    const std::vector<Sched_impl::Job_row> rows =
        m_scheduler->job_map_rows(static_cast<Job_status>(status), start, PAGE_ROWS);
    for (const Sched_impl::Job_row& r : rows) {
        // Must be kept in step with the column heading chosen above: done jobs show where they
        // ran, running ones where they run, the rest where they are scheduled.
        const uint32_t host = status == JOB_DONE      ? r.exec_done_host
                              : status == JOB_RUNNING ? r.exec_host
                                                      : r.schedule_host;
        // Host number 0 stands for no delegation and leaves the dash in place. The longest text,
        // "host 4294967295", takes 16 bytes with its terminator.
        char to[32] = "-", from[32] = "-";
        if (r.delegated_to)
            std::snprintf(to, sizeof to, "host %u", r.delegated_to);
        if (r.delegated_from)
            std::snprintf(from, sizeof from, "host %u", r.delegated_from);
        // The status is tested before it is used as an index, so 0 and numbers above JOB_DONE
        // print as unknown. A record can exist without its job, when a message of another host
        // made it; its GPU and local columns then show a dash.
        c->printf("<tr><td>%u</td><td>%u</td><td>%s</td><td>%s</td><td>%s</td><td>%u</td>"
                  "<td>%s</td><td>%s</td></tr>\r\n",
                  r.tag.get_uint(), r.transaction_id.get_uint(),
                  r.status == 0 || r.status > JOB_DONE ? "unknown" : job_states[r.status],
                  r.has_job ? yes_no(r.needs_gpu) : "-", r.has_job ? yes_no(r.local) : "-", host,
                  to, from);
    }
    if (rows.empty())
        c->printf("<tr><td>-</td><td>-</td><td>-</td><td>-</td><td>-</td><td>-</td><td>-</td>"
                  "<td>-</td></tr>\r\n");
    c->printf("</table>\r\n");
    const std::string self = HTTP::html_escape(url(page));
    // From start 40 the link leads to 20. Below 20 it is plain text, since the unsigned
    // subtraction would wrap to a huge number.
    if (start >= PAGE_ROWS)
        c->printf("<a href=\"%s?start=%zu\">Previous</a> ", self.c_str(), start - PAGE_ROWS);
    else
        c->printf("Previous ");
    // A full page is taken as a sign that more may follow. With exactly 20 jobs in all, Next is
    // still offered and leads to the row of dashes.
    if (rows.size() == PAGE_ROWS)
        c->printf("<a href=\"%s?start=%zu\">Next</a><p><p>\r\n", self.c_str(), start + PAGE_ROWS);
    else
        c->printf("Next<p><p>\r\n");
    // Counts the rows of this page, not the jobs in the whole map.
    c->printf("Total of %d %s jobs shown.<p>", static_cast<int>(rows.size()), job_states[status]);
    print_footer(c);
    return true;
}

bool Sched_http::job_runnable_page(HTTP::Connection* c)
{
    return job_page(c, JOB_RUNNABLE, "jobs_runnable.html");
}

bool Sched_http::job_running_page(HTTP::Connection* c)
{
    return job_page(c, JOB_RUNNING, "jobs_running.html");
}

bool Sched_http::job_done_page(HTTP::Connection* c)
{
    return job_page(c, JOB_DONE, "jobs_done.html");
}

bool Sched_http::start_scheduling_page(HTTP::Connection* c)
{
    // The check comes before the scheduler is touched, and its answer also decides whether the
    // summary carries the refusal notice. The other actions follow the same pattern.
    const bool allowed = HTTP::check_action(c);
    if (allowed)
        m_scheduler->start_scheduling();
    return summary(c, false, !allowed);
}

bool Sched_http::stop_scheduling_page(HTTP::Connection* c)
{
    const bool allowed = HTTP::check_action(c);
    if (allowed)
        m_scheduler->stop_scheduling();
    return summary(c, false, !allowed);
}

bool Sched_http::start_delegating_page(HTTP::Connection* c)
{
    const bool allowed = HTTP::check_action(c);
    if (allowed)
        m_scheduler->set_job_delegate(true);
    return summary(c, false, !allowed);
}

bool Sched_http::stop_delegating_page(HTTP::Connection* c)
{
    const bool allowed = HTTP::check_action(c);
    if (allowed)
        m_scheduler->set_job_delegate(false);
    return summary(c, false, !allowed);
}

bool Sched_http::set_thread_count_page(HTTP::Connection* c)
{
    const bool allowed = HTTP::check_action(c);
    if (allowed) {
        // The default is the largest 64-bit number, so a missing count fails the limit test and
        // changes nothing. With a limit of 8, 6 is applied and 9 is dropped without a message.
        // Comparing before the cast keeps a huge number from shrinking into a valid int. 0 passes
        // and leaves no room for waking a worker.
        const unsigned long long count = HTTP::get_number_argument(c, "thread_count", ~0ull);
        if (count <= static_cast<unsigned long long>(m_scheduler->get_configured_thread_limit()))
            m_scheduler->set_active_thread_count(static_cast<int>(count));
    }
    return summary(c, false, !allowed);
}

bool Sched_http::status_page(HTTP::Connection* c, bool refresh, bool refused)
{
    print_header("Cluster wide: Scheduling Status", c, refresh);
    if (refused)
        c->printf("%s", HTTP::REFUSED_ACTION);
    c->printf("<table border=1 cellspacing=0 cellpadding=2>\r\n<tr><th>Id</th><th>Hostname</th>"
              "<th>Cores</th><th>GPUs</th><th>Scheduling</th><th>Change</th></tr>\r\n");
    // Taken once for the whole table, separately from the host list below. A host found in the
    // list but not here is shown as not accepting.
    const std::map<uint32_t, Host_table::Host_view> hosts = m_scheduler->get_host_table()->snapshot();
    // Null on a host that runs alone, whose name and counts then show as dashes.
    CLUSTER::Cluster_manager* cluster = m_scheduler->get_cluster_manager();
    for (uint32_t id : m_scheduler->get_hosts_in_cluster()) {
        const char* properties[3] = {nullptr, nullptr, nullptr};
        // The order must match the Hostname, Cores and GPUs columns, as the results are printed by
        // position.
        const char* names[3] = {"host_name", "cpu_count", "gpu_count"};
        std::string shown[3];
        for (int i = 0; i < 3; ++i) {
            properties[i] = cluster ? cluster->get_host_property(id, names[i]) : nullptr;
            // Peers name themselves: what they say is text, never markup.
            shown[i] = properties[i] ? HTTP::html_escape(properties[i]) : "-";
        }
        auto it = hosts.find(id);
        const bool accepting = it != hosts.end() && it->second.m_accepting;
        c->printf("<tr><td bgcolor=\"%s\"><font color=\"white\">%u</font></td><td>%s</td>"
                  "<td>%s</td><td>%s</td>",
                  id == m_scheduler->get_own_id() ? "green" : "blue", id, shown[0].c_str(),
                  shown[1].c_str(), shown[2].c_str());
        if (accepting)
            c->printf("<td bgcolor=\"green\">yes</td><td>");
        else
            c->printf("<td>no</td><td>");
        // The form carries the state wanted, not a toggle: an accepting host gets status 0,
        // another one 1. Pressing the button of an outdated page thus repeats the same request
        // instead of reversing it.
        HTTP::print_action_button(c, url("request_scheduling_status.html"),
                                  accepting ? "Stop executing jobs" : "Start executing jobs",
                                  {{"host_id", std::to_string(id)},
                                   {"status", accepting ? "0" : "1"}});
        c->printf("</td></tr>\r\n");
    }
    c->printf("</table>\r\n");
    print_footer(c);
    return true;
}

bool Sched_http::scheduling_status_page(HTTP::Connection* c) { return status_page(c, true, false); }

bool Sched_http::request_scheduling_status_page(HTTP::Connection* c)
{
    const bool allowed = HTTP::check_action(c);
    if (allowed) {
        HTTP::Request* request = c->get_request();
        const unsigned long long host = HTTP::get_number_argument(c, "host_id", ~0ull);
        const char* status = request ? request->get_argument("status") : nullptr;
        // Tested before narrowing, so that 4294967296 does not become host 0; the default for a
        // missing id fails here too. Any status other than exactly "1", a missing one included,
        // asks the host to stop. A request for another host goes through the cluster scheduler and
        // is dropped when there is none.
        if (host <= 0xFFFFFFFFull)
            m_scheduler->request_accept_jobs(static_cast<uint32_t>(host),
                                             status && std::string(status) == "1");
    }
    return status_page(c, false, !allowed);
}

} // namespace SCHED
} // namespace QV
