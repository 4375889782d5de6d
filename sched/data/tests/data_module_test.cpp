/*
 * Runs the data module through real starts and stops and checks what it makes of its parameters.
 * Tests that need a web server, a cluster or host discovery register a fake module first; during
 * start the data module asks that fake for an object, and the fake keeps the arguments it got in a
 * global record. Such a record has to be reset before start and is read afterwards, in the web
 * server's case only once the server is destroyed. The fake cluster managers report host 1 as
 * connected from inside the registration of a callback, so a networked start can reach a ready
 * database without other machines. Log texts and the module's history serve as further evidence of
 * which path was taken.
 */
#include "sched/data/data_module.h"

#include "base/attr/attr_module.h"
#include "base/attr/attribute_set.h"
#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "base/thread/testing/eventually.h"
#include "base/serial/serial.h"
#include "db/core/database.h"
#include "sched/jobs/scheduler.h"
#include "db/swap/diskflush_manager.h"
#include "sched/data/log_target_remote.h"
#include "sched/http/http.h"
#include "sched/http/testing/memory_connection.h"
#include "sched/link/host.h"
#include "sched/net/cluster.h"
#include "sched/net/local_cluster.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using QV::DATA::Data_module;
using QV::SYSTEM::Access_module;

namespace {

// A class without data, just enough for a factory to construct. Neither method touches the stream;
// both return the address one past this object.
struct Probe : QV::SERIAL::Serializable {
    QV::SERIAL::u32 get_class_id() const override { return 0x3D507262; } // "=Prb"
    const Serializable* serialize(QV::SERIAL::Serializer*) const override { return this + 1; }
    Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
};

} // namespace

// Something registered through one handle has to be visible through another, which shows that both
// reach the same manager and not equal copies.
TEST(Data_module, owns_one_manager_while_running)
{
    Access_module<Data_module> data;
    ASSERT_EQ(data.get_status(), QV::SYSTEM::INITIALIZED);
    QV::SERIAL::Deserialization_manager* manager = data->get_deserialization_manager();
    ASSERT_NE(manager, nullptr);
    // Registered before the second handle exists, so the lookup in the inner scope can succeed
    // only if the registry is shared.
    manager->register_class(0x3D507262, &QV::SERIAL::factory<Probe>);
    {
        Access_module<Data_module> second;
        EXPECT_EQ(second->get_deserialization_manager(), manager);
        EXPECT_TRUE(second->get_deserialization_manager()->is_registered(0x3D507262));
    }
    // The second handle is gone by now. That the manager still constructs shows that releasing one
    // handle does not end the module while another is held.
    QV::SERIAL::Serializable* made = manager->construct(0x3D507262);
    ASSERT_NE(made, nullptr);
    // The constructed object belongs to the caller, so the test deletes it through the base class.
    delete made;
    EXPECT_STREQ(QV::SYSTEM::Module::id_to_name(QV::SYSTEM::M_DATA), "DATA");
}

// The inner scope drops its handle before the next one is taken, so the module goes down in
// between and id 7 must be unknown afterwards. This relies on nothing else holding the module at
// that moment.
TEST(Data_module, restart_gives_a_fresh_registry)
{
    {
        Access_module<Data_module> data;
        data->get_deserialization_manager()->register_class(7, &QV::SERIAL::factory<Probe>);
    }
    Access_module<Data_module> data;
    EXPECT_FALSE(data->get_deserialization_manager()->is_registered(7));
}

// A separator ends a piece, so the last one in "a,,b," adds no empty piece, while the leading one
// in ",x" does. Empty text gives no piece at all, not a single empty one.
TEST(Data_module, split_string_keeps_inner_empty_pieces)
{
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,,b,", {"a", "", "b"}},
        {"", {}},
        {"abc", {"abc"}},
        {",x", {"", "x"}},
    };
    for (const Case& c : cases) {
        // A new vector for every case, so the comparison sees the pieces of this text alone.
        std::vector<std::string> out;
        QV::DATA::split_string(c.text, ",", out);
        EXPECT_EQ(out, c.pieces) << c.text;
    }
}

