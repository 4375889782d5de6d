#include "prod/veskgui/vundo/mod_vundo.h"

#include "base/system/module_ids.h"
#include "prod/veskgui/vsettings/vsettings.h"

namespace QV {
namespace VUNDO {

namespace {
Mod_vundo* g_module = nullptr;
} // namespace

Mod_vundo::Mod_vundo() : SYSTEM::Module(SYSTEM::M_VUNDO, "VUDO") {}

bool Mod_vundo::init()
{
    if (g_module)
        return true;
    using VSETTINGS::Settings;
    Settings::instance()->register_setting("undo_enabled", Settings::BOOL, true);
    Settings::instance()->register_setting("undo_queue_size", Settings::INT, 50);
    g_module = new Mod_vundo();
    g_module->set_status(1);
    return true;
}

void Mod_vundo::exit()
{
    delete g_module;
    g_module = nullptr;
}

Mod_vundo* Mod_vundo::instance() { return g_module; }

Undo_mgr* Undo_mgr::instance()
{
    static Undo_mgr manager;
    return &manager;
}

} // namespace VUNDO
} // namespace QV
