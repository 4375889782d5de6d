/*
 * Brings one host into a rendering cluster and takes it out again. start() corrects the parameters
 * in m_parameters, creates the selector and the optional admin http server, starts the cluster
 * manager or the discovery layer, and blocks in wait_start() while a system thread runs the
 * selector loop. Once the own host has joined, connection() creates the database, the scheduler
 * and the distributed cache, and the database's ready event releases start(). stop() joins the
 * system thread before it frees what the callbacks use, then takes users down before the things
 * they use. m_error and the start flag carry the outcome between the threads.
 */
#include "sched/data/data_module.h"

#include "base/attr/attr_module.h"
#include "base/config/config.h"
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/thread/thread.h"
#include "db/core/database.h"
#include "db/swap/diskflush_manager.h"
#include "sched/data/log_module.h"
#include "sched/data/log_target_remote.h"
#include "sched/distcache/distcache.h"
#include "sched/event/event.h"
#include "sched/cache/cache.h"
#include "sched/http/handlers.h"
#include "sched/http/http.h"
#include "sched/msg/selector.h"
#include "sched/net/cluster.h"
#include "db/tx/scheduler_updates.h"
#include "sched/jobs/sched_impl.h"
#include "sched/jobs/scheduler.h"
#include "sched/link/host.h"
#include "sched/msg/msg_module.h"
#include "sched/time/time.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <string>

namespace QV {
namespace DATA {

namespace {
// The joining lines are logged as the network module's, whose module lives outside.
const SYSTEM::Module_id M_NET = 9;

SYSTEM::Module_registration<Data_module_impl> s_registration(SYSTEM::M_DATA, "DATA", "DATA");

// The text goes through "%s", so a percent sign in it is printed and not read as a format. Without
// a log the warning is dropped.
void warn(int number, const char* text)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_DATA, LOG::ILogger::DB, number, "%s", text);
}
} // namespace

// Runs the selector loop. On a host alone it brings the database up itself first.
// With a cluster manager the bring-up waits for the manager's connection report; with a
// discovery layer for its host list, from which the cluster manager is started.
class System_thread : public THREAD::Thread {
public:
    // The pointers are borrowed: the module owns the selector, the manager and the discovery
    // object and joins this thread before freeing them. The manager and the discovery object may
    // be null.
    System_thread(Data_module_impl* module, MSG::Selector_impl* selector,
                  CLUSTER::Cluster_manager* cluster, DISCNET::Net_discovery* discovery)
        : m_module(module), m_selector(selector), m_cluster(cluster), m_discovery(discovery),
          m_restart(selector)
    {
        m_restart.set_callback(
            new EVENT::Event0<System_thread>(this, &System_thread::start_discovery));
    }
    // Registered here rather than in the constructor: the manager may report at once, and
    // the bring-up must find the thread in place.
    void listen()
    {
        // With discovery m_cluster is still null here; host_list_callback() adds the connection
        // callback once it has started the manager.
        if (m_discovery) {
            m_discovery->add_host_list_callback(&m_host_list_event);
            m_discovery->add_lost_head_node_callback(&m_lost_head_event);
        }
        if (m_cluster)
            m_cluster->add_connection_callback(
                new EVENT::Event2<System_thread, unsigned int, bool>(
                    this, &System_thread::connection_callback));
    }
    // The cluster manager reports the own host joining and leaving, and every other host
    // connecting and going, through one callback; only the own host's reports are this
    // host's membership (the scheduler follows the others).
    void connection_callback(unsigned int host, bool joined)
    {
        // With own id 3, a report about host 5 ends here. A null m_cluster skips the test, so that
        // a host left without a manager can report itself as host 1.
        if (m_cluster && host != m_cluster->get_own_id())
            return;
        m_module->connection(host, joined);
    }
    void host_list_callback()
    {
        // The first list starts the manager. A list that arrives after that changes nothing, even
        // if it names new hosts.
        if (m_cluster) {
            if (LOG::mod_log)
                LOG::mod_log->debug(M_NET, LOG::ILogger::NET,
                                    "Ignoring host list callback");
            return;
        }
        // A reference to the module's own string, so found hosts are added to the configured ones.
        // "a:1" first becomes "a:1," and then "a:1,b:2,c:3,"; the last comma does no harm because
        // split_string() drops an empty tail.
        std::string& hosts = m_module->cluster_hosts();
        if (!hosts.empty() && hosts.back() != ',')
            hosts += ',';
        const std::vector<MSG::Address> list = m_discovery->get_host_list();
        if (LOG::mod_log)
            LOG::mod_log->debug(M_NET, LOG::ILogger::NET,
                                "host_list_callback called with %d hosts",
                                static_cast<int>(list.size()));
        for (const MSG::Address& address : list) {
            if (LOG::mod_log)
                LOG::mod_log->debug(M_NET, LOG::ILogger::NET, "\thost: <%s>",
                                    address.to_string());
            hosts += address.to_string();
            hosts += ',';
        }
        // Has to follow the loop above: start_cluster_manager() builds its groups from the host
        // string as it stands at this moment.
        m_cluster = m_module->start_cluster_manager();
        if (m_cluster)
            m_cluster->add_connection_callback(
                new EVENT::Event2<System_thread, unsigned int, bool>(
                    this, &System_thread::connection_callback));
        else
            connection_callback(1, true);
    }
    // Called by the discovery object itself, so it only signals m_restart; start_discovery() then
    // runs from the selector instead of restarting the object inside its own callback.
    void lost_head_node_callback()
    {
        if (LOG::mod_log)
            LOG::mod_log->info(M_NET, LOG::ILogger::NET, "Lost contact with head node.");
        m_restart.signal();
    }
    // m_discovery needs no test: the signal that leads here comes from a callback registered with
    // that object.
    void start_discovery()
    {
        if (LOG::mod_log)
            LOG::mod_log->info(M_NET, LOG::ILogger::NET,
                               "Re-establishing the discovery layer.");
        m_discovery->start();
    }
    void run() override
    {
        // Done before anything else in the thread, so that the callbacks run by the loop already
        // find it marked as a system thread.
        if (THREAD::Thread_attr* attributes = THREAD::Thread_attr::get()) {
            attributes->m_thread_id = -1;
            attributes->m_thread_type = THREAD::THR_SYSTEM;
        }
        // No manager and no discovery means nobody will report a membership, so the host declares
        // itself host 1. This must precede loop(), which keeps the thread until finish() is
        // called.
        if (!m_cluster && !m_discovery)
            m_module->connection(1, true);
        m_selector->loop();
        // Releases a start() still waiting when the loop ends before the database became ready;
        // without it that caller would stay blocked.
        m_module->signal_start();
    }

private:
    Data_module_impl* m_module;
    MSG::Selector_impl* m_selector;
    // With discovery this is null until the first host list, and so also tells whether that list
    // has been used.
    CLUSTER::Cluster_manager* m_cluster;
    DISCNET::Net_discovery* m_discovery;
    // Owned here; the discovery object only calls them.
    EVENT::Event0<System_thread> m_host_list_event{this, &System_thread::host_list_callback};
    EVENT::Event0<System_thread> m_lost_head_event{this,
                                                    &System_thread::lost_head_node_callback};
    MSG::Deferred_callback m_restart;
};

