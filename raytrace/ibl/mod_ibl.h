// The image-based-lighting module ("IBL"). Starting it starts the particle-map module and
// registers the IBL map element '*IBM' and the IBL map job '=IBM' with the data module's
// deserialisation manager, so that maps come back from swap files and other hosts. The
// hardware shader module and the software renderer hold it while they run.
#ifndef RAYTRACE_IBL_MOD_IBL_H
#define RAYTRACE_IBL_MOD_IBL_H

#include "base/system/module.h"

#include <memory>

namespace QV {
namespace PMAP {
class Mod_particlemap;
}
namespace IBL {

class Mod_ibl : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    Mod_ibl();
    ~Mod_ibl() override;
    // Without a running data module nothing is registered; the start still succeeds.
    bool init();
    void exit();

private:
    std::unique_ptr<SYSTEM::Access_module<PMAP::Mod_particlemap>> m_particlemap;
};

} // namespace IBL
} // namespace QV

#endif
