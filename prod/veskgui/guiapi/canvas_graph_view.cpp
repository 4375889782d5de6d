#include "prod/veskgui/guiapi/canvas_graph_view.h"

#include "hwrender/cg/cg_link_context.h"
#include "preview/renderer/default_renderer.h"
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/project/project.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "prod/veskgui/canvas/graph_view.h"
#include "prod/veskgui/canvas/selection_mgr.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/node_preview/node_preview_painter.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "shadergraph/model/compiler_library.h"

#include <wx/app.h>
#include <wx/sizer.h>

#include <utility>

namespace QV {
namespace VESKGUI {

Canvas_graph_view::Canvas_graph_view(int id, wxWindow* parent, Graphics_window_host* host)
    : wxPanel(parent, wxID_ANY), m_view(new VGRAPH::Graph_view(id, this, host)), m_start_timer(this)
{
    if (Ogl_graphics_window* surface = m_view->get_graphics_window()) {
        wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(surface->get_window(), 1, wxEXPAND);
        SetSizer(sizer);
    }
    Bind(wxEVT_TIMER, &Canvas_graph_view::on_start_timer, this);
}

// Runs while the surface's window still stands: the surface releases its GL objects in it.
Canvas_graph_view::~Canvas_graph_view()
{
    m_start_timer.Stop();
    m_view.reset();
}

Ogl_graphics_window* Canvas_graph_view::peek_graphics_window() const { return m_view->get_graphics_window(); }

wxWindow* Canvas_graph_view::get_window()
{
    Ogl_graphics_window* surface = m_view->get_graphics_window();
    return surface ? surface->get_window() : this;
}

bool Canvas_graph_view::is_started() const
{
    const Ogl_graphics_window* surface = m_view->get_graphics_window();
    return surface && surface->is_initialized();
}

void Canvas_graph_view::set_interactive_renderer(VSDK::IVesk_renderer* renderer)
{
    m_renderer = renderer;
    m_view->set_interactive_renderer(renderer);
    // The editor's canvas keeps painting while a project's previews are built, and does not
    // keep the programs of all of them once they are drawn.
    if (VGRAPH::Node_preview_painter* painter = m_view->get_preview_painter()) {
        painter->set_frame_budget(VGRAPH::Node_preview_painter::editor_frame_budget_ms);
        std::function<void()> release;
        if (auto* own = dynamic_cast<VRENDER::Vesk_default_renderer*>(renderer))
            release = [own] {
                own->release_programs();
                // Paints bring no idle time: an editor left alone would otherwise not reach
                // the idle in which the application gives back what the builds left free.
                wxWakeUpIdle();
            };
        painter->release_programs_once_drawn(std::move(release));
        // A few milliseconds to make again at the next edit, against the driver's compiler
        // tables kept for as long as the editor runs.
        painter->when_images_drawn([] { CGRT::release_link_context(); });
    }
}

void Canvas_graph_view::initialize()
{
    if (!try_start())
        m_start_timer.Start(20);
}

bool Canvas_graph_view::try_start()
{
    Ogl_graphics_window* surface = m_view->get_graphics_window();
    if (!surface)
        return true;
    if (surface->is_initialized())
        return true;
    wxWindow* canvas = surface->get_window();
    int width = 0, height = 0;
    canvas->GetClientSize(&width, &height);
    if (!canvas->IsShownOnScreen() || width <= 0 || height <= 0)
        return false;
    m_view->initialize();
    canvas->Refresh(false);
    return true;
}

void Canvas_graph_view::on_start_timer(wxTimerEvent&)
{
    if (try_start())
        m_start_timer.Stop();
}

Project* Canvas_graph_view::get_project() { return m_view->get_project(); }

void Canvas_graph_view::set_project(Project* project) { m_view->set_project(project); }

void Canvas_graph_view::zoom_extents(bool selected_only, bool top_level_only)
{
    m_view->zoom_extents(selected_only, top_level_only);
    m_view->invalidate();
}

void Canvas_graph_view::do_layout()
{
    m_view->do_layout();
    m_view->invalidate();
}

void Canvas_graph_view::unmaximize_all()
{
    m_view->unmaximize_all();
    m_view->invalidate();
}

void Canvas_graph_view::fit_nodes_to_parameters(bool all)
{
    m_view->fit_nodes_to_parameters(!all);
    m_view->invalidate();
}

void Canvas_graph_view::invalidate() { m_view->invalidate(); }

void Canvas_graph_view::select_all()
{
    m_view->on_select_all();
    m_view->invalidate();
}

std::vector<COMPILER::Graph_node*> Canvas_graph_view::selected_top_level_nodes() const
{
    Project* project = m_view->get_project();
    if (!project || !project->get_graph_lib())
        return {};
    VGRAPH::Node_list top;
    for (const auto& node : project->get_graph_lib()->nodes())
        top.push_back(node.get());
    return VGRAPH::Graph_view::get_selected_node_list(&top);
}

void Canvas_graph_view::on_delete()
{
    Project* project = m_view->get_project();
    const std::vector<COMPILER::Graph_node*> doomed = selected_top_level_nodes();
    if (!project || doomed.empty())
        return;
    {
        VUNDO::Undo_token step("delete");
        // The selection must not keep the states of nodes that are gone.
        std::vector<VGRAPH::Graph_node_ui*> states;
        for (COMPILER::Graph_node* node : doomed)
            states.push_back(VGRAPH::Graph_node_ui::from(node));
        VGRAPH::Selection_mgr::instance().select(m_view.get(), states, VGRAPH::Selection_mgr::REMOVE);
        for (COMPILER::Graph_node* node : doomed)
            VGRAPH::Command_mgr::project_delete_node(project, node);
    }
    project->invalidate_views();
    // Search results must not keep offering what was just deleted.
    if (VEXPLORE::ITree_view* tree = m_view->get_treeview())
        tree->refresh_search_results();
}

void Canvas_graph_view::set_tool_view(Api_tool_view* view)
{
    // The main window hands the canvas its tree separately and a palette view as tool view;
    // a host's tool view is the tree itself.
    VEXPLORE::ITree_view* before = dynamic_cast<VEXPLORE::ITree_view*>(m_tool_view);
    VEXPLORE::ITree_view* after = dynamic_cast<VEXPLORE::ITree_view*>(view);
    if (after)
        m_view->set_treeview(after);
    else if (before && m_view->get_treeview() == before)
        m_view->set_treeview(nullptr);
    m_tool_view = view;
}

float Canvas_graph_view::get_animation_time()
{
    Ogl_graphics_window* surface = m_view->get_graphics_window();
    return surface ? surface->get_animation_time() : 0.0f;
}

int Canvas_graph_view::get_animation_frame()
{
    Ogl_graphics_window* surface = m_view->get_graphics_window();
    return surface ? surface->get_animation_frame() : 0;
}

} // namespace VESKGUI
} // namespace QV
