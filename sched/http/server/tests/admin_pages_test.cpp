// The administration pages of a whole host (data module, database, scheduler, cache) served by
// the real server and fetched with real HTTP clients.
#include "sched/http/server/mhd_server.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "db/core/database.h"
#include "db/core/element.h"
#include "db/core/scope.h"
#include "db/core/transaction.h"
#include "sched/data/data_module.h"
#include "sched/http/testing/http_client.h"
#include "sched/jobs/scheduler.h"
#include "sched/msg/address.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using QV::HTTP::TESTING::Http_client;
using QV::HTTP::TESTING::Http_reply;

namespace {

// The smallest element the database takes. Neither method touches its stream: both return this +
// 1, the address just past the object, so value is not carried through serialization and no test
// may rely on it surviving a round trip.
class Note : public QV::DB::Element<Note, 0x5F4E6F74u> { // "_Not"
public:
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
    int value = 0;
};

uint16_t free_port() { return Http_client::free_port(); }

bool has(const std::string& page, const std::string& text)
{
    return page.find(text) != std::string::npos;
}

// Starts a data module with its administration server and tears it down again. The object owns the
// module; server is only borrowed from it and stays null when no server was started, which some
// tests expect. Tests must therefore check server before they use it or base.
class Host {
public:
    // An address still equal to the default is replaced by the given interface and a free port, so
    // that hosts started at the same time do not meet on one port. An address the test has set
    // itself is kept as it is.
    explicit Host(QV::DATA::Data_parameters parameters = QV::DATA::Data_parameters(),
                  const std::string& interface = "127.0.0.1")
    {
        if (parameters.admin_http_address == QV::DATA::Data_parameters().admin_http_address)
            parameters.admin_http_address = interface + ":" + std::to_string(free_port());
        data.reset(new QV::DATA::Data_module_impl);
        // The result is only stored, because a constructor cannot use the ASSERT macros of gtest.
        // The tests that need a full start check it themselves.
        started = data->start(&parameters);
        // The dynamic_cast gives null both for a missing server and for one of another type.
        server = dynamic_cast<QV::HTTP::Mhd_server*>(data->get_admin_http_server());
        if (server)
            base = std::string(server->is_tls() ? "https" : "http") + "://127.0.0.1:" +
                   std::to_string(server->get_port());
    }
    ~Host() { data.reset(); }
    // Stores one element under the name in a transaction of its own and returns its tag. The
    // commit comes before unpin, as t must not be used once the pin has been given up. The element
    // is not deleted here.
    QV::DB::Tag store(const char* name)
    {
        QV::DB::Transaction* t = data->get_database()->get_global_scope()->start_transaction();
        const QV::DB::Tag tag = t->store(new Note, name);
        t->commit();
        t->unpin();
        return tag;
    }

