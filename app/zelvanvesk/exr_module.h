// The program's OpenEXR code lives in a module beside the program (ZELVANVESK_EXR_MODULE, the
// file name the build gives), so that starting the editor loads neither OpenEXR nor the
// libraries it brings. The program registers a stand-in in the format's place, which opens the
// module the first time a file needs it.
#ifndef APP_ZELVANVESK_EXR_MODULE_H
#define APP_ZELVANVESK_EXR_MODULE_H

#include <string>

namespace qv {
namespace base {
class Plugin;
} // namespace base
} // namespace qv

// The module's one entry: a new OpenEXR plug-in of the public plug-in interface, released
// through release().
#define ZELVANVESK_EXR_MODULE_ENTRY "zelvanvesk_exr_plugin"
typedef qv::base::Plugin* (*Zelvanvesk_exr_module_entry)();

namespace QV {
namespace EXR {

// A new plug-in from the module in `folder` (ending in a slash); null, with the reason printed
// to standard error, when the module cannot be opened or lacks its entry.
qv::base::Plugin* open_exr_module_in(const std::string& folder);

} // namespace EXR
} // namespace QV

#endif
