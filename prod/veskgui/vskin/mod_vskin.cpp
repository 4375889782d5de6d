#include "prod/veskgui/vskin/mod_vskin.h"

#include "base/system/module_ids.h"
#include "prod/veskgui/vsettings/vsettings.h"

namespace QV {
namespace VSKIN {

namespace {
Mod_vskin* g_module = nullptr;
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

} // namespace VSKIN
} // namespace QV