    std::unique_ptr<QV::DATA::Data_module_impl> data;
    QV::HTTP::Mhd_server* server = nullptr;
    bool started = false;
    std::string base;
};

TEST(Admin_pages, every_page_of_a_host_answers_over_http)
{
    // Declared before the host and so destroyed after it: messages from the start and the shutdown
    // of the host both fall within the capture. The other tests keep the same order.
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Host host;
    ASSERT_TRUE(host.started);
    ASSERT_NE(host.server, nullptr);
    // This single element explains the counts expected below: one tag in tags.html and
    // statistics.xml, and a row for "note" in names.html.
    host.store("note");
    Http_client client(host.base);
    // The code and the content type must match exactly, while text may stand anywhere in the body.
    // An empty type means that the reply carries no Content-Type at all, since Http_reply::header
    // returns an empty string for a header that did not come.
    const struct {
        const char* path;
        long code;
        const char* type;
        const char* text;
    } cases[] = {
        {"/", 301, "text/html", "The requested URL / was moved"},
        {"/index.html", 200, "text/html", "<FRAME NAME=\"menu\" SRC=\"menu.html\">"},
        {"/menu.html", 200, "text/html", "<b>Status: <font color=\"green\">OK</font></b>"},
        {"/log_configuration.html", 200, "text/html", "LIMIT limits all categories"},
        {"/memory.html", 200, "", "Memory was dumped to stdout."},
        {"/internal/server_info.html", 200, "text/html", "ZorbaqServer Admin Server"},
        {"/open1.bmp", 200, "", "BM"},
        {"/db/statistics.html", 200, "text/html", "<td>nr_of_stored_tags</td>"},
        {"/db/scopes.html", 200, "text/html", "<H1>Scopes</H1>"},
        {"/db/tags.html", 200, "text/html", "<tr><td>Number of tags</td><td>1</td></tr>"},
        {"/db/tag_versions.html", 200, "text/html", "<H1>Tag Versions</H1>"},
        {"/db/transactions.html", 200, "text/html", "<H1>Transactions</H1>"},
        {"/db/transaction_details.html?id=123456", 200, "text/html",
         "The requested transaction 123456 is unknown"},
        {"/db/names.html", 200, "text/html", "<tr><td>note</td>"},
        {"/db/name_versions.html?name=note", 200, "text/html", "<td>Name</td><td>note</td>"},
        {"/db/garbage_collection_queue.html", 200, "text/html", "Garbage Collection Queue"},
        {"/db/requests.html", 200, "text/html", "Number of requests"},
        {"/db/redundancy.html", 200, "text/html", "<td>Redundancy Level</td><td>4</td>"},
        {"/db/journal.html?scope_id=0", 200, "text/html", "Last pruned:"},
        {"/db/locks.html", 200, "text/html", "Number of entries: 0"},
        {"/db/statistics.xml", 200, "text/xml", "<number_of_tags value=\"1\"/>"},
        {"/db/tag_referencing.html", 200, "text/html", "Tags Referencing The Tag"},
        {"/db/dump_messages.html", 200, "text/html", "Logging is not enabled."},
        // No swap manager on a host alone: nobody answers.
        {"/db/assembly_statistics.html", 404, "text/html", "was not found"},
        {"/sched/scheduler.html", 200, "text/html", "Job scheduler summary for host 1"},
        {"/sched/statistics.xml", 200, "text/xml", "<accepting_job_delegations value=\"yes\"/>"},
        {"/sched/histogram.html", 200, "text/html", "Host 1:"},
        {"/sched/jobs_runnable.html", 200, "text/html", "Total of 0 runnable jobs shown."},
        {"/sched/jobs_running.html", 200, "text/html", "Total of 0 running jobs shown."},
        {"/sched/jobs_done.html", 200, "text/html", "Cluster wide: Jobs done"},
        {"/sched/scheduling_status.html", 200, "text/html", "Cluster wide: Scheduling Status"},
        {"/cache/cachemgr.html", 200, "text/html", "Number of cached elements:"},
        {"/cache/statistics.xml", 200, "text/xml", "<cache_statistics>"},
        {"/cluster/hosts.html", 200, "text/html",
         "<tr><td>1</td><td></td><td>this host, synchronizer</td></tr>"},
        {"/cluster/clusters.html", 200, "text/html", "This host runs alone"},
        {"/no/such/page.html", 404, "text/html", "was not found"},
    };
    for (const auto& c : cases) {
        // The client does not follow redirects, so "/" shows its own 301 here and not the 200 of
        // the index page.
        const Http_reply r = client.get(c.path);
        EXPECT_EQ(r.code, c.code) << c.path << " " << r.error;
        EXPECT_EQ(r.header("content-type"), c.type) << c.path;
        EXPECT_TRUE(has(r.body, c.text)) << c.path << "\n" << r.body;
    }
    EXPECT_EQ(client.get("/").header("location"), "/index.html");
    // The table only looks for "BM" in the image; the exact size also shows that the whole body
    // arrived.
    EXPECT_EQ(client.get("/open1.bmp").body.size(), 1206u);
    // The unknown transaction was not made into a placeholder.
    EXPECT_TRUE(has(client.get("/db/transactions.html").body,
                    "<tr><td>Number of transactions</td><td>0</td></tr>"));
}

// Every link of the menu leads to a page; on a host alone only the swap manager's statistics
// are missing, as no swap manager runs there.
TEST(Admin_pages, every_link_of_the_menu_answers)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Host host;
    ASSERT_TRUE(host.started);
    ASSERT_NE(host.server, nullptr);
    Http_client client(host.base);
    const std::string menu = client.get("/menu.html").body;
    std::vector<std::string> links;
    // Links in the menu are written without quotes and end at the next space: from "<a
    // href=/db/tags.html x" the loop takes "/db/tags.html". The 8 added below is the length of "<a
    // href=". Searching on from at + 1 finds the next link.
    for (size_t at = menu.find("<a href="); at != std::string::npos; at = menu.find("<a href=", at + 1)) {
        const size_t start = at + 8;
        const size_t end = menu.find(' ', start);
        // A link without a space after it fails the test here; otherwise the length handed to
        // substr would be computed from npos.
        ASSERT_NE(end, std::string::npos);
        links.push_back(menu.substr(start, end - start));
    }
    // Without a lower bound the test would pass with nothing checked if the menu changed its
    // markup and the loop found no links.
    ASSERT_GE(links.size(), 19u) << menu;
    for (const std::string& link : links) {
        if (link == "/db/assembly_statistics.html")
            continue;
        EXPECT_EQ(client.get(link).code, 200) << link;
    }
}