namespace {
// Turns the database's ready notice into signal_start(). The module keeps the pointer and frees it
// in stop(), after the database is closed.
struct Ready_event : EVENT::Event0_base {
    explicit Ready_event(Data_module_impl* module) : m_module(module) {}
    void handle() override { m_module->signal_start(); }
    Data_module_impl* m_module;
};
} // namespace

// Splits at each character found in delimiters, not at the whole string. Empty pieces are kept
// except at the end: "a,,b," gives "a", "" and "b", and an empty text gives nothing. Pieces are
// appended, so what out already holds stays.
void split_string(const std::string& text, const std::string& delimiters,
                  std::vector<std::string>& out)
{
    std::string piece;
    for (char c : text) {
        if (delimiters.find(c) != std::string::npos) {
            out.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        out.push_back(piece);
}

// The earlier a host stands in the list, the higher its priority. For "a,b,c", host a gets 3, b
// gets 2 and c gets 1. Names must match exactly, blanks and case included; the first match counts,
// and a host not listed keeps the configured value.
uint32_t log_priority_from_hosts(const std::string& own_name, const std::string& log_hosts,
                                 uint32_t configured)
{
    std::vector<std::string> hosts;
    split_string(log_hosts, ",", hosts);
    for (size_t i = 0; i < hosts.size(); ++i)
        if (hosts[i] == own_name)
            return static_cast<uint32_t>(hosts.size() - i);
    return configured;
}

// Gives users of one machine different ports, ten apart for neighbouring ids: uid 0 gets 10000 and
// uid 1000 gets 20000. The cast keeps the low 16 bits, so uid 60000 gets 20176, not 610000.
uint16_t default_port()
{
    return static_cast<uint16_t>(10000u + 10u * static_cast<unsigned int>(getuid()));
}

SYSTEM::Module_registration_entry* Data_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

// Set by the constructor. The destructor and exit() clear it only while it still points at their
// own object, so a newer instance is left in place.
Data_module* mod_data = nullptr;

// The deserialization manager lives as long as the module, because the database, the distributed
// cache and the disk flush manager are all handed this pointer.
Data_module_impl::Data_module_impl() : m_manager(SERIAL::Deserialization_manager::create())
{
    mod_data = this;
}

// stop() comes first, since the parts it takes down were created with the selector and the
// deserialization manager freed after it.
Data_module_impl::~Data_module_impl()
{
    stop();
    delete m_selector;
    SERIAL::Deserialization_manager::release(m_manager);
    if (mod_data == this)
        mod_data = nullptr;
}

// May be called more than once: the destructor calls it again after an explicit stop and then
// finds the members empty. The selector is left for the destructor.
void Data_module_impl::stop()
{
    // finish() makes the loop return and join() waits for it. From here on no callback on that
    // thread can touch the members released below.
    if (m_selector && m_system_thread) {
        m_selector->finish();
        m_system_thread->join();
    }
    m_system_thread.reset();
    // Taken out of the log before it is freed, or the next log line would go to a dead object. It
    // also holds the cluster manager and the selector, which are still alive here.
    if (m_log_target) {
        if (LOG::vsdk_log)
            LOG::vsdk_log->remove_log_target(m_log_target.get());
        m_log_target.reset();
    }
    // Created with the cluster manager and the deserialization manager, so it goes while both
    // exist.
    if (m_distributed_cache) {
        m_distributed_cache.reset();
        m_history.push_back("distributed cache stopped");
    }
    // Workers still running jobs use the database: they are joined before it closes, and
    // reads of jobs after this give no element instead of reaching a freed scheduler.
    if (m_scheduler) {
        if (m_database)
            m_database->set_job_scheduler(nullptr);
        m_scheduler->shutdown();
        delete m_scheduler;
        m_scheduler = nullptr;
        m_history.push_back("scheduler stopped");
    }
    if (m_database) {
        m_database->close();
        m_database = nullptr;
        m_history.push_back("database closed");
    }
    // Freed only now because the database held the pointer until it was closed. The cast restores
    // the type under which connection() created the event.
    delete static_cast<Ready_event*>(m_ready_event);
    m_ready_event = nullptr;
    // An object goes before the module access it came from: the discovery object before
    // m_discnet_module, the manager before m_cluster_module, the server before m_http_module. The
    // net module outlives the manager, whose groups carry its message logger. The server comes
    // late because the database, the scheduler and the manager were given it.
    m_discovery.reset();
    m_swap.reset();
    m_cluster.reset();
    m_cluster_module.reset();
    m_discnet_module.reset();
    m_net_module.reset();
    m_http_server.reset();
    m_http_module.reset();
    m_cache_module.reset();
}

bool Data_module_impl::init()
{
    return true;
}

// Withdraws the global pointer and nothing more; the teardown itself is left to stop().
void Data_module_impl::exit()
{
    if (mod_data == this)
        mod_data = nullptr;
}

// Null until start() has created the selector.
MSG::Selector* Data_module_impl::get_system_thread_selector()
{
    return m_selector;
}

double Data_module_impl::get_synchronized_time()
{
    return TIME::get_cached_system_time(false);
}

// The flag is set before the signal, so a start() woken by it sees the error and returns false.
void Data_module_impl::set_error()
{
    m_error = true;
    signal_start();
}

// The flag outlasts the notification, so a signal given before start() reaches wait_start() is not
// lost.
void Data_module_impl::signal_start()
{
    std::lock_guard<std::mutex> hold(m_start_lock);
    m_start_flag = true;
    m_start_condition.notify_all();
}

// The predicate covers both an early signal and a spurious wakeup. Clearing the flag makes one
// signal release one wait; two signals before the wait count as one.
void Data_module_impl::wait_start()
{
    std::unique_lock<std::mutex> hold(m_start_lock);
    m_start_condition.wait(hold, [this] { return m_start_flag; });
    m_start_flag = false;
}

// Builds the host's services in order of dependence. Losing the membership is only logged and
// takes nothing down, so a later rejoin finds m_database set and returns.
void Data_module_impl::connection(uint32_t host, bool joined)
{
    if (!joined) {
        if (LOG::mod_log)
            LOG::mod_log->vdebug(SYSTEM::M_DB, LOG::ILogger::DB, "Lost membership");
        return;
    }
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_DB, LOG::ILogger::DB, "Joining group done");
    if (m_database)
        return; // a second report of the same membership
    {
        SYSTEM::Access_module<LOG::Log_module, SYSTEM::OPTIONAL> log;
        if (log.get_status() == SYSTEM::INITIALIZED)
            log->set_host_id(host);
    }
    // The cluster manager is null on a host alone, and the http server is null unless it was asked
    // for and could start. The database comes first because the scheduler is built on it.
    m_database = DB::Database::create(m_selector, m_cluster.get(), m_manager,
                                      m_parameters.redundancy_level, "/db/", m_http_server.get(),
                                      m_logger);
    m_history.push_back("database started");
    m_scheduler = SCHEDTX::factory(m_cluster.get(), m_selector, m_database, m_http_server.get(),
                                   "/sched/", m_logger,
                                   static_cast<int>(m_parameters.thread_pool_size),
                                   static_cast<int>(m_parameters.active_threads));
    // Jobs that move between hosts carry the updates their transaction had seen.
    if (SCHED::Sched_impl* scheduler = dynamic_cast<SCHED::Sched_impl*>(m_scheduler))
        scheduler->set_transaction_updates(DBTX::get_scheduler_updates());
    m_history.push_back("scheduler started");
    // After the system thread's, the database's and the scheduler's: the pages only show.
    if (m_cluster)
        m_cluster->add_connection_callback(new EVENT::Event2<Data_module_impl, unsigned int, bool>(
            this, &Data_module_impl::host_connection));
    // Held until the server has gone: the cache pages live in the cache module.
    m_cache_module.reset(new SYSTEM::Access_module<CACHE::Cache_module>);
    if (m_cache_module->get_status() == SYSTEM::INITIALIZED)
        (*m_cache_module)->setup_web(m_http_server.get(), "/cache/");
    // Closes the circle: the scheduler needed the database to be created, so the database learns
    // of the scheduler afterwards. stop() undoes this with a null before it deletes the scheduler.
    m_database->set_job_scheduler(m_scheduler);
    // Before the ready event: the event lets start return, whose caller may use the cache.
    m_distributed_cache.reset(DISTCACHE::factory(5, m_cluster.get(), m_manager));
    m_history.push_back("distributed cache started");
    Ready_event* ready = new Ready_event(this);
    m_ready_event = ready;
    m_database->set_ready_event(ready);
}

// A null parameters pointer keeps the values m_parameters already holds. Corrections are written
// back to m_parameters, where the later steps read them. False means an error was recorded or no
// selector could be made; stop() still has to release whatever was started.
bool Data_module_impl::start(const Data_parameters* parameters)
{
    if (parameters)
        m_parameters = *parameters;
    Data_parameters& p = m_parameters;

    SYSTEM::Access_module<CONFIG::Config_module> config;
    const bool have_config = config.get_status() == SYSTEM::INITIALIZED;
    if (have_config) {
        const CONFIG::Config_registry& registry = *config->get_configuration();
        // Read after the caller's parameters are copied, so the configuration takes precedence,
        // and before the checks below, so that a configured heartbeat is held to its minimum too.
        CONFIG::update_value(registry, "single_threaded", m_single_threaded);
        CONFIG::update_value(registry, "heartbeat", p.heartbeat);
        CONFIG::update_value(registry, "retention", p.retention);
        CONFIG::update_value(registry, "min_bandwidth", p.min_bandwidth);
        CONFIG::update_value(registry, "log_messages", p.log_messages);
        CONFIG::update_value(registry, "net_timeout", p.net_timeout);
    }
    if (m_single_threaded)
        warn(1, "The program was configured to run single threaded. This also switches off "
                "networking support. Please make sure to disable GPU rendering as well.");
    // Levels up to 9 pass unchanged; 10 becomes 6 with a warning.
    if (p.compression_level > 9) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_DATA, LOG::ILogger::DB, 6,
                                  "Invalid compression level %d, setting it to the default "
                                  "compression level. ",
                                  static_cast<int>(p.compression_level));
        p.compression_level = 6;
    }
    SYSTEM::Access_module<HOST::Host_module> host;
    SYSTEM::Access_module<MSG::Msg_module> msg;
    // A heartbeat of zero or less also ends up at 0.05.
    if (p.heartbeat < 0.05f)
        p.heartbeat = 0.05f;
    // Zero active threads asks for one per CPU. If the CPU count is not positive, one thread is
    // used.
    if (p.active_threads == 0 && host.get_status() == SYSTEM::INITIALIZED) {
        const int cpus = host->get_number_of_cpus();
        p.active_threads = cpus > 0 ? static_cast<uint32_t>(cpus) : 1u;
    }
    // Has to follow the CPU default above, which would otherwise turn this zero back into the
    // number of CPUs.
    if (m_single_threaded) {
        p.active_threads = 0;
        p.thread_pool_size = 0;
    } else if (p.thread_pool_size < p.active_threads) {
        // The pool is enlarged only when smaller than the active count: 8 active with a pool of 4
        // gives 16, while a pool of 8 or 12 is left as it is.
        p.thread_pool_size = 2 * p.active_threads;
    }
    if (msg.get_status() == SYSTEM::INITIALIZED)
        set_address_defaults();
    // Leaves start_cluster_manager() without a multicast address and without hosts to contact.
    if (!p.network_enabled) {
        p.cluster_base_address = MSG::Address();
        p.cluster_hosts.clear();
    }
    // Held as a member because m_logger comes from this module and is used by the network groups
    // long after start() returns. A null m_logger means messages are not logged.
    m_net_module.reset(new SYSTEM::Access_module<NET::Net_module, SYSTEM::OPTIONAL>);
    m_logger = nullptr;
    if (p.log_messages && m_net_module->get_status() == SYSTEM::INITIALIZED)
        m_logger = (*m_net_module)->get_message_logger();
    if (!p.log_hosts.empty()) {
        if (p.log_priority != 0)
            warn(2, "Both log_priority and log_hosts are configured.");
        // The zeroed buffer and the one byte held back guarantee a terminated name even when
        // gethostname() cuts it short. If the call fails, the configured priority stays.
        char name[256] = {0};
        if (gethostname(name, sizeof name - 1) == 0)
            p.log_priority = log_priority_from_hosts(name, p.log_hosts, p.log_priority);
    }
    // Without the messaging module there is no selector, and the result is false.
    if (msg.get_status() != SYSTEM::INITIALIZED || m_selector) {
        // A second start keeps what the first brought up.
        return !m_error && m_selector != nullptr;
    }
    // Everything below that needs events takes this selector, so it must exist before the http
    // server, the discovery layer and the cluster manager.
    m_selector = msg->create_selector();
    // Ahead of the network part because the cluster manager, and later the database and the
    // scheduler, receive the server when they are created.
    if (p.start_admin_http)
        start_http_server();
    TIME::update_cached_system_time();
    if (!m_single_threaded) {
        m_discnet_module.reset(new SYSTEM::Access_module<DISCNET::Discnet_module, SYSTEM::OPTIONAL>);
        if (p.use_discovery && p.network_enabled &&
            m_discnet_module->get_status() == SYSTEM::INITIALIZED) {
            if (LOG::mod_log)
                LOG::mod_log->info(SYSTEM::M_DATA, LOG::ILogger::DB, "Discovery Phase Initiated.");
            // The cluster manager is not started here but when the host list arrives. If no
            // discovery object can be made, the system thread finds neither and brings the host up
            // alone.
            start_discnet_manager();
        } else {
            start_cluster_manager();
        }
    }
    if (m_single_threaded) {
        // Runs in the caller's thread, with no selector loop behind it. wait_start() therefore
        // relies on the ready event being raised during this call or by some other thread.
        connection(1, true);
        wait_start();
    } else {
        m_system_thread.reset(
            new System_thread(this, m_selector, m_cluster.get(), m_discovery.get()));
        m_system_thread->listen();
        if (m_system_thread->start() != 0) {
            // Dropped at once, so that stop() does not try to join a thread that did not start.
            m_system_thread.reset();
            set_error();
            return false;
        }
        // start_cluster_manager() may already have recorded a failure. The system thread is
        // running by now and stays until stop() joins it.
        if (m_error)
            return false;
        // Returns on the database's ready event, on set_error() or at the end of the selector
        // loop. With discovery, m_cluster and m_database are written by the system thread; the
        // lock behind this wait makes those writes visible to the code below.
        wait_start();
    }
    if (m_error)
        return false;
    {
        SYSTEM::Access_module<ATTR::Attr_module> attributes;
        if (attributes.get_status() == SYSTEM::INITIALIZED)
            attributes->register_for_serialization(m_manager);
    }
    if (m_cluster && m_database) {
        // Both this and the disk flush manager need a cluster manager, so a host alone gets
        // neither. They wait until after wait_start(), when the own id is known from the join.
        m_log_target.reset(new Log_target_remote(
            m_cluster.get(), p.log_priority,
            [](int severity, int code, const std::string& prefix, const std::string& text) {
                // Lines of other hosts are logged here under the database's module, with
                // the code and header they were logged with.
                if (LOG::vsdk_log)
                    LOG::vsdk_log->remote_message(SYSTEM::M_DB, LOG::ILogger::DB, code,
                                                  severity, prefix.c_str(), text.c_str());
            },
            m_selector));
        if (LOG::vsdk_log)
            LOG::vsdk_log->add_log_target(m_log_target.get());
        m_log_target->update_log_host();
        m_swap.reset(DISKFLUSH::Diskflush_manager::factory(
            p.swap_directory, m_cluster->get_own_id(), m_manager));
        m_database->register_assembly_manager(m_swap.get());
    }
    return !m_error;
}