// The priority is the length of the list minus the position of the host: with three hosts, "b" at
// position 1 gives 2 and "a" at position 0 gives 3. A host that is not listed gets the third
// argument, here 7.
TEST(Data_module, log_priority_from_the_list_of_log_hosts)
{
    EXPECT_EQ(QV::DATA::log_priority_from_hosts("b", "a,b,c", 7), 2u);
    EXPECT_EQ(QV::DATA::log_priority_from_hosts("a", "a,b,c", 7), 3u);
    EXPECT_EQ(QV::DATA::log_priority_from_hosts("d", "a,b,c", 7), 7u);
}

TEST(Data_module, starts_alone_and_stops_in_order)
{
    // The capture begins before the module is created, so that messages written during start are
    // in it.
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::SYSTEM::Access_module<QV::HOST::Host_module> host;
    // The expected thread counts derive from the machine the test runs on: with 8 processors, 8
    // active threads and a pool of 16.
    const uint32_t cpus = static_cast<uint32_t>(host->get_number_of_cpus());
    std::unique_ptr<QV::DATA::Data_module_impl> data(new QV::DATA::Data_module_impl);
    QV::DATA::Data_parameters parameters;
    // These three values are chosen to be changed by start: level 10 is replaced by 6 with a log
    // message, a heartbeat of 0.01 is raised to 0.05, and the host list is emptied because
    // networking was not enabled.
    parameters.compression_level = 10;
    parameters.heartbeat = 0.01f;
    parameters.cluster_hosts = "h1,h2";
    // True on success: the database and the scheduler are up once start returns.
    ASSERT_TRUE(data->start(&parameters));
    ASSERT_NE(data->get_database(), nullptr);
    ASSERT_NE(data->get_scheduler(), nullptr);
    ASSERT_NE(data->get_system_thread_selector(), nullptr);
    ASSERT_NE(data->get_distributed_cache(), nullptr);
    // Status 2 is what these tests expect of a database that is ready for use.
    EXPECT_EQ(data->get_database()->get_database_status(), 2);
    // Attribute sets travel between hosts: their classes are known once the host is up.
    EXPECT_TRUE(data->get_deserialization_manager()->is_registered(
        QV::ATTR::Attribute_set::CLASS_ID));
    // While it runs, the module can also be reached through a global pointer, which must be this
    // very instance.
    EXPECT_EQ(QV::DATA::mod_data, data.get());
    // The module's own parameters hold the corrected values, so the checks below read them from
    // there and not from the struct that was passed in.
    const QV::DATA::Data_parameters& used = data->get_parameters();
    EXPECT_EQ(used.compression_level, 6u);
    EXPECT_TRUE(log.contains("Invalid compression level 10"));
    EXPECT_FLOAT_EQ(used.heartbeat, 0.05f);
    EXPECT_EQ(used.active_threads, cpus);
    EXPECT_EQ(used.thread_pool_size, 2 * cpus);
    EXPECT_EQ(used.cluster_hosts, ""); // networking is off
    EXPECT_EQ(data->get_scheduler()->get_thread_pool_size(), static_cast<int>(2 * cpus));
    EXPECT_EQ(data->get_scheduler()->get_max_thread_active(), static_cast<int>(cpus));
    // The history is read after stop, so the module object has to outlive its own shutdown. Parts
    // stop in the reverse order of their start: the cache goes before the scheduler, and the
    // database closes last.
    data->stop();
    EXPECT_EQ(data->get_history(),
              (std::vector<std::string>{"database started", "scheduler started",
                                        "distributed cache started",
                                        "distributed cache stopped", "scheduler stopped",
                                        "database closed"}));
}

