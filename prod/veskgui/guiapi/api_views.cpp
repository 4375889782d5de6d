#include "prod/veskgui/guiapi/api_views.h"

#include "prod/veskgui/gwindow/ogl_graphics_window.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <memory>

namespace QV {
namespace VESKGUI {

namespace {

// Until the graph editor installs its canvas, the graph view is the drawing surface alone:
// it paints the canvas background and holds what the interface hands it.
class Standin_graph_view : public wxPanel, public Api_graph_view {
public:
    Standin_graph_view(int id, wxWindow* parent)
        : wxPanel(parent, id), m_surface(new Ogl_graphics_window(nullptr, wxID_ANY, this)),
          m_start_timer(this)
    {
        wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_surface->get_window(), 1, wxEXPAND);
        SetSizer(sizer);
        Bind(wxEVT_TIMER, &Standin_graph_view::on_start_timer, this);
    }
    // Runs while the surface's window still stands: the surface releases its GL objects in it.
    ~Standin_graph_view() override
    {
        m_start_timer.Stop();
        m_surface.reset();
    }

    wxWindow* get_window() override { return m_surface->get_window(); }
    // The GL context needs a canvas on the screen, which an embedded view has only once the
    // embedder took its plug; so the surface starts at the first moment it is shown.
    void initialize() override
    {
        if (!try_start())
            m_start_timer.Start(20);
    }
    Project* get_project() override { return m_project; }
    void set_project(Project* project) override { m_project = project; }
    VSDK::IVesk_renderer* get_interactive_renderer() override { return m_renderer; }
    void set_interactive_renderer(VSDK::IVesk_renderer* renderer) override { m_renderer = renderer; }
    void set_size(int x, int y, int width, int height) override { SetSize(x, y, width, height); }
    void zoom_extents(bool, bool) override {}
    void do_layout() override {}
    void unmaximize_all() override {}
    void fit_nodes_to_parameters(bool) override {}
    void invalidate() override { m_surface->get_window()->Refresh(false); }
    void on_delete() override {}
    Api_tool_view* get_tool_view() override { return m_tool_view; }
    void set_tool_view(Api_tool_view* view) override { m_tool_view = view; }
    COMPILER::Graph_library_manager* get_library_manager() override { return m_manager; }
    void set_library_manager(COMPILER::Graph_library_manager* manager) override { m_manager = manager; }
    Api_parameter_view* get_parameter_view() override { return m_parameter_view; }
    void set_parameter_view(Api_parameter_view* view) override { m_parameter_view = view; }
    std::vector<COMPILER::Graph_node*> get_selected_nodes() override { return {}; }
    float get_animation_time() override { return m_surface->get_animation_time(); }
    int get_animation_frame() override { return m_surface->get_animation_frame(); }
    bool get_node_preview(const COMPILER::Graph_node*, int&, unsigned&, unsigned&) override { return false; }
    bool get_preview_view_tm(const COMPILER::Graph_node*, float*) override { return false; }
    bool get_preview_proj_tm(const COMPILER::Graph_node*, float, float*) override { return false; }

private:
    bool try_start()
    {
        wxWindow* canvas = m_surface->get_window();
        int width = 0, height = 0;
        canvas->GetClientSize(&width, &height);
        if (!canvas->IsShownOnScreen() || width <= 0 || height <= 0)
            return false;
        m_surface->initialize();
        canvas->Refresh(false);
        return true;
    }
    void on_start_timer(wxTimerEvent&)
    {
        if (try_start())
            m_start_timer.Stop();
    }

    std::unique_ptr<Ogl_graphics_window> m_surface;
    wxTimer m_start_timer;
    Project* m_project = nullptr;
    VSDK::IVesk_renderer* m_renderer = nullptr;
    Api_tool_view* m_tool_view = nullptr;
    Api_parameter_view* m_parameter_view = nullptr;
    COMPILER::Graph_library_manager* m_manager = nullptr;
};

// Until the shader toolbox installs its panel: an empty panel that keeps its manager.
class Standin_tool_view : public wxPanel, public Api_tool_view {
public:
    Standin_tool_view(int id, wxWindow* parent) : wxPanel(parent, id) {}
    wxWindow* get_window() override { return this; }
    COMPILER::Graph_library_manager* get_library_manager() override { return m_manager; }
    void set_library_manager(COMPILER::Graph_library_manager* manager) override { m_manager = manager; }
    void populate_from_graph_lib() override {}

private:
    COMPILER::Graph_library_manager* m_manager = nullptr;
};

// Until the parameter editor installs its view: an empty panel.
class Standin_parameter_view : public wxPanel, public Api_parameter_view {
public:
    Standin_parameter_view(int id, wxWindow* parent) : wxPanel(parent, id) {}
    wxWindow* get_window() override { return this; }
    void set_size(int x, int y, int width, int height) override { SetSize(x, y, width, height); }
    void set_graph_view(Api_graph_view*) override {}
};

Graph_view_factory& graph_factory()
{
    static Graph_view_factory factory;
    return factory;
}
Tool_view_factory& tool_factory()
{
    static Tool_view_factory factory;
    return factory;
}
Parameter_view_factory& parameter_factory()
{
    static Parameter_view_factory factory;
    return factory;
}

} // namespace

void set_graph_view_factory(Graph_view_factory factory) { graph_factory() = std::move(factory); }
void set_tool_view_factory(Tool_view_factory factory) { tool_factory() = std::move(factory); }
void set_parameter_view_factory(Parameter_view_factory factory)
{
    parameter_factory() = std::move(factory);
}

Api_graph_view* make_graph_view(int id, wxWindow* parent)
{
    if (graph_factory())
        return graph_factory()(id, parent);
    return new Standin_graph_view(id, parent);
}

Api_tool_view* make_tool_view(int id, wxWindow* parent)
{
    if (tool_factory())
        return tool_factory()(id, parent);
    return new Standin_tool_view(id, parent);
}

Api_parameter_view* make_parameter_view(int id, wxWindow* parent)
{
    if (parameter_factory())
        return parameter_factory()(id, parent);
    return new Standin_parameter_view(id, parent);
}

} // namespace VESKGUI
} // namespace QV
