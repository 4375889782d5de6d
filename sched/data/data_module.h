// The data module ("DATA"): brings up the scene side. Constructing it creates the process's
// deserialisation manager, through which modules register the classes that travel in streams.
// start() takes the start parameters, creates the selector whose loop runs on the system
// thread, and brings up the database and the scheduler there; the module's destruction stops
// them again in reverse order.
#pragma once

#include "base/system/module.h"
#include "sched/msg/address.h"
#include "sched/net/group_parameters.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace SERIAL {
class Deserialization_manager;
}
namespace MSG {
class Selector;
class Selector_impl;
}
namespace DB {
class Database;
}
namespace SCHED {
class IScheduler;
}
namespace HTTP {
class Server;
}
namespace CLUSTER {
class Cluster_manager;
class Cluster_module;
}
namespace DISCNET {
class Discnet_module;
class Net_discovery;
}
namespace NET {
class Net_module;
class Message_logger;
}
namespace HTTP {
class Http_module;
class Connection;
struct Virtual_file;
}
namespace CACHE {
class Cache_module;
}
namespace DISKFLUSH {
class Diskflush_manager;
}
namespace DISTCACHE {
class IDistributed_cache;
}
namespace DATA {

class Log_target_remote;

struct Data_parameters {
    uint32_t max_bandwidth = 1000000000u;
    uint32_t min_bandwidth = 10000000u;
    // Loopback only unless the administrator names another address: the pages show and
    // steer the whole host.
    std::string admin_http_address = "127.0.0.1:8081";
    std::string admin_http_authentication;
    // PEM files of the administration server's certificate (chain) and key. Basic
    // authentication on an address other than loopback is served only over TLS with them;
    // without them such a server is not started.
    std::string admin_http_certificate;
    std::string admin_http_key;
    std::string cluster_hosts;
    std::string swap_directory;
    uint16_t cluster_port = 0;
    bool use_tcp = false;
    bool use_discovery = false;
    std::string discovery_group;
    MSG::Address discovery_address;
    MSG::Address cluster_base_address;
    MSG::Address cluster_interface;
    bool network_enabled = false;
    uint32_t cluster_setting_1 = 256;
    uint32_t cluster_setting_2 = 10;
    // Threads allowed to run at once; 0 is the processor count.
    uint32_t active_threads = 0;
    uint32_t thread_pool_size = 0;
    uint32_t redundancy_level = 4;
    uint32_t log_priority = 0;
    std::string text_1, text_2, text_3, text_4, text_5, text_6;
    std::string log_hosts;
    std::string text_7;
    uint64_t group_bytes_1 = 4194304u;
    uint64_t group_bytes_2 = 4194304u;
    float heartbeat = 0.1f;
    uint32_t retention = 10;
    bool log_messages = false;
    bool net_timeout = true;
    bool start_admin_http = true;
    uint32_t compression_level = 0;
    uint32_t net_count = 0;
};

// Appends the pieces of text between delimiter characters; pieces between neighbouring
// delimiters are empty, a rest after the last delimiter is appended only when not empty.
void split_string(const std::string& text, const std::string& delimiters,
                  std::vector<std::string>& out);

// The log priority of the host own_name: n - i when it is the i-th of the n comma-separated
// log_hosts, else the configured priority.
uint32_t log_priority_from_hosts(const std::string& own_name, const std::string& log_hosts,
                                 uint32_t configured);

class Data_module : public SYSTEM::IModule {
public:
    // Starts the module (reference-counted) and returns its registration entry.
    static SYSTEM::Module_registration_entry* get_instance();

    // Valid from the module's construction until its destruction.
    virtual SERIAL::Deserialization_manager* get_deserialization_manager() = 0;
    // Brings everything up; null keeps the parameters as they are. Blocks until the database
    // is ready. True on success, false when an error was flagged.
    virtual bool start(const Data_parameters* parameters) = 0;
    virtual const Data_parameters& get_parameters() const = 0;
    virtual MSG::Selector* get_system_thread_selector() = 0;
    // Null until the host has joined.
    virtual DB::Database* get_database() = 0;
    virtual HTTP::Server* get_admin_http_server() = 0;
    virtual void add_http_menu_entry(const std::string& label, const std::string& url) = 0;
    virtual CLUSTER::Cluster_manager* get_cluster_manager() = 0;
    virtual SCHED::IScheduler* get_scheduler() = 0;
    // Null until the host has joined.
    virtual DISTCACHE::IDistributed_cache* get_distributed_cache() = 0;
    virtual double get_synchronized_time() = 0;
    virtual bool is_single_threaded() const = 0;
};

// The running data module, set by its construction and cleared when it exits.
extern Data_module* mod_data;

class System_thread;

// The port a server or group takes when none is given: 10000 + 10 x the user id, in 16 bits.
uint16_t default_port();

// Whether the address is a loopback address (127.0.0.0/8 or ::1).
bool is_loopback(const MSG::Address& address);

// The built-in images of the pages, served at "/": seven 16 x 24 bitmaps; the table ends
// with an entry whose name is null.
const HTTP::Virtual_file* virtual_files();

// Log categories of the log configuration page, in display order, and the severity names.
struct Log_category {
    const char* name;
    int number;
};
extern const Log_category log_categories[16];
extern const char* const severity_names[12];

class Data_module_impl : public Data_module {
public:
    Data_module_impl();
    // Stops, in this order: the system thread, remote logging, the distributed cache, the
    // scheduler (shut down, joined), the database, the swap manager, the cluster manager,
    // the administration server, the selector.
    ~Data_module_impl() override;
    Data_module_impl(const Data_module_impl&) = delete;
    Data_module_impl& operator=(const Data_module_impl&) = delete;