// A pool smaller than the number of active threads is replaced by twice that number: 4 active with
// a pool of 3 gives 8, and 2 active with a pool of 0 gives 4. A pool of 16 for 4 active threads is
// large enough and stays.
TEST(Data_module, thread_counts_from_the_parameters)
{
    struct Case {
        uint32_t active, pool, want_active, want_pool;
    } cases[] = {{4, 3, 4, 8}, {4, 16, 4, 16}, {2, 0, 2, 4}};
    for (const Case& c : cases) {
        // Declared inside the loop, so that one module is destroyed before the next case
        // constructs its own.
        QV::DATA::Data_module_impl data;
        QV::DATA::Data_parameters parameters;
        parameters.active_threads = c.active;
        parameters.thread_pool_size = c.pool;
        ASSERT_TRUE(data.start(&parameters));
        EXPECT_EQ(data.get_parameters().active_threads, c.want_active);
        EXPECT_EQ(data.get_parameters().thread_pool_size, c.want_pool);
        EXPECT_EQ(data.get_scheduler()->get_thread_pool_size(), static_cast<int>(c.want_pool));
    }
}

TEST(Data_module, single_threaded_brings_up_on_the_calling_thread)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    // The handle stays open for the whole test, so the configuration that is changed here is the
    // same one the module reads during start.
    QV::SYSTEM::Access_module<QV::CONFIG::Config_module> config;
    ASSERT_EQ(config.get_status(), QV::SYSTEM::INITIALIZED);
    // Has to be set before start, because the decision to do without worker threads is made there.
    config->get_configuration()->overwrite_value("single_threaded", QV::detail::any(true));
    {
        QV::DATA::Data_module_impl data;
        // Null parameters are accepted; the module then works from its own defaults.
        ASSERT_TRUE(data.start(nullptr));
        EXPECT_TRUE(data.is_single_threaded());
        EXPECT_TRUE(log.contains("The program was configured to run single threaded."));
        // Both counts are 0 here although the scheduler reports a pool of 1 below: the parameters
        // count workers, while the scheduler counts the calling thread.
        EXPECT_EQ(data.get_parameters().active_threads, 0u);
        EXPECT_EQ(data.get_parameters().thread_pool_size, 0u);
        ASSERT_NE(data.get_scheduler(), nullptr);
        // No worker: the pool is the thread that made the scheduler.
        EXPECT_EQ(data.get_scheduler()->get_thread_pool_size(), 1);
        EXPECT_NE(data.get_database(), nullptr);
    }
    // Done after the inner scope has destroyed the module, so it never sees the option change
    // while it runs. Without the reset, later tests in this process could start single threaded
    // too.
    config->get_configuration()->overwrite_value("single_threaded", QV::detail::any(false));
}

