// The graph-editor module ("VGRF"): while the editor runs it holds the graph editor's settings,
// registered with their types and defaults when it starts, so that the preference file and the
// preferences dialog know them before any canvas reads them:
//
//   "auto_reload_kvd" (bool, true), "use_external_editor" (bool, false),
//   "external_editor" (string), "external_editor_args" (string, "%S"),
//   "preview_gamma_enabled" (bool, false), "preview_gamma" (float, 1.8),
//   "on_project_node_deletion" (string, kept when some module registered it before)
#ifndef PROD_VESKGUI_VGRAPH_MOD_VGRAPH_H
#define PROD_VESKGUI_VGRAPH_MOD_VGRAPH_H

#include "base/system/module.h"

namespace QV {
namespace VGRAPH {

class Mod_vgraph : public SYSTEM::Module
{
public:
    static const char* const m_auto_reload_setting;
    static const char* const m_use_external_editor_setting;
    static const char* const m_external_editor_setting;
    static const char* const m_external_editor_args_setting;
    static const char* const m_preview_gamma_enabled_setting;
    static const char* const m_preview_gamma_setting;
    static const char* const m_on_project_node_deletion_setting;

    // Registers the settings and starts the module; a running module is kept. True.
    static bool init();
    // Stops the module; nothing when it does not run.
    static void exit();
    static Mod_vgraph* instance();

private:
    Mod_vgraph();
};

} // namespace VGRAPH
} // namespace QV

#endif