TEST(Admin_pages, posted_actions_change_the_host_and_visits_do_not)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::DATA::Data_parameters parameters;
    // Starting with four threads makes both later changes visible: down to 1 and back to 4.
    parameters.active_threads = 4;
    parameters.thread_pool_size = 4;
    Host host(parameters);
    ASSERT_NE(host.server, nullptr);
    QV::SCHED::IScheduler* scheduler = host.data->get_scheduler();
    Http_client client(host.base);
    // Each page here would change something if posted. Visited with GET they must answer 403 even
    // when their arguments are complete, and the scheduler is asked directly afterwards, so a page
    // that refuses but acts all the same is caught as well.
    for (const char* visit : {"/sched/stop_scheduling.html", "/sched/stop_delegating.html",
                              "/sched/set_thread_count.html?thread_count=1",
                              "/sched/request_scheduling_status.html?host_id=1&status=0"})
        EXPECT_EQ(client.get(visit).code, 403) << visit;
    EXPECT_TRUE(scheduler->get_job_delegate());
    EXPECT_EQ(scheduler->get_max_thread_active(), 4);

    // This visit must come before the posts: it gives the client its session cookie as well as the
    // token printed in the page, and a post is accepted only with both.
    const Http_reply summary = client.get("/sched/scheduler.html");
    const std::string token = Http_client::action_token(summary.body);
    ASSERT_FALSE(token.empty()) << summary.body;
    Http_reply stopped = client.post("/sched/stop_scheduling.html", {{"action_token", token}});
    EXPECT_EQ(stopped.code, 200);
    EXPECT_TRUE(has(stopped.body, "<tr><td>Accepting job delegations</td><td>no</td></tr>"));
    EXPECT_FALSE(has(stopped.body, "Refresh")) << "an action's answer must not repeat it";
    // A second page is read to show that the change is in the scheduler and not just in the answer
    // to the post.
    EXPECT_TRUE(has(client.get("/sched/statistics.xml").body,
                    "<accepting_job_delegations value=\"no\"/>"));
    // The answers to these posts are not looked at; the effect is read from the scheduler itself.
    client.post("/sched/stop_delegating.html", {{"action_token", token}});
    EXPECT_FALSE(scheduler->get_job_delegate());
    client.post("/sched/set_thread_count.html", {{"action_token", token}, {"thread_count", "1"}});
    EXPECT_EQ(scheduler->get_max_thread_active(), 1);
    client.post("/sched/set_thread_count.html", {{"action_token", token}, {"thread_count", "4"}});
    EXPECT_EQ(scheduler->get_max_thread_active(), 4);

    // Another browser's post carries no session of this one.
    Http_client stranger(host.base);
    // The token is valid but comes without the cookie it belongs to, so it is refused. Job
    // delegations, stopped above, must still be off afterwards.
    EXPECT_EQ(stranger.post("/sched/start_scheduling.html", {{"action_token", token}}).code, 403);
    EXPECT_TRUE(has(client.get("/sched/statistics.xml").body,
                    "<accepting_job_delegations value=\"no\"/>"));
}

