#include "prod/veskgui/guiapi/api_views.h"

#include "prod/veskgui/guiapi/canvas_graph_view.h"

#include <wx/panel.h>
#include <wx/sizer.h>

namespace QV {
namespace VESKGUI {

namespace {

// Without a shader toolbox: an empty panel that keeps its manager.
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

// Without a parameter editor: an empty panel.
class Standin_parameter_view : public wxPanel, public Api_parameter_view {
public:
    Standin_parameter_view(int id, wxWindow* parent) : wxPanel(parent, id) {}
    wxWindow* get_window() override { return this; }
    void set_size(int x, int y, int width, int height) override { SetSize(x, y, width, height); }
    void set_graph_view(Api_graph_view*) override {}
};

} // namespace

Api_graph_view* make_graph_view(const Editor_views& views, int id, wxWindow* parent)
{
    if (views.graph)
        return views.graph(id, parent);
    // A host's views may outlive the editor module (the host releases the root first), so
    // the canvas keeps a window host of its own rather than the module's.
    return new Canvas_graph_view(id, parent);
}

Api_tool_view* make_tool_view(const Editor_views& views, int id, wxWindow* parent)
{
    if (views.tool)
        return views.tool(id, parent);
    return new Standin_tool_view(id, parent);
}

Api_parameter_view* make_parameter_view(const Editor_views& views, int id, wxWindow* parent)
{
    if (views.parameter)
        return views.parameter(id, parent);
    return new Standin_parameter_view(id, parent);
}

} // namespace VESKGUI
} // namespace QV
