// The editor's node appearance: nodes as boxes with a title bar and buttons, a bottom bar, the
// output stack above a splitter and the input stack below it (closed), or the input and output
// columns beside the node's inside (open and maximized). Far away (large pixels) a node shows
// only its bars and output previews, and wires meet it in the middle of its sides.
#ifndef PROD_VESKGUI_VSKIN_VESK_APPEARANCE_DEFAULT_H
#define PROD_VESKGUI_VSKIN_VESK_APPEARANCE_DEFAULT_H

#include "prod/veskgui/vskin/vesk_appearance.h"

#include <vector>

namespace QV {
namespace VGRAPH {
struct Code_view_box;
}
namespace VSKIN {

class Vesk_appearance_default : public Vesk_appearance {
public:
    // The sizes of the layout, in graph units.
    static constexpr float TITLE = 0.2f;
    static constexpr float SPLITTER = 0.14f;
    static constexpr float ROW = 0.15f;
    static constexpr float INSET = 0.075f;
    static constexpr float GAP = 0.035f;
    static constexpr float MARGIN = 0.11f;
    static constexpr float TEXT_INSET = 0.1f;
    static constexpr float INDENT = 0.1f;
    static constexpr float MIN_PREVIEW = 0.225f;
    // Sizes in pixels.
    static constexpr float DOT_PIXELS = 6;
    static constexpr float HIT_PIXELS = 12;
    static constexpr float MIN_WIDTH_PIXELS = 60;

    Vesk_appearance_default();

    // Reads the desktop's highlight colours when a window is given; true.
    bool init(VESKGUI::Graphics_window* window) override;
    void draw_graph_node(VESKGUI::Graphics_window* window, const Draw_state& state,
                         const COMPILER::Graph_node* node) override;
    Element hit_test_graph_node(const Draw_state& state, const Vec2& point,
                                const COMPILER::Graph_node* node, int* parameter_index,
                                Preview_variable_data** data, Vec2* local) override;
    bool hit_test_graph_node(const Vec2& min, const Vec2& max, const COMPILER::Graph_node* node) override;
    Vec2 get_attachment_point(const Draw_state& state, const COMPILER::Graph_node* node,
                              Element element, const char* parameter_name, bool* clipped) override;
    void fit_closed_size(COMPILER::Graph_node* node, const std::string& context, float) override;
    void fit_opened_size(COMPILER::Graph_node* node, const std::string& context, float) override;
    void clamp_sizing_and_scrolling(const Draw_state& state, COMPILER::Graph_node* node) override;
    float get_code_text_size() override { return 0.12f; }
    float get_parameter_size() override { return ROW; }
    float get_child_parameters_size(COMPILER::Graph_node* node, const std::string& context,
                                    Preview_variable_data* row, Graph_node_ui::Input_output side) override;

    // 0 near, 1 and 2 ever farther; a maximized node is always near.
    static int get_lod(const Graph_node_ui* ui, const Draw_state& state);
    // The height of a stack up to the centre of the named row (its total without a name).
    // not_found (may be null) is set when no row has the name.
    static float get_parameter_stack_height(const Draw_state& state, const Graph_node_ui* ui,
                                            const std::vector<Preview_variable_data*>& rows, const char* name,
                                            bool* not_found);
    // Whether a group gap falls between two rows.
    static bool is_group_end(const Preview_variable_data* previous, const Preview_variable_data* row);

    Colour highlight{1, 1, 1, 1};
    Colour highlight_text{0, 0, 0, 1};

private:
    struct Shape;
    struct Stack;
    struct Columns;
    // Where a stack's rows and scroll bar go; drawing and hit testing lay a stack out alike.
    static Columns columns_of(const Draw_state& state, const Shape& shape, const Stack& stack);
    void draw_parameter_stack(VESKGUI::Graphics_window* window, const Draw_state& state,
                              const Shape& shape, const Stack& stack);
    static void draw_material_rows(VESKGUI::Graphics_window* window, const Draw_state& state, const Shape& shape);
    Element hit_test_parameter_stack(const Vec2& p, const Draw_state& state, const Shape& shape,
                                     const Stack& stack, int* parameter_index, Preview_variable_data** data,
                                     Vec2* local);
    void draw_icon(VESKGUI::Graphics_window* window, int icon, float x, float y, float w, float h);
    static VGRAPH::Code_view_box code_box(const Shape& shape);
};

} // namespace VSKIN
} // namespace QV

#endif
