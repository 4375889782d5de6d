#include "prod/veskgui/frame/toolbox_host.h"

#include "prod/veskgui/frame/vesk_frame.h"
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/project/project.h"
#include "prod/veskgui/vexplore/vexplore_listview_confirmation_dialog.h"
#include "prod/veskgui/vgraph/canvas/graph_view.h"
#include "shadergraph/model/compiler_library.h"

#include <wx/msgdlg.h>

#include <utility>

namespace QV {
namespace VESKGUI {

Toolbox_host::Toolbox_host(wxWindow* parent, std::function<Frame_prompts*()> prompts, Project* project,
                           COMPILER::Graph_library_manager* library, VGRAPH::Graph_view* canvas)
    : m_parent(parent), m_prompts(std::move(prompts)), m_project(project), m_library(library), m_canvas(canvas)
{
}

void Toolbox_host::show_error(const std::string& caption, const std::string& message)
{
    if (Frame_prompts* prompts = m_prompts ? m_prompts() : nullptr)
        prompts->show_message(m_parent, message, caption);
}

bool Toolbox_host::ask_user(const std::string& caption, const std::string& message, bool yes_is_default)
{
    (void)yes_is_default;
    Frame_prompts* prompts = m_prompts ? m_prompts() : nullptr;
    return prompts && prompts->ask_yes_no_cancel(m_parent, message, caption) == wxID_YES;
}

bool Toolbox_host::ask_user_custom(const std::string& caption, const std::string& upper, const std::string& lower,
                                   std::vector<std::string>& items, bool show_remember_box)
{
    VEXPLORE::Vexplore_listview_confirmation_dialog dialog(m_parent, items, caption, upper, lower, show_remember_box,
                                                          VEXPLORE::VEXPLORE_CONFIRMATION_DIALOG_ID, wxDefaultPosition,
                                                          wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU);
    return dialog.ShowModal() == wxID_YES;
}

const COMPILER::Graph_node_class* Toolbox_host::find_library_class(const std::string& name)
{
    return m_library ? m_library->find_node_class(name) : nullptr;
}

const COMPILER::Graph_node_class* Toolbox_host::find_project_class(const std::string& name)
{
    COMPILER::Graph_library* library = m_project ? m_project->get_graph_lib() : nullptr;
    return library ? library->lookup_class(name) : nullptr;
}

bool Toolbox_host::get_graph_view_size(wxSize& size)
{
    wxWindow* window = m_canvas && m_canvas->get_graphics_window() ? m_canvas->get_graphics_window()->get_window() : nullptr;
    if (!window)
        return false;
    size = window->GetClientSize();
    return true;
}

void Toolbox_host::create_node_from_library(const COMPILER::Graph_node_class* node_class, int x, int y)
{
    if (m_canvas)
        m_canvas->create_node_at(node_class, x, y);
}

void Toolbox_host::begin_undo_step(const std::string& name)
{
    // A step left open by a command that failed half-way closes before the next opens.
    m_step.reset();
    m_step.reset(new VUNDO::Undo_token(name.c_str()));
}

void Toolbox_host::end_undo_step() { m_step.reset(); }

} // namespace VESKGUI
} // namespace QV
