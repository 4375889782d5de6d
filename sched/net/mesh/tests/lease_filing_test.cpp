// A host's lease that runs out before etcd filed the host under it: on a loaded machine with
// short leases, etcd may take longer than the lease lives between granting it and filing the
// host. A proxy between the host and its etcd revokes the lease a host files itself under just
// before that filing reaches etcd, which etcd then answers as it does for a lease that ran out.
#include "sched/msg/selector.h"
#include "sched/net/mesh/etcd.h"
#include "sched/net/mesh/mesh_cluster.h"
#include "sched/net/mesh/testing/cluster_processes.h"
#include "sched/net/mesh/testing/local_host.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QV;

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
        const int n = poll(&entry, 1, static_cast<int>(left * 1000) + 1);
        if (n > 0)
            return true;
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

// Forwards etcd's HTTP requests one connection at a time, each its own connection to etcd
// that etcd closes after its answer. Before a transaction that puts a key under a lease (a
// host filing itself) it revokes that lease, as often as it was allowed to.
class Lease_thief {
public:
    Lease_thief(const std::string& etcd, int thefts) : m_etcd(etcd), m_allowed(thefts) {}
    ~Lease_thief()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            close(m_listen);
    }

    bool start()
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listen, 16) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_endpoint = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        m_thread = std::thread([this] { run(); });
        return true;
    }
    const std::string& endpoint() const { return m_endpoint; }
    // Negative: every filing.
    void allow(int thefts) { m_allowed = thefts; }
    int stolen() const { return m_stolen; }

private:
    void run()
    {
        while (!m_stop) {
            if (!ready(m_listen, POLLIN, now() + 0.05))
                continue;
            const int client = accept(m_listen, nullptr, nullptr);
            if (client < 0)
                continue;
            serve(client);
            close(client);
        }
    }

    void serve(int client)
    {
        const double deadline = now() + LIMIT;
        std::string request;
        std::size_t head_end = std::string::npos;
        while ((head_end = request.find("\r\n\r\n")) == std::string::npos)
            if (request.size() > 65536 || !read_some(client, &request, deadline))
                return;
        std::string head;
        std::size_t body_size = 0;
        bool expects_continue = false;
        std::size_t at = 0;
        while (at < head_end) {
            std::size_t end = request.find("\r\n", at);
            const std::string line = request.substr(at, end - at);
            at = end + 2;
            const std::string name = lower(line.substr(0, line.find(':')));
            if (name == "content-length")
                body_size = std::strtoul(line.c_str() + line.find(':') + 1, nullptr, 10);
            if (name == "expect")
                expects_continue = true;
            if (name != "connection" && name != "expect" && name != "keep-alive")
                head += line + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        if (expects_continue && !write_all(client, "HTTP/1.1 100 Continue\r\n\r\n", deadline))
            return;
        std::string body = request.substr(head_end + 4);
        while (body.size() < body_size)
            if (!read_some(client, &body, deadline))
                return;
        steal_before(head, body);
        forward(client, head + body, deadline);
    }

    void steal_before(const std::string& head, const std::string& body)
    {
        const std::string marker = "\"lease\":\"";
        const std::size_t lease = body.find(marker);
        if (head.compare(0, 17, "POST /v3/kv/txn H") != 0 || lease == std::string::npos ||
            m_allowed == 0)
            return;
        if (m_allowed > 0)
            --m_allowed;
        NET::MESH::Etcd_client etcd(m_etcd, LIMIT);
        if (etcd.revoke_lease(std::strtoll(body.c_str() + lease + marker.size(), nullptr, 10)))
            ++m_stolen;
    }

    void forward(int client, const std::string& request, double deadline)
    {
        const std::size_t colon = m_etcd.rfind(':');
        sockaddr_in address;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(m_etcd.c_str() + colon + 1)));
        const int etcd = socket(AF_INET, SOCK_STREAM, 0);
        if (etcd < 0)
            return;
        if (connect(etcd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            write_all(etcd, request, deadline)) {
            std::string answer;
            while (read_some(etcd, &answer, deadline))
                ;
            write_all(client, answer, deadline);
        }
        close(etcd);
    }

    std::string m_etcd;
    std::string m_endpoint;
    int m_listen = -1;
    std::atomic<int> m_allowed;
    std::atomic<int> m_stolen{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class Lease_filing : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_etcd.start(&error)) << error;
        ASSERT_TRUE(NET::MESH::read_secret_file(
            m_folder.write_private("secret", "the-lease-secret-0123456789").c_str(),
            &m_options.secret, &error))
            << error;
        m_options.lease_ttl = 1;
        m_options.poll_interval = 0.05;
        m_options.listen_address.set_from_string("127.0.0.71:0");
    }

    // The lease etcd files `id` of `cluster` under, 0 when it is not filed.
    std::int64_t filed_under(const std::string& cluster, std::uint32_t id)
    {
        NET::MESH::Etcd_client etcd(m_etcd.endpoint(), LIMIT);
        std::vector<NET::MESH::Etcd_kv> kvs;
        EXPECT_TRUE(etcd.range_prefix(NET::MESH::members_prefix(cluster), &kvs))
            << etcd.get_error();
        for (const NET::MESH::Etcd_kv& kv : kvs)
            if (kv.key == NET::MESH::member_key(cluster, id))
                return kv.lease;
        return 0;
    }
    bool lease_alive(std::int64_t lease)
    {
        NET::MESH::Etcd_client etcd(m_etcd.endpoint(), LIMIT);
        bool alive = false;
        return etcd.keep_alive(lease, &alive) && alive;
    }

    NET::MESH::TESTING::Etcd_server m_etcd;
    NET::MESH::TESTING::Scratch_folder m_folder;
    NET::MESH::Mesh_options m_options;
};

