#include "prod/veskgui/vparam/vparam_pane.h"

#include "preview/renderer/vesk_renderer.h"
#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/guiapi/api_views.h"
#include "prod/veskgui/guiapi/canvas_graph_view.h"
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/project/project.h"
#include "prod/veskgui/vgraph/ambrel_dialogs/ambrel_dialogs.h"
#include "prod/veskgui/canvas/selection_mgr.h"
#include "prod/veskgui/vgraph/parameter_edits.h"
#include "prod/veskgui/vparam/vparam_text_control.h"
#include "prod/veskgui/vparam/vparam_view.h"

namespace QV {
namespace VPARAM {

int texture_kind_of(HWLIB::Hw_texture_type type)
{
    switch (type) {
    case HWLIB::TEX_1D: return 1;
    case HWLIB::TEX_1DARRAY:
    case HWLIB::TEX_2D:
    case HWLIB::TEX_2DRECT: return 2;
    case HWLIB::TEX_2DARRAY: return 3;
    case HWLIB::TEX_3D: return 4;
    case HWLIB::TEX_CUBEMAP: return 5;
    default: return 0;
    }
}

namespace {

// What the editor around the pane gives the view: the canvas's preview renderer that shows a
// dragged value at once, the canvas it redraws after an edit, the project whose nodes may feed
// an input, the textures as the preview loads them, and the shortcuts that a typed field
// turns off.
class Pane_host : public Parameter_view_host, private VGRAPH::Interactive_change_target {
public:
    VGRAPH::Interactive_change_target* interactive_renderer() override
    {
        return renderer() ? static_cast<VGRAPH::Interactive_change_target*>(this) : nullptr;
    }
    void redraw_canvas() override
    {
        if (m_graph_view)
            m_graph_view->invalidate();
    }
    int texture_kind(const std::string& file, int sampler_kind) override
    {
        (void)sampler_kind;
        VESKGUI::Ogl_graphics_window* surface = canvas_surface();
        if (!surface || file.empty())
            return -1;
        // The preview loads textures in the canvas's GL context.
        if (auto* canvas = dynamic_cast<VESKGUI::Gl_canvas*>(surface->get_window()))
            if (!canvas->focus_GL())
                return -1;
        return texture_kind_of(surface->texture_cache().get_texture_type(file.c_str(), HWLIB::TEX_UNDEFINED));
    }
    void edit_array_size(COMPILER::Graph_node* node, COMPILER::Graph_parameter* parameter) override
    {
        VESKGUI::Project* project = m_graph_view ? m_graph_view->get_project() : nullptr;
        if (!project || !node || !parameter)
            return;
        VGRAPH::Canvas_prompts prompts(m_graph_view->get_window());
        if (VGRAPH::Parameter_edits::edit_array_size(project, node, parameter, &prompts))
            redraw_canvas();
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

private:
    VSDK::IVesk_renderer* renderer() const { return m_graph_view ? m_graph_view->get_interactive_renderer() : nullptr; }
    VESKGUI::Ogl_graphics_window* canvas_surface() const
    {
        auto* canvas = dynamic_cast<VESKGUI::Canvas_graph_view*>(m_graph_view);
        return canvas ? canvas->peek_graphics_window() : nullptr;
    }
    bool interactive_parameter_change(const std::string& node, const std::string& origin, const std::string& parameter,
                                      const COMPILER::Graph_value& value) override
    {
        VSDK::IVesk_renderer* r = renderer();
        VESKGUI::Ogl_graphics_window* surface = canvas_surface();
        if (!r)
            return false;
        // The renderer's programs live in the canvas's GL context.
        if (surface)
            if (auto* canvas = dynamic_cast<VESKGUI::Gl_canvas*>(surface->get_window()))
                canvas->focus_GL();
        return r->interactive_parameter_change(node.c_str(), origin.c_str(), parameter.c_str(), value);
    }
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
    void names_changed() override { set_title(); }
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

VESKGUI::Parameter_view_factory parameter_pane_factory()
{
    return [](int id, wxWindow* parent) -> VESKGUI::Api_parameter_view* { return new Pane_view(parent, id); };
}

void install_parameter_value_dialog()
{
    VGRAPH::Canvas_prompts::set_value_dialog([](wxWindow* parent, const std::string& prompt,
                                                const COMPILER::Graph_type& type, COMPILER::Graph_value& value) {
        Param_edit_dlg dialog(parent, prompt.c_str(), "zelvan vesk", type, value);
        if (dialog.ShowModal() != wxID_OK)
            return false;
        value = dialog.get_value();
        return true;
    });
}

} // namespace VPARAM
} // namespace QV
