// The image-based-lighting module ("IBL"). It offers nothing yet beyond being started: the
// hardware shader module holds it for its whole life, so the environment partitions it will
// keep outlive every shader manager.
#ifndef RAYTRACE_IBL_MOD_IBL_H
#define RAYTRACE_IBL_MOD_IBL_H

#include "base/system/module.h"

namespace QV {
namespace IBL {

class Mod_ibl : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    bool init() { return true; }
    void exit() {}
};

} // namespace IBL
} // namespace QV

#endif
