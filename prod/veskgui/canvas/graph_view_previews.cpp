// The canvas's node previews: each preview frame shows the image the interactive preview
// renderer drew of the row's variable.
#include "prod/veskgui/canvas/graph_view.h"

#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/vgraph/canvas_edits.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/node_preview/node_preview_painter.h"
#include "preview/shared/vsettings/vsettings.h"

#include <wx/window.h>

namespace QV {
namespace VGRAPH {

// The painter is made on the first call and kept afterwards. Later calls only swap the renderer
// inside it, so get_preview_painter keeps giving the same painter. A null renderer is passed on as
// it is, and Painter_values then reports changes as not delivered.
void Graph_view::set_interactive_renderer(VSDK::IVesk_renderer* renderer)
{
    if (!m_preview_painter)
        m_preview_painter = std::make_shared<Node_preview_painter>();
    m_preview_painter->set_renderer(renderer);
    invalidate();
}

namespace {

// Asks for the painter's renderer at each change, so that a renderer bound later is reached.
class Painter_values : public Interactive_change_target
{
public:
    explicit Painter_values(const Graph_view* view) : m_view(view) {}
    bool interactive_parameter_change(const std::string& node, const std::string& origin, const std::string& parameter,
                                      const COMPILER::Graph_value& value) override
    {
        // Without a painter or a renderer the result is false, so the caller can tell that the
        // change reached nobody.
        Node_preview_painter* painter = m_view->get_preview_painter();
        VSDK::IVesk_renderer* renderer = painter ? painter->get_renderer() : nullptr;
        return renderer && renderer->interactive_parameter_change(node.c_str(), origin.c_str(), parameter.c_str(), value);
    }

private:
    // Not owned. The view passes itself in, so the target must not be used after that view is
    // gone.
    const Graph_view* m_view;
};

} // namespace

// Made on first request and reused. The returned pointer is owned by the view, so callers must not
// delete it.
Interactive_change_target* Graph_view::live_values()
{
    if (!m_live_values)
        m_live_values = std::make_shared<Painter_values>(this);
    return m_live_values.get();
}

namespace {

// The custom object's file as the search paths find it; empty without one.
std::string custom_object_file()
{
    std::string name;
    if (!VSETTINGS::Settings::instance() || !VSETTINGS::Settings::instance()->get("custom_object", name) ||
        name.empty() || !VESKGUI::mod_veskgui)
        return std::string();
    return VESKGUI::mod_veskgui->path_search("obj", name);
}

} // namespace

std::string Graph_view::find_custom_object() const
{
    // A finder set on the view replaces the settings lookup altogether; its empty result is not
    // followed by a second search.
    return m_find_custom_object ? m_find_custom_object() : custom_object_file();
}

void Graph_view::set_preview_object(Preview_variable_data* preview, int object)
{
    if (!preview)
        return;
    // Object 5 needs a custom object file. When none is found, object 2 is set instead, so the row
    // never stores a choice that has no file.
    if (object == 5 && find_custom_object().empty())
        object = 2;
    Canvas_edits::set_preview_object(preview, object, m_project);
    invalidate();
}

void Draw_state_imp::render_preview(float x, float y, float w, float h, const COMPILER::Graph_node* node,
                                    const Preview_variable_data* data) const
{
    render_traced_preview(x, y, w, h, node, data, Preview_trace());
}

void Draw_state_imp::render_traced_preview(float x, float y, float w, float h, const COMPILER::Graph_node* node,
                                           const Preview_variable_data* data, const Preview_trace& trace) const
{
    VESKGUI::Graphics_window* window = view ? view->get_graphics_window() : nullptr;
    if (!window || !node)
        return;
    Node_preview_painter* painter = view->get_preview_painter();
    if (painter && data && view->get_project()) {
        // The packaged nodes the node is shown inside, outermost first.
        const std::vector<std::string> path = view->construct_context(viewport, node);
        std::vector<COMPILER::Graph_node*> context_nodes;
        // Each name is looked up at its own depth in the path. Names that resolve to no node are
        // skipped, so context_nodes can be shorter than path and the two must not be indexed
        // together.
        for (std::size_t i = 0; i < path.size(); ++i)
            if (COMPILER::Graph_node* outer = view->get_project()->find_node(path[i], path, int(i)))
                context_nodes.push_back(outer);
        painter->paint(*window, node, context_nodes, get_context(node), const_cast<Preview_variable_data&>(*data), x,
                       y, w, h, preview_background, trace.line >= 0 ? &trace : nullptr);
    }
    // Drawn after the image so that the frame lies on top, and drawn even when there is no
    // painter, row data or project to give an image.
    window->draw_rectangle(VESKGUI::Graphics_window::STYLE_SOLID, preview_frame, x, y, w, h, 2);
}

} // namespace VGRAPH
} // namespace QV
