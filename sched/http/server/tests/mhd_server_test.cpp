/*
 * Runs the HTTP server on a selector loop in a separate thread and checks it from the test thread
 * with real clients: replies, action tokens, size limits, idle connections, failed logins and bad
 * addresses. The fixture installs its pages first and starts nothing until a test calls run(),
 * which leaves room for settings that must come earlier. A request then travels from the client
 * through the server to a method of Pages on the loop's thread, and the test judges the reply or
 * the shared action counter. The loop has to be finished and its thread joined before the server
 * goes away.
 */
#include "sched/http/server/mhd_server.h"

#include "base/log/testing/log_capture.h"
#include "sched/http/handlers.h"
#include "sched/http/testing/http_client.h"
#include "sched/msg/selector.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using QV::HTTP::TESTING::Http_client;
using QV::HTTP::TESTING::Http_reply;

namespace {

// The pages of the tests: an echo of the request, and an action that counts.
struct Pages {
    // Writes the request line, the arguments by index until get_argument returns false, the probe
    // header and the kind of thread, in a fixed order, so that tests can compare the whole body.
    // Text from the request is passed as an argument to printf and not as its format, so a percent
    // sign in it does no harm.
    bool echo(QV::HTTP::Connection* c)
    {
        QV::HTTP::Request* r = c->get_request();
        c->get_response()->set_header("Content-Type", "text/plain");
        c->printf("%s %s\n", r->get_method(), r->get_url());
        const char* name;
        const char* value;
        for (unsigned int i = 0; r->get_argument(i, &name, &value); ++i)
            c->printf("%s=%s\n", name, value);
        const char* agent = r->get_header("x-probe");
        c->printf("probe=%s\n", agent ? agent : "(none)");
        c->printf("thread=%s\n", std::this_thread::get_id() == selector_thread ? "selector" : "other");
        return true;
    }
    bool form(QV::HTTP::Connection* c)
    {
        c->get_response()->set_header("Content-Type", "text/html");
        QV::HTTP::print_action_button(c, "/act.html", "Act");
        return true;
    }
    // Counts only when check_action accepts the request. The method sets no status itself; the
    // tests expect 403 on the refused path.
    bool act(QV::HTTP::Connection* c)
    {
        if (QV::HTTP::check_action(c)) {
            ++actions;
            c->printf("done %d", actions.load());
        } else {
            c->printf("%s", QV::HTTP::REFUSED_ACTION);
        }
        return true;
    }
    // Produces 300 lines of 1000 characters and a newline, 300 * 1001 = 300300 bytes, to show that
    // a long body arrives complete.
    bool big(QV::HTTP::Connection* c)
    {
        const std::string line(1000, 'x');
        for (int i = 0; i < 300; ++i)
            c->printf("%s\n", line.c_str());
        return true;
    }
    // Atomic because the loop's thread counts it up while the test thread reads it.
    std::atomic<int> actions{0};
    // Set by the loop's thread before it enters the loop, so it is in place before the first
    // request is handled, and echo reads it on that same thread.
    std::thread::id selector_thread;
};

class Server_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.reset(new QV::HTTP::Mhd_server(&selector));
        QV::HTTP::install_callback(server.get(), "/", "echo.html", &pages, &Pages::echo);
        QV::HTTP::install_callback(server.get(), "/", "form.html", &pages, &Pages::form);
        QV::HTTP::install_callback(server.get(), "/", "act.html", &pages, &Pages::act);
        QV::HTTP::install_callback(server.get(), "/", "big.html", &pages, &Pages::big);
    }
    // Port 0 lets the system choose a free port, which is known only after start; hence base is
    // built last. A failing ASSERT leaves just this method and not the test, and then thread may
    // never have been started.
    void run()
    {
        ASSERT_EQ(server->start("127.0.0.1:0"), 0);
        ASSERT_NE(server->get_port(), 0);
        thread = std::thread([this] {
            pages.selector_thread = std::this_thread::get_id();
            selector.loop();
        });
        base = "http://127.0.0.1:" + std::to_string(server->get_port());
    }
    // The thread is joinable only if run() got as far as starting it, so a test that failed
    // earlier is torn down too.
    void TearDown() override
    {
        if (thread.joinable()) {
            selector.finish();
            thread.join();
        }
        // The callbacks refer to pages, which is declared after server and would be destroyed
        // before it. Resetting here ends the server while pages and selector still exist.
        server.reset();
    }

    QV::MSG::Selector_impl selector;
    std::unique_ptr<QV::HTTP::Mhd_server> server;
    Pages pages;
    std::thread thread;
    std::string base;
};

