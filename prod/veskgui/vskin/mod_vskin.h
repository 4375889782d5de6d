// The node-appearance module ("VSKN"): while the editor runs it holds the drawing settings of
// the graph canvas, registered with their defaults when it starts:
//
//   "tab_size" (int, 4), "lod_threshold" (float, 0.025), "lod_view_manipulation" (bool, true)
//
// The editor module starts and stops it (Mod_vskin::init() / Mod_vskin::exit()).
#ifndef PROD_VESKGUI_VSKIN_MOD_VSKIN_H
#define PROD_VESKGUI_VSKIN_MOD_VSKIN_H

#include "base/system/module.h"

namespace QV {
namespace VSKIN {

class Mod_vskin : public SYSTEM::Module
{
public:
    // Registers the settings and starts the module; a running module is kept. True.
    static bool init();
    // Stops the module; nothing when it does not run.
    static void exit();
    // The running module or null.
    static Mod_vskin* instance();

private:
    Mod_vskin();
};

} // namespace VSKIN
} // namespace QV

#endif
