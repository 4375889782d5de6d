// The fixture of tests that run host processes of one program joined into one cluster: the
// cluster's etcd server starts before each test, and every host still running afterwards must
// leave cleanly, so that a leak or a data race its sanitizer found shows in its exit status.
#ifndef SCHED_NET_MESH_TESTING_HOST_CLUSTER_FIXTURE_H
#define SCHED_NET_MESH_TESTING_HOST_CLUSTER_FIXTURE_H

#include "sched/net/mesh/etcd.h"
#include "sched/net/mesh/testing/cluster_processes.h"
#include "sched/net/mesh/testing/etcd_proxy.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace QV {
namespace NET {
namespace MESH {
namespace TESTING {

class Host_cluster_test : public ::testing::Test {
protected:
    // `limit`: the seconds any one wait of the test's helpers and of the hosts' end may take.
    explicit Host_cluster_test(std::string program, bool isolate = false, double limit = 10.0)
        : m_cluster(std::move(program), isolate), m_limit(limit)
    {
    }

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_cluster.start(&error)) << error;
    }
    void TearDown() override
    {
        for (int status : m_cluster.stop(m_limit))
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "a host ended: " << describe_status(status);
    }

    // The host started id-th, counted from 1; while none leaves, its id in the cluster.
    Process* host(int id) const { return m_cluster.host(static_cast<size_t>(id - 1)); }
    Process* start_host(int slot, const std::map<std::string, std::string>& extra = {},
                        std::string* first_line = nullptr)
    {
        return m_cluster.start_host(slot, extra, first_line);
    }
    bool wait_all(Process* process, std::set<std::string> lines) const
    {
        return Host_cluster::wait_all(process, std::move(lines), m_limit);
    }
    static bool wait_all(Process* process, std::set<std::string> lines, double seconds)
    {
        return Host_cluster::wait_all(process, std::move(lines), seconds);
    }
    static std::vector<std::string> lines_starting(Process* process, const std::string& prefix)
    {
        return Host_cluster::lines_starting(process, prefix);
    }
    // The variables of a host that reaches etcd through m_proxy, made on the first call.
    std::map<std::string, std::string> through_proxy()
    {
        if (!m_proxy) {
            m_proxy.reset(new Etcd_proxy(m_cluster.environment().at("VESK_CLUSTER_ETCD")));
            EXPECT_TRUE(m_proxy->start());
        }
        return {{"VESK_CLUSTER_ETCD", m_proxy->endpoint()}};
    }

    // Waits until etcd holds no record of any of the hosts, which it drops once their leases
    // ran out; false after the limit. A loaded etcd may revoke a lease seconds after it ran
    // out, and a stopped host that goes on before then keeps its record.
    bool until_etcd_dropped(const std::set<std::uint32_t>& ids) const
    {
        const std::map<std::string, std::string> variables = m_cluster.environment();
        const std::string& cluster = variables.at("VESK_CLUSTER_NAME");
        Etcd_client etcd(variables.at("VESK_CLUSTER_ETCD"), m_limit);
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(m_limit);
        do {
            std::vector<Etcd_kv> kvs;
            if (etcd.range_prefix(members_prefix(cluster), &kvs) &&
                std::none_of(kvs.begin(), kvs.end(), [&](const Etcd_kv& kv) {
                    return ids.count(id_of_member_key(cluster, kv.key)) != 0;
                }))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        ADD_FAILURE() << "etcd still files a stopped host: " << etcd.get_error();
        return false;
    }

    // Goes after the hosts, which leave the cluster through it.
    std::unique_ptr<Etcd_proxy> m_proxy;
    Host_cluster m_cluster;
    const double m_limit;
};

} // namespace TESTING
} // namespace MESH
} // namespace NET
} // namespace QV

#endif
