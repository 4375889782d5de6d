// Module "TOPOLOGY": registers the dual graph classes for recreation by class id.
#ifndef GEOMETRY_TOPOLOGY_TOPOLOGY_H
#define GEOMETRY_TOPOLOGY_TOPOLOGY_H

#include "base/system/module.h"

namespace QV {
namespace SERIAL {
class Deserialization_manager;
}
namespace TOPOLOGY {

class Topology_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    static void register_classes(SERIAL::Deserialization_manager* manager);
    bool init();
    void exit() {}
};

} // namespace TOPOLOGY
} // namespace QV

#endif
