// What the canvas tells the tree-view toolbox beside it.
#include "prod/veskgui/canvas/graph_view.h"

#include "prod/veskgui/itemview/vexplore_treeview_panel.h"

namespace QV {
namespace VGRAPH {

void Graph_view::on_set_focus(wxFocusEvent& event)
{
    // Double-clicked shaders cascade from the centre only until the user works on the canvas.
    if (m_treeview)
        m_treeview->set_dbclick_node_coordinates(true);
    event.Skip();
}

} // namespace VGRAPH
} // namespace QV
