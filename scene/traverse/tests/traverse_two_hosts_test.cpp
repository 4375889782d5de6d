// A traversed scene stored on one host of a two-host cluster and read on the other: the scene
// element and its pages travel in their stream forms, so what the second host reads through
// its scene access is what the first host wrote, page bytes included.
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_inheritance.h"
#include "scene/traverse/traverse_scene_element.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "base/thread/testing/eventually.h"
#include "db/core/access.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "scene/element/testing/sample_elements.h"
#include "sched/net/testing/loopback_hosts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace {

using namespace QV;
using namespace QV::TRAVERSE;
using THREAD::TESTING::eventually;

const unsigned int DB_CHANNEL = 2;

// Copies the serialized form out of the local serializer, so the result outlives it. The length is
// passed explicitly, so zero bytes do not cut the string short.
std::string bytes_of(const SERIAL::Serializable& record)
{
    SERIAL::Buffer_serializer out;
    record.serialize(&out);
    return std::string(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
}

// Hosts 1 (the synchronizer) and 2, each with a database of its own, joined in one process; a
// pump thread hands on what either sends, in order per sender.
class Two_hosts : public ::testing::Test {
protected:
    Two_hosts() : log(0xFFF), manager(SERIAL::Deserialization_manager::create()), net(DB_CHANNEL)
    {
        // Both databases share this one manager, so the classes are registered once, before either
        // database is created.
        SCENE::TESTING::register_all(manager);
        register_traversal_classes(manager);
        for (unsigned int id : {1u, 2u})
            net.add(id);
        // Every channel exists before the pump starts, so that the pump only reads the
        // managers' channel maps while the databases send.
        for (unsigned int id : {1u, 2u}) {
            NET::TESTING::Test_cluster_manager* cluster = net.get(id);
            cluster->get_global_channel(DB_CHANNEL);
            cluster->get_cluster_channel(DB_CHANNEL);
            // 3 - id is the other host: 2 for host 1, and 1 for host 2.
            cluster->get_channel(DB_CHANNEL, 3 - id);
        }
        for (unsigned int id : {1u, 2u}) {
            db[id] = new DBTX::Database_impl(manager, 2, false, nullptr, net.get(id));
            db[id]->set_replication(true);
        }
        net.join_all();
        for (unsigned int id : {1u, 2u})
            net.get(id)->set_synchronizer(1);
        for (unsigned int id : {1u, 2u})
            net.get(id)->connect(3 - id, true);
        // Joining the databases takes messages between the hosts, so the pump has to run before
        // the wait below. It yields when there was nothing to hand on.
        pump = std::thread([this] {
            while (!stop)
                if (!net.pump())
                    std::this_thread::yield();
        });
        // An EXPECT, since the fatal ASSERT macros cannot be used in a constructor.
        EXPECT_TRUE(eventually([this] { return db[1]->is_joined() && db[2]->is_joined(); }));
    }
    ~Two_hosts() override
    {
        // The pump stops first, so it no longer touches the network while the databases close;
        // destroying a thread that is still joinable would end the process. The manager goes last,
        // because both databases were created with it.
        stop = true;
        pump.join();
        for (unsigned int id : {1u, 2u})
            db[id]->close();
        SERIAL::Deserialization_manager::release(manager);
    }
    // The caller ends the transaction with commit or abort and then unpins it.
    DB::Transaction* start(unsigned int id) { return db[id]->get_global_scope()->start_transaction(); }

    LOG::TESTING::Log_capture log;
    SERIAL::Deserialization_manager* manager;
    NET::TESTING::Loopback_hosts net;
    std::map<unsigned int, DBTX::Database_impl*> db;
    // Atomic because the test thread sets it while the pump thread reads it.
    std::atomic<bool> stop{false};
    std::thread pump;
};

// Derives every field from the label, so that a mixed-up record shows. Label 3 gives tag 1003, a
// translation of 3 with its inverse -3, function index 3 in slot 1, and flag bit 1 clear because 3
// is odd.
Leaf_object object(int label, uint32_t node)
{
    Leaf_object o;
    o.m_label = label;
    o.m_tag = DB::Tag(1000 + label);
    o.m_inheritance_node = node;
    o.m_obj2world = Matrix4d::identity();
    o.m_obj2world(3, 0) = label;
    o.m_world2obj = Matrix4d::identity();
    o.m_world2obj(3, 0) = -label;
    o.m_materials.m_material_count = 1;
    o.m_materials.m_functions[1] = {uint32_t(label)};
    o.set_flag(1, label % 2 == 0);
    return o;
}

} // namespace