TEST(Admin_pages, hostile_names_are_escaped_on_every_page)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Host host;
    ASSERT_NE(host.server, nullptr);
    // The name holds all five characters that HTML escaping has to replace: less-than,
    // greater-than, both kinds of quotes and the ampersand.
    const QV::DB::Tag tag = host.store("<script>alert(\"&'\")</script>");
    Http_client client(host.base);
    const std::string escaped = "&lt;script&gt;alert(&quot;&amp;&#39;&quot;)&lt;/script&gt;";
    // The ways in which foreign text reaches a page: a stored name in a list, a filter, a lookup
    // by tag, a lookup by a known and by an unknown name, and the path of a page that does not
    // exist. In the fourth entry %22%26%27%22 decodes to the quotes and ampersand of the stored
    // name.
    const std::vector<std::string> paths = {
        "/db/names.html", "/db/names.html?filter=%3Cscript%3E",
        "/db/tag_versions.html?tag=" + std::to_string(tag.get_uint()),
        "/db/name_versions.html?name=%3Cscript%3Ealert(%22%26%27%22)%3C%2Fscript%3E",
        "/db/name_versions.html?name=%3Cimg%20src%3Dx%3E",
        "/%3Cscript%3E",
    };
    for (const std::string& path : paths) {
        const Http_reply r = client.get(path);
        EXPECT_FALSE(has(r.body, "<script>")) << path << "\n" << r.body;
        EXPECT_FALSE(has(r.body, "<img")) << path;
    }
    // A page that simply dropped the name would pass the loop above. These two checks require the
    // escaped text to be there, once as a table cell and once inside the value attribute of the
    // filter field.
    EXPECT_TRUE(has(client.get(paths[0]).body, "<tr><td>" + escaped + "</td>"));
    EXPECT_TRUE(has(client.get(paths[1]).body, "value=\"&lt;script&gt;\""));
}

TEST(Admin_pages, basic_authentication_guards_every_page)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::DATA::Data_parameters parameters;
    parameters.admin_http_authentication = "admin:s3cret";
    Host host(parameters);
    ASSERT_NE(host.server, nullptr);
    Http_client anonymous(host.base);
    // Without credentials the reply has to name the scheme and the realm, since that header is
    // what makes a browser ask for a password. The image is guarded like the pages.
    const Http_reply refused = anonymous.get("/db/tags.html");
    EXPECT_EQ(refused.code, 401);
    EXPECT_EQ(refused.header("www-authenticate"), "Basic realm=\"ZorbaqServer Admin\"");
    EXPECT_EQ(anonymous.get("/open1.bmp").code, 401);
    Http_client wrong(host.base);
    // The right password without its last character: a comparison that accepted a mere prefix
    // would let this through.
    wrong.set_credentials("admin", "s3cre");
    EXPECT_EQ(wrong.get("/db/tags.html").code, 401);
    Http_client right(host.base);
    right.set_credentials("admin", "s3cret");
    EXPECT_EQ(right.get("/db/tags.html").code, 200);
    EXPECT_EQ(right.get("/open1.bmp").code, 200);
    // The password is never written to the log.
    EXPECT_FALSE(log.contains("s3cret"));
}