TEST_F(Server_test, answers_pages_on_the_selector_thread_with_their_arguments_and_headers)
{
    run();
    Http_client client(base);
    // The repeated argument must come back twice and in its place, %20 must arrive as a space, and
    // an argument with an empty value must not be lost.
    Http_reply r = client.get("/echo.html?a=1&b=x%20y&a=2&empty=", {"X-Probe: here"});
    ASSERT_EQ(r.code, 200) << r.error;
    EXPECT_EQ(r.header("content-type"), "text/plain");
    EXPECT_EQ(r.body, "GET /echo.html\na=1\nb=x y\na=2\nempty=\nprobe=here\nthread=selector\n");
    Http_reply posted = client.post("/echo.html?q=1", {{"f", "a&b"}, {"g", "<>"}});
    ASSERT_EQ(posted.code, 200) << posted.error;
    // Arguments from the query come before the fields of the form. The probe header belonged to
    // the first request only and must not stick to the client.
    EXPECT_EQ(posted.body, "POST /echo.html\nq=1\nf=a&b\ng=<>\nprobe=(none)\nthread=selector\n");
    Http_reply big = client.get("/big.html");
    ASSERT_EQ(big.code, 200) << big.error;
    EXPECT_EQ(big.body.size(), 300u * 1001u);
}

TEST_F(Server_test, unknown_paths_get_404_with_the_path_escaped)
{
    run();
    Http_client client(base);
    Http_reply r = client.get("/%3Cscript%3E.html");
    EXPECT_EQ(r.code, 404) << r.error;
    EXPECT_NE(r.body.find("The requested URL /&lt;script&gt;.html was not found"),
              std::string::npos)
        << r.body;
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);
}

TEST_F(Server_test, actions_need_a_post_with_the_token_of_the_same_session)
{
    run();
    Http_client client(base);
    Http_reply form = client.get("/form.html");
    ASSERT_EQ(form.code, 200) << form.error;
    const std::string token = Http_client::action_token(form.body);
    ASSERT_EQ(token.size(), 32u) << form.body;
    const std::string cookie = form.header("set-cookie");
    EXPECT_NE(cookie.find("vesk_session="), std::string::npos);
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

    // A GET, even one that carries the token, never acts.
    EXPECT_EQ(client.get("/act.html?action_token=" + token).code, 403);
    // Differs from the token in the first character only: a leading 0 becomes 1 and anything else
    // becomes 0, so the length stays right and the two can never be equal.
    const std::string wrong = (token[0] == '0' ? "1" : "0") + token.substr(1);
    EXPECT_EQ(client.post("/act.html", {{"action_token", wrong}}).code, 403);
    EXPECT_EQ(client.post("/act.html", {}).code, 403);
    // Checked after all the refusals above, so a request that got a 403 but was counted all the
    // same is noticed.
    EXPECT_EQ(pages.actions.load(), 0);
    Http_reply done = client.post("/act.html", {{"action_token", token}});
    EXPECT_EQ(done.code, 200) << done.error;
    EXPECT_EQ(done.body, "done 1");
    // The second page of one session shows the same token.
    EXPECT_EQ(Http_client::action_token(client.get("/form.html").body), token);

    // Another browser (no cookie of the session) cannot use the token.
    Http_client other(base);
    Http_reply refused = other.post("/act.html", {{"action_token", token}});
    EXPECT_EQ(refused.code, 403);
    EXPECT_NE(refused.body.find("Nothing was changed"), std::string::npos);
    // Still 1 from the accepted post, so the stranger's request did not count.
    EXPECT_EQ(pages.actions.load(), 1);
}

TEST_F(Server_test, oversized_and_unknown_requests_are_refused_with_a_status)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    run();
    Http_client client(base);
    EXPECT_EQ(client.post("/echo.html", {{"f", std::string(100000, 'x')}}).code, 413);
    Http_reply huge = client.get("/echo.html", {"X-Probe: " + std::string(40000, 'y')});
    // A server may answer that the headers are too large or close the connection while the client
    // is still sending; the second gives code 0. All three outcomes count as refused.
    EXPECT_TRUE(huge.code == 431 || huge.code == 413 || huge.code == 0) << huge.code;
    // The server still answers after both.
    EXPECT_EQ(client.get("/echo.html").code, 200);
}

// A TCP connection to the loopback port that sends nothing.
int connect_idle(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until the server closed every connection (end of stream or reset), within the
// deadline; true when all were closed.
bool wait_closed_by_server(const std::vector<int>& fds, std::chrono::seconds deadline)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::vector<bool> closed(fds.size(), false);
    size_t left = fds.size();
    while (left > 0 && std::chrono::steady_clock::now() < until) {
        // The poll set is rebuilt in each round from the sockets still open, and index leads back
        // from a place in it to the place in fds. With sockets 0 and 2 closed out of four, waiting
        // holds 1 and 3 and index is {1, 3}.
        std::vector<pollfd> waiting;
        std::vector<size_t> index;
        for (size_t i = 0; i < fds.size(); ++i)
            if (!closed[i]) {
                waiting.push_back({fds[i], POLLIN, 0});
                index.push_back(i);
            }
        // Waiting at most 200 ms at a time lets the loop look at the deadline again. A timeout and
        // an interrupted call both just start the next round.
        if (::poll(waiting.data(), waiting.size(), 200) <= 0)
            continue;
        for (size_t k = 0; k < waiting.size(); ++k) {
            if (!waiting[k].revents)
                continue;
            char byte;
            const ssize_t n = ::recv(waiting[k].fd, &byte, 1, MSG_DONTWAIT);
            // Zero bytes mean an orderly end and an error other than "would block" means a reset.
            // If a byte was read, the server has sent something, and the socket stays in the set
            // until its end is seen.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                closed[index[k]] = true;
                --left;
            }
        }
    }
    return left == 0;
}

