/*
 * A single thread accepts one connection at a time, reads a whole HTTP request from it, may revoke
 * the lease the request names, passes the request to etcd and hands the answer back before it
 * accepts the next. The test steers that thread through atomics, which are read at the step that
 * needs them, so a change can still affect a request already being served. The endpoint is known
 * only after a successful start. The destructor ends the thread before it closes the listening
 * socket.
 */
#include "sched/net/mesh/testing/etcd_proxy.h"

#include "sched/net/mesh/etcd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace QV {
namespace NET {
namespace MESH {
namespace TESTING {

namespace {

// Seconds for one client connection, set once as a deadline in serve() and shared by each read and
// write after it. An answer held back uses up the same time, so a delay longer than what is left
// loses the answer.
const double LIMIT = 10.0;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until fd is ready for `events`, at most until `deadline`.
bool ready(int fd, short events, double deadline)
{
    for (;;) {
        const double left = deadline - now();
        if (left <= 0)
            return false;
        pollfd entry = {fd, events, 0};
        // The cast rounds down, so one is added: with 0.4 ms left the wait is 1 ms, not a zero
        // timeout that would spin until the deadline.
        const int n = poll(&entry, 1, static_cast<int>(left * 1000) + 1);
        if (n > 0)
            return true;
        // After a timeout or an interrupting signal the loop goes round and works out the time
        // left afresh, so signals cannot stretch the wait.
        if (n < 0 && errno != EINTR)
            return false;
    }
}

bool write_all(int fd, const std::string& bytes, double deadline)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!ready(fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL turns a closed peer into an error here; SIGPIPE would by default end the
        // whole test process. A short send is normal and the loop goes on from done.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Appends what arrives; false at the end of the stream, an error or the deadline.
bool read_some(int fd, std::string* into, double deadline)
{
    if (!ready(fd, POLLIN, deadline))
        return false;
    char buffer[16384];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    into->append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

Etcd_proxy::Etcd_proxy(const std::string& etcd, int thefts) : m_etcd(etcd), m_allowed(thefts) {}

Etcd_proxy::~Etcd_proxy()
{
    // An idle thread sees the flag within about 0.05 s, while one inside serve() finishes with its
    // request first. Joining before the close keeps the thread from using a descriptor number that
    // may already belong to something else.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        close(m_listen);
}

bool Etcd_proxy::start()
{
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = etcd_address();
    // Port 0 lets the kernel pick a free port, which getsockname() reads back for the endpoint. On
    // failure no thread runs, and the destructor closes the socket if there is one.
    address.sin_port = 0;
    char text[INET_ADDRSTRLEN];
    socklen_t length = sizeof address;
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_listen, 16) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        !inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
        return false;
    m_endpoint = std::string("http://") + text + ":" + std::to_string(ntohs(address.sin_port));
    m_thread = std::thread([this] { run(); });
    return true;
}

sockaddr_in Etcd_proxy::etcd_address() const
{
    // "http://A.B.C.D:PORT"; where it listens, hosts in network namespaces of their own reach
    // this proxy as well.
    const std::size_t start = m_etcd.find("//") + 2;
    const std::size_t colon = m_etcd.rfind(':');
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, m_etcd.substr(start, colon - start).c_str(), &address.sin_addr) != 1)
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(m_etcd.c_str() + colon + 1)));
    return address;
}

void Etcd_proxy::run()
{
    while (!m_stop) {
        if (!ready(m_listen, POLLIN, now() + 0.05))
            continue;
        const int client = accept(m_listen, nullptr, nullptr);
        if (client < 0)
            continue;
        // The cut is read here and again in forward(), so one set while a request is under way can
        // still lose that request's answer.
        if (m_cut != Cut::REFUSED)
            serve(client);
        close(client);
    }
}

void Etcd_proxy::serve(int client)
{
    const double deadline = now() + LIMIT;
    std::string request;
    std::size_t head_end = std::string::npos;
    // The size is checked before each read, so an unfinished head may pass 65536 bytes by up to
    // one buffer before it is given up.
    while ((head_end = request.find("\r\n\r\n")) == std::string::npos)
        if (request.size() > 65536 || !read_some(client, &request, deadline))
            return;
    std::string head;
    std::size_t body_size = 0;
    bool expects_continue = false;
    std::size_t at = 0;
    // The last header's line end is the first half of the blank-line marker, so at then steps past
    // head_end and the loop stops. The request line has no header name that matches and is copied
    // like the others.
    while (at < head_end) {
        std::size_t end = request.find("\r\n", at);
        const std::string line = request.substr(at, end - at);
        at = end + 2;
        const std::string name = lower(line.substr(0, line.find(':')));
        if (name == "content-length")
            body_size = std::strtoul(line.c_str() + line.find(':') + 1, nullptr, 10);
        if (name == "expect")
            expects_continue = true;
        // Connection headers are replaced by "close" because forward() takes the end of etcd's
        // stream as the end of the answer. Expect is dropped because the proxy answers it itself,
        // below.
        if (name != "connection" && name != "expect" && name != "keep-alive")
            head += line + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    // A client that sent Expect may hold its body back until it gets this, and the loop below
    // would wait for that body in vain.
    if (expects_continue && !write_all(client, "HTTP/1.1 100 Continue\r\n\r\n", deadline))
        return;
    std::string body = request.substr(head_end + 4);
    while (body.size() < body_size)
        if (!read_some(client, &body, deadline))
            return;
    // The revocation has to finish before the forwarding starts, so that etcd meets the
    // transaction with its lease already gone.
    steal_before(head, body);
    forward(client, head + body, deadline);
}

void Etcd_proxy::steal_before(const std::string& head, const std::string& body)
{
    const std::string marker = "\"lease\":\"";
    const std::size_t lease = body.find(marker);
    // The 17 characters include the space and the H of "HTTP", so a longer path does not match.
    // Only the first lease in the body counts; strtoll stops at its closing quote.
    if (head.compare(0, 17, "POST /v3/kv/txn H") != 0 || lease == std::string::npos ||
        m_allowed == 0)
        return;
    // A negative allowance is never counted down and so does not run out. A positive one is used
    // up even if the revocation fails, while m_stolen counts successes only.
    if (m_allowed > 0)
        --m_allowed;
    NET::MESH::Etcd_client etcd(m_etcd, LIMIT);
    if (etcd.revoke_lease(std::strtoll(body.c_str() + lease + marker.size(), nullptr, 10)))
        ++m_stolen;
}

void Etcd_proxy::forward(int client, const std::string& request, double deadline)
{
    const sockaddr_in address = etcd_address();
    const int etcd = socket(AF_INET, SOCK_STREAM, 0);
    if (etcd < 0)
        return;
    if (connect(etcd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        write_all(etcd, request, deadline)) {
        std::string answer;
        while (read_some(etcd, &answer, deadline))
            ;
        // Testing the count before taking one keeps it from sinking below zero: after a count of
        // 2, two answers are held and the third finds 0.
        if (m_delayed.load() > 0 && m_delayed.fetch_sub(1) > 0) {
            const double until = now() + m_delay.load();
            // Sleeping in short steps lets the destructor cut the delay short.
            while (!m_stop && now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Etcd has already acted on the request by now; the client just sees its connection close
        // without a byte.
        if (m_cut != Cut::ANSWERS_LOST)
            write_all(client, answer, deadline);
    }
    close(etcd);
}

} // namespace TESTING
} // namespace MESH
} // namespace NET
} // namespace QV
