#include "sched/distcache/distcache.h"

#include <gtest/gtest.h>

#include <memory>

using QV::DISTCACHE::Distributed_cache;

namespace {

struct Probe : QV::SERIAL::Serializable {
    QV::SERIAL::u32 get_class_id() const override { return 0x72636D6D; } // "rcmm"
    const Serializable* serialize(QV::SERIAL::Serializer*) const override { return this + 1; }
    Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
};

struct Receiver : QV::DISTCACHE::IObject_receiver {
    uint64_t create_object(unsigned int, QV::SERIAL::Deserializer*) override { return 1; }
    void destroy_object(unsigned long long, bool) override {}
};

} // namespace

TEST(Distributed_cache, stored_objects_take_increasing_ids_once)
{
    std::unique_ptr<QV::DISTCACHE::IDistributed_cache> made(QV::DISTCACHE::factory(5, nullptr));
    Distributed_cache* cache = static_cast<Distributed_cache*>(made.get());
    EXPECT_EQ(cache->get_channel(), 5u);
    EXPECT_EQ(cache->get_cluster_manager(), nullptr);
    Probe a, b;
    cache->store_object(&a, false);
    cache->store_object(&b, true);
    cache->store_object(&a, false); // stored already: keeps its id
    cache->store_object(nullptr, false);
    uint64_t id = 99;
    ASSERT_TRUE(cache->get_object_id(&a, &id));
    EXPECT_EQ(id, 0u);
    ASSERT_TRUE(cache->get_object_id(&b, &id));
    EXPECT_EQ(id, 1u);
    cache->remove_object(&a);
    Probe never;
    cache->remove_object(&never);
    EXPECT_FALSE(cache->get_object_id(&a, &id));
    EXPECT_EQ(cache->get_nr_of_stored_objects(), 1u);
    cache->store_object(&a, false);
    ASSERT_TRUE(cache->get_object_id(&a, &id));
    EXPECT_EQ(id, 2u); // a new store, a new id
}

TEST(Distributed_cache, one_receiver_per_class_id)
{
    Distributed_cache cache(5, nullptr);
    Receiver first, second;
    cache.register_receiver(0x72636D6D, &first);
    EXPECT_EQ(cache.get_receiver(0x72636D6D), &first);
    cache.register_receiver(0x72636D6D, &second);
    EXPECT_EQ(cache.get_receiver(0x72636D6D), &second);
    cache.unregister_receiver(0x72636D6D);
    EXPECT_EQ(cache.get_receiver(0x72636D6D), nullptr);
    cache.unregister_receiver(7); // never registered
}
