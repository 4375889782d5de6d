#include "prod/veskgui/vgraph/mod_vgraph.h"

#include "base/system/module_ids.h"
#include "prod/veskgui/vsettings/vsettings.h"

namespace QV {
namespace VGRAPH {

namespace {
Mod_vgraph* g_module = nullptr;
} // namespace

Mod_vgraph::Mod_vgraph() : SYSTEM::Module(SYSTEM::M_VGRAPH, "VGRF") {}

bool Mod_vgraph::init()
{
    if (g_module)
        return true;
    using VSETTINGS::Settings;
    Settings* settings = Settings::instance();
    settings->register_setting("auto_reload_kvd", Settings::BOOL, true);
    settings->register_setting("use_external_editor", Settings::BOOL, false);
    settings->register_setting("external_editor", Settings::STRING,
                               "[path to editor executable]");
    settings->register_setting("external_editor_args", Settings::STRING, "%S");
    settings->register_setting("preview_gamma_enabled", Settings::BOOL, false);
    settings->register_setting("preview_gamma", Settings::FLOAT, 1.8f);
    if (!settings->is_setting_registered("on_project_node_deletion"))
        settings->register_setting("on_project_node_deletion", Settings::STRING,
                                   "Delete shader classes automatically");
    g_module = new Mod_vgraph();
    g_module->set_status(1);
    return true;
}

void Mod_vgraph::exit()
{
    delete g_module;
    g_module = nullptr;
}

Mod_vgraph* Mod_vgraph::instance() { return g_module; }

} // namespace VGRAPH
} // namespace QV
