#include "prod/veskgui/vtool/views/vtool_tree_tool_view.h"

#include "prod/veskgui/itemview/vexplore_shader_toolbox_action.h"
#include "prod/veskgui/library_manager/veskgui_library_manager.h"

#include <memory>

namespace QV {
namespace VTOOL {

Tree_tool_view::Tree_tool_view(wxWindow* parent)
    : VEXPLORE::Vexplore_treeview_panel(parent, wxID_ANY, wxDefaultPosition, wxSize(200, 700),
                                        wxBORDER_NONE | wxTAB_TRAVERSAL)
{
    // The palettes shown as a tree act as the shader toolbox does, without an editor host.
    set_behaviour(std::make_unique<VEXPLORE::Vexplore_shader_toolbox_action>(this));
}

void Tree_tool_view::set_library_manager(COMPILER::Graph_library_manager* manager)
{
    m_manager = manager;
    VEXPLORE::Vexplore_treeview_panel::set_library_manager(dynamic_cast<VESKGUI::Veskgui_library_manager*>(manager));
}

VESKGUI::Tool_view_factory tree_tool_view_factory()
{
    return [](int, wxWindow* parent) -> VESKGUI::Api_tool_view* { return new Tree_tool_view(parent); };
}

} // namespace VTOOL
} // namespace QV
