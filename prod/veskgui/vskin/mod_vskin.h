// The node-appearance module ("VSKN"): while the editor runs it holds the drawing settings of
// the graph canvas, registered with their defaults when it starts:
//
//   "tab_size" (int, 4), "lod_threshold" (float, 0.025), "lod_view_manipulation" (bool, true)
//
// The editor module starts and stops it (Mod_vskin::init() / Mod_vskin::exit()). The first
// canvas makes the process's one node appearance (init_vesk_appearance_plugin), which every
// canvas then shares (get_appearance); it outlives the module.
#ifndef PROD_VESKGUI_VSKIN_MOD_VSKIN_H
#define PROD_VESKGUI_VSKIN_MOD_VSKIN_H

#include "base/system/module.h"

namespace QV {
namespace VESKGUI {
class Graphics_window;
}
namespace VSKIN {
class Vesk_appearance;
}
} // namespace QV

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

    // Makes the appearance when there is none and keeps it when its init with the window
    // succeeds; false when that init fails. True when an appearance exists already.
    static bool init_vesk_appearance_plugin(VESKGUI::Graphics_window* window);
    // Null before the first successful init_vesk_appearance_plugin.
    static Vesk_appearance* get_appearance();

private:
    Mod_vskin();
};

} // namespace VSKIN
} // namespace QV

#endif