namespace {

// An administration server that refuses the addresses it is told to refuse.
struct Fake_server : QV::HTTP::Server {
    int start(const char* address) override
    {
        started.push_back(address);
        for (const std::string& bad : refused)
            if (bad == address)
                return -1;
        return 0;
    }
    void set_id_string(const char* id) override { name = id; }
    // Takes ownership: the handlers are deleted together with the server.
    void install_request_handler(QV::HTTP::Request_handler* handler) override
    {
        handlers.emplace_back(handler);
    }
    std::vector<std::unique_ptr<QV::HTTP::Request_handler>> handlers;
    std::vector<std::string> started;
    std::vector<std::string> refused;
    std::string name;
};

// Outlives the servers, which belong to the module under test. The refused addresses are input
// that a test fills in before start; the other fields are results.
struct Http_record {
    std::vector<std::string> refused;
    std::vector<std::string> started;
    std::string name;
    int servers = 0;
} g_http;

struct Fake_http_module : QV::HTTP::Http_module {
    bool init() { return true; }
    void exit() {}
    QV::HTTP::Server* create_server(QV::MSG::Selector*) override
    {
        ++g_http.servers;
        // Hands over its results when it is destroyed. The destructor body runs before the members
        // of the base class go away, so the addresses and the name are still intact while they are
        // copied.
        struct Recorded : Fake_server {
            ~Recorded() override
            {
                g_http.started.insert(g_http.started.end(), started.begin(), started.end());
                g_http.name = name;
            }
        };
        Recorded* server = new Recorded;
        // Has to be set before the server is handed out, since the module may call start on it
        // right away.
        server->refused = g_http.refused;
        return server;
    }
};

// A host alone that reports its own connection as soon as somebody listens.
class Reporting_cluster : public QV::CLUSTER::Local_cluster_manager {
public:
    // The report comes from inside this call, on the caller's thread, so the listener must be
    // ready to be called before its registration returns. Only the first listener is told that
    // host 1, the own host, is connected.
    void add_connection_callback(QV::CLUSTER::Host_callback* callback) override
    {
        Local_cluster_manager::add_connection_callback(callback);
        if (!m_reported) {
            // Set before the callback runs: if handling the connection leads to another
            // registration, that one must not report the host a second time.
            m_reported = true;
            callback->handle(1, true);
        }
    }

private:
    bool m_reported = false;
};

// Holds what the latest cluster manager was created with, and how many were created since the last
// reset.
struct Cluster_record {
    int created = 0;
    QV::NET::Net_group_parameters global, cluster;
} g_cluster;

struct Fake_cluster_module : QV::CLUSTER::Cluster_module {
    bool init() { return true; }
    void exit() {}
    QV::CLUSTER::Cluster_manager* create_cluster_manager(
        QV::MSG::Selector*, unsigned int, unsigned int, const QV::NET::Net_group_parameters* global,
        const QV::NET::Net_group_parameters* cluster, const char*, QV::HTTP::Server*) override
    {
        ++g_cluster.created;
        // Copies the values, because the pointers are only known to be good for the duration of
        // this call.
        g_cluster.global = *global;
        g_cluster.cluster = *cluster;
        return new Reporting_cluster;
    }
};

// The result follows the order of the set and not the order in which hosts were configured, so
// expected lists have to be written in address order.
std::vector<std::string> printed(const std::set<QV::MSG::Address>& hosts)
{
    std::vector<std::string> out;
    for (const QV::MSG::Address& a : hosts)
        out.push_back(a.to_string());
    return out;
}

// Lets expectations follow the module's default port without repeating its number.
std::string port_text(uint16_t port)
{
    return std::to_string(static_cast<unsigned int>(port));
}

} // namespace

TEST(Data_module, administration_server_address_name_and_users)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    // The registration comes before any module is created and lasts until the end of the test, so
    // every case gets the fake server.
    QV::SYSTEM::Module_registration<Fake_http_module> registration(185, "HTTP", "THTP");
    // Each row gives the configured address and credentials, the addresses to refuse, the start
    // attempts expected in order, and the outcome. Credentials give a user only when the colon
    // splits them into exactly two parts: "admin:secret" gives one, while "admin" and "a:b:c" give
    // none and a log message. Port 0 is replaced by the default port on the first attempt. A null
    // message means that the log is not checked.
    struct Case {
        const char* address;
        const char* authentication;
        std::vector<std::string> refused;
        std::vector<std::string> started;
        bool running;
        size_t users;
        const char* message;
    } cases[] = {
        // A bare port stays on loopback.
        {"9000", "", {}, {"127.0.0.1:9000"}, true, 0, nullptr},
        {"0.0.0.0:9000", "", {}, {"0.0.0.0:9000"}, true, 0, nullptr},
        // Credentials on an address other than loopback need TLS: no server without it.
        {"0.0.0.0:9000", "admin:secret", {}, {}, false, 0,
         "Basic authentication on a non-loopback address needs TLS"},
        {"127.0.0.1:0", "admin:secret", {}, {"127.0.0.1:" + port_text(QV::DATA::default_port())},
         true, 1, nullptr},
        {"127.0.0.1:8081", "admin", {}, {"127.0.0.1:8081"}, true, 0,
         "Invalid authentication entry for admin http server."},
        {"127.0.0.1:8081", "a:b:c", {}, {"127.0.0.1:8081"}, true, 0,
         "Invalid authentication entry for admin http server."},
        // Taken: the server takes any port of the same interface instead (never every
        // interface); refused there too: no server.
        {"127.0.0.1:8081", "", {"127.0.0.1:8081"}, {"127.0.0.1:8081", "127.0.0.1:0"}, true, 0,
         nullptr},
        {"127.0.0.1:8081", "", {"127.0.0.1:8081", "127.0.0.1:0"},
         {"127.0.0.1:8081", "127.0.0.1:0"}, false, 0, "Could not start http server."},
    };
    for (const Case& c : cases) {
        // Several rows expect the same message, so one left over from an earlier row would satisfy
        // the check for a later one.
        log.clear();
        g_http = Http_record();
        // Every server created from here on copies this list, so it must be filled in before
        // start.
        g_http.refused = c.refused;
        {
            QV::DATA::Data_module_impl data;
            QV::DATA::Data_parameters parameters;
            parameters.admin_http_address = c.address;
            parameters.admin_http_authentication = c.authentication;
            // Start succeeds in every row, also in those that end up without a server: the
            // administration server is optional for the module.
            ASSERT_TRUE(data.start(&parameters));
            EXPECT_EQ(data.get_admin_http_server() != nullptr, c.running) << c.address;
            EXPECT_EQ(data.get_admin_http_users().size(), c.users) << c.authentication;
            if (c.message) {
                EXPECT_TRUE(log.contains(c.message)) << c.address;
            }
        }
        // Checked outside the inner scope, because the fake adds its addresses to the record only
        // when it is destroyed along with the module.
        EXPECT_EQ(g_http.started, c.started) << c.address;
        if (c.running) {
            EXPECT_EQ(g_http.name, "ZorbaqServer Admin Server");
        }
    }
}

