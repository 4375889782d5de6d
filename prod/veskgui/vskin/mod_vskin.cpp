/*
 * Keeps two process-wide objects with separate lifetimes: the module, which init() creates after
 * registering its three settings and exit() deletes, and the shared appearance, which is built on
 * request and which exit() leaves alone. The two are not tied together, so get_appearance() can
 * return an object while instance() is null.
 */
#include "prod/veskgui/vskin/mod_vskin.h"

#include "base/system/module_ids.h"
#include "preview/shared/vsettings/vsettings.h"
#include "prod/veskgui/vskin/vesk_appearance_default.h"

#include <memory>

namespace QV {
namespace VSKIN {

namespace {
Mod_vskin* g_module = nullptr;
// The appearance lives until the process ends: canvases may draw after the module stopped.
std::unique_ptr<Vesk_appearance>& appearance()
{
    static std::unique_ptr<Vesk_appearance> kept;
    return kept;
}
} // namespace

Mod_vskin::Mod_vskin() : SYSTEM::Module(SYSTEM::M_VSKIN, "VSKN") {}

bool Mod_vskin::init()
{
    if (g_module)
        return true;
    VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
    settings->register_setting("tab_size", VSETTINGS::Settings::INT, 4);
    settings->register_setting("lod_threshold", VSETTINGS::Settings::FLOAT, 0.025f);
    settings->register_setting("lod_view_manipulation", VSETTINGS::Settings::BOOL, true);
    g_module = new Mod_vskin();
    g_module->set_status(1);
    return true;
}

void Mod_vskin::exit()
{
    delete g_module;
    g_module = nullptr;
}

Mod_vskin* Mod_vskin::instance() { return g_module; }

bool Mod_vskin::init_vesk_appearance_plugin(VESKGUI::Graphics_window* window)
{
    if (appearance())
        return true;
    std::unique_ptr<Vesk_appearance> made(new Vesk_appearance_default());
    // The new object is still owned locally here: when its init fails it is destroyed on return
    // and the holder stays empty, so a later call can try again.
    if (!made->init(window))
        return false;
    appearance() = std::move(made);
    return true;
}

Vesk_appearance* Mod_vskin::get_appearance() { return appearance().get(); }

} // namespace VSKIN
} // namespace QV