TEST_F(Lease_filing, a_lease_that_ran_out_before_the_filing_is_taken_again)
{
    struct Case {
        const char* cluster;
        int thefts;
        // Rejoin with the id the counter handed out last.
        bool rejoin;
    };
    const Case cases[] = {{"once", 1, false}, {"twice", 2, false}, {"rejoin", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cluster);
        std::uint32_t expected = 1;
        NET::MESH::Mesh_options options = m_options;
        options.cluster_name = c.cluster;
        if (c.rejoin) {
            NET::MESH::Etcd_client etcd(m_etcd.endpoint(), LIMIT);
            ASSERT_TRUE(etcd.next_id(NET::MESH::counter_key(c.cluster), &expected));
            options.requested_id = expected;
        }
        Lease_thief thief(m_etcd.endpoint(), c.thefts);
        ASSERT_TRUE(thief.start());
        options.etcd_endpoint = thief.endpoint();
        NET::MESH::TESTING::Local_host host;
        ASSERT_TRUE(host.start(options)) << host.cluster()->get_error();
        EXPECT_EQ(thief.stolen(), c.thefts);
        EXPECT_EQ(host.cluster()->get_own_id(), expected);
        const std::int64_t lease = filed_under(c.cluster, expected);
        EXPECT_NE(lease, 0);
        EXPECT_TRUE(lease_alive(lease));
    }
}

TEST_F(Lease_filing, a_host_whose_every_lease_runs_out_before_the_filing_says_so)
{
    Lease_thief thief(m_etcd.endpoint(), -1);
    ASSERT_TRUE(thief.start());
    m_options.etcd_endpoint = thief.endpoint();
    m_options.cluster_name = "never";
    NET::MESH::TESTING::Local_host host;
    ASSERT_FALSE(host.start(m_options));
    EXPECT_EQ(host.cluster()->get_error(),
              "The lease of host 1 ran out before etcd filed the host under it, 5 times: etcd "
              "answered with HTTP status 404: etcdserver: requested lease not found. Leases of "
              "1 s are too short for this etcd.");
    EXPECT_EQ(filed_under("never", 1), 0);
}

} // namespace

namespace {

TEST_F(Lease_filing, a_host_whose_lease_lapsed_files_itself_again_though_new_leases_run_out)
{
    Lease_thief thief(m_etcd.endpoint(), 0);
    ASSERT_TRUE(thief.start());
    m_options.etcd_endpoint = thief.endpoint();
    m_options.cluster_name = "lapse";
    NET::MESH::TESTING::Local_host host;
    ASSERT_TRUE(host.start(m_options)) << host.cluster()->get_error();
    const std::int64_t first = filed_under("lapse", 1);
    ASSERT_NE(first, 0);
    // The host's own lease goes as if it had hung, and its next two run out before filing.
    thief.allow(2);
    NET::MESH::Etcd_client etcd(m_etcd.endpoint(), LIMIT);
    ASSERT_TRUE(etcd.revoke_lease(first));
    const double end = now() + LIMIT;
    std::int64_t lease = 0;
    while (now() < end && !((lease = filed_under("lapse", 1)) != 0 && lease_alive(lease)))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(lease, 0);
    EXPECT_NE(lease, first);
    EXPECT_EQ(thief.stolen(), 2);
}

} // namespace