void Data_module_impl::set_address_defaults()
{
    Data_parameters& p = m_parameters;
    const MSG::Ip_version base = p.cluster_base_address.get_ip_version();
    if (p.cluster_interface.get_ip_version() == MSG::IP_NONE)
        p.cluster_interface.set_from_string(base == MSG::IP_V6 ? "[::]" : "0.0.0.0");
    // Read after the default above, which may just have given the interface its version.
    const MSG::Ip_version own = p.cluster_interface.get_ip_version();
    if (own == MSG::IP_V6 && base == MSG::IP_V4) {
        p.cluster_base_address.set_from_string("[FF05::FF05:1]");
    } else if (own == MSG::IP_V4 && base == MSG::IP_V6) {
        warn(5, "cluster_interface was IPv4 but cluster_base_address was not. Using default "
                "IPv4 multicast address.");
        p.cluster_base_address.set_from_string("224.1.1.2");
    }
    // An address given by the caller is kept whatever its version; only a missing one is chosen to
    // match the interface.
    if (p.discovery_address.get_ip_version() == MSG::IP_NONE)
        p.discovery_address.set_from_string(own == MSG::IP_V6 ? "[FF05::FF05:1]:12009"
                                                               : "239.255.255.253:12009");
}

namespace {

// A PEM text of at most 1 MB; false (with the reason logged) otherwise.
bool read_pem(const std::string& path, std::string* text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DATA, LOG::ILogger::DB, 4,
                                "Cannot read \"%s\" for the admin http server.", path.c_str());
        return false;
    }
    char buffer[4096];
    size_t n = 0;
    bool too_large = false;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Tested before appending, so the text never grows past 1048576 bytes, and a file of
        // exactly that size is accepted. On failure the text keeps what was read so far, so
        // callers must go by the result.
        if (text->size() + n > (1u << 20)) {
            too_large = true;
            break;
        }
        text->append(buffer, n);
    }
    std::fclose(file);
    if (too_large && LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_DATA, LOG::ILogger::DB, 4,
                            "\"%s\" is larger than 1 MB; the admin http server does not take it.",
                            path.c_str());
    return !too_large;
}

} // namespace

