/*
 * Answers the questions a toolbox drop asks by passing them on to the canvas, its project and the
 * shader library. The window that takes the drops is reached through the canvas's graphics window,
 * and where a link in that chain is missing the functions do nothing or return false. The drop
 * target keeps a bare pointer to the host, so the target must be removed before the host is
 * destroyed.
 */
#include "prod/veskgui/frame/canvas_drop_host.h"

#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/project/project.h"
#include "prod/veskgui/canvas/graph_view.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/compiler_library.h"

namespace QV {
namespace VESKGUI {

namespace {

wxWindow* window_of(const VGRAPH::Graph_view* canvas)
{
    return canvas && canvas->get_graphics_window() ? canvas->get_graphics_window()->get_window() : nullptr;
}

} // namespace

bool Canvas_drop_host::can_create_node_from_library(int x, int y)
{
    int width = 0, height = 0;
    if (!m_canvas || !m_canvas->get_project())
        return false;
    m_canvas->get_client_size(width, height);
    // The right and bottom edges are outside: an 800 by 600 canvas takes (799, 599) but not (800,
    // 0).
    return x >= 0 && y >= 0 && x < width && y < height;
}

void Canvas_drop_host::refresh_area(int x, int y, int width, int height)
{
    // False leaves the background unerased, which spares the canvas a flicker.
    if (wxWindow* window = window_of(m_canvas))
        window->RefreshRect(wxRect(x, y, width, height), false);
}

const COMPILER::Graph_node_class* Canvas_drop_host::find_node_class(const std::string& name)
{
    if (const COMPILER::Graph_node_class* node_class = m_library ? m_library->find_node_class(name) : nullptr)
        return node_class;
    const Project* project = m_canvas ? m_canvas->get_project() : nullptr;
    return project ? project->find_node_class(name) : nullptr;
}

bool Canvas_drop_host::create_node_from_library(const COMPILER::Graph_node_class* node_class, int x, int y,
                                                bool window_position, bool select, bool cascade)
{
    // The drop point is always a window pixel of the canvas; the canvas neither selects
    // nor cascades what it makes.
    (void)window_position, (void)select, (void)cascade;
    return m_canvas && m_canvas->create_node_at(node_class, x, y);
}

void Canvas_drop_host::begin_undo_step(const std::string& name) { m_step.begin(name); }

void Canvas_drop_host::end_undo_step() { m_step.end(); }

bool install_canvas_drop_target(VGRAPH::Graph_view* canvas, VTOOL::Graph_view_drop_host* host)
{
    wxWindow* window = window_of(canvas);
    if (!window)
        return false;
    // The window deletes the target it held before and owns the new one.
    window->SetDropTarget(new VTOOL::Graph_view_drop_target(host));
    return true;
}

void remove_canvas_drop_target(VGRAPH::Graph_view* canvas)
{
    // Setting null makes the window delete its target, and the pointer to the host goes with it.
    if (wxWindow* window = window_of(canvas))
        window->SetDropTarget(nullptr);
}

} // namespace VESKGUI
} // namespace QV
