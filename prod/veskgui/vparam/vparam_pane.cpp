#include "prod/veskgui/vparam/vparam_pane.h"

#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/guiapi/api_views.h"
#include "prod/veskgui/project/project.h"
#include "prod/veskgui/vgraph/canvas/selection_mgr.h"
#include "prod/veskgui/vparam/vparam_view.h"

namespace QV {
namespace VPARAM {

namespace {

// What the editor around the pane gives the view: the canvas it redraws after an edit, the
// project whose nodes may feed an input, and the shortcuts that a typed field turns off.
class Pane_host : public Parameter_view_host {
public:
    void redraw_canvas() override
    {
        if (m_graph_view)
            m_graph_view->invalidate();
    }
    const COMPILER::Graph_library* top_level_library() override
    {
        VESKGUI::Project* project = m_graph_view ? m_graph_view->get_project() : nullptr;
        return project ? project->get_graph_lib() : nullptr;
    }
    void set_accelerators_enabled(bool enabled) override
    {
        if (!VESKGUI::mod_veskgui)
            return;
        if (enabled)
            VESKGUI::mod_veskgui->enable_accelerators();
        else
            VESKGUI::mod_veskgui->disable_accelerators();
    }

protected:
    VESKGUI::Api_graph_view* m_graph_view = nullptr;
};

// The view is its own window, so it goes with the pane's window tree like any other child.
// The host part comes first, so it exists before the view that uses it.
class Pane_view : private Pane_host, public Parameter_view, public VESKGUI::Api_parameter_view {
public:
    Pane_view(wxWindow* parent, int id) : Parameter_view(parent, static_cast<Pane_host*>(this), id) {}
    ~Pane_view() override
    {
        // Closing an open edit below must not reach a canvas that may be gone.
        m_graph_view = nullptr;
        VGRAPH::Selection_mgr& selection = VGRAPH::Selection_mgr::instance();
        if (selection.get_param_editor() == this)
            selection.set_param_editor(nullptr);
    }
    wxWindow* get_window() override { return this; }
    void set_size(int x, int y, int width, int height) override
    {
        Parameter_view::set_size(x, y, width, height);
    }
    void set_graph_view(VESKGUI::Api_graph_view* view) override
    {
        m_graph_view = view;
        VGRAPH::Selection_mgr& selection = VGRAPH::Selection_mgr::instance();
        if (view) {
            selection.set_param_editor(this);
            set_selection(view->get_selected_nodes());
        } else if (selection.get_param_editor() == this) {
            selection.set_param_editor(nullptr);
        }
    }
};

} // namespace

void install_parameter_pane()
{
    VESKGUI::set_parameter_view_factory(
        [](int id, wxWindow* parent) -> VESKGUI::Api_parameter_view* { return new Pane_view(parent, id); });
}

} // namespace VPARAM
} // namespace QV
