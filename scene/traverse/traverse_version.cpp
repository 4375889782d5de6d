/*
 * Stamps changes with a host id and a counter value, so that equal counts from different hosts
 * still differ. Counters come from the traversal module while it exists, otherwise from
 * function-local atomics that start at zero in each process.
 */
#include "scene/traverse/traverse_version.h"

#include "sched/data/data_module.h"
#include "sched/net/cluster.h"
#include "scene/traverse/traverse_module.h"

#include <atomic>

namespace QV {
namespace TRAVERSE {

std::uint32_t own_host_id()
{
    DATA::Data_module* data = DATA::mod_data;
    CLUSTER::Cluster_manager* cluster = data ? data->get_cluster_manager() : nullptr;
    return cluster ? cluster->get_own_id() : 1u;
}

void Scene_version::draw(Version_kind kind)
{
    m_host = own_host_id();
    if (Traverse_module* module = Traverse_module::get_module_instance()) {
        m_counter = module->increment_version(kind);
        return;
    }
    // Without the module (a tool that only reads records) versions are still unique per process.
    static std::atomic<std::uint32_t> fallback[VERSION_KIND_COUNT];
    // fetch_add returns the value before the addition, so the first draw of a kind yields 1 and
    // concurrent draws get different values. Relaxed order suffices because the counter publishes
    // no other data.
    m_counter = fallback[kind].fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint64_t increment_timestamp()
{
    if (Traverse_module* module = Traverse_module::get_module_instance())
        return module->increment_timestamp();
    // One counter for the whole process, separate from the per-kind version counters; its first
    // result is 1.
    static std::atomic<std::uint64_t> fallback{0};
    return fallback.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace TRAVERSE
} // namespace QV
