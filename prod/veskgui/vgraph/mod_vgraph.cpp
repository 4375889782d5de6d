/*
 * Registers the graph editor's settings and owns the single module object. init() registers before
 * it creates the object, so once instance() returns non-null, each key below has a type and a
 * default. instance() gives null before init() and after exit(), so callers have to allow for
 * that.
 */
#include "prod/veskgui/vgraph/mod_vgraph.h"

#include "base/system/module_ids.h"
#include "preview/shared/vsettings/vsettings.h"

namespace QV {
namespace VGRAPH {

namespace {
Mod_vgraph* g_module = nullptr;
} // namespace

// Each string is the key a setting is registered under, so changing the text makes it a different
// setting. The pointers are constant-initialized, so other static initializers can already read
// them.
const char* const Mod_vgraph::m_auto_reload_setting = "auto_reload_kvd";
const char* const Mod_vgraph::m_use_external_editor_setting = "use_external_editor";
const char* const Mod_vgraph::m_external_editor_setting = "external_editor";
const char* const Mod_vgraph::m_external_editor_args_setting = "external_editor_args";
const char* const Mod_vgraph::m_preview_gamma_enabled_setting = "preview_gamma_enabled";
const char* const Mod_vgraph::m_preview_gamma_setting = "preview_gamma";
const char* const Mod_vgraph::m_on_project_node_deletion_setting = "on_project_node_deletion";

Mod_vgraph::Mod_vgraph() : SYSTEM::Module(SYSTEM::M_VGRAPH, "VGRF") {}

bool Mod_vgraph::init()
{
    // With a module running, the whole registration is skipped, so a repeated call registers
    // nothing twice.
    if (g_module)
        return true;
    using VSETTINGS::Settings;
    Settings* settings = Settings::instance();
    settings->register_setting(m_auto_reload_setting, Settings::BOOL, true);
    settings->register_setting(m_use_external_editor_setting, Settings::BOOL, false);
    settings->register_setting(m_external_editor_setting, Settings::STRING,
                               "[path to editor executable]");
    settings->register_setting(m_external_editor_args_setting, Settings::STRING, "%S");
    settings->register_setting(m_preview_gamma_enabled_setting, Settings::BOOL, false);
    settings->register_setting(m_preview_gamma_setting, Settings::FLOAT, 1.8f);
    // The toolbox may have registered it first, with its own default.
    if (!settings->is_setting_registered(m_on_project_node_deletion_setting))
        settings->register_setting(m_on_project_node_deletion_setting, Settings::STRING,
                                   "Delete shader classes automatically");
    g_module = new Mod_vgraph();
    g_module->set_status(1);
    return true;
}

void Mod_vgraph::exit()
{
    delete g_module;
    // Resetting the pointer keeps instance() from returning a deleted object and lets a later
    // init() start again.
    g_module = nullptr;
}

Mod_vgraph* Mod_vgraph::instance() { return g_module; }

} // namespace VGRAPH
} // namespace QV