bool is_loopback(const MSG::Address& address)
{
    const unsigned char* a = address.get_addr();
    if (address.get_ip_version() == MSG::IP_V4)
        return a[0] == 127;
    if (address.get_ip_version() == MSG::IP_V6) {
        static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 0, 1};
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        return std::memcmp(a, loopback, 16) == 0 ||
               (std::memcmp(a, mapped, 12) == 0 && a[12] == 127);
    }
    return false;
}

// Failure is not an error for start(): it is logged or passed over, m_http_server stays null, and
// the rest of the host comes up without admin pages.
void Data_module_impl::start_http_server()
{
    m_http_module.reset(new SYSTEM::Access_module<HTTP::Http_module, SYSTEM::OPTIONAL>);
    if (m_http_module->get_status() != SYSTEM::INITIALIZED)
        return;
    Data_parameters& p = m_parameters;
    std::string text = p.admin_http_address;
    // A bare port stays on loopback: other interfaces are for the administrator to name.
    if (text.find(':') == std::string::npos)
        text = "127.0.0.1:" + text;
    const MSG::Ip_version family = p.cluster_interface.get_ip_version();
    MSG::Address address(family);
    address.set_from_string(text.c_str());
    const MSG::Ip_version version = address.get_ip_version();
    if ((version == MSG::IP_V4 || version == MSG::IP_V6) && address.get_port() == 0)
        address.set_port(default_port());

    // Credentials cross the network in the clear unless the server speaks TLS.
    std::string certificate, key;
    // Three cases follow from this: pages without a password need no TLS, a password on loopback
    // needs none either, and a password on another address needs both a certificate and a key.
    const bool authenticated = !p.admin_http_authentication.empty();
    const bool tls = authenticated && !p.admin_http_certificate.empty() &&
                     !p.admin_http_key.empty();
    if (authenticated && !is_loopback(address)) {
        // The tests stop at the first failure, so the files are opened only when both paths are
        // set. One that cannot be read keeps the server down instead of letting passwords travel
        // in the clear.
        if (!tls || !read_pem(p.admin_http_certificate, &certificate) ||
            !read_pem(p.admin_http_key, &key)) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_DATA, LOG::ILogger::DB, 3,
                                    "Basic authentication on a non-loopback address needs TLS "
                                    "(admin_http_certificate and admin_http_key); the admin "
                                    "http server is not started.");
            return;
        }
    }
    // Used for the first attempt and again for the fallback port, where a fresh server replaces
    // the one that failed. A refused certificate or key gives null, not a server without TLS.
    auto create = [&]() -> HTTP::Server* {
        HTTP::Server* made = (*m_http_module)->create_server(m_selector);
        if (made && !certificate.empty() && !made->set_tls(certificate.c_str(), key.c_str())) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_DATA, LOG::ILogger::DB, 3,
                                    "The admin http server refused its certificate or key; it "
                                    "is not started.");
            delete made;
            return nullptr;
        }
        return made;
    };
    std::unique_ptr<HTTP::Server> server(create());
    // With a certificate loaded, a missing server ends the attempt here; another port would not
    // make a refused certificate acceptable.
    if (!server && !certificate.empty())
        return;
    std::string where = address.to_string();
    if (!server || server->start(where.c_str()) < 0) {
        // The same interface on any free port: the address may be taken. Falling back to
        // every interface would open the pages to the network.
        MSG::Address fallback(address);
        // Port 0 lets the system pick a free port.
        fallback.set_port(0);
        // A configured address that could not be parsed has no interface to keep, so loopback is
        // used.
        if (fallback.get_ip_version() == MSG::IP_NONE)
            fallback.set_from_string("127.0.0.1:0");
        where = fallback.to_string();
        server.reset(create());
        if (!server || server->start(where.c_str()) < 0) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_DATA, LOG::ILogger::DB, 1,
                                    "Could not start http server.");
            return;
        }
    }
    server->set_id_string("ZorbaqServer Admin Server");
    // Set only after a successful start, so a non-null m_http_server means a server that is
    // listening.
    m_http_address = where;
    m_http_server = std::move(server);
    install_http_handlers(m_http_server.get());
}

