// The start of a test host process: its mesh host, configured from the environment the
// harness sets, on the address its first argument names.
#pragma once

#include "sched/msg/selector.h"
#include "sched/net/mesh/mesh_cluster.h"

#include <memory>

namespace QV {
namespace NET {
namespace MESH {
namespace TESTING {

// The started host, or null after printing the "error ..." line the harness reads first.
std::unique_ptr<Mesh_cluster_manager> start_test_host(int argc, char** argv,
                                                      MSG::Selector_impl* selector);

} // namespace TESTING
} // namespace MESH
} // namespace NET
} // namespace QV
