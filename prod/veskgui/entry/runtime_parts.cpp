// The modules of the shared library whose code is in a part of its own, opened when a module
// is first asked for: the cluster network and the administration server bring TLS, HTTP and
// their system libraries, which a host that never starts them should not load.

#include "base/system/module_ids.h"
#include "base/system/part_module.h"

namespace {

using QV::SYSTEM::Module_id;
using QV::SYSTEM::Part_module_registration;

// The ids the modules register their log names under (sched/net/mesh/mesh_module.cpp).
const Module_id M_NET = static_cast<Module_id>(9);
const Module_id M_CLUSTER = static_cast<Module_id>(7);
const Module_id M_DISCNET = static_cast<Module_id>(8);

Part_module_registration s_net(M_NET, "NET", "NET", VESK_NET_PART);
Part_module_registration s_cluster(M_CLUSTER, "CLUSTER", "CLUS", VESK_NET_PART);
Part_module_registration s_discnet(M_DISCNET, "DISCNET", "DISC", VESK_NET_PART);
Part_module_registration s_http(QV::SYSTEM::M_HTTP, "HTTP", "HTTP", VESK_NET_PART);

} // namespace
