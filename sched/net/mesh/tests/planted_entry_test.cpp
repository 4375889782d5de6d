// Entries that someone who can write to etcd but holds no secret plants under the cluster's
// prefix, under the id of a synchronizer that left: were they counted, every host would take
// the planted entry for its synchronizer (the lowest id) and wait on a host that never answers.
#include "base/log/testing/log_capture.h"
#include "sched/net/mesh/etcd.h"
#include "sched/net/mesh/mesh_cluster.h"
#include "sched/net/mesh/testing/cluster_processes.h"
#include "sched/net/mesh/testing/local_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QV;
using NET::MESH::Etcd_client;
using NET::MESH::Etcd_kv;
using NET::MESH::Member_record;
using NET::MESH::TESTING::Local_host;

const double LIMIT = 10.0;
const char CLUSTER[] = "planted";

bool eventually(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(LIMIT);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class Planted_entry : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_etcd.start(&error)) << error;
        ASSERT_TRUE(NET::MESH::read_secret_file(
            m_folder.write_private("secret", "the-planted-secret-0123456789").c_str(),
            &m_options.secret, &error))
            << error;
        m_options.etcd_endpoint = m_etcd.endpoint();
        m_options.cluster_name = CLUSTER;
        m_options.lease_ttl = 2;
        m_options.poll_interval = 0.05;
        m_options.listen_address.set_from_string("127.0.0.72:0");
    }

    // The entry etcd holds for host `id`.
    Etcd_kv entry_of(std::uint32_t id)
    {
        Etcd_client etcd(m_etcd.endpoint(), LIMIT);
        std::vector<Etcd_kv> kvs;
        EXPECT_TRUE(etcd.range_prefix(NET::MESH::members_prefix(CLUSTER), &kvs))
            << etcd.get_error();
        for (const Etcd_kv& kv : kvs)
            if (kv.key == NET::MESH::member_key(CLUSTER, id))
                return kv;
        return Etcd_kv();
    }

    NET::MESH::TESTING::Etcd_server m_etcd;
    NET::MESH::TESTING::Scratch_folder m_folder;
    NET::MESH::Mesh_options m_options;
};

TEST_F(Planted_entry, under_departed_hosts_ids_is_neither_member_nor_synchronizer)
{
    LOG::TESTING::Log_capture log(0xFFF);
    // Hosts 1 to 4 leave, host 5 stays: whatever is planted under their ids would be its
    // synchronizer.
    std::vector<std::unique_ptr<Local_host>> hosts;
    for (int i = 1; i <= 5; ++i) {
        hosts.emplace_back(new Local_host);
        ASSERT_TRUE(hosts.back()->start(m_options)) << hosts.back()->cluster()->get_error();
        ASSERT_EQ(hosts.back()->cluster()->get_own_id(), static_cast<unsigned int>(i));
    }
    ASSERT_TRUE(hosts[4]->wait_connected(4, LIMIT));
    const std::string copied = entry_of(1).value;
    ASSERT_FALSE(copied.empty());
    for (int i = 0; i < 4; ++i)
        hosts[static_cast<std::size_t>(i)]->stop();
    NET::MESH::Mesh_cluster_manager* cluster = hosts[4]->cluster();
    ASSERT_TRUE(eventually([&] { return cluster->get_global_synchronizer_id() == 5; }));

    Member_record stranger;
    stranger.address = "127.0.0.250";
    stranger.port = 9;
    stranger.incarnation = 77;
    Member_record forged = stranger;
    forged.proof = std::string(32, 'x');
    struct Case {
        std::uint32_t id;
        std::string value;
        // The secret its proof is made with once etcd created the key ("": none is made).
        std::string signer;
    };
    const std::vector<Case> cases = {
        // What etcd showed of a departed host, filed again by whoever read it there.
        {1, copied, ""},
        {2, NET::MESH::encode_member(stranger), ""},
        {3, NET::MESH::encode_member(forged), ""},
        {4, NET::MESH::encode_member(stranger), "not-the-planted-secret-987"},
    };
    Etcd_client etcd(m_etcd.endpoint(), LIMIT);
    std::int64_t lease = 0;
    ASSERT_TRUE(etcd.grant_lease(30, &lease)) << etcd.get_error();
    for (const Case& c : cases) {
        std::int64_t revision = 0;
        bool created = false;
        const std::string key = NET::MESH::member_key(CLUSTER, c.id);
        ASSERT_TRUE(etcd.create(key, c.value, lease, &created, &revision)) << etcd.get_error();
        ASSERT_TRUE(created) << c.id;
        if (!c.signer.empty()) {
            Member_record signed_record;
            std::string error;
            ASSERT_TRUE(NET::MESH::decode_member(c.value, &signed_record, &error)) << error;
            signed_record.proof =
                NET::MESH::member_proof(c.signer, CLUSTER, c.id, lease, revision, signed_record);
            ASSERT_TRUE(etcd.put(key, NET::MESH::encode_member(signed_record), lease));
        }
    }
    // A host joining after the plants has read the member list with them in it, and so has
    // the host that saw it join.
    Local_host later;
    ASSERT_TRUE(later.start(m_options)) << later.cluster()->get_error();
    ASSERT_EQ(later.cluster()->get_own_id(), 6u);
    ASSERT_TRUE(later.wait_connected(1, LIMIT));
    ASSERT_TRUE(eventually([&] { return cluster->is_in_our_cluster(6); }));
    for (NET::MESH::Mesh_cluster_manager* host : {cluster, later.cluster()})
        for (const Case& c : cases) {
            EXPECT_EQ(host->get_global_synchronizer_id(), 5u);
            EXPECT_FALSE(host->is_in_our_cluster(c.id)) << c.id;
            EXPECT_EQ(host->get_host_property(c.id, "cpu_count"), nullptr) << c.id;
        }
    // Each plant is told of once by each of the two hosts, however long it stays.
    for (const Case& c : cases) {
        const std::string warning = "The etcd entry of host " + std::to_string(c.id) +
                                    " is ignored: it carries no proof of the cluster's secret, "
                                    "so no host of this cluster filed it.";
        EXPECT_TRUE(eventually([&] { return log.count(LOG::SEV_WARNING, warning) >= 2; }))
            << c.id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "carries no proof"), 8);
    // The host goes on with its own entry's proof untouched by what was planted beside it.
    const Etcd_kv own = entry_of(5);
    Member_record record;
    std::string error;
    ASSERT_TRUE(NET::MESH::decode_member(own.value, &record, &error)) << error;
    EXPECT_TRUE(NET::MESH::is_vouched_member(m_options.secret, CLUSTER, 5, own, record));
    later.stop();
    ASSERT_TRUE(etcd.revoke_lease(lease));
}

} // namespace
