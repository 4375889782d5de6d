// What the node appearance needs of the canvas during one draw, hit test or sizing pass: the
// viewport whose nodes it handles, the extent given to a maximized node, and callbacks for
// previews, a node's place in the graph and the wire being dragged. The canvas builds one on
// the stack for each pass.
#ifndef PROD_VESKGUI_VSKIN_DRAW_STATE_H
#define PROD_VESKGUI_VSKIN_DRAW_STATE_H

#include "prod/veskgui/gwindow/viewport.h"
#include "prod/veskgui/gwindow/graphics_window.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"

#include <string>

namespace QV {
namespace VSKIN {

using VESKGUI::Colour;
using VESKGUI::Vec2;
using VGRAPH::Graph_node_ui;
using VGRAPH::Preview_variable_data;

// The node state keeps its points as float pairs, as project files store them.
inline Vec2 position_of(const Graph_node_ui* ui) { return Vec2(ui->position[0], ui->position[1]); }
inline void set_position(Graph_node_ui* ui, const Vec2& p)
{
    ui->position[0] = p.x;
    ui->position[1] = p.y;
}
inline Vec2 view_translation_of(const Graph_node_ui* ui)
{
    return Vec2(ui->view_translation[0], ui->view_translation[1]);
}
inline void set_view_translation(Graph_node_ui* ui, const Vec2& p)
{
    ui->view_translation[0] = p.x;
    ui->view_translation[1] = p.y;
}

class Draw_state {
public:
    // A preview image of a row, in node-local graph units (maximized space for a maximized
    // node).
    virtual void render_preview(float x, float y, float w, float h, const COMPILER::Graph_node* node,
                                const Preview_variable_data* data) const = 0;
    // A debug row's preview: the variable as the trace reads it. By default the plain preview.
    virtual void render_traced_preview(float x, float y, float w, float h, const COMPILER::Graph_node* node,
                                       const Preview_variable_data* data, const VGRAPH::Preview_trace& trace) const
    {
        (void)trace;
        render_preview(x, y, w, h, node, data);
    }
    virtual bool get_parameter_show_preview(const Graph_node_ui* ui, unsigned index,
                                            Graph_node_ui::Input_output side) const = 0;
    // The context string of the node in this pass's viewport.
    virtual std::string get_context(const COMPILER::Graph_node* node) const = 0;
    // Whether the connector could take the wire being dragged.
    virtual bool is_attachment_candidate(const COMPILER::Graph_node* node,
                                         Graph_node_ui::Element element,
                                         const COMPILER::Graph_parameter* parameter) const = 0;
    // 0 none, 1 a dragged parameter drops before the row, 2 after it.
    virtual int is_parameter_drop_cursor(const COMPILER::Graph_node* node, const char* name) const = 0;

    float maximized_width = 0;
    float maximized_height = 0;
    const VESKGUI::Viewport* viewport = nullptr;

protected:
    // Draw states live on their maker's stack and are never deleted through this type.
    ~Draw_state() = default;
};

} // namespace VSKIN
} // namespace QV

#endif
