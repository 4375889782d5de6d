// The particle-map module ("PARTICLEMAP", log name "PMAP"): starting it registers the
// irradiance cache's element and job classes with the data module's deserialisation manager,
// so that cache maps, point sets, sample sets and map builds come back from swap files, other
// hosts and map files in their serialised form. The render module starts it by its registered name.
#ifndef RAYTRACE_IRRADCACHE_PARTICLEMAP_MODULE_H
#define RAYTRACE_IRRADCACHE_PARTICLEMAP_MODULE_H

#include "base/system/module.h"

namespace QV {
namespace PMAP {

class Mod_particlemap : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    static const char* get_registration_name() { return "PARTICLEMAP"; }
    // Without a running data module nothing is registered and serialised cache elements
    // cannot be recreated; the start still succeeds.
    bool init();
    void exit() {}
};

} // namespace PMAP
} // namespace QV

#endif
