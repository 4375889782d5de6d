#include "sched/data/log_target_remote.h"

#include "sched/event/event.h"
#include "sched/msg/iovector.h"
#include "sched/net/cluster.h"

#include <cstring>

namespace QV {
namespace DATA {

namespace {

const unsigned int LOG_CHANNEL = CLUSTER::CHANNEL_LOG;

uint32_t read_u32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void write_u32(char* p, uint32_t v)
{
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

// The message as one contiguous part, owned by the caller.
MSG::Iovector* flat(MSG::Iovector* message)
{
    MSG::Iovector* copy = message->flatten();
    message->unpin();
    return copy;
}

} // namespace

Log_host::Log_host(Log_target_remote* target, uint32_t host, NET::Channel* channel)
    : m_target(target), m_host(host), m_channel(channel)
{
    if (!m_channel)
        return;
    // One callback for both message kinds: replacing the running callback from within it
    // would free the object that is calling.
    m_channel->set_read_callback(new EVENT::Event0<Log_host>(this, &Log_host::on_read));
    m_channel->enable_read_callback();
}

Log_host::~Log_host()
{
    if (!m_channel)
        return;
    m_channel->set_read_callback(nullptr);
    m_channel->release();
}

void Log_host::on_read()
{
    if (m_announced)
        read_callback();
    else
        initial_read_callback();
}

void Log_host::initial_read_callback()
{
    MSG::Iovector* message = nullptr;
    unsigned int sender = 0;
    if (!m_channel->receive(&message, &sender))
        return;
    message = flat(message);
    if (message->total_size() >= 4) {
        const uint32_t priority =
            read_u32(reinterpret_cast<const unsigned char*>(message->data(0)));
        message->unpin();
        std::lock_guard<std::mutex> hold(m_target->m_lock);
        m_priority = priority;
        m_announced = true;
        m_target->update_log_host_locked();
        return;
    }
    message->unpin(); // too short to be an announcement: wait for the real one
}

void Log_host::read_callback()
{
    MSG::Iovector* message = nullptr;
    unsigned int sender = 0;
    if (!m_channel->receive(&message, &sender))
        return;
    message = flat(message);
    const uint64_t size = message->total_size();
    const char* bytes = message->data(0);
    const unsigned char* head = reinterpret_cast<const unsigned char*>(bytes);
    // A line from another host is outside input: its fields are checked against the size.
    if (size >= 8) {
        const int severity = static_cast<int>(read_u32(head));
        const int code = static_cast<int>(read_u32(head + 4));
        const char* rest = bytes + 8;
        const size_t left = static_cast<size_t>(size - 8);
        const void* end_prefix = std::memchr(rest, 0, left);
        if (end_prefix) {
            const size_t prefix_length = static_cast<const char*>(end_prefix) - rest;
            const char* text = rest + prefix_length + 1;
            const size_t text_left = left - prefix_length - 1;
            const void* end_text = std::memchr(text, 0, text_left);
            if (end_text)
                m_target->received_line(
                    severity, code, std::string(rest, prefix_length),
                    std::string(text, static_cast<const char*>(end_text) - text));
        }
    }
    message->unpin();
}

Log_target_remote::Log_target_remote(CLUSTER::Cluster_manager* cluster, uint32_t priority,
                                     Remote_line_sink sink)
    : m_cluster(cluster), m_priority(priority), m_sink(std::move(sink))
{
    if (m_cluster)
        m_cluster->add_membership_callback(
            new EVENT::Event2<Log_target_remote, unsigned int, bool>(
                this, &Log_target_remote::global_membership_callback));
}

Log_target_remote::~Log_target_remote()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_hosts.clear();
}

void Log_target_remote::global_membership_callback(unsigned int host, bool joined)
{
    if (!m_cluster || host == 0 || host == m_cluster->get_own_id())
        return;
    if (!joined) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_hosts.erase(host);
        update_log_host_locked();
        return;
    }
    NET::Channel* channel = m_cluster->get_channel(LOG_CHANNEL, host);
    if (!channel)
        return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_hosts[host].reset(new Log_host(this, host, channel));
    }
    MSG::Iovector* announcement = MSG::Iovector::create(1, 4);
    write_u32(announcement->data(0), m_priority);
    channel->send(announcement, true);
    announcement->unpin();
}

void Log_target_remote::update_log_host()
{
    std::lock_guard<std::mutex> hold(m_lock);
    update_log_host_locked();
}

void Log_target_remote::update_log_host_locked()
{
    if (!m_cluster)
        return;
    uint32_t candidate = m_cluster->get_global_synchronizer_id();
    uint32_t best = 0;
    auto synchronizer = m_hosts.find(candidate);
    if (synchronizer != m_hosts.end() && synchronizer->second)
        best = synchronizer->second->get_priority();
    for (const auto& entry : m_hosts) {
        const std::unique_ptr<Log_host>& host = entry.second;
        if (host && host->get_priority() > best) {
            candidate = host->get_host();
            best = host->get_priority();
        }
    }
    const uint32_t own = m_cluster->get_own_id();
    if (m_priority > best)
        m_log_host = own;
    else if (m_priority == best)
        m_log_host = own < candidate ? own : candidate;
    else
        m_log_host = candidate;
}

uint32_t Log_target_remote::get_log_host() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_log_host;
}

bool Log_target_remote::message(SYSTEM::Module_id module, LOG::ILogger::Category category,
                                int code, int severity, const char* header, const char* text,
                                bool already_handled)
{
    (void)module;
    (void)category;
    (void)already_handled;
    std::lock_guard<std::mutex> hold(m_lock);
    auto target = m_hosts.find(m_log_host);
    if (!m_cluster || m_log_host == 0 || m_log_host == m_cluster->get_own_id() ||
        target == m_hosts.end() || !target->second)
        return false;
    const size_t prefix_length = header ? strnlen(header, MAX_TEXT) : 0;
    const size_t text_length = text ? strnlen(text, MAX_TEXT) : 0;
    MSG::Iovector* line = MSG::Iovector::create(1, 8 + prefix_length + 1 + text_length + 1);
    char* p = line->data(0);
    write_u32(p, static_cast<uint32_t>(severity));
    write_u32(p + 4, static_cast<uint32_t>(code));
    if (prefix_length)
        std::memcpy(p + 8, header, prefix_length);
    p[8 + prefix_length] = 0;
    if (text_length)
        std::memcpy(p + 9 + prefix_length, text, text_length);
    p[9 + prefix_length + text_length] = 0;
    target->second->get_channel()->send(line, severity <= 1);
    line->unpin();
    return true;
}

void Log_target_remote::received_line(int severity, int code, const std::string& prefix,
                                      const std::string& text)
{
    if (m_sink)
        m_sink(severity, code, prefix, text);
}

} // namespace DATA
} // namespace QV
