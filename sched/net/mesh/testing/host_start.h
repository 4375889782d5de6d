// The start of a test host process: its mesh host, configured from the environment the
// harness sets, on the address its first argument names.
#pragma once

#include "sched/msg/selector.h"
#include "sched/net/mesh/mesh_cluster.h"

#include <functional>

namespace QV {
namespace NET {
namespace MESH {
namespace TESTING {

// What a test host runs once it joined: it sets up its part and loops the selector.
using Test_host_body = std::function<void(MSG::Selector_impl* selector,
                                          Mesh_cluster_manager* cluster)>;

// The whole life of a test host process, its exit status. The first line it writes is the one
// the harness reads first: "id N" once it joined, then the body runs and the mesh host goes
// after it; or "error ..." when it could not join, with status 2.
int run_test_host(int argc, char** argv, const Test_host_body& body);

} // namespace TESTING
} // namespace MESH
} // namespace NET
} // namespace QV
