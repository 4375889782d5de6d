// The command-script interpreter's view of the GUI action dispatcher.
#ifndef PROD_VESKGUI_GUIACTIONS_GUI_ACTIONS_GSCRIPT_H
#define PROD_VESKGUI_GUIACTIONS_GUI_ACTIONS_GSCRIPT_H

#include "prod/veskgui/guiactions/veskgui_gui_actions.h"
#include "preview/shared/vsettings/vsettings_gscript.h"

namespace QV {
namespace VESKGUI {

// Passes each interpreter call, whether for options, processor steps, the last error or a menu
// command, to one Veskgui_gui_actions and returns its result unchanged. It keeps no options or
// errors of its own, so whatever a script changes through it is changed in the dispatcher itself.
class Gui_actions_gscript_dispatcher : public VSETTINGS::Gscript_dispatcher
{
public:
    explicit Gui_actions_gscript_dispatcher(Veskgui_gui_actions& actions) : m_actions(actions) {}
    CONT::Dictionary& i_peek_option() override { return m_actions.i_peek_option(); }
    void i_set_option(const CONT::Dictionary& options) override { m_actions.i_set_option(options); }
    bool i_debug_vprocessor_initialize() override { return m_actions.i_debug_vprocessor_initialize(); }
    bool i_debug_vprocessor_step() override { return m_actions.i_debug_vprocessor_step(); }
    std::string i_get_last_error() const override { return m_actions.i_get_last_error(); }
    bool i_menu_action(const std::vector<std::string>& arguments, std::string& error) override
    {
        return m_actions.i_menu_action(arguments, error);
    }

private:
    // Held by reference and not owned, so the dispatcher has to outlive this adapter.
    Veskgui_gui_actions& m_actions;
};

} // namespace VESKGUI
} // namespace QV

#endif