// The count of created servers must be 0 as well, which tells a server that was never requested
// from one that was created and then dropped.
TEST(Data_module, no_administration_server_when_not_asked_for)
{
    QV::SYSTEM::Module_registration<Fake_http_module> registration(185, "HTTP", "THTP");
    g_http = Http_record();
    QV::DATA::Data_module_impl data;
    QV::DATA::Data_parameters parameters;
    parameters.start_admin_http = false;
    ASSERT_TRUE(data.start(&parameters));
    EXPECT_EQ(data.get_admin_http_server(), nullptr);
    EXPECT_EQ(g_http.servers, 0);
}

TEST(Data_module, unicast_hosts_go_to_both_groups_at_their_ports)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::SYSTEM::Module_registration<Fake_cluster_module> registration(186, "CLUSTER", "TCLU");
    g_cluster = Cluster_record();
    {
        QV::DATA::Data_module_impl data;
        QV::DATA::Data_parameters parameters;
        parameters.network_enabled = true;
        // One entry without a port, one with a port and one that cannot be parsed. The first gets
        // the default port 10000, the second keeps 7000, and the third is logged and left out
        // without failing the start. The cluster group uses the port after that of the global
        // group: 10001 and 7001.
        parameters.cluster_hosts = "10.0.0.1,10.0.0.2:7000,[1:2";
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // has chosen.
        char swap[] = "/tmp/zv-swap-XXXXXX";
        ASSERT_NE(mkdtemp(swap), nullptr);
        parameters.swap_directory = swap;
        ASSERT_TRUE(data.start(&parameters));
        EXPECT_EQ(g_cluster.created, 1);
        EXPECT_TRUE(log.contains("No network port is set but unicast communication is chosen. "
                                 "Setting it to the default, 10000."));
        EXPECT_TRUE(log.contains("Specified host [1:2 is not a valid host name or IP address."));
        EXPECT_TRUE(log.contains("Network mode: UDP, unicast"));
        EXPECT_EQ(printed(g_cluster.global.hosts),
                  (std::vector<std::string>{"10.0.0.1:10000", "10.0.0.2:7000"}));
        EXPECT_EQ(printed(g_cluster.cluster.hosts),
                  (std::vector<std::string>{"10.0.0.1:10001", "10.0.0.2:7001"}));
        EXPECT_EQ(std::string(g_cluster.global.local_address.to_string()), "0.0.0.0:10000");
        EXPECT_EQ(std::string(g_cluster.cluster.local_address.to_string()), "0.0.0.0:10001");
        EXPECT_TRUE(g_cluster.global.group_value_9);
        EXPECT_FALSE(g_cluster.cluster.group_value_9);
        // Halfway between the two limits: (1000000000 + 10000000) / 2 = 505000000.
        EXPECT_EQ(g_cluster.global.start_bandwidth, (1000000000u + 10000000u) / 2);

        // The host is its own synchronizer: the database is ready, remote logging keeps this
        // host's lines and the swap manager is the database's.
        ASSERT_NE(data.get_cluster_manager(), nullptr);
        ASSERT_NE(data.get_database(), nullptr);
        EXPECT_EQ(data.get_database()->get_database_status(), 2);
        ASSERT_NE(data.get_log_target(), nullptr);
        // Host 1 is the one the fake cluster manager reported, and with nobody else present it is
        // also the host that keeps the log.
        EXPECT_EQ(data.get_log_target()->get_log_host(), 1u);
        ASSERT_NE(data.get_swap_manager(), nullptr);
        EXPECT_EQ(data.get_swap_manager()->get_file_name(QV::DB::Tag(5)),
                  std::string(swap) + "/5-1.swap");
        // Stopped explicitly before the directory is removed, so the module is done with it by
        // then; rmdir only removes an empty directory.
        data.stop();
        rmdir(swap);
        EXPECT_EQ(data.get_history(),
                  (std::vector<std::string>{"database started", "scheduler started",
                                            "distributed cache started",
                                            "distributed cache stopped", "scheduler stopped",
                                            "database closed"}));
    }
}

