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

#include "base/plug/plug.h"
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

    // Appends the renderer of every loaded plug-in of the type "Vesk_render_plugin" exactly,
    // in plug-in order; plug-ins without a renderer add nothing. A second call lists them
    // again.
    void examine_plugins();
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
    SYSTEM::Access_module<PLUG::Plug_module> m_plug_module{true};
};

} // namespace VRENDER
} // namespace QV

#endif
