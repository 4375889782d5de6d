// The node appearance: draws single nodes of the graph canvas, tells which element of a node
// lies under a node-local point, where a wire meets a connector and how large a node must be.
// Everything is in node-local graph units with y growing upwards, through the graphics window.
#ifndef PROD_VESKGUI_VSKIN_VESK_APPEARANCE_H
#define PROD_VESKGUI_VSKIN_VESK_APPEARANCE_H

#include "prod/veskgui/vskin/draw_state.h"

#include <string>

namespace QV {
namespace VSKIN {

class Vesk_appearance {
public:
    typedef Graph_node_ui::Element Element;

    virtual ~Vesk_appearance() = default;
    virtual bool init(VESKGUI::Graphics_window* window) = 0;
    virtual void draw_graph_node(VESKGUI::Graphics_window* window, const Draw_state& state,
                                 const COMPILER::Graph_node* node) = 0;
    // parameter_index, data and local may each be null.
    virtual Element hit_test_graph_node(const Draw_state& state, const Vec2& point,
                                        const COMPILER::Graph_node* node, int* parameter_index,
                                        Preview_variable_data** data, Vec2* local) = 0;
    // Whether the node-local rectangle overlaps the node.
    virtual bool hit_test_graph_node(const Vec2& min, const Vec2& max,
                                     const COMPILER::Graph_node* node) = 0;
    // Node-local; clipped (may be null) tells that the connector's row is not shown itself.
    virtual Vec2 get_attachment_point(const Draw_state& state, const COMPILER::Graph_node* node,
                                      Element element, const char* parameter_name, bool* clipped) = 0;
    virtual void fit_closed_size(COMPILER::Graph_node* node, const std::string& context, float) = 0;
    virtual void fit_opened_size(COMPILER::Graph_node* node, const std::string& context, float) = 0;
    virtual void clamp_sizing_and_scrolling(const Draw_state& state, COMPILER::Graph_node* node) = 0;
    virtual float get_code_text_size() = 0;
    virtual float get_parameter_size() = 0;
    virtual float get_child_parameters_size(COMPILER::Graph_node* node, const std::string& context,
                                            Preview_variable_data* row, Graph_node_ui::Input_output side) = 0;
};

} // namespace VSKIN
} // namespace QV

#endif
