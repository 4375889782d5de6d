// The module's pool of render-context caches: ids of the local host, announced through the
// distributed cache and withdrawn with the render context; caches made at their first use on
// any host, freed and reused when their id goes.
#include "raytrace/swrc/swrc_context_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace QV;
using namespace QV::SWRC;

// Keeps what is stored, as a host alone would, and hands its receiver what another host sends.
class Recording_cache : public DISTCACHE::IDistributed_cache {
public:
    void register_receiver(unsigned int class_id, DISTCACHE::IObject_receiver* r) override { receivers[class_id] = r; }
    void unregister_receiver(unsigned int class_id) override { receivers.erase(class_id); }
    void store_object(SERIAL::Serializable* object, bool cluster_only) override
    {
        EXPECT_TRUE(cluster_only);
        stored.insert(object);
        SERIAL::Buffer_serializer body;
        object->serialize(&body);
        bodies.emplace_back(body.get_buffer(), body.get_buffer() + body.get_buffer_size());
    }
    void remove_object(SERIAL::Serializable* object) override { stored.erase(object); }

    std::map<unsigned int, DISTCACHE::IObject_receiver*> receivers;
    std::set<SERIAL::Serializable*> stored;
    std::vector<std::vector<unsigned char>> bodies;
};

TEST(Render_context_cache_pool, ids_are_the_host_then_a_count_announced_until_removed)
{
    Recording_cache cache;
    {
        Render_context_cache_pool pool(&cache, 1);
        ASSERT_EQ(cache.receivers.count(Context_cache_msg::CLASS_ID), 1u);
        EXPECT_EQ(Context_cache_msg::CLASS_ID, 1919116141u);
        const std::uint64_t a = pool.create(), b = pool.create();
        EXPECT_EQ(a, (std::uint64_t(1) << 32) | 0u);
        EXPECT_EQ(b, (std::uint64_t(1) << 32) | 1u);
        ASSERT_EQ(cache.stored.size(), 2u);
        // The body is the id, one unsigned 64-bit value.
        SERIAL::Buffer_deserializer in(nullptr);
        in.reset(cache.bodies[1].data(), cache.bodies[1].size());
        SERIAL::u64 id = 0;
        in.read(&id);
        EXPECT_TRUE(in.is_valid());
        EXPECT_EQ(std::uint64_t(id), b);

        Render_context_cache* made = pool.get(a);
        EXPECT_EQ(pool.get(a), made);
        pool.remove(a);
        EXPECT_EQ(cache.stored.size(), 1u);
        EXPECT_EQ(pool.live_count(), 0u);
        EXPECT_EQ(pool.free_count(), 1u);
        // The freed cache serves the next id that is used.
        EXPECT_EQ(pool.get(b), made);
        EXPECT_EQ(pool.free_count(), 0u);
        {
            Scoped_context_cache scoped(&pool);
            EXPECT_EQ(scoped.id(), (std::uint64_t(1) << 32) | 2u);
            EXPECT_EQ(cache.stored.size(), 2u);
        }
        EXPECT_EQ(cache.stored.size(), 1u);
    }
    // A pool that goes withdraws what it announced and its registration.
    EXPECT_TRUE(cache.stored.empty());
    EXPECT_TRUE(cache.receivers.empty());
}

TEST(Render_context_cache_pool, another_hosts_id_makes_a_cache_only_when_used_and_again_after_it_went)
{
    Recording_cache cache;
    Render_context_cache_pool here(&cache, 2);
    const std::uint64_t remote = (std::uint64_t(5) << 32) | 9u;
    // A job's stream may name any id: only an announced one has a cache here.
    EXPECT_EQ(here.get_known(remote), nullptr);
    EXPECT_EQ(here.live_count(), 0u);
    SERIAL::Buffer_serializer body;
    Context_cache_msg(remote).serialize(&body);
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(body.get_buffer(), body.get_buffer_size());
    DISTCACHE::IObject_receiver* receiver = cache.receivers.at(Context_cache_msg::CLASS_ID);
    const std::uint64_t handle = receiver->create_object(Context_cache_msg::CLASS_ID, &in);
    EXPECT_EQ(handle, remote);
    EXPECT_EQ(here.live_count(), 0u);
    ASSERT_NE(here.get(remote), nullptr);
    EXPECT_EQ(here.get_known(remote), here.get(remote));
    EXPECT_EQ(here.live_count(), 1u);
    here.destroy_object(handle, true);
    EXPECT_EQ(here.live_count(), 0u);
    EXPECT_EQ(here.get_known(remote), nullptr);
    // The ids made here are known until they are removed.
    const std::uint64_t own = here.create();
    EXPECT_NE(here.get_known(own), nullptr);
    here.remove(own);
    EXPECT_EQ(here.get_known(own), nullptr);
    // A fragment late for the id gets a cache again; a second destroy finds nothing.
    EXPECT_NE(here.get(remote), nullptr);
    here.destroy_object(handle, false);
    here.destroy_object(handle, false);
    EXPECT_EQ(here.live_count(), 0u);
    EXPECT_EQ(here.free_count(), 1u);
}

// Fragments of one id on many threads at once share one cache.
TEST(Render_context_cache_pool, threads_asking_for_one_id_share_its_cache)
{
    Render_context_cache_pool pool(nullptr, 1);
    const std::uint64_t id = pool.create();
    std::vector<Render_context_cache*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = pool.get(id); });
    for (std::thread& t : threads)
        t.join();
    for (Render_context_cache* cache : got)
        EXPECT_EQ(cache, got[0]);
    EXPECT_EQ(pool.live_count(), 1u);
}

} // namespace
