// A host of a real cluster inside the test's own process: a mesh manager on a selector whose
// loop runs on a thread of its own, counting the other hosts it is connected to.
#pragma once

#include "sched/msg/selector.h"
#include "sched/net/mesh/mesh_cluster.h"

#include <atomic>
#include <memory>
#include <thread>

namespace QV {
namespace NET {
namespace MESH {
namespace TESTING {

class Local_host {
public:
    Local_host() = default;
    Local_host(const Local_host&) = delete;
    Local_host& operator=(const Local_host&) = delete;
    // The loop ends before the manager goes.
    ~Local_host();

    // Joins the cluster the options name and starts the loop; false when the manager could
    // not start.
    bool start(const Mesh_options& options);
    // Ends the loop, then the manager: the host leaves the cluster.
    void stop();
    // Waits (at most seconds) until count other hosts are connected.
    bool wait_connected(int count, double seconds);
    Mesh_cluster_manager* cluster() { return m_cluster.get(); }
    MSG::Selector_impl* selector() { return &m_selector; }

private:
    void connection(unsigned int host, bool up);

    MSG::Selector_impl m_selector;
    std::unique_ptr<Mesh_cluster_manager> m_cluster;
    std::thread m_loop;
    std::atomic<int> m_connected{0};
    unsigned int m_own = 0;
};

} // namespace TESTING
} // namespace MESH
} // namespace NET
} // namespace QV
