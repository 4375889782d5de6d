// The OpenEXR module's entry. Only it is exported, so the plug-in's own symbols (its factory
// has the name of the program's stand-in factory) bind inside the module.
#include "app/zelvanvesk/exr_module.h"
#include "image/exr/exr_plugin.h"

extern "C" __attribute__((visibility("default"))) qv::base::Plugin* zelvanvesk_exr_plugin()
{
    return QV::EXR::qv_exr_plugin_factory_internal(0, nullptr);
}
