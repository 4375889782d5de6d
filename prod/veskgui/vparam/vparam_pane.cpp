#include "prod/veskgui/vparam/vparam_pane.h"

#include "prod/veskgui/guiapi/api_views.h"
#include "prod/veskgui/vgraph/canvas/selection_mgr.h"
#include "prod/veskgui/vparam/vparam_view.h"

namespace QV {
namespace VPARAM {

namespace {

// The view is its own window, so it goes with the pane's window tree like any other child.
class Pane_view : public Parameter_view, public VESKGUI::Api_parameter_view {
public:
    Pane_view(wxWindow* parent, int id) : Parameter_view(parent, nullptr, id) {}
    ~Pane_view() override
    {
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
