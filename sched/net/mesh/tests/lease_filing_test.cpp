// A host's lease that runs out before etcd filed the host under it: on a loaded machine with
// short leases, etcd may take longer than the lease lives between granting it and filing the
// host. A proxy between the host and its etcd revokes the lease a host files itself under just
// before that filing reaches etcd, which etcd then answers as it does for a lease that ran out.
#include "base/log/testing/log_capture.h"
#include "sched/msg/selector.h"
#include "sched/net/mesh/etcd.h"
#include "sched/net/mesh/mesh_cluster.h"
#include "sched/net/mesh/testing/cluster_processes.h"
#include "sched/net/mesh/testing/etcd_proxy.h"
#include "sched/net/mesh/testing/local_host.h"

#include <gtest/gtest.h>

#include <chrono>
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
        NET::MESH::TESTING::Etcd_proxy thief(m_etcd.endpoint(), c.thefts);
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
    NET::MESH::TESTING::Etcd_proxy thief(m_etcd.endpoint(), -1);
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
    NET::MESH::TESTING::Etcd_proxy thief(m_etcd.endpoint(), 0);
    ASSERT_TRUE(thief.start());
    m_options.etcd_endpoint = thief.endpoint();
    m_options.cluster_name = "lapse";
    NET::MESH::TESTING::Local_host host;
    ASSERT_TRUE(host.start(m_options)) << host.cluster()->get_error();
    const std::int64_t first = filed_under("lapse", 1);
    ASSERT_NE(first, 0);
    // The host's own lease goes as if it had hung, and its next two run out before filing.
    thief.steal_leases(2);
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

namespace {

// Cut off from etcd for longer than its lease lives, a host says so once, however long the
// cut lasts, and files itself under a fresh lease when etcd answers again.
TEST_F(Lease_filing, a_host_cut_off_from_etcd_says_so_once_and_files_itself_again)
{
    LOG::TESTING::Log_capture log(0xFFF);
    NET::MESH::TESTING::Etcd_proxy proxy(m_etcd.endpoint());
    ASSERT_TRUE(proxy.start());
    m_options.etcd_endpoint = proxy.endpoint();
    m_options.cluster_name = "cut";
    NET::MESH::TESTING::Local_host host;
    ASSERT_TRUE(host.start(m_options)) << host.cluster()->get_error();
    const std::int64_t first = filed_under("cut", 1);
    ASSERT_NE(first, 0);
    const std::string told = "this host counts itself out of the cluster until etcd answers";
    proxy.cut(NET::MESH::TESTING::Etcd_proxy::Cut::REFUSED);
    double end = now() + LIMIT;
    while (now() < end && !log.contains(told))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(log.contains(told));
    // Two more lease times cut off.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    proxy.cut(NET::MESH::TESTING::Etcd_proxy::Cut::NONE);
    end = now() + LIMIT;
    std::int64_t lease = 0;
    while (now() < end && !((lease = filed_under("cut", 1)) != 0 && lease != first &&
                            lease_alive(lease)))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(lease, first);
    EXPECT_TRUE(lease_alive(lease));
    EXPECT_EQ(log.count(LOG::SEV_WARNING, told), 1);
    EXPECT_TRUE(log.contains("etcd could not be reached for "));
}

} // namespace

namespace {

// A loaded machine's etcd answers the host's start late: the lease runs from its grant, so the
// first renewal is due a third of the lease time after the grant, not after the filing. A host
// that waited that long again from the end of its start let its first lease run out.
TEST_F(Lease_filing, a_host_whose_start_was_answered_late_renews_its_first_lease_in_time)
{
    NET::MESH::TESTING::Etcd_proxy proxy(m_etcd.endpoint());
    ASSERT_TRUE(proxy.start());
    m_options.etcd_endpoint = proxy.endpoint();
    m_options.cluster_name = "late";
    m_options.lease_ttl = 4;
    // The id's read and claim, the grant and the filing: the lease is 3.4 s old when the
    // start returns, and a renewal timed from there would come at 4.7 s.
    proxy.delay_answers(4, 1.7);
    NET::MESH::TESTING::Local_host host;
    ASSERT_TRUE(host.start(m_options)) << host.cluster()->get_error();
    const double started = now();
    const std::int64_t first = filed_under("late", 1);
    ASSERT_NE(first, 0);
    // Until well after the first lease would have run out and etcd revoked it, the host stays
    // filed under it; only ranges are read here, which renew nothing.
    std::int64_t filed = first;
    while (now() < started + 3.0 && (filed = filed_under("late", 1)) == first)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(filed, first);
}

} // namespace