TEST_F(Two_hosts, a_scene_written_on_one_host_reads_the_same_on_the_other)
{
    DB::Transaction* writer = start(1);
    auto* scene = new Scene;
    auto* tree = new Inheritance_data;
    // The root has no parent; the five object nodes, 600 to 604, are inserted below it.
    const uint32_t root = tree->insert_node(500, NO_NODE);
    PAGER::Created_pages run;
    {
        // The page caches live only in this block and are gone before the pages are read back.
        Object_vector::Page::Access_cache objects(writer);
        Light_vector::Page::Access_cache lights(writer);
        for (int i = 0; i < 5; ++i)
            PAGER::push_back(scene->m_objects, run, writer, objects,
                             object(i, tree->insert_node(600 + i, root)));
        for (int i = 0; i < 3; ++i) {
            Leaf_light light;
            light.m_label = 50 + i;
            light.m_tag = DB::Tag(2000 + i);
            PAGER::push_back(scene->m_lights, run, writer, lights, light);
        }
    }
    // Follows the last insert_node and comes before the tree is stored.
    tree->finalize();
    scene->m_inheritance = writer->store(tree);
    const DB::Tag object_page = scene->m_objects.m_pages.at(0);
    const DB::Tag light_page = scene->m_lights.m_pages.at(0);
    // The bytes are taken on the writing host before the commit, as the reference for what host 2
    // reads.
    std::string written[2];
    {
        DB::Access<Object_vector::Page> page(object_page, writer);
        ASSERT_NE(page.get_ptr(), nullptr);
        written[0] = bytes_of(*page);
        DB::Access<Light_vector::Page> lights(light_page, writer);
        ASSERT_NE(lights.get_ptr(), nullptr);
        written[1] = bytes_of(*lights);
    }
    // Stored last, once the inheritance tag and the page tags it carries are set.
    const DB::Tag scene_tag = writer->store(scene);
    ASSERT_TRUE(writer->commit());
    // A successful commit is not taken as the end: the test waits until the transaction is closed,
    // and unpins it only afterwards because is_open() is still asked of it.
    ASSERT_TRUE(eventually([&] { return !writer->is_open(); }));
    writer->unpin();

    DB::Transaction* reader = start(2);
    {
        DB::Access<Object_vector::Page> page(object_page, reader);
        ASSERT_NE(page.get_ptr(), nullptr);
        // Compared inside EXPECT_TRUE, so a mismatch does not print whole pages of binary data.
        EXPECT_TRUE(bytes_of(*page) == written[0]);
        DB::Access<Light_vector::Page> lights(light_page, reader);
        ASSERT_NE(lights.get_ptr(), nullptr);
        EXPECT_TRUE(bytes_of(*lights) == written[1]);
    }
    {
        Access_scene access(scene_tag, reader);
        ASSERT_EQ(access.nr_of_objects(Leaf_id::TOP_LEVEL), 5u);
        for (uint32_t i = 0; i < 5; ++i) {
            const Leaf_id id{Leaf_id::TOP_LEVEL, i};
            // The accessor is shared and moves with the next call, so each record is checked
            // before the following one is requested.
            const Access_leaf_object& leaf = access.get_leaf_object(id);
            ASSERT_NE(leaf.get_record(), nullptr) << i;
            EXPECT_EQ(leaf.get_record()->m_label, int(i));
            EXPECT_EQ(leaf.get_record()->m_tag, DB::Tag(1000 + i));
            EXPECT_EQ(leaf.get_obj2world()(3, 0), double(i));
            EXPECT_EQ(leaf.get_record()->m_materials.m_functions[1].at(0), i);
            // The shift binds tighter than the mask, so this picks out bit 1, which is set for
            // labels 0, 2 and 4.
            EXPECT_EQ(access.get_object_flag(id) >> 1 & 1u, i % 2 == 0 ? 1u : 0u) << i;
        }
        // Light 2 is the last of the three: label 50 + 2 and tag 2000 + 2.
        const Access_leaf_light& light = access.get_leaf_light(2u);
        ASSERT_NE(light.get_record(), nullptr);
        EXPECT_EQ(light.get_record()->m_label, 52);
        EXPECT_EQ(light.get_record()->m_tag, DB::Tag(2002));
    }
    // The reader changed nothing, so there is nothing to commit; its accesses ended with the
    // blocks above.
    reader->abort();
    reader->unpin();
}