TEST(Admin_pages, by_default_only_loopback_is_listened_at)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::MSG::Address own;
    // The test needs an IPv4 address of this machine other than loopback, as only such an address
    // can show that the server does not listen there. Without one it is skipped.
    own.get_one_own_address(nullptr);
    if (own.get_ip_version() != QV::MSG::IP_V4)
        GTEST_SKIP() << "the host has no address besides loopback";
    QV::DATA::Data_parameters parameters;
    // A bare port: the data module puts it on loopback.
    parameters.admin_http_address = std::to_string(free_port());
    Host host(parameters);
    ASSERT_NE(host.server, nullptr);
    const std::string port = std::to_string(host.server->get_port());
    Http_client local("http://127.0.0.1:" + port);
    EXPECT_EQ(local.get("/menu.html").code, 200);
    // The text form carries a port after a colon, which is cut off here so that the port of the
    // server can be put in its place.
    std::string address = own.to_string();
    address = address.substr(0, address.find(':'));
    Http_client remote("http://" + address + ":" + port);
    const Http_reply r = remote.get("/menu.html");
    // A code of 0 means that no HTTP reply came at all. Any real status, even an error, would
    // prove that the server was reached.
    EXPECT_EQ(r.code, 0) << "reached over " << address;
}

std::string test_file(const char* name)
{
    return std::string(VESK_TEST_SOURCE_DIR) + "/tls/" + name;
}

TEST(Admin_pages, credentials_off_loopback_travel_only_over_tls)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::DATA::Data_parameters parameters;
    parameters.admin_http_address = "0.0.0.0:" + std::to_string(free_port());
    parameters.admin_http_authentication = "admin:s3cret";
    {
        // Credentials without a certificate: the module must come up without an administration
        // server and log the reason. The block destroys this host before the next one is started
        // at the same address.
        Host refused(parameters);
        EXPECT_EQ(refused.server, nullptr);
        EXPECT_TRUE(log.contains("needs TLS"));
    }
    parameters.admin_http_certificate = test_file("test_certificate.pem");
    parameters.admin_http_key = test_file("test_key.pem");
    Host host(parameters);
    ASSERT_NE(host.server, nullptr);
    ASSERT_TRUE(host.server->is_tls());
    Http_client client(host.base);
    // The server's own certificate serves as the client's list of trusted authorities, so the
    // client accepts this certificate without any entry in the system's store.
    client.set_ca_file(test_file("test_certificate.pem"));
    client.set_credentials("admin", "s3cret");
    const Http_reply r = client.get("/sched/scheduler.html");
    EXPECT_EQ(r.code, 200) << r.error;
    // The session cookie of a TLS server never travels in the clear.
    EXPECT_NE(r.header("set-cookie").find("; Secure"), std::string::npos) << r.header("set-cookie");
    // Plain HTTP sent to the TLS port must not yield a page, even with the right credentials. The
    // failure may be a lost connection or an error status, so only 200 is ruled out.
    Http_client plain("http://127.0.0.1:" + std::to_string(host.server->get_port()));
    plain.set_credentials("admin", "s3cret");
    EXPECT_NE(plain.get("/menu.html").code, 200);
    parameters.admin_http_key = test_file("README");
    Host bad_key(parameters);
    EXPECT_EQ(bad_key.server, nullptr);
}

