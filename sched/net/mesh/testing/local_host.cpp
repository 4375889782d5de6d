/*
 * The mesh manager is started on the caller's thread, then its selector loops on a second thread
 * until stop(). An atomic count of connected hosts is what the two threads share for waiting.
 */
#include "sched/net/mesh/testing/local_host.h"

#include <chrono>

namespace QV {
namespace NET {
namespace MESH {
namespace TESTING {

Local_host::~Local_host()
{
    stop();
}

void Local_host::stop()
{
    // The loop must have ended before the manager is destroyed, since the loop's thread calls into
    // it. Without a started thread the join is skipped.
    m_selector.finish();
    if (m_loop.joinable())
        m_loop.join();
    m_cluster.reset();
}

bool Local_host::start(const Mesh_options& options)
{
    m_cluster.reset(new Mesh_cluster_manager(&m_selector, options));
    if (m_cluster->start() < 0)
        return false;
    // Set before the thread starts, so connection() can read it there without a lock.
    m_own = m_cluster->get_own_id();
    m_cluster->add_connection_callback(
        new EVENT::Event2<Local_host, unsigned int, bool>(this, &Local_host::connection));
    m_loop = std::thread([this] { m_selector.loop(); });
    return true;
}

bool Local_host::wait_connected(int count, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The count is tested before the deadline, so a wait of 0 seconds succeeds if enough hosts are
    // already connected.
    while (m_connected.load() < count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Local_host::connection(unsigned int host, bool up)
{
    if (host != m_own)
        m_connected += up ? 1 : -1;
}

} // namespace TESTING
} // namespace MESH
} // namespace NET
} // namespace QV