TEST(Data_module, without_hosts_the_groups_meet_at_multicast_addresses)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::SYSTEM::Module_registration<Fake_cluster_module> registration(186, "CLUSTER", "TCLU");
    g_cluster = Cluster_record();
    QV::DATA::Data_module_impl data;
    QV::DATA::Data_parameters parameters;
    parameters.network_enabled = true;
    // Given without a port, which the module has to fill in.
    parameters.cluster_base_address.set_from_string("224.1.1.2");
    ASSERT_TRUE(data.start(&parameters));
    const std::string port = port_text(QV::DATA::default_port());
    EXPECT_EQ(std::string(g_cluster.global.group_address.to_string()), "224.1.1.2:" + port);
    EXPECT_EQ(std::string(g_cluster.cluster.group_address.to_string()), "224.1.1.3:" + port);
    EXPECT_TRUE(g_cluster.global.hosts.empty());
    EXPECT_TRUE(log.contains("Network mode: UDP, unicast and multicast"));
    // The discovery address gets its default even though this test does not ask for discovery.
    EXPECT_EQ(std::string(data.get_parameters().discovery_address.to_string()),
              "239.255.255.253:12009");
}

namespace {

// The counter is atomic because a restart increments it on the system thread while the test polls
// it. The two callbacks are kept so that the test can fire them itself later on.
struct Discovery_record {
    std::atomic<int> starts{0};
    std::string group;
    std::string own;
    std::string address;
    unsigned int count = 0;
    QV::EVENT::Event0_base* host_list = nullptr;
    QV::EVENT::Event0_base* lost_head = nullptr;
} g_discovery;

// Finds two hosts as soon as the system thread listens.
class Fake_discovery : public QV::DISCNET::Net_discovery {
public:
    // Counts the call, then returns 0 for success; the comma operator does both in one expression.
    int start() override { return ++g_discovery.starts, 0; }
    void set_group_name(const char* name) override { g_discovery.group = name; }
    void add_host_list_callback(QV::EVENT::Event0_base* callback) override
    {
        g_discovery.host_list = callback;
    }
    // Fires the host list callback at once, so that one must have been registered before this one;
    // otherwise the pointer would be null or left from an earlier run.
    void add_lost_head_node_callback(QV::EVENT::Event0_base* callback) override
    {
        g_discovery.lost_head = callback;
        g_discovery.host_list->handle();
    }
    std::vector<QV::MSG::Address> get_host_list() override
    {
        std::vector<QV::MSG::Address> hosts(2);
        hosts[0].set_from_string("10.0.0.5:10000");
        hosts[1].set_from_string("10.0.0.6:10000");
        return hosts;
    }
};

struct Fake_discnet_module : QV::DISCNET::Discnet_module {
    bool init() { return true; }
    void exit() {}
    QV::DISCNET::Net_discovery* create_discovery(QV::MSG::Selector*,
                                                 const QV::MSG::Address& discovery_address,
                                                 const QV::MSG::Address& own_address,
                                                 unsigned int count) override
    {
        g_discovery.address = discovery_address.to_string();
        g_discovery.own = own_address.to_string();
        g_discovery.count = count;
        return new Fake_discovery;
    }
};

} // namespace

