// An HTTP proxy between hosts and their etcd server, in the test's own process, that can do
// to a host's requests what a loaded machine or a broken network does to them: revoke the
// lease a filing goes under just before etcd gets the filing, answer late, or answer nothing
// at all.
#ifndef SCHED_NET_MESH_TESTING_ETCD_PROXY_H
#define SCHED_NET_MESH_TESTING_ETCD_PROXY_H

#include <netinet/in.h>

#include <atomic>
#include <string>
#include <thread>

namespace QV {
namespace NET {
namespace MESH {
namespace TESTING {

// Forwards one connection at a time, each its own connection to etcd that etcd closes after
// its answer.
class Etcd_proxy {
public:
    // `etcd`: "http://ADDRESS:PORT", an IPv4 address the proxy listens on as well. `thefts`:
    // as steal_leases.
    explicit Etcd_proxy(const std::string& etcd, int thefts = 0);
    ~Etcd_proxy();
    Etcd_proxy(const Etcd_proxy&) = delete;
    Etcd_proxy& operator=(const Etcd_proxy&) = delete;

    bool start();
    const std::string& endpoint() const { return m_endpoint; }
    // Revokes the lease of the next `thefts` filings under a lease just before each reaches
    // etcd; negative: of every filing.
    void steal_leases(int thefts) { m_allowed = thefts; }
    int stolen() const { return m_stolen; }
    enum class Cut {
        NONE,
        // Every request's connection is closed unread, as when etcd is out of reach.
        REFUSED,
        // Etcd gets every request, but its answers are lost.
        ANSWERS_LOST,
    };
    void cut(Cut how) { m_cut = how; }
    // Holds each of the next `count` answers back for `seconds` before it goes on, as a
    // loaded machine's etcd answers late.
    void delay_answers(int count, double seconds)
    {
        m_delay = seconds;
        m_delayed = count;
    }

private:
    sockaddr_in etcd_address() const;
    void run();
    void serve(int client);
    void steal_before(const std::string& head, const std::string& body);
    void forward(int client, const std::string& request, double deadline);

    std::string m_etcd;
    std::string m_endpoint;
    int m_listen = -1;
    std::atomic<int> m_allowed;
    std::atomic<int> m_stolen{0};
    std::atomic<Cut> m_cut{Cut::NONE};
    std::atomic<int> m_delayed{0};
    std::atomic<double> m_delay{0.0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace TESTING
} // namespace MESH
} // namespace NET
} // namespace QV

#endif