// The password check is installed first and the general file handler for "/" last, with the
// specific pages between them.
void Data_module_impl::install_http_handlers(HTTP::Server* server)
{
    const Data_parameters& p = m_parameters;
    if (!p.admin_http_authentication.empty()) {
        HTTP::Authentication_handler* handler =
            new HTTP::Authentication_handler("/", "ZorbaqServer Admin");
        std::vector<std::string> pieces;
        split_string(p.admin_http_authentication, ":", pieces);
        // "user:secret" gives two pieces. "user:" gives one, because an empty tail is dropped, and
        // "user:a:b" gives three, so a password cannot contain a colon. After a bad entry the
        // handler is still installed, with no user, which closes the pages instead of opening
        // them.
        if (pieces.size() == 2) {
            handler->add_user(pieces[0].c_str(), pieces[1].c_str());
            m_http_users.emplace_back(pieces[0], pieces[1]);
        } else if (LOG::mod_log) {
            LOG::mod_log->error(SYSTEM::M_DATA, LOG::ILogger::DB, 2,
                                "Invalid authentication entry for admin http server. Admin "
                                "http server is inaccessible.");
        }
        server->install_request_handler(handler);
    }
    server->install_request_handler(new HTTP::Redirect_handler("/", "/index.html"));
    server->install_request_handler(
        new HTTP::Server_info_handler("/internal/server_info.html", server));
    HTTP::install_callback(server, "", "/index.html", this, &Data_module_impl::index_page_handler);
    HTTP::install_callback(server, "", "/menu.html", this, &Data_module_impl::menu_page_handler);
    HTTP::install_callback(server, "", "/log_configuration.html", this,
                           &Data_module_impl::log_configuration_page_handler);
    HTTP::install_callback(server, "", "/log_configuration.cgi", this,
                           &Data_module_impl::log_configuration_page_handler);
    HTTP::install_callback(server, "", "/memory.html", this,
                           &Data_module_impl::mem_dump_page_handler);
    HTTP::install_callback(server, "", "/cluster/hosts.html", this,
                           &Data_module_impl::cluster_hosts_page_handler);
    HTTP::install_callback(server, "", "/cluster/clusters.html", this,
                           &Data_module_impl::clusters_page_handler);
    server->install_request_handler(new HTTP::Virtual_file_handler("/", virtual_files()));
}

