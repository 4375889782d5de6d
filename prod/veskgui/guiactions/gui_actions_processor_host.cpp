#include "prod/veskgui/guiactions/gui_actions_processor_host.h"

#include "prod/veskgui/guiactions/veskgui_gui_actions.h"
#include "prod/veskgui/shader_export/shader_export.h"
#include "qv/vesk_gui.h"

namespace QV {
namespace VESKGUI {

namespace {

using Export = bool (*)(VSDK::IVesk*, VSDK::IGraph_view*, const std::string&, wxWindow*, bool, std::string&);

bool run_export(Veskgui_gui_actions& actions, Export function, const char* prefix, const std::string& file,
                std::string& error)
{
    VSDK::IVesk* root = actions.get_vesk_interface();
    if (!root) {
        error = std::string(prefix) + "no programming interface.\n";
        return false;
    }
    VSDK::IGraph_view* view = actions.i_get_igraph_view();
    if (!view) {
        error = std::string(prefix) + "no graph view.\n";
        return false;
    }
    const bool ok = function(root, view, file, nullptr, false, error);
    view->release();
    return ok;
}

} // namespace

bool Gui_actions_processor_host::export_catia_shader(const std::string& file, std::string& error)
{
    return run_export(m_actions, &SHADER_EXPORT::export_catia_shader, "Error! export_catia_shader: ", file, error);
}

bool Gui_actions_processor_host::export_dravix_shader(const std::string& file, std::string& error)
{
    return run_export(m_actions, &SHADER_EXPORT::export_dravix_shader, "Error exporting shader: ", file, error);
}

std::vector<std::string> Gui_actions_processor_host::i_get_instantiated_node_name_vector()
{
    return m_actions.i_get_instantiated_node_name_vector();
}

std::vector<std::string> Gui_actions_processor_host::i_get_selected_instanciated_node_vector()
{
    return m_actions.i_get_selected_instanciated_node_vector();
}

bool Gui_actions_processor_host::i_add_select_instanciated_node(const std::string& name)
{
    return m_actions.i_add_select_instanciated_node(name);
}

void Gui_actions_processor_host::i_deselect_instanciated_node_all() { m_actions.i_deselect_instanciated_node_all(); }

} // namespace VESKGUI
} // namespace QV
