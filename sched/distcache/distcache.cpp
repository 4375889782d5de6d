#include "sched/distcache/distcache.h"

namespace QV {
namespace DISTCACHE {

Distributed_cache::Distributed_cache(unsigned int channel, CLUSTER::Cluster_manager* cluster)
    : m_cluster(cluster), m_channel(static_cast<uint8_t>(channel))
{
}

Distributed_cache::~Distributed_cache() {}

void Distributed_cache::register_receiver(unsigned int class_id, IObject_receiver* receiver)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_receivers[class_id] = receiver;
}

void Distributed_cache::unregister_receiver(unsigned int class_id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_receivers.erase(class_id);
}

void Distributed_cache::store_object(SERIAL::Serializable* object, bool cluster_only)
{
    if (!object)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    // Stored twice keeps its first id: the other hosts know it by that one.
    if (m_stored.count(object))
        return;
    m_stored[object] = Stored_object{cluster_only, m_next_id++};
}

void Distributed_cache::remove_object(SERIAL::Serializable* object)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_stored.erase(object);
}

bool Distributed_cache::get_object_id(const SERIAL::Serializable* object, uint64_t* id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_stored.find(object);
    if (found == m_stored.end())
        return false;
    *id = found->second.id;
    return true;
}

size_t Distributed_cache::get_nr_of_stored_objects()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stored.size();
}

IObject_receiver* Distributed_cache::get_receiver(unsigned int class_id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_receivers.find(class_id);
    return found == m_receivers.end() ? nullptr : found->second;
}

IDistributed_cache* factory(unsigned int channel, CLUSTER::Cluster_manager* cluster)
{
    return new Distributed_cache(channel, cluster);
}

} // namespace DISTCACHE
} // namespace QV