// Announces this host to the discovery group. The found hosts come back later through the system
// thread's host_list_callback(), which then starts the cluster manager.
void Data_module_impl::start_discnet_manager()
{
    Data_parameters& p = m_parameters;
    if (p.discovery_group.empty())
        p.discovery_group = "net-disc";
    // A copy, because the wildcard in cluster_interface must remain for the cluster manager to
    // bind to while discovery needs a concrete address.
    MSG::Address own = p.cluster_interface;
    const MSG::Ip_version version = own.get_ip_version();
    const unsigned char* bytes = own.get_addr();
    bool zero = true;
    // All bytes zero, 16 for IPv6 and 4 for IPv4, is the wildcard address. Other hosts cannot
    // connect to that, so one of this host's real addresses takes its place.
    for (int i = 0; i < (version == MSG::IP_V6 ? 16 : 4); ++i)
        zero = zero && bytes[i] == 0;
    if (zero && (version == MSG::IP_V4 || version == MSG::IP_V6))
        own.get_one_own_address_by_version(version);
    // The same default that start_cluster_manager() applies when discovery is in use, so the
    // announced port is the one the manager will take.
    if (version == MSG::IP_V4 || version == MSG::IP_V6)
        own.set_port(p.cluster_port ? p.cluster_port : 10000);
    m_discovery.reset((*m_discnet_module)->create_discovery(
        m_selector, p.discovery_address, own, p.net_count ? p.net_count : 10));
    if (!m_discovery)
        return;
    m_discovery->set_group_name(p.discovery_group.c_str());
    m_discovery->start();
}

