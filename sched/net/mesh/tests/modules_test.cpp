// The mesh as the data module finds it: the modules "CLUSTER", "NET" and "DISCNET".
#include "sched/msg/iovector.h"
#include "sched/msg/selector.h"
#include "sched/net/mesh/mesh_module.h"
#include "sched/net/mesh/testing/cluster_processes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace QV;

// Sets environment variables for one test and puts the old values back.
class Environment {
public:
    // The old value goes on the list before the new one is written, so setting one name twice
    // leaves two entries for the destructor to undo.
    void set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        // A one-character marker stands for a variable that was not set, which keeps it apart from
        // one set to empty text. The text is copied because the setenv below may invalidate the
        // pointer getenv returned.
        m_saved.emplace_back(name, old ? std::string(old) : std::string("\x01"));
        setenv(name, value.c_str(), 1);
    }
    ~Environment()
    {
        // Newest first: if X was "a" and was set to "b" and then "c", this puts back "b" and then
        // "a". Oldest first would leave "b" behind.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second == "\x01")
                unsetenv(it->first.c_str());
            else
                setenv(it->first.c_str(), it->second.c_str(), 1);
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

// Tells only the size, behind a prefix, so that the dumped text shows whether a line went through
// a dumper.
struct Prefix_dumper : NET::Message_dumper {
    const char* get_prefix() override { return "T: "; }
    MSG::Iovector* dump(MSG::Iovector* message) override
    {
        return MSG::Iovector::printf("%u bytes", static_cast<unsigned>(message->total_size()));
    }
};

struct Tick {
    int calls = 0;
    void handle() { ++calls; }
};

TEST(Mesh_modules, are_found_by_their_names)
{
    (void)NET::MESH::Mesh_cluster_module::get_instance; // links the registrations in
    SYSTEM::Access_module<CLUSTER::Cluster_module, SYSTEM::OPTIONAL> cluster;
    SYSTEM::Access_module<NET::Net_module, SYSTEM::OPTIONAL> net;
    SYSTEM::Access_module<DISCNET::Discnet_module, SYSTEM::OPTIONAL> discnet;
    // These stop the test on failure, since the modules are dereferenced below.
    ASSERT_EQ(cluster.get_status(), SYSTEM::INITIALIZED);
    ASSERT_EQ(net.get_status(), SYSTEM::INITIALIZED);
    ASSERT_EQ(discnet.get_status(), SYSTEM::INITIALIZED);

    MSG::Selector_impl selector;
    NET::Net_group_parameters global, group;
    {
        // Without an etcd endpoint the host runs alone.
        Environment environment;
        unsetenv("VESK_CLUSTER_ETCD");
        EXPECT_EQ(cluster->create_cluster_manager(&selector, 0, 0, &global, &group, "/cluster/",
                                                  nullptr),
                  nullptr);
        EXPECT_EQ(discnet->create_discovery(&selector, MSG::Address(), MSG::Address(), 1), nullptr);
    }

    NET::MESH::TESTING::Etcd_server etcd;
    std::string error;
    ASSERT_TRUE(etcd.start(&error)) << error;
    NET::MESH::TESTING::Scratch_folder folder;
    Environment environment;
    environment.set("VESK_CLUSTER_ETCD", etcd.endpoint());
    environment.set("VESK_CLUSTER_NAME", "modules");
    environment.set("VESK_CLUSTER_SECRET_FILE",
                    folder.write_private("secret", "modules-secret-0123456789"));
    // Port 0 lets the system pick a free port, so the discovery's answer can be checked only up to
    // the colon.
    global.local_address.set_from_string("127.0.0.51:0");
    std::unique_ptr<CLUSTER::Cluster_manager> manager(cluster->create_cluster_manager(
        &selector, 0, 0, &global, &group, "/cluster/", nullptr));
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->start(), 0);
    // The etcd was started for this test alone, so its id counter hands out 1 first.
    EXPECT_EQ(manager->get_own_id(), 1u);
    EXPECT_TRUE(manager->is_network_active());

    // The discovery finds the host that joined.
    std::unique_ptr<DISCNET::Net_discovery> discovery(
        discnet->create_discovery(&selector, MSG::Address(), MSG::Address(), 1));
    ASSERT_NE(discovery, nullptr);
    Tick found;
    EVENT::Event0<Tick> event(&found, &Tick::handle);
    discovery->add_host_list_callback(&event);
    ASSERT_EQ(discovery->start(), 0);
    // The test's own thread turns the selector, as no other loop runs here. The limit is looked at
    // only between rounds.
    const double end = TIME::get_monotonic_time() + 10.0;
    while (found.calls == 0 && TIME::get_monotonic_time() < end)
        selector.run_once();
    // Still 0 when the time ran out; two calls within the last round would fail here too.
    ASSERT_EQ(found.calls, 1);
    const std::vector<MSG::Address> hosts = discovery->get_host_list();
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(std::string(hosts[0].to_string()).compare(0, 11, "127.0.0.51:"), 0)
        << hosts[0].to_string();
    // The discovery was given a pointer to the local event, which was declared after it and would
    // be destroyed first at the end of the scope. Resetting it here ends it while the event and
    // its counter still live.
    discovery.reset();
    manager.reset();
}

TEST(Mesh_modules, the_message_log_dumps_through_the_protocols_dumpers)
{
    // Room for two messages: the third one logged below pushes out "abc", the oldest.
    NET::MESH::Ring_message_logger logger(2);
    // Only the database protocol gets a dumper, so the scheduler's message takes the path without
    // one.
    logger.add_dumper(NET::PROTOCOL_DATABASE, new Prefix_dumper);
    MSG::Iovector_ref a(MSG::Iovector::printf("abc"));
    MSG::Iovector_ref b(MSG::Iovector::printf("defg"));
    MSG::Iovector_ref c(MSG::Iovector::printf("hi"));
    logger.log(NET::PROTOCOL_DATABASE, a.get(), 2, NET::MESSAGE_UNICAST, true);
    logger.log(NET::PROTOCOL_DATABASE, b.get(), 3, NET::MESSAGE_GLOBAL, false);
    logger.log(NET::PROTOCOL_SCHEDULER, c.get(), 4, NET::MESSAGE_CLUSTER, true);
    NET::MESH::TESTING::Scratch_folder folder;
    const std::string path = folder.path() + "/messages.txt";
    // The newest two, the one without a dumper by its size.
    ASSERT_EQ(logger.dump(path.c_str()), 2);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // The last argument of log chooses "sent" or "received". "defg" gives "T: 4 bytes" through the
    // dumper, and "hi" gives a plain "2 bytes".
    EXPECT_EQ(text.str(), "received global host 3 protocol 1 T: 4 bytes\n"
                          "sent cluster host 4 protocol 3 2 bytes\n");
    // The logger does not create the missing folder: a file it cannot open gives -1, not a count
    // of 0.
    EXPECT_EQ(logger.dump((folder.path() + "/missing/messages.txt").c_str()), -1);
    EXPECT_EQ(logger.dump(""), -1);
}

} // namespace
