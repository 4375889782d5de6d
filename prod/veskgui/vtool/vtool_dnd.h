// Drops of toolbox entries on the shader-graph canvas: the tree-view toolbox's entries
// (path-info records in the "Vexplore_dnd_data_object" format) become nodes at the drop
// point, laid out diagonally 30 pixels apart, all in one undo step; a palette entry
// ("palette_data") becomes one node there, in an undo step of its own.
//
// The canvas is reached through Graph_view_drop_host, which the graph editor implements; the
// target itself knows no graph view. Only a drag this process is running is taken, with
// exactly the text it carries.
#ifndef PROD_VESKGUI_VTOOL_VTOOL_DND_H
#define PROD_VESKGUI_VTOOL_VTOOL_DND_H

#include "prod/veskgui/itemview/vexplore_dnd_data_object.h"
#include "prod/veskgui/vtool/vtool_palette_data.h"

#include <wx/dnd.h>

#include <string>

namespace QV {
namespace COMPILER {
class Graph_node_class;
}
namespace VTOOL {

class Graph_view_drop_host
{
public:
    virtual ~Graph_view_drop_host() {}
    // Whether a node may be made at that window position.
    virtual bool can_create_node_from_library(int x, int y) = 0;
    // Repaints the canvas around a point the drag passes.
    virtual void refresh_area(int x, int y, int width, int height) = 0;
    // False when the editor has no shader library to look classes up in.
    virtual bool has_library_manager() const = 0;
    // The class of that name: the toolbox's library first, then the project's; null when
    // neither has one.
    virtual const COMPILER::Graph_node_class* find_node_class(const std::string& name) = 0;
    virtual bool create_node_from_library(const COMPILER::Graph_node_class* node_class, int x, int y,
                                          bool window_position, bool select, bool cascade) = 0;
    // One named undo step around every node a drop makes.
    virtual void begin_undo_step(const std::string& name) = 0;
    virtual void end_undo_step() = 0;
};

// Private formats only (type 20 of the toolkit); others are logged and refused.
bool is_dataformat_valid(const wxDataFormat& format);

class Graph_view_drop_target : public wxDropTarget
{
public:
    explicit Graph_view_drop_target(Graph_view_drop_host* host);

    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult suggested) override;
    // The drop of the tree-view data object's text.
    wxDragResult process_vexplore_dnd_data_object(wxCoord x, wxCoord y, wxDragResult suggested);
    // The drop of the palette entry the received data names.
    wxDragResult process_palette_data(wxCoord x, wxCoord y, wxDragResult suggested);
    VEXPLORE::Vexplore_dnd_data_object* peek_vexplore_data() { return m_vexplore_data; }
    Palette_data_object* peek_palette_data() { return m_palette_data; }

private:
    Graph_view_drop_host* m_host;
    Palette_data_object* m_palette_data;                   // owned by the composite
    VEXPLORE::Vexplore_dnd_data_object* m_vexplore_data;  // owned by the composite
};

} // namespace VTOOL
} // namespace QV

#endif
