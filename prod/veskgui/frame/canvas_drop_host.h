// The graph canvas as a drop of toolbox entries reaches it: nodes of the dropped shaders made
// at the drop point through the canvas's node creation (inside the open packaged node there,
// or at the view's root), their classes found in the shader library first, then in the
// project, all of one drop in one undo step.
//
//   Canvas_drop_host host(canvas, library_manager);
//   install_canvas_drop_target(canvas, &host);    // the canvas window owns the target
#ifndef PROD_VESKGUI_FRAME_CANVAS_DROP_HOST_H
#define PROD_VESKGUI_FRAME_CANVAS_DROP_HOST_H

#include "prod/veskgui/vtool/vtool_dnd.h"
#include "prod/veskgui/vundo/mod_vundo.h"

#include <memory>
#include <string>

namespace QV {
namespace COMPILER {
class Graph_library_manager;
}
namespace VGRAPH {
class Graph_view;
}
namespace VESKGUI {

class Canvas_drop_host : public VTOOL::Graph_view_drop_host
{
public:
    // Neither is owned; either may be null. The project is the canvas's.
    Canvas_drop_host(VGRAPH::Graph_view* canvas, COMPILER::Graph_library_manager* library)
        : m_canvas(canvas), m_library(library)
    {
    }

    bool can_create_node_from_library(int x, int y) override;
    void refresh_area(int x, int y, int width, int height) override;
    bool has_library_manager() const override { return m_library != nullptr; }
    const COMPILER::Graph_node_class* find_node_class(const std::string& name) override;
    bool create_node_from_library(const COMPILER::Graph_node_class* node_class, int x, int y, bool window_position,
                                  bool select, bool cascade) override;
    void begin_undo_step(const std::string& name) override;
    void end_undo_step() override;

private:
    VGRAPH::Graph_view* m_canvas;
    COMPILER::Graph_library_manager* m_library;
    VUNDO::Open_undo_step m_step;
};

// Makes the canvas window take drops through host; the target made is the window's. False
// when the canvas has no window.
bool install_canvas_drop_target(VGRAPH::Graph_view* canvas, VTOOL::Graph_view_drop_host* host);
// Drops the window's target, before its host goes.
void remove_canvas_drop_target(VGRAPH::Graph_view* canvas);

} // namespace VESKGUI
} // namespace QV

#endif
