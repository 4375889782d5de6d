// The tool view a host application gets through the GUI interface (qv/vesk_gui.h): the
// tree-view toolbox panel, filled from the toolbox of the editor's shader-library manager.
// A host of the editor's library builds its tool views with tree_tool_view_factory; the
// standalone program's main window builds the palette views instead.
#ifndef PROD_VESKGUI_VTOOL_VIEWS_VTOOL_TREE_TOOL_VIEW_H
#define PROD_VESKGUI_VTOOL_VIEWS_VTOOL_TREE_TOOL_VIEW_H

#include "prod/veskgui/guiapi/api_views.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"

namespace QV {
namespace VTOOL {

class Tree_tool_view : public VEXPLORE::Vexplore_treeview_panel, public VESKGUI::Api_tool_view
{
public:
    // Any id the toolkit picks, 200 by 700, no border.
    explicit Tree_tool_view(wxWindow* parent);

    wxWindow* get_window() override { return this; }
    COMPILER::Graph_library_manager* get_library_manager() override { return m_manager; }
    // The panel reads the manager's toolbox only when it is the editor's shader-library
    // manager; another manager is kept for the graph view but shows nothing.
    void set_library_manager(COMPILER::Graph_library_manager* manager) override;
    void populate_from_graph_lib() override { VEXPLORE::Vexplore_treeview_panel::populate_from_graph_lib(); }

private:
    COMPILER::Graph_library_manager* m_manager = nullptr;
};

VESKGUI::Tool_view_factory tree_tool_view_factory();

} // namespace VTOOL
} // namespace QV

#endif