    bool init();
    void exit();

    SERIAL::Deserialization_manager* get_deserialization_manager() override { return m_manager; }
    bool start(const Data_parameters* parameters) override;
    const Data_parameters& get_parameters() const override { return m_parameters; }
    MSG::Selector* get_system_thread_selector() override;
    DB::Database* get_database() override { return m_database; }
    HTTP::Server* get_admin_http_server() override { return m_http_server.get(); }
    void add_http_menu_entry(const std::string& label, const std::string& url) override
    {
        m_menu.emplace_back(label, url);
    }
    CLUSTER::Cluster_manager* get_cluster_manager() override { return m_cluster.get(); }
    SCHED::IScheduler* get_scheduler() override { return m_scheduler; }
    DISTCACHE::IDistributed_cache* get_distributed_cache() override
    {
        return m_distributed_cache.get();
    }
    double get_synchronized_time() override;
    bool is_single_threaded() const override { return m_single_threaded; }

    // What the destructor does before it frees the selector; runs once.
    void stop();
    // The bring-up once the host belongs to its group: database, then scheduler.
    void connection(uint32_t host, bool joined);
    void set_error();
    // Wakes the caller of start: the database is ready, or the loop ended.
    void signal_start();
    // The order in which the parts came up and went down, for the module's own checks.
    const std::vector<std::string>& get_history() const { return m_history; }

    // What start made of the parameters for the cluster manager and the server.
    const NET::Net_group_parameters& get_global_group() const { return m_global_group; }
    const NET::Net_group_parameters& get_cluster_group() const { return m_cluster_group; }
    // The address the administration server listens at, empty when none runs.
    const std::string& get_admin_http_address() const { return m_http_address; }
    // The user and password of the administration server, empty when it asks for none.
    const std::vector<std::pair<std::string, std::string>>& get_admin_http_users() const
    {
        return m_http_users;
    }
    Log_target_remote* get_log_target() { return m_log_target.get(); }

    // The pages of the administration server's entry (see data_pages.cpp).
    bool index_page_handler(HTTP::Connection* connection);
    bool menu_page_handler(HTTP::Connection* connection);
    bool log_configuration_page_handler(HTTP::Connection* connection);
    bool mem_dump_page_handler(HTTP::Connection* connection);
    // "/cluster/hosts.html" and "/cluster/clusters.html": what the cluster manager says of
    // the hosts and of the cluster, or that the host runs alone.
    bool cluster_hosts_page_handler(HTTP::Connection* connection);
    bool clusters_page_handler(HTTP::Connection* connection);
    // The cluster manager's report that another host connected or went, for those pages.
    void host_connection(unsigned int host, bool connected);
    DISKFLUSH::Diskflush_manager* get_swap_manager() { return m_swap.get(); }

private:
    void wait_start();
    void set_address_defaults();
    void start_http_server();
    // Installs the handlers of the administration server in their order.
    void install_http_handlers(HTTP::Server* server);
    void start_discnet_manager();

public:
    // The cluster manager from the parameters, null without a cluster module.
    CLUSTER::Cluster_manager* start_cluster_manager();
    // The unicast host list, which the discovery's host lists extend.
    std::string& cluster_hosts() { return m_parameters.cluster_hosts; }
    DISCNET::Net_discovery* get_discovery() { return m_discovery.get(); }

private:

    Data_parameters m_parameters;
    MSG::Selector_impl* m_selector = nullptr;
    DB::Database* m_database = nullptr;
    SCHED::IScheduler* m_scheduler = nullptr;
    std::unique_ptr<System_thread> m_system_thread;
    bool m_single_threaded = false;
    SERIAL::Deserialization_manager* m_manager;
    std::vector<std::pair<std::string, std::string>> m_menu;
    std::mutex m_hosts_lock;
    std::set<unsigned int> m_connected_hosts;
    bool m_error = false;
    std::mutex m_start_lock;
    std::condition_variable m_start_condition;
    bool m_start_flag = false;
    std::vector<std::string> m_history;
    void* m_ready_event = nullptr;

    std::unique_ptr<SYSTEM::Access_module<HTTP::Http_module, SYSTEM::OPTIONAL>> m_http_module;
    std::unique_ptr<SYSTEM::Access_module<CACHE::Cache_module>> m_cache_module;
    std::unique_ptr<SYSTEM::Access_module<CLUSTER::Cluster_module, SYSTEM::OPTIONAL>> m_cluster_module;
    std::unique_ptr<SYSTEM::Access_module<DISCNET::Discnet_module, SYSTEM::OPTIONAL>>
        m_discnet_module;
    std::unique_ptr<SYSTEM::Access_module<NET::Net_module, SYSTEM::OPTIONAL>> m_net_module;
    NET::Message_logger* m_logger = nullptr;
    std::unique_ptr<DISCNET::Net_discovery> m_discovery;
    std::unique_ptr<CLUSTER::Cluster_manager> m_cluster;
    std::unique_ptr<HTTP::Server> m_http_server;
    std::unique_ptr<Log_target_remote> m_log_target;
    std::unique_ptr<DISKFLUSH::Diskflush_manager> m_swap;
    std::unique_ptr<DISTCACHE::IDistributed_cache> m_distributed_cache;
    NET::Net_group_parameters m_global_group;
    NET::Net_group_parameters m_cluster_group;
    std::string m_http_address;
    std::vector<std::pair<std::string, std::string>> m_http_users;
};

} // namespace DATA
} // namespace QV
