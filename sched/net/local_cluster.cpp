/*
 * Serves a lone host's cluster calls from local state, with no network traffic. Channels are made
 * on first request and kept in one table for global and one for cluster numbers, so a number leads
 * to the same object each time. Properties come from a map that the constructor seeds, and
 * callbacks are stored but not called here.
 */
#include "sched/net/local_cluster.h"

#include <unistd.h>

namespace QV {
namespace CLUSTER {

// A channel to all other hosts when there are none: sending always succeeds and delivers
// nothing, nothing is ever received.
class Local_cluster_manager::Nobody_channel : public NET::Channel {
public:
    void release() override {}
    bool can_send() override { return true; }
    bool send(MSG::Iovector*, bool) override { return true; }
    void enable_write_callback() override {}
    void disable_write_callback() override {}
    bool receive(MSG::Iovector** message, unsigned int* sender) override
    {
        if (message)
            *message = nullptr;
        if (sender)
            *sender = 0;
        return false;
    }
    void enable_read_callback() override {}
};

Local_cluster_manager::Local_cluster_manager()
{
    char name[256] = {0};
    if (gethostname(name, sizeof name - 1) == 0)
        m_properties["host_name"] = name;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell, which is stored as "1".
    m_properties["cpu_count"] = std::to_string(cpus > 0 ? cpus : 1);
    m_properties["gpu_count"] = "0";
}

// Defined here because the tables' unique_ptrs need the full Nobody_channel to delete it, and the
// header only declares that class.
Local_cluster_manager::~Local_cluster_manager() = default;

Local_cluster_manager::Nobody_channel* Local_cluster_manager::channel_for(
    std::map<unsigned int, std::unique_ptr<Nobody_channel>>* table, unsigned int number)
{
    // Indexing adds an empty slot for a new number, and the reference lets it be filled in place.
    // The table keeps ownership, so the returned pointer holds until the manager is destroyed.
    std::unique_ptr<Nobody_channel>& slot = (*table)[number];
    if (!slot)
        slot.reset(new Nobody_channel);
    return slot.get();
}

NET::Channel* Local_cluster_manager::get_global_channel(unsigned int channel)
{
    return channel_for(&m_global, channel);
}

NET::Channel* Local_cluster_manager::get_cluster_channel(unsigned int channel)
{
    return channel_for(&m_cluster, channel);
}

NET::Channel* Local_cluster_manager::get_channel(unsigned int, unsigned int)
{
    return nullptr;
}

TIME::Time Local_cluster_manager::get_synchronized_time()
{
    return TIME::get_time();
}

void Local_cluster_manager::set_host_property(const char* name, const char* value)
{
    if (!name)
        return;
    m_properties[name] = value ? value : "";
}

const char* Local_cluster_manager::get_host_property(unsigned int host, const char* name)
{
    if (host != 1 || !name)
        return nullptr;
    // The returned text belongs to the map entry: setting the same property again may invalidate
    // it.
    auto found = m_properties.find(name);
    return found == m_properties.end() ? nullptr : found->second.c_str();
}

void Local_cluster_manager::add_connection_callback(Host_callback* callback)
{
    // The list's unique_ptr takes ownership, so the caller must not delete the callback or add it
    // twice.
    m_callbacks.emplace_back(callback);
}

void Local_cluster_manager::add_membership_callback(Host_callback* callback)
{
    m_callbacks.emplace_back(callback);
}

void Local_cluster_manager::add_synchronizer_callback(EVENT::Event0_base* callback)
{
    m_callbacks.emplace_back(callback);
}

void Local_cluster_manager::add_cluster_membership_callback(Host_callback* callback)
{
    m_callbacks.emplace_back(callback);
}

void Local_cluster_manager::add_take_back_callback(EVENT::Event0_base* callback)
{
    m_callbacks.emplace_back(callback);
}

} // namespace CLUSTER
} // namespace QV
