// The database the program makes: replicated and waiting for confirmations with a cluster
// manager, as before on a host alone.
#include "db/tx/tests/db_fixture.h"

#include "db/core/scope.h"
#include "sched/net/local_cluster.h"
#include "sched/net/testing/test_cluster.h"

namespace {

using namespace QV;

struct Made {
    CLUSTER::Cluster_manager* cluster;
    bool replication;
    bool clustered;
};

TEST(Database_factory, replicates_whenever_a_cluster_manager_with_a_network_is_given)
{
    LOG::TESTING::Log_capture log(0xFFF);
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    NET::TESTING::Test_cluster_manager networked(1, 1);
    networked.join(1, true);
    CLUSTER::Local_cluster_manager alone;
    const Made cases[] = {
        {nullptr, false, false},
        {&alone, true, false}, // no network: nothing changes for the host alone
        {&networked, true, true},
    };
    for (const Made& c : cases) {
        DB::Database* made = DB::Database::create(nullptr, c.cluster, manager, 2, "/db/",
                                                  nullptr, nullptr);
        DBTX::Database_impl* db = static_cast<DBTX::Database_impl*>(made);
        EXPECT_EQ(db->get_replication(), c.replication);
        EXPECT_EQ(db->get_transaction_manager()->get_confirmations(), c.replication);
        EXPECT_EQ(db->get_net()->is_clustered(), c.clustered);
        // A commit on a host alone, or on the synchronizer with no other host, completes.
        DB::Transaction* t = db->get_global_scope()->start_transaction();
        const DB::Tag tag = t->store(new db_test::Box(5));
        EXPECT_TRUE(t->commit());
        EXPECT_FALSE(t->is_open());
        t->unpin();
        DB::Transaction* reader = db->get_global_scope()->start_transaction();
        {
            DB::Access<db_test::Box> box(tag, reader);
            ASSERT_NE(box.get_ptr(), nullptr);
            EXPECT_EQ(box->value, 5);
        }
        reader->abort();
        reader->unpin();
        made->close();
    }
    SERIAL::Deserialization_manager::release(manager);
}

} // namespace
