// The OpenEXR format as the program registers it: a stand-in that opens the module beside the
// program the first time a file needs it. Linked into the program itself, ahead of the image
// module, so that the image module's start takes this factory and the plug-in's own, with
// OpenEXR behind it, stays out of the program.
#include "app/zelvanvesk/exr_module.h"
#include "image/exr/exr_plugin.h"
#include "image/exr_stand_in/exr_stand_in.h"
#include "preview/shared/vsettings/vsettings_file_util.h"

#include <dlfcn.h>

#include <cstdio>

namespace QV {
namespace EXR {

qv::base::Plugin* open_exr_module_in(const std::string& folder)
{
    const std::string path = folder + ZELVANVESK_EXR_MODULE;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        std::fprintf(stderr, "The image format OpenEXR is not available: %s\n",
                     reason ? reason : ("cannot open " + path).c_str());
        return nullptr;
    }
    auto entry = reinterpret_cast<Zelvanvesk_exr_module_entry>(dlsym(module, ZELVANVESK_EXR_MODULE_ENTRY));
    if (!entry) {
        std::fprintf(stderr, "The image format OpenEXR is not available: %s has no entry %s\n",
                     path.c_str(), ZELVANVESK_EXR_MODULE_ENTRY);
        return nullptr;
    }
    return entry();
}

namespace {

qv::base::Plugin* open_exr_module()
{
    const std::string folder = VSETTINGS::get_executable_dir();
    if (folder.empty()) {
        std::fprintf(stderr, "The image format OpenEXR is not available: the program's folder is unknown\n");
        return nullptr;
    }
    return open_exr_module_in(folder + "/");
}

} // namespace

qv::base::Plugin* qv_exr_plugin_factory_internal(unsigned int index, void* context)
{
    (void)context;
    return index == 0 ? new Exr_stand_in(open_exr_module) : nullptr;
}

} // namespace EXR
} // namespace QV