// Describes two network groups with the same hosts, the second one port or one address further on,
// and starts a manager on them. Runs in start() or, with discovery, on the system thread. Null
// means no manager exists; one that fails to start is still returned, with the error recorded.
CLUSTER::Cluster_manager* Data_module_impl::start_cluster_manager()
{
    m_cluster_module.reset(new SYSTEM::Access_module<CLUSTER::Cluster_module, SYSTEM::OPTIONAL>);
    if (m_cluster_module->get_status() != SYSTEM::INITIALIZED)
        return nullptr;
    Data_parameters& p = m_parameters;
    NET::Net_group_parameters global;
    NET::Net_group_parameters cluster;
    global.local_address = p.cluster_interface;
    cluster.local_address = p.cluster_interface;
    global.compression_level = cluster.compression_level = p.compression_level;
    const bool unicast = !p.cluster_hosts.empty() || p.use_discovery;
    // Settled before the loop below, which gives this port to hosts named without one.
    if (p.cluster_port == 0 && unicast) {
        warn(3, "No network port is set but unicast communication is chosen. Setting it to the "
                "default, 10000.");
        p.cluster_port = 10000;
    }
    const MSG::Ip_version own = p.cluster_interface.get_ip_version();
    if (own == MSG::IP_V4 || own == MSG::IP_V6) {
        global.local_address.set_port(p.cluster_port);
        // The two groups share an interface and need separate ports: 10000 for the global group,
        // 10001 for the cluster group.
        cluster.local_address.set_port(static_cast<uint16_t>(p.cluster_port + 1));
    }
    if (unicast) {
        std::vector<std::string> pieces;
        split_string(p.cluster_hosts, ",", pieces);
        for (const std::string& piece : pieces) {
            MSG::Address host(own);
            // Parsing starts from the interface's version. An empty or unusable entry is warned
            // about and skipped, and the remaining hosts are still added.
            if (piece.empty() || host.set_from_string(piece.c_str()) != 0 ||
                host.get_ip_version() == MSG::IP_NONE) {
                if (LOG::mod_log)
                    LOG::mod_log->warning(SYSTEM::M_DATA, LOG::ILogger::DB, 4,
                                          "Specified host %s is not a valid host name or IP "
                                          "address.",
                                          piece.c_str());
                continue;
            }
            if (host.get_port() == 0)
                host.set_port(p.cluster_port);
            if (LOG::mod_log)
                LOG::mod_log->debug(SYSTEM::M_DATA, LOG::ILogger::DB, "Adding host %s to host list.",
                                    host.to_string());
            global.hosts.insert(host);
            // Mirrors the port pair used for the own address: a host given with port 12000 is
            // entered with 12000 in the global group and 12001 in the cluster group.
            MSG::Address next = host;
            next.set_port(static_cast<uint16_t>(host.get_port() + 1));
            cluster.hosts.insert(next);
        }
    }
    if (p.network_enabled && LOG::mod_log) {
        if (!global.hosts.empty() || p.use_discovery)
            LOG::mod_log->info(SYSTEM::M_DATA, LOG::ILogger::DB,
                               p.use_tcp ? "Network mode: TCP" : "Network mode: UDP, unicast");
        else
            LOG::mod_log->info(SYSTEM::M_DATA, LOG::ILogger::DB,
                               p.use_tcp ? "Network mode: error (TCP but no hosts)"
                                         : "Network mode: UDP, unicast and multicast");
        if (p.compression_level > 0)
            LOG::mod_log->info(SYSTEM::M_DATA, LOG::ILogger::DB,
                               "Network using compression level %d",
                               static_cast<int>(p.compression_level));
    }
    for (NET::Net_group_parameters* group : {&global, &cluster}) {
        group->selector = m_selector;
        group->message_logger = m_logger;
        group->max_bandwidth = p.max_bandwidth;
        group->min_bandwidth = p.min_bandwidth;
        // The midpoint of the two limits, summed in 64 bits: 4000000000 and 1000000000 give
        // 2500000000, while a 32-bit sum would have wrapped. The average of two 32-bit values fits
        // 32 bits again.
        group->start_bandwidth = static_cast<uint32_t>(
            (static_cast<uint64_t>(p.max_bandwidth) + p.min_bandwidth) / 2);
        group->heartbeat = p.heartbeat;
        group->group_value_1 = 1000000;
        group->group_value_2 = p.heartbeat;
        group->retention = p.retention;
        group->group_value_4 = 1000;
        group->group_bytes_1 = p.group_bytes_1;
        group->group_bytes_2 = p.group_bytes_2;
        group->net_timeout = p.net_timeout;
        group->use_tcp = p.use_tcp;
        group->net_count = p.net_count;
    }
    global.group_value_9 = true;
    cluster.group_value_9 = false;
    global.use_discovery = p.network_enabled && p.use_discovery;
    cluster.use_discovery = p.use_discovery;
    // Tests the accepted hosts and not the configured text, so a list in which no entry was valid
    // falls back to multicast. A missing port is taken from the user id, which keeps different
    // users' clusters apart: uid 1000 uses port 20000.
    if (global.hosts.empty() && !p.use_discovery) {
        global.group_address = p.cluster_base_address;
        const MSG::Ip_version version = global.group_address.get_ip_version();
        if ((version == MSG::IP_V4 || version == MSG::IP_V6) &&
            global.group_address.get_port() == 0)
            global.group_address.set_port(default_port());
        cluster.group_address = global.group_address;
        if (version != MSG::IP_NONE)
            cluster.group_address.increment_address();
    }
    // Copied into members because the manager receives pointers to the groups, and the local ones
    // end with this function.
    m_global_group = global;
    m_cluster_group = cluster;
    m_cluster.reset((*m_cluster_module)->create_cluster_manager(
        m_selector, p.cluster_setting_1, p.cluster_setting_2, &m_global_group, &m_cluster_group,
        "/cluster/", m_http_server.get()));
    // set_error() also signals, so a start() waiting in another thread returns false instead of
    // blocking.
    if (m_cluster && m_cluster->start() < 0)
        set_error();
    return m_cluster.get();
}

} // namespace DATA
} // namespace QV
