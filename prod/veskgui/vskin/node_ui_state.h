// What the canvas keeps of a node besides the model: sizes, position, open state, the view into
// an open node, scrolling, the selection of the node, its rows and its wires, and the settings
// of each row of its parameter stacks. The state hangs in the node's editor-data slot and is
// made on first use:
//
//   Node_ui_state* ui = Node_ui_state::from(node);
//   ui->position = Vec2(3, 1);
//   std::vector<Row_data*> rows;
//   ui->build_preview_data_list("", Node_ui_state::INPUTS, &rows);
//
// Lengths are graph units. Rows are one per parameter that is not annotated "hidden", in list
// order; the row settings survive as long as the node has a parameter of the row's name.
#ifndef PROD_VESKGUI_VSKIN_NODE_UI_STATE_H
#define PROD_VESKGUI_VSKIN_NODE_UI_STATE_H

#include "prod/veskgui/gwindow/graphics_window.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace VSKIN {

using VESKGUI::Colour;
using VESKGUI::Vec2;

// The settings of one row of a parameter stack.
struct Row_data {
    std::string name;          // the variable: a parameter, a member path or a group key
    std::string member;        // the member path below the parameter; empty for all of it
    std::string root_name;     // the parameter's name
    int depth = 0;             // nesting below the stack's top level
    bool is_group = false;
    bool has_children = false;
    bool show_children = false;
    bool show_preview = false;
    float open_preview_height = 1.5f;
    float closed_preview_height = 1.5f;
    float scroll_offset = 0;   // extra room above the row in an open node; negative on the
                               // first row scrolls the stack up
};

class Node_ui_state : public COMPILER::Graph_data {
public:
    enum Open_state { CLOSED = 0, OPEN = 1, MAXIMIZED = 2 };
    enum Input_output { INPUTS = 0, OUTPUTS = 1, MATERIAL_COMPONENTS = 2 };
    enum Element {
        ELEM_NONE = 0,
        ELEM_NODE,
        ELEM_NODE_BODY,
        ELEM_INPUT,
        ELEM_OUTPUT,
        ELEM_INTERFACE_INPUT,
        ELEM_INTERFACE_OUTPUT,
        ELEM_EDGE_TOP,
        ELEM_EDGE_BOTTOM,
        ELEM_EDGE_RIGHT,
        ELEM_EDGE_LEFT,
        ELEM_CORNER_TOP_RIGHT,
        ELEM_CORNER_TOP_LEFT,
        ELEM_CORNER_BOTTOM_RIGHT,
        ELEM_CORNER_BOTTOM_LEFT,
        ELEM_MAXIMIZE_BUTTON,
        ELEM_OPEN_BUTTON,
        ELEM_INPUT_ROW,
        ELEM_INPUT_PREVIEW,
        ELEM_INPUT_SCROLL,
        ELEM_INPUT_PREVIEW_TOP,
        ELEM_INPUT_PREVIEW_BOTTOM,
        ELEM_INPUT_PREVIEW_RIGHT,
        ELEM_INPUT_PREVIEW_LEFT,
        ELEM_INPUT_PREVIEW_TOP_RIGHT,
        ELEM_INPUT_PREVIEW_TOP_LEFT,
        ELEM_INPUT_PREVIEW_BOTTOM_RIGHT,
        ELEM_INPUT_PREVIEW_BOTTOM_LEFT,
        ELEM_OUTPUT_ROW,
        ELEM_OUTPUT_PREVIEW,
        ELEM_OUTPUT_SCROLL,
        ELEM_OUTPUT_PREVIEW_TOP,
        ELEM_OUTPUT_PREVIEW_BOTTOM,
        ELEM_OUTPUT_PREVIEW_RIGHT,
        ELEM_OUTPUT_PREVIEW_LEFT,
        ELEM_OUTPUT_PREVIEW_TOP_RIGHT,
        ELEM_OUTPUT_PREVIEW_TOP_LEFT,
        ELEM_OUTPUT_PREVIEW_BOTTOM_RIGHT,
        ELEM_OUTPUT_PREVIEW_BOTTOM_LEFT,
        ELEM_DEBUG_ROW,
        ELEM_DEBUG_PREVIEW,
        ELEM_DEBUG_SCROLL,
        ELEM_CODE_LINE,
        ELEM_CODE,
        ELEM_DEBUG_PREVIEW_TOP,
        ELEM_DEBUG_PREVIEW_BOTTOM,
        ELEM_DEBUG_PREVIEW_RIGHT,
        ELEM_DEBUG_PREVIEW_LEFT,
        ELEM_DEBUG_PREVIEW_TOP_RIGHT,
        ELEM_DEBUG_PREVIEW_TOP_LEFT,
        ELEM_DEBUG_PREVIEW_BOTTOM_RIGHT,
        ELEM_DEBUG_PREVIEW_BOTTOM_LEFT,
        ELEM_MATERIAL_INPUT,
        ELEM_MATERIAL_ROW,
        ELEM_MATERIAL_PREVIEW,
        ELEM_MATERIAL_SCROLL,
        ELEM_MATERIAL_PREVIEW_TOP,
        ELEM_MATERIAL_PREVIEW_BOTTOM,
        ELEM_MATERIAL_PREVIEW_RIGHT,
        ELEM_MATERIAL_PREVIEW_LEFT,
        ELEM_MATERIAL_PREVIEW_TOP_RIGHT,
        ELEM_MATERIAL_PREVIEW_TOP_LEFT,
        ELEM_MATERIAL_PREVIEW_BOTTOM_RIGHT,
        ELEM_MATERIAL_PREVIEW_BOTTOM_LEFT,
        ELEM_SPLITTER,
        ELEM_INPUT_WIRE,
        ELEM_INTERFACE_WIRE
    };