TEST(Data_module, discovered_hosts_start_the_cluster_manager)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::SYSTEM::Module_registration<Fake_cluster_module> cluster(186, "CLUSTER", "TCLU");
    QV::SYSTEM::Module_registration<Fake_discnet_module> discnet(187, "DISCNET", "TDSC");
    g_cluster = Cluster_record();
    // Only the counter is reset, as the atomic member keeps the record from being assigned as a
    // whole. The other fields are overwritten when the module creates and sets up its discovery.
    g_discovery.starts = 0;
    {
        QV::DATA::Data_module_impl data;
        QV::DATA::Data_parameters parameters;
        parameters.network_enabled = true;
        parameters.use_discovery = true;
        // The configured host stays in front and the two discovered ones are appended, each
        // followed by a comma. The trailing comma adds no fourth host, and the entry without a
        // port gets 10000.
        parameters.cluster_hosts = "10.0.0.1";
        parameters.cluster_interface.set_from_string("127.0.0.1");
        ASSERT_TRUE(data.start(&parameters));
        EXPECT_TRUE(log.contains("Discovery Phase Initiated."));
        EXPECT_EQ(g_discovery.group, "net-disc");
        EXPECT_EQ(g_discovery.own, "127.0.0.1:10000");
        EXPECT_EQ(g_discovery.address, "239.255.255.253:12009");
        EXPECT_EQ(g_discovery.count, 10u);
        EXPECT_EQ(data.get_parameters().cluster_hosts, "10.0.0.1,10.0.0.5:10000,10.0.0.6:10000,");
        EXPECT_TRUE(log.contains("host_list_callback called with 2 hosts"));
        // One manager, although hosts came from both the parameters and the discovery: its
        // creation waits for the host list, so that it gets all three at once.
        EXPECT_EQ(g_cluster.created, 1);
        EXPECT_EQ(printed(g_cluster.global.hosts),
                  (std::vector<std::string>{"10.0.0.1:10000", "10.0.0.5:10000",
                                            "10.0.0.6:10000"}));
        EXPECT_TRUE(g_cluster.global.use_discovery);
        ASSERT_NE(data.get_database(), nullptr);
        EXPECT_EQ(data.get_database()->get_database_status(), 2);

        // A later host list changes nothing; a lost head node restarts the discovery on the
        // system thread.
        g_discovery.host_list->handle();
        EXPECT_TRUE(log.contains("Ignoring host list callback"));
        EXPECT_EQ(g_cluster.created, 1);
        // The callback only triggers the restart, which happens on another thread. The test
        // therefore waits for the second start before it checks that there were exactly two.
        g_discovery.lost_head->handle();
        EXPECT_TRUE(QV::THREAD::TESTING::eventually(
            [&] { return g_discovery.starts.load() >= 2; }));
        EXPECT_EQ(g_discovery.starts.load(), 2);
        EXPECT_TRUE(log.contains("Lost contact with head node."));
    }
}

