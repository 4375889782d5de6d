/*
 * Exercises the cluster manager that stands in for a network when there is only one host. Each
 * test builds its own manager, so channels, properties and callbacks never carry over from one
 * test to the next. The first covers identity and membership, the second the channels, the third
 * host properties and registration of callbacks. Counter serves as the callback target, and its
 * count has to stay at zero because no other host exists to cause an event.
 */
#include "sched/net/local_cluster.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Counter {
public:
    // Takes the arguments Event2 passes but ignores them, since only the fact of a call matters.
    void host(unsigned int, bool) { ++calls; }
    void tick() { ++calls; }
    int calls = 0;
};

TEST(Local_cluster, a_lone_host_is_host_one_and_its_own_synchronizer)
{
    QV::CLUSTER::Local_cluster_manager manager;
    EXPECT_EQ(manager.start(), 0);
    EXPECT_EQ(manager.get_own_id(), 1u);
    EXPECT_EQ(manager.get_global_synchronizer_id(), 1u);
    EXPECT_EQ(manager.get_cluster_synchronizer_id(), 1u);
    EXPECT_TRUE(manager.is_in_our_cluster(1));
    EXPECT_FALSE(manager.is_in_our_cluster(2));
    EXPECT_FALSE(manager.is_network_active());
    EXPECT_EQ(manager.get_channel(2, 2), nullptr);
    // The two clock readings happen at slightly different moments, hence a tolerance rather than
    // equality.
    EXPECT_NEAR(manager.get_synchronized_time(), QV::TIME::get_time(), 1.0);
}

TEST(Local_cluster, channels_to_nobody_take_everything_and_deliver_nothing)
{
    QV::CLUSTER::Local_cluster_manager manager;
    QV::NET::Channel* global = manager.get_global_channel(2);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(manager.get_global_channel(2), global);
    // Asking for the same id again yields the same channel object, but global and cluster channels
    // with equal ids stay distinct.
    EXPECT_NE(manager.get_cluster_channel(2), global);
    Counter counter;
    global->set_read_callback(new QV::EVENT::Event0<Counter>(&counter, &Counter::tick));
    global->set_read_callback(new QV::EVENT::Event0<Counter>(&counter, &Counter::tick));
    EXPECT_TRUE(global->can_send());
    EXPECT_TRUE(global->send(nullptr, true));
    QV::MSG::Iovector* message = nullptr;
    unsigned int sender = 9;
    EXPECT_FALSE(global->receive(&message, &sender));
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(counter.calls, 0);
}

TEST(Local_cluster, host_properties_and_callbacks)
{
    QV::CLUSTER::Local_cluster_manager manager;
    ASSERT_NE(manager.get_host_property(1, "cpu_count"), nullptr);
    // Properties are text, so the number is parsed; the assertion before it keeps a null pointer
    // from reaching std::stoi.
    EXPECT_GE(std::stoi(manager.get_host_property(1, "cpu_count")), 1);
    EXPECT_STREQ(manager.get_host_property(1, "gpu_count"), "0");
    manager.set_host_property("gpu_count", "2");
    EXPECT_STREQ(manager.get_host_property(1, "gpu_count"), "2");
    EXPECT_EQ(manager.get_host_property(2, "gpu_count"), nullptr);
    EXPECT_EQ(manager.get_host_property(1, "no_such"), nullptr);
    // Callbacks are kept (and freed with the manager) but nobody ever joins.
    Counter counter;
    manager.add_membership_callback(
        new QV::EVENT::Event2<Counter, unsigned int, bool>(&counter, &Counter::host));
    manager.add_connection_callback(
        new QV::EVENT::Event2<Counter, unsigned int, bool>(&counter, &Counter::host));
    manager.add_synchronizer_callback(new QV::EVENT::Event0<Counter>(&counter, &Counter::tick));
    EXPECT_EQ(counter.calls, 0);
}

} // namespace