    static bool is_input(Element e);
    static bool is_output(Element e);
    static bool is_preview(Element e);

    // Null for a null node; else the node's state, made first when the node has none. Null
    // as well when the slot holds editor data of another kind.
    static Node_ui_state* from(COMPILER::Graph_node* node);
    static Node_ui_state* from(const COMPILER::Graph_node* node);

    explicit Node_ui_state(COMPILER::Graph_node* node);

    COMPILER::Graph_node* get_node() const { return m_node; }
    std::unique_ptr<COMPILER::Graph_data> clone(COMPILER::Graph_node* node) const override;

    // The rows of one side in display order. The context names the node's place; the rows
    // of every place share their settings.
    void build_preview_data_list(const std::string& context, Input_output side,
                                 std::vector<Row_data*>* rows);
    // The settings of a variable's row, made when missing.
    Row_data* get_preview_data(const std::string& name);

    float get_parameter_scroll(Input_output side) const
    {
        return side == INPUTS ? input_scroll : output_scroll;
    }
    void set_parameter_scroll(Input_output side, float scroll)
    {
        (side == INPUTS ? input_scroll : output_scroll) = scroll;
    }

    bool get_parameter_selected(const std::string& key) const { return selected_parameters.count(key) > 0; }
    void set_parameter_selected(const std::string& key, bool on);
    bool get_attachment_selected(const std::string& key) const { return selected_attachments.count(key) > 0; }
    void set_attachment_selected(const std::string& key, bool on);
    // Whether one wire of a parameter of this node is selected; wires are selected at the
    // input they feed.
    bool get_attachment_selected(const std::string& parameter_name, int attachment_index) const;

    float width = 2, height = 2;
    float open_width = 5, open_height = 5;
    float open_in_param_width = 1.5f, open_out_param_width = 1.5f;
    Vec2 position{0, 0};
    int open_state = CLOSED;
    Vec2 view_translation{0, 0};
    float view_scale;
    bool selected_state = false;
    float input_scroll = 0, output_scroll = 0;
    float splitter_position = 0.5f;
    std::set<std::string> selected_parameters;
    std::string selection_anchor;
    bool needs_fit = true;
    std::set<std::string> selected_attachments;

private:
    COMPILER::Graph_node* m_node;
    std::map<std::string, Row_data> m_rows;
};

} // namespace VSKIN
} // namespace QV

#endif