namespace {

// A host alone whose cluster manager also reports other hosts connecting and leaving, around
// the report of the own host; the callback stays reachable for the test.
QV::CLUSTER::Host_callback* g_connection = nullptr;

class Busy_cluster : public QV::CLUSTER::Local_cluster_manager {
public:
    // Plays the same four events to every listener, unlike the fake above that reports once.
    // Afterwards hosts 1 and 3 are connected and host 2 has left.
    void add_connection_callback(QV::CLUSTER::Host_callback* callback) override
    {
        Local_cluster_manager::add_connection_callback(callback);
        // The first is the system thread's; the database and the scheduler add theirs later.
        if (!g_connection)
            g_connection = callback;
        callback->handle(2, true);
        callback->handle(1, true);
        callback->handle(3, true);
        callback->handle(2, false);
    }
};

struct Busy_cluster_module : QV::CLUSTER::Cluster_module {
    bool init() { return true; }
    void exit() {}
    QV::CLUSTER::Cluster_manager* create_cluster_manager(
        QV::MSG::Selector*, unsigned int, unsigned int, const QV::NET::Net_group_parameters*,
        const QV::NET::Net_group_parameters*, const char*, QV::HTTP::Server*) override
    {
        // The parameters are ignored here, as this test looks at connection events and not at
        // addresses.
        return new Busy_cluster;
    }
};

} // namespace

TEST(Data_module, only_the_own_host_joining_or_leaving_counts_as_membership)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::SYSTEM::Module_registration<Busy_cluster_module> registration(186, "CLUSTER", "TCLU");
    // The fake stores a callback only while this is null, so a pointer left from an earlier run
    // would keep the new one out.
    g_connection = nullptr;
    QV::DATA::Data_module_impl data;
    QV::DATA::Data_parameters parameters;
    parameters.network_enabled = true;
    parameters.cluster_hosts = "10.0.0.1";
    char swap[] = "/tmp/zv-swap-XXXXXX";
    ASSERT_NE(mkdtemp(swap), nullptr);
    parameters.swap_directory = swap;
    ASSERT_TRUE(data.start(&parameters));
    ASSERT_NE(g_connection, nullptr);
    // Counts the messages equal to the whole line. A plain search could not show that the group
    // was joined exactly once.
    auto times = [&](const std::string& line) {
        int n = 0;
        for (const std::string& text : log.texts())
            n += text == line;
        return n;
    };
    // Other hosts connecting, before the own host or after it, and leaving, are no change of
    // this host's membership.
    EXPECT_EQ(times("Joining group done"), 1);
    EXPECT_EQ(times("Lost membership"), 0);
    ASSERT_NE(data.get_database(), nullptr);
    EXPECT_EQ(data.get_database()->get_database_status(), 2);
    // The hosts page lists the own host and those still connected (host 2 went again).
    QV::HTTP::TESTING::Memory_connection hosts("/cluster/hosts.html");
    ASSERT_TRUE(data.cluster_hosts_page_handler(&hosts));
    const size_t own = hosts.text().find("<tr><td>1</td><td>"); // then the machine's name
    ASSERT_NE(own, std::string::npos) << hosts.text();
    // Searches from the start of host 1's row, which skips the machine's name, since that differs
    // from one machine to the next.
    EXPECT_NE(hosts.text().find("</td><td>this host, synchronizer</td></tr>", own), std::string::npos);
    EXPECT_NE(hosts.text().find("<tr><td>3</td><td></td><td>connected</td></tr>"), std::string::npos);
    EXPECT_EQ(hosts.text().find("<tr><td>2</td>"), std::string::npos);
    QV::HTTP::TESTING::Memory_connection clusters("/cluster/clusters.html");
    ASSERT_TRUE(data.clusters_page_handler(&clusters));
    // Only host 3 counts: host 1 is the own host and host 2 has left.
    EXPECT_NE(clusters.text().find("<tr><td>Other hosts connected</td><td>1</td></tr>"),
              std::string::npos)
        << clusters.text();
    // Reports the own host as gone through the system thread's callback. That is the one event
    // that may be logged as lost membership, and it has to happen while the module still runs.
    g_connection->handle(1, false);
    EXPECT_EQ(times("Lost membership"), 1);
    data.stop();
    rmdir(swap);
}