// Idle clients fill the connection limit (64) and more wait in the listen queue; once the
// server has timed them all out it still answers a page.
TEST_F(Server_test, keeps_accepting_after_idle_connections_outlast_their_idle_time)
{
    // Set before run() so that the server starts with it.
    server->set_idle_seconds(1);
    run();
    // 64 fills the limit exactly. With 200, another 136 clients are waiting, and at 64 at a time
    // they need four turns (64 + 64 + 64 + 8), so the deadline below is far longer than one idle
    // time.
    for (int held : {64, 200}) {
        SCOPED_TRACE(held);
        std::vector<int> fds;
        for (int i = 0; i < held; ++i) {
            const int fd = connect_idle(server->get_port());
            ASSERT_GE(fd, 0) << "connection " << i;
            fds.push_back(fd);
        }
        const bool all_closed = wait_closed_by_server(fds, std::chrono::seconds(120));
        // The sockets are closed before the ASSERT, which would otherwise return with all of them
        // open.
        for (int fd : fds)
            ::close(fd);
        ASSERT_TRUE(all_closed);
        Http_client client(base);
        Http_reply page = client.get("/echo.html");
        EXPECT_EQ(page.code, 200) << page.error;
    }
}

// The server names each request's client, so that failed logins are counted per address.
TEST(Mhd_server, failed_logins_over_http_are_slowed_down)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::MSG::Selector_impl selector;
    QV::HTTP::Mhd_server server(&selector);
    // Handed over to the server as a raw pointer below and not deleted here.
    auto* guard = new QV::HTTP::Authentication_handler("/", "Admin");
    guard->add_user("admin", "secret");
    guard->set_clock([] { return 50.0; }); // the lock never runs out here
    server.install_request_handler(guard);
    ASSERT_EQ(server.start("127.0.0.1:0"), 0);
    std::thread loop([&selector] { selector.loop(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.get_port());
    Http_client client(base);
    client.set_credentials("admin", "guess");
    // Each of the free failures is answered with a plain 401; they use up the allowance for this
    // client's address.
    for (unsigned i = 0; i < QV::HTTP::Authentication_handler::FREE_FAILURES; ++i)
        EXPECT_EQ(client.get("/x.html").code, 401) << i;
    client.set_credentials("admin", "secret");
    // The credentials are right this time, yet the reply is 429: the lock holds for the address,
    // whatever password comes next. Retry-After must tell the client how long to wait.
    Http_reply locked = client.get("/x.html");
    EXPECT_EQ(locked.code, 429) << locked.error;
    EXPECT_FALSE(locked.header("retry-after").empty());
    // The loop ends and its thread is joined before the server, a local variable, is destroyed.
    // Only EXPECT stands between the start of the thread and this point, so the join is always
    // reached.
    selector.finish();
    loop.join();
}

TEST(Mhd_server, refuses_what_it_cannot_listen_at)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::MSG::Selector_impl selector;
    // An empty address, a port that is not a number, and an IPv6 address whose bracket is never
    // closed.
    const char* bad[] = {"", "nonsense:x", "[::1"};
    for (const char* address : bad) {
        QV::HTTP::Mhd_server server(&selector);
        EXPECT_LT(server.start(address), 0) << address;
    }
    QV::HTTP::Mhd_server first(&selector);
    ASSERT_EQ(first.start("127.0.0.1:0"), 0);
    // A running server refuses a second start, even though port 0 could always be given another
    // free port.
    EXPECT_LT(first.start("127.0.0.1:0"), 0);
    QV::HTTP::Mhd_server second(&selector);
    // No loop runs in this test: start itself takes the port, so a second server already finds it
    // in use.
    const std::string taken = "127.0.0.1:" + std::to_string(first.get_port());
    EXPECT_LT(second.start(taken.c_str()), 0);
    EXPECT_TRUE(log.contains("cannot listen at"));
}

TEST(Mhd_server, the_module_creates_servers_on_a_selector)
{
    QV::SYSTEM::Access_module<QV::HTTP::Http_module, QV::SYSTEM::OPTIONAL> module;
    ASSERT_EQ(module.get_status(), QV::SYSTEM::INITIALIZED);
    QV::MSG::Selector_impl selector;
    std::unique_ptr<QV::HTTP::Server> server(module->create_server(&selector));
    ASSERT_NE(server, nullptr);
    // Without a selector there is nothing to run a server on, and the module returns null.
    EXPECT_EQ(module->create_server(nullptr), nullptr);
}

} // namespace