TEST(Admin_pages, pages_stay_quick_while_threads_store_and_read)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Host host;
    ASSERT_NE(host.server, nullptr);
    QV::DB::Database* database = host.data->get_database();
    // Both atomics are shared with the workers: stop is set by the test and polled once per turn,
    // stored is counted up by all eight.
    std::atomic<bool> stop{false};
    std::atomic<long> stored{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&, w] {
            int i = 0;
            while (!stop.load()) {
                QV::DB::Transaction* t = database->get_global_scope()->start_transaction();
                char name[32];
                // Each worker goes through 50 names of its own, w0_0 to w0_49 for the first, so
                // the eight use at most 400 names. From the 51st turn on, a worker stores again
                // under a name it has already used.
                std::snprintf(name, sizeof name, "w%d_%d", w, i++ % 50);
                const QV::DB::Tag tag = t->store(new Note, name);
                {
                    // The inner block ends the access before the transaction it reads through is
                    // committed and unpinned.
                    QV::DB::Access<Note> note(tag, t);
                    // ADD_FAILURE records the failure and goes on, so the transaction is still
                    // committed and unpinned.
                    if (!note.get_ptr())
                        ADD_FAILURE() << "a stored note cannot be read";
                }
                t->commit();
                t->unpin();
                ++stored;
            }
        });
    Http_client client(host.base);
    double slowest = 0;
    int pages = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    const char* paths[] = {"/db/tags.html", "/db/names.html", "/db/statistics.xml",
                           "/sched/scheduler.html", "/cache/cachemgr.html", "/menu.html"};
    // The deadline is looked at only between rounds of six pages, so the last round may run past
    // it.
    while (std::chrono::steady_clock::now() < until) {
        for (const char* path : paths) {
            const auto start = std::chrono::steady_clock::now();
            const Http_reply r = client.get(path);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            slowest = std::max(slowest, seconds);
            // Only EXPECT is used while the workers run. An ASSERT would return from the test with
            // joinable threads, and destroying those ends the whole program.
            EXPECT_EQ(r.code, 200) << path;
            ++pages;
        }
    }
    stop = true;
    for (std::thread& t : workers)
        t.join();
    EXPECT_GT(stored.load(), 0);
    // More than six pages means that at least a second round was made, so each path was fetched
    // more than once while the workers were storing.
    EXPECT_GT(pages, 6);
    // The pages share the system thread with garbage collection (every 0.1 s): a page may
    // not hold it anywhere near a second, even under the sanitizers.
    EXPECT_LT(slowest, 1.0);
}

TEST(Admin_pages, the_curl_program_reads_pages_and_posts_an_action)
{
    if (std::system("curl --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no curl program";
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Host host;
    ASSERT_NE(host.server, nullptr);
    // The port in the name keeps test programs that run at the same time out of each other's
    // files.
    const std::string dir = std::string(VESK_TEST_BINARY_DIR) + "/curl_" +
                            std::to_string(host.server->get_port());
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    const std::string jar = dir + "/cookies", page = dir + "/page", code = dir + "/code";
    // Gives the whole file as a string, or an empty string when it cannot be opened, in which case
    // the comparisons below fail.
    auto read = [](const std::string& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // The -b option reads the cookie jar and -c writes it back, which is how the session passes
    // from one curl process to the next. The body goes to the page file, so only the status
    // written by -w reaches standard output and the code file.
    const std::string fetch = "curl -s -c " + jar + " -b " + jar + " -o " + page +
                              " -w '%{http_code}' " + host.base + "/sched/scheduler.html > " + code;
    ASSERT_EQ(std::system(fetch.c_str()), 0);
    EXPECT_EQ(read(code), "200");
    const std::string token = Http_client::action_token(read(page));
    ASSERT_EQ(token.size(), 32u);
    // The --data option turns the request into a POST. The token comes from the page fetched
    // before and the matching session cookie from the jar, so the fetch has to run first.
    const std::string post = "curl -s -c " + jar + " -b " + jar + " -o " + page +
                             " -w '%{http_code}' --data action_token=" + token + " " + host.base +
                             "/sched/stop_scheduling.html > " + code;
    ASSERT_EQ(std::system(post.c_str()), 0);
    // Without the -f option curl exits with 0 for a reply of 403 too, so the exit status alone
    // would not show a refusal.
    EXPECT_EQ(read(code), "200");
    EXPECT_TRUE(has(read(page), "<tr><td>Accepting job delegations</td><td>no</td></tr>"));
    std::system(("rm -rf " + dir).c_str());
}

} // namespace
