// The preview-renderer module ("VREN"): the editor's list of preview renderers and the
// preview settings, registered when the module starts:
//
//   "default_backend" (string, "CgFX"), "custom_object" (string), "default_light_intensity"
//   (float, 3.14159), "cg_vp_profile" (string), "cg_fp_profile" (string)
//
// Entry 0 is the built-in renderer. Renderers are not owned: the built-in one lives as long as the process, plug-in renderers
// as long as their plug-ins.
#ifndef PREVIEW_MODULE_MOD_VRENDER_H
#define PREVIEW_MODULE_MOD_VRENDER_H

#include "base/system/module.h"

#include <vector>

namespace QV {
namespace VSDK {
class IVesk_renderer;
}
namespace VRENDER {

class Mod_vrender : public SYSTEM::Module
{
public:
    // Registers the settings and starts the module; a running module is kept. True.
    static bool init();
    // Stops the module; nothing when it does not run. Renderers are not shut down.
    static void exit();
    static Mod_vrender* instance();

    // Appends a renderer to the list; null is ignored.
    void add_renderer(VSDK::IVesk_renderer* renderer);
    unsigned get_render_plugin_count() const { return unsigned(m_renderers.size()); }
    // The renderer's name ("default" for entry 0); null when the index is not below the count.
    const char* get_render_plugin_name(unsigned index) const;
    // Null when the index is not below the count.
    VSDK::IVesk_renderer* get_renderer(unsigned index) const;

private:
    Mod_vrender();

    std::vector<VSDK::IVesk_renderer*> m_renderers;
};

} // namespace VRENDER
} // namespace QV

#endif
