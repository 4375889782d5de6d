#include "sched/jobs/sched_impl.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "sched/http/testing/memory_server.h"
#include "sched/net/local_cluster.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using QV::DB::Tag;
using QV::HTTP::TESTING::Memory_connection;
using QV::HTTP::TESTING::Memory_server;
using QV::MATH::Wrap_counter;
using QV::SCHED::Sched_impl;

namespace {

class Result : public QV::DB::Element<Result, 0x5F526573u> { // "_Res"
public:
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
};

class Quick_job : public QV::SCHED::Job_template<Quick_job, 0x2A51636Bu> { // "*Qck"
public:
    QV::DB::Element_base* execute(QV::DB::Transaction*) const override { return new Result; }
};

class Sched_pages : public ::testing::Test {
protected:
    void make(int threads, int max_active, QV::CLUSTER::Cluster_manager* cluster = nullptr)
    {
        scheduler.reset(static_cast<Sched_impl*>(QV::SCHEDTX::factory(
            cluster, nullptr, nullptr, &server, "/sched/", nullptr, threads, max_active)));
    }
    void run_jobs(int count)
    {
        for (int i = 0; i < count; ++i) {
            jobs.emplace_back(new Quick_job);
            uint32_t host = 0, transmit = 0;
            QV::DB::Element_base* result = nullptr;
            while (!scheduler->job_execute(jobs.back().get(), Tag(100 + i), &transaction,
                                           Wrap_counter(0), &host, &transmit, &result)) {
            }
            delete result;
        }
    }
    static bool has(const std::string& page, const std::string& text)
    {
        return page.find(text) != std::string::npos;
    }
    Memory_connection post(const std::string& path, const std::string& form = "")
    {
        Memory_connection c = Memory_connection::action(path, form);
        EXPECT_TRUE(server.serve(c)) << path;
        return c;
    }

    QV::LOG::TESTING::Log_capture log{0xFFF};
    Memory_server server;
    QV::DB::TESTING::Map_transaction transaction;
    std::vector<std::unique_ptr<Quick_job>> jobs;
    std::unique_ptr<Sched_impl> scheduler;
};

TEST_F(Sched_pages, every_page_answers_with_its_title)
{
    make(2, 2);
    ASSERT_EQ(server.get_request_handler_count(), 13u);
    const struct {
        const char* target;
        const char* title;
    } cases[] = {
        {"/sched/histogram.html", "Load histograms - number of actively running threads"},
        {"/sched/scheduler.html", "Job scheduler summary for host 1"},
        {"/sched/jobs_runnable.html", "Cluster wide: Jobs runnable"},
        {"/sched/jobs_running.html", "Cluster wide: Jobs running"},
        {"/sched/jobs_done.html", "Cluster wide: Jobs done"},
        {"/sched/scheduling_status.html", "Cluster wide: Scheduling Status"},
    };
    for (const auto& c : cases) {
        Memory_connection page(c.target);
        ASSERT_TRUE(server.serve(page)) << c.target;
        EXPECT_EQ(page.header("Content-Type"), "text/html");
        const std::string& t = page.text();
        EXPECT_TRUE(has(t, "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"3\">")) << c.target;
        EXPECT_TRUE(has(t, std::string("<TITLE>") + c.title + "</TITLE>")) << c.target;
        EXPECT_TRUE(has(t, std::string("<H2>") + c.title + "</H2>")) << c.target;
        EXPECT_EQ(t.substr(t.size() - 16), "</BODY></HTML>\r\n") << c.target;
    }
    const std::string summary = server.get("/sched/scheduler.html");
    for (const char* row : {"<tr><td>Accepting job delegations</td><td>yes</td></tr>",
                            "<tr><td>Available worker threads</td><td>2</td></tr>",
                            "<tr><td>Threads allowed to run concurrently</td><td>2</td></tr>",
                            "<tr><td>Got delegations</td><td>0</td></tr>",
                            "value=\"Stop executing jobs\"", "value=\"Stop delegating jobs\"",
                            "<form method=\"post\" action=\"/sched/set_thread_count.html\">"
                            "<input type=\"hidden\" name=\"action_token\" value=\"memory-token\">"
                            "Number of threads: <input type=\"text\" name=\"thread_count\" "
                            "size=4 maxlength=4></form>"})
        EXPECT_TRUE(has(summary, row)) << row << "\n" << summary;
    Memory_connection xml("/sched/statistics.xml");
    ASSERT_TRUE(server.serve(xml));
    EXPECT_EQ(xml.header("Content-Type"), "text/xml");
    EXPECT_EQ(xml.text().rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<sched>\r\n"
                               "<statistics>\r\n<accepting_job_delegations value=\"yes\"/>\r\n",
                               0),
              0u)
        << xml.text();
    EXPECT_TRUE(has(xml.text(), "<max_number_of_active_threads value=\"2\"/>\r\n"));
}

