// The module "SWLB" of the shading and intersection library: it starts the acceleration
// structure modules the scene intersector needs, registers the region-hierarchy classes for
// deserialisation, and reads the settings of self-intersection avoidance and of the
// index-of-refraction bookkeeping.
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_H
#define RAYTRACE_SWRCLIB_SWRCLIB_H

#include "base/system/module.h"

#include <memory>

namespace QV {
namespace CONFIG {
class Config_registry;
}
namespace DATA {
class Data_module;
}
namespace SERIAL {
class Deserialization_manager;
}
namespace SWRCLIB {

// The library's settings as the configuration gives them.
struct Swrclib_settings {
    // The smallest distance at which a ray that leaves a surface may hit again.
    float min_safe_offset = 0.0f;
    // The camera's IOR stack is not computed: it starts in vacuum.
    bool assume_camera_in_vacuum = false;
    // Photon paths start with an empty IOR stack.
    bool assume_lights_in_vacuum = false;
};

// Reads "min_safe_offset" (a float or a text that reads as one; only finite values of at
// least 0 are taken, since a negative or infinite offset would make every leaving ray miss or
// re-hit its surface), "assume_camera_in_vacuum" and "assume_lights_in_vacuum" (a bool, a
// text that reads as one, or a number, non-zero being true). Anything else keeps the value.
void read_settings(const CONFIG::Config_registry& registry, Swrclib_settings* settings);

class Mod_swrclib : public SYSTEM::Module, public Swrclib_settings {
public:
    Mod_swrclib();
    ~Mod_swrclib() override;

    // Starts the region hierarchy, ray/triangle, ray-traced region and BSP modules, then the
    // library itself; returns true.
    static bool init();
    // The reverse of init.
    static void exit();

    // The one-time set-up of the shading states, run at the end of init; set by the shading
    // state's side of the library before the module starts.
    static void set_state_initializer(void (*initializer)());

    // The data module's manager; null when the data module gives none.
    SERIAL::Deserialization_manager* get_deserialization_manager() const;

private:
    std::unique_ptr<SYSTEM::Access_module<DATA::Data_module>> m_data;
    bool m_region_classes = false;
};

// The one instance; null while the module is not started.
extern Mod_swrclib* mod_swrclib;

// The configured minimum offset, 0 while the module is not started.
inline float get_min_safe_offset()
{
    return mod_swrclib ? mod_swrclib->min_safe_offset : 0.0f;
}

} // namespace SWRCLIB
} // namespace QV

#endif
