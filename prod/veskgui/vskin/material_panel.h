// The "Material Components" panel of an open packaged material: under the node's outputs, a
// header bar and one row per material component, each with a connector on the left (a dot when
// the material has the node that realises the component), a scroll bar beside it and, when the
// row shows it, a preview of the component above its label.
//
//   const Material_panel panel = layout_material_panel(rows, HW - out_width, y0, out_width);
//   draw_material_panel(window, state, node, material, panel);
//   UI::Element e = hit_test_material_panel(panel, x, y, &data, local);
#ifndef PROD_VESKGUI_VSKIN_MATERIAL_PANEL_H
#define PROD_VESKGUI_VSKIN_MATERIAL_PANEL_H

#include "prod/veskgui/vskin/draw_state.h"

#include <string>
#include <vector>

namespace QV {
namespace COMPILER {
class Ambrel_node_class;
}
namespace VESKGUI {
class Graphics_window;
}
namespace VSKIN {

struct Material_row_box {
    Preview_variable_data* data = nullptr;
    float top = 0, bottom = 0;    // the row's box; the label is its lowest 0.15
    float preview_height = 0;     // 0 without preview
};

struct Material_panel {
    float x0 = 0, y0 = 0;         // the left edge of the output column and the top of the rows
    float width = 0;              // the output column's width
    std::vector<Material_row_box> rows;
};

// Height of the header bar above the rows.
const float MATERIAL_HEADER = 0.12f;

// Where the rows of an open material begin: below its title (y_top), its output stack of the
// given height, a gap, the first row's scroll offset and the header.
float material_panel_top(float y_top, float outputs_height, const std::vector<Preview_variable_data*>& rows);

// Rows from y0 downwards, each 0.15 high plus its open preview height when it shows one.
Material_panel layout_material_panel(const std::vector<Preview_variable_data*>& rows, float x0, float y0, float width);

// ELEM_MATERIAL_INPUT on a connector, ELEM_MATERIAL_SCROLL on the scroll bar beside a row,
// ELEM_MATERIAL_ROW on a label, ELEM_MATERIAL_PREVIEW inside a preview (local: the point in the
// image, 0 to 1, bottom-up) and the preview's edge and corner codes on its 0.075 bands; data is
// the row. ELEM_NONE left of the panel, right of it and below the last row.
Graph_node_ui::Element hit_test_material_panel(const Material_panel& panel, float x, float y,
                                               Preview_variable_data** data, float local[2]);

// The component's name with blanks for underscores.
std::string material_row_label(const Preview_variable_data& row);

// The header bar and the rows; the previews show the node's components.
void draw_material_panel(VESKGUI::Graphics_window* window, const Draw_state& state, const COMPILER::Graph_node* node,
                         const COMPILER::Ambrel_node_class& material, const Material_panel& panel);

} // namespace VSKIN
} // namespace QV

#endif
