#include "sched/data/data_module.h"

#include "base/config/config.h"
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/thread/thread.h"
#include "db/core/database.h"
#include "sched/event/event.h"
#include "sched/jobs/scheduler.h"
#include "sched/link/host.h"
#include "sched/msg/msg_module.h"
#include "sched/time/time.h"

#include <unistd.h>

namespace QV {
namespace DATA {

namespace {
SYSTEM::Module_registration<Data_module_impl> s_registration(SYSTEM::M_DATA, "DATA", "DATA");

void warn(int number, const char* text)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_DATA, LOG::ILogger::DB, number, "%s", text);
}
} // namespace

// Runs the selector loop. On a host alone it brings the database up itself first.
class System_thread : public THREAD::Thread {
public:
    System_thread(Data_module_impl* module, MSG::Selector* selector)
        : m_module(module), m_selector(selector)
    {
    }
    void run() override
    {
        if (THREAD::Thread_attr* attributes = THREAD::Thread_attr::get())
            attributes->m_thread_type = THREAD::THR_SYSTEM;
        m_module->connection(1, true);
        m_selector->loop();
        m_module->signal_start();
    }

private:
    Data_module_impl* m_module;
    MSG::Selector* m_selector;
};

namespace {
struct Ready_event : EVENT::Event0_base {
    explicit Ready_event(Data_module_impl* module) : m_module(module) {}
    void handle() override { m_module->signal_start(); }
    Data_module_impl* m_module;
};
} // namespace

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

SYSTEM::Module_registration_entry* Data_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

Data_module_impl::Data_module_impl() : m_manager(SERIAL::Deserialization_manager::create()) {}

Data_module_impl::~Data_module_impl()
{
    stop();
    delete m_selector;
    SERIAL::Deserialization_manager::release(m_manager);
}

void Data_module_impl::stop()
{
    if (m_selector && m_system_thread) {
        m_selector->finish();
        m_system_thread->join();
    }
    m_system_thread.reset();
    // Workers still running jobs use the database: they are joined before it closes.
    if (m_scheduler) {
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
    delete static_cast<Ready_event*>(m_ready_event);
    m_ready_event = nullptr;
}

bool Data_module_impl::init()
{
    return true;
}

void Data_module_impl::exit() {}

MSG::Selector* Data_module_impl::get_system_thread_selector()
{
    return m_selector;
}

double Data_module_impl::get_synchronized_time()
{
    return TIME::get_cached_system_time(false);
}

void Data_module_impl::set_error()
{
    m_error = true;
    signal_start();
}

void Data_module_impl::signal_start()
{
    std::lock_guard<std::mutex> hold(m_start_lock);
    m_start_flag = true;
    m_start_condition.notify_all();
}

void Data_module_impl::wait_start()
{
    std::unique_lock<std::mutex> hold(m_start_lock);
    m_start_condition.wait(hold, [this] { return m_start_flag; });
    m_start_flag = false;
}

void Data_module_impl::connection(uint32_t host, bool joined)
{
    (void)host;
    if (!joined) {
        if (LOG::mod_log)
            LOG::mod_log->vdebug(SYSTEM::M_DB, LOG::ILogger::DB, "Lost membership");
        return;
    }
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_DB, LOG::ILogger::DB, "Joining group done");
    m_database = DB::Database::create(m_selector, nullptr, m_manager,
                                      m_parameters.redundancy_level, "/db/", nullptr, nullptr);
    m_history.push_back("database started");
    m_scheduler = SCHEDTX::factory(nullptr, m_selector, m_database, nullptr, "/sched/", nullptr,
                                   static_cast<int>(m_parameters.thread_pool_size),
                                   static_cast<int>(m_parameters.active_threads));
    m_history.push_back("scheduler started");
    Ready_event* ready = new Ready_event(this);
    m_ready_event = ready;
    m_database->set_ready_event(ready);
}

bool Data_module_impl::start(const Data_parameters* parameters)
{
    if (parameters)
        m_parameters = *parameters;
    Data_parameters& p = m_parameters;

    SYSTEM::Access_module<CONFIG::Config_module> config;
    const bool have_config = config.get_status() == SYSTEM::INITIALIZED;
    if (have_config) {
        const CONFIG::Config_registry& registry = *config->get_configuration();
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
    if (p.heartbeat < 0.05f)
        p.heartbeat = 0.05f;
    if (p.active_threads == 0 && host.get_status() == SYSTEM::INITIALIZED) {
        const int cpus = host->get_number_of_cpus();
        p.active_threads = cpus > 0 ? static_cast<uint32_t>(cpus) : 1u;
    }
    if (m_single_threaded) {
        p.active_threads = 0;
        p.thread_pool_size = 0;
    } else if (p.thread_pool_size < p.active_threads) {
        p.thread_pool_size = 2 * p.active_threads;
    }
    if (!p.network_enabled) {
        p.cluster_base_address = MSG::Address();
        p.cluster_hosts.clear();
    }
    if (!p.log_hosts.empty()) {
        if (p.log_priority != 0)
            warn(2, "Both log_priority and log_hosts are configured.");
        char name[256] = {0};
        if (gethostname(name, sizeof name - 1) == 0)
            p.log_priority = log_priority_from_hosts(name, p.log_hosts, p.log_priority);
    }
    if (msg.get_status() != SYSTEM::INITIALIZED || m_selector) {
        // A second start keeps what the first brought up.
        return !m_error && m_selector != nullptr;
    }
    m_selector = msg->create_selector();
    TIME::update_cached_system_time();
    if (m_single_threaded) {
        connection(1, true);
        wait_start();
    } else {
        m_system_thread.reset(new System_thread(this, m_selector));
        if (m_system_thread->start() != 0) {
            m_system_thread.reset();
            set_error();
            return false;
        }
        if (m_error)
            return false;
        wait_start();
    }
    return !m_error;
}

} // namespace DATA
} // namespace QV
