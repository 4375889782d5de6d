/*
 * Ties the topology module into the module system and gives a deserialization manager the
 * factories of its four serializable classes, so that their objects can be recreated from class
 * ids. The module's init does this with the data module's manager.
 */
#include "geometry/topology/topology.h"

#include "geometry/topology/topology_job.h"
#include "sched/data/data_module.h"

namespace QV {
namespace TOPOLOGY {

namespace {
SYSTEM::Module_registration<Topology_module> s_registration(SYSTEM::M_TOPO, "TOPOLOGY", "TOPO");
}

SYSTEM::Module_registration_entry* Topology_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

void Topology_module::register_classes(SERIAL::Deserialization_manager* manager)
{
    if (!manager)
        return;
    manager->register_class(Dual_graph_job::CLASS_ID, &Dual_graph_job::factory);
    manager->register_class(Dual_tri::CLASS_ID, &Dual_tri::factory);
    manager->register_class(Dual_triquad::CLASS_ID, &Dual_triquad::factory);
    manager->register_class(Dual_attr::CLASS_ID, &Dual_attr::factory);
}

bool Topology_module::init()
{
    // Without a data module nothing is registered here, yet init still reports success.
    if (DATA::mod_data)
        register_classes(DATA::mod_data->get_deserialization_manager());
    return true;
}

} // namespace TOPOLOGY
} // namespace QV