TEST_F(Sched_pages, job_lists_are_paged_twenty_at_a_time)
{
    make(2, 2);
    const std::string running = server.get("/sched/jobs_running.html");
    EXPECT_TRUE(has(running, "<th>Executing on host</th>"));
    EXPECT_TRUE(has(running, "<tr><td>-</td><td>-</td><td>-</td><td>-</td><td>-</td><td>-</td>"
                             "<td>-</td><td>-</td></tr>\r\n</table>\r\nPrevious Next<p><p>\r\n"
                             "Total of 0 running jobs shown.<p>"))
        << running;

    run_jobs(65);
    const std::string done = server.get("/sched/jobs_done.html?start=40");
    EXPECT_TRUE(has(done, "Total of 20 done jobs shown.<p>")) << done;
    EXPECT_TRUE(has(done, "<a href=\"/sched/jobs_done.html?start=20\">Previous</a> "));
    EXPECT_TRUE(has(done, "<a href=\"/sched/jobs_done.html?start=60\">Next</a><p><p>"));
    EXPECT_TRUE(has(done, "<td>done</td><td>no</td><td>no</td><td>1</td><td>-</td><td>-</td>"))
        << done;
    const std::string last = server.get("/sched/jobs_done.html?start=60");
    EXPECT_TRUE(has(last, "Total of 5 done jobs shown.<p>")) << last;
    EXPECT_TRUE(has(last, "Next<p><p>\r\nTotal"));
}

TEST_F(Sched_pages, actions_need_a_posted_form_and_do_not_repeat_themselves)
{
    make(2, 2);
    for (const char* page : {"/sched/stop_scheduling.html", "/sched/stop_delegating.html",
                             "/sched/set_thread_count.html?thread_count=1",
                             "/sched/request_scheduling_status.html?host_id=1&status=0"}) {
        Memory_connection visit(page);
        ASSERT_TRUE(server.serve(visit)) << page;
        EXPECT_EQ(visit.code(), 403) << page;
        EXPECT_TRUE(has(visit.text(), "Nothing was changed")) << page;
    }
    EXPECT_TRUE(scheduler->get_job_delegate());
    EXPECT_EQ(scheduler->get_max_thread_active(), 2);
    EXPECT_TRUE(has(server.get("/sched/scheduler.html"),
                    "<tr><td>Accepting job delegations</td><td>yes</td></tr>"));

    Memory_connection stopped = post("/sched/stop_scheduling.html");
    EXPECT_EQ(stopped.code(), 200);
    EXPECT_TRUE(has(stopped.text(), "<tr><td>Accepting job delegations</td><td>no</td></tr>"));
    EXPECT_TRUE(has(stopped.text(), "value=\"Start executing jobs\""));
    EXPECT_FALSE(has(stopped.text(), "Refresh")) << stopped.text();
    EXPECT_TRUE(has(post("/sched/start_scheduling.html").text(), "value=\"Stop executing jobs\""));
    EXPECT_TRUE(has(post("/sched/stop_delegating.html").text(), "value=\"Start delegating jobs\""));
    EXPECT_FALSE(scheduler->get_job_delegate());
    post("/sched/start_delegating.html");
    EXPECT_TRUE(scheduler->get_job_delegate());

    // Host 1 is asked to stop without a status, and to start again with status 1.
    post("/sched/request_scheduling_status.html", "host_id=1");
    EXPECT_TRUE(has(server.get("/sched/scheduling_status.html"), "<td>no</td>"));
    Memory_connection started = post("/sched/request_scheduling_status.html", "host_id=1&status=1");
    EXPECT_TRUE(has(started.text(), "<td bgcolor=\"green\">yes</td>")) << started.text();
    EXPECT_TRUE(has(started.text(), "<input type=\"hidden\" name=\"status\" value=\"0\">"));
}

TEST_F(Sched_pages, the_thread_count_stays_within_the_limit_and_can_be_raised_again)
{
    make(8, 8);
    const struct {
        const char* form;
        int expected;
    } steps[] = {
        {"thread_count=1000", 8}, {"thread_count=2", 2}, {"thread_count=9", 2},
        {"thread_count=8", 8},    {"thread_count=3", 3}, {"", 3},
        {"thread_count=x", 3},    {"thread_count=0", 0}, {"thread_count=5", 5},
    };
    for (const auto& s : steps) {
        post("/sched/set_thread_count.html", s.form);
        EXPECT_EQ(scheduler->get_max_thread_active(), s.expected) << s.form;
    }
    EXPECT_EQ(scheduler->get_configured_thread_limit(), 8);
}

TEST_F(Sched_pages, host_names_from_peers_are_escaped)
{
    QV::CLUSTER::Local_cluster_manager cluster;
    cluster.set_host_property("host_name", "<script>alert('x')</script>");
    cluster.set_host_property("cpu_count", "4 & more");
    make(1, 1, &cluster);
    const std::string page = server.get("/sched/scheduling_status.html");
    EXPECT_FALSE(has(page, "<script>")) << page;
    EXPECT_TRUE(has(page, "<td>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</td>"
                          "<td>4 &amp; more</td><td>0</td>"))
        << page;
    EXPECT_TRUE(has(page, "<td bgcolor=\"green\"><font color=\"white\">1</font></td>"));
    scheduler.reset();
}

TEST(Sched_http, without_a_server_nothing_is_installed)
{
    std::unique_ptr<Sched_impl> scheduler(static_cast<Sched_impl*>(
        QV::SCHEDTX::factory(nullptr, nullptr, nullptr, nullptr, "/sched/", nullptr, 1, 1)));
    EXPECT_EQ(scheduler->get_max_thread_active(), 1);
}

} // namespace
