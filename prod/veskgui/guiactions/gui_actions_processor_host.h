// What the dispatcher's processors reach of the editor: the shader exports of the graph
// view's selected node (no parent window, nothing asked), the node operations, and the shader
// library's classes and the path module through the main window.
#ifndef PROD_VESKGUI_GUIACTIONS_GUI_ACTIONS_PROCESSOR_HOST_H
#define PROD_VESKGUI_GUIACTIONS_GUI_ACTIONS_PROCESSOR_HOST_H

#include "preview/shared/vsettings/vprocessor_base.h"
#include "preview/shared/vsettings/vprocessor_export_shader.h"

namespace QV {
namespace VESKGUI {

class Veskgui_gui_actions;

class Gui_actions_processor_host : public VSETTINGS::Export_shader_host,
                                   public VSETTINGS::Node_instance_host,
                                   public VSETTINGS::Editor_state_host
{
public:
    explicit Gui_actions_processor_host(Veskgui_gui_actions& actions) : m_actions(actions) {}
    bool export_catia_shader(const std::string& file, std::string& error) override;
    bool export_dravix_shader(const std::string& file, std::string& error) override;
    std::vector<std::string> i_get_instantiated_node_name_vector() override;
    std::vector<std::string> i_get_selected_instanciated_node_vector() override;
    bool i_add_select_instanciated_node(const std::string& name) override;
    void i_deselect_instanciated_node_all() override;
    bool get_node_class_listing(std::vector<VSETTINGS::Node_class_listing>& classes) override;
    SYSTEM::Access_module<PATH::Path_module>* peek_path_module() override;

private:
    Veskgui_gui_actions& m_actions;
};

} // namespace VESKGUI
} // namespace QV

#endif
